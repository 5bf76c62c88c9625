// Subject mode, undo, zoom, the live output and placements that survive a
// resize, driven through the real window's mouse and keys.
#include "WindowTestSupport.h"

#include "CliRunner.h"
#include "ExifUtils.h"
#include "MemoryStream.h"
#include "PerspectiveWarp.h"
#include "PlacementHistory.h"
#include "SubjectView.h"
#include "SyntheticScene.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QPainter>
#include <QTabWidget>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quadrata::test {
namespace {

// Mean absolute difference of two outputs' colour channels; infinite when
// their sizes differ.
double meanDifference(const TBitmap32& A, const TBitmap32& B) {
    if (A.Width() != B.Width() || A.Height() != B.Height() || A.Width() == 0)
        return INFINITY;
    double sum = 0;
    for (int y = 0; y < A.Height(); ++y) {
        const auto* a = A.ScanLine(y);
        const auto* b = B.ScanLine(y);
        for (int x = 0; x < A.Width(); ++x)
            for (int shift : {0, 8, 16})
                sum += std::abs(int((a[x] >> shift) & 0xFF) - int((b[x] >> shift) & 0xFF));
    }
    return sum / (3.0 * A.Width() * A.Height());
}

QPoint viewPointOf(TSubjectView* AView, int AHandle) {
    const TPlanePoint p = AView->Transform().ToView(AView->Corners()[std::size_t(AHandle)]);
    return QPoint(int(std::lround(p.X)), int(std::lround(p.Y)));
}

class SubjectModeTest : public WindowTest {
protected:
    // The window with a photo open and subject mode on.
    TForm1& startInSubjectMode(int AWidth = 1200, int AHeight = 900) {
        TForm1& f = startWindow();
        openThroughDialog(makeJpeg(QStringLiteral("photo.jpg"), AWidth, AHeight));
        f.ActionSubjectMode->trigger();
        // The corner search in the background ends (it finds nothing here).
        EXPECT_TRUE(QTest::qWaitFor([&] { return !f.CornerFinder->Busy(); }, 60000));
        settle();
        return f;
    }
    // A drag of handle AHandle by (dx, dy) view pixels, released.
    void dragHandle(TSubjectView* AView, int AHandle, QPoint ADelta) {
        const QPoint at = viewPointOf(AView, AHandle);
        sendMouse(AView, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        sendMouse(AView, QEvent::MouseMove, at + ADelta / 2, Qt::NoButton, Qt::LeftButton);
        sendMouse(AView, QEvent::MouseMove, at + ADelta, Qt::NoButton, Qt::LeftButton);
        sendMouse(AView, QEvent::MouseButtonRelease, at + ADelta, Qt::LeftButton, Qt::NoButton);
    }
};

TEST_F(SubjectModeTest, EntryShowsTheUprightPhotoWithHandlesOnAnInsetRectangle) {
    TForm1& f = startInSubjectMode();
    EXPECT_TRUE(f.ActionSubjectMode->isChecked());
    EXPECT_TRUE(f.SubjectView->isVisible());
    EXPECT_FALSE(f.PaintBoxSrc->isVisible());
    const TQuad& q = f.SubjectView->Corners();
    EXPECT_DOUBLE_EQ(q[0].X, 120);
    EXPECT_DOUBLE_EQ(q[3].Y, 810);
    // The subject mode's defaults: the perspective model, the estimated ratio.
    EXPECT_TRUE(f.Action_WarpModel_Perspective->isChecked());
    EXPECT_TRUE(f.Action_AspectRatio_Estimated->isChecked());
    EXPECT_TRUE(f.ActionMakeFullSize->isEnabled());
    // The Make menu shows Full Size in subject mode only.
    f.MenuItemMakeClick();
    EXPECT_TRUE(f.MenuEntryFor(f.ActionMakeFullSize)->isVisible());
    f.ActionSubjectMode->trigger();
    f.MenuItemMakeClick();
    EXPECT_FALSE(f.MenuEntryFor(f.ActionMakeFullSize)->isVisible());
    EXPECT_FALSE(f.ActionMakeFullSize->isEnabled());
    f.ActionSubjectMode->trigger();
    EXPECT_TRUE(f.StatusText().contains(QStringLiteral("1.333"))) << f.StatusText().toStdString();
    // The handles are drawn light over the dark corner of the photo.
    const QImage shot = f.SubjectView->grab().toImage();
    const qreal r = f.SubjectView->devicePixelRatioF();
    const QPoint h = viewPointOf(f.SubjectView, 0) + QPoint(5, 0);
    EXPECT_GT(shot.pixelColor(int(h.x() * r), int(h.y() * r)).red(), 180);
    EXPECT_LT(shot.pixelColor(int((h.x() + 30) * r), int((h.y() + 30) * r)).red(), 100);
}

TEST_F(SubjectModeTest, HandleDragShowsTheLoupeFollowsLiveAndEscapePutsItBack) {
    TForm1& f = startInSubjectMode();
    TSubjectView* v = f.SubjectView;
    const TQuad start = v->Corners();
    const double scale = v->Transform().Scale;
    const QPoint at = viewPointOf(v, 3);
    const std::uint64_t frames = f.LiveFrameCount;
    sendMouse(v, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    sendMouse(v, QEvent::MouseMove, at + QPoint(-20, -10), Qt::NoButton, Qt::LeftButton);
    EXPECT_TRUE(v->Dragging());
    EXPECT_NEAR(v->Corners()[3].X, start[3].X - 20 / scale, 1e-9);
    EXPECT_NEAR(v->Corners()[3].Y, start[3].Y - 10 / scale, 1e-9);
    // The loupe is up, away from the cursor, and shows a crosshair.
    const QRect loupe = v->LoupeGeometry();
    ASSERT_FALSE(loupe.isEmpty());
    EXPECT_FALSE(loupe.contains(at + QPoint(-20, -10)));
    const QImage shot = v->grab().toImage();
    const qreal r = v->devicePixelRatioF();
    EXPECT_EQ(shot.pixelColor(int((loupe.center().x() + 20) * r), int(loupe.center().y() * r)), QColor(Qt::white));
    // The live output followed the drag (on the output page: the window is narrow).
    EXPECT_GT(f.LiveFrameCount, frames);
    EXPECT_TRUE(f.LiveBitmap->HasPixels());
    // Escape puts the handle back; the release then records nothing.
    QTest::keyPress(v, Qt::Key_Escape);
    EXPECT_FALSE(v->Dragging());
    EXPECT_DOUBLE_EQ(v->Corners()[3].X, start[3].X);
    sendMouse(v, QEvent::MouseButtonRelease, at + QPoint(-20, -10), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(f.History.UndoName(), "モードの切り替え");
    // A finished drag is one undo step.
    dragHandle(v, 3, QPoint(-30, -15));
    EXPECT_TRUE(v->LoupeGeometry().isEmpty());
    EXPECT_EQ(f.History.UndoName(), "角の移動");
    EXPECT_TRUE(f.ActionUndo->text().contains(QStringLiteral("角の移動")));
    f.ActionUndo->trigger();
    EXPECT_DOUBLE_EQ(v->Corners()[3].X, start[3].X);
}

TEST_F(SubjectModeTest, KeyboardChoosesAndNudgesHandles) {
    TForm1& f = startInSubjectMode();
    TSubjectView* v = f.SubjectView;
    v->setFocus();
    struct Step {
        int Key;
        Qt::KeyboardModifiers Mods;
        int Handle;    // chosen after the key
        double dx, dy; // the chosen handle's move in photo pixels
    } steps[] = {
        {Qt::Key_Right, Qt::NoModifier, 0, 1, 0},      {Qt::Key_Down, Qt::ShiftModifier, 0, 0, 10},
        {Qt::Key_Tab, Qt::NoModifier, 1, 0, 0},        {Qt::Key_Left, Qt::ShiftModifier, 1, -10, 0},
        {Qt::Key_Tab, Qt::NoModifier, 3, 0, 0},        {Qt::Key_Up, Qt::NoModifier, 3, 0, -1},
        {Qt::Key_Backtab, Qt::ShiftModifier, 1, 0, 0}, {Qt::Key_Backtab, Qt::ShiftModifier, 0, 0, 0},
    };
    for (const Step& s : steps) {
        const TQuad before = v->Corners();
        QTest::keyClick(v, Qt::Key(s.Key), s.Mods);
        ASSERT_EQ(v->SelectedHandle(), s.Handle) << s.Key;
        for (int i = 0; i < 4; ++i) {
            const bool moved = i == s.Handle;
            EXPECT_DOUBLE_EQ(v->Corners()[std::size_t(i)].X, before[std::size_t(i)].X + (moved ? s.dx : 0)) << s.Key;
            EXPECT_DOUBLE_EQ(v->Corners()[std::size_t(i)].Y, before[std::size_t(i)].Y + (moved ? s.dy : 0)) << s.Key;
        }
    }
    // Each nudge is an undo step: four of them, then the mode switch.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(f.History.UndoName(), "角の微調整");
        f.ActionUndo->trigger();
    }
    EXPECT_EQ(v->Corners()[0].X, 120);
    EXPECT_EQ(f.History.UndoName(), "モードの切り替え");
}

TEST_F(SubjectModeTest, UndoAndRedoWalkBackAndForthThroughEveryKindOfChange) {
    TForm1& f = startWindow();
    openThroughDialog(makeJpeg(QStringLiteral("photo.jpg"), 800, 600));
    EXPECT_FALSE(f.ActionUndo->isEnabled());
    // A table of changes: each is done, then the placement after it is kept.
    struct Change {
        const char* Name;
        std::function<void()> Do;
    };
    TShape* m = f.Shape_WarpMarker_LeftTop;
    const std::vector<Change> changes = {
        {"変形ポイントの移動",
         [&] {
             const QPoint c = m->geometry().center() + QPoint(14, 14);
             sendMouse(m, QEvent::MouseButtonPress, c - m->pos(), Qt::LeftButton, Qt::LeftButton);
             sendMouse(m, QEvent::MouseMove, c + QPoint(25, 18) - m->pos(), Qt::NoButton, Qt::LeftButton);
             sendMouse(m, QEvent::MouseButtonRelease, c + QPoint(25, 18) - m->pos(), Qt::LeftButton, Qt::NoButton);
         }},
        {"変形ポイントの微調整", [&] { sendWheel(f.PaintBoxSrc, QPoint(200, 200), 120, Qt::NoModifier); }},
        {"縦横比の選択", [&] { f.Action_AspectRatio_0403->trigger(); }},
        {"モードの切り替え", [&] { f.ActionSubjectMode->trigger(); }},
        {"角の微調整", [&] { QTest::keyClick(f.SubjectView, Qt::Key_Right, Qt::ShiftModifier); }},
        {"回転", [&] { f.ActionRotateRight->trigger(); }},
        {"水平 反転", [&] { f.ActionFlipHorizontal->trigger(); }},
        {"モードの切り替え", [&] { f.ActionSubjectMode->trigger(); }},
    };
    std::vector<TPlacementState> states{f.CurrentPlacement()};
    std::vector<std::uint32_t> firstPixels{f.SrcBitmap->ScanLine(0)[0]};
    for (const Change& c : changes) {
        c.Do();
        settle();
        ASSERT_EQ(f.History.UndoName(), c.Name);
        states.push_back(f.CurrentPlacement());
        firstPixels.push_back(f.SrcBitmap->ScanLine(0)[0]);
    }
    // Undo everything, checking each state on the way; then redo it all.
    for (std::size_t i = changes.size(); i-- > 0;) {
        QTest::keyClick(&f, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_TRUE(SamePlacement(f.CurrentPlacement(), states[i])) << "undo to " << i;
        EXPECT_EQ(f.SrcBitmap->ScanLine(0)[0], firstPixels[i]) << "undo to " << i;
    }
    EXPECT_FALSE(f.ActionUndo->isEnabled());
    for (std::size_t i = 1; i < states.size(); ++i) {
        // Both redo keys.
        if (i % 2)
            QTest::keyClick(&f, Qt::Key_Y, Qt::ControlModifier);
        else
            QTest::keyClick(&f, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_TRUE(SamePlacement(f.CurrentPlacement(), states[i])) << "redo to " << i;
        EXPECT_EQ(f.SrcBitmap->ScanLine(0)[0], firstPixels[i]) << "redo to " << i;
    }
    // Opening a picture starts a new history.
    openThroughDialog(makeJpeg(QStringLiteral("other.jpg"), 640, 480));
    EXPECT_FALSE(f.ActionUndo->isEnabled());
    EXPECT_FALSE(f.ActionRedo->isEnabled());
}

TEST_F(SubjectModeTest, ResizeKeepsThePlacementAndTheOutput) {
    TForm1& f = startWindow();
    openThroughDialog(makeJpeg(QStringLiteral("photo.jpg"), 1200, 900));
    TShape* m = f.Shape_WarpMarker_RightBottom;
    const QPoint c = m->geometry().center() - QPoint(4, 4);
    sendMouse(m, QEvent::MouseButtonPress, c - m->pos(), Qt::LeftButton, Qt::LeftButton);
    sendMouse(m, QEvent::MouseMove, c + QPoint(-60, -35) - m->pos(), Qt::NoButton, Qt::LeftButton);
    sendMouse(m, QEvent::MouseButtonRelease, c + QPoint(-60, -35) - m->pos(), Qt::LeftButton, Qt::NoButton);
    f.ActionMake800xN->trigger();
    const std::unique_ptr<TBitmap32> before = f.DstBitmap->Clone();
    const TRect markerBefore = m->Bounds();
    for (QSize size : {QSize(640, 520), QSize(300, 400), QSize(470, 375)}) {
        f.PageControl->setCurrentWidget(f.TabSheetSrc);
        f.ResizeSourceViewTo(size.width(), size.height());
        settle();
        f.ActionMake800xN->trigger();
        EXPECT_LT(meanDifference(*f.DstBitmap, *before), 0.05) << size.width();
    }
    // Back at the first size the marker is where it was.
    EXPECT_EQ(m->Bounds(), markerBefore);
    EXPECT_FALSE(f.History.CanRedo());
}

TEST_F(SubjectModeTest, ZoomAboutTheCursorAndFitAgain) {
    TForm1& f = startInSubjectMode();
    TSubjectView* v = f.SubjectView;
    const QPoint cursor(100, 80);
    const TPlanePoint anchor = v->Transform().ToPhoto({100, 80});
    const double fit = v->Transform().Scale;
    sendWheel(v, cursor, 120, Qt::ControlModifier);
    sendWheel(v, cursor, 120, Qt::ControlModifier);
    EXPECT_NEAR(v->Transform().Scale, fit * 1.5625, 1e-9);
    const TPlanePoint back = v->Transform().ToView(anchor);
    EXPECT_NEAR(back.X, 100, 1e-9);
    EXPECT_NEAR(back.Y, 80, 1e-9);
    // Panning with the middle button moves the photo with the pointer.
    sendMouse(v, QEvent::MouseButtonPress, QPoint(200, 200), Qt::MiddleButton, Qt::MiddleButton);
    sendMouse(v, QEvent::MouseMove, QPoint(230, 190), Qt::NoButton, Qt::MiddleButton);
    sendMouse(v, QEvent::MouseButtonRelease, QPoint(230, 190), Qt::MiddleButton, Qt::NoButton);
    const TPlanePoint panned = v->Transform().ToView(anchor);
    EXPECT_NEAR(panned.X, 130, 1e-9);
    EXPECT_NEAR(panned.Y, 70, 1e-9);
    // Zooming moves no handle; Ctrl+0 fits again.
    EXPECT_DOUBLE_EQ(v->Corners()[0].X, 120);
    QTest::keyClick(&f, Qt::Key_0, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(v->Transform().Scale, fit);
    QTest::keyClick(&f, Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_NEAR(v->Transform().Scale, fit / 1.25, 1e-9);
}

TEST_F(SubjectModeTest, ModeSwitchRoundTripGivesTheSameOutput) {
    for (QAction* TForm1::*model : {&TForm1::Action_WarpModel_Perspective, &TForm1::Action_WarpModel_Bilinear}) {
        TForm1& f = startInSubjectMode();
        (f.*model)->trigger();
        TSubjectView* v = f.SubjectView;
        dragHandle(v, 0, QPoint(25, 10));
        dragHandle(v, 3, QPoint(-15, -30));
        const TQuad corners = v->Corners();
        f.ActionMake800xN->trigger();
        ASSERT_FALSE(f.IsDstEmpty());
        const std::unique_ptr<TBitmap32> subjectOutput = f.DstBitmap->Clone();
        // Marker mode shows the same result through the markers and frame.
        f.ActionSubjectMode->trigger();
        EXPECT_FALSE(f.SubjectMode());
        f.ActionMake800xN->trigger();
        EXPECT_LT(meanDifference(*f.DstBitmap, *subjectOutput), 0.5) << (f.*model)->objectName().toStdString();
        // And back: the corners are as they were, the output the same bytes.
        f.ActionSubjectMode->trigger();
        EXPECT_DOUBLE_EQ(v->Corners()[3].X, corners[3].X);
        f.ActionMake800xN->trigger();
        EXPECT_EQ(meanDifference(*f.DstBitmap, *subjectOutput), 0);
        form_.reset();
    }
}

TEST_F(SubjectModeTest, MakeMapsTheSubjectOntoTheWholeOutput) {
    TForm1& f = startInSubjectMode(1000, 800);
    // A dark square on the photo, its corners set exactly by the keyboard
    // from the inset rectangle (100, 80) - (900, 720).
    f.SrcBitmap->FillRect(Rect(300, 200, 700, 600), clBlack);
    f.SubjectView->SetCorners({{{300, 200}, {700, 200}, {300, 600}, {700, 600}}});
    f.ActionMake800xN->trigger();
    // Estimated ratio of a square seen straight on: 1.
    ASSERT_EQ(f.DstBitmap->Width(), 800);
    EXPECT_EQ(f.DstBitmap->Height(), 800);
    for (QPoint p : {QPoint(5, 5), QPoint(795, 5), QPoint(400, 400), QPoint(5, 795)})
        EXPECT_EQ(f.DstBitmap->ScanLine(p.y())[p.x()] & 0xFFFFFF, 0u) << p.x() << "," << p.y();
    // Full Size: the subject's longer edge in photo pixels.
    f.ActionMakeFullSize->trigger();
    EXPECT_EQ(f.DstBitmap->Width(), 400);
    EXPECT_EQ(f.DstBitmap->Height(), 400);
    // A crossed subject is refused with a message and no output.
    f.SubjectView->SetCorners({{{700, 200}, {300, 200}, {300, 600}, {700, 600}}});
    f.ActionMake800xN->trigger();
    EXPECT_TRUE(f.IsDstEmpty());
    ASSERT_EQ(dialogs_->Errors.size(), 1);
}

// Real Size asks width x height with a unit: the output takes its
// proportions, the saved file a print resolution at which it prints at that
// size; Cancel keeps the ratio chosen before, and the choice is one undo step.
TEST_F(SubjectModeTest, RealSizeSetsTheRatioAndThePrintResolution) {
    TForm1& f = startInSubjectMode(1000, 800);
    ASSERT_TRUE(f.Action_AspectRatio_Estimated->isChecked());
    dialogs_->RealSizeAnswers.push_back(std::nullopt);
    f.Action_AspectRatio_RealSize->trigger();
    EXPECT_TRUE(f.Action_AspectRatio_Estimated->isChecked());
    EXPECT_FALSE(f.Action_AspectRatio_RealSize->isChecked());

    const struct {
        TRealSizeChoice Size;
        int Width, Height;  // of Make 800 x N
        std::uint16_t Unit; // 2 inch, 3 centimetre
        double XPerUnit;
    } cases[] = {
        {{200, 100, 1}, 800, 400, 3, 40.0},      // 20 x 10 cm
        {{101.6, 203.2, 2}, 400, 800, 2, 100.0}, // 4 x 8 in
    };
    for (const auto& c : cases) {
        dialogs_->RealSizeAnswers.push_back(c.Size);
        f.Action_AspectRatio_RealSize->trigger();
        EXPECT_TRUE(f.Action_AspectRatio_RealSize->isChecked());
        f.ActionMake800xN->trigger();
        ASSERT_EQ(f.DstBitmap->Width(), c.Width);
        ASSERT_EQ(f.DstBitmap->Height(), c.Height);
        const QString file = tempPath(QStringLiteral("real.jpg"));
        dialogs_->SaveAnswers << file;
        f.ActionSave->trigger();
        TMemoryStream jpeg;
        jpeg.LoadFromFile(file.toStdString());
        TExifData exif;
        ASSERT_TRUE(exif.LoadFromJpegStream(jpeg));
        const auto* x = dynamic_cast<const TIFDField_Rational*>(exif.IFD0.Find(0x011A));
        const auto* unit = dynamic_cast<const TIFDField_SHORT*>(exif.IFD0.Find(0x0128));
        ASSERT_TRUE(x && unit);
        EXPECT_EQ(unit->Values[0], c.Unit);
        EXPECT_NEAR(double(x->Values[0].Numerator) / x->Values[0].Denominator, c.XPerUnit, 1e-3);
    }
    // The dialog starts from the last answer; undo goes back to the first size, then to Estimated.
    EXPECT_EQ(dialogs_->LastRealSizeStart, (TRealSizeChoice{200, 100, 1}));
    f.ActionUndo->trigger();
    f.ActionMake800xN->trigger();
    EXPECT_EQ(f.DstBitmap->Height(), 400);
    f.ActionUndo->trigger();
    EXPECT_TRUE(f.Action_AspectRatio_Estimated->isChecked());
}

// A real size measures one subject: the next photo starts from the ratio
// chosen before it, and while a real size holds, the status bar names it.
TEST_F(SubjectModeTest, RealSizeStaysWithItsPhotoAndTheStatusBarNamesIt) {
    TForm1& f = startWindow();
    const struct {
        bool Subject;
        QAction* TForm1::*Before;
        int Width, Height; // of Make 800 x N on the next photo (1000 x 800, the inset rectangle)
    } cases[] = {
        {true, &TForm1::Action_AspectRatio_Estimated, 800, 640},
        {true, &TForm1::Action_AspectRatio_1609, 800, 450},
        {false, &TForm1::Action_AspectRatio_Original, 800, 640},
        {false, &TForm1::Action_AspectRatio_0304, 600, 800},
    };
    int photo = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE((f.*c.Before)->objectName().toStdString());
        openThroughDialog(makeJpeg(QStringLiteral("a%1.jpg").arg(photo++), 1000, 800));
        if (f.SubjectMode() != c.Subject)
            f.ActionSubjectMode->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !f.CornerFinder->Busy(); }, 60000));
        settle();
        f.MenuEntryFor(f.*c.Before)->trigger();
        ASSERT_TRUE((f.*c.Before)->isChecked());
        dialogs_->RealSizeAnswers.push_back(TRealSizeChoice{200, 100, 0});
        f.MenuEntryFor(f.Action_AspectRatio_RealSize)->trigger();
        f.ActionMake800xN->trigger();
        ASSERT_EQ(f.DstBitmap->Height(), 400);
        if (c.Subject) {
            // A moved corner changes the estimate, not the proportions the output takes.
            const TPlanePoint before = f.SubjectView->Corners()[std::size_t(f.SubjectView->SelectedHandle())];
            QTest::keyClick(f.SubjectView, Qt::Key_Right);
            ASSERT_NE(f.SubjectView->Corners()[std::size_t(f.SubjectView->SelectedHandle())].X, before.X);
            EXPECT_EQ(f.StatusText(), QStringLiteral("実寸 200.0 x 100.0 mm"));
        }

        openThroughDialog(makeJpeg(QStringLiteral("a%1.jpg").arg(photo++), 1000, 800));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !f.CornerFinder->Busy(); }, 60000));
        settle();
        EXPECT_TRUE((f.*c.Before)->isChecked());
        EXPECT_TRUE(f.MenuEntryFor(f.*c.Before)->isChecked());
        EXPECT_FALSE(f.MenuEntryFor(f.Action_AspectRatio_RealSize)->isChecked());
        EXPECT_FALSE(f.StatusText().contains(QStringLiteral("実寸"))) << f.StatusText().toStdString();
        f.ActionMake800xN->trigger();
        EXPECT_EQ(f.DstBitmap->Width(), c.Width);
        EXPECT_EQ(f.DstBitmap->Height(), c.Height);
    }
}

