// Accuracy of the subject detector on made-up photographs with known corners:
// pages and cards with text, at a random slant, on backgrounds cut from the
// sample photos in ../shared/corpus/, with uneven light, blur, noise and JPEG
// compression, and each of the hard situations in turn. Prints the mean
// Jaccard index (a miss counts 0) and the mean corner error in % of the
// subject's diagonal, overall and per situation. The seed is fixed, so two
// runs print the same figures.
//
//   detect_eval [--per-kind N] [--seed S] [--corpus DIR] [--dump DIR]
//
// --dump writes the scenes scoring below 0.95 as JPEG with the found and the
// true corners in the file name, for a look.
#include "SubjectDetector.h"
#include "SyntheticScene.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace quadrata;
using namespace quadrata::detect;
namespace fs = std::filesystem;

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int perKind = 40;
    std::uint64_t seed = 2026;
    fs::path corpus = fs::path(QUADRATA_CORPUS_DIR);
    std::string dump;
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
        else {
            std::fprintf(stderr, "usage: detect_eval [--per-kind N] [--seed S] [--corpus DIR] [--dump DIR]\n");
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

    // Photo sizes of phones and cameras, landscape and portrait.
    const int sizes[][2] = {{1600, 1200}, {2000, 1500}, {4000, 3000}, {1200, 1600}, {3024, 4032}, {2400, 1080}};
    double totalJ = 0, totalErr = 0;
    int total = 0, found = 0;
    std::printf("%-12s %6s %6s %9s %11s %7s\n", "kind", "scenes", "misses", "Jaccard", "corner err%", "J<0.9");
    for (int k = 0; k < scenes::kSceneKindCount; ++k) {
        const auto kind = scenes::TSceneKind(k);
        double sumJ = 0, sumErr = 0;
        int misses = 0, poor = 0, hits = 0;
        for (int i = 0; i < perKind; ++i) {
            const std::uint64_t s = seed * 1000003 + std::uint64_t(k) * 10007 + std::uint64_t(i);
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
            const scenes::TScene scene = scenes::MakeScene(o);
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
            if (!dump.empty() && j < 0.95) {
                char name[512];
                std::snprintf(name, sizeof name, "%s/%s-%03d-J%.3f.jpg", dump.c_str(),
                              std::string(scenes::SceneKindName(kind)).c_str(), i, j);
                TMemoryStream out;
                scene.Photo.SaveToJpegStream(out, 90);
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
        std::printf("%-12s %6d %6d %9.4f %11.3f %7d\n", std::string(scenes::SceneKindName(kind)).c_str(), perKind,
                    misses, sumJ / perKind, hits ? sumErr / hits : 0.0, poor);
        totalJ += sumJ;
        totalErr += sumErr;
        total += perKind;
        found += hits;
    }
    std::printf("%-12s %6d %6d %9.4f %11.3f\n", "all", total, total - found, totalJ / total,
                found ? totalErr / found : 0.0);

    // The sample photos themselves, of anything at all: what is found there
    // is mostly a wild guess (a few hold a label, a sign or a painting).
    int tried = 0, guessed = 0;
    for (std::size_t i = 0; i < backgrounds.size() && tried < 4 * perKind; i += 3) {
        TBitmap32 photo;
        try {
            photo.LoadFromFile(backgrounds[i].string());
        } catch (const std::exception&) {
            continue;
        }
        ++tried;
        guessed += DetectSubject(photo).has_value();
    }
    std::printf("sample photos without a planted subject: %d of %d gave a subject\n", guessed, tried);
    return 0;
}
