// TForm1: curved pages. Options → 変形モデル → 曲がったページ fits the
// subject's page as a sheet bent along its height to its text lines and
// unrolls it (photo/CurvedPlan.h, the same road as the command line's
// --model curved); Options → 見開きを分ける makes the left or the right page
// of an open book's spread (--spread-page). The fit runs on a worker thread
// (TCurvedPlanner): the live output shows the page by its corners until the
// fit for the current placement arrives, then the flattened page. View →
// 検出した文字行を表示 draws the traced text lines and the fitted page's
// corners over the subject view.
#include "MainForm.h"

#include "GridWarp.h"
#include "PageDewarp.h"
#include "SubjectView.h"
#include "SubjectViewOverlay.h"
#include "Widgets.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace quadrata {

namespace {

// The traced text lines (green) and the fitted page's outline (magenta)
// over the subject view. It takes no mouse.
class TPageLinesOverlay final : public TSubjectViewOverlay {
public:
    TPageLinesOverlay(TSubjectView* AView, const TForm1* AForm, std::weak_ptr<bool> AAlive)
        : TSubjectViewOverlay(AView, QStringLiteral("PageLinesOverlay"), std::move(AAlive)), form_(AForm) {}

protected:
    void paintOver(QPainter& p, const TViewTransform& t) override {
        if (!form_->ActionViewPageLines || !form_->ActionViewPageLines->isChecked())
            return;
        const TOutputPlan* plan = form_->CurvedShown();
        if (!plan)
            return;
        const auto at = [&t](TPlanePoint q) {
            const TPlanePoint v = t.ToView(q);
            return QPointF(v.X, v.Y);
        };
        const auto stroke = [&p](const QPainterPath& path, const QColor& colour) {
            p.setPen(QPen(QColor(0, 0, 0, 140), 4));
            p.drawPath(path);
            p.setPen(QPen(colour, 2));
            p.drawPath(path);
        };
        if (plan->Dewarp) {
            QPainterPath lines;
            for (const std::vector<TPlanePoint>& line : plan->Dewarp->TracedLines) {
                if (line.size() < 2)
                    continue;
                lines.moveTo(at(line.front()));
                for (std::size_t i = 1; i < line.size(); ++i)
                    lines.lineTo(at(line[i]));
            }
            stroke(lines, QColor(40, 210, 120));
        }
        // The page the output is made of: the fitted corners, or the page
        // of the spread by its corners.
        TQuad page{};
        if (plan->Dewarp)
            page = plan->Dewarp->Corners;
        else if (plan->Subject)
            for (std::size_t i = 0; i < 4; ++i)
                page[i] = {double((*plan->Subject)[i].X), double((*plan->Subject)[i].Y)};
        else
            return;
        QPainterPath outline;
        outline.moveTo(at(page[0]));
        outline.lineTo(at(page[1]));
        outline.lineTo(at(page[3]));
        outline.lineTo(at(page[2]));
        outline.closeSubpath();
        stroke(outline, QColor(230, 60, 200));
    }

private:
    const TForm1* form_;
};

} // namespace

void TForm1::createCurvedTool() {
    curvedPlanner_ = new TCurvedPlanner(this);
    curvedPlanner_->OnPlanned = [this] {
        RunGuarded([this] {
            if (SrcBitmap->HasPixels() && SubjectMode())
                RenderLiveFrame();
        });
    };
    pageLinesOverlay_ = new TPageLinesOverlay(SubjectView, this, uprightAlive_);
    pageLinesOverlay_->show();
}

void TForm1::curvedNewPicture() {
    if (curvedPlanner_)
        curvedPlanner_->Forget();
    curvedShown_.reset();
    if (pageLinesOverlay_)
        pageLinesOverlay_->update();
}

TSpreadPage TForm1::SpreadPage() const {
    const QAction* checked = SpreadPageGroup ? SpreadPageGroup->checkedAction() : nullptr;
    return checked ? TSpreadPage(checked->data().toInt()) : TSpreadPage::None;
}

bool TForm1::CurvedPlanPending() const {
    return curvedPlanner_ && curvedPlanner_->Busy();
}

const TOutputPlan* TForm1::CurvedShown() const {
    // The marker view shows no curved plan.
    return curvedShown_ && SubjectMode() ? &*curvedShown_ : nullptr;
}

void TForm1::applyCurvedTo(TPhotoRecipe& ARecipe) const {
    // The spread's page is cut out of the subject's corners.
    if (SubjectMode())
        ARecipe.SpreadPage = SpreadPage();
}

void TForm1::checkWarpModelEntry() {
    switch (CurrentWarpModel()) {
    case TWarpModel::Bilinear:
        Action_WarpModel_Bilinear->setChecked(true);
        break;
    case TWarpModel::Perspective:
        Action_WarpModel_Perspective->setChecked(true);
        break;
    case TWarpModel::Curved:
        Action_WarpModel_Curved->setChecked(true);
        break;
    }
}

void TForm1::MenuItem_SpreadPageClick(QAction* Sender) {
    if (Sender)
        Sender->setChecked(true);
    // A page is cut out of the subject's corners: subject mode shows them.
    if (SpreadPage() != TSpreadPage::None && !SubjectMode())
        SetSubjectMode(true);
    RecordPlacement(QT_TRANSLATE_NOOP("Messages", "見開きの選択"));
    if (SrcBitmap->HasPixels())
        RenderLiveFrame();
}

