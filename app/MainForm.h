// The main window: the work in progress (source, output, their display
// images, the opened file's Exif block), the two views with the markers and
// the cut-out frame, and every command of the program.
#pragma once

#include "BusyCursor.h"
#include "CornerFinder.h"
#include "CurvedPlanner.h"
#include "Dialogs.h"
#include "EditBitmapUtils.h"
#include "FilterChain.h"
#include "JpegSegments.h"
#include "MainActions.h"
#include "MainSettings.h"
#include "MemoryStream.h"
#include "OverlayGeometry.h"
#include "PageStack.h"
#include "PageStrip.h"
#include "ParamsForm.h"
#include "PlacementHistory.h"
#include "StackLoader.h"
#include "StackMaker.h"
#include "SubjectDetector.h"
#include "SubjectPlacement.h"
#include "WarpBitmapUtils.h"

#include <QMainWindow>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QMouseEvent;
class QPainter;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTimer;

namespace quadrata {

// The captions of the two pages, as marked for translation.
extern const char* const kSourcePageCaption;
extern const char* const kOutputPageCaption;
// The hint the source view shows while there is no photo.
extern const char* const kEmptyViewHint;

class TPaintBox;
class TShape;
class TSubjectView;

class TForm1 : public QMainWindow, public TMainActions, private TParamsFormHost {
    Q_OBJECT

public:
    // ASettingsFile is the settings file read on show and written on close.
    TForm1(std::unique_ptr<TDialogs> ADialogs, QString ASettingsFile, QWidget* AParent = nullptr);
    ~TForm1() override;

    // --- state of the work in progress ---
    std::unique_ptr<TBitmap32> SrcBitmap;
    std::unique_ptr<TBitmap32> SrcViewBitmap;
    std::unique_ptr<TBitmap32> DstBitmap;
    std::unique_ptr<TMemoryStream> ExifStream;
    // The opened JPEG's colour profile, XMP and IPTC segments, carried into
    // saved files; a pasted picture has none.
    TCarriedSegments CarriedSegments;
    // The output through the display filters, shown in place of DstBitmap;
    // empty while no filter is active (the view then shows DstBitmap).
    std::unique_ptr<TBitmap32> DstViewBitmap;
    std::int32_t ColorEffect = 0;
    // The frame's drag (its handle) and the marker being dragged, if any.
    TCutOutDragMode CutOutDragMode = TCutOutDragMode::Move;
    TShape* DraggedMarker = nullptr;

    // How many times the filtered display image was rebuilt (UpdateDstView).
    std::uint64_t DstViewUpdateCount = 0;
    // True while DstViewBitmap holds a view-size preview built during a slider drag.
    bool DstViewReduced = false;
    // The output through the filters made by Make beside the warp, and the
    // filters it was made with: UpdateDstView shows it instead of filtering
    // the output again.
    TBitmap32 MadeDstView;
    TFilterParams MadeDstViewFilters;

    // The parameters window: filters, JPEG quality and the Exif texts.
    TParamsForm* ParamsForm = nullptr;

