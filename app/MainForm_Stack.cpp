// TForm1: a stack of pages in one window. The strip beside the views shows
// every page with its state; each page keeps its own placement and undo
// history while the user moves between them (PgDn, PgUp, a click), pages
// are looked at in the background (thumbnail, size, subject) nearest first,
// and the stack is written as manifest lines the command line makes alike.
#include "MainForm.h"

#include "BitmapTransforms.h"
#include "PhotoPlan.h"
#include "QtBridge.h"
#include "SubjectView.h"
#include "Translation.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>

#include <algorithm>
#include <fstream>
#include <thread>

namespace quadrata {

namespace {

// What the strip says of a page's state.
const char* stateCaption(TPageState AState) {
    switch (AState) {
    case TPageState::Waiting:
        return QT_TRANSLATE_NOOP("Messages", "待機中");
    case TPageState::Detecting:
        return QT_TRANSLATE_NOOP("Messages", "検出中");
    case TPageState::Found:
        return QT_TRANSLATE_NOOP("Messages", "検出済み");
    case TPageState::Review:
        return QT_TRANSLATE_NOOP("Messages", "要確認");
    case TPageState::Adjusted:
        return QT_TRANSLATE_NOOP("Messages", "手動で調整");
    case TPageState::Made:
        return QT_TRANSLATE_NOOP("Messages", "作成済み");
    case TPageState::Saved:
        return QT_TRANSLATE_NOOP("Messages", "保存済み");
    case TPageState::Failed:
        return QT_TRANSLATE_NOOP("Messages", "失敗");
    }
    return "";
}

} // namespace

void TForm1::createPageStrip() {
    PageStrip = new TPageStrip(this);
    PageStrip->hide();
    // A right click shows the page and offers what can be done to it.
    PageStrip->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(PageStrip, &QWidget::customContextMenuRequested, this, [this](const QPoint& APos) {
        const QModelIndex index = PageStrip->indexAt(APos);
        if (!index.isValid())
            return;
        // The menu's commands act on the page shown: this one, opened here.
        RunGuarded([this, &index] { ShowPage(std::size_t(index.row()), true); });
        QMenu menu(PageStrip);
        for (QAction* a : {ActionAcceptPage, ActionTurnPageLeft, ActionTurnPageRight, ActionRemovePage})
            menu.addAction(a);
        menu.addSeparator();
        for (QAction* a : {ActionApplyToAll, ActionApplyPlacementToAll, ActionApplyOutputToAll, ActionApplyToFollowing})
            menu.addAction(a);
        menu.exec(PageStrip->viewport()->mapToGlobal(APos));
    });
    PageStrip->OnChosen = [this](std::size_t AIndex) { RunGuarded([this, AIndex] { ShowPage(AIndex); }); };
    PageStrip->OnMoved = [this](std::size_t AFrom, std::size_t ATo) {
        Stack.Move(AFrom, ATo);
        if (shownPage_ && *shownPage_ == AFrom)
            shownPage_ = Stack.Current();
        else if (shownPage_)
            shownPage_ = Stack.Current();
        refreshStrip();
    };
}

void TForm1::OpenStack(const QStringList& AFiles, std::optional<TPageStack> APages) {
    stackLoader_.reset();
    thumbnails_.clear();
    detected_.clear();
    prefetched_.clear();
    shownPage_.reset();
    stackHint_.reset();
    stackDirty_ = false;
    Stack = TPageStack();
    if (APages) {
        Stack = std::move(*APages);
        // A page placed in its manifest keeps that placement.
        for (std::size_t i = 0; i < Stack.Size(); ++i) {
            const TPhotoRecipe& r = Stack.Page(i).Recipe;
            if (r.Subject || r.Corners || r.Markers)
                Stack.Page(i).State = TPageState::Adjusted;
        }
    } else {
        std::vector<std::string> files;
        for (const QString& f : AFiles)
            files.push_back(f.toStdString());
        // A page not placed by hand is made from the subject found in it,
        // with its true proportions, at the size of the last Make.
        TPhotoRecipe defaults;
        defaults.Model = subjectModel_;
        defaults.LongSide = stackLongSide_ > 1 ? stackLongSide_ : 1600;
        Stack.Add(files, defaults);
    }
    autosaveStack();
    PageStrip->setVisible(Stack.Size() > 1);
    refreshStrip();
    updateStackCommands();
    if (Stack.Empty())
        return;
    // Pages are looked at on worker threads and reported to this one.
    QPointer<TForm1> self(this);
    stackLoader_ = std::make_unique<TStackLoader>(
        [self](TPageScan&& AScan) {
            auto scan = std::make_shared<TPageScan>(std::move(AScan));
            QMetaObject::invokeMethod(
                qApp,
                [self, scan] {
                    if (self)
                        self->pageScanned(scan);
                },
                Qt::QueuedConnection);
        },
        std::clamp(std::thread::hardware_concurrency(), 1u, 2u));
    ShowPage(0);
}

bool TForm1::StackLoaderBusy() const {
    return stackLoader_ && stackLoader_->Busy();
}

void TForm1::scheduleStackScans() {
    if (!stackLoader_)
        return;
    std::vector<TStackLoader::TJob> jobs;
    const std::vector<std::size_t> order = Stack.NearestFirst();
    // The page the user asked to see before all else.
    if (pendingPage_) {
        if (const TStackPage* page = Stack.FindById(*pendingPage_)) {
            TStackLoader::TJob open;
            open.Id = page->Id;
            open.Recipe = page->Recipe;
            open.Open = true;
            jobs.push_back(std::move(open));
        }
    }
    // The pages next to the shown one next, opened ahead so that moving to
    // them does not wait for a decode.
    if (const auto current = Stack.Current()) {
        for (const std::size_t i : {*current + 1, *current - 1})
            if (i < Stack.Size() && !prefetched_.count(Stack.Page(i).Id) && Stack.Page(i).State != TPageState::Failed) {
                TStackLoader::TJob open;
                open.Id = Stack.Page(i).Id;
                open.Recipe = Stack.Page(i).Recipe;
                open.Open = true;
                jobs.push_back(std::move(open));
            }
    }
    // First every page's thumbnail, nearest first, from the decoder's
    // reduced decoding; then each page's subject, which needs the photo.
    for (const std::size_t i : order) {
        const TStackPage& page = Stack.Page(i);
        if (!thumbnails_.count(page.Id) && page.State != TPageState::Failed)
            jobs.push_back({page.Id, page.Recipe, std::nullopt, true});
    }
    for (const std::size_t i : order) {
        TStackPage& page = Stack.Page(i);
        // A page is searched once, and again when its subject is to be
        // searched near a placement given to it; a page placed by hand
        // needs no search.
        const bool again = page.State == TPageState::Detecting && stackHint_;
        const bool first =
            !detected_.count(page.Id) && (page.State == TPageState::Waiting || page.State == TPageState::Detecting);
        if (!again && !first)
            continue;
        if (page.State == TPageState::Waiting)
            page.State = TPageState::Detecting;
        jobs.push_back({page.Id, page.Recipe, again ? stackHint_ : std::nullopt, false});
    }
    stackLoader_->Schedule(std::move(jobs));
}

void TForm1::pageScanned(const std::shared_ptr<TPageScan>& AScan) {
    TStackPage* page = Stack.FindById(AScan->Id);
    if (!page)
        return;
    if (AScan->Open) {
        const auto index = Stack.IndexOf(page->Id);
        if (pendingPage_ == page->Id && index) {
            // The page asked for: shown now, or why it cannot be.
            pendingPage_.reset();
            if (AScan->Photo) {
                prefetched_[page->Id] = AScan->Photo;
                RunGuarded([this, index] { ShowPage(*index); });
            } else {
                page->State = TPageState::Failed;
                page->Failure = AScan->Error;
                refreshStrip();
                updateStackCommands();
                dialogs_->ShowError(QString::fromStdString(AScan->Error));
            }
            return;
        }
        // Kept while the page is next to the shown one.
        const auto current = Stack.Current();
        if (AScan->Photo && current && index && (*index + 1 == *current || *index == *current + 1))
            prefetched_[page->Id] = AScan->Photo;
        return;
    }
    if (!AScan->Error.empty()) {
        page->State = TPageState::Failed;
        page->Failure = AScan->Error;
    } else if (AScan->Quick) {
        thumbnails_[page->Id] = QPixmap::fromImage(BitmapToQImage(AScan->Thumbnail));
    } else {
        detected_.insert(page->Id);
        if (!thumbnails_.count(page->Id))
            thumbnails_[page->Id] = QPixmap::fromImage(BitmapToQImage(AScan->Thumbnail));
        page->Confidence = AScan->Confidence;
        // A page the user has placed keeps the placement.
        if (page->State == TPageState::Detecting || page->State == TPageState::Waiting) {
            if (AScan->Subject) {
                TFourPoints corners;
                for (std::size_t i = 0; i < 4; ++i)
                    corners[i] = {(*AScan->Subject)[i].X, (*AScan->Subject)[i].Y};
                page->Recipe.Subject = corners;
                page->Recipe.AspectEstimated = true;
            }
            page->State = AScan->Subject && !AScan->Review ? TPageState::Found : TPageState::Review;
        }
    }
    if (const auto index = Stack.IndexOf(page->Id))
        refreshStripEntry(*index);
    updateStackCommands();
}

void TForm1::refreshStrip() {
    if (!PageStrip)
        return;
    PageStrip->SetCount(int(Stack.Size()));
    for (std::size_t i = 0; i < Stack.Size(); ++i)
        refreshStripEntry(i);
    if (const auto current = targetPage())
        PageStrip->ShowCurrent(int(*current));
}

void TForm1::refreshStripEntry(std::size_t AIndex) {
    if (!PageStrip || AIndex >= Stack.Size())
        return;
    const TStackPage& page = Stack.Page(AIndex);
    const QString name = QFileInfo(QString::fromStdString(page.Recipe.Input)).fileName();
    QString state = QCoreApplication::translate("Messages", stateCaption(page.State));
    if (page.State == TPageState::Failed && !page.Failure.empty())
        state += QStringLiteral(": ") + QString::fromStdString(page.Failure);
    const auto thumbnail = thumbnails_.find(page.Id);
    PageStrip->SetEntry(int(AIndex), thumbnail == thumbnails_.end() ? QPixmap() : thumbnail->second,
                        QStringLiteral("%1  %2\n%3").arg(AIndex + 1).arg(name, state), state);
}

void TForm1::updateStackCommands() {
    const bool stack = Stack.Size() > 1;
    const std::size_t current = Stack.Current().value_or(0);
    // Moving counts from the page being opened, when one is.
    const std::size_t target = targetPage().value_or(0);
    ActionNextPage->setEnabled(stack && target + 1 < Stack.Size());
    ActionPreviousPage->setEnabled(stack && target > 0);
    ActionNextToReview->setEnabled(stack && Stack.NextToReview().has_value());
    ActionSaveStack->setEnabled(!Stack.Empty());
    const bool idle = !stackMaker_;
    for (QAction* a :
         {ActionAcceptPage, ActionApplyToAll, ActionApplyPlacementToAll, ActionApplyOutputToAll, ActionApplyToFollowing,
          ActionApplyPlacementNearby, ActionTurnPageLeft, ActionTurnPageRight, ActionRemovePage})
        a->setEnabled(stack);
    ActionApplyToFollowing->setEnabled(stack && current + 1 < Stack.Size());
    ActionMakeAll->setEnabled(stack && idle);
    ActionSaveStackPdf->setEnabled(stack && idle);
    if (MenuItemPages)
        MenuItemPages->menuAction()->setVisible(stack);
}

TPhotoRecipe TForm1::shownPageRecipe() const {
    TPhotoRecipe r = currentRecipe(stackLongSide_);
    r.Input = openedFile_.toStdString();
    // The window's turns and mirror of the opened photo, as the recipe
    // applies them: first the turn, then the mirror. A mirror followed by k
    // quarter turns right is the same as k quarter turns left followed by
    // the mirror.
    const int turns = orientation_.Mirrored ? (4 - orientation_.Turns % 4) % 4 : orientation_.Turns % 4;
    static constexpr TTurn byQuarters[] = {TTurn::None, TTurn::Right, TTurn::Half, TTurn::Left};
    r.TurnBy = byQuarters[turns];
    r.MirrorBy = orientation_.Mirrored ? TMirror::Horizontal : TMirror::None;
    return ResolveMarkers(r, SrcBitmap->Width(), SrcBitmap->Height());
}

void TForm1::storeShownPage() {
    if (!shownPage_ || *shownPage_ >= Stack.Size() || !SrcBitmap->HasPixels())
        return;
    TStackPage& page = Stack.Page(*shownPage_);
    if (page.Recipe.Input != openedFile_.toStdString())
        return;
    page.History = History;
    if (History.CanUndo()) {
        page.Recipe = shownPageRecipe();
        if (page.State != TPageState::Made && page.State != TPageState::Saved)
            page.State = TPageState::Adjusted;
    }
}

std::optional<std::size_t> TForm1::targetPage() const {
    if (pendingPage_)
        if (const auto index = Stack.IndexOf(*pendingPage_))
            return index;
    return Stack.Current();
}

void TForm1::ShowPage(std::size_t AIndex, bool AWait) {
    if (AIndex >= Stack.Size())
        return;
    if (shownPage_ && *shownPage_ == AIndex && SrcBitmap->HasPixels()) {
        pendingPage_.reset();
        refreshStrip();
        return;
    }
    // A page not opened ahead is opened on a worker while the window stays
    // usable (the first page of a new stack too); its photo shows it when it
    // arrives.
    if (!AWait && stackLoader_ && (!shownPage_ || SrcBitmap->HasPixels()) &&
        !prefetched_.count(Stack.Page(AIndex).Id)) {
        pendingPage_ = Stack.Page(AIndex).Id;
        if (PageStrip)
            PageStrip->ShowCurrent(int(AIndex));
        SetStatusText(QCoreApplication::translate("Messages", "%1 ページ目を開いています...").arg(AIndex + 1));
        updateStackCommands();
        scheduleStackScans();
        return;
    }
    pendingPage_.reset();
    storeShownPage();
    Stack.SetCurrent(AIndex);
    TStackPage& page = Stack.Page(AIndex);
    const bool wasOpening = stackOpening_;
    stackOpening_ = true;
    // A page opened ahead is shown at once; the others are decoded here.
    std::shared_ptr<TOpenedPhoto> ready;
    if (const auto found = prefetched_.find(page.Id); found != prefetched_.end())
        ready = found->second;
    // Only the neighbours of the page shown are kept.
    std::erase_if(prefetched_, [&](const auto& entry) {
        const auto index = Stack.IndexOf(entry.first);
        return !index || (*index + 1 != AIndex && *index != AIndex + 1);
    });
    try {
        OpenImageFile(QString::fromStdString(page.Recipe.Input), ready.get());
    } catch (const std::exception& e) {
        stackOpening_ = wasOpening;
        page.State = TPageState::Failed;
        page.Failure = e.what();
        shownPage_.reset();
        refreshStrip();
        updateStackCommands();
        scheduleStackScans();
        throw;
    }
    stackOpening_ = wasOpening;
    shownPage_ = AIndex;
    if (page.History) {
        // Back on a page: its placement and undo steps as they were left.
        History = *page.History;
        ApplyPlacement(History.Current());
        UpdateUndoCommands();
    } else if (page.State == TPageState::Adjusted) {
        showPageRecipePlacement(page);
    }
    if (Stack.Size() > 1)
        setWindowTitle(windowTitle() + QStringLiteral(" (%1 / %2)").arg(AIndex + 1).arg(Stack.Size()));
    refreshStrip();
    updateStackCommands();
    scheduleStackScans();
}

void TForm1::ActionNextPageExecute(QAction*) {
    if (const auto current = targetPage(); current && *current + 1 < Stack.Size())
        ShowPage(*current + 1);
}

void TForm1::ActionPreviousPageExecute(QAction*) {
    if (const auto current = targetPage(); current && *current > 0)
        ShowPage(*current - 1);
}

void TForm1::ActionNextToReviewExecute(QAction*) {
    if (const auto next = Stack.NextToReview())
        ShowPage(*next);
}

void TForm1::ActionSaveStackExecute(QAction*) {
    if (Stack.Empty())
        return;
    TFileDialogRequest request = saveDialog_;
    request.Filters = {QCoreApplication::translate("Messages", "マニフェスト (*.jsonl)")};
    request.DefaultSuffix = QStringLiteral("jsonl");
    request.FileName = QStringLiteral("pages.jsonl");
    const auto chosen = dialogs_->GetSaveFileName(request);
    if (!chosen)
        return;
    storeShownPage();
    // The outputs go beside the manifest, named after their photos.
    const QFileInfo info(*chosen);
    const std::string manifest = Stack.ToManifest(info.absolutePath().toStdString(), "{name}-straight");
    TMemoryStream bytes;
    bytes.Append(manifest.data(), manifest.size());
    bytes.SaveToFile(chosen->toStdString());
    stackDirty_ = false;
    autosaveStack();
    SetStatusText(QCoreApplication::translate("Messages", "%1 ページを %2 に保存しました")
                      .arg(Stack.Size())
                      .arg(info.fileName()));
}

void TForm1::ActionOpenStackExecute(QAction*) {
    TFileDialogRequest request = openDialog_;
    request.Filters = {QCoreApplication::translate("Messages", "マニフェスト (*.jsonl)")};
    const auto chosen = dialogs_->GetOpenFileName(request);
    if (!chosen)
        return;
    OpenStackManifest(*chosen);
}

void TForm1::OpenStackManifest(const QString& AFile) {
    TMemoryStream text;
    text.LoadFromFile(AFile.toStdString());
    std::vector<std::string> problems;
    const std::string_view lines(reinterpret_cast<const char*>(text.Data().data()), text.Data().size());
    TPageStack loaded = TPageStack::FromManifest(lines, TPhotoRecipe{}, &problems);
    if (loaded.Empty()) {
        QString why = QCoreApplication::translate("Messages", "このマニフェストにはページがありません: %1").arg(AFile);
        for (const std::string& p : problems)
            why += QStringLiteral("\n") + QString::fromStdString(p);
        dialogs_->ShowMessage(why);
        return;
    }
    // Inputs named relative to the manifest are found beside it, as the
    // command line finds them from its working folder.
    const QDir base = QFileInfo(AFile).absoluteDir();
    QStringList files;
    for (std::size_t i = 0; i < loaded.Size(); ++i) {
        std::string& input = loaded.Page(i).Recipe.Input;
        if (!input.empty() && QFileInfo(QString::fromStdString(input)).isRelative())
            input = base.absoluteFilePath(QString::fromStdString(input)).toStdString();
        files << QString::fromStdString(input);
    }
    OpenStack(files, std::move(loaded));
    if (!problems.empty()) {
        QString why = QCoreApplication::translate("Messages", "マニフェストの次の行は読めませんでした:");
        for (const std::string& p : problems)
            why += QStringLiteral("\n") + QString::fromStdString(p);
        dialogs_->ShowMessage(why);
    }
}

} // namespace quadrata
