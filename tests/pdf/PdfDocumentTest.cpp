/*
 * Tests the PDF writer, from its parts up to whole files. The parts are a JPEG page taken without
 * re-encoding, a zlib-packed lossless page, UTF-8 turned into two-byte codes, and the content
 * stream that draws the picture with an invisible text layer over it. WritePdf's files are then
 * checked with qpdf and the poppler tools. The PdfFiles fixture gives each test a fresh folder
 * named by process id and test name, and gives the owner back full rights before removing it.
 * Tests that need the tools call QUADRATA_REQUIRE_PDF_TOOLS. The failure tests also check that the
 * target keeps its old bytes and that no other file is left.
 */
#include "BitmapTestUtil.h"
#include "PdfDocument.h"
#include "PdfInternal.h"
#include "PdfTools.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

using namespace quadrata;
using namespace quadrata::pdf;
using namespace quadrata::test;
namespace fs = std::filesystem;

namespace {

// Encodes into an in-memory stream and returns its bytes, so a test can compare the image embedded
// in the PDF, byte for byte, with the bytes it supplied.
std::vector<std::uint8_t> JpegBytes(const TBitmap32& b, int quality = 90) {
    TMemoryStream s;
    b.SaveToJpegStream(s, std::uint8_t(quality));
    return s.Data();
}

std::vector<std::uint8_t> ReadBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    // Reads the whole file as raw bytes, so files written by the tools can be compared exactly.
    return {std::istreambuf_iterator<char>(in), {}};
}

// Every pixel has equal red, green and blue, so LosslessPage should store one component. The value
// steps by 37 modulo 256, so pixel 7 gives 259 & 0xFF = 3, that is 0x030303, and neighbouring
// pixels differ.
TBitmap32 GreyBitmap(std::int32_t w, std::int32_t h) {
    std::vector<std::uint32_t> px(std::size_t(w) * std::size_t(h));
    for (std::size_t i = 0; i < px.size(); ++i) {
        const std::uint32_t v = (i * 37) & 0xFF;
        px[i] = v | v << 8 | v << 16;
    }
    return MakeBitmap(w, h, px);
}

class PdfFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("quadrata-pdf-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // A test may leave a folder read-only. Adding the owner's rights first lets remove_all go
        // into it and delete its contents.
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir_);
    }
    // Builds paths inside the per-test folder.
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    fs::path dir_;
};

} // namespace

TEST(JpegPage, ReadsSizeAndComponentsAndKeepsTheBytes) {
    const std::vector<std::uint8_t> jpeg = JpegBytes(RandomBitmap(40, 30, 3));
    // The page keeps the encoded bytes as given. Width, height and component count come from the
    // JPEG's own header.
    const TPdfPage page = JpegPage(jpeg);
    EXPECT_EQ(page.Coding, TImageCoding::Jpeg);
    EXPECT_EQ(page.Width, 40);
    EXPECT_EQ(page.Height, 30);
    EXPECT_EQ(page.Components, 3);
    EXPECT_EQ(page.Data, jpeg);
    // The page size in points is pixels × 72 / kDefaultPageDpi, so the 40-pixel width maps to 40 ×
    // 72 / kDefaultPageDpi points.
    EXPECT_DOUBLE_EQ(page.WidthPt, 40 * 72.0 / kDefaultPageDpi);
}

TEST(JpegPage, RefusesWhatReadersCannotShow) {
    // SOI, then a frame header with the given marker, precision and components.
    auto frame = [](std::uint8_t marker, std::uint8_t precision, std::uint8_t components) {
        // After the marker come a length of 11, the sample precision, a two-byte height of 16, a
        // two-byte width of 32, and the component count. The zero padding gives the parser data
        // after the header.
        std::vector<std::uint8_t> b = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0x00, 0x00, 0xFF, marker, 0x00, 11,
                                       precision, 0x00, 0x10, 0x00, 0x20, components};
        b.resize(b.size() + 64, 0);
        return b;
    };
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* message;
    } cases[] = {
        {"not a JPEG", {'P', 'K', 3, 4, 0, 0}, "not a JPEG"},
        {"no frame before the scan", {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02, 0xFF, 0xD9}, "no frame header"},
        {"cut short", {0xFF, 0xD8, 0xFF, 0xE1, 0x10, 0x00, 0x00}, "damaged"},
        {"12-bit samples", frame(0xC1, 12, 3), "12-bit"},
        {"arithmetic coding", frame(0xC9, 8, 3), "arithmetic"},
        {"CMYK", frame(0xC0, 8, 4), "4 colour components"},
    };
    for (const auto& c : cases) {
        // Each case must throw a PdfError whose text contains the expected phrase. The phrase
        // tells the user why readers cannot show the picture.
        try {
            JpegPage(c.bytes);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const PdfError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
        }
    }
    // A good frame header of the same layout is read.
    const TPdfPage grey = JpegPage(frame(0xC2, 8, 1));
    EXPECT_EQ(grey.Width, 32);
    EXPECT_EQ(grey.Height, 16);
    EXPECT_EQ(grey.Components, 1);
}

