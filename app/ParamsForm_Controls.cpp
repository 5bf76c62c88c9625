// TParamsForm: building the controls of the two pages and wiring their signals.
#include "ParamsForm.h"

#include "ColorEffects.h"
#include "ExifSave.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QSlider>
#include <QTabWidget>
#include <QValidator>
#include <QVBoxLayout>

namespace {

// Refuses an edit that would make an Exif text longer, in UTF-8 bytes, than
// a saved block can hold, so the text is limited where it is typed; a longer
// text set from the settings file is still refused, with the reason, at Save.
class TExifTextValidator final : public QValidator {
public:
    using QValidator::QValidator;
    // The limit is checked in UTF-8 bytes, not in characters. For example, a kana takes three
    // bytes, so it uses up the allowance three times faster than an ASCII letter. Invalid makes
    // the line edit reject the keystroke or paste.
    State validate(QString& input, int&) const override {
        return std::size_t(input.toUtf8().size()) <= quadrata::kMaxExifTextBytes ? Acceptable : Invalid;
    }
};

} // namespace

namespace quadrata {

namespace {

// This is the row height handed to both owner-drawn combo boxes.
constexpr int kListItemHeight = 18;
// The fringe list's entries by TFringeMode.
const char* const kFringeEntries[] = {"None", "Color", "Monochrome"};

// The Latin-1 caption given here is only a starting text, because Retranslate later sets every
// caption.
QLabel* makeLabel(QWidget* AParent, const char* AName, const char* AText) {
    auto* label = new QLabel(QString::fromLatin1(AText), AParent);
    label->setObjectName(QString::fromLatin1(AName));
    return label;
}

// APageSize is the step for PageUp/PageDown and for clicks on the groove. The single step is
// always 1.
QSlider* makeSlider(QWidget* AParent, const char* AName, int AMin, int AMax, int APosition, int APageSize,
                    int ATickEvery) {
    auto* slider = new QSlider(Qt::Vertical, AParent);
    slider->setObjectName(QString::fromLatin1(AName));
    // Min at the top; keys and wheel move the handle the way they point.
    slider->setInvertedAppearance(true);
    slider->setInvertedControls(true);
    slider->setRange(AMin, AMax);
    slider->setValue(APosition);
    slider->setPageStep(APageSize);
    slider->setSingleStep(1);
    // Ticks are drawn only for a positive interval. The colour effect slider passes 0 and gets
    // none.
    if (ATickEvery > 0) {
        slider->setTickPosition(QSlider::TicksLeft);
        slider->setTickInterval(ATickEvery);
    }
    return slider;
}

// The slider's number, under it.
QLabel* makeValueLabel(QWidget* AParent, const char* AName) {
    auto* label = makeLabel(AParent, AName, "");
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QFont f = label->font();
    // The number is drawn at 90% of the label's normal point size.
    f.setPointSizeF(f.pointSizeF() * 0.9);
    label->setFont(f);
    // Wide enough for "255" so the column does not jump while dragging.
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QStringLiteral("0000")));
    return label;
}

