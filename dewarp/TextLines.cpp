/*
 * Builds a gray working copy of the page and finds its text lines. MakeWorkingPage averages k x k
 * blocks of the photo over the page's bounding box, then warps that reduced image so the page's
 * quad fills a width x height image; it keeps ToPhoto to take working pixels back to the photo.
 * TraceTextLines marks ink with an adaptive threshold and cuts the page into vertical strips. It
 * finds the dark bands in each strip's row profile, joins bands from strip to strip into chains,
 * and keeps the long chains that a quadratic follows closely. Its points are in working-image
 * pixels, and it returns the median band spacing through spacing.
 */
#include "DewarpInternal.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quadrata::dewarp {

namespace {

// Median of a copy.
double median(std::vector<double> v) {
    // An empty vector gives 0. For an even count this takes the upper middle value, so {1, 2, 3,
    // 4} gives 3.
    if (v.empty())
        return 0;
    const auto mid = v.begin() + std::ptrdiff_t(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    return *mid;
}

// A row profile smoothed by [1 4 6 4 1] / 16, twice.
void smooth(std::vector<double>& p) {
    const std::size_t n = p.size();
    std::vector<double> t(n);
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t i = 0; i < n; ++i) {
            // Ends are replicated by clamping the index. After the second swap, p holds the
            // twice-smoothed profile.
            auto at = [&](std::ptrdiff_t k) { return p[std::size_t(std::clamp<std::ptrdiff_t>(k, 0, n - 1))]; };
            const std::ptrdiff_t c = std::ptrdiff_t(i);
            t[i] = (at(c - 2) + 4 * at(c - 1) + 6 * at(c) + 4 * at(c + 1) + at(c + 2)) / 16.0;
        }
        p.swap(t);
    }
}

struct TPeak {
    double Y = 0;     // centre of the line's band
    double Value = 0; // share of dark pixels there
};

// The bands of dark pixels in one strip's row profile: local maxima, with a
// valley between neighbours, centred on the run above half their height.
std::vector<TPeak> findPeaks(const std::vector<double>& p) {
    std::vector<TPeak> peaks;
    // The profile must not be empty. Only maxima at or above max(0.05, a fifth of the top) count:
    // a top of 0.4 gives a floor of 0.08, a top of 0.1 gives 0.05. The end rows are never maxima.
    const double top = *std::max_element(p.begin(), p.end());
    const double floor = std::max(0.05, 0.2 * top);
    const std::ptrdiff_t n = std::ptrdiff_t(p.size());
    for (std::ptrdiff_t i = 1; i + 1 < n; ++i) {
        // A maximum must be at least its left neighbour and strictly above its right one, so a
        // flat top yields one maximum, at its right end.
        if (!(p[std::size_t(i)] >= floor && p[std::size_t(i)] >= p[std::size_t(i - 1)] &&
              p[std::size_t(i)] > p[std::size_t(i + 1)]))
            continue;
        const double half = 0.5 * p[std::size_t(i)];
        std::ptrdiff_t a = i, b = i;
        while (a > 0 && p[std::size_t(a - 1)] >= half)
            --a;
        while (b + 1 < n && p[std::size_t(b + 1)] >= half)
            ++b;
        // Centroid of the part above half height, with row k's centre at k + 0.5, matching the
        // half-pixel convention of the working image.
        double sum = 0, moment = 0;
        for (std::ptrdiff_t k = a; k <= b; ++k) {
            sum += p[std::size_t(k)] - half;
            moment += (p[std::size_t(k)] - half) * (double(k) + 0.5);
        }
        const TPeak peak{sum > 0 ? moment / sum : double(i) + 0.5, p[std::size_t(i)]};
        // Two maxima without a clear valley between them are one band.
        if (!peaks.empty()) {
            // The valley is the lowest value from the previous band's truncated centre to this
            // maximum. Example: peaks 0.5 and 0.4 with a low of 0.3 merge, since 0.3 > 0.24, and
            // the 0.5 peak is kept.
            const std::ptrdiff_t from = std::ptrdiff_t(peaks.back().Y), to = i;
            double low = peak.Value;
            for (std::ptrdiff_t k = std::max<std::ptrdiff_t>(0, from); k <= to; ++k)
                low = std::min(low, p[std::size_t(k)]);
            if (low > 0.6 * std::min(peak.Value, peaks.back().Value)) {
                if (peak.Value > peaks.back().Value)
                    peaks.back() = peak;
                continue;
            }
        }
        peaks.push_back(peak);
    }
    return peaks;
}

