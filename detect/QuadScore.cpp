// Ranking candidate quadrilaterals by how well edges of the reduced copy back
// their sides, and pulling a chosen one onto those edges.
#include "DetectInternal.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace quadrata::detect::internal {

namespace {

// Gradient across the side (positive when the outside is brighter) and the
// whole gradient's length at a point.
struct TCross {
    float Across;
    float Length;
};

// The gradient sampled bilinearly at pixel-index position p (0 outside the
// picture), taken across the unit normal n. Both planes share the cell and
// the weights, so they are found once.
TCross CrossGradient(const TReduced& r, cv::Point2d p, cv::Point2d n) {
    const cv::Mat& m = r.G;
    const double x = p.x, y = p.y;
    float gx = 0, gy = 0;
    if (x >= 0 && y >= 0 && x <= m.cols - 1 && y <= m.rows - 1) {
        const int x0 = std::min(int(x), m.cols - 2 < 0 ? 0 : m.cols - 2);
        const int y0 = std::min(int(y), m.rows - 2 < 0 ? 0 : m.rows - 2);
        const float fx = float(x - x0), fy = float(y - y0);
        const int y1 = std::min(y0 + 1, m.rows - 1);
        const int x1 = std::min(x0 + 1, m.cols - 1);
        const float* r0 = m.ptr<float>(y0);
        const float* r1 = m.ptr<float>(y1);
        gx = (r0[2 * x0] * (1 - fx) + r0[2 * x1] * fx) * (1 - fy) + (r1[2 * x0] * (1 - fx) + r1[2 * x1] * fx) * fy;
        gy = (r0[2 * x0 + 1] * (1 - fx) + r0[2 * x1 + 1] * fx) * (1 - fy) +
             (r1[2 * x0 + 1] * (1 - fx) + r1[2 * x1 + 1] * fx) * fy;
    }
    return {float(gx * n.x + gy * n.y), std::sqrt(gx * gx + gy * gy)};
}

// Outward unit normal of the side a -> b of a clockwise (on screen) quadrilateral.
cv::Point2d OutwardNormal(cv::Point2d a, cv::Point2d b) {
    const cv::Point2d d = b - a;
    const double len = std::hypot(d.x, d.y);
    return {d.y / len, -d.x / len};
}

double InteriorCos(const TCyclicQuad& q, int i) {
    const cv::Point2d a = q[(i + 3) % 4] - q[i], b = q[(i + 1) % 4] - q[i];
    return (a.x * b.x + a.y * b.y) / (std::hypot(a.x, a.y) * std::hypot(b.x, b.y));
}

// The share of a side's samples lying on an edge that runs along it. Edges
// of the side's main sign count fully, those of the other sign (a background
// turning from darker to brighter than the subject) a little over half.
// With `bow`, the edge may stray from the straight side by up to that share
// of the side's length at its middle (less towards the corners): a curled
// page's side is a curve between its corners.
// With `inside` (for an outline with a corner beyond the frame), only the
// samples inside the picture count, and `inside` receives their share.
double SideSupport(const TReduced& r, cv::Point2d a, cv::Point2d b, double spacing, double bow,
                   double* inside = nullptr) {
    const cv::Point2d d = b - a;
    const double len = std::hypot(d.x, d.y);
    const cv::Point2d n = OutwardNormal(a, b);
    int samples = std::max(8, int(len / spacing));
    const int all = samples;
    int pos = 0, neg = 0;
    for (int k = 0; k < all; ++k) {
        const double s = 0.04 + 0.92 * (k + 0.5) / all;
        const cv::Point2d p = a + s * d;
        if (inside && (p.x < 0 || p.y < 0 || p.x > r.G.cols - 1 || p.y > r.G.rows - 1)) {
            --samples;
            continue;
        }
        float best = 0;
        const int reach = 1 + int(bow * len * 4 * s * (1 - s));
        for (int t = -reach; t <= reach; ++t) {
            const TCross c = CrossGradient(r, p + double(t) * n, n);
            if (std::abs(c.Across) >= r.EdgeLevel && std::abs(c.Across) >= 0.9f * c.Length &&
                std::abs(c.Across) > std::abs(best))
                best = c.Across;
        }
        if (best > 0)
            ++pos;
        else if (best < 0)
            ++neg;
    }
    if (inside)
        *inside = double(samples) / all;
    return samples > 0 ? (std::max(pos, neg) + 0.6 * std::min(pos, neg)) / samples : 0;
}

} // namespace

