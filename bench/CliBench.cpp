// The whole road of one photo (decode, warp, enhancer level 3, an effect,
// encode with Exif, write) for a 12-megapixel JPEG into a 3600-pixel output,
// next to ImageMagick's perspective and bilinear distortions of the same file
// to the same size and quality, all in one run.
#include "CliOptions.h"
#include "CliRunner.h"
#include "PhotoPlan.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include <benchmark/benchmark.h>
#include <unistd.h>

using namespace quadrata;
using namespace quadrata::cli;
namespace fs = std::filesystem;

namespace {

const fs::path& WorkDir() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("quadrata-cli-bench-" + std::to_string(::getpid()));
        fs::create_directories(d);
        // A photo-like 4000 x 3000 JPEG.
        TBitmap32 b;
        b.SetSize(4000, 3000, clBlack);
        std::mt19937 rng(1);
        for (std::int32_t y = 0; y < 3000; ++y)
            for (std::int32_t x = 0; x < 4000; ++x) {
                const std::uint32_t n = rng() & 15;
                b.ScanLine(y)[x] = MakePixel((x / 16 + n) & 255, (y / 12 + n) & 255, ((x + y) / 28 + n) & 255);
            }
        TMemoryStream s;
        b.SaveToJpegStream(s, 92);
        s.SaveToFile((d / "photo.jpg").string());
        return d;
    }();
    return dir;
}

// A mild perspective: the photo's corners pulled in at the top.
constexpr const char* kCorners = "150,40 3450,0 -60,2700 3660,2700";

void BM_QuadrataWholeRoad(benchmark::State& state) {
    const fs::path dir = WorkDir();
    const TCliOptions options =
        ParseCliOptions({(dir / "photo.jpg").string(), "-o", (dir / "out.jpg").string(), "--size", "3600x2700",
                         "--corners", kCorners, "--enhance", "3", "--effect", "30005", "--quality", "94", "--force"});
    const std::vector<TJob> jobs = PlanJobs(options);
    for (auto _ : state) {
        const TJobResult r = ProcessPhoto(options, jobs.front());
        if (!r.Ok)
            state.SkipWithError(r.Message.c_str());
    }
}
BENCHMARK(BM_QuadrataWholeRoad)->Unit(benchmark::kMillisecond)->UseRealTime();

void RunConvert(benchmark::State& state, const std::string& method) {
    if (std::system("command -v convert > /dev/null 2>&1") != 0) {
        state.SkipWithError("ImageMagick convert is not installed");
        return;
    }
    const fs::path dir = WorkDir();
    // Pairs of source and destination corners, clockwise from the top left:
    // the same corners as above.
    const std::string args = "0,0 150,40 4000,0 3450,0 4000,3000 3660,2700 0,3000 -60,2700";
    const std::string cmd = "convert " + (dir / "photo.jpg").string() +
                            " -virtual-pixel white -define distort:viewport=3600x2700+0+0 -distort " + method + " '" +
                            args + "' -quality 94 " + (dir / ("im-" + method + ".jpg")).string();
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0)
            state.SkipWithError("convert failed");
}

void BM_ImageMagickPerspective(benchmark::State& state) {
    RunConvert(state, "Perspective");
}
BENCHMARK(BM_ImageMagickPerspective)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ImageMagickBilinearForward(benchmark::State& state) {
    RunConvert(state, "BilinearForward");
}
BENCHMARK(BM_ImageMagickBilinearForward)->Unit(benchmark::kMillisecond)->UseRealTime();

// The window's Make of the same photo (decoded, corners unmoved, 3600 x 2700,
// enhancer 3, with or without sepia) up to its first view of 1400 x 1050,
// both ways in one run: the steps in turn as the window took them before
// (warp, enhancer in bands, the filtered copy, the view's DrawTo), and the
// enhancer with the filters beside the warp and the view shrunk on the cores.
void BM_WindowMakeSteps(benchmark::State& state) {
    const bool beside = state.range(0) != 0;
    const bool sepia = state.range(1) != 0;
    static const TBitmap32 photo = [] {
        TBitmap32 b;
        b.LoadFromFile((WorkDir() / "photo.jpg").string());
        return b;
    }();
    TPhotoRecipe recipe;
    recipe.Corners = TFourPoints{{{0, 0}, {3600, 0}, {0, 2700}, {3600, 2700}}};
    recipe.Size = TOutputSize{3600, 2700};
    recipe.Enhance = 3;
    TFilterParams filters;
    if (sepia)
        filters.EffectCode = 30005;
    const TOutputPlan plan = PlanOutput(photo, {}, recipe);
    TBitmap32 output, filtered, view;
    for (auto _ : state) {
        view.SetSize(1400, 1050, clBlack);
        if (beside) {
            MakeFinishedOutput(output, photo, plan, recipe, filters, &filtered, 0);
            ShrinkInto(filtered.HasPixels() ? filtered : output, view);
        } else {
            MakePlannedOutput(output, photo, plan, recipe, 0);
            const std::unique_ptr<TBitmap32> copy = FilteredCopy(output, filters);
            (copy ? *copy : output).DrawTo(view, Rect(0, 0, 1400, 1050));
        }
        benchmark::DoNotOptimize(view.Bits());
    }
}
BENCHMARK(BM_WindowMakeSteps)
    ->ArgNames({"beside", "sepia"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
