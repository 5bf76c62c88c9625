/*
 * Checks the OCR layer. CheckOcrLanguages must refuse unknown, uninstalled or malformed language
 * lists with a message that names the problem. A TOcrEngine must read a rendered picture of two
 * text lines as four words in reading order, each with its line number and box. The engine test
 * draws that picture with ImageMagick into a temporary file, loads it and deletes the file before
 * any reading. It then reuses the same engine to check that progress stays in 0..100 and that a
 * cancelled read still leaves the engine able to read again.
 */
#include "Ocr.h"
#include "PdfTools.h"

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>
#include <unistd.h>

using namespace quadrata;
using namespace quadrata::pdf;
using namespace quadrata::test;
namespace fs = std::filesystem;

namespace {

// English counts as installed only when its trained-data file is in OcrDataFolder(). The tests
// below use this to skip or narrow what they check.
bool HaveEnglish() { return fs::exists(OcrDataFolder() + "/eng.traineddata"); }

} // namespace

TEST(CheckOcrLanguages, NamesTheMissingPackAndItsPackage) {
    const struct {
        const char* languages;
        const char* message;
    } cases[] = {
        {"xqz", "'xqz' is not installed"},
        {"chi_sim", "tesseract-ocr-chi-sim"},
        {"eng+", "not a list of language codes"},
        {"../eng", "not a list of language codes"},
        {"", "not a list of language codes"},
    };
    for (const auto& c : cases) {
        try {
            CheckOcrLanguages(c.languages);
            // This is reached only when no PdfError was thrown, so every listed case, including
            // the empty list, must be refused.
            ADD_FAILURE() << c.languages << ": accepted";
        } catch (const PdfError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.languages << ": " << e.what();
        }
    }
    // Acceptance of a valid code can only be checked on a machine where the English pack is
    // present.
    if (HaveEnglish()) {
        EXPECT_NO_THROW(CheckOcrLanguages("eng"));
    }
}

TEST(OcrEngine, ReadsRenderedWordsInOrderWithTheirPlaces) {
    if (!HaveEnglish() || RunCommand("command -v convert").Status != 0)
        GTEST_SKIP() << "needs tesseract-ocr-eng and ImageMagick (scripts/setup.sh installs them)";
    // The process id in the name keeps parallel runs of the suite from writing to the same file.
    const fs::path png = fs::temp_directory_path() / ("quadrata-ocr-" + std::to_string(::getpid()) + ".png");
    const TCommandResult made =
        RunCommand("convert -size 900x260 xc:white -fill black -font DejaVu-Sans -pointsize 48 "
                   "-annotate +40+90 'Straight pages' -annotate +40+190 'read again' " +
                   Quoted(png.string()));
    ASSERT_EQ(made.Status, 0) << made.Output;
    TBitmap32 picture;
    picture.LoadFromFile(png.string());
    fs::remove(png);

    TOcrEngine engine("eng");
    const std::vector<TPageWord> words = engine.Read(picture, 300);
    // The exact count matters: a stray fragment found by the recogniser would shift every index
    // checked below.
    ASSERT_EQ(words.size(), 4u);
    const char* expected[] = {"Straight", "pages", "read", "again"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(words[i].Text, expected[i]);
        EXPECT_EQ(words[i].Line, i < 2 ? 1 : 2);
        EXPECT_LT(words[i].Left, words[i].Right);
        // Each line box must be at least 30 units tall, so a box that collapsed around the text
        // would fail here.
        EXPECT_LE(words[i].LineTop, words[i].LineBottom - 30);
    }
    EXPECT_LT(words[0].Right, words[1].Left);
    EXPECT_GT(words[2].LineTop, words[0].LineBottom - 5);
    // The first word was drawn at x = 40, so its left edge may be off by at most 6 either way.
    EXPECT_NEAR(words[0].Left, 40, 6);
    // The same engine reads a second page, reporting its progress.
    std::vector<int> seen;
    EXPECT_EQ(engine.Read(picture, 300, [&](int p) { return seen.push_back(p), true; }).size(), 4u);
    ASSERT_FALSE(seen.empty());
    for (const int p : seen) {
        EXPECT_GE(p, 0);
        EXPECT_LE(p, 100);
    }
    // A progress function that says stop cancels the reading, and the engine
    // still reads the next page.
    EXPECT_THROW(engine.Read(picture, 300, [](int) { return false; }), OcrCancelled);
    EXPECT_EQ(engine.Read(picture, 300).size(), 4u);
}
