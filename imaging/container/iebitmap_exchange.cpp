// TIEBitmap: exchange of pixels with system bitmaps and DIB-section bitmaps.
//
// Rows are copied by index: row r of the image goes to or comes from scanline r of the other
// bitmap, and a row copy moves the shorter of the two row lengths.
#include "imaging/container/iebitmap.h"

#include "imaging/container/ieaccessscope.h"
#include "imaging/container/iedib.h"
#include "imaging/container/iemask.h"
#include "imaging/container/iesettings.h"
#include "imaging/processing/iedibimport.h"
#include "imaging/processing/iepixmath.h"
#include "imaging/processing/iecolordepth.h"
#include "platform/graphics/bitmap.h"
#include "platform/rtl/exception.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace imaging {

namespace {

using F = TIEPixelFormat;
using PF = platform::TPixelFormat;

// A null row on either side is skipped, so callers can pass GetScanLine results straight in. A
// negative length is raised to 0 before the cast, which would otherwise turn it into a huge count.
// When Dest is the longer row, its bytes past the copied count keep what they held.
void CopyRow(uint8_t* Dest, int64_t DestLen, const uint8_t* Src, int64_t SrcLen) {
    if (Dest == nullptr || Src == nullptr) return;
    std::memcpy(Dest, Src, static_cast<size_t>(std::max<int64_t>(0, std::min(DestLen, SrcLen))));
}

// Entry i is the grey of level i, so a stored byte shows as its own value: 200 appears as (200,
// 200, 200).
void SetGreyRamp(platform::TBitmap& Bitmap) {
    std::array<platform::TPaletteEntry, 256> ramp{};
    for (int32_t i = 0; i < 256; ++i) {
        const auto v = static_cast<uint8_t>(i);
        ramp[i] = {v, v, v, 0};
    }
    Bitmap.SetPaletteEntries(0, 256, ramp.data());
}

// A 1-bit system bitmap whose colour table is black then white holds a black-and-white picture.
bool IsMonochrome(const platform::TBitmap& Bitmap) {
    std::array<platform::TPaletteEntry, 2> e{};
    // With fewer than two entries to compare, the bitmap counts as black and white, so
    // CopyFromTBitmap keeps it at one bit per pixel.
    if (Bitmap.GetPaletteEntries(0, 2, e.data()) < 2) return true;
    // The order matters: a table of white then black fails this test, and CopyFromTBitmap then
    // expands the picture to palette indexes so that its colours are not swapped.
    return e[0] == platform::TPaletteEntry{0, 0, 0, 0} && e[1] == platform::TPaletteEntry{255, 255, 255, 0};
}

// Returns the exception text for a format that cannot be exported, or nullptr when CopyToTBitmap
// may go on.
const char* RefusalFor(F Format) {
    switch (Format) {
        case F::ieCMYK: return "CMYK to TBitmap not supported";
        case F::ie48RGB: return "RGB48 to TBitmap not supported";
        case F::ieCIELab: return "CIELab to TBitmap not supported";
        default: return nullptr;
    }
}

} // namespace

// ---- System bitmaps ----------------------------------------------------------------------------------

