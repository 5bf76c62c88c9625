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
// integer below 2^24, otherwise in double. Being exact, they do not depend
// on the order in which the terms are added.
template <class T> struct Tap {
    T weight;
    std::int32_t ring; // which vertical pair sum (ay)
};

// 32-byte vectors (two halves where the processor has only 16-byte
// registers), loaded from and stored to any element address.
typedef float VecF __attribute__((vector_size(32), aligned(4), may_alias));
typedef double VecD __attribute__((vector_size(32), aligned(8), may_alias));
template <class T> struct VecOf;
template <> struct VecOf<float> { using Type = VecF; };
template <> struct VecOf<double> { using Type = VecD; };

// The window's sums in two steps, each on blocks of four vectors summed in
// registers. Down the columns: for each horizontal offset ax,
//   cols[ax][x] = sum over ay of k(ax, ay) * pairs[ay][x]
// (the taps sorted by ax, those of ax in [first[ax], first[ax + 1])); then
// along the row: sum[x] = cols[0][x] + sum over ax > 0 of
// cols[ax][x - ax] + cols[ax][x + ax]. The column rows are padded with r
// zeros on each side.
template <class T>
[[gnu::always_inline]] inline void columnSums(T* const* cols, const T* const* pairs, const Tap<T>* taps,
                                              const std::int32_t* first, std::int32_t r, std::int32_t width) {
    using V = typename VecOf<T>::Type;
    constexpr std::int32_t kLanes = std::int32_t(sizeof(V) / sizeof(T));
    constexpr std::int32_t kBlock = 4 * kLanes;
    for (std::int32_t ax = 0; ax <= r; ++ax) {
        const Tap<T>* from = taps + first[ax];
        const Tap<T>* to = taps + first[ax + 1];
        T* out = cols[ax];
        std::int32_t x = 0;
        for (; x + kBlock <= width; x += kBlock) {
            V a0 = {}, a1 = {}, a2 = {}, a3 = {};
            for (const Tap<T>* t = from; t != to; ++t) {
                const V w = V{} + t->weight;
                const T* v = pairs[t->ring] + x;
                a0 += w * *reinterpret_cast<const V*>(v);
                a1 += w * *reinterpret_cast<const V*>(v + kLanes);
                a2 += w * *reinterpret_cast<const V*>(v + 2 * kLanes);
                a3 += w * *reinterpret_cast<const V*>(v + 3 * kLanes);
            }
            *reinterpret_cast<V*>(out + x) = a0;
            *reinterpret_cast<V*>(out + x + kLanes) = a1;
            *reinterpret_cast<V*>(out + x + 2 * kLanes) = a2;
            *reinterpret_cast<V*>(out + x + 3 * kLanes) = a3;
        }
        for (; x < width; ++x) {
            T s = 0;
            for (const Tap<T>* t = from; t != to; ++t)
                s += t->weight * pairs[t->ring][x];
            out[x] = s;
        }
    }
}

