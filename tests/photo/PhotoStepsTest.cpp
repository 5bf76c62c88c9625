#include "PhotoSteps.h"
#include "BitmapTestUtil.h"
#include "ExifUtils.h"
#include "Fixtures.h"
#include "MemExif.h"
#include "PixEnhancer.h"

#include <filesystem>

#include <gtest/gtest.h>
#include <unistd.h>

using namespace quadrata;
using namespace quadrata::test;
namespace fs = std::filesystem;

TEST(OutputSize, MakeRules) {
    const struct {
        std::int32_t n, ax, ay, sw, sh, w, h;
    } cases[] = {
        {1000, 16, 9, 10, 10, 1000, 562},
        {1000, 3, 4, 10, 10, 750, 1000},
        {480, 1, 1, 10, 10, 480, 480},
        {1000, 0, 0, 4000, 3000, 1000, 750},
        {1000, 0, 0, 3000, 4000, 750, 1000},
        {640, 0, 0, 3001, 2000, 640, 426},
        {1600, 0, 0, 5000, 20, 1600, 6},
        {100, 0, 0, 1000, 1, 100, 0},
        {1, 4, 3, 10, 10, 0, 0},
        {10000, 0, 0, 20000, 20000, 10000, 10000},
    };
    for (const auto& c : cases) {
        const TOutputSize s = OutputSizeFor(c.n, c.ax, c.ay, c.sw, c.sh);
        EXPECT_EQ(s.Width, c.w) << c.n << " " << c.ax << ":" << c.ay << " " << c.sw << "x" << c.sh;
        EXPECT_EQ(s.Height, c.h) << c.n << " " << c.ax << ":" << c.ay << " " << c.sw << "x" << c.sh;
    }
}

TEST(EnlargeSmallPicture, FactorFromTheLongerSide) {
    const struct {
        std::int32_t w, h, ew, eh;
    } cases[] = {{40, 30, 120, 90}, {100, 100, 200, 200}, {101, 50, 101, 50}, {1, 1, 1, 1}, {2, 2, 102, 102}};
    for (const auto& c : cases) {
        TBitmap32 b;
        b.SetSize(c.w, c.h, clWhite);
        EnlargeSmallPicture(b);
        EXPECT_EQ(b.Width(), c.ew) << c.w << "x" << c.h;
        EXPECT_EQ(b.Height(), c.eh) << c.w << "x" << c.h;
    }
}

TEST(OpenPhotoFile, JpegKeepsItsSizeAndExifOtherNamesAreEnlarged) {
    QUADRATA_REQUIRE_FIXTURES();
    const TOpenedPhoto jpeg = OpenPhotoFile(Fixture("canon_s70_ii_mnote_or6.jpg"));
    EXPECT_TRUE(jpeg.IsJpeg);
    EXPECT_EQ(jpeg.Bitmap.Width(), 160);
    EXPECT_EQ(jpeg.Orientation, 6);
    EXPECT_GT(jpeg.ExifStream.Size(), 100u);

    // The same JPEG under a .jpe name: decoded as JPEG, but no Exif, and enlarged.
    const fs::path jpe = fs::temp_directory_path() / ("quadrata-photo-" + std::to_string(::getpid()) + ".jpe");
    fs::copy_file(Fixture("canon_s70_ii_mnote_or6.jpg"), jpe, fs::copy_options::overwrite_existing);
    const TOpenedPhoto other = OpenPhotoFile(jpe.string());
    fs::remove(jpe);
    EXPECT_FALSE(other.IsJpeg);
    EXPECT_EQ(other.Orientation, 0);
    EXPECT_EQ(other.ExifStream.Size(), 0u);
    EXPECT_EQ(other.Bitmap.Width(), 160); // 100 div 160 = 0: no enlargement
}

TEST(MakeOutput, CornersOnTheOutputCornersStretchTheWholePhoto) {
    TBitmap32 src;
    src.SetSize(40, 30, 0x0000FF);
    src.FillRect(Rect(20, 0, 40, 30), 0xFF0000);
    TWarpCorners c;
    c.RightTop = {80, 0};
    c.LeftBottom = {0, 60};
    c.RightBottom = {80, 60};
    TBitmap32 dst;
    const std::int32_t mlt = MakeOutput(dst, src, c, {80, 60}, clWhite, 0);
    EXPECT_GE(mlt, 1);
    ASSERT_EQ(dst.Width(), 80);
    EXPECT_EQ(PixelAt(dst, 20, 30), 0xFF0000u); // red half on the left
    EXPECT_EQ(PixelAt(dst, 60, 30), 0x0000FFu);

    TBitmap32 none;
    EXPECT_EQ(MakeOutput(none, src, c, {0, 60}, clWhite, 3), 0);
    EXPECT_FALSE(none.HasPixels());
}

TEST(BuildJpegForSave, ExifBlockComesFirstAndDescribesTheOutput) {
    QUADRATA_REQUIRE_FIXTURES();
    const TOpenedPhoto photo = OpenPhotoFile(Fixture("canon_s70_ii_mnote_or6.jpg"));
    TBitmap32 output;
    output.SetSize(300, 200, 0x336699);
    TFilterParams params;
    params.EffectCode = 1; // any active filter
    const TSavedJpeg saved = BuildJpegForSave(output, params, 90, photo.ExifStream, {"(c) Ann", "Tool", "Ann"});
    EXPECT_TRUE(saved.ExifUpdated);
    const auto& bytes = saved.Stream.Data();
    ASSERT_GT(bytes.size(), 20u);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xD8);
    EXPECT_EQ(bytes[2], 0xFF);
    EXPECT_EQ(bytes[3], 0xE1); // APP1 right after SOI, no APP0

    TMemoryStream jpeg(bytes);
    TMemoryStream block;
    ASSERT_TRUE(ReadJpegSegments(block, jpeg, kMarkerAPP1));
    EXPECT_EQ(TExifInfo().GetOrientation(block), 1);
    TExifData exif;
    jpeg.Seek(0);
    ASSERT_TRUE(exif.LoadFromJpegStream(jpeg));
    EXPECT_GT(exif.Thumbnail.Size(), 0u);

    TBitmap32 back;
    jpeg.Seek(0);
    back.LoadFromJpegStream(jpeg);
    EXPECT_EQ(back.Width(), 300);
    EXPECT_EQ(back.Height(), 200);
}

TEST(EnhanceInBands, SameBytesAsOneEnhancerRunOverTheWholePicture) {
    // Bands meet inside the picture: a window that crossed a band's edge
    // without its halo would see fewer pixels and change the result there.
    const struct {
        std::int32_t w, h;
        int level, threads;
    } cases[] = {{97, 200, 3, 2}, {64, 301, 5, 3}, {50, 140, 1, 4}, {40, 30, 3, 2}};
    for (const auto& c : cases) {
        TBitmap32 whole = RandomBitmap(c.w, c.h, std::uint32_t(c.h));
        TBitmap32 banded = std::move(*whole.Clone());
        PixEnhance(whole, 4, std::uint8_t(c.level));
        EnhanceInBands(banded, 4, c.level, c.threads);
        EXPECT_EQ(Pixels(banded), Pixels(whole)) << c.w << "x" << c.h << " in " << c.threads;
    }
}
