#pragma once
// Test support: small 24-bit images written as rows of colours, and a scope that sets the library's
// grey weights and puts the previous ones back.
#include "imaging/container/iebitmap.h"
#include "imaging/container/iesettings.h"
#include "imaging/processing/iepixmath.h"

#include <cstdint>
#include <memory>
#include <vector>

constexpr imaging::TRGB RGB(int r, int g, int b) { return imaging::IEMakeRGB(uint8_t(r), uint8_t(g), uint8_t(b)); }

// A 24-bit image from rows of colours.
inline std::unique_ptr<imaging::TIEBitmap> Image(const std::vector<std::vector<imaging::TRGB>>& rows) {
    auto b = std::make_unique<imaging::TIEBitmap>(int32_t(rows[0].size()), int32_t(rows.size()),
                                                  imaging::TIEPixelFormat::ie24RGB);
    for (int32_t y = 0; y < b->GetHeight(); ++y)
        for (int32_t x = 0; x < b->GetWidth(); ++x) b->SetPixels_ie24RGB(x, y, rows[size_t(y)][size_t(x)]);
    return b;
}

class GreyWeightsScope {
public:
    GreyWeightsScope(int r, int g, int b) {
        auto* s = imaging::GlobalSettingsInstance();
        fOld[0] = s->RedToGrayCoef, fOld[1] = s->GreenToGrayCoef, fOld[2] = s->BlueToGrayCoef;
        s->RedToGrayCoef = r, s->GreenToGrayCoef = g, s->BlueToGrayCoef = b;
    }
    ~GreyWeightsScope() {
        auto* s = imaging::GlobalSettingsInstance();
        s->RedToGrayCoef = fOld[0], s->GreenToGrayCoef = fOld[1], s->BlueToGrayCoef = fOld[2];
    }
    GreyWeightsScope(const GreyWeightsScope&) = delete;
    GreyWeightsScope& operator=(const GreyWeightsScope&) = delete;

private:
    int32_t fOld[3]{};
};
