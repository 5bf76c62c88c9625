#include "PerspectiveWarp.h"

#include "WarpSampling.h"
#include "WideKernels.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

namespace quadrata {

namespace {

using namespace warp_sampling;

double cross3(const TPlanePoint& o, const TPlanePoint& p, const TPlanePoint& q) {
    return (p.X - o.X) * (q.Y - o.Y) - (p.Y - o.Y) * (q.X - o.X);
}

double distance(const TPlanePoint& p, const TPlanePoint& q) {
    // sqrt is correctly rounded everywhere; hypot is not required to be.
    const double dx = q.X - p.X, dy = q.Y - p.Y;
    return std::sqrt(dx * dx + dy * dy);
}

// The map of the unit square onto a quadrilateral: (0,0), (1,0), (0,1), (1,1)
// go to q[0], q[1], q[2], q[3]. Closed form of the projective case, which
// reduces to the affine one when the quadrilateral is a parallelogram.
THomography squareToQuad(const TQuad& q) {
    const double x0 = q[0].X, y0 = q[0].Y; // (0,0)
    const double x1 = q[1].X, y1 = q[1].Y; // (1,0)
    const double x2 = q[3].X, y2 = q[3].Y; // (1,1)
    const double x3 = q[2].X, y3 = q[2].Y; // (0,1)
    const double sx = (x0 - x1) + (x2 - x3);
    const double sy = (y0 - y1) + (y2 - y3);
    const double dx1 = x1 - x2, dx2 = x3 - x2, dy1 = y1 - y2, dy2 = y3 - y2;
    const double den = dx1 * dy2 - dx2 * dy1;
    const double g = (sx * dy2 - dx2 * sy) / den;
    const double h = (dx1 * sy - sx * dy1) / den;
    THomography m;
    m.M = {x1 - x0 + g * x1, x3 - x0 + h * x3, x0, y1 - y0 + g * y1, y3 - y0 + h * y3, y0, g, h, 1.0};
    return m;
}

THomography scaled(THomography m) {
    double big = 0;
    for (double v : m.M)
        big = std::max(big, std::fabs(v));
    if (big > 0 && std::isfinite(big))
        for (double& v : m.M)
            v /= big;
    return m;
}

// One output row's share of the inverse map: the terms that depend on y only.
struct RowMap {
    std::array<double, 9> m;
    double xr, yr, wr;
};

// Pixels x0..x1-1 of one row, one sample each: the group's footprint was
// found to need no more.
void singleSamples(std::uint32_t* out, std::int32_t x0, std::int32_t x1, const RowMap& r, const Source& s,
                   std::uint32_t back) {
    const std::array<double, 9>& m = r.m;
    for (std::int32_t x = x0; x < x1; ++x) {
        const double xc = double(x) + 0.5;
        const double wd = m[6] * xc + r.wr;
        if (!(wd > 0)) {
            out[x] = back;
            continue;
        }
        const double inv = 1.0 / wd;
        Sums sum;
        s.addSample((m[0] * xc + r.xr) * inv, (m[3] * xc + r.yr) * inv, sum);
        out[x] = resolve(sum, 1);
    }
}

#if defined(QUADRATA_AVX2_KERNELS)
// Two 16-byte rows of four pixels in one register.
QUADRATA_AVX2 __m256i loadRowPair(const std::uint32_t* a, const std::uint32_t* b) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)), 1);
}

// Two 16-bit weights as one 32-bit word for pmaddwd: a times the even, b
// times the odd lane.
inline int weightPair(std::int16_t a, std::int16_t b) {
    return int(std::uint32_t(std::uint16_t(b)) << 16 | std::uint16_t(a));
}

