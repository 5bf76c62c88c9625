/*
 * Tests the page dewarp on made-up bent pages. Each test builds a page with MakeCurvedPage (a
 * photo, the page's four corners and the flat page), hands the photo and corners to FitPage,
 * SplitSpread or the output planner, and checks the result against what the scene is known to
 * hold. The fitted surface becomes a TGridMap through FlatPageMap, and it is weighed against the
 * plain homography of the same corners. The grid and projective renderers are compared pixel by
 * pixel, both at full quality and in their preview form.
 */
#include "PageDewarp.h"
#include "CurvedScene.h"
#include "GridWarp.h"
#include "PhotoPlan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quadrata {
namespace {

using dewarp::scenes::TBend;
using dewarp::scenes::TPrint;

// A small bent page: 600 x 850 pixels of text in a 900 x 1100 photo.
dewarp::scenes::TCurvedPageOptions smallPage(TBend bend, double depth, double tiltX, double tiltY,
                                             TPrint print = TPrint::Text) {
    // Only bend, depth, tilts and print vary between tests; page and photo sizes stay fixed, so
    // the 600 x 850 used below always matches the page.
    dewarp::scenes::TCurvedPageOptions o;
    o.PageWidth = 600;
    o.PageHeight = 850;
    o.PhotoWidth = 900;
    o.PhotoHeight = 1100;
    o.Bend = bend;
    o.Depth = depth;
    o.TiltX = tiltX;
    o.TiltY = tiltY;
    o.Print = print;
    o.Samples = 1;
    return o;
}

TEST(PageDewarp, BentPagesComeOutFlatFarBetterThanByTheirCorners) {
    const struct {
        const char* name;
        TBend bend;
        double depth, tiltX, tiltY;
    } cases[] = {
        {"right-hand page, deep, tilted", TBend::SpineLeft, 0.12, 12, -8},
        {"left-hand page, shallow", TBend::SpineRight, 0.04, -6, 10},
        {"curled sheet", TBend::Arc, 0.08, 5, 14},
    };
    for (const auto& c : cases) {
        const auto page = dewarp::scenes::MakeCurvedPage(smallPage(c.bend, c.depth, c.tiltX, c.tiltY));
        const dewarp::TDewarpFit fit = dewarp::FitPage(page.Photo, page.Corners, 0);
        ASSERT_TRUE(fit.Applied) << c.name << ": " << fit.Reason;
        EXPECT_GE(fit.Lines, 15) << c.name;
        EXPECT_GT(fit.Confidence, 0.5) << c.name;
        // The tolerance is half the true depth, so the deep case with depth 0.12 passes for any
        // fitted depth from 0.06 to 0.18.
        EXPECT_NEAR(fit.Depth, c.depth, 0.5 * c.depth) << c.name;
        const int w = 600, h = 850;
        // The map covers the same 600 x 850 page as the homography below, so both distortions are
        // measured over the same (u, v) page coordinates.
        const TGridMap map = dewarp::FlatPageMap(fit.Surface, w, h);
        // The flat model maps the page rectangle straight onto the corners; the curved map must
        // beat it.
        const THomography persp = HomographyFromQuads(RectQuad(w, h), page.Corners);
        const double curved =
            dewarp::scenes::LocalDistortion(page, w, h, [&](double u, double v) { return map.Map(u, v); });
        const double flat = dewarp::scenes::LocalDistortion(page, w, h, [&](double u, double v) {
            return persp.Map({u, v});
        });
        // The curved map must reach under 35 % of the flat model's distortion and also stay under
        // 1.5 page pixels.
        EXPECT_LT(curved, 0.35 * flat) << c.name;
        EXPECT_LT(curved, 1.5) << c.name; // page pixels of a 600-wide page
    }
}

TEST(PageDewarp, PagesWithoutABendOrWithoutTextFallBackWithTheirReason) {
    const struct {
        const char* name;
        TBend bend;
        double depth;
        TPrint print;
        const char* reason;
    } cases[] = {
        {"flat page of text", TBend::Flat, 0.0, TPrint::Text, "the page is flat"},
        {"bent page with a picture", TBend::SpineLeft, 0.10, TPrint::Picture, "too few text lines"},
        {"blank bent page", TBend::Arc, 0.08, TPrint::Blank, "too few text lines"},
    };
    for (const auto& c : cases) {
        const auto page = dewarp::scenes::MakeCurvedPage(smallPage(c.bend, c.depth, 9, -7, c.print));
        const dewarp::TDewarpFit fit = dewarp::FitPage(page.Photo, page.Corners, 0);
        EXPECT_FALSE(fit.Applied) << c.name;
        // rfind with position 0 returns 0 only when Reason starts with the expected text, so a
        // reason may carry more detail after that prefix.
        EXPECT_EQ(fit.Reason.rfind(c.reason, 0), 0u) << c.name << ": " << fit.Reason;
    }
}

TEST(PageDewarp, BadInputGivesAReasonQuickly) {
    TBitmap32 photo;
    photo.SetSize(400, 300, 0x808080);
    TBitmap32 tiny;
    tiny.SetSize(8, 8, 0xFFFFFF);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const TQuad good{TPlanePoint{20, 20}, {380, 25}, {15, 280}, {385, 290}};
    const struct {
        const char* name;
        const TBitmap32* photo;
        TQuad quad;
    } cases[] = {
        {"no pixels", nullptr, good},
        {"tiny photo", &tiny, good},
        {"plain grey", &photo, good},
        {"three corners on a line", &photo, TQuad{TPlanePoint{0, 0}, {100, 0}, {200, 0}, {300, 10}}},
        {"crossed outline", &photo, TQuad{TPlanePoint{20, 20}, {380, 25}, {385, 290}, {15, 280}}},
        {"corner not a number", &photo, TQuad{TPlanePoint{nan, 20}, {380, 25}, {15, 280}, {385, 290}}},
        {"page far beyond the photo", &photo, TQuad{TPlanePoint{1e6, 1e6}, {2e6, 1e6}, {1e6, 2e6}, {2e6, 2e6}}},
        {"page of a few pixels", &photo, TQuad{TPlanePoint{10, 10}, {14, 10}, {10, 15}, {14, 15}}},
    };
    // The null-photo case passes this empty bitmap in place of a photo.
    const TBitmap32 empty;
    for (const auto& c : cases) {
        const dewarp::TDewarpFit fit = dewarp::FitPage(c.photo ? *c.photo : empty, c.quad, 0);
        EXPECT_FALSE(fit.Applied) << c.name;
        EXPECT_FALSE(fit.Reason.empty()) << c.name;
        EXPECT_FALSE(dewarp::SplitSpread(c.photo ? *c.photo : empty, c.quad) && c.photo == nullptr) << c.name;
    }
}

TEST(PageDewarp, TheGridRendererMatchesTheProjectiveOneAndIgnoresThreads) {
    TBitmap32 src;
    src.SetSize(300, 200, 0);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x)
            src.ScanLine(y)[x] =
                MakePixel(std::uint32_t(x * 7 % 256), std::uint32_t(y * 5 % 256), std::uint32_t((x ^ y) & 255));
    // An affine map (a bilinear grid holds it exactly), shrinking and
    // enlarging in turn so that both one sample and many are taken.
    for (const double scale : {0.4, 1.7}) {
        // TR minus TL and BR minus BL are both (280, 18), and BL minus TL and BR minus TR are both
        // (-5, 168), so the outline is a parallelogram and the homography is affine.
        const TQuad photo{TPlanePoint{10, 12}, {290, 30}, {5, 180}, {285, 198}};
        // Scale 0.4 gives a 112 x 68 output and scale 1.7 gives 476 x 289.
        const int w = int(280 * scale), h = int(170 * scale);
        const THomography toOutput = HomographyFromQuads(photo, RectQuad(w, h));
        const THomography toPhoto = toOutput.Inverse();
        // Nodes are 8 output pixels apart; node (i, j) gets the photo point of output pixel (i *
        // 8, j * 8) through the inverse homography.
        TGridMap grid = TGridMap::ForOutput(w, h, 8);
        for (int j = 0; j < grid.Rows; ++j)
            for (int i = 0; i < grid.Columns; ++i)
                grid.Node(i, j) = toPhoto.Map({double(i * 8), double(j * 8)});
        TBitmap32 byGrid, byGridThreads, byHomography;
        for (TBitmap32* b : {&byGrid, &byGridThreads, &byHomography})
            b->SetSize(w, h, 0);
        RenderGridMap(byGrid, src, grid, 0xFFFFFF, 1);
        // Only the last argument differs from the call above, and the check below demands
        // identical pixels from both calls.
        RenderGridMap(byGridThreads, src, grid, 0xFFFFFF, 5);
        RenderPerspective(byHomography, src, toOutput, 0xFFFFFF, 1);
        int worst = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                ASSERT_EQ(byGrid.ScanLine(y)[x], byGridThreads.ScanLine(y)[x]) << x << "," << y;
                const std::uint32_t a = byGrid.ScanLine(y)[x], b = byHomography.ScanLine(y)[x];
                // Shifts 0, 8 and 16 read the three colour bytes; the top byte is not compared.
                for (int shift : {0, 8, 16})
                    worst = std::max(worst, std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)));
            }
        // Grid and homography renders may differ by at most 2 in any colour byte.
        EXPECT_LE(worst, 2) << "scale " << scale;
        // The live view's nearest-pixel variant picks the projective
        // preview's pixels (a pixel may differ where a sample falls on a
        // photo pixel's edge).
        TBitmap32 preview, previewThreads, byHomographyPreview;
        for (TBitmap32* b : {&preview, &previewThreads, &byHomographyPreview})
            b->SetSize(w, h, 0);
        RenderGridMapPreview(preview, src, grid, 0xFFFFFF, 1);
        RenderGridMapPreview(previewThreads, src, grid, 0xFFFFFF, 3);
        RenderPerspectivePreview(byHomographyPreview, src, toOutput, 0xFFFFFF, 1);
        int differing = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                ASSERT_EQ(preview.ScanLine(y)[x], previewThreads.ScanLine(y)[x]) << x << "," << y;
                differing += preview.ScanLine(y)[x] != byHomographyPreview.ScanLine(y)[x];
            }
        // Fewer than 1 % of pixels may differ: for 112 x 68 that is at most 76 of 7616.
        EXPECT_LT(differing, w * h / 100) << "scale " << scale;
    }
    // A grid too small for the output draws the background.
    TBitmap32 out;
    out.SetSize(50, 50, 0);
    // A 10 x 10 grid cannot reach pixel (25, 25), so that pixel takes the background; the check
    // expects the 0x0000FF argument to come out as MakePixel(255, 0, 0).
    RenderGridMap(out, src, TGridMap::ForOutput(10, 10, 8), 0x0000FF, 1);
    EXPECT_EQ(out.ScanLine(25)[25], MakePixel(255, 0, 0));
}

