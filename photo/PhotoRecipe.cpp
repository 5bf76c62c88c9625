#include "PhotoRecipe.h"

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

long double parseNumber(const std::string& option, const std::string& text) {
    // strtold accepts "inf" and "nan": refuse anything not finite.
    char* end = nullptr;
    const long double v = std::strtold(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(v))
        throw RecipeError(option + ": '" + text + "' is not a number");
    return v;
}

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

double unitMm(TRealSize::Unit unit) {
    switch (unit) {
    case TRealSize::Unit::Centimetre:
        return 10;
    case TRealSize::Unit::Inch:
        return 25.4;
    default:
        return 1;
    }
}

const char* unitName(TRealSize::Unit unit) {
    switch (unit) {
    case TRealSize::Unit::Centimetre:
        return "cm";
    case TRealSize::Unit::Inch:
        return "in";
    default:
        return "mm";
    }
}

TRealSize parseRealSize(const std::string& text) {
    const std::string bad = "--real-size: '" + text + "' is not WxH with mm, cm or in (e.g. 210x297mm)";
    std::string numbers = text;
    TRealSize size;
    auto endsWith = [&](const char* unit) {
        const std::string u = unit;
        return numbers.size() > u.size() && numbers.compare(numbers.size() - u.size(), u.size(), u) == 0;
    };
    for (const TRealSize::Unit unit : {TRealSize::Unit::Millimetre, TRealSize::Unit::Centimetre, TRealSize::Unit::Inch})
        if (endsWith(unitName(unit))) {
            numbers.resize(numbers.size() - 2);
            size.GivenIn = unit;
            break;
        }
    const double perUnit = unitMm(size.GivenIn);
    const auto x = numbers.find('x');
    if (x == std::string::npos)
        throw RecipeError(bad);
    char* end = nullptr;
    const std::string ws = numbers.substr(0, x), hs = numbers.substr(x + 1);
    const double w = std::strtod(ws.c_str(), &end);
    if (ws.empty() || end != ws.c_str() + ws.size())
        throw RecipeError(bad);
    const double h = std::strtod(hs.c_str(), &end);
    if (hs.empty() || end != hs.c_str() + hs.size())
        throw RecipeError(bad);
    if (!(w > 0 && h > 0 && w * perUnit <= 1e6 && h * perUnit <= 1e6))
        throw RecipeError("--real-size: both sides must be above 0 and at most a kilometre");
    size.WidthMm = w * perUnit;
    size.HeightMm = h * perUnit;
    return size;
}

// A number in the given unit whose product with the unit gives back `mm`
// exactly, so that a written real size reads back unchanged; nullopt when
// no nearby double does.
std::optional<double> exactInUnit(double mm, double perUnit) {
    double v = mm / perUnit;
    for (int step = 0; step < 8; ++step) {
        for (const double c : {v, std::nextafter(v, 0.0), std::nextafter(v, 2 * v)})
            if (c * perUnit == mm)
                return c;
        v = std::nextafter(v, mm / perUnit < v ? 0.0 : 2 * v);
    }
    return std::nullopt;
}

std::string numberText(long double v, int digits) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*Lg", digits, v);
    return buffer;
}

std::string pointsText(const TFourPoints& p) {
    std::string s;
    for (std::size_t i = 0; i < 4; ++i)
        s += (i ? " " : "") + numberText(p[i].X, 21) + "," + numberText(p[i].Y, 21);
    return s;
}

std::string colorText(TColor c) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%02X%02X%02X", unsigned(c & 0xFF), unsigned((c >> 8) & 0xFF),
                  unsigned((c >> 16) & 0xFF));
    return buffer;
}

// The codes the effect key takes: the fixed effects' range and the
// levelled families' groups.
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

template <typename T> std::optional<std::string> ifChanged(const T& value, const T& base, std::string text) {
    if (value == base)
        return std::nullopt;
    return text;
}

bool samePoints(const std::optional<TFourPoints>& a, const std::optional<TFourPoints>& b) {
    if (a.has_value() != b.has_value())
        return false;
    if (!a)
        return true;
    for (std::size_t i = 0; i < 4; ++i)
        if ((*a)[i].X != (*b)[i].X || (*a)[i].Y != (*b)[i].Y)
            return false;
    return true;
}

