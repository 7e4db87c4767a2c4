#pragma once
// TIEDibbitmap: a 1-bit or 24-bit picture in the layout of a device-independent bitmap (rows bottom
// row first, padded to 32 bits, a 1-bit picture black on 0 and white on 1), with the header that
// describes it, so that its pixels can be handed to drawing and exchange routines as they are. It
// cannot be resized in place: a new size is a new allocation.
#include "imaging/container/iebase.h"

#include <cstdint>

namespace platform {
class TBitmap;
}

namespace imaging {

class TIEDibbitmap : public TIEBaseBitmap {
public:
    TIEDibbitmap();
    ~TIEDibbitmap() override;
    TIEDibbitmap(const TIEDibbitmap&) = delete;
    TIEDibbitmap& operator=(const TIEDibbitmap&) = delete;

    // ---- TIEBaseBitmap ------------------------------------------------------------------------
    uint8_t* GetScanLine(int32_t Row) override;
    int32_t GetBitCount() override { return fBitCount; }
    int32_t GetHeight() override { return fHeight; }
    int32_t GetWidth() override { return fWidth; }
    // Raise platform::Exception "Cannot resize TIEDibBitmap".
    void SetWidth(int32_t Value) override;
    void SetHeight(int32_t Value) override;
    // ie1g, ie24RGB, or ienull for another depth.
    TIEPixelFormat GetPixelFormat() override;
    int32_t GetRowLen() override { return fRowLen; }
    // There is no palette: black for every index.
    TRGB* GetPaletteBuffer() override { return nullptr; }
    TRGB GetPalette(int32_t) override { return TRGB{}; }
    void SetPalette(int32_t, TRGB) override {}
    int32_t GetPaletteLength() override { return 0; }
    // ie1g and ie24RGB only; false for any other format.
    bool Allocate(int32_t ImageWidth, int32_t ImageHeight, TIEPixelFormat ImagePixelFormat) override;
    // Only from another TIEDibbitmap; any other source is ignored.
    void Assign(TIEBaseBitmap* Source) override;
    void AssignImage(TIEBaseBitmap* Source) override { Assign(Source); }
    void CopyPaletteTo(TIEBaseBitmap*) override {}

    // False (the current bits kept) for a size below 1 or a depth a device-independent bitmap
    // does not have (1, 4, 8, 16, 24, 32), or when the memory cannot be had.
    bool AllocateBits(int32_t BmpWidth, int32_t BmpHeight, int32_t BmpBitCount);
    void FreeBits();
    // Dest becomes a 1-bit or 24-bit system bitmap of this size holding these rows.
    void CopyToTBitmap(platform::TBitmap* Dest);

    uint8_t* GetBits() const { return fBits; }
    // The header of the rows (size 40, one plane, no compression, colour 0 black, colour 1 white).
    const TBitmapInfoHeader256& BitmapInfoHeader() const { return fBitmapInfoHeader1; }

private:
    int32_t fWidth = 0, fHeight = 0, fBitCount = 0;
    int32_t fRowLen = 0;
    TBitmapInfoHeader256 fBitmapInfoHeader1;
    uint8_t* fBits = nullptr;
};

} // namespace imaging
