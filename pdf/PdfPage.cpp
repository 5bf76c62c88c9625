/*
 * Turns pictures into TPdfPage values ready for the document writer. A JPEG is kept as its own
 * bytes, either held in memory or left in its file to be read during the write. Only its frame
 * header is parsed, to get the size and components and to refuse codings PDF readers cannot show.
 * Any other picture is reduced to grey or RGB samples and deflated with zlib. Every page starts
 * sized at kDefaultPageDpi, and SetPageDpi or SetPageSizeMm can resize it afterwards, for example
 * with the resolution that RecordedDpi finds.
 */
#include "PdfPage.h"

#include "ExifUtils.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

#include <zlib.h>

namespace quadrata::pdf {

namespace {

// JPEG segment lengths and JFIF fields are big-endian.
std::uint16_t be16(const std::uint8_t* p) { return std::uint16_t(p[0] << 8 | p[1]); }

// The first value of a numeric Exif entry, 0 when absent or not numeric.
double firstNumber(const TIFDList& list, std::uint16_t tag) {
    // Find may return null. A dynamic_cast of null yields null, so an absent tag gives 0 just like
    // a non-numeric one.
    const TCustomIFDField* f = list.Find(tag);
    if (const auto* s = dynamic_cast<const TIFDField_SHORT*>(f))
        return s->Values.empty() ? 0 : s->Values[0];
    if (const auto* r = dynamic_cast<const TIFDField_Rational*>(f))
        return r->Values.empty() || r->Values[0].Denominator == 0
                   ? 0
                   : double(r->Values[0].Numerator) / double(r->Values[0].Denominator);
    return 0;
}

// Pixels per inch from a density and its unit (2 or 1: inch, 3: centimetre,
// as Exif numbers them; JFIF's 1 and 2 are mapped by the caller).
std::optional<std::pair<double, double>> perInch(double x, double y, int unit) {
    // Non-positive, NaN and infinite densities are refused. For example, 118.11 per centimetre
    // becomes 300 per inch, and a unit other than 2 or 3 gives nullopt.
    if (!(x > 0) || !(y > 0) || !std::isfinite(x) || !std::isfinite(y))
        return std::nullopt;
    if (unit == 3)
        x *= 2.54, y *= 2.54;
    else if (unit != 2)
        return std::nullopt;
    // 72 across and down counts as no resolution at all.
    if (std::abs(x - 72) < 0.01 && std::abs(y - 72) < 0.01)
        return std::nullopt;
    return std::make_pair(x, y);
}

} // namespace

namespace {

// Reads the frame header of the JPEG in `jpeg` into `page`. `whole`: the
// bytes are the whole file (else only its start, and running out of them
// means "read more").
bool readFrameHeader(const std::vector<std::uint8_t>& jpeg, TPdfPage& page, bool whole) {
    // Segments are walked from just after the start-of-image marker. False is returned only when
    // `whole` is false and the segment being read runs past the bytes held.
    const std::size_t n = jpeg.size();
    if (n < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8)
        throw PdfError("not a JPEG file");
    page.Coding = TImageCoding::Jpeg;
    std::size_t p = 2;
    for (;;) {
        // Extra 0xFF fill bytes before a marker are skipped.
        while (p < n && jpeg[p] == 0xFF && p + 1 < n && jpeg[p + 1] == 0xFF)
            ++p; // fill bytes
        if (!whole && p + 4 > n)
            return false;
        if (p + 4 > n || jpeg[p] != 0xFF)
            throw PdfError("the JPEG has no frame header");
        const std::uint8_t marker = jpeg[p + 1];
        // The length covers its own two bytes but not the marker, so the next segment starts at p
        // + 2 + length.
        const std::size_t length = be16(&jpeg[p + 2]);
        if (!whole && length >= 2 && p + 2 + length > n)
            return false;
        if (length < 2 || p + 2 + length > n)
            throw PdfError("the JPEG's segments are damaged");
        // In the range C0 to CF, the markers C4, C8 and CC are not frame headers.
        const bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (sof) {
            if (length < 8)
                throw PdfError("the JPEG's frame header is damaged");
            // Only baseline, extended sequential and progressive Huffman frames are accepted.
            if (marker != 0xC0 && marker != 0xC1 && marker != 0xC2)
                throw PdfError("the JPEG is coded in a way PDF readers do not show (lossless or arithmetic)");
            // `f` points at precision, height, width and component count in that order. length ≥ 8
            // ensures those six bytes lie inside the segment.
            const std::uint8_t* f = &jpeg[p + 4];
            if (f[0] != 8)
                throw PdfError("the JPEG has " + std::to_string(f[0]) + "-bit samples; PDF takes 8");
            page.Height = be16(f + 1);
            page.Width = be16(f + 3);
            page.Components = f[5];
            if (page.Width == 0 || page.Height == 0)
                throw PdfError("the JPEG's size is not in its frame header");
            if (page.Components != 1 && page.Components != 3)
                throw PdfError("the JPEG has " + std::to_string(page.Components) +
                               " colour components; grey or colour pictures only");
            break;
        }
        // Reaching the start of scan or the end of the image before any frame header means there
        // is none.
        if (marker == 0xDA || marker == 0xD9)
            throw PdfError("the JPEG has no frame header");
        p += 2 + length;
    }
    SetPageDpi(page, kDefaultPageDpi, kDefaultPageDpi);
    return true;
}

} // namespace

// The bytes are moved into the page only after the header checks pass.
TPdfPage JpegPage(std::vector<std::uint8_t> jpeg) {
    TPdfPage page;
    readFrameHeader(jpeg, page, true);
    page.Data = std::move(jpeg);
    return page;
}

TPdfPage JpegFilePage(const std::string& path, std::vector<std::uint8_t>& head) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        throw PdfError("'" + path + "' cannot be read: " + std::strerror(errno));
    struct stat st {};
    // Only regular files are taken, since the file's size both bounds the reads and is checked
    // again during the write.
    if (::fstat(::fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fclose(f);
        throw PdfError("'" + path + "' is not a regular file");
    }
    TPdfPage page;
    bool found = false;
    // Headers seldom pass 64 KB (one Exif segment) plus a colour profile.
    for (std::size_t want = 256 * 1024; !found; want *= 4) {
        head.resize(std::min<std::size_t>(want, std::size_t(st.st_size)));
        std::rewind(f);
        const std::size_t got = std::fread(head.data(), 1, head.size(), f);
        head.resize(got);
        // A file read to its full size that still yields no header is an error rather than a
        // reason to read more.
        const bool whole = got >= std::size_t(st.st_size);
        try {
            found = readFrameHeader(head, page, whole);
        } catch (...) {
            std::fclose(f);
            throw;
        }
        if (!found && whole) {
            std::fclose(f);
            throw PdfError("the JPEG has no frame header");
        }
    }
    std::fclose(f);
    page.DataFile = path;
    // The size recorded here is what TPageBytes later compares against, to catch a file that
    // changed before the write.
    page.DataFileSize = std::uint64_t(st.st_size);
    return page;
}

TPdfPage LosslessPage(const TBitmap32& picture) {
    if (!picture.HasPixels())
        throw PdfError("the page has no pixels");
    TPdfPage page;
    page.Coding = TImageCoding::Flate;
    page.Width = picture.Width();
    page.Height = picture.Height();
    bool grey = true;
    for (std::int32_t y = 0; y < page.Height && grey; ++y) {
        const std::uint32_t* row = picture.ScanLine(y);
        for (std::int32_t x = 0; x < page.Width; ++x) {
            const std::uint32_t c = row[x];
            // This is zero only when the three low bytes of the pixel are equal. For example,
            // 0xFF808080 is grey and 0xFF808081 is not. The top byte is ignored, and the scan
            // stops at the first coloured pixel.
            if (((c ^ (c >> 8)) & 0xFFFF) != 0) {
                grey = false;
                break;
            }
        }
    }
    page.Components = grey ? 1 : 3;

    const std::size_t rowBytes = std::size_t(page.Width) * std::size_t(page.Components);
    z_stream z{};
    if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK)
        throw PdfError("the compressor cannot start");
    // Releases the compressor on every way out, including throws.
    struct TEnd {
        z_stream& Z;
        ~TEnd() { deflateEnd(&Z); }
    } end{z};
    const std::size_t total = rowBytes * std::size_t(page.Height);
    // The first guess is zlib's bound for the whole picture, capped at 1 GiB to fit uLong. When
    // the buffer fills, it grows by half plus 4096.
    page.Data.resize(deflateBound(&z, uLong(std::min<std::size_t>(total, 1u << 30))) + 64);
    std::vector<std::uint8_t> row(rowBytes);
    z.next_out = page.Data.data();
    z.avail_out = uInt(page.Data.size());
    for (std::int32_t y = 0; y < page.Height; ++y) {
        const std::uint8_t* src = reinterpret_cast<const std::uint8_t*>(picture.ScanLine(y));
        if (grey) {
            for (std::int32_t x = 0; x < page.Width; ++x)
                row[std::size_t(x)] = src[4 * std::size_t(x)];
        } else {
            for (std::int32_t x = 0; x < page.Width; ++x) {
                // Byte 2 of each pixel goes out first, then byte 1, then byte 0. The grey path
                // takes byte 0, which equals the other two.
                row[3 * std::size_t(x)] = src[4 * std::size_t(x) + 2];
                row[3 * std::size_t(x) + 1] = src[4 * std::size_t(x) + 1];
                row[3 * std::size_t(x) + 2] = src[4 * std::size_t(x)];
            }
        }
        z.next_in = row.data();
        z.avail_in = uInt(rowBytes);
        // The last row finishes the stream, and its loop runs until deflate reports the end.
        // Earlier rows loop only until their input is used up.
        const int flush = y + 1 == page.Height ? Z_FINISH : Z_NO_FLUSH;
        for (;;) {
            if (z.avail_out == 0) {
                const std::size_t used = page.Data.size();
                page.Data.resize(used + used / 2 + 4096);
                z.next_out = page.Data.data() + used;
                z.avail_out = uInt(page.Data.size() - used);
            }
            const int rc = deflate(&z, flush);
            if (rc == Z_STREAM_ERROR)
                throw PdfError("the compressor failed");
            if (flush == Z_FINISH ? rc == Z_STREAM_END : z.avail_in == 0)
                break;
        }
    }
    // The buffer is trimmed to the bytes actually written.
    page.Data.resize(std::size_t(z.next_out - page.Data.data()));
    SetPageDpi(page, kDefaultPageDpi, kDefaultPageDpi);
    return page;
}

