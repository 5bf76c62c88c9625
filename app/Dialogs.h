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

// Make All's choice: the folder the pages go to and the pattern of their
// names ("{n}", "{n:3}" the page number, "{name}" the source's name).
struct TMakeAllChoice {
    QString Folder;
    QString Pattern;
};

// Named custom colours of the colour chooser ("ColorA" ... "ColorT").
using TCustomColors = std::vector<std::pair<QString, TColor>>;

// A subject's real size: width and height in millimetres, and the unit the
// user gave them in (0 mm, 1 cm, 2 inches), which the print resolution uses.
struct TRealSizeChoice {
    double WidthMm = 210;
    double HeightMm = 297;
    int Unit = 0;
    friend bool operator==(const TRealSizeChoice&, const TRealSizeChoice&) = default;
};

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
    // One or more existing files to open, or nothing when cancelled; a
    // chooser that picks one file at a time answers with that one.
    virtual std::optional<QStringList> GetOpenFileNames(const TFileDialogRequest& ARequest) {
        const std::optional<QString> one = GetOpenFileName(ARequest);
        return one ? std::optional<QStringList>(QStringList{*one}) : std::nullopt;
    }
    // A file name to save to (the dialog asks before overwriting), or nothing.
    virtual std::optional<QString> GetSaveFileName(const TFileDialogRequest& ARequest) = 0;
    // A colour ($00BBGGRR), or nothing when cancelled.
    virtual std::optional<TColor> ChooseColor(TColor ACurrent, const TCustomColors& ACustomColors) = 0;
    // The subject's real size, starting from ACurrent, or nothing when
    // cancelled (what a chooser without this question answers).
    virtual std::optional<TRealSizeChoice> AskRealSize(const TRealSizeChoice& /*ACurrent*/) { return std::nullopt; }
    // Save as PDF's question: the OCR languages ("eng+jpn"; empty for no
    // text layer), starting from ACurrent, or nothing when cancelled.
    virtual std::optional<QString> AskPdfOcrLanguages(const QString& /*ACurrent*/) { return std::nullopt; }
    // Make All's folder and name pattern, starting from ACurrent, or nothing
    // when cancelled.
    virtual std::optional<TMakeAllChoice> AskMakeAll(const TMakeAllChoice& /*ACurrent*/) { return std::nullopt; }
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
    std::optional<QStringList> GetOpenFileNames(const TFileDialogRequest& ARequest) override;
    std::optional<QString> GetSaveFileName(const TFileDialogRequest& ARequest) override;
    std::optional<TColor> ChooseColor(TColor ACurrent, const TCustomColors& ACustomColors) override;
    std::optional<TRealSizeChoice> AskRealSize(const TRealSizeChoice& ACurrent) override;
    std::optional<QString> AskPdfOcrLanguages(const QString& ACurrent) override;       // in PdfSave.cpp
    std::optional<TMakeAllChoice> AskMakeAll(const TMakeAllChoice& ACurrent) override; // in MakeAllDialog.cpp
    void SetParent(QWidget* AParent) { parent_ = AParent; }

private:
    // The window a dialog is put in front of: the active window of the
    // program, else the main window.
    QWidget* dialogParent() const;
    QWidget* parent_;
};

} // namespace quadrata
