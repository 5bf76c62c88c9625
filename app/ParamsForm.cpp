#include "ParamsForm.h"

#include "MainForm.h"
#include "PhotoSteps.h"
#include "QtBridge.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QSlider>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QTabWidget>
#include <QVBoxLayout>

namespace quadrata {

namespace {

// Client size of the window at design size.
constexpr int kClientWidth = 493;
constexpr int kClientHeight = 307;
constexpr int kListItemHeight = 18;
constexpr int kCaptionIndent = 4;
constexpr int kColorSquare = 16;
// Families whose remembered level starts at 9 instead of 0.
constexpr std::int32_t kLevelNineFamilies[] = {10000, 80000, 90000, 100000, 110000};
constexpr std::int32_t kFirstLevelledCode = 10000;
constexpr std::int32_t kFamilyDivisor = 10000;

const char* const kEffectEntries[] = {"0;None",
                                      "10000;Monochrome",
                                      "20000;Vivid",
                                      "30000;Mattari",
                                      "40000;Miyabi",
                                      "50000;Sepia",
                                      "60000;Uguisu",
                                      "70000;Deep Ocean",
                                      "1;Color Selection",
                                      "80000;Deep Red",
                                      "90000;Deep Green",
                                      "100000;Deep Blue",
                                      "110000;Deep Yellow",
                                      "2;Negative",
                                      "3;Rotation (R<G<B)",
                                      "4;Rotation (R>G>B)",
                                      "5;Mix 2 others"};
const char* const kFringeEntries[] = {"None", "Color", "Monochrome"};
constexpr int kFringeModeColor = 1;

// Draws the popup entries of an owner-drawn list through the list's handler.
class TOwnerDrawDelegate final : public QAbstractItemDelegate {
public:
    explicit TOwnerDrawDelegate(TOwnerDrawComboBox* AList) : QAbstractItemDelegate(AList), list_(AList) {}
    void paint(QPainter* APainter, const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override {
        if (!list_->OnDrawItem)
            return;
        APainter->save();
        APainter->setFont(AOption.font);
        const bool selected = AOption.state & (QStyle::State_Selected | QStyle::State_MouseOver);
        list_->OnDrawItem(*APainter, AOption.rect, AIndex.row(), AIndex.data(Qt::DisplayRole).toString(), selected);
        APainter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem& AOption, const QModelIndex&) const override {
        return QSize(AOption.rect.width(), list_->ItemHeight());
    }

private:
    TOwnerDrawComboBox* list_;
};

QLabel* makeLabel(QWidget* AParent, const char* AName, const char* AText) {
    auto* label = new QLabel(QString::fromLatin1(AText), AParent);
    label->setObjectName(QString::fromLatin1(AName));
    return label;
}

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
    if (ATickEvery > 0) {
        slider->setTickPosition(QSlider::TicksLeft);
        slider->setTickInterval(ATickEvery);
    }
    return slider;
}

// A slider with its three preset labels beside it at top, middle and bottom.
QWidget* sliderColumn(QWidget* AParent, QSlider* ASlider, QLabel* ATop, QLabel* AMiddle, QLabel* ABottom,
                      QLabel* AHeading = nullptr) {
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
    outer->addLayout(row, 1);
    return column;
}

// A page holding a scroll box with the groups arranged left to right.
QHBoxLayout* pageWithScrollBox(QWidget* APage) {
    auto* pageLayout = new QVBoxLayout(APage);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(APage);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(6, 6, 6, 6);
    scroll->setWidget(box);
    pageLayout->addWidget(scroll);
    return row;
}

} // namespace

// ---------------------------------------------------------------------------
// Owner-drawn list and colour button

TOwnerDrawComboBox::TOwnerDrawComboBox(QWidget* AParent, int AItemHeight)
    : QComboBox(AParent), itemHeight_(AItemHeight) {
    setEditable(false);
    setItemDelegate(new TOwnerDrawDelegate(this));
}

void TOwnerDrawComboBox::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    option.currentText.clear();
    option.currentIcon = QIcon();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    if (!OnDrawItem || currentIndex() < 0)
        return;
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    painter.save();
    OnDrawItem(painter, field, currentIndex(), itemText(currentIndex()), false);
    painter.restore();
}

TColorButton::TColorButton(QWidget* AParent) : QPushButton(AParent) {
    setMinimumSize(kColorSquare + 12, kColorSquare + 8);
}

