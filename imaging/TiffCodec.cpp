// TIFF decoding through libtiff, reading from memory: any page of the file,
// 1 to 16 bits per channel in RGB, greyscale, palette, CMYK or YCbCr, with or
// without alpha, in strips or tiles, with the compressions libtiff knows.
// Also the Deflate strips of the TIFF a save writes.
#include "CodecSupport.h"
#include "EditBitmapUtils.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <tiffio.h>
#include <zlib.h>

namespace quadrata {

namespace {

// No single block libtiff allocates for a strip or tile may exceed this; the
// picture's own buffer is bounded by the decode limits.
constexpr tmsize_t kMaxTiffBlock = tmsize_t(512) << 20;
// More samples per pixel than this (colour, alpha and a few extras) is refused.
constexpr std::uint16_t kMaxSamplesPerPixel = 16;
// A file with more pages than this is refused rather than walked.
constexpr tdir_t kMaxPages = 10000;

// The file in memory as libtiff's client sees it, and the first error
// libtiff reported about it.
struct TMemoryFile {
    const std::uint8_t* Data = nullptr;
    std::uint64_t Size = 0;
    std::uint64_t Pos = 0;
    std::string Error;
};

tmsize_t readProc(thandle_t h, void* buf, tmsize_t n) {
    auto* f = static_cast<TMemoryFile*>(h);
    if (n <= 0 || f->Pos >= f->Size)
        return 0;
    const std::uint64_t take = std::min<std::uint64_t>(std::uint64_t(n), f->Size - f->Pos);
    std::memcpy(buf, f->Data + f->Pos, take);
    f->Pos += take;
    return tmsize_t(take);
}
tmsize_t writeProc(thandle_t, void*, tmsize_t) {
    return 0; // read only
}
toff_t seekProc(thandle_t h, toff_t off, int whence) {
    auto* f = static_cast<TMemoryFile*>(h);
    std::uint64_t base = 0;
    if (whence == SEEK_CUR)
        base = f->Pos;
    else if (whence == SEEK_END)
        base = f->Size;
    else if (whence != SEEK_SET)
        return toff_t(-1);
    if (off > UINT64_MAX - base)
        return toff_t(-1);
    f->Pos = base + off;
    return f->Pos;
}
int closeProc(thandle_t) {
    return 0;
}
toff_t sizeProc(thandle_t h) {
    return static_cast<TMemoryFile*>(h)->Size;
}
// The whole file is already in memory: libtiff may read strips in place.
int mapProc(thandle_t h, void** base, toff_t* size) {
    auto* f = static_cast<TMemoryFile*>(h);
    *base = const_cast<std::uint8_t*>(f->Data);
    *size = f->Size;
    return 1;
}
void unmapProc(thandle_t, void*, toff_t) {}

// The last error is kept: libtiff also reports as errors things it gets
// over (an unknown tag's type), and the last one is what stopped it.
int errorHandler(TIFF*, void* user, const char*, const char* fmt, va_list ap) {
    auto* f = static_cast<TMemoryFile*>(user);
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    f->Error = text;
    return 1;
}
int warningHandler(TIFF*, void*, const char*, const char*, va_list) {
    return 1; // warnings describe files that still decode
}

struct TiffClose {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
struct OptionsFree {
    void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

// The orientation to ask libtiff for so that it turns nothing and only
// flips the rows: its raster's first row then lands at the bottom, where
// the bitmap keeps its last row, and the stored order is kept.
std::uint16_t rowsFlipped(std::uint16_t orientation) {
    switch (orientation) {
    case ORIENTATION_TOPRIGHT:
        return ORIENTATION_BOTRIGHT;
    case ORIENTATION_BOTRIGHT:
        return ORIENTATION_TOPRIGHT;
    case ORIENTATION_BOTLEFT:
        return ORIENTATION_TOPLEFT;
    case ORIENTATION_LEFTTOP:
        return ORIENTATION_LEFTBOT;
    case ORIENTATION_RIGHTTOP:
        return ORIENTATION_RIGHTBOT;
    case ORIENTATION_RIGHTBOT:
        return ORIENTATION_RIGHTTOP;
    case ORIENTATION_LEFTBOT:
        return ORIENTATION_LEFTTOP;
    default:
        return ORIENTATION_BOTLEFT;
    }
}

std::vector<std::uint8_t> byteField(TIFF* tif, ttag_t tag) {
    std::uint32_t count = 0;
    void* data = nullptr;
    if (TIFFGetField(tif, tag, &count, &data) != 1 || !data || count == 0)
        return {};
    const auto* p = static_cast<const std::uint8_t*>(data);
    return {p, p + count};
}

// A file declares its picture's size in a few bytes; before memory is
// taken for the picture, its strips or tiles must be in the file: each must
// start inside it, and uncompressed data must be there in full.
void checkDataPresent(TIFF* tif, std::uint64_t fileSize) {
    // No photograph has more than a few samples per pixel; thousands would
    // make every row buffer huge.
    std::uint16_t samplesPerPixel = 1;
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
    if (samplesPerPixel > kMaxSamplesPerPixel)
        throw ImagingError("Not a valid TIFF file: " + std::to_string(samplesPerPixel) + " samples per pixel");
    const bool tiled = TIFFIsTiled(tif) != 0;
    const std::uint64_t count = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    if (count == 0 || count > (std::uint64_t(1) << 24))
        throw ImagingError("Not a valid TIFF file: " + std::to_string(count) + (tiled ? " tiles" : " strips"));
    std::uint64_t present = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t offset = TIFFGetStrileOffset(tif, std::uint32_t(i));
        const std::uint64_t bytes = TIFFGetStrileByteCount(tif, std::uint32_t(i));
        if (offset >= fileSize || bytes == 0)
            throw ImagingError("TIFF file is truncated: its picture data is missing");
        present += std::min(bytes, fileSize - offset);
    }
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (compression != COMPRESSION_NONE)
        return;
    std::uint32_t h = 0;
    std::uint16_t planar = PLANARCONFIG_CONTIG, samples = 1;
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    const std::uint64_t planes = planar == PLANARCONFIG_SEPARATE ? samples : 1;
    // Tiles pad the picture; strips of rows hold exactly its rows.
    const std::uint64_t needed =
        tiled ? std::uint64_t(TIFFTileSize64(tif)) * count : std::uint64_t(TIFFVStripSize64(tif, h)) * planes;
    if (present < needed)
        throw ImagingError("TIFF file is truncated: its picture needs " + std::to_string(needed) +
                           " bytes of data, the file has " + std::to_string(present));
}

// What the page carries besides its pixels, and the stream read to its end.
void finish(TIFF* tif, std::int32_t page, tdir_t pages, TMemoryStream& stream, TPictureExtras* extras) {
    if (extras) {
        TPictureExtras found;
        found.Page = page;
        found.PageCount = std::int32_t(pages);
        found.Icc = byteField(tif, TIFFTAG_ICCPROFILE);
        found.Xmp = byteField(tif, TIFFTAG_XMLPACKET);
        // The Exif data is the file's own TIFF structure, read from this
        // page's directory; a BigTIFF's is not.
        if (!TIFFIsBigTIFF(tif))
            found.TiffDirectory = TIFFCurrentDirOffset(tif);
        *extras = std::move(found);
    }
    stream.Seek(stream.Size());
}

// 16-bit RGB and greyscale pictures are read here rather than through
// libtiff's RGBA reader, which keeps only the high byte of each sample:
// every sample is rounded to 8 bits instead. The rows are kept in their
// stored order, each stored row y going to ScanLine(y). False when the
// picture is of another kind (the RGBA reader then takes it).
bool readSixteenBit(TIFF* tif, TBitmap32& out, std::uint32_t w, std::uint32_t h, const std::function<void()>& fail) {
    std::uint16_t bits = 0, samples = 0, photometric = 0, planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric))
        return false;
    const bool rgb = photometric == PHOTOMETRIC_RGB;
    const bool grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
    const int colours = rgb ? 3 : 1;
    if (bits != 16 || format != SAMPLEFORMAT_UINT || (!rgb && !grey) || samples < colours || samples > 8)
        return false;
    // The first extra sample is alpha when it says so.
    std::uint16_t extraCount = 0;
    std::uint16_t* extra = nullptr;
    int alpha = -1;
    bool associated = false;
    if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) && extraCount > 0 && extra && samples > colours &&
        (extra[0] == EXTRASAMPLE_ASSOCALPHA || extra[0] == EXTRASAMPLE_UNASSALPHA)) {
        alpha = colours;
        associated = extra[0] == EXTRASAMPLE_ASSOCALPHA;
    }
    const bool separate = planar == PLANARCONFIG_SEPARATE;
    const int planes = separate ? samples : 1;
    const int perPixel = separate ? 1 : samples; // samples of one pixel in a block
    const bool tiled = TIFFIsTiled(tif) != 0;
    std::uint32_t blockW = w, blockH = 0;
    if (tiled) {
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &blockW);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &blockH);
    } else {
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &blockH);
        blockH = std::min(blockH, h);
    }
    if (blockW == 0 || blockH == 0)
        fail();
    const tmsize_t blockBytes = tiled ? TIFFTileSize(tif) : TIFFStripSize(tif);
    const std::uint64_t needed = std::uint64_t(blockW) * blockH * std::uint64_t(perPixel) * 2;
    if (blockBytes <= 0 || blockBytes > kMaxTiffBlock || std::uint64_t(blockBytes) < needed)
        fail();
    std::vector<std::uint16_t> block(std::size_t(blockBytes) / 2 + 1);

    // Colour channels go to their bytes of the pixel word, alpha to the top
    // byte (opaque until a sample says otherwise).
    for (std::uint32_t y = 0; y < h; ++y)
        std::fill(out.ScanLine(std::int32_t(y)), out.ScanLine(std::int32_t(y)) + w, 0xFF000000u);
    const bool invert = photometric == PHOTOMETRIC_MINISWHITE;
    auto put = [&](std::uint32_t* px, int sample, std::uint16_t v) {
        if (sample == alpha) {
            *px = (*px & 0x00FFFFFFu) | (codec::To8Bits(v, 16) << 24);
            return;
        }
        if (sample >= colours)
            return;
        const std::uint32_t c = codec::To8Bits(invert ? 65535u - v : v, 16);
        if (!rgb)
            *px = (*px & 0xFF000000u) | MakePixel(c, c, c);
        else
            *px = (*px & ~(0xFFu << (16 - 8 * sample))) | (c << (16 - 8 * sample));
    };
    for (int plane = 0; plane < planes; ++plane)
        for (std::uint32_t top = 0; top < h; top += blockH)
            for (std::uint32_t left = 0; left < w; left += blockW) {
                const tmsize_t got =
                    tiled ? TIFFReadEncodedTile(tif, TIFFComputeTile(tif, left, top, 0, tsample_t(plane)), block.data(),
                                                blockBytes)
                          : TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, top, tsample_t(plane)), block.data(),
                                                 blockBytes);
                const std::uint32_t rows = std::min(blockH, h - top), cols = std::min(blockW, w - left);
                // A strip may hold fewer rows at the end; every row used must have come.
                const std::uint64_t rowSamples = std::uint64_t(blockW) * std::uint64_t(perPixel);
                if (got < 0 || std::uint64_t(got) / 2 < rowSamples * (rows - 1) + std::uint64_t(cols) * perPixel)
                    fail();
                for (std::uint32_t r = 0; r < rows; ++r) {
                    const std::uint16_t* in = block.data() + rowSamples * r;
                    std::uint32_t* row = out.ScanLine(std::int32_t(top + r)) + left;
                    for (std::uint32_t x = 0; x < cols; ++x, in += perPixel)
                        for (int s = 0; s < perPixel; ++s)
                            put(row + x, separate ? plane : s, in[s]);
                }
            }
    for (std::uint32_t y = 0; y < h; ++y) {
        std::uint32_t* row = out.ScanLine(std::int32_t(y));
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::uint32_t p = row[x], a = p >> 24;
            if (a == 255) {
                row[x] = p & 0x00FFFFFFu;
                continue;
            }
            const auto blend = [&](std::uint32_t c) {
                return associated ? codec::PremultipliedOverWhite(c, a) : codec::OverWhite(c, a);
            };
            row[x] = MakePixel(blend(PixelRed(p)), blend(PixelGreen(p)), blend(PixelBlue(p)));
        }
    }
    return true;
}

} // namespace