void TIEBitmap::CopyToTBitmap(platform::TBitmap* Dest) {
    if (Dest == nullptr) return;
    const F format = GetPixelFormat();
    // Shrinking first means the format change below works on a single pixel, not on the old
    // picture. It also comes before the refusal and the ienull return, so in both cases Dest has
    // already lost its contents and is left at 1 by 1.
    Dest->SetSize(1, 1);
    if (const char* refusal = RefusalFor(format)) throw platform::Exception(refusal);
    // The 8-bit target stands for ie8p, ie8g, ie16g and ie32f alike; what tells them apart is the
    // colour table chosen below and the conversion in the row loop.
    PF target = PF::pf8bit;
    switch (format) {
        case F::ie1g: target = PF::pf1bit; break;
        case F::ie24RGB: target = PF::pf24bit; break;
        case F::ie32RGB: target = PF::pf32bit; break;
        case F::ienull: return;
        default: break;
    }
    Dest->SetPixelFormat(target);
    if (format == F::ie1g) {
        const std::array<platform::TPaletteEntry, 2> bw{platform::TPaletteEntry{0, 0, 0, 0},
                                                        platform::TPaletteEntry{255, 255, 255, 0}};
        Dest->SetPaletteEntries(0, 2, bw.data());
    } else if (format == F::ie8p) {
        std::array<platform::TPaletteEntry, 256> table{};
        for (int32_t i = 0; i < 256; ++i) {
            const TRGB c = GetPalette(i);
            table[i] = {c.r, c.g, c.b, 0};
        }
        Dest->SetPaletteEntries(0, 256, table.data());
    } else if (target == PF::pf8bit) {
        // Reached by the grey formats, including ie16g and ie32f, whose rows are reduced below to
        // one grey byte per pixel; the ramp makes those bytes show as grey levels.
        SetGreyRamp(*Dest);
    }
    const int32_t width = GetWidth(), height = GetHeight();
    Dest->SetSize(width, height);
    TIEAccessScope access(*this, TIEDataAccess{TIEDataAccessItem::iedRead});
    const int64_t rowLen = RowLen64(), destLen = Dest->RowLength();
    for (int32_t r = 0; r < height; ++r) {
        const uint8_t* src = GetScanLine(r);
        uint8_t* dst = Dest->ScanLine(r);
        if (src == nullptr || dst == nullptr) continue;
        switch (format) {
            case F::ie16g: {
                const auto* s = reinterpret_cast<const uint16_t*>(src);
                // Keeps the high byte: 0xABCD becomes 0xAB, and anything below 256 becomes 0.
                for (int32_t x = 0; x < width; ++x) dst[x] = static_cast<uint8_t>(s[x] >> 8);
                break;
            }
            case F::ie32f: {
                // 0.5 gives 127.5 and is stored as 127; 1.1 gives 280 and is stored as 280 - 256 =
                // 24. The step through int64_t is what makes this wrap well defined, since
                // converting an out-of-range floating value directly to uint8_t is undefined.
                const auto* s = reinterpret_cast<const float*>(src);
                // Truncated as stored in a byte: values outside 0..1 wrap.
                for (int32_t x = 0; x < width; ++x)
                    dst[x] = static_cast<uint8_t>(static_cast<int64_t>(static_cast<double>(s[x]) * 255.0));
                break;
            }
            default: CopyRow(dst, destLen, src, rowLen); break;
        }
    }
}

// Takes one of two paths. An image held in a system bitmap copies into its own fBitmap and then
// reads its size and format back from it; any other image picks a format from the source depth,
// allocates, and copies row by row.
void TIEBitmap::CopyFromTBitmap(platform::TBitmap* Source) {
    if (Source == nullptr) return;
    const PF depth = Source->PixelFormat();
    const int32_t width = Source->Width(), height = Source->Height();
    if (fLocation == TIELocation::ieTBitmap && !IsVirtual()) {
        if (fBitmap == nullptr) fBitmap = new platform::TBitmap();
        // The conversion is done on Source itself, so a caller's 8-bit bitmap is 24-bit
        // afterwards. It leaves just the three depths that the format choice below tells apart.
        if (depth != PF::pf1bit && depth != PF::pf24bit && depth != PF::pf32bit) Source->SetPixelFormat(PF::pf24bit);
        IECopyTBitmap(Source, fBitmap);
        fWidth = fBitmap->Width();
        fHeight = fBitmap->Height();
        fPixelFormat = fBitmap->PixelFormat() == PF::pf1bit   ? F::ie1g
                       : fBitmap->PixelFormat() == PF::pf32bit ? F::ie32RGB
                                                               : F::ie24RGB;
        // Width, height and format must be set before this point, because the row length and the
        // scanline table have to match the new bitmap and not the previous one.
        SetBitCountAndRowLen();
        BuildBitmapScanlines();
        fFull = false;
        return;
    }
    F format = F::ie24RGB;
    int32_t paletteCount = 0;
    switch (depth) {
        case PF::pf1bit:
            if (IsMonochrome(*Source)) {
                format = F::ie1g;
            } else {
                // One bit per pixel can only mean black and white here, so a two-colour picture is
                // widened to 8-bit indexes, with its two table entries as the palette.
                format = F::ie8p;
                paletteCount = 2;
            }
            break;
        case PF::pf8bit:
            format = F::ie8p;
            paletteCount = 256;
            break;
        case PF::pf32bit: format = F::ie32RGB; break;
        case PF::pf24bit:
        case PF::pfDevice: break;
    }
    fFull = false;
    if (!Allocate(width, height, format)) return;
    if (paletteCount > 0) CopyPaletteFromTBitmap(Source, paletteCount);
    TIEAccessScope access(*this, TIEDataAccess{TIEDataAccessItem::iedWrite});
    const int64_t rowLen = RowLen64(), srcLen = Source->RowLength();
    for (int32_t r = 0; r < height; ++r) {
        const uint8_t* src = Source->ScanLine(r);
        uint8_t* dst = GetScanLine(r);
        if (src == nullptr || dst == nullptr) continue;
        if (format == F::ie8p && paletteCount == 2) {
            // The leftmost pixel is the top bit of its byte. For x = 10 the byte is 10 >> 3 = 1
            // and the shift is 7 - 2 = 5. The result, 0 or 1, is an index into the two palette
            // entries.
            for (int32_t x = 0; x < width; ++x) dst[x] = (src[x >> 3] >> (7 - (x & 7))) & 1;
        } else {
            CopyRow(dst, rowLen, src, srcLen);
        }
    }
    fFull = false;
}

