// JPEG decoding and encoding through the libjpeg API (libjpeg-turbo).
// libjpeg reports fatal errors through error_exit, which must not return;
// it longjmps back here and the error becomes an ImagingError. Nothing with
// a destructor lives between setjmp and a longjmp.
#include "EditBitmapUtils.h"
#include "JpegInternal.h"
#include "RowProgress.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <jpeglib.h>
// after jpeglib.h, which it needs
#include <jerror.h>

namespace quadrata {

namespace {

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    // The first warning that means damaged or missing picture data; empty
    // when there was none.
    char dataWarning[JMSG_LENGTH_MAX];
};

extern "C" void errorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Warnings (a truncated scan, for example) keep the decoded part; nothing is printed.
extern "C" void outputMessage(j_common_ptr) {}

// Warnings that say the scan's data is cut short or damaged, as opposed to
// those about markers the decoder may ignore (JFIF version, Adobe transform,
// a colour profile's chunks).
bool isDataWarning(int code) {
    switch (code) {
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_EXTRANEOUS_DATA:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_JPEG_EOF:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_TOO_MUCH_DATA:
    case JWRN_ARITH_BAD_CODE:
        return true;
    default:
        return false;
    }
}

// Keeps the first data warning's text; trace messages (level >= 0) are dropped.
extern "C" void emitMessage(j_common_ptr cinfo, int level) {
    if (level >= 0)
        return;
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    ++err->pub.num_warnings;
    if (err->dataWarning[0] == '\0' && isDataWarning(err->pub.msg_code))
        (*cinfo->err->format_message)(cinfo, err->dataWarning);
}

// CMYK from Adobe files is stored inverted; plain CMYK is not.
inline std::uint32_t cmykToPixel(const std::uint8_t* p, bool inverted) {
    std::uint32_t c = p[0], m = p[1], y = p[2], k = p[3];
    if (!inverted) {
        c = 255 - c;
        m = 255 - m;
        y = 255 - y;
        k = 255 - k;
    }
    return MakePixel(c * k / 255, m * k / 255, y * k / 255);
}

} // namespace

