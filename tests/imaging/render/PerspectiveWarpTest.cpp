// The projective warp against a plain reference: every output pixel sampled
// densely through the inverse map in long double, and a set of maps whose
// result is known exactly.
#include "PerspectiveWarp.h"
#include "RenderTestUtils.h"
#include "WideKernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <random>
#include <string>

namespace quadrata {
namespace {

using test::MakeBitmap;

TBitmap32 noise(int w, int h, unsigned seed) {
    std::mt19937 rng(seed);
    return test::RandomBitmap(rng, w, h);
}

struct ExactColor {
    long double c[3] = {0, 0, 0};
};

// Cubic convolution (Catmull-Rom) weights for fraction t.
void cubicWeights(long double t, long double w[4]) {
    w[0] = ((-0.5L * t + 1) * t - 0.5L) * t;
    w[1] = (1.5L * t - 2.5L) * t * t + 1;
    w[2] = ((-1.5L * t + 2) * t + 0.5L) * t;
    w[3] = (0.5L * t - 0.5L) * t * t;
}

// The source's interpolated value at continuous point (sx, sy): the 4 x 4
// pixels around it with exact cubic weights, background beyond the edges,
// in long double.
ExactColor referenceSample(const TBitmap32& src, long double sx, long double sy, std::uint32_t back) {
    const long double px = sx - 0.5L, py = sy - 0.5L;
    const long double fx0 = std::floor(px), fy0 = std::floor(py);
    long double wx[4], wy[4];
    cubicWeights(px - fx0, wx);
    cubicWeights(py - fy0, wy);
    ExactColor out;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            const long double x = fx0 - 1 + i, y = fy0 - 1 + j;
            const std::uint32_t p = (x < 0 || y < 0 || x >= src.Width() || y >= src.Height())
                                        ? back
                                        : src.ScanLine(std::int32_t(y))[std::int32_t(x)];
            const long double wt = wx[i] * wy[j];
            out.c[0] += wt * PixelRed(p);
            out.c[1] += wt * PixelGreen(p);
            out.c[2] += wt * PixelBlue(p);
        }
    return out;
}

// Output point to photo point, in long double from the forward matrix.
struct ExactInverse {
    long double m[9];
    explicit ExactInverse(const THomography& h) {
        const auto& a = h.M;
        const long double r[9] = {
            (long double)a[4] * a[8] - (long double)a[5] * a[7], (long double)a[2] * a[7] - (long double)a[1] * a[8],
            (long double)a[1] * a[5] - (long double)a[2] * a[4], (long double)a[5] * a[6] - (long double)a[3] * a[8],
            (long double)a[0] * a[8] - (long double)a[2] * a[6], (long double)a[2] * a[3] - (long double)a[0] * a[5],
            (long double)a[3] * a[7] - (long double)a[4] * a[6], (long double)a[1] * a[6] - (long double)a[0] * a[7],
            (long double)a[0] * a[4] - (long double)a[1] * a[3]};
        const long double det = a[0] * r[0] + a[1] * r[3] + a[2] * r[6];
        for (int i = 0; i < 9; ++i)
            m[i] = r[i] / det;
    }
    bool map(long double x, long double y, long double& sx, long double& sy) const {
        const long double w = m[6] * x + m[7] * y + m[8];
        if (!(w > 0))
            return false;
        sx = (m[0] * x + m[1] * y + m[2]) / w;
        sy = (m[3] * x + m[4] * y + m[5]) / w;
        return true;
    }
};

// Dense inverse sampling: the mean of k x k interpolated samples spread
// evenly over output pixel (x, y), held to 0..255 as the renderer does.
ExactColor referencePixel(const TBitmap32& src, const ExactInverse& inv, int x, int y, int k, std::uint32_t back) {
    ExactColor sum;
    for (int j = 0; j < k; ++j)
        for (int i = 0; i < k; ++i) {
            long double sx, sy;
            ExactColor c;
            if (inv.map(x + (i + 0.5L) / k, y + (j + 0.5L) / k, sx, sy))
                c = referenceSample(src, sx, sy, back);
            else
                c = referenceSample(src, -10, -10, back);
            for (int ch = 0; ch < 3; ++ch)
                sum.c[ch] += c.c[ch] / (k * k);
        }
    for (long double& v : sum.c)
        v = std::clamp(v, 0.0L, 255.0L);
    return sum;
}

long double worstChannelError(std::uint32_t p, const ExactColor& ref) {
    const long double got[3] = {(long double)PixelRed(p), (long double)PixelGreen(p), (long double)PixelBlue(p)};
    long double worst = 0;
    for (int ch = 0; ch < 3; ++ch)
        worst = std::max(worst, std::fabs(got[ch] - ref.c[ch]));
    return worst;
}

// Smooth content: sums of slow waves (periods of 32 pixels and more), on
// which a finite number of samples per pixel approximates the area mean well.
TBitmap32 smoothPicture(int w, int h, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> phase(0, 6.283185307179586);
    const double p[6] = {phase(rng), phase(rng), phase(rng), phase(rng), phase(rng), phase(rng)};
    TBitmap32 b;
    b.SetSize(w, h, clBlack);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double r = 128 + 60 * std::sin(x * 0.19 + p[0]) + 60 * std::sin(y * 0.17 + p[1]);
            const double g = 128 + 100 * std::sin((x + y) * 0.13 + p[2]);
            const double bl = 128 + 50 * std::sin(x * 0.11 + p[3]) * std::sin(y * 0.15 + p[4]) + 40 * std::sin(p[5]);
            b.ScanLine(y)[x] =
                MakePixel(std::uint32_t(std::lround(r)), std::uint32_t(std::lround(g)), std::uint32_t(std::lround(bl)));
        }
    return b;
}

