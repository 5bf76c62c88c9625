#include "CommandTable.h"

#include "MainForm.h"

namespace quadrata {

namespace {

using F = TForm1;
using G = TCommandGroup;
using M = TMenuKey;

// Shorthands for the columns that repeat: a visible plain command, a member of a group, ...
constexpr bool kSep = true;
constexpr bool kNoSep = false;
constexpr bool kShown = true;
constexpr bool kHidden = false;

// clang-format off
const TCommandSpec kCommands[] = {
    // member                         name                      caption                           category       shortcut     tag      group            menu            pos sep     visible checkable checked enabled handler
    {&F::ActionOpen,                  "ActionOpen",             "開く(&O)",                        "File",        "Ctrl+O",    0,       G::None,         M::File,        1,  kNoSep, kShown, false, false, true,  &F::ActionOpenExecute},
    {&F::ActionSave,                  "ActionSave",             "保存(&S)",                        "File",        "Ctrl+S",    0,       G::None,         M::File,        2,  kNoSep, kShown, false, false, true,  &F::ActionSaveExecute},
    {&F::ActionExit,                  "ActionExit",             "終了(&X)",                        "File",        "Alt+F4",    0,       G::None,         M::File,        3,  kSep,   kShown, false, false, true,  &F::ActionExitExecute},
    {&F::ActionCopy,                  "ActionCopy",             "コピー(&C)",                      "Edit",        "Ctrl+C",    0,       G::None,         M::Edit,        1,  kNoSep, kShown, false, false, true,  &F::ActionCopyExecute},
    {&F::ActionPaste,                 "ActionPaste",            "貼り付け(&P)",                    "Edit",        "Ctrl+V",    0,       G::None,         M::Edit,        2,  kNoSep, kShown, false, false, true,  &F::ActionPasteExecute},
    {&F::ActionRotateRight,           "ActionRotateRight",      "右90度 回転(&R)",                 "Edit",        "",          0,       G::None,         M::Edit,        3,  kSep,   kShown, false, false, true,  &F::ActionRotateRightExecute},
    {&F::ActionRotateLeft,            "ActionRotateLeft",       "左90度 回転(&L)",                 "Edit",        "",          0,       G::None,         M::Edit,        4,  kNoSep, kShown, false, false, true,  &F::ActionRotateLeftExecute},
    {&F::ActionMakePreview,           "ActionMakePreview",      "&Preview",                        "Make",        "Ctrl+P",    0,       G::None,         M::Make,        0,  kNoSep, kHidden, false, false, false, &F::ActionMakePreviewExecute},
    {&F::ActionViewDefault,           "ActionViewDefault",      "標準(&Default)",                  "View",        "",          0,       G::ColorEffect,  M::ColorEffect, 1,  kNoSep, kShown, true,  true,  true,  &F::ActionViewColorEffectExecute},
    {&F::ActionAbout,                 "ActionAbout",            "このソフトウェアについて(&A)",    "Help",        "",          0,       G::None,         M::Help,        1,  kNoSep, kShown, false, false, true,  &F::ActionAboutExecute},
    {&F::ActionViewColorSelect,       "ActionViewColorSelect",  "「○色っぽい」(&C)",              "View",        "",          1,       G::ColorEffect,  M::ColorEffect, 9,  kNoSep, kShown, true,  false, true,  &F::ActionViewColorEffectExecute},
    {&F::ActionMake480xN,             "ActionMake480xN",        "480 x N",                         "Make",        "",          480,     G::None,         M::Make,        1,  kNoSep, kShown, false, false, true,  &F::ActionMakePreviewExecute},
    {&F::ActionMake640xN,             "ActionMake640xN",        "640 x N",                         "Make",        "",          640,     G::None,         M::Make,        2,  kNoSep, kShown, false, false, true,  &F::ActionMakePreviewExecute},
    {&F::ActionMake800xN,             "ActionMake800xN",        "800 x N",                         "Make",        "",          800,     G::None,         M::Make,        3,  kNoSep, kShown, false, false, true,  &F::ActionMakePreviewExecute},
    {&F::ActionMake1000xN,            "ActionMake1000xN",       "1000 x N",                        "Make",        "",          1000,    G::None,         M::Make,        4,  kNoSep, kShown, false, false, true,  &F::ActionMakePreviewExecute},
    {&F::ActionMake1200xN,            "ActionMake1200xN",       "1200 x N",                        "Make",        "",          1200,    G::None,         M::Make,        5,  kNoSep, kShown, false, false, true,  &F::ActionMakePreviewExecute},
    {&F::ActionMake1600xN,            "ActionMake1600xN",       "1600 x N",                        "Make",        "",          1600,    G::None,         M::Make,        6,  kNoSep, kShown, false, false, true,  &F::ActionMakePreviewExecute},
    {&F::ActionMake2000xN,            "ActionMake2000xN",       "2000 x N",                        "Make",        "",          2000,    G::None,         M::Make,        7,  kNoSep, kShown, false, false, true,  &F::ActionMakePreviewExecute},
    {&F::ActionMake2400xN,            "ActionMake2400xN",       "2400 x N",                        "Make",        "",          2400,    G::None,         M::Make,        8,  kNoSep, kShown, false, false, true,  &F::ActionMakePreviewExecute},
    {&F::ActionViewRGBShiftLeft,      "ActionViewRGBShiftLeft", "ActionViewRGBShiftLeft",          "View",        "",          3,       G::ColorEffect,  M::None,        0,  kNoSep, kShown, true,  false, true,  &F::ActionViewColorEffectExecute},
    {&F::ActionViewRGBShiftRight,     "ActionViewRGBShiftRight","ActionViewRGBShiftRight",         "View",        "",          4,       G::ColorEffect,  M::None,        0,  kNoSep, kShown, true,  false, true,  &F::ActionViewColorEffectExecute},
    {&F::ActionViewMix2Others,        "ActionViewMix2Others",   "Mix 2 others",                    "View",        "",          5,       G::ColorEffect,  M::None,        0,  kNoSep, kShown, true,  false, true,  &F::ActionViewColorEffectExecute},
    {&F::ActionViewMonochrome,        "ActionViewMonochrome",   "白黒(&K)",                        "View",        "",          10000,   G::ColorEffect,  M::ColorEffect, 2,  kNoSep, kShown, true,  false, true,  &F::ActionViewColorEffectExecute},
    {&F::ActionViewVivid,             "ActionViewVivid",        "鮮やか(&Vivid)",                  "View",        "",          20000,   G::ColorEffect,  M::ColorEffect, 3,  kNoSep, kShown, true,  false, true,  &F::ActionViewColorEffectExecute},
    {&F::ActionViewMattari,           "ActionViewMattari",      "まったり(&Mattari)",              "View",        "",          30000,   G::ColorEffect,  M::ColorEffect, 4,  kNoSep, kShown, true,  false, true,  &F::ActionViewColorEffectExecute},
    {&F::ActionViewMiyabi,            "ActionViewMiyabi",       "みやび(&J)",                      "View",        "",          40000,   G::ColorEffect,  M::ColorEffect, 5,  kNoSep, kShown, true,  false, true,  &F::ActionViewColorEffectExecute},
    {&F::ActionViewSepia,             "ActionViewSepia",        "セピア(Sepia)",                   "View",        "",          50000,   G::ColorEffect,  M::ColorEffect, 6,  kNoSep, kShown, true,  false, true,  &F::ActionViewColorEffectExecute},
    {&F::ActionViewUguisu,            "ActionViewUguisu",       "鶯(Uguisu)",                      "View",        "",          60000,   G::ColorEffect,  M::ColorEffect, 7,  kNoSep, kShown, true,  false, true,  &F::ActionViewColorEffectExecute},
    {&F::ActionViewDeepOcean,         "ActionViewDeepOcean",    "深海(Deep Ocean)",                "View",        "",          70000,   G::ColorEffect,  M::ColorEffect, 8,  kNoSep, kShown, true,  false, true,  &F::ActionViewColorEffectExecute},
    {&F::ActionViewDeepRed,           "ActionViewDeepRed",      "Deep Red",                        "View",        "",          80000,   G::ColorEffect,  M::ColorEffect, 10, kNoSep, kShown, true,  false, true,  &F::ActionViewColorEffectExecute},
    {&F::ActionViewDeepGreen,         "ActionViewDeepGreen",    "Deep Green",                      "View",        "",          90000,   G::ColorEffect,  M::ColorEffect, 11, kNoSep, kShown, true,  false, true,  &F::ActionViewColorEffectExecute},
    {&F::ActionViewDeepBlue,          "ActionViewDeepBlue",     "Deep Blue",                       "View",        "",          100000,  G::ColorEffect,  M::ColorEffect, 12, kNoSep, kShown, true,  false, true,  &F::ActionViewColorEffectExecute},
    {&F::ActionViewDeepYellow,        "ActionViewDeepYellow",   "Deep Yellow",                     "View",        "",          110000,  G::ColorEffect,  M::ColorEffect, 13, kNoSep, kShown, true,  false, true,  &F::ActionViewColorEffectExecute},
    {&F::ActionViewDeep3Colors,       "ActionViewDeep3Colors",  "Deep3Colors",                     "View",        "",          9990000, G::ColorEffect,  M::ColorEffect, 14, kNoSep, kShown, true,  false, true,  &F::ActionViewColorEffectExecute},
    {&F::ActionViewParamsForm,        "ActionViewParamsForm",   "出力画像の表示フィルター設定(&F)","View",        "",          0,       G::None,         M::View,        6,  kNoSep, kShown, true,  false, true,  &F::ActionViewParamsFormExecute},
    {&F::ActionViewBkgColor,          "ActionViewBkgColor",     "背景色の設定(&B)",                "View",        "",          0,       G::None,         M::View,        1,  kNoSep, kShown, false, false, true,  &F::ActionViewBkgColorExecute},
    {&F::Action_SrcDst,               "Action_SrcDst",          "Action_SrcDst",                   "",            "Ctrl+Tab",  0,       G::None,         M::None,        0,  kNoSep, kShown, false, false, true,  &F::Action_SrcDstExecute},
    {&F::ActionMake3000xN,            "ActionMake3000xN",       "3000 x N",                        "Make",        "",          3000,    G::None,         M::Make,        9,  kNoSep, kShown, false, false, true,  &F::ActionMakePreviewExecute},
    {&F::ActionMake3600xN,            "ActionMake3600xN",       "3600 x N",                        "Make",        "",          3600,    G::None,         M::Make,        10, kNoSep, kShown, false, false, true,  &F::ActionMakePreviewExecute},
    {&F::ActionMakeFullSize,          "ActionMakeFullSize",     "Full Size",                       "Make",        "Ctrl+F",    -1,      G::None,         M::Make,        11, kNoSep, kHidden, false, false, false, &F::ActionMakePreviewExecute},
    {&F::ActionPlainCopy,             "ActionPlainCopy",        "Plain Copy",                      "Make",        "",          0,       G::None,         M::Make,        12, kSep,   kShown, false, false, true,  &F::ActionPlainCopyExecute},
    {&F::ActionRotate180Deg,          "ActionRotate180Deg",     "180度 回転",                      "Edit",        "",          0,       G::None,         M::Edit,        5,  kNoSep, kShown, false, false, true,  &F::ActionRotate180DegExecute},
    {&F::ActionFlipVertical,          "ActionFlipVertical",     "垂直 反転(&V)",                   "Edit",        "",          0,       G::None,         M::Edit,        7,  kNoSep, kShown, false, false, true,  &F::ActionFlipVerticalExecute},
    {&F::ActionFlipHorizontal,        "ActionFlipHorizontal",   "水平 反転(&H)",                   "Edit",        "",          0,       G::None,         M::Edit,        6,  kNoSep, kShown, false, false, true,  &F::ActionFlipHorizontalExecute},
    {&F::ActionViewWarpMarkers,       "ActionViewWarpMarkers",  "変形ポイント(&W)",                "View",        "",          0,       G::None,         M::View,        2,  kNoSep, kShown, true,  true,  true,  &F::ActionViewWarpMarkersExecute},
    {&F::Action_AspectRatio_Original, "Action_AspectRatio_Original", "制限しない(&F)",             "AspectRatio", "",          0,       G::AspectRatio,  M::AspectRatio, 1,  kNoSep, kShown, true,  true,  true,  &F::MenuItem_AspectRatioClick},
    {&F::Action_AspectRatio_1609,     "Action_AspectRatio_1609","16:9",                            "AspectRatio", "",          1609,    G::AspectRatio,  M::AspectRatio, 2,  kNoSep, kShown, true,  false, true,  &F::MenuItem_AspectRatioClick},
    {&F::Action_AspectRatio_0302,     "Action_AspectRatio_0302","3:2",                             "AspectRatio", "",          302,     G::AspectRatio,  M::AspectRatio, 3,  kNoSep, kShown, true,  false, true,  &F::MenuItem_AspectRatioClick},
    {&F::Action_AspectRatio_0403,     "Action_AspectRatio_0403","4:3",                             "AspectRatio", "",          403,     G::AspectRatio,  M::AspectRatio, 4,  kNoSep, kShown, true,  false, true,  &F::MenuItem_AspectRatioClick},
    {&F::Action_AspectRatio_0101,     "Action_AspectRatio_0101","正方形(&S)",                      "AspectRatio", "",          101,     G::AspectRatio,  M::AspectRatio, 5,  kNoSep, kShown, true,  false, true,  &F::MenuItem_AspectRatioClick},
    {&F::Action_AspectRatio_0304,     "Action_AspectRatio_0304","3:4",                             "AspectRatio", "",          304,     G::AspectRatio,  M::AspectRatio, 6,  kNoSep, kShown, true,  false, true,  &F::MenuItem_AspectRatioClick},
    {&F::Action_AspectRatio_0203,     "Action_AspectRatio_0203","2:3",                             "AspectRatio", "",          203,     G::AspectRatio,  M::AspectRatio, 7,  kNoSep, kShown, true,  false, true,  &F::MenuItem_AspectRatioClick},
    {&F::Action_AspectRatio_0916,     "Action_AspectRatio_0916","9:16",                            "AspectRatio", "",          916,     G::AspectRatio,  M::AspectRatio, 8,  kNoSep, kShown, true,  false, true,  &F::MenuItem_AspectRatioClick},
    {&F::Action_PixEnhancer_None,     "Action_PixEnhancer_None","無し(None)",                      "PixEnhancer", "",          0,       G::PixEnhancer,  M::PixEnhancer, 1,  kNoSep, kShown, true,  true,  true,  &F::MenuItem_PixEnhancerClick},
    {&F::Action_PixEnhancer_Light,    "Action_PixEnhancer_Light","弱 (&L)",                        "PixEnhancer", "",          0,       G::PixEnhancer,  M::PixEnhancer, 2,  kNoSep, kShown, true,  false, true,  &F::MenuItem_PixEnhancerClick},
    {&F::Action_PixEnhancer_Medium,   "Action_PixEnhancer_Medium","中 (&M)",                       "PixEnhancer", "",          0,       G::PixEnhancer,  M::PixEnhancer, 3,  kNoSep, kShown, true,  false, true,  &F::MenuItem_PixEnhancerClick},
    {&F::Action_PixEnhancer_Hard,     "Action_PixEnhancer_Hard","強 (&H)",                         "PixEnhancer", "",          0,       G::PixEnhancer,  M::PixEnhancer, 4,  kNoSep, kShown, true,  false, true,  &F::MenuItem_PixEnhancerClick},
    {&F::Action_PixEnhancer_Heavy,    "Action_PixEnhancer_Heavy","Heavy",                          "PixEnhancer", "",          0,       G::PixEnhancer,  M::PixEnhancer, 5,  kNoSep, kShown, true,  false, true,  &F::MenuItem_PixEnhancerClick},
    {&F::Action_PixEnhancer_ExHeavy,  "Action_PixEnhancer_ExHeavy","Ex-Heavy",                     "PixEnhancer", "",          0,       G::PixEnhancer,  M::PixEnhancer, 6,  kNoSep, kShown, true,  false, true,  &F::MenuItem_PixEnhancerClick},
    {&F::ActionViewCutOutRect,        "ActionViewCutOutRect",   "切出し枠(&C)",                    "View",        "",          0,       G::None,         M::View,        3,  kNoSep, kShown, true,  true,  true,  &F::ActionViewCutOutRectExecute},
    {&F::Action_Preview_for_LowpowerPC, "Action_Preview_for_LowpowerPC", "切出し中の画像表示の負荷軽減", "Option", "",        0,       G::None,         M::Options,     5,  kNoSep, kHidden, true, true,  true,  &F::Action_Preview_for_LowpowerPCExecute},
};

const TMenuEntrySpec kMenuEntries[] = {
    // menu        pos name                                  caption                                      submenu          visible handler
    {M::View,      4, "MenuItem_ViewInitWarpAndCutOut",      "変形ポイントと切出し枠の位置をリセット(&R)", M::None,         kShown,  &F::MenuItem_ViewInitWarpAndCutOutClick},
    {M::View,      5, "MenuItem_ColorEffect",                "&Color Effect",                              M::ColorEffect,  kHidden, nullptr},
    {M::Options,   1, "MenuItem_AspectRatio",                "切出し枠の縦横比の制限(&A)",                M::AspectRatio,  kShown,  nullptr},
    {M::Options,   2, "MenuItem_PixEnhancer",                "切出し時のピクセル強調(&E)",                M::PixEnhancer,  kShown,  nullptr},
    {M::Options,   3, "MenuItem_OptionFilter",               "保存時のフィルター(&F)",                    M::None,         kShown,  &F::MenuItem_OptionFilterClick},
    {M::Options,   4, "MenuItem_SaveParams",                 "保存時の設定(&P)",                          M::None,         kShown,  &F::MenuItem_SaveParamsClick},
};

const TMenuSpec kMainMenu[] = {
    {M::File,    "MenuItemFile",   "ファイル(&F)"},
    {M::Edit,    "MenuItemEdit",   "編集(&E)"},
    {M::Make,    "MenuItemMake",   "切出し(&M)"},
    {M::View,    "MenuItem_View",  "表示(&V)"},
    {M::Options, "MenuItemOption", "オプション(&O)"},
    {M::Help,    "MenuItemHelp",   "ヘルプ(&H)"},
};
// clang-format on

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