// A line in the making. Points sit at strip centres in increasing x, LastStrip is the last strip
// that extended the chain, and Slope is a running average of its links' slopes.
struct TChain {
    std::vector<TPlanePoint> Points;
    int LastStrip = 0;
    double Slope = 0;
};

// Least-squares y = a + b x + c x^2 through the points; false when singular.
bool fitQuadratic(const std::vector<TPlanePoint>& pts, double& a, double& b, double& c) {
    double s[5] = {0, 0, 0, 0, 0}, t[3] = {0, 0, 0};
    // x is shifted to the first point and divided by the span to the last point (at least 1), so
    // the normal equations stay well conditioned. pts must not be empty.
    const double x0 = pts.front().X, scale = std::max(1.0, pts.back().X - pts.front().X);
    for (const TPlanePoint& p : pts) {
        const double x = (p.X - x0) / scale;
        double xp = 1;
        for (int k = 0; k < 5; ++k) {
            s[k] += xp;
            if (k < 3)
                t[k] += xp * p.Y;
            xp *= x;
        }
    }
    // Normal equations, with s[k] summing u^k and t[k] summing u^k y. LU reports failure when the
    // matrix is singular, for example with fewer than three distinct x.
    cv::Matx33d m(s[0], s[1], s[2], s[1], s[2], s[3], s[2], s[3], s[4]);
    cv::Vec3d r;
    if (!cv::solve(m, cv::Vec3d(t[0], t[1], t[2]), r, cv::DECOMP_LU))
        return false;
    // Back to the unscaled x.
    a = r[0] - r[1] * x0 / scale + r[2] * x0 * x0 / (scale * scale);
    b = r[1] / scale - 2 * r[2] * x0 / (scale * scale);
    c = r[2] / (scale * scale);
    return true;
}

} // namespace