    // --- controls ---
    QTabWidget* PageControl = nullptr;
    QWidget* TabSheetSrc = nullptr;
    QWidget* TabSheetDst = nullptr;
    TPaintBox* PaintBoxSrc = nullptr;
    TPaintBox* PaintBoxDst = nullptr;
    TShape* Shape_CutOut = nullptr;
    TShape* Shape_WarpMarker_LeftTop = nullptr;
    TShape* Shape_WarpMarker_RightTop = nullptr;
    TShape* Shape_WarpMarker_LeftBottom = nullptr;
    TShape* Shape_WarpMarker_RightBottom = nullptr;
    // The subject view, in place of PaintBoxSrc while subject mode is on.
    TSubjectView* SubjectView = nullptr;
    // Searches each photo for its subject and snap targets in the background.
    TCornerFinder* CornerFinder = nullptr;
    // The low-power preview's kept reduced copy (tests count its reductions).
    const TPreviewFrames& PreviewSource() const { return previewSource_; }
    // The live output beside the source view (when the window is wide enough).
    TPaintBox* PaintBoxLive = nullptr;
    QLabel* StatusBar1 = nullptr;
    QMenu* MenuItemFile = nullptr;
    QMenu* MenuItemEdit = nullptr;
    QMenu* MenuItemMake = nullptr;
    QMenu* MenuItem_View = nullptr;
    QMenu* MenuItemPages = nullptr;
    QMenu* MenuItem_ColorEffect = nullptr;
    QMenu* MenuItemOption = nullptr;
    QMenu* MenuItem_AspectRatio = nullptr;
    QMenu* MenuItem_PixEnhancer = nullptr;
    QMenu* MenuItem_WarpModel = nullptr;
    QMenu* MenuItem_Upright = nullptr;
    QMenu* MenuItem_SpreadPage = nullptr;
    QMenu* MenuItemHelp = nullptr;
    QAction* MenuItem_ViewInitWarpAndCutOut = nullptr;
    QAction* MenuItem_OptionFilter = nullptr;
    QAction* MenuItem_SaveParams = nullptr;
    QMenu* MenuItem_Language = nullptr;
    QAction* MenuItem_LanguageJapanese = nullptr;
    QAction* MenuItem_LanguageEnglish = nullptr;

    QActionGroup* AspectRatioGroup = nullptr;
    QActionGroup* PixEnhancerGroup = nullptr;
    QActionGroup* ColorEffectGroup = nullptr;
    QActionGroup* WarpModelGroup = nullptr;
    QActionGroup* UprightGroup = nullptr;
    QActionGroup* SpreadPageGroup = nullptr;

    // Every command in list order, and the menu entry standing for each in a menu.
    std::vector<QAction*> Commands;
    QAction* MenuEntryFor(const QAction* ACommand) const;

    // --- command handlers (the Sender is the command that ran) ---
    void ActionOpenExecute(QAction* Sender);
    void ActionSaveExecute(QAction* Sender);
    void ActionSavePdfExecute(QAction* Sender); // MainForm_Pdf.cpp
    void ActionExitExecute(QAction* Sender);
    void ActionCopyExecute(QAction* Sender);
    void ActionPasteExecute(QAction* Sender);
    void ActionRotateRightExecute(QAction* Sender);
    void ActionRotateLeftExecute(QAction* Sender);
    void ActionRotate180DegExecute(QAction* Sender);
    void ActionFlipVerticalExecute(QAction* Sender);
    void ActionFlipHorizontalExecute(QAction* Sender);
    void ActionMakePreviewExecute(QAction* Sender);
    void ActionPlainCopyExecute(QAction* Sender);
    void ActionAboutExecute(QAction* Sender);
    void ActionViewColorEffectExecute(QAction* Sender);
    void ActionViewParamsFormExecute(QAction* Sender);
    void ActionViewBkgColorExecute(QAction* Sender);
    void Action_SrcDstExecute(QAction* Sender);
    void ActionViewWarpMarkersExecute(QAction* Sender);
    void ActionViewCutOutRectExecute(QAction* Sender);
    void MenuItem_AspectRatioClick(QAction* Sender);
    // Asks the subject's real size; the output takes its proportions and the
    // saved file its print resolution. Cancel keeps the previous choice.
    void MenuItem_AspectRatioRealSizeClick(QAction* Sender);
    void MenuItem_PixEnhancerClick(QAction* Sender);
    void Action_Preview_for_LowpowerPCExecute(QAction* Sender);
    void MenuItem_ViewInitWarpAndCutOutClick();
    void ActionUndoExecute(QAction* Sender);
    void ActionRedoExecute(QAction* Sender);
    void ActionSubjectModeExecute(QAction* Sender);
    void ActionDetectCornersExecute(QAction* Sender);
    void ActionNextPageExecute(QAction* Sender);
    void ActionPreviousPageExecute(QAction* Sender);
    void ActionNextToReviewExecute(QAction* Sender);
    // Writes the stack as manifest lines that quadrata-cli --manifest makes
    // page for page as the window would.
    void ActionSaveStackExecute(QAction* Sender);
    // Opens a manifest's pages as a stack, to review a batch.
    void ActionOpenStackExecute(QAction* Sender);
    // Enter: the page is right as it is (a page to review is cleared) and
    // the next page shows.
    void ActionAcceptPageExecute(QAction* Sender);
    // The shown page's recipe, its placement or its output settings (Tag 0,
    // 1, 2; 10: everything to the following pages only) given to the others.
    void ActionApplyToPagesExecute(QAction* Sender);
    // A fixed camera: the shown page's placement for every other page, then
    // each page's subject searched again near it.
    void ActionApplyPlacementNearbyExecute(QAction* Sender);
    void ActionTurnPageExecute(QAction* Sender);
    void ActionRemovePageExecute(QAction* Sender);
    // Makes and saves every page on worker threads, named by a pattern in a
    // folder; the window stays usable, with progress and Cancel.
    void ActionMakeAllExecute(QAction* Sender);
    // Every page as one PDF, with an optional text layer.
    void ActionSaveStackPdfExecute(QAction* Sender);
    // True while Make All or the stack's PDF is being made.
    bool StackMakerBusy() const { return stackMaker_ != nullptr; }
    // The command line's pictures as a stack, its manifest, or at start the
    // stack a crash left behind; errors are shown, not thrown.
    void OpenStackFromDesktop(const QStringList& AFiles);
    void OpenManifestFromDesktop(const QString& AFile);
    void OfferStackRecovery();
    // Opens a manifest (JSON Lines) as a stack; its bad lines are reported.
    void OpenStackManifest(const QString& AFile);

