// The strip of page thumbnails beside the views when a stack is open: one
// entry a page, in order, with its number, name and state; a click shows a
// page, a drag reorders the stack.
#pragma once

#include <QListWidget>

#include <cstddef>
#include <functional>

namespace quadrata {

class TPageStrip : public QListWidget {
    Q_OBJECT

public:
    explicit TPageStrip(QWidget* AParent = nullptr);

    // A page was chosen (clicked, or moved to with the keys in the strip).
    std::function<void(std::size_t)> OnChosen;
    // A page was dragged from one position to another.
    std::function<void(std::size_t, std::size_t)> OnMoved;

    // Sets entry AIndex: its picture, its text and tooltip.
    void SetEntry(int AIndex, const QPixmap& AThumbnail, const QString& AText, const QString& ATip);
    // Makes the strip hold ACount entries (new ones empty).
    void SetCount(int ACount);
    // Marks the page shown without telling OnChosen.
    void ShowCurrent(int AIndex);

private:
    bool quiet_ = false;
};

} // namespace quadrata
