/*
 * Paints one colour into a rectangle, writing directly into the scan lines of 1-bit, 8-bit grey
 * and 24-bit pictures and leaving other formats to the bitmap's own FillRect. The corners are
 * clipped first because the row writes check nothing themselves.
 */
#include "imaging/processing/iefill.h"

#include <algorithm>

#include "imaging/container/iebitmap.h"
#include "imaging/processing/iepixmath.h"
#include "platform/rtl/arith.h"

namespace imaging {

void IEFillRectRGB(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TRGB FillColor,
                   const TIEProgressEvent& OnProgress, void* Sender) {
    const TIEPixelFormat format = Bitmap->GetPixelFormat();
    const int32_t width = Bitmap->GetWidth();
    const int32_t height = Bitmap->GetHeight();
    // Negative corners would address memory before the rows.
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, width);
    y2 = std::min(y2, height);
    if (format != TIEPixelFormat::ie1g && format != TIEPixelFormat::ie8g && format != TIEPixelFormat::ie24RGB) {
        Bitmap->FillRect(x1, y1, width - 1, height - 1, IERGBToTColor(FillColor));
        return;
    }
    const bool bit = FillColor.r != 0;
    const auto grey = static_cast<uint8_t>(IERGBToGray(FillColor));
    const int32_t rows = y2 - y1;
    for (int32_t y = y1; y < y2; ++y) {
        uint8_t* row = Bitmap->GetScanLine(y);
        switch (format) {
            case TIEPixelFormat::ie1g:
                for (int32_t x = x1; x < x2; ++x) {
                    // The leftmost pixel is the top bit of its byte: x = 10 gives byte 1 and mask
                    // 0x20, and the other seven bits keep their values.
                    const auto m = static_cast<uint8_t>(0x80 >> (x & 7));
                    if (bit) row[x >> 3] |= m;
                    else row[x >> 3] &= static_cast<uint8_t>(~m);
                }
                break;
            // A rectangle starting right of the picture, say x1 = 50 with x2 clipped to 40,
            // becomes an empty range instead of one running backwards.
            case TIEPixelFormat::ie8g: std::fill(row + x1, row + std::max(x1, x2), grey); break;
            default: {
                auto* px = reinterpret_cast<TRGB*>(row);
                std::fill(px + x1, px + std::max(x1, x2), FillColor);
                break;
            }
        }
        if (OnProgress) OnProgress(Sender, platform::Trunc32(100.0 * (y - y1 + 1) / (rows + 0.5)));
    }
}

} // namespace imaging