bool sameFilters(const TFilterParams& a, const TFilterParams& b) {
    return a.EffectCode == b.EffectCode && a.SelectColor == b.SelectColor && a.ContrastMax == b.ContrastMax &&
           a.ContrastMin == b.ContrastMin && a.ContrastPos == b.ContrastPos && a.CenterMax == b.CenterMax &&
           a.CenterMin == b.CenterMin && a.CenterPos == b.CenterPos && a.FringeMode == b.FringeMode &&
           a.FringeWidthMin == b.FringeWidthMin && a.FringeWidthMax == b.FringeWidthMax &&
           a.FringeWidthPos == b.FringeWidthPos && a.FringeWeightMin == b.FringeWeightMin &&
           a.FringeWeightMax == b.FringeWeightMax && a.FringeWeightPos == b.FringeWeightPos &&
           a.FringeColor == b.FringeColor;
}

} // namespace

int ParseWholeNumber(const std::string& option, const std::string& text, int lo, int hi) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end)
        throw RecipeError(option + ": '" + text + "' is not a whole number");
    if (value < lo || value > hi)
        throw RecipeError(option + ": " + text + " is outside " + std::to_string(lo) + ".." + std::to_string(hi));
    return value;
}

TColor ParseWebColor(const std::string& option, const std::string& text) {
    unsigned value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, 16);
    if (text.size() != 6 || ec != std::errc() || ptr != end)
        throw RecipeError(option + ": '" + text + "' is not a colour RRGGBB");
    return RGBToColor(std::uint8_t(value >> 16), std::uint8_t(value >> 8), std::uint8_t(value));
}

std::string EffectCodeHelp() {
    const TEffectCodeRanges r = effectCodeRanges();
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
        {"if-none", false, nullptr},       {"plain-copy", true, &TPhotoRecipe::PlainCopy},
        {"background", false, nullptr},    {"enhance", false, nullptr},
        {"effect", false, nullptr},        {"select-color", false, nullptr},
        {"contrast", false, nullptr},      {"division", false, nullptr},
        {"fringe", false, nullptr},        {"fringe-width", false, nullptr},
        {"fringe-weight", false, nullptr}, {"fringe-color", false, nullptr},
        {"quality", false, nullptr},       {"artist", false, nullptr},
        {"copyright", false, nullptr},     {"software", false, nullptr},
    };
    return keys;
}

const TRecipeKey* FindRecipeKey(std::string_view name) {
    for (const TRecipeKey& key : RecipeKeys())
        if (name == key.Name)
            return &key;
    return nullptr;
}

void ApplyRecipeKey(TPhotoRecipe& r, std::string_view key, const std::string& v) {
    const std::string option = "--" + std::string(key);
    TFilterParams& f = r.Filters;
    if (const TRecipeKey* info = FindRecipeKey(key); info && info->Flag) {
        if (v != "true" && v != "false")
            throw RecipeError(option + " is true or false");
        r.*(info->FlagMember) = v == "true";
    } else if (key == "format") {
        if (v == "jpg")
            r.Format = TOutputFormat::Jpeg;
        else if (v == "png")
            r.Format = TOutputFormat::Png;
        else if (v == "bmp")
            r.Format = TOutputFormat::Bmp;
        else
            throw RecipeError("--format: '" + v + "' is not jpg, png or bmp");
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
            r.AspectX = ParseWholeNumber(option, v.substr(0, colon), 1, kMaxOutputSide);
            r.AspectY = ParseWholeNumber(option, v.substr(colon + 1), 1, kMaxOutputSide);
        }
    } else if (key == "size") {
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
        else
            throw RecipeError("--model: '" + v + "' is not bilinear or perspective");
    } else if (key == "real-size") {
        r.RealSize = parseRealSize(v);
    } else if (key == "corners") {
        r.Corners = parsePoints(option, v);
    } else if (key == "subject") {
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
        r.IfNoneGiven = true;
    } else if (key == "background") {
        r.Background = ParseWebColor(option, v);
    } else if (key == "enhance") {
        r.Enhance = ParseWholeNumber(option, v, 0, 5);
    } else if (key == "effect") {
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
    } else {
        throw RecipeError("unknown key \"" + std::string(key) + "\"");
    }
}

