// The main window as a desktop user meets it: what the views show after a
// failed open, where the parameters window and message boxes appear, the
// caption, the keyboard paste with Shift, radio items for exclusive choices.
#include "WindowTestSupport.h"

#include "Application.h"
#include "WindowPlacement.h"

#include <QAction>
#include <QActionGroup>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <QWindow>

namespace quadrata::test {
namespace {

// What the window system shows of a widget: its part of the window's
// backing store, which a missing repaint leaves stale (a grab() of the widget
// would paint it afresh).
QImage onScreen(QWidget* AWidget) {
    QWidget* window = AWidget->window();
    const QPoint at = AWidget->mapTo(window, QPoint(0, 0));
    return window->screen()
        ->grabWindow(window->winId(), at.x(), at.y(), AWidget->width(), AWidget->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// The number of pixels of AImage that differ from AColour.
int pixelsOtherThan(const QImage& AImage, QColor AColour) {
    int count = 0;
    for (int y = 0; y < AImage.height(); ++y)
        for (int x = 0; x < AImage.width(); ++x)
            count += AImage.pixelColor(x, y) != AColour;
    return count;
}

TEST_F(WindowTest, FailedOpenRepaintsTheOutputViewEmpty) {
    TForm1& f = startWindow();
    openThroughDialog(makeJpeg(QStringLiteral("photo.jpg"), 200, 150));
    f.ActionPlainCopy->trigger();
    f.PageControl->setCurrentWidget(f.TabSheetDst);
    QTest::qWait(50);
    const QImage before = onScreen(f.PaintBoxDst);
    ASSERT_FALSE(before.isNull()) << "the platform cannot grab the window";
    ASSERT_GT(pixelsOtherThan(before, Qt::white), 1000) << "the output is not on screen";

    // A text file named like a JPEG: the open fails after the output was cleared.
    const QString fake = tempPath(QStringLiteral("fake.jpg"));
    {
        QFile file(fake);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a picture\n");
    }
    openThroughDialog(fake);
    ASSERT_EQ(dialogs_->Errors.size(), 1);
    ASSERT_TRUE(f.IsDstEmpty());
    ASSERT_EQ(f.PageControl->currentWidget(), f.TabSheetDst);
    QTest::qWait(50);
    EXPECT_EQ(pixelsOtherThan(onScreen(f.PaintBoxDst), Qt::white), 0);
}

TEST_F(WindowTest, ParamsWindowOpensBesideTheMainWindow) {
    TForm1& f = startWindow();
    f.move(0, 0);
    QTest::qWait(20);
    f.ActionViewParamsForm->trigger();
    TParamsForm& p = *f.ParamsForm;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&p));
    const QRect screen = f.screen()->availableGeometry();
    EXPECT_EQ(p.frameGeometry().topLeft(), PlaceBeside(f.frameGeometry(), p.frameGeometry().size(), screen));
    EXPECT_TRUE(screen.contains(p.frameGeometry().topLeft()));
    if (screen.width() >= f.frameGeometry().width() + kBesideGap + p.frameGeometry().width()) {
        EXPECT_FALSE(p.frameGeometry().intersects(f.frameGeometry()));
    }
    // Moved by the user, it stays where it was put when shown again.
    p.move(p.pos() + QPoint(0, 30));
    const QPoint moved = p.pos();
    f.ActionViewParamsForm->trigger();
    f.ActionViewParamsForm->trigger();
    EXPECT_EQ(p.pos(), moved);
}

TEST_F(WindowTest, CaptionIsTheTitleAndFileNameAlone) {
    // Qt appends a set application display name to every caption under X11.
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QGuiApplication::applicationName());
    TForm1& f = startWindow();
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Quadrata"));
    openThroughDialog(makeJpeg(QStringLiteral("doc.jpg"), 64, 48));
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Quadrata: doc.jpg"));
}

TEST_F(WindowTest, MessageBoxIsWideEnoughForItsTitle) {
    TQtDialogs real(nullptr);
    TForm1& f = startWindow();
    real.SetParent(&f);
    struct Seen {
        QString Title;
        int Width = 0;
        int TitleWidth = 0;
    } seen;
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        answer.stop();
        seen = {box->windowTitle(), box->width(), box->fontMetrics().horizontalAdvance(box->windowTitle())};
        box->button(QMessageBox::Ok)->click();
    });
    answer.start();
    real.ShowMessage(QStringLiteral("x"));
    EXPECT_EQ(seen.Title, QStringLiteral("Quadrata"));
    // Room for the title and the title bar's buttons.
    EXPECT_GE(seen.Width, seen.TitleWidth + 100);
}