TWorkingPage MakeWorkingPage(const TBitmap32& photo, const TQuad& page, int width, int height) {
    TWorkingPage wp;
    const THomography unit = HomographyFromQuads(RectQuad(1, 1), page, "the page's corners", "the unit square");
    const THomography scale = HomographyFromQuads(RectQuad(width, height), RectQuad(1, 1));
    // scale takes working pixels to the unit square, and unit takes the unit square to the page's
    // quad in the photo.
    wp.ToPhoto = unit.After(scale);
    // A whole-pixel reduction that keeps the page at least as large as the
    // working copy, over the page's bounding box only.
    const auto edge = [](const TPlanePoint& a, const TPlanePoint& b) { return std::hypot(b.X - a.X, b.Y - a.Y); };
    const double pageHeight = std::min(edge(page[0], page[2]), edge(page[1], page[3]));
    // k is the shorter side edge over the working height, floored and kept in 1..16. A page 3300
    // pixels tall going into 1100 rows gives k = 3, so the reduced page stays at least as tall as
    // the working copy.
    const int k = std::clamp(int(pageHeight / height), 1, 16);
    double x0 = 1e18, y0 = 1e18, x1 = -1e18, y1 = -1e18;
    for (const TPlanePoint& p : page) {
        x0 = std::min(x0, p.X), y0 = std::min(y0, p.Y), x1 = std::max(x1, p.X), y1 = std::max(y1, p.Y);
    }
    const int pw = photo.Width(), ph = photo.Height();
    // The box is in reduced pixels, widened by 2 and clamped to pw / k and ph / k. The integer
    // division keeps every k x k block inside the photo.
    const int bx0 = std::clamp(int(std::floor(x0 / k)) - 2, 0, pw / k),
              by0 = std::clamp(int(std::floor(y0 / k)) - 2, 0, ph / k);
    const int bx1 = std::clamp(int(std::ceil(x1 / k)) + 2, 0, pw / k),
              by1 = std::clamp(int(std::ceil(y1 / k)) + 2, 0, ph / k);
    // The image starts white, so a box that clamps to nothing leaves a 1 x 1 white image.
    cv::Mat reduced(std::max(1, by1 - by0), std::max(1, bx1 - bx0), CV_8U, cv::Scalar(255));
    for (int ry = by0; ry < by1; ++ry) {
        std::uint8_t* out = reduced.ptr<std::uint8_t>(ry - by0);
        for (int rx = bx0; rx < bx1; ++rx) {
            std::uint32_t sum = 0;
            for (int j = 0; j < k; ++j) {
                const std::uint32_t* row = photo.ScanLine(ry * k + j) + std::ptrdiff_t(rx) * k;
                for (int i = 0; i < k; ++i) {
                    const std::uint32_t p = row[i];
                    // The weights 77, 150 and 29 sum to 256, so the shift by 8 gives a weighted
                    // mean of the three low bytes. A 16 x 16 block sum stays far inside uint32.
                    sum += (((p >> 16) & 255) * 77 + ((p >> 8) & 255) * 150 + (p & 255) * 29) >> 8;
                }
            }
            out[rx - bx0] = std::uint8_t(sum / std::uint32_t(k * k));
        }
    }
    // Working pixel to reduced pixel: the map to the photo, then / k and the box's offset.
    const THomography toReduced =
        THomography{{1.0 / k, 0, -double(bx0), 0, 1.0 / k, -double(by0), 0, 0, 1}}.After(wp.ToPhoto);
    // OpenCV samples pixel centres at whole numbers; ours are at halves.
    const THomography shiftIn{{1, 0, 0.5, 0, 1, 0.5, 0, 0, 1}}, shiftOut{{1, 0, -0.5, 0, 1, -0.5, 0, 0, 1}};
    const THomography m = shiftOut.After(toReduced.After(shiftIn));
    cv::Matx33d cm(m.M[0], m.M[1], m.M[2], m.M[3], m.M[4], m.M[5], m.M[6], m.M[7], m.M[8]);
    // WARP_INVERSE_MAP makes OpenCV read m as the map from each output pixel to its source in
    // reduced, the direction built above. BORDER_REPLICATE repeats reduced's edge where the page
    // reaches past it.
    cv::warpPerspective(reduced, wp.Gray, cv::Mat(cm), cv::Size(width, height), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                        cv::BORDER_REPLICATE);
    return wp;
}

