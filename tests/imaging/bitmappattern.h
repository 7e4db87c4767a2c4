#pragma once
// Test support: bitmaps whose every row byte (padding included) has a value of its own, so that a
// row stored in the wrong place or a lost padding byte shows up, and the rows read back as bytes.
#include "imaging/container/iebitmap.h"

#include <cstdint>
#include <vector>

inline void FillPattern(imaging::TIEBitmap& b, int seed) {
    for (int32_t y = 0; y < b.GetHeight(); ++y) {
        uint8_t* row = b.GetScanLine(y);
        for (int64_t i = 0; i < b.RowLen64(); ++i) row[i] = static_cast<uint8_t>(seed + y * 31 + i * 7);
    }
}

// Every row, RowLen bytes each; works for file-held images (one row mapped at a time).
inline std::vector<uint8_t> RowBytes(imaging::TIEBitmap& b) {
    std::vector<uint8_t> all;
    for (int32_t y = 0; y < b.GetHeight(); ++y) {
        const uint8_t* row = b.GetScanLine(y);
        all.insert(all.end(), row, row + b.RowLen64());
    }
    return all;
}

// Every row's pixel bytes, without the padding: for bitmaps made new, whose padding holds whatever
// the memory held.
inline std::vector<uint8_t> RowPixelBytes(imaging::TIEBitmap& b) {
    std::vector<uint8_t> all;
    const int64_t used = (int64_t(b.GetWidth()) * b.GetBitCount() + 7) / 8;
    for (int32_t y = 0; y < b.GetHeight(); ++y) {
        const uint8_t* row = b.GetScanLine(y);
        all.insert(all.end(), row, row + used);
    }
    return all;
}
