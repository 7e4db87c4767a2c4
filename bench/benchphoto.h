#pragma once
// Reads a binary PPM (P6, maxval 255) into a 24-bit image, from a file or a pipe: benchmarks and
// tests take their photos this way while the library has no reader of its own for the format.
#include "imaging/container/iebitmap.h"

#include <cstdint>
#include <cstdio>
#include <string>

// False when the stream does not hold such a picture or ends early.
inline bool ReadPPM(FILE* f, imaging::TIEBitmap& b) {
    int w = 0, h = 0, maxval = 0;
    if (std::fscanf(f, "P6 %d %d %d", &w, &h, &maxval) != 3 || maxval != 255 || w < 1 || h < 1) return false;
    std::fgetc(f);
    if (!b.Allocate(w, h, imaging::TIEPixelFormat::ie24RGB)) return false;
    std::string row(static_cast<size_t>(w) * 3, '\0');
    for (int y = 0; y < h; ++y) {
        if (std::fread(row.data(), 1, row.size(), f) != row.size()) return false;
        auto* dst = reinterpret_cast<imaging::TRGB*>(b.GetScanLine(y));
        for (int x = 0; x < w; ++x)
            dst[x] = imaging::TRGB{static_cast<uint8_t>(row[3 * x + 2]), static_cast<uint8_t>(row[3 * x + 1]),
                                   static_cast<uint8_t>(row[3 * x])};
    }
    return true;
}

inline bool ReadPPM(const char* path, imaging::TIEBitmap& b) {
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return false;
    const bool ok = ReadPPM(f, b);
    std::fclose(f);
    return ok;
}
