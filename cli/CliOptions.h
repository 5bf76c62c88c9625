// Command-line options of quadrata-cli and their parsing.
#pragma once

#include "PhotoRecipe.h"

#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quadrata::cli {

// A bad command line: reported in one line, exit status 2. A recipe value
// the command line gives is refused the same way.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using OutputFormat = TOutputFormat;

// The command line: the photos, where their outputs go, how the batch runs,
// and the recipe every photo starts from (a manifest line may override it).
struct TCliOptions : TPhotoRecipe {
    std::vector<std::string> Inputs;
    // -o: the output file, or the folder for several inputs (Output).

    bool Force = false;
    int Jobs = 0;             // 0: one per core
    std::string ManifestPath; // JSON Lines, one photo a line; replaces INPUT...
    // --shard K/N: only the photos at positions p with (p-1) mod N == K-1.
    std::int32_t ShardIndex = 1;
    std::int32_t ShardCount = 1;
    bool Resume = false; // skip photos whose output exists
    // --split-spread: each photo is an open book whose two pages are made
    // on their own (jobs with TJob::SpreadPage, outputs NAME-left, NAME-right).
    bool SplitSpread = false;
    // --rig: a fixed camera; every page is searched first and the sure finds
    // settle the unsure pages (detect/FixedCamera.h).
    bool Rig = false;
    bool DryRun = false;
    std::string ReportPath; // JSON Lines report; "-" is standard output; empty: none
    // --pdf: every output of the run as a page of one PDF, in input order.
    std::string PdfPath;
    std::string OcrLanguages; // --ocr: a searchable text layer in these languages ("eng+jpn")
    std::string Title;        // --title: the PDF's title (else the first page's source name)
    bool PdfA = false;        // --pdfa: PDF/A-2b
    bool Help = false;
    bool Version = false;
};

// Parses argv[1..]; throws UsageError with a one-line message.
TCliOptions ParseCliOptions(const std::vector<std::string>& args);

// Applies options (no inputs) on top of `options`; throws UsageError. A
// manifest line's overrides go through here, as do the command line's.
void ApplyCliArgs(TCliOptions& options, const std::vector<std::string>& args);

// The checks of options that cannot be combined; throws UsageError.
void CheckOptionCombinations(const TCliOptions& options);

// Whether the photo at `position` (1-based) belongs to shard K of N.
constexpr bool InShard(std::size_t position, std::int32_t k, std::int32_t n) {
    return position >= 1 && (position - 1) % std::size_t(n) == std::size_t(k - 1);
}

std::string UsageText();

} // namespace quadrata::cli
