#include "CliRunner.h"

#include "FileNames.h"
#include "Manifest.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>

#include <unistd.h>

namespace quadrata::cli {

namespace fs = std::filesystem;

namespace {

const char* extensionFor(OutputFormat f) {
    switch (f) {
    case OutputFormat::Png:
        return ".png";
    case OutputFormat::Bmp:
        return ".bmp";
    case OutputFormat::Tiff:
        return ".tif";
    default:
        return ".jpg";
    }
}

} // namespace

OutputFormat FormatFromFileName(const std::string& fileName) {
    if (const std::optional<OutputFormat> format = OutputFormatOfName(fileName))
        return *format;
    throw UsageError("output '" + fileName + "': the extension must be .jpg, .jpeg, .png, .tif, .tiff or .bmp");
}

namespace {

// FOLDER/NAME.EXT for input NAME.*; the pages of a multi-page input are
// FOLDER/NAME-p1.EXT, FOLDER/NAME-p2.EXT and so on.
std::string folderOutput(const std::string& folder, const std::string& input, OutputFormat format,
                         std::int32_t page = 0, std::int32_t pageCount = 1) {
    std::string name = (fs::path(folder) / fs::path(input).stem()).string();
    if (pageCount > 1)
        name += "-p" + std::to_string(page + 1);
    return name + extensionFor(format);
}

} // namespace

std::string SpreadPageOutput(const std::string& output, TSpreadPage page) {
    const fs::path path(output);
    const char* side = page == TSpreadPage::Left ? "-left" : "-right";
    return (path.parent_path() / (path.stem().string() + side + path.extension().string())).string();
}

namespace {

// Adds the job, or one job per page when its input has several: each page
// goes to its own file in the folder. A single output file cannot hold
// them, so such a job fails with the reason.
template <typename Planner> void addPages(Planner& planner, TJob&& job, const std::string& folder, bool claims) {
    const std::int32_t pages = job.PlanError.empty() && !job.Input.empty() ? PageCountOfFile(job.Input) : 1;
    if (pages <= 1) {
        planner.Add(std::move(job), claims);
        return;
    }
    if (folder.empty()) {
        job.PlanError =
            "'" + job.Input + "' has " + std::to_string(pages) + " pages: give -o a folder to make one output per page";
        planner.Add(std::move(job), false);
        return;
    }
    for (std::int32_t page = 0; page < pages; ++page) {
        TJob one = job;
        one.Page = page;
        one.PageCount = pages;
        one.Output = folderOutput(folder, job.Input, job.Format, page, pages);
        planner.Add(std::move(one), claims);
    }
}

// Plans a batch of any length in memory for the shard's own jobs only.
// Outputs written twice or onto an input are found over the whole list, so
// that every shard agrees which job keeps an output. The list's file names
// are kept as 128-bit fingerprints of their absolute, normal form (by text
// alone: no look-ups on disk, which a million photos on network storage
// could not afford).
class TPlanner {
public:
    explicit TPlanner(const TCliOptions& o) : o_(o) {
        std::error_code ec;
        cwd_ = fs::current_path(ec);
    }

    // Every job of the list, in order. A job claims its output when it has
    // one; whether its options are good does not matter here, as only its
    // own shard checks them.
    void Add(TJob&& job, bool claimsOutput = true) {
        if (o_.SplitSpread && job.SpreadPage == TSpreadPage::None) {
            for (const TSpreadPage page : {TSpreadPage::Left, TSpreadPage::Right}) {
                TJob one = job;
                one.SpreadPage = page;
                if (!one.Output.empty())
                    one.Output = SpreadPageOutput(job.Output, page);
                Add(std::move(one), claimsOutput);
            }
            return;
        }
        if (!job.Input.empty())
            inputs_.push_back(key(job.Input));
        if (claimsOutput && !job.Output.empty())
            outputs_.push_back({key(job.Output), job.Position});
        if (InShard(job.Position, o_.ShardIndex, o_.ShardCount))
            jobs_.push_back(std::move(job));
    }

