// Making sample pictures in the containers a phone or an archive gives
// (HEIF, WebP, TIFF) for the tests: with the Debian tools when installed,
// or with libheif's encoder for what the tools cannot set (a HEIF's
// rotation). Tests that need a missing tool skip with its name.
#pragma once

#include "EditBitmapUtils.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <libheif/heif.h>
#include <unistd.h>

namespace quadrata::test {

// A folder of its own under the system's temporary folder, removed with
// everything in it at the end.
class TScratchDir {
public:
    TScratchDir() {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() /
                ("quadrata-samples-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~TScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TScratchDir(const TScratchDir&) = delete;
    TScratchDir& operator=(const TScratchDir&) = delete;
    std::string File(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Whether a program is on the PATH.
inline bool HaveTool(const std::string& name) {
    return std::system(("command -v '" + name + "' >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command with its output silenced; true when it succeeded.
inline bool RunQuiet(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// The standard output of a shell command.
inline std::string RunText(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
            out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

inline std::vector<std::uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A small but well-formed display profile (version 2, RGB, XYZ connection
// space) whose description tag reads `description`, so a reader can name it.
inline std::vector<std::uint8_t> SmallIccProfile(const std::string& description) {
    std::vector<std::uint8_t> p(128, 0);
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            p[at + std::size_t(i)] = std::uint8_t(v >> (24 - 8 * i));
    };
    auto tag4 = [&](std::size_t at, const char* t) {
        for (int i = 0; i < 4; ++i)
            p[at + std::size_t(i)] = std::uint8_t(t[i]);
    };
    put32(8, 0x02100000);
    tag4(12, "mntr");
    tag4(16, "RGB ");
    tag4(20, "XYZ ");
    tag4(36, "acsp");
    put32(68, 0x0000F6D6); // D50 illuminant
    put32(72, 0x00010000);
    put32(76, 0x0000D32D);
    // Tag table: one 'desc' entry.
    const std::uint32_t descAt = 128 + 4 + 12;
    std::vector<std::uint8_t> desc = {'d', 'e', 's', 'c', 0, 0, 0, 0};
    const std::uint32_t len = std::uint32_t(description.size() + 1);
    for (int i = 0; i < 4; ++i)
        desc.push_back(std::uint8_t(len >> (24 - 8 * i)));
    desc.insert(desc.end(), description.begin(), description.end());
    desc.push_back(0);
    desc.resize(desc.size() + 4 + 4 + 2 + 1 + 67, 0); // empty Unicode and ScriptCode parts
    while (desc.size() % 4)
        desc.push_back(0);
    p.resize(descAt, 0);
    put32(128, 1);
    tag4(132, "desc");
    put32(136, descAt);
    put32(140, std::uint32_t(desc.size()));
    p.insert(p.end(), desc.begin(), desc.end());
    put32(0, std::uint32_t(p.size()));
    return p;
}

// What WriteHeif puts into the file besides the picture.
struct THeifSample {
    // The rotation and mirror stored as the file's transformation
    // properties, as an Exif orientation number (1: none).
    int Orientation = 1;
    std::vector<std::uint8_t> Exif; // "Exif\0\0" and the TIFF structure, or the TIFF structure alone
    std::vector<std::uint8_t> Icc;
    std::string Xmp;
    bool Lossless = false;
};

// Encodes `picture` as a HEIC file through libheif's HEVC encoder. False
// when no encoder is at hand or a step fails.
inline bool WriteHeif(const std::string& path, const TBitmap32& picture, const THeifSample& sample) {
    heif_context* ctx = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_image* image = nullptr;
    heif_image_handle* handle = nullptr;
    heif_encoding_options* options = nullptr;
    bool ok = heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder).code == heif_error_Ok;
    if (ok) {
        if (sample.Lossless)
            heif_encoder_set_lossless(encoder, 1);
        else
            heif_encoder_set_lossy_quality(encoder, 92);
        const int w = picture.Width(), h = picture.Height();
        ok = heif_image_create(w, h, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image).code == heif_error_Ok &&
             heif_image_add_plane(image, heif_channel_interleaved, w, h, 8).code == heif_error_Ok;
        if (ok) {
            int stride = 0;
            std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const std::uint32_t px = picture.ScanLine(y)[x];
                    std::uint8_t* o = plane + std::size_t(y) * std::size_t(stride) + std::size_t(x) * 3;
                    o[0] = PixelRed(px);
                    o[1] = PixelGreen(px);
                    o[2] = PixelBlue(px);
                }
            if (!sample.Icc.empty())
                heif_image_set_raw_color_profile(image, "prof", sample.Icc.data(), sample.Icc.size());
            options = heif_encoding_options_alloc();
            options->image_orientation = heif_orientation(sample.Orientation);
            ok = heif_context_encode_image(ctx, image, encoder, options, &handle).code == heif_error_Ok;
        }
    }
    if (ok && !sample.Exif.empty())
        ok = heif_context_add_exif_metadata(ctx, handle, sample.Exif.data(), int(sample.Exif.size())).code ==
             heif_error_Ok;
    if (ok && !sample.Xmp.empty())
        ok =
            heif_context_add_XMP_metadata(ctx, handle, sample.Xmp.data(), int(sample.Xmp.size())).code == heif_error_Ok;
    if (ok)
        ok = heif_context_write_to_file(ctx, path.c_str()).code == heif_error_Ok;
    if (options)
        heif_encoding_options_free(options);
    if (handle)
        heif_image_handle_release(handle);
    if (image)
        heif_image_release(image);
    if (encoder)
        heif_encoder_release(encoder);
    heif_context_free(ctx);
    return ok;
}

} // namespace quadrata::test