    // --- a stack of pages ---
    TPageStack Stack;
    TPageStrip* PageStrip = nullptr;
    // Opens these files as a stack (the strip shows with two or more) and
    // shows the first.
    // APages: the pages with their recipes (a manifest's), in AFiles' order.
    void OpenStack(const QStringList& AFiles, std::optional<TPageStack> APages = std::nullopt);
    // Shows page AIndex, keeping the shown page's placement and history.
    // Shows a page of the stack: at once when its photo is at hand (opened
    // ahead) or no page is shown yet; otherwise the photo is opened on a
    // worker and the page shown when it arrives (the shown page stays
    // meanwhile, the strip marks the one coming). `AWait` opens it here.
    void ShowPage(std::size_t AIndex, bool AWait = false);
    // True while a page asked for is opened on a worker.
    bool PageOpening() const { return pendingPage_.has_value(); }
    // True while pages are still being looked at in the background.
    bool StackLoaderBusy() const;
    void ActionZoomExecute(QAction* Sender);
    void MenuItem_WarpModelClick(QAction* Sender);
    void MenuItem_OptionFilterClick();
    void MenuItem_SaveParamsClick();

    // Menu-opening rules.
    void MenuItemFileClick();
    void MenuItemEditClick();
    void MenuItemMakeClick();
    void MenuItem_ViewClick();

    // --- clipboard ---
    // Puts the filtered output on the clipboard; false when there is none.
    bool CopyToClipboard();
    // Makes the clipboard's picture the new source; false when nothing was pasted.
    bool PasteFromClipboard();
    // Whether Shift is held at the moment of the call.
    static bool IsShiftDown();

    // --- opening ---
    // APreloaded: the file's photo, decoded already (taken from it).
    void OpenImageFile(const QString& FileName, TOpenedPhoto* APreloaded = nullptr);
    // Opens a file named on the command line (a desktop's "Open with") as
    // the Open command would, reporting errors in a message box.
    void OpenFileFromDesktop(const QString& FileName);
    void FormDropFiles(const QStringList& FileNames);
    void ApplyExifOrientation(int Orientation);