template <class T>
[[gnu::always_inline]] inline void rowSums(T* sum, const T* const* cols, std::int32_t r, std::int32_t width) {
    using V = typename VecOf<T>::Type;
    constexpr std::int32_t kLanes = std::int32_t(sizeof(V) / sizeof(T));
    constexpr std::int32_t kBlock = 4 * kLanes;
    std::int32_t x = 0;
    for (; x + kBlock <= width; x += kBlock) {
        const T* c = cols[0] + x;
        V a0 = *reinterpret_cast<const V*>(c);
        V a1 = *reinterpret_cast<const V*>(c + kLanes);
        V a2 = *reinterpret_cast<const V*>(c + 2 * kLanes);
        V a3 = *reinterpret_cast<const V*>(c + 3 * kLanes);
        for (std::int32_t ax = 1; ax <= r; ++ax) {
            const T* lo = cols[ax] + x - ax;
            const T* hi = cols[ax] + x + ax;
            a0 += *reinterpret_cast<const V*>(lo) + *reinterpret_cast<const V*>(hi);
            a1 += *reinterpret_cast<const V*>(lo + kLanes) + *reinterpret_cast<const V*>(hi + kLanes);
            a2 += *reinterpret_cast<const V*>(lo + 2 * kLanes) + *reinterpret_cast<const V*>(hi + 2 * kLanes);
            a3 += *reinterpret_cast<const V*>(lo + 3 * kLanes) + *reinterpret_cast<const V*>(hi + 3 * kLanes);
        }
        *reinterpret_cast<V*>(sum + x) = a0;
        *reinterpret_cast<V*>(sum + x + kLanes) = a1;
        *reinterpret_cast<V*>(sum + x + 2 * kLanes) = a2;
        *reinterpret_cast<V*>(sum + x + 3 * kLanes) = a3;
    }
    for (; x < width; ++x) {
        T s = cols[0][x];
        for (std::int32_t ax = 1; ax <= r; ++ax)
            s += cols[ax][x - ax] + cols[ax][x + ax];
        sum[x] = s;
    }
}

// Vertical pair sums: out[x] = a[x] + b[x].
template <class T> [[gnu::always_inline]] inline void addRows(T* out, const T* a, const T* b, std::int32_t n) {
    for (std::int32_t x = 0; x < n; ++x)
        out[x] = a[x] + b[x];
}

// A row of pixels as three planes of channel values.
template <class T>
[[gnu::always_inline]] inline void splitRow(const std::uint32_t* row, T* red, T* green, T* blue, std::int32_t n) {
    for (std::int32_t x = 0; x < n; ++x) {
        const std::uint32_t p = row[x];
        red[x] = T(std::int32_t((p >> 16) & 0xFF));
        green[x] = T(std::int32_t((p >> 8) & 0xFF));
        blue[x] = T(std::int32_t(p & 0xFF));
    }
}

