// TIEBitmap: tests over all pixels, baking the display values into the pixels, moving alpha between
// the fourth byte and the alpha channel, compositing with alpha, copies through a selection mask and
// the content hash.
#include "imaging/container/iebitmap.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "imaging/container/ieblend.h"
#include "imaging/container/iehashstream.h"
#include "imaging/container/iemask.h"
#include "imaging/processing/ieresample.h"
#include "platform/rtl/arith.h"

namespace imaging {

namespace {

using F = TIEPixelFormat;
using platform::ClampByte;
using platform::ClampWord;
using platform::Trunc;

// The pixel bytes of a row: whole bytes, and the mask of the pixel bits in a last, partly used byte
// (0 when the row ends on a byte boundary). The row padding is never part of it.
struct TRowData {
    int64_t wholeBytes = 0;
    uint8_t lastMask = 0;
};

// Ten 1-bit pixels give one whole byte and the mask 0xC0 for the last two. At a byte boundary the
// shift is 0 and the cast leaves mask 0.
TRowData RowDataOf(int32_t width, int32_t bitCount) {
    const int64_t bits = int64_t{width} * bitCount;
    return {bits / 8, static_cast<uint8_t>(0xFF00 >> (bits % 8))};
}

// True when every pixel byte of every row equals value (the pixel bits of a partly used byte too).
bool EveryDataByteIs(TIEBitmap& b, uint8_t value) {
    const TRowData data = RowDataOf(b.GetWidth(), b.GetBitCount());
    const int32_t height = b.GetHeight();
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = b.GetScanLine(y);
        // A row that cannot be had is skipped and does not count as a mismatch, and an image
        // without rows gives true.
        if (row == nullptr) continue;
        if (std::any_of(row, row + data.wholeBytes, [value](uint8_t v) { return v != value; })) return false;
        if (data.lastMask != 0 && (row[data.wholeBytes] & data.lastMask) != (value & data.lastMask)) return false;
    }
    return true;
}

// Applies op to every pixel of type Pixel of every row.
template <typename Pixel, typename Op>
void ForEachPixel(TIEBitmap& b, Op op) {
    // op gets a reference and changes the pixel in place. Pixel must match the pixel format,
    // because the cast is not checked; callers choose it in a switch on the format.
    const int32_t width = b.GetWidth(), height = b.GetHeight();
    for (int32_t y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<Pixel*>(b.GetScanLine(y));
        if (row == nullptr) continue;
        for (int32_t x = 0; x < width; ++x) op(row[x]);
    }
}

// True when pred holds for every pixel of type Pixel.
template <typename Pixel, typename Pred>
bool AllPixels(TIEBitmap& b, Pred pred) {
    const int32_t width = b.GetWidth(), height = b.GetHeight();
    for (int32_t y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const Pixel*>(b.GetScanLine(y));
        if (row == nullptr) continue;
        if (!std::all_of(row, row + width, pred)) return false;
    }
    return true;
}

// The contrast factor in 16.16 fixed point and as a real.
int64_t ContrastFixed(int32_t contrast) {
    // The factor is 1 at contrast 0. Contrast 10 gives 2.0, or 131072; -25 gives 1 - 5/10, or
    // 32768; -100 gives 0. Widening before the negation keeps the lowest int32_t value from
    // overflowing.
    if (contrast >= 0) return Trunc((contrast / 10.0L + 1) * 65536);
    return Trunc((1 - std::sqrt(static_cast<long double>(-int64_t{contrast})) / 10) * 65536);
}

// The same curve without the rounding to 1/65536, used for 16-bit channels.
long double ContrastReal(int32_t contrast) {
    if (contrast >= 0) return contrast / 10.0L + 1;
    return 1 - std::sqrt(static_cast<long double>(-int64_t{contrast})) / 10;
}

} // namespace

// ---- Tests over all pixels --------------------------------------------------------------------------

void TIEBitmap::SyncFull() { fFull = EveryDataByteIs(*this, 255); }

// The test is on raw bytes, so for ie8p it asks whether every index is 0, not which colour the
// palette gives it.
bool TIEBitmap::IsAllBlack() { return EveryDataByteIs(*this, 0); }

