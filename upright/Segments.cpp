// Straight segments of a photo: a reduced grey copy (an integer area
// reduction, so each reduced pixel covers Factor x Factor photo pixels) and
// the line segment detector of OpenCV's imgproc on it.
#include "Upright.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace quadrata::upright {

namespace {

// The reduced copy's longer side is at most this: a storey of a facade still
// spans tens of pixels, and the cost stays well below the photo's.
constexpr int kWorkingLongSide = 1024;
constexpr int kMinPhotoSide = 32;
// Segments shorter than this share of the reduced copy's longer side are too
// short to say where they point.
constexpr double kMinLengthShare = 0.025;

} // namespace

std::vector<TSegment> FindSegments(const TBitmap32& photo) {
    std::vector<TSegment> out;
    if (!photo.HasPixels() || photo.Width() < kMinPhotoSide || photo.Height() < kMinPhotoSide)
        return out;
    const int w = photo.Width(), h = photo.Height();
    const int factor = std::max(1, (std::max(w, h) + kWorkingLongSide - 1) / kWorkingLongSide);
    const int sw = w / factor, sh = h / factor;

    // The bitmap keeps its rows bottom-up: wrap the top sh * factor rows (the
    // last in memory), reduce, and read the rows from the bottom.
    const int usedRows = sh * factor;
    const auto* base =
        reinterpret_cast<const std::uint32_t*>(photo.Bits()) + std::size_t(h - usedRows) * std::size_t(w);
    const cv::Mat wrapped(usedRows, sw * factor, CV_8UC4, const_cast<std::uint32_t*>(base), std::size_t(w) * 4);
    cv::Mat small4;
    if (factor == 1)
        small4 = wrapped;
    else
        cv::resize(wrapped, small4, cv::Size(sw, sh), 0, 0, cv::INTER_AREA);
    cv::Mat grey;
    cv::cvtColor(small4, grey, cv::COLOR_BGRA2GRAY);

    // No refinement: the default scale pyramid step would blur the copy once
    // more; the vanishing points are fitted to many segments anyway.
    const cv::Ptr<cv::LineSegmentDetector> lsd = cv::createLineSegmentDetector(cv::LSD_REFINE_NONE, 1.0);
    std::vector<cv::Vec4f> lines;
    lsd->detect(grey, lines);

    const double minLength = kMinLengthShare * std::max(sw, sh);
    out.reserve(lines.size());
    for (const cv::Vec4f& l : lines) {
        if (std::hypot(double(l[2]) - l[0], double(l[3]) - l[1]) < minLength)
            continue;
        // OpenCV's pixel i is centred on the integer i; the rows run upwards
        // from the bottom of the photo's used part.
        auto toPhoto = [&](double x, double y) {
            return TPlanePoint{(x + 0.5) * factor, usedRows - (y + 0.5) * factor};
        };
        out.push_back({toPhoto(l[0], l[1]), toPhoto(l[2], l[3])});
    }
    return out;
}

} // namespace quadrata::upright
