// Real camera files and the hostile samples of the shared fixtures folder.
#include "EditBitmapUtils.h"
#include "ExifTestUtil.h"
#include "ExifUtils.h"
#include "Fixtures.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quadrata;
using namespace quadrata::test;
namespace fs = std::filesystem;

namespace {

using Bytes_t = std::vector<std::uint8_t>;

// Returns names only, sorted, so the fixtures run in the same order whatever order the directory
// lists them in.
std::vector<std::string> filesIn(const fs::path& dir, const std::string& ext) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file() && e.path().extension() == ext)
            out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Every entry of part is in whole, unchanged (tags in skip excepted).
::testing::AssertionResult keepsEntries(const TIFDList& part, const TIFDList& whole,
                                        std::initializer_list<std::uint16_t> skip = {}) {
    // Each entry of whole may match only once, so two equal entries in part need two in whole.
    std::vector<bool> used(std::size_t(whole.Count()), false);
    for (int i = 0; i < part.Count(); ++i) {
        const TCustomIFDField& f = *part.Items(i);
        if (std::find(skip.begin(), skip.end(), f.Tag) != skip.end())
            continue;
        bool found = false;
        for (int j = 0; j < whole.Count() && !found; ++j)
            if (!used[std::size_t(j)] && SameField(f, *whole.Items(j)))
                used[std::size_t(j)] = found = true;
        if (!found)
            return ::testing::AssertionFailure() << "entry 0x" << std::hex << f.Tag << " lost or changed";
    }
    return ::testing::AssertionSuccess();
}

struct ToolResult {
    int status = -1;
    std::string output;
};

bool haveTool(const char* name) {
    // The shell's command -v exits 0 only when it finds the program. Its output is discarded.
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

ToolResult runTool(const std::string& command) {
    ToolResult r;
    // stderr is merged into the output, so the tools' warnings and errors are searched too.
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p)
        return r;
    std::array<char, 4096> buf;
    std::size_t n;
    // Reads 4096 bytes at a time until end of file.
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0)
        r.output.append(buf.data(), n);
    const int status = pclose(p);
    // A tool ended by a signal gives status -1, as a failed popen does.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// exiv2 reports a maker note whose inner offsets counted from its old place
// as an invalid directory; that loss is expected (the maker note's bytes are
// carried, its inner structure is not). Any other error is a fault.
bool onlyMakerNoteErrors(const std::string& output) {
    // The captured group is the name of the directory exiv2 refused to read.
    static const std::regex makerNote(R"(Error: Directory (\w+) with \d+ entries considered invalid; not read\.)");
    // exiv2's names for the standard directories. An invalid-directory error naming any of these
    // is not a maker note loss.
    static const std::set<std::string> standard = {"Image", "Photo", "GPSInfo", "Iop", "Thumbnail", "Image2"};
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        // Lines without "Error", such as warnings, are ignored.
        if (line.find("Error") == std::string::npos)
            continue;
        std::smatch m;
        // Any error line of another form fails the check, and so does one naming a standard
        // directory. "Directory Photo with 40 entries considered invalid" fails, while the same
        // line for a maker note's own directory name passes.
        if (!std::regex_search(line, m, makerNote) || standard.count(m[1].str()))
            return false;
    }
    return true;
}

