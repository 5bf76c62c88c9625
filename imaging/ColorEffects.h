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
#include <span>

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

// Levelled codes are the family's code plus the level.
inline constexpr std::int32_t kEffectFamilyDivisor = 10000;
inline constexpr std::int32_t kMaxEffectLevel = 9;

// One colour effect as the program offers it: its code (a levelled family's
// code is that of level 0), the name the parameters window lists, whether it
// takes a level, and the level a family starts at.
struct TColorEffectInfo {
    TColorEffectCode Code;
    const char* Name;
    bool Levelled;
    std::int32_t StartLevel;
};

// Every effect in the order of the parameters window's list. Adding an
// effect means a row here and its recolouring in ColorEffects.cpp.
std::span<const TColorEffectInfo> ColorEffectTable();

// The table's row for a code (a levelled code finds its family), or null.
const TColorEffectInfo* FindColorEffect(std::int32_t ACode);

// True for the codes the table names: a fixed effect's own code, or a
// family's code plus a level 0..9.
bool IsKnownEffectCode(std::int32_t ACode);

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
