/*
 * Keeps a picture of the photo at the current zoom and pan, and draws the subject outline, the
 * handles and, while a handle is dragged, the loupe over it. Every step uses TZoomView's transform
 * to go from photo to view coordinates. photoImageValid_ is the cache flag shared by all steps:
 * any photo, resize, zoom or pan change clears it, and the next paintEvent rebuilds the picture.
 * dragged_ runs from a press on a handle to its release or to Escape; while it is 0 or more, moves
 * carry the handle and the loupe is drawn. Tab picks selected_, the arrows nudge it, and Space
 * held turns a left drag into a pan.
 */
#include "SubjectView.h"

#include "QtBridge.h"
#include "Widgets.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <cmath>

namespace quadrata {

namespace {

// Radius in view pixels of each drawn handle circle; the same radius sizes the box its caption is
// centred in.
constexpr double kHandleRadius = 9;
// How far from a handle a press still takes it.
constexpr double kGrabRadius = 16;
constexpr int kLoupeSide = 160;
constexpr double kLoupeMagnification = 4;

TPlanePoint planePoint(QPointF p) {
    return {p.x(), p.y()};
}

QPointF qPoint(TPlanePoint p) {
    return {p.X, p.Y};
}

// Photo to a bitmap: scale and shift, as a projective map.
THomography scaleAndShift(double AScale, double dx, double dy) {
    // The matrix is x' = s·x + dx, y' = s·y + dy; for example, s = 2 and d = (10, 0) take photo
    // point (3, 4) to (16, 8).
    THomography h;
    h.M = {AScale, 0, dx, 0, AScale, dy, 0, 0, 1};
    return h;
}

} // namespace

// The labels number the corners clockwise, TL 1, TR 2, BR 3, BL 4, so the two bottom entries are
// swapped against the storage order.
const char* const TSubjectView::kHandleNames[4] = {"1", "2", "4", "3"};

TSubjectView::TSubjectView(QWidget* AParent) : QWidget(AParent) {
    // renderPhoto fills the whole canvas with the background, so Qt need not clear the widget
    // first. Mouse tracking keeps cursor_ current even when no button is held.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setCursor(Qt::CrossCursor);
}

// The pointer is kept, not copied, so the owner must keep the bitmap alive. updateSizes passes the
// new photo size, which fits the view again.
void TSubjectView::SetPhoto(const TBitmap32* APhoto, TColor ABackground) {
    photo_ = APhoto;
    background_ = ABackground;
    photoImageValid_ = false;
    updateSizes();
    update();
}

// New corners also end any review state, so their handles are drawn white again.
void TSubjectView::SetCorners(const TQuad& ACorners) {
    corners_ = ACorners;
    review_ = false;
    update();
}

void TSubjectView::SetReview(bool AReview) {
    review_ = AReview;
    update();
}

void TSubjectView::updateSizes() {
    // With no photo the zoom gets a 0 x 0 photo.
    const double w = photo_ ? photo_->Width() : 0, h = photo_ ? photo_->Height() : 0;
    zoom_.SetSizes(width(), height(), w, h);
    photoImageValid_ = false;
}

void TSubjectView::ZoomBy(double AFactor) {
    ZoomBy(AFactor, QPointF(width() / 2.0, height() / 2.0));
}

void TSubjectView::ZoomBy(double AFactor, QPointF AAbout) {
    zoom_.ZoomAbout(AFactor, planePoint(AAbout));
    photoImageValid_ = false;
    update();
}

void TSubjectView::FitToView() {
    zoom_.Fit();
    photoImageValid_ = false;
    update();
}

void TSubjectView::FitToCorners() {
    // The margin is 3% of the corners' extent on each side.
    zoom_.FitWith(corners_, 0.03);
    photoImageValid_ = false;
    update();
}

QRect TSubjectView::LoupeGeometry() const {
    // The empty rectangle tells callers there is no loupe; the rest places it from cursor_, which
    // every press and move updates.
    if (dragged_ < 0)
        return {};
    const TRect r = LoupeRect(width(), height(), planePoint(cursor_), kLoupeSide);
    return QRect(r.Left, r.Top, r.Width(), r.Height());
}

void TSubjectView::renderPhoto() {
    const qreal ratio = devicePixelRatioF();
    // The canvas is in device pixels. Every view measure is multiplied by the ratio; for example,
    // at ratio 2 a view scale of 0.5 and an offset of 10 become 1 and 20. setDevicePixelRatio
    // below lets the painter draw the image back at its logical size.
    const int w = qRound(width() * ratio), h = qRound(height() * ratio);
    TBitmap32 canvas;
    canvas.SetSize(w, h, background_);
    if (photo_ && photo_->HasPixels() && canvas.HasPixels()) {
        const TViewTransform t = zoom_.Transform();
        RenderPerspectivePreview(canvas, *photo_, scaleAndShift(t.Scale * ratio, t.OffsetX * ratio, t.OffsetY * ratio),
                                 background_);
    }
    photoImage_ = BitmapToQImage(canvas);
    photoImage_.setDevicePixelRatio(ratio);
    photoImageValid_ = true;
}

void TSubjectView::resizeEvent(QResizeEvent* AEvent) {
    QWidget::resizeEvent(AEvent);
    updateSizes();
}

void TSubjectView::paintEvent(QPaintEvent*) {
    if (!photoImageValid_)
        renderPhoto();
    QPainter p(this);
    // A null picture gets a plain background fill instead.
    if (!photoImage_.isNull())
        p.drawImage(QPointF(0, 0), photoImage_);
    else
        p.fillRect(rect(), ColorToQColor(background_));
    // With no usable photo only the hint is drawn: no outline, no handles.
    if (!photo_ || !photo_->HasPixels()) {
        if (!EmptyHint.isEmpty())
            DrawEmptyViewHint(p, rect(), ColorToQColor(background_), EmptyHint);
        return;
    }
    p.setRenderHint(QPainter::Antialiasing);
    const TViewTransform t = zoom_.Transform();
    QPointF v[4];
    for (int i = 0; i < 4; ++i)
        v[i] = qPoint(t.ToView(corners_[std::size_t(i)]));
    // The outline, light over dark so it shows on any photo.
    QPolygonF outline{v[0], v[1], v[3], v[2], v[0]};
    p.setPen(QPen(QColor(0, 0, 0, 160), 3));
    p.drawPolyline(outline);
    // The outline turns red when the handles no longer make a convex quadrilateral in order.
    p.setPen(QPen(IsConvexQuad(corners_) ? QColor(60, 220, 255) : QColor(255, 80, 80), 1.5));
    p.drawPolyline(outline);
    QFont font = p.font();
    font.setBold(true);
    p.setFont(font);
    for (int i = 0; i < 4; ++i) {
        // The yellow highlight shows only while the view has focus, which is when the arrow keys
        // would move that handle.
        const bool chosen = i == selected_ && hasFocus();
        p.setPen(QPen(Qt::black, 1.5));
        // The colour order is: selected handle yellow, then review orange, then white.
        p.setBrush(chosen ? QColor(255, 200, 0) : review_ ? QColor(255, 140, 40, 220) : QColor(255, 255, 255, 200));
        p.drawEllipse(v[i], kHandleRadius, kHandleRadius);
        p.setPen(Qt::black);
        p.drawText(QRectF(v[i].x() - kHandleRadius, v[i].y() - kHandleRadius, 2 * kHandleRadius, 2 * kHandleRadius),
                   Qt::AlignCenter, QString::fromLatin1(kHandleNames[i]));
    }
    // The loupe is drawn last so it lies over the handles and the outline.
    if (dragged_ >= 0)
        drawLoupe(p);
}

void TSubjectView::drawLoupe(QPainter& APainter) {
    const QRect box = LoupeGeometry();
    const qreal ratio = devicePixelRatioF();
    // side is in device pixels, so the loupe bitmap matches the screen one for one.
    const int side = qRound(box.width() * ratio);
    const TViewTransform t = zoom_.Transform();
    // Photo pixels per loupe pixel: four times the view's magnification,
    // at most 8 screen pixels per photo pixel so the crosshair stays precise.
    const double scale = std::min(t.Scale * kLoupeMagnification, 8.0) * ratio;
    const TPlanePoint c = corners_[std::size_t(dragged_)];
    TBitmap32 loupe;
    loupe.SetSize(side, side, background_);
    // The shift places handle c at the loupe's centre: with side 160, scale 8 and c = (100, 50),
    // the offsets are 80 − 800 and 80 − 400.
    RenderPerspectivePreview(loupe, *photo_, scaleAndShift(scale, side / 2.0 - c.X * scale, side / 2.0 - c.Y * scale),
                             background_);
    QImage image = BitmapToQImage(loupe);
    image.setDevicePixelRatio(ratio);
    // Antialiasing is turned off so the frame and the crosshair sit on whole pixels.
    APainter.setRenderHint(QPainter::Antialiasing, false);
    APainter.drawImage(box.topLeft(), image);
    APainter.setPen(QPen(Qt::black, 2));
    APainter.setBrush(Qt::NoBrush);
    APainter.drawRect(box);
    const QPoint m = box.center();
    // Each arm is drawn black at width 3 and then white at width 1 so it shows on any photo. A
    // 5-pixel gap leaves the pixel under the handle uncovered, and the arms stop 4 pixels short of
    // the frame.
    for (const auto& [color, width] : {std::pair{QColor(Qt::black), 3}, std::pair{QColor(Qt::white), 1}}) {
        APainter.setPen(QPen(color, width));
        APainter.drawLine(box.left() + 4, m.y(), m.x() - 5, m.y());
        APainter.drawLine(m.x() + 5, m.y(), box.right() - 4, m.y());
        APainter.drawLine(m.x(), box.top() + 4, m.x(), m.y() - 5);
        APainter.drawLine(m.x(), m.y() + 5, m.x(), box.bottom() - 4);
    }
}

void TSubjectView::mousePressEvent(QMouseEvent* AEvent) {
    // The view takes focus first, so Tab and the arrows act on this view after a click.
    setFocus(Qt::MouseFocusReason);
    cursor_ = AEvent->position();
    // A middle press, or a left press while Space is held, starts a pan and never picks a handle.
    if (AEvent->button() == Qt::MiddleButton || (AEvent->button() == Qt::LeftButton && spaceHeld_)) {
        panning_ = true;
        panLast_ = AEvent->position();
        setCursor(Qt::ClosedHandCursor);
        return;
    }
    if (AEvent->button() != Qt::LeftButton || !photo_ || !photo_->HasPixels())
        return;
    const TViewTransform t = zoom_.Transform();
    const int handle = HandleAt(corners_, t, planePoint(AEvent->position()), kGrabRadius);
    if (handle < 0)
        return;
    selected_ = handle;
    dragged_ = handle;
    // Taking a handle ends review mode, as the header describes.
    review_ = false;
    dragStart_ = corners_[std::size_t(handle)];
    const TPlanePoint pressed = t.ToPhoto(planePoint(AEvent->position()));
    // The grab offset keeps the handle from jumping to the cursor: a handle at (100, 100) pressed
    // at photo (98, 103) keeps the offset (2, −3) for the whole drag.
    grabOffset_ = {dragStart_.X - pressed.X, dragStart_.Y - pressed.Y};
    // The cursor is hidden because the loupe's crosshair shows the point instead.
    setCursor(Qt::BlankCursor);
    update();
}

void TSubjectView::mouseMoveEvent(QMouseEvent* AEvent) {
    // cursor_ is recorded before any early return, so the loupe follows the cursor on every move.
    cursor_ = AEvent->position();
    if (panning_) {
        // A pan moves by the view-pixel step since the last event.
        const QPointF d = AEvent->position() - panLast_;
        panLast_ = AEvent->position();
        zoom_.Pan(d.x(), d.y());
        photoImageValid_ = false;
        update();
        return;
    }
    if (dragged_ < 0)
        return;
    const TViewTransform t = zoom_.Transform();
    const TPlanePoint p = t.ToPhoto(planePoint(AEvent->position()));
    TPlanePoint to{p.X + grabOffset_.X, p.Y + grabOffset_.Y};
    // Ctrl places freely (desktops take Alt+drag for moving the window, but
    // an Alt pressed once the drag runs reaches the view and works too).
    if (SnapHandle && !(AEvent->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) && t.Scale > 0)
        if (const auto snapped = SnapHandle(to, kSnapRadius / t.Scale))
            to = *snapped;
    // Clamping comes after snapping, so a snap target outside the allowed band still gets pulled
    // back.
    corners_[std::size_t(dragged_)] = ClampHandle(to, photo_->Width(), photo_->Height());
    update();
    if (OnCornersChanging)
        OnCornersChanging();
}

void TSubjectView::mouseReleaseEvent(QMouseEvent* AEvent) {
    // Either button ends a pan. The cursor goes back to the open hand if Space is still held.
    if (panning_ && (AEvent->button() == Qt::MiddleButton || AEvent->button() == Qt::LeftButton)) {
        panning_ = false;
        setCursor(spaceHeld_ ? Qt::OpenHandCursor : Qt::CrossCursor);
        return;
    }
    if (AEvent->button() != Qt::LeftButton || dragged_ < 0)
        return;
    // One OnCornersChanged call per drag makes a whole drag a single undo step, while
    // OnCornersChanging fired on every move.
    dragged_ = -1;
    setCursor(Qt::CrossCursor);
    update();
    if (OnCornersChanged)
        OnCornersChanged("move corner");
}

void TSubjectView::wheelEvent(QWheelEvent* AEvent) {
    // Wheel events without Ctrl are ignored, so the parent receives them.
    if (!(AEvent->modifiers() & Qt::ControlModifier)) {
        AEvent->ignore();
        return;
    }
    const int delta = WheelDelta(AEvent);
    if (delta != 0)
        ZoomBy(delta > 0 ? TZoomView::kZoomStep : 1 / TZoomView::kZoomStep, AEvent->position());
    AEvent->accept();
}

bool TSubjectView::event(QEvent* AEvent) {
    // Tab and Shift+Tab choose a handle instead of moving the focus on.
    if (AEvent->type() == QEvent::KeyPress) {
        // This check sits in event() because QWidget::event uses Tab for focus moves before
        // keyPressEvent would see it. Returning true keeps the focus here.
        auto* key = static_cast<QKeyEvent*>(AEvent);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            selected_ = NextHandle(selected_, key->key() == Qt::Key_Backtab);
            update();
            return true;
        }
    }
    return QWidget::event(AEvent);
}

