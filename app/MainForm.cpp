// TForm1: construction, layout, window events, the command wrapper and the
// busy cursor.
#include "MainForm.h"

#include "Application.h"
#include "ParamsForm.h"
#include "Translation.h"
#include "Widgets.h"
#include "WindowPlacement.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <new>

namespace quadrata {

namespace {

// Window size at design time; the source view then has 470 x 375 pixels.
constexpr int kDesignWidth = 478;
// At design time the window was 8 px wider and 76 px taller than the source view. showEvent
// measures the real difference instead of relying on these numbers.
constexpr int kDesignHeight = 451;
constexpr int kDesignViewWidth = 470;
constexpr int kDesignViewHeight = 375;
// The status bar is given this fixed height.
constexpr int kStatusBarHeight = 24;
// The share of the screen's height the window takes on a first start.
constexpr double kFirstStartHeightShare = 0.6;

// Counts the wait cursors TBusyCursor has pushed and not yet popped. It is shared by every
// TBusyCursor, so runGuardedImpl can unwind to a remembered level.
int gBusyDepth = 0;

} // namespace

// QT_TRANSLATE_NOOP only marks these source texts for translation; they are translated where they
// are used, as createControls does through Tr with kTrCommands.
const char* const kSourcePageCaption = QT_TRANSLATE_NOOP("Commands", "切出し中の画像");
const char* const kOutputPageCaption = QT_TRANSLATE_NOOP("Commands", "出力画像");
const char* const kEmptyViewHint = QT_TRANSLATE_NOOP("Messages", "写真を開く（Ctrl+O）か、ここにドロップしてください");

namespace {

// The chooser's custom colours, $00BBGGRR.
TCustomColors defaultCustomColors() {
    // Twenty colours, given names ColorA through ColorT in this order by the loop below.
    static constexpr TColor kColors[] = {0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000,
                                         0x808080, 0xC0C0C0, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF,
                                         0xFFFF00, 0xFFFFFF, 0xC0DCC0, 0xF0CAA6, 0xF0FBFF, 0xA4A0A0};
    TCustomColors colors;
    // Post-increment: the first colour gets 'A', and the twentieth gets 'T'.
    char key = 'A';
    for (TColor c : kColors)
        colors.emplace_back(QStringLiteral("Color") + QChar(key++), c);
    return colors;
}

} // namespace

// Each instance pushes one override cursor and counts it, so nested busy sections stack.
TBusyCursor::TBusyCursor() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ++gBusyDepth;
}

TBusyCursor::~TBusyCursor() {
    // A cursor that RestoreTo already unwound past finds the depth at or below its own level and
    // pops nothing. This keeps it from removing a cursor pushed by someone else.
    if (gBusyDepth > 0) {
        --gBusyDepth;
        QApplication::restoreOverrideCursor();
    }
}

// runGuardedImpl records this before running a command, so it can return to it.
int TBusyCursor::Depth() {
    return gBusyDepth;
}

// Pops every level above ADepth. For example, a depth of 3 restored to 1 pops two cursors, and a
// depth at or below ADepth leaves everything as it is.
void TBusyCursor::RestoreTo(int ADepth) {
    while (gBusyDepth > ADepth) {
        --gBusyDepth;
        QApplication::restoreOverrideCursor();
    }
}

