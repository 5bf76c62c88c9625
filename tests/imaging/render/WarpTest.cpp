#include "WarpBitmapUtils.h"
#include "WarpInternal.h"
#include "WideKernels.h"

#include "RenderTestUtils.h"
#include "WarpReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

using namespace quadrata;
using quadrata::test::Colors;
using quadrata::test::Grey;
using quadrata::test::MakeBitmap;
using quadrata::test::Pixels;
using quadrata::test::RandomBitmap;
using quadrata::warp_detail::AllowWideKernels;
using quadrata::warp_detail::WideKernels;

namespace {

TWarpCorners Corners(long double x0, long double y0, long double x1, long double y1, long double x2, long double y2,
                     long double x3, long double y3) {
    return TWarpCorners{{x0, y0}, {x1, y1}, {x2, y2}, {x3, y3}};
}

TWarpCorners Square(long double w, long double h) {
    return Corners(0, 0, w, 0, 0, h, w, h);
}

std::uint32_t Rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return MakePixel(r, g, b);
}

} // namespace

TEST(WarpGeometry, LerpPointFormsTheWeightedMeanInExtendedPrecision) {
    const TWarpPoint p{1, 2}, q{5, -6};
    struct Case {
        std::int32_t n, i;
        long double x, y;
    } cases[] = {{4, 0, 1, 2},    {4, 4, 5, -6},  {4, 1, 2, 0},
                 {4, -4, -3, 10}, {4, 8, 9, -14}, {3, 1, 7.0L / 3, -2.0L / 3}};
    for (const Case& c : cases) {
        const TWarpPoint r = LerpPoint(p, q, c.n, c.i);
        EXPECT_EQ(r.X, c.x) << c.n << " " << c.i;
        EXPECT_EQ(r.Y, c.y) << c.n << " " << c.i;
    }
    EXPECT_EQ(PointDistance({0, 0}, {3, 4}), 5.0L);
    EXPECT_EQ(PointDistance({1, 1}, {1, 1}), 0.0L);
}

TEST(WarpGeometry, ColorToPixelSwapsRedAndBlue) {
    EXPECT_EQ(ColorToPixel(0x0000FF), 0xFF0000u);
    EXPECT_EQ(ColorToPixel(0x123456), 0x563412u);
    EXPECT_EQ(ColorToPixel(clWhite), 0xFFFFFFu);
}

TEST(WarpGeometry, SampleFactorRoundsHalfToEvenAndCorrectsOutOfRange) {
    struct Case {
        long double stretch;
        std::int32_t factor;
    } cases[] = {
        {0, 100},     {1, 2},       {10, 12},   {0.4L, 1},    {-0.2L, 100},        {-5, 1}, {2.5L, 4}, {82.0L, 99},
        {82.5L, 100}, {83.0L, 100}, {200, 100}, {1e30L, 100}, {std::nanl(""), 100}};
    for (const Case& c : cases)
        EXPECT_EQ(SampleFactorForStretch(c.stretch), c.factor) << double(c.stretch);
}

TEST(WarpGeometry, FactorsFollowTheirOwnStretchRules) {
    TBitmap32 src;
    src.SetSize(30, 10, clBlack);
    // DrawWarped: longest edge 100 against the short side 10 -> stretch 10 -> 12.
    EXPECT_EQ(DrawWarpedFactor(src, Square(100, 20)), 12);
    // DrawWarpedNearest: 100 / 30 and 20 / 10 -> stretch 3.33 -> round(4.5) = 4.
    EXPECT_EQ(DrawWarpedNearestFactor(src, Square(100, 20)), 4);
    EXPECT_EQ(DrawWarpedFactor(src, Corners(5, 5, 5, 5, 5, 5, 5, 5)), 100);
}

namespace {

struct WarpExample {
    std::string name;
    std::int32_t sw, sh;
    std::vector<std::uint32_t> src;
    TWarpCorners corners;
    TColor back;
    std::int32_t dw, dh;
    std::int32_t mlt;
    std::vector<std::uint32_t> expected;
    std::vector<std::int64_t> weights; // empty: not checked
};

std::vector<WarpExample> WarpExamples() {
    const std::vector<std::uint32_t> grey2x2 = {Grey(0), Grey(90), Grey(180), Grey(240)};
    return {
        {"TwoByTwo",
         2,
         2,
         grey2x2,
         Square(2, 2),
         clNone,
         2,
         2,
         2,
         {Grey(0), Grey(73), Grey(146), Grey(191)},
         {17, 16, 16, 18}},
        {"TwoByTwoOnRed",
         2,
         2,
         grey2x2,
         Square(2, 2),
         0x0000FF,
         2,
         2,
         2,
         {Rgb(115, 0, 0), Rgb(122, 53, 53), Rgb(175, 106, 106), Rgb(191, 191, 191)},
         {}},
        {"ThreeByOne",
         3,
         1,
         {Grey(0), Grey(60), Grey(120)},
         Square(3, 1),
         clNone,
         3,
         1,
         4,
         {Grey(0), Grey(38), Grey(96)},
         {}},
    };
}

} // namespace

TEST(DrawWarped, ReproducesTheWorkedExamples) {
    for (const WarpExample& e : WarpExamples()) {
        SCOPED_TRACE(e.name);
        const TBitmap32 src = MakeBitmap(e.sw, e.sh, e.src);
        TBitmap32 fast, ref;
        fast.SetSize(e.dw, e.dh, 0x00FF00);
        ref.SetSize(e.dw, e.dh, 0x00FF00);
        EXPECT_EQ(DrawWarped(fast, src, e.corners, e.back), e.mlt);
        EXPECT_EQ(Colors(fast), e.expected);
        std::vector<std::int64_t> weights;
        EXPECT_EQ(reference::DrawWarped(ref, src, e.corners, e.back, &weights), e.mlt);
        EXPECT_EQ(Colors(ref), e.expected);
        if (!e.weights.empty()) {
            EXPECT_EQ(weights, e.weights);
        }
    }
}

TEST(DrawWarped, LeavesUnreachedPixelsAndTheFourthByteAlone) {
    const TBitmap32 src = MakeBitmap(1, 1, {Grey(200)});
    TBitmap32 dst;
    dst.SetSize(4, 3, 0x112233);
    dst.ScanLine(1)[1] = 0xAB000000u | 0x112233;
    // The whole source lands around the centre of pixel (1, 1).
    DrawWarped(dst, src, Corners(0.9L, 0.9L, 1.1L, 0.9L, 0.9L, 1.1L, 1.1L, 1.1L), clNone);
    for (std::int32_t y = 0; y < 3; ++y)
        for (std::int32_t x = 0; x < 4; ++x)
            EXPECT_EQ(dst.ScanLine(y)[x], (x == 1 && y == 1) ? 0xAB000000u | Grey(200) : ColorToPixel(0x112233))
                << x << "," << y;
}

