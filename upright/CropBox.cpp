// Where the straightened photo lands on the output, and the largest
// rectangle inside it without empty corners (the crop).
#include "UprightInternal.h"

#include <algorithm>
#include <cmath>

namespace quadrata::upright {

bool MapCorners(const THomography& h, int width, int height, TQuad& out) {
    const TQuad photo = RectQuad(width, height);
    for (std::size_t i = 0; i < 4; ++i) {
        if (!(h.Denominator(photo[i].X, photo[i].Y) > 0))
            return false;
        out[i] = h.Map(photo[i]);
        if (!std::isfinite(out[i].X) || !std::isfinite(out[i].Y) || std::abs(out[i].X) > kMaxQuadCoordinate ||
            std::abs(out[i].Y) > kMaxQuadCoordinate)
            return false;
    }
    return true;
}

TBox BoundingBox(const TQuad& q) {
    TBox b{q[0].X, q[0].Y, q[0].X, q[0].Y};
    for (const TPlanePoint& p : q) {
        b.Left = std::min(b.Left, p.X);
        b.Top = std::min(b.Top, p.Y);
        b.Right = std::max(b.Right, p.X);
        b.Bottom = std::max(b.Bottom, p.Y);
    }
    return b;
}

namespace {

// The largest box of width / height `aspect` inside the convex polygon: a
// linear programme in the box's middle and half height, whose optimum has
// three of the four edge constraints tight.
std::optional<TBox> largestWithAspect(const std::array<TPlanePoint, 4>& ring, double area2, double aspect) {
    struct TRow {
        double Nx, Ny, K, D; // Nx cx + Ny cy - K s >= D
    };
    std::array<TRow, 4> rows;
    for (std::size_t i = 0; i < 4; ++i) {
        const TPlanePoint p = ring[i], q = ring[(i + 1) % 4];
        double nx = -(q.Y - p.Y), ny = q.X - p.X; // inward for a positive (anticlockwise in y-up) ring
        if (area2 < 0) {
            nx = -nx;
            ny = -ny;
        }
        const double len = std::hypot(nx, ny);
        if (!(len > 0))
            return std::nullopt;
        nx /= len;
        ny /= len;
        rows[i] = {nx, ny, std::abs(nx) * aspect + std::abs(ny), nx * p.X + ny * p.Y};
    }
    std::optional<TBox> best;
    double bestS = 0;
    for (std::size_t skip = 0; skip < 4; ++skip) {
        std::array<TRow, 3> t;
        for (std::size_t i = 0, k = 0; i < 4; ++i)
            if (i != skip)
                t[k++] = rows[i];
        // Solve [Nx Ny -K] [cx cy s] = D by Cramer's rule.
        auto det3 = [](double a, double b, double c, double d, double e, double f, double g, double h, double i) {
            return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
        };
        const double det = det3(t[0].Nx, t[0].Ny, -t[0].K, t[1].Nx, t[1].Ny, -t[1].K, t[2].Nx, t[2].Ny, -t[2].K);
        if (std::abs(det) < 1e-12)
            continue;
        const double cx = det3(t[0].D, t[0].Ny, -t[0].K, t[1].D, t[1].Ny, -t[1].K, t[2].D, t[2].Ny, -t[2].K) / det;
        const double cy = det3(t[0].Nx, t[0].D, -t[0].K, t[1].Nx, t[1].D, -t[1].K, t[2].Nx, t[2].D, -t[2].K) / det;
        const double s = det3(t[0].Nx, t[0].Ny, t[0].D, t[1].Nx, t[1].Ny, t[1].D, t[2].Nx, t[2].Ny, t[2].D) / det;
        if (!(s > bestS))
            continue;
        bool inside = true;
        for (const TRow& row : rows)
            if (row.Nx * cx + row.Ny * cy - row.K * s < row.D - 1e-9 * (1 + std::abs(row.D)))
                inside = false;
        if (!inside)
            continue;
        bestS = s;
        best = TBox{cx - aspect * s, cy - s, cx + aspect * s, cy + s};
    }
    if (!best)
        return best;
    // A box that could slide is put in the middle of its room: across, then
    // along, then across again.
    double cx = (best->Left + best->Right) / 2, cy = (best->Top + best->Bottom) / 2;
    for (int pass = 0; pass < 3; ++pass) {
        const bool alongX = pass != 1;
        double lo = -1e300, hi = 1e300;
        for (const TRow& row : rows) {
            const double n = alongX ? row.Nx : row.Ny;
            const double rest = row.D + row.K * bestS - (alongX ? row.Ny * cy : row.Nx * cx);
            if (std::abs(n) < 1e-12)
                continue;
            if (n > 0)
                lo = std::max(lo, rest / n);
            else
                hi = std::min(hi, rest / n);
        }
        if (lo <= hi && lo > -1e300 && hi < 1e300)
            (alongX ? cx : cy) = (lo + hi) / 2;
    }
    return TBox{cx - aspect * bestS, cy - bestS, cx + aspect * bestS, cy + bestS};
}

} // namespace

std::optional<TBox> LargestInscribedBox(const TQuad& quad, std::optional<double> aspect) {
    // TQuad's order is TL, TR, BL, BR: the ring runs TL, TR, BR, BL.
    const std::array<TPlanePoint, 4> ring{quad[0], quad[1], quad[3], quad[2]};
    double area2 = 0;
    for (std::size_t i = 0; i < 4; ++i)
        area2 += ring[i].X * ring[(i + 1) % 4].Y - ring[(i + 1) % 4].X * ring[i].Y;
    if (!(std::abs(area2) > 1e-9) || !std::isfinite(area2))
        return std::nullopt;
    if (aspect) {
        if (!(*aspect > 0) || !std::isfinite(*aspect))
            return std::nullopt;
        return largestWithAspect(ring, area2, *aspect);
    }
    // Any shape: the area over the aspect, a coarse scan in its logarithm
    // around the outline's own, then a golden-section search near the best.
    const TBox outer = BoundingBox(quad);
    const double centre = std::log(std::max(outer.Width(), 1e-9) / std::max(outer.Height(), 1e-9));
    auto area = [&](double logAspect) {
        const auto box = largestWithAspect(ring, area2, std::exp(logAspect));
        return box ? box->Width() * box->Height() : 0.0;
    };
    constexpr int kSteps = 48;
    constexpr double kRange = 2.5;
    double bestLog = centre, bestArea = -1;
    for (int i = 0; i <= kSteps; ++i) {
        const double l = centre - kRange + 2 * kRange * i / kSteps;
        const double a = area(l);
        if (a > bestArea) {
            bestArea = a;
            bestLog = l;
        }
    }
    double lo = bestLog - 2 * kRange / kSteps, hi = bestLog + 2 * kRange / kSteps;
    const double g = (std::sqrt(5.0) - 1) / 2;
    double x1 = hi - g * (hi - lo), x2 = lo + g * (hi - lo);
    double f1 = area(x1), f2 = area(x2);
    for (int i = 0; i < 40; ++i) {
        if (f1 < f2) {
            lo = x1;
            x1 = x2;
            f1 = f2;
            x2 = lo + g * (hi - lo);
            f2 = area(x2);
        } else {
            hi = x2;
            x2 = x1;
            f2 = f1;
            x1 = hi - g * (hi - lo);
            f1 = area(x1);
        }
    }
    const double chosen = f1 > bestArea || f2 > bestArea ? (f1 > f2 ? x1 : x2) : bestLog;
    return largestWithAspect(ring, area2, std::exp(chosen));
}

} // namespace quadrata::upright
