#include "imaging/container/iequantizer.h"

#include <algorithm>
#include <climits>
#include <string>

#include "imaging/container/ieareacolours.h"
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

// Colours and their positions, sorted by colour for a binary search.
std::vector<std::pair<int32_t, int32_t>> SortedIndex(const std::vector<TRGB>& Colours) {
    std::vector<std::pair<int32_t, int32_t>> index;
    index.reserve(Colours.size());
    for (size_t i = 0; i < Colours.size(); ++i) index.emplace_back(PackRGB(Colours[i]), static_cast<int32_t>(i));
    std::sort(index.begin(), index.end());
    return index;
}

// The position of cl in a sorted index of distinct colours, -1 when it is not there.
int32_t Position(const std::vector<std::pair<int32_t, int32_t>>& Index, TRGB cl) {
    const int32_t key = PackRGB(cl);
    const auto it = std::lower_bound(Index.begin(), Index.end(), std::pair<int32_t, int32_t>(key, INT32_MIN));
    return it != Index.end() && it->first == key ? it->second : -1;
}

int32_t Distance(TRGB a, TRGB b) {
    const int32_t r = a.r - b.r, g = a.g - b.g, bl = a.b - b.b;
    return r * r + g * g + bl * bl;
}

// The making of a palette reported through Progress (TIEQuantizer): each pass over the source's rows
// takes its share of 0..100; a pass goes on while the abort flag is not set.
class TMakingReport {
public:
    explicit TMakingReport(TProgressRec* Progress) : fProgress(Progress) {}

    // The rows of a pass that takes From..To of the making, as IEAreaColours asks after them.
    std::function<bool(double)> Pass(int32_t From, int32_t To) {
        if (fProgress == nullptr) return nullptr;
        return [this, From, To](double Done) {
            Report(From + static_cast<int32_t>(platform::Trunc((To - From) * Done)));
            return !Stopped();
        };
    }
    void Report(int32_t Percent) {
        if (fProgress == nullptr || Percent == fLast) return;
        fLast = Percent;
        fProgress->Report(Percent);
    }
    bool Stopped() const { return fProgress != nullptr && fProgress->IsAborting(); }

private:
    TProgressRec* fProgress;
    int32_t fLast = -1;
};

// NCol greys, Trunc(256 / NCol x i).
void GreyRamp(std::span<TRGB> ColorMap, int32_t NCol) {
    for (int32_t i = 0; i < NCol; ++i) {
        const auto v = static_cast<uint8_t>(platform::Trunc(256.0L / NCol * i));
        ColorMap[i] = TRGB{v, v, v};
    }
}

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

std::vector<TRGB> BuildExactPalette(TIEBitmap* SrcBitmap, int32_t NCol, std::span<TRGB> ColorMap, TIEBitmap* Shown,
                                    const std::function<bool(double)>& GoOn) {
    if (NCol < 0 || ColorMap.size() < static_cast<size_t>(NCol))
        throw EIEException("BuildExactPalette: the colour map holds fewer than " + std::to_string(NCol) + " entries");
    std::vector<TRGB> colors;
    if (SrcBitmap == nullptr || SrcBitmap->GetPixelFormat() != F::ie24RGB) return colors;
    // A set in place of the linear search: the same colours in the same order, without NCol
    // comparisons per pixel.
    THash1 seen(kExactHashBits);
    const int32_t w = SrcBitmap->GetWidth(), h = SrcBitmap->GetHeight();
    if (Shown != nullptr && (Shown->GetWidth() != w || Shown->GetHeight() != h)) Shown = nullptr;
    for (int32_t y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const TRGB*>(SrcBitmap->GetScanLine(y));
        const uint8_t* shows = Shown != nullptr ? Shown->GetScanLine(y) : nullptr;
        for (int32_t x = 0; x < w; ++x) {
            if ((shows != nullptr && shows[x] != 255) || !seen.Insert(PackRGB(row[x]))) continue;
            if (static_cast<int32_t>(colors.size()) == NCol) return {};
            colors.push_back(row[x]);
        }
        if (GoOn && !GoOn(double(y + 1) / h)) return {};
    }
    std::copy(colors.begin(), colors.end(), ColorMap.begin());
    return colors;
}