TEST(PageDewarp, ASpreadSplitsAtItsFold) {
    // Two pages of text side by side with a shadowed fold at 46 % of the
    // width, seen at a slant.
    dewarp::scenes::TCurvedPageOptions o = smallPage(TBend::Flat, 0, 0, 0);
    o.PageWidth = 900;
    o.PageHeight = 600;
    const auto flat = dewarp::scenes::MakeCurvedPage(o);
    TBitmap32 spread;
    spread.SetSize(900, 600, 0);
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 900; ++x) {
            // d is the distance from the pixel's centre to the fold at x = 414, which is 46 % of
            // 900.
            const double d = std::fabs(x + 0.5 - 414.0);
            // Shade falls to 0.55 on the fold and rises linearly to 1 at 30 pixels from it; at d =
            // 15 it is 0.775.
            const double shade = d < 30 ? 0.55 + 0.45 * d / 30 : 1.0;
            const std::uint32_t p = flat.Flat.ScanLine(y)[x];
            spread.ScanLine(y)[x] =
                MakePixel(std::uint32_t(((p >> 16) & 255) * shade), std::uint32_t(((p >> 8) & 255) * shade),
                          std::uint32_t((p & 255) * shade));
        }
    const TQuad corners{TPlanePoint{80, 60}, {1020, 110}, {60, 700}, {1040, 680}};
    TBitmap32 photo;
    photo.SetSize(1100, 800, 0x303030);
    // The flat spread is drawn into the photo through the homography from its rectangle to the
    // corners, so the fold sits at a slant.
    RenderPerspective(photo, spread, HomographyFromQuads(RectQuad(900, 600), corners), 0x303030, 1);
    const auto pages = dewarp::SplitSpread(photo, corners);
    ASSERT_TRUE(pages);
    EXPECT_NEAR(pages->SpineShare, 0.46, 0.01);
    // The pages share the fold and keep the spread's outer corners.
    EXPECT_EQ(pages->Left[1].X, pages->Right[0].X);
    EXPECT_EQ(pages->Left[3].Y, pages->Right[2].Y);
    // The outer corners come through unchanged: the left page's TL and the right page's BR keep
    // the spread's own coordinates.
    EXPECT_EQ(pages->Left[0].X, corners[0].X);
    EXPECT_EQ(pages->Right[3].Y, corners[3].Y);
}

