// The one road from a recipe to a made picture and the bytes to save. The
// window and the command line both go through these steps, so neither
// decides a size, a ratio or a map of its own:
//   PrepareSource     the photo turned as the recipe says
//   PlanOutput        the subject (given or found), its proportions, the
//                     output's size and the map of the photo onto it
//   MakePlannedOutput the warp and the pixel enhancer
//   BuildSavedFile    the filters, the encoder and the metadata
#pragma once

#include "PageDewarp.h"
#include "PerspectiveWarp.h"
#include "PhotoRecipe.h"
#include "PhotoSteps.h"
#include "Upright.h"
#include "WarpBitmapUtils.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quadrata {

// Applies the recipe's orientation to an opened photo: its Exif Orientation
// (a JPEG's, when ApplyOrientation), then the turn and the mirror.
void PrepareSource(TOpenedPhoto& photo, const TPhotoRecipe& recipe);

// Output size for a longer side and a width / height ratio.
TOutputSize OutputSizeForAspect(std::int32_t longSide, double aspect);

// The ratio the recipe's aspect asks for: the real size's, or for the
// estimated aspect the frame's (marker placement) or `estimate` (the
// subject's true proportions). nullopt: a W:H or the photo's own ratio.
std::optional<double> RecipeRatio(const TPhotoRecipe& recipe, std::optional<double> estimate);

// The output's size: Size; else the longer side (LongSide, or with FullSize
// the subject's longest edge, the photo's longer side without a subject) at
// the recipe's ratio. A side may come out 0 for a very long photo.
TOutputSize RecipeOutputSize(const TPhotoRecipe& recipe, const TQuad* subject, std::int32_t photoWidth,
                             std::int32_t photoHeight, std::optional<double> estimate);

// The recipe with a marker placement written as what it stands for on a
// photo of photoWidth x photoHeight: the photo's corners in output pixels
// and the output's size, which a manifest line can hold. Other recipes
// come back unchanged.
TPhotoRecipe ResolveMarkers(const TPhotoRecipe& recipe, std::int32_t photoWidth, std::int32_t photoHeight);

// How error messages name the placement's points: the command line names
// its options, the window its handles and markers.
struct TPlacementNames {
    const char* Subject = "--subject";
    const char* Corners = "--corners";
};

struct TOutputPlan {
    enum class TVerdict { Make, Skip, Fail };
    TVerdict Verdict = TVerdict::Make;
    std::string Reason; // why the photo is skipped or fails

    std::optional<TFourPoints> Subject; // given, found, or the whole photo (if-none full)
    std::optional<double> Confidence;   // the search's, when it found the subject
    // The search was unsure or found nothing (and if-none full took the
    // whole photo): a person should look at this output.
    bool Review = false;
    std::optional<double> Aspect; // the subject's estimated width / height
    std::string AspectMethod;     // how it was estimated

    TOutputSize Size;
    TWarpCorners Corners;   // bilinear model: the photo's corners in output pixels
    THomography Homography; // perspective model: photo to output
    TFourPoints Landing{};  // where the photo's corners land (either model)
    // A straightened output (UprightRecipe.h): what the lines or guides gave,
    // applied or not; the map is then Homography.
    std::optional<upright::TUprightResult> Upright;
    // Curved model: the sheet fitted to the subject; when it is not applied
    // the output is the perspective model's (Homography).
    std::optional<dewarp::TDewarpFit> Dewarp;
};

// Decides the output for an upright photo: searches the subject when the
// recipe asks (a miss gives Verdict Skip or Fail as if-none says, or takes
// the whole photo flagged for review; an unsure find is flagged for review
// and made, skipped or failed as if-review says), estimates its proportions
// (focal length from the Exif block when the corners cannot tell), chooses
// the size and works out the map. A size without pixels gives Verdict Fail. Throws PerspectiveError
// for points that give no map.
TOutputPlan PlanOutput(const TBitmap32& upright, const TMemoryStream& exifStream, const TPhotoRecipe& recipe,
                       const TPlacementNames& names = {});

