/*
 * Runs the photo-flattening command line end to end under GoogleTest. Each CliRun test writes its
 * input pictures into its own fresh temporary folder, runs the command through RunCliArgs with an
 * argument vector, and checks the exit status, the error text, the output pixels, the metadata and
 * the JSON-lines report. As these tests use them, status 0 means every photo was made or skipped,
 * 1 means some photo failed or was refused, and 2 means the command line, report or output folder
 * was refused before any photo was made. Some tests call the library steps directly to build the
 * expected result, and one runs the built program through the shell to read real process exit
 * codes.
 */
#include "BitmapTestUtil.h"
#include "CliRunner.h"
#include "CliTestSupport.h"
#include "ExifUtils.h"
#include "Fixtures.h"
#include "PhotoSteps.h"
#include "SyntheticScene.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quadrata;
using namespace quadrata::cli;
using namespace quadrata::test;
namespace fs = std::filesystem;

namespace {

// Fixture giving each test a private scratch folder, with helpers to name files in it, write PNGs
// there and run the command.
class CliRun : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name make the folder unique to this process and this test,
        // so tests running side by side never share files. It also means a file written by one
        // test is never visible to another.
        dir_ = fs::temp_directory_path() / ("quadrata-cli-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears anything a crashed earlier run with the same pid and name left behind, so every
        // test starts from an empty folder.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Joins a bare file name onto the scratch folder; the helper does not check whether the file
    // exists.
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    // Encodes the bitmap as PNG in memory and then saves those bytes, so the file holds exactly
    // what SaveToPngStream produced.
    void WritePng(const std::string& name, const TBitmap32& b) const {
        TMemoryStream s;
        b.SaveToPngStream(s);
        s.SaveToFile(Path(name));
    }

    // Forwards to RunCliArgs and returns its status, which the tests compare with 0, 1 and 2. When
    // err is given, it receives the run's error text, which the tests search for messages.
    int Run(std::vector<std::string> args, std::string* err = nullptr) const { return RunCliArgs(args, err); }

    fs::path dir_;
};

// Reads a picture from disk without checking for failure; a missing or broken file shows up later
// as a wrong width or wrong pixels in the test that uses it.
TBitmap32 Load(const std::string& path) {
    TBitmap32 b;
    b.LoadFromFile(path);
    return b;
}

} // namespace

// Holds the command's output to the library's output pixel for pixel for the same steps. The
// command's background "102030" is written RRGGBB, while the library takes a TColor with red in
// the low byte (see the colours below), so it becomes 0x302010. The test also holds --contrast 8
// to be ContrastPos 32.
TEST_F(CliRun, CornersGiveExactlyTheLibraryResult) {
    const TBitmap32 photo = RandomBitmap(60, 40, 17);
    WritePng("photo.png", photo);
    ASSERT_EQ(Run({Path("photo.png"), "-o", Path("out.png"), "--size", "50x30", "--corners",
                   "-3.25,1.5 52,-2 1,33.75 49.5,31", "--background", "102030", "--enhance", "2", "--contrast", "8",
                   "--effect", "30004"}),
              0);

    // The same steps through the library: the CLI enlarges small pictures as the window does.
    TBitmap32 src = std::move(*photo.Clone());
    // Applied to a copy, because photo itself was already written out as the command's input.
    EnlargeSmallPicture(src);
    TWarpCorners c;
    c.LeftTop = {-3.25L, 1.5L};
    c.RightTop = {52, -2};
    c.LeftBottom = {1, 33.75L};
    c.RightBottom = {49.5L, 31};
    TBitmap32 expected;
    // Output of 50x30 with the swapped background and enhance 2, matching --enhance 2 on the
    // command line.
    MakeOutput(expected, src, c, {50, 30}, 0x302010, 2);
    TFilterParams params;
    params.ContrastPos = 32;
    params.EffectCode = 30004;
    ApplyFilterChain(expected, params);

    const TBitmap32 out = Load(Path("out.png"));
    EXPECT_EQ(out.Width(), 50);
    // Comparing the whole pixel arrays also checks the height and the order of the rows, not only
    // the width tested above.
    EXPECT_EQ(Pixels(out), Pixels(expected));
}

// Each corner of the subject quadrilateral gets its own colour, and flattening must carry each
// colour into the matching output corner. The centre must stay the grey of the quadrilateral.
TEST_F(CliRun, SubjectCornersReachTheOutputCorners) {
    // A photo of a grey quadrilateral with a coloured patch in each corner.
    TBitmap32 photo;
    photo.SetSize(400, 300, 0x404040);
    // The corners are listed in the order left-top, right-top, left-bottom, right-bottom, the same
    // order --corners uses for LeftTop, RightTop, LeftBottom and RightBottom.
    const int sx[4] = {60, 330, 40, 370}, sy[4] = {50, 70, 250, 240};
    const TColor colours[4] = {0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF}; // red, green, blue, yellow
    // Paints a disc of radius 20 around each corner (the distance squared must stay below 400), so
    // pixels just inside each output corner still land on that corner's colour.
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x)
            for (int k = 0; k < 4; ++k)
                if ((x - sx[k]) * (x - sx[k]) + (y - sy[k]) * (y - sy[k]) < 20 * 20)
                    photo.ScanLine(y)[x] = ColorToPixelWord(colours[k]);
    WritePng("quad.png", photo);
    // Builds the --subject text "60,50 330,70 40,250 370,240 " straight from sx and sy; the
    // trailing space is part of what the command must accept.
    std::ostringstream subject;
    for (int k = 0; k < 4; ++k)
        subject << sx[k] << "," << sy[k] << " ";
    ASSERT_EQ(Run({Path("quad.png"), "-o", Path("flat.png"), "--size", "200x150", "--subject", subject.str()}), 0);
    const TBitmap32 out = Load(Path("flat.png"));
    // PixelAt reads RRGGBB, so the red written as TColor 0x0000FF reads back as 0xFF0000. The
    // points sit one pixel in from each edge of the 200x150 output.
    EXPECT_EQ(PixelAt(out, 1, 1), 0xFF0000u);
    EXPECT_EQ(PixelAt(out, 198, 1), 0x00FF00u);
    EXPECT_EQ(PixelAt(out, 1, 148), 0x0000FFu);
    EXPECT_EQ(PixelAt(out, 198, 148), 0xFFFF00u);
    EXPECT_EQ(PixelAt(out, 100, 75), 0x404040u);
}

