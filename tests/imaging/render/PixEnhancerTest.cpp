/*
 * Checks the enhancer's pieces with hand-worked numbers: the distance weight, the per-channel
 * contrast formula, the level-to-strength map and the weighted window mean. It then compares the
 * whole-picture PixEnhance with a direct reference, and checks radius clamping by comparing
 * PixEnhance with itself. Last, it checks that TPixEnhancerRows, fed a few rows at a time, gives
 * the same bytes as one whole-picture run. The reference namespace recomputes every weight for
 * each window and takes its means from a clone, so pixels already enhanced never feed a later
 * mean.
 */
#include "PixEnhancer.h"

#include "RenderTestUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

using namespace quadrata;
using quadrata::test::Grey;
using quadrata::test::MakeBitmap;
using quadrata::test::Pixels;
using quadrata::test::RandomBitmap;

namespace {

// The enhancer written out directly: weights recomputed for every window
// position, means from an untouched copy.
namespace reference {

// The weight starts from an integer estimate of 7 times the distance, 7·max + 3·min²/max. So (1,1)
// gives 7 + 3 = 10 and (3,4) gives 28 + 27/4 = 34. The weight is 7·(r+1) minus that: at radius 4
// this is 35 at the centre, 25 at (1,1), 1 at (3,4) and -5 at (4,4).
std::int32_t Weight(std::int32_t ax, std::int32_t ay, std::int32_t r) {
    std::int32_t d;
    // The centre is handled on its own because the formula divides by the larger offset, which is
    // zero there.
    if (ax == 0 && ay == 0)
        d = 0;
    else if (ax > ay)
        d = 7 * ax + (3 * ay * ay) / ax;
    else
        d = 7 * ay + (3 * ax * ax) / ay;
    return 7 * (r + 1) - d;
}

// Pushes a channel away from its window mean m. Above the mean, the push t grows with the gap and
// with s: value 200, mean 150, s 3 gives t = 50 and 250·255/305 = 209. Below the mean, s plays no
// part: 100 against 150 gives 25500/305 = 83 for every s.
std::int32_t Enhance(std::int32_t v, std::int32_t m, std::int32_t s) {
    if (v > m) {
        const std::int32_t t = ((v - m) * s) / 3;
        return ((v + t) * 255) / (t + 255);
    }
    if (v < m)
        return (v * 255) / ((m - v) + 255);
    // A value equal to its mean, as everywhere in a uniform picture, is kept.
    return v;
}

void PixEnhance(TBitmap32& bmp, std::uint8_t radius, std::uint8_t level) {
    // Radius 0 acts as 1 and anything above 16 acts as 16; level 0 leaves the bitmap untouched.
    std::int32_t r = radius;
    if (r == 0)
        r = 1;
    if (r > 16)
        r = 16;
    if (level == 0)
        return;
    // Levels 1 to 3 are their own strength, level 4 gives 5 and every higher level gives 8.
    const std::int32_t s = level <= 3 ? level : (level == 4 ? 5 : 8);
    // Means come from this copy, so pixels already rewritten in this pass never feed a later
    // window.
    const std::unique_ptr<TBitmap32> copy = bmp.Clone();
    for (std::int32_t y = 0; y < bmp.Height(); ++y)
        for (std::int32_t x = 0; x < bmp.Width(); ++x) {
            // The sums are 64 bits wide. wsum is never zero because the centre's own weight,
            // 7·(r+1), is always counted.
            std::int64_t sum[3] = {0, 0, 0}, wsum = 0;
            // The window is cut at the picture's edges, so border pixels average fewer neighbours,
            // e.g. a weight total of 84 instead of 91 in the one-row example.
            for (std::int32_t yy = std::max(y - r, 0); yy <= std::min(y + r, bmp.Height() - 1); ++yy)
                for (std::int32_t xx = std::max(x - r, 0); xx <= std::min(x + r, bmp.Width() - 1); ++xx) {
                    const std::int32_t w = Weight(std::abs(xx - x), std::abs(yy - y), r);
                    // Window corners beyond the rounded circle get zero or negative weight and are
                    // left out.
                    if (w <= 0)
                        continue;
                    const std::uint32_t p = copy->ScanLine(yy)[xx];
                    sum[0] += w * PixelRed(p);
                    sum[1] += w * PixelGreen(p);
                    sum[2] += w * PixelBlue(p);
                    wsum += w;
                }
            std::uint32_t& p = bmp.ScanLine(y)[x];
            // The fourth byte is carried over. Each colour channel is enhanced against its own
            // mean, and the integer division truncates.
            p = (p & 0xFF000000u) | MakePixel(Enhance(PixelRed(p), std::int32_t(sum[0] / wsum), s),
                                              Enhance(PixelGreen(p), std::int32_t(sum[1] / wsum), s),
                                              Enhance(PixelBlue(p), std::int32_t(sum[2] / wsum), s));
        }
}

} // namespace reference

} // namespace

