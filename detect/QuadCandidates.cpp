// Where candidate quadrilaterals come from. No single edge map finds every
// subject: a faint page on a light table needs a low threshold, a page on a
// patterned cloth a high one, a dark card on a dark mat the colour channels,
// and a page whose outline is broken by fingers or merged with the background
// only shows as four long straight lines. So candidates are gathered from
// several maps and all are scored the same way afterwards.
#include "DetectInternal.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace quadrata::detect::internal {

namespace {

// A four-cornered outline of a contour: its convex hull simplified until four
// corners are left, if that happens before the simplification gets coarse.
void QuadsFromContour(const std::vector<cv::Point>& contour, double minArea, std::vector<TCyclicQuad>& out) {
    std::vector<cv::Point> hull;
    cv::convexHull(contour, hull);
    if (hull.size() < 4 || cv::contourArea(hull) < minArea)
        return;
    const double perimeter = cv::arcLength(hull, true);
    std::vector<cv::Point> approx;
    for (double eps : {0.01, 0.02, 0.035, 0.05, 0.08}) {
        cv::approxPolyDP(hull, approx, eps * perimeter, true);
        if (approx.size() <= 4)
            break;
    }
    if (approx.size() != 4)
        return;
    TCyclicQuad q;
    for (int i = 0; i < 4; ++i)
        q[i] = cv::Point2d(approx[std::size_t(i)].x, approx[std::size_t(i)].y);
    out.push_back(Normalised(q));
}

void QuadsFromEdgeMap(const cv::Mat& edges, double minArea, std::vector<TCyclicQuad>& out) {
    cv::Mat closed;
    cv::dilate(edges, closed, cv::Mat(), cv::Point(-1, -1), 1);
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(closed, contours, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE);
    for (const auto& c : contours) {
        const cv::Rect box = cv::boundingRect(c);
        if (double(box.width) * box.height < minArea)
            continue;
        QuadsFromContour(c, minArea, out);
    }
}

} // namespace

void AddContourCandidates(const TReduced& r, std::vector<TCyclicQuad>& out) {
    const double minArea = kLeastAreaShare * r.Gray.cols * r.Gray.rows;
    // The 16-bit Sobel is four times the gradient the scores use.
    for (double k : {0.7, 1.5, 3.0}) {
        const double high = 4 * k * r.EdgeLevel;
        cv::Mat edges;
        cv::Canny(r.Dx, r.Dy, edges, 0.5 * high, high, true);
        QuadsFromEdgeMap(edges, minArea, out);
    }
    // Brightness segmentation: a page much lighter (or darker) than what is
    // around it is one region, whatever is printed on it.
    cv::Mat grayBlur, mask;
    cv::GaussianBlur(r.Gray, grayBlur, cv::Size(7, 7), 2.0);
    cv::threshold(grayBlur, mask, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    cv::morphologyEx(mask, mask, cv::MORPH_OPEN, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5)));
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<std::vector<cv::Point>> contours;
        cv::findContours(mask, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
        for (const auto& c : contours)
            QuadsFromContour(c, minArea, out);
        cv::bitwise_not(mask, mask);
    }
}

