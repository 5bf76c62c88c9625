#include "CliPdf.h"

#include "Ocr.h"
#include "PdfDocument.h"

#include <filesystem>

namespace quadrata::cli {

namespace fs = std::filesystem;

namespace {

bool sameFile(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    if (fs::exists(a, ec) && fs::exists(b, ec))
        return fs::equivalent(a, b, ec);
    return fs::weakly_canonical(a, ec) == fs::weakly_canonical(b, ec);
}

} // namespace

void CheckPdfRun(const TCliOptions& o, const std::vector<TJob>& jobs) {
    if (o.PdfPath.empty())
        return;
    const auto refuse = [&](const std::string& what) {
        throw UsageError("--pdf: '" + o.PdfPath + "' " + what + "; the PDF must be a file of its own");
    };
    if (!o.ManifestPath.empty() && o.ManifestPath != "-" && sameFile(o.PdfPath, o.ManifestPath))
        refuse("is the manifest");
    if (!o.ReportPath.empty() && o.ReportPath != "-" && sameFile(o.PdfPath, o.ReportPath))
        refuse("is the report");
    for (const TJob& job : jobs) {
        if (!job.Input.empty() && sameFile(o.PdfPath, job.Input))
            refuse("is an input of the run");
        if (!job.Output.empty() && sameFile(o.PdfPath, job.Output))
            refuse("is an output of the run");
    }
    try {
        if (!o.DryRun || fs::exists(o.PdfPath))
            pdf::CheckPdfPath(o.PdfPath, o.Force);
        if (!o.OcrLanguages.empty())
            pdf::CheckOcrLanguages(o.OcrLanguages);
        if (o.PdfA)
            pdf::SrgbProfile();
    } catch (const pdf::PdfError& e) {
        throw UsageError(e.what());
    }
}

TPageMaker::TPageMaker(const TCliOptions& options) : languages_(options.OcrLanguages) {}

TPageMaker::~TPageMaker() = default;

void TPageMaker::size(pdf::TPdfPage& page, const TCliOptions& photo) const {
    if (photo.RealSize) {
        pdf::SetPageSizeMm(page, photo.RealSize->WidthMm, photo.RealSize->HeightMm);
        return;
    }
    if (page.Coding == pdf::TImageCoding::Jpeg)
        if (const auto dpi = pdf::RecordedDpi(page.Data)) {
            pdf::SetPageDpi(page, dpi->first, dpi->second);
            return;
        }
    pdf::SetPageDpi(page, pdf::kDefaultPageDpi, pdf::kDefaultPageDpi);
}

void TPageMaker::addText(pdf::TPdfPage& page, const TBitmap32& picture) {
    if (languages_.empty())
        return;
    if (!engine_)
        engine_ = std::make_unique<pdf::TOcrEngine>(languages_);
    page.Words = engine_->Read(picture, page.Width * pdf::kPointsPerInch / page.WidthPt);
}

pdf::TPdfPage TPageMaker::FromSaved(const TCliOptions& photo, std::vector<std::uint8_t> saved, TOutputFormat format,
                                    const TBitmap32& made) {
    pdf::TPdfPage page =
        format == TOutputFormat::Jpeg ? pdf::JpegPage(std::move(saved)) : pdf::LosslessPage(made);
    size(page, photo);
    addText(page, made);
    return page;
}

pdf::TPdfPage TPageMaker::FromFile(const TCliOptions& photo, const std::string& path) {
    TMemoryStream file;
    file.LoadFromFile(path);
    TBitmap32 picture;
    const bool jpeg = file.Size() > 2 && file.Memory()[0] == 0xFF && file.Memory()[1] == 0xD8;
    if (!jpeg || !languages_.empty())
        picture.LoadFromFile(path);
    pdf::TPdfPage page = jpeg ? pdf::JpegPage(std::move(file.Data())) : pdf::LosslessPage(picture);
    size(page, photo);
    addText(page, picture);
    return page;
}

bool WriteRunPdf(const TCliOptions& o, const std::vector<TJob>& jobs,
                 const std::vector<std::optional<pdf::TPdfPage>>& pages, std::ostream& err) {
    std::vector<pdf::TPdfPage> made;
    std::string firstSource;
    for (std::size_t i = 0; i < pages.size(); ++i)
        if (pages[i]) {
            if (made.empty())
                firstSource = jobs[i].Input;
            made.push_back(std::move(const_cast<std::optional<pdf::TPdfPage>&>(pages[i]).value()));
        }
    if (made.empty()) {
        err << "quadrata-cli: no page was made; the PDF '" << o.PdfPath << "' is not written\n";
        return false;
    }
    pdf::TPdfInfo info;
    info.Title = !o.Title.empty() ? o.Title : fs::path(firstSource).stem().string();
    info.Author = o.Texts.Artist;
    info.Creator = "quadrata-cli";
    info.PdfA = o.PdfA;
    try {
        pdf::WritePdf(o.PdfPath, made, info);
    } catch (const std::exception& e) {
        err << "quadrata-cli: " << e.what() << "\n";
        return false;
    }
    err << "PDF: " << made.size() << (made.size() == 1 ? " page" : " pages") << " written to " << o.PdfPath
        << (o.OcrLanguages.empty() ? "" : " with a text layer") << "\n";
    return true;
}

} // namespace quadrata::cli
