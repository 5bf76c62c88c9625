// The stepping of DrawWarped's sample lines: the samples of a line that can
// reach a band are walked one by one, each axis's quarter-pixel position
// stepped exactly (ExactQuarter), in fixed point (FixedAxis) or, for runs too
// large for that, estimated in double; a sample that lands near a
// quarter-pixel boundary is computed again in extended precision. Each
// sample is splatted into the band's cells. Where the processor has AVX2,
// runs with both axes stepped the same way take splatWide, which steps four
// samples' positions at once with the same integers.
#include "WarpAccumulator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace quadrata::warp_detail {

#if defined(QUADRATA_AVX2_KERNELS)
// One axis of four consecutive samples in the lanes of AVX2 registers,
// stepped four samples at a time: FixedAxis's values (FixedLanes) or
// ExactQuarter's quotient and remainder (ExactLanes). Per lane: whether the
// quarter is sure, whether the sample lies inside (lo, hi) on this axis as
// splatRun tests it, and the quarter that splatRun would splat with (read
// only for sure samples inside).
struct FixedLanes {
    static constexpr bool kAlwaysSure = false;
    __m256i v, step, fraction, unsure, below, end;
    QUADRATA_AVX2 FixedLanes(const FixedAxis& a, std::int64_t lo, std::int64_t hi)
        : v(_mm256_setr_epi64x(a.V, a.V + a.S, a.V + 2 * a.S, a.V + 3 * a.S)), step(_mm256_set1_epi64x(4 * a.S)),
          fraction(_mm256_set1_epi64x(FixedAxis::kOne - 1)), unsure(_mm256_set1_epi64x(a.M2 - 1)),
          // The floor lies in [lo, hi) exactly when the value lies in [lo, hi) * 2^40.
          below(_mm256_set1_epi64x((lo << FixedAxis::kBits) - 1)), end(_mm256_set1_epi64x(hi << FixedAxis::kBits)) {}
    QUADRATA_AVX2 __m256i sure() const { return _mm256_cmpgt_epi64(_mm256_and_si256(v, fraction), unsure); }
    QUADRATA_AVX2 __m256i inside() const {
        return _mm256_and_si256(_mm256_cmpgt_epi64(v, below), _mm256_cmpgt_epi64(end, v));
    }
    // The floor; inside, the value is positive and the logical shift is the floor's.
    QUADRATA_AVX2 __m256i quarter() const { return _mm256_srli_epi64(v, FixedAxis::kBits); }
    QUADRATA_AVX2 void next() { v = _mm256_add_epi64(v, step); }
};

struct ExactLanes {
    static constexpr bool kAlwaysSure = true;
    __m256i q, r, stepQ, stepR, d, lastR, lo, hi;
    QUADRATA_AVX2 ExactLanes(ExactQuarter a, std::int64_t lowQ, std::int64_t highQ) {
        alignas(32) std::int64_t qs[4], rs[4];
        for (int i = 0; i < 4; ++i, a.next()) {
            qs[i] = a.q;
            rs[i] = a.r;
        }
        q = _mm256_load_si256(reinterpret_cast<const __m256i*>(qs));
        r = _mm256_load_si256(reinterpret_cast<const __m256i*>(rs));
        // Four steps at once: 4 * stepR < 2^62 as D < 2^60.
        const std::int64_t t = 4 * a.stepR;
        stepQ = _mm256_set1_epi64x(4 * a.stepQ + t / a.D);
        stepR = _mm256_set1_epi64x(t % a.D);
        d = _mm256_set1_epi64x(a.D);
        lastR = _mm256_set1_epi64x(a.D - 1);
        lo = _mm256_set1_epi64x(lowQ);
        hi = _mm256_set1_epi64x(highQ);
    }
    QUADRATA_AVX2 __m256i sure() const { return _mm256_set1_epi64x(-1); }
    // ExactQuarter::inside: lo < q + r / D < hi.
    QUADRATA_AVX2 __m256i inside() const {
        const __m256i above =
            _mm256_or_si256(_mm256_cmpgt_epi64(q, lo),
                            _mm256_and_si256(_mm256_cmpeq_epi64(q, lo), _mm256_cmpgt_epi64(r, _mm256_setzero_si256())));
        return _mm256_and_si256(above, _mm256_cmpgt_epi64(hi, q));
    }
    // ExactQuarter::quarter: q, less one on a boundary (r = 0) in quarter 1,
    // and in quarter 2 of an even pixel.
    QUADRATA_AVX2 __m256i quarter() const {
        const __m256i three = _mm256_set1_epi64x(3), m = _mm256_and_si256(q, three);
        const __m256i evenPixel =
            _mm256_cmpeq_epi64(_mm256_and_si256(q, _mm256_set1_epi64x(4)), _mm256_setzero_si256());
        const __m256i down = _mm256_or_si256(_mm256_cmpeq_epi64(m, _mm256_set1_epi64x(1)),
                                             _mm256_and_si256(_mm256_cmpeq_epi64(m, _mm256_set1_epi64x(2)), evenPixel));
        const __m256i boundary = _mm256_cmpeq_epi64(r, _mm256_setzero_si256());
        return _mm256_add_epi64(q, _mm256_and_si256(boundary, down)); // adding -1 where it goes down
    }
    QUADRATA_AVX2 void next() {
        q = _mm256_add_epi64(q, stepQ);
        r = _mm256_add_epi64(r, stepR);
        const __m256i carry = _mm256_cmpgt_epi64(r, lastR);
        r = _mm256_sub_epi64(r, _mm256_and_si256(carry, d));
        q = _mm256_sub_epi64(q, carry);
    }
};

