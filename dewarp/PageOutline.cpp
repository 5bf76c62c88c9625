#include "DewarpInternal.h"

#include <algorithm>
#include <cmath>

namespace quadrata::dewarp {

namespace {

// Luminance at a photo point (nearest pixel), -1 outside the photo.
double lumaAt(const TBitmap32& photo, double x, double y) {
    const int ix = int(std::floor(x)), iy = int(std::floor(y));
    if (ix < 0 || iy < 0 || ix >= photo.Width() || iy >= photo.Height())
        return -1;
    const std::uint32_t p = photo.ScanLine(iy)[ix];
    return (((p >> 16) & 255) * 77 + ((p >> 8) & 255) * 150 + (p & 255) * 29) / 256.0;
}

// Where along the side from `inner` (on the page) towards `outer` (past the
// corner) the paper ends: the profile is read on a line just inside the
// side, averaged over a few pixels across it. nullopt without a clear step
// from paper to surroundings.
std::optional<double> paperEnds(const TBitmap32& photo, TPlanePoint inner, TPlanePoint outer, TPlanePoint inward,
                                double offset, int darkRun) {
    const double length = std::hypot(outer.X - inner.X, outer.Y - inner.Y);
    const int steps = std::clamp(int(length), 16, 4000);
    std::vector<double> profile(std::size_t(steps) + 1, -1.0);
    for (int i = 0; i <= steps; ++i) {
        const double t = double(i) / steps;
        double sum = 0;
        int n = 0;
        for (int k = -1; k <= 1; ++k) {
            const double o = offset + k;
            const double v = lumaAt(photo, inner.X + t * (outer.X - inner.X) + o * inward.X + 0.5,
                                    inner.Y + t * (outer.Y - inner.Y) + o * inward.Y + 0.5);
            if (v >= 0) {
                sum += v;
                ++n;
            }
        }
        if (n > 0)
            profile[std::size_t(i)] = sum / n;
    }
    // The paper's brightness from the inner fifth, the surroundings' from
    // the outer tenth of what lies in the photo.
    int last = steps;
    while (last > 0 && profile[std::size_t(last)] < 0)
        --last;
    std::vector<double> paper, outside;
    for (int i = 0; i <= last; ++i) {
        if (profile[std::size_t(i)] < 0)
            continue;
        if (i <= steps / 5)
            paper.push_back(profile[std::size_t(i)]);
        else if (i >= last - steps / 10)
            outside.push_back(profile[std::size_t(i)]);
    }
    if (paper.size() < 4 || outside.size() < 2)
        return std::nullopt;
    std::nth_element(paper.begin(), paper.begin() + std::ptrdiff_t(paper.size() / 2), paper.end());
    std::nth_element(outside.begin(), outside.begin() + std::ptrdiff_t(outside.size() / 2), outside.end());
    const double bright = paper[paper.size() / 2], dark = outside[outside.size() / 2];
    if (!(bright - dark > 30))
        return std::nullopt;
    const double middle = 0.5 * (bright + dark);
    // The first long run of samples below the middle, going outwards (a
    // letter's stroke is shorter).
    for (int i = 0; i + darkRun <= last; ++i) {
        bool below = true;
        for (int k = 0; k < darkRun && below; ++k)
            below = profile[std::size_t(i + k)] >= 0 && profile[std::size_t(i + k)] < middle;
        if (below) {
            if (i == 0)
                return std::nullopt;
            const double a = profile[std::size_t(i - 1)], b = profile[std::size_t(i)];
            const double f = a > b ? (a - middle) / (a - b) : 0.5;
            return (double(i - 1) + f) / steps * length;
        }
    }
    return std::nullopt;
}

} // namespace

TQuad RefineCornersAlongSides(const TBitmap32& photo, const TQuad& page) {
    TQuad refined = page;
    if (!photo.HasPixels())
        return refined;
    const TPlanePoint centre{(page[0].X + page[1].X + page[2].X + page[3].X) / 4,
                             (page[0].Y + page[1].Y + page[2].Y + page[3].Y) / 4};
    const double width = 0.5 * (std::hypot(page[1].X - page[0].X, page[1].Y - page[0].Y) +
                                std::hypot(page[3].X - page[2].X, page[3].Y - page[2].Y));
    // Sides: top corner index, bottom corner index.
    for (const auto& [top, bottom] : {std::pair<std::size_t, std::size_t>{0, 2}, {1, 3}}) {
        const TPlanePoint a = page[top], b = page[bottom];
        const double length = std::hypot(b.X - a.X, b.Y - a.Y);
        if (!(length > 40) || !(width > 40))
            return page;
        const TPlanePoint d{(b.X - a.X) / length, (b.Y - a.Y) / length};
        TPlanePoint inward{-d.Y, d.X};
        const TPlanePoint mid{(a.X + b.X) / 2, (a.Y + b.Y) / 2};
        if ((centre.X - mid.X) * inward.X + (centre.Y - mid.Y) * inward.Y < 0)
            inward = {d.Y, -d.X};
        // From a quarter of the side in, out to a tenth past the corner, on
        // lines a little inside the side; the paper's end on the side itself
        // is extrapolated from them (the top or bottom edge may bend steeply
        // by the spine).
        auto refine = [&](const TPlanePoint& corner, double sign) -> std::optional<TPlanePoint> {
            const TPlanePoint inner{corner.X + sign * d.X * 0.25 * length, corner.Y + sign * d.Y * 0.25 * length};
            const TPlanePoint outer{corner.X - sign * d.X * 0.1 * length, corner.Y - sign * d.Y * 0.1 * length};
            // Least squares end = e0 + e1 o + e2 o^2 over the offsets o.
            double s[5] = {0, 0, 0, 0, 0}, t[3] = {0, 0, 0};
            int found = 0;
            const double step = std::max(2.0, 0.008 * width);
            const int darkRun = std::max(8, int(0.02 * length));
            for (int k = 1; k <= 5; ++k) {
                const double o = step * k;
                const std::optional<double> e = paperEnds(photo, inner, outer, inward, o, darkRun);
                if (!e)
                    continue;
                ++found;
                const double u = double(k) / 5;
                double up = 1;
                for (int m = 0; m < 5; ++m) {
                    s[m] += up;
                    if (m < 3)
                        t[m] += up * *e;
                    up *= u;
                }
            }
            if (found < 5)
                return std::nullopt;
            const double m00 = s[0], m01 = s[1], m02 = s[2], m11 = s[2], m12 = s[3], m22 = s[4];
            const double det =
                m00 * (m11 * m22 - m12 * m12) - m01 * (m01 * m22 - m12 * m02) + m02 * (m01 * m12 - m11 * m02);
            if (!(std::fabs(det) > 1e-18))
                return std::nullopt;
            const double end =
                (t[0] * (m11 * m22 - m12 * m12) - m01 * (t[1] * m22 - m12 * t[2]) + m02 * (t[1] * m12 - m11 * t[2])) /
                det;
            const double moved = end - 0.25 * length; // positive: past the corner
            if (std::fabs(moved) > 0.08 * length)
                return std::nullopt;
            return TPlanePoint{corner.X - sign * d.X * moved, corner.Y - sign * d.Y * moved};
        };
        if (const auto p = refine(a, 1.0))
            refined[top] = *p;
        if (const auto p = refine(b, -1.0))
            refined[bottom] = *p;
    }
    try {
        CheckQuad(refined, "the refined corners");
    } catch (const PerspectiveError&) {
        return page;
    }
    return refined;
}

} // namespace quadrata::dewarp
