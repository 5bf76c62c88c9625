// The parameters window inside the real main window: start values, the
// effect list with its remembered levels, which changes rebuild the output
// view, the preset labels, the JPEG quality and the pages on show.
#include "WindowTestSupport.h"

#include "ColorEffects.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QEnterEvent>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTabWidget>
#include <QToolTip>

namespace quadrata::test {
namespace {

// Fixture for the parameters window. The form under test is the main window's own ParamsForm, so
// each setting shares state with the main window's actions and its ColorEffect.
class ParamsFormTest : public WindowTest {
protected:
    // The window with a 200 x 150 output made by Plain Copy.
    TForm1& startWithOutput() {
        // Plain Copy needs an opened photo. settle lets queued work finish, so IsDstEmpty reports
        // on the finished output.
        TForm1& f = startWindow();
        openThroughDialog(makeJpeg(QStringLiteral("photo.jpg"), 200, 150));
        f.ActionPlainCopy->trigger();
        settle();
        EXPECT_FALSE(f.IsDstEmpty());
        return f;
    }

    // Chooses the entry shown as ACaption, or the effect the command line names so.
    static void choose(QComboBox* AList, const QString& ACaption) {
        // Scans every entry. In the effect list an entry's data is an effect code, and
        // FindColorEffect may return null for a code it does not know, so the condition checks for
        // null before reading Name. The first match wins.
        for (int i = 0; i < AList->count(); ++i) {
            const TColorEffectInfo* effect = FindColorEffect(AList->itemData(i).toInt());
            if (AList->itemText(i) == ACaption || (AList->objectName() == QLatin1String("ComboBox_ColorEffect") &&
                                                   effect && QString::fromLatin1(effect->Name) == ACaption)) {
                AList->setCurrentIndex(i);
                return;
            }
        }
        // ADD_FAILURE records the miss but lets the test go on with the selection unchanged.
        ADD_FAILURE() << "no entry " << ACaption.toStdString();
    }

