// TForm1: undo and redo of the placement (markers and frame, subject
// corners, mode, models, aspect and the source's orientation).
#include "MainForm.h"

#include "BitmapTransforms.h"
#include "SubjectView.h"
#include "Translation.h"
#include "Widgets.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QTimer>

namespace quadrata {

TPlacementState TForm1::CurrentPlacement() const {
    TPlacementState s;
    s.SubjectMode = SubjectMode();
    s.Markers = markerCentres_;
    s.FrameTopLeft = frameTopLeft_;
    s.FrameBottomRight = frameBottomRight_;
    s.HasSubject = hasSubject_;
    if (hasSubject_)
        s.Subject = SubjectView->Corners();
    s.AspectIndex = int(AspectRatioGroup->actions().indexOf(AspectRatioGroup->checkedAction()));
    s.RealWidthMm = realSize_.WidthMm;
    s.RealHeightMm = realSize_.HeightMm;
    s.RealUnit = realSize_.Unit;
    s.Orientation = orientation_;
    s.MarkerModel = int(markerModel_);
    s.SubjectModel = int(subjectModel_);
    s.SpreadPage = int(SpreadPage());
    storeUprightIn(s);
    return s;
}

// Brings the pixels from the current orientation to the target by rotations and at most one flip.
// It returns early when the orientation is already the target or there is no photo, so the history
// can call it on every state.
void TForm1::orientSource(TSourceOrientation AOrientation) {
    if (AOrientation == orientation_ || !SrcBitmap->HasPixels())
        return;
    TBusyCursor busy;
    const auto turnRight = [this](int ATurns) {
        if (ATurns == 1)
            RotateRight(*SrcBitmap);
        else if (ATurns == 2)
            Rotate180(*SrcBitmap);
        else if (ATurns == 3)
            RotateLeft(*SrcBitmap);
    };
    // With the same mirror, 3 turns to 1 gives ((1 - 3) % 4 + 4) % 4 = 2, one 180° turn. With a
    // different mirror, 1 turn to 2 turns gives (4 - 1) % 4 = 3 (a left turn), the flip, then 2
    // turns.
    if (AOrientation.Mirrored == orientation_.Mirrored) {
        // The same mirror on both sides: only the difference of the turns.
        turnRight(((AOrientation.Turns - orientation_.Turns) % 4 + 4) % 4);
    } else {
        // Back to the picture as opened (undo the turns, then the mirror),
        // then on to the target.
        turnRight((4 - orientation_.Turns % 4) % 4);
        FlipHorizontal(*SrcBitmap);
        turnRight(AOrientation.Turns % 4);
    }
    orientation_ = AOrientation;
    // New pixels make the earlier detection and output stale, and the subject view is handed the
    // turned photo.
    sourcePixelsChanged();
    restartDetection();
    ClearDst();
    SubjectView->SetPhoto(SrcBitmap.get(), BkgColor());
}

void TForm1::ApplyPlacement(const TPlacementState& AState) {
    const bool wasApplying = applyingPlacement_;
    // The guard stops RecordPlacement and SetSubjectMode from recording or converting while a
    // state is restored. It is put back to its earlier value, not false, so a nested call keeps it
    // up.
    applyingPlacement_ = true;
    OverlayInitPending = false;
    // The orientation comes first, so the stored markers and corners land on the photo as it was
    // turned when they were recorded.
    orientSource(AState.Orientation);
    // AspectIndex is -1 when no ratio was checked; any index out of range leaves the current
    // ratio.
    if (AState.AspectIndex >= 0 && AState.AspectIndex < AspectRatioGroup->actions().size())
        AspectRatioGroup->actions().at(AState.AspectIndex)->setChecked(true);
    realSize_ = {AState.RealWidthMm, AState.RealHeightMm, AState.RealUnit};
    markerModel_ = TWarpModel(AState.MarkerModel);
    subjectModel_ = TWarpModel(AState.SubjectModel);
    // A stored spread page that matches no action leaves the current check as it is.
    for (QAction* a : SpreadPageGroup->actions())
        if (a->data().toInt() == AState.SpreadPage)
            a->setChecked(true);
    markerCentres_ = AState.Markers;
    frameTopLeft_ = AState.FrameTopLeft;
    frameBottomRight_ = AState.FrameBottomRight;
    hasSubject_ = AState.HasSubject;
    if (hasSubject_)
        SubjectView->SetCorners(AState.Subject);
    layoutShapes();
    // Only on a change of mode. With the guard up, the restored markers and corners are kept
    // rather than derived from each other.
    if (AState.SubjectMode != SubjectMode())
        SetSubjectMode(AState.SubjectMode);
    checkWarpModelEntry();
    if (SrcBitmap->HasPixels())
        UpdateSrcView();
    PaintBoxSrc->update();
    SubjectView->update();
    if (SubjectMode() && hasSubject_ && SrcBitmap->HasPixels())
        showEstimate();
    // The upright settings come last, since applying them renders a live frame from the state set
    // above.
    applyUprightFrom(AState);
    applyingPlacement_ = wasApplying;
    ScheduleLiveFrame();
}

void TForm1::RecordPlacement(const char* AWhat) {
    if (applyingPlacement_)
        return;
    // Only a recorded change marks a stack page. The pending flag lets many changes within a
    // second lead to one autosave.
    if (History.Record(CurrentPlacement(), AWhat)) {
        historyFresh_ = false;
        // A page of a stack changed: written beside the settings shortly,
        // so that a crash does not lose it.
        if (Stack.Size() > 1) {
            stackDirty_ = true;
            if (!autosavePending_) {
                autosavePending_ = true;
                QTimer::singleShot(1000, this, [this] {
                    autosavePending_ = false;
                    RunGuarded([this] { autosaveStack(); });
                });
            }
        }
    }
    UpdateUndoCommands();
    ScheduleLiveFrame();
}

// Like RecordPlacement, but it hands the state to History.Amend and neither marks the stack nor
// schedules a live frame.
void TForm1::AmendPlacement() {
    if (applyingPlacement_)
        return;
    History.Amend(CurrentPlacement());
    UpdateUndoCommands();
}

// Unlike recording, this runs even while a state is being applied.
void TForm1::ResetHistory() {
    History.Reset(CurrentPlacement());
    UpdateUndoCommands();
}

void TForm1::UpdateUndoCommands() {
    // This is called before the commands are created.
    if (!ActionUndo)
        return;
    // This builds, for example, the base text plus " : " and the step's translated name; an empty
    // name leaves the base text alone.
    const auto caption = [](const char* ABase, const std::string& AWhat) {
        QString text = Tr(kTrCommands, ABase);
        if (!AWhat.empty())
            text += QStringLiteral(" : ") + QCoreApplication::translate("Messages", AWhat.c_str());
        return text;
    };
    ActionUndo->setText(caption(QT_TRANSLATE_NOOP("Commands", "元に戻す(&U)"), History.UndoName()));
    ActionRedo->setText(caption(QT_TRANSLATE_NOOP("Commands", "やり直し(&Y)"), History.RedoName()));
    ActionUndo->setEnabled(History.CanUndo());
    ActionRedo->setEnabled(History.CanRedo());
    // Menu entries standing for the commands are enabled separately.
    if (QAction* entry = MenuEntryFor(ActionUndo))
        entry->setEnabled(History.CanUndo());
    if (QAction* entry = MenuEntryFor(ActionRedo))
        entry->setEnabled(History.CanRedo());
}

void TForm1::ActionUndoExecute(QAction*) {
    // At either end of the history no state comes back, but the captions are refreshed anyway.
    if (const auto state = History.Undo())
        ApplyPlacement(*state);
    UpdateUndoCommands();
}

void TForm1::ActionRedoExecute(QAction*) {
    if (const auto state = History.Redo())
        ApplyPlacement(*state);
    UpdateUndoCommands();
}

} // namespace quadrata
