// The camera photos of the shared corpus, saved by the program, must read the
// same in exiftool and exiv2 as their sources did: maker notes, the standard
// Exif entries (those a save rewrites aside), and no new complaint of either
// reader. Every corpus JPEG with a colour profile, XMP or IPTC (in a segment
// or a file trailer) keeps them. Runs when the corpus and the tools are
// present; prints the figures.
#include "CliRunner.h"
#include "Fixtures.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quadrata;
using namespace quadrata::cli;
using namespace quadrata::test;
namespace fs = std::filesystem;

namespace {

// What a command prints: its standard output, its standard error, or both.
// Readings keep the errors out: interleaved, a warning could land in the
// middle of a value.
enum class Streams { Out, Err, Both };
std::string run(const std::string& command, Streams AStreams = Streams::Both) {
    std::string out;
    const char* redirect = AStreams == Streams::Out   ? " 2>/dev/null"
                           : AStreams == Streams::Err ? " 2>&1 >/dev/null"
                                                      : " 2>&1";
    FILE* p = popen((command + redirect).c_str(), "r");
    if (!p)
        return out;
    std::array<char, 4096> buf;
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0)
        out.append(buf.data(), n);
    pclose(p);
    return out;
}

bool haveTool(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

using Readings = std::map<std::string, std::string>; // "Group:Tag" -> value

// exiftool's readings of many files at once: "======== path" opens a file,
// then "[Group] Tag : value" lines. Tags selects what is read.
std::map<std::string, Readings> exiftoolReadings(const std::vector<std::string>& files, const fs::path& argFile,
                                                 const std::string& tags = "-MakerNotes:all -EXIF:all") {
    {
        std::ofstream args(argFile);
        for (const std::string& f : files)
            args << f << "\n";
    }
    const std::string out = run("exiftool -G1 -a -s -n " + tags + " -@ '" + argFile.string() + "'", Streams::Out);
    std::map<std::string, Readings> all;
    Readings* current = nullptr;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("======== ", 0) == 0) {
            current = &all[line.substr(9)];
            continue;
        }
        const std::size_t close = line.find(']'), colon = line.find(" : ");
        if (!current || line.empty() || line[0] != '[' || close == std::string::npos || colon == std::string::npos)
            continue;
        std::string tag = line.substr(close + 1, colon - close - 1);
        tag.erase(0, tag.find_first_not_of(' '));
        tag.erase(tag.find_last_not_of(' ') + 1);
        (*current)[line.substr(1, close - 1) + ":" + tag] = line.substr(colon + 3);
    }
    return all;
}

// Where the Exif block's TIFF header lies in a JPEG file; 0 when there is none.
long exifPosition(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> d((std::istreambuf_iterator<char>(in)), {});
    std::size_t i = 2;
    while (i + 10 <= d.size() && d[i] == 0xFF) {
        const unsigned marker = d[i + 1], length = unsigned(d[i + 2]) << 8 | d[i + 3];
        if (marker == 0xE1 && std::equal(d.begin() + long(i) + 4, d.begin() + long(i) + 10, "Exif\0\0"))
            return long(i + 10);
        if (marker == 0xDA)
            break;
        i += 2 + length;
    }
    return 0;
}

// The maker-note directories exiv2 reads, and how many complaints it prints.
struct Exiv2Reading {
    std::set<std::string> noteGroups;
    int complaints = 0;
};
Exiv2Reading exiv2Reading(const std::string& path) {
    static const std::set<std::string> kStandard = {"Image",  "Photo",  "GPSInfo",   "Iop",       "Thumbnail",
                                                    "Image2", "Image3", "MakerNote", "SubImage1", "SubThumb1"};
    Exiv2Reading r;
    // The readings and the complaints come from separate runs, so that one
    // never lands inside the other.
    const std::string command = "exiv2 -pa -u -b '" + path + "'";
    std::istringstream lines(run(command, Streams::Out));
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("Exif.", 0) == 0) {
            const std::string group = line.substr(5, line.find('.', 5) - 5);
            if (!kStandard.count(group))
                r.noteGroups.insert(group);
        }
    }
    std::istringstream complaints(run(command, Streams::Err));
    for (std::string line; std::getline(complaints, line);)
        if (line.rfind("Warning:", 0) == 0 || line.rfind("Error:", 0) == 0)
            ++r.complaints;
    return r;
}