TQuad jittered(TQuad q, double amount, std::mt19937& rng) {
    std::uniform_real_distribution<double> d(-amount, amount);
    for (TPlanePoint& p : q) {
        p.X += d(rng);
        p.Y += d(rng);
    }
    return q;
}

TEST(PerspectiveWarp, EnlargingInterpolatesAtPixelCentresOnRandomMaps) {
    // Every output pixel is smaller than a photo pixel, so the renderer takes
    // one cubic sample at the pixel's centre. It places the point to 1/512
    // pixel and rounds each weight to 1/256: on noise, whose slope reaches
    // 255 * 1.25 levels per pixel, that is under 0.7 + 4 * 255 / 512 = 2.7
    // levels per axis at the very worst, far below what an offset of even a
    // tenth of a pixel gives on this content.
    const TBitmap32 src = noise(24, 18, 3);
    const std::uint32_t back = MakePixel(10, 200, 30);
    std::mt19937 rng(11);
    for (int trial = 0; trial < 8; ++trial) {
        const TQuad to = jittered(RectQuad(110, 84), 14, rng);
        const THomography h = HomographyFromQuads(RectQuad(24, 18), to);
        TBitmap32 dst;
        dst.SetSize(120, 96, clBlack);
        RenderPerspective(dst, src, h, RGBToColor(10, 200, 30));
        const ExactInverse inv(h);
        long double worst = 0;
        for (int y = 0; y < dst.Height(); ++y)
            for (int x = 0; x < dst.Width(); ++x)
                worst = std::max(
                    worst, worstChannelError(dst.ScanLine(y)[x] & 0xFFFFFF, referencePixel(src, inv, x, y, 1, back)));
        EXPECT_LE(worst, 3.0L) << "trial " << trial;
    }
}

TEST(PerspectiveWarp, ShrinkingMatchesDenseInverseSamplingOnRandomMaps) {
    // Output pixels spanning up to about five photo pixels. The content's
    // waves have a second derivative below 100 * 0.19^2 = 3.6 levels per
    // pixel squared, so n samples each standing for at most one photo pixel
    // miss the dense mean by under 3.6 / 24 = 0.15 levels (midpoint rule);
    // the 1/256 weight steps add up to 1 and the rounding 0.5: bound 2. Pixels whose
    // footprint comes near the photo's edge are left out: there the step to
    // the background is sharp and sample placement matters by design.
    const TBitmap32 src = smoothPicture(300, 220, 5);
    std::mt19937 rng(21);
    int compared = 0;
    for (int trial = 0; trial < 6; ++trial) {
        const TQuad to = jittered(TQuad{TPlanePoint{8, 6}, {72, 4}, {6, 52}, {70, 56}}, 7, rng);
        const THomography h = HomographyFromQuads(RectQuad(300, 220), to);
        TBitmap32 dst;
        dst.SetSize(80, 62, clBlack);
        RenderPerspective(dst, src, h, clWhite);
        const ExactInverse inv(h);
        long double worst = 0;
        for (int y = 0; y < dst.Height(); ++y)
            for (int x = 0; x < dst.Width(); ++x) {
                bool inside = true;
                for (int c = 0; c < 4 && inside; ++c) {
                    long double sx, sy;
                    inside = inv.map(x + (c & 1), y + (c >> 1), sx, sy) && sx > 3 && sy > 3 && sx < 297 && sy < 217;
                }
                if (!inside)
                    continue;
                ++compared;
                worst = std::max(
                    worst, worstChannelError(dst.ScanLine(y)[x] & 0xFFFFFF, referencePixel(src, inv, x, y, 16, 0)));
            }
        EXPECT_LE(worst, 2.0L) << "trial " << trial;
    }
    EXPECT_GT(compared, 6 * 1500);
}

