// The HEIF, WebP and TIFF decoders: pictures made by the Debian tools (or
// libheif's encoder where they cannot set what is tested) decode to the
// pixels of their source, with rounding where samples are deeper than 8
// bits, turned as the container says, with their metadata handed out; bad
// and huge files fail with a clear error and leave the old picture.
#include "BitmapTestUtil.h"
#include "ContainerSamples.h"
#include "EditBitmapUtils.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quadrata {
namespace {

using test::HaveTool;
using test::PixelAt;
using test::Pixels;
using test::RunQuiet;
using test::TScratchDir;

// Reads a whole PNG file into a memory stream and decodes it from there, giving the reference
// pixels each decoder's output is compared with.
TBitmap32 loadPng(const std::string& path) {
    TMemoryStream s;
    s.LoadFromFile(path);
    TBitmap32 b;
    b.LoadFromPngStream(s);
    return b;
}

// Returns the largest difference found in any of the low three bytes of any pixel, so the top byte
// (alpha, where there is one) is never compared. For example, 0x102030 against 0x0F2234 differs by
// 1, 2 and 4 in its three bytes and gives 4. It walks only a's size, so callers assert equal sizes
// first.
std::uint32_t maxChannelDifference(const TBitmap32& a, const TBitmap32& b) {
    std::uint32_t worst = 0;
    for (std::int32_t y = 0; y < a.Height(); ++y)
        for (std::int32_t x = 0; x < a.Width(); ++x) {
            const std::uint32_t p = a.ScanLine(y)[x], q = b.ScanLine(y)[x];
            // Shifts 0, 8 and 16 pick the three colour bytes; 24 is left out on purpose.
            for (int shift : {0, 8, 16}) {
                const int d = int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF);
                worst = std::max<std::uint32_t>(worst, std::uint32_t(std::abs(d)));
            }
        }
    return worst;
}

// A picture with a different colour in each quarter, so a turn or a mirror
// shows in which colour lands top left.
TBitmap32 quarters(std::int32_t w, std::int32_t h) {
    // The split is at w / 2 and h / 2, so for 32 x 16 the right quarters start at x = 16 and the
    // bottom ones at y = 8.
    TBitmap32 b;
    b.SetSize(w, h, clBlack);
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x) {
            const bool right = x >= w / 2, bottom = y >= h / 2;
            b.ScanLine(y)[x] = !right && !bottom  ? 0xE02020u // red
                               : right && !bottom ? 0x20E020u // green
                               : !right           ? 0x2020E0u // blue
                                                  : 0xE0E020u;          // yellow
        }
    return b;
}

// The quarter colour nearest to a pixel: 'r', 'g', 'b' or 'y'.
char quarterAt(const TBitmap32& b, std::int32_t x, std::int32_t y) {
    const std::uint32_t p = b.ScanLine(y)[x];
    // Each channel is tested against the midpoint 128. Yellow is checked first because it has both
    // red and green set, and '?' comes back when no channel passes, so an unexpected colour fails
    // the comparison instead of matching a quarter.
    const bool r = PixelRed(p) > 128, g = PixelGreen(p) > 128, bl = PixelBlue(p) > 128;
    return r && g ? 'y' : r ? 'r' : g ? 'g' : bl ? 'b' : '?';
}

class ContainerCodecTest : public ::testing::Test {
protected:
    // Every test shares two sources built here: an opaque 37 x 23 plasma picture and a copy whose
    // alpha rises from 0 at the top left along the diagonal. Tests that need other tools skip on
    // their own after this runs.
    void SetUp() override {
        if (!HaveTool("convert"))
            GTEST_SKIP() << "ImageMagick's convert is not installed";
        source_ = dir_.File("source.png");
        // png24: forces an RGB PNG without alpha, so the opaque cases never carry an alpha channel
        // from the source.
        ASSERT_TRUE(RunQuiet("convert -size 37x23 plasma:fractal -seed 5 png24:" + source_));
        sourceAlpha_ = dir_.File("alpha.png");
        ASSERT_TRUE(
            RunQuiet("convert " + source_ + " -alpha set -channel A -fx '(i+j)/(w+h)' +channel png32:" + sourceAlpha_));
    }
    // Each test's files live in this scratch directory; file names are reused across loop rounds,
    // so each round overwrites the last one's output.
    TScratchDir dir_;
    std::string source_, sourceAlpha_;
};

