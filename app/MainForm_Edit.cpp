// TForm1: quarter and half turns and mirrors of the source, and the clipboard.
#include "MainForm.h"

#include "BitmapTransforms.h"
#include "Widgets.h"

namespace quadrata {

void TForm1::finishMirror() {
    ClearDst();
    UpdateSrcView();
    activateSourcePage();
}

void TForm1::finishTurn() {
    ClearDst();
    PageControl->setCurrentWidget(TabSheetSrc);
    InitWarpAndCutOut();
    PaintBoxSrc->update();
    OverlayInitPending = true;
}

void TForm1::ActionFlipHorizontalExecute(QAction*) {
    if (!SrcBitmap->HasPixels())
        return;
    {
        TBusyCursor busy;
        FlipHorizontal(*SrcBitmap);
    }
    finishMirror();
}

void TForm1::ActionFlipVerticalExecute(QAction*) {
    if (!SrcBitmap->HasPixels())
        return;
    {
        TBusyCursor busy;
        FlipVertical(*SrcBitmap);
    }
    finishMirror();
}

void TForm1::ActionRotate180DegExecute(QAction*) {
    if (!SrcBitmap->HasPixels())
        return;
    {
        TBusyCursor busy;
        Rotate180(*SrcBitmap);
    }
    finishTurn();
}

void TForm1::ActionRotateLeftExecute(QAction*) {
    if (!SrcBitmap->HasPixels())
        return;
    {
        TBusyCursor busy;
        RotateLeft(*SrcBitmap);
    }
    finishTurn();
}

void TForm1::ActionRotateRightExecute(QAction*) {
    if (!SrcBitmap->HasPixels())
        return;
    {
        TBusyCursor busy;
        RotateRight(*SrcBitmap);
    }
    finishTurn();
}

// Copy and paste come with the clipboard work; until then they do nothing,
// which is also what they do without an output or a picture.
void TForm1::ActionCopyExecute(QAction*) {}

void TForm1::ActionPasteExecute(QAction*) {}

} // namespace quadrata
