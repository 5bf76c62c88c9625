// The main window as a careful user goes through it: the keyboard after a
// menu, what the status bar and the menus say, the save name, damaged files,
// the empty window's hint and drops.
#include "WindowTestSupport.h"

#include "SubjectView.h"

#include <QAction>
#include <QActionGroup>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QUrl>

namespace quadrata::test {
namespace {

TEST_F(WindowTest, EscapeFromAMenuGivesTheKeysBackToTheView) {
    TForm1& f = startWindow();
    openThroughDialog(makeJpeg(QStringLiteral("photo.jpg"), 400, 300));
    f.ActionSubjectMode->trigger();
    settle();
    ASSERT_EQ(QApplication::focusWidget(), f.SubjectView);
    QMenuBar* bar = f.menuBar();
    for (QMenu* menu : {f.MenuItemFile, f.MenuItemEdit, f.MenuItem_View, f.MenuItemOption}) {
        SCOPED_TRACE(menu->objectName().toStdString());
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
        ASSERT_TRUE(QTest::qWaitFor([menu] { return menu->isVisible(); }));
        QTest::keyClick(menu, Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([menu] { return !menu->isVisible(); }));
        settle();
        // Without a desktop the closed menu leaves no window active, where a
        // window manager keeps the main window active: activate it again.
        f.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
        // The keys go to the window's focus, which is the view again, not the menu bar.
        EXPECT_EQ(f.focusWidget(), f.SubjectView)
            << (f.focusWidget() ? f.focusWidget()->metaObject()->className() : "no focus");
        // Tab chooses the next handle and an arrow moves it, as before the menu.
        const int chosen = f.SubjectView->SelectedHandle();
        QTest::keyClick(f.windowHandle(), Qt::Key_Tab);
        EXPECT_NE(f.SubjectView->SelectedHandle(), chosen);
        const TPlanePoint before = f.SubjectView->Corners()[std::size_t(f.SubjectView->SelectedHandle())];
        QTest::keyClick(f.windowHandle(), Qt::Key_Right);
        EXPECT_EQ(f.SubjectView->Corners()[std::size_t(f.SubjectView->SelectedHandle())].X, before.X + 1);
    }
}

// A JPEG cut short: the decoder's warning is shown in a question the user
// answers; Cancel keeps the photo that was open, OK opens what could be read
// and the warning stays in the status bar.
TEST_F(WindowTest, CutShortJpegAsksBeforeReplacingTheOpenPhoto) {
    TForm1& f = startWindow();
    openThroughDialog(makeJpeg(QStringLiteral("good.jpg"), 400, 300));
    f.ActionPlainCopy->trigger();
    ASSERT_FALSE(f.IsDstEmpty());
    const QString cut = makeJpeg(QStringLiteral("cut.jpg"), 640, 480);
    {
        QFile file(cut);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.resize(file.size() / 2));
    }
    const QString statusBefore = f.StatusText();

    dialogs_->OkCancelAnswers = {false};
    dialogs_->OpenAnswers << cut;
    QTest::keyClick(f.windowHandle(), Qt::Key_O, Qt::ControlModifier);
    settle();
    ASSERT_EQ(dialogs_->Questions.size(), 1);
    EXPECT_TRUE(dialogs_->Questions[0].startsWith(QStringLiteral("cut.jpg|")));
    EXPECT_TRUE(dialogs_->Questions[0].contains(QStringLiteral("picture data incomplete")))
        << dialogs_->Questions[0].toStdString();
    EXPECT_EQ(f.SrcBitmap->Width(), 400);
    EXPECT_FALSE(f.IsDstEmpty());
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Quadrata: good.jpg"));
    EXPECT_EQ(f.StatusText(), statusBefore);