// Each case turns one source into a TIFF with convert's options and compares the decoded pixels
// with that same source PNG. Only the colour bytes are compared, so the alpha cases check colour
// after decoding straight alpha, not the alpha values themselves.
TEST_F(ContainerCodecTest, TiffVariantsDecodeToTheirSourcesPixels) {
    const struct {
        const char* name;
        std::string options; // convert's, between the source and the output
        bool alpha;
        std::uint32_t tolerance;
    } cases[] = {
        {"8-bit RGB in strips, uncompressed", "-compress None", false, 0},
        {"8-bit RGB, LZW", "-compress LZW", false, 0},
        {"8-bit RGB, PackBits", "-compress RLE", false, 0},
        {"8-bit RGB in tiles, Deflate", "-compress Zip -define tiff:tile-geometry=16x16", false, 0},
        {"8-bit RGB, big-endian", "-endian MSB -compress None", false, 0},
        {"16-bit RGB, Deflate", "-depth 16 -compress Zip", false, 0},
        {"8-bit RGBA (straight alpha)", "-compress LZW", true, 1},
        {"16-bit RGBA", "-depth 16 -compress Zip", true, 1},
        {"separate planes", "-interlace Plane -compress LZW", false, 0},
        {"JPEG-compressed", "-compress JPEG -quality 95", false, 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Alpha cases start from the RGBA source; all others start from the opaque one.
        const std::string from = c.alpha ? sourceAlpha_ : source_;
        const std::string tif = dir_.File("variant.tif");
        ASSERT_TRUE(RunQuiet("convert " + from + " " + c.options + " " + tif));
        TBitmap32 decoded;
        decoded.LoadFromFile(tif);
        const TBitmap32 expected = loadPng(from);
        ASSERT_EQ(decoded.Width(), expected.Width());
        ASSERT_EQ(decoded.Height(), expected.Height());
        // Lossless layouts must match exactly. The alpha cases may be off by 1, and JPEG
        // compression by up to 24.
        EXPECT_LE(maxChannelDifference(decoded, expected), c.tolerance);
    }
}

TEST_F(ContainerCodecTest, GreyAndPaletteTiffsDecodeExactly) {
    // Both kinds are written first to a PNG and then to a TIFF with the same options, so the
    // reference and the TIFF hold the same reduced pixels and an exact match is required.
    for (const std::string& kind : {std::string("-colorspace Gray"), std::string("-colors 16 -type Palette")}) {
        SCOPED_TRACE(kind);
        const std::string png = dir_.File("reduced.png"), tif = dir_.File("reduced.tif");
        ASSERT_TRUE(RunQuiet("convert " + source_ + " " + kind + " png24:" + png));
        ASSERT_TRUE(RunQuiet("convert " + png + " " + kind + " -compress LZW " + tif));
        TBitmap32 decoded;
        decoded.LoadFromFile(tif);
        EXPECT_EQ(Pixels(decoded), Pixels(loadPng(png)));
    }
}

// 16-bit samples are rounded to the nearest 8-bit value: cutting the low
// byte off would make 255 and 129 zero.
TEST_F(ContainerCodecTest, SixteenBitTiffSamplesRoundToEightBits) {
    const struct {
        std::uint16_t in;
        std::uint8_t out;
    } samples[] = {{0, 0}, {127, 0}, {129, 1}, {255, 1}, {32767, 127}, {32768, 128}, {65406, 254}, {65535, 255}};
    std::vector<std::uint8_t> pgm;
    // A binary PGM one row high, with one column per sample; a maxval of 65535 makes every sample
    // two bytes.
    const std::string head = "P5 " + std::to_string(std::size(samples)) + " 1 65535\n";
    pgm.assign(head.begin(), head.end());
    for (const auto& s : samples) {
        // PGM stores two-byte samples most significant byte first, so the high byte goes in before
        // the low one.
        pgm.push_back(std::uint8_t(s.in >> 8));
        pgm.push_back(std::uint8_t(s.in));
    }
    test::WriteBytes(dir_.File("ramp.pgm"), pgm);
    const std::string tif = dir_.File("ramp.tif");
    ASSERT_TRUE(RunQuiet("convert " + dir_.File("ramp.pgm") + " -depth 16 -compress None " + tif));
    TBitmap32 decoded;
    decoded.LoadFromFile(tif);
    ASSERT_EQ(decoded.Width(), std::int32_t(std::size(samples)));
    for (std::size_t i = 0; i < std::size(samples); ++i) {
        SCOPED_TRACE(samples[i].in);
        // A grey sample must come out as the same value in all three channels.
        EXPECT_EQ(decoded.ScanLine(0)[i], MakePixel(samples[i].out, samples[i].out, samples[i].out));
    }
}

TEST_F(ContainerCodecTest, EachPageOfATiffDecodesOnItsOwn) {
    const std::string tif = dir_.File("pages.tif");
    const std::string small = dir_.File("small.png");
    ASSERT_TRUE(RunQuiet("convert -size 11x7 xc:red png24:" + small));
    // Three pages: the 37 x 23 source, an 11 x 7 red square and the 37 x 23 alpha source. That
    // gives each page a size different from its neighbour's, so a wrong page shows in the
    // dimensions.
    ASSERT_TRUE(RunQuiet("convert " + source_ + " " + small + " " + sourceAlpha_ + " -compress Zip " + tif));
    // A plain PNG counts as a single page.
    EXPECT_EQ(PageCountOfFile(tif), 3);
    EXPECT_EQ(PageCountOfFile(source_), 1);
    const struct { std::int32_t page, width, height; } pages[] = {{0, 37, 23}, {1, 11, 7}, {2, 37, 23}};
    for (const auto& p : pages) {
        SCOPED_TRACE(p.page);
        TPictureExtras extras;
        extras.Page = p.page;
        TBitmap32 b;
        // Page is set before loading and picks the zero-based directory; the same extras come back
        // with PageCount filled in and Page unchanged.
        b.LoadFromFile(tif, nullptr, &extras);
        EXPECT_EQ(b.Width(), p.width);
        EXPECT_EQ(b.Height(), p.height);
        EXPECT_EQ(extras.PageCount, 3);
        EXPECT_EQ(extras.Page, p.page);
        if (p.page == 1) {
            // The middle page is solid red, so any pixel inside it must be pure red.
            EXPECT_EQ(PixelAt(b, 3, 3), 0xFF0000u);
        }
    }
    TBitmap32 kept;
    // A 2 x 2 picture whose size must survive the failed load below.
    kept.SetSize(2, 2, 0x123456);
    TPictureExtras fourth;
    fourth.Page = 3;
    try {
        kept.LoadFromFile(tif, nullptr, &fourth);
        ADD_FAILURE() << "a fourth page opened";
    } catch (const ImagingError& e) {
        // Page is zero-based, but the message counts from one, so Page 3 is reported as page 4 of
        // 3.
        EXPECT_NE(std::string(e.what()).find("has no page 4 (it has 3)"), std::string::npos) << e.what();
    }
    // The failed load must leave the earlier picture in place.
    EXPECT_EQ(kept.Width(), 2);
}

// The Orientation tag is the caller's to apply, like a JPEG's Exif one: the
// rows come in their stored order.
TEST_F(ContainerCodecTest, TiffRowsComeInStoredOrderWhateverTheOrientationTag) {
    if (!HaveTool("tiffset"))
        GTEST_SKIP() << "tiffset (libtiff-tools) is not installed";
    // 20 x 10 quarters: any row or column reordering would move a colour and break the exact
    // comparison below.
    const TBitmap32 q = quarters(20, 10);
    TMemoryStream png;
    q.SaveToPngStream(png);
    png.SaveToFile(dir_.File("q.png"));
    for (int orientation : {1, 3, 6, 8}) {
        SCOPED_TRACE(orientation);
        const std::string tif = dir_.File("q.tif");
        ASSERT_TRUE(RunQuiet("convert " + dir_.File("q.png") + " -compress None " + tif));
        // tiffset writes tag 274 in place, so only the tag changes between rounds and the stored
        // rows stay the same.
        ASSERT_TRUE(RunQuiet("tiffset -s 274 " + std::to_string(orientation) + " " + tif));
        TBitmap32 b;
        b.LoadFromFile(tif);
        ASSERT_EQ(b.Width(), 20);
        // The rows must equal the untouched source for every orientation value, including 6 and 8,
        // which would swap width and height if applied.
        EXPECT_EQ(Pixels(b), Pixels(q));
    }
}

TEST_F(ContainerCodecTest, TiffCarriesItsProfileAndXmpAndNamesItsDirectory) {
    if (!HaveTool("exiftool"))
        GTEST_SKIP() << "exiftool is not installed";
    const std::string tif = dir_.File("meta.tif");
    test::WriteBytes(dir_.File("p.icc"), test::SmallIccProfile("Sample profile"));
    ASSERT_TRUE(RunQuiet("convert " + source_ + " -compress LZW " + tif));
    // exiftool embeds the profile from p.icc, adds an XMP title and sets the Make tag.
    ASSERT_TRUE(RunQuiet("exiftool -q -overwrite_original '-icc_profile<=" + dir_.File("p.icc") +
                         "' -XMP-dc:Title=Harbour -Make=Maker " + tif));
    TPictureExtras extras;
    TBitmap32 b;
    b.LoadFromFile(tif, nullptr, &extras);
    // The profile must come back byte for byte as it was written.
    EXPECT_EQ(extras.Icc, test::SmallIccProfile("Sample profile"));
    EXPECT_NE(std::string(extras.Xmp.begin(), extras.Xmp.end()).find("Harbour"), std::string::npos);
    // The first directory sits after the 8-byte TIFF header, so its offset is at least 8.
    EXPECT_GE(extras.TiffDirectory, 8u);
    // The decoder does not apply the orientation itself, so it reports the picture as not upright.
    EXPECT_FALSE(extras.Upright);
}

TEST_F(ContainerCodecTest, WebpKindsDecodeToTheirSources) {
    if (!HaveTool("cwebp"))
        GTEST_SKIP() << "cwebp (package webp) is not installed";
    const struct {
        const char* name;
        std::string options;
        bool alpha;
        std::uint32_t tolerance;
    } cases[] = {
        {"lossless", "-lossless", false, 0},
        {"lossless with alpha", "-lossless -exact", true, 1},
        {"lossy", "-q 95", false, 64},
        {"lossy with alpha", "-q 95 -alpha_q 100", true, 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string from = c.alpha ? sourceAlpha_ : source_;
        const std::string webp = dir_.File("kind.webp");
        ASSERT_TRUE(RunQuiet("cwebp -quiet " + c.options + " " + from + " -o " + webp));
        TBitmap32 decoded;
        // LoadFromFile reports the format it found, which must be WebP.
        EXPECT_EQ(decoded.LoadFromFile(webp), TPictureFormat::Webp);
        const TBitmap32 expected = loadPng(from);
        ASSERT_EQ(decoded.Width(), expected.Width());
        ASSERT_EQ(decoded.Height(), expected.Height());
        EXPECT_LE(maxChannelDifference(decoded, expected), c.tolerance);
    }
}

TEST_F(ContainerCodecTest, WebpHandsOutItsExifXmpAndProfileChunks) {
    if (!HaveTool("cwebp") || !HaveTool("exiftool"))
        GTEST_SKIP() << "cwebp or exiftool is not installed";
    const std::string jpg = dir_.File("meta.jpg"), webp = dir_.File("meta.webp");
    test::WriteBytes(dir_.File("p.icc"), test::SmallIccProfile("WebP profile"));
    // The metadata is put into a JPEG first, where exiftool can write it, and cwebp -metadata all
    // then carries it into the WebP chunks.
    ASSERT_TRUE(RunQuiet("convert " + source_ + " -quality 95 " + jpg));
    ASSERT_TRUE(
        RunQuiet("exiftool -q -overwrite_original -Make=Maker -Orientation#=6 -XMP-dc:Title=Quay '-icc_profile<=" +
                 dir_.File("p.icc") + "' " + jpg));
    ASSERT_TRUE(RunQuiet("cwebp -quiet -metadata all " + jpg + " -o " + webp));
    TPictureExtras extras;
    TBitmap32 b;
    b.LoadFromFile(webp, nullptr, &extras);
    ASSERT_GE(extras.Exif.size(), 8u);
    // The Exif block must start at the TIFF byte-order mark, in either little- or big-endian form,
    // with nothing before it.
    EXPECT_TRUE(std::memcmp(extras.Exif.data(), "II*\0", 4) == 0 || std::memcmp(extras.Exif.data(), "MM\0*", 4) == 0);
    EXPECT_NE(std::string(extras.Exif.begin(), extras.Exif.end()).find("Maker"), std::string::npos);
    EXPECT_NE(std::string(extras.Xmp.begin(), extras.Xmp.end()).find("Quay"), std::string::npos);
    EXPECT_EQ(extras.Icc, test::SmallIccProfile("WebP profile"));
    EXPECT_FALSE(extras.Upright);
    // Exif Orientation 6 would swap width and height if applied; the width staying 37 shows the
    // rows are left as stored.
    EXPECT_EQ(b.Width(), 37); // the orientation is the caller's to apply
}

TEST_F(ContainerCodecTest, HeifIsTurnedAndMirroredAsItsPropertiesSay) {
    const TBitmap32 q = quarters(32, 16);
    const struct {
        int orientation;
        std::int32_t width, height;
        const char* corners; // top left, top right, bottom left, bottom right
    } cases[] = {
        {1, 32, 16, "rgby"}, {2, 32, 16, "gryb"}, {3, 32, 16, "ybgr"}, {6, 16, 32, "bryg"}, {8, 16, 32, "gyrb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.orientation);
        const std::string heic = dir_.File("turned.heic");
        test::THeifSample sample;
        sample.Orientation = c.orientation;
        ASSERT_TRUE(test::WriteHeif(heic, q, sample));
        TPictureExtras extras;
        TBitmap32 b;
        EXPECT_EQ(b.LoadFromFile(heic, nullptr, &extras), TPictureFormat::Heif);
        ASSERT_EQ(b.Width(), c.width);
        ASSERT_EQ(b.Height(), c.height);
        // Each corner is read two pixels inside the picture's edge rather than at the edge pixel
        // itself.
        const std::string corners = {quarterAt(b, 2, 2), quarterAt(b, c.width - 3, 2), quarterAt(b, 2, c.height - 3),
                                     quarterAt(b, c.width - 3, c.height - 3)};
        EXPECT_EQ(corners, c.corners);
        // Unlike TIFF and WebP, HEIF comes back already turned, so it is reported as upright.
        EXPECT_TRUE(extras.Upright);
    }
}

TEST_F(ContainerCodecTest, HeifHandsOutItsExifFromTheTiffHeaderOnWithXmpAndProfile) {
    const std::vector<std::uint8_t> tiff = {'M', 'M', 0, 42, 0, 0,   0,   8,   0, 1, 0x01, 0x0F, 0,
                                            2,   0,   0, 0,  4, 'A', 'b', 'c', 0, 0, 0,    0,    0};
    test::THeifSample sample;
    const std::string exifId("Exif\0\0", 6);
    // The stored Exif item starts with the six-byte Exif identifier, two of its bytes zero,
    // followed by the TIFF data.
    sample.Exif.assign(exifId.begin(), exifId.end());
    sample.Exif.insert(sample.Exif.end(), tiff.begin(), tiff.end());
    sample.Icc = test::SmallIccProfile("HEIF profile");
    sample.Xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF/></x:xmpmeta>";
    const std::string heic = dir_.File("meta.heic");
    ASSERT_TRUE(test::WriteHeif(heic, quarters(16, 16), sample));
    TPictureExtras extras;
    TBitmap32 b;
    b.LoadFromFile(heic, nullptr, &extras);
    // The decoder must drop the identifier and hand out the Exif data from the TIFF header on,
    // exactly the bytes written.
    EXPECT_EQ(extras.Exif, tiff);
    EXPECT_EQ(extras.Icc, sample.Icc);
    EXPECT_EQ(std::string(extras.Xmp.begin(), extras.Xmp.end()), sample.Xmp);
}

// A 10-bit HEIC of a smooth ramp: rounding keeps the 8-bit values centred on
// the 10-bit ones, where cutting the low bits would darken the whole ramp by
// half a step on average and band it.
TEST_F(ContainerCodecTest, TenBitHeifIsRoundedNotTruncated) {
    if (!HaveTool("heif-enc"))
        GTEST_SKIP() << "heif-enc (libheif-examples) is not installed";
    const std::string png = dir_.File("ramp16.png"), heic = dir_.File("ramp.heic");
    ASSERT_TRUE(
        RunQuiet("convert -size 64x256 gradient:black-white -rotate 270 -depth 16 -colorspace Gray png48:" + png));
    // -L asks heif-enc for lossless coding and -b 10 for 10-bit samples, so any shift in the mean
    // comes from the decoder's reduction to 8 bits.
    ASSERT_TRUE(RunQuiet("heif-enc -L -b 10 -o " + heic + " " + png));
    TBitmap32 b;
    b.LoadFromFile(heic);
    ASSERT_EQ(b.Width(), 256);
    // The 16-bit source's exact values, as 8-bit numbers with fractions.
    const std::string values = test::RunText("convert " + png + " -depth 16 -colorspace Gray txt:- | tail -n +2");
    std::istringstream in(values);
    double sum = 0;
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);) {
        int x = 0, y = 0;
        unsigned v = 0;
        // Lines that do not parse, or that fall outside the decoded size, are skipped rather than
        // failing the test.
        if (std::sscanf(line.c_str(), "%d,%d: (%u", &x, &y, &v) != 3 || x >= b.Width() || y >= b.Height())
            continue;
        // The decoded value minus the exact 8-bit value. The picture is grey, so the green channel
        // stands for all three.
        sum += double(PixelGreen(b.ScanLine(y)[x])) - v * 255.0 / 65535.0;
        ++n;
    }
    // At least 1000 matched pixels keep the test from passing on an empty or unparsed listing.
    ASSERT_GT(n, 1000u);
    // Cutting off the low bits would give a mean near -0.5; rounding must keep the mean within a
    // quarter of a step of zero.
    EXPECT_LT(std::abs(sum / double(n)), 0.25) << "mean difference " << sum / double(n);
}

// Hostile and broken files: each fails with a clear message and leaves the
// picture that was there.
TEST_F(ContainerCodecTest, BadContainersFailClearlyAndKeepThePicture) {
    // A TIFF directory with the given width and height and one uncompressed
    // grey strip of `stripBytes` at offset 8 + the directory's size.
    auto tiff = [](std::uint32_t w, std::uint32_t h, std::uint32_t stripBytes, std::uint32_t declaredBytes) {
        // A little-endian TIFF header whose first directory starts right after the header, at
        // offset 8.
        std::vector<std::uint8_t> f = {'I', 'I', 42, 0, 8, 0, 0, 0};
        // Writes a 16-bit value low byte first, as the II header requires.
        auto u16 = [&](std::uint32_t v) {
            f.push_back(std::uint8_t(v));
            f.push_back(std::uint8_t(v >> 8));
        };
        auto u32 = [&](std::uint32_t v) {
            u16(v & 0xFFFF);
            u16(v >> 16);
        };
        // The header, the entry count, 8 twelve-byte entries and the next-directory offset give 8
        // + 2 + 96 + 4 = 110, where the strip starts.
        const std::uint32_t entries = 8, dataAt = 8 + 2 + entries * 12 + 4;
        u16(entries);
        // Each entry has a count of 1 and keeps its value inline in the four value bytes.
        auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t value) {
            u16(tag);
            u16(type);
            u32(1);
            u32(value);
        };
        // TIFF entries must come in ascending tag order: width, height, 8 bits per sample, no
        // compression, photometric 1, strip offset, 1 sample per pixel and the strip's declared
        // byte count.
        entry(256, 4, w);
        entry(257, 4, h);
        entry(258, 3, 8);
        entry(259, 3, 1);
        entry(262, 3, 1);
        entry(273, 4, dataAt);
        entry(277, 3, 1);
        entry(279, 4, declaredBytes);
        // A zero next-directory offset marks this as the only directory.
        u32(0);
        // stripBytes are really written while declaredBytes is what the directory claims, so the
        // two can be made to disagree.
        f.resize(f.size() + stripBytes, 0x80);
        return f;
    };
    // Keeps at most keep bytes, so a size larger than the file leaves it whole.
    auto cut = [](std::vector<std::uint8_t> v, std::size_t keep) {
        v.resize(std::min(v.size(), keep));
        return v;
    };
    if (!HaveTool("cwebp"))
        GTEST_SKIP() << "cwebp (package webp) is not installed";
    ASSERT_TRUE(RunQuiet("cwebp -quiet -q 80 " + source_ + " -o " + dir_.File("good.webp")));
    const std::vector<std::uint8_t> goodWebp = test::ReadBytes(dir_.File("good.webp"));
    // A valid HEIF from the sample writer, cut down below to make broken ones.
    ASSERT_TRUE(test::WriteHeif(dir_.File("good.heic"), quarters(64, 64), {}));
    const std::vector<std::uint8_t> goodHeif = test::ReadBytes(dir_.File("good.heic"));
    // A WebP whose lossless header claims 16384 x 16384 pixels.
    std::vector<std::uint8_t> hugeWebp = {'R',  'I',  'F', 'F', 26, 0, 0, 0, 'W',  'E',  'B',  'P',
                                          'V',  'P',  '8', 'L', 14, 0, 0, 0, 0x2F, 0xFF, 0xFF, 0xFF,
                                          0xFF, 0x0F, 0,   0,   0,  0, 0, 0, 0,    0};
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* message; // a part of the error
    } cases[] = {
        {"TIFF wider than the limit", tiff(30000, 2, 60000, 60000), "too large"},
        {"TIFF over the pixel limit", tiff(20000, 20000, 16, 16), "too large"},
        {"TIFF without pixels", tiff(0, 5, 16, 16), "Cannot"},
        {"TIFF whose strip runs past the end", tiff(64, 64, 100, 4096), "TIFF"},
        {"TIFF header alone", {'I', 'I', 42, 0, 8, 0, 0, 0}, "Not a valid TIFF file"},
        {"TIFF pointing outside itself", {'M', 'M', 0, 42, 0x7F, 0, 0, 0}, "Not a valid TIFF file"},
        {"WebP claiming 16384 x 16384", hugeWebp, "WebP"},
        {"WebP cut in half", cut(goodWebp, goodWebp.size() / 2), "WebP"},
        {"WebP header alone", cut(goodWebp, 30), "WebP"},
        {"HEIF cut in half", cut(goodHeif, goodHeif.size() / 2), "HEIF"},
        {"HEIF file-type box alone", cut(goodHeif, 32), "Not a valid HEIF file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir_.File("bad.bin");
        test::WriteBytes(path, c.bytes);
        TBitmap32 kept;
        // A 3 x 2 picture filled with one colour; after each failed load both its size and a pixel
        // are checked.
        kept.SetSize(3, 2, 0x654321);
        try {
            kept.LoadFromFile(path);
            ADD_FAILURE() << "opened";
        } catch (const ImagingError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            // Each message must also name the file, here bad.bin.
            EXPECT_NE(std::string(e.what()).find("bad.bin"), std::string::npos) << e.what();
        }
        EXPECT_EQ(kept.Width(), 3);
        // The stored pixel is compared in its pixel-word form, converted from the colour it was
        // filled with.
        EXPECT_EQ(PixelAt(kept, 1, 1), ColorToPixelWord(0x654321));
    }
}