    std::vector<TJob> Finish() {
        std::sort(inputs_.begin(), inputs_.end());
        std::sort(outputs_.begin(), outputs_.end());
        for (TJob& job : jobs_) {
            if (!job.PlanError.empty() || job.Output.empty())
                continue;
            const TKey k = key(job.Output);
            const auto first = std::lower_bound(outputs_.begin(), outputs_.end(), std::make_pair(k, std::size_t(0)));
            if (std::binary_search(inputs_.begin(), inputs_.end(), k))
                job.PlanError = "the output '" + job.Output + "' would replace an input";
            else if (first != outputs_.end() && first->first == k && first->second != job.Position)
                job.PlanError = "another input already writes '" + job.Output + "'";
            else if (fs::exists(job.Output)) {
                if (SameFile(job.Output, job.Input))
                    job.PlanError = "the output '" + job.Output + "' would replace an input";
                else if (o_.Resume)
                    job.Skip = true;
                else if (!o_.Force)
                    job.PlanError = "'" + job.Output + "' exists (use --force to replace it, --resume to skip it)";
            }
        }
        checkReport();
        return std::move(jobs_);
    }

private:
    using TKey = std::pair<std::uint64_t, std::uint64_t>;

    // A report path must never destroy what the run reads or writes: it may
    // not be an input, the manifest or an output of the run (by the resolved
    // file, not the spelling), nor an existing file that is not a report.
    void checkReport() const {
        const std::string& report = o_.ReportPath;
        if (report.empty() || report == "-")
            return;
        const auto refuse = [&](const std::string& what) {
            throw UsageError("--report: '" + report + "' " + what + "; the report must be a file of its own");
        };
        if (!o_.ManifestPath.empty() && o_.ManifestPath != "-" && SameFile(report, o_.ManifestPath))
            refuse("is the manifest");
        const TKey k = key(report);
        if (std::binary_search(inputs_.begin(), inputs_.end(), k))
            refuse("is an input of the run");
        const auto first = std::lower_bound(outputs_.begin(), outputs_.end(), std::make_pair(k, std::size_t(0)));
        if (first != outputs_.end() && first->first == k)
            refuse("is an output of the run");
        std::error_code ec;
        const bool exists = fs::exists(report, ec);
        const fs::path resolved = fs::weakly_canonical(report, ec);
        for (const TJob& job : jobs_) {
            if (exists && !job.Input.empty() && SameFile(report, job.Input))
                refuse("is an input of the run");
            if (!job.Output.empty() && fs::weakly_canonical(job.Output, ec) == resolved)
                refuse("is an output of the run");
        }
        if (exists && !o_.Force && fs::is_regular_file(report, ec) && !LooksLikeReport(report))
            throw UsageError("--report: '" + report +
                             "' exists and is not a report; choose another name or use --force to replace it");
    }

    TKey key(const std::string& path) const {
        const fs::path p(path);
        const std::string normal = (p.is_absolute() ? p : cwd_ / p).lexically_normal().string();
        std::uint64_t fnv = 14695981039346656037ull;
        for (const unsigned char c : normal)
            fnv = (fnv ^ c) * 1099511628211ull;
        return {std::hash<std::string>{}(normal), fnv};
    }