// ---- DIB-section bitmaps -------------------------------------------------------------------------------

void TIEBitmap::CopyFromTDibBitmap(TIEDibbitmap* Source) {
    if (Source == nullptr) return;
    const F format = Source->GetPixelFormat();  // ie1g, ie24RGB or ienull
    if (format == F::ienull) return;
    const int32_t width = Source->GetWidth(), height = Source->GetHeight();
    if (!Allocate(width, height, format)) return;
    TIEAccessScope access(*this, TIEDataAccess{TIEDataAccessItem::iedWrite});
    const int64_t rowLen = RowLen64(), srcLen = Source->GetRowLen();
    // Each side reports its own row length, so rows with different padding still line up by row
    // index.
    for (int32_t r = 0; r < height; ++r) CopyRow(GetScanLine(r), rowLen, Source->GetScanLine(r), srcLen);
}

// Copies a rectangle of this image to the top left corner of Dest, which keeps its size and depth.
// Only 1-bit to ie1g and 24-bit to ie24RGB pairs are handled; anything else returns with Dest
// unchanged and no error.
void TIEBitmap::CopyToTDibBitmap(TIEDibbitmap* Dest, int32_t source_x, int32_t source_y, int32_t sourceWidth,
                                 int32_t sourceHeight) {
    if (Dest == nullptr || source_x < 0 || source_y < 0) return;
    const int32_t depth = Dest->GetBitCount();
    // Never read past the image's own rows and columns.
    const int32_t w = std::min({Dest->GetWidth(), sourceWidth, GetWidth() - source_x});
    // A start beyond the last row or column makes the difference zero or negative, which the next
    // test catches. For example, 100 rows with source_y = 90 and a request for 50 leave at most
    // 10.
    const int32_t h = std::min({Dest->GetHeight(), sourceHeight, GetHeight() - source_y});
    if (w <= 0 || h <= 0) return;
    const F format = GetPixelFormat();
    if ((depth == 1 && format != F::ie1g) || (depth == 24 && format != F::ie24RGB) || (depth != 1 && depth != 24))
        return;
    TIEAccessScope access(*this, TIEDataAccess{TIEDataAccessItem::iedRead});
    // IECopyBits is given a 32-bit row length, so the 64-bit value is capped instead of being cut
    // off by the cast.
    const auto rowLen = static_cast<int32_t>(std::min<int64_t>(RowLen64(), INT32_MAX));
    for (int32_t i = 0; i < h; ++i) {
        uint8_t* dst = Dest->GetScanLine(i);
        if (dst == nullptr) continue;
        if (depth == 1) {
            const uint8_t* src = GetScanLine(source_y + i);
            // source_x may fall inside a byte, so the whole row is passed together with a bit
            // offset.
            if (src != nullptr) IECopyBits(dst, src, 0, source_x, w, rowLen);
        } else {
            // The segment is requested from column source_x, so the copy starts at the returned
            // pointer with no further offset.
            const uint8_t* src = GetSegment(source_y + i, source_x, w);
            if (src != nullptr) std::memcpy(dst, src, static_cast<size_t>(w) * 3);
        }
    }
}

// Pastes Source with its top left corner at (x, y), clipped to the right and lower edges. Nothing
// is allocated, and pixels outside the overlap keep their values.
void TIEBitmap::MergeFromTDibBitmap(TIEDibbitmap* Source, int32_t x, int32_t y) {
    if (Source == nullptr || x < 0 || y < 0) return;
    const int32_t w = std::min(Source->GetWidth(), GetWidth() - x);
    const int32_t h = std::min(Source->GetHeight(), GetHeight() - y);
    if (w <= 0 || h <= 0) return;
    // The rows are written as the DIB lays them out, so the image must have the same layout: a
    // 24-bit DIB pasted into a narrower 1- or 8-bit row would run past its end.
    const int32_t depth = Source->GetBitCount();
    const F format = GetPixelFormat();
    if (!((depth == 1 && format == F::ie1g) || (depth == 24 && format == F::ie24RGB))) return;
    // Read access is requested along with write because rows are changed only in part, and the
    // pixels around the pasted area must survive.
    TIEAccessScope access(*this, TIEDataAccess{TIEDataAccessItem::iedRead, TIEDataAccessItem::iedWrite});
    for (int32_t i = 0; i < h; ++i) {
        const uint8_t* src = Source->GetScanLine(i);
        uint8_t* dst = GetScanLine(y + i);
        if (src == nullptr || dst == nullptr) continue;
        if (depth == 1) {
            IECopyBits(dst, src, x, 0, w, Source->GetRowLen());
        } else {
            // The offset is computed in 64 bits, so a large x cannot overflow the multiplication;
            // x = 10 starts at byte 30.
            std::memcpy(dst + static_cast<int64_t>(x) * 3, src, static_cast<size_t>(w) * 3);
        }
    }
}