namespace jpeg_internal {

std::string decodeJpeg(jpeg_source_mgr* source, const std::uint8_t* data, std::size_t size, TBitmap32& out,
                       std::string& warning, std::int32_t minLongSide, std::pair<std::int32_t, std::int32_t>* fullSize,
                       TRowReducer* reducer, TRowProgress* progress) {
    jpeg_decompress_struct cinfo;
    ErrorManager jerr;
    std::memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = jpeg_std_error(&jerr.pub);
    jerr.pub.error_exit = errorExit;
    jerr.pub.output_message = outputMessage;
    jerr.pub.emit_message = emitMessage;
    jerr.message[0] = '\0';
    jerr.dataWarning[0] = '\0';
    // Declared before setjmp so that a longjmp back here leaves them intact.
    std::vector<std::uint8_t> rowBuffer; // CMYK rows before conversion
    std::vector<std::uint32_t> pixelRow; // the row for the reducer
    std::string sizeError;
    if (setjmp(jerr.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return sizeError.empty() ? std::string(jerr.message) : sizeError;
    }
    jpeg_create_decompress(&cinfo);
    if (source)
        cinfo.src = source;
    else
        jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    try {
        CheckDecodeSize(cinfo.image_width, cinfo.image_height, "JPEG");
    } catch (const ImagingError& e) {
        sizeError = e.what();
    }
    if (!sizeError.empty()) {
        jpeg_destroy_decompress(&cinfo);
        return sizeError;
    }
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRX;
    if (fullSize)
        *fullSize = {std::int32_t(cinfo.image_width), std::int32_t(cinfo.image_height)};
    // Only the size was wanted.
    if (minLongSide < 0) {
        jpeg_destroy_decompress(&cinfo);
        return {};
    }
    if (minLongSide > 0) {
        const std::uint64_t longSide = std::max(cinfo.image_width, cinfo.image_height);
        for (const unsigned denom : {8u, 4u, 2u})
            if ((longSide + denom - 1) / denom >= std::uint64_t(minLongSide)) {
                cinfo.scale_num = 1;
                cinfo.scale_denom = denom;
                break;
            }
    }
    jpeg_start_decompress(&cinfo);
    const std::size_t w = cinfo.output_width;
    try {
        if (reducer)
            pixelRow.resize(w);
        else if (!progress)
            out.SetSizeUninitialized(std::int32_t(cinfo.output_width), std::int32_t(cinfo.output_height));
        else if (out.Width() != std::int32_t(cinfo.output_width) || out.Height() != std::int32_t(cinfo.output_height))
            sizeError = "JPEG picture size changed while decoding";
        if (cmyk)
            rowBuffer.resize(w * 4);
    } catch (const std::exception& e) {
        sizeError = e.what();
    }
    if (!sizeError.empty()) {
        jpeg_destroy_decompress(&cinfo);
        return sizeError;
    }
    // Rows are reported in bands: a lock per row would cost more than it gives.
    constexpr JDIMENSION kReportRows = 32;
    while (cinfo.output_scanline < cinfo.output_height) {
        std::uint32_t* dst = reducer ? pixelRow.data() : out.ScanLine(std::int32_t(cinfo.output_scanline));
        JSAMPROW row = cmyk ? rowBuffer.data() : reinterpret_cast<JSAMPROW>(dst);
        jpeg_read_scanlines(&cinfo, &row, 1);
        if (cmyk) {
            for (std::size_t x = 0; x < w; ++x)
                dst[x] = cmykToPixel(rowBuffer.data() + x * 4, cinfo.saw_Adobe_marker);
        }
        if (reducer)
            reducer->Add(dst);
        if (progress && (cinfo.output_scanline % kReportRows == 0 || cinfo.output_scanline == cinfo.output_height))
            progress->Done(0, std::int32_t(cinfo.output_scanline));
    }
    // The rest of the file (EOI, trailing bytes) is not needed; a file whose
    // scan is complete but whose EOI is missing still loads.
    jpeg_destroy_decompress(&cinfo);
    warning = jerr.dataWarning;
    return {};
}

std::string encodeJpeg(const TBitmap32& bitmap, int quality, jpeg_destination_mgr* dest, unsigned char*& buffer,
                       unsigned long& size, const TRowsReady* rowsReady) {
    jpeg_compress_struct cinfo;
    ErrorManager jerr;
    std::memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = jpeg_std_error(&jerr.pub);
    jerr.pub.error_exit = errorExit;
    jerr.pub.output_message = outputMessage;
    if (setjmp(jerr.jump)) {
        jpeg_destroy_compress(&cinfo);
        return jerr.message;
    }
    jpeg_create_compress(&cinfo);
    if (dest)
        cinfo.dest = dest;
    else
        jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(bitmap.Width());
    cinfo.image_height = JDIMENSION(bitmap.Height());
    cinfo.input_components = 4;
    // The buffer's own byte order; the fourth byte is skipped by the encoder.
    cinfo.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::int32_t ready = rowsReady ? 0 : bitmap.Height();
    while (cinfo.next_scanline < cinfo.image_height) {
        if (std::int32_t(cinfo.next_scanline) >= ready) {
            ready = (*rowsReady)(std::int32_t(cinfo.next_scanline) + 1);
            if (std::int32_t(cinfo.next_scanline) >= ready) {
                jpeg_destroy_compress(&cinfo);
                return "the picture was not finished";
            }
        }
        JSAMPROW row =
            const_cast<JSAMPROW>(reinterpret_cast<const JSAMPLE*>(bitmap.ScanLine(int(cinfo.next_scanline))));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return {};
}

} // namespace jpeg_internal

using jpeg_internal::decodeJpeg;
using jpeg_internal::encodeJpeg;

void TBitmap32::LoadFromJpegStream(TMemoryStream& AStream, std::string* ADataWarning) {
    const std::size_t start = std::min(AStream.Position(), AStream.Size());
    if (AStream.Size() - start < 4)
        throw ImagingError("Not a JPEG file (no data)");
    // Decoded into a new buffer so that a failure leaves this one as it was.
    TBitmap32 decoded;
    std::string warning;
    const std::string error = decodeJpeg(nullptr, AStream.Memory() + start, AStream.Size() - start, decoded, warning);
    if (!error.empty())
        throw ImagingError(error);
    if (ADataWarning)
        *ADataWarning = warning;
    AStream.Seek(AStream.Size());
    *this = std::move(decoded);
}

bool JpegPictureSize(const TMemoryStream& AStream, std::int32_t& AWidth, std::int32_t& AHeight) {
    if (AStream.Size() < 4)
        return false;
    TBitmap32 unused;
    std::string warning;
    std::pair<std::int32_t, std::int32_t> full{0, 0};
    if (!decodeJpeg(nullptr, AStream.Memory(), AStream.Size(), unused, warning, -1, &full).empty())
        return false;
    AWidth = full.first;
    AHeight = full.second;
    return AWidth > 0 && AHeight > 0;
}

void TBitmap32::LoadReducedJpegStream(TMemoryStream& AStream, std::int32_t AMinLongSide, std::int32_t* AFullWidth,
                                      std::int32_t* AFullHeight) {
    const std::size_t start = std::min(AStream.Position(), AStream.Size());
    if (AStream.Size() - start < 4)
        throw ImagingError("Not a JPEG file (no data)");
    TBitmap32 decoded;
    std::string warning;
    std::pair<std::int32_t, std::int32_t> full{0, 0};
    const std::string error = decodeJpeg(nullptr, AStream.Memory() + start, AStream.Size() - start, decoded, warning,
                                         std::max<std::int32_t>(1, AMinLongSide), &full);
    if (!error.empty())
        throw ImagingError(error);
    if (AFullWidth)
        *AFullWidth = full.first;
    if (AFullHeight)
        *AFullHeight = full.second;
    AStream.Seek(AStream.Size());
    *this = std::move(decoded);
}

void TBitmap32::SaveToJpegStream(TMemoryStream& AStream, std::uint8_t AQuality) const {
    if (!HasPixels())
        return;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    const std::string error = encodeJpeg(*this, AQuality, nullptr, buffer, size);
    if (error.empty())
        AStream.WriteBuffer(buffer, size);
    std::free(buffer);
    if (!error.empty())
        throw ImagingError("Cannot encode JPEG: " + error);
}

} // namespace quadrata