TEST(PerspectiveWarp, ShrinkingAveragesFineDetailInsteadOfAliasing) {
    // A one-pixel checkerboard shrunk about three to five times: the area mean
    // is mid grey everywhere. Single samples per pixel would land on black or
    // white squares and give a moire of extremes; n x n samples over a
    // footprint of just under n x n photo pixels leave at most one odd
    // row or column of squares out of balance, i.e. 255 / 6 at n = 3.
    TBitmap32 src;
    src.SetSize(400, 300, clBlack);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x)
            src.ScanLine(y)[x] = ((x + y) & 1) ? MakePixel(255, 255, 255) : 0;
    TBitmap32 dst;
    dst.SetSize(100, 80, clBlack);
    RenderPerspective(dst, src,
                      HomographyFromQuads(RectQuad(400, 300), TQuad{TPlanePoint{5, 8}, {95, 2}, {12, 70}, {88, 78}}),
                      clBlack);
    int worst = 0;
    for (int y = 20; y < 60; ++y)
        for (int x = 25; x < 75; ++x)
            worst = std::max(worst, std::abs(int(PixelGreen(dst.ScanLine(y)[x])) - 128));
    EXPECT_LE(worst, 45);
}

TEST(PerspectiveWarp, RendersTheBackgroundWhereThePhotoDoesNotReach) {
    const TBitmap32 src = smoothPicture(40, 30, 1);
    TBitmap32 dst;
    dst.SetSize(100, 80, clBlack);
    // The photo fills the middle; a band of three pixels and more is clear of it.
    RenderPerspective(dst, src,
                      HomographyFromQuads(RectQuad(40, 30), TQuad{TPlanePoint{20, 15}, {80, 20}, {22, 60}, {76, 64}}),
                      RGBToColor(1, 2, 3));
    const std::uint32_t back = MakePixel(1, 2, 3);
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 100; ++x)
            if (x < 17 || x > 83 || y < 12 || y > 67) {
                ASSERT_EQ(dst.ScanLine(y)[x] & 0xFFFFFF, back) << x << "," << y;
            }
    EXPECT_NE(dst.ScanLine(40)[50] & 0xFFFFFF, back);
}

// Maps whose result is known pixel for pixel.
struct ExactCase {
    const char* name;
    TQuad to; // where the 8 x 6 photo's corners go
    int outW, outH;
    std::uint32_t (*expected)(const TBitmap32& src, int x, int y);
};

std::uint32_t sameSpot(const TBitmap32& s, int x, int y) {
    return s.ScanLine(y)[x] & 0xFFFFFF;
}
std::uint32_t shiftedByThreeTwo(const TBitmap32& s, int x, int y) {
    if (x < 3 || y < 2 || x >= 11 || y >= 8)
        return MakePixel(9, 9, 9);
    return s.ScanLine(y - 2)[x - 3] & 0xFFFFFF;
}
std::uint32_t mirrored(const TBitmap32& s, int x, int y) {
    return s.ScanLine(y)[7 - x] & 0xFFFFFF;
}
std::uint32_t halved(const TBitmap32& s, int x, int y) {
    std::uint32_t c[3] = {0, 0, 0};
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            const std::uint32_t p = s.ScanLine(2 * y + j)[2 * x + i];
            c[0] += PixelRed(p);
            c[1] += PixelGreen(p);
            c[2] += PixelBlue(p);
        }
    // Mean rounded half up, as the renderer rounds.
    return MakePixel((c[0] * 2 + 4) / 8, (c[1] * 2 + 4) / 8, (c[2] * 2 + 4) / 8);
}

