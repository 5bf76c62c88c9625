/*
 * Runs a batch of photos and turns each one into a made file. RunCli plans the jobs and checks the
 * output folders, the PDF run and, with --rig, settles subjects across the batch; then it runs
 * worker threads. Each worker takes the next job index and calls ProcessPhoto. Then, under one
 * lock, it counts the result, prints warnings and failures, writes report lines in input order and
 * redraws the progress bar. ProcessPhoto opens or stream-decodes the photo, plans the output, and
 * either stops early (skip, fail, dry run) or makes and saves the file and, in a --pdf run, its
 * PDF page.
 */
#include "CliRunner.h"

#include "CliPdf.h"
#include "CurvedPlan.h"
#include "Manifest.h"
#include "PhotoPlan.h"
#include "Progress.h"
#include "RowBands.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <ostream>
#include <set>
#include <sstream>
#include <thread>

namespace quadrata::cli {

namespace fs = std::filesystem;

namespace {

// Writes the four corners as space-separated "x,y" pairs with 10 significant digits, e.g. "0,0
// 100,0 100,50 0,50".
std::string describeCorners(const TWarpCorners& c) {
    std::ostringstream s;
    s << std::setprecision(10);
    for (int i = 0; i < 4; ++i)
        s << (i ? " " : "") << double(c[i].X) << "," << double(c[i].Y);
    return s.str();
}

} // namespace

TJobResult ProcessPhoto(const TCliOptions& o, const TJob& job, int renderThreads, pdf::TPageMaker* pages,
                        std::optional<pdf::TPdfPage>* pageOut) {
    // A job refused at planning fails at once with its plan error as the message, before any file
    // is opened or any time is measured.
    if (!job.PlanError.empty()) {
        TJobResult refused;
        refused.Message = job.PlanError;
        return refused;
    }
    // A job carrying its own spread page or rig-settled subject is rerun once on a copy of the
    // options that holds them. On that second call this test is false, so the recursion stops
    // there. Found is taken from the job even when the job has none.
    if ((job.SpreadPage != TSpreadPage::None && o.SpreadPage != job.SpreadPage) || (job.Found && !o.Found)) {
        TCliOptions page = o;
        if (job.SpreadPage != TSpreadPage::None)
            page.SpreadPage = job.SpreadPage;
        page.Found = job.Found;
        return ProcessPhoto(page, job, renderThreads, pages, pageOut);
    }
    const auto started = std::chrono::steady_clock::now();
    TJobResult result;
    // Every return below goes through this, so each result carries its outcome, its message and
    // the seconds since the start.
    auto finish = [&](bool ok, std::string message) {
        result.Ok = ok;
        result.Message = std::move(message);
        result.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        return result;
    };
    try {
        TOpenedPhoto photo;
        // A JPEG whose plan needs only the photo's size is warped while the
        // photo is decoded: the decoder runs on a thread of its own and the
        // warp follows it down the photo. Declared after the photo, whose
        // pixels it fills, so that it ends first.
        std::unique_ptr<TJpegRowDecoding> decoding;
        // Streaming is chosen only for the first page of a real JPEG output, not a dry run or
        // plain copy, when WorkerCount gives at least two threads and the plan needs nothing but
        // the photo's size.
        if (job.Page == 0 && !o.DryRun && !o.PlainCopy && job.Format == TOutputFormat::Jpeg &&
            WorkerCount(renderThreads) >= 2 && PlanNeedsOnlyPhotoSize(o))
            decoding = OpenPhotoDecoding(job.Input, photo);
        // The decoder's end: its warning goes first among the warnings, as
        // when the photo is decoded before anything else; its error, which
        // would have stopped everything, wins over any later one.
        const auto finishDecoding = [&] {
            if (!decoding)
                return;
            // Moving the decoder out leaves `decoding` null, so later calls return at once and the
            // MakeFile choice below sees that streaming has ended. The decoder is destroyed when
            // this lambda returns.
            const std::unique_ptr<TJpegRowDecoding> ending = std::move(decoding);
            ending->Finish(&photo.DataWarning);
            if (!photo.DataWarning.empty())
                result.Warnings.insert(result.Warnings.begin(), DataWarningText(photo.DataWarning));
        };
        // A turned photo needs all its rows, so streaming ends here and the rest runs as for a
        // photo decoded whole.
        if (decoding && photo.Orientation > 1 && o.ApplyOrientation)
            finishDecoding(); // the photo must be turned whole
        // The file is opened whole only when no decoder is running and nothing has filled the
        // bitmap. The page chosen is job.Page.
        if (!decoding && !photo.Bitmap.HasPixels()) {
            photo = OpenPhotoFile(job.Input, job.Page);
            if (!photo.DataWarning.empty())
                result.Warnings.push_back(DataWarningText(photo.DataWarning));
        }
        // While streaming, the rows are not all decoded yet, so the source is not prepared.
        if (!decoding)
            PrepareSource(photo, o);
        const TBitmap32& src = photo.Bitmap;

        std::optional<TOutputPlan> planned;
        try {
            planned = PlanOutput(src, photo.ExifStream, o);
            // When no file will be made, or in a dry run, no warp follows the decoder, so it is
            // finished now.
            if (planned->Verdict != TOutputPlan::TVerdict::Make || o.DryRun)
                finishDecoding();
        } catch (...) {
            // The decoder's thread must end before the exception unwinds the photo it writes into.
            finishDecoding();
            throw;
        }
        const TOutputPlan& plan = *planned;
        if (plan.Dewarp)
            result.Dewarp =
                TDewarpReport{plan.Dewarp->Applied, plan.Dewarp->Lines, plan.Dewarp->Confidence, plan.Dewarp->Reason};
        else if (o.Model == TWarpModel::Curved)
            result.Dewarp = TDewarpReport{false, 0, 0, "no page outline to fit"};
        if (RecipeSearchesSubject(o)) {
            result.Subject = plan.Subject;
            result.Confidence = plan.Confidence;
            result.Review = plan.Review;
        }
        if (plan.Upright) {
            result.Upright = plan.Upright;
            result.UprightMap = plan.Homography;
            if (!plan.Upright->Applied)
                result.Warnings.push_back("upright not applied: " + plan.Upright->Reason);
        }
        // A skip counts as success. Its aspect and size are left unset, because they are filled
        // only below.
        if (plan.Verdict == TOutputPlan::TVerdict::Skip) {
            result.Skipped = true;
            result.Reason = plan.Reason;
            return finish(true, "skipped: " + plan.Reason);
        }
        result.Aspect = plan.Aspect;
        result.AspectMethod = plan.AspectMethod;
        result.Width = plan.Size.Width;
        result.Height = plan.Size.Height;
        // A failed plan still reports the aspect and size it reached.
        if (plan.Verdict == TOutputPlan::TVerdict::Fail)
            return finish(false, plan.Reason);

        std::ostringstream made;
        // Appends e.g. " aspect 1.4142 (method)", with five significant digits, only when an
        // aspect was estimated.
        auto aspectNote = [&] {
            if (result.Aspect)
                made << " aspect " << std::setprecision(5) << *result.Aspect << " (" << result.AspectMethod << ")";
        };
        if (o.PlainCopy) {
            made << plan.Size.Width << "x" << plan.Size.Height << " plain copy";
            if (o.DryRun)
                return finish(true, made.str());
        } else {
            result.Corners = plan.Landing;
            made << plan.Size.Width << "x" << plan.Size.Height;
            // A non-bilinear model or an upright plan stops a dry run after describing the plan. A
            // bilinear dry run goes on to measure Mlt from the corners, so it can tell how finely
            // the warp would sample.
            if (o.Model != TWarpModel::Bilinear || plan.Upright) {
                made << " " << (result.Dewarp && result.Dewarp->Applied ? "curved" : "perspective");
                if (plan.Upright)
                    made << " upright " << upright::UprightModeName(plan.Upright->Mode)
                         << (plan.Upright->Applied ? "" : " (not applied)");
                aspectNote();
                if (o.DryRun)
                    return finish(true, made.str());
            } else if (o.DryRun) {
                result.Mlt = DrawWarpedFactor(src, plan.Corners);
                made << " Mlt " << *result.Mlt << " corners " << describeCorners(plan.Corners);
                aspectNote();
                return finish(true, made.str());
            }
        }
        TMadeFile file;
        try {
            // While streaming, MakeFile is given a wait that blocks until the decoder has reached
            // the requested row count.
            file = decoding ? MakeFile(photo, plan, o, job.Format, renderThreads,
                                       [&](std::int32_t rows) { return decoding->WaitFor(rows); })
                            : MakeFile(photo, plan, o, job.Format, renderThreads);
        } catch (...) {
            // The decoder is finished on both the failing and the succeeding path, and before the
            // photo goes out of scope.
            finishDecoding();
            throw;
        }
        finishDecoding();
        result.Mlt = file.Mlt;
        if (result.Mlt)
            made << " Mlt " << *result.Mlt;
        TSavedJpeg& saved = file.Saved;
        const TBitmap32& output = file.Output;
        // The Exif note applies only to JPEG output.
        if (job.Format == TOutputFormat::Jpeg && !saved.ExifUpdated)
            made << " (Exif block could not be rebuilt)";
        if (saved.PrintSizeFailed)
            made << " (print resolution could not be recorded)";
        result.Warnings.insert(result.Warnings.end(), saved.Warnings.begin(), saved.Warnings.end());
        // Written to a temporary file and renamed into place.
        if (!job.Output.empty())
            saved.Stream.SaveToFile(job.Output);
        if (pages && pageOut) {
            try {
                *pageOut = pages->FromSaved(std::move(saved.Stream.Data()), job.Format == TOutputFormat::Jpeg, output,
                                            PageRealSize(o));
            } catch (const std::exception& e) {
                // A page that cannot be made fails the photo even though its file was already
                // saved.
                return finish(false, std::string("the PDF page cannot be made: ") + e.what());
            }
        }
        return finish(true, made.str());
    } catch (const std::bad_alloc&) {
        // Every large buffer is gone with the stack; the next photo may fit.
        return finish(false, "Not enough memory for this photo");
    } catch (const std::exception& e) {
        return finish(false, e.what());
    }
}

int RunCli(const TCliOptions& o, std::ostream& out, std::ostream& err, bool progress) {
    const auto started = std::chrono::steady_clock::now();
    std::vector<TJob> jobs = PlanJobs(o);
    // A folder that cannot take the outputs is found before any photo is decoded.
    if (const std::string problem = CheckOutputFolders(jobs); !problem.empty()) {
        err << "quadrata-cli: " << problem << "\n";
        return 2;
    }
    try {
        CheckPdfRun(o, jobs);
    } catch (const UsageError& e) {
        err << "quadrata-cli: " << e.what() << "\n";
        return 2;
    }
    if (o.Rig)
        SettleRigJobs(o, jobs, err, progress);
    const bool wantPdf = !o.PdfPath.empty() && !o.DryRun;
    // One slot per job, indexed like the jobs, so each worker fills only its own slot without a
    // lock.
    std::vector<std::optional<pdf::TPdfPage>> pdfPages(wantPdf ? jobs.size() : 0);
    // Each photo's options start from these; the input list is not copied.
    TCliOptions base = o;
    // The per-photo copies of the options are made from `base` and never read Inputs.
    base.Inputs.clear();
    base.Inputs.shrink_to_fit();

    const bool reportToOut = o.ReportPath == "-";
    const bool wantReport = !o.ReportPath.empty();
    // The report is written as photos finish, line by line in the order of
    // the inputs, so a run that is killed leaves the lines of the photos it
    // finished. Lines that finish ahead of an earlier photo wait here.
    struct CloseFile {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, CloseFile> reportFile;
    if (wantReport && !reportToOut) {
        // Failing to open the report ends the run with status 2 before any work starts.
        reportFile.reset(std::fopen(o.ReportPath.c_str(), "wb"));
        if (!reportFile) {
            err << "the report '" << o.ReportPath << "' cannot be written: " << std::strerror(errno) << "\n";
            return 2;
        }
        // Unbuffered: each line reaches the file in one write.
        std::setvbuf(reportFile.get(), nullptr, _IONBF, 0);
    }
    std::map<std::size_t, std::string> reportWaiting;
    std::size_t reportNext = 0;
    std::string reportError; // why the report file stopped taking lines
    auto writeReportLine = [&](std::size_t index, std::string line) {
        reportWaiting.emplace(index, std::move(line));
        for (auto it = reportWaiting.begin(); it != reportWaiting.end() && it->first == reportNext;
             it = reportWaiting.erase(it), ++reportNext) {
            it->second += '\n';
            if (reportToOut) {
                out << it->second << std::flush;
            } else if (reportError.empty() &&
                       std::fwrite(it->second.data(), 1, it->second.size(), reportFile.get()) != it->second.size()) {
                reportError = std::strerror(errno);
            }
        }
    };
    // Each worker takes indices by incrementing this, so every job is run by exactly one worker.
    std::atomic<std::size_t> nextJob{0};
    std::mutex printLock;
    std::size_t finished = 0, made = 0, skipped = 0, failed = 0, searched = 0, toReview = 0;

    // Resumed skips cost nothing, so they count neither toward the worker count nor toward the
    // time estimate.
    std::size_t toProcess = 0;
    for (const TJob& job : jobs)
        toProcess += job.Skip ? 0 : 1;

    // For example, 8 cores, no --jobs and 3 photos to process give 3 workers and 8/3 = 2 render
    // threads each. With --jobs 4 and 2 photos, there are 2 workers with 2 render threads each.
    unsigned workers = o.Jobs > 0 ? unsigned(o.Jobs) : std::max(1u, std::thread::hardware_concurrency());
    workers = unsigned(std::min<std::size_t>(workers, std::max<std::size_t>(1, toProcess)));
    // Cores the photos at once leave idle go to each photo's renderer; the
    // result does not depend on how many.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const int renderThreads = int(std::max(1u, (o.Jobs > 0 ? unsigned(o.Jobs) : cores) / std::max(1u, workers)));

    // The bar: redrawn in place at most ten times a second, cleared before
    // any other line goes to the terminal.
    auto lastDraw = std::chrono::steady_clock::time_point{};
    bool barShown = false;
    auto clearBar = [&] {
        // "\r\033[K" returns to the start of the line and erases it.
        if (barShown)
            err << "\r\033[K";
        barShown = false;
    };
    auto drawBar = [&](bool force) {
        const auto now = std::chrono::steady_clock::now();
        if (!progress || (!force && now - lastDraw < std::chrono::milliseconds(100)))
            return;
        lastDraw = now;
        const double elapsed = std::chrono::duration<double>(now - started).count();
        // Skips do not count toward the rate. A resumed job whose page fails counts as failed
        // although toProcess excludes it, so min keeps the subtraction from wrapping. For example,
        // 5 of 20 done in 10 s gives 0.5/s and 30 s left.
        const std::size_t processed = made + failed;
        const double rate = processed > 0 && elapsed > 0 ? processed / elapsed : 0;
        std::optional<double> left;
        if (rate > 0)
            left = double(toProcess - std::min(toProcess, processed)) / rate;
        err << "\r" << ProgressLine(finished, jobs.size(), rate, left) << "\033[K" << std::flush;
        barShown = true;
    };

    auto worker = [&] {
        // Each worker owns its own page maker, so page making is never shared between threads.
        pdf::TPageMaker pageMaker(base.OcrLanguages);
        pdf::TPageMaker* pages = wantPdf ? &pageMaker : nullptr;
        for (std::size_t i; (i = nextJob++) < jobs.size();) {
            const TJob& job = jobs[i];
            std::optional<pdf::TPdfPage>* page = wantPdf ? &pdfPages[i] : nullptr;
            TJobResult result;
            std::string line;
            if (job.Skip) {
                result.Ok = result.Skipped = true;
                result.Message = "exists, skipped";
                result.Reason = "output exists";
                // The resumed output is read back with the line's own overrides, if any, so its
                // page gets the photo's real size.
                if (pages) {
                    // The output made by an earlier run becomes its page.
                    try {
                        const TCliOptions photo =
                            job.Overrides.empty() ? base : ManifestPhotoOptions(base, job.Overrides);
                        *page = pages->FromFile(job.Output, PageRealSize(photo));
                    } catch (const std::exception& e) {
                        result.Ok = result.Skipped = false;
                        result.Message =
                            std::string("the PDF page cannot be made from the existing output: ") + e.what();
                    }
                }
                if (wantReport)
                    line = ReportLine(base, job, result);
            } else if (!job.Overrides.empty() && job.PlanError.empty()) {
                try {
                    const TCliOptions photo = ManifestPhotoOptions(base, job.Overrides);
                    result = ProcessPhoto(photo, job, renderThreads, pages, page);
                    if (wantReport)
                        line = ReportLine(photo, job, result);
                } catch (const std::exception& e) {
                    result.Message = e.what();
                    if (wantReport)
                        line = ReportLine(base, job, result);
                }
            } else {
                result = ProcessPhoto(base, job, renderThreads, pages, page);
                if (wantReport)
                    line = ReportLine(base, job, result);
            }
            // Everything from here on — the counters, the report, the terminal output and the bar
            // state — is shared among workers and guarded by this lock.
            const std::lock_guard lock(printLock);
            if (wantReport)
                writeReportLine(i, std::move(line));
            ++finished;
            (result.Skipped ? skipped : result.Ok ? made : failed) += 1;
            if (result.Review) {
                ++searched;
                toReview += *result.Review;
            }
            if (!result.Warnings.empty())
                clearBar();
            for (const std::string& w : result.Warnings)
                err << "warning: " << job.Input << ": " << w << "\n";
            if (!result.Ok) {
                clearBar();
                if (job.Line > 0)
                    err << "manifest line " << job.Line << ": ";
                if (!job.Input.empty())
                    err << job.Input << ": ";
                err << result.Message << "\n";
            } else if (o.DryRun && !reportToOut && !result.Skipped) {
                clearBar();
                out << job.Input << " -> " << job.Output << ": " << result.Message << "\n" << std::flush;
            }
            // Forced after the bar was cleared and on the last job; otherwise it is redrawn at
            // most every 100 ms.
            drawBar(!barShown || finished == jobs.size());
        }
    };
    // One worker runs on the calling thread. Otherwise the jthreads join when `pool` leaves scope,
    // so all work is done before the lines below.
    if (workers <= 1) {
        worker();
    } else {
        std::vector<std::jthread> pool;
        for (unsigned t = 0; t < workers; ++t)
            pool.emplace_back(worker);
    }
    if (barShown)
        err << "\n";

    // The status becomes 1 for any failed photo, a PDF that cannot be written or a report that
    // cannot be written.
    int status = failed ? 1 : 0;
    if (wantPdf && !WriteRunPdf(o, jobs, pdfPages, err))
        status = 1;
    // A failure to close the report is recorded only if no earlier write had failed, so the first
    // cause is the one printed.
    if (reportFile && std::fclose(reportFile.release()) != 0 && reportError.empty())
        reportError = std::strerror(errno);
    if (!reportError.empty()) {
        err << "the report '" << o.ReportPath << "' could not be written: " << reportError << "\n";
        status = 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // "to review" appears only when at least one photo searched its subject.
    err << SummaryLine(made, skipped, failed, seconds, o.DryRun,
                       searched ? std::optional<std::size_t>(toReview) : std::nullopt)
        << "\n";
    return status;
}

} // namespace quadrata::cli