bool TIEBitmap::IsGrayScale() {
    switch (GetPixelFormat()) {
        // Only the palette is examined: one coloured entry gives false even if no pixel uses it.
        case F::ie8p:
            return std::all_of(fRGBPalette.get(), fRGBPalette.get() + fRGBPaletteLen,
                               [](const TRGB& c) { return c.r == c.g && c.g == c.b; });
        case F::ie24RGB: return AllPixels<TRGB>(*this, [](const TRGB& c) { return c.r == c.g && c.g == c.b; });
        case F::ie32RGB: return AllPixels<TRGBA>(*this, [](const TRGBA& c) { return c.r == c.g && c.g == c.b; });
        case F::ie48RGB: return AllPixels<TRGB48>(*this, [](const TRGB48& c) { return c.r == c.g && c.g == c.b; });
        // Equal inks make a neutral colour; so does a Lab colour without chroma.
        case F::ieCMYK: return AllPixels<TCMYK>(*this, [](const TCMYK& c) { return c.c == c.m && c.m == c.y; });
        case F::ieCIELab: return AllPixels<TCIELab>(*this, [](const TCIELab& c) { return c.a == 0 && c.b == 0; });
        default: return true;  // one channel, or no pixels
    }
}

// ---- Display values made permanent --------------------------------------------------------------

void TIEBitmap::AutoCalcBWValues() {
    // Finds the lowest and highest sample and stores them as black and white value. The pixels
    // stay as they are until StretchValues applies the range.
    const F format = GetPixelFormat();
    double m = 0;
    switch (format) {
        case F::ie8g:
        case F::ie24RGB: m = 255; break;
        case F::ie16g: m = 65535; break;
        case F::ie32f: m = 100000000; break;
        default: return;
    }
    // The limits start reversed, so that the first ordinary sample replaces both: samples 40 and
    // 200 end as black 40 and white 200.
    double black = m, white = -m;
    const auto take = [&](double v) {
        if (v > white) white = v;
        if (v < black) black = v;
    };
    const int32_t width = GetWidth(), height = GetHeight();
    // All three colour channels share one range, so stretching does not scale them differently. A
    // 24-bit row of 10 pixels has 30 samples.
    const int64_t samples = int64_t{width} * (format == F::ie24RGB ? 3 : 1);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = GetScanLine(y);
        if (row == nullptr) continue;
        for (int64_t i = 0; i < samples; ++i) {
            if (format == F::ie16g) take(reinterpret_cast<const uint16_t*>(row)[i]);
            else if (format == F::ie32f) take(reinterpret_cast<const float*>(row)[i]);  // NaN is skipped
            else take(row[i]);
        }
    }
    fBlackValue = black;
    fWhiteValue = white;
}

// Maps the black value to 0 and the white value to the top of the format's range. With black 50
// and white 200, an 8-bit 125 becomes 75 / 150 * 255, cut to 127. A black value above the white
// one makes the range negative and inverts the image.
void TIEBitmap::StretchValues() {
    const double range = fWhiteValue - fBlackValue;
    // Equal values mean that no range is set; returning here also keeps the division below from
    // dividing by 0.
    if (range == 0) return;
    const int64_t lo = Trunc(fBlackValue), hi = Trunc(fWhiteValue);
    // A fractional black value can put hi - lo above the range: results are clamped.
    const auto stretch = [&](int64_t v, long double scale) {
        // std::clamp needs its bounds in order, and lo is above hi when the image is to be
        // inverted.
        return Trunc((std::clamp(v, std::min(lo, hi), std::max(lo, hi)) - lo) / static_cast<long double>(range) * scale);
    };
    switch (GetPixelFormat()) {
        case F::ie8g: ForEachPixel<uint8_t>(*this, [&](uint8_t& v) { v = ClampByte(stretch(v, 255)); }); break;
        case F::ie24RGB:
            ForEachPixel<TRGB>(*this, [&](TRGB& c) {
                c.r = ClampByte(stretch(c.r, 255));
                c.g = ClampByte(stretch(c.g, 255));
                c.b = ClampByte(stretch(c.b, 255));
            });
            break;
        case F::ie16g: ForEachPixel<uint16_t>(*this, [&](uint16_t& v) { v = ClampWord(stretch(v, 65535)); }); break;
        case F::ie32f: {
            // Real pixels end between 0 and 1, without rounding to whole steps: with black 10 and
            // white 30, 15 becomes 0.25.
            const double lo_ = std::min(fBlackValue, fWhiteValue), hi_ = std::max(fBlackValue, fWhiteValue);
            ForEachPixel<float>(*this, [&](float& v) {
                v = static_cast<float>((std::clamp(static_cast<double>(v), lo_, hi_) - fBlackValue) / range);
            });
            break;
        }
        default: break;
    }
    // With both values at 0 the range is 0, so a second call returns early and does not stretch
    // the pixels again.
    fBlackValue = 0;
    fWhiteValue = 0;
}

