// HEIF/HEIC decoding through libheif: the primary picture, turned, mirrored
// and cropped as its transformation properties say, its Exif data, XMP
// packet and colour profile for the save to carry.
#include "CodecSupport.h"
#include "EditBitmapUtils.h"
#include "HeifSizes.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <libheif/heif.h>

namespace quadrata {

namespace {

// Metadata blocks larger than this are not carried: a saved file could not
// hold them anyway, and a hostile file must not make us allocate freely.
constexpr std::size_t kMaxMetadataBytes = 16u << 20;

// These deleters let the unique_ptrs below call the matching libheif free or release function on
// every exit path, including a throw.
struct ContextFree {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleFree {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageFree {
    void operator()(heif_image* i) const { heif_image_release(i); }
};
struct OptionsFree {
    void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); }
};

// Any libheif error becomes an ImagingError carrying the given prefix and libheif's message, or
// "unknown error" when the message is null or empty.
void check(const heif_error& err, const char* what) {
    if (err.code != heif_error_Ok)
        throw ImagingError(std::string(what) + ": " + (err.message && *err.message ? err.message : "unknown error"));
}

// Checks for the two TIFF byte-order marks, each followed by 42 in that byte order; at least 8
// bytes, the size of a TIFF header, must remain.
bool isTiffHeader(const std::uint8_t* p, std::size_t left) {
    return left >= 8 && ((p[0] == 'I' && p[1] == 'I' && p[2] == 42 && p[3] == 0) ||
                         (p[0] == 'M' && p[1] == 'M' && p[2] == 0 && p[3] == 42));
}

// A HEIF Exif item starts with the big-endian offset from its fifth byte to
// the TIFF header (usually 6, skipping "Exif\0\0"). Some writers get the
// offset wrong, so "Exif\0\0" or a header near the start is looked for too.
std::vector<std::uint8_t> exifTiff(const std::vector<std::uint8_t>& item) {
    if (item.size() >= 4) {
        const std::uint64_t offset =
            (std::uint64_t(item[0]) << 24) | (std::uint64_t(item[1]) << 16) | (std::uint64_t(item[2]) << 8) | item[3];
        // offset < size - 4 keeps the start inside the item before the offset is added to the
        // pointer. For example, offset 6 in a 100-byte item checks from byte 10 and keeps 90
        // bytes.
        if (offset < item.size() - 4 && isTiffHeader(item.data() + 4 + offset, item.size() - 4 - offset))
            return {item.begin() + std::ptrdiff_t(4 + offset), item.end()};
    }
    // Scans the first 64 bytes for a TIFF header as a fallback; if none is found the result is
    // empty and no Exif is carried.
    for (std::size_t at = 0; at < item.size() && at < 64; ++at)
        if (isTiffHeader(item.data() + at, item.size() - at))
            return {item.begin() + std::ptrdiff_t(at), item.end()};
    return {};
}

std::vector<std::uint8_t> metadataBlock(const heif_image_handle* handle, heif_item_id id) {
    const std::size_t size = heif_image_handle_get_metadata_size(handle, id);
    // An empty or oversized block, or a failed read, gives an empty vector rather than an error.
    if (size == 0 || size > kMaxMetadataBytes)
        return {};
    std::vector<std::uint8_t> block(size);
    if (heif_image_handle_get_metadata(handle, id, block.data()).code != heif_error_Ok)
        return {};
    return block;
}

void readMetadata(const heif_image_handle* handle, TPictureExtras& extras) {
    // A count of zero or less skips the block list, but the colour profile is still read.
    const int count = heif_image_handle_get_number_of_metadata_blocks(handle, nullptr);
    if (count > 0) {
        std::vector<heif_item_id> ids(static_cast<std::size_t>(count));
        const int got = heif_image_handle_get_list_of_metadata_block_IDs(handle, nullptr, ids.data(), count);
        for (int i = 0; i < got; ++i) {
            const heif_item_id id = ids[std::size_t(i)];
            const char* type = heif_image_handle_get_metadata_type(handle, id);
            const char* content = heif_image_handle_get_metadata_content_type(handle, id);
            // Only the first usable Exif block and the first RDF/XML block are kept. An Exif block
            // without a TIFF header leaves Exif empty, so a later block can still fill it.
            if (type && std::strcmp(type, "Exif") == 0 && extras.Exif.empty())
                extras.Exif = exifTiff(metadataBlock(handle, id));
            else if (type && std::strcmp(type, "mime") == 0 && content &&
                     std::strcmp(content, "application/rdf+xml") == 0 && extras.Xmp.empty())
                extras.Xmp = metadataBlock(handle, id);
        }
    }
    const heif_color_profile_type profile = heif_image_handle_get_color_profile_type(handle);
    // Only these profile types have raw ICC bytes to copy; any other type leaves Icc empty.
    if (profile == heif_color_profile_type_prof || profile == heif_color_profile_type_rICC) {
        const std::size_t size = heif_image_handle_get_raw_color_profile_size(handle);
        if (size > 0 && size <= kMaxMetadataBytes) {
            extras.Icc.resize(size);
            if (heif_image_handle_get_raw_color_profile(handle, extras.Icc.data()).code != heif_error_Ok)
                extras.Icc.clear();
        }
    }
}

} // namespace

void TBitmap32::LoadFromHeifStream(TMemoryStream& AStream, TPictureExtras* AExtras) {
    // A position past the end is clamped, which gives size 0 and the empty-file error.
    const std::size_t start = std::min(AStream.Position(), AStream.Size());
    const std::size_t size = AStream.Size() - start;
    if (size == 0)
        throw ImagingError("Not a valid HEIF file: the file is empty");
    // Runs on the raw bytes before libheif parses them.
    CheckHeifCodedSizes(AStream.Memory() + start, size);
    std::unique_ptr<heif_context, ContextFree> ctx(heif_context_alloc());
    if (!ctx)
        throw ImagingError("Cannot decode HEIF: out of memory");
    // libheif refuses larger pictures before it allocates for them.
    heif_context_set_maximum_image_size_limit(ctx.get(), kMaxDecodeSide);
    // The context reads the stream's memory in place, so that memory must stay alive and unchanged
    // until ctx is freed at the end of this function.
    check(heif_context_read_from_memory_without_copy(ctx.get(), AStream.Memory() + start, size, nullptr),
          "Not a valid HEIF file");
    heif_image_handle* rawHandle = nullptr;
    check(heif_context_get_primary_image_handle(ctx.get(), &rawHandle), "Not a valid HEIF file");
    // Declared after ctx, so the handle is released before the context at scope exit.
    std::unique_ptr<heif_image_handle, HandleFree> handle(rawHandle);
    CheckDecodeSize(heif_image_handle_get_width(handle.get()), heif_image_handle_get_height(handle.get()), "HEIF");

    const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    const bool premultiplied = alpha && heif_image_handle_is_premultiplied_alpha(handle.get()) != 0;
    // Deeper pictures are decoded at their own depth and rounded here.
    const bool deep = heif_image_handle_get_luma_bits_per_pixel(handle.get()) > 8;
    // Deep pictures arrive as 16-bit little-endian samples and 8-bit ones as bytes; an alpha
    // channel adds a fourth sample per pixel.
    const heif_chroma chroma = deep ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                                    : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    std::unique_ptr<heif_decoding_options, OptionsFree> options(heif_decoding_options_alloc());
    if (!options)
        throw ImagingError("Cannot decode HEIF: out of memory");
    options->ignore_transformations = 0; // the rotation and mirror make the photo upright
    options->convert_hdr_to_8bit = 0;
    heif_image* rawImage = nullptr;
    check(heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, chroma, options.get()), "Cannot decode HEIF");
    std::unique_ptr<heif_image, ImageFree> image(rawImage);

