/*
 * Keeps the installed translators in one function-local state that lives for the whole process.
 * SetLanguage first removes whatever it installed earlier, then installs either Qt's Japanese
 * catalogue or the program's English catalogue. Japanese needs no program catalogue because the
 * marked texts are already Japanese. Current records the language the texts are now in.
 */
#include "Translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <memory>

namespace quadrata {

namespace {

struct TLanguageState {
    std::unique_ptr<QTranslator> English;
    // Qt's own texts (standard buttons, file and colour dialogs) in Japanese.
    std::unique_ptr<QTranslator> QtJapanese;
    // Starts as "ja" because no catalogue is installed at first, so the texts show as written.
    QString Current = QStringLiteral("ja");
};

TLanguageState& state() {
    // Built on the first call and shared by every later call.
    static TLanguageState s;
    return s;
}

} // namespace

// Only the most preferred language counts: ["en-US", "ja-JP"] gives "en", ["ja-JP"] gives "ja",
// and an empty list gives "en".
QString LanguageForDesktop(const QStringList& AUiLanguages) {
    if (!AUiLanguages.isEmpty()) {
        const QString first = AUiLanguages.front();
        if (first == QLatin1String("ja") || first.startsWith(QLatin1String("ja-")) ||
            first.startsWith(QLatin1String("ja_")))
            return QStringLiteral("ja");
    }
    return QStringLiteral("en");
}

QString DesktopLanguage() {
    return LanguageForDesktop(QLocale::system().uiLanguages());
}

bool SetLanguage(const QString& ALanguage) {
    TLanguageState& s = state();
    for (std::unique_ptr<QTranslator>* installed : {&s.English, &s.QtJapanese})
        if (*installed) {
            // Each translator is removed from the application before its object is destroyed.
            QCoreApplication::removeTranslator(installed->get());
            installed->reset();
        }
    // Current is reset first, so a failed English load below leaves it saying "ja", which matches
    // the texts on screen.
    s.Current = QStringLiteral("ja");
    if (ALanguage == QLatin1String("ja")) {
        // Qt's dialogs follow when its Japanese texts are installed;
        // without them they stay English and the program's own texts still switch.
        auto qt = std::make_unique<QTranslator>();
        // Looks in Qt's translations directory for the qtbase catalogue with the Japanese locale
        // suffix after "_". If it is missing, Japanese is still reported as set.
        if (qt->load(QLocale(QLocale::Japanese), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            QCoreApplication::installTranslator(qt.get());
            s.QtJapanese = std::move(qt);
        }
        return true;
    }
    auto english = std::make_unique<QTranslator>();
    // The catalogue comes from the Qt resource system. On failure nothing is installed.
    if (!english->load(QStringLiteral(":/i18n/quadrata_en.qm")))
        return false;
    QCoreApplication::installTranslator(english.get());
    s.English = std::move(english);
    s.Current = QStringLiteral("en");
    return true;
}

QString CurrentLanguage() {
    return state().Current;
}

QString Tr(const char* AContext, const char* AText) {
    return QCoreApplication::translate(AContext, AText);
}

} // namespace quadrata
