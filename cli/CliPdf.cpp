/*
 * Guards and writes the run's single PDF. CheckPdfRun runs before any photo is decoded: it refuses
 * a PDF path that resolves to the manifest, the report, or any job's input or output. It also
 * turns each PdfError from the PDF checks into a UsageError. WriteRunPdf runs after the workers,
 * taking pages indexed like the jobs and writing the made ones in that order with title, author,
 * creator and the PDF/A setting.
 */
#include "CliPdf.h"

#include "PdfDocument.h"

#include <filesystem>

namespace quadrata::cli {

namespace fs = std::filesystem;

void CheckPdfRun(const TCliOptions& o, const std::vector<TJob>& jobs) {
    if (o.PdfPath.empty())
        return;
    const auto refuse = [&](const std::string& what) {
        throw UsageError("--pdf: '" + o.PdfPath + "' " + what + "; the PDF must be a file of its own");
    };
    // A path of "-" is a stream rather than a file, so it cannot clash with the PDF.
    if (!o.ManifestPath.empty() && o.ManifestPath != "-" && SameFile(o.PdfPath, o.ManifestPath))
        refuse("is the manifest");
    if (!o.ReportPath.empty() && o.ReportPath != "-" && SameFile(o.PdfPath, o.ReportPath))
        refuse("is the report");
    for (const TJob& job : jobs) {
        if (!job.Input.empty() && SameFile(o.PdfPath, job.Input))
            refuse("is an input of the run");
        if (!job.Output.empty() && SameFile(o.PdfPath, job.Output))
            refuse("is an output of the run");
    }
    try {
        // A dry run checks the PDF path only when that path already exists.
        if (!o.DryRun || fs::exists(o.PdfPath))
            pdf::CheckPdfPath(o.PdfPath, o.Force);
        if (!o.OcrLanguages.empty())
            pdf::CheckOcrLanguages(o.OcrLanguages);
        // The profile itself is discarded; the call is made here so that its PdfError stops the
        // run before any work.
        if (o.PdfA)
            pdf::SrgbProfile();
    } catch (const pdf::PdfError& e) {
        throw UsageError(e.what());
    }
}

std::optional<pdf::TRealSizeMm> PageRealSize(const TCliOptions& photo) {
    if (!photo.RealSize)
        return std::nullopt;
    return pdf::TRealSizeMm{photo.RealSize->WidthMm, photo.RealSize->HeightMm};
}

bool WriteRunPdf(const TCliOptions& o, const std::vector<TJob>& jobs,
                 const std::vector<std::optional<pdf::TPdfPage>>& pages, std::ostream& err) {
    std::vector<pdf::TPdfPage> made;
    std::string firstSource;
    // Slots without a page are dropped; for pages [none, A, B] the title source is jobs[1].Input.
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
    // Without --title, a first made page from 'scans/book.tif' gives the title 'book'.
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
