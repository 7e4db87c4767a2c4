#pragma once
// Byte-order and bit helpers that every codec uses.
#include <cstdint>
#include <cstring>

namespace imaging {

// Sample Index of a row read and written through memcpy: rows of 8- or 16-bit alignment (or a
// caller's memory block) need not be aligned for 16-bit, 32-bit or floating-point samples.
template <typename T>
T IELoadAt(const uint8_t* Row, int64_t Index) {
    T v;
    std::memcpy(&v, Row + Index * static_cast<int64_t>(sizeof(T)), sizeof(T));
    return v;
}

template <typename T>
void IEStoreAt(uint8_t* Row, int64_t Index, const T& Value) {
    std::memcpy(Row + Index * static_cast<int64_t>(sizeof(T)), &Value, sizeof(T));
}

constexpr uint16_t IESwapWord(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }
constexpr uint32_t IESwapDWord(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0x0000FF00u) | ((v << 8) & 0x00FF0000u) | (v << 24);
}
constexpr uint64_t IESwapInt64(uint64_t v) {
    return (static_cast<uint64_t>(IESwapDWord(static_cast<uint32_t>(v))) << 32) | IESwapDWord(static_cast<uint32_t>(v >> 32));
}

// The value with its bytes reversed when BigEndian is set (values read from a big-endian file).
constexpr uint16_t IESwapWordIf(uint16_t v, bool BigEndian) { return BigEndian ? IESwapWord(v) : v; }
constexpr uint32_t IESwapDWordIf(uint32_t v, bool BigEndian) { return BigEndian ? IESwapDWord(v) : v; }
constexpr uint64_t IESwapInt64If(uint64_t v, bool BigEndian) { return BigEndian ? IESwapInt64(v) : v; }

// A 16-bit (32-bit) value stored at P in the given byte order, read or written; P need not be aligned.
inline uint16_t IEGetWord(const uint8_t* P, bool LittleEndian) {
    return IESwapWordIf(IELoadAt<uint16_t>(P, 0), !LittleEndian);
}
inline uint32_t IEGetDWord(const uint8_t* P, bool LittleEndian) {
    return IESwapDWordIf(IELoadAt<uint32_t>(P, 0), !LittleEndian);
}
inline void IEPutWord(uint8_t* P, uint16_t V, bool LittleEndian) { IEStoreAt(P, 0, IESwapWordIf(V, !LittleEndian)); }
inline void IEPutDWord(uint8_t* P, uint32_t V, bool LittleEndian) { IEStoreAt(P, 0, IESwapDWordIf(V, !LittleEndian)); }

// Reverse the bytes of each of `count` 16-bit (32-bit) values in place; the buffer need not be aligned.
void IESwapWordArray(void* buffer, int64_t count);
void IESwapDWordArray(void* buffer, int64_t count);

// Bit 7 becomes bit 0 and so on.
void IEReverseByteBits(uint8_t& b);
// Bit 31 becomes bit 0 and so on.
void IEReverseDWordBits(uint32_t& v);

// The number of consecutive set bits from the lowest set bit on: 0 for 0, 8 for 0x00FF0000.
int32_t IEBitMaskWidth(uint32_t mask);

// The bits needed to count `v` values: k for 2 ^ k, the index of the highest set bit plus 1 for any
// other value, -1 for 0.
int32_t IECeilLog2(uint32_t v);

// Bytes per image row of `width` pixels of `bits` each, padded to `alignment` bits (8, 16 or 32).
// The product is taken in 64 bits so a huge width cannot wrap; a non-positive alignment gives 0.
int64_t IERowLength(int32_t width, int32_t bits, int32_t alignment);

} // namespace imaging
