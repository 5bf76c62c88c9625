/*
 * Looks at the pages of a stack on a pool of threads that share one queue of jobs, guarded by
 * lock_ and signalled through wake_. Each job becomes a TPageScan that goes to done_. A quick job
 * reads a reduced decoding for a thumbnail and the upright size. A full job decodes the whole
 * photo and searches for its subject. An Open job only decodes the photo. running_ counts jobs
 * taken off the queue but not yet reported, so Busy sees them too. Schedule replaces the queue,
 * and destruction sets stop_ and joins every thread.
 */
#include "StackLoader.h"

#include "PhotoPlan.h"
#include "SubjectDetector.h"
#include "WarpBitmapUtils.h"

#include <algorithm>
#include <new>

namespace quadrata {

namespace {

// The thumbnail of an upright photo: at most kThumbnailSide on its longer side.
TBitmap32 makeThumbnail(const TBitmap32& src) {
    TBitmap32 thumbnail;
    // The scale is capped at 1 below, so a photo smaller than the thumbnail is never enlarged. A
    // 4000 × 3000 photo gives 160/4000 = 0.04 and a 160 × 120 thumbnail. A 100 × 50 photo stays
    // 100 × 50.
    const double scale =
        double(TStackLoader::kThumbnailSide) / std::max<std::int32_t>(1, std::max(src.Width(), src.Height()));
    // The +0.5 rounds, and the floor of 1 keeps a very thin photo drawable: 10000 × 20 gives 20 ×
    // 0.016 + 0.5 = 0.82, which truncates to 0 and becomes 1.
    const std::int32_t w = std::max<std::int32_t>(1, std::int32_t(src.Width() * std::min(1.0, scale) + 0.5));
    const std::int32_t h = std::max<std::int32_t>(1, std::int32_t(src.Height() * std::min(1.0, scale) + 0.5));
    thumbnail.SetSize(w, h, clWhite);
    // Corners that span the whole thumbnail make the warp a plain resize of the photo.
    TWarpCorners corners;
    corners.LeftTop = {0, 0};
    corners.RightTop = {(long double)w, 0};
    corners.LeftBottom = {0, (long double)h};
    corners.RightBottom = {(long double)w, (long double)h};
    DrawWarpedPreview(thumbnail, src, corners, 1);
    return thumbnail;
}

} // namespace

TPageScan QuickScanPage(std::uint64_t id, const TPhotoRecipe& recipe) {
    TPageScan scan;
    scan.Id = id;
    scan.Quick = true;
    try {
        std::int32_t fullWidth = 0, fullHeight = 0;
        // The reduced decoding is small, but the full width and height come back through the out
        // parameters, and those are what the scan reports.
        TOpenedPhoto photo = OpenPhotoPreview(recipe.Input, TStackLoader::kThumbnailSide, &fullWidth, &fullHeight);
        // PrepareSource turns only the reduced bitmap, so a quarter turn is detected by the narrow
        // side changing. A 4000 × 3000 photo previewed at 160 × 120 and turned to 120 × 160
        // reports 3000 × 4000.
        const bool narrowBefore = photo.Bitmap.Width() < photo.Bitmap.Height();
        PrepareSource(photo, recipe);
        // The reduced photo turned as the full one would be: its size follows.
        const bool turned = narrowBefore != (photo.Bitmap.Width() < photo.Bitmap.Height());
        scan.Width = turned ? fullHeight : fullWidth;
        scan.Height = turned ? fullWidth : fullHeight;
        scan.Thumbnail = makeThumbnail(photo.Bitmap);
    } catch (const std::bad_alloc&) {
        scan.Error = "Not enough memory for this photo";
    } catch (const std::exception& e) {
        scan.Error = e.what();
    }
    return scan;
}

TPageScan ScanPage(std::uint64_t id, const TPhotoRecipe& recipe, const std::optional<TQuad>& near) {
    TPageScan scan;
    scan.Id = id;
    try {
        TOpenedPhoto photo = OpenPhotoFile(recipe.Input);
        PrepareSource(photo, recipe);
        const TBitmap32& src = photo.Bitmap;
        scan.Width = src.Width();
        scan.Height = src.Height();
        scan.Thumbnail = makeThumbnail(src);
        // Near holds fractions of the width and height, so they are scaled to pixels of this
        // upright photo. On a 4000 × 3000 photo, (0.5, 0.25) becomes (2000, 750).
        if (near) {
            TQuad previous = *near;
            for (TPlanePoint& p : previous)
                p = {p.X * src.Width(), p.Y * src.Height()};
            // The search near a placement always gives corners. The open search may find none,
            // which leaves Subject empty and Review at its default of true.
            const detect::TDetectedSubject found = detect::DetectSubjectNear(src, previous);
            scan.Subject = found.Corners;
            scan.Confidence = found.Confidence;
            scan.Review = found.Review;
        } else if (const auto found = detect::DetectSubject(src)) {
            scan.Subject = found->Corners;
            scan.Confidence = found->Confidence;
            scan.Review = found->Review;
        }
    } catch (const std::bad_alloc&) {
        scan.Error = "Not enough memory for this photo";
    } catch (const std::exception& e) {
        scan.Error = e.what();
    }
    return scan;
}

TStackLoader::TStackLoader(TDone done, unsigned workers) : done_(std::move(done)) {
    // There is always at least one general worker, even when workers is 0, so the loader runs
    // workers + 1 threads, or 2 when workers is 0.
    for (unsigned i = 0; i < std::max(1u, workers); ++i)
        workers_.emplace_back([this] { run(false); });
    // One more worker only opens pages to be shown, so that a page asked
    // for never waits behind a thumbnail or a subject search.
    workers_.emplace_back([this] { run(true); });
}

TStackLoader::~TStackLoader() {
    {
        // The queue is emptied under the lock, so woken workers see stop_ and take nothing more. A
        // job already running still calls done_ before its thread can be joined, so done_ must
        // still work during destruction.
        const std::lock_guard guard(lock_);
        stop_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    for (std::thread& t : workers_)
        t.join();
}

void TStackLoader::Schedule(std::vector<TJob> jobs) {
    {
        const std::lock_guard guard(lock_);
        // Jobs still waiting are dropped rather than merged. Jobs already taken are unaffected.
        queue_.assign(std::make_move_iterator(jobs.begin()), std::make_move_iterator(jobs.end()));
    }
    // All threads are woken, because the opens-only worker and the general workers wait for
    // different conditions.
    wake_.notify_all();
}

// Only removes jobs, so no thread needs waking.
void TStackLoader::Clear() {
    const std::lock_guard guard(lock_);
    queue_.clear();
}

bool TStackLoader::Busy() const {
    const std::lock_guard guard(lock_);
    // running_ rises in the same locked step that takes a job off the queue, so a job is never in
    // neither place.
    return !queue_.empty() || running_ > 0;
}

void TStackLoader::run(bool opensOnly) {
    // Must only be called with lock_ held, since it walks the shared queue.
    auto firstOpen = [this] {
        return std::find_if(queue_.begin(), queue_.end(), [](const TJob& j) { return j.Open; });
    };
    for (;;) {
        TJob job;
        {
            std::unique_lock guard(lock_);
            // The opens-only worker sleeps through any queue without an Open job. General workers
            // take the front job whatever its kind, Open jobs included.
            wake_.wait(guard, [&] { return stop_ || (opensOnly ? firstOpen() != queue_.end() : !queue_.empty()); });
            if (stop_)
                return;
            const auto next = opensOnly ? firstOpen() : queue_.begin();
            // The job is moved out and erased before unlocking, so no two threads take the same
            // one.
            job = std::move(*next);
            queue_.erase(next);
            ++running_;
        }
        TPageScan scan;
        if (job.Open) {
            scan.Id = job.Id;
            scan.Open = true;
            try {
                // An Open job is decoded only, with no PrepareSource, so the photo is not turned.
                scan.Photo = std::make_shared<TOpenedPhoto>(OpenPhotoFile(job.Recipe.Input));
            } catch (const std::bad_alloc&) {
                scan.Error = "Not enough memory for this photo";
            } catch (const std::exception& e) {
                scan.Error = e.what();
            }
        } else {
            scan = job.Quick ? QuickScanPage(job.Id, job.Recipe) : ScanPage(job.Id, job.Recipe, job.Near);
        }
        // done_ runs outside the lock. Schedule, Clear and Busy each lock the non-recursive mutex,
        // so calling any of them from done_ while it was held would deadlock.
        done_(std::move(scan));
        const std::lock_guard guard(lock_);
        // Decremented only after done_ returns, so Busy stays true until the last result has been
        // handed over.
        --running_;
    }
}

} // namespace quadrata
