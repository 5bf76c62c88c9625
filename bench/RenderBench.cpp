// Rendering core timings: the warp renderers, the pixel enhancer and the
// display filter chain on photo-sized buffers.
//   build/release/bench/render_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include "BenchPictures.h"
#include "ColorEffects.h"
#include "FilterChain.h"
#include "PixEnhancer.h"
#include "WarpBitmapUtils.h"
#include "WideKernels.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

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

// Where the 4000 x 3000 photo's corners go and the output they go into. The
// table covers the placements whose costs differ: corners on whole numbers
// (where many sub-samples fall on cell boundaries), reductions, perspectives,
// a large enlargement (a high sampling factor), corners so far out that
// almost every sub-sample misses the output, and all corners on one point.
struct TPlacement {
    const char* Name;
    std::int32_t Width;
    std::int32_t Height;
    TWarpCorners Corners;
    std::int32_t ExpectedMlt; // checked in the setup when non-zero
};

TWarpCorners Unmoved(long double w, long double h) {
    return TWarpCorners{{0, 0}, {w, 0}, {0, h}, {w, h}};
}

const std::vector<TPlacement>& Placements() {
    static const std::vector<TPlacement> table = {
        {"identity", 4000, 3000, Unmoved(4000, 3000), 0},
        {"unmoved_half_2000", 2000, 1500, Unmoved(2000, 1500), 0},
        {"unmoved_3000", 3000, 2250, Unmoved(3000, 2250), 0},
        {"unmoved_3600", 3600, 2700, Unmoved(3600, 2700), 0},
        {"mild_perspective", 3600, 2700, MildPerspective(1), 0},
        // A keystone: the top edge much narrower than the bottom, two corners outside.
        {"strong_perspective", 3600, 2700, TWarpCorners{{700, 250}, {3300, -100}, {-150, 2600}, {3500, 2950}}, 0},
        // The photo's longest edge becomes 21000 px (7 x its 3000 px side), so
        // a 3600 x 2700 window of it is a small subject enlarged; stretch 7
        // gives the sampling factor 9.
        {"enlarged_mlt9", 3600, 2700, TWarpCorners{{-8700, -6525}, {12300, -6525}, {-8700, 9225}, {12300, 9225}}, 9},
        {"far_outside", 3600, 2700, TWarpCorners{{-1e7L, -1e7L}, {1e7L, -1e7L}, {-1e7L, 1e7L}, {1e7L, 1e7L}}, 0},
        {"one_point", 3600, 2700, TWarpCorners{{1800, 1350}, {1800, 1350}, {1800, 1350}, {1800, 1350}}, 0},
    };
    return table;
}

// The quality warp of the whole photo into the placement's output, with
// `workers` bands accumulated at once (0: one per core).
void DrawWarpedPlacement(benchmark::State& state, const TPlacement& p, int workers) {
    const std::int32_t expected = DrawWarpedFactor(Photo(), p.Corners);
    if (p.ExpectedMlt != 0 && expected != p.ExpectedMlt) {
        state.SkipWithError("the placement does not give the sampling factor it is meant to");
        return;
    }
    TBitmap32 dst;
    dst.SetSize(p.Width, p.Height, clBlack);
    std::int32_t mlt = 0;
    for (auto _ : state) {
        mlt = DrawWarped(dst, Photo(), p.Corners, clBlack, workers);
        benchmark::DoNotOptimize(dst.Bits());
    }
    state.counters["Mlt"] = mlt;
}

// DrawWarpedPlacement with the AVX2 kernels turned off: the baseline
// x86-64 kernels that processors without AVX2 run.
void DrawWarpedBaseline(benchmark::State& state, const TPlacement& p, int workers) {
    warp_detail::AllowWideKernels(false);
    DrawWarpedPlacement(state, p, workers);
    warp_detail::AllowWideKernels(true);
}

// The placement's corners scaled so that its output fits a view of
// viewWidth x viewHeight, as the source view shows it.
TWarpCorners FittedToView(const TPlacement& p, std::int32_t viewWidth, std::int32_t viewHeight) {
    const long double scale = std::min((long double)viewWidth / p.Width, (long double)viewHeight / p.Height);
    TWarpCorners corners = p.Corners;
    for (int i = 0; i < 4; ++i)
        corners[i] = {corners[i].X * scale, corners[i].Y * scale};
    return corners;
}

// The source view's preview of the same placement, scaled to fit a view of
// viewWidth x viewHeight.
void DrawWarpedPreviewPlacement(benchmark::State& state, const TPlacement& p, std::int32_t viewWidth,
                                std::int32_t viewHeight) {
    const TWarpCorners corners = FittedToView(p, viewWidth, viewHeight);
    TBitmap32 dst;
    dst.SetSize(viewWidth, viewHeight, clBlack);
    const TBitmap32& photo = Photo(); // made before the timing
    for (auto _ : state) {
        DrawWarpedPreview(dst, photo, corners);
        benchmark::DoNotOptimize(dst.Bits());
    }
    // The width the photo is first shrunk to (0 when drawn unreduced).
    state.counters["ReducedWidth"] = PreviewReduction(Photo(), corners).Width;
}

