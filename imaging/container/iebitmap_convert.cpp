// TIEBitmap: conversion of the pixels between the eleven pixel formats.
//
// Each pair of formats has its own loop over the rows and pixels; the format is looked at once per
// call. The rules: grey levels with the settings' weights for 8-bit results and fixed weights for
// 16-bit and float results, 16 to 8 bits by dropping the low byte, truncation everywhere, ordered
// dithering or a threshold for 1-bit results. Float grey is read as 0..1 and clamped to it, so that
// a value a little above 1 (a 16-bit white in float) stays white instead of wrapping to black.
#include "imaging/container/iebitmap.h"
#include "imaging/container/iebits.h"

#include "imaging/container/ieaccessscope.h"
#include "imaging/container/iequantizer.h"
#include "imaging/container/iesettings.h"
#include "imaging/io/iecmyk.h"
#include "imaging/processing/iecolordepth.h"
#include "imaging/processing/iethreshold.h"
#include "platform/graphics/bitmap.h"
#include "platform/rtl/arith.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace imaging {

namespace {

using F = TIEPixelFormat;

// The leftmost pixel is the highest bit of its byte: pixel 10 lies in byte 1 under the mask 0x80
// >> 2 = 0x20.
bool Bit(const uint8_t* row, int64_t x) { return (row[x >> 3] & (0x80 >> (x & 7))) != 0; }

// ---- Grey levels and sample scaling -----------------------------------------------------------------

struct GreyWeights {
    int32_t r, g, b;
    // The weights are whole percentages and the division truncates. With weights 30, 60 and 10,
    // the colour (200, 100, 50) gives 12500 / 100 = 125. If the weights sum to less than 100,
    // white comes out below 255.
    uint8_t Grey8(int32_t red, int32_t green, int32_t blue) const {
        // Weights that sum above 100 would leave the byte range.
        return platform::ClampByte((red * r + green * g + blue * b) / 100);
    }
    uint8_t Grey8(TRGB c) const { return Grey8(c.r, c.g, c.b); }
};

// Multiplying by 257 spreads 0..255 over the full 16-bit range, since 255 * 257 = 65535. The
// weights sum to exactly 1000, so white stays 65535 and the cast cannot lose high bits. Pure red
// gives 65535 * 212 / 1000 = 13893.
uint16_t Grey16Of8(TRGB c) {
    return static_cast<uint16_t>(((c.r * 257) * 212 + (c.g * 257) * 713 + (c.b * 257) * 75) / 1000);
}

// Uses the same weights as Grey16Of8 without the widening, so all 16 bits of each channel count.
uint16_t Grey16Of16(TRGB48 c) {
    return static_cast<uint16_t>((uint32_t{c.r} * 212 + uint32_t{c.g} * 713 + uint32_t{c.b} * 75) / 1000);
}

float GreyFOf8(TRGB c) {
    return static_cast<float>((c.r * 0.2126L + c.g * 0.7152L + c.b * 0.0722L) / 255);
}

// Dividing by 256 keeps the low byte as a fraction, so 65280 maps to 1.0 and a full 65535 to about
// 1.0039. Code that turns such values back into integers has to clamp them, as Unit does.
float GreyFOf16(TRGB48 c) {
    return static_cast<float>((c.r * 0.2126L / 256 + c.g * 0.7152L / 256 + c.b * 0.0722L / 256) / 255);
}

// Float grey as 0..1; NaN counts as black.
long double Unit(float v) {
    // NaN needs its own test because std::clamp would hand it back unchanged, and converting NaN
    // to an integer is undefined.
    if (std::isnan(v)) return 0;
    return std::clamp<long double>(v, 0, 1);
}
// Truncation means that only 1.0 and above reach 255; 0.5 gives 127.5 and is stored as 127.
uint8_t FloatTo8(float v) { return static_cast<uint8_t>(platform::Trunc(Unit(v) * 255)); }
uint16_t FloatTo16(float v) { return static_cast<uint16_t>(platform::Trunc(Unit(v) * 65535)); }

TRGB Grey24(uint8_t v) { return TRGB{v, v, v}; }
// TRGBA is filled in the order blue, green, red, alpha, while TRGB48 below starts with red. Check
// the order whenever one of these initialisers is changed.
TRGBA Opaque(TRGB c) { return TRGBA{c.b, c.g, c.r, 255}; }
TRGB48 Widen(TRGB c) {
    return TRGB48{static_cast<uint16_t>(c.r * 257), static_cast<uint16_t>(c.g * 257), static_cast<uint16_t>(c.b * 257)};
}
// Undoes Widen exactly: v * 257 is v * 256 + v, so the high byte is v again.
TRGB Narrow(TRGB48 c) {
    return TRGB{static_cast<uint8_t>(c.b >> 8), static_cast<uint8_t>(c.g >> 8), static_cast<uint8_t>(c.r >> 8)};
}

// ---- Row walks ----------------------------------------------------------------------------------------

// Row(src, dst, y) for every row; both rows stay valid together (two images, two mappings).
template <typename RowFn>
void EachRow(TIEBitmap& Dest, TIEBitmap& Source, RowFn Row) {
    // Both scopes stay open for the whole loop, because the row callbacks use a source row and a
    // destination row at the same time.
    TIEAccessScope readOnly(Source, TIEDataAccess{TIEDataAccessItem::iedRead});
    // Reading is requested along with writing: 1-bit results are set pixel by pixel, and eight
    // pixels share one byte.
    TIEAccessScope writeOnly(Dest, TIEDataAccess{TIEDataAccessItem::iedWrite, TIEDataAccessItem::iedRead});
    const int32_t h = Dest.GetHeight();
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* s = Source.GetScanLine(y);
        uint8_t* d = Dest.GetScanLine(y);
        // A row that cannot be reached ends the walk without an error: the rows above it are
        // already converted, and the rest keep what they held.
        if (s == nullptr || d == nullptr) return;
        Row(s, d, y);
    }
}

