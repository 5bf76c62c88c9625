// The recipe's straightening keys (upright level|vertical|full|auto|none,
// guides, upright-crop largest|none): their
// reading, writing, comparison and checks, and the plan of an output
// straightened from the photo's lines (PhotoPlan.h calls PlanUpright when the
// recipe asks for it).
#pragma once

#include "PhotoPlan.h"
#include "PhotoRecipe.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quadrata {

// "v:x1,y1,x2,y2 h:x1,y1,x2,y2 ...": each guide a v (should stand vertical)
// or h (should lie horizontal) and its two ends in photo pixels. Throws
// RecipeError naming --guides.
std::vector<upright::TGuide> ParseGuides(const std::string& text);
std::string GuidesText(const std::vector<upright::TGuide>& guides);

// ApplyRecipeKey's part for the straightening keys: false when `key` is not one.
bool ApplyUprightKey(TPhotoRecipe& recipe, std::string_view key, const std::string& value);
// RecipeKeyText's part: nullopt when `key` is not one; else the text or nullopt (unchanged).
std::optional<std::optional<std::string>> UprightKeyText(const TPhotoRecipe& recipe, std::string_view key,
                                                         const TPhotoRecipe& defaults);
bool SameUpright(const TPhotoRecipe& a, const TPhotoRecipe& b);
// The keys that cannot be combined with a straightening; throws RecipeError.
void CheckUprightRecipe(const TPhotoRecipe& recipe);

// Whether the recipe straightens the photo from its lines or guides.
inline bool WantsUpright(const TPhotoRecipe& r) {
    return r.Upright.has_value() || !r.Guides.empty();
}

// The plan of a straightened output: the correction from the photo's lines
// (or the guides), the focal length from the Exif block when it tells, the
// crop to the largest rectangle without empty corners (UprightCrop) or the
// whole turned photo, at the recipe's size; the map is a homography (the
// perspective model's renderer). When the lines do not agree, the photo's
// geometry is left as it is (only scaled to the size) and plan.Upright says
// so. Throws PerspectiveError for guides that cannot be followed.
TOutputPlan PlanUpright(const TBitmap32& upright, const TMemoryStream& exifStream, const TPhotoRecipe& recipe);

// The correction PlanUpright works from: the guides' or the lines' (with the
// focal length from the Exif block). Throws PerspectiveError as PlanUpright.
upright::TUprightResult UprightCorrection(const TBitmap32& upright, const TMemoryStream& exifStream,
                                          const TPhotoRecipe& recipe);

// PlanUpright's second half, for a correction found already (the window
// keeps the lines' estimate while only the size or the crop changes).
TOutputPlan PlanUprightFrom(upright::TUprightResult correction, std::int32_t width, std::int32_t height,
                            const TPhotoRecipe& recipe);

} // namespace quadrata
