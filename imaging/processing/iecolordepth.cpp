/*
 * Moves pictures between colour depths, in the library's own bitmaps, in system bitmaps and in
 * packed DIB blocks. Growing from 1 bit goes through one lookup table built once and shared by
 * both expanders; shrinking to 1 bit fills a separate bitmap first, because the colour pixels are
 * still being read while the bits are written. Grey levels come from the three weights in the
 * global settings, so changing those changes the dither, the two-colour order and the 8-bit greys
 * together. Blocks are written bottom-up and read back in either row order, and 1-bit rows that
 * start inside a byte are cut out by IECopyBits.
 */
#include "imaging/processing/iecolordepth.h"

#include "imaging/container/iebitmap.h"
#include "imaging/container/iebits.h"
#include "imaging/container/iedib.h"
#include "imaging/container/iequantizer.h"
#include "imaging/container/iesettings.h"
#include "imaging/processing/iecoloradjust.h"
#include "imaging/processing/iethreshold.h"
#include "platform/graphics/bitmap.h"
#include "platform/rtl/arith.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <new>

namespace imaging {

namespace {

using F = TIEPixelFormat;

// Eight 24-bit pixels for each value of a byte of 1-bit pixels.
std::array<std::array<uint8_t, 24>, 256> g1To24;
// Guards the table: once call_once has returned, the entries no longer change, so readers need no
// lock.
std::once_flag g1To24Built;

// Expanders take the table through here rather than by name, which makes sure it is filled before
// the first lookup, whichever thread comes first.
const std::array<std::array<uint8_t, 24>, 256>& Table1To24() {
    IEBuild1To24Table();
    return g1To24;
}

// The half added to the height keeps the last row below 100 and avoids a division by zero: with 10
// rows the final report is 100 / 10.5 x 10 = 95.2, cut to 95.
void RowProgress(TProgressRec& Progress, int32_t height, int32_t rowsDone) {
    if (Progress.fOnProgress)
        Progress.Report(platform::Trunc32(100.0L / (height + 0.5L) * rowsDone));
}

// Storing byte by byte fixes the order as low byte first on any machine and puts no alignment
// demand on p.
void PutLE16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void PutLE32(uint8_t* p, uint32_t v) {
    PutLE16(p, v & 0xFFFF);
    PutLE16(p + 2, v >> 16);
}

} // namespace

// Each value from 0 to 63 occurs exactly once, so comparing with a level L turns on exactly L of
// the 64 cells: none at 0, half at 32, all at 64. Changing a value breaks that even spread.
const std::array<std::array<uint8_t, 8>, 8> IEDitherMatrix = {{
    {0, 32, 8, 40, 2, 34, 10, 42},
    {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},
    {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},
    {63, 31, 55, 23, 61, 29, 53, 21},
}};

// ---- 1 bit to 24 bits ---------------------------------------------------------------------------------

void IEBuild1To24Table() {
    std::call_once(g1To24Built, [] {
        for (int i = 0; i < 256; ++i) {
            for (int j = 0; j < 8; ++j) {
                // The top bit is the leftmost pixel: byte 0xA0 becomes white, black, white and
                // five blacks.
                const uint8_t v = (i & (0x80 >> j)) != 0 ? 255 : 0;
                std::fill_n(g1To24[i].begin() + 3 * j, 3, v);
            }
        }
    });
}

void IEExpand1To24Row(const uint8_t* Src, uint8_t* Dest, int32_t Width) {
    if (Width < 1) return;
    const auto& table = Table1To24();
    // For a width of 10 this is one whole byte and 2 pixels more: 24 bytes are copied, then 6. The
    // partial copy keeps the write within 3 x Width, and without a remainder no further source
    // byte is read.
    const int32_t whole = Width / 8, rest = Width % 8;
    for (int32_t i = 0; i < whole; ++i) std::memcpy(Dest + 24 * i, table[Src[i]].data(), 24);
    if (rest != 0) std::memcpy(Dest + 24 * whole, table[Src[whole]].data(), 3 * rest);
}

void IEExpandBitmap1To24(TIEBitmap* Source, TIEBitmap* Dest, TProgressRec& Progress) {
    if (Source == nullptr || Dest == nullptr || Source->GetPixelFormat() != F::ie1g) return;
    const int32_t w = Source->GetWidth(), h = Source->GetHeight();
    if (!Dest->Allocate(w, h, F::ie24RGB)) return;
    for (int32_t y = 0; y < h; ++y) {
        IEExpand1To24Row(Source->GetScanLine(y), Dest->GetScanLine(y), w);
        RowProgress(Progress, h, y + 1);
    }
}

void IETBitmap1To24(platform::TBitmap* Source, platform::TBitmap* Dest, TProgressRec& Progress) {
    if (Source == nullptr || Dest == nullptr || Source == Dest) return;
    // Shrinking first leaves the depth change with a single pixel to deal with instead of the old
    // picture; the real size follows once the format is set.
    Dest->SetSize(1, 1);
    Dest->SetPixelFormat(platform::TPixelFormat::pf24bit);
    const int32_t w = Source->Width(), h = Source->Height();
    Dest->SetSize(w, h);
    // By now Dest is already 24-bit and of Source's size; for a Source of another depth it stays
    // that way and no pixels are copied.
    if (Source->PixelFormat() != platform::TPixelFormat::pf1bit) return;
    for (int32_t y = 0; y < h; ++y) {
        IEExpand1To24Row(Source->ScanLine(y), Dest->ScanLine(y), w);
        RowProgress(Progress, h, y + 1);
    }
}

// ---- Two colours to 1 bit ---------------------------------------------------------------------------------

std::unique_ptr<TIEBitmap> IEConvertTwoColorTo1Bit(TIEBitmap* Bitmap, TRGB& Color0, TRGB& Color1) {
    if (Bitmap == nullptr || Bitmap->IsEmpty()) return nullptr;
    const int32_t w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
    auto bw = std::make_unique<TIEBitmap>();
    if (!bw->Allocate(w, h, F::ie1g)) return nullptr;
    // Counts the distinct colours met. Above 2 it only means "too many": it grows with each pixel
    // outside the pair, and the row loop stops after the current row.
    int colours = 0;
    for (int32_t y = 0; y < h && colours <= 2; ++y) {
        uint8_t* row = bw->GetScanLine(y);
        for (int32_t x = 0; x < w; ++x) {
            const TRGB c = Bitmap->GetPixels(x, y);
            if (colours == 0) {
                Color0 = c;
                colours = 1;
            } else if (c != Color0 && (colours == 1 || c != Color1)) {
                if (colours == 1) Color1 = c;
                ++colours;
            }
            // The bits can be written in the same pass as the search, since the first pixel
            // settles Color0 and each later pixel only needs comparing with it.
            IESetRowBit(row, x, c != Color0);
        }
    }
    // Color0 and Color1 may have been overwritten even when nothing is returned, so callers should
    // use them only with a result.
    if (colours != 2) return nullptr;
    const auto* s = GlobalSettingsInstance();
    // Dividing by 100.0L keeps the fraction for the rounding; the dither and the 8-bit grey
    // conversion divide whole numbers and drop it.
    const auto grey = [s](TRGB c) {
        return platform::ClampByte(platform::RoundHalfEven(
            (s->RedToGrayCoef * c.r + s->GreenToGrayCoef * c.g + s->BlueToGrayCoef * c.b) / 100.0L));
    };
    // The bits and the two colours must change together so that each pixel keeps its colour. If
    // white is met first and black second, the bits are inverted and black becomes Color0. The
    // strict comparison keeps the order found for equal greys.
    if (grey(Color1) < grey(Color0)) {
        IEInvertBitmapBits(bw.get());
        std::swap(Color0, Color1);
    }
    return bw;
}

// ---- Black and white ----------------------------------------------------------------------------------------

void IEConvertToBWOrdered(TIEBitmap* Bitmap, TProgressRec& Progress) {
    if (Bitmap == nullptr || Bitmap->GetPixelFormat() != F::ie24RGB) return;
    const int32_t w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
    TIEBitmap bw;
    if (!bw.Allocate(w, h, F::ie1g)) return;
    const auto* s = GlobalSettingsInstance();
    for (int32_t y = 0; y < h; ++y) {
        const auto* src = reinterpret_cast<const TRGB*>(Bitmap->GetScanLine(y));
        uint8_t* dst = bw.GetScanLine(y);
        for (int32_t x = 0; x < w; ++x) {
            const TRGB p = src[x];
            // A grey divided by 4 reaches at most 63, which would leave the matrix cell holding 63
            // black even in pure white. Near-white therefore gets 64, above every cell. A grey of
            // 128 gives 32, so half the cells turn white.
            const int32_t level =
                p.r > 250 && p.g > 250 && p.b > 250
                    ? 64
                    : platform::ClampByte((s->RedToGrayCoef * p.r + s->GreenToGrayCoef * p.g + s->BlueToGrayCoef * p.b) /
                                          100) / 4;
            IESetRowBit(dst, x, IEDitherMatrix[x & 7][y & 7] < level);
        }
        RowProgress(Progress, h, y + 1);
    }
    // The result replaces the picture only after the last row, as each row is read from the 24-bit
    // pixels; if the allocation above fails, the picture is left as it was.
    Bitmap->AssignImage(&bw);
}

void IEConvertToBWThreshold(TIEBitmap* Bitmap, int32_t Threshold, TProgressRec& Progress) {
    if (Bitmap == nullptr || Bitmap->GetPixelFormat() != F::ie24RGB) return;
    TIEBitmap bw;
    if (!bw.Allocate(Bitmap->GetWidth(), Bitmap->GetHeight(), F::ie1g)) return;
    // Threshold is handed on as it came, special negative values included, and so is the progress
    // record. The source must still be 24-bit here, so the new image is assigned afterwards.
    IEThresholdToBW(Bitmap, &bw, Threshold, Progress);
    Bitmap->AssignImage(&bw);
}

// ---- Colour reduction ---------------------------------------------------------------------------------------

void IEReduceColors(TIEBitmap* Bitmap, int32_t NumColors, TRGB* Palette, TProgressRec& Progress) {
    if (Bitmap == nullptr || Bitmap->GetPixelFormat() != F::ie24RGB || Bitmap->IsEmpty() || NumColors < 1) return;
    // A palette holds at most 256 colours; more would overrun the quantizer's tables.
    const int32_t colours = std::min(NumColors, TIEQuantizer::MaxColors);
    // Stands in for the palette when the caller gives none. It is declared before the quantizer,
    // which works on a view of it, and so outlives it.
    std::vector<TRGB> own;
    std::span<TRGB> map;
    if (Palette != nullptr) {
        map = std::span<TRGB>(Palette, static_cast<size_t>(colours));
    } else {
        own.resize(static_cast<size_t>(colours));
        map = own;
    }
    TIEQuantizer quantizer(Bitmap, map, colours);
    // The quantizer reads the source again for every colour: the indexes come first, then the colours.
    const int32_t w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
    // New colours are gathered apart from the picture, so the source row still holds its old
    // pixels while the quantizer is being asked about them.
    std::vector<TRGB> row(static_cast<size_t>(w));
    for (int32_t y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<TRGB*>(Bitmap->GetScanLine(y));
        for (int32_t x = 0; x < w; ++x) {
            const int32_t i = quantizer.GetRGBIndex(line[x]);
            // An index outside the palette leaves the pixel as it was instead of reading past the
            // map.
            row[x] = i >= 0 && i < colours ? map[i] : line[x];
        }
        std::copy(row.begin(), row.end(), reinterpret_cast<TRGB*>(Bitmap->GetScanLine(y)));
        RowProgress(Progress, h, y + 1);
    }
}

// ---- Packed device-independent bitmaps ---------------------------------------------------------------

std::vector<uint8_t> IECopyBitmapToDIBEx(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                         int32_t DpiX, int32_t DpiY) {
    if (Bitmap == nullptr) return {};
    const F f = Bitmap->GetPixelFormat();
    if (f != F::ie1g && f != F::ie8g && f != F::ie8p && f != F::ie24RGB) {
        // The converted copy has the same size, so the rectangle is passed on unchanged. The
        // format check after the conversion makes sure the call below does not come back here,
        // which limits the recursion to one level.
        TIEBitmap copy;
        copy.Assign(Bitmap);
        if (copy.IsEmpty()) return {};
        copy.SetPixelFormat(F::ie24RGB);
        if (copy.GetPixelFormat() != F::ie24RGB) return {};
        return IECopyBitmapToDIBEx(&copy, x1, y1, x2, y2, DpiX, DpiY);
    }
    // Zero is replaced before the clamping below; afterwards it would just give an empty
    // rectangle.
    if (x2 == 0) x2 = Bitmap->GetWidth();
    if (y2 == 0) y2 = Bitmap->GetHeight();
    // The rectangle must lie inside the picture: rows and columns outside it do not exist.
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, Bitmap->GetWidth());
    y2 = std::min(y2, Bitmap->GetHeight());
    const int32_t w = x2 - x1, h = y2 - y1;
    if (w < 1 || h < 1) return {};
    const int32_t bits = IEBitsPerPixelOf(f);
    // Rounds a row up to whole 32-bit units: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32 =
    // 8 units, 32 bytes. The 64-bit arithmetic keeps very wide rows from overflowing.
    const int64_t rowLen = (int64_t{w} * bits + 31) / 32 * 4;
    const int64_t table = f == F::ie1g ? 8 : (bits == 8 ? 1024 : 0);
    // The 44 is the 40-byte header plus the 4 spare bytes at the end.
    const int64_t size = 44 + table + rowLen * h;
    std::vector<uint8_t> dib;
    // A block too large for memory gives the same empty result as an empty rectangle, so callers
    // cannot tell the two apart.
    try {
        dib.assign(static_cast<size_t>(size), 0);
    } catch (const std::bad_alloc&) {
        return {};
    }
    uint8_t* p = dib.data();
    // Header fields not set here keep the zeros of the fresh block: no compression, and a colour
    // count of 0, which stands for the full table of the depth. The positive height announces
    // bottom-up rows and must agree with the copy loop below.
    PutLE32(p, 40);
    PutLE32(p + 4, static_cast<uint32_t>(w));
    PutLE32(p + 8, static_cast<uint32_t>(h));
    PutLE16(p + 12, 1);
    PutLE16(p + 14, static_cast<uint32_t>(bits));
    // Converts dots per inch to dots per metre, dropping the fraction: 96 becomes 3779.
    PutLE32(p + 24, static_cast<uint32_t>(platform::Trunc32(DpiX * 39.3700787L)));
    PutLE32(p + 28, static_cast<uint32_t>(platform::Trunc32(DpiY * 39.3700787L)));
    uint8_t* colours = p + 40;
    if (f == F::ie1g) {
        // Entry 0 is already black from the zero fill; only entry 1 needs setting to white, to
        // match the meaning of a set bit.
        std::fill_n(colours + 4, 4, 0xFF);
    } else if (bits == 8) {
        for (int32_t i = 0; i < 256; ++i) {
            const TRGB c = f == F::ie8p ? Bitmap->GetPalette(i) : TRGB{uint8_t(i), uint8_t(i), uint8_t(i)};
            colours[4 * i] = c.b;
            colours[4 * i + 1] = c.g;
            colours[4 * i + 2] = c.r;
        }
    }
    uint8_t* out = colours + table;
    const int64_t srcBytesPerRow = Bitmap->RowLen64();
    // Walks the source from its last row upwards while out moves forward by the padded length; the
    // padding bytes keep their zeros.
    for (int32_t y = y2 - 1; y >= y1; --y, out += rowLen) {
        const uint8_t* row = Bitmap->GetScanLine(y);
        if (f == F::ie1g) {
            // A rectangle may start inside a byte, for example at x1 = 3, so the bits have to be
            // shifted to begin at bit 0 of the output row.
            IECopyBits(out, row, 0, x1, w, static_cast<int32_t>(std::min<int64_t>(srcBytesPerRow, INT32_MAX)));
        } else {
            std::memcpy(out, row + int64_t{x1} * (bits / 8), static_cast<size_t>(int64_t{w} * (bits / 8)));
        }
    }
    return dib;
}