    const TCliOptions& o_;
    fs::path cwd_;
    std::vector<TKey> inputs_;
    std::vector<std::pair<TKey, std::size_t>> outputs_; // with the position that claims it
    std::vector<TJob> jobs_;
};

} // namespace

std::vector<TJob> PlanJobs(const TCliOptions& o) {
    if (!o.ManifestPath.empty()) {
        if (o.ManifestPath == "-")
            return PlanManifestJobs(o, std::cin);
        std::ifstream in(o.ManifestPath, std::ios::binary);
        if (!in || fs::is_directory(o.ManifestPath))
            throw UsageError("--manifest: '" + o.ManifestPath + "' cannot be read");
        return PlanManifestJobs(o, in);
    }
    TPlanner planner(o);
    if (o.Output.empty()) {
        // --pdf alone: the outputs go into the PDF only.
        for (const std::string& input : o.Inputs) {
            TJob job;
            job.Input = input;
            job.Position = std::size_t(&input - o.Inputs.data()) + 1;
            job.Format = o.Format.value_or(OutputFormat::Jpeg);
            planner.Add(std::move(job));
        }
        return planner.Finish();
    }
    const bool toFolder = o.Inputs.size() > 1 || fs::is_directory(o.Output);
    if (toFolder && !fs::is_directory(o.Output))
        throw UsageError("with several inputs the output must be an existing folder: '" + o.Output + "'");
    const OutputFormat folderFormat = o.Format.value_or(OutputFormat::Jpeg);
    for (const std::string& input : o.Inputs) {
        TJob job;
        job.Input = input;
        job.Position = std::size_t(&input - o.Inputs.data()) + 1;
        if (toFolder) {
            job.Format = folderFormat;
            job.Output = folderOutput(o.Output, input, folderFormat);
        } else {
            job.Output = o.Output;
            job.Format = FormatFromFileName(o.Output);
        }
        addPages(planner, std::move(job), toFolder ? o.Output : std::string(), true);
    }
    return planner.Finish();
}

std::vector<TJob> PlanManifestJobs(const TCliOptions& o, std::istream& manifest) {
    if (!o.Output.empty() && !fs::is_directory(o.Output))
        throw UsageError("with --manifest, -o names the folder for lines without \"output\"; '" + o.Output +
                         "' is not an existing folder");
    const OutputFormat folderFormat = o.Format.value_or(OutputFormat::Jpeg);
    // The command line's own checks apply to the lines that do not override it.
    std::string baseError;
    try {
        CheckOptionCombinations(o);
    } catch (const UsageError& e) {
        baseError = e.what();
    }
    TPlanner planner(o);
    const bool whole = ReadManifest(manifest, [&](TManifestLine&& line) {
        TJob job;
        job.Position = job.Line = line.Line;
        job.Input = std::move(line.Input);
        job.Overrides = std::move(line.Text);
        const bool toFolder = line.Output.empty();
        if (!line.Error.empty()) {
            job.PlanError = line.Error;
        } else if (!line.Output.empty()) {
            job.Output = std::move(line.Output);
            try {
                job.Format = FormatFromFileName(job.Output);
            } catch (const UsageError& e) {
                job.PlanError = e.what();
            }
        } else if (o.Output.empty() && !o.PdfPath.empty()) {
            job.Format = line.Format.value_or(folderFormat); // a page of the PDF only
        } else if (o.Output.empty()) {
            job.PlanError = "no \"output\", and no -o FOLDER to name it in";
        } else {
            job.Format = line.Format.value_or(folderFormat);
            job.Output = folderOutput(o.Output, job.Input, job.Format);
        }
        // The options are checked for the shard's own lines only: the
        // others are another worker's to report.
        const bool claims = job.PlanError.empty();
        if (job.PlanError.empty() && InShard(job.Position, o.ShardIndex, o.ShardCount)) {
            if (job.Overrides.empty() && !baseError.empty())
                job.PlanError = baseError;
            else if (!job.Overrides.empty())
                try {
                    ManifestPhotoOptions(o, job.Overrides);
                } catch (const UsageError& e) {
                    job.PlanError = e.what();
                }
        }
        addPages(planner, std::move(job), toFolder ? o.Output : std::string(), claims);
    });
    if (!whole)
        throw UsageError("--manifest: longer than " + std::to_string(kMaxManifestBytes >> 20) +
                         " MiB; split it into several");
    return planner.Finish();
}

bool SameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    if (fs::exists(a, ec) && fs::exists(b, ec))
        return fs::equivalent(a, b, ec);
    return fs::weakly_canonical(a, ec) == fs::weakly_canonical(b, ec);
}

std::string CheckOutputFolders(const std::vector<TJob>& jobs) {
    std::set<std::string> folders;
    for (const TJob& job : jobs)
        if (job.PlanError.empty() && !job.Skip && !job.Output.empty()) {
            const fs::path parent = fs::path(job.Output).parent_path();
            folders.insert(parent.empty() ? "." : parent.string());
        }
    for (const std::string& folder : folders) {
        std::error_code ec;
        if (!fs::is_directory(folder, ec))
            return "the output folder '" + folder + "' " +
                   (fs::exists(folder, ec) ? "is not a folder" : "does not exist");
        // Trying is the only sure test.
        std::string probe = (fs::path(folder) / ".quadrata-probe-XXXXXX").string();
        const int fd = ::mkstemp(probe.data());
        if (fd < 0)
            return "the output folder '" + folder + "' cannot be written: " + std::strerror(errno);
        ::close(fd);
        ::unlink(probe.c_str());
    }
    return {};
}

bool LooksLikeReport(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string first;
    char c = 0;
    while (first.size() < 64 * 1024 && in.get(c) && c != '\n')
        first += c;
    // An empty file is a report whose run stopped before its first photo.
    if (first.empty())
        return true;
    return (first.rfind("{\"input\":", 0) == 0 || first.rfind("{\"line\":", 0) == 0) &&
           first.find(",\"status\":\"") != std::string::npos && first.back() == '}';
}

} // namespace quadrata::cli
