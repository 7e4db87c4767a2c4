// Morphology page: the rank filters of TRovodErProc (Maximum, Minimum, Opening, Closing) over a
// square window of 2 x size + 1 pixels.
#include <QComboBox>
#include <QSpinBox>

#include <algorithm>

#include "imaging/previews/previewpage.h"
#include "imaging/processing/iedialogparams.h"
#include "imaging/processing/ieproc.h"

namespace imaging::previews {

namespace {

// Runs one of four rank filters, picked from a list, with the chosen window size. The table pairs
// each list name with the member function to call, so the list index leads straight to the
// operation.
struct TMorphChoice {
    const char* Name;
    void (TRovodErProc::*Run)(int32_t);
};
// The order matters: the list index, which is also tied to the record, selects the row, so moving
// rows changes what a kept index means.
constexpr TMorphChoice kFilters[] = {{"Maximum", &TRovodErProc::Maximum},
                                     {"Minimum", &TRovodErProc::Minimum},
                                     {"Opening", &TRovodErProc::Opening},
                                     {"Closing", &TRovodErProc::Closing}};

class TMorphPage : public TPreviewPage {
public:
    TMorphPage() {
        QStringList names;
        for (const TMorphChoice& f : kFilters) names << Tr(f.Name);
        fFilter = AddChoice(Tr("Filter"), names, 0);
        // Size 1 gives a 3 x 3 window, size 10 one of 21 x 21.
        fSize = AddValue(Tr("Window size"), 1, 10, 1);
        Keep(fFilter, &TIPDialogParams::MORPH_Filter);
        Keep(fSize, &TIPDialogParams::MORPH_WinSize);
    }
    QString Title() const override { return Tr("Morphology"); }
    void Apply(TRovodErProc& Proc) const override {
        // A list without a selection has index -1, which is clamped to 0 and runs Maximum.
        const TMorphChoice& f = kFilters[std::clamp(fFilter->currentIndex(), 0, int(std::size(kFilters)) - 1)];
        (Proc.*f.Run)(fSize->value());
    }

private:
    QComboBox* fFilter;
    QSpinBox* fSize;
};

} // namespace

std::unique_ptr<TPreviewPage> MakeMorphPage(QSize) { return std::make_unique<TMorphPage>(); }

} // namespace imaging::previews
