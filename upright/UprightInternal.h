// The straightening's working parts, shared by its source files only.
//
// Vanishing points live on the unit sphere of "normalised" coordinates: a
// photo point (x, y) is (x - cx, y - cy, S) / S with (cx, cy) the photo's
// middle and S its longer side, so a point at infinity (parallel lines) is
// as easy to hold as a finite one, and no focal length is needed yet.
#pragma once

#include "Upright.h"

#include <array>
#include <cmath>
#include <vector>

namespace quadrata::upright::internal {

using TVec3 = std::array<double, 3>;

inline TVec3 Cross(const TVec3& a, const TVec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline double Dot(const TVec3& a, const TVec3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
inline double Norm(const TVec3& a) {
    return std::sqrt(Dot(a, a));
}
inline TVec3 Scaled(const TVec3& a, double s) {
    return {a[0] * s, a[1] * s, a[2] * s};
}
inline TVec3 Normalised(const TVec3& a) {
    const double n = Norm(a);
    return n > 0 ? Scaled(a, 1 / n) : a;
}

using TMat3 = std::array<double, 9>; // row-major
TMat3 Multiply(const TMat3& a, const TMat3& b);
TVec3 Apply(const TMat3& m, const TVec3& v);
TMat3 RotX(double radians);
TMat3 RotY(double radians);
TMat3 RotZ(double radians);

// A segment in normalised coordinates.
struct TLine {
    TVec3 A, B; // ends, third coordinate 1
    TVec3 Mid;  // middle, third coordinate 1
    TVec3 N;    // unit normal of the plane through the ends (A x B)
    double Length = 0;
    double Angle = 0; // direction, radians in [0, pi): 0 along x, pi/2 along y
};

struct TFrame {
    int Width = 0, Height = 0;
    double Scale = 1; // S: the longer side
    double Cx = 0, Cy = 0;
    TVec3 FromPhoto(TPlanePoint p) const { return {(p.X - Cx) / Scale, (p.Y - Cy) / Scale, 1}; }
};

TLine MakeLine(const TFrame& frame, TPlanePoint a, TPlanePoint b);

// The distance, in normalised units, of the segment's ends from the line
// through its middle towards `vp`: 0 for a segment pointing exactly at it.
double Residual(const TLine& line, const TVec3& vp);

// A vanishing point and the segments that run towards it.
struct TVanishingPoint {
    TVec3 V{0, 1, 0}; // unit, normalised coordinates
    std::vector<int> Inliers;
    double Support = 0;    // inliers' length, normalised units
    double Candidates = 0; // length of all segments that could have run to it
    double Spread = 0;     // spread of the inliers across the direction they run
    double Confidence = 0;
};

// Which points a search may return: verticals meet above or below the
// photo, horizontals beside it.
enum class TVpKind { Vertical, Horizontal };

// The vanishing point most segments among `candidates` run to: a seeded
// sample of pairs, scored by inlier length, then refined by least squares
// on the inliers' residuals. False when none is backed by enough segments.
bool FindVanishingPoint(const std::vector<TLine>& lines, const std::vector<int>& candidates, TVpKind kind,
                        unsigned seed, TVanishingPoint& out);

// The inlier distance at which a segment counts as running to a point, in
// normalised units (about a pixel and a half of the reduced copy).
inline constexpr double kInlierDistance = 1.5 / 1024;

// The direction in the camera of a vanishing point, for focal length f
// (pixels), as a unit vector.
TVec3 CameraDirection(const TFrame& frame, const TVec3& vp, double focal);

} // namespace quadrata::upright::internal
