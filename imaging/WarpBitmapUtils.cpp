#include "WarpBitmapUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace quadrata {

TWarpPoint& TWarpCorners::operator[](int AIndex) {
    switch (AIndex) {
    case 0:
        return LeftTop;
    case 1:
        return RightTop;
    case 2:
        return LeftBottom;
    default:
        return RightBottom;
    }
}

const TWarpPoint& TWarpCorners::operator[](int AIndex) const {
    return const_cast<TWarpCorners&>(*this)[AIndex];
}

TWarpPoint LerpPoint(const TWarpPoint& P, const TWarpPoint& Q, std::int32_t N, std::int32_t I) {
    const long double a = static_cast<long double>(std::int64_t(N) - std::int64_t(I));
    const long double b = static_cast<long double>(I);
    return TWarpPoint{(a * P.X + b * Q.X) / N, (a * P.Y + b * Q.Y) / N};
}

long double PointDistance(const TWarpPoint& P, const TWarpPoint& Q) {
    const long double dx = Q.X - P.X;
    const long double dy = Q.Y - P.Y;
    return std::sqrt(dx * dx + dy * dy);
}

std::uint32_t ColorToPixel(TColor AColor) {
    return ColorToPixelWord(AColor & 0xFFFFFF);
}

std::int32_t SampleFactorForStretch(long double AStretch) {
    // lrint-style rounding: halves to even, and an out-of-range or NaN value
    // gives the 64-bit "indefinite" integer whose low half is 0.
    const long long rounded = std::llrint(AStretch * 1.2L + 0.5L);
    std::int32_t f = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<unsigned long long>(rounded)));
    if (f < 0)
        f = 1;
    if (f < 1 || f > 100)
        f = 100;
    return f;
}

std::int32_t DrawWarpedFactor(const TBitmap32& ASrc, const TWarpCorners& c) {
    const long double e =
        std::max({PointDistance(c.LeftTop, c.RightTop), PointDistance(c.RightTop, c.RightBottom),
                  PointDistance(c.LeftBottom, c.RightBottom), PointDistance(c.LeftTop, c.LeftBottom)});
    const std::int32_t side = ASrc.Width() < ASrc.Height() ? ASrc.Width() : ASrc.Height();
    if (side <= 0)
        return SampleFactorForStretch(std::numeric_limits<long double>::infinity());
    return SampleFactorForStretch(e / side);
}

std::int32_t DrawWarpedNearestFactor(const TBitmap32& ASrc, const TWarpCorners& c) {
    if (!ASrc.HasPixels())
        return SampleFactorForStretch(std::numeric_limits<long double>::infinity());
    const long double w = ASrc.Width(), h = ASrc.Height();
    const long double s =
        std::max({PointDistance(c.LeftTop, c.RightTop) / w, PointDistance(c.RightTop, c.RightBottom) / h,
                  PointDistance(c.LeftBottom, c.RightBottom) / w, PointDistance(c.LeftTop, c.LeftBottom) / h});
    return SampleFactorForStretch(s);
}

