#include "CliOptions.h"

#include "ColorEffects.h"
#include "ExifSave.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>

namespace quadrata::cli {

namespace {

int parseInt(const std::string& option, const std::string& text, int lo, int hi) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end)
        throw UsageError(option + ": '" + text + "' is not a whole number");
    if (value < lo || value > hi)
        throw UsageError(option + ": " + text + " is outside " + std::to_string(lo) + ".." + std::to_string(hi));
    return value;
}

long double parseNumber(const std::string& option, const std::string& text) {
    // strtold accepts "inf" and "nan": refuse anything not finite.
    char* end = nullptr;
    const long double v = std::strtold(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(v))
        throw UsageError(option + ": '" + text + "' is not a number");
    return v;
}

std::array<TPoint2, 4> parsePoints(const std::string& option, const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> pairs;
    for (std::string word; in >> word;)
        pairs.push_back(word);
    if (pairs.size() != 4)
        throw UsageError(option + ": expected four points \"x,y x,y x,y x,y\"");
    std::array<TPoint2, 4> points;
    for (std::size_t i = 0; i < 4; ++i) {
        const auto comma = pairs[i].find(',');
        if (comma == std::string::npos)
            throw UsageError(option + ": '" + pairs[i] + "' is not a point x,y");
        points[i] = {parseNumber(option, pairs[i].substr(0, comma)), parseNumber(option, pairs[i].substr(comma + 1))};
    }
    return points;
}

TRealSize parseRealSize(const std::string& text) {
    const std::string bad = "--real-size: '" + text + "' is not WxH with mm, cm or in (e.g. 210x297mm)";
    std::string numbers = text;
    TRealSize size;
    double perUnit = 1;
    auto endsWith = [&](const char* unit) {
        const std::string u = unit;
        return numbers.size() > u.size() && numbers.compare(numbers.size() - u.size(), u.size(), u) == 0;
    };
    if (endsWith("mm")) {
        numbers.resize(numbers.size() - 2);
    } else if (endsWith("cm")) {
        numbers.resize(numbers.size() - 2);
        perUnit = 10;
        size.GivenIn = TRealSize::Unit::Centimetre;
    } else if (endsWith("in")) {
        numbers.resize(numbers.size() - 2);
        perUnit = 25.4;
        size.GivenIn = TRealSize::Unit::Inch;
    }
    const auto x = numbers.find('x');
    if (x == std::string::npos)
        throw UsageError(bad);
    char* end = nullptr;
    const std::string ws = numbers.substr(0, x), hs = numbers.substr(x + 1);
    const double w = std::strtod(ws.c_str(), &end);
    if (ws.empty() || end != ws.c_str() + ws.size())
        throw UsageError(bad);
    const double h = std::strtod(hs.c_str(), &end);
    if (hs.empty() || end != hs.c_str() + hs.size())
        throw UsageError(bad);
    if (!(w > 0 && h > 0 && w * perUnit <= 1e6 && h * perUnit <= 1e6))
        throw UsageError("--real-size: both sides must be above 0 and at most a kilometre");
    size.WidthMm = w * perUnit;
    size.HeightMm = h * perUnit;
    return size;
}

// The codes --effect takes, as the usage text and its error message name
// them: the fixed effects' range and the levelled families' groups.
struct TEffectCodeRanges {
    std::int32_t LastFixed = 0;
    std::int32_t FirstGroup = 0;
    std::int32_t LastGroup = 0;
    std::int32_t Highest = 0;
};

TEffectCodeRanges effectCodeRanges() {
    TEffectCodeRanges r;
    r.FirstGroup = std::numeric_limits<std::int32_t>::max();
    for (const TColorEffectInfo& e : ColorEffectTable()) {
        if (!e.Levelled) {
            r.LastFixed = std::max<std::int32_t>(r.LastFixed, e.Code);
            continue;
        }
        const std::int32_t group = e.Code / kEffectFamilyDivisor;
        r.FirstGroup = std::min(r.FirstGroup, group);
        r.LastGroup = std::max(r.LastGroup, group);
        r.Highest = std::max<std::int32_t>(r.Highest, e.Code + kEffectFamilyDivisor - 1);
    }
    return r;
}

