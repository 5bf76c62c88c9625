#include "PerspectiveWarp.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quadrata {

namespace {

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

// Rows [first, last) of a render run on `threads` threads in contiguous bands.
template <class RowFn> void forRows(std::int32_t height, int threads, const RowFn& row) {
    threads = std::clamp(threads, 1, 64);
    if (threads == 1 || height < 64) {
        for (std::int32_t y = 0; y < height; ++y)
            row(y);
        return;
    }
    std::vector<std::jthread> pool;
    for (int t = 0; t < threads; ++t) {
        const std::int32_t from = std::int32_t(std::int64_t(height) * t / threads);
        const std::int32_t to = std::int32_t(std::int64_t(height) * (t + 1) / threads);
        pool.emplace_back([&row, from, to] {
            for (std::int32_t y = from; y < to; ++y)
                row(y);
        });
    }
}

// Per-channel sums of samples: blue, green, red, unused (memory order of a
// pixel word), each sample scaled by 16384. Interpolation may overshoot a
// little below 0 and above 255; 256 samples still fit 31 bits.
struct Sums {
#if defined(__SSE2__)
    __m128i v = _mm_setzero_si128();
#else
    std::int32_t v[4] = {0, 0, 0, 0};
#endif
};

// Cubic convolution weights (Catmull-Rom: exact at the pixels, continuous
// slope, sharper than bilinear) for the four pixels around a point at
// fraction t = i/256 past the second one, in 1/256 steps summing to 256.
struct CubicWeights {
    std::int16_t w[257][4];
    CubicWeights() {
        auto q = [](double v) { return std::int16_t(v * 256.0 + (v >= 0 ? 0.5 : -0.5)); };
        for (int i = 0; i <= 256; ++i) {
            const double t = i / 256.0;
            w[i][0] = q(((-0.5 * t + 1.0) * t - 0.5) * t);
            w[i][2] = q(((-1.5 * t + 2.0) * t + 0.5) * t);
            w[i][3] = q((0.5 * t - 0.5) * t * t);
            w[i][1] = std::int16_t(256 - w[i][0] - w[i][2] - w[i][3]);
        }
    }
};
const CubicWeights& cubicWeights() {
    static const CubicWeights table;
    return table;
}

// Reads the photo's pixels with the background beyond its edges.
struct Source {
    const std::uint32_t* row0 = nullptr; // row 0 (the top one)
    std::ptrdiff_t stride = 0;           // words from one row to the next one down
    std::int32_t w = 0, h = 0;
    std::uint32_t back = 0;
    const CubicWeights& cubic = cubicWeights();
#if defined(__SSE2__)
    __m128i backScaled;
#endif

    explicit Source(const TBitmap32& src, TColor background)
        : row0(src.ScanLine(0)), w(src.Width()), h(src.Height()), back(ColorToPixelWord(background & 0xFFFFFF)) {
        stride = h > 1 ? src.ScanLine(1) - src.ScanLine(0) : 0;
#if defined(__SSE2__)
        backScaled = _mm_set_epi32(0, int(PixelRed(back) * 16384u), int(PixelGreen(back) * 16384u),
                                   int(PixelBlue(back) * 16384u));
#endif
    }
    std::uint32_t at(std::int32_t x, std::int32_t y) const {
        if (x < 0 || x >= w || y < 0 || y >= h)
            return back;
        return row0[std::ptrdiff_t(y) * stride + x];
    }

    // Adds the interpolated value at photo point (sx, sy) to the sums: the
    // 4 x 4 pixels around it weighted by the cubic kernel, rows first. A row's
    // value (256 times the colour) is divided by 4 so that the column pass
    // fits 16-bit lanes; the result is 16384 times the colour. The SSE2 and
    // the plain path compute the same integers.
    void addSample(double sx, double sy, Sums& sum) const {
        const double px = sx - 0.5, py = sy - 0.5;
        if (!(px > -2.0 && px < double(w) + 1.0 && py > -2.0 && py < double(h) + 1.0)) {
            addBack(sum);
            return;
        }
        const double fx0 = std::floor(px), fy0 = std::floor(py);
        const std::int32_t x0 = std::int32_t(fx0), y0 = std::int32_t(fy0);
        const std::int16_t* wx = cubic.w[std::int32_t((px - fx0) * 256.0 + 0.5)];
        const std::int16_t* wy = cubic.w[std::int32_t((py - fy0) * 256.0 + 0.5)];
        std::uint32_t block[16];
        const std::uint32_t* r;
        std::ptrdiff_t step;
        if (x0 >= 1 && x0 + 2 < w && y0 >= 1 && y0 + 2 < h) {
            r = row0 + std::ptrdiff_t(y0 - 1) * stride + (x0 - 1);
            step = stride;
        } else {
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 4; ++i)
                    block[j * 4 + i] = at(x0 - 1 + i, y0 - 1 + j);
            r = block;
            step = 4;
        }
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        const __m128i wx01 = _mm_set1_epi32(int(std::uint32_t(std::uint16_t(wx[1])) << 16 | std::uint16_t(wx[0])));
        const __m128i wx23 = _mm_set1_epi32(int(std::uint32_t(std::uint16_t(wx[3])) << 16 | std::uint16_t(wx[2])));
        auto rowValue = [&](const std::uint32_t* p) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i a = _mm_unpacklo_epi8(v, zero), b = _mm_unpackhi_epi8(v, zero);
            const __m128i t = _mm_unpacklo_epi16(a, _mm_srli_si128(a, 8));
            const __m128i u = _mm_unpacklo_epi16(b, _mm_srli_si128(b, 8));
            const __m128i s = _mm_add_epi32(_mm_madd_epi16(t, wx01), _mm_madd_epi16(u, wx23));
            const __m128i q = _mm_srai_epi32(s, 2);
            return _mm_packs_epi32(q, q);
        };
        const __m128i r0 = rowValue(r), r1 = rowValue(r + step), r2 = rowValue(r + 2 * step),
                      r3 = rowValue(r + 3 * step);
        const __m128i wy01 = _mm_set1_epi32(int(std::uint32_t(std::uint16_t(wy[1])) << 16 | std::uint16_t(wy[0])));
        const __m128i wy23 = _mm_set1_epi32(int(std::uint32_t(std::uint16_t(wy[3])) << 16 | std::uint16_t(wy[2])));
        sum.v = _mm_add_epi32(sum.v, _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(r0, r1), wy01),
                                                   _mm_madd_epi16(_mm_unpacklo_epi16(r2, r3), wy23)));