// Exif entries a save sets or drops on purpose.
const std::set<std::string> kRewritten = {
    "Orientation",     "ExifImageWidth",      "ExifImageHeight",  "Software",      "Artist",
    "Copyright",       "ExifVersion",         "ImageWidth",       "ImageHeight",   "XResolution",
    "YResolution",     "ResolutionUnit",      "YCbCrPositioning", "BitsPerSample", "PhotometricInterpretation",
    "SamplesPerPixel", "PlanarConfiguration", "YCbCrSubSampling", "StripOffsets",  "StripByteCounts",
    "RowsPerStrip",    "Compression",         "ModifyDate",       "SubfileType"};
const std::set<std::string> kExifGroups = {"IFD0", "IFD1", "ExifIFD", "GPS", "InteropIFD"};

struct Tally {
    long noteSame = 0, noteAll = 0, exifSame = 0, exifAll = 0;
    int exiv2Lost = 0, exiv2New = 0;
};

// Saves plain copies of Sources into OutDir (two photos at once) and pairs
// each source that made an output with it. A picture the program cannot
// decode (a 12-bit JPEG, a damaged file) makes no output and is left out,
// so that no reader is asked about a missing file.
struct TSaved {
    std::vector<std::string> Sources, Outputs;
    std::string Errors; // what the CLI printed on standard error
};
TSaved savePlainCopies(const std::vector<std::string>& Sources, const fs::path& OutDir) {
    std::vector<std::string> args = Sources;
    for (const char* a : {"-o", "", "--plain-copy", "--force", "--jobs", "2"})
        args.push_back(a);
    args[Sources.size() + 1] = OutDir.string();
    std::ostringstream out, err;
    RunCli(ParseCliOptions(args), out, err, false);
    TSaved saved;
    saved.Errors = err.str();
    for (const std::string& s : Sources) {
        const std::string o = (OutDir / fs::path(s).filename()).string();
        if (fs::exists(o)) {
            saved.Sources.push_back(s);
            saved.Outputs.push_back(o);
        }
    }
    return saved;
}

} // namespace