// ---- Drawing a DIB -------------------------------------------------------------------------------------------

namespace {

// The top byte is widened to unsigned before the shift, because 0x80 or more shifted by 24 does
// not fit a signed int.
uint32_t GetLE32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// A channel of a bit-field pixel scaled to 8 bits.
uint8_t FieldValue(uint32_t pixel, uint32_t mask) {
    // An absent channel reads as 0. Without this test the search for the lowest set bit would
    // never find one.
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0) ++shift;
    // The largest value the field can hold becomes 255. For mask 0x7C00 the shift is 10 and the
    // maximum 31, so a field of 16 gives 16 x 255 / 31 = 131. The 64-bit product leaves room for
    // wide masks.
    const uint32_t max = mask >> shift;
    return static_cast<uint8_t>(uint64_t((pixel & mask) >> shift) * 255 / max);
}

} // namespace

// The return value is the bit count even when nothing was drawn, so it tells the depth of the
// block and not success.
int32_t IEDrawDIBToDibBitmap(std::span<const uint8_t> DIB, TIEDibbitmap* Dest, std::span<const uint8_t> Bits) {
    if (DIB.size() < 40) return 0;
    const uint8_t* p = DIB.data();
    const uint32_t headerSize = GetLE32(p);
    const auto width = static_cast<int32_t>(GetLE32(p + 4));
    const auto rawHeight = static_cast<int32_t>(GetLE32(p + 8));
    const int32_t bits = p[14] | p[15] << 8;
    const uint32_t compression = GetLE32(p + 16);
    const uint32_t clrUsed = GetLE32(p + 32);
    // INT32_MIN is refused because its negation does not fit in 32 bits.
    if (Dest == nullptr || width < 1 || rawHeight == 0 || rawHeight == INT32_MIN || headerSize < 40) return bits;
    const int32_t height = rawHeight < 0 ? -rawHeight : rawHeight;
    // Dest takes its new size before the table and pixels are checked; a later early return leaves
    // it resized with nothing drawn.
    if (!Dest->AllocateBits(width, height, bits == 1 ? 1 : 24)) return bits;

    // Colour table, then (for bit fields) the three masks.
    const uint64_t tableEntries = bits <= 8 ? (clrUsed != 0 ? clrUsed : (uint64_t{1} << bits)) : 0;
    // Kept in 64 bits so that a huge colour count in the header cannot wrap round to a small
    // offset. A plain 8-bit block gives 40 + 256 x 4 = 1064.
    uint64_t offset = uint64_t{headerSize} + tableEntries * 4;
    // Defaults for pixels without masks of their own, in red, green, blue order: five bits each
    // for 16-bit pixels, whole bytes for 32-bit ones.
    uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
    if (bits == 32) masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
    if (compression == 3 && (bits == 16 || bits == 32)) {
        if (offset + 12 > DIB.size()) return bits;
        for (int i = 0; i < 3; ++i) masks[i] = GetLE32(p + offset + 4 * i);
        offset += 12;
    } else if (compression != 0) {
        return bits;
    }
    // The order of the tests matters: the first ensures that the block is at least headerSize
    // long, so the subtraction in the second cannot wrap.
    if (offset > DIB.size() || (bits <= 8 && tableEntries > (DIB.size() - headerSize) / 4)) return bits;
    std::span<const uint8_t> pixels = Bits.empty() ? DIB.subspan(static_cast<size_t>(offset)) : Bits;
    const int64_t rowLen = IERowLength(width, bits, 32);
    // Dividing the available bytes by the height avoids multiplying row length and height, a
    // product that could overflow.
    if (rowLen < 1 || static_cast<uint64_t>(rowLen) > pixels.size() / static_cast<uint64_t>(height)) return bits;

    const uint8_t* table = p + headerSize;
    const auto entry = [&](uint32_t index) {
        // Pixels may name entries the table lacks: with 16 colours in an 8-bit block, index 200 is
        // drawn black.
        if (index >= tableEntries) return TRGB{};
        const uint8_t* e = table + 4 * index;
        return TRGB{e[0], e[1], e[2]};
    };
    for (int32_t y = 0; y < height; ++y) {
        // Rows bottom-up unless the height is negative.
        const uint8_t* src = pixels.data() + rowLen * (rawHeight > 0 ? height - 1 - y : y);
        uint8_t* dst = Dest->GetScanLine(y);
        for (int32_t x = 0; x < width; ++x) {
            TRGB c;
            switch (bits) {
                case 1: c = entry((src[x >> 3] >> (7 - (x & 7))) & 1); break;
                // The high half of the byte is the left pixel: 0x3A gives entry 3, then entry 10.
                case 4: c = entry((x & 1) == 0 ? src[x >> 1] >> 4 : src[x >> 1] & 0x0F); break;
                case 8: c = entry(src[x]); break;
                case 16: {
                    const uint32_t v = src[2 * x] | src[2 * x + 1] << 8;
                    c = TRGB{FieldValue(v, masks[2]), FieldValue(v, masks[1]), FieldValue(v, masks[0])};
                    break;
                }
                case 24: c = TRGB{src[3 * x], src[3 * x + 1], src[3 * x + 2]}; break;
                case 32: {
                    const uint32_t v = GetLE32(src + 4 * x);
                    c = TRGB{FieldValue(v, masks[2]), FieldValue(v, masks[1]), FieldValue(v, masks[0])};
                    break;
                }
                // A depth without a case, such as 2, ends the drawing at the first pixel.
                default: return bits;
            }
            // The two table colours themselves are lost in a 1-bit result. Yellow sums to 510,
            // reaches 384 and turns white; pure red sums to 255 and turns black.
            if (bits == 1) {
                // The destination shows black on 0 and white on 1: the entry's brightness decides.
                IESetRowBit(dst, x, c.r + c.g + c.b >= 3 * 128);
            } else {
                std::memcpy(dst + 3 * x, &c, 3);
            }
        }
    }
    return bits;
}

