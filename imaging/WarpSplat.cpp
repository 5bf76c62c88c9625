// DrawWarped: every source pixel becomes Mlt x Mlt sub-samples, each splatted
// with weight 6 over up to four destination cells; the cells' sums are then
// divided into the destination pixels. This file prepares the sample lines,
// runs the bands of rows on the workers and resolves each band, and draws
// the case of corners on one point; WarpSplatLine.cpp steps each line's
// samples into a band.
#include "ReciprocalDivision.h"
#include "WarpAccumulator.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace quadrata {

namespace warp_detail {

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

} // namespace warp_detail

using namespace warp_detail;

namespace {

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

// Rows per band: about 2 MB of cells, at least 16 rows, and at least four
// bands per worker where the output has the rows for it, so that the
// workers finish close together. The samples' speed hardly depends on the
// band's size, but every byte of the workers' blocks is fresh memory the
// kernel zeroes on the process's first warp: small bands keep that cost
// (and the peak memory) low.
std::int32_t bandRows(std::int32_t width, std::int32_t height, std::size_t cellBytes, int workers) {
    const std::size_t rowBytes = (std::size_t(width) + 4) * cellBytes;
    std::int64_t rows = std::int64_t((std::size_t(2) << 20) / rowBytes);
    rows = std::min<std::int64_t>(rows, (height + 4 * workers - 1) / (4 * workers));
    return std::int32_t(std::clamp<std::int64_t>(rows, 16, std::max(16, height)));
}

template <class Cell>
void drawWarpedWith(TBitmap32& dst, const TBitmap32& src, const TWarpCorners& c, TColor backColor, std::int64_t f,
                    int threads, const TRowsDone& rowsDone, const TRowsReady& sourceRows) {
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
        if (keep(d)) {
            lines.push_back(prepareLine(lineAt(d), src.ScanLine(std::int32_t(d / f)), f, width));
            lines.back().SourceRow = std::int32_t(d / f);
        }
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

    // A source still being decoded: the rows a band needs are those of the
    // lines that may reach it. A line's samples lie between its ends, and a
    // sample leaves shares within two rows of it; one more row covers the
    // ends' rounding.
    std::atomic<bool> sourceFailed{false};
    const auto sourceRowsFor = [&](std::int32_t y0, std::int32_t y1) {
        std::int32_t need = 0;
        for (const PreparedLine& line : lines)
            if (line.SourceRow >= need && !(line.YHigh < y0 - 3 || line.YLow > y1 + 2))
                need = line.SourceRow + 1;
        return need;
    };

    const auto work = [&](int worker) {
        Cell* cells = static_cast<Cell*>(block->data()) + cellsPerBand * std::size_t(worker);
        for (std::int32_t b; (b = nextBand++) < bands;) {
            const std::int32_t y0 = b * rows, y1 = std::min(height, y0 + rows);
            if (sourceRows && !sourceFailed) {
                const std::int32_t need = sourceRowsFor(y0, y1);
                if (sourceRows(need) < need)
                    sourceFailed = true;
            }
            if (sourceFailed)
                continue;
            BandAccumulator<Cell> acc(cells, width, y0, y1);
            for (const PreparedLine& line : lines)
                acc.splatLine(line);
            for (const BorderLanding& l : borderSamples)
                if (l.iy >= y0 - 1 && l.iy <= y1)
                    acc.splatAt(l.ix, l.dx, l.iy, l.dy, backColorCell);
            acc.resolve(dst);
            if (rowsDone)
                rowsDone(y0, y1);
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
    if (sourceFailed)
        throw ImagingError("The photo's rows did not all come for the warp");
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

std::int32_t DrawWarped(TBitmap32& ADst, const TBitmap32& ASrc, TWarpCorners ACorners, TColor ABackColor, int AThreads,
                        const TRowsDone& ARowsDone, const TRowsReady& ASourceRows) {
    const std::int32_t f = DrawWarpedFactor(ASrc, ACorners);
    // Non-finite corners put every sample at a non-finite place, where none lands.
    if (!ASrc.HasPixels() || !ADst.HasPixels() || !CornersAreFinite(ACorners))
        return f;
    if (CornersShareOnePoint(ACorners)) {
        if (ASourceRows && ASourceRows(ASrc.Height()) < ASrc.Height())
            throw ImagingError("The photo's rows did not all come for the warp");
        drawWarpedOnePoint(ADst, ASrc, ACorners, ABackColor, f);
        if (ARowsDone)
            ARowsDone(0, ADst.Height());
        return f;
    }
    const std::int64_t nk = std::int64_t(ASrc.Width()) * f, nd = std::int64_t(ASrc.Height()) * f;
    const int threads = AThreads > 0 ? AThreads : int(std::max(1u, std::thread::hardware_concurrency()));
    // 32-bit sums hold 2^31 / (6 * 255) full-weight samples per cell.
    const long double limit = static_cast<long double>(INT32_MAX / (6 * 255));
    if (samplesPerCellBound(ACorners, nk, nd, limit) <= limit)
        drawWarpedWith<Cell32>(ADst, ASrc, ACorners, ABackColor, f, threads, ARowsDone, ASourceRows);
    else
        drawWarpedWith<Cell64>(ADst, ASrc, ACorners, ABackColor, f, threads, ARowsDone, ASourceRows);
    return f;
}

} // namespace quadrata
