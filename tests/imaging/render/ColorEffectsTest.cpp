/*
 * Checks ApplyColorEffect against a per-pixel reference written with integer division. The
 * coverage spans hand-traced examples, every code, random pixels, rectangle clipping and the
 * effect table lookups. An effect code is a family number times 10000 plus a level;
 * ReferenceEffect splits it the same way. Apply runs the real code on one pixel, so both can be
 * held to the same expected triples. The random test requires every pixel word to equal the
 * reference, top byte included.
 */
#include "ColorEffects.h"

#include "RenderTestUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

using namespace quadrata;
using quadrata::test::MakeBitmap;
using quadrata::test::Pixels;
using quadrata::test::RandomBitmap;

namespace {

using Rgb = std::array<std::int32_t, 3>;

// Every effect written out per pixel with plain integer division.
Rgb ReferenceEffect(Rgb px, std::int32_t code, TColor select) {
    const std::int32_t R = px[0], G = px[1], B = px[2];
    // Division truncates toward zero, so -20009 gives group -2 and level -9, which reach the
    // default and return the pixel unchanged. Levels outside 0..9 use Lc, clamped to 0..9, for
    // weights, and a fixed fallback where a table would be indexed.
    const std::int32_t group = code / 10000, L = code % 10000;
    const std::int32_t Lc = std::clamp(L, 0, 9);
    const bool inTable = L >= 0 && L <= 9;
    switch (group) {
    case 0:
        switch (L) {
        case 1: {
            // Each byte of the select colour is taken relative to 128. Above 128 the channel x is
            // pushed up; below 128 its complement y is. At 0x808080 every d is 0, so out = x * 255
            // / 255 = x and the pixel stays. Black and white stay fixed because x or y is 0 there.
            const std::int32_t d[3] = {std::int32_t(select & 0xFF) - 128, std::int32_t((select >> 8) & 0xFF) - 128,
                                       std::int32_t((select >> 16) & 0xFF) - 128};
            const std::int32_t q[3] = {100, 100, 128};
            Rgb out;
            for (int i = 0; i < 3; ++i) {
                std::int32_t x = px[i], y = 255 - px[i];
                if (d[i] > 0)
                    x = x + (x * d[i]) / q[i];
                else
                    y = y + ((-d[i]) * y) / q[i];
                out[i] = x * 255 / (x + y);
            }
            return out;
        }
        case 2:
            return {255 - R, 255 - G, 255 - B};
        case 3:
            return {G, B, R};
        case 4:
            return {B, R, G};
        case 5:
            return {(G + B) / 2, (R + B) / 2, (R + G) / 2};
        default:
            return px;
        }
    case 1: {
        // Level 9 gives w = 0, full grey. For 255, 0, 0 the grey is (13 * 255 + 42) / 43 = 78 and
        // every channel becomes (780 + 9) / 10 = 78. Level 0 keeps nine tenths of the colour: red
        // 200 becomes (1800 + 135 + 9) / 10 = 194.
        const std::int32_t w = 9 - Lc, grey = (13 * R + 25 * G + 5 * B + 42) / 43;
        Rgb out;
        for (int i = 0; i < 3; ++i)
            out[i] = (px[i] * w + grey * (10 - w) + 9) / 10;
        return out;
    }
    case 2:
    case 3:
    case 4: {
        const std::int32_t vivid[10] = {1, 2, 3, 4, 5, 6, 8, 10, 13, 16};
        const std::int32_t mattari[10] = {2, 3, 4, 6, 8, 11, 16, 22, 32, 44};
        // Group 2 indexes the first table and groups 3 and 4 the second; a level outside 0..9 uses
        // 6 or 11.
        const std::int32_t k = group == 2 ? (inTable ? vivid[L] : 6) : (inTable ? mattari[L] : 11);
        const std::int32_t m = (R + G + B) / 3;
        Rgb out = px;
        for (int i = 0; i < 3; ++i) {
            const std::int32_t c = px[i], d = c - m;
            if (group == 2) {
                if (d > 0) {
                    // Channels above the mean are raised and channels below it lowered. For 200,
                    // 120, 40 at level 9, k = 16 and m = 120: red gets t = 640 and (200 + 640) *
                    // 256 / 896 = 240; blue gets 40 * 256 / 896 = 11.
                    const std::int32_t t = (d * k) / 2;
                    out[i] = (c + t) * 256 / (t + 256);
                } else if (d < 0) {
                    const std::int32_t t = (d * k) / 2;
                    out[i] = c * 256 / (256 - t);
                }
            } else {
                // Group 4 skips the raise and only lowers channels below the mean. The raise
                // scales k by m / 255, the lowering by (255 - m) / 255.
                if (d > 0 && group == 3) {
                    const std::int32_t t = ((d * k * m) / 255) / 2;
                    out[i] = (c + t) * 256 / (t + 256);
                } else if (d < 0) {
                    const std::int32_t t = (((-d) * k * (255 - m)) / 255) / 2;
                    out[i] = c * 256 / (t + 256);
                }
            }
        }
        return out;
    }
    case 5:
    case 6:
    case 7: {
        const std::int32_t table[10] = {84, 40, 24, 17, 12, 9, 7, 5, 4, 3};
        const std::int32_t v = inTable ? table[L] : 3;
        // Each channel is mixed with the other two at weight v against 3 each, so level 9 (v = 3)
        // averages fully. 200, 120, 40 becomes 120 everywhere, then lift(120) = 141 and sink(120)
        // = 76.
        const std::int32_t r1 = (v * R + 3 * G + 3 * B) / (v + 6), g1 = (v * G + 3 * R + 3 * B) / (v + 6),
                           b1 = (3 * R + 3 * G + v * B) / (v + 6);
        // lift maps 0 to 8 and 255 to 255; sink maps 0 to 0 and 255 to 247. Black and white are
        // therefore tinted the same at every level, as the toned test checks.
        auto lift = [](std::int32_t x) { return 988 * x / (765 + x) + 8; };
        auto sink = [](std::int32_t x) { return 247 * x / (510 - x); };
        auto soft = [](std::int32_t x) { return 7084 * x / (6885 + x) + 2; };
        if (group == 5)
            return {lift(r1), g1, sink(b1)};
        if (group == 6)
            return {soft(r1), lift(g1), sink(b1)};
        return {sink(r1), g1, lift(b1)};
    }
    case 8:
    case 9:
    case 10: {
        const int p = group - 8;
        const int o1 = (p + 1) % 3, o2 = (p + 2) % 3;
        const std::int32_t P = px[p];
        // Groups 8 to 10 act only where their channel is strictly the largest, pulling the other
        // two toward P * c / (P + 2e). For 200, 120, 40 at level 9, e = 80, green becomes 24000 /
        // 360 = 66 and blue 22.
        if (!(P > px[o1] && P > px[o2]))
            return px;
        const std::int32_t w = 9 - Lc, e = P - std::max(px[o1], px[o2]);
        Rgb out = px;
        for (int i : {o1, o2}) {
            const std::int32_t q = (P * px[i]) / (P + 2 * e);
            out[i] = (px[i] * w + q * (10 - w)) / 10;
        }
        return out;
    }
    case 11: {
        const std::int32_t a = Lc + 1;
        // Blue must be below red and green, and the red-green gap must be smaller than the lower
        // one's margin over blue. For 200, 180, 40, e = 140 - 20 = 120, scaled to 720; at level 9
        // (a = 10) the full result 192, 187, 8 is taken. 200, 120, 40 gives e = 0 and stays.
        if (!(B < R && B < G))
            return px;
        const std::int32_t lo = std::min(R, G), hi = std::max(R, G);
        std::int32_t e = (lo - B) - (hi - lo);
        if (e <= 0)
            return px;
        e = 6 * e;
        const std::int32_t s = R + G, m = s / 2;
        const std::int32_t r1 = (m * R + e * m) / (m + e), g1 = (m * G + e * m) / (m + e), b1 = s * B / (s + 2 * e);
        return {((10 - a) * R + a * r1) / 10, ((10 - a) * G + a * g1) / 10, ((10 - a) * B + a * b1) / 10};
    }
    default:
        return px;
    }
}

// Wraps one pixel in a 1 x 1 bitmap and runs the real effect on it, with clWhite as the select
// colour unless another is given.
Rgb Apply(Rgb px, std::int32_t code, TColor select = clWhite) {
    TBitmap32 b = MakeBitmap(1, 1, {MakePixel(px[0], px[1], px[2])});
    ApplyColorEffect(b, Rect(0, 0, 1, 1), code, select);
    const std::uint32_t p = b.ScanLine(0)[0];
    return {PixelRed(p), PixelGreen(p), PixelBlue(p)};
}

std::vector<std::int32_t> AllCodes() {
    // Codes 0 to 5 are the unlevelled group-0 effects; groups 1 to 11 each take levels 0 to 9, 116
    // codes in all.
    std::vector<std::int32_t> codes = {0, 1, 2, 3, 4, 5};
    for (std::int32_t g = 1; g <= 11; ++g)
        for (std::int32_t l = 0; l <= 9; ++l)
            codes.push_back(g * 10000 + l);
    return codes;
}

} // namespace

