// CPU time to straighten a 12 MP photo (4000 x 3000) from its lines: the
// reduction, the segments and the estimate, for each mode; the process's CPU
// time (every thread OpenCV may use counts). Also the photo without straight
// structure, which must be turned down quickly.
#include "FacadeScene.h"
#include "Upright.h"

#include <benchmark/benchmark.h>

using namespace quadrata;
using namespace quadrata::upright;

namespace {

const TBitmap32& Photo(bool structure) {
    static TBitmap32 cache[2];
    TBitmap32& photo = cache[structure ? 1 : 0];
    if (!photo.HasPixels()) {
        scenes::TCamera camera;
        camera.Width = 4000;
        camera.Height = 3000;
        camera.Pitch = 18;
        camera.Roll = 2.5;
        camera.Yaw = -9;
        camera.Focal = 0.9 * camera.Width;
        scenes::TFacade facade;
        facade.Distance = 20;
        facade.Seed = 3;
        photo = scenes::RenderFacade(camera, facade, false, structure);
    }
    return photo;
}

void BM_Upright(benchmark::State& state) {
    const TUprightMode mode = TUprightMode(state.range(0));
    const TBitmap32& photo = Photo(true);
    for (auto _ : state)
        benchmark::DoNotOptimize(EstimateUpright(photo, mode, 0));
    state.SetLabel(std::string(UprightModeName(mode)));
}
BENCHMARK(BM_Upright)
    ->Arg(int(TUprightMode::Level))
    ->Arg(int(TUprightMode::Vertical))
    ->Arg(int(TUprightMode::Full))
    ->Arg(int(TUprightMode::Auto))
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

void BM_FindSegments(benchmark::State& state) {
    const TBitmap32& photo = Photo(true);
    for (auto _ : state)
        benchmark::DoNotOptimize(FindSegments(photo));
}
BENCHMARK(BM_FindSegments)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

void BM_Upright_NoStructure(benchmark::State& state) {
    const TBitmap32& photo = Photo(false);
    for (auto _ : state)
        benchmark::DoNotOptimize(EstimateUpright(photo, TUprightMode::Auto, 0));
}
BENCHMARK(BM_Upright_NoStructure)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
