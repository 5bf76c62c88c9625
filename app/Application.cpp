/*
 * Gives the process its application name, window icon and desktop file name, and moves Qt's own
 * user settings files.
 */
#include "Application.h"

#include <QApplication>
#include <QIcon>
#include <QSettings>

namespace quadrata {

QString AppTitle() {
    return QStringLiteral("Quadrata");
}

void SetUpApplication() {
    QApplication::setApplicationName(QStringLiteral("quadrata"));
    QIcon icon;
    // One resource image per size, 16 to 256 pixels, so each use can pick a fitting one.
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/quadrata-%1.png").arg(size));
    QApplication::setWindowIcon(icon);
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.quadrata.Quadrata"));
}

void KeepQtSettingsIn(const QString& AFolder) {
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, AFolder);
}

} // namespace quadrata
