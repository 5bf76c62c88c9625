// DrawWarped: every source pixel becomes Mlt x Mlt sub-samples, each splatted
// with weight 6 over up to four destination cells; the cells' sums are then
// divided into the destination pixels.
#include "ReciprocalDivision.h"
#include "WarpInternal.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <limits>
#include <map>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace quadrata {

using namespace warp_detail;

namespace {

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
constexpr ShareWeights kShares[9] = {
    {3, 1, 1, 1}, {4, 2, 0, 0}, {3, 1, 1, 1}, // dx = -1
    {4, 0, 2, 0}, {6, 0, 0, 0}, {4, 0, 2, 0}, // dx = 0
    {3, 1, 1, 1}, {4, 2, 0, 0}, {3, 1, 1, 1}, // dx = +1
};

// Per quarter-pixel interval q mod 4 above an integer k: the pixel is k + add,
// the half-pixel offset d.
constexpr std::int32_t kQuarterAdd[4] = {0, 0, 1, 1};
constexpr std::int32_t kQuarterD[4] = {0, 1, -1, 0};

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
constexpr std::array<Landing, 16> kLandings = makeLandings();

// One sample line prepared once for all bands: its end points, the colours
// of its samples (row[K / f]), the samples that can reach a column of the
// destination, and its exact quarter positions where it has them.
struct PreparedLine {
    SampleLine Line;
    const std::uint32_t* Row = nullptr;
    std::int64_t F = 1;
    std::int64_t K0 = 0, K1 = -1; // after clipping to the destination's columns
    long double YLow = 0, YHigh = 0;
    bool Fast = false, ExactX = false, ExactY = false;
    ExactQuarter QX, QY;
};

PreparedLine prepareLine(const SampleLine& line, const std::uint32_t* row, std::int64_t f, std::int32_t width) {
    PreparedLine p;
    p.Line = line;
    p.Row = row;
    p.F = f;
    p.K0 = 0;
    p.K1 = line.N - 1;
    clipIndexRange(line.L.X, line.R.X, line.N, -1.5L, width + 0.5L, p.K0, p.K1);
    p.YLow = std::min(line.L.Y, line.R.Y);
    p.YHigh = std::max(line.L.Y, line.R.Y);
    p.Fast = lineIsFast(line);
    if (p.Fast) {
        p.ExactX = p.QX.setUp(line.L.X, line.R.X, line.N);
        p.ExactY = p.QY.setUp(line.L.Y, line.R.Y, line.N);
    }
    return p;
}

// Accumulates the output rows y0..y1-1 (a band) with two rows of margin on
// each side; shares that fall into the margins belong to the neighbouring
// bands, which receive them from their own pass, and are thrown away here.
template <class Cell> class BandAccumulator {
public:
    // `cells` holds (y1 - y0 + 4) * (width + 4) zeroed cells.
    BandAccumulator(Cell* cells, std::int32_t width, std::int32_t y0, std::int32_t y1)
        : width_(width), y0_(y0), y1_(y1), stride_(std::ptrdiff_t(width) + 4),
          origin_(cells + 2 * stride_ + 2 - std::ptrdiff_t(y0) * stride_) {}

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

    // The line's samples that can reach the band.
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

    std::int32_t width_, y0_, y1_;
    std::ptrdiff_t stride_;
    Cell* origin_;
    Cell scratch_[3] = {};
};

template <class Cell> void BandAccumulator<Cell>::splatLine(const PreparedLine& line) {
    std::int64_t k0 = line.K0, k1 = line.K1;
    if (k0 > k1)
        return;
    // Lines wholly above or below the band (samples lie between the ends).
    if (line.Fast && (line.YHigh < y0_ - 2 || line.YLow > y1_ + 1))
        return;
    // Only samples within a pixel of the band can leave a share in it.
    clipIndexRange(line.Line.L.Y, line.Line.R.Y, line.Line.N, y0_ - 1.5L, y1_ + 0.5L, k0, k1);
    if (k0 > k1)
        return;
    if (!line.Fast) {
        WeightedColor<Cell> color;
        std::int64_t px = k0 / line.F, sub = k0 % line.F;
        color.set(line.Row[px]);
        for (std::int64_t k = k0; k <= k1; ++k) {
            const TWarpPoint s = lerp64(line.Line.L, line.Line.R, line.Line.N, k);
            splatExact(s.X, s.Y, color);
            if (++sub == line.F && k < k1) {
                sub = 0;
                color.set(line.Row[++px]);
            }
        }
        return;
    }
    if (line.ExactX && line.ExactY)
        splatRun<true, true>(line, k0, k1);
    else if (line.ExactX)
        splatRun<true, false>(line, k0, k1);
    else if (line.ExactY)
        splatRun<false, true>(line, k0, k1);
    else
        splatRun<false, false>(line, k0, k1);
}

// Samples k0..k1 of a finite line of ordinary size. Positions are in quarter
// pixels shifted by 8 (two pixels), so that truncation is the floor and
// u in (4, 4 * width + 8) means -1 < x < width. An axis is either stepped
// exactly (ExactQuarter) or estimated in double; an estimate close to a
// quarter-pixel boundary sends the sample to the extended computation.
template <class Cell>
template <bool ExactX, bool ExactY>
void BandAccumulator<Cell>::splatRun(const PreparedLine& line, std::int64_t k0, std::int64_t k1) {
    const SampleLine& sl = line.Line;
    FixedAxis fx, fy;
    if ((!ExactX && !fx.setUp(sl.L.X, sl.R.X, sl.N, k0, k1, 4, 8)) ||
        (!ExactY && !fy.setUp(sl.L.Y, sl.R.Y, sl.N, k0, k1, 4, 8))) {
        splatRunDouble<ExactX, ExactY>(line, k0, k1);
        return;
    }
    const std::int64_t ulo = 4, uhi = 4 * std::int64_t(width_) + 8;
    const std::int64_t vlo = 4 * std::int64_t(y0_) + 4, vhi = 4 * std::int64_t(y1_) + 8;
    ExactQuarter qx = line.QX, qy = line.QY;
    if constexpr (ExactX)
        qx.skipTo(k0);
    if constexpr (ExactY)
        qy.skipTo(k0);

    WeightedColor<Cell> color;
    Cell* const origin = origin_;
    const std::ptrdiff_t stride = stride_;
    const std::int64_t f = line.F;
    // Source pixel by source pixel, each with its f samples (fewer at the ends).
    for (std::int64_t px = k0 / f, k = k0; k <= k1; ++px) {
        color.set(line.Row[px]);
        for (const std::int64_t end = std::min(k1, (px + 1) * f - 1); k <= end; ++k) {
            std::int64_t qu, qv;
            bool sureX = true, sureY = true, inside;
            if constexpr (ExactX) {
                inside = qx.inside(ulo, uhi);
                qu = qx.quarter();
                qx.next();
            } else {
                qu = fx.floor();
                sureX = fx.sure();
                inside = qu >= ulo && qu < uhi;
                fx.next();
            }
            if constexpr (ExactY) {
                inside = qy.inside(vlo, vhi) && inside;
                qv = qy.quarter();
                qy.next();
            } else {
                qv = fy.floor();
                sureY = fy.sure();
                inside = qv >= vlo && qv < vhi && inside;
                fy.next();
            }
            // A sure position is off every quarter-pixel boundary, where being
            // inside is the floor's test. An axis that is not sure is computed
            // again in extended precision, and the sample's shares are checked
            // one by one.
            if (!(sureX && sureY)) [[unlikely]] {
                std::int64_t ix = (qu >> 2) - 2 + kQuarterAdd[qu & 3], dx = kQuarterD[qu & 3];
                std::int64_t iy = (qv >> 2) - 2 + kQuarterAdd[qv & 3], dy = kQuarterD[qv & 3];
                if ((sureX || exactAxis(lerpAxis(sl.L.X, sl.R.X, sl.N, k), ix, dx)) &&
                    (sureY || exactAxis(lerpAxis(sl.L.Y, sl.R.Y, sl.N, k), iy, dy)))
                    splatAt(ix, dx, iy, dy, color);
            } else if (inside) {
                splatFast(qu, qv, color, origin, stride);
            }
        }
    }
}

// As splatRun, with a double estimate on the axes that are not exact: for
// runs whose values do not fit the fixed point.
template <class Cell>
template <bool ExactX, bool ExactY>
void BandAccumulator<Cell>::splatRunDouble(const PreparedLine& line, std::int64_t k0, std::int64_t k1) {
    const SampleLine& sl = line.Line;
    const FastAxis ax(sl.L.X, sl.R.X, sl.N), ay(sl.L.Y, sl.R.Y, sl.N);
    const double ub = ax.base * 4 + 8, us = ax.step * 4, vb = ay.base * 4 + 8, vs = ay.step * 4;
    const double hx = 0.5 - ax.margin * 8, hy = 0.5 - ay.margin * 8;
    const std::int64_t ulo = 4, uhi = 4 * std::int64_t(width_) + 8;
    const std::int64_t vlo = 4 * std::int64_t(y0_) + 4, vhi = 4 * std::int64_t(y1_) + 8;
    ExactQuarter qx = line.QX, qy = line.QY;
    if constexpr (ExactX)
        qx.skipTo(k0);
    if constexpr (ExactY)
        qy.skipTo(k0);

    WeightedColor<Cell> color;
    std::int64_t px = k0 / line.F, sub = k0 % line.F;
    color.set(line.Row[px]);
    Cell* const origin = origin_;
    const std::ptrdiff_t stride = stride_;
    double kd = static_cast<double>(k0);
    for (std::int64_t k = k0; k <= k1; ++k, kd += 1) {
        std::int64_t qu, qv;
        bool sure = true, inside;
        if constexpr (ExactX) {
            inside = qx.inside(ulo, uhi);
            qu = qx.quarter();
            qx.next();
        } else {
            const double u = ub + kd * us;
            inside = u > double(ulo) && u < double(uhi);
            qu = inside ? static_cast<std::int64_t>(u) : 0;
            // Away from every quarter-pixel boundary the extended result lies
            // in the same quarter as the estimate.
            sure = std::fabs(u - double(qu) - 0.5) < hx;
        }
        if constexpr (ExactY) {
            inside = qy.inside(vlo, vhi) && inside;
            qv = qy.quarter();
            qy.next();
        } else {
            const double v = vb + kd * vs;
            inside = v > double(vlo) && v < double(vhi) && inside;
            qv = inside ? static_cast<std::int64_t>(v) : 0;
            sure = std::fabs(v - double(qv) - 0.5) < hy && sure;
        }
        if (inside) {
            if (sure) {
                splatFast(qu, qv, color, origin, stride);
            } else {
                const TWarpPoint s = lerp64(sl.L, sl.R, sl.N, k);
                splatExact(s.X, s.Y, color);
            }
        }
        if (++sub == line.F && k < k1) {
            sub = 0;
            color.set(line.Row[++px]);
        }
    }
}

template <class Cell> void BandAccumulator<Cell>::resolve(TBitmap32& dst) {
    // DivideByReciprocal with the table fetched once.
    const std::uint64_t* const reciprocals = ReciprocalTable();
    for (std::int32_t y = y0_; y < y1_; ++y) {
        std::uint32_t* out = dst.ScanLine(y);
        const Cell* c = at(0, y);
        for (std::int32_t x = 0; x < width_; ++x) {
            std::int64_t s[4];
            if constexpr (std::is_same_v<Cell, Cell32>) {
                for (int i = 0; i < 4; ++i)
                    s[i] = c[x][i];
            } else {
                for (int i = 0; i < 4; ++i)
                    s[i] = c[x].v[i];
            }
            const std::int64_t wt = s[3];
            if (wt <= 0)
                continue;
            std::uint32_t q[3];
            if (wt < std::int64_t(kReciprocalDivisors)) {
                for (int i = 0; i < 3; ++i)
                    q[i] = std::uint32_t((std::uint64_t(s[i]) * reciprocals[wt]) >> 32);
            } else {
                for (int i = 0; i < 3; ++i)
                    q[i] = std::uint32_t(s[i] / wt);
            }
            out[x] = (out[x] & 0xFF000000u) | MakePixel(q[2], q[1], q[0]);
        }
    }
    // Leave the cells all zero for the next band, the margins included.
    std::memset(static_cast<void*>(at(-2, y0_ - 2)), 0,
                std::size_t(y1_ - y0_ + 4) * std::size_t(stride_) * sizeof(Cell));
}

// An upper bound of how many sub-samples can leave a share in any one cell.
// A share reaches a cell only from within 3/4 pixel of it on both axes, so
// from a square of diagonal 2.13; a sample line with spacing s puts at most
// 2.13 / s + 1 samples there. Border samples are all counted.
// The spacing is estimated in double and taken a millionth smaller, which
// only raises the bound.
long double samplesPerCellBound(const TWarpCorners& c, std::int64_t nk, std::int64_t nd, long double limit) {
    long double total = 8.0L * static_cast<long double>(nk + nd);
    const double n = double(nk), lines = double(nd);
    const double lx = double(c.LeftTop.X), ly = double(c.LeftTop.Y), rx = double(c.RightTop.X),
                 ry = double(c.RightTop.Y);
    const double lxs = (double(c.LeftBottom.X) - lx) / lines, lys = (double(c.LeftBottom.Y) - ly) / lines;
    const double rxs = (double(c.RightBottom.X) - rx) / lines, rys = (double(c.RightBottom.Y) - ry) / lines;
    for (std::int64_t d = 0; d < nd && total <= limit; ++d) {
        const double k = double(d);
        const double dx = (rx + k * rxs) - (lx + k * lxs), dy = (ry + k * rys) - (ly + k * lys);
        const double spacing = std::sqrt(dx * dx + dy * dy) / n * (1 - 1e-6);
        const double perLine = spacing > 0 ? std::floor(2.2 / spacing) + 2 : n;
        total += std::isfinite(perLine) ? std::min(perLine, n) : n;
    }
    return total;
}

// The background border's single samples beside the source's left and right
// edges, with where they land.
struct BorderLanding {
    std::int64_t ix, dx, iy, dy;
};

// Rows per band: about 8 MB of cells, at least 16 rows, and at least four
// bands per worker where the output has the rows for it, so that the
// workers finish close together.
std::int32_t bandRows(std::int32_t width, std::int32_t height, std::size_t cellBytes, int workers) {
    const std::size_t rowBytes = (std::size_t(width) + 4) * cellBytes;
    std::int64_t rows = std::int64_t((std::size_t(8) << 20) / rowBytes);
    rows = std::min<std::int64_t>(rows, (height + 4 * workers - 1) / (4 * workers));
    return std::int32_t(std::clamp<std::int64_t>(rows, 16, std::max(16, height)));
}

template <class Cell>
void drawWarpedWith(TBitmap32& dst, const TBitmap32& src, const TWarpCorners& c, TColor backColor, std::int64_t f,
                    int threads) {
    const std::int32_t width = dst.Width(), height = dst.Height();
    const std::int64_t nk = std::int64_t(src.Width()) * f, nd = std::int64_t(src.Height()) * f;
    const bool border = backColor != clNone;
    const std::uint32_t back = ColorToPixel(backColor);

    // Every sample line, the background's rows above and below included.
    std::vector<PreparedLine> lines;
    lines.reserve(std::size_t(nd) + (border ? 8 : 0));
    const auto lineAt = [&](std::int64_t d) {
        return SampleLine{lerp64(c.LeftTop, c.LeftBottom, nd, d), lerp64(c.RightTop, c.RightBottom, nd, d), nk};
    };
    // Lines that pass wholly beside the output are left out; a double
    // estimate of their ends, with a margin far above its error, finds them.
    const LineEnds ends(c, nd, nk);
    const auto keep = [&](std::int64_t d) { return ends.mayReach(d, 0, width, 0, height); };
    for (std::int64_t d = 0; d < nd; ++d)
        if (keep(d))
            lines.push_back(prepareLine(lineAt(d), src.ScanLine(std::int32_t(d / f)), f, width));
    std::vector<BorderLanding> borderSamples;
    if (border) {
        for (std::int64_t k = 1; k <= 4; ++k)
            for (const std::int64_t d : {-k, nd - 1 + k})
                if (keep(d))
                    lines.push_back(prepareLine(lineAt(d), &back, nk, width));
        for (std::int64_t d = 0; d < nd; ++d) {
            if (!keep(d))
                continue;
            const SampleLine line = lineAt(d);
            for (std::int64_t k = 1; k <= 4; ++k) {
                for (const std::int64_t kk : {-k, nk - 1 + k}) {
                    const TWarpPoint s = lerp64(line.L, line.R, nk, kk);
                    BorderLanding l{};
                    if (exactAxis(s.X, l.ix, l.dx) && exactAxis(s.Y, l.iy, l.dy) && l.ix >= -1 && l.ix <= width &&
                        l.iy >= -1 && l.iy <= height)
                        borderSamples.push_back(l);
                }
            }
        }
    }

    // The output is accumulated band by band of rows, each band in a small
    // block of cells that one worker owns while it runs every line's samples
    // that reach the band. The sums are integers, so neither the order of
    // the samples nor the split into bands changes a byte.
    const int workers = std::max(1, threads);
    const std::int32_t rows = bandRows(width, height, sizeof(Cell), workers);
    const std::int32_t bands = (height + rows - 1) / rows;
    const int used = std::min(workers, int(bands));
    const std::size_t cellsPerBand = (std::size_t(rows) + 4) * (std::size_t(width) + 4);
    std::unique_ptr<ZeroedBlock> block = BlockCache::take(cellsPerBand * std::size_t(used) * sizeof(Cell));
    std::atomic<std::int32_t> nextBand{0};
    WeightedColor<Cell> backColorCell;
    backColorCell.set(back);

    const auto work = [&](int worker) {
        Cell* cells = static_cast<Cell*>(block->data()) + cellsPerBand * std::size_t(worker);
        for (std::int32_t b; (b = nextBand++) < bands;) {
            const std::int32_t y0 = b * rows, y1 = std::min(height, y0 + rows);
            BandAccumulator<Cell> acc(cells, width, y0, y1);
            for (const PreparedLine& line : lines)
                acc.splatLine(line);
            for (const BorderLanding& l : borderSamples)
                if (l.iy >= y0 - 1 && l.iy <= y1)
                    acc.splatAt(l.ix, l.dx, l.iy, l.dy, backColorCell);
            acc.resolve(dst);
        }
    };
    if (used <= 1) {
        work(0);
    } else {
        std::vector<std::jthread> pool;
        for (int t = 1; t < used; ++t)
            pool.emplace_back(work, t);
        work(0);
    }
    BlockCache::giveBack(std::move(block));
}

// DrawWarped when all four corners share one point. Every sub-sample then
// lands within rounding of that point, so instead of splatting f * f samples
// per source pixel one at a time, the samples are counted by where they land
// (pixel and half-pixel offset per axis) with their colour sums, and each
// landing place is splatted once with those totals. The sums and the
// truncating division are those of the accumulator, so the result is the
// same to the byte, at a cost of one pass over the source and one over a
// sample row per group of rows.
void drawWarpedOnePoint(TBitmap32& dst, const TBitmap32& src, const TWarpCorners& c, TColor backColor, std::int64_t f) {
    struct Landing {
        std::int64_t ix, dx, iy, dy;
        bool operator<(const Landing& o) const { return std::tie(ix, dx, iy, dy) < std::tie(o.ix, o.dx, o.iy, o.dy); }
    };
    struct Sums {
        std::int64_t r = 0, g = 0, b = 0, n = 0; // colour sums of the source samples and their count
        std::int64_t back = 0;                   // samples in the background colour
    };
    std::map<Landing, Sums> landings;
    const auto land = [](const TWarpPoint& s, Landing& l) {
        return exactAxis(s.X, l.ix, l.dx) && exactAxis(s.Y, l.iy, l.dy);
    };

    const std::int64_t w = src.Width(), h = src.Height();
    const std::int64_t nk = w * f, nd = h * f;
    const bool border = backColor != clNone;
    const std::vector<OnePointRowGroup> groups = GroupOnePointRows(c, h, f, border ? -4 : 0, border ? nd + 3 : nd - 1);
    std::vector<std::int64_t> columns(std::size_t(w) * 3);
    for (const OnePointRowGroup& g : groups) {
        // The colour sums of the group's rows per source column.
        std::fill(columns.begin(), columns.end(), 0);
        for (std::int64_t y = 0; y < h; ++y) {
            const std::int64_t times = g.PerSourceRow[std::size_t(y)];
            if (times == 0)
                continue;
            const std::uint32_t* row = src.ScanLine(std::int32_t(y));
            for (std::int64_t x = 0; x < w; ++x) {
                columns[std::size_t(x) * 3] += times * PixelRed(row[x]);
                columns[std::size_t(x) * 3 + 1] += times * PixelGreen(row[x]);
                columns[std::size_t(x) * 3 + 2] += times * PixelBlue(row[x]);
            }
        }
        // Along the row; runs of samples with one landing place are summed
        // before they go into the map.
        Landing current{}, l{};
        Sums run;
        bool inRun = false;
        const auto flush = [&] {
            if (!inRun)
                return;
            Sums& t = landings[current];
            t.r += run.r;
            t.g += run.g;
            t.b += run.b;
            t.n += run.n;
            t.back += run.back;
            run = Sums{};
            inRun = false;
        };
        for (std::int64_t k = 0; k < nk; ++k) {
            if (!land(lerp64(g.At, g.At, nk, k), l)) {
                flush();
                continue;
            }
            if (inRun && (l.ix != current.ix || l.dx != current.dx || l.iy != current.iy || l.dy != current.dy))
                flush();
            current = l;
            inRun = true;
            const std::size_t x = std::size_t(k / f) * 3;
            run.r += columns[x];
            run.g += columns[x + 1];
            run.b += columns[x + 2];
            run.n += g.Interior;
            run.back += g.Border;
        }
        flush();
        // The background columns beside the interior rows.
        if (border && g.Interior > 0) {
            for (std::int64_t k = 1; k <= 4; ++k)
                for (const std::int64_t kk : {-k, nk - 1 + k})
                    if (land(lerp64(g.At, g.At, nk, kk), l))
                        landings[l].back += g.Interior;
        }
    }

    std::map<std::pair<std::int64_t, std::int64_t>, Sums> cells;
    const std::uint32_t back = ColorToPixel(backColor);
    for (const auto& [at, sums] : landings) {
        const std::int64_t r = sums.r + sums.back * PixelRed(back);
        const std::int64_t g = sums.g + sums.back * PixelGreen(back);
        const std::int64_t b = sums.b + sums.back * PixelBlue(back);
        const std::int64_t n = sums.n + sums.back;
        const ShareWeights& s = kShares[(at.dx + 1) * 3 + (at.dy + 1)];
        const struct {
            std::int64_t x, y, weight;
        } shares[4] = {{at.ix, at.iy, s.own},
                       {at.ix + at.dx, at.iy, s.x},
                       {at.ix, at.iy + at.dy, s.y},
                       {at.ix + at.dx, at.iy + at.dy, s.xy}};
        for (const auto& share : shares) {
            if (share.weight == 0 || share.x < 0 || share.x >= dst.Width() || share.y < 0 || share.y >= dst.Height())
                continue;
            Sums& cell = cells[{share.x, share.y}];
            cell.r += share.weight * r;
            cell.g += share.weight * g;
            cell.b += share.weight * b;
            cell.n += share.weight * n;
        }
    }
    for (const auto& [xy, sums] : cells) {
        if (sums.n <= 0)
            continue;
        std::uint32_t& out = dst.ScanLine(std::int32_t(xy.second))[xy.first];
        out = (out & 0xFF000000u) |
              MakePixel(std::uint32_t(sums.r / sums.n), std::uint32_t(sums.g / sums.n), std::uint32_t(sums.b / sums.n));
    }
}

} // namespace

