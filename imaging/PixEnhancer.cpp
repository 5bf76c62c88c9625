#include "PixEnhancer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace quadrata {

std::int32_t PixEnhanceStrength(std::uint8_t ALevel) {
    if (ALevel == 0)
        return 0;
    if (ALevel <= 3)
        return ALevel;
    return ALevel == 4 ? 5 : 8;
}

std::int32_t PixEnhanceWeight(std::int32_t ax, std::int32_t ay, std::int32_t ARadius) {
    std::int32_t d = 0;
    if (ax > ay)
        d = 7 * ax + (3 * ay * ay) / ax;
    else if (ay > 0)
        d = 7 * ay + (3 * ax * ax) / ay;
    return 7 * (ARadius + 1) - d;
}

TChannelMeans WeightedMean(const TBitmap32& AImage, std::int32_t ACx, std::int32_t ACy, std::int32_t ARadius) {
    const std::int32_t x0 = std::max(ACx - ARadius, 0), x1 = std::min(ACx + ARadius, AImage.Width() - 1);
    const std::int32_t y0 = std::max(ACy - ARadius, 0), y1 = std::min(ACy + ARadius, AImage.Height() - 1);
    std::int64_t r = 0, g = 0, b = 0, wsum = 0;
    for (std::int32_t y = y0; y <= y1; ++y) {
        const std::uint32_t* row = AImage.ScanLine(y);
        for (std::int32_t x = x0; x <= x1; ++x) {
            const std::int32_t w = PixEnhanceWeight(std::abs(x - ACx), std::abs(y - ACy), ARadius);
            if (w <= 0)
                continue;
            r += std::int64_t(w) * PixelRed(row[x]);
            g += std::int64_t(w) * PixelGreen(row[x]);
            b += std::int64_t(w) * PixelBlue(row[x]);
            wsum += w;
        }
    }
    if (wsum <= 0)
        return {};
    return TChannelMeans{std::int32_t(r / wsum), std::int32_t(g / wsum), std::int32_t(b / wsum)};
}

std::int32_t EnhanceChannel(std::int32_t AValue, std::int32_t AMean, std::int32_t AStrength) {
    if (AValue > AMean) {
        const std::int32_t t = ((AValue - AMean) * AStrength) / 3;
        return ((AValue + t) * 255) / (t + 255);
    }
    if (AValue < AMean)
        return (AValue * 255) / ((AMean - AValue) + 255);
    return AValue;
}

