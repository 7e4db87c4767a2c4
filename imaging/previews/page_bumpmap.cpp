// Bump map page: TRovodErProc::BumpMapping, a white lamp placed on the picture.
#include <QSpinBox>

#include <algorithm>

#include "imaging/previews/previewpage.h"
#include "imaging/processing/iedialogparams.h"
#include "imaging/processing/ieproc.h"

namespace imaging::previews {

namespace {

// Passes the light position, the lamp size and the share of the original, read from five spin
// boxes, to the bump mapping operation. The picture size given at construction sets the ranges and
// start values: light and lamp start at half of each side. The same boxes are tied to the dialog
// record.
class TBumpMapPage : public TPreviewPage {
public:
    explicit TBumpMapPage(QSize Size) {
        // An empty size counts as 1 x 1, so the lamp ranges, which begin at 1, cannot end below
        // their minimum.
        const int w = std::max(1, Size.width()), h = std::max(1, Size.height());
        fLightX = AddValue(Tr("Light X"), 0, w, w / 2);
        fLightY = AddValue(Tr("Light Y"), 0, h, h / 2);
        // For a picture 1 pixel wide, w / 2 is 0; the maximum lifts the start value to 1, the
        // least the range allows.
        fLampX = AddValue(Tr("Lamp width"), 1, w, std::max(1, w / 2));
        fLampY = AddValue(Tr("Lamp height"), 1, h, std::max(1, h / 2));
        fKeep = AddValue(Tr("Original kept (%)"), 0, 100, 50);
        using P = TIPDialogParams;
        KeepPlacement({fLightX, fLightY, fLampX, fLampY}, {&P::BUMPMAP_Left, &P::BUMPMAP_Top, &P::BUMPMAP_Width, &P::BUMPMAP_Height},
                      &P::BUMPMAP_Auto);
        Keep(fKeep, &P::BUMPMAP_Src);
    }
    QString Title() const override { return Tr("Bump map"); }
    void Apply(TRovodErProc& Proc) const override {
        Proc.BumpMapping(fLightX->value(), fLightY->value(), fLampX->value(), fLampY->value(), fKeep->value(),
                         TRGB{255, 255, 255});
    }

private:
    QSpinBox *fLightX, *fLightY, *fLampX, *fLampY, *fKeep;
};

} // namespace

std::unique_ptr<TPreviewPage> MakeBumpMapPage(QSize Size) { return std::make_unique<TBumpMapPage>(Size); }

} // namespace imaging::previews
