#include "PageMaker.h"

#include <cstdio>

namespace quadrata::pdf {

TPageMaker::TPageMaker(std::string languages) : languages_(std::move(languages)) {}

TPageMaker::~TPageMaker() = default;

void TPageMaker::size(TPdfPage& page, std::optional<TRealSizeMm> realSize) const {
    if (realSize) {
        SetPageSizeMm(page, realSize->first, realSize->second);
        return;
    }
    if (page.Coding == TImageCoding::Jpeg)
        if (const auto dpi = RecordedDpi(page.Data)) {
            SetPageDpi(page, dpi->first, dpi->second);
            return;
        }
    SetPageDpi(page, kDefaultPageDpi, kDefaultPageDpi);
}

void TPageMaker::addText(TPdfPage& page, const TBitmap32& picture) {
    if (languages_.empty())
        return;
    if (!engine_)
        engine_ = std::make_unique<TOcrEngine>(languages_);
    page.Words = engine_->Read(picture, page.Width * kPointsPerInch / page.WidthPt, progress_);
}

TPdfPage TPageMaker::FromSaved(std::vector<std::uint8_t> saved, bool jpeg, const TBitmap32& made,
                               std::optional<TRealSizeMm> realSize) {
    TPdfPage page = jpeg ? JpegPage(std::move(saved)) : LosslessPage(made);
    size(page, realSize);
    if (!languages_.empty() && jpeg) {
        // The text is read from the picture as readers decode the page, not
        // from the pixels before the encoder: the same input the tesseract
        // command gets from the JPEG file, so the layer reads as it does.
        TMemoryStream stream(page.Data.data(), page.Data.size());
        TBitmap32 shown;
        shown.LoadFromJpegStream(stream);
        addText(page, shown);
    } else {
        addText(page, made);
    }
    return page;
}

TPdfPage TPageMaker::FromFile(const std::string& path, std::optional<TRealSizeMm> realSize) {
    if (languages_.empty()) {
        // A JPEG stays on disk until the PDF is written: only its head is read.
        std::vector<std::uint8_t> head(2);
        if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
            head.resize(std::fread(head.data(), 1, 2, f));
            std::fclose(f);
        }
        if (head.size() == 2 && head[0] == 0xFF && head[1] == 0xD8) {
            TPdfPage page = JpegFilePage(path, head);
            if (realSize)
                SetPageSizeMm(page, realSize->first, realSize->second);
            else if (const auto dpi = RecordedDpi(head))
                SetPageDpi(page, dpi->first, dpi->second);
            return page;
        }
    }
    TMemoryStream file;
    file.LoadFromFile(path);
    TBitmap32 picture;
    const bool jpeg = file.Size() > 2 && file.Memory()[0] == 0xFF && file.Memory()[1] == 0xD8;
    if (!jpeg || !languages_.empty())
        picture.LoadFromFile(path);
    TPdfPage page = jpeg ? JpegPage(std::move(file.Data())) : LosslessPage(picture);
    size(page, realSize);
    addText(page, picture);
    return page;
}

} // namespace quadrata::pdf
