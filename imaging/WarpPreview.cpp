// The source view's preview: the nearest renderer on a source first reduced
// to about the size the corners span; and the window's frames of it, which
// keep smaller copies of the photo and map each view pixel back into one.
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
    if (red.Width < src.Width() || red.Height < src.Height())
        reduceInto(src, small, threads);
    else
        src.DrawTo(small, Rect(0, 0, red.Width, red.Height));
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

// ---------------------------------------------------------------------------
// The window's frames.

void TPreviewFrames::Clear() {
    source_ = nullptr;
    sourceWidth_ = sourceHeight_ = 0;
    fingerprint_ = 0;
    levels_.clear();
    ClearPlacement();
}

void TPreviewFrames::ClearPlacement() {
    reduction_ = {};
    reduced_ = TBitmap32();
    frameSource_ = nullptr;
}

namespace {

// A sparse sample of the photo's pixels (a 32 x 32 grid and the corners):
// a new photo at the old address, or one turned in place, differs in it.
std::uint64_t pixelFingerprint(const TBitmap32& src) {
    std::uint64_t f = 1469598103934665603ull;
    const auto mix = [&](std::uint64_t v) { f = (f ^ v) * 1099511628211ull; };
    const std::int32_t w = src.Width(), h = src.Height();
    mix(std::uint64_t(w) << 32 | std::uint32_t(h));
    for (std::int32_t j = 0; j <= 32; ++j) {
        const std::uint32_t* row = src.ScanLine(std::int32_t(std::int64_t(h - 1) * j / 32));
        for (std::int32_t i = 0; i <= 32; ++i)
            mix(row[std::int64_t(w - 1) * i / 32]);
    }
    return f;
}

// Twice the area of the triangle a, b, c (signed).
double cross3(const TWarpPoint& a, const TWarpPoint& b, const TWarpPoint& c) {
    return double((b.X - a.X) * (c.Y - a.Y) - (b.Y - a.Y) * (c.X - a.X));
}

// Corners the inverse map serves: finite and not too far out, spanning an
// area in both directions. Others (a line, a point, a sliver) are drawn by
// the sub-samples, which are few for them.
bool invertible(const TWarpCorners& c) {
    constexpr long double kLimit = 1e9L;
    long double minX = c[0].X, maxX = minX, minY = c[0].Y, maxY = minY;
    for (int i = 0; i < 4; ++i) {
        if (!(std::fabs(c[i].X) < kLimit && std::fabs(c[i].Y) < kLimit))
            return false;
        minX = std::min(minX, c[i].X);
        maxX = std::max(maxX, c[i].X);
        minY = std::min(minY, c[i].Y);
        maxY = std::max(maxY, c[i].Y);
    }
    if (maxX - minX < 8 || maxY - minY < 8)
        return false;
    // The largest triangle of three corners: the convex hull's area is at least that.
    const double area = std::max({std::fabs(cross3(c[0], c[1], c[2])), std::fabs(cross3(c[0], c[1], c[3])),
                                  std::fabs(cross3(c[0], c[2], c[3])), std::fabs(cross3(c[1], c[2], c[3]))});
    return area >= 64;
}

// The bilinear map of the corners, P(s, t) = A + s B + t C + s t D for s
// along the photo's rows and t down its columns, both 0..1, solved for
// (s, t) at each destination pixel centre.
struct InverseMap {
    double ax, ay, bx, by, cx, cy, dx, dy;
    double a2, bc; // t^2 coefficient, and B x C
    double ds, dt; // half a destination pixel in s and t: the rim the sub-samples reach
    double hullX[4], hullY[4];
    double minY, maxY;

