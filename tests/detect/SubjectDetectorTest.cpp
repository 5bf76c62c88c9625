// The subject detector on made-up photographs with known corners, on photos
// without a subject, and on bitmaps too small to search; the snap targets.
#include "SubjectDetector.h"
#include "SyntheticScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

using namespace quadrata;
using namespace quadrata::detect;
using scenes::TSceneKind;

namespace {

double Distance(TPlanePoint a, TPlanePoint b) {
    return std::hypot(a.X - b.X, a.Y - b.Y);
}

double Diagonal(const TQuad& q) {
    return 0.5 * (Distance(q[0], q[3]) + Distance(q[1], q[2]));
}

scenes::TScene Make(TSceneKind kind, int w, int h, std::uint64_t seed, bool degrade = true) {
    scenes::TSceneOptions o;
    o.Kind = kind;
    o.Width = w;
    o.Height = h;
    o.Seed = seed;
    o.Degrade = degrade;
    return scenes::MakeScene(o);
}

struct TCase {
    TSceneKind Kind;
    int Width, Height;
    std::uint64_t Seed;
    double Tolerance; // per corner, in % of the subject's diagonal
};

const TCase kCases[] = {
    {TSceneKind::Plain, 1600, 1200, 1, 0.6},
    {TSceneKind::Plain, 900, 1200, 2, 0.6},
    {TSceneKind::LightTable, 1600, 1200, 3, 0.8},
    {TSceneKind::Textured, 1600, 1200, 4, 0.8},
    {TSceneKind::Shadow, 1600, 1200, 5, 0.8},
    {TSceneKind::Curled, 1600, 1200, 7, 2.0},
    {TSceneKind::Fingers, 1600, 1200, 7, 0.8},
    {TSceneKind::DarkCard, 1600, 1200, 8, 0.8},
    {TSceneKind::FillsFrame, 1200, 1600, 9, 0.6},
    // Reduced by an odd factor, leftover rows and columns at the border.
    {TSceneKind::Plain, 2897, 2171, 10, 0.6},
    // A slip with rules and dashed lines across it: the whole slip, not the
    // block between two of its lines (seed 4 lies on a light table, where
    // the slip's short sides show far less than its dashed lines).
    {TSceneKind::Receipt, 1600, 1200, 4, 0.6},
    {TSceneKind::Receipt, 1200, 1600, 6, 0.6},
    // A corner torn off or folded over: the corner where the sides meet.
    {TSceneKind::TornCorner, 1600, 1200, 2, 0.8},
    {TSceneKind::TornCorner, 1200, 1600, 5, 0.8},
    // The top sheet of two, the lower one showing past its sides.
    {TSceneKind::SecondSheet, 1600, 1200, 3, 0.8},
    {TSceneKind::Tiny, 1600, 1200, 1, 0.8},
};

class DetectScene : public ::testing::TestWithParam<TCase> {};

// Each corner lands near its true place, in the order TL, TR, BL, BR: a
// corner found in the wrong slot is as far off as the side is long.
TEST_P(DetectScene, FindsEachCornerInItsPlace) {
    const TCase& c = GetParam();
    const scenes::TScene s = Make(c.Kind, c.Width, c.Height, c.Seed);
    const auto d = DetectSubject(s.Photo);
    ASSERT_TRUE(d.has_value()) << "no subject found";
    const double diag = Diagonal(s.Truth);
    for (int i = 0; i < 4; ++i)
        EXPECT_LT(Distance(d->Corners[std::size_t(i)], s.Truth[std::size_t(i)]) / diag * 100, c.Tolerance)
            << "corner " << i << " found at " << d->Corners[std::size_t(i)].X << "," << d->Corners[std::size_t(i)].Y
            << ", true " << s.Truth[std::size_t(i)].X << "," << s.Truth[std::size_t(i)].Y;
    EXPECT_GT(d->Confidence, 0.5);
    EXPECT_LE(d->Confidence, 1.0);
    // Found right, so not one to review, except a curled page, whose curved
    // sides may leave the detector unsure.
    if (c.Kind != TSceneKind::Curled) {
        EXPECT_FALSE(d->Review) << "confidence " << d->Confidence;
    }
    EXPECT_GT(scenes::JaccardIndex(s.Truth, s.DocWidth, s.DocHeight, d->Corners), 0.95);
}

INSTANTIATE_TEST_SUITE_P(Scenes, DetectScene, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string name(scenes::SceneKindName(info.param.Kind));
    std::replace(name.begin(), name.end(), '-', '_');
    return name + "_" + std::to_string(info.param.Width) + "x" + std::to_string(info.param.Height);
});