TEST(ColorEffects, WorkedExamples) {
    struct Case {
        Rgb in;
        std::int32_t code;
        TColor select;
        Rgb expected;
    } cases[] = {
        {{200, 120, 40}, ceColorSelection, clWhite, {227, 170, 68}},
        {{200, 120, 40}, ceColorSelection, clBlack, {156, 71, 21}},
        {{200, 120, 40}, ceColorSelection, 0x808080, {200, 120, 40}},
        {{200, 120, 40}, ceNegative, clWhite, {55, 135, 215}},
        {{200, 120, 40}, ceRotationRGB, clWhite, {120, 40, 200}},
        {{200, 120, 40}, ceRotationBGR, clWhite, {40, 200, 120}},
        {{200, 120, 40}, ceMix2Others, clWhite, {80, 120, 160}},
        {{255, 0, 0}, ceMonochrome + 9, clWhite, {78, 78, 78}},
        {{200, 120, 40}, ceMonochrome + 9, clWhite, {135, 135, 135}},
        {{200, 120, 40}, ceMonochrome + 0, clWhite, {194, 122, 50}},
        {{200, 120, 40}, ceVivid + 9, clWhite, {240, 120, 11}},
        {{200, 120, 40}, ceVivid + 0, clWhite, {207, 120, 34}},
        {{200, 120, 40}, ceMattari + 9, clWhite, {242, 120, 8}},
        {{200, 120, 40}, ceMiyabi + 9, clWhite, {200, 120, 8}},
        {{200, 120, 40}, ceSepia + 9, clWhite, {141, 120, 76}},
        {{200, 120, 40}, ceUguisu + 9, clWhite, {123, 141, 76}},
        {{200, 120, 40}, ceDeepOcean + 9, clWhite, {76, 120, 141}},
        {{200, 120, 40}, ceSepia + 0, clWhite, {206, 120, 25}},
        {{128, 128, 128}, ceSepia + 9, clWhite, {149, 128, 82}},
        {{200, 120, 40}, ceDeepRed + 9, clWhite, {200, 66, 22}},
        {{200, 120, 40}, ceDeepRed + 0, clWhite, {200, 114, 38}},
        {{200, 120, 40}, ceDeepGreen + 9, clWhite, {200, 120, 40}},
        {{200, 120, 40}, ceDeepBlue + 9, clWhite, {200, 120, 40}},
        {{200, 200, 40}, ceDeepRed + 9, clWhite, {200, 200, 40}},
        {{200, 180, 40}, ceDeepYellow + 9, clWhite, {192, 187, 8}},
        {{200, 180, 40}, ceDeepYellow + 0, clWhite, {199, 180, 36}},
        {{200, 200, 40}, ceDeepYellow + 9, clWhite, {200, 200, 6}},
        {{200, 120, 40}, ceDeepYellow + 9, clWhite, {200, 120, 40}},
        {{255, 255, 255}, ceMonochrome + 9, clWhite, {255, 255, 255}},
        {{0, 0, 0}, ceMonochrome + 9, clWhite, {0, 0, 0}},
        {{200, 120, 40}, 6, clWhite, {200, 120, 40}},
        {{200, 120, 40}, 120000, clWhite, {200, 120, 40}},
        {{200, 120, 40}, -20009, clWhite, {200, 120, 40}},
    };
    // Each expected triple is checked against both the real effect and the reference.
    for (const Case& c : cases) {
        EXPECT_EQ(Apply(c.in, c.code, c.select), c.expected) << "code " << c.code;
        EXPECT_EQ(ReferenceEffect(c.in, c.code, c.select), c.expected) << "reference, code " << c.code;
    }
}

