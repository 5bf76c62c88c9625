// Corners to a fraction of a photo pixel: each side found on the reduced copy
// is searched again across its length in the full photo, the edge located on
// colour profiles across it, and a line fitted to those points; neighbouring
// lines cross at the corners.
#include "DetectInternal.h"

#include <algorithm>
#include <cmath>

namespace quadrata::detect::internal {

namespace {

// The photo's three channels at a continuous point, bilinear between pixel
// centres and clamped at the border.
struct TColorSample {
    float C[3];
};
TColorSample SamplePhoto(const TBitmap32& photo, double x, double y) {
    const double u = std::clamp(x - 0.5, 0.0, double(photo.Width() - 1));
    const double v = std::clamp(y - 0.5, 0.0, double(photo.Height() - 1));
    const int x0 = std::min(int(u), photo.Width() - 1), y0 = std::min(int(v), photo.Height() - 1);
    const int x1 = std::min(x0 + 1, photo.Width() - 1), y1 = std::min(y0 + 1, photo.Height() - 1);
    const float fx = float(u - x0), fy = float(v - y0);
    const std::uint32_t* r0 = photo.ScanLine(y0);
    const std::uint32_t* r1 = photo.ScanLine(y1);
    TColorSample s;
    for (int c = 0; c < 3; ++c) {
        const int sh = 8 * c;
        const float a = float((r0[x0] >> sh) & 0xFF), b = float((r0[x1] >> sh) & 0xFF);
        const float d = float((r1[x0] >> sh) & 0xFF), e = float((r1[x1] >> sh) & 0xFF);
        s.C[c] = (a * (1 - fx) + b * fx) * (1 - fy) + (d * (1 - fx) + e * fx) * fy;
    }
    return s;
}

// A side's line, and the lines of its two ends: the same for a straight
// side; for a curled page's side, fitted to the stretch near each corner.
struct TSideResult {
    bool Ok = false;
    TFittedLine Line;
    TFittedLine NearStart;
    TFittedLine NearEnd;
};

TSideResult RefineSide(const TBitmap32& photo, const TReduced& r, TPlanePoint pa, TPlanePoint pb) {
    const cv::Point2d a(pa.X, pa.Y), b(pb.X, pb.Y);
    const cv::Point2d d = b - a;
    const double len = std::hypot(d.x, d.y);
    TSideResult res;
    if (!(len > 4))
        return res;
    const cv::Point2d t = d * (1 / len);
    const cv::Point2d n(t.y, -t.x); // outward for a clockwise quadrilateral
    // The reduced fit is good to about a reduced pixel; search a little wider.
    const int reach = int(std::ceil(1.5 * r.Factor)) + 3;
    // Averaging along the side over about one reduced pixel calms noise and text.
    const int across = std::max(1, int(r.Factor / 2));
    const int samples = std::clamp(int(len / 4), 8, 120);
    std::vector<cv::Point2d> pts;
    std::vector<double> wts, where;
    std::vector<float> prof(std::size_t(2 * reach + 1) * 3);
    for (int k = 0; k < samples; ++k) {
        const double along = 0.05 + 0.9 * (k + 0.5) / samples;
        const cv::Point2d p = a + along * d;
        for (int j = -reach; j <= reach; ++j) {
            float acc[3] = {0, 0, 0};
            for (int s = -across; s <= across; ++s) {
                const cv::Point2d q = p + double(j) * n + double(s) * t;
                const TColorSample c = SamplePhoto(photo, q.x, q.y);
                for (int ch = 0; ch < 3; ++ch)
                    acc[ch] += c.C[ch];
            }
            for (int ch = 0; ch < 3; ++ch)
                prof[std::size_t(j + reach) * 3 + std::size_t(ch)] = acc[ch] / float(2 * across + 1);
        }
        // Edge strength across the side: the summed size of each channel's step.
        std::vector<float> strength(std::size_t(2 * reach + 1), 0);
        int best = -1;
        for (int j = 1; j < 2 * reach; ++j) {
            float s = 0;
            for (int ch = 0; ch < 3; ++ch)
                s += std::abs(prof[std::size_t(j + 1) * 3 + std::size_t(ch)] -
                              prof[std::size_t(j - 1) * 3 + std::size_t(ch)]);
            strength[std::size_t(j)] = s;
            if (best < 0 || s > strength[std::size_t(best)])
                best = j;
        }
        if (best <= 1 || best >= 2 * reach - 1 || strength[std::size_t(best)] < 4)
            continue;
        // A parabola through the peak and its neighbours places it between samples.
        const float l = strength[std::size_t(best - 1)], m = strength[std::size_t(best)],
                    rr = strength[std::size_t(best + 1)];
        const float den = l - 2 * m + rr;
        const double off = den < 0 ? std::clamp(0.5 * (l - rr) / den, -0.5, 0.5) : 0.0;
        pts.push_back(p + (double(best - reach) + off) * n);
        wts.push_back(m);
        where.push_back(along);
    }
    res.Ok = FitLineRobust(pts, wts, std::max(6, samples / 3), res.Line);
    res.NearStart = res.NearEnd = res.Line;
    // A side that is no straight line (a curled page) is followed near each
    // corner instead: the corner is where the sides leave it.
    if (res.Ok && res.Line.Rms > 1.0) {
        for (int end = 0; end < 2; ++end) {
            std::vector<cv::Point2d> p2;
            std::vector<double> w2;
            for (std::size_t i = 0; i < pts.size(); ++i)
                if (end == 0 ? where[i] < 0.35 : where[i] > 0.65) {
                    p2.push_back(pts[i]);
                    w2.push_back(wts[i]);
                }
            TFittedLine local;
            if (FitLineRobust(p2, w2, std::max(5, samples / 8), local) && local.Rms < res.Line.Rms)
                (end == 0 ? res.NearStart : res.NearEnd) = local;
        }
    }
    return res;
}

} // namespace

std::array<TPlanePoint, 4> RefineOnPhoto(const TBitmap32& photo, const TReduced& r, const TCyclicQuad& q) {
    std::array<TPlanePoint, 4> coarse;
    for (int i = 0; i < 4; ++i)
        coarse[std::size_t(i)] = r.ToPhoto(q[i]);
    std::array<TSideResult, 4> sides;
    for (int i = 0; i < 4; ++i)
        sides[std::size_t(i)] = RefineSide(photo, r, coarse[std::size_t(i)], coarse[std::size_t((i + 1) % 4)]);
    for (int i = 0; i < 4; ++i) {
        TSideResult& s = sides[std::size_t(i)];
        if (!s.Ok) {
            const TPlanePoint a = coarse[std::size_t(i)], b = coarse[std::size_t((i + 1) % 4)];
            const double len = std::hypot(b.X - a.X, b.Y - a.Y);
            s.Line.Centre = {a.X, a.Y};
            s.Line.Dir = {(b.X - a.X) / len, (b.Y - a.Y) / len};
            s.NearStart = s.NearEnd = s.Line;
        }
    }
    std::array<TPlanePoint, 4> out;
    TCyclicQuad check;
    for (int i = 0; i < 4; ++i) {
        const TFittedLine& prev = sides[std::size_t((i + 3) % 4)].NearEnd;
        const TFittedLine& cur = sides[std::size_t(i)].NearStart;
        cv::Point2d c;
        const TPlanePoint& k = coarse[std::size_t(i)];
        // A crossing far from the reduced corner means a side locked onto
        // something else: keep the reduced corner then.
        if (!Intersect(prev.Centre, prev.Centre + prev.Dir, cur.Centre, cur.Centre + cur.Dir, c) ||
            std::hypot(c.x - k.X, c.y - k.Y) > 3 * r.Factor + 4)
            c = {k.X, k.Y};
        out[std::size_t(i)] = {c.x, c.y};
        check[i] = c;
    }
    if (!IsConvex(check))
        return coarse;
    return out;
}

} // namespace quadrata::detect::internal