    explicit InverseMap(const TWarpCorners& c) {
        const double ltx = double(c.LeftTop.X), lty = double(c.LeftTop.Y);
        const double rtx = double(c.RightTop.X), rty = double(c.RightTop.Y);
        const double lbx = double(c.LeftBottom.X), lby = double(c.LeftBottom.Y);
        const double rbx = double(c.RightBottom.X), rby = double(c.RightBottom.Y);
        ax = ltx;
        ay = lty;
        bx = rtx - ltx;
        by = rty - lty;
        cx = lbx - ltx;
        cy = lby - lty;
        dx = ltx - rtx - lbx + rbx;
        dy = lty - rty - lby + rby;
        a2 = dx * cy - dy * cx;
        bc = bx * cy - by * cx;
        const double top = std::hypot(bx, by), bottom = std::hypot(rbx - lbx, rby - lby);
        const double left = std::hypot(cx, cy), right = std::hypot(rbx - rtx, rby - rty);
        ds = 0.5 / std::max(1.0, std::min(top, bottom));
        dt = 0.5 / std::max(1.0, std::min(left, right));
        const double xs[4] = {ltx, rtx, lbx, rbx}, ys[4] = {lty, rty, lby, rby};
        for (int i = 0; i < 4; ++i) {
            hullX[i] = xs[i];
            hullY[i] = ys[i];
        }
        minY = *std::min_element(ys, ys + 4);
        maxY = *std::max_element(ys, ys + 4);
    }

    // The columns row y may cover: the convex hull of the corners (which
    // holds every point of the map) across heights y - 1/2 .. y + 1/2,
    // widened by a pixel. False when the row lies outside.
    bool columns(std::int32_t y, std::int32_t width, std::int32_t& x0, std::int32_t& x1) const {
        if (y < minY - 1 || y > maxY + 1)
            return false;
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        for (const double h : {y - 0.5, double(y), y + 0.5}) {
            const double yy = std::clamp(h, minY, maxY);
            for (int i = 0; i < 4; ++i) {
                for (int j = i + 1; j < 4; ++j) {
                    const double y0 = hullY[i], y1 = hullY[j];
                    if ((y0 - yy) * (y1 - yy) > 0)
                        continue;
                    double x;
                    if (y0 == y1) {
                        lo = std::min({lo, hullX[i], hullX[j]});
                        hi = std::max({hi, hullX[i], hullX[j]});
                        continue;
                    }
                    x = hullX[i] + (yy - y0) * (hullX[j] - hullX[i]) / (y1 - y0);
                    lo = std::min(lo, x);
                    hi = std::max(hi, x);
                }
            }
        }
        if (!(lo <= hi))
            return false;
        const double a = std::max(lo - 1, 0.0), b = std::min(hi + 1, double(width - 1));
        if (a > b)
            return false;
        x0 = std::int32_t(std::floor(a));
        x1 = std::int32_t(std::ceil(b));
        return true;
    }

