// Runs the road of one photograph for each input, several at once.
#pragma once

#include "CliOptions.h"
#include "PageMaker.h"

#include <array>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace quadrata::cli {

struct TJob {
    std::string Input;
    std::string Output;
    OutputFormat Format = OutputFormat::Jpeg;
    // Set when the job cannot run (e.g. its output would replace an input).
    std::string PlanError;
    std::size_t Position = 0; // 1-based, in the input list or the manifest
    std::size_t Line = 0;     // the manifest line; 0 for a command-line input
    std::string Overrides;    // the manifest line, when it overrides options
    bool Skip = false;        // --resume: the output exists already
    std::int32_t Page = 0;    // the page of a multi-page input, from 0
    std::int32_t PageCount = 1;
    TSpreadPage SpreadPage = TSpreadPage::None; // --split-spread: the page of the spread
    // --rig: the subject settled over the batch, standing in for the
    // photo's own search, and the position of the page that lent its
    // placement when one did.
    std::optional<TPhotoRecipe::TFoundSubject> Found;
    std::optional<std::size_t> RigFrom;
};

// What the curved model's fit found, for the report.
struct TDewarpReport {
    bool Applied = false;
    int Lines = 0;
    double Confidence = 0;
    std::string Reason; // why the perspective model was used instead
};

struct TJobResult {
    bool Ok = false;
    bool Skipped = false; // --resume: the output existed; --if-none skip: no subject found
    std::string Message;  // the reason on failure; what was made on success
    std::string Reason;   // why a photo was skipped ("output exists", "no subject found")

    // What the report tells of the photo; unset parts are null there.
    std::int32_t Width = 0, Height = 0;
    std::optional<std::int32_t> Mlt;               // the bilinear warp's sampling factor
    std::optional<std::array<TPoint2, 4>> Corners; // where the photo's corners land
    std::optional<double> Aspect;                  // the subject's estimated width / height
    std::string AspectMethod;                      // how the estimate was found
    std::optional<std::array<TPoint2, 4>> Subject; // the corners --subject auto found or chose
    std::optional<double> Confidence;              // how sure the detection was, 0..1, when it found a subject
    std::optional<bool> Review;                    // --subject auto: a person should look (unsure or none found)
    std::optional<TDewarpReport> Dewarp;           // --model curved
    std::vector<std::string> Warnings;             // what the user should know of a made file
    // --upright or --guides: what the lines gave, and the map of input pixels
    // onto output pixels (continuous coordinates).
    std::optional<upright::TUprightResult> Upright;
    THomography UprightMap;
    double Seconds = 0;
};

// Whether two names reach the same file: by the file itself when both
// exist, else by their resolved paths.
bool SameFile(const std::string& a, const std::string& b);

// Whether an existing file is a report this program wrote (its first line
// is a report line), so that a new run may replace it.
bool LooksLikeReport(const std::string& path);

// Every distinct folder the jobs write into can take a new file: it exists,
// is a folder, and a file can be made in it (tried, since permission bits
// do not tell for root, an immutable folder or a read-only mount). Returns
// the first problem as a message, or an empty string.
std::string CheckOutputFolders(const std::vector<TJob>& jobs);

// The output format chosen by a file name's extension; throws UsageError.
OutputFormat FormatFromFileName(const std::string& fileName);

// Pairs inputs (or manifest lines) with outputs and keeps those of the
// shard. Throws UsageError for an output that cannot be used at all (several
// inputs but no folder, unknown extension) or a manifest that cannot be read.
std::vector<TJob> PlanJobs(const TCliOptions& options);

// --split-spread's output for one page of a spread: NAME-left.EXT or
// NAME-right.EXT beside OUTPUT = NAME.EXT.
std::string SpreadPageOutput(const std::string& output, TSpreadPage page);

// The same for a manifest read from `manifest`.
std::vector<TJob> PlanManifestJobs(const TCliOptions& options, std::istream& manifest);

// --rig: searches every page that searches its subject (several at once)
// and settles the unsure ones from the sure ones (detect/FixedCamera.h),
// into each job's Found and RigFrom. Progress goes to `err` with `progress`.
void SettleRigJobs(const TCliOptions& base, std::vector<TJob>& jobs, std::ostream& err, bool progress);

// Opens, turns, makes, filters and saves one photo. Never throws: a failure
// comes back with its reason.
// `renderThreads` workers share the photo's renderer, pixel enhancer and
// filters (bands of rows); the picture does not depend on how many.
// With `pages` (a --pdf run), the photo's page of the PDF is made too and
// comes back in `page`; a page that cannot be made fails the photo.
TJobResult ProcessPhoto(const TCliOptions& options, const TJob& job, int renderThreads = 1,
                        pdf::TPageMaker* pages = nullptr, std::optional<pdf::TPdfPage>* page = nullptr);

// The report's "upright" object: mode, applied, roll, pitch, yaw (degrees),
// lines, confidence and the homography (CliUprightReport.cpp).
std::string UprightReportJson(const upright::TUprightResult& upright, const THomography& map);

// One JSON Lines record of a job's result (no line end).
std::string ReportLine(const TCliOptions& options, const TJob& job, const TJobResult& result);

// The whole run: prints progress and failures to `err`, dry-run lines to
// `out`, writes the report (to `out` for "-") in input order, and returns
// the exit status (0 all made or skipped, 1 any failed). With `progress`
// (standard error is a terminal) a bar is redrawn in place on `err`.
int RunCli(const TCliOptions& options, std::ostream& out, std::ostream& err, bool progress);

} // namespace quadrata::cli