#else
        for (int c = 0; c < 4; ++c) {
            const int shift = 8 * c;
            std::int32_t rows[4];
            for (int j = 0; j < 4; ++j) {
                const std::uint32_t* p = r + j * step;
                std::int32_t s = 0;
                for (int i = 0; i < 4; ++i)
                    s += std::int32_t((p[i] >> shift) & 255) * wx[i];
                rows[j] = s >> 2;
            }
            sum.v[c] += rows[0] * wy[0] + rows[1] * wy[1] + rows[2] * wy[2] + rows[3] * wy[3];
        }
#endif
    }
    void addBack(Sums& sum) const {
#if defined(__SSE2__)
        sum.v = _mm_add_epi32(sum.v, backScaled);
#else
        for (int c = 0; c < 4; ++c)
            sum.v[c] += std::int32_t(((back >> (8 * c)) & 255) * 16384u);
#endif
    }
};

// The pixel word of n samples' sums, rounded half up and held to 0..255.
std::uint32_t resolve(const Sums& sum, std::int32_t n) {
#if defined(__SSE2__)
    if (n == 1) {
        // Shift with rounding, then the saturating packs clamp to 0..255.
        const __m128i v = _mm_srai_epi32(_mm_add_epi32(sum.v, _mm_set1_epi32(8192)), 14);
        const __m128i p = _mm_packus_epi16(_mm_packs_epi32(v, v), _mm_setzero_si128());
        return std::uint32_t(_mm_cvtsi128_si32(p)) & 0xFFFFFFu;
    }
#endif
    std::int32_t c[4];
#if defined(__SSE2__)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(c), sum.v);
#else
    for (int i = 0; i < 4; ++i)
        c[i] = sum.v[i];
#endif
    std::uint32_t out[3];
    for (int i = 0; i < 3; ++i) {
        const std::int32_t v = c[i] <= 0 ? 0 : (c[i] + n * 8192) / (n * 16384);
        out[i] = std::uint32_t(v > 255 ? 255 : v);
    }
    return MakePixel(out[2], out[1], out[0]);
}

// Samples per axis for a footprint of sqrt(len2) photo pixels: enough that
// each sample stands for at most 1.25 photo pixels. The bilinear sample's
// own tent filter is two pixels wide, so up to that spacing nothing aliases
// noticeably, and a mild reduction keeps the cost of a single sample. A hair
// of slack keeps exact scales (1:1, 2:1) computed with rounding error on
// their whole number.
int samplesFor(double len2) {
    constexpr double kSpacing2 = 1.25 * 1.25;
    if (!(len2 <= kSpacing2 * kMaxPerspectiveSamples * kMaxPerspectiveSamples))
        return kMaxPerspectiveSamples; // also NaN
    int n = 1;
    while (kSpacing2 * n * n * (1.0 + 1e-9) < len2)
        ++n;
    return n;
}

// True when there is something to sample; with no source the whole
// destination becomes the background, with no destination nothing happens.
bool readyToSample(TBitmap32& dst, const TBitmap32& src, TColor background) {
    if (!dst.HasPixels())
        return false;
    if (!src.HasPixels()) {
        dst.SetSize(dst.Width(), dst.Height(), background & 0xFFFFFF);
        return false;
    }
    return true;
}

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
                       int threads) {
    if (!readyToSample(dst, src, background))
        return;
    const std::uint32_t back = ColorToPixelWord(background & 0xFFFFFF);
    const Source s(src, background);
    const std::array<double, 9> m = srcToDst.Inverse().M;
    const std::int32_t width = dst.Width();
    std::uint32_t* const dstRow0 = dst.ScanLine(0);
    const std::ptrdiff_t dstStride = dst.Height() > 1 ? dst.ScanLine(1) - dst.ScanLine(0) : 0;
    const double sw = s.w, sh = s.h;

    forRows(dst.Height(), threads, [&](std::int32_t y) {
        std::uint32_t* out = dstRow0 + std::ptrdiff_t(y) * dstStride;
        const double yc = double(y) + 0.5;
        const double xr = m[1] * yc + m[2], yr = m[4] * yc + m[5], wr = m[7] * yc + m[8];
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
            for (std::int32_t x = x0; x < x1; ++x) {
                const double xc = double(x) + 0.5;
                const double wd = m[6] * xc + wr;
                if (!(wd > 0)) {
                    out[x] = back;
                    continue;
                }
                const double inv = 1.0 / wd;
                Sums sum;
                s.addSample((m[0] * xc + xr) * inv, (m[3] * xc + yr) * inv, sum);
                out[x] = resolve(sum, 1);
            }
        }
    });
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
