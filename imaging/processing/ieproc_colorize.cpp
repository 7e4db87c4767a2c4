// Colorize and the channel operations of the processing component, each in the operation frame
// around one routine of iecolorize.h.
#include <cstdio>
#include <string>

#include "imaging/container/iebitmap.h"
#include "imaging/container/iemask.h"
#include "imaging/processing/iefloodfill.h"
#include "platform/rtl/arith.h"
#include "imaging/processing/iecolorize.h"
#include "imaging/processing/ieproc.h"
#include "imaging/processing/ieprocframe.h"
#include "platform/rtl/numformat.h"

namespace imaging {

namespace {

// Recolours images and edits their channels inside IERunProcFrame. CastColor and CastAlpha share
// ForRegion, which flood-fills a mask from a seed point and then calls a setter for each marked
// pixel; the other methods hand the bitmap to one routine. Colorize and MapGrayToColor pass on the
// frame's rectangle, while the channel and cast methods ignore it. Captions made of four integers
// are formatted here, where snprintf cuts off text that would not fit the buffer.
std::string Caption4(const char* format, int32_t a, int32_t b, int32_t c, int32_t d) {
    char text[128];
    std::snprintf(text, sizeof text, format, a, b, c, d);
    return text;
}

const TIEPixelFormatSet kRGB{TIEPixelFormat::ie24RGB, TIEPixelFormat::ie48RGB};

// Set(x, y) for every pixel of the region around (x, y) in Bitmap, reporting after each row of
// the region's box.
template <typename Set>
void ForRegion(TIEBitmap* Bitmap, int32_t x, int32_t y, int32_t tolerance, const TIEProgressEvent& OnProgress,
               void* Sender, Set set) {
    TIEMask mask;
    // Eight bits per mask pixel leave room for the fill value 255 used below. The loop later tests
    // just for nonzero.
    mask.AllocateBits(Bitmap->GetWidth(), Bitmap->GetHeight(), 8);
    // The region is settled before the first call of set, so recolouring a pixel cannot change
    // which pixels belong to it.
    IEFloodFillMask(Bitmap, x, y, 255, &mask, tolerance);
    // An empty mask has no box to walk, so this leaves before its bounds are read, and no progress
    // is reported.
    if (mask.IsEmpty()) return;
    for (int32_t row = mask.Y1(); row <= mask.Y2(); ++row) {
        for (int32_t col = mask.X1(); col <= mask.X2(); ++col)
            if (mask.GetPixel(col, row) != 0) set(col, row);
        // The row offset starts at 0, so the last report stays below 100: a box of four rows gives
        // 0, 25, 50, 75. The + 1 keeps the divisor at 1 for a single row, and the 64-bit product
        // cannot overflow.
        if (OnProgress)
            OnProgress(Sender, platform::Trunc32(int64_t{row - mask.Y1()} * 100 / static_cast<long double>(mask.Y2() - mask.Y1() + 1)));
    }
}

} // namespace

void TRovodErProc::Colorize(int32_t hue, int32_t saturation, double luminosity) {
    // Fixed with two decimals, as the other captions with a real number.
    const std::string caption = "Colorize " + std::to_string(hue) + ", " + std::to_string(saturation) + ", " +
                                platform::FormatFixed(luminosity, 2);
    // Palette images are listed here beside 24-bit ones, so IEColorizeRect has to handle both
    // kinds.
    IERunProcFrame(*this, {TIEPixelFormat::ie8p, TIEPixelFormat::ie24RGB}, caption,
            [&](TIEBitmap* b, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
                IEColorizeRect(b, x1, y1, x2, y2, hue, saturation, luminosity, OnProgress, this);
            });
}

void TRovodErProc::MapGrayToColor(std::span<const TRGB> Map) {
    IERunProcFrame(*this, {TIEPixelFormat::ie24RGB}, "MapGrayToColor",
            [&](TIEBitmap* b, int32_t x1, int32_t y1, int32_t x2, int32_t y2) { IEMapGrayToColorRect(b, x1, y1, x2, y2, Map); });
}

void TRovodErProc::ShiftChannel(int32_t offsetX, int32_t offsetY, int32_t channel, int32_t fillValue) {
    IERunProcFrame(*this, kRGB, Caption4("ShiftChannel %d, %d, %d, %d", offsetX, offsetY, channel, fillValue),
            [&](TIEBitmap* b, int32_t, int32_t, int32_t, int32_t) {
                IEShiftChannel(b, offsetX, offsetY, channel, fillValue, OnProgress, this);
            });
}

void TRovodErProc::DisposeChannels(const std::string& newDispo) {
    IERunProcFrame(*this, kRGB, "DisposeChannels " + newDispo,
            [&](TIEBitmap* b, int32_t, int32_t, int32_t, int32_t) { IEDisposeChannels(b, newDispo, OnProgress, this); });
}

} // namespace imaging

namespace imaging {

void TRovodErProc::CastColor(int32_t x, int32_t y, TRGB newColor, int32_t tolerance) {
    IERunProcFrame(*this, {TIEPixelFormat::ie24RGB}, "CastColor", [&](TIEBitmap* b, int32_t, int32_t, int32_t, int32_t) {
        // x and y are passed on unchanged, so they count in the coordinates of the bitmap the
        // frame hands over. The setter writes 24-bit pixels directly, which is why the format set
        // holds only ie24RGB.
        ForRegion(b, x, y, tolerance, OnProgress, this, [&](int32_t px, int32_t py) { b->SetPixels_ie24RGB(px, py, newColor); });
    });
}

void TRovodErProc::CastAlpha(int32_t x, int32_t y, int32_t newAlpha, int32_t tolerance) {
    IERunProcFrame(*this, {TIEPixelFormat::ie24RGB}, Caption4("CastAlpha %d, %d, %d, %d", x, y, newAlpha, tolerance),
                   [&](TIEBitmap* b, int32_t, int32_t, int32_t, int32_t) {
                       TIEBitmap* alpha = b->GetAlphaChannel();
                       // The region is found by the colours of b, but the writes go to its alpha
                       // channel at the same coordinates. newAlpha is narrowed to a byte, so it
                       // has to lie within 0 to 255.
                       ForRegion(b, x, y, tolerance, OnProgress, this,
                                 [&](int32_t px, int32_t py) { alpha->SetPixels_ie8(px, py, uint8_t(newAlpha)); });
                       // Runs once, after the last write, so that it works from the final alpha
                       // values.
                       alpha->SyncFull();
                   });
}

} // namespace imaging