double RunOnPastCorners(const TReduced& r, const TCyclicQuad& q) {
    double sum = 0;
    for (int i = 0; i < 4; ++i) {
        const cv::Point2d a = q[i], b = q[(i + 1) % 4];
        const cv::Point2d d = b - a;
        const double len = std::hypot(d.x, d.y);
        if (!(len > 0))
            continue;
        const cv::Point2d t = d * (1 / len), n = OutwardNormal(a, b);
        const double reach = std::max(6.0, 0.12 * len);
        for (int end = 0; end < 2; ++end) {
            const cv::Point2d from = end ? b : a, dir = end ? t : -t;
            int backed = 0, samples = 0;
            for (double s = 2; s <= reach; s += 1) {
                const cv::Point2d p = from + s * dir;
                if (p.x < 0 || p.y < 0 || p.x > r.G.cols - 1 || p.y > r.G.rows - 1)
                    break;
                ++samples;
                for (int o = -1; o <= 1; ++o) {
                    const TCross c = CrossGradient(r, p + double(o) * n, n);
                    if (std::abs(c.Across) >= r.EdgeLevel && std::abs(c.Across) >= 0.9f * c.Length) {
                        ++backed;
                        break;
                    }
                }
            }
            sum += samples ? double(backed) / samples : 0;
        }
    }
    return sum / 8;
}

std::array<double, 4> SideSteps(const TReduced& r, const TCyclicQuad& q, std::array<double, 4>* stepShare) {
    std::array<double, 4> steps{};
    if (stepShare)
        stepShare->fill(1);
    const double off = std::max(2.0, 0.006 * std::max(r.Bgr.cols, r.Bgr.rows));
    auto colour = [&](cv::Point2d p, float out[3]) {
        const int x = std::clamp(int(std::lround(p.x)), 0, r.Bgr.cols - 1);
        const int y = std::clamp(int(std::lround(p.y)), 0, r.Bgr.rows - 1);
        const cv::Vec3b v = r.Bgr.at<cv::Vec3b>(y, x);
        for (int c = 0; c < 3; ++c)
            out[c] = v[c];
    };
    for (int i = 0; i < 4; ++i) {
        const cv::Point2d a = q[i], b = q[(i + 1) % 4];
        if (!(std::hypot(b.x - a.x, b.y - a.y) > 0))
            continue;
        const cv::Point2d n = OutwardNormal(a, b);
        // A curled page's side strays from the straight line between its
        // corners, so the step is also looked for farther out.
        double best = -1;
        for (const double reach : {off, 3 * off, 6 * off}) {
            std::vector<double> diffs, lines;
            for (int k = 0; k < 24; ++k) {
                const cv::Point2d p = a + (0.1 + 0.8 * (k + 0.5) / 24) * (b - a);
                const cv::Point2d po = p + reach * n, pi = p - reach * n;
                if (po.x < 0 || po.y < 0 || po.x > r.Bgr.cols - 1 || po.y > r.Bgr.rows - 1)
                    continue;
                float ci[3], co[3];
                colour(pi, ci);
                colour(po, co);
                auto diff = [](const float* x, const float* y) {
                    return (std::abs(x[0] - y[0]) + std::abs(x[1] - y[1]) + std::abs(x[2] - y[2])) / 3.0;
                };
                diffs.push_back(diff(ci, co));
                if (reach == off) {
                    // The largest change from either side to the line itself.
                    double line = diffs.back();
                    for (const double t : {-0.5 * off, 0.0, 0.5 * off}) {
                        float cl[3];
                        colour(p + t * n, cl);
                        line = std::max({line, diff(cl, ci), diff(cl, co)});
                    }
                    lines.push_back(line);
                }
            }
            if (diffs.size() < 6)
                break; // the side lies along the frame's border: -1
            std::nth_element(diffs.begin(), diffs.begin() + long(diffs.size() / 2), diffs.end());
            best = std::max(best, diffs[diffs.size() / 2]);
            if (stepShare && !lines.empty()) {
                std::nth_element(lines.begin(), lines.begin() + long(lines.size() / 2), lines.end());
                (*stepShare)[std::size_t(i)] = best / std::max(4.0, lines[lines.size() / 2]);
            }
        }
        steps[std::size_t(i)] = best;
    }
    return steps;
}

