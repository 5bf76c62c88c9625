// Writing pages as one PDF document through libqpdf: each page holds its
// picture, filling it, and its words as invisible text (render mode 3), so
// that the page looks as the picture alone while its text can be searched,
// selected and copied.
#pragma once

#include "PdfPage.h"

#include <string>
#include <vector>

namespace quadrata::pdf {

struct TPdfInfo {
    std::string Title;  // UTF-8; empty: none
    std::string Author; // UTF-8; empty: none
    std::string Creator = "Quadrata";
    // PDF/A-2b: an sRGB output intent, XMP metadata beside the Info
    // dictionary, the text layer's font embedded.
    bool PdfA = false;
};

// Refuses, before any work, a PDF path that a run could not write: a folder,
// an existing file without `replace`, a folder that does not exist or takes
// no new file (tried). Throws PdfError.
void CheckPdfPath(const std::string& fileName, bool replace);

// The sRGB profile a PDF/A output intent carries (from the system's colour
// profiles); throws PdfError when none is installed.
std::vector<std::uint8_t> SrgbProfile();

// Writes `pages` in order as `fileName`: written to a temporary file beside
// it, flushed to disk and renamed into place, so that no half-written PDF
// ever has the final name. Throws PdfError when there are no pages or the
// file cannot be written; an existing file is then left as it was.
void WritePdf(const std::string& fileName, const std::vector<TPdfPage>& pages, const TPdfInfo& info);

} // namespace quadrata::pdf
