// quadrata-cli --upright and --guides: the report's upright object, the
// output it describes, and photos and options it must turn down.
#include "CliRunner.h"
#include "CliTestSupport.h"
#include "FacadeScene.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

using namespace quadrata;
using namespace quadrata::test;
namespace scenes = quadrata::upright::scenes;
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// Radians per degree; dividing an angle in radians by it gives degrees.
constexpr double kDeg = 3.14159265358979323846 / 180;

// Fixture that renders a facade seen by a camera with roll 2.5, pitch 16, yaw -8 and focal 700
// into an 800 x 600 photo; the same camera_ later projects facade points for the checks.
class UprightRun : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("quadrata-upright-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        camera_.Width = 800;
        camera_.Height = 600;
        camera_.Roll = 2.5;
        camera_.Pitch = 16;
        camera_.Yaw = -8;
        camera_.Focal = 700;
        Write("facade.jpg", scenes::RenderFacade(camera_, {}));
        // Made with the same camera but extra rendering flags; the test below uses this photo as
        // the one whose lines give no agreement.
        Write("clouds.jpg", scenes::RenderFacade(camera_, {}, true, false));
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    void Write(const std::string& name, const TBitmap32& b) const {
        TMemoryStream s;
        // Saved as JPEG at quality 95.
        b.SaveToJpegStream(s, 95);
        s.SaveToFile(Path(name));
    }
    // The report's lines, run with these arguments and --report.
    std::vector<json> Report(std::vector<std::string> args, int status = 0) const {
        // Adds --report to the caller's arguments, then parses every line of the report as one
        // JSON object.
        args.insert(args.end(), {"--report", Path("report.jsonl")});
        std::string err;
        // Checks the run's exit status against the expected one, printing the error output when it
        // differs.
        EXPECT_EQ(RunCliArgs(args, &err), status) << err;
        std::vector<json> lines;
        std::ifstream in(Path("report.jsonl"));
        for (std::string line; std::getline(in, line);)
            lines.push_back(json::parse(line));
        return lines;
    }
    // Maps a point through a homography given as a 3 x 3 JSON array; index i fills row i / 3,
    // column i % 3, so M is filled row by row.
    TPlanePoint Through(const json& h, TPlanePoint p) const {
        THomography m;
        for (std::size_t i = 0; i < 9; ++i)
            m.M[i] = h[i / 3][i % 3].get<double>();
        return m.Map(p);
    }
    // The facade's vertical at world x, through the report's homography:
    // its angle from vertical, degrees.
    double Lean(const json& h, double x) const {
        // Two points on the facade's vertical at world x, projected at the facade's distance and
        // then mapped through the homography.
        const TPlanePoint a = Through(h, *scenes::Project(camera_, x, -8, scenes::TFacade{}.Distance));
        const TPlanePoint b = Through(h, *scenes::Project(camera_, x, -1, scenes::TFacade{}.Distance));
        // abs on both differences keeps the angle between 0 and 90 degrees whichever way the
        // segment points; 0 means perfectly upright.
        return std::atan2(std::abs(b.X - a.X), std::abs(b.Y - a.Y)) / kDeg;
    }

    fs::path dir_;
    scenes::TCamera camera_;
};

} // namespace

