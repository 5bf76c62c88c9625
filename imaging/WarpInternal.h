// Pieces shared by the warp's renderers: sample-line geometry, the double
// estimate that the fast paths use, the exact per-sample rounding, and the
// accumulator memory. Not part of the imaging library's interface.
#pragma once

#include "WarpBitmapUtils.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace quadrata::warp_detail {

// The same as LerpPoint, with 64-bit indices so that sample counts of very
// wide sources cannot overflow.
inline TWarpPoint lerp64(const TWarpPoint& P, const TWarpPoint& Q, std::int64_t N, std::int64_t I) {
    const long double a = static_cast<long double>(N - I);
    const long double b = static_cast<long double>(I);
    const long double n = static_cast<long double>(N);
    return TWarpPoint{(a * P.X + b * Q.X) / n, (a * P.Y + b * Q.Y) / n};
}

// One coordinate of lerp64, computed with the same operations in the same order.
inline long double lerpAxis(long double p, long double q, std::int64_t N, std::int64_t I) {
    const long double a = static_cast<long double>(N - I);
    const long double b = static_cast<long double>(I);
    const long double n = static_cast<long double>(N);
    return (a * p + b * q) / n;
}

// llrint for |v| < 2^61 without the library call or a conversion that
// switches the x87 rounding mode: adding 1.5 * 2^63 puts v + 1.5 * 2^63 in
// [2^63, 2^64), where the extended type's unit in the last place is 1, so
// the addition rounds v to an integer in the current rounding mode (to
// nearest, halves to even) and the sum's 64-bit significand (the low eight
// bytes of the 80-bit value) is that integer plus 0xC000000000000000.
inline long long roundToInteger(long double v) {
    if (!(std::fabs(v) < 0x1p61L))
        return std::llrint(v);
    const long double shifted = v + 0x1.8p63L;
    std::uint64_t significand;
    std::memcpy(&significand, &shifted, sizeof significand);
    return static_cast<long long>(significand - 0xC000000000000000ull);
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
                    std::int64_t& k1);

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

// The quarter-pixel position 4 * s + 8 of one coordinate along a sample
// line, kept exactly as q + r / D (0 <= r < D) and stepped one sample at a
// time with integers.
//
// It applies to lines whose two end coordinates a0 and a1 are short binary
// fractions (multiples of 2^-sh) with N * (|a| + 16) * 2^sh < 2^60, as
// corners on whole or simple fractional positions give. For such a line the
// extended computation ((N - K) * a0 + K * a1) / N is exact up to its final
// division: both products and their sum are multiples of 2^-sh below 2^60
// of those units, so no bit is lost. The division then rounds the exact
// quotient once. A quotient on a quarter-pixel boundary is representable and
// comes out unchanged; one off every boundary lies at least 2^-sh / N from
// it, more than half a unit in the last place of any coordinate this size,
// so rounding cannot carry it onto or across the boundary. The extended
// result therefore lies in the same quarter as the exact quotient, and on a
// boundary exactly when the quotient is.
struct ExactQuarter {
    std::int64_t q = 0, r = 0, D = 1, stepQ = 0, stepR = 0;

    // The quotient at K = 0; false when the line's coordinates are not short enough.
    bool setUp(long double a0, long double a1, std::int64_t N) {
        if (!std::isfinite(a0) || !std::isfinite(a1))
            return false;
        int sh = 2;
        for (const long double a : {a0, a1}) {
            if (a == 0)
                continue;
            int e = 0;
            const long double m = std::frexp(std::fabs(a), &e); // m in [0.5, 1)
            const std::uint64_t bits = static_cast<std::uint64_t>(std::ldexp(m, 64));
            sh = std::max(sh, 64 - e - std::countr_zero(bits));
        }
        if (sh > 56)
            return false;
        const long double m = std::max(std::fabs(a0), std::fabs(a1));
        if (!(static_cast<long double>(N) * (m + 16) * std::ldexp(1.0L, sh) < 0x1p60L))
            return false;
        const __int128 p0 = static_cast<std::int64_t>(std::ldexp(a0, sh));
        const __int128 p1 = static_cast<std::int64_t>(std::ldexp(a1, sh));
        // 4 * s = S / D with S = (N - K) * p0 + K * p1 and D = N * 2^(sh - 2).
        D = N << (sh - 2);
        const __int128 t = __int128(N) * p0 + 8 * __int128(D);
        __int128 rest = 0;
        q = floorDiv(t, rest);
        r = std::int64_t(rest);
        const __int128 b = p1 - p0;
        __int128 br = 0;
        stepQ = floorDiv(b, br);
        stepR = std::int64_t(br);
        return true;
    }
    // Moves from K = 0 to K = k.
    void skipTo(std::int64_t k) {
        const __int128 t = __int128(r) + __int128(k) * stepR;
        __int128 rest = 0;
        const std::int64_t carry = floorDiv(t, rest);
        q += k * stepQ + carry;
        r = std::int64_t(rest);
    }
    void next() {
        q += stepQ;
        r += stepR;
        if (r >= D) {
            r -= D;
            ++q;
        }
    }
    // The nearest pixel, halves to even, as exactPixel gives it.
    std::int64_t pixel() const {
        const std::int64_t i = (q >> 2) - 2;
        if ((q & 3) == 2 && r == 0)
            return i + (i & 1);
        return ((q + 2) >> 2) - 2;
    }
    // lo < 4 * s + 8 < hi.
    bool inside(std::int64_t lo, std::int64_t hi) const { return (q > lo || (q == lo && r > 0)) && q < hi; }
    // The quarter whose pixel and half-pixel offset (kQuarterAdd, kQuarterD)
    // the rounding gives. Off the boundaries that is q. On a boundary the
    // halves round to even: s = i + 1/4 rounds into i's own quarter 0,
    // s = i + 1/2 becomes quarter 1 for even i and stays quarter 2 for odd i.
    std::int64_t quarter() const {
        if (r != 0)
            return q;
        const std::int64_t m = q & 3;
        return q - ((m == 1 || (m == 2 && ((q >> 2) & 1) == 0)) ? 1 : 0);
    }

private:
    std::int64_t floorDiv(__int128 t, __int128& rest) const {
        __int128 quot = t / D;
        rest = t - quot * D;
        if (rest < 0) {
            rest += D;
            --quot;
        }
        return std::int64_t(quot);
    }
};