// Means: each sum div its weight sum. Both are exact integers, the sum below
// 2^24 in float (2^53 in double) and the weight sum below 2^17 in float: a
// quotient below 256 that falls short of an integer k does so by at least
// 1 / weight > 2^-17, more than half the spacing of floats below k, so the
// rounded quotient truncates to the integer quotient.
template <class T>
[[gnu::always_inline]] inline void divideRow(std::int32_t* mean, const T* sum, const T* weight, std::int32_t n) {
    for (std::int32_t x = 0; x < n; ++x)
        mean[x] = std::int32_t(sum[x] / weight[x]);
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define QUADRATA_CLONES [[gnu::target_clones("avx2", "default")]]
#else
#define QUADRATA_CLONES
#endif

QUADRATA_CLONES void columnSumsF(float* const* cols, const float* const* pairs, const Tap<float>* taps,
                                 const std::int32_t* first, std::int32_t r, std::int32_t width) {
    columnSums(cols, pairs, taps, first, r, width);
}
QUADRATA_CLONES void columnSumsD(double* const* cols, const double* const* pairs, const Tap<double>* taps,
                                 const std::int32_t* first, std::int32_t r, std::int32_t width) {
    columnSums(cols, pairs, taps, first, r, width);
}
QUADRATA_CLONES void rowSumsF(float* sum, const float* const* cols, std::int32_t r, std::int32_t width) {
    rowSums(sum, cols, r, width);
}
QUADRATA_CLONES void rowSumsD(double* sum, const double* const* cols, std::int32_t r, std::int32_t width) {
    rowSums(sum, cols, r, width);
}
QUADRATA_CLONES void addRowsF(float* out, const float* a, const float* b, std::int32_t n) {
    addRows(out, a, b, n);
}
QUADRATA_CLONES void addRowsD(double* out, const double* a, const double* b, std::int32_t n) {
    addRows(out, a, b, n);
}
QUADRATA_CLONES void splitRowF(const std::uint32_t* row, float* r, float* g, float* b, std::int32_t n) {
    splitRow(row, r, g, b, n);
}
QUADRATA_CLONES void splitRowD(const std::uint32_t* row, double* r, double* g, double* b, std::int32_t n) {
    splitRow(row, r, g, b, n);
}
QUADRATA_CLONES void divideRowF(std::int32_t* mean, const float* sum, const float* weight, std::int32_t n) {
    divideRow(mean, sum, weight, n);
}
QUADRATA_CLONES void divideRowD(std::int32_t* mean, const double* sum, const double* weight, std::int32_t n) {
    divideRow(mean, sum, weight, n);
}

inline void windowSums(float* sum, float* const* cols, const float* const* pairs, const std::vector<Tap<float>>& taps,
                       const std::vector<std::int32_t>& first, std::int32_t r, std::int32_t w) {
    columnSumsF(cols, pairs, taps.data(), first.data(), r, w);
    rowSumsF(sum, cols, r, w);
}
inline void windowSums(double* sum, double* const* cols, const double* const* pairs,
                       const std::vector<Tap<double>>& taps, const std::vector<std::int32_t>& first, std::int32_t r,
                       std::int32_t w) {
    columnSumsD(cols, pairs, taps.data(), first.data(), r, w);
    rowSumsD(sum, cols, r, w);
}
inline void pairRows(float* o, const float* a, const float* b, std::int32_t n) {
    addRowsF(o, a, b, n);
}
inline void pairRows(double* o, const double* a, const double* b, std::int32_t n) {
    addRowsD(o, a, b, n);
}
inline void split(const std::uint32_t* row, float* r, float* g, float* b, std::int32_t n) {
    splitRowF(row, r, g, b, n);
}
inline void split(const std::uint32_t* row, double* r, double* g, double* b, std::int32_t n) {
    splitRowD(row, r, g, b, n);
}
inline void divide(std::int32_t* m, const float* s, const float* w, std::int32_t n) {
    divideRowF(m, s, w, n);
}
inline void divide(std::int32_t* m, const double* s, const double* w, std::int32_t n) {
    divideRowD(m, s, w, n);
}

// The enhancer for one picture size, radius and strength: row y is enhanced
// once rows y - r .. y + r (those inside the picture) are in its ring.
class RowEnhancer {
public:
    virtual ~RowEnhancer() = default;
    // Enhances rows from the next unfinished one while their windows lie in
    // [0, ready); returns the next unfinished row.
    virtual std::int32_t Advance(TBitmap32& bmp, std::int32_t ready) = 0;
};

template <class T> class RowEnhancerOf final : public RowEnhancer {
public:
    RowEnhancerOf(std::int32_t w, std::int32_t h, std::int32_t r, std::int32_t strength)
        : w_(w), h_(h), r_(r), pw_(w + 2 * r), ringRows_(2 * r + 1) {
        // Kernel weights by (ay, ax), those <= 0 left out.
        kernel_.resize(std::size_t(r + 1) * std::size_t(r + 1));
        for (std::int32_t ax = 0; ax <= r; ++ax) {
            first_.push_back(std::int32_t(taps_.size()));
            for (std::int32_t ay = 0; ay <= r; ++ay) {
                const std::int32_t k = std::max(PixEnhanceWeight(ax, ay, r), 0);
                kernel_[std::size_t(ay) * std::size_t(r + 1) + std::size_t(ax)] = k;
                if (k > 0)
                    taps_.push_back(Tap<T>{T(k), ay});
            }
        }
        first_.push_back(std::int32_t(taps_.size()));
        // 256 x 256 table of EnhanceChannel by (mean, value).
        lut_.resize(65536);
        for (std::int32_t m = 0; m < 256; ++m)
            for (std::int32_t v = 0; v < 256; ++v)
                lut_[std::size_t(m) * 256 + std::size_t(v)] = std::uint8_t(EnhanceChannel(v, m, strength));
        // Ring of 2r + 1 source rows as padded planes (zeros outside the
        // picture): rows y - r .. y + r of the unchanged picture.
        ring_.assign(std::size_t(ringRows_) * 3 * std::size_t(pw_), T(0));
        pairsBuf_.resize(std::size_t(r + 1) * std::size_t(pw_));
        pairs_.resize(std::size_t(r + 1));
        colsBuf_.assign(std::size_t(r + 1) * std::size_t(pw_), T(0));
        for (std::int32_t ax = 0; ax <= r; ++ax)
            cols_.push_back(colsBuf_.data() + std::size_t(ax) * std::size_t(pw_) + std::size_t(r));
        sums_.resize(3 * std::size_t(w));
        weights_.resize(std::size_t(w));
        means_.resize(3 * std::size_t(w));
        colWeight_.resize(std::size_t(2 * r + 1));
        nextLoad_ = -r; // rows above the picture are the ring's zeros
    }

    std::int32_t Advance(TBitmap32& bmp, std::int32_t ready) override {
        ready = std::min(ready, h_);
        while (y_ < h_ && (y_ + r_ < ready || ready == h_)) {
            while (nextLoad_ <= y_ + r_)
                load(bmp, nextLoad_++);
            enhanceRow(bmp, y_++);
        }
        return y_;
    }

private:
    T* plane(std::int32_t sy, int c) {
        const std::int32_t slot = ((sy % ringRows_) + ringRows_) % ringRows_;
        return ring_.data() + (std::size_t(slot) * 3 + std::size_t(c)) * std::size_t(pw_) + std::size_t(r_);
    }

    // Row sy into its slot, which the row r + 1 above it leaves.
    void load(const TBitmap32& bmp, std::int32_t sy) {
        if (sy < 0)
            return; // the ring starts zeroed
        T* p[3] = {plane(sy, 0), plane(sy, 1), plane(sy, 2)};
        if (sy >= h_) {
            for (int c = 0; c < 3; ++c)
                std::fill(p[c] - r_, p[c] - r_ + pw_, T(0));
            return;
        }
        split(bmp.ScanLine(sy), p[0], p[1], p[2], w_);
    }

    std::int32_t kw(std::int32_t dx, std::int32_t dy) const {
        return kernel_[std::size_t(std::abs(dy)) * std::size_t(r_ + 1) + std::size_t(std::abs(dx))];
    }

    // Weight sums: the window is cut at the border, so they depend on the
    // rows and columns available around the pixel; the same for every row
    // whose window has the same rows above and below.
    void weightsFor(std::int32_t up, std::int32_t down) {
        if (up == weightsUp_ && down == weightsDown_)
            return;
        weightsUp_ = up;
        weightsDown_ = down;
        const std::int32_t r = r_;
        for (std::int32_t dx = -r; dx <= r; ++dx) {
            std::int64_t s = 0;
            for (std::int32_t dy = -up; dy <= down; ++dy)
                s += kw(dx, dy);
            colWeight_[std::size_t(dx + r)] = s;
        }
        for (std::int32_t x = 0; x < w_; ++x) {
            std::int64_t s = 0;
            for (std::int32_t dx = -std::min(r, x); dx <= std::min(r, w_ - 1 - x); ++dx)
                s += colWeight_[std::size_t(dx + r)];
            weights_[std::size_t(x)] = T(s);
        }
    }

    void enhanceRow(TBitmap32& bmp, std::int32_t y) {
        const std::int32_t r = r_, w = w_;
        weightsFor(std::min(r, y), std::min(r, h_ - 1 - y));
        for (int c = 0; c < 3; ++c) {
            // pairs[a] = row(y - a) + row(y + a), pairs[0] = row(y).
            pairs_[0] = plane(y, c);
            for (std::int32_t a = 1; a <= r; ++a) {
                T* out = pairsBuf_.data() + std::size_t(a) * std::size_t(pw_);
                pairRows(out, plane(y - a, c) - r, plane(y + a, c) - r, pw_);
                pairs_[std::size_t(a)] = out + r;
            }
            T* sum = sums_.data() + std::size_t(c) * std::size_t(w);
            windowSums(sum, cols_.data(), pairs_.data(), taps_, first_, r, w);
            divide(means_.data() + std::size_t(c) * std::size_t(w), sum, weights_.data(), w);
        }
        std::uint32_t* row = bmp.ScanLine(y);
        const std::int32_t* mr = means_.data();
        const std::int32_t* mg = mr + w;
        const std::int32_t* mb = mg + w;
        const std::uint8_t* lut = lut_.data();
        for (std::int32_t x = 0; x < w; ++x) {
            const std::uint32_t p = row[x];
            row[x] = (p & 0xFF000000u) | (std::uint32_t(lut[mr[x] * 256 + PixelRed(p)]) << 16) |
                     (std::uint32_t(lut[mg[x] * 256 + PixelGreen(p)]) << 8) | lut[mb[x] * 256 + PixelBlue(p)];
        }
    }

    const std::int32_t w_, h_, r_, pw_, ringRows_;
    std::vector<std::int32_t> kernel_;
    std::vector<Tap<T>> taps_;        // by ax, then ay
    std::vector<std::int32_t> first_; // where the taps of each ax start
    std::vector<std::uint8_t> lut_;
    std::vector<T> ring_, pairsBuf_, colsBuf_, sums_, weights_;
    std::vector<const T*> pairs_;
    std::vector<T*> cols_;
    std::vector<std::int32_t> means_;
    std::vector<std::int64_t> colWeight_;
    std::int32_t weightsUp_ = -1, weightsDown_ = -1;
    std::int32_t nextLoad_ = 0; // the next row to go into the ring
    std::int32_t y_ = 0;        // the next row to enhance
};

} // namespace

