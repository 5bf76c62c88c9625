/*
 * Declares, as constexpr tables, the main window's commands, the menu items that are not commands
 * and the top-level menus, and hands them out as read-only spans. Each kCommands row ties a TForm1
 * member pointer to its object name, caption, category, optional shortcut, Tag, exclusive Group,
 * menu key and MenuPos, visibility, enabled and check states, and the TForm1 handler it executes;
 * members a row leaves out take the defaults TCommandSpec declares. Captions are QT_TRANSLATE_NOOP
 * literals in the "Commands" context, so here they are only marked for extraction and stay
 * untranslated until translated in that context where shown. Array order is not menu order
 * (ActionUndo, at MenuPos 2, comes late in the array), and only the aspect-ratio rows are bound to
 * array order, by a static_assert against kAspectRatios.
 */
#include "CommandTable.h"

#include "ColorEffects.h"
#include "MainForm.h"
#include "MainSettings.h"

#include <QtGlobal>

namespace quadrata {

namespace {

using F = TForm1;
using G = TCommandGroup;
using M = TMenuKey;

// clang-format off
constexpr TCommandSpec kCommands[] = {
    {.Member = &F::ActionOpen, .Name = "ActionOpen", .Caption = QT_TRANSLATE_NOOP("Commands", "開く(&O)"), .Category = "File", .Shortcut = "Ctrl+O", .Menu = M::File, .MenuPos = 10, .Execute = &F::ActionOpenExecute},
    {.Member = &F::ActionSave, .Name = "ActionSave", .Caption = QT_TRANSLATE_NOOP("Commands", "保存(&S)"), .Category = "File", .Shortcut = "Ctrl+S", .Menu = M::File, .MenuPos = 20, .Execute = &F::ActionSaveExecute},
    {.Member = &F::ActionSavePdf, .Name = "ActionSavePdf", .Caption = QT_TRANSLATE_NOOP("Commands", "PDFとして保存(&F)..."), .Category = "File", .Menu = M::File, .MenuPos = 25, .Execute = &F::ActionSavePdfExecute},
    {.Member = &F::ActionExit, .Name = "ActionExit", .Caption = QT_TRANSLATE_NOOP("Commands", "終了(&X)"), .Category = "File", .Shortcut = "Alt+F4", .Menu = M::File, .MenuPos = 30, .SeparatorBefore = true, .Execute = &F::ActionExitExecute},
    {.Member = &F::ActionCopy, .Name = "ActionCopy", .Caption = QT_TRANSLATE_NOOP("Commands", "コピー(&C)"), .Category = "Edit", .Shortcut = "Ctrl+C", .Menu = M::Edit, .MenuPos = 10, .SeparatorBefore = true, .Execute = &F::ActionCopyExecute},
    {.Member = &F::ActionPaste, .Name = "ActionPaste", .Caption = QT_TRANSLATE_NOOP("Commands", "貼り付け(&P)"), .Category = "Edit", .Shortcut = "Ctrl+V; Ctrl+Shift+V", .Menu = M::Edit, .MenuPos = 20, .Execute = &F::ActionPasteExecute},
    {.Member = &F::ActionRotateRight, .Name = "ActionRotateRight", .Caption = QT_TRANSLATE_NOOP("Commands", "右90度 回転(&R)"), .Category = "Edit", .Menu = M::Edit, .MenuPos = 30, .SeparatorBefore = true, .Execute = &F::ActionRotateRightExecute},
    {.Member = &F::ActionRotateLeft, .Name = "ActionRotateLeft", .Caption = QT_TRANSLATE_NOOP("Commands", "左90度 回転(&L)"), .Category = "Edit", .Menu = M::Edit, .MenuPos = 40, .Execute = &F::ActionRotateLeftExecute},
    {.Member = &F::ActionMakePreview, .Name = "ActionMakePreview", .Caption = QT_TRANSLATE_NOOP("Commands", "&Preview"), .Category = "Make", .Shortcut = "Ctrl+P", .Menu = M::Make, .MenuPos = 0, .MenuVisible = false, .Enabled = false, .Execute = &F::ActionMakePreviewExecute},
    {.Member = &F::ActionViewDefault, .Name = "ActionViewDefault", .Caption = QT_TRANSLATE_NOOP("Commands", "標準(&Default)"), .Category = "View", .Tag = ceNone, .Group = G::ColorEffect, .Menu = M::ColorEffect, .MenuPos = 10, .Checkable = true, .Checked = true, .Execute = &F::ActionViewColorEffectExecute},
    {.Member = &F::ActionAbout, .Name = "ActionAbout", .Caption = QT_TRANSLATE_NOOP("Commands", "このソフトウェアについて(&A)"), .Category = "Help", .Menu = M::Help, .MenuPos = 10, .Execute = &F::ActionAboutExecute},
    {.Member = &F::ActionViewColorSelect, .Name = "ActionViewColorSelect", .Caption = QT_TRANSLATE_NOOP("Commands", "「○色っぽい」(&C)"), .Category = "View", .Tag = ceColorSelection, .Group = G::ColorEffect, .Menu = M::ColorEffect, .MenuPos = 90, .Checkable = true, .Execute = &F::ActionViewColorEffectExecute},
    {.Member = &F::ActionMake480xN, .Name = "ActionMake480xN", .Caption = QT_TRANSLATE_NOOP("Commands", "480 x N"), .Category = "Make", .Tag = 480, .Menu = M::Make, .MenuPos = 10, .Execute = &F::ActionMakePreviewExecute},
    {.Member = &F::ActionMake640xN, .Name = "ActionMake640xN", .Caption = QT_TRANSLATE_NOOP("Commands", "640 x N"), .Category = "Make", .Tag = 640, .Menu = M::Make, .MenuPos = 20, .Execute = &F::ActionMakePreviewExecute},
    {.Member = &F::ActionMake800xN, .Name = "ActionMake800xN", .Caption = QT_TRANSLATE_NOOP("Commands", "800 x N"), .Category = "Make", .Tag = 800, .Menu = M::Make, .MenuPos = 30, .Execute = &F::ActionMakePreviewExecute},
    {.Member = &F::ActionMake1000xN, .Name = "ActionMake1000xN", .Caption = QT_TRANSLATE_NOOP("Commands", "1000 x N"), .Category = "Make", .Tag = 1000, .Menu = M::Make, .MenuPos = 40, .Execute = &F::ActionMakePreviewExecute},
    {.Member = &F::ActionMake1200xN, .Name = "ActionMake1200xN", .Caption = QT_TRANSLATE_NOOP("Commands", "1200 x N"), .Category = "Make", .Tag = 1200, .Menu = M::Make, .MenuPos = 50, .Execute = &F::ActionMakePreviewExecute},
    {.Member = &F::ActionMake1600xN, .Name = "ActionMake1600xN", .Caption = QT_TRANSLATE_NOOP("Commands", "1600 x N"), .Category = "Make", .Tag = 1600, .Menu = M::Make, .MenuPos = 60, .Execute = &F::ActionMakePreviewExecute},
    {.Member = &F::ActionMake2000xN, .Name = "ActionMake2000xN", .Caption = QT_TRANSLATE_NOOP("Commands", "2000 x N"), .Category = "Make", .Tag = 2000, .Menu = M::Make, .MenuPos = 70, .Execute = &F::ActionMakePreviewExecute},
    {.Member = &F::ActionMake2400xN, .Name = "ActionMake2400xN", .Caption = QT_TRANSLATE_NOOP("Commands", "2400 x N"), .Category = "Make", .Tag = 2400, .Menu = M::Make, .MenuPos = 80, .Execute = &F::ActionMakePreviewExecute},
    {.Member = &F::ActionViewRGBShiftLeft, .Name = "ActionViewRGBShiftLeft", .Caption = QT_TRANSLATE_NOOP("Commands", "ActionViewRGBShiftLeft"), .Category = "View", .Tag = ceRotationRGB, .Group = G::ColorEffect, .Checkable = true, .Execute = &F::ActionViewColorEffectExecute},
    {.Member = &F::ActionViewRGBShiftRight, .Name = "ActionViewRGBShiftRight", .Caption = QT_TRANSLATE_NOOP("Commands", "ActionViewRGBShiftRight"), .Category = "View", .Tag = ceRotationBGR, .Group = G::ColorEffect, .Checkable = true, .Execute = &F::ActionViewColorEffectExecute},
    {.Member = &F::ActionViewMix2Others, .Name = "ActionViewMix2Others", .Caption = QT_TRANSLATE_NOOP("Commands", "Mix 2 others"), .Category = "View", .Tag = ceMix2Others, .Group = G::ColorEffect, .Checkable = true, .Execute = &F::ActionViewColorEffectExecute},
    {.Member = &F::ActionViewMonochrome, .Name = "ActionViewMonochrome", .Caption = QT_TRANSLATE_NOOP("Commands", "白黒(&K)"), .Category = "View", .Tag = ceMonochrome, .Group = G::ColorEffect, .Menu = M::ColorEffect, .MenuPos = 20, .Checkable = true, .Execute = &F::ActionViewColorEffectExecute},
    {.Member = &F::ActionViewVivid, .Name = "ActionViewVivid", .Caption = QT_TRANSLATE_NOOP("Commands", "鮮やか(&Vivid)"), .Category = "View", .Tag = ceVivid, .Group = G::ColorEffect, .Menu = M::ColorEffect, .MenuPos = 30, .Checkable = true, .Execute = &F::ActionViewColorEffectExecute},
    {.Member = &F::ActionViewMattari, .Name = "ActionViewMattari", .Caption = QT_TRANSLATE_NOOP("Commands", "まったり(&Mattari)"), .Category = "View", .Tag = ceMattari, .Group = G::ColorEffect, .Menu = M::ColorEffect, .MenuPos = 40, .Checkable = true, .Execute = &F::ActionViewColorEffectExecute},
    {.Member = &F::ActionViewMiyabi, .Name = "ActionViewMiyabi", .Caption = QT_TRANSLATE_NOOP("Commands", "みやび(&J)"), .Category = "View", .Tag = ceMiyabi, .Group = G::ColorEffect, .Menu = M::ColorEffect, .MenuPos = 50, .Checkable = true, .Execute = &F::ActionViewColorEffectExecute},
    {.Member = &F::ActionViewSepia, .Name = "ActionViewSepia", .Caption = QT_TRANSLATE_NOOP("Commands", "セピア(Sepia)"), .Category = "View", .Tag = ceSepia, .Group = G::ColorEffect, .Menu = M::ColorEffect, .MenuPos = 60, .Checkable = true, .Execute = &F::ActionViewColorEffectExecute},
    {.Member = &F::ActionViewUguisu, .Name = "ActionViewUguisu", .Caption = QT_TRANSLATE_NOOP("Commands", "鶯(Uguisu)"), .Category = "View", .Tag = ceUguisu, .Group = G::ColorEffect, .Menu = M::ColorEffect, .MenuPos = 70, .Checkable = true, .Execute = &F::ActionViewColorEffectExecute},
    {.Member = &F::ActionViewDeepOcean, .Name = "ActionViewDeepOcean", .Caption = QT_TRANSLATE_NOOP("Commands", "深海(Deep Ocean)"), .Category = "View", .Tag = ceDeepOcean, .Group = G::ColorEffect, .Menu = M::ColorEffect, .MenuPos = 80, .Checkable = true, .Execute = &F::ActionViewColorEffectExecute},
    {.Member = &F::ActionViewDeepRed, .Name = "ActionViewDeepRed", .Caption = QT_TRANSLATE_NOOP("Commands", "Deep Red"), .Category = "View", .Tag = ceDeepRed, .Group = G::ColorEffect, .Menu = M::ColorEffect, .MenuPos = 100, .Checkable = true, .Execute = &F::ActionViewColorEffectExecute},
    {.Member = &F::ActionViewDeepGreen, .Name = "ActionViewDeepGreen", .Caption = QT_TRANSLATE_NOOP("Commands", "Deep Green"), .Category = "View", .Tag = ceDeepGreen, .Group = G::ColorEffect, .Menu = M::ColorEffect, .MenuPos = 110, .Checkable = true, .Execute = &F::ActionViewColorEffectExecute},
    {.Member = &F::ActionViewDeepBlue, .Name = "ActionViewDeepBlue", .Caption = QT_TRANSLATE_NOOP("Commands", "Deep Blue"), .Category = "View", .Tag = ceDeepBlue, .Group = G::ColorEffect, .Menu = M::ColorEffect, .MenuPos = 120, .Checkable = true, .Execute = &F::ActionViewColorEffectExecute},
    {.Member = &F::ActionViewDeepYellow, .Name = "ActionViewDeepYellow", .Caption = QT_TRANSLATE_NOOP("Commands", "Deep Yellow"), .Category = "View", .Tag = ceDeepYellow, .Group = G::ColorEffect, .Menu = M::ColorEffect, .MenuPos = 130, .Checkable = true, .Execute = &F::ActionViewColorEffectExecute},
    // A code no effect uses: it shows the output unfiltered.
    {.Member = &F::ActionViewDeep3Colors, .Name = "ActionViewDeep3Colors", .Caption = QT_TRANSLATE_NOOP("Commands", "Deep3Colors"), .Category = "View", .Tag = 9990000, .Group = G::ColorEffect, .Menu = M::ColorEffect, .MenuPos = 140, .Checkable = true, .Execute = &F::ActionViewColorEffectExecute},
    {.Member = &F::ActionViewParamsForm, .Name = "ActionViewParamsForm", .Caption = QT_TRANSLATE_NOOP("Commands", "出力画像の表示フィルター設定(&F)"), .Category = "View", .Menu = M::View, .MenuPos = 60, .Checkable = true, .Execute = &F::ActionViewParamsFormExecute},
    {.Member = &F::ActionViewBkgColor, .Name = "ActionViewBkgColor", .Caption = QT_TRANSLATE_NOOP("Commands", "背景色の設定(&B)"), .Category = "View", .Menu = M::View, .MenuPos = 10, .Execute = &F::ActionViewBkgColorExecute},
    {.Member = &F::Action_SrcDst, .Name = "Action_SrcDst", .Caption = QT_TRANSLATE_NOOP("Commands", "Action_SrcDst"), .Category = "", .Shortcut = "Ctrl+Tab", .Execute = &F::Action_SrcDstExecute},
    {.Member = &F::ActionMake3000xN, .Name = "ActionMake3000xN", .Caption = QT_TRANSLATE_NOOP("Commands", "3000 x N"), .Category = "Make", .Tag = 3000, .Menu = M::Make, .MenuPos = 90, .Execute = &F::ActionMakePreviewExecute},
    {.Member = &F::ActionMake3600xN, .Name = "ActionMake3600xN", .Caption = QT_TRANSLATE_NOOP("Commands", "3600 x N"), .Category = "Make", .Tag = 3600, .Menu = M::Make, .MenuPos = 100, .Execute = &F::ActionMakePreviewExecute},
    {.Member = &F::ActionMakeFullSize, .Name = "ActionMakeFullSize", .Caption = QT_TRANSLATE_NOOP("Commands", "Full Size"), .Category = "Make", .Shortcut = "Ctrl+F", .Tag = -1, .Menu = M::Make, .MenuPos = 110, .MenuVisible = false, .Enabled = false, .Execute = &F::ActionMakePreviewExecute},
    {.Member = &F::ActionPlainCopy, .Name = "ActionPlainCopy", .Caption = QT_TRANSLATE_NOOP("Commands", "Plain Copy"), .Category = "Make", .Menu = M::Make, .MenuPos = 120, .SeparatorBefore = true, .Execute = &F::ActionPlainCopyExecute},
    {.Member = &F::ActionRotate180Deg, .Name = "ActionRotate180Deg", .Caption = QT_TRANSLATE_NOOP("Commands", "180度 回転"), .Category = "Edit", .Menu = M::Edit, .MenuPos = 50, .Execute = &F::ActionRotate180DegExecute},
    {.Member = &F::ActionFlipVertical, .Name = "ActionFlipVertical", .Caption = QT_TRANSLATE_NOOP("Commands", "垂直 反転(&V)"), .Category = "Edit", .Menu = M::Edit, .MenuPos = 70, .Execute = &F::ActionFlipVerticalExecute},
    {.Member = &F::ActionFlipHorizontal, .Name = "ActionFlipHorizontal", .Caption = QT_TRANSLATE_NOOP("Commands", "水平 反転(&H)"), .Category = "Edit", .Menu = M::Edit, .MenuPos = 60, .Execute = &F::ActionFlipHorizontalExecute},
    {.Member = &F::ActionViewWarpMarkers, .Name = "ActionViewWarpMarkers", .Caption = QT_TRANSLATE_NOOP("Commands", "変形ポイント(&W)"), .Category = "View", .Menu = M::View, .MenuPos = 20, .Checkable = true, .Checked = true, .Execute = &F::ActionViewWarpMarkersExecute},
    {.Member = &F::Action_AspectRatio_Original, .Name = "Action_AspectRatio_Original", .Caption = QT_TRANSLATE_NOOP("Commands", "制限しない(&F)"), .Category = "AspectRatio", .Group = G::AspectRatio, .Menu = M::AspectRatio, .MenuPos = 10, .Checkable = true, .Checked = true, .Execute = &F::MenuItem_AspectRatioClick},
    {.Member = &F::Action_AspectRatio_1609, .Name = "Action_AspectRatio_1609", .Caption = QT_TRANSLATE_NOOP("Commands", "16:9"), .Category = "AspectRatio", .Tag = 1609, .Group = G::AspectRatio, .Menu = M::AspectRatio, .MenuPos = 20, .Checkable = true, .Execute = &F::MenuItem_AspectRatioClick},
    {.Member = &F::Action_AspectRatio_0302, .Name = "Action_AspectRatio_0302", .Caption = QT_TRANSLATE_NOOP("Commands", "3:2"), .Category = "AspectRatio", .Tag = 302, .Group = G::AspectRatio, .Menu = M::AspectRatio, .MenuPos = 30, .Checkable = true, .Execute = &F::MenuItem_AspectRatioClick},
    {.Member = &F::Action_AspectRatio_0403, .Name = "Action_AspectRatio_0403", .Caption = QT_TRANSLATE_NOOP("Commands", "4:3"), .Category = "AspectRatio", .Tag = 403, .Group = G::AspectRatio, .Menu = M::AspectRatio, .MenuPos = 40, .Checkable = true, .Execute = &F::MenuItem_AspectRatioClick},
    {.Member = &F::Action_AspectRatio_0101, .Name = "Action_AspectRatio_0101", .Caption = QT_TRANSLATE_NOOP("Commands", "正方形(&S)"), .Category = "AspectRatio", .Tag = 101, .Group = G::AspectRatio, .Menu = M::AspectRatio, .MenuPos = 50, .Checkable = true, .Execute = &F::MenuItem_AspectRatioClick},
    {.Member = &F::Action_AspectRatio_0304, .Name = "Action_AspectRatio_0304", .Caption = QT_TRANSLATE_NOOP("Commands", "3:4"), .Category = "AspectRatio", .Tag = 304, .Group = G::AspectRatio, .Menu = M::AspectRatio, .MenuPos = 60, .Checkable = true, .Execute = &F::MenuItem_AspectRatioClick},
    {.Member = &F::Action_AspectRatio_0203, .Name = "Action_AspectRatio_0203", .Caption = QT_TRANSLATE_NOOP("Commands", "2:3"), .Category = "AspectRatio", .Tag = 203, .Group = G::AspectRatio, .Menu = M::AspectRatio, .MenuPos = 70, .Checkable = true, .Execute = &F::MenuItem_AspectRatioClick},
    {.Member = &F::Action_AspectRatio_0916, .Name = "Action_AspectRatio_0916", .Caption = QT_TRANSLATE_NOOP("Commands", "9:16"), .Category = "AspectRatio", .Tag = 916, .Group = G::AspectRatio, .Menu = M::AspectRatio, .MenuPos = 80, .Checkable = true, .Execute = &F::MenuItem_AspectRatioClick},
    {.Member = &F::Action_PixEnhancer_None, .Name = "Action_PixEnhancer_None", .Caption = QT_TRANSLATE_NOOP("Commands", "無し(None)"), .Category = "PixEnhancer", .Group = G::PixEnhancer, .Menu = M::PixEnhancer, .MenuPos = 10, .Checkable = true, .Checked = true, .Execute = &F::MenuItem_PixEnhancerClick},
    {.Member = &F::Action_PixEnhancer_Light, .Name = "Action_PixEnhancer_Light", .Caption = QT_TRANSLATE_NOOP("Commands", "弱 (&L)"), .Category = "PixEnhancer", .Group = G::PixEnhancer, .Menu = M::PixEnhancer, .MenuPos = 20, .Checkable = true, .Execute = &F::MenuItem_PixEnhancerClick},
    {.Member = &F::Action_PixEnhancer_Medium, .Name = "Action_PixEnhancer_Medium", .Caption = QT_TRANSLATE_NOOP("Commands", "中 (&M)"), .Category = "PixEnhancer", .Group = G::PixEnhancer, .Menu = M::PixEnhancer, .MenuPos = 30, .Checkable = true, .Execute = &F::MenuItem_PixEnhancerClick},
    {.Member = &F::Action_PixEnhancer_Hard, .Name = "Action_PixEnhancer_Hard", .Caption = QT_TRANSLATE_NOOP("Commands", "強 (&H)"), .Category = "PixEnhancer", .Group = G::PixEnhancer, .Menu = M::PixEnhancer, .MenuPos = 40, .Checkable = true, .Execute = &F::MenuItem_PixEnhancerClick},
    {.Member = &F::Action_PixEnhancer_Heavy, .Name = "Action_PixEnhancer_Heavy", .Caption = QT_TRANSLATE_NOOP("Commands", "Heavy"), .Category = "PixEnhancer", .Group = G::PixEnhancer, .Menu = M::PixEnhancer, .MenuPos = 50, .Checkable = true, .Execute = &F::MenuItem_PixEnhancerClick},
    {.Member = &F::Action_PixEnhancer_ExHeavy, .Name = "Action_PixEnhancer_ExHeavy", .Caption = QT_TRANSLATE_NOOP("Commands", "Ex-Heavy"), .Category = "PixEnhancer", .Group = G::PixEnhancer, .Menu = M::PixEnhancer, .MenuPos = 60, .Checkable = true, .Execute = &F::MenuItem_PixEnhancerClick},
    {.Member = &F::ActionViewCutOutRect, .Name = "ActionViewCutOutRect", .Caption = QT_TRANSLATE_NOOP("Commands", "切出し枠(&C)"), .Category = "View", .Menu = M::View, .MenuPos = 30, .Checkable = true, .Checked = true, .Execute = &F::ActionViewCutOutRectExecute},
    {.Member = &F::Action_Preview_for_LowpowerPC, .Name = "Action_Preview_for_LowpowerPC", .Caption = QT_TRANSLATE_NOOP("Commands", "切出し中の画像表示の負荷軽減"), .Category = "Option", .Menu = M::Options, .MenuPos = 50, .MenuVisible = false, .Checkable = true, .Checked = true, .Execute = &F::Action_Preview_for_LowpowerPCExecute},
    {.Member = &F::ActionUndo, .Name = "ActionUndo", .Caption = QT_TRANSLATE_NOOP("Commands", "元に戻す(&U)"), .Category = "Edit", .Shortcut = "Ctrl+Z", .Menu = M::Edit, .MenuPos = 2, .Enabled = false, .Execute = &F::ActionUndoExecute},
    {.Member = &F::ActionRedo, .Name = "ActionRedo", .Caption = QT_TRANSLATE_NOOP("Commands", "やり直し(&Y)"), .Category = "Edit", .Shortcut = "Ctrl+Shift+Z; Ctrl+Y", .Menu = M::Edit, .MenuPos = 4, .Enabled = false, .Execute = &F::ActionRedoExecute},
    {.Member = &F::ActionSubjectMode, .Name = "ActionSubjectMode", .Caption = QT_TRANSLATE_NOOP("Commands", "被写体の四隅(&J)"), .Category = "View", .Shortcut = "Ctrl+K", .Menu = M::View, .MenuPos = 15, .Checkable = true, .Execute = &F::ActionSubjectModeExecute},
    {.Member = &F::ActionDetectCorners, .Name = "ActionDetectCorners", .Caption = QT_TRANSLATE_NOOP("Commands", "四隅を検出(&D)"), .Category = "View", .Shortcut = "Ctrl+Shift+K", .Menu = M::View, .MenuPos = 16, .Execute = &F::ActionDetectCornersExecute},
    {.Member = &F::ActionNextPage, .Name = "ActionNextPage", .Caption = QT_TRANSLATE_NOOP("Commands", "次のページ(&N)"), .Category = "Pages", .Shortcut = "PgDown", .Menu = M::Pages, .MenuPos = 10, .Enabled = false, .Execute = &F::ActionNextPageExecute},
    {.Member = &F::ActionPreviousPage, .Name = "ActionPreviousPage", .Caption = QT_TRANSLATE_NOOP("Commands", "前のページ(&P)"), .Category = "Pages", .Shortcut = "PgUp", .Menu = M::Pages, .MenuPos = 12, .Enabled = false, .Execute = &F::ActionPreviousPageExecute},
    {.Member = &F::ActionNextToReview, .Name = "ActionNextToReview", .Caption = QT_TRANSLATE_NOOP("Commands", "次の要確認ページ(&W)"), .Category = "Pages", .Shortcut = "Ctrl+PgDown", .Menu = M::Pages, .MenuPos = 14, .Enabled = false, .Execute = &F::ActionNextToReviewExecute},
    {.Member = &F::ActionSaveStack, .Name = "ActionSaveStack", .Caption = QT_TRANSLATE_NOOP("Commands", "ページの束をマニフェストに保存(&M)..."), .Category = "File", .Menu = M::File, .MenuPos = 25, .Enabled = false, .Execute = &F::ActionSaveStackExecute},
    {.Member = &F::ActionAcceptPage, .Name = "ActionAcceptPage", .Caption = QT_TRANSLATE_NOOP("Commands", "このページを確定して次へ(&A)"), .Category = "Pages", .Shortcut = "Return; Enter", .Menu = M::Pages, .MenuPos = 16, .Enabled = false, .Execute = &F::ActionAcceptPageExecute},
    {.Member = &F::ActionApplyToAll, .Name = "ActionApplyToAll", .Caption = QT_TRANSLATE_NOOP("Commands", "すべてのページに適用(&L)"), .Category = "Pages", .Tag = 0, .Menu = M::Pages, .MenuPos = 20, .SeparatorBefore = true, .Enabled = false, .Execute = &F::ActionApplyToPagesExecute},
    {.Member = &F::ActionApplyPlacementToAll, .Name = "ActionApplyPlacementToAll", .Caption = QT_TRANSLATE_NOOP("Commands", "配置だけをすべてのページに適用(&C)"), .Category = "Pages", .Tag = 1, .Menu = M::Pages, .MenuPos = 22, .Enabled = false, .Execute = &F::ActionApplyToPagesExecute},
    {.Member = &F::ActionApplyOutputToAll, .Name = "ActionApplyOutputToAll", .Caption = QT_TRANSLATE_NOOP("Commands", "出力の設定だけをすべてのページに適用(&O)"), .Category = "Pages", .Tag = 2, .Menu = M::Pages, .MenuPos = 24, .Enabled = false, .Execute = &F::ActionApplyToPagesExecute},
    {.Member = &F::ActionApplyToFollowing, .Name = "ActionApplyToFollowing", .Caption = QT_TRANSLATE_NOOP("Commands", "以降のページに適用(&F)"), .Category = "Pages", .Tag = 10, .Menu = M::Pages, .MenuPos = 26, .Enabled = false, .Execute = &F::ActionApplyToPagesExecute},
    {.Member = &F::ActionApplyPlacementNearby, .Name = "ActionApplyPlacementNearby", .Caption = QT_TRANSLATE_NOOP("Commands", "配置を適用して近くを検出し直す(&D)"), .Category = "Pages", .Menu = M::Pages, .MenuPos = 28, .Enabled = false, .Execute = &F::ActionApplyPlacementNearbyExecute},
    {.Member = &F::ActionTurnPageLeft, .Name = "ActionTurnPageLeft", .Caption = QT_TRANSLATE_NOOP("Commands", "ページを左に回す(&T)"), .Category = "Pages", .Tag = 0, .Menu = M::Pages, .MenuPos = 30, .SeparatorBefore = true, .Enabled = false, .Execute = &F::ActionTurnPageExecute},
    {.Member = &F::ActionTurnPageRight, .Name = "ActionTurnPageRight", .Caption = QT_TRANSLATE_NOOP("Commands", "ページを右に回す(&I)"), .Category = "Pages", .Tag = 1, .Menu = M::Pages, .MenuPos = 32, .Enabled = false, .Execute = &F::ActionTurnPageExecute},
    {.Member = &F::ActionRemovePage, .Name = "ActionRemovePage", .Caption = QT_TRANSLATE_NOOP("Commands", "ページを束から外す(&R)"), .Category = "Pages", .Menu = M::Pages, .MenuPos = 34, .Enabled = false, .Execute = &F::ActionRemovePageExecute},
    {.Member = &F::ActionMakeAll, .Name = "ActionMakeAll", .Caption = QT_TRANSLATE_NOOP("Commands", "すべてのページを作成して保存(&M)..."), .Category = "Pages", .Shortcut = "Ctrl+Shift+S", .Menu = M::Pages, .MenuPos = 40, .SeparatorBefore = true, .Enabled = false, .Execute = &F::ActionMakeAllExecute},
    {.Member = &F::ActionSaveStackPdf, .Name = "ActionSaveStackPdf", .Caption = QT_TRANSLATE_NOOP("Commands", "すべてのページをPDFとして保存(&P)..."), .Category = "Pages", .Menu = M::Pages, .MenuPos = 42, .Enabled = false, .Execute = &F::ActionSaveStackPdfExecute},
    {.Member = &F::ActionOpenStack, .Name = "ActionOpenStack", .Caption = QT_TRANSLATE_NOOP("Commands", "マニフェストからページの束を開く(&K)..."), .Category = "File", .Menu = M::File, .MenuPos = 24, .Execute = &F::ActionOpenStackExecute},
    {.Member = &F::ActionZoomIn, .Name = "ActionZoomIn", .Caption = QT_TRANSLATE_NOOP("Commands", "拡大表示(&I)"), .Category = "View", .Shortcut = "Ctrl+=; Ctrl++", .Tag = 1, .Menu = M::View, .MenuPos = 42, .SeparatorBefore = true, .Execute = &F::ActionZoomExecute},
    {.Member = &F::ActionZoomOut, .Name = "ActionZoomOut", .Caption = QT_TRANSLATE_NOOP("Commands", "縮小表示(&O)"), .Category = "View", .Shortcut = "Ctrl+-", .Tag = -1, .Menu = M::View, .MenuPos = 44, .Execute = &F::ActionZoomExecute},
    {.Member = &F::ActionZoomFit, .Name = "ActionZoomFit", .Caption = QT_TRANSLATE_NOOP("Commands", "全体を表示(&T)"), .Category = "View", .Shortcut = "Ctrl+0", .Tag = 0, .Menu = M::View, .MenuPos = 46, .Execute = &F::ActionZoomExecute},
    {.Member = &F::Action_WarpModel_Bilinear, .Name = "Action_WarpModel_Bilinear", .Caption = QT_TRANSLATE_NOOP("Commands", "四隅の補間(&B)"), .Category = "WarpModel", .Tag = 0, .Group = G::WarpModel, .Menu = M::WarpModel, .MenuPos = 10, .Checkable = true, .Checked = true, .Execute = &F::MenuItem_WarpModelClick},
    {.Member = &F::Action_WarpModel_Perspective, .Name = "Action_WarpModel_Perspective", .Caption = QT_TRANSLATE_NOOP("Commands", "遠近(&P)"), .Category = "WarpModel", .Tag = 1, .Group = G::WarpModel, .Menu = M::WarpModel, .MenuPos = 20, .Checkable = true, .Execute = &F::MenuItem_WarpModelClick},
    // The curved page model: the subject's page fitted as a bent sheet (subject mode only).
    {.Member = &F::Action_WarpModel_Curved, .Name = "Action_WarpModel_Curved", .Caption = QT_TRANSLATE_NOOP("Commands", "曲がったページ(&C)"), .Category = "WarpModel", .Tag = 2, .Group = G::WarpModel, .Menu = M::WarpModel, .MenuPos = 30, .Checkable = true, .Execute = &F::MenuItem_WarpModelClick},
    // An open book's spread: the Tag is the page (TSpreadPage).
    {.Member = &F::Action_Spread_Whole, .Name = "Action_Spread_Whole", .Caption = QT_TRANSLATE_NOOP("Commands", "分けない(&N)"), .Category = "SpreadPage", .Tag = 0, .Group = G::SpreadPage, .Menu = M::SpreadPage, .MenuPos = 10, .Checkable = true, .Checked = true, .Execute = &F::MenuItem_SpreadPageClick},
    {.Member = &F::Action_Spread_Left, .Name = "Action_Spread_Left", .Caption = QT_TRANSLATE_NOOP("Commands", "左ページ(&L)"), .Category = "SpreadPage", .Tag = 1, .Group = G::SpreadPage, .Menu = M::SpreadPage, .MenuPos = 20, .Checkable = true, .Execute = &F::MenuItem_SpreadPageClick},
    {.Member = &F::Action_Spread_Right, .Name = "Action_Spread_Right", .Caption = QT_TRANSLATE_NOOP("Commands", "右ページ(&R)"), .Category = "SpreadPage", .Tag = 2, .Group = G::SpreadPage, .Menu = M::SpreadPage, .MenuPos = 30, .Checkable = true, .Execute = &F::MenuItem_SpreadPageClick},
    {.Member = &F::ActionViewPageLines, .Name = "ActionViewPageLines", .Caption = QT_TRANSLATE_NOOP("Commands", "検出した文字行を表示(&L)"), .Category = "View", .Menu = M::View, .MenuPos = 32, .Checkable = true, .Execute = &F::ActionViewPageLinesExecute},
    {.Member = &F::Action_AspectRatio_Estimated, .Name = "Action_AspectRatio_Estimated", .Caption = QT_TRANSLATE_NOOP("Commands", "推定した本来の比(&E)"), .Category = "AspectRatio", .Group = G::AspectRatioMore, .Menu = M::AspectRatio, .MenuPos = 90, .SeparatorBefore = true, .Checkable = true, .Execute = &F::MenuItem_AspectRatioClick},
    {.Member = &F::Action_AspectRatio_RealSize, .Name = "Action_AspectRatio_RealSize", .Caption = QT_TRANSLATE_NOOP("Commands", "実寸(&R)..."), .Category = "AspectRatio", .Group = G::AspectRatioMore, .Menu = M::AspectRatio, .MenuPos = 100, .Checkable = true, .Execute = &F::MenuItem_AspectRatioRealSizeClick},
    // Upright: the Tag is the mode (TUprightMode), -1 for none.
    {.Member = &F::Action_Upright_None, .Name = "Action_Upright_None", .Caption = QT_TRANSLATE_NOOP("Commands", "補正しない(&N)"), .Category = "Upright", .Tag = -1, .Group = G::Upright, .Menu = M::Upright, .MenuPos = 10, .Checkable = true, .Checked = true, .Execute = &F::MenuItem_UprightClick},
    {.Member = &F::Action_Upright_Level, .Name = "Action_Upright_Level", .Caption = QT_TRANSLATE_NOOP("Commands", "水平だけ(&L)"), .Category = "Upright", .Tag = 0, .Group = G::Upright, .Menu = M::Upright, .MenuPos = 20, .Checkable = true, .Execute = &F::MenuItem_UprightClick},
    {.Member = &F::Action_Upright_Vertical, .Name = "Action_Upright_Vertical", .Caption = QT_TRANSLATE_NOOP("Commands", "垂直(&V)"), .Category = "Upright", .Tag = 1, .Group = G::Upright, .Menu = M::Upright, .MenuPos = 30, .Checkable = true, .Execute = &F::MenuItem_UprightClick},
    {.Member = &F::Action_Upright_Full, .Name = "Action_Upright_Full", .Caption = QT_TRANSLATE_NOOP("Commands", "垂直と水平(&F)"), .Category = "Upright", .Tag = 2, .Group = G::Upright, .Menu = M::Upright, .MenuPos = 40, .Checkable = true, .Execute = &F::MenuItem_UprightClick},
    {.Member = &F::Action_Upright_Auto, .Name = "Action_Upright_Auto", .Caption = QT_TRANSLATE_NOOP("Commands", "自動(&A)"), .Category = "Upright", .Tag = 3, .Group = G::Upright, .Menu = M::Upright, .MenuPos = 50, .Checkable = true, .Execute = &F::MenuItem_UprightClick},
    {.Member = &F::Action_UprightGuides, .Name = "Action_UprightGuides", .Caption = QT_TRANSLATE_NOOP("Commands", "ガイド線を引く(&G)"), .Category = "Upright", .Menu = M::Upright, .MenuPos = 60, .SeparatorBefore = true, .Checkable = true, .Execute = &F::ActionUprightGuidesExecute},
    {.Member = &F::Action_UprightClearGuides, .Name = "Action_UprightClearGuides", .Caption = QT_TRANSLATE_NOOP("Commands", "ガイド線を消す(&C)"), .Category = "Upright", .Menu = M::Upright, .MenuPos = 70, .Execute = &F::ActionUprightClearGuidesExecute},
    {.Member = &F::Action_UprightCrop, .Name = "Action_UprightCrop", .Caption = QT_TRANSLATE_NOOP("Commands", "余白が出ないように切り抜く(&R)"), .Category = "Upright", .Menu = M::Upright, .MenuPos = 80, .SeparatorBefore = true, .Checkable = true, .Checked = true, .Execute = &F::ActionUprightCropExecute},
};

// Menu items that are not commands, placed by the same TMenuKey and MenuPos pair. A row either has
// EntryMember and a Click handler, making a plain item, or has Submenu and SubmenuMember, making a
// submenu whose key (ColorEffect, AspectRatio, WarpModel, SpreadPage, Upright or PixEnhancer) is
// the Menu that the matching rows in kCommands give. Their positions avoid those of commands in
// the same menu: in View, 40 falls between 32 and 42 and 50 between 46 and 60, and the Options
// entries 10 to 40 come before Action_Preview_for_LowpowerPC at 50.
constexpr TMenuEntrySpec kMenuEntries[] = {
    {.Menu = M::View, .MenuPos = 40, .Name = "MenuItem_ViewInitWarpAndCutOut", .Caption = QT_TRANSLATE_NOOP("Commands", "変形ポイントと切出し枠の位置をリセット(&R)"), .EntryMember = &F::MenuItem_ViewInitWarpAndCutOut, .Click = &F::MenuItem_ViewInitWarpAndCutOutClick},
    {.Menu = M::View, .MenuPos = 50, .Name = "MenuItem_ColorEffect", .Caption = QT_TRANSLATE_NOOP("Commands", "&Color Effect"), .MenuVisible = false, .Submenu = M::ColorEffect, .SubmenuMember = &F::MenuItem_ColorEffect},
    {.Menu = M::Options, .MenuPos = 10, .Name = "MenuItem_AspectRatio", .Caption = QT_TRANSLATE_NOOP("Commands", "切出し枠の縦横比の制限(&A)"), .Submenu = M::AspectRatio, .SubmenuMember = &F::MenuItem_AspectRatio},
    {.Menu = M::Options, .MenuPos = 15, .Name = "MenuItem_WarpModel", .Caption = QT_TRANSLATE_NOOP("Commands", "変形モデル(&W)"), .Submenu = M::WarpModel, .SubmenuMember = &F::MenuItem_WarpModel},
    {.Menu = M::Options, .MenuPos = 16, .Name = "MenuItem_SpreadPage", .Caption = QT_TRANSLATE_NOOP("Commands", "見開きを分ける(&S)"), .Submenu = M::SpreadPage, .SubmenuMember = &F::MenuItem_SpreadPage},
    {.Menu = M::Options, .MenuPos = 17, .Name = "MenuItem_Upright", .Caption = QT_TRANSLATE_NOOP("Commands", "線で垂直補正(&U)"), .Submenu = M::Upright, .SubmenuMember = &F::MenuItem_Upright},
    {.Menu = M::Options, .MenuPos = 20, .Name = "MenuItem_PixEnhancer", .Caption = QT_TRANSLATE_NOOP("Commands", "切出し時のピクセル強調(&E)"), .Submenu = M::PixEnhancer, .SubmenuMember = &F::MenuItem_PixEnhancer},
    {.Menu = M::Options, .MenuPos = 30, .Name = "MenuItem_OptionFilter", .Caption = QT_TRANSLATE_NOOP("Commands", "保存時のフィルター(&F)"), .EntryMember = &F::MenuItem_OptionFilter, .Click = &F::MenuItem_OptionFilterClick},
    {.Menu = M::Options, .MenuPos = 40, .Name = "MenuItem_SaveParams", .Caption = QT_TRANSLATE_NOOP("Commands", "保存時の設定(&P)"), .EntryMember = &F::MenuItem_SaveParams, .Click = &F::MenuItem_SaveParamsClick},
};

// Top-level menus, each row given by position as TMenuKey, object name, caption and the TForm1
// member for the menu. Seven keys have a row here; the six submenu keys have none, and
// kMenuEntries hangs them under View and Options instead.
constexpr TMenuSpec kMainMenu[] = {
    {M::File,    "MenuItemFile",   QT_TRANSLATE_NOOP("Commands", "ファイル(&F)"),   &F::MenuItemFile},
    {M::Edit,    "MenuItemEdit",   QT_TRANSLATE_NOOP("Commands", "編集(&E)"),       &F::MenuItemEdit},
    {M::Make,    "MenuItemMake",   QT_TRANSLATE_NOOP("Commands", "切出し(&M)"),     &F::MenuItemMake},
    {M::View,    "MenuItem_View",  QT_TRANSLATE_NOOP("Commands", "表示(&V)"),       &F::MenuItem_View},
    {M::Pages,   "MenuItemPages",  QT_TRANSLATE_NOOP("Commands", "ページ(&G)"),     &F::MenuItemPages},
    {M::Options, "MenuItemOption", QT_TRANSLATE_NOOP("Commands", "オプション(&O)"), &F::MenuItemOption},
    {M::Help,    "MenuItemHelp",   QT_TRANSLATE_NOOP("Commands", "ヘルプ(&H)"),     &F::MenuItemHelp},
};
// clang-format on

// The aspect-ratio commands carry their ratio as Tag width * 100 + height and
// stand, in table and menu order, for the entries of kAspectRatios that the
// settings file stores by index.
constexpr bool aspectRatioRowsMatch() {
    // i counts the aspect-ratio rows seen so far and is also the index of the kAspectRatios entry
    // the next such row must match.
    std::size_t i = 0;
    // Starts below any real position, so the first aspect-ratio row passes the order test at
    // MenuPos 0 or above.
    int lastPos = -1;
    // Walks the rows in declaration order, so array order, not MenuPos, decides which
    // kAspectRatios entry a row is paired with.
    for (const TCommandSpec& c : kCommands) {
        // Other rows are skipped, among them Action_AspectRatio_Estimated and
        // Action_AspectRatio_RealSize: they sit in the AspectRatio menu but belong to
        // G::AspectRatioMore, so they need no kAspectRatios entry.
        if (c.Group != G::AspectRatio)
            continue;
        // A row fails if it is one past the last kAspectRatios entry (tested first, so
        // kAspectRatios[i] is never read out of range), if its Tag is not width * 100 + height, or
        // if its MenuPos is not above the previous row's. The second row, Tag 1609, passes only
        // when kAspectRatios[1] has X 16 and Y 9, since 16 * 100 + 9 = 1609.
        // Action_AspectRatio_Original sets no Tag, so TCommandSpec's default Tag must equal the
        // first entry's X * 100 + Y. The code stays unambiguous only while heights are below 100.
        if (i >= kAspectRatios.size() || c.Tag != kAspectRatios[i].X * 100 + kAspectRatios[i].Y || c.MenuPos <= lastPos)
            return false;
        // The next aspect-ratio row must have a strictly larger MenuPos; an equal one also fails.
        lastPos = c.MenuPos;
        // Moves the pairing on to the next kAspectRatios entry.
        ++i;
    }
    // Rows and entries must be equally many: a kAspectRatios entry left without a command row
    // fails here even when every row matched.
    return i == kAspectRatios.size();
}
// Evaluated by the compiler, so adding, removing or reordering an aspect-ratio command or a
// kAspectRatios entry without the other stops the build instead of shifting which ratio a stored
// index selects.
static_assert(aspectRatioRowsMatch(), "the aspect-ratio commands must follow kAspectRatios");

} // namespace

// kCommands as a span over a static array, so it stays valid for the whole run and cannot be
// changed through it. Many rows share an Execute handler and differ only in Tag: ActionMakePreview
// (no Tag), the Make sizes with their width (480 to 3600) and ActionMakeFullSize with -1; the zoom
// rows 1, -1 and 0; the apply rows 0, 1, 2 and 10; the page turns 0 and 1. Every Pages row,
// ActionSaveStack, Undo and Redo start disabled. In each exclusive group except AspectRatioMore
// exactly one row starts Checked.
std::span<const TCommandSpec> CommandTable() {
    return kCommands;
}
// kMenuEntries as a read-only span with static lifetime: nine rows, two in View and seven in
// Options.
std::span<const TMenuEntrySpec> MenuEntryTable() {
    return kMenuEntries;
}
// kMainMenu as a read-only span with static lifetime, rows in File, Edit, Make, View, Pages,
// Options, Help order.
std::span<const TMenuSpec> MainMenuTable() {
    return kMainMenu;
}

} // namespace quadrata
