// TIEBitmap: construction, the storage decision, row access, moving the state between two objects
// and release.
#include "imaging/container/iebitmap.h"

#include "imaging/container/iebits.h"
#include "imaging/container/iecolortable.h"
#include "imaging/container/iefilebuffer.h"
#include "imaging/container/iefragments.h"
#include "imaging/container/iememory.h"
#include "imaging/container/iesettings.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <new>

namespace imaging {

namespace {

constexpr int64_t kDefaultMinFileSize = 33554432;   // when the physical memory cannot be read
constexpr int64_t kBlockSpare = 128;                // room to move the first row to a 64-byte boundary

// A negative value means no limit, while 0 refuses a block of any positive size. Relaxed ordering
// is enough because the number stands alone and no other data is published with it.
std::atomic<int64_t> gImageMemoryLimit{-1};

bool OverLimit(int64_t Size) {
    const int64_t limit = gImageMemoryLimit.load(std::memory_order_relaxed);
    return limit >= 0 && Size > limit;
}

// ie16g maps to pf8bit because AllocateTBitmap then turns the image itself into ie8g. Formats
// without a counterpart are refused by TBitmapCanHold before this is called.
platform::TPixelFormat TBitmapFormatOf(TIEPixelFormat f) {
    switch (f) {
        case TIEPixelFormat::ie1g: return platform::TPixelFormat::pf1bit;
        case TIEPixelFormat::ie8p:
        case TIEPixelFormat::ie8g:
        case TIEPixelFormat::ie16g: return platform::TPixelFormat::pf8bit;
        case TIEPixelFormat::ie32RGB: return platform::TPixelFormat::pf32bit;
        default: return platform::TPixelFormat::pf24bit;
    }
}

// The formats a system bitmap can hold (ie16g is held as ie8g).
bool TBitmapCanHold(TIEPixelFormat f) {
    switch (f) {
        case TIEPixelFormat::ie1g:
        case TIEPixelFormat::ie8p:
        case TIEPixelFormat::ie8g:
        case TIEPixelFormat::ie16g:
        case TIEPixelFormat::ie24RGB:
        case TIEPixelFormat::ie32RGB: return true;
        default: return false;
    }
}

} // namespace

namespace detail {
void SetImageMemoryLimit(int64_t Limit) { gImageMemoryLimit.store(Limit, std::memory_order_relaxed); }
} // namespace detail

// ---- Construction and release ---------------------------------------------------------------------

void TIEBitmap::InitDefaults() {
    // FreeImage and the row methods use fmemmap without a null test, so an object must own one
    // from the start, even when its pixels stay in memory.
    fmemmap = std::make_unique<TIEFileBuffer>();
    const int64_t defMin = GlobalSettingsInstance()->DefMinFileSize;
    if (defMin != -1) {
        fMinFileSize = defMin;
    } else {
        const int64_t physical = IEGetPhysicalMemory(false);
        // Images larger than this go to a file. Dividing by 1.1 keeps about nine percent of the
        // physical memory out of the threshold: 8589934592 bytes gives 7809031447.
        fMinFileSize = physical > 0 ? static_cast<int64_t>(static_cast<double>(physical) / 1.1) : kDefaultMinFileSize;
    }
    fColorProfile = std::make_unique<TIEICC>(true);
    fRenderColorProfile = std::make_unique<TIEICC>(true);
}

TIEBitmap::TIEBitmap() { InitDefaults(); }

TIEBitmap::TIEBitmap(int32_t ImageWidth, int32_t ImageHeight, TIEPixelFormat ImagePixelFormat) {
    InitDefaults();
    Allocate(ImageWidth, ImageHeight, ImagePixelFormat);
}

std::unique_ptr<TIEBitmap> TIEBitmap::CreateAsAlphaChannel(int32_t ImageWidth, int32_t ImageHeight,
                                                           TIELocation ImageLocation) {
    auto alpha = std::make_unique<TIEBitmap>();
    alpha->fIsAlpha = true;
    // The mask does not start in a system bitmap, though Allocate may still choose between memory
    // and file by its size. fIsAlpha makes an 8-bit system bitmap read back as ie8g whatever its
    // colour table holds.
    alpha->fLocation = ImageLocation == TIELocation::ieTBitmap ? TIELocation::ieMemory : ImageLocation;
    alpha->Allocate(ImageWidth, ImageHeight, TIEPixelFormat::ie8g);
    alpha->Fill(255);
    return alpha;
}

TIEBitmap::~TIEBitmap() {
    // This comes first, while the object still has its pixels; FreeImage then drops them.
    WriteBackROI();
    FreeImage(true);
}

// Empties the image but keeps fPixelFormat, fLocation, fOrigin and any virtual pixel source. The
// two fEncapsulated flags decide whether the memory block and the system bitmap are released here
// or left to their owner, so they may be cleared only after both tests.
void TIEBitmap::FreeImage(bool freeAlpha) {
    if (freeAlpha) fAlphaChannel.reset();
    fRGBPalette.reset();
    fRGBPaletteLen = 0;
    // The store goes away with every mapped row, so nothing needs to be written back.
    fWorkingMap = nullptr;
    fScanlinesToUnMapPtr.clear();
    fScanlinesToUnMapRow.clear();
    fmemmap->DeAllocate();
    if (!fEncapsulatedFromMemory) FreeMemoryBlock();
    fIECanvas.reset();
    if (!fEncapsulatedFromTBitmap) delete fBitmap;
    fBitmap = nullptr;
    fBitmapScanlines.clear();
    FreeFragments();
    fMemory = nullptr;
    fRealMemory = nullptr;
    fWidth = fHeight = 0;
    fRowLen = 0;
    fBitCount = fChannelCount = 0;
    fFull = false;
    fEncapsulatedFromMemory = fEncapsulatedFromTBitmap = false;
    fVirtualBitmapRowBuffer.clear();
    fVirtualBitmapRowBuffer.shrink_to_fit();
    fColorProfile->Clear();
}

bool TIEBitmap::IsEmpty() {
    // GetWidth comes first and refreshes the fields from a held system bitmap, so fRowLen can then
    // be read directly.
    return GetWidth() == 0 || GetHeight() == 0 || fRowLen == 0 || GetBitCount() == 0;
}

// ---- Allocation ------------------------------------------------------------------------------------

bool TIEBitmap::Allocate(int32_t ImageWidth, int32_t ImageHeight, TIEPixelFormat ImagePixelFormat) {
    // This shortcut leaves the old pixels in place, so a caller cannot count on cleared rows.
    // fFullReallocate turns it off when the same size and format still need new storage, as after
    // a change of row alignment.
    if (!fFullReallocate && ImageWidth == fWidth && ImageHeight == fHeight && ImagePixelFormat == fPixelFormat)
        return true;
    if (fEncapsulatedFromTBitmap) {
        // The wrapped system bitmap belongs to someone else and is kept for AllocateTBitmap to
        // resize; only the mask of the old picture goes.
        fAlphaChannel.reset();
    } else {
        FreeImage(true);
    }
    fWidth = ImageWidth;
    fHeight = ImageHeight;
    fPixelFormat = ImagePixelFormat;
    const bool ok = AllocateImage();
    // The zero size keeps the shortcut above from taking a repeat of the failed request for an
    // image that is already allocated.
    if (!ok) fWidth = fHeight = 0;
    fFullReallocate = false;
    return ok;
}

// Must follow a change of fWidth or fPixelFormat, since block sizes, row addresses and file
// offsets are computed from fRowLen.
void TIEBitmap::SetBitCountAndRowLen() {
    fBitCount = IEBitsPerPixelOf(fPixelFormat);
    fChannelCount = IEChannelsPerPixelOf(fPixelFormat);
    fRowLen = IERowLength(fWidth, fBitCount, fBitAlignment);
}

// Finds storage for the size and format already set in the fields. Memory is tried as one block,
// then as row fragments, then as a file if AutoLocateOnDisk allows it.
bool TIEBitmap::AllocateImage() {
    if (fWidth < 1 || fHeight < 1 || fPixelFormat == TIEPixelFormat::ienull) return false;
    if (fPixelFormat == TIEPixelFormat::ie8p) {
        fRGBPalette.reset(new (std::nothrow) TRGB[256]{});
        if (!fRGBPalette) return false;
        fRGBPaletteLen = 256;
    }
    SetBitCountAndRowLen();
    // A virtual image produces its pixels on request, so it needs a row length but no storage.
    if (IsVirtual()) return true;
    // Dividing the maximum by fHeight tests the product before it is computed, so the
    // multiplication below cannot overflow.
    if (fRowLen < 1 || fRowLen > std::numeric_limits<int64_t>::max() / fHeight) return false;
    const int64_t size = fRowLen * fHeight;

    // The size overrides the requested location in both directions, while ieTBitmap is left as
    // asked. With a threshold of 1000000, an image of 1000 rows of 1000 bytes stays in memory and
    // one of 1001 rows goes to a file.
    if (fLocation == TIELocation::ieFile && size <= fMinFileSize) {
        fLocation = TIELocation::ieMemory;
    } else if (fLocation == TIELocation::ieMemory && size > fMinFileSize) {
        fLocation = TIELocation::ieFile;
    }
    // A file that cannot be created is not yet a failure: the image falls back to memory even
    // though it is over the threshold.
    if (fLocation == TIELocation::ieFile && !AllocateFile(size)) fLocation = TIELocation::ieMemory;
    if (fLocation == TIELocation::ieMemory) {
        if (AllocateMemoryBlock(size)) {
            // A 1-bit row's last byte holds bits past the width that no pixel writes: they start at 0
            // (heap blocks come uncleared), so that rows written whole never carry old memory.
            if (fBitCount < 8) std::memset(fMemory, 0, static_cast<size_t>(size));
        } else if (!AllocateFragments()) {
            if (!GlobalSettingsInstance()->AutoLocateOnDisk) return false;
            fLocation = TIELocation::ieFile;
            if (!AllocateFile(size)) return false;
        }
    } else if (fLocation == TIELocation::ieTBitmap) {
        if (!AllocateTBitmap(size)) return false;
    }
    fFull = false;
    return true;
}

bool TIEBitmap::AllocateFile(int64_t Size) { return fmemmap->AllocateFile(Size, "IMG", true); }

// Takes one block with kBlockSpare extra bytes and remembers which allocator made it. The limit is
// tested against the image size without the spare.
bool TIEBitmap::AllocateMemoryBlock(int64_t Size) {
    if (OverLimit(Size) || Size > std::numeric_limits<int64_t>::max() - kBlockSpare) return false;
    const int64_t request = Size + kBlockSpare;
    void* block = nullptr;
    switch (fMemoryAllocator) {
        case TIEMemoryAllocator::iemaVCL: IEGetMemOrNil(block, request); break;
        case TIEMemoryAllocator::iemaSystem: block = IEGlobalAllocZero(request); break;
        case TIEMemoryAllocator::iemaAuto: block = IEAutoGetMem(request); break;
    }
    if (block == nullptr) return false;
    fRealMemory = block;
    fBlockAllocator = fMemoryAllocator;
    const auto address = reinterpret_cast<uintptr_t>(block);
    // Rounds up to a multiple of 64, which moves the start by at most 63 bytes and so stays within
    // the spare. An address of 0x1010 becomes 0x1040.
    fMemory = reinterpret_cast<uint8_t*>((address + 63) & ~uintptr_t{63});
    return true;
}

// Frees through fBlockAllocator, because fMemoryAllocator is the setting for the next block and
// need not match this one. It passes fRealMemory, since the aligned fMemory may not be the address
// the allocator returned.
void TIEBitmap::FreeMemoryBlock() {
    if (fRealMemory == nullptr) return;
    switch (fBlockAllocator) {
        case TIEMemoryAllocator::iemaVCL: std::free(fRealMemory); break;
        case TIEMemoryAllocator::iemaSystem: IEGlobalFreeNil(fRealMemory); break;
        case TIEMemoryAllocator::iemaAuto: IEAutoFreeMem(fRealMemory); break;
    }
    fRealMemory = nullptr;
    fMemory = nullptr;
}

// A positive fFragmentsCount makes GetScanLine look in the fragments instead of fMemory, so it is
// set only once the rows exist.
bool TIEBitmap::AllocateFragments() {
    if (!IEAllocateRowFragments(fHeight, fRowLen, fFragments, fRowsPerFragment)) return false;
    fFragmentsCount = static_cast<int32_t>(fFragments.size());
    return true;
}

void TIEBitmap::FreeFragments() {
    IEFreeRowFragments(fFragments, fRowsPerFragment);
    fFragmentsCount = 0;
}

// Puts the image in a system bitmap, reusing fBitmap when there is one. An exception from the
// bitmap calls becomes a false result, and a wrapped bitmap survives a refusal because the image
// does not own it.
bool TIEBitmap::AllocateTBitmap(int64_t Size) {
    // A refused image holds no system bitmap of its own, so that it reads as empty.
    auto refuse = [this] {
        if (!fEncapsulatedFromTBitmap) {
            fIECanvas.reset();
            delete fBitmap;
            fBitmap = nullptr;
        }
        fBitmapScanlines.clear();
        return false;
    };
    const int64_t physical = IEGetPhysicalMemory(false);
    // When the physical memory cannot be read, the test is skipped and the bitmap itself has to
    // accept or refuse the size.
    if (physical > 0 && Size > physical) return refuse();
    // A system bitmap has no place for 32-bit float, CMYK, 48-bit or Lab pixels.
    if (!TBitmapCanHold(fPixelFormat)) return refuse();
    try {
        if (fBitmap == nullptr) fBitmap = new platform::TBitmap();
        // Shrinking to one pixel first means the format changes below do not have to work on the
        // whole old picture.
        fBitmap->SetSize(1, 1);
        fBitmap->SetPixelFormat(platform::TPixelFormat::pfDevice);
        fBitmap->SetPixelFormat(TBitmapFormatOf(fPixelFormat));
        if (fPixelFormat == TIEPixelFormat::ie16g) {
            // The bitmap holds 8 bits a pixel, so the image itself becomes ie8g; a caller that
            // asked for ie16g must read the format back.
            fPixelFormat = TIEPixelFormat::ie8g;
            SetBitCountAndRowLen();
        }
        fBitmap->SetSize(fWidth, fHeight);
        // A bitmap that did not take the full size would have fewer rows or shorter ones than
        // fWidth and fHeight promise.
        if (fBitmap->Width() != fWidth || fBitmap->Height() != fHeight) return refuse();
        if (fPixelFormat == TIEPixelFormat::ie8g) IESetGrayColorTable(*fBitmap);
        BuildBitmapScanlines();
        // The system bitmap shows the image's palette (a grey one would make it read back as ie8g).
        if (fPixelFormat == TIEPixelFormat::ie8p) SyncTBitmapPalette();
    } catch (...) {
        return refuse();
    }
    return true;
}

// Caches the row addresses so that GetScanLine needs no bitmap call. They point into the bitmap's
// present pixel storage, so the cache must be rebuilt whenever the size, the format or that
// storage changes.
void TIEBitmap::BuildBitmapScanlines() {
    fBitmapScanlines.clear();
    if (fBitmap == nullptr) return;
    const int32_t h = fBitmap->Height();
    fBitmapScanlines.resize(static_cast<size_t>(h));
    for (int32_t i = 0; i < h; ++i) fBitmapScanlines[i] = fBitmap->ScanLine(i);
}

// ---- Rows ---------------------------------------------------------------------------------------

int32_t TIEBitmap::StorageRow(int32_t Row) const {
    // Mirrors the row of a top-left image: with fHeight 100, row 0 becomes 99 and row 99 becomes
    // 0. A second application would undo the first, so methods that go through GetScanLine must
    // pass it the row unconverted.
    return fOrigin == TIEBitmapOrigin::ieboTOPLEFT ? fHeight - 1 - Row : Row;
}

// Row is already a storage row here. The single buffer is overwritten by the next call, so a
// caller must finish with one row before asking for another. Pixels are written as TRGB, hence the
// minimum of 3 * Width bytes.
uint8_t* TIEBitmap::FillVirtualRow(int32_t Row, int32_t Col, int32_t Width) {
    const int64_t need = std::max<int64_t>(fRowLen, int64_t{3} * std::max(Width, 0));
    if (static_cast<int64_t>(fVirtualBitmapRowBuffer.size()) < need) fVirtualBitmapRowBuffer.resize(need);
    auto* px = reinterpret_cast<TRGB*>(fVirtualBitmapRowBuffer.data());
    for (int32_t x = 0; x < Width; ++x) fOnRenderVirtualPixel(this, Col + x, Row, px[x]);
    return fVirtualBitmapRowBuffer.data();
}

void TIEBitmap::ReleaseWorkingMap() {
    if (fWorkingMap == nullptr) return;
    void* p = fWorkingMap;
    fWorkingMap = nullptr;
    fmemmap->UnMap(p);
}

// Ends the working map and then the rows held through GetRow, newest first. Pointers that either
// method returned for a file image are invalid afterwards.
void TIEBitmap::UnMapAll() {
    ReleaseWorkingMap();
    std::vector<void*> rows;
    rows.swap(fScanlinesToUnMapPtr);
    fScanlinesToUnMapRow.clear();
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) fmemmap->UnMap(*it);
}

