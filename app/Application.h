// The program's identity as the desktop sees it: its title, names and icon.
#pragma once

#include <QString>

namespace quadrata {

// The title shown in captions and message boxes.
QString AppTitle();

// Names the application and sets its icon. No display name is set: Qt would
// append it to every window caption under X11 ("Quadrata: doc.jpg — Quadrata").
void SetUpApplication();

// Qt's file and colour dialogs keep their own state (recent folders, custom
// colours) in a settings file of Qt's; this puts it in AFolder, beside the
// program's settings, instead of the user's configuration folder.
void KeepQtSettingsIn(const QString& AFolder);

} // namespace quadrata
