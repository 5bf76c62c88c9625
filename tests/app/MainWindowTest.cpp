// The real main window driven through its commands, mouse and drops.
#include "WindowTestSupport.h"

#include "CommandTable.h"
#include "Fixtures.h"

#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>

namespace quadrata::test {
namespace {

std::uint32_t pixel(const TBitmap32& b, int x, int y) {
    return b.ScanLine(y)[x] & 0xFFFFFF;
}

// A drag on an overlay: press at a point of the view, moves and release at
// points of the view, each sent to the shape as the pointer grab would.
class Drag {
public:
    Drag(TShape* AShape, QPoint AViewPos, Qt::KeyboardModifiers AMods = Qt::NoModifier) : shape_(AShape) {
        sendMouse(shape_, QEvent::MouseButtonPress, AViewPos - shape_->pos(), Qt::LeftButton, Qt::LeftButton, AMods);
    }
    void moveTo(QPoint AViewPos, Qt::KeyboardModifiers AMods = Qt::NoModifier) {
        sendMouse(shape_, QEvent::MouseMove, AViewPos - shape_->pos(), Qt::NoButton, Qt::LeftButton, AMods);
    }
    void release(QPoint AViewPos) {
        sendMouse(shape_, QEvent::MouseButtonRelease, AViewPos - shape_->pos(), Qt::LeftButton, Qt::NoButton);
    }

private:
    TShape* shape_;
};

QPoint centre(const TShape* AShape) {
    return AShape->geometry().center() + QPoint(1, 1);
}

TEST_F(WindowTest, StartsEmptyWithTheSourcePageAndDefaultChecks) {
    TForm1& f = startWindow();
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Quadrata"));
    EXPECT_EQ(f.PaintBoxSrc->size(), QSize(470, 375));
    EXPECT_EQ(f.PageControl->currentWidget(), f.TabSheetSrc);
    EXPECT_TRUE(f.Action_AspectRatio_Original->isChecked());
    EXPECT_TRUE(f.Action_PixEnhancer_None->isChecked());
    EXPECT_TRUE(f.ActionViewDefault->isChecked());
    EXPECT_TRUE(f.Action_Preview_for_LowpowerPC->isChecked());
    EXPECT_TRUE(f.ActionViewWarpMarkers->isChecked());
    EXPECT_TRUE(f.ActionViewCutOutRect->isChecked());
    // The view got its size when shown, which places the overlays for "no picture": hidden.
    EXPECT_FALSE(f.Shape_WarpMarker_LeftTop->isVisible());
    EXPECT_FALSE(f.Shape_CutOut->isVisible());
    EXPECT_EQ(f.Shape_CutOut->Bounds(), Rect(0, 0, 470, 375));
    EXPECT_FALSE(f.ActionMakePreview->isEnabled());
    EXPECT_FALSE(f.ActionMakeFullSize->isEnabled());
    EXPECT_EQ(f.ParamsForm->Artist(), "");
    // With no image the view shows the background only.
    const QImage shot = f.PaintBoxSrc->grab().toImage();
    EXPECT_EQ(shot.pixelColor(200, 200), QColor(Qt::white));
    // Double-clicking the empty source view asks nothing; the output view tells its size.
    f.PaintBoxSrcDblClick();
    EXPECT_TRUE(dialogs_->Questions.isEmpty());
    f.PaintBoxDstDblClick();
    EXPECT_EQ(dialogs_->Messages, QStringList{QStringLiteral("DstBitmap.Size = 0 x 0")});
    // Make and Plain Copy run by themselves without a picture fail nowhere.
    f.Action_AspectRatio_1609->trigger();
    f.ActionMake1000xN->trigger();
    f.ActionPlainCopy->trigger();
    EXPECT_TRUE(f.IsDstEmpty());
    EXPECT_TRUE(dialogs_->Errors.isEmpty());
}

TEST_F(WindowTest, OrientationQuestionTurnsThePhotoOnYesOnly) {
    QUADRATA_REQUIRE_FIXTURES();
    const QString file = QString::fromStdString(Fixture("orient_6_mm.jpg"));
    TBitmap32 stored;
    stored.LoadFromFile(file.toStdString());
    ASSERT_EQ(stored.Width(), 300);
    ASSERT_EQ(stored.Height(), 450);

    TForm1& f = startWindow();
    dialogs_->YesNoAnswers = {true};
    openThroughDialog(file);
    ASSERT_EQ(dialogs_->Questions.size(), 1);
    EXPECT_EQ(dialogs_->Questions[0],
              QStringLiteral("Exif.Orientation = 6|Exifの画像回転情報（\"Orientation\"）を参考に画像を回転しますか？"));
    EXPECT_EQ(f.SrcBitmap->Width(), 450);
    EXPECT_EQ(f.SrcBitmap->Height(), 300);
    // A quarter turn clockwise: the new top-left pixel is the old bottom-left one.
    EXPECT_EQ(pixel(*f.SrcBitmap, 0, 0), pixel(stored, 0, 449));
    EXPECT_EQ(pixel(*f.SrcBitmap, 449, 0), pixel(stored, 0, 0));
    EXPECT_GT(f.ExifStream->Size(), 0u);
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Quadrata: orient_6_mm.jpg"));
    EXPECT_EQ(dialogs_->LastOpenRequest.Filters.size(), 8); // all pictures, six formats, all files

    dialogs_->YesNoAnswers = {false};
    openThroughDialog(file);
    EXPECT_EQ(f.SrcBitmap->Width(), 300);
    EXPECT_EQ(f.SrcBitmap->Height(), 450);
    EXPECT_EQ(pixel(*f.SrcBitmap, 0, 0), pixel(stored, 0, 0));
    EXPECT_GT(f.ExifStream->Size(), 0u); // kept either way
    // The dialog remembers the folder and name of the opened file.
    dialogs_->OpenAnswers << QString();
    f.ActionOpen->trigger();
    EXPECT_EQ(dialogs_->LastOpenRequest.FileName, QStringLiteral("orient_6_mm.jpg"));
    EXPECT_TRUE(dialogs_->Errors.isEmpty());
}

TEST_F(WindowTest, OrientationOneAsksNothingAndSmallJpegIsNotEnlarged) {
    QUADRATA_REQUIRE_FIXTURES();
    TForm1& f = startWindow();
    openThroughDialog(QString::fromStdString(Fixture("orient_1_mm.jpg")));
    EXPECT_TRUE(dialogs_->Questions.isEmpty());
    EXPECT_EQ(f.SrcBitmap->Width(), 450);

    openThroughDialog(makeJpeg(QStringLiteral("tiny.jpg"), 20, 10));
    EXPECT_EQ(f.SrcBitmap->Width(), 20);
    EXPECT_EQ(f.ExifStream->Size(), 0u);
}

TEST_F(WindowTest, SmallPngIsEnlargedAndBecomesTheSource) {
    QUADRATA_REQUIRE_FIXTURES();
    TForm1& f = startWindow();
    openThroughDialog(QString::fromStdString(Fixture("rgb8_160x120.png")));
    EXPECT_EQ(f.SrcBitmap->Width(), 160); // longer side above 100: kept
    openThroughDialog(QString::fromStdString(Fixture("rgb24_61x47_topdown.bmp")));
    EXPECT_EQ(f.SrcBitmap->Width(), 122); // 100 div 61 = 1: factor 2
    EXPECT_EQ(f.SrcBitmap->Height(), 94);
}

TEST_F(WindowTest, DropsOpenOnePictureByContentOrAStackAndExplainWhyNot) {
    QUADRATA_REQUIRE_FIXTURES();
    TForm1& f = startWindow();
    const QString capitals = tempPath(QStringLiteral("写真 one.JPG"));
    ASSERT_TRUE(QFile::copy(QString::fromStdString(Fixture("orient_1_mm.jpg")), capitals));
    const auto drop = [&](const QStringList& names) {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& n : names)
            urls << QUrl::fromLocalFile(n);
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&f, &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent dropEvent(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&f, &dropEvent);
        settle();
    };
    // A picture's name does not make it one: the content decides.
    const QString text = tempPath(QStringLiteral("notes.jpg"));
    {
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a picture\n");
    }
    drop({text});
    EXPECT_EQ(dialogs_->Messages,
              QStringList{QStringLiteral("Only picture files (JPEG, HEIF, WebP, TIFF, PNG, BMP) are accepted")});
    EXPECT_FALSE(f.SrcBitmap->HasPixels());