TQuadScore ScoreQuad(const TReduced& r, const TCyclicQuad& q, double spacing, double bow, unsigned bowed) {
    TQuadScore s;
    if (!IsConvex(q) || QuadArea(q) <= 0)
        return s;
    const double w = r.G.cols, h = r.G.rows;
    const double areaShare = QuadArea(q) / (w * h);
    if (areaShare < kLeastAreaShare)
        return s;
    const double margin = 0.02 * std::max(w, h), outMargin = kCornerOutShare * std::max(w, h);
    int out = 0;
    for (const cv::Point2d& p : q) {
        if (p.x < -outMargin || p.y < -outMargin || p.x > w - 1 + outMargin || p.y > h - 1 + outMargin)
            return s;
        out += p.x < -margin || p.y < -margin || p.x > w - 1 + margin || p.y > h - 1 + margin;
    }
    if (out > 1)
        return s;
    // A strip far longer than wide is a rule or a bar, not a subject.
    const double across = 0.5 * (cv::norm(q[1] - q[0]) + cv::norm(q[2] - q[3]));
    const double down = 0.5 * (cv::norm(q[3] - q[0]) + cv::norm(q[2] - q[1]));
    if (std::max(across, down) > 8 * std::min(across, down))
        return s;
    for (int i = 0; i < 4; ++i) {
        const double c = InteriorCos(q, i);
        if (c > std::cos(25 * CV_PI / 180) || c < std::cos(155 * CV_PI / 180))
            return s;
        const cv::Point2d d = q[(i + 1) % 4] - q[i];
        if (std::hypot(d.x, d.y) < 12)
            return s;
    }
    s.Valid = true;
    // A side with both ends on one border of the frame. One such side, or
    // two opposite ones, is the frame cutting the subject; two that meet,
    // or more, outline the frame itself and count as unbacked.
    const double tolerance = std::max(2.0, 0.01 * std::max(w, h));
    const auto onBorder = [&](cv::Point2d a, cv::Point2d b) {
        return (a.x <= tolerance && b.x <= tolerance) || (a.y <= tolerance && b.y <= tolerance) ||
               (a.x >= w - 1 - tolerance && b.x >= w - 1 - tolerance) ||
               (a.y >= h - 1 - tolerance && b.y >= h - 1 - tolerance);
    };
    std::array<bool, 4> cut{};
    for (int i = 0; i < 4; ++i)
        cut[std::size_t(i)] = onBorder(q[i], q[(i + 1) % 4]);
    const int cutCount = int(std::count(cut.begin(), cut.end(), true));
    const bool frameCuts = cutCount == 1 || (cutCount == 2 && cut[0] == cut[2]);
    if (!frameCuts)
        cut.fill(false);
    s.CornerOut = out == 1;
    std::array<double, 4> sides{};
    for (int i = 0; i < 4; ++i) {
        if (cut[std::size_t(i)])
            continue;
        double inside = 1;
        sides[std::size_t(i)] =
            SideSupport(r, q[i], q[(i + 1) % 4], spacing, (bowed >> i) & 1 ? bow : 0, s.CornerOut ? &inside : nullptr);
        // A side mostly beyond the frame shows too little to judge: it is
        // cut as a side along the border is.
        if (inside < 0.4)
            cut[std::size_t(i)] = true;
    }
    s.CutSides = int(std::count(cut.begin(), cut.end(), true));
    if (s.CutSides > 2 || (s.CutSides == 2 && cut[0] != cut[2]))
        return TQuadScore{};
    double sum = 0, least = 1;
    for (int i = 0; i < 4; ++i) {
        if (cut[std::size_t(i)])
            continue;
        sum += sides[std::size_t(i)];
        least = std::min(least, sides[std::size_t(i)]);
    }
    // A cut side is backed as well as the subject's own sides on average.
    sum += s.CutSides * sum / (4 - s.CutSides);
    // Fingers holding the page hide part of a side, so the weakest side
    // counts, but not alone.
    s.Support = 0.7 * sum / 4 + 0.3 * least;
    // Among equally well-backed outlines the larger one is the subject (a
    // picture printed on a page is not the page), and the one nearer the
    // middle: people aim at what they photograph.
    const cv::Point2d centre = 0.25 * (q[0] + q[1] + q[2] + q[3]);
    const double offCentre = std::hypot(centre.x - (w - 1) / 2, centre.y - (h - 1) / 2) / (0.5 * std::hypot(w, h));
    s.Score = s.Support * (0.75 + 0.25 * std::sqrt(std::min(1.0, areaShare / 0.4))) * (1 - 0.2 * offCentre);
    // An outline the frame cuts is only taken where no whole one is as good.
    if (s.Cut())
        s.Score *= 0.85;
    // Nor is a very small one: most often a detail of the scene or of the
    // page (a label, a picture printed on it).
    if (areaShare < kSmallAreaShare)
        s.Score *= 0.8;
    return s;
}

