// The run's PDF: each worker makes the pages of its photos (with their text
// layer when asked), and the run writes them, in input order, as one file.
#pragma once

#include "CliRunner.h"
#include "PdfPage.h"

#include <memory>
#include <optional>
#include <ostream>
#include <vector>

namespace quadrata::pdf {
class TOcrEngine;
}

namespace quadrata::cli {

// Refuses, before any photo is decoded, a --pdf that cannot be written or
// would destroy a file of the run (an input, an output, the manifest or the
// report), and OCR languages that are not installed. Throws UsageError.
void CheckPdfRun(const TCliOptions& options, const std::vector<TJob>& jobs);

// Makes pages for one worker; it loads the OCR languages once, on its first page.
class TPageMaker {
public:
    explicit TPageMaker(const TCliOptions& options);
    ~TPageMaker();

    // The page of a photo just made: `saved` is the file the run writes
    // (a JPEG goes in as these very bytes), `made` the picture it holds.
    pdf::TPdfPage FromSaved(const TCliOptions& photo, std::vector<std::uint8_t> saved, TOutputFormat format,
                            const TBitmap32& made);

    // The page of an output that exists already (--resume): read back.
    pdf::TPdfPage FromFile(const TCliOptions& photo, const std::string& path);

private:
    void size(pdf::TPdfPage& page, const TCliOptions& photo) const;
    void addText(pdf::TPdfPage& page, const TBitmap32& picture);

    std::string languages_;
    std::unique_ptr<pdf::TOcrEngine> engine_;
};

// Writes the pages that were made, in order, as the run's PDF; reports on
// `err`. Returns false when no page was made or the file cannot be written.
bool WriteRunPdf(const TCliOptions& options, const std::vector<TJob>& jobs,
                 const std::vector<std::optional<pdf::TPdfPage>>& pages, std::ostream& err);

} // namespace quadrata::cli
