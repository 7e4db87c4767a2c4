// Resize page: TRovodErProc::Resample to a percentage of the picture's size.
#include <QCheckBox>
#include <QComboBox>
#include <QSpinBox>

#include <algorithm>

#include "imaging/container/iebitmap.h"
#include "imaging/previews/previewpage.h"
#include "imaging/processing/iedialogparams.h"
#include "imaging/processing/ieproc.h"

namespace imaging::previews {

namespace {

// Turns percentages of the attached picture's size into pixels and resamples to them with the
// filter picked from a list. The table pairs list names with filter values, and the list is filled
// from it in order, so the list index is also the table index. The picture is measured when Apply
// runs, not when the page is built.
struct TFilterChoice {
    const char* Name;
    TResampleFilter Filter;
};
constexpr TFilterChoice kFilters[] = {{"Nearest", TResampleFilter::rfNone},       {"Linear", TResampleFilter::rfFastLinear},
                                      {"Bicubic", TResampleFilter::rfBicubic},    {"Lanczos", TResampleFilter::rfLanczos3},
                                      {"Mitchell", TResampleFilter::rfMitchell}};

class TResizePage : public TPreviewPage {
public:
    TResizePage() {
        fWidth = AddValue(Tr("Width (%)"), 1, 400, 100);
        fHeight = AddValue(Tr("Height (%)"), 1, 400, 100);
        fAspect = AddCheck(Tr("Keep the aspect ratio"), true);
        QStringList names;
        for (const TFilterChoice& f : kFilters) names << Tr(f.Name);
        // Index 1 starts the page on the second row, Linear; a row inserted above it would change
        // the default.
        fFilter = AddChoice(Tr("Filter"), names, 1);
        // The record keeps one percentage: the width's (the height follows it while the aspect
        // ratio is kept).
        Keep(fWidth, &TIPDialogParams::Resize_Percent);
    }
    QString Title() const override { return Tr("Resize"); }
    void Apply(TRovodErProc& Proc) const override {
        TIEBitmap* image = Proc.GetAttachedIEBitmap();
        // The product is formed in 64 bits so that up to 400 times the width cannot overflow. The
        // division rounds down: 333 pixels at 50% give 166. 1% of 50 gives 0, which is raised to
        // 1.
        const int32_t w = std::max(1, int32_t(int64_t{image->GetWidth()} * fWidth->value() / 100));
        const int32_t h = std::max(1, int32_t(int64_t{image->GetHeight()} * fHeight->value() / 100));
        // With the aspect ratio kept, -1 replaces the height and the height percentage has no
        // effect. A list without a selection falls back to row 0, Nearest.
        Proc.Resample(w, fAspect->isChecked() ? -1 : h, kFilters[std::max(0, fFilter->currentIndex())].Filter, false);
    }

private:
    QSpinBox *fWidth, *fHeight;
    QCheckBox* fAspect;
    QComboBox* fFilter;
};

} // namespace

std::unique_ptr<TPreviewPage> MakeResizePage(QSize) { return std::make_unique<TResizePage>(); }

} // namespace imaging::previews