TCyclicQuad RefineOnReduced(const TReduced& r, const TCyclicQuad& q) {
    std::array<TFittedLine, 4> lines;
    for (int i = 0; i < 4; ++i) {
        const cv::Point2d a = q[i], b = q[(i + 1) % 4];
        const cv::Point2d d = b - a;
        const double len = std::hypot(d.x, d.y);
        const cv::Point2d n = OutwardNormal(a, b);
        const int samples = std::max(8, int(len));
        std::vector<cv::Point2d> pts;
        std::vector<double> wts;
        std::vector<float> across;
        int pos = 0, neg = 0;
        std::vector<std::pair<cv::Point2d, float>> found;
        for (int k = 0; k < samples; ++k) {
            const cv::Point2d p = a + (0.05 + 0.9 * (k + 0.5) / samples) * d;
            // The strongest crossing edge within three pixels, to a quarter pixel.
            float best = 0;
            double bestT = 0;
            std::array<float, 25> prof{};
            for (int j = 0; j < 25; ++j) {
                const TCross c = CrossGradient(r, p + (-3 + 0.25 * j) * n, n);
                prof[std::size_t(j)] = c.Across;
                if (std::abs(c.Across) >= 0.9f * c.Length && std::abs(c.Across) > std::abs(best)) {
                    best = c.Across;
                    bestT = -3 + 0.25 * j;
                }
            }
            if (std::abs(best) < 0.7f * r.EdgeLevel)
                continue;
            (best > 0 ? pos : neg)++;
            found.push_back({p + bestT * n, best});
        }
        const bool brighterOutside = pos >= neg;
        for (const auto& [pt, v] : found)
            if ((v > 0) == brighterOutside) {
                pts.push_back(pt);
                wts.push_back(std::abs(v));
            }
        if (!FitLineRobust(pts, wts, std::max(6, samples / 4), lines[std::size_t(i)])) {
            lines[std::size_t(i)].Centre = a;
            lines[std::size_t(i)].Dir = d * (1 / len);
        }
    }
    TCyclicQuad out;
    for (int i = 0; i < 4; ++i) {
        const TFittedLine& prev = lines[std::size_t((i + 3) % 4)];
        const TFittedLine& cur = lines[std::size_t(i)];
        if (!Intersect(prev.Centre, prev.Centre + prev.Dir, cur.Centre, cur.Centre + cur.Dir, out[i]))
            return q;
        if (std::hypot(out[i].x - q[i].x, out[i].y - q[i].y) > 8)
            return q;
    }
    return IsConvex(out) ? out : q;
}

} // namespace quadrata::detect::internal
