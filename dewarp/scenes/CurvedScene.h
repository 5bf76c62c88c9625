// Made-up photographs of bent pages with a known geometry, for the
// flattening's tests and its evaluation: a page of text (or a picture)
// rolled onto a developable sheet bent along its height, seen by a pinhole
// camera at a slant, on a dark table.
#pragma once

#include "EditBitmapUtils.h"
#include "PerspectiveWarp.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace quadrata::dewarp::scenes {

enum class TBend {
    Flat,       // no bend at all
    SpineLeft,  // an open book's right-hand page: steep by the spine on the left, easing out
    SpineRight, // a left-hand page
    Arc,        // a sheet curled evenly
};

enum class TPrint { Text, Picture, Blank };

struct TCurvedPageOptions {
    int PageWidth = 1200; // the flat page, pixels
    int PageHeight = 1700;
    int PhotoWidth = 1800;
    int PhotoHeight = 2200;
    TBend Bend = TBend::SpineLeft;
    double Depth = 0.08; // the sheet's largest distance from the straight line between its edges, share of the width
    double TiltX = 8;    // camera tilt about the page's horizontal axis, degrees
    double TiltY = -5;   // about its vertical axis
    double Turn = 2;     // in the photo's plane
    TPrint Print = TPrint::Text;
    std::uint64_t Seed = 1;
    int Samples = 2; // samples per photo pixel along each axis
};

struct TCurvedPage {
    TBitmap32 Flat;  // the page as printed
    TBitmap32 Photo; // the photograph
    TQuad Corners;   // the page's corners in the photo
    double FocalPixels = 0;

    // The photo point of a point of the flat page (page pixels).
    TPlanePoint PhotoOfFlat(double s, double t) const;

    // Geometry, for PhotoOfFlat.
    TCurvedPageOptions Options;
    double Chord = 0;             // the straight width, page pixels
    std::vector<double> ArcTable; // arc length at evenly spaced chord positions
    double Rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    double Distance = 0;
    double ShapePeak = 1;                // the profile shape's largest value
    double ProfileZ(double x) const;     // the sheet's height at chord position x
    double ProfileSlope(double x) const; // its slope
};

TCurvedPage MakeCurvedPage(const TCurvedPageOptions& options);

// Local distortion of a flattening of `page` into a width x height output
// whose map from output points to photo points is `outputToPhoto`: where
// each point of a 20-pixel grid inside the output really comes from on the
// printed page, after one affine fit of those points onto the grid's own,
// as the mean remaining displacement in page pixels. NaN when no point maps.
double LocalDistortion(const TCurvedPage& page, int width, int height,
                       const std::function<TPlanePoint(double, double)>& outputToPhoto);

} // namespace quadrata::dewarp::scenes