    dialogs_->OkCancelAnswers = {true};
    dialogs_->OpenAnswers << cut;
    QTest::keyClick(f.windowHandle(), Qt::Key_O, Qt::ControlModifier);
    settle();
    EXPECT_EQ(dialogs_->Questions.size(), 2);
    EXPECT_EQ(f.SrcBitmap->Width(), 640);
    EXPECT_TRUE(f.IsDstEmpty());
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Quadrata: cut.jpg"));
    EXPECT_TRUE(f.StatusText().contains(QStringLiteral("picture data incomplete"))) << f.StatusText().toStdString();
    // A new size of the view places the markers again; the warning stays.
    f.ResizeSourceViewTo(520, 400);
    settle();
    EXPECT_TRUE(f.StatusText().contains(QStringLiteral("picture data incomplete"))) << f.StatusText().toStdString();
    // The next whole photo clears it.
    openThroughDialog(makeJpeg(QStringLiteral("next.jpg"), 300, 200));
    EXPECT_EQ(f.StatusText(), QStringLiteral("写真: 300 x 200 ピクセル"));
}

// Without a photo, the subject-mode keys change nothing and their menu entries are greyed.
TEST_F(WindowTest, SubjectKeysWithoutAPhotoDoNothing) {
    TForm1& f = startWindow();
    const QString status = f.StatusText();
    for (const Qt::KeyboardModifiers mods :
         {Qt::KeyboardModifiers(Qt::ControlModifier), Qt::ControlModifier | Qt::ShiftModifier}) {
        QTest::keyClick(f.windowHandle(), Qt::Key_K, mods);
        settle();
        EXPECT_FALSE(f.SubjectMode());
        EXPECT_FALSE(f.ActionSubjectMode->isChecked());
        EXPECT_FALSE(f.SubjectView->isVisible());
        EXPECT_TRUE(f.PaintBoxSrc->isVisible());
        EXPECT_FALSE(f.ActionUndo->isEnabled());
        EXPECT_EQ(f.StatusText(), status);
    }
    f.MenuItem_ViewClick();
    EXPECT_FALSE(f.MenuEntryFor(f.ActionSubjectMode)->isEnabled());
    EXPECT_FALSE(f.MenuEntryFor(f.ActionDetectCorners)->isEnabled());
    openThroughDialog(makeJpeg(QStringLiteral("photo.jpg"), 200, 150));
    f.MenuItem_ViewClick();
    EXPECT_TRUE(f.MenuEntryFor(f.ActionSubjectMode)->isEnabled());
    QTest::keyClick(f.windowHandle(), Qt::Key_K, Qt::ControlModifier);
    EXPECT_TRUE(f.SubjectMode());
}

// The empty window tells a first-time user how to begin, in the view of
// either mode, in the interface's language.
TEST_F(WindowTest, EmptyWindowShowsTheHintUntilAPhotoComes) {
    TForm1& f = startWindow();
    // The hint's pixels: anything but the background in the middle band of the view.
    const auto hintPixels = [](QWidget* AView) {
        const QImage shot = AView->grab().toImage();
        int count = 0;
        for (int y = shot.height() / 3; y < shot.height() * 2 / 3; ++y)
            for (int x = 0; x < shot.width(); ++x)
                count += shot.pixelColor(x, y) != QColor(Qt::white);
        return count;
    };
    EXPECT_GT(hintPixels(f.PaintBoxSrc), 100);
    EXPECT_EQ(QCoreApplication::translate("Messages", kEmptyViewHint),
              QStringLiteral("写真を開く（Ctrl+O）か、ここにドロップしてください"));
    // Subject mode remembered from the last run shows its own empty view.
    f.SetSubjectMode(true);
    settle();
    EXPECT_GT(hintPixels(f.SubjectView), 100);
    EXPECT_EQ(f.SubjectView->EmptyHint, QCoreApplication::translate("Messages", kEmptyViewHint));
    f.ChooseLanguage(QStringLiteral("en"));
    EXPECT_EQ(f.SubjectView->EmptyHint, QStringLiteral("Open a photo (Ctrl+O) or drop one here"));
    f.ChooseLanguage(QStringLiteral("ja"));
}

// A file dropped anywhere on the window opens: on the view, the page tabs,
// the menu bar, the status bar, the live view or the output page.
TEST_F(WindowTest, DropAnywhereOnTheWindowOpensThePhoto) {
    TForm1& f = startWindow();
    f.ResizeSourceViewTo(1100, 500);
    settle();
    const auto dropAt = [&](QWidget* ATarget, const QString& AFile) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(AFile)});
        const QPoint at = ATarget->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(ATarget, &enter);
        if (!enter.isAccepted())
            return false;
        QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(ATarget, &move);
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(ATarget, &drop);
        settle();
        return drop.isAccepted();
    };
    const struct {
        const char* Where;
        QWidget* Target;
    } places[] = {{"source view", f.PaintBoxSrc},  {"page tabs", f.PageControl->tabBar()},
                  {"menu bar", f.menuBar()},       {"status bar", f.statusBar()},
                  {"status text", f.StatusBar1},   {"live view", f.PaintBoxLive},
                  {"subject view", f.SubjectView}, {"output page", f.PaintBoxDst}};
    int n = 0;
    for (const auto& p : places) {
        SCOPED_TRACE(p.Where);
        const QString name = QStringLiteral("drop%1.jpg").arg(n);
        const QString file = makeJpeg(name, 100 + 10 * n++, 80);
        EXPECT_TRUE(dropAt(p.Target, file));
        EXPECT_EQ(f.windowTitle(), QStringLiteral("Quadrata: ") + name);
    }
    EXPECT_TRUE(dialogs_->Messages.isEmpty()) << dialogs_->Messages.join(u'|').toStdString();
}

} // namespace
} // namespace quadrata::test
