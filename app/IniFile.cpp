/*
 * Keeps a settings file as its list of text lines, so a write changes only the lines it touches
 * and leaves comments, blank lines and order in place. find locates the first section header that
 * matches, ignoring ASCII case, and inside it, up to the next header, the first matching key; the
 * reads, the writes and DeleteKey all build on that location. Each change marks the file dirty,
 * and UpdateFile writes every line back only when something changed.
 */
#include "IniFile.h"

#include "FileError.h"
#include "MemoryStream.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <system_error>

namespace quadrata {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// Only spaces and tabs are trimmed; the loader has already removed each line's trailing carriage
// return.
std::string trimBlanks(const std::string& s) {
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

// Only ASCII letters are folded; every other byte, including UTF-8 text, must match exactly.
bool equalsNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// The section name of a header line, or nothing for other lines.
std::optional<std::string> sectionOf(const std::string& line) {
    const std::string t = trimBlanks(line);
    // "[]" passes the size check and names an empty section.
    if (t.size() >= 2 && t.front() == '[' && t.back() == ']')
        return t.substr(1, t.size() - 2);
    return std::nullopt;
}

// The key of a key=value line, or nothing for comments and other lines.
std::optional<std::string> keyOf(const std::string& line) {
    const std::string t = trimBlanks(line);
    if (t.empty() || t.front() == ';' || t.front() == '#')
        return std::nullopt;
    // The '=' is looked for in the untrimmed line, and the key is the trimmed text before it, so
    // "=x" has the empty key.
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos)
        return std::nullopt;
    return trimBlanks(line.substr(0, eq));
}

} // namespace

std::optional<std::int32_t> ParseInt32(const std::string& AText) {
    if (AText.empty())
        return std::nullopt;
    std::size_t i = 0;
    bool negative = false;
    // No blanks are allowed here; ReadInteger trims the value before calling.
    if (AText[0] == '-' || AText[0] == '+') {
        negative = AText[0] == '-';
        i = 1;
    }
    if (i == AText.size())
        return std::nullopt;
    std::int64_t value = 0;
    for (; i < AText.size(); ++i) {
        const char c = AText[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        // The limit is one above INT32_MAX so that "-2147483648" gets through; "2147483648" passes
        // this check but fails the range check after the sign.
        if (value > std::int64_t(std::numeric_limits<std::int32_t>::max()) + 1)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

TIniFile::TIniFile(std::string AFileName) : fileName_(std::move(AFileName)) {
    std::error_code ec;
    // A missing file, or one whose existence cannot be checked, gives an empty list and no error;
    // a file that exists but cannot be opened throws.
    if (!std::filesystem::exists(fileName_, ec))
        return;
    std::ifstream in(fileName_, std::ios::binary);
    if (!in)
        throw SettingsError("Cannot read settings file '" + fileName_ + "'");
    std::ostringstream buffer;
    buffer << in.rdbuf();
    std::string text = buffer.str();
    // A UTF-8 byte order mark at the start is dropped and is not written back.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0)
        text.erase(0, 3);
    std::size_t start = 0;
    // A final newline adds no empty last line: "a\n\nb\n" gives the three lines "a", "" and "b".
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines_.push_back(std::move(line));
        start = end + 1;
    }
}

std::optional<TIniFile::Location> TIniFile::find(const std::string& ASection, const std::string& AKey) const {
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const auto section = sectionOf(lines_[i]);
        // Only the first matching section is searched; a later header with the same name is never
        // read or written.
        if (!section || !equalsNoCase(*section, ASection))
            continue;
        Location loc;
        loc.SectionLine = i;
        std::size_t j = i + 1;
        // The scan continues past a found key so that SectionEnd is the next header's line, or the
        // line count.
        for (; j < lines_.size() && !sectionOf(lines_[j]); ++j) {
            if (!loc.KeyLine) {
                const auto key = keyOf(lines_[j]);
                if (key && equalsNoCase(*key, AKey))
                    loc.KeyLine = j;
            }
        }
        loc.SectionEnd = j;
        return loc;
    }
    return std::nullopt;
}

std::optional<std::string> TIniFile::ReadValue(const std::string& ASection, const std::string& AKey) const {
    const auto loc = find(ASection, AKey);
    if (!loc || !loc->KeyLine)
        return std::nullopt;
    const std::string& line = lines_[*loc->KeyLine];
    // The value is everything after the first '=', blanks included: "key = value" reads as "
    // value".
    return line.substr(line.find('=') + 1);
}

std::string TIniFile::ReadString(const std::string& ASection, const std::string& AKey,
                                 const std::string& ADefault) const {
    return ReadValue(ASection, AKey).value_or(ADefault);
}

std::int32_t TIniFile::ReadInteger(const std::string& ASection, const std::string& AKey, std::int32_t ADefault) const {
    const auto value = ReadValue(ASection, AKey);
    if (!value)
        return ADefault;
    return ParseInt32(trimBlanks(*value)).value_or(ADefault);
}

void TIniFile::WriteString(const std::string& ASection, const std::string& AKey, const std::string& AValue) {
    // A value is one line: a line break inside it would start a new key.
    std::string value = AValue;
    for (char& c : value) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    const std::string line = AKey + "=" + value;
    const auto loc = find(ASection, AKey);
    // A missing section is appended at the end of the file, with its header, as two new lines.
    if (!loc) {
        lines_.push_back("[" + ASection + "]");
        lines_.push_back(line);
    } else if (loc->KeyLine) {
        if (lines_[*loc->KeyLine] == line)
            return;
        // The whole line is replaced, so the key takes AKey's spelling and spacing.
        lines_[*loc->KeyLine] = line;
    } else {
        // After the section's last non-blank line, so a blank line before
        // the next section stays where it was.
        std::size_t at = loc->SectionEnd;
        while (at > loc->SectionLine + 1 && trimBlanks(lines_[at - 1]).empty())
            --at;
        lines_.insert(lines_.begin() + std::ptrdiff_t(at), line);
    }
    dirty_ = true;
}

void TIniFile::WriteInteger(const std::string& ASection, const std::string& AKey, std::int32_t AValue) {
    WriteString(ASection, AKey, std::to_string(AValue));
}

void TIniFile::DeleteKey(const std::string& ASection, const std::string& AKey) {
    const auto loc = find(ASection, AKey);
    // Only the first matching line is removed; a missing key changes nothing and leaves the file
    // clean.
    if (!loc || !loc->KeyLine)
        return;
    lines_.erase(lines_.begin() + std::ptrdiff_t(*loc->KeyLine));
    dirty_ = true;
}

void TIniFile::UpdateFile() {
    if (!dirty_)
        return;
    std::string text;
    for (const auto& line : lines_) {
        // Every line ends in a bare newline, so a file read with CRLF line ends is written back
        // with LF.
        text += line;
        text += '\n';
    }
    // The careful writer puts it in place only once every byte is on disk.
    try {
        TMemoryStream(text.data(), text.size()).SaveToFile(fileName_);
    } catch (const FileError& e) {
        // dirty_ stays set when the write fails, so a later UpdateFile tries again.
        throw SettingsError(std::string("Cannot write settings file: ") + e.what());
    }
    dirty_ = false;
}

} // namespace quadrata
