#include "CliRunner.h"

#include "BitmapTransforms.h"
#include "CameraGeometry.h"
#include "FileNames.h"
#include "Manifest.h"
#include "PhotoSteps.h"
#include "Progress.h"
#include "SubjectDetector.h"
#include "SubjectSolver.h"
#include "TrueProportions.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iomanip>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <ostream>
#include <set>
#include <sstream>
#include <thread>

namespace quadrata::cli {

namespace fs = std::filesystem;

namespace {

const char* extensionFor(OutputFormat f) {
    switch (f) {
    case OutputFormat::Png:
        return ".png";
    case OutputFormat::Bmp:
        return ".bmp";
    default:
        return ".jpg";
    }
}

bool sameFile(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    if (fs::exists(a, ec) && fs::exists(b, ec))
        return fs::equivalent(a, b, ec);
    return fs::weakly_canonical(a, ec) == fs::weakly_canonical(b, ec);
}

std::string describeCorners(const TWarpCorners& c) {
    std::ostringstream s;
    s << std::setprecision(10);
    for (int i = 0; i < 4; ++i)
        s << (i ? " " : "") << double(c[i].X) << "," << double(c[i].Y);
    return s.str();
}

void turnAndMirror(const TCliOptions& o, TBitmap32& bitmap) {
    switch (o.TurnBy) {
    case Turn::Left:
        RotateLeft(bitmap);
        break;
    case Turn::Right:
        RotateRight(bitmap);
        break;
    case Turn::Half:
        Rotate180(bitmap);
        break;
    case Turn::None:
        break;
    }
    if (o.MirrorBy == Mirror::Horizontal)
        FlipHorizontal(bitmap);
    else if (o.MirrorBy == Mirror::Vertical)
        FlipVertical(bitmap);
}

} // namespace

OutputFormat FormatFromFileName(const std::string& fileName) {
    if (IsJpegFileName(fileName))
        return OutputFormat::Jpeg;
    const std::string ext = AsciiLower(ExtractFileExt(fileName));
    if (ext == ".png")
        return OutputFormat::Png;
    if (ext == ".bmp")
        return OutputFormat::Bmp;
    throw UsageError("output '" + fileName + "': the extension must be .jpg, .jpeg, .png or .bmp");
}

namespace {

std::string folderOutput(const std::string& folder, const std::string& input, OutputFormat format) {
    return (fs::path(folder) / fs::path(input).stem()).string() + extensionFor(format);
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
            if (!job.PlanError.empty())
                continue;
            const TKey k = key(job.Output);
            const auto first = std::lower_bound(outputs_.begin(), outputs_.end(), std::make_pair(k, std::size_t(0)));
            if (std::binary_search(inputs_.begin(), inputs_.end(), k))
                job.PlanError = "the output '" + job.Output + "' would replace an input";
            else if (first != outputs_.end() && first->first == k && first->second != job.Position)
                job.PlanError = "another input already writes '" + job.Output + "'";
            else if (fs::exists(job.Output)) {
                if (sameFile(job.Output, job.Input))
                    job.PlanError = "the output '" + job.Output + "' would replace an input";
                else if (o_.Resume)
                    job.Skip = true;
                else if (!o_.Force && !o_.DryRun)
                    job.PlanError = "'" + job.Output + "' exists (use --force to replace it, --resume to skip it)";
            }
        }
        return std::move(jobs_);
    }

private:
    using TKey = std::pair<std::uint64_t, std::uint64_t>;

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
        planner.Add(std::move(job));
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
        if (!line.Error.empty()) {
            job.PlanError = line.Error;
        } else if (!line.Output.empty()) {
            job.Output = std::move(line.Output);
            try {
                job.Format = FormatFromFileName(job.Output);
            } catch (const UsageError& e) {
                job.PlanError = e.what();
            }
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
        planner.Add(std::move(job), claims);
    });
    if (!whole)
        throw UsageError("--manifest: longer than " + std::to_string(kMaxManifestBytes >> 20) +
                         " MiB; split it into several");
    return planner.Finish();
}