    // (s, t) at destination point (x, y) = (ax + qx, ay + qy): of the
    // solutions within the rim, the one with the larger t (the later row of
    // sub-samples). False when there is none.
    bool solve(double qx, double qy, double& s, double& t) const {
        const double a0 = qx * by - qy * bx;
        const double a1 = qx * dy - qy * dx + bc;
        double best = -1e300, bestS = 0;
        const auto consider = [&](double tt) {
            if (!(tt >= -dt && tt < 1 + dt) || tt <= best)
                return;
            const double ex = bx + tt * dx, ey = by + tt * dy;
            double ss;
            if (std::fabs(ex) >= std::fabs(ey)) {
                if (ex == 0)
                    return;
                ss = (qx - tt * cx) / ex;
            } else {
                ss = (qy - tt * cy) / ey;
            }
            if (ss >= -ds && ss < 1 + ds) {
                best = tt;
                bestS = ss;
            }
        };
        if (a2 == 0) {
            if (a1 != 0)
                consider(-a0 / a1);
        } else {
            const double disc = a1 * a1 - 4 * a2 * a0;
            if (disc < 0)
                return false;
            const double root = std::sqrt(disc);
            const double q = -0.5 * (a1 + (a1 >= 0 ? root : -root));
            consider(q / a2);
            if (q != 0)
                consider(a0 / q);
        }
        if (best < -1e299)
            return false;
        s = bestS;
        t = best;
        return true;
    }
};

// The corners in drawing order around the quad turn one way at every
// corner: the map then covers each point once and varies smoothly inside.
bool convex(const TWarpCorners& c) {
    const TWarpPoint* ring[4] = {&c.LeftTop, &c.RightTop, &c.RightBottom, &c.LeftBottom};
    int positive = 0, negative = 0;
    for (int i = 0; i < 4; ++i) {
        const double z = cross3(*ring[i], *ring[(i + 1) % 4], *ring[(i + 2) % 4]);
        positive += z > 0;
        negative += z < 0;
    }
    return positive == 4 || negative == 4;
}

void drawInverse(TBitmap32& dst, const TBitmap32& src, const TWarpCorners& corners, int threads) {
    const InverseMap map(corners);
    // On a convex quad the map back is solved exactly every kStep pixels of
    // a row and interpolated between two such points that both land on the
    // photo; elsewhere (the ends of a row, a folded quad) at every pixel.
    constexpr std::int32_t kStep = 16;
    const bool smooth = convex(corners);
    const std::int32_t w = dst.Width();
    const double sw = src.Width(), sh = src.Height();
    const std::int32_t yFirst = std::max<std::int32_t>(0, std::int32_t(std::floor(map.minY)) - 1);
    const std::int32_t yLast = std::min<std::int32_t>(dst.Height(), std::int32_t(std::ceil(map.maxY)) + 2);
    if (yFirst >= yLast)
        return;
    std::vector<const std::uint32_t*> rows(static_cast<std::size_t>(src.Height()));
    for (std::int32_t y = 0; y < src.Height(); ++y)
        rows[std::size_t(y)] = src.ScanLine(y);
    ForRowBands(
        yLast - yFirst, threads,
        [&](std::int32_t first, std::int32_t last) {
            for (std::int32_t y = yFirst + first; y < yFirst + last; ++y) {
                std::int32_t x0 = 0, x1 = 0;
                if (!map.columns(y, w, x0, x1))
                    continue;
                std::uint32_t* out = dst.ScanLine(y);
                const double qy = y - map.ay;
                // The photo's pixel position (u, v) at x, or false.
                const auto at = [&](std::int32_t x, double& u, double& v) {
                    double s, t;
                    if (!map.solve(x - map.ax, qy, s, t))
                        return false;
                    u = s * sw;
                    v = t * sh;
                    return true;
                };
                const auto put = [&](std::int32_t x, double u, double v) {
                    const auto sx = std::int32_t(std::clamp(u, 0.0, sw - 1));
                    const auto sy = std::int32_t(std::clamp(v, 0.0, sh - 1));
                    out[x] = src.ScanLine(sy)[sx];
                };
                if (!smooth) {
                    for (std::int32_t x = x0; x <= x1; ++x)
                        if (double u, v; at(x, u, v))
                            put(x, u, v);
                    continue;
                }
                double ua = 0, va = 0;
                bool okA = at(x0, ua, va);
                for (std::int32_t xa = x0; xa <= x1;) {
                    const std::int32_t xb = std::min(xa + kStep, x1);
                    if (xb == xa) {
                        if (okA)
                            put(xa, ua, va);
                        break;
                    }
                    double ub = 0, vb = 0;
                    const bool okB = at(xb, ub, vb);
                    if (okA && okB && std::min(ua, ub) >= 0 && std::max(ua, ub) < sw && std::min(va, vb) >= 0 &&
                        std::max(va, vb) < sh) {
                        // Both ends inside the copy, so is every point between:
                        // stepped in 32.32 fixed point.
                        constexpr double kOne = 4294967296.0;
                        std::int64_t fu = std::int64_t(ua * kOne), fv = std::int64_t(va * kOne);
                        const std::int64_t du = std::int64_t((ub - ua) / (xb - xa) * kOne);
                        const std::int64_t dv = std::int64_t((vb - va) / (xb - xa) * kOne);
                        for (std::int32_t x = xa; x < xb; ++x, fu += du, fv += dv)
                            out[x] = rows[std::size_t(fv >> 32)][fu >> 32];
                    } else if (okA && okB) {
                        const double du = (ub - ua) / (xb - xa), dv = (vb - va) / (xb - xa);
                        for (std::int32_t x = xa; x < xb; ++x)
                            put(x, ua + (x - xa) * du, va + (x - xa) * dv);
                    } else {
                        if (okA)
                            put(xa, ua, va);
                        for (std::int32_t x = xa + 1; x < xb; ++x)
                            if (double u, v; at(x, u, v))
                                put(x, u, v);
                    }
                    if (xb == x1) {
                        if (okB)
                            put(xb, ub, vb);
                        break;
                    }
                    xa = xb;
                    ua = ub;
                    va = vb;
                    okA = okB;
                }
            }
        },
        32);
}

} // namespace