namespace {

// ---------------------------------------------------------------------------
// Geometry shared by both renderers.

// The same as LerpPoint, with 64-bit indices so that sample counts of very
// wide sources cannot overflow.
inline TWarpPoint lerp64(const TWarpPoint& P, const TWarpPoint& Q, std::int64_t N, std::int64_t I) {
    const long double a = static_cast<long double>(N - I);
    const long double b = static_cast<long double>(I);
    const long double n = static_cast<long double>(N);
    return TWarpPoint{(a * P.X + b * Q.X) / n, (a * P.Y + b * Q.Y) / n};
}

// One sample row: its left and right edge points and the number of samples
// across (the row's points are lerp64(L, R, N, K)).
struct SampleLine {
    TWarpPoint L, R;
    std::int64_t N = 1;
};

// Narrows [k0, k1] to the indices K whose coordinate a0 + (a1 - a0) * K / N may
// lie in (lo, hi). Conservative: two samples of slack on each side, and no
// narrowing at all when the line is not finite.
void clipIndexRange(long double a0, long double a1, std::int64_t N, long double lo, long double hi, std::int64_t& k0,
                    std::int64_t& k1) {
    const long double delta = a1 - a0;
    if (!std::isfinite(a0) || !std::isfinite(delta))
        return;
    if (delta == 0) {
        if (!(a0 > lo && a0 < hi))
            k1 = k0 - 1;
        return;
    }
    long double t0 = (lo - a0) / delta * N;
    long double t1 = (hi - a0) / delta * N;
    if (t0 > t1)
        std::swap(t0, t1);
    const long double from = std::floor(t0) - 2;
    const long double to = std::ceil(t1) + 2;
    if (from > static_cast<long double>(k0))
        k0 = from > static_cast<long double>(k1) ? k1 + 1 : static_cast<std::int64_t>(from);
    if (to < static_cast<long double>(k1))
        k1 = to < static_cast<long double>(k0) ? k0 - 1 : static_cast<std::int64_t>(to);
}

// Rows whose coordinates exceed this stay on the exact path: the double
// estimate's error bound below is only used for ordinary coordinates.
constexpr long double kFastLimit = 1099511627776.0L; // 2^40

// Linear estimate of one coordinate along a sample line in double. The error
// against the extended computation is below 2^-48 * (|a0| + |a1| + 1) for
// K within a few samples of 0..N; the margin is 256 times that.
struct FastAxis {
    double base, step, margin;
    FastAxis(long double a0, long double a1, std::int64_t N) {
        base = static_cast<double>(a0);
        step = (static_cast<double>(a1) - base) / static_cast<double>(N);
        margin = std::ldexp(static_cast<double>(std::fabs(a0) + std::fabs(a1) + 1), -40);
    }
};

inline bool lineIsFast(const SampleLine& line) {
    return std::fabs(line.L.X) < kFastLimit && std::fabs(line.L.Y) < kFastLimit && std::fabs(line.R.X) < kFastLimit &&
           std::fabs(line.R.Y) < kFastLimit;
}

// ---------------------------------------------------------------------------
// Accumulator memory: large, zeroed, and touched once; huge pages make the
// first touch about thirty times cheaper than 4 KB page faults.

class ZeroedBlock {
public:
    explicit ZeroedBlock(std::size_t bytes) : size_(bytes) {
        if (bytes == 0)
            return;
#if defined(__linux__)
        constexpr std::size_t kHuge = std::size_t(2) << 20;
        size_ = (bytes + kHuge - 1) / kHuge * kHuge;
        void* p = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw ImagingError("Out of memory for the warp accumulator (" + std::to_string(bytes >> 20) + " MB)");
        madvise(p, size_, MADV_HUGEPAGE);
        data_ = p;
#else
        data_ = std::calloc(bytes, 1);
        if (!data_)
            throw ImagingError("Out of memory for the warp accumulator (" + std::to_string(bytes >> 20) + " MB)");
#endif
    }
    ~ZeroedBlock() {
        if (!data_)
            return;
#if defined(__linux__)
        munmap(data_, size_);
#else
        std::free(data_);
#endif
    }
    ZeroedBlock(const ZeroedBlock&) = delete;
    ZeroedBlock& operator=(const ZeroedBlock&) = delete;
    void* data() const {
        return data_;
    }
    std::size_t size() const {
        return size_;
    }

private:
    void* data_ = nullptr;
    std::size_t size_ = 0;
};

// The accumulator's memory is kept for the next call: a fresh block costs a
// page fault and a kernel zero fill per page on first touch, which for a
// 3600 x 2700 output is a fifth of the whole warp. The resolve step zeroes
// every cell it has read, so a block always goes back to the cache all zero.
// One block is kept; a request for less than a quarter of it gets its own.
class BlockCache {
public:
    static std::unique_ptr<ZeroedBlock> take(std::size_t bytes) {
        std::lock_guard<std::mutex> lock(mutex());
        std::unique_ptr<ZeroedBlock>& cached = slot();
        if (cached && cached->size() >= bytes && cached->size() / 4 <= bytes)
            return std::move(cached);
        if (cached && cached->size() < bytes)
            cached.reset(); // too small: give the memory back before asking for more
        return std::make_unique<ZeroedBlock>(bytes);
    }
    static void giveBack(std::unique_ptr<ZeroedBlock> block) {
        std::lock_guard<std::mutex> lock(mutex());
        std::unique_ptr<ZeroedBlock>& cached = slot();
        if (!cached || cached->size() <= block->size())
            cached = std::move(block);
    }

private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::unique_ptr<ZeroedBlock>& slot() {
        static std::unique_ptr<ZeroedBlock> s;
        return s;
    }
};

// ---------------------------------------------------------------------------
// DrawWarped: accumulator cells and splatting.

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

// The pixel (i) and half-pixel offset (d) of one coordinate exactly as the
// splat defines them; false when the sample drops (d outside -1..1, which is
// also what an out-of-range or NaN coordinate gives).
inline bool exactAxis(long double s, std::int64_t& i, std::int64_t& d) {
    const long long r = std::llrint(s);
    const std::int32_t low = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<unsigned long long>(r)));
    const long long dd = std::llrint((s - static_cast<long double>(low)) * 2);
    if (dd < -1 || dd > 1)
        return false;
    i = low;
    d = dd;
    return true;
}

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