namespace {

TQuad toQuad(const std::array<TPoint2, 4>& p) {
    TQuad q;
    for (std::size_t i = 0; i < 4; ++i)
        q[i] = {double(p[i].X), double(p[i].Y)};
    return q;
}

// The output's size: --size; else the longer side (--long-side, or with
// --full-size the subject's longest edge in photo pixels) at the ratio of
// --real-size, the estimate, --aspect W:H or the photo.
TOutputSize chooseSize(const TCliOptions& o, const std::optional<std::array<TPoint2, 4>>& subject, const TBitmap32& src,
                       std::optional<double> ratio) {
    if (o.Size)
        return *o.Size;
    std::int32_t n = o.LongSide;
    if (o.FullSize) {
        double longest = std::max(src.Width(), src.Height());
        if (subject)
            longest = LongestEdge(toQuad(*subject));
        n = std::int32_t(std::clamp<double>(std::round(longest), 2, kMaxOutputSide));
    }
    if (ratio) {
        const double r = *ratio;
        if (r >= 1)
            return {n, std::int32_t(std::clamp<double>(std::round(n / r), 1, kMaxOutputSide))};
        return {std::int32_t(std::clamp<double>(std::round(n * r), 1, kMaxOutputSide)), n};
    }
    return OutputSizeFor(n, o.AspectX, o.AspectY, src.Width(), src.Height());
}

std::array<TPoint2, 4> landing(const THomography& h, std::int32_t w, std::int32_t height) {
    const TQuad photo = RectQuad(w, height);
    std::array<TPoint2, 4> out;
    for (std::size_t i = 0; i < 4; ++i) {
        const TPlanePoint p = h.Map(photo[i]);
        out[i] = {p.X, p.Y};
    }
    return out;
}

} // namespace

