// The flattening's accuracy on made-up photographs of bent pages: each page
// (1200 x 1700 pixels of text) is rolled onto a sheet bent by 3 to 12 % of
// its width, photographed at a slant of up to 15 degrees, and flattened
// from its corners by the curved model and by the perspective model. Local
// distortion: where each point of the made output really comes from on the
// printed page, after one global affine fit of those points onto the
// output's own, as the mean remaining displacement in page pixels (on a
// 20-pixel grid inside the page). Flat pages are measured too.
//
//   dewarp_eval [--seed S] [--per-case N] [--verbose]
//   dewarp_eval --write-scene FILE.jpg [--depth D] [--bend spine-left|spine-right|arc|flat] [--print text|picture]
//               (one made-up photo, for trying the command line on)
#include "CurvedScene.h"
#include "PageDewarp.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace quadrata;
using namespace quadrata::dewarp;

namespace {

// The printed page's point that the photo point p shows, by Newton's method
// on the scene's forward map from a starting guess.
bool flatOfPhoto(const scenes::TCurvedPage& page, TPlanePoint p, TPlanePoint& st) {
    for (int i = 0; i < 30; ++i) {
        const TPlanePoint q = page.PhotoOfFlat(st.X, st.Y);
        const double ex = q.X - p.X, ey = q.Y - p.Y;
        if (ex * ex + ey * ey < 1e-12)
            return true;
        const TPlanePoint qs = page.PhotoOfFlat(st.X + 0.5, st.Y), qt = page.PhotoOfFlat(st.X, st.Y + 0.5);
        const double a = (qs.X - q.X) / 0.5, b = (qt.X - q.X) / 0.5, c = (qs.Y - q.Y) / 0.5, d = (qt.Y - q.Y) / 0.5;
        const double det = a * d - b * c;
        if (!(std::fabs(det) > 1e-12))
            return false;
        st.X -= (d * ex - b * ey) / det;
        st.Y -= (-c * ex + a * ey) / det;
    }
    return std::isfinite(st.X) && std::isfinite(st.Y);
}

// Mean displacement left after one affine fit of the true page points of an
// output's grid onto the grid.
double localDistortion(const scenes::TCurvedPage& page, int outW, int outH,
                       const std::function<TPlanePoint(double, double)>& outputToPhoto) {
    std::vector<std::array<double, 4>> pairs; // u, v, s, t
    for (int v = outH / 30; v < outH - outH / 30; v += 20)
        for (int u = outW / 30; u < outW - outW / 30; u += 20) {
            const TPlanePoint p = outputToPhoto(u, v);
            if (!std::isfinite(p.X))
                continue;
            TPlanePoint st{double(u) * page.Options.PageWidth / outW, double(v) * page.Options.PageHeight / outH};
            if (flatOfPhoto(page, p, st))
                pairs.push_back({double(u), double(v), st.X, st.Y});
        }
    // Least squares s = a u + b v + c, t = d u + e v + f (normal equations).
    double m[3][3] = {}, rs[3] = {}, rt[3] = {};
    for (const auto& q : pairs) {
        const double x[3] = {q[0], q[1], 1};
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j)
                m[i][j] += x[i] * x[j];
            rs[i] += x[i] * q[2];
            rt[i] += x[i] * q[3];
        }
    }
    auto solve3 = [&](const double* r, double* out) {
        const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
        for (int k = 0; k < 3; ++k) {
            double a[3][3];
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    a[i][j] = j == k ? r[i] : m[i][j];
            out[k] = (a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                      a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0])) /
                     det;
        }
    };
    double cs[3], ct[3];
    solve3(rs, cs);
    solve3(rt, ct);
    double sum = 0;
    for (const auto& q : pairs) {
        const double ds = q[2] - (cs[0] * q[0] + cs[1] * q[1] + cs[2]);
        const double dt = q[3] - (ct[0] * q[0] + ct[1] * q[1] + ct[2]);
        sum += std::sqrt(ds * ds + dt * dt);
    }
    return pairs.empty() ? std::nan("") : sum / double(pairs.size());
}

} // namespace

int main(int argc, char** argv) {
    std::uint64_t seed = 1;
    int perCase = 2;
    bool verbose = false;
    std::string sceneFile;
    scenes::TCurvedPageOptions sceneOptions;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--seed") && i + 1 < argc)
            seed = std::stoull(argv[++i]);
        else if (!std::strcmp(argv[i], "--per-case") && i + 1 < argc)
            perCase = std::stoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--verbose"))
            verbose = true;
        else if (!std::strcmp(argv[i], "--write-scene") && i + 1 < argc)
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
        const THomography toPhoto = HomographyFromQuads(RectQuad(W, H), page.Corners);
        persp = localDistortion(page, W, H, [&](double u, double v) { return toPhoto.Map({u, v}); });
        const TDewarpFit fit = FitPage(page.Photo, page.Corners, 0);
        ok = fit.Applied;
        if (fit.Applied) {
            const TGridMap map = FlatPageMap(fit.Surface, W, H);
            curved = localDistortion(page, W, H, [&](double u, double v) { return map.Map(u, v); });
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
