/*
 * Checks ApplyFilterChain and its helpers against a reference that runs the same three steps per
 * pixel: integer contrast, then ApplyColorEffect, then a fringe computed in long double. Worked
 * examples pin down the contrast curve, the slider mappings and the fringe. Random runs require
 * the fast path to match the reference, except by one unit where the exact fringe value sits on a
 * half. They also require the same bytes for any number of workers.
 */
#include "FilterChain.h"

#include "ColorEffects.h"
#include "RenderTestUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace quadrata;
using quadrata::test::Grey;
using quadrata::test::MakeBitmap;
using quadrata::test::Pixels;
using quadrata::test::RandomBitmap;

namespace {

// Moves only the contrast and division sliders; everything else keeps the start values, which the
// first test shows are inactive.
TFilterParams Contrast(std::int32_t pos, std::int32_t center) {
    TFilterParams p;
    p.ContrastPos = pos;
    p.CenterPos = center;
    return p;
}

TFilterParams Fringe(TFringeMode mode, std::int32_t width, std::int32_t weight, TColor color = clBlack) {
    TFilterParams p;
    p.FringeMode = mode;
    p.FringeWidthPos = width;
    p.FringeWeightPos = weight;
    p.FringeColor = color;
    return p;
}

// The chain written out per pixel: integer contrast, the effect, and the
// fringe in extended precision with the power taken of fx * fy per pixel.
namespace reference {

std::int32_t ContrastValue(std::int32_t v, const TFilterParams& p) {
    // Maps the division slider to a centre level with rounding. With ends at -20 and 20, as the
    // centre test's cases imply, position 0 gives (20 + 20 * 255) / 40 = 128, -20 gives 255 and 20
    // gives 0.
    const std::int32_t centre =
        ((p.CenterMax - p.CenterMin) / 2 + (p.CenterMax - p.CenterPos) * 255) / (p.CenterMax - p.CenterMin);
    const std::int32_t d = v - centre;
    // The strength s is ten times the distance from the centre, scaled by how far the slider sits
    // below its top; at the top s is 0. With contrast 0 on 0..40 and centre 128, v = 200 gives s =
    // 720 and 920 * 255 / 975 = 240. v = 50 gives s = -779, since division truncates, and 50 * 255
    // / 1034 = 12.
    const std::int32_t s = ((p.ContrastMax - p.ContrastMin) / 2 + (p.ContrastMax - p.ContrastPos) * (10 * d)) /
                           (p.ContrastMax - p.ContrastMin);
    if (s > 0)
        return (v + s) * 255 / (s + 255);
    if (s < 0)
        return v * 255 / (255 - s);
    return v;
}

long double Map(std::int32_t mn, std::int32_t mx, std::int32_t pos, long double atMin, long double atMax) {
    // Treats pos as the centre of one of mx - mn + 1 equal bins between atMin and atMax, so
    // neither end value is ever reached. Position 0 on 0..40 gives (0.1 + 1.6 * 81) / 82 = 1.5817,
    // and 20 gives 0.85.
    return (atMax * (2 * (pos - mn) + 1) + atMin * (2 * (mx - pos) + 1)) / (2 * (mx - mn) + 2);
}

// The unrounded blended value of one channel.
long double FringeValue(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::int32_t c,
                        std::int32_t target, const TFilterParams& p) {
    const long double a = Map(p.FringeWidthMin, p.FringeWidthMax, p.FringeWidthPos, 1.6L, 0.1L);
    const long double b = Map(p.FringeWeightMin, p.FringeWeightMax, p.FringeWeightPos, 1.0L, 0.1L);
    // Both factors are taken at pixel centres, falling from near 1 in the middle to 1 / h and 1 /
    // w at the edges, so the curve is symmetric; a one-pixel side gives 1.
    const long double fy = 1 - std::fabs(static_cast<long double>(h - 2 * y - 1)) / h;
    const long double fx = 1 - std::fabs(static_cast<long double>(w - 2 * x - 1)) / w;
    long double t = std::pow(fx * fy, a) + 0.1L;
    // b scales how far t drops below 1, and the cap keeps the middle pixels exactly as they were.
    t = 1 - (1 - t) * b;
    if (t > 1)
        t = 1;
    return (1 - t) * target + t * c;
}

// Applies the chain; unrounded fringe values go to `exact` (one per channel).
void Chain(TBitmap32& bmp, const TFilterParams& p, std::vector<long double>* exact = nullptr) {
    const std::int32_t w = bmp.Width(), h = bmp.Height();
    // Skipped at the top slider position, where s would be 0 anyway; the top byte is kept.
    if (p.ContrastPos < p.ContrastMax)
        for (std::int32_t y = 0; y < h; ++y)
            for (std::int32_t x = 0; x < w; ++x) {
                std::uint32_t& px = bmp.ScanLine(y)[x];
                px = MakePixel(ContrastValue(PixelRed(px), p), ContrastValue(PixelGreen(px), p),
                               ContrastValue(PixelBlue(px), p)) |
                     (px & 0xFF000000u);
            }
    // The real effect is used, so only contrast and fringe are written out independently here.
    ApplyColorEffect(bmp, Rect(0, 0, w, h), p.EffectCode, p.SelectColor);
    if (exact)
        exact->clear();
    if (p.FringeMode != TFringeMode::None)
        for (std::int32_t y = 0; y < h; ++y)
            for (std::int32_t x = 0; x < w; ++x) {
                std::uint32_t& px = bmp.ScanLine(y)[x];
                const std::int32_t c[3] = {PixelRed(px), PixelGreen(px), PixelBlue(px)};
                std::int32_t target[3] = {ColorRed(p.FringeColor), ColorGreen(p.FringeColor), ColorBlue(p.FringeColor)};
                // Monochrome blends toward the mean of the channels after the effect, so a grey
                // pixel is its own target and stays.
                if (p.FringeMode == TFringeMode::Monochrome)
                    target[0] = target[1] = target[2] = (c[0] + c[1] + c[2]) / 3;
                std::uint32_t out[3];
                for (int i = 0; i < 3; ++i) {
                    const long double v = FringeValue(x, y, w, h, c[i], target[i], p);
                    if (exact)
                        exact->push_back(v);
                    // llrint rounds in the current rounding mode, half to even by default, which
                    // can leave it one unit from the fast path when v sits exactly on a half.
                    out[i] = std::uint32_t(std::llrint(v));
                }
                px = MakePixel(out[0], out[1], out[2]) | (px & 0xFF000000u);
            }
}

} // namespace reference

} // namespace

