// The two interface languages: which one a desktop gets, the menu entry that
// switches at once and is remembered, and that no text is left empty or
// Japanese in English, while the Japanese texts stay as written.
#include "WindowTestSupport.h"

#include "AboutForm.h"
#include "ColorEffects.h"
#include "Translation.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QDropEvent>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLibraryInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTabWidget>
#include <QUrl>

namespace quadrata::test {
namespace {

// Scans UTF-16 units against the Unicode blocks for CJK symbols and punctuation, hiragana and
// katakana (0x3000–0x30FF), the CJK unified ideographs (0x4E00–0x9FFF) and fullwidth and halfwidth
// forms (0xFF00–0xFFEF). Any hit returns at once, so "Exif" is false and "色効果" is true. Chinese
// ideographs and fullwidth ASCII also count. Characters outside the Basic Multilingual Plane
// arrive as surrogate pairs and are never matched.
bool hasJapanese(const QString& AText) {
    for (const QChar c : AText) {
        const char16_t u = c.unicode();
        if ((u >= 0x3000 && u <= 0x30FF) || (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0xFF00 && u <= 0xFFEF))
            return true;
    }
    return false;
}

// Every text a user can read in the window's menus and pages, by object name
// (or the caption's place) so two languages can be compared.
QMap<QString, QString> visibleTexts(TForm1& AForm) {
    // Keys carry a kind prefix ("menu ", "entry ", "command ", "page ") so a menu and an action
    // with the same object name stay apart. Two items that share a key keep only the text inserted
    // last.
    QMap<QString, QString> texts;
    // A std::function is used so the lambda can call itself for submenus. A lambda declared with
    // auto could not name itself inside its own initializer.
    std::function<void(QMenu*)> walk = [&](QMenu* AMenu) {
        texts.insert(QStringLiteral("menu ") + AMenu->objectName(), AMenu->title());
        for (QAction* a : AMenu->actions()) {
            if (a->isSeparator())
                continue;
            // An action that opens a submenu is recorded through that submenu's title, not through
            // its own text.
            if (a->menu())
                walk(a->menu());
            else
                texts.insert(QStringLiteral("entry ") + a->objectName(), a->text());
        }
    };
    for (QAction* top : AForm.menuBar()->actions())
        walk(top->menu());
    // Commands are listed apart from the menus because some actions reach the user only as
    // shortcuts or outside any menu.
    for (QAction* command : AForm.Commands)
        texts.insert(QStringLiteral("command ") + command->objectName(), command->text());
    for (int i = 0; i < AForm.PageControl->count(); ++i)
        texts.insert(QStringLiteral("page %1").arg(i), AForm.PageControl->tabText(i));
    return texts;
}

// The entries that name the languages themselves, in their own scripts.
bool namesALanguage(const QString& AKey) {
    // These two keys are excused from the no-Japanese check. The Language menu title is bilingual
    // ("Language / 言語"), and the Japanese entry names Japanese in Japanese.
    return AKey == QLatin1String("menu MenuItem_Language") || AKey == QLatin1String("entry MenuItem_LanguageJapanese");
}

// Across these cases, the first entry of the desktop's list decides. Both "ja-JP" and "ja_JP"
// count as Japanese. "jv-ID" shares only the first letter and falls back to English, as does an
// empty list.
TEST(Language, DesktopsPreferredLanguageDecides) {
    const struct {
        QStringList UiLanguages;
        const char* Expected;
    } cases[] = {
        {{QStringLiteral("ja")}, "ja"},
        {{QStringLiteral("ja-JP"), QStringLiteral("en-US")}, "ja"},
        {{QStringLiteral("ja_JP")}, "ja"},
        {{QStringLiteral("en-US"), QStringLiteral("ja-JP")}, "en"},
        {{QStringLiteral("de-DE")}, "en"},
        {{QStringLiteral("jv-ID")}, "en"},
        {{}, "en"},
    };
    // The streamed list labels a failing case, because the loop itself gives gtest no case name.
    for (const auto& c : cases)
        EXPECT_EQ(LanguageForDesktop(c.UiLanguages), QString::fromLatin1(c.Expected))
            << c.UiLanguages.join(u',').toStdString();
}

TEST_F(WindowTest, LanguageMenuSwitchesEveryTextAtOnce) {
    TForm1& f = startWindow();
    // ASSERT stops the test at once if the window did not start in Japanese. Every comparison
    // below uses that start as its baseline.
    ASSERT_EQ(CurrentLanguage(), QStringLiteral("ja"));
    EXPECT_TRUE(f.MenuItem_LanguageJapanese->isChecked());
    EXPECT_EQ(f.MenuItem_Language->title(), QStringLiteral("Language / 言語"));
    const QMap<QString, QString> japanese = visibleTexts(f);

    f.MenuItem_LanguageEnglish->trigger();
    EXPECT_EQ(CurrentLanguage(), QStringLiteral("en"));
    EXPECT_TRUE(f.MenuItem_LanguageEnglish->isChecked());
    EXPECT_FALSE(f.MenuItem_LanguageJapanese->isChecked());
    const QMap<QString, QString> english = visibleTexts(f);
    // Switching must neither add nor drop texts. This is an ASSERT because the loop below looks up
    // values by these keys.
    ASSERT_EQ(english.keys(), japanese.keys());
    for (auto it = english.begin(); it != english.end(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        EXPECT_FALSE(it.value().trimmed().isEmpty());
        if (!namesALanguage(it.key())) {
            EXPECT_FALSE(hasJapanese(it.value())) << it.value().toStdString();
        }
    }
    // Access keys stay where they can.
    EXPECT_EQ(f.ActionOpen->text(), QStringLiteral("&Open..."));
    EXPECT_EQ(f.MenuItemFile->title(), QStringLiteral("&File"));
    // The menu entries show the translated caption with the shortcut.
    EXPECT_EQ(f.MenuEntryFor(f.ActionPaste)->text(), QStringLiteral("&Paste\tCtrl+V"));

    f.MenuItem_LanguageJapanese->trigger();
    // A round trip back to Japanese must restore every text exactly, so the Japanese captions
    // survive the English switch unchanged.
    EXPECT_EQ(visibleTexts(f), japanese);
}

// Every caption a user reads in the parameters window and in the About box.
QMap<QString, QString> secondaryWindowTexts(TForm1& AForm) {
    QMap<QString, QString> texts;
    TParamsForm& p = *AForm.ParamsForm;
    texts.insert(QStringLiteral("params title"), p.windowTitle());
    for (int i = 0; i < p.PageControl->count(); ++i)
        texts.insert(QStringLiteral("params page %1").arg(i), p.PageControl->tabText(i));
    for (const QGroupBox* g : p.findChildren<QGroupBox*>())
        texts.insert(QStringLiteral("group ") + g->objectName(), g->title());
    // Labels without an object name get numbered keys in findChildren order. The comparison
    // between languages therefore relies on that order being the same on each call.
    int unnamed = 0;
    for (const QLabel* l : p.findChildren<QLabel*>()) {
        // The sliders' numbers are numbers in every language.
        if (l->objectName().endsWith(QLatin1String("Value")) || l->text().isEmpty())
            continue;
        texts.insert(QStringLiteral("label ") +
                         (l->objectName().isEmpty() ? QString::number(unnamed++) : l->objectName()),
                     l->text());
    }
    for (int i = 0; i < p.ComboBox_FringeMode->count(); ++i)
        texts.insert(QStringLiteral("fringe %1").arg(i), p.ComboBox_FringeMode->itemText(i));
    for (int i = 0; i < p.ComboBox_ColorEffect->count(); ++i)
        texts.insert(QStringLiteral("effect %1").arg(i), p.ComboBox_ColorEffect->itemText(i));
    // A fresh About box is built on each call, so its texts reflect the language in effect at that
    // moment. It is destroyed when the function returns.
    TAboutForm about(&AForm);
    texts.insert(QStringLiteral("about title"), about.windowTitle());
    for (const QLabel* l : about.findChildren<QLabel*>())
        if (l->objectName() != QLatin1String("Label_Title"))
            texts.insert(QStringLiteral("about ") + l->objectName(), l->text().section(u'\n', 0, 0));
    return texts;
}

// The parameters window and the About box follow the language, and so do
// Qt's own standard buttons (from Qt's Japanese catalogue, when installed).
TEST_F(WindowTest, ParamsWindowAboutBoxAndQtsOwnTextsFollowTheLanguage) {
    TForm1& f = startWindow();
    ASSERT_EQ(CurrentLanguage(), QStringLiteral("ja"));
    const QMap<QString, QString> japanese = secondaryWindowTexts(f);
    EXPECT_EQ(f.ParamsForm->GroupBox_ColorEffect->title(), QStringLiteral("色効果"));
    EXPECT_EQ(f.ParamsForm->windowTitle(), QStringLiteral("オプション: Quadrata"));
    // A missing Qt Japanese catalogue is reported through ADD_FAILURE, but the test goes on to
    // check the program's own texts.
    const bool qtJapanese =
        QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_ja.qm"));
    // A new button box is built on every call, so the Cancel caption comes from whichever
    // translator is installed at that moment.
    const auto cancelText = [] {
        QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        return box.button(QDialogButtonBox::Cancel)->text();
    };
    if (qtJapanese) {
        EXPECT_TRUE(hasJapanese(cancelText())) << cancelText().toStdString();
    } else {
        ADD_FAILURE() << "Qt's Japanese texts (qtbase_ja.qm, package qt6-translations-l10n) are not installed";
    }

    f.MenuItem_LanguageEnglish->trigger();
    const QMap<QString, QString> english = secondaryWindowTexts(f);
    ASSERT_EQ(english.keys(), japanese.keys());
    int differing = 0;
    for (auto it = english.begin(); it != english.end(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        EXPECT_FALSE(it.value().trimmed().isEmpty());
        EXPECT_FALSE(hasJapanese(it.value())) << it.value().toStdString();
        // Each differing value adds 1, since a bool converts to 0 or 1.
        differing += it.value() != japanese.value(it.key());
    }
    // Everything but "Exif" and the program's name reads differently in Japanese.
    EXPECT_GE(differing, english.size() - 3);
    EXPECT_EQ(f.ParamsForm->GroupBox_ColorEffect->title(), QStringLiteral("Color Effect"));
    // In English the effects show the names the command line takes.
    for (int i = 0; i < f.ParamsForm->ComboBox_ColorEffect->count(); ++i) {
        // Each combo item's data holds the effect's id. The English item text must equal the
        // effect's Latin-1 name.
        const TColorEffectInfo* effect = FindColorEffect(f.ParamsForm->ComboBox_ColorEffect->itemData(i).toInt());
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(f.ParamsForm->ComboBox_ColorEffect->itemText(i), QString::fromLatin1(effect->Name));
    }
    EXPECT_FALSE(hasJapanese(cancelText())) << cancelText().toStdString();
    // The window still holds every group without scrolling sideways.
    for (QWidget* page : {f.ParamsForm->TabSheetFilter, f.ParamsForm->TabSheetSave}) {
        const auto* area = page->findChild<QScrollArea*>();
        ASSERT_NE(area, nullptr);
        // The content's minimum width must fit inside the parameters window. Longer English
        // captions must not force a horizontal scrollbar.
        EXPECT_LE(area->widget()->minimumSizeHint().width(), f.ParamsForm->width());
    }
    f.MenuItem_LanguageJapanese->trigger();
    EXPECT_EQ(secondaryWindowTexts(f), japanese);
}

TEST_F(WindowTest, MessagesAndQuestionsSpeakTheChosenLanguage) {
    TForm1& f = startWindow();
    // A drop of a file that is not a picture is refused with a message.
    const auto dropTwo = [&] {
        // Only a.gif is dropped, and the expectations below require it to be refused.
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(tempPath(QStringLiteral("a.gif")))});
        QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&f, &enter);
        QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&f, &drop);
        settle();
    };
    // In Japanese mode these two messages are the texts as written, with "\r\n" line breaks. The
    // English translations reword them and use "\n".
    dropTwo();
    f.ActionSave->trigger();
    EXPECT_EQ(dialogs_->Messages, (QStringList{QStringLiteral("Only picture files (JPEG, HEIF, WebP, TIFF, PNG, BMP) are accepted"),
                                               QStringLiteral("Failure: Save\r\nDstBitmap is empty")}));
    // Clearing the list makes the next comparison see only the messages produced after the switch.
    dialogs_->Messages.clear();

