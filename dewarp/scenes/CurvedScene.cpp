/*
 * Renders a synthetic photograph of a bent printed page with known geometry, and scores how much
 * local distortion a flattening leaves behind. MakeCurvedPage prints text or a picture onto the
 * flat bitmap from a seeded generator. It then fits the chord so the bent profile unrolls to the
 * page width, and builds the arc-length table, camera rotation and distance. Finally it ray-traces
 * each photo pixel onto the sheet. PhotoOfFlat is the forward map and reads all of that state.
 * LocalDistortion inverts that map with Newton's method, fits an affine map, and averages what the
 * fit leaves.
 */
#include "CurvedScene.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace quadrata::dewarp::scenes {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Number of equal chord intervals in ArcTable, so the table holds 4097 entries from 0 to the full
// arc length.
constexpr int kArcSamples = 4096;

// Xorshift generator, so the same seed always yields the same page and noise.
struct TRandom {
    std::uint64_t State;
    explicit TRandom(std::uint64_t seed) : State(seed * 0x9E3779B97F4A7C15ull + 0x1234567ull) {}
    std::uint64_t Next() {
        State ^= State << 13;
        State ^= State >> 7;
        State ^= State << 17;
        return State;
    }
    // The top 53 bits scaled by 2^-53 give a double in [0, 1).
    double Uniform() { return double(Next() >> 11) / double(1ull << 53); } // [0, 1)
    // Inclusive on both ends: Uniform() * (hi - lo + 1) truncates to 0..hi-lo, so Range(0, 5)
    // yields one of six kinds.
    int Range(int lo, int hi) { return lo + int(Uniform() * (hi - lo + 1)); }
};

// The profile's shape across the chord (0..1), 0 at both edges.
double shape(TBend bend, double xi) {
    // For the spine bends, a sets how fast the profile rises from the spine edge. For SpineLeft at
    // xi = 0.12 the value is 0.88 * (1 - e^-1) ≈ 0.556, already over half its peak.
    constexpr double a = 0.12;
    switch (bend) {
    case TBend::SpineLeft:
        return (1 - xi) * (1 - std::exp(-xi / a));
    case TBend::SpineRight:
        return xi * (1 - std::exp(-(1 - xi) / a));
    case TBend::Arc:
        return std::sin(kPi * xi);
    case TBend::Flat:
        break;
    }
    return 0;
}
// Derivative of shape with respect to xi, by the product rule; ProfileSlope divides it by Chord
// for the chain rule.
double shapeSlope(TBend bend, double xi) {
    constexpr double a = 0.12;
    switch (bend) {
    case TBend::SpineLeft:
        return -(1 - std::exp(-xi / a)) + (1 - xi) * std::exp(-xi / a) / a;
    case TBend::SpineRight:
        return (1 - std::exp(-(1 - xi) / a)) - xi * std::exp(-(1 - xi) / a) / a;
    case TBend::Arc:
        return kPi * std::cos(kPi * xi);
    case TBend::Flat:
        break;
    }
    return 0;
}
// Samples 2001 points of the shape. Flat gives 0 everywhere, so 1 is returned, which keeps
// ProfileZ's division finite.
double shapePeak(TBend bend) {
    double most = 0;
    for (int i = 0; i <= 2000; ++i)
        most = std::max(most, shape(bend, i / 2000.0));
    return most > 0 ? most : 1;
}

// Clips the half-open rectangle [x0, x1) x [y0, y1) to the bitmap; an empty or fully outside
// rectangle draws nothing.
void fillRect(TBitmap32& b, int x0, int y0, int x1, int y1, std::uint32_t pixel) {
    x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, b.Width()), y1 = std::min(y1, b.Height());
    for (int y = y0; y < y1; ++y) {
        std::uint32_t* row = b.ScanLine(y);
        for (int x = x0; x < x1; ++x)
            row[x] = pixel;
    }
}