TEST(DrawWarped, SqueezingAWholePictureIntoOnePixelGivesItsMeanWithoutOverflow) {
    // 15 x 15 pixels at one point: Mlt 100, 2.25 million sub-samples on one
    // pixel, colour sums far beyond 32 bits.
    std::mt19937 rng(7);
    const TBitmap32 src = RandomBitmap(rng, 15, 15);
    TBitmap32 fast, ref;
    fast.SetSize(3, 3, clBlack);
    ref.SetSize(3, 3, clBlack);
    const TWarpCorners c = Corners(1, 1, 1, 1, 1, 1, 1, 1);
    EXPECT_EQ(DrawWarped(fast, src, c, clNone), 100);
    reference::DrawWarped(ref, src, c, clNone);
    std::uint64_t r = 0, g = 0, b = 0;
    for (std::uint32_t p : Pixels(src)) {
        r += PixelRed(p);
        g += PixelGreen(p);
        b += PixelBlue(p);
    }
    EXPECT_EQ(fast.ScanLine(1)[1] & 0xFFFFFF,
              MakePixel(std::uint32_t(r / 225), std::uint32_t(g / 225), std::uint32_t(b / 225)));
    EXPECT_EQ(Colors(fast), Colors(ref));
}

TEST(DrawWarped, EmptyDestinationReceivesNothing) {
    const TBitmap32 src = MakeBitmap(1, 1, {Grey(9)});
    TBitmap32 dst;
    EXPECT_EQ(DrawWarped(dst, src, Square(1, 1), 0x0000FF), 2);
    EXPECT_FALSE(dst.HasPixels());
}

TEST(DrawWarpedNearest, ReproducesTheWorkedExamples) {
    std::vector<std::uint32_t> px4;
    for (std::uint32_t i = 0; i < 16; ++i)
        px4.push_back(i + 1);
    const TBitmap32 src4 = MakeBitmap(4, 4, px4);
    TBitmap32 dst;
    dst.SetSize(2, 2, clBlack);
    EXPECT_EQ(DrawWarpedNearestFactor(src4, Square(2, 2)), 1);
    DrawWarpedNearest(dst, src4, Square(2, 2));
    // Source pixels (1, 1), (2, 1), (1, 2), (2, 2).
    EXPECT_EQ(Pixels(dst), (std::vector<std::uint32_t>{6, 7, 10, 11}));

    const TBitmap32 src2 = MakeBitmap(2, 2, {0xAA000001, 2, 3, 4});
    TBitmap32 big;
    big.SetSize(4, 4, clBlack);
    EXPECT_EQ(DrawWarpedNearestFactor(src2, Square(4, 4)), 3);
    DrawWarpedNearest(big, src2, Square(4, 4));
    // Whole words, fourth byte included.
    EXPECT_EQ(Pixels(big), (std::vector<std::uint32_t>{0xAA000001, 0xAA000001, 2, 2, 0xAA000001, 0xAA000001, 2, 2, 3, 3,
                                                       4, 4, 3, 3, 4, 4}));
}

TEST(DrawWarpedPreview, ReductionFollowsTheCornersBoundingBox) {
    TBitmap32 src;
    src.SetSize(4000, 3000, clBlack);
    struct Case {
        long double boxW, boxH;
        std::int32_t ratio, w, h;
    } cases[] = {{380, 285, 105, 380, 285}, {3600, 2700, 11, 3636, 2727}, {3700, 2800, 0, 0, 0},
                 {10, 3000, 200, 200, 150}, {0, 285, 200, 200, 150},      {380, 0, 200, 200, 150},
                 {0, 0, 200, 200, 150}};
    for (const Case& c : cases) {
        const TPreviewReduction r =
            PreviewReduction(src, Corners(7, 9, 7 + c.boxW, 9, 7, 9 + c.boxH, 7 + c.boxW, 9 + c.boxH));
        EXPECT_EQ(r.Ratio, c.ratio) << double(c.boxW) << "x" << double(c.boxH);
        EXPECT_EQ(r.Width, c.w);
        EXPECT_EQ(r.Height, c.h);
    }
    // The comparisons use unrounded coordinates, in corner order.
    const TPreviewReduction r = PreviewReduction(src, Corners(0.4L, 0, 380.4L, 0, -0.4L, 285, 380.6L, 285));
    EXPECT_EQ(r.Ratio, 105); // box from round(-0.4) = 0 to round(380.6) = 381: 40000 / 381
}

// Corners in one column or one row span one pixel on that axis, so the preview
// reduces for them like for any small placement instead of drawing every
// source pixel 10 000 times.
TEST(DrawWarpedPreview, ReducesAlsoWhenTheCornersBoxHasNoWidthOrHeight) {
    std::mt19937 rng(3);
    const TBitmap32 src = RandomBitmap(rng, 120, 90);
    for (const TWarpCorners& c :
         {Corners(5, 1, 5, 1, 5, 9, 5, 9), Corners(1, 5, 9, 5, 1, 5, 9, 5), Corners(3, 3, 3, 3, 3, 3, 3, 3)}) {
        const TPreviewReduction red = PreviewReduction(src, c);
        ASSERT_GT(red.Ratio, 10);
        TBitmap32 small;
        small.SetSize(red.Width, red.Height, clBlack);
        src.DrawTo(small, Rect(0, 0, red.Width, red.Height));
        TBitmap32 a, b;
        a.SetSize(12, 12, clBlack);
        b.SetSize(12, 12, clBlack);
        DrawWarpedPreview(a, src, c);
        reference::DrawWarpedNearest(b, small, c);
        EXPECT_EQ(Pixels(a), Pixels(b));
    }
}

TEST(DrawWarpedPreview, ReducesLargeSourcesWithTheBoxFilterFirst) {
    std::mt19937 rng(5);
    // Source sizes and corner boxes giving ratios from 11 to the cap of 200,
    // with uneven spans on both axes.
    struct Case {
        std::int32_t sw, sh;
        long double bw, bh;
    } cases[] = {{200, 150, 39, 29}, {123, 77, 11, 100}, {57, 301, 50, 20}, {400, 3, 2, 1}, {999, 1001, 90, 90}};
    for (const Case& k : cases) {
        const TBitmap32 src = RandomBitmap(rng, k.sw, k.sh);
        const TWarpCorners c = Corners(1, 2, 1 + k.bw, 0, 0, 2 + k.bh, k.bw, k.bh);
        const TPreviewReduction red = PreviewReduction(src, c);
        ASSERT_GT(red.Ratio, 10) << k.sw << "x" << k.sh;
        TBitmap32 small;
        small.SetSize(red.Width, red.Height, clBlack);
        src.DrawTo(small, Rect(0, 0, red.Width, red.Height));
        TBitmap32 a, b;
        a.SetSize(45, 35, clBlack);
        b.SetSize(45, 35, clBlack);
        DrawWarpedPreview(a, src, c);
        reference::DrawWarpedNearest(b, small, c);
        EXPECT_EQ(Pixels(a), Pixels(b)) << k.sw << "x" << k.sh;
    }
}

