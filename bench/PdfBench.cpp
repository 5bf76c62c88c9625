// The PDF of a stack: assembling 100 made JPEG pages (their bytes kept) into
// one file; making a lossless page.
#include "BenchPictures.h"
#include "PdfDocument.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

using namespace quadrata;
using namespace quadrata::pdf;

namespace {

// The picture is encoded once at quality 94, and those same bytes are used for all 100 pages, so
// the setup pays for a single encode.
std::vector<TPdfPage> hundredJpegPages() {
    TMemoryStream jpeg;
    bench::PhotoLike(1700, 2400).SaveToJpegStream(jpeg, 94);
    std::vector<TPdfPage> pages;
    for (int i = 0; i < 100; ++i)
        pages.push_back(JpegPage(jpeg.Data()));
    return pages;
}

void BM_WritePdf100Jpeg(benchmark::State& state) {
    const std::vector<TPdfPage> pages = hundredJpegPages();
    // The process id in the name keeps two runs at once from writing to the same file.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("quadrata-bench-" + std::to_string(::getpid()) + ".pdf")).string();
    for (auto _ : state)
        WritePdf(path, pages, {});
    std::filesystem::remove(path);
}
BENCHMARK(BM_WritePdf100Jpeg)->Unit(benchmark::kMillisecond);

void BM_LosslessPage(benchmark::State& state) {
    const TBitmap32 picture = bench::PhotoLike(1700, 2400);
    for (auto _ : state)
        benchmark::DoNotOptimize(LosslessPage(picture).Data.size());
}
BENCHMARK(BM_LosslessPage)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
