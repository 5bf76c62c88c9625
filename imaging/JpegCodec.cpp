// JPEG decoding and encoding through the libjpeg API (libjpeg-turbo).
// libjpeg reports fatal errors through error_exit, which must not return;
// it longjmps back here and the error becomes an ImagingError. Nothing with
// a destructor lives between setjmp and a longjmp.
#include "EditBitmapUtils.h"
#include "FileNames.h"
#include "JpegPipe.h"
#include "RowProgress.h"

#include <algorithm>
#include <condition_variable>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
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

// Decodes straight into `out`'s rows from `source`, or from data/size when
// `source` is null. Returns an empty string on success, else the error text;
// `warning` gets the first data warning's text or stays empty;
// minLongSide < 0: only the header is read, for fullSize;
// minLongSide > 0: the decoder scales by the largest of 1/8, 1/4, 1/2 that
// keeps the longer side at least that long; fullSize gets the picture's own.
// reducer: the rows go into it, one at a time, and `out` is left alone.
// progress: `out` already has the picture's size (anything else is an
// error) and each band of rows decoded into it is reported there.
std::string decodeJpeg(jpeg_source_mgr* source, const std::uint8_t* data, std::size_t size, TBitmap32& out,
                       std::string& warning, std::int32_t minLongSide = 0,
                       std::pair<std::int32_t, std::int32_t>* fullSize = nullptr, TRowReducer* reducer = nullptr,
                       TRowProgress* progress = nullptr) {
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

} // namespace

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

namespace {

// Encodes into `dest` when given, else into a malloc'ed buffer (buffer, size).
// With `rowsReady`, the rows are asked for before they are read.
std::string encodeJpeg(const TBitmap32& bitmap, int quality, jpeg_destination_mgr* dest, unsigned char*& buffer,
                       unsigned long& size, const TRowsReady* rowsReady = nullptr) {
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

} // namespace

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

namespace quadrata {

namespace {

// The encoder's bytes on their way to the decoder: blocks that are never
// moved or changed once handed over, so the decoder reads them unlocked.
struct BytePipe {
    struct Block {
        std::unique_ptr<std::uint8_t[]> Data;
        std::size_t Size = 0;
    };
    std::mutex Lock;
    std::condition_variable Changed;
    std::deque<Block> Blocks; // a deque keeps its elements in place as it grows
    bool Closed = false;

