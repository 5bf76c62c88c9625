// Opens the pages of a stack in the background, on worker threads: first a
// quick look at each page (the decoder's reduced decoding, turned upright,
// a thumbnail), then a full look (the whole photo decoded, its subject
// searched for). Only the small results are kept, so memory stays bounded
// however many pages are open. Free of any widget; the window posts the
// results to its own thread.
#pragma once

#include "EditBitmapUtils.h"
#include "PerspectiveWarp.h"
#include "PhotoRecipe.h"
#include "PhotoSteps.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quadrata {

// What a look at one page found.
struct TPageScan {
    std::uint64_t Id = 0;
    TBitmap32 Thumbnail;    // the upright photo, at most kThumbnailSide on its longer side
    std::int32_t Width = 0; // the upright photo's size
    std::int32_t Height = 0;
    std::optional<TQuad> Subject; // the subject's corners in the upright photo
    std::optional<double> Confidence;
    bool Quick = false; // only the thumbnail and size: the subject was not searched for
    // A page opened ahead of being shown: the photo as decoded, not yet
    // turned (the window applies its orientation when it shows the page).
    std::shared_ptr<TOpenedPhoto> Photo;
    bool Open = false;  // the answer to an Open job: Photo, or Error
    bool Review = true; // a person should look: unsure, or none found
    std::string Error;  // why the page could not be opened
};

class TStackLoader {
public:
    static constexpr std::int32_t kThumbnailSide = 160;
    using TDone = std::function<void(TPageScan&&)>;

    // `done` is called on a worker thread for every page looked at.
    // `workers` take the jobs in order; one more takes only Open jobs.
    explicit TStackLoader(TDone done, unsigned workers = 1);
    ~TStackLoader();
    TStackLoader(const TStackLoader&) = delete;
    TStackLoader& operator=(const TStackLoader&) = delete;

    struct TJob {
        std::uint64_t Id = 0;
        TPhotoRecipe Recipe; // its Input and orientation
        // A fixed camera: the placement the search starts from, as
        // fractions of the upright photo's width and height.
        std::optional<TQuad> Near;
        bool Quick = false; // the thumbnail only
        bool Open = false;  // the photo itself, decoded ahead of being shown
    };
    // Replaces the pages still waiting with these, in this order (nearest
    // first); a page being looked at goes on.
    void Schedule(std::vector<TJob> jobs);
    // Forgets the waiting pages; the ones being looked at still report.
    void Clear();
    // True while pages wait or are being looked at.
    bool Busy() const;

private:
    // Takes jobs in order; with `opensOnly`, only Open jobs.
    void run(bool opensOnly);

    TDone done_;
    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::deque<TJob> queue_;
    unsigned running_ = 0;
    bool stop_ = false;
    std::vector<std::thread> workers_;
};

// Looks at one page: decode, orientation, thumbnail, subject search (near
// a placement, for a fixed camera, when `near` gives it as fractions of
// the photo's width and height).
TPageScan ScanPage(std::uint64_t id, const TPhotoRecipe& recipe, const std::optional<TQuad>& near = std::nullopt);
// A quick look: the thumbnail from the reduced decoding and the upright
// photo's size; no subject search.
TPageScan QuickScanPage(std::uint64_t id, const TPhotoRecipe& recipe);

} // namespace quadrata
