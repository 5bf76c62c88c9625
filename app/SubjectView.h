// The subject view: the upright photo, fitted and zoomable, with four
// labelled handles on the subject's corners joined by the outline. Handles
// are dragged with the mouse (a loupe shows the photo around the handle),
// chosen with Tab / Shift+Tab and moved with the arrow keys; Escape during a
// drag puts the handle back; Ctrl (or Alt) held while dragging turns snapping
// off. Ctrl+wheel zooms about the cursor, Space+drag
// and the middle button pan. The owner hears of every change.
#pragma once

#include "EditBitmapUtils.h"
#include "SubjectPlacement.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

namespace quadrata {

class TSubjectView : public QWidget {
public:
    explicit TSubjectView(QWidget* AParent);

    // The photo shown (owned by the window); call again after it changed.
    void SetPhoto(const TBitmap32* APhoto, TColor ABackground);
    const TQuad& Corners() const { return corners_; }
    // Sets the corners without telling the owner.
    void SetCorners(const TQuad& ACorners);
    // Detected corners the detector is unsure of: the handles are drawn in
    // orange until the user moves one (or new corners are set).
    void SetReview(bool AReview);
    bool Review() const { return review_; }
    int SelectedHandle() const { return selected_; }
    bool Dragging() const { return dragged_ >= 0; }
    // The handle being dragged (-1 none) and the view point of the cursor.
    int DraggedHandle() const { return dragged_; }
    // The loupe's place while a handle is dragged; empty otherwise.
    QRect LoupeGeometry() const;

    TZoomView& Zoom() { return zoom_; }
    const TViewTransform Transform() const { return zoom_.Transform(); }
    // Zoom steps about the view's centre (the keyboard commands) or a point.
    void ZoomBy(double AFactor);
    void ZoomBy(double AFactor, QPointF AAbout);
    void FitToView();
    // Fits the photo and the handles, those outside the photo included.
    void FitToCorners();

    // While a drag or a nudge moves a handle (for the live output).
    std::function<void()> OnCornersChanging;
    // The point a handle dragged to APoint snaps to within ARadius photo
    // pixels, if any; unset, or Ctrl or Alt held: no snapping.
    std::function<std::optional<TPlanePoint>(TPlanePoint APoint, double ARadius)> SnapHandle;
    // How near, in view pixels, a dragged handle snaps.
    static constexpr double kSnapRadius = 8;
    // A finished change worth an undo step, named by what was done.
    std::function<void(const std::string&)> OnCornersChanged;

    // Shown while there is no photo.
    QString EmptyHint;

    // Handle captions, in corner order (top-left, top-right, bottom-left, bottom-right).
    static const char* const kHandleNames[4];

protected:
    void paintEvent(QPaintEvent* AEvent) override;
    void resizeEvent(QResizeEvent* AEvent) override;
    void mousePressEvent(QMouseEvent* AEvent) override;
    void mouseMoveEvent(QMouseEvent* AEvent) override;
    void mouseReleaseEvent(QMouseEvent* AEvent) override;
    void wheelEvent(QWheelEvent* AEvent) override;
    void keyPressEvent(QKeyEvent* AEvent) override;
    void keyReleaseEvent(QKeyEvent* AEvent) override;
    bool event(QEvent* AEvent) override;

private:
    void updateSizes();
    void renderPhoto();
    void nudge(int dx, int dy);
    void drawLoupe(QPainter& APainter);

    const TBitmap32* photo_ = nullptr;
    TColor background_ = clWhite;
    TZoomView zoom_;
    TQuad corners_{};
    bool review_ = false;
    int selected_ = 0;
    int dragged_ = -1;
    TPlanePoint dragStart_{};  // the handle's place when the drag began
    TPlanePoint grabOffset_{}; // photo offset between the press and the handle
    QPointF cursor_;
    bool spaceHeld_ = false;
    bool panning_ = false;
    QPointF panLast_;
    // The photo as drawn at the current zoom, rebuilt when the view changes.
    QImage photoImage_;
    bool photoImageValid_ = false;
};

} // namespace quadrata
