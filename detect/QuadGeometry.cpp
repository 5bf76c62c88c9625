// Small geometry of quadrilaterals and lines for the detector.
#include "DetectInternal.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace quadrata::detect::internal {

// Signed shoelace area: for (0,0),(1,0),(1,1),(0,1) the cross terms are 0,1,1,0, so the result is
// 2/2 = 1. It is positive for clockwise order on screen (y down) and negative for the reverse.
double QuadArea(const TCyclicQuad& q) {
    double a = 0;
    for (int i = 0; i < 4; ++i) {
        const cv::Point2d& p = q[i];
        const cv::Point2d& n = q[(i + 1) % 4];
        a += p.x * n.y - n.x * p.y;
    }
    return a / 2;
}

// Every corner's turn (cross product of consecutive sides) must have the same sign. Either winding
// passes, but a zero or non-finite turn, such as collinear or repeated corners, fails.
bool IsConvex(const TCyclicQuad& q) {
    int sign = 0;
    for (int i = 0; i < 4; ++i) {
        const cv::Point2d a = q[(i + 1) % 4] - q[i];
        const cv::Point2d b = q[(i + 2) % 4] - q[(i + 1) % 4];
        const double c = a.x * b.y - a.y * b.x;
        if (!std::isfinite(c) || c == 0)
            return false;
        const int s = c > 0 ? 1 : -1;
        if (sign == 0)
            sign = s;
        else if (s != sign)
            return false;
    }
    return true;
}

TCyclicQuad Normalised(const TCyclicQuad& q) {
    TCyclicQuad c = q;
    // Swapping the two opposite corners reverses the winding, so the result always has positive
    // area.
    if (QuadArea(c) < 0)
        std::swap(c[1], c[3]);
    int start = 0;
    double bestCos = -2;
    // The first side becomes the one pointing most nearly along +x. Ties keep the earliest, and a
    // zero-length side scores -1.
    for (int i = 0; i < 4; ++i) {
        const cv::Point2d d = c[(i + 1) % 4] - c[i];
        const double len = std::hypot(d.x, d.y);
        const double cosToRight = len > 0 ? d.x / len : -1;
        if (cosToRight > bestCos) {
            bestCos = cosToRight;
            start = i;
        }
    }
    TCyclicQuad out;
    for (int i = 0; i < 4; ++i)
        out[i] = c[(start + i) % 4];
    return out;
}

// Crosses the infinite lines, not the segments. The test rejects near-parallel lines, where the
// sine of their angle is at most 1e-9, and zero-length directions, since `!(>)` also catches NaN.
bool Intersect(cv::Point2d a1, cv::Point2d a2, cv::Point2d b1, cv::Point2d b2, cv::Point2d& out) {
    const cv::Point2d r = a2 - a1, s = b2 - b1;
    const double den = r.x * s.y - r.y * s.x;
    const double scale = std::hypot(r.x, r.y) * std::hypot(s.x, s.y);
    if (!(std::abs(den) > 1e-9 * scale))
        return false;
    const cv::Point2d ab = b1 - a1;
    const double t = (ab.x * s.y - ab.y * s.x) / den;
    out = a1 + t * r;
    return std::isfinite(out.x) && std::isfinite(out.y);
}

// Iteratively reweighted total least squares over six passes. Each pass recomputes the weights
// from the caller's base `weights` (indexed alongside `pts`), so the biweight never compounds.
bool FitLineRobust(const std::vector<cv::Point2d>& pts, const std::vector<double>& weights, int minPoints,
                   TFittedLine& out) {
    const std::size_t n = pts.size();
    if (n < std::size_t(std::max(2, minPoints)))
        return false;
    std::vector<double> w(weights.begin(), weights.end());
    std::vector<double> res(n);
    TFittedLine line;
    for (int iter = 0; iter < 6; ++iter) {
        double sw = 0, cx = 0, cy = 0;
        for (std::size_t i = 0; i < n; ++i) {
            sw += w[i];
            cx += w[i] * pts[i].x;
            cy += w[i] * pts[i].y;
        }
        if (!(sw > 0))
            return false;
        cx /= sw;
        cy /= sw;
        double sxx = 0, sxy = 0, syy = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const double dx = pts[i].x - cx, dy = pts[i].y - cy;
            sxx += w[i] * dx * dx;
            sxy += w[i] * dx * dy;
            syy += w[i] * dy * dy;
        }
        // Direction of largest spread: the eigenvector of the scatter matrix.
        const double angle = 0.5 * std::atan2(2 * sxy, sxx - syy);
        line.Centre = {cx, cy};
        line.Dir = {std::cos(angle), std::sin(angle)};
        for (std::size_t i = 0; i < n; ++i) {
            const cv::Point2d d = pts[i] - line.Centre;
            // Perpendicular distance, because Dir is a unit vector.
            res[i] = std::abs(d.x * line.Dir.y - d.y * line.Dir.x);
        }
        // Tukey's biweight around a scale taken from the median residual.
        std::vector<double> sorted(res);
        std::nth_element(sorted.begin(), sorted.begin() + n / 2, sorted.end());
        // The 0.25 floor keeps a near-perfect fit from rejecting everything. A median residual of
        // 0.1 gives sigma 0.25 and c 0.875, so points 0.875 or farther off get weight 0.
        const double sigma = std::max(0.25, 1.4826 * sorted[n / 2]);
        const double c = 3.5 * sigma;
        for (std::size_t i = 0; i < n; ++i) {
            const double u = res[i] / c;
            w[i] = u < 1 ? weights[i] * (1 - u * u) * (1 - u * u) : 0;
        }
    }
    // The RMS is unweighted, over the points the last pass kept.
    double sumSq = 0;
    int kept = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (w[i] > 0) {
            sumSq += res[i] * res[i];
            ++kept;
        }
    if (kept < std::max(2, minPoints))
        return false;
    line.Rms = std::sqrt(sumSq / kept);
    line.Kept = kept;
    out = line;
    return true;
}

} // namespace quadrata::detect::internal