// A kept reduced copy draws the same pixels as a fresh one, and is made
// again only when the reduction or the source changes, or after Clear().
TEST(DrawWarpedPreview, AKeptReducedCopyIsReusedOnlyForTheSameSourceAndReduction) {
    std::mt19937 rng(77);
    const TBitmap32 src = RandomBitmap(rng, 200, 150);
    const TBitmap32 other = RandomBitmap(rng, 200, 150);
    const struct Step {
        const TBitmap32* source;
        TWarpCorners corners;
        bool clearFirst;
        std::int64_t reductions; // after the step
    } steps[] = {
        {&src, Corners(1, 2, 40, 0, 0, 31, 39, 29), false, 1},
        {&src, Corners(1.5L, 2, 40, 0.5L, 0, 31, 39, 29), false, 1}, // a handle moved: same reduction
        {&src, Corners(1, 2, 60, 0, 0, 45, 59, 44), false, 2},       // another reduction
        {&src, Corners(1, 2, 60, 0, 0, 45, 59, 44), true, 3},        // cleared: made again
        {&other, Corners(1, 2, 60, 0, 0, 45, 59, 44), false, 4},     // another source
        {&other, Corners(0, 0, 200, 0, 0, 150, 200, 150), false, 4}, // no reduction at all
    };
    TPreviewSource kept;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.reductions);
        if (step.clearFirst)
            kept.Clear();
        const TBitmap32 start = RandomBitmap(rng, 70, 50);
        std::unique_ptr<TBitmap32> fresh = start.Clone(), reused = start.Clone();
        DrawWarpedPreview(*fresh, *step.source, step.corners);
        DrawWarpedPreview(*reused, *step.source, step.corners, kept);
        EXPECT_EQ(Pixels(*reused), Pixels(*fresh));
        EXPECT_EQ(kept.Reductions(), step.reductions);
    }
}

// ShrinkInto gives DrawTo's bytes, on any number of workers: shrinking on
// both sides, on one side only, by uneven ratios, to the same size, and
// growing on a side (left to DrawTo).
TEST(ShrinkInto, GivesTheBytesOfDrawTo) {
    std::mt19937 rng(12);
    const struct {
        std::int32_t sw, sh, dw, dh;
    } cases[] = {{400, 300, 140, 105}, {333, 77, 100, 77}, {97, 301, 96, 13},
                 {64, 48, 64, 48},     {50, 40, 80, 20},   {1000, 3, 7, 1}};
    for (const auto& c : cases) {
        const TBitmap32 src = RandomBitmap(rng, c.sw, c.sh);
        TBitmap32 expected;
        expected.SetSize(c.dw, c.dh, clBlack);
        src.DrawTo(expected, Rect(0, 0, c.dw, c.dh));
        for (const int workers : {1, 2, 3}) {
            TBitmap32 shrunk;
            shrunk.SetSize(c.dw, c.dh, clWhite);
            ShrinkInto(src, shrunk, workers);
            EXPECT_EQ(Pixels(shrunk), Pixels(expected)) << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh;
        }
    }
}

// ---------------------------------------------------------------------------
// The window's preview frames (DrawPreviewFrame).

namespace {

// Colours that change smoothly over the picture (red across, green down,
// blue along the diagonal), the fourth byte zero.
TBitmap32 Gradient(std::int32_t w, std::int32_t h) {
    TBitmap32 b;
    b.SetSize(w, h, clBlack);
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x)
            b.ScanLine(y)[x] = MakePixel(std::uint32_t(x * 255 / (w - 1)), std::uint32_t(y * 255 / (h - 1)),
                                         std::uint32_t((x + y) * 255 / (w + h - 2)));
    return b;
}

double SegmentDistance(double px, double py, const TWarpPoint& a, const TWarpPoint& b) {
    const double vx = double(b.X - a.X), vy = double(b.Y - a.Y);
    const double len = vx * vx + vy * vy;
    const double t = len > 0 ? std::clamp(((px - double(a.X)) * vx + (py - double(a.Y)) * vy) / len, 0.0, 1.0) : 0;
    return std::hypot(px - double(a.X) - t * vx, py - double(a.Y) - t * vy);
}

// How far pixel (x, y) lies from the nearest edge of the corners' quad.
double EdgeDistance(const TWarpCorners& c, std::int32_t x, std::int32_t y) {
    return std::min({SegmentDistance(x, y, c.LeftTop, c.RightTop), SegmentDistance(x, y, c.RightTop, c.RightBottom),
                     SegmentDistance(x, y, c.RightBottom, c.LeftBottom),
                     SegmentDistance(x, y, c.LeftBottom, c.LeftTop)});
}

constexpr std::uint32_t kUntouched = 0x55123456; // no source pixel has a fourth byte

} // namespace

// Each view pixel mapped back into the reduced copy shows, on a smooth
// picture, what the preview's sub-samples show: the same pixels covered but
// along the edges (where the sub-samples reach half a pixel out), and
// colours at most a few steps of the copy apart. Where the picture is
// pinched to a point or folds over itself, the part drawn last is shown;
// only along the pinch or the fold, where a hair's breadth moves far across
// the photo, may pixels differ more.
TEST(DrawPreviewFrame, ShowsWhatThePreviewsSubSamplesShow) {
    const TBitmap32 src = Gradient(1600, 1200);
    const struct Case {
        const char* name;
        TWarpCorners corners;
        double allowed; // the share of covered pixels that may differ
    } cases[] = {
        {"unmoved", Corners(10, 12, 310, 12, 10, 237, 310, 237), 0},
        {"perspective", Corners(40.3L, 20.7L, 280.2L, 5.1L, 12.6L, 230.4L, 300.9L, 215.2L), 0},
        {"mirrored", Corners(290, 10, 20, 15, 300, 220, 15, 230), 0},
        {"upside down", Corners(300, 230, 20, 225, 310, 15, 25, 10), 0},
        {"beyond the view", Corners(-500, -300, 900, -280, -480, 700, 880, 720), 0},
        {"enlarged", Corners(-9000, -7000, 9000, -7000, -9000, 7000, 9000, 7000), 0},
        {"pinched", Corners(20, 20, 300, 230, 300, 20, 20, 230), 0.02},
        {"folded", Corners(20, 20, 300, 20, 20, 230, 110, 70), 0.02},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBitmap32 frame;
        frame.SetSize(320, 240, clBlack);
        std::fill(frame.ScanLine(frame.Height() - 1), frame.ScanLine(0) + frame.Width(), kUntouched);
        std::unique_ptr<TBitmap32> copy = frame.Clone();
        TPreviewFrames frames;
        DrawPreviewFrame(frame, src, c.corners, frames, 1);
        DrawWarpedPreview(*copy, src, c.corners, 1);
        std::int64_t both = 0, rim = 0, off = 0;
        for (std::int32_t y = 0; y < frame.Height(); ++y)
            for (std::int32_t x = 0; x < frame.Width(); ++x) {
                const std::uint32_t a = frame.ScanLine(y)[x], b = copy->ScanLine(y)[x];
                if ((a == kUntouched) != (b == kUntouched)) {
                    ++rim;
                    off += EdgeDistance(c.corners, x, y) > 1.0;
                    continue;
                }
                if (a == kUntouched)
                    continue;
                ++both;
                bool near = true;
                for (int shift : {0, 8, 16})
                    near = near && std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) <= 6;
                off += !near;
            }
        EXPECT_GT(both, 10000);
        EXPECT_LE(double(off), c.allowed * double(both))
            << off << " of " << both << " pixels differ, " << rim << " covered by one only";
    }
}