void TColorButton::SetButtonColor(TColor AColor) {
    if (AColor == color_)
        return;
    color_ = AColor;
    update();
    if (OnColorChanged)
        OnColorChanged();
}

void TColorButton::paintEvent(QPaintEvent* AEvent) {
    QPushButton::paintEvent(AEvent);
    QPainter painter(this);
    QRect square(0, 0, kColorSquare, kColorSquare);
    square.moveCenter(rect().center());
    painter.fillRect(square, ColorToQColor(color_));
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawRect(square.adjusted(0, 0, -1, -1));
}

// ---------------------------------------------------------------------------
// Creation

TParamsForm::TParamsForm(TForm1& AOwner) : QWidget(&AOwner, Qt::Tool | Qt::WindowStaysOnTopHint), owner_(AOwner) {
    setObjectName(QStringLiteral("ParamsForm"));
    ColorDialog_Fringe.Color = clBlack;
    ColorDialog_Fringe.CustomColors = owner_.ColorDialog_BkgColor.CustomColors;
    createControls();
    setFixedSize(kClientWidth, kClientHeight);
    FormCreate();
}

void TParamsForm::createControls() {
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(0, 0, 0, 0);
    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl1"));
    TabSheetFilter = new QWidget;
    TabSheetFilter->setObjectName(QStringLiteral("TabSheetFilter"));
    TabSheetSave = new QWidget;
    TabSheetSave->setObjectName(QStringLiteral("TabSheetSave"));
    PageControl->addTab(TabSheetFilter, QStringLiteral("Filter"));
    PageControl->addTab(TabSheetSave, QStringLiteral("Save"));
    top->addWidget(PageControl);

    // Page "Filter"
    QHBoxLayout* filterRow = pageWithScrollBox(TabSheetFilter);

    GroupBox_ColorEffect = new QGroupBox(QStringLiteral("Color Effect"));
    GroupBox_ColorEffect->setObjectName(QStringLiteral("GroupBox_ColorEffect"));
    {
        auto* layout = new QVBoxLayout(GroupBox_ColorEffect);
        ComboBox_ColorEffect = new TOwnerDrawComboBox(GroupBox_ColorEffect, kListItemHeight);
        ComboBox_ColorEffect->setObjectName(QStringLiteral("ComboBox_ColorEffect"));
        for (const char* entry : kEffectEntries)
            ComboBox_ColorEffect->addItem(QString::fromLatin1(entry));
        ComboBox_ColorEffect->setMaxVisibleItems(int(std::size(kEffectEntries)));
        ComboBox_ColorEffect->setMinimumWidth(140);
        layout->addWidget(ComboBox_ColorEffect);
        TrackBar_ColorEffect = makeSlider(GroupBox_ColorEffect, "TrackBar_ColorEffect", 0, 9, 9, 1, 0);
        Label_ColorEffectHigh = makeLabel(GroupBox_ColorEffect, "Label_ColorEffectHigh", "High");
        Label_ColorEffectMid = makeLabel(GroupBox_ColorEffect, "Label_ColorEffectMid", "Mid.");
        Label_ColorEffectLow = makeLabel(GroupBox_ColorEffect, "Label_ColorEffectLow", "Low");
        auto* row = new QHBoxLayout;
        row->addWidget(sliderColumn(GroupBox_ColorEffect, TrackBar_ColorEffect, Label_ColorEffectHigh,
                                    Label_ColorEffectMid, Label_ColorEffectLow));
        ColorButton_ColorSelect = new TColorButton(GroupBox_ColorEffect);
        ColorButton_ColorSelect->setObjectName(QStringLiteral("ColorButton_ColorSelect"));
        ColorButton_ColorSelect->hide();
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
        TrackBar_Contrast = makeSlider(GroupBox_Contrast, "TrackBar_Contrast", 0, 40, 40, 4, 4);
        Label_ContrastHigh = makeLabel(GroupBox_Contrast, "Label_ContrastHigh", "High");
        Label_ContrastMid = makeLabel(GroupBox_Contrast, "Label_ContrastMid", "Mid.");
        Label_ContrastNone = makeLabel(GroupBox_Contrast, "Label_ContrastNone", "None");
        TrackBar_ContrastCenter = makeSlider(GroupBox_Contrast, "TrackBar_ContrastCenter", -20, 20, 0, 4, 4);
        Label_ContrastCenterHigh = makeLabel(GroupBox_Contrast, "Label_ContrastCenterHigh", "High");
        Label_ContrastCenterMid = makeLabel(GroupBox_Contrast, "Label_ContrastCenterMid", "Mid.");
        Label_ContrastCenterLow = makeLabel(GroupBox_Contrast, "Label_ContrastCenterLow", "Low");
        layout->addWidget(sliderColumn(GroupBox_Contrast, TrackBar_Contrast, Label_ContrastHigh, Label_ContrastMid,
                                       Label_ContrastNone, Label_ContrastIntensity));
        layout->addWidget(sliderColumn(GroupBox_Contrast, TrackBar_ContrastCenter, Label_ContrastCenterHigh,
                                       Label_ContrastCenterMid, Label_ContrastCenterLow, Label_ContrastDivision));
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
        layout->addWidget(ComboBox_FringeMode);
        TrackBar_Fringe = makeSlider(GroupBox_Fringe, "TrackBar_Fringe", 0, 40, 20, 4, 4);
        Label_FringeWide = makeLabel(GroupBox_Fringe, "Label_FringeWide", "Wide");
        Label_FringeMid = makeLabel(GroupBox_Fringe, "Label_FringeMid", "Mid.");
        Label_FringeThin = makeLabel(GroupBox_Fringe, "Label_FringeThin", "Thin");
        TrackBar_FringeWeight = makeSlider(GroupBox_Fringe, "TrackBar_FringeWeight", 0, 40, 0, 4, 4);
        Label_FringeHeavy = makeLabel(GroupBox_Fringe, "Label_FringeHeavy", "Heavy");
        Label_FringeMid2 = makeLabel(GroupBox_Fringe, "Label_FringeMid2", "Mid.");
        Label_FringeLight = makeLabel(GroupBox_Fringe, "Label_FringeLight", "Light");
        auto* row = new QHBoxLayout;
        row->addWidget(
            sliderColumn(GroupBox_Fringe, TrackBar_Fringe, Label_FringeWide, Label_FringeMid, Label_FringeThin));
        row->addWidget(sliderColumn(GroupBox_Fringe, TrackBar_FringeWeight, Label_FringeHeavy, Label_FringeMid2,
                                    Label_FringeLight));
        layout->addLayout(row, 1);
    }
    filterRow->addWidget(GroupBox_Fringe);

    // Page "Save"
    QHBoxLayout* saveRow = pageWithScrollBox(TabSheetSave);
    GroupBox_JPEGQuality = new QGroupBox(QStringLiteral("JPEG Quality"));
    GroupBox_JPEGQuality->setObjectName(QStringLiteral("GroupBox_JPEGQuality"));
    {
        auto* layout = new QVBoxLayout(GroupBox_JPEGQuality);
        TrackBar_JPEGQuality = makeSlider(GroupBox_JPEGQuality, "TrackBar_JPEGQuality", 0, 20, 3, 1, 2);
        Label_JPEGQualityHigh = makeLabel(GroupBox_JPEGQuality, "Label_JPEGQualityHigh", "High");
        Label_JPEGQualityMid = makeLabel(GroupBox_JPEGQuality, "Label_JPEGQualityMid", "Mid.");
        Label_JPEGQualityLow = makeLabel(GroupBox_JPEGQuality, "Label_JPEGQualityLow", "Low");
        layout->addWidget(sliderColumn(GroupBox_JPEGQuality, TrackBar_JPEGQuality, Label_JPEGQualityHigh,
                                       Label_JPEGQualityMid, Label_JPEGQualityLow));
    }
    saveRow->addWidget(GroupBox_JPEGQuality);

    GroupBox_Exif = new QGroupBox(QStringLiteral("Exif"));
    GroupBox_Exif->setObjectName(QStringLiteral("GroupBox_Exif"));
    {
        auto* layout = new QFormLayout(GroupBox_Exif);
        layout->setRowWrapPolicy(QFormLayout::WrapAllRows);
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
            auto* label = new QLabel(QString::fromLatin1(e.Label), GroupBox_Exif);
            label->setBuddy(edit);
            layout->addRow(label, edit);
            *e.Field = edit;
        }
    }
    saveRow->addWidget(GroupBox_Exif, 1);

    presets_ = {
        {TrackBar_ColorEffect, Label_ColorEffectLow, Label_ColorEffectMid, Label_ColorEffectHigh},
        {TrackBar_Contrast, Label_ContrastNone, Label_ContrastMid, Label_ContrastHigh},
        {TrackBar_ContrastCenter, Label_ContrastCenterLow, Label_ContrastCenterMid, Label_ContrastCenterHigh},
        {TrackBar_Fringe, Label_FringeThin, Label_FringeMid, Label_FringeWide},
        {TrackBar_FringeWeight, Label_FringeLight, Label_FringeMid2, Label_FringeHeavy},
        {TrackBar_JPEGQuality, Label_JPEGQualityLow, Label_JPEGQualityMid, Label_JPEGQualityHigh},
    };
    for (const TPresetSlider& p : presets_) {
        for (QLabel* l : {p.AtMax, p.AtMid, p.AtMin}) {
            l->setAttribute(Qt::WA_Hover);
            l->installEventFilter(this);
        }
    }
    for (QGroupBox* g : {GroupBox_Contrast, GroupBox_Fringe, GroupBox_JPEGQuality})
        g->installEventFilter(this);

    ComboBox_ColorEffect->OnDrawItem = [this](QPainter& c, const QRect& r, int i, const QString& t, bool s) {
        ComboBox_ColorEffectDrawItem(c, r, i, t, s);
    };
    ComboBox_FringeMode->OnDrawItem = [this](QPainter& c, const QRect& r, int i, const QString& t, bool s) {
        ComboBox_FringeModeDrawItem(c, r, i, t, s);
    };
    // Every handler runs through the main window's command wrapper, which
    // reports an error (out of memory while filtering) instead of losing it.
    const auto guarded = [this](void (TParamsForm::*AHandler)()) {
        return [this, AHandler] { owner_.RunGuarded([this, AHandler] { (this->*AHandler)(); }); };
    };
    connect(TrackBar_ColorEffect, &QSlider::valueChanged, this, guarded(&TParamsForm::TrackBar_ColorEffectChange));
    connect(TrackBar_Contrast, &QSlider::valueChanged, this, guarded(&TParamsForm::TrackBar_ContrastChange));
    connect(TrackBar_ContrastCenter, &QSlider::valueChanged, this,
            guarded(&TParamsForm::TrackBar_ContrastCenterChange));
    connect(TrackBar_Fringe, &QSlider::valueChanged, this, guarded(&TParamsForm::TrackBar_FringeChange));
    connect(TrackBar_FringeWeight, &QSlider::valueChanged, this, guarded(&TParamsForm::TrackBar_FringeWeightChange));
    connect(TrackBar_JPEGQuality, &QSlider::valueChanged, this, guarded(&TParamsForm::TrackBar_JPEGQualityChange));
    for (QSlider* slider :
         {TrackBar_ColorEffect, TrackBar_Contrast, TrackBar_ContrastCenter, TrackBar_Fringe, TrackBar_FringeWeight})
        connect(slider, &QSlider::sliderReleased, this,
                [this] { owner_.RunGuarded([this] { owner_.FinishDstViewPreview(); }); });
    connect(ComboBox_ColorEffect, &QComboBox::currentIndexChanged, this,
            guarded(&TParamsForm::ComboBox_ColorEffectChange));
    connect(ComboBox_FringeMode, &QComboBox::currentIndexChanged, this,
            guarded(&TParamsForm::ComboBox_FringeModeChange));
    connect(ColorButton_ColorSelect, &QPushButton::clicked, this, guarded(&TParamsForm::ColorButton_ColorSelectClick));
    ColorButton_ColorSelect->OnColorChanged = [this] { ColorButton_ColorSelectColorChanged(); };
}

