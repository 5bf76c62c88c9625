// PNG decoding through libpng's simplified reading API, which handles every
// colour type and bit depth (16-bit is reduced to 8) and reports errors in
// its message field instead of aborting.
#include "EditBitmapUtils.h"

#include <cstring>
#include <span>
#include <vector>

#include <png.h>
#include <zlib.h>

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

namespace {

void putBigEndian(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(std::uint8_t(v >> shift));
}

// One chunk: length, type, data, CRC of type and data.
void appendChunk(std::vector<std::uint8_t>& out, const char (&type)[5], std::span<const std::uint8_t> data) {
    putBigEndian(out, std::uint32_t(data.size()));
    const std::size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), out.data() + typeAt, uInt(4 + data.size()));
    putBigEndian(out, std::uint32_t(crc));
}

} // namespace

bool AddPngMetadata(TMemoryStream& Png, std::span<const std::uint8_t> ExifTiff,
                    std::span<const std::uint8_t> IccProfile) {
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Signature, then IHDR: length 13, type, 13 bytes, CRC.
    constexpr std::size_t kHeaderEnd = 8 + 4 + 4 + 13 + 4;
    const std::vector<std::uint8_t>& png = Png.Data();
    if (png.size() < kHeaderEnd || std::memcmp(png.data(), kSignature, 8) != 0 ||
        std::memcmp(png.data() + 12, "IHDR", 4) != 0)
        return false;
    if (ExifTiff.size() > 0x7FFFFFFF || IccProfile.size() > 0x7FFFFFFF)
        return false;
    std::vector<std::uint8_t> chunks;
    if (!IccProfile.empty()) {
        // Profile name, zero, compression method 0 (zlib), the compressed profile.
        static constexpr char kName[] = "ICC profile";
        std::vector<std::uint8_t> data(kName, kName + sizeof kName);
        data.push_back(0);
        uLongf size = compressBound(uLong(IccProfile.size()));
        const std::size_t at = data.size();
        data.resize(at + size);
        if (compress2(data.data() + at, &size, IccProfile.data(), uLong(IccProfile.size()), Z_BEST_COMPRESSION) !=
            Z_OK)
            return false;
        data.resize(at + size);
        appendChunk(chunks, "iCCP", data);
    }
    if (!ExifTiff.empty())
        appendChunk(chunks, "eXIf", ExifTiff);
    std::vector<std::uint8_t> result;
    result.reserve(png.size() + chunks.size());
    result.insert(result.end(), png.begin(), png.begin() + kHeaderEnd);
    result.insert(result.end(), chunks.begin(), chunks.end());
    result.insert(result.end(), png.begin() + kHeaderEnd, png.end());
    Png.Data().swap(result);
    Png.Seek(0);
    return true;
}

} // namespace quadrata
