// A main window under test: scripted answers to its questions, a settings
// file of its own, and helpers to drive the overlays with the mouse.
#pragma once

#include "Dialogs.h"
#include "EditBitmapUtils.h"
#include "MainForm.h"
#include "ParamsForm.h"
#include "Widgets.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// Failed comparisons of texts print the text, not its bytes.
inline void PrintTo(const QString& AText, std::ostream* AOut) {
    *AOut << '"' << AText.toStdString() << '"';
}

namespace quadrata::test {

// Answers the window's questions from queues and records what it showed.
class TScriptedDialogs final : public TDialogs {
public:
    std::deque<bool> YesNoAnswers;
    std::deque<bool> OkCancelAnswers;
    QStringList OpenAnswers;            // an empty name cancels the dialog
    QList<QStringList> OpenManyAnswers; // several files at once, taken before OpenAnswers
    std::deque<std::optional<TColor>> ColorAnswers;
    std::deque<std::optional<TRealSizeChoice>> RealSizeAnswers; // nullopt: Cancel
    TRealSizeChoice LastRealSizeStart;
    QStringList Questions; // "title|text"
    QStringList Messages;
    QStringList Errors;
    TFileDialogRequest LastOpenRequest;
    QStringList SaveAnswers; // an empty name cancels the dialog
    TFileDialogRequest LastSaveRequest;
    int SaveDialogs = 0;

    bool AskYesNo(const QString& ATitle, const QString& AText) override {
        Questions << ATitle + QLatin1Char('|') + AText;
        if (YesNoAnswers.empty()) {
            ADD_FAILURE() << "unexpected yes/no question: " << AText.toStdString();
            return false;
        }
        const bool a = YesNoAnswers.front();
        YesNoAnswers.pop_front();
        return a;
    }
    bool AskOkCancel(const QString& ATitle, const QString& AText) override {
        Questions << ATitle + QLatin1Char('|') + AText;
        if (OkCancelAnswers.empty()) {
            ADD_FAILURE() << "unexpected OK/Cancel question: " << AText.toStdString();
            return false;
        }
        const bool a = OkCancelAnswers.front();
        OkCancelAnswers.pop_front();
        return a;
    }
    void ShowMessage(const QString& AText) override { Messages << AText; }
    void ShowError(const QString& AText) override { Errors << AText; }
    std::optional<QStringList> GetOpenFileNames(const TFileDialogRequest& ARequest) override {
        if (OpenManyAnswers.isEmpty())
            return TDialogs::GetOpenFileNames(ARequest);
        LastOpenRequest = ARequest;
        return OpenManyAnswers.takeFirst();
    }
    std::optional<QString> GetOpenFileName(const TFileDialogRequest& ARequest) override {
        LastOpenRequest = ARequest;
        if (OpenAnswers.isEmpty()) {
            ADD_FAILURE() << "unexpected open dialog";
            return std::nullopt;
        }
        const QString a = OpenAnswers.takeFirst();
        if (a.isEmpty())
            return std::nullopt;
        return a;
    }
    std::optional<QString> GetSaveFileName(const TFileDialogRequest& ARequest) override {
        LastSaveRequest = ARequest;
        ++SaveDialogs;
        if (SaveAnswers.isEmpty()) {
            ADD_FAILURE() << "unexpected save dialog";
            return std::nullopt;
        }
        const QString a = SaveAnswers.takeFirst();
        if (a.isEmpty())
            return std::nullopt;
        return a;
    }
    std::optional<TRealSizeChoice> AskRealSize(const TRealSizeChoice& ACurrent) override {
        LastRealSizeStart = ACurrent;
        if (RealSizeAnswers.empty()) {
            ADD_FAILURE() << "unexpected real size dialog";
            return std::nullopt;
        }
        auto a = RealSizeAnswers.front();
        RealSizeAnswers.pop_front();
        return a;
    }
    struct TPdfOcrAnswer {
        bool Ok = false; // false: Cancel
        QString Languages;
    };
    std::deque<TPdfOcrAnswer> PdfOcrAnswers;
    QString LastPdfOcrStart;
    std::optional<QString> AskPdfOcrLanguages(const QString& ACurrent) override {
        LastPdfOcrStart = ACurrent;
        if (PdfOcrAnswers.empty()) {
            ADD_FAILURE() << "unexpected PDF options dialog";
            return std::nullopt;
        }
        const TPdfOcrAnswer a = PdfOcrAnswers.front();
        PdfOcrAnswers.pop_front();
        if (!a.Ok)
            return std::nullopt;
        return a.Languages;
    }
    // Make All's answers; an empty folder and pattern stand for Cancel.
    std::deque<TMakeAllChoice> MakeAllAnswers;
    TMakeAllChoice LastMakeAllStart;
    std::optional<TMakeAllChoice> AskMakeAll(const TMakeAllChoice& ACurrent) override {
        LastMakeAllStart = ACurrent;
        if (MakeAllAnswers.empty()) {
            ADD_FAILURE() << "unexpected Make All dialog";
            return std::nullopt;
        }
        const TMakeAllChoice a = MakeAllAnswers.front();
        MakeAllAnswers.pop_front();
        if (a.Folder.isEmpty() && a.Pattern.isEmpty())
            return std::nullopt;
        return a;
    }
    std::optional<TColor> ChooseColor(TColor, const TCustomColors&) override {
        if (ColorAnswers.empty()) {
            ADD_FAILURE() << "unexpected colour chooser";
            return std::nullopt;
        }
        auto a = ColorAnswers.front();
        ColorAnswers.pop_front();
        return a;
    }
};

// A mouse or wheel event delivered to a widget as the window system would,
// at a point in the widget's own coordinates.
inline void sendMouse(QWidget* AWidget, QEvent::Type AType, QPoint ALocal, Qt::MouseButton AButton,
                      Qt::MouseButtons AButtons, Qt::KeyboardModifiers AMods = Qt::NoModifier) {
    QMouseEvent e(AType, QPointF(ALocal), QPointF(AWidget->mapToGlobal(ALocal)), AButton, AButtons, AMods);
    QApplication::sendEvent(AWidget, &e);
}

inline void sendWheel(QWidget* AWidget, QPoint ALocal, int ADelta, Qt::KeyboardModifiers AMods) {
    QWheelEvent e(QPointF(ALocal), QPointF(AWidget->mapToGlobal(ALocal)), QPoint(), QPoint(0, ADelta), Qt::NoButton,
                  AMods, Qt::NoScrollPhase, false);
    QApplication::sendEvent(AWidget, &e);
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        settingsFile_ = dir_.filePath(QStringLiteral("quadrata.ini"));
    }
    void TearDown() override {
        if (form_) {
            form_->hide();
            form_.reset();
        }
    }

