// Histograms and the histogram-based corrections.
#include "imaging/processing/iehistogram.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "imaging/container/iebitmap.h"
#include "imaging/container/iemask.h"
#include "imaging/container/iesettings.h"
#include "imaging/processing/iepixmath.h"
#include "imaging/processing/ierectresult.h"
#include "imaging/processing/ierowbands.h"
#include "platform/rtl/arith.h"

namespace imaging {

namespace {

// The grey level as a histogram index: coefficients summing above 100 would pass 255.
int32_t GreyIndex(TRGB c) { return std::min(IERGBToGray(c), 255); }

// Calls OnProgress after row y of an n-row rectangle when the percentage changed.
class TRowProgress {
public:
    // Keeps a reference to the event, so the event must outlive this object.
    TRowProgress(const TIEProgressEvent& e, void* sender, int32_t y1, int32_t n) : fEvent(e), fSender(sender), fY1(y1), fN(n) {}
    void Row(int32_t y) {
        if (!fEvent) return;
        const int32_t per = platform::Trunc32((y - fY1 + 1) * 100.0L / (fN - 1 + 0.5L));
        // fLast starts at -1, so the first row is reported even at 0 percent.
        if (per != fLast) fEvent(fSender, fLast = per);
    }

private:
    const TIEProgressEvent& fEvent;
    void* fSender;
    int32_t fY1, fN, fLast = -1;
};

} // namespace

// Row bands on the worker threads, each counting into tables of its own that are added at the end
// (counts add up the same in any order); the grey level from three tables of the weighted channel
// values, so the settings are read once, not per pixel.
void IECalcHistogram(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TIEMask* Mask,
                     TIEHistogram& Hist) {
    const TIEPixelFormat f = Bitmap->GetPixelFormat();
    // Sized and cleared before the early returns, so a format that is not counted or an empty
    // rectangle gives zeros, not old counts.
    Hist.assign(f == TIEPixelFormat::ie16g ? 65536 : 256, THistogramItem{});
    const bool masked = Mask != nullptr && !Mask->IsEmpty();
    const int32_t xLast = std::min(x2, Bitmap->GetWidth()) - 1, yLast = std::min(y2, Bitmap->GetHeight()) - 1;
    x1 = std::max(x1, 0), y1 = std::max(y1, 0);
    if (f != TIEPixelFormat::ie24RGB && f != TIEPixelFormat::ie8g && f != TIEPixelFormat::ie16g) return;
    if (xLast < x1 || yLast < y1) return;
    const TIERovodErGlobalSettings* settings = GlobalSettingsInstance();
    int32_t greyR[256], greyG[256], greyB[256];
    for (int32_t v = 0; v < 256; ++v) {
        greyR[v] = v * settings->RedToGrayCoef;
        greyG[v] = v * settings->GreenToGrayCoef;
        greyB[v] = v * settings->BlueToGrayCoef;
    }
    const size_t levels = Hist.size();
    const int32_t count = yLast - y1 + 1;
    const bool shared = TIETargetRows(*Bitmap).Shared();
    // count is at least 1 after the check above, so the bounds are in order and band below cannot
    // be 0.
    const int32_t workers = std::clamp(IERowWorkers(count, shared), 1, count);
    // Row addresses taken once on this thread when several workers read; else row by row.
    std::unique_ptr<TIERowTable> table = shared ? std::make_unique<TIERowTable>(*Bitmap) : nullptr;
    const int32_t band = count / workers;
    // Per band: red, green, blue and grey counts, levels each.
    std::vector<std::vector<uint32_t>> counts(size_t(workers), std::vector<uint32_t>(4 * levels));
    IERunRowBands(count, workers, [&](int32_t first, int32_t last) {
        // Turns a band's first row into its table number. With 10 rows and 3 workers band is 3, so
        // starts 0, 3 and 6 give 0, 1 and 2; the min holds a start in the remainder to the last
        // table. Bands that run at once must not share a table, since the counts are plain
        // integers.
        uint32_t* c = counts[size_t(std::min(first / band, workers - 1))].data();
        uint32_t *cr = c, *cg = c + levels, *cb = c + 2 * levels, *cgrey = c + 3 * levels;
        for (int32_t y = y1 + first; y < y1 + last; ++y) {
            const uint8_t* row = table != nullptr ? table->Row(y) : Bitmap->GetScanLine(y);
            for (int32_t x = x1; x <= xLast; ++x) {
                if (masked && Mask->GetPixel(x, y) == 0) continue;
                if (f == TIEPixelFormat::ie24RGB) {
                    const TRGB& p = reinterpret_cast<const TRGB*>(row)[x];
                    ++cr[p.r], ++cg[p.g], ++cb[p.b];
                    // Coefficients summing above 100 would pass 255.
                    ++cgrey[std::clamp((greyR[p.r] + greyG[p.g] + greyB[p.b]) / 100, 0, 255)];
                } else {
                    ++cgrey[f == TIEPixelFormat::ie8g ? row[x] : reinterpret_cast<const uint16_t*>(row)[x]];
                }
            }
        }
    }, nullptr);
    for (const std::vector<uint32_t>& c : counts)
        for (size_t i = 0; i < levels; ++i) {
            THistogramItem& h = Hist[i];
            if (f == TIEPixelFormat::ie24RGB) {
                h.R += c[i], h.G += c[levels + i], h.B += c[2 * levels + i], h.Gray += c[3 * levels + i];
            } else {
                // ie8g and ie16g were counted in the fourth table alone, which feeds all four
                // fields.
                h.R += c[3 * levels + i], h.G += c[3 * levels + i], h.B += c[3 * levels + i], h.Gray += c[3 * levels + i];
            }
        }
}

int32_t IENearestPaletteIndex(std::span<const TRGB> Palette, TRGB Color) {
    // 1000 is above the largest possible distance, 3 x 255 = 765, so the first entry is always
    // taken; the strict comparison below then keeps the earliest of equals.
    int32_t best = 0, bestDistance = 1000;
    for (size_t i = 0; i < Palette.size(); ++i) {
        const TRGB& p = Palette[i];
        const int32_t d = std::abs(Color.r - p.r) + std::abs(Color.g - p.g) + std::abs(Color.b - p.b);
        if (d < bestDistance) best = int32_t(i), bestDistance = d;
    }
    return best;
}

// Builds an output range, left to right, for each grey level, then chooses within it by the 3 x 3
// mean. Results go to a separate buffer and are copied in at the end, because later pixels still
// need unchanged neighbours.
void IEHistAutoEqualize(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                        const TIEProgressEvent& OnProgress, void* Sender) {
    if (Bitmap == nullptr || Bitmap->GetPixelFormat() != TIEPixelFormat::ie24RGB) return;
    const int32_t W = Bitmap->GetWidth(), H = Bitmap->GetHeight();
    const TIEClipRect clip = IEClipRect(Bitmap, x1, y1, x2, y2);
    if (clip.Empty()) return;
    TIEHistogram hist;
    IECalcHistogram(Bitmap, 0, 0, W, H, nullptr, hist);
    const long double target = (long double)W * H / 256;
    uint8_t left[256], right[256];
    long double acc = 0;
    int64_t k = 0;
    // acc carries the pixels that do not yet fill an output level. With target 4, a level of 10
    // pixels starting at k = 0 gets left 0 and right 2 and leaves acc at 2; a next level of 3
    // pixels gets 2 to 3 and leaves 1. An empty level gets left equal to right.
    for (int32_t i = 0; i < 256; ++i) {
        left[i] = platform::ClampByte(k);
        acc += hist[size_t(i)].Gray;
        while (acc > target) acc -= target, ++k;
        right[i] = platform::ClampByte(k);
    }
    const TIERowTable rows(*Bitmap);
    TIERectResult result(clip);
    TRowProgress progress(OnProgress, Sender, clip.y1, clip.yLast - clip.y1 + 1);
    for (int32_t y = clip.y1; y <= clip.yLast; ++y) {
        TIENeighbourhood around(rows, y);
        TRGB* out = result.Row(y);
        for (int32_t x = clip.x1; x <= clip.xLast; ++x) {
            around.Column(x, W);
            int32_t sb = 0, sg = 0, sr = 0;
            for (int k = 0; k < 9; ++k) sb += around.At(k).b, sg += around.At(k).g, sr += around.At(k).r;
            const TRGB m{uint8_t(sb / 9), uint8_t(sg / 9), uint8_t(sr / 9)};
            const TRGB p = around.At(4);
            const int32_t g = GreyIndex(p), gm = GreyIndex(m);
            // A level whose range is one value is simply mapped. Otherwise the neighbourhood
            // decides: with a range of 2 to 3, a mean grey of 200 takes the upper end, 1 takes the
            // lower, and 3 falls inside, so the pixel becomes the mean colour itself.
            if (left[g] == right[g]) out[x] = {left[p.b], left[p.g], left[p.r]};
            else if (gm > right[g]) out[x] = {right[p.b], right[p.g], right[p.r]};
            else if (gm < left[g]) out[x] = {left[p.b], left[p.g], left[p.r]};
            else out[x] = m;
        }
        progress.Row(y);
    }
    result.CopyInto(Bitmap);
}

void IEHistEqualize(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TRGB LoThresh,
                    TRGB HiThresh, const TIEProgressEvent& OnProgress, void* Sender) {
    if (Bitmap == nullptr || Bitmap->GetPixelFormat() != TIEPixelFormat::ie24RGB) return;
    // These values become divisors, so 0 is raised to 1. It happens before the comparison, so a
    // HiThresh of 0 counts as equal to a LoThresh of 1.
    const TRGB hi{std::max<uint8_t>(HiThresh.b, 1), std::max<uint8_t>(HiThresh.g, 1), std::max<uint8_t>(HiThresh.r, 1)};
    if (hi == LoThresh) return;
    const TIEClipRect clip = IEClipRect(Bitmap, x1, y1, x2, y2);
    if (clip.Empty()) return;
    // One table per channel (b, g, r): Shift[Stretch[v]].
    uint8_t table[3][256];
    const uint8_t his[3] = {hi.b, hi.g, hi.r}, los[3] = {LoThresh.b, LoThresh.g, LoThresh.r};
    for (int c = 0; c < 3; ++c) {
        // A low threshold of 255 would give a span of 0; with 1 in its place every level maps to
        // 0, as stretched - 255 is never positive.
        const long double span = 255 - los[c] == 0 ? 1 : 255 - los[c];
        for (int32_t v = 0; v < 256; ++v) {
            // With hi 200 and lo 55, level 100 becomes 127.5, rounded to 128, then 73 / 200 x 255
            // = 93; level 250 passes 255 and is clamped before the shift.
            const uint8_t stretched = platform::ClampByte(platform::RoundHalfEven((long double)v / his[c] * 255));
            table[c][v] = platform::ClampByte(platform::RoundHalfEven((stretched - los[c]) / span * 255));
        }
    }
    TRowProgress progress(OnProgress, Sender, clip.y1, clip.yLast - clip.y1 + 1);
    for (int32_t y = clip.y1; y <= clip.yLast; ++y) {
        uint8_t* row = Bitmap->GetScanLine(y);
        // Starting at a multiple of 3 makes i % 3 the channel, in the table's b, g, r order.
        // Working in place is possible because each new byte depends only on its own old value.
        for (int64_t i = int64_t{clip.x1} * 3; i < (int64_t{clip.xLast} + 1) * 3; ++i) row[i] = table[i % 3][row[i]];
        progress.Row(y);
    }
}

} // namespace imaging
