// The flattening's accuracy on made-up photographs of bent pages: each page
// (1200 x 1700 pixels of text) is rolled onto a sheet bent by 3 to 12 % of
// its width, photographed at a slant of up to 15 degrees, and flattened
// from its corners by the curved model and by the perspective model. Local
// distortion: where each point of the made output really comes from on the
// printed page, after one global affine fit of those points onto the
// output's own, as the mean remaining displacement in page pixels (on a
// 20-pixel grid inside the page). Flat pages are measured too.
//
//   dewarp_eval [--seed S] [--per-case N] [--verbose] [--detect]
// (--detect: both models start from the subject search's outline instead of
// the true corners, as --model curved does without --subject)
//   dewarp_eval --write-scene FILE.jpg [--depth D] [--bend spine-left|spine-right|arc|flat] [--print text|picture]
//               (one made-up photo, for trying the command line on)
//   dewarp_eval --fit PHOTO "x,y x,y x,y x,y" OUT.png
//               (the fit on a photo with the page's corners: its figures, and the
//               traced lines drawn over the photo)
#include "CurvedScene.h"
#include "PageDewarp.h"
#include "SubjectDetector.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace quadrata;
using namespace quadrata::dewarp;

int main(int argc, char** argv) {
    std::uint64_t seed = 1;
    int perCase = 2;
    bool verbose = false, detect = false;
    std::string sceneFile, fitFile, fitCorners, drawFile;
    scenes::TCurvedPageOptions sceneOptions;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--seed") && i + 1 < argc)
            seed = std::stoull(argv[++i]);
        else if (!std::strcmp(argv[i], "--per-case") && i + 1 < argc)
            perCase = std::stoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--verbose"))
            verbose = true;
        else if (!std::strcmp(argv[i], "--detect"))
            detect = true;
        else if (!std::strcmp(argv[i], "--fit") && i + 3 < argc) {
            fitFile = argv[++i];
            fitCorners = argv[++i];
            drawFile = argv[++i];
        } else if (!std::strcmp(argv[i], "--write-scene") && i + 1 < argc)
            sceneFile = argv[++i];
        else if (!std::strcmp(argv[i], "--depth") && i + 1 < argc)
            sceneOptions.Depth = std::stod(argv[++i]);
        else if (!std::strcmp(argv[i], "--bend") && i + 1 < argc) {
            const std::string b = argv[++i];
            sceneOptions.Bend = b == "flat"          ? scenes::TBend::Flat
                                : b == "spine-right" ? scenes::TBend::SpineRight
                                : b == "arc"         ? scenes::TBend::Arc
                                                     : scenes::TBend::SpineLeft;
        } else if (!std::strcmp(argv[i], "--print") && i + 1 < argc)
            sceneOptions.Print = std::strcmp(argv[++i], "picture") ? scenes::TPrint::Text : scenes::TPrint::Picture;
        else {
            std::fprintf(stderr, "usage: dewarp_eval [--seed S] [--per-case N] [--verbose]\n");
            return 2;
        }
    }
    if (!fitFile.empty()) {
        TBitmap32 photo;
        photo.LoadFromFile(fitFile);
        TQuad q;
        std::sscanf(fitCorners.c_str(), "%lf,%lf %lf,%lf %lf,%lf %lf,%lf", &q[0].X, &q[0].Y, &q[1].X, &q[1].Y, &q[2].X,
                    &q[2].Y, &q[3].X, &q[3].Y);
        const TDewarpFit fit = FitPage(photo, q, 0);
        std::printf(
            "applied %d (%s) lines %d confidence %.3f depth %.4f arc %.4f residual %.5f -> %.5f profile %g %g %g %g\n",
            fit.Applied, fit.Reason.c_str(), fit.Lines, fit.Confidence, fit.Depth, fit.ArcRatio, fit.ResidualBefore,
            fit.ResidualAfter, fit.Surface.Profile[0], fit.Surface.Profile[1], fit.Surface.Profile[2],
            fit.Surface.Profile[3]);
        std::printf("corners fitted:");
        for (const TPlanePoint& c : fit.Corners)
            std::printf(" %.1f,%.1f", c.X, c.Y);
        std::printf("\n");
        for (const auto& line : fit.TracedLines)
            for (const TPlanePoint& p : line)
                for (int dy = -3; dy <= 3; ++dy)
                    for (int dx = -3; dx <= 3; ++dx) {
                        const int x = int(p.X) + dx, y = int(p.Y) + dy;
                        if (x >= 0 && y >= 0 && x < photo.Width() && y < photo.Height())
                            photo.ScanLine(y)[x] = 0xFF0000;
                    }
        TMemoryStream png;
        photo.SaveToPngStream(png);
        png.SaveToFile(drawFile);
        return 0;
    }
    if (!sceneFile.empty()) {
        sceneOptions.Seed = seed;
        const scenes::TCurvedPage page = scenes::MakeCurvedPage(sceneOptions);
        TMemoryStream jpeg;
        page.Photo.SaveToJpegStream(jpeg, 92);
        jpeg.SaveToFile(sceneFile);
        std::printf("%s: corners", sceneFile.c_str());
        for (const TPlanePoint& p : page.Corners)
            std::printf(" %.1f,%.1f", p.X, p.Y);
        std::printf("\n");
        return 0;
    }
    const int W = 1200, H = 1700;
    struct TCase {
        scenes::TBend Bend;
        double Depth;
    };
    std::vector<TCase> cases;
    for (scenes::TBend bend : {scenes::TBend::SpineLeft, scenes::TBend::SpineRight, scenes::TBend::Arc})
        for (double depth : {0.03, 0.06, 0.09, 0.12})
            cases.push_back({bend, depth});
    const char* bendNames[] = {"flat", "spine-left", "spine-right", "arc"};

    double sumCurved = 0, sumPersp = 0, worstCurved = 0, worstRatio = 0;
    int n = 0, applied = 0;
    std::uint64_t s = seed;
    auto runOne = [&](const TCase& c, double& curved, double& persp, bool& ok) {
        scenes::TCurvedPageOptions o;
        o.PageWidth = W;
        o.PageHeight = H;
        o.Bend = c.Bend;
        o.Depth = c.Depth;
        o.Seed = ++s;
        // Tilts spread over -15..15 degrees, from the seed.
        const double a = std::fmod(double(s) * 0.6180339887, 1.0), b = std::fmod(double(s) * 0.7548776662, 1.0);
        o.TiltX = -15 + 30 * a;
        o.TiltY = -15 + 30 * b;
        o.Turn = -4 + 8 * std::fmod(double(s) * 0.5698402910, 1.0);
        const scenes::TCurvedPage page = scenes::MakeCurvedPage(o);
        TQuad corners = page.Corners;
        if (detect) {
            const auto found = quadrata::detect::DetectSubject(page.Photo);
            if (found)
                corners = found->Corners;
        }
        const THomography toPhoto = HomographyFromQuads(RectQuad(W, H), corners);
        persp = scenes::LocalDistortion(page, W, H, [&](double u, double v) { return toPhoto.Map({u, v}); });
        const TDewarpFit fit = FitPage(page.Photo, corners, 0);
        ok = fit.Applied;
        if (fit.Applied) {
            const TGridMap map = FlatPageMap(fit.Surface, W, H);
            curved = scenes::LocalDistortion(page, W, H, [&](double u, double v) { return map.Map(u, v); });
        } else {
            curved = persp;
        }
        if (verbose)
            std::printf("  %-11s depth %4.2f tilt %5.1f,%5.1f: lines %2d conf %.2f depth %.3f %s  LD curved %6.2f  "
                        "perspective %6.2f\n",
                        bendNames[int(c.Bend)], c.Depth, o.TiltX, o.TiltY, fit.Lines, fit.Confidence, fit.Depth,
                        fit.Applied ? "applied " : fit.Reason.c_str(), curved, persp);
    };
    std::printf("bent pages (%d x %d, depth 3-12 %% of the width, tilt up to 15 degrees)\n", W, H);
    for (const TCase& c : cases)
        for (int k = 0; k < perCase; ++k) {
            double curved, persp;
            bool ok;
            runOne(c, curved, persp, ok);
            sumCurved += curved;
            sumPersp += persp;
            worstCurved = std::max(worstCurved, curved);
            worstRatio = std::max(worstRatio, curved / persp);
            applied += ok;
            ++n;
        }
    std::printf("scenes %d, curved model applied %d\n", n, applied);
    std::printf("mean local distortion: curved %.2f px, perspective %.2f px, ratio %.3f\n", sumCurved / n, sumPersp / n,
                sumCurved / sumPersp);
    std::printf("worst: curved %.2f px, worst per-scene ratio %.3f\n", worstCurved, worstRatio);

    double flatCurved = 0, flatPersp = 0;
    int flatApplied = 0;
    const int flats = 4 * perCase;
    for (int k = 0; k < flats; ++k) {
        double curved, persp;
        bool ok;
        runOne({scenes::TBend::Flat, 0.0}, curved, persp, ok);
        flatCurved += curved;
        flatPersp += persp;
        flatApplied += ok;
    }
    std::printf("flat pages %d (curved model applied %d): curved %.3f px, perspective %.3f px\n", flats, flatApplied,
                flatCurved / flats, flatPersp / flats);
    return 0;
}
