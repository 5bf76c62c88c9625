/*
 * Checks the pure geometry behind the picture overlay against fixed numbers. It covers fitting a
 * picture into the view, placing the four corner markers, the starting cut-out frame for an aspect
 * ratio, and hit-testing the frame's corners for drag modes and cursors. It also covers dragging
 * and wheel-nudging frames and markers, and mapping a marker centre through the frame to output
 * coordinates. Every case works in whole pixels on a 470 x 375 view unless it gives its own sizes.
 */
#include "OverlayGeometry.h"

#include <gtest/gtest.h>

namespace quadrata {
namespace {

// Its width and height limit a fit differently by picture shape: a 4:3 picture is held by the 470
// width, a 3:4 picture by the 375 height.
constexpr TRect kView = Rect(0, 0, 470, 375);

TEST(FitRect, FitsAndCentresEitherWay) {
    struct Case {
        TRect Target;
        TRect Source;
        TRect Expected;
    };
    // Worked case: 4000 x 3000 scales by 470/4000 to 470 x 352 and is centred 11 down, leaving 363
    // at the bottom. 3000 x 4000 scales by 375/4000 to 281 wide, starting at 94. A zero-sized
    // source or target gives an empty rect rather than dividing by zero.
    const Case cases[] = {
        {kView, Rect(0, 0, 4000, 3000), Rect(0, 11, 470, 363)},
        {kView, Rect(0, 0, 3000, 4000), Rect(94, 0, 375, 375)},
        {kView, Rect(0, 0, 100, 50), Rect(0, 70, 470, 305)}, // small pictures are enlarged
        {kView, Rect(0, 0, 0, 50), Rect(0, 0, 0, 0)},
        {Rect(0, 0, 470, 0), Rect(0, 0, 100, 50), Rect(0, 0, 0, 0)},
        {Rect(10, 20, 110, 220), Rect(0, 0, 1, 1), Rect(10, 70, 110, 170)},
        // Products beyond 32 bits must not wrap.
        {Rect(0, 0, 60000, 60000), Rect(0, 0, 60000, 30000), Rect(0, 15000, 60000, 45000)},
    };
    for (const auto& c : cases) {
        // The failure message prints Right and Bottom as the size, which is only the real size
        // because every case starts at 0, 0 except the one with the 10, 20 target.
        EXPECT_EQ(FitRect(c.Target, c.Source), c.Expected)
            << c.Source.Right << "x" << c.Source.Bottom << " into " << c.Target.Right << "x" << c.Target.Bottom;
    }
}

TEST(InitialMarkers, CentreOnTheCornersOfTheFittedPicture) {
    // Each marker is 24 x 24 and centred on one corner of the fitted picture, in the order
    // top-left, top-right, bottom-left, bottom-right. That is why the first marker sticks out to
    // -12, -1.
    const TMarkerRects m = InitialMarkers(Rect(0, 11, 470, 363));
    EXPECT_EQ(m[0], Rect(-12, -1, 12, 23));
    EXPECT_EQ(m[1], Rect(458, -1, 482, 23));
    EXPECT_EQ(m[2], Rect(-12, 351, 12, 375));
    EXPECT_EQ(m[3], Rect(458, 351, 482, 375));
    EXPECT_DOUBLE_EQ(double(MarkerCentre(m[0]).X), 0.0);
    EXPECT_DOUBLE_EQ(double(MarkerCentre(m[0]).Y), 11.0);
    // An odd marker size: div truncates toward zero, the centre keeps its half.
    const TRect odd = CenteredRect(-5, 10, 25, 25);
    // Worked case: -5 - 25 div 2 = -17 and 10 - 12 = -2, so the rect is one pixel wider on the
    // right of the centre.
    EXPECT_EQ(odd, Rect(-17, -2, 8, 23));
    EXPECT_DOUBLE_EQ(double(MarkerCentre(odd).X), -4.5);
}

TEST(ConstrainedStartFrame, TakesEightyPercentOfTheLimitingSide) {
    struct Case {
        TAspectRatio Ratio;
        TRect Expected;
    };
    // 16:9 takes 80% of 470, which is 376; the height 376 * 9 / 16 = 211.5 becomes 211, and the
    // frame is centred at 47, 82. For 1:1 the 376 width would need 376 height, over 80% of 375
    // (300), so the height limits instead. A 0:0 ratio gives the whole view.
    const Case cases[] = {
        {{16, 9}, Rect(47, 82, 47 + 376, 82 + 211)},
        {{4, 3}, Rect(47, 46, 47 + 376, 46 + 282)},
        {{1, 1}, Rect(85, 37, 85 + 300, 37 + 300)},
        {{9, 16}, Rect(151, 37, 151 + 168, 37 + 300)},
        {{0, 0}, kView},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConstrainedStartFrame(470, 375, c.Ratio), c.Expected) << c.Ratio.X << ":" << c.Ratio.Y;
}

TEST(CutOutDragMode, CornerZonesAreEightPixelsInside) {
    struct Case {
        int X, Y;
        TCutOutDragMode Expected;
    };
    // On a 100 x 100 frame a corner zone is x and y both below 8, or both at 92 or above on the
    // far sides. So 8, 3 and 91, 91 fall through to Move.
    const Case cases[] = {
        {3, 3, TCutOutDragMode::LeftTop},       {8, 3, TCutOutDragMode::Move},
        {7, 7, TCutOutDragMode::LeftTop},       {92, 0, TCutOutDragMode::RightTop},
        {99, 99, TCutOutDragMode::RightBottom}, {0, 92, TCutOutDragMode::LeftBottom},
        {50, 50, TCutOutDragMode::Move},        {91, 91, TCutOutDragMode::Move},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CutOutDragModeAt(c.X, c.Y, 100, 100), c.Expected) << c.X << "," << c.Y;
    // A point near the bottom-left gives the bottom-left diagonal cursor, and the bottom-right one
    // gives the other diagonal.
    EXPECT_EQ(CutOutHoverCursor(2, 95, 100, 100), TCutOutCursor::SizeBDiag);
    EXPECT_EQ(CutOutHoverCursor(95, 95, 100, 100), TCutOutCursor::SizeFDiag);
    EXPECT_EQ(CutOutDragCursor(TCutOutDragMode::Move), TCutOutCursor::SizeAll);
}

TEST(DragCutOut, CornerDragsKeepMinimumRatioAndOppositeCorner) {
    const TRect start = Rect(100, 100, 300, 250);
    struct Case {
        const char* What;
        TCutOutDragMode Mode;
        int Dx, Dy;
        TAspectRatio Ratio;
        TRect Expected;
    };
    // The start frame is 200 x 150. A resize clamps to at least 60 x 60 and keeps the corner
    // opposite the dragged one fixed, even when the drag crosses it. With a ratio, the side that
    // is too long shrinks toward that fixed corner.
    const Case cases[] = {
        {"bottom-right to 10x10 stops at 60x60",
         TCutOutDragMode::RightBottom,
         -190,
         -140,
         {},
         Rect(100, 100, 160, 160)},
        {"top-left past the opposite corner", TCutOutDragMode::LeftTop, 400, 400, {}, Rect(240, 190, 300, 250)},
        {"top-right free", TCutOutDragMode::RightTop, 20, -30, {}, Rect(100, 70, 320, 250)},
        {"bottom-left free", TCutOutDragMode::LeftBottom, -20, 30, {}, Rect(80, 100, 300, 280)},
        // 200 wide, 120 high with a square: the width shrinks, bottom-right stays.
        {"square top-left 200x120", TCutOutDragMode::LeftTop, 0, 30, {1, 1}, Rect(180, 130, 300, 250)},
        {"square bottom-right too tall", TCutOutDragMode::RightBottom, -100, 0, {1, 1}, Rect(100, 100, 200, 200)},
        {"square top-right too wide", TCutOutDragMode::RightTop, 0, 0, {1, 1}, Rect(100, 100, 250, 250)},
        {"square bottom-left too wide", TCutOutDragMode::LeftBottom, 0, 0, {1, 1}, Rect(150, 100, 300, 250)},
        // Minimum first, then the ratio may shorten a side below 60: 60 x 34 at 16:9.
        {"16:9 at the minimum", TCutOutDragMode::RightBottom, -190, -140, {16, 9}, Rect(100, 100, 160, 134)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DragCutOut(c.Mode, start, c.Dx, c.Dy, false, c.Ratio, 470, 375), c.Expected) << c.What;
}

TEST(DragCutOut, RatioRoundsHalvesToEven) {
    // 67 x 60 at 2:1 is too tall: the height becomes 67 / 2 = 33.5 -> 34.
    const TRect s = Rect(0, 0, 67, 200);
    // Dragging the bottom up by 140 from 200 leaves 60, already the minimum, so only the ratio
    // changes the height.
    EXPECT_EQ(DragCutOut(TCutOutDragMode::RightBottom, s, 0, -140, false, {2, 1}, 470, 375).Height(), 34);
    // 69 / 2 = 34.5 -> 34 (even), where rounding half up would give 35.
    const TRect t = Rect(0, 0, 69, 200);
    EXPECT_EQ(DragCutOut(TCutOutDragMode::RightBottom, t, 0, -140, false, {2, 1}, 470, 375).Height(), 34);
}

TEST(DragCutOut, MoveIsClampedToTheViewWithoutResizing) {
    const TRect s = Rect(100, 100, 300, 250);
    // A move keeps the 200 x 150 size and stops at the view's edges: the right edge lands on 470,
    // or the top-left on 0, 0.
    EXPECT_EQ(DragCutOut(TCutOutDragMode::Move, s, 5000, 0, false, {}, 470, 375), Rect(270, 100, 470, 250));
    EXPECT_EQ(DragCutOut(TCutOutDragMode::Move, s, -500, -500, false, {}, 470, 375), Rect(0, 0, 200, 150));
    // Shift keeps the larger movement only.
    EXPECT_EQ(DragCutOut(TCutOutDragMode::Move, s, 30, 10, true, {}, 470, 375), Rect(130, 100, 330, 250));
    // Here the y movement of 30 outweighs the x movement of 10, so only the frame's vertical
    // position changes.
    EXPECT_EQ(DragCutOut(TCutOutDragMode::Move, s, 10, -30, true, {}, 470, 375), Rect(100, 70, 300, 220));
    // A frame larger than the view ends at the view's top-left.
    EXPECT_EQ(DragCutOut(TCutOutDragMode::Move, Rect(0, 0, 500, 400), 3, 3, false, {}, 470, 375), Rect(0, 0, 500, 400));
}

TEST(DragMarker, ShiftKeepsTheLargerMovementAndNothingClamps) {
    const TRect m = Rect(-12, -1, 12, 23);
    // The marker moves along the axis with the larger absolute movement, keeping its 24 x 24 size.
    EXPECT_EQ(DragMarker(m, 30, 10, true), Rect(18, -1, 42, 23));
    EXPECT_EQ(DragMarker(m, 10, -30, true), Rect(-12, -31, 12, -7));
    EXPECT_EQ(DragMarker(m, 10, 10, true), Rect(-2, -1, 22, 23)); // a tie goes to x
    // Without shift both axes move, and a marker may leave the view entirely.
    EXPECT_EQ(DragMarker(m, -900, 10, false), Rect(-912, 9, -888, 33));
}

TEST(Nudge, WheelSpreadsOrNarrowsTheMarkersAndMovesTheFrame) {
    const TMarkerRects m = InitialMarkers(Rect(0, 0, 100, 100));
    // A wheel step of 120 moves each marker by one pixel. Positive vertical steps move the top
    // pair up and the bottom pair down, spreading them apart.
    const TMarkerRects up = NudgeMarkers(m, false, 120);
    EXPECT_EQ(up[0].Top, m[0].Top - 1);
    EXPECT_EQ(up[1].Top, m[1].Top - 1);
    EXPECT_EQ(up[2].Top, m[2].Top + 1);
    EXPECT_EQ(up[3].Top, m[3].Top + 1);
    // A negative horizontal step moves the left markers right and the right markers left,
    // narrowing the spread.
    const TMarkerRects left = NudgeMarkers(m, true, -120);
    EXPECT_EQ(left[0].Left, m[0].Left + 1);
    EXPECT_EQ(left[1].Left, m[1].Left - 1);
    EXPECT_EQ(left[2].Left, m[2].Left + 1);
    EXPECT_EQ(left[3].Left, m[3].Left - 1);
    EXPECT_EQ(NudgeMarkers(m, false, 0), m);

    const TRect f = Rect(10, 10, 70, 70);
    // A positive step moves the frame up or left by one pixel, a negative one down or right, and
    // its size never changes.
    EXPECT_EQ(NudgeCutOut(f, false, 120), Rect(10, 9, 70, 69));
    EXPECT_EQ(NudgeCutOut(f, false, -120), Rect(10, 11, 70, 71));
    EXPECT_EQ(NudgeCutOut(f, true, 120), Rect(9, 10, 69, 70));
    EXPECT_EQ(NudgeCutOut(f, true, -120), Rect(11, 10, 71, 70));
    EXPECT_EQ(NudgeCutOut(f, true, 0), f);
}

TEST(MarkerToOutputPoint, ScalesEachAxisFromTheFrame) {
    // A 24-pixel marker at Left 100 has its centre at 112, the frame's left edge.
    const TWarpPoint p = MarkerToOutputPoint(Rect(100, 50, 124, 74), Rect(112, 62, 312, 162), 1000, 500);
    EXPECT_DOUBLE_EQ(double(p.X), 0.0);
    EXPECT_DOUBLE_EQ(double(p.Y), 0.0);
    // The frame is 200 x 100 and the output is 1000 x 500, so each axis scales by 5. The marker
    // centre 312, 162 is the frame's bottom-right and maps to the output's far corner.
    const TWarpPoint q = MarkerToOutputPoint(Rect(300, 150, 324, 174), Rect(112, 62, 312, 162), 1000, 500);
    EXPECT_DOUBLE_EQ(double(q.X), 1000.0);
    EXPECT_DOUBLE_EQ(double(q.Y), 500.0);
    // Outside the frame gives a point outside the output.
    const TWarpPoint r = MarkerToOutputPoint(Rect(0, 0, 24, 24), Rect(112, 62, 312, 162), 1000, 500);
    // The centre 12, 12 lies 100 left of and 50 above the frame, which gives -500 and -250 after
    // scaling.
    EXPECT_DOUBLE_EQ(double(r.X), -500.0);
    EXPECT_DOUBLE_EQ(double(r.Y), -250.0);
}

} // namespace
} // namespace quadrata
