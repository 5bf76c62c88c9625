/*
 * Tests for the picture codecs and the code around them: JPEG encoding and decoding (plain,
 * reduced, piped through a second thread and row by row), TRowProgress, PNG and BMP decoding,
 * detecting the format from a file's signature, LoadFromFile's choice of decoder, the bundled
 * sample and hostile files, and the decode size limit. Helper encoders call libpng and libjpeg
 * directly, so the test inputs do not come from the encoders being tested. ChannelDiff gives a
 * tolerance for lossy results. Many tests also check that a failed load throws ImagingError, names
 * the file, and leaves the bitmap's old pixels in place.
 */
#include "BitmapTestUtil.h"
#include "EditBitmapUtils.h"
#include "Fixtures.h"
#include "JpegPipe.h"
#include "PictureFormat.h"
#include "RowProgress.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>

using namespace quadrata;
using namespace quadrata::test;
namespace fs = std::filesystem;

namespace {

// Makes a scratch folder for the object's lifetime and removes it with everything in it when the
// object is destroyed.
class TempDir {
public:
    TempDir() {
        // The process id and the object's own address together make the name different across
        // parallel test processes and across several TempDirs in one process.
        path_ = fs::temp_directory_path() / ("quadrata-test-" + std::to_string(::getpid()) + "-" +
                                             std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        fs::create_directories(path_);
    }
    ~TempDir() { fs::remove_all(path_); }
    // With an empty name this gives the folder itself, which the file-format test uses as its case
    // for a directory.
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    // The stream is a temporary, so it is flushed and closed at the end of the statement and the
    // file is complete before anything reads it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Encodes a PNG through libpng's simplified writer from top-down pixels in the given format.
std::vector<std::uint8_t> EncodePng(std::uint32_t w, std::uint32_t h, std::uint32_t format, const void* pixels) {
    png_image image;
    // libpng's simplified API needs the struct zeroed and its version set before use.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = w;
    image.height = h;
    image.format = format;
    png_alloc_size_t size = 0;
    // A row stride of 0 lets libpng work out the stride from the width and format. This first call
    // only measures, and the second writes into a buffer of that size. EXPECT is used rather than
    // ASSERT because gtest's ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(png_image_write_get_memory_size(image, size, 0, pixels, 0, nullptr));
    std::vector<std::uint8_t> out(size);
    EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, pixels, 0, nullptr));
    // The write reports how many bytes it actually used, and the vector is trimmed to that.
    out.resize(size);
    return out;
}

// Encodes a JPEG with the given colour space and components per pixel straight through libjpeg.
std::vector<std::uint8_t> EncodeJpeg(int w, int h, J_COLOR_SPACE space, int comps,
                                     const std::vector<std::uint8_t>& px) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    // jpeg_mem_dest allocates the output buffer and updates buf and size. The buffer is copied out
    // and released with free at the end.
    jpeg_mem_dest(&c, &buf, &size);
    c.image_width = JDIMENSION(w);
    c.image_height = JDIMENSION(h);
    c.input_components = comps;
    c.in_color_space = space;
    jpeg_set_defaults(&c);
    // Quality 100 keeps the stored samples close to the input, which the tests' tight tolerances
    // rely on.
    jpeg_set_quality(&c, 100, TRUE);
    jpeg_start_compress(&c, TRUE);
    for (int y = 0; y < h; ++y) {
        // Rows are top-down and each is w*comps bytes. The const_cast is needed because libjpeg
        // takes non-const sample rows.
        JSAMPROW row = const_cast<JSAMPROW>(px.data() + std::size_t(y * w * comps));
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<std::uint8_t> out(buf, buf + size);
    std::free(buf);
    return out;
}

// Returns the largest gap in any one channel, so 0x2060C0 against 0x2262C1 gives 2.
int ChannelDiff(std::uint32_t a, std::uint32_t b) {
    return std::max({std::abs(int(PixelRed(a)) - int(PixelRed(b))), std::abs(int(PixelGreen(a)) - int(PixelGreen(b))),
                     std::abs(int(PixelBlue(a)) - int(PixelBlue(b)))});
}

} // namespace

TEST(JpegCodec, EncodeThenDecodeKeepsSizeAndColours) {
    TBitmap32 b;
    b.SetSize(64, 48, 0x2060C0);
    // The colour 0xC06020 fills the left half and is stored as pixel 0x2060C0, so the checks below
    // expect the byte-swapped values.
    b.FillRect(Rect(0, 0, 32, 48), 0xC06020);
    TMemoryStream s;
    b.SaveToJpegStream(s, 94);
    ASSERT_GT(s.Size(), 100u);
    // A JPEG stream begins with the start-of-image marker FF D8.
    EXPECT_EQ(s.Memory()[0], 0xFF);
    EXPECT_EQ(s.Memory()[1], 0xD8);

    TBitmap32 back;
    s.Seek(0);
    back.LoadFromJpegStream(s);
    ASSERT_EQ(back.Width(), 64);
    ASSERT_EQ(back.Height(), 48);
    EXPECT_LE(ChannelDiff(PixelAt(back, 5, 5), 0x2060C0), 3);
    EXPECT_LE(ChannelDiff(PixelAt(back, 60, 40), 0xC06020), 3);
}

