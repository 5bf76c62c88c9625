// The stepping of DrawWarped's sample lines: the samples of a line that can
// reach a band are walked one by one, each axis's quarter-pixel position
// stepped exactly (ExactQuarter), in fixed point (FixedAxis) or, for runs too
// large for that, estimated in double; a sample that lands near a
// quarter-pixel boundary is computed again in extended precision. Each
// sample is splatted into the band's cells.
#include "WarpAccumulator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quadrata::warp_detail {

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

template void BandAccumulator<Cell32>::splatLine(const PreparedLine& line);
template void BandAccumulator<Cell64>::splatLine(const PreparedLine& line);

} // namespace quadrata::warp_detail