// Spreads or narrows the channel values around the middle, which itself stays put. At contrast 10
// the factor is 2: 150 becomes 22 * 2 + 128 = 172, and 200 would become 272 and is clamped to 255.
void TIEBitmap::FixContrast() {
    const int64_t factor = ContrastFixed(fContrast);
    const long double f = ContrastReal(fContrast);
    // The division cuts toward zero, which treats values above and below 128 alike: at half
    // contrast both 127 and 129 become 128. A right shift would round the two sides differently.
    const auto byte = [factor](uint8_t& v) { v = ClampByte(factor * (v - 128) / 65536 + 128); };
    switch (GetPixelFormat()) {
        case F::ie24RGB: ForEachPixel<TRGB>(*this, [&](TRGB& c) { byte(c.r), byte(c.g), byte(c.b); }); break;
        // The fourth byte holds alpha and is left alone.
        case F::ie32RGB: ForEachPixel<TRGBA>(*this, [&](TRGBA& c) { byte(c.r), byte(c.g), byte(c.b); }); break;
        case F::ie48RGB: {
            const auto word = [f](uint16_t& v) { v = ClampWord(Trunc(f * (v - 32768) + 32768)); };
            ForEachPixel<TRGB48>(*this, [&](TRGB48& c) { word(c.r), word(c.g), word(c.b); });
            break;
        }
        default: break;
    }
    // The contrast is now in the pixels; left set, it would be applied once more by the next call.
    fContrast = 0;
}

void TIEBitmap::FixChannelOffset() {
    // Channels 0, 1 and 2 are red, green and blue.
    const int32_t dr = GetChannelOffset(0), dg = GetChannelOffset(1), db = GetChannelOffset(2);
    const auto rgb = [&](auto& c) {
        // The sum is formed in 64 bits and clamped afterwards, so 250 + 20 gives 255 and does not
        // wrap to 14.
        c.r = ClampByte(int64_t{c.r} + dr);
        c.g = ClampByte(int64_t{c.g} + dg);
        c.b = ClampByte(int64_t{c.b} + db);
    };
    switch (GetPixelFormat()) {
        case F::ie24RGB: ForEachPixel<TRGB>(*this, rgb); break;
        case F::ie32RGB: ForEachPixel<TRGBA>(*this, rgb); break;
        case F::ie48RGB:
            ForEachPixel<TRGB48>(*this, [&](TRGB48& c) {
                c.r = ClampWord(int64_t{c.r} + dr);
                c.g = ClampWord(int64_t{c.g} + dg);
                c.b = ClampWord(int64_t{c.b} + db);
            });
            break;
        default: break;
    }
    // The offsets are now part of the pixels and are cleared so that another call adds nothing.
    for (int32_t i = 0; i < 4; ++i) SetChannelOffset(i, 0);
}

// ---- Alpha ------------------------------------------------------------------------------------------

void TIEBitmap::SynchronizeRGBA(bool RGBAtoAlpha) {
    // RGBAtoAlpha chooses the direction: true copies the fourth bytes into the alpha channel,
    // false writes the channel into the fourth bytes. Other formats have no such byte and return
    // unchanged.
    if (GetPixelFormat() != F::ie32RGB) return;
    TIEBitmap* alpha = GetAlphaChannel();
    // Only the area common to both images is copied, so neither row is overrun if the sizes
    // differ.
    const int32_t width = std::min(GetWidth(), alpha->GetWidth()), height = std::min(GetHeight(), alpha->GetHeight());
    for (int32_t y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<TRGBA*>(GetScanLine(y));
        uint8_t* a = alpha->GetScanLine(y);
        if (row == nullptr || a == nullptr) continue;
        for (int32_t x = 0; x < width; ++x) {
            if (RGBAtoAlpha) a[x] = row[x].a;
            else row[x].a = a[x];
        }
    }
    // The flag describes the alpha channel, so it needs a new test only when that channel was
    // written.
    if (RGBAtoAlpha) alpha->SyncFull();
}

