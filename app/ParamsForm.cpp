/*
 * The parameters window keeps its filter, JPEG quality and Exif settings only in its controls. The
 * read methods turn them into values on demand, and each handler bolds a slider's preset labels,
 * updates its number and then calls the host. Sliders that have no effect in the current mode skip
 * the call. An event filter on the preset labels and group boxes handles hover styling and
 * double-click resets, and the resets run through the host's RunGuardedWork. On the first show the
 * window is placed beside its owner, and on every show it is widened so that no page scrolls
 * sideways.
 */
#include "ParamsForm.h"

#include "Application.h"
#include "ColorEffects.h"
#include "PhotoSteps.h"
#include "QtBridge.h"
#include "WindowPlacement.h"

#include <QApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTabWidget>
#include <QToolTip>

#include <algorithm>

namespace quadrata {

namespace {

// Client size of the window at design size.
constexpr int kClientWidth = 493;
constexpr int kClientHeight = 307;
// Left indent in pixels of the caption text in the owner-drawn list entries.
constexpr int kCaptionIndent = 4;

} // namespace

// ---------------------------------------------------------------------------
// Creation

TParamsForm::TParamsForm(QWidget* AParent, TParamsFormHost& AHost)
    // A tool window of the main window stays above it without being above
    // everything: the program's own dialogs and message boxes come in front.
    : QWidget(AParent, Qt::Tool), host_(AHost) {
    setObjectName(QStringLiteral("ParamsForm"));
    ColorDialog_Fringe.Color = clBlack;
    ColorDialog_Fringe.CustomColors = host_.CustomColors();
    // The controls must exist before the size is fixed and before FormCreate reads and sets them.
    createControls();
    setFixedSize(kClientWidth, kClientHeight);
    FormCreate();
}

void TParamsForm::FormCreate() {
    Retranslate();
    LabeledEdit_Software->setText(QString::fromUtf8(kDefaultSoftwareText));
    PageControl->setCurrentWidget(TabSheetFilter);
    // Running the change handlers once sets the bold preset labels and value numbers for the
    // starting positions. Several of them call NotifyParamsChanged, so the host gets
    // FilterParamsChanged during construction.
    TrackBar_JPEGQualityChange();
    TrackBar_ColorEffectChange();
    TrackBar_ContrastChange();
    TrackBar_ContrastCenterChange();
    TrackBar_FringeChange();
    TrackBar_FringeWeightChange();
}

// ---------------------------------------------------------------------------
// What other parts read

TFilterParams TParamsForm::ReadFilterParams() const {
    TFilterParams p;
    p.SelectColor = ColorButton_ColorSelect->ButtonColor();
    p.ContrastMax = TrackBar_Contrast->maximum();
    p.ContrastMin = TrackBar_Contrast->minimum();
    p.ContrastPos = TrackBar_Contrast->value();
    p.CenterMax = TrackBar_ContrastCenter->maximum();
    p.CenterMin = TrackBar_ContrastCenter->minimum();
    p.CenterPos = TrackBar_ContrastCenter->value();
    // The list order has to match the order of TFringeMode, because the index is cast straight to
    // it.
    p.FringeMode = TFringeMode(ComboBox_FringeMode->currentIndex());
    p.FringeWidthMin = TrackBar_Fringe->minimum();
    p.FringeWidthMax = TrackBar_Fringe->maximum();
    p.FringeWidthPos = TrackBar_Fringe->value();
    p.FringeWeightMin = TrackBar_FringeWeight->minimum();
    p.FringeWeightMax = TrackBar_FringeWeight->maximum();
    p.FringeWeightPos = TrackBar_FringeWeight->value();
    // The fringe colour comes from the dialog record, not from the button.
    p.FringeColor = ColorDialog_Fringe.Color;
    return p;
}

std::uint8_t TParamsForm::GetJPEGQuality() const {
    const int min = TrackBar_JPEGQuality->minimum();
    const int max = TrackBar_JPEGQuality->maximum();
    const int pos = TrackBar_JPEGQuality->value();
    if (max == min)
        return 100;
    // Maps the slider linearly, with Min giving 100 and Max giving 60. Example: min 0, max 40, pos
    // 10 gives (3000 + 600) / 40 = 90. The equal-range check above avoids dividing by zero.
    return std::uint8_t(((max - pos) * 100 + (pos - min) * 60) / (max - min));
}

std::string TParamsForm::Copyright() const {
    return LabeledEdit_Copyright->text().toStdString();
}
std::string TParamsForm::Software() const {
    return LabeledEdit_Software->text().toStdString();
}
std::string TParamsForm::Artist() const {
    return LabeledEdit_Artist->text().toStdString();
}
void TParamsForm::SetCopyright(const std::string& AText) {
    LabeledEdit_Copyright->setText(QString::fromStdString(AText));
}
void TParamsForm::SetArtist(const std::string& AText) {
    LabeledEdit_Artist->setText(QString::fromStdString(AText));
}

bool TParamsForm::SliderDragging() const {
    // The JPEG slider is left out, since it does not rebuild the display.
    for (const QSlider* slider :
         {TrackBar_ColorEffect, TrackBar_Contrast, TrackBar_ContrastCenter, TrackBar_Fringe, TrackBar_FringeWeight}) {
        if (slider->isSliderDown())
            return true;
    }
    return false;
}

// show() comes first because showEvent picks a page from HasOutput. Setting the page afterwards
// makes the requested page win.
void TParamsForm::ShowFilterPage() {
    show();
    raise();
    PageControl->setCurrentWidget(TabSheetFilter);
}

void TParamsForm::ShowSavePage() {
    show();
    raise();
    PageControl->setCurrentWidget(TabSheetSave);
}

// ---------------------------------------------------------------------------
// Showing and hiding

void TParamsForm::showEvent(QShowEvent* AEvent) {
    QWidget::showEvent(AEvent);
    // With no output, the Filter sliders would change nothing that is shown.
    PageControl->setCurrentWidget(!host_.HasOutput() ? TabSheetSave : TabSheetFilter);
    // This must come after the page is chosen and after the window is visible, or it returns at
    // once.
    fitWidthToPages();
    if (placeOnShow_) {
        // Beside the main window, so that it covers none of the photo.
        const QWidget* owner = parentWidget();
        const QScreen* s = owner ? owner->screen() : screen();
        if (owner && s) {
            // Its own frame is not known before it is on screen: the window
            // manager is taken to frame it as it frames the main window, and
            // the window is placed by its client area, which is exact.
            const QPoint frameOffset = owner->geometry().topLeft() - owner->frameGeometry().topLeft();
            const QSize frameSize = size() + (owner->frameGeometry().size() - owner->size());
            const QPoint frameAt = PlaceBeside(owner->frameGeometry(), frameSize, s->availableGeometry());
            // The frame position from PlaceBeside is turned back into a client position by adding
            // the owner's offset.
            setGeometry(QRect(frameAt + frameOffset, size()));
        }
        // From now on it stays where the user puts it.
        placeOnShow_ = false;
    }
    host_.ParamsFormVisibilityChanged(true);
}

void TParamsForm::fitWidthToPages() {
    // The pages share the width left inside the tab frame; the window grows
    // by what the widest page's groups lack, so that no page scrolls sideways.
    QWidget* current = PageControl->currentWidget();
    if (!isVisible() || !current)
        return;
    if (QLayout* l = current->layout())
        l->activate();
    int lacking = 0;
    for (QWidget* page : {TabSheetFilter, TabSheetSave}) {
        if (const auto* area = page->findChild<QScrollArea*>(); area && area->widget())
            lacking = std::max(lacking, area->widget()->minimumSizeHint().width() - current->width());
    }
    // The window only grows here and never shrinks back.
    if (lacking > 0)
        setFixedSize(width() + lacking, height());
}

void TParamsForm::hideEvent(QHideEvent* AEvent) {
    QWidget::hideEvent(AEvent);
    host_.ParamsFormVisibilityChanged(false);
}

// ---------------------------------------------------------------------------
// Sliders and their preset labels

int TParamsForm::SliderNumber(const QSlider* ASlider) const {
    // The value mirrored within the range. Example: min 0, max 40, value 10 gives 30.
    const int reversed = ASlider->maximum() + ASlider->minimum() - ASlider->value();
    if (ASlider == TrackBar_JPEGQuality)
        return GetJPEGQuality();
    if (ASlider == TrackBar_ContrastCenter)
        return ContrastCenter(ReadFilterParams());
    // The others run from their strongest setting at the top (Min) down to none.
    return reversed - ASlider->minimum();
}

void TParamsForm::showSliderNumber(const TPresetSlider& APreset) {
    const QString number = QString::number(SliderNumber(APreset.Slider));
    APreset.Value->setText(number);
    // The tooltip shows only during a drag. Otherwise the number appears in the value label alone.
    if (APreset.Slider->isSliderDown()) {
        // Beside the handle, where the eye is while dragging.
        QStyleOptionSlider option;
        option.initFrom(APreset.Slider);
        option.orientation = APreset.Slider->orientation();
        option.minimum = APreset.Slider->minimum();
        option.maximum = APreset.Slider->maximum();
        option.sliderPosition = APreset.Slider->sliderPosition();
        option.sliderValue = APreset.Slider->value();
        // A vertical slider draws its minimum at the bottom unless inverted.
        option.upsideDown = (APreset.Slider->orientation() == Qt::Vertical) != APreset.Slider->invertedAppearance();
        const QRect handle = APreset.Slider->style()->subControlRect(QStyle::CC_Slider, &option,
                                                                     QStyle::SC_SliderHandle, APreset.Slider);
        // The tooltip is placed 4 px right of the handle's top-right corner, in screen
        // coordinates.
        QToolTip::showText(APreset.Slider->mapToGlobal(handle.topRight() + QPoint(4, 0)), number, APreset.Slider);
    }
}

void TParamsForm::MarkPresetLabels(const TPresetSlider& APreset) {
    showSliderNumber(APreset);
    const int pos = APreset.Slider->value();
    const int max = APreset.Slider->maximum();
    const int min = APreset.Slider->minimum();
    const std::pair<QLabel*, bool> marks[] = {
        {APreset.AtMax, pos == max}, {APreset.AtMid, pos == (max + min) / 2}, {APreset.AtMin, pos == min}};
    for (const auto& [label, marked] : marks) {
        QFont f = label->font();
        f.setBold(marked);
        // Hovering sets italic, so this undoes it when the labels are refreshed.
        f.setItalic(false);
        label->setFont(f);
    }
}

const TParamsForm::TPresetSlider* TParamsForm::presetOf(const QSlider* ASlider) const {
    for (const TPresetSlider& p : presets_) {
        if (p.Slider == ASlider)
            return &p;
    }
    return nullptr;
}

bool TParamsForm::isPresetLabel(const QObject* AObject) const {
    for (const TPresetSlider& p : presets_) {
        if (AObject == p.AtMax || AObject == p.AtMid || AObject == p.AtMin)
            return true;
    }
    return false;
}

void TParamsForm::TrackBar_ColorEffectChange() {
    // presets_ must hold an entry for every slider whose handler dereferences presetOf.
    MarkPresetLabels(*presetOf(TrackBar_ColorEffect));
    const std::int32_t code = ChosenEffectCode();
    // Codes at or above kEffectFamilyDivisor are levelled families, and max + min - value is added
    // as the level. Example with a range of 0 to 9: the handle at Max adds 0, and at Min it adds
    // 9.
    if (code >= kEffectFamilyDivisor)
        host_.ColorEffectChosen(code + TrackBar_ColorEffect->maximum() + TrackBar_ColorEffect->minimum() -
                                TrackBar_ColorEffect->value());
    NotifyParamsChanged();
}

void TParamsForm::TrackBar_ContrastChange() {
    MarkPresetLabels(*presetOf(TrackBar_Contrast));
    NotifyParamsChanged();
}

void TParamsForm::TrackBar_ContrastCenterChange() {
    MarkPresetLabels(*presetOf(TrackBar_ContrastCenter));
    // The dividing level matters only while the contrast is in use.
    if (TrackBar_Contrast->value() != TrackBar_Contrast->maximum())
        NotifyParamsChanged();
}

void TParamsForm::TrackBar_FringeChange() {
    MarkPresetLabels(*presetOf(TrackBar_Fringe));
    // With no fringe mode, neither fringe slider changes the output.
    if (TFringeMode(ComboBox_FringeMode->currentIndex()) != TFringeMode::None)
        NotifyParamsChanged();
}

void TParamsForm::TrackBar_FringeWeightChange() {
    MarkPresetLabels(*presetOf(TrackBar_FringeWeight));
    if (TFringeMode(ComboBox_FringeMode->currentIndex()) != TFringeMode::None)
        NotifyParamsChanged();
}

void TParamsForm::TrackBar_JPEGQualityChange() {
    // The quality is read when saving; only the labels follow.
    MarkPresetLabels(*presetOf(TrackBar_JPEGQuality));
}

// ---------------------------------------------------------------------------
// Lists and colours

std::int32_t TParamsForm::ChosenEffectCode() const {
    return ComboBox_ColorEffect->currentData().toInt();
}

void TParamsForm::ComboBox_ColorEffectChange() {
    const std::int32_t code = ChosenEffectCode();
    // The colour button is hidden first and shown again only for the colour-selection effect.
    ColorButton_ColorSelect->hide();
    if (code >= kEffectFamilyDivisor) {
        TrackBar_ColorEffect->setEnabled(true);
        if (const auto remembered = host_.RememberedEffectCode(code))
            TrackBar_ColorEffect->setValue(TrackBar_ColorEffect->maximum() - *remembered % kEffectFamilyDivisor);
        host_.ColorEffectChosen(code + TrackBar_ColorEffect->maximum() + TrackBar_ColorEffect->minimum() -
                                TrackBar_ColorEffect->value());
    } else {
        TrackBar_ColorEffect->setEnabled(false);
        {
            // An effect without levels shows level 0, as at the start, not the
            // level of the family chosen before (which its command remembers).
            const QSignalBlocker quiet(TrackBar_ColorEffect);
            TrackBar_ColorEffect->setValue(TrackBar_ColorEffect->maximum());
        }
        MarkPresetLabels(*presetOf(TrackBar_ColorEffect));
        if (code == ceColorSelection)
            ColorButton_ColorSelect->show();
        host_.ColorEffectChosen(code);
    }
    NotifyParamsChanged();
}

void TParamsForm::ComboBox_FringeModeChange() {
    // Picking the Color mode opens the chooser at once. If it is cancelled, the previous colour is
    // kept.
    if (TFringeMode(ComboBox_FringeMode->currentIndex()) == TFringeMode::Color) {
        if (const auto chosen = host_.Dialogs().ChooseColor(ColorDialog_Fringe.Color, ColorDialog_Fringe.CustomColors))
            ColorDialog_Fringe.Color = *chosen;
        ColorButton_FringeColor->SetButtonColor(ColorDialog_Fringe.Color);
    }
    // The button is shown only in Color mode, whatever the dialog returned.
    ColorButton_FringeColor->setVisible(TFringeMode(ComboBox_FringeMode->currentIndex()) == TFringeMode::Color);
    NotifyParamsChanged();
}

void TParamsForm::ColorButton_ColorSelectClick() {
    // This handler does not notify the host itself; ColorButton_ColorSelectColorChanged is the one
    // that calls NotifyParamsChanged.
    const auto chosen = host_.Dialogs().ChooseColor(ColorButton_ColorSelect->ButtonColor(), host_.CustomColors());
    if (chosen)
        ColorButton_ColorSelect->SetButtonColor(*chosen);
}

void TParamsForm::ColorButton_ColorSelectColorChanged() {
    NotifyParamsChanged();
}

void TParamsForm::ColorButton_FringeColorClick() {
    const auto chosen = host_.Dialogs().ChooseColor(ColorDialog_Fringe.Color, ColorDialog_Fringe.CustomColors);
    // A cancelled dialog, or the same colour chosen again, triggers no rebuild.
    if (!chosen || *chosen == ColorDialog_Fringe.Color)
        return;
    ColorDialog_Fringe.Color = *chosen;
    ColorButton_FringeColor->SetButtonColor(*chosen);
    NotifyParamsChanged();
}

void TParamsForm::drawEntry(QPainter& ACanvas, const QRect& ARect, int AIndex, const QString& ACaption, bool ASelected,
                            const QComboBox* AList) const {
    const QPalette& pal = AList->palette();
    ACanvas.fillRect(ARect, ASelected ? pal.color(QPalette::Highlight) : pal.color(QPalette::Base));
    QFont font = ACanvas.font();
    // The first entry of each list is drawn in bold.
    font.setBold(AIndex == 0);
    ACanvas.setFont(font);
    ACanvas.setPen(ASelected ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text));
    const QRect text = ARect.adjusted(kCaptionIndent, 0, 0, 0);
    // Long captions are cut with an ellipsis to fit the indented rectangle.
    const QString shown = QFontMetrics(font).elidedText(ACaption, Qt::ElideRight, text.width());
    ACanvas.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

void TParamsForm::ComboBox_ColorEffectDrawItem(QPainter& ACanvas, const QRect& ARect, int AIndex, const QString& AText,
                                               bool ASelected) {
    drawEntry(ACanvas, ARect, AIndex, AText, ASelected, ComboBox_ColorEffect);
}

void TParamsForm::ComboBox_FringeModeDrawItem(QPainter& ACanvas, const QRect& ARect, int AIndex, const QString& AText,
                                              bool ASelected) {
    drawEntry(ACanvas, ARect, AIndex, AText, ASelected, ComboBox_FringeMode);
}

// ---------------------------------------------------------------------------
// Hover and double-clicks

void TParamsForm::Label_MouseEnter(QObject* Sender) {
    // Group boxes are watched too, and they get no hover styling.
    if (!isPresetLabel(Sender))
        return;
    auto* label = static_cast<QLabel*>(Sender);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, QColor(0, 0, 255));
    label->setPalette(pal);
    QFont f = label->font();
    f.setItalic(true);
    label->setFont(f);
}

