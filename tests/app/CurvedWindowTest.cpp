// Curved pages in the window: the Curved Page model chosen from the Options
// menu (live output, Make, the status bar's word on the fit, undo), the
// fallback on pages the model does not fit, the fitted text lines shown over
// the photo, and one page of a spread made on its own.
#include "WindowTestSupport.h"

#include "CurvedScene.h"
#include "PhotoPlan.h"
#include "SubjectView.h"

#include <QAction>
#include <QImage>

#include <cmath>

namespace quadrata::test {
namespace {

namespace scenes = dewarp::scenes;

// A small bent page of text (or a picture, or a flat one) in a 900 x 1100 photo.
scenes::TCurvedPage smallPage(scenes::TPrint APrint, scenes::TBend ABend) {
    scenes::TCurvedPageOptions o;
    o.PageWidth = 600;
    o.PageHeight = 850;
    o.PhotoWidth = 900;
    o.PhotoHeight = 1100;
    o.Bend = ABend;
    o.Depth = ABend == scenes::TBend::Flat ? 0 : 0.1;
    o.Print = APrint;
    o.Samples = 1;
    return scenes::MakeCurvedPage(o);
}

// How many pixels of two pictures of the same size differ.
int differingPixels(const TBitmap32& A, const TBitmap32& B) {
    int n = 0;
    for (int y = 0; y < A.Height(); ++y)
        for (int x = 0; x < A.Width(); ++x)
            n += (A.ScanLine(y)[x] & 0xFFFFFF) != (B.ScanLine(y)[x] & 0xFFFFFF);
    return n;
}

void copyBitmap(TBitmap32& ADst, const TBitmap32& ASrc) {
    ADst.SetSize(ASrc.Width(), ASrc.Height(), 0);
    ASrc.DrawTo(ADst, Rect(0, 0, ASrc.Width(), ASrc.Height()));
}

class CurvedWindowTest : public WindowTest {
protected:
    // The window with APhoto open and its subject found.
    TForm1& startWith(const TBitmap32& APhoto, const char* AName) {
        TMemoryStream s;
        APhoto.SaveToPngStream(s);
        const QString path = tempPath(QString::fromLatin1(AName));
        s.SaveToFile(path.toStdString());
        TForm1& f = startWindow();
        openThroughDialog(path);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !f.CornerFinder->Busy(); }, 60000));
        settle();
        return f;
    }
    // Chooses a command's entry in its menu, as a click on it does.
    static void choose(TForm1& f, QAction* ACommand) {
        QAction* entry = f.MenuEntryFor(ACommand);
        ASSERT_NE(entry, nullptr);
        entry->trigger();
        settle();
    }
    // Waits for the curved model's plan of the current placement to show.
    static void waitForPlan(TForm1& f) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !f.CurvedPlanPending(); }, 60000));
        settle();
    }
    static void make(TForm1& f, TBitmap32& AInto) {
        f.ActionMake800xN->trigger();
        settle();
        copyBitmap(AInto, *f.DstBitmap);
    }
};