std::int32_t DrawWarped(TBitmap32& ADst, const TBitmap32& ASrc, TWarpCorners ACorners, TColor ABackColor,
                        int AThreads) {
    const std::int32_t f = DrawWarpedFactor(ASrc, ACorners);
    // Non-finite corners put every sample at a non-finite place, where none lands.
    if (!ASrc.HasPixels() || !ADst.HasPixels() || !CornersAreFinite(ACorners))
        return f;
    if (CornersShareOnePoint(ACorners)) {
        drawWarpedOnePoint(ADst, ASrc, ACorners, ABackColor, f);
        return f;
    }
    const std::int64_t nk = std::int64_t(ASrc.Width()) * f, nd = std::int64_t(ASrc.Height()) * f;
    const int threads = AThreads > 0 ? AThreads : int(std::max(1u, std::thread::hardware_concurrency()));
    // 32-bit sums hold 2^31 / (6 * 255) full-weight samples per cell.
    const long double limit = static_cast<long double>(INT32_MAX / (6 * 255));
    if (samplesPerCellBound(ACorners, nk, nd, limit) <= limit)
        drawWarpedWith<Cell32>(ADst, ASrc, ACorners, ABackColor, f, threads);
    else
        drawWarpedWith<Cell64>(ADst, ASrc, ACorners, ABackColor, f, threads);
    return f;
}

} // namespace quadrata