TEST_F(WindowTest, MessageFromTheParamsWindowBelongsToIt) {
    TQtDialogs real(nullptr);
    TForm1& f = startWindow();
    real.SetParent(&f);
    TParamsForm& p = *f.ParamsForm;
    // The window the user works in owns the box, so the window manager puts
    // the box above it.
    const struct { QWidget* Active; } cases[] = {{&p}, {&f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Active->objectName().toStdString());
        f.ActionViewParamsForm->setChecked(false);
        p.show();
        // Qt counts a tool window's owner as active too: wait for the focus itself.
        c.Active->windowHandle()->requestActivate();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == c.Active->windowHandle(); }));
        QWidget* owner = nullptr;
        QTimer answer;
        answer.setInterval(20);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            answer.stop();
            owner = box->parentWidget();
            box->button(QMessageBox::Ok)->click();
        });
        answer.start();
        real.ShowError(QStringLiteral("x"));
        EXPECT_EQ(owner, c.Active);
    }
    p.hide();
}

TEST_F(WindowTest, KeyboardPasteKeepsTheExifBlockWithShift) {
    TForm1& f = startWindow();
    // A file with an Exif block: save one and open it again.
    openThroughDialog(makeJpeg(QStringLiteral("photo.jpg"), 120, 90));
    f.ActionPlainCopy->trigger();
    dialogs_->SaveAnswers << tempPath(QStringLiteral("with exif.jpg"));
    f.ActionSave->trigger();
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(QColor(10, 200, 30));

    const struct {
        Qt::KeyboardModifiers Keys;
        bool KeepsExif;
    } cases[] = {{Qt::ControlModifier | Qt::ShiftModifier, true}, {Qt::ControlModifier, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.KeepsExif ? "Ctrl+Shift+V" : "Ctrl+V");
        openThroughDialog(tempPath(QStringLiteral("with exif.jpg")));
        const std::size_t exifSize = f.ExifStream->Size();
        ASSERT_GT(exifSize, 0u);
        QApplication::clipboard()->setImage(picture);
        // Through the window system, as a real key press arrives.
        QTest::keyClick(f.windowHandle(), Qt::Key_V, c.Keys);
        settle();
        EXPECT_EQ(f.SrcBitmap->Width(), 64);
        EXPECT_EQ(f.ExifStream->Size(), c.KeepsExif ? exifSize : 0u);
    }
    QApplication::clipboard()->clear();
}

TEST_F(WindowTest, ExclusiveChoicesShowAsRadioItems) {
    TForm1& f = startWindow();
    // A menu draws an entry as a radio item when it belongs to an exclusive group.
    const auto radio = [](const QAction* AEntry) {
        return AEntry->isCheckable() && AEntry->actionGroup() && AEntry->actionGroup()->isExclusive();
    };
    for (QMenu* menu : {f.MenuItem_AspectRatio, f.MenuItem_PixEnhancer, f.MenuItem_ColorEffect}) {
        SCOPED_TRACE(menu->objectName().toStdString());
        QActionGroup* group = nullptr;
        for (QAction* entry : menu->actions()) {
            if (entry->isSeparator())
                continue;
            EXPECT_TRUE(radio(entry)) << entry->text().toStdString();
            if (!group)
                group = entry->actionGroup();
            EXPECT_EQ(entry->actionGroup(), group) << entry->text().toStdString();
        }
        ASSERT_NE(group, nullptr);
        EXPECT_NE(group->checkedAction(), nullptr);
    }
    // On-off entries stay check boxes.
    EXPECT_FALSE(radio(f.MenuEntryFor(f.ActionViewWarpMarkers)));
    EXPECT_FALSE(radio(f.MenuEntryFor(f.ActionViewCutOutRect)));
    // Choosing an entry moves the radio mark and the command's check.
    f.MenuEntryFor(f.Action_AspectRatio_0302)->trigger();
    EXPECT_TRUE(f.Action_AspectRatio_0302->isChecked());
    EXPECT_TRUE(f.MenuEntryFor(f.Action_AspectRatio_0302)->isChecked());
    EXPECT_FALSE(f.MenuEntryFor(f.Action_AspectRatio_Original)->isChecked());
    f.Action_PixEnhancer_Hard->trigger();
    EXPECT_TRUE(f.MenuEntryFor(f.Action_PixEnhancer_Hard)->isChecked());
    EXPECT_FALSE(f.MenuEntryFor(f.Action_PixEnhancer_None)->isChecked());
}

