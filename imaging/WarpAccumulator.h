// The quality warp's accumulator, shared by the two files of DrawWarped:
// WarpSplat.cpp prepares the sample lines, hands the bands of rows to the
// workers and resolves each band into the destination; WarpSplatLine.cpp
// steps a line's samples and splats them into a band's cells. Not part of
// the imaging library's interface.
#pragma once

#include "WarpInternal.h"
#include "WideKernels.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <emmintrin.h>
#include <type_traits>

namespace quadrata::warp_detail {

// Cells hold blue, green and red sums (the pixel's byte order) and the weight. 32-bit lanes are used
// when no cell can overflow them, 64-bit ones otherwise.
typedef std::int32_t Cell32 __attribute__((vector_size(16)));
struct Cell64 {
    std::int64_t v[4];
    Cell64& operator+=(const Cell64& o) {
        v[0] += o.v[0];
        v[1] += o.v[1];
        v[2] += o.v[2];
        v[3] += o.v[3];
        return *this;
    }
};

// The cell of one sample of weight 1: the pixel's three colour bytes
// widened to lanes, and 1.
template <class Cell> inline Cell unitCell(std::uint32_t pixel) {
    if constexpr (std::is_same_v<Cell, Cell32>) {
        const __m128i zero = _mm_setzero_si128();
        __m128i v = _mm_cvtsi32_si128(int((pixel & 0x00FFFFFFu) | 0x01000000u));
        v = _mm_unpacklo_epi16(_mm_unpacklo_epi8(v, zero), zero);
        return Cell32(v);
    } else {
        return Cell{{PixelBlue(pixel), PixelGreen(pixel), PixelRed(pixel), 1}};
    }
}

// The pixel's colour times each weight 0..6, so that a share is one vector add
// (5 is never a share's weight).
template <class Cell> struct WeightedColor {
    Cell byWeight[7];
    WeightedColor() { byWeight[0] = byWeight[5] = Cell{}; }
    void set(std::uint32_t pixel) {
        byWeight[1] = unitCell<Cell>(pixel);
        byWeight[2] = byWeight[1] + byWeight[1];
        byWeight[3] = byWeight[2] + byWeight[1];
        byWeight[4] = byWeight[2] + byWeight[2];
        byWeight[6] = byWeight[3] + byWeight[3];
    }
};

inline Cell64 operator+(Cell64 a, const Cell64& b) {
    a += b;
    return a;
}

// Weights of the four shares (own cell, x neighbour, y neighbour, diagonal)
// by (dx + 1) * 3 + (dy + 1).
struct ShareWeights {
    std::uint8_t own, x, y, xy;
};
inline constexpr ShareWeights kShares[9] = {
    {3, 1, 1, 1}, {4, 2, 0, 0}, {3, 1, 1, 1}, // dx = -1
    {4, 0, 2, 0}, {6, 0, 0, 0}, {4, 0, 2, 0}, // dx = 0
    {3, 1, 1, 1}, {4, 2, 0, 0}, {3, 1, 1, 1}, // dx = +1
};

// Per quarter-pixel interval q mod 4 above an integer k: the pixel is k + add,
// the half-pixel offset d.
inline constexpr std::int32_t kQuarterAdd[4] = {0, 0, 1, 1};
inline constexpr std::int32_t kQuarterD[4] = {0, 1, -1, 0};

// Everything the fast splat needs from the two quarters (q mod 4 on each
// axis) in one entry, indexed by (qu & 3) * 4 + (qv & 3): the pixel's
// offsets, the half-pixel offsets and the four shares' weights.
struct Landing {
    std::int8_t addX, addY, dx, dy;
    std::uint8_t own, x, y, xy;
};
constexpr std::array<Landing, 16> makeLandings() {
    std::array<Landing, 16> t{};
    for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 4; ++b) {
            const int dx = kQuarterD[a], dy = kQuarterD[b];
            const ShareWeights& s = kShares[(dx + 1) * 3 + (dy + 1)];
            t[std::size_t(a * 4 + b)] = Landing{std::int8_t(kQuarterAdd[a]),
                                                std::int8_t(kQuarterAdd[b]),
                                                std::int8_t(dx),
                                                std::int8_t(dy),
                                                s.own,
                                                s.x,
                                                s.y,
                                                s.xy};
        }
    return t;
}
inline constexpr std::array<Landing, 16> kLandings = makeLandings();

