/*
 * Converts the main window's settings between TMainSettings and an INI file, and chooses where
 * that file lives. ReadMainSettings passes each stored value through a check so that a malformed
 * or out-of-range entry reads as a default. WriteMainSettings does the reverse and deletes every
 * key whose value is the empty or default one, so the file holds only choices that differ from
 * those. The two sides share the encodings in StoredAspectRatio and FormatWindowFrame.
 */
#include "MainSettings.h"

#include "IniFile.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace quadrata {

std::int32_t StoredAspectRatio(TAspectRatio ARatio) {
    // For example, 16:9 stores 9*100+16 = 916, 3:4 stores 403, and the {0,0} entry stores 0.
    return ARatio.Y * 100 + ARatio.X;
}

int AspectRatioIndexFromStored(std::int32_t AStored) {
    // Square's regular stored form is 101, from {1,1} at index 4; a bare 1 is accepted as well.
    if (AStored == 1)
        return 4; // square
    // The loop starts at 1, so the {0,0} entry is never matched. Stored 0, and anything else
    // unknown, falls through to index 0.
    for (std::size_t i = 1; i < kAspectRatios.size(); ++i) {
        if (StoredAspectRatio(kAspectRatios[i]) == AStored)
            return int(i);
    }
    return 0;
}

int PixEnhancerIndexFromStored(std::int32_t AStored) {
    // Zero, negatives and values above 3 all give 0.
    return AStored >= 1 && AStored <= 3 ? AStored : 0;
}

std::string TrimControlChars(const std::string& AText) {
    // The cast to unsigned keeps bytes of 128 and up, such as UTF-8 continuation bytes, from
    // counting as low. Space, tab, CR and LF do count.
    const auto low = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    std::size_t b = 0;
    std::size_t e = AText.size();
    while (b < e && low(AText[b]))
        ++b;
    // Stopping at b means text made only of low characters ends with e == b and yields an empty
    // string.
    while (e > b && low(AText[e - 1]))
        --e;
    return AText.substr(b, e - b);
}

std::string FormatWindowFrame(const TWindowFrame& AFrame) {
    return std::to_string(AFrame.Left) + ',' + std::to_string(AFrame.Top) + ',' + std::to_string(AFrame.Width) + ',' +
           std::to_string(AFrame.Height);
}

std::optional<TWindowFrame> ParseWindowFrame(const std::string& AText) {
    std::int32_t values[4];
    std::size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        const std::size_t comma = AText.find(',', start);
        // The first three fields must each end in a comma and the fourth must not. "1,2,3" fails
        // at i=2, and "1,2,3,4,5" fails at i=3.
        if ((comma == std::string::npos) != (i == 3))
            return std::nullopt;
        const auto value =
            ParseInt32(AText.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (!value)
            return std::nullopt;
        values[i] = *value;
        // After the last field comma is npos, so start wraps to 0, but the loop ends before start
        // is read again.
        start = comma + 1;
    }
    // Left and Top may be zero or negative; only an empty size is rejected.
    if (values[2] <= 0 || values[3] <= 0)
        return std::nullopt;
    return TWindowFrame{values[0], values[1], values[2], values[3]};
}

void ReadMainSettings(const std::string& AFileName, TMainSettings& ASettings) {
    const TIniFile ini(AFileName);
    // Unlike the other keys, a missing aspect ratio resets to 0 (no constraint) rather than
    // keeping the current index.
    ASettings.AspectRatioIndex = AspectRatioIndexFromStored(ini.ReadInteger(kSettingsSection, kKeyAspectRatio, 0));
    ASettings.PixEnhancerLevel =
        PixEnhancerIndexFromStored(ini.ReadInteger(kSettingsSection, kKeyPixelEnhancing, ASettings.PixEnhancerLevel));
    ASettings.Copyright = ini.ReadString(kSettingsSection, kKeyCopyright, ASettings.Copyright);
    ASettings.Artist = ini.ReadString(kSettingsSection, kKeyArtist, ASettings.Artist);
    // Only exactly 1 turns subject mode on.
    ASettings.SubjectMode = ini.ReadInteger(kSettingsSection, kKeySubjectMode, 0) == 1;
    // Anything but the mode's known models keeps its own default; the
    // curved page (2) is subject mode's alone.
    const auto model = [&ini](const char* key, int fallback, int last) {
        const int value = ini.ReadInteger(kSettingsSection, key, fallback);
        // For example, a stored subject model of 3 gives 1, and a stored marker model of 2 gives
        // 0.
        return value >= 0 && value <= last ? value : fallback;
    };
    ASettings.MarkerWarpModel = model(kKeyMarkerWarpModel, 0, 1);
    ASettings.SubjectWarpModel = model(kKeySubjectWarpModel, 1, 2);
    // Any nonzero value, or a missing key, keeps the crop on.
    ASettings.UprightCrop = ini.ReadInteger(kSettingsSection, kKeyUprightCrop, 1) != 0;
    ASettings.ShowPageLines = ini.ReadInteger(kSettingsSection, kKeyShowPageLines, 0) == 1;
    TDesktopSettings& d = ASettings.Desktop;
    d.MainWindow = ParseWindowFrame(ini.ReadString(kDesktopSection, kKeyMainWindow, ""));
    d.MainWindowMaximized = ini.ReadInteger(kDesktopSection, kKeyMainWindowMaximized, 0) == 1;
    d.ParamsWindow = ParseWindowFrame(ini.ReadString(kDesktopSection, kKeyParamsWindow, ""));
    // Base64 text only; anything else reads as nothing.
    const auto geometry = [&ini](const char* key) {
        std::string text = ini.ReadString(kDesktopSection, key, "");
        // all_of is true for an empty string, so a missing key still yields empty. '=' is accepted
        // at any position.
        const bool base64 = std::all_of(text.begin(), text.end(), [](char c) {
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
                   c == '=';
        });
        return base64 ? text : std::string();
    };
    d.MainWindowGeometry = geometry(kKeyMainWindowGeometry);
    d.ParamsWindowGeometry = geometry(kKeyParamsWindowGeometry);
    const std::string language = ini.ReadString(kDesktopSection, kKeyLanguage, "");
    // Any other code reads as empty.
    d.Language = language == "ja" || language == "en" ? language : std::string();
}

