// TForm1: the four warp markers and the cut-out frame over the source view:
// placement, drags, wheel nudges, the aspect-ratio choice and the reset.
#include "MainForm.h"

#include "Application.h"
#include "SubjectView.h"
#include "Widgets.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QMouseEvent>

namespace quadrata {

namespace {

// Maps the event's screen position into AView's coordinates, so a press on the frame shape gives a
// point in the source view's space, where the drag start, the clamp and the deltas are all
// measured.
TIntPoint viewPoint(const QWidget* AView, const QMouseEvent* AEvent) {
    const QPoint p = AView->mapFromGlobal(AEvent->globalPosition().toPoint());
    return TIntPoint{p.x(), p.y()};
}

// Default, and any value the switch does not name, falls through to the arrow.
Qt::CursorShape cursorShape(TCutOutCursor ACursor) {
    switch (ACursor) {
    case TCutOutCursor::SizeFDiag:
        return Qt::SizeFDiagCursor;
    case TCutOutCursor::SizeBDiag:
        return Qt::SizeBDiagCursor;
    case TCutOutCursor::SizeAll:
        return Qt::SizeAllCursor;
    case TCutOutCursor::Default:
        break;
    }
    return Qt::ArrowCursor;
}

} // namespace

// Any value other than the four named markers gives null.
TShape* TForm1::Marker(TMarker AWhich) const {
    switch (AWhich) {
    case TMarker::LeftTop:
        return Shape_WarpMarker_LeftTop;
    case TMarker::RightTop:
        return Shape_WarpMarker_RightTop;
    case TMarker::LeftBottom:
        return Shape_WarpMarker_LeftBottom;
    case TMarker::RightBottom:
        return Shape_WarpMarker_RightBottom;
    }
    return nullptr;
}

// Listed as left-top, right-top, left-bottom, right-bottom; SetMarkerRects pairs TMarker(i) with
// entry i, so a round trip through both keeps each marker in place only while the enum's values
// follow this order.
TMarkerRects TForm1::MarkerRects() const {
    return TMarkerRects{Shape_WarpMarker_LeftTop->Bounds(), Shape_WarpMarker_RightTop->Bounds(),
                        Shape_WarpMarker_LeftBottom->Bounds(), Shape_WarpMarker_RightBottom->Bounds()};
}

// Each shape's bounds are set first and then synced into index i's stored placement, so the state
// read by the recipe follows the shapes.
void TForm1::SetMarkerRects(const TMarkerRects& ARects) {
    for (int i = 0; i < 4; ++i) {
        Marker(TMarker(i))->SetBounds(ARects[std::size_t(i)]);
        syncMarkerFromShape(i);
    }
}

void TForm1::SetWarpMarkersVisible(bool AVisible) {
    for (int i = 0; i < 4; ++i)
        Marker(TMarker(i))->setVisible(AVisible);
}

// The checked action's position in the group indexes kAspectRatios; no checked action (-1) or a
// position past the table gives a default-constructed ratio.
TAspectRatio TForm1::GetAspectRatio() const {
    const int index = int(AspectRatioGroup->actions().indexOf(AspectRatioGroup->checkedAction()));
    if (index < 0 || index >= int(kAspectRatios.size()))
        return TAspectRatio{};
    return kAspectRatios[std::size_t(index)];
}

// Clears the marker view and hides every overlay before placing anything; without pixels the frame
// is set to the whole view and the markers stay hidden.
void TForm1::InitWarpAndCutOut() {
    markerView_ = {};
    SrcViewBitmap->Clear();
    SetWarpMarkersVisible(false);
    Shape_CutOut->hide();
    const TRect view = Rect(0, 0, PaintBoxSrc->width(), PaintBoxSrc->height());
    if (!SrcBitmap->HasPixels()) {
        Shape_CutOut->SetBounds(view);
        syncFrameFromShape();
        placedViewWidth_ = 0;
        PaintBoxSrc->update();
        return;
    }
    // The picture fitted into the view; the markers start from this rectangle and the frame equals
    // it unless a constrained ratio replaces it below.
    const TRect r = FitRect(view, Rect(0, 0, SrcBitmap->Width(), SrcBitmap->Height()));
    SetMarkerRects(InitialMarkers(r));
    SetWarpMarkersVisible(true);
    Shape_CutOut->SetBounds(r);
    const TAspectRatio ratio = GetAspectRatio();
    // A constrained ratio starts the frame from a size derived from the view, not from the fitted
    // picture.
    if (ratio.Constrained())
        Shape_CutOut->SetBounds(ConstrainedStartFrame(view.Width(), view.Height(), ratio));
    syncFrameFromShape();
    placedViewWidth_ = view.Width();
    placedViewHeight_ = view.Height();
    bool missed = false;
    // hasSubject_ is set even when detection misses, so later calls do not detect again while it
    // stays set.
    if (SubjectMode() && !hasSubject_) {
        missed = !placeDetectedCorners();
        hasSubject_ = true;
    }
    // A picture's first placement is where its history starts.
    if (historyFresh_)
        ResetHistory();
    // What was opened: the decoder's warning while the picture has one, else its size.
    SetStatusText(!pictureWarning_.isEmpty() ? pictureWarning_
                                             : QCoreApplication::translate("Messages", "写真: %1 x %2 ピクセル")
                                                   .arg(SrcBitmap->Width())
                                                   .arg(SrcBitmap->Height()));
    // Set after the size or warning message, so the miss is what the status bar shows.
    if (missed)
        SetStatusText(noSubjectMessage());
    // The frame is shown only after the placement is complete; the views are then redrawn and a
    // live frame is scheduled.
    Shape_CutOut->show();
    UpdateSrcView();
    PaintBoxSrc->update();
    updateLiveLayout();
    ScheduleLiveFrame();
}

// Remembers the checked index as the default; a constrained ratio resets the frame to its start
// frame, while an unconstrained one leaves the frame as it is. Each click records a history step.
void TForm1::MenuItem_AspectRatioClick(QAction* Sender) {
    if (Sender)
        Sender->setChecked(true);
    // The ratio a new picture starts from.
    defaultAspectIndex_ = int(AspectRatioGroup->actions().indexOf(AspectRatioGroup->checkedAction()));
    const TAspectRatio ratio = GetAspectRatio();
    if (ratio.Constrained()) {
        Shape_CutOut->SetBounds(ConstrainedStartFrame(PaintBoxSrc->width(), PaintBoxSrc->height(), ratio));
        syncFrameFromShape();
    }
    RecordPlacement(QT_TRANSLATE_NOOP("Messages", "縦横比の選択"));
}

// One decimal each: 210 and 297 give "210.0 x 297.0".
QString TForm1::realSizeMessage() const {
    return QCoreApplication::translate("Messages", "実寸 %1 x %2 mm")
        .arg(realSize_.WidthMm, 0, 'f', 1)
        .arg(realSize_.HeightMm, 0, 'f', 1);
}

void TForm1::MenuItem_AspectRatioRealSizeClick(QAction* Sender) {
    const std::optional<TRealSizeChoice> chosen = dialogs_->AskRealSize(realSize_);
    // The negated comparisons also reject NaN. On cancel or a non-positive side the check returns
    // to the ratio stored in the current history step; an index outside the group's actions leaves
    // the check as it is.
    if (!chosen || !(chosen->WidthMm > 0) || !(chosen->HeightMm > 0)) {
        // Cancelled: the ratio chosen before stays.
        const int before = History.Current().AspectIndex;
        if (before >= 0 && before < AspectRatioGroup->actions().size())
            AspectRatioGroup->actions().at(before)->setChecked(true);
        return;
    }
    realSize_ = *chosen;
    if (Sender)
        Sender->setChecked(true);
    SetStatusText(realSizeMessage());
    RecordPlacement(QT_TRANSLATE_NOOP("Messages", "実寸の指定"));
}

// Only moves the check; GetPixEnhancerLevel reads it when a recipe is built.
void TForm1::MenuItem_PixEnhancerClick(QAction* Sender) {
    if (Sender)
        Sender->setChecked(true);
}

void TForm1::ActionViewWarpMarkersExecute(QAction* Sender) {
    SetWarpMarkersVisible(Sender->isChecked());
    PaintBoxSrc->update();
}

void TForm1::ActionViewCutOutRectExecute(QAction* Sender) {
    Shape_CutOut->setVisible(Sender->isChecked());
}

// Does nothing without pixels. In subject mode the subject corners also return to their initial
// places for the photo's size, and the view is refitted before the step is recorded.
void TForm1::MenuItem_ViewInitWarpAndCutOutClick() {
    if (!SrcBitmap->HasPixels())
        return;
    InitWarpAndCutOut();
    if (SubjectMode()) {
        SubjectView->SetCorners(InitialSubjectCorners(SrcBitmap->Width(), SrcBitmap->Height()));
        SubjectView->FitToView();
    }
    RecordPlacement(QT_TRANSLATE_NOOP("Messages", "位置のリセット"));
}

// screenCursorSet_ records whether an application override is pushed: Default pops it once, and a
// later shape replaces it through changeOverrideCursor rather than pushing another, so one restore
// always clears it.
void TForm1::setCutOutCursors(TCutOutCursor ACursor) {
    Shape_CutOut->setCursor(cursorShape(ACursor));
    if (ACursor == TCutOutCursor::Default) {
        if (screenCursorSet_) {
            QApplication::restoreOverrideCursor();
            screenCursorSet_ = false;
        }
        return;
    }
    // The screen cursor keeps the shape while the pointer leaves the frame.
    if (screenCursorSet_) {
        QApplication::changeOverrideCursor(cursorShape(ACursor));
    } else {
        QApplication::setOverrideCursor(cursorShape(ACursor));
        screenCursorSet_ = true;
    }
}

// The start point is in view coordinates, while the drag mode comes from the press position inside
// the frame and the frame's size.
void TForm1::Shape_CutOutMouseDown(TShape* Sender, QMouseEvent* AEvent) {
    const TIntPoint p = viewPoint(PaintBoxSrc, AEvent);
    DragStartX = p.X;
    DragStartY = p.Y;
    CutOutStartBounds = Sender->Bounds();
    const QPoint local = AEvent->position().toPoint();
    CutOutDragMode = CutOutDragModeAt(local.x(), local.y(), Sender->width(), Sender->height());
}

void TForm1::Shape_CutOutMouseMove(TShape* Sender, QMouseEvent* AEvent) {
    // Without the left button the move only updates the hover cursor.
    if (!(AEvent->buttons() & Qt::LeftButton)) {
        const QPoint local = AEvent->position().toPoint();
        Sender->setCursor(cursorShape(CutOutHoverCursor(local.x(), local.y(), Sender->width(), Sender->height())));
        return;
    }
    setCutOutCursors(CutOutDragCursor(CutOutDragMode));
    if (!SrcBitmap->HasPixels())
        return;
    // Each move recomputes the frame from the press state and the total delta, so steps do not
    // accumulate. For example, a press at (100,50) and a pointer now at (130,40) give (30,-10).
    // The pointer is clamped to the view first, and only Shift pressed alone locks the axis.
    const TIntPoint p = ClampToView(viewPoint(PaintBoxSrc, AEvent), PaintBoxSrc->width(), PaintBoxSrc->height());
    const bool axisLock = AEvent->modifiers() == Qt::ShiftModifier;
    Sender->SetBounds(DragCutOut(CutOutDragMode, CutOutStartBounds, p.X - DragStartX, p.Y - DragStartY, axisLock,
                                 GetAspectRatio(), PaintBoxSrc->width(), PaintBoxSrc->height()));
    syncFrameFromShape();
    PaintBoxSrc->update();
    ScheduleLiveFrame();
}

// RecordPlacement is called on every release, whether or not the frame moved.
void TForm1::Shape_CutOutMouseUp(TShape*, QMouseEvent*) {
    setCutOutCursors(TCutOutCursor::Default);
    RecordPlacement(QT_TRANSLATE_NOOP("Messages", "切出し枠の移動"));
}

void TForm1::Shape_CutOutMouseWheel(TShape* Sender, Qt::KeyboardModifiers AShift, int ADelta) {
    // Ctrl+wheel is handed to the source view along with the frame's wheel position. Combinations
    // other than none or Shift alone are ignored, and Shift chooses NudgeCutOut's flagged mode.
    if (AShift == Qt::ControlModifier) {
        PaintBoxSrc->WheelPos = Sender->WheelPos;
        return PaintBoxSrcMouseWheel(AShift, ADelta);
    }
    if (AShift != Qt::NoModifier && AShift != Qt::ShiftModifier)
        return;
    Sender->SetBounds(NudgeCutOut(Sender->Bounds(), AShift == Qt::ShiftModifier, ADelta));
    syncFrameFromShape();
    RecordPlacement(QT_TRANSLATE_NOOP("Messages", "切出し枠の微調整"));
}

void TForm1::WarpMarker_MouseDown(TShape* Sender, QMouseEvent* AEvent) {
    DraggedMarker = Sender;
    MarkerStartBounds = Sender->Bounds();
    // If Sender is none of the four markers, draggedIndex_ keeps its previous value.
    for (int i = 0; i < 4; ++i)
        if (Marker(TMarker(i)) == Sender)
            draggedIndex_ = i;
    markerStartCentre_ = markerCentres_[std::size_t(draggedIndex_)];
    // Marker drags measure deltas in screen coordinates; markerStartCentre_ is kept so that Escape
    // can restore the exact stored centre and not one re-derived from the shape.
    const QPoint p = AEvent->globalPosition().toPoint();
    MarkerStartX = p.x();
    MarkerStartY = p.y();
}

void TForm1::WarpMarker_MouseMove(TShape* Sender, QMouseEvent* AEvent) {
    if (Sender != DraggedMarker)
        return;
    // While Escape is held, every move puts the marker back at its press state and still refreshes
    // the live output.
    if (escapeHeld_) {
        Sender->SetBounds(MarkerStartBounds);
        markerCentres_[std::size_t(draggedIndex_)] = markerStartCentre_;
        ScheduleLiveFrame();
        return;
    }
    const QPoint p = AEvent->globalPosition().toPoint();
    const bool axisLock = AEvent->modifiers() == Qt::ShiftModifier;
    Sender->SetBounds(DragMarker(MarkerStartBounds, p.x() - MarkerStartX, p.y() - MarkerStartY, axisLock));
    syncMarkerFromShape(draggedIndex_);
    // The marker view and the live output follow the drag.
    ScheduleLiveFrame();
}

void TForm1::WarpMarker_MouseUp(TShape*, QMouseEvent*) {
    if (!DraggedMarker)
        return;
    // An Escape release restores the marker but still records a step and clears DraggedMarker.
    if (escapeHeld_) {
        DraggedMarker->SetBounds(MarkerStartBounds);
        markerCentres_[std::size_t(draggedIndex_)] = markerStartCentre_;
    }
    UpdateSrcView();
    PaintBoxSrc->update();
    DraggedMarker = nullptr;
    RecordPlacement(QT_TRANSLATE_NOOP("Messages", "変形ポイントの移動"));
}

void TForm1::PaintBoxSrcMouseWheel(Qt::KeyboardModifiers AShift, int ADelta) {
    if (AShift == Qt::ControlModifier) {
        // Ctrl+wheel zooms the marker view about the pointer.
        if (ADelta != 0) {
            const QPoint p = PaintBoxSrc->WheelPos;
            ZoomMarkerView(ADelta > 0 ? TZoomView::kZoomStep : 1 / TZoomView::kZoomStep,
                           {double(p.x()), double(p.y())});
        }
        return;
    }
    if (AShift != Qt::NoModifier && AShift != Qt::ShiftModifier)
        return;
    // All four markers are nudged together, and Shift chooses NudgeMarkers' flagged mode.
    SetMarkerRects(NudgeMarkers(MarkerRects(), AShift == Qt::ShiftModifier, ADelta));
    UpdateSrcView();
    PaintBoxSrc->update();
    RecordPlacement(QT_TRANSLATE_NOOP("Messages", "変形ポイントの微調整"));
}

void TForm1::PaintBoxSrcDblClick() {
    if (!SrcBitmap->HasPixels())
        return;
    const TRect f = Shape_CutOut->Bounds();
    // Shows the photo's size and the frame's view bounds before asking whether to reset.
    const QString text = QCoreApplication::translate("Messages", "SrcBitmap.Size = %1 x %2\r\n%3, %4, %5, %6\r\n")
                             .arg(SrcBitmap->Width())
                             .arg(SrcBitmap->Height())
                             .arg(f.Left)
                             .arg(f.Top)
                             .arg(f.Right)
                             .arg(f.Bottom) +
                         QCoreApplication::translate("Messages", "変形の制御点をリセットしますか？");
    if (dialogs_->AskYesNo(AppTitle(), text)) {
        InitWarpAndCutOut();
        // The frame is shown again explicitly after the reset.
        Shape_CutOut->show();
        RecordPlacement(QT_TRANSLATE_NOOP("Messages", "位置のリセット"));
    }
}

} // namespace quadrata
