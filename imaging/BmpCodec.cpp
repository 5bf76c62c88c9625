// BMP decoding through stb_image (compiled in StbImageImpl.c).
#include "EditBitmapUtils.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <cstdlib>
#include <vector>

#include <stb_image.h>
#include <stb_image_write.h>

namespace quadrata {

namespace {

std::uint32_t readLe(const std::uint8_t* p, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// An uncompressed BMP declares its size in a few header bytes; the decoder
// would fill the rows missing from a short file with black and report
// success. Refuse such a file before any pixel memory is taken. Only the
// last row's padding may be absent, as some writers leave it out.
void checkRowsPresent(const std::uint8_t* data, std::size_t size) {
    if (size < 18)
        return; // too short for the decoder's own checks to pass
    const std::uint64_t pixelOffset = readLe(data + 10, 4);
    const std::uint32_t headerSize = readLe(data + 14, 4);
    if (headerSize != 12 && headerSize < 40)
        return;
    // The fields read below must be in the file; a header cut short is as
    // truncated as missing rows.
    if (size < 14 + std::min<std::uint32_t>(headerSize, 40))
        throw ImagingError("BMP file is truncated: its header ends after " + std::to_string(size) + " bytes");
    std::int64_t width = 0, height = 0;
    std::uint32_t bitsPerPixel = 0, compression = 0;
    if (headerSize == 12) {
        width = readLe(data + 18, 2);
        height = readLe(data + 20, 2);
        bitsPerPixel = readLe(data + 24, 2);
    } else {
        width = std::int32_t(readLe(data + 18, 4));
        height = std::int32_t(readLe(data + 22, 4));
        bitsPerPixel = readLe(data + 28, 2);
        compression = readLe(data + 30, 4);
    }
    // 0: plain rows; 3 and 6: plain rows with bit-field masks.
    if (compression != 0 && compression != 3 && compression != 6)
        return;
    if (width <= 0 || height == 0 || bitsPerPixel == 0 || bitsPerPixel > 32)
        return;
    const std::uint64_t rows = std::uint64_t(height < 0 ? -height : height);
    const std::uint64_t rowBits = std::uint64_t(width) * bitsPerPixel;
    const std::uint64_t rowBytes = (rowBits + 31) / 32 * 4;
    const std::uint64_t needed = pixelOffset + rowBytes * (rows - 1) + (rowBits + 7) / 8;
    if (std::uint64_t(size) < needed)
        throw ImagingError("BMP file is truncated: " + std::to_string(width) + " x " + std::to_string(rows) +
                           " pixels need " + std::to_string(needed) + " bytes, the file has " + std::to_string(size));
}

} // namespace

void TBitmap32::LoadFromBmpStream(TMemoryStream& AStream) {
    const std::size_t start = std::min(AStream.Position(), AStream.Size());
    const std::size_t size = AStream.Size() - start;
    if (size == 0)
        throw ImagingError("Not a valid BMP file: the file is empty");
    if (size > std::size_t(INT_MAX))
        throw ImagingError("BMP file is too large");
    const auto* data = reinterpret_cast<const stbi_uc*>(AStream.Memory() + start);
    int w = 0, h = 0, comp = 0;
    if (!stbi_info_from_memory(data, int(size), &w, &h, &comp))
        throw ImagingError(std::string("Not a valid BMP file: ") + stbi_failure_reason());
    // A negative height marks a top-down file; the size check needs its magnitude.
    CheckDecodeSize(w, h < 0 ? -std::int64_t(h) : std::int64_t(h), "BMP");
    checkRowsPresent(data, size);
    std::unique_ptr<stbi_uc, void (*)(void*)> rgba(stbi_load_from_memory(data, int(size), &w, &h, &comp, 4),
                                                  stbi_image_free);
    if (!rgba)
        throw ImagingError(std::string("Cannot decode BMP: ") + stbi_failure_reason());
    // The decoded rows go straight into a new bitmap, which replaces this one
    // only when complete, so a failure keeps the old pixels.
    TBitmap32 result;
    result.SetSizeUninitialized(w, h);
    // stb gives R, G, B, A bytes, top row first; translucent pixels are drawn over white.
    const stbi_uc* p = rgba.get();
    for (std::int32_t y = 0; y < h; ++y) {
        std::uint32_t* row = result.ScanLine(y);
        for (std::int32_t x = 0; x < w; ++x, p += 4) {
            const std::uint32_t a = p[3];
            const std::uint32_t white = 255 * (255 - a);
            row[x] = a == 255 ? MakePixel(p[0], p[1], p[2])
                              : MakePixel((p[0] * a + white + 127) / 255, (p[1] * a + white + 127) / 255,
                                          (p[2] * a + white + 127) / 255);
        }
    }
    rgba.reset();
    AStream.Seek(AStream.Size());
    *this = std::move(result);
}

namespace {
extern "C" void appendToStream(void* context, void* data, int size) {
    static_cast<TMemoryStream*>(context)->WriteBuffer(data, std::size_t(size));
}
} // namespace

void TBitmap32::SaveToBmpStream(TMemoryStream& AStream) const {
    if (!HasPixels())
        return;
    std::vector<std::uint8_t> rgb(std::size_t(width_) * std::size_t(height_) * 3);
    std::uint8_t* out = rgb.data();
    for (std::int32_t y = 0; y < height_; ++y) {
        const std::uint32_t* row = ScanLine(y);
        for (std::int32_t x = 0; x < width_; ++x, out += 3) {
            out[0] = PixelRed(row[x]);
            out[1] = PixelGreen(row[x]);
            out[2] = PixelBlue(row[x]);
        }
    }
    if (!stbi_write_bmp_to_func(appendToStream, &AStream, width_, height_, 3, rgb.data()))
        throw ImagingError("Cannot encode BMP");
}

} // namespace quadrata