void DrawPreviewFrame(TBitmap32& ADst, const TBitmap32& ASrc, const TWarpCorners& ACorners, TPreviewFrames& AFrames,
                      int AThreads) {
    if (!ASrc.HasPixels() || !ADst.HasPixels() || !warp_detail::CornersAreFinite(ACorners))
        return;
    TPreviewFrames& k = AFrames;
    const std::uint64_t fingerprint = pixelFingerprint(ASrc);
    if (k.source_ != &ASrc || k.sourceWidth_ != ASrc.Width() || k.sourceHeight_ != ASrc.Height() ||
        k.fingerprint_ != fingerprint) {
        k.Clear();
        k.source_ = &ASrc;
        k.sourceWidth_ = ASrc.Width();
        k.sourceHeight_ = ASrc.Height();
        k.fingerprint_ = fingerprint;
    }
    const TPreviewReduction red = PreviewReduction(ASrc, ACorners);
    const TBitmap32* source = &ASrc;
    if (red.Ratio != 0) {
        if (!k.frameSource_ || k.reduction_.Ratio != red.Ratio || k.reduction_.Width != red.Width ||
            k.reduction_.Height != red.Height) {
            k.ClearPlacement();
            if (k.levels_.empty()) {
                // Halves down to about the smallest reduction (1/20 of the photo).
                const TBitmap32* from = &ASrc;
                while (from->Width() >= 2 * 64 && from->Height() >= 2 * 64) {
                    TBitmap32 half;
                    half.SetSizeUninitialized(from->Width() / 2, from->Height() / 2);
                    reduceInto(*from, half, AThreads);
                    k.levels_.push_back(std::move(half));
                    from = &k.levels_.back();
                }
                ++k.pyramids_;
            }
            // The smallest copy at least as large as the reduction.
            const TBitmap32* from = &ASrc;
            for (const TBitmap32& level : k.levels_)
                if (level.Width() >= red.Width && level.Height() >= red.Height)
                    from = &level;
            // A copy at most a quarter larger than the reduction serves
            // as it is: a view pixel then still stands for about one pixel of it.
            if (std::int64_t(from->Width()) * 4 <= std::int64_t(red.Width) * 5 &&
                std::int64_t(from->Height()) * 4 <= std::int64_t(red.Height) * 5) {
                k.frameSource_ = from;
            } else {
                reducedCopy(*from, red, k.reduced_, AThreads);
                k.frameSource_ = &k.reduced_;
            }
            k.reduction_ = red;
            ++k.reductions_;
        }
        source = k.frameSource_;
    }
    if (invertible(ACorners))
        drawInverse(ADst, *source, ACorners, AThreads);
    else
        DrawWarpedNearest(ADst, *source, ACorners, AThreads);
}

} // namespace quadrata
