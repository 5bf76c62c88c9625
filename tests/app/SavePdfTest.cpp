// File → Save as PDF in the real main window: the page on screen as a
// one-page PDF, checked with qpdf, pdfimages and pdftotext; the OCR
// languages remembered; a missing language pack or a cancelled question
// writes nothing.
#include "WindowTestSupport.h"

#include "BitmapTestUtil.h"
#include "PdfTools.h"

#include <QAction>
#include <QDir>
#include <QFile>

namespace quadrata::test {
namespace {

class SavePdfTest : public WindowTest {
protected:
    // Opens the photo and makes its plain copy as the output.
    void makeOutput(const QString& APhoto) {
        openThroughDialog(APhoto);
        form_->ActionPlainCopy->trigger();
        settle();
    }
    void savePdf(std::optional<QString> ALanguages, const QString& AFile) {
        dialogs_->PdfOcrAnswers.push_back({ALanguages.has_value(), ALanguages.value_or(QString())});
        if (ALanguages)
            dialogs_->SaveAnswers << AFile;
        form_->ActionSavePdf->trigger();
        settle();
    }
};

TEST_F(SavePdfTest, ThePageOnScreenBecomesAPdfOfTheSavedJpeg) {
    QUADRATA_REQUIRE_PDF_TOOLS();
    TForm1& f = startWindow();
    f.ActionSavePdf->trigger();
    EXPECT_EQ(dialogs_->Messages, QStringList{QStringLiteral("Failure: Save\r\nDstBitmap is empty")});

    makeOutput(makeJpeg(QStringLiteral("page.jpg"), 320, 240));
    // Cancelling the options writes nothing and asks for no file.
    savePdf(std::nullopt, QString());
    EXPECT_EQ(dialogs_->SaveDialogs, 0);

    const QString pdf = tempPath(QStringLiteral("page.pdf"));
    savePdf(QString(), pdf);
    ASSERT_TRUE(QFile::exists(pdf));
    // Proposed like Save's name, so accepting it never touches the photo.
    EXPECT_EQ(dialogs_->LastSaveRequest.FileName, QStringLiteral("page-straight.pdf"));
    EXPECT_EQ(dialogs_->LastSaveRequest.DefaultSuffix, QStringLiteral("pdf"));
    const TCommandResult check = RunCommand("qpdf --check " + Quoted(pdf.toStdString()));
    EXPECT_EQ(check.Status, 0) << check.Output;
    const std::string info = RunCommand("pdfinfo " + Quoted(pdf.toStdString())).Output;
    EXPECT_NE(info.find("Title:           page\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Pages:           1"), std::string::npos) << info;

    // Its picture is what Save writes for the same output.
    const QString jpeg = tempPath(QStringLiteral("saved.jpg"));
    dialogs_->SaveAnswers << jpeg;
    f.ActionSave->trigger();
    settle();
    ASSERT_EQ(RunCommand("pdfimages -j " + Quoted(pdf.toStdString()) + " " + Quoted(tempPath("img").toStdString()))
                  .Status,
              0);
    TBitmap32 page, saved;
    page.LoadFromFile(tempPath(QStringLiteral("img-000.jpg")).toStdString());
    saved.LoadFromFile(jpeg.toStdString());
    EXPECT_EQ(Pixels(page), Pixels(saved));
    EXPECT_TRUE(dialogs_->Errors.isEmpty());
}

TEST_F(SavePdfTest, OcrLanguagesAreCheckedRememberedAndGiveSearchableText) {
    QUADRATA_REQUIRE_PDF_TOOLS();
    const QString photo = tempPath(QStringLiteral("text.png"));
    if (RunCommand("convert -size 900x300 xc:white -fill black -font DejaVu-Sans -pointsize 48 "
                   "-annotate +40+120 'Window pages' -annotate +40+220 'found again' " +
                   Quoted(photo.toStdString()))
                .Status != 0 ||
        !QFile::exists(QStringLiteral("/usr/share/tesseract-ocr/5/tessdata/eng.traineddata")))
        GTEST_SKIP() << "needs ImageMagick and tesseract-ocr-eng (scripts/setup.sh installs them)";
    startWindow();
    makeOutput(photo);

    // A pack that is not installed is named before a file is chosen.
    savePdf(QStringLiteral("xqz"), QString());
    dialogs_->SaveAnswers.clear();
    ASSERT_EQ(dialogs_->Messages.size(), 1);
    EXPECT_TRUE(dialogs_->Messages.back().contains(QStringLiteral("tesseract-ocr-xqz"))) << dialogs_->Messages.back().toStdString();
    EXPECT_EQ(dialogs_->SaveDialogs, 0);

    const QString pdf = tempPath(QStringLiteral("text.pdf"));
    savePdf(QStringLiteral("eng"), pdf);
    ASSERT_TRUE(QFile::exists(pdf));
    const std::string text = RunCommand("pdftotext " + Quoted(pdf.toStdString()) + " -").Output;
    EXPECT_NE(text.find("Window pages\nfound again"), std::string::npos) << text;

    // The next time the question starts from the languages last used, also
    // in a new window.
    savePdf(std::nullopt, QString());
    EXPECT_EQ(dialogs_->LastPdfOcrStart, QStringLiteral("eng"));
    form_.reset();
    startWindow();
    makeOutput(photo);
    savePdf(std::nullopt, QString());
    EXPECT_EQ(dialogs_->LastPdfOcrStart, QStringLiteral("eng"));
}

} // namespace
} // namespace quadrata::test
