// Lens page: TRovodErProc::Lens, at first a lens over the whole picture.
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QSpinBox>

#include <algorithm>

#include "imaging/previews/previewpage.h"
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
    }
    QString Title() const override { return Tr("Lens"); }
    void Apply(TRovodErProc& Proc) const override {
        const double refraction = fConcave->isChecked() ? -fRefraction->value() : fRefraction->value();
        Proc.Lens(fX->value(), fY->value(), fWidth->value(), fHeight->value(), refraction);
    }

private:
    QSpinBox *fX, *fY, *fWidth, *fHeight;
    QDoubleSpinBox* fRefraction;
    QCheckBox* fConcave;
};

} // namespace

std::unique_ptr<TPreviewPage> MakeLensPage(QSize Size) { return std::make_unique<TLensPage>(Size); }

} // namespace imaging::previews
