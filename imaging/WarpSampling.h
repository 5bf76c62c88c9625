// The perspective renderer's sampling, shared with the grid-map renderer
// (GridWarp.h): cubic-convolution samples summed in integers, resolved with
// rounding, and the row bands that split a render over threads. Internal to
// imaging/.
#pragma once

#include "EditBitmapUtils.h"
#include "ImagingTypes.h"
#include "RowProgress.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quadrata::warp_sampling {

template <class RowFn> inline void forRows(std::int32_t height, int threads, const RowFn& row) {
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

// forRows for a picture whose rows are wanted from the top while it is being
// rendered: the workers take bands of kOrderedBand rows in order, and
// `done` (when set) hears of each band as it is finished.
inline constexpr std::int32_t kOrderedBand = 32;

template <class RowFn>
inline void forRowsInOrder(std::int32_t height, int threads, const RowFn& row, const TRowsDone& done) {
    threads = std::clamp(threads, 1, 64);
    const std::int32_t bands = (height + kOrderedBand - 1) / kOrderedBand;
    std::atomic<std::int32_t> next{0};
    const auto work = [&] {
        for (std::int32_t b; (b = next++) < bands;) {
            const std::int32_t first = b * kOrderedBand, last = std::min(height, first + kOrderedBand);
            for (std::int32_t y = first; y < last; ++y)
                row(y);
            if (done)
                done(first, last);
        }
    };
    if (threads == 1 || height < 64) {
        work();
        return;
    }
    std::vector<std::jthread> pool;
    for (int t = 1; t < threads; ++t)
        pool.emplace_back(work);
    work();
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
inline const CubicWeights& cubicWeights() {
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
inline std::uint32_t resolve(const Sums& sum, std::int32_t n) {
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
inline int samplesFor(double len2) {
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
inline bool readyToSample(TBitmap32& dst, const TBitmap32& src, TColor background) {
    if (!dst.HasPixels())
        return false;
    if (!src.HasPixels()) {
        dst.SetSize(dst.Width(), dst.Height(), background & 0xFFFFFF);
        return false;
    }
    return true;
}

} // namespace quadrata::warp_sampling
