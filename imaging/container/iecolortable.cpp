/*
 * Moves colour tables between system bitmaps and library images through a local array of 256
 * entries.
 */
#include "imaging/container/iecolortable.h"

#include "imaging/container/iebitmap.h"
#include "platform/graphics/bitmap.h"

#include <array>

namespace imaging {

void IESetGrayColorTable(platform::TBitmap& Bitmap) {
    std::array<platform::TPaletteEntry, 256> table;
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<uint8_t>(i);
        table[i] = {v, v, v, 0};
    }
    Bitmap.SetPaletteEntries(0, 256, table.data());
}

bool IEIsGrayColorTable(const platform::TBitmap& Bitmap) {
    std::array<platform::TPaletteEntry, 256> table;
    // Only the first n entries are filled; the rest of the array is uninitialised and must not be
    // read. With n = 0 the loop is skipped and the answer is true.
    const int32_t n = Bitmap.GetPaletteEntries(0, 256, table.data());
    for (int32_t i = 0; i < n; ++i) {
        if (table[i].peRed != i || table[i].peGreen != i || table[i].peBlue != i) return false;
    }
    return true;
}

void IECopyTBitmapPalette(const platform::TBitmap& Bitmap, TIEBitmap& Image) {
    if (Bitmap.BitsPerPixel() != 8 || Image.GetPixelFormat() != TIEPixelFormat::ie8p) return;
    std::array<platform::TPaletteEntry, 256> table;
    const int32_t n = Bitmap.GetPaletteEntries(0, 256, table.data());
    // The image's colour is built blue first. Palette entries from n on keep their present
    // colours.
    for (int32_t i = 0; i < n; ++i) Image.SetPalette(i, {table[i].peBlue, table[i].peGreen, table[i].peRed});
}

} // namespace imaging