TJobResult ProcessPhoto(const TCliOptions& o, const TJob& job, int renderThreads) {
    if (!job.PlanError.empty()) {
        TJobResult refused;
        refused.Message = job.PlanError;
        return refused;
    }
    const auto started = std::chrono::steady_clock::now();
    TJobResult result;
    auto finish = [&](bool ok, std::string message) {
        result.Ok = ok;
        result.Message = std::move(message);
        result.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        return result;
    };
    try {
        TOpenedPhoto photo = OpenPhotoFile(job.Input);
        if (!photo.DataWarning.empty())
            result.Warnings.push_back(DataWarningText(photo.DataWarning));
        if (photo.IsJpeg && o.ApplyOrientation)
            ApplyExifOrientation(photo.Bitmap, photo.Orientation);
        turnAndMirror(o, photo.Bitmap);
        const TBitmap32& src = photo.Bitmap;

        // --subject auto: the corners found stand in for given ones; without
        // any, --if-none says whether to fail, skip or take the whole photo.
        std::optional<std::array<TPoint2, 4>> subject = o.Subject;
        if (o.SubjectAuto) {
            if (const auto found = detect::DetectSubject(src)) {
                result.Confidence = found->Confidence;
                subject.emplace();
                for (std::size_t i = 0; i < 4; ++i)
                    (*subject)[i] = {found->Corners[i].X, found->Corners[i].Y};
            } else if (o.IfNoSubject == TCliOptions::IfNone::Skip) {
                result.Skipped = true;
                return finish(true, "skipped: no subject found");
            } else if (o.IfNoSubject == TCliOptions::IfNone::Full) {
                const TQuad whole = RectQuad(src.Width(), src.Height());
                subject.emplace();
                for (std::size_t i = 0; i < 4; ++i)
                    (*subject)[i] = {whole[i].X, whole[i].Y};
            } else {
                return finish(false, "no subject found (--if-none skip or full goes on without one)");
            }
            result.Subject = subject;
        }

        // The subject's true proportions: always reported when there is a
        // subject; an error only matters when the output's ratio needs it.
        if (subject) {
            if (o.Model == WarpModel::Perspective || o.AspectEstimated)
                CheckQuad(toQuad(*subject), "--subject");
            try {
                const TProportionEstimate e =
                    EstimateProportions(toQuad(*subject), src.Width(), src.Height(),
                                        CameraFocalPixelsFromExif(photo.ExifStream, src.Width(), src.Height()));
                result.Aspect = e.Aspect;
                result.AspectMethod = ProportionMethodName(e.Method);
            } catch (const PerspectiveError&) {
                if (o.AspectEstimated || o.Model == WarpModel::Perspective)
                    throw;
            }
        }

        TBitmap32 output;
        std::ostringstream made;
        if (o.PlainCopy) {
            // The photo itself becomes the output; nothing else reads it.
            output = std::move(photo.Bitmap);
            result.Width = output.Width();
            result.Height = output.Height();
            made << output.Width() << "x" << output.Height() << " plain copy";
            if (o.DryRun)
                return finish(true, made.str());
        } else {
            std::optional<double> ratio;
            if (o.RealSize)
                ratio = o.RealSize->WidthMm / o.RealSize->HeightMm;
            else if (o.AspectEstimated)
                ratio = result.Aspect;
            const TOutputSize size = chooseSize(o, subject, src, ratio);
            result.Width = size.Width;
            result.Height = size.Height;
            if (size.Width <= 0 || size.Height <= 0)
                return finish(false, "the output would have no pixels (" + std::to_string(size.Width) + "x" +
                                         std::to_string(size.Height) + "); choose --aspect or --size");
            if (o.Model == WarpModel::Perspective) {
                THomography h;
                if (o.Corners)
                    h = HomographyFromQuads(RectQuad(src.Width(), src.Height()), toQuad(*o.Corners),
                                            "the photo's corners", "--corners");
                else if (subject)
                    h = HomographyFromQuads(toQuad(*subject), RectQuad(size.Width, size.Height), "--subject",
                                            "the output's corners");
                else
                    h = HomographyFromQuads(RectQuad(src.Width(), src.Height()), RectQuad(size.Width, size.Height));
                result.Corners = landing(h, src.Width(), src.Height());
                made << size.Width << "x" << size.Height << " perspective";
                if (result.Aspect)
                    made << " aspect " << std::setprecision(5) << *result.Aspect << " (" << result.AspectMethod << ")";
                if (o.DryRun)
                    return finish(true, made.str());
                MakePerspectiveOutput(output, src, h, size, o.Background, o.Enhance, renderThreads);
            } else {
                TWarpCorners corners;
                if (o.Corners) {
                    for (int i = 0; i < 4; ++i)
                        corners[i] = {(*o.Corners)[std::size_t(i)].X, (*o.Corners)[std::size_t(i)].Y};
                } else if (subject) {
                    try {
                        corners = SolveCornersForSubject(toQuad(*subject), src.Width(), src.Height(), size.Width,
                                                         size.Height, "--subject");
                    } catch (const PerspectiveError& e) {
                        throw UsageError(e.what());
                    }
                } else {
                    corners.LeftTop = {0, 0};
                    corners.RightTop = {(long double)size.Width, 0};
                    corners.LeftBottom = {0, (long double)size.Height};
                    corners.RightBottom = {(long double)size.Width, (long double)size.Height};
                }
                std::array<TPoint2, 4> landed;
                for (int i = 0; i < 4; ++i)
                    landed[std::size_t(i)] = {corners[i].X, corners[i].Y};
                result.Corners = landed;
                if (o.DryRun) {
                    result.Mlt = DrawWarpedFactor(src, corners);
                    made << size.Width << "x" << size.Height << " Mlt " << *result.Mlt << " corners "
                         << describeCorners(corners);
                    if (result.Aspect)
                        made << " aspect " << std::setprecision(5) << *result.Aspect << " (" << result.AspectMethod
                             << ")";
                    return finish(true, made.str());
                }
                result.Mlt = MakeOutput(output, src, corners, size, o.Background, o.Enhance, renderThreads);
                made << size.Width << "x" << size.Height << " Mlt " << *result.Mlt;
            }
        }

        // The photo's pixels have served; freeing them leaves room for the
        // encoder.
        photo.Bitmap = TBitmap32();
        // Nothing needs the unfiltered output any more: the filters run on it
        // in place instead of on a copy.
        if (FilterChainActive(o.Filters))
            ApplyFilterChain(output, o.Filters, renderThreads);
        const TFilterParams noFilters{};

        TMemoryStream bytes;
        if (job.Format == OutputFormat::Jpeg) {
            TSavedJpeg saved =
                BuildJpegForSave(output, noFilters, o.Quality, photo.ExifStream, o.Texts, photo.Carried, renderThreads);
            if (!saved.ExifUpdated)
                made << " (Exif block could not be rebuilt)";
            result.Warnings.insert(result.Warnings.end(), saved.Warnings.begin(), saved.Warnings.end());
            bytes = std::move(saved.Stream);
            if (o.RealSize && !o.PlainCopy) {
                // Pixels per unit, so that printing at 100 % gives the real size.
                if (!SetJpegPrintSize(bytes, output.Width(), output.Height(), o.RealSize->WidthMm,
                                      o.RealSize->HeightMm, o.RealSize->GivenIn == TRealSize::Unit::Inch))
                    made << " (print resolution could not be recorded)";
            }
        } else {
            if (job.Format == OutputFormat::Png) {
                TSavedJpeg saved = BuildPngForSave(output, noFilters, photo.ExifStream, o.Texts, photo.Carried);
                result.Warnings.insert(result.Warnings.end(), saved.Warnings.begin(), saved.Warnings.end());
                bytes = std::move(saved.Stream);
            } else {
                output.SaveToBmpStream(bytes);
            }
        }
        // Written to a temporary file and renamed into place.
        bytes.SaveToFile(job.Output);
        return finish(true, made.str());
    } catch (const std::bad_alloc&) {
        // Every large buffer is gone with the stack; the next photo may fit.
        return finish(false, "Not enough memory for this photo");
    } catch (const std::exception& e) {
        return finish(false, e.what());
    }
}