    static void doubleClick(QWidget* AWidget) {
        // Point (2, 2) lies inside even a small label or a group box's border. The event goes
        // straight to the widget through sendEvent, with no press and release before it, so only a
        // double-click handler reacts.
        const QPoint p(2, 2);
        QMouseEvent e(QEvent::MouseButtonDblClick, QPointF(p), QPointF(AWidget->mapToGlobal(p)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(AWidget, &e);
    }

    // How many times the output view is rebuilt while AChange runs.
    template <typename F> std::uint64_t rebuildsDuring(F&& AChange) {
        // The difference in DstViewUpdateCount is the number of rebuilds made before AChange
        // returns. Work queued to run later is not counted.
        const std::uint64_t before = form_->DstViewUpdateCount;
        AChange();
        return form_->DstViewUpdateCount - before;
    }
};

// Bold is how the form marks the preset label that matches a slider's current position, as the
// tests below read it.
bool isBold(const QLabel* ALabel) {
    return ALabel->font().bold();
}

TEST_F(ParamsFormTest, StartsHiddenWithTheDocumentedValues) {
    TForm1& f = startWindow();
    TParamsForm& p = *f.ParamsForm;
    // The form exists from the start but stays hidden until it is asked for.
    EXPECT_FALSE(p.isVisible());
    EXPECT_EQ(p.windowTitle(), QStringLiteral("オプション: Quadrata"));
    EXPECT_EQ(p.size(), QSize(493, 307));
    // A tool window of the main window, not above every other window.
    EXPECT_EQ(p.windowType(), Qt::Tool);
    EXPECT_FALSE(p.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(p.Software(), "Quadrata, made with Qt");
    EXPECT_EQ(p.Artist(), "");
    EXPECT_EQ(p.Copyright(), "");
    // Quality 94 is slider position 3: two quality points per step down from 100, as
    // JpegQualityFollowsTheSlider shows.
    EXPECT_EQ(p.GetJPEGQuality(), 94);

    // The effect list: each entry's name, with its effect code as the entry's data.
    QStringList entries;
    // Each entry becomes "caption;code", so one comparison checks the text and the data together.
    for (int i = 0; i < p.ComboBox_ColorEffect->count(); ++i)
        entries << p.ComboBox_ColorEffect->itemText(i) + QLatin1Char(';') +
                       QString::number(p.ComboBox_ColorEffect->itemData(i).toInt());
    EXPECT_EQ(entries.size(), 17);
    // In Japanese; English shows the command line's names (LanguageTest).
    EXPECT_EQ(entries.front(), QStringLiteral("なし;0"));
    EXPECT_EQ(entries.at(1), QStringLiteral("白黒;10000"));
    EXPECT_EQ(entries.at(8), QStringLiteral("色の選択;1"));
    EXPECT_EQ(entries.at(12), QStringLiteral("深い黄;110000"));
    EXPECT_EQ(entries.back(), QStringLiteral("他の2色を混ぜる;5"));
    EXPECT_EQ(p.ComboBox_FringeMode->count(), 3);

    // The filter record at start is the filter chain's "nothing to do".
    const TFilterParams r = p.ReadFilterParams();
    // A default-constructed TFilterParams is the reference. std::tie builds tuples of references,
    // so each EXPECT_EQ compares all the listed fields at once.
    const TFilterParams d;
    EXPECT_EQ(r.SelectColor, d.SelectColor);
    EXPECT_EQ(std::tie(r.ContrastMax, r.ContrastMin, r.ContrastPos, r.CenterMax, r.CenterMin, r.CenterPos),
              std::tie(d.ContrastMax, d.ContrastMin, d.ContrastPos, d.CenterMax, d.CenterMin, d.CenterPos));
    EXPECT_EQ(std::tie(r.FringeMode, r.FringeWidthMin, r.FringeWidthMax, r.FringeWidthPos, r.FringeWeightMin,
                       r.FringeWeightMax, r.FringeWeightPos, r.FringeColor),
              std::tie(d.FringeMode, d.FringeWidthMin, d.FringeWidthMax, d.FringeWidthPos, d.FringeWeightMin,
                       d.FringeWeightMax, d.FringeWeightPos, d.FringeColor));

    // The starting positions are marked in bold; the level slider starts enabled at level 0.
    EXPECT_TRUE(p.TrackBar_ColorEffect->isEnabled());
    // Inverted appearance puts the minimum at the top. Position 0 is therefore the "High" end and
    // the largest position the "Low" end, which is why Label_ColorEffectLow is bold at level 0.
    EXPECT_TRUE(p.TrackBar_ColorEffect->invertedAppearance());
    struct Mark {
        QLabel* Label;
        bool Bold;
    };
    const Mark marks[] = {
        {p.Label_ColorEffectLow, true},  {p.Label_ColorEffectHigh, false},  {p.Label_ContrastNone, true},
        {p.Label_ContrastHigh, false},   {p.Label_ContrastCenterMid, true}, {p.Label_FringeMid, true},
        {p.Label_FringeHeavy, true},     {p.Label_FringeLight, false},      {p.Label_JPEGQualityHigh, false},
        {p.Label_JPEGQualityMid, false}, {p.Label_JPEGQualityLow, false},
    };
    // The object name in the failure message tells which label broke.
    for (const Mark& m : marks)
        EXPECT_EQ(isBold(m.Label), m.Bold) << m.Label->objectName().toStdString();

    // Five families remember level 9 from the start, the others level 0.
    EXPECT_EQ(f.ActionViewMonochrome->data().toInt(), 10009);
    EXPECT_EQ(f.ActionViewDeepYellow->data().toInt(), 110009);
    EXPECT_EQ(f.ActionViewVivid->data().toInt(), 20000);
    EXPECT_EQ(f.ActionViewDeepOcean->data().toInt(), 70000);
}

TEST_F(ParamsFormTest, JpegQualityFollowsTheSlider) {
    TForm1& f = startWindow();
    TParamsForm& p = *f.ParamsForm;
    const struct {
        int Position;
        int Quality;
    } cases[] = {{0, 100}, {3, 94}, {10, 80}, {20, 60}, {25, 60}, {-4, 100}};
    for (const auto& c : cases) {
        p.TrackBar_JPEGQuality->setValue(c.Position);
        EXPECT_EQ(p.GetJPEGQuality(), c.Quality) << c.Position;
    }
    // Only the preset labels follow the quality slider.
    EXPECT_TRUE(isBold(p.Label_JPEGQualityHigh));
    // Position 10 is the Mid preset's position (see PresetLabelsMarkHoverAndSetTheirSlider), so
    // bold moves from High to Mid.
    p.TrackBar_JPEGQuality->setValue(10);
    EXPECT_TRUE(isBold(p.Label_JPEGQualityMid));
    EXPECT_FALSE(isBold(p.Label_JPEGQualityHigh));
}

// Each Exif text edit takes keys only while the text still fits into the
// saved block (counted in UTF-8 bytes, so three-byte characters fill it sooner).
TEST_F(ParamsFormTest, ExifTextEditsStopTakingKeysAtTheBlocksLimit) {
    TForm1& f = startWindow();
    TParamsForm& p = *f.ParamsForm;
    // All three edits keep the same limit, and each is checked in turn.
    for (QLineEdit* edit : {p.LabeledEdit_Artist, p.LabeledEdit_Copyright, p.LabeledEdit_Software}) {
        // Counted in bytes: 3999 ASCII letters plus "b" make 4000 and are kept, while the "c" that
        // would make 4001 is refused. 1333 three-byte characters make 3999, and one more would
        // make 4002, so it is refused. 1332 of them make 3996, "ab" brings the total to 3998, and
        // both letters go in.
        const struct {
            QString Start;
            QString Typed;
            QString Expected;
        } cases[] = {
            {QString(3999, QLatin1Char('a')), QStringLiteral("bc"), QString(3999, QLatin1Char('a')) + QLatin1Char('b')},
            {QString(1333, QChar(0x5199)), QString(QChar(0x5199)), QString(1333, QChar(0x5199))},
            {QString(1332, QChar(0x5199)), QStringLiteral("ab"), QString(1332, QChar(0x5199)) + QStringLiteral("ab")},
        };
        for (const auto& c : cases) {
            // setText puts the start text in directly. Focus and end(false) place the cursor after
            // it without a selection, so typed characters append.
            edit->setText(c.Start);
            edit->setFocus();
            edit->end(false);
            // ASCII comes as key presses; other characters come committed by
            // an input method, one at a time.
            for (const QChar ch : c.Typed) {
                // keyClick takes a char, which only fits ASCII. A QInputMethodEvent with a commit
                // string inserts text the way an input method does when it finishes composing.
                if (ch.unicode() < 0x80) {
                    QTest::keyClick(edit, char(ch.unicode()));
                } else {
                    QInputMethodEvent commit;
                    commit.setCommitString(QString(ch));
                    QApplication::sendEvent(edit, &commit);
                }
            }
            // The start length in the message tells the three cases apart.
            EXPECT_EQ(edit->text(), c.Expected) << edit->objectName().toStdString() << " " << c.Start.size();
        }
    }
}

TEST_F(ParamsFormTest, EffectListRemembersEachFamilysLevel) {
    TForm1& f = startWithOutput();
    TParamsForm& p = *f.ParamsForm;

    // These captions are the effects' command-line Names, which choose matches through the entry's
    // effect code, since the list itself shows Japanese captions.
    choose(p.ComboBox_ColorEffect, QStringLiteral("Monochrome"));
    // Monochrome comes back at its remembered level 9, which the inverted slider shows at position
    // 0. Across this test the position is 9 minus the level.
    EXPECT_EQ(p.TrackBar_ColorEffect->value(), 0); // the top: "High"
    EXPECT_TRUE(isBold(p.Label_ColorEffectHigh));
    EXPECT_EQ(f.ColorEffect, 10009);
    EXPECT_TRUE(f.ActionViewMonochrome->isChecked());

    // Vivid remembers level 0, which sits at position 9.
    choose(p.ComboBox_ColorEffect, QStringLiteral("Vivid"));
    EXPECT_EQ(p.TrackBar_ColorEffect->value(), 9); // the bottom: "Low"
    EXPECT_EQ(f.ColorEffect, 20000);

    choose(p.ComboBox_ColorEffect, QStringLiteral("Sepia"));
    // The Mid label sets level 5, which is position 9 - 5 = 4, and ColorEffect becomes Sepia's
    // code 50005.
    doubleClick(p.Label_ColorEffectMid); // level 5
    EXPECT_EQ(p.TrackBar_ColorEffect->value(), 4);
    EXPECT_EQ(f.ColorEffect, 50005);
    // "None" has code 0 and no levels, so the level slider is disabled and the menu's default view
    // action is checked.
    choose(p.ComboBox_ColorEffect, QStringLiteral("None"));
    EXPECT_EQ(f.ColorEffect, 0);
    EXPECT_FALSE(p.TrackBar_ColorEffect->isEnabled());
    EXPECT_TRUE(f.ActionViewDefault->isChecked());
    // Sepia returns at the level it had before "None" was chosen.
    choose(p.ComboBox_ColorEffect, QStringLiteral("Sepia"));
    EXPECT_TRUE(p.TrackBar_ColorEffect->isEnabled());
    EXPECT_EQ(p.TrackBar_ColorEffect->value(), 4);
    EXPECT_EQ(f.ColorEffect, 50005);

    // The fixed effects pass their own code; only "Color Selection" shows the colour button.
    const struct {
        const char* Caption;
        int Code;
        bool Button;
    } fixed[] = {{"Negative", 2, false},     {"Color Selection", 1, true}, {"Rotation (R>G>B)", 4, false},
                 {"Mix 2 others", 5, false}, {"Color Selection", 1, true}, {"Deep Red", 80009, false}};
    for (const auto& c : fixed) {
        choose(p.ComboBox_ColorEffect, QString::fromLatin1(c.Caption));
        EXPECT_EQ(f.ColorEffect, c.Code) << c.Caption;
        EXPECT_EQ(p.ColorButton_ColorSelect->isVisibleTo(&p), c.Button) << c.Caption;
    }
    // The pixel-enhancer choice is a separate group and keeps its check.
    f.Action_PixEnhancer_Medium->trigger();
    choose(p.ComboBox_ColorEffect, QStringLiteral("Uguisu"));
    EXPECT_TRUE(f.Action_PixEnhancer_Medium->isChecked());
}

// Walking the effect list with the arrow keys, down to its end and back up:
// an effect without levels shows level 0, whatever level the effect before
// it had, and a family comes back at its own level.
TEST_F(ParamsFormTest, EffectsWithoutLevelsShowLevelZeroWhateverCameBefore) {
    TForm1& f = startWithOutput();
    TParamsForm& p = *f.ParamsForm;
    // The window must be shown and exposed so that key presses reach the focused combo box.
    f.ActionViewParamsForm->trigger();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&p));
    QComboBox* list = p.ComboBox_ColorEffect;
    list->setFocus();
    ASSERT_EQ(list->currentIndex(), 0);
    // For a levelled effect, the number shown is the remainder of ColorEffect by
    // kEffectFamilyDivisor. For the others it is "0", with the Low label bold. An ASSERT inside
    // the lambda only returns from the lambda.
    const auto check = [&] {
        const TColorEffectInfo* effect = FindColorEffect(list->currentData().toInt());
        ASSERT_NE(effect, nullptr);
        SCOPED_TRACE(effect->Name);
        EXPECT_EQ(p.TrackBar_ColorEffect->isEnabled(), effect->Levelled);
        if (effect->Levelled) {
            EXPECT_EQ(p.Label_ColorEffectValue->text(), QString::number(f.ColorEffect % kEffectFamilyDivisor));
        } else {
            EXPECT_EQ(p.Label_ColorEffectValue->text(), QStringLiteral("0"));
            EXPECT_TRUE(isBold(p.Label_ColorEffectLow));
            EXPECT_FALSE(isBold(p.Label_ColorEffectHigh));
        }
    };
    // Goes down from index 1 to the last entry, then up from the next-to-last back to 0, so each
    // entry is reached from both neighbours.
    for (int i = 1; i < list->count(); ++i) {
        QTest::keyClick(list, Qt::Key_Down);
        ASSERT_EQ(list->currentIndex(), i);
        check();
    }
    for (int i = list->count() - 2; i >= 0; --i) {
        QTest::keyClick(list, Qt::Key_Up);
        ASSERT_EQ(list->currentIndex(), i);
        check();
    }
    // Index 0 is "None", code 0.
    EXPECT_EQ(f.ColorEffect, 0);
}

// The colour buttons that appear beside a list make no page scroll sideways.
TEST_F(ParamsFormTest, ColourButtonsAppearWithoutASidewaysScrollBar) {
    TForm1& f = startWithOutput();
    TParamsForm& p = *f.ParamsForm;
    f.ActionViewParamsForm->trigger();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&p));
    ASSERT_EQ(p.PageControl->currentWidget(), p.TabSheetFilter);
    // The Filter page holds its groups in a scroll area. The minimum size hint of the area's
    // widget is the width those groups need.
    const QScrollArea* area = p.TabSheetFilter->findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    const struct {
        QComboBox* List;
        int Entry;
        QWidget* Button;
        bool AsksColour;
    } cases[] = {{p.ComboBox_FringeMode, int(TFringeMode::Color), p.ColorButton_FringeColor, true},
                 {p.ComboBox_ColorEffect, p.ComboBox_ColorEffect->findData(int(ceColorSelection)),
                  p.ColorButton_ColorSelect, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.List->objectName().toStdString());
        // findData gives -1 for a code it does not find. The entry must also lie past index 0, so
        // the Down presses have to move onto it.
        ASSERT_GT(c.Entry, 0);
        // Choosing the fringe list's Color entry opens the colour chooser, which takes this queued
        // answer. The effect list's entry asks for none.
        if (c.AsksColour)
            dialogs_->ColorAnswers.push_back(TColor(0x00FF00));
        // What the groups need before the button shows.
        const int needed = area->widget()->minimumSizeHint().width();
        c.List->setFocus();
        // Key presses step through the entries one at a time, so each entry in between is chosen
        // on the way.
        while (c.List->currentIndex() < c.Entry)
            QTest::keyClick(c.List, Qt::Key_Down);
        ASSERT_EQ(c.List->currentIndex(), c.Entry);
        // The short wait lets posted layout events run before sizes are read.
        QTest::qWait(50);
        EXPECT_TRUE(c.Button->isVisible());
        // The button had its room already: the groups need no more than before.
        EXPECT_EQ(area->widget()->minimumSizeHint().width(), needed);
        EXPECT_FALSE(area->horizontalScrollBar()->isVisible());
        // With a hint no wider than the viewport, the groups fit without scrolling sideways.
        EXPECT_LE(area->widget()->minimumSizeHint().width(), area->viewport()->width());
    }
}

TEST_F(ParamsFormTest, OnlyChangesThatAffectTheOutputRebuildIt) {
    TForm1& f = startWithOutput();
    TParamsForm& p = *f.ParamsForm;
    // At start the level slider is enabled with "None" chosen: it rebuilds, and changes nothing.
    EXPECT_EQ(rebuildsDuring([&] { p.TrackBar_ColorEffect->setValue(3); }), 1u);
    // Position 3 is level 6, which no preset names, so neither High nor Mid turns bold.
    EXPECT_EQ(f.ColorEffect, 0);
    EXPECT_TRUE(isBold(p.Label_ColorEffectHigh) == false && isBold(p.Label_ColorEffectMid) == false);

    struct Step {
        const char* What;
        std::function<void()> Change;
        std::uint64_t Rebuilds;
    };
    // The order matters. Contrast and fringe start off, so their sliders rebuild nothing.
    // Intensity 20 then turns contrast on and fringe mode 2 turns the fringe on, after which the
    // same sliders rebuild once each. JPEG quality never rebuilds the view.
    const Step steps[] = {
        {"division while the contrast is off", [&] { p.TrackBar_ContrastCenter->setValue(8); }, 0},
        {"fringe width while the fringe is off", [&] { p.TrackBar_Fringe->setValue(4); }, 0},
        {"fringe weight while the fringe is off", [&] { p.TrackBar_FringeWeight->setValue(12); }, 0},
        {"JPEG quality", [&] { p.TrackBar_JPEGQuality->setValue(12); }, 0},
        {"intensity", [&] { p.TrackBar_Contrast->setValue(20); }, 1},
        {"division while the contrast is on", [&] { p.TrackBar_ContrastCenter->setValue(-4); }, 1},
        {"fringe mode", [&] { p.ComboBox_FringeMode->setCurrentIndex(2); }, 1},
        {"fringe width while the fringe is on", [&] { p.TrackBar_Fringe->setValue(36); }, 1},
        {"fringe weight while the fringe is on", [&] { p.TrackBar_FringeWeight->setValue(8); }, 1},
        // Intensity back to "None" rebuilds once; the division reset that follows does not.
        {"double-click on the Contrast group", [&] { doubleClick(p.GroupBox_Contrast); }, 1},
        {"double-click on a preset already reached", [&] { doubleClick(p.Label_ContrastNone); }, 0},
        {"double-click on the Fringe group", [&] { doubleClick(p.GroupBox_Fringe); }, 2},
    };
    // What is printed on failure, naming the step.
    for (const Step& s : steps)
        EXPECT_EQ(rebuildsDuring(s.Change), s.Rebuilds) << s.What;
    // These are the positions the group double-clicks returned to. The fringe mode was not reset;
    // it reads Monochrome in the record below.
    EXPECT_EQ(p.TrackBar_Contrast->value(), 40);
    EXPECT_EQ(p.TrackBar_ContrastCenter->value(), 0);
    EXPECT_EQ(p.TrackBar_Fringe->value(), 20);
    EXPECT_EQ(p.TrackBar_FringeWeight->value(), 0);

    // What the rebuilt view shows is the output through the window's filters.
    const TFilterParams r = p.ReadFilterParams();
    EXPECT_EQ(r.FringeMode, TFringeMode::Monochrome);
    // The clone's contents are moved into a local, so the filter chain changes a copy and not the
    // window's output.
    TBitmap32 expected = std::move(*f.DstBitmap->Clone());
    TFilterParams withEffect = r;
    // EffectCode is set from ColorEffect before the chain runs, as in every comparison in these
    // files.
    withEffect.EffectCode = f.ColorEffect;
    ApplyFilterChain(expected, withEffect);
    ASSERT_EQ(f.DstViewBitmap->Width(), expected.Width());
    // Every seventh pixel in each direction keeps the loop short while still covering the image.
    // The mask drops the alpha byte.
    for (int y = 0; y < expected.Height(); y += 7)
        for (int x = 0; x < expected.Width(); x += 7)
            ASSERT_EQ(f.DstViewBitmap->ScanLine(y)[x] & 0xFFFFFF, expected.ScanLine(y)[x] & 0xFFFFFF) << x << "," << y;
}

TEST_F(ParamsFormTest, DraggingASliderFiltersOnlyWhatTheViewShowsUntilLetGo) {
    TForm1& f = startWindow();
    openThroughDialog(makeJpeg(QStringLiteral("large.jpg"), 1200, 900));
    f.ActionPlainCopy->trigger();
    settle();
    ASSERT_EQ(f.PageControl->currentWidget(), f.TabSheetDst);
    TParamsForm& p = *f.ParamsForm;
    // FitRect scales the 1200 x 900 output into the paint box with its proportions kept. The box
    // must be smaller, or a reduced preview could not be told from the full image.
    const TRect shown = FitRect(Rect(0, 0, f.PaintBoxDst->width(), f.PaintBoxDst->height()), Rect(0, 0, 1200, 900));
    ASSERT_LT(shown.Width(), 1200);

    // setSliderDown(true) puts the slider into its dragging state without a mouse, so the value
    // changes below arrive as they would during a drag.
    p.TrackBar_Contrast->setSliderDown(true);
    p.TrackBar_Contrast->setValue(10);
    p.TrackBar_Contrast->setValue(12);
    EXPECT_TRUE(f.DstViewReduced);
    EXPECT_EQ(f.DstViewBitmap->Width(), shown.Width());
    EXPECT_EQ(f.DstViewBitmap->Height(), shown.Height());
    // The preview is the view's reduction of the output through the same filters.
    TFilterParams params = p.ReadFilterParams();
    params.EffectCode = f.ColorEffect;
    TBitmap32 preview;
    preview.SetSize(shown.Width(), shown.Height(), clBlack);
    // DrawTo into a smaller rectangle scales the output down to the view's size. The chain then
    // runs on that small copy, and one sample pixel of it must match the preview.
    f.DstBitmap->DrawTo(preview, Rect(0, 0, shown.Width(), shown.Height()));
    ApplyFilterChain(preview, params);
    EXPECT_EQ(f.DstViewBitmap->ScanLine(shown.Height() / 2)[shown.Width() / 3] & 0xFFFFFF,
              preview.ScanLine(shown.Height() / 2)[shown.Width() / 3] & 0xFFFFFF);

    // Letting go builds the full-size image.
    EXPECT_EQ(rebuildsDuring([&] { p.TrackBar_Contrast->setSliderDown(false); }), 1u);
    EXPECT_FALSE(f.DstViewReduced);
    ASSERT_EQ(f.DstViewBitmap->Width(), 1200);
    // The full-size check samples the centre pixel (600, 450) of the 1200 x 900 output.
    TBitmap32 full = std::move(*f.DstBitmap->Clone());
    ApplyFilterChain(full, params);
    EXPECT_EQ(f.DstViewBitmap->ScanLine(450)[600] & 0xFFFFFF, full.ScanLine(450)[600] & 0xFFFFFF);
    // A slider let go without a preview rebuilds nothing more.
    p.TrackBar_Fringe->setSliderDown(true);
    EXPECT_EQ(rebuildsDuring([&] { p.TrackBar_Fringe->setSliderDown(false); }), 0u);
}

TEST_F(ParamsFormTest, ColourChoicesReachTheFilterRecord) {
    TForm1& f = startWithOutput();
    TParamsForm& p = *f.ParamsForm;
    // "Color" opens the chooser; a cancel keeps the previous colour.
    dialogs_->ColorAnswers.push_back(std::nullopt);
    // Index 1 is the Color mode, as FringeMode reads below. The cancelled chooser leaves
    // FringeColor at its earlier black.
    p.ComboBox_FringeMode->setCurrentIndex(1);
    EXPECT_EQ(p.ReadFilterParams().FringeColor, clBlack);
    // Going back to index 0 first makes the next switch to index 1 a real change, so the chooser
    // is asked again.
    p.ComboBox_FringeMode->setCurrentIndex(0);
    dialogs_->ColorAnswers.push_back(TColor(0x00FF00));
    EXPECT_EQ(rebuildsDuring([&] { p.ComboBox_FringeMode->setCurrentIndex(1); }), 1u);
    EXPECT_EQ(p.ReadFilterParams().FringeColor, TColor(0x00FF00));
    EXPECT_EQ(p.ReadFilterParams().FringeMode, TFringeMode::Color);

    choose(p.ComboBox_ColorEffect, QStringLiteral("Color Selection"));
    dialogs_->ColorAnswers.push_back(TColor(0x0000FF));
    // Clicking the Color Selection button opens the chooser, and a new colour rebuilds once.
    EXPECT_EQ(rebuildsDuring([&] { p.ColorButton_ColorSelect->click(); }), 1u);
    EXPECT_EQ(p.ReadFilterParams().SelectColor, TColor(0x0000FF));
    // The same colour again is no change.
    dialogs_->ColorAnswers.push_back(TColor(0x0000FF));
    EXPECT_EQ(rebuildsDuring([&] { p.ColorButton_ColorSelect->click(); }), 0u);
    // Both queued answers were taken, so the second click did ask. It was the unchanged colour
    // that kept the view from rebuilding.
    EXPECT_TRUE(dialogs_->ColorAnswers.empty());
}

TEST_F(ParamsFormTest, EachSliderShowsItsNumberInItsOwnUnits) {
    TForm1& f = startWindow();
    TParamsForm& p = *f.ParamsForm;
    struct Case {
        QSlider* Slider;
        QLabel* Number;
        const char* AtStart; // shown before anything is touched
        const char* AtMin;   // the slider's top
        const char* AtMax;   // its bottom
    };
    // Each number runs against its slider: the largest at the minimum and 0 at the maximum (60 for
    // quality). For example, the effect slider shows level 9 at its top, and the division shows
    // 255 and 0 at its ends and 128 at the start.
    const Case cases[] = {
        {p.TrackBar_ColorEffect, p.Label_ColorEffectValue, "0", "9", "0"},
        {p.TrackBar_Contrast, p.Label_ContrastValue, "0", "40", "0"},
        {p.TrackBar_ContrastCenter, p.Label_ContrastCenterValue, "128", "255", "0"},
        {p.TrackBar_Fringe, p.Label_FringeValue, "20", "40", "0"},
        {p.TrackBar_FringeWeight, p.Label_FringeWeightValue, "40", "40", "0"},
        {p.TrackBar_JPEGQuality, p.Label_JPEGQualityValue, "94", "100", "60"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Slider->objectName().toStdString());
        EXPECT_EQ(c.Number->text(), QString::fromLatin1(c.AtStart));
        // setValue emits valueChanged as a user move does, so the number label follows.
        c.Slider->setValue(c.Slider->minimum());
        EXPECT_EQ(c.Number->text(), QString::fromLatin1(c.AtMin));
        c.Slider->setValue(c.Slider->maximum());
        EXPECT_EQ(c.Number->text(), QString::fromLatin1(c.AtMax));
    }
}

TEST_F(ParamsFormTest, DraggingAHandleShowsItsNumberBesideIt) {
    TForm1& f = startWindow();
    TParamsForm& p = *f.ParamsForm;
    f.ActionViewParamsForm->trigger();
    // The handle's place is only real on a shown, exposed slider, so the Save page is made current
    // first.
    p.PageControl->setCurrentWidget(p.TabSheetSave);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&p));
    QSlider* slider = p.TrackBar_JPEGQuality;
    // The style needs the option the slider paints with to report the handle's rectangle. The
    // fields copied here are the ones that decide where the handle sits.
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    // A vertical slider draws its minimum at the bottom unless inverted.
    option.upsideDown = !slider->invertedAppearance();
    const QPoint handle =
        slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider).center();
    // Press on the handle and drag it down the groove, as the mouse does.
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, handle);
    // The press alone shows the tooltip with the current quality, 94.
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), QStringLiteral("94"));
    // Ten moves of 4 pixels take the handle 40 pixels down the groove, toward larger positions and
    // lower quality.
    for (int dy = 4; dy <= 40; dy += 4)
        QTest::mouseMove(slider, handle + QPoint(0, dy));
    // A position above 3 shows the handle really moved from where it started.
    ASSERT_GT(slider->value(), 3);
    const QString number = QString::number(p.GetJPEGQuality());
    EXPECT_EQ(QToolTip::text(), number);
    EXPECT_EQ(p.Label_JPEGQualityValue->text(), number);
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, handle + QPoint(0, 40));
    // Hiding the tooltip keeps it from showing in the next test.
    QToolTip::hideText();
}