// The byte offsets of a block's four weighted colours in WeightedColor::byWeight.
struct BlockShareBytes {
    std::uint8_t at[4];
};
constexpr std::array<BlockShareBytes, 16> makeBlockShareBytes() {
    std::array<BlockShareBytes, 16> t{};
    for (std::size_t i = 0; i < 16; ++i)
        for (std::size_t j = 0; j < 4; ++j)
            t[i].at[j] = std::uint8_t(kBlockLandings[i].w[j] * sizeof(Cell32));
    return t;
}
inline constexpr std::array<BlockShareBytes, 16> kBlockShareBytes = makeBlockShareBytes();
#endif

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
#if defined(QUADRATA_AVX2_KERNELS)
    // FixedLanes compares the fixed-point values with the bounds times 2^40,
    // which must fit 64 bits (outputs of millions of pixels fall back).
    constexpr std::int64_t kWideBounds = std::int64_t(1) << 22;
    if constexpr (std::is_same_v<Cell, Cell32> && ExactX == ExactY) {
        if (wide_ && (ExactX || (uhi < kWideBounds && vhi < kWideBounds))) {
            if constexpr (ExactX)
                splatWide<ExactLanes>(line, k0, k1, qx, qy);
            else
                splatWide<FixedLanes>(line, k0, k1, fx, fy);
            return;
        }
    }
#endif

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
                if constexpr (std::is_same_v<Cell, Cell32>)
                    splatBlock(qu, qv, color, origin, stride);
                else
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