// Px(source sample) -> destination sample, for samples of types S and D.
template <typename S, typename D, typename PxFn>
void Map(TIEBitmap& Dest, TIEBitmap& Source, PxFn Px) {
    // S and D must be the sample types of the two images' formats; nothing here checks that. The
    // width comes from Dest, so Source must be at least as wide.
    const int32_t w = Dest.GetWidth();
    EachRow(Dest, Source, [&](const uint8_t* s, uint8_t* d, int32_t) {
        for (int32_t x = 0; x < w; ++x) IEStoreAt<D>(d, x, Px(IELoadAt<S>(s, x)));
    });
}

// From 1 bit: White or Black per pixel.
template <typename D>
void FromBits(TIEBitmap& Dest, TIEBitmap& Source, D White, D Black) {
    const int32_t w = Dest.GetWidth();
    EachRow(Dest, Source, [&](const uint8_t* s, uint8_t* d, int32_t) {
        for (int32_t x = 0; x < w; ++x) IEStoreAt<D>(d, x, Bit(s, x) ? White : Black);
    });
}

// To 1 bit by ordered dithering: Level(source sample) is 0..63 (64 for always white).
template <typename S, typename LevelFn>
void Ordered(TIEBitmap& Dest, TIEBitmap& Source, LevelFn Level) {
    // The 8 x 8 matrix is tiled over the image, so the pixel at (10, 3) is compared with entry
    // [2][3]. The pattern depends on the position in the image alone, which makes the result
    // repeatable.
    const int32_t w = Dest.GetWidth();
    EachRow(Dest, Source, [&](const uint8_t* s, uint8_t* d, int32_t y) {
        for (int32_t x = 0; x < w; ++x) IESetRowBit(d, x, IEDitherMatrix[x & 7][y & 7] < Level(IELoadAt<S>(s, x)));
    });
}