TEST_F(ContainerCodecTest, AnimatedWebpIsRefusedWithItsReason) {
    if (!HaveTool("img2webp") && !HaveTool("gif2webp"))
        GTEST_SKIP() << "neither img2webp nor gif2webp (package webp) is installed";
    const std::string webp = dir_.File("moving.webp");
    // img2webp is used when present; otherwise a two-frame GIF goes through gif2webp. Both give
    // two 8 x 8 frames, red then blue.
    if (HaveTool("img2webp")) {
        ASSERT_TRUE(RunQuiet("convert -size 8x8 xc:red png24:" + dir_.File("a.png")));
        ASSERT_TRUE(RunQuiet("convert -size 8x8 xc:blue png24:" + dir_.File("b.png")));
        ASSERT_TRUE(RunQuiet("img2webp -o " + webp + " " + dir_.File("a.png") + " " + dir_.File("b.png")));
    } else {
        ASSERT_TRUE(RunQuiet("convert -delay 10 -size 8x8 xc:red xc:blue " + dir_.File("m.gif")));
        ASSERT_TRUE(RunQuiet("gif2webp -quiet " + dir_.File("m.gif") + " -o " + webp));
    }
    TBitmap32 b;
    try {
        b.LoadFromFile(webp);
        ADD_FAILURE() << "opened";
    } catch (const ImagingError& e) {
        // The refusal must give its reason, not a generic failure.
        EXPECT_NE(std::string(e.what()).find("Animated WebP"), std::string::npos) << e.what();
    }
}

} // namespace
} // namespace quadrata