void WriteMainSettings(const std::string& AFileName, const TMainSettings& ASettings) {
    // The per-user folder may not exist yet on a first run.
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::path(AFileName).parent_path();
    // A failure to create the folder is kept in ec and not reported here. A bare file name has no
    // parent and skips this step.
    if (!folder.empty())
        std::filesystem::create_directories(folder, ec);
    TIniFile ini(AFileName);
    const auto writeOrDeleteInt = [&ini](const char* key, std::int32_t value) {
        if (value == 0)
            ini.DeleteKey(kSettingsSection, key);
        else
            ini.WriteInteger(kSettingsSection, key, value);
    };
    const auto writeOrDeleteText = [&ini](const char* key, const std::string& value) {
        const std::string trimmed = TrimControlChars(value);
        if (trimmed.empty())
            ini.DeleteKey(kSettingsSection, key);
        else
            ini.WriteString(kSettingsSection, key, trimmed);
    };
    const int aspect = ASettings.AspectRatioIndex;
    // An index outside the table is written as 0, which deletes the key, just like "no
    // constraint".
    writeOrDeleteInt(kKeyAspectRatio, aspect >= 0 && aspect < int(kAspectRatios.size())
                                          ? StoredAspectRatio(kAspectRatios[std::size_t(aspect)])
                                          : 0);
    writeOrDeleteInt(kKeyPixelEnhancing, ASettings.PixEnhancerLevel);
    writeOrDeleteText(kKeyCopyright, ASettings.Copyright);
    writeOrDeleteText(kKeyArtist, ASettings.Artist);
    writeOrDeleteInt(kKeySubjectMode, ASettings.SubjectMode ? 1 : 0);
    writeOrDeleteInt(kKeyMarkerWarpModel, ASettings.MarkerWarpModel);
    // Subject mode's default model is the perspective one: only bilinear is written.
    if (ASettings.SubjectWarpModel == 1)
        ini.DeleteKey(kSettingsSection, kKeySubjectWarpModel);
    else
        ini.WriteInteger(kSettingsSection, kKeySubjectWarpModel, ASettings.SubjectWarpModel);
    // The crop is on unless turned off: only off is written.
    if (ASettings.UprightCrop)
        ini.DeleteKey(kSettingsSection, kKeyUprightCrop);
    else
        ini.WriteInteger(kSettingsSection, kKeyUprightCrop, 0);
    writeOrDeleteInt(kKeyShowPageLines, ASettings.ShowPageLines ? 1 : 0);
    const TDesktopSettings& d = ASettings.Desktop;
    const auto writeOrDeleteFrame = [&ini](const char* key, const std::optional<TWindowFrame>& frame) {
        if (frame)
            ini.WriteString(kDesktopSection, key, FormatWindowFrame(*frame));
        else
            ini.DeleteKey(kDesktopSection, key);
    };
    writeOrDeleteFrame(kKeyMainWindow, d.MainWindow);
    if (d.MainWindowMaximized)
        ini.WriteInteger(kDesktopSection, kKeyMainWindowMaximized, 1);
    else
        ini.DeleteKey(kDesktopSection, kKeyMainWindowMaximized);
    writeOrDeleteFrame(kKeyParamsWindow, d.ParamsWindow);
    // The texts are held by pointer, so the strings in the settings are not copied into the pairs.
    for (const auto& [key, text] : {std::pair{kKeyMainWindowGeometry, &d.MainWindowGeometry},
                                    std::pair{kKeyParamsWindowGeometry, &d.ParamsWindowGeometry}}) {
        if (text->empty())
            ini.DeleteKey(kDesktopSection, key);
        else
            ini.WriteString(kDesktopSection, key, *text);
    }
    if (d.Language.empty())
        ini.DeleteKey(kDesktopSection, kKeyLanguage);
    else
        ini.WriteString(kDesktopSection, kKeyLanguage, d.Language);
    ini.UpdateFile();
}

std::string SettingsFilePath(const std::string& AExecutablePath, const std::string& AConfigHome) {
    namespace fs = std::filesystem;
    fs::path beside(AExecutablePath);
    beside.replace_extension(".ini");
    std::error_code ec;
    // The error_code overload makes a failed check count as "not a file" instead of throwing.
    if (fs::is_regular_file(beside, ec))
        return beside.string();
    // For example, an AConfigHome of ~/.config gives ~/.config/quadrata/quadrata.ini.
    return (fs::path(AConfigHome) / "quadrata" / "quadrata.ini").string();
}

} // namespace quadrata
