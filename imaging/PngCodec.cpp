// PNG decoding through libpng's simplified reading API, which handles every
// colour type and bit depth (16-bit is reduced to 8) and reports errors in
// its message field instead of aborting.
#include "EditBitmapUtils.h"

#include <cstring>
#include <span>
#include <vector>

#include <png.h>

namespace quadrata {

void TBitmap32::LoadFromPngStream(TMemoryStream& AStream) {
    const std::size_t start = std::min(AStream.Position(), AStream.Size());
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, AStream.Memory() + start, AStream.Size() - start))
        throw ImagingError(std::string("Not a valid PNG file: ") + image.message);
    try {
        CheckDecodeSize(image.width, image.height, "PNG");
    } catch (...) {
        png_image_free(&image);
        throw;
    }
    image.format = PNG_FORMAT_BGRA;
    // Decoded into a new buffer so that a failure leaves this one as it was.
    TBitmap32 decoded;
    try {
        decoded.SetSizeUninitialized(std::int32_t(image.width), std::int32_t(image.height));
    } catch (...) {
        png_image_free(&image);
        throw;
    }
    // A negative stride asks libpng for bottom-up rows, the buffer's own order.
    const png_int_32 stride = -png_int_32(image.width) * 4;
    if (!png_image_finish_read(&image, nullptr, decoded.Bits(), stride, nullptr))
        throw ImagingError(std::string("Cannot decode PNG: ") + image.message);
    // The picture is drawn over a white fill: blend translucent pixels into white.
    auto* words = reinterpret_cast<std::uint32_t*>(decoded.Bits());
    for (std::uint32_t& p : std::span(words, std::size_t(image.width) * image.height)) {
        const std::uint32_t a = p >> 24;
        if (a == 255)
            continue;
        const std::uint32_t white = 255 * (255 - a);
        p = MakePixel((PixelRed(p) * a + white + 127) / 255, (PixelGreen(p) * a + white + 127) / 255,
                      (PixelBlue(p) * a + white + 127) / 255);
    }
    AStream.Seek(AStream.Size());
    *this = std::move(decoded);
}

void TBitmap32::SaveToPngStream(TMemoryStream& AStream) const {
    if (!HasPixels())
        return;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width_);
    image.height = png_uint_32(height_);
    // Four bytes per pixel in buffer order; the fourth byte is skipped.
    image.format = PNG_FORMAT_BGR;
    std::vector<std::uint8_t> rows(std::size_t(width_) * std::size_t(height_) * 3);
    std::uint8_t* out = rows.data();
    for (std::int32_t y = 0; y < height_; ++y) {
        const std::uint32_t* row = ScanLine(y);
        for (std::int32_t x = 0; x < width_; ++x, out += 3) {
            out[0] = PixelBlue(row[x]);
            out[1] = PixelGreen(row[x]);
            out[2] = PixelRed(row[x]);
        }
    }
    png_alloc_size_t size = 0;
    if (!png_image_write_get_memory_size(image, size, 0, rows.data(), 0, nullptr))
        throw ImagingError(std::string("Cannot encode PNG: ") + image.message);
    std::vector<std::uint8_t> encoded(size);
    if (!png_image_write_to_memory(&image, encoded.data(), &size, 0, rows.data(), 0, nullptr))
        throw ImagingError(std::string("Cannot encode PNG: ") + image.message);
    AStream.WriteBuffer(encoded.data(), size);
}

} // namespace quadrata
