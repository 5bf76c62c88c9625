// TForm1: what the Pages menu does to the pages of a stack: accept a page
// and go on, give one page's placement or output settings to the others
// (or, for a fixed camera, search each page again near the placement),
// turn and remove a page, and show a page's applied placement on it.
#include "MainForm.h"

#include "SubjectView.h"

#include <QAction>
#include <QCoreApplication>

namespace quadrata {

void TForm1::ActionAcceptPageExecute(QAction*) {
    const auto current = Stack.Current();
    if (!current)
        return;
    storeShownPage();
    TStackPage& page = Stack.Page(*current);
    if (page.State == TPageState::Review || page.State == TPageState::Detecting || page.State == TPageState::Waiting) {
        // Accepted as it stands: the placement on screen is the page's.
        if (SrcBitmap->HasPixels() && shownPage_ == current)
            page.Recipe = shownPageRecipe();
        page.State = TPageState::Adjusted;
        stackDirty_ = true;
    }
    if (*current + 1 < Stack.Size())
        ShowPage(*current + 1);
    else {
        refreshStrip();
        updateStackCommands();
    }
    autosaveStack();
}

void TForm1::ActionApplyToPagesExecute(QAction* Sender) {
    const auto current = Stack.Current();
    if (!current || !Sender)
        return;
    storeShownPage();
    if (SrcBitmap->HasPixels() && shownPage_ == current)
        Stack.Page(*current).Recipe = shownPageRecipe();
    const int tag = Sender->data().toInt();
    const TApplyPart part = tag % 10 == 1   ? TApplyPart::Placement
                            : tag % 10 == 2 ? TApplyPart::Output
                                            : TApplyPart::Everything;
    Stack.ApplyTo(*current, part, tag >= 10);
    stackDirty_ = true;
    refreshStrip();
    updateStackCommands();
    autosaveStack();
    SetStatusText(QCoreApplication::translate("Messages", "ほかのページに適用しました"));
}

void TForm1::ActionApplyPlacementNearbyExecute(QAction*) {
    const auto current = Stack.Current();
    if (!current || !SrcBitmap->HasPixels() || shownPage_ != current)
        return;
    storeShownPage();
    TStackPage& shown = Stack.Page(*current);
    shown.Recipe = shownPageRecipe();
    if (!shown.Recipe.Subject) {
        dialogs_->ShowMessage(QCoreApplication::translate(
            "Messages", "被写体の四隅で配置したページから適用できます（表示 → 被写体の四隅）"));
        return;
    }
    // The placement as fractions of the page, so that it carries to pages
    // of another size in the same place of the frame.
    TQuad hint;
    for (std::size_t i = 0; i < 4; ++i)
        hint[i] = {double((*shown.Recipe.Subject)[i].X) / SrcBitmap->Width(),
                   double((*shown.Recipe.Subject)[i].Y) / SrcBitmap->Height()};
    stackHint_ = hint;
    Stack.ApplyTo(*current, TApplyPart::Placement, false);
    for (std::size_t i = 0; i < Stack.Size(); ++i)
        if (i != *current && Stack.Page(i).State != TPageState::Failed)
            Stack.Page(i).State = TPageState::Detecting;
    stackDirty_ = true;
    refreshStrip();
    updateStackCommands();
    scheduleStackScans();
}

void TForm1::ActionTurnPageExecute(QAction* Sender) {
    const auto current = Stack.Current();
    if (!current || !Sender || shownPage_ != current || !SrcBitmap->HasPixels())
        return;
    // The window's own turn, with its undo step; the page's recipe and
    // thumbnail follow.
    (Sender->data().toInt() == 1 ? ActionRotateRight : ActionRotateLeft)->trigger();
    storeShownPage();
    thumbnails_.erase(Stack.Page(*current).Id);
    detected_.erase(Stack.Page(*current).Id);
    stackDirty_ = true;
    refreshStrip();
    scheduleStackScans();
    autosaveStack();
}

void TForm1::ActionRemovePageExecute(QAction*) {
    const auto current = Stack.Current();
    if (!current || Stack.Size() < 2)
        return;
    shownPage_.reset();
    thumbnails_.erase(Stack.Page(*current).Id);
    Stack.Remove(*current);
    stackDirty_ = true;
    ShowPage(Stack.Current().value_or(0));
    autosaveStack();
}

void TForm1::showPageRecipePlacement(const TStackPage& APage) {
    const TPhotoRecipe& r = APage.Recipe;
    TPlacementState state = History.Current();
    // The recipe turns, then mirrors; the window mirrors, then turns.
    const int t = r.TurnBy == TTurn::Right ? 1 : r.TurnBy == TTurn::Half ? 2 : r.TurnBy == TTurn::Left ? 3 : 0;
    switch (r.MirrorBy) {
    case TMirror::None:
        state.Orientation = {t, false};
        break;
    case TMirror::Horizontal:
        state.Orientation = {(4 - t) % 4, true};
        break;
    case TMirror::Vertical:
        state.Orientation = {(6 - t) % 4, true};
        break;
    }
    if (r.Subject) {
        state.SubjectMode = true;
        state.HasSubject = true;
        for (std::size_t i = 0; i < 4; ++i)
            state.Subject[i] = {double((*r.Subject)[i].X), double((*r.Subject)[i].Y)};
        state.SubjectModel = int(r.Model);
        state.SpreadPage = int(r.SpreadPage);
    }
    // A page straightened from its lines (given by Apply Placement, or read
    // from a manifest) shows that straightening.
    state.UprightMode = r.Upright ? int(*r.Upright) : -1;
    state.Guides = r.Guides;
    state.UprightCrop = r.UprightCrop;
    if (SamePlacement(state, History.Current()))
        return;
    // The page's own placement replaces the search's, which may still come.
    waitingCorners_.reset();
    History.Reset(state);
    ApplyPlacement(state);
    UpdateUndoCommands();
}

} // namespace quadrata
