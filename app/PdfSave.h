// The window's "Save as PDF": the page on screen as a one-page PDF, its
// picture the very JPEG that Save writes, with an optional searchable text
// layer; the work runs on a worker thread behind a progress dialog with
// Cancel. The OCR languages are remembered in the settings file.
#pragma once

#include "PdfDocument.h"
#include "PhotoPlan.h"

#include <QString>

#include <memory>
#include <string>

class QWidget;

namespace quadrata {

// What the worker needs, in copies of its own: the window may change while
// it runs.
struct TPdfPageJob {
    std::unique_ptr<TBitmap32> Picture; // the output, before the display filters
    TFilterParams Filters;
    TPhotoRecipe Recipe;
    TMemoryStream ExifStream;
    TCarriedSegments Carried;
    std::string Path;
    std::string Languages; // empty: no text layer
    pdf::TPdfInfo Info;
};

// Makes the page and writes the PDF; `progress` (0..100) may cancel by
// returning false, and then nothing is written. Throws pdf::PdfError and
// pdf::OcrCancelled. Runs on any thread.
void WritePagePdf(const TPdfPageJob& job, const std::function<bool(int)>& progress);

enum class TPdfSaveOutcome { Saved, Cancelled, Failed };

// Runs WritePagePdf on a worker thread while a progress dialog with Cancel
// shows; `error` gets the reason of a failure.
TPdfSaveOutcome RunPdfSave(QWidget* parent, const TPdfPageJob& job, QString* error);

// The OCR languages last used ("" when the text layer was off), in the
// settings file's [PDF] section.
std::string ReadPdfOcrLanguages(const std::string& settingsFile);
void WritePdfOcrLanguages(const std::string& settingsFile, const std::string& languages);

} // namespace quadrata
