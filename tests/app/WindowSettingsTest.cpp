// The settings file through the real window: read when it is shown, written
// when it is closed by its close box or Alt+F4, left alone by Exit.
#include "WindowTestSupport.h"

#include "SubjectView.h"

#include <QAction>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>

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
    // The [Params] section of the file, or "<missing>".
    QByteArray paramsSection() const {
        const QByteArray all = readSettings();
        const qsizetype start = all.indexOf("[Params]");
        if (start < 0)
            return QByteArray("<missing>");
        const qsizetype end = all.indexOf("\n[", start);
        return all.mid(start, end < 0 ? -1 : end + 1 - start);
    }
    // Shows a new window without the tests' usual resize.
    void showWindowAsIs() {
        auto dialogs = std::make_unique<TScriptedDialogs>();
        dialogs_ = dialogs.get();
        form_ = std::make_unique<TForm1>(std::move(dialogs), settingsFile_);
        form_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    }
    // Closes the window by its close box, as the user does.
    void closeByCloseBox() {
        form_->close();
        form_.reset();
    }
};

TEST_F(WindowSettingsTest, NoFileGivesDefaultsAndDefaultsWriteNoParams) {
    TForm1& f = startWindow();
    EXPECT_TRUE(f.Action_AspectRatio_Original->isChecked());
    EXPECT_TRUE(f.Action_PixEnhancer_None->isChecked());
    EXPECT_EQ(f.ParamsForm->Artist(), "");
    closeByCloseBox();
    // Only the window's place is written.
    EXPECT_EQ(paramsSection(), QByteArray("<missing>"));
    EXPECT_TRUE(readSettings().startsWith("[Desktop]\nMain Window=")) << readSettings().toStdString();
}

// Marker mode is the start-up mode until the user picks subject mode; from
// then on the window starts in the mode it was left in, with the models.
TEST_F(WindowSettingsTest, SubjectModeAndWarpModelsSurviveARestart) {
    {
        TForm1& f = startWindow();
        EXPECT_FALSE(f.SubjectMode());
        EXPECT_TRUE(f.Action_WarpModel_Bilinear->isChecked());
        // The mode is chosen on a photo: without one the command does nothing.
        openThroughDialog(makeJpeg(QStringLiteral("photo.jpg"), 120, 90));
        f.ActionSubjectMode->trigger();
        EXPECT_TRUE(f.Action_WarpModel_Perspective->isChecked());
        f.Action_WarpModel_Bilinear->trigger();
        closeByCloseBox();
    }
    EXPECT_TRUE(paramsSection().contains("Subject Mode=1\n")) << paramsSection().toStdString();
    TForm1& f = startWindow();
    EXPECT_TRUE(f.SubjectMode());
    EXPECT_TRUE(f.SubjectView->isVisible());
    EXPECT_TRUE(f.Action_WarpModel_Bilinear->isChecked());
    EXPECT_EQ(f.CurrentWarpModel(), TWarpModel::Bilinear);
    // Reading the settings is no undo step.
    EXPECT_FALSE(f.ActionUndo->isEnabled());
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
    EXPECT_EQ(paramsSection(), QByteArray("[Params]\nAspect Ratio=916\nPixel Enhancing=3\nCopyright=(c) Someone\n"));
    TForm1& f = startWindow();
    EXPECT_TRUE(f.Action_AspectRatio_1609->isChecked());
    EXPECT_TRUE(f.Action_PixEnhancer_Hard->isChecked());
    EXPECT_EQ(f.ParamsForm->Copyright(), "(c) Someone");
    EXPECT_EQ(f.ParamsForm->Artist(), ""); // the key was deleted: the default stays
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
    EXPECT_TRUE(readSettings().startsWith("[Window]\nLeft=3\n[Params]\nMine=kept\nPixel Enhancing=4\n[Desktop]\n"))
        << readSettings().toStdString();
    TForm1& f = startWindow();
    EXPECT_TRUE(f.Action_PixEnhancer_None->isChecked());
}