// Display mapping of grey values into 24 bits by Dest's black and white values; Plain(v) when the
// range is empty. Both display values are 0 afterwards.
template <typename S, typename PlainFn>
void GreyTo24(TIEBitmap& Dest, TIEBitmap& Source, PlainFn Plain) {
    const double black = Dest.GetBlackValue(), white = Dest.GetWhiteValue();
    const double range = white - black;
    // Equal black and white values mean that no display range is set. Returning here also keeps
    // the division by range below from dividing by zero.
    if (range == 0) {
        Map<S, TRGB>(Dest, Source, [&](S v) { return Grey24(Plain(v)); });
        return;
    }
    const int64_t lo = platform::Trunc(black), hi = platform::Trunc(white);
    Map<S, TRGB>(Dest, Source, [&](S s) {
        // Samples outside the display range are pulled to its ends first. With black 50 and white
        // 200, a sample of 125 gives 75 / 150 * 255 = 127.5, stored as 127; 30 gives 0 and 220
        // gives 255.
        const int64_t v = std::max<int64_t>(lo, std::min<int64_t>(s, hi));
        return Grey24(platform::ClampByte(platform::Trunc((v - lo) / range * 255)));
    });
    // The range is now baked into the pixels, so it is cleared; 0 and 0 form the empty range that
    // selects Plain above.
    Dest.SetBlackValue(0);
    Dest.SetWhiteValue(0);
}

// Makes each palette index equal to its grey level, so that grey bytes can be stored directly as
// indices. Callers fill in the pixels themselves.
void GreyRampPalette(TIEBitmap& Dest) {
    for (int32_t i = 0; i < 256 && i < Dest.GetPaletteLength(); ++i) {
        const auto v = static_cast<uint8_t>(i);
        Dest.SetPalette(i, TRGB{v, v, v});
    }
}

// The choice between threshold and dithering is taken from the destination image, not from the
// source.
bool ThresholdWanted(TIEBitmap& Dest) { return Dest.GetDefaultDitherMethod() == TIEDitherMethod::ieThreshold; }

// IEThresholdToBW takes the source first, the reverse of the argument order used by the helpers
// here.
void Threshold(TIEBitmap& Dest, TIEBitmap& Source) {
    TProgressRec progress;
    IEThresholdToBW(&Source, &Dest, -1, progress);
}

// The colour reduction of a 24-bit source into an 8-bit palette image of Dest's PaletteUsed colours.
void ReduceTo8p(TIEBitmap& Dest, TIEBitmap& Source) {
    // The table has all 256 entries even when fewer colours are asked for, because the palette
    // loop below reads it up to 256.
    std::vector<TRGB> map(256);
    // More colours than a palette holds would overrun the quantizer's tables.
    const int32_t colours = std::clamp(Dest.GetPaletteUsed(), 1, 256);
    TIEQuantizer quantizer(&Source, map, colours);
    // The palette can be copied only after the quantizer has been built, as its constructor is
    // what receives the table to fill. The pixels are then looked up one by one in the same
    // quantizer, so indices and palette belong together.
    for (int32_t i = 0; i < 256 && i < Dest.GetPaletteLength(); ++i) Dest.SetPalette(i, map[i]);
    Map<TRGB, uint8_t>(Dest, Source, [&](TRGB c) {
        // Clamped before the cast, since an index of -1 would otherwise wrap to 255.
        return static_cast<uint8_t>(std::clamp(quantizer.GetRGBIndex(c), 0, 255));
    });
}

} // namespace

// ---- Copy with conversion -----------------------------------------------------------------------------

void TIEBitmap::CopyAndConvertFormat(TIEBitmap* Source) {
    if (Source == nullptr || Source == this) return;
    // Nothing is resized here: a size mismatch, or a destination held in a system bitmap, leaves
    // this image unchanged and is not reported.
    if (GetWidth() != Source->GetWidth() || GetHeight() != Source->GetHeight() || fLocation == TIELocation::ieTBitmap)
        return;
    ConvertPixelsFrom(*Source);
    // A source without an alpha channel leaves the one this image may already have as it was.
    if (TIEBitmap* alpha = Source->AlphaChannelOpt()) GetAlphaChannel()->Assign(alpha);
}

