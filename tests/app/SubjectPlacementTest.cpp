// The subject view's widget-free logic and the placement history.
#include "SubjectPlacement.h"
#include "PlacementHistory.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quadrata {
namespace {

TEST(ZoomView, FitsThePhotoCentredAndZoomsAboutThePoint) {
    TZoomView z;
    z.SetSizes(400, 300, 800, 400); // fit scale 0.5, photo 400 x 200 centred
    TViewTransform t = z.Transform();
    EXPECT_DOUBLE_EQ(t.Scale, 0.5);
    EXPECT_DOUBLE_EQ(t.ToView({0, 0}).Y, 50);
    // The photo point under the cursor stays under it, whatever the steps.
    const TPlanePoint cursor{100, 80};
    const TPlanePoint anchor = t.ToPhoto(cursor);
    for (double factor : {1.25, 1.25, 0.8, 3.0}) {
        z.ZoomAbout(factor, cursor);
        const TPlanePoint back = z.Transform().ToView(anchor);
        EXPECT_NEAR(back.X, cursor.X, 1e-9);
        EXPECT_NEAR(back.Y, cursor.Y, 1e-9);
    }
    z.Fit();
    EXPECT_DOUBLE_EQ(z.Transform().Scale, 0.5);
}

TEST(ZoomView, ZoomStaysInItsRangeAndResizeKeepsTheCentre) {
    TZoomView z;
    z.SetSizes(400, 300, 800, 400);
    for (int i = 0; i < 100; ++i)
        z.ZoomAbout(2, {200, 150});
    EXPECT_DOUBLE_EQ(z.Zoom(), TZoomView::kMaxZoom);
    for (int i = 0; i < 100; ++i)
        z.ZoomAbout(0.5, {200, 150});
    EXPECT_DOUBLE_EQ(z.Zoom(), TZoomView::kMinZoom);
    z.Fit();
    z.ZoomAbout(4, {100, 100});
    const TPlanePoint centre = z.Transform().ToPhoto({200, 150});
    z.SetSizes(800, 600, 800, 400); // a larger view, same photo
    const TPlanePoint after = z.Transform().ToPhoto({400, 300});
    EXPECT_NEAR(after.X, centre.X, 1e-9);
    EXPECT_NEAR(after.Y, centre.Y, 1e-9);
    EXPECT_DOUBLE_EQ(z.Zoom(), 4);
}

TEST(ZoomView, PanKeepsAPointOfThePhotoInTheMiddle) {
    TZoomView z;
    z.SetSizes(400, 300, 800, 400);
    z.ZoomAbout(4, {200, 150});
    z.Pan(1e6, -1e6);
    const TPlanePoint middle = z.Transform().ToPhoto({200, 150});
    EXPECT_DOUBLE_EQ(middle.X, 0);
    EXPECT_DOUBLE_EQ(middle.Y, 400);
}

// Corners within the photo: the plain fit. A corner beyond it: zoomed out
// just so far that every corner and the whole photo show, the margin kept.
TEST(ZoomView, FitWithCornersBringsACornerOutsideThePhotoIntoView) {
    TZoomView z;
    z.SetSizes(400, 300, 800, 400); // fit scale 0.5
    z.FitWith({{{10, 10}, {790, 10}, {10, 390}, {790, 390}}}, 0.05);
    EXPECT_DOUBLE_EQ(z.Zoom(), 1);
    EXPECT_DOUBLE_EQ(z.Transform().Scale, 0.5);

    const TQuad corners{{{-200, -100}, {790, 10}, {10, 390}, {790, 390}}};
    z.FitWith(corners, 0.05);
    const TViewTransform t = z.Transform();
    EXPECT_LT(t.Scale, 0.5);
    // The box from (-200, -100) to (800, 400), 50 photo pixels more each
    // way, fills the view's width: 1100 photo pixels onto 400.
    EXPECT_NEAR(t.Scale, 400.0 / 1100, 1e-12);
    for (const TPlanePoint& p : {corners[0], corners[3], TPlanePoint{800, 400}}) {
        const TPlanePoint v = t.ToView(p);
        EXPECT_GE(v.X, 50 * t.Scale - 1e-9);
        EXPECT_GE(v.Y, 0);
        EXPECT_LE(v.X, 400 - 50 * t.Scale + 1e-9);
        EXPECT_LE(v.Y, 300);
    }
}

TEST(SubjectHandles, HitTestTabOrderAndClamp) {
    const TQuad q = InitialSubjectCorners(1000, 500);
    EXPECT_DOUBLE_EQ(q[0].X, 100);
    EXPECT_DOUBLE_EQ(q[3].Y, 450);
    TViewTransform t; // identity
    EXPECT_EQ(HandleAt(q, t, {105, 52}, 10), 0);
    EXPECT_EQ(HandleAt(q, t, {895, 448}, 10), 3);
    EXPECT_EQ(HandleAt(q, t, {500, 250}, 10), -1);
    // Tab walks around the outline; Shift+Tab back.
    int h = 0;
    const int forward[] = {1, 3, 2, 0};
    for (int expected : forward)
        EXPECT_EQ(h = NextHandle(h, false), expected);
    EXPECT_EQ(NextHandle(0, true), 2);
    const TPlanePoint far = ClampHandle({-1e9, 1e9}, 1000, 500);
    EXPECT_DOUBLE_EQ(far.X, -500);
    EXPECT_DOUBLE_EQ(far.Y, 750);
}

TEST(SubjectHandles, LoupeNeverUnderTheCursor) {
    struct Case {
        TPlanePoint Cursor;
    } cases[] = {{{10, 10}}, {{790, 10}}, {{10, 590}}, {{790, 590}}, {{400, 300}}};
    for (const Case& c : cases) {
        const TRect r = LoupeRect(800, 600, c.Cursor, 160);
        EXPECT_EQ(r.Width(), 160);
        const bool inside =
            c.Cursor.X >= r.Left && c.Cursor.X < r.Right && c.Cursor.Y >= r.Top && c.Cursor.Y < r.Bottom;
        EXPECT_FALSE(inside) << c.Cursor.X << "," << c.Cursor.Y;
        EXPECT_GE(r.Left, 0);
        EXPECT_LE(r.Right, 800);
    }
}

TEST(SubjectHandles, ConvexityInHandleOrder) {
    EXPECT_TRUE(IsConvexQuad(InitialSubjectCorners(100, 100)));
    EXPECT_FALSE(IsConvexQuad({{{0, 0}, {100, 0}, {100, 100}, {0, 100}}})); // walked clockwise: crossed
    EXPECT_FALSE(IsConvexQuad({{{0, 0}, {100, 0}, {0, 100}, {20, 20}}}));
}

// Going from subject corners to markers and back must find the same corners,
// for both models: the mode switch relies on it.
TEST(SubjectMarkers, RoundTripThroughTheMarkerPlacement) {
    const TQuad subject{{{420, 310}, {2710, 180}, {380, 1850}, {2890, 1990}}};
    for (TWarpModel model : {TWarpModel::Bilinear, TWarpModel::Perspective}) {
        const auto placed = MarkersForSubject(subject, model, 3000, 2200, 1.5, 470, 375);
        ASSERT_TRUE(placed);
        EXPECT_NEAR((placed->FrameBottomRight.X - placed->FrameTopLeft.X) /
                        (placed->FrameBottomRight.Y - placed->FrameTopLeft.Y),
                    1.5, 1e-12);
        const auto back =
            SubjectForMarkers(placed->Markers, placed->FrameTopLeft, placed->FrameBottomRight, model, 3000, 2200);
        ASSERT_TRUE(back);
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_NEAR((*back)[i].X, subject[i].X, 1e-6) << int(model) << " " << i;
            EXPECT_NEAR((*back)[i].Y, subject[i].Y, 1e-6) << int(model) << " " << i;
        }
    }
}