std::string effectCodeHelp() {
    const TEffectCodeRanges r = effectCodeRanges();
    return "0.." + std::to_string(r.LastFixed) + ", or group*" + std::to_string(kEffectFamilyDivisor) + "+level";
}

} // namespace

TColor ParseWebColor(const std::string& option, const std::string& text) {
    unsigned value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, 16);
    if (text.size() != 6 || ec != std::errc() || ptr != end)
        throw UsageError(option + ": '" + text + "' is not a colour RRGGBB");
    return RGBToColor(std::uint8_t(value >> 16), std::uint8_t(value >> 8), std::uint8_t(value));
}

namespace {

void applyArgs(TCliOptions& o, const std::vector<std::string>& args, bool takeInputs) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::string value;
        bool hasInlineValue = false;
        if (arg.rfind("--", 0) == 0) {
            const auto eq = arg.find('=');
            if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
                hasInlineValue = true;
            }
        }
        auto next = [&]() -> std::string {
            if (hasInlineValue)
                return value;
            if (i + 1 >= args.size())
                throw UsageError(arg + ": a value is missing");
            return args[++i];
        };
        auto flag = [&] {
            if (hasInlineValue)
                throw UsageError(arg + " takes no value");
        };

        if (arg == "-o" || arg == "--output") {
            o.Output = next();
        } else if (arg == "--format") {
            const std::string v = next();
            if (v == "jpg")
                o.Format = OutputFormat::Jpeg;
            else if (v == "png")
                o.Format = OutputFormat::Png;
            else if (v == "bmp")
                o.Format = OutputFormat::Bmp;
            else
                throw UsageError("--format: '" + v + "' is not jpg, png or bmp");
        } else if (arg == "--orientation") {
            const std::string v = next();
            if (v != "apply" && v != "keep")
                throw UsageError("--orientation: '" + v + "' is not apply or keep");
            o.ApplyOrientation = v == "apply";
        } else if (arg == "--turn") {
            const std::string v = next();
            if (v == "left")
                o.TurnBy = Turn::Left;
            else if (v == "right")
                o.TurnBy = Turn::Right;
            else if (v == "180")
                o.TurnBy = Turn::Half;
            else
                throw UsageError("--turn: '" + v + "' is not left, right or 180");
        } else if (arg == "--mirror") {
            const std::string v = next();
            if (v == "horizontal")
                o.MirrorBy = Mirror::Horizontal;
            else if (v == "vertical")
                o.MirrorBy = Mirror::Vertical;
            else
                throw UsageError("--mirror: '" + v + "' is not horizontal or vertical");
        } else if (arg == "--long-side") {
            o.LongSide = parseInt(arg, next(), 2, kMaxOutputSide);
        } else if (arg == "--aspect") {
            const std::string v = next();
            o.AspectEstimated = false;
            if (v == "original") {
                o.AspectX = o.AspectY = 0;
            } else if (v == "estimated") {
                o.AspectX = o.AspectY = 0;
                o.AspectEstimated = true;
            } else {
                const auto colon = v.find(':');
                if (colon == std::string::npos)
                    throw UsageError("--aspect: '" + v + "' is not W:H, original or estimated");
                o.AspectX = parseInt(arg, v.substr(0, colon), 1, kMaxOutputSide);
                o.AspectY = parseInt(arg, v.substr(colon + 1), 1, kMaxOutputSide);
            }
        } else if (arg == "--size") {
            const std::string v = next();
            const auto x = v.find('x');
            if (x == std::string::npos)
                throw UsageError("--size: '" + v + "' is not WxH");
            o.Size = TOutputSize{parseInt(arg, v.substr(0, x), 1, kMaxOutputSide),
                                 parseInt(arg, v.substr(x + 1), 1, kMaxOutputSide)};
        } else if (arg == "--model") {
            const std::string v = next();
            if (v == "bilinear")
                o.Model = WarpModel::Bilinear;
            else if (v == "perspective")
                o.Model = WarpModel::Perspective;
            else
                throw UsageError("--model: '" + v + "' is not bilinear or perspective");
        } else if (arg == "--real-size") {
            o.RealSize = parseRealSize(next());
        } else if (arg == "--full-size") {
            flag();
            o.FullSize = true;
        } else if (arg == "--report") {
            o.ReportPath = next();
            if (o.ReportPath.empty())
                throw UsageError("--report: give a file name or - for standard output");
        } else if (arg == "--corners") {
            o.Corners = parsePoints(arg, next());
        } else if (arg == "--subject") {
            const std::string v = next();
            o.SubjectAuto = v == "auto";
            o.Subject.reset();
            if (!o.SubjectAuto)
                o.Subject = parsePoints(arg, v);
        } else if (arg == "--if-none") {
            const std::string v = next();
            if (v == "fail")
                o.IfNoSubject = TCliOptions::IfNone::Fail;
            else if (v == "skip")
                o.IfNoSubject = TCliOptions::IfNone::Skip;
            else if (v == "full")
                o.IfNoSubject = TCliOptions::IfNone::Full;
            else
                throw UsageError("--if-none: '" + v + "' is not fail, skip or full");
            o.IfNoneGiven = true;
        } else if (arg == "--plain-copy") {
            flag();
            o.PlainCopy = true;
        } else if (arg == "--background") {
            o.Background = ParseWebColor(arg, next());
        } else if (arg == "--enhance") {
            o.Enhance = parseInt(arg, next(), 0, 5);
        } else if (arg == "--effect") {
            const std::string v = next();
            const TEffectCodeRanges r = effectCodeRanges();
            const int code = parseInt(arg, v, 0, r.Highest);
            if (!IsKnownEffectCode(code))
                throw UsageError("--effect: " + v + " is not an effect code (" + effectCodeHelp() + ", " +
                                 std::to_string(r.FirstGroup) + ".." + std::to_string(r.LastGroup) + " and 0.." +
                                 std::to_string(kMaxEffectLevel) + ")");
            o.Filters.EffectCode = code;
        } else if (arg == "--select-color") {
            o.Filters.SelectColor = ParseWebColor(arg, next());
        } else if (arg == "--contrast") {
            o.Filters.ContrastPos = o.Filters.ContrastMax - parseInt(arg, next(), 0, 40);
        } else if (arg == "--division") {
            o.Filters.CenterPos = parseInt(arg, next(), -20, 20);
        } else if (arg == "--fringe") {
            const std::string v = next();
            if (v == "none")
                o.Filters.FringeMode = TFringeMode::None;
            else if (v == "color")
                o.Filters.FringeMode = TFringeMode::Color;
            else if (v == "mono")
                o.Filters.FringeMode = TFringeMode::Monochrome;
            else
                throw UsageError("--fringe: '" + v + "' is not none, color or mono");
        } else if (arg == "--fringe-width") {
            o.Filters.FringeWidthPos = parseInt(arg, next(), 0, 40);
        } else if (arg == "--fringe-weight") {
            o.Filters.FringeWeightPos = parseInt(arg, next(), 0, 40);
        } else if (arg == "--fringe-color") {
            o.Filters.FringeColor = ParseWebColor(arg, next());
        } else if (arg == "--quality") {
            o.Quality = parseInt(arg, next(), 60, 100);
        } else if (arg == "--artist") {
            o.Texts.Artist = next();
        } else if (arg == "--copyright") {
            o.Texts.Copyright = next();
        } else if (arg == "--software") {
            o.Texts.Software = next();
        } else if (arg == "--force") {
            flag();
            o.Force = true;
        } else if (arg == "--jobs") {
            o.Jobs = parseInt(arg, next(), 1, 256);
        } else if (arg == "--dry-run") {
            flag();
            o.DryRun = true;
        } else if (arg == "--manifest") {
            o.ManifestPath = next();
            if (o.ManifestPath.empty())
                throw UsageError("--manifest: give a file name or - for standard input");
        } else if (arg == "--shard") {
            const std::string v = next();
            const auto slash = v.find('/');
            if (slash == std::string::npos)
                throw UsageError("--shard: '" + v + "' is not K/N (e.g. 2/8)");
            o.ShardCount = parseInt(arg, v.substr(slash + 1), 1, std::numeric_limits<std::int32_t>::max());
            o.ShardIndex = parseInt(arg, v.substr(0, slash), 1, o.ShardCount);
        } else if (arg == "--resume") {
            flag();
            o.Resume = true;
        } else if (arg == "--help" || arg == "-h") {
            o.Help = true;
        } else if (arg == "--version") {
            o.Version = true;
        } else if (arg == "--" && takeInputs) {
            for (++i; i < args.size(); ++i)
                o.Inputs.push_back(args[i]);
        } else if ((arg.size() > 1 && arg[0] == '-') || !takeInputs) {
            throw UsageError("unknown option '" + arg + "' (see --help)");
        } else {
            o.Inputs.push_back(arg);
        }
    }
}

} // namespace

