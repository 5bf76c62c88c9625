// Finds the subject of a photo by itself: the dominant four-sided thing in the
// picture (a page, a card, a receipt, a painting, a whiteboard, a screen), and
// the corners and edge crossings a dragged handle may snap to.
//
// Coordinates are the photo's continuous ones (see PerspectiveWarp.h): (0, 0)
// is the top-left corner of the top-left pixel, pixel (i, j) covers
// [i, i+1) x [j, j+1). The photo is the upright one, as the user sees it.
//
// Nothing here touches a screen; every call is safe to run on a worker thread
// and does not keep the photo. A call on a 12 MP photo takes some tens of
// milliseconds on one core.
#pragma once

#include "EditBitmapUtils.h"
#include "PerspectiveWarp.h"

#include <optional>
#include <vector>

namespace quadrata::detect {

struct TDetectedSubject {
    // Top-left, top-right, bottom-left, bottom-right of the subject as it
    // should stand (the order of TQuad and of --subject); a convex quadrilateral.
    TQuad Corners;
    // 0..1: how sure the detector is that these are the subject's corners:
    // how well the four sides are backed by edges in the photo, lowered for
    // sides that are lines drawn on the page rather than its edge, when the
    // outline leans on the frame's border, when its sides run on past its
    // corners, or when it is small (under 3 % of the photo: always flagged).
    double Confidence = 0;
    // True when a person should look at the result before trusting it: the
    // confidence is below kReviewBelow. A photo where nothing was found
    // (DetectSubject gives nullopt) is always one to review.
    bool Review = true;
};

// Detections less sure than this are flagged for review.
inline constexpr double kReviewBelow = 0.75;

// The subject's corners, or nullopt when no quadrilateral stands out well
// enough (an empty or tiny photo, a landscape): a miss is better than a wild
// guess. A page the frame cuts (one side, or two opposite ones, outside the
// picture) is given between its own sides and the frame's border, one with
// a corner beyond the frame with that corner outside the photo; both are
// flagged for review. Never throws for any bitmap.
std::optional<TDetectedSubject> DetectSubject(const TBitmap32& uprightPhoto);

// How far a fixed camera's subject may drift from page to page, as a
// fraction of the photo's diagonal, for each corner.
inline constexpr double kFixedCameraDrift = 0.03;

// For a fixed camera (a copy stand, a tripod, a book cradle): the subject
// of a page whose placement on an earlier page is `previous`. The search's
// own answer when all its corners lie within `drift` of `previous`'s;
// otherwise `previous` itself, since the camera puts every page there (a
// page of low contrast, a finger over an edge), flagged for review only when
// the search found a sure subject elsewhere (the camera or the page moved).
// Never throws for any bitmap.
TDetectedSubject DetectSubjectNear(const TBitmap32& uprightPhoto, const TQuad& previous,
                                   double drift = kFixedCameraDrift);

// Points a handle may snap to while it is dragged: the detected subject's
// corners, crossings of long straight edges, and strong corners.
class TSnapTargets {
public:
    struct TTarget {
        TPlanePoint Point;
        double Strength = 0; // larger is stronger; the subject's corners are strongest
    };

    TSnapTargets() = default;
    explicit TSnapTargets(std::vector<TTarget> targets) : targets_(std::move(targets)) {}

    // Looks for the targets in the photo (about the cost of DetectSubject).
    // Never throws for any bitmap; an empty or tiny photo gives no targets.
    static TSnapTargets Find(const TBitmap32& uprightPhoto);

    // The strongest target within `radius` photo pixels of `p` (the nearest
    // one among equally strong targets), or nullopt when there is none.
    std::optional<TPlanePoint> Snap(TPlanePoint p, double radius) const;

    const std::vector<TTarget>& Targets() const { return targets_; }

private:
    std::vector<TTarget> targets_;
};

} // namespace quadrata::detect
