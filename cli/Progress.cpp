/*
 * Formats the progress bar and the closing summary. Both use FormatDuration for their times.
 */
#include "Progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quadrata::cli {

std::string FormatDuration(double seconds) {
    // Non-finite input gives s = 0, so NaN prints "0 s" and negatives print "0.0 s".
    const long long s = std::isfinite(seconds) ? std::llround(std::max(0.0, seconds)) : 0;
    char text[48];
    // At 9.95 s or more, "%.1f" would print "10.0", so whole seconds are used instead. For
    // example, 3.14 prints "3.1 s", 75 prints "1:15" and 3725 prints "1:02:05".
    if (std::isfinite(seconds) && seconds < 9.95)
        std::snprintf(text, sizeof text, "%.1f s", std::max(0.0, seconds));
    else if (s < 60)
        std::snprintf(text, sizeof text, "%lld s", s);
    else if (s < 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    return text;
}

std::string ProgressLine(std::size_t done, std::size_t total, double photosPerSecond,
                         std::optional<double> secondsLeft, std::size_t width) {
    std::string tail = " " + std::to_string(done) + "/" + std::to_string(total);
    if (photosPerSecond > 0) {
        char rate[32];
        std::snprintf(rate, sizeof rate, "  %.*f/s", photosPerSecond < 10 ? 2 : 1, photosPerSecond);
        tail += rate;
    }
    if (secondsLeft)
        tail += "  " + FormatDuration(*secondsLeft) + " left";
    // The bar takes what the numbers leave, between 10 and 40 cells.
    const std::size_t room = width > tail.size() + 2 ? width - tail.size() - 2 : 0;
    const std::size_t cells = std::min<std::size_t>(40, room);
    if (cells < 10)
        return tail.substr(1).substr(0, width);
    // With a total of zero, the bar is drawn full.
    const std::size_t filled = total ? std::min(cells, cells * done / total) : cells;
    return "[" + std::string(filled, '#') + std::string(cells - filled, '.') + "]" + tail;
}

std::string SummaryLine(std::size_t made, std::size_t skipped, std::size_t failed, double seconds, bool dryRun,
                        std::optional<std::size_t> toReview) {
    // For example, 3 made, 1 skipped, 0 failed in 12 s gives "4 photos: 3 made, 1 skipped, 0
    // failed in 12 s".
    const std::size_t total = made + skipped + failed;
    return std::to_string(total) + (total == 1 ? " photo: " : " photos: ") + std::to_string(made) +
           (dryRun ? " checked, " : " made, ") + std::to_string(skipped) + " skipped, " + std::to_string(failed) +
           " failed" + (toReview ? ", " + std::to_string(*toReview) + " to review" : std::string()) + " in " +
           FormatDuration(seconds);
}

} // namespace quadrata::cli
