// The parameters window: every setting of the output filters, the JPEG
// quality and the three Exif texts written into saved files. The values live
// in the controls; the main window, saving and the settings file read them
// from here when they need them. A change of a filter setting rebuilds the
// main window's display image at once.
#pragma once

#include "Dialogs.h"
#include "FilterChain.h"
#include "ImagingTypes.h"

#include <QAbstractItemDelegate>
#include <QComboBox>
#include <QPushButton>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>

class QGroupBox;
class QLabel;
class QLineEdit;
class QSlider;
class QTabWidget;

namespace quadrata {

class TForm1;

// How one entry of an owner-drawn list is drawn: the entry's index and text,
// the rectangle, and whether it is drawn highlighted.
using TDrawItemEvent = std::function<void(QPainter&, const QRect&, int, const QString&, bool)>;

// A drop-down list whose entries (in the list and on its face) are drawn by
// its owner, with a fixed entry height.
class TOwnerDrawComboBox : public QComboBox {
public:
    TOwnerDrawComboBox(QWidget* AParent, int AItemHeight);
    TDrawItemEvent OnDrawItem;
    int ItemHeight() const { return itemHeight_; }

protected:
    void paintEvent(QPaintEvent* AEvent) override;

private:
    int itemHeight_;
};

// A button that shows its colour in a small square and lets the user choose
// another through the colour chooser.
class TColorButton : public QPushButton {
public:
    explicit TColorButton(QWidget* AParent);
    TColor ButtonColor() const { return color_; }
    // Sets the colour; OnColorChanged runs when it differs from the old one.
    void SetButtonColor(TColor AColor);
    std::function<void()> OnColorChanged;

protected:
    void paintEvent(QPaintEvent* AEvent) override;

private:
    TColor color_ = clWhite;
};

class TParamsForm : public QWidget {
public:
    // Created hidden; AOwner receives the change notifications and keeps
    // the colour-effect commands whose Tags remember each family's level.
    explicit TParamsForm(TForm1& AOwner);

    // --- what other parts read ---
    // The filter record; EffectCode is left for the caller to set.
    TFilterParams ReadFilterParams() const;
    std::uint8_t GetJPEGQuality() const;
    std::string Copyright() const;
    std::string Software() const;
    std::string Artist() const;
    void SetCopyright(const std::string& AText);
    void SetArtist(const std::string& AText);
    // Whether the user is dragging the handle of one of the filter sliders.
    bool SliderDragging() const;
    void ShowFilterPage();
    void ShowSavePage();

    // --- controls ---
    QTabWidget* PageControl = nullptr;
    QWidget* TabSheetFilter = nullptr;
    QWidget* TabSheetSave = nullptr;

    QGroupBox* GroupBox_ColorEffect = nullptr;
    TOwnerDrawComboBox* ComboBox_ColorEffect = nullptr;
    QSlider* TrackBar_ColorEffect = nullptr;
    QLabel* Label_ColorEffectHigh = nullptr;
    QLabel* Label_ColorEffectMid = nullptr;
    QLabel* Label_ColorEffectLow = nullptr;
    TColorButton* ColorButton_ColorSelect = nullptr;

    QGroupBox* GroupBox_Contrast = nullptr;
    QLabel* Label_ContrastIntensity = nullptr;
    QLabel* Label_ContrastDivision = nullptr;
    QSlider* TrackBar_Contrast = nullptr;
    QLabel* Label_ContrastHigh = nullptr;
    QLabel* Label_ContrastMid = nullptr;
    QLabel* Label_ContrastNone = nullptr;
    QSlider* TrackBar_ContrastCenter = nullptr;
    QLabel* Label_ContrastCenterHigh = nullptr;
    QLabel* Label_ContrastCenterMid = nullptr;
    QLabel* Label_ContrastCenterLow = nullptr;

    QGroupBox* GroupBox_Fringe = nullptr;
    TOwnerDrawComboBox* ComboBox_FringeMode = nullptr;
    QSlider* TrackBar_Fringe = nullptr;
    QLabel* Label_FringeWide = nullptr;
    QLabel* Label_FringeMid = nullptr;
    QLabel* Label_FringeThin = nullptr;
    QSlider* TrackBar_FringeWeight = nullptr;
    QLabel* Label_FringeHeavy = nullptr;
    QLabel* Label_FringeMid2 = nullptr;
    QLabel* Label_FringeLight = nullptr;

    // The fringe's target colour, chosen through the colour chooser.
    TColorDialog ColorDialog_Fringe{clBlack, {}};

    QGroupBox* GroupBox_JPEGQuality = nullptr;
    QSlider* TrackBar_JPEGQuality = nullptr;
    QLabel* Label_JPEGQualityHigh = nullptr;
    QLabel* Label_JPEGQualityMid = nullptr;
    QLabel* Label_JPEGQualityLow = nullptr;

    QGroupBox* GroupBox_Exif = nullptr;
    QLineEdit* LabeledEdit_Software = nullptr;
    QLineEdit* LabeledEdit_Copyright = nullptr;
    QLineEdit* LabeledEdit_Artist = nullptr;

    // --- handlers ---
    void TrackBar_ColorEffectChange();
    void TrackBar_ContrastChange();
    void TrackBar_ContrastCenterChange();
    void TrackBar_FringeChange();
    void TrackBar_FringeWeightChange();
    void TrackBar_JPEGQualityChange();
    void ComboBox_ColorEffectChange();
    void ComboBox_FringeModeChange();
    void ColorButton_ColorSelectClick();
    void ColorButton_ColorSelectColorChanged();
    void Label_MouseEnter(QObject* Sender);
    void Label_MouseLeave(QObject* Sender);
    void Label_DblClick(QObject* Sender);
    void GroupBox_DblClick(QObject* Sender);
    void ComboBox_ColorEffectDrawItem(QPainter& ACanvas, const QRect& ARect, int AIndex, const QString& AText,
                                      bool ASelected);
    void ComboBox_FringeModeDrawItem(QPainter& ACanvas, const QRect& ARect, int AIndex, const QString& AText,
                                     bool ASelected);
    void NotifyParamsChanged();

    // The effect code of a list entry: the number before ";", 0 when there is none.
    static std::int32_t EffectCodeOf(const QString& AEntry);
    // The text of a list entry after its first ";" (the whole entry without one).
    static QString EffectCaptionOf(const QString& AEntry);

protected:
    void showEvent(QShowEvent* AEvent) override;
    void hideEvent(QHideEvent* AEvent) override;
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    // A slider with the three labels marking its Max, middle and Min positions.
    struct TPresetSlider {
        QSlider* Slider;
        QLabel* AtMax;
        QLabel* AtMid;
        QLabel* AtMin;
    };
    void createControls();
    void FormCreate();
    void MarkPresetLabels(const TPresetSlider& APreset);
    const TPresetSlider* presetOf(const QSlider* ASlider) const;
    bool isPresetLabel(const QObject* AObject) const;
    void drawEntry(QPainter& ACanvas, const QRect& ARect, int AIndex, const QString& ACaption, bool ASelected,
                   const QComboBox* AList) const;

    TForm1& owner_;
    std::vector<TPresetSlider> presets_;
    bool centreOnShow_ = true;
};

} // namespace quadrata