TEST_F(CurvedWindowTest, CurvedPageFlattensTheLiveOutputAndMakeAsTheCommandLineDoes) {
    const scenes::TCurvedPage page = smallPage(scenes::TPrint::Text, scenes::TBend::SpineLeft);
    TForm1& f = startWith(page.Photo, "bent.png");
    EXPECT_FALSE(f.ActionViewPageLines->isChecked());
    f.ActionSubjectMode->trigger();
    settle();
    ASSERT_TRUE(f.SubjectMode());
    EXPECT_TRUE(f.Action_WarpModel_Perspective->isChecked());
    TBitmap32 perspective;
    make(f, perspective);
    ASSERT_TRUE(perspective.HasPixels());

    choose(f, f.Action_WarpModel_Curved);
    EXPECT_TRUE(f.Action_WarpModel_Curved->isChecked());
    EXPECT_EQ(f.CurrentWarpModel(), TWarpModel::Curved);
    EXPECT_EQ(f.History.UndoName(), "変形モデルの選択");
    waitForPlan(f);
    ASSERT_NE(f.CurvedShown(), nullptr);
    ASSERT_TRUE(f.CurvedShown()->Dewarp);
    EXPECT_TRUE(f.CurvedShown()->Dewarp->Applied) << f.CurvedShown()->Dewarp->Reason;
    EXPECT_GE(f.CurvedShown()->Dewarp->Lines, 10);
    EXPECT_TRUE(f.StatusText().startsWith(QStringLiteral("曲がったページ: 文字行"))) << f.StatusText().toStdString();
    // The narrow window shows the flattened page on the output page.
    EXPECT_TRUE(f.LiveOnOutputPage);
    ASSERT_TRUE(f.LiveBitmap->HasPixels());
    const double liveAspect = double(f.LiveBitmap->Width()) / f.LiveBitmap->Height();

    // Make: the page unrolled, wider than by its corners alone.
    TBitmap32 curved;
    make(f, curved);
    ASSERT_TRUE(curved.HasPixels());
    EXPECT_TRUE(f.StatusText().startsWith(QStringLiteral("曲がったページ: 文字行"))) << f.StatusText().toStdString();
    EXPECT_NEAR(double(curved.Width()) / curved.Height(), liveAspect, 0.02);
    EXPECT_GT(double(curved.Width()) / curved.Height(), double(perspective.Width()) / perspective.Height() + 0.01);
    // It is what the command line makes of the same corners, byte for byte.
    {
        TPhotoRecipe r;
        r.Model = TWarpModel::Curved;
        const TQuad& q = f.SubjectView->Corners();
        r.Subject = TFourPoints{{{q[0].X, q[0].Y}, {q[1].X, q[1].Y}, {q[2].X, q[2].Y}, {q[3].X, q[3].Y}}};
        r.AspectEstimated = true;
        r.LongSide = 800;
        const TOutputPlan plan = PlanOutput(page.Photo, TMemoryStream(), r);
        TBitmap32 cli;
        MakePlannedOutput(cli, page.Photo, plan, r, 1);
        ASSERT_EQ(cli.Width(), curved.Width());
        ASSERT_EQ(cli.Height(), curved.Height());
        EXPECT_EQ(differingPixels(cli, curved), 0);
    }

    // The markers stand for the page by its corners: the perspective model.
    f.ActionSubjectMode->trigger();
    settle();
    EXPECT_FALSE(f.SubjectMode());
    EXPECT_TRUE(f.Action_WarpModel_Perspective->isChecked());
    EXPECT_EQ(f.CurvedShown(), nullptr);
    // Undo comes back to the curved page, then to the perspective model.
    QTest::keyClick(&f, Qt::Key_Z, Qt::ControlModifier);
    settle();
    EXPECT_TRUE(f.SubjectMode());
    EXPECT_TRUE(f.Action_WarpModel_Curved->isChecked());
    QTest::keyClick(&f, Qt::Key_Z, Qt::ControlModifier);
    settle();
    EXPECT_TRUE(f.Action_WarpModel_Perspective->isChecked());
    TBitmap32 again;
    make(f, again);
    ASSERT_EQ(again.Width(), perspective.Width());
    EXPECT_EQ(differingPixels(again, perspective), 0);
}

TEST_F(CurvedWindowTest, PagesTheModelDoesNotFitComeOutAsByThePerspectiveModelAndSaySo) {
    const struct {
        const char* name;
        scenes::TPrint print;
        scenes::TBend bend;
    } cases[] = {
        {"a picture, no text", scenes::TPrint::Picture, scenes::TBend::SpineLeft},
        {"a flat page of text", scenes::TPrint::Text, scenes::TBend::Flat},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TForm1& f = startWith(smallPage(c.print, c.bend).Photo, "page.png");
        // Chosen in marker mode, the curved model turns subject mode on.
        ASSERT_FALSE(f.SubjectMode());
        choose(f, f.Action_WarpModel_Curved);
        EXPECT_TRUE(f.SubjectMode());
        waitForPlan(f);
        ASSERT_NE(f.CurvedShown(), nullptr);
        ASSERT_TRUE(f.CurvedShown()->Dewarp);
        EXPECT_FALSE(f.CurvedShown()->Dewarp->Applied);
        EXPECT_TRUE(f.StatusText().contains(QStringLiteral("遠近で変形しています"))) << f.StatusText().toStdString();
        TBitmap32 curved;
        make(f, curved);
        EXPECT_TRUE(f.StatusText().contains(QStringLiteral("遠近で変形しています"))) << f.StatusText().toStdString();

        choose(f, f.Action_WarpModel_Perspective);
        TBitmap32 perspective;
        make(f, perspective);
        ASSERT_EQ(curved.Width(), perspective.Width());
        ASSERT_EQ(curved.Height(), perspective.Height());
        EXPECT_EQ(differingPixels(curved, perspective), 0);
        f.close();
        form_.reset();
        // The next case starts afresh, in marker mode.
        QFile::remove(settingsFile_);
    }
}

