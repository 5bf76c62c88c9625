// Make All's question: the folder the pages go to and the pattern of their
// names, with a button to choose the folder.
#include "Dialogs.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace quadrata {

// Runs a modal dialog filled from ACurrent. Cancel or closing the window gives nullopt; OK gives
// both fields trimmed of surrounding whitespace, which may leave either empty.
std::optional<TMakeAllChoice> TQtDialogs::AskMakeAll(const TMakeAllChoice& ACurrent) {
    QDialog dialog(dialogParent());
    dialog.setWindowTitle(QCoreApplication::translate("Messages", "すべてのページを作成して保存"));
    auto* form = new QFormLayout(&dialog);
    auto* folder = new QLineEdit(ACurrent.Folder, &dialog);
    folder->setObjectName(QStringLiteral("MakeAllFolder"));
    folder->setMinimumWidth(320);
    auto* browse = new QPushButton(QCoreApplication::translate("Messages", "参照..."), &dialog);
    // The lambda captures the dialog by reference, which is sound because it can only fire while
    // exec() runs inside this function. The picker opens at the folder text as it currently
    // stands.
    QObject::connect(browse, &QPushButton::clicked, &dialog, [&dialog, folder] {
        const QString chosen = QFileDialog::getExistingDirectory(
            &dialog, QCoreApplication::translate("Messages", "保存先のフォルダー"), folder->text());
        // A cancelled picker returns an empty string, which leaves the typed folder unchanged.
        if (!chosen.isEmpty())
            folder->setText(chosen);
    });
    auto* folderRow = new QHBoxLayout;
    // The stretch factor of 1 gives the line edit all extra width while the button keeps its size.
    folderRow->addWidget(folder, 1);
    folderRow->addWidget(browse);
    form->addRow(QCoreApplication::translate("Messages", "フォルダー:"), folderRow);
    auto* pattern = new QLineEdit(ACurrent.Pattern, &dialog);
    pattern->setObjectName(QStringLiteral("MakeAllPattern"));
    form->addRow(QCoreApplication::translate("Messages", "ファイル名:"), pattern);
    form->addRow(new QLabel(
        QCoreApplication::translate("Messages", "{n} ページ番号、{n:3} 3桁のページ番号、{name} 元のファイル名"),
        &dialog));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    // The line edits are children of the dialog and die with it at scope end, so their text is
    // read here, before returning.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return TMakeAllChoice{folder->text().trimmed(), pattern->text().trimmed()};
}

} // namespace quadrata
