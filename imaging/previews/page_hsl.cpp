// HSL page: TRovodErProc::HSLvar (hue in degrees, saturation and luminosity in percent).
#include <QSpinBox>

#include "imaging/previews/previewpage.h"
#include "imaging/processing/iedialogparams.h"
#include "imaging/processing/ieproc.h"

namespace imaging::previews {

namespace {

// Shifts hue, saturation and luminosity by the values of three spin boxes, which all start at 0.
// Each box is tied to its own field of the record, and Apply passes the three values on as they
// stand, without scaling.
class THSLPage : public TPreviewPage {
public:
    THSLPage() {
        // Half a turn each way reaches every hue, since -180 and 180 degrees meet at the same one.
        fHue = AddValue(Tr("Hue"), -180, 180, 0);
        fSaturation = AddValue(Tr("Saturation"), -100, 100, 0);
        fLuminosity = AddValue(Tr("Luminosity"), -100, 100, 0);
        Keep(fHue, &TIPDialogParams::HSL_H);
        Keep(fSaturation, &TIPDialogParams::HSL_S);
        Keep(fLuminosity, &TIPDialogParams::HSL_L);
    }
    QString Title() const override { return Tr("HSL"); }
    void Apply(TRovodErProc& Proc) const override {
        Proc.HSLvar(fHue->value(), fSaturation->value(), fLuminosity->value());
    }

private:
    QSpinBox *fHue, *fSaturation, *fLuminosity;
};

} // namespace

std::unique_ptr<TPreviewPage> MakeHSLPage(QSize) { return std::make_unique<THSLPage>(); }

} // namespace imaging::previews
