// The progress bar drawn on a terminal during a batch, and the closing summary.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace quadrata::cli {

// "1:02:03", "4:35" or "12 s".
std::string FormatDuration(double seconds);

// One line of at most `width` characters: a bar, "done/total", the rate and
// the time left (left out while unknown).
std::string ProgressLine(std::size_t done, std::size_t total, double photosPerSecond,
                         std::optional<double> secondsLeft, std::size_t width = 79);

// "12 photos: 10 made, 1 skipped, 1 failed in 4:35".
// With an automatic subject search, `toReview` counts the photos flagged for
// review: "12 photos: 10 made, 1 skipped, 1 failed, 2 to review in 4:35".
std::string SummaryLine(std::size_t made, std::size_t skipped, std::size_t failed, double seconds, bool dryRun,
                        std::optional<std::size_t> toReview = std::nullopt);

} // namespace quadrata::cli
