/*
 * Renders made-up photographs of a facade through a rotated pinhole camera, and projects world
 * points into the same photo. Both paths build one rotation from the camera's roll, pitch and yaw.
 * Project applies that rotation forwards. RenderFacade sends a ray through its transpose for each
 * sample, meets the plane z = Distance and asks TShader for the facade's colour there. The picked
 * colours, the per-pixel grain and the noise fields all come from the facade's Seed, so the same
 * camera and facade give the same bitmap.
 */
#include "FacadeScene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

namespace quadrata::upright::scenes {

namespace {

constexpr double kDeg = 3.14159265358979323846 / 180;
using TMat = std::array<double, 9>;

// Row-major 3x3 product: element (i, j) sums row i of a times column j of b.
TMat multiply(const TMat& a, const TMat& b) {
    TMat m{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                m[std::size_t(3 * i + j)] += a[std::size_t(3 * i + k)] * b[std::size_t(3 * k + j)];
    return m;
}

// World to camera: the turns undone in the reverse order of making them.
TMat worldToCamera(const TCamera& c) {
    // The angles are negated because this matrix undoes the camera's turns rather than making
    // them.
    const double r = -c.Roll * kDeg, p = -c.Pitch * kDeg, y = -c.Yaw * kDeg;
    const TMat rz{std::cos(r), -std::sin(r), 0, std::sin(r), std::cos(r), 0, 0, 0, 1};
    const TMat rx{1, 0, 0, 0, std::cos(p), -std::sin(p), 0, std::sin(p), std::cos(p)};
    const TMat ry{std::cos(y), 0, std::sin(y), 0, 1, 0, -std::sin(y), 0, std::cos(y)};
    return multiply(rz, multiply(rx, ry));
}

std::uint32_t rgb(double r, double g, double b) {
    // Clamping before adding 0.5 rounds to the nearest channel value: 254.6 becomes 255 and -3
    // becomes 0.
    auto c = [](double v) { return std::uint32_t(std::clamp(v, 0.0, 255.0) + 0.5); };
    return (c(r) << 16) | (c(g) << 8) | c(b); // $00RRGGBB in memory order B, G, R
}

struct TColour {
    double R, G, B;
};

// Mixes two lattice coordinates with the seed and keeps the low 16 bits, scaled so that 0 maps to
// 0.0 and 0xFFFF maps to 1.0.
double hashNoise(std::int64_t a, std::int64_t b, std::uint64_t seed) {
    std::uint64_t h = std::uint64_t(a) * 0x9E3779B97F4A7C15ull ^ std::uint64_t(b) * 0xC2B2AE3D27D4EB4Full ^ seed;
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 29;
    return double(h & 0xFFFF) / 65535.0;
}

// Smooth value noise for clouds and foliage.
double valueNoise(double x, double y, std::uint64_t seed) {
    // Bilinearly blends the hashes at the four surrounding lattice corners with smoothstep
    // weights; tx = 0.25 gives sx = 0.15625, and tx = 0.5 gives sx = 0.5.
    const double fx = std::floor(x), fy = std::floor(y);
    const double tx = x - fx, ty = y - fy;
    const auto ix = std::int64_t(fx), iy = std::int64_t(fy);
    const double sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
    const double a = hashNoise(ix, iy, seed), b = hashNoise(ix + 1, iy, seed);
    const double c = hashNoise(ix, iy + 1, seed), d = hashNoise(ix + 1, iy + 1, seed);
    return (a * (1 - sx) + b * sx) * (1 - sy) + (c * (1 - sx) + d * sx) * sy;
}

// Holds the facade and the four colours picked once per render, then maps a point on the facade
// plane to its colour.
struct TShader {
    TFacade F;
    TColour Wall, Frame, Glass, Cornice;

    TColour facade(double x, double y) const {
        // Because y grows downward, storey counts up from Ground. With Ground 1.6 and StoreyHeight
        // 3.2, y = -0.05 gives storey 0.516, which lies in the ground floor.
        const double storey = (F.Ground - y) / F.StoreyHeight;
        const double inStorey = storey - std::floor(storey);
        const double column = (x - F.Left) / F.WindowPitch;
        const double inColumn = column - std::floor(column);
        // A cornice at each storey's foot.
        if (inStorey < 0.06)
            return Cornice;
        if (storey < 1) {
            // The ground floor: a dark band of shop windows between pillars.
            if (inStorey > 0.15 && inStorey < 0.85 && std::abs(inColumn - 0.5) < 0.38)
                return Glass;
            return Wall;
        }
        // The frame spans 0.62 m on each side of the window centre and 0.85 m above and below a
        // line at 52% of the storey's height; the glass lies inside 0.52 m by 0.75 m.
        const double wx = std::abs(inColumn - 0.5) * F.WindowPitch; // metres from the window's middle
        const double wy = (inStorey - 0.52) * F.StoreyHeight;
        if (wx < 0.62 && std::abs(wy) < 0.85) {
            if (wx < 0.52 && std::abs(wy) < 0.75)
                return std::abs(wx) < 0.03 ? Frame : Glass; // a mullion down the middle
            return Frame;
        }
        // Brick rows are 0.25 m tall and bricks are 0.5 m wide. Odd rows shift by half a brick,
        // and each brick is darkened by up to 6%.
        const std::int64_t brick = std::int64_t(std::floor(y / 0.25));
        const double shade =
            0.94 + 0.06 * hashNoise(brick, std::int64_t(std::floor(x / 0.5 + (brick & 1) * 0.5)), F.Seed);
        return {Wall.R * shade, Wall.G * shade, Wall.B * shade};
    }
};

} // namespace

std::optional<TPlanePoint> Project(const TCamera& camera, double x, double y, double z) {
    const TMat m = worldToCamera(camera);
    const double cx = m[0] * x + m[1] * y + m[2] * z, cy = m[3] * x + m[4] * y + m[5] * z,
                 cz = m[6] * x + m[7] * y + m[8] * z;
    // The negated test also rejects a NaN depth, along with points on or behind the camera plane.
    if (!(cz > 1e-9))
        return std::nullopt;
    return TPlanePoint{camera.Width / 2.0 + camera.Focal * cx / cz, camera.Height / 2.0 + camera.Focal * cy / cz};
}

TBitmap32 RenderFacade(const TCamera& camera, const TFacade& facade, bool smooth, bool structure) {
    TBitmap32 bitmap;
    bitmap.SetSizeUninitialized(camera.Width, camera.Height);
    const TMat m = worldToCamera(camera); // rows: camera axes in the world; its transpose takes rays back
    // The colours are drawn first and in a fixed order, because braced initialisation runs left to
    // right; the grain then continues from the same engine in raster order.
    std::mt19937_64 random(facade.Seed);
    std::uniform_real_distribution<double> u(0, 1);
    TShader shader{facade,
                   {170 + 50 * u(random), 140 + 40 * u(random), 110 + 40 * u(random)},
                   {235, 232, 225},
                   {40 + 30 * u(random), 55 + 30 * u(random), 70 + 30 * u(random)},
                   {210, 205, 195}};
    // Samples sit at offsets (s + 0.5) / n inside a pixel: the centre when n is 1, and 0.25 and
    // 0.75 when n is 2.
    const int n = smooth ? 2 : 1;
    const double f = camera.Focal, cx0 = camera.Width / 2.0, cy0 = camera.Height / 2.0;
    std::normal_distribution<double> grain(0, facade.Street ? 5.0 : 2.0);
    for (int py = 0; py < camera.Height; ++py) {
        std::uint32_t* row = bitmap.ScanLine(py);
        for (int px = 0; px < camera.Width; ++px) {
            double r = 0, g = 0, b = 0;
            for (int sy = 0; sy < n; ++sy)
                for (int sx = 0; sx < n; ++sx) {
                    const double ix = px + (sx + 0.5) / n, iy = py + (sy + 0.5) / n;
                    // The camera-space ray is (rx, ry, 1), which is why the third row of m is
                    // added unscaled.
                    const double rx = (ix - cx0) / f, ry = (iy - cy0) / f;
                    // The ray in the world: the transpose of world-to-camera.
                    const double wx = m[0] * rx + m[3] * ry + m[6];
                    const double wy = m[1] * rx + m[4] * ry + m[7];
                    const double wz = m[2] * rx + m[5] * ry + m[8];
                    TColour c{150, 185, 225}; // sky
                    if (!structure) {
                        // Clouds and leaves: blotches at several scales, no straight edge.
                        const double v = valueNoise(ix / 90, iy / 90, facade.Seed) * 0.6 +
                                         valueNoise(ix / 23, iy / 23, facade.Seed + 1) * 0.3 +
                                         valueNoise(ix / 6, iy / 6, facade.Seed + 2) * 0.1;
                        c = v > 0.55 ? TColour{60 + 80 * v, 110 + 60 * v, 50 + 30 * v}
                                     : TColour{150 + 90 * v, 185 + 60 * v, 225};
                    } else if (wz > 1e-9) {
                        // Scaling the ray to meet z = Distance: with wz = 0.5 and Distance 14, t =
                        // 28.
                        const double t = facade.Distance / wz;
                        const double x = wx * t, y = wy * t;
                        if (y > facade.Ground)
                            c = {120, 118, 115}; // pavement
                        else if (x >= facade.Left && x <= facade.Right && y >= facade.Top)
                            c = shader.facade(x, y);
                        else
                            c = {150 + 40 * std::clamp(-wy, 0.0, 1.0), 185, 225};
                    } else if (wy > 0) {
                        // Rays that never reach the facade plane but point downward still show
                        // pavement.
                        c = {120, 118, 115};
                    }
                    // These overlays are applied after the scene colour, so cables, then the post,
                    // then the crowns each paint over what came before.
                    if (structure && facade.Street) {
                        // Cables: three sagging curves across the top.
                        for (int k = 0; k < 3; ++k) {
                            const double t = ix / camera.Width;
                            // The cables are drawn in image space. For k = 0 at mid-width on a
                            // 900-pixel-high photo, the cable lies between 72 and 99 pixels from
                            // the top.
                            const double sag =
                                camera.Height * (0.08 + 0.1 * k + 0.12 * (t - 0.5) * (t - 0.5) * (1 + k) +
                                                 0.03 * hashNoise(k, 0, facade.Seed));
                            if (std::abs(iy - sag) < 0.8 + 0.2 * k)
                                c = {35, 35, 40};
                        }
                        // The lamp post: a world vertical in front of the facade.
                        const double postX =
                            facade.Left + (facade.Right - facade.Left) * (0.3 + 0.4 * hashNoise(1, 1, facade.Seed));
                        if (wz > 1e-9) {
                            // The post stands in a plane at 45% of the facade's distance, is 0.18
                            // m wide, and runs from y = -5.5 down to Ground.
                            const double t = facade.Distance * 0.45 / wz;
                            if (std::abs(wx * t - postX) < 0.09 && wy * t > -5.5 && wy * t < facade.Ground)
                                c = {50, 55, 50};
                        }
                        // Tree crowns: blotches over the lower part.
                        const double crown =
                            valueNoise(ix / (camera.Width / 9.0), iy / (camera.Width / 9.0), facade.Seed + 5);
                        // Since crown is at most 1, a crown needs low > 0.05, so crowns only
                        // appear below about 57% of the photo's height.
                        const double low = (iy / camera.Height - 0.55) * 2.2;
                        if (crown + low > 1.05) {
                            const double leaf = valueNoise(ix / 3.0, iy / 3.0, facade.Seed + 6);
                            c = {40 + 70 * leaf, 80 + 90 * leaf, 30 + 40 * leaf};
                        }
                    }
                    r += c.R;
                    g += c.G;
                    b += c.B;
                }
            const double k = 1.0 / (n * n);
            // One grain value is added to all three channels, which shifts only the brightness and
            // leaves the hue unchanged.
            const double e = grain(random);
            row[px] = rgb(r * k + e, g * k + e, b * k + e);
        }
    }
    return bitmap;
}

} // namespace quadrata::upright::scenes