TEST_F(ParamsFormTest, FringeColourButtonChoosesAgainWithoutLeavingTheMode) {
    TForm1& f = startWithOutput();
    TParamsForm& p = *f.ParamsForm;
    // The button stays hidden until the Color mode is chosen. Choosing that mode asks for a colour
    // at once, and the answer queued here is green.
    EXPECT_TRUE(p.ColorButton_FringeColor->isHidden());
    dialogs_->ColorAnswers.push_back(TColor(0x00FF00));
    p.ComboBox_FringeMode->setCurrentIndex(1);
    EXPECT_FALSE(p.ColorButton_FringeColor->isHidden());
    EXPECT_EQ(p.ColorButton_FringeColor->ButtonColor(), TColor(0x00FF00));
    // A click on the button chooses another colour and rebuilds the view once.
    dialogs_->ColorAnswers.push_back(TColor(0x0000FF));
    EXPECT_EQ(rebuildsDuring([&] { QTest::mouseClick(p.ColorButton_FringeColor, Qt::LeftButton); }), 1u);
    EXPECT_EQ(p.ReadFilterParams().FringeColor, TColor(0x0000FF));
    EXPECT_EQ(p.ColorButton_FringeColor->ButtonColor(), TColor(0x0000FF));
    // The mode stays at index 1: the button chooses a colour without going through the list.
    EXPECT_EQ(p.ComboBox_FringeMode->currentIndex(), 1);
    // Cancelled, nothing changes.
    dialogs_->ColorAnswers.push_back(std::nullopt);
    EXPECT_EQ(rebuildsDuring([&] { QTest::mouseClick(p.ColorButton_FringeColor, Qt::LeftButton); }), 0u);
    EXPECT_EQ(p.ReadFilterParams().FringeColor, TColor(0x0000FF));
    // Another mode hides the button again.
    p.ComboBox_FringeMode->setCurrentIndex(2);
    EXPECT_TRUE(p.ColorButton_FringeColor->isHidden());
}

