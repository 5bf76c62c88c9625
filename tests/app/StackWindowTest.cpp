// A stack of pages in the real window: opening many files, moving between
// pages with the keys and the strip, each page keeping its placement, and
// the saved stack made by the command line as the window makes it.
#include "WindowTestSupport.h"

#include "CliOptions.h"
#include "CliRunner.h"
#include "PageStrip.h"
#include "SubjectView.h"

#include <QAction>

#include <cstring>
#include <fstream>
#include <sstream>

namespace quadrata::test {
namespace {

class StackWindowTest : public WindowTest {
protected:
    void pressKey(Qt::Key AKey, Qt::KeyboardModifiers AMods = Qt::NoModifier) {
        QTest::keyClick(form_.get(), AKey, AMods);
        settle();
    }
    static std::string readAll(const QString& AFile) {
        std::ifstream in(AFile.toStdString(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(StackWindowTest, PagesKeepTheirPlacementAndTheSavedStackMakesTheWindowsFiles) {
    TForm1& f = startWindow();
    const QString a = makeJpeg(QStringLiteral("a.jpg"), 900, 700);
    const QString b = makeJpeg(QStringLiteral("b.jpg"), 800, 1000);
    const QString c = makeJpeg(QStringLiteral("c.jpg"), 640, 480);
    dialogs_->OpenManyAnswers << QStringList{a, b, c};
    f.ActionOpen->trigger();
    settle();
    ASSERT_TRUE(f.PageStrip->isVisible());
    EXPECT_EQ(f.PageStrip->count(), 3);
    EXPECT_EQ(f.SrcBitmap->Width(), 900);
    EXPECT_FALSE(f.ActionPreviousPage->isEnabled());

    // PgDn: the second page; a placement of its own.
    pressKey(Qt::Key_PageDown);
    EXPECT_EQ(f.SrcBitmap->Width(), 800);
    f.ActionSubjectMode->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.CornerFinder->Busy(); }, 60000));
    settle();
    TSubjectView* v = f.SubjectView;
    v->setFocus();
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(v, Qt::Key_Right, Qt::ShiftModifier);
    const TQuad moved = v->Corners();
    f.ActionMake800xN->trigger();
    ASSERT_FALSE(f.IsDstEmpty());
    dialogs_->SaveAnswers << tempPath(QStringLiteral("b-window.jpg"));
    f.ActionSave->trigger();
    settle();

    // Away and back: the page is as it was left, undo steps included.
    pressKey(Qt::Key_PageUp);
    EXPECT_EQ(f.SrcBitmap->Width(), 900);
    pressKey(Qt::Key_PageDown);
    EXPECT_EQ(f.SrcBitmap->Width(), 800);
    EXPECT_TRUE(f.SubjectMode());
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(v->Corners()[i].X, moved[i].X) << i;
        EXPECT_DOUBLE_EQ(v->Corners()[i].Y, moved[i].Y) << i;
    }
    EXPECT_TRUE(f.ActionUndo->isEnabled());

    // A click in the strip shows the third page.
    const QRect third = f.PageStrip->visualItemRect(f.PageStrip->item(2));
    sendMouse(f.PageStrip->viewport(), QEvent::MouseButtonPress, third.center(), Qt::LeftButton, Qt::LeftButton);
    sendMouse(f.PageStrip->viewport(), QEvent::MouseButtonRelease, third.center(), Qt::LeftButton, Qt::NoButton);
    settle();
    EXPECT_EQ(f.SrcBitmap->Width(), 640);
    EXPECT_FALSE(f.ActionNextPage->isEnabled());

    // Every page is looked at in the background and shows its thumbnail.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.StackLoaderBusy(); }, 60000));
    settle();
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(f.PageStrip->item(i)->icon().isNull()) << i;

    // The saved stack, made by the command line: the second page is the
    // very file the window saved.
    const QString manifest = tempPath(QStringLiteral("pages.jsonl"));
    dialogs_->SaveAnswers << manifest;
    f.ActionSaveStack->trigger();
    settle();
    std::ostringstream out, err;
    ASSERT_EQ(cli::RunCli(cli::ParseCliOptions({"--manifest", manifest.toStdString()}), out, err, false), 0)
        << err.str() << readAll(manifest);
    const std::string window = readAll(tempPath(QStringLiteral("b-window.jpg")));
    const std::string made = readAll(tempPath(QStringLiteral("b-straight.jpg")));
    ASSERT_GT(window.size(), 1000u);
    EXPECT_TRUE(window == made) << readAll(manifest);
    for (const char* name : {"a-straight.jpg", "c-straight.jpg"})
        EXPECT_GT(readAll(tempPath(QString::fromLatin1(name))).size(), 1000u) << name;
}

TEST_F(StackWindowTest, OnePhotoKeepsTheSinglePhotoWindow) {
    TForm1& f = startWindow();
    dialogs_->OpenManyAnswers << QStringList{makeJpeg(QStringLiteral("one.jpg"), 300, 200)};
    f.ActionOpen->trigger();
    settle();
    EXPECT_FALSE(f.PageStrip->isVisible());
    EXPECT_EQ(f.SrcBitmap->Width(), 300);
    EXPECT_FALSE(f.ActionNextPage->isEnabled());
}

} // namespace
} // namespace quadrata::test