// ---- Masks -------------------------------------------------------------------------------------------

void TIEBitmap::CopyFromTIEMask(TIEMask* Source) {
    // A null mask is not ignored as a null source is in the other copies: the image keeps its size
    // and format and is filled with 255.
    if (Source == nullptr) {
        Fill(255);
        return;
    }
    const int32_t depth = Source->GetBitsPerPixel();
    if (depth != 1 && depth != 8) return;
    const int32_t width = Source->GetWidth(), height = Source->GetHeight();
    if (!Allocate(width, height, depth == 1 ? F::ie1g : F::ie8g)) return;
    TIEAccessScope access(*this, TIEDataAccess{TIEDataAccessItem::iedWrite});
    // Counts just the bytes that hold pixels, rounded up, without row padding: 10 pixels take (10
    // + 7) / 8 = 2 bytes at depth 1 and 10 bytes at depth 8.
    const int64_t bytes = (static_cast<int64_t>(width) * depth + 7) / 8;
    for (int32_t r = 0; r < height; ++r) CopyRow(GetScanLine(r), bytes, Source->GetScanLine(r), bytes);
    // The flag is carried over from the mask, not worked out from the copied pixels.
    fFull = Source->GetFull();
}

void TIEBitmap::CopyToTIEMask(TIEMask* Dest) {
    if (Dest == nullptr) return;
    const F format = GetPixelFormat();
    const int32_t width = GetWidth(), height = GetHeight();
    if (format == F::ie24RGB) {
        // Grey levels on a 0..63 scale, as the mask users of colour images expect; Full stays as
        // the new allocation leaves it.
        Dest->AllocateBits(width, height, 8);
        TIEAccessScope access(*this, TIEDataAccess{TIEDataAccessItem::iedRead});
        for (int32_t r = 0; r < height; ++r) {
            const auto* src = reinterpret_cast<const TRGB*>(GetScanLine(r));
            uint8_t* dst = Dest->GetScanLine(r);
            if (src == nullptr || dst == nullptr) continue;
            // Dropping two bits maps 255 to 63 and 128 to 32; greys 0 to 3 all become 0.
            for (int32_t x = 0; x < width; ++x) dst[x] = static_cast<uint8_t>(IERGBToGray(src[x]) >> 2);
        }
        return;
    }
    // Formats other than these leave Dest as it was, since the check comes before AllocateBits.
    if (format != F::ie1g && format != F::ie8g) return;
    const int32_t depth = format == F::ie1g ? 1 : 8;
    Dest->AllocateBits(width, height, depth);
    TIEAccessScope access(*this, TIEDataAccess{TIEDataAccessItem::iedRead});
    const int64_t bytes = (static_cast<int64_t>(width) * depth + 7) / 8;
    for (int32_t r = 0; r < height; ++r) CopyRow(Dest->GetScanLine(r), bytes, GetScanLine(r), bytes);
    Dest->SetFull(fFull);
}

// ---- Packed DIBs --------------------------------------------------------------------------------------

bool TIEBitmap::CopyFromDIB(const void* Source, int64_t Size) { return IECopyDIBToIEBitmap(Source, Size, this) != 0; }

// Takes the header and the pixels from separate buffers, each with its own size. Null Pixels gives
// false before the image is touched.
bool TIEBitmap::CopyFromDIB(const void* BitmapInfo, int64_t InfoSize, const void* Pixels, int64_t PixelsSize) {
    if (Pixels == nullptr) return false;
    return IECopyDIBToIEBitmap(BitmapInfo, InfoSize, this, Pixels, PixelsSize) != 0;
}

// The second corner is passed as width and height, one past the last column and row, unlike the
// inclusive TRect corners used for regions.
std::vector<uint8_t> TIEBitmap::CreateDIB() { return CreateDIB(0, 0, GetWidth(), GetHeight()); }

std::vector<uint8_t> TIEBitmap::CreateDIB(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    // The resolution handed to the DIB comes from the global settings, not from this image.
    const auto* settings = GlobalSettingsInstance();
    return IECopyBitmapToDIBEx(this, x1, y1, x2, y2, settings->DefaultDPIX, settings->DefaultDPIY);
}

} // namespace imaging