// Rows go to any number of workers with the same bytes; corners that are
// not finite draw nothing; corners enclosing no area are drawn by the
// sub-samples from the same reduced copy, which a small photo has straight
// from the photo, as DrawWarpedPreview has.
TEST(DrawPreviewFrame, WorkersLinesAndPoints) {
    std::mt19937 rng(29);
    const TBitmap32 src = RandomBitmap(rng, 700, 500);
    const TBitmap32 start = RandomBitmap(rng, 200, 150);
    for (const TWarpCorners& c :
         {Corners(12.5L, 3, 180, 20.25L, 0, 140, 199, 149), Corners(20, 20, 180, 130, 180, 20, 20, 130),
          Corners(-50, -40, 260, -30, -45, 190, 250, 200)}) {
        std::unique_ptr<TBitmap32> one = start.Clone();
        TPreviewFrames frames;
        DrawPreviewFrame(*one, src, c, frames, 1);
        EXPECT_NE(Pixels(*one), Pixels(start));
        for (const int workers : {2, 3}) {
            std::unique_ptr<TBitmap32> more = start.Clone();
            TPreviewFrames others;
            DrawPreviewFrame(*more, src, c, others, workers);
            EXPECT_EQ(Pixels(*more), Pixels(*one)) << workers << " workers";
        }
    }
    const long double inf = std::numeric_limits<long double>::infinity();
    std::unique_ptr<TBitmap32> none = start.Clone();
    TPreviewFrames frames;
    DrawPreviewFrame(*none, src, Corners(0, 0, inf, 0, 0, 100, 100, 100), frames);
    EXPECT_EQ(Pixels(*none), Pixels(start));

    const TBitmap32 small = RandomBitmap(rng, 120, 90);
    for (const TWarpCorners& c : {Corners(5, 1, 5, 1, 5, 90, 5, 90), Corners(1, 5, 150, 5, 1, 5, 150, 5),
                                  Corners(3, 3, 3, 3, 3, 3, 3, 3), Corners(10, 10, 190, 12, 10, 13, 190, 15)}) {
        std::unique_ptr<TBitmap32> a = start.Clone(), b = start.Clone();
        TPreviewFrames kept;
        DrawPreviewFrame(*a, small, c, kept);
        DrawWarpedPreview(*b, small, c);
        EXPECT_EQ(Pixels(*a), Pixels(*b));
    }
}

// The photo's smaller copies are made once, the reduced copy once per
// placement's reduction; both are made again for another photo, for the
// same bitmap with other pixels, and after Clear(). Kept or fresh, a frame
// has the same bytes.
TEST(DrawPreviewFrame, KeepsTheCopiesForOnePhoto) {
    std::mt19937 rng(4);
    TBitmap32 src = RandomBitmap(rng, 600, 450);
    const TBitmap32 other = RandomBitmap(rng, 600, 450);
    TPreviewFrames kept;
    const struct Step {
        const char* what;
        const TBitmap32* source;
        TWarpCorners corners;
        int clear; // 1: ClearPlacement() first, 2: Clear()
        std::int64_t pyramids, reductions;
    } steps[] = {
        {"first frame", &src, Corners(3, 2, 150, 0, 0, 110, 149, 112), 0, 1, 1},
        {"a handle moved", &src, Corners(3.5L, 2, 150, 0.5L, 0, 110, 149, 112), 0, 1, 1},
        {"another reduction", &src, Corners(3, 2, 90, 0, 0, 70, 92, 71), 0, 1, 2},
        {"the placement forgotten", &src, Corners(3, 2, 90, 0, 0, 70, 92, 71), 1, 1, 3},
        {"another photo", &other, Corners(3, 2, 90, 0, 0, 70, 92, 71), 0, 2, 4},
        {"back, everything forgotten", &src, Corners(3, 2, 90, 0, 0, 70, 92, 71), 2, 3, 5},
        {"no reduction", &src, Corners(0, 0, 600, 0, 0, 450, 600, 450), 0, 3, 5},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.clear == 1)
            kept.ClearPlacement();
        else if (step.clear == 2)
            kept.Clear();
        const TBitmap32 start = RandomBitmap(rng, 160, 120);
        std::unique_ptr<TBitmap32> reused = start.Clone(), fresh = start.Clone();
        DrawPreviewFrame(*reused, *step.source, step.corners, kept);
        TPreviewFrames none;
        DrawPreviewFrame(*fresh, *step.source, step.corners, none);
        EXPECT_EQ(Pixels(*reused), Pixels(*fresh));
        EXPECT_EQ(kept.Pyramids(), step.pyramids);
        EXPECT_EQ(kept.Reductions(), step.reductions);
    }
    // The same bitmap with other pixels (a turn in place of a square photo,
    // a new photo of the same size at the same address).
    const TWarpCorners c = Corners(3, 2, 150, 0, 0, 110, 149, 112);
    DrawPreviewFrame(*RandomBitmap(rng, 160, 120).Clone(), src, c, kept);
    const std::int64_t pyramids = kept.Pyramids();
    src = std::move(*other.Clone());
    std::unique_ptr<TBitmap32> reused = RandomBitmap(rng, 160, 120).Clone();
    std::unique_ptr<TBitmap32> fresh = reused->Clone();
    DrawPreviewFrame(*reused, src, c, kept);
    TPreviewFrames none;
    DrawPreviewFrame(*fresh, src, c, none);
    EXPECT_EQ(kept.Pyramids(), pyramids + 1);
    EXPECT_EQ(Pixels(*reused), Pixels(*fresh));
}

