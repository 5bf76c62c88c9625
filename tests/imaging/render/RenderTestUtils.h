// Small helpers shared by the rendering tests.
#pragma once

#include "EditBitmapUtils.h"

#include <cstdint>
#include <initializer_list>
#include <random>
#include <vector>

namespace quadrata::test {

// A bitmap from rows of pixel words, top row first.
inline TBitmap32 MakeBitmap(std::int32_t w, std::int32_t h, const std::vector<std::uint32_t>& pixels) {
    TBitmap32 b;
    b.SetSize(w, h, clBlack);
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x)
            b.ScanLine(y)[x] = pixels[std::size_t(y) * std::size_t(w) + std::size_t(x)];
    return b;
}

inline std::uint32_t Grey(std::uint32_t g) {
    return MakePixel(g, g, g);
}

inline std::vector<std::uint32_t> Pixels(const TBitmap32& b) {
    std::vector<std::uint32_t> out;
    for (std::int32_t y = 0; y < b.Height(); ++y)
        for (std::int32_t x = 0; x < b.Width(); ++x)
            out.push_back(b.ScanLine(y)[x]);
    return out;
}

// The colour bytes only; the fourth byte has no meaning.
inline std::vector<std::uint32_t> Colors(const TBitmap32& b) {
    std::vector<std::uint32_t> out = Pixels(b);
    for (std::uint32_t& p : out)
        p &= 0xFFFFFF;
    return out;
}

inline TBitmap32 RandomBitmap(std::mt19937& rng, std::int32_t w, std::int32_t h) {
    TBitmap32 b;
    b.SetSize(w, h, clBlack);
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x)
            b.ScanLine(y)[x] = std::uint32_t(rng());
    return b;
}

} // namespace quadrata::test