TEST_F(WindowTest, OpenDialogOffersEveryFormatItReads) {
    TForm1& f = startWindow();
    dialogs_->OpenAnswers << QString();
    f.ActionOpen->trigger();
    EXPECT_EQ(dialogs_->LastOpenRequest.Filters,
              (QStringList{QStringLiteral("Pictures (*.jpg *.jpeg *.heic *.heif *.webp *.tif *.tiff *.png *.bmp)"),
                           QStringLiteral("JPEG Files (*.jpg *.jpeg)"), QStringLiteral("HEIF Files (*.heic *.heif)"),
                           QStringLiteral("WebP Files (*.webp)"), QStringLiteral("TIFF Files (*.tif *.tiff)"),
                           QStringLiteral("PNG Files (*.png)"), QStringLiteral("BMP Files (*.bmp)"),
                           QStringLiteral("All Files (*)")}));
}

// Run by ctest with QT_SCALE_FACTOR=2 (app.window_at_scale_factor_2).
TEST_F(WindowTest, HiDpiViewsAreDrawnAtDevicePixels) {
    TForm1& f = startWindow();
    const qreal ratio = f.devicePixelRatioF();
    if (ratio < 2)
        GTEST_SKIP() << "needs a device pixel ratio of 2 (QT_SCALE_FACTOR=2)";
    openThroughDialog(makeJpeg(QStringLiteral("photo.jpg"), 400, 300));
    EXPECT_EQ(f.SrcViewBitmap->Width(), qRound(f.PaintBoxSrc->width() * ratio));
    EXPECT_EQ(f.SrcViewBitmap->Height(), qRound(f.PaintBoxSrc->height() * ratio));

    // An output of one-pixel columns, as large as the view in device pixels:
    // drawn sharp, every column shows; through a logical-size image every
    // second one would be lost.
    f.PageControl->setCurrentWidget(f.TabSheetDst);
    settle();
    const int width = qRound(f.PaintBoxDst->width() * ratio);
    const int height = qRound(f.PaintBoxDst->height() * ratio);
    f.DstBitmap->SetSize(width, height, clBlack);
    for (int y = 0; y < height; ++y)
        for (int x = 1; x < width; x += 2)
            f.DstBitmap->ScanLine(y)[x] = MakePixel(255, 255, 255);
    f.UpdateDstView();
    const QImage shot = f.PaintBoxDst->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shot.width(), width);
    int changes = 0;
    for (int x = 0; x + 1 < width; ++x)
        changes += shot.pixel(x, height / 2) != shot.pixel(x + 1, height / 2);
    EXPECT_EQ(changes, width - 1);
    // The markers and the frame stay in logical pixels on the photo's corners.
    const TRect frame = f.Shape_CutOut->Bounds();
    EXPECT_LE(frame.Right, f.PaintBoxSrc->width());
    EXPECT_LE(frame.Bottom, f.PaintBoxSrc->height());
}

TEST(QtSettings, FileDialogStateStaysBesideTheProgramsSettings) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    KeepQtSettingsIn(dir.path());
    {
        // Qt's own file dialog writes its recent folders when it goes.
        QFileDialog dialog(nullptr, QStringLiteral("Open"), dir.path());
        dialog.setOption(QFileDialog::DontUseNativeDialog);
    }
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("QtProject.conf"))));
}

} // namespace
} // namespace quadrata::test