// The same in the form the 32-bit cells are splatted in: the four shares
// always lie in one 2 x 2 block of cells, which is added to whole. Per
// landing: the block's top-left cell relative to the pixel k (bx, by), and
// the weights of its cells (top-left, top-right, bottom-left, bottom-right),
// 0 for the cells no share reaches. Adding a zero share to a real cell of the
// block costs no more than sending it to a scratch cell, and the four cells'
// addresses follow from one.
struct BlockLanding {
    std::int8_t bx, by;
    std::uint8_t w[4];
};
constexpr std::array<BlockLanding, 16> makeBlockLandings() {
    std::array<BlockLanding, 16> t{};
    for (std::size_t i = 0; i < 16; ++i) {
        const Landing& l = kLandings[i];
        // The own cell's place in the block: right or bottom when the
        // neighbour share goes left or up.
        const int ox = l.dx < 0 ? 1 : 0, oy = l.dy < 0 ? 1 : 0;
        std::uint8_t w[2][2] = {};
        w[oy][ox] = l.own;
        if (l.dx != 0)
            w[oy][ox + l.dx] = l.x;
        if (l.dy != 0)
            w[oy + l.dy][ox] = l.y;
        if (l.dx != 0 && l.dy != 0)
            w[oy + l.dy][ox + l.dx] = l.xy;
        t[i] = BlockLanding{std::int8_t(l.addX - ox), std::int8_t(l.addY - oy), {w[0][0], w[0][1], w[1][0], w[1][1]}};
    }
    return t;
}
inline constexpr std::array<BlockLanding, 16> kBlockLandings = makeBlockLandings();

// One sample line prepared once for all bands: its end points, the colours
// of its samples (row[K / f]), the samples that can reach a column of the
// destination, and its exact quarter positions where it has them.
struct PreparedLine {
    SampleLine Line;
    const std::uint32_t* Row = nullptr;
    std::int32_t SourceRow = -1; // the source row Row is, -1 for the background
    std::int64_t F = 1;
    std::int64_t K0 = 0, K1 = -1; // after clipping to the destination's columns
    long double YLow = 0, YHigh = 0;
    bool Fast = false, ExactX = false, ExactY = false;
    ExactQuarter QX, QY;
};