TForm1::TForm1(std::unique_ptr<TDialogs> ADialogs, QString ASettingsFile, QWidget* AParent)
    : QMainWindow(AParent), dialogs_(std::move(ADialogs)), settingsFile_(std::move(ASettingsFile)) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(AppTitle());
    SrcBitmap = std::make_unique<TBitmap32>();
    SrcViewBitmap = std::make_unique<TBitmap32>();
    DstBitmap = std::make_unique<TBitmap32>();
    ExifStream = std::make_unique<TMemoryStream>();
    DstViewBitmap = std::make_unique<TBitmap32>();
    Painting = false;
    ColorDialog_BkgColor.Color = clWhite;
    ColorDialog_BkgColor.CustomColors = defaultCustomColors();

    const QStringList filters{QStringLiteral("JPEG Files (*.jpg *.jpeg)"), QStringLiteral("All Files (*)")};
    openDialog_.Title = QStringLiteral("Open");
    openDialog_.DefaultSuffix = QStringLiteral("jpg");
    openDialog_.Filters = filters;
    // The save dialog copies the open dialog's title, suffix and filters before they change.
    // Inserting PNG at 1 and TIFF at 2 gives JPEG, PNG, TIFF, All Files.
    saveDialog_ = openDialog_;
    saveDialog_.Title = QStringLiteral("Save");
    saveDialog_.Filters.insert(1, QStringLiteral("PNG Files (*.png)"));
    saveDialog_.Filters.insert(2, QStringLiteral("TIFF Files (*.tif *.tiff)"));
    // Every format the decoders read, chosen by content once open.
    openDialog_.Filters =
        QStringList{QStringLiteral("Pictures (*.jpg *.jpeg *.heic *.heif *.webp *.tif *.tiff *.png *.bmp)"),
                    QStringLiteral("JPEG Files (*.jpg *.jpeg)"),
                    QStringLiteral("HEIF Files (*.heic *.heif)"),
                    QStringLiteral("WebP Files (*.webp)"),
                    QStringLiteral("TIFF Files (*.tif *.tiff)"),
                    QStringLiteral("PNG Files (*.png)"),
                    QStringLiteral("BMP Files (*.bmp)"),
                    QStringLiteral("All Files (*)")};

    // Order matters: controls first, then the commands (which fill the TMainActions pointers),
    // then the menus, and updateStackCommands only once the commands exist.
    createControls();
    createCommands();
    createMenus();
    updateStackCommands();
    // The desktop's language until the settings name another.
    ApplyLanguage(DesktopLanguage());
    // Created hidden after the main window's commands, whose Tags remember the effect levels.
    ParamsForm = new TParamsForm(this, *this);
    // A provisional size. The first show resizes the window so that the source view itself gets
    // the design size.
    resize(kDesignWidth, kDesignHeight);
    setAcceptDrops(true);
    PageControl->setCurrentWidget(TabSheetSrc);
    SetWarpMarkersVisible(ActionViewWarpMarkers->isChecked());
    // Installed on the application, so it sees key and mouse events of every widget, the
    // parameters window's included. The destructor removes it.
    qApp->installEventFilter(this);
}

TForm1::~TForm1() {
    // The parameters window goes first, while the commands it reads and
    // unchecks still exist.
    delete ParamsForm;
    ParamsForm = nullptr;
    // qApp may already be gone when the window is destroyed late, so the filter is removed only
    // while it exists.
    if (qApp)
        qApp->removeEventFilter(this);
    if (screenCursorSet_)
        QApplication::restoreOverrideCursor();
    DstViewBitmap.reset();
    ExifStream.reset();
    SrcBitmap.reset();
    SrcViewBitmap.reset();
    DstBitmap.reset();
}