// ---- System bitmaps -----------------------------------------------------------------------------------------

void IECopyTBitmap(platform::TBitmap* Source, platform::TBitmap* Dest) {
    if (Source == nullptr || Dest == nullptr || Source == Dest) return;
    const int32_t w = Source->Width(), h = Source->Height();
    if (w == 0 || h == 0) {
        Dest->SetSize(1, 1);
        Dest->SetPixelFormat(Source->PixelFormat());
        return;
    }
    // A Dest that already matches keeps its storage and is simply overwritten.
    if (Dest->Width() != w || Dest->Height() != h || Dest->PixelFormat() != Source->PixelFormat()) {
        Dest->SetSize(1, 1);
        Dest->SetPixelFormat(Source->PixelFormat());
        Dest->SetSize(w, h);
    }
    // The colour table belongs to the picture: the same bytes mean other colours without it.
    const int32_t entries = Source->PaletteCount();
    if (entries > 0) {
        std::vector<platform::TPaletteEntry> table(static_cast<size_t>(entries));
        Source->GetPaletteEntries(0, entries, table.data());
        Dest->SetPaletteEntries(0, entries, table.data());
    }
    // The shorter of the two row lengths bounds the copy, so neither bitmap is accessed past its
    // row.
    const auto bytes = static_cast<size_t>(std::min(Source->RowLength(), Dest->RowLength()));
    for (int32_t y = 0; y < h; ++y) std::memcpy(Dest->ScanLine(y), Source->ScanLine(y), bytes);
}

