// --model curved and --split-spread through the whole run.
#include "CliTestSupport.h"
#include "CurvedScene.h"
#include "PerspectiveWarp.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <unistd.h>

using namespace quadrata;
using namespace quadrata::test;
namespace fs = std::filesystem;

namespace {

// Fixture giving each test its own empty temporary folder, named from the process id and the test
// name so that concurrent runs and separate tests never share files; TearDown deletes the folder
// again.
class CurvedRun : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("quadrata-curved-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears whatever an earlier run with the same process id and test name left behind, so
        // the existence checks start from nothing.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    // Encodes the bitmap as PNG in memory and writes it under the test folder, so the run reads
    // lossless pixels as its input.
    void WritePng(const std::string& name, const TBitmap32& b) const {
        TMemoryStream s;
        b.SaveToPngStream(s);
        s.SaveToFile(Path(name));
    }
    // Returns the whole file as one string; a file that cannot be opened gives an empty string, so
    // the searches that follow find nothing.
    std::string Read(const std::string& name) const {
        std::ifstream in(Path(name));
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path dir_;
};

// Builds a 600 x 850 page in a 900 x 1100 photo with depth 0.1 and one sample, printed as text or
// as a picture; callers use its Photo member.
dewarp::scenes::TCurvedPage smallPage(dewarp::scenes::TPrint print) {
    dewarp::scenes::TCurvedPageOptions o;
    o.PageWidth = 600;
    o.PageHeight = 850;
    o.PhotoWidth = 900;
    o.PhotoHeight = 1100;
    o.Depth = 0.1;
    o.Print = print;
    o.Samples = 1;
    return dewarp::scenes::MakeCurvedPage(o);
}

} // namespace

// A text page and a picture page go through one curved run: the text page should be unrolled,
// while the picture page, lacking text lines, should fall back to perspective.
TEST_F(CurvedRun, BentAndPicturePagesAreMadeAndReported) {
    WritePng("text.png", smallPage(dewarp::scenes::TPrint::Text).Photo);
    WritePng("picture.png", smallPage(dewarp::scenes::TPrint::Picture).Photo);
    fs::create_directories(dir_ / "out");
    std::string err;
    // --aspect estimated and --long-side 500 size the outputs, which are expected as .jpg files
    // under out/ even though the inputs are .png.
    ASSERT_EQ(RunCliArgs({Path("text.png"), Path("picture.png"), "-o", Path("out"), "--model", "curved", "--aspect",
                          "estimated", "--long-side", "500", "--report", Path("report.jsonl")},
                         &err),
              0)
        << err;
    EXPECT_TRUE(fs::exists(dir_ / "out" / "text.jpg"));
    EXPECT_TRUE(fs::exists(dir_ / "out" / "picture.jpg"));
    std::istringstream report(Read("report.jsonl"));
    std::string text, picture;
    // The report holds one line per input, in input order, so the first line belongs to text.png
    // and the second to picture.png.
    std::getline(report, text);
    std::getline(report, picture);
    EXPECT_NE(text.find("\"model\":\"curved\""), std::string::npos) << text;
    // Applied true with a null fallback means the curved model itself produced the page.
    EXPECT_NE(text.find("\"dewarp\":{\"applied\":true,\"fallback\":null,\"lines\":"), std::string::npos) << text;
    EXPECT_NE(text.find("unrolled"), std::string::npos) << text;
    EXPECT_NE(picture.find("\"dewarp\":{\"applied\":false,\"fallback\":\"perspective\",\"lines\":"), std::string::npos)
        << picture;
    EXPECT_NE(picture.find("too few text lines"), std::string::npos) << picture;
}

TEST_F(CurvedRun, ASpreadGivesItsTwoPagesUnderTheirOwnNames) {
    // Two pages of text side by side, the fold shadowed at 46 % of the
    // width, seen at a slant.
    dewarp::scenes::TCurvedPageOptions o;
    o.PageWidth = 900;
    o.PageHeight = 600;
    o.Bend = dewarp::scenes::TBend::Flat;
    o.Samples = 1;
    const auto flat = dewarp::scenes::MakeCurvedPage(o);
    TBitmap32 spread;
    spread.SetSize(900, 600, 0);
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 900; ++x) {
            // Distance from the pixel's centre to the fold at x = 414, which is 46 % of the 900 px
            // width.
            const double d = std::abs(x + 0.5 - 414.0);
            // Darkening rises linearly toward the fold, from 1.0 at 30 px away to 0.55 at the
            // fold; at d = 15 the factor is 0.55 + 0.45 * 0.5 = 0.775.
            const double shade = d < 30 ? 0.55 + 0.45 * d / 30 : 1.0;
            const std::uint32_t p = flat.Flat.ScanLine(y)[x];
            // Each colour channel is taken from bits 16, 8 and 0 and scaled by the shade, then
            // packed again with MakePixel.
            spread.ScanLine(y)[x] =
                MakePixel(std::uint32_t(((p >> 16) & 255) * shade), std::uint32_t(((p >> 8) & 255) * shade),
                          std::uint32_t((p & 255) * shade));
        }
    // Corners in the order left-top, right-top, left-bottom, right-bottom; the same numbers are
    // passed to --subject so the run knows where the spread lies.
    const TQuad corners{TPlanePoint{80, 60}, {1020, 110}, {60, 700}, {1040, 680}};
    TBitmap32 photo;
    photo.SetSize(1100, 800, 0x303030);
    // Maps the 900 x 600 spread onto those corners inside an 1100 x 800 photo filled with the same
    // grey as the background.
    RenderPerspective(photo, spread, HomographyFromQuads(RectQuad(900, 600), corners), 0x303030, 1);
    WritePng("spread.png", photo);
    std::string err;
    // With --split-spread and -o book.png, the run is expected to write book-left.png and
    // book-right.png in place of book.png.
    ASSERT_EQ(RunCliArgs({Path("spread.png"), "-o", Path("book.png"), "--model", "curved", "--subject",
                          "80,60 1020,110 60,700 1040,680", "--aspect", "estimated", "--long-side", "400",
                          "--split-spread", "--report", Path("report.jsonl")},
                         &err),
              0)
        << err;
    TBitmap32 left, right;
    left.LoadFromFile(Path("book-left.png"));
    right.LoadFromFile(Path("book-right.png"));
    EXPECT_FALSE(fs::exists(dir_ / "book.png"));
    // The fold at 46 %: the left page is the narrower one.
    EXPECT_EQ(left.Height(), 400);
    EXPECT_EQ(right.Height(), 400);
    // In the flat spread the left page is 414 px wide and the right 486 px, a ratio of 46/54 ≈
    // 0.852; 0.03 allows for the fold the run finds and for the slant.
    EXPECT_NEAR(double(left.Width()) / right.Width(), 46.0 / 54.0, 0.03);
    const std::string report = Read("report.jsonl");
    // The left page's entry must appear in the report before the right page's.
    EXPECT_LT(report.find("book-left.png"), report.find("book-right.png")) << report;

    const struct {
        std::vector<std::string> args;
        const char* message;
    } refused[] = {
        {{Path("spread.png"), "-o", Path("x.png"), "--split-spread"},
         "--split-spread needs --subject or --model curved"},
        {{Path("spread.png"), "-o", Path("x.png"), "--model", "curved", "--split-spread", "--spread-page", "left"},
         "--split-spread makes both pages: leave out --spread-page"},
        {{Path("spread.png"), "-o", Path("x.png"), "--model", "bent"},
         "--model: 'bent' is not bilinear, perspective or curved"},
    };
    // Each refused combination is a usage error: exit status 2 and its message on the error
    // stream.
    for (const auto& c : refused) {
        EXPECT_EQ(RunCliArgs(c.args, &err), 2) << c.message;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
}
