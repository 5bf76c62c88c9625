// The steps behind PageDewarp.h, one file each: the sheet's geometry
// (PageSurface.cpp), the page's working copy and its traced text lines
// (TextLines.cpp), the fit (SurfaceFit.cpp) and the spread's split
// (SpreadSplit.cpp).
#pragma once

#include "PageDewarp.h"

#include <opencv2/core.hpp>

#include <vector>

namespace quadrata::dewarp {

// The page seen straight: the photo's luminance inside `page` carried onto a
// Width x Height picture through the corners' perspective map (reduced by
// whole-pixel averaging first, so that text does not alias).
struct TWorkingPage {
    cv::Mat Gray;        // CV_8U
    THomography ToPhoto; // working pixel to photo point
};
// Throws PerspectiveError for a quadrilateral that gives no map.
TWorkingPage MakeWorkingPage(const TBitmap32& photo, const TQuad& page, int width, int height);

// Text lines (or rules) across a straight-on page: each a run of points
// (left to right) along a line's middle, in working pixels. `spacing`
// receives the typical distance between lines (0 when none was found).
std::vector<std::vector<TPlanePoint>> TraceTextLines(const cv::Mat& gray, double& spacing);

// The sheet with a flat profile through the four corners, with the camera of
// `focalPixels` (0: from the corners or a phone camera's usual field of
// view). Throws PerspectiveError for a quadrilateral that gives no map.
TPageSurface FlatSurface(const TQuad& page, std::int32_t photoWidth, std::int32_t photoHeight, double focalPixels);

// The page's corners moved along its left and right sides (a bent sheet's
// generators, straight in the photo) to where the paper really ends: an
// outline found from straight lines meets a curved top or bottom edge off
// the corner. A corner stays where it is without a clear step from paper to
// surroundings or when the step is far from it.
TQuad RefineCornersAlongSides(const TBitmap32& photo, const TQuad& page);

// Arc length of the profile from X = 0 to each of `samples` + 1 evenly spaced
// X values across the chord.
std::vector<double> ArcLengths(const TPageSurface& surface, int samples);

} // namespace quadrata::dewarp
