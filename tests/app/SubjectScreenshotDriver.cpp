// Runs the real window in subject mode as a user would: opens a photo of a
// page, switches to the subject corners, drags a handle onto the page's
// corner (the loupe up), widens the window for the live output beside the
// photo, makes the output, and goes back to the markers with the view zoomed out; the screen is captured after each
// step with an external grabber command under a real X server (Xvfb).
//   app_subject_screenshot_driver PHOTO OUTDIR GRAB_COMMAND [SUFFIX] [LT RT LB RB as x,y]
#include "Application.h"
#include "MainForm.h"
#include "SubjectView.h"

#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QProcess>
#include <QTabWidget>
#include <QTest>

#include <cmath>
#include <cstdio>

using namespace quadrata;

namespace {

void pump(int ms = 300) {
    QTest::qWait(ms);
    QApplication::processEvents();
}

void grab(const QWidget& window, QString command, const QString& file) {
    pump();
    const qreal ratio = qApp->devicePixelRatio();
    const QRect r = window.frameGeometry();
    command.replace(QStringLiteral("%g"), QStringLiteral("%1x%2+%3+%4")
                                              .arg(qRound(r.width() * ratio))
                                              .arg(qRound(r.height() * ratio))
                                              .arg(qRound(r.x() * ratio))
                                              .arg(qRound(r.y() * ratio)));
    const int rc =
        QProcess::execute(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command + QLatin1Char(' ') + file});
    std::printf("%s -> %d\n", qPrintable(file), rc);
}

void sendMouse(QWidget* w, QEvent::Type type, QPointF local, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent e(type, local, QPointF(w->mapToGlobal(local)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

class QuietDialogs final : public TDialogs {
public:
    bool AskYesNo(const QString&, const QString&) override { return true; }
    bool AskOkCancel(const QString&, const QString&) override { return true; }
    void ShowMessage(const QString& x) override { std::printf("message: %s\n", qPrintable(x)); }
    void ShowError(const QString& x) override { std::printf("error: %s\n", qPrintable(x)); }
    std::optional<QString> GetOpenFileName(const TFileDialogRequest&) override { return std::nullopt; }
    std::optional<QString> GetSaveFileName(const TFileDialogRequest&) override { return std::nullopt; }
    std::optional<TColor> ChooseColor(TColor, const TCustomColors&) override { return std::nullopt; }
};

// Drags handle AHandle of the subject view from its place to photo point ATarget
// in steps; the button stays down (the loupe up) until Release.
QPointF pressAndDrag(TSubjectView* view, int AHandle, TPlanePoint ATarget) {
    const TViewTransform t = view->Transform();
    const TPlanePoint from = t.ToView(view->Corners()[std::size_t(AHandle)]);
    const TPlanePoint to = t.ToView(ATarget);
    sendMouse(view, QEvent::MouseButtonPress, QPointF(from.X, from.Y), Qt::LeftButton, Qt::LeftButton);
    QPointF at;
    for (int i = 1; i <= 12; ++i) {
        at = QPointF(from.X + (to.X - from.X) * i / 12, from.Y + (to.Y - from.Y) * i / 12);
        sendMouse(view, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
        pump(20);
    }
    return at;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    SetUpApplication();
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s PHOTO OUTDIR GRAB_COMMAND [SUFFIX] [LT RT LB RB]\n", argv[0]);
        return 2;
    }
    const QString photo = QString::fromLocal8Bit(argv[1]);
    const QString outDir = QString::fromLocal8Bit(argv[2]);
    const QString grabCommand = QString::fromLocal8Bit(argv[3]);
    const QString suffix = argc > 4 ? QString::fromLocal8Bit(argv[4]) : QString();
    const auto shot = [&](const char* name) {
        return outDir + QStringLiteral("/screenshot-%1%2.png").arg(QLatin1String(name), suffix);
    };
    // The page's corners in the photo (defaults: those of docs/guide-before.jpg).
    TQuad page{{{470, 91}, {1150, 170}, {350, 1110}, {1230, 1060}}};
    for (int i = 0; i < 4 && 5 + i < argc; ++i) {
        const QStringList xy = QString::fromLocal8Bit(argv[5 + i]).split(QLatin1Char(','));
        if (xy.size() == 2)
            page[std::size_t(i)] = {xy[0].toDouble(), xy[1].toDouble()};
    }

    TForm1 form(std::make_unique<QuietDialogs>(), outDir + QStringLiteral("/screenshot-subject-settings.ini"));
    form.show();
    form.activateWindow();
    pump(500);
    form.move(0, 0);
    form.resize(720, 640);
    pump();
    form.OpenImageFile(photo);
    pump();
    form.ActionSubjectMode->trigger();
    pump();
    TSubjectView* view = form.SubjectView;
    // The handles as detection placed them on entering subject mode.
    grab(form, grabCommand, shot("subject-detected"));
    for (const TPlanePoint& p : view->Corners())
        std::printf("detected: %.1f,%.1f\n", p.X, p.Y);
    std::printf("status: %s\n", qPrintable(form.StatusText()));
    // Three corners put in place, the fourth dragged with the loupe up.
    TQuad corners = view->Corners();
    for (int i = 0; i < 3; ++i)
        corners[std::size_t(i)] = page[std::size_t(i)];
    view->SetCorners(corners);
    QPointF at = pressAndDrag(view, 3, page[3]);
    grab(form, grabCommand, shot("subject-loupe"));
    sendMouse(view, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    pump();

    // A wide window: the live output beside the photo while a handle moves.
    form.resize(1260, 680);
    pump(500);
    at = pressAndDrag(view, 1, {page[1].X - 4, page[1].Y + 3});
    grab(form, grabCommand, shot("subject-live"));
    sendMouse(view, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    pump();
    std::printf("status: %s\n", qPrintable(form.StatusText()));

    // Zoomed in on a corner for precise work.
    view->ZoomBy(2.5, QPointF(view->Transform().ToView(page[0]).X, view->Transform().ToView(page[0]).Y));
    grab(form, grabCommand, shot("subject-zoom"));
    view->FitToView();

    form.ActionMake1600xN->trigger();
    grab(form, grabCommand, shot("subject-output"));
    std::printf("output: %dx%d\n", form.DstBitmap->Width(), form.DstBitmap->Height());

    // Back to the markers, placed for the same result, the view zoomed out
    // so that the markers beyond the photo show.
    form.resize(720, 640);
    pump();
    form.PageControl->setCurrentWidget(form.TabSheetSrc);
    form.ActionSubjectMode->trigger();
    pump();
    const QPoint middle = form.PaintBoxSrc->rect().center();
    form.ZoomMarkerView(0.8 * 0.8 * 0.8, {double(middle.x()), double(middle.y())});
    grab(form, grabCommand, shot("marker-zoomed-out"));
    return 0;
}
