// RGB page: TRovodErProc::IntensityRGBAll (an offset per channel).
#include <QSpinBox>

#include "imaging/previews/previewpage.h"
#include "imaging/processing/iedialogparams.h"
#include "imaging/processing/ieproc.h"

namespace imaging::previews {

namespace {

// Adds an offset to each of the red, green and blue channels, taken from three spin boxes that
// start at 0 and are tied to the record's fields.
class TRGBPage : public TPreviewPage {
public:
    TRGBPage() {
        // The range spans a whole 8-bit channel either way: 255 takes a level of 0 to 255, and
        // -255 takes 255 to 0.
        fRed = AddValue(Tr("Red"), -255, 255, 0);
        fGreen = AddValue(Tr("Green"), -255, 255, 0);
        fBlue = AddValue(Tr("Blue"), -255, 255, 0);
        Keep(fRed, &TIPDialogParams::RGB_R);
        Keep(fGreen, &TIPDialogParams::RGB_G);
        Keep(fBlue, &TIPDialogParams::RGB_B);
    }
    QString Title() const override { return Tr("RGB"); }
    void Apply(TRovodErProc& Proc) const override { Proc.IntensityRGBAll(fRed->value(), fGreen->value(), fBlue->value()); }

private:
    QSpinBox *fRed, *fGreen, *fBlue;
};

} // namespace

std::unique_ptr<TPreviewPage> MakeRGBPage(QSize) { return std::make_unique<TRGBPage>(); }

} // namespace imaging::previews