void TForm1::createControls() {
    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl1"));
    PageControl->setDocumentMode(true);
    TabSheetSrc = new QWidget;
    TabSheetSrc->setObjectName(QStringLiteral("TabSheetSrc"));
    TabSheetDst = new QWidget;
    TabSheetDst->setObjectName(QStringLiteral("TabSheetDst"));
    PageControl->addTab(TabSheetSrc, Tr(kTrCommands, kSourcePageCaption));
    PageControl->addTab(TabSheetDst, Tr(kTrCommands, kOutputPageCaption));

    PaintBoxSrc = new TPaintBox(TabSheetSrc);
    PaintBoxSrc->setObjectName(QStringLiteral("PaintBoxSrc"));
    PaintBoxDst = new TPaintBox(TabSheetDst);
    PaintBoxDst->setObjectName(QStringLiteral("PaintBoxDst"));
    {
        auto* layout = new QVBoxLayout(TabSheetDst);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(PaintBoxDst);
    }
    PaintBoxSrc->OnPaint = [this](QPainter& p) { PaintBoxSrcPaint(p); };
    PaintBoxSrc->OnResize = [this] { PaintBoxSrcResize(); };
    // Double-click, wheel and marker-release handlers go through RunGuarded, so an exception there
    // is shown and the cursor reset. Paint and resize handlers are called directly.
    PaintBoxSrc->OnDblClick = [this] { RunGuarded([this] { PaintBoxSrcDblClick(); }); };
    PaintBoxSrc->OnMouseWheel = [this](Qt::KeyboardModifiers m, int d) {
        RunGuarded([this, m, d] { PaintBoxSrcMouseWheel(m, d); });
    };
    PaintBoxDst->OnPaint = [this](QPainter& p) { PaintBoxDstPaint(p); };
    PaintBoxDst->OnDblClick = [this] { RunGuarded([this] { PaintBoxDstDblClick(); }); };

    // The frame first, so the markers lie above it and get the presses where both overlap.
    Shape_CutOut = new TShape(PaintBoxSrc, QStringLiteral("Shape_CutOut"), Qt::white, true);
    // Stays hidden until something shows and places it.
    Shape_CutOut->hide();
    Shape_CutOut->OnMouseDown = [this](TShape* s, QMouseEvent* e) { Shape_CutOutMouseDown(s, e); };
    Shape_CutOut->OnMouseMove = [this](TShape* s, QMouseEvent* e) { Shape_CutOutMouseMove(s, e); };
    Shape_CutOut->OnMouseUp = [this](TShape* s, QMouseEvent* e) { Shape_CutOutMouseUp(s, e); };
    Shape_CutOut->OnMouseWheel = [this](TShape* s, Qt::KeyboardModifiers m, int d) { Shape_CutOutMouseWheel(s, m, d); };

    // Diagonal corners share a colour: top-left and bottom-right green, the other two red.
    const struct {
        TShape** Field;
        const char* Name;
        QColor Color;
    } markers[] = {
        {&Shape_WarpMarker_LeftTop, "Shape_WarpMarker_LeftTop", QColor(0, 255, 0)},
        {&Shape_WarpMarker_RightTop, "Shape_WarpMarker_RightTop", QColor(255, 0, 0)},
        {&Shape_WarpMarker_LeftBottom, "Shape_WarpMarker_LeftBottom", QColor(255, 0, 0)},
        {&Shape_WarpMarker_RightBottom, "Shape_WarpMarker_RightBottom", QColor(0, 255, 0)},
    };
    int index = 0;
    for (const auto& m : markers) {
        auto* shape = new TShape(PaintBoxSrc, QString::fromLatin1(m.Name), m.Color, false);
        // Starting bounds only: markers 0 to 3 sit 24 px apart along the top at x 0, 24, 48 and
        // 72, each kMarkerSize square.
        shape->SetBounds(Rect(24 * index, 0, 24 * index + kMarkerSize, kMarkerSize));
        shape->setCursor(Qt::PointingHandCursor);
        shape->OnMouseDown = [this](TShape* s, QMouseEvent* e) { WarpMarker_MouseDown(s, e); };
        shape->OnMouseMove = [this](TShape* s, QMouseEvent* e) { WarpMarker_MouseMove(s, e); };
        shape->OnMouseUp = [this](TShape* s, QMouseEvent* e) {
            RunGuarded([this, s, e] { WarpMarker_MouseUp(s, e); });
        };
        shape->raise();
        *m.Field = shape;
        ++index;
    }

    // The source page: the marker view or the subject view, and the live output.
    createSubjectView();

    // The strip of pages sits beside the views; it shows once a stack is open.
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("CentralArea"));
    auto* row = new QHBoxLayout(central);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    createPageStrip();
    row->addWidget(PageStrip);
    // Stretch 1 gives the views all the extra width; the strip keeps its own.
    row->addWidget(PageControl, 1);
    setCentralWidget(central);
    // StatusText and SetStatusText read and write this label, not the status bar's own message.
    StatusBar1 = new QLabel;
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    statusBar()->setSizeGripEnabled(false);
    statusBar()->setFixedHeight(kStatusBarHeight);
    statusBar()->addWidget(StatusBar1, 1);
    // Make All's progress and Cancel, shown while the pages are made.
    stackProgress_ = new QProgressBar;
    stackProgress_->setObjectName(QStringLiteral("StackProgress"));
    stackProgress_->setMaximumWidth(200);
    stackProgress_->hide();
    stackCancel_ = new QPushButton(QCoreApplication::translate("Messages", "中止"));
    stackCancel_->setObjectName(QStringLiteral("StackCancel"));
    stackCancel_->hide();
    // A click with no run in progress does nothing.
    connect(stackCancel_, &QPushButton::clicked, this, [this] {
        if (stackMaker_)
            stackMaker_->Cancel();
    });
    statusBar()->addPermanentWidget(stackProgress_);
    statusBar()->addPermanentWidget(stackCancel_);
}

