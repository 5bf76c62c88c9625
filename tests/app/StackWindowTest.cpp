// A stack of pages in the real window: opening many files, moving between
// pages with the keys and the strip, each page keeping its placement, and
// the saved stack made by the command line as the window makes it.
#include "WindowTestSupport.h"

#include "CliOptions.h"
#include "CliRunner.h"
#include "PageStrip.h"
#include "PdfTools.h"
#include "SubjectView.h"
#include "SyntheticScene.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>

#include <cstring>
#include <fstream>
#include <sstream>

namespace quadrata::test {
namespace {

class StackWindowTest : public WindowTest {
protected:
    // A key, and the page it asks for shown (a page not opened ahead is
    // opened on a worker).
    void pressKey(Qt::Key AKey, Qt::KeyboardModifiers AMods = Qt::NoModifier) {
        QTest::keyClick(form_.get(), AKey, AMods);
        settle();
        waitForPage();
    }
    void waitForPage() {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form_->PageOpening(); }, 60000));
        settle();
    }
    static std::string readAll(const QString& AFile) {
        std::ifstream in(AFile.toStdString(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // A photo of a page on a table, which the search finds.
    QString makePage(const QString& AName, int AWidth, int AHeight, std::uint64_t ASeed) {
        detect::scenes::TSceneOptions o;
        o.Width = AWidth;
        o.Height = AHeight;
        o.Seed = ASeed;
        const detect::scenes::TScene scene = detect::scenes::MakeScene(o);
        const QString path = tempPath(AName);
        scene.Jpeg.SaveToFile(path.toStdString());
        return path;
    }
    void waitForStackWork(TForm1& AForm) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !AForm.StackLoaderBusy() && !AForm.StackMakerBusy(); }, 120000));
        settle();
    }
};

// A page far from the shown one is opened on a worker: the click returns
// at once with the shown page still there, the page comes when its photo
// does; a page that cannot be opened says why and the shown page stays.
TEST_F(StackWindowTest, AFarPageIsOpenedOnAWorker) {
    TForm1& f = startWindow();
    QStringList files;
    for (int i = 0; i < 5; ++i)
        files << makeJpeg(QStringLiteral("p%1.jpg").arg(i), 600 + 20 * i, 400);
    dialogs_->OpenManyAnswers << files;
    f.ActionOpen->trigger();
    settle();
    waitForPage();
    ASSERT_EQ(f.SrcBitmap->Width(), 600);

    auto click = [&](int AEntry) {
        const QRect r = f.PageStrip->visualItemRect(f.PageStrip->item(AEntry));
        sendMouse(f.PageStrip->viewport(), QEvent::MouseButtonPress, r.center(), Qt::LeftButton, Qt::LeftButton);
        sendMouse(f.PageStrip->viewport(), QEvent::MouseButtonRelease, r.center(), Qt::LeftButton, Qt::NoButton);
    };
    click(4);
    // Nothing decoded on this thread: the first page is still shown.
    EXPECT_TRUE(f.PageOpening());
    EXPECT_EQ(f.SrcBitmap->Width(), 600);
    EXPECT_EQ(f.PageStrip->currentRow(), 4);
    // PgUp while it opens counts from the page asked for.
    QTest::keyClick(&f, Qt::Key_PageUp);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.PageOpening(); }, 60000));
    settle();
    EXPECT_EQ(f.SrcBitmap->Width(), 660);
    EXPECT_EQ(f.PageStrip->currentRow(), 3);

    // A page whose file has gone: the error, and the page shown stays.
    ASSERT_TRUE(QFile::remove(files[0]));
    click(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.PageOpening(); }, 60000));
    settle();
    EXPECT_EQ(f.SrcBitmap->Width(), 660);
    ASSERT_EQ(dialogs_->Errors.size(), 1);
    EXPECT_NE(f.PageStrip->item(0)->text().indexOf(QStringLiteral("p0.jpg")), -1);
    EXPECT_EQ(f.Stack.Page(0).State, TPageState::Failed);
    // The strip marks the shown page again.
    EXPECT_EQ(f.PageStrip->currentRow(), 3);
}

