// Black and white by a grey threshold. The maximum-entropy threshold splits the grey histogram where
// the entropies of the dark and the light part add up to the most.
#include "imaging/processing/iethreshold.h"

#include <cmath>

#include "imaging/container/iebitmap.h"
#include "imaging/container/iesettings.h"
#include "imaging/io/iecmyk.h"
#include "imaging/processing/ieaverage.h"
#include "platform/rtl/arith.h"

namespace imaging {

namespace {

using F = TIEPixelFormat;

// A float sample as a byte: Trunc(v * 255) of v kept within 0..1 (NaN counts as 0), so that values
// beyond the nominal range never wrap around.
int32_t FloatToByte(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 1.0f) return 255;
    return platform::Trunc32(static_cast<long double>(v) * 255);
}

// Turns the pixels of one row into colours, and colours into grey levels, with the grey weights
// read once per call.
class TGrayReader {
public:
    explicit TGrayReader(TIEBitmap& bitmap) : fBitmap(bitmap), fFormat(bitmap.GetPixelFormat()) {
        const TIERovodErGlobalSettings* s = GlobalSettingsInstance();
        fRed = s->RedToGrayCoef;
        fGreen = s->GreenToGrayCoef;
        fBlue = s->BlueToGrayCoef;
    }

    TIEPixelFormat Format() const { return fFormat; }

    int32_t Gray(int32_t r, int32_t g, int32_t b) const { return (r * fRed + g * fGreen + b * fBlue) / 100; }

    // The colour of pixel x as 8-bit red, green and blue.
    void Color(const uint8_t* row, int32_t x, int32_t& r, int32_t& g, int32_t& b) const {
        switch (fFormat) {
        case F::ie1g:
            r = g = b = (row[x >> 3] & (0x80 >> (x & 7))) != 0 ? 255 : 0;
            return;
        case F::ie8p: {
            const int32_t index = row[x];
            const TRGB c = index < fBitmap.GetPaletteLength() ? fBitmap.GetPalette(index) : TRGB{};
            r = c.r, g = c.g, b = c.b;
            return;
        }
        case F::ie8g:
            r = g = b = row[x];
            return;
        case F::ie16g:
            r = g = b = reinterpret_cast<const uint16_t*>(row)[x] >> 8;
            return;
        case F::ie32f:
            r = g = b = FloatToByte(reinterpret_cast<const float*>(row)[x]);
            return;
        case F::ie24RGB: {
            const TRGB& c = reinterpret_cast<const TRGB*>(row)[x];
            r = c.r, g = c.g, b = c.b;
            return;
        }
        case F::ie32RGB: {
            const TRGBA& c = reinterpret_cast<const TRGBA*>(row)[x];
            r = c.r, g = c.g, b = c.b;
            return;
        }
        case F::ieCMYK: {
            TRGB c;
            IECMYKToRGBPixel(reinterpret_cast<const TCMYK*>(row)[x], c);
            r = c.r, g = c.g, b = c.b;
            return;
        }
        case F::ieCIELab: {
            const TRGB c = IECIELabToRGB(reinterpret_cast<const TCIELab*>(row)[x]);
            r = c.r, g = c.g, b = c.b;
            return;
        }
        case F::ie48RGB: {
            const TRGB48& c = reinterpret_cast<const TRGB48*>(row)[x];
            r = c.r >> 8, g = c.g >> 8, b = c.b >> 8;
            return;
        }
        default:
            r = g = b = 0;
        }
    }