void TBitmap32::LoadFromTiffStream(TMemoryStream& AStream, TPictureExtras* AExtras) {
    const std::size_t start = std::min(AStream.Position(), AStream.Size());
    TMemoryFile file;
    file.Data = AStream.Memory() + start;
    file.Size = AStream.Size() - start;
    if (file.Size == 0)
        throw ImagingError("Not a valid TIFF file: the file is empty");
    const auto fail = [&](const std::string& what) {
        throw ImagingError(what + (file.Error.empty() ? std::string() : ": " + file.Error));
    };
    std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options)
        throw ImagingError("Cannot decode TIFF: out of memory");
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kMaxTiffBlock);
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), errorHandler, &file);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), warningHandler, &file);
    std::unique_ptr<TIFF, TiffClose> tif(TIFFClientOpenExt("TIFF", "rm", &file, readProc, writeProc, seekProc,
                                                           closeProc, sizeProc, mapProc, unmapProc, options.get()));
    if (!tif)
        fail("Not a valid TIFF file");

    const tdir_t pages = TIFFNumberOfDirectories(tif.get());
    if (pages == 0)
        fail("Not a valid TIFF file: no picture directory");
    if (pages > kMaxPages)
        throw ImagingError("TIFF file has too many pages (" + std::to_string(pages) + "; the limit is " +
                           std::to_string(kMaxPages) + ")");
    const std::int32_t page = AExtras ? AExtras->Page : 0;
    if (page < 0 || std::uint32_t(page) >= pages)
        throw ImagingError("TIFF file has no page " + std::to_string(page + 1) + " (it has " + std::to_string(pages) +
                           ")");
    if (!TIFFSetDirectory(tif.get(), tdir_t(page)))
        fail("Cannot read TIFF page " + std::to_string(page + 1));

    std::uint32_t w = 0, h = 0;
    if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h))
        fail("Not a valid TIFF file: the picture size is missing");
    CheckDecodeSize(w, h, "TIFF");
    checkDataPresent(tif.get(), file.Size);
    {
        TBitmap32 deep;
        deep.SetSizeUninitialized(std::int32_t(w), std::int32_t(h));
        if (readSixteenBit(tif.get(), deep, w, h, [&] { fail("Cannot decode TIFF"); })) {
            finish(tif.get(), page, pages, AStream, AExtras);
            *this = std::move(deep);
            return;
        }
    }
    char message[1024] = {};
    if (!TIFFRGBAImageOK(tif.get(), message))
        throw ImagingError(std::string("Cannot decode TIFF: ") + message);
    TIFFRGBAImage image{};
    if (!TIFFRGBAImageBegin(&image, tif.get(), 1, message))
        throw ImagingError(std::string("Cannot decode TIFF: ") + message);
    image.req_orientation = rowsFlipped(image.orientation);

    TBitmap32 decoded;
    try {
        decoded.SetSizeUninitialized(std::int32_t(w), std::int32_t(h));
    } catch (...) {
        TIFFRGBAImageEnd(&image);
        throw;
    }
    auto* words = reinterpret_cast<std::uint32_t*>(decoded.Bits());
    const int ok = TIFFRGBAImageGet(&image, words, w, h);
    TIFFRGBAImageEnd(&image);
    if (!ok)
        fail("Cannot decode TIFF");
    // libtiff gives R, G, B, A bytes with the colour premultiplied by alpha
    // (it associates straight alpha itself); 16-bit samples are rounded to 8.
    const std::size_t count = std::size_t(w) * std::size_t(h);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t p = words[i];
        const std::uint32_t r = TIFFGetR(p), g = TIFFGetG(p), b = TIFFGetB(p), a = TIFFGetA(p);
        words[i] = a == 255 ? MakePixel(r, g, b)
                            : MakePixel(codec::PremultipliedOverWhite(r, a), codec::PremultipliedOverWhite(g, a),
                                        codec::PremultipliedOverWhite(b, a));
    }
    finish(tif.get(), page, pages, AStream, AExtras);
    *this = std::move(decoded);
}