// The decoder's own reduction: the smallest of 1/8, 1/4, 1/2 that keeps
// the longer side at least as long as asked, the full size when none does,
// the picture's own size reported either way, the colours kept.
TEST(JpegCodec, ReducedDecodingPicksTheSmallestScaleThatIsLargeEnough) {
    TBitmap32 b;
    b.SetSize(800, 600, 0x2060C0);
    b.FillRect(Rect(0, 0, 400, 600), 0xC06020);
    TMemoryStream s;
    b.SaveToJpegStream(s, 94);
    const struct {
        std::int32_t minLongSide;
        std::int32_t width, height;
    } cases[] = {{0, 100, 75}, {100, 100, 75}, {101, 200, 150}, {400, 400, 300}, {401, 800, 600}, {5000, 800, 600}};
    for (const auto& c : cases) {
        TBitmap32 back;
        std::int32_t fullWidth = 0, fullHeight = 0;
        s.Seek(0);
        // The last two arguments receive the picture's full size whatever scale was chosen.
        back.LoadReducedJpegStream(s, c.minLongSide, &fullWidth, &fullHeight);
        EXPECT_EQ(back.Width(), c.width) << c.minLongSide;
        EXPECT_EQ(back.Height(), c.height) << c.minLongSide;
        EXPECT_EQ(fullWidth, 800);
        EXPECT_EQ(fullHeight, 600);
        // Pixels and colours are written in opposite byte orders.
        EXPECT_LE(ChannelDiff(PixelAt(back, back.Width() / 8, back.Height() / 2), 0x2060C0), 4) << c.minLongSide;
        // One eighth and seven eighths across sample the middle of the left and right halves,
        // clear of the blurred border between them.
        EXPECT_LE(ChannelDiff(PixelAt(back, back.Width() * 7 / 8, back.Height() / 2), 0xC06020), 4) << c.minLongSide;
    }
    TMemoryStream junk;
    junk.Append("not a JPEG at all", 17);
    TBitmap32 kept;
    kept.SetSize(3, 2, 0);
    // The full-size outputs can be left out. On junk input the call throws and the old 3x2 picture
    // remains.
    EXPECT_THROW(kept.LoadReducedJpegStream(junk, 10), ImagingError);
    EXPECT_EQ(kept.Width(), 3) << "a failure leaves the pixels as they were";
}

TEST(JpegCodec, QualityChangesTheEncoding) {
    // Noise, unlike flat colour, makes the file size depend on the quality.
    const TBitmap32 b = RandomBitmap(64, 64, 7);
    TMemoryStream low, high;
    b.SaveToJpegStream(low, 60);
    b.SaveToJpegStream(high, 100);
    EXPECT_LT(low.Size(), high.Size());
}

// Encoding while decoding on a second thread gives the plain encoder's bytes
// and the plain decoder's picture; sizes from one pipe block (a few bytes)
// to many (several MB of noise), and a non-empty stream is appended to.
TEST(JpegCodec, EncodingWhileDecodingMatchesEncodeThenDecode) {
    struct Case {
        std::int32_t W, H;
        int Quality;
    };
    for (const Case c : {Case{1, 1, 90}, Case{17, 9, 50}, Case{640, 480, 94}, Case{1500, 1100, 100}}) {
        SCOPED_TRACE(std::to_string(c.W) + "x" + std::to_string(c.H));
        const TBitmap32 picture = RandomBitmap(c.W, c.H, std::uint32_t(c.W));
        TMemoryStream plain;
        picture.SaveToJpegStream(plain, std::uint8_t(c.Quality));
        TBitmap32 expected;
        plain.Seek(0);
        expected.LoadFromJpegStream(plain);

        TMemoryStream piped;
        // Two bytes are written first, so the test can show the piped encoder appends after them
        // rather than overwriting from the start.
        piped.WriteBuffer("ab", 2);
        TBitmap32 decoded;
        SaveToJpegStreamDecoding(picture, piped, std::uint8_t(c.Quality), decoded);
        ASSERT_EQ(piped.Size(), plain.Size() + 2);
        EXPECT_EQ(std::memcmp(piped.Memory(), "ab", 2), 0);
        // The output after the prefix must match the plain encoder byte for byte.
        EXPECT_EQ(std::memcmp(piped.Memory() + 2, plain.Memory(), plain.Size()), 0);
        ASSERT_EQ(decoded.Width(), c.W);
        ASSERT_EQ(decoded.Height(), c.H);
        // The decoded picture is compared as raw memory, at 4 bytes per pixel, with what
        // LoadFromJpegStream gives for the same bytes.
        EXPECT_EQ(std::memcmp(decoded.Bits(), expected.Bits(), std::size_t(c.W) * std::size_t(c.H) * 4), 0);
    }
    // The largest case spans many of the pipe's 256 KB blocks.
    TMemoryStream largest;
    RandomBitmap(1500, 1100, 1500).SaveToJpegStream(largest, 100);
    // 2 << 20 is 2 MiB, more than eight 256 KB blocks.
    EXPECT_GT(largest.Size(), std::size_t(2) << 20);
}

