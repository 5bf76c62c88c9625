// quadrata-cli --pdf: the run's outputs as one PDF, checked with qpdf,
// pdfimages, pdftotext and pdfinfo.
#include "BitmapTestUtil.h"
#include "CliRunner.h"
#include "CliTestSupport.h"
#include "PdfTools.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <gtest/gtest.h>
#include <unistd.h>

using namespace quadrata;
using namespace quadrata::cli;
using namespace quadrata::test;
namespace fs = std::filesystem;

namespace {

// Reads a file's raw bytes so that image streams pulled out of a PDF can be compared byte for byte
// with the run's own outputs.
std::vector<char> ReadBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Fixture with its own temporary folder holding an empty out/ and three PNG inputs named p0, p1
// and p2.
class PdfRun : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("quadrata-clipdf-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "out");
        // Random bitmaps of 120, 130 and 140 by 90 pixels with seeds 1, 2 and 3, so every input,
        // and therefore every page, differs in size and content.
        for (int i = 0; i < 3; ++i) {
            TMemoryStream s;
            RandomBitmap(120 + 10 * i, 90, std::uint32_t(i + 1)).SaveToPngStream(s);
            s.SaveToFile(Path("p" + std::to_string(i) + ".png"));
        }
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    // Returns the program's exit status for these arguments; when err is given, it receives the
    // error output.
    int Run(std::vector<std::string> args, std::string* err = nullptr) const { return RunCliArgs(args, err); }

    // pdfinfo's text report, searched below for the title, author, page count and page size.
    std::string Info(const std::string& pdf) const { return RunCommand("pdfinfo " + Quoted(Path(pdf))).Output; }

    // The pictures pdfimages -j takes out of the PDF, in page order.
    std::vector<fs::path> Images(const std::string& pdf) const {
        fs::create_directories(dir_ / "img");
        // pdfimages runs inside img/, so the pdf argument must be a path relative to the test
        // folder so that it resolves through ../; -j writes JPEG streams out as .jpg files with
        // their own bytes.
        EXPECT_EQ(RunCommand("cd " + Quoted(Path("img")) + " && pdfimages -j ../" + pdf + " i").Status, 0);
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(dir_ / "img"))
            files.push_back(e.path());
        // Directory iteration order is unspecified; sorting by name restores the numbered order
        // pdfimages gives its files.
        std::sort(files.begin(), files.end());
        return files;
    }

    fs::path dir_;
};

} // namespace

// Inputs given as p2, p0, p1 must become pages in exactly that order, each page carrying the same
// JPEG bytes that were written to out/.
TEST_F(PdfRun, JpegOutputsBecomePagesInInputOrderWithTheirOwnBytes) {
    QUADRATA_REQUIRE_PDF_TOOLS();
    std::string err;
    ASSERT_EQ(Run({Path("p2.png"), Path("p0.png"), Path("p1.png"), "-o", Path("out"), "--pdf", Path("out/all.pdf"),
                   "--artist", "Ann Example"},
                  &err),
              0)
        << err;
    EXPECT_NE(err.find("PDF: 3 pages written"), std::string::npos) << err;
    const TCommandResult check = RunCommand("qpdf --check " + Quoted(Path("out/all.pdf")));
    EXPECT_EQ(check.Status, 0) << check.Output;
    const std::vector<fs::path> images = Images("out/all.pdf");
    ASSERT_EQ(images.size(), 3u);
    const char* order[] = {"out/p2.jpg", "out/p0.jpg", "out/p1.jpg"};
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(ReadBytes(images[i]), ReadBytes(Path(order[i]))) << "page " << i + 1;
    const std::string info = Info("out/all.pdf");
    // The title comes from the first input's name without its extension.
    EXPECT_NE(info.find("Title:           p2\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Author:          Ann Example"), std::string::npos) << info;
    // The first output, 1600 x 1028 pixels, at 300 dpi.
    EXPECT_NE(info.find("Page size:       384 x 246.72 pts"), std::string::npos) << info;
}