// Frames of a marker drag in the same view: one corner moves by a pixel from
// frame to frame, the reduced copy of the photo is kept between frames
// (TPreviewSource) and made again only when the reduction changes.
void DrawWarpedPreviewDrag(benchmark::State& state, const TPlacement& p, std::int32_t viewWidth,
                           std::int32_t viewHeight) {
    const TWarpCorners corners = FittedToView(p, viewWidth, viewHeight);
    TBitmap32 dst;
    dst.SetSize(viewWidth, viewHeight, clBlack);
    TPreviewSource kept;
    std::int64_t frame = 0;
    const TBitmap32& photo = Photo(); // made before the timing
    for (auto _ : state) {
        TWarpCorners moved = corners;
        moved.RightBottom.X -= (frame++ % 8) * 1.0L;
        DrawWarpedPreview(dst, photo, moved, kept);
        benchmark::DoNotOptimize(dst.Bits());
    }
    state.counters["Reductions"] = double(kept.Reductions());
}

// The window's frames of the same placement (DrawPreviewFrame): the photo's
// smaller copies are made once before the timing, as the window keeps them
// per photo. A "View" frame makes the copy reduced for its placement again
// (a new zoom or view size); a "Drag" frame moves one corner by a pixel and
// keeps it, as a marker drag does.
void WindowPreviewPlacement(benchmark::State& state, const TPlacement& p, std::int32_t viewWidth,
                            std::int32_t viewHeight, bool drag) {
    const TWarpCorners corners = FittedToView(p, viewWidth, viewHeight);
    TBitmap32 dst;
    dst.SetSize(viewWidth, viewHeight, clBlack);
    const TBitmap32& photo = Photo();
    TPreviewFrames kept;
    DrawPreviewFrame(dst, photo, corners, kept);
    std::int64_t frame = 0;
    for (auto _ : state) {
        TWarpCorners moved = corners;
        if (drag)
            moved.RightBottom.X -= (frame++ % 8) * 1.0L;
        else
            kept.ClearPlacement();
        DrawPreviewFrame(dst, photo, moved, kept);
        benchmark::DoNotOptimize(dst.Bits());
    }
    state.counters["Reductions"] = double(kept.Reductions());
    state.counters["Pyramids"] = double(kept.Pyramids());
}

// Registered by name, e.g. BM_DrawWarped/identity, so one placement can be
// picked with --benchmark_filter.
const bool placementsRegistered = [] {
    // One benchmark per placement; CPU time is the whole process's, so that
    // it shows the work of all workers.
    const auto forEachPlacement = [](const std::string& AName, auto AFunction, auto... AArgs) {
        for (const TPlacement& p : Placements())
            benchmark::RegisterBenchmark((AName + "/" + p.Name).c_str(), AFunction, p, AArgs...)
                ->Unit(benchmark::kMillisecond)
                ->MeasureProcessCPUTime()
                ->UseRealTime();
    };
    forEachPlacement("BM_DrawWarped", DrawWarpedPlacement, 0);
    forEachPlacement("BM_DrawWarpedOneWorker", DrawWarpedPlacement, 1);
    forEachPlacement("BM_DrawWarpedBaselineOneWorker", DrawWarpedBaseline, 1);
    forEachPlacement("BM_DrawWarpedPreviewView", DrawWarpedPreviewPlacement, 1600, 1000);
    // The largest view the window is meant for.
    forEachPlacement("BM_DrawWarpedPreviewView2560", DrawWarpedPreviewPlacement, 2560, 1440);
    forEachPlacement("BM_DrawWarpedPreviewDrag", DrawWarpedPreviewDrag, 1600, 1000);
    forEachPlacement("BM_DrawWarpedPreviewDrag2560", DrawWarpedPreviewDrag, 2560, 1440);
    forEachPlacement("BM_WindowPreviewView", WindowPreviewPlacement, 1600, 1000, false);
    forEachPlacement("BM_WindowPreviewView2560", WindowPreviewPlacement, 2560, 1440, false);
    forEachPlacement("BM_WindowPreviewDrag", WindowPreviewPlacement, 1600, 1000, true);
    forEachPlacement("BM_WindowPreviewDrag2560", WindowPreviewPlacement, 2560, 1440, true);
    return true;
}();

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

// The output view's first draw of a 3600 x 2700 output into 1400 x 1050:
// DrawTo's area average on one thread (arg 0) and ShrinkInto's, the same
// bytes, in bands on the cores (arg 1).
void BM_ShrinkOutputIntoView(benchmark::State& state) {
    TBitmap32 view;
    view.SetSize(1400, 1050, clBlack);
    for (auto _ : state) {
        if (state.range(0) != 0)
            ShrinkInto(Output(), view);
        else
            Output().DrawTo(view, Rect(0, 0, 1400, 1050));
        benchmark::DoNotOptimize(view.Bits());
    }
}
BENCHMARK(BM_ShrinkOutputIntoView)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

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

// The output view while a filter slider is dragged: the chain over a
// 1600 x 1000 view of the output.
void BM_ApplyFilterChainView(benchmark::State& state) {
    static const TBitmap32 view = bench::PhotoLike(1600, 1000);
    TFilterParams p;
    p.ContrastPos = 10;
    p.EffectCode = ceSepia + 5;
    p.FringeMode = TFringeMode::Color;
    p.FringeWidthPos = 20;
    p.FringeColor = 0x204060;
    TBitmap32 copy;
    for (auto _ : state) {
        state.PauseTiming();
        copy = std::move(*view.Clone());
        state.ResumeTiming();
        ApplyFilterChain(copy, p);
        benchmark::DoNotOptimize(copy.Bits());
    }
}
BENCHMARK(BM_ApplyFilterChainView)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

} // namespace

BENCHMARK_MAIN();