// The encoder follows a picture whose rows are finished by another thread,
// in bands out of order: the same bytes as the plain encoder, and with a
// reduced size the thumbnail canvas DrawTo makes of the decoded picture.
// Rows that never come fail the encoding and write nothing.
TEST(JpegCodec, EncodingFollowsRowsAsTheyAreFinished) {
    const std::int32_t w = 300, h = 517;
    const TBitmap32 source = RandomBitmap(w, h, 517);
    TMemoryStream plain;
    source.SaveToJpegStream(plain, 90);
    TBitmap32 decoded;
    plain.Seek(0);
    decoded.LoadFromJpegStream(plain);
    TBitmap32 expectedThumb;
    // The reference thumbnail is DrawTo applied to the fully decoded picture, not to the source,
    // because the thumbnail is made from decoded rows.
    expectedThumb.SetSize(160, 275, clBlack);
    decoded.DrawTo(expectedThumb, Rect(0, 0, 160, 275));

    for (const bool reduced : {false, true}) {
        SCOPED_TRACE(reduced ? "reduced" : "whole");
        TBitmap32 picture;
        picture.SetSize(w, h, clBlack);
        TRowProgress progress(h);
        // The jthread is declared after picture and progress and is destroyed first, so its join
        // at the end of each pass happens while both still exist.
        std::jthread painter([&] {
            // Bands finish out of order: the second one before the first.
            const std::int32_t bounds[] = {0, 40, 90, 300, 517};
            for (const int band : {1, 0, 3, 2}) {
                for (std::int32_t y = bounds[band]; y < bounds[band + 1]; ++y)
                    std::memcpy(picture.ScanLine(y), source.ScanLine(y), std::size_t(w) * 4);
                // Done is called only after a band's rows are copied, so a row never counts as
                // finished before it holds its pixels.
                progress.Done(bounds[band], bounds[band + 1]);
            }
        });
        TMemoryStream piped;
        TBitmap32 out;
        // The callback returns the number of rows ready at the top of the picture and blocks until
        // at least the requested number are ready. A reduced size of 0 by 0 gives the full decoded
        // picture.
        SaveToJpegStreamDecoding(
            picture, piped, 90, out, [&](std::int32_t rows) { return progress.WaitFor(rows); }, reduced ? 160 : 0,
            reduced ? 275 : 0);
        EXPECT_TRUE(piped.Data() == plain.Data());
        EXPECT_TRUE(Pixels(out) == Pixels(reduced ? expectedThumb : decoded));
    }

    TBitmap32 picture;
    picture.SetSize(w, h, clBlack);
    TRowProgress progress(h);
    progress.Done(0, 100);
    // Only rows 0..99 are ever finished. After Fail, waiting for later rows returns short instead
    // of blocking, and the encoder must throw before writing anything.
    progress.Fail();
    TMemoryStream s;
    TBitmap32 out;
    EXPECT_THROW(
        SaveToJpegStreamDecoding(picture, s, 90, out, [&](std::int32_t rows) { return progress.WaitFor(rows); }),
        ImagingError);
    EXPECT_EQ(s.Size(), 0u);
    EXPECT_FALSE(out.HasPixels());
}

TEST(RowProgress, ThePrefixGrowsOnlyOverRowsThatAreAllDone) {
    TRowProgress p(100);
    // Row 0 is not done yet, so the finished prefix stays at 0 even though 40 rows are complete.
    p.Done(50, 80);
    p.Done(10, 20);
    EXPECT_EQ(p.WaitFor(0), 0);
    // Rows 0..11 close the gap before 10..19, so the prefix reaches 20. Because the ranges
    // overlap, counting rows instead of covering them would get this wrong.
    p.Done(0, 12); // overlaps the range after it
    EXPECT_EQ(p.WaitFor(20), 20);
    // Rows 20..49 join up with 50..79, giving a prefix of 80.
    p.Done(20, 50);
    EXPECT_EQ(p.WaitFor(80), 80);
    p.Done(90, 200); // clipped to the rows there are
    p.Done(80, 90);
    // Asking for more rows than exist returns the total of 100 once every row is done, rather than
    // waiting forever.
    EXPECT_EQ(p.WaitFor(1000), 100);
    TRowProgress failed(10);
    failed.Done(0, 4);
    failed.Fail(std::make_exception_ptr(ImagingError("warp")));
    // After Fail, WaitFor returns the 4-row prefix instead of the 10 asked for, and Failure()
    // hands back the exception that was stored.
    EXPECT_EQ(failed.WaitFor(10), 4);
    EXPECT_TRUE(failed.Failed());
    EXPECT_THROW(std::rethrow_exception(failed.Failure()), ImagingError);
}

TEST(JpegCodec, EncodingWhileDecodingAnEmptyPictureWritesNothing) {
    TBitmap32 empty, decoded;
    decoded.SetSize(3, 2, clWhite);
    TMemoryStream s;
    s.WriteBuffer("abc", 3);
    // An empty picture writes nothing and leaves the decoded bitmap as it was.
    SaveToJpegStreamDecoding(empty, s, 90, decoded);
    EXPECT_EQ(s.Size(), 3u);
    EXPECT_EQ(decoded.Width(), 3);
}