std::optional<std::string> RecipeKeyText(const TPhotoRecipe& r, std::string_view key, const TPhotoRecipe& d) {
    const TFilterParams &f = r.Filters, &df = d.Filters;
    if (const TRecipeKey* info = FindRecipeKey(key); info && info->Flag)
        return ifChanged(r.*(info->FlagMember), d.*(info->FlagMember), r.*(info->FlagMember) ? "true" : "false");
    if (key == "format") {
        if (!r.Format || r.Format == d.Format)
            return std::nullopt;
        return *r.Format == TOutputFormat::Png ? "png" : *r.Format == TOutputFormat::Bmp ? "bmp" : "jpg";
    }
    if (key == "orientation")
        return ifChanged(r.ApplyOrientation, d.ApplyOrientation, r.ApplyOrientation ? "apply" : "keep");
    if (key == "turn") {
        const char* names[] = {"none", "left", "right", "180"};
        return ifChanged(r.TurnBy, d.TurnBy, names[int(r.TurnBy)]);
    }
    if (key == "mirror") {
        const char* names[] = {"none", "horizontal", "vertical"};
        return ifChanged(r.MirrorBy, d.MirrorBy, names[int(r.MirrorBy)]);
    }
    if (key == "long-side")
        return ifChanged(r.LongSide, d.LongSide, std::to_string(r.LongSide));
    if (key == "aspect") {
        if (r.AspectEstimated == d.AspectEstimated && r.AspectX == d.AspectX && r.AspectY == d.AspectY)
            return std::nullopt;
        if (r.AspectEstimated)
            return "estimated";
        if (r.AspectX <= 0 || r.AspectY <= 0)
            return "original";
        return std::to_string(r.AspectX) + ":" + std::to_string(r.AspectY);
    }
    if (key == "size") {
        if (!r.Size || (d.Size && d.Size->Width == r.Size->Width && d.Size->Height == r.Size->Height))
            return std::nullopt;
        return std::to_string(r.Size->Width) + "x" + std::to_string(r.Size->Height);
    }
    if (key == "model")
        return ifChanged(r.Model, d.Model, r.Model == TWarpModel::Perspective ? "perspective" : "bilinear");
    if (key == "real-size") {
        if (!r.RealSize || (d.RealSize && d.RealSize->WidthMm == r.RealSize->WidthMm &&
                            d.RealSize->HeightMm == r.RealSize->HeightMm && d.RealSize->GivenIn == r.RealSize->GivenIn))
            return std::nullopt;
        TRealSize::Unit unit = r.RealSize->GivenIn;
        auto w = exactInUnit(r.RealSize->WidthMm, unitMm(unit)), h = exactInUnit(r.RealSize->HeightMm, unitMm(unit));
        if (!w || !h) {
            // Millimetres always read back exactly.
            unit = TRealSize::Unit::Millimetre;
            w = r.RealSize->WidthMm;
            h = r.RealSize->HeightMm;
        }
        return numberText(*w, 17) + "x" + numberText(*h, 17) + unitName(unit);
    }
    if (key == "corners") {
        if (!r.Corners || samePoints(r.Corners, d.Corners))
            return std::nullopt;
        return pointsText(*r.Corners);
    }
    if (key == "subject") {
        if (r.SubjectAuto)
            return d.SubjectAuto ? std::nullopt : std::optional<std::string>("auto");
        if (!r.Subject || samePoints(r.Subject, d.Subject))
            return std::nullopt;
        return pointsText(*r.Subject);
    }
    if (key == "if-none") {
        if (!r.IfNoneGiven || (d.IfNoneGiven && d.IfNoSubject == r.IfNoSubject))
            return std::nullopt;
        const char* names[] = {"fail", "skip", "full"};
        return names[int(r.IfNoSubject)];
    }
    if (key == "background")
        return ifChanged(r.Background, d.Background, colorText(r.Background));
    if (key == "enhance")
        return ifChanged(r.Enhance, d.Enhance, std::to_string(r.Enhance));
    if (key == "effect")
        return ifChanged(f.EffectCode, df.EffectCode, std::to_string(f.EffectCode));
    if (key == "select-color")
        return ifChanged(f.SelectColor, df.SelectColor, colorText(f.SelectColor));
    if (key == "contrast")
        return ifChanged(f.ContrastPos, df.ContrastPos, std::to_string(f.ContrastMax - f.ContrastPos));
    if (key == "division")
        return ifChanged(f.CenterPos, df.CenterPos, std::to_string(f.CenterPos));
    if (key == "fringe") {
        const char* names[] = {"none", "color", "mono"};
        return ifChanged(f.FringeMode, df.FringeMode, names[int(f.FringeMode)]);
    }
    if (key == "fringe-width")
        return ifChanged(f.FringeWidthPos, df.FringeWidthPos, std::to_string(f.FringeWidthPos));
    if (key == "fringe-weight")
        return ifChanged(f.FringeWeightPos, df.FringeWeightPos, std::to_string(f.FringeWeightPos));
    if (key == "fringe-color")
        return ifChanged(f.FringeColor, df.FringeColor, colorText(f.FringeColor));
    if (key == "quality")
        return ifChanged(r.Quality, d.Quality, std::to_string(r.Quality));
    if (key == "artist")
        return ifChanged(r.Texts.Artist, d.Texts.Artist, r.Texts.Artist);
    if (key == "copyright")
        return ifChanged(r.Texts.Copyright, d.Texts.Copyright, r.Texts.Copyright);
    if (key == "software")
        return ifChanged(r.Texts.Software, d.Texts.Software, r.Texts.Software);
    return std::nullopt;
}

