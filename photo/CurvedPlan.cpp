/*
 * Links the curved page model to the dewarp code. It decides when a subject must be searched and
 * picks one page of a spread. It fits the sheet into plan.Dewarp and renders the flat page from
 * that fit. PlanCurvedPage must run before MakeCurvedOutput, which reads plan.Dewarp->Surface
 * without checking it.
 */
#include "CurvedPlan.h"

#include "CameraGeometry.h"
#include "RowBands.h"

namespace quadrata {

bool RecipeSearchesSubject(const TPhotoRecipe& r) {
    // An explicit subject, corners or markers suppress the automatic search for the curved model;
    // SubjectAuto forces it for any model.
    return r.SubjectAuto || (r.Model == TWarpModel::Curved && !r.Subject && !r.Corners && !r.Markers);
}

std::optional<TQuad> SpreadPageOf(const TBitmap32& upright, const TQuad& spread, TSpreadPage page) {
    if (page == TSpreadPage::None)
        return spread;
    const std::optional<dewarp::TSpreadPages> pages = dewarp::SplitSpread(upright, spread);
    if (!pages)
        return std::nullopt;
    return page == TSpreadPage::Left ? pages->Left : pages->Right;
}

void PlanCurvedPage(TOutputPlan& plan, const TBitmap32& upright, const TMemoryStream& exifStream,
                    const TPhotoRecipe& recipe, const TQuad& subject) {
    plan.Dewarp =
        dewarp::FitPage(upright, subject, CameraFocalPixelsFromExif(exifStream, upright.Width(), upright.Height()));
    // Only an applied fit rescales the ratio, and only when one was estimated and no markers set
    // it; an aspect of 0.7 with ArcRatio 1.1 becomes 0.77.
    if (plan.Dewarp->Applied && plan.Aspect && !recipe.Markers) {
        *plan.Aspect *= plan.Dewarp->ArcRatio;
        plan.AspectMethod += ", unrolled";
    }
}

void MakeCurvedOutput(TBitmap32& dst, const TBitmap32& src, const TOutputPlan& plan, const TPhotoRecipe& recipe,
                      int threads) {
    dst.SetSizeUninitialized(plan.Size.Width, plan.Size.Height);
    // A zero-sized output leaves nothing to render.
    if (!dst.HasPixels())
        return;
    const TGridMap map = dewarp::FlatPageMap(plan.Dewarp->Surface, plan.Size.Width, plan.Size.Height);
    RenderGridMap(dst, src, map, recipe.Background, WorkerCount(threads));
    // The enhancer runs after the whole page is rendered, over the same worker count.
    EnhanceInBands(dst, 4, recipe.Enhance, WorkerCount(threads));
}

} // namespace quadrata