TEST(JpegCodec, EmptyBufferWritesNothing) {
    TBitmap32 empty;
    TMemoryStream s;
    s.WriteBuffer("abc", 3);
    empty.SaveToJpegStream(s, 90);
    EXPECT_EQ(s.Size(), 3u);
    // The position also stays at the end of the existing bytes, so nothing was written and then
    // removed.
    EXPECT_EQ(s.Position(), 3u);
}

TEST(JpegCodec, DecodesGreyscaleAndCmyk) {
    const std::vector<std::uint8_t> grey(16 * 8, 0x80);
    TMemoryStream g(EncodeJpeg(16, 8, JCS_GRAYSCALE, 1, grey));
    TBitmap32 b;
    b.LoadFromJpegStream(g);
    ASSERT_EQ(b.Width(), 16);
    EXPECT_LE(ChannelDiff(PixelAt(b, 3, 3), 0x808080), 1);

    // libjpeg marks CMYK files with the Adobe marker, whose convention is
    // inverted ink values: red (no cyan, full magenta and yellow, no black)
    // is stored as 255, 0, 0, 255.
    std::vector<std::uint8_t> cmyk;
    for (int i = 0; i < 16 * 8; ++i)
        cmyk.insert(cmyk.end(), {255, 0, 0, 255});
    TMemoryStream c(EncodeJpeg(16, 8, JCS_CMYK, 4, cmyk));
    b.LoadFromJpegStream(c);
    ASSERT_EQ(b.Height(), 8);
    // In pixel order 0xFF0000 is red, matching the ink values decoded back to colour.
    EXPECT_LE(ChannelDiff(PixelAt(b, 3, 3), 0xFF0000), 3);
}

// A JPEG decoded on a thread of its own while its rows are waited for from
// another: the picture is sized at once, and ends with the bytes and the
// warning LoadFromJpegStream gives, for a whole file, one cut short, a
// grey one and a CMYK one. A file whose header cannot be read is refused at
// once, naming the file, with the picture left as it was.
TEST(JpegRowDecoding, GivesTheBytesAndTheWarningOfAPlainDecode) {
    TMemoryStream whole;
    RandomBitmap(640, 481, 64).SaveToJpegStream(whole, 90);
    // Keeping two thirds of the file cuts the scan short, which a plain decode reports as a
    // warning.
    const std::vector<std::uint8_t> cut(whole.Data().begin(), whole.Data().begin() + whole.Size() * 2 / 3);
    std::vector<std::uint8_t> cmyk;
    for (int i = 0; i < 40 * 24; ++i)
        cmyk.insert(cmyk.end(), {std::uint8_t(i), std::uint8_t(3 * i), 0, 255});
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool warns;
    } cases[] = {{"whole", whole.Data(), false},
                 {"cut short", cut, true},
                 {"grey", EncodeJpeg(40, 24, JCS_GRAYSCALE, 1, std::vector<std::uint8_t>(40 * 24, 0x61)), false},
                 {"cmyk", EncodeJpeg(40, 24, JCS_CMYK, 4, cmyk), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TMemoryStream plain(c.bytes);
        TBitmap32 expected;
        std::string expectedWarning;
        expected.LoadFromJpegStream(plain, &expectedWarning);
        EXPECT_EQ(!expectedWarning.empty(), c.warns);

        TBitmap32 picture;
        // The warning starts non-empty, so the test shows that Finish clears it when the decode
        // gives no warning.
        std::string warning = "left from before";
        {
            TJpegRowDecoding decoding(TMemoryStream(c.bytes), picture, "dir/photo.jpg");
            // The sizes are checked straight after construction, before any rows are waited for,
            // because the picture must already be sized by then.
            ASSERT_EQ(picture.Width(), expected.Width());
            ASSERT_EQ(picture.Height(), expected.Height());
            for (std::int32_t rows : {1, expected.Height() / 2, expected.Height()})
                EXPECT_GE(decoding.WaitFor(rows), rows);
            decoding.Finish(&warning);
        }
        EXPECT_EQ(warning, expectedWarning);
        EXPECT_EQ(std::memcmp(picture.Bits(), expected.Bits(),
                              std::size_t(expected.Width()) * std::size_t(expected.Height()) * 4),
                  0);
    }

    TBitmap32 kept;
    kept.SetSize(3, 2, clWhite);
    std::vector<std::uint8_t> noHeader = whole.Data();
    // Twenty bytes are too few for the header, so the constructor itself must throw.
    noHeader.resize(20);
    try {
        TJpegRowDecoding refused(TMemoryStream(noHeader), kept, "dir/photo.jpg");
        ADD_FAILURE() << "a file without a whole header was decoded";
    } catch (const ImagingError& e) {
        // The message must start with the file name without its folder, followed by the reason.
        // rfind with position 0 checks the prefix.
        EXPECT_EQ(std::string(e.what()).rfind("Cannot open 'photo.jpg': ", 0), 0u) << e.what();
    }
    EXPECT_EQ(kept.Width(), 3);
}

