#include "imaging/container/iequantizer.h"

#include <algorithm>
#include <climits>
#include <string>

#include "imaging/container/iebitmap.h"
#include "imaging/container/iehash1.h"
#include "imaging/container/iemediancut.h"
#include "imaging/container/ieneuquant.h"
#include "imaging/container/iequantize_args.h"
#include "imaging/container/iesettings.h"
#include "platform/rtl/arith.h"

namespace imaging {

namespace {

using F = TIEPixelFormat;

constexpr int32_t PackRGB(TRGB c) { return c.b | c.g << 8 | c.r << 16; }

// Room for 256 colours with few collisions; the table chains beyond that.
constexpr int32_t kExactHashBits = 10;

} // namespace

void IECheckQuantizeArgs(const char* Who, TIEBitmap* SrcBitmap, std::span<TRGB> ColorMap, int32_t NCol,
                         bool Need24RGB) {
    const std::string who(Who);
    if (NCol < 1 || NCol > TIEQuantizer::MaxColors)
        throw EIEException(who + ": the number of colours must be 1 to 256, not " + std::to_string(NCol));
    if (ColorMap.size() < static_cast<size_t>(NCol))
        throw EIEException(who + ": the colour map holds fewer than " + std::to_string(NCol) + " entries");
    if (SrcBitmap == nullptr || SrcBitmap->GetWidth() <= 0 || SrcBitmap->GetHeight() <= 0)
        throw EIEException(who + ": the image has no pixels");
    if (Need24RGB && SrcBitmap->GetPixelFormat() != F::ie24RGB)
        throw EIEException(who + ": the image must be ie24RGB");
}

std::vector<TRGB> BuildExactPalette(TIEBitmap* SrcBitmap, int32_t NCol, std::span<TRGB> ColorMap) {
    if (NCol < 0 || ColorMap.size() < static_cast<size_t>(NCol))
        throw EIEException("BuildExactPalette: the colour map holds fewer than " + std::to_string(NCol) + " entries");
    std::vector<TRGB> colors;
    if (SrcBitmap == nullptr || SrcBitmap->GetPixelFormat() != F::ie24RGB) return colors;
    // A set in place of the linear search: the same colours in the same order, without NCol
    // comparisons per pixel.
    THash1 seen(kExactHashBits);
    const int32_t w = SrcBitmap->GetWidth(), h = SrcBitmap->GetHeight();
    for (int32_t y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const TRGB*>(SrcBitmap->GetScanLine(y));
        for (int32_t x = 0; x < w; ++x) {
            if (!seen.Insert(PackRGB(row[x]))) continue;
            if (static_cast<int32_t>(colors.size()) == NCol) return {};
            colors.push_back(row[x]);
        }
    }
    std::copy(colors.begin(), colors.end(), ColorMap.begin());
    return colors;
}

TIEQuantizer::TIEQuantizer(TIEBitmap* SrcBitmap, std::span<TRGB> ColorMap, int32_t NCol) {
    IECheckQuantizeArgs("TIEQuantizer", SrcBitmap, ColorMap, NCol, false);
    const F format = SrcBitmap->GetPixelFormat();
    // The red byte of a CMYK or Lab pixel says nothing of its grey level: such images would get a
    // grey ramp indexed by a meaningless byte, or a palette left as it was.
    if (format == F::ieCMYK || format == F::ieCIELab)
        throw EIEException("TIEQuantizer: convert ieCMYK and ieCIELab images to ie24RGB first");
    fSrcBmp = SrcBitmap;
    fNCol = NCol;
    fGrayScale = SrcBitmap->IsGrayScale();
    // No palette is built for colour pixels of other layouts: every colour would get index 0.
    if (!fGrayScale && format != F::ie24RGB && format != F::ie8p)
        throw EIEException("TIEQuantizer: convert colour images to ie24RGB first");

    if (!fGrayScale && format == F::ie24RGB) {
        fSQ = BuildExactPalette(SrcBitmap, NCol, ColorMap);
        if (!fSQ.empty()) {
            fSQIndex.reserve(fSQ.size());
            for (size_t i = 0; i < fSQ.size(); ++i) fSQIndex.emplace_back(PackRGB(fSQ[i]), static_cast<int32_t>(i));
            std::sort(fSQIndex.begin(), fSQIndex.end());
            return;
        }
        const TIERovodErGlobalSettings* settings = GlobalSettingsInstance();
        switch (settings->ColorReductionAlgorithm) {
            case -1: fMethod = NCol < 128 ? 1 : 0; break;
            case 1: fMethod = 1; break;
            default: fMethod = 0; break;
        }
        if (fMethod == 1)
            fMedianCut = MedianCutQuantize(SrcBitmap, ColorMap, NCol);
        else
            fNeuQuant = NeuQuantQuantize(SrcBitmap, ColorMap, settings->ColorReductionQuality, NCol);
        return;
    }
    if (format == F::ie8p) {
        for (int32_t i = 0; i < NCol; ++i) ColorMap[i] = SrcBitmap->GetPalette(i);
    } else if (fGrayScale) {
        for (int32_t i = 0; i < NCol; ++i) {
            const auto v = static_cast<uint8_t>(platform::Trunc(256.0L / NCol * i));
            ColorMap[i] = TRGB{v, v, v};
        }
    }
}

TIEQuantizer::~TIEQuantizer() = default;

int32_t TIEQuantizer::GetRGBIndex(TRGB cl) const {
    if (!fSQ.empty()) {
        // The colours are distinct, so the sorted index finds the one position a linear search would.
        const int32_t key = PackRGB(cl);
        const auto it = std::lower_bound(fSQIndex.begin(), fSQIndex.end(), std::pair<int32_t, int32_t>(key, INT32_MIN));
        return it != fSQIndex.end() && it->first == key ? it->second : -1;
    }
    // An ie8p source maps through its own palette even when that palette is grey: a grey palette
    // need not be the ramp the grey rule assumes (16 greys, or unsorted entries).
    if (fSrcBmp->GetPixelFormat() == F::ie8p) {
        const int32_t len = fSrcBmp->GetPaletteLength();
        for (int32_t i = 0; i < len; ++i)
            if (fSrcBmp->GetPalette(i) == cl) return i;
        return len;
    }
    if (fGrayScale) return cl.r * fNCol / 256;
    if (fMethod == 1 && fMedianCut) return fMedianCut->Lookup(cl);
    if (fMethod == 0 && fNeuQuant) return fNeuQuant->Lookup(cl);
    return 0;
}

} // namespace imaging
