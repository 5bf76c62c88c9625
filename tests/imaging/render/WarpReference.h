// Straightforward warp renderers, written directly from the algorithm with
// extended precision for every sub-sample, used to check the fast renderers.
#pragma once

#include "EditBitmapUtils.h"
#include "WarpBitmapUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace quadrata::reference {

// Sums for one destination cell. They are 64 bits wide because a fully squeezed picture puts
// millions of weighted sub-samples on a single cell.
struct WarpPixel {
    std::int64_t SumR = 0, SumG = 0, SumB = 0, Weight = 0;
};

// Holds one WarpPixel per destination pixel, row-major. A non-positive size gets 640×480 cells,
// which AddWeight never addresses because it checks positions against the destination's size.
struct WarpBitmap {
    std::int32_t Width, Height;
    std::vector<WarpPixel> Cells;
    WarpBitmap(std::int32_t w, std::int32_t h)
        : Width(w > 0 ? w : 640), Height(h > 0 ? h : 480), Cells(std::size_t(Width) * std::size_t(Height)) {}
};

// Computes (n−i)·p + i·q over n. An i outside 0..n extrapolates before p or past q, which the
// border rings use.
inline TWarpPoint Lerp(const TWarpPoint& p, const TWarpPoint& q, std::int64_t n, std::int64_t i) {
    const std::int64_t ni = n - i;
    return TWarpPoint{(ni * p.X + i * q.X) / n, (ni * p.Y + i * q.Y) / n};
}

inline long double Dist(const TWarpPoint& p, const TWarpPoint& q) {
    return std::sqrt((q.X - p.X) * (q.X - p.X) + (q.Y - p.Y) * (q.Y - p.Y));
}

// round(v) as a 32-bit integer: the 64-bit rounding's low half.
inline std::int32_t Round32(long double v) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<unsigned long long>(std::llrint(v))));
}

// Rounds stretch·1.2 + 0.5 half to even: stretch 1 gives 2, and 10 gives 12.5 → 12. A negative
// result becomes 1 first, so only 0 or values above 100 become 100; stretch 0, for example, gives
// 0.5 → 0 → 100.
inline std::int32_t Factor(long double stretch) {
    std::int32_t f = Round32(stretch * 1.2L + 0.5L);
    if (f < 0)
        f = 1;
    if (f < 1 || f > 100)
        f = 100;
    return f;
}

// Positions are compared in 64 bits before indexing, so samples off the destination are dropped
// rather than wrapped.
inline void AddWeight(const TBitmap32& dst, WarpBitmap& acc, std::int64_t x, std::int64_t y, int w, std::uint32_t px) {
    if (x < 0 || x >= dst.Width() || y < 0 || y >= dst.Height())
        return;
    WarpPixel& c = acc.Cells[std::size_t(y) * std::size_t(acc.Width) + std::size_t(x)];
    c.SumR += w * PixelRed(px);
    c.SumG += w * PixelGreen(px);
    c.SumB += w * PixelBlue(px);
    c.Weight += w;
}

inline void Splat(const TBitmap32& dst, WarpBitmap& acc, const TWarpPoint& s, std::uint32_t px) {
    // dx and dy round twice the remainder, which picks the half-pixel neighbour the sample leans
    // towards. For example, 2.3 gives ix 2 and dx = llrint(0.6) = 1, while 2.25 gives llrint(0.5)
    // = 0 by halves-to-even and stays on its own cell.
    const std::int32_t ix = Round32(s.X), iy = Round32(s.Y);
    const long long dx = std::llrint((s.X - ix) * 2), dy = std::llrint((s.Y - iy) * 2);
    // Offsets outside −1..1 occur only when Round32's low half differs from the true rounding, as
    // for huge positions; such samples are dropped.
    if (dx < -1 || dx > 1 || dy < -1 || dy > 1)
        return;
    // Each sample spreads a weight of 6: all 6 on its own cell, 4 + 2 towards one side, or 3 + 1 +
    // 1 + 1 over a 2×2 block.
    if (dx == 0 && dy == 0) {
        AddWeight(dst, acc, ix, iy, 6, px);
    } else if (dy == 0) {
        AddWeight(dst, acc, ix, iy, 4, px);
        AddWeight(dst, acc, std::int64_t(ix) + dx, iy, 2, px);
    } else if (dx == 0) {
        AddWeight(dst, acc, ix, iy, 4, px);
        AddWeight(dst, acc, ix, std::int64_t(iy) + dy, 2, px);
    } else {
        AddWeight(dst, acc, ix, iy, 3, px);
        AddWeight(dst, acc, std::int64_t(ix) + dx, std::int64_t(iy) + dy, 1, px);
        AddWeight(dst, acc, ix, std::int64_t(iy) + dy, 1, px);
        AddWeight(dst, acc, std::int64_t(ix) + dx, iy, 1, px);
    }
}