// A slider with its three preset labels beside it at top, middle and
// bottom, and its number under it.
QWidget* sliderColumn(QWidget* AParent, QSlider* ASlider, QLabel* ATop, QLabel* AMiddle, QLabel* ABottom,
                      QLabel* AValue, QLabel* AHeading = nullptr) {
    // The slider and every label are reparented into the new column widget, which owns them from
    // here on. The heading, when given, sits above the slider row.
    auto* column = new QWidget(AParent);
    auto* outer = new QVBoxLayout(column);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(2);
    if (AHeading)
        outer->addWidget(AHeading);
    auto* row = new QHBoxLayout;
    row->setSpacing(2);
    ASlider->setParent(column);
    row->addWidget(ASlider);
    auto* labels = new QVBoxLayout;
    labels->setSpacing(0);
    // A fixed vertical size lets the two stretches push the top label to the slider's top end and
    // the bottom label to its bottom end, with the middle label halfway.
    for (QLabel* l : {ATop, AMiddle, ABottom}) {
        l->setParent(column);
        l->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    labels->addWidget(ATop);
    labels->addStretch(1);
    labels->addWidget(AMiddle);
    labels->addStretch(1);
    labels->addWidget(ABottom);
    row->addLayout(labels);
    // Stretch factor 1 gives the slider row all of the column's extra height, so the slider grows
    // and the number stays at the bottom.
    outer->addLayout(row, 1);
    AValue->setParent(column);
    outer->addWidget(AValue);
    return column;
}

// The layout keeps a button's room while it is hidden, so that showing it
// (a colour choice) makes nothing wider.
void keepRoomWhenHidden(QWidget* AWidget) {
    QSizePolicy policy = AWidget->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    AWidget->setSizePolicy(policy);
}

// A page holding a scroll box with the groups arranged left to right.
QHBoxLayout* pageWithScrollBox(QWidget* APage) {
    // The scroll area fills the page with no margins or frame. With setWidgetResizable the inner
    // box follows the viewport's size and scrolls only when it cannot shrink further.
    auto* pageLayout = new QVBoxLayout(APage);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(APage);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // The box has no parent until setWidget makes the scroll area its owner.
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(6, 6, 6, 6);
    scroll->setWidget(box);
    pageLayout->addWidget(scroll);
    // The caller adds its group boxes to this row, left to right.
    return row;
}

} // namespace