// Composites Bitmap over this image and updates this image's alpha. A missing Bitmap is ignored,
// but any format other than 24-bit on either side throws EIEException. Transparency caps the
// source alpha, and Opacity scales the result.
void TIEBitmap::MergeWithAlpha(TIEBitmap* Bitmap, int32_t DstX, int32_t DstY, int32_t DstWidth, int32_t DstHeight,
                               int32_t Transparency, TResampleFilter ResampleFilter, TIERenderOperation Operation,
                               bool Resample, int32_t SrcX, int32_t SrcY, double Opacity) {
    if (Bitmap == nullptr) return;
    if (GetPixelFormat() != F::ie24RGB || Bitmap->GetPixelFormat() != F::ie24RGB)
        throw EIEException("MergeWithAlpha needs two 24-bit images");
    TIEBitmap* dstAlpha = GetAlphaChannel();
    // Called for its effect, not its result: Bitmap has an alpha channel before it is resampled.
    Bitmap->GetAlphaChannel();
    // -1 stands for the full size of Bitmap; other sizes of 0 or less draw nothing.
    if (DstWidth == -1) DstWidth = Bitmap->GetWidth();
    if (DstHeight == -1) DstHeight = Bitmap->GetHeight();
    if (DstWidth <= 0 || DstHeight <= 0) return;
    std::unique_ptr<TIEBitmap> resampled;
    TIEBitmap* src = Bitmap;
    // Without Resample the source is read pixel for pixel, and DstWidth and DstHeight only limit
    // the area.
    if (Resample && (DstWidth != Bitmap->GetWidth() || DstHeight != Bitmap->GetHeight())) {
        resampled = std::make_unique<TIEBitmap>(DstWidth, DstHeight, Bitmap->GetPixelFormat());
        IEResampleTo(Bitmap, resampled.get(), ResampleFilter, nullptr, nullptr);
        // src does not own its image: resampled frees the temporary copy on return, and Bitmap
        // stays with the caller.
        src = resampled.get();
    }
    TIEBitmap* srcAlpha = src->GetAlphaChannel();
    int32_t shiftX = 0, shiftY = 0;
    // The part left of or above the image is skipped in the source as well: DstX -10 becomes 0
    // with shiftX 10, so column 0 shows source column 10 when SrcX is 0.
    if (DstX < 0) shiftX = -DstX, DstX = 0;
    if (DstY < 0) shiftY = -DstY, DstY = 0;
    // The covered area, also kept within the source (a source offset beyond it covers nothing).
    const int64_t ox = int64_t{SrcX} + shiftX - DstX, oy = int64_t{SrcY} + shiftY - DstY;  // source = dest + o
    // -ox is the destination column on which source column 0 falls. With DstX 20 and SrcX -5, ox
    // is -25 and drawing starts at 25.
    const int64_t x1 = std::max<int64_t>(DstX, -ox);
    // The nearest of three ends wins: this image, the requested width and the source. For a width
    // of 100, DstX 20, DstWidth 50 and a source 30 wide, that is the least of 100, 70 and 50, so
    // x2 is 49. If nothing is covered, x2 is below x1 and the loop does not run.
    const int64_t x2 = std::min({int64_t{GetWidth()}, int64_t{DstX} + DstWidth - shiftX, src->GetWidth() - ox}) - 1;
    const int64_t y1 = std::max<int64_t>(DstY, -oy);
    const int64_t y2 = std::min({int64_t{GetHeight()}, int64_t{DstY} + DstHeight - shiftY, src->GetHeight() - oy}) - 1;
    const double t = Transparency;
    for (int64_t y = y1; y <= y2; ++y) {
        auto* d = reinterpret_cast<TRGB*>(GetScanLine(static_cast<int32_t>(y)));
        uint8_t* ad = dstAlpha->GetScanLine(static_cast<int32_t>(y));
        const auto* s = reinterpret_cast<const TRGB*>(src->GetScanLine(static_cast<int32_t>(y + oy)));
        const uint8_t* as = srcAlpha->GetScanLine(static_cast<int32_t>(y + oy));
        if (d == nullptr || ad == nullptr || s == nullptr || as == nullptr) continue;
        for (int64_t x = x1; x <= x2; ++x) {
            // g is the weight of the source, h what it leaves of the destination's alpha, and l
            // the resulting alpha. An opaque source at opacity 0.5 over an opaque pixel gives 0.5,
            // 0.5 and 1, so 200 over 100 becomes 150. Over a pixel with alpha 0, l is 0.5 and
            // dividing by it keeps the full 200, with alpha 128.
            const double g = std::min(static_cast<double>(as[x + ox]), t) / 255 * Opacity;
            const double h = (1 - g) * ad[x] / 255;
            const double l = g + h;
            TRGB& p = d[x];
            // The blend works on a copy, because mix still needs the untouched destination colour
            // in p.
            TRGB c = p;
            IEBlendPixel(s[x + ox], c, Operation, static_cast<int32_t>(y));
            // l is 0 where neither side has any alpha; the blended colour is stored then, as there
            // is nothing to divide by.
            if (l != 0) {
                const auto mix = [&](uint8_t cc, uint8_t dd) {
                    return ClampByte(platform::RoundHalfEven((cc * g + dd * h) / l));
                };
                // TRGB is filled in the order blue, green, red. All three values are computed
                // before p is overwritten.
                p = TRGB{mix(c.b, p.b), mix(c.g, p.g), mix(c.r, p.r)};
            } else {
                p = c;
            }
            ad[x] = ClampByte(platform::RoundHalfEven(l * 255));
        }
    }
    // Cleared without testing the pixels. False is the cautious value: it makes StretchRectTo read
    // the alpha values and not assume 255.
    dstAlpha->SetFull(false);
}

