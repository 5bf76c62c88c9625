// Pages of made outputs, the same for the window and the command line: a
// JPEG output goes in as its very bytes, other outputs losslessly; the page
// is sized at the subject's real size, else at the print resolution the
// file records, else at 300 dpi; the text layer, when asked, is read from
// the pixels a reader of the page will see.
#pragma once

#include "Ocr.h"
#include "PdfPage.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quadrata::pdf {

// Width and height in millimetres.
using TRealSizeMm = std::pair<double, double>;

// Makes pages on one thread; the OCR languages are loaded once, on the first
// page that needs them. Not shared between threads: one per worker.
class TPageMaker {
public:
    // `languages` empty: pages without a text layer.
    explicit TPageMaker(std::string languages = {});
    ~TPageMaker();

    // Called now and then while the text is read, with the percentage done;
    // returning false cancels (the call then throws OcrCancelled).
    void SetProgress(std::function<bool(int)> progress) { progress_ = std::move(progress); }

    // The page of an output just made: `saved` the bytes of the file as
    // written (for a JPEG, the page's very bytes), `made` the picture.
    TPdfPage FromSaved(std::vector<std::uint8_t> saved, bool jpeg, const TBitmap32& made,
                       std::optional<TRealSizeMm> realSize);

    // The page of an output file that exists already. Throws PdfError, or
    // the decoder's error, when the file cannot be used.
    TPdfPage FromFile(const std::string& path, std::optional<TRealSizeMm> realSize);

private:
    void size(TPdfPage& page, std::optional<TRealSizeMm> realSize) const;
    void addText(TPdfPage& page, const TBitmap32& picture);

    std::string languages_;
    std::unique_ptr<TOcrEngine> engine_;
    std::function<bool(int)> progress_;
};

} // namespace quadrata::pdf
