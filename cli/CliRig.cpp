// --rig: every searched page is searched before any is made, and the
// fixed camera's sure pages settle the unsure ones (detect/FixedCamera.h).
#include "CliRunner.h"
#include "CurvedPlan.h"
#include "FixedCamera.h"
#include "Manifest.h"
#include "PhotoPlan.h"
#include "Progress.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <ostream>
#include <thread>

namespace quadrata::cli {

namespace {

TFourPoints toPoints(const TQuad& q) {
    TFourPoints p;
    for (std::size_t i = 0; i < 4; ++i)
        p[i] = {q[i].X, q[i].Y};
    return p;
}

} // namespace

void SettleRigJobs(const TCliOptions& base, std::vector<TJob>& jobs, std::ostream& err, bool progress) {
    std::vector<detect::TRigPage> pages(jobs.size());
    std::vector<char> searched(jobs.size(), 0);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const TJob& job = jobs[i];
        if (job.Skip || !job.PlanError.empty())
            continue;
        try {
            const TCliOptions photo = job.Overrides.empty() ? base : ManifestPhotoOptions(base, job.Overrides);
            searched[i] = RecipeSearchesSubject(photo) && !photo.Subject;
        } catch (const std::exception&) {
            // The line's own error is reported when the photo is made.
        }
    }

    std::atomic<std::size_t> next{0};
    std::mutex lock;
    std::size_t done = 0;
    const std::size_t total = std::size_t(std::count(searched.begin(), searched.end(), 1));
    auto search = [&] {
        for (std::size_t i; (i = next++) < jobs.size();) {
            if (!searched[i])
                continue;
            const TJob& job = jobs[i];
            // The two pages of a split spread are one photo: searched once.
            const bool samePhoto =
                i > 0 && searched[i - 1] && jobs[i - 1].Input == job.Input && jobs[i - 1].Page == job.Page;
            if (!samePhoto) {
                try {
                    const TCliOptions photo = job.Overrides.empty() ? base : ManifestPhotoOptions(base, job.Overrides);
                    TOpenedPhoto opened = OpenPhotoFile(job.Input, job.Page);
                    PrepareSource(opened, photo);
                    pages[i].Width = opened.Bitmap.Width();
                    pages[i].Height = opened.Bitmap.Height();
                    pages[i].Found = detect::DetectSubject(opened.Bitmap);
                } catch (const std::bad_alloc&) {
                    pages[i] = {}; // made (and failed) on its own later
                } catch (const std::exception&) {
                    pages[i] = {};
                }
            }
            const std::lock_guard hold(lock);
            ++done;
            if (progress)
                err << "\rsearching " << ProgressLine(done, total, 0, std::nullopt, 69) << "\033[K" << std::flush;
        }
    };
    {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        const unsigned workers = unsigned(std::clamp<std::size_t>(base.Jobs > 0 ? std::size_t(base.Jobs) : cores, 1,
                                                                  std::max<std::size_t>(1, total)));
        std::vector<std::jthread> pool;
        for (unsigned t = 1; t < workers; ++t)
            pool.emplace_back(search);
        search();
    }
    if (progress && total)
        err << "\r\033[K" << std::flush;
    // A split spread's second page copies the first's search.
    for (std::size_t i = 1; i < jobs.size(); ++i)
        if (searched[i] && searched[i - 1] && jobs[i - 1].Input == jobs[i].Input && jobs[i - 1].Page == jobs[i].Page)
            pages[i] = pages[i - 1];

    const std::vector<detect::TRigSettled> settled = detect::SettleRig(pages);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        // A photo that could not be opened is searched (and fails) as usual.
        if (!searched[i] || pages[i].Width <= 0)
            continue;
        TPhotoRecipe::TFoundSubject found;
        if (const auto& s = settled[i].Subject) {
            found.Corners = toPoints(s->Corners);
            found.Confidence = s->Confidence;
            found.Review = s->Review;
        }
        jobs[i].Found = found;
        if (settled[i].From)
            jobs[i].RigFrom = jobs[*settled[i].From].Position;
    }
}

} // namespace quadrata::cli
