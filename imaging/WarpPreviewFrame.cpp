// The window's frames of the source view's preview: smaller copies of the
// photo kept between frames, and each view pixel mapped back into the copy
// that suits the placement (the reduction PreviewReduction asks for).
#include "RowBands.h"
#include "WarpInternal.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace quadrata {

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
                    ShrinkInto(*from, half, AThreads);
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
                k.reduced_.SetSize(red.Width, red.Height, clBlack);
                ShrinkInto(*from, k.reduced_, AThreads);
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
