/*
 * Holds one picture in a single zero-filled block, together with the header that describes it.
 * Allocate and Assign both go through AllocateBits, which sets the block, the dimensions and the
 * header in one go, so that they agree after each successful allocation. Row access and
 * CopyToTBitmap then rely on those dimensions.
 */
#include "imaging/container/iedib.h"

#include "imaging/container/iebits.h"
#include "imaging/container/iememory.h"
#include "platform/graphics/bitmap.h"
#include "platform/rtl/exception.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace imaging {

TIEDibbitmap::TIEDibbitmap() {
    fBitmapInfoHeader1.Palette[1] = TRGBA{255, 255, 255, 0};  // colour 0 stays black
}

TIEDibbitmap::~TIEDibbitmap() { FreeBits(); }

// Row 0 is the top of the picture but lies last in memory: with a height of 3 it starts at 2 *
// fRowLen, and row 2 starts at fBits. The 64-bit product keeps the offset of a large picture from
// overflowing.
uint8_t* TIEDibbitmap::GetScanLine(int32_t Row) { return fBits + int64_t{fRowLen} * (fHeight - 1 - Row); }

void TIEDibbitmap::SetWidth(int32_t) { throw platform::Exception("Cannot resize TIEDibBitmap"); }
void TIEDibbitmap::SetHeight(int32_t) { throw platform::Exception("Cannot resize TIEDibBitmap"); }

TIEPixelFormat TIEDibbitmap::GetPixelFormat() {
    if (fBitCount == 1) return TIEPixelFormat::ie1g;
    if (fBitCount == 24) return TIEPixelFormat::ie24RGB;
    return TIEPixelFormat::ienull;
}

bool TIEDibbitmap::Allocate(int32_t ImageWidth, int32_t ImageHeight, TIEPixelFormat ImagePixelFormat) {
    if (ImagePixelFormat == TIEPixelFormat::ie1g) return AllocateBits(ImageWidth, ImageHeight, 1);
    if (ImagePixelFormat == TIEPixelFormat::ie24RGB) return AllocateBits(ImageWidth, ImageHeight, 24);
    return false;
}

void TIEDibbitmap::Assign(TIEBaseBitmap* Source) {
    auto* source = dynamic_cast<TIEDibbitmap*>(Source);
    // Assigning to itself must stop here: AllocateBits would free the very rows that are about to
    // be copied.
    if (source == nullptr || source == this) return;
    if (AllocateBits(source->fWidth, source->fHeight, source->fBitCount))
        std::memcpy(fBits, source->fBits, static_cast<size_t>(int64_t{fRowLen} * fHeight));
}

bool TIEDibbitmap::AllocateBits(int32_t BmpWidth, int32_t BmpHeight, int32_t BmpBitCount) {
    if (BmpWidth < 1 || BmpHeight < 1) return false;
    static constexpr int32_t kDepths[] = {1, 4, 8, 16, 24, 32};
    if (std::find(std::begin(kDepths), std::end(kDepths), BmpBitCount) == std::end(kDepths)) return false;
    // The header keeps the row length and the image size in 32 bits, as the format does.
    const int64_t rowLen = IERowLength(BmpWidth, BmpBitCount, 32);
    const int64_t size = rowLen * BmpHeight;
    if (rowLen > std::numeric_limits<int32_t>::max() || size > std::numeric_limits<uint32_t>::max()) return false;
    // The new block is obtained before the old one is freed, so a refusal leaves the current
    // picture whole. FreeBits also zeroes the dimensions, so it has to run before they are set.
    auto* bits = static_cast<uint8_t*>(IEGlobalAllocZero(size));
    if (bits == nullptr) return false;
    FreeBits();
    fBits = bits;
    fWidth = BmpWidth;
    fHeight = BmpHeight;
    fBitCount = BmpBitCount;
    fRowLen = static_cast<int32_t>(rowLen);
    fBitmapInfoHeader1.biWidth = BmpWidth;
    fBitmapInfoHeader1.biHeight = BmpHeight;  // positive: bottom row first
    fBitmapInfoHeader1.biBitCount = static_cast<uint16_t>(BmpBitCount);
    fBitmapInfoHeader1.biSizeImage = static_cast<uint32_t>(size);
    return true;
}

void TIEDibbitmap::FreeBits() {
    void* bits = fBits;
    IEGlobalFreeNil(bits);
    fBits = nullptr;
    fWidth = fHeight = fBitCount = 0;
    fRowLen = 0;
}

void TIEDibbitmap::CopyToTBitmap(platform::TBitmap* Dest) {
    // Shrinks Dest first, so that the change of format works on a single pixel and not on whatever
    // picture Dest held.
    Dest->SetSize(1, 1);
    Dest->SetPixelFormat(fBitCount == 1 ? platform::TPixelFormat::pf1bit : platform::TPixelFormat::pf24bit);
    Dest->SetSize(fWidth, fHeight);
    // The two bitmaps may pad their rows differently; the shorter length stays inside both.
    const int64_t bytes = std::min<int64_t>(fRowLen, Dest->RowLength());
    for (int32_t row = 0; row < fHeight; ++row)
        if (uint8_t* dst = Dest->ScanLine(row)) std::memcpy(dst, GetScanLine(row), static_cast<size_t>(bytes));
}

} // namespace imaging
