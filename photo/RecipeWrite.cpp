// A recipe written back as the command line's words, and compared.
#include "PhotoRecipe.h"
#include "RecipeInternal.h"
#include "UprightRecipe.h"

#include <cmath>
#include <cstdio>

namespace quadrata {

namespace {

// A number in the given unit whose product with the unit gives back `mm`
// exactly, so that a written real size reads back unchanged; nullopt when
// no nearby double does.
std::optional<double> exactInUnit(double mm, double perUnit) {
    // The candidates are the quotient and the doubles one or two steps from it. The first whose
    // product with perUnit equals mm exactly is returned. For example, 50 mm in centimetres gives
    // 5, and 5 * 10 == 50.
    double v = mm / perUnit;
    for (int step = 0; step < 8; ++step) {
        for (const double c : {v, std::nextafter(v, 0.0), std::nextafter(v, 2 * v)})
            if (c * perUnit == mm)
                return c;
        v = std::nextafter(v, mm / perUnit < v ? 0.0 : 2 * v);
    }
    return std::nullopt;
}

// 17 significant digits are enough for any double to read back unchanged. The point lists ask for
// 21.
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

// Bytes are printed low byte first, so a TColor holding 0x00332211 prints as "112233". The buffer
// holds six hex digits and the terminator.
std::string colorText(TColor c) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%02X%02X%02X", unsigned(c & 0xFF), unsigned((c >> 8) & 0xFF),
                  unsigned((c >> 16) & 0xFF));
    return buffer;
}

// Returns nullopt when the value equals the default's, so only changed keys are written.
template <typename T> std::optional<std::string> ifChanged(const T& value, const T& base, std::string text) {
    if (value == base)
        return std::nullopt;
    return text;
}

// Two absent point sets are equal, and one present with one absent are not. Otherwise all eight
// coordinates must match exactly.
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

// Bilinear and any value outside the listed cases both fall through to "bilinear".
const char* WarpModelName(TWarpModel model) {
    switch (model) {
    case TWarpModel::Perspective:
        return "perspective";
    case TWarpModel::Curved:
        return "curved";
    case TWarpModel::Bilinear:
        break;
    }
    return "bilinear";
}

