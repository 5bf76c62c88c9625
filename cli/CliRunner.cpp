#include "CliRunner.h"

#include "BitmapTransforms.h"
#include "CameraGeometry.h"
#include "FileNames.h"
#include "PhotoSteps.h"
#include "SubjectDetector.h"
#include "SubjectSolver.h"
#include "TrueProportions.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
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
        if (subject) {
            const TQuad q = toQuad(*subject);
            const int ring[4] = {0, 1, 3, 2};
            longest = 0;
            for (int i = 0; i < 4; ++i) {
                const TPlanePoint& a = q[std::size_t(ring[i])];
                const TPlanePoint& b = q[std::size_t(ring[(i + 1) % 4])];
                longest = std::max(longest, std::sqrt((b.X - a.X) * (b.X - a.X) + (b.Y - a.Y) * (b.Y - a.Y)));
            }
        }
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
        if (photo.IsJpeg && o.ApplyOrientation)
            ApplyExifOrientation(photo.Bitmap, photo.Orientation);
        turnAndMirror(o, photo.Bitmap);
        const TBitmap32& src = photo.Bitmap;

        // --subject auto: the corners found stand in for given ones; without
        // any, --if-none says whether to fail, skip or take the whole photo.
        std::optional<std::array<TPoint2, 4>> subject = o.Subject;
        if (o.SubjectAuto) {
            if (const auto found = detect::DetectSubject(src)) {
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
            output = std::move(*src.Clone());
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
                    corners = SolveCornersForSubject(*subject, src.Width(), src.Height(), size.Width, size.Height);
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
                result.Mlt = MakeOutput(output, src, corners, size, o.Background, o.Enhance);
                made << size.Width << "x" << size.Height << " Mlt " << *result.Mlt;
            }
        }

        TMemoryStream bytes;
        if (job.Format == OutputFormat::Jpeg) {
            TSavedJpeg saved = BuildJpegForSave(output, o.Filters, o.Quality, photo.ExifStream, o.Texts, photo.Carried);
            if (!saved.ExifUpdated)
                made << " (Exif block could not be rebuilt)";
            bytes = std::move(saved.Stream);
            if (o.RealSize && !o.PlainCopy) {
                // Pixels per unit, so that printing at 100 % gives the real size.
                const bool inch = o.RealSize->GivenIn == TRealSize::Unit::Inch;
                const double unitMm = inch ? 25.4 : 10;
                const double xRes = output.Width() / (o.RealSize->WidthMm / unitMm);
                const double yRes = output.Height() / (o.RealSize->HeightMm / unitMm);
                if (!SetJpegPrintResolution(bytes, xRes, yRes,
                                            inch ? TResolutionUnit::Inch : TResolutionUnit::Centimetre))
                    made << " (print resolution could not be recorded)";
            }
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
    s << "{\"input\":";
    jsonString(s, job.Input);
    s << ",\"output\":";
    jsonString(s, job.Output);
    s << ",\"status\":\""
      << (!r.Ok       ? "failed"
          : r.Skipped ? "skipped"
          : o.DryRun  ? "planned"
                      : "ok")
      << "\",\"error\":";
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
    s << ",\"seconds\":" << std::setprecision(4) << r.Seconds << "}";
    return s.str();
}

int RunCli(const TCliOptions& o, std::ostream& out, std::ostream& err, bool progress) {
    const std::vector<TJob> jobs = PlanJobs(o);
    std::vector<TJobResult> results(jobs.size());
    std::atomic<std::size_t> nextJob{0};
    std::mutex printLock;
    std::size_t finished = 0;

    unsigned workers = o.Jobs > 0 ? unsigned(o.Jobs) : std::max(1u, std::thread::hardware_concurrency());
    workers = unsigned(std::min<std::size_t>(workers, jobs.size()));
    // Cores the photos at once leave idle go to each photo's renderer; the
    // result does not depend on how many.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const int renderThreads = int(std::max(1u, (o.Jobs > 0 ? unsigned(o.Jobs) : cores) / std::max(1u, workers)));
    const bool reportToOut = o.ReportPath == "-";

    auto worker = [&] {
        for (std::size_t i; (i = nextJob++) < jobs.size();) {
            results[i] = ProcessPhoto(o, jobs[i], renderThreads);
            const std::lock_guard lock(printLock);
            ++finished;
            if (!results[i].Ok)
                err << jobs[i].Input << ": " << results[i].Message << "\n";
            else if (o.DryRun && !reportToOut)
                out << jobs[i].Input << " -> " << jobs[i].Output << ": " << results[i].Message << "\n";
            else if (progress)
                err << "[" << finished << "/" << jobs.size() << "] " << jobs[i].Input << " -> " << jobs[i].Output
                    << ": " << results[i].Message << "\n";
        }
    };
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
    if (!o.ReportPath.empty()) {
        std::string lines;
        for (std::size_t i = 0; i < jobs.size(); ++i)
            lines += ReportLine(o, jobs[i], results[i]) + "\n";
        if (reportToOut) {
            out << lines << std::flush;
        } else {
            try {
                TMemoryStream report;
                report.WriteBuffer(lines.data(), lines.size());
                report.SaveToFile(o.ReportPath);
            } catch (const std::exception& e) {
                err << "the report '" << o.ReportPath << "' could not be written: " << e.what() << "\n";
                return 1;
            }
        }
    }
    if (jobs.size() > 1 || failed > 0)
        err << (jobs.size() - failed) << " of " << jobs.size() << " photos " << (o.DryRun ? "checked" : "made")
            << (failed ? ", " + std::to_string(failed) + " failed" : std::string()) << "\n";
    return failed ? 1 : 0;
}

} // namespace quadrata::cli
