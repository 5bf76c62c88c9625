// Geometry of the warp markers and the cut-out frame over the source view,
// free of any widget: placement, drags with their constraints, wheel nudges
// and the mapping of marker centres into output pixels.
#pragma once

#include "ImagingTypes.h"
#include "WarpBitmapUtils.h"

#include <array>
#include <cstdint>

namespace quadrata {

inline constexpr std::int32_t kMarkerSize = 24;
// Smallest side a corner drag leaves the frame with (before the ratio is applied).
inline constexpr std::int32_t kCutOutMinSide = 60;
// Corner zones of the frame that start a resize instead of a move.
inline constexpr std::int32_t kCutOutCornerZone = 8;

// Width : height constraint of the cut-out frame; (0, 0) means none.
struct TAspectRatio {
    std::int32_t X = 0;
    std::int32_t Y = 0;
    constexpr bool Constrained() const { return X > 0 && Y > 0; }
    friend constexpr bool operator==(const TAspectRatio&, const TAspectRatio&) = default;
};

// The largest rectangle with the proportions of ASource that fits in ATarget,
// centred; (0, 0, 0, 0) when either has a side of 0 or less.
TRect FitRect(const TRect& ATarget, const TRect& ASource);

// A rectangle of AWidth x AHeight centred on (px, py) as the markers are placed.
TRect CenteredRect(std::int32_t px, std::int32_t py, std::int32_t AWidth, std::int32_t AHeight);

// The warp point a marker stands for: the centre of its rectangle.
TWarpPoint MarkerCentre(const TRect& AMarker);

// Marker order everywhere: top-left, top-right, bottom-left, bottom-right.
enum class TMarker { LeftTop = 0, RightTop = 1, LeftBottom = 2, RightBottom = 3 };
using TMarkerRects = std::array<TRect, 4>;

// Markers of AMarkerWidth x AMarkerHeight centred on the corners of AImage.
TMarkerRects InitialMarkers(const TRect& AImage, std::int32_t AMarkerWidth = kMarkerSize,
                            std::int32_t AMarkerHeight = kMarkerSize);

// 80 % of the view along its limiting side, centred in the view of AViewWidth x AViewHeight.
TRect ConstrainedStartFrame(std::int32_t AViewWidth, std::int32_t AViewHeight, TAspectRatio ARatio);

// Kind of frame drag chosen by where the press lands inside the frame.
enum class TCutOutDragMode : int { Move = 0, LeftTop = 1, RightTop = 3, RightBottom = 5, LeftBottom = 7 };
TCutOutDragMode CutOutDragModeAt(std::int32_t X, std::int32_t Y, std::int32_t AWidth, std::int32_t AHeight);

// Cursor shapes the frame shows; the widget layer turns them into real cursors.
enum class TCutOutCursor { Default, SizeFDiag, SizeBDiag, SizeAll };
// Cursor while hovering at (X, Y) inside a frame of AWidth x AHeight.
TCutOutCursor CutOutHoverCursor(std::int32_t X, std::int32_t Y, std::int32_t AWidth, std::int32_t AHeight);
// Cursor while dragging in AMode.
TCutOutCursor CutOutDragCursor(TCutOutDragMode AMode);

// Clamps a point into the view's client area, both ends inclusive.
struct TIntPoint {
    std::int32_t X = 0;
    std::int32_t Y = 0;
    friend constexpr bool operator==(const TIntPoint&, const TIntPoint&) = default;
};
TIntPoint ClampToView(TIntPoint APoint, std::int32_t AViewWidth, std::int32_t AViewHeight);

// The frame after a drag by (dx, dy) from AStart. AAxisLock keeps only the
// larger movement of a move; moves are kept inside the view by shifting,
// corner drags keep the opposite corner, apply the minimum side and then
// shorten the side that is too long for the ratio.
TRect DragCutOut(TCutOutDragMode AMode, const TRect& AStart, std::int32_t dx, std::int32_t dy, bool AAxisLock,
                 TAspectRatio ARatio, std::int32_t AViewWidth, std::int32_t AViewHeight);

// A marker dragged by (dx, dy) from AStart; AAxisLock keeps only the larger movement.
TRect DragMarker(const TRect& AStart, std::int32_t dx, std::int32_t dy, bool AAxisLock);

// Wheel over the source view: moves the four markers one pixel apart or
// together, vertically (AShift false) or horizontally (AShift true).
TMarkerRects NudgeMarkers(const TMarkerRects& AMarkers, bool AShift, int ADelta);

// Wheel over the frame: one pixel up/down, or left/right with Shift; a
// delta of 0 changes nothing.
TRect NudgeCutOut(const TRect& AFrame, bool AShift, int ADelta);

// A marker's centre in the coordinates of an output of AOutWidth x
// AOutHeight that the frame ACutOut maps onto. The frame must have both
// sides above 0.
TWarpPoint MarkerToOutputPoint(const TRect& AMarker, const TRect& ACutOut, std::int32_t AOutWidth,
                               std::int32_t AOutHeight);

// The four corners of the warp in output pixels.
TWarpCorners MarkersToOutputCorners(const TMarkerRects& AMarkers, const TRect& ACutOut, std::int32_t AOutWidth,
                                    std::int32_t AOutHeight);

// The four marker centres in view coordinates, as the source view draws them.
TWarpCorners MarkersToViewCorners(const TMarkerRects& AMarkers);

} // namespace quadrata
