// The straightening on made-up facades through known cameras: the turn it
// finds, the facade's lines after it, the guides, the photos it must leave
// alone, and the crop without empty corners.
#include "Upright.h"
#include "FacadeScene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

using namespace quadrata;
using namespace quadrata::upright;

namespace {

// Multiplying degrees by this gives radians, and dividing radians by it gives degrees.
constexpr double kDeg = 3.14159265358979323846 / 180;

struct TShot {
    const char* Name;
    scenes::TCamera Camera;
};

scenes::TCamera camera(double roll, double pitch, double yaw, double focalPerWidth) {
    scenes::TCamera c;
    c.Width = 640;
    c.Height = 480;
    c.Roll = roll;
    c.Pitch = pitch;
    c.Yaw = yaw;
    c.Focal = focalPerWidth * c.Width;
    return c;
}

// The angle (degrees) from vertical, or from horizontal, of the facade's
// line through two world points after the correction.
double lean(const scenes::TCamera& cam, const THomography& h, double x1, double y1, double x2, double y2, bool vertical,
            const scenes::TFacade& f = {}) {
    // Project returns an optional that is dereferenced without a check, so both world points must
    // land in the picture's plane. The absolute differences keep the result between 0 and 90
    // degrees, and 0 means exactly vertical or exactly horizontal.
    const TPlanePoint a = h.Map(*scenes::Project(cam, x1, y1, f.Distance));
    const TPlanePoint b = h.Map(*scenes::Project(cam, x2, y2, f.Distance));
    const double dx = std::abs(b.X - a.X), dy = std::abs(b.Y - a.Y);
    return (vertical ? std::atan2(dx, dy) : std::atan2(dy, dx)) / kDeg;
}

// The facade's worst verticals and horizontals (a grid of world lines around
// where the camera looks) after the correction.
struct TWorst {
    double Vertical = 0, Horizontal = 0;
};
// Because the lines are spread over the facade, one lean that a correction leaves behind anywhere
// shows up as the maximum.
TWorst worst(const scenes::TCamera& cam, const THomography& h) {
    TWorst w;
    // x takes the values -6, -3, 0, 3 and 6, so the grid has five verticals from y -8 to -1 and
    // five horizontals from x -6 to 6 at y -11, -8, -5, -2 and 1.
    for (double x = -6; x <= 6; x += 3) {
        w.Vertical = std::max(w.Vertical, lean(cam, h, x, -8, x, -1, true));
        w.Horizontal = std::max(w.Horizontal, lean(cam, h, -6, x - 5, 6, x - 5, false));
    }
    return w;
}

// All three cameras fall inside the auto mode's limits (roll 10, pitch 30, yaw 25), so Auto can
// choose Full for each of them. The third camera's yaw of 0.5 is under the 2-degree test below, so
// its estimated focal length and yaw are not checked.
const TShot kShots[] = {
    {"steep, wide, turned left", camera(3, 22, -12, 0.75)},
    {"mild, long lens, turned right", camera(-2.5, 7, 10, 1.5)},
    {"square-on, level but for the roll", camera(-3.5, 12, 0.5, 1.0)},
};

} // namespace