// Returns a key's value as the word the command line would take, or nullopt when it matches `d` or
// the key has no case here or in UprightKeyText. Flag keys are read through the key table's member
// pointer, so they need no case of their own.
std::optional<std::string> RecipeKeyText(const TPhotoRecipe& r, std::string_view key, const TPhotoRecipe& d) {
    const TFilterParams &f = r.Filters, &df = d.Filters;
    if (const TRecipeKey* info = FindRecipeKey(key); info && info->Flag)
        return ifChanged(r.*(info->FlagMember), d.*(info->FlagMember), r.*(info->FlagMember) ? "true" : "false");
    if (key == "format") {
        // An unset format is never written, even when the default has one. `r.Format == d.Format`
        // compares the optionals, presence included.
        if (!r.Format || r.Format == d.Format)
            return std::nullopt;
        switch (*r.Format) {
        case TOutputFormat::Png:
            return "png";
        case TOutputFormat::Bmp:
            return "bmp";
        case TOutputFormat::Tiff:
            return "tiff";
        default:
            return "jpg";
        }
    }
    if (key == "orientation")
        return ifChanged(r.ApplyOrientation, d.ApplyOrientation, r.ApplyOrientation ? "apply" : "keep");
    if (key == "turn") {
        // These name tables are indexed by the enum's underlying value, so each table's order must
        // follow its enum's order.
        const char* names[] = {"none", "left", "right", "180"};
        return ifChanged(r.TurnBy, d.TurnBy, names[int(r.TurnBy)]);
    }
    if (key == "mirror") {
        const char* names[] = {"none", "horizontal", "vertical"};
        return ifChanged(r.MirrorBy, d.MirrorBy, names[int(r.MirrorBy)]);
    }
    if (key == "long-side")
        return ifChanged(r.LongSide, d.LongSide, std::to_string(r.LongSide));
    // "estimated" wins over any stored ratio, and a ratio part of zero or less is written as
    // "original". Otherwise, for example, AspectX 4 and AspectY 3 give "4:3".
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
        // Only a present size is written, as width "x" height. For example, 1200 by 800 gives
        // "1200x800".
        if (!r.Size || (d.Size && d.Size->Width == r.Size->Width && d.Size->Height == r.Size->Height))
            return std::nullopt;
        return std::to_string(r.Size->Width) + "x" + std::to_string(r.Size->Height);
    }
    if (key == "model")
        return ifChanged(r.Model, d.Model, WarpModelName(r.Model));
    if (key == "spread-page") {
        const char* names[] = {"none", "left", "right"};
        return ifChanged(r.SpreadPage, d.SpreadPage, names[int(r.SpreadPage)]);
    }
    if (key == "real-size") {
        if (!r.RealSize || (d.RealSize && d.RealSize->WidthMm == r.RealSize->WidthMm &&
                            d.RealSize->HeightMm == r.RealSize->HeightMm && d.RealSize->GivenIn == r.RealSize->GivenIn))
            return std::nullopt;
        // The size is written in the unit it was given in when both sides have an exact number in
        // that unit. For example, 50 by 30 mm given in centimetres becomes "5x3cm". If either side
        // has no exact number, both sides fall back to millimetres.
        TRealSize::Unit unit = r.RealSize->GivenIn;
        auto w = exactInUnit(r.RealSize->WidthMm, UnitMm(unit)), h = exactInUnit(r.RealSize->HeightMm, UnitMm(unit));
        if (!w || !h) {
            // Millimetres always read back exactly.
            unit = TRealSize::Unit::Millimetre;
            w = r.RealSize->WidthMm;
            h = r.RealSize->HeightMm;
        }
        return numberText(*w, 17) + "x" + numberText(*h, 17) + UnitName(unit);
    }
    if (key == "corners") {
        if (!r.Corners || samePoints(r.Corners, d.Corners))
            return std::nullopt;
        return pointsText(*r.Corners);
    }
    if (key == "subject") {
        // An automatic subject is written as "auto" whatever points are stored, and stored points
        // are written only when the subject is not automatic.
        if (r.SubjectAuto)
            return d.SubjectAuto ? std::nullopt : std::optional<std::string>("auto");
        if (!r.Subject || samePoints(r.Subject, d.Subject))
            return std::nullopt;
        return pointsText(*r.Subject);
    }
    if (key == "if-none") {
        // A choice that was never given is never written. A given choice is written unless the
        // default also gives the same choice.
        if (!r.IfNoneGiven || (d.IfNoneGiven && d.IfNoSubject == r.IfNoSubject))
            return std::nullopt;
        const char* names[] = {"fail", "skip", "full"};
        return names[int(r.IfNoSubject)];
    }
    if (key == "if-review") {
        if (!r.IfReviewGiven || (d.IfReviewGiven && d.IfReview == r.IfReview))
            return std::nullopt;
        const char* names[] = {"make", "skip", "fail"};
        return names[int(r.IfReview)];
    }
    if (key == "background")
        return ifChanged(r.Background, d.Background, colorText(r.Background));
    if (key == "enhance")
        return ifChanged(r.Enhance, d.Enhance, std::to_string(r.Enhance));
    if (key == "effect")
        return ifChanged(f.EffectCode, df.EffectCode, std::to_string(f.EffectCode));
    if (key == "select-color")
        return ifChanged(f.SelectColor, df.SelectColor, colorText(f.SelectColor));
    // The change test looks at ContrastPos, but the written word is ContrastMax minus ContrastPos.
    // For example, a max of 100 and a position of 30 give "70".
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
    // Keys with no case above are offered to UprightKeyText. Anything it does not know either
    // gives nullopt.
    if (auto text = UprightKeyText(r, key, d))
        return *text;
    return std::nullopt;
}

// Compares exactly every field listed below, including the marker placement, which has no case in
// RecipeKeyText. Two recipes that give the same RecipeKeyText words can therefore still differ
// here.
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
           a.IfNoSubject == b.IfNoSubject && a.IfNoneGiven == b.IfNoneGiven &&
           a.IfReview == b.IfReview && a.IfReviewGiven == b.IfReviewGiven && sameMarkers(a.Markers, b.Markers) &&
           a.Model == b.Model && a.SpreadPage == b.SpreadPage && a.AspectX == b.AspectX && a.AspectY == b.AspectY &&
           a.AspectEstimated == b.AspectEstimated && sameReal(a.RealSize, b.RealSize) && a.LongSide == b.LongSide &&
           sameSize(a.Size, b.Size) && a.FullSize == b.FullSize && a.PlainCopy == b.PlainCopy &&
           a.Background == b.Background && a.Enhance == b.Enhance && sameFilters(a.Filters, b.Filters) &&
           a.Quality == b.Quality && a.Texts.Artist == b.Texts.Artist && a.Texts.Copyright == b.Texts.Copyright &&
           a.Texts.Software == b.Texts.Software && SameUpright(a, b);
}

} // namespace quadrata
