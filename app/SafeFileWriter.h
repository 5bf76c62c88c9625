// Writing a file so that a failure never destroys what was there before.
#pragma once

#include "MemoryStream.h"

#include <string>

namespace quadrata {

// Writes the bytes to a new temporary file in the target's folder, flushes
// it to the disk and renames it over the target. A failure at any step (a
// full disk, a short write, a folder without write permission) removes the
// temporary file and leaves an existing target as it was. An existing
// target's permission bits are kept. Throws ImagingError naming the file.
void WriteFileSafely(const std::string& AFileName, const TMemoryStream& ABytes);

} // namespace quadrata