// The row pass of two rows at once: each row's 4 pixels weighted by wx,
// summed per channel and shifted right by 2.
QUADRATA_AVX2 __m256i rowPairValues(__m256i rows, __m256i wx01, __m256i wx23) {
    // Pixels 0 and 1 (then 2 and 3) of a row side by side per channel, 16 bits each.
    const __m256i pairsLow = _mm256_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1, 0, -1, 4, -1, 1,
                                              -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1);
    const __m256i pairsHigh = _mm256_setr_epi8(8, -1, 12, -1, 9, -1, 13, -1, 10, -1, 14, -1, 11, -1, 15, -1, 8, -1, 12,
                                               -1, 9, -1, 13, -1, 10, -1, 14, -1, 11, -1, 15, -1);
    const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(_mm256_shuffle_epi8(rows, pairsLow), wx01),
                                         _mm256_madd_epi16(_mm256_shuffle_epi8(rows, pairsHigh), wx23));
    return _mm256_srai_epi32(sum, 2);
}

// The cubic sample of singleSamples at an interior point (the 4 x 4 pixels
// from r, rows `step` words apart, all inside the photo), resolved, with
// 256-bit registers: two rows per register, the pixels' channels put in
// pairs by one byte shuffle. The integers are those of Source::addSample
// (each row's sum shifted right by 2 and saturated to 16 bits, then the
// column pass) and of resolve(sum, 1).
QUADRATA_AVX2 std::uint32_t cubicPixelAvx2(const std::uint32_t* r, std::ptrdiff_t step, const std::int16_t* wx,
                                           const std::int16_t* wy) {
    const __m256i wx01 = _mm256_set1_epi32(weightPair(wx[0], wx[1]));
    const __m256i wx23 = _mm256_set1_epi32(weightPair(wx[2], wx[3]));
    // Lane 0: rows 0 and 2, lane 1: rows 1 and 3, 16 bits per channel.
    const __m256i rows = _mm256_packs_epi32(rowPairValues(loadRowPair(r, r + step), wx01, wx23),
                                            rowPairValues(loadRowPair(r + 2 * step, r + 3 * step), wx01, wx23));
    const __m128i even = _mm256_castsi256_si128(rows), odd = _mm256_extracti128_si256(rows, 1);
    const __m128i wy01 = _mm_set1_epi32(weightPair(wy[0], wy[1]));
    const __m128i wy23 = _mm_set1_epi32(weightPair(wy[2], wy[3]));
    const __m128i sum = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(even, odd), wy01),
                                      _mm_madd_epi16(_mm_unpackhi_epi16(even, odd), wy23));
    const __m128i v = _mm_srai_epi32(_mm_add_epi32(sum, _mm_set1_epi32(8192)), 14);
    const __m128i p = _mm_packus_epi16(_mm_packs_epi32(v, v), _mm_setzero_si128());
    return std::uint32_t(_mm_cvtsi128_si32(p)) & 0xFFFFFFu;
}