    void Push(Block block) {
        {
            const std::lock_guard guard(Lock);
            Blocks.push_back(std::move(block));
        }
        Changed.notify_one();
    }
    void Close() {
        {
            const std::lock_guard guard(Lock);
            Closed = true;
        }
        Changed.notify_one();
    }
};

constexpr std::size_t kPipeBlock = 256 * 1024;

// libjpeg destination writing into the pipe's blocks. Callbacks never let a
// C++ exception pass through libjpeg: a failed allocation becomes libjpeg's
// own out-of-memory error.
struct PipeDestination {
    jpeg_destination_mgr Pub;
    BytePipe* Pipe;
    BytePipe::Block Current;
};

bool newBlock(PipeDestination& d) {
    try {
        d.Current.Data = std::make_unique_for_overwrite<std::uint8_t[]>(kPipeBlock);
    } catch (const std::bad_alloc&) {
        return false;
    }
    d.Pub.next_output_byte = d.Current.Data.get();
    d.Pub.free_in_buffer = kPipeBlock;
    return true;
}

bool handOver(PipeDestination& d, std::size_t size) {
    d.Current.Size = size;
    try {
        d.Pipe->Push(std::move(d.Current));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

extern "C" void pipeInitDestination(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<PipeDestination*>(cinfo->dest);
    if (!newBlock(*d))
        ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
}

// libjpeg calls this when the whole block is full, whatever free_in_buffer says.
extern "C" boolean pipeEmptyOutputBuffer(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<PipeDestination*>(cinfo->dest);
    if (!handOver(*d, kPipeBlock) || !newBlock(*d))
        ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 1);
    return TRUE;
}

extern "C" void pipeTermDestination(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<PipeDestination*>(cinfo->dest);
    const std::size_t used = kPipeBlock - d->Pub.free_in_buffer;
    if (used > 0 && !handOver(*d, used))
        ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 2);
}

// libjpeg source reading the pipe's blocks, waiting for the encoder when it
// has caught up. A pipe closed early (the encoder failed) ends like a file
// cut short.
struct PipeSource {
    jpeg_source_mgr Pub;
    BytePipe* Pipe;
    std::size_t Next = 0;
};

extern "C" void pipeInitSource(j_decompress_ptr) {}

extern "C" boolean pipeFillInputBuffer(j_decompress_ptr cinfo) {
    auto* s = reinterpret_cast<PipeSource*>(cinfo->src);
    static const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};
    std::unique_lock guard(s->Pipe->Lock);
    s->Pipe->Changed.wait(guard, [&] { return s->Pipe->Blocks.size() > s->Next || s->Pipe->Closed; });
    if (s->Pipe->Blocks.size() > s->Next) {
        const BytePipe::Block& block = s->Pipe->Blocks[s->Next++];
        s->Pub.next_input_byte = block.Data.get();
        s->Pub.bytes_in_buffer = block.Size;
        return TRUE;
    }
    guard.unlock();
    WARNMS(cinfo, JWRN_JPEG_EOF);
    s->Pub.next_input_byte = kEndOfImage;
    s->Pub.bytes_in_buffer = 2;
    return TRUE;
}

extern "C" void pipeSkipInputData(j_decompress_ptr cinfo, long count) {
    auto* s = reinterpret_cast<PipeSource*>(cinfo->src);
    if (count <= 0)
        return;
    std::size_t left = std::size_t(count);
    while (left > s->Pub.bytes_in_buffer) {
        left -= s->Pub.bytes_in_buffer;
        s->Pub.bytes_in_buffer = 0;
        pipeFillInputBuffer(cinfo);
    }
    s->Pub.next_input_byte += left;
    s->Pub.bytes_in_buffer -= left;
}

extern "C" void pipeTermSource(j_decompress_ptr) {}

} // namespace

void SaveToJpegStreamDecoding(const TBitmap32& APicture, TMemoryStream& AStream, std::uint8_t AQuality,
                              TBitmap32& ADecoded, const TRowsReady& ARowsReady, std::int32_t AReducedWidth,
                              std::int32_t AReducedHeight) {
    if (!APicture.HasPixels())
        return;
    BytePipe pipe;
    PipeSource source{};
    source.Pub.init_source = pipeInitSource;
    source.Pub.fill_input_buffer = pipeFillInputBuffer;
    source.Pub.skip_input_data = pipeSkipInputData;
    source.Pub.resync_to_restart = jpeg_resync_to_restart;
    source.Pub.term_source = pipeTermSource;
    source.Pipe = &pipe;

    TBitmap32 decoded;
    std::unique_ptr<TRowReducer> reducer;
    if (AReducedWidth > 0 && AReducedHeight > 0)
        reducer = std::make_unique<TRowReducer>(APicture.Width(), APicture.Height(), AReducedWidth, AReducedHeight);
    std::string decodeError;
    std::exception_ptr decodeFailure;
    std::string encodeError;
    {
        std::jthread decoder([&] {
            try {
                std::string warning;
                decodeError = decodeJpeg(&source.Pub, nullptr, 0, decoded, warning, 0, nullptr, reducer.get());
            } catch (...) {
                decodeFailure = std::current_exception();
            }
        });
        PipeDestination destination{};
        destination.Pub.init_destination = pipeInitDestination;
        destination.Pub.empty_output_buffer = pipeEmptyOutputBuffer;
        destination.Pub.term_destination = pipeTermDestination;
        destination.Pipe = &pipe;
        unsigned char* unused = nullptr;
        unsigned long unusedSize = 0;
        try {
            encodeError = encodeJpeg(APicture, AQuality, &destination.Pub, unused, unusedSize,
                                     ARowsReady ? &ARowsReady : nullptr);
        } catch (...) {
            pipe.Close();
            throw;
        }
        // Whatever happened, the decoder must not wait for more.
        pipe.Close();
    }
    if (!encodeError.empty())
        throw ImagingError("Cannot encode JPEG: " + encodeError);
    if (decodeFailure)
        std::rethrow_exception(decodeFailure);
    if (!decodeError.empty())
        throw ImagingError(decodeError);
    std::size_t total = 0;
    for (const BytePipe::Block& block : pipe.Blocks)
        total += block.Size;
    // Appended block by block into room taken once: no pass that zeroes
    // the file's bytes before they are copied in, and no copy in between.
    if (AStream.Position() == AStream.Size()) {
        std::vector<std::uint8_t>& bytes = AStream.Data();
        bytes.reserve(bytes.size() + total);
        for (const BytePipe::Block& block : pipe.Blocks)
            bytes.insert(bytes.end(), block.Data.get(), block.Data.get() + block.Size);
        AStream.Seek(AStream.Size());
    } else {
        for (const BytePipe::Block& block : pipe.Blocks)
            AStream.WriteBuffer(block.Data.get(), block.Size);
    }
    ADecoded = reducer ? std::move(reducer->Result()) : std::move(decoded);
}

} // namespace quadrata

