#pragma once
// A typed two-dimensional scratch buffer for the intermediate results of the processing routines:
// elements of 1 to 64 bits (bytes, words, TRGB, floats, integers, doubles) in rows padded to 32 bits.
// It lives in one block (bottom row first) or, when that cannot be had, in row fragments (top row
// first); it never goes to a file.
#include "imaging/container/iebase.h"

#include <cstdint>
#include <vector>

namespace imaging {

class TIEWorkBitmap {
public:
    TIEWorkBitmap() = default;
    // Allocates when both sizes are positive.
    TIEWorkBitmap(int32_t BmpWidth, int32_t BmpHeight, int32_t BmpBitCount);
    ~TIEWorkBitmap();
    TIEWorkBitmap(const TIEWorkBitmap&) = delete;
    TIEWorkBitmap& operator=(const TIEWorkBitmap&) = delete;

    // Keeps the content when the three values are unchanged; otherwise the content is undefined.
    // Raises std::bad_alloc when neither one block nor fragments can be had.
    void AllocateBits(int32_t BmpWidth, int32_t BmpHeight, int32_t BmpBitCount);
    void FreeBits();

    uint8_t* GetScanline(int32_t row);
    uint8_t* GetPByte(int32_t row, int32_t col) { return GetScanline(row) + col; }
    uint16_t* GetPWord(int32_t row, int32_t col) { return reinterpret_cast<uint16_t*>(GetScanline(row) + int64_t{col} * 2); }
    TRGB* GetPRGB(int32_t row, int32_t col) { return reinterpret_cast<TRGB*>(GetScanline(row) + int64_t{col} * 3); }
    float* GetPSingle(int32_t row, int32_t col) { return reinterpret_cast<float*>(GetScanline(row) + int64_t{col} * 4); }
    int32_t* GetPInteger(int32_t row, int32_t col) { return reinterpret_cast<int32_t*>(GetScanline(row) + int64_t{col} * 4); }
    double* GetPDouble(int32_t row, int32_t col) { return reinterpret_cast<double*>(GetScanline(row) + int64_t{col} * 8); }
    // Sets (nonzero value) or clears the bit of element col, most significant bit first.
    void SetBit(int32_t row, int32_t col, int32_t value);

    int32_t GetWidth() const { return fWidth; }
    int32_t GetHeight() const { return fHeight; }
    int32_t GetBitCount() const { return fBitCount; }
    int64_t GetRowlen() const { return fRowLen; }
    // The one block, nullptr when the rows are in fragments.
    uint8_t* GetBits() const { return fBits; }

private:
    int32_t fWidth = 0, fHeight = 0;
    int32_t fBitCount = 0;
    int64_t fRowLen = 0;
    uint8_t* fBits = nullptr;
    int32_t fRowsPerFragment = 0;
    std::vector<void*> fFragments;
};

} // namespace imaging
