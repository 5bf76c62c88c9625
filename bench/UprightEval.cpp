// The straightening's accuracy on made-up facades through known cameras
// (pitch 5..25 degrees, roll -4..4, yaw -15..15, focal length 0.7..1.6 times
// the width): the facade's verticals after `vertical`, its verticals,
// horizontals and proportions after `full`, and how often a photo without
// straight structure is left alone.
//
//   upright_eval [--count N] [--seed S] [--size WxH] [--exif] [--clean] [--verbose] [--save FILE]
//
// Each facade stands in a street (tree crowns over the lower part, a lamp
// post, overhead cables), with grain, and goes through JPEG at quality 85;
// --clean leaves the street and the JPEG out.
//
// --save writes the first facade as a JPEG (to try the command line on).
// --exif hands the true focal length to the estimate as a camera's Exif
// block would; without it the focal length is estimated from the lines.
// Residuals are measured on the facade's own edges: each world vertical (or
// horizontal) seen in the photo is carried through the correction and its
// angle from the vertical (horizontal) taken; a scene counts with its worst.
#include "FacadeScene.h"
#include "Upright.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace quadrata;
using namespace quadrata::upright;

namespace {

constexpr double kDeg = 3.14159265358979323846 / 180;

double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    const double pos = p * double(v.size() - 1);
    const auto i = std::size_t(pos);
    const double t = pos - double(i);
    return i + 1 < v.size() ? v[i] * (1 - t) + v[i + 1] * t : v[i];
}

bool inside(const scenes::TCamera& c, TPlanePoint p) {
    return p.X >= 0 && p.Y >= 0 && p.X <= c.Width && p.Y <= c.Height;
}

// The worst angle (degrees) from the wanted direction among the facade's
// lines that show in the photo: verticals x = const, or horizontals y = const.
double worstResidual(const scenes::TCamera& cam, const scenes::TFacade& f, const THomography& h, bool verticals) {
    double worst = 0;
    const double from = verticals ? f.Left : f.Top, to = verticals ? f.Right : f.Ground;
    const double alongFrom = verticals ? f.Top : f.Left, alongTo = verticals ? f.Ground : f.Right;
    for (double a = from; a <= to; a += 0.5) {
        std::optional<TPlanePoint> first, last;
        for (double b = alongFrom; b <= alongTo; b += 0.25) {
            const auto p = verticals ? scenes::Project(cam, a, b, f.Distance) : scenes::Project(cam, b, a, f.Distance);
            if (!p || !inside(cam, *p))
                continue;
            if (!first)
                first = p;
            last = p;
        }
        if (!first || std::hypot(last->X - first->X, last->Y - first->Y) < 0.1 * cam.Width)
            continue;
        const TPlanePoint p = h.Map(*first), q = h.Map(*last);
        const double dx = std::abs(q.X - p.X), dy = std::abs(q.Y - p.Y);
        worst = std::max(worst, (verticals ? std::atan2(dx, dy) : std::atan2(dy, dx)) / kDeg);
    }
    return worst;
}

// The proportions of a 4 m x 3 m piece of the facade around the point the
// camera looks at, after the correction, against the truth: ratio - 1.
double aspectError(const scenes::TCamera& cam, const scenes::TFacade& f, const THomography& h) {
    // Where the middle of the photo meets the facade.
    double bestX = 0, bestY = 0, bestD = 1e300;
    for (double x = f.Left; x <= f.Right; x += 0.25)
        for (double y = f.Top; y <= f.Ground; y += 0.25)
            if (const auto p = scenes::Project(cam, x, y, f.Distance)) {
                const double d = std::hypot(p->X - cam.Width / 2.0, p->Y - cam.Height / 2.0);
                if (d < bestD) {
                    bestD = d;
                    bestX = x;
                    bestY = y;
                }
            }
    const double w = 4, hh = 3;
    TPlanePoint c[4];
    const double xs[4] = {bestX - w / 2, bestX + w / 2, bestX - w / 2, bestX + w / 2};
    const double ys[4] = {bestY - hh / 2, bestY - hh / 2, bestY + hh / 2, bestY + hh / 2};
    for (int i = 0; i < 4; ++i) {
        const auto p = scenes::Project(cam, xs[i], ys[i], f.Distance);
        if (!p)
            return NAN;
        c[i] = h.Map(*p);
    }
    const double width =
        (std::hypot(c[1].X - c[0].X, c[1].Y - c[0].Y) + std::hypot(c[3].X - c[2].X, c[3].Y - c[2].Y)) / 2;
    const double height =
        (std::hypot(c[2].X - c[0].X, c[2].Y - c[0].Y) + std::hypot(c[3].X - c[1].X, c[3].Y - c[1].Y)) / 2;
    return (width / height) / (w / hh) - 1;
}

} // namespace

