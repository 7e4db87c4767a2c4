#include "imaging/codecs/tiff/tiffuprightband.h"

#include "imaging/processing/ieturn.h"

#include <algorithm>
#include <new>
#include <vector>

namespace imaging {

namespace {

// Pixels added to every band row: rows whose length is a multiple of the page size would put one
// column of the band into one cache set, and its column-wise reads would evict each other.
constexpr int32_t kRowPad = 16;
// A band never takes more than this: strips of more rows are turned with the page afterwards.
constexpr int64_t kMaxBandBytes = int64_t{64} << 20;

int32_t WholePixelBytes(TIEPixelFormat Format) {
    if (Format == TIEPixelFormat::ie1g) return 0;
    const int32_t bits = IEBitsPerPixelOf(Format);
    if (bits % 8 != 0) return 0;
    const int32_t bytes = bits / 8;
    return bytes == 1 || bytes == 2 || bytes == 3 || bytes == 4 || bytes == 6 || bytes == 8 ? bytes : 0;
}

} // namespace

bool TIFFUprightBandFits(TIEPixelFormat Format, int32_t StoredWidth, int32_t Orientation, int32_t Rows) {
    const int32_t bytes = WholePixelBytes(Format);
    if (bytes == 0 || Orientation < 2 || Orientation > 8 || StoredWidth < 1 || Rows < 1) return false;
    const int64_t rowBytes = (int64_t{StoredWidth} + kRowPad) * (bytes + 1);  // pixels and alpha
    return Rows <= kMaxBandBytes / rowBytes;
}

TTIFFUprightBand::TTIFFUprightBand(TIEBitmap& Page, TIEMask* PageMask, int32_t StoredWidth, int32_t StoredHeight,
                                   int32_t Orientation, int32_t Rows)
    : fPage(Page), fPageMask(PageMask), fWidth(StoredWidth), fHeight(StoredHeight), fOrientation(Orientation),
      fRows(Rows), fPixelBytes(WholePixelBytes(Page.GetPixelFormat())) {
    fBand.SetLocation(TIELocation::ieMemory);
    if (!fBand.Allocate(fWidth + kRowPad, fRows, Page.GetPixelFormat())) throw std::bad_alloc();
    if (Page.GetPixelFormat() == TIEPixelFormat::ie8p) Page.CopyPaletteTo(&fBand);
    if (fPageMask != nullptr) fBandMask.AllocateBits(fWidth + kRowPad, fRows, 8);
}

void TTIFFUprightBand::Clear() {
    fBand.Fill(0);
    if (fPageMask != nullptr) fBandMask.Fill(255);
}

void TTIFFUprightBand::Place(int32_t StoredY, int32_t Count) {
    if (Count < 1 || StoredY < 0 || Count > fRows || StoredY > fHeight - Count) return;
    const int32_t o = fOrientation;
    // The band, turned on its own, is Count rows of fWidth pixels (orientations 2 to 4) or fWidth rows
    // of Count pixels (5 to 8); its rows lie in the page's rows FirstRow.. from column FirstColumn.
    const bool across = o >= 5;
    const int32_t firstRow = across ? 0 : o == 2 ? StoredY : fHeight - StoredY - Count;
    const int32_t firstColumn = !across ? 0 : (o == 5 || o == 8) ? StoredY : fHeight - StoredY - Count;
    const int32_t uprightRows = across ? fWidth : Count;
    auto place = [&](auto& Band, auto& Page, int32_t PixelBytes) {
        std::vector<const uint8_t*> stored(static_cast<size_t>(Count));
        for (int32_t y = 0; y < Count; ++y) stored[static_cast<size_t>(y)] = Band.GetScanLine(y);
        std::vector<uint8_t*> upright(static_cast<size_t>(uprightRows));
        const int64_t offset = int64_t{firstColumn} * PixelBytes;
        for (int32_t y = 0; y < uprightRows; ++y)
            upright[static_cast<size_t>(y)] = Page.GetScanLine(firstRow + y) + offset;
        IEOrientRows(stored, fWidth, Count, PixelBytes, o, upright);
    };
    if (StoredY == fPlaced) fPlaced += Count;
    place(fBand, fPage, fPixelBytes);
    if (fPageMask != nullptr) {
        place(fBandMask, *fPageMask, 1);
        if (!fBandMask.GetFull()) fPageMask->SetFull(false);
    }
}

void TTIFFUprightBand::FillUnplaced() {
    if (fPlaced >= fHeight) return;
    Clear();
    while (fPlaced < fHeight) Place(fPlaced, std::min(fRows, fHeight - fPlaced));
}

} // namespace imaging