TEST_F(ParamsFormTest, PresetLabelsMarkHoverAndSetTheirSlider) {
    TForm1& f = startWindow();
    TParamsForm& p = *f.ParamsForm;
    // The Save parameters command shows the window on its Save page, so the JPEG labels get their
    // events while visible.
    f.MenuItem_SaveParams->trigger();
    settle();
    QLabel* mid = p.Label_JPEGQualityMid;
    // An enter event sent straight to the label marks the hover with italic and blue text.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(mid->mapToGlobal(QPoint(2, 2))));
    QApplication::sendEvent(mid, &enter);
    EXPECT_TRUE(mid->font().italic());
    EXPECT_EQ(mid->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    // Mid sets position 10, so quality is 100 - 2 x 10 = 80.
    doubleClick(mid);
    EXPECT_EQ(p.TrackBar_JPEGQuality->value(), 10);
    EXPECT_EQ(p.GetJPEGQuality(), 80);
    // Marking cleared the hover's italic; bold now marks the position.
    EXPECT_TRUE(mid->font().bold());
    EXPECT_FALSE(mid->font().italic());
    // Enter then leave: leaving removes the hover marks but keeps the bold of the position
    // reached.
    QApplication::sendEvent(mid, &enter);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(mid, &leave);
    EXPECT_FALSE(mid->font().italic());
    EXPECT_TRUE(mid->font().bold());
    EXPECT_NE(mid->palette().color(QPalette::WindowText), QColor(0, 0, 255));

    const struct {
        QLabel* Label;
        QSlider* Slider;
        int Position;
    } presets[] = {
        {p.Label_JPEGQualityLow, p.TrackBar_JPEGQuality, 20},
        {p.Label_JPEGQualityHigh, p.TrackBar_JPEGQuality, 0},
        {p.Label_ContrastHigh, p.TrackBar_Contrast, 0},
        {p.Label_ContrastMid, p.TrackBar_Contrast, 20},
        {p.Label_ContrastCenterHigh, p.TrackBar_ContrastCenter, -20},
        {p.Label_ContrastCenterLow, p.TrackBar_ContrastCenter, 20},
        {p.Label_FringeWide, p.TrackBar_Fringe, 0},
        {p.Label_FringeThin, p.TrackBar_Fringe, 40},
        {p.Label_FringeLight, p.TrackBar_FringeWeight, 40},
        {p.Label_ColorEffectHigh, p.TrackBar_ColorEffect, 0},
    };
    // Each double-click moves its slider to the preset's position and makes that label bold.
    for (const auto& c : presets) {
        doubleClick(c.Label);
        EXPECT_EQ(c.Slider->value(), c.Position) << c.Label->objectName().toStdString();
        EXPECT_TRUE(isBold(c.Label)) << c.Label->objectName().toStdString();
    }
    // Position 15 is quality 70. The group box double-click returns the slider to its first
    // position, quality 100.
    p.TrackBar_JPEGQuality->setValue(15);
    doubleClick(p.GroupBox_JPEGQuality);
    EXPECT_EQ(p.GetJPEGQuality(), 100);
}

TEST_F(ParamsFormTest, ShowingPicksThePageAndTheCommandFollowsTheWindow) {
    TForm1& f = startWindow();
    TParamsForm& p = *f.ParamsForm;
    f.ActionViewParamsForm->trigger();
    EXPECT_TRUE(p.isVisible());
    EXPECT_TRUE(f.ActionViewParamsForm->isChecked());
    // With no output yet the window opens on the Save page; with an output it opens on the Filter
    // page.
    EXPECT_EQ(p.PageControl->currentWidget(), p.TabSheetSave); // no output yet
    // A second trigger of the checkable action hides the window and clears the check.
    f.ActionViewParamsForm->trigger();
    EXPECT_FALSE(p.isVisible());
    EXPECT_FALSE(f.ActionViewParamsForm->isChecked());

    openThroughDialog(makeJpeg(QStringLiteral("photo.jpg"), 120, 90));
    f.ActionPlainCopy->trigger();
    f.ActionViewParamsForm->trigger();
    EXPECT_EQ(p.PageControl->currentWidget(), p.TabSheetFilter);
    // Hiding the window directly, not through the action, clears the check too.
    p.hide();
    EXPECT_FALSE(f.ActionViewParamsForm->isChecked());

    // The Options entries show the window on their page.
    f.MenuItem_SaveParams->trigger();
    EXPECT_TRUE(p.isVisible());
    EXPECT_EQ(p.PageControl->currentWidget(), p.TabSheetSave);
    // The window is already shown, so the Filter entry only changes the page, and the action stays
    // checked.
    f.MenuItem_OptionFilter->trigger();
    EXPECT_EQ(p.PageControl->currentWidget(), p.TabSheetFilter);
    EXPECT_TRUE(f.ActionViewParamsForm->isChecked());
}

} // namespace
} // namespace quadrata::test
