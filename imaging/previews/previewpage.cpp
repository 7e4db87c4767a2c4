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

#include "platform/ui/gettext.h"

namespace imaging::previews {

QString Tr(const char* Text) { return platform::GetText(QString::fromUtf8(Text)); }

TPreviewPage::TPreviewPage() {
    auto* outer = new QVBoxLayout(this);
    fGrid = new QGridLayout;
    fGrid->setColumnStretch(1, 1);
    outer->addLayout(fGrid);
    outer->addStretch(1);
}

void TPreviewPage::Reset() {
    for (const auto& reset : fResets) reset();
}

QSpinBox* TPreviewPage::AddValue(const QString& Label, int Min, int Max, int Default) {
    const int row = fGrid->rowCount();
    auto* slider = new QSlider(Qt::Horizontal);
    auto* spin = new QSpinBox;
    for (auto* w : {static_cast<QWidget*>(slider), static_cast<QWidget*>(spin)}) w->setObjectName(Label);
    slider->setRange(Min, Max);
    spin->setRange(Min, Max);
    slider->setValue(Default);
    spin->setValue(Default);
    // The slider reports when it is let go, so that a drag does not run the operation at each step.
    slider->setTracking(false);
    connect(slider, &QSlider::valueChanged, spin, &QSpinBox::setValue);
    connect(spin, &QSpinBox::valueChanged, this, [this, slider](int v) {
        {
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
    AddReset([spin, Default] { spin->setValue(Default); });
    return spin;
}

QDoubleSpinBox* TPreviewPage::AddNumber(const QString& Label, double Min, double Max, double Default, int Decimals) {
    const int row = fGrid->rowCount();
    auto* spin = new QDoubleSpinBox;
    spin->setObjectName(Label);
    spin->setDecimals(Decimals);
    spin->setRange(Min, Max);
    spin->setValue(Default);
    connect(spin, &QDoubleSpinBox::valueChanged, this, [this] { Changed(); });
    auto* label = new QLabel(Label);
    label->setBuddy(spin);
    fGrid->addWidget(label, row, 0);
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
