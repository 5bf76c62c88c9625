#include "Translation.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

#include <memory>

namespace quadrata {

namespace {

struct TLanguageState {
    std::unique_ptr<QTranslator> English;
    QString Current = QStringLiteral("ja");
};

TLanguageState& state() {
    static TLanguageState s;
    return s;
}

} // namespace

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
    if (s.English) {
        QCoreApplication::removeTranslator(s.English.get());
        s.English.reset();
    }
    s.Current = QStringLiteral("ja");
    if (ALanguage == QLatin1String("ja"))
        return true;
    auto english = std::make_unique<QTranslator>();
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