    f.MenuItem_LanguageEnglish->trigger();
    dropTwo();
    f.ActionSave->trigger();
    EXPECT_EQ(dialogs_->Messages,
              (QStringList{QStringLiteral("Only pictures (JPEG, HEIF, WebP, TIFF, PNG, BMP) can be dropped here."),
                           QStringLiteral("There is nothing to save yet.\nMake the output first (Make menu).")}));
    // A question: the background colour with an output on screen.
    openThroughDialog(makeJpeg(QStringLiteral("p.jpg"), 80, 60));
    f.ActionPlainCopy->trigger();
    // Answers are queued for the colour chooser and the OK/Cancel question. Answering false
    // declines the change, but the question is still recorded.
    dialogs_->ColorAnswers = {TColor(0x0000FF)};
    dialogs_->OkCancelAnswers = {false};
    f.ActionViewBkgColor->trigger();
    // This is an ASSERT because back() on an empty list is undefined. Questions are stored as
    // "title|text".
    ASSERT_FALSE(dialogs_->Questions.isEmpty());
    EXPECT_EQ(dialogs_->Questions.back(),
              QStringLiteral("Change Background Colour|Changing the background colour clears the output.\nChange it?"));
    // Switching back leaves the language at Japanese, which the other window tests assert at their
    // start.
    f.MenuItem_LanguageJapanese->trigger();
}

