/*
 * Models a page as a bent sheet seen by a pinhole camera. The sheet is a frame in camera space
 * (Origin at a corner, AxisX, AxisY, Normal) plus a depth profile along the width that is zero at
 * both side edges. FlatSurface builds the frame and camera from the page's four photo corners and
 * leaves Profile untouched. Project takes a sheet point to the photo, and Intersect takes a photo
 * pixel back onto the sheet by Newton steps along its camera ray. ArcLengths and FlatPageMap
 * unroll the profile so that output columns are spaced evenly along the bent sheet rather than
 * along its chord.
 */
#include "DewarpInternal.h"

#include "TrueProportions.h"

#include <algorithm>
#include <cmath>

namespace quadrata::dewarp {

namespace {

using TVec = std::array<double, 3>;

TVec cross(const TVec& a, const TVec& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const TVec& a, const TVec& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
double norm(const TVec& a) {
    return std::sqrt(dot(a, a));
}

} // namespace

// xi = x / ChordWidth, and the factor xi (1 - xi) pins the sheet to the chord at both edges:
// Depth(0) = Depth(ChordWidth) = 0 whatever Profile holds. The cubic in xi is in Horner form, with
// Profile[0] as its constant term.
double TPageSurface::Depth(double x) const {
    const double xi = x / ChordWidth;
    const double poly = Profile[0] + xi * (Profile[1] + xi * (Profile[2] + xi * Profile[3]));
    return ChordWidth * xi * (1.0 - xi) * poly;
}

// The ChordWidth factor in Depth cancels the 1 / ChordWidth of d xi / dx, leaving the product rule
// on xi (1 - xi) times the cubic. Example: Profile = {1, 0, 0, 0} gives slope 1 at x = 0 and -1 at
// x = ChordWidth.
double TPageSurface::DepthSlope(double x) const {
    const double xi = x / ChordWidth;
    const double poly = Profile[0] + xi * (Profile[1] + xi * (Profile[2] + xi * Profile[3]));
    const double dpoly = Profile[1] + xi * (2.0 * Profile[2] + xi * 3.0 * Profile[3]);
    return (1.0 - 2.0 * xi) * poly + xi * (1.0 - xi) * dpoly;
}

// Builds the camera-space point, then divides by its depth c[2]. A point on or behind the camera
// plane, or a NaN depth, gives a NaN pair.
TPlanePoint TPageSurface::Project(double x, double y, double z) const {
    TVec c;
    for (int k = 0; k < 3; ++k)
        c[std::size_t(k)] =
            Origin[std::size_t(k)] + x * AxisX[std::size_t(k)] + y * AxisY[std::size_t(k)] + z * Normal[std::size_t(k)];
    if (!(c[2] > 0))
        return {std::nan(""), std::nan("")};
    return {Focal * c[0] / c[2] + Cx, Focal * c[1] / c[2] + Cy};
}

std::optional<TPlanePoint> TPageSurface::Intersect(TPlanePoint photo) const {
    // Page coordinates along the ray lambda * d: B^-1 (lambda d - Origin),
    // B = [AxisX AxisY Normal].
    const TVec d{(photo.X - Cx) / Focal, (photo.Y - Cy) / Focal, 1.0};
    // A non-zero determinant is needed because AxisX and AxisY need not be orthogonal, so the full
    // frame is inverted rather than transposed.
    const TVec c0 = cross(AxisY, Normal), c1 = cross(Normal, AxisX), c2 = cross(AxisX, AxisY);
    const double det = dot(AxisX, c0);
    if (!(std::fabs(det) > 1e-12))
        return std::nullopt;
    // Rows of the inverse are the cross products over the determinant.
    const TVec e{dot(c0, d) / det, dot(c1, d) / det, dot(c2, d) / det};
    const TVec o{dot(c0, Origin) / det, dot(c1, Origin) / det, dot(c2, Origin) / det};
    if (!(std::fabs(e[2]) > 1e-12))
        return std::nullopt;
    // Start where the ray crosses the flat frame (z = 0). Newton then solves z(lambda) =
    // Depth(x(lambda)); fd is that equation's derivative in lambda, with dx/dlambda = e[0] and
    // dz/dlambda = e[2].
    double lambda = o[2] / e[2];
    for (int i = 0; i < 12; ++i) {
        const double x = lambda * e[0] - o[0];
        const double f = lambda * e[2] - o[2] - Depth(x);
        const double fd = e[2] - DepthSlope(x) * e[0];
        if (!(std::fabs(fd) > 1e-12))
            return std::nullopt;
        const double step = f / fd;
        lambda -= step;
        // Stop once a step is negligible against lambda. After 12 steps the last value stands,
        // converged or not.
        if (std::fabs(step) <= 1e-13 * std::fabs(lambda))
            break;
    }
    // A non-positive lambda would put the hit behind the camera.
    if (!(lambda > 0) || !std::isfinite(lambda))
        return std::nullopt;
    return TPlanePoint{lambda * e[0] - o[0], lambda * e[1] - o[1]};
}

// Peak |Depth| over 101 evenly spaced samples, as a share of ChordWidth, so a sheet bulging by a
// tenth of its width reads 0.1.
double TPageSurface::RelativeDepth() const {
    double most = 0;
    for (int i = 0; i <= 100; ++i)
        most = std::max(most, std::fabs(Depth(ChordWidth * i / 100.0)));
    return most / ChordWidth;
}

TPageSurface FlatSurface(const TQuad& page, std::int32_t w, std::int32_t h, double focal) {
    const THomography unit = HomographyFromQuads(RectQuad(1, 1), page, "the page's corners", "the unit square");
    TPageSurface s;
    s.Cx = w / 2.0;
    s.Cy = h / 2.0;
    const double longSide = std::max(w, h);
    // A focal length outside 0.2 to 20 times the long side counts as unknown. The corners' own
    // estimate is then taken if it lies within 0.4 to 4 times the long side; otherwise 0.8 times
    // the long side is used, which is 3200 pixels for a 4000 x 3000 photo.
    if (!(focal > 0.2 * longSide && focal < 20 * longSide)) {
        focal = 0;
        try {
            const TProportionEstimate e = EstimateProportions(page, w, h, 0);
            if (e.Method == TProportionMethod::FocalFromCorners && e.FocalPixels > 0.4 * longSide &&
                e.FocalPixels < 4 * longSide)
                focal = e.FocalPixels;
        } catch (const PerspectiveError&) {
        }
        // A phone camera's main lens sees about 65 degrees across the diagonal.
        if (focal == 0)
            focal = 0.8 * longSide;
    }
    s.Focal = focal;
    // K^-1 times the unit square's map: its columns are the chord's
    // direction, the generators' direction and the top-left corner.
    const auto& m = unit.M;
    TVec col[3];
    // Applies K^-1 = [1/f 0 -Cx/f; 0 1/f -Cy/f; 0 0 1] to each column of the row-major M.
    for (int j = 0; j < 3; ++j)
        col[j] = {(m[std::size_t(j)] - s.Cx * m[std::size_t(6 + j)]) / focal,
                  (m[std::size_t(3 + j)] - s.Cy * m[std::size_t(6 + j)]) / focal, m[std::size_t(6 + j)]};
    // The homography's scale is arbitrary. Dividing by the second column's length makes the page
    // one unit high, so ChordWidth becomes width over height and y runs 0 to 1 across the page.
    const double height = norm(col[1]);
    if (!(height > 0))
        throw PerspectiveError("the page's corners give no plane");
    for (TVec& c : col)
        for (double& v : c)
            v /= height;
    s.ChordWidth = norm(col[0]);
    for (int k = 0; k < 3; ++k) {
        s.AxisX[std::size_t(k)] = col[0][std::size_t(k)] / s.ChordWidth;
        s.AxisY[std::size_t(k)] = col[1][std::size_t(k)];
        s.Origin[std::size_t(k)] = col[2][std::size_t(k)];
    }
    TVec n = cross(s.AxisX, s.AxisY);
    const double nl = norm(n);
    // Dividing by a positive length keeps the homography's sign, so Origin[2] > 0 here also
    // requires M[8] > 0.
    if (!(nl > 1e-9) || !(s.Origin[2] > 0))
        throw PerspectiveError("the page's corners give no plane");
    for (double& v : n)
        v /= nl;
    // Positive depth comes toward the camera.
    if (dot(n, s.Origin) > 0)
        for (double& v : n)
            v = -v;
    s.Normal = n;
    return s;
}

// Trapezoid rule on sqrt(1 + slope^2). arc[i] is the sheet's length from the left edge to i
// ChordWidth / samples, so arc[0] = 0 and arc.back() is the full unrolled width. samples must be
// positive.
std::vector<double> ArcLengths(const TPageSurface& s, int samples) {
    std::vector<double> arc(std::size_t(samples) + 1, 0.0);
    const double dx = s.ChordWidth / samples;
    double prev = std::sqrt(1.0 + s.DepthSlope(0) * s.DepthSlope(0));
    for (int i = 1; i <= samples; ++i) {
        const double slope = s.DepthSlope(dx * i);
        const double here = std::sqrt(1.0 + slope * slope);
        arc[std::size_t(i)] = arc[std::size_t(i - 1)] + 0.5 * (prev + here) * dx;
        prev = here;
    }
    return arc;
}

TGridMap FlatPageMap(const TPageSurface& s, std::int32_t width, std::int32_t height) {
    TGridMap g = TGridMap::ForOutput(width, height, 8);
    // For an empty output, returns before any node is filled.
    if (width <= 0 || height <= 0)
        return g;
    constexpr int kSamples = 4096;
    const std::vector<double> arc = ArcLengths(s, kSamples);
    const double total = arc.back();
    const double dx = s.ChordWidth / kSamples;
    // X of each column of nodes, by the arc length it unrolls to.
    std::vector<double> columnX(std::size_t(g.Columns));
    std::size_t k = 0;
    // Output columns spread evenly over the unrolled arc. Because want grows with i, k only moves
    // forward, so the inversion is one pass over arc. Example: width 800, Step 8, column 50 wants
    // 400 / 800 of total, interpolated between the two arc samples around it.
    for (std::int32_t i = 0; i < g.Columns; ++i) {
        const double want = total * (double(i) * g.Step / width);
        double x;
        if (want >= total) {
            // Beyond the right edge: on along the profile's last direction.
            const double slope = s.DepthSlope(s.ChordWidth);
            x = s.ChordWidth + (want - total) / std::sqrt(1.0 + slope * slope);
        } else {
            while (k + 1 < arc.size() && arc[k + 1] < want)
                ++k;
            const double span = arc[k + 1] - arc[k];
            x = dx * (double(k) + (span > 0 ? (want - arc[k]) / span : 0.0));
        }
        columnX[std::size_t(i)] = x;
    }
    // Rows spread evenly over the page's unit height. Each node holds the photo point that the
    // output pixel at (i Step, j Step) samples.
    for (std::int32_t j = 0; j < g.Rows; ++j) {
        const double y = double(j) * g.Step / height;
        for (std::int32_t i = 0; i < g.Columns; ++i) {
            const double x = columnX[std::size_t(i)];
            g.Node(i, j) = s.Project(x, y, s.Depth(x));
        }
    }
    return g;
}

} // namespace quadrata::dewarp