namespace quadrata {
namespace {

// Files the fuzzers found: each once cost seconds or gigabytes before it
// failed; now each is refused up front with its reason.
TEST(ContainerFuzzFindings, AreRefusedBeforeTheirPicturesAreDecoded) {
    const struct {
        // A path under QUADRATA_LOADER_CORPUS_DIR.
        const char* sample; // in the loaders' corpus
        const char* fileName;
        const char* message;
    } cases[] = {
        {"heif/grid-larger-than-declared.heic", "grid.heic",
         "a grid of 12311 x 8465 pixels stands for a picture of 23 x 17"},
        {"webp/bare-bitstream-no-riff.webp", "bare.webp", "no RIFF WEBP header"},
        {"tiff/strips-missing-large-palette.tif", "palette.tif", "truncated"},
        {"tiff/thousands-of-samples.tif", "samples.tif", "65281 samples per pixel"},
    };
    test::TScratchDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sample);
        const std::string path = dir.File(c.fileName);
        // Each sample is copied into the scratch directory under fileName, and the load is run on
        // that copy.
        test::WriteBytes(path, test::ReadBytes(std::string(QUADRATA_LOADER_CORPUS_DIR) + "/" + c.sample));
        TBitmap32 b;
        try {
            b.LoadFromFile(path);
            ADD_FAILURE() << "opened";
        } catch (const ImagingError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

} // namespace
} // namespace quadrata
