// Upright from lines in the window: the modes from the Options menu, the
// guide tool driven by the mouse on the subject view, undo by the keyboard,
// the live result, Make, and the crop choice kept in the settings.
#include "WindowTestSupport.h"

#include "FacadeScene.h"
#include "SubjectView.h"

#include <QAction>
#include <QActionGroup>

#include <cmath>

namespace quadrata::test {
namespace {

namespace scenes = upright::scenes;

class UprightWindowTest : public WindowTest {
protected:
    // The window with a made-up facade open.
    TForm1& startWithFacade() {
        camera_.Width = 800;
        camera_.Height = 600;
        camera_.Roll = 2.5;
        camera_.Pitch = 16;
        camera_.Yaw = -8;
        camera_.Focal = 700;
        const TBitmap32 photo = scenes::RenderFacade(camera_, {});
        TMemoryStream s;
        photo.SaveToJpegStream(s, 95);
        const QString path = tempPath(QStringLiteral("facade.jpg"));
        s.SaveToFile(path.toStdString());
        TForm1& f = startWindow();
        openThroughDialog(path);
        return f;
    }
    // Chooses a command's entry in its menu, as a click on it does.
    static void choose(TForm1& f, QAction* ACommand) {
        QAction* entry = f.MenuEntryFor(ACommand);
        ASSERT_NE(entry, nullptr);
        entry->trigger();
        settle();
    }
    // Where a point of the facade's plane shows in the subject view.
    QPoint inSubjectView(TForm1& f, double x, double y) const {
        const TPlanePoint p = *scenes::Project(camera_, x, y, scenes::TFacade{}.Distance);
        const TPlanePoint v = f.SubjectView->Transform().ToView(p);
        return QPoint(int(std::lround(v.X)), int(std::lround(v.Y)));
    }
    // A line drawn with the left button from A to B.
    static void drawLine(TSubjectView* AView, QPoint A, QPoint B) {
        sendMouse(AView, QEvent::MouseButtonPress, A, Qt::LeftButton, Qt::LeftButton);
        sendMouse(AView, QEvent::MouseMove, (A + B) / 2, Qt::NoButton, Qt::LeftButton);
        sendMouse(AView, QEvent::MouseMove, B, Qt::NoButton, Qt::LeftButton);
        sendMouse(AView, QEvent::MouseButtonRelease, B, Qt::LeftButton, Qt::NoButton);
        settle();
    }
    // The worst lean (degrees) of the guides from where they should stand
    // (vertical or level) under the shown correction.
    static double worstGuide(const TForm1& f) {
        double worst = 0;
        for (const upright::TGuide& g : f.UprightGuides()) {
            const TPlanePoint a = f.UprightShown()->Correction.Map(g.A), b = f.UprightShown()->Correction.Map(g.B);
            const double dx = std::abs(b.X - a.X), dy = std::abs(b.Y - a.Y);
            worst = std::max(worst, (g.Vertical ? std::atan2(dx, dy) : std::atan2(dy, dx)) * 180 / 3.14159265358979);
        }
        return worst;
    }

