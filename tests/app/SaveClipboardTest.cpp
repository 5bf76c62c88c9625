// Save, Copy, Paste and About in the real main window: saved files checked
// byte by byte and by two independent Exif readers, a failed save that
// leaves the old file intact, and the clipboard in both directions.
#include "FileSizeLimit.h"
#include "WindowTestSupport.h"

#include "AboutForm.h"
#include "Fixtures.h"
#include "PhotoSteps.h"
#include "QtBridge.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QProcess>
#include <QSlider>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>

namespace quadrata::test {
namespace {

// A missing or unreadable file gives an empty array, so a comparison with expected bytes simply
// fails.
QByteArray readAll(const QString& AFile) {
    QFile f(AFile);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// The marker codes of a JPEG file's segments up to the start of scan, with their payloads.
struct TSegment {
    std::uint8_t Marker;
    QByteArray Payload;
};
// Walks the header segments that follow the 0xFF 0xD8 start. Each segment is 0xFF, a marker byte
// and a big-endian length that counts itself: a length of 16 means a 14-byte payload, with the
// next segment 18 bytes on. The walk stops at start of scan (0xDA) or at a byte that is not 0xFF.
// A file that does not begin with 0xFF 0xD8 gives an empty list.
std::vector<TSegment> segmentsOf(const QByteArray& AJpeg) {
    std::vector<TSegment> out;
    if (AJpeg.size() < 4 || std::uint8_t(AJpeg[0]) != 0xFF || std::uint8_t(AJpeg[1]) != 0xD8)
        return out;
    qsizetype pos = 2;
    while (pos + 4 <= AJpeg.size() && std::uint8_t(AJpeg[pos]) == 0xFF) {
        const std::uint8_t marker = std::uint8_t(AJpeg[pos + 1]);
        const int length = (std::uint8_t(AJpeg[pos + 2]) << 8) | std::uint8_t(AJpeg[pos + 3]);
        out.push_back({marker, AJpeg.mid(pos + 4, length - 2)});
        // The compressed data after start of scan carries no segment lengths, so the walk ends
        // there.
        if (marker == 0xDA)
            break;
        pos += 2 + length;
    }
    return out;
}

// ExitCode -1 with empty output marks a tool that did not finish.
struct TToolResult {
    int ExitCode = -1;
    QString Output;
};
// stdout and stderr are merged into one text. A tool that fails to start or runs past 60 seconds
// gives the default result.
TToolResult runTool(const QString& AProgram, const QStringList& AArgs) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(AProgram, AArgs);
    if (!p.waitForFinished(60000))
        return {};
    return {p.exitCode(), QString::fromUtf8(p.readAll())};
}

// Mean absolute difference per channel over the whole picture.
double meanDifference(const TBitmap32& A, const TBitmap32& B) {
    double sum = 0;
    for (int y = 0; y < A.Height(); ++y) {
        for (int x = 0; x < A.Width(); ++x) {
            const std::uint32_t a = A.ScanLine(y)[x], b = B.ScanLine(y)[x];
            for (int shift : {0, 8, 16})
                sum += std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
        }
    }
    return sum / (3.0 * A.Width() * A.Height());
}

class SaveTest : public WindowTest {
protected:
    // The queued name is the save dialog's answer. An empty answer writes nothing, as
    // WithoutOutputOrWhenCancelledNothingIsWritten shows, and settle lets the save's queued work
    // finish.
    void save(const QString& AFile) {
        dialogs_->SaveAnswers << AFile;
        form_->ActionSave->trigger();
        settle();
    }
    // exiftool's values of one file as "Group:Tag" -> value (numbers, not words).
    QMap<QString, QString> exiftoolTags(const QString& AFile) {
        QMap<QString, QString> tags;
        // -a keeps duplicate tags, -G1 prefixes each tag with its group such as IFD0, -n gives
        // numbers instead of words, -s gives tag names, and -validate adds the validation summary.
        const TToolResult r =
            runTool(QStringLiteral("exiftool"),
                    {QStringLiteral("-a"), QStringLiteral("-G1"), QStringLiteral("-n"), QStringLiteral("-s"),
                     QStringLiteral("-validate"), QStringLiteral("-all"), AFile});
        // Each line is a group in brackets, a padded tag name, then ": " and the value.
        // simplified() and removing the spaces give keys like "[IFD0]Artist". For a duplicate key,
        // the later line replaces the earlier in the map.
        for (const QString& line : r.Output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const qsizetype colon = line.indexOf(QStringLiteral(": "));
            if (colon < 0)
                continue;
            QString key = line.left(colon).simplified().remove(QLatin1Char(' '));
            tags.insert(key, line.mid(colon + 2).trimmed());
        }
        return tags;
    }
};

// The error count of exiftool's validation ("errors warnings minor"); -1 when missing.
int validationErrors(const QMap<QString, QString>& ATags) {
    // A missing tag gives an empty value whose split holds one empty string, so front() is safe
    // and toInt fails, giving -1.
    const QStringList counts = ATags.value(QStringLiteral("[ExifTool]Validate")).split(QLatin1Char(' '));
    bool ok = false;
    const int errors = counts.front().toInt(&ok);
    return ok ? errors : -1;
}

// findExecutable searches the PATH; tests that need a tool skip when it is absent.
bool haveTool(const char* AName) {
    return !QStandardPaths::findExecutable(QString::fromLatin1(AName)).isEmpty();
}

// Save proposes a new name beside the photo, and the photo's own file is
// replaced only after a second, explicit confirmation.
TEST_F(SaveTest, ProposesANewNameAndAsksBeforeReplacingTheOpenedPhoto) {
    TForm1& f = startWindow();
    const struct {
        const char* Opened;
        const char* Proposed;
    } names[] = {{"photo.jpg", "photo-straight.jpg"},
                 {"Scan 2.JPEG", "Scan 2-straight.JPEG"},
                 {"page.v2.jpg", "page.v2-straight.jpg"},
                 {"noext", "noext-straight.jpg"}};
    for (const auto& n : names) {
        SCOPED_TRACE(n.Opened);
        openThroughDialog(makeJpeg(QString::fromLatin1(n.Opened), 160, 120));
        f.ActionPlainCopy->trigger();
        // The empty answer only records the dialog's request, which holds the proposed name.
        save(QString());
        EXPECT_EQ(dialogs_->LastSaveRequest.FileName, QString::fromLatin1(n.Proposed));
    }

    const QString photo = makeJpeg(QStringLiteral("original.jpg"), 160, 120);
    QFile file(photo);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    openThroughDialog(photo);
    f.ActionPlainCopy->trigger();
    // Cancel on the second question leaves the photo as it was.
    dialogs_->OkCancelAnswers = {false};
    const qsizetype asked = dialogs_->Questions.size();
    save(photo);
    // Exactly one question is asked, and its text begins with the photo's file name and a "|".
    ASSERT_EQ(dialogs_->Questions.size(), asked + 1);
    EXPECT_TRUE(dialogs_->Questions.back().startsWith(QStringLiteral("original.jpg|")))
        << dialogs_->Questions.back().toStdString();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    file.close();
    // The same file through another path is the same photo.
    dialogs_->OkCancelAnswers = {false};
    // "/./" is a different path to the same file; it still counts as the opened photo and asks.
    save(QFileInfo(photo).path() + QStringLiteral("/./original.jpg"));
    EXPECT_EQ(dialogs_->Questions.size(), asked + 2);
    // OK replaces it; another file is written without the second question.
    dialogs_->OkCancelAnswers = {true};
    // With OK the photo's bytes change. The count stays at three more after the next save, so
    // writing another file asked nothing.
    save(photo);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_NE(file.readAll(), before);
    file.close();
    save(tempPath(QStringLiteral("other.jpg")));
    EXPECT_EQ(dialogs_->Questions.size(), asked + 3);
    EXPECT_TRUE(QFile::exists(tempPath(QStringLiteral("other.jpg"))));
    EXPECT_TRUE(dialogs_->Errors.isEmpty());
}

TEST_F(SaveTest, WithoutOutputOrWhenCancelledNothingIsWritten) {
    TForm1& f = startWindow();
    // Without output, Save stops with this message before any dialog opens.
    f.ActionSave->trigger();
    EXPECT_EQ(dialogs_->Messages, QStringList{QStringLiteral("Failure: Save\r\nDstBitmap is empty")});
    EXPECT_EQ(dialogs_->SaveDialogs, 0);

    const QString photo = makeJpeg(QStringLiteral("input photo.jpg"), 160, 120);
    openThroughDialog(photo);
    f.ActionPlainCopy->trigger();
    save(QString());
    EXPECT_EQ(dialogs_->SaveDialogs, 1);
    // The dialog starts beside the opened file with a name of its own, offers
    // JPEG first, then PNG and TIFF, and adds ".jpg".
    EXPECT_EQ(dialogs_->LastSaveRequest.Folder, QFileInfo(photo).path());
    EXPECT_EQ(dialogs_->LastSaveRequest.FileName, QStringLiteral("input photo-straight.jpg"));
    EXPECT_EQ(dialogs_->LastSaveRequest.DefaultSuffix, QStringLiteral("jpg"));
    EXPECT_EQ(dialogs_->LastSaveRequest.Filters,
              (QStringList{QStringLiteral("JPEG Files (*.jpg *.jpeg)"), QStringLiteral("PNG Files (*.png)"),
                           QStringLiteral("TIFF Files (*.tif *.tiff)"), QStringLiteral("All Files (*)")}));
    // After the empty answer the folder holds only the photo.
    EXPECT_EQ(QDir(QFileInfo(photo).path()).entryList(QDir::Files), QStringList{QStringLiteral("input photo.jpg")});
    EXPECT_TRUE(dialogs_->Errors.isEmpty());

    // After a save the dialog starts from the file saved.
    const QString out = tempPath(QStringLiteral("saved.jpg"));
    save(out);
    EXPECT_TRUE(QFile::exists(out));
    // Another empty answer, only to read the next proposal.
    save(QString());
    EXPECT_EQ(dialogs_->LastSaveRequest.FileName, QStringLiteral("saved.jpg"));

    // A .png name gives a PNG.
    const QString png = tempPath(QStringLiteral("saved.png"));
    save(png);
    QFile file(png);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // These eight bytes are the PNG signature.
    EXPECT_EQ(file.read(8), QByteArray("\x89PNG\r\n\x1a\n", 8));
    EXPECT_TRUE(dialogs_->Errors.isEmpty());
}

TEST_F(SaveTest, EmptyArtistOrCopyrightLeavesThePhotosOwnEntry) {
    if (!haveTool("exiftool"))
        GTEST_SKIP() << "exiftool is not installed";
    TForm1& f = startWindow();
    TParamsForm& p = *f.ParamsForm;
    // A photo whose camera wrote an owner's name and a copyright.
    openThroughDialog(makeJpeg(QStringLiteral("plain.jpg"), 160, 120));
    f.ActionPlainCopy->trigger();
    p.LabeledEdit_Artist->setText(QStringLiteral("Camera Owner"));
    p.LabeledEdit_Copyright->setText(QStringLiteral("(c) Owner"));
    // The first save writes both texts into camera.jpg, which each case below opens as its photo.
    const QString camera = tempPath(QStringLiteral("camera.jpg"));
    save(camera);
    ASSERT_EQ(exiftoolTags(camera).value(QStringLiteral("[IFD0]Artist")), QStringLiteral("Camera Owner"));

    struct Case {
        const char* Artist;
        const char* Copyright;
        const char* SavedArtist;
        const char* SavedCopyright;
    };
    const Case cases[] = {
        {"", "", "Camera Owner", "(c) Owner"},
        {"Me", "", "Me", "(c) Owner"},
        {"", "(c) Me", "Camera Owner", "(c) Me"},
    };
    // Each case reopens camera.jpg, so the photo's entries are the ones the first save wrote. An
    // empty field keeps them; a filled one replaces them.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Artist) + "|" + c.Copyright);
        openThroughDialog(camera);
        f.ActionPlainCopy->trigger();
        p.LabeledEdit_Artist->setText(QString::fromUtf8(c.Artist));
        p.LabeledEdit_Copyright->setText(QString::fromUtf8(c.Copyright));
        const QString out = tempPath(QStringLiteral("out.jpg"));
        save(out);
        const auto tags = exiftoolTags(out);
        // The texts must appear both in IFD0, the main image's directory, and in IFD1, the
        // thumbnail's.
        for (const char* group : {"[IFD0]", "[IFD1]"}) {
            EXPECT_EQ(tags.value(QString::fromLatin1(group) + QStringLiteral("Artist")),
                      QString::fromUtf8(c.SavedArtist))
                << group;
            EXPECT_EQ(tags.value(QString::fromLatin1(group) + QStringLiteral("Copyright")),
                      QString::fromUtf8(c.SavedCopyright))
                << group;
        }
    }
    EXPECT_TRUE(dialogs_->Errors.isEmpty());
}

TEST_F(SaveTest, SavedFileKeepsTheCameraEntriesAndCarriesTheFiltersAndTexts) {
    QUADRATA_REQUIRE_FIXTURES();
    TForm1& f = startWindow();
    TParamsForm& p = *f.ParamsForm;
    // Answering yes turns the picture upright on opening, and the saved file then says 1.
    dialogs_->YesNoAnswers.push_back(true); // turn the photo upright (Orientation 6)
    openThroughDialog(QString::fromStdString(Fixture("canon_sx60_ii_gps_mnote_or6_xmp.jpg")));
    ASSERT_EQ(f.SrcBitmap->Width(), 192);
    f.ActionMake1000xN->trigger();
    settle();
    const int w = f.DstBitmap->Width(), h = f.DstBitmap->Height();
    ASSERT_EQ(std::max(w, h), 1000);

    // Negative effect and quality 80; texts with a non-ASCII letter.
    p.ComboBox_ColorEffect->setCurrentIndex(13);
    ASSERT_EQ(f.ColorEffect, 2);
    p.TrackBar_JPEGQuality->setValue(10);
    p.LabeledEdit_Artist->setText(QStringLiteral("Zoë Artist"));
    p.LabeledEdit_Copyright->setText(QStringLiteral("(c) 2026 Zoë"));
    const QString out = tempPath(QStringLiteral("straight.jpg"));
    save(out);
    ASSERT_TRUE(dialogs_->Errors.isEmpty()) << dialogs_->Errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(dialogs_->Messages.isEmpty());

    // The layout: the rebuilt Exif block first, no APP0, one Exif block;
    // the photo's XMP packet and IPTC block follow it, byte for byte.
    const QByteArray bytes = readAll(out);
    const auto segments = segmentsOf(bytes);
    ASSERT_FALSE(segments.empty());
    // The first segment is APP1 (0xE1) holding Exif with the little-endian mark "II".
    EXPECT_EQ(segments.front().Marker, 0xE1);
    EXPECT_TRUE(segments.front().Payload.startsWith(QByteArray("Exif\0\0II", 8)));
    const auto sourceSegments =
        segmentsOf(readAll(QString::fromStdString(Fixture("canon_sx60_ii_gps_mnote_or6_xmp.jpg"))));
    // Keeps, in file order, the XMP packet (APP1 with the XMP namespace) and the APP13 (0xED)
    // block. The saved file and the fixture must hold the same two payloads.
    auto carried = [](const std::vector<TSegment>& list) {
        std::vector<QByteArray> found;
        for (const TSegment& s : list)
            if ((s.Marker == 0xE1 && s.Payload.startsWith("http://ns.adobe.com/xap/1.0/")) ||
                (s.Marker == 0xED && s.Payload.startsWith("Photoshop 3.0")))
                found.push_back(s.Payload);
        return found;
    };
    EXPECT_EQ(carried(segments).size(), 2u);
    EXPECT_EQ(carried(segments), carried(sourceSegments));
    int exifBlocks = 0;
    // No APP0 segment may appear, and exactly one APP1 may begin with "Exif".
    for (const TSegment& s : segments) {
        EXPECT_NE(s.Marker, 0xE0) << "APP0 in the saved file";
        exifBlocks += s.Marker == 0xE1 && s.Payload.startsWith("Exif");
    }
    EXPECT_EQ(exifBlocks, 1);

    // The picture: the output's size, with the negative in its pixels.
    TBitmap32 saved;
    saved.LoadFromFile(out.toStdString());
    ASSERT_EQ(saved.Width(), w);
    ASSERT_EQ(saved.Height(), h);
    TBitmap32 expected = std::move(*f.DstBitmap->Clone());
    TFilterParams params = p.ReadFilterParams();
    params.EffectCode = 2;
    ApplyFilterChain(expected, params);
    // A mean below 3 from the filtered output allows for quality-80 compression. A mean above 40
    // from the unfiltered output shows the negative is in the saved pixels.
    EXPECT_LT(meanDifference(saved, expected), 3.0);
    EXPECT_GT(meanDifference(saved, *f.DstBitmap), 40.0);
    // Saving changed nothing in the window.
    EXPECT_EQ(f.DstBitmap->Width(), w);

    // The layout and pixel checks above need no tools; only the tag checks from here on need
    // exiftool and exiv2.
    if (!haveTool("exiftool") || !haveTool("exiv2"))
        GTEST_SKIP() << "exiftool or exiv2 missing";
    const auto tags = exiftoolTags(out);
    EXPECT_EQ(tags.value(QStringLiteral("[IFD0]Orientation")), QStringLiteral("1"));
    EXPECT_EQ(tags.value(QStringLiteral("[IFD0]Make")), QStringLiteral("Canon"));
    EXPECT_EQ(tags.value(QStringLiteral("[IFD0]Model")), QStringLiteral("Canon PowerShot SX60 HS"));
    EXPECT_EQ(tags.value(QStringLiteral("[IFD0]Artist")), QStringLiteral("Zoë Artist"));
    EXPECT_EQ(tags.value(QStringLiteral("[IFD0]Copyright")), QStringLiteral("(c) 2026 Zoë"));
    EXPECT_EQ(tags.value(QStringLiteral("[IFD0]Software")), QStringLiteral("Quadrata, made with Qt"));
    EXPECT_EQ(tags.value(QStringLiteral("[ExifIFD]ExifImageWidth")), QString::number(w));
    EXPECT_EQ(tags.value(QStringLiteral("[ExifIFD]ExifImageHeight")), QString::number(h));
    EXPECT_EQ(tags.value(QStringLiteral("[ExifIFD]ExifVersion")), QStringLiteral("0230"));
    EXPECT_TRUE(tags.contains(QStringLiteral("[IFD1]ThumbnailImage")));
    EXPECT_FALSE(tags.contains(QStringLiteral("[JFIF]JFIFVersion")));
    EXPECT_FALSE(tags.contains(QStringLiteral("[XMP-x]XMPToolkit")));
    // A missing summary gives -1, which fails as an error count would.
    EXPECT_EQ(validationErrors(tags), 0) << tags.value(QStringLiteral("[ExifTool]Validate")).toStdString();

    // The thumbnail: 120 pixels on the longer side, in proportion.
    const QString thumb = tempPath(QStringLiteral("thumb.jpg"));
    {
        QProcess p2;
        // exiftool -b writes the thumbnail's raw bytes to standard output, which goes straight
        // into thumb.jpg.
        p2.setStandardOutputFile(thumb);
        p2.start(QStringLiteral("exiftool"), {QStringLiteral("-b"), QStringLiteral("-ThumbnailImage"), out});
        ASSERT_TRUE(p2.waitForFinished(60000));
    }
    TBitmap32 t;
    t.LoadFromFile(thumb.toStdString());
    EXPECT_EQ(std::max(t.Width(), t.Height()), 120);
    // The shorter side is 120 times the ratio, rounded down by integer division: a 1000 x 750
    // output would need 90.
    EXPECT_EQ(w > h ? t.Height() : t.Width(), 120 * std::min(w, h) / std::max(w, h));

    // exiv2 -pa lists every tag with its type. The orientation must be a Short of 1, and the GPS
    // block must still be there.
    const TToolResult exiv2 = runTool(QStringLiteral("exiv2"), {QStringLiteral("-pa"), out});
    EXPECT_EQ(exiv2.ExitCode, 0) << exiv2.Output.toStdString();
    EXPECT_TRUE(exiv2.Output.contains(QRegularExpression(QStringLiteral("Exif\\.Image\\.Orientation +Short +1 +"))))
        << exiv2.Output.toStdString();
    EXPECT_TRUE(exiv2.Output.contains(QStringLiteral("Exif.Image.Artist"))) << exiv2.Output.toStdString();
    EXPECT_TRUE(exiv2.Output.contains(QStringLiteral("Exif.GPSInfo.GPSVersionID"))) << exiv2.Output.toStdString();
}

TEST_F(SaveTest, CameraFilesOfBothByteOrdersSaveValidFiles) {
    QUADRATA_REQUIRE_FIXTURES();
    if (!haveTool("exiftool") || !haveTool("exiv2"))
        GTEST_SKIP() << "exiftool or exiv2 missing";
    const struct {
        const char* File;
        const char* Make;
        bool AskOrientation;
    } cases[] = {
        {"apple_iphone6_mm_gps_mnote.jpg", "Apple", false},
        {"canon_40d_ii_emptygps_thumb.jpg", "Canon", false},
        {"kodak_cx7530_ii_gps_thumb.jpg", "EASTMAN KODAK COMPANY", false},
        {"orient_6_mm.jpg", nullptr, true},
        {"no_exif.jpg", nullptr, false},
    };
    TForm1& f = startWindow();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        if (c.AskOrientation)
            dialogs_->YesNoAnswers.push_back(false); // declined: the saved file still says 1
        openThroughDialog(QString::fromStdString(Fixture(c.File)));
        f.ActionPlainCopy->trigger();
        const QString out = tempPath(QString::fromLatin1(c.File));
        save(out);
        ASSERT_TRUE(dialogs_->Errors.isEmpty()) << dialogs_->Errors.join(QLatin1Char('\n')).toStdString();
        const auto tags = exiftoolTags(out);
        // A file with no Orientation tag also passes, through the default "1".
        EXPECT_EQ(tags.value(QStringLiteral("[IFD0]Orientation"), QStringLiteral("1")), QStringLiteral("1"));
        if (c.Make) {
            EXPECT_EQ(tags.value(QStringLiteral("[IFD0]Make")), QString::fromLatin1(c.Make));
        }
        // No Artist text was given and the camera wrote none: none is written.
        EXPECT_FALSE(tags.contains(QStringLiteral("[IFD0]Artist")));
        // The width written must be that of the output just made from this file.
        EXPECT_EQ(tags.value(QStringLiteral("[ExifIFD]ExifImageWidth")), QString::number(f.DstBitmap->Width()));
        EXPECT_TRUE(tags.contains(QStringLiteral("[IFD1]ThumbnailImage")));
        EXPECT_EQ(validationErrors(tags), 0) << tags.value(QStringLiteral("[ExifTool]Validate")).toStdString();
        const TToolResult exiv2 = runTool(QStringLiteral("exiv2"), {QStringLiteral("-pa"), out});
        EXPECT_EQ(exiv2.ExitCode, 0) << exiv2.Output.toStdString();
        EXPECT_TRUE(exiv2.Output.contains(QStringLiteral("Exif.Photo.PixelXDimension"))) << exiv2.Output.toStdString();
    }
}

