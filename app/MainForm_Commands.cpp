// TForm1: the commands and menus built from the command table, and the
// rules that grey menu entries when a menu opens.
#include "MainForm.h"

#include "ColorEffects.h"
#include "CommandTable.h"
#include "SubjectView.h"
#include "Translation.h"
#include "Widgets.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>
#include <map>
#include <tuple>

namespace quadrata {

namespace {

// A menu entry shows its command's shortcut without owning it: the command
// alone holds the shortcut, so greying the entry never disables the key.
QString entryText(const QAction* ACommand) {
    const QKeySequence key = ACommand->shortcut();
    if (key.isEmpty())
        return ACommand->text();
    return ACommand->text() + QLatin1Char('\t') + key.toString(QKeySequence::NativeText);
}

QString entryName(const QAction* ACommand) {
    QString name = ACommand->objectName();
    if (name.startsWith(QLatin1String("Action_")))
        return QStringLiteral("MenuItem_") + name.mid(7);
    if (name.startsWith(QLatin1String("Action")))
        return QStringLiteral("MenuItem") + name.mid(6);
    return QStringLiteral("MenuItem_") + name;
}

} // namespace

void TForm1::createCommands() {
    AspectRatioGroup = new QActionGroup(this);
    PixEnhancerGroup = new QActionGroup(this);
    ColorEffectGroup = new QActionGroup(this);
    WarpModelGroup = new QActionGroup(this);
    UprightGroup = new QActionGroup(this);
    SpreadPageGroup = new QActionGroup(this);
    for (QActionGroup* g :
         {AspectRatioGroup, PixEnhancerGroup, ColorEffectGroup, WarpModelGroup, UprightGroup, SpreadPageGroup})
        g->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);

    for (const TCommandSpec& spec : CommandTable()) {
        auto* action = new QAction(Tr(kTrCommands, spec.Caption), this);
        action->setObjectName(QString::fromLatin1(spec.Name));
        action->setProperty("category", QString::fromLatin1(spec.Category));
        int tag = spec.Tag;
        // A levelled effect family remembers its level in its Tag, from its start level on.
        if (const TColorEffectInfo* effect = spec.Group == TCommandGroup::ColorEffect ? FindColorEffect(tag) : nullptr;
            effect && effect->Levelled && effect->Code == tag)
            tag += effect->StartLevel;
        action->setData(tag);
        if (spec.Shortcut[0] != '\0') {
            action->setShortcuts(
                QKeySequence::listFromString(QString::fromLatin1(spec.Shortcut), QKeySequence::PortableText));
            action->setShortcutContext(Qt::WindowShortcut);
        }
        action->setCheckable(spec.Checkable);
        action->setChecked(spec.Checked);
        action->setEnabled(spec.Enabled);
        switch (spec.Group) {
        case TCommandGroup::AspectRatio:
        case TCommandGroup::AspectRatioMore:
            AspectRatioGroup->addAction(action);
            break;
        case TCommandGroup::WarpModel:
            WarpModelGroup->addAction(action);
            break;
        case TCommandGroup::PixEnhancer:
            PixEnhancerGroup->addAction(action);
            break;
        case TCommandGroup::ColorEffect:
            ColorEffectGroup->addAction(action);
            break;
        case TCommandGroup::Upright:
            UprightGroup->addAction(action);
            break;
        case TCommandGroup::SpreadPage:
            SpreadPageGroup->addAction(action);
            break;
        case TCommandGroup::None:
            break;
        }
        // Added to the window so that its shortcut works whether or not a menu shows it.
        addAction(action);
        this->*spec.Member = action;
        Commands.push_back(action);
        const auto handler = spec.Execute;
        connect(action, &QAction::triggered, this,
                [this, action, handler] { RunGuarded([this, action, handler] { (this->*handler)(action); }); });
    }
}

QAction* TForm1::addMenuEntry(QMenu* AMenu, QAction* ACommand) {
    auto* entry = new QAction(entryText(ACommand), AMenu);
    entry->setObjectName(entryName(ACommand));
    entry->setCheckable(ACommand->isCheckable());
    entry->setChecked(ACommand->isChecked());
    // Entries of an exclusive group of commands form a group of their own,
    // which menus draw as radio items.
    if (QActionGroup* commands = ACommand->actionGroup()) {
        QActionGroup*& entries = entryGroups_[commands];
        if (!entries) {
            entries = new QActionGroup(AMenu);
            entries->setExclusionPolicy(commands->exclusionPolicy());
        }
        entries->addAction(entry);
    }
    AMenu->addAction(entry);
    // The entry mirrors its command's caption and check and runs it when chosen.
    connect(ACommand, &QAction::changed, entry, [entry, ACommand] {
        entry->setText(entryText(ACommand));
        entry->setChecked(ACommand->isChecked());
    });
    connect(entry, &QAction::triggered, ACommand, [entry, ACommand] {
        ACommand->trigger();
        entry->setChecked(ACommand->isChecked());
    });
    menuEntries_.emplace_back(ACommand, entry);
    return entry;
}