// Accumulates the output rows y0..y1-1 (a band) with two rows of margin on
// each side; shares that fall into the margins belong to the neighbouring
// bands, which receive them from their own pass, and are thrown away here.
template <class Cell> class BandAccumulator {
public:
    // `cells` holds (y1 - y0 + 4) * (width + 4) zeroed cells.
    BandAccumulator(Cell* cells, std::int32_t width, std::int32_t y0, std::int32_t y1)
        : width_(width), y0_(y0), y1_(y1), stride_(std::ptrdiff_t(width) + 4),
          origin_(cells + 2 * stride_ + 2 - std::ptrdiff_t(y0) * stride_),
          wide_(std::is_same_v<Cell, Cell32> && WideKernels()) {}

    // Cell of pixel (x, y); valid for -2 <= x < width + 2 and y0 - 2 <= y < y1 + 2.
    Cell* at(std::int64_t x, std::int64_t y) { return origin_ + std::ptrdiff_t(y) * stride_ + x; }

    // The splat computed from scratch in extended precision, shares outside
    // the band dropped.
    void splatExact(long double sx, long double sy, const WeightedColor<Cell>& color) {
        std::int64_t ix, dx, iy, dy;
        if (!exactAxis(sx, ix, dx) || !exactAxis(sy, iy, dy))
            return;
        splatAt(ix, dx, iy, dy, color);
    }
    void splatAt(std::int64_t ix, std::int64_t dx, std::int64_t iy, std::int64_t dy, const WeightedColor<Cell>& color) {
        const ShareWeights& s = kShares[(dx + 1) * 3 + (dy + 1)];
        addChecked(ix, iy, color.byWeight[s.own]);
        addChecked(ix + dx, iy, color.byWeight[s.x]);
        addChecked(ix, iy + dy, color.byWeight[s.y]);
        addChecked(ix + dx, iy + dy, color.byWeight[s.xy]);
    }

    // The line's samples that can reach the band (WarpSplatLine.cpp, which
    // instantiates it for both cell types).
    void splatLine(const PreparedLine& line);

    // Divides the band's sums into dst and leaves the cells all zero.
    void resolve(TBitmap32& dst);

private:
    void addChecked(std::int64_t x, std::int64_t y, const Cell& value) {
        if (x >= 0 && x < width_ && y >= y0_ && y < y1_)
            *at(x, y) += value;
    }
    template <bool ExactX, bool ExactY> void splatRun(const PreparedLine& line, std::int64_t k0, std::int64_t k1);
    template <bool ExactX, bool ExactY> void splatRunDouble(const PreparedLine& line, std::int64_t k0, std::int64_t k1);
    // splatRun for 32-bit cells with both axes in fixed point (Lanes =
    // FixedLanes) or both exact (ExactLanes), four samples' positions at a
    // time in AVX2 (WarpSplatLine.cpp).
    template <class Lanes, class Axis>
    void splatWide(const PreparedLine& line, std::int64_t k0, std::int64_t k1, const Axis& ax, const Axis& ay);
    // origin and stride are the caller's copies of origin_ and stride_: a
    // cell store could change the members as far as the compiler knows.
    void splatFast(std::int64_t qu, std::int64_t qv, const WeightedColor<Cell>& color, Cell* origin,
                   std::ptrdiff_t stride) {
        const Landing& s = kLandings[std::size_t(((qu & 3) << 2) | (qv & 3))];
        const std::int64_t dx = s.dx, dy = s.dy;
        Cell* c = origin + ((qv >> 2) - 2 + s.addY) * stride + ((qu >> 2) - 2 + s.addX);
        // Shares of weight 0 go to scratch cells rather than to c[0]
        // again, so that one sample never chains several additions
        // through the same memory cell.
        Cell* cx = dx ? c + dx : &scratch_[0];
        Cell* cy = dy ? c + dy * stride : &scratch_[1];
        Cell* cxy = (dx && dy) ? c + dy * stride + dx : &scratch_[2];
        *c += color.byWeight[s.own];
        *cx += color.byWeight[s.x];
        *cy += color.byWeight[s.y];
        *cxy += color.byWeight[s.xy];
    }

    // splatFast for 32-bit cells, through the sample's 2 x 2 block.
    static void splatBlock(std::int64_t qu, std::int64_t qv, const WeightedColor<Cell>& color, Cell* origin,
                           std::ptrdiff_t stride) {
        const BlockLanding& b = kBlockLandings[std::size_t(((qu & 3) << 2) | (qv & 3))];
        Cell* c = origin + ((qv >> 2) - 2 + b.by) * stride + ((qu >> 2) - 2 + b.bx);
        c[0] += color.byWeight[b.w[0]];
        c[1] += color.byWeight[b.w[1]];
        c[stride] += color.byWeight[b.w[2]];
        c[stride + 1] += color.byWeight[b.w[3]];
    }

    std::int32_t width_, y0_, y1_;
    std::ptrdiff_t stride_;
    Cell* origin_;
    bool wide_; // splatWide is to be used
    Cell scratch_[3] = {};
};

} // namespace quadrata::warp_detail
