// TForm1: a stack's pages made all at once (Make All, or one PDF of them) on
// worker threads while the window stays in use, and a stack's unsaved work
// kept safe: asked for on close, written beside the settings as it changes
// and offered back after a crash.
#include "MainForm.h"

#include "Ocr.h"
#include "ParamsForm.h"
#include "PdfSave.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

#include <set>

namespace quadrata {

// Builds one job per stack page, in stack order, each carrying the page's Id, the recipe that
// would write it into AFolder under APattern, and that recipe's format, or Jpeg when the recipe
// names none.
std::vector<TStackMakeJob> TForm1::stackJobs(const std::string& AFolder, const std::string& APattern) {
    // Runs first so that edits to the page on screen are in its recipe before any recipe is read.
    storeShownPage();
    std::vector<TStackMakeJob> jobs;
    for (std::size_t i = 0; i < Stack.Size(); ++i) {
        TStackMakeJob job;
        job.Id = Stack.Page(i).Id;
        job.Recipe = Stack.OutputRecipe(i, AFolder, APattern);
        job.Format = job.Recipe.Format.value_or(TOutputFormat::Jpeg);
        jobs.push_back(std::move(job));
    }
    return jobs;
}

// Does nothing while the stack is empty or a run is already going. The first time, the folder
// offered is the one holding the first page's photo, and a folder and pattern are kept for next
// time only once they pass the checks below.
void TForm1::ActionMakeAllExecute(QAction*) {
    if (Stack.Empty() || stackMaker_)
        return;
    TMakeAllChoice start{makeAllFolder_, makeAllPattern_};
    if (start.Folder.isEmpty())
        start.Folder = QFileInfo(QString::fromStdString(Stack.Page(0).Recipe.Input)).absolutePath();
    const std::optional<TMakeAllChoice> choice = dialogs_->AskMakeAll(start);
    if (!choice)
        return;
    const QFileInfo folder(choice->Folder);
    if (choice->Folder.isEmpty() || !folder.isDir()) {
        dialogs_->ShowMessage(
            QCoreApplication::translate("Messages", "フォルダーがありません: %1").arg(choice->Folder));
        return;
    }
    // A pattern with '/' could put outputs outside the chosen folder, so it is refused along with
    // an empty one.
    if (choice->Pattern.isEmpty() || choice->Pattern.contains(QLatin1Char('/'))) {
        dialogs_->ShowMessage(
            QCoreApplication::translate("Messages", "ファイル名の形が正しくありません: %1").arg(choice->Pattern));
        return;
    }
    makeAllFolder_ = folder.absoluteFilePath();
    makeAllPattern_ = choice->Pattern;
    std::vector<TStackMakeJob> jobs = stackJobs(makeAllFolder_.toStdString(), makeAllPattern_.toStdString());

    // Two pages must not write one file, and no page may replace a photo
    // of the stack; existing outputs are replaced only when the user says so.
    std::set<QString> names;
    // Every page's photo as an absolute path, so that an output that would land on any photo of
    // the stack is refused below.
    std::set<QString> inputs;
    for (const TStackMakeJob& job : jobs)
        inputs.insert(QFileInfo(QString::fromStdString(job.Recipe.Input)).absoluteFilePath());
    int existing = 0;
    for (const TStackMakeJob& job : jobs) {
        const QString out = QFileInfo(QString::fromStdString(job.Recipe.Output)).absoluteFilePath();
        // The set's insert gives false for a second page writing the same absolute path, which
        // stops the run before anything is made.
        if (!names.insert(out).second || inputs.count(out)) {
            dialogs_->ShowMessage(QCoreApplication::translate(
                                      "Messages", "ファイル名が重なります: %1\n{n} か {name} を名前に入れてください。")
                                      .arg(out));
            return;
        }
        // Existing outputs are only counted here, so the user is asked once for all of them: with
        // 3 of 10 already there, one question names 3.
        existing += QFileInfo::exists(out) ? 1 : 0;
    }
    if (existing > 0 &&
        !dialogs_->AskOkCancel(
            QCoreApplication::translate("Messages", "すべてのページを作成して保存"),
            QCoreApplication::translate("Messages", "%1 個のファイルがすでにあります。置き換えますか？").arg(existing)))
        return;
    // Empty options and an empty PDF path mean each page is written to its own file.
    startStackMaker(std::move(jobs), {}, QString());
}

// Asks for the OCR languages, then the PDF file; cancelling either, or a PDF path that fails the
// check, returns before any page is made.
void TForm1::ActionSaveStackPdfExecute(QAction*) {
    if (Stack.Empty() || stackMaker_)
        return;
    const std::optional<std::string> languages = askPdfLanguages();
    if (!languages)
        return;
    TStackMakeOptions options;
    options.Languages = *languages;
    // The first page's photo names both the suggested file and the PDF title: "scan01.jpg" gives
    // "scan01.pdf" and the title "scan01".
    const QString first = QFileInfo(QString::fromStdString(Stack.Page(0).Recipe.Input)).completeBaseName();
    TFileDialogRequest request = saveDialog_;
    request.Title = QCoreApplication::translate("Messages", "すべてのページをPDFとして保存");
    request.FileName = first + QStringLiteral(".pdf");
    request.DefaultSuffix = QStringLiteral("pdf");
    request.Filters = {QStringLiteral("PDF (*.pdf)")};
    const auto chosen = dialogs_->GetSaveFileName(request);
    if (!chosen)
        return;
    options.PdfPath = chosen->toStdString();
    // The dialog has asked before replacing a file; a folder that cannot
    // take it is found before any page is made.
    try {
        pdf::CheckPdfPath(options.PdfPath, true);
    } catch (const pdf::PdfError& e) {
        dialogs_->ShowMessage(QCoreApplication::translate("Messages", "PDFを保存できません:\n%1").arg(e.what()));
        return;
    }
    options.Info.Title = first.toStdString();
    options.Info.Author = ParamsForm->Artist();
    // The pages go into the PDF only: no file of their own.
    std::vector<TStackMakeJob> jobs = stackJobs({}, "{n}");
    for (TStackMakeJob& job : jobs)
        job.Recipe.Output.clear();
    startStackMaker(std::move(jobs), std::move(options), *chosen);
}

// Resets the count and failure list, sizes the progress bar to the job count (12 jobs give 0 to
// 12) and shows it with the cancel button. A page's old failure is cleared only for a run to
// files, and never on a page marked Failed.
void TForm1::startStackMaker(std::vector<TStackMakeJob> AJobs, TStackMakeOptions AOptions, const QString& APdf) {
    stackMakeDone_ = 0;
    stackMakeFailures_.clear();
    stackProgress_->setRange(0, int(AJobs.size()));
    stackProgress_->setValue(0);
    stackProgress_->show();
    stackCancel_->show();
    const bool toFiles = APdf.isEmpty();
    for (const TStackMakeJob& job : AJobs)
        if (TStackPage* page = Stack.FindById(job.Id); page && toFiles && page->State != TPageState::Failed)
            page->Failure.clear();
    // Reports come from worker threads and are handled on this one.
    QPointer<TForm1> self(this);
    // Each report is copied into a call queued to the application object's thread, so the form is
    // only touched there; the QPointer drops the call if the form has gone by then.
    auto pageDone = [self](const TStackMakeReport& AReport) {
        QMetaObject::invokeMethod(
            qApp,
            [self, AReport] {
                if (self)
                    self->stackPageMade(AReport);
            },
            Qt::QueuedConnection);
    };
    auto finished = [self, APdf](const TStackMakeSummary& ASummary) {
        QMetaObject::invokeMethod(
            qApp,
            [self, ASummary, APdf] {
                if (self)
                    self->stackMakerFinished(ASummary, APdf);
            },
            Qt::QueuedConnection);
    };
    // The maker is created last, once both callbacks exist; while stackMaker_ holds it, both make
    // commands return early and closing asks first.
    stackMaker_ = std::make_unique<TStackMaker>(std::move(AJobs), std::move(AOptions), pageDone, finished);
    updateStackCommands();
    SetStatusText(QCoreApplication::translate("Messages", "ページを作成しています..."));
}

// Every report moves the progress bar, skipped or failed ones too, so it reaches the job count; a
// page removed during the run is counted but has nothing to mark.
void TForm1::stackPageMade(const TStackMakeReport& AReport) {
    ++stackMakeDone_;
    stackProgress_->setValue(int(stackMakeDone_));
    TStackPage* page = Stack.FindById(AReport.Id);
    if (!page)
        return;
    const QString name = QFileInfo(QString::fromStdString(page->Recipe.Input)).fileName();
    if (AReport.Ok) {
        page->State = TPageState::Saved;
        page->Failure.clear();
    } else if (AReport.Skipped) {
        // A skipped page is listed, but its state and earlier failure stay as they were. Index is
        // zero-based, so index 0 for "a.jpg" is listed as "1 a.jpg: message".
        stackMakeFailures_.push_back(
            QStringLiteral("%1 %2: %3").arg(AReport.Index + 1).arg(name, QString::fromStdString(AReport.Message)));
    } else {
        page->State = TPageState::Failed;
        page->Failure = AReport.Message;
        stackMakeFailures_.push_back(
            QStringLiteral("%1 %2: %3").arg(AReport.Index + 1).arg(name, QString::fromStdString(AReport.Message)));
    }
    refreshStrip();
}

void TForm1::stackMakerFinished(const TStackMakeSummary& ASummary, const QString& APdf) {
    // The maker goes first so that updateStackCommands sees no run and the make commands come
    // back.
    stackMaker_.reset();
    stackProgress_->hide();
    stackCancel_->hide();
    updateStackCommands();
    QString text;
    if (ASummary.Cancelled)
        text = QCoreApplication::translate("Messages", "中止しました。%1 ページを作成しました。").arg(ASummary.Made);
    else
        text = QCoreApplication::translate("Messages", "%1 ページを作成しました。失敗 %2、とばした %3。")
                   .arg(ASummary.Made)
                   .arg(ASummary.Failed)
                   .arg(ASummary.Skipped);
    if (!APdf.isEmpty() && ASummary.PdfWritten)
        text += QLatin1Char('\n') + QCoreApplication::translate("Messages", "PDFを保存しました: %1").arg(APdf);
    if (!APdf.isEmpty() && !ASummary.PdfError.empty())
        text += QLatin1Char('\n') + QCoreApplication::translate("Messages", "PDFを保存できません:\n%1")
                                        .arg(QString::fromStdString(ASummary.PdfError));
    for (const QString& failure : stackMakeFailures_)
        text += QLatin1Char('\n') + failure;
    // Only the first line of the text goes to the status bar; the failures and PDF lines follow
    // it.
    SetStatusText(text.section(QLatin1Char('\n'), 0, 0));
    // Only a full run to files with no failure marks the stack saved; skipped pages do not stop
    // it, and a PDF or cancelled run leaves it unsaved.
    if (!ASummary.Cancelled && APdf.isEmpty() && ASummary.Failed == 0)
        stackDirty_ = false;
    // With the stack now clean, this removes the autosave file.
    autosaveStack();
    // A clean run says so in the status bar; anything to read opens a message.
    if (ASummary.Failed > 0 || ASummary.Skipped > 0 || !ASummary.PdfError.empty())
        dialogs_->ShowMessage(text);
}

// --- unsaved work ---

QString TForm1::stackAutosaveFile() const {
    // The autosave file sits in the folder of the settings file.
    return QFileInfo(settingsFile_).absoluteDir().filePath(QStringLiteral("stack-autosave.jsonl"));
}

// Writes nothing without a settings file. An autosave exists only for a stack of two or more pages
// with unsaved work; otherwise any old file is removed. A failed write shows its message in the
// status bar rather than reaching the caller.
void TForm1::autosaveStack() {
    if (settingsFile_.isEmpty())
        return;
    const QString file = stackAutosaveFile();
    if (!stackDirty_ || Stack.Size() < 2) {
        QFile::remove(file);
        return;
    }
    storeShownPage();
    try {
        // Written as a manifest with an empty folder and the pattern "{name}-straight".
        const std::string lines = Stack.ToManifest({}, "{name}-straight");
        TMemoryStream bytes;
        bytes.Append(lines.data(), lines.size());
        bytes.SaveToFile(file.toStdString());
    } catch (const std::exception& e) {
        SetStatusText(QString::fromStdString(e.what()));
    }
}

void TForm1::OpenStackFromDesktop(const QStringList& AFiles) {
    RunGuarded([this, AFiles] { OpenStack(AFiles); });
}

void TForm1::OpenManifestFromDesktop(const QString& AFile) {
    RunGuarded([this, AFile] { OpenStackManifest(AFile); });
}

// Offers the autosave only when a settings file is known and the file exists; declining removes it
// for good.
void TForm1::OfferStackRecovery() {
    RunGuarded([this] {
        if (settingsFile_.isEmpty())
            return;
        const QString file = stackAutosaveFile();
        if (!QFileInfo::exists(file))
            return;
        if (dialogs_->AskYesNo(QCoreApplication::translate("Messages", "ページの束を復元"),
                               QCoreApplication::translate(
                                   "Messages", "前回、保存されていないページの束が残っています。開きますか？"))) {
            // Opened as it was and still unsaved: it stays in the file until
            // saved or made.
            const QString kept = file + QStringLiteral(".opened");
            // A leftover ".opened" file is removed first, since QFile::rename does not replace an
            // existing file.
            QFile::remove(kept);
            // Moved aside before it is read, so the autosave name is free while the stack opens.
            QFile::rename(file, kept);
            OpenStackManifest(kept);
            QFile::remove(kept);
            // The recovered pages carry no output path; the stack is marked unsaved, and
            // autosaveStack writes it back under the autosave name.
            for (std::size_t i = 0; i < Stack.Size(); ++i)
                Stack.Page(i).Recipe.Output.clear();
            stackDirty_ = true;
            autosaveStack();
        } else {
            QFile::remove(file);
        }
    });
}

// Closes without asking when nothing is unsaved and no run is going; a running make is asked about
// before unsaved changes.
bool TForm1::confirmStackClose() {
    if (!stackDirty_ && !stackMaker_)
        return true;
    const QString text =
        stackMaker_
            ? QCoreApplication::translate("Messages", "ページを作成中です。中止して閉じますか？")
            : QCoreApplication::translate("Messages", "ページの束に保存されていない変更があります。閉じますか？");
    if (!dialogs_->AskOkCancel(QCoreApplication::translate("Messages", "閉じる"), text))
        return false;
    stackMaker_.reset(); // cancels and waits for the pages being made
    // Once the user agrees to close, the stack counts as clean, so the autosave file is removed
    // and it is not offered back at the next start.
    stackDirty_ = false;
    autosaveStack();
    return true;
}

} // namespace quadrata
