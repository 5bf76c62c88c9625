// TForm1: the source and output views, their pre-rendered images, the
// background colour, page switching and the colour-effect bookkeeping.
#include "MainForm.h"

#include "ColorEffects.h"
#include "FilterChain.h"
#include "ParamsForm.h"
#include "PhotoSteps.h"
#include "QtBridge.h"
#include "SubjectView.h"
#include "Widgets.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QPainter>
#include <QTabWidget>
#include <QTimer>

namespace quadrata {

namespace {

// The view's area in device pixels: its display images are built at the
// screen's own resolution, so a view on a high-density screen stays sharp.
// The markers and the frame keep working in the view's logical pixels.
TRect clientRect(const QWidget* AView) {
    const qreal ratio = AView->devicePixelRatioF();
    return Rect(0, 0, qRound(AView->width() * ratio), qRound(AView->height() * ratio));
}

// Draws a display image made at device pixels over the whole view.
void drawDeviceImage(QPainter& APainter, const QWidget* AView, const TBitmap32& ACanvas) {
    QImage image = BitmapToQImage(ACanvas);
    image.setDevicePixelRatio(AView->devicePixelRatioF());
    APainter.drawImage(QPointF(0, 0), image);
}

// ASrc drawn into ARect of the canvas with the bytes DrawTo gives; a
// picture shrunk into a rectangle inside the canvas (a large output into its
// view) is averaged in bands of rows on the cores.
void drawFitted(const TBitmap32& ASrc, TBitmap32& ACanvas, const TRect& ARect) {
    const bool inside = ARect.Left >= 0 && ARect.Top >= 0 && ARect.Right <= ACanvas.Width() &&
                        ARect.Bottom <= ACanvas.Height() && !ARect.IsEmpty();
    const bool shrinks = ARect.Width() <= ASrc.Width() && ARect.Height() <= ASrc.Height() &&
                         (ARect.Width() < ASrc.Width() || ARect.Height() < ASrc.Height());
    if (!inside || !shrinks) {
        ASrc.DrawTo(ACanvas, ARect);
        return;
    }
    TBitmap32 shown;
    shown.SetSizeUninitialized(ARect.Width(), ARect.Height());
    ShrinkInto(ASrc, shown);
    shown.DrawTo(ACanvas, ARect);
}

// Clears Painting when the paint ends, also when an error passes.
class TPaintingGuard {
public:
    explicit TPaintingGuard(bool& AFlag) : flag_(AFlag) { flag_ = true; }
    ~TPaintingGuard() { flag_ = false; }
    TPaintingGuard(const TPaintingGuard&) = delete;
    TPaintingGuard& operator=(const TPaintingGuard&) = delete;

private:
    bool& flag_;
};

} // namespace

TFilterParams TForm1::CurrentFilterParams() const {
    // While the parameters window is being created its start values apply.
    TFilterParams params = ParamsForm ? ParamsForm->ReadFilterParams() : TFilterParams{};
    params.EffectCode = ColorEffect;
    return params;
}

bool TForm1::IsDstEmpty() const {
    return DstBitmap->Width() == 0 || DstBitmap->Height() == 0;
}

void TForm1::ClearDst() {
    LiveOnOutputPage = false;
    DstBitmap->Clear();
    DstViewBitmap->Clear();
    MadeDstView = TBitmap32();
    // The view may be on screen (a failed open leaves the output page up).
    PaintBoxDst->update();
}

void TForm1::UpdateSrcView() {
    TWarpCorners corners;
    for (int i = 0; i < 4; ++i) {
        const TPlanePoint v = markerView_.ToView(markerCentres_[std::size_t(i)]);
        corners[i] = {v.X, v.Y};
    }
    const long double ratio = PaintBoxSrc->devicePixelRatioF();
    if (ratio != 1) {
        // Pixel centres lie at the integers: the scaling is about the view's edge.
        for (int i = 0; i < 4; ++i) {
            corners[i].X = (corners[i].X + 0.5L) * ratio - 0.5L;
            corners[i].Y = (corners[i].Y + 0.5L) * ratio - 0.5L;
        }
    }
    const TRect client = clientRect(PaintBoxSrc);
    SrcViewBitmap->SetSize(client.Width(), client.Height(), BkgColor());
    if (!SrcBitmap->HasPixels() || !SrcViewBitmap->HasPixels())
        return;
    if (markerModel_ == TWarpModel::Perspective) {
        try {
            const THomography h = HomographyFromQuads(RectQuad(SrcBitmap->Width(), SrcBitmap->Height()),
                                                      TQuad{{{double(corners[0].X), double(corners[0].Y)},
                                                             {double(corners[1].X), double(corners[1].Y)},
                                                             {double(corners[2].X), double(corners[2].Y)},
                                                             {double(corners[3].X), double(corners[3].Y)}}});
            RenderPerspectivePreview(*SrcViewBitmap, *SrcBitmap, h, BkgColor(), 2);
            return;
        } catch (const PerspectiveError&) {
            // Markers that give no projective map are drawn with the corner warp.
        }
    }
    if (Action_Preview_for_LowpowerPC->isChecked())
        DrawPreviewFrame(*SrcViewBitmap, *SrcBitmap, corners, previewSource_);
    else
        DrawWarpedNearest(*SrcViewBitmap, *SrcBitmap, corners);
}

void TForm1::sourcePixelsChanged() {
    previewSource_.Clear();
}

void TForm1::UpdateDstView() {
    ++DstViewUpdateCount;
    LiveOnOutputPage = false;
    DstViewBitmap->Clear();
    DstViewReduced = false;
    // Make's filtered picture, when it was made from this output with these filters.
    TBitmap32 made = std::move(MadeDstView);
    MadeDstView = TBitmap32();
    if (DstBitmap->HasPixels()) {
        const TFilterParams params = CurrentFilterParams();
        const TRect shown = FitRect(clientRect(PaintBoxDst), Rect(0, 0, DstBitmap->Width(), DstBitmap->Height()));
        const bool smaller = shown.Width() > 0 && shown.Height() > 0 &&
                             (shown.Width() < DstBitmap->Width() || shown.Height() < DstBitmap->Height());
        if (ParamsForm && ParamsForm->SliderDragging() && smaller && FilterChainActive(params)) {
            // While a slider is dragged only the pixels the view shows are
            // filtered, so the view keeps up with the handle on a large
            // output; the full-size image follows when the slider is let go.
            DstViewBitmap->SetSize(shown.Width(), shown.Height(), clBlack);
            ShrinkInto(*DstBitmap, *DstViewBitmap);
            ApplyFilterChain(*DstViewBitmap, params);
            DstViewReduced = true;
        } else if (made.HasPixels() && made.Width() == DstBitmap->Width() && made.Height() == DstBitmap->Height() &&
                   MadeDstViewFilters == params) {
            *DstViewBitmap = std::move(made);
        } else if (auto filtered = FilteredCopy(*DstBitmap, params)) {
            *DstViewBitmap = std::move(*filtered);
        }
        // Without filters the view shows the output itself: no copy.
    }
    PaintBoxDst->update();
}

void TForm1::FinishDstViewPreview() {
    if (DstViewReduced)
        UpdateDstView();
}

void TForm1::PaintBoxSrcPaint(QPainter& APainter) {
    if (Painting)
        return;
    try {
        {
            TPaintingGuard guard(Painting);
            const TRect client = clientRect(PaintBoxSrc);
            TBitmap32 canvas;
            canvas.SetSize(client.Width(), client.Height(), BkgColor());
            if (SrcBitmap->HasPixels()) {
                if (SrcViewBitmap->HasPixels())
                    SrcViewBitmap->DrawTo(canvas, client);
                else
                    SrcBitmap->DrawTo(canvas, FitRect(client, Rect(0, 0, SrcBitmap->Width(), SrcBitmap->Height())));
            }
            if (canvas.HasPixels())
                drawDeviceImage(APainter, PaintBoxSrc, canvas);
            // An empty window tells a first-time user how to begin.
            if (!SrcBitmap->HasPixels())
                DrawEmptyViewHint(APainter, PaintBoxSrc->rect(), ColorToQColor(BkgColor()),
                                  QCoreApplication::translate("Messages", kEmptyViewHint));
        }
        if (OverlayInitPending) {
            OverlayInitPending = false;
            InitWarpAndCutOut();
        }
    } catch (const std::exception& e) {
        showErrorLater(QString::fromUtf8(e.what()));
    }
}

void TForm1::PaintBoxDstPaint(QPainter& APainter) {
    if (Painting)
        return;
    try {
        TPaintingGuard guard(Painting);
        const TRect client = clientRect(PaintBoxDst);
        TBitmap32 canvas;
        canvas.SetSize(client.Width(), client.Height(), BkgColor());
        if (LiveOnOutputPage && IsDstEmpty() && LiveBitmap->HasPixels()) {
            // No output yet: the page shows the live one of the last drag.
            LiveBitmap->DrawTo(canvas, FitRect(client, Rect(0, 0, LiveBitmap->Width(), LiveBitmap->Height())));
        } else if (DstViewBitmap->HasPixels()) {
            drawFitted(*DstViewBitmap, canvas,
                       FitRect(client, Rect(0, 0, DstViewBitmap->Width(), DstViewBitmap->Height())));
        } else if (DstBitmap->HasPixels()) {
            const TRect d = FitRect(client, Rect(0, 0, DstBitmap->Width(), DstBitmap->Height()));
            const TFilterParams params = CurrentFilterParams();
            if (FilterChainActive(params)) {
                // Filters at display size while no full-size display image exists.
                TBitmap32 temp;
                temp.SetSize(d.Width(), d.Height(), clBlack);
                ShrinkInto(*DstBitmap, temp);
                ApplyFilterChain(temp, params);
                temp.DrawTo(canvas, d);
            } else {
                drawFitted(*DstBitmap, canvas, d);
            }
        }
        if (canvas.HasPixels())
            drawDeviceImage(APainter, PaintBoxDst, canvas);
    } catch (const std::exception& e) {
        showErrorLater(QString::fromUtf8(e.what()));
    }
}

void TForm1::PaintBoxSrcResize() {
    // A placement made keeps its place relative to the photo; otherwise the
    // first one is made. Both wait until the view has its final size.
    if (placedViewWidth_ <= 0)
        OverlayInitPending = true;
    QTimer::singleShot(0, this, [this] {
        RunGuarded([this] {
            if (placedViewWidth_ > 0 && SrcBitmap->HasPixels())
                refitPlacement();
            else
                InitWarpAndCutOut();
        });
    });
}

void TForm1::PaintBoxDstDblClick() {
    dialogs_->ShowMessage(QCoreApplication::translate("Messages", "DstBitmap.Size = %1 x %2")
                              .arg(DstBitmap->Width())
                              .arg(DstBitmap->Height()));
}

void TForm1::ActionViewBkgColorExecute(QAction*) {
    const TColor previous = ColorDialog_BkgColor.Color;
    const auto chosen = dialogs_->ChooseColor(previous, ColorDialog_BkgColor.CustomColors);
    if (!chosen)
        return;
    ColorDialog_BkgColor.Color = *chosen;
    if (!IsDstEmpty()) {
        if (!dialogs_->AskOkCancel(
                QCoreApplication::translate("Messages", "背景色の変更"),
                QCoreApplication::translate("Messages",
                                            "背景色を変更すると[出力画像]がクリアされます。\r\n実行しますか？"))) {
            ColorDialog_BkgColor.Color = previous;
            return;
        }
    }
    if (SrcBitmap->HasPixels())
        UpdateSrcView();
    PaintBoxSrc->update();
    SubjectView->SetPhoto(SrcBitmap.get(), BkgColor());
    // Make paints the background into the output, so the old output no longer matches.
    ClearDst();
    PaintBoxDst->update();
}

void TForm1::Action_SrcDstExecute(QAction*) {
    if (PageControl->currentWidget() == TabSheetDst)
        PageControl->setCurrentWidget(TabSheetSrc);
    else
        PageControl->setCurrentWidget(TabSheetDst);
}

void TForm1::Action_Preview_for_LowpowerPCExecute(QAction*) {
    UpdateSrcView();
    PaintBoxSrc->update();
}

void TForm1::SetColorEffect(std::int32_t ACode) {
    ColorEffect = ACode;
    for (QAction* command : ColorEffectGroup->actions()) {
        const int tag = command->data().toInt();
        if (ACode < 1000) {
            if (tag == ACode) {
                command->setChecked(true);
                return;
            }
        } else if (tag / 1000 == ACode / 1000) {
            command->setChecked(true);
            command->setData(ACode);
            return;
        }
    }
}

std::optional<std::int32_t> TForm1::RememberedEffectCode(std::int32_t AFamilyCode) const {
    // The family's colour-effect command keeps the last level in its Tag.
    for (const QAction* command : ColorEffectGroup->actions()) {
        const int tag = command->data().toInt();
        if (tag / kEffectFamilyDivisor == AFamilyCode / kEffectFamilyDivisor)
            return tag;
    }
    return std::nullopt;
}

void TForm1::ColorEffectChosen(std::int32_t ACode) {
    SetColorEffect(ACode);
}

void TForm1::RunGuardedWork(const std::function<void()>& AWork) {
    runGuardedImpl(AWork);
}

const TCustomColors& TForm1::CustomColors() const {
    return ColorDialog_BkgColor.CustomColors;
}

bool TForm1::HasOutput() const {
    return !IsDstEmpty();
}

void TForm1::FilterParamsChanged() {
    UpdateDstView();
}

void TForm1::FilterSliderReleased() {
    FinishDstViewPreview();
}

void TForm1::ParamsFormVisibilityChanged(bool AVisible) {
    ActionViewParamsForm->setChecked(AVisible);
}

void TForm1::ActionViewColorEffectExecute(QAction* Sender) {
    ColorEffect = Sender->data().toInt();
    UpdateDstView();
}

void TForm1::ActionViewParamsFormExecute(QAction* Sender) {
    if (ParamsForm->isVisible()) {
        ParamsForm->hide();
    } else {
        ParamsForm->show();
        ParamsForm->raise();
    }
    Sender->setChecked(ParamsForm->isVisible());
}

void TForm1::MenuItem_OptionFilterClick() {
    ParamsForm->ShowFilterPage();
}

void TForm1::MenuItem_SaveParamsClick() {
    ParamsForm->ShowSavePage();
}

} // namespace quadrata