// For a file image the pointer lasts only until the next GetScanLine or GetRow call, because there
// is one working map. Code that needs two rows at once should take them with GetRow. The result is
// null when there is no storage.
uint8_t* TIEBitmap::GetScanLine(int32_t Row) {
    Row = StorageRow(Row);
    if (fVirtualBitmapProvider)
        return static_cast<uint8_t*>(fVirtualBitmapProvider->GetSegment(this, Row, 0, fWidth));
    if (fOnRenderVirtualPixel) return FillVirtualRow(Row, 0, fWidth);
    switch (fLocation) {
        case TIELocation::ieMemory:
            if (fFragmentsCount > 0) {
                return IEFragmentRow(fFragments, fRowsPerFragment, fRowLen, Row);
            }
            if (fMemory == nullptr) return nullptr;
            // Storage row 0 is the last in the block: with fHeight 100 it starts at 99 * fRowLen,
            // and row 99 starts at 0. A top-left image, mirrored by StorageRow, therefore lies
            // top-down in memory.
            return fMemory + static_cast<int64_t>(fHeight - 1 - Row) * fRowLen;
        case TIELocation::ieFile:
            if (!fmemmap->IsAllocated()) return nullptr;
            ReleaseWorkingMap();
            // Unlike the memory block, the file keeps storage row 0 at offset 0. The map follows
            // fAccess, so the access must be set before the row is requested.
            fWorkingMap = fmemmap->Map(static_cast<int64_t>(Row) * fRowLen, fRowLen, fAccess);
            return static_cast<uint8_t*>(fWorkingMap);
        case TIELocation::ieTBitmap:
            if (Row < 0 || Row >= static_cast<int32_t>(fBitmapScanlines.size())) return nullptr;
            return fBitmapScanlines[Row];
    }
    return nullptr;
}

