// Exif parsing, writing and JPEG segment rewriting.
//   build/<dir>/bench/exif_bench --benchmark_min_time=1
#include "EditBitmapUtils.h"
#include "ExifUtils.h"

#include <filesystem>

#include <benchmark/benchmark.h>

using namespace quadrata;

namespace {

// The Exif block of a camera file with a maker note, GPS and a thumbnail,
// or an empty block when the sample pictures are absent.
TMemoryStream cameraBlock() {
    // Stays empty when the sample file is missing; callers treat a size of zero as the sign to
    // skip.
    TMemoryStream block;
    const std::string file = std::string(QUADRATA_FIXTURES_DIR) + "/apple_iphone6_mm_gps_mnote.jpg";
    if (std::filesystem::exists(file))
        ReadJpegSegmentsFromFile(block, file, kMarkerAPP1);
    return block;
}

TMemoryStream encodedPicture(std::int32_t w, std::int32_t h) {
    // Three channels follow x, y and x xor y, each wrapping every 256 pixels, and the result is
    // encoded at quality 94.
    TBitmap32 bmp;
    bmp.SetSize(w, h, clBlack);
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x)
            bmp.ScanLine(y)[x] =
                MakePixel(std::uint32_t(x & 255), std::uint32_t(y & 255), std::uint32_t((x ^ y) & 255));
    TMemoryStream out;
    bmp.SaveToJpegStream(out, 94);
    return out;
}

void BM_LoadFromStream(benchmark::State& state) {
    const TMemoryStream block = cameraBlock();
    // An empty block means the sample picture is absent, so the benchmark reports an error instead
    // of timing nothing.
    if (block.Size() == 0) {
        state.SkipWithError("sample pictures not found");
        return;
    }
    for (auto _ : state) {
        TExifData exif;
        benchmark::DoNotOptimize(exif.LoadFromStream(block));
    }
    // Throughput counts the Exif block's bytes once per iteration.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(block.Size()));
}
BENCHMARK(BM_LoadFromStream);

void BM_SaveToStream(benchmark::State& state) {
    TExifData exif;
    // A failed load, including the empty block of a missing sample, skips the benchmark.
    if (!exif.LoadFromStream(cameraBlock())) {
        state.SkipWithError("sample pictures not found");
        return;
    }
    for (auto _ : state) {
        TMemoryStream out;
        benchmark::DoNotOptimize(exif.SaveToStream(out, false));
    }
}
BENCHMARK(BM_SaveToStream);

void BM_ReplaceJpegSegment(benchmark::State& state) {
    // The height is three quarters of the width: Arg 1600 gives a 1600 x 1200 picture.
    const TMemoryStream picture = encodedPicture(std::int32_t(state.range(0)), std::int32_t(state.range(0) * 3 / 4));
    const std::vector<std::uint8_t> payload(60000, 0x5A);
    for (auto _ : state) {
        // Each iteration works on a fresh copy, so one rewrite never carries into the next.
        TMemoryStream jpeg = picture;
        benchmark::DoNotOptimize(ReplaceJpegSegment(jpeg, payload.data(), payload.size(), kMarkerAPP1));
    }
    // Throughput here counts the whole encoded picture, not the 60000-byte payload.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(picture.Size()));
}
BENCHMARK(BM_ReplaceJpegSegment)->Arg(1600)->Arg(3600)->Unit(benchmark::kMicrosecond);

// The whole rebuild of a saved picture: decode, thumbnail, write, rewrite.
void BM_UpdateExifForSave(benchmark::State& state) {
    TMemoryStream picture = encodedPicture(std::int32_t(state.range(0)), std::int32_t(state.range(0) * 3 / 4));
    const TMemoryStream block = cameraBlock();
    // Without the sample, the picture keeps no camera Exif block and the rebuild still runs on it.
    if (block.Size() > 0)
        ReplaceJpegSegment(picture, block.Memory(), block.Size(), kMarkerAPP1);
    for (auto _ : state) {
        // A fresh copy each iteration keeps every rebuild starting from the same picture.
        TMemoryStream jpeg = picture;
        benchmark::DoNotOptimize(UpdateExifForSave(jpeg, 120, 50, "(c) Bench", "Quadrata", "Bench"));
    }
}
BENCHMARK(BM_UpdateExifForSave)->Arg(1600)->Arg(3600)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
