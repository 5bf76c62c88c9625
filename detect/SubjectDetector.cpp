// The detector's pipeline: reduce, gather candidates, score, refine.
#include "SubjectDetector.h"

#include "DetectInternal.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace quadrata::detect {

namespace internal {

namespace {

struct TRanked {
    TCyclicQuad Quad;
    TQuadScore Score;
};

bool SameQuad(const TCyclicQuad& a, const TCyclicQuad& b, double tolerance) {
    for (int i = 0; i < 4; ++i)
        if (std::hypot(a[i].x - b[i].x, a[i].y - b[i].y) > tolerance)
            return false;
    return true;
}

// The best `keep` of `ranked` (sorted, best first), leaving out near copies.
void KeepBest(std::vector<TRanked>& ranked, std::size_t keep) {
    std::sort(ranked.begin(), ranked.end(),
              [](const TRanked& a, const TRanked& b) { return a.Score.Score > b.Score.Score; });
    std::vector<TRanked> kept;
    for (const TRanked& c : ranked) {
        if (kept.size() >= keep)
            break;
        if (std::none_of(kept.begin(), kept.end(), [&](const TRanked& k) { return SameQuad(k.Quad, c.Quad, 2.5); }))
            kept.push_back(c);
    }
    ranked = std::move(kept);
}

// Straight sides, or sides curving like a curled page's (a little less credit).
TQuadScore FullScore(const TReduced& r, const TCyclicQuad& q) {
    TQuadScore s = ScoreQuad(r, q, 2, 0);
    if (s.Valid && s.Support < 0.97) {
        TQuadScore curved = ScoreQuad(r, q, 2, 0.045);
        curved.Support *= 0.92;
        curved.Score *= 0.92;
        if (curved.Score > s.Score)
            s = curved;
    }
    return s;
}

} // namespace

bool FindBestQuad(const TReduced& r, TBestQuad& out) {
    std::vector<TCyclicQuad> candidates;
    AddContourCandidates(r, candidates);
    AddLineCandidates(r, candidates);
    // A quick look at every candidate, a closer one at the best few.
    std::vector<TRanked> ranked;
    ranked.reserve(candidates.size());
    for (const TCyclicQuad& q : candidates) {
        const TQuadScore s = ScoreQuad(r, q, 6, 0);
        if (s.Valid && s.Support > 0.25)
            ranked.push_back({q, s});
    }
    KeepBest(ranked, 30);
    for (TRanked& c : ranked)
        c.Score = FullScore(r, c.Quad);
    KeepBest(ranked, 6);
    if (ranked.empty())
        return false;
    // Pulled onto their edges and scored again: a candidate from a coarse
    // outline may only show its real support once it sits on it.
    for (TRanked& c : ranked) {
        const TCyclicQuad refined = RefineOnReduced(r, c.Quad);
        const TQuadScore s = FullScore(r, refined);
        if (s.Valid && s.Score >= c.Score.Score)
            c = {refined, s};
    }
    KeepBest(ranked, 6);
    // Among outlines backed about as well as the best, the largest is the
    // subject: the part of a page outside a shadow, a picture printed on
    // it or a table drawn on it are outlined as clearly as the page itself.
    const TRanked* chosen = &ranked.front();
    for (const TRanked& c : ranked)
        if (c.Score.Support >= ranked.front().Score.Support - 0.05 && QuadArea(c.Quad) > 1.15 * QuadArea(chosen->Quad))
            chosen = &c;
    out = {chosen->Quad, chosen->Score};
    return true;
}

} // namespace internal

std::optional<TDetectedSubject> DetectSubject(const TBitmap32& uprightPhoto) {
    using namespace internal;
    try {
        TReduced r;
        if (!ReducePhoto(uprightPhoto, r))
            return std::nullopt;
        TBestQuad best;
        if (!FindBestQuad(r, best) || best.Score.Support < kMinSupport)
            return std::nullopt;
        const std::array<TPlanePoint, 4> c = RefineOnPhoto(uprightPhoto, r, best.Quad);
        TDetectedSubject d;
        d.Corners = {c[0], c[1], c[3], c[2]};
        d.Confidence = std::clamp(best.Score.Support, 0.0, 1.0);
        for (const TPlanePoint& p : d.Corners)
            if (!std::isfinite(p.X) || !std::isfinite(p.Y))
                return std::nullopt;
        return d;
    } catch (const cv::Exception&) {
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

TSnapTargets TSnapTargets::Find(const TBitmap32& uprightPhoto) {
    using namespace internal;
    TSnapTargets t;
    try {
        TReduced r;
        if (!ReducePhoto(uprightPhoto, r))
            return t;
        TBestQuad best;
        if (FindBestQuad(r, best) && best.Score.Support >= kMinSupport) {
            const std::array<TPlanePoint, 4> c = RefineOnPhoto(uprightPhoto, r, best.Quad);
            for (const TPlanePoint& p : c)
                t.targets_.push_back({p, 2.0 + best.Score.Support});
        }
        // Strong corners of the reduced copy, placed to a fraction of its pixel.
        std::vector<cv::Point2f> corners;
        cv::goodFeaturesToTrack(r.Gray, corners, 200, 0.05, 6);
        if (!corners.empty())
            cv::cornerSubPix(r.Gray, corners, cv::Size(3, 3), cv::Size(-1, -1),
                             cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 20, 0.03));
        for (std::size_t i = 0; i < corners.size(); ++i)
            t.targets_.push_back({r.ToPhoto(corners[i]), 1.0 - double(i) / double(corners.size() + 1)});
    } catch (const cv::Exception&) {
        t.targets_.clear();
    } catch (const std::bad_alloc&) {
        t.targets_.clear();
    }
    return t;
}

std::optional<TPlanePoint> TSnapTargets::Snap(TPlanePoint p, double radius) const {
    if (!(radius > 0) || !std::isfinite(p.X) || !std::isfinite(p.Y))
        return std::nullopt;
    const TTarget* chosen = nullptr;
    double chosenDist = 0;
    for (const TTarget& t : targets_) {
        const double dist = std::hypot(t.Point.X - p.X, t.Point.Y - p.Y);
        if (dist > radius)
            continue;
        if (!chosen || t.Strength > chosen->Strength || (t.Strength == chosen->Strength && dist < chosenDist)) {
            chosen = &t;
            chosenDist = dist;
        }
    }
    if (!chosen)
        return std::nullopt;
    return chosen->Point;
}

} // namespace quadrata::detect
