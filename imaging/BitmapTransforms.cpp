#include "BitmapTransforms.h"

#include <algorithm>
#include <vector>

namespace quadrata {

namespace {

// Writes every pixel of the picture into a new buffer at the place the
// mapping gives, then replaces the picture with it (the old pixels are held
// once meanwhile). `map(x, y, w, h)` returns the new position of old pixel
// (x, y). The walk goes in square tiles so that reads and the transposed
// writes both stay in cache.
template <typename Map> void remap(TBitmap32& bitmap, std::int32_t newWidth, std::int32_t newHeight, Map map) {
    if (!bitmap.HasPixels())
        return;
    const std::int32_t w = bitmap.Width(), h = bitmap.Height();
    TBitmap32 result;
    result.SetSizeUninitialized(newWidth, newHeight);
    // Row pointers fetched once: ScanLine per pixel would dominate.
    std::vector<std::uint32_t*> rows(static_cast<std::size_t>(newHeight));
    for (std::int32_t y = 0; y < newHeight; ++y)
        rows[std::size_t(y)] = result.ScanLine(y);
    constexpr std::int32_t kTile = 64;
    for (std::int32_t ty = 0; ty < h; ty += kTile)
        for (std::int32_t tx = 0; tx < w; tx += kTile)
            for (std::int32_t y = ty; y < std::min(ty + kTile, h); ++y) {
                const std::uint32_t* src = bitmap.ScanLine(y);
                for (std::int32_t x = tx; x < std::min(tx + kTile, w); ++x) {
                    const auto [nx, ny] = map(x, y, w, h);
                    rows[std::size_t(ny)][nx] = src[x];
                }
            }
    bitmap = std::move(result);
}

struct XY {
    std::int32_t x, y;
};

} // namespace

void FlipHorizontal(TBitmap32& bitmap) {
    // Row by row in place: no copy is needed for a mirror within each row.
    for (std::int32_t y = 0; y < bitmap.Height() && bitmap.HasPixels(); ++y) {
        std::uint32_t* row = bitmap.ScanLine(y);
        std::reverse(row, row + bitmap.Width());
    }
}

void FlipVertical(TBitmap32& bitmap) {
    const std::int32_t h = bitmap.Height();
    for (std::int32_t y = 0; y < h / 2 && bitmap.HasPixels(); ++y)
        std::swap_ranges(bitmap.ScanLine(y), bitmap.ScanLine(y) + bitmap.Width(), bitmap.ScanLine(h - 1 - y));
}

void Rotate180(TBitmap32& bitmap) {
    // Bottom-up storage reversed word for word is the half turn.
    if (bitmap.HasPixels()) {
        auto* words = reinterpret_cast<std::uint32_t*>(bitmap.Bits());
        std::reverse(words, words + std::size_t(bitmap.Width()) * std::size_t(bitmap.Height()));
    }
}

void RotateLeft(TBitmap32& bitmap) {
    remap(bitmap, bitmap.Height(), bitmap.Width(), [](std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t) {
        return XY{y, w - 1 - x};
    });
}

void RotateRight(TBitmap32& bitmap) {
    remap(bitmap, bitmap.Height(), bitmap.Width(), [](std::int32_t x, std::int32_t y, std::int32_t, std::int32_t h) {
        return XY{h - 1 - y, x};
    });
}

bool ApplyExifOrientation(TBitmap32& bitmap, int orientation) {
    if (!bitmap.HasPixels())
        return false;
    switch (orientation) {
    case 2:
        FlipHorizontal(bitmap);
        return true;
    case 3:
        Rotate180(bitmap);
        return true;
    case 4:
        FlipVertical(bitmap);
        return true;
    case 5:
        remap(bitmap, bitmap.Height(), bitmap.Width(), [](std::int32_t x, std::int32_t y, std::int32_t, std::int32_t) {
            return XY{y, x};
        });
        return true;
    case 6:
        RotateRight(bitmap);
        return true;
    case 7:
        remap(bitmap, bitmap.Height(), bitmap.Width(),
              [](std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
                  return XY{h - 1 - y, w - 1 - x};
              });
        return true;
    case 8:
        RotateLeft(bitmap);
        return true;
    default:
        return false;
    }
}

} // namespace quadrata