// Vertical mode should correct roll and pitch, leave yaw at exactly 0, and describe the output
// through the report's homography and corners.
TEST_F(UprightRun, TheReportTellsTheCorrectionAndItsHomographyMakesTheOutput) {
    const std::vector<json> lines = Report({Path("facade.jpg"), Path("clouds.jpg"), "-o", Path("."), "--format", "png",
                                            "--upright", "vertical", "--long-side", "640"});
    ASSERT_EQ(lines.size(), 2u);
    const json& facade = lines[0];
    ASSERT_TRUE(facade["upright"].is_object()) << facade.dump();
    const json& u = facade["upright"];
    EXPECT_EQ(u["mode"], "vertical");
    EXPECT_EQ(u["applied"], true);
    EXPECT_NEAR(u["roll"].get<double>(), camera_.Roll, 0.3);
    EXPECT_EQ(u["yaw"].get<double>(), 0);
    EXPECT_GT(u["pitch"].get<double>(), 5);
    EXPECT_GT(u["lines"].get<int>(), 5);
    EXPECT_GE(u["confidence"].get<double>(), 0.35);
    EXPECT_LE(u["confidence"].get<double>(), 1);
    EXPECT_EQ(facade["model"], "perspective");
    for (const double x : {-5.0, 0.0, 5.0})
        EXPECT_LT(Lean(u["homography"], x), 0.3) << x;
    // The output is the size the report gives, and with the crop the photo
    // covers all of it: its corners land on or beyond the output's.
    const int w = facade["width"], h = facade["height"];
    TBitmap32 made;
    made.LoadFromFile(Path("facade.png"));
    EXPECT_EQ(made.Width(), w);
    EXPECT_EQ(made.Height(), h);
    EXPECT_EQ(std::max(w, h), 640);
    const json& c = facade["corners"];
    // The report lists corners as left-top, right-top, left-bottom, right-bottom; taking 0, 1, 3,
    // 2 walks around the outline.
    const TPlanePoint ring[4] = {{c[0][0], c[0][1]}, {c[1][0], c[1][1]}, {c[3][0], c[3][1]}, {c[2][0], c[2][1]}};
    for (const TPlanePoint corner : {TPlanePoint{0, 0}, {double(w), 0}, {0, double(h)}, {double(w), double(h)}})
        for (int i = 0; i < 4; ++i) {
            const TPlanePoint a = ring[i], b = ring[(i + 1) % 4];
            // The ring runs clockwise on screen: the inside is on the right of each side.
            const double inside =
                ((b.X - a.X) * (corner.Y - a.Y) - (b.Y - a.Y) * (corner.X - a.X)) / std::hypot(b.X - a.X, b.Y - a.Y);
            // A tolerance of 1e-3 px lets an output corner sit exactly on a side.
            EXPECT_GE(inside, -1e-3) << corner.X << "," << corner.Y << " outside side " << i;
        }
    // The photo's own corners through the homography are the report's corners.
    const TPlanePoint br = Through(u["homography"], {800, 600});
    EXPECT_NEAR(br.X, c[3][0].get<double>(), 1e-3);
    EXPECT_NEAR(br.Y, c[3][1].get<double>(), 1e-3);

    // Clouds: nothing agrees, the photo is only scaled, and the line says so.
    const json& clouds = lines[1];
    EXPECT_EQ(clouds["status"], "ok");
    EXPECT_EQ(clouds["upright"]["applied"], false);
    EXPECT_EQ(clouds["upright"]["roll"], 0);
    // 800 x 600 brought to a long side of 640 is a factor of 0.8, giving 640 x 480 and the
    // diagonal 0.8 matrix checked below.
    EXPECT_EQ(clouds["width"], 640);
    EXPECT_EQ(clouds["height"], 480);
    const json& scale = clouds["upright"]["homography"];
    EXPECT_EQ(scale, json::parse("[[0.8,0,0],[0,0.8,0],[0,0,1]]"));
    ASSERT_EQ(clouds["warnings"].size(), 1u);
    // rfind from position 0 tests that the warning starts with this prefix.
    EXPECT_EQ(clouds["warnings"][0].get<std::string>().rfind("upright not applied: ", 0), 0u);
}

// Full mode also corrects yaw, and with --upright-crop none the whole mapped photo must fit the
// output exactly.
TEST_F(UprightRun, FullWithoutTheCropKeepsTheWholePhotoAndLinesWithoutUprightSayNull) {
    const std::vector<json> lines = Report({Path("facade.jpg"), "-o", Path("whole.jpg"), "--upright", "full",
                                            "--upright-crop", "none", "--long-side", "640"});
    ASSERT_EQ(lines.size(), 1u);
    const json& u = lines[0]["upright"];
    EXPECT_EQ(u["mode"], "full");
    EXPECT_NEAR(u["yaw"].get<double>(), camera_.Yaw, 0.5);
    // Every corner of the photo lands inside the output, and the outline
    // touches each side.
    const double w = lines[0]["width"], h = lines[0]["height"];
    // Bounding box of the mapped photo corners, starting from values that any real corner
    // replaces.
    double left = 1e9, top = 1e9, right = -1e9, bottom = -1e9;
    for (const json& p : lines[0]["corners"]) {
        left = std::min(left, p[0].get<double>());
        top = std::min(top, p[1].get<double>());
        right = std::max(right, p[0].get<double>());
        bottom = std::max(bottom, p[1].get<double>());
    }
    // The box touches all four sides of the output, so none of the photo is cut off and no margin
    // is left on any side.
    EXPECT_NEAR(left, 0, 1e-6);
    EXPECT_NEAR(top, 0, 1e-6);
    EXPECT_NEAR(right, w, 1e-6);
    EXPECT_NEAR(bottom, h, 1e-6);

    // A run without --upright must report upright as null.
    const std::vector<json> plain = Report({Path("facade.jpg"), "-o", Path("plain.jpg"), "--long-side", "200"});
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_TRUE(plain[0]["upright"].is_null());
}