    dialogs_->Messages.clear();
    drop({capitals});
    EXPECT_TRUE(dialogs_->Messages.isEmpty());
    EXPECT_EQ(f.SrcBitmap->Width(), 450);
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Quadrata: 写真 one.JPG"));
    EXPECT_FALSE(f.PageStrip->isVisible());

    drop({QString::fromStdString(Fixture("rgb8_160x120.png"))});
    EXPECT_TRUE(dialogs_->Messages.isEmpty());
    EXPECT_EQ(f.SrcBitmap->Width(), 160);

    // Several files are a stack of pages: the first is shown, the strip lists them.
    drop({capitals, capitals});
    EXPECT_TRUE(dialogs_->Messages.isEmpty()) << dialogs_->Messages.join(QLatin1Char('|')).toStdString();
    // The first page is opened on a worker and shown when it arrives.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.PageOpening(); }, 60000));
    settle();
    EXPECT_TRUE(f.SrcBitmap->HasPixels());
    EXPECT_TRUE(f.windowTitle().endsWith(QStringLiteral("(1 / 2)"))) << f.windowTitle().toStdString();
    EXPECT_TRUE(f.PageStrip->isVisible());
    EXPECT_EQ(f.PageStrip->count(), 2);

    // A folder is its pictures, in the order of their names; other files
    // in it are left out.
    const QString folder = tempPath(QStringLiteral("pages"));
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const char* name : {"b.jpg", "a.JPG", "c.png"})
        ASSERT_TRUE(QFile::copy(capitals, folder + QLatin1Char('/') + QLatin1String(name)));
    {
        QFile notes(folder + QStringLiteral("/notes.txt"));
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    }
    drop({folder});
    ASSERT_EQ(f.Stack.Size(), 3u);
    EXPECT_TRUE(QString::fromStdString(f.Stack.Page(0).Recipe.Input).endsWith(QStringLiteral("a.JPG")));
    EXPECT_TRUE(QString::fromStdString(f.Stack.Page(2).Recipe.Input).endsWith(QStringLiteral("c.png")));
}