TEST(ColorEffects, TonedEffectsTintBlackAndWhiteAtEveryLevel) {
    for (std::int32_t l = 0; l <= 9; ++l) {
        EXPECT_EQ(Apply({0, 0, 0}, ceSepia + l), (Rgb{8, 0, 0}));
        EXPECT_EQ(Apply({0, 0, 0}, ceUguisu + l), (Rgb{2, 8, 0}));
        EXPECT_EQ(Apply({0, 0, 0}, ceDeepOcean + l), (Rgb{0, 0, 8}));
        EXPECT_EQ(Apply({255, 255, 255}, ceSepia + l), (Rgb{255, 255, 247}));
        EXPECT_EQ(Apply({255, 255, 255}, ceUguisu + l), (Rgb{255, 255, 247}));
        EXPECT_EQ(Apply({255, 255, 255}, ceDeepOcean + l), (Rgb{247, 255, 255}));
    }
}

TEST(ColorEffects, GreyPixelsStayGreyExceptNegativeAndTonedEffects) {
    for (const std::int32_t code : AllCodes()) {
        const std::int32_t group = code / 10000;
        // Greys from 0 to 255 in steps of 17 reach both ends. Colour selection and groups 5 to 7
        // change channels unequally and are skipped.
        for (std::int32_t g = 0; g <= 255; g += 17) {
            const Rgb out = Apply({g, g, g}, code);
            if (code == ceNegative)
                EXPECT_EQ(out, (Rgb{255 - g, 255 - g, 255 - g}));
            else if (code == ceColorSelection || (group >= 5 && group <= 7))
                continue; // curves and tints
            else
                EXPECT_EQ(out, (Rgb{g, g, g})) << "code " << code << " grey " << g;
        }
    }
}

