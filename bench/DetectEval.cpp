// Accuracy of the subject detector on made-up photographs with known corners:
// pages and cards with text, at a random slant, on backgrounds cut from the
// sample photos in ../shared/corpus/, with uneven light, blur, noise and JPEG
// compression, and each of the hard situations in turn. Prints the mean
// Jaccard index (a miss counts 0), the mean corner error in % of the
// subject's diagonal, the scenes flagged for review (misses included) and
// the wrong ones (Jaccard < 0.9) that were not, overall and per situation. The seed is fixed, so two
// runs print the same figures.
//
//   detect_eval [--per-kind N] [--seed S] [--kinds a,b,...] [--no-samples]
//               [--verbose] [--corpus DIR] [--dump DIR] [--cache DIR]
//
// --kinds limits the run to the named situations (the scenes of each kind do
// not depend on which others run); --no-samples leaves out the count of
// subjects found on the sample photos themselves; --verbose prints every
// scene's index. --dump writes the scenes scoring below 0.95 as reduced JPEGs
// with the true outline drawn in green and the found one in red, and prints
// both sets of corners. --cache keeps each made-up photo (the very JPEG it was
// decoded from) and its corners in DIR and reads them back on the next run,
// which saves most of a run's time when only the detector changed.
#include "SubjectDetector.h"
#include "SyntheticScene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

using namespace quadrata;
using namespace quadrata::detect;
namespace fs = std::filesystem;

namespace {

// A copy of the photo reduced by a whole factor (nearest pixel) with the
// outline of a quadrilateral (TL, TR, BL, BR) drawn on it in the given colour.
void DrawQuad(TBitmap32& small, int factor, const TQuad& q, std::uint32_t colour) {
    const TPlanePoint cyc[4] = {q[0], q[1], q[3], q[2]};
    for (int i = 0; i < 4; ++i) {
        const TPlanePoint a = cyc[i], b = cyc[(i + 1) % 4];
        const double len = std::hypot(b.X - a.X, b.Y - a.Y) / factor;
        for (int k = 0; k <= int(len); ++k) {
            const double t = len > 0 ? k / len : 0;
            const int x = int((a.X + t * (b.X - a.X)) / factor), y = int((a.Y + t * (b.Y - a.Y)) / factor);
            for (int dy = 0; dy <= 1; ++dy)
                for (int dx = 0; dx <= 1; ++dx)
                    if (x + dx >= 0 && y + dy >= 0 && x + dx < small.Width() && y + dy < small.Height())
                        small.ScanLine(y + dy)[x + dx] = colour;
        }
    }
}

TBitmap32 Reduced(const TBitmap32& photo, int factor) {
    TBitmap32 out;
    out.SetSizeUninitialized(photo.Width() / factor, photo.Height() / factor);
    for (int y = 0; y < out.Height(); ++y)
        for (int x = 0; x < out.Width(); ++x)
            out.ScanLine(y)[x] = photo.ScanLine(y * factor)[x * factor];
    return out;
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int perKind = 40;
    std::uint64_t seed = 2026;
    fs::path corpus = fs::path(QUADRATA_CORPUS_DIR);
    std::string dump, cache;
    std::vector<std::string> kinds;
    bool samples = true, verbose = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--per-kind" && i + 1 < argc)
            perKind = std::max(1, std::atoi(argv[++i]));
        else if (a == "--seed" && i + 1 < argc)
            seed = std::strtoull(argv[++i], nullptr, 10);
        else if (a == "--corpus" && i + 1 < argc)
            corpus = argv[++i];
        else if (a == "--dump" && i + 1 < argc)
            dump = argv[++i];
        else if (a == "--kinds" && i + 1 < argc) {
            std::stringstream list(argv[++i]);
            for (std::string k; std::getline(list, k, ',');)
                kinds.push_back(k);
        } else if (a == "--cache" && i + 1 < argc)
            cache = argv[++i];
        else if (a == "--no-samples")
            samples = false;
        else if (a == "--verbose")
            verbose = true;
        else {
            std::fprintf(stderr, "usage: detect_eval [--per-kind N] [--seed S] [--kinds a,b,...] [--no-samples] "
                                 "[--verbose] [--corpus DIR] [--dump DIR] [--cache DIR]\n");
            return 2;
        }
    }
    std::vector<fs::path> backgrounds;
    if (fs::is_directory(corpus))
        for (const auto& e : fs::directory_iterator(corpus)) {
            std::string ext = e.path().extension().string();
            std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
            if (e.is_regular_file() && (ext == ".jpg" || ext == ".jpeg"))
                backgrounds.push_back(e.path());
        }
    if (backgrounds.empty()) {
        std::printf("detect_eval: no sample photos in %s for the backgrounds: skipped\n", corpus.string().c_str());
        return 0;
    }
    std::sort(backgrounds.begin(), backgrounds.end());
    if (!dump.empty())
        fs::create_directories(dump);
    if (!cache.empty())
        fs::create_directories(cache);

