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
// spans tens of pixels, the vanishing points are fitted to many segments,
// and the detector's cost (which grows faster than the pixel count) stays
// small.
constexpr int kWorkingLongSide = 720;
constexpr int kMinPhotoSide = 32;
// Segments shorter than this share of the reduced copy's longer side are too
// short to say where they point.
constexpr double kMinLengthShare = 0.025;

// The grey reduction in one pass over the photo: each reduced pixel is the
// mean brightness (0.30 R + 0.59 G + 0.11 B) of its factor x factor block.
cv::Mat reduceToGrey(const TBitmap32& photo, int factor, int sw, int sh) {
    cv::Mat grey(sh, sw, CV_8UC1);
    std::vector<std::uint32_t> sums(std::size_t(sw), 0);
    const std::uint32_t area = std::uint32_t(factor * factor);
    for (int ry = 0; ry < sh; ++ry) {
        std::fill(sums.begin(), sums.end(), 0u);
        for (int k = 0; k < factor; ++k) {
            const std::uint32_t* row = photo.ScanLine(ry * factor + k);
            for (int rx = 0; rx < sw; ++rx) {
                const std::uint32_t* p = row + std::size_t(rx) * std::size_t(factor);
                std::uint32_t s = 0;
                for (int j = 0; j < factor; ++j) {
                    const std::uint32_t v = p[j];
                    s += ((v >> 16) & 0xFF) * 77 + ((v >> 8) & 0xFF) * 150 + (v & 0xFF) * 29;
                }
                sums[std::size_t(rx)] += s;
            }
        }
        std::uint8_t* out = grey.ptr<std::uint8_t>(ry);
        for (int rx = 0; rx < sw; ++rx)
            out[rx] = std::uint8_t((sums[std::size_t(rx)] / area + 128) >> 8);
    }
    return grey;
}

} // namespace

std::vector<TSegment> FindSegments(const TBitmap32& photo) {
    std::vector<TSegment> out;
    if (!photo.HasPixels() || photo.Width() < kMinPhotoSide || photo.Height() < kMinPhotoSide)
        return out;
    const int w = photo.Width(), h = photo.Height();
    const int factor = std::max(1, (std::max(w, h) + kWorkingLongSide - 1) / kWorkingLongSide);
    const int sw = w / factor, sh = h / factor;
    const cv::Mat grey = reduceToGrey(photo, factor, sw, sh);

    // No refinement and no further scaling: the reduction has smoothed the
    // copy already, and the vanishing points are fitted to many segments.
    const cv::Ptr<cv::LineSegmentDetector> lsd = cv::createLineSegmentDetector(cv::LSD_REFINE_NONE, 1.0);
    std::vector<cv::Vec4f> lines;
    lsd->detect(grey, lines);

    const double minLength = kMinLengthShare * std::max(sw, sh);
    out.reserve(lines.size());
    for (const cv::Vec4f& l : lines) {
        if (std::hypot(double(l[2]) - l[0], double(l[3]) - l[1]) < minLength)
            continue;
        // OpenCV's pixel i is centred on the integer i.
        out.push_back({{(l[0] + 0.5) * factor, (l[1] + 0.5) * factor}, {(l[2] + 0.5) * factor, (l[3] + 0.5) * factor}});
    }
    return out;
}

} // namespace quadrata::upright
