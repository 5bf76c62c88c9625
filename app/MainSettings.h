// The four values the main window keeps from one run to the next, their
// stored form in the settings file, and where that file lives.
#pragma once

#include "OverlayGeometry.h"

#include <array>
#include <cstdint>
#include <string>

namespace quadrata {

inline constexpr const char* kSettingsSection = "Params";
inline constexpr const char* kKeyAspectRatio = "Aspect Ratio";
inline constexpr const char* kKeyPixelEnhancing = "Pixel Enhancing";
inline constexpr const char* kKeyCopyright = "Copyright";
inline constexpr const char* kKeyArtist = "Artist";

// The aspect-ratio choices in menu order; index 0 is "no constraint".
inline constexpr std::array<TAspectRatio, 8> kAspectRatios{
    {{0, 0}, {16, 9}, {3, 2}, {4, 3}, {1, 1}, {3, 4}, {2, 3}, {9, 16}}};

// Stored form of a ratio: height * 100 + width.
std::int32_t StoredAspectRatio(TAspectRatio ARatio);
// Menu index of a stored ratio; anything not in the table (missing, 0,
// negative, 169...) gives 0. 1 also stands for square.
int AspectRatioIndexFromStored(std::int32_t AStored);
// Menu index of a stored pixel-enhancer level: only 1 to 3 are restored.
int PixEnhancerIndexFromStored(std::int32_t AStored);

// Removes every character of code 32 or below from both ends.
std::string TrimControlChars(const std::string& AText);

struct TMainSettings {
    int AspectRatioIndex = 0;
    int PixEnhancerLevel = 0;
    std::string Copyright;
    std::string Artist;
};

// Reads the file into ASettings; keys that are missing keep ASettings'
// current values (the aspect ratio falls back to no constraint).
void ReadMainSettings(const std::string& AFileName, TMainSettings& ASettings);
// Writes or deletes the four keys as the settings say; other content of the
// file stays. Throws SettingsError when the file cannot be written.
void WriteMainSettings(const std::string& AFileName, const TMainSettings& ASettings);

// Where the settings file lives: beside the executable with its extension
// replaced by ".ini" when that file exists or its folder is writable;
// otherwise (an installed program) AConfigHome/quadrata/quadrata.ini.
std::string SettingsFilePath(const std::string& AExecutablePath, const std::string& AConfigHome);

} // namespace quadrata
