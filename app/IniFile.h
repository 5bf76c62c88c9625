// A small INI file reader and writer that keeps the rest of the file as it
// was: other sections, other keys, comments and the order of lines. Keys are
// written as key=value with no spaces around the equals sign and may contain
// spaces themselves ("Aspect Ratio"), which the platform's settings class
// would escape.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quadrata {

class SettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TIniFile {
public:
    // Reads the file when it exists; a missing file reads as empty.
    // Throws SettingsError when an existing file cannot be read.
    explicit TIniFile(std::string AFileName);

    const std::string& FileName() const { return fileName_; }

    std::optional<std::string> ReadValue(const std::string& ASection, const std::string& AKey) const;
    std::string ReadString(const std::string& ASection, const std::string& AKey, const std::string& ADefault) const;
    // The default unless the stored value is a decimal 32-bit integer.
    std::int32_t ReadInteger(const std::string& ASection, const std::string& AKey, std::int32_t ADefault) const;

    void WriteString(const std::string& ASection, const std::string& AKey, const std::string& AValue);
    void WriteInteger(const std::string& ASection, const std::string& AKey, std::int32_t AValue);
    void DeleteKey(const std::string& ASection, const std::string& AKey);

    // Writes the file when anything changed. Throws SettingsError naming the
    // file when it cannot be written; the old file is then left as it was.
    void UpdateFile();

private:
    struct Location {
        std::size_t SectionLine = 0; // index of the header line
        std::size_t SectionEnd = 0;  // one past the section's last line
        std::optional<std::size_t> KeyLine;
    };
    std::optional<Location> find(const std::string& ASection, const std::string& AKey) const;

    std::string fileName_;
    std::vector<std::string> lines_;
    bool dirty_ = false;
};

// Parses a whole string as a decimal 32-bit integer (optional sign).
std::optional<std::int32_t> ParseInt32(const std::string& AText);

} // namespace quadrata