TEST_F(WindowTest, CorruptFileReportsAnErrorAndKeepsThePreviousPhoto) {
    QUADRATA_REQUIRE_FIXTURES();
    TForm1& f = startWindow();
    openThroughDialog(QString::fromStdString(Fixture("orient_1_mm.jpg")));
    const TRect frame = f.Shape_CutOut->Bounds();
    f.ActionPlainCopy->trigger();
    ASSERT_FALSE(f.IsDstEmpty());
    openThroughDialog(QString::fromStdString(Fixture("bad/jpg_trunc_before_sos.jpg")));
    ASSERT_EQ(dialogs_->Errors.size(), 1);
    EXPECT_TRUE(dialogs_->Errors[0].contains(QStringLiteral("jpg_trunc_before_sos.jpg")))
        << dialogs_->Errors[0].toStdString();
    EXPECT_EQ(f.SrcBitmap->Width(), 450);
    EXPECT_EQ(f.Shape_CutOut->Bounds(), frame);
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Quadrata: orient_1_mm.jpg"));
    EXPECT_TRUE(f.IsDstEmpty()); // the output was already cleared
    EXPECT_EQ(f.ExifStream->Size(), 0u);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr); // busy cursor restored
}

TEST_F(WindowTest, MarkersAndFrameArePlacedOnTheFittedPhoto) {
    TForm1& f = startWindow();
    openThroughDialog(makeJpeg(QStringLiteral("big.jpg"), 4000, 3000));
    EXPECT_EQ(f.Shape_WarpMarker_LeftTop->Bounds(), Rect(-12, -1, 12, 23));
    EXPECT_EQ(f.Shape_WarpMarker_RightTop->Bounds(), Rect(458, -1, 482, 23));
    EXPECT_EQ(f.Shape_WarpMarker_LeftBottom->Bounds(), Rect(-12, 351, 12, 375));
    EXPECT_EQ(f.Shape_WarpMarker_RightBottom->Bounds(), Rect(458, 351, 482, 375));
    EXPECT_EQ(f.Shape_CutOut->Bounds(), Rect(0, 11, 470, 363));
    EXPECT_TRUE(f.Shape_CutOut->isVisible());
    // The status bar says what was opened.
    EXPECT_EQ(f.StatusText(), QStringLiteral("写真: 4000 x 3000 ピクセル"));
    EXPECT_EQ(f.SrcViewBitmap->Width(), 470);
    // The source view shows the photo inside the fitted rectangle and the background outside it.
    const QImage shot = f.PaintBoxSrc->grab().toImage();
    EXPECT_EQ(shot.pixelColor(235, 5), QColor(Qt::white));
    EXPECT_NE(shot.pixelColor(235, 200), QColor(Qt::white));

    // The source double-click offers a reset and reports size and frame.
    dialogs_->YesNoAnswers = {false};
    f.PaintBoxSrcDblClick();
    EXPECT_EQ(
        dialogs_->Questions.back(),
        QStringLiteral("Quadrata|SrcBitmap.Size = 4000 x 3000\r\n0, 11, 470, 363\r\n変形の制御点をリセットしますか？"));

    // A resize carries the placement over to the new view size, relative
    // to the fitted photo (here where a fresh placement would be too).
    f.ResizeSourceViewTo(400, 375);
    settle();
    EXPECT_EQ(f.Shape_CutOut->Bounds(), Rect(0, 37, 400, 337));
    EXPECT_EQ(f.Shape_WarpMarker_RightBottom->Bounds(), Rect(388, 325, 412, 349));
}

TEST_F(WindowTest, MarkerDragsFollowShiftAndEscape) {
    TForm1& f = startWindow();
    openThroughDialog(makeJpeg(QStringLiteral("big.jpg"), 4000, 3000));
    TShape* m = f.Shape_WarpMarker_RightBottom;
    const TRect start = m->Bounds();
    const QPoint p = centre(m) - QPoint(4, 4); // inside the view
    {
        Drag drag(m, p);
        drag.moveTo(p + QPoint(30, 10), Qt::ShiftModifier);
        EXPECT_EQ(m->Bounds(), DragMarker(start, 30, 0, false));
        EXPECT_EQ(f.DraggedMarker, m);
        drag.moveTo(p + QPoint(-20, -25));
        EXPECT_EQ(m->Bounds(), DragMarker(start, -20, -25, false));
        drag.release(p + QPoint(-20, -25));
    }
    EXPECT_EQ(f.DraggedMarker, nullptr);
    const TRect moved = m->Bounds();
    // The view was rebuilt with the corner pulled in: the old corner area is background now.
    EXPECT_EQ(pixel(*f.SrcViewBitmap, 465, 360), ColorToPixelWord(clWhite));

    {
        Drag drag(m, centre(m));
        drag.moveTo(centre(m) + QPoint(40, 0));
        QTest::keyPress(&f, Qt::Key_Escape);
        drag.moveTo(centre(m) + QPoint(50, 0));
        EXPECT_EQ(m->Bounds(), moved); // back where the drag began
        QTest::keyRelease(&f, Qt::Key_Escape);
        const QPoint at = m->geometry().center() + QPoint(1, 1);
        drag.moveTo(at + QPoint(15, 0));
        EXPECT_EQ(m->Bounds(), DragMarker(moved, 15, 0, false)); // follows again
        QTest::keyPress(&f, Qt::Key_Escape);
        drag.release(at + QPoint(15, 0));
        QTest::keyRelease(&f, Qt::Key_Escape);
    }
    EXPECT_EQ(m->Bounds(), moved);
}

