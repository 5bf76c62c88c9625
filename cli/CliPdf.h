// The run's PDF: each worker makes the pages of its photos (with their text
// layer when asked), and the run writes them, in input order, as one file.
#pragma once

#include "CliRunner.h"
#include "PageMaker.h"

#include <memory>
#include <optional>
#include <ostream>
#include <vector>

namespace quadrata::cli {

// Refuses, before any photo is decoded, a --pdf that cannot be written or
// would destroy a file of the run (an input, an output, the manifest or the
// report), and OCR languages that are not installed. Throws UsageError.
void CheckPdfRun(const TCliOptions& options, const std::vector<TJob>& jobs);

// The subject's real size a photo's options give, for its page.
std::optional<pdf::TRealSizeMm> PageRealSize(const TCliOptions& photo);

// Writes the pages that were made, in order, as the run's PDF; reports on
// `err`. Returns false when no page was made or the file cannot be written.
bool WriteRunPdf(const TCliOptions& options, const std::vector<TJob>& jobs,
                 const std::vector<std::optional<pdf::TPdfPage>>& pages, std::ostream& err);

} // namespace quadrata::cli
