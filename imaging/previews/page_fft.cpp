// Fourier page: a zone of the spectrum cleared (TRovodErProc::FTClearZone), or the frequencies
// within or beyond a radius of its centre removed (HiPass, LoPass on the component's transform).
// Zone and radius are given on the spectrum as shown (iefftdisplay.h), which the page shows in the
// result view when asked, with the change made to it; -1 in a zone bound: no zone.
#include <QCheckBox>
#include <QComboBox>
#include <QSpinBox>

#include <algorithm>
#include <array>
#include <utility>

#include "imaging/container/iebitmap.h"
#include "imaging/previews/previewpage.h"
#include "imaging/processing/iedialogparams.h"
#include "imaging/processing/iefft.h"
#include "imaging/processing/iefftdisplay.h"
#include "imaging/processing/ieproc.h"

namespace imaging::previews {

namespace {

enum TFourierFilter { kClearZone, kHighPass, kLowPass };

class TFourierPage : public TPreviewPage {
public:
    explicit TFourierPage(QSize Size) {
        const int side = IEFTDisplaySide(std::max(1, Size.width()), std::max(1, Size.height()));
        fFilter = AddChoice(Tr("Filter"), {Tr("Clear zone"), Tr("High pass"), Tr("Low pass")}, kClearZone);
        fLeft = AddValue(Tr("Left"), -1, side - 1, -1);
        fTop = AddValue(Tr("Top"), -1, side - 1, -1);
        fRight = AddValue(Tr("Right"), -1, side - 1, -1);
        fBottom = AddValue(Tr("Bottom"), -1, side - 1, -1);
        fRadius = AddValue(Tr("Radius"), 0, side / 2, side / 8);
        fGrey = AddCheck(Tr("Greyscale"), true);
        fSpectrum = AddCheck(Tr("Show the spectrum"), false);
        Keep(fGrey, &TIPDialogParams::FFT_GrayScale);
        // The bounds go through the record's setters, which drop a stored selection made within
        // other bounds; unchanged bounds keep it.
        using P = TIPDialogParams;
        const std::array<std::pair<int32_t (P::*)() const, void (P::*)(int32_t)>, 4> bounds{
            {{&P::FFT_Left, &P::SetFFT_Left}, {&P::FFT_Top, &P::SetFFT_Top}, {&P::FFT_Right, &P::SetFFT_Right},
             {&P::FFT_Bottom, &P::SetFFT_Bottom}}};
        const std::array<QSpinBox*, 4> spins{fLeft, fTop, fRight, fBottom};
        for (size_t i = 0; i < 4; ++i) {
            const auto get = bounds[i].first;
            const auto set = bounds[i].second;
            QSpinBox* spin = spins[i];
            Keep([spin, get](const P& Params) { spin->setValue((Params.*get)()); },
                 [spin, get, set](P& Params) {
                     if ((Params.*get)() != spin->value()) (Params.*set)(spin->value());
                 });
        }
    }
    QString Title() const override { return Tr("Fourier transform"); }
    void Apply(TRovodErProc& Proc) const override {
        const int filter = fFilter->currentIndex();
        const bool zone = fLeft->value() >= 0 && fTop->value() >= 0 && fRight->value() >= 0 && fBottom->value() >= 0;
        const bool spectrum = fSpectrum->isChecked();
        if (filter == kClearZone && zone && !spectrum) {
            Proc.FTClearZone(fLeft->value(), fTop->value(), fRight->value(), fBottom->value(), fGrey->isChecked());
            return;
        }
        // The spectrum is that of the copy it is shown from; the picture is transformed as it is.
        TIEBitmap* image = Proc.GetAttachedIEBitmap();
        const int32_t w = image->GetWidth(), h = image->GetHeight();
        int32_t copyWidth = -1, copyHeight = -1;
        if (spectrum) TIEFtImage::CalcSuitableSourceSize(w, h, copyWidth, copyHeight);
        const auto type = fGrey->isChecked() ? TIEFtImageType::ieitGrayscale : TIEFtImageType::ieitRGB;
        std::unique_ptr<TIEFtImage> ft = Proc.FTCreateImage(type, copyWidth, copyHeight);
        if (ft == nullptr || ft->Imagetype() == TIEFtImageType::ieitUnknown) return;
        const double s = IEFTDisplayScale(w, h, ft->ComplexWidth());
        const auto scaled = [s](int v) { return IEFTScaleToTransform(v, s); };
        switch (filter) {
            case kClearZone:
                if (zone)
                    ft->ClearZone(scaled(fLeft->value()), scaled(fTop->value()), scaled(fRight->value()),
                                  scaled(fBottom->value()), 0, 0);
                break;
            case kHighPass: ft->HiPass(scaled(fRadius->value())); break;
            case kLowPass: ft->LoPass(scaled(fRadius->value())); break;
            default: break;
        }
        if (spectrum) Proc.FTDisplayFrom(ft.get());
        else Proc.FTConvertFrom(ft.get());
    }

private:
    QComboBox* fFilter;
    QSpinBox *fLeft, *fTop, *fRight, *fBottom, *fRadius;
    QCheckBox *fGrey, *fSpectrum;
};

} // namespace

std::unique_ptr<TPreviewPage> MakeFourierPage(QSize Size) { return std::make_unique<TFourierPage>(Size); }

} // namespace imaging::previews