// Gives a file image a separate mapping for each call, which outlives later GetScanLine and GetRow
// calls and must be matched by a FreeRow. It also ends the working map, so an earlier GetScanLine
// pointer is lost. Other storage needs no mapping and goes through GetScanLine.
uint8_t* TIEBitmap::GetRow(int32_t Row) {
    if (IsVirtual() || fLocation != TIELocation::ieFile) return GetScanLine(Row);
    if (!fmemmap->IsAllocated()) return nullptr;
    Row = StorageRow(Row);
    ReleaseWorkingMap();
    void* p = fmemmap->Map(static_cast<int64_t>(Row) * fRowLen, fRowLen, fAccess);
    fScanlinesToUnMapPtr.push_back(p);
    fScanlinesToUnMapRow.push_back(Row);
    return static_cast<uint8_t*>(p);
}

void TIEBitmap::FreeRow(int32_t Row) {
    if (fLocation != TIELocation::ieFile) return;
    Row = StorageRow(Row);
    // The search runs from the newest entry and stops at the first match, so a row taken twice
    // needs two calls, and the older mapping stays valid after the first.
    for (size_t i = fScanlinesToUnMapRow.size(); i-- > 0;) {
        if (fScanlinesToUnMapRow[i] != Row) continue;
        void* p = fScanlinesToUnMapPtr[i];
        fScanlinesToUnMapPtr.erase(fScanlinesToUnMapPtr.begin() + static_cast<std::ptrdiff_t>(i));
        fScanlinesToUnMapRow.erase(fScanlinesToUnMapRow.begin() + static_cast<std::ptrdiff_t>(i));
        fmemmap->UnMap(p);
        return;
    }
}