    // --- views ---
    void UpdateSrcView();
    void UpdateDstView();
    // Rebuilds the full-size display image when a slider drag left a view-size one.
    void FinishDstViewPreview();
    void ClearDst();
    bool IsDstEmpty() const;
    void SetColorEffect(std::int32_t ACode);
    void PaintBoxSrcPaint(QPainter& APainter);
    void PaintBoxDstPaint(QPainter& APainter);
    void PaintBoxSrcResize();
    void PaintBoxDstDblClick();
    TColor BkgColor() const { return ColorDialog_BkgColor.Color; }
    // The filter record of the display, save and copy: the parameters
    // window's settings with the chosen colour effect.
    TFilterParams CurrentFilterParams() const;

    // --- markers and frame ---
    void SetWarpMarkersVisible(bool AVisible);
    void InitWarpAndCutOut();
    TAspectRatio GetAspectRatio() const;
    int GetPixEnhancerLevel() const;
    TMarkerRects MarkerRects() const;
    void SetMarkerRects(const TMarkerRects& ARects);
    TShape* Marker(TMarker AWhich) const;
    void Shape_CutOutMouseDown(TShape* Sender, QMouseEvent* AEvent);
    void Shape_CutOutMouseMove(TShape* Sender, QMouseEvent* AEvent);
    void Shape_CutOutMouseUp(TShape* Sender, QMouseEvent* AEvent);
    void Shape_CutOutMouseWheel(TShape* Sender, Qt::KeyboardModifiers AShift, int ADelta);
    void WarpMarker_MouseDown(TShape* Sender, QMouseEvent* AEvent);
    void WarpMarker_MouseMove(TShape* Sender, QMouseEvent* AEvent);
    void WarpMarker_MouseUp(TShape* Sender, QMouseEvent* AEvent);
    void PaintBoxSrcMouseWheel(Qt::KeyboardModifiers AShift, int ADelta);
    void PaintBoxSrcDblClick();

    // --- subject mode, placement and undo ---
    bool SubjectMode() const;
    // Switches between the marker view and the subject view (one undo step).
    void SetSubjectMode(bool AOn);
    TWarpModel CurrentWarpModel() const;
    // The output's width / height as the subject's corners suggest it
    // (EstimateProportions with the camera's focal length when known).
    double EstimatedAspect() const;
    // The marker centres and the frame, exact (the shapes show them rounded).
    const std::array<TPlanePoint, 4>& MarkerCentres() const { return markerCentres_; }
    TPlanePoint FrameTopLeft() const { return frameTopLeft_; }
    TPlanePoint FrameBottomRight() const { return frameBottomRight_; }
    // The marker view's zoom: exact placement to view pixels (identity at fit).
    const TViewTransform& MarkerViewTransform() const { return markerView_; }
    // Zooms the marker view by AFactor about a view point (1/8 .. 8 times).
    void ZoomMarkerView(double AFactor, TPlanePoint AAbout);
    void FitMarkerView();
    TPlacementState CurrentPlacement() const;
    void ApplyPlacement(const TPlacementState& AState);
    // Records the placement as an undo step named by AWhat (a "Messages" text).
    void RecordPlacement(const char* AWhat);
    // Puts the current placement into the current undo step.
    void AmendPlacement();
    // Starts a new history (a new picture).
    void ResetHistory();
    void UpdateUndoCommands();
    TPlacementHistory History;
    // The real size chosen last (kept while another ratio is chosen).
    TRealSizeChoice realSize_;
    // The live output, its frame count and whether it shows beside the photo.
    std::unique_ptr<TBitmap32> LiveBitmap;
    std::uint64_t LiveFrameCount = 0;
    // The last live frame went to the output page (the window is narrow).
    bool LiveOnOutputPage = false;
    bool LiveBesideSource() const;
    // Asks for a new live frame; frames are drawn at most once per screen refresh.
    void ScheduleLiveFrame();
    // A live frame was asked for and is not drawn yet (it waits for the refresh).
    bool LiveFramePending() const { return liveDirty_; }
    void RenderLiveFrame();

