// The subject's corners in a photo and the warps that carry them onto the
// output's corners: the bilinear corner warp (where the photo's corners must
// go) and the way back (where given output points came from).
#pragma once

#include "PerspectiveWarp.h"
#include "WarpBitmapUtils.h"

#include <cstdint>

namespace quadrata {

// The warp carries photo point (x, y) of a W x H photo to
//   (1-u)(1-v) LT + u(1-v) RT + (1-u)v LB + uv RB,  u = x/W, v = y/H.
// For fixed photo points this is linear in the corners, so requiring the four
// subject points to land on (0,0), (outW,0), (0,outH), (outW,outH) gives one
// 4 x 4 system for the x coordinates and the same one for y.
// Throws PerspectiveError when the points are not a convex quadrilateral in
// the order top-left, top-right, bottom-left, bottom-right, or the system is
// singular; `what` names the points in the message.
TWarpCorners SolveCornersForSubject(const TQuad& subject, std::int32_t photoWidth, std::int32_t photoHeight,
                                    std::int32_t outWidth, std::int32_t outHeight, const char* what = "the subject");

// Where the bilinear warp puts photo point (x, y) for the given corners.
TPlanePoint MapPhotoPoint(const TWarpCorners& corners, long double x, long double y, std::int32_t photoWidth,
                          std::int32_t photoHeight);

// The photo point the bilinear warp carries onto `target` (Newton's method
// from the middle of the photo); nullopt-free: when it does not converge the
// last estimate is returned and `converged` is false.
TPlanePoint UnmapPhotoPoint(const TWarpCorners& corners, TPlanePoint target, std::int32_t photoWidth,
                            std::int32_t photoHeight, bool* converged = nullptr);

// The longest edge of the quadrilateral (top-left, top-right, bottom-left,
// bottom-right) walked around.
double LongestEdge(const TQuad& quad);

} // namespace quadrata