TEST(EstimateUpright, FindsTheCameraAndStraightensTheFacade) {
    for (const TShot& shot : kShots) {
        SCOPED_TRACE(shot.Name);
        const scenes::TCamera& cam = shot.Camera;
        const TBitmap32 photo = scenes::RenderFacade(cam, {});
        const std::vector<TSegment> segments = FindSegments(photo);
        // A rendered facade has to yield more than 20 segments, or the estimates below have
        // nothing meaningful to work from.
        ASSERT_GT(segments.size(), 20u);

        // Level only rolls the photo, so its pitch and yaw must be exactly zero, not merely small.
        const TUprightResult level = EstimateUpright(segments, cam.Width, cam.Height, TUprightMode::Level, 0);
        ASSERT_TRUE(level.Applied) << level.Reason;
        EXPECT_NEAR(level.Roll, cam.Roll, 0.2);
        EXPECT_EQ(level.Pitch, 0);
        EXPECT_EQ(level.Yaw, 0);

        // Vertical mode straightens the convergence of the verticals but has no horizontal to turn
        // towards, so its yaw must be exactly zero.
        const TUprightResult vertical = EstimateUpright(segments, cam.Width, cam.Height, TUprightMode::Vertical, 0);
        ASSERT_TRUE(vertical.Applied) << vertical.Reason;
        EXPECT_EQ(vertical.Mode, TUprightMode::Vertical);
        EXPECT_NEAR(vertical.Roll, cam.Roll, 0.2);
        EXPECT_EQ(vertical.Yaw, 0);
        EXPECT_GE(vertical.Confidence, kMinConfidence);
        EXPECT_GT(vertical.Lines, 5);
        // After the correction, every facade vertical must be within 0.3 degrees of upright.
        EXPECT_LT(worst(cam, vertical.Correction).Vertical, 0.3);

        // With the camera's focal length (as an Exif block gives it) the
        // pitch is the camera's; the horizontals stay converging.
        const TUprightResult known =
            EstimateUpright(segments, cam.Width, cam.Height, TUprightMode::Vertical, cam.Focal);
        // An explicit focal length always takes precedence, and with it the pitch comes out within
        // 0.3 degrees of the true pitch.
        EXPECT_EQ(known.FocalFrom, TFocalSource::Exif);
        EXPECT_NEAR(known.Pitch, cam.Pitch, 0.3);

        const TUprightResult full = EstimateUpright(segments, cam.Width, cam.Height, TUprightMode::Full, 0);
        ASSERT_TRUE(full.Applied) << full.Reason;
        const TWorst after = worst(cam, full.Correction);
        EXPECT_LT(after.Vertical, 0.3);
        EXPECT_LT(after.Horizontal, 0.3);
        // When the yaw is small the horizontals are nearly parallel and their vanishing point is
        // too far away to give a reliable focal length, so these checks are made only above 2
        // degrees.
        if (std::abs(cam.Yaw) > 2) {
            // The horizontals' vanishing point is near enough to tell the focal length.
            EXPECT_EQ(full.FocalFrom, TFocalSource::Estimated);
            EXPECT_NEAR(full.Focal / cam.Focal, 1, 0.03);
            EXPECT_NEAR(full.Yaw, cam.Yaw, 0.5);
            EXPECT_NEAR(full.Pitch, cam.Pitch, 0.5);
        }
        // The auto mode takes the strongest the lines support: all of it here.
        const TUprightResult chosen = EstimateUpright(segments, cam.Width, cam.Height, TUprightMode::Auto, 0);
        EXPECT_EQ(chosen.Mode, TUprightMode::Full);
        // The matrices are compared exactly, which means Auto must build the same turn that Full
        // builds.
        EXPECT_EQ(chosen.Correction.M, full.Correction.M);
    }
}

// One camera is tried at half and at twice its true focal length, and after the correction both
// directions must still be within 0.3 degrees.
TEST(EstimateUpright, AWrongFocalLengthStillMakesBothDirectionsStraight) {
    // The camera model alone cannot reach both vanishing points with a wrong
    // focal length; the shear along the vertical makes the horizontals exact.
    const scenes::TCamera cam = kShots[0].Camera;
    const TBitmap32 photo = scenes::RenderFacade(cam, {});
    for (const double wrong : {0.5, 2.0}) {
        const TUprightResult full = EstimateUpright(photo, TUprightMode::Full, wrong * cam.Focal);
        ASSERT_TRUE(full.Applied) << full.Reason;
        const TWorst after = worst(cam, full.Correction);
        EXPECT_LT(after.Vertical, 0.3) << wrong;
        EXPECT_LT(after.Horizontal, 0.3) << wrong;
    }
}

// The whole pipeline has no randomness or hidden state, so two runs must give bit-for-bit the same
// matrix.
TEST(EstimateUpright, TheSamePhotoGivesTheSameCorrection) {
    const TBitmap32 photo = scenes::RenderFacade(kShots[1].Camera, {});
    EXPECT_EQ(EstimateUpright(photo, TUprightMode::Full, 0).Correction.M,
              EstimateUpright(photo, TUprightMode::Full, 0).Correction.M);
}

