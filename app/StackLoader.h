// Opens the pages of a stack in the background: each page's photo is
// decoded and turned upright on a worker thread, a thumbnail is made and
// its subject searched for, and only the small results are kept, so memory
// stays bounded however many pages are open. Free of any widget; the window
// posts the results to its own thread.
#pragma once

#include "EditBitmapUtils.h"
#include "PerspectiveWarp.h"
#include "PhotoRecipe.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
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
    std::string Error; // why the page could not be opened
};

class TStackLoader {
public:
    static constexpr std::int32_t kThumbnailSide = 160;
    using TDone = std::function<void(TPageScan&&)>;

    // `done` is called on a worker thread for every page looked at.
    explicit TStackLoader(TDone done, unsigned workers = 1);
    ~TStackLoader();
    TStackLoader(const TStackLoader&) = delete;
    TStackLoader& operator=(const TStackLoader&) = delete;

    struct TJob {
        std::uint64_t Id = 0;
        TPhotoRecipe Recipe; // its Input and orientation
    };
    // Replaces the pages still waiting with these, in this order (nearest
    // first); a page being looked at goes on.
    void Schedule(std::vector<TJob> jobs);
    // Forgets the waiting pages; the ones being looked at still report.
    void Clear();
    // True while pages wait or are being looked at.
    bool Busy() const;

private:
    void run();

    TDone done_;
    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::deque<TJob> queue_;
    unsigned running_ = 0;
    bool stop_ = false;
    std::vector<std::thread> workers_;
};

// Looks at one page: decode, orientation, thumbnail, subject search.
TPageScan ScanPage(std::uint64_t id, const TPhotoRecipe& recipe);

} // namespace quadrata