namespace {

// Weighted sums are formed in float where every partial sum stays an exact
// integer below 2^24, otherwise in double.
template <class T> struct Tap {
    T weight;
    std::int32_t ring; // which vertical pair sum (ay)
    std::int32_t dx;   // horizontal offset (ax)
};

// sum[x] += w * (v[x - dx] + v[x + dx]) for every tap; v are padded rows.
template <class T>
[[gnu::always_inline]] inline void accumulateTaps(T* sum, const T* const* pairs, const Tap<T>* taps, std::size_t ntaps,
                                                  std::int32_t width) {
    for (std::size_t t = 0; t < ntaps; ++t) {
        const T w = taps[t].weight;
        const T* v = pairs[taps[t].ring];
        const std::int32_t dx = taps[t].dx;
        if (dx == 0) {
            for (std::int32_t x = 0; x < width; ++x)
                sum[x] += w * v[x];
        } else {
            const T* lo = v - dx;
            const T* hi = v + dx;
            for (std::int32_t x = 0; x < width; ++x)
                sum[x] += w * (lo[x] + hi[x]);
        }
    }
}

// Vertical pair sums: out[x] = a[x] + b[x].
template <class T> [[gnu::always_inline]] inline void addRows(T* out, const T* a, const T* b, std::int32_t n) {
    for (std::int32_t x = 0; x < n; ++x)
        out[x] = a[x] + b[x];
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define QUADRATA_CLONES [[gnu::target_clones("avx2", "default")]]
#else
#define QUADRATA_CLONES
#endif

QUADRATA_CLONES void accumulateTapsF(float* sum, const float* const* pairs, const Tap<float>* taps, std::size_t ntaps,
                                     std::int32_t width) {
    accumulateTaps(sum, pairs, taps, ntaps, width);
}
QUADRATA_CLONES void accumulateTapsD(double* sum, const double* const* pairs, const Tap<double>* taps,
                                     std::size_t ntaps, std::int32_t width) {
    accumulateTaps(sum, pairs, taps, ntaps, width);
}
QUADRATA_CLONES void addRowsF(float* out, const float* a, const float* b, std::int32_t n) {
    addRows(out, a, b, n);
}
QUADRATA_CLONES void addRowsD(double* out, const double* a, const double* b, std::int32_t n) {
    addRows(out, a, b, n);
}

inline void accumulate(float* s, const float* const* p, const Tap<float>* t, std::size_t n, std::int32_t w) {
    accumulateTapsF(s, p, t, n, w);
}
inline void accumulate(double* s, const double* const* p, const Tap<double>* t, std::size_t n, std::int32_t w) {
    accumulateTapsD(s, p, t, n, w);
}
inline void pairRows(float* o, const float* a, const float* b, std::int32_t n) {
    addRowsF(o, a, b, n);
}
inline void pairRows(double* o, const double* a, const double* b, std::int32_t n) {
    addRowsD(o, a, b, n);
}

// Exact truncating division by a weight sum below 2^17 for dividends up to
// 255 times it: (s * M) >> 42 with M = floor(2^42 / w) + 1.
inline std::uint64_t divisorMagic(std::int64_t w) {
    return (std::uint64_t(1) << 42) / std::uint64_t(w) + 1;
}
inline std::uint32_t divideExact(std::uint64_t s, std::uint64_t magic) {
    return std::uint32_t((s * magic) >> 42);
}

template <class T> void enhance(TBitmap32& bmp, std::int32_t r, std::int32_t strength) {
    const std::int32_t w = bmp.Width(), h = bmp.Height();
    const std::int32_t pw = w + 2 * r; // padded row length

    // Kernel weights by (ay, ax), those <= 0 left out.
    std::vector<std::int32_t> kernel(std::size_t(r + 1) * std::size_t(r + 1));
    std::vector<Tap<T>> taps;
    for (std::int32_t ay = 0; ay <= r; ++ay)
        for (std::int32_t ax = 0; ax <= r; ++ax) {
            const std::int32_t k = std::max(PixEnhanceWeight(ax, ay, r), 0);
            kernel[std::size_t(ay) * std::size_t(r + 1) + std::size_t(ax)] = k;
            if (k > 0)
                taps.push_back(Tap<T>{T(k), ay, ax});
        }
    auto kw = [&](std::int32_t dx, std::int32_t dy) {
        return kernel[std::size_t(std::abs(dy)) * std::size_t(r + 1) + std::size_t(std::abs(dx))];
    };

    // 256 x 256 table of EnhanceChannel by (mean, value).
    std::vector<std::uint8_t> lut(65536);
    for (std::int32_t m = 0; m < 256; ++m)
        for (std::int32_t v = 0; v < 256; ++v)
            lut[std::size_t(m) * 256 + std::size_t(v)] = std::uint8_t(EnhanceChannel(v, m, strength));

    // Ring of 2r + 1 source rows as padded float planes (zeros outside the
    // picture), rows y - r .. y + r of the unchanged picture.
    const std::int32_t ringRows = 2 * r + 1;
    std::vector<T> ring(std::size_t(ringRows) * 3 * std::size_t(pw), T(0));
    auto plane = [&](std::int32_t sy, int c) -> T* {
        const std::int32_t slot = ((sy % ringRows) + ringRows) % ringRows;
        return ring.data() + (std::size_t(slot) * 3 + std::size_t(c)) * std::size_t(pw) + std::size_t(r);
    };
    auto load = [&](std::int32_t sy) {
        T* p[3] = {plane(sy, 0), plane(sy, 1), plane(sy, 2)};
        if (sy < 0 || sy >= h) {
            for (int c = 0; c < 3; ++c)
                std::fill(p[c] - r, p[c] - r + pw, T(0));
            return;
        }
        const std::uint32_t* row = bmp.ScanLine(sy);
        for (std::int32_t x = 0; x < w; ++x) {
            p[0][x] = T(PixelRed(row[x]));
            p[1][x] = T(PixelGreen(row[x]));
            p[2][x] = T(PixelBlue(row[x]));
        }
    };
    for (std::int32_t sy = -r; sy < r; ++sy)
        load(sy);

    std::vector<T> pairsBuf(std::size_t(r + 1) * std::size_t(pw));
    std::vector<T> sums(3 * static_cast<std::size_t>(w));
    std::vector<const T*> pairs(std::size_t(r + 1));
    std::vector<std::uint64_t> magic(static_cast<std::size_t>(w));
    std::vector<std::int64_t> colWeight(std::size_t(2 * r + 1));

    for (std::int32_t y = 0; y < h; ++y) {
        load(y + r); // the row leaving the window (y - r - 1) shares its slot

        // Weight sums: the window is cut at the border, so they depend on the
        // rows and columns available around the pixel.
        const std::int32_t up = std::min(r, y), down = std::min(r, h - 1 - y);
        for (std::int32_t dx = -r; dx <= r; ++dx) {
            std::int64_t s = 0;
            for (std::int32_t dy = -up; dy <= down; ++dy)
                s += kw(dx, dy);
            colWeight[std::size_t(dx + r)] = s;
        }
        std::int64_t full = 0;
        for (std::int64_t s : colWeight)
            full += s;
        const std::uint64_t fullMagic = divisorMagic(full);
        for (std::int32_t x = 0; x < w; ++x) {
            if (x >= r && x < w - r) {
                magic[std::size_t(x)] = fullMagic;
                continue;
            }
            std::int64_t s = 0;
            for (std::int32_t dx = -std::min(r, x); dx <= std::min(r, w - 1 - x); ++dx)
                s += colWeight[std::size_t(dx + r)];
            magic[std::size_t(x)] = divisorMagic(s);
        }

        for (int c = 0; c < 3; ++c) {
            // pairs[a] = row(y - a) + row(y + a), pairs[0] = row(y).
            pairs[0] = plane(y, c);
            for (std::int32_t a = 1; a <= r; ++a) {
                T* out = pairsBuf.data() + std::size_t(a) * std::size_t(pw);
                pairRows(out, plane(y - a, c) - r, plane(y + a, c) - r, pw);
                pairs[std::size_t(a)] = out + r;
            }
            T* sum = sums.data() + std::size_t(c) * std::size_t(w);
            std::fill(sum, sum + w, T(0));
            accumulate(sum, pairs.data(), taps.data(), taps.size(), w);
        }

        std::uint32_t* row = bmp.ScanLine(y);
        const T* sr = sums.data();
        const T* sg = sr + w;
        const T* sb = sg + w;
        for (std::int32_t x = 0; x < w; ++x) {
            const std::uint64_t mg = magic[std::size_t(x)];
            const std::uint32_t mr = divideExact(std::uint64_t(sr[x]), mg);
            const std::uint32_t mgr = divideExact(std::uint64_t(sg[x]), mg);
            const std::uint32_t mb = divideExact(std::uint64_t(sb[x]), mg);
            const std::uint32_t p = row[x];
            row[x] = (p & 0xFF000000u) | (std::uint32_t(lut[mr * 256 + PixelRed(p)]) << 16) |
                     (std::uint32_t(lut[mgr * 256 + PixelGreen(p)]) << 8) | lut[mb * 256 + PixelBlue(p)];
        }
    }
}

} // namespace

void PixEnhance(TBitmap32& ABitmap, std::uint8_t ARadius, std::uint8_t ALevel) {
    const std::int32_t strength = PixEnhanceStrength(ALevel);
    if (strength == 0 || !ABitmap.HasPixels())
        return;
    const std::int32_t r = std::clamp<std::int32_t>(ARadius, 1, kPixEnhanceMaxRadius);
    // Float holds every partial sum exactly while 255 times the full weight
    // sum stays below 2^24.
    std::int64_t full = 0;
    for (std::int32_t dy = -r; dy <= r; ++dy)
        for (std::int32_t dx = -r; dx <= r; ++dx)
            full += std::max(PixEnhanceWeight(std::abs(dx), std::abs(dy), r), 0);
    if (full * 255 < (std::int64_t(1) << 24))
        enhance<float>(ABitmap, r, strength);
    else
        enhance<double>(ABitmap, r, strength);
}

} // namespace quadrata
