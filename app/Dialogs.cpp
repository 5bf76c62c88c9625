/*
 * Implements the dialog interface with Qt's modal dialogs. Each dialog is parented through
 * dialogParent, which prefers the focused top-level window when it is the main window or is owned
 * by it, and falls back to the main window otherwise. Message boxes go through runBox, which
 * widens the box to its title before running it. The three file choosers share one configured
 * QFileDialog helper; the real-size question converts between millimetres and the chosen unit; the
 * colour chooser loads the custom colours before asking.
 */
#include "Dialogs.h"

#include "Application.h"
#include "QtBridge.h"

#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QMessageBox>
#include <QWindow>

#include <algorithm>

namespace quadrata {

namespace {

// Window decorations take about this much of a title bar besides the title.
constexpr int kTitleBarExtra = 140;

// A message box is as narrow as its text; a window manager then cuts its
// title short. A row as wide as the title keeps the title readable.
void fitTitle(QMessageBox& ABox) {
    // When the box's layout is not a grid, nothing is added and the box keeps its natural width.
    auto* grid = qobject_cast<QGridLayout*>(ABox.layout());
    if (!grid)
        return;
    // The title's text width plus the decoration allowance: a title 200 pixels wide gives a
    // 340-pixel row.
    const int width = ABox.fontMetrics().horizontalAdvance(ABox.windowTitle()) + kTitleBarExtra;
    // The spacer goes in a new row spanning every column, with zero fixed height so the box does
    // not grow taller.
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                  grid->columnCount());
}

int runBox(QMessageBox& ABox) {
    fitTitle(ABox);
    return ABox.exec();
}

std::optional<QStringList> runFileDialog(QWidget* parent, const TFileDialogRequest& r, QFileDialog::AcceptMode mode,
                                         QFileDialog::FileMode fileMode) {
    QFileDialog dialog(parent, r.Title, r.Folder);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(fileMode);
    dialog.setNameFilters(r.Filters);
    dialog.setDefaultSuffix(r.DefaultSuffix);
    dialog.setViewMode(QFileDialog::Detail);
    dialog.setSizeGripEnabled(true);
    if (!r.FileName.isEmpty())
        dialog.selectFile(r.FileName);
    // A cancel and an empty selection both give nullopt, so callers may take front() of the list
    // without checking.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles();
}

} // namespace

QWidget* TQtDialogs::dialogParent() const {
    // A question asked from the parameters window (the fringe colour) belongs
    // to it, so the window manager keeps the dialog above it. Qt counts a
    // tool window's owner as the active window; the window with the keyboard
    // focus is the one the user works in.
    QWidget* active = nullptr;
    // Finds the top-level widget whose native window has the keyboard focus; it stays null when no
    // window of the program has it.
    if (const QWindow* focus = QGuiApplication::focusWindow()) {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->windowHandle() == focus)
                active = top;
        }
    }
    // Only the main window and the windows it owns count.
    for (QWidget* owner = active; owner && parent_; owner = owner->parentWidget()) {
        if (owner == parent_)
            return active;
    }
    // A focused window that the main window does not own, or no focused window at all, gives the
    // main window.
    return parent_;
}

bool TQtDialogs::AskYesNo(const QString& ATitle, const QString& AText) {
    QMessageBox box(QMessageBox::Question, ATitle, AText, QMessageBox::Yes | QMessageBox::No, dialogParent());
    box.setDefaultButton(QMessageBox::Yes);
    return runBox(box) == QMessageBox::Yes;
}

bool TQtDialogs::AskOkCancel(const QString& ATitle, const QString& AText) {
    QMessageBox box(QMessageBox::Warning, ATitle, AText, QMessageBox::Ok | QMessageBox::Cancel, dialogParent());
    box.setDefaultButton(QMessageBox::Cancel);
    return runBox(box) == QMessageBox::Ok;
}

void TQtDialogs::ShowMessage(const QString& AText) {
    QMessageBox box(QMessageBox::NoIcon, AppTitle(), AText, QMessageBox::Ok, dialogParent());
    runBox(box);
}

