// A seeded random walk through the real window: open good, hostile and fake
// files, paste and copy from the keyboard, turn, drag the markers and the
// frame anywhere (onto one point, far outside), wheel, resize, Make at every
// size, Plain Copy, effects and sliders, save, reset. Every step must finish,
// every error or message must come from a step that may give one, and every
// saved file must load again and pass exiftool's validation.
//
// QUADRATA_SOAK_STEPS sets the number of steps (300 by default; the long run
// uses 10000 or more), QUADRATA_SOAK_SEED the seed and QUADRATA_SOAK_MAX_MAKE
// the largest Make size drawn (1000 by default, to keep the suite quick;
// Full Size and the sizes above are then left out).
#include "WindowTestSupport.h"

#include "Fixtures.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <QProcess>
#include <QSlider>
#include <QStandardPaths>
#include <QWheelEvent>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>

namespace quadrata::test {
namespace {

// An unset or empty variable gives the default. Otherwise atoi applies, so text that is not a
// number gives 0, and a step count of 0 runs no steps.
int envInt(const char* AName, int ADefault) {
    const char* v = std::getenv(AName);
    return v && *v ? std::atoi(v) : ADefault;
}

// Answers every question at random (from the walk's seed) and records what
// the window said.
class TRandomDialogs final : public TDialogs {
public:
    // Keeps a reference to the walk's generator, so the answers follow the same seed as the steps.
    // The generator must outlive this object, which the walk ensures by declaring it before the
    // form.
    explicit TRandomDialogs(std::mt19937& ARng) : rng_(ARng) {}
    // An empty string makes the dialog report a cancel.
    QString NextOpen;   // the file the next open dialog returns ("" cancels)
    QString NextSave;   // likewise for the save dialog
    // The walk checks these after each step and then clears them.
    QStringList Errors; // "step: text"
    QStringList Messages;
    // Set by the walk before each action, so every recorded complaint names the step that raised
    // it.
    QString Step;

    // The lowest bit of the next draw decides, so yes and no come about equally often.
    bool AskYesNo(const QString&, const QString&) override { return rng_() & 1; }
    bool AskOkCancel(const QString&, const QString&) override { return rng_() & 1; }
    void ShowMessage(const QString& AText) override { Messages << Step + QStringLiteral(": ") + AText; }
    void ShowError(const QString& AText) override { Errors << Step + QStringLiteral(": ") + AText; }
    std::optional<QString> GetOpenFileName(const TFileDialogRequest&) override {
        return NextOpen.isEmpty() ? std::nullopt : std::optional<QString>(NextOpen);
    }
    std::optional<QString> GetSaveFileName(const TFileDialogRequest&) override {
        return NextSave.isEmpty() ? std::nullopt : std::optional<QString>(NextSave);
    }
    // One call in four cancels. Otherwise width and height run from 1 to 2000, and the last field
    // from 0 to 2.
    std::optional<TRealSizeChoice> AskRealSize(const TRealSizeChoice&) override {
        if (rng_() % 4 == 0)
            return std::nullopt;
        return TRealSizeChoice{double(1 + rng_() % 2000), double(1 + rng_() % 2000), int(rng_() % 3)};
    }
    std::optional<TColor> ChooseColor(TColor, const TCustomColors&) override {
        if (rng_() % 4 == 0)
            return std::nullopt;
        // The mask keeps 24 bits, so the colour's top byte is always zero.
        return TColor(rng_() & 0xFFFFFF);
    }

private:
    std::mt19937& rng_;
};

class SoakTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // Holds the files that save steps write, apart from the inputs in the same temporary
        // folder.
        QDir(dir_.path()).mkdir(QStringLiteral("saved"));
    }

    // Steps whose errors and messages are expected: opening a bad file, a
    // clipboard without a usable picture, saving without an output.
    static bool mayComplain(const QString& AStep) {
        // Every other step must finish without any error or message.
        return AStep == QLatin1String("open") || AStep == QLatin1String("paste") || AStep == QLatin1String("save");
    }