TEST_F(SubjectModeTest, LiveOutputBesideThePhotoInAWideWindow) {
    TForm1& f = startInSubjectMode();
    f.ResizeSourceViewTo(1200, 700);
    settle();
    EXPECT_TRUE(f.LiveBesideSource());
    ASSERT_TRUE(f.PaintBoxLive->isVisible());
    const std::uint64_t frames = f.LiveFrameCount;
    dragHandle(f.SubjectView, 1, QPoint(-20, 15));
    EXPECT_GT(f.LiveFrameCount, frames);
    EXPECT_FALSE(f.LiveOnOutputPage);
    // The last frame comes at the next screen refresh; it has the output's
    // proportions (the estimated ratio).
    // On a loaded machine the refresh may come late: wait for it rather
    // than for a fixed time.
    auto aspect = [&] { return double(f.LiveBitmap->Width()) / f.LiveBitmap->Height(); };
    (void)QTest::qWaitFor([&] { return std::abs(aspect() - f.EstimatedAspect()) <= 0.01; }, 5000);
    EXPECT_NEAR(aspect(), f.EstimatedAspect(), 0.01);
}

// A steep but proper placement puts some of the photo's own corners beyond
// the horizon of the perspective map; the live output still shows the
// subject, as Make does.
TEST_F(SubjectModeTest, LiveOutputShowsASteepPlacementAsMakeDoes) {
    const struct {
        int Handle;
        QPoint By;
    } cases[] = {{1, QPoint(-160, 80)}, {0, QPoint(160, 80)}, {3, QPoint(-160, -80)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Handle);
        TForm1& f = startInSubjectMode(4000, 3000);
        const QPoint from = viewPointOf(f.SubjectView, c.Handle);
        const std::uint64_t frames = f.LiveFrameCount;
        dragHandle(f.SubjectView, c.Handle, c.By);
        ASSERT_NE(viewPointOf(f.SubjectView, c.Handle), from);
        ASSERT_TRUE(IsConvexQuad(f.SubjectView->Corners()));
        // The case: a corner of the photo lies beyond the horizon of the subject's map.
        EXPECT_THROW(PhotoCornersInOutput(f.SubjectView->Corners(), TWarpModel::Perspective, 4000, 3000, 1000, 750),
                     PerspectiveError);
        // The last frame comes at the next screen refresh (on a loaded
        // machine, late): wait until no frame is left to draw.
        ASSERT_TRUE(QTest::qWaitFor([&] { return f.LiveFrameCount > frames && !f.LiveFramePending(); }));
        const std::unique_ptr<TBitmap32> liveCopy = f.LiveBitmap->Clone();
        const TBitmap32& live = *liveCopy;
        ASSERT_TRUE(live.HasPixels());
        f.ActionMake1000xN->trigger();
        const TBitmap32& made = *f.DstBitmap;
        ASSERT_TRUE(made.HasPixels());
        // The same picture: points at the same share of both agree (the
        // photo is a smooth gradient, so the coarser live sampling matters little).
        int agreeing = 0, total = 0;
        for (double fy = 0.1; fy < 0.95; fy += 0.2)
            for (double fx = 0.1; fx < 0.95; fx += 0.2) {
                const std::uint32_t a = live.ScanLine(int(fy * live.Height()))[int(fx * live.Width())];
                const std::uint32_t b = made.ScanLine(int(fy * made.Height()))[int(fx * made.Width())];
                int worst = 0;
                for (int shift : {0, 8, 16})
                    worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
                agreeing += worst <= 12;
                ++total;
            }
        EXPECT_EQ(agreeing, total);
        form_->hide();
        form_.reset();
    }
}

