// The real window offscreen, as a user drives it: open a photo, choose the
// pixel enhancer (and with "sepia" the sepia effect), Make at a size, then
// tune a filter. Prints how long Make
// took as the user feels it (command start to the output view drawn) and
// the process's peak resident memory and CPU time, so memory and Make time can be
// compared before and after a change:
//   QT_QPA_PLATFORM=offscreen window_make_run PHOTO [SIZE] [ENHANCER 0..5] [REPEATS] [sepia]
#include "MainForm.h"
#include "ParamsForm.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QElapsedTimer>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace quadrata;

namespace {

class SilentDialogs final : public TDialogs {
public:
    bool AskYesNo(const QString&, const QString&) override { return false; }
    bool AskOkCancel(const QString&, const QString&) override { return true; }
    void ShowMessage(const QString& x) override { std::printf("message: %s\n", qPrintable(x)); }
    void ShowError(const QString& x) override { std::printf("error: %s\n", qPrintable(x)); }
    std::optional<QString> GetOpenFileName(const TFileDialogRequest&) override { return std::nullopt; }
    std::optional<QString> GetSaveFileName(const TFileDialogRequest&) override { return std::nullopt; }
    std::optional<TColor> ChooseColor(TColor, const TCustomColors&) override { return std::nullopt; }
};

// CPU seconds the whole process has used (all threads, user and system):
// under a load from other programs the wall time says more about them than
// about Make, the CPU time does not.
double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long peakKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PHOTO [SIZE] [ENHANCER] [REPEATS] [sepia]\n", argv[0]);
        return 2;
    }
    const int size = argc > 2 ? std::atoi(argv[2]) : 3600;
    const int enhancer = argc > 3 ? std::atoi(argv[3]) : 3;
    const int repeats = std::max(1, argc > 4 ? std::atoi(argv[4]) : 3);
    const bool sepia = argc > 5 && std::strcmp(argv[5], "sepia") == 0;
    QTemporaryDir dir;
    TForm1 form(std::make_unique<SilentDialogs>(), dir.filePath(QStringLiteral("settings.ini")));
    form.resize(1500, 900);
    form.show();
    QTest::qWait(200);
    form.OpenImageFile(QString::fromLocal8Bit(argv[1]));
    QTest::qWait(200);
    std::printf("after open: peak %ld MB\n", peakKb() / 1024);

    QAction* make = nullptr;
    for (QAction* a : form.findChildren<QAction*>())
        if (a->objectName().startsWith(QLatin1String("ActionMake")) && a->data().toInt() == size)
            make = a;
    if (!make) {
        std::fprintf(stderr, "no Make command for size %d\n", size);
        return 2;
    }
    const QList<QAction*> levels = form.PixEnhancerGroup->actions();
    levels[std::clamp(enhancer, 0, int(levels.size()) - 1)]->trigger();
    if (sepia)
        form.ActionViewSepia->trigger();

    std::vector<double> times, cpu;
    for (int i = 0; i < repeats; ++i) {
        QElapsedTimer t;
        const double cpuStart = cpuSeconds();
        t.start();
        make->trigger();
        QApplication::processEvents();
        times.push_back(double(t.nsecsElapsed()) / 1e9);
        cpu.push_back(cpuSeconds() - cpuStart);
    }
    std::sort(times.begin(), times.end());
    std::sort(cpu.begin(), cpu.end());
    std::printf("Make %d, enhancer %d%s: median %.3f s (CPU %.3f s on all threads) over %d (%s)\n", size, enhancer,
                sepia ? ", sepia" : "", times[times.size() / 2], cpu[cpu.size() / 2], repeats,
                qPrintable(form.StatusText()));
    std::printf("after make: peak %ld MB\n", peakKb() / 1024);
    form.ParamsForm->TrackBar_Contrast->setValue(20);
    QApplication::processEvents();
    std::printf("after a filter change: peak %ld MB\n", peakKb() / 1024);
    return 0;
}
