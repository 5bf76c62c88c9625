/*
 * Tests for TBitmap32 and the row reducer: how SetSize, Clone, Magnify, FillRect and DrawTo treat
 * sizes, bounds and memory layout. MakeBitmap takes pixel values in top-down row order, and Pixels
 * and PixelAt read them back in that order, so each expected value can be set against the list it
 * was built from. The byte-order test shows why a fill colour and the pixel it produces are
 * written with their red and blue bytes swapped, which is why later constants such as 0x3366CC
 * turn into 0xCC6633.
 */
#include "BitmapTestUtil.h"
#include "EditBitmapUtils.h"

#include <gtest/gtest.h>

using namespace quadrata;
using quadrata::test::MakeBitmap;
using quadrata::test::PixelAt;
using quadrata::test::Pixels;

TEST(Bitmap32, NonPositiveSizesLeaveTheBufferEmpty) {
    // Zero or negative values on either axis, and both at once, must all end with no buffer.
    const struct { std::int32_t w, h; } cases[] = {{0, 5}, {-3, 5}, {5, 0}, {5, -1}, {0, 0}};
    for (const auto& c : cases) {
        TBitmap32 b;
        // The buffer is given pixels first, so the next call has to free an existing buffer and
        // not just leave an empty one empty.
        b.SetSize(4, 4, clWhite);
        b.SetSize(c.w, c.h, clWhite);
        EXPECT_FALSE(b.HasPixels()) << c.w << "x" << c.h;
        EXPECT_EQ(b.Width(), 0);
        EXPECT_EQ(b.Height(), 0);
        EXPECT_EQ(b.ScanLine(0), nullptr);
        EXPECT_EQ(b.Bits(), nullptr);
    }
}

TEST(Bitmap32, FillColourIsStoredBlueGreenRed) {
    TBitmap32 b;
    // The colour is $00BBGGRR while the stored pixel keeps blue, green and red in its first three
    // bytes.
    b.SetSize(2, 2, 0x0000FF); // red in the $00BBGGRR convention
    for (std::int32_t y = 0; y < 2; ++y)
        for (std::int32_t x = 0; x < 2; ++x) {
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(b.ScanLine(y) + x);
            EXPECT_EQ(bytes[0], 0x00);
            EXPECT_EQ(bytes[1], 0x00);
            EXPECT_EQ(bytes[2], 0xFF);
            // Read as a 32-bit word on a little-endian machine, those bytes give $00RRGGBB, the
            // byte-swap of the colour passed in.
            EXPECT_EQ(b.ScanLine(y)[x] & 0xFFFFFF, 0xFF0000u);
        }
}

TEST(Bitmap32, RowsAreStoredBottomUp) {
    TBitmap32 b = MakeBitmap(3, 2, {1, 2, 3, 4, 5, 6});
    // Each row of 3 pixels takes 12 bytes with no padding, so the top row begins 12 bytes past
    // Bits() and the bottom row begins at Bits() itself.
    EXPECT_EQ(reinterpret_cast<std::uint8_t*>(b.ScanLine(0)) - b.Bits(), 12);
    EXPECT_EQ(reinterpret_cast<std::uint8_t*>(b.ScanLine(1)) - b.Bits(), 0);
    const auto* words = reinterpret_cast<const std::uint32_t*>(b.Bits());
    EXPECT_EQ(words[0] & 0xFFFFFF, 4u); // bottom row first in memory
    EXPECT_EQ(words[3] & 0xFFFFFF, 1u);
}

TEST(Bitmap32, CloneCopiesSizeAndPixels) {
    TBitmap32 empty;
    // Cloning an empty bitmap gives an empty bitmap and does not fail.
    EXPECT_FALSE(empty.Clone()->HasPixels());

    TBitmap32 b = quadrata::test::RandomBitmap(7, 5, 1);
    const auto c = b.Clone();
    EXPECT_EQ(c->Width(), 7);
    EXPECT_EQ(c->Height(), 5);
    EXPECT_EQ(Pixels(*c), Pixels(b));
    // The clone has a buffer of its own; sharing the pointer would fail this check.
    EXPECT_NE(c->Bits(), b.Bits());
}

TEST(Bitmap32, MagnifyLimits) {
    const struct {
        std::int32_t w, h;
        std::uint32_t factor;
        std::int32_t expectW, expectH;
    } cases[] = {
        {3, 2, 0, 3, 2},
        {3, 2, 1, 3, 2},
        {3, 2, 101, 3, 2},
        {3, 2, 2, 6, 4},
        {100, 80, 100, 10000, 8000},
        {101, 10, 100, 101, 10},
        {1, 1, 100, 100, 100},
        {2, 2, 51, 102, 102},
    };
    // Factors 0 and 1 leave the size alone, and so does 101, even on a 3x2 picture. A factor of
    // 100 is allowed when 100 columns become 10000, but 101 columns, which would become 10100, are
    // left as they are. Factor 51 on 2x2 shows that only the limits stop it.
    for (const auto& c : cases) {
        TBitmap32 b;
        b.SetSize(c.w, c.h, 0x123456);
        b.Magnify(c.factor);
        EXPECT_EQ(b.Width(), c.expectW) << c.w << "x" << c.h << " by " << c.factor;
        EXPECT_EQ(b.Height(), c.expectH) << c.w << "x" << c.h << " by " << c.factor;
    }
}