#if defined(QUADRATA_AVX2_KERNELS)
// The loop of splatRun for 32-bit cells: the positions of four consecutive
// samples sit in the lanes of one register per axis; the tests (inside the
// band, sure of the quarter) and the place of each sample's 2 x 2 block are
// computed for the four at once, and the blocks are then added one sample
// after the other with its colour.
//
// The block: a sample in quarter q of an axis has its block's first cell at
// k + kBlockLandings' offset, which is 1 for q mod 4 = 3 and 0 otherwise, so
// at ((q + 1) >> 2) - 2. Each slot packs the block's cell offset from
// origin_ in bytes (a multiple of 16) with the landing index (q mod 4 on
// each axis) in the low four bits. A sample that is not sure on an axis
// takes the scalar path of splatRun with the same fixed-point values.
template <class Cell>
template <class Lanes, class Axis>
__attribute__((target("avx2"))) void BandAccumulator<Cell>::splatWide(const PreparedLine& line, std::int64_t k0,
                                                                      std::int64_t k1, const Axis& ax, const Axis& ay) {
    const SampleLine& sl = line.Line;
    const std::int64_t ulo = 4, uhi = 4 * std::int64_t(width_) + 8;
    const std::int64_t vlo = 4 * std::int64_t(y0_) + 4, vhi = 4 * std::int64_t(y1_) + 8;
    Lanes lx(ax, ulo, uhi), ly(ay, vlo, vhi);
    const __m256i one = _mm256_set1_epi64x(1), three = _mm256_set1_epi64x(3);
    const std::int64_t stride = stride_;
    const __m256i strideV = _mm256_set1_epi64x(stride), shift = _mm256_set1_epi64x(-(2 * stride + 2));
    char* const origin = reinterpret_cast<char*>(origin_);

    WeightedColor<Cell> color;
    const std::int64_t f = line.F;
    std::int64_t px = k0 / f;
    std::int64_t pixelEnd = std::min(k1, (px + 1) * f - 1);
    color.set(line.Row[px]);
    const char* const weighted = reinterpret_cast<const char*>(color.byWeight);
    alignas(32) std::int64_t slot[4];
    for (std::int64_t k = k0; k <= k1; k += 4) {
        const int sureBits =
            Lanes::kAlwaysSure ? 15 : _mm256_movemask_pd(_mm256_castsi256_pd(_mm256_and_si256(lx.sure(), ly.sure())));
        const int fast = sureBits & _mm256_movemask_pd(_mm256_castsi256_pd(_mm256_and_si256(lx.inside(), ly.inside())));
        if (fast != 0) {
            // Only the fast lanes' slots are read; their quarters are positive.
            const __m256i qu = lx.quarter(), qv = ly.quarter();
            const __m256i col = _mm256_srli_epi64(_mm256_add_epi64(qu, one), 2);
            const __m256i row = _mm256_srli_epi64(_mm256_add_epi64(qv, one), 2);
            const __m256i cell = _mm256_add_epi64(_mm256_add_epi64(_mm256_mul_epu32(row, strideV), col), shift);
            const __m256i landing =
                _mm256_or_si256(_mm256_slli_epi64(_mm256_and_si256(qu, three), 2), _mm256_and_si256(qv, three));
            _mm256_store_si256(reinterpret_cast<__m256i*>(slot), _mm256_or_si256(_mm256_slli_epi64(cell, 4), landing));
        }
        lx.next();
        ly.next();
        const int n = int(std::min<std::int64_t>(4, k1 - k + 1));
#pragma GCC unroll 4
        for (int i = 0; i < n; ++i) {
            if (k + i > pixelEnd) {
                color.set(line.Row[++px]);
                pixelEnd = std::min(k1, pixelEnd + f);
            }
            if ((fast >> i) & 1) {
                const std::int64_t v = slot[i];
                const BlockShareBytes& b = kBlockShareBytes[std::size_t(v & 15)];
                Cell* c = reinterpret_cast<Cell*>(origin + (v & ~std::int64_t(15)));
                c[0] += *reinterpret_cast<const Cell*>(weighted + b.at[0]);
                c[1] += *reinterpret_cast<const Cell*>(weighted + b.at[1]);
                c[stride] += *reinterpret_cast<const Cell*>(weighted + b.at[2]);
                c[stride + 1] += *reinterpret_cast<const Cell*>(weighted + b.at[3]);
            } else if constexpr (!Lanes::kAlwaysSure) {
                if (!((sureBits >> i) & 1)) [[unlikely]] {
                    // As splatRun: a sure axis keeps its quarter, the other
                    // is computed again in extended precision.
                    const std::int64_t j = k + i - k0;
                    const std::int64_t ux = ax.V + j * ax.S, uy = ay.V + j * ay.S;
                    const bool sureX = (ux & (FixedAxis::kOne - 1)) >= ax.M2;
                    const bool sureY = (uy & (FixedAxis::kOne - 1)) >= ay.M2;
                    const std::int64_t qu = ux >> FixedAxis::kBits, qv = uy >> FixedAxis::kBits;
                    std::int64_t ix = (qu >> 2) - 2 + kQuarterAdd[qu & 3], dx = kQuarterD[qu & 3];
                    std::int64_t iy = (qv >> 2) - 2 + kQuarterAdd[qv & 3], dy = kQuarterD[qv & 3];
                    if ((sureX || exactAxis(lerpAxis(sl.L.X, sl.R.X, sl.N, k + i), ix, dx)) &&
                        (sureY || exactAxis(lerpAxis(sl.L.Y, sl.R.Y, sl.N, k + i), iy, dy)))
                        splatAt(ix, dx, iy, dy, color);
                }
            }
        }
    }
}
#endif

template void BandAccumulator<Cell32>::splatLine(const PreparedLine& line);
template void BandAccumulator<Cell64>::splatLine(const PreparedLine& line);

} // namespace quadrata::warp_detail