namespace {

// A straight edge gathered from the segments lying along it.
struct TEdgeLine {
    cv::Point2d Point; // a point on the line
    cv::Point2d Dir;   // unit direction
    double Length = 0; // summed length of its segments
};

double AngleBetween(cv::Point2d a, cv::Point2d b) {
    return std::acos(std::min(1.0, std::abs(a.x * b.x + a.y * b.y)));
}

std::vector<TEdgeLine> MergeSegments(const std::vector<cv::Vec4i>& segments) {
    std::vector<std::pair<double, cv::Vec4i>> bySize;
    for (const cv::Vec4i& s : segments)
        bySize.push_back({std::hypot(s[2] - s[0], s[3] - s[1]), s});
    std::sort(bySize.begin(), bySize.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    // On a patterned background the short segments are countless and none of
    // them makes a subject's side.
    if (bySize.size() > 200)
        bySize.resize(200);
    std::vector<TEdgeLine> lines;
    for (const auto& [len, s] : bySize) {
        const cv::Point2d a(s[0], s[1]), b(s[2], s[3]);
        const cv::Point2d dir = (b - a) * (1 / len);
        const cv::Point2d mid = 0.5 * (a + b);
        bool merged = false;
        for (TEdgeLine& l : lines) {
            const cv::Point2d d = mid - l.Point;
            const double off = std::abs(d.x * l.Dir.y - d.y * l.Dir.x);
            if (AngleBetween(dir, l.Dir) < 2.5 * CV_PI / 180 && off < 3) {
                l.Length += len;
                merged = true;
                break;
            }
        }
        if (!merged)
            lines.push_back({mid, dir, len});
    }
    return lines;
}

// Where along the line, across the whole picture, an edge runs along it:
// running counts of the samples (one per reduced pixel from First) backed by
// an edge brighter on one side (Pos) or the other (Neg). A quadrilateral's
// side on this line then reads its support in constant time.
struct TLineProfile {
    double First = 0;
    std::vector<int> Pos{0}, Neg{0};

    int Samples() const { return int(Pos.size()) - 1; }
    // Share of the stretch between the line parameters a and b backed by an
    // edge of one sign (edges of the other sign count a little over half,
    // as in ScoreQuad); the ends are left out, where neighbouring sides meet.
    // With `inside`, only the stretch's part inside the picture counts.
    double Support(double a, double b, bool inside = false) const {
        if (a > b)
            std::swap(a, b);
        const double len = b - a;
        const double from = a + 0.04 * len - First, to = b - 0.04 * len - First;
        double count = to - from;
        if (!(count >= 1))
            return 0;
        const int i0 = std::clamp(int(std::ceil(from)), 0, Samples());
        const int i1 = std::clamp(int(std::floor(to)) + 1, 0, Samples());
        if (i1 <= i0)
            return 0;
        if (inside)
            count = i1 - i0;
        const int pos = Pos[std::size_t(i1)] - Pos[std::size_t(i0)], neg = Neg[std::size_t(i1)] - Neg[std::size_t(i0)];
        return std::min(1.0, (std::max(pos, neg) + 0.6 * std::min(pos, neg)) / count);
    }
};

// How much of the line, across the whole picture, runs along an edge whose
// brighter side stays the same: a page's side scores its full length, a line
// of text (dark letters on light paper, edges of both signs, gaps) far less.
double EdgeLength(const TReduced& r, const TEdgeLine& l, TLineProfile& profile) {
    const double w = r.G.cols, h = r.G.rows;
    const cv::Point2d n(-l.Dir.y, l.Dir.x);
    // The stretch of the line inside the picture.
    double lo = -1e9, hi = 1e9;
    const double p[2] = {l.Point.x, l.Point.y}, d[2] = {l.Dir.x, l.Dir.y}, size[2] = {w - 1, h - 1};
    for (int a = 0; a < 2; ++a) {
        if (std::abs(d[a]) < 1e-12) {
            if (p[a] < 0 || p[a] > size[a])
                return 0;
            continue;
        }
        double t0 = (0 - p[a]) / d[a], t1 = (size[a] - p[a]) / d[a];
        if (t0 > t1)
            std::swap(t0, t1);
        lo = std::max(lo, t0);
        hi = std::min(hi, t1);
    }
    profile.First = lo;
    int pos = 0, neg = 0;
    for (double t = lo; t <= hi; t += 1) {
        const cv::Point2d q = l.Point + t * l.Dir;
        float best = 0;
        for (int o = -1; o <= 1; ++o) {
            const int x = int(std::lround(q.x + o * n.x)), y = int(std::lround(q.y + o * n.y));
            if (x < 0 || y < 0 || x >= r.G.cols || y >= r.G.rows)
                continue;
            const cv::Vec2f g = r.G.at<cv::Vec2f>(y, x);
            const float gx = g[0], gy = g[1];
            const float across = float(gx * n.x + gy * n.y);
            if (std::abs(across) >= r.EdgeLevel && across * across >= 0.81f * (gx * gx + gy * gy) &&
                std::abs(across) > std::abs(best))
                best = across;
        }
        pos += best > 0;
        neg += best < 0;
        profile.Pos.push_back(pos);
        profile.Neg.push_back(neg);
    }
    return std::max(pos, neg) + 0.6 * std::min(pos, neg);
}

} // namespace

// Lines kept per direction, and quadrilaterals of them passed on to be scored.
constexpr std::size_t kLinesPerDirection = 24;
constexpr std::size_t kLineQuadsKept = 150;

void AddLineCandidates(const TReduced& r, std::vector<TCyclicQuad>& out) {
    const int w = r.Gray.cols, h = r.Gray.rows;
    cv::Mat edges;
    // A patterned background turns a low threshold's map into a thicket that
    // costs the line search much and gives it nothing: raise the threshold
    // until edges cover at most a tenth of the picture.
    for (double level = 4 * r.EdgeLevel; level < 4000; level *= 1.6) {
        cv::Canny(r.Dx, r.Dy, edges, 0.5 * level, level, true);
        if (cv::countNonZero(edges) <= w * h / 10)
            break;
    }
    std::vector<cv::Vec4i> segments;
    const double shortSide = std::min(w, h);
    // Short gaps only, so that the letters of a line of text do not join up;
    // a side broken by a finger comes together again when segments merge.
    cv::HoughLinesP(edges, segments, 1, CV_PI / 360, int(0.03 * shortSide), 0.05 * shortSide, 3);
    std::vector<TEdgeLine> lines = MergeSegments(segments);
    std::vector<TLineProfile> profiles(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        lines[i].Length = EdgeLength(r, lines[i], profiles[i]);
    std::vector<std::size_t> order(lines.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return lines[a].Length > lines[b].Length; });
    // The strongest lines running across and the strongest running down;
    // each choice of two of each bounds a quadrilateral. On a busy background
    // (a roof, a brick wall, shelves) long lines of the background outrank a
    // page's sides, so many are kept, and the quadrilaterals are first judged
    // by the lines' profiles alone: how much of each side is backed.
    // A roof, a shelf or ruled paper gives a bundle of parallel lines a few
    // pixels apart that would take every place: a line close to and along
    // one already taken only gets a place left over by the others.
    std::vector<std::size_t> across, down, spare;
    const double near = std::max(6.0, 0.025 * shortSide);
    for (std::size_t i : order) {
        const TEdgeLine& l = lines[i];
        if (l.Length < 0.04 * shortSide)
            break;
        auto& group = std::abs(l.Dir.x) >= std::abs(l.Dir.y) ? across : down;
        if (group.size() >= kLinesPerDirection)
            continue;
        const bool crowded = std::any_of(group.begin(), group.end(), [&](std::size_t k) {
            const cv::Point2d d = l.Point - lines[k].Point;
            return AngleBetween(l.Dir, lines[k].Dir) < 3 * CV_PI / 180 &&
                   std::abs(d.x * lines[k].Dir.y - d.y * lines[k].Dir.x) < near;
        });
        (crowded ? spare : group).push_back(i);
    }
    for (std::size_t i : spare) {
        auto& group = std::abs(lines[i].Dir.x) >= std::abs(lines[i].Dir.y) ? across : down;
        if (group.size() < kLinesPerDirection)
            group.push_back(i);
    }
    struct TPreScored {
        double Score;
        TCyclicQuad Quad;
    };
    std::vector<TPreScored> scored;
    const double minArea = kLeastAreaShare * w * h, margin = 0.02 * std::max(w, h),
                 outMargin = kCornerOutShare * std::max(w, h);
    const auto beyond = [&](cv::Point2d p) {
        return p.x < -margin || p.y < -margin || p.x > w - 1 + margin || p.y > h - 1 + margin;
    };
    // Every quadrilateral's corners are crossings of one line across and one
    // line down, so the crossings are found once: `AD` with the across line
    // taken first, `DA` with the down line first (the order the corners are
    // met going round), each with where it lies along both lines.
    struct TCrossing {
        cv::Point2d Point;
        double AlongAcross = 0, AlongDown = 0;
        bool Ok = false; // the lines cross, and near enough to the picture
    };
    const std::size_t na = across.size(), nd = down.size();
    std::vector<TCrossing> ad(na * nd), da(nd * na);
    const auto cross = [&](const TEdgeLine& p, const TEdgeLine& c, const TEdgeLine& acrossLine,
                           const TEdgeLine& downLine, TCrossing& x) {
        // Up to one corner of a quadrilateral may lie well beyond the frame
        // (a page filling the picture at a slant, its corner cut off).
        x.Ok = Intersect(p.Point, p.Point + p.Dir, c.Point, c.Point + c.Dir, x.Point) && x.Point.x >= -outMargin &&
               x.Point.y >= -outMargin && x.Point.x <= w - 1 + outMargin && x.Point.y <= h - 1 + outMargin;
        if (x.Ok) {
            x.AlongAcross = (x.Point - acrossLine.Point).dot(acrossLine.Dir);
            x.AlongDown = (x.Point - downLine.Point).dot(downLine.Dir);
        }
    };
    for (std::size_t a = 0; a < na; ++a)
        for (std::size_t d = 0; d < nd; ++d) {
            const TEdgeLine& la = lines[across[a]];
            const TEdgeLine& ld = lines[down[d]];
            cross(la, ld, la, ld, ad[a * nd + d]);
            cross(ld, la, la, ld, da[d * na + a]);
        }
    for (std::size_t t = 0; t < na; ++t)
        for (std::size_t b = t + 1; b < na; ++b)
            for (std::size_t le = 0; le < nd; ++le) {
                const TCrossing& c0 = da[le * na + t];
                const TCrossing& c3 = ad[b * nd + le];
                if (!c0.Ok || !c3.Ok)
                    continue;
                for (std::size_t ri = le + 1; ri < nd; ++ri) {
                    // Going round: top (across t), right (down ri), bottom (across b), left (down le).
                    const TCrossing& c1 = ad[t * nd + ri];
                    const TCrossing& c2 = da[ri * na + b];
                    if (!c1.Ok || !c2.Ok)
                        continue;
                    const TCyclicQuad q{c0.Point, c1.Point, c2.Point, c3.Point};
                    if (!IsConvex(q) || std::abs(QuadArea(q)) < minArea)
                        continue;
                    const int out = beyond(c0.Point) + beyond(c1.Point) + beyond(c2.Point) + beyond(c3.Point);
                    if (out > 1)
                        continue;
                    // With a corner beyond the frame, its sides are judged
                    // by their parts inside the picture.
                    const bool inside = out == 1;
                    const double v[4] = {profiles[across[t]].Support(c0.AlongAcross, c1.AlongAcross, inside),
                                         profiles[down[ri]].Support(c1.AlongDown, c2.AlongDown, inside),
                                         profiles[across[b]].Support(c2.AlongAcross, c3.AlongAcross, inside),
                                         profiles[down[le]].Support(c3.AlongDown, c0.AlongDown, inside)};
                    double sum = 0, least = 1;
                    for (double x : v) {
                        sum += x;
                        least = std::min(least, x);
                    }
                    const double support = 0.7 * sum / 4 + 0.3 * least;
                    if (support < 0.3)
                        continue;
                    const double share = std::abs(QuadArea(q)) / (double(w) * h);
                    scored.push_back({support * (0.75 + 0.25 * std::sqrt(std::min(1.0, share / 0.4))), q});
                }
            }
    const std::size_t keep = std::min(scored.size(), kLineQuadsKept);
    std::partial_sort(scored.begin(), scored.begin() + std::ptrdiff_t(keep), scored.end(),
                      [](const TPreScored& a, const TPreScored& b) { return a.Score > b.Score; });
    for (std::size_t i = 0; i < keep; ++i)
        out.push_back(Normalised(scored[i].Quad));
}

} // namespace quadrata::detect::internal
