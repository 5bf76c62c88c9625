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

} // namespace quadrata
