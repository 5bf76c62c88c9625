// Everything that decides one output picture, in one plain value: where the
// photo comes from and how it is turned, where the subject is, the warp
// model, the output's proportions and size, the sharpening, the filters and
// how the file is written. The window builds one from its menus and handles,
// the command line from its options, a manifest line from its keys; all of
// them then go the same road (PhotoPlan.h, PhotoSave.h).
#pragma once

#include "FilterChain.h"
#include "ImagingTypes.h"
#include "PhotoSteps.h"
#include "Upright.h"

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quadrata {

// A recipe value that cannot be taken: names the key and the reason, in
// one line.
class RecipeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class TTurn { None, Left, Right, Half };
enum class TMirror { None, Horizontal, Vertical };
enum class TOutputFormat { Jpeg, Png, Bmp, Tiff };

// The output format a file name's extension asks for (letters in any case):
// .jpg/.jpeg JPEG, .png PNG, .tif/.tiff TIFF, .bmp BMP; nullopt
// for any other.
std::optional<TOutputFormat> OutputFormatOfName(const std::string& fileName);
// How the photo is carried onto the output: the corners' bilinear map, the
// projective map that keeps straight lines straight, or a bent page's sheet
// fitted to its text lines (the projective map when the fit is not trusted).
enum class TWarpModel { Bilinear = 0, Perspective = 1, Curved = 2 };
// Which page of an open book's spread the output is (the spread is split at
// its spine); None: the whole subject.
enum class TSpreadPage { None, Left, Right };
// What to do with a photo in which the automatic search finds no subject.
enum class TIfNone { Fail, Skip, Full };
// What to do with a photo whose automatically found subject is flagged for
// review (the search was unsure): make it from the best guess (and say so
// in the report), skip it, or fail it.
enum class TIfReview { Make, Skip, Fail };

// The subject's real size, in millimetres, and the unit it was given in.
struct TRealSize {
    double WidthMm = 0;
    double HeightMm = 0;
    enum class Unit { Millimetre, Centimetre, Inch } GivenIn = Unit::Millimetre;
};

struct TPoint2 {
    long double X = 0;
    long double Y = 0;
};
using TFourPoints = std::array<TPoint2, 4>; // top-left, top-right, bottom-left, bottom-right

// The window's marker placement: the photo's corners (marker centres) and
// the cut-out frame, in one plane of the user's choosing (the window's
// unzoomed view). The frame maps onto the whole output, so the photo's
// corners land at (marker - frame's top-left) * output size / frame size.
struct TMarkerPlacement {
    std::array<TPlanePoint, 4> Markers{};
    TPlanePoint FrameTopLeft{};
    TPlanePoint FrameBottomRight{};
};

struct TPhotoRecipe {
    // Source: a file name (empty for a pasted picture) and where the output
    // goes (empty: named by the caller).
    std::string Input;
    std::string Output;
    std::optional<TOutputFormat> Format; // the output's own format, if given

    // Orientation: the Exif Orientation applied, then a turn and a mirror.
    bool ApplyOrientation = true;
    TTurn TurnBy = TTurn::None;
    TMirror MirrorBy = TMirror::None;

    // Placement: at most one of Corners, Subject (given or found by
    // SubjectAuto) and Markers; none maps the whole photo onto the output.
    std::optional<TFourPoints> Corners; // where the photo's corners land, output pixels
    std::optional<TFourPoints> Subject; // the subject's corners in the upright photo
    bool SubjectAuto = false;           // the subject is searched for in the photo
    TIfNone IfNoSubject = TIfNone::Fail;
    bool IfNoneGiven = false; // if-none was given (it needs SubjectAuto)
    TIfReview IfReview = TIfReview::Make;
    bool IfReviewGiven = false; // if-review was given (it needs SubjectAuto)
    std::optional<TMarkerPlacement> Markers;
    // A search made beforehand stands in for the photo's own (a fixed
    // camera's batch settles its pages together); no key of the recipe.
    struct TFoundSubject {
        std::optional<TFourPoints> Corners; // nullopt: none found
        double Confidence = 0;
        bool Review = true;
    };
    std::optional<TFoundSubject> Found;
    TWarpModel Model = TWarpModel::Bilinear;
    TSpreadPage SpreadPage = TSpreadPage::None;

    // Straightening from the photo's own lines (UprightRecipe.h): a mode, or
    // two to four guide lines; the result cropped to the largest rectangle
    // without empty corners unless UprightCrop is cleared. Rendered through
    // the perspective model's renderer whatever Model says.
    std::optional<upright::TUprightMode> Upright;
    std::vector<upright::TGuide> Guides;
    bool UprightCrop = true;

    // Aspect: AspectX:AspectY (0:0 is the photo's own ratio), the subject's
    // estimated true proportions (with Markers: the frame's ratio), or its
    // real size.
    std::int32_t AspectX = 0;
    std::int32_t AspectY = 0;
    bool AspectEstimated = false;
    std::optional<TRealSize> RealSize;

    // Size: Size itself, else the longer side (LongSide, or with FullSize
    // the subject's longest edge in photo pixels) at the aspect; PlainCopy
    // keeps the upright photo as it is.
    std::int32_t LongSide = 1600;
    std::optional<TOutputSize> Size;
    bool FullSize = false;
    bool PlainCopy = false;

    TColor Background = clWhite;
    int Enhance = 0; // the pixel enhancer's level, 0..5

    TFilterParams Filters; // colour effect, contrast, fringe
    int Quality = 94;      // JPEG quality
    TExifTexts Texts;
};

// The keys a recipe reads and writes (a manifest line's keys, the command
// line's long options without their dashes), and whether each is a flag (a
// JSON boolean) or takes a value.
struct TRecipeKey {
    const char* Name;
    bool Flag;
    bool TPhotoRecipe::*FlagMember; // for a flag: what true sets and false clears
};
const std::vector<TRecipeKey>& RecipeKeys();
const TRecipeKey* FindRecipeKey(std::string_view name);

// Sets one key from its text, as the command line gives it ("3:4",
// "12,30 980,22 8,1400 990,1390", "perspective"); a flag takes "true" or
// "false". Throws RecipeError naming the option ("--aspect: ...").
void ApplyRecipeKey(TPhotoRecipe& recipe, std::string_view key, const std::string& value);

// The text ApplyRecipeKey takes for a key's current value, or nullopt when
// the recipe leaves the key at `defaults`' value.
std::optional<std::string> RecipeKeyText(const TPhotoRecipe& recipe, std::string_view key,
                                         const TPhotoRecipe& defaults = {});

// The checks of keys that cannot be combined; throws RecipeError.
void CheckRecipe(const TPhotoRecipe& recipe);

// A whole number in lo..hi; throws RecipeError naming `option`.
int ParseWholeNumber(const std::string& option, const std::string& text, int lo, int hi);

// "RRGGBB" (red first) to a colour $00BBGGRR; throws RecipeError naming `option`.
TColor ParseWebColor(const std::string& option, const std::string& text);

// The colour-effect codes in words, for usage texts: "0..5, or group*10000+level".
std::string EffectCodeHelp();

// The model's name as --model takes it: "bilinear", "perspective", "curved".
const char* WarpModelName(TWarpModel model);

// Field-by-field equality, for tests and for telling whether a page was changed.
bool SameRecipe(const TPhotoRecipe& a, const TPhotoRecipe& b);

} // namespace quadrata
