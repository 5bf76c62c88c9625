/*
 * Applies the display filters to a 32-bit bitmap in place: a contrast curve around a dividing
 * level, then a colour effect, then a fringe that blends each pixel towards a target colour or its
 * own grey according to its distance from the centre. Steps builds the per-picture state once (the
 * contrast curve, the effect and the per-column fringe powers) and then runs the three steps row
 * by row. TFilterRows exposes that state for any row range, and ApplyFilterChain spreads the rows
 * over ForRowBands.
 */
#include "FilterChain.h"

#include "ColorEffects.h"
#include "RowBands.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace quadrata {

// Pos < Max counts as active even when a contrast or centre range is empty, although the contrast
// step then leaves pixels unchanged.
bool FilterChainActive(const TFilterParams& p) {
    return p.EffectCode != 0 || p.ContrastPos < p.ContrastMax || p.FringeMode != TFringeMode::None;
}

namespace {

// Both divisions in ContrastCenter and ContrastChannel need a non-empty range, so when either
// range is empty the contrast step is off.
bool contrastDefined(const TFilterParams& p) {
    return p.CenterMax != p.CenterMin && p.ContrastMax != p.ContrastMin;
}

} // namespace

std::int32_t ContrastCenter(const TFilterParams& p) {
    if (p.CenterMax == p.CenterMin)
        return 128;
    const std::int64_t range = std::int64_t(p.CenterMax) - p.CenterMin;
    // Adding range / 2 before the integer division rounds to nearest. With the defaults Min -20,
    // Max 20, Pos 0: (20 + 20 * 255) / 40 = 128. Pos = Min gives 255 and Pos = Max gives 0.
    return std::int32_t((range / 2 + (std::int64_t(p.CenterMax) - p.CenterPos) * 255) / range);
}

std::int32_t ContrastChannel(std::int32_t AValue, const TFilterParams& p) {
    if (!contrastDefined(p))
        return AValue;
    // 64-bit: slider values from a settings record are not trusted to be small.
    const std::int64_t v = AValue;
    const std::int64_t d = v - ContrastCenter(p);
    const std::int64_t range = std::int64_t(p.ContrastMax) - p.ContrastMin;
    // s is 10 * d scaled by how far Pos lies below Max, and it is zero at Pos = Max. With range
    // 0..40, Pos 20 and centre 128, v = 200 gives d = 72, s = 360 and a result of 560 * 255 / 615
    // = 232. v = 50 gives s = -389 (truncated) and 12750 / 644 = 19. For v in 0..255 the results
    // stay in 0..255, which the uint8 curve needs.
    const std::int64_t s = (range / 2 + (std::int64_t(p.ContrastMax) - p.ContrastPos) * (10 * d)) / range;
    if (s > 0)
        return std::int32_t((v + s) * 255 / (s + 255));
    if (s < 0)
        return std::int32_t(v * 255 / (255 - s));
    return AValue;
}

long double SliderMap(std::int32_t AMin, std::int32_t AMax, std::int32_t APos, long double AAtMin, long double AAtMax) {
    // up + down equals the denominator, so the two weights are the distances from the bin's centre
    // to each end of the range. With Min 0, Max 40 and Pos 20, both weights are 41 of 82, giving
    // the midpoint: 0.85 for the fringe exponent.
    const long double up = 2.0L * (static_cast<long double>(APos) - AMin) + 1;
    const long double down = 2.0L * (static_cast<long double>(AMax) - APos) + 1;
    return (AAtMax * up + AAtMin * down) / (2.0L * (static_cast<long double>(AMax) - AMin) + 2);
}

long double FringeExponent(const TFilterParams& p) {
    return SliderMap(p.FringeWidthMin, p.FringeWidthMax, p.FringeWidthPos, 1.6L, 0.1L);
}

long double FringeWeight(const TFilterParams& p) {
    return SliderMap(p.FringeWeightMin, p.FringeWeightMax, p.FringeWeightPos, 1.0L, 0.1L);
}

namespace {

// Fringe: the share t of the pixel's own value is 1 - (1 - ((fx * fy)^A +
// 0.1)) * B, at most 1. The power is taken per column and per row, fx^A *
// fy^A, which equals (fx * fy)^A up to the last bits: a channel can differ by
// one unit where the blend lands next to a rounding boundary.
class Fringe {
public:
    Fringe(const TFilterParams& p, std::int32_t w, std::int32_t h) : mode_(p.FringeMode), powX_(std::size_t(w)) {
        a_ = FringeExponent(p);
        b_ = static_cast<double>(FringeWeight(p));
        // Any mode other than Color or Monochrome, or a non-finite exponent or weight, leaves the
        // fringe invalid, and Steps then skips applyRow.
        valid_ =
            (mode_ == TFringeMode::Color || mode_ == TFringeMode::Monochrome) && std::isfinite(a_) && std::isfinite(b_);
        for (std::int32_t x = 0; x < w; ++x)
            powX_[std::size_t(x)] = static_cast<double>(std::pow(tent(x, w), a_));
        target_[0] = ColorRed(p.FringeColor);
        target_[1] = ColorGreen(p.FringeColor);
        target_[2] = ColorBlue(p.FringeColor);
        h_ = h;
    }

    bool valid() const { return valid_; }

