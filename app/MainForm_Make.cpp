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
    if (SubjectMode()) {
        // The subject onto the whole output; -1 is its own size (Full Size).
        if ((n > 1 || n == -1) && SrcBitmap->HasPixels() && hasSubject_)
            makeSubject(n);
        PageControl->setCurrentWidget(TabSheetDst);
        UpdateDstView();
        return;
    }
    const TAspectRatio ratio = GetAspectRatio();
    const TRect cutOut = Shape_CutOut->Bounds();
    // A frame without area maps nothing; the output then stays empty.
    if (n > 1 && !cutOut.IsEmpty() && frameBottomRight_.X > frameTopLeft_.X && frameBottomRight_.Y > frameTopLeft_.Y) {
        const TOutputSize size = makeSize(n);
        (void)ratio;
        TBusyCursor busy;
        // The exact placement: the shapes show it rounded to view pixels.
        TWarpCorners corners;
        const long double fw = (long double)frameBottomRight_.X - frameTopLeft_.X;
        const long double fh = (long double)frameBottomRight_.Y - frameTopLeft_.Y;
        for (int i = 0; i < 4; ++i) {
            const TPlanePoint m = markerCentres_[std::size_t(i)];
            corners[i] = {((long double)m.X - frameTopLeft_.X) * size.Width / fw,
                          ((long double)m.Y - frameTopLeft_.Y) * size.Height / fh};
        }
        if (markerModel_ == TWarpModel::Perspective) {
            const THomography h = HomographyFromQuads(RectQuad(SrcBitmap->Width(), SrcBitmap->Height()),
                                                      TQuad{{{double(corners[0].X), double(corners[0].Y)},
                                                             {double(corners[1].X), double(corners[1].Y)},
                                                             {double(corners[2].X), double(corners[2].Y)},
                                                             {double(corners[3].X), double(corners[3].Y)}}},
                                                      "the photo", "the markers");
            MakePerspectiveOutput(*DstBitmap, *SrcBitmap, h, size, BkgColor(), GetPixEnhancerLevel(), 2);
            PageControl->setCurrentWidget(TabSheetDst);
            UpdateDstView();
            return;
        }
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
