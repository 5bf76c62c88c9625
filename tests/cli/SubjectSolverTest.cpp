/*
 * Checks that SolveCornersForSubject chooses warp corners so that MapPhotoPoint sends a given
 * photo quadrilateral exactly onto the output rectangle's corners, both for random quadrilaterals
 * and for the whole photo. The points are given as left-top, right-top, left-bottom, right-bottom,
 * and points that are out of order, not convex, on one line or all the same must raise UsageError.
 */
#include "SubjectSolver.h"

#include <random>

#include <gtest/gtest.h>

using namespace quadrata;
using namespace quadrata::cli;

TEST(SubjectSolver, RandomQuadrilateralsLandOnTheOutputCorners) {
    // A fixed seed gives the same 200 quadrilaterals on every run.
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> jitter(-0.2, 0.2);
    const std::int32_t W = 4000, H = 3000, outW = 1600, outH = 1200;
    for (int trial = 0; trial < 200; ++trial) {
        // A convex quadrilateral near the photo's corners.
        const std::array<TPoint2, 4> s = {{{W * (0.1 + jitter(rng) / 2), H * (0.1 + jitter(rng) / 2)},
                                           {W * (0.9 + jitter(rng) / 2), H * (0.1 + jitter(rng) / 2)},
                                           {W * (0.1 + jitter(rng) / 2), H * (0.9 + jitter(rng) / 2)},
                                           {W * (0.9 + jitter(rng) / 2), H * (0.9 + jitter(rng) / 2)}}};
        const TWarpCorners c = SolveCornersForSubject(s, W, H, outW, outH);
        const TPoint2 targets[4] = {{0, 0}, {outW, 0}, {0, outH}, {outW, outH}};
        for (int i = 0; i < 4; ++i) {
            const TPoint2 p = MapPhotoPoint(c, s[std::size_t(i)].X, s[std::size_t(i)].Y, W, H);
            // A tolerance of 1e-9 demands an exact landing up to rounding.
            EXPECT_NEAR(double(p.X), double(targets[i].X), 1e-9) << trial;
            EXPECT_NEAR(double(p.Y), double(targets[i].Y), 1e-9) << trial;
        }
    }
}

TEST(SubjectSolver, TheWholePhotoGivesTheOutputCorners) {
    // The whole 400 x 300 photo as the subject should give the 200 x 100 output's own corners.
    const TWarpCorners c = SolveCornersForSubject({{{0, 0}, {400, 0}, {0, 300}, {400, 300}}}, 400, 300, 200, 100);
    EXPECT_NEAR(double(c.RightBottom.X), 200, 1e-12);
    EXPECT_NEAR(double(c.RightBottom.Y), 100, 1e-12);
    EXPECT_NEAR(double(c.LeftTop.X), 0, 1e-12);
}

TEST(SubjectSolver, RefusesPointsOutOfOrderOrDegenerate) {
    const std::vector<std::array<TPoint2, 4>> bad = {
        {{{400, 0}, {0, 0}, {0, 300}, {400, 300}}}, // left and right swapped
        {{{0, 0}, {400, 0}, {400, 300}, {0, 300}}}, // clockwise order instead of LT RT LB RB
        {{{0, 0}, {400, 0}, {0, 300}, {100, 100}}}, // not convex
        {{{0, 0}, {200, 0}, {400, 0}, {600, 0}}},   // all on one line
        {{{10, 10}, {10, 10}, {10, 10}, {10, 10}}}, // one point
    };
    // Each bad set must throw UsageError rather than return corners.
    for (const auto& s : bad)
        EXPECT_THROW(SolveCornersForSubject(s, 400, 300, 200, 100), UsageError);
}