    // --- upright from lines (MainForm_Upright.cpp) ---
    // The whole photo straightened from its own lines in a mode, or along
    // two to four guide lines drawn on the subject view with the guide tool
    // (two or more guides decide; choosing a mode clears them). Each change
    // is one undo step; the result shows live; Make makes it.
    void MenuItem_UprightClick(QAction* Sender);
    void ActionUprightGuidesExecute(QAction* Sender);
    void ActionUprightClearGuidesExecute(QAction* Sender);
    void ActionUprightCropExecute(QAction* Sender);
    std::optional<upright::TUprightMode> UprightMode() const;
    const std::vector<upright::TGuide>& UprightGuides() const { return guides_; }
    // The guide being drawn, if any (photo coordinates).
    const std::optional<upright::TGuide>& DrawingGuide() const { return drawingGuide_; }
    // A mode is chosen or two guides are drawn.
    bool UprightActive() const;
    // What the last live frame straightened with (for the status bar and tests).
    const std::optional<upright::TUprightResult>& UprightShown() const { return uprightShown_; }
    // The guide tool's mouse on the subject view; true when it took the event.
    bool GuideMouseEvent(QEvent* AEvent);

    // --- curved pages (MainForm_Curved.cpp) ---
    // Options → 変形モデル → 曲がったページ fits the subject's page as a
    // sheet bent along its height to its text lines (subject mode; choosing
    // it turns subject mode on). The fit runs on a worker thread; the live
    // output shows the page by its corners until it arrives, then the
    // flattened page, and the status bar says whether the fit was used.
    // Options → 見開きを分ける makes one page of an open book's spread.
    void MenuItem_SpreadPageClick(QAction* Sender);
    // View → 検出した文字行を表示: the traced text lines and the fitted
    // page's corners over the subject view.
    void ActionViewPageLinesExecute(QAction* Sender);
    TSpreadPage SpreadPage() const;
    // True while the curved model's plan for the current placement is being made.
    bool CurvedPlanPending() const;
    // The plan the live output last showed with the curved model (for the
    // overlay, the status bar and tests); null when it shows none.
    const TOutputPlan* CurvedShown() const;

    // --- language ---
    // Switches the texts to ALanguage ("ja" or "en") for this run.
    void ApplyLanguage(const QString& ALanguage);
    // The user's choice from the menu: applied at once and remembered.
    void ChooseLanguage(const QString& ALanguage);
    // Sets every caption again in the current language.
    void Retranslate();

    // --- settings ---
    void ReadSettings();
    void WriteSettings();
    const QString& SettingsFileName() const { return settingsFile_; }

    // Resizes the window so that the source view gets AWidth x AHeight.
    void ResizeSourceViewTo(int AWidth, int AHeight);
    // The status bar's text.
    QString StatusText() const;
    void SetStatusText(const QString& AText);
    // Escape as last seen by the window (pressed and not yet released).
    bool EscapeHeld() const { return escapeHeld_; }

    // Runs a command's work: restores the cursor whatever happens and shows
    // an error that escapes it in the application's error report.
    template <typename F> void RunGuarded(F&& AWork);

    TDialogs& Dialogs() override { return *dialogs_; }

protected:
    void showEvent(QShowEvent* AEvent) override;
    void closeEvent(QCloseEvent* AEvent) override;
    void dragEnterEvent(QDragEnterEvent* AEvent) override;
    void dropEvent(QDropEvent* AEvent) override;
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    // --- the parameters window's host ---
    void RunGuardedWork(const std::function<void()>& AWork) override;
    const TCustomColors& CustomColors() const override;
    bool HasOutput() const override;
    void FilterParamsChanged() override;
    void FilterSliderReleased() override;
    void ColorEffectChosen(std::int32_t ACode) override;
    std::optional<std::int32_t> RememberedEffectCode(std::int32_t AFamilyCode) const override;
    void ParamsFormVisibilityChanged(bool AVisible) override;

