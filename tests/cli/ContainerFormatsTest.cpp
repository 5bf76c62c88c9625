// HEIF, WebP and TIFF through the whole command line: the metadata of each
// container lands in every output format as exiftool and exiv2 read it, a
// HEIF's turn is applied once, the TIFF output holds the PNG's pixels and
// the print resolution, and each page of a multi-page TIFF is an output.
#include "BitmapTestUtil.h"
#include "CliRunner.h"
#include "CliTestSupport.h"
#include "ContainerSamples.h"
#include "PhotoSteps.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

using namespace quadrata;
using namespace quadrata::cli;
using namespace quadrata::test;
namespace fs = std::filesystem;

namespace {

// Fixture for tests that drive the whole command line against containers made by outside tools.
// SetUp skips a test when any of the four tools is missing. Every file a test makes goes through
// Path, so all of a test's inputs and outputs share one scratch directory.
class ContainerFormats : public ::testing::Test {
protected:
    // GTEST_SKIP here stops the test body from running at all, so no test fails for lack of a
    // tool.
    void SetUp() override {
        for (const char* tool : {"convert", "exiftool", "exiv2", "cwebp"})
            if (!HaveTool(tool))
                GTEST_SKIP() << tool << " is not installed";
    }

    // Folders and nested names such as "out/x.jpg" also resolve through this, under the same
    // scratch directory.
    std::string Path(const std::string& name) const { return dir_.File(name); }

    // Returns 2 when the arguments fail to parse; err then holds the parse message instead of the
    // run's standard error.
    int Run(std::vector<std::string> args, std::string* err = nullptr) const { return RunCliArgs(args, err); }

    // Lists bare file names, one level deep, so tests can compare the set against expected names;
    // std::filesystem throws if the folder does not exist.
    std::set<std::string> Files(const std::string& folder) const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(Path(folder)))
            names.insert(e.path().filename().string());
        return names;
    }

    // A camera JPEG with the metadata every output must carry.
    std::string CameraJpeg(const std::string& name, int orientation = 1) const {
        // The profile is written first because the exiftool command below reads it back through
        // '<='.
        const std::string jpg = Path(name);
        WriteBytes(Path("profile.icc"), SmallIccProfile("Test profile"));
        // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions that
        // return void.
        EXPECT_TRUE(RunQuiet("convert -size 160x120 plasma:fractal -seed 9 -quality 95 " + jpg));
        // The '#' makes exiftool take Orientation as a number; 1 is upright and 6 stores the
        // picture turned a quarter, so a 160x120 file shows as 120x160.
        EXPECT_TRUE(RunQuiet("exiftool -q -overwrite_original -Make='Quadrata Test Cam' -Model=QT-1 "
                             "-DateTimeOriginal='2024:05:06 07:08:09' -GPSLatitude=35.5 -GPSLatitudeRef=N "
                             "-GPSLongitude=139.75 -GPSLongitudeRef=E -XMP-dc:Title=Harbour -Orientation#=" +
                             std::to_string(orientation) + " '-icc_profile<=" + Path("profile.icc") + "' " + jpg));
        return jpg;
    }

    // The camera JPEG as a HEIC: its pixels, Exif block, XMP and profile.
    std::string CameraHeic(const std::string& jpg, const std::string& name, int turn = 1) const {
        THeifSample sample;
        sample.Orientation = turn;
        const std::string exif = RunText("exiftool -b -exif " + jpg);
        // More than 8 bytes rules out an empty or header-only Exif block before it is embedded.
        EXPECT_GT(exif.size(), 8u);
        sample.Exif.assign(exif.begin(), exif.end());
        sample.Xmp = RunText("exiftool -b -xmp " + jpg);
        sample.Icc = SmallIccProfile("Test profile");
        TBitmap32 pixels;
        pixels.LoadFromFile(jpg);
        // The HEIF keeps the JPEG's pixels as stored; sample.Orientation carries the turn that
        // opening must apply.
        EXPECT_TRUE(WriteHeif(Path(name), pixels, sample));
        return Path(name);
    }

    TScratchDir dir_;
};