TEST(FilterChain, StartValuesAreInactiveAndChangeNothing) {
    const TFilterParams start;
    // Default params must report inactive and change no pixel; an empty bitmap must be accepted
    // even with a fringe set.
    EXPECT_FALSE(FilterChainActive(start));
    std::mt19937 rng(1);
    TBitmap32 b = RandomBitmap(rng, 17, 9);
    const std::vector<std::uint32_t> before = Pixels(b);
    ApplyFilterChain(b, start);
    EXPECT_EQ(Pixels(b), before);
    TBitmap32 empty;
    ApplyFilterChain(empty, Fringe(TFringeMode::Color, 0, 0));
    EXPECT_FALSE(empty.HasPixels());
}

TEST(FilterChain, ActiveWhenAnyStepWouldChangeSomething) {
    struct Case {
        TFilterParams p;
        bool active;
    } cases[] = {{Contrast(39, 0), true},
                 {Contrast(40, 20), false},
                 {Fringe(TFringeMode::Color, 20, 0), true},
                 {Fringe(TFringeMode::Monochrome, 20, 0), true},
                 {TFilterParams{ceMonochrome}, true},
                 {TFilterParams{ceNegative}, true}};
    // Contrast at its top position stays inactive even with the division moved.
    for (const Case& c : cases)
        EXPECT_EQ(FilterChainActive(c.p), c.active);
}

