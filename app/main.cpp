// Start-up: the application title, the main window, the event loop.
#include "MainForm.h"
#include "MainSettings.h"

#include <QApplication>
#include <QScreen>
#include <QStandardPaths>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quadrata"));
    QApplication::setApplicationDisplayName(QStringLiteral("Quadrata"));

    const QString settingsFile = QString::fromStdString(quadrata::SettingsFilePath(
        QCoreApplication::applicationFilePath().toStdString(),
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString()));

    auto dialogs = std::make_unique<quadrata::TQtDialogs>(nullptr);
    quadrata::TQtDialogs* dialogsView = dialogs.get();
    quadrata::TForm1 form(std::move(dialogs), settingsFile);
    dialogsView->SetParent(&form);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        form.move(screen->availableGeometry().center() - form.rect().center());
    form.show();
    return QApplication::exec();
}
