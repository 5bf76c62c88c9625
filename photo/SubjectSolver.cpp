/*
 * Fits a bilinear corner warp that sends a subject quadrilateral in a photo onto the corners of a
 * W x H output, applies it forward and inverts it. SolveCornersForSubject checks convexity and
 * then solves one 4 x 4 system of bilinear weights for the x and y targets together. MapPhotoPoint
 * evaluates the same weights for one point, and UnmapPhotoPoint inverts them by Newton's method.
 * Points are indexed top-left, top-right, bottom-left, bottom-right, and edges are walked in the
 * ring order 0, 1, 3, 2.
 */
#include "SubjectSolver.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace quadrata {

namespace {

using Row = std::array<long double, 4>;

// Solves A c = b for both right-hand sides by Gaussian elimination with
// partial pivoting. Returns false for a (nearly) singular matrix.
bool solve(std::array<Row, 4> a, std::array<std::array<long double, 2>, 4> b,
           std::array<std::array<long double, 2>, 4>& out) {
    // Each column takes the row with the largest entry at or below the diagonal as its pivot, so
    // every multiplier f has a magnitude of at most 1.
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col]))
                pivot = r;
        // The 1e-12 test is absolute, not scaled to the matrix. When it fails, `out` is left
        // unwritten.
        if (std::fabs(a[pivot][col]) < 1e-12L)
            return false;
        std::swap(a[col], a[pivot]);
        std::swap(b[col], b[pivot]);
        for (int r = col + 1; r < 4; ++r) {
            const long double f = a[r][col] / a[col][col];
            for (int k = col; k < 4; ++k)
                a[r][k] -= f * a[col][k];
            for (int k = 0; k < 2; ++k)
                b[r][k] -= f * b[col][k];
        }
    }
    // Back substitution runs from the last row up. The values out[c] for c > r are already final
    // when row r reads them.
    for (int r = 3; r >= 0; --r)
        for (int k = 0; k < 2; ++k) {
            long double s = b[r][k];
            for (int c = r + 1; c < 4; ++c)
                s -= a[r][c] * out[c][k];
            out[r][k] = s / a[r][r];
        }
    return true;
}

long double cross(const TPlanePoint& o, const TPlanePoint& p, const TPlanePoint& q) {
    return (p.X - o.X) * (q.Y - o.Y) - (p.Y - o.Y) * (q.X - o.X);
}

} // namespace

// u and v are fractions of the photo's width and height, so (0,0) lands on LeftTop and (W,H) on
// RightBottom. photoWidth and photoHeight must be non-zero.
TPlanePoint MapPhotoPoint(const TWarpCorners& c, long double x, long double y, std::int32_t photoWidth,
                          std::int32_t photoHeight) {
    const long double u = x / photoWidth, v = y / photoHeight;
    const long double w0 = (1 - u) * (1 - v), w1 = u * (1 - v), w2 = (1 - u) * v, w3 = u * v;
    return {double(w0 * c.LeftTop.X + w1 * c.RightTop.X + w2 * c.LeftBottom.X + w3 * c.RightBottom.X),
            double(w0 * c.LeftTop.Y + w1 * c.RightTop.Y + w2 * c.LeftBottom.Y + w3 * c.RightBottom.Y)};
}

