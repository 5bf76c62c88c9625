// DrawWarped: every source pixel becomes Mlt x Mlt sub-samples, each splatted
// with weight 6 over up to four destination cells; the cells' sums are then
// divided into the destination pixels.
#include "ReciprocalDivision.h"
#include "WarpInternal.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <tuple>
#include <utility>
#include <vector>
#include <type_traits>

namespace quadrata {

using namespace warp_detail;

namespace {

// Cells hold red, green and blue sums and the weight. 32-bit lanes are used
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

template <class Cell> inline Cell makeCell(std::int64_t r, std::int64_t g, std::int64_t b, std::int64_t w) {
    if constexpr (std::is_same_v<Cell, Cell32>)
        return Cell{std::int32_t(r), std::int32_t(g), std::int32_t(b), std::int32_t(w)};
    else
        return Cell{{r, g, b, w}};
}

// The pixel's colour times each weight 0..6, so that a share is one vector add.
template <class Cell> struct WeightedColor {
    Cell byWeight[7];
    void set(std::uint32_t pixel) {
        byWeight[0] = makeCell<Cell>(0, 0, 0, 0);
        byWeight[1] = makeCell<Cell>(PixelRed(pixel), PixelGreen(pixel), PixelBlue(pixel), 1);
        byWeight[2] = byWeight[1] + byWeight[1];
        byWeight[3] = byWeight[2] + byWeight[1];
        byWeight[4] = byWeight[2] + byWeight[2];
        byWeight[5] = byWeight[4] + byWeight[1];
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

template <class Cell> class Accumulator {
public:
    Accumulator(std::int32_t w, std::int32_t h)
        : width_(w), height_(h), stride_(std::size_t(w) + 4),
          block_(BlockCache::take(stride_ * (std::size_t(h) + 4) * sizeof(Cell))) {
        origin_ = static_cast<Cell*>(block_->data()) + 2 * stride_ + 2;
    }
    ~Accumulator() {
        // Only an all-zero block may go back (resolve leaves it so).
        if (resolved_)
            BlockCache::giveBack(std::move(block_));
    }
    Accumulator(const Accumulator&) = delete;
    Accumulator& operator=(const Accumulator&) = delete;

    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }
    std::size_t stride() const { return stride_; }
    // Cell of pixel (x, y); valid for -2 <= x < width + 2 and likewise y.
    Cell* at(std::int64_t x, std::int64_t y) { return origin_ + std::ptrdiff_t(y) * std::ptrdiff_t(stride_) + x; }

    // The splat computed from scratch in extended precision, shares outside
    // the destination dropped.
    void splatExact(long double sx, long double sy, const WeightedColor<Cell>& color) {
        std::int64_t ix, dx, iy, dy;
        if (!exactAxis(sx, ix, dx) || !exactAxis(sy, iy, dy))
            return;
        const ShareWeights& s = kShares[(dx + 1) * 3 + (dy + 1)];
        addChecked(ix, iy, color.byWeight[s.own]);
        addChecked(ix + dx, iy, color.byWeight[s.x]);
        addChecked(ix, iy + dy, color.byWeight[s.y]);
        addChecked(ix + dx, iy + dy, color.byWeight[s.xy]);
    }

    // All sub-samples K in [k0, k1] of one sample line; the colour of sample
    // K is that of row[K / f].
    void splatLine(const SampleLine& line, std::int64_t k0, std::int64_t k1, const std::uint32_t* row, std::int64_t f);

    void resolve(TBitmap32& dst);

private:
    void addChecked(std::int64_t x, std::int64_t y, const Cell& value) {
        if (x >= 0 && x < width_ && y >= 0 && y < height_)
            *at(x, y) += value;
    }

    std::int32_t width_, height_;
    std::size_t stride_;
    std::unique_ptr<ZeroedBlock> block_;
    Cell* origin_ = nullptr;
    bool resolved_ = false;
    Cell scratch_[3] = {};
};

template <class Cell>
void Accumulator<Cell>::splatLine(const SampleLine& line, std::int64_t k0, std::int64_t k1, const std::uint32_t* row,
                                  std::int64_t f) {
    // Only samples within a pixel of the destination can leave a share in it.
    clipIndexRange(line.L.X, line.R.X, line.N, -1.5L, width_ + 0.5L, k0, k1);
    clipIndexRange(line.L.Y, line.R.Y, line.N, -1.5L, height_ + 0.5L, k0, k1);
    if (k0 > k1)
        return;

    WeightedColor<Cell> color;
    std::int64_t px = k0 / f, sub = k0 % f;
    color.set(row[px]);

    if (!lineIsFast(line)) {
        for (std::int64_t k = k0; k <= k1; ++k) {
            const TWarpPoint s = lerp64(line.L, line.R, line.N, k);
            splatExact(s.X, s.Y, color);
            if (++sub == f && k < k1) {
                sub = 0;
                color.set(row[++px]);
            }
        }
        return;
    }

    // Work in quarter pixels shifted by 8 (two pixels), so that truncation is
    // the floor and u in (4, 4 * width + 8) means -1 < x < width.
    const FastAxis ax(line.L.X, line.R.X, line.N), ay(line.L.Y, line.R.Y, line.N);
    const double ub = ax.base * 4 + 8, us = ax.step * 4, vb = ay.base * 4 + 8, vs = ay.step * 4;
    const double hx = 0.5 - ax.margin * 8, hy = 0.5 - ay.margin * 8;
    const double ulo = 4, uhi = 4.0 * width_ + 8, vlo = 4, vhi = 4.0 * height_ + 8;
    const std::ptrdiff_t stride = std::ptrdiff_t(stride_);
    double kd = static_cast<double>(k0);
    for (std::int64_t k = k0; k <= k1; ++k, kd += 1) {
        const double u = ub + kd * us;
        const double v = vb + kd * vs;
        if (u > ulo && u < uhi && v > vlo && v < vhi) {
            const std::int64_t qu = static_cast<std::int64_t>(u), qv = static_cast<std::int64_t>(v);
            const double fu = u - double(qu), fv = v - double(qv);
            // Away from every quarter-pixel boundary the extended result lies
            // in the same quarter as the estimate.
            if (std::fabs(fu - 0.5) < hx && std::fabs(fv - 0.5) < hy) {
                const std::int64_t ix = (qu >> 2) - 2 + kQuarterAdd[qu & 3], dx = kQuarterD[qu & 3];
                const std::int64_t iy = (qv >> 2) - 2 + kQuarterAdd[qv & 3], dy = kQuarterD[qv & 3];
                const ShareWeights& s = kShares[(dx + 1) * 3 + (dy + 1)];
                Cell* c = origin_ + std::ptrdiff_t(iy) * stride + ix;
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
            } else {
                const TWarpPoint s = lerp64(line.L, line.R, line.N, k);
                splatExact(s.X, s.Y, color);
            }
        }
        if (++sub == f && k < k1) {
            sub = 0;
            color.set(row[++px]);
        }
    }
}

template <class Cell> void Accumulator<Cell>::resolve(TBitmap32& dst) {
    for (std::int32_t y = 0; y < height_; ++y) {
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
                    q[i] = DivideByReciprocal(std::uint64_t(s[i]), std::uint32_t(wt));
            } else {
                for (int i = 0; i < 3; ++i)
                    q[i] = std::uint32_t(s[i] / wt);
            }
            out[x] = (out[x] & 0xFF000000u) | MakePixel(q[0], q[1], q[2]);
        }
        // Leave the block all zero for its next use, while the row is in the cache.
        std::memset(static_cast<void*>(at(-2, y)), 0, stride_ * sizeof(Cell));
    }
    std::memset(static_cast<void*>(at(-2, -2)), 0, 2 * stride_ * sizeof(Cell));
    std::memset(static_cast<void*>(at(-2, height_)), 0, 2 * stride_ * sizeof(Cell));
    resolved_ = true;
}

// An upper bound of how many sub-samples can leave a share in any one cell.
// A share reaches a cell only from within 3/4 pixel of it on both axes, so
// from a square of diagonal 2.13; a sample line with spacing s puts at most
// 2.13 / s + 1 samples there. Border samples are all counted.
long double samplesPerCellBound(const TWarpCorners& c, std::int64_t nk, std::int64_t nd, long double limit) {
    long double total = 8.0L * static_cast<long double>(nk + nd);
    for (std::int64_t d = 0; d < nd && total <= limit; ++d) {
        const TWarpPoint l = lerp64(c.LeftTop, c.LeftBottom, nd, d);
        const TWarpPoint r = lerp64(c.RightTop, c.RightBottom, nd, d);
        const long double spacing = PointDistance(l, r) / static_cast<long double>(nk);
        const long double n = static_cast<long double>(nk);
        const long double perLine = spacing > 0 ? std::floor(2.2L / spacing) + 2 : n;
        total += std::isfinite(perLine) ? std::min(perLine, n) : n;
    }
    return total;
}

template <class Cell>
void drawWarpedWith(TBitmap32& dst, const TBitmap32& src, const TWarpCorners& c, TColor backColor, std::int64_t f) {
    Accumulator<Cell> acc(dst.Width(), dst.Height());
    const std::int64_t nk = std::int64_t(src.Width()) * f, nd = std::int64_t(src.Height()) * f;

    for (std::int64_t d = 0; d < nd; ++d) {
        const SampleLine line{lerp64(c.LeftTop, c.LeftBottom, nd, d), lerp64(c.RightTop, c.RightBottom, nd, d), nk};
        acc.splatLine(line, 0, nk - 1, src.ScanLine(std::int32_t(d / f)), f);
    }

    if (backColor != clNone) {
        const std::uint32_t back = ColorToPixel(backColor);
        WeightedColor<Cell> color;
        color.set(back);
        for (std::int64_t k = 1; k <= 4; ++k) {
            for (const std::int64_t d : {-k, nd - 1 + k}) {
                const SampleLine line{lerp64(c.LeftTop, c.LeftBottom, nd, d), lerp64(c.RightTop, c.RightBottom, nd, d),
                                      nk};
                acc.splatLine(line, 0, nk - 1, &back, nk);
            }
            for (const std::int64_t kk : {-k, nk - 1 + k}) {
                for (std::int64_t d = 0; d < nd; ++d) {
                    const TWarpPoint l = lerp64(c.LeftTop, c.LeftBottom, nd, d);
                    const TWarpPoint r = lerp64(c.RightTop, c.RightBottom, nd, d);
                    const TWarpPoint s = lerp64(l, r, nk, kk);
                    acc.splatExact(s.X, s.Y, color);
                }
            }
        }
    }
    acc.resolve(dst);
}

// DrawWarped when all four corners share one point. Every sub-sample then
// lands within rounding of that point, so instead of splatting f * f samples
// per source pixel one at a time, the samples are counted by where they land
// (pixel and half-pixel offset per axis) with their colour sums, and each
// landing place is splatted once with those totals. The sums and the
// truncating division are those of the accumulator, so the result is the
// same to the byte, at a cost of one pass over the source and one over a
// sample row per group of rows.
void drawWarpedOnePoint(TBitmap32& dst, const TBitmap32& src, const TWarpCorners& c, TColor backColor,
                        std::int64_t f) {
    struct Landing {
        std::int64_t ix, dx, iy, dy;
        bool operator<(const Landing& o) const {
            return std::tie(ix, dx, iy, dy) < std::tie(o.ix, o.dx, o.iy, o.dy);
        }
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
    const std::vector<OnePointRowGroup> groups =
        GroupOnePointRows(c, h, f, border ? -4 : 0, border ? nd + 3 : nd - 1);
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
        out = (out & 0xFF000000u) | MakePixel(std::uint32_t(sums.r / sums.n), std::uint32_t(sums.g / sums.n),
                                              std::uint32_t(sums.b / sums.n));
    }
}

} // namespace

std::int32_t DrawWarped(TBitmap32& ADst, const TBitmap32& ASrc, TWarpCorners ACorners, TColor ABackColor) {
    const std::int32_t f = DrawWarpedFactor(ASrc, ACorners);
    // Non-finite corners put every sample at a non-finite place, where none lands.
    if (!ASrc.HasPixels() || !ADst.HasPixels() || !CornersAreFinite(ACorners))
        return f;
    if (CornersShareOnePoint(ACorners)) {
        drawWarpedOnePoint(ADst, ASrc, ACorners, ABackColor, f);
        return f;
    }
    const std::int64_t nk = std::int64_t(ASrc.Width()) * f, nd = std::int64_t(ASrc.Height()) * f;
    // 32-bit sums hold 2^31 / (6 * 255) full-weight samples per cell.
    const long double limit = static_cast<long double>(INT32_MAX / (6 * 255));
    if (samplesPerCellBound(ACorners, nk, nd, limit) <= limit)
        drawWarpedWith<Cell32>(ADst, ASrc, ACorners, ABackColor, f);
    else
        drawWarpedWith<Cell64>(ADst, ASrc, ACorners, ABackColor, f);
    return f;
}

} // namespace quadrata
