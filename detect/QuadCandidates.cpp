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

void AddLineCandidates(const TReduced& r, std::vector<TCyclicQuad>& out) {
    (void)r;
    (void)out;
}

} // namespace quadrata::detect::internal