TEST(LosslessPage, KeepsEverySampleAndUsesGreyWhenItCan) {
    const struct {
        const char* name;
        TBitmap32 picture;
        int components;
    } cases[] = {{"colour", RandomBitmap(33, 17, 5), 3}, {"grey", GreyBitmap(21, 9), 1}};
    for (const auto& c : cases) {
        // The colour case uses random pixels, so it needs three components. The grey case has
        // equal channels and should drop to one.
        const TPdfPage page = LosslessPage(c.picture);
        ASSERT_EQ(page.Components, c.components) << c.name;
        // The buffer holds exactly Width × Height × components bytes. The size check after
        // uncompress confirms the stream fills it completely.
        std::vector<std::uint8_t> samples(std::size_t(page.Width) * std::size_t(page.Height) * std::size_t(c.components));
        uLongf size = uLongf(samples.size());
        ASSERT_EQ(uncompress(samples.data(), &size, page.Data.data(), uLong(page.Data.size())), Z_OK) << c.name;
        ASSERT_EQ(size, samples.size()) << c.name;
        for (std::int32_t y = 0; y < page.Height; ++y)
            for (std::int32_t x = 0; x < page.Width; ++x) {
                const std::uint32_t px = PixelAt(c.picture, x, y);
                const std::size_t at = (std::size_t(y) * std::size_t(page.Width) + std::size_t(x)) * std::size_t(c.components);
                // A grey sample goes back to all three channels by multiplying by 0x010101, so
                // 0x03 becomes 0x030303. Colour samples are stored in the order red, green, blue.
                const std::uint32_t back = c.components == 1
                                               ? samples[at] * 0x010101u
                                               : std::uint32_t(samples[at]) << 16 | samples[at + 1] << 8 | samples[at + 2];
                // The alpha byte is masked off, because the page keeps colour only.
                ASSERT_EQ(back, px & 0xFFFFFF) << c.name << " at " << x << "," << y;
            }
    }
}

