/*
 * Reconciles per-page subject finds across a fixed-camera batch. For each page, SettleRig scans
 * outward for the nearest sure page of the same size before and after it. It then uses agree, a
 * per-corner distance test against a reach scaled by the photo diagonal, to keep, flag or replace
 * that page's find. Only sure pages lend placements, so the result does not depend on the order
 * pages are settled in.
 */
#include "FixedCamera.h"

#include <algorithm>
#include <cmath>

namespace quadrata::detect {

namespace {

bool isSure(const TRigPage& p) {
    return p.Found && !p.Found->Review && p.Width > 0 && p.Height > 0;
}

bool sameSize(const TRigPage& a, const TRigPage& b) {
    return a.Width == b.Width && a.Height == b.Height;
}

// Written as !(d <= reach) so that a NaN distance counts as disagreement.
bool agree(const TQuad& a, const TQuad& b, double reach) {
    for (std::size_t i = 0; i < 4; ++i)
        if (!(std::hypot(a[i].X - b[i].X, a[i].Y - b[i].Y) <= reach))
            return false;
    return true;
}

} // namespace

std::vector<TRigSettled> SettleRig(const std::vector<TRigPage>& pages, double drift) {
    const std::size_t n = pages.size();
    // The nearest sure page of the same size on each side of every page.
    auto nearestBefore = [&](std::size_t i) -> std::optional<std::size_t> {
        for (std::size_t j = i; j-- > 0;)
            if (isSure(pages[j]) && sameSize(pages[j], pages[i]))
                return j;
        return std::nullopt;
    };
    auto nearestAfter = [&](std::size_t i) -> std::optional<std::size_t> {
        for (std::size_t j = i + 1; j < n; ++j)
            if (isSure(pages[j]) && sameSize(pages[j], pages[i]))
                return j;
        return std::nullopt;
    };

    std::vector<TRigSettled> settled(n);
    for (std::size_t i = 0; i < n; ++i) {
        const TRigPage& page = pages[i];
        TRigSettled& out = settled[i];
        out.Subject = page.Found;
        // A page that could not be opened keeps its own find and has no From.
        if (page.Width <= 0 || page.Height <= 0)
            continue;
        // For example, drift 0.01 on a 3000 x 4000 photo (diagonal 5000) gives a reach of 50
        // pixels.
        const double reach = drift * std::hypot(double(page.Width), double(page.Height));
        const std::optional<std::size_t> before = nearestBefore(i), after = nearestAfter(i);
        const bool sidesDisagree =
            before && after && !agree(pages[*before].Found->Corners, pages[*after].Found->Corners, reach);

        if (isSure(page)) {
            // Flagged only when both neighbours agree with each other; if they disagree, neither
            // can judge this page.
            if (before && after && !sidesDisagree && !agree(page.Found->Corners, pages[*before].Found->Corners, reach))
                out.Subject->Review = true;
            continue;
        }
        if (!before && !after)
            continue;
        // Equal distances go to the earlier page: with before 3, page 5 and after 7, both gaps are
        // 2, so page 3 is chosen.
        const std::size_t from = !after || (before && i - *before <= *after - i) ? *before : *after;
        const TQuad& placement = pages[from].Found->Corners;
        TDetectedSubject subject;
        if (page.Found && agree(page.Found->Corners, placement, reach)) {
            subject = *page.Found;
            // An own find that matches the placement is lifted to at least kReviewBelow, so low
            // confidence alone does not flag it.
            subject.Confidence = std::max(subject.Confidence, kReviewBelow);
        } else {
            subject.Corners = placement;
            subject.Confidence = kReviewBelow;
            out.From = from;
        }
        // This replaces any Review flag from the page's own search.
        subject.Review = sidesDisagree;
        out.Subject = subject;
    }
    return settled;
}

} // namespace quadrata::detect