    // The histogram's bin of pixel x: grey samples give their own value, 1-bit pixels 0 or 1,
    // colours their grey level; kept within 0..255 whatever the grey weights are.
    int32_t Bin(const uint8_t* row, int32_t x) const {
        switch (fFormat) {
        case F::ie1g:
            return (row[x >> 3] & (0x80 >> (x & 7))) != 0 ? 1 : 0;
        case F::ie8g:
            return row[x];
        case F::ie16g:
            return reinterpret_cast<const uint16_t*>(row)[x] >> 8;
        case F::ie32f:
            return FloatToByte(reinterpret_cast<const float*>(row)[x]);
        default: {
            int32_t r = 0, g = 0, b = 0;
            Color(row, x, r, g, b);
            return platform::Clamp(Gray(r, g, b), 0, 255);
        }
        }
    }

private:
    TIEBitmap& fBitmap;
    TIEPixelFormat fFormat;
    int32_t fRed = 0, fGreen = 0, fBlue = 0;
};

// The grey level that maximises the summed entropies of the two classes, or -2 when no level
// splits the histogram (a uniform image).
int32_t MaximumEntropyThreshold(TIEBitmap& bitmap) {
    TIEGrayHistogram hist{};
    IECalcGrayHistogram(&bitmap, hist);
    const double total = static_cast<double>(bitmap.GetWidth()) * bitmap.GetHeight();
    if (total <= 0) return kIEThresholdMaximumEntropy;
    std::array<double, 256> p{};
    double h = 0;
    for (size_t i = 0; i < 256; ++i) {
        p[i] = hist[i] / total;
        if (p[i] > 0) h -= p[i] * std::log(p[i]);
    }
    int32_t threshold = kIEThresholdMaximumEntropy;
    double best = 0;
    double P = 0, hb = 0;
    for (int32_t t = 1; t <= 255; ++t) {
        // P and Hb sum the levels below t
        const double pi = p[static_cast<size_t>(t - 1)];
        P += pi;
        if (pi > 0) hb -= pi * std::log(pi);
        if (!(P > 0 && P < 1)) continue;
        const double e = std::log(P - P * P) + hb / P + (h - hb) / (1 - P);
        if (e > best) {
            best = e;
            threshold = t;
        }
    }
    return threshold;
}

} // namespace

void IECalcGrayHistogram(TIEBitmap* Bitmap, TIEGrayHistogram& Hist) {
    Hist.fill(0);
    if (Bitmap == nullptr || Bitmap->GetPixelFormat() == F::ienull) return;
    const TGrayReader reader(*Bitmap);
    const int32_t width = Bitmap->GetWidth(), height = Bitmap->GetHeight();
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = Bitmap->GetScanLine(y);
        if (row == nullptr) continue;
        for (int32_t x = 0; x < width; ++x) ++Hist[static_cast<size_t>(reader.Bin(row, x))];
    }
}

void IEThresholdToBW(TIEBitmap* Source, TIEBitmap* Target, int32_t Threshold, TProgressRec& Progress) {
    if (Source == nullptr || Target == nullptr) throw EIEException("IEThresholdToBW: no source or target image");
    if (Target->GetPixelFormat() != F::ie1g || Target->GetWidth() != Source->GetWidth() ||
        Target->GetHeight() != Source->GetHeight())
        throw EIEException("IEThresholdToBW: the target must be a 1-bit image of the source's size");
    if (Source->GetPixelFormat() == F::ie1g) {
        if (Source != Target) Target->AssignImage(Source);
        return;
    }
    const int32_t width = Source->GetWidth(), height = Source->GetHeight();
    Progress.per1 = 100.0 / (height + 0.5);
    if (Threshold == kIEThresholdAverage) {
        int32_t r = 0, g = 0, b = 0;
        IEAverageRGB(Source, r, g, b);
        Threshold = TGrayReader(*Source).Gray(r, g, b);
    } else if (Threshold == kIEThresholdMaximumEntropy) {
        Threshold = MaximumEntropyThreshold(*Source);
    }
    const TGrayReader reader(*Source);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* src = Source->GetScanLine(y);
        uint8_t* dst = Target->GetScanLine(y);
        if (src != nullptr && dst != nullptr) {
            for (int32_t x = 0; x < width; ++x) {
                int32_t r = 0, g = 0, b = 0;
                reader.Color(src, x, r, g, b);
                const auto bit = static_cast<uint8_t>(0x80 >> (x & 7));
                if (reader.Gray(r, g, b) >= Threshold)
                    dst[x >> 3] |= bit;
                else
                    dst[x >> 3] &= static_cast<uint8_t>(~bit);
            }
        }
        if (Progress.fOnProgress) Progress.fOnProgress(Progress.Sender, platform::Trunc32((y + 1) * Progress.per1));
    }
}

} // namespace imaging