TEST_F(SaveTest, AFailedSaveLeavesTheExistingFileAsItWas) {
    TForm1& f = startWindow();
    openThroughDialog(makeJpeg(QStringLiteral("photo.jpg"), 400, 300));
    f.ActionPlainCopy->trigger();
    const QString folder = tempPath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString target = folder + QStringLiteral("/picture.jpg");
    // 3000 bytes of 'x' make the old file easy to recognise after the failed save.
    const QByteArray old(3000, 'x');
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(old);
    }
    {
        // The save runs while a FileSizeLimit of 512 is in scope and is expected to fail writing a
        // 400 x 300 JPEG. Ok() must hold for the case to mean anything, and leaving the block ends
        // the limit.
        FileSizeLimit limit(512);
        ASSERT_TRUE(limit.Ok());
        save(target);
    }
    ASSERT_EQ(dialogs_->Errors.size(), 1);
    EXPECT_TRUE(dialogs_->Errors.front().contains(target)) << dialogs_->Errors.front().toStdString();
    // The old bytes must survive whole.
    EXPECT_EQ(readAll(target), old);
    // No temporary file is left behind.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("picture.jpg")});

    // A folder that does not exist is reported with the file's name too.
    dialogs_->Errors.clear();
    const QString nowhere = tempPath(QStringLiteral("missing/picture.jpg"));
    save(nowhere);
    ASSERT_EQ(dialogs_->Errors.size(), 1);
    EXPECT_TRUE(dialogs_->Errors.front().contains(nowhere));

    // Without the limit the same save replaces the file.
    dialogs_->Errors.clear();
    save(target);
    EXPECT_TRUE(dialogs_->Errors.isEmpty());
    // With the limit gone, the file begins with the JPEG start marker followed by an APP1 segment.
    EXPECT_TRUE(readAll(target).startsWith(QByteArray("\xFF\xD8\xFF\xE1", 4)));
}

