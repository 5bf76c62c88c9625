// Encoding a picture while a second thread decodes the bytes as they come
// (SaveToJpegStreamDecoding), and decoding a JPEG on a thread of its own
// while its top rows are already in use (TJpegRowDecoding). Both run the
// codec's own decoder and encoder (JpegInternal.h).
#include "JpegPipe.h"

#include "EditBitmapUtils.h"
#include "FileNames.h"
#include "JpegInternal.h"
#include "RowProgress.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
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

using jpeg_internal::decodeJpeg;
using jpeg_internal::encodeJpeg;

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
