// Runs the real window as a user would: shows the empty window, opens a
// photo, drags a marker, makes the output, tunes the filters in the
// parameters window, saves, copies and pastes, opens the About box,
// flattens a bent page (curved-before.jpg beside PHOTO or in OUTDIR);
// captures the screen after the main steps with an external grabber command
// (the display must be a real X server such as Xvfb). The saved file is left
// in OUTDIR as screenshot-saved.jpg.
//   app_screenshot_driver PHOTO OUTDIR GRAB_COMMAND [SUFFIX]
// SUFFIX goes at the end of each picture's name ("-en": screenshot-source-en.png).
// GRAB_COMMAND is run through /bin/sh with the picture's path appended; "%g"
// in it stands for the window's geometry (WxH+X+Y), for cropping.
#include "Application.h"
#include "MainForm.h"
#include "ParamsForm.h"
#include "Widgets.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProcess>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <cstdio>

using namespace quadrata;

namespace {

void pump(int ms = 300) {
    QTest::qWait(ms);
    QApplication::processEvents();
}

void grabRect(const QRect& ALogical, QString command, const QString& file) {
    pump();
    // The grabber counts the screen's pixels; Qt's geometry is in logical ones.
    const qreal ratio = qApp->devicePixelRatio();
    const QRect g(QPoint(qRound(ALogical.x() * ratio), qRound(ALogical.y() * ratio)),
                  QSize(qRound(ALogical.width() * ratio), qRound(ALogical.height() * ratio)));
    command.replace(QStringLiteral("%g"),
                    QStringLiteral("%1x%2+%3+%4").arg(g.width()).arg(g.height()).arg(g.x()).arg(g.y()));
    const int rc =
        QProcess::execute(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command + QLatin1Char(' ') + file});
    std::printf("%s -> %d\n", qPrintable(file), rc);
}

void grab(const QWidget& window, const QString& command, const QString& file) {
    grabRect(window.frameGeometry(), command, file);
}

