// TIEBitmap: single-pixel access in every format, the palette, filling, and moving the pixels
// between storages or row orders.
#include "imaging/container/iebitmap.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/container/ieaccessscope.h"
#include "imaging/io/iecmyk.h"
#include "imaging/processing/iepixmath.h"
#include "platform/graphics/bitmap.h"
#include "platform/rtl/arith.h"

namespace imaging {

namespace {

using F = TIEPixelFormat;

// Pixels are read and written through memcpy: rows of a 16-bit or float image need not be aligned
// for their type (a temporary-file row is a plain heap copy, a caller's block may start anywhere).
template <typename T>
T Load(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename T>
void Store(uint8_t* p, const T& v) {
    std::memcpy(p, &v, sizeof v);
}

uint8_t Gray(TRGB c) { return platform::ClampByte(IERGBToGray(c)); }

bool IsWhite(TRGB c) { return c.r == 255 && c.g == 255 && c.b == 255; }

// The palette entry closest to c (squared distance; the first of equals).
int32_t NearestPaletteIndex(const TRGB* palette, int32_t count, TRGB c) {
    int32_t best = 0;
    int64_t bestDistance = INT64_MAX;
    for (int32_t i = 0; i < count && bestDistance != 0; ++i) {
        const int64_t dr = palette[i].r - c.r, dg = palette[i].g - c.g, db = palette[i].b - c.b;
        const int64_t d = dr * dr + dg * dg + db * db;
        if (d < bestDistance) best = i, bestDistance = d;
    }
    return best;
}

// What Fill and FillRect write: the bytes of one pixel (for the formats of more than 8 bits) and
// whether that value is the format's maximum.
struct TFillValue {
    uint8_t bytes[8] = {};
    int32_t size = 0;
    bool full = false;
};

template <typename T>
TFillValue MakeFill(const T& v, bool full) {
    TFillValue f;
    std::memcpy(f.bytes, &v, sizeof v);
    f.size = static_cast<int32_t>(sizeof v);
    f.full = full;
    return f;
}

// Value as Fill reads it: the integer part is a level for grey formats and a colour number for
// colour formats (system colours resolved); floating-point grey takes Value itself.
TFillValue FillValueOf(F format, double Value) {
    const int64_t iv = platform::Trunc(Value);
    const TRGB colour = IETColorToRGB(static_cast<platform::TColor>(iv));
    const bool white = IsWhite(colour);
    switch (format) {
        case F::ie1g: return MakeFill<uint8_t>(iv != 0 ? 255 : 0, iv != 0);
        case F::ie8p:
        case F::ie8g: return MakeFill(static_cast<uint8_t>(iv), iv == 255);
        case F::ie16g: return MakeFill(static_cast<uint16_t>(iv), iv == 65535);
        case F::ie24RGB: return MakeFill(colour, white);
        case F::ie32f: return MakeFill(static_cast<float>(Value), Value == 1);
        case F::ieCMYK: return MakeFill(IERGBToCMYKPixel(colour), white);
        case F::ie48RGB:
            return MakeFill(TRGB48{static_cast<uint16_t>(colour.r * 257), static_cast<uint16_t>(colour.g * 257),
                                   static_cast<uint16_t>(colour.b * 257)},
                            white);
        case F::ieCIELab: return MakeFill(IERGBToCIELab(colour), white);
        case F::ie32RGB: return MakeFill(colour, white);  // the fourth byte of each pixel is kept
        case F::ienull: break;
    }
    return {};
}

// Writes Count pixels of the fill value from Pixels on (not for 1-bit rows).
void FillPixels(uint8_t* Pixels, int64_t Count, F format, const TFillValue& v) {
    if (format == F::ie8g || format == F::ie8p) {
        std::memset(Pixels, v.bytes[0], static_cast<size_t>(Count));
        return;
    }
    const int64_t stride = format == F::ie32RGB ? 4 : v.size;
    for (int64_t x = 0; x < Count; ++x) std::memcpy(Pixels + x * stride, v.bytes, v.size);
}

const char* TBitmapRefusal(F format) {
    switch (format) {
        case F::ie32f:
            return "ie32f pixel format not allowed when Location=ieTBitmap Please set TRovodErView.LegacyBitmap=false.";
        case F::ieCMYK:
            return "ieCMYK pixel format not allowed when Location=ieTBitmap Please set TRovodErView.LegacyBitmap=false.";
        case F::ie48RGB:
            return "ieRGB48 pixel format not allowed when Location=ieTBitmap Please set TRovodErView.LegacyBitmap=false.";
        case F::ieCIELab:
            return "ieCIELab pixel format not allowed when Location=ieTBitmap Please set TRovodErView.LegacyBitmap=false.";
        default: return nullptr;
    }
}

} // namespace

// ---- Typed pixel access ---------------------------------------------------------------------------

bool TIEBitmap::GetPixels_ie1g(int32_t x, int32_t y) {
    return (GetScanLine(y)[x >> 3] & (0x80 >> (x & 7))) != 0;
}

void TIEBitmap::SetPixels_ie1g(int32_t x, int32_t y, bool Value) {
    uint8_t& b = GetScanLine(y)[x >> 3];
    const uint8_t mask = static_cast<uint8_t>(0x80 >> (x & 7));
    if (Value) {
        b |= mask;
    } else {
        b &= static_cast<uint8_t>(~mask);
        fFull = false;
    }
}

uint8_t TIEBitmap::GetPixels_ie8(int32_t x, int32_t y) { return *GetSegment(y, x, 1); }

void TIEBitmap::SetPixels_ie8(int32_t x, int32_t y, uint8_t Value) {
    GetScanLine(y)[x] = Value;
    if (Value != 255) fFull = false;
}

uint16_t TIEBitmap::GetPixels_ie16g(int32_t x, int32_t y) { return Load<uint16_t>(GetSegment(y, x, 1)); }

void TIEBitmap::SetPixels_ie16g(int32_t x, int32_t y, uint16_t Value) {
    Store(GetScanLine(y) + 2 * int64_t{x}, Value);
    if (Value != 65535) fFull = false;
}

float TIEBitmap::GetPixels_ie32f(int32_t x, int32_t y) { return Load<float>(GetSegment(y, x, 1)); }

void TIEBitmap::SetPixels_ie32f(int32_t x, int32_t y, float Value) {
    Store(GetScanLine(y) + 4 * int64_t{x}, Value);
    if (!(Value >= 1.0f)) fFull = false;  // NaN is not the maximum either
}

TCMYK TIEBitmap::GetPixels_ieCMYK(int32_t x, int32_t y) { return Load<TCMYK>(GetSegment(y, x, 1)); }

void TIEBitmap::SetPixels_ieCMYK(int32_t x, int32_t y, TCMYK Value) { Store(GetScanLine(y) + 4 * int64_t{x}, Value); }

TCIELab TIEBitmap::GetPixels_ieCIELab(int32_t x, int32_t y) { return Load<TCIELab>(GetSegment(y, x, 1)); }

void TIEBitmap::SetPixels_ieCIELab(int32_t x, int32_t y, TCIELab Value) {
    Store(GetScanLine(y) + 3 * int64_t{x}, Value);
}

TRGB TIEBitmap::GetPixels_ie24RGB(int32_t x, int32_t y) { return Load<TRGB>(GetSegment(y, x, 1)); }

void TIEBitmap::SetPixels_ie24RGB(int32_t x, int32_t y, TRGB Value) {
    Store(GetScanLine(y) + 3 * int64_t{x}, Value);
    if (!IsWhite(Value)) fFull = false;
}

TRGBA TIEBitmap::GetPixels_ie32RGB(int32_t x, int32_t y) { return Load<TRGBA>(GetSegment(y, x, 1)); }

void TIEBitmap::SetPixels_ie32RGB(int32_t x, int32_t y, TRGBA Value) {
    Store(GetScanLine(y) + 4 * int64_t{x}, Value);
    if (Value.r != 255 || Value.g != 255 || Value.b != 255) fFull = false;
}

TRGB48 TIEBitmap::GetPixels_ie48RGB(int32_t x, int32_t y) { return Load<TRGB48>(GetScanLine(y) + 6 * int64_t{x}); }

void TIEBitmap::SetPixels_ie48RGB(int32_t x, int32_t y, TRGB48 Value) {
    Store(GetScanLine(y) + 6 * int64_t{x}, Value);
    if (Value.r != 65535 || Value.g != 65535 || Value.b != 65535) fFull = false;
}

TRGB* TIEBitmap::GetPPixels_ie24RGB(int32_t x, int32_t y) {
    return reinterpret_cast<TRGB*>(GetScanLine(y) + 3 * int64_t{x});
}

TRGBA* TIEBitmap::GetPPixels_ie32RGB(int32_t x, int32_t y) {
    return reinterpret_cast<TRGBA*>(GetScanLine(y) + 4 * int64_t{x});
}

TRGB48* TIEBitmap::GetPPixels_ie48RGB(int32_t x, int32_t y) {
    return reinterpret_cast<TRGB48*>(GetScanLine(y) + 6 * int64_t{x});
}

// ---- Format-independent access ------------------------------------------------------------------

TRGB TIEBitmap::GetPixels(int32_t x, int32_t y) {
    switch (GetPixelFormat()) {
        case F::ie1g: return GetPixels_ie1g(x, y) ? TRGB{255, 255, 255} : TRGB{};
        case F::ie8p: return GetPalette(GetPixels_ie8(x, y));
        case F::ie8g: {
            const uint8_t v = GetPixels_ie8(x, y);
            return TRGB{v, v, v};
        }
        case F::ie16g: {
            const uint8_t v = static_cast<uint8_t>(GetPixels_ie16g(x, y) >> 8);
            return TRGB{v, v, v};
        }
        case F::ie24RGB: return GetPixels_ie24RGB(x, y);
        case F::ie32f: {
            const uint8_t v = platform::ClampByte(platform::Trunc(GetPixels_ie32f(x, y) * 255.0L));
            return TRGB{v, v, v};
        }
        case F::ieCMYK: {
            TRGB rgb;
            IECMYKToRGBPixel(GetPixels_ieCMYK(x, y), rgb);
            return rgb;
        }
        case F::ie48RGB: {
            const TRGB48 p = GetPixels_ie48RGB(x, y);
            return TRGB{static_cast<uint8_t>(p.b >> 8), static_cast<uint8_t>(p.g >> 8), static_cast<uint8_t>(p.r >> 8)};
        }
        case F::ieCIELab: return IECIELabToRGB(GetPixels_ieCIELab(x, y));
        case F::ie32RGB: {
            const TRGBA p = GetPixels_ie32RGB(x, y);
            return TRGB{p.b, p.g, p.r};
        }
        case F::ienull: break;
    }
    return TRGB{};
}

void TIEBitmap::SetPixels(int32_t x, int32_t y, TRGB Value) {
    switch (GetPixelFormat()) {
        case F::ie1g: SetPixels_ie1g(x, y, Value.r != 0 || Value.g != 0 || Value.b != 0); break;
        case F::ie8p:
            // The palette entry nearest to the colour; an image without palette is left alone.
            if (fRGBPaletteLen > 0) SetPixels_ie8(x, y, static_cast<uint8_t>(NearestPaletteIndex(fRGBPalette.get(), fRGBPaletteLen, Value)));
            break;
        case F::ie8g: SetPixels_ie8(x, y, Gray(Value)); break;
        case F::ie16g: SetPixels_ie16g(x, y, static_cast<uint16_t>(Gray(Value) * 257)); break;
        case F::ie24RGB: SetPixels_ie24RGB(x, y, Value); break;
        case F::ie32f: SetPixels_ie32f(x, y, Gray(Value) / 255.0f); break;
        case F::ieCMYK: SetPixels_ieCMYK(x, y, IERGBToCMYKPixel(Value)); break;
        case F::ie48RGB:
            SetPixels_ie48RGB(x, y, TRGB48{static_cast<uint16_t>(Value.r * 257), static_cast<uint16_t>(Value.g * 257),
                                           static_cast<uint16_t>(Value.b * 257)});
            break;
        case F::ieCIELab: SetPixels_ieCIELab(x, y, IERGBToCIELab(Value)); break;
        case F::ie32RGB: SetPixels_ie32RGB(x, y, TRGBA{Value.b, Value.g, Value.r, 255}); break;
        case F::ienull: break;
    }
}

uint8_t TIEBitmap::GetAlpha(int32_t x, int32_t y) {
    return fIsAlpha ? GetPixels_ie8(x, y) : GetAlphaChannel()->GetPixels_ie8(x, y);
}

void TIEBitmap::SetAlpha(int32_t x, int32_t y, uint8_t Value) {
    if (fIsAlpha)
        SetPixels_ie8(x, y, Value);
    else
        GetAlphaChannel()->SetPixels_ie8(x, y, Value);
}

// ---- Palette ----------------------------------------------------------------------------------------

TRGB* TIEBitmap::GetPaletteBuffer() { return fRGBPalette.get(); }

int32_t TIEBitmap::GetPaletteLength() { return fRGBPaletteLen; }

TRGB TIEBitmap::GetPalette(int32_t index) {
    return index >= 0 && index < fRGBPaletteLen ? fRGBPalette[index] : TRGB{};
}

void TIEBitmap::SetPalette(int32_t index, TRGB Value) {
    if (index < 0 || index >= fRGBPaletteLen) return;
    fRGBPalette[index] = Value;
    SyncTBitmapPalette();
}

void TIEBitmap::CopyPaletteTo(TIEBaseBitmap* Dest) {
    auto* dest = dynamic_cast<TIEBitmap*>(Dest);
    if (dest == nullptr || dest == this) return;
    dest->fRGBPalette.reset();
    dest->fRGBPaletteLen = 0;
    dest->fPaletteUsed = 256;
    if (fRGBPaletteLen <= 0) return;
    dest->fRGBPalette = std::make_unique<TRGB[]>(fRGBPaletteLen);
    std::copy_n(fRGBPalette.get(), fRGBPaletteLen, dest->fRGBPalette.get());
    dest->fRGBPaletteLen = fRGBPaletteLen;
    dest->fPaletteUsed = fPaletteUsed;
    dest->SyncTBitmapPalette();
}

void TIEBitmap::SyncTBitmapPalette() {
    if (fLocation != TIELocation::ieTBitmap || fBitmap == nullptr || fRGBPaletteLen <= 0) return;
    std::vector<platform::TPaletteEntry> entries(fRGBPaletteLen);
    for (int32_t i = 0; i < fRGBPaletteLen; ++i)
        entries[i] = platform::TPaletteEntry{fRGBPalette[i].r, fRGBPalette[i].g, fRGBPalette[i].b, 0};
    fBitmap->SetPaletteEntries(0, fRGBPaletteLen, entries.data());
}

void TIEBitmap::CopyPaletteFromTBitmap(platform::TBitmap* Bitmap, int32_t Count) {
    if (Bitmap == nullptr) return;
    if (fRGBPaletteLen <= 0) {
        fRGBPalette = std::make_unique<TRGB[]>(256);
        fRGBPaletteLen = 256;
    }
    // Never more entries than the palette holds.
    Count = std::clamp(Count, 0, fRGBPaletteLen);
    std::vector<platform::TPaletteEntry> entries(Count);
    Bitmap->GetPaletteEntries(0, Count, entries.data());
    for (int32_t i = 0; i < Count; ++i) fRGBPalette[i] = IEMakeRGB(entries[i].peRed, entries[i].peGreen, entries[i].peBlue);
}

// ---- Filling ----------------------------------------------------------------------------------------

void TIEBitmap::Fill(double Value) {
    const F format = GetPixelFormat();
    if (format == F::ienull) return;
    // Rows are only written, so a file-held image need not read them in; but an ie32RGB fill keeps
    // each pixel's fourth byte, which must then be read.
    TIEAccessScope access(*this, format == F::ie32RGB
                                   ? TIEDataAccess{TIEDataAccessItem::iedRead, TIEDataAccessItem::iedWrite}
                                   : TIEDataAccess{TIEDataAccessItem::iedWrite});
    const TFillValue v = FillValueOf(format, Value);
    const int32_t width = GetWidth(), height = GetHeight();
    const int64_t rowLen = RowLen64();
    std::vector<uint8_t> prototype;
    if (format != F::ie1g && format != F::ie8g && format != F::ie8p && format != F::ie32RGB) {
        // one row is built and copied into every row
        prototype.resize(static_cast<size_t>(int64_t{width} * v.size));
        FillPixels(prototype.data(), width, format, v);
    }
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = GetScanLine(y);
        if (row == nullptr) continue;  // a virtual image without a row to write
        if (format == F::ie1g || format == F::ie8g || format == F::ie8p)
            std::memset(row, v.bytes[0], static_cast<size_t>(rowLen));  // whole rows, padding included
        else if (format == F::ie32RGB)
            FillPixels(row, width, format, v);
        else
            std::memcpy(row, prototype.data(), prototype.size());
    }
    fFull = v.full;
}

void TIEBitmap::FillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, double Value) {
    const F format = GetPixelFormat();
    if (format == F::ienull) return;
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, GetWidth() - 1);
    y2 = std::min(y2, GetHeight() - 1);
    if (x2 < x1 || y2 < y1) return;
    const TFillValue v = FillValueOf(format, Value);
    const int32_t count = x2 - x1 + 1;
    for (int32_t y = y1; y <= y2; ++y) {
        uint8_t* p = GetSegment(y, x1, count);
        if (p == nullptr) continue;
        if (format == F::ie1g) {
            // single bits; GetSegment of a 1-bit row starts at the row's first byte
            for (int64_t x = x1; x <= x2; ++x) {
                const uint8_t mask = static_cast<uint8_t>(0x80 >> (x & 7));
                p[x >> 3] = v.full ? (p[x >> 3] | mask) : (p[x >> 3] & static_cast<uint8_t>(~mask));
            }
        } else {
            FillPixels(p, count, format, v);
        }
    }
    // An alpha channel's Full flag must stay a true promise: it is recomputed from the pixels.
    if (fIsAlpha && format == F::ie8g) SyncFull();
}

