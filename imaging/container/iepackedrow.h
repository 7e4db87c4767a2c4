#pragma once
// Packed rows (1, 2 or 4 bits a pixel) as files hold them: the bits after a row's last pixel are 0.
// Writers pass their rows through these, so that what lies past the width in memory (old bytes,
// bits a reader or an inversion left there) never reaches a file.
#include <cstdint>

namespace imaging {

// Clears the bits after the last of `width` pixels of `bits` each in that pixel's byte; the bytes
// after it are left alone.
void IEClearPackedRowTail(uint8_t* row, int64_t width, int32_t bits);
// Copies the (width x bits + 7) / 8 bytes of the packed row `src` to `dst`, the tail cleared.
void IECopyPackedRow(uint8_t* dst, const uint8_t* src, int64_t width, int32_t bits);

} // namespace imaging
