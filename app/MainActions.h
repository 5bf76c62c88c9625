// The window's commands, one QAction each, in list order (CommandTable.cpp
// creates them and names their handlers).
#pragma once

// Forward-declares QAction so the struct can hold pointers without Qt's headers, and gathers the
// window's commands as plain pointers that all start null and that the struct never deletes.
// TForm1 inherits the struct publicly, so its code names each command directly as a member. The
// pointers are filled during the form's construction, before the constructor reads
// ActionViewWarpMarkers to decide whether the markers show; reading one earlier gives null.
class QAction;

namespace quadrata {

// Field order follows the command list rather than the menus or any size order. ActionMake3000xN,
// ActionMake3600xN and ActionMakeFullSize sit well after ActionMake2400xN, and the Estimated and
// RealSize ratios sit apart from the other aspect ratios, so no code may assume a family is
// contiguous here.
struct TMainActions {
    QAction* ActionOpen = nullptr;
    QAction* ActionSave = nullptr;
    QAction* ActionSavePdf = nullptr;
    QAction* ActionExit = nullptr;
    QAction* ActionCopy = nullptr;
    QAction* ActionPaste = nullptr;
    QAction* ActionRotateRight = nullptr;
    QAction* ActionRotateLeft = nullptr;
    QAction* ActionMakePreview = nullptr;
    QAction* ActionViewDefault = nullptr;
    QAction* ActionAbout = nullptr;
    QAction* ActionViewColorSelect = nullptr;
    QAction* ActionMake480xN = nullptr;
    QAction* ActionMake640xN = nullptr;
    QAction* ActionMake800xN = nullptr;
    QAction* ActionMake1000xN = nullptr;
    QAction* ActionMake1200xN = nullptr;
    QAction* ActionMake1600xN = nullptr;
    QAction* ActionMake2000xN = nullptr;
    QAction* ActionMake2400xN = nullptr;
    QAction* ActionViewRGBShiftLeft = nullptr;
    QAction* ActionViewRGBShiftRight = nullptr;
    QAction* ActionViewMix2Others = nullptr;
    QAction* ActionViewMonochrome = nullptr;
    QAction* ActionViewVivid = nullptr;
    QAction* ActionViewMattari = nullptr;
    QAction* ActionViewMiyabi = nullptr;
    QAction* ActionViewSepia = nullptr;
    QAction* ActionViewUguisu = nullptr;
    QAction* ActionViewDeepOcean = nullptr;
    QAction* ActionViewDeepRed = nullptr;
    QAction* ActionViewDeepGreen = nullptr;
    QAction* ActionViewDeepBlue = nullptr;
    QAction* ActionViewDeepYellow = nullptr;
    QAction* ActionViewDeep3Colors = nullptr;
    QAction* ActionViewParamsForm = nullptr;
    QAction* ActionViewBkgColor = nullptr;
    QAction* Action_SrcDst = nullptr;
    QAction* ActionMake3000xN = nullptr;
    QAction* ActionMake3600xN = nullptr;
    QAction* ActionMakeFullSize = nullptr;
    QAction* ActionPlainCopy = nullptr;
    QAction* ActionRotate180Deg = nullptr;
    QAction* ActionFlipVertical = nullptr;
    QAction* ActionFlipHorizontal = nullptr;
    // The form's constructor passes this command's checked state to SetWarpMarkersVisible, so it
    // must exist before that call.
    QAction* ActionViewWarpMarkers = nullptr;
    // These ratio commands and the later Estimated and RealSize ones are the entries
    // MenuItem_AspectRatioClick and MenuItem_AspectRatioRealSizeClick serve; cancelling the
    // real-size question keeps the previous choice.
    QAction* Action_AspectRatio_Original = nullptr;
    QAction* Action_AspectRatio_1609 = nullptr;
    QAction* Action_AspectRatio_0302 = nullptr;
    QAction* Action_AspectRatio_0403 = nullptr;
    QAction* Action_AspectRatio_0101 = nullptr;
    QAction* Action_AspectRatio_0304 = nullptr;
    QAction* Action_AspectRatio_0203 = nullptr;
    QAction* Action_AspectRatio_0916 = nullptr;
    // The form reads the chosen level back through GetPixEnhancerLevel.
    QAction* Action_PixEnhancer_None = nullptr;
    QAction* Action_PixEnhancer_Light = nullptr;
    QAction* Action_PixEnhancer_Medium = nullptr;
    QAction* Action_PixEnhancer_Hard = nullptr;
    QAction* Action_PixEnhancer_Heavy = nullptr;
    QAction* Action_PixEnhancer_ExHeavy = nullptr;
    QAction* ActionViewCutOutRect = nullptr;
    QAction* Action_Preview_for_LowpowerPC = nullptr;
    // UpdateUndoCommands sets these two from the placement history.
    QAction* ActionUndo = nullptr;
    QAction* ActionRedo = nullptr;
    // The form's SetSubjectMode switches between the marker view and the subject view as one undo
    // step.
    QAction* ActionSubjectMode = nullptr;
    QAction* ActionDetectCorners = nullptr;
    QAction* ActionZoomIn = nullptr;
    QAction* ActionZoomOut = nullptr;
    QAction* ActionZoomFit = nullptr;
    // Each mode keeps its own model, bilinear for markers and perspective for the subject, and
    // checkWarpModelEntry checks the entry matching the current mode.
    QAction* Action_WarpModel_Bilinear = nullptr;
    QAction* Action_WarpModel_Perspective = nullptr;
    QAction* Action_AspectRatio_Estimated = nullptr;
    QAction* Action_AspectRatio_RealSize = nullptr;
    QAction* ActionNextPage = nullptr;
    QAction* ActionPreviousPage = nullptr;
    QAction* ActionNextToReview = nullptr;
    QAction* ActionSaveStack = nullptr;
    QAction* ActionOpenStack = nullptr;
    QAction* ActionAcceptPage = nullptr;
    // ActionApplyToPagesExecute tells its cases apart by the command's Tag: 0 recipe, 1 placement,
    // 2 output settings, 10 everything to the following pages only. ApplyPlacementNearby has a
    // handler of its own.
    QAction* ActionApplyToAll = nullptr;
    QAction* ActionApplyPlacementToAll = nullptr;
    QAction* ActionApplyOutputToAll = nullptr;
    QAction* ActionApplyToFollowing = nullptr;
    QAction* ActionApplyPlacementNearby = nullptr;
    QAction* ActionTurnPageLeft = nullptr;
    QAction* ActionTurnPageRight = nullptr;
    QAction* ActionRemovePage = nullptr;
    QAction* ActionMakeAll = nullptr;
    QAction* ActionSaveStackPdf = nullptr;
    // Choosing one of these upright modes clears any guide lines drawn; two or more guides
    // otherwise decide the straightening.
    QAction* Action_Upright_None = nullptr;
    QAction* Action_Upright_Level = nullptr;
    QAction* Action_Upright_Vertical = nullptr;
    QAction* Action_Upright_Full = nullptr;
    QAction* Action_Upright_Auto = nullptr;
    QAction* Action_UprightGuides = nullptr;
    QAction* Action_UprightClearGuides = nullptr;
    QAction* Action_UprightCrop = nullptr;
};

} // namespace quadrata