TEST(SubjectMarkers, PhotoCornersLandWhereTheSubjectMapSays) {
    const TQuad subject{{{100, 100}, {900, 150}, {120, 700}, {880, 650}}};
    const TWarpCorners c = PhotoCornersInOutput(subject, TWarpModel::Perspective, 1000, 800, 500, 400);
    const THomography h = HomographyFromQuads(subject, RectQuad(500, 400));
    const TPlanePoint rb = h.Map({1000, 800});
    EXPECT_NEAR(double(c.RightBottom.X), rb.X, 1e-9);
    EXPECT_NEAR(double(c.RightBottom.Y), rb.Y, 1e-9);
    // A subject whose map sends a photo corner beyond the horizon has no markers.
    const TQuad steep{{{450, 300}, {550, 300}, {0, 800}, {1000, 800}}};
    EXPECT_FALSE(MarkersForSubject(steep, TWarpModel::Perspective, 1000, 800, 1, 470, 375));
    EXPECT_THROW(PhotoCornersInOutput({{{0, 0}, {1, 0}, {2, 0}, {3, 0}}}, TWarpModel::Perspective, 10, 10, 5, 5),
                 PerspectiveError);
}

TEST(SubjectMarkers, OutputSizeFollowsTheRatio) {
    struct Case {
        int N;
        double Aspect;
        int W, H;
    } cases[] = {{1000, 1.5, 1000, 667}, {1000, 0.5, 500, 1000}, {800, 1, 800, 800}, {100, 1000, 100, 1}};
    for (const Case& c : cases) {
        const TOutputSize s = OutputSizeForAspect(c.N, c.Aspect);
        EXPECT_EQ(s.Width, c.W) << c.Aspect;
        EXPECT_EQ(s.Height, c.H) << c.Aspect;
    }
}

