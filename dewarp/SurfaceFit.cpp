#include "DewarpInternal.h"

#include <algorithm>
#include <cmath>

namespace quadrata::dewarp {

namespace {

constexpr int kParams = 4;
// Fewer lines than this cannot tell a bent sheet from a tilted one.
constexpr int kMinLines = 4;
// A sheet whose profile stays this close to the corners' plane (share of its
// width) is flat: the perspective map is exact for it.
constexpr double kFlatDepth = 0.006;
// The fitted profile must take away at least this share of the lines' bend.
constexpr double kMinStraightening = 0.4;
// Below this confidence the perspective model is used.
constexpr double kMinConfidence = 0.3;
// Penalty on the sheet's mean square depth (share of the width) against the
// lines' mean square residual (page heights): a sheet bent by a tenth of its
// width costs what a line spread of about 0.15 thousandths of the page's
// height does, so a sheet that the lines hardly tell from a flat one (a view
// straight from above, short lines) stays near flat instead of turning
// wild, while a real bend is hardly held back.
constexpr double kDepthPrior = 2.5e-3;
// A faint pull of every term to zero, for the conditioning.
constexpr double kTermPrior = 1e-5;
// Lines that stay this far from straight (RMS, page heights) after the fit
// are not a bent sheet's: a wrong outline, handwriting, a picture.
constexpr double kMaxResidual = 0.005;
// Lines straighter than this (RMS, page heights) across a page need no bend.
constexpr double kStraightLines = 1e-3;
// A page bent deeper than this (share of its width) is not believed: open
// books and curled sheets stay well within it, while a wrong outline or a
// few stray lines can pull the fit there.
constexpr double kMaxDepth = 0.2;
// A residual for a point whose ray misses the sheet.
constexpr double kMissResidual = 0.05;

double median(std::vector<double> v) {
    if (v.empty())
        return 0;
    const auto mid = v.begin() + std::ptrdiff_t(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    return *mid;
}

struct TLineSet {
    std::vector<std::vector<TPlanePoint>> Lines; // photo points
};

// Each point's page Y minus its line's (weighted) mean: zero for a sheet on
// which every line runs straight across.
std::vector<double> residuals(const TPageSurface& s, const TLineSet& set, const std::vector<double>& weights) {
    std::vector<double> r;
    std::size_t n = 0;
    for (const auto& line : set.Lines) {
        const std::size_t first = r.size();
        double sum = 0, wsum = 0;
        for (const TPlanePoint& p : line) {
            const std::optional<TPlanePoint> q = s.Intersect(p);
            const double y = q ? q->Y : std::nan("");
            r.push_back(y);
            if (std::isfinite(y)) {
                const double w = weights.empty() ? 1.0 : weights[n];
                sum += w * y;
                wsum += w;
            }
            ++n;
        }
        const double mean = wsum > 0 ? sum / wsum : 0;
        for (std::size_t i = first; i < r.size(); ++i)
            r[i] = std::isfinite(r[i]) ? r[i] - mean : kMissResidual;
    }
    return r;
}

// The mean square depth is p^T G p: G's entries are the means of
// phi_m phi_n over the chord, phi_k = xi (1 - xi) xi^k.
std::array<std::array<double, kParams>, kParams> depthGram() {
    std::array<std::array<double, kParams>, kParams> g{};
    constexpr int kSamples = 41;
    for (int i = 0; i < kSamples; ++i) {
        const double xi = (i + 0.5) / kSamples;
        double phi[kParams];
        phi[0] = xi * (1 - xi);
        for (int k = 1; k < kParams; ++k)
            phi[k] = phi[k - 1] * xi;
        for (int m = 0; m < kParams; ++m)
            for (int n = 0; n < kParams; ++n)
                g[std::size_t(m)][std::size_t(n)] += phi[m] * phi[n] / kSamples;
    }
    for (int k = 0; k < kParams; ++k)
        g[std::size_t(k)][std::size_t(k)] += (kTermPrior * kTermPrior) / (kDepthPrior * kDepthPrior);
    return g;
}

TPageSurface withProfile(const TPageSurface& s, const std::array<double, kParams>& p) {
    TPageSurface t = s;
    t.Profile = p;
    return t;
}

// The weighted mean square residual plus the profile's penalty.
double cost(const std::vector<double>& r, const std::vector<double>& w, const std::array<double, kParams>& p) {
    double c = 0, wsum = 0;
    for (std::size_t i = 0; i < r.size(); ++i) {
        c += w[i] * r[i] * r[i];
        wsum += w[i];
    }
    c /= std::max(wsum, 1e-12);
    static const auto gram = depthGram();
    for (int m = 0; m < kParams; ++m)
        for (int n = 0; n < kParams; ++n)
            c += kDepthPrior * kDepthPrior * p[std::size_t(m)] * gram[std::size_t(m)][std::size_t(n)] *
                 p[std::size_t(n)];
    return c;
}

// Solves the kParams x kParams system in place (Gaussian elimination with
// partial pivoting); false when singular.
bool solve(std::array<std::array<double, kParams>, kParams> a, std::array<double, kParams> b,
           std::array<double, kParams>& x) {
    for (int c = 0; c < kParams; ++c) {
        int pivot = c;
        for (int r = c + 1; r < kParams; ++r)
            if (std::fabs(a[std::size_t(r)][std::size_t(c)]) > std::fabs(a[std::size_t(pivot)][std::size_t(c)]))
                pivot = r;
        if (!(std::fabs(a[std::size_t(pivot)][std::size_t(c)]) > 1e-300))
            return false;
        std::swap(a[std::size_t(c)], a[std::size_t(pivot)]);
        std::swap(b[std::size_t(c)], b[std::size_t(pivot)]);
        for (int r = c + 1; r < kParams; ++r) {
            const double f = a[std::size_t(r)][std::size_t(c)] / a[std::size_t(c)][std::size_t(c)];
            for (int k = c; k < kParams; ++k)
                a[std::size_t(r)][std::size_t(k)] -= f * a[std::size_t(c)][std::size_t(k)];
            b[std::size_t(r)] -= f * b[std::size_t(c)];
        }
    }
    for (int r = kParams - 1; r >= 0; --r) {
        double v = b[std::size_t(r)];
        for (int k = r + 1; k < kParams; ++k)
            v -= a[std::size_t(r)][std::size_t(k)] * x[std::size_t(k)];
        x[std::size_t(r)] = v / a[std::size_t(r)][std::size_t(r)];
    }
    return true;
}

// Levenberg-Marquardt on the profile with fixed robust weights.
std::array<double, kParams> fitProfile(const TPageSurface& s, const TLineSet& set, const std::vector<double>& w,
                                       std::array<double, kParams> p) {
    double lambda = 1e-3;
    std::vector<double> r = residuals(withProfile(s, p), set, w);
    double current = cost(r, w, p);
    for (int iteration = 0; iteration < 40; ++iteration) {
        // Forward differences.
        constexpr double h = 1e-6;
        std::array<std::vector<double>, kParams> jac;
        for (int k = 0; k < kParams; ++k) {
            std::array<double, kParams> q = p;
            q[std::size_t(k)] += h;
            std::vector<double> rk = residuals(withProfile(s, q), set, w);
            for (std::size_t i = 0; i < rk.size(); ++i)
                rk[i] = (rk[i] - r[i]) / h;
            jac[std::size_t(k)] = std::move(rk);
        }
        double wsum = 0;
        for (double v : w)
            wsum += v;
        wsum = std::max(wsum, 1e-12);
        std::array<std::array<double, kParams>, kParams> a{};
        std::array<double, kParams> g{};
        for (int m = 0; m < kParams; ++m) {
            for (int n = m; n < kParams; ++n) {
                double v = 0;
                for (std::size_t i = 0; i < r.size(); ++i)
                    v += w[i] * jac[std::size_t(m)][i] * jac[std::size_t(n)][i];
                a[std::size_t(m)][std::size_t(n)] = a[std::size_t(n)][std::size_t(m)] = v / wsum;
            }
            double v = 0;
            for (std::size_t i = 0; i < r.size(); ++i)
                v += w[i] * jac[std::size_t(m)][i] * r[i];
            g[std::size_t(m)] = v / wsum;
        }
        static const auto gram = depthGram();
        for (int m = 0; m < kParams; ++m)
            for (int n = 0; n < kParams; ++n) {
                const double prior = kDepthPrior * kDepthPrior * gram[std::size_t(m)][std::size_t(n)];
                a[std::size_t(m)][std::size_t(n)] += prior;
                g[std::size_t(m)] += prior * p[std::size_t(n)];
            }
        bool improved = false;
        for (int attempt = 0; attempt < 8 && !improved; ++attempt) {
            auto damped = a;
            for (int k = 0; k < kParams; ++k)
                damped[std::size_t(k)][std::size_t(k)] += lambda * (a[std::size_t(k)][std::size_t(k)] + 1e-12);
            std::array<double, kParams> minusG{}, step{};
            for (int k = 0; k < kParams; ++k)
                minusG[std::size_t(k)] = -g[std::size_t(k)];
            if (!solve(damped, minusG, step)) {
                lambda *= 10;
                continue;
            }
            std::array<double, kParams> q = p;
            for (int k = 0; k < kParams; ++k)
                q[std::size_t(k)] += step[std::size_t(k)];
            std::vector<double> rq = residuals(withProfile(s, q), set, w);
            const double c = cost(rq, w, q);
            if (c < current) {
                double moved = 0;
                for (int k = 0; k < kParams; ++k)
                    moved = std::max(moved, std::fabs(step[std::size_t(k)]));
                p = q;
                r = std::move(rq);
                const bool converged = current - c < 1e-10 * current || moved < 1e-7;
                current = c;
                lambda = std::max(1e-9, lambda / 3);
                improved = true;
                if (converged)
                    return p;
            } else {
                lambda *= 4;
            }
        }
        if (!improved)
            break;
    }
    return p;
}

// Huber weights for residuals at a robust scale.
std::vector<double> huberWeights(const std::vector<double>& r) {
    std::vector<double> magnitudes(r.size());
    for (std::size_t i = 0; i < r.size(); ++i)
        magnitudes[i] = std::fabs(r[i]);
    const double scale = std::max(2e-4, 1.4826 * median(magnitudes));
    const double k = 1.5 * scale;
    std::vector<double> w(r.size());
    for (std::size_t i = 0; i < r.size(); ++i)
        w[i] = magnitudes[i] <= k ? 1.0 : k / magnitudes[i];
    return w;
}

double rms(const std::vector<double>& r) {
    if (r.empty())
        return 0;
    double s = 0;
    for (double v : r)
        s += v * v;
    return std::sqrt(s / double(r.size()));
}

// The RMS of each line's residuals.
std::vector<double> lineSpreads(const TLineSet& set, const std::vector<double>& r) {
    std::vector<double> spreads;
    std::size_t n = 0;
    for (const auto& line : set.Lines) {
        double s = 0;
        for (std::size_t i = 0; i < line.size(); ++i, ++n)
            s += r[n] * r[n];
        spreads.push_back(std::sqrt(s / double(std::max<std::size_t>(1, line.size()))));
    }
    return spreads;
}

} // namespace

TDewarpFit FitPage(const TBitmap32& photo, const TQuad& given, double focalPixels) {
    TDewarpFit fit;
    fit.Corners = given;
    if (!photo.HasPixels() || photo.Width() < 32 || photo.Height() < 32) {
        fit.Reason = "the photo is too small";
        return fit;
    }
    try {
        CheckQuad(given, "the page's corners");
    } catch (const PerspectiveError& e) {
        fit.Reason = std::string("the page's corners give no map: ") + e.what();
        return fit;
    }
    const TQuad page = RefineCornersAlongSides(photo, given);
    fit.Corners = page;
    try {
        fit.Surface = FlatSurface(page, photo.Width(), photo.Height(), focalPixels);
    } catch (const PerspectiveError& e) {
        fit.Reason = std::string("the page's corners give no map: ") + e.what();
        return fit;
    }
    // The working copy: about 1100 pixels high (less for a small page), at
    // the chord's proportions.
    const auto edge = [](const TPlanePoint& a, const TPlanePoint& b) { return std::hypot(b.X - a.X, b.Y - a.Y); };
    const double pageHeight = 0.5 * (edge(page[0], page[2]) + edge(page[1], page[3]));
    const double pageWidth = 0.5 * (edge(page[0], page[1]) + edge(page[2], page[3]));
    if (!(pageHeight >= 120 && pageWidth >= 80)) {
        fit.Reason = "the page is too small in the photo";
        return fit;
    }
    const int workHeight = int(std::min(1100.0, pageHeight));
    const int workWidth = int(std::clamp(workHeight * fit.Surface.ChordWidth, 48.0, 2200.0));
    TWorkingPage working;
    try {
        working = MakeWorkingPage(photo, page, workWidth, workHeight);
    } catch (const PerspectiveError& e) {
        fit.Reason = std::string("the page's corners give no map: ") + e.what();
        return fit;
    }
    double spacing = 0;
    const auto traced = TraceTextLines(working.Gray, spacing);
    TLineSet set;
    for (const auto& line : traced) {
        std::vector<TPlanePoint> points;
        for (const TPlanePoint& p : line) {
            const TPlanePoint q = working.ToPhoto.Map(p);
            if (std::isfinite(q.X) && std::isfinite(q.Y))
                points.push_back(q);
        }
        if (points.size() >= 5)
            set.Lines.push_back(std::move(points));
    }
    fit.Lines = int(set.Lines.size());
    if (fit.Lines < kMinLines) {
        fit.Reason = "too few text lines (" + std::to_string(fit.Lines) + ")";
        fit.TracedLines = set.Lines;
        return fit;
    }

    // Robust fit: Huber weights from the flat start, then lines that stay
    // far off the model (a picture's edge, a caption in another direction)
    // are left out and the fit is done again.
    std::array<double, kParams> p{};
    std::vector<double> w(0);
    std::vector<double> r = residuals(fit.Surface, set, w);
    for (int round = 0; round < 3; ++round) {
        w = huberWeights(r);
        p = fitProfile(fit.Surface, set, w, p);
        r = residuals(withProfile(fit.Surface, p), set, w);
        if (round == 1) {
            const std::vector<double> spreads = lineSpreads(set, r);
            const double limit = 3.0 * median(spreads) + 2e-4;
            TLineSet kept;
            for (std::size_t i = 0; i < set.Lines.size(); ++i)
                if (spreads[i] <= limit)
                    kept.Lines.push_back(set.Lines[i]);
            if (kept.Lines.size() < set.Lines.size() && int(kept.Lines.size()) >= kMinLines) {
                set = std::move(kept);
                r = residuals(withProfile(fit.Surface, p), set, {});
            }
        }
    }
    fit.Lines = int(set.Lines.size());
    fit.TracedLines = set.Lines;
    fit.ResidualBefore = rms(residuals(fit.Surface, set, {}));
    fit.Surface.Profile = p;
    fit.ResidualAfter = rms(residuals(fit.Surface, set, {}));
    fit.Depth = fit.Surface.RelativeDepth();
    fit.ArcRatio = ArcLengths(fit.Surface, 1024).back() / fit.Surface.ChordWidth;

    const double straightening = fit.ResidualBefore > 0 ? 1.0 - fit.ResidualAfter / fit.ResidualBefore : 0.0;
    fit.Confidence = std::clamp(std::min(1.0, fit.Lines / 10.0) * std::clamp(straightening / 0.8, 0.0, 1.0), 0.0, 1.0);
    if (!std::isfinite(fit.Depth) || !std::isfinite(fit.ArcRatio) || fit.Depth > kMaxDepth) {
        fit.Reason = "the fitted sheet is not plausible";
        fit.Confidence = 0;
    } else if (fit.Depth < kFlatDepth || fit.ResidualBefore < kStraightLines) {
        fit.Reason = "the page is flat";
    } else if (straightening < kMinStraightening || fit.ResidualAfter > kMaxResidual) {
        fit.Reason = "the text lines do not follow a bent sheet";
    } else if (fit.Confidence < kMinConfidence) {
        fit.Reason = "the fit is unsure";
    } else {
        fit.Applied = true;
    }
    return fit;
}

} // namespace quadrata::dewarp