    scenes::TCamera camera_;
};

TEST_F(UprightWindowTest, ModesFromTheMenuShowLiveAreOneUndoStepEachAndMakeTheOutput) {
    TForm1& f = startWithFacade();
    EXPECT_TRUE(f.Action_Upright_None->isChecked());
    EXPECT_FALSE(f.UprightShown());

    choose(f, f.Action_Upright_Vertical);
    ASSERT_TRUE(f.UprightShown());
    EXPECT_TRUE(f.UprightShown()->Applied);
    EXPECT_EQ(f.UprightShown()->Mode, upright::TUprightMode::Vertical);
    EXPECT_NEAR(f.UprightShown()->Roll, camera_.Roll, 0.3);
    EXPECT_EQ(f.UprightShown()->Yaw, 0);
    // The narrow window shows the live result on the output page.
    EXPECT_TRUE(f.LiveBitmap->HasPixels());
    EXPECT_TRUE(f.LiveOnOutputPage);
    EXPECT_EQ(f.History.UndoName(), "垂直補正の選択");
    EXPECT_TRUE(f.StatusText().contains(QStringLiteral("2.5"))) << f.StatusText().toStdString();

    choose(f, f.Action_Upright_Full);
    ASSERT_TRUE(f.UprightShown());
    EXPECT_EQ(f.UprightShown()->Mode, upright::TUprightMode::Full);
    EXPECT_NEAR(f.UprightShown()->Yaw, camera_.Yaw, 0.5);

    // Undo walks back one mode at a time; redo comes forward again.
    QTest::keyClick(&f, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(f.Action_Upright_Vertical->isChecked());
    EXPECT_EQ(f.UprightShown()->Mode, upright::TUprightMode::Vertical);
    QTest::keyClick(&f, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(f.Action_Upright_None->isChecked());
    EXPECT_FALSE(f.UprightShown());
    QTest::keyClick(&f, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_TRUE(f.Action_Upright_Vertical->isChecked());
    ASSERT_TRUE(f.UprightShown());

    // In a wide window the result shows beside the photo.
    f.ResizeSourceViewTo(1200, 700);
    settle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.LiveFramePending(); }));
    EXPECT_FALSE(f.LiveOnOutputPage);
    ASSERT_TRUE(f.PaintBoxLive->isVisible());
    // Make makes what the live result shows, cropped: no corner is empty.
    const double liveAspect = double(f.LiveBitmap->Width()) / f.LiveBitmap->Height();
    f.ActionMake800xN->trigger();
    settle();
    ASSERT_TRUE(f.DstBitmap->HasPixels());
    EXPECT_EQ(std::max(f.DstBitmap->Width(), f.DstBitmap->Height()), 800);
    EXPECT_NEAR(double(f.DstBitmap->Width()) / f.DstBitmap->Height(), liveAspect, 0.02);
    const auto white = [&](int x, int y) { return (f.DstBitmap->ScanLine(y)[x] & 0xFFFFFF) == 0xFFFFFF; };
    EXPECT_FALSE(white(0, 0));
    EXPECT_FALSE(white(f.DstBitmap->Width() - 1, f.DstBitmap->Height() - 1));

    // Without the crop the whole turned photo shows, the background in a corner.
    choose(f, f.Action_UprightCrop);
    EXPECT_FALSE(f.Action_UprightCrop->isChecked());
    EXPECT_EQ(f.History.UndoName(), "切り抜きの切り替え");
    f.ActionMake800xN->trigger();
    settle();
    const int w = f.DstBitmap->Width(), h = f.DstBitmap->Height();
    EXPECT_TRUE(white(0, 0) || white(w - 1, 0) || white(0, h - 1) || white(w - 1, h - 1));
}

TEST_F(UprightWindowTest, GuidesDrawnWithTheMouseAreFollowedExactly) {
    TForm1& f = startWithFacade();
    choose(f, f.Action_UprightGuides);
    // The guide tool works on the subject view.
    ASSERT_TRUE(f.SubjectMode());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !f.CornerFinder->Busy(); }, 60000));
    settle();
    TSubjectView* v = f.SubjectView;
    const TQuad cornersBefore = v->Corners();

    // A click is no line; one line is not enough to straighten by.
    drawLine(v, inSubjectView(f, -4, -6), inSubjectView(f, -4, -6));
    EXPECT_TRUE(f.UprightGuides().empty());
    drawLine(v, inSubjectView(f, -4, -7), inSubjectView(f, -4, -1));
    ASSERT_EQ(f.UprightGuides().size(), 1u);
    EXPECT_TRUE(f.UprightGuides()[0].Vertical);
    EXPECT_FALSE(f.UprightShown());

    drawLine(v, inSubjectView(f, 3, -7), inSubjectView(f, 3, -1));
    ASSERT_EQ(f.UprightGuides().size(), 2u);
    ASSERT_TRUE(f.UprightShown());
    EXPECT_EQ(f.UprightShown()->Mode, upright::TUprightMode::Guided);
    EXPECT_TRUE(f.UprightShown()->Applied);
    EXPECT_LT(worstGuide(f), 1e-6);
    EXPECT_EQ(f.History.UndoName(), "ガイド線を引く");
    // Drawing moved no handle.
    EXPECT_EQ(v->Corners()[0].X, cornersBefore[0].X);

    // A horizontal line joins as a horizontal guide: it comes out level.
    drawLine(v, inSubjectView(f, -5, -6), inSubjectView(f, 4, -6));
    ASSERT_EQ(f.UprightGuides().size(), 3u);
    EXPECT_FALSE(f.UprightGuides()[2].Vertical);
    EXPECT_NE(f.UprightShown()->Yaw, 0);
    EXPECT_LT(worstGuide(f), 1e-6);

    // Undo takes the last guide away; Make follows the two left.
    QTest::keyClick(&f, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(f.UprightGuides().size(), 2u);
    EXPECT_EQ(f.UprightShown()->Yaw, 0);
    f.ActionMake640xN->trigger();
    settle();
    EXPECT_EQ(std::max(f.DstBitmap->Width(), f.DstBitmap->Height()), 640);

    // Choosing a mode clears the guides, as one more undo step.
    choose(f, f.Action_Upright_Auto);
    EXPECT_TRUE(f.UprightGuides().empty());
    QTest::keyClick(&f, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(f.UprightGuides().size(), 2u);
    EXPECT_TRUE(f.Action_Upright_None->isChecked());
}

TEST_F(UprightWindowTest, TheCropChoiceIsRemembered) {
    {
        TForm1& f = startWindow();
        EXPECT_TRUE(f.Action_UprightCrop->isChecked());
        choose(f, f.Action_UprightCrop);
        EXPECT_FALSE(f.Action_UprightCrop->isChecked());
        f.close();
        form_.reset();
    }
    QFile file(settingsFile_);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("Upright Crop=0"));
    TForm1& f = startWindow();
    EXPECT_FALSE(f.Action_UprightCrop->isChecked());
}

} // namespace
} // namespace quadrata::test
