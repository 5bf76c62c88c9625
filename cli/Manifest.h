// A batch given as JSON Lines: one photo a line, with its own options.
#pragma once

#include "CliOptions.h"
#include "RecipeJson.h"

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
inline constexpr std::size_t kMaxManifestPath = kMaxRecipePath;

// A manifest line is a recipe line (RecipeJson.h).
using TManifestLine = TRecipeLine;

// The input, output and format of one line, without checking the other
// keys' values (see ManifestPhotoOptions).
TManifestLine ParseManifestLine(std::string_view text, std::size_t lineNumber);

// The options for one line's photo: the command line's, overridden by the
// line's keys (RecipeFromJson). Throws UsageError naming the key at fault.
TCliOptions ManifestPhotoOptions(const TCliOptions& base, std::string_view text);

// Reads `in` line by line and calls `each` for every line that is not blank.
// A line longer than kMaxManifestLineBytes comes with its Error set. Returns
// false when the input was cut off at kMaxManifestBytes.
bool ReadManifest(std::istream& in, const std::function<void(TManifestLine&&)>& each);

} // namespace quadrata::cli
