// A batch given as JSON Lines: one photo a line, with its own options.
#pragma once

#include "CliOptions.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

namespace quadrata::cli {

// Bounds that keep a hostile manifest from exhausting memory or time: a
// longer line is reported and skipped; reading stops at the byte limit.
inline constexpr std::size_t kMaxManifestLineBytes = 16 * 1024;
inline constexpr std::uint64_t kMaxManifestBytes = std::uint64_t(1) << 30;
inline constexpr std::size_t kMaxManifestPath = 4096;

struct TManifestLine {
    std::size_t Line = 0; // 1-based line number: the photo's position
    std::string Input;
    std::string Output;                // empty: named from the input under -o FOLDER
    std::optional<OutputFormat> Format; // the line's own "format", if any
    bool HasOverrides = false;          // keys other than input and output
    std::string Text;                   // the line itself, kept when it has overrides
    std::string Error;                  // set when the line is bad
};

// The input, output and format of one line, without checking the other
// keys' values (see ManifestPhotoOptions). Error is set for text that is
// not a JSON object, a missing or empty "input", or a key no photo takes.
TManifestLine ParseManifestLine(std::string_view text, std::size_t lineNumber);

// The options for one line's photo: the command line's, overridden by the
// line's keys. Throws UsageError naming the key at fault.
TCliOptions ManifestPhotoOptions(const TCliOptions& base, std::string_view text);

// Reads `in` line by line and calls `each` for every line that is not blank.
// A line longer than kMaxManifestLineBytes comes with its Error set. Returns
// false when the input was cut off at kMaxManifestBytes.
bool ReadManifest(std::istream& in, const std::function<void(TManifestLine&&)>& each);

} // namespace quadrata::cli