TEST(Language, EnglishTranslationIsCompleteAndPlain) {
    // Every marked text has a finished English translation without Japanese in it.
    QFile ts(QStringLiteral(QUADRATA_SOURCE_DIR "/app/translations/quadrata_en.ts"));
    ASSERT_TRUE(ts.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(ts.readAll());
    // The lazy groups with DotMatchesEverythingOption let a translation span lines while stopping
    // at its first closing tag. Group 2 holds the translation tag's attributes, where "unfinished"
    // would appear.
    const QRegularExpression message(
        QStringLiteral("<message>\\s*<source>(.*?)</source>\\s*<translation([^>]*)>(.*?)</translation>"),
        QRegularExpression::DotMatchesEverythingOption);
    int count = 0;
    for (auto it = message.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        ++count;
        SCOPED_TRACE(m.captured(1).toStdString());
        EXPECT_FALSE(m.captured(2).contains(QStringLiteral("unfinished")));
        EXPECT_FALSE(m.captured(3).trimmed().isEmpty());
        EXPECT_FALSE(hasJapanese(m.captured(3))) << m.captured(3).toStdString();
    }
    // Requiring more than 80 matches guards against a pattern that silently matches nothing.
    EXPECT_GT(count, 80);
    // Any message with something other than whitespace between "<message>" and "<source>", or
    // between "</source>" and "<translation", is not matched. Such a message makes this count
    // differ.
    EXPECT_EQ(text.count(QStringLiteral("<message>")), count);
}

TEST_F(WindowTest, ChosenLanguageIsRememberedOverTheDesktops) {
    {
        TForm1& f = startWindow();
        f.MenuItem_LanguageEnglish->trigger();
        f.close();
        // Closing the window and destroying the form comes before the settings file is read, so
        // that the saved choice can be found there.
        form_.reset();
    }
    QFile file(settingsFile_);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The newlines on both sides require "Language=en" to be a whole line, not the tail of another
    // key.
    EXPECT_TRUE(file.readAll().contains("\nLanguage=en\n"));
    // The desktop prefers Japanese; the remembered choice wins.
    TForm1& f = startWindow();
    EXPECT_EQ(CurrentLanguage(), QStringLiteral("en"));
    EXPECT_EQ(f.MenuItemEdit->title(), QStringLiteral("&Edit"));
    f.MenuItem_LanguageJapanese->trigger();
    // Japanese titles put the access key in parentheses at the end, "編集(&E)", while English marks
    // the letter in place, "&Edit".
    EXPECT_EQ(f.MenuItemEdit->title(), QStringLiteral("編集(&E)"));
}

} // namespace
} // namespace quadrata::test
