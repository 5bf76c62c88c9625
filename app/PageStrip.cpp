/*
 * A page list widget that shows one entry per page and passes the user's actions out through the
 * OnChosen and OnMoved callbacks. SetCount and ShowCurrent change rows from code. While they do,
 * they set quiet_, so the currentRowChanged signals they cause never reach OnChosen. Reorders are
 * read from the model's rowsMoved signal and turned into a source index and a final index.
 * SetEntry updates each entry in place and only touches the parts that differ.
 */
#include "PageStrip.h"

#include <QAbstractItemModel>

namespace quadrata {

TPageStrip::TPageStrip(QWidget* AParent) : QListWidget(AParent) {
    setObjectName(QStringLiteral("PageStrip"));
    setViewMode(QListView::ListMode);
    setIconSize(QSize(96, 96));
    setDragDropMode(QAbstractItemView::InternalMove);
    setDefaultDropAction(Qt::MoveAction);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWordWrap(true);
    setFixedWidth(200);
    // The views keep the keyboard: PgUp/PgDn and the handles' keys work there.
    setFocusPolicy(Qt::ClickFocus);
    connect(this, &QListWidget::currentRowChanged, this, [this](int ARow) {
        // A negative row means no current item, for example after the list is emptied, so it is
        // not passed on.
        if (!quiet_ && ARow >= 0 && OnChosen)
            OnChosen(std::size_t(ARow));
    });
    connect(model(), &QAbstractItemModel::rowsMoved, this,
            [this](const QModelIndex&, int AStart, int, const QModelIndex&, int ARow) {
                // A row moved down lands before ARow, which counts it still.
                const int to = ARow > AStart ? ARow - 1 : ARow;
                // Dropping a row just below itself gives ARow = AStart + 1, so to equals AStart
                // and nothing is reported.
                if (OnMoved && to != AStart)
                    OnMoved(std::size_t(AStart), std::size_t(to));
            });
}

void TPageStrip::SetCount(int ACount) {
    // Removing the current item or adding the first one changes the current row, and that must not
    // look like a user choice.
    quiet_ = true;
    while (count() > ACount)
        delete takeItem(count() - 1);
    while (count() < ACount)
        addItem(new QListWidgetItem);
    quiet_ = false;
}

void TPageStrip::SetEntry(int AIndex, const QPixmap& AThumbnail, const QString& AText, const QString& ATip) {
    QListWidgetItem* entry = item(AIndex);
    if (!entry)
        return;
    // Only what changed is set: every change relays the strip out.
    constexpr int kThumbnailKey = Qt::UserRole + 1;
    // The stored cache key skips rebuilding the icon when the same pixmap comes again. A null
    // thumbnail leaves the old icon in place.
    if (!AThumbnail.isNull() && entry->data(kThumbnailKey).toLongLong() != AThumbnail.cacheKey()) {
        entry->setIcon(QIcon(AThumbnail));
        entry->setData(kThumbnailKey, AThumbnail.cacheKey());
    }
    if (entry->text() != AText)
        entry->setText(AText);
    if (entry->toolTip() != ATip)
        entry->setToolTip(ATip);
}

void TPageStrip::ShowCurrent(int AIndex) {
    quiet_ = true;
    setCurrentRow(AIndex);
    // When AIndex is out of range, item returns null and the scroll is skipped.
    if (QListWidgetItem* entry = item(AIndex))
        scrollToItem(entry);
    quiet_ = false;
}

} // namespace quadrata