// singleSamples four pixels at a time: the map, the sample point, the tests
// and the kernel's pixel and weights in 256-bit lanes (the same IEEE
// operations in the same order, no fused multiply-adds), then the interior
// samples through cubicPixelAvx2. Samples near the photo's edges take
// Source::addSample.
__attribute__((target("avx2"))) void singleSamplesAvx2(std::uint32_t* out, std::int32_t x0, std::int32_t x1,
                                                       const RowMap& r, const Source& s, std::uint32_t back) {
    const std::array<double, 9>& m = r.m;
    Sums outside;
    s.addBack(outside);
    const std::uint32_t backSample = resolve(outside, 1);
    const __m256d m0 = _mm256_set1_pd(m[0]), m3 = _mm256_set1_pd(m[3]), m6 = _mm256_set1_pd(m[6]);
    const __m256d xr = _mm256_set1_pd(r.xr), yr = _mm256_set1_pd(r.yr), wr = _mm256_set1_pd(r.wr);
    const __m256d half = _mm256_set1_pd(0.5), offsets = _mm256_setr_pd(0.5, 1.5, 2.5, 3.5);
    const __m256d low = _mm256_set1_pd(-2.0), highX = _mm256_set1_pd(double(s.w) + 1.0),
                  highY = _mm256_set1_pd(double(s.h) + 1.0), scale = _mm256_set1_pd(256.0);
    const __m128i zero = _mm_setzero_si128(), lastX = _mm_set1_epi32(s.w - 2), lastY = _mm_set1_epi32(s.h - 2);
    const auto& cubic = s.cubic.w;
    std::int32_t x = x0;
    for (; x + 4 <= x1; x += 4) {
        // double(x) + 0.5 .. + 3.5 are exact, so they equal double(x + i) + 0.5.
        const __m256d xc = _mm256_add_pd(_mm256_set1_pd(double(x)), offsets);
        const __m256d wd = _mm256_add_pd(_mm256_mul_pd(m6, xc), wr);
        const __m256d inv = _mm256_div_pd(_mm256_set1_pd(1.0), wd);
        const __m256d sx = _mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(m0, xc), xr), inv);
        const __m256d sy = _mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(m3, xc), yr), inv);
        const __m256d px = _mm256_sub_pd(sx, half), py = _mm256_sub_pd(sy, half);
        const int front = _mm256_movemask_pd(_mm256_cmp_pd(wd, _mm256_setzero_pd(), _CMP_GT_OQ));
        const __m256d near =
            _mm256_and_pd(_mm256_and_pd(_mm256_cmp_pd(px, low, _CMP_GT_OQ), _mm256_cmp_pd(px, highX, _CMP_LT_OQ)),
                          _mm256_and_pd(_mm256_cmp_pd(py, low, _CMP_GT_OQ), _mm256_cmp_pd(py, highY, _CMP_LT_OQ)));
        const int sampled = front & _mm256_movemask_pd(near);
        if (sampled == 0) {
            for (int i = 0; i < 4; ++i)
                out[x + i] = (front >> i) & 1 ? backSample : back;
            continue;
        }
        // Lanes that are not sampled are never read below, so whatever
        // their conversions give does not matter.
        const __m256d fx = _mm256_floor_pd(px), fy = _mm256_floor_pd(py);
        const __m128i ix = _mm256_cvttpd_epi32(fx), iy = _mm256_cvttpd_epi32(fy);
        const __m128i tx = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(px, fx), scale), half));
        const __m128i ty = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(py, fy), scale), half));
        // 0 < x0 < w - 2 and the same for y: the 4 x 4 pixels lie inside the photo.
        const __m128i inside = _mm_and_si128(_mm_and_si128(_mm_cmpgt_epi32(ix, zero), _mm_cmplt_epi32(ix, lastX)),
                                             _mm_and_si128(_mm_cmpgt_epi32(iy, zero), _mm_cmplt_epi32(iy, lastY)));
        const int interior = sampled & _mm_movemask_ps(_mm_castsi128_ps(inside));
        alignas(16) std::int32_t ixs[4], iys[4], txs[4], tys[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(ixs), ix);
        _mm_store_si128(reinterpret_cast<__m128i*>(iys), iy);
        _mm_store_si128(reinterpret_cast<__m128i*>(txs), tx);
        _mm_store_si128(reinterpret_cast<__m128i*>(tys), ty);
        for (int i = 0; i < 4; ++i) {
            if ((interior >> i) & 1) {
                const std::uint32_t* p = s.row0 + std::ptrdiff_t(iys[i] - 1) * s.stride + (ixs[i] - 1);
                out[x + i] = cubicPixelAvx2(p, s.stride, cubic[txs[i]], cubic[tys[i]]);
            } else if ((sampled >> i) & 1) {
                alignas(32) double sxs[4], sys[4];
                _mm256_store_pd(sxs, sx);
                _mm256_store_pd(sys, sy);
                Sums sum;
                s.addSample(sxs[i], sys[i], sum);
                out[x + i] = resolve(sum, 1);
            } else {
                out[x + i] = (front >> i) & 1 ? backSample : back;
            }
        }
    }
    singleSamples(out, x, x1, r, s, back);
}
#endif

} // namespace

double THomography::Denominator(double x, double y) const {
    return M[6] * x + M[7] * y + M[8];
}

TPlanePoint THomography::Map(TPlanePoint p) const {
    const double w = Denominator(p.X, p.Y);
    if (!(w > 0))
        return {std::nan(""), std::nan("")};
    return {(M[0] * p.X + M[1] * p.Y + M[2]) / w, (M[3] * p.X + M[4] * p.Y + M[5]) / w};
}