std::vector<std::vector<TPlanePoint>> TraceTextLines(const cv::Mat& gray, double& spacing) {
    spacing = 0;
    std::vector<std::vector<TPlanePoint>> lines;
    const int w = gray.cols, h = gray.rows;
    // Images under 48 pixels either way give no lines and spacing 0.
    if (w < 48 || h < 48)
        return lines;
    // Ink: darker than its neighbourhood by a clear step.
    cv::Mat ink;
    // The window is odd, about a fortieth of the height and at least 3 (1100 rows give 27). A
    // pixel is ink, value 1, when it is more than 12 levels below its window's mean.
    const int block = std::max(3, (h / 40) | 1);
    cv::adaptiveThreshold(gray, ink, 1, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY_INV, block, 12);
    // Leave out a thin border, where the page's own edge may show.
    const int mx = w / 50, my = h / 80;
    // Strips are about 24 pixels wide, 8 to 48 of them: an 800-pixel-wide page has mx = 16 and 768
    // columns in 32 strips. Each profile entry is the share of ink in that strip's row, and rows
    // in the top and bottom margins stay 0.
    const int strips = std::clamp((w - 2 * mx) / 24, 8, 48);
    const double stripWidth = double(w - 2 * mx) / strips;
    std::vector<std::vector<double>> profile(std::size_t(strips), std::vector<double>(std::size_t(h), 0.0));
    for (int y = my; y < h - my; ++y) {
        const std::uint8_t* row = ink.ptr<std::uint8_t>(y);
        for (int k = 0; k < strips; ++k) {
            const int a = mx + int(k * stripWidth), b = mx + int((k + 1) * stripWidth);
            int count = 0;
            for (int x = a; x < b; ++x)
                count += row[x];
            profile[std::size_t(k)][std::size_t(y)] = double(count) / std::max(1, b - a);
        }
    }
    std::vector<std::vector<TPeak>> peaks{std::size_t(strips)};
    std::vector<double> gaps;
    for (int k = 0; k < strips; ++k) {
        smooth(profile[std::size_t(k)]);
        peaks[std::size_t(k)] = findPeaks(profile[std::size_t(k)]);
        const auto& p = peaks[std::size_t(k)];
        for (std::size_t i = 1; i < p.size(); ++i)
            gaps.push_back(p[i].Y - p[i - 1].Y);
    }
    // Strips with no gaps between bands leave spacing 0, which returns no lines below.
    spacing = median(gaps);
    if (!(spacing >= 3))
        return lines;
    // Chains of peaks from strip to strip, each peak joining the chain whose
    // course it continues best; a chain may skip one strip (a gap between
    // words, a short word).
    const double tolerance = 0.3 * spacing;
    std::vector<TChain> chains;
    std::vector<std::size_t> active;
    for (int k = 0; k < strips; ++k) {
        const double x = mx + (k + 0.5) * stripWidth;
        struct TPair {
            double Cost;
            std::size_t Chain, Peak;
        };
        std::vector<TPair> pairs;
        const auto& here = peaks[std::size_t(k)];
        for (std::size_t c : active) {
            const TChain& chain = chains[c];
            // Each active chain predicts its Y here by extending its slope from its last point.
            // Only peaks within 0.3 spacing of that prediction become candidates.
            const double predicted = chain.Points.back().Y + chain.Slope * (x - chain.Points.back().X);
            for (std::size_t p = 0; p < here.size(); ++p) {
                const double cost = std::fabs(here[p].Y - predicted);
                if (cost < tolerance)
                    pairs.push_back({cost, c, p});
            }
        }
        // Greedy matching by increasing cost: each chain and each peak is used at most once per
        // strip.
        std::sort(pairs.begin(), pairs.end(), [](const TPair& a, const TPair& b) { return a.Cost < b.Cost; });
        std::vector<bool> peakUsed(here.size(), false), chainUsed(chains.size(), false);
        for (const TPair& pr : pairs) {
            if (peakUsed[pr.Peak] || chainUsed[pr.Chain])
                continue;
            peakUsed[pr.Peak] = chainUsed[pr.Chain] = true;
            TChain& chain = chains[pr.Chain];
            const TPlanePoint last = chain.Points.back();
            const double slope = (here[pr.Peak].Y - last.Y) / (x - last.X);
            // The first link sets the slope, and each later one averages with the previous
            // estimate, so older links' weight halves per strip.
            chain.Slope = chain.Points.size() == 1 ? slope : 0.5 * (chain.Slope + slope);
            chain.Points.push_back({x, here[pr.Peak].Y});
            chain.LastStrip = k;
        }
        for (std::size_t p = 0; p < here.size(); ++p)
            if (!peakUsed[p]) {
                // Unmatched peaks start new chains, and chainUsed grows with them to stay aligned
                // by index.
                chains.push_back({{{x, here[p].Y}}, k, 0.0});
                chainUsed.push_back(true);
            }
        // A chain stays active while its last strip is this one or the one before. It survives one
        // strip without a match and is dropped after two.
        active.clear();
        for (std::size_t c = 0; c < chains.size(); ++c)
            if (chains[c].LastStrip >= k - 1)
                active.push_back(c);
    }
    // Long chains that a smooth curve follows closely are lines.
    const std::size_t minPoints = std::size_t(std::max(5, strips / 4));
    // A chain needs at least max(5, strips / 4) points (8 for 32 strips), both before and after
    // dropping points farther than a quarter spacing from its quadratic.
    for (TChain& chain : chains) {
        if (chain.Points.size() < minPoints)
            continue;
        double a, b, c;
        if (!fitQuadratic(chain.Points, a, b, c))
            continue;
        std::vector<TPlanePoint> kept;
        for (const TPlanePoint& p : chain.Points)
            if (std::fabs(p.Y - (a + b * p.X + c * p.X * p.X)) < 0.25 * spacing)
                kept.push_back(p);
        if (kept.size() >= minPoints)
            lines.push_back(std::move(kept));
    }
    return lines;
}

} // namespace quadrata::dewarp
