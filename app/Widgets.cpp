/*
 * Small Qt widgets that pass painting and input to std::function hooks their owners set: a paint
 * box, an outlined rectangle shape, a combo box whose entries the owner draws, and a button
 * showing a colour. Each hook is optional: an unset one means nothing is drawn or called, and
 * wheel events are then ignored and passed on. Two helpers draw a hint text in an empty view and
 * reduce a wheel event to one signed delta.
 */
#include "Widgets.h"

#include "QtBridge.h"

#include <QAbstractItemDelegate>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QWheelEvent>

namespace quadrata {

namespace {

constexpr int kOutlineWidth = 2;
constexpr int kColorSquare = 16;

// Draws the popup entries of an owner-drawn list through the list's handler.
class TOwnerDrawDelegate final : public QAbstractItemDelegate {
public:
    // The list is the delegate's parent, so the list owns and deletes it.
    explicit TOwnerDrawDelegate(TOwnerDrawComboBox* AList) : QAbstractItemDelegate(AList), list_(AList) {}
    void paint(QPainter* APainter, const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override {
        if (!list_->OnDrawItem)
            return;
        // Save and restore keep the handler's pen and font changes from reaching the next entry.
        APainter->save();
        APainter->setFont(AOption.font);
        // Hover counts as selected, so the entry under the mouse is drawn highlighted.
        const bool selected = AOption.state & (QStyle::State_Selected | QStyle::State_MouseOver);
        list_->OnDrawItem(*APainter, AOption.rect, AIndex.row(), AIndex.data(Qt::DisplayRole).toString(), selected);
        APainter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem& AOption, const QModelIndex&) const override {
        // Each entry gets the list's fixed item height; the width comes from the view.
        return QSize(AOption.rect.width(), list_->ItemHeight());
    }

private:
    TOwnerDrawComboBox* list_;
};

} // namespace

void DrawEmptyViewHint(QPainter& APainter, const QRect& ARect, QColor ABackground, const QString& AText) {
    APainter.save();
    // A grey is picked to contrast with the background: a dark grey on light backgrounds
    // (lightness above 128), a light grey on dark ones.
    APainter.setPen(ABackground.lightness() > 128 ? QColor(110, 110, 110) : QColor(170, 170, 170));
    QFont font = APainter.font();
    font.setPointSizeF(font.pointSizeF() * 1.2);
    APainter.setFont(font);
    // The text is kept 16 pixels from each edge and wrapped.
    APainter.drawText(ARect.adjusted(16, 16, -16, -16), Qt::AlignCenter | Qt::TextWordWrap, AText);
    APainter.restore();
}

int WheelDelta(const QWheelEvent* AEvent) {
    const QPoint d = AEvent->angleDelta();
    // The vertical delta is used; the horizontal delta is used only when the vertical one is zero.
    return d.y() != 0 ? d.y() : d.x();
}

TPaintBox::TPaintBox(QWidget* AParent) : QWidget(AParent) {
    // The owner paints every pixel; Qt need not clear the surface first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TPaintBox::paintEvent(QPaintEvent*) {
    if (!OnPaint)
        return;
    QPainter painter(this);
    OnPaint(painter);
}

void TPaintBox::resizeEvent(QResizeEvent* AEvent) {
    QWidget::resizeEvent(AEvent);
    if (OnResize)
        OnResize();
}

void TPaintBox::mouseDoubleClickEvent(QMouseEvent* AEvent) {
    if (OnDblClick && AEvent->button() == Qt::LeftButton)
        OnDblClick();
}

void TPaintBox::wheelEvent(QWheelEvent* AEvent) {
    if (!OnMouseWheel) {
        AEvent->ignore();
        return;
    }
    AEvent->accept();
    // WheelPos is stored in the box's own coordinates before the handler runs, so the handler can
    // read it.
    WheelPos = AEvent->position().toPoint();
    OnMouseWheel(AEvent->modifiers(), WheelDelta(AEvent));
}

TShape::TShape(QWidget* AParent, const QString& AName, QColor AColor, bool ADashed)
    : QWidget(AParent), color_(AColor), dashed_(ADashed) {
    setObjectName(AName);
    // Hover moves set the frame's cursor, so moves arrive without a button too.
    setMouseTracking(true);
}

TRect TShape::Bounds() const {
    const QRect g = geometry();
    // Right and bottom are x + width and y + height, one past the last pixel, matching the Width()
    // and Height() that SetBounds uses.
    return Rect(g.x(), g.y(), g.x() + g.width(), g.y() + g.height());
}

void TShape::SetBounds(const TRect& ARect) {
    setGeometry(ARect.Left, ARect.Top, ARect.Width(), ARect.Height());
}

void TShape::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The rectangle is inset by half the pen width so the 2-pixel stroke lies wholly inside the
    // widget: a 100-pixel side runs from 1 to 99.
    const QRectF outline =
        QRectF(rect()).adjusted(kOutlineWidth / 2.0, kOutlineWidth / 2.0, -kOutlineWidth / 2.0, -kOutlineWidth / 2.0);
    if (!dashed_) {
        painter.setPen(QPen(color_, kOutlineWidth, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        painter.drawRect(outline);
        return;
    }
    // Black under white dashes: one of the two always contrasts with the
    // picture, where an inverted line would vanish over middle grey.
    painter.setPen(QPen(Qt::black, kOutlineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.drawRect(outline);
    QPen dashes(color_, kOutlineWidth, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    // Dash lengths count in pen widths, so at width 2 the dashes and gaps are each 6 pixels.
    dashes.setDashPattern({3, 3});
    painter.setPen(dashes);
    painter.drawRect(outline);
}

void TShape::mousePressEvent(QMouseEvent* AEvent) {
    // Accepting the event keeps the press from also reaching the parent.
    AEvent->accept();
    if (OnMouseDown)
        OnMouseDown(this, AEvent);
}

void TShape::mouseMoveEvent(QMouseEvent* AEvent) {
    AEvent->accept();
    if (OnMouseMove)
        OnMouseMove(this, AEvent);
}

void TShape::mouseReleaseEvent(QMouseEvent* AEvent) {
    AEvent->accept();
    if (OnMouseUp)
        OnMouseUp(this, AEvent);
}

void TShape::wheelEvent(QWheelEvent* AEvent) {
    if (!OnMouseWheel) {
        AEvent->ignore();
        return;
    }
    AEvent->accept();
    // Unlike TPaintBox, WheelPos is mapped into the parent's coordinates.
    WheelPos = mapToParent(AEvent->position().toPoint());
    OnMouseWheel(this, AEvent->modifiers(), WheelDelta(AEvent));
}

TOwnerDrawComboBox::TOwnerDrawComboBox(QWidget* AParent, int AItemHeight)
    : QComboBox(AParent), itemHeight_(AItemHeight) {
    setEditable(false);
    setItemDelegate(new TOwnerDrawDelegate(this));
}

void TOwnerDrawComboBox::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // Text and icon are cleared so the style draws only the frame and arrow. The handler then
    // draws the current entry into the edit field, never marked selected.
    option.currentText.clear();
    option.currentIcon = QIcon();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    if (!OnDrawItem || currentIndex() < 0)
        return;
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    painter.save();
    OnDrawItem(painter, field, currentIndex(), itemText(currentIndex()), false);
    painter.restore();
}

TColorButton::TColorButton(QWidget* AParent) : QPushButton(AParent) {
    setMinimumSize(kColorSquare + 12, kColorSquare + 8);
}

void TColorButton::SetButtonColor(TColor AColor) {
    // Setting the same colour does nothing, so OnColorChanged fires only on a real change.
    if (AColor == color_)
        return;
    color_ = AColor;
    update();
    if (OnColorChanged)
        OnColorChanged();
}

void TColorButton::paintEvent(QPaintEvent* AEvent) {
    QPushButton::paintEvent(AEvent);
    QPainter painter(this);
    QRect square(0, 0, kColorSquare, kColorSquare);
    square.moveCenter(rect().center());
    painter.fillRect(square, ColorToQColor(color_));
    painter.setPen(palette().color(QPalette::WindowText));
    // The outline is shrunk by one because drawRect with a 1-pixel pen covers one pixel past the
    // width and height.
    painter.drawRect(square.adjusted(0, 0, -1, -1));
}

} // namespace quadrata