// Converts Source's pixels into this image's format (same size, any storage of this image).
void TIEBitmap::ConvertPixelsFrom(TIEBitmap& Source) {
    // Picks the loop by source format first and destination format second. Pairs without a loop of
    // their own go through via24, which changes Source, so callers that need the source afterwards
    // must pass a copy. This image must already have its rows allocated in the target format.
    const F df = GetPixelFormat(), sf = Source.GetPixelFormat();
    if (sf == F::ienull || df == F::ienull || sf == df) return;
    const auto* settings = GlobalSettingsInstance();
    const GreyWeights gw{settings->RedToGrayCoef, settings->GreenToGrayCoef, settings->BlueToGrayCoef};
    TIEBitmap& S = Source;
    TIEBitmap& D = *this;
    // Converts Source itself to 24 bits and starts again from there. CMYK to 8-bit grey, for
    // example, becomes CMYK to RGB and then RGB to grey with the settings' weights.
    const auto via24 = [&] {
        S.ConvertToPixelFormat(F::ie24RGB);
        // If the source could not be made 24-bit, calling again would land in the same branch and
        // recurse without end.
        if (S.GetPixelFormat() == F::ie24RGB) ConvertPixelsFrom(S);
    };
    const auto palette = [&S](uint8_t i) { return S.GetPalette(i); };

    switch (sf) {
        case F::ie1g:
            switch (df) {
                case F::ie8p:
                    D.SetPalette(0, TRGB{0, 0, 0});
                    D.SetPalette(1, TRGB{255, 255, 255});
                    // Set bits become index 1 and clear bits index 0, matching the two palette
                    // entries just written.
                    FromBits<uint8_t>(D, S, 1, 0);
                    return;
                case F::ie8g: FromBits<uint8_t>(D, S, 255, 0); return;
                case F::ie16g: FromBits<uint16_t>(D, S, 65535, 0); return;
                case F::ie24RGB: FromBits<TRGB>(D, S, Grey24(255), Grey24(0)); return;
                case F::ie32f: FromBits<float>(D, S, 1.0f, 0.0f); return;
                case F::ie48RGB: FromBits<TRGB48>(D, S, TRGB48{65535, 65535, 65535}, TRGB48{}); return;
                case F::ie32RGB: FromBits<TRGBA>(D, S, TRGBA{255, 255, 255, 255}, TRGBA{0, 0, 0, 255}); return;
                default: via24(); return;
            }
        case F::ie8p:
            switch (df) {
                case F::ie1g:
                    if (ThresholdWanted(D)) return Threshold(D, S);
                    // Each index is turned into its palette colour, then into grey; the shift
                    // brings 0..255 down to the 0..63 that Ordered expects, so grey 200 becomes
                    // level 50.
                    return Ordered<uint8_t>(D, S, [&](uint8_t i) { return gw.Grey8(palette(i)) >> 2; });
                case F::ie8g: return Map<uint8_t, uint8_t>(D, S, [&](uint8_t i) { return gw.Grey8(palette(i)); });
                case F::ie16g: return Map<uint8_t, uint16_t>(D, S, [&](uint8_t i) { return Grey16Of8(palette(i)); });
                case F::ie24RGB: return Map<uint8_t, TRGB>(D, S, palette);
                case F::ie32f: return Map<uint8_t, float>(D, S, [&](uint8_t i) { return GreyFOf8(palette(i)); });
                case F::ie48RGB: return Map<uint8_t, TRGB48>(D, S, [&](uint8_t i) { return Widen(palette(i)); });
                case F::ie32RGB: return Map<uint8_t, TRGBA>(D, S, [&](uint8_t i) { return Opaque(palette(i)); });
                default: return via24();
            }
        case F::ie8g:
            switch (df) {
                case F::ie1g:
                    if (ThresholdWanted(D)) return Threshold(D, S);
                    return Ordered<uint8_t>(D, S, [](uint8_t v) { return v >> 2; });
                case F::ie8p: {
                    GreyRampPalette(D);
                    // Row lengths can differ through padding, so the shorter one bounds the copy
                    // and keeps it inside both rows.
                    const auto bytes = static_cast<size_t>(std::min(D.RowLen64(), S.RowLen64()));
                    return EachRow(D, S, [&](const uint8_t* s, uint8_t* d, int32_t) { std::memcpy(d, s, bytes); });
                }
                case F::ie16g: return Map<uint8_t, uint16_t>(D, S, [](uint8_t v) { return static_cast<uint16_t>(v * 257); });
                // Among the targets of grey sources, only 24-bit RGB applies the display range;
                // 32-bit and 48-bit RGB take the raw samples.
                case F::ie24RGB: return GreyTo24<uint8_t>(D, S, [](uint8_t v) { return v; });
                case F::ie32f: return Map<uint8_t, float>(D, S, [](uint8_t v) { return static_cast<float>(v / 255.0L); });
                case F::ie48RGB:
                    return Map<uint8_t, TRGB48>(D, S, [](uint8_t v) {
                        const auto w = static_cast<uint16_t>(v * 257);
                        return TRGB48{w, w, w};
                    });
                case F::ie32RGB: return Map<uint8_t, TRGBA>(D, S, [](uint8_t v) { return TRGBA{v, v, v, 255}; });
                default: return via24();
            }
        case F::ie16g:
            switch (df) {
                case F::ie1g:
                    if (ThresholdWanted(D)) return Threshold(D, S);
                    // Keeps the top six bits, so 65535 gives level 63.
                    return Ordered<uint16_t>(D, S, [](uint16_t v) { return v >> 10; });
                case F::ie8p:
                    GreyRampPalette(D);
                    return Map<uint16_t, uint8_t>(D, S, [](uint16_t v) { return static_cast<uint8_t>(v >> 8); });
                case F::ie8g: return Map<uint16_t, uint8_t>(D, S, [](uint16_t v) { return static_cast<uint8_t>(v >> 8); });
                // For this source the black and white values are in 16-bit units: with 1000 and
                // 5000, a sample of 3000 becomes 127.
                case F::ie24RGB: return GreyTo24<uint16_t>(D, S, [](uint16_t v) { return static_cast<uint8_t>(v >> 8); });
                case F::ie32f: return Map<uint16_t, float>(D, S, [](uint16_t v) { return static_cast<float>(v / 65535.0L); });
                case F::ie48RGB: return Map<uint16_t, TRGB48>(D, S, [](uint16_t v) { return TRGB48{v, v, v}; });
                case F::ie32RGB:
                    return Map<uint16_t, TRGBA>(D, S, [](uint16_t v) {
                        const auto b = static_cast<uint8_t>(v >> 8);
                        return TRGBA{b, b, b, 255};
                    });
                default: return via24();
            }
        case F::ie24RGB:
            switch (df) {
                case F::ie1g:
                    if (ThresholdWanted(D)) return Threshold(D, S);
                    return Ordered<TRGB>(D, S, [&](TRGB c) { return gw.Grey8(c) >> 2; });
                case F::ie8p: return ReduceTo8p(D, S);
                case F::ie8g: return Map<TRGB, uint8_t>(D, S, [&](TRGB c) { return gw.Grey8(c); });
                case F::ie16g: return Map<TRGB, uint16_t>(D, S, Grey16Of8);
                case F::ie32f: return Map<TRGB, float>(D, S, GreyFOf8);
                case F::ieCMYK: return Map<TRGB, TCMYK>(D, S, IERGBToCMYKPixel);
                case F::ie48RGB: return Map<TRGB, TRGB48>(D, S, Widen);
                case F::ieCIELab: return Map<TRGB, TCIELab>(D, S, IERGBToCIELab);
                case F::ie32RGB: return Map<TRGB, TRGBA>(D, S, Opaque);
                // Must not call via24: the source is already 24-bit, and this is where that detour
                // has to end.
                default: return;
            }
        case F::ie32f:
            switch (df) {
                case F::ie1g:
                    if (ThresholdWanted(D)) return Threshold(D, S);
                    return Ordered<float>(D, S, [](float v) { return FloatTo8(v) >> 2; });
                // The ramp palette has to be in place for these bytes to read as grey levels.
                case F::ie8p: GreyRampPalette(D); return Map<float, uint8_t>(D, S, FloatTo8);
                case F::ie8g: return Map<float, uint8_t>(D, S, FloatTo8);
                case F::ie16g: return Map<float, uint16_t>(D, S, FloatTo16);
                case F::ie24RGB: return Map<float, TRGB>(D, S, [](float v) { return Grey24(FloatTo8(v)); });
                case F::ie48RGB:
                    return Map<float, TRGB48>(D, S, [](float v) {
                        const uint16_t w = FloatTo16(v);
                        return TRGB48{w, w, w};
                    });
                case F::ie32RGB:
                    return Map<float, TRGBA>(D, S, [](float v) {
                        const uint8_t b = FloatTo8(v);
                        return TRGBA{b, b, b, 255};
                    });
                default: return via24();
            }
        case F::ieCMYK:
            switch (df) {
                case F::ie24RGB:
                    return Map<TCMYK, TRGB>(D, S, [](TCMYK c) {
                        TRGB rgb;
                        IECMYKToRGBPixel(c, rgb);
                        return rgb;
                    });
                case F::ie32RGB:
                    return Map<TCMYK, TRGBA>(D, S, [](TCMYK c) {
                        TRGB rgb;
                        IECMYKToRGBPixel(c, rgb);
                        return Opaque(rgb);
                    });
                default: return via24();
            }
        case F::ie48RGB:
            switch (df) {
                case F::ie1g:
                    // Thresholding goes through 24 bits; the second pass reaches the 24-bit case,
                    // finds the same dither setting on the destination and calls Threshold there.
                    if (ThresholdWanted(D)) return via24();
                    return Ordered<TRGB48>(D, S, [&](TRGB48 c) { return gw.Grey8(Narrow(c)) >> 2; });
                case F::ie8g: return Map<TRGB48, uint8_t>(D, S, [&](TRGB48 c) { return gw.Grey8(Narrow(c)); });
                // Works on the full 16-bit channels, unlike the 8-bit and 1-bit results, which
                // narrow the colour before weighting it.
                case F::ie16g: return Map<TRGB48, uint16_t>(D, S, Grey16Of16);
                case F::ie24RGB: return Map<TRGB48, TRGB>(D, S, Narrow);
                case F::ie32f: return Map<TRGB48, float>(D, S, GreyFOf16);
                case F::ie32RGB: return Map<TRGB48, TRGBA>(D, S, [](TRGB48 c) { return Opaque(Narrow(c)); });
                default: return via24();
            }
        case F::ieCIELab:
            switch (df) {
                case F::ie24RGB: return Map<TCIELab, TRGB>(D, S, IECIELabToRGB);
                case F::ie32RGB: return Map<TCIELab, TRGBA>(D, S, [](TCIELab c) { return Opaque(IECIELabToRGB(c)); });
                default: return via24();
            }
        case F::ie32RGB:
            switch (df) {
                // The fourth byte is dropped without blending. Every other target passes through
                // this step, so that byte has no influence on their results either.
                case F::ie24RGB: return Map<TRGBA, TRGB>(D, S, [](TRGBA c) { return TRGB{c.b, c.g, c.r}; });
                default: return via24();
            }
        default: return;
    }
}

