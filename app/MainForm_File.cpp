// TForm1: opening pictures (dialog and drop), the Exif orientation
// question, the settings file, Save and Exit.
#include "MainForm.h"

#include "AboutForm.h"
#include "Application.h"
#include "BitmapTransforms.h"
#include "CameraGeometry.h"
#include "ExifSave.h"
#include "FileNames.h"
#include "ParamsForm.h"
#include "PhotoPlan.h"
#include "PhotoSteps.h"
#include "Widgets.h"
#include "WindowPlacement.h"

#include <QActionGroup>

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QScreen>
#include <QUrl>

namespace quadrata {

namespace {

const char* const kOrientationQuestion =
    QT_TRANSLATE_NOOP("Messages", "Exifの画像回転情報（\"Orientation\"）を参考に画像を回転しますか？");
const char* const kDamagedFileWarning = QT_TRANSLATE_NOOP(
    "Messages", "この写真のデータは壊れているか途中で切れています。読めなかった部分は灰色になります。");
const char* const kDamagedFileQuestion =
    QT_TRANSLATE_NOOP("Messages", "読めた部分だけで開きますか？ キャンセルすると今の写真のままです。");
const char* const kOverwriteOpenedQuestion = QT_TRANSLATE_NOOP(
    "Messages", "これは開いている元の写真のファイルです。上書きすると元の写真は失われます。本当に上書きしますか？");

// The name Save proposes for a picture opened from AName: the name with
// "-straight" added, a JPEG or PNG keeping its extension, any other a .jpg.
QString ProposedSaveName(const QString& AName) {
    const QFileInfo info(AName);
    const QString suffix = info.suffix();
    const QString lower = suffix.toLower();
    const bool kept = lower == QLatin1String("jpg") || lower == QLatin1String("jpeg") || lower == QLatin1String("png");
    const QString base = suffix.isEmpty() ? info.fileName() : info.completeBaseName();
    return base + QStringLiteral("-straight.") + (kept ? suffix : QStringLiteral("jpg"));
}

} // namespace

void TForm1::ActionOpenExecute(QAction*) {
    const auto chosen = dialogs_->GetOpenFileNames(openDialog_);
    if (!chosen || chosen->isEmpty())
        return;
    if (chosen->size() > 1) {
        OpenStack(*chosen);
        return;
    }
    // One photo: the single-photo window, without a stack.
    OpenImageFile(chosen->front());
    OpenStack({});
}

void TForm1::dragEnterEvent(QDragEnterEvent* AEvent) {
    if (AEvent->mimeData()->hasUrls())
        AEvent->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* AEvent) {
    QStringList names;
    for (const QUrl& url : AEvent->mimeData()->urls())
        names.push_back(url.isLocalFile() ? url.toLocalFile() : url.toString());
    AEvent->acceptProposedAction();
    RunGuarded([this, names] { FormDropFiles(names); });
}

void TForm1::FormDropFiles(const QStringList& ADropped) {
    // A dropped folder stands for its pictures, in the order of their names.
    QStringList FileNames;
    for (const QString& name : ADropped) {
        const QFileInfo info(name);
        if (!info.isDir()) {
            FileNames << name;
            continue;
        }
        const QDir folder(name);
        for (const QString& entry :
             folder.entryList({QStringLiteral("*.jpg"), QStringLiteral("*.jpeg"), QStringLiteral("*.heic"),
                               QStringLiteral("*.heif"), QStringLiteral("*.webp"), QStringLiteral("*.tif"),
                               QStringLiteral("*.tiff"), QStringLiteral("*.png"), QStringLiteral("*.bmp")},
                              QDir::Files, QDir::Name | QDir::IgnoreCase))
            FileNames << folder.absoluteFilePath(entry);
    }
    if (FileNames.size() > 1) {
        OpenStack(FileNames);
        return;
    }
    if (FileNames.isEmpty())
        return;
    const QString& name = FileNames.front();
    // Any picture a decoder reads, told by its content as on opening.
    if (PictureFormatOfFile(name.toStdString()) != TPictureFormat::Unknown) {
        OpenImageFile(name);
        OpenStack({});
    } else
        dialogs_->ShowMessage(QCoreApplication::translate(
            "Messages", "Only picture files (JPEG, HEIF, WebP, TIFF, PNG, BMP) are accepted"));
}

void TForm1::OpenFileFromDesktop(const QString& FileName) {
    RunGuarded([this, FileName] { OpenImageFile(FileName); });
}

void TForm1::OpenImageFile(const QString& FileName, TOpenedPhoto* APreloaded) {
    const QFileInfo info(FileName);
    TOpenedPhoto photo;
    try {
        if (APreloaded) {
            photo = std::move(*APreloaded);
        } else {
            TBusyCursor busy;
            photo = OpenPhotoFile(FileName.toStdString());
        }
    } catch (...) {
        // A file that cannot be read leaves the previous picture in place,
        // without its output and Exif data.
        ExifStream->Clear();
        CarriedSegments.Clear();
        ClearDst();
        throw;
    }
    // A damaged or cut-short file decodes only in part: the user reads why
    // and decides whether it replaces the picture that is open.
    QString warning;
    if (!photo.DataWarning.empty()) {
        warning = QString::fromStdString(DataWarningText(photo.DataWarning));
        const QString text = QCoreApplication::translate("Messages", kDamagedFileWarning) + QStringLiteral("\n(") +
                             warning + QStringLiteral(")\n\n") +
                             QCoreApplication::translate("Messages", kDamagedFileQuestion);
        if (!dialogs_->AskOkCancel(info.fileName(), text))
            return;
    }
    for (TFileDialogRequest* dialog : {&openDialog_, &saveDialog_})
        dialog->Folder = info.path();
    openDialog_.FileName = info.fileName();
    // Save proposes a name of its own, so that accepting it keeps the original.
    saveDialog_.FileName = ProposedSaveName(info.fileName());
    openedFile_ = info.absoluteFilePath();
    ExifStream->Clear();
    CarriedSegments.Clear();
    ClearDst();
    *SrcBitmap = std::move(photo.Bitmap);
    sourcePixelsChanged();
    *ExifStream = std::move(photo.ExifStream);
    CarriedSegments = std::move(photo.Carried);
    if (photo.Orientation >= 2 && photo.Orientation <= 8) {
        const QString title = QStringLiteral("Exif.Orientation = ") + QString::number(photo.Orientation);
        if (stackOpening_ || dialogs_->AskYesNo(title, QCoreApplication::translate("Messages", kOrientationQuestion)))
            ApplyExifOrientation(photo.Orientation);
    }
    activateSourcePage();
    startNewPicture();
    // Kept in the status bar while this picture stays.
    pictureWarning_ = warning;
    InitWarpAndCutOut();
    PaintBoxSrc->update();
    OverlayInitPending = true;
    setWindowTitle(AppTitle() + QStringLiteral(": ") + info.fileName());
    // A multi-page file opens at its first page; say how many there are.
    if (warning.isEmpty() && photo.PageCount > 1)
        SetStatusText(QCoreApplication::translate("Messages", "Page 1 of %1 is open").arg(photo.PageCount));
}

void TForm1::ApplyExifOrientation(int Orientation) {
    if (SrcBitmap->HasPixels()) {
        {
            TBusyCursor busy;
            quadrata::ApplyExifOrientation(*SrcBitmap, Orientation);
        }
        sourcePixelsChanged();
        ClearDst();
    }
    activateSourcePage();
}

void TForm1::ActionSaveExecute(QAction*) {
    if (IsDstEmpty()) {
        dialogs_->ShowMessage(QCoreApplication::translate("Messages", "Failure: Save\r\nDstBitmap is empty"));
        return;
    }
    const TExifTexts texts{ParamsForm->Copyright(), ParamsForm->Software(), ParamsForm->Artist()};
    // A text that would not fit into the Exif block is refused before a file is chosen.
    for (const auto& [name, text] : {std::pair<const char*, const std::string&>{"Artist", texts.Artist},
                                     {"Copyright", texts.Copyright},
                                     {"Software", texts.Software}})
        if (const std::string problem = ExifTextProblem(name, text); !problem.empty()) {
            dialogs_->ShowMessage(QString::fromStdString(problem));
            return;
        }
    const auto chosen = dialogs_->GetSaveFileName(saveDialog_);
    if (!chosen)
        return;
    // The open photo's own file is replaced only on a second, explicit answer.
    const QString target = QFileInfo(*chosen).canonicalFilePath();
    if (!target.isEmpty() && target == QFileInfo(openedFile_).canonicalFilePath() &&
        !dialogs_->AskOkCancel(QFileInfo(*chosen).fileName(),
                               QCoreApplication::translate("Messages", kOverwriteOpenedQuestion)))
        return;
    // The dialog starts from the chosen file next time.
    const QFileInfo info(*chosen);
    saveDialog_.Folder = info.path();
    saveDialog_.FileName = info.fileName();

    // A .png or .tif name gives a lossless file that carries the Exif block and the profile.
    const TOutputFormat format = OutputFormatOfName(chosen->toStdString()).value_or(TOutputFormat::Jpeg);
    const bool lossless = format == TOutputFormat::Png || format == TOutputFormat::Tiff;
    TSavedJpeg saved = BuildSavedFile(*DstBitmap, CurrentFilterParams(), lossless ? format : TOutputFormat::Jpeg,
                                      currentRecipe(0), *ExifStream, CarriedSegments);
    if (!saved.ExifUpdated && !(lossless && ExifStream->Size() == 0))
        dialogs_->ShowMessage(QCoreApplication::translate("Messages", "Error:\r\nUpdateSumbnail function"));
    // What the Exif block had to give up to fit into its segment.
    if (!saved.Warnings.empty())
        SetStatusText(QString::fromStdString(saved.Warnings.front()));
    saved.Stream.SaveToFile(chosen->toStdString());
}

void TForm1::ActionExitExecute(QAction*) {
    // Ends the program without the close step, so the settings stay as they were.
    exitRequested_ = true;
    // A stack with unsaved work may keep the window open.
    if (close())
        QCoreApplication::quit();
    else
        exitRequested_ = false;
}

void TForm1::ActionAboutExecute(QAction*) {
    TAboutForm about(this);
    about.exec();
}

void TForm1::ReadSettings() {
    TMainSettings settings;
    settings.PixEnhancerLevel = GetPixEnhancerLevel();
    settings.Copyright = ParamsForm->Copyright();
    settings.Artist = ParamsForm->Artist();
    ReadMainSettings(settingsFile_.toStdString(), settings);
    AspectRatioGroup->actions().at(settings.AspectRatioIndex)->setChecked(true);
    defaultAspectIndex_ = settings.AspectRatioIndex;
    PixEnhancerGroup->actions().at(settings.PixEnhancerLevel)->setChecked(true);
    ParamsForm->SetCopyright(settings.Copyright);
    ParamsForm->SetArtist(settings.Artist);
    markerModel_ = TWarpModel(settings.MarkerWarpModel);
    subjectModel_ = TWarpModel(settings.SubjectWarpModel);
    Action_UprightCrop->setChecked(settings.UprightCrop);
    ActionViewPageLines->setChecked(settings.ShowPageLines);
    {
        // The remembered mode is where the user left off, not an undo step.
        const bool wasApplying = applyingPlacement_;
        applyingPlacement_ = true;
        SetSubjectMode(settings.SubjectMode);
        applyingPlacement_ = wasApplying;
    }
    language_ = settings.Desktop.Language;
    if (!language_.empty())
        ApplyLanguage(QString::fromStdString(language_));
    restoreWindowPlaces(settings.Desktop);
}

void TForm1::restoreWindowPlaces(const TDesktopSettings& ADesktop) {
    QList<QRect> screens;
    for (const QScreen* s : QGuiApplication::screens())
        screens << s->availableGeometry();
    const auto usable = [&screens](const std::optional<TWindowFrame>& AFrame) -> std::optional<QRect> {
        if (!AFrame)
            return std::nullopt;
        const QRect r(AFrame->Left, AFrame->Top, AFrame->Width, AFrame->Height);
        return UsableRememberedFrame(r, screens) ? std::optional<QRect>(r) : std::nullopt;
    };
    // The windows' own records put client area and frame back as they were
    // (a place on a screen that is gone is brought onto one); files without
    // them give the frame's corner and the client size.
    const auto restored = [](QWidget* AWindow, const std::string& AGeometry) {
        return !AGeometry.empty() &&
               AWindow->restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(AGeometry)));
    };
    if (restored(this, ADesktop.MainWindowGeometry)) {
        geometryRestored_ = true;
    } else if (const auto main = usable(ADesktop.MainWindow)) {
        // A place on a screen that is no longer there is forgotten.
        resize(main->size());
        move(main->topLeft());
        if (ADesktop.MainWindowMaximized)
            setWindowState(windowState() | Qt::WindowMaximized);
        geometryRestored_ = true;
    }
    if (restored(ParamsForm, ADesktop.ParamsWindowGeometry)) {
        ParamsForm->SetPlaceOnShow(false);
    } else if (const auto params = usable(ADesktop.ParamsWindow)) {
        ParamsForm->move(params->topLeft());
        ParamsForm->SetPlaceOnShow(false);
    }
}