void TForm1::ResizeSourceViewTo(int AWidth, int AHeight) {
    // Activating the layout first makes PaintBoxSrc report its current size. The window then grows
    // by the difference: a 450 x 360 view asked to be 470 x 375 adds 20 x 15 to the window, and an
    // equal size changes nothing.
    if (auto* l = layout())
        l->activate();
    const int dw = AWidth - PaintBoxSrc->width();
    const int dh = AHeight - PaintBoxSrc->height();
    if (dw != 0 || dh != 0)
        resize(width() + dw, height() + dh);
}

QString TForm1::StatusText() const {
    return StatusBar1->text();
}

void TForm1::SetStatusText(const QString& AText) {
    StatusBar1->setText(AText);
}

// The cursor level is noted before the work and restored after it, thrown or not, and restored
// before the error box appears. Only std::exception and its kinds are caught here.
void TForm1::runGuardedImpl(const std::function<void()>& AWork) {
    const int depth = TBusyCursor::Depth();
    QString error;
    try {
        AWork();
    } catch (const std::bad_alloc&) {
        // The command's buffers are released by now; the window goes on working.
        error = QStringLiteral("Not enough memory for this command");
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
        // An exception with an empty what() still produces a message.
        if (error.isEmpty())
            error = QCoreApplication::translate("Messages", "Unknown error");
    }
    TBusyCursor::RestoreTo(depth);
    // The error text stays null when nothing was thrown, so no box appears.
    if (!error.isNull())
        dialogs_->ShowError(error);
}

void TForm1::showErrorLater(const QString& AText) {
    // Deferred to the event loop so the box opens after the current event is done. With the window
    // as context, it is dropped if the window is destroyed first.
    QTimer::singleShot(0, this, [this, AText] { dialogs_->ShowError(AText); });
}

void TForm1::showEvent(QShowEvent* AEvent) {
    QMainWindow::showEvent(AEvent);
    // Only the first show sizes the view, reads the settings and places the window.
    if (settingsRead_)
        return;
    settingsRead_ = true;
    ResizeSourceViewTo(kDesignViewWidth, kDesignViewHeight);
    RunGuarded([this] { ReadSettings(); });
    if (!geometryRestored_) {
        // A first start: the designed window's proportions, a comfortable
        // share of the screen, in the middle of it.
        if (const QScreen* s = screen()) {
            const QRect free = s->availableGeometry();
            // free.center() - rect().center() centres the window. For a 1920 x 1040 area at the
            // origin and an 800 x 600 window, the window moves to (959 - 399, 519 - 299) = (560,
            // 220).
            resize(FirstStartSize(size(), free, kFirstStartHeightShare));
            move(free.center() - rect().center());
        }
    }
}

void TForm1::closeEvent(QCloseEvent* AEvent) {
    bool go = true;
    // go starts true, so if the question throws, the error is shown and the close goes ahead.
    RunGuarded([this, &go] { go = confirmStackClose(); });
    if (!go) {
        // Cleared so a later close by another route writes the settings again.
        exitRequested_ = false;
        AEvent->ignore();
        return;
    }
    // Exit ends the program without passing through this step's settings write.
    if (!exitRequested_)
        RunGuarded([this] { WriteSettings(); });
    AEvent->accept();
}

