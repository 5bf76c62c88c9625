// TForm1: Make (the warped cut-out at a chosen size) and Plain Copy. The
// window says what to make as a recipe (the menus, the markers or the
// subject handles, the parameters window) and photo/ makes it, as it does
// for the command line.
#include "MainForm.h"

#include "ParamsForm.h"
#include "PhotoPlan.h"
#include "SubjectView.h"
#include "Widgets.h"

#include <QAction>
#include <QActionGroup>
#include <QTabWidget>

namespace quadrata {

namespace {

// How the window's error messages name the placement's points.
constexpr TPlacementNames kWindowNames{"the subject corners", "the markers"};

} // namespace

int TForm1::GetPixEnhancerLevel() const {
    const int index = int(PixEnhancerGroup->actions().indexOf(PixEnhancerGroup->checkedAction()));
    return index < 0 ? 0 : index;
}

TPhotoRecipe TForm1::currentRecipe(std::int32_t N) const {
    TPhotoRecipe r;
    r.Model = CurrentWarpModel();
    if (SubjectMode()) {
        const TQuad& q = SubjectView->Corners();
        TFourPoints subject;
        for (std::size_t i = 0; i < 4; ++i)
            subject[i] = {q[i].X, q[i].Y};
        r.Subject = subject;
    } else {
        r.Markers = TMarkerPlacement{markerCentres_, frameTopLeft_, frameBottomRight_};
    }
    if (Action_AspectRatio_RealSize->isChecked()) {
        r.RealSize = TRealSize{realSize_.WidthMm, realSize_.HeightMm, TRealSize::Unit(realSize_.Unit)};
    } else if (Action_AspectRatio_Estimated->isChecked()) {
        r.AspectEstimated = true;
    } else {
        const TAspectRatio ratio = GetAspectRatio();
        r.AspectX = ratio.X;
        r.AspectY = ratio.Y;
    }
    // -1: the subject's own size (Full Size).
    if (N == -1)
        r.FullSize = true;
    else
        r.LongSide = N;
    r.Background = BkgColor();
    r.Enhance = GetPixEnhancerLevel();
    r.Filters = CurrentFilterParams();
    r.Quality = ParamsForm->GetJPEGQuality();
    r.Texts = TExifTexts{ParamsForm->Copyright(), ParamsForm->Software(), ParamsForm->Artist()};
    applyCurvedTo(r);
    applyUprightTo(r);
    return r;
}

TOutputSize TForm1::makeSize(std::int32_t N) const {
    const TPhotoRecipe r = currentRecipe(N);
    if (!SubjectMode())
        return RecipeOutputSize(r, nullptr, SrcBitmap->Width(), SrcBitmap->Height(), std::nullopt);
    // Corners that are no quadrilateral still give the view a ratio.
    const TQuad& q = SubjectView->Corners();
    const std::optional<double> estimate = r.AspectEstimated ? std::optional<double>(EstimatedAspect()) : std::nullopt;
    return RecipeOutputSize(r, &q, SrcBitmap->Width(), SrcBitmap->Height(), estimate);
}

void TForm1::makeOutput(std::int32_t N) {
    // The stack's pages are made at the size of the last Make.
    stackLongSide_ = N;
    const TPhotoRecipe recipe = currentRecipe(N);
    const TOutputPlan plan = PlanOutput(*SrcBitmap, *ExifStream, recipe, kWindowNames);
    if (plan.Verdict != TOutputPlan::TVerdict::Make) {
        // A spread that cannot be split says so.
        if (recipe.SpreadPage != TSpreadPage::None)
            showCurvedStatus(plan);
        return;
    }
    TBusyCursor busy;
    std::optional<std::int32_t> mlt;
    if (recipe.Model == TWarpModel::Curved && plan.Dewarp && plan.Dewarp->Applied) {
        mlt = MakePlannedOutput(*DstBitmap, *SrcBitmap, plan, recipe);
    } else {
        // As the command line makes it: the enhancer, and the filters into
        // the view's picture, run band by band beside the warp on the rows
        // it has finished, so that they take no time of their own after it.
        const TFilterParams filters = CurrentFilterParams();
        mlt = MakeFinishedOutput(*DstBitmap, *SrcBitmap, plan, recipe, filters, &MadeDstView, 0);
        MadeDstViewFilters = filters;
    }
    if (mlt) {
        // The warp's accumulator (about 16 bytes per output pixel) is only
        // needed during the command; the window gives it back at once.
        ReleaseWarpMemory();
        SetStatusText(QStringLiteral("Mlt = ") + QString::number(*mlt));
    } else if (plan.Dewarp) {
        // Whether the bent sheet was used or the perspective model's output made.
        showCurvedStatus(plan);
    } else {
        SetStatusText(QStringLiteral("%1 x %2").arg(plan.Size.Width).arg(plan.Size.Height));
    }
}

void TForm1::ActionMakePreviewExecute(QAction* Sender) {
    if (!IsDstEmpty())
        activateOutputPage();
    else
        activateSourcePage();
    const std::int32_t n = Sender ? Sender->data().toInt() : 0;
    ClearDst();
    if (UprightActive()) {
        // The whole photo straightened; -1 is the cropped photo's own size.
        if ((n > 1 || n == -1) && SrcBitmap->HasPixels())
            makeOutput(n);
    } else if (SubjectMode()) {
        // The subject onto the whole output; -1 is its own size (Full Size).
        if ((n > 1 || n == -1) && SrcBitmap->HasPixels() && hasSubject_)
            makeOutput(n);
    } else if (n > 1 && !Shape_CutOut->Bounds().IsEmpty() && frameBottomRight_.X > frameTopLeft_.X &&
               frameBottomRight_.Y > frameTopLeft_.Y) {
        // A frame without area maps nothing; the output then stays empty.
        // The exact placement is used: the shapes show it rounded to view pixels.
        makeOutput(n);
    }
    PageControl->setCurrentWidget(TabSheetDst);
    UpdateDstView();
}

void TForm1::ActionPlainCopyExecute(QAction*) {
    DstBitmap->SetSize(SrcBitmap->Width(), SrcBitmap->Height(), clBlack);
    SrcBitmap->DrawTo(*DstBitmap, Rect(0, 0, SrcBitmap->Width(), SrcBitmap->Height()));
    PageControl->setCurrentWidget(TabSheetDst);
    UpdateDstView();
}

} // namespace quadrata
