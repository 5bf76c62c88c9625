// The subject view's logic, free of any widget: where the upright photo sits
// in the view (fit, zoom about a point, pan), the four subject handles in
// photo coordinates (first placement, hit test, nudges), where the loupe goes,
// and the mapping between a subject placement and a marker placement that
// gives the same output.
#pragma once

#include "ImagingTypes.h"
#include "OverlayGeometry.h"
#include "PerspectiveWarp.h"
#include "PhotoPlan.h"
#include "PhotoRecipe.h"
#include "PhotoSteps.h"
#include "WarpBitmapUtils.h"

#include <array>
#include <cstdint>
#include <optional>

namespace quadrata {

// Photo to view: view = photo * Scale + Offset (continuous coordinates).
struct TViewTransform {
    double Scale = 1;
    double OffsetX = 0;
    double OffsetY = 0;
    TPlanePoint ToView(TPlanePoint p) const { return {p.X * Scale + OffsetX, p.Y * Scale + OffsetY}; }
    TPlanePoint ToPhoto(TPlanePoint v) const { return {(v.X - OffsetX) / Scale, (v.Y - OffsetY) / Scale}; }
};

// A view showing a photo fitted and then zoomed and panned. The zoom is
// kept relative to the fit, and the photo point at the view's centre stays
// there when the view is resized.
class TZoomView {
public:
    static constexpr double kMinZoom = 0.125;
    static constexpr double kMaxZoom = 32;
    // One step of Ctrl+wheel, Ctrl+- and Ctrl+=.
    static constexpr double kZoomStep = 1.25;

    // New sizes; a new photo size fits the view again.
    void SetSizes(double AViewWidth, double AViewHeight, double APhotoWidth, double APhotoHeight);
    void Fit();
    // Fits the photo and every corner of ACorners, with AMargin (a share of
    // their extent) to spare on each side: the whole photo when the corners
    // lie within it (as Fit), zoomed out around the photo and a corner that
    // lies outside.
    void FitWith(const TQuad& ACorners, double AMargin);
    // Zooms by AFactor keeping the photo point under AViewPoint where it is;
    // the zoom stays within kMinZoom .. kMaxZoom of the fit.
    void ZoomAbout(double AFactor, TPlanePoint AViewPoint);
    void Pan(double dx, double dy);
    double Zoom() const { return zoom_; }
    TViewTransform Transform() const;
    double ViewWidth() const { return viewW_; }
    double ViewHeight() const { return viewH_; }

private:
    double fitScale() const;
    double viewW_ = 0, viewH_ = 0, photoW_ = 0, photoH_ = 0;
    double zoom_ = 1;
    // The photo point at the view's centre.
    TPlanePoint centre_{};
};

// The handles on first entry: a rectangle inset by a tenth of each side.
// Detection, when it finds a subject, gives its corners instead.
TQuad InitialSubjectCorners(std::int32_t APhotoWidth, std::int32_t APhotoHeight);

// The handle within ARadius view pixels of AViewPoint (the nearest), or -1.
int HandleAt(const TQuad& ACorners, const TViewTransform& AView, TPlanePoint AViewPoint, double ARadius);

// Keeps a handle within the photo widened by half its size each way, so it
// can sit on a corner cut off by the photo's edge but never get lost.
TPlanePoint ClampHandle(TPlanePoint APoint, std::int32_t APhotoWidth, std::int32_t APhotoHeight);

// Handle order for Tab: around the subject, top-left, top-right,
// bottom-right, bottom-left; Shift+Tab goes back.
int NextHandle(int ACurrent, bool ABackwards);

// The loupe's square of side ASide in a view of AViewWidth x AViewHeight:
// in a corner of the view away from the cursor, so the hand never covers it.
TRect LoupeRect(std::int32_t AViewWidth, std::int32_t AViewHeight, TPlanePoint ACursor, std::int32_t ASide);

// True when the four points make a convex quadrilateral in handle order.
bool IsConvexQuad(const TQuad& AQuad);

// Where the photo's corners go in an output of AOutWidth x AOutHeight when
// the subject is mapped onto the whole output with AModel. Throws
// PerspectiveError for corners that give no map.
TWarpCorners PhotoCornersInOutput(const TQuad& ASubject, TWarpModel AModel, std::int32_t APhotoWidth,
                                  std::int32_t APhotoHeight, std::int32_t AOutWidth, std::int32_t AOutHeight);

// A marker placement (marker centres and frame, in view coordinates) that
// shows the same output as the subject mapped onto an output of the given
// proportions: the frame is centred in the view at AFrameShare of it, the
// markers are the photo's corners carried through the same map. nullopt
// when a photo corner falls beyond the horizon of the perspective map.
std::optional<TMarkerPlacement> MarkersForSubject(const TQuad& ASubject, TWarpModel AModel, std::int32_t APhotoWidth,
                                                  std::int32_t APhotoHeight, double AOutputAspect, double AViewWidth,
                                                  double AViewHeight, double AFrameShare = 0.6);

// The subject corners a marker placement cuts out: the frame's corners
// carried back into the photo through the markers' warp. nullopt when the
// frame has no area or a corner cannot be carried back.
std::optional<TQuad> SubjectForMarkers(const std::array<TPlanePoint, 4>& AMarkers, TPlanePoint AFrameTopLeft,
                                       TPlanePoint AFrameBottomRight, TWarpModel AModel, std::int32_t APhotoWidth,
                                       std::int32_t APhotoHeight);

} // namespace quadrata