void TSubjectView::nudge(int dx, int dy) {
    // Nudges need a photo and a selected handle; otherwise the keys do nothing.
    if (!photo_ || !photo_->HasPixels() || selected_ < 0)
        return;
    review_ = false;
    TPlanePoint& c = corners_[std::size_t(selected_)];
    // The step is in whole photo pixels and is clamped like a drag.
    c = ClampHandle({c.X + dx, c.Y + dy}, photo_->Width(), photo_->Height());
    update();
    // Each nudge reports both hooks, so every arrow press becomes its own undo step.
    if (OnCornersChanging)
        OnCornersChanging();
    if (OnCornersChanged)
        OnCornersChanged("nudge corner");
}

void TSubjectView::keyPressEvent(QKeyEvent* AEvent) {
    // Shift makes the arrow keys move 10 photo pixels instead of 1.
    const int step = AEvent->modifiers() & Qt::ShiftModifier ? 10 : 1;
    switch (AEvent->key()) {
    case Qt::Key_Escape:
        if (dragged_ >= 0) {
            // Escape puts back the position saved at the press. Only OnCornersChanging fires, so
            // the cancelled drag adds no undo step.
            corners_[std::size_t(dragged_)] = dragStart_;
            dragged_ = -1;
            setCursor(Qt::CrossCursor);
            update();
            if (OnCornersChanging)
                OnCornersChanging();
            return;
        }
        // An Escape with no drag is passed on to QWidget.
        break;
    case Qt::Key_Space:
        // Auto-repeat is skipped, so holding Space sets the state only once.
        if (!AEvent->isAutoRepeat()) {
            spaceHeld_ = true;
            // The cursor changes only when idle, so it never replaces the closed hand of a pan or
            // the hidden cursor of a drag.
            if (!panning_ && dragged_ < 0)
                setCursor(Qt::OpenHandCursor);
        }
        return;
    case Qt::Key_Left:
        return nudge(-step, 0);
    case Qt::Key_Right:
        return nudge(step, 0);
    case Qt::Key_Up:
        return nudge(0, -step);
    case Qt::Key_Down:
        return nudge(0, step);
    default:
        break;
    }
    QWidget::keyPressEvent(AEvent);
}

void TSubjectView::keyReleaseEvent(QKeyEvent* AEvent) {
    // Releasing Space ends only the pan mode. A pan already running goes on until its button is
    // released.
    if (AEvent->key() == Qt::Key_Space && !AEvent->isAutoRepeat()) {
        spaceHeld_ = false;
        if (!panning_ && dragged_ < 0)
            setCursor(Qt::CrossCursor);
        return;
    }
    QWidget::keyReleaseEvent(AEvent);
}

} // namespace quadrata