class TempDir {
public:
    // One folder per process id, created with its parents if needed. The destructor removes it
    // with its contents, also when an ASSERT ends the test early.
    TempDir() : path_(fs::temp_directory_path() / ("quadrata-exif-" + std::to_string(getpid()))) {
        fs::create_directories(path_);
    }
    ~TempDir() { fs::remove_all(path_); }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

// The Save command's road: encode the picture, put the patched source block
// in, then rebuild the Exif block.
TMemoryStream saveLikeTheProgram(const std::string& file, TBitmap32& picture) {
    // Decoding first fills picture, whose size the block is then patched with.
    picture.LoadFromFile(file);
    TMemoryStream exifStream;
    // Collects all APP1 payloads of the source, joined in file order.
    ReadJpegSegmentsFromFile(exifStream, file, kMarkerAPP1);
    TMemoryStream jpeg;
    picture.SaveToJpegStream(jpeg, 94);
    if (exifStream.Size() > 0) {
        // The patch works on a copy. UpdateImageSize and SetOrientation overwrite values in place
        // without changing the block's size.
        TMemoryStream block = exifStream;
        const TExifInfo info;
        info.UpdateImageSize(block, picture.Width(), picture.Height());
        info.SetOrientation(block, 1);
        // The patched source block is written into the new JPEG as its APP1.
        ReplaceJpegSegment(jpeg, block.Memory(), block.Size(), kMarkerAPP1);
    }
    // The rebuild adds a thumbnail whose longer side is 120 and sets the text fields. The last of
    // them is read back below as Artist.
    EXPECT_TRUE(UpdateExifForSave(jpeg, 120, 50, "(c) Test", "Quadrata", "Tester"));
    return jpeg;
}

// ---------------------------------------------------------------------------
// Real camera files

struct ManifestRow {
    // Holds columns 0 and 4 to 8 of MANIFEST.tsv; columns 1 to 3 are not read.
    std::string file, byteOrder, orientation, gps, makernote, thumbnail;
};

std::vector<ManifestRow> readManifest() {
    std::ifstream in(Fixture("MANIFEST.tsv"));
    std::vector<ManifestRow> rows;
    std::string line;
    // The first line is the header and is skipped.
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::vector<std::string> cols;
        std::stringstream ss(line);
        std::string c;
        while (std::getline(ss, c, '\t'))
            cols.push_back(c);
        // Rows with fewer than nine columns, or not naming a .jpg, are skipped.
        if (cols.size() > 8 && cols[0].ends_with(".jpg"))
            rows.push_back({cols[0], cols[4], cols[5], cols[6], cols[7], cols[8]});
    }
    return rows;
}

TEST(ExifRealFiles, EveryCameraFileParsesAsDescribed) {
    QUADRATA_REQUIRE_FIXTURES();
    const std::vector<ManifestRow> rows = readManifest();
    // One row per file; a file without a row, or a row without a file, changes the count.
    ASSERT_EQ(rows.size(), filesIn(FixturesDir(), ".jpg").size());
    for (const ManifestRow& row : rows) {
        SCOPED_TRACE(row.file);
        TMemoryStream block;
        ASSERT_TRUE(ReadJpegSegmentsFromFile(block, Fixture(row.file), kMarkerAPP1));
        TExifData exif;
        // A byte order of "-" marks a file without an Exif block. Loading must then fail, and
        // nothing else is checked.
        const bool hasExif = row.byteOrder != "-";
        EXPECT_EQ(exif.LoadFromStream(block), hasExif);
        if (!hasExif)
            continue;
        // Bytes 6 and 7, after "Exif" and its two zeros, are II or MM.
        EXPECT_EQ(std::string(block.Data().begin() + 6, block.Data().begin() + 8), row.byteOrder);
        EXPECT_EQ(TExifInfo().GetOrientation(block), std::stoi(row.orientation));
        EXPECT_EQ(exif.GPSIFD.Count() > 0, row.gps != "n");
        EXPECT_EQ(exif.ExifIFD.Find(0x927C) != nullptr, row.makernote.starts_with("y"));
        std::size_t thumb = 0;
        // A thumbnail field starting "y (" gives its byte count. For "y (5120" the text after the
        // first three characters parses to 5120, since std::stoul stops at the first non-digit.
        // "stub" means 4 bytes; anything else means none.
        if (row.thumbnail.starts_with("y ("))
            thumb = std::stoul(row.thumbnail.substr(3));
        else if (row.thumbnail.starts_with("stub"))
            thumb = 4;
        EXPECT_EQ(exif.Thumbnail.Size(), thumb);
    }
}

