// Makes every page of a stack on worker threads: each page's recipe goes
// down the same road as quadrata-cli's (open, plan, make, save), so a page
// comes out as the command line makes it from the stack's manifest. The
// pages can be saved as files, gathered into one PDF, or both. Free of any
// widget: the window posts the reports to its own thread and may cancel at
// any time; a cancelled run writes no PDF.
#pragma once

#include "PageMaker.h"
#include "PdfDocument.h"
#include "PhotoRecipe.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quadrata {

struct TStackMakeJob {
    std::uint64_t Id = 0; // the page's Id in its stack
    TPhotoRecipe Recipe;  // Recipe.Output: where the file goes (empty: no file)
    TOutputFormat Format = TOutputFormat::Jpeg;
};

struct TStackMakeOptions {
    unsigned Workers = 0; // 0: one per core
    // The run's PDF: every made page in the jobs' order; empty for none.
    std::string PdfPath;
    std::string Languages; // OCR languages of the PDF's text layer; empty for none
    pdf::TPdfInfo Info;
};

// What became of one page.
struct TStackMakeReport {
    std::uint64_t Id = 0;
    std::size_t Index = 0; // its place among the jobs
    bool Ok = false;
    bool Skipped = false; // no subject found, and the recipe says to skip it
    bool Review = false;  // made from an unsure or missing subject: a person should look
    std::string Message;  // the reason of a failure or skip
};

// The end of a run.
struct TStackMakeSummary {
    std::size_t Made = 0;
    std::size_t Skipped = 0;
    std::size_t Failed = 0;
    bool Cancelled = false;
    bool PdfWritten = false;
    std::string PdfError; // why the PDF could not be written
};

class TStackMaker {
public:
    using TPageDone = std::function<void(const TStackMakeReport&)>;
    using TFinished = std::function<void(const TStackMakeSummary&)>;

    // Starts at once. `pageDone` and `finished` are called on a worker
    // thread; `finished` last, once.
    TStackMaker(std::vector<TStackMakeJob> jobs, TStackMakeOptions options, TPageDone pageDone, TFinished finished);
    // Cancels what has not started and waits for the pages being made.
    ~TStackMaker();
    TStackMaker(const TStackMaker&) = delete;
    TStackMaker& operator=(const TStackMaker&) = delete;

    // Pages not yet started are not made; a PDF is not written.
    void Cancel() { cancelled_ = true; }
    bool Cancelled() const { return cancelled_; }

private:
    void run(unsigned worker);
    void finish();

    std::vector<TStackMakeJob> jobs_;
    TStackMakeOptions options_;
    TPageDone pageDone_;
    TFinished finished_;
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> cancelled_{false};
    std::mutex lock_;
    TStackMakeSummary summary_;
    std::vector<std::optional<pdf::TPdfPage>> pages_;
    unsigned running_ = 0;
    std::vector<std::thread> workers_;
};

// Makes one page: the recipe's file written (when it names one) and its PDF
// page when `pages` is given. Never throws: a failure comes back as the
// report's message.
TStackMakeReport MakeStackPage(const TStackMakeJob& job, pdf::TPageMaker* pages, std::optional<pdf::TPdfPage>* page);

} // namespace quadrata
