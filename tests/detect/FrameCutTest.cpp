// Pages the frame cuts: a page filling the picture from its top to its
// bottom border is found between its own sides and the frame, flagged for a
// look; a spread running out of the picture gives its whole page, not the
// cut outline around both; a page with a corner beyond the frame gives
// that corner where its sides meet outside the picture.
#include "SubjectDetector.h"

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace quadrata;
using namespace quadrata::detect;

namespace {

// A wooden-brown table with light grain, the given pages (light grey paper,
// a few rows of dark words on each), a little blur and noise; as a bitmap.
TBitmap32 TablePhoto(int w, int h, const std::vector<std::vector<cv::Point>>& pages, unsigned seed) {
    cv::Mat bgr(h, w, CV_8UC3, cv::Scalar(40, 75, 120));
    std::mt19937 rng(seed);
    for (int y = 0; y < h; y += 9)
        cv::line(bgr, {0, y}, {w - 1, y + int(rng() % 7)}, cv::Scalar(35, 65, 105), 2);
    for (const auto& page : pages) {
        cv::fillConvexPoly(bgr, page, cv::Scalar(225, 228, 230), cv::LINE_AA);
        // The print stays on the page.
        cv::Mat print = bgr.clone(), onPage(h, w, CV_8U, cv::Scalar(0));
        cv::fillConvexPoly(onPage, page, cv::Scalar(255));
        const cv::Rect box = cv::boundingRect(page);
        // Rows of words: short dark blocks with gaps, as print shows at a
        // distance.
        const int word = box.width * 3 / 50;
        for (int row = box.y + box.height / 6; row < box.y + box.height * 5 / 6; row += box.height / 14)
            for (int x = box.x + box.width / 5; x + word <= box.x + box.width * 4 / 5; x += word + word / 2)
                cv::rectangle(print, {x, std::max(row, 0)}, {x + word, std::max(row, 0) + box.height / 60},
                              cv::Scalar(50, 50, 50), cv::FILLED);
        print.copyTo(bgr, onPage);
    }
    cv::GaussianBlur(bgr, bgr, cv::Size(3, 3), 0.8);
    cv::Mat noise(h, w, CV_8UC3);
    cv::randn(noise, cv::Scalar::all(0), cv::Scalar::all(3));
    bgr += noise;
    TBitmap32 b;
    b.SetSize(w, h, 0);
    for (int y = 0; y < h; ++y) {
        std::uint32_t* row = b.ScanLine(y);
        const cv::Vec3b* p = bgr.ptr<cv::Vec3b>(y);
        for (int x = 0; x < w; ++x)
            row[x] = MakePixel(p[x][2], p[x][1], p[x][0]);
    }
    return b;
}

double Farthest(const TQuad& found, const TQuad& truth) {
    double worst = 0;
    for (std::size_t i = 0; i < 4; ++i)
        worst = std::max(worst, std::hypot(found[i].X - truth[i].X, found[i].Y - truth[i].Y));
    return worst;
}

TEST(DetectSubject, APageCutByTheTopAndBottomBordersIsFoundAndFlagged) {
    // A page a little turned, running out of the picture above and below.
    const int w = 1600, h = 1200;
    const TBitmap32 photo = TablePhoto(w, h, {{{420, -40}, {1180, -40}, {1215, 1240}, {380, 1240}}}, 3);
    const std::optional<TDetectedSubject> d = DetectSubject(photo);
    ASSERT_TRUE(d.has_value());
    // Where the page's sides meet the frame's top and bottom borders.
    const TQuad truth{TPlanePoint{418.9, 0}, TPlanePoint{1181.1, 0}, TPlanePoint{381.2, 1200},
                      TPlanePoint{1213.9, 1200}};
    EXPECT_LT(Farthest(d->Corners, truth), 0.01 * std::hypot(w, h));
    EXPECT_TRUE(d->Review) << "confidence " << d->Confidence;
}

TEST(DetectSubject, ASpreadRunningOutOfThePictureGivesItsWholePage) {
    // The left page whole, the right one cut by the frame's right border.
    const int w = 1600, h = 1200;
    const TBitmap32 photo = TablePhoto(
        w, h,
        {{{300, 250}, {900, 250}, {900, 1000}, {300, 1000}}, {{903, 250}, {1700, 250}, {1700, 1000}, {903, 1000}}}, 5);
    const std::optional<TDetectedSubject> d = DetectSubject(photo);
    ASSERT_TRUE(d.has_value());
    const TQuad leftPage{TPlanePoint{300, 250}, TPlanePoint{900, 250}, TPlanePoint{300, 1000}, TPlanePoint{900, 1000}};
    EXPECT_LT(Farthest(d->Corners, leftPage), 0.01 * std::hypot(w, h));
}

// A page filling the picture at a slant, one corner beyond the frame: its
// four corners, the lost one where its sides meet outside, flagged.
TEST(DetectSubject, APageWithACornerBeyondTheFrameGivesThatCornerOutside) {
    const int w = 1600, h = 1200;
    const std::vector<cv::Point> page{{330, -130}, {1380, 110}, {1230, 1130}, {170, 960}};
    const TBitmap32 photo = TablePhoto(w, h, {page}, 7);
    const std::optional<TDetectedSubject> d = DetectSubject(photo);
    ASSERT_TRUE(d.has_value());
    const TQuad truth{TPlanePoint{330, -130}, TPlanePoint{1380, 110}, TPlanePoint{170, 960}, TPlanePoint{1230, 1130}};
    EXPECT_LT(Farthest(d->Corners, truth), 0.01 * std::hypot(w, h))
        << d->Corners[0].X << "," << d->Corners[0].Y << " " << d->Corners[1].X << "," << d->Corners[1].Y << " "
        << d->Corners[2].X << "," << d->Corners[2].Y << " " << d->Corners[3].X << "," << d->Corners[3].Y;
    EXPECT_TRUE(d->Review) << "confidence " << d->Confidence;
}

} // namespace
