#include "Ocr.h"

#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <cstdlib>
#include <filesystem>

#include <allheaders.h>
#include <omp.h>

#ifndef QUADRATA_TESSDATA_DIR
#define QUADRATA_TESSDATA_DIR "/usr/share/tesseract-ocr/5/tessdata"
#endif

namespace quadrata::pdf {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> splitLanguages(const std::string& languages) {
    std::vector<std::string> list;
    std::size_t start = 0;
    for (;;) {
        const std::size_t plus = languages.find('+', start);
        list.push_back(languages.substr(start, plus == std::string::npos ? std::string::npos : plus - start));
        if (plus == std::string::npos)
            return list;
        start = plus + 1;
    }
}

bool validCode(const std::string& code) {
    if (code.empty() || code.size() > 64 || code.front() == '/' || code.find("..") != std::string::npos)
        return false;
    for (const char c : code)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '/'))
            return false;
    return true;
}

// Debian names a pack after its code with dashes: chi_sim -> tesseract-ocr-chi-sim.
std::string debianPackage(std::string code) {
    if (code.rfind("script/", 0) == 0)
        return "tesseract-ocr-script-" + code.substr(7);
    for (char& c : code)
        if (c == '_')
            c = '-';
    for (char& c : code)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return "tesseract-ocr-" + code;
}

} // namespace

std::string OcrDataFolder() {
    if (const char* prefix = std::getenv("TESSDATA_PREFIX"); prefix && *prefix) {
        std::error_code ec;
        const fs::path nested = fs::path(prefix) / "tessdata";
        return fs::is_directory(nested, ec) ? nested.string() : std::string(prefix);
    }
    return QUADRATA_TESSDATA_DIR;
}

void CheckOcrLanguages(const std::string& languages) {
    const std::string folder = OcrDataFolder();
    for (const std::string& code : splitLanguages(languages)) {
        if (!validCode(code))
            throw PdfError("--ocr: '" + languages + "' is not a list of language codes such as eng or eng+jpn");
        std::error_code ec;
        if (!fs::is_regular_file(fs::path(folder) / (code + ".traineddata"), ec))
            throw PdfError("--ocr: the language pack '" + code + "' is not installed in " + folder +
                           " (Debian package " + debianPackage(code) + ")");
    }
}

struct TOcrEngine::TImpl {
    tesseract::TessBaseAPI Api;
};

TOcrEngine::TOcrEngine(const std::string& languages) : impl_(std::make_unique<TImpl>()) {
    CheckOcrLanguages(languages);
    // The engine would split its network's steps over threads of its own;
    // the callers already read one page per core, and the extra threads only
    // fight over those cores (more than twice the CPU time per page on one
    // core). No parallel region of the process may start its own threads.
    omp_set_max_active_levels(0);
    // Leptonica reports boxes it clips at the picture's edge on standard
    // error; they are no fault of the page.
    setMsgSeverity(L_SEVERITY_NONE);
    if (impl_->Api.Init(OcrDataFolder().c_str(), languages.c_str(), tesseract::OEM_DEFAULT) != 0)
        throw PdfError("the OCR languages '" + languages + "' cannot be loaded");
    // The engine's notes on lines it cannot read are not the user's concern.
    impl_->Api.SetVariable("debug_file", "/dev/null");
    // The whole page's layout is analysed (columns, blocks, stray marks), as
    // the tesseract command does; the library's own default reads the page
    // as one block of text.
    impl_->Api.SetPageSegMode(tesseract::PSM_AUTO);
}

TOcrEngine::~TOcrEngine() { impl_->Api.End(); }

namespace {

// What the engine's cancel hook sees: the caller's progress function and the
// monitor whose progress it reports.
struct TProgressHook {
    const std::function<bool(int)>* Progress = nullptr;
    tesseract::ETEXT_DESC* Monitor = nullptr;
    bool Cancelled = false;
};

bool cancelHook(void* data, int) {
    auto* hook = static_cast<TProgressHook*>(data);
    if (!hook->Cancelled && !(*hook->Progress)(hook->Monitor->progress))
        hook->Cancelled = true;
    return hook->Cancelled;
}

} // namespace

std::vector<TPageWord> TOcrEngine::Read(const TBitmap32& picture, double dpi,
                                        const std::function<bool(int)>& progress) {
    std::vector<TPageWord> words;
    if (!picture.HasPixels())
        return words;
    // The engine takes top-down RGB rows.
    const std::int32_t w = picture.Width(), h = picture.Height();
    std::vector<std::uint8_t> rgb(std::size_t(w) * std::size_t(h) * 3);
    for (std::int32_t y = 0; y < h; ++y) {
        const std::uint8_t* src = reinterpret_cast<const std::uint8_t*>(picture.ScanLine(y));
        std::uint8_t* dst = rgb.data() + std::size_t(y) * std::size_t(w) * 3;
        for (std::int32_t x = 0; x < w; ++x, src += 4, dst += 3) {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
        }
    }
    tesseract::TessBaseAPI& api = impl_->Api;
    api.SetImage(rgb.data(), w, h, 3, w * 3);
    api.SetSourceResolution(int(dpi + 0.5));
    tesseract::ETEXT_DESC monitor;
    TProgressHook hook{&progress, &monitor};
    if (progress) {
        monitor.cancel = &cancelHook;
        monitor.cancel_this = &hook;
    }
    const int failed = api.Recognize(progress ? &monitor : nullptr);
    if (hook.Cancelled) {
        api.Clear();
        throw OcrCancelled();
    }
    if (failed != 0) {
        api.Clear();
        throw PdfError("the OCR engine could not read the page");
    }
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    std::int32_t line = 0;
    int lineBox[4] = {0, 0, 0, 0};
    if (it && !it->Empty(tesseract::RIL_WORD)) {
        do {
            if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
                ++line;
                it->BoundingBox(tesseract::RIL_TEXTLINE, &lineBox[0], &lineBox[1], &lineBox[2], &lineBox[3]);
            }
            const std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_WORD));
            int l = 0, t = 0, r = 0, b = 0;
            if (!text || !*text.get() || !it->BoundingBox(tesseract::RIL_WORD, &l, &t, &r, &b))
                continue;
            TPageWord word;
            word.Text = text.get();
            word.Left = l;
            word.Right = r;
            word.LineTop = std::min(lineBox[1], t);
            word.LineBottom = std::max(lineBox[3], b);
            word.Line = line;
            words.push_back(std::move(word));
        } while (it->Next(tesseract::RIL_WORD));
    }
    api.Clear();
    return words;
}

} // namespace quadrata::pdf