// A glyph-like mark in a cell of x-height h: strokes, bars, an ascender or
// a descender now and then.
void drawGlyph(TBitmap32& b, TRandom& rnd, int x, int baseline, int w, int h, std::uint32_t ink) {
    // Each mark has a left stem; kind 0 is just the stem, kinds 1 to 5 add a right stem, and the
    // kind picks which bars are added.
    const int stroke = std::max(1, h / 7);
    const int top = baseline - h;
    const int kind = rnd.Range(0, 5);
    // A descender is only possible without an ascender, so a mark never has both.
    const int asc = rnd.Uniform() < 0.25 ? h / 2 + 1 : 0;
    const int desc = asc == 0 && rnd.Uniform() < 0.15 ? h / 2 : 0;
    fillRect(b, x, top - asc, x + stroke, baseline + desc, ink);
    if (kind != 0)
        fillRect(b, x + w - stroke, top, x + w, baseline, ink);
    if (kind == 1 || kind == 3 || kind == 5)
        fillRect(b, x, top, x + w, top + stroke, ink);
    if (kind == 2 || kind == 3)
        fillRect(b, x, baseline - stroke, x + w, baseline, ink);
    if (kind == 4)
        fillRect(b, x, top + h / 2 - stroke / 2, x + w, top + h / 2 + (stroke + 1) / 2, ink);
}

void printText(TBitmap32& b, TRandom& rnd) {
    const int w = b.Width(), h = b.Height();
    const std::uint32_t ink = MakePixel(30, 30, 34);
    // Sizes follow the page height. For h = 1700: spacing 40, xh 12, glyphW 7, gap 2, wordGap 8,
    // with 9% side margins (left 108, right 1092).
    const int spacing = std::max(8, h / 42);
    const int xh = std::max(4, spacing * 32 / 100);
    const int glyphW = std::max(3, xh * 6 / 10), gap = std::max(1, xh / 6), wordGap = std::max(3, xh * 7 / 10);
    const int left = w * 9 / 100, right = w - w * 9 / 100;
    // Leaves a 7% top margin plus room for the heading's doubled x-height, since glyphs are drawn
    // upward from the baseline y.
    int y = h * 7 / 100 + 2 * xh;
    // A heading in larger marks.
    for (int x = left + (right - left) / 5; x < right - (right - left) / 5;) {
        const int letters = rnd.Range(3, 8);
        // A heading word stops early at the right margin; x += 2 * wordGap after it still advances
        // x, so the outer loop ends.
        for (int i = 0; i < letters && x + 2 * glyphW < right; ++i, x += 2 * glyphW + 2 * gap)
            drawGlyph(b, rnd, x, y, 2 * glyphW, 2 * xh, ink);
        x += 2 * wordGap;
    }
    y += 2 * spacing;
    // Paragraphs of 4 to 9 lines repeat until the 7% bottom margin, with half a line of extra
    // space between paragraphs.
    while (y < h - h * 7 / 100) {
        const int lines = rnd.Range(4, 9);
        for (int l = 0; l < lines && y < h - h * 7 / 100; ++l, y += spacing) {
            // The last line of a paragraph ends between 30% and 80% of the text width; the first
            // line is indented by three word gaps.
            const int end = l + 1 == lines ? left + int((right - left) * (0.3 + 0.5 * rnd.Uniform())) : right;
            int x = left + (l == 0 ? 3 * wordGap : 0);
            while (x < end) {
                const int letters = rnd.Range(2, 9);
                // A word that would cross the line's end is dropped and the line ends there, so no
                // glyph passes the margin.
                if (x + letters * (glyphW + gap) > end)
                    break;
                for (int i = 0; i < letters; ++i, x += glyphW + gap)
                    drawGlyph(b, rnd, x, y, glyphW, xh, ink);
                x += wordGap;
            }
        }
        y += spacing / 2;
    }
}

