/*
 * Turns the recipe keys' texts into TPhotoRecipe fields and checks which keys may be combined. The
 * parsing helpers (decimal numbers, four points, real sizes, whole numbers, web colours) each
 * throw RecipeError naming the option. ApplyRecipeKey sends each key to its own branch: flags go
 * through the member pointers that RecipeKeys lists, and keys no branch takes go to
 * ApplyUprightKey. Each call sets only its own fields, so a later key overrides an earlier one.
 * CheckRecipe must run once every key has been applied, because it judges the keys together.
 */
#include "PhotoRecipe.h"
#include "RecipeInternal.h"
#include "UprightRecipe.h"

#include "ColorEffects.h"
#include "ExifSave.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <sstream>

namespace quadrata {

namespace {

// The whole text must be consumed, so "12.5px" fails at 'p'. The empty check is needed because for
// "" strtold leaves end at the start, which already equals c_str() + size(). Leading whitespace is
// skipped by strtold and accepted.
long double parseNumber(const std::string& option, const std::string& text) {
    // strtold accepts "inf" and "nan": refuse anything not finite.
    char* end = nullptr;
    const long double v = std::strtold(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(v))
        throw RecipeError(option + ": '" + text + "' is not a number");
    return v;
}

// Words are split on whitespace, and there must be exactly four, kept in the order written ("12,30
// 980,22 8,1400 990,1390"). Each word is cut at its first comma, so "1,2,3" fails because "2,3" is
// not a number.
TFourPoints parsePoints(const std::string& option, const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> pairs;
    for (std::string word; in >> word;)
        pairs.push_back(word);
    if (pairs.size() != 4)
        throw RecipeError(option + ": expected four points \"x,y x,y x,y x,y\"");
    TFourPoints points;
    for (std::size_t i = 0; i < 4; ++i) {
        const auto comma = pairs[i].find(',');
        if (comma == std::string::npos)
            throw RecipeError(option + ": '" + pairs[i] + "' is not a point x,y");
        points[i] = {parseNumber(option, pairs[i].substr(0, comma)), parseNumber(option, pairs[i].substr(comma + 1))};
    }
    return points;
}

// A matching unit suffix is cut off by two characters and recorded in GivenIn. Without a suffix,
// GivenIn stays Millimetre, so "210x297" is read as millimetres. endsWith needs text before the
// unit, so "mm" alone keeps its letters and then fails at the 'x' search.
TRealSize parseRealSize(const std::string& text) {
    const std::string bad = "--real-size: '" + text + "' is not WxH with mm, cm or in (e.g. 210x297mm)";
    std::string numbers = text;
    TRealSize size;
    auto endsWith = [&](const char* unit) {
        const std::string u = unit;
        return numbers.size() > u.size() && numbers.compare(numbers.size() - u.size(), u.size(), u) == 0;
    };
    for (const TRealSize::Unit unit : {TRealSize::Unit::Millimetre, TRealSize::Unit::Centimetre, TRealSize::Unit::Inch})
        if (endsWith(UnitName(unit))) {
            numbers.resize(numbers.size() - 2);
            size.GivenIn = unit;
            break;
        }
    const double perUnit = UnitMm(size.GivenIn);
    const auto x = numbers.find('x');
    if (x == std::string::npos)
        throw RecipeError(bad);
    char* end = nullptr;
    // The text is split at the first 'x', so "1x2x3" leaves "2x3" as the height, which fails the
    // end check.
    const std::string ws = numbers.substr(0, x), hs = numbers.substr(x + 1);
    const double w = std::strtod(ws.c_str(), &end);
    if (ws.empty() || end != ws.c_str() + ws.size())
        throw RecipeError(bad);
    const double h = std::strtod(hs.c_str(), &end);
    if (hs.empty() || end != hs.c_str() + hs.size())
        throw RecipeError(bad);
    // The negated test also refuses "nan", which strtod reads fully but which compares false.
    // "inf" fails the 1e6 mm (one kilometre) bound after scaling.
    if (!(w > 0 && h > 0 && w * perUnit <= 1e6 && h * perUnit <= 1e6))
        throw RecipeError("--real-size: both sides must be above 0 and at most a kilometre");
    size.WidthMm = w * perUnit;
    size.HeightMm = h * perUnit;
    return size;
}

// The codes the effect key takes: the fixed effects' range and the
// levelled families' groups.
struct TEffectCodeRanges {
    // LastFixed is the highest code among the non-levelled effects. FirstGroup and LastGroup bound
    // the group numbers (code / kEffectFamilyDivisor) of the levelled families. Highest is the top
    // code any levelled family can reach.
    std::int32_t LastFixed = 0;
    std::int32_t FirstGroup = 0;
    std::int32_t LastGroup = 0;
    std::int32_t Highest = 0;
};

TEffectCodeRanges effectCodeRanges() {
    TEffectCodeRanges r;
    // FirstGroup starts at the int maximum so the first levelled entry's std::min takes hold. With
    // no levelled entries it stays there and LastGroup stays 0.
    r.FirstGroup = std::numeric_limits<std::int32_t>::max();
    for (const TColorEffectInfo& e : ColorEffectTable()) {
        if (!e.Levelled) {
            r.LastFixed = std::max<std::int32_t>(r.LastFixed, e.Code);
            continue;
        }
        const std::int32_t group = e.Code / kEffectFamilyDivisor;
        r.FirstGroup = std::min(r.FirstGroup, group);
        r.LastGroup = std::max(r.LastGroup, group);
        // A family's codes run through its code plus the divisor less one. With a divisor of 100,
        // an entry at 300 gives group 3 and Highest 399.
        r.Highest = std::max<std::int32_t>(r.Highest, e.Code + kEffectFamilyDivisor - 1);
    }
    return r;
}

} // namespace

int ParseWholeNumber(const std::string& option, const std::string& text, int lo, int hi) {
    int value = 0;
    const char* end = text.data() + text.size();
    // from_chars takes no leading '+' or whitespace, so "+5" and " 5" are refused. A value beyond
    // int sets ec to result_out_of_range and is refused as not a whole number, not as out of
    // range.
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end)
        throw RecipeError(option + ": '" + text + "' is not a whole number");
    // Both bounds are inclusive.
    if (value < lo || value > hi)
        throw RecipeError(option + ": " + text + " is outside " + std::to_string(lo) + ".." + std::to_string(hi));
    return value;
}

