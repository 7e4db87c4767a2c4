// User filter page: TRovodErProc::ApplyFilter with a 3 x 3 kernel and its divisor, started from
// one of the filter presets.
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QSpinBox>

#include <array>

#include "imaging/previews/previewpage.h"
#include "imaging/processing/iedialogparams.h"
#include "imaging/processing/iefilterpresets.h"
#include "imaging/processing/ieproc.h"

namespace imaging::previews {

namespace {

// Edits a 3 x 3 kernel and its divisor in spin boxes and applies the filter built from them. A
// chosen preset or a kept record fills the boxes, and the user can then change them by hand. The
// boxes are the only source for Apply and for the record; the preset list merely fills or names
// them. Filling is guarded by a flag, so that a whole kernel counts as one change.
class TUserFilterPage : public TPreviewPage {
public:
    TUserFilterPage() {
        QStringList names;
        for (int32_t i = 0; i < IEFilterPresetCount(); ++i) names << Tr(IEFilterPresetName(i).c_str());
        // The first preset that does something ("None" is first).
        const int first = IEFilterPresetCount() > 1 ? 1 : 0;
        fPreset = AddChoice(Tr("Preset"), names, first);
        auto* kernel = new QGridLayout;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                // A reference to the array slot, so the new box is stored by the assignment below.
                // Slots run row by row: row 1, column 2 is slot 5.
                QSpinBox*& s = fValues[size_t(r * 3 + c)];
                s = new QSpinBox;
                s->setObjectName(QStringLiteral("Value %1 %2").arg(r).arg(c));
                s->setRange(-255, 255);
                kernel->addWidget(s, r, c);
                connect(s, &QSpinBox::valueChanged, this, [this] { ValueChanged(); });
            }
        fDivisor = new QSpinBox;
        fDivisor->setObjectName(QStringLiteral("Divisor"));
        fDivisor->setRange(-1000, 1000);
        connect(fDivisor, &QSpinBox::valueChanged, this, [this] { ValueChanged(); });
        const int row = Grid()->rowCount();
        Grid()->addLayout(kernel, row, 1, 1, 2);
        auto* label = new QLabel(Tr("Divisor"));
        label->setBuddy(fDivisor);
        Grid()->addWidget(label, row + 1, 0);
        Grid()->addWidget(fDivisor, row + 1, 2);
        // A preset fills the kernel; it is registered after the preset's own reset, so Reset shows
        // the preset's values.
        connect(fPreset, &QComboBox::currentIndexChanged, this, [this](int i) { ShowPreset(i); });
        // Needed besides the connection above: resetting the list to the index it already has
        // emits no index change, and kernel values edited by hand would stay.
        AddReset([this] { ShowPreset(fPreset->currentIndex()); });
        // The list got its first index before the connection existed, so the kernel is filled
        // here, once all nine boxes and the divisor have been created.
        ShowPreset(first);
        Keep([this](const TIPDialogParams& P) { ShowFilter(P.USERFILTER_Values); },
             [this](TIPDialogParams& P) { P.USERFILTER_Values = Filter(); });
    }
    QString Title() const override { return Tr("User filter"); }
    void Apply(TRovodErProc& Proc) const override { Proc.ApplyFilter(Filter()); }

private:
    TGraphFilter Filter() const {
        TGraphFilter filter;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) filter.Values[r][c] = fValues[size_t(r * 3 + c)]->value();
        filter.Divisor = fDivisor->value();
        return filter;
    }
    void ShowPreset(int Index) {
        // Index -1 means that no preset is selected, as after a kept kernel that matches none; the
        // boxes then keep their values and no change is reported.
        if (Index < 0 || Index >= IEFilterPresetCount()) return;
        FillKernel(IEFilterPreset(Index));
        Changed();
    }
    // A kept kernel; the preset list names it when it is one of them, else shows none.
    void ShowFilter(const TGraphFilter& Filter) {
        FillKernel(Filter);
        int match = -1;
        for (int32_t i = 0; i < IEFilterPresetCount() && match < 0; ++i)
            if (IEFilterPreset(i) == Filter) match = i;
        // Without the blocker the new index would run ShowPreset, which refills the boxes and
        // reports a change while a record is only being shown.
        const QSignalBlocker quiet(fPreset);
        fPreset->setCurrentIndex(match);
    }
    void FillKernel(const TGraphFilter& Filter) {
        // Each setValue that alters a box calls ValueChanged at once; the flag silences up to ten
        // such calls, and the caller decides whether to report the change.
        fFilling = true;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) fValues[size_t(r * 3 + c)]->setValue(Filter.Values[r][c]);
        fDivisor->setValue(Filter.Divisor);
        fFilling = false;
    }
    void ValueChanged() {
        // Edits by hand get through here and leave the preset list as it is, even if the kernel no
        // longer equals the preset named.
        if (!fFilling) Changed();
    }

    QComboBox* fPreset;
    std::array<QSpinBox*, 9> fValues{};
    QSpinBox* fDivisor;
    bool fFilling = false;
};

} // namespace

std::unique_ptr<TPreviewPage> MakeUserFilterPage(QSize) { return std::make_unique<TUserFilterPage>(); }

} // namespace imaging::previews
