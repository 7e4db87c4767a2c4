#pragma once
// A deterministic picture with an alpha channel, for the drawing benchmark and the test that checks
// drawing against an independent tool: smooth colour ramps under a wave, some fine detail, and an
// alpha channel that fades from opaque in the middle to clear at the corners, with a hard-edged
// clear hole. Any size; the same size always gives the same pixels.
#include "imaging/container/iebitmap.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

inline void MakeAlphaPicture(imaging::TIEBitmap& b, int32_t w, int32_t h) {
    b.SetMinFileSize(int64_t{1} << 60);
    b.Allocate(w, h, imaging::TIEPixelFormat::ie24RGB);
    for (int32_t y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<imaging::TRGB*>(b.GetScanLine(y));
        for (int32_t x = 0; x < w; ++x) {
            const double u = static_cast<double>(x) / w, v = static_cast<double>(y) / h;
            const double wave = std::sin(u * 25) * std::cos(v * 19);
            const int detail = ((x / 3 + y / 3) % 7) * 3;  // a fine diagonal texture
            row[x] = imaging::TRGB{static_cast<uint8_t>(std::clamp(128 + 100 * wave, 0.0, 255.0)),
                                   static_cast<uint8_t>(std::clamp(v * 230 + detail, 0.0, 255.0)),
                                   static_cast<uint8_t>(std::clamp(u * 230 + detail, 0.0, 255.0))};
        }
    }
    imaging::TIEBitmap* alpha = b.GetAlphaChannel();
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = alpha->GetScanLine(y);
        for (int32_t x = 0; x < w; ++x) {
            const double dx = (x + 0.5) / w - 0.5, dy = (y + 0.5) / h - 0.5;
            const double fade = 1.4 - 2 * std::sqrt(dx * dx + dy * dy) * 1.3;
            const bool hole = x > w / 8 && x < w / 4 && y > h / 2 && y < h * 3 / 4;
            row[x] = hole ? 0 : static_cast<uint8_t>(std::clamp(fade * 255, 0.0, 255.0));
        }
    }
    alpha->SetFull(false);
}