// With --pdf and no -o, the only file written is the PDF, and PNG format keeps each page free of
// lossy compression.
TEST_F(PdfRun, WithoutAFolderOnlyThePdfIsWrittenAndPngPagesAreLossless) {
    QUADRATA_REQUIRE_PDF_TOOLS();
    // --subject covers the whole 120 x 90 photo, and --real-size gives the page's physical size.
    ASSERT_EQ(Run({Path("p0.png"), Path("p1.png"), "--pdf", Path("only.pdf"), "--format", "png", "--title", "Two",
                   "--real-size", "100x75mm", "--subject", "0,0 120,0 0,90 120,90"}),
              0);
    EXPECT_TRUE(fs::is_empty(dir_ / "out"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator{}), 5); // 3 photos, out/, the PDF
    const TCommandResult list = RunCommand("pdfimages -list " + Quoted(Path("only.pdf")));
    // The list must show images but no JPEG stream, so the PNG pages were not recompressed
    // lossily.
    EXPECT_EQ(list.Output.find("jpeg"), std::string::npos) << list.Output;
    EXPECT_NE(list.Output.find("image"), std::string::npos) << list.Output;
    // The page is the output itself: the same pixels as a PNG output of the same run.
    ASSERT_EQ(Run({Path("p0.png"), "-o", Path("out/p0.png"), "--real-size", "100x75mm", "--subject",
                   "0,0 120,0 0,90 120,90"}),
              0);
    fs::create_directories(dir_ / "img");
    // -f 1 -l 1 extracts only page 1, and -png writes it as img/i-000.png.
    ASSERT_EQ(RunCommand("pdfimages -f 1 -l 1 -png " + Quoted(Path("only.pdf")) + " " + Quoted(Path("img/i"))).Status,
              0);
    TBitmap32 page, output;
    page.LoadFromFile(Path("img/i-000.png"));
    output.LoadFromFile(Path("out/p0.png"));
    EXPECT_EQ(Pixels(page), Pixels(output));
    const std::string info = Info("only.pdf");
    EXPECT_NE(info.find("Title:           Two"), std::string::npos) << info;
    // 100 mm = 100 / 25.4 * 72 ≈ 283.465 pt and 75 mm = 75 / 25.4 * 72 ≈ 212.598 pt.
    EXPECT_NE(info.find("Page size:       283.465 x 212.598 pts"), std::string::npos) << info;
}

// This test calls no external tool, so it runs without the PDF tools: every case must fail during
// argument checking, before any photo is processed.
TEST_F(PdfRun, BadPdfRunsAreRefusedBeforeAnyWork) {
    // An existing PDF, which a run without --force must leave untouched.
    std::ofstream(Path("exists.pdf")) << "keep";
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {"missing folder", {"--pdf", Path("nowhere/a.pdf")}, "does not exist"},
        {"existing PDF", {"--pdf", Path("exists.pdf")}, "exists (use --force"},
        {"the PDF is an input", {"--pdf", Path("p1.png"), "--force"}, "is an input of the run"},
        {"the PDF is a folder", {"--pdf", Path("out")}, "is a folder"},
        {"a language pack that is missing", {"--pdf", Path("a.pdf"), "--ocr", "xqz"}, "tesseract-ocr-xqz"},
        {"OCR without a PDF", {"--ocr", "eng"}, "--ocr needs --pdf"},
    };
    for (const auto& c : cases) {
        // Each case adds its options to an otherwise valid two-photo run into out/.
        std::vector<std::string> args{Path("p0.png"), Path("p1.png"), "-o", Path("out")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string err;
        EXPECT_EQ(Run(args, &err), 2) << c.name;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.name << ": " << err;
        // An empty out/ shows that the refusal came before any photo was processed.
        EXPECT_TRUE(fs::is_empty(dir_ / "out")) << c.name;
    }
    // The refused run left the existing file's four bytes as they were.
    EXPECT_EQ(ReadBytes(Path("exists.pdf")), (std::vector<char>{'k', 'e', 'e', 'p'}));
}

