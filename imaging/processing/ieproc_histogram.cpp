// Histograms, equalisation, colour counts and channel images through the processing component.
// The readers record no undo: they check (or convert) the format and take the selection from
// GetReSel.
#include <algorithm>
#include <memory>

#include "imaging/container/iebitmap.h"
#include "imaging/container/iehash1.h"
#include "imaging/container/iemask.h"
#include "imaging/container/iequantizer.h"
#include "imaging/processing/iecoloradjust.h"
#include "imaging/processing/iehistogram.h"
#include "imaging/processing/ieproc.h"
#include "imaging/processing/ieprocframe.h"
#include "platform/rtl/arith.h"

namespace imaging {

namespace {

// Measures the colours of the attached image, equalises them and splits them into grey channel
// pictures. The histogram readers and the colour count fetch the selection through one helper,
// while the channel methods run a shared row loop over the whole image and differ in the function
// that picks a value from a pixel. Equalisation changes pixels and therefore goes through the
// operation frame, which supplies the working bitmap and its rectangle. A failed format check ends
// a reader early with an empty, zero or null result, or with the caller's buffers untouched.
struct TSelection {
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    TIEMask* mask = nullptr;
};

// GetReSel also hands out the selection's polygon; it is dropped here, as the callers work with
// the box and, for histograms, the mask.
TSelection Selection(TRovodErProc& proc) {
    TSelection s;
    const TIEPoint* poly = nullptr;
    int32_t polyCount = 0;
    proc.GetReSel(s.x1, s.y1, s.x2, s.y2, poly, polyCount, s.mask);
    return s;
}

// Fills up to three ie24RGB channel images from the ie24RGB Source in one pass: image i takes the
// grey (v, v, v) of Value(pixel, i). Reports Trunc(y x 100 / Height) after each row.
template <typename Value>
void FillChannels(TIEBitmap* Source, TIEBitmap* const (&Targets)[3], Value value, const TIEProgressEvent& OnProgress,
                  void* Sender) {
    const int32_t W = Source->GetWidth(), H = Source->GetHeight();
    // A null target means that the channel is not wanted; it is skipped here and again in the row
    // loop. The others take the source's size, whatever they held before.
    for (TIEBitmap* t : Targets)
        if (t != nullptr) t->Allocate(W, H, TIEPixelFormat::ie24RGB);
    std::vector<TRGB> row(size_t(std::max(W, 0)));
    for (int32_t y = 0; y < H; ++y) {
        std::copy_n(reinterpret_cast<const TRGB*>(Source->GetScanLine(y)), W, row.data());
        for (int i = 0; i < 3; ++i) {
            if (Targets[i] == nullptr) continue;
            TRGB* out = reinterpret_cast<TRGB*>(Targets[i]->GetScanLine(y));
            for (int32_t x = 0; x < W; ++x) {
                const uint8_t v = value(row[size_t(x)], i);
                out[x] = {v, v, v};
            }
        }
        // For H = 4 the reports are 0, 25, 50 and 75: y counts from 0, so the loop ends without
        // reporting 100.
        if (OnProgress) OnProgress(Sender, platform::Trunc32(y * 100.0L / H));
    }
}

// Stretches one HSV component to a grey level, taking hue as 0 to 359 and the other two as 0 to
// 99. The fraction is cut, not rounded: a saturation of 50 gives 50 / 99 x 255 = 128.78, so 128. A
// ch other than 1 or 2 gives the hue.
uint8_t HSVChannel(TRGB p, int32_t ch) {
    int32_t h = 0, s = 0, v = 0;
    IERGBToHSV(h, s, v, p);
    switch (ch) {
        case 1: return uint8_t(platform::Trunc(s / 99.0L * 255));
        case 2: return uint8_t(platform::Trunc(v / 99.0L * 255));
        default: return uint8_t(platform::Trunc(h / 359.0L * 255));
    }
}

} // namespace

// Hist must have room for 256 items. On null or a refused format nothing is written, so the caller
// can't tell a refusal from the buffer's old content.
void TRovodErProc::GetHistogram(THistogramItem* Hist) {
    if (Hist == nullptr || !CheckBitmapFormat({TIEPixelFormat::ie24RGB})) return;
    const TSelection s = Selection(*this);
    TIEHistogram hist;
    IECalcHistogram(GetAttachedIEBitmap(), s.x1, s.y1, s.x2, s.y2, s.mask, hist);
    std::copy_n(hist.begin(), 256, Hist);
}

// Unlike the overload that fills a buffer, this one also accepts the 8 and 16 bit grey formats; a
// refused format returns the histogram as constructed.
TIEHistogram TRovodErProc::GetHistogram() {
    TIEHistogram hist;
    if (!CheckBitmapFormat({TIEPixelFormat::ie8g, TIEPixelFormat::ie16g, TIEPixelFormat::ie24RGB})) return hist;
    const TSelection s = Selection(*this);
    IECalcHistogram(GetAttachedIEBitmap(), s.x1, s.y1, s.x2, s.y2, s.mask, hist);
    return hist;
}

void TRovodErProc::HistAutoEqualize() {
    IERunProcFrame(*this, {TIEPixelFormat::ie24RGB}, "HistAutoEqualize",
                   [&](TIEBitmap* b, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
                       IEHistAutoEqualize(b, x1, y1, x2, y2, OnProgress, this);
                   });
}

void TRovodErProc::HistEqualize(TRGB LoThresh, TRGB HiThresh) {
    IERunProcFrame(*this, {TIEPixelFormat::ie24RGB}, "HistEqualize",
                   [&](TIEBitmap* b, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
                       IEHistEqualize(b, x1, y1, x2, y2, LoThresh, HiThresh, OnProgress, this);
                   });
}

// A 1 bit image answers 2 without a look at its pixels, and a format other than 24 bits answers 0.
// Otherwise the distinct colours in the selection's box are counted; the mask is not consulted, so
// pixels of the box outside an irregular selection count too.
int32_t TRovodErProc::CalcImageNumColors() {
    if (!CheckBitmapFormat({})) return 0;
    TIEBitmap* b = GetAttachedIEBitmap();
    if (b->GetPixelFormat() == TIEPixelFormat::ie1g) return 2;
    if (b->GetPixelFormat() != TIEPixelFormat::ie24RGB) return 0;
    const TSelection s = Selection(*this);
    THash1 colours(13);
    int32_t count = 0;
    // The box is cut to the image so that no row or pixel outside it is read; x2 and y2 are
    // exclusive.
    for (int32_t y = std::max(s.y1, 0); y < std::min(s.y2, b->GetHeight()); ++y) {
        const TRGB* row = reinterpret_cast<const TRGB*>(b->GetScanLine(y));
        // Each colour becomes one integer key, with no two colours sharing one: (1, 2, 3) gives
        // 65536 + 512 + 3 = 66051. The count rises when Insert reports true.
        for (int32_t x = std::max(s.x1, 0); x < std::min(s.x2, b->GetWidth()); ++x)
            if (colours.Insert(row[x].r * 65536 + row[x].g * 256 + row[x].b)) ++count;
    }
    return count;
}

// MaxCol is limited to the size of Palette, so a request for 256 colours with a span of 16 asks
// the quantizer for 16. The quantizer lives in its own block and is gone before the end of the
// work is announced.
void TRovodErProc::CalcImagePalette(std::span<TRGB> Palette, int32_t MaxCol) {
    if (!CheckBitmapFormat({TIEPixelFormat::ie24RGB})) return;
    { TIEQuantizer quantizer(GetAttachedIEBitmap(), Palette, std::min<int32_t>(MaxCol, int32_t(Palette.size()))); }
    NotifyFinishWork();
}

std::unique_ptr<TIEBitmap> TRovodErProc::GetRGBChannel(int32_t ch) {
    // A negative channel would read before the pixel.
    if (ch < 0 || !CheckBitmapFormat({TIEPixelFormat::ie24RGB})) return nullptr;
    auto result = std::make_unique<TIEBitmap>();
    // Channels count in blue, green, red order here, and a ch above 2 is taken as red.
    // GetRGBChannelAll orders its targets the other way round, red first.
    const int32_t offset = std::min(ch, 2);
    FillChannels(GetAttachedIEBitmap(), {result.get(), nullptr, nullptr},
                 [&](TRGB p, int) { return offset == 0 ? p.b : offset == 1 ? p.g : p.r; }, OnProgress, this);
    NotifyFinishWork();
    return result;
}

// The caller owns the returned picture and gets null if the format is refused. ch follows
// HSVChannel: 0 hue, 1 saturation, 2 value.
std::unique_ptr<TIEBitmap> TRovodErProc::GetHSVChannel(int32_t ch) {
    if (!CheckBitmapFormat({TIEPixelFormat::ie24RGB})) return nullptr;
    auto result = std::make_unique<TIEBitmap>();
    FillChannels(GetAttachedIEBitmap(), {result.get(), nullptr, nullptr}, [&](TRGB p, int) { return HSVChannel(p, ch); },
                 OnProgress, this);
    NotifyFinishWork();
    return result;
}

// Any of the three targets may be null if that channel is not needed; the ones given are filled in
// a single pass over the source.
void TRovodErProc::GetRGBChannelAll(TIEBitmap* BitmapR, TIEBitmap* BitmapG, TIEBitmap* BitmapB) {
    if (!CheckBitmapFormat({TIEPixelFormat::ie24RGB})) return;
    FillChannels(GetAttachedIEBitmap(), {BitmapR, BitmapG, BitmapB},
                 [](TRGB p, int i) { return i == 0 ? p.r : i == 1 ? p.g : p.b; }, OnProgress, this);
    NotifyFinishWork();
}

void TRovodErProc::GetHSVChannelAll(TIEBitmap* BitmapH, TIEBitmap* BitmapS, TIEBitmap* BitmapV) {
    if (!CheckBitmapFormat({TIEPixelFormat::ie24RGB})) return;
    FillChannels(GetAttachedIEBitmap(), {BitmapH, BitmapS, BitmapV}, [](TRGB p, int i) { return HSVChannel(p, i); },
                 OnProgress, this);
    NotifyFinishWork();
}

} // namespace imaging