    QString writeFile(const QString& AName, const QByteArray& ABytes) {
        const QString path = dir_.filePath(AName);
        QFile f(path);
        // EXPECT rather than ASSERT because the helper returns a value; a failed open marks the
        // test failed but still hands back the path.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(ABytes);
        return path;
    }

    // Good pictures of every format, hostile files and things that are not
    // pictures at all.
    QStringList inputFiles() {
        QStringList files;
        TBitmap32 b;
        // Each pixel's channels come from its position, so the picture has gradients and detail
        // for JPEG and PNG to encode.
        b.SetSize(320, 240, clBlack);
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x)
                b.ScanLine(y)[x] = MakePixel(std::uint32_t(x * 255 / 320), std::uint32_t(y), std::uint32_t(x ^ y));
        TMemoryStream jpeg, png;
        b.SaveToJpegStream(jpeg, 90);
        b.SaveToPngStream(png);
        files << writeFile(QStringLiteral("good.jpg"),
                           QByteArray(reinterpret_cast<const char*>(jpeg.Memory()), qsizetype(jpeg.Size())));
        files << writeFile(QStringLiteral("good.png"),
                           QByteArray(reinterpret_cast<const char*>(png.Memory()), qsizetype(png.Size())));
        // Text with a picture extension, an empty file, a JPEG cut in half, a path never created
        // and a link to /dev/zero that never ends.
        files << writeFile(QStringLiteral("fake.jpg"), QByteArray("this is text, not a picture\n"));
        files << writeFile(QStringLiteral("empty.jpeg"), QByteArray());
        files << writeFile(QStringLiteral("cut.jpg"),
                           QByteArray(reinterpret_cast<const char*>(jpeg.Memory()), qsizetype(jpeg.Size() / 2)));
        files << dir_.filePath(QStringLiteral("missing.jpg"));
        const QString zero = dir_.filePath(QStringLiteral("endless.jpg"));
        QFile::link(QStringLiteral("/dev/zero"), zero);
        files << zero;
        const std::filesystem::path fixtures = FixturesDir();
        // The fixtures folder is optional. Top-level files under 1 MiB are all used.
        if (std::filesystem::is_directory(fixtures)) {
            for (const auto& e : std::filesystem::directory_iterator(fixtures))
                if (e.is_regular_file() && e.file_size() < (1u << 20))
                    files << QString::fromStdString(e.path().string());
            int hostile = 0;
            // Short-circuit evaluation means the counter only advances for regular non-.tsv files,
            // so the first, fifth and ninth such file are used, and so on.
            for (const auto& e : std::filesystem::directory_iterator(fixtures / "bad"))
                if (e.is_regular_file() && e.path().extension() != ".tsv" && hostile++ % 4 == 0)
                    files << QString::fromStdString(e.path().string());
        }
        return files;
    }

    QTemporaryDir dir_;
};