// ---------------------------------------------------------------------------
// The fast renderers against the reference on random pictures and corners.

namespace {

enum class CornerKind { Inside, Outside, Mirrored, Degenerate, QuarterGrid, Twisted, Huge };

TWarpCorners RandomCorners(std::mt19937& rng, CornerKind kind, int dw, int dh) {
    std::uniform_real_distribution<double> in(-1.0, 1.0);
    auto coord = [&](double lo, double hi) { return static_cast<long double>(lo + (hi - lo) * (in(rng) + 1) / 2); };
    TWarpCorners c;
    switch (kind) {
    case CornerKind::Inside:
        c = Corners(coord(-1, dw / 3.0), coord(-1, dh / 3.0), coord(dw * 2 / 3.0, dw + 1), coord(-1, dh / 3.0),
                    coord(-1, dw / 3.0), coord(dh * 2 / 3.0, dh + 1), coord(dw * 2 / 3.0, dw + 1),
                    coord(dh * 2 / 3.0, dh + 1));
        break;
    case CornerKind::Outside:
        for (int i = 0; i < 4; ++i)
            c[i] = {coord(-dw, 2 * dw), coord(-dh, 2 * dh)};
        break;
    case CornerKind::Mirrored:
        c = RandomCorners(rng, CornerKind::Inside, dw, dh);
        std::swap(c.LeftTop, c.RightTop);
        std::swap(c.LeftBottom, c.RightBottom);
        if (rng() & 1) {
            std::swap(c.LeftTop, c.LeftBottom);
            std::swap(c.RightTop, c.RightBottom);
        }
        break;
    case CornerKind::Degenerate: {
        const TWarpPoint p{coord(0, dw), coord(0, dh)}, q{coord(0, dw), coord(0, dh)};
        switch (rng() % 3) {
        case 0: // all in one point
            c = {p, p, p, p};
            break;
        case 1: // on one line
            c = {p, q, LerpPoint(p, q, 3, 1), LerpPoint(p, q, 3, 2)};
            break;
        default: // one edge collapsed
            c = RandomCorners(rng, CornerKind::Inside, dw, dh);
            c.RightTop = c.LeftTop;
        }
        break;
    }
    case CornerKind::QuarterGrid:
        // Corners on the quarter grid put many sub-samples exactly on
        // rounding boundaries.
        for (int i = 0; i < 4; ++i)
            c[i] = {static_cast<long double>(int(rng() % (4 * dw + 8)) - 4) / 4,
                    static_cast<long double>(int(rng() % (4 * dh + 8)) - 4) / 4};
        if (rng() & 1)
            c = Corners(0, 0, dw, 0, 0, dh, dw, dh);
        break;
    case CornerKind::Twisted:
        c = RandomCorners(rng, CornerKind::Inside, dw, dh);
        std::swap(c.LeftBottom, c.RightBottom);
        break;
    case CornerKind::Huge:
        c = RandomCorners(rng, CornerKind::Inside, dw, dh);
        c[int(rng() % 4)] = {coord(-1, 1) * 1e20L, coord(-1, 1) * 1e20L};
        break;
    }
    return c;
}

} // namespace

TEST(DrawWarped, MatchesTheReferenceOnRandomPicturesAndCorners) {
    std::mt19937 rng(20240611);
    const CornerKind kinds[] = {CornerKind::Inside,     CornerKind::Outside,     CornerKind::Mirrored,
                                CornerKind::Degenerate, CornerKind::QuarterGrid, CornerKind::Twisted,
                                CornerKind::Huge};
    for (int round = 0; round < 40; ++round) {
        for (const CornerKind kind : kinds) {
            const int sw = 1 + int(rng() % 9), sh = 1 + int(rng() % 9);
            const int dw = 1 + int(rng() % 24), dh = 1 + int(rng() % 24);
            const TBitmap32 src = RandomBitmap(rng, sw, sh);
            const TWarpCorners c = RandomCorners(rng, kind, dw, dh);
            const TColor back = (rng() & 1) ? clNone : TColor(rng() & 0xFFFFFF);
            TBitmap32 fast = RandomBitmap(rng, dw, dh);
            std::unique_ptr<TBitmap32> ref = fast.Clone();
            const std::int32_t mf = DrawWarped(fast, src, c, back);
            const std::int32_t mr = reference::DrawWarped(*ref, src, c, back);
            ASSERT_EQ(mf, mr);
            ASSERT_EQ(Pixels(fast), Pixels(*ref)) << "round " << round << " kind " << int(kind);
        }
    }
}

TEST(DrawWarpedNearest, MatchesTheReferenceOnRandomPicturesAndCorners) {
    std::mt19937 rng(99);
    const CornerKind kinds[] = {CornerKind::Inside,     CornerKind::Outside,     CornerKind::Mirrored,
                                CornerKind::Degenerate, CornerKind::QuarterGrid, CornerKind::Twisted,
                                CornerKind::Huge};
    for (int round = 0; round < 60; ++round) {
        for (const CornerKind kind : kinds) {
            const int sw = 1 + int(rng() % 12), sh = 1 + int(rng() % 12);
            const int dw = 1 + int(rng() % 30), dh = 1 + int(rng() % 30);
            const TBitmap32 src = RandomBitmap(rng, sw, sh);
            const TWarpCorners c = RandomCorners(rng, kind, dw, dh);
            TBitmap32 fast = RandomBitmap(rng, dw, dh);
            std::unique_ptr<TBitmap32> ref = fast.Clone();
            DrawWarpedNearest(fast, src, c);
            reference::DrawWarpedNearest(*ref, src, c);
            ASSERT_EQ(Pixels(fast), Pixels(*ref)) << "round " << round << " kind " << int(kind);
        }
    }
}