// Straightening from lines is part of a page's placement: Apply Placement
// to All gives it to the other pages, and the next page shows it.
TEST_F(StackWindowTest, ApplyPlacementCarriesTheUprightCorrection) {
    TForm1& f = startWindow();
    dialogs_->OpenManyAnswers << QStringList{makeJpeg(QStringLiteral("u1.jpg"), 640, 480),
                                             makeJpeg(QStringLiteral("u2.jpg"), 640, 480)};
    f.ActionOpen->trigger();
    settle();
    waitForPage();
    f.Action_Upright_Vertical->trigger();
    settle();
    ASSERT_TRUE(f.Action_Upright_Vertical->isChecked());
    f.ActionApplyPlacementToAll->trigger();
    settle();
    EXPECT_EQ(f.Stack.Page(1).Recipe.Upright, upright::TUprightMode::Vertical);
    pressKey(Qt::Key_PageDown);
    EXPECT_TRUE(f.windowTitle().endsWith(QStringLiteral("(2 / 2)"))) << f.windowTitle().toStdString();
    EXPECT_TRUE(f.Action_Upright_Vertical->isChecked());
    EXPECT_FALSE(f.Action_Upright_None->isChecked());

    // And none is a placement too: the first page given none shows none,
    // whatever the page left shows.
    f.Action_Upright_None->trigger();
    f.ActionApplyPlacementToAll->trigger();
    f.Action_Upright_Vertical->trigger();
    settle();
    EXPECT_FALSE(f.Stack.Page(0).Recipe.Upright.has_value());
    pressKey(Qt::Key_PageUp);
    EXPECT_TRUE(f.windowTitle().endsWith(QStringLiteral("(1 / 2)"))) << f.windowTitle().toStdString();
    EXPECT_TRUE(f.Action_Upright_None->isChecked());
}

TEST_F(StackWindowTest, PagesKeepTheirPlacementAndTheSavedStackMakesTheWindowsFiles) {
    TForm1& f = startWindow();
    const QString a = makeJpeg(QStringLiteral("a.jpg"), 900, 700);
    const QString b = makeJpeg(QStringLiteral("b.jpg"), 800, 1000);
    const QString c = makeJpeg(QStringLiteral("c.jpg"), 640, 480);
    dialogs_->OpenManyAnswers << QStringList{a, b, c};
    f.ActionOpen->trigger();
    settle();
    waitForPage();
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
    waitForPage();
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
    waitForPage();
    EXPECT_FALSE(f.PageStrip->isVisible());
    EXPECT_EQ(f.SrcBitmap->Width(), 300);
    EXPECT_FALSE(f.ActionNextPage->isEnabled());
}

// Make All through its shortcut: every page made on worker threads, named
// by the pattern in the chosen folder, a page that cannot be opened named
// in the summary; the files are those quadrata-cli makes from the stack's
// manifest, byte for byte.
TEST_F(StackWindowTest, MakeAllSavesEveryPageAsTheCommandLineMakesTheManifest) {
    TForm1& f = startWindow();
    const QString a = makePage(QStringLiteral("a.jpg"), 800, 600, 1);
    const QString b = makePage(QStringLiteral("b.jpg"), 600, 800, 2);
    const QString bad = tempPath(QStringLiteral("bad.jpg"));
    { std::ofstream(bad.toStdString()) << "not a picture"; }
    const QString c = makeJpeg(QStringLiteral("c.jpg"), 640, 480);
    dialogs_->OpenManyAnswers << QStringList{a, b, bad, c};
    f.ActionOpen->trigger();
    settle();
    waitForPage();
    waitForStackWork(f);
    EXPECT_TRUE(f.MenuItemPages->menuAction()->isVisible());

    // The second page placed by hand.
    pressKey(Qt::Key_PageDown);
    f.ActionSubjectMode->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.CornerFinder->Busy(); }, 60000));
    settle();
    f.SubjectView->setFocus();
    QTest::keyClick(f.SubjectView, Qt::Key_Left, Qt::ShiftModifier);
    settle();

    const QString out = tempPath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(out));
    dialogs_->MakeAllAnswers.push_back({out, QStringLiteral("{n:2}-{name}")});
    f.activateWindow();
    pressKey(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(f.StackMakerBusy() || !dialogs_->Messages.isEmpty());
    waitForStackWork(f);
    EXPECT_TRUE(dialogs_->MakeAllAnswers.empty()) << "Make All was not asked for";
    ASSERT_EQ(dialogs_->Messages.size(), 1) << dialogs_->Messages.join('\n').toStdString();
    EXPECT_TRUE(dialogs_->Messages.back().contains(QStringLiteral("3 bad.jpg")))
        << dialogs_->Messages.back().toStdString();
    EXPECT_EQ(f.Stack.Page(0).State, TPageState::Saved);
    EXPECT_EQ(f.Stack.Page(2).State, TPageState::Failed);
    EXPECT_TRUE(f.ActionMakeAll->isEnabled());

    // The same stack through the command line, from its manifest.
    const QString cliFolder = tempPath(QStringLiteral("cli"));
    ASSERT_TRUE(QDir().mkpath(cliFolder));
    const QString manifest = cliFolder + QStringLiteral("/pages.jsonl");
    dialogs_->SaveAnswers << manifest;
    f.ActionSaveStack->trigger();
    settle();
    std::ostringstream cliOut, cliErr;
    EXPECT_NE(cli::RunCli(cli::ParseCliOptions({"--manifest", manifest.toStdString()}), cliOut, cliErr, false), 0)
        << "the page that cannot be opened fails the run";
    const struct {
        const char* window;
        const char* cli;
    } pairs[] = {{"01-a.jpg", "a-straight.jpg"}, {"02-b.jpg", "b-straight.jpg"}, {"04-c.jpg", "c-straight.jpg"}};
    for (const auto& p : pairs) {
        const std::string window = readAll(out + QLatin1Char('/') + QString::fromLatin1(p.window));
        ASSERT_GT(window.size(), 1000u) << p.window;
        EXPECT_TRUE(window == readAll(cliFolder + QLatin1Char('/') + QString::fromLatin1(p.cli))) << p.window << "\n"
                                                                                                  << readAll(manifest);
    }
    EXPECT_FALSE(QFile::exists(out + QStringLiteral("/03-bad.jpg")));

    // Again into the same folder: the existing files are replaced only when
    // the user says so.
    dialogs_->MakeAllAnswers.push_back({out, QStringLiteral("{n:2}-{name}")});
    dialogs_->OkCancelAnswers.push_back(false);
    f.ActionMakeAll->trigger();
    settle();
    EXPECT_FALSE(f.StackMakerBusy());
    // A pattern that gives every page one name is refused before any work.
    dialogs_->MakeAllAnswers.push_back({out, QStringLiteral("same")});
    f.ActionMakeAll->trigger();
    settle();
    EXPECT_FALSE(f.StackMakerBusy());
    EXPECT_TRUE(dialogs_->Messages.back().contains(QStringLiteral("same.jpg")))
        << dialogs_->Messages.back().toStdString();
}