void IETBitmap24ToGray8(platform::TBitmap* Source, platform::TBitmap* Dest) {
    if (Source == nullptr || Dest == nullptr || Source == Dest) return;
    // Checked before Dest is touched, so a Source of another depth leaves it unchanged.
    if (Source->PixelFormat() != platform::TPixelFormat::pf24bit) return;
    Dest->SetSize(1, 1);
    Dest->SetPixelFormat(platform::TPixelFormat::pf8bit);
    const int32_t w = Source->Width(), h = Source->Height();
    Dest->SetSize(w, h);
    std::array<platform::TPaletteEntry, 256> ramp;
    for (int i = 0; i < 256; ++i) ramp[i] = {uint8_t(i), uint8_t(i), uint8_t(i), 0};
    // The bytes written below are indexes into this table; the ramp makes index i show as grey i.
    Dest->SetPaletteEntries(0, 256, ramp.data());
    const auto* s = GlobalSettingsInstance();
    for (int32_t y = 0; y < h; ++y) {
        const auto* src = reinterpret_cast<const TRGB*>(Source->ScanLine(y));
        uint8_t* dst = Dest->ScanLine(y);
        for (int32_t x = 0; x < w; ++x)
            dst[x] = platform::ClampByte(
                (s->RedToGrayCoef * src[x].r + s->GreenToGrayCoef * src[x].g + s->BlueToGrayCoef * src[x].b) / 100);
    }
}