// Placements whose corners sit on whole numbers, halves, quarters or other
// short binary fractions put a large share of the sub-samples exactly on
// quarter-pixel boundaries, where the rounding's halves-to-even decides;
// the renderer settles those with integer arithmetic. Outputs tall enough
// for several bands of rows, rendered by one to five workers, must all give
// the reference's bytes, as must corners just off those positions and on
// thirds (which take the estimate and the extended fallback instead).
TEST(DrawWarped, SimpleCornerPositionsAndAnyNumberOfWorkersGiveTheReferenceResult) {
    const long double ulp = std::ldexp(1.0L, -50);
    const struct Case {
        const char* name;
        int sw, sh, dw, dh;
        TWarpCorners corners;
    } cases[] = {
        {"identity", 21, 70, 21, 70, Square(21, 70)},
        {"integer reduction", 40, 72, 20, 36, Square(20, 36)},
        {"reduction by 3/4", 32, 80, 24, 60, Square(24, 60)},
        {"reduction to 0.45", 40, 120, 18, 54, Square(18, 54)},
        {"enlargement by 5/2", 8, 24, 20, 60, Square(20, 60)},
        {"half-pixel offsets", 20, 60, 20, 60, Corners(-0.5L, -0.5L, 19.5L, -0.5L, -0.5L, 59.5L, 19.5L, 59.5L)},
        {"quarters", 17, 50, 23, 58, Corners(0.25L, -0.75L, 22.75L, 0.25L, -0.25L, 57.5L, 23.25L, 58.75L)},
        {"eighths, mirrored", 13, 45, 19, 52, Corners(18.875L, 0.125L, 0.375L, 1.5L, 18.5L, 51.625L, -0.25L, 50)},
        {"turned a quarter", 50, 16, 18, 52, Corners(17, 0, 17, 50, 1, 0, 1, 50)},
        {"integer keystone", 30, 40, 26, 48, Corners(6, 2, 20, -1, -3, 47, 28, 45)},
        {"enlarged with corners outside", 6, 8, 30, 64, Corners(-30, -40, 61, -40, -30, 104, 61, 104)},
        {"just off the integers", 24, 60, 24, 60, Corners(ulp, 0, 24 - ulp, ulp, 0, 60 + ulp, 24, 60 - ulp)},
        {"thirds", 30, 60, 20, 40,
         Corners(1.0L / 3, 2.0L / 3, 20 - 1.0L / 3, 1.0L / 3, 2.0L / 3, 40, 19, 40 - 1.0L / 3)},
        {"far away on integers", 4, 8, 12, 40,
         Corners(1e6L, -3e6L, 1e6L + 12, -3e6L, -2e6L, 3e6L + 40, 2e6L + 12, 3e6L + 40)},
    };
    std::mt19937 rng(314);
    for (const Case& c : cases) {
        const TBitmap32 src = RandomBitmap(rng, c.sw, c.sh);
        for (const TColor back : {clNone, TColor(0x2288EE)}) {
            const TBitmap32 start = RandomBitmap(rng, c.dw, c.dh);
            std::unique_ptr<TBitmap32> ref = start.Clone();
            const std::int32_t mlt = reference::DrawWarped(*ref, src, c.corners, back);
            for (const int workers : {1, 2, 5}) {
                SCOPED_TRACE(std::string(c.name) + (back == clNone ? "" : ", with border") + ", " +
                             std::to_string(workers) + " workers");
                std::unique_ptr<TBitmap32> fast = start.Clone();
                EXPECT_EQ(DrawWarped(*fast, src, c.corners, back, workers), mlt);
                EXPECT_EQ(Pixels(*fast), Pixels(*ref));
            }
        }
    }
}

// A source still being decoded from the top: rows not yet given hold
// rubbish, and each band must wait for the rows of every line that can
// reach it, so the bytes are those of the whole source, on any number of
// workers, with and without a border: straight, upside down, turned, leaning
// and enlarged. Rows that never come fail the warp.
TEST(DrawWarped, AWarpFollowingTheDecoderGivesTheWholeSourcesBytes) {
    const struct Case {
        const char* name;
        int sw, sh, dw, dh;
        TWarpCorners corners;
    } cases[] = {
        {"reduced", 90, 160, 60, 120, Square(60, 120)},
        {"upside down", 60, 150, 50, 130, Corners(50, 130, 0, 130, 50, 0, 0, 0)},
        {"turned a quarter", 150, 40, 50, 140, Corners(49, 0, 49, 139, 1, 0, 1, 139)},
        {"leaning", 70, 140, 80, 150, Corners(6.5L, 2, 70, -9, -3, 147, 78.25L, 130)},
        {"enlarged", 12, 30, 40, 110, Corners(-4, -3, 43, -3, -4, 112, 43, 112)},
    };
    std::mt19937 rng(2718);
    for (const Case& c : cases) {
        const TBitmap32 src = RandomBitmap(rng, c.sw, c.sh);
        for (const TColor back : {clNone, TColor(0x2288EE)}) {
            const TBitmap32 start = RandomBitmap(rng, c.dw, c.dh);
            std::unique_ptr<TBitmap32> expected = start.Clone();
            const std::int32_t mlt = DrawWarped(*expected, src, c.corners, back, 1);
            for (const int workers : {1, 3}) {
                SCOPED_TRACE(std::string(c.name) + (back == clNone ? "" : ", with border") + ", " +
                             std::to_string(workers) + " workers");
                TBitmap32 coming = RandomBitmap(rng, c.sw, c.sh); // nothing decoded yet
                std::mutex lock;
                std::int32_t given = 0;
                const TRowsReady decoder = [&](std::int32_t rows) {
                    const std::lock_guard guard(lock);
                    for (; given < std::min(rows, src.Height()); ++given)
                        std::memcpy(coming.ScanLine(given), src.ScanLine(given), std::size_t(src.Width()) * 4);
                    return given;
                };
                std::unique_ptr<TBitmap32> fast = start.Clone();
                EXPECT_EQ(DrawWarped(*fast, coming, c.corners, back, workers, {}, decoder), mlt);
                EXPECT_EQ(Pixels(*fast), Pixels(*expected));
            }
        }
    }
    const TBitmap32 src = RandomBitmap(rng, 90, 160);
    TBitmap32 dst = RandomBitmap(rng, 60, 120);
    const TRowsReady broken = [](std::int32_t rows) { return std::min(rows, 50); };
    EXPECT_THROW(DrawWarped(dst, src, Square(60, 120), clNone, 2, {}, broken), ImagingError);
    EXPECT_THROW(DrawWarped(dst, src, Corners(5, 5, 5, 5, 5, 5, 5, 5), clNone, 2, {}, broken), ImagingError);
}