// ---- Copies through a selection mask ----------------------------------------------------------------

void TIEBitmap::CopyWithMask1(TIEBitmap* Dest, TIEMask* SourceMask, TColor Background) {
    if (Dest == nullptr || SourceMask == nullptr || SourceMask->IsEmpty()) return;
    // The mask's corners are inclusive, so X1 10 and X2 19 make a width of 10.
    Dest->Allocate(SourceMask->X2() - SourceMask->X1() + 1, SourceMask->Y2() - SourceMask->Y1() + 1, GetPixelFormat());
    // The background goes in before the mask copy; in the other order it would wipe out the
    // selected pixels.
    Dest->Fill(static_cast<double>(Background));
    SourceMask->CopyIEBitmap(Dest, this, true, false, true);
}

void TIEBitmap::CopyWithMask1(TIEBitmap* Dest, TIEMask* SourceMask) {
    if (Dest == nullptr || SourceMask == nullptr || SourceMask->IsEmpty()) return;
    const int32_t w = SourceMask->X2() - SourceMask->X1() + 1, h = SourceMask->Y2() - SourceMask->Y1() + 1;
    Dest->Allocate(w, h, GetPixelFormat());
    // The whole rectangle is copied first, so unselected pixels keep this image's colours and
    // differ from selected ones only by their alpha.
    CopyRectTo(Dest, SourceMask->X1(), SourceMask->Y1(), 0, 0, w, h);
    // The mask copy writes alpha only when one of the two images has an alpha channel; Dest gets
    // one so that its unselected pixels are marked 0 also when this image has none.
    Dest->GetAlphaChannel();
    SourceMask->CopyIEBitmap(Dest, this, true, false, true);
}

void TIEBitmap::CopyWithMask2(TIEBitmap* Dest, TIEMask* DestMask) {
    if (Dest == nullptr || DestMask == nullptr || DestMask->IsEmpty()) return;
    // Here the mask lies in Dest, which is neither reallocated nor filled: the copy goes into the
    // existing image.
    DestMask->CopyIEBitmap(Dest, this, false, true, false);
    // Alpha is carried over only if this image has a channel; if it has none, Dest's alpha is not
    // touched by this block.
    if (TIEBitmap* alpha = AlphaChannelOpt()) {
        TIEBitmap* destAlpha = Dest->GetAlphaChannel();
        DestMask->CopyIEBitmap(destAlpha, alpha, false, true, false);
        destAlpha->SetFull(false);
    }
}

// ---- Hash -------------------------------------------------------------------------------------------

std::string TIEBitmap::GetHash(uint32_t Algorithm) {
    TIEHashStream hash(Algorithm, false);
    const int64_t rowLen = RowLen64();
    for (int32_t y = GetHeight() - 1; y >= 0; --y) {
        if (const uint8_t* row = GetRow(y)) hash.Write(row, rowLen);
        // Each GetRow is paired with a FreeRow, also when no row came back.
        FreeRow(y);
    }
    // Palette entries follow the pixels, so two images with the same indices but different colours
    // do not feed the same data.
    if (GetPixelFormat() == F::ie8p && fRGBPaletteLen > 0)
        hash.Write(fRGBPalette.get(), int64_t{fRGBPaletteLen} * static_cast<int64_t>(sizeof(TRGB)));
    return hash.GetHash();
}

} // namespace imaging
