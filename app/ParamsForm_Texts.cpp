// TParamsForm: every caption of the parameters window in the interface's
// language (set on creation and again when the language changes).
#include "ParamsForm.h"

#include "Application.h"
#include "ColorEffects.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>

#include <algorithm>

namespace quadrata {

// Every source text is Japanese and is looked up in the "Params" context. QT_TRANSLATE_NOOP only
// marks the texts for extraction; the lookup happens in `text`. A text with no translation shows
// its Japanese source.
void TParamsForm::Retranslate() {
    const auto text = [](const char* ASource) { return QCoreApplication::translate("Params", ASource); };
    setWindowTitle(text(QT_TRANSLATE_NOOP("Params", "オプション")) + QStringLiteral(": ") + AppTitle());
    // Each tab is found by indexOf, so the captions stay correct whatever order the tabs are in.
    PageControl->setTabText(PageControl->indexOf(TabSheetFilter), text(QT_TRANSLATE_NOOP("Params", "フィルター")));
    PageControl->setTabText(PageControl->indexOf(TabSheetSave), text(QT_TRANSLATE_NOOP("Params", "保存")));
    const std::pair<QGroupBox*, const char*> groups[] = {
        {GroupBox_ColorEffect, QT_TRANSLATE_NOOP("Params", "色効果")},
        {GroupBox_Contrast, QT_TRANSLATE_NOOP("Params", "コントラスト")},
        {GroupBox_Fringe, QT_TRANSLATE_NOOP("Params", "縁取り")},
        {GroupBox_JPEGQuality, QT_TRANSLATE_NOOP("Params", "JPEG 画質")},
        {GroupBox_Exif, QT_TRANSLATE_NOOP("Params", "Exif")},
    };
    for (const auto& [group, caption] : groups)
        group->setTitle(text(caption));
    // These five shared texts are reused by several labels below, so each needs only one
    // translation.
    const char* const strong = QT_TRANSLATE_NOOP("Params", "強");
    const char* const middle = QT_TRANSLATE_NOOP("Params", "中");
    const char* const weak = QT_TRANSLATE_NOOP("Params", "弱");
    const char* const high = QT_TRANSLATE_NOOP("Params", "高");
    const char* const low = QT_TRANSLATE_NOOP("Params", "低");
    const std::pair<QLabel*, const char*> labels[] = {
        {Label_ColorEffectHigh, strong},
        {Label_ColorEffectMid, middle},
        {Label_ColorEffectLow, weak},
        {Label_ContrastIntensity, QT_TRANSLATE_NOOP("Params", "強さ")},
        {Label_ContrastDivision, QT_TRANSLATE_NOOP("Params", "境目")},
        {Label_ContrastHigh, strong},
        {Label_ContrastMid, middle},
        {Label_ContrastNone, QT_TRANSLATE_NOOP("Params", "なし")},
        {Label_ContrastCenterHigh, high},
        {Label_ContrastCenterMid, middle},
        {Label_ContrastCenterLow, low},
        {Label_FringeWide, QT_TRANSLATE_NOOP("Params", "広")},
        {Label_FringeMid, middle},
        {Label_FringeThin, QT_TRANSLATE_NOOP("Params", "狭")},
        {Label_FringeHeavy, QT_TRANSLATE_NOOP("Params", "濃")},
        {Label_FringeMid2, middle},
        {Label_FringeLight, QT_TRANSLATE_NOOP("Params", "淡")},
        {Label_JPEGQualityHigh, high},
        {Label_JPEGQualityMid, middle},
        {Label_JPEGQualityLow, low},
    };
    for (const auto& [label, caption] : labels)
        label->setText(text(caption));
    const std::pair<QLineEdit*, const char*> edits[] = {
        {LabeledEdit_Software, QT_TRANSLATE_NOOP("Params", "ソフトウェア:")},
        {LabeledEdit_Copyright, QT_TRANSLATE_NOOP("Params", "著作権:")},
        {LabeledEdit_Artist, QT_TRANSLATE_NOOP("Params", "作者:")},
    };
    // Each edit's caption label is found through the Exif form layout, and the caption is skipped
    // if the layout or label is not there.
    for (const auto& [edit, caption] : edits)
        if (auto* form = qobject_cast<QFormLayout*>(GroupBox_Exif->layout()))
            if (auto* label = qobject_cast<QLabel*>(form->labelForField(edit)))
                label->setText(text(caption));
    const char* const fringeModes[] = {QT_TRANSLATE_NOOP("Params", "なし"), QT_TRANSLATE_NOOP("Params", "色"),
                                       QT_TRANSLATE_NOOP("Params", "モノクロ")};
    // This loop is bounded by both the item count and the caption count, so neither list can run
    // past the other.
    for (int i = 0; i < ComboBox_FringeMode->count() && i < int(std::size(fringeModes)); ++i)
        ComboBox_FringeMode->setItemText(i, text(fringeModes[i]));
    // The effects by code; English shows the names the command line takes,
    // and an effect missing here shows that name in either language.
    static constexpr std::pair<std::int32_t, const char*> kEffectCaptions[] = {
        {ceNone, QT_TRANSLATE_NOOP("Params", "なし")},
        {ceMonochrome, QT_TRANSLATE_NOOP("Params", "白黒")},
        {ceVivid, QT_TRANSLATE_NOOP("Params", "鮮やか")},
        {ceMattari, QT_TRANSLATE_NOOP("Params", "まったり")},
        {ceMiyabi, QT_TRANSLATE_NOOP("Params", "みやび")},
        {ceSepia, QT_TRANSLATE_NOOP("Params", "セピア")},
        {ceUguisu, QT_TRANSLATE_NOOP("Params", "鶯")},
        {ceDeepOcean, QT_TRANSLATE_NOOP("Params", "深海")},
        {ceColorSelection, QT_TRANSLATE_NOOP("Params", "色の選択")},
        {ceDeepRed, QT_TRANSLATE_NOOP("Params", "深い赤")},
        {ceDeepGreen, QT_TRANSLATE_NOOP("Params", "深い緑")},
        {ceDeepBlue, QT_TRANSLATE_NOOP("Params", "深い青")},
        {ceDeepYellow, QT_TRANSLATE_NOOP("Params", "深い黄")},
        {ceNegative, QT_TRANSLATE_NOOP("Params", "ネガ")},
        {ceRotationRGB, QT_TRANSLATE_NOOP("Params", "色の回転 (R<G<B)")},
        {ceRotationBGR, QT_TRANSLATE_NOOP("Params", "色の回転 (R>G>B)")},
        {ceMix2Others, QT_TRANSLATE_NOOP("Params", "他の2色を混ぜる")},
    };
    // Each item is matched by the effect code stored in its data. An effect with no caption here
    // falls back to its table name, and an effect with neither keeps its current text.
    for (int i = 0; i < ComboBox_ColorEffect->count(); ++i) {
        const std::int32_t code = ComboBox_ColorEffect->itemData(i).toInt();
        const auto* known = std::find_if(std::begin(kEffectCaptions), std::end(kEffectCaptions),
                                         [code](const auto& AEntry) { return AEntry.first == code; });
        if (known != std::end(kEffectCaptions))
            ComboBox_ColorEffect->setItemText(i, text(known->second));
        else if (const TColorEffectInfo* effect = FindColorEffect(code))
            ComboBox_ColorEffect->setItemText(i, QString::fromLatin1(effect->Name));
    }
    // Longer or shorter captions: the window keeps every group in view.
    fitWidthToPages();
}

} // namespace quadrata