TIEQuantizer::TIEQuantizer(TIEBitmap* SrcBitmap, std::span<TRGB> ColorMap, int32_t NCol, TIEBitmap* Shown,
                           TIEPaletteUse Use, TProgressRec* Progress) {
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

    fRest = NCol;
    if (format == F::ie24RGB) {
        // The passes over the source: the exact colours, the colours of areas, the other pixels, and
        // the quantizer over at most kMostRestPixels of them.
        TMakingReport making(Progress);
        const auto stopped = [&] {
            if (!making.Stopped()) return false;
            // no palette: every colour index 0
            fSQ.clear(), fSQIndex.clear(), fKept.clear(), fKeptIndex.clear(), fRestColours.clear();
            fRest = 0;
            return true;
        };
        making.Report(0);
        if (!fGrayScale) {
            fSQ = BuildExactPalette(SrcBitmap, NCol, ColorMap, Shown, making.Pass(0, 25));
            if (stopped()) return;
            if (!fSQ.empty()) {
                fSQIndex = SortedIndex(fSQ);
                making.Report(100);
                return;
            }
        }
        // The colours that cover areas come first, exactly; the quantizer makes the rest of the
        // palette from the other pixels (the edges between the areas, a photo's shades). A ramp of
        // 256 greys holds every grey already.
        TIEBitmap* rest = SrcBitmap;
        std::unique_ptr<TIEBitmap> besides;
        std::vector<TRGB> stoodFor;  // colours of areas a kept one stands in for
        if (!fGrayScale || NCol < MaxColors) fKept = IEAreaColours(*SrcBitmap, NCol, Shown, making.Pass(25, 60), &stoodFor);
        if (stopped()) return;
        if (!fKept.empty()) {
            std::copy(fKept.begin(), fKept.end(), ColorMap.begin());
            fKeptIndex = SortedIndex(fKept);
            fRest = NCol - static_cast<int32_t>(fKept.size());
            stoodFor.insert(stoodFor.end(), fKept.begin(), fKept.end());
            besides = fRest > 0 ? IEPixelsBesides(*SrcBitmap, stoodFor, Shown, kMostRestPixels, making.Pass(60, 80)) : nullptr;
            if (stopped()) return;
            if (!besides) {
                fRest = 0;
                making.Report(100);
                return;
            }
            rest = besides.get();
            ColorMap = ColorMap.subspan(fKept.size());
        } else if (!fGrayScale &&
                   (Shown != nullptr || int64_t{SrcBitmap->GetWidth()} * SrcBitmap->GetHeight() > kMostRestPixels)) {
            besides = IEPixelsBesides(*SrcBitmap, {}, Shown, kMostRestPixels, making.Pass(60, 80));
            if (stopped()) return;
            if (besides) rest = besides.get();
        }
        if (fGrayScale) {
            GreyRamp(ColorMap, fRest);
            fRestColours.assign(ColorMap.begin(), ColorMap.begin() + fRest);
            making.Report(100);
            return;
        }
        const TIERovodErGlobalSettings* settings = GlobalSettingsInstance();
        switch (settings->ColorReductionAlgorithm) {
            case -1: fMethod = fRest < 128 || Use == TIEPaletteUse::Diffusion ? 1 : 0; break;
            case 1: fMethod = 1; break;
            default: fMethod = 0; break;
        }
        if (fMethod == 1)
            fMedianCut = MedianCutQuantize(rest, ColorMap, fRest);
        else
            fNeuQuant = NeuQuantQuantize(rest, ColorMap, settings->ColorReductionQuality, fRest);
        fRestColours.assign(ColorMap.begin(), ColorMap.begin() + fRest);
        making.Report(100);
        return;
    }
    if (format == F::ie8p) {
        for (int32_t i = 0; i < NCol; ++i) ColorMap[i] = SrcBitmap->GetPalette(i);
    } else if (fGrayScale) {
        GreyRamp(ColorMap, NCol);
    }
}

TIEQuantizer::~TIEQuantizer() = default;

int32_t TIEQuantizer::GetRGBIndex(TRGB cl) const {
    if (!fSQ.empty()) return Position(fSQIndex, cl);
    if (!fKept.empty()) {
        const int32_t kept = Position(fKeptIndex, cl);
        if (kept >= 0) return kept;
        // The rest of the palette was made for the other pixels, a few entries for many colours when
        // the kept ones take most of it: the nearer of its answer and the kept colours (an edge
        // between two areas takes one of them, not a mean of far colours).
        const auto offset = static_cast<int32_t>(fKept.size());
        int32_t best = fRest > 0 ? offset + RestIndex(cl) : -1;
        int32_t bestDistance = best >= 0 ? Distance(fRestColours[static_cast<size_t>(best - offset)], cl) : INT32_MAX;
        for (int32_t i = 0; i < offset && bestDistance > 0; ++i) {
            const int32_t d = Distance(fKept[static_cast<size_t>(i)], cl);
            if (d < bestDistance) best = i, bestDistance = d;
        }
        return best;
    }
    return RestIndex(cl);
}

int32_t TIEQuantizer::RestIndex(TRGB cl) const {
    // An ie8p source maps through its own palette even when that palette is grey: a grey palette
    // need not be the ramp the grey rule assumes (16 greys, or unsorted entries).
    if (fSrcBmp->GetPixelFormat() == F::ie8p) {
        const int32_t len = fSrcBmp->GetPaletteLength();
        for (int32_t i = 0; i < len; ++i)
            if (fSrcBmp->GetPalette(i) == cl) return i;
        return len;
    }
    if (fGrayScale) return cl.r * fRest / 256;
    if (fMethod == 1 && fMedianCut) return fMedianCut->Lookup(cl);
    if (fMethod == 0 && fNeuQuant) return fNeuQuant->Lookup(cl);
    return 0;
}

} // namespace imaging
