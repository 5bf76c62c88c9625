// Rendering core timings: the warp renderers, the pixel enhancer and the
// display filter chain on photo-sized buffers.
//   build/release/bench/render_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include "BenchPictures.h"
#include "ColorEffects.h"
#include "FilterChain.h"
#include "PixEnhancer.h"
#include "WarpBitmapUtils.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>

using namespace quadrata;

namespace {

const TBitmap32& Photo() {
    static const TBitmap32 photo = bench::PhotoLike(4000, 3000);
    return photo;
}

// A mild perspective: the corners a few percent inside a 3600 x 2700 output.
TWarpCorners MildPerspective(long double scale) {
    return TWarpCorners{
        {60 * scale, 40 * scale}, {3550 * scale, 10 * scale}, {20 * scale, 2680 * scale}, {3590 * scale, 2650 * scale}};
}

void BM_DrawWarped(benchmark::State& state) {
    TBitmap32 dst;
    dst.SetSize(3600, 2700, clBlack);
    std::int32_t mlt = 0;
    for (auto _ : state) {
        mlt = DrawWarped(dst, Photo(), MildPerspective(1), clBlack);
        benchmark::DoNotOptimize(dst.Bits());
    }
    state.counters["Mlt"] = mlt;
}
BENCHMARK(BM_DrawWarped)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DrawWarpedNearestFullSize(benchmark::State& state) {
    TBitmap32 dst;
    dst.SetSize(3600, 2700, clBlack);
    for (auto _ : state) {
        DrawWarpedNearest(dst, Photo(), MildPerspective(1));
        benchmark::DoNotOptimize(dst.Bits());
    }
}
BENCHMARK(BM_DrawWarpedNearestFullSize)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DrawWarpedPreview(benchmark::State& state) {
    TBitmap32 dst;
    dst.SetSize(470, 375, clBlack);
    for (auto _ : state) {
        DrawWarpedPreview(dst, Photo(), MildPerspective(470.0L / 3600));
        benchmark::DoNotOptimize(dst.Bits());
    }
}
BENCHMARK(BM_DrawWarpedPreview)->Unit(benchmark::kMillisecond)->UseRealTime();

const TBitmap32& Output() {
    static const TBitmap32 output = bench::PhotoLike(3600, 2700);
    return output;
}

// Each iteration works on a fresh copy; the copy is timed apart and not counted.
template <class Work> void OnCopies(benchmark::State& state, Work work) {
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<TBitmap32> copy = Output().Clone();
        state.ResumeTiming();
        work(*copy);
        benchmark::DoNotOptimize(copy->Bits());
    }
}

void BM_PixEnhance(benchmark::State& state) {
    OnCopies(state, [](TBitmap32& b) { PixEnhance(b, 4, 3); });
}
BENCHMARK(BM_PixEnhance)->Unit(benchmark::kMillisecond)->UseRealTime();

// Contrast, a levelled effect and a colour fringe; the effect by code.
void BM_ApplyFilterChain(benchmark::State& state) {
    TFilterParams p;
    p.ContrastPos = 10;
    p.CenterPos = -5;
    p.EffectCode = std::int32_t(state.range(0));
    p.FringeMode = TFringeMode::Color;
    p.FringeWidthPos = 20;
    p.FringeWeightPos = 0;
    p.FringeColor = 0x204060;
    OnCopies(state, [&](TBitmap32& b) { ApplyFilterChain(b, p); });
}
BENCHMARK(BM_ApplyFilterChain)
    ->Arg(ceSepia + 5)
    ->Arg(ceVivid + 5)
    ->Arg(ceMonochrome + 5)
    ->Arg(ceDeepRed + 5)
    ->Arg(ceDeepYellow + 5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
