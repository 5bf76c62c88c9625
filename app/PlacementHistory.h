// Undo and redo of the placement: every change is recorded as the whole
// placement after it with the name of what changed, so undoing one step
// puts back the state before it, however it was reached.
#pragma once

#include "SubjectPlacement.h"
#include "Upright.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace quadrata {

// A turn or mirror of the source as one of the eight orientations: first a
// horizontal mirror when Mirrored, then Turns quarter turns to the right.
struct TSourceOrientation {
    int Turns = 0; // 0 .. 3
    bool Mirrored = false;
    friend bool operator==(const TSourceOrientation&, const TSourceOrientation&) = default;
    TSourceOrientation TurnedRight(int AQuarters) const;
    TSourceOrientation MirroredHorizontally() const;
    TSourceOrientation MirroredVertically() const;
};

// Everything a placement change can touch. Marker centres and the frame are
// in view coordinates of the fitted view; the subject corners in photo pixels.
struct TPlacementState {
    bool SubjectMode = false;
    std::array<TPlanePoint, 4> Markers{};
    TPlanePoint FrameTopLeft{};
    TPlanePoint FrameBottomRight{};
    bool HasSubject = false;
    TQuad Subject{};
    int AspectIndex = 0;
    // The real size behind the Real Size choice: millimetres, unit 0 mm, 1 cm, 2 in.
    double RealWidthMm = 210;
    double RealHeightMm = 297;
    int RealUnit = 0;
    TSourceOrientation Orientation{};
    // Each mode's warp model (TWarpModel).
    int MarkerModel = 0;
    int SubjectModel = 1;
    // The page of an open book's spread (TSpreadPage: 0 the whole subject, 1 left, 2 right).
    int SpreadPage = 0;
    // Upright: the mode (TUprightMode, -1 none), the guide lines in photo
    // coordinates and whether the result is cropped.
    int UprightMode = -1;
    std::vector<upright::TGuide> Guides;
    bool UprightCrop = true;
};

bool SamePlacement(const TPlacementState& A, const TPlacementState& B);

class TPlacementHistory {
public:
    // Forgets every step; AState is where the new history starts.
    void Reset(const TPlacementState& AState);
    // Records a change to AState named AWhat; a state equal to the current
    // one records nothing (a click without a move). Clears the redo steps.
    bool Record(const TPlacementState& AState, const std::string& AWhat);
    // Replaces the current state without a new step (a change that
    // completes the step that led to it, such as corners found later).
    void Amend(const TPlacementState& AState) { states_[position_] = AState; }
    bool CanUndo() const { return position_ > 0; }
    bool CanRedo() const { return position_ + 1 < states_.size(); }
    // What Undo and Redo would take back or do again; empty when nothing.
    std::string UndoName() const;
    std::string RedoName() const;
    // The state to go to, or nullopt when there is nothing to undo or redo.
    std::optional<TPlacementState> Undo();
    std::optional<TPlacementState> Redo();
    const TPlacementState& Current() const { return states_[position_]; }
    // Carries the view coordinates of every kept state through AMap (the
    // source view was resized).
    template <typename F> void Rescale(F&& AMap) {
        for (TPlacementState& s : states_) {
            for (TPlanePoint& m : s.Markers)
                m = AMap(m);
            s.FrameTopLeft = AMap(s.FrameTopLeft);
            s.FrameBottomRight = AMap(s.FrameBottomRight);
        }
    }
    // Steps kept; the oldest go first beyond it.
    static constexpr std::size_t kMaxSteps = 500;

private:
    std::vector<TPlacementState> states_{TPlacementState{}};
    std::vector<std::string> names_{std::string()}; // names_[i]: what led to states_[i]
    std::size_t position_ = 0;
};

} // namespace quadrata
