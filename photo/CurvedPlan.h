// The curved model's part of the road (PhotoPlan.h): the page of a spread,
// the sheet fitted to the page, and the flat page rendered from it.
#pragma once

#include "PageDewarp.h"
#include "PhotoPlan.h"

namespace quadrata {

// Whether the recipe searches the subject: --subject auto, or the curved
// model without a subject, corners or markers (it needs the page's outline).
bool RecipeSearchesSubject(const TPhotoRecipe& recipe);

// The page of an open book's spread the recipe asks for, split at the spine
// out of the spread's corners; the spread itself for TSpreadPage::None.
// nullopt when the spread cannot be split.
std::optional<TQuad> SpreadPageOf(const TBitmap32& upright, const TQuad& spread, TSpreadPage page);

// Fits the sheet to the subject and records it in the plan; when the fit is
// trusted and the output's ratio is the estimated one, the estimate becomes
// the unrolled page's. Called before the output's size is chosen.
void PlanCurvedPage(TOutputPlan& plan, const TBitmap32& upright, const TMemoryStream& exifStream,
                    const TPhotoRecipe& recipe, const TQuad& subject);

// Renders the planned flat page over the background and sharpens it with
// the pixel enhancer, on `threads` workers (the bytes do not depend on how
// many). Only for a plan whose fit was applied.
void MakeCurvedOutput(TBitmap32& dst, const TBitmap32& src, const TOutputPlan& plan, const TPhotoRecipe& recipe,
                      int threads);

} // namespace quadrata
