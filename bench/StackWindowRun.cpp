// The real window offscreen with a stack of pages, as a user drives it:
// COUNT photos opened at once, the first page used, PgDn through pages
// while the strip fills, then Make All. Prints
//   first page   time from the open to the first page on screen
//   thumbnails   time until every page of the strip shows its thumbnail
//   detection    time until every page's subject has been searched for
//   event loop   the GUI thread's worst wait while the pages are looked at
//                and while Make All runs (a 5 ms timer's worst lateness)
//   page turn    PgDn latency (median and worst), background work running
//   make all     wall time of Make All over every page (after detection)
//   peak memory  the process's peak resident size
// Usage: QT_QPA_PLATFORM=offscreen stack_window_run PAGES OUTFOLDER
// (PAGES: a folder whose *.jpg are the pages, in name order; the outputs go
// to OUTFOLDER, with the stack's manifest as OUTFOLDER/pages.jsonl so that
// quadrata-cli can make the same pages: bench/stack-figures.sh does both).
#include "MainForm.h"
#include "PageStrip.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace quadrata;

namespace {

class BenchDialogs final : public TDialogs {
public:
    explicit BenchDialogs(QString AOut) : out_(std::move(AOut)) {}
    bool AskYesNo(const QString&, const QString&) override { return true; }
    bool AskOkCancel(const QString&, const QString&) override { return true; }
    void ShowMessage(const QString& x) override { std::printf("message: %s\n", qPrintable(x)); }
    void ShowError(const QString& x) override { std::printf("error: %s\n", qPrintable(x)); }
    std::optional<QString> GetOpenFileName(const TFileDialogRequest&) override { return std::nullopt; }
    std::optional<QString> GetSaveFileName(const TFileDialogRequest&) override {
        return out_ + QStringLiteral("/pages.jsonl");
    }
    std::optional<TColor> ChooseColor(TColor, const TCustomColors&) override { return std::nullopt; }
    std::optional<TMakeAllChoice> AskMakeAll(const TMakeAllChoice&) override {
        return TMakeAllChoice{out_, QStringLiteral("{name}-straight")};
    }

private:
    QString out_;
};

long peakKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// How late a 5 ms timer fires at worst: the longest the event loop was
// kept from its events.
class TLoopWatch {
public:
    TLoopWatch() {
        timer_.setInterval(5);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            if (last_ > 0)
                worst_ = std::max(worst_, (now - last_) / 1e6 - 5.0);
            last_ = now;
        });
    }
    void Start() {
        worst_ = 0;
        last_ = 0;
        clock_.start();
        timer_.start();
    }
    double Stop() {
        timer_.stop();
        return worst_;
    }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    double worst_ = 0;
};

bool allThumbnails(const TForm1& f) {
    for (int i = 0; i < f.PageStrip->count(); ++i)
        if (f.PageStrip->item(i)->icon().isNull())
            return false;
    return f.PageStrip->count() > 0;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s PAGES OUTFOLDER\n", argv[0]);
        return 2;
    }
    const QDir pages(QString::fromLocal8Bit(argv[1]));
    const QString out = QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath();
    QDir().mkpath(out);
    QStringList files;
    for (const QString& name : pages.entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name))
        files << pages.absoluteFilePath(name);
    const int count = int(files.size());
    if (count < 2) {
        std::fprintf(stderr, "%s: fewer than two pages\n", argv[1]);
        return 2;
    }
    QTemporaryDir settings;
    TForm1 form(std::make_unique<BenchDialogs>(out), settings.filePath(QStringLiteral("quadrata.ini")));
    form.show();
    (void)QTest::qWaitForWindowExposed(&form);
    form.activateWindow();

    QElapsedTimer clock;
    clock.start();
    form.OpenStackFromDesktop(files);
    QApplication::processEvents();
    // The first page is opened on a worker and shown when it arrives.
    (void)QTest::qWaitFor([&] { return !form.PageOpening(); }, 60000);
    const double firstPage = clock.nsecsElapsed() / 1e9;

    // The event loop while the pages are looked at, nobody touching the window.
    TLoopWatch watch;
    watch.Start();
    (void)QTest::qWaitFor([&] { return allThumbnails(form) || clock.elapsed() > 8000; }, 600000);
    const double loadingWait = watch.Stop();

    // PgDn through the first pages while the strip fills.
    std::vector<double> turns;
    for (int i = 0; i < std::min(count - 1, 10); ++i) {
        QTest::qWait(150);
        QElapsedTimer t;
        t.start();
        QTest::keyClick(&form, Qt::Key_PageDown);
        QApplication::processEvents();
        // Until the page shows: at once when it was opened ahead, else when
        // its worker has opened it (the window stays usable meanwhile).
        (void)QTest::qWaitFor([&] { return !form.PageOpening(); }, 60000);
        turns.push_back(t.nsecsElapsed() / 1e6);
    }
    (void)QTest::qWaitFor([&] { return allThumbnails(form); }, 600000);
    const double thumbnails = clock.nsecsElapsed() / 1e9;
    (void)QTest::qWaitFor([&] { return !form.StackLoaderBusy(); }, 3600000);
    const double detection = clock.nsecsElapsed() / 1e9;

    form.ActionSaveStack->trigger();
    QElapsedTimer make;
    make.start();
    form.ActionMakeAll->trigger();
    watch.Start();
    (void)QTest::qWaitFor([&] { return !form.StackMakerBusy(); }, 3600000);
    const double makeAll = make.nsecsElapsed() / 1e9;
    const double makingWait = watch.Stop();

    std::sort(turns.begin(), turns.end());
    std::printf("pages        %d\n", count);
    std::printf("first page   %.3f s\n", firstPage);
    std::printf("thumbnails   %.2f s\n", thumbnails);
    std::printf("detection    %.2f s\n", detection);
    std::printf("event loop   worst wait %.1f ms looking at pages, %.1f ms during Make All\n", loadingWait, makingWait);
    if (!turns.empty())
        std::printf("page turn    median %.1f ms, worst %.1f ms\n", turns[turns.size() / 2], turns.back());
    std::printf("make all     %.2f s (%.2f pages/s)\n", makeAll, count / makeAll);
    std::printf("peak memory  %.0f MB\n", peakKb() / 1024.0);
    return 0;
}
