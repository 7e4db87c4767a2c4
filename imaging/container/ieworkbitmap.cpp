/*
 * Backs a scratch matrix with one contiguous block when that memory can be had, and with row
 * fragments otherwise. AllocateBits picks the form and records the geometry, GetScanline hides the
 * difference from SetBit and the element accessors, and FreeBits returns either form to the empty
 * state. Row pointers end with the next FreeBits or change of size.
 */
#include "imaging/container/ieworkbitmap.h"

#include "imaging/container/iebits.h"
#include "imaging/container/iefragments.h"
#include "imaging/container/iememory.h"

#include <new>

namespace imaging {

TIEWorkBitmap::TIEWorkBitmap(int32_t BmpWidth, int32_t BmpHeight, int32_t BmpBitCount) {
    if (BmpWidth > 0 && BmpHeight > 0) AllocateBits(BmpWidth, BmpHeight, BmpBitCount);
}

TIEWorkBitmap::~TIEWorkBitmap() { FreeBits(); }

void TIEWorkBitmap::AllocateBits(int32_t BmpWidth, int32_t BmpHeight, int32_t BmpBitCount) {
    if (BmpWidth == fWidth && BmpHeight == fHeight && BmpBitCount == fBitCount) return;
    FreeBits();
    fWidth = BmpWidth;
    fHeight = BmpHeight;
    fBitCount = BmpBitCount;
    fRowLen = IERowLength(BmpWidth, BmpBitCount, 32);
    // 64-bit product: a buffer above 2 GiB is either had whole or not at all.
    int64_t size = 0;
    if (!__builtin_mul_overflow(fRowLen, int64_t{BmpHeight}, &size)) fBits = static_cast<uint8_t*>(IEAutoGetMem(size));
    if (fBits == nullptr && !IEAllocateRowFragments(BmpHeight, fRowLen, fFragments, fRowsPerFragment)) {
        // Zeroes the sizes too, so a retry with the same values is not taken for a finished
        // allocation.
        FreeBits();
        throw std::bad_alloc();
    }
}

void TIEWorkBitmap::FreeBits() {
    void* block = fBits;
    IEAutoFreeMem(block);
    fBits = nullptr;
    IEFreeRowFragments(fFragments, fRowsPerFragment);
    fWidth = fHeight = fBitCount = 0;
    fRowLen = 0;
}

uint8_t* TIEWorkBitmap::GetScanline(int32_t row) {
    if (!fFragments.empty()) return IEFragmentRow(fFragments, fRowsPerFragment, fRowLen, row);
    // With fHeight 3, row 0 lies at 2 * fRowLen and row 2 at the start.
    return fBits + fRowLen * (fHeight - 1 - row);
}

void TIEWorkBitmap::SetBit(int32_t row, int32_t col, int32_t value) {
    uint8_t& b = GetScanline(row)[col / 8];
    // Column 10 is byte 1, mask 0x20.
    const auto mask = static_cast<uint8_t>(0x80 >> (col % 8));
    b = value != 0 ? static_cast<uint8_t>(b | mask) : static_cast<uint8_t>(b & ~mask);
}

} // namespace imaging