namespace {

void jsonString(std::ostream& s, const std::string& text) {
    s << '"';
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\')
            s << '\\' << char(c);
        else if (c == '\n')
            s << "\\n";
        else if (c < 0x20) {
            const char* hex = "0123456789abcdef";
            s << "\\u00" << hex[c >> 4] << hex[c & 15];
        } else
            s << char(c);
    }
    s << '"';
}

void jsonNumber(std::ostream& s, long double v) {
    if (std::isfinite(v))
        s << double(v);
    else
        s << "null";
}

void jsonPoints(std::ostream& s, const std::optional<std::array<TPoint2, 4>>& points) {
    if (!points) {
        s << "null";
        return;
    }
    s << '[';
    for (std::size_t i = 0; i < 4; ++i) {
        s << (i ? ",[" : "[");
        jsonNumber(s, (*points)[i].X);
        s << ',';
        jsonNumber(s, (*points)[i].Y);
        s << ']';
    }
    s << ']';
}

} // namespace

std::string ReportLine(const TCliOptions& o, const TJob& job, const TJobResult& r) {
    std::ostringstream s;
    s << std::setprecision(10);
    s << "{";
    if (job.Line > 0)
        s << "\"line\":" << job.Line << ",";
    // A manifest line too bad to name its photo has null names.
    auto nameOrNull = [&](const std::string& name) {
        if (name.empty())
            s << "null";
        else
            jsonString(s, name);
    };
    s << "\"input\":";
    nameOrNull(job.Input);
    s << ",\"output\":";
    nameOrNull(job.Output);
    s << ",\"status\":\"" << (!r.Ok ? "failed" : r.Skipped ? "skipped" : o.DryRun ? "planned" : "ok") << "\",\"error\":";
    if (r.Ok)
        s << "null";
    else
        jsonString(s, r.Message);
    s << ",\"width\":" << r.Width << ",\"height\":" << r.Height << ",\"model\":\""
      << (o.Model == WarpModel::Perspective ? "perspective" : "bilinear") << "\",\"mlt\":";
    if (r.Mlt)
        s << *r.Mlt;
    else
        s << "null";
    s << ",\"corners\":";
    jsonPoints(s, r.Corners);
    s << ",\"subject\":";
    jsonPoints(s, r.Subject ? r.Subject : o.Subject);
    s << ",\"confidence\":";
    if (r.Confidence)
        jsonNumber(s, *r.Confidence);
    else
        s << "null";
    s << ",\"aspect\":";
    if (r.Aspect)
        jsonNumber(s, *r.Aspect);
    else
        s << "null";
    s << ",\"aspect_method\":";
    if (r.AspectMethod.empty())
        s << "null";
    else
        jsonString(s, r.AspectMethod);
    s << ",\"warnings\":[";
    for (std::size_t i = 0; i < r.Warnings.size(); ++i) {
        s << (i ? "," : "");
        jsonString(s, r.Warnings[i]);
    }
    s << "],\"seconds\":" << std::setprecision(4) << r.Seconds << "}";
    return s.str();
}