TEST(PerspectiveWarp, KnownMapsGiveExactPixels) {
    const ExactCase cases[] = {
        {"identity", RectQuad(8, 6), 8, 6, sameSpot},
        {"whole-pixel shift over the background", TQuad{TPlanePoint{3, 2}, {11, 2}, {3, 8}, {11, 8}}, 14, 10,
         shiftedByThreeTwo},
        {"left-right mirror", TQuad{TPlanePoint{8, 0}, {0, 0}, {8, 6}, {0, 6}}, 8, 6, mirrored},
        {"half size is the 2 x 2 mean", RectQuad(4, 3), 4, 3, halved},
    };
    const TBitmap32 src = noise(8, 6, 77);
    for (const ExactCase& c : cases) {
        TBitmap32 dst;
        dst.SetSize(c.outW, c.outH, clBlack);
        RenderPerspective(dst, src, HomographyFromQuads(RectQuad(8, 6), c.to), RGBToColor(9, 9, 9));
        for (int y = 0; y < c.outH; ++y)
            for (int x = 0; x < c.outW; ++x)
                ASSERT_EQ(dst.ScanLine(y)[x] & 0xFFFFFF, c.expected(src, x, y)) << c.name << " at " << x << "," << y;
    }
}

TEST(PerspectiveWarp, HomographyCarriesEachCornerOntoItsTarget) {
    std::mt19937 rng(5);
    for (int trial = 0; trial < 20; ++trial) {
        const TQuad from = jittered(RectQuad(4000, 3000), 600, rng);
        const TQuad to = jittered(RectQuad(3600, 2700), 500, rng);
        const THomography h = HomographyFromQuads(from, to);
        for (int i = 0; i < 4; ++i) {
            const TPlanePoint p = h.Map(from[std::size_t(i)]);
            EXPECT_NEAR(p.X, to[std::size_t(i)].X, 1e-6);
            EXPECT_NEAR(p.Y, to[std::size_t(i)].Y, 1e-6);
            const TPlanePoint back = h.Inverse().Map(p);
            EXPECT_NEAR(back.X, from[std::size_t(i)].X, 1e-6);
            EXPECT_NEAR(back.Y, from[std::size_t(i)].Y, 1e-6);
        }
        // A straight line stays straight: the midpoint of an edge's image lies on the image edge.
        const TPlanePoint mid = h.Map({(from[0].X + from[1].X) / 2, (from[0].Y + from[1].Y) / 2});
        const double side = (to[1].X - to[0].X) * (mid.Y - to[0].Y) - (to[1].Y - to[0].Y) * (mid.X - to[0].X);
        EXPECT_NEAR(side, 0, 1e-3);
    }
}

TEST(PerspectiveWarp, RefusesDegenerateQuadrilaterals) {
    const double nan = std::nan("");
    const struct {
        const char* name;
        TQuad quad;
        const char* message;
    } cases[] = {
        {"three corners on a line", TQuad{TPlanePoint{0, 0}, {50, 50}, {0, 100}, {100, 100}}, "on one line"},
        {"two corners in one place", TQuad{TPlanePoint{0, 0}, {0, 0}, {0, 100}, {100, 100}}, "on one line"},
        {"crossed (bottom corners swapped)", TQuad{TPlanePoint{0, 0}, {100, 0}, {100, 100}, {0, 100}}, "crosses"},
        {"dented", TQuad{TPlanePoint{0, 0}, {100, 0}, {0, 100}, {30, 30}}, "dented"},
        {"not a number", TQuad{TPlanePoint{0, 0}, {100, nan}, {0, 100}, {100, 100}}, "finite"},
        {"far outside", TQuad{TPlanePoint{0, 0}, {3e7, 0}, {0, 100}, {100, 100}}, "too far"},
    };
    for (const auto& c : cases) {
        try {
            HomographyFromQuads(c.quad, RectQuad(10, 10), "--subject");
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const PerspectiveError& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find("--subject"), std::string::npos) << what;
            EXPECT_NE(what.find(c.message), std::string::npos) << c.name << ": " << what;
        }
        // The same points as the target are refused as well.
        EXPECT_THROW(HomographyFromQuads(RectQuad(10, 10), c.quad), PerspectiveError) << c.name;
    }
}