void ApplyCliArgs(TCliOptions& options, const std::vector<std::string>& args) {
    applyArgs(options, args, false);
}

TCliOptions ParseCliOptions(const std::vector<std::string>& args) {
    TCliOptions o;
    applyArgs(o, args, true);
    if (o.Help || o.Version)
        return o;
    if (!o.ManifestPath.empty() && !o.Inputs.empty())
        throw UsageError("give the photos either as inputs or in --manifest, not both");
    if (o.Inputs.empty() && o.ManifestPath.empty())
        throw UsageError("no input file (see --help)");
    if (o.Output.empty() && o.ManifestPath.empty())
        throw UsageError("no output: give -o OUTPUT (see --help)");
    if (o.Resume && o.Force)
        throw UsageError("--resume keeps existing outputs and --force replaces them: choose one");
    // With a manifest these are checked for each line, which may supply
    // what the command line leaves out (such as the subject).
    if (o.ManifestPath.empty())
        CheckOptionCombinations(o);
    return o;
}

void CheckOptionCombinations(const TCliOptions& o) {
    const bool subject = o.Subject || o.SubjectAuto;
    if (o.Corners && subject)
        throw UsageError("--corners and --subject cannot be combined");
    for (const auto& [name, text] : {std::pair<const char*, const std::string&>{"--artist", o.Texts.Artist},
                                     {"--copyright", o.Texts.Copyright},
                                     {"--software", o.Texts.Software}})
        if (const std::string problem = ExifTextProblem(name, text); !problem.empty())
            throw UsageError(problem);
    if (o.IfNoneGiven && !o.SubjectAuto)
        throw UsageError("--if-none needs --subject auto");
    if (o.AspectEstimated && !subject)
        throw UsageError("--aspect estimated needs --subject");
    if (o.RealSize && !subject)
        throw UsageError("--real-size needs --subject");
    if (o.RealSize && (o.AspectEstimated || o.AspectX > 0))
        throw UsageError("--real-size sets the proportions itself: leave out --aspect");
    if (o.Size && (o.AspectEstimated || o.RealSize || o.FullSize))
        throw UsageError("--size gives the output's size itself: leave out --aspect estimated, --real-size and "
                         "--full-size");
}

