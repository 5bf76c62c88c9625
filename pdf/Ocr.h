// Reading the text of a made page with libtesseract, for a PDF's text layer.
#pragma once

#include "PdfPage.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quadrata::pdf {

// Reading was cancelled by the caller's progress function.
class OcrCancelled : public std::runtime_error {
public:
    OcrCancelled() : std::runtime_error("cancelled") {}
};

// Checks "eng", "eng+jpn", ...: each a language code of letters, digits and
// '_' (script packs as "script/Latin"), each installed. Throws PdfError
// naming the first missing pack and the Debian package that brings it.
void CheckOcrLanguages(const std::string& languages);

// The folder the language packs are read from: TESSDATA_PREFIX when set,
// else where Debian installs them.
std::string OcrDataFolder();

// One engine per thread: loading a language takes a while, so a worker keeps
// its engine for every page it reads.
class TOcrEngine {
public:
    // Loads the languages; throws PdfError when they cannot be loaded.
    explicit TOcrEngine(const std::string& languages);
    ~TOcrEngine();
    TOcrEngine(const TOcrEngine&) = delete;
    TOcrEngine& operator=(const TOcrEngine&) = delete;

    // The words of a picture, in reading order, with their places in its
    // pixels. `dpi` is the page's print resolution, which tells the engine
    // the size of the type. `progress`, when set, is called now and then with
    // the percentage done; returning false stops the reading (OcrCancelled).
    std::vector<TPageWord> Read(const TBitmap32& picture, double dpi, const std::function<bool(int)>& progress = {});

private:
    struct TImpl;
    std::unique_ptr<TImpl> impl_;
};

} // namespace quadrata::pdf
