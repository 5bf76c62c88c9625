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
    const double minArea = 0.03 * r.Gray.cols * r.Gray.rows;
    cv::Mat blurred;
    cv::GaussianBlur(r.Bgr, blurred, cv::Size(5, 5), 1.0);
    cv::Mat dx, dy;
    cv::Sobel(blurred, dx, CV_16S, 1, 0, 3);
    cv::Sobel(blurred, dy, CV_16S, 0, 1, 3);
    // The 16-bit Sobel is four times the gradient the scores use.
    for (double k : {0.7, 1.5, 3.0}) {
        const double high = 4 * k * r.EdgeLevel;
        cv::Mat edges;
        cv::Canny(dx, dy, edges, 0.5 * high, high, true);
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

// How much of the line, across the whole picture, runs along an edge whose
// brighter side stays the same: a page's side scores its full length, a line
// of text (dark letters on light paper, edges of both signs, gaps) far less.
double EdgeLength(const TReduced& r, const TEdgeLine& l) {
    const double w = r.Gx.cols, h = r.Gx.rows;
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
    int pos = 0, neg = 0;
    for (double t = lo; t <= hi; t += 1) {
        const cv::Point2d q = l.Point + t * l.Dir;
        float best = 0;
        for (int o = -1; o <= 1; ++o) {
            const int x = int(std::lround(q.x + o * n.x)), y = int(std::lround(q.y + o * n.y));
            if (x < 0 || y < 0 || x >= r.Gx.cols || y >= r.Gx.rows)
                continue;
            const float gx = r.Gx.at<float>(y, x), gy = r.Gy.at<float>(y, x);
            const float across = float(gx * n.x + gy * n.y);
            if (std::abs(across) >= r.EdgeLevel && across * across >= 0.81f * (gx * gx + gy * gy) &&
                std::abs(across) > std::abs(best))
                best = across;
        }
        pos += best > 0;
        neg += best < 0;
    }
    return std::max(pos, neg) + 0.6 * std::min(pos, neg);
}

} // namespace

void AddLineCandidates(const TReduced& r, std::vector<TCyclicQuad>& out) {
    const int w = r.Gray.cols, h = r.Gray.rows;
    cv::Mat blurred;
    cv::GaussianBlur(r.Bgr, blurred, cv::Size(5, 5), 1.0);
    cv::Mat dx, dy, edges;
    cv::Sobel(blurred, dx, CV_16S, 1, 0, 3);
    cv::Sobel(blurred, dy, CV_16S, 0, 1, 3);
    // A patterned background turns a low threshold's map into a thicket that
    // costs the line search much and gives it nothing: raise the threshold
    // until edges cover at most a tenth of the picture.
    for (double level = 4 * r.EdgeLevel; level < 4000; level *= 1.6) {
        cv::Canny(dx, dy, edges, 0.5 * level, level, true);
        if (cv::countNonZero(edges) <= w * h / 10)
            break;
    }
    std::vector<cv::Vec4i> segments;
    const double shortSide = std::min(w, h);
    // Short gaps only, so that the letters of a line of text do not join up;
    // a side broken by a finger comes together again when segments merge.
    cv::HoughLinesP(edges, segments, 1, CV_PI / 360, int(0.03 * shortSide), 0.05 * shortSide, 3);
    std::vector<TEdgeLine> lines = MergeSegments(segments);
    for (TEdgeLine& l : lines)
        l.Length = EdgeLength(r, l);
    std::sort(lines.begin(), lines.end(), [](const TEdgeLine& a, const TEdgeLine& b) { return a.Length > b.Length; });
    // The ten strongest lines running across and the ten running down; each
    // choice of two of each bounds a quadrilateral.
    std::vector<TEdgeLine> across, down;
    for (const TEdgeLine& l : lines) {
        auto& group = std::abs(l.Dir.x) >= std::abs(l.Dir.y) ? across : down;
        if (group.size() < 10 && l.Length >= 0.04 * shortSide)
            group.push_back(l);
    }
    for (std::size_t t = 0; t < across.size(); ++t)
        for (std::size_t b = t + 1; b < across.size(); ++b)
            for (std::size_t le = 0; le < down.size(); ++le)
                for (std::size_t ri = le + 1; ri < down.size(); ++ri) {
                    const TEdgeLine* side[4] = {&across[t], &down[ri], &across[b], &down[le]};
                    TCyclicQuad q;
                    bool ok = true;
                    for (int i = 0; i < 4 && ok; ++i) {
                        const TEdgeLine& p = *side[(i + 3) % 4];
                        const TEdgeLine& c = *side[i];
                        ok = Intersect(p.Point, p.Point + p.Dir, c.Point, c.Point + c.Dir, q[i]);
                    }
                    if (ok && IsConvex(q))
                        out.push_back(Normalised(q));
                }
}

} // namespace quadrata::detect::internal
