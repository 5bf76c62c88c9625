// The detector's pipeline: reduce, gather candidates, score, refine.
#include "SubjectDetector.h"

#include "DetectInternal.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace quadrata::detect {

namespace internal {

bool FindBestQuad(const TReduced& r, TBestQuad& out) {
    std::vector<TCyclicQuad> candidates;
    AddContourCandidates(r, candidates);
    AddLineCandidates(r, candidates);
    struct TRanked {
        TCyclicQuad Quad;
        TQuadScore Score;
    };
    std::vector<TRanked> ranked;
    ranked.reserve(candidates.size());
    for (const TCyclicQuad& q : candidates) {
        const TQuadScore s = ScoreQuad(r, q);
        if (s.Valid && s.Support > 0.2)
            ranked.push_back({q, s});
    }
    if (ranked.empty())
        return false;
    std::sort(ranked.begin(), ranked.end(),
              [](const TRanked& a, const TRanked& b) { return a.Score.Score > b.Score.Score; });
    // The best few are pulled onto their edges and scored again: a candidate
    // from a coarse outline may only show its real support once it sits on it.
    const std::size_t keep = std::min<std::size_t>(ranked.size(), 6);
    bool any = false;
    for (std::size_t i = 0; i < keep; ++i) {
        const TCyclicQuad refined = RefineOnReduced(r, ranked[i].Quad);
        TQuadScore s = ScoreQuad(r, refined);
        TCyclicQuad q = refined;
        if (!s.Valid || s.Score < ranked[i].Score.Score) {
            s = ranked[i].Score;
            q = ranked[i].Quad;
        }
        if (!any || s.Score > out.Score.Score) {
            out = {q, s};
            any = true;
        }
    }
    return any;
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
