// The source view's preview: the nearest renderer on a source first reduced
// to about the size the corners span, and the area reduction it uses
// (ShrinkInto). The window's frames, which keep smaller copies of the
// photo, are in WarpPreviewFrame.cpp.
#include "ReciprocalDivision.h"
#include "RowBands.h"
#include "WarpInternal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace quadrata {

namespace {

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

// Target rows first..last-1 of the reduction.
void reduceRows(const TBitmap32& src, TBitmap32& dst, const std::vector<Span>& mx, const std::vector<Span>& my,
                std::int32_t first, std::int32_t last) {
    std::vector<std::uint16_t> acc(std::size_t(src.Width()) * 4);
    const std::uint64_t* const reciprocals = ReciprocalTable();
    for (std::int32_t ty = first; ty < last; ++ty) {
        const Span sy = my[std::size_t(ty)];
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
            if (cnt < kReciprocalDivisors) {
                // A rounded sum is at most 255.5 * cnt, so sum * cnt < 2^32
                // for cnt < 4096 and the reciprocal divides exactly.
                const std::uint64_t m = reciprocals[cnt];
                out[tx] = MakePixel(std::uint32_t(((r + cnt / 2) * m) >> 32), std::uint32_t(((g + cnt / 2) * m) >> 32),
                                    std::uint32_t(((b + cnt / 2) * m) >> 32));
            } else {
                out[tx] = MakePixel(std::uint32_t((r + cnt / 2) / cnt), std::uint32_t((g + cnt / 2) / cnt),
                                    std::uint32_t((b + cnt / 2) / cnt));
            }
        }
    }
}

void reduceInto(const TBitmap32& src, TBitmap32& dst, int threads) {
    const std::int32_t sw = src.Width();
    const std::vector<Span> mx = reductionSpans(sw, dst.Width());
    const std::vector<Span> my = reductionSpans(src.Height(), dst.Height());
    for (const Span& sy : my) {
        if (sy.count > 257) { // cannot happen for a preview; keep DrawTo's result regardless
            src.DrawTo(dst, Rect(0, 0, dst.Width(), dst.Height()));
            return;
        }
    }
    // Target rows are independent: bands of them run on several workers.
    ForRowBands(dst.Height(), threads,
                [&](std::int32_t first, std::int32_t last) { reduceRows(src, dst, mx, my, first, last); });
}
} // namespace

void ShrinkInto(const TBitmap32& ASrc, TBitmap32& ADst, int AThreads) {
    if (!ASrc.HasPixels() || !ADst.HasPixels())
        return;
    // A copy (which keeps the fourth bytes) or an enlargement is DrawTo's own.
    const bool shrinks = ADst.Width() <= ASrc.Width() && ADst.Height() <= ASrc.Height() &&
                         (ADst.Width() < ASrc.Width() || ADst.Height() < ASrc.Height());
    if (shrinks)
        reduceInto(ASrc, ADst, AThreads);
    else
        ASrc.DrawTo(ADst, Rect(0, 0, ADst.Width(), ADst.Height()));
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
    // Corners in one column or one row span one pixel there: the preview
    // must shrink the source for them as for any small placement.
    const std::int64_t spanX = std::max<std::int64_t>(maxX - minX, 1);
    const std::int64_t spanY = std::max<std::int64_t>(maxY - minY, 1);
    const std::int64_t rx = std::int64_t(ASrc.Width()) * 10 / spanX;
    const std::int64_t ry = std::int64_t(ASrc.Height()) * 10 / spanY;
    const std::int64_t r = std::min<std::int64_t>(std::max(rx, ry), 200);
    if (r <= 10)
        return {};
    // A very flat source against a square-ish box could shrink to nothing on
    // its short side; keep at least one pixel.
    const std::int64_t w = std::max<std::int64_t>(std::int64_t(ASrc.Width()) * 10 / r, 1);
    const std::int64_t h = std::max<std::int64_t>(std::int64_t(ASrc.Height()) * 10 / r, 1);
    return TPreviewReduction{std::int32_t(r), std::int32_t(w), std::int32_t(h)};
}

namespace {
void reducedCopy(const TBitmap32& src, const TPreviewReduction& red, TBitmap32& small, int threads) {
    small.SetSize(red.Width, red.Height, clBlack);
    ShrinkInto(src, small, threads);
}
} // namespace

void DrawWarpedPreview(TBitmap32& ADst, const TBitmap32& ASrc, const TWarpCorners& ACorners, int AThreads) {
    if (!ASrc.HasPixels() || !ADst.HasPixels())
        return;
    const TPreviewReduction red = PreviewReduction(ASrc, ACorners);
    if (red.Ratio == 0) {
        DrawWarpedNearest(ADst, ASrc, ACorners, AThreads);
        return;
    }
    TBitmap32 small;
    reducedCopy(ASrc, red, small, AThreads);
    DrawWarpedNearest(ADst, small, ACorners, AThreads);
}

void TPreviewSource::Clear() {
    source_ = nullptr;
    sourceWidth_ = sourceHeight_ = 0;
    reduction_ = {};
    reduced_ = TBitmap32();
}

void DrawWarpedPreview(TBitmap32& ADst, const TBitmap32& ASrc, const TWarpCorners& ACorners, TPreviewSource& ASource,
                       int AThreads) {
    if (!ASrc.HasPixels() || !ADst.HasPixels())
        return;
    const TPreviewReduction red = PreviewReduction(ASrc, ACorners);
    if (red.Ratio == 0) {
        DrawWarpedNearest(ADst, ASrc, ACorners, AThreads);
        return;
    }
    TPreviewSource& c = ASource;
    if (c.source_ != &ASrc || c.sourceWidth_ != ASrc.Width() || c.sourceHeight_ != ASrc.Height() ||
        c.reduction_.Ratio != red.Ratio || c.reduction_.Width != red.Width || c.reduction_.Height != red.Height ||
        !c.reduced_.HasPixels()) {
        c.Clear();
        reducedCopy(ASrc, red, c.reduced_, AThreads);
        c.source_ = &ASrc;
        c.sourceWidth_ = ASrc.Width();
        c.sourceHeight_ = ASrc.Height();
        c.reduction_ = red;
        ++c.reductions_;
    }
    DrawWarpedNearest(ADst, c.reduced_, ACorners, AThreads);
}

} // namespace quadrata
