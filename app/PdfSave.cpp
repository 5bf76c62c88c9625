/*
 * Saves the page on screen as a one-page PDF and keeps the OCR language setting. WritePagePdf
 * builds the same JPEG bytes that Save would write, hands them to a TPageMaker for the chosen
 * languages, and writes the result, checking a progress callback between steps. RunPdfSave runs
 * that work on a QThread while the GUI thread shows a progress dialog. The two sides share only an
 * atomic percent and an atomic cancel flag, and the worker's outcome and reason are read after the
 * thread has been joined. The languages are read from and written to the settings file, and the
 * dialog asks for them before a save.
 */
#include "PdfSave.h"

#include "Dialogs.h"
#include "IniFile.h"
#include "PageMaker.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFormLayout>
#include <QLineEdit>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>

#include <atomic>

namespace quadrata {

namespace {

constexpr const char* kSection = "PDF";
constexpr const char* kLanguagesKey = "OCR Languages";

} // namespace

void WritePagePdf(const TPdfPageJob& job, const std::function<bool(int)>& progress) {
    // Progress is checked at 0, 10 and 90, and the page maker's own 0..100 is squeezed into
    // 10..90. A false return at any check throws OcrCancelled before WritePdf runs, so nothing is
    // written.
    if (!progress(0))
        throw pdf::OcrCancelled();
    // The bytes Save would write for a JPEG.
    TSavedJpeg saved =
        BuildSavedFile(*job.Picture, job.Filters, TOutputFormat::Jpeg, job.Recipe, job.ExifStream, job.Carried);
    if (!progress(10))
        throw pdf::OcrCancelled();
    pdf::TPageMaker maker(job.Languages);
    // For example, the maker reporting 50 becomes 10 + 50 * 8 / 10 = 50, and the maker reporting
    // 100 becomes 90.
    maker.SetProgress([&](int percent) { return progress(10 + percent * 8 / 10); });
    std::optional<pdf::TRealSizeMm> realSize;
    // A real size is passed only when the recipe has one, converted field by field into the PDF's
    // millimetre type.
    if (job.Recipe.RealSize)
        realSize = pdf::TRealSizeMm{job.Recipe.RealSize->WidthMm, job.Recipe.RealSize->HeightMm};
    std::vector<pdf::TPdfPage> pages;
    // The JPEG bytes are moved into the page, so `saved` must not be used after this.
    pages.push_back(maker.FromSaved(std::move(saved.Stream.Data()), true, *job.Picture, realSize));
    if (!progress(90))
        throw pdf::OcrCancelled();
    pdf::WritePdf(job.Path, pages, job.Info);
    // The file is already written here, so the callback's return value is ignored and a late
    // Cancel changes nothing.
    progress(100);
}

TPdfSaveOutcome RunPdfSave(QWidget* parent, const TPdfPageJob& job, QString* error) {
    QProgressDialog dialog(QCoreApplication::translate("Messages", "PDFを保存しています..."),
                           QCoreApplication::translate("Messages", "中止"), 0, 100, parent);
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setMinimumDuration(0);
    // Without these two settings the dialog would reset and hide itself when the value reaches its
    // maximum of 100, before the worker has returned.
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    // These are written by the worker thread and read by the GUI thread, so they are atomics.
    // `outcome` and `reason` are plain variables because they are read only after wait().
    std::atomic<int> percent{0};
    std::atomic<bool> cancel{false};
    // The outcome stays Saved unless one of the catch blocks below runs.
    TPdfSaveOutcome outcome = TPdfSaveOutcome::Saved;
    std::string reason;
    QObject::connect(&dialog, &QProgressDialog::canceled, [&] { cancel = true; });

    std::unique_ptr<QThread> worker(QThread::create([&] {
        try {
            WritePagePdf(job, [&](int p) {
                percent = p;
                return !cancel;
            });
        } catch (const pdf::OcrCancelled&) {
            outcome = TPdfSaveOutcome::Cancelled;
        } catch (const std::exception& e) {
            outcome = TPdfSaveOutcome::Failed;
            reason = e.what();
        }
    }));
    QEventLoop loop;
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
    QTimer timer;
    // Every 100 ms the GUI thread copies the worker's percent into the bar. After Cancel is
    // pressed the bar is left where it stopped.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (!cancel)
            dialog.setValue(percent);
    });
    timer.start(100);
    worker->start();
    // The loop runs until the worker's finished signal quits it, which keeps the dialog and its
    // Cancel button responsive.
    loop.exec();
    // This joins the thread before `outcome` and `reason` are read and before the unique_ptr
    // destroys the QThread.
    worker->wait();
    if (error)
        *error = QString::fromStdString(reason);
    return outcome;
}

std::string ReadPdfOcrLanguages(const std::string& settingsFile) {
    try {
        // A SettingsError while reading gives "", which callers treat as the text layer being off.
        return TIniFile(settingsFile).ReadString(kSection, kLanguagesKey, "");
    } catch (const SettingsError&) {
        return {};
    }
}

void WritePdfOcrLanguages(const std::string& settingsFile, const std::string& languages) {
    TIniFile ini(settingsFile);
    ini.WriteString(kSection, kLanguagesKey, languages);
    ini.UpdateFile();
}

std::optional<QString> TQtDialogs::AskPdfOcrLanguages(const QString& ACurrent) {
    QDialog dialog(dialogParent());
    dialog.setWindowTitle(QCoreApplication::translate("Messages", "PDFとして保存"));
    auto* form = new QFormLayout(&dialog);
    auto* useOcr = new QCheckBox(QCoreApplication::translate("Messages", "文字認識（OCR）で検索できる文字を重ねる"), &dialog);
    useOcr->setObjectName(QStringLiteral("PdfOcr"));
    // The check box starts ticked only when languages were remembered. An empty value starts
    // unticked, with "eng" offered in the field.
    useOcr->setChecked(!ACurrent.isEmpty());
    auto* languages = new QLineEdit(ACurrent.isEmpty() ? QStringLiteral("eng") : ACurrent, &dialog);
    languages->setObjectName(QStringLiteral("PdfOcrLanguages"));
    languages->setEnabled(useOcr->isChecked());
    // The field can be edited only while the check box is ticked.
    QObject::connect(useOcr, &QCheckBox::toggled, languages, &QLineEdit::setEnabled);
    form->addRow(useOcr);
    form->addRow(QCoreApplication::translate("Messages", "言語 (eng, jpn, eng+jpn...):"), languages);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // Cancel gives nullopt. OK with the box unticked gives an empty string, and so does a ticked
    // box whose field is blank.
    return useOcr->isChecked() ? languages->text().trimmed() : QString();
}

} // namespace quadrata