// Each case is run through every automatic mode, and every combination must be refused with a
// reason, the identity correction and a confidence below the threshold.
TEST(EstimateUpright, PhotosWithoutAgreeingLinesAreLeftAlone) {
    const scenes::TCamera cam = kShots[0].Camera;
    TBitmap32 sky;
    sky.SetSize(640, 480, RGBToColor(150, 185, 225));
    TBitmap32 tiny;
    tiny.SetSize(12, 9, clWhite);
    const TBitmap32 clouds = scenes::RenderFacade(cam, {}, true, false);
    const struct {
        const char* name;
        const TBitmap32* photo;
    } cases[] = {{"clouds and leaves", &clouds}, {"plain sky", &sky}, {"a tiny photo", &tiny}, {"no photo", nullptr}};
    const TBitmap32 empty;
    for (const auto& c : cases)
        for (const TUprightMode mode :
             {TUprightMode::Level, TUprightMode::Vertical, TUprightMode::Full, TUprightMode::Auto}) {
            // The nullptr case passes a default-constructed bitmap, which reaches the empty-photo
            // branch of the bitmap overload.
            const TUprightResult r = EstimateUpright(c.photo ? *c.photo : empty, mode, 0);
            EXPECT_FALSE(r.Applied) << c.name << " " << UprightModeName(mode);
            EXPECT_FALSE(r.Reason.empty()) << c.name;
            EXPECT_EQ(r.Correction.M, THomography{}.M) << c.name;
            EXPECT_LT(r.Confidence, kMinConfidence) << c.name;
        }
    // A handful of segments pointing every which way agree on nothing.
    const std::vector<TSegment> scattered = {{{10, 10}, {60, 200}},
                                             {{300, 40}, {250, 260}},
                                             {{500, 100}, {520, 150}},
                                             {{100, 300}, {400, 310}},
                                             {{600, 500}, {700, 380}}};
    const TUprightResult r = EstimateUpright(scattered, 800, 600, TUprightMode::Vertical, 0);
    EXPECT_FALSE(r.Applied);
    // An empty list is refused before any vanishing point is searched for, and the reason is the
    // same in every mode, Auto included.
    EXPECT_EQ(EstimateUpright(std::vector<TSegment>{}, 800, 600, TUprightMode::Auto, 0).Reason,
              "no straight lines found");
}

