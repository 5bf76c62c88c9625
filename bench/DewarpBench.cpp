// CPU for a bent page in a 12 MP photo (3000 x 4000) on one core: the fit
// alone (corners given), and the whole plan and make of --model curved (the
// page's search, the fit, the flat page's render into 1600 pixels on the
// longer side) beside the perspective model's.
// CPU is the whole process's (OpenCV may use worker threads).
#include "CurvedScene.h"
#include "PageDewarp.h"
#include "PhotoPlan.h"

#include <benchmark/benchmark.h>

using namespace quadrata;

namespace {

const dewarp::scenes::TCurvedPage& Page() {
    static const dewarp::scenes::TCurvedPage page = [] {
        dewarp::scenes::TCurvedPageOptions o;
        o.PageWidth = 2300;
        o.PageHeight = 3260;
        o.PhotoWidth = 3000;
        o.PhotoHeight = 4000;
        o.Depth = 0.08;
        o.Samples = 1;
        return dewarp::scenes::MakeCurvedPage(o);
    }();
    return page;
}

void BM_FitPage(benchmark::State& state) {
    const auto& page = Page();
    for (auto _ : state)
        benchmark::DoNotOptimize(dewarp::FitPage(page.Photo, page.Corners, 0));
}
BENCHMARK(BM_FitPage)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

void planAndMake(benchmark::State& state, TWarpModel model) {
    const auto& page = Page();
    TPhotoRecipe r;
    r.Model = model;
    r.SubjectAuto = true;
    r.AspectEstimated = true;
    const TMemoryStream noExif;
    bool applied = false;
    for (auto _ : state) {
        const TOutputPlan plan = PlanOutput(page.Photo, noExif, r);
        TBitmap32 out;
        MakePlannedOutput(out, page.Photo, plan, r, 1);
        applied = plan.Dewarp && plan.Dewarp->Applied;
        benchmark::DoNotOptimize(out.Bits());
    }
    state.counters["applied"] = applied;
}

void BM_PlanAndMake_Curved(benchmark::State& state) {
    planAndMake(state, TWarpModel::Curved);
}
BENCHMARK(BM_PlanAndMake_Curved)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

void BM_PlanAndMake_Perspective(benchmark::State& state) {
    planAndMake(state, TWarpModel::Perspective);
}
BENCHMARK(BM_PlanAndMake_Perspective)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
