// The true-proportions estimator on exact pinhole views of known rectangles.
#include "TrueProportions.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quadrata {
namespace {

constexpr double kDeg = 3.141592653589793 / 180;

// The corners of a rectangle of ratio `aspect` (height 1) at distance `dist`,
// turned by `tiltX` about the horizontal axis, `tiltY` about the vertical one
// and `roll` about the optical axis, seen by a 4000 x 3000 pinhole camera of
// focal length `focal` pixels.
TQuad pinholeView(double aspect, double focal, double tiltX, double tiltY, double roll, double dist) {
    const double cx = std::cos(tiltX), sx = std::sin(tiltX), cy = std::cos(tiltY), sy = std::sin(tiltY);
    const double cr = std::cos(roll), sr = std::sin(roll);
    const double P[4][2] = {{-aspect / 2, -0.5}, {aspect / 2, -0.5}, {-aspect / 2, 0.5}, {aspect / 2, 0.5}};
    TQuad q;
    for (int k = 0; k < 4; ++k) {
        // About y, then about x, then roll.
        double X = cy * P[k][0], Y = P[k][1], Z = -sy * P[k][0];
        const double Y2 = cx * Y - sx * Z, Z2 = sx * Y + cx * Z;
        const double X3 = cr * X - sr * Y2, Y3 = sr * X + cr * Y2;
        q[std::size_t(k)] = {focal * X3 / (Z2 + dist) + 2000, focal * Y3 / (Z2 + dist) + 1500};
    }
    return q;
}

TEST(TrueProportions, RecoversRatioAndFocalLengthFromConvergingEdges) {
    const struct {
        double aspect, focal, tiltX, tiltY, roll;
    } cases[] = {
        {0.7071, 3000, 30, 20, 0}, // A4 portrait, both directions converge
        {1.5, 5000, -25, 35, 15},  // landscape print, rolled
        {2.2, 2800, 40, -10, -30}, // long banner
        {1.0, 8000, 10, 15, 5},    // square, long lens
    };
    for (const auto& c : cases) {
        const TQuad q = pinholeView(c.aspect, c.focal, c.tiltX * kDeg, c.tiltY * kDeg, c.roll * kDeg, 2.5);
        const TProportionEstimate e = EstimateProportions(q, 4000, 3000);
        EXPECT_EQ(e.Method, TProportionMethod::FocalFromCorners) << c.aspect;
        EXPECT_NEAR(e.Aspect / c.aspect, 1, 1e-6) << c.aspect;
        EXPECT_NEAR(e.FocalPixels / c.focal, 1, 1e-6) << c.aspect;
        // A camera focal length given as well does not override a clear answer.
        EXPECT_EQ(EstimateProportions(q, 4000, 3000, 1000).Method, TProportionMethod::FocalFromCorners);
    }
}

TEST(TrueProportions, FallsBackWhenOppositeEdgesStayParallel) {
    // Tilted about the horizontal axis only: the top and bottom edges stay
    // parallel, and the corners say nothing about the focal length.
    const TQuad tilted = pinholeView(0.7071, 3200, 35 * kDeg, 0, 0, 2.5);
    const TProportionEstimate withCamera = EstimateProportions(tilted, 4000, 3000, 3200);
    EXPECT_EQ(withCamera.Method, TProportionMethod::CameraFocal);
    EXPECT_NEAR(withCamera.Aspect / 0.7071, 1, 1e-6);
    const TProportionEstimate without = EstimateProportions(tilted, 4000, 3000);
    EXPECT_EQ(without.Method, TProportionMethod::WeakPerspective);
    EXPECT_GT(without.Aspect, 0.5);

    // Seen square on, the answer is exact whatever the focal length.
    const TProportionEstimate flat = EstimateProportions(pinholeView(1.6, 3000, 0, 0, 0, 3), 4000, 3000);
    EXPECT_EQ(flat.Method, TProportionMethod::WeakPerspective);
    EXPECT_NEAR(flat.Aspect, 1.6, 1e-9);
}

TEST(TrueProportions, RefusesCornersThatAreNoQuadrilateral) {
    const TQuad crossed{TPlanePoint{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    EXPECT_THROW(EstimateProportions(crossed, 400, 300), PerspectiveError);
}

TEST(TrueProportions, CameraFocalLengthFromExifValues) {
    const struct {
        const char* name;
        double f35, fmm, planeRes;
        int unit;
        std::int32_t exifLong, w, h;
        double expected;
    } cases[] = {
        // 43.27 mm is the frame diagonal: a 43.27 mm lens has f = the diagonal.
        {"35 mm equivalent", 43.2666, 0, 0, 0, 0, 4000, 3000, 5000},
        {"focal plane in inches", 0, 5, 2540, 2, 0, 4000, 3000, 500},
        {"focal plane in cm", 0, 5, 1000, 3, 0, 4000, 3000, 500},
        {"photo halved since", 0, 5, 1000, 3, 8000, 4000, 3000, 250},
        {"unknown unit", 0, 5, 1000, 7, 0, 4000, 3000, 0},
        {"nothing", 0, 0, 0, 0, 0, 4000, 3000, 0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(CameraFocalPixels(c.f35, c.fmm, c.planeRes, c.unit, c.exifLong, c.w, c.h), c.expected, 0.01)
            << c.name;
}

} // namespace
} // namespace quadrata
