// Flattening a page that bends along one axis: a book page curving toward
// the spine, a curled sheet. The page is modelled as a developable sheet, a
// cylinder-like surface whose straight generators run down the page (its
// left and right edges are two of them), seen by a pinhole camera. The
// plane through the page's four corners is taken from the perspective map
// of those corners; the sheet's profile across the page is a smooth curve
// above or below that plane, fitted so that the text lines (or rules)
// printed across the page come out straight. The flat page is then the
// profile unrolled by its arc length.
//
// Coordinates are the photo's continuous ones (PerspectiveWarp.h); the photo
// is the upright one. Nothing here touches a screen; every call is safe on a
// worker thread.
#pragma once

#include "EditBitmapUtils.h"
#include "GridWarp.h"
#include "PerspectiveWarp.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quadrata::dewarp {

// The sheet: a camera, the plane of the corners and the profile.
struct TPageSurface {
    // Camera: focal length and principal point, photo pixels.
    double Focal = 0, Cx = 0, Cy = 0;
    // The corners' plane in camera space: a point (X, Y, Z) of the page
    // (X across, 0..ChordWidth; Y down, 0..1; Z off the plane) is at
    // Origin + X * AxisX + Y * AxisY + Z * Normal.
    std::array<double, 3> Origin{}, AxisX{}, AxisY{}, Normal{};
    double ChordWidth = 1; // the straight distance between the left and right edges, in page heights
    // Z(X) = ChordWidth * xi (1 - xi) * sum Profile[k] xi^k, xi = X / ChordWidth.
    std::array<double, 4> Profile{};

    double Depth(double x) const;      // Z at X
    double DepthSlope(double x) const; // dZ/dX at X
    // The photo point of a page point (NaN behind the camera).
    TPlanePoint Project(double x, double y, double z) const;
    // The page point (X, Y) whose surface point the photo point sees, by
    // Newton's method along the ray; nullopt when the ray misses the sheet.
    std::optional<TPlanePoint> Intersect(TPlanePoint photo) const;
    // The largest |Z| over the page, as a share of the chord's width.
    double RelativeDepth() const;
};

// What the fit found.
struct TDewarpFit {
    bool Applied = false;  // the curved model is trusted; else the perspective one is used
    std::string Reason;    // why not (too few lines, a flat page, a poor fit), empty when applied
    int Lines = 0;         // text lines (or rules) used by the fit
    double Confidence = 0; // 0..1
    double Depth = 0;      // the largest distance of the sheet from the corners' plane, share of its width
    double ArcRatio = 1;   // the unrolled width over the chord's width
    double ResidualBefore = 0, ResidualAfter = 0; // the lines' spread across the page, in page heights (RMS)
    TPageSurface Surface;
    // The corners the sheet was fitted to: the given ones, each moved along
    // its side to where the paper ends when that is clear.
    TQuad Corners{};
    // The traced lines in photo coordinates, for showing what was modelled.
    std::vector<std::vector<TPlanePoint>> TracedLines;
};

// Fits the sheet to the page whose corners are `page` (top-left, top-right,
// bottom-left, bottom-right; an outline of straight lines, as a detector
// finds it, whose corners are first moved along the sides to the paper's
// ends). `focalPixels` is the camera's focal length in
// photo pixels, 0 when unknown (then taken from the corners or guessed).
// Never throws for any bitmap or quadrilateral: bad input gives a fit that is
// not applied, with its reason.
TDewarpFit FitPage(const TBitmap32& photo, const TQuad& page, double focalPixels);

// The flat page's map: output point (u, v) of a width x height output to the
// photo point on the sheet (the unrolled width spans the output's width).
TGridMap FlatPageMap(const TPageSurface& surface, std::int32_t width, std::int32_t height);

// An open book's two pages: splits the outline of the spread at its spine
// (the darkest fold near the middle, across the whole height) into the left
// and the right page's outlines. nullopt for a quadrilateral that gives no
// map.
struct TSpreadPages {
    TQuad Left, Right;
    double SpineShare = 0.5; // where the spine crosses the spread, share of its width
};
std::optional<TSpreadPages> SplitSpread(const TBitmap32& photo, const TQuad& spread);

} // namespace quadrata::dewarp
