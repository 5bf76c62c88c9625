// Finds a photo's subject corners and snap targets on a worker thread, so
// the window never waits for them: a search starts as soon as a photo is
// opened or turned, and its results arrive on the GUI thread.
#pragma once

#include "PerspectiveWarp.h"
#include "SubjectDetector.h"

#include <QObject>
#include <QThreadPool>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace quadrata {

class TBitmap32;

class TCornerFinder : public QObject {
public:
    explicit TCornerFinder(QObject* AParent = nullptr);
    // Waits for a search that is running; its results are dropped.
    ~TCornerFinder() override;

    // Searches a copy of APhoto (the caller may change its pixels at once).
    // The results of an earlier search, and any still coming, are dropped.
    void Start(const TBitmap32& APhoto);
    // Drops all results, also those of a search still running.
    void Forget();

    // True until the subject of the latest search is known.
    bool SubjectPending() const { return searching_ && !subject_; }
    // The subject's corners: nullopt inside when nothing stood out; the
    // outer nullopt while the search runs or when none was started.
    const std::optional<std::optional<TQuad>>& Subject() const { return subject_; }
    // True when the found subject is flagged for review (the search was unsure).
    bool SubjectReview() const { return review_; }
    // The snap targets, once found (after the subject); null before.
    const detect::TSnapTargets* SnapTargets() const { return targets_ ? &*targets_ : nullptr; }
    // True while a search runs.
    bool Busy() const { return searching_; }

    // Called on the GUI thread when the subject of the latest search is known.
    std::function<void()> OnSubjectFound;

    // Tests: while held, a started search waits and Busy() stays true.
    void HoldSearches(bool AHold);

private:
    void run(std::uint64_t AGeneration, std::shared_ptr<const TBitmap32> APhoto);

    QThreadPool pool_;
    std::uint64_t generation_ = 0;
    bool searching_ = false;
    bool held_ = false;
    std::shared_ptr<const TBitmap32> heldPhoto_;
    std::optional<std::optional<TQuad>> subject_;
    bool review_ = false;
    std::optional<detect::TSnapTargets> targets_;
};

} // namespace quadrata