// Rows of the table are ay and columns are ax. The table is symmetric because the formula uses
// only the larger and the smaller offset.
TEST(PixEnhancer, WeightTableForRadiusFour) {
    const std::int32_t table[5][5] = {
        {35, 28, 21, 14, 7}, {28, 25, 20, 13, 7}, {21, 20, 15, 10, 4}, {14, 13, 10, 5, 1}, {7, 7, 4, 1, -5}};
    for (std::int32_t ay = 0; ay < 5; ++ay)
        for (std::int32_t ax = 0; ax < 5; ++ax)
            EXPECT_EQ(PixEnhanceWeight(ax, ay, 4), table[ay][ax]) << ax << "," << ay;
    EXPECT_EQ(PixEnhanceWeight(0, 0, 1), 14);
    EXPECT_EQ(PixEnhanceWeight(1, 0, 1), 7);
    EXPECT_EQ(PixEnhanceWeight(1, 1, 1), 4);
}

TEST(PixEnhancer, EnhanceChannelExamples) {
    struct Case {
        std::int32_t value, mean, s, expected;
    } cases[] = {{200, 150, 3, 209}, {100, 150, 1, 83}, {100, 150, 8, 83}, {200, 150, 8, 218},
                 {255, 0, 8, 255},   {0, 255, 1, 0},    {77, 77, 5, 77}};
    for (const Case& c : cases)
        EXPECT_EQ(EnhanceChannel(c.value, c.mean, c.s), c.expected) << c.value << " " << c.mean << " " << c.s;
}

TEST(PixEnhancer, StrengthByLevel) {
    const std::int32_t expected[] = {0, 1, 2, 3, 5, 8, 8, 8, 8, 8};
    for (std::uint8_t level = 0; level < 10; ++level)
        EXPECT_EQ(PixEnhanceStrength(level), expected[level]);
}

// At radius 4 on a 3×1 row, the centre sees itself at weight 35 and both neighbours at 28, giving
// 7000 + 5600 over 91. The left end sees weights 35, 28 and 21, giving 3500 + 5600 + 2100 over 84.
TEST(PixEnhancer, WeightedMeanOfTheOneRowExample) {
    const TBitmap32 b = MakeBitmap(3, 1, {Grey(100), Grey(200), Grey(100)});
    EXPECT_EQ(WeightedMean(b, 1, 0, 4), (TChannelMeans{138, 138, 138})); // 12600 div 91
    EXPECT_EQ(WeightedMean(b, 0, 0, 4), (TChannelMeans{133, 133, 133})); // 11200 div 84
}

// At level 1 the ends go from 100 to 25500/288 = 88 against mean 133. The centre gains t = 62/3 =
// 20, giving 220·255/275 = 204. Higher levels only raise t, so the ends stay at 88, and level 9
// matches level 5 because both use strength 8.
TEST(PixEnhancer, OneRowExampleAtEveryLevel) {
    struct Case {
        std::uint8_t level;
        std::uint32_t outer, centre;
    } cases[] = {{0, 100, 200}, {1, 88, 204}, {2, 88, 207}, {3, 88, 210}, {4, 88, 215}, {5, 88, 221}, {9, 88, 221}};
    for (const Case& c : cases) {
        TBitmap32 b = MakeBitmap(3, 1, {Grey(100), Grey(200), Grey(100)});
        PixEnhance(b, 4, c.level);
        EXPECT_EQ(Pixels(b), (std::vector<std::uint32_t>{Grey(c.outer), Grey(c.centre), Grey(c.outer)}))
            << int(c.level);
    }
}

// A uniform picture has every mean equal to its value, and a single pixel is its own mean, so both
// come out unchanged, fourth byte included. An empty bitmap must pass through and still have no
// pixels.
TEST(PixEnhancer, UniformAndSinglePixelPicturesStayUnchanged) {
    for (std::uint8_t level = 1; level <= 5; ++level) {
        TBitmap32 uniform;
        uniform.SetSize(13, 7, 0x405060);
        PixEnhance(uniform, 4, level);
        for (std::uint32_t p : Pixels(uniform))
            EXPECT_EQ(p, ColorToPixelWord(0x405060));
        TBitmap32 one = MakeBitmap(1, 1, {0x12345678});
        PixEnhance(one, 4, level);
        EXPECT_EQ(one.ScanLine(0)[0], 0x12345678u);
    }
    TBitmap32 empty;
    PixEnhance(empty, 4, 3);
    EXPECT_FALSE(empty.HasPixels());
}

