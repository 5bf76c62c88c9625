// Corner geometry and the sampling factor of the warp.
#include "WarpInternal.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace quadrata {

TWarpPoint& TWarpCorners::operator[](int AIndex) {
    switch (AIndex) {
    case 0:
        return LeftTop;
    case 1:
        return RightTop;
    case 2:
        return LeftBottom;
    default:
        return RightBottom;
    }
}

const TWarpPoint& TWarpCorners::operator[](int AIndex) const {
    return const_cast<TWarpCorners&>(*this)[AIndex];
}

TWarpPoint LerpPoint(const TWarpPoint& P, const TWarpPoint& Q, std::int32_t N, std::int32_t I) {
    const long double a = static_cast<long double>(std::int64_t(N) - std::int64_t(I));
    const long double b = static_cast<long double>(I);
    return TWarpPoint{(a * P.X + b * Q.X) / N, (a * P.Y + b * Q.Y) / N};
}

long double PointDistance(const TWarpPoint& P, const TWarpPoint& Q) {
    const long double dx = Q.X - P.X;
    const long double dy = Q.Y - P.Y;
    return std::sqrt(dx * dx + dy * dy);
}

std::uint32_t ColorToPixel(TColor AColor) {
    return ColorToPixelWord(AColor & 0xFFFFFF);
}
std::int32_t SampleFactorForStretch(long double AStretch) {
    // lrint-style rounding: halves to even, and an out-of-range or NaN value
    // gives the 64-bit "indefinite" integer whose low half is 0.
    const long long rounded = std::llrint(AStretch * kSampleFactorPerStretch + 0.5L);
    std::int32_t f = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<unsigned long long>(rounded)));
    if (f < 0)
        f = 1;
    if (f < 1 || f > kMaxSampleFactor)
        f = kMaxSampleFactor;
    return f;
}

std::int32_t DrawWarpedFactor(const TBitmap32& ASrc, const TWarpCorners& c) {
    const long double e =
        std::max({PointDistance(c.LeftTop, c.RightTop), PointDistance(c.RightTop, c.RightBottom),
                  PointDistance(c.LeftBottom, c.RightBottom), PointDistance(c.LeftTop, c.LeftBottom)});
    const std::int32_t side = ASrc.Width() < ASrc.Height() ? ASrc.Width() : ASrc.Height();
    if (side <= 0)
        return SampleFactorForStretch(std::numeric_limits<long double>::infinity());
    return SampleFactorForStretch(e / side);
}

std::int32_t DrawWarpedNearestFactor(const TBitmap32& ASrc, const TWarpCorners& c) {
    if (!ASrc.HasPixels())
        return SampleFactorForStretch(std::numeric_limits<long double>::infinity());
    const long double w = ASrc.Width(), h = ASrc.Height();
    const long double s =
        std::max({PointDistance(c.LeftTop, c.RightTop) / w, PointDistance(c.RightTop, c.RightBottom) / h,
                  PointDistance(c.LeftBottom, c.RightBottom) / w, PointDistance(c.LeftTop, c.LeftBottom) / h});
    return SampleFactorForStretch(s);
}

namespace warp_detail {

void clipIndexRange(long double a0, long double a1, std::int64_t N, long double lo, long double hi, std::int64_t& k0,
                    std::int64_t& k1) {
    const long double delta = a1 - a0;
    if (!std::isfinite(a0) || !std::isfinite(delta))
        return;
    if (delta == 0) {
        if (!(a0 > lo && a0 < hi))
            k1 = k0 - 1;
        return;
    }
    long double t0 = (lo - a0) / delta * N;
    long double t1 = (hi - a0) / delta * N;
    if (t0 > t1)
        std::swap(t0, t1);
    const long double from = std::floor(t0) - 2;
    const long double to = std::ceil(t1) + 2;
    if (from > static_cast<long double>(k0))
        k0 = from > static_cast<long double>(k1) ? k1 + 1 : static_cast<std::int64_t>(from);
    if (to < static_cast<long double>(k1))
        k1 = to < static_cast<long double>(k0) ? k0 - 1 : static_cast<std::int64_t>(to);
}

bool CornersAreFinite(const TWarpCorners& c) {
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(c[i].X) || !std::isfinite(c[i].Y))
            return false;
    return true;
}

bool CornersShareOnePoint(const TWarpCorners& c) {
    for (int i = 1; i < 4; ++i)
        if (c[i].X != c[0].X || c[i].Y != c[0].Y)
            return false;
    return true;
}

std::vector<OnePointRowGroup> GroupOnePointRows(const TWarpCorners& c, std::int64_t h, std::int64_t f, std::int64_t d0,
                                                std::int64_t d1) {
    const std::int64_t nd = h * f;
    std::vector<OnePointRowGroup> groups;
    std::size_t last = 0;
    for (std::int64_t d = d0; d <= d1; ++d) {
        const TWarpPoint at = lerp64(c.LeftTop, c.LeftBottom, nd, d);
        if (groups.empty() || groups[last].At.X != at.X || groups[last].At.Y != at.Y) {
            last = 0;
            while (last < groups.size() && (groups[last].At.X != at.X || groups[last].At.Y != at.Y))
                ++last;
            if (last == groups.size()) {
                groups.push_back(OnePointRowGroup{at, std::vector<std::int64_t>(std::size_t(h), 0)});
            }
        }
        OnePointRowGroup& g = groups[last];
        if (d >= 0 && d < nd) {
            ++g.PerSourceRow[std::size_t(d / f)];
            ++g.Interior;
            g.LastRow = d;
        } else {
            ++g.Border;
        }
    }
    return groups;
}

} // namespace warp_detail
} // namespace quadrata
