// Codec and turn speed on photo-sized synthetic pictures.
// QUADRATA_BENCH_WRITE=<folder> also writes them, for comparison with
// command-line codecs on the same data.
#include "BenchPictures.h"
#include "BitmapTransforms.h"
#include "EditBitmapUtils.h"

#include <cstdlib>
#include <random>

#include <benchmark/benchmark.h>

using namespace quadrata;

namespace {

using bench::PhotoLike;

// Encodes the 4000 x 3000 picture at quality 90 only on the first call; the function-local static
// then hands every later caller the same stream, and the optional file is written only that once.
const TMemoryStream& Jpeg12Mp() {
    static const TMemoryStream stream = [] {
        TMemoryStream s;
        PhotoLike(4000, 3000).SaveToJpegStream(s, 90);
        if (const char* dir = std::getenv("QUADRATA_BENCH_WRITE"))
            s.SaveToFile(std::string(dir) + "/photo-4000x3000.jpg");
        return s;
    }();
    return stream;
}

void BM_DecodeJpeg12Mp(benchmark::State& state) {
    // A local copy, because the shared stream is const and each read moves its position.
    TMemoryStream s = Jpeg12Mp();
    TBitmap32 b;
    for (auto _ : state) {
        // Rewinds before every decode; without it the second iteration would start reading at the
        // end of the stream.
        s.Seek(0);
        b.LoadFromJpegStream(s);
        benchmark::DoNotOptimize(b.Bits());
    }
}
BENCHMARK(BM_DecodeJpeg12Mp)->Unit(benchmark::kMillisecond);

void BM_EncodeJpeg3600x2700Q94(benchmark::State& state) {
    const TBitmap32 b = PhotoLike(3600, 2700);
    if (const char* dir = std::getenv("QUADRATA_BENCH_WRITE")) {
        // The same pixels as a PPM, for timing a command-line encoder on them.
        TMemoryStream ppm;
        // Binary PPM header (width, height, maximum sample 255), which must match the 3600 x 2700
        // bitmap that follows.
        const std::string header = "P6\n3600 2700\n255\n";
        ppm.WriteBuffer(header.data(), header.size());
        for (std::int32_t y = 0; y < b.Height(); ++y)
            for (std::int32_t x = 0; x < b.Width(); ++x) {
                // Each 32-bit pixel is written as three bytes, red, green and blue, with no alpha,
                // row by row from the top as P6 expects.
                const std::uint32_t p = b.ScanLine(y)[x];
                const std::uint8_t rgb[3] = {PixelRed(p), PixelGreen(p), PixelBlue(p)};
                ppm.WriteBuffer(rgb, 3);
            }
        ppm.SaveToFile(std::string(dir) + "/photo-3600x2700.ppm");
    }
    for (auto _ : state) {
        // A new stream for every encode, so its output never piles up on the previous one's.
        TMemoryStream s;
        b.SaveToJpegStream(s, 94);
        benchmark::DoNotOptimize(s.Memory());
    }
}
BENCHMARK(BM_EncodeJpeg3600x2700Q94)->Unit(benchmark::kMillisecond);

void BM_RotateRight12Mp(benchmark::State& state) {
    TBitmap32 b = PhotoLike(4000, 3000);
    for (auto _ : state) {
        // The bitmap is not restored between iterations, so each rotation turns the previous
        // result.
        RotateRight(b);
        benchmark::DoNotOptimize(b.Bits());
    }
}
BENCHMARK(BM_RotateRight12Mp)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
