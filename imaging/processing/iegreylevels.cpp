/*
 * Copies a picture's grey levels into one contiguous block, going through a temporary ie8g bitmap
 * when the format differs; only width bytes per row are taken, so row y starts at y x width
 * without padding.
 */
#include "imaging/processing/iegreylevels.h"

#include <cstring>

#include "imaging/container/iebitmap.h"

namespace imaging {

std::vector<uint8_t> IEGreyLevels(TIEBitmap* Bitmap) {
    const int32_t width = Bitmap->GetWidth(), height = Bitmap->GetHeight();
    TIEBitmap converted;
    TIEBitmap* grey = Bitmap;
    if (Bitmap->GetPixelFormat() != TIEPixelFormat::ie8g) {
        converted.Allocate(width, height, TIEPixelFormat::ie8g);
        converted.CopyAndConvertFormat(Bitmap);
        grey = &converted;
    }
    std::vector<uint8_t> levels(size_t(width) * size_t(height));
    for (int32_t y = 0; y < height; ++y) std::memcpy(&levels[size_t(y) * size_t(width)], grey->GetScanLine(y), size_t(width));
    return levels;
}

} // namespace imaging
