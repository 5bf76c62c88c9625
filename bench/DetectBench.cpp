// Time to find the subject in a 12 MP photo (4000 x 3000), the reduction to
// the working copy included; and the snap targets' search. The CPU column
// is the whole process's, so that work OpenCV hands to its own threads
// counts too.
#include "SubjectDetector.h"
#include "SyntheticScene.h"

#include <benchmark/benchmark.h>

using namespace quadrata;
using namespace quadrata::detect;

namespace {

const scenes::TScene& Scene(scenes::TSceneKind kind) {
    static scenes::TScene cache[scenes::kSceneKindCount];
    scenes::TScene& s = cache[int(kind)];
    if (!s.Photo.HasPixels()) {
        scenes::TSceneOptions o;
        o.Kind = kind;
        o.Width = 4000;
        o.Height = 3000;
        o.Seed = 7;
        s = scenes::MakeScene(o);
    }
    return s;
}

void BM_DetectSubject(benchmark::State& state) {
    const auto& scene = Scene(scenes::TSceneKind(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(DetectSubject(scene.Photo));
    state.SetLabel(std::string(scenes::SceneKindName(scenes::TSceneKind(state.range(0)))));
}
BENCHMARK(BM_DetectSubject)->DenseRange(0, scenes::kSceneKindCount - 1)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

void BM_DetectSubject_NoSubject(benchmark::State& state) {
    const TBitmap32 photo = scenes::MakeEmptyPhoto(4000, 3000, 3);
    for (auto _ : state)
        benchmark::DoNotOptimize(DetectSubject(photo));
}
BENCHMARK(BM_DetectSubject_NoSubject)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_SnapTargetsFind(benchmark::State& state) {
    const auto& scene = Scene(scenes::TSceneKind::Plain);
    for (auto _ : state)
        benchmark::DoNotOptimize(TSnapTargets::Find(scene.Photo));
}
BENCHMARK(BM_SnapTargetsFind)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

} // namespace

BENCHMARK_MAIN();
