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

// A JPEG is read as one, Exif and orientation included, under any name; a
// picture of another format is enlarged when small, also under a .jpg name.
TEST(OpenPhotoFile, JpegContentKeepsItsSizeAndExifUnderAnyNameOtherPicturesAreEnlarged) {
    QUADRATA_REQUIRE_FIXTURES();
    const TOpenedPhoto jpeg = OpenPhotoFile(Fixture("canon_s70_ii_mnote_or6.jpg"));
    EXPECT_TRUE(jpeg.IsJpeg);
    EXPECT_EQ(jpeg.Bitmap.Width(), 160);
    EXPECT_EQ(jpeg.Orientation, 6);
    EXPECT_GT(jpeg.ExifStream.Size(), 100u);

    const fs::path dir = fs::temp_directory_path() / ("quadrata-photo-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const struct {
        const char* source;
        const char* name;
        bool isJpeg;
        std::int32_t width; // 61 of the BMP enlarges by 100 div 61 + 1 = 2
    } cases[] = {
        {"canon_s70_ii_mnote_or6.jpg", "photo.jpe", true, 160},  {"canon_s70_ii_mnote_or6.jpg", "photo.png", true, 160},
        {"canon_s70_ii_mnote_or6.jpg", "photo.bmp", true, 160},  {"canon_s70_ii_mnote_or6.jpg", "photo", true, 160},
        {"rgb24_61x47_bottomup.bmp", "picture.jpg", false, 122}, {"rgb24_61x47_bottomup.bmp", "picture", false, 122},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " as " + c.name);
        const fs::path file = dir / c.name;
        fs::copy_file(Fixture(c.source), file, fs::copy_options::overwrite_existing);
        const TOpenedPhoto photo = OpenPhotoFile(file.string());
        EXPECT_EQ(photo.IsJpeg, c.isJpeg);
        EXPECT_EQ(photo.Bitmap.Width(), c.width);
        if (c.isJpeg) {
            EXPECT_EQ(photo.Orientation, 6);
            EXPECT_EQ(photo.ExifStream.Data(), jpeg.ExifStream.Data());
            EXPECT_EQ(Pixels(photo.Bitmap), Pixels(jpeg.Bitmap));
        } else {
            EXPECT_EQ(photo.Orientation, 0);
            EXPECT_EQ(photo.ExifStream.Size(), 0u);
        }
    }
    fs::remove_all(dir);
}