    const int w = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int h = heif_image_get_height(image.get(), heif_channel_interleaved);
    CheckDecodeSize(w, h, "HEIF");
    // The picture must be the one the file declares: a coded picture of
    // another size is a damaged or hostile file.
    if (w != heif_image_handle_get_width(handle.get()) || h != heif_image_handle_get_height(handle.get()))
        throw ImagingError("Cannot decode HEIF: the picture decoded is " + std::to_string(w) + " x " +
                           std::to_string(h) + ", the file declares " +
                           std::to_string(heif_image_handle_get_width(handle.get())) + " x " +
                           std::to_string(heif_image_handle_get_height(handle.get())));
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int channels = alpha ? 4 : 3;
    const int sampleBytes = deep ? 2 : 1;
    // Each row must hold w pixels of channels * sampleBytes bytes, or the loop below would read
    // past the plane.
    if (!plane || stride < 0 || std::int64_t(stride) < std::int64_t(w) * channels * sampleBytes)
        throw ImagingError("Cannot decode HEIF: the decoder gave no usable picture");
    // The deep samples' real bit depth, such as 10 or 12, is the scale To8Bits converts from.
    const int bits = deep ? heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved) : 8;
    if (bits < 1 || bits > 16)
        throw ImagingError("Cannot decode HEIF: " + std::to_string(bits) + " bits per channel");

    TBitmap32 decoded;
    decoded.SetSizeUninitialized(w, h);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* in = plane + std::size_t(y) * std::size_t(stride);
        std::uint32_t* row = decoded.ScanLine(y);
        for (int x = 0; x < w; ++x, in += channels * sampleBytes) {
            std::uint32_t s[4] = {0, 0, 0, 255};
            for (int c = 0; c < channels; ++c)
                s[c] =
                    deep ? codec::To8Bits(std::uint32_t(in[2 * c]) | (std::uint32_t(in[2 * c + 1]) << 8), bits) : in[c];
            // Pixels that are not fully opaque are composed over white, using the premultiplied
            // form when the file says so. Pictures without alpha keep alpha 255 and skip this
            // step.
            if (s[3] != 255)
                for (int c = 0; c < 3; ++c)
                    s[c] = premultiplied ? codec::PremultipliedOverWhite(s[c], s[3]) : codec::OverWhite(s[c], s[3]);
            row[x] = MakePixel(s[0], s[1], s[2]);
        }
    }
    if (AExtras) {
        TPictureExtras found;
        found.Page = AExtras->Page;
        // Upright is set because libheif applied the rotation and mirror. Only Page is carried
        // over from the caller's record; every other field is replaced.
        found.Upright = true;
        readMetadata(handle.get(), found);
        *AExtras = std::move(found);
    }
    // The stream is left at its end, and the bitmap is replaced only here, so any exception thrown
    // earlier leaves it as it was.
    AStream.Seek(AStream.Size());
    *this = std::move(decoded);
}

} // namespace quadrata