void printPicture(TBitmap32& b, TRandom& rnd) {
    const int w = b.Width(), h = b.Height();
    struct TBlob {
        double X, Y, R, Cr, Cg, Cb;
    };
    std::vector<TBlob> blobs;
    for (int i = 0; i < 7; ++i)
        blobs.push_back({rnd.Uniform() * w, rnd.Uniform() * h, (0.15 + 0.3 * rnd.Uniform()) * w, 255 * rnd.Uniform(),
                         255 * rnd.Uniform(), 255 * rnd.Uniform()});
    const int x0 = w / 12, x1 = w - w / 12, y0 = h / 14, y1 = h - h / 14;
    for (int y = y0; y < y1; ++y) {
        std::uint32_t* row = b.ScanLine(y);
        for (int x = x0; x < x1; ++x) {
            // Each pixel is a weighted mean of a base colour (weight 1) and seven blob colours,
            // each weighted 3 * exp(-d^2 / R^2). Channels therefore stay within 0..255.
            double r = 90, g = 120, bl = 150, sw = 1;
            for (const TBlob& k : blobs) {
                const double d2 = ((x - k.X) * (x - k.X) + (y - k.Y) * (y - k.Y)) / (k.R * k.R);
                const double f = std::exp(-d2) * 3;
                r += f * k.Cr, g += f * k.Cg, bl += f * k.Cb, sw += f;
            }
            row[x] = MakePixel(std::uint32_t(r / sw), std::uint32_t(g / sw), std::uint32_t(bl / sw));
        }
    }
}

} // namespace

double TCurvedPage::ProfileZ(double x) const {
    // Peak height is Depth * PageWidth whatever the chord, e.g. 0.08 * 1200 = 96 page pixels for
    // the defaults.
    return Options.Depth * Options.PageWidth * shape(Options.Bend, x / Chord) / ShapePeak;
}

double TCurvedPage::ProfileSlope(double x) const {
    return Options.Depth * Options.PageWidth * shapeSlope(Options.Bend, x / Chord) / (ShapePeak * Chord);
}

TPlanePoint TCurvedPage::PhotoOfFlat(double s, double t) const {
    // Chord position of arc length s.
    const double step = Chord / kArcSamples;
    // Inverts ArcTable, which rises from 0. Below its start or past its end, x is extrapolated
    // with slope 1, as if the sheet ran on flat beyond its edges.
    const auto it = std::lower_bound(ArcTable.begin(), ArcTable.end(), s);
    double x;
    if (it == ArcTable.begin())
        x = s;
    else if (it == ArcTable.end())
        x = Chord + (s - ArcTable.back());
    else {
        const std::size_t k = std::size_t(it - ArcTable.begin()) - 1;
        x = step * (double(k) + (s - ArcTable[k]) / (ArcTable[k + 1] - ArcTable[k]));
    }
    // Sheet frame: origin at the chord's middle and half the page height. The sheet lies at z =
    // -ProfileZ, with Options.PageHeight as the sheet height.
    const double p[3] = {x - Chord / 2, t - Options.PageHeight / 2.0, -ProfileZ(x)};
    double c[3];
    for (int i = 0; i < 3; ++i)
        c[i] = Rot[i * 3] * p[0] + Rot[i * 3 + 1] * p[1] + Rot[i * 3 + 2] * p[2];
    // The camera sits Distance along the rotated z axis; pinhole projection puts the principal
    // point at the photo's centre.
    c[2] += Distance;
    return {FocalPixels * c[0] / c[2] + Options.PhotoWidth / 2.0,
            FocalPixels * c[1] / c[2] + Options.PhotoHeight / 2.0};
}

