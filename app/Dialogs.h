// Every modal question, message and chooser the main window shows goes
// through this interface, so tests can answer them without a person.
#pragma once

#include "ImagingTypes.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

class QWidget;

namespace quadrata {

struct TFileDialogRequest {
    QString Title;
    QString Folder;
    QString FileName;
    QString DefaultSuffix; // without the dot
    QStringList Filters;   // "JPEG Files (*.jpg *.jpeg)" style entries
};

// Named custom colours of the colour chooser ("ColorA" ... "ColorT").
using TCustomColors = std::vector<std::pair<QString, TColor>>;

// What a colour chooser keeps between openings: its colour and custom colours.
struct TColorDialog {
    TColor Color = clWhite;
    TCustomColors CustomColors;
};

class TDialogs {
public:
    virtual ~TDialogs() = default;
    // Yes/No with a question icon, Yes the default; true for Yes.
    virtual bool AskYesNo(const QString& ATitle, const QString& AText) = 0;
    // OK/Cancel with a warning icon, Cancel the default; true for OK.
    virtual bool AskOkCancel(const QString& ATitle, const QString& AText) = 0;
    // A plain message with an OK button.
    virtual void ShowMessage(const QString& AText) = 0;
    // The application's error report for a failed command.
    virtual void ShowError(const QString& AText) = 0;
    // An existing file to open, or nothing when cancelled.
    virtual std::optional<QString> GetOpenFileName(const TFileDialogRequest& ARequest) = 0;
    // A file name to save to (the dialog asks before overwriting), or nothing.
    virtual std::optional<QString> GetSaveFileName(const TFileDialogRequest& ARequest) = 0;
    // A colour ($00BBGGRR), or nothing when cancelled.
    virtual std::optional<TColor> ChooseColor(TColor ACurrent, const TCustomColors& ACustomColors) = 0;
};

// The real dialogs of the platform, parented to AParent.
class TQtDialogs final : public TDialogs {
public:
    explicit TQtDialogs(QWidget* AParent) : parent_(AParent) {}
    bool AskYesNo(const QString& ATitle, const QString& AText) override;
    bool AskOkCancel(const QString& ATitle, const QString& AText) override;
    void ShowMessage(const QString& AText) override;
    void ShowError(const QString& AText) override;
    std::optional<QString> GetOpenFileName(const TFileDialogRequest& ARequest) override;
    std::optional<QString> GetSaveFileName(const TFileDialogRequest& ARequest) override;
    std::optional<TColor> ChooseColor(TColor ACurrent, const TCustomColors& ACustomColors) override;
    void SetParent(QWidget* AParent) { parent_ = AParent; }

private:
    // The window a dialog is put in front of: the active window of the
    // program, else the main window.
    QWidget* dialogParent() const;
    QWidget* parent_;
};

} // namespace quadrata
