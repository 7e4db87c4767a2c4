// Contrast page: TRovodErProc::Contrast.
#include <QSpinBox>

#include "imaging/previews/previewpage.h"
#include "imaging/processing/iedialogparams.h"
#include "imaging/processing/ieproc.h"

namespace imaging::previews {

namespace {

// Hands the value of one spin box, from -100 to 100 and 0 at the start, to the contrast operation;
// the box is also tied to the record's contrast field, so both work from the same number.
class TContrastPage : public TPreviewPage {
public:
    TContrastPage() {
        fAmount = AddValue(Tr("Contrast"), -100, 100, 0);
        Keep(fAmount, &TIPDialogParams::CONTRAST_Contrast);
    }
    QString Title() const override { return Tr("Contrast"); }
    void Apply(TRovodErProc& Proc) const override { Proc.Contrast(fAmount->value()); }

private:
    QSpinBox* fAmount;
};

} // namespace

std::unique_ptr<TPreviewPage> MakeContrastPage(QSize) { return std::make_unique<TContrastPage>(); }

} // namespace imaging::previews
