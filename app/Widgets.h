// The widgets the program's windows are built from: the two drawing surfaces
// and the five overlays of the main window, and the owner-drawn list and
// colour button of the parameters window. They only report their events;
// what happens is decided by their owner.
#pragma once

#include "ImagingTypes.h"

#include <QColor>
#include <QComboBox>
#include <QPushButton>
#include <QWidget>

#include <functional>

class QPainter;

namespace quadrata {

// A drawing surface that hands its paint, resize, double-click and wheel
// events to its owner.
class TPaintBox : public QWidget {
public:
    explicit TPaintBox(QWidget* AParent);

    std::function<void(QPainter&)> OnPaint;
    std::function<void()> OnResize;
    std::function<void()> OnDblClick;
    std::function<void(Qt::KeyboardModifiers, int)> OnMouseWheel;
    // Where the wheel event being handled points, in the box's coordinates.
    QPoint WheelPos;

protected:
    void paintEvent(QPaintEvent* AEvent) override;
    void resizeEvent(QResizeEvent* AEvent) override;
    void mouseDoubleClickEvent(QMouseEvent* AEvent) override;
    void wheelEvent(QWheelEvent* AEvent) override;
};

// A rectangle outline 2 pixels wide with no fill, laid over the source view.
// A dashed shape draws its outline in black and white dashes so it shows on
// any picture.
class TShape : public QWidget {
public:
    TShape(QWidget* AParent, const QString& AName, QColor AColor, bool ADashed);

    TRect Bounds() const;
    void SetBounds(const TRect& ARect);

    std::function<void(TShape*, QMouseEvent*)> OnMouseDown;
    std::function<void(TShape*, QMouseEvent*)> OnMouseMove;
    std::function<void(TShape*, QMouseEvent*)> OnMouseUp;
    // Wheel events the shape consumes; without a handler they go to the view below.
    std::function<void(TShape*, Qt::KeyboardModifiers, int)> OnMouseWheel;
    // Where the wheel event being handled points, in the parent's coordinates.
    QPoint WheelPos;

protected:
    void paintEvent(QPaintEvent* AEvent) override;
    void mousePressEvent(QMouseEvent* AEvent) override;
    void mouseMoveEvent(QMouseEvent* AEvent) override;
    void mouseReleaseEvent(QMouseEvent* AEvent) override;
    void wheelEvent(QWheelEvent* AEvent) override;

private:
    QColor color_;
    bool dashed_;
};

// How one entry of an owner-drawn list is drawn: the entry's index and text,
// the rectangle, and whether it is drawn highlighted.
using TDrawItemEvent = std::function<void(QPainter&, const QRect&, int, const QString&, bool)>;

// A drop-down list whose entries (in the list and on its face) are drawn by
// its owner, with a fixed entry height.
class TOwnerDrawComboBox : public QComboBox {
public:
    TOwnerDrawComboBox(QWidget* AParent, int AItemHeight);
    TDrawItemEvent OnDrawItem;
    int ItemHeight() const { return itemHeight_; }

protected:
    void paintEvent(QPaintEvent* AEvent) override;

private:
    int itemHeight_;
};

// A button that shows its colour in a small square and lets the user choose
// another through the colour chooser.
class TColorButton : public QPushButton {
public:
    explicit TColorButton(QWidget* AParent);
    TColor ButtonColor() const { return color_; }
    // Sets the colour; OnColorChanged runs when it differs from the old one.
    void SetButtonColor(TColor AColor);
    std::function<void()> OnColorChanged;

protected:
    void paintEvent(QPaintEvent* AEvent) override;

private:
    TColor color_ = clWhite;
};

// The empty view's hint: AText centred in ARect, wrapped when narrow, in a
// grey that shows on ABackground.
void DrawEmptyViewHint(QPainter& APainter, const QRect& ARect, QColor ABackground, const QString& AText);

// The wheel delta of an event: vertical, or horizontal when the platform
// turned a Shift+wheel into a horizontal one.
int WheelDelta(const QWheelEvent* AEvent);

} // namespace quadrata