int RunCli(const TCliOptions& o, std::ostream& out, std::ostream& err, bool progress) {
    const auto started = std::chrono::steady_clock::now();
    const std::vector<TJob> jobs = PlanJobs(o);
    // Each photo's options start from these; the input list is not copied.
    TCliOptions base = o;
    base.Inputs.clear();
    base.Inputs.shrink_to_fit();

    const bool reportToOut = o.ReportPath == "-";
    const bool wantReport = !o.ReportPath.empty();
    // The report is written as photos finish, line by line in the order of
    // the inputs, so a run that is killed leaves the lines of the photos it
    // finished. Lines that finish ahead of an earlier photo wait here.
    struct CloseFile {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, CloseFile> reportFile;
    if (wantReport && !reportToOut) {
        reportFile.reset(std::fopen(o.ReportPath.c_str(), "wb"));
        if (!reportFile) {
            err << "the report '" << o.ReportPath << "' cannot be written: " << std::strerror(errno) << "\n";
            return 2;
        }
        // Unbuffered: each line reaches the file in one write.
        std::setvbuf(reportFile.get(), nullptr, _IONBF, 0);
    }
    std::map<std::size_t, std::string> reportWaiting;
    std::size_t reportNext = 0;
    std::string reportError; // why the report file stopped taking lines
    auto writeReportLine = [&](std::size_t index, std::string line) {
        reportWaiting.emplace(index, std::move(line));
        for (auto it = reportWaiting.begin(); it != reportWaiting.end() && it->first == reportNext;
             it = reportWaiting.erase(it), ++reportNext) {
            it->second += '\n';
            if (reportToOut) {
                out << it->second << std::flush;
            } else if (reportError.empty() &&
                       std::fwrite(it->second.data(), 1, it->second.size(), reportFile.get()) != it->second.size()) {
                reportError = std::strerror(errno);
            }
        }
    };
    std::atomic<std::size_t> nextJob{0};
    std::mutex printLock;
    std::size_t finished = 0, made = 0, skipped = 0, failed = 0;

    std::size_t toProcess = 0;
    for (const TJob& job : jobs)
        toProcess += job.Skip ? 0 : 1;

    unsigned workers = o.Jobs > 0 ? unsigned(o.Jobs) : std::max(1u, std::thread::hardware_concurrency());
    workers = unsigned(std::min<std::size_t>(workers, std::max<std::size_t>(1, toProcess)));
    // Cores the photos at once leave idle go to each photo's renderer; the
    // result does not depend on how many.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const int renderThreads = int(std::max(1u, (o.Jobs > 0 ? unsigned(o.Jobs) : cores) / std::max(1u, workers)));

    // The bar: redrawn in place at most ten times a second, cleared before
    // any other line goes to the terminal.
    auto lastDraw = std::chrono::steady_clock::time_point{};
    bool barShown = false;
    auto clearBar = [&] {
        if (barShown)
            err << "\r\033[K";
        barShown = false;
    };
    auto drawBar = [&](bool force) {
        const auto now = std::chrono::steady_clock::now();
        if (!progress || (!force && now - lastDraw < std::chrono::milliseconds(100)))
            return;
        lastDraw = now;
        const double elapsed = std::chrono::duration<double>(now - started).count();
        const std::size_t processed = made + failed;
        const double rate = processed > 0 && elapsed > 0 ? processed / elapsed : 0;
        std::optional<double> left;
        if (rate > 0)
            left = double(toProcess - std::min(toProcess, processed)) / rate;
        err << "\r" << ProgressLine(finished, jobs.size(), rate, left) << "\033[K" << std::flush;
        barShown = true;
    };

    auto worker = [&] {
        for (std::size_t i; (i = nextJob++) < jobs.size();) {
            const TJob& job = jobs[i];
            TJobResult result;
            std::string line;
            if (job.Skip) {
                result.Ok = result.Skipped = true;
                result.Message = "exists, skipped";
                if (wantReport)
                    line = ReportLine(base, job, result);
            } else if (!job.Overrides.empty() && job.PlanError.empty()) {
                try {
                    const TCliOptions photo = ManifestPhotoOptions(base, job.Overrides);
                    result = ProcessPhoto(photo, job, renderThreads);
                    if (wantReport)
                        line = ReportLine(photo, job, result);
                } catch (const std::exception& e) {
                    result.Message = e.what();
                    if (wantReport)
                        line = ReportLine(base, job, result);
                }
            } else {
                result = ProcessPhoto(base, job, renderThreads);
                if (wantReport)
                    line = ReportLine(base, job, result);
            }
            const std::lock_guard lock(printLock);
            if (wantReport)
                writeReportLine(i, std::move(line));
            ++finished;
            (result.Skipped ? skipped : result.Ok ? made : failed) += 1;
            if (!result.Warnings.empty())
                clearBar();
            for (const std::string& w : result.Warnings)
                err << "warning: " << job.Input << ": " << w << "\n";
            if (!result.Ok) {
                clearBar();
                if (job.Line > 0)
                    err << "manifest line " << job.Line << ": ";
                if (!job.Input.empty())
                    err << job.Input << ": ";
                err << result.Message << "\n";
            } else if (o.DryRun && !reportToOut && !result.Skipped) {
                clearBar();
                out << job.Input << " -> " << job.Output << ": " << result.Message << "\n" << std::flush;
            }
            drawBar(!barShown || finished == jobs.size());
        }
    };
    if (workers <= 1) {
        worker();
    } else {
        std::vector<std::jthread> pool;
        for (unsigned t = 0; t < workers; ++t)
            pool.emplace_back(worker);
    }
    if (barShown)
        err << "\n";

    int status = failed ? 1 : 0;
    if (reportFile && std::fclose(reportFile.release()) != 0 && reportError.empty())
        reportError = std::strerror(errno);
    if (!reportError.empty()) {
        err << "the report '" << o.ReportPath << "' could not be written: " << reportError << "\n";
        status = 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    err << SummaryLine(made, skipped, failed, seconds, o.DryRun) << "\n";
    return status;
}

} // namespace quadrata::cli