TEST(FilterChain, ContrastCentreFollowsTheDivisionSlider) {
    struct Case {
        std::int32_t pos, centre;
    } cases[] = {{-20, 255}, {-10, 191}, {0, 128}, {10, 64}, {20, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(ContrastCenter(Contrast(0, c.pos)), c.centre) << c.pos;
}

TEST(FilterChain, ContrastExamples) {
    struct Case {
        std::int32_t pos, value, expected;
    } cases[] = {{0, 0, 0},     {0, 50, 12},  {0, 127, 122},  {0, 128, 128},  {0, 129, 133},  {0, 200, 240},
                 {0, 255, 255}, {20, 50, 19}, {20, 127, 125}, {20, 129, 131}, {20, 200, 232}, {40, 200, 200}};
    // Each case goes through ContrastChannel, the reference and a 1 x 1 grey bitmap, so the curve
    // and the chain must agree.
    for (const Case& c : cases) {
        const TFilterParams p = Contrast(c.pos, 0);
        EXPECT_EQ(ContrastChannel(c.value, p), c.expected) << c.pos << " " << c.value;
        EXPECT_EQ(reference::ContrastValue(c.value, p), c.expected);
        TBitmap32 b = MakeBitmap(1, 1, {Grey(std::uint32_t(c.value))});
        ApplyFilterChain(b, p);
        EXPECT_EQ(b.ScanLine(0)[0], Grey(std::uint32_t(c.expected)));
    }
}

TEST(FilterChain, ContrastAtTheLowAndHighDivisions) {
    for (std::int32_t pos = 0; pos < 40; pos += 5) {
        // Division 20 puts the centre at 0, so every value is raised or kept; -20 puts it at 255,
        // so every value is lowered or kept.
        const TFilterParams low = Contrast(pos, 20), high = Contrast(pos, -20);
        EXPECT_EQ(ContrastChannel(0, low), 0);
        EXPECT_EQ(ContrastChannel(255, high), 255);
        EXPECT_EQ(ContrastChannel(0, high), 0);
        for (std::int32_t v = 0; v < 256; ++v) {
            EXPECT_GE(ContrastChannel(v, low), v);
            EXPECT_LE(ContrastChannel(v, high), v);
        }
    }
    const TFilterParams full = Contrast(0, 20);
    for (std::int32_t v = 1; v <= 253; ++v)
        EXPECT_GT(ContrastChannel(v, full), v) << v;
    // Truncation keeps 254: s = 2540, and 2794 * 255 / 2795 falls just short of 255.
    EXPECT_EQ(ContrastChannel(254, full), 254);
}

TEST(FilterChain, FringeSlidersMapToTheCentreOfTheirBins) {
    struct Case {
        std::int32_t pos;
        double a, b;
    } cases[] = {{0, 1.5817, 0.9890}, {20, 0.85, 0.55}, {40, 0.1183, 0.1110}};
    for (const Case& c : cases) {
        const TFilterParams p = Fringe(TFringeMode::Color, c.pos, c.pos);
        EXPECT_NEAR(double(FringeExponent(p)), c.a, 5e-5);
        EXPECT_NEAR(double(FringeWeight(p)), c.b, 5e-5);
    }
    EXPECT_EQ(SliderMap(0, 40, 20, 1.6L, 0.1L), reference::Map(0, 40, 20, 1.6L, 0.1L));
}

TEST(FilterChain, FringeExample) {
    TBitmap32 b;
    b.SetSize(100, 100, RGBToColor(200, 200, 200));
    // At the corner fx * fy = 0.0001; its 0.85th power plus 0.1 is about 0.1004, weight 0.989
    // makes t about 0.110, and 0.110 * 200 rounds to 22. At (50, 50) t passes 1 and is capped, so
    // the pixel stays 200.
    ApplyFilterChain(b, Fringe(TFringeMode::Color, 20, 0, clBlack));
    struct Case {
        std::int32_t x, y;
        std::uint32_t v;
    } cases[] = {{0, 0, 22}, {0, 50, 26}, {50, 0, 26}, {10, 50, 74}, {25, 25, 85}, {50, 50, 200}, {99, 99, 22}};
    for (const Case& c : cases)
        EXPECT_EQ(b.ScanLine(c.y)[c.x], Grey(c.v)) << c.x << "," << c.y;
}

TEST(FilterChain, FringeLeavesSinglePixelsAndGreyMonochromeAlone) {
    TBitmap32 one = MakeBitmap(1, 1, {MakePixel(10, 200, 90)});
    // A single pixel has fx = fy = 1, so t is capped at 1 and nothing changes, even toward white.
    ApplyFilterChain(one, Fringe(TFringeMode::Color, 0, 0, clWhite));
    EXPECT_EQ(one.ScanLine(0)[0], MakePixel(10, 200, 90));
    TBitmap32 grey;
    grey.SetSize(31, 20, RGBToColor(77, 77, 77));
    ApplyFilterChain(grey, Fringe(TFringeMode::Monochrome, 0, 0));
    for (std::uint32_t p : Pixels(grey))
        EXPECT_EQ(p, Grey(77));
}

TEST(FilterChain, FringeIsSymmetric) {
    // Odd and even sides are both used, so the middle falls on a pixel in one case and between two
    // in the other.
    for (const auto& [w, h] : {std::pair{30, 21}, std::pair{7, 8}}) {
        TBitmap32 b;
        b.SetSize(w, h, RGBToColor(180, 90, 30));
        ApplyFilterChain(b, Fringe(TFringeMode::Color, 10, 5, RGBToColor(0, 40, 250)));
        for (std::int32_t y = 0; y < h; ++y)
            for (std::int32_t x = 0; x < w; ++x) {
                EXPECT_EQ(b.ScanLine(y)[x], b.ScanLine(y)[w - 1 - x]);
                EXPECT_EQ(b.ScanLine(y)[x], b.ScanLine(h - 1 - y)[x]);
            }
    }
}

TEST(FilterChain, StepsRunAsContrastThenEffectThenFringe) {
    TFilterParams p = Fringe(TFringeMode::Monochrome, 0, 0);
    p.EffectCode = ceNegative;
    p.ContrastPos = 0;
    std::mt19937 rng(8);
    TBitmap32 b = RandomBitmap(rng, 12, 10);
    std::unique_ptr<TBitmap32> ref = b.Clone();
    ApplyFilterChain(b, p);
    // Contrast on the original, then inverted, then blended towards the grey
    // of the inverted pixel.
    for (std::int32_t y = 0; y < 10; ++y)
        for (std::int32_t x = 0; x < 12; ++x) {
            const std::uint32_t s = ref->ScanLine(y)[x];
            std::int32_t c[3];
            const std::int32_t in[3] = {PixelRed(s), PixelGreen(s), PixelBlue(s)};
            for (int i = 0; i < 3; ++i)
                c[i] = 255 - reference::ContrastValue(in[i], p);
            const std::int32_t g = (c[0] + c[1] + c[2]) / 3;
            const std::uint32_t got = b.ScanLine(y)[x];
            const std::int32_t out[3] = {PixelRed(got), PixelGreen(got), PixelBlue(got)};
            for (int i = 0; i < 3; ++i) {
                const long double v = reference::FringeValue(x, y, 12, 10, c[i], g, p);
                EXPECT_LE(std::fabs(out[i] - v), 0.5L + 1e-9L) << x << "," << y;
            }
        }
}

TEST(FilterChain, MatchesTheReferenceWithinOneUnitAtRoundingBoundaries) {
    std::mt19937 rng(31);
    std::int64_t differing = 0;
    for (int round = 0; round < 30; ++round) {
        TFilterParams p;
        p.ContrastPos = std::int32_t(rng() % 41);
        p.CenterPos = std::int32_t(rng() % 41) - 20;
        const std::int32_t codes[] = {0, 1, 2, 5, 10003, 20009, 30004, 40007, 50000, 60005, 70009, 80002, 110009};
        p.EffectCode = codes[rng() % std::size(codes)];
        p.SelectColor = rng() & 0xFFFFFF;
        p.FringeMode = TFringeMode(rng() % 3);
        p.FringeWidthPos = std::int32_t(rng() % 41);
        p.FringeWeightPos = std::int32_t(rng() % 41);
        p.FringeColor = rng() & 0xFFFFFF;
        const std::int32_t w = 1 + std::int32_t(rng() % 60), h = 1 + std::int32_t(rng() % 40);
        TBitmap32 fast = RandomBitmap(rng, w, h);
        std::unique_ptr<TBitmap32> ref = fast.Clone();
        ApplyFilterChain(fast, p);
        std::vector<long double> exact;
        reference::Chain(*ref, p, &exact);
        const std::vector<std::uint32_t> a = Pixels(fast), b = Pixels(*ref);
        for (std::size_t i = 0; i < a.size(); ++i) {
            const std::int32_t ca[3] = {PixelRed(a[i]), PixelGreen(a[i]), PixelBlue(a[i])};
            const std::int32_t cb[3] = {PixelRed(b[i]), PixelGreen(b[i]), PixelBlue(b[i])};
            for (int c = 0; c < 3; ++c) {
                if (ca[c] == cb[c])
                    continue;
                ++differing;
                // Contrast and effect are integer in both paths and must match exactly. Only a
                // fringe channel may differ, by one unit, and only where the exact value lies
                // within 1e-9 of a half.
                ASSERT_NE(p.FringeMode, TFringeMode::None) << "only the fringe may differ";
                ASSERT_EQ(std::abs(ca[c] - cb[c]), 1);
                const long double v = exact[i * 3 + std::size_t(c)];
                ASSERT_LT(std::fabs(v - std::floor(v) - 0.5L), 1e-9L) << "differs away from a rounding boundary";
            }
        }
    }
    // At most three such ties are allowed across all 30 random rounds.
    EXPECT_LE(differing, 3);
}

// Rows are filtered in bands on several workers; the fringe depends on the
// row's position in the whole picture, so a band that took its rows for the
// top of the picture would show.
TEST(FilterChain, AnyNumberOfWorkersGivesTheSameBytes) {
    std::mt19937 rng(77);
    TFilterParams colour = Fringe(TFringeMode::Color, 25, 5, 0x336699);
    colour.ContrastPos = 12;
    TFilterParams mono = Fringe(TFringeMode::Monochrome, 10, 30);
    mono.EffectCode = 50005;
    for (const TFilterParams& p : {colour, mono}) {
        const TBitmap32 start = RandomBitmap(rng, 23, 300);
        std::unique_ptr<TBitmap32> one = start.Clone();
        // One worker gives the baseline; 2, 3 and 7 split the 300 rows into bands, and 7 does not
        // divide them evenly.
        ApplyFilterChain(*one, p, 1);
        for (const int workers : {2, 3, 7}) {
            std::unique_ptr<TBitmap32> many = start.Clone();
            ApplyFilterChain(*many, p, workers);
            EXPECT_EQ(Pixels(*many), Pixels(*one)) << workers << " workers";
        }
    }
}
