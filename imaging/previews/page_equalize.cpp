// Equalize page: TRovodErProc::HistAutoEqualize, or HistEqualize between two grey thresholds.
#include <QCheckBox>
#include <QSpinBox>

#include "imaging/previews/previewpage.h"
#include "imaging/processing/ieproc.h"

namespace imaging::previews {

namespace {

class TEqualizePage : public TPreviewPage {
public:
    TEqualizePage() {
        fAutomatic = AddCheck(Tr("Automatic"), true);
        fLow = AddValue(Tr("Low threshold"), 0, 255, 0);
        fHigh = AddValue(Tr("High threshold"), 0, 255, 255);
    }
    QString Title() const override { return Tr("Equalize"); }
    void Apply(TRovodErProc& Proc) const override {
        if (fAutomatic->isChecked()) {
            Proc.HistAutoEqualize();
            return;
        }
        const auto lo = uint8_t(fLow->value()), hi = uint8_t(fHigh->value());
        Proc.HistEqualize(TRGB{lo, lo, lo}, TRGB{hi, hi, hi});
    }

private:
    QCheckBox* fAutomatic;
    QSpinBox *fLow, *fHigh;
};

} // namespace

std::unique_ptr<TPreviewPage> MakeEqualizePage(QSize) { return std::make_unique<TEqualizePage>(); }

} // namespace imaging::previews
