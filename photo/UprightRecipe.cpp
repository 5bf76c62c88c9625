/*
 * Reads, writes, compares and checks a photo recipe's straightening keys, and plans a straightened
 * output. ParseGuides and GuidesText convert guide text both ways, and ApplyUprightKey and
 * UprightKeyText route each key name to the matching recipe field. PlanUpright first gets a
 * correction from UprightCorrection, then hands it to PlanUprightFrom. PlanUprightFrom picks the
 * crop box and output size, then builds the map from photo to output. When the correction cannot
 * be used, the plan falls back to the unturned photo, with plan.Upright giving the reason.
 */
#include "UprightRecipe.h"

#include "CameraGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace quadrata {

namespace {

// The whole text must be a number: strtod has to consume every character, and the value must be
// finite and within kMaxQuadCoordinate. For example, "12.5" passes, but "12px" fails because end
// stops at 'p'. Empty text is rejected before strtod can read it as 0.
double guideNumber(const std::string& word, const std::string& text) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(v) || std::abs(v) > kMaxQuadCoordinate)
        throw RecipeError("--guides: '" + word + "' is not v:x1,y1,x2,y2 or h:x1,y1,x2,y2");
    return v;
}

std::string numberText(double v) {
    char buffer[40];
    // Seventeen significant digits read back to the same double, so guides written by GuidesText
    // parse back to exactly equal guides under SameUpright.
    std::snprintf(buffer, sizeof buffer, "%.17g", v);
    return buffer;
}

} // namespace

