// The parameters window: every setting of the output filters, the JPEG
// quality and the three Exif texts written into saved files. The values live
// in the controls; the main window, saving and the settings file read them
// from here when they need them. A change of a filter setting rebuilds the
// main window's display image at once.
#pragma once

#include "Dialogs.h"
#include "FilterChain.h"
#include "ImagingTypes.h"
#include "Widgets.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QGroupBox;
class QLabel;
class QLineEdit;
class QSlider;
class QTabWidget;

namespace quadrata {

// What the parameters window needs from the window that owns it.
class TParamsFormHost {
public:
    // Runs a handler's work so that an error escaping it is reported.
    virtual void RunGuardedWork(const std::function<void()>& AWork) = 0;
    virtual TDialogs& Dialogs() = 0;
    // The colour chooser's custom colours, shared with the background colour.
    virtual const TCustomColors& CustomColors() const = 0;
    // Whether there is an output; the window opens on its Filter page then.
    virtual bool HasOutput() const = 0;
    // A filter setting changed: the display image is rebuilt.
    virtual void FilterParamsChanged() = 0;
    // A filter slider was let go: a display image reduced during the drag is finished.
    virtual void FilterSliderReleased() = 0;
    // The colour effect chosen in the window (a levelled one with its level).
    virtual void ColorEffectChosen(std::int32_t ACode) = 0;
    // The code last chosen in a levelled family (a family starts at its start level).
    virtual std::optional<std::int32_t> RememberedEffectCode(std::int32_t AFamilyCode) const = 0;
    // The window was shown or hidden.
    virtual void ParamsFormVisibilityChanged(bool AVisible) = 0;

protected:
    ~TParamsFormHost() = default;
};

class TParamsForm : public QWidget {
public:
    // Created hidden as a tool window of AParent; AHost receives the change
    // notifications and remembers each effect family's level.
    TParamsForm(QWidget* AParent, TParamsFormHost& AHost);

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
    // Sets every caption again in the current language (in English the
    // effects show the names the command line takes).
    void Retranslate();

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

    // The fringe colour, shown beside the mode list while the mode is Color;
    // a click chooses another.
    TColorButton* ColorButton_FringeColor = nullptr;

    // Each slider's value as a number beside it, in the slider's own units.
    QLabel* Label_ColorEffectValue = nullptr;
    QLabel* Label_ContrastValue = nullptr;
    QLabel* Label_ContrastCenterValue = nullptr;
    QLabel* Label_FringeValue = nullptr;
    QLabel* Label_FringeWeightValue = nullptr;
    QLabel* Label_JPEGQualityValue = nullptr;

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
    void ColorButton_FringeColorClick();
    void Label_MouseEnter(QObject* Sender);
    void Label_MouseLeave(QObject* Sender);
    void Label_DblClick(QObject* Sender);
    void GroupBox_DblClick(QObject* Sender);
    void ComboBox_ColorEffectDrawItem(QPainter& ACanvas, const QRect& ARect, int AIndex, const QString& AText,
                                      bool ASelected);
    void ComboBox_FringeModeDrawItem(QPainter& ACanvas, const QRect& ARect, int AIndex, const QString& AText,
                                     bool ASelected);
    void NotifyParamsChanged();

    // The effect code of the chosen entry of the effect list.
    std::int32_t ChosenEffectCode() const;

    // A slider's value in its own units: the effect level (0 low to 9 high),
    // the contrast strength (0 none to 40), the dividing level (0 to 255),
    // the fringe width (0 thin to 40 wide) and weight (0 light to 40
    // heavy), the JPEG quality (60 to 100).
    int SliderNumber(const QSlider* ASlider) const;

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
        QLabel* Value;
    };
    // Shows the slider's number beside it, and as a tooltip while it is dragged.
    void showSliderNumber(const TPresetSlider& APreset);
    void createControls();
    void FormCreate();
    // Widens the window when a page's groups need more than its width.
    void fitWidthToPages();
    void MarkPresetLabels(const TPresetSlider& APreset);
    const TPresetSlider* presetOf(const QSlider* ASlider) const;
    bool isPresetLabel(const QObject* AObject) const;
    void drawEntry(QPainter& ACanvas, const QRect& ARect, int AIndex, const QString& ACaption, bool ASelected,
                   const QComboBox* AList) const;

    TParamsFormHost& host_;
    std::vector<TPresetSlider> presets_;

public:
    // Whether the next show places the window beside the main window: until
    // it has been shown once or placed from the settings.
    void SetPlaceOnShow(bool APlace) { placeOnShow_ = APlace; }
    bool PlaceOnShow() const { return placeOnShow_; }

private:
    bool placeOnShow_ = true;
};

} // namespace quadrata
