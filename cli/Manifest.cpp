/*
 * Reads a JSON Lines manifest in 64 KiB chunks, splits it at newlines and passes each nonblank
 * line to a callback, parsed with its 1-based line number. Parsing and per-line options are handed
 * to the recipe parser.
 */
#include "Manifest.h"

#include <algorithm>
#include <cstring>
#include <istream>

namespace quadrata::cli {

TManifestLine ParseManifestLine(std::string_view text, std::size_t lineNumber) {
    return ParseRecipeLine(text, lineNumber);
}

TCliOptions ManifestPhotoOptions(const TCliOptions& base, std::string_view text) {
    TCliOptions o = base;
    o.Inputs.clear();
    try {
        // Only the recipe part of the options is replaced, so the other command-line settings keep
        // base's values.
        static_cast<TPhotoRecipe&>(o) = RecipeFromJson(base, text);
    } catch (const RecipeError& e) {
        throw UsageError(e.what());
    }
    return o;
}

bool ReadManifest(std::istream& in, const std::function<void(TManifestLine&&)>& each) {
    std::string line;
    bool tooLong = false;
    std::size_t number = 1;
    std::uint64_t total = 0;
    // Blank means only spaces, tabs or CRs. The line number still advances for blank lines, so
    // numbers match the file. A line that is too long is reported under its number with its text
    // dropped.
    auto finish = [&] {
        const bool blank =
            std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
        if (tooLong) {
            TManifestLine bad;
            bad.Line = number;
            bad.Error = "longer than " + std::to_string(kMaxManifestLineBytes) + " bytes";
            each(std::move(bad));
        } else if (!blank) {
            each(ParseManifestLine(line, number));
        }
        line.clear();
        tooLong = false;
        ++number;
    };
    char buffer[1 << 16];
    while (in) {
        in.read(buffer, sizeof buffer);
        const std::size_t got = std::size_t(in.gcount());
        if (got == 0)
            break;
        // The limit is checked before the chunk is used, so a chunk that crosses 1 GiB is dropped
        // whole.
        if (total + got > kMaxManifestBytes)
            return false;
        total += got;
        std::size_t start = 0;
        while (start < got) {
            const char* end = static_cast<const char*>(std::memchr(buffer + start, '\n', got - start));
            const std::size_t stop = end ? std::size_t(end - buffer) : got;
            // Once a line is too long, the rest of it is ignored until its newline.
            if (!tooLong) {
                if (line.size() + (stop - start) > kMaxManifestLineBytes) {
                    tooLong = true;
                    line.clear();
                } else {
                    line.append(buffer + start, stop - start);
                }
            }
            if (!end)
                break;
            finish();
            start = stop + 1;
        }
    }
    // Handles a final line that has no newline.
    if (!line.empty() || tooLong)
        finish();
    return true;
}

} // namespace quadrata::cli
