// WebP decoding through libwebp (lossy, lossless, with alpha), with the Exif,
// XMP and colour profile chunks read through its demuxer.
#include "CodecSupport.h"
#include "EditBitmapUtils.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <webp/decode.h>
#include <webp/demux.h>

namespace quadrata {

namespace {

// Turns a libwebp status into the phrase placed after "Not a valid WebP file: " or "Cannot decode
// WebP: "; VP8_STATUS_OK and any code not listed give "unknown error".
const char* statusText(VP8StatusCode status) {
    switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY:
        return "out of memory";
    case VP8_STATUS_INVALID_PARAM:
        return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR:
        return "the data is damaged";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
        return "a feature is not supported";
    case VP8_STATUS_SUSPENDED:
        return "suspended";
    case VP8_STATUS_USER_ABORT:
        return "aborted";
    case VP8_STATUS_NOT_ENOUGH_DATA:
        return "the file is truncated";
    default:
        return "unknown error";
    }
}

// Accepts the two TIFF byte orders: "II" with 42 stored little-endian, or "MM" with 42 stored
// big-endian. At least 8 bytes must remain, so a header cut short is rejected.
bool isTiffHeader(const std::uint8_t* p, std::size_t left) {
    return left >= 8 && ((p[0] == 'I' && p[1] == 'I' && p[2] == 42 && p[3] == 0) ||
                         (p[0] == 'M' && p[1] == 'M' && p[2] == 0 && p[3] == 42));
}

// Copies the first chunk with this four-character id (chunk numbers count from 1). A missing or
// empty chunk gives an empty vector, and the iterator is released only when the lookup found a
// chunk.
std::vector<std::uint8_t> chunk(WebPDemuxer* demux, const char* fourcc) {
    WebPChunkIterator it;
    std::vector<std::uint8_t> bytes;
    if (WebPDemuxGetChunk(demux, fourcc, 1, &it)) {
        if (it.chunk.bytes && it.chunk.size > 0)
            bytes.assign(it.chunk.bytes, it.chunk.bytes + it.chunk.size);
        WebPDemuxReleaseChunkIterator(&it);
    }
    return bytes;
}

// Exif is stored only when, after the optional prefix is removed, it starts with a TIFF header;
// otherwise extras.Exif is left as it was. XMP and ICC are always assigned, and are empty when
// absent.
void readMetadata(WebPDemuxer* demux, TPictureExtras& extras) {
    std::vector<std::uint8_t> exif = chunk(demux, "EXIF");
    // The chunk holds the TIFF structure; some writers put "Exif\0\0" before it.
    static constexpr std::uint8_t kExifId[6] = {'E', 'x', 'i', 'f', 0, 0};
    if (exif.size() >= 6 && std::memcmp(exif.data(), kExifId, 6) == 0)
        exif.erase(exif.begin(), exif.begin() + 6);
    if (isTiffHeader(exif.data(), exif.size()))
        extras.Exif = std::move(exif);
    extras.Xmp = chunk(demux, "XMP ");
    extras.Icc = chunk(demux, "ICCP");
}

// Lets unique_ptr free the demuxer on every throw that follows its creation.
struct DemuxDelete {
    void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};

} // namespace

void TBitmap32::LoadFromWebpStream(TMemoryStream& AStream, TPictureExtras* AExtras) {
    // Clamping the position means a stream already read past its end gives size 0 instead of an
    // unsigned wrap.
    const std::size_t start = std::min(AStream.Position(), AStream.Size());
    const std::size_t size = AStream.Size() - start;
    const std::uint8_t* data = AStream.Memory() + start;
    if (size == 0)
        throw ImagingError("Not a valid WebP file: the file is empty");
    // Only the RIFF container is taken: a bare bitstream names a picture size
    // without any chunk sizes to check the data against.
    if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WEBP", 4) != 0)
        throw ImagingError("Not a valid WebP file: no RIFF WEBP header");
    WebPBitstreamFeatures features;
    if (const VP8StatusCode status = WebPGetFeatures(data, size, &features); status != VP8_STATUS_OK)
        throw ImagingError(std::string("Not a valid WebP file: ") + statusText(status));
    if (features.has_animation)
        throw ImagingError("Animated WebP files are not supported: save one frame as a still picture");
    // The dimensions are checked before any pixel memory is taken.
    CheckDecodeSize(features.width, features.height, "WebP");
    // The container must be whole before memory is taken for its picture:
    // a short file names any size in its first bytes.
    const WebPData whole{data, size};
    const std::unique_ptr<WebPDemuxer, DemuxDelete> demux(WebPDemux(&whole));
    if (!demux)
        throw ImagingError("Not a valid WebP file: the file is truncated or its chunks are damaged");

    TBitmap32 decoded;
    // Leaving the pixels uninitialised is harmless: either the decode writes every row or an
    // exception is thrown before the bitmap is used.
    decoded.SetSizeUninitialized(features.width, features.height);
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        throw ImagingError("Cannot decode WebP: the library does not match its header");
    // Flipped rows land bottom-up, the buffer's own order, as B, G, R, A bytes.
    config.options.flip = 1;
    config.output.colorspace = MODE_BGRA;
    // The decoder writes straight into the bitmap's pixels, which the bitmap owns.
    // WebPFreeDecBuffer runs before the status check, so it is also called after a failed decode.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = decoded.Bits();
    config.output.u.RGBA.stride = features.width * 4;
    config.output.u.RGBA.size = std::size_t(features.width) * std::size_t(features.height) * 4;
    const VP8StatusCode status = WebPDecode(data, size, &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK)
        throw ImagingError(std::string("Cannot decode WebP: ") + statusText(status));
    // Translucent pixels are blended over white; pixels with alpha 255 are kept exactly.
    if (features.has_alpha) {
        auto* words = reinterpret_cast<std::uint32_t*>(decoded.Bits());
        const std::size_t count = std::size_t(features.width) * std::size_t(features.height);
        for (std::size_t i = 0; i < count; ++i) {
            // In a little-endian 32-bit word, the B, G, R, A bytes put alpha in the top eight
            // bits.
            const std::uint32_t p = words[i], a = p >> 24;
            if (a != 255)
                words[i] = MakePixel(codec::OverWhite(PixelRed(p), a), codec::OverWhite(PixelGreen(p), a),
                                     codec::OverWhite(PixelBlue(p), a));
        }
    }
    // The metadata goes into a fresh object that keeps only the caller's Page, so Exif, XMP or ICC
    // from an earlier picture cannot survive.
    if (AExtras) {
        TPictureExtras found;
        found.Page = AExtras->Page;
        readMetadata(demux.get(), found);
        *AExtras = std::move(found);
    }
    // The whole stream counts as read. The bitmap is replaced only here, so any throw above leaves
    // *this unchanged.
    AStream.Seek(AStream.Size());
    *this = std::move(decoded);
}

} // namespace quadrata
