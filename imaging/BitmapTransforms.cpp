#include "BitmapTransforms.h"

#include <algorithm>

namespace quadrata {

namespace {

// Copies every pixel of a clone of the picture to the place the mapping
// gives. `newWidth`/`newHeight` size the result; `map(x, y, w, h)` returns the
// new position of the old pixel (x, y).
template <typename Map>
void remap(TBitmap32& bitmap, std::int32_t newWidth, std::int32_t newHeight, Map map) {
    if (!bitmap.HasPixels())
        return;
    const std::unique_ptr<TBitmap32> copy = bitmap.Clone();
    const std::int32_t w = copy->Width(), h = copy->Height();
    if (newWidth != w || newHeight != h)
        bitmap.SetSize(newWidth, newHeight, clBlack);
    for (std::int32_t y = 0; y < h; ++y) {
        const std::uint32_t* src = copy->ScanLine(y);
        for (std::int32_t x = 0; x < w; ++x) {
            const auto [nx, ny] = map(x, y, w, h);
            bitmap.ScanLine(ny)[nx] = src[x];
        }
    }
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
    remap(bitmap, bitmap.Height(), bitmap.Width(),
          [](std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t) { return XY{y, w - 1 - x}; });
}

void RotateRight(TBitmap32& bitmap) {
    remap(bitmap, bitmap.Height(), bitmap.Width(),
          [](std::int32_t x, std::int32_t y, std::int32_t, std::int32_t h) { return XY{h - 1 - y, x}; });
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
        remap(bitmap, bitmap.Height(), bitmap.Width(),
              [](std::int32_t x, std::int32_t y, std::int32_t, std::int32_t) { return XY{y, x}; });
        return true;
    case 6:
        RotateRight(bitmap);
        return true;
    case 7:
        remap(bitmap, bitmap.Height(), bitmap.Width(),
              [](std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) { return XY{h - 1 - y, w - 1 - x}; });
        return true;
    case 8:
        RotateLeft(bitmap);
        return true;
    default:
        return false;
    }
}

} // namespace quadrata
