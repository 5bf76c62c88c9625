// Pixel enhancer: local contrast sharpening applied to every new output.
// Each colour channel of each pixel is pushed away from a weighted mean of
// its neighbourhood: above the mean towards 255, below it towards 0.
#pragma once

#include "EditBitmapUtils.h"

#include <cstdint>
#include <memory>

namespace quadrata {

// The three channel means of a window.
struct TChannelMeans {
    std::int32_t Red = 0;
    std::int32_t Green = 0;
    std::int32_t Blue = 0;
    friend bool operator==(const TChannelMeans&, const TChannelMeans&) = default;
};

// Largest radius; larger ones are lowered to it, 0 is raised to 1.
inline constexpr std::int32_t kPixEnhanceMaxRadius = 16;

// The strength for a level: 1 to 3 for levels 1 to 3, 5 for 4, 8 above; 0 (off) for 0.
std::int32_t PixEnhanceStrength(std::uint8_t ALevel);

// Weight of a pixel ax columns and ay rows from the centre: 7 * (r + 1) - d
// with d = 0 at the centre, else 7 * max + (3 * min^2) div max, an octagonal
// approximation of 7 times the distance. Pixels with a weight <= 0 take no part.
std::int32_t PixEnhanceWeight(std::int32_t ax, std::int32_t ay, std::int32_t ARadius);

// Weighted means over the (2r + 1)^2 window around (ACx, ACy), cut off (not
// mirrored) at the image border; each mean is its sum div the weight sum.
TChannelMeans WeightedMean(const TBitmap32& AImage, std::int32_t ACx, std::int32_t ACy, std::int32_t ARadius);

// A channel value pushed away from its mean with strength s:
//   value > mean: t = (value - mean) * s div 3, ((value + t) * 255) div (t + 255);
//   value < mean: (value * 255) div ((mean - value) + 255), independent of s;
//   equal: unchanged.
std::int32_t EnhanceChannel(std::int32_t AValue, std::int32_t AMean, std::int32_t AStrength);

// Enhances every pixel in place, all means taken from the unchanged picture.
// ARadius is clamped to 1..16; level 0 leaves the picture as it is. The
// fourth byte of each pixel is kept.
void PixEnhance(TBitmap32& ABitmap, std::uint8_t ARadius, std::uint8_t ALevel);

// PixEnhance run from the top down while the picture's rows are still
// coming: each call enhances in place the rows that the rows given so far
// decide (a row's window reaches the radius below it). The enhancer keeps
// its own copy of the unchanged rows it still reads, so the rows it has
// finished are the caller's again (to filter or encode, say) and no band of
// the picture is copied. The bytes are those of PixEnhance on the whole.
class TPixEnhancerRows {
public:
    // For a picture of AWidth x AHeight; ARadius and ALevel as for PixEnhance.
    TPixEnhancerRows(std::int32_t AWidth, std::int32_t AHeight, std::uint8_t ARadius, std::uint8_t ALevel);
    ~TPixEnhancerRows();
    TPixEnhancerRows(const TPixEnhancerRows&) = delete;
    TPixEnhancerRows& operator=(const TPixEnhancerRows&) = delete;

    // ABitmap (of the size given above) has its rows [0, ARowsReady) made;
    // those the enhancer has not yet finished must be as they were made.
    // Enhances what they decide and returns how many rows from the top are
    // finished: ARowsReady - radius, or every row once all are ready. With
    // level 0 rows are finished as they come, unchanged.
    std::int32_t Advance(TBitmap32& ABitmap, std::int32_t ARowsReady);

private:
    struct State;
    std::unique_ptr<State> state_;
    std::int32_t height_ = 0;
    std::int32_t finished_ = 0;
};

} // namespace quadrata
