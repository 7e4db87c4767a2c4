/*
 * Averages the colour channels of a bitmap by turning each pixel into 8-bit red, green and blue,
 * whatever its format, and summing these. Pixels are averaged along each row first and the row
 * averages then down the image, with both divisions rounding down. PixelColour picks the
 * conversion from the pixel format, and Load fetches the multi-byte values from the row.
 */
#include "imaging/processing/ieaverage.h"

#include <cstring>

#include "imaging/container/iebitmap.h"
#include "imaging/io/iecmyk.h"
#include "platform/rtl/arith.h"

namespace imaging {

namespace {

template <typename T>
T Load(const uint8_t* p) {
    // Copied bytewise because a pixel, such as a 3-byte or 6-byte one, can start at an address
    // that is not aligned for T.
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The colour of pixel x of a row, in 8 bits a channel.
TRGB PixelColour(TIEBitmap& bitmap, TIEPixelFormat format, const uint8_t* row, int64_t x) {
    switch (format) {
        case TIEPixelFormat::ie1g: {
            // The leftmost pixel sits in the top bit: x = 10 tests byte 1 with the mask 0x20.
            const uint8_t v = (row[x >> 3] & (0x80 >> (x & 7))) != 0 ? 255 : 0;
            return TRGB{v, v, v};
        }
        case TIEPixelFormat::ie8p: return bitmap.GetPalette(row[x]);
        case TIEPixelFormat::ie8g: return TRGB{row[x], row[x], row[x]};
        // 16-bit values are scaled to 8 bits so the mean compares with 8-bit levels like every other format.
        case TIEPixelFormat::ie16g: {
            const uint8_t v = static_cast<uint8_t>(Load<uint16_t>(row + 2 * x) >> 8);
            return TRGB{v, v, v};
        }
        case TIEPixelFormat::ie24RGB: return Load<TRGB>(row + 3 * x);
        case TIEPixelFormat::ie32RGB: return Load<TRGB>(row + 4 * x);
        case TIEPixelFormat::ie32f: {
            // Truncation turns 0.5 into 127; the clamp keeps values outside 0..1 within a byte.
            const uint8_t v = platform::ClampByte(platform::Trunc(Load<float>(row + 4 * x) * 255.0L));
            return TRGB{v, v, v};
        }
        case TIEPixelFormat::ieCMYK: {
            TRGB rgb;
            IECMYKToRGBPixel(Load<TCMYK>(row + 4 * x), rgb);
            return rgb;
        }
        case TIEPixelFormat::ieCIELab: return IECIELabToRGB(Load<TCIELab>(row + 3 * x));
        case TIEPixelFormat::ie48RGB: {
            const TRGB48 p = Load<TRGB48>(row + 6 * x);
            // 32768 gives 127 here, while the shift used for ie16g gives 128.
            const auto scale = [](uint16_t c) { return platform::ClampByte(platform::Trunc(c / 65535.0L * 255.0L)); };
            return TRGB{scale(p.b), scale(p.g), scale(p.r)};
        }
        case TIEPixelFormat::ienull: break;
    }
    return TRGB{};
}

} // namespace

void IEAverageRGB(TIEBitmap* Bitmap, int32_t& R, int32_t& G, int32_t& B) {
    R = G = B = 0;
    const int32_t width = Bitmap->GetWidth(), height = Bitmap->GetHeight();
    const TIEPixelFormat format = Bitmap->GetPixelFormat();
    if (width < 1 || height < 1 || format == TIEPixelFormat::ienull) return;
    // 64-bit sums: a row of 16-bit or very wide images overflows 32 bits.
    int64_t sumR = 0, sumG = 0, sumB = 0;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = Bitmap->GetScanLine(y);
        // A skipped row adds nothing to the sums but still counts in the division by height.
        if (row == nullptr) continue;
        int64_t rowR = 0, rowG = 0, rowB = 0;
        for (int64_t x = 0; x < width; ++x) {
            const TRGB c = PixelColour(*Bitmap, format, row, x);
            rowR += c.r, rowG += c.g, rowB += c.b;
        }
        // A row holding 1 and 2 contributes 3 / 2 = 1.
        sumR += rowR / width, sumG += rowG / width, sumB += rowB / width;
    }
    R = static_cast<int32_t>(sumR / height);
    G = static_cast<int32_t>(sumG / height);
    B = static_cast<int32_t>(sumB / height);
}

} // namespace imaging