THomography THomography::Inverse() const {
    const auto& m = M;
    THomography r;
    r.M = {m[4] * m[8] - m[5] * m[7], m[2] * m[7] - m[1] * m[8], m[1] * m[5] - m[2] * m[4],
           m[5] * m[6] - m[3] * m[8], m[0] * m[8] - m[2] * m[6], m[2] * m[3] - m[0] * m[5],
           m[3] * m[7] - m[4] * m[6], m[1] * m[6] - m[0] * m[7], m[0] * m[4] - m[1] * m[3]};
    // adj(M) M = det(M) I: with a negative determinant the adjugate would put
    // every visible point behind the camera, so it is turned round.
    const double det = m[0] * r.M[0] + m[1] * r.M[3] + m[2] * r.M[6];
    if (det < 0)
        for (double& v : r.M)
            v = -v;
    return scaled(r);
}

THomography THomography::After(const THomography& first) const {
    THomography r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.M[std::size_t(i * 3 + j)] = M[std::size_t(i * 3)] * first.M[std::size_t(j)] +
                                          M[std::size_t(i * 3 + 1)] * first.M[std::size_t(3 + j)] +
                                          M[std::size_t(i * 3 + 2)] * first.M[std::size_t(6 + j)];
    return scaled(r);
}

TQuad RectQuad(double width, double height) {
    return TQuad{TPlanePoint{0, 0}, TPlanePoint{width, 0}, TPlanePoint{0, height}, TPlanePoint{width, height}};
}

void CheckQuad(const TQuad& q, const char* what) {
    for (const TPlanePoint& p : q) {
        if (!std::isfinite(p.X) || !std::isfinite(p.Y))
            throw PerspectiveError(std::string(what) + ": a point is not a finite number");
        if (std::fabs(p.X) > kMaxQuadCoordinate || std::fabs(p.Y) > kMaxQuadCoordinate)
            throw PerspectiveError(std::string(what) + ": a point lies too far away (beyond 10000000 pixels)");
    }
    // Around the ring top-left, top-right, bottom-right, bottom-left every
    // turn must go the same way.
    const TPlanePoint ring[4] = {q[0], q[1], q[3], q[2]};
    int positive = 0, negative = 0;
    for (int i = 0; i < 4; ++i) {
        const TPlanePoint& a = ring[i];
        const TPlanePoint& b = ring[(i + 1) % 4];
        const TPlanePoint& c = ring[(i + 2) % 4];
        const double turn = cross3(a, b, c);
        // Relative to the edges' lengths, so that the test does not depend on
        // the scale of the coordinates.
        if (std::fabs(turn) <= 1e-9 * distance(a, b) * distance(b, c))
            throw PerspectiveError(std::string(what) + ": three of the points lie on one line");
        (turn > 0 ? positive : negative) += 1;
    }
    if (positive != 4 && negative != 4)
        throw PerspectiveError(std::string(what) +
                               ": the points are not a convex quadrilateral in the order top-left, top-right, "
                               "bottom-left, bottom-right (the outline crosses itself or is dented)");
}

THomography HomographyFromQuads(const TQuad& from, const TQuad& to, const char* fromName, const char* toName) {
    CheckQuad(from, fromName);
    CheckQuad(to, toName);
    THomography h = squareToQuad(to).After(squareToQuad(from).Inverse());
    const TPlanePoint centre{(from[0].X + from[1].X + from[2].X + from[3].X) / 4,
                             (from[0].Y + from[1].Y + from[2].Y + from[3].Y) / 4};
    if (h.Denominator(centre.X, centre.Y) < 0)
        for (double& v : h.M)
            v = -v;
    for (double v : h.M)
        if (!std::isfinite(v))
            throw PerspectiveError(std::string(fromName) + " and " + toName + " give no usable perspective map");
    return h;
}