// While a marker is dragged, and at every redraw after it, the preview draws
// from the copies of the photo it kept; a change of the photo's pixels (a
// mirror, and back) has them made again, and the view drawn from the fresh
// copies is the same.
TEST_F(WindowTest, PreviewKeepsItsCopiesOfThePhotoUntilThePixelsChange) {
    TForm1& f = startWindow();
    openThroughDialog(makeJpeg(QStringLiteral("big.jpg"), 4000, 3000));
    ASSERT_TRUE(f.Action_Preview_for_LowpowerPC->isChecked());
    f.UpdateSrcView();
    const std::int64_t before = f.PreviewSource().Reductions();
    const std::int64_t pyramids = f.PreviewSource().Pyramids();
    EXPECT_GE(pyramids, 1);
    TShape* m = f.Shape_WarpMarker_RightBottom;
    const QPoint p = centre(m) - QPoint(4, 4);
    {
        Drag drag(m, p);
        for (int step = 1; step <= 3; ++step) {
            drag.moveTo(p - QPoint(10 * step, 7 * step));
            QTest::qWait(20); // the throttled frames of the drag
        }
        drag.release(p - QPoint(30, 21));
    }
    EXPECT_EQ(f.PreviewSource().Reductions(), before);
    const auto lastRow = [&f] {
        return std::vector<std::uint32_t>(f.SrcViewBitmap->ScanLine(f.SrcViewBitmap->Height() - 1),
                                          f.SrcViewBitmap->ScanLine(0) + f.SrcViewBitmap->Width());
    };
    const std::vector<std::uint32_t> dragged = lastRow();
    f.UpdateSrcView();
    EXPECT_EQ(f.PreviewSource().Reductions(), before);
    EXPECT_EQ(f.PreviewSource().Pyramids(), pyramids);
    EXPECT_TRUE(lastRow() == dragged);

    f.ActionFlipHorizontal->trigger();
    f.ActionFlipHorizontal->trigger();
    f.UpdateSrcView();
    EXPECT_GT(f.PreviewSource().Pyramids(), pyramids);
    EXPECT_GT(f.PreviewSource().Reductions(), before);
    EXPECT_TRUE(lastRow() == dragged);
}