TEST(UprightFromGuides, TheGuidesComeOutExactlyStraight) {
    const scenes::TCamera cam = kShots[0].Camera;
    // The helper returns the pixel where a world point on the facade lands, so each guide sits
    // exactly on a projected facade edge.
    auto at = [&](double x, double y) { return *scenes::Project(cam, x, y, scenes::TFacade{}.Distance); };
    // The verticals are at world x -4 and 3 and the horizontals at world y -6 and -1, so each pair
    // is parallel on the facade.
    const TGuide left{at(-4, -6), at(-4, 0), true}, right{at(3, -7), at(3, -1), true};
    const TGuide top{at(-5, -6), at(4, -6), false}, bottom{at(-5, -1), at(4, -1), false};
    const struct {
        const char* name;
        std::vector<TGuide> guides;
        // A single vertical is treated as parallel lines along itself, so it gives roll but no
        // pitch. Without horizontals there is nothing to yaw towards.
        bool pitch, yaw; // whether the turn may pitch and yaw
    } cases[] = {
        {"two verticals", {left, right}, true, false},
        {"two verticals and two horizontals", {left, right, top, bottom}, true, true},
        {"two verticals and one horizontal", {left, right, top}, true, true},
        {"one vertical and one horizontal", {left, top}, false, true},
        {"two horizontals", {top, bottom}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TUprightResult r = UprightFromGuides(c.guides, cam.Width, cam.Height, 0);
        ASSERT_TRUE(r.Applied);
        EXPECT_EQ(r.Mode, TUprightMode::Guided);
        for (const TGuide& g : c.guides) {
            const TPlanePoint a = r.Correction.Map(g.A), b = r.Correction.Map(g.B);
            const double off =
                g.Vertical ? std::abs(b.X - a.X) / std::abs(b.Y - a.Y) : std::abs(b.Y - a.Y) / std::abs(b.X - a.X);
            EXPECT_LT(off, 1e-9) << (g.Vertical ? "vertical guide" : "horizontal guide");
        }
        if (!c.pitch) {
            EXPECT_EQ(r.Pitch, 0);
        } else {
            // The camera is pitched 22 degrees, so two converging verticals must produce a clear
            // pitch.
            EXPECT_GT(std::abs(r.Pitch), 5);
        }
        if (!c.yaw) {
            EXPECT_EQ(r.Yaw, 0);
        }
    }
    // With both pairs the focal length comes from where they meet.
    const TUprightResult both = UprightFromGuides({left, right, top, bottom}, cam.Width, cam.Height, 0);
    EXPECT_EQ(both.FocalFrom, TFocalSource::Estimated);
    EXPECT_NEAR(both.Focal / cam.Focal, 1, 0.01);
    EXPECT_NEAR(both.Pitch, cam.Pitch, 0.1);
    EXPECT_NEAR(both.Yaw, cam.Yaw, 0.1);
}

// Every one of these inputs must raise std::invalid_argument rather than return a result that was
// not applied.
TEST(UprightFromGuides, GuidesThatCannotBeFollowedAreRefused) {
    const TGuide v1{{100, 50}, {110, 550}, true}, v2{{600, 40}, {590, 560}, true};
    const struct {
        const char* name;
        std::vector<TGuide> guides;
    } cases[] = {
        {"one guide", {v1}},
        {"five guides", {v1, v2, v1, v2, v1}},
        {"a vertical guide lying flat", {v1, {{10, 300}, {700, 320}, true}}},
        {"a horizontal guide standing", {v1, {{300, 10}, {310, 500}, false}}},
        {"a guide without length", {v1, {{300, 300}, {300.5, 300.5}, true}}},
        {"verticals meeting inside the photo", {v1, {{100, 550}, {700, 60}, true}}},
    };
    for (const auto& c : cases)
        EXPECT_THROW(UprightFromGuides(c.guides, 800, 600, 0), std::invalid_argument) << c.name;
}

// With aspect 2 in a 100 square, the box is 100 wide and 50 high and is centred vertically, from
// 25 to 75. In the diamond, the largest box is the 50 square around the centre.
TEST(LargestInscribedBox, FindsTheLargestRectangleWithoutEmptyCorners) {
    const TQuad square = RectQuad(100, 100);
    const TQuad diamond{TPlanePoint{50, 0}, {100, 50}, {0, 50}, {50, 100}};
    const TQuad trapezoid{TPlanePoint{20, 0}, {80, 0}, {0, 100}, {100, 100}};
    const struct {
        const char* name;
        TQuad quad;
        std::optional<double> aspect;
        TBox expected;
    } cases[] = {
        {"a rectangle is its own", RectQuad(400, 300), std::nullopt, {0, 0, 400, 300}},
        {"a wide box in a square, in the middle of its room", square, 2.0, {0, 25, 100, 75}},
        {"the square in a diamond", diamond, std::nullopt, {25, 25, 75, 75}},
        // With its top at t a box is 60 + 0.4 t wide and 100 - t high: largest at t = 0.
        {"a trapezoid", trapezoid, std::nullopt, {20, 0, 80, 100}},
        // A square of side s on the base fits while 100 - 0.4 s >= s.
        {"a square in a trapezoid", trapezoid, 1.0, {14.286, 28.571, 85.714, 100}},
    };
    for (const auto& c : cases) {
        const auto box = LargestInscribedBox(c.quad, c.aspect);
        ASSERT_TRUE(box) << c.name;
        EXPECT_NEAR(box->Left, c.expected.Left, 0.05) << c.name;
        EXPECT_NEAR(box->Top, c.expected.Top, 0.05) << c.name;
        EXPECT_NEAR(box->Right, c.expected.Right, 0.05) << c.name;
        EXPECT_NEAR(box->Bottom, c.expected.Bottom, 0.05) << c.name;
    }
    // All four corners lie on y = 0, so the quad has no area and no box fits.
    const TQuad flat{TPlanePoint{0, 0}, {10, 0}, {20, 0}, {30, 0}};
    EXPECT_FALSE(LargestInscribedBox(flat));
}