void RenderPerspective(TBitmap32& dst, const TBitmap32& src, const THomography& srcToDst, TColor background,
                       int threads, const TRowsDone& rowsDone, const TRowsReady& photoRows) {
    if (!readyToSample(dst, src, background))
        return;
    const std::uint32_t back = ColorToPixelWord(background & 0xFFFFFF);
    const Source s(src, background);
    const std::array<double, 9> m = srcToDst.Inverse().M;
    const std::int32_t width = dst.Width();
    std::uint32_t* const dstRow0 = dst.ScanLine(0);
    const std::ptrdiff_t dstStride = dst.Height() > 1 ? dst.ScanLine(1) - dst.ScanLine(0) : 0;
    const double sw = s.w, sh = s.h;
    [[maybe_unused]] const bool wide = warp_detail::WideKernels();

    // How many photo rows from the top the samples of output rows
    // [first, last) may read. They lie in the band's rectangle, whose
    // photo image is the quadrilateral of its corners' images while the
    // horizon stays outside (a projective map takes its extremes at the
    // corners); the cubic kernel reads two rows below a sample's, and one
    // more row covers rounding.
    const auto photoRowsFor = [&](std::int32_t first, std::int32_t last) {
        double most = -1.0;
        for (const double v : {double(first), double(last)})
            for (const double u : {0.0, double(width)}) {
                const double w = m[6] * u + m[7] * v + m[8];
                if (!(w > 0))
                    return s.h;
                most = std::max(most, (m[3] * u + m[4] * v + m[5]) / w);
            }
        const double rows = std::floor(most) + 4.0;
        return rows < double(s.h) ? std::max<std::int32_t>(0, std::int32_t(rows)) : s.h;
    };
    // A photo still being decoded: each band waits for its rows; when they
    // never come, the rest is skipped and the render fails.
    std::atomic<bool> photoFailed{false};
    const TRowsDone done = !photoRows ? rowsDone : [&](std::int32_t first, std::int32_t last) {
        if (!photoFailed && rowsDone)
            rowsDone(first, last);
    };

    forRowsInOrder(
        dst.Height(), threads,
        [&](std::int32_t y) {
            if (photoRows && y % kOrderedBand == 0) {
                const std::int32_t need = photoRowsFor(y, std::min(dst.Height(), y + kOrderedBand));
                if (photoRows(need) < need)
                    photoFailed = true;
            }
            if (photoFailed)
                return;
            std::uint32_t* out = dstRow0 + std::ptrdiff_t(y) * dstStride;
            const double yc = double(y) + 0.5;
            const double xr = m[1] * yc + m[2], yr = m[4] * yc + m[5], wr = m[7] * yc + m[8];
            const RowMap rowMap{m, xr, yr, wr};
            auto general = [&](std::int32_t x) {
                const double xc = double(x) + 0.5;
                const double wd = m[6] * xc + wr;
                if (!(wd > 0)) {
                    out[x] = back;
                    return;
                }
                const double inv = 1.0 / wd;
                const double sx = (m[0] * xc + xr) * inv, sy = (m[3] * xc + yr) * inv;
                // How far the photo point moves for one output pixel along x and y.
                const double jxx = (m[0] - m[6] * sx) * inv, jyx = (m[3] - m[6] * sy) * inv;
                const double jxy = (m[1] - m[7] * sx) * inv, jyy = (m[4] - m[7] * sy) * inv;
                // The cubic kernel reaches two pixels beyond the sample.
                const double reachX = std::fabs(jxx) + std::fabs(jxy) + 3.0;
                const double reachY = std::fabs(jyx) + std::fabs(jyy) + 3.0;
                if (!(sx > -reachX && sx < sw + reachX && sy > -reachY && sy < sh + reachY)) {
                    out[x] = back;
                    return;
                }
                const int nx = samplesFor(jxx * jxx + jyx * jyx);
                const int ny = samplesFor(jxy * jxy + jyy * jyy);
                Sums sum;
                if (nx == 1 && ny == 1) {
                    s.addSample(sx, sy, sum);
                    out[x] = resolve(sum, 1);
                    return;
                }
                for (int j = 0; j < ny; ++j) {
                    const double v = double(y) + (double(j) + 0.5) / double(ny);
                    const double xv = m[1] * v + m[2], yv = m[4] * v + m[5], wv = m[7] * v + m[8];
                    for (int i = 0; i < nx; ++i) {
                        const double u = double(x) + (double(i) + 0.5) / double(nx);
                        const double w = m[6] * u + wv;
                        if (!(w > 0)) {
                            s.addBack(sum);
                            continue;
                        }
                        const double iw = 1.0 / w;
                        s.addSample((m[0] * u + xv) * iw, (m[3] * u + yv) * iw, sum);
                    }
                }
                out[x] = resolve(sum, nx * ny);
            };
            // Most groups of pixels need one sample each: that is decided once
            // per group from its middle pixel's footprint, sparing the per-pixel
            // footprint and the test for the surroundings.
            constexpr std::int32_t kGroup = 16;
            for (std::int32_t x0 = 0; x0 < width; x0 += kGroup) {
                const std::int32_t x1 = std::min(width, x0 + kGroup);
                const double mc = double(x0 + (x1 - x0) / 2) + 0.5;
                const double mw = m[6] * mc + wr;
                bool single = false;
                if (mw > 0) {
                    const double inv = 1.0 / mw;
                    const double sx = (m[0] * mc + xr) * inv, sy = (m[3] * mc + yr) * inv;
                    const double jxx = (m[0] - m[6] * sx) * inv, jyx = (m[3] - m[6] * sy) * inv;
                    const double jxy = (m[1] - m[7] * sx) * inv, jyy = (m[4] - m[7] * sy) * inv;
                    single = samplesFor(jxx * jxx + jyx * jyx) == 1 && samplesFor(jxy * jxy + jyy * jyy) == 1;
                }
                if (!single) {
                    for (std::int32_t x = x0; x < x1; ++x)
                        general(x);
                    continue;
                }
#if defined(QUADRATA_AVX2_KERNELS)
                if (wide) {
                    singleSamplesAvx2(out, x0, x1, rowMap, s, back);
                    continue;
                }
#endif
                singleSamples(out, x0, x1, rowMap, s, back);
            }
        },
        done);
    if (photoFailed)
        throw ImagingError("The photo's rows did not all come for the perspective render");
}

