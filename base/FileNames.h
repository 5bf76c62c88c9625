// File-name helpers shared by every layer: the parts of a name and the test
// for the JPEG extensions.
#pragma once

#include <string>

namespace quadrata {

// The extension of a file name: from the last "." after the last path
// delimiter, dot included; empty when there is none.
std::string ExtractFileExt(const std::string& fileName);
// The name part after the last path delimiter, and the folder part before it.
std::string ExtractFileName(const std::string& fileName);
std::string ExtractFileDir(const std::string& fileName);
// ASCII-only lower-casing, for comparing extensions.
std::string AsciiLower(std::string text);
// ".jpg" or ".jpeg" in any ASCII letter case.
bool IsJpegFileName(const std::string& fileName);

} // namespace quadrata
