// Opens a photo in the real window, drags a marker, makes the output and
// captures the screen after each step with an external grabber command
// (the display must be a real X server such as Xvfb).
//   app_screenshot_driver PHOTO OUTDIR GRAB_COMMAND
// GRAB_COMMAND is run through /bin/sh with the picture's path appended; "%g"
// in it stands for the window's geometry (WxH+X+Y), for cropping.
#include "MainForm.h"
#include "Widgets.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProcess>
#include <QTest>

#include <cstdio>

using namespace quadrata;

namespace {

void pump(int ms = 300) {
    QTest::qWait(ms);
    QApplication::processEvents();
}

void grab(const QWidget& window, QString command, const QString& file) {
    pump();
    const QRect g = window.frameGeometry();
    command.replace(QStringLiteral("%g"),
                    QStringLiteral("%1x%2+%3+%4").arg(g.width()).arg(g.height()).arg(g.x()).arg(g.y()));
    const int rc =
        QProcess::execute(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command + QLatin1Char(' ') + file});
    std::printf("%s -> %d\n", qPrintable(file), rc);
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
    std::optional<QString> GetSaveFileName(const TFileDialogRequest&) override { return std::nullopt; }
    std::optional<TColor> ChooseColor(TColor, const TCustomColors&) override { return std::nullopt; }

private:
    TQtDialogs real_;
};

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Quadrata"));
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s PHOTO OUTDIR GRAB_COMMAND\n", argv[0]);
        return 2;
    }
    const QString photo = QString::fromLocal8Bit(argv[1]);
    const QString outDir = QString::fromLocal8Bit(argv[2]);
    const QString grabCommand = QString::fromLocal8Bit(argv[3]);

    TForm1 form(std::make_unique<AnsweringDialogs>(nullptr), outDir + QStringLiteral("/screenshot-settings.ini"));
    form.move(0, 0);
    form.show();
    form.activateWindow();
    pump(500);

    form.OpenImageFile(photo);
    pump();
    // Pull the bottom-right marker up and left, as a user straightening a photo would.
    TShape* marker = form.Shape_WarpMarker_RightBottom;
    const QPoint start(12, 12);
    sendMouse(marker, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    sendMouse(marker, QEvent::MouseMove, start + QPoint(-40, -30), Qt::NoButton, Qt::LeftButton);
    sendMouse(marker, QEvent::MouseButtonRelease, start + QPoint(-40, -30), Qt::LeftButton, Qt::NoButton);
    form.Action_AspectRatio_0403->trigger();
    grab(form, grabCommand, outDir + QStringLiteral("/screenshot-source.png"));

    // The Make menu open over the source page.
    form.menuBar()->setActiveAction(form.MenuItemMake->menuAction());
    grab(form, grabCommand, outDir + QStringLiteral("/screenshot-menu.png"));
    form.MenuItemMake->hide();
    pump();

    form.ActionMake1000xN->trigger();
    grab(form, grabCommand, outDir + QStringLiteral("/screenshot-output.png"));
    std::printf("status: %s\n", qPrintable(form.StatusText()));
    return 0;
}