TEST(PerspectiveWarp, ExtremeButValidMapsFinishWithBackgroundBeyondTheHorizon) {
    // A strong perspective puts the horizon inside the output: the part
    // beyond it gets the background, and the photo squeezed towards the
    // horizon is sampled at most kMaxPerspectiveSamples per axis.
    const TBitmap32 src = smoothPicture(64, 48, 2);
    struct {
        const char* name;
        TQuad from;
        TQuad to;
    } cases[] = {
        // The photo's top edge is nearly at its vanishing line.
        {"horizon inside", RectQuad(64, 48), TQuad{TPlanePoint{45, 40}, {55, 40}, {0, 100}, {100, 100}}},
        // A tiny part of the photo fills the output (huge enlargement).
        {"tiny subject", TQuad{TPlanePoint{10, 10}, {10.01, 10}, {10, 10.01}, {10.01, 10.01}}, RectQuad(100, 100)},
        // The photo lands millions of pixels away: the output is background.
        {"far away", RectQuad(64, 48), TQuad{TPlanePoint{5e6, 5e6}, {9e6, 5e6}, {5e6, 9e6}, {9e6, 9e6}}},
    };
    for (const auto& c : cases) {
        TBitmap32 dst;
        dst.SetSize(100, 100, clBlack);
        const THomography h = HomographyFromQuads(c.from, c.to);
        RenderPerspective(dst, src, h, RGBToColor(0, 0, 255));
        int backPixels = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x)
                backPixels += (dst.ScanLine(y)[x] & 0xFFFFFF) == MakePixel(0, 0, 255);
        if (std::string(c.name) == "far away")
            EXPECT_EQ(backPixels, 100 * 100) << c.name;
        else if (std::string(c.name) == "tiny subject")
            EXPECT_EQ(backPixels, 0) << c.name;
        else
            EXPECT_GT(backPixels, 100 * 30) << c.name; // all above the photo's top edge
    }
}

TEST(PerspectiveWarp, ThreadsDoNotChangeTheResult) {
    const TBitmap32 src = noise(200, 150, 8);
    std::mt19937 rng(3);
    const THomography h = HomographyFromQuads(RectQuad(200, 150), jittered(RectQuad(160, 120), 25, rng));
    TBitmap32 one, three;
    one.SetSize(160, 120, clBlack);
    three.SetSize(160, 120, clBlack);
    RenderPerspective(one, src, h, clWhite, 1);
    RenderPerspective(three, src, h, clWhite, 3);
    EXPECT_EQ(test::Colors(one), test::Colors(three));
    RenderPerspectivePreview(one, src, h, clWhite, 1);
    RenderPerspectivePreview(three, src, h, clWhite, 3);
    EXPECT_EQ(test::Colors(one), test::Colors(three));
}

// A photo still being decoded from the top: rows not yet given hold
// rubbish, and each band must wait for every row its samples reach, so the
// bytes are those of the whole photo, on any number of workers. Maps that
// run down the photo, up it (the bottom rows first), lean over, enlarge and
// reach the horizon. Rows that never come fail the render.
TEST(PerspectiveWarp, ARenderFollowingTheDecoderGivesTheWholePhotosBytes) {
    const TBitmap32 photo = noise(230, 170, 12);
    std::mt19937 rng(29);
    const TQuad p = RectQuad(230, 170);
    const struct {
        const char* name;
        THomography map;
        std::int32_t w, h;
    } cases[] = {
        {"down", HomographyFromQuads(p, jittered(RectQuad(180, 140), 20, rng)), 180, 140},
        {"upside down", HomographyFromQuads(p, TQuad{{{180, 140}, {0, 140}, {180, 0}, {0, 0}}}), 180, 140},
        {"leaning", HomographyFromQuads(p, TQuad{{{10, 5}, {170, 30}, {-40, 130}, {150, 200}}}), 160, 200},
        {"enlarged", HomographyFromQuads(TQuad{{{50, 40}, {90, 42}, {48, 80}, {95, 85}}}, RectQuad(150, 140)), 150,
         140},
        {"horizon", HomographyFromQuads(p, TQuad{{{60, 10}, {120, 10}, {-200, 160}, {380, 160}}}), 180, 160},
    };
    for (const auto& c : cases) {
        TBitmap32 expected;
        expected.SetSize(c.w, c.h, clBlack);
        RenderPerspective(expected, photo, c.map, clWhite, 1);
        for (const int workers : {1, 3}) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(workers) + " workers");
            TBitmap32 coming = noise(230, 170, 99); // nothing decoded yet
            std::mutex lock;
            std::int32_t given = 0;
            const TRowsReady decoder = [&](std::int32_t rows) {
                const std::lock_guard guard(lock);
                for (; given < std::min(rows, photo.Height()); ++given)
                    std::memcpy(coming.ScanLine(given), photo.ScanLine(given), std::size_t(photo.Width()) * 4);
                return given;
            };
            TBitmap32 dst;
            dst.SetSize(c.w, c.h, clBlack);
            RenderPerspective(dst, coming, c.map, clWhite, workers, {}, decoder);
            EXPECT_EQ(test::Colors(dst), test::Colors(expected));
        }
    }
    TBitmap32 dst;
    dst.SetSize(180, 140, clBlack);
    std::atomic<int> asked{0};
    const TRowsReady broken = [&](std::int32_t rows) {
        ++asked;
        return std::min(rows, 40);
    };
    EXPECT_THROW(RenderPerspective(dst, photo, cases[0].map, clWhite, 2, {}, broken), ImagingError);
    EXPECT_GT(asked.load(), 0);
}