    // Photo sizes of phones and cameras, landscape and portrait.
    const int sizes[][2] = {{1600, 1200}, {2000, 1500}, {4000, 3000}, {1200, 1600}, {3024, 4032}, {2400, 1080}};
    double totalJ = 0, totalErr = 0;
    int total = 0, found = 0, totalFlagged = 0, totalWrongUnflagged = 0;
    std::printf("%-12s %6s %6s %9s %11s %7s %8s %9s\n", "kind", "scenes", "misses", "Jaccard", "corner err%", "J<0.9",
                "flagged", "J<0.9 ok");
    for (int k = 0; k < scenes::kSceneKindCount; ++k) {
        const auto kind = scenes::TSceneKind(k);
        if (!kinds.empty() && std::find(kinds.begin(), kinds.end(), scenes::SceneKindName(kind)) == kinds.end())
            continue;
        double sumJ = 0, sumErr = 0;
        int misses = 0, poor = 0, hits = 0, flagged = 0, wrongUnflagged = 0;
        for (int i = 0; i < perKind; ++i) {
            const std::uint64_t s = seed * 1000003 + std::uint64_t(k) * 10007 + std::uint64_t(i);
            scenes::TScene scene;
            const std::string cached = cache.empty() ? std::string()
                                                     : cache + "/" + std::string(scenes::SceneKindName(kind)) + "-" +
                                                           std::to_string(s);
            bool loaded = false;
            if (!cached.empty() && fs::exists(cached + ".txt") && fs::exists(cached + ".jpg")) {
                std::FILE* f = std::fopen((cached + ".txt").c_str(), "r");
                int n = 0;
                if (f) {
                    for (auto& p : scene.Truth)
                        n += std::fscanf(f, "%lf %lf", &p.X, &p.Y);
                    n += std::fscanf(f, "%lf %lf", &scene.DocWidth, &scene.DocHeight);
                    std::fclose(f);
                }
                if (n == 10) {
                    scene.Jpeg.LoadFromFile(cached + ".jpg");
                    scene.Photo.LoadFromJpegStream(scene.Jpeg);
                    loaded = true;
                }
            }
            if (!loaded) {
                const auto& size = sizes[s % std::size(sizes)];
                TBitmap32 bg;
                try {
                    bg.LoadFromFile(backgrounds[(s * 2654435761u) % backgrounds.size()].string());
                } catch (const std::exception&) {
                    bg.Clear();
                }
                scenes::TSceneOptions o;
                o.Kind = kind;
                o.Width = size[0];
                o.Height = size[1];
                o.Seed = s;
                o.Background = &bg;
                scene = scenes::MakeScene(o);
                if (!cached.empty()) {
                    scene.Jpeg.SaveToFile(cached + ".jpg");
                    if (std::FILE* f = std::fopen((cached + ".txt").c_str(), "w")) {
                        for (const auto& p : scene.Truth)
                            std::fprintf(f, "%.17g %.17g\n", p.X, p.Y);
                        std::fprintf(f, "%.17g %.17g\n", scene.DocWidth, scene.DocHeight);
                        std::fclose(f);
                    }
                }
            }
            const auto d = DetectSubject(scene.Photo);
            double j = 0;
            if (d) {
                j = scenes::JaccardIndex(scene.Truth, scene.DocWidth, scene.DocHeight, d->Corners);
                sumErr += scenes::CornerErrorPercent(scene.Truth, d->Corners);
                ++hits;
            } else {
                ++misses;
            }
            sumJ += j;
            poor += j < 0.9;
            // A miss is always one to review.
            const bool review = !d || d->Review;
            flagged += review;
            wrongUnflagged += j < 0.9 && !review;
            if (verbose)
                std::printf("  %s %03d J %.4f conf %.3f%s\n", std::string(scenes::SceneKindName(kind)).c_str(), i, j,
                        d ? d->Confidence : 0.0, review ? " review" : "");
            if (!dump.empty() && j < 0.95) {
                char name[512];
                std::snprintf(name, sizeof name, "%s/%s-%03d-J%.3f.jpg", dump.c_str(),
                              std::string(scenes::SceneKindName(kind)).c_str(), i, j);
                const int factor = std::max(1, (std::max(scene.Photo.Width(), scene.Photo.Height()) + 999) / 1000);
                TBitmap32 small = Reduced(scene.Photo, factor);
                DrawQuad(small, factor, scene.Truth, MakePixel(0, 220, 0));
                if (d)
                    DrawQuad(small, factor, d->Corners, MakePixel(255, 0, 0));
                TMemoryStream out;
                small.SaveToJpegStream(out, 90);
                out.SaveToFile(name);
                std::printf("  %s truth", name);
                for (const auto& p : scene.Truth)
                    std::printf(" %.1f,%.1f", p.X, p.Y);
                if (d) {
                    std::printf(" found");
                    for (const auto& p : d->Corners)
                        std::printf(" %.1f,%.1f", p.X, p.Y);
                    std::printf(" conf %.2f", d->Confidence);
                }
                std::printf("\n");
            }
        }
        std::printf("%-12s %6d %6d %9.4f %11.3f %7d %8d %9d\n", std::string(scenes::SceneKindName(kind)).c_str(),
                    perKind, misses, sumJ / perKind, hits ? sumErr / hits : 0.0, poor, flagged, wrongUnflagged);
        totalFlagged += flagged;
        totalWrongUnflagged += wrongUnflagged;
        totalJ += sumJ;
        totalErr += sumErr;
        total += perKind;
        found += hits;
    }
    std::printf("%-12s %6d %6d %9.4f %11.3f %7s %8d %9d\n", "all", total, total - found, totalJ / total,
                found ? totalErr / found : 0.0, "", totalFlagged, totalWrongUnflagged);

    // The sample photos themselves, of anything at all: what is found there
    // is mostly a wild guess (a few hold a label, a sign or a painting).
    int tried = 0, guessed = 0, sure = 0;
    for (std::size_t i = 0; samples && i < backgrounds.size() && tried < 4 * perKind; i += 3) {
        TBitmap32 photo;
        try {
            photo.LoadFromFile(backgrounds[i].string());
        } catch (const std::exception&) {
            continue;
        }
        ++tried;
        const auto d = DetectSubject(photo);
        guessed += d.has_value();
        sure += d && !d->Review;
        if (verbose && d)
            std::printf("  subject in %s conf %.3f\n", backgrounds[i].filename().string().c_str(), d->Confidence);
    }
    if (samples)
        std::printf("sample photos without a planted subject: %d of %d gave a subject, %d of them not flagged\n",
                    guessed, tried, sure);
    return 0;
}
