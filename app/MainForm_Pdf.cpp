// File → Save as PDF: the page on screen as a one-page PDF (PdfSave.h).
#include "MainForm.h"

#include "Ocr.h"
#include "ParamsForm.h"
#include "PdfSave.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace quadrata {

// The dialog is prefilled from the settings file, and a cancel returns nothing. A non-empty answer
// that fails the language check shows the error and returns nothing, so no save follows. An empty
// answer skips the check.
std::optional<std::string> TForm1::askPdfLanguages() {
    const std::string settings = settingsFile_.toStdString();
    const std::optional<QString> asked =
        dialogs_->AskPdfOcrLanguages(QString::fromStdString(ReadPdfOcrLanguages(settings)));
    if (!asked)
        return std::nullopt;
    const std::string languages = asked->toStdString();
    if (!languages.empty())
        try {
            pdf::CheckOcrLanguages(languages);
        } catch (const pdf::PdfError& e) {
            dialogs_->ShowMessage(QString::fromStdString(e.what()));
            return std::nullopt;
        }
    // A failure to store the languages is only reported in the status bar; the answer is still
    // returned.
    try {
        WritePdfOcrLanguages(settings, languages);
    } catch (const std::exception& e) {
        SetStatusText(QString::fromStdString(e.what()));
    }
    return languages;
}

void TForm1::ActionSavePdfExecute(QAction*) {
    if (IsDstEmpty()) {
        dialogs_->ShowMessage(QCoreApplication::translate("Messages", "Failure: Save\r\nDstBitmap is empty"));
        return;
    }
    // Languages are asked before the file dialog, and cancelling either one stops the save.
    const std::optional<std::string> languages = askPdfLanguages();
    if (!languages)
        return;
    TPdfPageJob job;
    job.Recipe = currentRecipe(0);
    job.Languages = *languages;

    TFileDialogRequest request = saveDialog_;
    request.Title = QCoreApplication::translate("Messages", "PDFとして保存");
    // The suggested name is the last save's base name with .pdf added.
    request.FileName = QFileInfo(saveDialog_.FileName).completeBaseName() + QStringLiteral(".pdf");
    request.DefaultSuffix = QStringLiteral("pdf");
    request.Filters = {QStringLiteral("PDF (*.pdf)")};
    const auto chosen = dialogs_->GetSaveFileName(request);
    if (!chosen)
        return;
    job.Path = chosen->toStdString();
    job.Picture = DstBitmap->Clone();
    job.Filters = CurrentFilterParams();
    job.ExifStream = *ExifStream;
    job.Carried = CarriedSegments;
    // The title is the recipe input's base name; when the recipe names no input, the chosen PDF's
    // base name is used.
    job.Info.Title = job.Recipe.Input.empty()
                         ? QFileInfo(*chosen).completeBaseName().toStdString()
                         : QFileInfo(QString::fromStdString(job.Recipe.Input)).completeBaseName().toStdString();
    job.Info.Author = ParamsForm->Artist();
    QString error;
    switch (RunPdfSave(this, job, &error)) {
    case TPdfSaveOutcome::Saved:
        SetStatusText(QCoreApplication::translate("Messages", "PDFを保存しました: %1").arg(*chosen));
        break;
    // A cancelled save says nothing.
    case TPdfSaveOutcome::Cancelled:
        break;
    case TPdfSaveOutcome::Failed:
        dialogs_->ShowMessage(QCoreApplication::translate("Messages", "PDFを保存できません:\n%1").arg(error));
        break;
    }
}

} // namespace quadrata