void TParamsForm::FormCreate() {
    setWindowTitle(QStringLiteral("Options: ") + QApplication::applicationDisplayName());
    LabeledEdit_Software->setText(QString::fromUtf8(kDefaultSoftwareText));
    LabeledEdit_Artist->setText(QStringLiteral("Velmora"));
    PageControl->setCurrentWidget(TabSheetFilter);
    TrackBar_JPEGQualityChange();
    TrackBar_ColorEffectChange();
    TrackBar_ContrastChange();
    TrackBar_ContrastCenterChange();
    TrackBar_FringeChange();
    TrackBar_FringeWeightChange();
    for (QAction* command : owner_.ColorEffectGroup->actions()) {
        const int tag = command->data().toInt();
        if (std::find(std::begin(kLevelNineFamilies), std::end(kLevelNineFamilies), tag) !=
            std::end(kLevelNineFamilies))
            command->setData(tag + 9);
    }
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
    p.FringeMode = ComboBox_FringeMode->currentIndex();
    p.FringeWidthMin = TrackBar_Fringe->minimum();
    p.FringeWidthMax = TrackBar_Fringe->maximum();
    p.FringeWidthPos = TrackBar_Fringe->value();
    p.FringeWeightMin = TrackBar_FringeWeight->minimum();
    p.FringeWeightMax = TrackBar_FringeWeight->maximum();
    p.FringeWeightPos = TrackBar_FringeWeight->value();
    p.FringeColor = ColorDialog_Fringe.Color;
    return p;
}