// ---- Storage and row order ----------------------------------------------------------------------

void TIEBitmap::SetLocation(TIELocation Value) {
    if (Value == fLocation || IsVirtual()) return;
    fFullReallocate = true;
    if (IsEmpty()) {
        // no pixels to move: the next Allocate uses the new location
        fLocation = Value;
        return;
    }
    // A system bitmap cannot hold these formats: refuse before the pixels are moved.
    if (Value == TIELocation::ieTBitmap) {
        if (const char* refusal = TBitmapRefusal(GetPixelFormat())) throw EIEException(refusal);
    }
    TIEBitmap old;
    SwitchTo(&old);
    fLocation = Value;
    const bool allocated = Allocate(old.GetWidth(), old.GetHeight(), old.GetPixelFormat());
    if (!allocated || fLocation == old.GetLocation()) {
        // No storage could be had (the image stays where it was), or the storage decision put the
        // image back where it was: the pixels go back unchanged.
        old.SwitchTo(this);
        return;
    }
    // Row by row (a 16-bit grey image that became 8-bit grey keeps the high byte of each value).
    CopyPixelsFrom(old);
    if (old.fRGBPaletteLen > 0 && fRGBPaletteLen > 0)
        std::copy_n(old.fRGBPalette.get(), std::min(old.fRGBPaletteLen, fRGBPaletteLen), fRGBPalette.get());
    SyncTBitmapPalette();
    fIsAlpha = old.fIsAlpha;
    fAlphaChannel = std::move(old.fAlphaChannel);
    // The colour profile belongs to the pixels, not to where they are kept.
    fColorProfile->Assign(*old.fColorProfile);
}

void TIEBitmap::SetOrigin(TIEBitmapOrigin Value) {
    if (Value == fOrigin) return;
    // Reverse the stored rows so that every row number still shows the same pixels under the new
    // order. The alpha channel keeps its own order and is not touched.
    if (!IsVirtual() && !IsEmpty()) {
        const int32_t height = GetHeight();
        const size_t rowBytes = static_cast<size_t>(RowLen64());
        for (int32_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
            uint8_t* a = GetRow(top);
            uint8_t* b = GetRow(bottom);
            if (a != nullptr && b != nullptr) std::swap_ranges(a, a + rowBytes, b);
            FreeRow(top);
            FreeRow(bottom);
        }
    }
    fOrigin = Value;
    AdjustCanvasOrientation();  // a canvas already handed out follows the new row order
}

} // namespace imaging