// A card covering under 3 % of the photo is found where it lies, and always
// flagged: an outline that small is more often a detail of the scene.
TEST(DetectSubject, FindsAVerySmallPageAndFlagsIt) {
    const scenes::TScene s = Make(TSceneKind::Tiny, 1600, 1200, 13);
    double area = 0;
    const std::size_t cycle[4] = {0, 1, 3, 2};
    for (std::size_t i = 0; i < 4; ++i) {
        const TPlanePoint& a = s.Truth[cycle[i]];
        const TPlanePoint& b = s.Truth[cycle[(i + 1) % 4]];
        area += a.X * b.Y - b.X * a.Y;
    }
    ASSERT_LT(std::abs(area) / 2, 0.03 * 1600 * 1200) << "the scene's card is not that small";
    const auto d = DetectSubject(s.Photo);
    ASSERT_TRUE(d.has_value()) << "no subject found";
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_LT(Distance(d->Corners[i], s.Truth[i]) / Diagonal(s.Truth) * 100, 0.8) << "corner " << i;
    EXPECT_TRUE(d->Review) << "confidence " << d->Confidence;
}

// On a clean photo the corners are placed to a fraction of a photo pixel:
// a half-pixel slip between the reduced copy and the photo would show here.
TEST(DetectSubject, PlacesCornersToAFractionOfAPixelOnACleanPhoto) {
    for (const auto& [w, h] : {std::pair{1000, 750}, std::pair{3000, 2250}}) {
        const scenes::TScene s = Make(TSceneKind::Plain, w, h, 21, false);
        const auto d = DetectSubject(s.Photo);
        ASSERT_TRUE(d.has_value()) << w << "x" << h;
        for (int i = 0; i < 4; ++i)
            EXPECT_LT(Distance(d->Corners[std::size_t(i)], s.Truth[std::size_t(i)]), 0.6)
                << w << "x" << h << " corner " << i;
    }
}

// A document that fills the frame keeps its own proportions (seen at a
// slant), lies wholly inside the frame and covers most of what its shape
// allows, whatever the frame's shape: landscape, portrait or a wide phone.
TEST(SyntheticScene, FillsTheFrameWithTheDocumentsOwnShape) {
    const std::pair<int, int> frames[] = {{1600, 1200}, {1200, 1600}, {2400, 1080}};
    for (const auto& [w, h] : frames)
        for (std::uint64_t seed = 1; seed <= 12; ++seed) {
            const scenes::TScene s = Make(TSceneKind::FillsFrame, w, h, seed, false);
            const TQuad& q = s.Truth; // TL, TR, BL, BR
            for (const TPlanePoint& p : q) {
                EXPECT_GE(p.X, 0) << w << "x" << h << " seed " << seed;
                EXPECT_GE(p.Y, 0) << w << "x" << h << " seed " << seed;
                EXPECT_LE(p.X, w) << w << "x" << h << " seed " << seed;
                EXPECT_LE(p.Y, h) << w << "x" << h << " seed " << seed;
            }
            const double across = 0.5 * (Distance(q[0], q[1]) + Distance(q[2], q[3]));
            const double down = 0.5 * (Distance(q[0], q[2]) + Distance(q[1], q[3]));
            const double shape = (across / down) / (s.DocWidth / s.DocHeight);
            EXPECT_GT(shape, 0.8) << w << "x" << h << " seed " << seed;
            EXPECT_LT(shape, 1.25) << w << "x" << h << " seed " << seed;
            // Shoelace area of the outline TL, TR, BR, BL against the most a
            // rectangle of the document's proportions can cover in the frame.
            const TPlanePoint c[4] = {q[0], q[1], q[3], q[2]};
            double area = 0;
            for (int i = 0; i < 4; ++i)
                area += c[i].X * c[(i + 1) % 4].Y - c[(i + 1) % 4].X * c[i].Y;
            const double a = s.DocWidth / s.DocHeight, f = double(w) / h;
            EXPECT_GT(std::abs(area) / 2 / (double(w) * h), 0.4 * std::min(a / f, f / a))
                << w << "x" << h << " seed " << seed;
        }
}

TEST(DetectSubject, FindsNothingWithoutASubject) {
    for (std::uint64_t seed : {1u, 2u, 3u}) {
        const TBitmap32 photo = scenes::MakeEmptyPhoto(1600, 1200, seed);
        EXPECT_FALSE(DetectSubject(photo).has_value()) << "seed " << seed;
    }
    TBitmap32 flat;
    flat.SetSize(800, 600, RGBToColor(200, 180, 160));
    EXPECT_FALSE(DetectSubject(flat).has_value());
}

// Empty, tiny and thread-thin bitmaps give nothing and never throw.
TEST(DetectSubject, BadBitmapsGiveNothing) {
    // 40 x 40000 reduces to no column at all.
    const std::pair<int, int> sizes[] = {{0, 0}, {1, 1}, {2, 2}, {16, 16}, {31, 400}, {3000, 8}, {40, 40000}};
    for (const auto& [w, h] : sizes) {
        TBitmap32 b;
        b.SetSize(w, h, clWhite);
        if (w > 4 && h > 4)
            b.FillRect(Rect(w / 4, h / 4, 3 * w / 4, 3 * h / 4), clBlack);
        std::optional<TDetectedSubject> d;
        EXPECT_NO_THROW(d = DetectSubject(b)) << w << "x" << h;
        EXPECT_FALSE(d.has_value()) << w << "x" << h;
        TSnapTargets t;
        EXPECT_NO_THROW(t = TSnapTargets::Find(b)) << w << "x" << h;
        EXPECT_TRUE(t.Targets().empty()) << w << "x" << h;
    }
}