// Three sources times three formats gives nine runs, each checked by both readers.
TEST_F(ContainerFormats, MetadataLandsInEveryOutputFromEveryContainer) {
    const std::string jpg = CameraJpeg("camera.jpg");
    ASSERT_TRUE(RunQuiet("cwebp -quiet -q 90 -metadata all " + jpg + " -o " + Path("camera.webp")));
    ASSERT_TRUE(RunQuiet("convert " + jpg + " -compress LZW " + Path("camera.tif")));
    // The TIFF gets the same tags in its own directories.
    ASSERT_TRUE(RunQuiet("exiftool -q -overwrite_original -TagsFromFile " + jpg +
                         " -all:all '-icc_profile<=" + Path("profile.icc") + "' " + Path("camera.tif")));
    const std::string heic = CameraHeic(jpg, "camera.heic");
    const struct {
        const char* output;
        const char* title; // the XMP title, which a PNG does not carry
    } outputs[] = {{"jpg", "Harbour"}, {"png", "-"}, {"tiff", "Harbour"}};
    // All three sources share the stem "camera", so the folder is cleared each pass to make sure
    // the file checked came from this run.
    for (const std::string& source : {heic, Path("camera.webp"), Path("camera.tif")})
        for (const auto& o : outputs) {
            SCOPED_TRACE(source + " -> " + o.output);
            const std::string folder = Path(std::string("out-") + o.output);
            fs::remove_all(folder);
            fs::create_directories(folder);
            std::string err;
            ASSERT_EQ(Run({source, "-o", folder, "--format", o.output, "--long-side", "100"}, &err), 0) << err;
            // The "tiff" format writes a ".tif" extension, so the output name cannot simply reuse
            // the format name.
            const std::string ext = std::string(o.output) == "tiff" ? ".tif" : std::string(".") + o.output;
            const std::string out = folder + "/" + fs::path(source).stem().string() + ext;
            ASSERT_TRUE(fs::exists(out)) << out;
            // -n gives raw numbers (Orientation 1, latitude 35.5) and -T prints one tab-separated
            // line, with "-" for a missing tag, which is the PNG's title.
            EXPECT_EQ(RunText("exiftool -n -T -Make -Model -DateTimeOriginal -GPSLatitude -GPSLongitude -Orientation "
                              "-ProfileDescription -XMP-dc:Title '" +
                              out + "'"),
                      std::string("Quadrata Test Cam\tQT-1\t2024:05:06 07:08:09\t35.5\t139.75\t1\tTest profile\t") +
                          o.title + "\n");
            // exiv2 prints the values in its own tag order, not in the order of the -g options.
            EXPECT_EQ(RunText("exiv2 -Pv -g Exif.Image.Model -g Exif.GPSInfo.GPSLatitudeRef -g "
                              "Exif.Photo.DateTimeOriginal '" +
                              out + "' 2>/dev/null"),
                      "QT-1\n2024:05:06 07:08:09\nN\n");
        }
}

// The HEIF turns its pixels upright itself; the Exif orientation it carries
// tells of that same turn and must not turn the photo a second time.
TEST_F(ContainerFormats, HeifTurnIsAppliedOnceAndItsOrientationReset) {
    const std::string jpg = CameraJpeg("turned.jpg", 6);
    const std::string heic = CameraHeic(jpg, "turned.heic", 6);
    // Opening applies the turn: the 160x120 pixels come out 120x160, and Orientation is 0, so
    // nothing is left to turn again.
    const TOpenedPhoto photo = OpenPhotoFile(heic);
    EXPECT_EQ(photo.Bitmap.Width(), 120);
    EXPECT_EQ(photo.Bitmap.Height(), 160);
    EXPECT_EQ(photo.Orientation, 0);
    std::string err;
    ASSERT_EQ(Run({heic, "-o", Path("upright.jpg"), "--long-side", "80"}, &err), 0) << err;
    TBitmap32 out;
    out.LoadFromFile(Path("upright.jpg"));
    // Long side 80 on 120x160 halves it to 60x80; a second turn would give 80x60.
    EXPECT_EQ(out.Width(), 60);
    EXPECT_EQ(out.Height(), 80);
    EXPECT_EQ(RunText("exiftool -n -s3 -Orientation " + Path("upright.jpg")), "1\n");
}

