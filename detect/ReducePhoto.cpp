// The reduced working copy: an integer area reduction of the photo, so that
// each reduced pixel covers exactly Factor x Factor photo pixels, and the
// colour gradient the candidates are scored on.
#include "DetectInternal.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace quadrata::detect::internal {

namespace {

// The reduced copy's longer side is at most this; a page edge then still
// spans hundreds of pixels while the reduction keeps the cost small.
constexpr int kWorkingLongSide = 720;

// The area reduction by an integer factor, straight from the bitmap's rows
// into a top-down BGR copy: each reduced pixel is the rounded mean of the
// factor x factor photo pixels it covers, rounded as OpenCV's area
// reduction rounds (halves up for a factor of two, otherwise the sum times
// the reciprocal of the area in single precision, to nearest even). One
// pass over the photo, no four-channel intermediate, no turning over
// afterwards.
void BoxReduce(const TBitmap32& photo, int factor, int sw, int sh, cv::Mat& bgr) {
    bgr.create(sh, sw, CV_8UC3);
    // The bytes of `factor` photo rows are first added column by column (a
    // loop the compiler turns into wide additions), then each run of
    // `factor` pixels of that sum is added up per channel.
    const std::size_t used = std::size_t(sw) * std::size_t(factor) * 4;
    std::vector<std::uint32_t> columns(used);
    const float perPixel = 1.0f / float(factor * factor);
    for (int y = 0; y < sh; ++y) {
        std::fill(columns.begin(), columns.end(), 0u);
        for (int k = 0; k < factor; ++k) {
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(photo.ScanLine(y * factor + k));
            std::uint32_t* c = columns.data();
            for (std::size_t i = 0; i < used; ++i)
                c[i] += bytes[i];
        }
        std::uint8_t* out = bgr.ptr<std::uint8_t>(y);
        const std::uint32_t* c = columns.data();
        for (int x = 0; x < sw; ++x, out += 3) {
            std::uint32_t b = 0, g = 0, r = 0;
            for (int j = 0; j < factor; ++j, c += 4) {
                b += c[0];
                g += c[1];
                r += c[2];
            }
            if (factor == 2) {
                out[0] = std::uint8_t((b + 2) >> 2);
                out[1] = std::uint8_t((g + 2) >> 2);
                out[2] = std::uint8_t((r + 2) >> 2);
            } else {
                out[0] = std::uint8_t(std::lrint(float(b) * perPixel));
                out[1] = std::uint8_t(std::lrint(float(g) * perPixel));
                out[2] = std::uint8_t(std::lrint(float(r) * perPixel));
            }
        }
    }
}

} // namespace

bool ReducePhoto(const TBitmap32& photo, TReduced& out) {
    if (!photo.HasPixels() || photo.Width() < kMinPhotoSide || photo.Height() < kMinPhotoSide)
        return false;
    const int w = photo.Width(), h = photo.Height();
    const int factor = std::max(1, (std::max(w, h) + kWorkingLongSide - 1) / kWorkingLongSide);
    const int sw = w / factor, sh = h / factor;
    BoxReduce(photo, factor, sw, sh, out.Bgr);
    cv::cvtColor(out.Bgr, out.Gray, cv::COLOR_BGR2GRAY);
    out.Factor = factor;

    // Colour gradient: per pixel, the channel whose gradient is largest, so a
    // card that differs from its mat in hue but not in brightness still has
    // edges (an edge map drawn from it is the one drawn from all three
    // channels, where the strongest channel decides too). The integer
    // derivatives are kept for the edge maps; the scores use them at a
    // quarter (a Sobel kernel's weights sum to four).
    cv::Mat blurred;
    cv::GaussianBlur(out.Bgr, blurred, cv::Size(5, 5), 1.0);
    out.Dx.create(sh, sw, CV_16S);
    out.Dy.create(sh, sw, CV_16S);
    out.G.create(sh, sw, CV_32FC2);
    std::vector<float> mags;
    mags.reserve(std::size_t(sw) * sh / 4 + 1);
    // The 3 x 3 Sobel derivatives of each channel, the picture's border
    // mirrored without repeating its edge pixel, as OpenCV's filters do;
    // computed in place of two three-channel derivative pictures.
    const auto mirror = [](int i, int n) { return i < 0 ? std::min(1, n - 1) : i >= n ? std::max(0, n - 2) : i; };
    std::vector<int> left(static_cast<std::size_t>(sw)), right(static_cast<std::size_t>(sw));
    for (int x = 0; x < sw; ++x) {
        left[std::size_t(x)] = 3 * mirror(x - 1, sw);
        right[std::size_t(x)] = 3 * mirror(x + 1, sw);
    }
    for (int y = 0; y < sh; ++y) {
        const std::uint8_t* above = blurred.ptr<std::uint8_t>(mirror(y - 1, sh));
        const std::uint8_t* here = blurred.ptr<std::uint8_t>(y);
        const std::uint8_t* below = blurred.ptr<std::uint8_t>(mirror(y + 1, sh));
        std::int16_t* dx1 = out.Dx.ptr<std::int16_t>(y);
        std::int16_t* dy1 = out.Dy.ptr<std::int16_t>(y);
        float* g = out.G.ptr<float>(y);
        for (int x = 0; x < sw; ++x) {
            const int l = left[std::size_t(x)], m = 3 * x, rr = right[std::size_t(x)];
            int best = -1, bestX = 0, bestY = 0;
            for (int c = 0; c < 3; ++c) {
                const int dx =
                    (above[rr + c] - above[l + c]) + 2 * (here[rr + c] - here[l + c]) + (below[rr + c] - below[l + c]);
                const int dy = (below[l + c] + 2 * below[m + c] + below[rr + c]) -
                               (above[l + c] + 2 * above[m + c] + above[rr + c]);
                const int mag = dx * dx + dy * dy;
                if (mag > best) {
                    best = mag;
                    bestX = dx;
                    bestY = dy;
                }
            }
            dx1[x] = std::int16_t(bestX);
            dy1[x] = std::int16_t(bestY);
            g[2 * x] = 0.25f * float(bestX);
            g[2 * x + 1] = 0.25f * float(bestY);
            if (((x | y) & 1) == 0)
                mags.push_back(0.25f * std::sqrt(float(best)));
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