// ---- Conversion in place --------------------------------------------------------------------------------

void TIEBitmap::ConvertToPixelFormat(TIEPixelFormat NewFormat) {
    if (fLocation == TIELocation::ieTBitmap) {
        ConvertTBitmapPixels(NewFormat);
        return;
    }
    // Nothing to convert: new rows would only lose the pixels.
    if (NewFormat == fPixelFormat && NewFormat != F::ienull) return;
    TIEBitmap old;
    // From here on the old picture is reached through old, which is why size, origin and format
    // are read from it. Since old is a local image, the detour through 24 bits may freely change
    // it.
    SwitchTo(&old);
    fOrigin = old.fOrigin;  // the same picture in the same row order
    fIsAlpha = old.fIsAlpha;
    const bool allocated = Allocate(old.fWidth, old.fHeight, NewFormat);
    if (allocated && old.fPixelFormat != F::ienull) ConvertPixelsFrom(old);
    if (allocated) {
        // The alpha channel is handed over rather than converted: its size still fits, because the
        // new rows have the old width and height.
        fAlphaChannel = std::move(old.fAlphaChannel);
        fColorProfile->Assign(*old.fColorProfile);
    }
}

// An image held in a system bitmap: the rows are converted through a copy in memory, so that the
// held bitmap never keeps rows of the old layout under the new format. Formats a system bitmap
// cannot hold (and 16-bit grey, which it would keep as 8 bits) move the image to memory first.
void TIEBitmap::ConvertTBitmapPixels(TIEPixelFormat NewFormat) {
    // With no pixels to convert, only the format and the values derived from it are brought up to
    // date.
    if (fBitmap == nullptr || fBitmap->Width() < 1 || fBitmap->Height() < 1) {
        if (fBitmap != nullptr && NewFormat == F::ie1g) fBitmap->SetPixelFormat(platform::TPixelFormat::pf1bit);
        if (fBitmap != nullptr && NewFormat == F::ie24RGB) fBitmap->SetPixelFormat(platform::TPixelFormat::pf24bit);
        fPixelFormat = NewFormat;
        SetBitCountAndRowLen();
        BuildBitmapScanlines();
        return;
    }
    if (NewFormat == GetPixelFormat()) return;  // new rows would only lose the pixels
    switch (NewFormat) {
        case F::ie1g:
        case F::ie8p:
        case F::ie8g:
        case F::ie24RGB:
        case F::ie32RGB: break;
        default:
            SetLocation(TIELocation::ieMemory);
            // ConvertToPixelFormat sends images in a system bitmap back to this method, so without
            // this test a move that did not happen would make the two call each other forever.
            if (fLocation != TIELocation::ieTBitmap) ConvertToPixelFormat(NewFormat);
            return;
    }
    UpdateFromTBitmap();
    TIEBitmap copy;
    copy.fLocation = TIELocation::ieMemory;
    // A failure here returns before the new format is set or the held bitmap is reallocated.
    if (!copy.Allocate(fWidth, fHeight, fPixelFormat)) return;
    copy.CopyPixelsFrom(*this);
    // The conversion looks palette indices up in its source, so the copy needs the colours too.
    // This must come before the palette of this image is replaced below.
    if (fRGBPaletteLen > 0 && copy.fRGBPaletteLen > 0)
        std::copy_n(fRGBPalette.get(), std::min(fRGBPaletteLen, copy.fRGBPaletteLen), copy.fRGBPalette.get());
    fPixelFormat = NewFormat;
    SetBitCountAndRowLen();
    // Only 8-bit palette images own a palette. It starts zeroed and is filled during the
    // conversion; pointer and length have to change together.
    fRGBPalette.reset(NewFormat == F::ie8p ? new TRGB[256]{} : nullptr);
    fRGBPaletteLen = NewFormat == F::ie8p ? 256 : 0;
    // The old rows are given up at this point. If the new ones cannot be had, a size of 0 x 0
    // keeps later code from walking rows that do not exist.
    if (!AllocateTBitmap(fRowLen * fHeight)) {
        fWidth = fHeight = 0;
        return;
    }
    ConvertPixelsFrom(copy);
    // Comes last because converting to 8-bit palette form is what writes the palette: two entries
    // from 1 bit, a grey ramp from grey, or the quantizer's colours from RGB.
    SyncTBitmapPalette();
}

} // namespace imaging
