// PNG decoding through libpng's simplified reading API, which handles every
// colour type and bit depth (16-bit is reduced to 8) and reports errors in
// its message field instead of aborting.
#include "EditBitmapUtils.h"

#include <cstring>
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
    std::vector<std::uint32_t> pixels;
    try {
        pixels.resize(std::size_t(image.width) * image.height);
    } catch (const std::bad_alloc&) {
        png_image_free(&image);
        throw ImagingError("Out of memory for a PNG picture of " + std::to_string(image.width) + " x " +
                           std::to_string(image.height) + " pixels");
    }
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
        throw ImagingError(std::string("Cannot decode PNG: ") + image.message);
    // The picture is drawn over a white fill: blend translucent pixels into white.
    for (std::uint32_t& p : pixels) {
        const std::uint32_t a = p >> 24;
        if (a == 255)
            continue;
        const std::uint32_t white = 255 * (255 - a);
        p = MakePixel((PixelRed(p) * a + white + 127) / 255, (PixelGreen(p) * a + white + 127) / 255,
                      (PixelBlue(p) * a + white + 127) / 255);
    }
    AStream.Seek(AStream.Size());
    AssignTopDown(std::int32_t(image.width), std::int32_t(image.height), pixels);
}

} // namespace quadrata