// One unreadable file in a batch of four must fail on its own while the other three are still
// made, and the run then exits with 1.
TEST_F(CliRun, BatchReportsTheBadFileAndMakesTheOthers) {
    for (int i = 0; i < 3; ++i)
        WritePng("p" + std::to_string(i) + ".png", RandomBitmap(120, 90, std::uint32_t(i)));
    // A file with a picture's name but text content, so the failure comes from decoding and not
    // from a missing file.
    std::ofstream(Path("broken.png")) << "not a picture";
    fs::create_directories(Path("out"));
    std::string err;
    // Two workers run the four photos in parallel. With --long-side 100, each 120x90 photo becomes
    // 100 wide.
    const int status = Run({Path("p0.png"), Path("broken.png"), Path("p1.png"), Path("p2.png"), "-o", Path("out"),
                            "--format", "bmp", "--long-side", "100", "--jobs", "2"},
                           &err);
    EXPECT_EQ(status, 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Load(Path("out/p" + std::to_string(i) + ".bmp")).Width(), 100);
    EXPECT_FALSE(fs::exists(Path("out/broken.bmp")));
    EXPECT_NE(err.find("broken.png"), std::string::npos) << err;
    // The summary counts every input, so the broken file adds to the total and to "failed" but not
    // to "made".
    EXPECT_NE(err.find("4 photos: 3 made, 0 skipped, 1 failed"), std::string::npos) << err;
    // No temporary files are left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(Path("out")), fs::directory_iterator()), 3);
}

