// TForm1: upright from lines. Options → 線で垂直補正 chooses a mode (the
// whole photo straightened from its own lines, photo/UprightRecipe.h) or the
// guide tool, with which two to four guide lines are drawn on the subject
// view; the crop to the largest rectangle without empty corners is kept in
// the settings. Every change is one undo step, the result shows live as the
// subject mode's does, and Make makes it through the same recipe as the
// command line.
#include "MainForm.h"

#include "PhotoPlan.h"
#include "SubjectView.h"
#include "SubjectViewOverlay.h"
#include "UprightRecipe.h"
#include "Widgets.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <memory>

namespace quadrata {

namespace {

// A guide shorter than this (view pixels) is a click, not a line.
constexpr double kMinGuideLength = 8;
// At most this many guides; a further one replaces the oldest.
constexpr std::size_t kMaxGuides = 4;

// The guides drawn over the subject view (vertical ones blue, horizontal
// ones orange, the one being drawn dashed). It takes no mouse.
class TGuideOverlay final : public TSubjectViewOverlay {
public:
    TGuideOverlay(TSubjectView* AView, const TForm1* AForm, std::weak_ptr<bool> AAlive)
        : TSubjectViewOverlay(AView, QStringLiteral("GuideOverlay"), std::move(AAlive)), form_(AForm) {}

protected:
    void paintOver(QPainter& p, const TViewTransform& t) override {
        const auto draw = [&](const upright::TGuide& g, bool drawing) {
            const TPlanePoint a = t.ToView(g.A), b = t.ToView(g.B);
            const QColor colour = g.Vertical ? QColor(40, 170, 255) : QColor(255, 150, 0);
            p.setPen(QPen(QColor(0, 0, 0, 140), 4));
            p.drawLine(QPointF(a.X, a.Y), QPointF(b.X, b.Y));
            p.setPen(QPen(colour, 2, drawing ? Qt::DashLine : Qt::SolidLine));
            p.drawLine(QPointF(a.X, a.Y), QPointF(b.X, b.Y));
            p.drawText(QPointF((a.X + b.X) / 2 + 6, (a.Y + b.Y) / 2 - 6),
                       g.Vertical ? QStringLiteral("V") : QStringLiteral("H"));
        };
        for (const upright::TGuide& g : form_->UprightGuides())
            draw(g, false);
        if (form_->DrawingGuide())
            draw(*form_->DrawingGuide(), true);
    }

private:
    const TForm1* form_;
};

// Hands the subject view's mouse to the window while the guide tool is on.
class TGuideInput final : public QObject {
public:
    TGuideInput(TForm1* AForm, QObject* AOwner, std::weak_ptr<bool> AAlive)
        : QObject(AOwner), form_(AForm), alive_(std::move(AAlive)) {}

protected:
    bool eventFilter(QObject*, QEvent* AEvent) override {
        return !alive_.expired() && form_->GuideMouseEvent(AEvent);
    }

private:
    TForm1* form_;
    std::weak_ptr<bool> alive_;
};

// A live view that appears or changes size (the window widened) shows the
// straightened photo again.
class TLiveResize final : public QObject {
public:
    TLiveResize(TForm1* AForm, std::weak_ptr<bool> AAlive) : QObject(AForm), form_(AForm), alive_(std::move(AAlive)) {}

protected:
    bool eventFilter(QObject*, QEvent* AEvent) override {
        if (alive_.expired())
            return false;
        if ((AEvent->type() == QEvent::Resize || AEvent->type() == QEvent::Show) && form_->UprightActive())
            QTimer::singleShot(0, form_, [form = form_] {
                if (form->UprightActive())
                    form->ScheduleLiveFrame();
            });
        return false;
    }

private:
    TForm1* form_;
    std::weak_ptr<bool> alive_;
};

// A cheap fingerprint of the photo's pixels: the estimate is kept while it stays.
const void* pixelsKey(const TBitmap32& ABitmap, std::uint64_t& AFingerprint) {
    AFingerprint = 1469598103934665603ull;
    const std::int32_t w = ABitmap.Width(), h = ABitmap.Height();
    for (int i = 0; i < 64 && w > 0 && h > 0; ++i) {
        const std::uint32_t p =
            ABitmap.ScanLine(std::int32_t(std::int64_t(h - 1) * i / 63))[std::int64_t(w - 1) * ((i * 37) % 64) / 63];
        AFingerprint = (AFingerprint ^ p) * 1099511628211ull;
    }
    return ABitmap.Bits();
}

} // namespace

void TForm1::createGuideTool() {
    guideOverlay_ = new TGuideOverlay(SubjectView, this, uprightAlive_);
    SubjectView->installEventFilter(new TGuideInput(this, guideOverlay_, uprightAlive_));
    guideOverlay_->show();
    PaintBoxLive->installEventFilter(new TLiveResize(this, uprightAlive_));
}

std::optional<upright::TUprightMode> TForm1::UprightMode() const {
    const QAction* checked = UprightGroup ? UprightGroup->checkedAction() : nullptr;
    if (!checked || checked->data().toInt() < 0)
        return std::nullopt;
    return upright::TUprightMode(checked->data().toInt());
}

bool TForm1::UprightActive() const {
    return UprightMode().has_value() || guides_.size() >= 2;
}

void TForm1::applyUprightTo(TPhotoRecipe& r) const {
    if (!UprightActive())
        return;
    // The whole photo is turned: no markers, corners or subject.
    r.Markers.reset();
    r.Subject.reset();
    r.SubjectAuto = false;
    r.Corners.reset();
    r.AspectEstimated = false;
    r.RealSize.reset();
    r.Model = TWarpModel::Perspective;
    if (guides_.size() >= 2) {
        r.Guides = guides_;
        r.Upright.reset();
    } else {
        r.Upright = UprightMode();
    }
    r.UprightCrop = Action_UprightCrop->isChecked();
}

void TForm1::storeUprightIn(TPlacementState& AState) const {
    const auto mode = UprightMode();
    AState.UprightMode = mode ? int(*mode) : -1;
    AState.Guides = guides_;
    AState.UprightCrop = Action_UprightCrop->isChecked();
}

void TForm1::applyUprightFrom(const TPlacementState& AState) {
    for (QAction* a : UprightGroup->actions())
        if (a->data().toInt() == AState.UprightMode)
            a->setChecked(true);
    guides_ = AState.Guides;
    drawingGuide_.reset();
    Action_UprightCrop->setChecked(AState.UprightCrop);
    if (guideOverlay_)
        guideOverlay_->update();
    if (SrcBitmap->HasPixels())
        RenderLiveFrame();
}

void TForm1::uprightNewPicture() {
    guides_.clear();
    drawingGuide_.reset();
    uprightCache_.reset();
    uprightShown_.reset();
    if (guideOverlay_)
        guideOverlay_->update();
}

void TForm1::uprightChanged(const char* AWhat) {
    if (guideOverlay_)
        guideOverlay_->update();
    RecordPlacement(AWhat);
    // The result shows at once, beside the photo or on the output page.
    if (SrcBitmap->HasPixels())
        RenderLiveFrame();
}

void TForm1::MenuItem_UprightClick(QAction* Sender) {
    if (Sender)
        Sender->setChecked(true);
    // A mode straightens from the lines: the guides give way.
    guides_.clear();
    uprightChanged(QT_TRANSLATE_NOOP("Messages", "垂直補正の選択"));
}

void TForm1::ActionUprightGuidesExecute(QAction* Sender) {
    drawingGuide_.reset();
    // Guides are drawn on the upright, unwarped photo: the subject view.
    if (Sender->isChecked() && SrcBitmap->HasPixels() && !SubjectMode())
        ActionSubjectMode->trigger();
    if (Sender->isChecked())
        SetStatusText(QCoreApplication::translate("Messages",
                                                  "垂直にしたい線、水平にしたい線をドラッグで2～4本引いてください。"));
    if (guideOverlay_)
        guideOverlay_->update();
}

void TForm1::ActionUprightClearGuidesExecute(QAction*) {
    if (guides_.empty())
        return;
    guides_.clear();
    uprightChanged(QT_TRANSLATE_NOOP("Messages", "ガイド線の消去"));
}

void TForm1::ActionUprightCropExecute(QAction*) {
    uprightChanged(QT_TRANSLATE_NOOP("Messages", "切り抜きの切り替え"));
}

bool TForm1::GuideMouseEvent(QEvent* AEvent) {
    // Events come before the commands exist (the view is made first).
    if (!Action_UprightGuides || !Action_UprightGuides->isChecked() || !SrcBitmap->HasPixels() || !SubjectMode())
        return false;
    const auto photoPoint = [this](const QMouseEvent* e) {
        return SubjectView->Transform().ToPhoto({e->position().x(), e->position().y()});
    };
    switch (AEvent->type()) {
    case QEvent::MouseButtonPress: {
        const auto* e = static_cast<QMouseEvent*>(AEvent);
        if (e->button() != Qt::LeftButton)
            return false;
        const TPlanePoint p = photoPoint(e);
        drawingGuide_ = upright::TGuide{p, p, true};
        guideOverlay_->update();
        return true;
    }
    case QEvent::MouseMove: {
        const auto* e = static_cast<QMouseEvent*>(AEvent);
        if (!drawingGuide_ || !(e->buttons() & Qt::LeftButton))
            return false;
        drawingGuide_->B = photoPoint(e);
        // Nearer vertical than horizontal: a vertical guide.
        drawingGuide_->Vertical =
            std::abs(drawingGuide_->B.Y - drawingGuide_->A.Y) >= std::abs(drawingGuide_->B.X - drawingGuide_->A.X);
        guideOverlay_->update();
        ScheduleLiveFrame();
        return true;
    }
    case QEvent::MouseButtonRelease: {
        const auto* e = static_cast<QMouseEvent*>(AEvent);
        if (!drawingGuide_ || e->button() != Qt::LeftButton)
            return false;
        upright::TGuide g = *drawingGuide_;
        g.B = photoPoint(e);
        g.Vertical = std::abs(g.B.Y - g.A.Y) >= std::abs(g.B.X - g.A.X);
        drawingGuide_.reset();
        const double length = std::hypot(g.B.X - g.A.X, g.B.Y - g.A.Y) * SubjectView->Transform().Scale;
        if (length < kMinGuideLength) {
            guideOverlay_->update();
            return true;
        }
        if (guides_.size() >= kMaxGuides)
            guides_.erase(guides_.begin());
        guides_.push_back(g);
        // The guides decide: no mode alongside them.
        Action_Upright_None->setChecked(true);
        uprightChanged(QT_TRANSLATE_NOOP("Messages", "ガイド線を引く"));
        if (guides_.size() < 2)
            SetStatusText(QCoreApplication::translate("Messages", "ガイド線をもう1本以上引いてください。"));
        return true;
    }
    case QEvent::KeyPress:
        if (drawingGuide_ && static_cast<QKeyEvent*>(AEvent)->key() == Qt::Key_Escape) {
            drawingGuide_.reset();
            guideOverlay_->update();
            return true;
        }
        return false;
    default:
        return false;
    }
}

bool TForm1::renderUprightLive() {
    // While a guide is drawn, the result follows it once it would be the second.
    std::vector<upright::TGuide> guides = guides_;
    if (drawingGuide_ && Action_UprightGuides->isChecked()) {
        if (guides.size() >= kMaxGuides)
            guides.erase(guides.begin());
        guides.push_back(*drawingGuide_);
    }
    if (!UprightMode() && guides.size() < 2) {
        uprightShown_.reset();
        return false;
    }
    QWidget* target = LiveBesideSource() ? static_cast<QWidget*>(PaintBoxLive) : static_cast<QWidget*>(PaintBoxDst);
    const qreal ratio = target->devicePixelRatioF();
    const TRect client = Rect(0, 0, qRound(target->width() * ratio), qRound(target->height() * ratio));
    if (client.Width() < 2 || client.Height() < 2)
        return true;
    TPhotoRecipe r = currentRecipe(std::max<std::int32_t>(2, std::max(client.Width(), client.Height())));
    r.Guides = guides.size() >= 2 ? guides : std::vector<upright::TGuide>{};
    if (!r.Guides.empty())
        r.Upright.reset();
    const std::int32_t w = SrcBitmap->Width(), h = SrcBitmap->Height();
    upright::TUprightResult u;
    try {
        if (!r.Guides.empty()) {
            u = UprightCorrection(*SrcBitmap, *ExifStream, r);
        } else {
            // The lines are searched once per photo and mode.
            std::uint64_t fingerprint = 0;
            const void* pixels = pixelsKey(*SrcBitmap, fingerprint);
            const int mode = int(*r.Upright);
            if (!uprightCache_ || uprightCache_->Pixels != pixels || uprightCache_->Width != w ||
                uprightCache_->Height != h || uprightCache_->Mode != mode || uprightCache_->Fingerprint != fingerprint)
                uprightCache_ =
                    TUprightCache{pixels, w, h, mode, fingerprint, UprightCorrection(*SrcBitmap, *ExifStream, r)};
            u = uprightCache_->Result;
        }
    } catch (const PerspectiveError&) {
        // Guides that cannot all hold: the photo as it is, and a word why.
        u = upright::TUprightResult{};
        u.Mode = upright::TUprightMode::Guided;
        u.Reason = "guides";
    }
    const TOutputPlan plan = PlanUprightFrom(u, w, h, r);
    if (plan.Verdict != TOutputPlan::TVerdict::Make)
        return true;
    const TRect shown = FitRect(client, Rect(0, 0, plan.Size.Width, plan.Size.Height));
    if (shown.Width() < 2 || shown.Height() < 2)
        return true;
    THomography fit;
    fit.M = {double(shown.Width()) / plan.Size.Width, 0, 0, 0, double(shown.Height()) / plan.Size.Height, 0, 0, 0, 1};
    LiveBitmap->SetSize(shown.Width(), shown.Height(), BkgColor());
    RenderPerspectivePreview(*LiveBitmap, *SrcBitmap, fit.After(plan.Homography), BkgColor(), 2);
    uprightShown_ = plan.Upright;
    if (plan.Upright && plan.Upright->Applied)
        SetStatusText(QCoreApplication::translate("Messages", "垂直補正: 傾き %1°, あおり %2°, 振り %3° (線 %4 本)")
                          .arg(plan.Upright->Roll, 0, 'f', 1)
                          .arg(plan.Upright->Pitch, 0, 'f', 1)
                          .arg(plan.Upright->Yaw, 0, 'f', 1)
                          .arg(plan.Upright->Lines));
    else if (u.Reason == "guides")
        SetStatusText(QCoreApplication::translate("Messages", "このガイド線の組み合わせには従えません。"));
    else
        SetStatusText(QCoreApplication::translate("Messages", "そろった線が足りないため、写真はそのままです。"));
    ++LiveFrameCount;
    LiveOnOutputPage = target == PaintBoxDst;
    target->update();
    return true;
}

} // namespace quadrata
