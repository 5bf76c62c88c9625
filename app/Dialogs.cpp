#include "Dialogs.h"

#include "QtBridge.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QMessageBox>

namespace quadrata {

namespace {

std::optional<QString> runFileDialog(QWidget* parent, const TFileDialogRequest& r, QFileDialog::AcceptMode mode) {
    QFileDialog dialog(parent, r.Title, r.Folder);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setNameFilters(r.Filters);
    dialog.setDefaultSuffix(r.DefaultSuffix);
    dialog.setViewMode(QFileDialog::Detail);
    dialog.setSizeGripEnabled(true);
    if (!r.FileName.isEmpty())
        dialog.selectFile(r.FileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().front();
}

} // namespace

bool TQtDialogs::AskYesNo(const QString& ATitle, const QString& AText) {
    return QMessageBox::question(parent_, ATitle, AText, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) ==
           QMessageBox::Yes;
}

bool TQtDialogs::AskOkCancel(const QString& ATitle, const QString& AText) {
    QMessageBox box(QMessageBox::Warning, ATitle, AText, QMessageBox::Ok | QMessageBox::Cancel, parent_);
    box.setDefaultButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Ok;
}

void TQtDialogs::ShowMessage(const QString& AText) {
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(), AText, QMessageBox::Ok, parent_);
    box.exec();
}

void TQtDialogs::ShowError(const QString& AText) {
    QMessageBox::critical(parent_, QApplication::applicationDisplayName(), AText);
}

std::optional<QString> TQtDialogs::GetOpenFileName(const TFileDialogRequest& ARequest) {
    return runFileDialog(parent_, ARequest, QFileDialog::AcceptOpen);
}

std::optional<QString> TQtDialogs::GetSaveFileName(const TFileDialogRequest& ARequest) {
    return runFileDialog(parent_, ARequest, QFileDialog::AcceptSave);
}

std::optional<TColor> TQtDialogs::ChooseColor(TColor ACurrent, const TCustomColors& ACustomColors) {
    int index = 0;
    for (const auto& entry : ACustomColors) {
        if (index >= QColorDialog::customCount())
            break;
        QColorDialog::setCustomColor(index++, ColorToQColor(entry.second));
    }
    const QColor chosen = QColorDialog::getColor(ColorToQColor(ACurrent), parent_);
    if (!chosen.isValid())
        return std::nullopt;
    return QColorToColor(chosen);
}

} // namespace quadrata
