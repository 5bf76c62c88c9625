#include "TrueProportions.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace quadrata {

namespace {

using Vec3 = std::array<double, 3>;

Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const Vec3& a, const Vec3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The rectangle's edge directions as seen from the camera, up to the unknown
// focal length: with the corners m1..m4 as homogeneous points about the
// principal point, n2 = k2 m2 - m1 and n3 = k3 m3 - m1 are the images of the
// width and height edge vectors (scaled by the depth of m1).
struct EdgeVectors {
    Vec3 n2, n3;
};

EdgeVectors edgeVectors(const TQuad& q, double cx, double cy) {
    const Vec3 m1{q[0].X - cx, q[0].Y - cy, 1}, m2{q[1].X - cx, q[1].Y - cy, 1};
    const Vec3 m3{q[2].X - cx, q[2].Y - cy, 1}, m4{q[3].X - cx, q[3].Y - cy, 1};
    const Vec3 c14 = cross(m1, m4);
    const double k2 = dot(c14, m3) / dot(cross(m2, m4), m3);
    const double k3 = dot(c14, m2) / dot(cross(m3, m4), m2);
    EdgeVectors e;
    for (int i = 0; i < 3; ++i) {
        e.n2[std::size_t(i)] = k2 * m2[std::size_t(i)] - m1[std::size_t(i)];
        e.n3[std::size_t(i)] = k3 * m3[std::size_t(i)] - m1[std::size_t(i)];
    }
    return e;
}

// f squared from the edges' perpendicularity in space; not positive (or not
// finite) when the corners do not determine it.
double focalSquared(const EdgeVectors& e) {
    return -(e.n2[0] * e.n3[0] + e.n2[1] * e.n3[1]) / (e.n2[2] * e.n3[2]);
}

// Width / height for focal length f (in pixels).
double aspectFor(const EdgeVectors& e, double f) {
    const double f2 = f * f;
    const double w2 = e.n2[0] * e.n2[0] + e.n2[1] * e.n2[1] + f2 * e.n2[2] * e.n2[2];
    const double h2 = e.n3[0] * e.n3[0] + e.n3[1] * e.n3[1] + f2 * e.n3[2] * e.n3[2];
    return std::sqrt(w2 / h2);
}

// Weak perspective: the quadrilateral taken as the parallelogram of its
// mean edges u (across) and v (down). A rectangle seen so has depth offsets
// a and b along its edges with u.v + a b = 0; the smallest tilt that
// explains the skew takes |a| = |b|.
double weakPerspectiveAspect(const TQuad& q) {
    const double ux = ((q[1].X - q[0].X) + (q[3].X - q[2].X)) / 2, uy = ((q[1].Y - q[0].Y) + (q[3].Y - q[2].Y)) / 2;
    const double vx = ((q[2].X - q[0].X) + (q[3].X - q[1].X)) / 2, vy = ((q[2].Y - q[0].Y) + (q[3].Y - q[1].Y)) / 2;
    const double skew = std::fabs(ux * vx + uy * vy);
    return std::sqrt((ux * ux + uy * uy + skew) / (vx * vx + vy * vy + skew));
}

// Corner noise assumed when judging whether the corners fix the focal
// length: a marked corner is rarely better than this (pixels).
constexpr double kCornerNoise = 0.7;

} // namespace

const char* ProportionMethodName(TProportionMethod method) {
    switch (method) {
    case TProportionMethod::FocalFromCorners:
        return "focal-from-corners";
    case TProportionMethod::CameraFocal:
        return "camera-focal";
    default:
        return "weak-perspective";
    }
}

TProportionEstimate EstimateProportions(const TQuad& corners, std::int32_t photoWidth, std::int32_t photoHeight,
                                        double cameraFocalPixels) {
    CheckQuad(corners, "the subject's corners");
    const double cx = photoWidth / 2.0, cy = photoHeight / 2.0;
    const double diagonal = std::sqrt(double(photoWidth) * photoWidth + double(photoHeight) * photoHeight);
    const EdgeVectors e = edgeVectors(corners, cx, cy);
    const double f2 = focalSquared(e);

    // The focal length counts as recovered when it is plausible for a
    // camera and a corner moving by the usual marking error does not change
    // the ratio it gives by more than a little.
    bool recovered = std::isfinite(f2) && f2 > 0;
    double f = recovered ? std::sqrt(f2) : 0;
    if (recovered && (f < 0.2 * diagonal || f > 8 * diagonal))
        recovered = false;
    if (recovered) {
        const double aspect = aspectFor(e, f);
        double spread = 0;
        for (int i = 0; i < 8 && recovered; ++i) {
            TQuad moved = corners;
            (i & 1 ? moved[std::size_t(i / 2)].Y : moved[std::size_t(i / 2)].X) += kCornerNoise;
            const double g2 = focalSquared(edgeVectors(moved, cx, cy));
            if (!(std::isfinite(g2) && g2 > 0)) {
                recovered = false;
                break;
            }
            // The ratio change caused by the focal length change alone.
            const double d = aspectFor(e, std::sqrt(g2)) / aspect - 1;
            spread += d * d;
        }
        if (recovered && std::sqrt(spread) > 0.02 && cameraFocalPixels > 0)
            recovered = false;
    }
    TProportionEstimate out;
    if (recovered) {
        out.Aspect = aspectFor(e, f);
        out.FocalPixels = f;
        out.Method = TProportionMethod::FocalFromCorners;
    } else if (cameraFocalPixels > 0 && std::isfinite(cameraFocalPixels)) {
        out.Aspect = aspectFor(e, cameraFocalPixels);
        out.FocalPixels = cameraFocalPixels;
        out.Method = TProportionMethod::CameraFocal;
    } else {
        out.Aspect = weakPerspectiveAspect(corners);
        out.Method = TProportionMethod::WeakPerspective;
    }
    return out;
}

double CameraFocalPixels(double focal35mm, double focalMm, double planeXResolution, int planeUnit,
                         std::int32_t exifLongSide, std::int32_t photoWidth, std::int32_t photoHeight) {
    if (photoWidth <= 0 || photoHeight <= 0)
        return 0;
    if (std::isfinite(focal35mm) && focal35mm >= 5 && focal35mm <= 2000)
        return focal35mm / 43.2666 * std::sqrt(double(photoWidth) * photoWidth + double(photoHeight) * photoHeight);
    double unitMm = 0;
    switch (planeUnit) {
    case 2:
        unitMm = 25.4;
        break;
    case 3:
        unitMm = 10;
        break;
    case 4:
        unitMm = 1;
        break;
    default:
        return 0;
    }
    if (!(std::isfinite(focalMm) && focalMm > 0.5 && focalMm < 2000 && std::isfinite(planeXResolution) &&
          planeXResolution > 0))
        return 0;
    double f = focalMm * planeXResolution / unitMm;
    // The focal-plane resolution describes the sensor's full picture; the
    // photo may since have been reduced or turned upright.
    if (exifLongSide > 0)
        f *= double(std::max(photoWidth, photoHeight)) / double(exifLongSide);
    return std::isfinite(f) && f > 0 ? f : 0;
}

} // namespace quadrata