void SetPageDpi(TPdfPage& page, double dpiX, double dpiY) {
    // For example, 2480 pixels at 300 dpi gives 2480 × 72 / 300 = 595.2 points.
    page.WidthPt = page.Width * kPointsPerInch / dpiX;
    page.HeightPt = page.Height * kPointsPerInch / dpiY;
}

void SetPageSizeMm(TPdfPage& page, double widthMm, double heightMm) {
    // For example, 210 mm gives 210 / 25.4 × 72 ≈ 595.28 points.
    page.WidthPt = widthMm / 25.4 * kPointsPerInch;
    page.HeightPt = heightMm / 25.4 * kPointsPerInch;
}

std::optional<std::pair<double, double>> RecordedDpi(const std::vector<std::uint8_t>& jpeg) {
    TMemoryStream stream(jpeg.data(), jpeg.size());
    TExifData exif;
    // When Exif gives positive X and Y values, its answer is final even if that answer is nullopt
    // (such as 72 dpi), and JFIF is not consulted. A missing unit counts as inches.
    if (exif.LoadFromJpegStream(stream)) {
        const double x = firstNumber(exif.IFD0, kTagXResolution);
        const double y = firstNumber(exif.IFD0, kTagYResolution);
        const double unit = firstNumber(exif.IFD0, kTagResolutionUnit);
        if (x > 0 && y > 0)
            return perInch(x, y, unit == 0 ? 2 : int(unit));
    }
    // JFIF: "JFIF\0", version, units (1 per inch, 2 per cm), X and Y density.
    if (jpeg.size() > 20 && jpeg[2] == 0xFF && jpeg[3] == 0xE0 && std::memcmp(&jpeg[6], "JFIF", 5) == 0) {
        const int units = jpeg[13];
        if (units == 1 || units == 2)
            return perInch(be16(&jpeg[14]), be16(&jpeg[16]), units == 1 ? 2 : 3);
    }
    return std::nullopt;
}

} // namespace quadrata::pdf