// Three runs in turn: an existing file is refused without --force; an output equal to its input is
// refused even with --force; and --force alone does replace a file that is not an input.
TEST_F(CliRun, NeverReplacesAnInputOrAnExistingFileWithoutForce) {
    WritePng("a.png", RandomBitmap(120, 90, 1));
    std::ofstream(Path("exists.png")) << "keep me";
    std::string err;
    // Status 1, not 2: the refusal here is reported the way a failed photo is.
    EXPECT_EQ(Run({Path("a.png"), "-o", Path("exists.png")}, &err), 1);
    EXPECT_NE(err.find("--force"), std::string::npos) << err;
    std::ifstream kept(Path("exists.png"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep me");

    EXPECT_EQ(Run({Path("a.png"), "-o", Path("a.png"), "--force"}, &err), 1);
    EXPECT_NE(err.find("replace an input"), std::string::npos) << err;
    // The input is still the original 120-wide picture, so the refused run did not write over it.
    EXPECT_EQ(Load(Path("a.png")).Width(), 120);

    EXPECT_EQ(Run({Path("a.png"), "-o", Path("exists.png"), "--force"}), 0);
    // With no size option, this run makes the 120x90 input 1600 wide.
    EXPECT_EQ(Load(Path("exists.png")).Width(), 1600);
}

// Two inputs need an output folder, and Path("nofolder") does not exist; a .gif output is refused
// too. Both are command-line errors with status 2.
TEST_F(CliRun, BadCommandLinesExitWithStatusTwo) {
    WritePng("a.png", RandomBitmap(20, 20, 1));
    EXPECT_EQ(Run({Path("a.png"), Path("a.png"), "-o", Path("nofolder")}), 2);
    EXPECT_EQ(Run({Path("a.png"), "-o", Path("out.gif")}), 2);
}

TEST_F(CliRun, JpegOutputCarriesTheExifEntries) {
    QUADRATA_REQUIRE_FIXTURES();
    if (std::system("exiftool -ver > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "exiftool is not installed";
    ASSERT_EQ(Run({Fixture("canon_s70_ii_mnote_or6.jpg"), "-o", Path("out.jpg"), "--long-side", "800", "--artist",
                   "Ann Example", "--copyright", "(c) 2026 Ann", "--quality", "90"}),
              0);
    const std::string report = Path("report.txt");
    // -a lists duplicate tags, -s prints tag names rather than descriptions, and -Orientation#
    // prints the number instead of its text; -validate and -warning add exiftool's checks to the
    // report. A non-zero status fails the test before the report is read.
    ASSERT_EQ(std::system(("exiftool -validate -warning -a -s -Orientation# -ExifImageWidth -ExifImageHeight "
                           "-Artist -Copyright -Software -Make -ThumbnailLength -ImageWidth -ImageHeight " +
                           Path("out.jpg") + " > " + report)
                              .c_str()),
              0);
    std::ifstream in(report);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    for (const char* expected :
         {"Orientation                     : 1", "ExifImageWidth                  : 600",
          "ExifImageHeight                 : 800", "Artist                          : Ann Example",
          "Copyright                       : (c) 2026 Ann", "Make                            : Canon",
          "ImageWidth                      : 600", "ImageHeight                     : 800",
          "Software                        : Quadrata"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    // Only its presence is checked: the length of a thumbnail made from the output varies with its
    // encoding.
    EXPECT_NE(text.find("ThumbnailLength"), std::string::npos) << text;
}

TEST_F(CliRun, JpegOutputCarriesXmpIptcAndProfileAsExiftoolReadsThem) {
    QUADRATA_REQUIRE_FIXTURES();
    if (std::system("exiftool -ver > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "exiftool is not installed";
    // Whatever the source holds of each group must read the same from the
    // output; the XMP orientation of these sources is absent or already 1.
    auto read = [&](const std::string& file, const std::string& report) {
        // Writes exiftool's view of every XMP, IPTC and ICC tag into report and returns that text.
        // A missing report file gives an empty string.
        EXPECT_EQ(std::system(("exiftool -s -XMP:all -IPTC:all -ICC_Profile:all " + file + " > " + report).c_str()), 0);
        std::ifstream in(report);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    };
    for (const char* name : {"canon_sx60_ii_gps_mnote_or6_xmp.jpg", "nikon_d70_ii_xmp_thumb.jpg"}) {
        // The name is added to every failure message from this pass through the loop.
        SCOPED_TRACE(name);
        // --force is needed because the second fixture's output overwrites the first's out.jpg.
        ASSERT_EQ(Run({Fixture(name), "-o", Path("out.jpg"), "--long-side", "300", "--force"}), 0);
        const std::string before = read(Fixture(name), Path("before.txt"));
        // A source with none of these groups would make the comparison below empty and
        // meaningless, so it is ruled out here.
        EXPECT_FALSE(before.empty());
        EXPECT_EQ(read(Path("out.jpg"), Path("after.txt")), before);
        TCarriedSegments source, output;
        ASSERT_TRUE(ReadCarriedSegmentsFromFile(source, Fixture(name)));
        ASSERT_TRUE(ReadCarriedSegmentsFromFile(output, Path("out.jpg")));
        EXPECT_FALSE(source.Xmp.empty());
        // The packet's pixel size, where it gives one, is the output's.
        const TBitmap32 made = Load(Path("out.jpg"));
        // The command rewrites any pixel size an XMP packet gives to the output's size, so the
        // source packets get the same rewrite before their bytes are compared. kMaxSegmentPayload
        // bounds how large a packet may become.
        for (auto& payload : source.Xmp)
            SetXmpPixelSize(payload, std::uint32_t(made.Width()), std::uint32_t(made.Height()), kMaxSegmentPayload);
        EXPECT_EQ(output.Xmp, source.Xmp);
        EXPECT_EQ(output.Iptc, source.Iptc);
        EXPECT_EQ(output.Icc, source.Icc);
    }
}

// A dry run plans the job and exits 0 but must write no output file.
TEST_F(CliRun, DryRunWritesNothing) {
    WritePng("a.png", RandomBitmap(400, 300, 1));
    EXPECT_EQ(Run({Path("a.png"), "-o", Path("out.jpg"), "--dry-run"}), 0);
    EXPECT_FALSE(fs::exists(Path("out.jpg")));
}

// Runs the built program through the shell rather than in process, so the status comes from a real
// process exit. Each command line maps to the status it must end with.
TEST(CliProgram, ExitStatusAndOneLineMessages) {
    const std::string cli = QUADRATA_CLI_PATH;
    const struct {
        std::string args;
        int status;
    } cases[] = {
        {"--version", 0},
        {"--help", 0},
        {"--bogus", 2},
        {"--quality 101 a.jpg -o b.jpg", 2},
        {"/nonexistent/in.jpg -o /tmp/quadrata-never-written.jpg", 1},
        {"--shard 0/2 a.jpg -o b.jpg", 2},
        {"--shard 3/2 a.jpg -o b.jpg", 2},
        {"--resume --force a.jpg -o b.jpg", 2},
        {"--manifest /nonexistent/batch.jsonl -o /tmp", 2},
        {"--manifest /dev/null -o /nonexistent-folder", 2},
        {"--manifest /dev/null a.jpg -o /tmp", 2},
    };
    for (const auto& c : cases) {
        const std::string cmd = cli + " " + c.args + " > /dev/null 2>&1";
        // std::system returns a wait status. WIFEXITED rules out death by a signal, and
        // WEXITSTATUS extracts the exit code.
        const int raw = std::system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(raw)) << c.args;
        EXPECT_EQ(WEXITSTATUS(raw), c.status) << c.args;
    }
    // The unreadable input must make the run fail without creating the output file under /tmp.
    EXPECT_FALSE(fs::exists("/tmp/quadrata-never-written.jpg"));
}

namespace {

// A photo of a white rectangle [40,360) x [30,270) on black, 400 x 300.
TBitmap32 WhitePagePhoto() {
    // The white area is 320x240, a 4:3 page.
    TBitmap32 photo;
    photo.SetSize(400, 300, clBlack);
    for (int y = 30; y < 270; ++y)
        for (int x = 40; x < 360; ++x)
            photo.ScanLine(y)[x] = 0xFFFFFF;
    return photo;
}

// A file that cannot be opened reads as an empty string, not as an error.
std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

} // namespace

// A 320x240 output of a 320x240 subject is exactly 1:1, so every pixel must be pure white. Any
// pixel that shows the red background or a blend with the black means the corners were taken at
// pixel centres.
TEST_F(CliRun, PerspectiveSubjectUsesPixelEdgeCoordinates) {
    // The subject's corners are the rectangle's outer corners: (40,30) is the
    // top-left corner of pixel (40,30), (360,270) the bottom-right corner of
    // pixel (359,269). At 1:1 every output pixel is exactly one white photo
    // pixel; half a pixel off would blend the border with the black.
    WritePng("page.png", WhitePagePhoto());
    ASSERT_EQ(Run({Path("page.png"), "-o", Path("flat.png"), "--model", "perspective", "--size", "320x240", "--subject",
                   "40,30 360,30 40,270 360,270", "--background", "FF0000"}),
              0);
    const TBitmap32 out = Load(Path("flat.png"));
    ASSERT_EQ(out.Width(), 320);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            ASSERT_EQ(PixelAt(out, x, y), 0xFFFFFFu) << x << "," << y;
}

// Two runs that differ only in an explicit "--model bilinear" must give byte-identical files. A
// perspective run must then match the library's perspective warp.
TEST_F(CliRun, PerspectiveCornersAndDefaultModelBytes) {
    WritePng("photo.png", RandomBitmap(120, 90, 5));
    // --model bilinear is the default, byte for byte.
    ASSERT_EQ(Run({Path("photo.png"), "-o", Path("a.png"), "--size", "100x80", "--corners", "3,2 97,5 1,77 99,79"}), 0);
    ASSERT_EQ(Run({Path("photo.png"), "-o", Path("b.png"), "--size", "100x80", "--corners", "3,2 97,5 1,77 99,79",
                   "--model", "bilinear"}),
              0);
    // ReadText compares the two encoded files byte for byte, not only their pixels.
    EXPECT_EQ(ReadText(Path("a.png")), ReadText(Path("b.png")));
    // The perspective model puts the photo's corners where --corners says:
    // the photo carried by hand through the same homography matches.
    ASSERT_EQ(Run({Path("photo.png"), "-o", Path("p.png"), "--size", "100x80", "--corners", "3,2 97,5 1,77 99,79",
                   "--model", "perspective", "--enhance", "2"}),
              0);
    TBitmap32 expected;
    TBitmap32 src = Load(Path("photo.png"));
    // The homography maps the photo's full 120x90 rectangle onto the four given corners. Unlike
    // the bilinear test, the photo is not enlarged first, and the background is white, so the test
    // holds white to be the command's default when --background is absent.
    MakePerspectiveOutput(expected, src,
                          HomographyFromQuads(RectQuad(120, 90), TQuad{TPlanePoint{3, 2}, {97, 5}, {1, 77}, {99, 79}}),
                          TOutputSize{100, 80}, clWhite, 2);
    EXPECT_EQ(Pixels(Load(Path("p.png"))), Pixels(expected));
}

TEST_F(CliRun, DryRunReportPlansEveryPhotoWithItsEstimate) {
    WritePng("page.png", WhitePagePhoto());
    WritePng("bad.png", RandomBitmap(10, 10, 1));
    { std::ofstream(Path("bad.png")) << "not a picture"; }
    // A dry run still checks each photo: the undecodable one fails, so the status is 1 even though
    // nothing is written.
    ASSERT_EQ(Run({Path("page.png"), Path("bad.png"), "-o", dir_.string(), "--dry-run", "--model", "perspective",
                   "--subject", "40,30 360,30 40,270 360,270", "--aspect", "estimated", "--long-side", "800",
                   "--report", Path("report.jsonl")}),
              1);
    EXPECT_FALSE(fs::exists(Path("page.jpg")));
    std::istringstream lines(ReadText(Path("report.jsonl")));
    std::string first, second, third;
    std::getline(lines, first);
    std::getline(lines, second);
    // The report has exactly one line per input, in input order.
    EXPECT_FALSE(std::getline(lines, third));
    // The subject spans 320x240 (aspect 320/240 = 1.333333333), so --long-side 800 gives 800x600
    // at a scale of 2.5. The photo's own corners then fall outside the output. The left edge is 40
    // px left of the subject: 40 × 2.5 = 100, giving -100. The right edge is 40 px past 360: 800 +
    // 100 = 900. The top edge gives 30 × 2.5 = 75, giving -75. The bottom gives 600 + 75 = 675.
    for (const char* field :
         {"\"status\":\"planned\"", "\"error\":null", "\"width\":800", "\"height\":600", "\"model\":\"perspective\"",
          "\"mlt\":null", "\"corners\":[[-100,-75],[900,-75],[-100,675],[900,675]]",
          "\"subject\":[[40,30],[360,30],[40,270],[360,270]]", "\"aspect\":1.333333333", "\"seconds\":"})
        EXPECT_NE(first.find(field), std::string::npos) << field << "\n" << first;
    EXPECT_NE(second.find("\"status\":\"failed\""), std::string::npos) << second;
    EXPECT_EQ(second.find("\"error\":null"), std::string::npos) << second;
}

// A real size of 210x297 mm fixes the page's ratio. The long side of 1188 pixels covers 297 mm,
// which gives 1188 / 29.7 = 40 pixels per centimetre. The width is 1188 × 210 / 297 = 840.
TEST_F(CliRun, RealSizeSetsRatioAndPrintResolution) {
    WritePng("page.png", WhitePagePhoto());
    ASSERT_EQ(Run({Path("page.png"), "-o", Path("page.jpg"), "--model", "perspective", "--subject",
                   "40,30 360,30 40,270 360,270", "--real-size", "210x297mm", "--long-side", "1188"}),
              0);
    TMemoryStream jpeg;
    jpeg.LoadFromFile(Path("page.jpg"));
    TExifData exif;
    ASSERT_TRUE(exif.LoadFromJpegStream(jpeg));
    // In the TIFF tags of IFD0, 0x011A is XResolution and 0x0128 is ResolutionUnit. A unit of 3
    // means centimetres.
    const auto* x = dynamic_cast<const TIFDField_Rational*>(exif.IFD0.Find(0x011A));
    const auto* unit = dynamic_cast<const TIFDField_SHORT*>(exif.IFD0.Find(0x0128));
    ASSERT_TRUE(x && unit);
    // 1188 pixels over 29.7 cm: 40 per centimetre; 210:297 of 1188 is 840.
    EXPECT_EQ(unit->Values[0], 3);
    EXPECT_NEAR(double(x->Values[0].Numerator) / x->Values[0].Denominator, 40.0, 1e-3);
    EXPECT_EQ(Load(Path("page.jpg")).Width(), 840);
}

TEST_F(CliRun, PerspectiveRefusesDegenerateSubjectsByName) {
    WritePng("page.png", WhitePagePhoto());
    const struct {
        const char* subject;
        const char* message;
    } cases[] = {
        {"40,30 360,270 40,270 360,30", "crosses itself"},
        {"40,30 200,30 360,30 360,270", "on one line"},
        {"40,30 360,30 40,270 4e7,4e7", "too far"},
    };
    for (const auto& c : cases) {
        std::string err;
        EXPECT_EQ(
            Run({Path("page.png"), "-o", Path("flat.png"), "--force", "--model", "perspective", "--subject", c.subject},
                &err),
            1)
            << c.subject;
        EXPECT_NE(err.find("--subject"), std::string::npos) << err;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        // Each refused subject must leave no output, so no case can pass because of an earlier
        // case's file.
        EXPECT_FALSE(fs::exists(Path("flat.png")));
    }
}

// --subject auto finds the page and goes on as with given corners; a photo
// without one fails, is skipped or is made whole, as --if-none says.
TEST_F(CliRun, SubjectAutoFindsThePageOrFollowsIfNone) {
    // A synthetic 800x600 scene whose page corners are known. A fixed seed makes the scene the
    // same on every run.
    detect::scenes::TSceneOptions so;
    so.Width = 800;
    so.Height = 600;
    so.Seed = 5;
    const detect::scenes::TScene page = detect::scenes::MakeScene(so);
    WritePng("page.png", page.Photo);
    WritePng("empty.png", detect::scenes::MakeEmptyPhoto(400, 300, 9));

    // Calls the parser, the planner and the per-photo step directly, so the found corners and the
    // confidence can be read from the job result instead of from a report.
    const TCliOptions o = ParseCliOptions({Path("page.png"), "-o", Path("page-out.png"), "--subject", "auto"});
    const TJobResult r = ProcessPhoto(o, PlanJobs(o).front());
    ASSERT_TRUE(r.Ok) << r.Message;
    ASSERT_TRUE(r.Subject.has_value());
    for (std::size_t i = 0; i < 4; ++i) {
        // Each found corner must be within 3 pixels, in x and in y, of the scene's true corner.
        EXPECT_NEAR(double((*r.Subject)[i].X), page.Truth[i].X, 3) << "corner " << i;
        EXPECT_NEAR(double((*r.Subject)[i].Y), page.Truth[i].Y, 3) << "corner " << i;
    }
    EXPECT_TRUE(fs::exists(Path("page-out.png")));
    // The report carries how sure the detection was.
    ASSERT_TRUE(r.Confidence.has_value());
    EXPECT_GT(*r.Confidence, 0.5);
    EXPECT_LE(*r.Confidence, 1.0);
    // Builds the same report line the run would write, to check that a sure find records a real
    // confidence and is not flagged for review.
    const std::string line = ReportLine(o, PlanJobs(o).front(), r);
    EXPECT_NE(line.find("\"confidence\":"), std::string::npos) << line;
    EXPECT_EQ(line.find("\"confidence\":null"), std::string::npos) << line;
    EXPECT_NE(line.find("\"review\":false"), std::string::npos) << line;

    struct TCase {
        std::vector<std::string> IfNone;
        int Exit;
        const char* Status;
        bool Made;
        const char* Subject;
    } const cases[] = {
        {{}, 1, "\"status\":\"failed\"", false, "\"subject\":null"},
        {{"--if-none", "fail"}, 1, "\"status\":\"failed\"", false, "\"subject\":null"},
        {{"--if-none", "skip"}, 0, "\"status\":\"skipped\"", false, "\"subject\":null"},
        {{"--if-none", "full"}, 0, "\"status\":\"ok\"", true, "\"subject\":[[0,0],[400,0],[0,300],[400,300]]"},
    };
    for (const TCase& c : cases) {
        // Clears the previous case's output, so Made reflects only this run.
        fs::remove(Path("empty-out.png"));
        std::vector<std::string> args = {
            Path("empty.png"), "-o", Path("empty-out.png"), "--subject", "auto", "--report", Path("report.jsonl")};
        args.insert(args.end(), c.IfNone.begin(), c.IfNone.end());
        std::string err;
        EXPECT_EQ(Run(args, &err), c.Exit) << err;
        const std::string report = ReadText(Path("report.jsonl"));
        EXPECT_NE(report.find(c.Status), std::string::npos) << report;
        EXPECT_NE(report.find(c.Subject), std::string::npos) << report;
        // A photo with nothing found never has a confidence, whichever action is chosen.
        EXPECT_NE(report.find("\"confidence\":null"), std::string::npos) << report;
        EXPECT_EQ(fs::exists(Path("empty-out.png")), c.Made) << report;
        if (c.Exit == 1) {
            EXPECT_NE(err.find("no subject found"), std::string::npos) << err;
        }
        // Nothing found is one to review, whatever --if-none does with it.
        EXPECT_NE(report.find("\"review\":true"), std::string::npos) << report;
        EXPECT_NE(err.find(", 1 to review in"), std::string::npos) << err;
    }
}

// --if-review decides what an unsure find does, so it needs the search.
TEST_F(CliRun, IfReviewNeedsTheAutomaticSearch) {
    std::string err;
    // Status 2 comes from the options alone: page.png was never written in this test's fresh
    // folder, so the run is refused before any input is read.
    EXPECT_EQ(Run({Path("page.png"), "-o", Path("page-out.png"), "--if-review", "skip"}, &err), 2);
    EXPECT_NE(err.find("--if-review needs --subject auto"), std::string::npos) << err;
    EXPECT_EQ(Run({Path("page.png"), "-o", Path("page-out.png"), "--subject", "auto", "--if-review", "later"}, &err),
              2);
    EXPECT_NE(err.find("--if-review: 'later' is not make, skip or fail"), std::string::npos) << err;
}

// An unsure find (a ruled box on a page larger than the frame) is made,
// skipped or failed as --if-review says, and always flagged in the report.
TEST_F(CliRun, IfReviewDecidesWhatAnUnsureFindDoes) {
    // A box printed on a page larger than the frame. The tests here hold its find to be unsure but
    // real, so the report carries a confidence and review is true.
    WritePng("box.png", detect::scenes::MakePrintedBoxPhoto(800, 600, 4));
    struct TCase {
        const char* IfReview;
        int Exit;
        const char* Status;
        bool Made;
    } const cases[] = {
        {"make", 0, "\"status\":\"ok\"", true},
        {"skip", 0, "\"status\":\"skipped\"", false},
        {"fail", 1, "\"status\":\"failed\"", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.IfReview);
        fs::remove(Path("box-out.png"));
        std::string err;
        EXPECT_EQ(Run({Path("box.png"), "-o", Path("box-out.png"), "--subject", "auto", "--if-review", c.IfReview,
                       "--report", Path("report.jsonl")},
                      &err),
                  c.Exit)
            << err;
        const std::string report = ReadText(Path("report.jsonl"));
        EXPECT_NE(report.find(c.Status), std::string::npos) << report;
        EXPECT_NE(report.find("\"review\":true"), std::string::npos) << report;
        EXPECT_EQ(report.find("\"confidence\":null"), std::string::npos) << report;
        // Only "make" writes the output; both "skip" and "fail" leave none.
        EXPECT_EQ(fs::exists(Path("box-out.png")), c.Made);
        EXPECT_NE(err.find(", 1 to review in"), std::string::npos) << err;
    }
}

// --rig: a page where nothing is found takes the nearest sure page's
// placement, unflagged while the sure pages around it agree and flagged when
// they do not (the camera moved in between).
TEST_F(CliRun, RigSettlesUnsurePagesFromTheSureOnes) {
    detect::scenes::TSceneOptions so;
    so.Width = 800;
    so.Height = 600;
    so.Seed = 5;
    const detect::scenes::TScene page = detect::scenes::MakeScene(so);
    so.Seed = 6;
    const detect::scenes::TScene moved = detect::scenes::MakeScene(so);
    // The L1 distance between the two scenes' first corners must exceed 60 pixels, so that
    // borrowing one placement for the other shows up as a disagreement.
    ASSERT_GT(std::abs(page.Truth[0].X - moved.Truth[0].X) + std::abs(page.Truth[0].Y - moved.Truth[0].Y), 60)
        << "the two scenes must place their pages apart";
    WritePng("1.png", page.Photo);
    WritePng("2.png", detect::scenes::MakeEmptyPhoto(800, 600, 9));
    WritePng("3a.png", page.Photo);
    WritePng("3b.png", moved.Photo);
    fs::create_directories(Path("out"));

    struct TCase {
        const char* Third;
        bool Review;
    } const cases[] = {{"3a.png", false}, {"3b.png", true}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Third);
        std::string err;
        // A single job processes the pages one after another in the given order.
        EXPECT_EQ(Run({Path("1.png"), Path("2.png"), Path(c.Third), "-o", Path("out"), "--force", "--subject", "auto",
                       "--rig", "--jobs", "1", "--report", Path("report.jsonl")},
                      &err),
                  0)
            << err;
        std::istringstream lines(ReadText(Path("report.jsonl")));
        std::string first, second;
        std::getline(lines, first);
        std::getline(lines, second);
        // The first page was found on its own, so its rig source is null. The empty second page
        // reports a source and is still made with status ok.
        EXPECT_NE(first.find("\"rig\":{\"from\":null}"), std::string::npos) << first;
        EXPECT_NE(second.find("\"status\":\"ok\""), std::string::npos) << second;
        EXPECT_NE(second.find("\"rig\":{\"from\":1}"), std::string::npos) << second;
        EXPECT_NE(second.find(c.Review ? "\"review\":true" : "\"review\":false"), std::string::npos) << second;
        // The borrowed placement is the first page's, to the digit.
        const auto subjectOf = [](const std::string& line) {
            const auto at = line.find("\"subject\":");
            return line.substr(at, line.find("]]", at) - at);
        };
        EXPECT_EQ(subjectOf(second), subjectOf(first));
        EXPECT_TRUE(fs::exists(Path("out/2.jpg")));
        EXPECT_NE(err.find(c.Review ? ", 1 to review in" : ", 0 to review in"), std::string::npos) << err;
    }
    // Without the search there is nothing to settle.
    std::string err;
    // 1.png and 2.png exist here; the refusal comes only from using --rig without --subject auto.
    EXPECT_EQ(Run({Path("1.png"), Path("2.png"), "-o", Path("out"), "--rig"}, &err), 2);
    EXPECT_NE(err.find("--rig settles searched subjects"), std::string::npos) << err;
}

// A report that cannot be written is refused before any photo is made.
TEST_F(CliRun, UnwritableReportStopsTheRunBeforeAnything) {
    // A tiny input so that any work the refused run did would be quick and visible as
    // small-out.png.
    WritePng("small.png", detect::scenes::MakeEmptyPhoto(40, 30, 3));
    std::string err;
    EXPECT_EQ(
        Run({Path("small.png"), "-o", Path("small-out.png"), "--report", Path("no-such-folder/report.jsonl")}, &err),
        2);
    EXPECT_NE(err.find("the report '" + Path("no-such-folder/report.jsonl") + "' cannot be written"), std::string::npos)
        << err;
    // The report is checked before any photo is processed, so no output appears either.
    EXPECT_FALSE(fs::exists(Path("small-out.png")));
}

TEST_F(CliRun, IncompletePictureDataIsMadeWithAWarning) {
    TMemoryStream whole;
    RandomBitmap(64, 64, 5).SaveToJpegStream(whole, 90);
    // Keeps the first half of the JPEG plus 300 bytes. The header survives but the picture data is
    // cut short, so the file still decodes partly.
    TMemoryStream cut(std::vector<std::uint8_t>(whole.Data().begin(), whole.Data().begin() + whole.Size() / 2 + 300));
    cut.SaveToFile(Path("cut.jpg"));
    whole.SaveToFile(Path("whole.jpg"));
    fs::create_directories(Path("out"));
    std::string err;
    // --plain-copy with a truncated input still exits 0: incomplete data is a warning, not a
    // failure.
    ASSERT_EQ(
        Run({Path("cut.jpg"), Path("whole.jpg"), "-o", Path("out"), "--plain-copy", "--report", Path("report.jsonl")},
            &err),
        0)
        << err;
    const std::string line = "warning: " + Path("cut.jpg") + ": picture data incomplete (";
    EXPECT_NE(err.find(line), std::string::npos) << err;
    // The complete file must get no warning at all, so the warning belongs to the cut file alone.
    EXPECT_EQ(err.find("warning: " + Path("whole.jpg")), std::string::npos) << err;
    EXPECT_TRUE(fs::exists(Path("out/cut.jpg")));
    std::istringstream lines(ReadText(Path("report.jsonl")));
    std::string first, second;
    std::getline(lines, first);
    std::getline(lines, second);
    EXPECT_NE(first.find("\"warnings\":[\"picture data incomplete ("), std::string::npos) << first;
    // A photo without warnings reports an empty list, not a missing field.
    EXPECT_NE(second.find("\"warnings\":[]"), std::string::npos) << second;
}

// On two or more workers a JPEG with a given subject is warped (either
// model) while the photo is still being decoded; on one it is decoded
// first. The files and the reports (a cut-short photo's warning first among
// its warnings) must not differ.
TEST_F(CliRun, WarpingWhileDecodingGivesTheFilesAndReportOfDecodingFirst) {
    // A larger picture cut to three quarters, so decoding takes long enough for the warp to run
    // alongside it.
    TMemoryStream whole;
    RandomBitmap(700, 560, 8).SaveToJpegStream(whole, 92);
    TMemoryStream cut(std::vector<std::uint8_t>(whole.Data().begin(), whole.Data().begin() + whole.Size() * 3 / 4));
    whole.SaveToFile(Path("whole.jpg"));
    cut.SaveToFile(Path("cut.jpg"));
    // Each line less its timing and its output folder.
    const auto lines = [&](const std::string& report) {
        std::vector<std::string> kept;
        std::istringstream in(ReadText(report));
        for (std::string line; std::getline(in, line);)
            kept.push_back(std::regex_replace(std::regex_replace(line, std::regex("\"seconds\":[0-9.e+-]+"), ""),
                                              std::regex("/out[14]/"), "/out/"));
        return kept;
    };
    for (const char* model : {"perspective", "bilinear"}) {
        SCOPED_TRACE(model);
        // Two photos at once: four jobs give each photo two workers.
        for (const char* jobs : {"1", "4"}) {
            // A separate folder for each model and job count keeps the runs' files and reports
            // apart.
            const std::string out = Path(std::string(model) + "/out" + jobs);
            fs::create_directories(out);
            std::string err;
            ASSERT_EQ(Run({Path("whole.jpg"), Path("cut.jpg"), "-o", out, "--model", model, "--subject",
                           "30,20 660,45 10,540 690,520", "--size", "600x520", "--enhance", "3", "--jobs", jobs,
                           "--report", out + "/report.jsonl"},
                          &err),
                      0)
                << err;
        }
        // The output files of the one-job and four-job runs must be byte-identical for both the
        // whole and the cut photo.
        const std::string one = Path(std::string(model) + "/out1/"), four = Path(std::string(model) + "/out4/");
        for (const char* name : {"whole.jpg", "cut.jpg"})
            EXPECT_EQ(ReadText(one + name), ReadText(four + name)) << name;
        const std::vector<std::string> decodedFirst = lines(one + "report.jsonl");
        ASSERT_EQ(decodedFirst.size(), 2u);
        // The cut photo is the second input, so its warning is on the second line, first in its
        // warnings list.
        EXPECT_NE(decodedFirst[1].find("\"warnings\":[\"picture data incomplete ("), std::string::npos)
            << decodedFirst[1];
        EXPECT_EQ(lines(four + "report.jsonl"), decodedFirst);
    }
}

// Each Exif text option is refused with status 2, naming the option, when its value is one byte
// over kMaxExifTextBytes. A value of exactly kMaxExifTextBytes is accepted.
TEST_F(CliRun, ExifTextsThatWouldNotFitAreRefusedByName) {
    WritePng("a.png", RandomBitmap(8, 8, 1));
    for (const char* option : {"--artist", "--copyright", "--software"}) {
        std::string err;
        EXPECT_EQ(Run({Path("a.png"), "-o", Path("out.jpg"), option, std::string(kMaxExifTextBytes + 1, 'x')}, &err),
                  2);
        EXPECT_NE(err.find(option), std::string::npos) << err;
        EXPECT_FALSE(fs::exists(Path("out.jpg")));
    }
    EXPECT_EQ(Run({Path("a.png"), "-o", Path("out.jpg"), "--artist", std::string(kMaxExifTextBytes, 'x')}), 0);
}

TEST_F(CliRun, PngOutputCarriesTheExifBlockAndTheProfile) {
    QUADRATA_REQUIRE_FIXTURES();
    if (std::system("exiftool -ver > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "exiftool is not installed";
    // Runs exiftool on the file, with both paths in single quotes for the shell, and returns what
    // it printed.
    auto read = [&](const std::string& args, const std::string& file) {
        const std::string report = Path("report.txt");
        EXPECT_EQ(std::system(("exiftool " + args + " '" + file + "' > '" + report + "'").c_str()), 0);
        return ReadText(report);
    };
    const std::string source = Fixture("canon_40d_ii_emptygps_thumb.jpg");
    ASSERT_EQ(Run({source, "-o", Path("out.png"), "--long-side", "300", "--artist", "Tester"}), 0);
    // The profile byte for byte, and the camera's entries with the new size.
    const std::string profile = read("-b -ICC_Profile", source);
    ASSERT_FALSE(profile.empty());
    EXPECT_EQ(read("-b -ICC_Profile", Path("out.png")), profile);
    const std::string tags =
        read("-s -s -s -n -Make -Model -DateTimeOriginal -Artist -ExifImageWidth", Path("out.png"));
    // -s -s -s prints only values, one per line, and -n keeps them numeric. The output's values
    // must be the source's Make, Model and DateTimeOriginal, followed by the new artist and the
    // new width of 300.
    EXPECT_EQ(tags, read("-s -s -s -n -Make -Model -DateTimeOriginal", source) + "Tester\n300\n");
    const std::string validation = read("-s -s -s -validate -warning", Path("out.png"));
    EXPECT_EQ(validation.find("Error"), std::string::npos) << validation;

    // A source without Exif gives a PNG without it, as before.
    WritePng("plain.png", RandomBitmap(40, 30, 2));
    ASSERT_EQ(Run({Path("plain.png"), "-o", Path("plain-out.png"), "--size", "40x30"}), 0);
    // Empty text means exiftool found no Exif and no ICC tag in the output.
    EXPECT_EQ(read("-s -s -s -EXIF:all -ICC_Profile:all", Path("plain-out.png")), "");
}

namespace {

// Binary mode keeps the bytes as stored. A missing file reads as an empty string, which the test
// below relies on to show that a file was not created.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

// A report path that names a file the run reads or writes, or a file that
// is not a report, would destroy it: the run stops before any work.
TEST_F(CliRun, AReportPathThatWouldDestroyAFileIsRefusedBeforeAnyWork) {
    WritePng("a.png", RandomBitmap(50, 40, 1));
    WritePng("b.png", RandomBitmap(50, 40, 2));
    fs::create_directories(Path("sub"));
    // link.png is a symbolic link to b.png, so a report path through the link names an input.
    fs::create_symlink(Path("b.png"), Path("link.png"));
    std::ofstream(Path("notes.txt")) << "my notes\n";
    // A one-line manifest naming a.png as input and m.png as output.
    std::ofstream(Path("list.jsonl")) << "{\"input\": \"" << Path("a.png") << "\", \"output\": \"" << Path("m.png")
                                      << "\"}\n";
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string report;
        const char* message;
    } cases[] = {
        {"an input", {Path("a.png"), Path("b.png"), "-o", Path("sub")}, Path("a.png"), "is an input of the run"},
        {"an input spelt otherwise",
         {Path("a.png"), Path("b.png"), "-o", Path("sub")},
         Path("sub/../b.png"),
         "is an input of the run"},
        {"an input through a link",
         {Path("a.png"), Path("b.png"), "-o", Path("sub")},
         Path("link.png"),
         "is an input of the run"},
        {"the manifest", {"--manifest", Path("list.jsonl")}, Path("list.jsonl"), "is the manifest"},
        {"an output", {Path("a.png"), "-o", Path("out.png")}, Path("out.png"), "is an output of the run"},
        {"an output of a folder",
         {Path("a.png"), Path("b.png"), "-o", Path("sub")},
         Path("sub/a.jpg"),
         "is an output of the run"},
        {"a file that is not a report",
         {Path("a.png"), "-o", Path("out.png")},
         Path("notes.txt"),
         "exists and is not a report"},
    };
    for (const auto& c : cases) {
        // Taken before the run: for paths that do not exist yet, such as sub/a.jpg, this is empty,
        // and it must stay empty.
        const std::string before = ReadAll(c.report);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--report", c.report});
        std::string err;
        EXPECT_EQ(Run(args, &err), 2) << c.name;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.name << ": " << err;
        EXPECT_EQ(ReadAll(c.report), before) << c.name;
        // No case may make any output: neither the single output, the folder output nor the
        // manifest's output.
        EXPECT_FALSE(fs::exists(Path("out.png")) || fs::exists(Path("sub/a.jpg")) || fs::exists(Path("m.png")))
            << c.name;
    }
    // --force replaces a file that is not a report; a report of an earlier run
    // is replaced without it.
    EXPECT_EQ(Run({Path("a.png"), "-o", Path("out.png"), "--report", Path("notes.txt"), "--force"}), 0);
    // With --force the text file is replaced, and the new file starts with a report line.
    EXPECT_EQ(ReadAll(Path("notes.txt")).rfind("{\"input\":", 0), 0u);
    // notes.txt now holds a report, so a later run may replace it without --force.
    EXPECT_EQ(Run({Path("b.png"), "-o", Path("out2.png"), "--report", Path("notes.txt")}), 0);
    EXPECT_NE(ReadAll(Path("notes.txt")).find("out2.png"), std::string::npos);
}

TEST_F(CliRun, DryRunReportsTheFailuresTheRunWouldHave) {
    WritePng("a.png", RandomBitmap(50, 40, 1));
    std::ofstream(Path("exists.jpg")) << "keep";
    std::ofstream(Path("broken.png")) << "not a picture";
    std::string err;
    // A dry run predicts the refusal of an existing output and counts it as failed, without
    // touching the file.
    EXPECT_EQ(Run({Path("a.png"), "-o", Path("exists.jpg"), "--dry-run"}, &err), 1);
    EXPECT_NE(err.find("exists (use --force"), std::string::npos) << err;
    EXPECT_NE(err.find("1 failed"), std::string::npos) << err;
    EXPECT_EQ(Run({Path("a.png"), "-o", Path("exists.jpg"), "--dry-run", "--force"}), 0);
    // An undecodable input fails a dry run as it would fail a real one.
    EXPECT_EQ(Run({Path("broken.png"), "-o", Path("new.jpg"), "--dry-run"}, &err), 1);
    EXPECT_EQ(ReadAll(Path("exists.jpg")), "keep");
}

TEST_F(CliRun, AnOutputFolderThatCannotTakeFilesStopsTheRunBeforeAnyPhoto) {
    WritePng("a.png", RandomBitmap(50, 40, 1));
    std::ofstream(Path("plain-file")) << "x";
    fs::create_directories(Path("locked"));
    const struct {
        const char* name;
        std::string output;
        const char* message;
    } cases[] = {
        {"a folder that does not exist", Path("missing/out.jpg"), "does not exist"},
        {"a path under a regular file", Path("plain-file/out.jpg"), "is not a folder"},
    };
    for (const auto& c : cases) {
        std::string err;
        // Status 2 and no report file: the output folder is checked before the report is created.
        EXPECT_EQ(Run({Path("a.png"), "-o", c.output, "--report", Path("r.jsonl")}, &err), 2) << c.name;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.name << ": " << err;
        EXPECT_FALSE(fs::exists(Path("r.jsonl"))) << c.name;
    }
    // Permission bits stop only other users than root; the folder is tried.
    fs::permissions(Path("locked"), fs::perms::owner_read | fs::perms::owner_exec);
    std::string err;
    const int status = Run({Path("a.png"), "-o", Path("locked/out.jpg")}, &err);
    // Restores full permissions before any assertion, so TearDown can remove the folder even if an
    // assertion fails.
    fs::permissions(Path("locked"), fs::perms::owner_all);
    // The superuser ignores the permission bits and the run succeeds, so the expected status
    // depends on the effective user.
    if (::geteuid() != 0) {
        EXPECT_EQ(status, 2);
        EXPECT_NE(err.find("cannot be written"), std::string::npos) << err;
    } else {
        EXPECT_EQ(status, 0) << err;
    }
    // A refused run must leave the locked folder empty. Under the superuser, the file the run made
    // there is allowed.
    EXPECT_TRUE(fs::is_empty(Path("locked")) || ::geteuid() == 0);
}

// Each skipped photo gives its reason in the report. An output that already exists under --resume
// gives one reason, and a photo with nothing found under --if-none skip gives another.
TEST_F(CliRun, ASkippedPhotoSaysWhy) {
    WritePng("page.png", RandomBitmap(50, 40, 1));
    WritePng("empty.png", detect::scenes::MakeEmptyPhoto(200, 150, 3));
    fs::create_directories(Path("out"));
    // An earlier output for page.png. Under --resume its presence is enough to skip the photo,
    // whatever the file holds.
    std::ofstream(Path("out/page.jpg")) << "made before";
    ASSERT_EQ(Run({Path("page.png"), Path("empty.png"), "-o", Path("out"), "--resume", "--subject", "auto", "--if-none",
                   "skip", "--report", Path("r.jsonl")}),
              0);
    const std::string report = ReadAll(Path("r.jsonl"));
    EXPECT_NE(report.find("\"status\":\"skipped\",\"error\":null,\"reason\":\"output exists\""), std::string::npos)
        << report;
    EXPECT_NE(report.find("\"status\":\"skipped\",\"error\":null,\"reason\":\"no subject found\""), std::string::npos)
        << report;
}
