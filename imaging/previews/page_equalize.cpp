// Equalize page: TRovodErProc::HistAutoEqualize, or HistEqualize between two grey thresholds.
#include <QCheckBox>
#include <QSpinBox>

#include "imaging/previews/previewpage.h"
#include "imaging/processing/iedialogparams.h"
#include "imaging/processing/ieproc.h"

namespace imaging::previews {

namespace {

class TEqualizePage : public TPreviewPage {
public:
    TEqualizePage() {
        fAutomatic = AddCheck(Tr("Automatic"), true);
        fLow = AddValue(Tr("Low threshold"), 0, 255, 0);
        fHigh = AddValue(Tr("High threshold"), 0, 255, 255);
        // The thresholds are grey levels here; the record keeps them as colours.
        Keep(fAutomatic, &TIPDialogParams::EQUALIZATION_EqualizeButton);
        Keep([this](const TIPDialogParams& P) { fLow->setValue(Grey(P.EQUALIZATION_ThresholdDown)); },
             [this](TIPDialogParams& P) { P.EQUALIZATION_ThresholdDown = GreyColour(fLow->value()); });
        Keep([this](const TIPDialogParams& P) { fHigh->setValue(Grey(P.EQUALIZATION_ThresholdUp)); },
             [this](TIPDialogParams& P) { P.EQUALIZATION_ThresholdUp = GreyColour(fHigh->value()); });
    }
    QString Title() const override { return Tr("Equalize"); }
    void Apply(TRovodErProc& Proc) const override {
        if (fAutomatic->isChecked()) {
            Proc.HistAutoEqualize();
            return;
        }
        Proc.HistEqualize(GreyColour(fLow->value()), GreyColour(fHigh->value()));
    }

private:
    static TRGB GreyColour(int Level) {
        const auto v = uint8_t(Level);
        return TRGB{v, v, v};
    }
    // A colour from elsewhere (a record from a file) as the mean of its channels.
    static int Grey(TRGB C) { return (int(C.r) + C.g + C.b) / 3; }

    QCheckBox* fAutomatic;
    QSpinBox *fLow, *fHigh;
};

} // namespace

std::unique_ptr<TPreviewPage> MakeEqualizePage(QSize) { return std::make_unique<TEqualizePage>(); }

} // namespace imaging::previews
