/*
 * Fits a photo-to-output warp from four user-picked subject points and maps photo points through
 * it. MapPhotoPoint applies the bilinear blend of the four warp corners. SolveCornersForSubject
 * first checks that the points form a convex quadrilateral. It then builds one 4 x 4 matrix of
 * those blend weights and calls solve once for both coordinates. A failed check or a singular
 * system becomes a UsageError.
 */
#include "SubjectSolver.h"

#include <cmath>

namespace quadrata::cli {

namespace {

using Row = std::array<long double, 4>;

// Solves A c = b for both right-hand sides by Gaussian elimination with
// partial pivoting. Returns false for a (nearly) singular matrix.
bool solve(std::array<Row, 4> a, std::array<std::array<long double, 2>, 4> b,
           std::array<std::array<long double, 2>, 4>& out) {
    // Forward elimination: each column's pivot row is swapped up, then that column is zeroed in
    // every row below it.
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col]))
                pivot = r;
        // A pivot this small means no usable row is left for the column, so the matrix counts as
        // singular and out is left untouched.
        if (std::fabs(a[pivot][col]) < 1e-12L)
            return false;
        std::swap(a[col], a[pivot]);
        // The right-hand sides must swap with their rows, or the solution would belong to
        // reordered equations.
        std::swap(b[col], b[pivot]);
        for (int r = col + 1; r < 4; ++r) {
            const long double f = a[r][col] / a[col][col];
            for (int k = col; k < 4; ++k)
                a[r][k] -= f * a[col][k];
            for (int k = 0; k < 2; ++k)
                b[r][k] -= f * b[col][k];
        }
    }
    // Back substitution from the last row up: out[c] for every c above r is already final when row
    // r reads it.
    for (int r = 3; r >= 0; --r)
        for (int k = 0; k < 2; ++k) {
            long double s = b[r][k];
            for (int c = r + 1; c < 4; ++c)
                s -= a[r][c] * out[c][k];
            out[r][k] = s / a[r][r];
        }
    return true;
}

long double cross(const TPoint2& o, const TPoint2& p, const TPoint2& q) {
    return (p.X - o.X) * (q.Y - o.Y) - (p.Y - o.Y) * (q.X - o.X);
}

} // namespace

TPoint2 MapPhotoPoint(const TWarpCorners& c, long double x, long double y, std::int32_t photoWidth,
                      std::int32_t photoHeight) {
    // Photo point scaled to 0..1 on each axis, so the weights below sum to 1.
    const long double u = x / photoWidth, v = y / photoHeight;
    // Bilinear weights in the corner order LT, RT, LB, RB; at the centre (u = v = 0.5) each is
    // 0.25, giving the average of the four corners.
    const long double w0 = (1 - u) * (1 - v), w1 = u * (1 - v), w2 = (1 - u) * v, w3 = u * v;
    return {w0 * c.LeftTop.X + w1 * c.RightTop.X + w2 * c.LeftBottom.X + w3 * c.RightBottom.X,
            w0 * c.LeftTop.Y + w1 * c.RightTop.Y + w2 * c.LeftBottom.Y + w3 * c.RightBottom.Y};
}

TWarpCorners SolveCornersForSubject(const std::array<TPoint2, 4>& s, std::int32_t photoWidth, std::int32_t photoHeight,
                                    std::int32_t outWidth, std::int32_t outHeight) {
    // Walk the quadrilateral around: top-left, top-right, bottom-right,
    // bottom-left. In picture coordinates (y down) every turn is clockwise,
    // i.e. a positive cross product.
    const TPoint2 ring[4] = {s[0], s[1], s[3], s[2]};
    // A zero cross product (three points in a line) is rejected as well as a reflex or misordered
    // turn.
    for (int i = 0; i < 4; ++i)
        if (cross(ring[i], ring[(i + 1) % 4], ring[(i + 2) % 4]) <= 0)
            throw UsageError("--subject: the points are not a convex quadrilateral in the order "
                             "top-left, top-right, bottom-left, bottom-right");

    std::array<Row, 4> a;
    // Row i holds subject point i's weights, so column j multiplies the unknown corner with weight
    // j.
    for (int i = 0; i < 4; ++i) {
        const long double u = s[i].X / photoWidth, v = s[i].Y / photoHeight;
        a[i] = {(1 - u) * (1 - v), u * (1 - v), (1 - u) * v, u * v};
    }
    // Each subject point's target is one output corner, in the same top-left, top-right,
    // bottom-left, bottom-right order as the points.
    const std::array<std::array<long double, 2>, 4> b = {{{0, 0},
                                                          {(long double)outWidth, 0},
                                                          {0, (long double)outHeight},
                                                          {(long double)outWidth, (long double)outHeight}}};
    std::array<std::array<long double, 2>, 4> c{};
    if (!solve(a, b, c))
        throw UsageError("--subject: these points give no solution (the system is singular)");
    // Row i of the solution holds the x and y of the corner whose weight sits in column i.
    TWarpCorners corners;
    for (int i = 0; i < 4; ++i)
        corners[i] = {c[i][0], c[i][1]};
    return corners;
}

} // namespace quadrata::cli