// Lines hundreds of samples long are stepped in fixed point, with the
// extended computation only for an axis that comes too close to a boundary.
// Corners scaled by a factor just off 1 (as a view's scale gives them) put
// whole sample lines within an ulp of half-pixel and quarter-pixel
// boundaries; perspectives with whole-number corners give positions that are
// no short fractions. Every one must give the reference's bytes.
TEST(DrawWarped, LongLinesNearBoundariesGiveTheReferenceResult) {
    const long double below = 1 - std::ldexp(1.0L, -62), above = 1 + std::ldexp(1.0L, -62);
    const long double view = 1000.0L / 2700;
    const struct Case {
        const char* name;
        int sw, sh, dw, dh;
        TWarpCorners corners;
    } cases[] = {
        {"unmoved, an ulp small", 150, 40, 150, 40, Square(150 * below, 40 * below)},
        {"unmoved, an ulp large", 150, 40, 150, 40, Square(150 * above, 40 * above)},
        {"unmoved at a view scale", 405, 108, 150, 40, Square(405 * view, 108 * view)},
        {"mild perspective on whole numbers", 160, 60, 160, 60, Corners(3, 2, 156, 0, 1, 58, 158, 57)},
        {"keystone on whole numbers", 160, 60, 160, 64, Corners(30, 10, 140, -4, -6, 60, 170, 66)},
        {"perspective at a view scale", 160, 60, 80, 30,
         Corners(3 * view * 1.35L, 2 * view * 1.35L, 156 * view * 1.35L, 0, view * 1.35L, 58 * view * 1.35L,
                 158 * view * 1.35L, 57 * view * 1.35L)},
    };
    std::mt19937 rng(2718);
    for (const Case& c : cases) {
        const TBitmap32 src = RandomBitmap(rng, c.sw, c.sh);
        const TBitmap32 start = RandomBitmap(rng, c.dw, c.dh);
        for (const TColor back : {clNone, TColor(0x4488CC)}) {
            std::unique_ptr<TBitmap32> ref = start.Clone();
            const std::int32_t mlt = reference::DrawWarped(*ref, src, c.corners, back);
            for (const int workers : {1, 2}) {
                SCOPED_TRACE(std::string(c.name) + (back == clNone ? "" : ", with border") + ", " +
                             std::to_string(workers) + " workers");
                std::unique_ptr<TBitmap32> fast = start.Clone();
                EXPECT_EQ(DrawWarped(*fast, src, c.corners, back, workers), mlt);
                EXPECT_EQ(Pixels(*fast), Pixels(*ref));
            }
        }
        std::unique_ptr<TBitmap32> nearRef = start.Clone();
        reference::DrawWarpedNearest(*nearRef, src, c.corners);
        for (const int workers : {1, 2}) {
            std::unique_ptr<TBitmap32> near = start.Clone();
            DrawWarpedNearest(*near, src, c.corners, workers);
            EXPECT_EQ(Pixels(*near), Pixels(*nearRef)) << c.name << ", " << workers << " workers";
        }
    }
}

// The splat's AVX2 loop (four samples' positions at a time, both axes in
// fixed point or both exact) and the baseline loop give the same bytes:
// placements that take each kind of stepping, long lines over several
// bands, runs whose length is no multiple of four, samples within an ulp of
// quarter-pixel boundaries (the extended fallback), enlargements with many
// samples per pixel and corners beyond the output.
TEST(DrawWarped, WideAndBaselineKernelsGiveTheSameBytes) {
    AllowWideKernels(true);
    if (!WideKernels())
        GTEST_SKIP() << "the processor has no AVX2: only the baseline kernels run";
    const long double ulp = std::ldexp(1.0L, -60);
    const struct Case {
        const char* name;
        int sw, sh, dw, dh;
        TWarpCorners corners;
    } cases[] = {
        {"unmoved reduction (exact axes)", 401, 301, 300, 225, Square(300, 225)},
        {"identity", 203, 97, 203, 97, Square(203, 97)},
        {"quarters (exact axes)", 170, 90, 230, 120,
         Corners(0.25L, -0.75L, 229.75L, 0.25L, -0.25L, 119.5L, 230.25L, 120.75L)},
        {"tilted subject (fixed point)", 400, 300, 361, 271,
         Corners(-12.3L, -9.1L, 372.7L, -4.05L, -6.2L, 285.4L, 385.1L, 281.6L)},
        {"an ulp off the integers (fallback)", 333, 120, 333, 120, Square(333 * (1 - ulp), 120 * (1 + ulp))},
        {"keystone with corners outside", 250, 180, 240, 200, Corners(47, 17, 220, -7, -10, 190, 233, 219)},
        {"enlarged, many samples per pixel", 23, 17, 260, 190,
         Corners(-40.5L, -30.2L, 290.7L, -28.1L, -35, 215.3L, 300.9L, 220.4L)},
        {"mirrored and turned", 150, 110, 130, 170, Corners(129.6L, 3.3L, 128.2L, 166.1L, 1.7L, 2.9L, 0.4L, 168.8L)},
    };
    std::mt19937 rng(4242);
    for (const Case& c : cases) {
        const TBitmap32 src = RandomBitmap(rng, c.sw, c.sh);
        const TBitmap32 start = RandomBitmap(rng, c.dw, c.dh);
        for (const TColor back : {clNone, TColor(0x2288EE)}) {
            SCOPED_TRACE(std::string(c.name) + (back == clNone ? "" : ", with border"));
            std::unique_ptr<TBitmap32> wide = start.Clone(), baseline = start.Clone();
            const std::int32_t mlt = DrawWarped(*wide, src, c.corners, back, 2);
            AllowWideKernels(false);
            EXPECT_FALSE(WideKernels());
            EXPECT_EQ(DrawWarped(*baseline, src, c.corners, back, 2), mlt);
            AllowWideKernels(true);
            EXPECT_EQ(Pixels(*wide), Pixels(*baseline));
            EXPECT_NE(Pixels(*wide), Pixels(start)) << "the placement draws nothing";
        }
    }
}

// The warp's rounding to an integer without the library call agrees with
// llrint (to nearest, halves to even) everywhere, the fallback for large and
// non-finite values included.
TEST(WarpGeometry, RoundToIntegerMatchesLlrint) {
    const long double values[] = {0,
                                  0.5L,
                                  1.5L,
                                  2.5L,
                                  -0.5L,
                                  -1.5L,
                                  -2.5L,
                                  0.5L - std::ldexp(1.0L, -64),
                                  2.5L + std::ldexp(1.0L, -62),
                                  -7.25L,
                                  123456789.5L,
                                  std::ldexp(1.0L, 62) - 0.5L,
                                  -std::ldexp(1.0L, 62) + 0.5L,
                                  std::ldexp(1.0L, 62),
                                  std::ldexp(1.0L, 61) - 0.5L,
                                  std::ldexp(1.0L, 61) - 1.5L,
                                  -std::ldexp(1.0L, 61) + 0.5L,
                                  std::ldexp(1.0L, 61),
                                  1e30L,
                                  -1e30L,
                                  std::numeric_limits<long double>::infinity(),
                                  std::numeric_limits<long double>::quiet_NaN()};
    for (const long double v : values)
        EXPECT_EQ(warp_detail::roundToInteger(v), std::llrint(v)) << double(v);
}

