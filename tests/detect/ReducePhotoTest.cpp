// The detector's working copy: the area reduction read straight from the
// bitmap's rows, and the colour gradient worked out in one pass, against
// OpenCV's own reduction and filters over the same pixels.
#include "DetectInternal.h"

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

using namespace quadrata;
using namespace quadrata::detect::internal;

namespace {

// A photo of noise over smooth ramps: every rounding case of the means
// occurs, and the gradient has both signs in every channel.
TBitmap32 NoisyPhoto(int w, int h, unsigned seed) {
    TBitmap32 b;
    b.SetSize(w, h, 0);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> noise(-40, 40);
    for (int y = 0; y < h; ++y) {
        std::uint32_t* row = b.ScanLine(y);
        for (int x = 0; x < w; ++x) {
            const auto c = [&](int base) { return std::uint32_t(std::clamp(base + noise(rng), 0, 255)); };
            row[x] = MakePixel(c(x * 255 / w), c(y * 255 / h), c(128));
        }
    }
    return b;
}

struct TReduceCase {
    int Width, Height, Factor;
};

class ReducePhotoCase : public ::testing::TestWithParam<TReduceCase> {};

TEST_P(ReducePhotoCase, MatchesOpenCvsAreaReductionAndSobel) {
    const TReduceCase c = GetParam();
    const TBitmap32 photo = NoisyPhoto(c.Width, c.Height, unsigned(c.Width * 7 + c.Height));
    TReduced r;
    ASSERT_TRUE(ReducePhoto(photo, r));
    ASSERT_EQ(r.Factor, c.Factor);
    const int sw = c.Width / c.Factor, sh = c.Height / c.Factor;
    ASSERT_EQ(r.Bgr.cols, sw);
    ASSERT_EQ(r.Bgr.rows, sh);

    // The photo top-down as a BGRA picture, reduced by OpenCV.
    cv::Mat bgra(c.Height, c.Width, CV_8UC4);
    for (int y = 0; y < c.Height; ++y)
        std::memcpy(bgra.ptr(y), photo.ScanLine(y), std::size_t(c.Width) * 4);
    cv::Mat used = bgra(cv::Rect(0, 0, sw * c.Factor, sh * c.Factor)), small4, bgr;
    if (c.Factor == 1)
        small4 = used;
    else
        cv::resize(used, small4, cv::Size(sw, sh), 0, 0, cv::INTER_AREA);
    cv::cvtColor(small4, bgr, cv::COLOR_BGRA2BGR);
    EXPECT_EQ(cv::norm(bgr, r.Bgr, cv::NORM_INF), 0);

    // The gradient of the channel that changes most, from OpenCV's filters.
    cv::Mat blurred, dx, dy;
    cv::GaussianBlur(bgr, blurred, cv::Size(5, 5), 1.0);
    cv::Sobel(blurred, dx, CV_16S, 1, 0, 3);
    cv::Sobel(blurred, dy, CV_16S, 0, 1, 3);
    int wrong = 0;
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x) {
            const cv::Vec3s gx = dx.at<cv::Vec3s>(y, x), gy = dy.at<cv::Vec3s>(y, x);
            int best = 0;
            for (int k = 1; k < 3; ++k)
                if (gx[k] * gx[k] + gy[k] * gy[k] > gx[best] * gx[best] + gy[best] * gy[best])
                    best = k;
            const cv::Vec2f g = r.G.at<cv::Vec2f>(y, x);
            wrong += r.Dx.at<std::int16_t>(y, x) != gx[best] || r.Dy.at<std::int16_t>(y, x) != gy[best] ||
                     g[0] != 0.25f * gx[best] || g[1] != 0.25f * gy[best];
        }
    EXPECT_EQ(wrong, 0);
}

// Factors one (no reduction), two (OpenCV rounds halves up there) and
// others (rounded to nearest even); sizes not divisible by the factor.
const TReduceCase kReduceCases[] = {
    {600, 400, 1}, {1000, 701, 2}, {1443, 1080, 3}, {4000, 3000, 6}, {3001, 250, 5},
};
INSTANTIATE_TEST_SUITE_P(Sizes, ReducePhotoCase, ::testing::ValuesIn(kReduceCases), [](const auto& info) {
    return std::to_string(info.param.Width) + "x" + std::to_string(info.param.Height);
});

} // namespace
