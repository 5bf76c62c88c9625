// A smooth map from output pixels to photo points that no single formula
// gives (a bent page's surface), held at the nodes of a coarse grid and
// rendered with the perspective model's sampling.
//
// Coordinates are the continuous ones of PerspectiveWarp.h for the photo and
// the output alike.
#pragma once

#include "PerspectiveWarp.h"

#include <cstdint>
#include <vector>

namespace quadrata {

// Photo points at the output points (i * Step, j * Step), i < Columns,
// j < Rows, row-major; between nodes the map is bilinear. A grid for a
// W x H output needs Columns >= W / Step + 2 and Rows >= H / Step + 2 so that
// every pixel's samples lie inside it. A node that is not finite marks a
// point off the photo (the background is drawn there).
struct TGridMap {
    std::int32_t Step = 8;
    std::int32_t Columns = 0;
    std::int32_t Rows = 0;
    std::vector<TPlanePoint> Nodes;

    // The grid's size for a width x height output.
    static TGridMap ForOutput(std::int32_t width, std::int32_t height, std::int32_t step);
    TPlanePoint& Node(std::int32_t i, std::int32_t j) { return Nodes[std::size_t(j) * std::size_t(Columns) + i]; }
    const TPlanePoint& Node(std::int32_t i, std::int32_t j) const {
        return Nodes[std::size_t(j) * std::size_t(Columns) + i];
    }
    // The photo point of output point (u, v), bilinear between nodes (NaN
    // outside the grid or next to a node that is not finite).
    TPlanePoint Map(double u, double v) const;
};

// Renders `src` into all of `dst` (which keeps its size) through `map`,
// as RenderPerspective does: each output pixel averages enough
// cubic-convolution samples that each stands for at most 1.25 photo pixels
// (the footprint taken from the grid cell's slope), the background beyond
// the photo. Rows run in `threads` bands; the bytes do not depend on it.
void RenderGridMap(TBitmap32& dst, const TBitmap32& src, const TGridMap& map, TColor background, int threads = 1);

// The fast variant for a live view: one nearest-pixel sample per output
// pixel at the map's point for the pixel's centre.
void RenderGridMapPreview(TBitmap32& dst, const TBitmap32& src, const TGridMap& map, TColor background,
                          int threads = 1);

} // namespace quadrata