namespace {

// The printed page's point that the photo point p shows, by Newton's method
// on the scene's forward map from a starting guess.
bool flatOfPhoto(const TCurvedPage& page, TPlanePoint p, TPlanePoint& st) {
    // The Jacobian comes from forward differences of half a page pixel, so each step costs three
    // calls to PhotoOfFlat.
    for (int i = 0; i < 30; ++i) {
        const TPlanePoint q = page.PhotoOfFlat(st.X, st.Y);
        const double ex = q.X - p.X, ey = q.Y - p.Y;
        // Converged when the photo error is below 1e-6 pixels.
        if (ex * ex + ey * ey < 1e-12)
            return true;
        const TPlanePoint qs = page.PhotoOfFlat(st.X + 0.5, st.Y), qt = page.PhotoOfFlat(st.X, st.Y + 0.5);
        const double a = (qs.X - q.X) / 0.5, b = (qt.X - q.X) / 0.5, c = (qs.Y - q.Y) / 0.5, d = (qt.Y - q.Y) / 0.5;
        const double det = a * d - b * c;
        // A near-singular Jacobian (or a NaN determinant, which fails the > test) ends the search
        // as a miss.
        if (!(std::fabs(det) > 1e-12))
            return false;
        st.X -= (d * ex - b * ey) / det;
        st.Y -= (-c * ex + a * ey) / det;
    }
    // After 30 steps without convergence, any finite estimate is still accepted.
    return std::isfinite(st.X) && std::isfinite(st.Y);
}

} // namespace

