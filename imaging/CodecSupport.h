// Small pieces the picture decoders share: reducing deep samples to 8 bits
// and drawing translucent pixels over white.
#pragma once

#include <cstdint>

namespace quadrata::codec {

// A sample of `bits` bits (1 to 16) brought to 0..255 with rounding, so that
// a smooth 10- or 16-bit gradient keeps its steps even (cutting the low bits
// off would darken every sample by up to one step and band the gradient).
constexpr std::uint32_t To8Bits(std::uint32_t v, int bits) {
    const std::uint32_t max = (std::uint32_t(1) << bits) - 1;
    if (v > max)
        v = max;
    return (v * 255 + max / 2) / max;
}

// A colour channel with straight (unassociated) alpha over white.
constexpr std::uint32_t OverWhite(std::uint32_t c, std::uint32_t a) {
    return (c * a + 255 * (255 - a) + 127) / 255;
}

// A colour channel with premultiplied (associated) alpha over white; a
// channel larger than its alpha (not valid premultiplied data) is clamped.
constexpr std::uint32_t PremultipliedOverWhite(std::uint32_t c, std::uint32_t a) {
    const std::uint32_t v = c + (255 - a);
    return v > 255 ? 255 : v;
}

} // namespace quadrata::codec