// Each clamped radius is compared with the radius it should clamp to, rather than with fixed
// bytes.
TEST(PixEnhancer, RadiusIsClampedToOneToSixteen) {
    std::mt19937 rng(11);
    const TBitmap32 src = RandomBitmap(rng, 40, 37);
    struct Case {
        std::uint8_t given, same;
    } cases[] = {{0, 1}, {40, 16}, {255, 16}};
    for (const Case& c : cases) {
        std::unique_ptr<TBitmap32> a = src.Clone(), b = src.Clone();
        PixEnhance(*a, c.given, 2);
        PixEnhance(*b, c.same, 2);
        EXPECT_EQ(Pixels(*a), Pixels(*b)) << int(c.given);
    }
}

// The cases include one-pixel-wide and one-pixel-tall pictures, and radii as large as or larger
// than the picture.
TEST(PixEnhancer, MatchesTheReferenceOnRandomPictures) {
    std::mt19937 rng(2024);
    struct Case {
        std::int32_t w, h;
        std::uint8_t radius, level;
    } cases[] = {{37, 23, 4, 3}, {1, 19, 4, 1},  {19, 1, 4, 5},   {5, 6, 4, 2},   {64, 9, 1, 4},
                 {9, 9, 2, 3},   {30, 40, 3, 5}, {41, 35, 16, 3}, {8, 50, 12, 2}, {70, 33, 7, 4}};
    for (const Case& c : cases) {
        TBitmap32 fast = RandomBitmap(rng, c.w, c.h);
        // Some smooth areas too, where means and values are close.
        for (std::int32_t y = 0; y < c.h; y += 2)
            for (std::int32_t x = 0; x < c.w / 2; ++x)
                fast.ScanLine(y)[x] = Grey(std::uint32_t(100 + x % 5));
        std::unique_ptr<TBitmap32> ref = fast.Clone();
        PixEnhance(fast, c.radius, c.level);
        reference::PixEnhance(*ref, c.radius, c.level);
        EXPECT_EQ(Pixels(fast), Pixels(*ref)) << c.w << "x" << c.h << " r" << int(c.radius) << " l" << int(c.level);
    }
}

// Rows handed over a few at a time, as a renderer finishes them: the rows
// not yet made hold rubbish until they are, and a finished row is the
// caller's (overwritten here, as the filters do), so the enhancer must read
// neither. Every row comes out as one PixEnhance over the whole makes it.
TEST(PixEnhancerRows, RowsGivenInStepsGiveTheWholePicturesBytes) {
    std::mt19937 rng(77);
    struct Case {
        std::int32_t w, h;
        std::uint8_t radius, level;
        std::int32_t step;
    } cases[] = {{45, 40, 4, 3, 1}, {45, 40, 4, 3, 7}, {70, 33, 16, 2, 5}, {9, 3, 4, 5, 2}, {33, 20, 4, 0, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " r" + std::to_string(c.radius) + " step " +
                     std::to_string(c.step));
        const TBitmap32 made = RandomBitmap(rng, c.w, c.h);
        std::unique_ptr<TBitmap32> whole = made.Clone();
        PixEnhance(*whole, c.radius, c.level);

        TBitmap32 picture = RandomBitmap(rng, c.w, c.h); // nothing made yet
        TPixEnhancerRows enhancer(c.w, c.h, c.radius, c.level);
        // This is how many rows below a row its window can still reach: none at level 0, where
        // nothing is changed, otherwise the clamped radius.
        const std::int32_t r = c.level == 0 ? 0 : std::clamp<std::int32_t>(c.radius, 1, kPixEnhanceMaxRadius);
        std::int32_t finished = 0;
        // The loop ends once Advance reports every row: ready reaches h after ceil(h/step) steps,
        // and then now is h.
        for (std::int32_t ready = 0; finished < c.h;) {
            const std::int32_t next = std::min(c.h, ready + c.step);
            for (std::int32_t y = ready; y < next; ++y)
                std::memcpy(picture.ScanLine(y), made.ScanLine(y), std::size_t(c.w) * 4);
            ready = next;
            const std::int32_t now = enhancer.Advance(picture, ready);
            // A row is released only once the r rows below it have arrived. For example, with h
            // 40, r 4 and step 7, the first 7 ready rows give 3 finished rows; the call with every
            // row ready releases the rest.
            EXPECT_EQ(now, ready == c.h ? c.h : std::max(0, ready - r));
            // Finished counts must never shrink, since the check below walks only the newly
            // finished rows.
            ASSERT_GE(now, finished);
            for (std::int32_t y = finished; y < now; ++y) {
                EXPECT_EQ(0, std::memcmp(picture.ScanLine(y), whole->ScanLine(y), std::size_t(c.w) * 4)) << "row " << y;
                // Each finished row is overwritten with a marker, so a later Advance that read it
                // would give wrong bytes.
                std::fill_n(picture.ScanLine(y), c.w, 0xFF00FF00u);
            }
            finished = now;
        }
    }
}
