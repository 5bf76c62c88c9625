// Command-line options of quadrata-cli and their parsing.
#pragma once

#include "FilterChain.h"
#include "ImagingTypes.h"
#include "PhotoSteps.h"
#include "WarpBitmapUtils.h"

#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quadrata::cli {

// A bad command line: reported in one line, exit status 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class Turn { None, Left, Right, Half };
enum class Mirror { None, Horizontal, Vertical };
enum class OutputFormat { Jpeg, Png, Bmp };
// How the photo is carried onto the output: the corners' bilinear map, or
// the projective map that keeps straight lines straight.
enum class WarpModel { Bilinear, Perspective };

// The subject's real size (--real-size), in millimetres, and the unit the
// user gave it in.
struct TRealSize {
    double WidthMm = 0;
    double HeightMm = 0;
    enum class Unit { Millimetre, Centimetre, Inch } GivenIn = Unit::Millimetre;
};

struct TPoint2 {
    long double X = 0;
    long double Y = 0;
};

struct TCliOptions {
    std::vector<std::string> Inputs;
    std::string Output;
    std::optional<OutputFormat> Format; // for a folder output; default JPEG

    bool ApplyOrientation = true;
    Turn TurnBy = Turn::None;
    Mirror MirrorBy = Mirror::None;

    std::int32_t LongSide = 1600;
    std::int32_t AspectX = 0; // 0:0 is the photo's own ratio
    std::int32_t AspectY = 0;
    bool AspectEstimated = false; // --aspect estimated: the subject's true proportions
    std::optional<TRealSize> RealSize;
    bool FullSize = false; // longer side from the subject's longest edge in photo pixels
    WarpModel Model = WarpModel::Bilinear;
    std::optional<TOutputSize> Size;
    std::optional<std::array<TPoint2, 4>> Corners; // output pixels, LT RT LB RB
    std::optional<std::array<TPoint2, 4>> Subject; // photo pixels, LT RT LB RB
    bool SubjectAuto = false;                      // --subject auto: found in each photo
    enum class IfNone { Fail, Skip, Full };
    IfNone IfNoSubject = IfNone::Fail; // --if-none: a photo where none is found
    bool IfNoneGiven = false;          // --if-none was given (it needs --subject auto)
    bool PlainCopy = false;
    TColor Background = clWhite;
    int Enhance = 0;

    TFilterParams Filters; // the record's own start values are the window's
    int Quality = 94;
    TExifTexts Texts;

    bool Force = false;
    int Jobs = 0; // 0: one per core
    std::string ManifestPath; // JSON Lines, one photo a line; replaces INPUT...
    // --shard K/N: only the photos at positions p with (p-1) mod N == K-1.
    std::int32_t ShardIndex = 1;
    std::int32_t ShardCount = 1;
    bool Resume = false; // skip photos whose output exists
    bool DryRun = false;
    std::string ReportPath; // JSON Lines report; "-" is standard output; empty: none
    bool Help = false;
    bool Version = false;
};

// Parses argv[1..]; throws UsageError with a one-line message.
TCliOptions ParseCliOptions(const std::vector<std::string>& args);

// Applies options (no inputs) on top of `options`; throws UsageError. A
// manifest line's overrides go through here, as do the command line's.
void ApplyCliArgs(TCliOptions& options, const std::vector<std::string>& args);

// The checks of options that cannot be combined; throws UsageError.
void CheckOptionCombinations(const TCliOptions& options);

// The long options a manifest line may give for its photo, without their
// dashes, and whether each is a flag (a JSON boolean) or takes a value.
struct TPhotoOptionInfo {
    const char* Name;
    bool Flag;
    bool TCliOptions::*FlagMember; // for a flag: what false clears
};
const std::vector<TPhotoOptionInfo>& PhotoOptions();

// Whether the photo at `position` (1-based) belongs to shard K of N.
constexpr bool InShard(std::size_t position, std::int32_t k, std::int32_t n) {
    return position >= 1 && (position - 1) % std::size_t(n) == std::size_t(k - 1);
}

// "RRGGBB" (red first) to a colour $00BBGGRR; throws UsageError.
TColor ParseWebColor(const std::string& option, const std::string& text);

std::string UsageText();

} // namespace quadrata::cli