void TForm1::createMenus() {
    // One list per menu of what goes into it, ordered by position.
    struct Item {
        int Pos;
        const TCommandSpec* Command;
        const TMenuEntrySpec* Entry;
    };
    std::map<TMenuKey, std::vector<Item>> items;
    const auto commands = CommandTable();
    for (const TCommandSpec& spec : commands) {
        if (spec.Menu != TMenuKey::None)
            items[spec.Menu].push_back({spec.MenuPos, &spec, nullptr});
    }
    for (const TMenuEntrySpec& spec : MenuEntryTable())
        items[spec.Menu].push_back({spec.MenuPos, nullptr, &spec});
    for (auto& [key, list] : items)
        std::stable_sort(list.begin(), list.end(), [](const Item& a, const Item& b) { return a.Pos < b.Pos; });

    // Fills a menu from its list, creating submenus on the way.
    std::function<void(QMenu*, TMenuKey)> fill = [&](QMenu* menu, TMenuKey key) {
        for (const Item& item : items[key]) {
            if (item.Command) {
                if (item.Command->SeparatorBefore)
                    menu->addSeparator();
                QAction* entry = addMenuEntry(menu, this->*item.Command->Member);
                entry->setVisible(item.Command->MenuVisible);
            } else if (item.Entry->Submenu != TMenuKey::None) {
                auto* sub = new QMenu(Tr(kTrCommands, item.Entry->Caption), menu);
                sub->setObjectName(QString::fromLatin1(item.Entry->Name));
                QAction* entry = menu->addMenu(sub);
                entry->setVisible(item.Entry->MenuVisible);
                if (item.Entry->SubmenuMember)
                    this->*item.Entry->SubmenuMember = sub;
                fill(sub, item.Entry->Submenu);
            } else {
                auto* entry = new QAction(Tr(kTrCommands, item.Entry->Caption), menu);
                entry->setObjectName(QString::fromLatin1(item.Entry->Name));
                entry->setVisible(item.Entry->MenuVisible);
                menu->addAction(entry);
                const auto click = item.Entry->Click;
                connect(entry, &QAction::triggered, this,
                        [this, click] { RunGuarded([this, click] { (this->*click)(); }); });
                if (item.Entry->EntryMember)
                    this->*item.Entry->EntryMember = entry;
            }
        }
    };
    for (const TMenuSpec& spec : MainMenuTable()) {
        QMenu* menu = menuBar()->addMenu(Tr(kTrCommands, spec.Caption));
        menu->setObjectName(QString::fromLatin1(spec.Name));
        this->*spec.Member = menu;
        fill(menu, spec.Key);
    }

    // The interface language, named in both languages so it is found in either.
    MenuItemOption->addSeparator();
    MenuItem_Language = MenuItemOption->addMenu(QStringLiteral("Language / 言語"));
    MenuItem_Language->setObjectName(QStringLiteral("MenuItem_Language"));
    auto* languages = new QActionGroup(MenuItem_Language);
    for (const auto& [field, name, caption] :
         {std::tuple{&TForm1::MenuItem_LanguageJapanese, "MenuItem_LanguageJapanese", "日本語"},
          std::tuple{&TForm1::MenuItem_LanguageEnglish, "MenuItem_LanguageEnglish", "English"}}) {
        auto* entry = new QAction(QString::fromUtf8(caption), MenuItem_Language);
        entry->setObjectName(QString::fromLatin1(name));
        entry->setCheckable(true);
        languages->addAction(entry);
        MenuItem_Language->addAction(entry);
        this->*field = entry;
    }
    connect(MenuItem_LanguageJapanese, &QAction::triggered, this,
            [this] { RunGuarded([this] { ChooseLanguage(QStringLiteral("ja")); }); });
    connect(MenuItem_LanguageEnglish, &QAction::triggered, this,
            [this] { RunGuarded([this] { ChooseLanguage(QStringLiteral("en")); }); });

    // A menu closed with Escape leaves the menu bar holding the keyboard;
    // the keys go back to the view the user was working in.
    for (QAction* top : menuBar()->actions())
        if (QMenu* menu = top->menu())
            connect(menu, &QMenu::aboutToHide, this,
                    [this] { QTimer::singleShot(0, this, [this] { giveKeysBackToView(); }); });

    connect(MenuItemFile, &QMenu::aboutToShow, this, &TForm1::MenuItemFileClick);
    connect(MenuItemEdit, &QMenu::aboutToShow, this, &TForm1::MenuItemEditClick);
    connect(MenuItemMake, &QMenu::aboutToShow, this, &TForm1::MenuItemMakeClick);
    connect(MenuItem_View, &QMenu::aboutToShow, this, &TForm1::MenuItem_ViewClick);
}