// The nearest renderer and the preview draw bands of rows on several
// workers, each band taking every line in drawing order, so that the last
// sample on a pixel still wins. A placement that folds the picture over
// itself (mirrored, twisted) makes the order matter.
TEST(DrawWarpedNearest, AnyNumberOfWorkersGivesTheReferenceResult) {
    std::mt19937 rng(5150);
    const TWarpCorners placements[] = {
        Corners(70, -10, 3, 20, 75, 190, -4, 215),       // mirrored, in perspective
        Corners(2.5L, 0, 60.25L, 200, 60, 0, 0.5L, 199), // twisted: the bottom edge crosses the top one
        Corners(0, 0, 64, 0, 0, 210, 64, 210),           // unmoved
    };
    for (const TWarpCorners& c : placements) {
        const TBitmap32 src = RandomBitmap(rng, 40, 120);
        const TBitmap32 start = RandomBitmap(rng, 64, 210);
        std::unique_ptr<TBitmap32> ref = start.Clone();
        reference::DrawWarpedNearest(*ref, src, c);
        for (const int workers : {1, 2, 3}) {
            std::unique_ptr<TBitmap32> fast = start.Clone();
            DrawWarpedNearest(*fast, src, c, workers);
            EXPECT_EQ(Pixels(*fast), Pixels(*ref)) << workers << " workers";
        }
        // The preview first shrinks a larger source; its bands must agree too.
        const TBitmap32 large = RandomBitmap(rng, 200, 600);
        std::unique_ptr<TBitmap32> onePreview = start.Clone();
        DrawWarpedPreview(*onePreview, large, c, 1);
        ASSERT_NE(PreviewReduction(large, c).Ratio, 0);
        for (const int workers : {2, 3}) {
            std::unique_ptr<TBitmap32> preview = start.Clone();
            DrawWarpedPreview(*preview, large, c, workers);
            EXPECT_EQ(Pixels(*preview), Pixels(*onePreview)) << workers << " workers";
        }
    }
}

// All four corners on one point take a counting shortcut instead of Mlt 100
// sub-samples per source pixel one by one; corners that are not finite draw
// nothing. Both must give the reference's bytes: points on and next to the
// rounding boundaries (quarter pixels), far outside, with and without the
// background border, and sources tall and wide enough for rows to differ by
// the rounding of their end points.
TEST(DrawWarped, CornersOnOnePointOrNotFiniteGiveTheReferenceResult) {
    const long double ulp = std::ldexp(1.0L, -62);
    const long double inf = std::numeric_limits<long double>::infinity();
    const long double nan = std::numeric_limits<long double>::quiet_NaN();
    const TWarpPoint points[] = {{2, 1},
                                 {2.25L, 1.75L},
                                 {2.25L + ulp, 1.75L - ulp},
                                 {1.5L, 0.5L},
                                 {2.1L, 1.3L},
                                 {0.3L, 1.0L / 3},
                                 {-0.75L, 2.75L},
                                 {-5, 1},
                                 {3.99L, -0.51L},
                                 {1e-30L, 2.5L - ulp},
                                 {2.5L + 4 * ulp, 2.5L}};
    std::mt19937 rng(11);
    const struct { int sw, sh; } sources[] = {{3, 2}, {7, 5}, {1, 9}};
    for (const auto& size : sources) {
        const TBitmap32 src = RandomBitmap(rng, size.sw, size.sh);
        for (const TWarpPoint& p : points) {
            for (const TColor back : {clNone, TColor(0x3366CC)}) {
                SCOPED_TRACE(std::to_string(size.sw) + "x" + std::to_string(size.sh) + " at " +
                             std::to_string(double(p.X)) + "," + std::to_string(double(p.Y)) +
                             (back == clNone ? "" : " with border"));
                const TWarpCorners c{p, p, p, p};
                TBitmap32 fast = RandomBitmap(rng, 4, 3);
                std::unique_ptr<TBitmap32> ref = fast.Clone();
                EXPECT_EQ(DrawWarped(fast, src, c, back), 100);
                reference::DrawWarped(*ref, src, c, back);
                EXPECT_EQ(Pixels(fast), Pixels(*ref));

                TBitmap32 near = RandomBitmap(rng, 4, 3);
                std::unique_ptr<TBitmap32> nearRef = near.Clone();
                DrawWarpedNearest(near, src, c);
                reference::DrawWarpedNearest(*nearRef, src, c);
                EXPECT_EQ(Pixels(near), Pixels(*nearRef));
            }
        }
        for (const long double bad : {nan, inf, -inf}) {
            for (int corner = 0; corner < 4; ++corner) {
                TWarpCorners c = Corners(0, 0, 4, 0, 0, 3, 4, 3);
                c[corner].X = bad;
                TBitmap32 fast = RandomBitmap(rng, 4, 3);
                std::unique_ptr<TBitmap32> ref = fast.Clone();
                DrawWarped(fast, src, c, 0x3366CC);
                reference::DrawWarped(*ref, src, c, 0x3366CC);
                EXPECT_EQ(Pixels(fast), Pixels(*ref)) << "corner " << corner << " " << double(bad);
                TBitmap32 near = RandomBitmap(rng, 4, 3);
                std::unique_ptr<TBitmap32> nearRef = near.Clone();
                DrawWarpedNearest(near, src, c);
                reference::DrawWarpedNearest(*nearRef, src, c);
                EXPECT_EQ(Pixels(near), Pixels(*nearRef));
            }
        }
    }
}

namespace {

// Resident memory of this process in bytes (Linux), or -1.
long long residentBytes() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f)
        return -1;
    long long pages = 0, resident = 0;
    const int n = std::fscanf(f, "%lld %lld", &pages, &resident);
    std::fclose(f);
    return n == 2 ? resident * 4096 : -1;
}

} // namespace

// DrawWarped keeps its accumulator (a band of rows, 16 bytes per cell here)
// for the next call; ReleaseWarpMemory gives it back to the system, so the window
// holds no warp memory between commands.
TEST(DrawWarped, ReleaseWarpMemoryGivesTheAccumulatorBack) {
    if (residentBytes() < 0)
        GTEST_SKIP() << "no /proc/self/statm";
    const TBitmap32 src = MakeBitmap(2, 2, {Grey(10), Grey(20), Grey(30), Grey(40)});
    TBitmap32 dst;
    // One worker's band: at least 16 rows and 4 rows of margin, here 20 rows
    // of 24004 cells, about 7.7 MB.
    dst.SetSize(24000, 16, clBlack);
    ReleaseWarpMemory();
    DrawWarped(dst, src, Square(24000, 16), clNone, 1);
    const long long kept = residentBytes();
    ReleaseWarpMemory();
    const long long released = residentBytes();
    EXPECT_GT(kept - released, 6ll << 20) << "kept " << kept << ", after release " << released;
}
