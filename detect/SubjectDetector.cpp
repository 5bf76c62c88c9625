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

// Whether every corner of `inner` lies inside `outer` or within `tolerance` of it.
bool Holds(const TCyclicQuad& outer, const TCyclicQuad& inner, double tolerance) {
    std::vector<cv::Point2f> contour;
    for (const cv::Point2d& p : outer)
        contour.emplace_back(float(p.x), float(p.y));
    return std::all_of(inner.begin(), inner.end(), [&](const cv::Point2d& p) {
        return cv::pointPolygonTest(contour, cv::Point2f(float(p.x), float(p.y)), true) >= -tolerance;
    });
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
TQuadScore FullScore(const TReduced& r, const TCyclicQuad& q, double spacing = 2) {
    TQuadScore s = ScoreQuad(r, q, spacing, 0);
    if (s.Valid && s.Support < 0.97) {
        // A curled page bends one way: two opposite sides curve, the
        // other two stay straight.
        TQuadScore curved = ScoreQuad(r, q, spacing, 0.045, 0b0101);
        if (const TQuadScore other = ScoreQuad(r, q, spacing, 0.045, 0b1010); other.Score > curved.Score)
            curved = other;
        curved.Support *= 0.92;
        curved.Score *= 0.92;
        if (curved.Score > s.Score)
            s = curved;
    }
    return s;
}

// A corner found on the reduced copy, placed again in the photo itself: the
// gradient-weighted centre of the corner within a window of about two
// reduced pixels around it.
TPlanePoint RefineCornerOnPhoto(const TBitmap32& photo, const TReduced& r, cv::Point2f reduced) {
    const TPlanePoint p = r.ToPhoto(reduced);
    if (r.Factor <= 1)
        return p;
    const int half = int(2 * r.Factor) + 4;
    const int cx = int(p.X), cy = int(p.Y);
    if (cx - half < 0 || cy - half < 0 || cx + half >= photo.Width() || cy + half >= photo.Height())
        return p;
    cv::Mat gray(2 * half + 1, 2 * half + 1, CV_8U);
    for (int y = 0; y < gray.rows; ++y) {
        const std::uint32_t* row = photo.ScanLine(cy - half + y) + (cx - half);
        std::uint8_t* g = gray.ptr<std::uint8_t>(y);
        for (int x = 0; x < gray.cols; ++x)
            g[x] = std::uint8_t((PixelRed(row[x]) * 77 + PixelGreen(row[x]) * 150 + PixelBlue(row[x]) * 29) >> 8);
    }
    std::vector<cv::Point2f> pt{cv::Point2f(float(p.X - 0.5 - (cx - half)), float(p.Y - 0.5 - (cy - half)))};
    const int win = std::min(half - 2, int(r.Factor) + 2);
    cv::cornerSubPix(gray, pt, cv::Size(win, win), cv::Size(-1, -1),
                     cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 20, 0.05));
    const TPlanePoint q{pt[0].x + 0.5 + (cx - half), pt[0].y + 0.5 + (cy - half)};
    // A corner that wandered off was no corner at this scale.
    return std::hypot(q.X - p.X, q.Y - p.Y) <= 1.5 * r.Factor ? q : p;
}

} // namespace

bool FindBestQuad(const TReduced& r, TBestQuad& out) {
    std::vector<TCyclicQuad> candidates;
    AddContourCandidates(r, candidates);
    // Outlines are few and the only candidates that follow a curled page's
    // corners, so they are given the curved look from the start; the many
    // crossings of straight lines are only looked at straight.
    const std::size_t outlines = candidates.size();
    AddLineCandidates(r, candidates);
    // A quick look at every candidate, a closer one at the best few.
    std::vector<TRanked> ranked;
    ranked.reserve(candidates.size());
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const TQuadScore s = i < outlines ? FullScore(r, candidates[i], 6) : ScoreQuad(r, candidates[i], 6, 0);
        if (s.Valid && s.Support > 0.25)
            ranked.push_back({candidates[i], s});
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
    // The larger one has to hold the smaller: an outline reaching out past
    // the best one's corners on one side while falling short of them on
    // another is a different shape, not the whole of this one.
    const TRanked* chosen = &ranked.front();
    // An outline the frame cuts (a spread running out of the picture) does
    // not take the place of a whole one it holds (one page of it).
    for (const TRanked& c : ranked)
        if (c.Score.Support >= ranked.front().Score.Support - 0.05 && (!c.Score.Cut() || chosen->Score.Cut()) &&
            QuadArea(c.Quad) > 1.15 * QuadArea(chosen->Quad) && Holds(c.Quad, chosen->Quad, 3))
            chosen = &c;
    out = {chosen->Quad, chosen->Score};
    return true;
}