    // share must hold w values.
    void applyRow(std::uint32_t* row, std::int32_t y, std::int32_t w, double* share) const {
        const double py = static_cast<double>(std::pow(tent(y, h_), a_));
        const double b = b_;
        // At t = 1 the blend gives the pixel's own value exactly, so the clamp
        // needs no branch.
        for (std::int32_t x = 0; x < w; ++x)
            share[x] = std::min(1 - (1 - (powX_[std::size_t(x)] * py + 0.1)) * b, 1.0);
        constexpr double kShift = 6755399441055744.0; // 2^52 + 2^51: rounds half to even
        if (mode_ == TFringeMode::Color) {
            const double tr = target_[0], tg = target_[1], tb = target_[2];
            for (std::int32_t x = 0; x < w; ++x) {
                const std::uint32_t p = row[x];
                const double t = share[x], u = 1 - t;
                const std::uint32_t r = std::uint32_t(std::int32_t(((u * tr + t * PixelRed(p)) + kShift) - kShift));
                const std::uint32_t g = std::uint32_t(std::int32_t(((u * tg + t * PixelGreen(p)) + kShift) - kShift));
                const std::uint32_t bl = std::uint32_t(std::int32_t(((u * tb + t * PixelBlue(p)) + kShift) - kShift));
                row[x] = (p & 0xFF000000u) | (r << 16) | (g << 8) | bl;
            }
        } else {
            for (std::int32_t x = 0; x < w; ++x) {
                const std::uint32_t p = row[x];
                const std::int32_t r = PixelRed(p), g = PixelGreen(p), bl = PixelBlue(p);
                const double t = share[x], u = 1 - t;
                // The grey is the truncated integer mean of the three channels, scaled by the
                // target's share u. Each channel keeps its own share t.
                const double grey = u * double((bl + g + r) / 3);
                const std::uint32_t nr = std::uint32_t(std::int32_t(((grey + t * r) + kShift) - kShift));
                const std::uint32_t ng = std::uint32_t(std::int32_t(((grey + t * g) + kShift) - kShift));
                const std::uint32_t nb = std::uint32_t(std::int32_t(((grey + t * bl) + kShift) - kShift));
                row[x] = (p & 0xFF000000u) | (nr << 16) | (ng << 8) | nb;
            }
        }
    }

private:
    // 1 - |size - 2i - 1| / size: 1/size at the outermost pixels, 1 in the middle.
    static long double tent(std::int32_t i, std::int32_t size) {
        const long double n = size;
        return 1 - std::fabs(n - 2.0L * i - 1) / n;
    }

    TFringeMode mode_;
    long double a_ = 0;
    double b_ = 0;
    bool valid_ = false;
    std::vector<double> powX_;
    double target_[3] = {};
    std::int32_t h_ = 0;
};

} // namespace

struct TFilterRows::Steps {
    Steps(const TFilterParams& p, std::int32_t w, std::int32_t h)
        : contrast(p.ContrastPos < p.ContrastMax && contrastDefined(p)), effect(p.EffectCode, p.SelectColor),
          fringeOn(p.FringeMode != TFringeMode::None), fringe(fringeOn ? p : TFilterParams{}, fringeOn ? w : 0, h) {
        for (std::int32_t v = 0; v < 256; ++v)
            curve[v] = std::uint8_t(ContrastChannel(v, p));
    }

    // Row by row, all three steps while the row is in the cache.
    void apply(TBitmap32& bitmap, std::int32_t first, std::int32_t last) const {
        const std::int32_t w = bitmap.Width();
        std::vector<double> share(fringeOn ? static_cast<std::size_t>(w) : 0);
        for (std::int32_t y = first; y < last; ++y) {
            std::uint32_t* row = bitmap.ScanLine(y);
            if (contrast)
                for (std::int32_t x = 0; x < w; ++x) {
                    const std::uint32_t p = row[x];
                    row[x] =
                        (p & 0xFF000000u) | MakePixel(curve[PixelRed(p)], curve[PixelGreen(p)], curve[PixelBlue(p)]);
                }
            effect.ApplyToPixels(row, w);
            if (fringeOn && fringe.valid())
                fringe.applyRow(row, y, w, share.data());
        }
    }

    const bool contrast;
    std::uint8_t curve[256];
    const TColorEffect effect;
    const bool fringeOn;
    const Fringe fringe;
};

TFilterRows::TFilterRows(const TFilterParams& AParams, std::int32_t AWidth, std::int32_t AHeight)
    : steps_(std::make_unique<Steps>(AParams, AWidth, AHeight)) {}

TFilterRows::~TFilterRows() = default;

void TFilterRows::Apply(TBitmap32& ABitmap, std::int32_t AFirst, std::int32_t ALast) const {
    if (!ABitmap.HasPixels())
        return;
    // The range is clipped to the bitmap's rows; if the clipped range is empty or inverted,
    // nothing is done.
    steps_->apply(ABitmap, std::max<std::int32_t>(0, AFirst), std::min(ALast, ABitmap.Height()));
}

void ApplyFilterChain(TBitmap32& ABitmap, TFilterParams AParams, int AThreads) {
    if (!ABitmap.HasPixels())
        return;
    const TFilterRows steps(AParams, ABitmap.Width(), ABitmap.Height());
    // Rows are independent, so bands of them run on several workers.
    ForRowBands(ABitmap.Height(), AThreads,
                [&](std::int32_t first, std::int32_t last) { steps.Apply(ABitmap, first, last); });
}

} // namespace quadrata
