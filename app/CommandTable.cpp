#include "CommandTable.h"

#include "ColorEffects.h"
#include "MainForm.h"
#include "MainSettings.h"

namespace quadrata {

namespace {

using F = TForm1;
using G = TCommandGroup;
using M = TMenuKey;

// clang-format off
constexpr TCommandSpec kCommands[] = {
    {.Member = &F::ActionOpen, .Name = "ActionOpen", .Caption = "開く(&O)", .Category = "File", .Shortcut = "Ctrl+O", .Menu = M::File, .MenuPos = 10, .Execute = &F::ActionOpenExecute},
    {.Member = &F::ActionSave, .Name = "ActionSave", .Caption = "保存(&S)", .Category = "File", .Shortcut = "Ctrl+S", .Menu = M::File, .MenuPos = 20, .Execute = &F::ActionSaveExecute},
    {.Member = &F::ActionExit, .Name = "ActionExit", .Caption = "終了(&X)", .Category = "File", .Shortcut = "Alt+F4", .Menu = M::File, .MenuPos = 30, .SeparatorBefore = true, .Execute = &F::ActionExitExecute},
    {.Member = &F::ActionCopy, .Name = "ActionCopy", .Caption = "コピー(&C)", .Category = "Edit", .Shortcut = "Ctrl+C", .Menu = M::Edit, .MenuPos = 10, .Execute = &F::ActionCopyExecute},
    {.Member = &F::ActionPaste, .Name = "ActionPaste", .Caption = "貼り付け(&P)", .Category = "Edit", .Shortcut = "Ctrl+V; Ctrl+Shift+V", .Menu = M::Edit, .MenuPos = 20, .Execute = &F::ActionPasteExecute},
    {.Member = &F::ActionRotateRight, .Name = "ActionRotateRight", .Caption = "右90度 回転(&R)", .Category = "Edit", .Menu = M::Edit, .MenuPos = 30, .SeparatorBefore = true, .Execute = &F::ActionRotateRightExecute},
    {.Member = &F::ActionRotateLeft, .Name = "ActionRotateLeft", .Caption = "左90度 回転(&L)", .Category = "Edit", .Menu = M::Edit, .MenuPos = 40, .Execute = &F::ActionRotateLeftExecute},
    {.Member = &F::ActionMakePreview, .Name = "ActionMakePreview", .Caption = "&Preview", .Category = "Make", .Shortcut = "Ctrl+P", .Menu = M::Make, .MenuPos = 0, .MenuVisible = false, .Enabled = false, .Execute = &F::ActionMakePreviewExecute},
    {.Member = &F::ActionViewDefault, .Name = "ActionViewDefault", .Caption = "標準(&Default)", .Category = "View", .Tag = ceNone, .Group = G::ColorEffect, .Menu = M::ColorEffect, .MenuPos = 10, .Checkable = true, .Checked = true, .Execute = &F::ActionViewColorEffectExecute},
    {.Member = &F::ActionAbout, .Name = "ActionAbout", .Caption = "このソフトウェアについて(&A)", .Category = "Help", .Menu = M::Help, .MenuPos = 10, .Execute = &F::ActionAboutExecute},
    {.Member = &F::ActionViewColorSelect, .Name = "ActionViewColorSelect", .Caption = "「○色っぽい」(&C)", .Category = "View", .Tag = ceColorSelection, .Group = G::ColorEffect, .Menu = M::ColorEffect, .MenuPos = 90, .Checkable = true, .Execute = &F::ActionViewColorEffectExecute},
    {.Member = &F::ActionMake480xN, .Name = "ActionMake480xN", .Caption = "480 x N", .Category = "Make", .Tag = 480, .Menu = M::Make, .MenuPos = 10, .Execute = &F::ActionMakePreviewExecute},
    {.Member = &F::ActionMake640xN, .Name = "ActionMake640xN", .Caption = "640 x N", .Category = "Make", .Tag = 640, .Menu = M::Make, .MenuPos = 20, .Execute = &F::ActionMakePreviewExecute},
    {.Member = &F::ActionMake800xN, .Name = "ActionMake800xN", .Caption = "800 x N", .Category = "Make", .Tag = 800, .Menu = M::Make, .MenuPos = 30, .Execute = &F::ActionMakePreviewExecute},
    {.Member = &F::ActionMake1000xN, .Name = "ActionMake1000xN", .Caption = "1000 x N", .Category = "Make", .Tag = 1000, .Menu = M::Make, .MenuPos = 40, .Execute = &F::ActionMakePreviewExecute},
    {.Member = &F::ActionMake1200xN, .Name = "ActionMake1200xN", .Caption = "1200 x N", .Category = "Make", .Tag = 1200, .Menu = M::Make, .MenuPos = 50, .Execute = &F::ActionMakePreviewExecute},
    {.Member = &F::ActionMake1600xN, .Name = "ActionMake1600xN", .Caption = "1600 x N", .Category = "Make", .Tag = 1600, .Menu = M::Make, .MenuPos = 60, .Execute = &F::ActionMakePreviewExecute},
    {.Member = &F::ActionMake2000xN, .Name = "ActionMake2000xN", .Caption = "2000 x N", .Category = "Make", .Tag = 2000, .Menu = M::Make, .MenuPos = 70, .Execute = &F::ActionMakePreviewExecute},
    {.Member = &F::ActionMake2400xN, .Name = "ActionMake2400xN", .Caption = "2400 x N", .Category = "Make", .Tag = 2400, .Menu = M::Make, .MenuPos = 80, .Execute = &F::ActionMakePreviewExecute},
    {.Member = &F::ActionViewRGBShiftLeft, .Name = "ActionViewRGBShiftLeft", .Caption = "ActionViewRGBShiftLeft", .Category = "View", .Tag = ceRotationRGB, .Group = G::ColorEffect, .Checkable = true, .Execute = &F::ActionViewColorEffectExecute},
    {.Member = &F::ActionViewRGBShiftRight, .Name = "ActionViewRGBShiftRight", .Caption = "ActionViewRGBShiftRight", .Category = "View", .Tag = ceRotationBGR, .Group = G::ColorEffect, .Checkable = true, .Execute = &F::ActionViewColorEffectExecute},
    {.Member = &F::ActionViewMix2Others, .Name = "ActionViewMix2Others", .Caption = "Mix 2 others", .Category = "View", .Tag = ceMix2Others, .Group = G::ColorEffect, .Checkable = true, .Execute = &F::ActionViewColorEffectExecute},
    {.Member = &F::ActionViewMonochrome, .Name = "ActionViewMonochrome", .Caption = "白黒(&K)", .Category = "View", .Tag = ceMonochrome, .Group = G::ColorEffect, .Menu = M::ColorEffect, .MenuPos = 20, .Checkable = true, .Execute = &F::ActionViewColorEffectExecute},
    {.Member = &F::ActionViewVivid, .Name = "ActionViewVivid", .Caption = "鮮やか(&Vivid)", .Category = "View", .Tag = ceVivid, .Group = G::ColorEffect, .Menu = M::ColorEffect, .MenuPos = 30, .Checkable = true, .Execute = &F::ActionViewColorEffectExecute},
    {.Member = &F::ActionViewMattari, .Name = "ActionViewMattari", .Caption = "まったり(&Mattari)", .Category = "View", .Tag = ceMattari, .Group = G::ColorEffect, .Menu = M::ColorEffect, .MenuPos = 40, .Checkable = true, .Execute = &F::ActionViewColorEffectExecute},
    {.Member = &F::ActionViewMiyabi, .Name = "ActionViewMiyabi", .Caption = "みやび(&J)", .Category = "View", .Tag = ceMiyabi, .Group = G::ColorEffect, .Menu = M::ColorEffect, .MenuPos = 50, .Checkable = true, .Execute = &F::ActionViewColorEffectExecute},
    {.Member = &F::ActionViewSepia, .Name = "ActionViewSepia", .Caption = "セピア(Sepia)", .Category = "View", .Tag = ceSepia, .Group = G::ColorEffect, .Menu = M::ColorEffect, .MenuPos = 60, .Checkable = true, .Execute = &F::ActionViewColorEffectExecute},
    {.Member = &F::ActionViewUguisu, .Name = "ActionViewUguisu", .Caption = "鶯(Uguisu)", .Category = "View", .Tag = ceUguisu, .Group = G::ColorEffect, .Menu = M::ColorEffect, .MenuPos = 70, .Checkable = true, .Execute = &F::ActionViewColorEffectExecute},
    {.Member = &F::ActionViewDeepOcean, .Name = "ActionViewDeepOcean", .Caption = "深海(Deep Ocean)", .Category = "View", .Tag = ceDeepOcean, .Group = G::ColorEffect, .Menu = M::ColorEffect, .MenuPos = 80, .Checkable = true, .Execute = &F::ActionViewColorEffectExecute},
    {.Member = &F::ActionViewDeepRed, .Name = "ActionViewDeepRed", .Caption = "Deep Red", .Category = "View", .Tag = ceDeepRed, .Group = G::ColorEffect, .Menu = M::ColorEffect, .MenuPos = 100, .Checkable = true, .Execute = &F::ActionViewColorEffectExecute},
    {.Member = &F::ActionViewDeepGreen, .Name = "ActionViewDeepGreen", .Caption = "Deep Green", .Category = "View", .Tag = ceDeepGreen, .Group = G::ColorEffect, .Menu = M::ColorEffect, .MenuPos = 110, .Checkable = true, .Execute = &F::ActionViewColorEffectExecute},
    {.Member = &F::ActionViewDeepBlue, .Name = "ActionViewDeepBlue", .Caption = "Deep Blue", .Category = "View", .Tag = ceDeepBlue, .Group = G::ColorEffect, .Menu = M::ColorEffect, .MenuPos = 120, .Checkable = true, .Execute = &F::ActionViewColorEffectExecute},
    {.Member = &F::ActionViewDeepYellow, .Name = "ActionViewDeepYellow", .Caption = "Deep Yellow", .Category = "View", .Tag = ceDeepYellow, .Group = G::ColorEffect, .Menu = M::ColorEffect, .MenuPos = 130, .Checkable = true, .Execute = &F::ActionViewColorEffectExecute},
    // A code no effect uses: it shows the output unfiltered.
    {.Member = &F::ActionViewDeep3Colors, .Name = "ActionViewDeep3Colors", .Caption = "Deep3Colors", .Category = "View", .Tag = 9990000, .Group = G::ColorEffect, .Menu = M::ColorEffect, .MenuPos = 140, .Checkable = true, .Execute = &F::ActionViewColorEffectExecute},
    {.Member = &F::ActionViewParamsForm, .Name = "ActionViewParamsForm", .Caption = "出力画像の表示フィルター設定(&F)", .Category = "View", .Menu = M::View, .MenuPos = 60, .Checkable = true, .Execute = &F::ActionViewParamsFormExecute},
    {.Member = &F::ActionViewBkgColor, .Name = "ActionViewBkgColor", .Caption = "背景色の設定(&B)", .Category = "View", .Menu = M::View, .MenuPos = 10, .Execute = &F::ActionViewBkgColorExecute},
    {.Member = &F::Action_SrcDst, .Name = "Action_SrcDst", .Caption = "Action_SrcDst", .Category = "", .Shortcut = "Ctrl+Tab", .Execute = &F::Action_SrcDstExecute},
    {.Member = &F::ActionMake3000xN, .Name = "ActionMake3000xN", .Caption = "3000 x N", .Category = "Make", .Tag = 3000, .Menu = M::Make, .MenuPos = 90, .Execute = &F::ActionMakePreviewExecute},
    {.Member = &F::ActionMake3600xN, .Name = "ActionMake3600xN", .Caption = "3600 x N", .Category = "Make", .Tag = 3600, .Menu = M::Make, .MenuPos = 100, .Execute = &F::ActionMakePreviewExecute},
    {.Member = &F::ActionMakeFullSize, .Name = "ActionMakeFullSize", .Caption = "Full Size", .Category = "Make", .Shortcut = "Ctrl+F", .Tag = -1, .Menu = M::Make, .MenuPos = 110, .MenuVisible = false, .Enabled = false, .Execute = &F::ActionMakePreviewExecute},
    {.Member = &F::ActionPlainCopy, .Name = "ActionPlainCopy", .Caption = "Plain Copy", .Category = "Make", .Menu = M::Make, .MenuPos = 120, .SeparatorBefore = true, .Execute = &F::ActionPlainCopyExecute},
    {.Member = &F::ActionRotate180Deg, .Name = "ActionRotate180Deg", .Caption = "180度 回転", .Category = "Edit", .Menu = M::Edit, .MenuPos = 50, .Execute = &F::ActionRotate180DegExecute},
    {.Member = &F::ActionFlipVertical, .Name = "ActionFlipVertical", .Caption = "垂直 反転(&V)", .Category = "Edit", .Menu = M::Edit, .MenuPos = 70, .Execute = &F::ActionFlipVerticalExecute},
    {.Member = &F::ActionFlipHorizontal, .Name = "ActionFlipHorizontal", .Caption = "水平 反転(&H)", .Category = "Edit", .Menu = M::Edit, .MenuPos = 60, .Execute = &F::ActionFlipHorizontalExecute},
    {.Member = &F::ActionViewWarpMarkers, .Name = "ActionViewWarpMarkers", .Caption = "変形ポイント(&W)", .Category = "View", .Menu = M::View, .MenuPos = 20, .Checkable = true, .Checked = true, .Execute = &F::ActionViewWarpMarkersExecute},
    {.Member = &F::Action_AspectRatio_Original, .Name = "Action_AspectRatio_Original", .Caption = "制限しない(&F)", .Category = "AspectRatio", .Group = G::AspectRatio, .Menu = M::AspectRatio, .MenuPos = 10, .Checkable = true, .Checked = true, .Execute = &F::MenuItem_AspectRatioClick},
    {.Member = &F::Action_AspectRatio_1609, .Name = "Action_AspectRatio_1609", .Caption = "16:9", .Category = "AspectRatio", .Tag = 1609, .Group = G::AspectRatio, .Menu = M::AspectRatio, .MenuPos = 20, .Checkable = true, .Execute = &F::MenuItem_AspectRatioClick},
    {.Member = &F::Action_AspectRatio_0302, .Name = "Action_AspectRatio_0302", .Caption = "3:2", .Category = "AspectRatio", .Tag = 302, .Group = G::AspectRatio, .Menu = M::AspectRatio, .MenuPos = 30, .Checkable = true, .Execute = &F::MenuItem_AspectRatioClick},
    {.Member = &F::Action_AspectRatio_0403, .Name = "Action_AspectRatio_0403", .Caption = "4:3", .Category = "AspectRatio", .Tag = 403, .Group = G::AspectRatio, .Menu = M::AspectRatio, .MenuPos = 40, .Checkable = true, .Execute = &F::MenuItem_AspectRatioClick},
    {.Member = &F::Action_AspectRatio_0101, .Name = "Action_AspectRatio_0101", .Caption = "正方形(&S)", .Category = "AspectRatio", .Tag = 101, .Group = G::AspectRatio, .Menu = M::AspectRatio, .MenuPos = 50, .Checkable = true, .Execute = &F::MenuItem_AspectRatioClick},
    {.Member = &F::Action_AspectRatio_0304, .Name = "Action_AspectRatio_0304", .Caption = "3:4", .Category = "AspectRatio", .Tag = 304, .Group = G::AspectRatio, .Menu = M::AspectRatio, .MenuPos = 60, .Checkable = true, .Execute = &F::MenuItem_AspectRatioClick},
    {.Member = &F::Action_AspectRatio_0203, .Name = "Action_AspectRatio_0203", .Caption = "2:3", .Category = "AspectRatio", .Tag = 203, .Group = G::AspectRatio, .Menu = M::AspectRatio, .MenuPos = 70, .Checkable = true, .Execute = &F::MenuItem_AspectRatioClick},
    {.Member = &F::Action_AspectRatio_0916, .Name = "Action_AspectRatio_0916", .Caption = "9:16", .Category = "AspectRatio", .Tag = 916, .Group = G::AspectRatio, .Menu = M::AspectRatio, .MenuPos = 80, .Checkable = true, .Execute = &F::MenuItem_AspectRatioClick},
    {.Member = &F::Action_PixEnhancer_None, .Name = "Action_PixEnhancer_None", .Caption = "無し(None)", .Category = "PixEnhancer", .Group = G::PixEnhancer, .Menu = M::PixEnhancer, .MenuPos = 10, .Checkable = true, .Checked = true, .Execute = &F::MenuItem_PixEnhancerClick},
    {.Member = &F::Action_PixEnhancer_Light, .Name = "Action_PixEnhancer_Light", .Caption = "弱 (&L)", .Category = "PixEnhancer", .Group = G::PixEnhancer, .Menu = M::PixEnhancer, .MenuPos = 20, .Checkable = true, .Execute = &F::MenuItem_PixEnhancerClick},
    {.Member = &F::Action_PixEnhancer_Medium, .Name = "Action_PixEnhancer_Medium", .Caption = "中 (&M)", .Category = "PixEnhancer", .Group = G::PixEnhancer, .Menu = M::PixEnhancer, .MenuPos = 30, .Checkable = true, .Execute = &F::MenuItem_PixEnhancerClick},
    {.Member = &F::Action_PixEnhancer_Hard, .Name = "Action_PixEnhancer_Hard", .Caption = "強 (&H)", .Category = "PixEnhancer", .Group = G::PixEnhancer, .Menu = M::PixEnhancer, .MenuPos = 40, .Checkable = true, .Execute = &F::MenuItem_PixEnhancerClick},
    {.Member = &F::Action_PixEnhancer_Heavy, .Name = "Action_PixEnhancer_Heavy", .Caption = "Heavy", .Category = "PixEnhancer", .Group = G::PixEnhancer, .Menu = M::PixEnhancer, .MenuPos = 50, .Checkable = true, .Execute = &F::MenuItem_PixEnhancerClick},
    {.Member = &F::Action_PixEnhancer_ExHeavy, .Name = "Action_PixEnhancer_ExHeavy", .Caption = "Ex-Heavy", .Category = "PixEnhancer", .Group = G::PixEnhancer, .Menu = M::PixEnhancer, .MenuPos = 60, .Checkable = true, .Execute = &F::MenuItem_PixEnhancerClick},
    {.Member = &F::ActionViewCutOutRect, .Name = "ActionViewCutOutRect", .Caption = "切出し枠(&C)", .Category = "View", .Menu = M::View, .MenuPos = 30, .Checkable = true, .Checked = true, .Execute = &F::ActionViewCutOutRectExecute},
    {.Member = &F::Action_Preview_for_LowpowerPC, .Name = "Action_Preview_for_LowpowerPC", .Caption = "切出し中の画像表示の負荷軽減", .Category = "Option", .Menu = M::Options, .MenuPos = 50, .MenuVisible = false, .Checkable = true, .Checked = true, .Execute = &F::Action_Preview_for_LowpowerPCExecute},
};

constexpr TMenuEntrySpec kMenuEntries[] = {
    {.Menu = M::View, .MenuPos = 40, .Name = "MenuItem_ViewInitWarpAndCutOut", .Caption = "変形ポイントと切出し枠の位置をリセット(&R)", .EntryMember = &F::MenuItem_ViewInitWarpAndCutOut, .Click = &F::MenuItem_ViewInitWarpAndCutOutClick},
    {.Menu = M::View, .MenuPos = 50, .Name = "MenuItem_ColorEffect", .Caption = "&Color Effect", .MenuVisible = false, .Submenu = M::ColorEffect, .SubmenuMember = &F::MenuItem_ColorEffect},
    {.Menu = M::Options, .MenuPos = 10, .Name = "MenuItem_AspectRatio", .Caption = "切出し枠の縦横比の制限(&A)", .Submenu = M::AspectRatio, .SubmenuMember = &F::MenuItem_AspectRatio},
    {.Menu = M::Options, .MenuPos = 20, .Name = "MenuItem_PixEnhancer", .Caption = "切出し時のピクセル強調(&E)", .Submenu = M::PixEnhancer, .SubmenuMember = &F::MenuItem_PixEnhancer},
    {.Menu = M::Options, .MenuPos = 30, .Name = "MenuItem_OptionFilter", .Caption = "保存時のフィルター(&F)", .EntryMember = &F::MenuItem_OptionFilter, .Click = &F::MenuItem_OptionFilterClick},
    {.Menu = M::Options, .MenuPos = 40, .Name = "MenuItem_SaveParams", .Caption = "保存時の設定(&P)", .EntryMember = &F::MenuItem_SaveParams, .Click = &F::MenuItem_SaveParamsClick},
};

constexpr TMenuSpec kMainMenu[] = {
    {M::File,    "MenuItemFile",   "ファイル(&F)",   &F::MenuItemFile},
    {M::Edit,    "MenuItemEdit",   "編集(&E)",       &F::MenuItemEdit},
    {M::Make,    "MenuItemMake",   "切出し(&M)",     &F::MenuItemMake},
    {M::View,    "MenuItem_View",  "表示(&V)",       &F::MenuItem_View},
    {M::Options, "MenuItemOption", "オプション(&O)", &F::MenuItemOption},
    {M::Help,    "MenuItemHelp",   "ヘルプ(&H)",     &F::MenuItemHelp},
};
// clang-format on

// The aspect-ratio commands carry their ratio as Tag width * 100 + height and
// stand, in table and menu order, for the entries of kAspectRatios that the
// settings file stores by index.
constexpr bool aspectRatioRowsMatch() {
    std::size_t i = 0;
    int lastPos = -1;
    for (const TCommandSpec& c : kCommands) {
        if (c.Group != G::AspectRatio)
            continue;
        if (i >= kAspectRatios.size() || c.Tag != kAspectRatios[i].X * 100 + kAspectRatios[i].Y || c.MenuPos <= lastPos)
            return false;
        lastPos = c.MenuPos;
        ++i;
    }
    return i == kAspectRatios.size();
}
static_assert(aspectRatioRowsMatch(), "the aspect-ratio commands must follow kAspectRatios");

} // namespace

std::span<const TCommandSpec> CommandTable() {
    return kCommands;
}
std::span<const TMenuEntrySpec> MenuEntryTable() {
    return kMenuEntries;
}
std::span<const TMenuSpec> MainMenuTable() {
    return kMainMenu;
}

} // namespace quadrata
