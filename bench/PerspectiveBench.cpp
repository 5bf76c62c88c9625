// Projective warp timings: a 12 MP photo into a 3600 x 2700 output with a
// mild perspective (one and two threads, and with the baseline kernels
// instead of the AVX2 ones), the same with the subject a small
// part of the photo, and the live-view preview into 1600 x 1000.
//   build/release/bench/perspective_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include "BenchPictures.h"
#include "PerspectiveWarp.h"
#include "WideKernels.h"

#include <benchmark/benchmark.h>

using namespace quadrata;

namespace {

const TBitmap32& Photo() {
    static const TBitmap32 photo = bench::PhotoLike(4000, 3000);
    return photo;
}

// The photo's subject (most of the frame) onto the whole output.
THomography Subject(double x0, double y0, double scale, double outW, double outH) {
    const TQuad subject{TPlanePoint{x0 + 120 * scale, y0 + 90 * scale},
                        {x0 + 3880 * scale, y0 + 40 * scale},
                        {x0 + 60 * scale, y0 + 2950 * scale},
                        {x0 + 3950 * scale, y0 + 2900 * scale}};
    return HomographyFromQuads(subject, RectQuad(outW, outH));
}

void BM_RenderPerspective(benchmark::State& state) {
    TBitmap32 dst;
    dst.SetSize(3600, 2700, clBlack);
    const THomography h = Subject(0, 0, 1, 3600, 2700);
    for (auto _ : state) {
        RenderPerspective(dst, Photo(), h, clWhite, int(state.range(0)));
        benchmark::DoNotOptimize(dst.Bits());
    }
}
BENCHMARK(BM_RenderPerspective)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same with the AVX2 kernels turned off: the baseline x86-64 kernels
// that processors without AVX2 run (one thread; CPU time of the process).
void BM_RenderPerspectiveBaseline(benchmark::State& state) {
    TBitmap32 dst;
    dst.SetSize(3600, 2700, clBlack);
    const THomography h = Subject(0, 0, 1, 3600, 2700);
    warp_detail::AllowWideKernels(false);
    for (auto _ : state) {
        RenderPerspective(dst, Photo(), h, clWhite, 1);
        benchmark::DoNotOptimize(dst.Bits());
    }
    warp_detail::AllowWideKernels(true);
}
BENCHMARK(BM_RenderPerspectiveBaseline)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// A subject a tenth of the photo's width, enlarged into 1800 x 1350: the
// cost follows the output, not the photo.
void BM_RenderPerspectiveSmallSubject(benchmark::State& state) {
    TBitmap32 dst;
    dst.SetSize(1800, 1350, clBlack);
    const THomography h = Subject(1500, 1000, 0.1, 1800, 1350);
    for (auto _ : state) {
        RenderPerspective(dst, Photo(), h, clWhite, 1);
        benchmark::DoNotOptimize(dst.Bits());
    }
}
BENCHMARK(BM_RenderPerspectiveSmallSubject)->Unit(benchmark::kMillisecond);

// The whole photo into a 1600 x 1000 view with its corners moved inwards.
void BM_PerspectivePreview(benchmark::State& state) {
    TBitmap32 dst;
    dst.SetSize(1600, 1000, clBlack);
    const THomography h =
        HomographyFromQuads(RectQuad(4000, 3000), TQuad{TPlanePoint{80, 30}, {1560, 60}, {20, 990}, {1590, 940}});
    for (auto _ : state) {
        RenderPerspectivePreview(dst, Photo(), h, clWhite, int(state.range(0)));
        benchmark::DoNotOptimize(dst.Bits());
    }
}
BENCHMARK(BM_PerspectivePreview)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