TColor ParseWebColor(const std::string& option, const std::string& text) {
    unsigned value = 0;
    const char* end = text.data() + text.size();
    // Exactly six hex digits in either letter case, with no "#" or "0x". Since the value is
    // unsigned, a leading '-' is refused.
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, 16);
    if (text.size() != 6 || ec != std::errc() || ptr != end)
        throw RecipeError(option + ": '" + text + "' is not a colour RRGGBB");
    // The top byte is red: "FF8000" gives red 255, green 128, blue 0.
    return RGBToColor(std::uint8_t(value >> 16), std::uint8_t(value >> 8), std::uint8_t(value));
}

std::string EffectCodeHelp() {
    const TEffectCodeRanges r = effectCodeRanges();
    // Built from the effect table each time, so the usage text follows the table's contents.
    return "0.." + std::to_string(r.LastFixed) + ", or group*" + std::to_string(kEffectFamilyDivisor) + "+level";
}

const std::vector<TRecipeKey>& RecipeKeys() {
    // The options that shape one photo; a batch's own options (jobs, report,
    // manifest, shard, resume, force, dry-run) are not part of a recipe.
    static const std::vector<TRecipeKey> keys = {
        {"format", false, nullptr},        {"orientation", false, nullptr},
        {"turn", false, nullptr},          {"mirror", false, nullptr},
        {"long-side", false, nullptr},     {"aspect", false, nullptr},
        {"size", false, nullptr},          {"model", false, nullptr},
        {"real-size", false, nullptr},     {"full-size", true, &TPhotoRecipe::FullSize},
        {"corners", false, nullptr},       {"subject", false, nullptr},
        {"if-none", false, nullptr},       {"if-review", false, nullptr},
        {"plain-copy", true, &TPhotoRecipe::PlainCopy},
        {"background", false, nullptr},    {"enhance", false, nullptr},
        {"effect", false, nullptr},        {"select-color", false, nullptr},
        {"contrast", false, nullptr},      {"division", false, nullptr},
        {"fringe", false, nullptr},        {"fringe-width", false, nullptr},
        {"fringe-weight", false, nullptr}, {"fringe-color", false, nullptr},
        {"quality", false, nullptr},       {"artist", false, nullptr},
        {"copyright", false, nullptr},     {"software", false, nullptr},
        {"upright", false, nullptr},       {"guides", false, nullptr},
        {"upright-crop", false, nullptr},
        {"spread-page", false, nullptr},
    };
    return keys;
}

