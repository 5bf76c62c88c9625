// TForm1: quarter and half turns and mirrors of the source, and the clipboard.
#include "MainForm.h"

#include "Application.h"
#include "BitmapTransforms.h"
#include "PhotoSteps.h"
#include "QtBridge.h"
#include "SubjectView.h"
#include "Widgets.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QPainter>
#include <QTabWidget>

namespace quadrata {

void TForm1::finishMirror() {
    restartDetection();
    ClearDst();
    UpdateSrcView();
    SubjectView->SetPhoto(SrcBitmap.get(), BkgColor());
    activateSourcePage();
}

void TForm1::finishTurn() {
    ClearDst();
    PageControl->setCurrentWidget(TabSheetSrc);
    // The subject's corners start again on the turned photo.
    hasSubject_ = false;
    restartDetection();
    SubjectView->SetPhoto(SrcBitmap.get(), BkgColor());
    InitWarpAndCutOut();
    PaintBoxSrc->update();
    OverlayInitPending = true;
}

namespace {

// The subject's corners on the mirrored photo, in handle order again.
TQuad mirroredCorners(const TQuad& q, bool AHorizontal, double AWidth, double AHeight) {
    TQuad m;
    for (std::size_t i = 0; i < 4; ++i)
        m[i] = AHorizontal ? TPlanePoint{AWidth - q[i].X, q[i].Y} : TPlanePoint{q[i].X, AHeight - q[i].Y};
    // Left and right (or top and bottom) trade places.
    return AHorizontal ? TQuad{m[1], m[0], m[3], m[2]} : TQuad{m[2], m[3], m[0], m[1]};
}

} // namespace

void TForm1::finishSourceChange(TSourceOrientation AOrientation, const char* AWhat, int AMirror) {
    if (!SrcBitmap->HasPixels())
        return;
    orientation_ = AOrientation;
    if (AMirror != 0 && hasSubject_)
        SubjectView->SetCorners(
            mirroredCorners(SubjectView->Corners(), AMirror > 0, SrcBitmap->Width(), SrcBitmap->Height()));
    // Guide lines belong to the photo as it was drawn on.
    guides_.clear();
    RecordPlacement(AWhat);
}

// Turns or mirrors the source under the busy cursor, then brings the views
// up to date; nothing happens without a photo.
void TForm1::transformSource(void (*ATransform)(TBitmap32&), void (TForm1::*AFinish)()) {
    if (!SrcBitmap->HasPixels())
        return;
    {
        TBusyCursor busy;
        ATransform(*SrcBitmap);
    }
    sourcePixelsChanged();
    (this->*AFinish)();
}

void TForm1::ActionFlipHorizontalExecute(QAction*) {
    transformSource(FlipHorizontal, &TForm1::finishMirror);
    finishSourceChange(orientation_.MirroredHorizontally(), QT_TRANSLATE_NOOP("Messages", "水平 反転"), 1);
}

void TForm1::ActionFlipVerticalExecute(QAction*) {
    transformSource(FlipVertical, &TForm1::finishMirror);
    finishSourceChange(orientation_.MirroredVertically(), QT_TRANSLATE_NOOP("Messages", "垂直 反転"), -1);
}

void TForm1::ActionRotate180DegExecute(QAction*) {
    transformSource(Rotate180, &TForm1::finishTurn);
    finishSourceChange(orientation_.TurnedRight(2), QT_TRANSLATE_NOOP("Messages", "回転"), 0);
}

void TForm1::ActionRotateLeftExecute(QAction*) {
    transformSource(RotateLeft, &TForm1::finishTurn);
    finishSourceChange(orientation_.TurnedRight(3), QT_TRANSLATE_NOOP("Messages", "回転"), 0);
}

void TForm1::ActionRotateRightExecute(QAction*) {
    transformSource(RotateRight, &TForm1::finishTurn);
    finishSourceChange(orientation_.TurnedRight(1), QT_TRANSLATE_NOOP("Messages", "回転"), 0);
}

void TForm1::ActionCopyExecute(QAction*) {
    CopyToClipboard();
}

void TForm1::ActionPasteExecute(QAction*) {
    PasteFromClipboard();
}

bool TForm1::IsShiftDown() {
    // The keyboard as it is now, not as the last input event left it.
    return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
}

bool TForm1::CopyToClipboard() {
    if (IsDstEmpty())
        return false;
    // The picture as it would be saved: the output through the active filters.
    const std::unique_ptr<TBitmap32> filtered = FilteredCopy(*DstBitmap, CurrentFilterParams());
    const QImage image = BitmapToQImage(filtered ? *filtered : *DstBitmap);
    QApplication::clipboard()->setImage(image);
    return true;
}

bool TForm1::PasteFromClipboard() {
    const QClipboard* clipboard = QApplication::clipboard();
    const QMimeData* data = clipboard->mimeData();
    if (!data || !data->hasImage())
        return false;
    const QImage picture = clipboard->image();
    if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0) {
        dialogs_->ShowMessage(QCoreApplication::translate("Messages", "Picture.Graphic is Empty"));
        return false;
    }
    const bool keepExif = IsShiftDown();
    {
        // Drawn onto black, so a picture with transparency shows black where it is clear.
        TBusyCursor busy;
        QImage canvas(picture.size(), QImage::Format_RGB32);
        if (canvas.isNull())
            throw ImagingError("Not enough memory for a pasted " + std::to_string(picture.width()) + " x " +
                               std::to_string(picture.height()) + " picture");
        canvas.fill(Qt::black);
        {
            QPainter painter(&canvas);
            painter.drawImage(0, 0, picture);
        }
        TBitmap32 pasted;
        QImageToBitmap(canvas, pasted);
        *SrcBitmap = std::move(pasted);
    }
    sourcePixelsChanged();
    ClearDst();
    // Shift keeps the Exif block only: the colour profile and XMP describe
    // the file's picture, not the pasted one.
    CarriedSegments.Clear();
    if (!keepExif)
        ExifStream->Clear();
    PageControl->setCurrentWidget(TabSheetSrc);
    startNewPicture();
    InitWarpAndCutOut();
    PaintBoxSrc->update();
    OverlayInitPending = true;
    setWindowTitle(AppTitle());
    return true;
}

} // namespace quadrata
