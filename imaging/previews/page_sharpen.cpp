// Sharpen page: TRovodErProc::Sharpen.
#include <QSpinBox>

#include "imaging/previews/previewpage.h"
#include "imaging/processing/iedialogparams.h"
#include "imaging/processing/ieproc.h"

namespace imaging::previews {

namespace {

// Sharpens with an intensity and a neighbourhood size from two spin boxes, both tied to the
// record. The page starts at intensity 10 and neighbourhood 4, so unlike pages that start at 0 it
// asks for a visible change from the outset.
class TSharpenPage : public TPreviewPage {
public:
    TSharpenPage() {
        fIntensity = AddValue(Tr("Intensity"), 0, 100, 10);
        fNeighbourhood = AddValue(Tr("Neighbourhood"), 2, 30, 4);
        Keep(fIntensity, &TIPDialogParams::SHARPEN_Sharpen);
        Keep(fNeighbourhood, &TIPDialogParams::SHARPEN_Size);
    }
    QString Title() const override { return Tr("Sharpen"); }
    void Apply(TRovodErProc& Proc) const override { Proc.Sharpen(fIntensity->value(), fNeighbourhood->value()); }

private:
    QSpinBox *fIntensity, *fNeighbourhood;
};

} // namespace

std::unique_ptr<TPreviewPage> MakeSharpenPage(QSize) { return std::make_unique<TSharpenPage>(); }

} // namespace imaging::previews
