// The window's subject mode timed offscreen on a 12 MP photo: one live
// output frame into a 1600 x 1000 view, entering subject mode, a zoom step
// with the view redrawn, and an undo.
//   build/release/bench/subject_mode_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include "BenchPictures.h"
#include "MainForm.h"
#include "SubjectView.h"

#include <QAction>
#include <QApplication>
#include <QTabWidget>

#include <benchmark/benchmark.h>

#include <cstdlib>

using namespace quadrata;

namespace {

class NoDialogs final : public TDialogs {
public:
    bool AskYesNo(const QString&, const QString&) override { return true; }
    bool AskOkCancel(const QString&, const QString&) override { return true; }
    void ShowMessage(const QString&) override {}
    void ShowError(const QString&) override {}
    std::optional<QString> GetOpenFileName(const TFileDialogRequest&) override { return std::nullopt; }
    std::optional<QString> GetSaveFileName(const TFileDialogRequest&) override { return std::nullopt; }
    std::optional<TColor> ChooseColor(TColor, const TCustomColors&) override { return std::nullopt; }
};

// One window with the photo in subject mode; the window is narrow, so the
// live output goes to the output page.
TForm1& Window() {
    static TForm1* form = [] {
        auto* f = new TForm1(std::make_unique<NoDialogs>(), QStringLiteral("/dev/null/quadrata-bench.ini"));
        f->show();
        *f->SrcBitmap = bench::PhotoLike(4000, 3000);
        f->SubjectView->SetPhoto(f->SrcBitmap.get(), clWhite);
        f->ResizeSourceViewTo(900, 700);
        QApplication::processEvents();
        f->InitWarpAndCutOut();
        f->SubjectView->SetCorners({{{300, 200}, {3700, 350}, {150, 2800}, {3900, 2650}}});
        return f;
    }();
    return *form;
}

void BM_LiveFrame(benchmark::State& state) {
    TForm1& f = Window();
    f.SetSubjectMode(true);
    // The output page's view at 1600 x 1000: the live frame is the output's
    // proportions fitted into it.
    f.PaintBoxDst->resize(1600, 1000);
    for (auto _ : state) {
        f.RenderLiveFrame();
        benchmark::DoNotOptimize(f.LiveBitmap->Bits());
    }
    state.counters["width"] = f.LiveBitmap->Width();
    state.counters["height"] = f.LiveBitmap->Height();
}
BENCHMARK(BM_LiveFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EnterSubjectMode(benchmark::State& state) {
    TForm1& f = Window();
    for (auto _ : state) {
        state.PauseTiming();
        f.SetSubjectMode(false);
        QApplication::processEvents();
        state.ResumeTiming();
        f.SetSubjectMode(true);
        // The first paint of the subject view renders the photo at its zoom.
        f.SubjectView->repaint();
    }
}
BENCHMARK(BM_EnterSubjectMode)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ZoomStep(benchmark::State& state) {
    TForm1& f = Window();
    f.SetSubjectMode(true);
    bool in = true;
    for (auto _ : state) {
        f.SubjectView->ZoomBy(in ? 1.25 : 0.8, QPointF(200, 150));
        f.SubjectView->repaint();
        in = !in;
    }
}
BENCHMARK(BM_ZoomStep)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Undo(benchmark::State& state) {
    TForm1& f = Window();
    f.SetSubjectMode(true);
    for (auto _ : state) {
        state.PauseTiming();
        TQuad q = f.SubjectView->Corners();
        q[0].X += 1;
        f.SubjectView->SetCorners(q);
        f.RecordPlacement("bench");
        QApplication::processEvents();
        state.ResumeTiming();
        f.ActionUndo->trigger();
        f.SubjectView->repaint();
    }
}
BENCHMARK(BM_Undo)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
