// A fixed camera's batch (a copy stand, a tripod, a book cradle): every page
// lies about where the earlier one lay, so the pages the search is sure of
// settle the ones it is not (low contrast, a finger over an edge, a page
// that fills the frame).
#pragma once

#include "SubjectDetector.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace quadrata::detect {

// One page of the batch as its own search left it.
struct TRigPage {
    std::optional<TDetectedSubject> Found; // nullopt: nothing found
    // The upright photo's size; 0 x 0 when it could not be opened (such a
    // page neither gives nor takes a placement).
    std::int32_t Width = 0;
    std::int32_t Height = 0;
};

struct TRigSettled {
    // The page's subject; nullopt when nothing was found and no sure page
    // of the same size lends its placement.
    std::optional<TDetectedSubject> Subject;
    // The page whose placement was carried over (an index into the batch),
    // when one was.
    std::optional<std::size_t> From;
};

// Settles the batch, pages in the order they were taken:
// - a sure page (found, not flagged) keeps its find; it is flagged when the
//   sure pages on both sides agree with each other and not with it (a sure
//   but wrong find, or the rig moved for one page only);
// - any other page takes the placement of the nearest sure page of the same
//   photo size (the earlier one of two as near), or its own find when every
//   corner of that lies within `drift` of the placement (it places this page
//   better); it is flagged when the nearest sure pages before and after it
//   disagree (the rig moved in between, so either placement may be wrong);
// - with no sure page of its size, a page keeps what its search gave.
// Corners "agree" when each lies within `drift` times the photo's diagonal
// of the other's.
std::vector<TRigSettled> SettleRig(const std::vector<TRigPage>& pages, double drift = kFixedCameraDrift);

} // namespace quadrata::detect
