// The reduced working copy: an integer area reduction of the photo, so that
// each reduced pixel covers exactly Factor x Factor photo pixels, and the
// colour gradient the candidates are scored on.
#include "DetectInternal.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace quadrata::detect::internal {

namespace {

// The reduced copy's longer side is at most this; a page edge then still
// spans hundreds of pixels while the reduction keeps the cost small.
constexpr int kWorkingLongSide = 720;

} // namespace

bool ReducePhoto(const TBitmap32& photo, TReduced& out) {
    if (!photo.HasPixels() || photo.Width() < kMinPhotoSide || photo.Height() < kMinPhotoSide)
        return false;
    const int w = photo.Width(), h = photo.Height();
    const int factor = std::max(1, (std::max(w, h) + kWorkingLongSide - 1) / kWorkingLongSide);
    const int sw = w / factor, sh = h / factor;

    // The bitmap stores its rows bottom-up. Wrap the rows of the top sh*factor
    // image rows (the last ones in memory), reduce, then turn the result over.
    const int usedRows = sh * factor;
    const auto* base =
        reinterpret_cast<const std::uint32_t*>(photo.Bits()) + std::size_t(h - usedRows) * std::size_t(w);
    const cv::Mat wrapped(usedRows, sw * factor, CV_8UC4, const_cast<std::uint32_t*>(base), std::size_t(w) * 4);
    cv::Mat small4;
    if (factor == 1)
        small4 = wrapped;
    else
        cv::resize(wrapped, small4, cv::Size(sw, sh), 0, 0, cv::INTER_AREA);
    cv::Mat flipped;
    cv::flip(small4, flipped, 0);
    cv::cvtColor(flipped, out.Bgr, cv::COLOR_BGRA2BGR);
    cv::cvtColor(out.Bgr, out.Gray, cv::COLOR_BGR2GRAY);
    out.Factor = factor;

    // Colour gradient: per pixel, the channel whose gradient is largest, so a
    // card that differs from its mat in hue but not in brightness still has edges.
    cv::Mat blurred;
    cv::GaussianBlur(out.Bgr, blurred, cv::Size(5, 5), 1.0);
    cv::Mat dx, dy;
    cv::Sobel(blurred, dx, CV_32F, 1, 0, 3, 0.25);
    cv::Sobel(blurred, dy, CV_32F, 0, 1, 3, 0.25);
    out.Gx.create(sh, sw, CV_32F);
    out.Gy.create(sh, sw, CV_32F);
    std::vector<float> mags;
    mags.reserve(std::size_t(sw) * sh / 4 + 1);
    for (int y = 0; y < sh; ++y) {
        const float* px = dx.ptr<float>(y);
        const float* py = dy.ptr<float>(y);
        float* gx = out.Gx.ptr<float>(y);
        float* gy = out.Gy.ptr<float>(y);
        for (int x = 0; x < sw; ++x) {
            int best = 0;
            float bestMag = -1;
            for (int c = 0; c < 3; ++c) {
                const float m = px[3 * x + c] * px[3 * x + c] + py[3 * x + c] * py[3 * x + c];
                if (m > bestMag) {
                    bestMag = m;
                    best = c;
                }
            }
            gx[x] = px[3 * x + best];
            gy[x] = py[3 * x + best];
            if (((x | y) & 1) == 0)
                mags.push_back(std::sqrt(bestMag));
        }
    }
    // What counts as an edge follows the photo's noise: a few times the
    // median gradient (most pixels are flat), within fixed bounds so that a
    // faint page on a light table still counts and grain never does.
    std::nth_element(mags.begin(), mags.begin() + mags.size() / 2, mags.end());
    const float median = mags[mags.size() / 2];
    out.EdgeLevel = std::clamp(3.0f * median, 3.0f, 10.0f);
    return true;
}

} // namespace quadrata::detect::internal