void CheckRecipe(const TPhotoRecipe& r) {
    const bool subject = r.Subject || r.SubjectAuto;
    if (r.Corners && subject)
        throw RecipeError("--corners and --subject cannot be combined");
    for (const auto& [name, text] : {std::pair<const char*, const std::string&>{"--artist", r.Texts.Artist},
                                     {"--copyright", r.Texts.Copyright},
                                     {"--software", r.Texts.Software}})
        if (const std::string problem = ExifTextProblem(name, text); !problem.empty())
            throw RecipeError(problem);
    if (r.IfNoneGiven && !r.SubjectAuto)
        throw RecipeError("--if-none needs --subject auto");
    if (r.AspectEstimated && !subject && !r.Markers)
        throw RecipeError("--aspect estimated needs --subject");
    if (r.RealSize && !subject && !r.Markers)
        throw RecipeError("--real-size needs --subject");
    if (r.RealSize && (r.AspectEstimated || r.AspectX > 0))
        throw RecipeError("--real-size sets the proportions itself: leave out --aspect");
    if (r.Size && (r.AspectEstimated || r.RealSize || r.FullSize))
        throw RecipeError("--size gives the output's size itself: leave out --aspect estimated, --real-size and "
                          "--full-size");
}

bool SameRecipe(const TPhotoRecipe& a, const TPhotoRecipe& b) {
    const auto sameSize = [](const std::optional<TOutputSize>& x, const std::optional<TOutputSize>& y) {
        return x.has_value() == y.has_value() && (!x || (x->Width == y->Width && x->Height == y->Height));
    };
    const auto sameReal = [](const std::optional<TRealSize>& x, const std::optional<TRealSize>& y) {
        return x.has_value() == y.has_value() &&
               (!x || (x->WidthMm == y->WidthMm && x->HeightMm == y->HeightMm && x->GivenIn == y->GivenIn));
    };
    const auto sameMarkers = [](const std::optional<TMarkerPlacement>& x, const std::optional<TMarkerPlacement>& y) {
        if (x.has_value() != y.has_value())
            return false;
        if (!x)
            return true;
        for (std::size_t i = 0; i < 4; ++i)
            if (x->Markers[i].X != y->Markers[i].X || x->Markers[i].Y != y->Markers[i].Y)
                return false;
        return x->FrameTopLeft.X == y->FrameTopLeft.X && x->FrameTopLeft.Y == y->FrameTopLeft.Y &&
               x->FrameBottomRight.X == y->FrameBottomRight.X && x->FrameBottomRight.Y == y->FrameBottomRight.Y;
    };
    return a.Input == b.Input && a.Output == b.Output && a.Format == b.Format &&
           a.ApplyOrientation == b.ApplyOrientation && a.TurnBy == b.TurnBy && a.MirrorBy == b.MirrorBy &&
           samePoints(a.Corners, b.Corners) && samePoints(a.Subject, b.Subject) && a.SubjectAuto == b.SubjectAuto &&
           a.IfNoSubject == b.IfNoSubject && a.IfNoneGiven == b.IfNoneGiven && sameMarkers(a.Markers, b.Markers) &&
           a.Model == b.Model && a.AspectX == b.AspectX && a.AspectY == b.AspectY &&
           a.AspectEstimated == b.AspectEstimated && sameReal(a.RealSize, b.RealSize) && a.LongSide == b.LongSide &&
           sameSize(a.Size, b.Size) && a.FullSize == b.FullSize && a.PlainCopy == b.PlainCopy &&
           a.Background == b.Background && a.Enhance == b.Enhance && sameFilters(a.Filters, b.Filters) &&
           a.Quality == b.Quality && a.Texts.Artist == b.Texts.Artist && a.Texts.Copyright == b.Texts.Copyright &&
           a.Texts.Software == b.Texts.Software;
}

} // namespace quadrata