TEST(SnapTargets, SnapsToTheSubjectsCornersAndOnlyWithinTheRadius) {
    const scenes::TScene s = Make(TSceneKind::Plain, 1600, 1200, 31, false);
    const TSnapTargets t = TSnapTargets::Find(s.Photo);
    for (const TPlanePoint& corner : s.Truth) {
        const TPlanePoint near{corner.X + 7, corner.Y - 5};
        const auto snapped = t.Snap(near, 15);
        ASSERT_TRUE(snapped.has_value());
        EXPECT_LT(Distance(*snapped, corner), 1.0);
        // Beyond the radius nothing snaps to it.
        const auto tooFar = t.Snap(near, 4);
        if (tooFar) {
            EXPECT_GT(Distance(*tooFar, corner), 1.0);
        }
    }
    EXPECT_FALSE(t.Snap(s.Truth[0], 0).has_value());
    EXPECT_FALSE(t.Snap(s.Truth[0], -3).has_value());
    EXPECT_FALSE(t.Snap({NAN, 10}, 50).has_value());
}

// A corner that is not the subject's (here the one corner of a dark block
// reaching past the picture's edges) is placed in the photo itself, not only
// on the reduced copy, whose pixel covers several photo pixels.
TEST(SnapTargets, PlacesAStrongCornerInThePhotoItself) {
    TBitmap32 photo;
    photo.SetSize(3000, 2000, RGBToColor(200, 200, 190));
    photo.FillRect(Rect(1203, 907, 3000, 2000), RGBToColor(40, 50, 60));
    const TSnapTargets t = TSnapTargets::Find(photo);
    const auto snapped = t.Snap({1212, 899}, 25);
    ASSERT_TRUE(snapped.has_value());
    EXPECT_NEAR(snapped->X, 1203, 0.75);
    EXPECT_NEAR(snapped->Y, 907, 0.75);
}

// The choice among targets: the strongest within the radius, the nearer of
// two equally strong ones, nothing outside the radius.
TEST(SnapTargets, ChoosesTheStrongestTargetWithinTheRadius) {
    const TSnapTargets t(
        {{{100, 100}, 1.0}, {{110, 100}, 3.0}, {{96, 100}, 1.0}, {{200, 200}, 2.0}, {{206, 200}, 2.0}});
    struct TProbe {
        TPlanePoint At;
        double Radius;
        std::optional<TPlanePoint> Expected;
    } const probes[] = {
        {{101, 100}, 5, TPlanePoint{100, 100}},  // the stronger one is out of reach; the nearer weak one wins
        {{101, 100}, 10, TPlanePoint{110, 100}}, // now the stronger one is in reach
        {{202, 200}, 10, TPlanePoint{200, 200}}, // equally strong: the nearer
        {{205, 200}, 10, TPlanePoint{206, 200}}, {{150, 150}, 20, std::nullopt}, {{110, 100}, 0, std::nullopt},
    };
    for (const TProbe& p : probes) {
        const auto got = t.Snap(p.At, p.Radius);
        ASSERT_EQ(got.has_value(), p.Expected.has_value()) << p.At.X << "," << p.At.Y << " r " << p.Radius;
        if (got) {
            EXPECT_EQ(got->X, p.Expected->X);
            EXPECT_EQ(got->Y, p.Expected->Y);
        }
    }
}

} // namespace

// A fixed camera: a page found near the earlier placement gives the
// search's own corners; a blank page (nothing to find) keeps the earlier
// placement without a flag; a sure page far from it is flagged, since the
// camera or the page has moved.
TEST(DetectSubjectNear, TakesTheFindNearbyKeepsTheRigOtherwiseAndFlagsAMove) {
    const scenes::TScene s = Make(TSceneKind::Plain, 1600, 1200, 31);
    const auto found = DetectSubject(s.Photo);
    ASSERT_TRUE(found && !found->Review);

    TQuad nudged = s.Truth;
    for (TPlanePoint& p : nudged)
        p.X += 12; // well inside the drift (3 % of 2000 px = 60 px)
    const TDetectedSubject near = DetectSubjectNear(s.Photo, nudged);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(near.Corners[std::size_t(i)].X, found->Corners[std::size_t(i)].X) << i;
    EXPECT_FALSE(near.Review);

    TBitmap32 blank;
    blank.SetSize(1600, 1200, clWhite);
    const TDetectedSubject kept = DetectSubjectNear(blank, nudged);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(kept.Corners[std::size_t(i)].X, nudged[std::size_t(i)].X) << i;
    EXPECT_FALSE(kept.Review);

    TQuad elsewhere = s.Truth;
    for (TPlanePoint& p : elsewhere)
        p = {p.X * 0.5, p.Y * 0.5};
    const TDetectedSubject moved = DetectSubjectNear(s.Photo, elsewhere);
    EXPECT_EQ(moved.Corners[0].X, elsewhere[0].X);
    EXPECT_TRUE(moved.Review);
}
