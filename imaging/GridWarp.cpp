/*
 * Builds and renders a map from output pixels to photo points that is stored at grid nodes.
 * ForOutput sizes a grid for the caller to fill, and Map interpolates it bilinearly. Both
 * renderers walk the output rows through forRows. RenderGridMap first checks the grid's size, then
 * takes a number of samples per pixel chosen from the cell's slopes. RenderGridMapPreview reads
 * one nearest photo pixel through Map.
 */
#include "GridWarp.h"

#include "WarpSampling.h"

#include <cmath>

namespace quadrata {

using namespace warp_sampling;

TGridMap TGridMap::ForOutput(std::int32_t width, std::int32_t height, std::int32_t step) {
    TGridMap g;
    g.Step = std::max<std::int32_t>(1, step);
    // Width 100 with step 8 gives 14 columns with nodes at u = 0..104. The last pixel centre,
    // 99.5, falls in cell 12, and that cell's far node, 13, exists.
    g.Columns = std::max<std::int32_t>(0, width) / g.Step + 2;
    g.Rows = std::max<std::int32_t>(0, height) / g.Step + 2;
    g.Nodes.assign(std::size_t(g.Columns) * std::size_t(g.Rows), TPlanePoint{});
    return g;
}

TPlanePoint TGridMap::Map(double u, double v) const {
    const double gu = u / Step, gv = v / Step;
    // The test is written negated so that NaN coordinates also return NaN; the bounds admit
    // exactly the last node line.
    if (!(gu >= 0 && gv >= 0 && gu <= Columns - 1 && gv <= Rows - 1))
        return {std::nan(""), std::nan("")};
    // The clamp makes gu = Columns - 1 use the last cell with fx = 1 instead of indexing past the
    // grid.
    const std::int32_t i = std::min<std::int32_t>(std::int32_t(gu), Columns - 2);
    const std::int32_t j = std::min<std::int32_t>(std::int32_t(gv), Rows - 2);
    const double fx = gu - i, fy = gv - j;
    const TPlanePoint& a = Node(i, j);
    const TPlanePoint& b = Node(i + 1, j);
    const TPlanePoint& c = Node(i, j + 1);
    const TPlanePoint& d = Node(i + 1, j + 1);
    const double top = 1.0 - fy;
    return {(a.X * (1.0 - fx) + b.X * fx) * top + (c.X * (1.0 - fx) + d.X * fx) * fy,
            (a.Y * (1.0 - fx) + b.Y * fx) * top + (c.Y * (1.0 - fx) + d.Y * fx) * fy};
}

void RenderGridMap(TBitmap32& dst, const TBitmap32& src, const TGridMap& map, TColor background, int threads) {
    if (!readyToSample(dst, src, background))
        return;
    const std::uint32_t back = ColorToPixelWord(background & 0xFFFFFF);
    const std::int32_t width = dst.Width();
    // A grid too small for the output, or one whose node count does not match its size, produces a
    // background-only picture instead of reading outside Nodes.
    if (map.Step < 1 || map.Columns < 2 || map.Rows < 2 || map.Columns <= width / map.Step ||
        map.Rows <= dst.Height() / map.Step || map.Nodes.size() != std::size_t(map.Columns) * std::size_t(map.Rows)) {
        dst.SetSize(dst.Width(), dst.Height(), background & 0xFFFFFF);
        return;
    }
    const Source s(src, background);
    std::uint32_t* const dstRow0 = dst.ScanLine(0);
    // Taking the stride from two scan lines makes it hold for either row order; with a single row
    // it is never used.
    const std::ptrdiff_t dstStride = dst.Height() > 1 ? dst.ScanLine(1) - dst.ScanLine(0) : 0;
    const double step = map.Step;

    forRows(dst.Height(), threads, [&](std::int32_t y) {
        std::uint32_t* out = dstRow0 + std::ptrdiff_t(y) * dstStride;
        const double yc = double(y) + 0.5;
        // j + 1 stays below Rows: the last centre, H - 0.5, gives j <= H / Step, and Rows >= H /
        // Step + 2.
        const std::int32_t j = std::int32_t(yc / step);
        for (std::int32_t x = 0; x < width; ++x) {
            const double xc = double(x) + 0.5;
            const std::int32_t i = std::int32_t(xc / step);
            const TPlanePoint& a = map.Node(i, j);
            const TPlanePoint& b = map.Node(i + 1, j);
            const TPlanePoint& c = map.Node(i, j + 1);
            const TPlanePoint& d = map.Node(i + 1, j + 1);
            if (!(std::isfinite(a.X) && std::isfinite(b.X) && std::isfinite(c.X) && std::isfinite(d.X) &&
                  std::isfinite(a.Y) && std::isfinite(b.Y) && std::isfinite(c.Y) && std::isfinite(d.Y))) {
                out[x] = back;
                continue;
            }
            // The cell's bilinear map and its slopes at the pixel centre.
            auto at = [&](double u, double v) {
                const double fx = u / step - i, fy = v / step - j;
                const double top = 1.0 - fy;
                return TPlanePoint{(a.X * (1.0 - fx) + b.X * fx) * top + (c.X * (1.0 - fx) + d.X * fx) * fy,
                                   (a.Y * (1.0 - fx) + b.Y * fx) * top + (c.Y * (1.0 - fx) + d.Y * fx) * fy};
            };
            const double fx = xc / step - i, fy = yc / step - j;
            // These are the Jacobian of the cell's map at the pixel centre: jxx and jyx are the
            // photo steps per output pixel along x, and jxy and jyy along y.
            const double jxx = ((b.X - a.X) * (1.0 - fy) + (d.X - c.X) * fy) / step;
            const double jyx = ((b.Y - a.Y) * (1.0 - fy) + (d.Y - c.Y) * fy) / step;
            const double jxy = ((c.X - a.X) * (1.0 - fx) + (d.X - b.X) * fx) / step;
            const double jyy = ((c.Y - a.Y) * (1.0 - fx) + (d.Y - b.Y) * fx) / step;
            const TPlanePoint p = at(xc, yc);
            // A point may lie outside the photo by one pixel's footprint plus a 3-pixel margin and
            // still be sampled; anything farther out is background.
            const double reachX = std::fabs(jxx) + std::fabs(jxy) + 3.0;
            const double reachY = std::fabs(jyx) + std::fabs(jyy) + 3.0;
            if (!(p.X > -reachX && p.X < s.w + reachX && p.Y > -reachY && p.Y < s.h + reachY)) {
                out[x] = back;
                continue;
            }
            // The sample count for each axis comes from the squared length of one Jacobian column,
            // which is the photo footprint of one output step in x or in y.
            const int nx = samplesFor(jxx * jxx + jyx * jyx);
            const int ny = samplesFor(jxy * jxy + jyy * jyy);
            Sums sum;
            if (nx == 1 && ny == 1) {
                s.addSample(p.X, p.Y, sum);
                out[x] = resolve(sum, 1);
                continue;
            }
            for (int jj = 0; jj < ny; ++jj) {
                const double v = double(y) + (double(jj) + 0.5) / double(ny);
                for (int ii = 0; ii < nx; ++ii) {
                    const TPlanePoint q = at(double(x) + (double(ii) + 0.5) / double(nx), v);
                    s.addSample(q.X, q.Y, sum);
                }
            }
            out[x] = resolve(sum, nx * ny);
        }
    });
}

void RenderGridMapPreview(TBitmap32& dst, const TBitmap32& src, const TGridMap& map, TColor background, int threads) {
    if (!readyToSample(dst, src, background))
        return;
    const std::uint32_t back = ColorToPixelWord(background & 0xFFFFFF);
    const std::int32_t width = dst.Width();
    const double sw = src.Width(), sh = src.Height();
    const std::uint32_t* const srcRow0 = src.ScanLine(0);
    const std::ptrdiff_t srcStride = src.Height() > 1 ? src.ScanLine(1) - src.ScanLine(0) : 0;
    std::uint32_t* const dstRow0 = dst.ScanLine(0);
    const std::ptrdiff_t dstStride = dst.Height() > 1 ? dst.ScanLine(1) - dst.ScanLine(0) : 0;
    forRows(dst.Height(), threads, [&](std::int32_t y) {
        std::uint32_t* out = dstRow0 + std::ptrdiff_t(y) * dstStride;
        for (std::int32_t x = 0; x < width; ++x) {
            // Map gives NaN off the grid, which fails every comparison.
            const TPlanePoint q = map.Map(double(x) + 0.5, double(y) + 0.5);
            std::uint32_t p = back;
            // Non-negative coordinates truncate to the pixel index below, so q.X in [sw - 1, sw)
            // reads the last column.
            if (q.X >= 0 && q.X < sw && q.Y >= 0 && q.Y < sh)
                p = srcRow0[std::ptrdiff_t(q.Y) * srcStride + std::ptrdiff_t(q.X)];
            out[x] = p & 0xFFFFFFu;
        }
    });
}

} // namespace quadrata
