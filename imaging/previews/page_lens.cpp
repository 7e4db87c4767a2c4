// Lens page: TRovodErProc::Lens, at first a lens over the whole picture.
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QSpinBox>

#include <algorithm>
#include <cmath>

#include "imaging/previews/previewpage.h"
#include "imaging/processing/iedialogparams.h"
#include "imaging/processing/ieproc.h"

namespace imaging::previews {

namespace {

class TLensPage : public TPreviewPage {
public:
    explicit TLensPage(QSize Size) {
        const int w = std::max(1, Size.width()), h = std::max(1, Size.height());
        fX = AddValue(Tr("Centre X"), 0, w, w / 2);
        fY = AddValue(Tr("Centre Y"), 0, h, h / 2);
        fWidth = AddValue(Tr("Width"), 1, 2 * w, w);
        fHeight = AddValue(Tr("Height"), 1, 2 * h, h);
        // The engine bends nothing below 1; a concave lens is a negative refraction.
        fRefraction = AddNumber(Tr("Refraction"), 1, 10, 1.7, 2);
        fConcave = AddCheck(Tr("Concave"), false);
        using P = TIPDialogParams;
        KeepPlacement({fX, fY, fWidth, fHeight}, {&P::LENS_Left, &P::LENS_Top, &P::LENS_Width, &P::LENS_Height}, &P::LENS_Auto);
        // The record keeps the refraction as the operation takes it: negative for a concave lens.
        Keep(
            [this](const P& Params) {
                fRefraction->setValue(std::abs(Params.LENS_Ref));
                fConcave->setChecked(Params.LENS_Ref < 0);
            },
            [this](P& Params) { Params.LENS_Ref = Refraction(); });
    }
    QString Title() const override { return Tr("Lens"); }
    void Apply(TRovodErProc& Proc) const override {
        Proc.Lens(fX->value(), fY->value(), fWidth->value(), fHeight->value(), Refraction());
    }

private:
    double Refraction() const { return fConcave->isChecked() ? -fRefraction->value() : fRefraction->value(); }

    QSpinBox *fX, *fY, *fWidth, *fHeight;
    QDoubleSpinBox* fRefraction;
    QCheckBox* fConcave;
};

} // namespace

std::unique_ptr<TPreviewPage> MakeLensPage(QSize Size) { return std::make_unique<TLensPage>(Size); }

} // namespace imaging::previews