TEST_F(WindowSettingsTest, ExitWritesNothingButAltF4ClosesLikeTheCloseBox) {
    const struct {
        const char* What;
        bool ByKey;
        QByteArray Params;
    } cases[] = {
        {"Exit from the menu", false, "[Params]\nAspect Ratio=916\n"},
        {"Alt+F4", true, "[Params]\nAspect Ratio=101\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        writeSettings("[Params]\nAspect Ratio=916\n");
        TForm1& f = startWindow();
        f.Action_AspectRatio_0101->trigger();
        if (c.ByKey) {
            // Through the window system, as the real key arrives.
            QTest::keyClick(f.windowHandle(), Qt::Key_F4, Qt::AltModifier);
            settle();
        } else {
            f.MenuEntryFor(f.ActionExit)->trigger();
        }
        EXPECT_FALSE(f.isVisible());
        form_.reset();
        EXPECT_EQ(paramsSection(), c.Params);
    }
}

TEST_F(WindowSettingsTest, BothWindowsComeBackWhereTheyWere) {
    {
        TForm1& f = startWindow();
        f.move(40, 50);
        f.resize(520, 480);
        f.ActionViewParamsForm->trigger();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(f.ParamsForm));
        f.ParamsForm->move(150, 90);
        settle();
        closeByCloseBox();
    }
    const QByteArray file = readSettings();
    EXPECT_TRUE(file.contains("Main Window=40,50,520,480\n")) << file.toStdString();
    EXPECT_TRUE(file.contains("Params Window=150,90,")) << file.toStdString();
    showWindowAsIs();
    EXPECT_EQ(form_->pos(), QPoint(40, 50));
    EXPECT_EQ(form_->size(), QSize(520, 480));
    form_->ActionViewParamsForm->trigger();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_->ParamsForm));
    EXPECT_EQ(form_->ParamsForm->pos(), QPoint(150, 90));
}

// Under a real window manager a window's frame and its client area differ by
// the title bar: both windows come back exactly where they were, restart
// after restart, neither climbing nor sinking.
TEST_F(WindowSettingsTest, WindowPlacesSurviveRestartsUnderAWindowManager) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server with a window manager; ctest runs it as "
                        "app.window_places_under_a_window_manager (Xvfb and openbox)";
    const auto framed = [](QWidget* AWindow) {
        return QTest::qWaitFor([AWindow] { return AWindow->frameGeometry().top() < AWindow->geometry().top(); }, 5000);
    };
    showWindowAsIs();
    if (!framed(form_.get()))
        GTEST_SKIP() << "no window manager frames the windows";
    const QRect mainPlace(150, 170, 640, 480);
    form_->setGeometry(mainPlace);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form_->geometry() == mainPlace; }, 3000)) << form_->geometry().y();
    form_->ActionViewParamsForm->trigger();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_->ParamsForm));
    ASSERT_TRUE(framed(form_->ParamsForm));
    form_->ParamsForm->move(830, 240);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form_->ParamsForm->pos() == QPoint(830, 240); }, 3000));
    QTest::qWait(200);
    const QRect main = form_->geometry(), mainFrame = form_->frameGeometry();
    const QRect params = form_->ParamsForm->geometry(), paramsFrame = form_->ParamsForm->frameGeometry();
    // The client areas must come back exactly; the frames too, once Qt has
    // learnt the frame's size from the window manager (which it sometimes
    // does only later, while the client area is already in place).
    for (int run = 1; run <= 4; ++run) {
        SCOPED_TRACE(run);
        closeByCloseBox();
        showWindowAsIs();
        (void)QTest::qWaitFor([&] { return form_->geometry() == main; }, 2000);
        EXPECT_EQ(form_->geometry(), main);
        if (framed(form_.get())) {
            EXPECT_EQ(form_->frameGeometry(), mainFrame);
        }
        form_->ActionViewParamsForm->trigger();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form_->ParamsForm));
        (void)QTest::qWaitFor([&] { return form_->ParamsForm->geometry() == params; }, 2000);
        EXPECT_EQ(form_->ParamsForm->geometry(), params);
        if (framed(form_->ParamsForm)) {
            EXPECT_EQ(form_->ParamsForm->frameGeometry(), paramsFrame);
        }
    }
}

TEST_F(WindowSettingsTest, FirstStartPlacesTheWindowAndForgetsUnreachablePlaces) {
    // A place on a screen that is gone counts as a first start.
    writeSettings("[Desktop]\nMain Window=90000,90000,600,500\nParams Window=-90000,0,493,307\n");
    showWindowAsIs();
    const QRect screen = form_->screen()->availableGeometry();
    EXPECT_LE((form_->frameGeometry().center() - screen.center()).manhattanLength(), 4);
    EXPECT_NE(form_->size(), QSize(600, 500));
    form_->ActionViewParamsForm->trigger();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_->ParamsForm));
    EXPECT_TRUE(screen.contains(form_->ParamsForm->pos()));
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