// Exact truncating division of colour sums by small weights through a
// multiplication: with M = floor(2^32 / w) + 1, (s * M) >> 32 = s div w for
// every s <= 255 * w as long as w < 4104.
constexpr std::int64_t kReciprocals = 4096;
const std::uint64_t* reciprocalTable() {
    static const auto table = [] {
        static std::uint64_t t[kReciprocals];
        for (std::int64_t w = 1; w < kReciprocals; ++w)
            t[w] = (std::uint64_t(1) << 32) / std::uint64_t(w) + 1;
        return t;
    }();
    return table;
}

template <class Cell> void Accumulator<Cell>::resolve(TBitmap32& dst) {
    const std::uint64_t* recip = reciprocalTable();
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
            if (wt < kReciprocals) {
                for (int i = 0; i < 3; ++i)
                    q[i] = std::uint32_t((std::uint64_t(s[i]) * recip[wt]) >> 32);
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

// ---------------------------------------------------------------------------
// DrawWarpedNearest.

inline bool exactPixel(long double s, std::int64_t& i) {
    if (!(s > -2147483648.5L && s < 2147483647.5L))
        return false;
    i = std::llrint(s);
    return true;
}

void nearestLine(TBitmap32& dst, const SampleLine& line, const std::uint32_t* row, std::int64_t f) {
    const std::int32_t w = dst.Width(), h = dst.Height();
    std::int64_t k0 = 0, k1 = line.N - 1;
    clipIndexRange(line.L.X, line.R.X, line.N, -1.0L, w + 0.0L, k0, k1);
    clipIndexRange(line.L.Y, line.R.Y, line.N, -1.0L, h + 0.0L, k0, k1);
    if (k0 > k1)
        return;
    std::int64_t px = k0 / f, sub = k0 % f;
    auto put = [&](std::int64_t x, std::int64_t y) {
        if (x >= 0 && x < w && y >= 0 && y < h)
            dst.ScanLine(std::int32_t(y))[x] = row[px];
    };
    auto exact = [&](std::int64_t k) {
        const TWarpPoint s = lerp64(line.L, line.R, line.N, k);
        std::int64_t x, y;
        if (exactPixel(s.X, x) && exactPixel(s.Y, y))
            put(x, y);
    };

    if (!lineIsFast(line)) {
        for (std::int64_t k = k0; k <= k1; ++k) {
            exact(k);
            if (++sub == f) {
                sub = 0;
                ++px;
            }
        }
        return;
    }
    const FastAxis ax(line.L.X, line.R.X, line.N), ay(line.L.Y, line.R.Y, line.N);
    const double dw = w, dh = h;
    double kd = static_cast<double>(k0);
    for (std::int64_t k = k0; k <= k1; ++k, kd += 1) {
        const double x = ax.base + kd * ax.step;
        const double y = ay.base + kd * ay.step;
        if (x > -1 && x < dw && y > -1 && y < dh) {
            // Half-pixel interval, shifted so that truncation is the floor.
            const double u = x + 8.5, v = y + 8.5;
            const std::int64_t qu = static_cast<std::int64_t>(u), qv = static_cast<std::int64_t>(v);
            const double fu = u - double(qu), fv = v - double(qv);
            if (fu > ax.margin && fu < 1 - ax.margin && fv > ay.margin && fv < 1 - ay.margin)
                put(qu - 8, qv - 8);
            else
                exact(k);
        }
        if (++sub == f) {
            sub = 0;
            ++px;
        }
    }
}

// The reducing copy of the preview: the same area average as TBitmap32::DrawTo
// into the whole of a smaller buffer (covered span [i * s / d, (i + 1) * s / d)
// per axis, at least one pixel; mean rounded half up), with the source rows
// summed byte-wise in 16-bit lanes, which the compiler vectorises. A target
// row covers at most 21 source rows here (the ratio is capped at 20), far
// below the 257 that 16 bits hold.
struct Span {
    std::int32_t first, count;
};
std::vector<Span> reductionSpans(std::int32_t src, std::int32_t dst) {
    std::vector<Span> spans(static_cast<std::size_t>(dst));
    for (std::int32_t i = 0; i < dst; ++i) {
        const std::int64_t a = std::int64_t(i) * src / dst;
        std::int64_t b = std::int64_t(i + 1) * src / dst;
        if (src <= dst || b <= a)
            b = a + 1;
        spans[std::size_t(i)] = Span{std::int32_t(a), std::int32_t(b - a)};
    }
    return spans;
}

void reduceInto(const TBitmap32& src, TBitmap32& dst) {
    const std::int32_t sw = src.Width();
    const std::vector<Span> mx = reductionSpans(sw, dst.Width());
    const std::vector<Span> my = reductionSpans(src.Height(), dst.Height());
    std::vector<std::uint16_t> acc(std::size_t(sw) * 4);
    for (std::int32_t ty = 0; ty < dst.Height(); ++ty) {
        const Span sy = my[std::size_t(ty)];
        if (sy.count > 257) { // cannot happen for a preview; keep DrawTo's result regardless
            src.DrawTo(dst, Rect(0, 0, dst.Width(), dst.Height()));
            return;
        }
        std::fill(acc.begin(), acc.end(), std::uint16_t(0));
        std::uint16_t* a = acc.data();
        const std::size_t n = acc.size();
        for (std::int32_t y = sy.first; y < sy.first + sy.count; ++y) {
            const std::uint8_t* bytes = reinterpret_cast<const std::uint8_t*>(src.ScanLine(y));
            for (std::size_t i = 0; i < n; ++i)
                a[i] = std::uint16_t(a[i] + bytes[i]);
        }
        std::uint32_t* out = dst.ScanLine(ty);
        for (std::int32_t tx = 0; tx < dst.Width(); ++tx) {
            const Span sx = mx[std::size_t(tx)];
            std::uint64_t b = 0, g = 0, r = 0;
            const std::uint16_t* c = a + std::size_t(sx.first) * 4;
            for (std::int32_t k = 0; k < sx.count; ++k, c += 4) {
                b += c[0];
                g += c[1];
                r += c[2];
            }
            const std::uint64_t cnt = std::uint64_t(sx.count) * std::uint64_t(sy.count);
            out[tx] = MakePixel(std::uint32_t((r + cnt / 2) / cnt), std::uint32_t((g + cnt / 2) / cnt),
                                std::uint32_t((b + cnt / 2) / cnt));
        }
    }
}

} // namespace

std::int32_t DrawWarped(TBitmap32& ADst, const TBitmap32& ASrc, TWarpCorners ACorners, TColor ABackColor) {
    const std::int32_t f = DrawWarpedFactor(ASrc, ACorners);
    if (!ASrc.HasPixels() || !ADst.HasPixels())
        return f;
    const std::int64_t nk = std::int64_t(ASrc.Width()) * f, nd = std::int64_t(ASrc.Height()) * f;
    // 32-bit sums hold 2^31 / (6 * 255) full-weight samples per cell.
    const long double limit = static_cast<long double>(INT32_MAX / (6 * 255));
    if (samplesPerCellBound(ACorners, nk, nd, limit) <= limit)
        drawWarpedWith<Cell32>(ADst, ASrc, ACorners, ABackColor, f);
    else
        drawWarpedWith<Cell64>(ADst, ASrc, ACorners, ABackColor, f);
    return f;
}

void DrawWarpedNearest(TBitmap32& ADst, const TBitmap32& ASrc, const TWarpCorners& ACorners) {
    if (!ASrc.HasPixels() || !ADst.HasPixels())
        return;
    const std::int64_t f = DrawWarpedNearestFactor(ASrc, ACorners);
    const std::int64_t nk = std::int64_t(ASrc.Width()) * f, nd = std::int64_t(ASrc.Height()) * f;
    const TWarpCorners& c = ACorners;
    for (std::int64_t d = 0; d < nd; ++d) {
        const SampleLine line{lerp64(c.LeftTop, c.LeftBottom, nd, d), lerp64(c.RightTop, c.RightBottom, nd, d), nk};
        nearestLine(ADst, line, ASrc.ScanLine(std::int32_t(d / f)), f);
    }
}

TPreviewReduction PreviewReduction(const TBitmap32& ASrc, const TWarpCorners& ACorners) {
    // Rounded like any pixel position; the comparisons use the unrounded values.
    // Kept within +-2^40 so that the differences below cannot overflow.
    auto rnd = [](long double v) -> std::int64_t {
        if (std::isnan(v))
            return 0;
        return std::llrint(std::clamp(v, -1099511627776.0L, 1099511627776.0L));
    };
    std::int64_t minX = rnd(ACorners.LeftTop.X), maxX = minX;
    std::int64_t minY = rnd(ACorners.LeftTop.Y), maxY = minY;
    for (int i = 1; i < 4; ++i) {
        const TWarpPoint& p = ACorners[i];
        if (p.X < minX)
            minX = rnd(p.X);
        else if (p.X > maxX)
            maxX = rnd(p.X);
        if (p.Y < minY)
            minY = rnd(p.Y);
        else if (p.Y > maxY)
            maxY = rnd(p.Y);
    }
    // All corners in one column or one row: nothing to reduce against.
    if (maxX - minX <= 0 || maxY - minY <= 0)
        return {};
    const std::int64_t rx = std::int64_t(ASrc.Width()) * 10 / (maxX - minX);
    const std::int64_t ry = std::int64_t(ASrc.Height()) * 10 / (maxY - minY);
    const std::int64_t r = std::min<std::int64_t>(std::max(rx, ry), 200);
    if (r <= 10)
        return {};
    // A very flat source against a square-ish box could shrink to nothing on
    // its short side; keep at least one pixel.
    const std::int64_t w = std::max<std::int64_t>(std::int64_t(ASrc.Width()) * 10 / r, 1);
    const std::int64_t h = std::max<std::int64_t>(std::int64_t(ASrc.Height()) * 10 / r, 1);
    return TPreviewReduction{std::int32_t(r), std::int32_t(w), std::int32_t(h)};
}

void DrawWarpedPreview(TBitmap32& ADst, const TBitmap32& ASrc, const TWarpCorners& ACorners) {
    if (!ASrc.HasPixels() || !ADst.HasPixels())
        return;
    const TPreviewReduction red = PreviewReduction(ASrc, ACorners);
    if (red.Ratio == 0) {
        DrawWarpedNearest(ADst, ASrc, ACorners);
        return;
    }
    TBitmap32 small;
    small.SetSize(red.Width, red.Height, clBlack);
    if (red.Width < ASrc.Width() || red.Height < ASrc.Height())
        reduceInto(ASrc, small);
    else
        ASrc.DrawTo(small, Rect(0, 0, red.Width, red.Height));
    DrawWarpedNearest(ADst, small, ACorners);
}

} // namespace quadrata