// The order matters here. Every slider and label must exist before presets_ stores their pointers.
// The signals are connected last, so filling the combo boxes and setting the sliders' first
// positions call no handler.
void TParamsForm::createControls() {
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(0, 0, 0, 0);
    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl1"));
    // The pages start without a parent, and addTab reparents them into the tab widget.
    TabSheetFilter = new QWidget;
    TabSheetFilter->setObjectName(QStringLiteral("TabSheetFilter"));
    TabSheetSave = new QWidget;
    TabSheetSave->setObjectName(QStringLiteral("TabSheetSave"));
    PageControl->addTab(TabSheetFilter, QStringLiteral("Filter"));
    PageControl->addTab(TabSheetSave, QStringLiteral("Save"));
    top->addWidget(PageControl);

    // Page "Filter"
    QHBoxLayout* filterRow = pageWithScrollBox(TabSheetFilter);

    // The group is created without a parent, and filterRow->addWidget gives it one.
    GroupBox_ColorEffect = new QGroupBox(QStringLiteral("Color Effect"));
    GroupBox_ColorEffect->setObjectName(QStringLiteral("GroupBox_ColorEffect"));
    {
        auto* layout = new QVBoxLayout(GroupBox_ColorEffect);
        ComboBox_ColorEffect = new TOwnerDrawComboBox(GroupBox_ColorEffect, kListItemHeight);
        ComboBox_ColorEffect->setObjectName(QStringLiteral("ComboBox_ColorEffect"));
        // Each item's data holds the effect code, and Retranslate uses that code, not the row
        // index, to find the item's caption.
        for (const TColorEffectInfo& effect : ColorEffectTable())
            ComboBox_ColorEffect->addItem(QString::fromLatin1(effect.Name), effect.Code);
        // The drop-down list shows every effect at once, without scrolling.
        ComboBox_ColorEffect->setMaxVisibleItems(int(ColorEffectTable().size()));
        ComboBox_ColorEffect->setMinimumWidth(140);
        layout->addWidget(ComboBox_ColorEffect);
        // The colour effect slider runs 0..9, starts at 9, and has a page step of 1 and no ticks.
        TrackBar_ColorEffect = makeSlider(GroupBox_ColorEffect, "TrackBar_ColorEffect", 0, 9, 9, 1, 0);
        Label_ColorEffectHigh = makeLabel(GroupBox_ColorEffect, "Label_ColorEffectHigh", "High");
        Label_ColorEffectMid = makeLabel(GroupBox_ColorEffect, "Label_ColorEffectMid", "Mid.");
        Label_ColorEffectLow = makeLabel(GroupBox_ColorEffect, "Label_ColorEffectLow", "Low");
        Label_ColorEffectValue = makeValueLabel(GroupBox_ColorEffect, "Label_ColorEffectValue");
        auto* row = new QHBoxLayout;
        row->addWidget(sliderColumn(GroupBox_ColorEffect, TrackBar_ColorEffect, Label_ColorEffectHigh,
                                    Label_ColorEffectMid, Label_ColorEffectLow, Label_ColorEffectValue));
        ColorButton_ColorSelect = new TColorButton(GroupBox_ColorEffect);
        ColorButton_ColorSelect->setObjectName(QStringLiteral("ColorButton_ColorSelect"));
        // The colour button starts hidden, but its room is kept so that showing it does not widen
        // the group.
        ColorButton_ColorSelect->hide();
        keepRoomWhenHidden(ColorButton_ColorSelect);
        row->addWidget(ColorButton_ColorSelect, 0, Qt::AlignTop);
        row->addStretch(1);
        layout->addLayout(row, 1);
    }
    filterRow->addWidget(GroupBox_ColorEffect);

    GroupBox_Contrast = new QGroupBox(QStringLiteral("Contrast"));
    GroupBox_Contrast->setObjectName(QStringLiteral("GroupBox_Contrast"));
    {
        auto* layout = new QHBoxLayout(GroupBox_Contrast);
        Label_ContrastIntensity = makeLabel(GroupBox_Contrast, "Label_ContrastIntensity", "Intensity");
        Label_ContrastDivision = makeLabel(GroupBox_Contrast, "Label_ContrastDivision", "Division");
        // The intensity slider runs 0..40, starts at 40, and has page step 4 and a tick every 4,
        // which gives 11 ticks.
        TrackBar_Contrast = makeSlider(GroupBox_Contrast, "TrackBar_Contrast", 0, 40, 40, 4, 4);
        Label_ContrastHigh = makeLabel(GroupBox_Contrast, "Label_ContrastHigh", "High");
        Label_ContrastMid = makeLabel(GroupBox_Contrast, "Label_ContrastMid", "Mid.");
        Label_ContrastNone = makeLabel(GroupBox_Contrast, "Label_ContrastNone", "None");
        // The division slider is centred on 0 over -20..20, again with page step 4 and a tick
        // every 4.
        TrackBar_ContrastCenter = makeSlider(GroupBox_Contrast, "TrackBar_ContrastCenter", -20, 20, 0, 4, 4);
        Label_ContrastCenterHigh = makeLabel(GroupBox_Contrast, "Label_ContrastCenterHigh", "High");
        Label_ContrastCenterMid = makeLabel(GroupBox_Contrast, "Label_ContrastCenterMid", "Mid.");
        Label_ContrastCenterLow = makeLabel(GroupBox_Contrast, "Label_ContrastCenterLow", "Low");
        Label_ContrastValue = makeValueLabel(GroupBox_Contrast, "Label_ContrastValue");
        Label_ContrastCenterValue = makeValueLabel(GroupBox_Contrast, "Label_ContrastCenterValue");
        // The Intensity and Division labels become the headings over their sliders.
        layout->addWidget(sliderColumn(GroupBox_Contrast, TrackBar_Contrast, Label_ContrastHigh, Label_ContrastMid,
                                       Label_ContrastNone, Label_ContrastValue, Label_ContrastIntensity));
        layout->addWidget(sliderColumn(GroupBox_Contrast, TrackBar_ContrastCenter, Label_ContrastCenterHigh,
                                       Label_ContrastCenterMid, Label_ContrastCenterLow, Label_ContrastCenterValue,
                                       Label_ContrastDivision));
    }
    filterRow->addWidget(GroupBox_Contrast);

    GroupBox_Fringe = new QGroupBox(QStringLiteral("Fringe"));
    GroupBox_Fringe->setObjectName(QStringLiteral("GroupBox_Fringe"));
    {
        auto* layout = new QVBoxLayout(GroupBox_Fringe);
        ComboBox_FringeMode = new TOwnerDrawComboBox(GroupBox_Fringe, kListItemHeight);
        ComboBox_FringeMode->setObjectName(QStringLiteral("ComboBox_FringeMode"));
        for (const char* entry : kFringeEntries)
            ComboBox_FringeMode->addItem(QString::fromLatin1(entry));
        ColorButton_FringeColor = new TColorButton(GroupBox_Fringe);
        ColorButton_FringeColor->setObjectName(QStringLiteral("ColorButton_FringeColor"));
        // The button starts out showing the fringe colour dialog's current colour.
        ColorButton_FringeColor->SetButtonColor(ColorDialog_Fringe.Color);
        ColorButton_FringeColor->hide();
        keepRoomWhenHidden(ColorButton_FringeColor);
        auto* modeRow = new QHBoxLayout;
        // The combo box takes the row's spare width, and the colour button sits at its right.
        modeRow->addWidget(ComboBox_FringeMode, 1);
        modeRow->addWidget(ColorButton_FringeColor);
        layout->addLayout(modeRow);
        // The width slider runs 0..40 and starts at 20. The weight slider below runs 0..40 and
        // starts at 0.
        TrackBar_Fringe = makeSlider(GroupBox_Fringe, "TrackBar_Fringe", 0, 40, 20, 4, 4);
        Label_FringeWide = makeLabel(GroupBox_Fringe, "Label_FringeWide", "Wide");
        Label_FringeMid = makeLabel(GroupBox_Fringe, "Label_FringeMid", "Mid.");
        Label_FringeThin = makeLabel(GroupBox_Fringe, "Label_FringeThin", "Thin");
        TrackBar_FringeWeight = makeSlider(GroupBox_Fringe, "TrackBar_FringeWeight", 0, 40, 0, 4, 4);
        Label_FringeHeavy = makeLabel(GroupBox_Fringe, "Label_FringeHeavy", "Heavy");
        Label_FringeMid2 = makeLabel(GroupBox_Fringe, "Label_FringeMid2", "Mid.");
        Label_FringeLight = makeLabel(GroupBox_Fringe, "Label_FringeLight", "Light");
        Label_FringeValue = makeValueLabel(GroupBox_Fringe, "Label_FringeValue");
        Label_FringeWeightValue = makeValueLabel(GroupBox_Fringe, "Label_FringeWeightValue");
        auto* row = new QHBoxLayout;
        row->addWidget(sliderColumn(GroupBox_Fringe, TrackBar_Fringe, Label_FringeWide, Label_FringeMid,
                                    Label_FringeThin, Label_FringeValue));
        row->addWidget(sliderColumn(GroupBox_Fringe, TrackBar_FringeWeight, Label_FringeHeavy, Label_FringeMid2,
                                    Label_FringeLight, Label_FringeWeightValue));
        layout->addLayout(row, 1);
    }
    filterRow->addWidget(GroupBox_Fringe);

    // Page "Save"
    QHBoxLayout* saveRow = pageWithScrollBox(TabSheetSave);
    GroupBox_JPEGQuality = new QGroupBox(QStringLiteral("JPEG Quality"));
    GroupBox_JPEGQuality->setObjectName(QStringLiteral("GroupBox_JPEGQuality"));
    {
        auto* layout = new QVBoxLayout(GroupBox_JPEGQuality);
        // The JPEG quality slider runs 0..20, starts at 3, and has a page step of 1 and a tick
        // every 2.
        TrackBar_JPEGQuality = makeSlider(GroupBox_JPEGQuality, "TrackBar_JPEGQuality", 0, 20, 3, 1, 2);
        Label_JPEGQualityHigh = makeLabel(GroupBox_JPEGQuality, "Label_JPEGQualityHigh", "High");
        Label_JPEGQualityMid = makeLabel(GroupBox_JPEGQuality, "Label_JPEGQualityMid", "Mid.");
        Label_JPEGQualityLow = makeLabel(GroupBox_JPEGQuality, "Label_JPEGQualityLow", "Low");
        Label_JPEGQualityValue = makeValueLabel(GroupBox_JPEGQuality, "Label_JPEGQualityValue");
        layout->addWidget(sliderColumn(GroupBox_JPEGQuality, TrackBar_JPEGQuality, Label_JPEGQualityHigh,
                                       Label_JPEGQualityMid, Label_JPEGQualityLow, Label_JPEGQualityValue));
    }
    saveRow->addWidget(GroupBox_JPEGQuality);

    GroupBox_Exif = new QGroupBox(QStringLiteral("Exif"));
    GroupBox_Exif->setObjectName(QStringLiteral("GroupBox_Exif"));
    {
        auto* layout = new QFormLayout(GroupBox_Exif);
        // With WrapAllRows each caption sits above its field instead of beside it.
        layout->setRowWrapPolicy(QFormLayout::WrapAllRows);
        // Each entry holds the address of the member to fill, so the loop can store each new edit
        // into its own member.
        const struct {
            QLineEdit** Field;
            const char* Name;
            const char* Label;
        } edits[] = {
            {&LabeledEdit_Software, "LabeledEdit_Software", "Software:"},
            {&LabeledEdit_Copyright, "LabeledEdit_Copyright", "Copyright:"},
            {&LabeledEdit_Artist, "LabeledEdit_Artist", "Artist: "},
        };
        for (const auto& e : edits) {
            auto* edit = new QLineEdit(GroupBox_Exif);
            edit->setObjectName(QString::fromLatin1(e.Name));
            // The validator is parented to its edit and is destroyed with it.
            edit->setValidator(new TExifTextValidator(edit));
            auto* label = new QLabel(QString::fromLatin1(e.Label), GroupBox_Exif);
            // The buddy link gives the label's mnemonic to the edit. Retranslate finds this label
            // again through labelForField.
            label->setBuddy(edit);
            layout->addRow(label, edit);
            *e.Field = edit;
        }
    }
    // Stretch 1 gives the Exif group the Save page's spare width.
    saveRow->addWidget(GroupBox_Exif, 1);

    // Each entry ties a slider to its three preset labels and to its number label. presetOf and
    // showSliderNumber look them up here by slider.
    presets_ = {
        {TrackBar_ColorEffect, Label_ColorEffectLow, Label_ColorEffectMid, Label_ColorEffectHigh,
         Label_ColorEffectValue},
        {TrackBar_Contrast, Label_ContrastNone, Label_ContrastMid, Label_ContrastHigh, Label_ContrastValue},
        {TrackBar_ContrastCenter, Label_ContrastCenterLow, Label_ContrastCenterMid, Label_ContrastCenterHigh,
         Label_ContrastCenterValue},
        {TrackBar_Fringe, Label_FringeThin, Label_FringeMid, Label_FringeWide, Label_FringeValue},
        {TrackBar_FringeWeight, Label_FringeLight, Label_FringeMid2, Label_FringeHeavy, Label_FringeWeightValue},
        {TrackBar_JPEGQuality, Label_JPEGQualityLow, Label_JPEGQualityMid, Label_JPEGQualityHigh,
         Label_JPEGQualityValue},
    };
    for (const TPresetSlider& p : presets_) {
        for (QLabel* l : {p.AtMax, p.AtMid, p.AtMin}) {
            // WA_Hover makes each preset label receive hover events, which reach this form through
            // the event filter installed on the next line.
            l->setAttribute(Qt::WA_Hover);
            l->installEventFilter(this);
        }
    }
    // Only these three groups get the form's event filter. The colour effect and Exif groups do
    // not.
    for (QGroupBox* g : {GroupBox_Contrast, GroupBox_Fringe, GroupBox_JPEGQuality})
        g->installEventFilter(this);

    // Drawing each combo box row is delegated to the form's own methods.
    ComboBox_ColorEffect->OnDrawItem = [this](QPainter& c, const QRect& r, int i, const QString& t, bool s) {
        ComboBox_ColorEffectDrawItem(c, r, i, t, s);
    };
    ComboBox_FringeMode->OnDrawItem = [this](QPainter& c, const QRect& r, int i, const QString& t, bool s) {
        ComboBox_FringeModeDrawItem(c, r, i, t, s);
    };
    // Every handler runs through the main window's command wrapper, which
    // reports an error (out of memory while filtering) instead of losing it.
    const auto guarded = [this](void (TParamsForm::*AHandler)()) {
        // The result is a slot that captures the member pointer. Each time it fires, it calls that
        // handler inside the host's RunGuardedWork.
        return [this, AHandler] { host_.RunGuardedWork([this, AHandler] { (this->*AHandler)(); }); };
    };
    // valueChanged fires for any change of value, including one set from code, so each such change
    // reaches its handler.
    connect(TrackBar_ColorEffect, &QSlider::valueChanged, this, guarded(&TParamsForm::TrackBar_ColorEffectChange));
    connect(TrackBar_Contrast, &QSlider::valueChanged, this, guarded(&TParamsForm::TrackBar_ContrastChange));
    connect(TrackBar_ContrastCenter, &QSlider::valueChanged, this,
            guarded(&TParamsForm::TrackBar_ContrastCenterChange));
    connect(TrackBar_Fringe, &QSlider::valueChanged, this, guarded(&TParamsForm::TrackBar_FringeChange));
    connect(TrackBar_FringeWeight, &QSlider::valueChanged, this, guarded(&TParamsForm::TrackBar_FringeWeightChange));
    connect(TrackBar_JPEGQuality, &QSlider::valueChanged, this, guarded(&TParamsForm::TrackBar_JPEGQualityChange));
    // Only the five filter sliders report their release to the host. The JPEG quality slider is
    // left out.
    for (QSlider* slider :
         {TrackBar_ColorEffect, TrackBar_Contrast, TrackBar_ContrastCenter, TrackBar_Fringe, TrackBar_FringeWeight})
        connect(slider, &QSlider::sliderReleased, this,
                [this] { host_.RunGuardedWork([this] { host_.FilterSliderReleased(); }); });
    connect(ComboBox_ColorEffect, &QComboBox::currentIndexChanged, this,
            guarded(&TParamsForm::ComboBox_ColorEffectChange));
    connect(ComboBox_FringeMode, &QComboBox::currentIndexChanged, this,
            guarded(&TParamsForm::ComboBox_FringeModeChange));
    connect(ColorButton_ColorSelect, &QPushButton::clicked, this, guarded(&TParamsForm::ColorButton_ColorSelectClick));
    connect(ColorButton_FringeColor, &QPushButton::clicked, this, guarded(&TParamsForm::ColorButton_FringeColorClick));
    // The number follows the handle while it is dragged (the value may only
    // change when it is let go).
    for (const TPresetSlider& p : presets_) {
        // The slider is captured by value, and its preset is looked up when the signal fires. A
        // slider without a preset shows nothing.
        QSlider* slider = p.Slider;
        const auto show = [this, slider] {
            if (const TPresetSlider* preset = presetOf(slider))
                showSliderNumber(*preset);
        };
        connect(slider, &QSlider::sliderPressed, this, show);
        connect(slider, &QSlider::sliderMoved, this, show);
    }
    // Unlike the click handlers, the colour change callback is called directly, without
    // RunGuardedWork.
    ColorButton_ColorSelect->OnColorChanged = [this] { ColorButton_ColorSelectColorChanged(); };
}

} // namespace quadrata
