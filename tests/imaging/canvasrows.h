#pragma once
// Test support: a 24-bit system bitmap in light grey, and what is drawn on it as rows of text:
// '1' red, '2' blue, '.' the untouched grey, '?' anything else.
#include "platform/graphics/bitmap.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

inline void Grey(platform::TBitmap& b, int32_t w, int32_t h) {
    b.SetPixelFormat(platform::TPixelFormat::pf24bit);
    b.SetSize(w, h);
    for (int32_t y = 0; y < h; ++y) std::memset(b.ScanLine(y), 0xC0, size_t(w) * 3);
}

inline std::vector<std::string> Shown(platform::TBitmap& b) {
    std::vector<std::string> rows;
    for (int32_t y = 0; y < b.Height(); ++y) {
        std::string s;
        for (int32_t x = 0; x < b.Width(); ++x) {
            const uint8_t* p = b.ScanLine(y) + x * 3;
            if (p[0] == 0 && p[1] == 0 && p[2] == 255) s += '1';
            else if (p[0] == 255 && p[1] == 0 && p[2] == 0) s += '2';
            else if (p[0] == 0xC0 && p[1] == 0xC0 && p[2] == 0xC0) s += '.';
            else s += '?';
        }
        rows.push_back(s);
    }
    return rows;
}