const std::vector<TPhotoOptionInfo>& PhotoOptions() {
    // The options that shape one photo; the batch's own (--jobs, --report,
    // --manifest, --shard, --resume, --force, --dry-run) stay on the command line.
    static const std::vector<TPhotoOptionInfo> options = {
        {"format", false, nullptr},        {"orientation", false, nullptr},
        {"turn", false, nullptr},          {"mirror", false, nullptr},
        {"long-side", false, nullptr},     {"aspect", false, nullptr},
        {"size", false, nullptr},          {"model", false, nullptr},
        {"real-size", false, nullptr},     {"full-size", true, &TCliOptions::FullSize},
        {"corners", false, nullptr},       {"subject", false, nullptr},
        {"if-none", false, nullptr},
        {"plain-copy", true, &TCliOptions::PlainCopy}, {"background", false, nullptr},
        {"enhance", false, nullptr},       {"effect", false, nullptr},
        {"select-color", false, nullptr},  {"contrast", false, nullptr},
        {"division", false, nullptr},      {"fringe", false, nullptr},
        {"fringe-width", false, nullptr},  {"fringe-weight", false, nullptr},
        {"fringe-color", false, nullptr},  {"quality", false, nullptr},
        {"artist", false, nullptr},        {"copyright", false, nullptr},
        {"software", false, nullptr},
    };
    return options;
}