// One coordinate s along a sample line as u = c * s + o in fixed point with
// 40 fraction bits, stepped with one integer addition per sample. The
// splat takes c = 4, o = 8 (quarter pixels, shifted so that the floor is
// the truncation); the nearest renderer c = 1, o = 8.5 (half pixels).
//
// setUp bounds, for samples k0..k1, the distance between the fixed-point
// value and the exact c * s + o: the rounding of the start and of every
// step to 2^-40, the extended-precision arithmetic that computes the start
// and the step, and the error of the extended result ((N - K) * a0 + K * a1)
// / N that the renderers' decisions are defined on. `sure` holds when the
// value lies farther than that bound from every integer: then the extended
// result lies in the same open unit interval, so the floor decides as the
// extended computation would; otherwise the caller computes the sample in
// extended precision. The bound is taken several times too large on every
// term, so the fallback stays rare (for a line of m samples about
// m * 2^-40 of them).
struct FixedAxis {
    static constexpr int kBits = 40;
    static constexpr std::int64_t kOne = std::int64_t(1) << kBits;
    // The value plus the bound M, so that one comparison of the fraction
    // tells a sure position: u's fraction lies in [M, 1 - M) exactly when
    // that of u + M lies in [2M, 1), and then both have the same floor.
    std::int64_t V = 0, S = 0, M2 = 0;

    // False when the run's values or its bound do not fit; the caller then
    // takes its double estimate instead.
    bool setUp(long double a0, long double a1, std::int64_t N, std::int64_t k0, std::int64_t k1, long double c,
               long double o) {
        if (k1 < k0 || N <= 0 || !std::isfinite(a0) || !std::isfinite(a1))
            return false;
        const long double n = static_cast<long double>(N);
        const long double wa = static_cast<long double>(N - k0), wb = static_cast<long double>(k0);
        const long double u0 = c * ((wa * a0 + wb * a1) / n) + o;
        const long double step = c * (a1 - a0) / n;
        const long double m = static_cast<long double>(k1 - k0);
        const long double u1 = u0 + step * (m + 1);
        constexpr long double lim = 0x1p22L;
        if (!(std::fabs(u0) < lim && std::fabs(u1) < lim && std::fabs(step) < 0x1p20L))
            return false;
        const long double A = std::fabs(a0) + std::fabs(a1) + 1;
        const long double err =
            (m + 2) * 0x1p-41L                                                             // fixed rounding
            + m * std::fabs(step) * 0x1p-60L                                               // the step
            + (c * (std::fabs(wa) + std::fabs(wb)) / n * A + std::fabs(u0) + 1) * 0x1p-58L // the start
            + c * A * (1 + (std::fabs(wa) + std::fabs(wb) + m) / n) * 0x1p-58L;            // the extended result
        const long double units = std::ceil(std::ldexp(err, kBits)) + 2;
        if (!(units < static_cast<long double>(kOne / 8)))
            return false;
        const std::int64_t M = static_cast<std::int64_t>(units);
        M2 = 2 * M;
        V = std::llrint(std::ldexp(u0, kBits)) + M;
        S = std::llrint(std::ldexp(step, kBits));
        return true;
    }
    // The floor of u where sure() holds.
    std::int64_t floor() const { return V >> kBits; }
    // u lies more than the bound away from every integer.
    bool sure() const { return (V & (kOne - 1)) >= M2; }
    void next() { V += S; }
};

