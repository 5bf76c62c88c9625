// Types shared by every image module: colours, rectangles and the error type.
#pragma once

#include <bit>
#include <cstdint>
#include <stdexcept>
#include <string>

static_assert(std::endian::native == std::endian::little,
              "pixel words are read as little-endian $xxRRGGBB; a big-endian host needs byte-wise access");

namespace quadrata {

// A 24-bit colour in the convention $00BBGGRR: red in the low byte.
using TColor = std::uint32_t;
inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;

constexpr std::uint8_t ColorRed(TColor c) {
    return static_cast<std::uint8_t>(c & 0xFF);
}
constexpr std::uint8_t ColorGreen(TColor c) {
    return static_cast<std::uint8_t>((c >> 8) & 0xFF);
}
constexpr std::uint8_t ColorBlue(TColor c) {
    return static_cast<std::uint8_t>((c >> 16) & 0xFF);
}
constexpr TColor RGBToColor(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return TColor(r) | (TColor(g) << 8) | (TColor(b) << 16);
}

// A pixel as a little-endian word: $xxRRGGBB (bytes B, G, R, x in memory).
constexpr std::uint8_t PixelBlue(std::uint32_t p) {
    return static_cast<std::uint8_t>(p);
}
constexpr std::uint8_t PixelGreen(std::uint32_t p) {
    return static_cast<std::uint8_t>(p >> 8);
}
constexpr std::uint8_t PixelRed(std::uint32_t p) {
    return static_cast<std::uint8_t>(p >> 16);
}
constexpr std::uint32_t MakePixel(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return (r << 16) | (g << 8) | b;
}
constexpr std::uint32_t ColorToPixelWord(TColor c) {
    return MakePixel(ColorRed(c), ColorGreen(c), ColorBlue(c));
}

// Left, Top, Right, Bottom; Right and Bottom are exclusive.
struct TRect {
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Right = 0;
    std::int32_t Bottom = 0;

    constexpr std::int32_t Width() const { return Right - Left; }
    constexpr std::int32_t Height() const { return Bottom - Top; }
    constexpr bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
    friend constexpr bool operator==(const TRect&, const TRect&) = default;
};

constexpr TRect Rect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
    return TRect{left, top, right, bottom};
}

// Thrown by the codecs and by allocation of pixel memory; the message names
// the operation and, where there is one, the file.
class ImagingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace quadrata
