// The settings file through the real window: read when it is shown, written
// when it is closed by its close box, left alone by Exit.
#include "WindowTestSupport.h"

#include <QAction>
#include <QFile>

namespace quadrata::test {
namespace {

class WindowSettingsTest : public WindowTest {
protected:
    void writeSettings(const QByteArray& AText) {
        QFile file(settingsFile_);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(AText);
    }
    QByteArray readSettings() const {
        QFile file(settingsFile_);
        if (!file.open(QIODevice::ReadOnly))
            return QByteArray("<missing>");
        return file.readAll();
    }
    // Closes the window by its close box, as the user does.
    void closeByCloseBox() {
        form_->close();
        form_.reset();
    }
};

TEST_F(WindowSettingsTest, NoFileGivesDefaultsAndDefaultsWriteNothing) {
    TForm1& f = startWindow();
    EXPECT_TRUE(f.Action_AspectRatio_Original->isChecked());
    EXPECT_TRUE(f.Action_PixEnhancer_None->isChecked());
    EXPECT_EQ(f.ParamsForm->Artist(), "Velmora");
    f.ParamsForm->LabeledEdit_Artist->clear();
    closeByCloseBox();
    EXPECT_EQ(readSettings(), QByteArray("<missing>"));
}

TEST_F(WindowSettingsTest, ChoicesAndTextsSurviveARestart) {
    {
        TForm1& f = startWindow();
        f.Action_AspectRatio_1609->trigger();
        f.Action_PixEnhancer_Hard->trigger();
        f.ParamsForm->LabeledEdit_Copyright->setText(QStringLiteral("  (c) Someone  "));
        f.ParamsForm->LabeledEdit_Artist->setText(QStringLiteral("   "));
        closeByCloseBox();
    }
    EXPECT_EQ(readSettings(), QByteArray("[Params]\nAspect Ratio=916\nPixel Enhancing=3\nCopyright=(c) Someone\n"));
    TForm1& f = startWindow();
    EXPECT_TRUE(f.Action_AspectRatio_1609->isChecked());
    EXPECT_TRUE(f.Action_PixEnhancer_Hard->isChecked());
    EXPECT_EQ(f.ParamsForm->Copyright(), "(c) Someone");
    EXPECT_EQ(f.ParamsForm->Artist(), "Velmora"); // the key was deleted: the default stays
    // Reading a setting moves nothing: there is no picture yet.
    EXPECT_FALSE(f.Shape_CutOut->isVisible());
}

TEST_F(WindowSettingsTest, StoredValuesSelectTheirEntries) {
    struct Case {
        QByteArray File;
        QAction* TForm1::*Aspect;
        QAction* TForm1::*Enhancer;
    };
    const Case cases[] = {
        {"[Params]\nAspect Ratio=101\n", &TForm1::Action_AspectRatio_0101, &TForm1::Action_PixEnhancer_None},
        {"[Params]\nAspect Ratio=1\nPixel Enhancing=1\n", &TForm1::Action_AspectRatio_0101,
         &TForm1::Action_PixEnhancer_Light},
        {"[Params]\nAspect Ratio=1609\nPixel Enhancing=2\n", &TForm1::Action_AspectRatio_0916,
         &TForm1::Action_PixEnhancer_Medium},
        {"[Params]\nAspect Ratio=169\nPixel Enhancing=4\n", &TForm1::Action_AspectRatio_Original,
         &TForm1::Action_PixEnhancer_None},
        {"[Params]\nAspect Ratio=-5\nPixel Enhancing=x\n", &TForm1::Action_AspectRatio_Original,
         &TForm1::Action_PixEnhancer_None},
    };
    for (const auto& c : cases) {
        writeSettings(c.File);
        TForm1& f = startWindow();
        EXPECT_TRUE((f.*c.Aspect)->isChecked()) << c.File.toStdString();
        EXPECT_TRUE((f.*c.Enhancer)->isChecked()) << c.File.toStdString();
        form_->hide();
        form_.reset();
    }
}

TEST_F(WindowSettingsTest, HeavyIsStoredButNotRestoredAndOtherKeysStay) {
    writeSettings("[Window]\nLeft=3\n[Params]\nAspect Ratio=304\nMine=kept\n");
    {
        TForm1& f = startWindow();
        EXPECT_TRUE(f.Action_AspectRatio_0403->isChecked());
        f.Action_AspectRatio_Original->trigger();
        f.Action_PixEnhancer_Heavy->trigger();
        closeByCloseBox();
    }
    EXPECT_EQ(readSettings(), QByteArray("[Window]\nLeft=3\n[Params]\nMine=kept\nPixel Enhancing=4\nArtist=Velmora\n"));
    TForm1& f = startWindow();
    EXPECT_TRUE(f.Action_PixEnhancer_None->isChecked());
}

TEST_F(WindowSettingsTest, ExitWritesNothing) {
    writeSettings("[Params]\nAspect Ratio=916\n");
    TForm1& f = startWindow();
    f.Action_AspectRatio_0101->trigger();
    QTest::keyClick(&f, Qt::Key_F4, Qt::AltModifier);
    EXPECT_FALSE(f.isVisible());
    form_.reset();
    EXPECT_EQ(readSettings(), QByteArray("[Params]\nAspect Ratio=916\n"));
}

TEST_F(WindowSettingsTest, UnwritableFileIsReportedAndTheWindowStillCloses) {
    // A settings path below a regular file can never be written.
    writeSettings("plain file");
    settingsFile_ += QStringLiteral("/quadrata.ini");
    TForm1& f = startWindow();
    f.Action_AspectRatio_1609->trigger();
    auto* dialogs = dialogs_;
    f.close();
    EXPECT_FALSE(f.isVisible());
    ASSERT_EQ(dialogs->Errors.size(), 1);
    EXPECT_TRUE(dialogs->Errors[0].contains(QStringLiteral("quadrata.ini")));
}

} // namespace
} // namespace quadrata::test
