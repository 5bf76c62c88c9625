// The real width:height of a flat rectangle (a page, a painting) from its
// four corners in a photo.
//
// A pinhole camera with its principal point at the photo's centre and square
// pixels sees the rectangle's corners m1..m4 (top-left, top-right,
// bottom-left, bottom-right). The two pairs of opposite edges meet at two
// vanishing points; the directions to them are perpendicular in space, which
// gives the focal length, and with it the ratio of the rectangle's sides
// (the rectangle-from-projection relations used for whiteboard scanning).
// When opposite edges are close to parallel the focal length cannot be told
// from the corners; then the camera's own focal length is used when known,
// and otherwise an estimate that treats the view as weak perspective.
#pragma once

#include "PerspectiveWarp.h"

#include <cstdint>

namespace quadrata {

enum class TProportionMethod {
    FocalFromCorners, // focal length recovered from the corners
    CameraFocal,      // focal length given by the camera (Exif)
    WeakPerspective,  // no usable focal length
};

const char* ProportionMethodName(TProportionMethod method);

struct TProportionEstimate {
    double Aspect = 1;      // real width / real height
    double FocalPixels = 0; // the focal length used, in photo pixels (0: none)
    TProportionMethod Method = TProportionMethod::WeakPerspective;
};

// `corners` in continuous photo coordinates (top-left, top-right,
// bottom-left, bottom-right); `cameraFocalPixels` is the camera's focal
// length in photo pixels, or 0 when unknown. Throws PerspectiveError for
// corners that are not a convex quadrilateral (see CheckQuad).
TProportionEstimate EstimateProportions(const TQuad& corners, std::int32_t photoWidth, std::int32_t photoHeight,
                                        double cameraFocalPixels = 0);

// The camera's focal length in photo pixels from Exif values, or 0 when they
// do not give one. `focal35mm` (FocalLengthIn35mmFormat) is scaled by the
// photo's diagonal against the 43.27 mm diagonal of the 36 x 24 mm frame;
// otherwise `focalMm` (FocalLength) times `planeXResolution`
// (FocalPlaneXResolution, pixels per `planeUnit`: 2 inch, 3 cm, 4 mm), scaled
// by the photo's longer side against `exifLongSide` (the longer of
// PixelXDimension and PixelYDimension, 0 when unknown) when the photo was
// resized since. Zero or absurd values give 0.
double CameraFocalPixels(double focal35mm, double focalMm, double planeXResolution, int planeUnit,
                         std::int32_t exifLongSide, std::int32_t photoWidth, std::int32_t photoHeight);

} // namespace quadrata