TEST(ExifRealFiles, ParseSaveParseKeepsEveryEntry) {
    QUADRATA_REQUIRE_FIXTURES();
    for (const std::string& name : filesIn(FixturesDir(), ".jpg")) {
        SCOPED_TRACE(name);
        TMemoryStream file;
        file.LoadFromFile(Fixture(name));
        // original and model are loaded separately, so whatever saving does to model cannot change
        // the reference it is compared with.
        TExifData original, model;
        if (!original.LoadFromJpegStream(file))
            continue;
        // Loading moved the stream, so it is rewound for the second load.
        file.Seek(0);
        ASSERT_TRUE(model.LoadFromJpegStream(file));
        // Written both little- and big-endian; each must read back the same entries.
        for (const bool big : {false, true}) {
            TMemoryStream saved;
            ASSERT_TRUE(model.SaveToStream(saved, big));
            TExifData again;
            ASSERT_TRUE(again.LoadFromStream(saved));
            // Pointer and thumbnail offset/length tags hold positions chosen by the writer, so
            // they are skipped. ExifVersion and the Interop pointer are skipped in the Exif
            // directory as well.
            EXPECT_TRUE(keepsEntries(original.IFD0, again.IFD0, {kTagExifIFDPointer, kTagGPSIFDPointer}));
            EXPECT_TRUE(
                keepsEntries(original.IFD1, again.IFD1, {kTagJPEGInterchangeFormat, kTagJPEGInterchangeFormatLength}));
            EXPECT_TRUE(keepsEntries(original.ExifIFD, again.ExifIFD, {kTagExifVersion, kTagInteropIFDPointer}));
            EXPECT_TRUE(keepsEntries(original.InteropIFD, again.InteropIFD));
            // Interop entries must match one to one, not merely be found.
            EXPECT_EQ(again.InteropIFD.Count(), original.InteropIFD.Count());
            EXPECT_TRUE(keepsEntries(original.GPSIFD, again.GPSIFD));
            // These two counts are compared with model, the object that was saved, rather than
            // with original.
            EXPECT_EQ(again.IFD0.Count(), model.IFD0.Count());
            EXPECT_EQ(again.ExifIFD.Count(), model.ExifIFD.Count());
            EXPECT_EQ(again.Thumbnail, original.Thumbnail);
        }
    }
}

