// DrawWarpedNearest: the same sub-samples as DrawWarped, each overwriting the
// destination pixel it lands on.
#include "RowBands.h"
#include "WarpInternal.h"

#include <cmath>
#include <map>
#include <utility>

namespace quadrata {

using namespace warp_detail;

namespace {

// The line's samples that land on the destination rows y0..y1-1.
void nearestLine(TBitmap32& dst, const SampleLine& line, const std::uint32_t* row, std::int64_t f, std::int32_t y0,
                 std::int32_t y1) {
    const std::int32_t w = dst.Width();
    std::int64_t k0 = 0, k1 = line.N - 1;
    clipIndexRange(line.L.X, line.R.X, line.N, -1.0L, w + 0.0L, k0, k1);
    clipIndexRange(line.L.Y, line.R.Y, line.N, y0 - 1.0L, y1 + 0.0L, k0, k1);
    if (k0 > k1)
        return;
    std::int64_t px = k0 / f, sub = k0 % f;
    auto put = [&](std::int64_t x, std::int64_t y) {
        if (x >= 0 && x < w && y >= y0 && y < y1)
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
    // An axis whose line ends are short binary fractions (corners on whole
    // or half positions, where many samples fall exactly on half pixels) is
    // stepped exactly (see ExactQuarter); the other is estimated in double,
    // and an estimate close to a half pixel goes to the extended computation.
    ExactQuarter qx, qy;
    const bool exactX = qx.setUp(line.L.X, line.R.X, line.N), exactY = qy.setUp(line.L.Y, line.R.Y, line.N);
    if (exactX)
        qx.skipTo(k0);
    if (exactY)
        qy.skipTo(k0);
    FixedAxis fx, fy;
    if ((exactX || fx.setUp(line.L.X, line.R.X, line.N, k0, k1, 1, 8.5L)) &&
        (exactY || fy.setUp(line.L.Y, line.R.Y, line.N, k0, k1, 1, 8.5L))) {
        // The other axes in fixed point: u = s + 8.5, whose floor is the
        // pixel + 8 away from the halves, where a sample that is not sure
        // goes to the extended computation. put() keeps what lands inside.
        // An axis that is not sure is computed in extended precision alone.
        // The destination's geometry is held in locals: a pixel store could
        // otherwise change it as far as the compiler knows, and it would be
        // read again for every sample.
        std::uint32_t* const origin = dst.ScanLine(0);
        const std::ptrdiff_t pitch = dst.Height() > 1 ? dst.ScanLine(1) - origin : 0;
        const std::uint64_t width = std::uint64_t(w);
        const std::int64_t top = y0;
        const std::uint64_t rows = std::uint64_t(y1 - y0);
        std::uint32_t pixel = row[px];
        for (std::int64_t k = k0; k <= k1; ++k) {
            std::int64_t x, y;
            bool lands = true;
            if (exactX) {
                x = qx.pixel();
                qx.next();
            } else {
                x = fx.floor() - 8;
                if (!fx.sure()) [[unlikely]]
                    lands = exactPixel(lerpAxis(line.L.X, line.R.X, line.N, k), x);
                fx.next();
            }
            if (exactY) {
                y = qy.pixel();
                qy.next();
            } else {
                y = fy.floor() - 8;
                if (!fy.sure()) [[unlikely]]
                    lands = exactPixel(lerpAxis(line.L.Y, line.R.Y, line.N, k), y) && lands;
                fy.next();
            }
            if (lands && std::uint64_t(x) < width && std::uint64_t(y - top) < rows)
                origin[y * pitch + x] = pixel;
            if (++sub == f && k < k1) {
                sub = 0;
                pixel = row[++px];
            }
        }
        return;
    }
    const FastAxis ax(line.L.X, line.R.X, line.N), ay(line.L.Y, line.R.Y, line.N);
    const double dw = w, top = y0 - 1, bottom = y1;
    double kd = static_cast<double>(k0);
    for (std::int64_t k = k0; k <= k1; ++k, kd += 1) {
        bool inside = true, sure = true;
        std::int64_t x = 0, y = 0;
        if (exactX) {
            x = qx.pixel();
            qx.next();
        } else {
            const double e = ax.base + kd * ax.step;
            inside = e > -1 && e < dw;
            if (inside) {
                // Half-pixel interval, shifted so that truncation is the floor.
                const double u = e + 8.5;
                const std::int64_t qu = static_cast<std::int64_t>(u);
                const double fu = u - double(qu);
                sure = fu > ax.margin && fu < 1 - ax.margin;
                x = qu - 8;
            }
        }
        if (exactY) {
            y = qy.pixel();
            qy.next();
        } else {
            const double e = ay.base + kd * ay.step;
            const bool in = e > top && e < bottom;
            if (in) {
                const double v = e + 8.5;
                const std::int64_t qv = static_cast<std::int64_t>(v);
                const double fv = v - double(qv);
                sure = sure && fv > ay.margin && fv < 1 - ay.margin;
                y = qv - 8;
            }
            inside = inside && in;
        }
        if (inside) {
            if (sure)
                put(x, y);
            else
                exact(k);
        }
        if (++sub == f) {
            sub = 0;
            ++px;
        }
    }
}

// DrawWarpedNearest when all four corners share one point: each destination
// pixel that samples land on gets the colour of the last of them in drawing
// order (row by row, left to right), as when they are drawn one by one. All
// rows of a group have the same samples, so the group's last row decides.
void nearestOnePoint(TBitmap32& dst, const TBitmap32& src, const TWarpCorners& c, std::int64_t f) {
    const std::int64_t nk = std::int64_t(src.Width()) * f, nd = std::int64_t(src.Height()) * f;
    // Per destination pixel hit: the (row, index) of its last sample.
    std::map<std::pair<std::int64_t, std::int64_t>, std::pair<std::int64_t, std::int64_t>> last;
    for (const OnePointRowGroup& g : GroupOnePointRows(c, src.Height(), f, 0, nd - 1)) {
        // Runs of samples on one pixel: the run's last sample is recorded.
        std::int64_t px = -1, py = -1;
        const auto record = [&](std::int64_t k) {
            if (px < 0 || px >= dst.Width() || py < 0 || py >= dst.Height())
                return;
            auto [it, fresh] = last.try_emplace({px, py}, g.LastRow, k);
            if (!fresh && std::pair(g.LastRow, k) > it->second)
                it->second = {g.LastRow, k};
        };
        for (std::int64_t k = 0; k < nk; ++k) {
            const TWarpPoint s = lerp64(g.At, g.At, nk, k);
            std::int64_t x = -1, y = -1;
            if (!exactPixel(s.X, x) || !exactPixel(s.Y, y))
                x = y = -1;
            if (k > 0 && (x != px || y != py))
                record(k - 1);
            px = x;
            py = y;
        }
        record(nk - 1);
    }
    for (const auto& [xy, sample] : last)
        dst.ScanLine(std::int32_t(xy.second))[xy.first] =
            src.ScanLine(std::int32_t(sample.first / f))[sample.second / f];
}

} // namespace

void DrawWarpedNearest(TBitmap32& ADst, const TBitmap32& ASrc, const TWarpCorners& ACorners, int AThreads) {
    if (!ASrc.HasPixels() || !ADst.HasPixels() || !CornersAreFinite(ACorners))
        return;
    const std::int64_t f = DrawWarpedNearestFactor(ASrc, ACorners);
    if (CornersShareOnePoint(ACorners)) {
        nearestOnePoint(ADst, ASrc, ACorners, f);
        return;
    }
    const std::int64_t nk = std::int64_t(ASrc.Width()) * f, nd = std::int64_t(ASrc.Height()) * f;
    const TWarpCorners& c = ACorners;
    // Each worker draws all lines, in order, into its own band of rows, so
    // every pixel still takes the last sample that lands on it.
    const LineEnds ends(c, nd, nk);
    ForRowBands(ADst.Height(), AThreads, [&](std::int32_t y0, std::int32_t y1) {
        for (std::int64_t d = 0; d < nd; ++d) {
            if (!ends.mayReach(d, 0, ADst.Width(), y0, y1))
                continue;
            const SampleLine line{lerp64(c.LeftTop, c.LeftBottom, nd, d), lerp64(c.RightTop, c.RightBottom, nd, d), nk};
            nearestLine(ADst, line, ASrc.ScanLine(std::int32_t(d / f)), f, y0, y1);
        }
    });
}

} // namespace quadrata
