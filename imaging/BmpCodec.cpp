// BMP decoding through stb_image (compiled in StbImageImpl.c).
#include "EditBitmapUtils.h"

#include <climits>
#include <cstdlib>
#include <vector>

#include <stb_image.h>
#include <stb_image_write.h>

namespace quadrata {

void TBitmap32::LoadFromBmpStream(TMemoryStream& AStream) {
    const std::size_t start = std::min(AStream.Position(), AStream.Size());
    const std::size_t size = AStream.Size() - start;
    if (size > std::size_t(INT_MAX))
        throw ImagingError("BMP file is too large");
    const auto* data = reinterpret_cast<const stbi_uc*>(AStream.Memory() + start);
    int w = 0, h = 0, comp = 0;
    if (!stbi_info_from_memory(data, int(size), &w, &h, &comp))
        throw ImagingError(std::string("Not a valid BMP file: ") + stbi_failure_reason());
    // A negative height marks a top-down file; the size check needs its magnitude.
    CheckDecodeSize(w, h < 0 ? -std::int64_t(h) : std::int64_t(h), "BMP");
    stbi_uc* rgba = stbi_load_from_memory(data, int(size), &w, &h, &comp, 4);
    if (!rgba)
        throw ImagingError(std::string("Cannot decode BMP: ") + stbi_failure_reason());
    std::vector<std::uint32_t> pixels;
    try {
        pixels.resize(std::size_t(w) * std::size_t(h));
    } catch (const std::bad_alloc&) {
        stbi_image_free(rgba);
        throw ImagingError("Out of memory for a BMP picture");
    }
    // stb gives R, G, B, A bytes; translucent pixels are drawn over white.
    const stbi_uc* p = rgba;
    for (std::uint32_t& out : pixels) {
        const std::uint32_t a = p[3];
        const std::uint32_t white = 255 * (255 - a);
        out = a == 255 ? MakePixel(p[0], p[1], p[2])
                       : MakePixel((p[0] * a + white + 127) / 255, (p[1] * a + white + 127) / 255,
                                   (p[2] * a + white + 127) / 255);
        p += 4;
    }
    stbi_image_free(rgba);
    AStream.Seek(AStream.Size());
    AssignTopDown(w, h, pixels);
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
