// HSV page: TRovodErProc::HSVvar.
#include <QSpinBox>

#include "imaging/previews/previewpage.h"
#include "imaging/processing/iedialogparams.h"
#include "imaging/processing/ieproc.h"

namespace imaging::previews {

namespace {

// Shifts hue, saturation and value by three spin boxes that start at 0 and are each tied to a
// field of the record.
class THSVPage : public TPreviewPage {
public:
    THSVPage() {
        fHue = AddValue(Tr("Hue"), -180, 180, 0);
        fSaturation = AddValue(Tr("Saturation"), -100, 100, 0);
        fValue = AddValue(Tr("Value"), -100, 100, 0);
        // These are the record's HSV fields, separate from the HSL ones, so the settings of one
        // page do not carry over to the other.
        Keep(fHue, &TIPDialogParams::HSV_H);
        Keep(fSaturation, &TIPDialogParams::HSV_S);
        Keep(fValue, &TIPDialogParams::HSV_V);
    }
    QString Title() const override { return Tr("HSV"); }
    void Apply(TRovodErProc& Proc) const override { Proc.HSVvar(fHue->value(), fSaturation->value(), fValue->value()); }

private:
    QSpinBox *fHue, *fSaturation, *fValue;
};

} // namespace

std::unique_ptr<TPreviewPage> MakeHSVPage(QSize) { return std::make_unique<THSVPage>(); }

} // namespace imaging::previews