TEST(ColorEffects, ColorSelectionNeverMovesBlackOrWhite) {
    std::mt19937 rng(4);
    for (int i = 0; i < 50; ++i) {
        const TColor c = rng() & 0xFFFFFF;
        EXPECT_EQ(Apply({0, 0, 0}, ceColorSelection, c), (Rgb{0, 0, 0}));
        EXPECT_EQ(Apply({255, 255, 255}, ceColorSelection, c), (Rgb{255, 255, 255}));
    }
}

TEST(ColorEffects, LevelZeroIsTheWeakestStrengthNotAnOffSwitch) {
    EXPECT_NE(Apply({200, 120, 40}, ceMonochrome + 0), (Rgb{200, 120, 40}));
    EXPECT_NE(Apply({200, 120, 40}, ceMonochrome + 0), Apply({200, 120, 40}, ceMonochrome + 9));
}

TEST(ColorEffects, RectangleIsClampedToTheBuffer) {
    struct Case {
        TRect rect;
        std::vector<bool> changed; // 4 x 3 pixels, row by row
    } cases[] = {
        {Rect(-5, -5, 2, 1), {true, true, false, false, false, false, false, false, false, false, false, false}},
        {Rect(3, 1, 99, 99), {false, false, false, false, false, false, false, true, false, false, false, true}},
        {Rect(1, 1, 3, 2), {false, false, false, false, false, true, true, false, false, false, false, false}},
        {Rect(2, 2, 2, 3), std::vector<bool>(12, false)},
        {Rect(5, 0, 9, 3), std::vector<bool>(12, false)},
    };
    for (const Case& c : cases) {
        TBitmap32 b;
        b.SetSize(4, 3, 0x102030);
        // Right and bottom edges are exclusive and outside edges are clipped. Rect(3, 1, 99, 99)
        // changes pixels 7 and 11, the last column of rows 1 and 2. A zero-width rectangle, or one
        // starting past the width, changes nothing. Negating 0x102030 gives 0xEFDFCF.
        ApplyColorEffect(b, c.rect, ceNegative, clWhite);
        const std::vector<std::uint32_t> px = Pixels(b);
        for (std::size_t i = 0; i < px.size(); ++i)
            EXPECT_EQ(px[i], c.changed[i] ? ColorToPixelWord(0xEFDFCF) : ColorToPixelWord(0x102030))
                << c.rect.Left << "," << c.rect.Top << " pixel " << i;
    }
    TBitmap32 empty;
    ApplyColorEffect(empty, Rect(0, 0, 5, 5), ceNegative, clWhite); // nothing to do, no failure
}