TEST_F(SoakTest, RandomWalkThroughTheWindowKeepsItWorking) {
    const int steps = envInt("QUADRATA_SOAK_STEPS", 300);
    const unsigned seed = unsigned(envInt("QUADRATA_SOAK_SEED", 20261216));
    const int maxMake = envInt("QUADRATA_SOAK_MAX_MAKE", 1000);
    std::mt19937 rng(seed);
    const QStringList inputs = inputFiles();

    // The form takes ownership of the dialogs; the reference keeps them reachable, so the walk can
    // set answers and read complaints.
    auto owned = std::make_unique<TRandomDialogs>(rng);
    TRandomDialogs& dialogs = *owned;
    // The settings file lives in the temporary folder, so the walk never touches the user's own
    // settings.
    TForm1 form(std::move(owned), dir_.filePath(QStringLiteral("quadrata.ini")));
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.activateWindow();
    // Several passes let events posted while handling earlier events run too, before anything is
    // checked.
    const auto settle = [] {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    };
    // Gives 0 to n-1; n must be at least 1, or the modulo divides by zero.
    const auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    // One in four points is far outside on both axes (plus or minus 100000), one in four is the
    // fixed spot (40,40), and the rest fall inside the view with a 100-pixel margin: pick(width +
    // 200) - 100 runs from -100 to width + 99.
    const auto anywhere = [&](QWidget* AView) {
        switch (pick(4)) {
        case 0: // far outside
            return QPoint(pick(2) ? -100000 : 100000, pick(2) ? -100000 : 100000);
        case 1: // one fixed spot, so markers end up on one point
            return QPoint(40, 40);
        default:
            return QPoint(pick(AView->width() + 200) - 100, pick(AView->height() + 200) - 100);
        }
    };

    QList<QAction*> makes, effects, turns, toggles, options;
    for (QAction* a : form.findChildren<QAction*>()) {
        const QString n = a->objectName();
        // Each Make action carries its size in data(). With the default limit of 1000, a size-2000
        // entry is dropped, and entries with no positive size join only when the limit is at least
        // 10000.
        if (n.startsWith(QLatin1String("ActionMake")) && n != QLatin1String("ActionMakePreview")) {
            const int size = a->data().toInt();
            if ((size > 0 && size <= maxMake) || (size <= 0 && maxMake >= 10000))
                makes << a;
        } else if (n.startsWith(QLatin1String("ActionView")) && a->actionGroup()) {
            effects << a;
        } else if (n.startsWith(QLatin1String("ActionRotate")) || n.startsWith(QLatin1String("ActionFlip"))) {
            turns << a;
        } else if (n.startsWith(QLatin1String("Action_AspectRatio")) || n.startsWith(QLatin1String("Action_PixEnh"))) {
            options << a;
        }
    }
    toggles << form.ActionViewWarpMarkers << form.ActionViewCutOutRect << form.Action_SrcDst
            << form.Action_Preview_for_LowpowerPC << form.ActionViewParamsForm;
    // Each list that pick indexes must be non-empty, since pick(0) would divide by zero.
    ASSERT_FALSE(makes.isEmpty());
    ASSERT_FALSE(effects.isEmpty());
    ASSERT_FALSE(turns.isEmpty());
    const QList<QSlider*> sliders = form.ParamsForm->findChildren<QSlider*>();
    const QList<QComboBox*> lists = form.ParamsForm->findChildren<QComboBox*>();
    ASSERT_FALSE(sliders.isEmpty());
    TShape* const markers[] = {form.Shape_WarpMarker_LeftTop, form.Shape_WarpMarker_RightTop,
                               form.Shape_WarpMarker_LeftBottom, form.Shape_WarpMarker_RightBottom};

    QStringList saved;
    QMap<QString, int> counts;
    for (int i = 0; i < steps; ++i) {
        // A draw from 0 to 99 sets the weights: open 8, paste 4, copy 3, turn 5, drag marker 16,
        // drag frame 10, wheel 4, resize 4, make 8, plain copy 2, effect 8, option 4, slider 8,
        // toggle 4, background 2, save 6, reset 4.
        const int kind = pick(100);
        QString step;
        if (kind < 8) {
            step = QStringLiteral("open");
            // One open in ten cancels the dialog.
            dialogs.NextOpen = pick(10) == 0 ? QString() : inputs[pick(int(inputs.size()))];
            dialogs.Step = step;
            form.ActionOpen->trigger();
        } else if (kind < 12) {
            step = QStringLiteral("paste");
            dialogs.Step = step;
            // One paste in three offers only text. Otherwise an image from 1×1 up to 300×200 goes
            // on the clipboard, filled with a random colour that may be translucent.
            if (pick(3) == 0) {
                QApplication::clipboard()->setText(QStringLiteral("no picture"));
            } else {
                QImage image(1 + pick(300), 1 + pick(200), pick(2) ? QImage::Format_ARGB32 : QImage::Format_RGB32);
                image.fill(QColor::fromRgba(rng()));
                QApplication::clipboard()->setImage(image);
            }
            QTest::keyClick(&form, Qt::Key_V, pick(2) ? Qt::ControlModifier : Qt::ControlModifier | Qt::ShiftModifier);
        } else if (kind < 15) {
            step = QStringLiteral("copy");
            dialogs.Step = step;
            QTest::keyClick(&form, Qt::Key_C, Qt::ControlModifier);
        } else if (kind < 20) {
            step = QStringLiteral("turn");
            dialogs.Step = step;
            turns[pick(int(turns.size()))]->trigger();
        } else if (kind < 36) {
            step = QStringLiteral("drag marker");
            dialogs.Step = step;
            TShape* m = markers[pick(4)];
            // A hidden marker is skipped, but the step is still counted.
            if (m->isVisible()) {
                // Subtracting pos() turns a point in the parent's coordinates into one local to
                // the marker, which sendMouse expects; the same holds for the moves and the
                // release below.
                const QPoint from = m->geometry().center() + QPoint(1, 1) - m->pos();
                const Qt::KeyboardModifiers mods = pick(4) == 0 ? Qt::ShiftModifier : Qt::NoModifier;
                sendMouse(m, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, mods);
                // k starts at 0 to 3 and runs down to 0, so there are one to four moves.
                for (int k = pick(4); k >= 0; --k)
                    sendMouse(m, QEvent::MouseMove, anywhere(form.PaintBoxSrc) - m->pos(), Qt::NoButton,
                              Qt::LeftButton, mods);
                // One drag in eight is interrupted by Escape, and the release is still sent
                // afterwards.
                if (pick(8) == 0)
                    QTest::keyClick(&form, Qt::Key_Escape);
                sendMouse(m, QEvent::MouseButtonRelease, anywhere(form.PaintBoxSrc) - m->pos(), Qt::LeftButton,
                          Qt::NoButton, Qt::NoModifier);
            }
        } else if (kind < 46) {
            step = QStringLiteral("drag frame");
            dialogs.Step = step;
            TShape* frame = form.Shape_CutOut;
            // A frame of zero width or height is skipped, since pick would be given 0.
            if (frame->isVisible() && frame->width() > 0 && frame->height() > 0) {
                const QPoint from(pick(frame->width()), pick(frame->height()));
                sendMouse(frame, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
                for (int k = pick(4); k >= 0; --k)
                    sendMouse(frame, QEvent::MouseMove, anywhere(form.PaintBoxSrc) - frame->pos(), Qt::NoButton,
                              Qt::LeftButton, Qt::NoModifier);
                sendMouse(frame, QEvent::MouseButtonRelease, anywhere(form.PaintBoxSrc) - frame->pos(),
                          Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
            }
        } else if (kind < 50) {
            step = QStringLiteral("wheel");
            dialogs.Step = step;
            const Qt::KeyboardModifiers mods[] = {Qt::NoModifier, Qt::ShiftModifier, Qt::ControlModifier};
            QWidget* target = pick(2) ? static_cast<QWidget*>(form.PaintBoxSrc) : form.Shape_CutOut;
            // max(1, …) keeps pick away from 0 on an empty widget. The delta is one to five
            // notches of 120, in either direction.
            sendWheel(target, QPoint(pick(std::max(1, target->width())), pick(std::max(1, target->height()))),
                      pick(2) ? 120 * (1 + pick(5)) : -120 * (1 + pick(5)), mods[pick(3)]);
        } else if (kind < 54) {
            step = QStringLiteral("resize");
            dialogs.Step = step;
            // Width runs from 200 to 1599 and height from 150 to 1049.
            form.resize(200 + pick(1400), 150 + pick(900));
        } else if (kind < 62) {
            step = QStringLiteral("make");
            dialogs.Step = step;
            makes[pick(int(makes.size()))]->trigger();
        } else if (kind < 64) {
            step = QStringLiteral("plain copy");
            dialogs.Step = step;
            form.ActionPlainCopy->trigger();
        } else if (kind < 72) {
            step = QStringLiteral("effect");
            dialogs.Step = step;
            effects[pick(int(effects.size()))]->trigger();
        } else if (kind < 76) {
            step = QStringLiteral("option");
            dialogs.Step = step;
            options[pick(int(options.size()))]->trigger();
        } else if (kind < 84) {
            step = QStringLiteral("slider");
            dialogs.Step = step;
            if (pick(4) == 0 && !lists.isEmpty()) {
                QComboBox* list = lists[pick(int(lists.size()))];
                if (list->count() > 0)
                    list->setCurrentIndex(pick(list->count()));
            } else {
                QSlider* s = sliders[pick(int(sliders.size()))];
                // Any value from the minimum to the maximum inclusive.
                s->setValue(s->minimum() + pick(s->maximum() - s->minimum() + 1));
            }
        } else if (kind < 88) {
            step = QStringLiteral("toggle");
            dialogs.Step = step;
            toggles[pick(int(toggles.size()))]->trigger();
        } else if (kind < 90) {
            step = QStringLiteral("background");
            dialogs.Step = step;
            form.ActionViewBkgColor->trigger();
        } else if (kind < 96) {
            step = QStringLiteral("save");
            dialogs.Step = step;
            // Names cycle through out0 to out6 by step index, so later saves overwrite earlier
            // files and each name is listed once.
            const QString name = dir_.filePath(QStringLiteral("saved/out%1.jpg").arg(i % 7));
            dialogs.NextSave = pick(8) == 0 ? QString() : name;
            // Sampled before the save, because a file is only expected when there was output and
            // the dialog was not cancelled.
            const bool hadOutput = !form.IsDstEmpty();
            form.ActionSave->trigger();
            if (hadOutput && !dialogs.NextSave.isEmpty() && !saved.contains(name))
                saved << name;
        } else {
            step = QStringLiteral("reset");
            dialogs.Step = step;
            form.MenuItem_ViewInitWarpAndCutOut->trigger();
        }
        settle();
        ++counts[step];
        if (!mayComplain(step)) {
            for (const QString& e : dialogs.Errors)
                ADD_FAILURE() << "step " << i << ": unexpected error " << e.toStdString();
            for (const QString& m : dialogs.Messages)
                ADD_FAILURE() << "step " << i << ": unexpected message " << m.toStdString();
        }
        // Cleared after each step, so a complaint is only ever judged against the step that raised
        // it.
        dialogs.Errors.clear();
        dialogs.Messages.clear();
        // Stopping at the first failure leaves the broken step as the last one in the log, instead
        // of a cascade of follow-on failures.
        if (HasFailure())
            break;
    }
    form.hide();
    // Prints how often each kind of step ran, so a short run can be seen to have covered them all.
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        std::cout << "  " << it.key().toStdString() << ": " << it.value() << "\n";

    // Every saved file is a picture again, and exiftool finds no error in it.
    for (const QString& name : saved) {
        TBitmap32 b;
        EXPECT_NO_THROW(b.LoadFromFile(name.toStdString())) << name.toStdString();
        EXPECT_TRUE(b.HasPixels()) << name.toStdString();
    }
    // exiftool is optional; without it only the reload check above runs.
    if (!saved.isEmpty() && !QStandardPaths::findExecutable(QStringLiteral("exiftool")).isEmpty()) {
        QProcess p;
        // Asks for one tab-separated line per saved file, holding the file name and the validation
        // summary.
        p.start(QStringLiteral("exiftool"), QStringList{QStringLiteral("-T"), QStringLiteral("-n"), QStringLiteral("-FileName"),
                                                        QStringLiteral("-Validate")} +
                                                saved);
        // Waits up to two minutes for exiftool to finish.
        ASSERT_TRUE(p.waitForFinished(120000));
        const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // One line per saved file, so no file went unchecked.
        EXPECT_EQ(lines.size(), saved.size());
        for (const QString& line : lines) {
            const QStringList cols = line.split(QLatin1Char('\t'));
            // Each line must hold exactly the two columns asked for.
            ASSERT_EQ(cols.size(), 2) << line.toStdString();
            // "errors warnings minor": warnings a camera's own block brings along are not ours.
            EXPECT_TRUE(cols[1].startsWith(QLatin1String("0 "))) << "exiftool errors in " << line.toStdString();
        }
    }
}

} // namespace
} // namespace quadrata::test