// A look at a photo: its own Exif thumbnail when it is of the photo's shape
// and large enough, else the decoder's reduced decoding; the photo's own
// size either way.
TEST(OpenPhotoPreview, TakesTheCamerasThumbnailOrAReducedDecoding) {
    QUADRATA_REQUIRE_FIXTURES();
    const TOpenedPhoto camera = OpenPhotoFile(Fixture("canon_s70_ii_mnote_or6.jpg"));
    TBitmap32 picture;
    picture.SetSize(800, 600, 0x2060C0);
    const TSavedJpeg saved = BuildJpegForSave(picture, {}, 90, camera.ExifStream, {});
    ASSERT_TRUE(saved.ExifUpdated);
    const fs::path file = fs::temp_directory_path() / ("quadrata-preview-" + std::to_string(::getpid()) + ".jpg");
    saved.Stream.SaveToFile(file.string());
    std::int32_t w = 0, h = 0;
    const TOpenedPhoto small = OpenPhotoPreview(file.string(), 100, &w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    EXPECT_EQ(small.Orientation, 1) << "the saved photo stands upright";
    // The thumbnail: smaller than 1/4 of the photo, of its shape.
    const std::int32_t thumbnailSide = small.Bitmap.Width();
    EXPECT_GE(thumbnailSide, 100);
    EXPECT_LT(thumbnailSide, 200);
    EXPECT_EQ(small.Bitmap.Width() * 3, small.Bitmap.Height() * 4);
    // Asked for more than the thumbnail has: the reduced decodings.
    for (const auto& [minLongSide, width] : {std::pair{thumbnailSide + 1, 200}, std::pair{300, 400}}) {
        const TOpenedPhoto preview = OpenPhotoPreview(file.string(), minLongSide, &w, &h);
        EXPECT_EQ(preview.Bitmap.Width(), width) << minLongSide;
        EXPECT_EQ(preview.Bitmap.Height(), width * 3 / 4) << minLongSide;
        EXPECT_EQ(w, 800);
    }
    fs::remove(file);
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

namespace {

using Bytes_t = std::vector<std::uint8_t>;

void appendSegment(Bytes_t& jpeg, std::uint8_t marker, const Bytes_t& payload) {
    const std::size_t length = payload.size() + 2;
    jpeg.insert(jpeg.end(), {0xFF, marker, std::uint8_t(length >> 8), std::uint8_t(length)});
    jpeg.insert(jpeg.end(), payload.begin(), payload.end());
}

template <std::size_t N> Bytes_t literal(const char (&s)[N]) {
    return Bytes_t(s, s + N - 1);
}

// An Exif block with an Orientation and an Artist.
Bytes_t exifBlock(std::uint16_t orientation, const std::string& artist) {
    TExifData exif;
    exif.IFD0.AddOrReplace(
        std::make_unique<TIFDField_SHORT>(kTagOrientation, std::initializer_list<std::uint16_t>{orientation}));
    exif.IFD0.AddOrReplace(std::make_unique<TIFDField_ASCII>(kTagArtist, artist));
    TMemoryStream block;
    EXPECT_TRUE(exif.SaveToStream(block, false));
    return block.Data();
}

// The marker codes of a JPEG's header, up to the first table or frame.
std::vector<std::uint8_t> leadingMarkers(const Bytes_t& jpeg) {
    std::vector<std::uint8_t> markers;
    for (std::size_t i = 2; i + 4 <= jpeg.size() && jpeg[i] == 0xFF;
         i += 2 + (std::size_t(jpeg[i + 2]) << 8 | jpeg[i + 3])) {
        if (jpeg[i + 1] < 0xE0)
            break;
        markers.push_back(jpeg[i + 1]);
    }
    return markers;
}

} // namespace

TEST(BuildJpegForSave, CarriesProfileXmpAndIptcAndReadsOnlyTheFirstExifBlock) {
    // A source made with the project's encoder, its header holding two
    // complete Exif blocks, the standard and an extended XMP part, a colour
    // profile in two chunks and an IPTC block.
    TBitmap32 picture;
    picture.SetSize(48, 32, 0x2060A0);
    TMemoryStream encoded;
    picture.SaveToJpegStream(encoded, 90);
    const Bytes_t first = exifBlock(6, "first"), second = exifBlock(3, "second");
    const Bytes_t xmp = literal("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta><rdf:Description tiff:Orientation=\"6\" "
                                "xmp:Rating=\"4\"/></x:xmpmeta>");
    const Bytes_t xmpExt = literal("http://ns.adobe.com/xmp/extension/\0"
                                   "0123456789ABCDEF0123456789ABCDEF<rest/>");
    const Bytes_t icc1 = literal("ICC_PROFILE\0\x01\x02"
                                 "first half of the profile");
    const Bytes_t icc2 = literal("ICC_PROFILE\0\x02\x02"
                                 "second half");
    const Bytes_t iptc = literal("Photoshop 3.0\0"
                                 "8BIM\x04\x04\0\0\0\0\0\x05\x1c\x02\x00\x00\x02");
    Bytes_t source = {0xFF, 0xD8};
    appendSegment(source, 0xE1, xmp);
    appendSegment(source, 0xE1, first);
    appendSegment(source, 0xE2, icc1);
    appendSegment(source, 0xE1, second);
    appendSegment(source, 0xE2, icc2);
    appendSegment(source, 0xED, iptc);
    appendSegment(source, 0xE1, xmpExt);
    source.insert(source.end(), encoded.Data().begin() + 2, encoded.Data().end());
    const fs::path path = fs::temp_directory_path() / ("quadrata-carry-" + std::to_string(getpid()) + ".jpg");
    TMemoryStream(source).SaveToFile(path.string());
    const TOpenedPhoto photo = OpenPhotoFile(path.string());
    fs::remove(path);

    // The second block is not joined to the first.
    EXPECT_EQ(photo.ExifStream.Data(), first);
    EXPECT_EQ(photo.Orientation, 6);

    TBitmap32 output;
    output.SetSize(30, 20, 0x808080);
    const TSavedJpeg saved = BuildJpegForSave(output, TFilterParams{}, 90, photo.ExifStream, {}, photo.Carried);
    EXPECT_TRUE(saved.ExifUpdated);
    EXPECT_EQ(leadingMarkers(saved.Stream.Data()), (std::vector<std::uint8_t>{0xE1, 0xE1, 0xE1, 0xE2, 0xE2, 0xED}));
    TMemoryStream out(saved.Stream.Data());
    TCarriedSegments carried;
    ASSERT_TRUE(ReadCarriedSegments(carried, out));
    EXPECT_EQ(carried.Icc, (std::vector<Bytes_t>{icc1, icc2}));
    EXPECT_EQ(carried.Iptc, (std::vector<Bytes_t>{iptc}));
    // The pixels are upright, so the XMP orientation says so too; nothing
    // else in the packet moves.
    Bytes_t uprightXmp = xmp;
    const std::string text(xmp.begin(), xmp.end());
    uprightXmp[text.find("Orientation=\"6\"") + 13] = '1';
    EXPECT_EQ(carried.Xmp, (std::vector<Bytes_t>{uprightXmp, xmpExt}));

    // The saved Exif block is the first one, upright.
    out.Seek(0);
    TMemoryStream block;
    ASSERT_TRUE(ReadJpegSegments(block, out, kMarkerAPP1));
    EXPECT_EQ(TExifInfo().GetOrientation(block), 1);
    const std::string blockText(block.Data().begin(), block.Data().end());
    EXPECT_NE(blockText.find("first"), std::string::npos);
    EXPECT_EQ(blockText.find("second"), std::string::npos);
}

// The make runs the warp and the enhancer on several workers; the picture is
// that of one warp and one enhancer run over the whole output.
TEST(MakeOutput, AnyNumberOfWorkersGivesTheSameBytesAsOneRunOfEachStep) {
    const TBitmap32 src = RandomBitmap(60, 90, 21);
    TWarpCorners c;
    c.LeftTop = {3, -2};
    c.RightTop = {70.5L, 4};
    c.LeftBottom = {-6, 181};
    c.RightBottom = {77, 175.25L};
    TBitmap32 expected;
    expected.SetSize(72, 180, 0x224466);
    DrawWarped(expected, src, c, 0x224466, 1);
    PixEnhance(expected, 4, 3);
    for (const int workers : {1, 2, 3}) {
        TBitmap32 made;
        MakeOutput(made, src, c, {72, 180}, 0x224466, 3, workers);
        EXPECT_EQ(Pixels(made), Pixels(expected)) << workers << " workers";
    }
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

TEST(BuildJpegForSave, SameFileOnOneWorkerAndOnSeveral) {
    // On several workers the picture is decoded for the thumbnail while it is
    // encoded; on one it is decoded afterwards. The files must not differ,
    // thumbnail included, with and without a source block and a filter.
    QUADRATA_REQUIRE_FIXTURES();
    const TOpenedPhoto photo = OpenPhotoFile(Fixture("canon_s70_ii_mnote_or6.jpg"));
    const TBitmap32 output = RandomBitmap(700, 450, 9);
    TFilterParams sepia;
    sepia.EffectCode = 50005;
    for (const bool withExif : {true, false})
        for (const TFilterParams& params : {TFilterParams{}, sepia}) {
            const TMemoryStream none;
            const TMemoryStream& exif = withExif ? photo.ExifStream : none;
            const TSavedJpeg one = BuildJpegForSave(output, params, 93, exif, {"c", "s", "a"}, photo.Carried, 1);
            for (const int workers : {2, 3}) {
                const TSavedJpeg several =
                    BuildJpegForSave(output, params, 93, exif, {"c", "s", "a"}, photo.Carried, workers);
                EXPECT_TRUE(several.ExifUpdated);
                EXPECT_EQ(several.Stream.Data(), one.Stream.Data())
                    << workers << " workers, Exif " << withExif << ", effect " << params.EffectCode;
            }
            TExifData parsed;
            TMemoryStream jpeg(one.Stream.Data());
            ASSERT_TRUE(parsed.LoadFromJpegStream(jpeg));
            EXPECT_GT(parsed.Thumbnail.Size(), 0u);
        }
}
