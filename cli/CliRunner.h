// Runs the road of one photograph for each input, several at once.
#pragma once

#include "CliOptions.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace quadrata::cli {

struct TJob {
    std::string Input;
    std::string Output;
    OutputFormat Format = OutputFormat::Jpeg;
    // Set when the job cannot run (e.g. its output would replace an input).
    std::string PlanError;
};

struct TJobResult {
    bool Ok = false;
    std::string Message; // the reason on failure; what was made on success
};

// The output format chosen by a file name's extension; throws UsageError.
OutputFormat FormatFromFileName(const std::string& fileName);

// Pairs inputs with outputs. Throws UsageError for an output that cannot be
// used at all (several inputs but no folder, unknown extension).
std::vector<TJob> PlanJobs(const TCliOptions& options);

// Opens, turns, makes, filters and saves one photo. Never throws: a failure
// comes back with its reason.
TJobResult ProcessPhoto(const TCliOptions& options, const TJob& job);

// The whole run: prints progress and failures to `err`, dry-run lines to
// `out`, and returns the exit status (0 all made, 1 any failed).
int RunCli(const TCliOptions& options, std::ostream& out, std::ostream& err, bool progress);

} // namespace quadrata::cli