TEST_F(SubjectModeTest, MarkerViewZoomsOutToShowMarkersBeyondThePhotoAndKeepsTheOutput) {
    TForm1& f = startWindow();
    openThroughDialog(makeJpeg(QStringLiteral("photo.jpg"), 1200, 900));
    f.ActionMake800xN->trigger();
    const std::unique_ptr<TBitmap32> before = f.DstBitmap->Clone();
    f.PageControl->setCurrentWidget(f.TabSheetSrc);
    TShape* m = f.Shape_WarpMarker_RightBottom;
    const QPoint centre(235, 187);
    const QPoint markerBefore = m->geometry().center();
    // Two Ctrl+wheel steps out about the view's centre: the markers move
    // toward it by the zoom.
    sendWheel(f.PaintBoxSrc, centre, -120, Qt::ControlModifier);
    sendWheel(f.PaintBoxSrc, centre, -120, Qt::ControlModifier);
    EXPECT_NEAR(f.MarkerViewTransform().Scale, 0.64, 1e-12);
    const QPoint markerZoomed = m->geometry().center();
    EXPECT_NEAR(markerZoomed.x() - centre.x(), (markerBefore.x() - centre.x()) * 0.64, 1.5);
    EXPECT_NEAR(markerZoomed.y() - centre.y(), (markerBefore.y() - centre.y()) * 0.64, 1.5);
    // The zoom changes no output.
    f.ActionMake800xN->trigger();
    EXPECT_EQ(meanDifference(*f.DstBitmap, *before), 0);
    f.PageControl->setCurrentWidget(f.TabSheetSrc);
    // Zoomed out, a marker dragged out beyond the photo's corner stays in
    // the view and can be grabbed again.
    const QPoint c = m->geometry().center() + QPoint(1, 1);
    sendMouse(m, QEvent::MouseButtonPress, c - m->pos(), Qt::LeftButton, Qt::LeftButton);
    sendMouse(m, QEvent::MouseMove, c + QPoint(40, 30) - m->pos(), Qt::NoButton, Qt::LeftButton);
    sendMouse(m, QEvent::MouseButtonRelease, c + QPoint(40, 30) - m->pos(), Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(f.PaintBoxSrc->rect().contains(m->geometry()));
    const TPlanePoint exact = f.MarkerCentres()[3];
    EXPECT_GT(exact.X, 470); // beyond the fitted photo's right edge
    EXPECT_GT(exact.Y, 363);
    // Ctrl+0 fits again: the marker is outside the view, the placement kept.
    QTest::keyClick(&f, Qt::Key_0, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(f.MarkerViewTransform().Scale, 1);
    EXPECT_EQ(f.MarkerCentres()[3].X, exact.X);
    EXPECT_FALSE(f.PaintBoxSrc->rect().contains(m->geometry().center()));
}

TEST_F(SubjectModeTest, MarkerViewPansWithTheMiddleButtonOrSpaceDragAndKeepsTheOutput) {
    TForm1& f = startWindow();
    openThroughDialog(makeJpeg(QStringLiteral("photo.jpg"), 800, 600));
    QTest::keyClick(&f, Qt::Key_Equal, Qt::ControlModifier);
    settle();
    TShape* m = f.Shape_WarpMarker_LeftTop;
    struct Case {
        const char* Name;
        Qt::MouseButton Button;
        bool Space;
        QWidget* On;
    };
    for (const Case& c : {Case{"middle on the view", Qt::MiddleButton, false, f.PaintBoxSrc},
                          Case{"middle on a marker", Qt::MiddleButton, false, m},
                          Case{"space and left", Qt::LeftButton, true, f.PaintBoxSrc}}) {
        const TPlacementState before = f.CurrentPlacement();
        const QPoint markerAt = m->pos();
        const QPoint at = c.On == m ? m->rect().center() : QPoint(5, 5);
        if (c.Space)
            QTest::keyPress(f.PaintBoxSrc, Qt::Key_Space);
        // Screen points fixed before the drag: a marker under the pointer moves with the view.
        const QPoint g = c.On->mapToGlobal(at);
        const auto send = [&](QEvent::Type AType, QPoint AOffset, Qt::MouseButton AButton, Qt::MouseButtons AButtons) {
            sendMouse(c.On, AType, c.On->mapFromGlobal(g + AOffset), AButton, AButtons);
        };
        send(QEvent::MouseButtonPress, {}, c.Button, c.Button);
        send(QEvent::MouseMove, QPoint(17, -9), Qt::NoButton, c.Button);
        send(QEvent::MouseMove, QPoint(30, -20), Qt::NoButton, c.Button);
        send(QEvent::MouseButtonRelease, QPoint(30, -20), c.Button, Qt::NoButton);
        if (c.Space)
            QTest::keyRelease(f.PaintBoxSrc, Qt::Key_Space);
        // Within the rounding of the marker's place to whole view pixels.
        EXPECT_LE((m->pos() - markerAt - QPoint(30, -20)).manhattanLength(), 2) << c.Name;
        EXPECT_TRUE(SamePlacement(f.CurrentPlacement(), before)) << c.Name;
        EXPECT_EQ(f.History.UndoName(), "") << c.Name;
    }
    // Without Space a left drag on the view does not pan.
    const QPoint markerAt = m->pos();
    sendMouse(f.PaintBoxSrc, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton, Qt::LeftButton);
    sendMouse(f.PaintBoxSrc, QEvent::MouseMove, QPoint(35, 25), Qt::NoButton, Qt::LeftButton);
    sendMouse(f.PaintBoxSrc, QEvent::MouseButtonRelease, QPoint(35, 25), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(m->pos(), markerAt);
}

// --- detection and snapping ---

class SubjectDetectionTest : public SubjectModeTest {
protected:
    // A made-up photo of a page with known corners, written as a JPEG.
    QString writeScene(const QString& AName) {
        detect::scenes::TSceneOptions o;
        o.Width = 1200;
        o.Height = 900;
        o.Seed = 5;
        scene_ = detect::scenes::MakeScene(o);
        TMemoryStream s;
        scene_.Photo.SaveToJpegStream(s, 95);
        const QString path = tempPath(AName);
        s.SaveToFile(path.toStdString());
        return path;
    }
    static double distance(TPlanePoint a, TPlanePoint b) { return std::hypot(a.X - b.X, a.Y - b.Y); }
    // Lets the background search of the open photo finish and deliver.
    static void waitForSearch(TForm1& f) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !f.CornerFinder->Busy(); }, 60000)) << "the corner search never ended";
        settle();
    }
    detect::scenes::TScene scene_;
};