// The result is a bitmap even for a null Source, where it stays as constructed; an empty Source
// gives a 1 x 1 one.
std::unique_ptr<platform::TBitmap> IECloneTBitmap(platform::TBitmap* Source) {
    auto clone = std::make_unique<platform::TBitmap>();
    IECopyTBitmap(Source, clone.get());
    return clone;
}

// ---- Bit runs -------------------------------------------------------------------------------------------------

void IECopyBits(uint8_t* Dest, const uint8_t* Src, int32_t DestBitPos, int32_t SrcBitPos, int32_t BitCount,
                int32_t SrcSize) {
    if (BitCount < 1 || DestBitPos < 0 || SrcBitPos < 0 || Dest == nullptr || Src == nullptr) return;
    Src += SrcBitPos / 8;
    Dest += DestBitPos / 8;
    // Negative when the run starts beyond the readable bytes; both uses below clamp it to 0 before
    // copying.
    const int64_t available = int64_t{SrcSize} - SrcBitPos / 8;
    const int32_t s = SrcBitPos % 8, d = DestBitPos % 8;
    // With both ends on byte borders no shifting or masking is needed, and whole bytes are copied.
    if (s == 0 && d == 0 && BitCount % 8 == 0) {
        const int64_t n = std::min<int64_t>(BitCount / 8, std::max<int64_t>(available, 0));
        std::memcpy(Dest, Src, static_cast<size_t>(n));
        return;
    }
    // The run's source bytes, as far as they can be read (bits past SrcSize count as 0).
    const int64_t need = (int64_t{BitCount} + s + 7) / 8 + 1;
    // Sized so that in[k + 1] exists for the last k: 10 bits from bit 5 need 3 bytes here, while
    // the run itself fills 2. The whole run is lifted out before Dest is written.
    std::vector<uint8_t> in(static_cast<size_t>(need) + 1, 0);
    std::memcpy(in.data(), Src, static_cast<size_t>(std::clamp<int64_t>(available, 0, need)));
    // The run starting at bit 0: shifted left by s.
    const int64_t runBytes = (int64_t{BitCount} + 7) / 8;
    // The spare zero byte is read when the shifted run spills over: 8 bits placed at bit 4 touch
    // two destination bytes, and the second looks at run[1].
    std::vector<uint8_t> run(static_cast<size_t>(runBytes) + 1, 0);
    for (int64_t k = 0; k < runBytes; ++k)
        run[k] = static_cast<uint8_t>((in[k] << s) | (s == 0 ? 0 : in[k + 1] >> (8 - s)));
    // Placed at bit d of the destination, keeping the bits outside the run.
    const int64_t outBytes = (int64_t{BitCount} + d + 7) / 8;
    for (int64_t j = 0; j < outBytes; ++j) {
        // The low d bits of the previous run byte did not fit in the byte before and move to the
        // top of this one.
        const uint8_t prev = j == 0 ? 0 : run[j - 1];
        const auto v = static_cast<uint8_t>((d == 0 ? 0 : prev << (8 - d)) | (j < runBytes + 1 ? run[j] >> d : 0));
        // Bits j * 8 .. j * 8 + 7 of the destination that lie in [d, d + BitCount).
        const int64_t lo = std::max<int64_t>(d - j * 8, 0), hi = std::min<int64_t>(d + int64_t{BitCount} - j * 8, 8);
        // Selects the bits that belong to the run. For 5 bits at d = 6 the first byte gets 0x03
        // and the second 0xE0, 2 + 3 bits; the other bits are put back from Dest.
        const auto mask = static_cast<uint8_t>((0xFF >> lo) & (0xFF << (8 - hi)));
        Dest[j] = static_cast<uint8_t>((Dest[j] & ~mask) | (v & mask));
    }
}

// There is no source size here, so the caller must make sure that Src is readable up to the last
// bit of the run.
void IECopyBitsSimple(uint8_t* Dest, const uint8_t* Src, int32_t DestBitPos, int32_t SrcBitPos, int32_t BitCount) {
    if (Dest == nullptr || Src == nullptr || DestBitPos < 0 || SrcBitPos < 0) return;
    for (int64_t i = 0; i < BitCount; ++i) {
        // The 64-bit counter keeps the sum of position and index from overflowing.
        const int64_t sb = SrcBitPos + i;
        IESetRowBit(Dest, DestBitPos + i, (Src[sb >> 3] & (0x80 >> (sb & 7))) != 0);
    }
}

} // namespace imaging