void TForm1::ActionViewPageLinesExecute(QAction*) {
    if (pageLinesOverlay_)
        pageLinesOverlay_->update();
}

void TForm1::showCurvedStatus(const TOutputPlan& APlan) {
    if (APlan.Verdict != TOutputPlan::TVerdict::Make) {
        if (SpreadPage() != TSpreadPage::None)
            SetStatusText(QCoreApplication::translate("Messages", "見開きをページに分けられません。"));
        else
            SetStatusText(QString::fromStdString(APlan.Reason));
        return;
    }
    if (!APlan.Dewarp)
        return;
    const dewarp::TDewarpFit& fit = *APlan.Dewarp;
    if (fit.Applied)
        SetStatusText(
            QCoreApplication::translate("Messages", "曲がったページ: 文字行 %1 本、確かさ %2、曲がりの深さ %3%")
                .arg(fit.Lines)
                .arg(fit.Confidence, 0, 'f', 2)
                .arg(fit.Depth * 100, 0, 'f', 1));
    else
        SetStatusText(
            QCoreApplication::translate(
                "Messages", "曲がったページのモデルが合わないため、遠近で変形しています (文字行 %1 本、確かさ %2)")
                .arg(fit.Lines)
                .arg(fit.Confidence, 0, 'f', 2));
}

bool TForm1::renderCurvedLive() {
    const bool inUse = SubjectMode() && hasSubject_ && !UprightActive() &&
                       (subjectModel_ == TWarpModel::Curved || SpreadPage() != TSpreadPage::None);
    if (!inUse) {
        if (curvedShown_) {
            curvedShown_.reset();
            pageLinesOverlay_->update();
        }
        return false;
    }
    QWidget* target = LiveBesideSource() ? static_cast<QWidget*>(PaintBoxLive) : static_cast<QWidget*>(PaintBoxDst);
    const qreal ratio = target->devicePixelRatioF();
    const TRect client = Rect(0, 0, qRound(target->width() * ratio), qRound(target->height() * ratio));
    if (client.Width() < 2 || client.Height() < 2)
        return true;
    const TPhotoRecipe recipe = currentRecipe(1000);
    const TCurvedPlanResult* done = curvedPlanner_->ResultFor(recipe);
    if (!done)
        curvedPlanner_->Request(*SrcBitmap, *ExifStream, recipe);
    const TOutputPlan* plan = done && done->Plan ? &*done->Plan : nullptr;
    if (plan && plan->Verdict == TOutputPlan::TVerdict::Make) {
        const TRect shown = FitRect(client, Rect(0, 0, plan->Size.Width, plan->Size.Height));
        if (shown.Width() < 2 || shown.Height() < 2)
            return true;
        LiveBitmap->SetSize(shown.Width(), shown.Height(), BkgColor());
        if (recipe.Model == TWarpModel::Curved && plan->Dewarp && plan->Dewarp->Applied) {
            // The unrolled page spans the whole output at any size.
            const TGridMap map = dewarp::FlatPageMap(plan->Dewarp->Surface, shown.Width(), shown.Height());
            RenderGridMapPreview(*LiveBitmap, *SrcBitmap, map, BkgColor(), 2);
        } else if (recipe.Model == TWarpModel::Bilinear) {
            TWarpCorners c = plan->Corners;
            for (int i = 0; i < 4; ++i)
                c[i] = {c[i].X * shown.Width() / plan->Size.Width, c[i].Y * shown.Height() / plan->Size.Height};
            DrawWarpedPreview(*LiveBitmap, *SrcBitmap, c);
        } else {
            THomography fit;
            fit.M = {double(shown.Width()) / plan->Size.Width,
                     0,
                     0,
                     0,
                     double(shown.Height()) / plan->Size.Height,
                     0,
                     0,
                     0,
                     1};
            RenderPerspectivePreview(*LiveBitmap, *SrcBitmap, fit.After(plan->Homography), BkgColor(), 2);
        }
        curvedShown_ = *plan;
        showCurvedStatus(*plan);
    } else {
        // Until the plan arrives (or when none can be made): the subject by its corners.
        curvedShown_.reset();
        if (plan)
            showCurvedStatus(*plan);
        else if (!done && recipe.Model == TWarpModel::Curved)
            SetStatusText(QCoreApplication::translate("Messages", "ページの曲がりを調べています…"));
        const TOutputSize full = makeSize(1000);
        const TRect shown = FitRect(client, Rect(0, 0, full.Width, full.Height));
        if (shown.Width() < 2 || shown.Height() < 2)
            return true;
        LiveBitmap->SetSize(shown.Width(), shown.Height(), BkgColor());
        try {
            const THomography h = HomographyFromQuads(SubjectView->Corners(), RectQuad(shown.Width(), shown.Height()),
                                                      "the subject corners");
            RenderPerspectivePreview(*LiveBitmap, *SrcBitmap, h, BkgColor(), 2);
        } catch (const PerspectiveError&) {
            // Corners that give no map: the frame stays empty.
        }
    }
    pageLinesOverlay_->update();
    ++LiveFrameCount;
    LiveOnOutputPage = target == PaintBoxDst;
    target->update();
    return true;
}

} // namespace quadrata