std::int32_t PageCountOfFile(const std::string& AFileName) {
    if (PictureFormatOfFile(AFileName) != TPictureFormat::Tiff)
        return 1;
    TMemoryFile quiet; // collects libtiff's messages, which are not shown
    std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options)
        return 1;
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kMaxTiffBlock);
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), errorHandler, &quiet);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), warningHandler, &quiet);
    // Only the directories are read, straight from the file.
    std::unique_ptr<TIFF, TiffClose> tif(TIFFOpenExt(AFileName.c_str(), "rm", options.get()));
    if (!tif)
        return 1;
    const tdir_t pages = TIFFNumberOfDirectories(tif.get());
    return pages >= 1 && pages <= kMaxPages ? std::int32_t(pages) : 1;
}

TTiffStrips EncodeTiffStrips(const TBitmap32& APicture) {
    TTiffStrips out;
    if (!APicture.HasPixels())
        return out;
    const std::int32_t w = APicture.Width(), h = APicture.Height();
    const std::size_t rowBytes = std::size_t(w) * 3;
    out.RowsPerStrip = std::int32_t(std::max<std::size_t>(1, std::min<std::size_t>(std::size_t(h), 65536 / rowBytes)));
    std::vector<std::uint8_t> raw;
    for (std::int32_t top = 0; top < h; top += out.RowsPerStrip) {
        const std::int32_t rows = std::min(out.RowsPerStrip, h - top);
        raw.resize(rowBytes * std::size_t(rows));
        std::uint8_t* o = raw.data();
        for (std::int32_t y = top; y < top + rows; ++y) {
            const std::uint32_t* row = APicture.ScanLine(y);
            std::uint8_t* first = o;
            for (std::int32_t x = 0; x < w; ++x, o += 3) {
                o[0] = PixelRed(row[x]);
                o[1] = PixelGreen(row[x]);
                o[2] = PixelBlue(row[x]);
            }
            // Horizontal differencing: each sample minus the one a pixel before.
            for (std::size_t i = rowBytes; i-- > 3;)
                first[i] = std::uint8_t(first[i] - first[i - 3]);
        }
        uLongf size = compressBound(uLong(raw.size()));
        std::vector<std::uint8_t> strip(size);
        if (compress2(strip.data(), &size, raw.data(), uLong(raw.size()), 6) != Z_OK)
            throw ImagingError("Cannot encode TIFF: compression failed");
        strip.resize(size);
        out.Strips.push_back(std::move(strip));
    }
    return out;
}

} // namespace quadrata