// A linear, case-sensitive exact match; an unknown name gives nullptr.
const TRecipeKey* FindRecipeKey(std::string_view name) {
    for (const TRecipeKey& key : RecipeKeys())
        if (name == key.Name)
            return &key;
    return nullptr;
}

std::optional<TOutputFormat> OutputFormatOfName(const std::string& fileName) {
    // JPEG names are decided by IsJpegFileName. The other extensions are lowercased first, so
    // "scan.TIFF" gives Tiff.
    if (IsJpegFileName(fileName))
        return TOutputFormat::Jpeg;
    const std::string ext = AsciiLower(ExtractFileExt(fileName));
    if (ext == ".png")
        return TOutputFormat::Png;
    if (ext == ".tif" || ext == ".tiff")
        return TOutputFormat::Tiff;
    if (ext == ".bmp")
        return TOutputFormat::Bmp;
    return std::nullopt;
}

void ApplyRecipeKey(TPhotoRecipe& r, std::string_view key, const std::string& v) {
    const std::string option = "--" + std::string(key);
    TFilterParams& f = r.Filters;
    // Only table entries marked Flag reach the member-pointer write. Every other key, including a
    // listed one, falls through to the named branches.
    if (const TRecipeKey* info = FindRecipeKey(key); info && info->Flag) {
        if (v != "true" && v != "false")
            throw RecipeError(option + " is true or false");
        r.*(info->FlagMember) = v == "true";
    } else if (key == "format") {
        // The value is "jpg", not "jpeg", unlike the file-name extensions OutputFormatOfName
        // accepts.
        if (v == "jpg")
            r.Format = TOutputFormat::Jpeg;
        else if (v == "png")
            r.Format = TOutputFormat::Png;
        else if (v == "bmp")
            r.Format = TOutputFormat::Bmp;
        else if (v == "tiff")
            r.Format = TOutputFormat::Tiff;
        else
            throw RecipeError("--format: '" + v + "' is not jpg, png, tiff or bmp");
    } else if (key == "orientation") {
        if (v != "apply" && v != "keep")
            throw RecipeError("--orientation: '" + v + "' is not apply or keep");
        r.ApplyOrientation = v == "apply";
    } else if (key == "turn") {
        if (v == "left")
            r.TurnBy = TTurn::Left;
        else if (v == "right")
            r.TurnBy = TTurn::Right;
        else if (v == "180")
            r.TurnBy = TTurn::Half;
        else if (v == "none")
            r.TurnBy = TTurn::None;
        else
            throw RecipeError("--turn: '" + v + "' is not left, right or 180");
    } else if (key == "mirror") {
        if (v == "horizontal")
            r.MirrorBy = TMirror::Horizontal;
        else if (v == "vertical")
            r.MirrorBy = TMirror::Vertical;
        else if (v == "none")
            r.MirrorBy = TMirror::None;
        else
            throw RecipeError("--mirror: '" + v + "' is not horizontal or vertical");
    } else if (key == "long-side") {
        r.LongSide = ParseWholeNumber(option, v, 2, kMaxOutputSide);
    } else if (key == "aspect") {
        // Cleared first, so a later "3:4" undoes an earlier "estimated". Both "original" and
        // "estimated" zero the ratio, which leaves 0:0.
        r.AspectEstimated = false;
        if (v == "original") {
            r.AspectX = r.AspectY = 0;
        } else if (v == "estimated") {
            r.AspectX = r.AspectY = 0;
            r.AspectEstimated = true;
        } else {
            const auto colon = v.find(':');
            if (colon == std::string::npos)
                throw RecipeError("--aspect: '" + v + "' is not W:H, original or estimated");
            // "3:4" gives AspectX 3 and AspectY 4. "3:" fails because the empty text after the
            // colon is not a whole number.
            r.AspectX = ParseWholeNumber(option, v.substr(0, colon), 1, kMaxOutputSide);
            r.AspectY = ParseWholeNumber(option, v.substr(colon + 1), 1, kMaxOutputSide);
        }
    } else if (key == "size") {
        // Split at the first 'x': "1200x800" gives a size of 1200 by 800, and each side must lie
        // in 1..kMaxOutputSide.
        const auto x = v.find('x');
        if (x == std::string::npos)
            throw RecipeError("--size: '" + v + "' is not WxH");
        r.Size = TOutputSize{ParseWholeNumber(option, v.substr(0, x), 1, kMaxOutputSide),
                             ParseWholeNumber(option, v.substr(x + 1), 1, kMaxOutputSide)};
    } else if (key == "model") {
        if (v == "bilinear")
            r.Model = TWarpModel::Bilinear;
        else if (v == "perspective")
            r.Model = TWarpModel::Perspective;
        else if (v == "curved")
            r.Model = TWarpModel::Curved;
        else
            throw RecipeError("--model: '" + v + "' is not bilinear, perspective or curved");
    } else if (key == "spread-page") {
        if (v == "left")
            r.SpreadPage = TSpreadPage::Left;
        else if (v == "right")
            r.SpreadPage = TSpreadPage::Right;
        else if (v == "none")
            r.SpreadPage = TSpreadPage::None;
        else
            throw RecipeError("--spread-page: '" + v + "' is not left, right or none");
    } else if (key == "real-size") {
        r.RealSize = parseRealSize(v);
    } else if (key == "corners") {
        r.Corners = parsePoints(option, v);
    } else if (key == "subject") {
        // "auto" drops any points given before. Any other text, "Auto" included, must parse as
        // four points.
        r.SubjectAuto = v == "auto";
        r.Subject.reset();
        if (!r.SubjectAuto)
            r.Subject = parsePoints(option, v);
    } else if (key == "if-none") {
        if (v == "fail")
            r.IfNoSubject = TIfNone::Fail;
        else if (v == "skip")
            r.IfNoSubject = TIfNone::Skip;
        else if (v == "full")
            r.IfNoSubject = TIfNone::Full;
        else
            throw RecipeError("--if-none: '" + v + "' is not fail, skip or full");
        // Recorded apart from the value so CheckRecipe can refuse an explicit if-none without a
        // search. The default Fail could not be told apart from a given "fail" otherwise.
        r.IfNoneGiven = true;
    } else if (key == "if-review") {
        if (v == "make")
            r.IfReview = TIfReview::Make;
        else if (v == "skip")
            r.IfReview = TIfReview::Skip;
        else if (v == "fail")
            r.IfReview = TIfReview::Fail;
        else
            throw RecipeError("--if-review: '" + v + "' is not make, skip or fail");
        r.IfReviewGiven = true;
    } else if (key == "background") {
        r.Background = ParseWebColor(option, v);
    } else if (key == "enhance") {
        r.Enhance = ParseWholeNumber(option, v, 0, 5);
    } else if (key == "effect") {
        // The range check only bounds the code by the table's Highest. IsKnownEffectCode then
        // refuses codes in the gaps between fixed effects and families.
        const TEffectCodeRanges ranges = effectCodeRanges();
        const int code = ParseWholeNumber(option, v, 0, ranges.Highest);
        if (!IsKnownEffectCode(code))
            throw RecipeError("--effect: " + v + " is not an effect code (" + EffectCodeHelp() + ", " +
                              std::to_string(ranges.FirstGroup) + ".." + std::to_string(ranges.LastGroup) + " and 0.." +
                              std::to_string(kMaxEffectLevel) + ")");
        f.EffectCode = code;
    } else if (key == "select-color") {
        f.SelectColor = ParseWebColor(option, v);
    } else if (key == "contrast") {
        // Stored reversed: 0 gives ContrastMax and 40 gives ContrastMax - 40.
        f.ContrastPos = f.ContrastMax - ParseWholeNumber(option, v, 0, 40);
    } else if (key == "division") {
        f.CenterPos = ParseWholeNumber(option, v, -20, 20);
    } else if (key == "fringe") {
        if (v == "none")
            f.FringeMode = TFringeMode::None;
        else if (v == "color")
            f.FringeMode = TFringeMode::Color;
        else if (v == "mono")
            f.FringeMode = TFringeMode::Monochrome;
        else
            throw RecipeError("--fringe: '" + v + "' is not none, color or mono");
    } else if (key == "fringe-width") {
        f.FringeWidthPos = ParseWholeNumber(option, v, 0, 40);
    } else if (key == "fringe-weight") {
        f.FringeWeightPos = ParseWholeNumber(option, v, 0, 40);
    } else if (key == "fringe-color") {
        f.FringeColor = ParseWebColor(option, v);
    } else if (key == "quality") {
        r.Quality = ParseWholeNumber(option, v, 60, 100);
    } else if (key == "artist") {
        r.Texts.Artist = v;
    } else if (key == "copyright") {
        r.Texts.Copyright = v;
    } else if (key == "software") {
        r.Texts.Software = v;
    } else if (ApplyUprightKey(r, key, v)) {
    } else {
        throw RecipeError("unknown key \"" + std::string(key) + "\"");
    }
}