TEST(PngCodec, TranslucentPixelsAreDrawnOverWhite) {
    // R, G, B, A
    const std::uint8_t px[] = {255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 0, 128, 10, 20, 30, 255};
    TMemoryStream s(EncodePng(2, 2, PNG_FORMAT_RGBA, px));
    TBitmap32 b;
    b.LoadFromPngStream(s);
    ASSERT_EQ(b.Width(), 2);
    EXPECT_EQ(PixelAt(b, 0, 0), 0xFF0000u);
    // Fully transparent pixels become plain white, whatever colour they had.
    EXPECT_EQ(PixelAt(b, 1, 0), 0xFFFFFFu);
    // Black over white at 128/255 opacity leaves 255*127/255 = 127, or 0x7F, in each channel.
    EXPECT_LE(ChannelDiff(PixelAt(b, 0, 1), 0x7F7F7F), 1);
    EXPECT_EQ(PixelAt(b, 1, 1), 0x0A141Eu);
}

TEST(PngCodec, DecodesGreyAndSixteenBitPictures) {
    const std::uint8_t grey[] = {0, 255, 100, 200};
    TMemoryStream g(EncodePng(2, 2, PNG_FORMAT_GRAY, grey));
    TBitmap32 b;
    b.LoadFromPngStream(g);
    // Grey 100 and 200 are 0x64 and 0xC8 spread over all three channels.
    EXPECT_EQ(Pixels(b), (std::vector<std::uint32_t>{0, 0xFFFFFF, 0x646464, 0xC8C8C8}));

    // 16-bit linear input: black and full white survive the reduction to 8 bits exactly.
    const std::uint16_t wide[] = {0, 0, 0, 65535, 65535, 65535};
    TMemoryStream w(EncodePng(2, 1, PNG_FORMAT_LINEAR_RGB, wide));
    b.LoadFromPngStream(w);
    EXPECT_EQ(Pixels(b), (std::vector<std::uint32_t>{0, 0xFFFFFF}));
}

