// Colour effects by code: each recolours a pixel from its own red, green and
// blue (and, for "Color Selection", one chosen colour); none looks at
// neighbouring pixels.
//
// Codes: group = code div 10000, part = code mod 10000. Group 0 names the
// fixed effects 0 (none) to 5; groups 1 to 11 the levelled effects with the
// level 0 (weakest) to 9 (strongest) in the part.
#pragma once

#include "EditBitmapUtils.h"
#include "ImagingTypes.h"

#include <cstdint>
#include <memory>

namespace quadrata {

enum TColorEffectCode : std::int32_t {
    ceNone = 0,
    ceColorSelection = 1,
    ceNegative = 2,
    ceRotationRGB = 3, // "Rotation (R<G<B)"
    ceRotationBGR = 4, // "Rotation (R>G>B)"
    ceMix2Others = 5,
    ceMonochrome = 10000,
    ceVivid = 20000,
    ceMattari = 30000,
    ceMiyabi = 40000,
    ceSepia = 50000,
    ceUguisu = 60000,
    ceDeepOcean = 70000,
    ceDeepRed = 80000,
    ceDeepGreen = 90000,
    ceDeepBlue = 100000,
    ceDeepYellow = 110000,
};

// Recolours the pixels of ARect (Right and Bottom exclusive, clamped to the
// buffer) with the effect AEffectCode; ASelectColor ($00BBGGRR) is used by
// "Color Selection" only. Unknown codes and code 0 change nothing. The
// fourth byte of each pixel is kept.
void ApplyColorEffect(TBitmap32& ABitmap, TRect ARect, std::int32_t AEffectCode, TColor ASelectColor);

// One effect prepared for repeated use (tables built once), for callers that
// walk the pixels themselves, such as the filter chain.
class TColorEffect {
public:
    TColorEffect(std::int32_t AEffectCode, TColor ASelectColor);
    ~TColorEffect();
    TColorEffect(const TColorEffect&) = delete;
    TColorEffect& operator=(const TColorEffect&) = delete;

    // True when the effect leaves every pixel unchanged.
    bool IsIdentity() const;
    // Applies the effect to ACount consecutive pixel words.
    void ApplyToPixels(std::uint32_t* APixels, std::int32_t ACount) const;
    // The effect on one pixel word (the fourth byte is kept).
    std::uint32_t ApplyToPixel(std::uint32_t APixel) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace quadrata