TEST_F(PdfRun, FailedPhotosAreLeftOutAndTheExitStatusSaysSo) {
    QUADRATA_REQUIRE_PDF_TOOLS();
    std::ofstream(Path("bad.png")) << "not a picture";
    std::string err;
    // Exit status 1: the unreadable photo fails on its own, while the other two still become
    // pages.
    EXPECT_EQ(Run({Path("p0.png"), Path("bad.png"), Path("p1.png"), "--pdf", Path("some.pdf")}, &err), 1);
    EXPECT_NE(err.find("bad.png"), std::string::npos) << err;
    EXPECT_NE(Info("some.pdf").find("Pages:           2"), std::string::npos);
    // Nothing made: no PDF at all.
    EXPECT_EQ(Run({Path("bad.png"), "--pdf", Path("none.pdf")}, &err), 1);
    EXPECT_FALSE(fs::exists(Path("none.pdf")));
    EXPECT_NE(err.find("no page was made"), std::string::npos) << err;
}

TEST_F(PdfRun, ShardsAreJoinedByAResumedRun) {
    QUADRATA_REQUIRE_PDF_TOOLS();
    {
        // A manifest with one JSON object per line, each naming one input path.
        std::ofstream m(Path("batch.jsonl"));
        for (const char* p : {"p0.png", "p1.png", "p2.png"})
            m << "{\"input\": \"" << Path(p) << "\"}\n";
    }
    // The two shards split the manifest between them and both write into out/.
    for (const char* shard : {"1/2", "2/2"})
        ASSERT_EQ(Run({"--manifest", Path("batch.jsonl"), "-o", Path("out"), "--shard", shard}), 0) << shard;
    std::string err;
    // --resume takes the outputs already in out/, and --pdf joins them into one document.
    ASSERT_EQ(Run({"--manifest", Path("batch.jsonl"), "-o", Path("out"), "--resume", "--pdf", Path("book.pdf")}, &err),
              0)
        << err;
    EXPECT_EQ(RunCommand("qpdf --check " + Quoted(Path("book.pdf"))).Status, 0);
    const std::vector<fs::path> images = Images("book.pdf");
    ASSERT_EQ(images.size(), 3u);
    // Page i must hold the bytes of out/p<i>.jpg, so the joined PDF follows manifest order
    // whichever shard made each page.
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(ReadBytes(images[i]), ReadBytes(Path("out/p" + std::to_string(i) + ".jpg"))) << "page " << i + 1;
}

TEST_F(PdfRun, OcrAddsTextThatPdftotextFinds) {
    QUADRATA_REQUIRE_PDF_TOOLS();
    // Skips only when the probe for convert and the English traineddata fails and TESSDATA_PREFIX
    // is also unset.
    if (RunCommand("command -v convert && test -f /usr/share/tesseract-ocr/5/tessdata/eng.traineddata").Status != 0 &&
        !std::getenv("TESSDATA_PREFIX"))
        GTEST_SKIP() << "needs ImageMagick and tesseract-ocr-eng (scripts/setup.sh installs them)";
    // Draws two lines of black text on a white 1000 x 300 image for OCR to read.
    ASSERT_EQ(RunCommand("convert -size 1000x300 xc:white -fill black -font DejaVu-Sans -pointsize 50 "
                         "-annotate +50+120 'Searchable pages' -annotate +50+220 'made by Quadrata' " +
                         Quoted(Path("text.png")))
                  .Status,
              0);
    std::string err;
    // --long-side 1000 equals the text image's long side, so the text stays at the size it was
    // drawn.
    ASSERT_EQ(Run({Path("text.png"), Path("p0.png"), "-o", Path("out"), "--pdf", Path("ocr.pdf"), "--ocr", "eng",
                   "--long-side", "1000"},
                  &err),
              0)
        << err;
    EXPECT_EQ(RunCommand("qpdf --check " + Quoted(Path("ocr.pdf"))).Status, 0);
    const std::string text = RunCommand("pdftotext -f 1 -l 1 " + Quoted(Path("ocr.pdf")) + " -").Output;
    // The two lines must come out in order, separated by a newline.
    EXPECT_NE(text.find("Searchable pages\nmade by Quadrata"), std::string::npos) << text;
    // The text layer draws nothing: the page's picture is still the run's JPEG.
    EXPECT_EQ(ReadBytes(Images("ocr.pdf").at(0)), ReadBytes(Path("out/text.jpg")));
}
