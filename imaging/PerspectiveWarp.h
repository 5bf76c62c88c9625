// Projective warp: the photo is carried through the homography that maps four
// points onto four others, so straight lines stay straight.
//
// Coordinates are continuous: (0, 0) is the top-left corner of the top-left
// pixel, pixel (i, j) covers [i, i+1) x [j, j+1) and its centre is at
// (i + 0.5, j + 0.5). This holds for the photo and for the output alike.
//
// The renderer works backwards: every output pixel is mapped into the photo,
// so the cost follows the output's size and how much of the photo each output
// pixel covers, never the photo's full size. All geometry is IEEE double with
// a fixed order of operations (no fused multiply-add, no fast-math), so the
// same input gives the same bytes on every x86-64 machine; rows are
// independent, so splitting them over threads does not change a byte.
#pragma once

#include "EditBitmapUtils.h"
#include "ImagingTypes.h"
#include "RowProgress.h"

#include <array>
#include <cstdint>

namespace quadrata {

struct TPlanePoint {
    double X = 0;
    double Y = 0;
};

// Four points in the order top-left, top-right, bottom-left, bottom-right
// (the order of the warp's corners).
using TQuad = std::array<TPlanePoint, 4>;

// Refused geometry: three points on a line, a crossed or non-convex
// quadrilateral, points that are not finite or lie absurdly far away.
class PerspectiveError : public ImagingError {
public:
    using ImagingError::ImagingError;
};

// Points farther than this from the origin are refused: no photo or output
// is within a thousand times of it.
inline constexpr double kMaxQuadCoordinate = 1e7;

// A 3 x 3 projective map, row-major: (x, y) goes to
// ((m0 x + m1 y + m2) / w, (m3 x + m4 y + m5) / w), w = m6 x + m7 y + m8.
struct THomography {
    std::array<double, 9> M{1, 0, 0, 0, 1, 0, 0, 0, 1};

    // The denominator w at (x, y); the map is only meaningful where it is
    // positive (the other side of the horizon is behind the camera).
    double Denominator(double x, double y) const;
    // The image of (x, y); not finite where the denominator is not positive.
    TPlanePoint Map(TPlanePoint p) const;
    // The inverse map (adjugate), scaled so that its largest entry is 1.
    THomography Inverse() const;
    // this after `first`: (this o first)(p) = this(first(p)).
    THomography After(const THomography& first) const;
};

// Throws PerspectiveError unless the four points (top-left, top-right,
// bottom-left, bottom-right) are finite, within kMaxQuadCoordinate, and form
// a convex quadrilateral with no three on a line. `what` names the points in
// the message (e.g. "--subject").
void CheckQuad(const TQuad& quad, const char* what);

// The homography carrying from[i] onto to[i]. Both quadrilaterals are checked
// with CheckQuad. The result's denominator is positive inside `from`.
THomography HomographyFromQuads(const TQuad& from, const TQuad& to, const char* fromName = "the source points",
                                const char* toName = "the target points");

// The photo's own corners (0,0), (w,0), (0,h), (w,h).
TQuad RectQuad(double width, double height);

// Upper bound of samples per axis inside one output pixel.
inline constexpr int kMaxPerspectiveSamples = 16;

// Renders `src` into all of `dst` (which keeps its size) through `srcToDst`.
// Each output pixel averages n x m samples spread evenly over it, enough
// that each sample stands for at most 1.25 photo pixels along each axis (at
// least 1, at most kMaxPerspectiveSamples): an area filter when the photo
// shrinks, smooth interpolation when it grows. Each sample interpolates the
// 4 x 4 photo pixels around it with the cubic convolution kernel
// (Catmull-Rom), which keeps fine detail sharper than bilinear blending.
// Outside the photo, and beyond the horizon, the colour is `background`
// (the photo's edge blends into it over about a photo pixel). `threads` rows bands run at once
// (1 or more); the result does not depend on it. The bands are taken from
// the top down, and `rowsDone` (when set) hears of each as it is finished,
// from the worker that rendered it. With `photoRows` the photo may still be
// being decoded from the top: each band first waits for the photo rows its
// samples can reach (from any worker); when they never come, the render
// stops and throws ImagingError.
void RenderPerspective(TBitmap32& dst, const TBitmap32& src, const THomography& srcToDst, TColor background,
                       int threads = 1, const TRowsDone& rowsDone = {}, const TRowsReady& photoRows = {});

// The fast variant for a live view: one nearest-pixel sample per output pixel.
void RenderPerspectivePreview(TBitmap32& dst, const TBitmap32& src, const THomography& srcToDst, TColor background,
                              int threads = 1);

} // namespace quadrata