TEST(SourceOrientation, TurnsAndMirrorsComposeAsTheTransformsDo) {
    // Four right turns and two mirrors give the start back; a mirror then a
    // half turn is a vertical mirror.
    TSourceOrientation o;
    for (int i = 0; i < 4; ++i)
        o = o.TurnedRight(1);
    EXPECT_EQ(o, TSourceOrientation{});
    EXPECT_EQ(o.MirroredHorizontally().MirroredHorizontally(), TSourceOrientation{});
    EXPECT_EQ(o.MirroredVertically(), (TSourceOrientation{2, true}));
    // Turn right then mirror horizontally equals mirror then turn left.
    EXPECT_EQ(o.TurnedRight(1).MirroredHorizontally(), (TSourceOrientation{3, true}));
    EXPECT_EQ(o.TurnedRight(-1), (TSourceOrientation{3, false}));
}

TPlacementState stateWithMarker(double x) {
    TPlacementState s;
    s.Markers[0] = {x, 0};
    return s;
}

TEST(PlacementHistory, UndoRedoSequence) {
    TPlacementHistory h;
    h.Reset(stateWithMarker(0));
    EXPECT_FALSE(h.CanUndo());
    // A table of steps: what is done, and the marker's place after it.
    struct Step {
        const char* Do; // "rec N", "undo", "redo"
        double Expected;
        bool CanUndo, CanRedo;
    } steps[] = {
        {"rec 1", 1, true, false}, {"rec 2", 2, true, false}, {"undo", 1, true, true},
        {"undo", 0, false, true},  {"undo", 0, false, true},  {"redo", 1, true, true},
        {"rec 5", 5, true, false}, {"redo", 5, true, false},  {"undo", 1, true, true},
    };
    double current = 0;
    for (const Step& s : steps) {
        const std::string what = s.Do;
        if (what.rfind("rec ", 0) == 0) {
            current = std::stod(what.substr(4));
            EXPECT_TRUE(h.Record(stateWithMarker(current), "move"));
        } else if (what == "undo") {
            if (auto st = h.Undo())
                current = st->Markers[0].X;
        } else if (auto st = h.Redo()) {
            current = st->Markers[0].X;
        }
        EXPECT_EQ(current, s.Expected) << what;
        EXPECT_EQ(h.Current().Markers[0].X, s.Expected) << what;
        EXPECT_EQ(h.CanUndo(), s.CanUndo) << what;
        EXPECT_EQ(h.CanRedo(), s.CanRedo) << what;
    }
}

TEST(PlacementHistory, NamesSameStatesAndLimit) {
    TPlacementHistory h;
    h.Reset(stateWithMarker(0));
    EXPECT_FALSE(h.Record(stateWithMarker(0), "click")); // nothing moved
    EXPECT_TRUE(h.Record(stateWithMarker(3), "move marker"));
    TPlacementState mode = stateWithMarker(3);
    mode.SubjectMode = true;
    EXPECT_TRUE(h.Record(mode, "switch mode"));
    EXPECT_EQ(h.UndoName(), "switch mode");
    h.Undo();
    EXPECT_EQ(h.UndoName(), "move marker");
    EXPECT_EQ(h.RedoName(), "switch mode");
    for (int i = 0; i < int(TPlacementHistory::kMaxSteps) + 20; ++i)
        h.Record(stateWithMarker(10 + i), "move");
    int undone = 0;
    while (h.Undo())
        ++undone;
    EXPECT_EQ(undone, int(TPlacementHistory::kMaxSteps));
}

} // namespace
} // namespace quadrata