TEST(ColorEffects, TableNamesTheKnownCodes) {
    const struct {
        std::int32_t Code;
        bool Known;
    } cases[] = {{ceNone, true},   {ceMix2Others, true},     {6, false},
                 {-1, false},      {ceMonochrome, true},     {10009, true},
                 {10010, false},   {ceDeepYellow + 9, true}, {120000, false},
                 {9990000, false}, {ceColorSelection, true}, {10000 + 10000, true}};
    // Codes 0 to 5 and levels 0 to 9 of each family are known; 6, a level past 9 or a family past
    // 11 are not.
    for (const auto& c : cases)
        EXPECT_EQ(IsKnownEffectCode(c.Code), c.Known) << c.Code;
    // Each row is found again from any of its codes, and the families that
    // start strongest are the monochrome and the deepening ones.
    std::int32_t startsAtNine = 0;
    for (const TColorEffectInfo& e : ColorEffectTable()) {
        // Levelled rows span Code to Code + kMaxEffectLevel, so this lookup checks that a code
        // above the base resolves to its own row.
        const std::int32_t last = e.Levelled ? e.Code + kMaxEffectLevel : e.Code;
        EXPECT_EQ(FindColorEffect(last), &e) << e.Name;
        startsAtNine += e.StartLevel == 9;
    }
    EXPECT_EQ(ColorEffectTable().size(), 17u);
    EXPECT_EQ(startsAtNine, 5);
    EXPECT_EQ(FindColorEffect(ceMonochrome)->StartLevel, 9);
    EXPECT_EQ(FindColorEffect(ceVivid)->StartLevel, 0);
}

TEST(ColorEffects, MatchReferenceForEveryCodeOnRandomPixels) {
    std::mt19937 rng(77);
    std::vector<std::int32_t> codes = AllCodes();
    for (std::int32_t g = 1; g <= 11; ++g)
        for (std::int32_t l : {-3, 10, 9999})
            codes.push_back(g * 10000 + l);
    for (const std::int32_t code : codes) {
        const TColor select = rng() & 0xFFFFFF;
        TBitmap32 b = RandomBitmap(rng, 64, 32);
        // Greys, near-greys and yellowish pixels reach the branches random colours rarely hit.
        for (std::int32_t x = 0; x < 64; ++x) {
            const std::uint32_t v = rng() & 0xFF, e = rng() % 3;
            // Row 0 holds near-greys whose green is at most 2 above red and blue, landing on both
            // sides of the equal-channel tests. Row 1 holds yellowish pixels with red 10 above
            // green and blue about a third of the base, which reach the group 11 branch.
            b.ScanLine(0)[x] = MakePixel(v, std::min<std::uint32_t>(v + e, 255), v);
            b.ScanLine(1)[x] =
                MakePixel(std::min<std::uint32_t>(v + 40, 255), std::min<std::uint32_t>(v + 30, 255), v / 3);
        }
        const std::vector<std::uint32_t> before = Pixels(b);
        ApplyColorEffect(b, Rect(0, 0, 64, 32), code, select);
        const std::vector<std::uint32_t> after = Pixels(b);
        for (std::size_t i = 0; i < before.size(); ++i) {
            const std::uint32_t p = before[i];
            const Rgb want = ReferenceEffect({PixelRed(p), PixelGreen(p), PixelBlue(p)}, code, select);
            // The top byte of the source word must pass through unchanged.
            const std::uint32_t expected = (p & 0xFF000000u) | MakePixel(want[0], want[1], want[2]);
            ASSERT_EQ(after[i], expected) << "code " << code << " pixel " << i;
        }
    }
}