TEST(CorpusMetadata, CameraPhotosReadTheSameAfterASave) {
    const fs::path corpus = FixturesDir().parent_path() / "corpus";
    if (!fs::is_regular_file(corpus / "MANIFEST.tsv"))
        GTEST_SKIP() << "photo corpus not found in " << corpus;
    if (!haveTool("exiftool") || !haveTool("exiv2"))
        GTEST_SKIP() << "exiftool or exiv2 is not installed";

    std::vector<std::string> sources;
    for (const auto& row : ReadTsv((corpus / "MANIFEST.tsv").string()))
        if (row.size() > 5 && row[5] == "camera" && fs::path(row[0]).extension() == ".jpg")
            sources.push_back((corpus / row[0]).string());
    ASSERT_GT(sources.size(), 1u);

    const fs::path dir = fs::temp_directory_path() / ("quadrata-corpus-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "out");
    // Damaged files are part of the corpus: they make no output.
    const TSaved saved = savePlainCopies(sources, dir / "out");
    const std::vector<std::string>& made = saved.Sources;
    const std::vector<std::string>& outputs = saved.Outputs;
    ASSERT_GT(made.size(), sources.size() / 2) << saved.Errors;
    const auto before = exiftoolReadings(made, dir / "sources.args");
    const auto after = exiftoolReadings(outputs, dir / "outputs.args");

    std::map<std::string, Tally> perMake;
    std::ostringstream lost;
    for (std::size_t i = 0; i < made.size(); ++i) {
        const Readings& a = before.count(made[i]) ? before.at(made[i]) : Readings{};
        const Readings& b = after.count(outputs[i]) ? after.at(outputs[i]) : Readings{};
        const std::string make = a.count("IFD0:Make") ? a.at("IFD0:Make").substr(0, a.at("IFD0:Make").find(' ')) : "?";
        Tally& t = perMake[make];
        // Offsets into the file move with the Exif block.
        const long shift = exifPosition(outputs[i]) - exifPosition(made[i]);
        for (const auto& [key, value] : a) {
            const std::string group = key.substr(0, key.find(':')), tag = key.substr(key.find(':') + 1);
            const auto it = b.find(key);
            bool same = it != b.end() && it->second == value;
            if (!same && it != b.end() && (tag.ends_with("Start") || tag.ends_with("Offset"))) {
                char* end1 = nullptr;
                char* end2 = nullptr;
                const long v1 = std::strtol(value.c_str(), &end1, 10), v2 = std::strtol(it->second.c_str(), &end2, 10);
                same = *end1 == '\0' && *end2 == '\0' && v2 - v1 == shift;
            }
            if (kExifGroups.count(group)) {
                if (group == "IFD1" || kRewritten.count(tag))
                    continue;
                ++t.exifAll;
                t.exifSame += same;
            } else {
                ++t.noteAll;
                t.noteSame += same;
            }
            if (!same)
                lost << fs::path(made[i]).filename().string() << " " << key << "\n";
        }
        const Exiv2Reading rs = exiv2Reading(made[i]), ro = exiv2Reading(outputs[i]);
        for (const std::string& g : rs.noteGroups)
            if (!ro.noteGroups.count(g)) {
                ++t.exiv2Lost;
                lost << fs::path(made[i]).filename().string() << " exiv2 lost " << g << "\n";
            }
        if (ro.complaints > rs.complaints) {
            ++t.exiv2New;
            lost << fs::path(made[i]).filename().string() << " exiv2 complains more\n";
        }
    }

    Tally total;
    std::printf("%-12s %14s %14s %10s %10s\n", "make", "maker notes", "other Exif", "exiv2 lost", "exiv2 new");
    for (const auto& [make, t] : perMake) {
        std::printf("%-12s %6ld/%-7ld %6ld/%-7ld %10d %10d\n", make.c_str(), t.noteSame, t.noteAll, t.exifSame,
                    t.exifAll, t.exiv2Lost, t.exiv2New);
        total.noteSame += t.noteSame;
        total.noteAll += t.noteAll;
        total.exifSame += t.exifSame;
        total.exifAll += t.exifAll;
        total.exiv2Lost += t.exiv2Lost;
        total.exiv2New += t.exiv2New;
    }
    const double notes = 100.0 * double(total.noteSame) / double(std::max(total.noteAll, 1L));
    const double exif = 100.0 * double(total.exifSame) / double(std::max(total.exifAll, 1L));
    std::printf("%zu photos: maker notes %.2f %%, other Exif %.2f %%\n", made.size(), notes, exif);
    EXPECT_GE(notes, 98.0) << lost.str();
    EXPECT_GE(exif, 99.5) << lost.str();
    EXPECT_EQ(total.exiv2Lost, 0) << lost.str();
    EXPECT_EQ(total.exiv2New, 0) << lost.str();

    // exiftool's validation finds no error in any output.
    {
        std::ofstream argFile(dir / "validate.args");
        for (const std::string& o : outputs)
            argFile << o << "\n";
    }
    const std::string validation = run("exiftool -q -q -s3 -Validate -@ '" + (dir / "validate.args").string() + "'");
    EXPECT_EQ(validation.find("Error"), std::string::npos) << validation;
    fs::remove_all(dir);
}

namespace {

// The family of a carried reading's group: ICC_Profile, XMP-*, IPTC or
// IPTC2 (a second IPTC block, such as one in a trailer); empty for others.
std::string carriedFamily(const std::string& group) {
    for (const char* family : {"ICC", "XMP", "IPTC"})
        if (group.rfind(family, 0) == 0)
            return family;
    return {};
}

// XMP entries a save brings up to date on purpose.
const std::set<std::string> kXmpRewritten = {"XMP-exif:ExifImageWidth", "XMP-exif:ExifImageHeight",
                                             "XMP-tiff:ImageWidth", "XMP-tiff:ImageHeight", "XMP-tiff:Orientation"};

} // namespace

// Hostile files are left out: they are damaged on purpose (one has its XMP and
// IPTC identifiers corrupted), and their segments are not expected to last.
TEST(CorpusMetadata, ProfileXmpAndIptcAreCarriedWhereverTheSourceHasThem) {
    const fs::path corpus = FixturesDir().parent_path() / "corpus";
    if (!fs::is_regular_file(corpus / "MANIFEST.tsv"))
        GTEST_SKIP() << "photo corpus not found in " << corpus;
    if (!haveTool("exiftool"))
        GTEST_SKIP() << "exiftool is not installed";
    const std::string tags = "-ICC_Profile:all -XMP:all -IPTC:all";

    const fs::path dir = fs::temp_directory_path() / ("quadrata-carried-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "out");
    std::vector<std::string> all;
    for (const auto& row : ReadTsv((corpus / "MANIFEST.tsv").string()))
        if (row.size() > 5 && row[5] != "hostile" && fs::path(row[0]).extension() == ".jpg")
            all.push_back((corpus / row[0]).string());
    ASSERT_GT(all.size(), 1u);
    // Only the files that have something to carry are saved.
    const auto before = exiftoolReadings(all, dir / "all.args", tags);
    std::vector<std::string> sources;
    for (const std::string& s : all)
        if (before.count(s) && !before.at(s).empty())
            sources.push_back(s);
    ASSERT_FALSE(sources.empty());

    const TSaved saved = savePlainCopies(sources, dir / "out");
    std::printf("%zu of %zu files with a profile, XMP or IPTC saved\n", saved.Sources.size(), sources.size());
    ASSERT_GT(saved.Sources.size(), sources.size() / 2) << saved.Errors;
    sources = saved.Sources;
    const std::vector<std::string>& outputs = saved.Outputs;
    const auto after = exiftoolReadings(outputs, dir / "outputs.args", tags);

    std::map<std::string, std::pair<int, int>> carried; // family -> files carried, files having it
    std::ostringstream lost;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const Readings& a = before.at(sources[i]);
        const Readings& b = after.count(outputs[i]) ? after.at(outputs[i]) : Readings{};
        std::map<std::string, bool> same; // family -> every value read the same
        for (const auto& [key, value] : a) {
            const std::string family = carriedFamily(key.substr(0, key.find(':')));
            if (family.empty() || kXmpRewritten.count(key))
                continue;
            const auto it = b.find(key);
            const bool equal = it != b.end() && it->second == value;
            same.try_emplace(family, true).first->second &= equal;
            if (!equal)
                lost << fs::path(sources[i]).filename().string() << " " << key << ": " << value << " -> "
                     << (it != b.end() ? it->second : "(none)") << "\n";
        }
        for (const auto& [family, ok] : same) {
            ++carried[family].second;
            carried[family].first += ok;
        }
    }
    for (const auto& [family, counts] : carried) {
        std::printf("%-5s carried in %d of %d files\n", family.c_str(), counts.first, counts.second);
        EXPECT_EQ(counts.first, counts.second) << family << "\n" << lost.str();
    }
    // The three kinds are all in the corpus.
    EXPECT_EQ(carried.size(), 3u);
    fs::remove_all(dir);
}