double Confidence(const TReduced& r, const TBestQuad& best) {
    const TCyclicQuad& q = best.Quad;
    double c = best.Score.Support;
    // Sides that are drawn lines rather than steps (a box or a column
    // printed on the page, a fold), and sides along the frame's border
    // (nothing beyond them shows that the page ends there).
    std::array<double, 4> share;
    const std::array<double, 4> steps = SideSteps(r, q, &share);
    for (int i = 0; i < 4; ++i)
        c -= steps[std::size_t(i)] < 0 ? 0.2 : 0.3 * std::max(0.0, 0.9 - share[std::size_t(i)]);
    // Edges running on past the corners: lines crossing a building, a window
    // or furniture rather than a page's outline.
    c -= 0.5 * std::max(0.0, RunOnPastCorners(r, q) - 0.3);
    // A small outline is more often a detail of the scene than the subject.
    const double areaShare = QuadArea(q) / (double(r.G.cols) * r.G.rows);
    c -= std::max(0.0, 0.15 - areaShare);
    // A corner on the frame's border may be the frame cutting the page.
    double border = 1e9;
    for (const cv::Point2d& p : q)
        border = std::min({border, p.x, p.y, r.G.cols - 1 - p.x, r.G.rows - 1 - p.y});
    if (border < 5)
        c -= 0.05;
    // The frame cuts the outline: the part of the page outside the picture
    // is lost, which a person should see.
    if (best.Score.Cut() || areaShare < kSmallAreaShare)
        c = std::min(c, kReviewBelow - 0.05);
    return std::clamp(c, 0.0, 1.0);
}

bool IsSubject(const TReduced& r, const TBestQuad& best) {
    if (best.Score.Support < kMinSupport)
        return false;
    return best.Score.Support >= kFirmSupport || RunOnPastCorners(r, best.Quad) <= kMaxRunOn;
}

} // namespace internal

std::optional<TDetectedSubject> DetectSubject(const TBitmap32& uprightPhoto) {
    using namespace internal;
    try {
        TReduced r;
        if (!ReducePhoto(uprightPhoto, r))
            return std::nullopt;
        TBestQuad best;
        if (!FindBestQuad(r, best) || !IsSubject(r, best))
            return std::nullopt;
        const std::array<TPlanePoint, 4> c = RefineOnPhoto(uprightPhoto, r, best.Quad);
        TDetectedSubject d;
        d.Corners = {c[0], c[1], c[3], c[2]};
        d.Confidence = Confidence(r, best);
        d.Review = d.Confidence < kReviewBelow;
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

TDetectedSubject DetectSubjectNear(const TBitmap32& uprightPhoto, const TQuad& previous, double drift) {
    const std::optional<TDetectedSubject> found = DetectSubject(uprightPhoto);
    const double reach = drift * std::hypot(double(uprightPhoto.Width()), double(uprightPhoto.Height()));
    if (found) {
        bool near = true;
        for (std::size_t i = 0; i < 4; ++i)
            near =
                near && std::hypot(found->Corners[i].X - previous[i].X, found->Corners[i].Y - previous[i].Y) <= reach;
        if (near)
            return *found;
    }
    // The placement carried over: as sure as the rig, unless a sure find
    // elsewhere says the rig moved.
    TDetectedSubject kept;
    kept.Corners = previous;
    kept.Confidence = kReviewBelow;
    kept.Review = found && !found->Review;
    return kept;
}

TSnapTargets TSnapTargets::Find(const TBitmap32& uprightPhoto) {
    using namespace internal;
    TSnapTargets t;
    try {
        TReduced r;
        if (!ReducePhoto(uprightPhoto, r))
            return t;
        TBestQuad best;
        if (FindBestQuad(r, best) && IsSubject(r, best)) {
            const std::array<TPlanePoint, 4> c = RefineOnPhoto(uprightPhoto, r, best.Quad);
            for (const TPlanePoint& p : c)
                t.targets_.push_back({p, 2.0 + best.Score.Support});
        }
        // Strong corners of the reduced copy (strongest first), placed again in the photo.
        std::vector<cv::Point2f> corners;
        cv::goodFeaturesToTrack(r.Gray, corners, 200, 0.05, 6);
        for (std::size_t i = 0; i < corners.size(); ++i)
            t.targets_.push_back(
                {RefineCornerOnPhoto(uprightPhoto, r, corners[i]), 1.0 - double(i) / double(corners.size() + 1)});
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