uint8_t* TIEBitmap::GetSegment(int32_t Row, int32_t Col, int32_t Width) {
    if (fVirtualBitmapProvider)
        return static_cast<uint8_t*>(fVirtualBitmapProvider->GetSegment(this, StorageRow(Row), Col, Width));
    if (fOnRenderVirtualPixel) return FillVirtualRow(StorageRow(Row), Col, Width);
    uint8_t* row = GetScanLine(Row);
    // The column is turned into whole bytes: column 10 of an ie24RGB row starts 30 bytes in.
    return row == nullptr ? nullptr : row + static_cast<int64_t>(Col) * (GetBitCount() / 8);
}

// ---- Size and format as seen through a held system bitmap -------------------------------------------

void TIEBitmap::RefreshFromTBitmap() {
    // The system bitmap can be changed from outside, so the getters read it again before returning
    // a field. UpdateFromTBitmap itself must use the fields directly, or it would call itself
    // without end.
    if (fLocation == TIELocation::ieTBitmap) UpdateFromTBitmap();
}

int32_t TIEBitmap::GetBitCount() {
    RefreshFromTBitmap();
    return fBitCount;
}

int32_t TIEBitmap::GetHeight() {
    RefreshFromTBitmap();
    return fHeight;
}

int32_t TIEBitmap::GetWidth() {
    RefreshFromTBitmap();
    return fWidth;
}

