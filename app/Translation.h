// The interface language: Japanese (the texts as written in the code) or
// English (from the compiled translation). Texts are marked for Qt's
// translation tools in four contexts: "Commands" for captions of commands,
// menus and pages, "Messages" for questions and messages, "Params" for the
// parameters window and "About" for the About box. In Japanese, Qt's own
// texts (standard buttons, file dialogs) come from its qtbase_ja catalogue.
#pragma once

#include <QString>
#include <QStringList>

namespace quadrata {

inline constexpr const char* kTrCommands = "Commands";
inline constexpr const char* kTrMessages = "Messages";

// The language for a desktop whose preferred interface languages are
// AUiLanguages (most preferred first): "ja" when that is Japanese, else "en".
QString LanguageForDesktop(const QStringList& AUiLanguages);
// The desktop's own choice, from the system locale.
QString DesktopLanguage();

// Switches the application's texts to ALanguage ("ja" or "en"); anything
// else counts as English; Japanese also loads Qt's own Japanese texts when
// they are installed. Returns false when the English translation could
// not be loaded (the texts then stay Japanese).
bool SetLanguage(const QString& ALanguage);
QString CurrentLanguage();

// A marked text in the current language.
QString Tr(const char* AContext, const char* AText);

} // namespace quadrata