std::string UsageText() {
    return R"(Usage: quadrata-cli [options] INPUT... -o OUTPUT
       quadrata-cli [options] --manifest FILE [-o FOLDER]

Straightens photographs as the Quadrata window does: open, turn upright,
warp the photo's corners onto the output, sharpen, filter, save.
With one input OUTPUT is a file (.jpg/.jpeg, .png or .bmp); with several it
is an existing folder and --format picks the format.

Geometry:
  --orientation apply|keep   turn a JPEG upright from its Exif Orientation (apply)
  --turn left|right|180      turn the photo after orientation
  --mirror horizontal|vertical
  --long-side N              longer output side, 2..10000 (1600)
  --model bilinear|perspective  bilinear: the corners' bilinear map (default);
                             perspective: straight lines stay straight
  --aspect W:H|original|estimated  output ratio (original); estimated: the
                             subject's true proportions (needs --subject)
  --real-size WxH[mm|cm|in]  the subject's real size: its exact ratio, and a
                             JPEG output records the print resolution
  --full-size                longer side = the subject's longest edge in photo pixels
  --size WxH                 output size, overrides --long-side and --aspect
  --corners "x,y x,y x,y x,y"  where the photo's corners land (output pixels;
                             top-left, top-right, bottom-left, bottom-right)
  --subject "x,y x,y x,y x,y"  the subject's corners in the upright photo
                             ((0,0) is the top-left corner of the top-left
                             pixel); they are carried onto the output's corners
  --subject auto             find the subject (page, card, ...) in each photo
  --if-none fail|skip|full   with --subject auto, a photo where none is found:
                             fails (fail, default), is left out (skip), or is
                             made from the whole photo (full)
  --plain-copy               copy the upright photo unchanged
  --background RRGGBB        colour around the photo (FFFFFF)
  --enhance 0..5             pixel enhancer level (0)

Filters:
  --effect CODE              colour effect: )" +
           effectCodeHelp() + R"( (0)
  --select-color RRGGBB      colour kept by effect 1 (FFFFFF)
  --contrast 0..40           contrast strength (0: none)
  --division -20..20         contrast dividing level (0)
  --fringe none|color|mono   fringe mode (none)
  --fringe-width 0..40       0 wide .. 40 thin (20)
  --fringe-weight 0..40      0 heavy .. 40 light (0)
  --fringe-color RRGGBB      colour of the colour fringe (000000)

Saving:
  --quality 60..100          JPEG quality (94)
  --artist TEXT  --copyright TEXT  --software TEXT
                             Exif texts, at most 4000 bytes each
  --format jpg|png|bmp       format for a folder output (jpg)
  --force                    replace existing output files
  --jobs N                   photos processed at once (all cores)
  --dry-run                  print what would be made, write nothing
  --report PATH|-            one JSON line per photo (with --dry-run too)

Batches:
  --manifest FILE|-          JSON Lines, one photo a line, instead of INPUT...:
                             {"input": "a.jpg", "output": "a-flat.jpg", "aspect": "3:4"}
                             "output" is optional (then named under -o FOLDER);
                             any other key is a long option without its dashes
                             and overrides the command line for that photo
  --shard K/N                only photos at positions p (1-based, in the input
                             list or manifest lines) with (p-1) mod N = K-1
  --resume                   skip photos whose output already exists

  --help, --version

Exit status: 0 every photo made (or skipped), 1 any failed, 2 bad command line.

Examples:
  quadrata-cli page.jpg -o page-flat.jpg --subject "412,300 3620,260 380,2900 3700,2950" --aspect 210:297
  quadrata-cli pages/*.jpg -o flat/ --subject auto --model perspective --aspect estimated --if-none skip
  quadrata-cli stand/*.jpg -o flat/ --corners "-40,-25 1640,-10 -30,1230 1650,1215" --size 1600x1200
  quadrata-cli scan.png -o scan-out.png --plain-copy --contrast 10
  quadrata-cli --manifest batch.jsonl -o flat/ --shard 2/4 --resume --report shard2.jsonl
)";
}

} // namespace quadrata::cli
