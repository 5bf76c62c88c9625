// The main window's commands as one table: each row gives a command's name,
// caption, category, shortcut, Tag, exclusive group, its place in the menus
// and the member that runs it. Commands and menus are built from it.
#pragma once

#include <span>

class QAction;

namespace quadrata {

class TForm1;

enum class TCommandGroup { None = 0, AspectRatio = 1, PixEnhancer = 2, ColorEffect = 3 };

// Which menu a command or entry sits in; None for commands without a menu entry.
enum class TMenuKey { None, File, Edit, Make, View, ColorEffect, Options, AspectRatio, PixEnhancer, Help };

struct TCommandSpec {
    QAction* TForm1::*Member;
    const char* Name;
    const char* Caption;
    const char* Category;
    const char* Shortcut; // portable text ("Ctrl+O"), empty for none
    int Tag;
    TCommandGroup Group;
    TMenuKey Menu;
    int MenuPos;          // order inside the menu
    bool SeparatorBefore; // a separator line above the entry
    bool MenuVisible;     // hidden entries exist but are not shown
    bool Checkable;
    bool Checked; // at start
    bool Enabled; // at start
    void (TForm1::*Execute)(QAction*);
};

// Menu entries without a command, and the submenus.
struct TMenuEntrySpec {
    TMenuKey Menu;
    int MenuPos;
    const char* Name;
    const char* Caption;
    TMenuKey Submenu; // a submenu when not None
    bool MenuVisible;
    void (TForm1::*Click)(); // an entry's handler when not a submenu
};

struct TMenuSpec {
    TMenuKey Key;
    const char* Name;
    const char* Caption;
};

std::span<const TCommandSpec> CommandTable();
std::span<const TMenuEntrySpec> MenuEntryTable();
// The main menu's top-level menus, left to right.
std::span<const TMenuSpec> MainMenuTable();

} // namespace quadrata