TEST_F(UprightRun, GuidesFromAManifestLineAreFollowedExactly) {
    // Projects a facade point at the facade's distance into the photo.
    auto at = [&](double x, double y) { return *scenes::Project(camera_, x, y, scenes::TFacade{}.Distance); };
    std::ostringstream guides;
    // With 17 significant digits the guide coordinates are written without rounding, so the guides
    // lie exactly on facade verticals.
    guides.precision(17);
    for (const double x : {-4.0, 3.0}) {
        const TPlanePoint a = at(x, -7), b = at(x, -1);
        // Guides are separated by a single space, each written as v:x1,y1,x2,y2.
        guides << (x < 0 ? "" : " ") << "v:" << a.X << "," << a.Y << "," << b.X << "," << b.Y;
    }
    // The guides come from the manifest line, not from the command line.
    std::ofstream(Path("batch.jsonl")) << json{{"input", Path("facade.jpg")}, {"guides", guides.str()}}.dump() << "\n";
    fs::create_directories(Path("out"));
    const std::vector<json> lines =
        Report({"--manifest", Path("batch.jsonl"), "-o", Path("out"), "--long-side", "320"});
    ASSERT_EQ(lines.size(), 1u);
    const json& u = lines[0]["upright"];
    EXPECT_EQ(u["mode"], "guided");
    EXPECT_EQ(u["applied"], true);
    EXPECT_EQ(u["lines"], 2);
    // A limit of 1e-6 degrees requires exact guides to be followed exactly, not merely
    // approximately.
    EXPECT_LT(Lean(u["homography"], -4), 1e-6);
    EXPECT_LT(Lean(u["homography"], 3), 1e-6);
}

TEST_F(UprightRun, BadOptionsAndPhotosWithoutLines) {
    const struct {
        std::vector<std::string> args;
        const char* message;
    } refused[] = {
        {{"--upright", "sideways"}, "--upright: 'sideways' is not level, vertical, full, auto or none"},
        {{"--guides", "v:1,2,3,400"}, "--guides: two to four guides are needed, not 1"},
        {{"--upright", "auto", "--subject", "auto"},
         "--upright turns the whole photo: leave out --corners and --subject"},
    };
    // Each bad option is added to an otherwise valid one-photo run; exit 2 marks a usage error.
    for (const auto& c : refused) {
        std::vector<std::string> args = {Path("facade.jpg"), "-o", Path("x.jpg")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string err;
        EXPECT_EQ(RunCliArgs(args, &err), 2);
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
    // Guides that cannot hold fail that photo alone, with the reason.
    const std::vector<json> failed =
        Report({Path("facade.jpg"), "-o", Path("g.jpg"), "--guides", "v:100,50,110,550 v:100,550,700,60"}, 1);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0]["status"], "failed");
    EXPECT_NE(failed[0]["error"].get<std::string>().find("--guides: "), std::string::npos);

    // A tiny photo and a plain one: made as they are.
    TBitmap32 tiny;
    // A 20 x 14 white photo and a flat grey one give no lines to detect.
    tiny.SetSize(20, 14, clWhite);
    Write("tiny.jpg", tiny);
    TBitmap32 grey;
    grey.SetSize(300, 200, RGBToColor(128, 128, 128));
    Write("grey.jpg", grey);
    const std::vector<json> lines = Report({Path("tiny.jpg"), Path("grey.jpg"), "-o", Path("."), "--format", "png",
                                            "--upright", "auto", "--long-side", "100"});
    ASSERT_EQ(lines.size(), 2u);
    // Both photos are still made, with upright not applied and no lines counted.
    for (const json& line : lines) {
        EXPECT_EQ(line["status"], "ok");
        EXPECT_EQ(line["upright"]["applied"], false);
        EXPECT_EQ(line["upright"]["lines"], 0);
    }
}