TIEPixelFormat TIEBitmap::GetPixelFormat() {
    RefreshFromTBitmap();
    return fPixelFormat;
}

// Narrows the length to 32 bits for the base class interface; RowLen64 returns it in full.
int32_t TIEBitmap::GetRowLen() { return static_cast<int32_t>(RowLen64()); }

int64_t TIEBitmap::RowLen64() {
    RefreshFromTBitmap();
    return fRowLen;
}

int32_t TIEBitmap::GetChannelCount() {
    RefreshFromTBitmap();
    return fChannelCount;
}

// Brings the fields, the row cache and the palette in line with the held bitmap. A bitmap format
// not named in the switch is taken as ie24RGB.
void TIEBitmap::UpdateFromTBitmap() {
    if (fBitmap == nullptr || IsVirtual()) return;
    TIEPixelFormat f = TIEPixelFormat::ie24RGB;
    switch (fBitmap->PixelFormat()) {
        case platform::TPixelFormat::pf1bit: f = TIEPixelFormat::ie1g; break;
        case platform::TPixelFormat::pf8bit:
            // The bitmap's format does not tell grey values from palette indexes, so the colour
            // table decides, except for a mask, which is grey by definition.
            f = fIsAlpha || IEIsGrayColorTable(*fBitmap) ? TIEPixelFormat::ie8g : TIEPixelFormat::ie8p;
            break;
        case platform::TPixelFormat::pf32bit: f = TIEPixelFormat::ie32RGB; break;
        default: break;
    }
    const int32_t w = fBitmap->Width(), h = fBitmap->Height();
    if (w != fWidth || h != fHeight || f != fPixelFormat) {
        fWidth = w;
        fHeight = h;
        fPixelFormat = f;
        SetBitCountAndRowLen();
        if (fAlphaChannel && (fAlphaChannel->fWidth != w || fAlphaChannel->fHeight != h))
            fAlphaChannel->Allocate(w, h, TIEPixelFormat::ie8g);
        BuildBitmapScanlines();
    } else if (h > 0 && (fBitmapScanlines.empty() || fBitmapScanlines[0] != fBitmap->ScanLine(0))) {
        // A bitmap can move its pixels while its size and format stay the same; a changed address
        // of row 0 shows that the cached rows are stale.
        BuildBitmapScanlines();
    }
    if (f == TIEPixelFormat::ie8p) {
        if (!fRGBPalette) {
            fRGBPalette.reset(new TRGB[256]{});
            fRGBPaletteLen = 256;
        }
        std::array<platform::TPaletteEntry, 256> table{};
        // The colours are read again at each refresh, so a palette change must also reach the
        // bitmap, or these entries overwrite it.
        const int32_t n = std::min(fBitmap->GetPaletteEntries(0, 256, table.data()), fRGBPaletteLen);
        for (int32_t i = 0; i < n; ++i) fRGBPalette[i] = {table[i].peBlue, table[i].peGreen, table[i].peRed};
    }
}