TDesktopSettings TForm1::currentDesktopSettings() const {
    TDesktopSettings d;
    d.Language = language_;
    // Place and client size; a maximized window keeps the size it returns to.
    QRect normal = isMaximized() ? normalGeometry() : geometry();
    normal.moveTopLeft(normal.topLeft() - (geometry().topLeft() - pos()));
    d.MainWindow = TWindowFrame{normal.x(), normal.y(), normal.width(), normal.height()};
    d.MainWindowMaximized = isMaximized();
    d.MainWindowGeometry = saveGeometry().toBase64().toStdString();
    // The parameters window once it has been placed (shown, or restored).
    if (!ParamsForm->PlaceOnShow()) {
        d.ParamsWindow = TWindowFrame{ParamsForm->x(), ParamsForm->y(), ParamsForm->width(), ParamsForm->height()};
        d.ParamsWindowGeometry = ParamsForm->saveGeometry().toBase64().toStdString();
    }
    return d;
}

void TForm1::WriteSettings() {
    TMainSettings settings;
    settings.AspectRatioIndex = int(AspectRatioGroup->actions().indexOf(AspectRatioGroup->checkedAction()));
    if (settings.AspectRatioIndex < 0 || settings.AspectRatioIndex >= int(kAspectRatios.size()))
        settings.AspectRatioIndex = 0;
    settings.SubjectMode = SubjectMode();
    settings.MarkerWarpModel = int(markerModel_);
    settings.SubjectWarpModel = int(subjectModel_);
    settings.UprightCrop = Action_UprightCrop->isChecked();
    settings.ShowPageLines = ActionViewPageLines->isChecked();
    settings.PixEnhancerLevel = GetPixEnhancerLevel();
    settings.Copyright = ParamsForm->Copyright();
    settings.Artist = ParamsForm->Artist();
    settings.Desktop = currentDesktopSettings();
    WriteMainSettings(settingsFile_.toStdString(), settings);
}

} // namespace quadrata
