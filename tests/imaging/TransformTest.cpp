/*
 * Checks the in-place flips and quarter turns of TBitmap32, and how EXIF orientation values map
 * onto them. A 3 x 2 picture of distinct values pins down each exact layout. Random pictures cover
 * round trips and the orientation table. Further cases cover empty and one-pixel pictures and the
 * top byte of each pixel word. Expected pixel lists run row by row from the top, the order Pixels
 * returns.
 */
#include "BitmapTestUtil.h"
#include "BitmapTransforms.h"

#include <functional>

#include <gtest/gtest.h>

using namespace quadrata;
using namespace quadrata::test;

namespace {
// Rows a b c (top) and d e f (bottom).
enum : std::uint32_t { a = 0xA, b = 0xB, c = 0xC, d = 0xD, e = 0xE, f = 0xF };
// Built fresh for each case because every operation changes the bitmap in place.
TBitmap32 Abc() {
    return MakeBitmap(3, 2, {a, b, c, d, e, f});
}
} // namespace

TEST(Transforms, ThreeByTwoTable) {
    const struct {
        const char* name;
        std::function<void(TBitmap32&)> op;
        std::int32_t w, h;
        std::vector<std::uint32_t> expected;
    } cases[] = {
        {"mirror left-right", FlipHorizontal, 3, 2, {c, b, a, f, e, d}},
        {"mirror top-bottom", FlipVertical, 3, 2, {d, e, f, a, b, c}},
        {"turn 180", Rotate180, 3, 2, {f, e, d, c, b, a}},
        {"turn left", RotateLeft, 2, 3, {c, f, b, e, a, d}},
        {"turn right", RotateRight, 2, 3, {d, a, e, b, f, c}},
    };
    // Turning the 3 x 2 picture left gives 2 x 3: the right column c f becomes the top row, so the
    // list reads c f, b e, a d.
    for (const auto& t : cases) {
        TBitmap32 bmp = Abc();
        t.op(bmp);
        EXPECT_EQ(bmp.Width(), t.w) << t.name;
        EXPECT_EQ(bmp.Height(), t.h) << t.name;
        EXPECT_EQ(Pixels(bmp), t.expected) << t.name;
    }
}

TEST(Transforms, RoundTripsRestoreThePicture) {
    const TBitmap32 original = RandomBitmap(5, 3, 11);
    const std::vector<std::vector<std::function<void(TBitmap32&)>>> chains = {
        {RotateLeft, RotateLeft, RotateLeft, RotateLeft},
        {RotateLeft, RotateRight},
        {RotateRight, RotateLeft},
        {FlipHorizontal, FlipHorizontal},
        {FlipVertical, FlipVertical},
        {Rotate180, Rotate180},
        {FlipHorizontal, FlipVertical, Rotate180},
    };
    // The net effect of each chain is the identity. The last chain works because a horizontal flip
    // plus a vertical flip equals a half turn, which the final Rotate180 undoes. The width check
    // catches a chain that ends on the swapped 3 x 5 shape.
    for (std::size_t i = 0; i < chains.size(); ++i) {
        auto bmp = original.Clone();
        for (const auto& op : chains[i])
            op(*bmp);
        EXPECT_EQ(bmp->Width(), 5) << "chain " << i;
        EXPECT_EQ(Pixels(*bmp), Pixels(original)) << "chain " << i;
    }
}

TEST(Transforms, FourthByteIsMovedWithThePixel) {
    // The top byte differs between the two pixels, so losing or swapping it during the turn shows.
    // Turning the 2 x 1 row right puts its first pixel on top of a 1 x 2 column.
    TBitmap32 bmp = MakeBitmap(2, 1, {0x11000001, 0x22000002});
    RotateRight(bmp);
    EXPECT_EQ(bmp.ScanLine(0)[0], 0x11000001u);
    EXPECT_EQ(bmp.ScanLine(1)[0], 0x22000002u);
}

TEST(Transforms, EmptyAndSinglePixelPicturesAreUnchanged) {
    // A default TBitmap32 has no pixels, and every operation must accept it; a 1 x 1 picture is
    // its own flip and its own turn.
    for (auto op : {FlipHorizontal, FlipVertical, Rotate180, RotateLeft, RotateRight}) {
        TBitmap32 empty;
        op(empty);
        EXPECT_FALSE(empty.HasPixels());
        TBitmap32 one = MakeBitmap(1, 1, {0x123456});
        op(one);
        EXPECT_EQ(Pixels(one), std::vector<std::uint32_t>{0x123456});
    }
}

// Each orientation maps old (x, y) of a W x H picture to the new place given.
TEST(ExifOrientation, EveryValueMovesPixelsAsItsTableSays) {
    const std::int32_t W = 4, H = 3;
    struct Case {
        int o;
        bool swaps;
        std::function<std::pair<int, int>(int, int)> to;
    } cases[] = {
        {2, false,
         [](int x, int y) {
             return std::pair{W - 1 - x, y};
         }},
        {3, false,
         [](int x, int y) {
             return std::pair{W - 1 - x, H - 1 - y};
         }},
        {4, false,
         [](int x, int y) {
             return std::pair{x, H - 1 - y};
         }},
        {5, true,
         [](int x, int y) {
             return std::pair{y, x};
         }},
        {6, true,
         [](int x, int y) {
             // For orientation 6 on this 4 x 3 picture, old (0, 0) lands at (2, 0) and old (3, 2)
             // at (0, 3), the same as a right turn.
             return std::pair{H - 1 - y, x};
         }},
        {7, true,
         [](int x, int y) {
             return std::pair{H - 1 - y, W - 1 - x};
         }},
        {8, true,
         [](int x, int y) {
             return std::pair{y, W - 1 - x};
         }},
    };
    const TBitmap32 original = RandomBitmap(W, H, 3);
    for (const Case& c : cases) {
        auto bmp = original.Clone();
        // Returns true for values 2 through 8, the ones that change the picture; the next test
        // shows that other values return false.
        EXPECT_TRUE(ApplyExifOrientation(*bmp, c.o));
        ASSERT_EQ(bmp->Width(), c.swaps ? H : W) << c.o;
        ASSERT_EQ(bmp->Height(), c.swaps ? W : H) << c.o;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const auto [nx, ny] = c.to(x, y);
                EXPECT_EQ(PixelAt(*bmp, nx, ny), PixelAt(original, x, y)) << "orientation " << c.o;
            }
    }
}

TEST(ExifOrientation, OtherValuesChangeNothing) {
    const TBitmap32 original = RandomBitmap(4, 3, 5);
    // 0, 1, values above 8 and negative values return false and leave every pixel untouched.
    for (int o : {0, 1, 9, 65535, -1}) {
        auto bmp = original.Clone();
        EXPECT_FALSE(ApplyExifOrientation(*bmp, o));
        EXPECT_EQ(Pixels(*bmp), Pixels(original));
    }
}

TEST(ExifOrientation, SameAsTheTurnCommands) {
    const TBitmap32 original = RandomBitmap(5, 2, 9);
    auto viaExif = original.Clone(), viaTurn = original.Clone();
    // The second pair runs on the already turned 2 x 5 pictures, so orientation 8 is also compared
    // with a left turn on a picture taller than it is wide.
    ApplyExifOrientation(*viaExif, 6);
    RotateRight(*viaTurn);
    EXPECT_EQ(Pixels(*viaExif), Pixels(*viaTurn));
    ApplyExifOrientation(*viaExif, 8);
    RotateLeft(*viaTurn);
    EXPECT_EQ(Pixels(*viaExif), Pixels(*viaTurn));
}
