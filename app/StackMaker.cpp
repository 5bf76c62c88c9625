/*
 * Makes each page of a stack on a fixed set of threads. The atomic next_ hands out job indices, so
 * each job is made by exactly one worker. Counts go into summary_ under lock_. PDF pages go into
 * pages_ at the job's own index, so the PDF keeps the jobs' order whatever order the pages finish
 * in. cancelled_ is checked before each job is claimed. The worker that leaves last calls finish,
 * which writes the PDF and reports the summary.
 */
#include "StackMaker.h"

#include "PhotoPlan.h"

#include <algorithm>
#include <filesystem>
#include <new>

namespace quadrata {

TStackMakeReport MakeStackPage(const TStackMakeJob& job, pdf::TPageMaker* pages, std::optional<pdf::TPdfPage>* page) {
    TStackMakeReport report;
    try {
        TOpenedPhoto photo = OpenPhotoFile(job.Recipe.Input);
        PrepareSource(photo, job.Recipe);
        const TOutputPlan plan = PlanOutput(photo.Bitmap, photo.ExifStream, job.Recipe);
        report.Review = plan.Review;
        // A verdict other than Make ends the page here. Skip marks it skipped, and any other
        // verdict leaves it a failure, with the plan's Reason as the message either way.
        if (plan.Verdict != TOutputPlan::TVerdict::Make) {
            report.Skipped = plan.Verdict == TOutputPlan::TVerdict::Skip;
            report.Message = plan.Reason;
            return report;
        }
        TMadeFile made = MakeFile(photo, plan, job.Recipe, job.Format, 1);
        // No file is written when Output is empty, which lets a run only build the PDF.
        if (!job.Recipe.Output.empty())
            made.Saved.Stream.SaveToFile(job.Recipe.Output);
        if (pages && page) {
            std::optional<pdf::TRealSizeMm> realSize;
            if (job.Recipe.RealSize)
                realSize = pdf::TRealSizeMm{job.Recipe.RealSize->WidthMm, job.Recipe.RealSize->HeightMm};
            *page = pages->FromSaved(std::move(made.Saved.Stream.Data()), job.Format == TOutputFormat::Jpeg,
                                     made.Output, realSize);
        }
        report.Ok = true;
    } catch (const std::bad_alloc&) {
        report.Message = "Not enough memory for this photo";
    } catch (const std::exception& e) {
        report.Message = e.what();
    }
    return report;
}

TStackMaker::TStackMaker(std::vector<TStackMakeJob> jobs, TStackMakeOptions options, TPageDone pageDone,
                         TFinished finished)
    : jobs_(std::move(jobs)), options_(std::move(options)), pageDone_(std::move(pageDone)),
      finished_(std::move(finished)) {
    if (!options_.PdfPath.empty())
        pages_.resize(jobs_.size());
    // hardware_concurrency may report 0, hence the floor of 1.
    unsigned workers = options_.Workers ? options_.Workers : std::max(1u, std::thread::hardware_concurrency());
    // Capped at the number of jobs, with at least one thread. For example, 8 cores and 3 jobs give
    // 3 threads. With no jobs, one thread finds nothing to do and still calls finish.
    workers = unsigned(std::min<std::size_t>(workers, std::max<std::size_t>(1, jobs_.size())));
    // Set before any thread starts, so no worker can see it reach zero early.
    running_ = workers;
    for (unsigned i = 0; i < workers; ++i)
        workers_.emplace_back([this, i] { run(i); });
}

TStackMaker::~TStackMaker() {
    // If the run has not ended, the last worker calls finish during this join, with Cancelled true
    // and no PDF.
    cancelled_ = true;
    for (std::thread& t : workers_)
        t.join();
}

void TStackMaker::run(unsigned) {
    std::optional<pdf::TPageMaker> pages;
    // Each worker builds its own page maker, so no page maker is ever used by two threads.
    if (!options_.PdfPath.empty())
        pages.emplace(options_.Languages);
    // Cancel is checked before an index is claimed, so a cancelled run starts no new page. The
    // atomic increment gives each index to one worker only.
    for (std::size_t i; !cancelled_ && (i = next_++) < jobs_.size();) {
        if (pages)
            pages->SetProgress([this](int) { return !cancelled_.load(); });
        TStackMakeReport report = MakeStackPage(jobs_[i], pages ? &*pages : nullptr, pages ? &pages_[i] : nullptr);
        report.Id = jobs_[i].Id;
        report.Index = i;
        {
            const std::lock_guard guard(lock_);
            // Ok counts as Made, otherwise Skipped counts as Skipped, and anything else, including
            // a verdict that is neither Make nor Skip, counts as Failed.
            ++(report.Ok ? summary_.Made : report.Skipped ? summary_.Skipped : summary_.Failed);
        }
        if (pageDone_)
            pageDone_(report);
    }
    bool last = false;
    {
        const std::lock_guard guard(lock_);
        // Only the thread that brings running_ to zero calls finish. By then every other worker
        // has stopped touching summary_ and pages_, so finish reads them without the lock.
        last = --running_ == 0;
    }
    if (last)
        finish();
}

void TStackMaker::finish() {
    // Read at the very end, so a cancel that arrives after the last page still counts and stops
    // the PDF.
    summary_.Cancelled = cancelled_;
    if (!options_.PdfPath.empty() && !summary_.Cancelled) {
        std::vector<pdf::TPdfPage> made;
        // Failed and skipped jobs left their slots empty, so the PDF has only the made pages, in
        // the jobs' order.
        for (std::optional<pdf::TPdfPage>& page : pages_)
            if (page)
                made.push_back(std::move(*page));
        // With no made page, the summary gets an error instead of an empty PDF being written.
        if (made.empty()) {
            summary_.PdfError = "no page could be made";
        } else {
            try {
                pdf::WritePdf(options_.PdfPath, made, options_.Info);
                summary_.PdfWritten = true;
            } catch (const std::exception& e) {
                summary_.PdfError = e.what();
            }
        }
    }
    if (finished_)
        finished_(summary_);
}

} // namespace quadrata