std::uint8_t TParamsForm::GetJPEGQuality() const {
    const int min = TrackBar_JPEGQuality->minimum();
    const int max = TrackBar_JPEGQuality->maximum();
    const int pos = TrackBar_JPEGQuality->value();
    if (max == min)
        return 100;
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
    for (const QSlider* slider :
         {TrackBar_ColorEffect, TrackBar_Contrast, TrackBar_ContrastCenter, TrackBar_Fringe, TrackBar_FringeWeight}) {
        if (slider->isSliderDown())
            return true;
    }
    return false;
}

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
    if (centreOnShow_) {
        if (const QScreen* s = screen())
            move(s->availableGeometry().center() - rect().center());
    }
    PageControl->setCurrentWidget(owner_.IsDstEmpty() ? TabSheetSave : TabSheetFilter);
    owner_.ActionViewParamsForm->setChecked(true);
}

void TParamsForm::hideEvent(QHideEvent* AEvent) {
    QWidget::hideEvent(AEvent);
    // A window the user has moved stays where it was when shown again.
    centreOnShow_ = false;
    owner_.ActionViewParamsForm->setChecked(false);
}

// ---------------------------------------------------------------------------
// Sliders and their preset labels

void TParamsForm::MarkPresetLabels(const TPresetSlider& APreset) {
    const int pos = APreset.Slider->value();
    const int max = APreset.Slider->maximum();
    const int min = APreset.Slider->minimum();
    const std::pair<QLabel*, bool> marks[] = {
        {APreset.AtMax, pos == max}, {APreset.AtMid, pos == (max + min) / 2}, {APreset.AtMin, pos == min}};
    for (const auto& [label, marked] : marks) {
        QFont f = label->font();
        f.setBold(marked);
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
    MarkPresetLabels(*presetOf(TrackBar_ColorEffect));
    const std::int32_t code = EffectCodeOf(ComboBox_ColorEffect->currentText());
    if (code >= kFirstLevelledCode)
        owner_.SetColorEffect(code + TrackBar_ColorEffect->maximum() + TrackBar_ColorEffect->minimum() -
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
    if (ComboBox_FringeMode->currentIndex() != 0)
        NotifyParamsChanged();
}

void TParamsForm::TrackBar_FringeWeightChange() {
    MarkPresetLabels(*presetOf(TrackBar_FringeWeight));
    if (ComboBox_FringeMode->currentIndex() != 0)
        NotifyParamsChanged();
}

void TParamsForm::TrackBar_JPEGQualityChange() {
    // The quality is read when saving; only the labels follow.
    MarkPresetLabels(*presetOf(TrackBar_JPEGQuality));
}

// ---------------------------------------------------------------------------
// Lists and colours

std::int32_t TParamsForm::EffectCodeOf(const QString& AEntry) {
    const qsizetype semicolon = AEntry.indexOf(QLatin1Char(';'));
    if (semicolon < 0)
        return 0;
    bool ok = false;
    const int code = AEntry.left(semicolon).trimmed().toInt(&ok);
    return ok ? code : 0;
}

QString TParamsForm::EffectCaptionOf(const QString& AEntry) {
    const qsizetype semicolon = AEntry.indexOf(QLatin1Char(';'));
    return semicolon < 0 ? AEntry : AEntry.mid(semicolon + 1);
}

void TParamsForm::ComboBox_ColorEffectChange() {
    const std::int32_t code = EffectCodeOf(ComboBox_ColorEffect->currentText());
    ColorButton_ColorSelect->hide();
    if (code >= kFirstLevelledCode) {
        TrackBar_ColorEffect->setEnabled(true);
        // The family's remembered level is in the Tag of its colour-effect command.
        const QString category = owner_.ActionViewDefault->property("category").toString();
        for (QAction* command : owner_.Commands) {
            if (command->property("category").toString() != category ||
                command->actionGroup() != owner_.ActionViewDefault->actionGroup())
                continue;
            const int tag = command->data().toInt();
            if (tag / kFamilyDivisor == code / kFamilyDivisor) {
                TrackBar_ColorEffect->setValue(TrackBar_ColorEffect->maximum() - tag % kFamilyDivisor);
                break;
            }
        }
        owner_.SetColorEffect(code + TrackBar_ColorEffect->maximum() + TrackBar_ColorEffect->minimum() -
                              TrackBar_ColorEffect->value());
    } else {
        TrackBar_ColorEffect->setEnabled(false);
        if (code == 1)
            ColorButton_ColorSelect->show();
        owner_.SetColorEffect(code);
    }
    NotifyParamsChanged();
}

void TParamsForm::ComboBox_FringeModeChange() {
    if (ComboBox_FringeMode->currentIndex() == kFringeModeColor) {
        if (const auto chosen = owner_.Dialogs().ChooseColor(ColorDialog_Fringe.Color, ColorDialog_Fringe.CustomColors))
            ColorDialog_Fringe.Color = *chosen;
    }
    NotifyParamsChanged();
}

void TParamsForm::ColorButton_ColorSelectClick() {
    const auto chosen =
        owner_.Dialogs().ChooseColor(ColorButton_ColorSelect->ButtonColor(), owner_.ColorDialog_BkgColor.CustomColors);
    if (chosen)
        ColorButton_ColorSelect->SetButtonColor(*chosen);
}

void TParamsForm::ColorButton_ColorSelectColorChanged() {
    NotifyParamsChanged();
}

void TParamsForm::drawEntry(QPainter& ACanvas, const QRect& ARect, int AIndex, const QString& ACaption, bool ASelected,
                            const QComboBox* AList) const {
    const QPalette& pal = AList->palette();
    ACanvas.fillRect(ARect, ASelected ? pal.color(QPalette::Highlight) : pal.color(QPalette::Base));
    QFont font = ACanvas.font();
    font.setBold(AIndex == 0);
    ACanvas.setFont(font);
    ACanvas.setPen(ASelected ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text));
    const QRect text = ARect.adjusted(kCaptionIndent, 0, 0, 0);
    const QString shown = QFontMetrics(font).elidedText(ACaption, Qt::ElideRight, text.width());
    ACanvas.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

void TParamsForm::ComboBox_ColorEffectDrawItem(QPainter& ACanvas, const QRect& ARect, int AIndex, const QString& AText,
                                               bool ASelected) {
    drawEntry(ACanvas, ARect, AIndex, EffectCaptionOf(AText), ASelected, ComboBox_ColorEffect);
}

void TParamsForm::ComboBox_FringeModeDrawItem(QPainter& ACanvas, const QRect& ARect, int AIndex, const QString& AText,
                                              bool ASelected) {
    drawEntry(ACanvas, ARect, AIndex, AText, ASelected, ComboBox_FringeMode);
}

// ---------------------------------------------------------------------------
// Hover and double-clicks

void TParamsForm::Label_MouseEnter(QObject* Sender) {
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
    label->setPalette(QPalette());
    QFont f = label->font();
    f.setItalic(false);
    label->setFont(f);
}

void TParamsForm::Label_DblClick(QObject* Sender) {
    for (const TPresetSlider& p : presets_) {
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
        if (p.Slider->isEnabled())
            p.Slider->setFocus(Qt::OtherFocusReason);
        return;
    }
}

void TParamsForm::GroupBox_DblClick(QObject* Sender) {
    if (Sender == GroupBox_Contrast) {
        TrackBar_Contrast->setValue(TrackBar_Contrast->maximum());
        TrackBar_ContrastCenter->setValue((TrackBar_ContrastCenter->minimum() + TrackBar_ContrastCenter->maximum()) /
                                          2);
    } else if (Sender == GroupBox_Fringe) {
        TrackBar_Fringe->setValue((TrackBar_Fringe->minimum() + TrackBar_Fringe->maximum()) / 2);
        TrackBar_FringeWeight->setValue(TrackBar_FringeWeight->minimum());
    } else if (Sender == GroupBox_JPEGQuality) {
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
        if (static_cast<QMouseEvent*>(AEvent)->button() == Qt::LeftButton) {
            if (isPresetLabel(AWatched))
                owner_.RunGuarded([this, AWatched] { Label_DblClick(AWatched); });
            else
                owner_.RunGuarded([this, AWatched] { GroupBox_DblClick(AWatched); });
            return true;
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(AWatched, AEvent);
}

void TParamsForm::NotifyParamsChanged() {
    owner_.UpdateDstView();
}

} // namespace quadrata
