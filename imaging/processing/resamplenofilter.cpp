/*
 * Resizes by copying whole pixels: a column map is computed once, then each target row picks from
 * a buffered copy of its source row, bit by bit for 1-bit images and by whole bytes otherwise.
 */
#include "imaging/processing/resamplenofilter.h"

#include "imaging/container/iebitmap.h"

#include <cstring>
#include <vector>

namespace imaging {

void IEResampleNoFilter(TIEBitmap* Source, TIEBitmap* Target) {
    if (Source == nullptr || Target == nullptr || Source->IsEmpty() || Target->IsEmpty()) return;
    if (Source->GetPixelFormat() != Target->GetPixelFormat()) return;
    const int64_t sw = Source->GetWidth(), sh = Source->GetHeight();
    const int64_t tw = Target->GetWidth(), th = Target->GetHeight();
    const int32_t bits = Source->GetBitCount();
    const int64_t bytesPerPixel = bits / 8;
    Source->CopyPaletteTo(Target);

    std::vector<int64_t> cols(static_cast<size_t>(tw));
    // The 64-bit product avoids overflow, and x < tw keeps the quotient below sw. Shrinking 5
    // columns to 3 picks columns 0, 1 and 3.
    for (int64_t x = 0; x < tw; ++x) cols[static_cast<size_t>(x)] = x * sw / tw;
    // The source row is copied out first: a file-held image keeps only its last row valid.
    std::vector<uint8_t> srcRow(static_cast<size_t>(Source->RowLen64()));
    int64_t loaded = -1;
    for (int64_t y = 0; y < th; ++y) {
        const int64_t sy = y * sh / th;
        // When enlarging, neighbouring target rows share a source row, which is then loaded once;
        // the initial -1 forces the first load.
        if (sy != loaded) {
            std::memcpy(srcRow.data(), Source->GetScanLine(static_cast<int32_t>(sy)), srcRow.size());
            loaded = sy;
        }
        uint8_t* dst = Target->GetScanLine(static_cast<int32_t>(y));
        if (bits == 1) {
            for (int64_t x = 0; x < tw; ++x) {
                const int64_t sx = cols[static_cast<size_t>(x)];
                // The leftmost pixel is the top bit of its byte: column 10 is bit 0x20 of byte 1.
                // The write below changes one bit, so the byte's other pixels stay.
                const bool set = (srcRow[static_cast<size_t>(sx >> 3)] & (0x80 >> (sx & 7))) != 0;
                const auto mask = static_cast<uint8_t>(0x80 >> (x & 7));
                uint8_t& b = dst[x >> 3];
                b = static_cast<uint8_t>(set ? (b | mask) : (b & ~mask));
            }
        } else {
            for (int64_t x = 0; x < tw; ++x)
                std::memcpy(dst + x * bytesPerPixel, srcRow.data() + cols[static_cast<size_t>(x)] * bytesPerPixel,
                            static_cast<size_t>(bytesPerPixel));
        }
    }
}

} // namespace imaging