// ---- Wrapping storage of others --------------------------------------------------------------------

void TIEBitmap::EncapsulateTBitmap(platform::TBitmap* obj, bool DoFreeImage) {
    if (DoFreeImage && obj != fBitmap) FreeImage(true);
    if (obj == nullptr) return;
    TIEPixelFormat f = fPixelFormat;
    switch (obj->PixelFormat()) {
        case platform::TPixelFormat::pf1bit: f = TIEPixelFormat::ie1g; break;
        // This is provisional: the next refresh turns the image into ie8g if the colour table is
        // grey.
        case platform::TPixelFormat::pf8bit: f = TIEPixelFormat::ie8p; break;
        case platform::TPixelFormat::pf24bit: f = TIEPixelFormat::ie24RGB; break;
        case platform::TPixelFormat::pf32bit: f = TIEPixelFormat::ie32RGB; break;
        default: break;
    }
    if (obj == fBitmap && obj->Width() == fWidth && obj->Height() == fHeight && f == fPixelFormat) return;
    // The canvas belongs to the previous bitmap and has to go before that bitmap may be deleted.
    if (fBitmap != obj) fIECanvas.reset();
    if (fBitmap != nullptr && fBitmap != obj && !fEncapsulatedFromTBitmap) delete fBitmap;
    fWidth = obj->Width();
    fHeight = obj->Height();
    fPixelFormat = f;
    if (f == TIEPixelFormat::ie8p) {
        fRGBPalette.reset(new TRGB[256]{});
        fRGBPaletteLen = 256;
        std::array<platform::TPaletteEntry, 256> table{};
        const int32_t n = obj->GetPaletteEntries(0, 256, table.data());
        for (int32_t i = 0; i < n; ++i) fRGBPalette[i] = {table[i].peBlue, table[i].peGreen, table[i].peRed};
    }
    SetBitCountAndRowLen();
    fLocation = TIELocation::ieTBitmap;
    fEncapsulatedFromTBitmap = true;
    fBitmap = obj;
    BuildBitmapScanlines();
}

