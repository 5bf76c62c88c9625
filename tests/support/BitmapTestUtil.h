// Small helpers for building and comparing pictures in tests.
#pragma once

#include "EditBitmapUtils.h"

#include <cstdint>
#include <random>
#include <vector>

namespace quadrata::test {

// Builds a picture from top-down rows of $00RRGGBB words.
inline TBitmap32 MakeBitmap(std::int32_t w, std::int32_t h, const std::vector<std::uint32_t>& topDown) {
    TBitmap32 b;
    b.AssignTopDown(w, h, topDown);
    return b;
}

// All pixels top-down with the meaningless fourth byte masked off.
inline std::vector<std::uint32_t> Pixels(const TBitmap32& b) {
    std::vector<std::uint32_t> out;
    for (std::int32_t y = 0; y < b.Height(); ++y)
        for (std::int32_t x = 0; x < b.Width(); ++x)
            out.push_back(b.ScanLine(y)[x] & 0xFFFFFF);
    return out;
}

inline std::uint32_t PixelAt(const TBitmap32& b, std::int32_t x, std::int32_t y) {
    return b.ScanLine(y)[x] & 0xFFFFFF;
}

inline TBitmap32 RandomBitmap(std::int32_t w, std::int32_t h, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint32_t> px(std::size_t(w) * std::size_t(h));
    for (auto& p : px)
        p = rng() & 0xFFFFFF;
    return MakeBitmap(w, h, px);
}

} // namespace quadrata::test