// Double estimates of the ends of sample line d, to pass over the lines that
// cannot reach the output without their extended computation. The sample
// lines' columns reach at most four samples beyond the ends (the border), a
// fraction of the line's length; the margin covers that and the estimate's
// rounding many times over.
struct LineEnds {
    double lx0, ly0, lxs, lys, rx0, ry0, rxs, rys, margin;
    bool always;
    LineEnds(const TWarpCorners& c, std::int64_t nd, std::int64_t nk) : always(nk < 32) {
        const double n = double(nd);
        lx0 = double(c.LeftTop.X), ly0 = double(c.LeftTop.Y);
        lxs = (double(c.LeftBottom.X) - lx0) / n, lys = (double(c.LeftBottom.Y) - ly0) / n;
        rx0 = double(c.RightTop.X), ry0 = double(c.RightTop.Y);
        rxs = (double(c.RightBottom.X) - rx0) / n, rys = (double(c.RightBottom.Y) - ry0) / n;
        double m = 0;
        for (int i = 0; i < 4; ++i)
            m = std::max({m, std::fabs(double(c[i].X)), std::fabs(double(c[i].Y))});
        margin = 4 + m * 1e-9;
    }
    // False when line d certainly passes beside columns x0..x1 or rows y0..y1.
    bool mayReach(std::int64_t d, std::int32_t x0, std::int32_t x1, std::int32_t y0, std::int32_t y1) const {
        const double k = double(d);
        const double lx = lx0 + k * lxs, ly = ly0 + k * lys, rx = rx0 + k * rxs, ry = ry0 + k * rys;
        // The border columns lie up to 4/nk of the line beyond its ends: an
        // eighth of the line's extent is more than that for every nk >= 32;
        // shorter lines are always kept.
        const double ex = std::fabs(rx - lx) / 8 + margin, ey = std::fabs(ry - ly) / 8 + margin;
        const bool beside = (lx < x0 - ex && rx < x0 - ex) || (lx > x1 + ex && rx > x1 + ex) ||
                            (ly < y0 - ey && ry < y0 - ey) || (ly > y1 + ey && ry > y1 + ey);
        return always || !beside || !std::isfinite(lx + ly + rx + ry);
    }
};

// The pixel (i) and half-pixel offset (d) of one coordinate exactly as the
// splat defines them; false when the sample drops (d outside -1..1, which is
// also what an out-of-range or NaN coordinate gives).
inline bool exactAxis(long double s, std::int64_t& i, std::int64_t& d) {
    const long long r = roundToInteger(s);
    const std::int32_t low = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<unsigned long long>(r)));
    const long long dd = roundToInteger((s - static_cast<long double>(low)) * 2);
    if (dd < -1 || dd > 1)
        return false;
    i = low;
    d = dd;
    return true;
}

// The destination pixel of one coordinate in the nearest renderer (rounded to
// nearest, halves to even); false when it cannot be a pixel index.
inline bool exactPixel(long double s, std::int64_t& i) {
    if (!(s > -2147483648.5L && s < 2147483647.5L))
        return false;
    i = roundToInteger(s);
    return true;
}

// True when every corner coordinate is a finite number. A sample position
// with a non-finite corner in its formula is never finite (infinity times a
// zero weight is NaN), so such corners draw nothing.
bool CornersAreFinite(const TWarpCorners& c);
// True when the four corners are the same point, so that every sub-sample
// lands within rounding of it whatever the sampling factor.
bool CornersShareOnePoint(const TWarpCorners& c);

// Sample rows when all four corners share one point. Both ends of every row
// are that point, up to the rounding of lerp64, which may move it by an ulp
// from row to row; rows are grouped by the exact end point, so the rows of
// one group have identical samples and one pass over a row serves them all.
struct OnePointRowGroup {
    TWarpPoint At;
    std::vector<std::int64_t> PerSourceRow; // rows d in 0..nd-1 by source row d / f
    std::int64_t Interior = 0;              // rows d in 0..nd-1
    std::int64_t Border = 0;                // rows outside 0..nd-1
    std::int64_t LastRow = -1;              // the last interior row
};
// Groups rows d0..d1 of a source of h rows at factor f (nd = h * f).
std::vector<OnePointRowGroup> GroupOnePointRows(const TWarpCorners& c, std::int64_t h, std::int64_t f, std::int64_t d0,
                                                std::int64_t d1);

// A large zeroed block of memory, from the kernel in whole huge pages.
class ZeroedBlock {
public:
    // Throws ImagingError when the memory cannot be had.
    explicit ZeroedBlock(std::size_t bytes);
    ~ZeroedBlock();
    ZeroedBlock(const ZeroedBlock&) = delete;
    ZeroedBlock& operator=(const ZeroedBlock&) = delete;
    void* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    void* data_ = nullptr;
    std::size_t size_ = 0;
};

// The accumulator's memory (one band of rows per worker) is kept for the
// next call: a fresh block costs a page fault and a kernel zero fill per page
// on first touch. The resolve step zeroes every cell it has read, so a block
// always goes back to the cache all zero.
// One block is kept; a request for less than a quarter of it gets its own.
class BlockCache {
public:
    static std::unique_ptr<ZeroedBlock> take(std::size_t bytes);
    // Only an all-zero block may be given back.
    static void giveBack(std::unique_ptr<ZeroedBlock> block);
    // Frees the kept block.
    static void release();
};

} // namespace quadrata::warp_detail
