// Synthetic photo-like pictures for the benchmarks: smooth gradients with
// some noise, so codecs and filters work as on a real photo and the figures
// do not depend on sample files.
#pragma once

#include "EditBitmapUtils.h"

#include <cstdint>
#include <random>

namespace quadrata::bench {

inline TBitmap32 PhotoLike(std::int32_t w, std::int32_t h, std::uint32_t seed = 1) {
    TBitmap32 b;
    b.SetSize(w, h, clBlack);
    std::mt19937 rng(seed);
    for (std::int32_t y = 0; y < h; ++y) {
        std::uint32_t* row = b.ScanLine(y);
        for (std::int32_t x = 0; x < w; ++x) {
            const std::uint32_t n = rng() & 15;
            row[x] = MakePixel((x * 255 / w + n) & 255, (y * 255 / h + n) & 255, ((x + y) * 127 / (w + h) + n) & 255);
        }
    }
    return b;
}

} // namespace quadrata::bench