TEST(PictureFormat, TellsTheFormatFromTheSignatureOnly) {
    const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13};
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        TPictureFormat format;
    } cases[] = {
        {"JPEG start of image and a marker", {0xFF, 0xD8, 0xFF, 0xE1, 0, 0x10}, TPictureFormat::Jpeg},
        {"JPEG signature alone", {0xFF, 0xD8, 0xFF}, TPictureFormat::Jpeg},
        {"start of image without a marker", {0xFF, 0xD8}, TPictureFormat::Unknown},
        {"start of image then data", {0xFF, 0xD8, 0x00, 0xFF}, TPictureFormat::Unknown},
        {"PNG", png, TPictureFormat::Png},
        {"PNG signature cut short", {png.begin(), png.begin() + 7}, TPictureFormat::Unknown},
        {"PNG signature with its CR LF turned into LF LF",
         {0x89, 'P', 'N', 'G', '\n', '\n', 0x1A, '\n'},
         TPictureFormat::Unknown},
        {"BMP", {'B', 'M', 0x36, 0x10}, TPictureFormat::Bmp},
        {"BMP signature alone", {'B', 'M'}, TPictureFormat::Bmp},
        {"lower-case bm", {'b', 'm', 0x36, 0x10}, TPictureFormat::Unknown},
        {"one byte", {'B'}, TPictureFormat::Unknown},
        {"GIF", {'G', 'I', 'F', '8', '9', 'a'}, TPictureFormat::Unknown},
        {"TIFF little-endian", {'I', 'I', 42, 0, 8, 0, 0, 0}, TPictureFormat::Tiff},
        {"TIFF big-endian", {'M', 'M', 0, 42, 0, 0, 0, 8}, TPictureFormat::Tiff},
        {"BigTIFF", {'I', 'I', 43, 0, 8, 0, 0, 0}, TPictureFormat::Tiff},
        {"TIFF with the wrong byte order for its number", {'I', 'I', 0, 42}, TPictureFormat::Unknown},
        {"TIFF cut short", {'I', 'I', 42}, TPictureFormat::Unknown},
        {"WebP", {'R', 'I', 'F', 'F', 1, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', ' '}, TPictureFormat::Webp},
        {"RIFF holding a sound", {'R', 'I', 'F', 'F', 1, 0, 0, 0, 'W', 'A', 'V', 'E'}, TPictureFormat::Unknown},
        {"HEIF by its major brand",
         {0, 0, 0, 24, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c', 0, 0, 0, 0, 'm', 'i', 'f', '1', 'h', 'e', 'i', 'c'},
         TPictureFormat::Heif},
        {"HEIF by a compatible brand",
         {0, 0, 0, 20, 'f', 't', 'y', 'p', 'x', 'y', 'z', 'w', 0, 0, 0, 0, 'm', 'i', 'f', '1'},
         TPictureFormat::Heif},
        {"HEIF brand past the end of its box",
         {0, 0, 0, 16, 'f', 't', 'y', 'p', 'x', 'y', 'z', 'w', 0, 0, 0, 0, 'm', 'i', 'f', '1'},
         TPictureFormat::Unknown},
        {"MP4 video",
         {0, 0, 0, 20, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm', 0, 0, 2, 0, 'm', 'p', '4', '1'},
         TPictureFormat::Unknown},
        {"nothing", {}, TPictureFormat::Unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PictureFormatOf(c.bytes.data(), c.bytes.size()), c.format);
    }
    // A null pointer with zero size gives Unknown rather than failing.
    EXPECT_EQ(PictureFormatOf(nullptr, 0), TPictureFormat::Unknown);
}

TEST(PictureFormat, OfAFileReadsOnlyARegularFile) {
    TempDir dir;
    // The name says JPEG but the bytes are a PNG signature. The expected result of Png shows that
    // only the content counts.
    WriteFile(dir.File("photo.jpg"), {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0});
    WriteFile(dir.File("short"), {'B', 'M'});
    WriteFile(dir.File("empty.jpg"), {});
    // Opening a FIFO with no writer for reading would normally block, so the lookup must first see
    // that it is not a regular file.
    ASSERT_EQ(::mkfifo(dir.File("pipe.jpg").c_str(), 0600), 0);
    const struct {
        std::string path;
        TPictureFormat format;
    } cases[] = {
        {dir.File("photo.jpg"), TPictureFormat::Png},     {dir.File("short"), TPictureFormat::Bmp},
        {dir.File("empty.jpg"), TPictureFormat::Unknown}, {dir.File("missing.jpg"), TPictureFormat::Unknown},
        {dir.File(""), TPictureFormat::Unknown},         // the folder
        {dir.File("pipe.jpg"), TPictureFormat::Unknown}, // a pipe without a writer: must not block
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(PictureFormatOfFile(c.path), c.format);
    }
}

// The decoder follows the file's signature whatever the name says; a file
// whose signature no decoder has goes to the decoder its name calls for,
// whose error it then gets.
TEST(LoadFromFile, ChoosesTheReaderByContent) {
    TempDir dir;
    const TBitmap32 original = RandomBitmap(7, 5, 11);
    TMemoryStream png, bmp, jpeg;
    original.SaveToPngStream(png);
    original.SaveToBmpStream(bmp);
    original.SaveToJpegStream(jpeg, 90);
    // JPEG is lossy, so the file's own decoding is the reference rather than the original pixels.
    TBitmap32 jpegDecoded;
    jpeg.Seek(0);
    jpegDecoded.LoadFromJpegStream(jpeg);
    // No decoder recognises a GIF signature, so these cases fall through to the decoder the file's
    // extension calls for.
    const std::vector<std::uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 7, 0, 5, 0, 0, 0, 0};

    const struct Case {
        const char* name;
        const std::vector<std::uint8_t>& bytes;
        TPictureFormat format;
        const char* error; // expected in the message when the file is refused
    } cases[] = {
        {"a.PNG", png.Data(), TPictureFormat::Png, nullptr},
        {"b.jpg", png.Data(), TPictureFormat::Png, nullptr},
        {"c.tif", png.Data(), TPictureFormat::Png, nullptr},
        {"d", png.Data(), TPictureFormat::Png, nullptr},
        {"e.png", jpeg.Data(), TPictureFormat::Jpeg, nullptr},
        {"f.bmp", jpeg.Data(), TPictureFormat::Jpeg, nullptr},
        {"g", jpeg.Data(), TPictureFormat::Jpeg, nullptr},
        {"h.jpe", jpeg.Data(), TPictureFormat::Jpeg, nullptr},
        {"i.jpg", bmp.Data(), TPictureFormat::Bmp, nullptr},
        {"j.png", bmp.Data(), TPictureFormat::Bmp, nullptr},
        {"k", bmp.Data(), TPictureFormat::Bmp, nullptr},
        {"l.png", gif, TPictureFormat::Unknown, "Not a valid PNG file"},
        {"m.Bmp", gif, TPictureFormat::Unknown, "Not a valid BMP file"},
        {"n.jpg", gif, TPictureFormat::Unknown, "Not a JPEG file"},
        {"o", gif, TPictureFormat::Unknown, "Not a JPEG file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.name);
        WriteFile(path, c.bytes);
        TBitmap32 b;
        // The fill colour 0x010203 is stored as pixel 0x030201, and a failed load must leave that
        // pixel as it is.
        b.SetSize(3, 3, 0x010203);
        if (!c.error) {
            TPictureFormat read = TPictureFormat::Unknown;
            ASSERT_NO_THROW(read = b.LoadFromFile(path));
            EXPECT_EQ(read, c.format);
            EXPECT_EQ(Pixels(b), Pixels(c.format == TPictureFormat::Jpeg ? jpegDecoded : original));
        } else {
            try {
                b.LoadFromFile(path);
                ADD_FAILURE() << "loaded";
            } catch (const ImagingError& e) {
                EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
                // The message must contain both the decoder's reason and the file's name.
                EXPECT_NE(std::string(e.what()).find(c.name), std::string::npos) << e.what();
            }
            EXPECT_EQ(b.Width(), 3) << "old pixels must stay";
            EXPECT_EQ(PixelAt(b, 1, 1), 0x030201u);
        }
    }
}

TEST(LoadFromFile, MissingFileNamesItInTheError) {
    TBitmap32 b;
    try {
        b.LoadFromFile("/nonexistent/folder/missing.jpg");
        FAIL() << "no error";
    } catch (const ImagingError& e) {
        EXPECT_NE(std::string(e.what()).find("missing.jpg"), std::string::npos) << e.what();
    }
}

TEST(SampleFiles, RealPicturesDecodeToTheirSize) {
    QUADRATA_REQUIRE_FIXTURES();
    int checked = 0;
    for (const auto& cols : ReadTsv(Fixture("MANIFEST.tsv"))) {
        ASSERT_GE(cols.size(), 12u);
        // Column 11 of the manifest holds the size as WIDTHxHEIGHT, split at the 'x'.
        const std::string& size = cols[11];
        const auto x = size.find('x');
        TBitmap32 b;
        ASSERT_NO_THROW(b.LoadFromFile(Fixture(cols[0]))) << cols[0];
        EXPECT_EQ(b.Width(), std::stoi(size.substr(0, x))) << cols[0];
        EXPECT_EQ(b.Height(), std::stoi(size.substr(x + 1))) << cols[0];
        ++checked;
    }
    // More than 20 files must be checked, so an empty or cut-down manifest cannot pass quietly.
    EXPECT_GT(checked, 20);
}

TEST(SampleFiles, BottomUpAndTopDownBmpGiveTheSamePicture) {
    QUADRATA_REQUIRE_FIXTURES();
    TBitmap32 up, down;
    up.LoadFromFile(Fixture("rgb24_61x47_bottomup.bmp"));
    down.LoadFromFile(Fixture("rgb24_61x47_topdown.bmp"));
    EXPECT_EQ(Pixels(up), Pixels(down));
    // Known corners (read independently): green at the top right, grey at the bottom right.
    EXPECT_EQ(PixelAt(up, 0, 0), 0x0000DCu);
    EXPECT_EQ(PixelAt(up, 60, 0), 0x00C800u);
    EXPECT_EQ(PixelAt(up, 60, 46), 0xBBBBBBu);
}

TEST(SampleFiles, KnownPixelsOfPngAndJpeg) {
    QUADRATA_REQUIRE_FIXTURES();
    TBitmap32 png;
    png.LoadFromFile(Fixture("rgb8_160x120.png"));
    ASSERT_EQ(png.Width(), 160);
    EXPECT_EQ(PixelAt(png, 0, 0), 0x0000DCu);
    EXPECT_EQ(PixelAt(png, 159, 0), 0x00C800u);
    EXPECT_EQ(PixelAt(png, 159, 119), 0xBDBDBDu);

    TBitmap32 jpeg;
    jpeg.LoadFromFile(Fixture("no_exif.jpg"));
    EXPECT_EQ(PixelAt(jpeg, 80, 60), 0x727272u); // as djpeg decodes it
}

// Every hostile file either loads or throws an ImagingError, as its index says;
// a rejected file leaves the previous picture in place.
TEST(SampleFiles, HostileFilesAreRejectedOrLoadedAsIndexed) {
    QUADRATA_REQUIRE_FIXTURES();
    int checked = 0;
    for (const auto& cols : ReadTsv(Fixture("bad/INDEX.tsv"))) {
        ASSERT_GE(cols.size(), 4u);
        const std::string& name = cols[0];
        // Column 3 holds the expected outcome as free text, and column 1 holds a category.
        const std::string& expect = cols[3];
        TBitmap32 b;
        b.SetSize(2, 2, 0x445566);
        bool threw = false;
        try {
            b.LoadFromFile(Fixture("bad/" + name));
        } catch (const ImagingError& e) {
            threw = true;
            EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
            EXPECT_EQ(b.Width(), 2) << name;
            EXPECT_EQ(PixelAt(b, 0, 0), 0x665544u) << name;
        }
        // Only an unconditional reject counts as one. Expectations containing " or " or " if " may
        // go either way and are not checked.
        const bool mustReject = expect.rfind("reject", 0) == 0 && expect.find(" or ") == std::string::npos &&
                                expect.find(" if ") == std::string::npos;
        const bool mustLoad = expect.rfind("ok", 0) == 0 || expect.rfind("img-noexif", 0) == 0;
        if (mustReject) {
            EXPECT_TRUE(threw) << name << " (" << expect << ")";
        }
        // Files in the orientation and exif-header categories are not required to load even when
        // the index says ok.
        if (mustLoad && cols[1] != "orientation" && cols[1] != "exif-header") {
            EXPECT_FALSE(threw) << name << " (" << expect << ")";
        }
        ++checked;
    }
    EXPECT_GT(checked, 100);
}

TEST(DecodeLimits, DeclaredSizeIsCheckedBeforeAllocation) {
    // The cases show 10000x10000 allowed, a width of 20001 refused even with a height of 10,
    // 15000x15000 refused, and a zero side refused.
    EXPECT_NO_THROW(CheckDecodeSize(10000, 10000, "X"));
    EXPECT_THROW(CheckDecodeSize(20001, 10, "X"), ImagingError);
    EXPECT_THROW(CheckDecodeSize(15000, 15000, "X"), ImagingError);
    EXPECT_THROW(CheckDecodeSize(0, 10, "X"), ImagingError);
}

TEST(LosslessExport, PngAndBmpRoundTripExactly) {
    const TBitmap32 original = RandomBitmap(13, 7, 21);
    TMemoryStream png, bmp;
    original.SaveToPngStream(png);
    original.SaveToBmpStream(bmp);
    TBitmap32 fromPng, fromBmp;
    png.Seek(0);
    bmp.Seek(0);
    fromPng.LoadFromPngStream(png);
    fromBmp.LoadFromBmpStream(bmp);
    EXPECT_EQ(Pixels(fromPng), Pixels(original));
    EXPECT_EQ(Pixels(fromBmp), Pixels(original));

    TBitmap32 empty;
    TMemoryStream none;
    empty.SaveToPngStream(none);
    empty.SaveToBmpStream(none);
    // Neither an empty PNG save nor an empty BMP save writes any bytes.
    EXPECT_EQ(none.Size(), 0u);
}

// A BMP whose file ends before the rows it declares is refused before any
// pixel memory is taken, instead of decoding as black; a file missing only
// the last row's padding still loads.
TEST(BmpCodec, RejectsAFileShorterThanItsDeclaredRows) {
    const TBitmap32 original = RandomBitmap(5, 3, 4); // 24-bit rows of 15 bytes + 1 padding
    TMemoryStream whole;
    original.SaveToBmpStream(whole);
    const std::vector<std::uint8_t> bytes = whole.Data();

    // 54-byte header declaring 14000 x 14000 at 24 bits, no pixel data.
    std::vector<std::uint8_t> bomb(bytes.begin(), bytes.begin() + 54);
    const auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bomb[at + i] = std::uint8_t(v >> (8 * i));
    };
    put32(18, 14000);
    put32(22, 14000);

    const struct {
        const char* name;
        std::vector<std::uint8_t> data;
        bool loads;
    } cases[] = {
        {"whole file", bytes, true},
        {"last row's padding missing", {bytes.begin(), bytes.end() - 1}, true},
        {"one pixel byte missing", {bytes.begin(), bytes.end() - 2}, false},
        {"half the rows", {bytes.begin(), bytes.end() - 16}, false},
        {"header declaring 14000 x 14000", bomb, false},
        {"info header cut short", {bomb.begin(), bomb.begin() + 31}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TBitmap32 b;
        b.SetSize(2, 2, 0x445566);
        TMemoryStream stream(c.data);
        if (c.loads) {
            ASSERT_NO_THROW(b.LoadFromBmpStream(stream));
            EXPECT_EQ(Pixels(b), Pixels(original));
        } else {
            try {
                b.LoadFromBmpStream(stream);
                ADD_FAILURE() << "loaded";
            } catch (const ImagingError& e) {
                // Every refusal here must mention "truncated".
                EXPECT_NE(std::string(e.what()).find("truncated"), std::string::npos) << e.what();
            }
            EXPECT_EQ(b.Width(), 2) << "the old picture stays";
            EXPECT_EQ(PixelAt(b, 0, 0), 0x665544u);
        }
    }
    TBitmap32 b;
    TMemoryStream empty;
    // An empty stream is refused as well.
    EXPECT_THROW(b.LoadFromBmpStream(empty), ImagingError);
}

TEST(JpegCodec, DamagedDataLoadsAndSaysWhy) {
    const TBitmap32 b = RandomBitmap(64, 64, 3);
    TMemoryStream whole;
    b.SaveToJpegStream(whole, 90);
    struct DamageCase {
        const char* name;
        std::size_t keep; // bytes kept of the file
        bool warned;
    };
    const std::size_t n = whole.Size();
    // Dropping the last two bytes removes the end-of-image marker. Keeping half the file plus 300
    // bytes cuts the scan, and both cases must still decode at full size with a warning.
    for (const DamageCase c : {DamageCase{"whole", n, false}, DamageCase{"no end marker", n - 2, true},
                               DamageCase{"half the scan", n / 2 + 300, true}}) {
        SCOPED_TRACE(c.name);
        TMemoryStream cut(
            std::vector<std::uint8_t>(whole.Data().begin(), whole.Data().begin() + std::ptrdiff_t(c.keep)));
        TBitmap32 back;
        // The warning starts as "stale", so the whole file's case shows it is cleared when nothing
        // is wrong.
        std::string warning = "stale";
        back.LoadFromJpegStream(cut, &warning);
        EXPECT_EQ(back.Width(), 64);
        EXPECT_EQ(!warning.empty(), c.warned) << warning;
        if (c.warned) {
            EXPECT_NE(warning.find("JPEG"), std::string::npos) << warning;
        }
    }
    // Damage inside the scan: a stray marker.
    std::vector<std::uint8_t> bytes = whole.Data();
    bytes[n / 2] = 0xFF;
    // FF D5 is a restart marker, here placed in the middle of the scan.
    bytes[n / 2 + 1] = 0xD0 + 5;
    TMemoryStream damaged(bytes);
    std::string warning;
    TBitmap32 back;
    back.LoadFromJpegStream(damaged, &warning);
    EXPECT_FALSE(warning.empty());
}