TEST_F(SubjectDetectionTest, EntryAndDetectCornersPlaceHandlesOnThePageAsOneUndoStep) {
    TForm1& f = startWindow();
    openThroughDialog(writeScene(QStringLiteral("page.jpg")));
    QTest::keyClick(&f, Qt::Key_K, Qt::ControlModifier);
    waitForSearch(f);
    ASSERT_TRUE(f.SubjectMode());
    TSubjectView* v = f.SubjectView;
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_LT(distance(v->Corners()[i], scene_.Truth[i]), 4) << "corner " << i;
    const TQuad detected = v->Corners();
    EXPECT_EQ(f.History.UndoName(), "モードの切り替え");

    // A handle dragged away (Alt: no snapping), then Detect Corners puts it back.
    const QPoint at = viewPointOf(v, 1);
    sendMouse(v, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    sendMouse(v, QEvent::MouseMove, at + QPoint(-60, 40), Qt::NoButton, Qt::LeftButton, Qt::AltModifier);
    sendMouse(v, QEvent::MouseButtonRelease, at + QPoint(-60, 40), Qt::LeftButton, Qt::NoButton, Qt::AltModifier);
    const TQuad moved = v->Corners();
    ASSERT_GT(distance(moved[1], detected[1]), 50);
    QTest::keyClick(&f, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(f.History.UndoName(), "四隅の検出");
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(distance(v->Corners()[i], detected[i]), 0) << "corner " << i;
    // One step: undo gives the dragged corner back, redo the detected one.
    f.ActionUndo->trigger();
    EXPECT_EQ(distance(v->Corners()[1], moved[1]), 0);
    EXPECT_EQ(f.History.UndoName(), "角の移動");
    f.ActionRedo->trigger();
    EXPECT_EQ(distance(v->Corners()[1], detected[1]), 0);

    // A photo with no subject: the inset rectangle and a message, in the
    // status bar and again from the command.
    openThroughDialog(makeJpeg(QStringLiteral("gradient.jpg"), 800, 600));
    waitForSearch(f);
    ASSERT_TRUE(f.SubjectMode());
    const TQuad inset = InitialSubjectCorners(800, 600);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(distance(v->Corners()[i], inset[i]), 0) << "corner " << i;
    EXPECT_TRUE(f.StatusText().contains(QStringLiteral("被写体が見つかりません"))) << f.StatusText().toStdString();
    f.SetStatusText(QString());
    f.ActionDetectCorners->trigger();
    EXPECT_EQ(distance(v->Corners()[0], inset[0]), 0);
    EXPECT_TRUE(f.StatusText().contains(QStringLiteral("被写体が見つかりません")));
}

// An unsure find is flagged in the window: its handles are drawn orange and
// the status bar asks for a look; a sure find is drawn plain.
TEST_F(SubjectDetectionTest, AnUnsureFindIsFlaggedByItsHandlesAndTheStatusBar) {
    TForm1& f = startWindow();
    // A ruled box on a page larger than the frame: found, but not trusted.
    TMemoryStream png;
    detect::scenes::MakePrintedBoxPhoto(800, 600, 4).SaveToPngStream(png);
    const QString box = tempPath(QStringLiteral("box.png"));
    png.SaveToFile(box.toStdString());

    struct TCase {
        QString File;
        bool Review;
    } const cases[] = {{box, true}, {writeScene(QStringLiteral("page.jpg")), false}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.File.toStdString());
        openThroughDialog(c.File);
        f.SetStatusText(QString());
        QTest::keyClick(&f, Qt::Key_K, Qt::ControlModifier);
        waitForSearch(f);
        ASSERT_TRUE(f.SubjectMode());
        TSubjectView* v = f.SubjectView;
        EXPECT_EQ(v->Review(), c.Review);
        EXPECT_EQ(f.StatusText().contains(QStringLiteral("自信がありません")), c.Review)
            << f.StatusText().toStdString();
        // The handle's fill (its light pixels, around the black label):
        // orange when flagged, white otherwise.
        const QImage shot = v->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QPoint at = viewPointOf(v, 3) * shot.devicePixelRatio();
        double green = 0, blue = 0;
        int n = 0;
        for (int dy = -6; dy <= 6; ++dy)
            for (int dx = -6; dx <= 6; ++dx) {
                const QColor p = shot.pixelColor(at + QPoint(dx, dy));
                if (p.red() > 200) {
                    green += p.green();
                    blue += p.blue();
                    ++n;
                }
            }
        ASSERT_GT(n, 20);
        if (c.Review) {
            EXPECT_LT(green / n, 185);
            EXPECT_LT(blue / n, 120);
        } else {
            EXPECT_GT(blue / n, 180);
        }
        f.SetSubjectMode(false);
    }
}

// A page whose corner the frame cuts off: the handle sits where the page's
// sides meet outside the photo, flagged, and the view zooms out so that all
// four handles can be seen and grabbed.
TEST_F(SubjectDetectionTest, ACornerFoundBeyondThePhotoIsBroughtIntoView) {
    TForm1& f = startWindow();
    QImage photo(1600, 1200, QImage::Format_RGB32);
    photo.fill(QColor(120, 75, 40));
    {
        QPainter p(&photo);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(230, 228, 225));
        p.drawPolygon(QPolygon({QPoint(330, -130), QPoint(1380, 110), QPoint(1230, 1130), QPoint(170, 960)}));
        p.setBrush(QColor(50, 50, 50));
        p.drawRect(500, 300, 60, 18);
        p.drawRect(450, 500, 450, 15);
    }
    const QString file = tempPath(QStringLiteral("corner.png"));
    ASSERT_TRUE(photo.save(file));
    openThroughDialog(file);
    QTest::keyClick(&f, Qt::Key_K, Qt::ControlModifier);
    waitForSearch(f);
    ASSERT_TRUE(f.SubjectMode());
    TSubjectView* v = f.SubjectView;
    EXPECT_LT(distance(v->Corners()[0], {330, -130}), 12) << v->Corners()[0].X << "," << v->Corners()[0].Y;
    EXPECT_TRUE(v->Review());
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(v->rect().contains(viewPointOf(v, i)))
            << "handle " << i << " at " << viewPointOf(v, i).x() << "," << viewPointOf(v, i).y();
    // The handle outside the photo is grabbed and moved like any other.
    const QPoint at = viewPointOf(v, 0);
    sendMouse(v, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    sendMouse(v, QEvent::MouseMove, at + QPoint(10, 10), Qt::NoButton, Qt::LeftButton, Qt::AltModifier);
    sendMouse(v, QEvent::MouseButtonRelease, at + QPoint(10, 10), Qt::LeftButton, Qt::NoButton, Qt::AltModifier);
    EXPECT_GT(v->Corners()[0].Y, -125);
}

// The search runs in the background: entering subject mode before it ends
// shows the inset rectangle at once, and the corners move when they are
// found, within the same undo step, unless the user moved a handle first.
TEST_F(SubjectDetectionTest, CornersFoundAfterEntryReplaceTheInsetUnlessTheUserMovedAHandle) {
    TForm1& f = startWindow();
    TSubjectView* v = f.SubjectView;
    const TQuad inset = InitialSubjectCorners(1200, 900);
    f.CornerFinder->HoldSearches(true);
    openThroughDialog(writeScene(QStringLiteral("page.jpg")));
    f.ActionSubjectMode->trigger();
    settle();
    ASSERT_TRUE(f.CornerFinder->Busy());
    EXPECT_EQ(distance(v->Corners()[0], inset[0]), 0);
    EXPECT_TRUE(f.StatusText().contains(QStringLiteral("検出しています"))) << f.StatusText().toStdString();
    f.CornerFinder->HoldSearches(false);
    waitForSearch(f);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_LT(distance(v->Corners()[i], scene_.Truth[i]), 4) << "corner " << i;
    EXPECT_EQ(f.History.UndoName(), "モードの切り替え");
    f.ActionUndo->trigger();
    EXPECT_FALSE(f.SubjectMode());
    f.ActionRedo->trigger();
    ASSERT_TRUE(f.SubjectMode());
    EXPECT_LT(distance(v->Corners()[0], scene_.Truth[0]), 4);

    // The same photo opened again (in subject mode); a handle dragged while
    // the search runs stays where the user put it.
    f.CornerFinder->HoldSearches(true);
    openThroughDialog(writeScene(QStringLiteral("page2.jpg")));
    ASSERT_EQ(distance(v->Corners()[1], inset[1]), 0);
    const QPoint at = viewPointOf(v, 1);
    sendMouse(v, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    sendMouse(v, QEvent::MouseMove, at + QPoint(-30, 20), Qt::NoButton, Qt::LeftButton);
    sendMouse(v, QEvent::MouseButtonRelease, at + QPoint(-30, 20), Qt::LeftButton, Qt::NoButton);
    const TQuad dragged = v->Corners();
    ASSERT_GT(distance(dragged[1], inset[1]), 10);
    f.CornerFinder->HoldSearches(false);
    waitForSearch(f);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(distance(v->Corners()[i], dragged[i]), 0) << "corner " << i;
    EXPECT_EQ(f.History.UndoName(), "角の移動");

    // Detect Corners while the search runs: the corners move when it ends,
    // as a step of its own.
    f.CornerFinder->HoldSearches(true);
    openThroughDialog(writeScene(QStringLiteral("page3.jpg")));
    const TQuad before = v->Corners();
    f.ActionDetectCorners->trigger();
    EXPECT_EQ(distance(v->Corners()[2], before[2]), 0);
    f.CornerFinder->HoldSearches(false);
    waitForSearch(f);
    EXPECT_EQ(f.History.UndoName(), "四隅の検出");
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_LT(distance(v->Corners()[i], scene_.Truth[i]), 4) << "corner " << i;
}

// A turn in subject mode searches the turned photo once, and its corners
// replace the inset rectangle within the turn's undo step.
TEST_F(SubjectDetectionTest, TurnInSubjectModePlacesTheHandlesOnTheTurnedPage) {
    TForm1& f = startWindow();
    openThroughDialog(writeScene(QStringLiteral("page.jpg")));
    f.ActionSubjectMode->trigger();
    waitForSearch(f);
    f.ActionRotateRight->trigger();
    waitForSearch(f);
    EXPECT_EQ(f.History.UndoName(), "回転");
    // Turned right, the photo's point (x, y) lands on (height - y, x), and the
    // turned page's top-left corner was its bottom-left.
    const double h = scene_.Photo.Height();
    const TQuad& q = f.SubjectView->Corners();
    const TPlanePoint turned{h - scene_.Truth[2].Y, scene_.Truth[2].X};
    EXPECT_LT(distance(q[0], turned), 4) << q[0].X << "," << q[0].Y;
    const TQuad inset = InitialSubjectCorners(f.SrcBitmap->Width(), f.SrcBitmap->Height());
    EXPECT_GT(distance(q[0], inset[0]), 20);
}

TEST_F(SubjectDetectionTest, DraggedHandleSnapsToTheCornerUnlessCtrlOrAltIsHeldAndNudgesDoNot) {
    TForm1& f = startWindow();
    openThroughDialog(writeScene(QStringLiteral("page.jpg")));
    f.ActionSubjectMode->trigger();
    waitForSearch(f);
    TSubjectView* v = f.SubjectView;
    const double scale = v->Transform().Scale;
    // Handle 0 is first moved well away from the page's corner, with Alt held.
    const QPoint far = viewPointOf(v, 0) + QPoint(50, 50);
    {
        const QPoint at = viewPointOf(v, 0);
        sendMouse(v, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        sendMouse(v, QEvent::MouseMove, far, Qt::NoButton, Qt::LeftButton, Qt::AltModifier);
        sendMouse(v, QEvent::MouseButtonRelease, far, Qt::LeftButton, Qt::NoButton, Qt::AltModifier);
    }
    ASSERT_GT(distance(v->Corners()[0], scene_.Truth[0]), 40 / scale);
    // Dragged back to 3 view pixels off the corner: it snaps (while dragging,
    // so the loupe shows it) unless Ctrl is held (from the press on, or pressed
    // during the drag), or Alt pressed during the drag, which the desktop
    // did not take for moving the window.
    const TPlanePoint truthView = v->Transform().ToView(scene_.Truth[0]);
    const QPoint near(int(std::lround(truthView.X)) + 3, int(std::lround(truthView.Y)) + 2);
    struct Case {
        const char* Name;
        Qt::KeyboardModifiers Mods;
        bool HeldAtPress;
        bool Snaps;
    };
    for (const Case& c :
         {Case{"plain", Qt::NoModifier, false, true}, Case{"ctrl", Qt::ControlModifier, false, false},
          Case{"ctrl from the press", Qt::ControlModifier, true, false}, Case{"alt", Qt::AltModifier, false, false}}) {
        const QPoint at = viewPointOf(v, 0);
        const TPlanePoint before = v->Corners()[0];
        const TPlanePoint pressed = v->Transform().ToPhoto({double(at.x()), double(at.y())});
        const TPlanePoint cursor = v->Transform().ToPhoto({double(near.x()), double(near.y())});
        // Where the handle goes without snapping: it keeps the press's offset to the cursor.
        const TPlanePoint free{cursor.X + before.X - pressed.X, cursor.Y + before.Y - pressed.Y};
        sendMouse(v, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton,
                  c.HeldAtPress ? c.Mods : Qt::KeyboardModifiers());
        sendMouse(v, QEvent::MouseMove, near, Qt::NoButton, Qt::LeftButton, c.Mods);
        const TPlanePoint during = v->Corners()[0];
        sendMouse(v, QEvent::MouseButtonRelease, near, Qt::LeftButton, Qt::NoButton, c.Mods);
        if (c.Snaps) {
            EXPECT_LT(distance(during, scene_.Truth[0]), 2.5) << c.Name;
            EXPECT_GT(distance(during, free), 2) << c.Name;
        } else {
            EXPECT_LT(distance(during, free), 1e-6) << c.Name;
        }
        EXPECT_EQ(distance(v->Corners()[0], during), 0) << c.Name;
        EXPECT_EQ(f.History.UndoName(), "角の移動");
    }
    // Keyboard nudges move by exactly one photo pixel, snap targets or not.
    f.ActionDetectCorners->trigger();
    const TPlanePoint onCorner = v->Corners()[0];
    while (v->SelectedHandle() != 0)
        QTest::keyClick(v, Qt::Key_Tab);
    QTest::keyClick(v, Qt::Key_Right);
    EXPECT_NEAR(v->Corners()[0].X, onCorner.X + 1, 1e-9);
    EXPECT_NEAR(v->Corners()[0].Y, onCorner.Y, 1e-9);
}

// The window and the command line go one road: the window's Make and Save of
// a placement give the very file quadrata-cli makes from the same recipe.
TEST_F(SubjectModeTest, WindowAndCommandLineMakeTheSameFile) {
    for (QAction* TForm1::*model : {&TForm1::Action_WarpModel_Perspective, &TForm1::Action_WarpModel_Bilinear}) {
        TForm1& f = startInSubjectMode();
        (f.*model)->trigger();
        dragHandle(f.SubjectView, 1, QPoint(-30, 12));
        dragHandle(f.SubjectView, 2, QPoint(18, -9));
        f.PixEnhancerGroup->actions().at(3)->trigger();
        f.ActionMake800xN->trigger();
        ASSERT_FALSE(f.IsDstEmpty());
        const QString saved = tempPath(QStringLiteral("window.jpg"));
        dialogs_->SaveAnswers << saved;
        f.ActionSave->trigger();
        settle();

        cli::TCliOptions o;
        TFourPoints subject;
        for (std::size_t i = 0; i < 4; ++i)
            subject[i] = {f.SubjectView->Corners()[i].X, f.SubjectView->Corners()[i].Y};
        o.Subject = subject;
        o.Model = model == &TForm1::Action_WarpModel_Perspective ? TWarpModel::Perspective : TWarpModel::Bilinear;
        o.AspectEstimated = true;
        o.LongSide = 800;
        o.Enhance = 3;
        o.Quality = f.ParamsForm->GetJPEGQuality();
        o.Texts = {f.ParamsForm->Copyright(), f.ParamsForm->Software(), f.ParamsForm->Artist()};
        cli::TJob job;
        job.Input = tempPath(QStringLiteral("photo.jpg")).toStdString();
        job.Output = tempPath(QStringLiteral("cli.jpg")).toStdString();
        const cli::TJobResult made = cli::ProcessPhoto(o, job);
        ASSERT_TRUE(made.Ok) << made.Message;

        TMemoryStream a, b;
        a.LoadFromFile(saved.toStdString());
        b.LoadFromFile(job.Output);
        ASSERT_GT(a.Size(), 1000u);
        EXPECT_TRUE(a.Size() == b.Size() && std::memcmp(a.Memory(), b.Memory(), std::size_t(a.Size())) == 0)
            << (f.*model)->objectName().toStdString();
        form_.reset();
    }
}

} // namespace
} // namespace quadrata::test
