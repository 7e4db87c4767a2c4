// Rotate page: TRovodErProc::Rotate, the new corners in the component's background.
#include <QCheckBox>
#include <QDoubleSpinBox>

#include "imaging/previews/previewpage.h"
#include "imaging/processing/iedialogparams.h"
#include "imaging/processing/ieproc.h"

namespace imaging::previews {

namespace {

// Rotates the picture by an angle of up to a full turn either way, set to two decimals, with
// antialiasing on at the start.
class TRotatePage : public TPreviewPage {
public:
    TRotatePage() {
        fAngle = AddNumber(Tr("Angle"), -360, 360, 0, 2);
        fSmooth = AddCheck(Tr("Antialias"), true);
        // Only the angle is tied to the record; the antialias check is not.
        Keep(fAngle, &TIPDialogParams::ROTATE_Angle);
    }
    QString Title() const override { return Tr("Rotate"); }
    void Apply(TRovodErProc& Proc) const override {
        // The bicubic mode is passed whether or not the box is checked; the flag before it carries
        // the user's choice.
        Proc.Rotate(fAngle->value(), fSmooth->isChecked(), TIEAntialiasMode::ierBicubic, TRovodErProc::kUseBackground);
    }

private:
    QDoubleSpinBox* fAngle;
    QCheckBox* fSmooth;
};

} // namespace

std::unique_ptr<TPreviewPage> MakeRotatePage(QSize) { return std::make_unique<TRotatePage>(); }

} // namespace imaging::previews