    // Creates and shows the window with its source view at 470 x 375.
    TForm1& startWindow() {
        auto dialogs = std::make_unique<TScriptedDialogs>();
        dialogs_ = dialogs.get();
        form_ = std::make_unique<TForm1>(std::move(dialogs), settingsFile_);
        form_->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
        // Window shortcuts only reach the active window.
        form_->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(form_.get()));
        form_->ResizeSourceViewTo(470, 375);
        settle();
        return *form_;
    }

    // Lets posted work (the deferred re-placement after a resize) run.
    static void settle() {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }

    // Opens a file through the Open command and its (scripted) dialog.
    void openThroughDialog(const QString& AFile) {
        dialogs_->OpenAnswers << AFile;
        form_->ActionOpen->trigger();
        settle();
    }

    // Writes a JPEG of AWidth x AHeight with a recognisable gradient.
    QString makeJpeg(const QString& AName, int AWidth, int AHeight) {
        TBitmap32 b;
        b.SetSize(AWidth, AHeight, clBlack);
        for (int y = 0; y < AHeight; ++y) {
            auto* row = b.ScanLine(y);
            for (int x = 0; x < AWidth; ++x)
                row[x] = MakePixel(std::uint32_t(x * 255 / AWidth), std::uint32_t(y * 255 / AHeight), 128);
        }
        TMemoryStream s;
        b.SaveToJpegStream(s, 90);
        const QString path = dir_.filePath(AName);
        s.SaveToFile(path.toStdString());
        return path;
    }

    QString tempPath(const QString& AName) const { return dir_.filePath(AName); }

    // Mouse on an overlay or the view, in view coordinates.
    QPoint inView(TShape* AShape, QPoint ALocal) const { return AShape->geometry().topLeft() + ALocal; }

    QTemporaryDir dir_;
    QString settingsFile_;
    std::unique_ptr<TForm1> form_;
    TScriptedDialogs* dialogs_ = nullptr;
};

} // namespace quadrata::test