namespace quadrata {

struct TJpegRowDecoding::State {
    TMemoryStream Bytes;
    TBitmap32& Picture;
    TRowProgress Progress;
    std::string Prefix; // names the file in errors
    std::string Error;
    std::string Warning;
    std::exception_ptr Failure; // anything but the decoder's own errors
    std::jthread Thread;        // last: it is joined before the rest goes

    State(TMemoryStream bytes, TBitmap32& picture, std::int32_t height)
        : Bytes(std::move(bytes)), Picture(picture), Progress(height) {}
};

TJpegRowDecoding::TJpegRowDecoding(TMemoryStream ABytes, TBitmap32& APicture, const std::string& AFileName) {
    const std::string prefix = AFileName.empty() ? std::string() : "Cannot open '" + ExtractFileName(AFileName) + "': ";
    const std::size_t start = std::min(ABytes.Position(), ABytes.Size());
    if (ABytes.Size() - start < 4)
        throw ImagingError(prefix + "Not a JPEG file (no data)");
    // The header alone, for the size (refused sizes are an error here).
    TBitmap32 sized;
    std::string warning;
    std::pair<std::int32_t, std::int32_t> size{0, 0};
    const std::string error =
        decodeJpeg(nullptr, ABytes.Memory() + start, ABytes.Size() - start, sized, warning, -1, &size);
    if (!error.empty())
        throw ImagingError(prefix + error);
    const auto [w, h] = size;
    try {
        CheckDecodeSize(w, h, "JPEG");
        sized.SetSizeUninitialized(w, h);
    } catch (const ImagingError& e) {
        throw ImagingError(prefix + e.what());
    }
    APicture = std::move(sized);
    state_ = std::make_unique<State>(std::move(ABytes), APicture, h);
    state_->Prefix = prefix;
    State& s = *state_;
    s.Thread = std::jthread([&s, start] {
        try {
            s.Error = decodeJpeg(nullptr, s.Bytes.Memory() + start, s.Bytes.Size() - start, s.Picture, s.Warning, 0,
                                 nullptr, nullptr, &s.Progress);
        } catch (...) {
            s.Failure = std::current_exception();
        }
        s.Bytes = TMemoryStream(); // the file's bytes have served; the rest of the work may use their memory
        if (s.Error.empty() && !s.Failure)
            s.Progress.Done(0, s.Progress.Rows());
        else
            s.Progress.Fail();
    });
}

TJpegRowDecoding::~TJpegRowDecoding() = default;

std::int32_t TJpegRowDecoding::WaitFor(std::int32_t rows) {
    return state_->Progress.WaitFor(rows);
}

void TJpegRowDecoding::Finish(std::string* ADataWarning) {
    State& s = *state_;
    if (s.Thread.joinable())
        s.Thread.join();
    if (s.Failure)
        std::rethrow_exception(s.Failure);
    if (!s.Error.empty())
        throw ImagingError(s.Prefix + s.Error);
    if (ADataWarning)
        *ADataWarning = s.Warning;
}

} // namespace quadrata