// Reviewing: Enter accepts a page and goes on; a placement applied to all
// pages shows on a page visited afterwards; a page turned from the Pages
// menu comes back turned; a removed page leaves the strip.
TEST_F(StackWindowTest, AcceptApplyTurnAndRemovePages) {
    TForm1& f = startWindow();
    // Nothing to find on the first page: one to review.
    const QString a = makeJpeg(QStringLiteral("a.jpg"), 800, 600);
    const QString b = makePage(QStringLiteral("b.jpg"), 800, 600, 4);
    const QString c = makePage(QStringLiteral("c.jpg"), 800, 600, 5);
    dialogs_->OpenManyAnswers << QStringList{a, b, c};
    f.ActionOpen->trigger();
    settle();
    waitForPage();
    waitForStackWork(f);

    ASSERT_EQ(f.Stack.Page(0).State, TPageState::Review);
    EXPECT_TRUE(f.ActionNextToReview->isEnabled());
    pressKey(Qt::Key_Return);
    EXPECT_EQ(f.Stack.Current(), 1u);
    EXPECT_FALSE(f.ActionNextToReview->isEnabled()) << "the accepted page is no longer to review";
    EXPECT_EQ(f.Stack.Page(0).State, TPageState::Adjusted);

    // A placement of the second page's own, given to every page.
    f.ActionSubjectMode->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.CornerFinder->Busy(); }, 60000));
    settle();
    f.SubjectView->setFocus();
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(f.SubjectView, Qt::Key_Down, Qt::ShiftModifier);
    settle();
    const TQuad placed = f.SubjectView->Corners();
    f.ActionApplyPlacementToAll->trigger();
    settle();
    pressKey(Qt::Key_PageDown);
    EXPECT_EQ(f.Stack.Current(), 2u);
    EXPECT_TRUE(f.SubjectMode());
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(f.SubjectView->Corners()[i].X, placed[i].X, 1e-9) << i;
        EXPECT_NEAR(f.SubjectView->Corners()[i].Y, placed[i].Y, 1e-9) << i;
    }

    // A fixed camera: the placement, then each page searched near it. The
    // first page has nothing to find and keeps the placement, unflagged.
    pressKey(Qt::Key_PageUp);
    f.ActionApplyPlacementNearby->trigger();
    settle();
    waitForStackWork(f);
    const TStackPage& blank = f.Stack.Page(0);
    EXPECT_EQ(blank.State, TPageState::Found);
    ASSERT_TRUE(blank.Recipe.Subject.has_value());
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(double((*blank.Recipe.Subject)[i].X), placed[i].X, 1e-6) << i;
    pressKey(Qt::Key_PageDown);

    f.ActionTurnPageRight->trigger();
    settle();
    EXPECT_EQ(f.SrcBitmap->Width(), 600);
    EXPECT_EQ(f.Stack.Page(2).Recipe.TurnBy, TTurn::Right);
    pressKey(Qt::Key_PageUp);
    pressKey(Qt::Key_PageDown);
    EXPECT_EQ(f.SrcBitmap->Width(), 600) << "the turn stays with the page";

    f.ActionRemovePage->trigger();
    settle();
    EXPECT_EQ(f.Stack.Size(), 2u);
    EXPECT_EQ(f.PageStrip->count(), 2);
    EXPECT_EQ(f.Stack.Current(), 1u);
}