std::vector<upright::TGuide> ParseGuides(const std::string& text) {
    std::istringstream in(text);
    std::vector<upright::TGuide> guides;
    // Words are split on whitespace, and each word is one guide.
    for (std::string word; in >> word;) {
        const std::string bad = "--guides: '" + word + "' is not v:x1,y1,x2,y2 or h:x1,y1,x2,y2";
        if (word.size() < 3 || (word[0] != 'v' && word[0] != 'h') || word[1] != ':')
            throw RecipeError(bad);
        std::vector<std::string> parts;
        std::string rest = word.substr(2);
        // Splits on every comma and keeps empty fields. So "v:1,2,,4" gives four parts, and
        // guideNumber rejects the empty one; "v:1,2,3,4," gives five parts and is rejected by the
        // count.
        for (std::size_t start = 0;;) {
            const std::size_t comma = rest.find(',', start);
            parts.push_back(rest.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
        if (parts.size() != 4)
            throw RecipeError(bad);
        upright::TGuide g;
        g.Vertical = word[0] == 'v';
        g.A = {guideNumber(word, parts[0]), guideNumber(word, parts[1])};
        g.B = {guideNumber(word, parts[2]), guideNumber(word, parts[3])};
        // A guide whose two ends coincide has no direction to straighten by.
        if (g.A.X == g.B.X && g.A.Y == g.B.Y)
            throw RecipeError("--guides: '" + word + "' has both ends in one place");
        guides.push_back(g);
    }
    // Empty text yields zero guides and throws here, so callers that mean "no guides" must not
    // call this function.
    if (guides.size() < 2 || guides.size() > 4)
        throw RecipeError("--guides: two to four guides are needed, not " + std::to_string(guides.size()));
    return guides;
}

std::string GuidesText(const std::vector<upright::TGuide>& guides) {
    std::string s;
    // Writes the guides space-separated in the format ParseGuides reads, giving an empty string
    // for no guides.
    for (const upright::TGuide& g : guides)
        s += (s.empty() ? "" : " ") + std::string(g.Vertical ? "v:" : "h:") + numberText(g.A.X) + "," +
             numberText(g.A.Y) + "," + numberText(g.B.X) + "," + numberText(g.B.Y);
    return s;
}

bool ApplyUprightKey(TPhotoRecipe& r, std::string_view key, const std::string& v) {
    if (key == "upright") {
        if (v == "none") {
            r.Upright.reset();
            return true;
        }
        const auto mode = upright::UprightModeFromName(v);
        // Guided mode is set only by giving guides, so it cannot be chosen by name.
        if (!mode || *mode == upright::TUprightMode::Guided)
            throw RecipeError("--upright: '" + v + "' is not level, vertical, full, auto or none");
        r.Upright = mode;
        return true;
    }
    if (key == "upright-crop") {
        if (v != "largest" && v != "none")
            throw RecipeError("--upright-crop: '" + v + "' is not largest or none");
        r.UprightCrop = v == "largest";
        return true;
    }
    if (key == "guides") {
        // Empty text or "none" clears the guides instead of calling ParseGuides, which would throw
        // on zero guides.
        r.Guides = v.empty() || v == "none" ? std::vector<upright::TGuide>{} : ParseGuides(v);
        return true;
    }
    return false;
}

// The outer nullopt means the key is not a straightening key. An empty inner optional means the
// value equals the defaults and nothing needs writing.
std::optional<std::optional<std::string>> UprightKeyText(const TPhotoRecipe& r, std::string_view key,
                                                         const TPhotoRecipe& d) {
    if (key == "upright") {
        if (r.Upright == d.Upright)
            return std::optional<std::string>();
        return std::optional<std::string>(r.Upright ? std::string(upright::UprightModeName(*r.Upright)) : "none");
    }
    if (key == "upright-crop") {
        if (r.UprightCrop == d.UprightCrop)
            return std::optional<std::string>();
        return std::optional<std::string>(r.UprightCrop ? "largest" : "none");
    }
    if (key == "guides") {
        const std::string text = GuidesText(r.Guides);
        // Guides are compared through their text, so two sets that format alike count as
        // unchanged.
        if (text == GuidesText(d.Guides))
            return std::optional<std::string>();
        return std::optional<std::string>(text.empty() ? "none" : text);
    }
    return std::nullopt;
}

bool SameUpright(const TPhotoRecipe& a, const TPhotoRecipe& b) {
    // Guides must match in order, with exact coordinate equality.
    if (a.Upright != b.Upright || a.UprightCrop != b.UprightCrop || a.Guides.size() != b.Guides.size())
        return false;
    for (std::size_t i = 0; i < a.Guides.size(); ++i) {
        const upright::TGuide &x = a.Guides[i], &y = b.Guides[i];
        if (x.Vertical != y.Vertical || x.A.X != y.A.X || x.A.Y != y.A.Y || x.B.X != y.B.X || x.B.Y != y.B.Y)
            return false;
    }
    return true;
}

void CheckUprightRecipe(const TPhotoRecipe& r) {
    // Guides and --upright are mutually exclusive, and this is checked before WantsUpright.
    if (r.Upright && !r.Guides.empty())
        throw RecipeError("--guides decide the straightening themselves: leave out --upright");
    if (!WantsUpright(r))
        return;
    const char* what = r.Upright ? "--upright" : "--guides";
    if (r.Corners || r.Subject || r.SubjectAuto || r.Markers)
        throw RecipeError(std::string(what) + " turns the whole photo: leave out --corners and --subject");
    if (r.PlainCopy)
        throw RecipeError(std::string(what) + " and --plain-copy cannot be combined");
}

upright::TUprightResult UprightCorrection(const TBitmap32& src, const TMemoryStream& exifStream,
                                          const TPhotoRecipe& r) {
    const std::int32_t w = src.Width(), h = src.Height();
    // The focal length in pixels comes from the Exif block and the photo's size, and feeds both
    // the guides path and the estimate from lines.
    const double focal = CameraFocalPixelsFromExif(exifStream, w, h);
    if (!r.Guides.empty()) {
        try {
            return upright::UprightFromGuides(r.Guides, w, h, focal);
        } catch (const std::invalid_argument& e) {
            throw PerspectiveError(std::string("--guides: ") + e.what());
        }
    }
    // Guides are empty here, so the mode comes from --upright and defaults to Auto when it is
    // unset.
    return upright::EstimateUpright(src, r.Upright.value_or(upright::TUprightMode::Auto), focal);
}

TOutputPlan PlanUpright(const TBitmap32& src, const TMemoryStream& exifStream, const TPhotoRecipe& r) {
    return PlanUprightFrom(UprightCorrection(src, exifStream, r), src.Width(), src.Height(), r);
}

TOutputPlan PlanUprightFrom(upright::TUprightResult u, std::int32_t w, std::int32_t h, const TPhotoRecipe& r) {
    TOutputPlan plan;

    // The turned photo's outline, and the part of it the output shows: the
    // largest rectangle without empty corners, or all of it.
    std::optional<double> ratio;
    // An explicit size fixes the ratio ahead of the aspect; a size of 1200x800 gives 1.5.
    if (r.Size)
        ratio = double(r.Size->Width) / r.Size->Height;
    else if (r.AspectX > 0 && r.AspectY > 0)
        ratio = double(r.AspectX) / r.AspectY;
    upright::TBox box{0, 0, double(w), double(h)};
    TQuad outline = RectQuad(w, h);
    // If the turn would take a photo corner behind the camera, the outline is unusable and the
    // plan falls back.
    if (u.Applied && !upright::MapCorners(u.Correction, w, h, outline)) {
        u.Applied = false;
        u.Reason = "the turn would carry a corner of the photo behind the camera";
    }
    if (u.Applied) {
        std::optional<upright::TBox> chosen;
        if (r.UprightCrop)
            chosen = upright::LargestInscribedBox(outline, ratio);
        else {
            chosen = upright::BoundingBox(outline);
            if (ratio) {
                // Widened (or heightened) about its middle to the ratio asked for.
                const double cx = (chosen->Left + chosen->Right) / 2, cy = (chosen->Top + chosen->Bottom) / 2;
                // Keeps the bounding box's width or height and grows the other side to the ratio.
                // For a 1000x500 box with ratio 1, bw is 1000 and bh is 1000; with ratio 3, bw is
                // 1500 and bh is 500.
                const double bw = std::max(chosen->Width(), chosen->Height() * *ratio);
                const double bh = bw / *ratio;
                chosen = upright::TBox{cx - bw / 2, cy - bh / 2, cx + bw / 2, cy + bh / 2};
            }
        }
        // The chosen box must be at least one pixel on each side; otherwise the plan falls back.
        if (chosen && chosen->Width() >= 1 && chosen->Height() >= 1)
            box = *chosen;
        else {
            u.Applied = false;
            u.Reason = "the turned photo leaves no rectangle to crop";
        }
    }
    // On fallback, the correction and angles are reset and the whole frame is used, so the output
    // is the photo only scaled.
    if (!u.Applied) {
        u.Correction = THomography{};
        u.Roll = u.Pitch = u.Yaw = 0;
        box = {0, 0, double(w), double(h)};
    }
    plan.Upright = u;

    if (r.Size) {
        plan.Size = *r.Size;
    } else if (!u.Applied) {
        plan.Size = RecipeOutputSize(r, nullptr, w, h, std::nullopt);
    } else {
        std::int32_t n = r.LongSide;
        // With FullSize, the long side is the box's longer side, rounded and clamped to the range
        // 2 to kMaxOutputSide. A box of 1834.6x1200 gives 1835.
        if (r.FullSize)
            n = std::int32_t(std::clamp<double>(std::round(std::max(box.Width(), box.Height())), 2, kMaxOutputSide));
        // Without a recipe ratio, the box's own proportions decide the size.
        plan.Size = OutputSizeForAspect(n, ratio.value_or(box.Width() / box.Height()));
    }
    // A zero or negative size, for example from a degenerate aspect, ends the plan with a Fail
    // verdict before any map is built.
    if (plan.Size.Width <= 0 || plan.Size.Height <= 0) {
        plan.Verdict = TOutputPlan::TVerdict::Fail;
        plan.Reason = "the output would have no pixels (" + std::to_string(plan.Size.Width) + "x" +
                      std::to_string(plan.Size.Height) + "); choose --aspect or --size";
        return plan;
    }
    THomography place;
    const double sx = plan.Size.Width / box.Width(), sy = plan.Size.Height / box.Height();
    // Scales the box onto the output: x' = (x - Left) * sx. For a box with Left 100 and width 2000
    // mapped to a 1000-pixel output, sx is 0.5, so x=100 goes to 0 and x=2100 goes to 1000.
    place.M = {sx, 0, -box.Left * sx, 0, sy, -box.Top * sy, 0, 0, 1};
    // Combines the placement with the correction into the single map used for rendering.
    plan.Homography = place.After(u.Correction);
    const TQuad photo = RectQuad(w, h);
    // Landing records where each of the photo's four corners ends up in output pixels.
    for (std::size_t i = 0; i < 4; ++i) {
        const TPlanePoint p = plan.Homography.Map(photo[i]);
        plan.Landing[i] = {p.X, p.Y};
    }
    return plan;
}

} // namespace quadrata