void RenderPerspectivePreview(TBitmap32& dst, const TBitmap32& src, const THomography& srcToDst, TColor background,
                              int threads) {
    if (!readyToSample(dst, src, background))
        return;
    const std::uint32_t back = ColorToPixelWord(background & 0xFFFFFF);
    const std::array<double, 9> m = srcToDst.Inverse().M;
    const std::int32_t width = dst.Width();
    const double sw = src.Width(), sh = src.Height();
    const std::uint32_t* const srcRow0 = src.ScanLine(0);
    const std::ptrdiff_t srcStride = src.Height() > 1 ? src.ScanLine(1) - src.ScanLine(0) : 0;
    std::uint32_t* const dstRow0 = dst.ScanLine(0);
    const std::ptrdiff_t dstStride = dst.Height() > 1 ? dst.ScanLine(1) - dst.ScanLine(0) : 0;

    forRows(dst.Height(), threads, [&](std::int32_t y) {
        std::uint32_t* out = dstRow0 + std::ptrdiff_t(y) * dstStride;
        const double yc = double(y) + 0.5;
        const double xr = m[1] * yc + m[2], yr = m[4] * yc + m[5], wr = m[7] * yc + m[8];
        for (std::int32_t x = 0; x < width; ++x) {
            const double xc = double(x) + 0.5;
            const double wd = m[6] * xc + wr;
            std::uint32_t p = back;
            if (wd > 0) {
                const double sx = (m[0] * xc + xr) / wd, sy = (m[3] * xc + yr) / wd;
                if (sx >= 0 && sx < sw && sy >= 0 && sy < sh)
                    p = srcRow0[std::ptrdiff_t(sy) * srcStride + std::ptrdiff_t(sx)];
            }
            out[x] = p & 0xFFFFFFu;
        }
    });
}

} // namespace quadrata
