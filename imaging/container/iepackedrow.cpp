/*
 * Masks off the unused low bits of a packed row's last byte, in place or after copying.
 */
#include "imaging/container/iepackedrow.h"

#include <cstring>

namespace imaging {

void IEClearPackedRowTail(uint8_t* row, int64_t width, int32_t bits) {
    const int64_t used = width * bits;
    const auto rest = static_cast<int32_t>(used & 7);
    // Five 1-bit pixels give rest 5 and mask 0xF8; a full last byte needs none.
    if (rest != 0) row[used / 8] &= static_cast<uint8_t>(0xFF00 >> rest);
}

void IECopyPackedRow(uint8_t* dst, const uint8_t* src, int64_t width, int32_t bits) {
    const int64_t bytes = (width * bits + 7) / 8;
    if (bytes <= 0) return;
    std::memmove(dst, src, static_cast<size_t>(bytes));
    IEClearPackedRowTail(dst, width, bits);
}

} // namespace imaging
