// Wave page: TRovodErProc::Wave, rings around the picture's centre.
#include <QCheckBox>
#include <QSpinBox>

#include "imaging/previews/previewpage.h"
#include "imaging/processing/iedialogparams.h"
#include "imaging/processing/ieproc.h"

namespace imaging::previews {

namespace {

// The spin boxes and the check box are both the user's controls and the only store of the page's
// values; nothing is cached beside them, so Apply and the dialog's record read the same state.
class TWavePage : public TPreviewPage {
public:
    TWavePage() {
        fAmplitude = AddValue(Tr("Amplitude"), 0, 100, 10);
        fWavelength = AddValue(Tr("Wavelength"), 1, 100, 10);
        fPhase = AddValue(Tr("Phase"), 0, 359, 0);
        fReflective = AddCheck(Tr("Reflective"), false);
        // Keep runs after the control exists because it captures the pointer. It also adds the
        // record's default to what Reset restores.
        Keep(fAmplitude, &TIPDialogParams::WAVE_Amplitude);
        Keep(fWavelength, &TIPDialogParams::WAVE_WaveLength);
        Keep(fPhase, &TIPDialogParams::WAVE_Phase);
        Keep(fReflective, &TIPDialogParams::WAVE_Reflect);
    }
    QString Title() const override { return Tr("Wave"); }
    void Apply(TRovodErProc& Proc) const override {
        // The ranges set in the constructor bound these arguments, so the wavelength is never
        // below 1.
        Proc.Wave(fAmplitude->value(), fWavelength->value(), fPhase->value(), fReflective->isChecked());
    }

private:
    QSpinBox *fAmplitude, *fWavelength, *fPhase;
    QCheckBox* fReflective;
};

} // namespace

std::unique_ptr<TPreviewPage> MakeWavePage(QSize) { return std::make_unique<TWavePage>(); }

} // namespace imaging::previews