TEST(Bitmap32, MagnifyReplicatesEachPixelIntoABlock) {
    TBitmap32 b = MakeBitmap(3, 2, {1, 2, 3, 4, 5, 6});
    const auto old = Pixels(b);
    b.Magnify(3);
    ASSERT_EQ(b.Width(), 9);
    ASSERT_EQ(b.Height(), 6);
    for (std::int32_t y = 0; y < 6; ++y)
        for (std::int32_t x = 0; x < 9; ++x)
            EXPECT_EQ(PixelAt(b, x, y), old[std::size_t(y / 3 * 3 + x / 3)]) << x << "," << y;
}

TEST(Bitmap32, DrawToAtEqualSizeIsExactAndClipped) {
    TBitmap32 src = quadrata::test::RandomBitmap(4, 3, 2);
    TBitmap32 dst;
    dst.SetSize(5, 5, clBlack);
    // The rectangle is 4x3 like the source, so nothing is scaled. Only columns 2..4 and rows 3..4
    // fall inside the 5x5 target, and the rest keeps its black fill.
    src.DrawTo(dst, Rect(2, 3, 6, 6)); // hangs over the right and bottom edges
    for (std::int32_t y = 0; y < 5; ++y)
        for (std::int32_t x = 0; x < 5; ++x) {
            const bool inside = x >= 2 && y >= 3;
            EXPECT_EQ(PixelAt(dst, x, y), inside ? PixelAt(src, x - 2, y - 3) : 0u) << x << "," << y;
        }
}

TEST(Bitmap32, DrawToReductionAveragesTheCoveredArea) {
    // 4x2 -> 2x1: each target pixel averages a 2x2 block.
    TBitmap32 src = MakeBitmap(4, 2,
                               {0x000000, 0x040404, 0x101010, 0x202020, //
                                0x080808, 0x0C0C0C, 0x303030, 0x404040});
    TBitmap32 dst;
    dst.SetSize(2, 1, clWhite);
    src.DrawTo(dst, Rect(0, 0, 2, 1));
    // The left block holds 0x00, 0x04, 0x08 and 0x0C, which average to 24/4 = 6. The right block
    // holds 0x10+0x20+0x30+0x40 = 160, and 160/4 = 40 = 0x28.
    EXPECT_EQ(PixelAt(dst, 0, 0), 0x060606u);
    EXPECT_EQ(PixelAt(dst, 1, 0), 0x282828u);
}

TEST(Bitmap32, DrawToMixedScaleKeepsUniformColour) {
    TBitmap32 src;
    src.SetSize(7, 3, 0x3366CC);
    TBitmap32 dst;
    dst.SetSize(3, 8, clBlack);
    // The width is reduced from 7 to 3 while the height is enlarged from 3 to 8. A uniform source
    // must come out the same uniform colour, written 0xCC6633 in pixel order.
    src.DrawTo(dst, Rect(0, 0, 3, 8));
    for (std::uint32_t p : Pixels(dst))
        EXPECT_EQ(p, 0xCC6633u);
}

// Fed row by row, the reducer makes DrawTo's canvas to the byte: equal size,
// enlargement, reduction by whole and by uneven factors, and both mixed
// cases (one axis reduced, the other enlarged, where target rows share
// source rows).
TEST(RowReducer, SameCanvasAsDrawToOfTheWholePicture) {
    const struct {
        std::int32_t sw, sh, w, h;
    } cases[] = {{13, 9, 13, 9}, {5, 4, 11, 9},  {40, 30, 8, 6},       {97, 61, 10, 7}, {1, 1, 3, 2},
                 {30, 7, 4, 19}, {7, 30, 19, 4}, {700, 450, 160, 102}, {9, 9, 1, 1}};
    for (const auto& c : cases) {
        // The seed is derived from the sizes, so each case gets different noise that stays the
        // same from run to run.
        const TBitmap32 src = quadrata::test::RandomBitmap(c.sw, c.sh, std::uint32_t(c.sw * 31 + c.h));
        TBitmap32 expected;
        expected.SetSize(c.w, c.h, clBlack);
        src.DrawTo(expected, Rect(0, 0, c.w, c.h));
        // The reducer is given both sizes up front and is fed the source rows top to bottom, with
        // ScanLine(y) being top-down row y.
        TRowReducer reducer(c.sw, c.sh, c.w, c.h);
        for (std::int32_t y = 0; y < c.sh; ++y)
            reducer.Add(src.ScanLine(y));
        reducer.Add(src.ScanLine(0)); // one row too many changes nothing
        EXPECT_EQ(Pixels(reducer.Result()), Pixels(expected)) << c.sw << "x" << c.sh << " -> " << c.w << "x" << c.h;
    }
}

TEST(Bitmap32, FillRectIsClippedToTheBuffer) {
    TBitmap32 b;
    b.SetSize(3, 3, clBlack);
    // Only columns 0..1 of rows 1..2 lie inside both the rectangle and the 3x3 buffer. The
    // expected list shows those four pixels white and everything else untouched.
    b.FillRect(Rect(-5, 1, 2, 10), clWhite);
    EXPECT_EQ(Pixels(b), (std::vector<std::uint32_t>{0, 0, 0, 0xFFFFFF, 0xFFFFFF, 0, 0xFFFFFF, 0xFFFFFF, 0}));
}
