// Vanishing points: where a group of segments runs to. A seeded sample of
// segment pairs proposes points (the crossing of two segments' lines), the
// point backed by the most segment length wins, and a robust least squares
// over the segments that run to it moves it to where their ends fit best.
#include "UprightInternal.h"

#include <algorithm>
#include <random>

namespace quadrata::upright::internal {

namespace {

constexpr double kDeg = 3.14159265358979323846 / 180;
constexpr int kSamples = 400;
// How far from their axis vertical (or horizontal) vanishing points may lie,
// seen from the photo's middle: a camera turned further is not straightened.
constexpr double kMaxLeanDeg = 40;
// A point inside this radius (normalised units) would be a camera looking
// almost straight along the lines: not a facade.
constexpr double kMinDistance = 0.5;

bool acceptable(const TVec3& v, TVpKind kind) {
    double x = v[0], y = v[1];
    const double z = std::abs(v[2]);
    const double planar = std::hypot(x, y);
    if (!(planar > 0))
        return false;
    if (z > 1e-12 && planar / z < kMinDistance)
        return false;
    x = std::abs(x);
    y = std::abs(y);
    const double lean = kind == TVpKind::Vertical ? std::atan2(x, y) : std::atan2(y, x);
    return lean < kMaxLeanDeg * kDeg;
}

double signedResidual(const TLine& line, const TVec3& vp) {
    const TVec3 l = Cross(line.Mid, vp);
    const double d = std::hypot(l[0], l[1]);
    if (!(d > 1e-15))
        return 1;
    return Dot(l, line.A) / d;
}

// Gauss-Newton over the two directions across the point on the sphere, with
// Cauchy weights so that a stray segment cannot pull it far.
TVec3 refine(const std::vector<TLine>& lines, const std::vector<int>& candidates, TVec3 v) {
    for (int iteration = 0; iteration < 8; ++iteration) {
        // Two unit vectors across v.
        const TVec3 helper = std::abs(v[0]) < 0.9 ? TVec3{1, 0, 0} : TVec3{0, 1, 0};
        const TVec3 t1 = Normalised(Cross(v, helper));
        const TVec3 t2 = Cross(v, t1);
        double a11 = 0, a12 = 0, a22 = 0, b1 = 0, b2 = 0;
        constexpr double h = 1e-7;
        int used = 0;
        for (const int i : candidates) {
            const TLine& line = lines[std::size_t(i)];
            const double r = signedResidual(line, v);
            if (std::abs(r) > 3 * kInlierDistance)
                continue;
            const double j1 =
                (signedResidual(line, Normalised({v[0] + h * t1[0], v[1] + h * t1[1], v[2] + h * t1[2]})) - r) / h;
            const double j2 =
                (signedResidual(line, Normalised({v[0] + h * t2[0], v[1] + h * t2[1], v[2] + h * t2[2]})) - r) / h;
            const double q = r / kInlierDistance;
            const double w = 1 / (1 + q * q);
            a11 += w * j1 * j1;
            a12 += w * j1 * j2;
            a22 += w * j2 * j2;
            b1 -= w * j1 * r;
            b2 -= w * j2 * r;
            ++used;
        }
        const double det = a11 * a22 - a12 * a12;
        if (used < 2 || !(std::abs(det) > 1e-30))
            break;
        const double da = (b1 * a22 - b2 * a12) / det;
        const double db = (a11 * b2 - a12 * b1) / det;
        if (!std::isfinite(da) || !std::isfinite(db))
            break;
        v = Normalised(
            {v[0] + da * t1[0] + db * t2[0], v[1] + da * t1[1] + db * t2[1], v[2] + da * t1[2] + db * t2[2]});
        if (std::hypot(da, db) < 1e-10)
            break;
    }
    return v;
}

} // namespace

TLine MakeLine(const TFrame& frame, TPlanePoint a, TPlanePoint b) {
    TLine l;
    l.A = frame.FromPhoto(a);
    l.B = frame.FromPhoto(b);
    l.Mid = {(l.A[0] + l.B[0]) / 2, (l.A[1] + l.B[1]) / 2, 1};
    l.N = Normalised(Cross(l.A, l.B));
    l.Length = std::hypot(l.B[0] - l.A[0], l.B[1] - l.A[1]);
    double angle = std::atan2(l.B[1] - l.A[1], l.B[0] - l.A[0]);
    if (angle < 0)
        angle += 3.14159265358979323846;
    if (angle >= 3.14159265358979323846)
        angle -= 3.14159265358979323846;
    l.Angle = angle;
    return l;
}

double Residual(const TLine& line, const TVec3& vp) {
    return std::abs(signedResidual(line, vp));
}

bool FindVanishingPoint(const std::vector<TLine>& lines, const std::vector<int>& candidates, TVpKind kind,
                        unsigned seed, TVanishingPoint& out) {
    out = {};
    if (candidates.size() < 3)
        return false;
    // Pairs are drawn with chances in proportion to length: long segments
    // say best where they point.
    std::vector<double> cumulative;
    cumulative.reserve(candidates.size());
    double total = 0;
    for (const int i : candidates)
        cumulative.push_back(total += lines[std::size_t(i)].Length);
    std::mt19937 random(seed);
    auto draw = [&] {
        // The top 53 bits of two draws: the same on every platform.
        const double u = double((std::uint64_t(random()) << 21) ^ random()) / 9007199254740992.0;
        const auto it = std::upper_bound(cumulative.begin(), cumulative.end(), (u - std::floor(u)) * total);
        return candidates[std::size_t(
            std::min<std::ptrdiff_t>(it - cumulative.begin(), std::ptrdiff_t(candidates.size()) - 1))];
    };
    TVec3 best{};
    double bestScore = 0;
    for (int s = 0; s < kSamples; ++s) {
        const int i = draw(), j = draw();
        if (i == j)
            continue;
        const TVec3 c = Cross(lines[std::size_t(i)].N, lines[std::size_t(j)].N);
        if (!(Norm(c) > 1e-9))
            continue;
        const TVec3 v = Normalised(c);
        if (!acceptable(v, kind))
            continue;
        double score = 0;
        for (const int k : candidates) {
            const double r = Residual(lines[std::size_t(k)], v) / kInlierDistance;
            if (r < 1)
                score += lines[std::size_t(k)].Length * (1 - r * r);
        }
        if (score > bestScore) {
            bestScore = score;
            best = v;
        }
    }
    if (!(bestScore > 0))
        return false;
    const TVec3 v = refine(lines, candidates, best);
    if (!acceptable(v, kind))
        return false;

    out.V = v;
    out.Candidates = total;
    double sum = 0, sum2 = 0;
    for (const int k : candidates) {
        const TLine& line = lines[std::size_t(k)];
        if (Residual(line, v) >= kInlierDistance)
            continue;
        out.Inliers.push_back(k);
        out.Support += line.Length;
        const double across = kind == TVpKind::Vertical ? line.Mid[0] : line.Mid[1];
        sum += across * line.Length;
        sum2 += across * across * line.Length;
    }
    if (out.Inliers.size() < 3)
        return false;
    const double mean = sum / out.Support;
    out.Spread = std::sqrt(std::max(0.0, sum2 / out.Support - mean * mean));

    // Whether this much agreement could be chance: a segment's ends may
    // wander kInlierDistance, so a short one agrees with a wide fan of
    // directions and a long one with a narrow one. The number of false
    // alarms (the points tried, times the ways of choosing that many of the
    // candidates, times the chance that the chosen ones all agree) must be
    // small for the point to count.
    const int n = int(candidates.size()), k = int(out.Inliers.size());
    double log10Nfa = std::log10(double(kSamples) * n) +
                      (std::lgamma(n + 1.0) - std::lgamma(k + 1.0) - std::lgamma(n - k + 1.0)) / std::log(10.0);
    for (const int i : out.Inliers) {
        const double half = lines[std::size_t(i)].Length / 2;
        const double fan = 2 * std::asin(std::min(1.0, kInlierDistance / half)) / (2 * kMaxLeanDeg * kDeg);
        log10Nfa += std::log10(std::clamp(fan, 1e-12, 1.0));
    }

    // Sure when many segments of some length, spread over the photo, agree,
    // and they are most of those that could have: chance agreement among
    // random edges (foliage, clouds, texture) backs a point with a small
    // share of the candidates only.
    const double share = out.Support / total;
    const double amount = 1 - std::exp(-out.Support / 0.6);
    const double agreement = std::clamp((share - 0.12) / 0.3, 0.0, 1.0);
    const double spread = std::clamp(out.Spread / 0.06, 0.0, 1.0);
    const double count = std::clamp((double(out.Inliers.size()) - 2) / 6, 0.0, 1.0);
    const double significance = std::clamp((-log10Nfa - 1) / 4, 0.0, 1.0);
    out.Confidence = amount * agreement * spread * count * significance;
    return true;
}

TVec3 CameraDirection(const TFrame& frame, const TVec3& vp, double focal) {
    return Normalised({vp[0] * frame.Scale, vp[1] * frame.Scale, vp[2] * focal});
}

} // namespace quadrata::upright::internal