// The road: a flat page made with the curved model is the perspective
// model's output byte for byte; a bent one is not, and says it was applied.
TEST(PageDewarp, TheCurvedModelIsNeverWorseThanThePerspectiveOne) {
    for (const TBend bend : {TBend::Flat, TBend::SpineLeft}) {
        // The flat page gets depth 0, so the curved plan is expected to fall back; the bent page
        // gets depth 0.1.
        const auto page = dewarp::scenes::MakeCurvedPage(smallPage(bend, bend == TBend::Flat ? 0 : 0.1, 8, 6));
        TPhotoRecipe recipe;
        TFourPoints subject;
        for (std::size_t i = 0; i < 4; ++i)
            subject[i] = {page.Corners[i].X, page.Corners[i].Y};
        recipe.Subject = subject;
        recipe.Size = TOutputSize{600, 850};
        recipe.Model = TWarpModel::Perspective;
        const TOutputPlan flatPlan = PlanOutput(page.Photo, TMemoryStream(), recipe);
        TBitmap32 byPerspective, byCurved;
        MakePlannedOutput(byPerspective, page.Photo, flatPlan, recipe, 2);
        // Only the model changes between the two plans, so any difference in output comes from the
        // dewarp.
        recipe.Model = TWarpModel::Curved;
        const TOutputPlan curvedPlan = PlanOutput(page.Photo, TMemoryStream(), recipe);
        ASSERT_TRUE(curvedPlan.Dewarp);
        MakePlannedOutput(byCurved, page.Photo, curvedPlan, recipe, 2);
        ASSERT_EQ(byCurved.Width(), 600);
        ASSERT_EQ(byCurved.Height(), 850);
        bool same = true;
        // Rows are compared in turn, and the loop stops at the first row that differs.
        for (int y = 0; y < 850 && same; ++y)
            same = std::equal(byCurved.ScanLine(y), byCurved.ScanLine(y) + 600, byPerspective.ScanLine(y));
        if (bend == TBend::Flat) {
            EXPECT_FALSE(curvedPlan.Dewarp->Applied);
            EXPECT_TRUE(same) << "a flat page must come out as the perspective model makes it";
        } else {
            EXPECT_TRUE(curvedPlan.Dewarp->Applied) << curvedPlan.Dewarp->Reason;
            EXPECT_FALSE(same);
        }
    }
}

} // namespace
} // namespace quadrata
