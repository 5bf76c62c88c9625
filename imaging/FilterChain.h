// Display filter chain: contrast around a dividing level, a colour effect
// and a fringe (a vignette towards a colour or towards grey), applied in this
// fixed order to a copy of the output for display, saving and copying.
#pragma once

#include "EditBitmapUtils.h"
#include "ImagingTypes.h"

#include <cstdint>
#include <memory>

namespace quadrata {

// The fringe: none, towards a chosen colour, or towards each pixel's grey.
enum class TFringeMode : std::int32_t { None = 0, Color = 1, Monochrome = 2 };

// All filter settings. Each slider is carried as its range and position, the
// chain derives the strengths itself. The defaults are the start values of
// the parameters window: no contrast, no effect, no fringe.
struct TFilterParams {
    std::int32_t EffectCode = 0;   // colour effect code; 0 = none
    TColor SelectColor = clWhite;  // colour of "Color Selection"
    std::int32_t ContrastMax = 40; // intensity slider: Max, Min, Position
    std::int32_t ContrastMin = 0;
    std::int32_t ContrastPos = 40; // = Max: no contrast
    std::int32_t CenterMax = 20;   // division slider: Max, Min, Position
    std::int32_t CenterMin = -20;
    std::int32_t CenterPos = 0;
    TFringeMode FringeMode = TFringeMode::None;
    std::int32_t FringeWidthMin = 0; // fringe width slider: Min, Max, Position (0 wide .. 40 thin)
    std::int32_t FringeWidthMax = 40;
    std::int32_t FringeWidthPos = 20;
    std::int32_t FringeWeightMin = 0; // fringe weight slider: Min, Max, Position (0 heavy .. 40 light)
    std::int32_t FringeWeightMax = 40;
    std::int32_t FringeWeightPos = 0;
    TColor FringeColor = clBlack; // target of the colour fringe

    friend bool operator==(const TFilterParams&, const TFilterParams&) = default;
};

// True when the chain would change anything: an effect, a contrast below the
// slider's Max, or a fringe.
bool FilterChainActive(const TFilterParams& AParams);

// Runs contrast (if ContrastPos < ContrastMax), the colour effect (always;
// code 0 changes nothing) and the fringe (unless FringeMode is None) on every pixel.
// Each pixel depends only on its own old value and position. An empty buffer
// is left alone; so is a step whose slider range is empty. Bands of rows run
// on AThreads workers (0: one per core) with the same result.
void ApplyFilterChain(TBitmap32& ABitmap, TFilterParams AParams, int AThreads = 0);

// The chain set up once for a picture of AWidth x AHeight and run on ranges
// of its rows as they become ready: every range gets the bytes
// ApplyFilterChain gives those rows.
class TFilterRows {
public:
    TFilterRows(const TFilterParams& AParams, std::int32_t AWidth, std::int32_t AHeight);
    ~TFilterRows();
    TFilterRows(const TFilterRows&) = delete;
    TFilterRows& operator=(const TFilterRows&) = delete;

    // Rows [AFirst, ALast) of ABitmap, which has the size given above.
    void Apply(TBitmap32& ABitmap, std::int32_t AFirst, std::int32_t ALast) const;

private:
    struct Steps;
    std::unique_ptr<Steps> steps_;
};

// The contrast step's dividing level: 255 at the division slider's Min, 0 at its Max.
std::int32_t ContrastCenter(const TFilterParams& AParams);
// One channel value through the contrast step.
std::int32_t ContrastChannel(std::int32_t AValue, const TFilterParams& AParams);

// A slider position mapped between AtMin and AtMax at the centre of the
// position's bin: AtMin + (AtMax - AtMin) * (Pos - Min + 0.5) / (Max - Min + 1).
long double SliderMap(std::int32_t AMin, std::int32_t AMax, std::int32_t APos, long double AAtMin, long double AAtMax);
// The fringe's exponent (1.6 .. 0.1 over the width slider) and weight (1.0 .. 0.1).
long double FringeExponent(const TFilterParams& AParams);
long double FringeWeight(const TFilterParams& AParams);

} // namespace quadrata