// Bilinear: finds the point at row d of h down both side edges, then the point at column k of w
// between them.
inline TWarpPoint SamplePoint(const TWarpCorners& c, std::int64_t w, std::int64_t h, std::int64_t d, std::int64_t k) {
    const TWarpPoint l = Lerp(c.LeftTop, c.LeftBottom, h, d);
    const TWarpPoint r = Lerp(c.RightTop, c.RightBottom, h, d);
    return Lerp(l, r, w, k);
}

// Returns Mlt; fills weights (if given) with the cell weights.
inline std::int32_t DrawWarped(TBitmap32& dst, const TBitmap32& src, const TWarpCorners& c, TColor back,
                               std::vector<std::int64_t>* weights = nullptr) {
    // The stretch is the longest quad edge over the shorter source side. For example, edges up to
    // 100 against a 30×10 source give 10, so Mlt is 12.
    const long double e = std::max({Dist(c.LeftTop, c.RightTop), Dist(c.RightTop, c.RightBottom),
                                    Dist(c.LeftBottom, c.RightBottom), Dist(c.LeftTop, c.LeftBottom)});
    const long double side = src.Width() < src.Height() ? src.Width() : src.Height();
    const std::int32_t f = Factor(e / side);
    WarpBitmap acc(dst.Width(), dst.Height());
    // Each source pixel is sampled f×f times, and sample (d, k) reads source pixel (d/f, k/f).
    const std::int64_t nk = std::int64_t(src.Width()) * f, nd = std::int64_t(src.Height()) * f;
    for (std::int64_t d = 0; d < nd; ++d)
        for (std::int64_t k = 0; k < nk; ++k)
            Splat(dst, acc, SamplePoint(c, nk, nd, d, k), src.ScanLine(std::int32_t(d / f))[k / f]);
    // Draws four rings of background samples just outside the source's sample grid, above, below,
    // left and right; the rings' corners are not sampled.
    if (back != clNone) {
        const std::uint32_t px = MakePixel(ColorRed(back), ColorGreen(back), ColorBlue(back));
        for (std::int64_t i = 1; i <= 4; ++i) {
            for (std::int64_t k = 0; k < nk; ++k) {
                Splat(dst, acc, SamplePoint(c, nk, nd, -i, k), px);
                Splat(dst, acc, SamplePoint(c, nk, nd, nd - 1 + i, k), px);
            }
            for (std::int64_t d = 0; d < nd; ++d) {
                Splat(dst, acc, SamplePoint(c, nk, nd, d, -i), px);
                Splat(dst, acc, SamplePoint(c, nk, nd, d, nk - 1 + i), px);
            }
        }
    }
    // Weights are reported row-major for every cell, with zero for cells no sample reached.
    if (weights)
        weights->clear();
    for (std::int32_t y = 0; y < dst.Height(); ++y)
        for (std::int32_t x = 0; x < dst.Width(); ++x) {
            const WarpPixel& cell = acc.Cells[std::size_t(y) * std::size_t(acc.Width) + std::size_t(x)];
            if (weights)
                weights->push_back(cell.Weight);
            // Unreached pixels keep their value. Reached ones get truncated means, with the fourth
            // byte carried over.
            if (cell.Weight <= 0)
                continue;
            std::uint32_t& p = dst.ScanLine(y)[x];
            p = (p & 0xFF000000u) |
                MakePixel(std::uint32_t(cell.SumR / cell.Weight), std::uint32_t(cell.SumG / cell.Weight),
                          std::uint32_t(cell.SumB / cell.Weight));
        }
    return f;
}

// A sub-sample whose rounded position lies outside the destination is
// dropped (positions are compared in 64 bits, never wrapped).
inline void DrawWarpedNearest(TBitmap32& dst, const TBitmap32& src, const TWarpCorners& c) {
    const long double w = src.Width(), h = src.Height();
    // Unlike DrawWarped, each edge is measured per source pixel along its own axis. For example,
    // 100/30 and 20/10 give 3.33, so Mlt is round(4.5) = 4.
    const long double s = std::max({Dist(c.LeftTop, c.RightTop) / w, Dist(c.RightTop, c.RightBottom) / h,
                                    Dist(c.LeftBottom, c.RightBottom) / w, Dist(c.LeftTop, c.LeftBottom) / h});
    const std::int32_t f = Factor(s);
    const std::int64_t nk = std::int64_t(src.Width()) * f, nd = std::int64_t(src.Height()) * f;
    for (std::int64_t d = 0; d < nd; ++d)
        for (std::int64_t k = 0; k < nk; ++k) {
            const TWarpPoint p = SamplePoint(c, nk, nd, d, k);
            // Positions beyond ±1e15, NaN included, are skipped before llrint.
            if (!(std::fabs(p.X) < 1e15L && std::fabs(p.Y) < 1e15L))
                continue;
            const long long x = std::llrint(p.X), y = std::llrint(p.Y);
            // Samples run top row first, so a later sample on the same pixel overwrites an earlier
            // one. The whole word is copied, fourth byte included.
            if (x >= 0 && x < dst.Width() && y >= 0 && y < dst.Height())
                dst.ScanLine(std::int32_t(y))[x] = src.ScanLine(std::int32_t(d / f))[k / f];
        }
}

} // namespace quadrata::reference