// The caller keeps ownership of mem, which must outlive its use here and hold bmpHeight rows of
// the length computed from the current fBitAlignment. With ieboBOTTOMLEFT the first row in mem is
// the bottom of the picture, with ieboTOPLEFT the top.
void TIEBitmap::EncapsulateMemory(void* mem, int32_t bmpWidth, int32_t bmpHeight, TIEPixelFormat bmpPixelFormat,
                                  bool DoFreeImage, TIEBitmapOrigin Origin) {
    if (DoFreeImage) FreeImage(true);
    if (mem == nullptr) return;
    fWidth = bmpWidth;
    fHeight = bmpHeight;
    fPixelFormat = bmpPixelFormat;
    SetBitCountAndRowLen();
    fLocation = TIELocation::ieMemory;
    fEncapsulatedFromMemory = true;
    fMemory = static_cast<uint8_t*>(mem);
    fRealMemory = mem;
    fOrigin = Origin;
    if (bmpPixelFormat == TIEPixelFormat::ie8p && !fRGBPalette) {
        fRGBPalette.reset(new TRGB[256]{});
        fRGBPaletteLen = 256;
    }
}

// The caller must not delete the result, since the image goes on using it. A later release or move
// of the image's storage can make the pointer invalid.
platform::TBitmap* TIEBitmap::GetVclBitmap() {
    SetLocation(TIELocation::ieTBitmap);
    return fBitmap;
}

// ---- Handing the image over ---------------------------------------------------------------------