TEST_F(WindowTest, FrameCornerDragsMovesAndWheel) {
    TForm1& f = startWindow();
    openThroughDialog(makeJpeg(QStringLiteral("big.jpg"), 4000, 3000));
    TShape* frame = f.Shape_CutOut;
    f.Shape_WarpMarker_LeftTop->hide(); // keep the markers out of the corner zones
    f.Shape_WarpMarker_RightBottom->hide();

    // A press at (8, 3) inside the frame moves it; far to the right it stops at the edge.
    frame->SetBounds(Rect(100, 100, 300, 250));
    {
        Drag drag(frame, QPoint(108, 103));
        drag.moveTo(QPoint(2000, 103));
        EXPECT_EQ(f.CutOutDragMode, TCutOutDragMode::Move);
        EXPECT_EQ(frame->Bounds(), Rect(270, 100, 470, 250));
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::SizeAllCursor);
        drag.release(QPoint(2000, 103));
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
    // The bottom-right corner dragged to 10 x 10 leaves 60 x 60.
    frame->SetBounds(Rect(100, 100, 300, 250));
    {
        Drag drag(frame, QPoint(297, 247));
        drag.moveTo(QPoint(107, 107));
        EXPECT_EQ(frame->Bounds(), Rect(100, 100, 160, 160));
        drag.release(QPoint(107, 107));
    }
    // Square: a top-left drag to 200 x 120 becomes 120 x 120 with the bottom-right kept.
    f.Action_AspectRatio_0101->trigger();
    frame->SetBounds(Rect(100, 100, 300, 250));
    {
        Drag drag(frame, QPoint(103, 103));
        EXPECT_EQ(f.CutOutDragMode, TCutOutDragMode::LeftTop);
        drag.moveTo(QPoint(103, 133));
        EXPECT_EQ(frame->Bounds(), Rect(180, 130, 300, 250));
        drag.release(QPoint(103, 133));
    }
    // The pointer is clamped to the view: dragging past the top-left stops the corner at 0, 0.
    f.Action_AspectRatio_Original->trigger();
    frame->SetBounds(Rect(100, 100, 300, 250));
    {
        Drag drag(frame, QPoint(100, 100));
        drag.moveTo(QPoint(-500, -500));
        EXPECT_EQ(frame->Bounds(), Rect(0, 0, 300, 250));
        drag.release(QPoint(-500, -500));
    }
    // The wheel nudges the frame by one pixel; Ctrl+wheel zooms the view
    // instead, and Ctrl+0 shows the frame where it was.
    frame->SetBounds(Rect(100, 100, 300, 250));
    sendWheel(frame, QPoint(50, 50), 120, Qt::NoModifier);
    EXPECT_EQ(frame->Bounds(), Rect(100, 99, 300, 249));
    sendWheel(frame, QPoint(50, 50), -120, Qt::ShiftModifier);
    EXPECT_EQ(frame->Bounds(), Rect(101, 99, 301, 249));
    sendWheel(frame, QPoint(50, 50), 120, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(f.MarkerViewTransform().Scale, 1.25);
    EXPECT_EQ(frame->Bounds().Width(), 250);
    QTest::keyClick(&f, Qt::Key_0, Qt::ControlModifier);
    EXPECT_EQ(frame->Bounds(), Rect(101, 99, 301, 249));
}

TEST_F(WindowTest, WheelOverTheViewSpreadsTheMarkers) {
    TForm1& f = startWindow();
    openThroughDialog(makeJpeg(QStringLiteral("big.jpg"), 4000, 3000));
    f.Shape_CutOut->hide();
    const TMarkerRects before = f.MarkerRects();
    sendWheel(f.PaintBoxSrc, QPoint(200, 200), 120, Qt::NoModifier);
    EXPECT_EQ(f.MarkerRects(), NudgeMarkers(before, false, 120));
    // Ctrl+wheel zooms instead; fitted again, the markers are where they were.
    sendWheel(f.PaintBoxSrc, QPoint(200, 200), 120, Qt::ControlModifier);
    EXPECT_NE(f.MarkerRects(), NudgeMarkers(before, false, 120));
    QTest::keyClick(&f, Qt::Key_0, Qt::ControlModifier);
    EXPECT_EQ(f.MarkerRects(), NudgeMarkers(before, false, 120));
    sendWheel(f.PaintBoxSrc, QPoint(200, 200), -120, Qt::ShiftModifier);
    EXPECT_EQ(f.MarkerRects(), NudgeMarkers(NudgeMarkers(before, false, 120), true, -120));
}

TEST_F(WindowTest, AspectRatioChoiceReLaysOnlyTheFrame) {
    TForm1& f = startWindow();
    openThroughDialog(makeJpeg(QStringLiteral("big.jpg"), 4000, 3000));
    const TMarkerRects markers = f.MarkerRects();
    f.Action_AspectRatio_0403->trigger();
    EXPECT_EQ(f.Shape_CutOut->Bounds(), Rect(47, 46, 47 + 376, 46 + 282));
    EXPECT_EQ(f.MarkerRects(), markers);
    EXPECT_EQ(f.GetAspectRatio(), (TAspectRatio{4, 3}));
    // Chosen twice, 16:9 re-lays the frame both times.
    f.Action_AspectRatio_1609->trigger();
    f.Shape_CutOut->SetBounds(Rect(0, 0, 100, 100));
    f.Action_AspectRatio_1609->trigger();
    EXPECT_TRUE(f.Action_AspectRatio_1609->isChecked());
    EXPECT_EQ(f.Shape_CutOut->Bounds(), Rect(47, 82, 47 + 376, 82 + 211));
    // No constraint leaves the frame alone.
    f.Action_AspectRatio_Original->trigger();
    EXPECT_EQ(f.Shape_CutOut->Bounds(), Rect(47, 82, 47 + 376, 82 + 211));
    // Opening with a ratio checked starts with the constrained frame.
    f.Action_AspectRatio_0101->trigger();
    f.MenuItem_ViewInitWarpAndCutOutClick();
    EXPECT_EQ(f.Shape_CutOut->Bounds(), Rect(85, 37, 385, 337));
}

// Make with an effect chosen runs the enhancer and the effect beside the
// warp: the output stays the enhanced picture (as without the effect, for
// later filter changes), and the view shows it through the effect.
TEST_F(WindowTest, MakeWithAnEffectKeepsTheOutputAndShowsItFiltered) {
    TForm1& f = startWindow();
    openThroughDialog(makeJpeg(QStringLiteral("big.jpg"), 1600, 1200));
    f.PixEnhancerGroup->actions().at(3)->trigger();
    f.ActionMake1000xN->trigger();
    ASSERT_FALSE(f.IsDstEmpty());
    EXPECT_FALSE(f.DstViewBitmap->HasPixels());
    const std::vector<std::uint32_t> plain(f.DstBitmap->ScanLine(f.DstBitmap->Height() - 1),
                                           f.DstBitmap->ScanLine(0) + f.DstBitmap->Width());

    f.ActionViewSepia->trigger();
    f.ActionMake1000xN->trigger();
    const std::vector<std::uint32_t> made(f.DstBitmap->ScanLine(f.DstBitmap->Height() - 1),
                                          f.DstBitmap->ScanLine(0) + f.DstBitmap->Width());
    EXPECT_TRUE(made == plain);
    const std::unique_ptr<TBitmap32> expected = FilteredCopy(*f.DstBitmap, f.CurrentFilterParams(), 1);
    ASSERT_TRUE(expected);
    ASSERT_EQ(f.DstViewBitmap->Width(), expected->Width());
    ASSERT_EQ(f.DstViewBitmap->Height(), expected->Height());
    EXPECT_TRUE(std::equal(expected->ScanLine(expected->Height() - 1), expected->ScanLine(0) + expected->Width(),
                           f.DstViewBitmap->ScanLine(f.DstViewBitmap->Height() - 1)));
    settle();
}

TEST_F(WindowTest, MakeRendersTheFrameAtTheChosenSize) {
    TForm1& f = startWindow();
    openThroughDialog(makeJpeg(QStringLiteral("big.jpg"), 4000, 3000));
    f.Action_AspectRatio_1609->trigger();
    f.ActionMake1000xN->trigger();
    EXPECT_EQ(f.DstBitmap->Width(), 1000);
    EXPECT_EQ(f.DstBitmap->Height(), 562);
    // Without filters the view shows the output itself: no full-size copy is kept.
    EXPECT_FALSE(f.DstViewBitmap->HasPixels());
    EXPECT_EQ(f.PageControl->currentWidget(), f.TabSheetDst);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Mlt = [1-9]\\d*$")).match(f.StatusText()).hasMatch())
        << f.StatusText().toStdString();

    // Original ratio uses the source's; the markers on the frame's corners give the whole photo.
    f.Action_AspectRatio_Original->trigger();
    f.MenuItem_ViewInitWarpAndCutOutClick();
    f.ActionMake480xN->trigger();
    EXPECT_EQ(f.DstBitmap->Width(), 480);
    EXPECT_EQ(f.DstBitmap->Height(), 360);
    // The photo's gradient runs left to right in red: the output's left column is dark, the right bright.
    EXPECT_LT(PixelRed(pixel(*f.DstBitmap, 10, 180)), 40);
    EXPECT_GT(PixelRed(pixel(*f.DstBitmap, 469, 180)), 215);
    EXPECT_FALSE(f.DstViewBitmap->HasPixels());
    // With an effect the view gets its filtered full-size picture, and loses
    // it again when the effect is taken off.
    f.ColorEffect = 2;
    f.UpdateDstView();
    EXPECT_EQ(f.DstViewBitmap->Width(), 480);
    EXPECT_EQ(f.DstViewBitmap->Height(), 360);
    f.ColorEffect = 0;
    f.UpdateDstView();
    EXPECT_FALSE(f.DstViewBitmap->HasPixels());

    // A frame without area makes nothing instead of dividing by zero.
    f.Shape_CutOut->SetBounds(Rect(10, 10, 10, 10));
    f.ActionMake640xN->trigger();
    EXPECT_TRUE(f.IsDstEmpty());
    EXPECT_TRUE(dialogs_->Errors.isEmpty());
}

TEST_F(WindowTest, PlainCopyCopiesTheSourceExactly) {
    QUADRATA_REQUIRE_FIXTURES();
    TForm1& f = startWindow();
    openThroughDialog(QString::fromStdString(Fixture("orient_1_mm.jpg")));
    f.ActionPlainCopy->trigger();
    ASSERT_EQ(f.DstBitmap->Width(), f.SrcBitmap->Width());
    ASSERT_EQ(f.DstBitmap->Height(), f.SrcBitmap->Height());
    for (int y = 0; y < f.SrcBitmap->Height(); y += 7)
        for (int x = 0; x < f.SrcBitmap->Width(); x += 5)
            ASSERT_EQ(pixel(*f.DstBitmap, x, y), pixel(*f.SrcBitmap, x, y)) << x << "," << y;
    EXPECT_EQ(f.PageControl->currentWidget(), f.TabSheetDst);
    // Ctrl+Tab goes back and forth between the pages.
    QTest::keyClick(&f, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(f.PageControl->currentWidget(), f.TabSheetSrc);
    QTest::keyClick(&f, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(f.PageControl->currentWidget(), f.TabSheetDst);
    f.PaintBoxDstDblClick();
    EXPECT_EQ(dialogs_->Messages.back(), QStringLiteral("DstBitmap.Size = 450 x 300"));
}

TEST_F(WindowTest, TurnsResetTheOverlaysAndMirrorsKeepThem) {
    TForm1& f = startWindow();
    // No photo: nothing changes, not even the output.
    f.ActionRotateRight->trigger();
    f.ActionFlipHorizontal->trigger();
    EXPECT_FALSE(f.SrcBitmap->HasPixels());

    openThroughDialog(makeJpeg(QStringLiteral("big.jpg"), 400, 300));
    const std::uint32_t topLeft = pixel(*f.SrcBitmap, 0, 0);
    const std::uint32_t topRight = pixel(*f.SrcBitmap, 399, 0);
    f.Shape_WarpMarker_LeftTop->SetBounds(Rect(40, 40, 64, 64));
    const TMarkerRects dragged = f.MarkerRects();
    const TRect frame = Rect(50, 50, 200, 200);
    f.Shape_CutOut->SetBounds(frame);
    f.ActionPlainCopy->trigger();

    f.ActionFlipHorizontal->trigger();
    EXPECT_EQ(pixel(*f.SrcBitmap, 0, 0), topRight);
    EXPECT_EQ(f.MarkerRects(), dragged);
    EXPECT_EQ(f.Shape_CutOut->Bounds(), frame);
    EXPECT_TRUE(f.IsDstEmpty());
    EXPECT_EQ(f.PageControl->currentWidget(), f.TabSheetSrc);
    f.ActionFlipHorizontal->trigger();
    EXPECT_EQ(pixel(*f.SrcBitmap, 0, 0), topLeft);

    f.ActionPlainCopy->trigger();
    f.ActionRotateRight->trigger();
    settle();
    EXPECT_EQ(f.SrcBitmap->Width(), 300);
    EXPECT_EQ(f.SrcBitmap->Height(), 400);
    EXPECT_TRUE(f.IsDstEmpty());
    EXPECT_EQ(f.PageControl->currentWidget(), f.TabSheetSrc);
    const TRect fitted = FitRect(Rect(0, 0, 470, 375), Rect(0, 0, 300, 400));
    EXPECT_EQ(f.Shape_CutOut->Bounds(), fitted);
    EXPECT_EQ(f.MarkerRects(), InitialMarkers(fitted));

    f.ActionRotateLeft->trigger();
    f.ActionRotate180Deg->trigger();
    f.ActionRotate180Deg->trigger();
    EXPECT_EQ(pixel(*f.SrcBitmap, 0, 0), topLeft);
    f.ActionFlipVertical->trigger();
    EXPECT_EQ(pixel(*f.SrcBitmap, 0, 299), topLeft);
}

TEST_F(WindowTest, MenusGreyTheirEntriesWhenOpenedButShortcutsStillRun) {
    TForm1& f = startWindow();
    const auto open = [](QMenu* menu) {
        menu->popup(QPoint(0, 0));
        settle();
        menu->hide();
    };
    open(f.MenuItemMake);
    for (QAction* entry : f.MenuItemMake->actions())
        EXPECT_FALSE(entry->isEnabled()) << entry->text().toStdString();
    open(f.MenuItemEdit);
    for (QAction* turn : {f.ActionRotateRight, f.ActionRotateLeft, f.ActionRotate180Deg, f.ActionFlipHorizontal,
                          f.ActionFlipVertical, f.ActionCopy})
        EXPECT_FALSE(f.MenuEntryFor(turn)->isEnabled()) << turn->objectName().toStdString();
    open(f.MenuItemFile);
    EXPECT_FALSE(f.MenuEntryFor(f.ActionSave)->isEnabled());
    // The commands stay enabled: Ctrl+S runs Save, which reports the missing output.
    EXPECT_TRUE(f.ActionSave->isEnabled());
    QTest::keyClick(&f, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(dialogs_->Messages, QStringList{QStringLiteral("Failure: Save\r\nDstBitmap is empty")});

    openThroughDialog(makeJpeg(QStringLiteral("p.jpg"), 400, 300));
    open(f.MenuItemMake);
    // A hidden entry cannot be enabled in Qt; every shown one is.
    for (QAction* entry : f.MenuItemMake->actions())
        EXPECT_EQ(entry->isEnabled(), entry->isVisible()) << entry->text().toStdString();
    EXPECT_FALSE(f.MenuEntryFor(f.ActionMakePreview)->isVisible());
    EXPECT_FALSE(f.ActionMakeFullSize->isEnabled()); // the command itself never becomes enabled
    f.MenuEntryFor(f.ActionMake800xN)->trigger();
    EXPECT_EQ(f.DstBitmap->Width(), 800);
    open(f.MenuItemFile);
    EXPECT_TRUE(f.MenuEntryFor(f.ActionSave)->isEnabled());

    // The View menu brings the visibility checks in line with the overlays.
    f.ActionViewWarpMarkers->trigger();
    EXPECT_FALSE(f.Shape_WarpMarker_LeftTop->isVisible());
    f.Shape_WarpMarker_LeftTop->show();
    f.Shape_WarpMarker_RightTop->show();
    f.Shape_WarpMarker_LeftBottom->show();
    f.Shape_WarpMarker_RightBottom->show();
    f.Shape_CutOut->hide();
    open(f.MenuItem_View);
    EXPECT_TRUE(f.ActionViewWarpMarkers->isChecked());
    EXPECT_TRUE(f.MenuEntryFor(f.ActionViewWarpMarkers)->isChecked());
    EXPECT_FALSE(f.ActionViewCutOutRect->isChecked());
}

TEST_F(WindowTest, CommandTableIsCompleteWithGroupsAndShortcuts) {
    TForm1& f = startWindow();
    // One command for each row of the table.
    EXPECT_EQ(f.Commands.size(), CommandTable().size());
    struct Case {
        const char* Name;
        const char* Caption;
        const char* Category;
        const char* Shortcut;
        int Tag;
    };
    const Case cases[] = {
        {"ActionOpen", "開く(&O)", "File", "Ctrl+O", 0},
        {"ActionExit", "終了(&X)", "File", "Alt+F4", 0},
        {"ActionMakeFullSize", "Full Size", "Make", "Ctrl+F", -1},
        {"ActionMake3600xN", "3600 x N", "Make", "", 3600},
        {"Action_SrcDst", "Action_SrcDst", "", "Ctrl+Tab", 0},
        {"ActionViewDeep3Colors", "Deep3Colors", "View", "", 9990000},
        {"Action_AspectRatio_1609", "16:9", "AspectRatio", "", 1609},
        {"Action_PixEnhancer_ExHeavy", "Ex-Heavy", "PixEnhancer", "", 0},
        {"Action_Preview_for_LowpowerPC", "切出し中の画像表示の負荷軽減", "Option", "", 0},
    };
    for (const auto& c : cases) {
        const QAction* a = f.findChild<QAction*>(QString::fromLatin1(c.Name));
        ASSERT_NE(a, nullptr) << c.Name;
        EXPECT_EQ(a->text(), QString::fromUtf8(c.Caption)) << c.Name;
        EXPECT_EQ(a->property("category").toString(), QString::fromLatin1(c.Category)) << c.Name;
        EXPECT_EQ(a->shortcut().toString(QKeySequence::PortableText), QString::fromLatin1(c.Shortcut)) << c.Name;
        EXPECT_EQ(a->data().toInt(), c.Tag) << c.Name;
    }
    // The eight fixed ratios, the estimated one and the real size.
    EXPECT_EQ(f.AspectRatioGroup->actions().size(), 10);
    EXPECT_EQ(f.PixEnhancerGroup->actions().size(), 6);
    EXPECT_EQ(f.ColorEffectGroup->actions().size(), 17);
    // The groups are independent.
    f.Action_PixEnhancer_Medium->trigger();
    f.ActionViewSepia->trigger();
    EXPECT_TRUE(f.Action_PixEnhancer_Medium->isChecked());
    EXPECT_EQ(f.GetPixEnhancerLevel(), 2);
    // Menu entries in the documented order.
    QStringList edit;
    for (QAction* a : f.MenuItemEdit->actions())
        edit << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(
        edit,
        (QStringList{QStringLiteral("元に戻す(&U)\tCtrl+Z"), QStringLiteral("やり直し(&Y)\tCtrl+Shift+Z"),
                     QStringLiteral("-"), QStringLiteral("コピー(&C)\tCtrl+C"), QStringLiteral("貼り付け(&P)\tCtrl+V"),
                     QStringLiteral("-"), QStringLiteral("右90度 回転(&R)"), QStringLiteral("左90度 回転(&L)"),
                     QStringLiteral("180度 回転"), QStringLiteral("水平 反転(&H)"), QStringLiteral("垂直 反転(&V)")}));
}

TEST_F(WindowTest, ColorEffectBookkeepingChecksTheFamilyAndKeepsTheLevel) {
    TForm1& f = startWindow();
    f.SetColorEffect(50003);
    EXPECT_EQ(f.ColorEffect, 50003);
    EXPECT_TRUE(f.ActionViewSepia->isChecked());
    EXPECT_EQ(f.ActionViewSepia->data().toInt(), 50003);
    f.SetColorEffect(4);
    EXPECT_TRUE(f.ActionViewRGBShiftRight->isChecked());
    // The negative effect has no command: the previous check stays.
    f.SetColorEffect(2);
    EXPECT_EQ(f.ColorEffect, 2);
    EXPECT_TRUE(f.ActionViewRGBShiftRight->isChecked());
}

TEST_F(WindowTest, BackgroundColourChangeAsksBeforeClearingTheOutput) {
    TForm1& f = startWindow();
    openThroughDialog(makeJpeg(QStringLiteral("p.jpg"), 400, 300));
    f.ActionPlainCopy->trigger();
    dialogs_->ColorAnswers = {TColor(0x0000FF)};
    dialogs_->OkCancelAnswers = {false};
    f.ActionViewBkgColor->trigger();
    EXPECT_EQ(f.BkgColor(), clWhite);
    EXPECT_FALSE(f.IsDstEmpty());
    EXPECT_EQ(dialogs_->Questions.back(),
              QStringLiteral("背景色の変更|背景色を変更すると[出力画像]がクリアされます。\r\n実行しますか？"));

    dialogs_->ColorAnswers = {TColor(0x0000FF)};
    dialogs_->OkCancelAnswers = {true};
    f.ActionViewBkgColor->trigger();
    EXPECT_EQ(f.BkgColor(), TColor(0x0000FF));
    EXPECT_TRUE(f.IsDstEmpty());
    // The source view's background is the new colour (red), outside the fitted photo.
    EXPECT_EQ(pixel(*f.SrcViewBitmap, 2, 2), ColorToPixelWord(0x0000FF));

    // Cancelling the chooser changes nothing and asks nothing.
    const int questions = int(dialogs_->Questions.size());
    dialogs_->ColorAnswers = {std::nullopt};
    f.ActionViewBkgColor->trigger();
    EXPECT_EQ(int(dialogs_->Questions.size()), questions);
    EXPECT_EQ(f.BkgColor(), TColor(0x0000FF));
}

TEST_F(WindowTest, RealQuestionBoxIsAnsweredThroughTheDialogInterface) {
    QUADRATA_REQUIRE_FIXTURES();
    auto dialogs = std::make_unique<TQtDialogs>(nullptr);
    TQtDialogs* real = dialogs.get();
    form_ = std::make_unique<TForm1>(std::move(dialogs), settingsFile_);
    real->SetParent(form_.get());
    form_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    // Click No on the box as soon as it is up; Yes is its default button.
    QString seenTitle;
    QString seenDefault;
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        answer.stop();
        seenTitle = box->windowTitle();
        seenDefault = box->defaultButton() ? box->defaultButton()->text() : QString();
        box->button(QMessageBox::No)->click();
    });
    answer.start();
    form_->OpenImageFile(QString::fromStdString(Fixture("orient_8_mm.jpg")));
    EXPECT_EQ(seenTitle, QStringLiteral("Exif.Orientation = 8"));
    EXPECT_EQ(seenDefault,
              QMessageBox(QMessageBox::Question, {}, {}, QMessageBox::Yes).button(QMessageBox::Yes)->text());
    EXPECT_EQ(form_->SrcBitmap->Width(), 300); // No: as stored
}

} // namespace
} // namespace quadrata::test
