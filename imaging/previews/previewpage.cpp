// The page base: rows of labelled controls, each remembering its value for Reset.
#include "imaging/previews/previewpage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

#include "imaging/processing/iedialogparams.h"
#include "platform/ui/gettext.h"

namespace imaging::previews {

QString Tr(const char* Text) { return platform::GetText(QString::fromUtf8(Text)); }

TPreviewPage::TPreviewPage() {
    auto* outer = new QVBoxLayout(this);
    fGrid = new QGridLayout;
    // The middle column takes the spare width, so sliders grow while labels and spin boxes keep
    // theirs; the stretch below holds the rows at the top.
    fGrid->setColumnStretch(1, 1);
    outer->addLayout(fGrid);
    outer->addStretch(1);
}

void TPreviewPage::Reset() {
    // Order matters: the controls first take the values they were made with, then the record's
    // defaults overwrite those that were registered with Keep. Swapped, the record's defaults
    // would be lost.
    for (const auto& reset : fResets) reset();
    Load(TIPDialogParams());
}

void TPreviewPage::Load(const TIPDialogParams& Params) {
    // Setting a control to a new value emits its signal, so a Load after OnChange is set reports
    // changes just as the user's own edits do.
    for (const auto& load : fLoads) load(Params);
}

void TPreviewPage::Store(TIPDialogParams& Params) const {
    for (const auto& store : fStores) store(Params);
}

// The two lists grow together and run in the order of registration. The functions hold plain
// pointers to the controls, so these must live as long as the page.
void TPreviewPage::Keep(std::function<void(const TIPDialogParams&)> Load, std::function<void(TIPDialogParams&)> Store) {
    fLoads.push_back(std::move(Load));
    fStores.push_back(std::move(Store));
}

// A value out of the control's range (a record from a file, or made for a larger picture) shows
// as the nearest value the control has.
void TPreviewPage::Keep(QSpinBox* Spin, int32_t TIPDialogParams::*Field) {
    Keep([Spin, Field](const TIPDialogParams& P) { Spin->setValue(P.*Field); },
         [Spin, Field](TIPDialogParams& P) { P.*Field = Spin->value(); });
}

void TPreviewPage::Keep(QDoubleSpinBox* Spin, double TIPDialogParams::*Field) {
    Keep([Spin, Field](const TIPDialogParams& P) { Spin->setValue(P.*Field); },
         [Spin, Field](TIPDialogParams& P) { P.*Field = Spin->value(); });
}

void TPreviewPage::Keep(QCheckBox* Check, bool TIPDialogParams::*Field) {
    Keep([Check, Field](const TIPDialogParams& P) { Check->setChecked(P.*Field); },
         [Check, Field](TIPDialogParams& P) { P.*Field = Check->isChecked(); });
}

void TPreviewPage::Keep(QComboBox* Combo, int32_t TIPDialogParams::*Field) {
    // Clamped by hand because QComboBox answers an index out of range by selecting nothing. With
    // three items, 7 becomes 2 and -1 becomes 0. The box must have its items by then, or the upper
    // bound falls below the lower.
    Keep([Combo, Field](const TIPDialogParams& P) { Combo->setCurrentIndex(std::clamp(P.*Field, 0, Combo->count() - 1)); },
         [Combo, Field](TIPDialogParams& P) { P.*Field = Combo->currentIndex(); });
}

void TPreviewPage::KeepPlacement(const std::array<QSpinBox*, 4>& Spins,
                                 const std::array<int32_t TIPDialogParams::*, 4>& Fields,
                                 bool TIPDialogParams::*Automatic) {
    // The page's own placement is whatever the spin boxes hold at this moment, so they must
    // already carry the values for this picture. Both functions below keep their own copy of it.
    std::array<int, 4> own{};
    for (size_t i = 0; i < 4; ++i) own[i] = Spins[i]->value();
    Keep(
        [=](const TIPDialogParams& P) {
            for (size_t i = 0; i < 4; ++i) Spins[i]->setValue(P.*Automatic ? own[i] : P.*Fields[i]);
        },
        [=](TIPDialogParams& P) {
            // One differing control is enough to make the placement a manual one. With own at 0,
            // 0, 640, 480 and the width changed to 600, the flag is cleared and all four values
            // are stored.
            bool automatic = true;
            for (size_t i = 0; i < 4; ++i) automatic = automatic && Spins[i]->value() == own[i];
            P.*Automatic = automatic;
            // An automatic placement leaves the stored one as it was.
            if (!automatic)
                for (size_t i = 0; i < 4; ++i) P.*Fields[i] = Spins[i]->value();
        });
}

QSpinBox* TPreviewPage::AddValue(const QString& Label, int Min, int Max, int Default) {
    // Read once, before the row's widgets go in: adding the first one raises the count, and the
    // next would land a row lower.
    const int row = fGrid->rowCount();
    auto* slider = new QSlider(Qt::Horizontal);
    auto* spin = new QSpinBox;
    for (auto* w : {static_cast<QWidget*>(slider), static_cast<QWidget*>(spin)}) w->setObjectName(Label);
    // The range goes in before the value, which Qt cuts to the current range. A new spin box ends
    // at 99, so a default of 200 would otherwise become 99.
    slider->setRange(Min, Max);
    spin->setRange(Min, Max);
    slider->setValue(Default);
    spin->setValue(Default);
    // The slider reports when it is let go, so that a drag does not run the operation at each step.
    slider->setTracking(false);
    // The slider only passes its value to the spin box, and the spin box's handler alone calls
    // Changed, so a move of either control is reported once.
    connect(slider, &QSlider::valueChanged, spin, &QSpinBox::setValue);
    connect(spin, &QSpinBox::valueChanged, this, [this, slider](int v) {
        {
            // Blocks the slider's signal while it follows, so the value is not sent back to the
            // spin box it came from.
            const QSignalBlocker quiet(slider);
            slider->setValue(v);
        }
        Changed();
    });
    auto* label = new QLabel(Label);
    label->setBuddy(spin);
    fGrid->addWidget(label, row, 0);
    fGrid->addWidget(slider, row, 1);
    fGrid->addWidget(spin, row, 2);
    // Setting the spin box is enough, as the slider follows through the connection above.
    AddReset([spin, Default] { spin->setValue(Default); });
    return spin;
}

QDoubleSpinBox* TPreviewPage::AddNumber(const QString& Label, double Min, double Max, double Default, int Decimals) {
    const int row = fGrid->rowCount();
    auto* spin = new QDoubleSpinBox;
    spin->setObjectName(Label);
    // Decimals come first because the box rounds its range and value to them: at the default of
    // two, 0.001 would turn into 0.
    spin->setDecimals(Decimals);
    spin->setRange(Min, Max);
    spin->setValue(Default);
    connect(spin, &QDoubleSpinBox::valueChanged, this, [this] { Changed(); });
    auto* label = new QLabel(Label);
    label->setBuddy(spin);
    fGrid->addWidget(label, row, 0);
    // Column 2 lines the box up with those of AddValue; the slider's column stays empty.
    fGrid->addWidget(spin, row, 2);
    AddReset([spin, Default] { spin->setValue(Default); });
    return spin;
}

QCheckBox* TPreviewPage::AddCheck(const QString& Label, bool Default) {
    auto* check = new QCheckBox(Label);
    check->setObjectName(Label);
    check->setChecked(Default);
    connect(check, &QCheckBox::toggled, this, [this] { Changed(); });
    fGrid->addWidget(check, fGrid->rowCount(), 0, 1, 3);
    AddReset([check, Default] { check->setChecked(Default); });
    return check;
}

QComboBox* TPreviewPage::AddChoice(const QString& Label, const QStringList& Items, int Default) {
    const int row = fGrid->rowCount();
    auto* combo = new QComboBox;
    combo->setObjectName(Label);
    combo->addItems(Items);
    // Must follow addItems, since an index without an item selects nothing. The signal is
    // connected after this, so building the row reports no change.
    combo->setCurrentIndex(Default);
    connect(combo, &QComboBox::currentIndexChanged, this, [this] { Changed(); });
    auto* label = new QLabel(Label);
    label->setBuddy(combo);
    fGrid->addWidget(label, row, 0);
    fGrid->addWidget(combo, row, 1, 1, 2);
    AddReset([combo, Default] { combo->setCurrentIndex(Default); });
    return combo;
}

} // namespace imaging::previews