int main(int argc, char** argv) {
    int count = 100, width = 1200, height = 900;
    unsigned seed = 7;
    bool exif = false, verbose = false, clean = false;
    std::string save;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--count" && i + 1 < argc)
            count = std::atoi(argv[++i]);
        else if (a == "--seed" && i + 1 < argc)
            seed = unsigned(std::atoi(argv[++i]));
        else if (a == "--size" && i + 1 < argc)
            std::sscanf(argv[++i], "%dx%d", &width, &height);
        else if (a == "--exif")
            exif = true;
        else if (a == "--clean")
            clean = true;
        else if (a == "--verbose")
            verbose = true;
        else if (a == "--save" && i + 1 < argc)
            save = argv[++i];
        else {
            std::fprintf(stderr, "usage: upright_eval [--count N] [--seed S] [--size WxH] [--exif] [--clean] "
                                 "[--verbose] [--save FILE]\n");
            return 2;
        }
    }
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<double> vertAfterVertical, vertAfterFull, horizAfterFull, aspectAfterFull;
    int vApplied = 0, fApplied = 0, bare = 0, bareApplied = 0;
    for (int i = 0; i < count; ++i) {
        scenes::TCamera cam;
        cam.Width = width;
        cam.Height = height;
        cam.Pitch = 5 + 20 * u(random);
        cam.Roll = -4 + 8 * u(random);
        cam.Yaw = -15 + 30 * u(random);
        cam.Focal = (0.7 + 0.9 * u(random)) * width;
        scenes::TFacade facade;
        facade.Distance = 12 + 23 * u(random);
        facade.StoreyHeight = 2.9 + 0.8 * u(random);
        facade.WindowPitch = 2.2 + 1.4 * u(random);
        facade.Seed = random();
        facade.Street = !clean;
        TBitmap32 photo = scenes::RenderFacade(cam, facade);
        if (!clean) {
            TMemoryStream jpeg;
            photo.SaveToJpegStream(jpeg, 85);
            jpeg.Seek(0);
            photo.LoadFromJpegStream(jpeg);
        }
        if (i == 0 && !save.empty()) {
            TMemoryStream jpeg;
            photo.SaveToJpegStream(jpeg, 92);
            jpeg.SaveToFile(save);
        }
        const std::vector<TSegment> segments = FindSegments(photo);
        const double exifFocal = exif ? cam.Focal : 0;
        const TUprightResult v = EstimateUpright(segments, width, height, TUprightMode::Vertical, exifFocal);
        const TUprightResult f = EstimateUpright(segments, width, height, TUprightMode::Full, exifFocal);
        double rv = NAN, rfv = NAN, rfh = NAN, fa = NAN;
        if (v.Applied) {
            ++vApplied;
            rv = worstResidual(cam, facade, v.Correction, true);
            vertAfterVertical.push_back(rv);
        }
        if (f.Applied) {
            ++fApplied;
            rfv = worstResidual(cam, facade, f.Correction, true);
            rfh = worstResidual(cam, facade, f.Correction, false);
            fa = aspectError(cam, facade, f.Correction);
            vertAfterFull.push_back(rfv);
            horizAfterFull.push_back(rfh);
            if (std::isfinite(fa))
                aspectAfterFull.push_back(std::abs(fa));
        }
        if (verbose)
            std::printf("%3d pitch %5.1f roll %5.1f yaw %5.1f f %.2fw | vertical: %s %.2f (p %.1f r %.1f, %d lines, "
                        "c %.2f) | full: %s v %.2f h %.2f aspect %+.3f (f %.2fw %s, yaw %.1f) %s\n",
                        i, cam.Pitch, cam.Roll, cam.Yaw, cam.Focal / width, v.Applied ? "ok" : "--", rv, v.Pitch,
                        v.Roll, v.Lines, v.Confidence, f.Applied ? "ok" : "--", rfv, rfh, fa, f.Focal / width,
                        std::string(FocalSourceName(f.FocalFrom)).c_str(), f.Yaw, f.Applied ? "" : f.Reason.c_str());
        // The same camera looking at clouds and leaves.
        if (i % 2 == 0) {
            ++bare;
            const TBitmap32 blank = scenes::RenderFacade(cam, facade, true, false);
            const TUprightResult a = EstimateUpright(blank, TUprightMode::Auto, 0);
            if (a.Applied) {
                ++bareApplied;
                if (verbose)
                    std::printf("    no structure, yet applied: %s c %.2f %d lines\n",
                                std::string(UprightModeName(a.Mode)).c_str(), a.Confidence, a.Lines);
            }
        }
    }
    std::printf("upright_eval: %d facades %dx%d%s, seed %u, focal %s\n", count, width, height,
                clean ? " (clean)" : " in a street, JPEG 85", seed,
                exif ? "from Exif (the true one)" : "estimated from the lines");
    std::printf("vertical: applied %d/%d; verticals' residual median %.3f deg, 95th percentile %.3f deg\n", vApplied,
                count, percentile(vertAfterVertical, 0.5), percentile(vertAfterVertical, 0.95));
    std::printf("full:     applied %d/%d; verticals median %.3f deg (95th %.3f), horizontals median %.3f deg (95th "
                "%.3f), aspect error median %.2f %% (95th %.2f %%)\n",
                fApplied, count, percentile(vertAfterFull, 0.5), percentile(vertAfterFull, 0.95),
                percentile(horizAfterFull, 0.5), percentile(horizAfterFull, 0.95),
                100 * percentile(aspectAfterFull, 0.5), 100 * percentile(aspectAfterFull, 0.95));
    std::printf("no straight structure: applied %d/%d (auto)\n", bareApplied, bare);
    return 0;
}