void TParamsForm::Label_MouseLeave(QObject* Sender) {
    if (!isPresetLabel(Sender))
        return;
    auto* label = static_cast<QLabel*>(Sender);
    // An empty palette puts the label's text colour back to the default.
    label->setPalette(QPalette());
    QFont f = label->font();
    f.setItalic(false);
    label->setFont(f);
}

void TParamsForm::Label_DblClick(QObject* Sender) {
    for (const TPresetSlider& p : presets_) {
        // The loop finds the preset that owns the clicked label and moves its slider to the
        // matching position.
        int target = 0;
        if (Sender == p.AtMax)
            target = p.Slider->maximum();
        else if (Sender == p.AtMid)
            target = (p.Slider->maximum() + p.Slider->minimum()) / 2;
        else if (Sender == p.AtMin)
            target = p.Slider->minimum();
        else
            continue;
        p.Slider->setValue(target);
        // A disabled slider, such as the effect slider for an effect without levels, still takes
        // the value but cannot take focus.
        if (p.Slider->isEnabled())
            p.Slider->setFocus(Qt::OtherFocusReason);
        return;
    }
}

void TParamsForm::GroupBox_DblClick(QObject* Sender) {
    if (Sender == GroupBox_Contrast) {
        // Max means no contrast, and the dividing level goes back to the middle of its range.
        TrackBar_Contrast->setValue(TrackBar_Contrast->maximum());
        TrackBar_ContrastCenter->setValue((TrackBar_ContrastCenter->minimum() + TrackBar_ContrastCenter->maximum()) /
                                          2);
    } else if (Sender == GroupBox_Fringe) {
        TrackBar_Fringe->setValue((TrackBar_Fringe->minimum() + TrackBar_Fringe->maximum()) / 2);
        // Resets the fringe width to the middle and the weight to Min, which is the heaviest
        // setting.
        TrackBar_FringeWeight->setValue(TrackBar_FringeWeight->minimum());
    } else if (Sender == GroupBox_JPEGQuality) {
        // Min is the top of the range, so this gives quality 100.
        TrackBar_JPEGQuality->setValue(TrackBar_JPEGQuality->minimum());
        TrackBar_JPEGQuality->setFocus(Qt::OtherFocusReason);
    }
}

bool TParamsForm::eventFilter(QObject* AWatched, QEvent* AEvent) {
    switch (AEvent->type()) {
    case QEvent::Enter:
        Label_MouseEnter(AWatched);
        break;
    case QEvent::Leave:
        Label_MouseLeave(AWatched);
        break;
    case QEvent::MouseButtonDblClick:
        // Only a left double-click is consumed. Returning true keeps the label or group box from
        // seeing it, while Enter and Leave fall through to the base class.
        if (static_cast<QMouseEvent*>(AEvent)->button() == Qt::LeftButton) {
            if (isPresetLabel(AWatched))
                host_.RunGuardedWork([this, AWatched] { Label_DblClick(AWatched); });
            else
                host_.RunGuardedWork([this, AWatched] { GroupBox_DblClick(AWatched); });
            return true;
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(AWatched, AEvent);
}

void TParamsForm::NotifyParamsChanged() {
    // Every filter handler goes through this one call, so the host rebuilds once for each change.
    host_.FilterParamsChanged();
}

} // namespace quadrata