double LocalDistortion(const TCurvedPage& page, int outW, int outH,
                       const std::function<TPlanePoint(double, double)>& outputToPhoto) {
    std::vector<std::array<double, 4>> pairs; // u, v, s, t
    // A grid of 20-pixel steps inside a margin of a thirtieth of the output on each side.
    for (int v = outH / 30; v < outH - outH / 30; v += 20)
        for (int u = outW / 30; u < outW - outW / 30; u += 20) {
            const TPlanePoint p = outputToPhoto(u, v);
            if (!std::isfinite(p.X))
                continue;
            // Newton starts at the output point scaled to page size, i.e. assuming the flattening
            // is already about right.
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
    // Cramer's rule on the 3 x 3 normal matrix m, shared by both fits; only the right-hand side r
    // changes.
    auto solve3 = [&](const double* r, double* out) {
        const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
        for (int k = 0; k < 3; ++k) {
            double a[3][3];
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    a[i][j] = j == k ? r[i] : m[i][j];
            out[k] =
                (a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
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
    // The affine fit absorbs overall shift, scale, shear and rotation, so only the non-affine part
    // of the error counts.
    return pairs.empty() ? std::nan("") : sum / double(pairs.size());
}

TCurvedPage MakeCurvedPage(const TCurvedPageOptions& o) {
    TCurvedPage page;
    page.Options = o;
    // Computed before the chord loop, because ProfileZ and ProfileSlope divide by ShapePeak.
    page.ShapePeak = shapePeak(o.Bend);
    TRandom rnd(o.Seed);
    const int W = o.PageWidth, H = o.PageHeight;
    page.Flat.SetSize(W, H, 0xECF2F4);
    if (o.Print == TPrint::Text)
        printText(page.Flat, rnd);
    else if (o.Print == TPrint::Picture)
        printPicture(page.Flat, rnd);

    // The chord whose profile unrolls to the page's width.
    page.Chord = W;
    page.ArcTable.assign(kArcSamples + 1, 0.0);
    // Fixed-point search: integrate arc length by the trapezoid rule, then rescale Chord by W /
    // arc. This is needed because the profile height stays fixed while the chord changes. For Flat
    // the slope is 0, so the arc equals the chord and Chord stays W.
    for (int iteration = 0; iteration < 30; ++iteration) {
        const double step = page.Chord / kArcSamples;
        for (int i = 1; i <= kArcSamples; ++i) {
            const double a = page.ProfileSlope(step * (i - 1)), b = page.ProfileSlope(step * i);
            page.ArcTable[std::size_t(i)] =
                page.ArcTable[std::size_t(i - 1)] + 0.5 * (std::sqrt(1 + a * a) + std::sqrt(1 + b * b)) * step;
        }
        // Rescaling after the table is filled leaves the table built for the previous chord.
        page.Chord *= W / page.ArcTable.back();
    }
    {
        // Rebuilds the table once for the final Chord, so ArcTable matches PhotoOfFlat's step of
        // Chord / kArcSamples.
        const double step = page.Chord / kArcSamples;
        for (int i = 1; i <= kArcSamples; ++i) {
            const double a = page.ProfileSlope(step * (i - 1)), b = page.ProfileSlope(step * i);
            page.ArcTable[std::size_t(i)] =
                page.ArcTable[std::size_t(i - 1)] + 0.5 * (std::sqrt(1 + a * a) + std::sqrt(1 + b * b)) * step;
        }
    }

    // The camera: turned about x, then y, then in the photo's plane.
    const double ax = o.TiltX * kPi / 180, ay = o.TiltY * kPi / 180, az = o.Turn * kPi / 180;
    const double rx[9] = {1, 0, 0, 0, std::cos(ax), -std::sin(ax), 0, std::sin(ax), std::cos(ax)};
    const double ry[9] = {std::cos(ay), 0, std::sin(ay), 0, 1, 0, -std::sin(ay), 0, std::cos(ay)};
    const double rz[9] = {std::cos(az), -std::sin(az), 0, std::sin(az), std::cos(az), 0, 0, 0, 1};
    auto mul = [](const double* a, const double* b, double* out) {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                out[i * 3 + j] = a[i * 3] * b[j] + a[i * 3 + 1] * b[3 + j] + a[i * 3 + 2] * b[6 + j];
    };
    double ryx[9];
    mul(ry, rx, ryx);
    // Rot = rz * ry * rx; PhotoOfFlat applies it to sheet points, and the ray tracer applies its
    // transpose to camera rays.
    mul(rz, ryx, page.Rot);
    page.FocalPixels = 0.85 * std::max(o.PhotoWidth, o.PhotoHeight);
    // Sets the distance so the flat page's taller fit fills 78% of the photo. For the defaults:
    // focal 1870, and max(1700 / 1716, 1200 / 1404) ≈ 0.991 gives a distance of about 1853.
    page.Distance = page.FocalPixels * std::max(H / (0.78 * o.PhotoHeight), W / (0.78 * o.PhotoWidth));

    // The photo: each pixel's ray meets the sheet (Newton's method from the
    // chord's plane); 2 x 2 samples a pixel, bilinear on the printed page,
    // the sheet shaded by how far it turns from the light.
    const int PW = o.PhotoWidth, PH = o.PhotoHeight;
    page.Photo.SetSize(PW, PH, 0x383430);
    const double* R = page.Rot;
    // The camera centre in the sheet frame is -o3, so a ray point is lambda * e - o3.
    const double o3[3] = {R[6] * page.Distance, R[7] * page.Distance, R[8] * page.Distance}; // R^T (0, 0, D)
    const TBitmap32& flat = page.Flat;
    auto flatAt = [&](double s, double t, double* rgb) {
        const double px = s - 0.5, py = t - 0.5;
        // Pixel centres sit at half-integers; coordinates are clamped at the borders, so samples
        // off the page repeat the edge pixels.
        const int x0 = std::clamp(int(std::floor(px)), 0, W - 1), y0 = std::clamp(int(std::floor(py)), 0, H - 1);
        const int x1 = std::min(x0 + 1, W - 1), y1 = std::min(y0 + 1, H - 1);
        const double fx = std::clamp(px - x0, 0.0, 1.0), fy = std::clamp(py - y0, 0.0, 1.0);
        const std::uint32_t q[4] = {flat.ScanLine(y0)[x0], flat.ScanLine(y0)[x1], flat.ScanLine(y1)[x0],
                                    flat.ScanLine(y1)[x1]};
        const double wq[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
        for (int c = 0; c < 3; ++c) {
            double v = 0;
            for (int k = 0; k < 4; ++k)
                v += wq[k] * double((q[k] >> (16 - 8 * c)) & 255);
            rgb[c] = v;
        }
    };
    TRandom noise(o.Seed + 77);
    for (int py = 0; py < PH; ++py) {
        std::uint32_t* row = page.Photo.ScanLine(py);
        for (int px = 0; px < PW; ++px) {
            double sum[3] = {0, 0, 0};
            int hits = 0;
            // Samples is clamped to 1..4 per axis, so the default 2 gives 4 rays per pixel.
            const int n = std::clamp(o.Samples, 1, 4);
            for (int sy = 0; sy < n; ++sy)
                for (int sx = 0; sx < n; ++sx) {
                    const double d[3] = {(px + (sx + 0.5) / n - PW / 2.0) / page.FocalPixels,
                                         (py + (sy + 0.5) / n - PH / 2.0) / page.FocalPixels, 1.0};
                    const double e[3] = {R[0] * d[0] + R[3] * d[1] + R[6] * d[2],
                                         R[1] * d[0] + R[4] * d[1] + R[7] * d[2],
                                         R[2] * d[0] + R[5] * d[1] + R[8] * d[2]};
                    if (!(std::fabs(e[2]) > 1e-12))
                        continue;
                    // This starting lambda puts the ray on the chord's plane z = 0, where ProfileZ
                    // would be zero.
                    double lambda = o3[2] / e[2];
                    for (int i = 0; i < 12; ++i) {
                        const double x = lambda * e[0] - o3[0] + page.Chord / 2;
                        const double f = lambda * e[2] - o3[2] + page.ProfileZ(x);
                        // Derivative of f with respect to lambda; x moves by e[0] per unit lambda,
                        // which brings in the profile's slope.
                        const double fd = e[2] + page.ProfileSlope(x) * e[0];
                        const double step = f / fd;
                        lambda -= step;
                        if (std::fabs(step) < 1e-9 * std::fabs(lambda))
                            break;
                    }
                    const double x = lambda * e[0] - o3[0] + page.Chord / 2;
                    const double t = lambda * e[1] - o3[1] + H / 2.0;
                    // Rays that meet the sheet's surface outside the chord's span or the page
                    // height are misses and keep the table colour.
                    if (!(x >= 0 && x <= page.Chord && t >= 0 && t <= H))
                        continue;
                    const double step = page.Chord / kArcSamples;
                    // k is kept just below kArcSamples so that ArcTable[ki + 1] stays inside the
                    // table.
                    const double k = std::clamp(x / step, 0.0, double(kArcSamples) - 1e-9);
                    const std::size_t ki = std::size_t(k);
                    const double s = page.ArcTable[ki] + (k - double(ki)) * (page.ArcTable[ki + 1] - page.ArcTable[ki]);
                    double rgb[3];
                    flatAt(s, t, rgb);
                    const double slope = page.ProfileSlope(x);
                    // The shade is 1 where the sheet is level and falls toward 0.75 as it
                    // steepens. At slope 1 it is 0.75 + 0.25 / sqrt(5) ≈ 0.862.
                    const double shade = 0.75 + 0.25 / std::sqrt(1 + 4 * slope * slope);
                    for (int c = 0; c < 3; ++c)
                        sum[c] += rgb[c] * shade;
                    ++hits;
                }
            // Pixels with no hits keep the table colour untouched, with no noise added.
            if (hits == 0)
                continue;
            const std::uint32_t back = row[px];
            double out[3];
            // Missed samples take the background colour, so page edges blend. Noise of up to ±3
            // per channel is added before clamping.
            for (int c = 0; c < 3; ++c)
                out[c] = (sum[c] + (n * n - hits) * double((back >> (16 - 8 * c)) & 255)) / (n * n) +
                         (noise.Uniform() - 0.5) * 6;
            row[px] =
                MakePixel(std::uint32_t(std::clamp(out[0], 0.0, 255.0)), std::uint32_t(std::clamp(out[1], 0.0, 255.0)),
                          std::uint32_t(std::clamp(out[2], 0.0, 255.0)));
        }
    }
    // Corners are the page's top-left, top-right, bottom-left and bottom-right, in that order,
    // taken through the same forward map.
    page.Corners = {page.PhotoOfFlat(0, 0), page.PhotoOfFlat(W, 0), page.PhotoOfFlat(0, H), page.PhotoOfFlat(W, H)};
    return page;
}

} // namespace quadrata::dewarp::scenes
