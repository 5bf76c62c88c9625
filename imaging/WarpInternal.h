// Pieces shared by the warp's renderers: sample-line geometry, the double
// estimate that the fast paths use, the exact per-sample rounding, and the
// accumulator memory. Not part of the imaging library's interface.
#pragma once

#include "WarpBitmapUtils.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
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

// The destination pixel of one coordinate in the nearest renderer (rounded to
// nearest, halves to even); false when it cannot be a pixel index.
inline bool exactPixel(long double s, std::int64_t& i) {
    if (!(s > -2147483648.5L && s < 2147483647.5L))
        return false;
    i = std::llrint(s);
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
