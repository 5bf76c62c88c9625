/*
 * Geometry for placing a subject on a photo. TZoomView maps photo pixels to the view as a
 * fit-to-view scale times a zoom, centred on a photo point. Free functions find, clamp and step
 * through the four corner handles, place the loupe, and test a quad for convexity.
 * MarkersForSubject turns subject corners in the photo into markers over a frame in the view, and
 * SubjectForMarkers turns them back. Corners are indexed 0 top-left, 1 top-right, 2 bottom-left, 3
 * bottom-right.
 */
#include "SubjectPlacement.h"

#include "SubjectSolver.h"

#include <algorithm>
#include <cmath>

namespace quadrata {

void TZoomView::SetSizes(double AViewWidth, double AViewHeight, double APhotoWidth, double APhotoHeight) {
    // Only a change in photo size resets the zoom; resizing the view keeps zoom and centre.
    const bool newPhoto = APhotoWidth != photoW_ || APhotoHeight != photoH_;
    viewW_ = AViewWidth;
    viewH_ = AViewHeight;
    photoW_ = APhotoWidth;
    photoH_ = APhotoHeight;
    if (newPhoto)
        Fit();
}

void TZoomView::Fit() {
    zoom_ = 1;
    centre_ = {photoW_ / 2, photoH_ / 2};
}

void TZoomView::FitWith(const TQuad& ACorners, double AMargin) {
    Fit();
    // The box starts as the whole photo, so it can only grow to take in corners that lie outside
    // it.
    double left = 0, top = 0, right = photoW_, bottom = photoH_;
    for (const TPlanePoint& p : ACorners) {
        left = std::min(left, p.X);
        top = std::min(top, p.Y);
        right = std::max(right, p.X);
        bottom = std::max(bottom, p.Y);
    }
    if (left >= 0 && top >= 0 && right <= photoW_ && bottom <= photoH_)
        return;
    // The margin as a share of the box, so that the zoom does not hang on
    // the view's size at the moment (the view may not be laid out yet).
    const double w = (right - left) * (1 + 2 * AMargin), h = (bottom - top) * (1 + 2 * AMargin);
    if (!(w > 0) || !(h > 0) || viewW_ <= 0 || viewH_ <= 0)
        return;
    // Continuing the example, min(500/1440, 400/960) = 0.347. Divided by the fit scale of 0.5,
    // that gives a zoom of 0.694. The cap at 1 keeps FitWith from zooming in beyond the plain fit.
    const double scale = std::min(viewW_ / w, viewH_ / h);
    zoom_ = std::clamp(scale / fitScale(), kMinZoom, 1.0);
    centre_ = {(left + right) / 2, (top + bottom) / 2};
}

double TZoomView::fitScale() const {
    // A size that is not laid out yet gives 1, so Transform never divides by zero.
    if (photoW_ <= 0 || photoH_ <= 0 || viewW_ <= 0 || viewH_ <= 0)
        return 1;
    return std::min(viewW_ / photoW_, viewH_ / photoH_);
}

TViewTransform TZoomView::Transform() const {
    TViewTransform t;
    t.Scale = fitScale() * zoom_;
    // With these offsets the centre maps to the middle of the view: centre × Scale + (view/2 −
    // centre × Scale) = view/2.
    t.OffsetX = viewW_ / 2 - centre_.X * t.Scale;
    t.OffsetY = viewH_ / 2 - centre_.Y * t.Scale;
    return t;
}

void TZoomView::ZoomAbout(double AFactor, TPlanePoint AViewPoint) {
    // The anchor is taken before the zoom changes, while the old transform still holds.
    const TPlanePoint anchor = Transform().ToPhoto(AViewPoint);
    zoom_ = std::clamp(zoom_ * AFactor, kMinZoom, kMaxZoom);
    // Move the centre so that the anchor lands under the view point again.
    const double s = fitScale() * zoom_;
    centre_ = {anchor.X - (AViewPoint.X - viewW_ / 2) / s, anchor.Y - (AViewPoint.Y - viewH_ / 2) / s};
}

void TZoomView::Pan(double dx, double dy) {
    const double s = fitScale() * zoom_;
    // Dragging by dx view pixels moves the centre by dx / s photo pixels the other way. With s =
    // 0.5, dx = 10 moves it 20 to the left.
    centre_.X -= dx / s;
    centre_.Y -= dy / s;
    // The view's centre always shows a point of the photo, so it cannot be lost.
    centre_.X = std::clamp(centre_.X, 0.0, photoW_);
    centre_.Y = std::clamp(centre_.Y, 0.0, photoH_);
}

TQuad InitialSubjectCorners(std::int32_t APhotoWidth, std::int32_t APhotoHeight) {
    const double w = APhotoWidth, h = APhotoHeight;
    // Insets each side by 10%, so 1000 × 800 gives corners (100, 80), (900, 80), (100, 720) and
    // (900, 720).
    return {{{w * 0.1, h * 0.1}, {w * 0.9, h * 0.1}, {w * 0.1, h * 0.9}, {w * 0.9, h * 0.9}}};
}

int HandleAt(const TQuad& ACorners, const TViewTransform& AView, TPlanePoint AViewPoint, double ARadius) {
    int best = -1;
    // Starting at the radius means only handles within it count. With <=, a later handle wins a
    // tie, and -1 means none is near enough.
    double bestDistance = ARadius;
    for (int i = 0; i < 4; ++i) {
        const TPlanePoint v = AView.ToView(ACorners[std::size_t(i)]);
        const double d = std::hypot(v.X - AViewPoint.X, v.Y - AViewPoint.Y);
        if (d <= bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

TPlanePoint ClampHandle(TPlanePoint APoint, std::int32_t APhotoWidth, std::int32_t APhotoHeight) {
    const double w = APhotoWidth, h = APhotoHeight;
    // A handle may reach half the photo beyond each edge: on a 1000-pixel width, x stays in [-500,
    // 1500].
    return {std::clamp(APoint.X, -w / 2, w * 1.5), std::clamp(APoint.Y, -h / 2, h * 1.5)};
}

int NextHandle(int ACurrent, bool ABackwards) {
    // Around the outline: 0 (top-left), 1 (top-right), 3 (bottom-right), 2 (bottom-left).
    static constexpr int kRing[4] = {0, 1, 3, 2};
    int position = 0;
    for (int i = 0; i < 4; ++i)
        if (kRing[i] == ACurrent)
            position = i;
    // An index outside 0–3 starts the ring: forward gives 0 and backwards gives 2.
    if (ACurrent < 0 || ACurrent > 3)
        return ABackwards ? kRing[3] : kRing[0];
    // Adding 3 modulo 4 is one step back. Forward from 3 finds position 2 and gives kRing[3] = 2.
    return kRing[(position + (ABackwards ? 3 : 1)) % 4];
}

TRect LoupeRect(std::int32_t AViewWidth, std::int32_t AViewHeight, TPlanePoint ACursor, std::int32_t ASide) {
    constexpr std::int32_t kMargin = 8;
    // The corner diagonally opposite the cursor's quarter of the view.
    const bool right = ACursor.X < AViewWidth / 2.0;
    const bool bottom = ACursor.Y < AViewHeight / 2.0;
    // For an 800 × 600 view, a cursor at (100, 100) and a side of 200, this gives left = 592 and
    // top = 392. The max keeps the margin when the view is narrower than the loupe.
    const std::int32_t left = right ? std::max(kMargin, AViewWidth - ASide - kMargin) : kMargin;
    const std::int32_t top = bottom ? std::max(kMargin, AViewHeight - ASide - kMargin) : kMargin;
    return Rect(left, top, left + ASide, top + ASide);
}

bool IsConvexQuad(const TQuad& q) {
    // The corners are reordered to run around the outline.
    const TPlanePoint ring[4] = {q[0], q[1], q[3], q[2]};
    for (int i = 0; i < 4; ++i) {
        const TPlanePoint& o = ring[i];
        const TPlanePoint& p = ring[(i + 1) % 4];
        const TPlanePoint& r = ring[(i + 2) % 4];
        // Every turn must have a strictly positive cross product. With y pointing down, that is
        // clockwise on screen: TL (0,0), TR (1,0), BR (1,1) gives 1. A mirrored, crossed or flat
        // quad fails.
        if ((p.X - o.X) * (r.Y - o.Y) - (p.Y - o.Y) * (r.X - o.X) <= 0)
            return false;
    }
    return true;
}

TWarpCorners PhotoCornersInOutput(const TQuad& ASubject, TWarpModel AModel, std::int32_t APhotoWidth,
                                  std::int32_t APhotoHeight, std::int32_t AOutWidth, std::int32_t AOutHeight) {
    // Bilinear placement has no single homography, so a solver finds the corners that reproduce
    // the subject.
    if (AModel == TWarpModel::Bilinear)
        return SolveCornersForSubject(ASubject, APhotoWidth, APhotoHeight, AOutWidth, AOutHeight);
    const THomography h = HomographyFromQuads(ASubject, RectQuad(AOutWidth, AOutHeight), "the subject corners");
    const TQuad photo = RectQuad(APhotoWidth, APhotoHeight);
    TWarpCorners corners;
    for (int i = 0; i < 4; ++i) {
        const TPlanePoint p = photo[std::size_t(i)];
        // The corner is refused unless the denominator is positive, meaning it lies before the
        // horizon. The !(x > 0) form also refuses NaN.
        if (!(h.Denominator(p.X, p.Y) > 0))
            throw PerspectiveError("a corner of the photo lies beyond the horizon of these subject corners");
        const TPlanePoint m = h.Map(p);
        corners[i] = {m.X, m.Y};
    }
    return corners;
}

std::optional<TMarkerPlacement> MarkersForSubject(const TQuad& ASubject, TWarpModel AModel, std::int32_t APhotoWidth,
                                                  std::int32_t APhotoHeight, double AOutputAspect, double AViewWidth,
                                                  double AViewHeight, double AFrameShare) {
    if (!(AOutputAspect > 0) || AViewWidth <= 0 || AViewHeight <= 0)
        return std::nullopt;
    // The frame: the output's proportions at AFrameShare of the view, centred.
    double fw = AViewWidth * AFrameShare, fh = fw / AOutputAspect;
    if (fh > AViewHeight * AFrameShare) {
        fh = AViewHeight * AFrameShare;
        fw = fh * AOutputAspect;
    }
    const double left = (AViewWidth - fw) / 2, top = (AViewHeight - fh) / 2;
    // The photo corners in an output of the frame's own size, shifted onto the frame.
    constexpr std::int32_t kUnit = 1000000;
    TWarpCorners c;
    try {
        c = PhotoCornersInOutput(ASubject, AModel, APhotoWidth, APhotoHeight, kUnit, kUnit);
    } catch (const PerspectiveError&) {
        // A photo corner beyond the horizon has no marker position, so no placement is given.
        return std::nullopt;
    }
    TMarkerPlacement placement;
    for (int i = 0; i < 4; ++i)
        placement.Markers[std::size_t(i)] = {left + double(c[i].X) * fw / kUnit, top + double(c[i].Y) * fh / kUnit};
    placement.FrameTopLeft = {left, top};
    placement.FrameBottomRight = {left + fw, top + fh};
    return placement;
}

std::optional<TQuad> SubjectForMarkers(const std::array<TPlanePoint, 4>& AMarkers, TPlanePoint AFrameTopLeft,
                                       TPlanePoint AFrameBottomRight, TWarpModel AModel, std::int32_t APhotoWidth,
                                       std::int32_t APhotoHeight) {
    // A frame with no area, or a reversed one, gives no subject.
    if (!(AFrameBottomRight.X > AFrameTopLeft.X) || !(AFrameBottomRight.Y > AFrameTopLeft.Y))
        return std::nullopt;
    const TPlanePoint frame[4] = {AFrameTopLeft,
                                  {AFrameBottomRight.X, AFrameTopLeft.Y},
                                  {AFrameTopLeft.X, AFrameBottomRight.Y},
                                  AFrameBottomRight};
    TQuad subject;
    if (AModel == TWarpModel::Perspective) {
        TQuad markers;
        for (std::size_t i = 0; i < 4; ++i)
            markers[i] = AMarkers[i];
        try {
            // This maps the markers, which are where the photo's corners appear over the frame, to
            // the photo's own rectangle. That is the inverse of PhotoCornersInOutput, and carrying
            // the frame's corners through it gives the subject in the photo.
            const THomography back =
                HomographyFromQuads(markers, RectQuad(APhotoWidth, APhotoHeight), "the markers", "the photo");
            for (std::size_t i = 0; i < 4; ++i) {
                // A frame corner beyond the horizon of this mapping has no subject point.
                if (!(back.Denominator(frame[i].X, frame[i].Y) > 0))
                    return std::nullopt;
                subject[i] = back.Map(frame[i]);
            }
        } catch (const PerspectiveError&) {
            return std::nullopt;
        }
    } else {
        TWarpCorners corners;
        for (int i = 0; i < 4; ++i)
            corners[i] = {AMarkers[std::size_t(i)].X, AMarkers[std::size_t(i)].Y};
        for (std::size_t i = 0; i < 4; ++i) {
            bool converged = false;
            // The bilinear warp is inverted separately for each frame corner. If any corner fails
            // to converge, there is no subject.
            subject[i] = UnmapPhotoPoint(corners, frame[i], APhotoWidth, APhotoHeight, &converged);
            if (!converged)
                return std::nullopt;
        }
    }
    return subject;
}

} // namespace quadrata