TWarpCorners SolveCornersForSubject(const TQuad& s, std::int32_t photoWidth, std::int32_t photoHeight,
                                    std::int32_t outWidth, std::int32_t outHeight, const char* what) {
    // Walk the quadrilateral around: top-left, top-right, bottom-right,
    // bottom-left. In picture coordinates (y down) every turn is clockwise,
    // i.e. a positive cross product.
    const TPlanePoint ring[4] = {s[0], s[1], s[3], s[2]};
    // Every turn must be strictly positive, so a collinear triple or a twisted order is refused.
    // For example, with top-right and bottom-left swapped, the walk turns the other way.
    for (int i = 0; i < 4; ++i)
        if (cross(ring[i], ring[(i + 1) % 4], ring[(i + 2) % 4]) <= 0)
            throw PerspectiveError(std::string(what) + ": the points are not a convex quadrilateral in the order "
                                                       "top-left, top-right, bottom-left, bottom-right");

    // Row i holds the weights of subject point i in MapPhotoPoint's order, so corners[0..3] must
    // stand for LeftTop, RightTop, LeftBottom and RightBottom for the solution to match that
    // function.
    std::array<Row, 4> a;
    for (int i = 0; i < 4; ++i) {
        const long double u = (long double)s[std::size_t(i)].X / photoWidth;
        const long double v = (long double)s[std::size_t(i)].Y / photoHeight;
        a[i] = {(1 - u) * (1 - v), u * (1 - v), (1 - u) * v, u * v};
    }
    const std::array<std::array<long double, 2>, 4> b = {{{0, 0},
                                                          {(long double)outWidth, 0},
                                                          {0, (long double)outHeight},
                                                          {(long double)outWidth, (long double)outHeight}}};
    std::array<std::array<long double, 2>, 4> c{};
    if (!solve(a, b, c))
        throw PerspectiveError(std::string(what) + ": these points give no solution (the system is singular)");
    TWarpCorners corners;
    for (int i = 0; i < 4; ++i)
        corners[i] = {c[i][0], c[i][1]};
    return corners;
}

TPlanePoint UnmapPhotoPoint(const TWarpCorners& c, TPlanePoint target, std::int32_t photoWidth,
                            std::int32_t photoHeight, bool* converged) {
    // Newton's method on (u, v) in [0, 1]^2 coordinates of the photo.
    long double u = 0.5L, v = 0.5L;
    bool done = false;
    // Starting at the photo's centre, each step solves the 2 x 2 Jacobian system by Cramer's rule.
    // It stops after 50 steps, on a near-zero determinant, or once both steps fall below 1e-15.
    for (int iteration = 0; iteration < 50 && !done; ++iteration) {
        const long double w0 = (1 - u) * (1 - v), w1 = u * (1 - v), w2 = (1 - u) * v, w3 = u * v;
        const long double fx =
            w0 * c.LeftTop.X + w1 * c.RightTop.X + w2 * c.LeftBottom.X + w3 * c.RightBottom.X - target.X;
        const long double fy =
            w0 * c.LeftTop.Y + w1 * c.RightTop.Y + w2 * c.LeftBottom.Y + w3 * c.RightBottom.Y - target.Y;
        // Partial derivatives of the map by u and v.
        const long double xu = (1 - v) * (c.RightTop.X - c.LeftTop.X) + v * (c.RightBottom.X - c.LeftBottom.X);
        const long double yu = (1 - v) * (c.RightTop.Y - c.LeftTop.Y) + v * (c.RightBottom.Y - c.LeftBottom.Y);
        const long double xv = (1 - u) * (c.LeftBottom.X - c.LeftTop.X) + u * (c.RightBottom.X - c.RightTop.X);
        const long double yv = (1 - u) * (c.LeftBottom.Y - c.LeftTop.Y) + u * (c.RightBottom.Y - c.RightTop.Y);
        const long double det = xu * yv - xv * yu;
        if (std::fabs(det) < 1e-18L)
            break;
        const long double du = (fx * yv - fy * xv) / det;
        const long double dv = (fy * xu - fx * yu) / det;
        u -= du;
        v -= dv;
        done = std::fabs(du) < 1e-15L && std::fabs(dv) < 1e-15L;
    }
    if (converged)
        *converged = done;
    // u and v are not clamped, so a target outside the warped photo gives a point outside the
    // photo.
    return {double(u * photoWidth), double(v * photoHeight)};
}

// Only the four sides are measured, never the diagonals. For example, a 30 x 40 rectangle gives
// 40, not 50.
double LongestEdge(const TQuad& q) {
    const int ring[4] = {0, 1, 3, 2};
    double longest = 0;
    for (int i = 0; i < 4; ++i) {
        const TPlanePoint& a = q[std::size_t(ring[i])];
        const TPlanePoint& b = q[std::size_t(ring[(i + 1) % 4])];
        longest = std::max(longest, std::hypot(b.X - a.X, b.Y - a.Y));
    }
    return longest;
}

} // namespace quadrata
