// Finds where the photo's corners must go so that four points of the photo
// (a page, a painting) land on the output's four corners.
#pragma once

#include "CliOptions.h"
#include "WarpBitmapUtils.h"

namespace quadrata::cli {

// The warp carries photo point (x, y) of a W x H photo to
//   (1-u)(1-v) LT + u(1-v) RT + (1-u)v LB + uv RB,  u = x/W, v = y/H.
// For fixed photo points this is linear in the corners, so requiring the four
// subject points to land on (0,0), (outW,0), (0,outH), (outW,outH) gives one
// 4 x 4 system for the x coordinates and the same one for y.
// Throws UsageError when the points are not a convex quadrilateral in the
// order top-left, top-right, bottom-left, bottom-right, or the system is singular.
TWarpCorners SolveCornersForSubject(const std::array<TPoint2, 4>& subject, std::int32_t photoWidth,
                                    std::int32_t photoHeight, std::int32_t outWidth, std::int32_t outHeight);

// Where the warp puts photo point (x, y) for the given corners.
TPoint2 MapPhotoPoint(const TWarpCorners& corners, long double x, long double y, std::int32_t photoWidth,
                      std::int32_t photoHeight);

} // namespace quadrata::cli
