/*
 * Scans a picture once, writing each pixel as a bit while gathering the distinct colours in the
 * order met. Color0 and Color1 are the scan's working state, so they are overwritten even when the
 * result is null. A last step puts the darker colour at bit 0, inverting the bits and swapping the
 * pair together.
 */
#include "imaging/processing/ietwocolor.h"

#include "imaging/container/iebitmap.h"
#include "imaging/container/iepackedrow.h"
#include "imaging/container/iesettings.h"
#include "platform/rtl/arith.h"

namespace imaging {

namespace {

uint8_t GreyLevel(TRGB c) {
    const auto* s = GlobalSettingsInstance();
    const long double v =
        (static_cast<long double>(s->RedToGrayCoef) * c.r + static_cast<long double>(s->GreenToGrayCoef) * c.g +
         static_cast<long double>(s->BlueToGrayCoef) * c.b) / 100.0L;
    return platform::ClampByte(platform::RoundHalfEven(v));
}

} // namespace

std::unique_ptr<TIEBitmap> IEConvertTwoColorTo1Bit(TIEBitmap& Bitmap, TRGB& Color0, TRGB& Color1) {
    const int32_t w = Bitmap.GetWidth(), h = Bitmap.GetHeight();
    auto out = std::make_unique<TIEBitmap>(w, h, TIEPixelFormat::ie1g);
    int colours = 0;
    // A third colour ends the scan after its row, and the partly written copy is dropped below.
    for (int32_t y = 0; y < h && colours <= 2; ++y) {
        uint8_t* row = out->GetScanLine(y);
        for (int32_t x = 0; x < w; ++x) {
            const TRGB c = Bitmap.GetPixels(x, y);
            if (colours == 0 || (c != Color0 && (colours == 1 || c != Color1))) {
                ++colours;
                (colours == 1 ? Color0 : Color1) = c;
            }
            // Leftmost pixel at the top bit: x = 10 is bit 0x20 of byte 1.
            const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
            if (c == Color0) row[x >> 3] &= static_cast<uint8_t>(~bit);
            else row[x >> 3] |= bit;
        }
    }
    if (colours != 2) return nullptr;
    // Strictly less, so equally bright colours stay in the order met.
    if (GreyLevel(Color1) < GreyLevel(Color0)) {
        const int32_t rowBytes = (w + 7) / 8;
        for (int32_t y = 0; y < h; ++y) {
            uint8_t* row = out->GetScanLine(y);
            for (int32_t i = 0; i < rowBytes; ++i) row[i] = static_cast<uint8_t>(~row[i]);
            IEClearPackedRowTail(row, w, 1);  // the inversion set the bits past the width
        }
        std::swap(Color0, Color1);
    }
    return out;
}

} // namespace imaging