struct TPixEnhancerRows::State {
    std::unique_ptr<RowEnhancer> Enhancer;
};

TPixEnhancerRows::TPixEnhancerRows(std::int32_t AWidth, std::int32_t AHeight, std::uint8_t ARadius, std::uint8_t ALevel)
    : state_(std::make_unique<State>()), height_(std::max<std::int32_t>(AHeight, 0)) {
    const std::int32_t strength = PixEnhanceStrength(ALevel);
    if (strength == 0 || AWidth <= 0 || AHeight <= 0)
        return;
    const std::int32_t r = std::clamp<std::int32_t>(ARadius, 1, kPixEnhanceMaxRadius);
    // Float holds every partial sum exactly while 255 times the full weight
    // sum stays below 2^24 (which also keeps the weight sums below 2^17).
    std::int64_t full = 0;
    for (std::int32_t dy = -r; dy <= r; ++dy)
        for (std::int32_t dx = -r; dx <= r; ++dx)
            full += std::max(PixEnhanceWeight(std::abs(dx), std::abs(dy), r), 0);
    if (full * 255 < (std::int64_t(1) << 24))
        state_->Enhancer = std::make_unique<RowEnhancerOf<float>>(AWidth, AHeight, r, strength);
    else
        state_->Enhancer = std::make_unique<RowEnhancerOf<double>>(AWidth, AHeight, r, strength);
}

TPixEnhancerRows::~TPixEnhancerRows() = default;

std::int32_t TPixEnhancerRows::Advance(TBitmap32& ABitmap, std::int32_t ARowsReady) {
    const std::int32_t ready = std::clamp<std::int32_t>(ARowsReady, 0, height_);
    if (!state_->Enhancer)
        finished_ = std::max(finished_, ready);
    else
        finished_ = state_->Enhancer->Advance(ABitmap, ready);
    return finished_;
}

void PixEnhance(TBitmap32& ABitmap, std::uint8_t ARadius, std::uint8_t ALevel) {
    if (!ABitmap.HasPixels())
        return;
    TPixEnhancerRows(ABitmap.Width(), ABitmap.Height(), ARadius, ALevel).Advance(ABitmap, ABitmap.Height());
}

} // namespace quadrata
