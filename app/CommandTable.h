// The main window's commands as one table: each row gives a command's name,
// caption, category, shortcut, Tag, exclusive group, its place in the menus
// and the member that runs it. Commands and menus are built from it.
//
// Adding a command: declare its QAction* member and handler in TForm1 and add
// a row here naming only what differs from the defaults below. Menu positions
// go in steps of ten so that an entry can be put between two others without
// renumbering them.
#pragma once

#include <span>

class QAction;
class QMenu;

namespace quadrata {

class TForm1;

// AspectRatioMore: entries of the aspect-ratio menu beyond the fixed ratios
// (they share its exclusive group but are not stored as a ratio).
enum class TCommandGroup {
    None = 0,
    AspectRatio = 1,
    PixEnhancer = 2,
    ColorEffect = 3,
    WarpModel = 4,
    AspectRatioMore = 5,
    Upright = 6,
    SpreadPage = 7
};

// Which menu a command or entry sits in; None for commands without a menu entry.
enum class TMenuKey {
    None,
    File,
    Edit,
    Make,
    View,
    Pages,
    ColorEffect,
    Options,
    AspectRatio,
    PixEnhancer,
    WarpModel,
    Help,
    Upright,
    SpreadPage
};

struct TCommandSpec {
    QAction* TForm1::*Member = nullptr;
    const char* Name = "";
    const char* Caption = "";
    const char* Category = "";
    // Portable text ("Ctrl+O"), empty for none; further keys for the same
    // command follow after "; " (the first is the one menus show).
    const char* Shortcut = "";
    // The Tag; a colour-effect command's is its effect code, and a levelled
    // family's starts at the family's start level.
    int Tag = 0;
    TCommandGroup Group = TCommandGroup::None;
    TMenuKey Menu = TMenuKey::None;
    int MenuPos = 0;              // order inside the menu
    bool SeparatorBefore = false; // a separator line above the entry
    bool MenuVisible = true;      // hidden entries exist but are not shown
    bool Checkable = false;
    bool Checked = false; // at start
    bool Enabled = true;  // at start
    void (TForm1::*Execute)(QAction*) = nullptr;
};

// Menu entries without a command, and the submenus.
struct TMenuEntrySpec {
    TMenuKey Menu = TMenuKey::None;
    int MenuPos = 0;
    const char* Name = "";
    const char* Caption = "";
    bool MenuVisible = true;
    // A submenu: its key and the member that holds it.
    TMenuKey Submenu = TMenuKey::None;
    QMenu* TForm1::*SubmenuMember = nullptr;
    // A plain entry: the member that holds it and its handler.
    QAction* TForm1::*EntryMember = nullptr;
    void (TForm1::*Click)() = nullptr;
};

struct TMenuSpec {
    TMenuKey Key;
    const char* Name;
    const char* Caption;
    QMenu* TForm1::*Member;
};

std::span<const TCommandSpec> CommandTable();
std::span<const TMenuEntrySpec> MenuEntryTable();
// The main menu's top-level menus, left to right.
std::span<const TMenuSpec> MainMenuTable();

} // namespace quadrata