    void createControls();
    void createCommands();
    void createMenus();
    QAction* addMenuEntry(QMenu* AMenu, QAction* ACommand);
    // After a menu closed: the keyboard goes back to the current view.
    void giveKeysBackToView();
    void runGuardedImpl(const std::function<void()>& AWork);
    // Alt+F4 pressed in one of the program's windows; true when handled.
    bool closeKeyFilter(QObject* AWatched, QEvent* AEvent);
    void restoreWindowPlaces(const TDesktopSettings& ADesktop);
    TDesktopSettings currentDesktopSettings() const;
    void showErrorLater(const QString& AText);
    void setCutOutCursors(TCutOutCursor ACursor);
    void finishTurn();
    void transformSource(void (*ATransform)(TBitmap32&), void (TForm1::*AFinish)());
    void finishMirror();
    void activateSourcePage();
    void activateOutputPage();
    // Copies one shape's place into the exact placement.
    void syncMarkerFromShape(int AIndex);
    void syncFrameFromShape();
    // Puts the shapes where the exact placement says.
    void layoutShapes();
    // Carries the placement over to a source view of a new size.
    void refitPlacement();
    // What a Make of longer side N (-1: the subject's own size) would make,
    // as the menus, the placement and the parameters window now say.
    TPhotoRecipe currentRecipe(std::int32_t N) const;
    // The output size of that Make.
    TOutputSize makeSize(std::int32_t N) const;
    // Makes it into the output.
    void makeOutput(std::int32_t N);
    // The photo's pixels were replaced, turned or mirrored: what was kept of them goes.
    void sourcePixelsChanged();
    // Brings the source onto AOrientation by turns and mirrors.
    void orientSource(TSourceOrientation AOrientation);
    void createSubjectView();
    // After a turn or mirror: the new orientation, the subject's corners
    // carried over (AMirror 1 horizontal, -1 vertical, 0 none) and the undo step.
    void finishSourceChange(TSourceOrientation AOrientation, const char* AWhat, int AMirror);
    // A new picture: fresh subject corners, orientation and history.
    void startNewPicture();
    void createPageStrip();
    // The recipe the shown page would be made with, as a manifest line can hold it.
    TPhotoRecipe shownPageRecipe() const;
    void storeShownPage();
    void refreshStrip();
    // One page's entry in the strip (a background result for one page).
    void refreshStripEntry(std::size_t AIndex);
    void updateStackCommands();
    void scheduleStackScans();
    // The page being opened, else the page shown.
    std::optional<std::size_t> targetPage() const;
    void pageScanned(const std::shared_ptr<TPageScan>& AScan);
    // Save as PDF's question: the OCR languages asked (starting from and
    // remembered in the settings) and checked; nothing when cancelled or
    // when a language is missing (said in a message).
    std::optional<std::string> askPdfLanguages();
    // Starts the stack's pages being made (Make All, the stack's PDF).
    void startStackMaker(std::vector<TStackMakeJob> AJobs, TStackMakeOptions AOptions, const QString& AWhat);
    void stackPageMade(const TStackMakeReport& AReport);
    void stackMakerFinished(const TStackMakeSummary& ASummary, const QString& APdf);
    // The jobs of every page that can be made, in the stack's order.
    std::vector<TStackMakeJob> stackJobs(const std::string& AFolder, const std::string& APattern);
    // Shows a page's applied placement when it has no history of its own.
    void showPageRecipePlacement(const TStackPage& APage);
    // The stack, with unsaved work, written beside the settings so that a
    // crash does not lose it; removed when nothing would be lost.
    void autosaveStack();
    QString stackAutosaveFile() const;
    // Closing with unsaved work in a stack: true to go on.
    bool confirmStackClose();
    void updateLiveLayout();
    void PaintBoxLivePaint(QPainter& APainter);
    // Upright's parts of the recipe, the placement, a new picture and the live frame.
    void applyUprightTo(TPhotoRecipe& ARecipe) const;
    void storeUprightIn(TPlacementState& AState) const;
    void applyUprightFrom(const TPlacementState& AState);
    void uprightNewPicture();
    // Draws the live frame when upright is active; false otherwise.
    bool renderUprightLive();
    void uprightChanged(const char* AWhat);
    void createGuideTool();
    // The curved model: its parts of the recipe, the live frame (false when
    // the model is not in use), the status bar's word on the fit and the overlay.
    void applyCurvedTo(TPhotoRecipe& ARecipe) const;
    bool renderCurvedLive();
    void showCurvedStatus(const TOutputPlan& APlan);
    void createCurvedTool();
    void curvedNewPicture();
    // Checks the warp model's menu entry for the current mode's model.
    void checkWarpModelEntry();
    TCurvedPlanner* curvedPlanner_ = nullptr;
    std::optional<TOutputPlan> curvedShown_;
    QWidget* pageLinesOverlay_ = nullptr;
    std::vector<upright::TGuide> guides_;
    std::optional<upright::TGuide> drawingGuide_;
    std::optional<upright::TUprightResult> uprightShown_;
    // The estimate for the shown photo and mode, kept while neither changes.
    struct TUprightCache {
        const void* Pixels = nullptr;
        std::int32_t Width = 0, Height = 0;
        int Mode = -1;
        std::uint64_t Fingerprint = 0;
        upright::TUprightResult Result;
    };
    mutable std::optional<TUprightCache> uprightCache_;
    QWidget* guideOverlay_ = nullptr;
    // Gone once the window's own members are (before its base class deletes
    // the views): the guide tool's event filters then leave the window alone.
    std::shared_ptr<bool> uprightAlive_ = std::make_shared<bool>(true);