TEST(ExifRealFiles, SavedFilesKeepCameraEntriesAndReadCleanlyElsewhere) {
    QUADRATA_REQUIRE_FIXTURES();
    // Without either tool the test still runs; only the reader's own checks apply.
    const bool exiftool = haveTool("exiftool"), exiv2 = haveTool("exiv2");
    if (!exiftool || !exiv2)
        std::fprintf(stderr, "note: exiftool or exiv2 missing; saved files are checked by this parser only\n");
    TempDir dir;
    for (const std::string& name : filesIn(FixturesDir(), ".jpg")) {
        SCOPED_TRACE(name);
        TMemoryStream file;
        file.LoadFromFile(Fixture(name));
        TExifData source;
        // Files without an Exif block still go through the save. hadExif gates the checks on kept
        // camera entries.
        const bool hadExif = source.LoadFromJpegStream(file);

        TBitmap32 picture;
        TMemoryStream jpeg = saveLikeTheProgram(Fixture(name), picture);
        const std::string out = dir.File(name);
        jpeg.SaveToFile(out);

        TExifData saved;
        ASSERT_TRUE(saved.LoadFromJpegStream(jpeg));
        TMemoryStream block;
        jpeg.Seek(0);
        ASSERT_TRUE(ReadJpegSegments(block, jpeg, kMarkerAPP1));
        // The block keeps the source's byte order, which its maker note is read in.
        EXPECT_EQ(block.Memory()[6], hadExif && source.BigEndian ? 'M' : 'I');
        const TCustomIFDField* orientation = source.IFD0.Find(kTagOrientation);
        const bool shortOrientation = orientation && orientation->GetFieldType() == kExifTypeShort;
        // GetOrientation reads only a SHORT Orientation, so 1 is expected only when the source had
        // one; otherwise 0.
        EXPECT_EQ(TExifInfo().GetOrientation(block), shortOrientation ? 1 : 0);

        // Sizes and thumbnail.
        const auto& px = dynamic_cast<const TIFDField_LONG&>(*saved.ExifIFD.Find(kTagPixelXDimension));
        const auto& py = dynamic_cast<const TIFDField_LONG&>(*saved.ExifIFD.Find(kTagPixelYDimension));
        EXPECT_EQ(px.Values, std::vector<std::uint32_t>{std::uint32_t(picture.Width())});
        EXPECT_EQ(py.Values, std::vector<std::uint32_t>{std::uint32_t(picture.Height())});
        TBitmap32 thumb;
        saved.Thumbnail.Seek(0);
        thumb.LoadFromJpegStream(saved.Thumbnail);
        // The thumbnail is scaled to 120 on its longer side.
        EXPECT_EQ(std::max(thumb.Width(), thumb.Height()), 120);

        // Camera entries survive unchanged.
        if (hadExif) {
            // Make, Model and DateTime in IFD0, then DateTimeOriginal, must be identical whenever
            // the source has them.
            for (const std::uint16_t tag : {std::uint16_t(0x010F), std::uint16_t(0x0110), std::uint16_t(0x0132)})
                if (const TCustomIFDField* f = source.IFD0.Find(tag)) {
                    ASSERT_NE(saved.IFD0.Find(tag), nullptr);
                    EXPECT_TRUE(SameField(*f, *saved.IFD0.Find(tag)));
                }
            if (const TCustomIFDField* f = source.ExifIFD.Find(0x9003)) { // DateTimeOriginal
                ASSERT_NE(saved.ExifIFD.Find(0x9003), nullptr);
                EXPECT_TRUE(SameField(*f, *saved.ExifIFD.Find(0x9003)));
            }
            // Every GPS entry is kept, and none is added.
            EXPECT_TRUE(keepsEntries(source.GPSIFD, saved.GPSIFD));
            EXPECT_EQ(saved.GPSIFD.Count(), source.GPSIFD.Count());
        }
        EXPECT_EQ(dynamic_cast<const TIFDField_ASCII&>(*saved.IFD0.Find(kTagArtist)).Text(), "Tester");

        if (exiftool) {
            // Values at odd offsets and tags the camera left out are reported
            // as warnings; errors must not appear.
            const ToolResult check = runTool("exiftool -validate -warning -a -G1 '" + out + "'");
            EXPECT_EQ(check.status, 0) << check.output;
            EXPECT_EQ(check.output.find("Error"), std::string::npos) << check.output;
            const ToolResult tags = runTool("exiftool -a -G1 -s '" + out + "'");
            EXPECT_EQ(tags.status, 0) << tags.output;
            // The -s -G1 layout pads group and tag names to fixed columns, so the spacing in these
            // strings must match exactly.
            EXPECT_NE(tags.output.find("[IFD0]          Artist                          : Tester"), std::string::npos)
                << tags.output;
            EXPECT_NE(tags.output.find("[IFD1]          ThumbnailImage"), std::string::npos) << tags.output;
            // 0x010F is Make.
            if (source.IFD0.Find(0x010F)) {
                EXPECT_NE(tags.output.find("[IFD0]          Make "), std::string::npos) << tags.output;
            }
            // 0x0002 is GPSLatitude.
            if (source.GPSIFD.Find(0x0002)) {
                EXPECT_NE(tags.output.find("[GPS]           GPSLatitude "), std::string::npos) << tags.output;
            }
        }
        if (exiv2) {
            // -pa prints every tag with its type and value.
            const ToolResult r = runTool("exiv2 -pa '" + out + "'");
            EXPECT_EQ(r.status, 0) << r.output;
            EXPECT_TRUE(onlyMakerNoteErrors(r.output)) << r.output;
            EXPECT_NE(r.output.find("Exif.Photo.PixelXDimension"), std::string::npos) << r.output;
            EXPECT_NE(r.output.find("Exif.Thumbnail.JPEGInterchangeFormatLength"), std::string::npos) << r.output;
            if (shortOrientation) {
                // Checked only where the source orientation was SHORT, since only then was it set
                // to 1.
                EXPECT_NE(r.output.find("Exif.Image.Orientation                       Short       1  top, left"),
                          std::string::npos)
                    << r.output;
            }
            if (source.IFD0.Find(0x010F)) {
                EXPECT_NE(r.output.find("Exif.Image.Make"), std::string::npos) << r.output;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Hostile samples

struct BadCase {
    const char* file;
    bool segments;             // ReadJpegSegmentsFromFile
    bool parsed;               // LoadFromStream on the collected block
    std::uint16_t orientation; // TExifInfo::GetOrientation
    std::size_t thumbnail;     // bytes copied into the model
};

// Outcomes as this reader defines them: "exif"/"EXIF" identifiers are
// accepted; LoadFromStream does not look at the 42 but needs two zero bytes
// after "Exif", while TExifInfo does the opposite; only a SHORT Orientation in
// IFD0 is read; APP1 payloads are joined in file order and only the front is
// interpreted.
const BadCase kBadCases[] = {
    {"ctrl_valid_ii.jpg", true, true, 1, 343},
    {"ctrl_valid_mm.jpg", true, true, 1, 343},
    {"exif_ascii_count0.jpg", true, true, 1, 343},
    {"exif_ascii_count_huge.jpg", true, true, 1, 343},
    {"exif_ascii_no_nul.jpg", true, true, 1, 343},
    {"exif_byteorder_IM.jpg", true, true, 0, 343},
    {"exif_byteorder_lies.jpg", true, false, 0, 0},
    {"exif_exififd_count_8224.jpg", true, true, 1, 343},
    {"exif_exifptr_oob.jpg", true, true, 1, 343},
    {"exif_exifptr_wrong_type.jpg", true, true, 1, 343},
    {"exif_gps_denominators0.jpg", true, true, 1, 343},
    {"exif_gps_lat_count1.jpg", true, true, 1, 343},
    {"exif_gpsptr_oob.jpg", true, true, 1, 343},
    {"exif_gpsptr_to_exififd.jpg", true, true, 1, 343},
    {"exif_ident_lowercase.jpg", true, true, 1, 343},
    {"exif_ident_nul_ff.jpg", true, false, 1, 0},
    {"exif_ident_one_nul.jpg", true, false, 0, 0},
    {"exif_ident_xmp_like.jpg", true, false, 0, 0},
    {"exif_ifd0_count_ffff.jpg", true, true, 1, 0},
    {"exif_ifd0_count_zero.jpg", true, false, 0, 0},
    {"exif_ifd0_off_eq_size.jpg", true, false, 0, 0},
    {"exif_ifd0_off_huge.jpg", true, false, 0, 0},
    {"exif_ifd0_off_inside_header.jpg", true, false, 0, 0},
    {"exif_ifd0_off_last_byte.jpg", true, false, 0, 0},
    {"exif_ifd0_off_zero.jpg", true, true, 0, 0},
    {"exif_ii_magic_swapped.jpg", true, true, 0, 343},
    {"exif_loop_exififd_contains_self_ptr.jpg", true, true, 1, 343},
    {"exif_loop_exifptr_to_ifd0.jpg", true, true, 1, 343},
    {"exif_loop_ifd0_next_self.jpg", true, true, 1, 0},
    {"exif_loop_ifd1_next_self.jpg", true, true, 1, 343},
    {"exif_loop_ifd1_to_ifd0.jpg", true, true, 1, 343},
    {"exif_mm_magic0.jpg", true, true, 0, 343},
    {"exif_mm_magic43.jpg", true, true, 0, 343},
    {"exif_near_64k_app1.jpg", true, true, 1, 343},
    {"exif_next_ptr_truncated.jpg", true, true, 1, 0},
    {"exif_pixeldim_huge.jpg", true, true, 1, 343},
    {"exif_rational_count_wraps.jpg", true, true, 1, 343},
    {"exif_rational_denominator0.jpg", true, true, 1, 343},
    {"exif_type_0.jpg", true, true, 1, 343},
    {"exif_type_13.jpg", true, true, 1, 343},
    {"exif_type_250.jpg", true, true, 1, 343},
    {"exif_value_off_wraps.jpg", true, true, 1, 343},
    {"exif_value_straddles_end.jpg", true, true, 1, 343},
    {"jpg_app1_4_bytes.jpg", true, false, 0, 0},
    {"jpg_app1_exif_ident_only.jpg", true, false, 0, 0},
    {"jpg_app1_len_0.jpg", false, false, 0, 0},
    {"jpg_app1_len_1.jpg", false, false, 0, 0},
    {"jpg_app1_len_2_empty.jpg", true, false, 0, 0},
    {"jpg_app1_len_past_eof.jpg", false, false, 0, 0},
    {"jpg_empty.jpg", false, false, 0, 0},
    {"jpg_fill_ff_before_marker.jpg", true, true, 1, 343},
    {"jpg_no_eoi.jpg", true, true, 1, 343},
    {"jpg_not_jpeg.jpg", false, false, 0, 0},
    {"jpg_sof_20000x20000.jpg", true, false, 0, 0},
    {"jpg_sof_65500x65500.jpg", true, false, 0, 0},
    {"jpg_sof_65535x65535.jpg", true, false, 0, 0},
    {"jpg_sof_height0.jpg", true, false, 0, 0},
    {"jpg_sof_width0.jpg", true, false, 0, 0},
    {"jpg_soi_only.jpg", false, false, 0, 0},
    {"jpg_trailing_garbage.jpg", true, true, 1, 343},
    {"jpg_trunc_before_sos.jpg", false, false, 0, 0},
    {"jpg_trunc_in_app1_body.jpg", false, false, 0, 0},
    {"jpg_trunc_in_app1_len.jpg", false, false, 0, 0},
    {"jpg_trunc_mid_scan.jpg", false, true, 1, 343}, // cut inside SOF: APP1 already collected
    {"orient_as_long_6_ii.jpg", true, true, 0, 343},
    {"orient_as_long_6_mm.jpg", true, true, 0, 343},
    {"orient_ascii_type.jpg", true, true, 0, 343},
    {"orient_count2.jpg", true, true, 6, 343},
    {"orient_only_in_ifd1.jpg", true, true, 0, 343},
    {"orient_short_right_justified_mm.jpg", true, true, 0, 343},
    {"orient_value_0.jpg", true, true, 0, 343},
    {"orient_value_65535.jpg", true, true, 65535, 343},
    {"orient_value_9.jpg", true, true, 9, 343},
    {"thumb_len_oob.jpg", true, true, 1, 0},
    {"thumb_len_plus1.jpg", true, true, 1, 0},
    {"thumb_len_zero.jpg", true, true, 1, 0},
    {"thumb_not_jpeg.jpg", true, true, 1, 343},
    {"thumb_off_into_ifd0.jpg", true, true, 1, 343},
    {"thumb_off_oob.jpg", true, true, 1, 0},
    {"thumb_off_plus_len_wraps.jpg", true, true, 1, 0},
    {"thumb_stub_4bytes.jpg", true, true, 1, 4},
    {"two_exif_app1_or6_then_or3.jpg", true, true, 6, 343},
    {"xmp_before_exif_or8.jpg", true, true, 8, 343}, // the XMP segment in front is left out
};

TEST(ExifHostileFiles, EverySampleGivesItsExpectedOutcome) {
    QUADRATA_REQUIRE_FIXTURES();
    // Samples are found by listing the folder, so a sample added without a table row fails the
    // lookup below.
    const fs::path bad = FixturesDir() / "bad";
    std::map<std::string, const BadCase*> byName;
    for (const BadCase& c : kBadCases)
        byName[c.file] = &c;
    std::set<std::string> seen;
    for (const auto& entry : fs::directory_iterator(bad)) {
        const std::string name = entry.path().filename().string();
        // The index and the scripts beside the samples are not samples.
        if (name == "INDEX.tsv" || entry.path().extension() == ".py")
            continue;
        SCOPED_TRACE(name);
        TMemoryStream block;
        // Every step runs for every sample before any expectation, so an exception or crash on any
        // input fails the whole test.
        const bool segments = ReadJpegSegmentsFromFile(block, entry.path().string(), kMarkerAPP1);
        TExifData exif;
        const bool parsed = exif.LoadFromStream(block);
        const TExifInfo info;
        const std::uint16_t orientation = info.GetOrientation(block);
        // The patch works on a copy and must keep its length, because both functions overwrite
        // values in place.
        TMemoryStream patched = block;
        info.UpdateImageSize(patched, 640, 480);
        info.SetOrientation(patched, 1);
        EXPECT_EQ(patched.Size(), block.Size());
        TMemoryStream saved;
        // A model that loaded must also save.
        if (parsed) {
            EXPECT_TRUE(exif.SaveToStream(saved, false));
        }

        // Samples in other formats still go through the steps above, but only the empty result is
        // checked.
        if (entry.path().extension() != ".jpg") {
            EXPECT_FALSE(segments); // PNG and BMP samples have no SOI
            EXPECT_EQ(block.Size(), 0u);
            continue;
        }
        seen.insert(name);
        const auto it = byName.find(name);
        ASSERT_NE(it, byName.end()) << "no expected outcome for this sample";
        const BadCase& c = *it->second;
        EXPECT_EQ(segments, c.segments);
        EXPECT_EQ(parsed, c.parsed);
        EXPECT_EQ(orientation, c.orientation);
        EXPECT_EQ(exif.Thumbnail.Size(), c.thumbnail);
    }
    // Each table row needs a file; a row whose sample is gone leaves seen smaller.
    EXPECT_EQ(seen.size(), std::size(kBadCases));
}

TEST(ExifHostileFiles, SavingOverEverySampleGivesReadableSegments) {
    QUADRATA_REQUIRE_FIXTURES();
    // The source block of each sample goes into a fresh picture as the Save
    // command does it; the result must be one valid Exif block in APP1
    // segments of at most 65535 bytes, whatever the source held.
    TMemoryStream picture;
    {
        TBitmap32 bmp;
        bmp.SetSize(240, 180, clWhite);
        // A linear congruential generator with a fixed seed, so every run encodes the same noisy,
        // non-uniform picture.
        std::uint32_t seed = 12345;
        for (std::int32_t y = 0; y < bmp.Height(); ++y)
            for (std::int32_t x = 0; x < bmp.Width(); ++x) {
                seed = seed * 1664525u + 1013904223u;
                // The top 24 bits of the state go into the pixel, because the low bits of such a
                // generator repeat with short periods.
                bmp.ScanLine(y)[x] = seed >> 8;
            }
        bmp.SaveToJpegStream(picture, 90);
    }
    for (const BadCase& c : kBadCases) {
        SCOPED_TRACE(c.file);
        TMemoryStream source;
        try {
            // A missing sample throws ImagingError, which is reported as a failure. Damaged
            // content only gives a short or empty block.
            ReadJpegSegmentsFromFile(source, Fixture(std::string("bad/") + c.file), kMarkerAPP1);
        } catch (const ImagingError&) {
            FAIL() << "sample missing";
        }
        // Each sample starts from the same encoded picture.
        TMemoryStream jpeg = picture;
        // Samples whose reading gave nothing are saved without a source block.
        if (source.Size() > 0) {
            const TExifInfo info;
            info.UpdateImageSize(source, 240, 180);
            info.SetOrientation(source, 1);
            ASSERT_TRUE(ReplaceJpegSegment(jpeg, source.Memory(), source.Size(), kMarkerAPP1));
        }
        // A long Copyright text (written twice) adds to the nearly full sample.
        std::vector<std::string> warnings;
        // "(c) " plus 3000 letters makes 3004 characters, enough to push the nearly full sample
        // past the 65535-byte limit. The warnings list receives any notice of what was dropped.
        ASSERT_TRUE(UpdateExifForSave(jpeg, 120, 50, "(c) " + std::string(3000, 'x'), "", "x", &warnings));
        std::vector<Bytes_t> app1;
        for (const Segment& s : ListSegments(jpeg.Data()))
            if (s.marker == kMarkerAPP1)
                app1.push_back(s.payload);
        ASSERT_EQ(app1.size(), 1u); // never split
        TExifData exif;
        // The single APP1 payload must parse and must keep the Artist.
        ASSERT_TRUE(exif.LoadFromStream(app1[0]));
        EXPECT_NE(exif.IFD0.Find(kTagArtist), nullptr);
        if (std::string(c.file) == "exif_near_64k_app1.jpg") {
            // The camera's largest part gave way, and the user is told.
            ASSERT_FALSE(warnings.empty());
            EXPECT_NE(warnings[0].find("left out"), std::string::npos);
        } else {
            // Every other sample must fit with a thumbnail and without warnings. front() is
            // reached only when this check fails, that is, when the list is not empty.
            EXPECT_TRUE(warnings.empty()) << warnings.front();
            EXPECT_GT(exif.Thumbnail.Size(), 0u);
        }
    }
}

} // namespace
