/*
 * Runs the subject search and the snap-target search on a one-thread pool against a private copy
 * of the photo, and posts each result back to this object's thread with queued calls. A generation
 * counter ties every job to the Start that launched it: Start, Forget and the destructor raise it,
 * so results of older jobs are ignored when they arrive. The subject is posted first and the snap
 * targets second, and only the second clears the searching flag.
 */
#include "CornerFinder.h"

#include "EditBitmapUtils.h"

#include <QMetaObject>

#include <cstring>

namespace quadrata {

TCornerFinder::TCornerFinder(QObject* AParent) : QObject(AParent) {
    // One search at a time; a newer photo's search waits for the older one
    // to finish (its results are then dropped).
    pool_.setMaxThreadCount(1);
}

TCornerFinder::~TCornerFinder() {
    // Raising the generation makes results that are already queued, or still to come, fail their
    // check; clear drops jobs that have not started, and waitForDone blocks until a running job
    // has finished.
    ++generation_;
    pool_.clear();
    pool_.waitForDone();
}

void TCornerFinder::Forget() {
    ++generation_;
    // A job that is already running keeps going; its results are dropped by the generation check
    // rather than stopped.
    pool_.clear();
    searching_ = false;
    heldPhoto_.reset();
    subject_.reset();
    review_ = false;
    targets_.reset();
}

void TCornerFinder::Start(const TBitmap32& APhoto) {
    Forget();
    // An empty photo leaves the flag down, so Busy() is false and Subject() stays nullopt.
    if (!APhoto.HasPixels())
        return;
    auto copy = std::make_shared<TBitmap32>();
    copy->SetSizeUninitialized(APhoto.Width(), APhoto.Height());
    for (std::int32_t y = 0; y < APhoto.Height(); ++y)
        std::memcpy(copy->ScanLine(y), APhoto.ScanLine(y), std::size_t(APhoto.Width()) * sizeof(*APhoto.ScanLine(y)));
    searching_ = true;
    // While held, the copy waits in heldPhoto_; HoldSearches(false) later runs it under the
    // generation current at that time.
    if (held_)
        heldPhoto_ = std::move(copy);
    else
        run(generation_, std::move(copy));
}

void TCornerFinder::HoldSearches(bool AHold) {
    held_ = AHold;
    if (!held_ && heldPhoto_)
        run(generation_, std::move(heldPhoto_));
}

void TCornerFinder::run(std::uint64_t AGeneration, std::shared_ptr<const TBitmap32> APhoto) {
    pool_.start([this, AGeneration, photo = std::move(APhoto)] {
        // Both searches never throw for any bitmap; a failure to allocate
        // counts as nothing found.
        std::optional<TQuad> subject;
        bool review = false;
        try {
            if (const auto found = detect::DetectSubject(*photo)) {
                subject = found->Corners;
                review = found->Review;
            }
        } catch (const std::exception&) {
        }
        // The subject is posted even when nothing was found (inner nullopt), which is what ends
        // SubjectPending().
        QMetaObject::invokeMethod(
            this,
            [this, AGeneration, subject, review] {
                if (AGeneration != generation_)
                    return;
                subject_ = subject;
                review_ = review;
                if (OnSubjectFound)
                    OnSubjectFound();
            },
            Qt::QueuedConnection);
        detect::TSnapTargets targets;
        try {
            targets = detect::TSnapTargets::Find(*photo);
        } catch (const std::exception&) {
        }
        QMetaObject::invokeMethod(
            this,
            [this, AGeneration, targets = std::move(targets)]() mutable {
                if (AGeneration != generation_)
                    return;
                targets_ = std::move(targets);
                // Cleared only after the targets arrive, so Busy() covers both searches.
                searching_ = false;
            },
            Qt::QueuedConnection);
    });
}

} // namespace quadrata