    // The background colour of both views and of Make, with the chooser's custom colours.
    TColorDialog ColorDialog_BkgColor{clWhite, {}};
    // Guards against painting a view from inside its own paint.
    bool Painting = false;
    // The markers and frame wait for the source view's final size.
    bool OverlayInitPending = false;
    // Where a drag of the frame or a marker started.
    std::int32_t DragStartX = 0;
    std::int32_t DragStartY = 0;
    TRect CutOutStartBounds;
    TRect MarkerStartBounds;
    std::int32_t MarkerStartX = 0;
    std::int32_t MarkerStartY = 0;
    int draggedIndex_ = 0;
    TPlanePoint markerStartCentre_{};
    // The exact placement of the markers (centres) and the frame in view pixels.
    std::array<TPlanePoint, 4> markerCentres_{};
    TPlanePoint frameTopLeft_{};
    TPlanePoint frameBottomRight_{};
    // The source view's size the placement was made for; 0 until placed.
    double placedViewWidth_ = 0;
    double placedViewHeight_ = 0;
    // Subject corners exist for the current picture.
    bool hasSubject_ = false;
    // The warp model of each mode: marker mode starts bilinear, subject mode perspective.
    TWarpModel markerModel_ = TWarpModel::Bilinear;
    TWarpModel subjectModel_ = TWarpModel::Perspective;
    TSourceOrientation orientation_{};
    // Placement changes that are not the user's (undo, a mode switch) do not record.
    bool applyingPlacement_ = false;
    // No step recorded since the picture came: its placements start the history.
    bool historyFresh_ = false;
    TViewTransform markerView_{};
    // The markers and frame the last switch from subject mode placed; while
    // they stay so, going back keeps the corners exactly.
    std::array<TPlanePoint, 4> switchedMarkers_{};
    std::array<TPlanePoint, 2> switchedFrame_{};
    bool markersAsSwitched() const;
    // The status bar's estimated width : height of the subject.
    void showEstimate();
    // "Real size W x H mm" for the status bar.
    QString realSizeMessage() const;
    // The aspect ratio a new picture starts from when the last one had a
    // real size: the one chosen before (or read from the settings).
    int defaultAspectIndex_ = 0;
    // Puts the handles on the detected corners, or on the inset rectangle
    // when nothing was found (false then). While the search still runs, the
    // handles go on the inset rectangle and move to the corners when they
    // arrive, unless the user has moved them by then.
    bool placeDetectedCorners();
    // Places the found corners and says in the status bar how sure they are.
    void showDetectedCorners();
    // The photo's pixels changed: search them again.
    void restartDetection();
    // The search's subject arrived.
    void subjectFound();
    static QString noSubjectMessage();
    static QString reviewSubjectMessage();
    static QString searchingMessage();
    // Corners placed while the search ran; the found ones replace them
    // unless they were moved meanwhile. AsNewStep: Detect Corners records
    // its own undo step; otherwise the current step is amended.
    struct TWaitingCorners {
        TQuad Placed;
        bool AsNewStep = false;
    };
    std::optional<TWaitingCorners> waitingCorners_;
    // The decoder's warning about the open picture's data (cut short,
    // damaged), kept in the status bar while the picture stays; else empty.
    QString pictureWarning_;
    // The last photo opened from a file (absolute), which Save does not
    // overwrite without asking again.
    QString openedFile_;
    // The stack's background work and what it found.
    std::unique_ptr<TStackLoader> stackLoader_;
    std::map<std::uint64_t, QPixmap> thumbnails_;
    std::set<std::uint64_t> detected_; // pages whose subject has been searched for
    // The photos of the pages next to the shown one, decoded ahead.
    std::map<std::uint64_t, std::shared_ptr<TOpenedPhoto>> prefetched_;
    std::optional<std::size_t> shownPage_;
    std::optional<std::uint64_t> pendingPage_; // the page whose photo is being opened to be shown
    // Opening a stack's page: the Exif orientation is applied without asking.
    bool stackOpening_ = false;
    // The longer side of the last Make, which the stack's pages are made at.
    std::int32_t stackLongSide_ = 1600;
    // Make All and the stack's PDF: the run, its progress and its Cancel.
    std::unique_ptr<TStackMaker> stackMaker_;
    QProgressBar* stackProgress_ = nullptr;
    QPushButton* stackCancel_ = nullptr;
    std::size_t stackMakeDone_ = 0;
    std::vector<QString> stackMakeFailures_;
    // Pages were changed since the stack was last saved or made.
    bool stackDirty_ = false;
    bool autosavePending_ = false;
    // Apply placement and look again nearby: the placement, as fractions
    // of the page's width and height, that each page's search starts from.
    std::optional<TQuad> stackHint_;
    // Make All's folder and name pattern, for the next time.
    QString makeAllFolder_;
    QString makeAllPattern_ = QStringLiteral("{n:3}-{name}");
    // The low-power preview's smaller copies of the photo and its copy
    // reduced for the placement, kept until the photo's pixels change
    // (sourcePixelsChanged).
    TPreviewFrames previewSource_;
    QTimer* liveTimer_ = nullptr;
    bool liveDirty_ = false;

    std::unique_ptr<TDialogs> dialogs_;
    QString settingsFile_;
    bool settingsRead_ = false;
    // The settings gave the main window its place and size.
    bool geometryRestored_ = false;
    // The language chosen from the menu ("ja", "en"), empty to follow the desktop.
    std::string language_;
    bool exitRequested_ = false;
    bool escapeHeld_ = false;
    // Panning the marker view: Space held (then a left drag) or a middle drag.
    bool spaceHeld_ = false;
    bool markerPanning_ = false;
    QPointF markerPanLast_;
    bool markerPanEvent(QEvent* AEvent);
    bool screenCursorSet_ = false;
    TFileDialogRequest openDialog_;
    TFileDialogRequest saveDialog_;
    std::vector<std::pair<const QAction*, QAction*>> menuEntries_;
    std::map<const QActionGroup*, QActionGroup*> entryGroups_;
};

template <typename F> void TForm1::RunGuarded(F&& AWork) {
    runGuardedImpl(std::function<void()>(std::forward<F>(AWork)));
}

} // namespace quadrata