void TIEBitmap::SwitchTo(TIEBitmap* Target) {
    if (Target == nullptr || Target == this) return;
    Target->FreeImage(true);
    fIECanvas.reset();  // the system bitmap changes hands
    Target->fWidth = fWidth;
    Target->fHeight = fHeight;
    Target->fBitCount = fBitCount;
    Target->fChannelCount = fChannelCount;
    // The mapped row pointers must travel together with fmemmap, which is the object that has to
    // unmap them.
    Target->fWorkingMap = fWorkingMap;
    Target->fRowLen = fRowLen;
    Target->fPixelFormat = fPixelFormat;
    Target->fRGBPalette = std::move(fRGBPalette);
    Target->fRGBPaletteLen = fRGBPaletteLen;
    Target->fAlphaChannel = std::move(fAlphaChannel);
    Target->fIsAlpha = fIsAlpha;
    Target->fMemory = fMemory;
    Target->fRealMemory = fRealMemory;
    // Without this, Target could free the block with the wrong allocator.
    Target->fBlockAllocator = fBlockAllocator;
    Target->fBitmap = fBitmap;
    Target->fLocation = fLocation;
    Target->fFull = fFull;
    Target->fEncapsulatedFromTBitmap = fEncapsulatedFromTBitmap;
    Target->fEncapsulatedFromMemory = fEncapsulatedFromMemory;
    Target->fBitmapScanlines = std::move(fBitmapScanlines);
    Target->fFragmentsCount = fFragmentsCount;
    Target->fFragments = std::move(fFragments);
    Target->fRowsPerFragment = fRowsPerFragment;
    Target->fOrigin = fOrigin;
    Target->fmemmap = std::move(fmemmap);
    Target->fScanlinesToUnMapPtr = std::move(fScanlinesToUnMapPtr);
    Target->fScanlinesToUnMapRow = std::move(fScanlinesToUnMapRow);
    Target->fDefaultDitherMethod = fDefaultDitherMethod;
    Target->fBitAlignment = fBitAlignment;
    Target->fMemoryAllocator = fMemoryAllocator;
    Target->fOnRenderVirtualPixel = std::move(fOnRenderVirtualPixel);
    Target->fVirtualBitmapProvider = std::move(fVirtualBitmapProvider);
    Target->fColorProfile->Assign(*fColorProfile);

    // The raw pointers and ownership flags must be reset, or both objects would release the same
    // memory block and system bitmap.
    fWidth = fHeight = 0;
    fBitCount = fChannelCount = 0;
    fWorkingMap = nullptr;
    fRowLen = 0;
    fPixelFormat = TIEPixelFormat::ienull;
    fRGBPalette.reset();
    fRGBPaletteLen = 0;
    fAlphaChannel.reset();
    fMemory = nullptr;
    fRealMemory = nullptr;
    fBitmap = nullptr;
    fBitmapScanlines.clear();
    fScanlinesToUnMapPtr.clear();
    fScanlinesToUnMapRow.clear();
    // The move left fmemmap null, and the next FreeImage would call through it.
    fmemmap = std::make_unique<TIEFileBuffer>();
    fFull = false;
    fFullReallocate = true;
    fEncapsulatedFromTBitmap = fEncapsulatedFromMemory = false;
    fFragments.clear();
    fFragmentsCount = 0;
    fRowsPerFragment = 0;
    fOrigin = TIEBitmapOrigin::ieboBOTTOMLEFT;
    fOnRenderVirtualPixel = nullptr;
    fVirtualBitmapProvider.reset();
    fColorProfile->Clear();
}

void TIEBitmap::SetBitAlignment(int32_t Value) {
    if (Value == fBitAlignment) return;
    // Any other value would give rows shorter than their pixels.
    if (Value != 8 && Value != 16 && Value != 32) throw EIEException("Rows are aligned to 8, 16 or 32 bits");
    if (IsVirtual()) {
        fBitAlignment = Value;
        return;
    }
    fFullReallocate = true;
    if (fLocation != TIELocation::ieMemory) {
        fBitAlignment = Value;  // applied by the next Allocate
        return;
    }
    // Rows of another length need new storage and a copy of the pixels. The temporary takes the
    // old picture over and releases it on return; a block wrapped by EncapsulateMemory is left to
    // its owner.
    TIEBitmap old;
    SwitchTo(&old);
    fOrigin = old.fOrigin;  // the same picture in the same row order
    fBitAlignment = Value;
    if (old.fWidth < 1 || old.fHeight < 1 || old.fPixelFormat == TIEPixelFormat::ienull) return;
    Allocate(old.fWidth, old.fHeight, old.fPixelFormat);
    CopyPixelsFrom(old);
    // Allocate made a palette of zeroed entries and no mask, so the colours, the mask, fFull and
    // the profile have to be brought back from the old picture.
    if (old.fRGBPalette && fRGBPalette)
        std::copy_n(old.fRGBPalette.get(), std::min(old.fRGBPaletteLen, fRGBPaletteLen), fRGBPalette.get());
    fAlphaChannel = std::move(old.fAlphaChannel);
    fFull = old.fFull;
    fColorProfile->Assign(*old.fColorProfile);
}

// ---- Channel offsets ------------------------------------------------------------------------------

int32_t TIEBitmap::GetChannelOffset(int32_t idx) const {
    return idx >= 0 && idx < 4 ? fChannelOffset[idx] : 0;
}

void TIEBitmap::SetChannelOffset(int32_t idx, int32_t Value) {
    if (idx >= 0 && idx < 4) fChannelOffset[idx] = Value;
    // The flag is derived from the four offsets together: 0, 5, 0, 0 turns it on, and setting the
    // 5 back to 0 turns it off.
    fEnableChannelOffset = std::any_of(fChannelOffset.begin(), fChannelOffset.end(), [](int32_t v) { return v != 0; });
}

} // namespace imaging
