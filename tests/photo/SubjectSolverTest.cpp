#include "SubjectSolver.h"

#include <random>
#include <vector>

#include <gtest/gtest.h>

using namespace quadrata;

namespace {

// A convex quadrilateral near the corners of a W x H photo.
TQuad jitteredQuad(std::mt19937& rng, double W, double H) {
    std::uniform_real_distribution<double> jitter(-0.1, 0.1);
    return {{{W * (0.1 + jitter(rng)), H * (0.1 + jitter(rng))},
             {W * (0.9 + jitter(rng)), H * (0.1 + jitter(rng))},
             {W * (0.1 + jitter(rng)), H * (0.9 + jitter(rng))},
             {W * (0.9 + jitter(rng)), H * (0.9 + jitter(rng))}}};
}

} // namespace

TEST(SubjectSolver, RandomQuadrilateralsLandOnTheOutputCorners) {
    std::mt19937 rng(5);
    const std::int32_t W = 4000, H = 3000, outW = 1600, outH = 1200;
    for (int trial = 0; trial < 200; ++trial) {
        const TQuad s = jitteredQuad(rng, W, H);
        const TWarpCorners c = SolveCornersForSubject(s, W, H, outW, outH);
        const TPlanePoint targets[4] = {{0, 0}, {outW, 0}, {0, outH}, {outW, outH}};
        for (int i = 0; i < 4; ++i) {
            const TPlanePoint p = MapPhotoPoint(c, s[std::size_t(i)].X, s[std::size_t(i)].Y, W, H);
            EXPECT_NEAR(p.X, targets[i].X, 1e-9) << trial;
            EXPECT_NEAR(p.Y, targets[i].Y, 1e-9) << trial;
        }
    }
}

TEST(SubjectSolver, TheWholePhotoGivesTheOutputCorners) {
    const TWarpCorners c = SolveCornersForSubject({{{0, 0}, {400, 0}, {0, 300}, {400, 300}}}, 400, 300, 200, 100);
    EXPECT_NEAR(double(c.RightBottom.X), 200, 1e-12);
    EXPECT_NEAR(double(c.RightBottom.Y), 100, 1e-12);
    EXPECT_NEAR(double(c.LeftTop.X), 0, 1e-12);
}

TEST(SubjectSolver, RefusesPointsOutOfOrderOrDegenerate) {
    const std::vector<TQuad> bad = {
        {{{400, 0}, {0, 0}, {0, 300}, {400, 300}}}, // left and right swapped
        {{{0, 0}, {400, 0}, {400, 300}, {0, 300}}}, // clockwise order instead of LT RT LB RB
        {{{0, 0}, {400, 0}, {0, 300}, {100, 100}}}, // not convex
        {{{0, 0}, {200, 0}, {400, 0}, {600, 0}}},   // all on one line
        {{{10, 10}, {10, 10}, {10, 10}, {10, 10}}}, // one point
    };
    for (const auto& s : bad)
        EXPECT_THROW(SolveCornersForSubject(s, 400, 300, 200, 100, "--subject"), PerspectiveError);
}

// Going back from the output corners through the solved warp finds the
// subject's corners again: what the window relies on when it turns a marker
// placement into subject corners.
TEST(SubjectSolver, UnmappingTheOutputCornersGivesTheSubjectBack) {
    std::mt19937 rng(11);
    const std::int32_t W = 3000, H = 2000, outW = 900, outH = 1200;
    for (int trial = 0; trial < 50; ++trial) {
        const TQuad s = jitteredQuad(rng, W, H);
        const TWarpCorners c = SolveCornersForSubject(s, W, H, outW, outH);
        const TPlanePoint targets[4] = {{0, 0}, {outW, 0}, {0, outH}, {outW, outH}};
        for (int i = 0; i < 4; ++i) {
            bool converged = false;
            const TPlanePoint p = UnmapPhotoPoint(c, targets[i], W, H, &converged);
            EXPECT_TRUE(converged) << trial;
            EXPECT_NEAR(p.X, s[std::size_t(i)].X, 1e-6) << trial;
            EXPECT_NEAR(p.Y, s[std::size_t(i)].Y, 1e-6) << trial;
        }
    }
}

TEST(SubjectSolver, LongestEdgeWalksAroundNotAcross) {
    // The diagonals (500) are longer than every edge; the longest edge is 400.
    EXPECT_DOUBLE_EQ(LongestEdge({{{0, 0}, {400, 0}, {0, 300}, {400, 300}}}), 400);
    EXPECT_DOUBLE_EQ(LongestEdge({{{0, 0}, {100, 0}, {0, 300}, {100, 300}}}), 300);
}