// The AVX2 kernel for pixels of one sample each (four pixels' map and
// tests at a time, the cubic sample two rows per register) and the baseline
// kernel give the same bytes: samples well inside the photo, at its edges
// and beyond them, beyond the horizon, enlarged, and rows whose width is no
// multiple of four.
TEST(PerspectiveWarp, WideAndBaselineKernelsGiveTheSameBytes) {
    warp_detail::AllowWideKernels(true);
    if (!warp_detail::WideKernels())
        GTEST_SKIP() << "the processor has no AVX2: only the baseline kernels run";
    const TBitmap32 src = noise(230, 170, 12);
    const struct {
        const char* name;
        TQuad from, to;
        int w, h;
    } cases[] = {
        {"mild perspective, reduced", TQuad{TPlanePoint{7, 5}, {223, 2}, {3, 164}, {227, 161}}, RectQuad(207, 155), 207,
         155},
        {"photo inside a white margin", RectQuad(230, 170), TQuad{TPlanePoint{20, 14}, {190, 8}, {12, 150}, {201, 141}},
         213, 163},
        {"enlarged", TQuad{TPlanePoint{50, 40}, {120, 44}, {47, 100}, {125, 103}}, RectQuad(301, 251), 301, 251},
        {"horizon inside", RectQuad(230, 170), TQuad{TPlanePoint{95, 60}, {125, 60}, {0, 190}, {230, 190}}, 230, 190},
        {"turned and mirrored", RectQuad(230, 170), TQuad{TPlanePoint{170, 3}, {168, 231}, {2, 1}, {0, 229}}, 173, 233},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const THomography h = HomographyFromQuads(c.from, c.to);
        TBitmap32 wide, baseline;
        wide.SetSize(c.w, c.h, clBlack);
        baseline.SetSize(c.w, c.h, clBlack);
        RenderPerspective(wide, src, h, RGBToColor(250, 240, 230), 2);
        warp_detail::AllowWideKernels(false);
        EXPECT_FALSE(warp_detail::WideKernels());
        RenderPerspective(baseline, src, h, RGBToColor(250, 240, 230), 2);
        warp_detail::AllowWideKernels(true);
        EXPECT_EQ(test::Colors(wide), test::Colors(baseline));
    }
}

TEST(PerspectiveWarp, PreviewTakesThePixelUnderEachCentre) {
    const TBitmap32 src = noise(90, 70, 4);
    std::mt19937 rng(9);
    for (int trial = 0; trial < 5; ++trial) {
        const THomography h = HomographyFromQuads(RectQuad(90, 70), jittered(RectQuad(64, 48), 12, rng));
        TBitmap32 dst;
        dst.SetSize(64, 48, clBlack);
        RenderPerspectivePreview(dst, src, h, clWhite);
        const ExactInverse inv(h);
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                long double sx, sy;
                ASSERT_TRUE(inv.map(x + 0.5L, y + 0.5L, sx, sy));
                // Points on a pixel boundary may go either way with rounding.
                if (std::fabs(sx - std::round(sx)) < 1e-6L || std::fabs(sy - std::round(sy)) < 1e-6L)
                    continue;
                std::uint32_t expected = MakePixel(255, 255, 255);
                if (sx >= 0 && sy >= 0 && sx < 90 && sy < 70)
                    expected = src.ScanLine(int(sy))[int(sx)] & 0xFFFFFF;
                ASSERT_EQ(dst.ScanLine(y)[x] & 0xFFFFFF, expected) << trial << ": " << x << "," << y;
            }
    }
}

} // namespace
} // namespace quadrata