// The cases set the rules. A code point above the two-byte range becomes 0xFFFD. So does each
// malformed, overlong or cut-short sequence, which can give one 0xFFFD per leftover byte. Control
// characters such as tab and DEL are dropped.
TEST(TextCodes, TurnsUtf8IntoTwoByteCodes) {
    const struct {
        const char* name;
        std::string text;
        std::vector<std::uint16_t> codes;
    } cases[] = {
        {"ASCII", "Ab1", {'A', 'b', '1'}},
        {"Latin and Japanese", "\xC3\xA9\xE6\x97\xA5\xE6\x9C\xAC", {0xE9, 0x65E5, 0x672C}},
        {"beyond the BMP", "a\xF0\x9F\x98\x80", {'a', 0xFFFD}},
        {"malformed", "a\xC3(\xFF", {'a', 0xFFFD, '(', 0xFFFD}},
        {"overlong", "\xC0\xAF", {0xFFFD, 0xFFFD}},
        {"control characters", "a\tb\x7F", {'a', 'b'}},
        {"cut short", "\xE6\x97", {0xFFFD, 0xFFFD}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextCodes(c.text), c.codes) << c.name;
}

TEST(PageContent, DrawsThePictureThenInvisibleWordsOnTheirPlaces) {
    TPdfPage page;
    page.Width = 200;
    page.Height = 100;
    page.WidthPt = 400;
    page.HeightPt = 200;
    // Each word gives its text, left and right, line top and bottom in image pixels, then its line
    // number. The page is 200×100 pixels on 400×200 points, a scale of 2.
    page.Words = {{"Hi", 10, 50, 20, 40, 1}, {"you", 60, 90, 20, 40, 1}, {"x", 10, 20, 60, 70, 2}};
    const std::string c = PageContent(page, "Im0", "F1");
    // The picture is drawn first. The cm matrix inside q/Q stretches the unit image over the whole
    // page in points.
    EXPECT_EQ(c.rfind("q\n400.000 0 0 200.000 0 0 cm\n/Im0 Do\nQ\n", 0), 0u) << c;
    // Text render mode 3 draws nothing visible, so only the picture shows while the words can
    // still be searched and copied.
    EXPECT_NE(c.find("3 Tr"), std::string::npos);
    // "Hi": 2 glyphs of 0.5 over 80 pt, 40 pt high, standing on y = 200 - 80.
    EXPECT_NE(c.find("80.000 0 0 40.000 20.000 120.000 Tm <00480069> Tj"), std::string::npos) << c;
    // The space spans the gap to "you" (100 to 120 pt) and nothing follows a line's last word.
    EXPECT_NE(c.find("40.000 0 0 40.000 100.000 120.000 Tm <0020> Tj"), std::string::npos) << c;
    // The search starts after the codes of "you", so the space between "Hi" and "you" is not
    // counted.
    EXPECT_EQ(c.find("<0020>", c.find("<0079006F0075>")), c.npos) << c;
    page.Words.clear();
    // With no words there is no text object (BT) at all.
    EXPECT_EQ(PageContent(page, "Im0", "F1").find("BT"), std::string::npos);
}

TEST_F(PdfFiles, ToolsFindTheSameJpegTheWordsAndTheMetadata) {
    QUADRATA_REQUIRE_PDF_TOOLS();
    // Random pixels make a JPEG whose bytes can only survive unchanged if the writer copies them
    // as they are.
    const std::vector<std::uint8_t> jpeg = JpegBytes(RandomBitmap(300, 200, 9));
    std::vector<TPdfPage> pages;
    pages.push_back(JpegPage(jpeg));
    // 210 × 140 mm is 210 / 25.4 × 72 = 595.276 by 140 / 25.4 × 72 = 396.85 points, the size
    // pdfinfo must report below.
    SetPageSizeMm(pages.back(), 210, 140);
    pages.back().Words = {{"Quadrata", 10, 120, 20, 40, 1}, {"pages", 130, 200, 20, 40, 1},
                          {"\xE6\x97\xA5\xE6\x9C\xAC", 10, 60, 60, 80, 2}};
    // This page is lossless, so pdfimages -j writes it out as a PPM and not as a JPEG.
    pages.push_back(LosslessPage(RandomBitmap(150, 100, 4)));
    // The 150 dpi sets this page's size from its pixels, independent of the first page's size in
    // millimetres.
    SetPageDpi(pages.back(), 150, 150);
    TPdfInfo info;
    info.Title = "Stack \xC3\xA9t\xC3\xA9";
    info.Author = "A. Person";
    // Metadata with non-ASCII text checks how the info strings are encoded.
    WritePdf(Path("out.pdf"), pages, info);

    const TCommandResult check = RunCommand("qpdf --check " + Quoted(Path("out.pdf")));
    EXPECT_EQ(check.Status, 0) << check.Output;
    // qpdf must report a clean file, not merely exit with status 0.
    EXPECT_NE(check.Output.find("No syntax or stream encoding errors"), std::string::npos) << check.Output;

    const TCommandResult images = RunCommand("cd " + Quoted(dir_.string()) + " && pdfimages -j out.pdf img");
    ASSERT_EQ(images.Status, 0) << images.Output;
    // pdfimages -j writes the stored JPEG stream to a .jpg file, so equality proves the JPEG went
    // in without being encoded again.
    EXPECT_EQ(ReadBytes(dir_ / "img-000.jpg"), jpeg);
    EXPECT_TRUE(fs::exists(dir_ / "img-001.ppm"));

    const TCommandResult text = RunCommand("pdftotext -f 1 -l 1 " + Quoted(Path("out.pdf")) + " -");
    EXPECT_NE(text.Output.find("Quadrata pages"), std::string::npos) << text.Output;
    EXPECT_NE(text.Output.find("\xE6\x97\xA5\xE6\x9C\xAC"), std::string::npos) << text.Output;

    const TCommandResult meta = RunCommand("pdfinfo " + Quoted(Path("out.pdf")));
    EXPECT_NE(meta.Output.find("Stack \xC3\xA9t\xC3\xA9"), std::string::npos) << meta.Output;
    EXPECT_NE(meta.Output.find("A. Person"), std::string::npos);
    // The page count is checked with pdfinfo's padding, which keeps the text match exact.
    EXPECT_NE(meta.Output.find("Pages:           2"), std::string::npos);
    EXPECT_NE(meta.Output.find("595.276 x 396.85 pts"), std::string::npos) << meta.Output;
    EXPECT_NE(meta.Output.find("Producer:        Quadrata"), std::string::npos);
    EXPECT_NE(meta.Output.find("CreationDate:"), std::string::npos);
    // Nothing is left beside it.
    for (const auto& e : fs::directory_iterator(dir_))
        EXPECT_EQ(e.path().extension() == ".tmp", false) << e.path();
}

TEST_F(PdfFiles, PdfADeclaresItselfAndCarriesTheOutputIntent) {
    QUADRATA_REQUIRE_PDF_TOOLS();
    std::vector<TPdfPage> pages;
    pages.push_back(JpegPage(JpegBytes(RandomBitmap(64, 48, 2))));
    pages.back().Words = {{"word", 1, 30, 1, 20, 1}};
    TPdfInfo info;
    info.Title = "A & B";
    // PdfA switches on the PDF/A declaration and what goes with it.
    info.PdfA = true;
    WritePdf(Path("a.pdf"), pages, info);
    EXPECT_EQ(RunCommand("qpdf --check " + Quoted(Path("a.pdf"))).Status, 0);
    const TCommandResult meta = RunCommand("pdfinfo -meta " + Quoted(Path("a.pdf")));
    // The XMP metadata must declare PDF/A part 2, and the ampersand in the title must appear
    // escaped in that XML.
    EXPECT_NE(meta.Output.find("<pdfaid:part>2</pdfaid:part>"), std::string::npos) << meta.Output;
    EXPECT_NE(meta.Output.find("A &amp; B"), std::string::npos);
    // QDF mode with object streams off writes every object as plain text, so the names in it can
    // be found by searching.
    const TCommandResult json = RunCommand("qpdf --qdf --object-streams=disable " + Quoted(Path("a.pdf")) + " -");
    EXPECT_NE(json.Output.find("/GTS_PDFA1"), std::string::npos);
    // The PDF/A file must carry an output intent of subtype GTS_PDFA1 and an embedded TrueType
    // font program (FontFile2).
    EXPECT_NE(json.Output.find("/FontFile2"), std::string::npos);
    // The first bytes of the file must give the PDF version as 1.7.
    EXPECT_NE(RunCommand("head -c 8 " + Quoted(Path("a.pdf"))).Output.find("%PDF-1.7"), std::string::npos);
}

TEST_F(PdfFiles, FailuresLeaveTheExistingFileAndNoTemporaryOne) {
    std::ofstream(Path("keep.pdf")) << "old";
    // An empty page list, a page with no data, and a 6000 mm page each make WritePdf throw.
    EXPECT_THROW(WritePdf(Path("keep.pdf"), {}, {}), PdfError);
    TPdfPage empty;
    EXPECT_THROW(WritePdf(Path("keep.pdf"), std::vector<TPdfPage>{empty}, {}), PdfError);
    std::vector<TPdfPage> huge{JpegPage(JpegBytes(RandomBitmap(8, 8, 1)))};
    // 6000 mm is about 17008 points, larger than the writer accepts.
    SetPageSizeMm(huge[0], 6000, 100);
    EXPECT_THROW(WritePdf(Path("keep.pdf"), huge, {}), PdfError);
    // After the three failures, keep.pdf still holds its old bytes.
    EXPECT_EQ(ReadBytes(Path("keep.pdf")), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
    // The folder holds one entry, keep.pdf, so no temporary file was left by any of the failed
    // writes.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator{}), 1);
}

TEST_F(PdfFiles, CheckPdfPathRefusesWhatCannotBeWritten) {
    std::ofstream(Path("exists.pdf")) << "x";
    fs::create_directories(Path("locked"));
    const struct {
        const char* name;
        std::string path;
        bool replace;
        const char* message;
    } cases[] = {
        {"a folder", Path("locked"), true, "is a folder"},
        {"existing without replace", Path("exists.pdf"), false, "exists"},
        {"missing folder", Path("nowhere/out.pdf"), true, "does not exist"},
        {"empty", "", true, "no PDF"},
    };
    for (const auto& c : cases) {
        try {
            // Each case must throw with the reason in its message. That covers a folder given as
            // the target, an existing file without permission to replace it, a parent folder that
            // does not exist, and an empty path.
            CheckPdfPath(c.path, c.replace);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const PdfError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
        }
    }
    // Replacing is allowed for an existing file, and a new name in an existing folder is always
    // allowed.
    EXPECT_NO_THROW(CheckPdfPath(Path("exists.pdf"), true));
    EXPECT_NO_THROW(CheckPdfPath(Path("new.pdf"), false));
    // Root is not held back by permission bits, so the read-only folder case runs only for other
    // users.
    if (::geteuid() != 0) {
        // Read and execute without write, so no new file can be made inside the folder.
        fs::permissions(Path("locked"), fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_THROW(CheckPdfPath(Path("locked/out.pdf"), true), PdfError);
    }
}

TEST(RecordedDpi, ReadsExifOrJfifAndIgnoresTheCameraDefault) {
    // A JFIF header with the given units and densities, then the picture.
    auto jfif = [](std::uint8_t units, std::uint16_t x, std::uint16_t y) {
        // Units byte 1 means dots per inch and 2 means dots per centimetre. The X and Y densities
        // follow as big-endian two-byte values.
        std::vector<std::uint8_t> b = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, units,
                                       std::uint8_t(x >> 8), std::uint8_t(x), std::uint8_t(y >> 8), std::uint8_t(y), 0, 0};
        const std::vector<std::uint8_t> rest = JpegBytes(RandomBitmap(8, 8, 1));
        // The real JPEG is added without its own first two bytes, its SOI marker, since the JFIF
        // header already starts with one.
        b.insert(b.end(), rest.begin() + 2, rest.end());
        return b;
    };
    // In inches the values come back unchanged, as the pair (X, Y).
    EXPECT_EQ(RecordedDpi(jfif(1, 300, 150)), std::make_optional(std::make_pair(300.0, 150.0)));
    const auto perCm = RecordedDpi(jfif(2, 100, 100));
    ASSERT_TRUE(perCm);
    // 100 per centimetre is 100 × 2.54 = 254 per inch.
    EXPECT_NEAR(perCm->first, 254, 1e-9);
    // 72 by 72 is treated as a camera default, not a recorded resolution. Units 0 gives only a
    // ratio. Both return nothing.
    EXPECT_FALSE(RecordedDpi(jfif(1, 72, 72)));
    EXPECT_FALSE(RecordedDpi(jfif(0, 1, 1)));
}

TEST_F(PdfFiles, AJpegFileStaysOnDiskAndAChangeMeanwhileIsRefused) {
    QUADRATA_REQUIRE_PDF_TOOLS();
    const std::vector<std::uint8_t> jpeg = JpegBytes(RandomBitmap(90, 70, 6));
    {
        std::ofstream(Path("page.jpg"), std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), jpeg.size());
    }
    std::vector<std::uint8_t> head;
    // JpegFilePage leaves Data empty and fills head with the start of the file. The page records
    // the file, and WritePdf reads it from disk when it writes.
    std::vector<TPdfPage> pages{JpegFilePage(Path("page.jpg"), head)};
    EXPECT_TRUE(pages[0].Data.empty());
    EXPECT_EQ(pages[0].Width, 90);
    EXPECT_EQ(pages[0].Height, 70);
    EXPECT_EQ(head, jpeg); // a small file is read whole
    WritePdf(Path("file.pdf"), pages, {});
    fs::create_directories(dir_ / "img");
    ASSERT_EQ(RunCommand("pdfimages -j " + Quoted(Path("file.pdf")) + " " + Quoted(Path("img/i"))).Status, 0);
    // The bytes extracted from the PDF must be the bytes on disk.
    EXPECT_EQ(ReadBytes(dir_ / "img" / "i-000.jpg"), jpeg);

    // Cut short after the page was made: the PDF is not written.
    fs::resize_file(Path("page.jpg"), jpeg.size() / 2);
    // The file now differs from what the page recorded, so WritePdf fails instead of embedding
    // other bytes, and changed.pdf is never created.
    EXPECT_THROW(WritePdf(Path("changed.pdf"), pages, {}), PdfError);
    EXPECT_FALSE(fs::exists(Path("changed.pdf")));
    std::ofstream(Path("not.jpg")) << "text";
    // A file whose content is not a JPEG is refused when the page is made.
    EXPECT_THROW(JpegFilePage(Path("not.jpg"), head), PdfError);
}
