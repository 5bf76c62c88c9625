/*
 * Turns widget-free integer rectangles into the overlay's geometry: an image fitted into the view,
 * markers centred on its corners, a starting cut-out frame, and the frame's corner zones mapped to
 * drag modes and cursors. Each drag or wheel function derives its result only from the rectangle
 * and offset it is given and keeps no state between calls. The marker order top-left, top-right,
 * bottom-left, bottom-right is shared by marker placement, the nudge tables and both corner
 * conversions. Aspect comparisons cross-multiply in 64 bits instead of dividing.
 */
#include "OverlayGeometry.h"

#include <cmath>
#include <cstdlib>

namespace quadrata {

namespace {

// Nearest integer with halves going to the even neighbour.
std::int32_t nearestEven(long double q) {
    // std::nearbyintl follows the current rounding mode, which by default sends halves to the even
    // neighbour, so 2.5 gives 2 and 3.5 gives 4.
    return static_cast<std::int32_t>(std::nearbyintl(q));
}

// Keeps the side that the ratio allows and shortens the one that is too long,
// in place; at most one of w and h changes, and the flags say which.
void applyRatio(std::int32_t& w, std::int32_t& h, TAspectRatio r, bool& widthChanged, bool& heightChanged) {
    widthChanged = heightChanged = false;
    // An unconstrained ratio leaves both sides alone and both flags false.
    if (!r.Constrained())
        return;
    // Cross-multiplying compares w/h with X/Y without division; the products are taken in 64 bits
    // so they cannot overflow. Example with 4:3, w 200 and h 100: wy 600 > hx 400, so the width is
    // too long and becomes 400 / 3 = 133.33, rounded to 133.
    const std::int64_t wy = std::int64_t(w) * r.Y;
    const std::int64_t hx = std::int64_t(h) * r.X;
    if (wy > hx) {
        w = nearestEven(static_cast<long double>(hx) / r.Y);
        widthChanged = true;
    } else if (wy < hx) {
        h = nearestEven(static_cast<long double>(wy) / r.X);
        heightChanged = true;
    }
}

} // namespace

// Compares the two proportions by cross-multiplying (tw*sh against sw*th). When the target is
// relatively wider, the height fills it and the width is centred; otherwise the width fills it.
// Example: target (0,0,800,600) and source 1000x500 give 400000 against 600000, so h =
// 800*500/1000 = 400, t = (0+600-400)/2 = 100, giving (0,100,800,500).
TRect FitRect(const TRect& ATarget, const TRect& ASource) {
    const std::int64_t tw = std::int64_t(ATarget.Right) - ATarget.Left;
    const std::int64_t th = std::int64_t(ATarget.Bottom) - ATarget.Top;
    const std::int64_t sw = std::int64_t(ASource.Right) - ASource.Left;
    const std::int64_t sh = std::int64_t(ASource.Bottom) - ASource.Top;
    // Any side of 0 or less, on either rectangle, returns the default TRect.
    if (tw <= 0 || th <= 0 || sw <= 0 || sh <= 0)
        return TRect{};
    if (tw * sh > sw * th) {
        const std::int64_t w = (sw * th) / sh;
        const std::int64_t l = (std::int64_t(ATarget.Left) + ATarget.Right - w) / 2;
        return Rect(std::int32_t(l), ATarget.Top, std::int32_t(l + w), ATarget.Bottom);
    }
    const std::int64_t h = (tw * sh) / sw;
    const std::int64_t t = (std::int64_t(ATarget.Top) + ATarget.Bottom - h) / 2;
    return Rect(ATarget.Left, std::int32_t(t), ATarget.Right, std::int32_t(t + h));
}

TRect CenteredRect(std::int32_t px, std::int32_t py, std::int32_t AWidth, std::int32_t AHeight) {
    // AWidth / 2 truncates, so an odd width puts the extra pixel on the right. An even size such
    // as kMarkerSize 24 spans px-12 to px+12, and its centre falls exactly on (px, py).
    const std::int32_t l = px - AWidth / 2;
    const std::int32_t t = py - AHeight / 2;
    return Rect(l, t, l + AWidth, t + AHeight);
}

TWarpPoint MarkerCentre(const TRect& AMarker) {
    // Computed in long double so an odd side keeps its half pixel instead of being truncated.
    return TWarpPoint{AMarker.Left + AMarker.Width() * 0.5L, AMarker.Top + AMarker.Height() * 0.5L};
}

TMarkerRects InitialMarkers(const TRect& AImage, std::int32_t AMarkerWidth, std::int32_t AMarkerHeight) {
    // The markers sit half outside the image, centred on its corners, in TMarker order.
    return TMarkerRects{
        CenteredRect(AImage.Left, AImage.Top, AMarkerWidth, AMarkerHeight),
        CenteredRect(AImage.Right, AImage.Top, AMarkerWidth, AMarkerHeight),
        CenteredRect(AImage.Left, AImage.Bottom, AMarkerWidth, AMarkerHeight),
        CenteredRect(AImage.Right, AImage.Bottom, AMarkerWidth, AMarkerHeight),
    };
}

TRect ConstrainedStartFrame(std::int32_t AViewWidth, std::int32_t AViewHeight, TAspectRatio ARatio) {
    // Without a ratio the frame is the whole view.
    if (!ARatio.Constrained())
        return Rect(0, 0, AViewWidth, AViewHeight);
    std::int64_t w = 0;
    std::int64_t h = 0;
    // When the view is relatively taller than the ratio, the width limits the frame. Example: a
    // 1000x800 view at 4:3 gives 3200 > 3000, so w = 800 and h = 600, centred at
    // (100,100,900,700). Divisions truncate.
    if (std::int64_t(AViewHeight) * ARatio.X > std::int64_t(AViewWidth) * ARatio.Y) {
        w = (4 * std::int64_t(AViewWidth)) / 5;
        h = (w * ARatio.Y) / ARatio.X;
    } else {
        h = (4 * std::int64_t(AViewHeight)) / 5;
        w = (h * ARatio.X) / ARatio.Y;
    }
    const std::int64_t l = (AViewWidth - w) / 2;
    const std::int64_t t = (AViewHeight - h) / 2;
    return Rect(std::int32_t(l), std::int32_t(t), std::int32_t(l + w), std::int32_t(t + h));
}

// X and Y are relative to the frame's top-left. Only the corner squares of kCutOutCornerZone
// pixels resize; edges and the interior move the frame. For a width of 100, left means X < 8 and
// right means X >= 92. In a frame narrower than twice the zone, both flags can be true at once,
// and the first matching test wins.
TCutOutDragMode CutOutDragModeAt(std::int32_t X, std::int32_t Y, std::int32_t AWidth, std::int32_t AHeight) {
    const bool left = X < kCutOutCornerZone;
    const bool right = X >= AWidth - kCutOutCornerZone;
    const bool top = Y < kCutOutCornerZone;
    const bool bottom = Y >= AHeight - kCutOutCornerZone;
    if (left && top)
        return TCutOutDragMode::LeftTop;
    if (right && top)
        return TCutOutDragMode::RightTop;
    if (right && bottom)
        return TCutOutDragMode::RightBottom;
    if (left && bottom)
        return TCutOutDragMode::LeftBottom;
    return TCutOutDragMode::Move;
}

TCutOutCursor CutOutHoverCursor(std::int32_t X, std::int32_t Y, std::int32_t AWidth, std::int32_t AHeight) {
    const bool left = X < kCutOutCornerZone;
    const bool right = X >= AWidth - kCutOutCornerZone;
    const bool top = Y < kCutOutCornerZone;
    const bool bottom = Y >= AHeight - kCutOutCornerZone;
    // Top-left and bottom-right get the forward diagonal; the other two corners get the backward
    // one, as CutOutDragCursor does.
    if (left && top)
        return TCutOutCursor::SizeFDiag;
    if (left && bottom)
        return TCutOutCursor::SizeBDiag;
    if (right && bottom)
        return TCutOutCursor::SizeFDiag;
    if (right && top)
        return TCutOutCursor::SizeBDiag;
    return TCutOutCursor::Default;
}

TCutOutCursor CutOutDragCursor(TCutOutDragMode AMode) {
    switch (AMode) {
    case TCutOutDragMode::Move:
        return TCutOutCursor::SizeAll;
    case TCutOutDragMode::LeftTop:
    case TCutOutDragMode::RightBottom:
        return TCutOutCursor::SizeFDiag;
    case TCutOutDragMode::RightTop:
    case TCutOutDragMode::LeftBottom:
        return TCutOutCursor::SizeBDiag;
    }
    // Reached only for a value outside the enum's named members.
    return TCutOutCursor::Default;
}

// Both ends are inclusive, so X may equal AViewWidth itself, which suits a rectangle's right or
// bottom edge.
TIntPoint ClampToView(TIntPoint APoint, std::int32_t AViewWidth, std::int32_t AViewHeight) {
    if (APoint.X < 0)
        APoint.X = 0;
    if (APoint.X > AViewWidth)
        APoint.X = AViewWidth;
    if (APoint.Y < 0)
        APoint.Y = 0;
    if (APoint.Y > AViewHeight)
        APoint.Y = AViewHeight;
    return APoint;
}

TRect DragCutOut(TCutOutDragMode AMode, const TRect& S, std::int32_t dx, std::int32_t dy, bool AAxisLock,
                 TAspectRatio ARatio, std::int32_t AViewWidth, std::int32_t AViewHeight) {
    TRect r = S;
    bool wChanged = false;
    bool hChanged = false;
    std::int32_t w = 0;
    std::int32_t h = 0;
    switch (AMode) {
    case TCutOutDragMode::Move: {
        // A tie (|dx| == |dy|) keeps the horizontal movement, as DragMarker does.
        if (AAxisLock) {
            if (std::abs(dx) >= std::abs(dy))
                dy = 0;
            else
                dx = 0;
        }
        r = Rect(S.Left + dx, S.Top + dy, S.Right + dx, S.Bottom + dy);
        const auto shift = [&r](std::int32_t ox, std::int32_t oy) {
            r.Left += ox;
            r.Right += ox;
            r.Top += oy;
            r.Bottom += oy;
        };
        // The shifts run bottom, right, top, left, so a frame larger than the view ends with its
        // top or left at 0. Example: an 800x600 view with a 100-wide frame dragged to Right 850 is
        // shifted by -50. Only Move uses the view size; corner drags are not kept inside the view.
        if (r.Bottom > AViewHeight)
            shift(0, AViewHeight - r.Bottom);
        if (r.Right > AViewWidth)
            shift(AViewWidth - r.Right, 0);
        if (r.Top < 0)
            shift(0, -r.Top);
        if (r.Left < 0)
            shift(-r.Left, 0);
        return r;
    }
    // The opposite corner (Right, Bottom) stays fixed. Dragging past it makes the width negative,
    // which is below the minimum, so the dragged edge is set back to 60 from it and the frame
    // never flips. Example: S (100,100,300,250), dx 50, 4:3 gives w = h = 150, so h = 450 / 4 =
    // 112.5, which rounds to 112 and gives Top = 250 - 112 = 138.
    case TCutOutDragMode::LeftTop:
        r = Rect(S.Left + dx, S.Top + dy, S.Right, S.Bottom);
        if (r.Width() < kCutOutMinSide)
            r.Left = r.Right - kCutOutMinSide;
        if (r.Height() < kCutOutMinSide)
            r.Top = r.Bottom - kCutOutMinSide;
        w = r.Width();
        h = r.Height();
        applyRatio(w, h, ARatio, wChanged, hChanged);
        if (wChanged)
            r.Left = r.Right - w;
        if (hChanged)
            r.Top = r.Bottom - h;
        return r;
    // Same steps with the bottom-left corner fixed; only Right and Top move.
    case TCutOutDragMode::RightTop:
        r = Rect(S.Left, S.Top + dy, S.Right + dx, S.Bottom);
        if (r.Width() < kCutOutMinSide)
            r.Right = r.Left + kCutOutMinSide;
        if (r.Height() < kCutOutMinSide)
            r.Top = r.Bottom - kCutOutMinSide;
        w = r.Width();
        h = r.Height();
        applyRatio(w, h, ARatio, wChanged, hChanged);
        if (wChanged)
            r.Right = r.Left + w;
        if (hChanged)
            r.Top = r.Bottom - h;
        return r;
    // Same steps with the top-left corner fixed; only Right and Bottom move.
    case TCutOutDragMode::RightBottom:
        r = Rect(S.Left, S.Top, S.Right + dx, S.Bottom + dy);
        if (r.Width() < kCutOutMinSide)
            r.Right = r.Left + kCutOutMinSide;
        if (r.Height() < kCutOutMinSide)
            r.Bottom = r.Top + kCutOutMinSide;
        w = r.Width();
        h = r.Height();
        applyRatio(w, h, ARatio, wChanged, hChanged);
        if (wChanged)
            r.Right = r.Left + w;
        if (hChanged)
            r.Bottom = r.Top + h;
        return r;
    // Same steps with the top-right corner fixed; only Left and Bottom move.
    case TCutOutDragMode::LeftBottom:
        r = Rect(S.Left + dx, S.Top, S.Right, S.Bottom + dy);
        if (r.Width() < kCutOutMinSide)
            r.Left = r.Right - kCutOutMinSide;
        if (r.Height() < kCutOutMinSide)
            r.Bottom = r.Top + kCutOutMinSide;
        w = r.Width();
        h = r.Height();
        applyRatio(w, h, ARatio, wChanged, hChanged);
        if (wChanged)
            r.Left = r.Right - w;
        if (hChanged)
            r.Bottom = r.Top + h;
        return r;
    }
    // Only an out-of-range mode gets here, and it returns the start frame unchanged.
    return r;
}

TRect DragMarker(const TRect& AStart, std::int32_t dx, std::int32_t dy, bool AAxisLock) {
    if (AAxisLock) {
        // A tie keeps dx.
        if (std::abs(dx) < std::abs(dy))
            dx = 0;
        else
            dy = 0;
    }
    return Rect(AStart.Left + dx, AStart.Top + dy, AStart.Right + dx, AStart.Bottom + dy);
}

TMarkerRects NudgeMarkers(const TMarkerRects& AMarkers, bool AShift, int ADelta) {
    // Per marker (dx, dy) for a positive delta; a negative delta reverses it
    // and a zero delta moves nothing.
    static constexpr std::array<TIntPoint, 4> kVertical{{{0, -1}, {0, -1}, {0, 1}, {0, 1}}};
    static constexpr std::array<TIntPoint, 4> kHorizontal{{{-1, 0}, {1, 0}, {-1, 0}, {1, 0}}};
    // Only the sign is used, so a wheel step of 120 or -240 still moves one pixel.
    const int sign = ADelta > 0 ? 1 : (ADelta < 0 ? -1 : 0);
    // Example: AShift true and a positive delta move markers 0 and 2 one pixel left and markers 1
    // and 3 one pixel right, so the pairs spread apart.
    const auto& table = AShift ? kHorizontal : kVertical;
    TMarkerRects result = AMarkers;
    for (std::size_t i = 0; i < result.size(); ++i) {
        result[i] = DragMarker(AMarkers[i], table[i].X * sign, table[i].Y * sign, false);
    }
    return result;
}

TRect NudgeCutOut(const TRect& AFrame, bool AShift, int ADelta) {
    if (ADelta == 0)
        return AFrame;
    // A positive delta moves the frame up, or left with Shift. The result is not clamped to the
    // view.
    const std::int32_t step = ADelta > 0 ? -1 : 1;
    return AShift ? DragMarker(AFrame, step, 0, false) : DragMarker(AFrame, 0, step, false);
}

TWarpPoint MarkerToOutputPoint(const TRect& AMarker, const TRect& ACutOut, std::int32_t AOutWidth,
                               std::int32_t AOutHeight) {
    // The marker centre relative to the frame, scaled by the output size over the frame size, in
    // long double. Example: marker (100,100,124,124) has its centre at 112; with the frame's left
    // at 12, frame width 200 and output width 1000, x = 100 * 1000 / 200 = 500.
    const long double x = (AMarker.Width() * 0.5L + AMarker.Left - ACutOut.Left) * AOutWidth / ACutOut.Width();
    const long double y = (AMarker.Height() * 0.5L + AMarker.Top - ACutOut.Top) * AOutHeight / ACutOut.Height();
    return TWarpPoint{x, y};
}

TWarpCorners MarkersToOutputCorners(const TMarkerRects& AMarkers, const TRect& ACutOut, std::int32_t AOutWidth,
                                    std::int32_t AOutHeight) {
    TWarpCorners c;
    // Keeps the marker order, so corner i of the warp is marker i.
    for (int i = 0; i < 4; ++i)
        c[i] = MarkerToOutputPoint(AMarkers[std::size_t(i)], ACutOut, AOutWidth, AOutHeight);
    return c;
}

TWarpCorners MarkersToViewCorners(const TMarkerRects& AMarkers) {
    TWarpCorners c;
    // View coordinates, unscaled; only the centre of each marker counts.
    for (int i = 0; i < 4; ++i)
        c[i] = MarkerCentre(AMarkers[std::size_t(i)]);
    return c;
}

} // namespace quadrata
