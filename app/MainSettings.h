// The values the main window keeps from one run to the next, their stored
// form in the settings file, and where that file lives. Section [Params]
// holds the four choices of the work; section [Desktop] where the windows
// were and the interface language.
#pragma once

#include "OverlayGeometry.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace quadrata {

inline constexpr const char* kSettingsSection = "Params";
inline constexpr const char* kKeyAspectRatio = "Aspect Ratio";
inline constexpr const char* kKeyPixelEnhancing = "Pixel Enhancing";
inline constexpr const char* kKeyCopyright = "Copyright";
inline constexpr const char* kKeyArtist = "Artist";
inline constexpr const char* kKeySubjectMode = "Subject Mode";
inline constexpr const char* kKeyMarkerWarpModel = "Marker Warp Model";
inline constexpr const char* kKeySubjectWarpModel = "Subject Warp Model";
inline constexpr const char* kKeyUprightCrop = "Upright Crop";
inline constexpr const char* kKeyShowPageLines = "Show Page Lines";
inline constexpr const char* kDesktopSection = "Desktop";
inline constexpr const char* kKeyMainWindow = "Main Window";
inline constexpr const char* kKeyMainWindowMaximized = "Main Window Maximized";
inline constexpr const char* kKeyParamsWindow = "Params Window";
inline constexpr const char* kKeyMainWindowGeometry = "Main Window Geometry";
inline constexpr const char* kKeyParamsWindowGeometry = "Params Window Geometry";
inline constexpr const char* kKeyLanguage = "Language";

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

// A window's place: its frame's top-left corner and its client size.
struct TWindowFrame {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    bool operator==(const TWindowFrame&) const = default;
};
// Stored as "Left,Top,Width,Height"; anything else reads as nothing.
std::string FormatWindowFrame(const TWindowFrame& AFrame);
std::optional<TWindowFrame> ParseWindowFrame(const std::string& AText);

struct TDesktopSettings {
    std::optional<TWindowFrame> MainWindow;
    bool MainWindowMaximized = false;
    std::optional<TWindowFrame> ParamsWindow;
    // Each window's own record of its place (client area and frame alike,
    // and the screen), as the window system's toolkit writes it, in base64;
    // empty when unknown. It takes precedence over the frames above, which
    // older files hold alone.
    std::string MainWindowGeometry;
    std::string ParamsWindowGeometry;
    // "ja" or "en" once chosen from the menu; empty follows the desktop.
    std::string Language;
};

struct TMainSettings {
    int AspectRatioIndex = 0;
    int PixEnhancerLevel = 0;
    std::string Copyright;
    std::string Artist;
    // The source page's mode (false: the markers) and each mode's warp
    // model (0 bilinear, 1 perspective; subject mode also 2, the curved page).
    bool SubjectMode = false;
    int MarkerWarpModel = 0;
    int SubjectWarpModel = 1;
    // Upright's crop to the largest rectangle without empty corners.
    bool UprightCrop = true;
    // The curved page's traced text lines shown over the subject view.
    bool ShowPageLines = false;
    TDesktopSettings Desktop;
};

// Reads the file into ASettings; keys that are missing keep ASettings'
// current values (the aspect ratio falls back to no constraint).
void ReadMainSettings(const std::string& AFileName, TMainSettings& ASettings);
// Writes or deletes the keys as the settings say; other content of the
// file stays. Throws SettingsError when the file cannot be written.
void WriteMainSettings(const std::string& AFileName, const TMainSettings& ASettings);

// Where the settings file lives: beside the executable with its extension
// replaced by ".ini" when that file already exists (a portable copy);
// otherwise AConfigHome/quadrata/quadrata.ini, AConfigHome being the user's
// $XDG_CONFIG_HOME (~/.config).
std::string SettingsFilePath(const std::string& AExecutablePath, const std::string& AConfigHome);

} // namespace quadrata
