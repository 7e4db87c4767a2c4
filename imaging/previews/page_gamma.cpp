// Gamma page: TRovodErProc::GammaCorrect on the channels checked.
#include <QCheckBox>
#include <QDoubleSpinBox>

#include "imaging/previews/previewpage.h"
#include "imaging/processing/iedialogparams.h"
#include "imaging/processing/ieproc.h"

namespace imaging::previews {

namespace {

// Corrects the picture with one gamma value, applied to the channels whose boxes are checked when
// Apply runs. At the start the value is 1 and all three channels are checked.
class TGammaPage : public TPreviewPage {
public:
    TGammaPage() {
        // The range begins at 0.01, which keeps zero and negative gammas from reaching the
        // operation.
        fGamma = AddNumber(Tr("Gamma"), 0.01, 5, 1, 2);
        fRed = AddCheck(Tr("Red"), true);
        fGreen = AddCheck(Tr("Green"), true);
        fBlue = AddCheck(Tr("Blue"), true);
        // Only the gamma is tied to the record; the channel checks live in the page alone.
        Keep(fGamma, &TIPDialogParams::GAMMACORRECTION_Value);
    }
    QString Title() const override { return Tr("Gamma correction"); }
    void Apply(TRovodErProc& Proc) const override {
        TIEChannels channels;
        if (fRed->isChecked()) channels.Include(TIEChannel::iecRed);
        if (fGreen->isChecked()) channels.Include(TIEChannel::iecGreen);
        if (fBlue->isChecked()) channels.Include(TIEChannel::iecBlue);
        Proc.GammaCorrect(fGamma->value(), channels);
    }

private:
    QDoubleSpinBox* fGamma;
    QCheckBox *fRed, *fGreen, *fBlue;
};

} // namespace

std::unique_ptr<TPreviewPage> MakeGammaPage(QSize) { return std::make_unique<TGammaPage>(); }

} // namespace imaging::previews
