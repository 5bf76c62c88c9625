// Start-up: the application title, the main window, the event loop.
#include "Application.h"
#include "MainForm.h"
#include "MainSettings.h"
#include "StartupArguments.h"

#include <QApplication>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    quadrata::SetUpApplication();

    // Qt has taken its own options out of the arguments already.
    const quadrata::TStartupArguments startup = quadrata::ParseStartupArguments(
        QCoreApplication::arguments().mid(1), [](const QString& name) { return QFileInfo(name).isFile(); });
    for (const QString& ignored : startup.Ignored)
        std::fprintf(stderr, "%s\n", qPrintable(quadrata::IgnoredArgumentMessage(ignored)));

    const QString settingsFile = QString::fromStdString(quadrata::SettingsFilePath(
        QCoreApplication::applicationFilePath().toStdString(),
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString()));

    quadrata::KeepQtSettingsIn(QFileInfo(settingsFile).absolutePath());

    auto dialogs = std::make_unique<quadrata::TQtDialogs>(nullptr);
    quadrata::TQtDialogs* dialogsView = dialogs.get();
    quadrata::TForm1 form(std::move(dialogs), settingsFile);
    dialogsView->SetParent(&form);
    form.show();
    // A stack a crash left behind is offered first, unless files were given.
    QTimer::singleShot(0, &form, [&form, startup] {
        if (!startup.FileToOpen.isEmpty())
            form.OpenFileFromDesktop(startup.FileToOpen);
        else if (!startup.StackToOpen.isEmpty())
            form.OpenStackFromDesktop(startup.StackToOpen);
        else if (!startup.ManifestToOpen.isEmpty())
            form.OpenManifestFromDesktop(startup.ManifestToOpen);
        else
            form.OfferStackRecovery();
    });
    return QApplication::exec();
}
