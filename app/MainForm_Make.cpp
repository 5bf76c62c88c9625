// TForm1: Make (the warped cut-out at a chosen size) and Plain Copy.
#include "MainForm.h"

#include "PhotoSteps.h"
#include "Widgets.h"

#include <QAction>
#include <QActionGroup>
#include <QTabWidget>

namespace quadrata {

int TForm1::GetPixEnhancerLevel() const {
    const int index = int(PixEnhancerGroup->actions().indexOf(PixEnhancerGroup->checkedAction()));
    return index < 0 ? 0 : index;
}

void TForm1::ActionMakePreviewExecute(QAction* Sender) {
    if (!IsDstEmpty())
        activateOutputPage();
    else
        activateSourcePage();
    const std::int32_t n = Sender ? Sender->data().toInt() : 0;
    ClearDst();
    const TAspectRatio ratio = GetAspectRatio();
    const TRect cutOut = Shape_CutOut->Bounds();
    // A frame without area maps nothing; the output then stays empty.
    if (n > 1 && !cutOut.IsEmpty()) {
        const TOutputSize size = OutputSizeFor(n, ratio.X, ratio.Y, SrcBitmap->Width(), SrcBitmap->Height());
        TBusyCursor busy;
        const TWarpCorners corners = MarkersToOutputCorners(MarkerRects(), cutOut, size.Width, size.Height);
        const std::int32_t mlt = MakeOutput(*DstBitmap, *SrcBitmap, corners, size, BkgColor(), GetPixEnhancerLevel());
        // The warp's accumulator (about 16 bytes per output pixel) is only
        // needed during the command; the window gives it back at once.
        ReleaseWarpMemory();
        SetStatusText(QStringLiteral("Mlt = ") + QString::number(mlt));
    }
    PageControl->setCurrentWidget(TabSheetDst);
    UpdateDstView();
}

void TForm1::ActionPlainCopyExecute(QAction*) {
    DstBitmap->SetSize(SrcBitmap->Width(), SrcBitmap->Height(), clBlack);
    SrcBitmap->DrawTo(*DstBitmap, Rect(0, 0, SrcBitmap->Width(), SrcBitmap->Height()));
    PageControl->setCurrentWidget(TabSheetDst);
    UpdateDstView();
}

} // namespace quadrata
