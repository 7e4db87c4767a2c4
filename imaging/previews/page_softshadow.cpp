// Soft shadow page: TRovodErProc::AddSoftShadow in black, the picture enlarged to hold it.
#include <QSpinBox>

#include "imaging/previews/previewpage.h"
#include "imaging/processing/iedialogparams.h"
#include "imaging/processing/ieproc.h"

namespace imaging::previews {

namespace {

class TSoftShadowPage : public TPreviewPage {
public:
    TSoftShadowPage() {
        fRadius = AddValue(Tr("Radius"), 1, 50, 3);
        fOffsetX = AddValue(Tr("Horizontal offset"), -50, 50, 3);
        fOffsetY = AddValue(Tr("Vertical offset"), -50, 50, 3);
        fIntensity = AddValue(Tr("Intensity"), 0, 100, 100);
        // The record keeps one offset: the horizontal one.
        Keep(fRadius, &TIPDialogParams::Shadow_Radius);
        Keep(fOffsetX, &TIPDialogParams::Shadow_Offset);
    }
    QString Title() const override { return Tr("Soft shadow"); }
    void Apply(TRovodErProc& Proc) const override {
        Proc.AddSoftShadow(fRadius->value(), fOffsetX->value(), fOffsetY->value(), true, 0, fIntensity->value());
    }

private:
    QSpinBox *fRadius, *fOffsetX, *fOffsetY, *fIntensity;
};

} // namespace

std::unique_ptr<TPreviewPage> MakeSoftShadowPage(QSize) { return std::make_unique<TSoftShadowPage>(); }

} // namespace imaging::previews
