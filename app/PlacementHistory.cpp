/*
 * Keeps the placement of a source image and its undo/redo history. An orientation is a
 * quarter-turn count from 0 to 3 and a mirror flag, and turning and mirroring are done by modular
 * arithmetic on these. SamePlacement compares two states field by field. TPlacementHistory holds a
 * linear list of states, each with the name of the step that led to it, and a position in that
 * list. Recording a state drops any redo states and caps the list at kMaxSteps undo steps.
 */
#include "PlacementHistory.h"

namespace quadrata {

TSourceOrientation TSourceOrientation::TurnedRight(int AQuarters) const {
    // The second modulo keeps negative turns in 0..3. For example, Turns 1 with AQuarters -3 gives
    // (1 - 3) % 4 = -2, then -2 + 4 = 2, and 2 % 4 = 2.
    return {((Turns + AQuarters) % 4 + 4) % 4, Mirrored};
}

TSourceOrientation TSourceOrientation::MirroredHorizontally() const {
    // A mirror after r turns is the same as -r turns after a mirror.
    return {(4 - Turns) % 4, !Mirrored};
}

TSourceOrientation TSourceOrientation::MirroredVertically() const {
    // A vertical mirror is a horizontal one followed by a half turn.
    return MirroredHorizontally().TurnedRight(2);
}

namespace {

bool samePoint(TPlanePoint a, TPlanePoint b) {
    return a.X == b.X && a.Y == b.Y;
}

} // namespace

bool SamePlacement(const TPlacementState& A, const TPlacementState& B) {
    // The guide counts are compared here, before the loop below indexes both guide lists.
    if (A.SubjectMode != B.SubjectMode || A.HasSubject != B.HasSubject || A.AspectIndex != B.AspectIndex ||
        A.RealWidthMm != B.RealWidthMm || A.RealHeightMm != B.RealHeightMm || A.RealUnit != B.RealUnit ||
        A.MarkerModel != B.MarkerModel || A.SubjectModel != B.SubjectModel || A.SpreadPage != B.SpreadPage ||
        !(A.Orientation == B.Orientation) || !samePoint(A.FrameTopLeft, B.FrameTopLeft) ||
        !samePoint(A.FrameBottomRight, B.FrameBottomRight) || A.UprightMode != B.UprightMode ||
        A.UprightCrop != B.UprightCrop || A.Guides.size() != B.Guides.size())
        return false;
    // Guides must match in the same order. The same guides in another order count as a different
    // placement.
    for (std::size_t i = 0; i < A.Guides.size(); ++i)
        if (A.Guides[i].Vertical != B.Guides[i].Vertical || !samePoint(A.Guides[i].A, B.Guides[i].A) ||
            !samePoint(A.Guides[i].B, B.Guides[i].B))
            return false;
    for (std::size_t i = 0; i < 4; ++i)
        if (!samePoint(A.Markers[i], B.Markers[i]) || (A.HasSubject && !samePoint(A.Subject[i], B.Subject[i])))
            return false;
    return true;
}

void TPlacementHistory::Reset(const TPlacementState& AState) {
    // The starting state is named with an empty string, and UndoName never returns that name
    // because Undo is not possible at position 0.
    states_.assign(1, AState);
    names_.assign(1, std::string());
    position_ = 0;
}

bool TPlacementHistory::Record(const TPlacementState& AState, const std::string& AWhat) {
    // Record reads the state at position_, so Reset must have stored one first. An unchanged
    // placement adds no step and returns false.
    if (SamePlacement(AState, states_[position_]))
        return false;
    // Recording a new step drops every state after the current one, so no redo is left.
    states_.resize(position_ + 1);
    names_.resize(position_ + 1);
    states_.push_back(AState);
    names_.push_back(AWhat);
    // The list holds at most kMaxSteps + 1 states, which is kMaxSteps undo steps. When it grows
    // past that, the oldest state and its name are dropped.
    if (states_.size() > kMaxSteps + 1) {
        states_.erase(states_.begin());
        names_.erase(names_.begin());
    }
    position_ = states_.size() - 1;
    return true;
}

std::string TPlacementHistory::UndoName() const {
    // names_[i] is the name of the step that led to state i, so undo reports the name at the
    // current position and redo reports the next one.
    return CanUndo() ? names_[position_] : std::string();
}

std::string TPlacementHistory::RedoName() const {
    return CanRedo() ? names_[position_ + 1] : std::string();
}

std::optional<TPlacementState> TPlacementHistory::Undo() {
    if (!CanUndo())
        return std::nullopt;
    return states_[--position_];
}

std::optional<TPlacementState> TPlacementHistory::Redo() {
    if (!CanRedo())
        return std::nullopt;
    return states_[++position_];
}

} // namespace quadrata