class ClipboardTest : public WindowTest {
protected:
    // Clearing the clipboard before the base teardown keeps one test's contents from reaching the
    // next.
    void TearDown() override {
        QApplication::clipboard()->clear();
        WindowTest::TearDown();
    }
    // Converting to RGB32 lets the clipboard image be compared with BitmapToQImage's images pixel
    // for pixel.
    static QImage clipboardImage() { return QApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32); }
};

TEST_F(ClipboardTest, CopyPutsTheOutputThroughTheActiveFilters) {
    TForm1& f = startWindow();
    // Text is set first, to show that Copy without output leaves the clipboard untouched.
    QApplication::clipboard()->setText(QStringLiteral("untouched"));
    f.ActionCopy->trigger(); // no output: nothing happens
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("untouched"));

    openThroughDialog(makeJpeg(QStringLiteral("photo.jpg"), 96, 64));
    f.ActionPlainCopy->trigger();
    TParamsForm& p = *f.ParamsForm;
    // The cases run in order and build on each other, so the fringe case first sets the effect
    // back to None.
    const struct {
        const char* What;
        std::function<void()> Set;
    } cases[] = {
        {"all filters off", [] {}},
        {"negative effect", [&] { p.ComboBox_ColorEffect->setCurrentIndex(13); }},
        {"fringe only",
         [&] {
             p.ComboBox_ColorEffect->setCurrentIndex(0);
             p.ComboBox_FringeMode->setCurrentIndex(2);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        c.Set();
        f.ActionCopy->trigger();
        TFilterParams params = p.ReadFilterParams();
        params.EffectCode = f.ColorEffect;
        // FilteredCopy may return nothing, and then the output itself is what is expected.
        const auto filtered = FilteredCopy(*f.DstBitmap, params);
        const QImage expected = BitmapToQImage(filtered ? *filtered : *f.DstBitmap);
        const QImage copied = clipboardImage();
        ASSERT_EQ(copied.size(), QSize(96, 64));
        EXPECT_EQ(copied, expected);
        // Only the all-off case may equal the unfiltered output.
        if (std::string(c.What) == "all filters off")
            EXPECT_EQ(copied, BitmapToQImage(*f.DstBitmap));
        else
            EXPECT_NE(copied, BitmapToQImage(*f.DstBitmap));
    }
    // Copying changed nothing in the window.
    EXPECT_EQ(f.DstBitmap->Width(), 96);
}

TEST_F(ClipboardTest, PasteMakesANewSourceAndShiftKeepsTheExifBlock) {
    TForm1& f = startWindow();
    const QString photo = makeJpeg(QStringLiteral("photo.jpg"), 120, 90);
    // A file with an Exif block: save one and open it again.
    openThroughDialog(photo);
    f.ActionPlainCopy->trigger();
    dialogs_->SaveAnswers << tempPath(QStringLiteral("with exif.jpg"));
    f.ActionSave->trigger();
    openThroughDialog(tempPath(QStringLiteral("with exif.jpg")));
    const std::size_t exifSize = f.ExifStream->Size();
    ASSERT_GT(exifSize, 0u);

    QImage picture(640, 480, QImage::Format_RGB32);
    picture.fill(QColor(10, 200, 30));
    picture.setPixel(5, 7, qRgb(255, 0, 0));

    // With Shift held the old Exif block stays for the next save; the XMP
    // and colour profile an opened photo leaves (set here by hand) describe
    // the photo, not the pasted picture, and go.
    f.CarriedSegments.Xmp.push_back({'x'});
    f.CarriedSegments.Icc.push_back({'i'});
    // Plain Copy makes an output first, so the paste can be seen to clear it.
    f.ActionPlainCopy->trigger();
    QApplication::clipboard()->setImage(picture);
    // Through the window system, as a real key press arrives.
    QTest::keyPress(f.windowHandle(), Qt::Key_Shift, Qt::ShiftModifier);
    ASSERT_TRUE(TForm1::IsShiftDown());
    f.ActionPaste->trigger();
    QTest::keyRelease(f.windowHandle(), Qt::Key_Shift);
    EXPECT_EQ(f.ExifStream->Size(), exifSize);
    // The Exif block is kept, XMP and colour profile are gone, the source is replaced and the
    // output cleared.
    EXPECT_TRUE(f.CarriedSegments.Empty());
    EXPECT_EQ(f.SrcBitmap->Width(), 640);
    EXPECT_TRUE(f.IsDstEmpty());

    // Without Shift it is dropped.
    ASSERT_FALSE(TForm1::IsShiftDown());
    // A fresh output with the Output page current: the paste must switch back to the Source page.
    f.ActionPlainCopy->trigger();
    f.PageControl->setCurrentWidget(f.TabSheetDst);
    f.ActionPaste->trigger();
    settle();
    EXPECT_EQ(f.ExifStream->Size(), 0u);
    ASSERT_EQ(f.SrcBitmap->Width(), 640);
    ASSERT_EQ(f.SrcBitmap->Height(), 480);
    EXPECT_EQ(f.SrcBitmap->ScanLine(7)[5] & 0xFFFFFF, 0xFF0000u);
    // The fill (10, 200, 30) reads as 0x0AC81E, and the pixel at (5, 7) keeps its red, so the
    // picture arrived unscaled and unshifted.
    EXPECT_EQ(f.SrcBitmap->ScanLine(0)[0] & 0xFFFFFF, 0x0AC81Eu);
    EXPECT_TRUE(f.IsDstEmpty());
    EXPECT_EQ(f.PageControl->currentWidget(), f.TabSheetSrc);
    // A pasted picture has no file name to show in the title.
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Quadrata"));
    EXPECT_TRUE(f.Shape_CutOut->isVisible());
    EXPECT_TRUE(dialogs_->Messages.isEmpty());
}

TEST_F(ClipboardTest, PasteWithoutAPictureDoesNothingAndAnUnreadableOneSaysSo) {
    TForm1& f = startWindow();
    openThroughDialog(makeJpeg(QStringLiteral("photo.jpg"), 120, 90));
    f.ActionPlainCopy->trigger();
    // Text only: the paste finds no picture and shows no message.
    QApplication::clipboard()->setText(QStringLiteral("no picture here"));
    f.ActionPaste->trigger();
    EXPECT_EQ(f.SrcBitmap->Width(), 120);
    EXPECT_FALSE(f.IsDstEmpty());
    EXPECT_TRUE(dialogs_->Messages.isEmpty());

    // A picture format whose data does not load.
    auto* data = new QMimeData;
    data->setData(QStringLiteral("application/x-qt-image"), QByteArray("not a picture"));
    QApplication::clipboard()->setMimeData(data);
    f.ActionPaste->trigger();
    // The message appears, while the source and output stay as they were.
    EXPECT_EQ(dialogs_->Messages, QStringList{QStringLiteral("Picture.Graphic is Empty")});
    EXPECT_EQ(f.SrcBitmap->Width(), 120);
    EXPECT_FALSE(f.IsDstEmpty());
}

TEST_F(WindowTest, AboutBoxShowsTitleVersionAndCredits) {
    TForm1& f = startWindow();
    QString title, version, credits;
    bool seen = false;
    // trigger opens the About box modally and returns only when it closes. The timer fires inside
    // that modal loop, reads the labels once the box is the active modal widget, and accepts it so
    // trigger can return.
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!box || box->objectName() != QStringLiteral("AboutForm"))
            return;
        seen = true;
        title = box->findChild<QLabel*>(QStringLiteral("Label_Title"))->text();
        version = box->findChild<QLabel*>(QStringLiteral("Label_Version"))->text();
        credits = box->findChild<QLabel*>(QStringLiteral("Label_Credits"))->text();
        box->accept();
    });
    poll.start();
    f.ActionAbout->trigger();
    poll.stop();
    // seen stays false, and the texts stay empty, if the box never became the active modal widget.
    ASSERT_TRUE(seen);
    EXPECT_EQ(title, QStringLiteral("Quadrata"));
    EXPECT_TRUE(version.contains(TAboutForm::Version()));
    // A real version string must be built into the program.
    EXPECT_NE(TAboutForm::Version(), QStringLiteral("unknown"));
    // Every library linked, each on its own line with its licence.
    const struct {
        const char* Name;
        const char* Licence;
    } libraries[] = {{"Qt", "LGPL-3.0"},           {"OpenCV", "Apache-2.0"}, {"libjpeg-turbo", "IJG"},
                     {"libpng", "libpng License"}, {"zlib", "zlib License"}, {"stb_image", "MIT"},
                     {"nlohmann-json", "MIT"}};
    // A line must start with the library's name and a space, so a longer name with the same start
    // does not match. That line must also contain the licence.
    const QStringList lines = credits.split(QLatin1Char('\n'));
    for (const auto& l : libraries) {
        const auto line = std::find_if(lines.begin(), lines.end(), [&l](const QString& t) {
            return t.startsWith(QString::fromLatin1(l.Name) + QLatin1Char(' '));
        });
        ASSERT_NE(line, lines.end()) << l.Name << " missing from\n" << credits.toStdString();
        EXPECT_TRUE(line->contains(QString::fromLatin1(l.Licence))) << line->toStdString();
    }
}

} // namespace
} // namespace quadrata::test