void TForm1::Retranslate() {
    for (const TCommandSpec& spec : CommandTable())
        (this->*spec.Member)->setText(Tr(kTrCommands, spec.Caption));
    for (const TMenuEntrySpec& spec : MenuEntryTable()) {
        if (spec.SubmenuMember)
            (this->*spec.SubmenuMember)->setTitle(Tr(kTrCommands, spec.Caption));
        if (spec.EntryMember)
            (this->*spec.EntryMember)->setText(Tr(kTrCommands, spec.Caption));
    }
    for (const TMenuSpec& spec : MainMenuTable())
        (this->*spec.Member)->setTitle(Tr(kTrCommands, spec.Caption));
    PageControl->setTabText(PageControl->indexOf(TabSheetSrc), Tr(kTrCommands, kSourcePageCaption));
    PageControl->setTabText(PageControl->indexOf(TabSheetDst), Tr(kTrCommands, kOutputPageCaption));
    UpdateUndoCommands();
    SubjectView->EmptyHint = QCoreApplication::translate("Messages", kEmptyViewHint);
    if (ParamsForm)
        ParamsForm->Retranslate();
    SubjectView->update();
    PaintBoxSrc->update();
    const bool japanese = CurrentLanguage() == QLatin1String("ja");
    MenuItem_LanguageJapanese->setChecked(japanese);
    MenuItem_LanguageEnglish->setChecked(!japanese);
}

void TForm1::ApplyLanguage(const QString& ALanguage) {
    SetLanguage(ALanguage);
    Retranslate();
}

void TForm1::ChooseLanguage(const QString& ALanguage) {
    // Remembered in the settings file when the window closes.
    language_ = ALanguage.toStdString();
    ApplyLanguage(ALanguage);
}

void TForm1::giveKeysBackToView() {
    // Another menu open (moving along the bar), or the focus already elsewhere: nothing to do.
    // The window's own focus counts: the window may get its activation back
    // from the closed menu only after this runs.
    if (QApplication::activePopupWidget())
        return;
    QWidget* focus = focusWidget();
    if (focus && focus != menuBar())
        return;
    QWidget* view = PageControl->currentWidget() == TabSheetDst ? static_cast<QWidget*>(PaintBoxDst)
                    : SubjectMode()                             ? static_cast<QWidget*>(SubjectView)
                                                                : static_cast<QWidget*>(PaintBoxSrc);
    // Taking the focus from the menu bar also ends its keyboard navigation.
    view->setFocus(Qt::OtherFocusReason);
}

QAction* TForm1::MenuEntryFor(const QAction* ACommand) const {
    for (const auto& [command, entry] : menuEntries_) {
        if (command == ACommand)
            return entry;
    }
    return nullptr;
}

void TForm1::MenuItemFileClick() {
    MenuEntryFor(ActionSave)->setEnabled(!IsDstEmpty());
}

void TForm1::MenuItemEditClick() {
    const bool hasOutput = !IsDstEmpty();
    const bool hasSource = SrcBitmap->Width() > 0 && SrcBitmap->Height() > 0;
    const QMimeData* clip = QApplication::clipboard()->mimeData();
    MenuEntryFor(ActionCopy)->setEnabled(hasOutput);
    UpdateUndoCommands();
    MenuEntryFor(ActionPaste)->setEnabled(clip && clip->hasImage());
    for (QAction* turn :
         {ActionRotateRight, ActionRotateLeft, ActionRotate180Deg, ActionFlipHorizontal, ActionFlipVertical})
        MenuEntryFor(turn)->setEnabled(hasSource);
}

void TForm1::MenuItemMakeClick() {
    const bool hasSource = SrcBitmap->Width() > 0 && SrcBitmap->Height() > 0;
    for (QAction* entry : MenuItemMake->actions())
        entry->setEnabled(hasSource);
    // The subject's own size is a Make size only while its corners are shown.
    MenuEntryFor(ActionMakeFullSize)->setVisible(SubjectMode());
    MenuEntryFor(ActionMakeFullSize)->setEnabled(hasSource && SubjectMode());
}

void TForm1::MenuItem_ViewClick() {
    const bool markersVisible =
        Shape_WarpMarker_LeftTop->isVisibleTo(PaintBoxSrc) && Shape_WarpMarker_RightTop->isVisibleTo(PaintBoxSrc) &&
        Shape_WarpMarker_LeftBottom->isVisibleTo(PaintBoxSrc) && Shape_WarpMarker_RightBottom->isVisibleTo(PaintBoxSrc);
    ActionViewWarpMarkers->setChecked(markersVisible);
    ActionViewCutOutRect->setChecked(Shape_CutOut->isVisibleTo(PaintBoxSrc));
    // The subject's corners need a photo.
    const bool hasSource = SrcBitmap->HasPixels();
    for (QAction* subject : {ActionSubjectMode, ActionDetectCorners})
        MenuEntryFor(subject)->setEnabled(hasSource);
}

} // namespace quadrata