// The whole stack as one PDF: one page per picture, in order, checked by
// qpdf; a page that fails is left out and named.
TEST_F(StackWindowTest, TheStackBecomesOnePdf) {
    TForm1& f = startWindow();
    const QString a = makePage(QStringLiteral("a.jpg"), 800, 600, 6);
    const QString b = makeJpeg(QStringLiteral("b.jpg"), 640, 480);
    dialogs_->OpenManyAnswers << QStringList{a, b};
    f.ActionOpen->trigger();
    settle();
    waitForPage();
    waitForStackWork(f);
    const QString pdf = tempPath(QStringLiteral("stack.pdf"));
    dialogs_->PdfOcrAnswers.push_back({true, QString()});
    dialogs_->SaveAnswers << pdf;
    f.ActionSaveStackPdf->trigger();
    settle();
    waitForStackWork(f);
    ASSERT_TRUE(QFile::exists(pdf)) << dialogs_->Messages.join('\n').toStdString();
    EXPECT_EQ(RunCommand("qpdf --check " + Quoted(pdf.toStdString())).Status, 0);
    const std::string info = RunCommand("pdfinfo " + Quoted(pdf.toStdString())).Output;
    EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
    EXPECT_NE(info.find("Title:           a"), std::string::npos) << info;
    EXPECT_TRUE(dialogs_->Messages.isEmpty()) << dialogs_->Messages.join('\n').toStdString();
    EXPECT_FALSE(QFile::exists(tempPath(QStringLiteral("a-straight.jpg")))) << "the pages go into the PDF only";
}

// Closing with unsaved work asks; the stack written beside the settings is
// offered back by the next window, placement included.
TEST_F(StackWindowTest, UnsavedStackIsAskedForOnCloseAndOfferedBackAfterACrash) {
    TForm1& f = startWindow();
    const QString a = makePage(QStringLiteral("a.jpg"), 800, 600, 7);
    const QString b = makePage(QStringLiteral("b.jpg"), 800, 600, 8);
    dialogs_->OpenManyAnswers << QStringList{a, b};
    f.ActionOpen->trigger();
    settle();
    waitForPage();
    waitForStackWork(f);
    f.ActionSubjectMode->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.CornerFinder->Busy(); }, 60000));
    settle();
    f.SubjectView->setFocus();
    QTest::keyClick(f.SubjectView, Qt::Key_Right, Qt::ShiftModifier);
    const TQuad placed = f.SubjectView->Corners();
    const QString autosave = QFileInfo(settingsFile_).absoluteDir().filePath(QStringLiteral("stack-autosave.jsonl"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(autosave); }, 5000));

    dialogs_->OkCancelAnswers.push_back(false);
    EXPECT_FALSE(f.close());
    EXPECT_TRUE(f.isVisible());
    ASSERT_EQ(dialogs_->Questions.size(), 1);

    // A crash: the window goes without its close step; the next one offers
    // the stack back.
    form_.release()->deleteLater(); // NOLINT: the crashed window is not closed
    TForm1& g = startWindow();
    dialogs_->YesNoAnswers.push_back(true);
    g.OfferStackRecovery();
    settle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !g.PageOpening(); }, 60000));
    settle();
    ASSERT_EQ(g.Stack.Size(), 2u);
    EXPECT_EQ(g.Stack.Page(0).State, TPageState::Adjusted);
    EXPECT_TRUE(g.SubjectMode());
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(g.SubjectView->Corners()[i].X, placed[i].X, 1e-6) << i;
    waitForStackWork(g);
    // Still unsaved: closing asks again, and OK closes.
    dialogs_->OkCancelAnswers.push_back(true);
    EXPECT_TRUE(g.close());
    EXPECT_FALSE(QFile::exists(autosave));
}

} // namespace
} // namespace quadrata::test
