// Accuracy and honesty of the subject detector on real phone photos whose
// corners were labelled by hand (docphotos-labels.tsv beside this file; its
// header explains the conventions), and how often it claims a subject in
// camera photos that hold none (the corpus's MANIFEST.tsv, category camera).
//
// For each labelled photo: the Jaccard index of the found quadrilateral
// against the label, both taken into the page's rectangle by the label's
// homography (a miss counts 0), the mean corner error in % of the label's
// diagonal, the confidence and the review flag. Then the summary the
// detector is judged by: mean Jaccard, worst cases, the share flagged for
// review, the pages with wrong corners (Jaccard < 0.9) that were not flagged,
// and the processor time per photo (decoding not included).
//
//   detect_eval_real [--photos DIR] [--labels FILE] [--corpus DIR]
//                    [--only SUBSTRING] [--no-corpus]
#include "SubjectDetector.h"
#include "SyntheticScene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace quadrata;
using namespace quadrata::detect;
namespace fs = std::filesystem;

namespace {

struct TLabel {
    std::string File;
    TQuad Corners;
    std::string Kind;
};

std::vector<TLabel> ReadLabels(const fs::path& file) {
    std::vector<TLabel> out;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        std::stringstream s(line);
        TLabel l;
        std::getline(s, l.File, '\t');
        for (auto& p : l.Corners) {
            std::string x, y;
            std::getline(s, x, '\t');
            std::getline(s, y, '\t');
            p = {std::stod(x), std::stod(y)};
        }
        std::getline(s, l.Kind, '\t');
        out.push_back(l);
    }
    return out;
}

// Corner error with the found corners matched to the label's in whichever
// turn of the order fits best: a page turned by about 45 degrees may be
// named from either corner.
double CornerError(const TQuad& truth, const TQuad& found) {
    const int cyc[4] = {0, 1, 3, 2};
    double best = 1e9;
    for (int shift = 0; shift < 4; ++shift) {
        TQuad turned;
        for (int i = 0; i < 4; ++i)
            turned[std::size_t(cyc[i])] = found[std::size_t(cyc[(i + shift) % 4])];
        best = std::min(best, scenes::CornerErrorPercent(truth, turned));
    }
    return best;
}

double CpuSeconds() { return double(std::clock()) / CLOCKS_PER_SEC; }

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    fs::path photos = QUADRATA_DOCPHOTOS_DIR, labels = QUADRATA_LABELS_FILE, corpus = QUADRATA_CORPUS_DIR;
    std::string only;
    bool withCorpus = true;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--photos" && i + 1 < argc)
            photos = argv[++i];
        else if (a == "--labels" && i + 1 < argc)
            labels = argv[++i];
        else if (a == "--corpus" && i + 1 < argc)
            corpus = argv[++i];
        else if (a == "--only" && i + 1 < argc)
            only = argv[++i];
        else if (a == "--no-corpus")
            withCorpus = false;
        else {
            std::fprintf(stderr, "usage: detect_eval_real [--photos DIR] [--labels FILE] [--corpus DIR] "
                                 "[--only SUBSTRING] [--no-corpus]\n");
            return 2;
        }
    }
    if (!fs::is_directory(photos)) {
        std::printf("detect_eval_real: no photos in %s: skipped\n", photos.string().c_str());
        return 0;
    }
    const std::vector<TLabel> all = ReadLabels(labels);
    if (all.empty()) {
        std::printf("detect_eval_real: no labels in %s\n", labels.string().c_str());
        return 1;
    }
    struct TRow {
        std::string File, Kind;
        double J = 0, Err = 0, Conf = 0;
        bool Found = false, Review = true;
    };
    std::vector<TRow> rows;
    double cpu = 0;
    std::printf("%-26s %-9s %7s %8s %6s %s\n", "photo", "kind", "Jaccard", "err%", "conf", "review");
    for (const TLabel& l : all) {
        if (!only.empty() && l.File.find(only) == std::string::npos)
            continue;
        TBitmap32 photo;
        try {
            photo.LoadFromFile((photos / l.File).string());
        } catch (const std::exception& e) {
            std::printf("%-26s cannot be read: %s\n", l.File.c_str(), e.what());
            continue;
        }
        const double t0 = CpuSeconds();
        const auto d = DetectSubject(photo);
        cpu += CpuSeconds() - t0;
        TRow row{l.File, l.Kind};
        if (d) {
            row.Found = true;
            row.J = scenes::JaccardIndex(l.Corners, 1000, 1000, d->Corners);
            row.Err = CornerError(l.Corners, d->Corners);
            row.Conf = d->Confidence;
            row.Review = d->Review;
        }
        std::printf("%-26s %-9s %7.4f %8.2f %6.3f %s%s\n", row.File.c_str(), row.Kind.c_str(), row.J,
                    row.Found ? row.Err : 0.0, row.Conf, row.Review ? "yes" : "no",
                    !row.Review && row.J < 0.9 ? "   <- wrong, not flagged" : "");
        rows.push_back(row);
    }
    if (rows.empty())
        return 0;
    double sumJ = 0;
    int flagged = 0, wrongUnflagged = 0, within1 = 0;
    for (const TRow& r : rows) {
        sumJ += r.J;
        flagged += r.Review;
        wrongUnflagged += !r.Review && r.J < 0.9;
        within1 += r.Found && r.Err <= 1.0;
    }
    std::vector<TRow> worst = rows;
    std::sort(worst.begin(), worst.end(), [](const TRow& a, const TRow& b) { return a.J < b.J; });
    const int n = int(rows.size());
    std::printf("\nreal photos: %d, mean Jaccard %.4f, corners within 1%% of the diagonal: %d\n", n, sumJ / n,
                within1);
    std::printf("worst:");
    for (int i = 0; i < std::min(n, 3); ++i)
        std::printf(" %s %.3f%s", worst[std::size_t(i)].File.c_str(), worst[std::size_t(i)].J,
                    worst[std::size_t(i)].Review ? " (flagged)" : "");
    std::printf("\nflagged for review: %d of %d (%.0f %%); wrong (Jaccard < 0.9) but not flagged: %d\n", flagged, n,
                100.0 * flagged / n, wrongUnflagged);
    std::printf("CPU per photo: %.0f ms\n", 1000 * cpu / n);

    // Camera photos without a document: none found, or flagged.
    std::ifstream manifest(corpus / "MANIFEST.tsv");
    if (!withCorpus || !manifest) {
        if (withCorpus)
            std::printf("no corpus manifest in %s: camera photos skipped\n", corpus.string().c_str());
        return 0;
    }
    int tried = 0, unflagged = 0, found = 0;
    for (std::string line; std::getline(manifest, line);) {
        std::stringstream s(line);
        std::string file, repo, path, bytes, sha, category;
        std::getline(s, file, '\t');
        std::getline(s, repo, '\t');
        std::getline(s, path, '\t');
        std::getline(s, bytes, '\t');
        std::getline(s, sha, '\t');
        std::getline(s, category, '\t');
        if (category != "camera")
            continue;
        TBitmap32 photo;
        try {
            photo.LoadFromFile((corpus / file).string());
        } catch (const std::exception&) {
            continue;
        }
        ++tried;
        const auto d = DetectSubject(photo);
        found += d.has_value();
        if (d && !d->Review) {
            ++unflagged;
            std::printf("  camera photo %s: subject, confidence %.3f, not flagged\n", file.c_str(), d->Confidence);
        }
    }
    std::printf("camera photos without a document: %d, a subject found in %d, not flagged: %d\n", tried, found,
                unflagged);
    return 0;
}