TEST_F(CurvedWindowTest, TheFittedLinesShowOverThePhotoWhenAskedAndTheChoiceIsRemembered) {
    // The overlay's green, as the subject view shows it.
    const auto greenPixels = [](TForm1& f) {
        const QImage image = f.SubjectView->grab().toImage().convertToFormat(QImage::Format_RGB32);
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                n += c.green() > 180 && c.red() < 90 && c.blue() > 80 && c.blue() < 160;
            }
        return n;
    };
    {
        TForm1& f = startWith(smallPage(scenes::TPrint::Text, scenes::TBend::Arc).Photo, "curl.png");
        choose(f, f.Action_WarpModel_Curved);
        waitForPlan(f);
        ASSERT_NE(f.CurvedShown(), nullptr);
        const int hidden = greenPixels(f);
        choose(f, f.ActionViewPageLines);
        EXPECT_TRUE(f.ActionViewPageLines->isChecked());
        const int shown = greenPixels(f);
        EXPECT_EQ(hidden, 0);
        EXPECT_GT(shown, 500);
        choose(f, f.ActionViewPageLines);
        EXPECT_EQ(greenPixels(f), 0);
        choose(f, f.ActionViewPageLines);
        f.close();
        form_.reset();
    }
    TForm1& f = startWindow();
    EXPECT_TRUE(f.ActionViewPageLines->isChecked());
    // And the curved model is the subject mode's model again.
    EXPECT_TRUE(f.SubjectMode());
    EXPECT_TRUE(f.Action_WarpModel_Curved->isChecked());
}

TEST_F(CurvedWindowTest, OnePageOfASpreadIsMadeOnItsOwn) {
    // Two pages of text side by side, the fold shadowed at 46 % of the
    // width, seen at a slant on a dark table.
    scenes::TCurvedPageOptions o;
    o.PageWidth = 900;
    o.PageHeight = 600;
    o.Bend = scenes::TBend::Flat;
    o.Samples = 1;
    const scenes::TCurvedPage flat = scenes::MakeCurvedPage(o);
    TBitmap32 spread;
    spread.SetSize(900, 600, 0);
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 900; ++x) {
            const double d = std::abs(x + 0.5 - 414.0);
            const double shade = d < 30 ? 0.55 + 0.45 * d / 30 : 1.0;
            const std::uint32_t p = flat.Flat.ScanLine(y)[x];
            spread.ScanLine(y)[x] =
                MakePixel(std::uint32_t(((p >> 16) & 255) * shade), std::uint32_t(((p >> 8) & 255) * shade),
                          std::uint32_t((p & 255) * shade));
        }
    const TQuad corners{TPlanePoint{80, 60}, {1020, 110}, {60, 700}, {1040, 680}};
    TBitmap32 photo;
    photo.SetSize(1100, 800, 0x303030);
    RenderPerspective(photo, spread, HomographyFromQuads(RectQuad(900, 600), corners), 0x303030, 1);
    TForm1& f = startWith(photo, "spread.png");

    // The whole spread first.
    f.ActionSubjectMode->trigger();
    settle();
    // The spread's corners as placed by hand.
    f.SubjectView->SetCorners(corners);
    f.AmendPlacement();
    TBitmap32 whole;
    make(f, whole);
    ASSERT_TRUE(whole.HasPixels());
    const double wholeAspect = double(whole.Width()) / whole.Height();
    EXPECT_GT(wholeAspect, 1.3);

    // The left page: the fold's share of the width.
    choose(f, f.Action_Spread_Left);
    EXPECT_TRUE(f.Action_Spread_Left->isChecked());
    EXPECT_EQ(f.History.UndoName(), "見開きの選択");
    waitForPlan(f);
    ASSERT_NE(f.CurvedShown(), nullptr);
    ASSERT_TRUE(f.CurvedShown()->Subject);
    EXPECT_LT(double((*f.CurvedShown()->Subject)[1].X), 0.6 * 1020);
    TBitmap32 left;
    make(f, left);
    ASSERT_TRUE(left.HasPixels());
    const double leftAspect = double(left.Width()) / left.Height();
    EXPECT_EQ(left.Height(), 800);
    EXPECT_LT(leftAspect, 0.55 * wholeAspect);

    choose(f, f.Action_Spread_Right);
    TBitmap32 right;
    make(f, right);
    const double rightAspect = double(right.Width()) / right.Height();
    EXPECT_LT(rightAspect, 0.65 * wholeAspect);
    // The fold at 46 %: the left page is the narrower one.
    EXPECT_NEAR(leftAspect / rightAspect, 46.0 / 54.0, 0.04);

    // Undo takes the choice back, one step at a time.
    QTest::keyClick(&f, Qt::Key_Z, Qt::ControlModifier);
    settle();
    EXPECT_TRUE(f.Action_Spread_Left->isChecked());
    QTest::keyClick(&f, Qt::Key_Z, Qt::ControlModifier);
    settle();
    EXPECT_TRUE(f.Action_Spread_Whole->isChecked());
    TBitmap32 again;
    make(f, again);
    EXPECT_EQ(again.Width(), whole.Width());
}

} // namespace
} // namespace quadrata::test
