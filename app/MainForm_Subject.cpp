// TForm1: subject mode (the subject view and its switch with the marker
// view), the exact placement behind the markers and the frame, detection,
// the zoom commands and the live output.
#include "MainForm.h"

#include "BitmapTransforms.h"
#include "CameraGeometry.h"
#include "PhotoSteps.h"
#include "QtBridge.h"
#include "SubjectSolver.h"
#include "SubjectView.h"
#include "Translation.h"
#include "TrueProportions.h"
#include "Widgets.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QCursor>
#include <QHBoxLayout>
#include <QPainter>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>

#include <cmath>

namespace quadrata {

namespace {

// The source page shows the live output beside the photo from this width on.
constexpr int kLiveBesideMinWidth = 960;

TPlanePoint centreOf(const TRect& ARect) {
    const TWarpPoint c = MarkerCentre(ARect);
    return {double(c.X), double(c.Y)};
}

std::int32_t roundToInt(double AValue) {
    return std::int32_t(std::lround(AValue));
}

// The photo's corners in an output of AWidth x AHeight that the frame maps onto.
TWarpCorners markerOutputCorners(const std::array<TPlanePoint, 4>& AMarkers, TPlanePoint ATopLeft,
                                 TPlanePoint ABottomRight, std::int32_t AWidth, std::int32_t AHeight) {
    TWarpCorners c;
    const long double fw = (long double)ABottomRight.X - ATopLeft.X, fh = (long double)ABottomRight.Y - ATopLeft.Y;
    for (int i = 0; i < 4; ++i) {
        const TPlanePoint m = AMarkers[std::size_t(i)];
        c[i] = {((long double)m.X - ATopLeft.X) * AWidth / fw, ((long double)m.Y - ATopLeft.Y) * AHeight / fh};
    }
    return c;
}

TQuad cornersQuad(const TWarpCorners& ACorners) {
    TQuad q;
    for (int i = 0; i < 4; ++i)
        q[std::size_t(i)] = {double(ACorners[i].X), double(ACorners[i].Y)};
    return q;
}

// Draws the photo into ADst with its corners on ACorners through the model;
// a perspective placement that gives no map falls back to the corner warp.
void drawPlaced(TBitmap32& ADst, const TBitmap32& ASrc, const TWarpCorners& ACorners, TWarpModel AModel,
                TColor ABackground, bool AReduced) {
    if (AModel == TWarpModel::Perspective) {
        try {
            const THomography h = HomographyFromQuads(RectQuad(ASrc.Width(), ASrc.Height()), cornersQuad(ACorners),
                                                      "the photo", "the markers");
            RenderPerspectivePreview(ADst, ASrc, h, ABackground, 2);
            return;
        } catch (const PerspectiveError&) {
        }
    }
    if (AReduced)
        DrawWarpedPreview(ADst, ASrc, ACorners);
    else
        DrawWarpedNearest(ADst, ASrc, ACorners);
}

} // namespace

// --- the exact placement ---

void TForm1::syncMarkerFromShape(int AIndex) {
    markerCentres_[std::size_t(AIndex)] = markerView_.ToPhoto(centreOf(Marker(TMarker(AIndex))->Bounds()));
}

void TForm1::syncFrameFromShape() {
    const TRect f = Shape_CutOut->Bounds();
    frameTopLeft_ = markerView_.ToPhoto({double(f.Left), double(f.Top)});
    frameBottomRight_ = markerView_.ToPhoto({double(f.Right), double(f.Bottom)});
}

void TForm1::layoutShapes() {
    for (int i = 0; i < 4; ++i) {
        const TPlanePoint c = markerView_.ToView(markerCentres_[std::size_t(i)]);
        Marker(TMarker(i))->SetBounds(CenteredRect(roundToInt(c.X), roundToInt(c.Y), kMarkerSize, kMarkerSize));
    }
    const TPlanePoint tl = markerView_.ToView(frameTopLeft_), br = markerView_.ToView(frameBottomRight_);
    Shape_CutOut->SetBounds(Rect(roundToInt(tl.X), roundToInt(tl.Y), roundToInt(br.X), roundToInt(br.Y)));
}

void TForm1::ZoomMarkerView(double AFactor, TPlanePoint AAbout) {
    const TPlanePoint anchor = markerView_.ToPhoto(AAbout);
    markerView_.Scale = std::clamp(markerView_.Scale * AFactor, 0.125, 8.0);
    markerView_.OffsetX = AAbout.X - anchor.X * markerView_.Scale;
    markerView_.OffsetY = AAbout.Y - anchor.Y * markerView_.Scale;
    layoutShapes();
    if (SrcBitmap->HasPixels())
        UpdateSrcView();
    PaintBoxSrc->update();
}

void TForm1::FitMarkerView() {
    markerView_ = {};
    layoutShapes();
    if (SrcBitmap->HasPixels())
        UpdateSrcView();
    PaintBoxSrc->update();
}

void TForm1::refitPlacement() {
    const double w0 = placedViewWidth_, h0 = placedViewHeight_;
    const double w1 = PaintBoxSrc->width(), h1 = PaintBoxSrc->height();
    const double pw = SrcBitmap->Width(), ph = SrcBitmap->Height();
    if (w0 <= 0 || h0 <= 0 || w1 <= 0 || h1 <= 0 || pw <= 0 || ph <= 0 || (w0 == w1 && h0 == h1))
        return;
    // The photo's fitted place in the old and the new view; everything keeps
    // its place relative to it, so the output does not change.
    const double s0 = std::min(w0 / pw, h0 / ph), s1 = std::min(w1 / pw, h1 / ph);
    const TPlanePoint o0{(w0 - pw * s0) / 2, (h0 - ph * s0) / 2}, o1{(w1 - pw * s1) / 2, (h1 - ph * s1) / 2};
    const auto carry = [&](TPlanePoint p) {
        return TPlanePoint{o1.X + (p.X - o0.X) * s1 / s0, o1.Y + (p.Y - o0.Y) * s1 / s0};
    };
    for (TPlanePoint& m : markerCentres_)
        m = carry(m);
    frameTopLeft_ = carry(frameTopLeft_);
    frameBottomRight_ = carry(frameBottomRight_);
    placedViewWidth_ = w1;
    placedViewHeight_ = h1;
    layoutShapes();
    // The history keeps view coordinates: its states follow the view too.
    History.Rescale([&](TPlanePoint p) { return carry(p); });
    UpdateSrcView();
    PaintBoxSrc->update();
}

void TForm1::startNewPicture() {
    hasSubject_ = false;
    restartDetection();
    orientation_ = {};
    placedViewWidth_ = 0;
    LiveBitmap->Clear();
    LiveOnOutputPage = false;
    SubjectView->SetPhoto(SrcBitmap.get(), BkgColor());
    SubjectView->FitToView();
    pictureWarning_.clear();
    uprightNewPicture();
    // A real size measures one subject: the next picture starts from the
    // ratio chosen before it (subject mode reads "no constraint" as the estimate).
    if (Action_AspectRatio_RealSize->isChecked()) {
        QAction* ratio = AspectRatioGroup->actions().value(defaultAspectIndex_, Action_AspectRatio_Original);
        if (ratio == Action_AspectRatio_Original && SubjectMode())
            ratio = Action_AspectRatio_Estimated;
        ratio->setChecked(true);
    }
    // InitWarpAndCutOut starts the history from the first placement.
    historyFresh_ = true;
}

// --- modes ---

bool TForm1::SubjectMode() const {
    return ActionSubjectMode->isChecked();
}

TWarpModel TForm1::CurrentWarpModel() const {
    return SubjectMode() ? subjectModel_ : markerModel_;
}

void TForm1::createSubjectView() {
    SubjectView = new TSubjectView(TabSheetSrc);
    CornerFinder = new TCornerFinder(this);
    CornerFinder->OnSubjectFound = [this] { subjectFound(); };
    SubjectView->setObjectName(QStringLiteral("SubjectView"));
    SubjectView->hide();
    SubjectView->SetPhoto(SrcBitmap.get(), BkgColor());
    SubjectView->OnCornersChanging = [this] { ScheduleLiveFrame(); };
    SubjectView->SnapHandle = [this](TPlanePoint APoint, double ARadius) -> std::optional<TPlanePoint> {
        if (!SrcBitmap->HasPixels())
            return std::nullopt;
        const detect::TSnapTargets* targets = CornerFinder->SnapTargets();
        return targets ? targets->Snap(APoint, ARadius) : std::nullopt;
    };
    SubjectView->OnCornersChanged = [this](const std::string& AWhat) {
        RunGuarded([this, AWhat] {
            hasSubject_ = true;
            showEstimate();
            RecordPlacement(AWhat == "nudge corner" ? QT_TRANSLATE_NOOP("Messages", "角の微調整")
                                                    : QT_TRANSLATE_NOOP("Messages", "角の移動"));
            // A curved page or a spread's page is planned again for the
            // corners let go, also when no live view shows beside the photo.
            if (!LiveBesideSource() && (subjectModel_ == TWarpModel::Curved || SpreadPage() != TSpreadPage::None))
                RenderLiveFrame();
            else
                ScheduleLiveFrame();
        });
    };
    PaintBoxLive = new TPaintBox(TabSheetSrc);
    PaintBoxLive->setObjectName(QStringLiteral("PaintBoxLive"));
    PaintBoxLive->hide();
    PaintBoxLive->OnPaint = [this](QPainter& p) { PaintBoxLivePaint(p); };
    auto* row = new QHBoxLayout(TabSheetSrc);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    row->addWidget(PaintBoxSrc, 1);
    row->addWidget(SubjectView, 1);
    row->addWidget(PaintBoxLive, 1);
    LiveBitmap = std::make_unique<TBitmap32>();
    liveTimer_ = new QTimer(this);
    liveTimer_->setSingleShot(true);
    connect(liveTimer_, &QTimer::timeout, this, [this] {
        if (liveDirty_)
            RunGuarded([this] { RenderLiveFrame(); });
    });
    TabSheetSrc->installEventFilter(this);
    createGuideTool();
    createCurvedTool();
}

double TForm1::EstimatedAspect() const {
    const TQuad& q = SubjectView->Corners();
    try {
        const double focal = CameraFocalPixelsFromExif(*ExifStream, SrcBitmap->Width(), SrcBitmap->Height());
        return EstimateProportions(q, SrcBitmap->Width(), SrcBitmap->Height(), focal).Aspect;
    } catch (const PerspectiveError&) {
        // Corners that are no quadrilateral: their mean edge lengths.
        const auto len = [](TPlanePoint a, TPlanePoint b) { return std::hypot(b.X - a.X, b.Y - a.Y); };
        const double across = len(q[0], q[1]) + len(q[2], q[3]), down = len(q[0], q[2]) + len(q[1], q[3]);
        return down > 0 && across > 0 ? across / down : 1;
    }
}

void TForm1::SetSubjectMode(bool AOn) {
    ActionSubjectMode->setChecked(AOn);
    const bool photo = SrcBitmap->HasPixels();
    bool missed = false;
    if (AOn) {
        if (photo && !hasSubject_) {
            // On a fresh photo the first placement: the detected subject.
            missed = !placeDetectedCorners();
            hasSubject_ = true;
        } else if (photo && !applyingPlacement_ && !markersAsSwitched()) {
            // The markers were moved since the last switch: the corners the
            // frame now cuts out of the photo, when they make a subject.
            if (const auto q = SubjectForMarkers(markerCentres_, frameTopLeft_, frameBottomRight_, markerModel_,
                                                 SrcBitmap->Width(), SrcBitmap->Height());
                q && IsConvexQuad(*q)) {
                TQuad clamped = *q;
                for (TPlanePoint& p : clamped)
                    p = ClampHandle(p, SrcBitmap->Width(), SrcBitmap->Height());
                SubjectView->SetCorners(clamped);
            }
        }
        if (AspectRatioGroup->checkedAction() == Action_AspectRatio_Original || !AspectRatioGroup->checkedAction())
            Action_AspectRatio_Estimated->setChecked(true);
        PaintBoxSrc->hide();
        SubjectView->SetPhoto(SrcBitmap.get(), BkgColor());
        SubjectView->show();
        SubjectView->setFocus();
    } else {
        // Corners still being searched no longer replace anything.
        waitingCorners_.reset();
        if (photo && hasSubject_ && !applyingPlacement_) {
            // Markers and frame that show the same output as the subject.
            const TAspectRatio ratio = GetAspectRatio();
            const double aspect = Action_AspectRatio_Estimated->isChecked() ? EstimatedAspect()
                                  : ratio.Constrained()                     ? double(ratio.X) / ratio.Y
                                                        : double(SrcBitmap->Width()) / SrcBitmap->Height();
            if (const auto placed =
                    MarkersForSubject(SubjectView->Corners(), subjectModel_, SrcBitmap->Width(), SrcBitmap->Height(),
                                      aspect, PaintBoxSrc->width(), PaintBoxSrc->height())) {
                markerCentres_ = placed->Markers;
                frameTopLeft_ = placed->FrameTopLeft;
                frameBottomRight_ = placed->FrameBottomRight;
                // The markers draw by their corners: a curved page by its outline.
                markerModel_ = subjectModel_ == TWarpModel::Curved ? TWarpModel::Perspective : subjectModel_;
                markerView_ = {};
                layoutShapes();
                switchedMarkers_ = placed->Markers;
                switchedFrame_ = {placed->FrameTopLeft, placed->FrameBottomRight};
            } else {
                SetStatusText(QCoreApplication::translate(
                    "Messages", "この四隅は変形ポイントで表せません。変形ポイントはそのままです。"));
            }
        }
        SubjectView->hide();
        // The placement is final: no first placement waits for the view's paint.
        OverlayInitPending = false;
        PaintBoxSrc->show();
        if (photo)
            UpdateSrcView();
        PaintBoxSrc->update();
    }
    ActionMakeFullSize->setEnabled(AOn);
    Action_AspectRatio_Estimated->setEnabled(true);
    checkWarpModelEntry();
    if (AOn && photo)
        showEstimate();
    // Corners found before the mode was entered say so as corners found
    // after it do (showDetectedCorners).
    if (missed)
        SetStatusText(noSubjectMessage());
    else if (AOn && waitingCorners_)
        SetStatusText(searchingMessage());
    else if (AOn && SubjectView->Review())
        SetStatusText(reviewSubjectMessage());
    updateLiveLayout();
    ScheduleLiveFrame();
}

bool TForm1::markersAsSwitched() const {
    for (std::size_t i = 0; i < 4; ++i)
        if (markerCentres_[i].X != switchedMarkers_[i].X || markerCentres_[i].Y != switchedMarkers_[i].Y)
            return false;
    return frameTopLeft_.X == switchedFrame_[0].X && frameTopLeft_.Y == switchedFrame_[0].Y &&
           frameBottomRight_.X == switchedFrame_[1].X && frameBottomRight_.Y == switchedFrame_[1].Y;
}

void TForm1::showEstimate() {
    // The status bar names the proportions the output takes.
    if (Action_AspectRatio_RealSize->isChecked()) {
        SetStatusText(realSizeMessage());
        return;
    }
    SetStatusText(QCoreApplication::translate("Messages", "推定の縦横比 %1 : 1").arg(EstimatedAspect(), 0, 'f', 3));
}

void TForm1::ActionSubjectModeExecute(QAction* Sender) {
    if (!SrcBitmap->HasPixels()) {
        // Without a photo there is nothing to place: the mode, the history
        // and the status bar stay as they were (the check is put back).
        Sender->setChecked(!Sender->isChecked());
        return;
    }
    SetSubjectMode(Sender->isChecked());
    RecordPlacement(QT_TRANSLATE_NOOP("Messages", "モードの切り替え"));
}

void TForm1::MenuItem_WarpModelClick(QAction* Sender) {
    const TWarpModel model = Sender == Action_WarpModel_Curved        ? TWarpModel::Curved
                             : Sender == Action_WarpModel_Perspective ? TWarpModel::Perspective
                                                                      : TWarpModel::Bilinear;
    // The curved model flattens the page inside the subject's corners:
    // choosing it shows them (both in one undo step).
    if (model == TWarpModel::Curved && !SubjectMode())
        SetSubjectMode(true);
    if (SubjectMode())
        subjectModel_ = model;
    else
        markerModel_ = model;
    checkWarpModelEntry();
    if (!SubjectMode() && SrcBitmap->HasPixels()) {
        UpdateSrcView();
        PaintBoxSrc->update();
    }
    RecordPlacement(QT_TRANSLATE_NOOP("Messages", "変形モデルの選択"));
    // The output by the new model, beside the photo or on the output page.
    if (SubjectMode() && SrcBitmap->HasPixels())
        RenderLiveFrame();
}

void TForm1::ActionZoomExecute(QAction* Sender) {
    const int step = Sender ? Sender->data().toInt() : 0;
    if (!SubjectMode()) {
        const QPoint cursor = PaintBoxSrc->mapFromGlobal(QCursor::pos());
        const QPoint about = PaintBoxSrc->rect().contains(cursor) ? cursor : PaintBoxSrc->rect().center();
        if (step == 0)
            FitMarkerView();
        else
            ZoomMarkerView(step > 0 ? TZoomView::kZoomStep : 1 / TZoomView::kZoomStep,
                           {double(about.x()), double(about.y())});
        return;
    }
    // About the cursor when it is over the view, else about the view's centre.
    const QPoint cursor = SubjectView->mapFromGlobal(QCursor::pos());
    const QPointF about =
        SubjectView->rect().contains(cursor) ? QPointF(cursor) : QPointF(SubjectView->rect().center());
    if (step > 0)
        SubjectView->ZoomBy(TZoomView::kZoomStep, about);
    else if (step < 0)
        SubjectView->ZoomBy(1 / TZoomView::kZoomStep, about);
    else
        SubjectView->FitToView();
}

// --- live output ---

bool TForm1::LiveBesideSource() const {
    return TabSheetSrc->width() >= kLiveBesideMinWidth;
}

void TForm1::updateLiveLayout() {
    const bool beside = LiveBesideSource() && SrcBitmap->HasPixels();
    if (PaintBoxLive->isVisible() != beside)
        PaintBoxLive->setVisible(beside);
}

void TForm1::ScheduleLiveFrame() {
    if (!liveTimer_ || !SrcBitmap->HasPixels())
        return;
    // Without room beside the photo the output page shows the live output
    // only while something is dragged.
    const bool dragging = DraggedMarker || SubjectView->Dragging() || screenCursorSet_;
    if (!LiveBesideSource() && !dragging)
        return;
    liveDirty_ = true;
    if (liveTimer_->isActive())
        return;
    // The first frame at once, then at most one per screen refresh.
    RenderLiveFrame();
    const QScreen* s = screen();
    const double rate = s && s->refreshRate() > 1 ? s->refreshRate() : 60;
    liveTimer_->start(std::max(1, int(1000 / rate)));
}

void TForm1::RenderLiveFrame() {
    liveDirty_ = false;
    if (!SrcBitmap->HasPixels() || renderUprightLive() || renderCurvedLive())
        return;
    if (!SubjectMode()) {
        // The marker view follows the drag too.
        UpdateSrcView();
        PaintBoxSrc->update();
    }
    QWidget* target = LiveBesideSource() ? static_cast<QWidget*>(PaintBoxLive) : static_cast<QWidget*>(PaintBoxDst);
    const qreal ratio = target->devicePixelRatioF();
    const TRect client = Rect(0, 0, qRound(target->width() * ratio), qRound(target->height() * ratio));
    // The output's proportions fitted into the view.
    const TOutputSize full = makeSize(1000);
    const TRect shown = FitRect(client, Rect(0, 0, full.Width, full.Height));
    if (shown.Width() < 2 || shown.Height() < 2)
        return;
    LiveBitmap->SetSize(shown.Width(), shown.Height(), BkgColor());
    try {
        if (SubjectMode() && subjectModel_ == TWarpModel::Perspective) {
            // The subject onto the frame, as Make maps it. The photo's own
            // corners may lie beyond the horizon of a steep placement (the
            // subject is still whole), so they are not asked for.
            const THomography h = HomographyFromQuads(SubjectView->Corners(), RectQuad(shown.Width(), shown.Height()),
                                                      "the subject corners");
            RenderPerspectivePreview(*LiveBitmap, *SrcBitmap, h, BkgColor(), 2);
        } else if (SubjectMode()) {
            const TWarpCorners corners = PhotoCornersInOutput(SubjectView->Corners(), subjectModel_, SrcBitmap->Width(),
                                                              SrcBitmap->Height(), shown.Width(), shown.Height());
            drawPlaced(*LiveBitmap, *SrcBitmap, corners, subjectModel_, BkgColor(), true);
        } else if (frameBottomRight_.X > frameTopLeft_.X && frameBottomRight_.Y > frameTopLeft_.Y) {
            drawPlaced(
                *LiveBitmap, *SrcBitmap,
                markerOutputCorners(markerCentres_, frameTopLeft_, frameBottomRight_, shown.Width(), shown.Height()),
                markerModel_, BkgColor(), true);
        }
    } catch (const PerspectiveError&) {
        // Corners that give no map (crossed, on a line): the frame stays empty.
    }
    ++LiveFrameCount;
    LiveOnOutputPage = target == PaintBoxDst;
    target->update();
}

void TForm1::PaintBoxLivePaint(QPainter& APainter) {
    const qreal ratio = PaintBoxLive->devicePixelRatioF();
    APainter.fillRect(PaintBoxLive->rect(), ColorToQColor(BkgColor()));
    if (!LiveBitmap->HasPixels())
        return;
    QImage image = BitmapToQImage(*LiveBitmap);
    image.setDevicePixelRatio(ratio);
    const TRect client = Rect(0, 0, qRound(PaintBoxLive->width() * ratio), qRound(PaintBoxLive->height() * ratio));
    const TRect d = FitRect(client, Rect(0, 0, LiveBitmap->Width(), LiveBitmap->Height()));
    APainter.drawImage(QPointF(d.Left / ratio, d.Top / ratio), image);
}

} // namespace quadrata