void TQtDialogs::ShowError(const QString& AText) {
    QMessageBox box(QMessageBox::Critical, AppTitle(), AText, QMessageBox::Ok, dialogParent());
    runBox(box);
}

std::optional<QString> TQtDialogs::GetOpenFileName(const TFileDialogRequest& ARequest) {
    const auto chosen = runFileDialog(dialogParent(), ARequest, QFileDialog::AcceptOpen, QFileDialog::ExistingFile);
    return chosen ? std::optional<QString>(chosen->front()) : std::nullopt;
}

std::optional<QStringList> TQtDialogs::GetOpenFileNames(const TFileDialogRequest& ARequest) {
    return runFileDialog(dialogParent(), ARequest, QFileDialog::AcceptOpen, QFileDialog::ExistingFiles);
}

std::optional<QString> TQtDialogs::GetSaveFileName(const TFileDialogRequest& ARequest) {
    const auto chosen = runFileDialog(dialogParent(), ARequest, QFileDialog::AcceptSave, QFileDialog::AnyFile);
    return chosen ? std::optional<QString>(chosen->front()) : std::nullopt;
}

std::optional<TRealSizeChoice> TQtDialogs::AskRealSize(const TRealSizeChoice& ACurrent) {
    QDialog dialog(dialogParent());
    dialog.setWindowTitle(QCoreApplication::translate("Messages", "実寸"));
    auto* form = new QFormLayout(&dialog);
    // Millimetres per unit, indexed by the unit numbers 0 mm, 1 cm and 2 inches.
    static constexpr double kUnitMm[] = {1, 10, 25.4};
    // A stored unit outside 0 to 2 is clamped, so the index into kUnitMm stays in range.
    const int unit = std::clamp(ACurrent.Unit, 0, 2);
    auto* unitList = new QComboBox(&dialog);
    unitList->addItems({QStringLiteral("mm"), QStringLiteral("cm"), QStringLiteral("in")});
    unitList->setCurrentIndex(unit);
    auto makeBox = [&](double AMm) {
        auto* box = new QDoubleSpinBox(&dialog);
        box->setDecimals(2);
        box->setRange(0.01, 100000);
        // Values are shown in the current unit: 210 mm with unit 1 shows 21.00, and the 0.01 to
        // 100000 range applies to that shown value.
        box->setValue(AMm / kUnitMm[unit]);
        return box;
    };
    QDoubleSpinBox* width = makeBox(ACurrent.WidthMm);
    QDoubleSpinBox* height = makeBox(ACurrent.HeightMm);
    width->setObjectName(QStringLiteral("RealWidth"));
    height->setObjectName(QStringLiteral("RealHeight"));
    form->addRow(QCoreApplication::translate("Messages", "幅:"), width);
    form->addRow(QCoreApplication::translate("Messages", "高さ:"), height);
    form->addRow(QCoreApplication::translate("Messages", "単位:"), unitList);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // The unit read at OK is the one used: the boxes are not rescaled when the list changes, so 21
    // shown in cm and then switched to inches gives 21 × 25.4 = 533.4 mm.
    const double mm = kUnitMm[unitList->currentIndex()];
    return TRealSizeChoice{width->value() * mm, height->value() * mm, unitList->currentIndex()};
}

std::optional<TColor> TQtDialogs::ChooseColor(TColor ACurrent, const TCustomColors& ACustomColors) {
    int index = 0;
    // Colours are set in list order into the dialog's custom slots; the names are not used,
    // entries beyond customCount() are skipped, and slots after the list keep their earlier
    // colours.
    for (const auto& entry : ACustomColors) {
        if (index >= QColorDialog::customCount())
            break;
        QColorDialog::setCustomColor(index++, ColorToQColor(entry.second));
    }
    const QColor chosen = QColorDialog::getColor(ColorToQColor(ACurrent), dialogParent());
    // Qt's getColor returns an invalid colour when the dialog is cancelled.
    if (!chosen.isValid())
        return std::nullopt;
    return QColorToColor(chosen);
}

} // namespace quadrata