void sendMouse(QWidget* w, QEvent::Type type, QPoint local, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent e(type, QPointF(local), QPointF(w->mapToGlobal(local)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Answers the orientation question with Yes, everything else as the real dialogs would.
class AnsweringDialogs final : public TDialogs {
public:
    explicit AnsweringDialogs(QWidget* parent) : real_(parent) {}
    bool AskYesNo(const QString&, const QString&) override { return true; }
    bool AskOkCancel(const QString& t, const QString& x) override { return real_.AskOkCancel(t, x); }
    void ShowMessage(const QString& x) override { std::printf("message: %s\n", qPrintable(x)); }
    void ShowError(const QString& x) override { std::printf("error: %s\n", qPrintable(x)); }
    std::optional<QString> GetOpenFileName(const TFileDialogRequest&) override { return std::nullopt; }
    std::optional<QString> GetSaveFileName(const TFileDialogRequest&) override { return SaveTo; }
    std::optional<TColor> ChooseColor(TColor, const TCustomColors&) override { return std::nullopt; }

    QString SaveTo;

private:
    TQtDialogs real_;
};

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    SetUpApplication();
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s PHOTO OUTDIR GRAB_COMMAND\n", argv[0]);
        return 2;
    }
    const QString photo = QString::fromLocal8Bit(argv[1]);
    const QString outDir = QString::fromLocal8Bit(argv[2]);
    const QString grabCommand = QString::fromLocal8Bit(argv[3]);
    const QString suffix = argc > 4 ? QString::fromLocal8Bit(argv[4]) : QString();
    const auto shot = [&](const char* name) {
        return outDir + QStringLiteral("/screenshot-%1%2.png").arg(QLatin1String(name), suffix);
    };

    auto dialogs = std::make_unique<AnsweringDialogs>(nullptr);
    dialogs->SaveTo = outDir + QStringLiteral("/screenshot-saved.jpg");
    TForm1 form(std::move(dialogs), outDir + QStringLiteral("/screenshot-settings.ini"));
    form.show();
    form.activateWindow();
    pump(500);
    form.move(0, 0);
    pump();
    // The empty window with its hint for a first-time user.
    grab(form, grabCommand, shot("empty"));

    form.OpenImageFile(photo);
    pump();
    // Pull the bottom-right marker up and left, as a user straightening a photo would.
    TShape* marker = form.Shape_WarpMarker_RightBottom;
    const QPoint start(12, 12);
    sendMouse(marker, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    sendMouse(marker, QEvent::MouseMove, start + QPoint(-40, -30), Qt::NoButton, Qt::LeftButton);
    sendMouse(marker, QEvent::MouseButtonRelease, start + QPoint(-40, -30), Qt::LeftButton, Qt::NoButton);
    form.Action_AspectRatio_0403->trigger();
    grab(form, grabCommand, shot("source"));

    // The Make menu open over the source page.
    form.menuBar()->setActiveAction(form.MenuItemMake->menuAction());
    grab(form, grabCommand, shot("menu"));
    form.MenuItemMake->hide();
    pump();

    form.ActionMake1000xN->trigger();
    grab(form, grabCommand, shot("output"));
    std::printf("status: %s\n", qPrintable(form.StatusText()));

    // Tuning: the parameters window beside the main window, Sepia with more contrast and a grey fringe.
    TParamsForm& params = *form.ParamsForm;
    form.ActionViewParamsForm->trigger();
    pump();
    params.move(form.frameGeometry().right() + 12, 0);
    params.ComboBox_ColorEffect->setCurrentIndex(5);
    params.TrackBar_Contrast->setValue(24);
    params.ComboBox_FringeMode->setCurrentIndex(2);
    params.TrackBar_FringeWeight->setValue(12);
    grabRect(form.frameGeometry().united(params.frameGeometry()), grabCommand, shot("params"));

    // The owner-drawn effect list open.
    params.ComboBox_ColorEffect->showPopup();
    pump();
    grabRect(form.frameGeometry().united(params.frameGeometry()).adjusted(0, 0, 0, 120), grabCommand,
             shot("params-list"));
    params.ComboBox_ColorEffect->hidePopup();

    // The Save page with the texts, then the save itself.
    params.PageControl->setCurrentWidget(params.TabSheetSave);
    params.LabeledEdit_Copyright->setText(QStringLiteral("(c) 2026 Example"));
    params.TrackBar_JPEGQuality->setValue(6);
    grab(params, grabCommand, shot("params-save"));
    form.ActionSave->trigger();
    pump();

    // Copy, then paste the copy back as a new source.
    form.ActionCopy->trigger();
    pump();
    std::printf("clipboard: %dx%d\n", QApplication::clipboard()->image().width(),
                QApplication::clipboard()->image().height());
    params.hide();
    form.ActionPaste->trigger();
    grab(form, grabCommand, shot("pasted"));

    // An error while the parameters window is up: the message box comes in front of both.
    params.show();
    params.move(form.frameGeometry().right() + 12, 0);
    pump();
    TQtDialogs real(&form);
    QTimer::singleShot(800, [&] {
        if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            grabRect(form.frameGeometry().united(params.frameGeometry()), grabCommand, shot("error"));
            box->accept();
        }
    });
    const QString fake = outDir + QStringLiteral("/fake.jpg");
    {
        QFile file(fake);
        if (file.open(QIODevice::WriteOnly))
            file.write("not a picture\n");
    }
    try {
        form.OpenImageFile(fake);
    } catch (const std::exception& e) {
        real.ShowError(QString::fromUtf8(e.what()));
    }
    QFile::remove(fake);
    params.hide();

    // The About box, grabbed while it waits for the user.
    QTimer::singleShot(800, [&] {
        if (auto* about = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            grab(*about, grabCommand, shot("about"));
            about->accept();
        }
    });
    form.ActionAbout->trigger();

    // A bent book page with the curved page model: the traced text lines
    // over the photo and the flattened page beside it, in a wider window.
    QString curvedPhoto = QFileInfo(photo).absolutePath() + QStringLiteral("/curved-before.jpg");
    if (!QFileInfo::exists(curvedPhoto))
        curvedPhoto = outDir + QStringLiteral("/curved-before.jpg");
    if (QFileInfo::exists(curvedPhoto)) {
        const QSize before = form.size();
        form.resize(1180, 700);
        pump();
        form.OpenImageFile(curvedPhoto);
        if (!QTest::qWaitFor([&] { return !form.CornerFinder->Busy(); }, 60000))
            std::printf("the page's corners were still being searched\n");
        form.MenuEntryFor(form.Action_WarpModel_Curved)->trigger();
        form.MenuEntryFor(form.ActionViewPageLines)->trigger();
        // The page's own proportions, unrolled.
        form.MenuEntryFor(form.Action_AspectRatio_Estimated)->trigger();
        if (!QTest::qWaitFor([&] { return !form.CurvedPlanPending(); }, 60000))
            std::printf("the page was still being fitted\n");
        pump();
        grab(form, grabCommand, shot("curved"));
        std::printf("curved: %s\n", qPrintable(form.StatusText()));
        // Back to the window as it was for the stack.
        form.MenuEntryFor(form.ActionViewPageLines)->trigger();
        form.MenuEntryFor(form.Action_WarpModel_Perspective)->trigger();
        form.MenuEntryFor(form.Action_AspectRatio_0403)->trigger();
        form.ActionSubjectMode->trigger();
        form.MenuEntryFor(form.Action_WarpModel_Bilinear)->trigger();
        form.resize(before);
        pump();
    }

    // A stack of pages: the phone photos of printed pages when they are
    // there, else the photo four times; the strip once every page is looked at.
    QStringList pages;
    const QDir docs(QFileInfo(photo).absolutePath() + QStringLiteral("/../docphotos"));
    for (const QString& name : docs.entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name).mid(0, 6))
        pages << docs.filePath(name);
    if (pages.size() < 2)
        pages = QStringList{photo, photo, photo, photo};
    form.OpenStack(pages);
    if (!QTest::qWaitFor([&] { return !form.StackLoaderBusy(); }, 120000))
        std::printf("the pages were still being looked at\n");
    form.ActionNextPage->trigger();
    (void)QTest::qWaitFor([&] { return !form.PageOpening(); }, 60000);
    pump();
    grab(form, grabCommand, shot("stack"));
    // The Pages menu open over the stack.
    form.menuBar()->setActiveAction(form.MenuItemPages->menuAction());
    grab(form, grabCommand, shot("stack-menu"));
    form.MenuItemPages->hide();
    pump();
    return 0;
}
