/*
 * Checks the settings layer: whole-number parsing, the mapping of stored values to menu entries,
 * trimming, the settings file location, and the round trip of TMainSettings through an ini file
 * with a [Params] and a [Desktop] section. Tests without a fixture call the pure helpers directly.
 * SettingsFileTest gives each file test a fresh folder, and its write and read helpers seed and
 * inspect the file as raw bytes, so exact output can be compared. The file tests show that default
 * values delete their keys instead of writing them, that bad stored values fall back, that foreign
 * sections and comments survive a rewrite, and that failed writes throw SettingsError.
 */
#include "IniFile.h"
#include "MainSettings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace quadrata {
namespace {

namespace fs = std::filesystem;

class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name together keep parallel runs and separate tests out of
        // each other's folders, and remove_all clears whatever an earlier run left under the same
        // name.
        dir_ = fs::temp_directory_path() / ("quadrata_settings_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        file_ = (dir_ / "quadrata.ini").string();
    }
    void TearDown() override {
        // Owner rights come back first because one test leaves the folder read-and-execute only,
        // and the file inside could not be removed otherwise.
        fs::permissions(dir_, fs::perms::owner_all);
        fs::remove_all(dir_);
    }
    void write(const std::string& text) {
        // Binary mode lets seeded "\r\n" line ends reach the file unchanged, so the tests can
        // check that a rewrite turns them into "\n".
        std::ofstream out(file_, std::ios::binary);
        out << text;
    }
    std::string read() const {
        // Binary reading keeps line ends as stored, so the comparisons see the exact bytes the
        // writer produced.
        std::ifstream in(file_, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path dir_;
    std::string file_;
};

// The whole text must be an optional sign followed by decimal digits that fit in 32 bits. Empty
// text, trailing letters, hex, a lone sign and 2147483648 (one past the maximum) all give nullopt.
TEST(ParseInt32, AcceptsOnlyWholeDecimalIntegers) {
    struct Case {
        const char* Text;
        std::optional<std::int32_t> Expected;
    };
    const Case cases[] = {{"916", 916},
                          {"-5", -5},
                          {"+7", 7},
                          {"", std::nullopt},
                          {"12a", std::nullopt},
                          {"0x10", std::nullopt},
                          {"-", std::nullopt},
                          {"2147483647", 2147483647},
                          {"-2147483648", -2147483647 - 1},
                          {"2147483648", std::nullopt},
                          {"99999999999999999999", std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(ParseInt32(c.Text), c.Expected) << c.Text;
}

// Several stored codes can reach one entry (101 and 1 both give 4), and any code not listed,
// including 0, negatives and 1000, gives entry 0.
TEST(StoredSettings, AspectRatioAndEnhancerValuesMapToMenuEntries) {
    struct Case {
        std::int32_t Stored;
        int Index;
    };
    const Case aspect[] = {{916, 1}, {203, 2},  {304, 3}, {101, 4}, {1, 4},  {403, 5},
                           {302, 6}, {1609, 7}, {0, 0},   {169, 0}, {-5, 0}, {1000, 0}};
    for (const auto& c : aspect)
        EXPECT_EQ(AspectRatioIndexFromStored(c.Stored), c.Index) << c.Stored;
    // Every entry from 1 up goes through StoredAspectRatio and back to its own index; entry 0 is
    // left out of the loop.
    for (std::size_t i = 1; i < kAspectRatios.size(); ++i)
        EXPECT_EQ(AspectRatioIndexFromStored(StoredAspectRatio(kAspectRatios[i])), int(i));
    // Levels 0 to 3 map to themselves and anything else gives 0, so level 4 can be stored but
    // never restored.
    const std::pair<std::int32_t, int> enhancer[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 0}, {5, 0}, {-1, 0}, {9, 0}};
    for (const auto& [stored, index] : enhancer)
        EXPECT_EQ(PixEnhancerIndexFromStored(stored), index) << stored;
}

// Only the ends are trimmed, and only spaces and control characters, so inner spaces stay, and
// bytes above 0x7F are kept, which leaves multibyte UTF-8 characters whole.
TEST(StoredSettings, TrimRemovesControlCharactersAndSpacesOnly) {
    EXPECT_EQ(TrimControlChars("  (c) Someone  "), "(c) Someone");
    EXPECT_EQ(TrimControlChars("\t\r\n x \x01"), "x");
    EXPECT_EQ(TrimControlChars("   "), "");
    EXPECT_EQ(TrimControlChars("\xE6\x97\xA5\xE6\x9C\xAC"), "\xE6\x97\xA5\xE6\x9C\xAC"); // UTF-8 stays whole
}

// Reading a missing file changes nothing, so the preset Artist survives, and settings that are all
// defaults do not create a file.
TEST_F(SettingsFileTest, MissingFileReadsAsDefaultsAndAllDefaultsCreateNoFile) {
    TMainSettings s;
    s.Artist = "Velmora";
    ReadMainSettings(file_, s);
    EXPECT_EQ(s.AspectRatioIndex, 0);
    EXPECT_EQ(s.PixEnhancerLevel, 0);
    EXPECT_EQ(s.Artist, "Velmora");
    EXPECT_EQ(s.Copyright, "");
    TMainSettings empty;
    WriteMainSettings(file_, empty);
    EXPECT_FALSE(fs::exists(file_));
}

TEST_F(SettingsFileTest, WritesTheExactFormatAndReadsItBack) {
    TMainSettings s;
    s.AspectRatioIndex = 1; // 16:9
    s.PixEnhancerLevel = 4; // Heavy: stored, but not restored
    s.Copyright = "  (c) 2026 A=B, C  ";
    s.Artist = "Ветер 風";
    WriteMainSettings(file_, s);
    EXPECT_EQ(read(), "[Params]\nAspect Ratio=916\nPixel Enhancing=4\nCopyright=(c) 2026 A=B, C\nArtist=Ветер 風\n");
    TMainSettings back;
    ReadMainSettings(file_, back);
    EXPECT_EQ(back.AspectRatioIndex, 1);
    EXPECT_EQ(back.PixEnhancerLevel, 0);
    EXPECT_EQ(back.Copyright, "(c) 2026 A=B, C");
    EXPECT_EQ(back.Artist, "Ветер 風");
}

// The seed has CRLF line ends, a comment, an [Other] section using the same key name, an unknown
// key and a [Tail] section. Only [Params] is read: stored 101 gives aspect index 4, and the
// [Other] value 5 is ignored.
TEST_F(SettingsFileTest, DeletesKeysForDefaultsAndKeepsEverythingElse) {
    write("; kept comment\r\n[Other]\r\nAspect Ratio=5\r\n\r\n[Params]\r\nAspect Ratio=101\r\nExtra=1\r\n"
          "Pixel Enhancing=2\r\nArtist=Someone\r\n\r\n[Tail]\r\nx=y\r\n");
    TMainSettings s;
    ReadMainSettings(file_, s);
    EXPECT_EQ(s.AspectRatioIndex, 4);
    EXPECT_EQ(s.PixEnhancerLevel, 2);
    EXPECT_EQ(s.Artist, "Someone");
    s.AspectRatioIndex = 0;
    s.PixEnhancerLevel = 0;
    // Only spaces: this trims to empty, which counts as a default, so the Artist key is deleted.
    s.Artist = "   ";
    s.Copyright = "Mine";
    WriteMainSettings(file_, s);
    EXPECT_EQ(read(), "; kept comment\n[Other]\nAspect Ratio=5\n\n[Params]\nExtra=1\nCopyright=Mine\n\n[Tail]\nx=y\n");
}

// The source page's mode and each mode's warp model: only what differs from
// the defaults (marker mode, bilinear markers, perspective subject) is
// written, and unknown stored values fall back to the defaults.
TEST_F(SettingsFileTest, ModeAndWarpModelsAreStoredWhenNotTheDefaults) {
    TMainSettings s;
    s.SubjectMode = true;
    s.MarkerWarpModel = 1;
    s.SubjectWarpModel = 0;
    WriteMainSettings(file_, s);
    EXPECT_EQ(read(), "[Params]\nSubject Mode=1\nMarker Warp Model=1\nSubject Warp Model=0\n");
    TMainSettings back;
    ReadMainSettings(file_, back);
    EXPECT_TRUE(back.SubjectMode);
    EXPECT_EQ(back.MarkerWarpModel, 1);
    EXPECT_EQ(back.SubjectWarpModel, 0);
    // Out-of-range values fall back: mode 7 is not 1, so it reads as false, marker model 2 gives
    // 0, and subject model -1 gives its default of 1.
    write("[Params]\nSubject Mode=7\nMarker Warp Model=2\nSubject Warp Model=-1\n");
    ReadMainSettings(file_, back);
    EXPECT_FALSE(back.SubjectMode);
    EXPECT_EQ(back.MarkerWarpModel, 0);
    EXPECT_EQ(back.SubjectWarpModel, 1);
    WriteMainSettings(file_, back);
    // All defaults again: every key is deleted, but the section header stays.
    EXPECT_EQ(read(), "[Params]\n");
    // The curved page is subject mode's alone; the text lines are shown when asked.
    back.SubjectWarpModel = 2;
    back.ShowPageLines = true;
    WriteMainSettings(file_, back);
    EXPECT_EQ(read(), "[Params]\nSubject Warp Model=2\nShow Page Lines=1\n");
    TMainSettings curved;
    ReadMainSettings(file_, curved);
    EXPECT_EQ(curved.SubjectWarpModel, 2);
    EXPECT_TRUE(curved.ShowPageLines);
    // Model 3 falls back to 1, and any Show Page Lines value but 1 reads as false.
    write("[Params]\nSubject Warp Model=3\nShow Page Lines=2\n");
    ReadMainSettings(file_, curved);
    EXPECT_EQ(curved.SubjectWarpModel, 1);
    EXPECT_FALSE(curved.ShowPageLines);
}

// An integer value that fails to parse leaves the field as it was (the preset 3 survives), while a
// text key that is present but empty overwrites the old text.
TEST_F(SettingsFileTest, UnreadableIntegersTakeTheirDefaults) {
    write("[Params]\nAspect Ratio=abc\nPixel Enhancing=\nCopyright=\n");
    TMainSettings s;
    s.PixEnhancerLevel = 3;
    s.Copyright = "before";
    ReadMainSettings(file_, s);
    EXPECT_EQ(s.AspectRatioIndex, 0);
    EXPECT_EQ(s.PixEnhancerLevel, 3);
    EXPECT_EQ(s.Copyright, ""); // a present key is taken as stored
}

TEST_F(SettingsFileTest, UnwritableFolderIsReportedAndTheOldFileStays) {
    // The superuser can create files in a read-only folder, so the write would succeed there.
    if (::geteuid() == 0)
        GTEST_SKIP() << "folder permissions do not bind the superuser";
    write("[Params]\nArtist=Old\n");
    // The file itself stays writable, yet the write must throw and leave the old content in place.
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
    TMainSettings s;
    s.Artist = "New";
    EXPECT_THROW(WriteMainSettings(file_, s), SettingsError);
    fs::permissions(dir_, fs::perms::owner_all);
    EXPECT_EQ(read(), "[Params]\nArtist=Old\n");
}

TEST_F(SettingsFileTest, FileThatCannotBeWrittenIsReported) {
    // A settings path below a regular file cannot be created, even by the superuser.
    write("not a folder");
    // A path whose parent is a regular file, so nothing can be created there.
    const std::string below = file_ + "/quadrata.ini";
    TMainSettings s;
    s.Artist = "New";
    EXPECT_THROW(WriteMainSettings(below, s), SettingsError);
}

// A line break in a text comes back as a space, so the text stays one line and cannot add a second
// key.
TEST_F(SettingsFileTest, LineBreaksInATextCannotInjectKeys) {
    TMainSettings s;
    s.Artist = "A\nAspect Ratio=916";
    WriteMainSettings(file_, s);
    TMainSettings back;
    ReadMainSettings(file_, back);
    EXPECT_EQ(back.AspectRatioIndex, 0);
    EXPECT_EQ(back.Artist, "A Aspect Ratio=916");
}

// With no ini file beside the executable, the path is the given config folder plus
// "quadrata/quadrata.ini". An existing ini file named after the executable's stem, in the
// executable's folder, takes precedence.
TEST_F(SettingsFileTest, LocationIsTheUserFolderUnlessAPortableFileExists) {
    const fs::path bin = dir_ / "bin";
    fs::create_directories(bin);
    const std::string exe = (bin / "quadrata").string();
    // A writable program folder alone is no reason to write into it.
    EXPECT_EQ(SettingsFilePath(exe, "/cfg"), "/cfg/quadrata/quadrata.ini");
    std::ofstream(bin / "quadrata.ini") << "[Params]\n";
    EXPECT_EQ(SettingsFilePath(exe, "/cfg"), (bin / "quadrata.ini").string());
    std::ofstream(bin / "prog.ini") << "";
    // The stem rule replaces the extension, so prog.exe looks for prog.ini.
    EXPECT_EQ(SettingsFilePath((bin / "prog.exe").string(), "/cfg"), (bin / "prog.ini").string());
    // A folder of that name is not a settings file.
    fs::create_directories(bin / "other.ini");
    // The name has to be a regular file, so a folder called other.ini is passed over.
    EXPECT_EQ(SettingsFilePath((bin / "other").string(), "/cfg"), "/cfg/quadrata/quadrata.ini");
    EXPECT_EQ(SettingsFilePath("/nonexistent-folder/quadrata", "/cfg"), "/cfg/quadrata/quadrata.ini");
}

// A frame is exactly four comma-separated integers with no spaces. Position values may be
// negative, such as -8, but width and height must be above zero.
TEST(StoredSettings, WindowFramesReadBackOrNotAtAll) {
    const TWindowFrame frame{-8, 30, 636, 600};
    EXPECT_EQ(FormatWindowFrame(frame), "-8,30,636,600");
    EXPECT_EQ(ParseWindowFrame("-8,30,636,600"), frame);
    for (const char* bad : {"", "1,2,3", "1,2,3,4,5", "1,2,0,4", "1,2,3,-4", "a,2,3,4", "1, 2,3,4", "1,2,3,4,"})
        EXPECT_EQ(ParseWindowFrame(bad), std::nullopt) << bad;
}

TEST_F(SettingsFileTest, DesktopSectionKeepsWindowsAndLanguageBesideTheParams) {
    TMainSettings s;
    s.Copyright = "(c) Me";
    s.Desktop.MainWindow = TWindowFrame{10, 20, 636, 600};
    s.Desktop.MainWindowMaximized = true;
    s.Desktop.ParamsWindow = TWindowFrame{660, 20, 493, 307};
    s.Desktop.Language = "ja";
    WriteMainSettings(file_, s);
    // [Desktop] follows [Params], and the maximized flag is written as 1.
    EXPECT_EQ(read(), "[Params]\nCopyright=(c) Me\n[Desktop]\nMain Window=10,20,636,600\nMain Window Maximized=1\n"
                      "Params Window=660,20,493,307\nLanguage=ja\n");
    TMainSettings back;
    ReadMainSettings(file_, back);
    EXPECT_EQ(back.Desktop.MainWindow, s.Desktop.MainWindow);
    EXPECT_TRUE(back.Desktop.MainWindowMaximized);
    EXPECT_EQ(back.Desktop.ParamsWindow, s.Desktop.ParamsWindow);
    EXPECT_EQ(back.Desktop.Language, "ja");
    // Nothing remembered deletes the keys; an unknown language reads as "follow the desktop".
    TMainSettings none;
    none.Copyright = "(c) Me";
    WriteMainSettings(file_, none);
    // Empty frames and an empty language delete the [Desktop] keys, but the header stays.
    EXPECT_EQ(read(), "[Params]\nCopyright=(c) Me\n[Desktop]\n");
    // A language outside the known set reads as "", and a frame with two numbers reads as no
    // frame.
    write("[Desktop]\nLanguage=fr\nMain Window=1,2\n");
    ReadMainSettings(file_, back);
    EXPECT_EQ(back.Desktop.Language, "");
    EXPECT_EQ(back.Desktop.MainWindow, std::nullopt);
}

// The windows' own place records go beside the frames; a file from before
// them still reads, and text that is no such record reads as nothing.
TEST_F(SettingsFileTest, WindowPlaceRecordsRoundTripBesideTheFrames) {
    TMainSettings s;
    s.Desktop.MainWindow = TWindowFrame{10, 20, 636, 600};
    s.Desktop.MainWindowGeometry = "AdnQywADAAAAAAAU+/8=";
    s.Desktop.ParamsWindowGeometry = "AdnQywADAAAAAAKU";
    // The geometry texts are written as given, after the Main Window frame; no [Params] section
    // appears because all params are defaults.
    WriteMainSettings(file_, s);
    EXPECT_EQ(read(), "[Desktop]\nMain Window=10,20,636,600\nMain Window Geometry=AdnQywADAAAAAAAU+/8=\n"
                      "Params Window Geometry=AdnQywADAAAAAAKU\n");
    TMainSettings back;
    ReadMainSettings(file_, back);
    EXPECT_EQ(back.Desktop.MainWindowGeometry, s.Desktop.MainWindowGeometry);
    EXPECT_EQ(back.Desktop.ParamsWindowGeometry, s.Desktop.ParamsWindowGeometry);
    EXPECT_EQ(back.Desktop.MainWindow, s.Desktop.MainWindow);
    const struct {
        const char* File;
        const char* Main;
    } cases[] = {
        {"[Desktop]\nMain Window=1,2,300,200\n", ""},
        {"[Desktop]\nMain Window Geometry=not base64!\n", ""},
        {"[Desktop]\nMain Window Geometry=QUJD\n", "QUJD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        write(c.File);
        // Each case reads into fresh settings, so values from an earlier case cannot linger.
        TMainSettings read;
        ReadMainSettings(file_, read);
        EXPECT_EQ(read.Desktop.MainWindowGeometry, c.Main);
        EXPECT_EQ(read.Desktop.ParamsWindowGeometry, "");
    }
    // A frame alone, with no geometry keys, is still read into settings that held other values.
    write("[Desktop]\nMain Window=1,2,300,200\n");
    ReadMainSettings(file_, back);
    EXPECT_EQ(back.Desktop.MainWindow, (TWindowFrame{1, 2, 300, 200}));
}

} // namespace
} // namespace quadrata