bool TForm1::closeKeyFilter(QObject* AWatched, QEvent* AEvent) {
    // The caller passes only ShortcutOverride and KeyPress events, both of which are key events.
    const auto* key = static_cast<QKeyEvent*>(AEvent);
    if (key->keyCombination() != QKeyCombination(Qt::AltModifier, Qt::Key_F4))
        return false;
    const auto* widget = qobject_cast<QWidget*>(AWatched);
    QWidget* window = widget ? widget->window() : nullptr;
    // Alt+F4 in any window other than the main window or the parameters window is left to its
    // default handling.
    if (window != this && window != ParamsForm)
        return false;
    if (AEvent->type() == QEvent::ShortcutOverride) {
        // Taken from the Exit command: the key arrives as a key press.
        AEvent->accept();
        return true;
    }
    // The desktop's close key closes the window it was pressed in, as its
    // close box does (the main window then writes its settings).
    QTimer::singleShot(0, window, [window] { window->close(); });
    return true;
}

bool TForm1::eventFilter(QObject* AWatched, QEvent* AEvent) {
    if ((AEvent->type() == QEvent::ShortcutOverride || AEvent->type() == QEvent::KeyPress) &&
        closeKeyFilter(AWatched, AEvent))
        return true;
    // Deferred so updateLiveLayout sees the page's new size after the resize has been handled.
    if (AWatched == TabSheetSrc && AEvent->type() == QEvent::Resize)
        QTimer::singleShot(0, this, [this] { updateLiveLayout(); });
    // Escape is a key without a modifier flag: its state is followed here so
    // that marker drags can ask whether it is held.
    if (AEvent->type() == QEvent::KeyPress || AEvent->type() == QEvent::KeyRelease) {
        const auto* key = static_cast<QKeyEvent*>(AEvent);
        // Auto-repeat is ignored so the held state follows only the real press and release.
        if (key->key() == Qt::Key_Escape && !key->isAutoRepeat())
            escapeHeld_ = AEvent->type() == QEvent::KeyPress;
        if (key->key() == Qt::Key_Space && !key->isAutoRepeat())
            spaceHeld_ = AEvent->type() == QEvent::KeyPress;
    } else if (AEvent->type() == QEvent::ApplicationDeactivate) {
        escapeHeld_ = false;
        spaceHeld_ = false;
    }
    // The marker view pans from anywhere on it, the markers and frame included.
    if (auto* w = qobject_cast<QWidget*>(AWatched);
        w && PaintBoxSrc && (w == PaintBoxSrc || PaintBoxSrc->isAncestorOf(w)) && markerPanEvent(AEvent))
        return true;
    return QMainWindow::eventFilter(AWatched, AEvent);
}

// A press starts a pan only with the middle button, or the left button while Space is held. While
// panning, every mouse event on the view is swallowed, including releases of other buttons.
bool TForm1::markerPanEvent(QEvent* AEvent) {
    const auto type = AEvent->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return false;
    const auto* m = static_cast<QMouseEvent*>(AEvent);
    if (type == QEvent::MouseButtonPress) {
        if (!(m->button() == Qt::MiddleButton || (m->button() == Qt::LeftButton && spaceHeld_)))
            return false;
        markerPanning_ = true;
        markerPanLast_ = m->globalPosition();
        PaintBoxSrc->setCursor(Qt::ClosedHandCursor);
        return true;
    }
    if (!markerPanning_)
        return false;
    if (type == QEvent::MouseMove) {
        // The view moves; the placement in photo terms, and so the output, stays.
        const QPointF d = m->globalPosition() - markerPanLast_;
        markerPanLast_ = m->globalPosition();
        markerView_.OffsetX += d.x();
        markerView_.OffsetY += d.y();
        layoutShapes();
        // The display image is rebuilt only when there is a photo; the shapes and repaint follow
        // either way.
        if (SrcBitmap->HasPixels())
            UpdateSrcView();
        PaintBoxSrc->update();
    } else if (m->button() == Qt::MiddleButton || m->button() == Qt::LeftButton) {
        markerPanning_ = false;
        PaintBoxSrc->unsetCursor();
    }
    return true;
}

void TForm1::activateSourcePage() {
    PageControl->setCurrentWidget(TabSheetSrc);
    // Repainting on activation makes the page show its current image at once.
    PaintBoxSrc->update();
}

void TForm1::activateOutputPage() {
    PageControl->setCurrentWidget(TabSheetDst);
    PaintBoxDst->update();
}

} // namespace quadrata
