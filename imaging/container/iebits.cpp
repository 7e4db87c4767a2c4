/*
 * Swaps byte order in arrays, reverses bits through a table built at compile time, and does the
 * arithmetic for mask widths, logarithms and padded row lengths. That constant table is the only
 * shared data, so the functions can be called in any order.
 */
#include "imaging/container/iebits.h"

#include <array>
#include <bit>
#include <cstring>

namespace imaging {

namespace {
constexpr std::array<uint8_t, 256> MakeReversedBytes() {
    std::array<uint8_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned r = 0;
        for (unsigned bit = 0; bit < 8; ++bit)
            if (i & (1u << bit)) r |= 0x80u >> bit;
        t[i] = static_cast<uint8_t>(r);
    }
    return t;
}
constexpr std::array<uint8_t, 256> kReversedBytes = MakeReversedBytes();

template <typename T, T (*Swap)(T)>
void SwapArray(void* buffer, int64_t count) {
    auto* p = static_cast<uint8_t*>(buffer);
    for (int64_t i = 0; i < count; ++i, p += sizeof(T)) {
        // Going through a local copy means buffer need not be aligned for T.
        T v;
        std::memcpy(&v, p, sizeof v);
        v = Swap(v);
        std::memcpy(p, &v, sizeof v);
    }
}
} // namespace

void IESwapWordArray(void* buffer, int64_t count) { SwapArray<uint16_t, IESwapWord>(buffer, count); }
void IESwapDWordArray(void* buffer, int64_t count) { SwapArray<uint32_t, IESwapDWord>(buffer, count); }

void IEReverseByteBits(uint8_t& b) { b = kReversedBytes[b]; }

void IEReverseDWordBits(uint32_t& v) {
    v = (uint32_t{kReversedBytes[v & 0xFF]} << 24) | (uint32_t{kReversedBytes[(v >> 8) & 0xFF]} << 16) |
        (uint32_t{kReversedBytes[(v >> 16) & 0xFF]} << 8) | kReversedBytes[v >> 24];
}

int32_t IEBitMaskWidth(uint32_t mask) {
    if (mask == 0) return 0;
    // Counts the lowest run of ones: 0xF800 shifts down to 0x1F and gives 5.
    return std::countr_one(mask >> std::countr_zero(mask));
}

int32_t IECeilLog2(uint32_t v) {
    if (v == 0) return -1;
    const int highest = 31 - std::countl_zero(v);
    // Rounds up: 5 and 8 both give 3.
    return std::has_single_bit(v) ? highest : highest + 1;
}

int64_t IERowLength(int32_t width, int32_t bits, int32_t alignment) {
    if (alignment <= 0) return 0;
    const int64_t rowBits = int64_t{width} * bits;
    // Ten 1-bit pixels take 4 bytes here, but 2 with alignment 8.
    if (alignment == 32) return ((rowBits + 31) / 32) * 4;
    return ((rowBits + alignment - 1) / alignment) * (alignment / 8);
}

} // namespace imaging