// Renders the planned output over the background and sharpens it with the
// pixel enhancer, on `threads` workers (0: one per core; the bytes do not
// depend on how many). Returns the bilinear warp's sampling factor, nullopt
// for the perspective model. Not for a plain copy, which is the photo itself.
std::optional<std::int32_t> MakePlannedOutput(TBitmap32& dst, const TBitmap32& src, const TOutputPlan& plan,
                                              const TPhotoRecipe& recipe, int threads = 0);

// What runs on the calling thread while MakeFinishedOutput's stages work:
// it is handed the finishing stage's progress (e.g. to encode the rows as
// they are finished); when it throws, the stages stop.
using TFinishedRowsUser = std::function<void(TRowProgress& finished)>;

// The planned output made with the finishing stage beside the warp: the
// warp on WorkerCount(threads) workers, and on a thread of its own the pixel
// enhancer and then `filters`, band by band, each band as soon as the warp
// has finished the rows it reads. With `filtered`, the filtered picture goes
// there (left empty when no filter is active) and `output` keeps the
// enhanced one; without, the filters run on `output` in place. `user` (when
// set) runs on the calling thread meanwhile; otherwise the call waits for
// the last row. `warpDone` is called on the warp's thread once the warp has
// ended, e.g. to give back the photo's memory. The bytes are those of
// MakePlannedOutput followed by ApplyFilterChain, whatever the number of
// threads. The bilinear and perspective models only (not the curved model
// nor a plain copy); returns the bilinear warp's sampling factor.
// With `photoRows`, src may still be being decoded from the top: the warp
// takes each band as soon as the photo rows it reads are there; rows that
// never come fail it.
std::optional<std::int32_t> MakeFinishedOutput(TBitmap32& output, const TBitmap32& src, const TOutputPlan& plan,
                                               const TPhotoRecipe& recipe, const TFilterParams& filters,
                                               TBitmap32* filtered, int threads, const TFinishedRowsUser& user = {},
                                               const std::function<void()>& warpDone = {},
                                               const TRowsReady& photoRows = {});

// The file to save: the output through `filters` (when any is active), in
// `format`: a JPEG at the recipe's quality with the photo's Exif block
// brought up to date, the recipe's texts, a new thumbnail, the carried
// segments and trailers, and with a real size the print resolution that
// prints it at that size; a PNG with its eXIf and iCCP chunks; a TIFF with
// the same Exif entries, profile, XMP and print resolution; a plain BMP.
// With `rowsReady` (a JPEG only), the output may still be being made; see
// BuildJpegForSave.
TSavedJpeg BuildSavedFile(const TBitmap32& output, const TFilterParams& filters, TOutputFormat format,
                          const TPhotoRecipe& recipe, const TMemoryStream& exifStream, const TCarriedSegments& carried,
                          int threads = 0, const TRowsReady& rowsReady = {});

// A made output on its way to disk: the bytes to save, the bilinear warp's
// sampling factor (nullopt for the perspective model and a plain copy) and
// the picture the bytes hold (after the filters).
struct TMadeFile {
    TSavedJpeg Saved;
    std::optional<std::int32_t> Mlt;
    TBitmap32 Output;
};

// The road after the plan, for a plan to Make: the warp and the pixel
// enhancer (a plain copy takes the photo's own pixels), the recipe's filters
// in place, then BuildSavedFile in `format`. The photo's pixels are released
// as soon as they have served, leaving room for the encoder. For a JPEG on
// two or more threads (bilinear or perspective model, an output of at least
// 512 x 512) the steps run at once, each on the rows the one before has
// finished; the bytes are the same. With `photoRows`, the photo may still
// be being decoded from the top (OpenPhotoDecoding): on that overlapped
// road the warp follows the decoder, and every other road waits for the
// whole photo first.
TMadeFile MakeFile(TOpenedPhoto& photo, const TOutputPlan& plan, const TPhotoRecipe& recipe, TOutputFormat format,
                   int threads = 0, const TRowsReady& photoRows = {});

// Whether PlanOutput reads nothing of the photo but its size for this
// recipe (no search, no upright, no spread page, no curved model), and the
// photo needs no turning: then the photo's pixels may still be being
// decoded while the plan is made.
bool PlanNeedsOnlyPhotoSize(const TPhotoRecipe& recipe);

} // namespace quadrata