// A WebP's or TIFF's Exif orientation is applied like a JPEG's.
TEST_F(ContainerFormats, WebpAndTiffOrientationIsAppliedLikeAJpegs) {
    const std::string jpg = CameraJpeg("side.jpg", 6);
    ASSERT_TRUE(RunQuiet("cwebp -quiet -q 90 -metadata exif " + jpg + " -o " + Path("side.webp")));
    // The orientation is cleared here and then written into IFD0 alone, so the test reads only the
    // tag the program looks at.
    ASSERT_TRUE(RunQuiet("convert " + jpg + " -orient undefined -compress Zip " + Path("side.tif")));
    ASSERT_TRUE(RunQuiet("exiftool -q -overwrite_original -IFD0:Orientation#=6 " + Path("side.tif")));
    for (const std::string name : {"side.webp", "side.tif"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(OpenPhotoFile(Path(name)).Orientation, 6);
        const std::string out =
            Path(fs::path(name).stem().string() + "-" + fs::path(name).extension().string().substr(1) + ".png");
        std::string err;
        ASSERT_EQ(Run({Path(name), "-o", out, "--long-side", "80"}, &err), 0) << err;
        TBitmap32 b;
        b.LoadFromFile(out);
        EXPECT_EQ(b.Width(), 60);
        EXPECT_EQ(b.Height(), 80);
    }
}

TEST_F(ContainerFormats, TiffOutputHoldsThePngsPixelsAndThePrintResolution) {
    const std::string jpg = CameraJpeg("print.jpg");
    fs::create_directories(Path("png"));
    fs::create_directories(Path("tif"));
    // The subject corners are the picture's own corners, and the real size sets the shape. At
    // 100:80, long side 150 gives 150x120 rather than the source's 4:3.
    const std::vector<std::string> common = {"--long-side", "150",      "--subject",  "0,0 160,0 0,120 160,120",
                                             "--real-size", "100x80mm", "--contrast", "10"};
    // Both runs take identical options, so any difference in pixels would come from the TIFF
    // encoding.
    std::vector<std::string> toPng = {jpg, "-o", Path("png"), "--format", "png"},
                             toTif = {jpg, "-o", Path("tif"), "--format", "tiff"};
    toPng.insert(toPng.end(), common.begin(), common.end());
    toTif.insert(toTif.end(), common.begin(), common.end());
    std::string err;
    ASSERT_EQ(Run(toPng, &err), 0) << err;
    ASSERT_EQ(Run(toTif, &err), 0) << err;
    TBitmap32 png, tif;
    png.LoadFromFile(Path("png/print.png"));
    // LoadFromFile reports the format it detected, which proves the output really is a TIFF.
    EXPECT_EQ(tif.LoadFromFile(Path("tif/print.tif")), TPictureFormat::Tiff);
    ASSERT_EQ(tif.Width(), 150);
    ASSERT_EQ(tif.Height(), 120);
    EXPECT_EQ(Pixels(tif), Pixels(png));
    // 150 x 120 pixels over 10 x 8 cm: 15 per centimetre.
    EXPECT_EQ(RunText("exiftool -n -T -Compression -XResolution -YResolution -ResolutionUnit -ProfileDescription " +
                      Path("tif/print.tif")),
              "8\t15\t15\t3\tTest profile\n");
    // libtiff reads the whole file without a complaint.
    EXPECT_EQ(RunText("tiffinfo -D " + Path("tif/print.tif") + " 2>&1 >/dev/null"), "");
    // grep -c prints "0" even though it exits with failure, so the output text is what gets
    // compared.
    EXPECT_EQ(RunText("exiftool -validate -error -warning -a " + Path("tif/print.tif") + " | grep -c Error"), "0\n");
}

TEST_F(ContainerFormats, EachPageOfAMultiPageTiffBecomesAnOutputOfItsOwn) {
    // Pages are 120x80, 90x90 and 60x90. Long side 90 gives 90x60, and the other two keep their
    // size.
    ASSERT_TRUE(RunQuiet("convert -size 120x80 plasma:fractal -size 90x90 xc:teal -size 60x90 xc:orange "
                         "-compress Zip " +
                         Path("scan.tif")));
    ASSERT_TRUE(RunQuiet("convert -size 50x40 xc:navy png24:" + Path("single.png")));
    fs::create_directories(Path("out"));
    std::string err;
    ASSERT_EQ(Run({Path("scan.tif"), Path("single.png"), "-o", Path("out"), "--long-side", "90"}, &err), 0) << err;
    // A multi-page input gets "-pN" after its stem, a single-page one keeps its plain stem, and
    // the default format is JPEG.
    EXPECT_EQ(Files("out"), (std::set<std::string>{"scan-p1.jpg", "scan-p2.jpg", "scan-p3.jpg", "single.jpg"}));
    const struct {
        const char* name;
        std::int32_t w, h;
    } pages[] = {{"scan-p1.jpg", 90, 60}, {"scan-p2.jpg", 90, 90}, {"scan-p3.jpg", 60, 90}};
    for (const auto& p : pages) {
        SCOPED_TRACE(p.name);
        TBitmap32 b;
        b.LoadFromFile(Path(std::string("out/") + p.name));
        EXPECT_EQ(b.Width(), p.w);
        EXPECT_EQ(b.Height(), p.h);
    }

    // A manifest line without an output does the same.
    fs::create_directories(Path("listed"));
    // The line gives no output, so the -o folder applies and each page is still split out, as PNG.
    std::ofstream(Path("list.jsonl")) << "{\"input\": \"" << Path("scan.tif") << "\", \"format\": \"png\"}\n";
    ASSERT_EQ(Run({"--manifest", Path("list.jsonl"), "-o", Path("listed"), "--long-side", "90"}, &err), 0) << err;
    EXPECT_EQ(Files("listed"), (std::set<std::string>{"scan-p1.png", "scan-p2.png", "scan-p3.png"}));

    // One output file cannot hold three pages: the job fails and says why.
    EXPECT_EQ(Run({Path("scan.tif"), "-o", Path("one.jpg")}, &err), 1);
    EXPECT_NE(err.find("has 3 pages"), std::string::npos) << err;
    // The failed job leaves no partial file behind.
    EXPECT_FALSE(fs::exists(Path("one.jpg")));
}

} // namespace