void CheckRecipe(const TPhotoRecipe& r) {
    // subject counts given points and a requested search alike.
    const bool subject = r.Subject || r.SubjectAuto;
    if (r.Corners && subject)
        throw RecipeError("--corners and --subject cannot be combined");
    for (const auto& [name, text] : {std::pair<const char*, const std::string&>{"--artist", r.Texts.Artist},
                                     {"--copyright", r.Texts.Copyright},
                                     {"--software", r.Texts.Software}})
        if (const std::string problem = ExifTextProblem(name, text); !problem.empty())
            throw RecipeError(problem);
    // The curved model searches the page itself when no subject is given.
    const bool searches = r.SubjectAuto || (r.Model == TWarpModel::Curved && !subject && !r.Corners && !r.Markers);
    if (r.IfNoneGiven && !searches)
        throw RecipeError("--if-none needs --subject auto");
    if (r.IfReviewGiven && !searches)
        throw RecipeError("--if-review needs --subject auto");
    // An estimated aspect needs something to measure: a subject, a search, or Markers (whose frame
    // gives the ratio).
    if (r.AspectEstimated && !subject && !searches && !r.Markers)
        throw RecipeError("--aspect estimated needs --subject");
    if (r.SpreadPage != TSpreadPage::None && !subject && r.Model != TWarpModel::Curved)
        throw RecipeError("--spread-page needs --subject or --model curved");
    if (r.RealSize && !searches && !subject && !r.Markers)
        throw RecipeError("--real-size needs --subject");
    // AspectX > 0 means a W:H was given, and "original" and "estimated" both leave it 0, so this
    // catches an explicit ratio and estimation but not "original".
    if (r.RealSize && (r.AspectEstimated || r.AspectX > 0))
        throw RecipeError("--real-size sets the proportions itself: leave out --aspect");
    // An explicit Size fixes both sides, so every key that would derive a side or a ratio is
    // refused with it.
    if (r.Size && (r.AspectEstimated || r.RealSize || r.FullSize))
        throw RecipeError("--size gives the output's size itself: leave out --aspect estimated, --real-size and "
                          "--full-size");
    // The upright keys are checked last, after the placement and size rules.
    CheckUprightRecipe(r);
}

} // namespace quadrata
