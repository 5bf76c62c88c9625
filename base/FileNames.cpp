/*
 * Splits slash-separated file names into folder, name and extension, and tests the extension for
 * JPEG without regard to ASCII case.
 */
#include "FileNames.h"

namespace quadrata {

std::string ExtractFileExt(const std::string& fileName) {
    const std::size_t slash = fileName.find_last_of('/');
    const std::size_t dot = fileName.find_last_of('.');
    // A dot before the last slash belongs to a folder, so "a.b/c" has no extension, while
    // "x/.hidden" gives ".hidden".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    return fileName.substr(dot);
}

std::string ExtractFileName(const std::string& fileName) {
    const std::size_t slash = fileName.find_last_of('/');
    return slash == std::string::npos ? fileName : fileName.substr(slash + 1);
}

std::string ExtractFileDir(const std::string& fileName) {
    const std::size_t slash = fileName.find_last_of('/');
    if (slash == std::string::npos)
        return {};
    // A name directly under the root keeps "/" as its folder, so "/a" gives "/" rather than empty.
    return slash == 0 ? std::string("/") : fileName.substr(0, slash);
}

std::string AsciiLower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

bool IsJpegFileName(const std::string& fileName) {
    const std::string ext = AsciiLower(ExtractFileExt(fileName));
    return ext == ".jpg" || ext == ".jpeg";
}

} // namespace quadrata
