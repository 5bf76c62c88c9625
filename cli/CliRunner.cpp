#include "CliRunner.h"

#include "BitmapTransforms.h"
#include "FileNames.h"
#include "PhotoSteps.h"
#include "SubjectSolver.h"

#include <atomic>
#include <filesystem>
#include <iomanip>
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

std::vector<TJob> PlanJobs(const TCliOptions& o) {
    std::vector<TJob> jobs;
    const bool toFolder = o.Inputs.size() > 1 || fs::is_directory(o.Output);
    if (toFolder && !fs::is_directory(o.Output))
        throw UsageError("with several inputs the output must be an existing folder: '" + o.Output + "'");
    const OutputFormat folderFormat = o.Format.value_or(OutputFormat::Jpeg);
    std::set<std::string> taken;
    for (const std::string& input : o.Inputs) {
        TJob job;
        job.Input = input;
        if (toFolder) {
            job.Format = folderFormat;
            job.Output = (fs::path(o.Output) / fs::path(input).stem()).string() + extensionFor(folderFormat);
        } else {
            job.Output = o.Output;
            job.Format = FormatFromFileName(o.Output);
        }
        const std::string key = fs::weakly_canonical(job.Output).string();
        if (!taken.insert(key).second)
            job.PlanError = "another input already writes '" + job.Output + "'";
        for (const std::string& other : o.Inputs)
            if (sameFile(job.Output, other))
                job.PlanError = "the output '" + job.Output + "' would replace an input";
        if (job.PlanError.empty() && !o.Force && !o.DryRun && fs::exists(job.Output))
            job.PlanError = "'" + job.Output + "' exists (use --force to replace it)";
        jobs.push_back(std::move(job));
    }
    return jobs;
}

TJobResult ProcessPhoto(const TCliOptions& o, const TJob& job) {
    if (!job.PlanError.empty())
        return {false, job.PlanError};
    try {
        TOpenedPhoto photo = OpenPhotoFile(job.Input);
        if (photo.IsJpeg && o.ApplyOrientation)
            ApplyExifOrientation(photo.Bitmap, photo.Orientation);
        turnAndMirror(o, photo.Bitmap);
        const TBitmap32& src = photo.Bitmap;

        TBitmap32 output;
        std::ostringstream made;
        if (o.PlainCopy) {
            output = std::move(*src.Clone());
            made << output.Width() << "x" << output.Height() << " plain copy";
            if (o.DryRun)
                return {true, made.str()};
        } else {
            const TOutputSize size =
                o.Size ? *o.Size : OutputSizeFor(o.LongSide, o.AspectX, o.AspectY, src.Width(), src.Height());
            if (size.Width <= 0 || size.Height <= 0)
                return {false, "the output would have no pixels (" + std::to_string(size.Width) + "x" +
                                   std::to_string(size.Height) + "); choose --aspect or --size"};
            TWarpCorners corners;
            if (o.Corners) {
                for (int i = 0; i < 4; ++i)
                    corners[i] = {(*o.Corners)[std::size_t(i)].X, (*o.Corners)[std::size_t(i)].Y};
            } else if (o.Subject) {
                corners = SolveCornersForSubject(*o.Subject, src.Width(), src.Height(), size.Width, size.Height);
            } else {
                corners.LeftTop = {0, 0};
                corners.RightTop = {(long double)size.Width, 0};
                corners.LeftBottom = {0, (long double)size.Height};
                corners.RightBottom = {(long double)size.Width, (long double)size.Height};
            }
            if (o.DryRun) {
                made << size.Width << "x" << size.Height << " Mlt " << DrawWarpedFactor(src, corners) << " corners "
                     << describeCorners(corners);
                return {true, made.str()};
            }
            const std::int32_t mlt = MakeOutput(output, src, corners, size, o.Background, o.Enhance);
            made << size.Width << "x" << size.Height << " Mlt " << mlt;
        }

        TMemoryStream bytes;
        if (job.Format == OutputFormat::Jpeg) {
            TSavedJpeg saved = BuildJpegForSave(output, o.Filters, o.Quality, photo.ExifStream, o.Texts);
            if (!saved.ExifUpdated)
                made << " (Exif block could not be rebuilt)";
            bytes = std::move(saved.Stream);
        } else {
            const std::unique_ptr<TBitmap32> filtered = FilteredCopy(output, o.Filters);
            const TBitmap32& picture = filtered ? *filtered : output;
            if (job.Format == OutputFormat::Png)
                picture.SaveToPngStream(bytes);
            else
                picture.SaveToBmpStream(bytes);
        }
        // Written to a temporary file and renamed into place.
        bytes.SaveToFile(job.Output);
        return {true, made.str()};
    } catch (const std::bad_alloc&) {
        // Every large buffer is gone with the stack; the next photo may fit.
        return {false, "not enough memory for this photo"};
    } catch (const std::exception& e) {
        return {false, e.what()};
    }
}

int RunCli(const TCliOptions& o, std::ostream& out, std::ostream& err, bool progress) {
    const std::vector<TJob> jobs = PlanJobs(o);
    std::vector<TJobResult> results(jobs.size());
    std::atomic<std::size_t> nextJob{0};
    std::mutex printLock;
    std::size_t finished = 0;

    auto worker = [&] {
        for (std::size_t i; (i = nextJob++) < jobs.size();) {
            results[i] = ProcessPhoto(o, jobs[i]);
            const std::lock_guard lock(printLock);
            ++finished;
            if (!results[i].Ok)
                err << jobs[i].Input << ": " << results[i].Message << "\n";
            else if (o.DryRun)
                out << jobs[i].Input << " -> " << jobs[i].Output << ": " << results[i].Message << "\n";
            else if (progress)
                err << "[" << finished << "/" << jobs.size() << "] " << jobs[i].Input << " -> " << jobs[i].Output
                    << ": " << results[i].Message << "\n";
        }
    };
    unsigned workers = o.Jobs > 0 ? unsigned(o.Jobs) : std::max(1u, std::thread::hardware_concurrency());
    workers = unsigned(std::min<std::size_t>(workers, jobs.size()));
    if (workers <= 1) {
        worker();
    } else {
        std::vector<std::jthread> pool;
        for (unsigned t = 0; t < workers; ++t)
            pool.emplace_back(worker);
    }

    std::size_t failed = 0;
    for (const TJobResult& r : results)
        failed += r.Ok ? 0 : 1;
    if (jobs.size() > 1 || failed > 0)
        err << (jobs.size() - failed) << " of " << jobs.size() << " photos " << (o.DryRun ? "checked" : "made")
            << (failed ? ", " + std::to_string(failed) + " failed" : std::string()) << "\n";
    return failed ? 1 : 0;
}

} // namespace quadrata::cli
