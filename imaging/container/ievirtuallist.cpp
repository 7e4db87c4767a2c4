/*
 * Keeps a list of images whose data lie in one large store and are mapped into memory on demand. A
 * record describes each image; its block holds the pixel rows bottom first, then an optional
 * palette and an optional alpha part. AllocateBlock finds the place, Map makes it addressable, and
 * WriteImage and ReadImage copy between block and bitmap. GetBitmap lends out a shared bitmap,
 * counted in fBmpToRelease until ReleaseBitmap gives it back. The lock is recursive because
 * locking methods call one another; helpers such as Map and AllocateBlock take no lock and expect
 * the caller to hold it.
 */
#include "imaging/container/ievirtuallist.h"

#include "imaging/container/iebitmap.h"
#include "imaging/container/iebits.h"
#include "imaging/container/iefilebuffer.h"
#include "imaging/container/iestreamstrings.h"
#include "platform/graphics/bitmap.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/streams.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace imaging {

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

constexpr char kTag[] = "VIRTUALIMAGELIST";
constexpr uint8_t kVersion = 1;
// The last field sits at byte 48; the bytes after it up to 56 are written as zeros.
constexpr int64_t kRecordSize = 56;
// Room for 256 entries is reserved however few are used, so the offset of the alpha part does not
// depend on the palette length.
constexpr int64_t kPaletteBytes = 256 * 3;

const TIEDataAccess kRead{TIEDataAccessItem::iedRead};
const TIEDataAccess kWrite{TIEDataAccessItem::iedWrite};
const TIEDataAccess kReadWrite{TIEDataAccessItem::iedRead, TIEDataAccessItem::iedWrite};

int64_t PixelRowLen(const TIEVirtualImageInfo& r) { return IERowLength(r.width, r.bitsPerPixel, 32); }
int64_t AlphaRowLen(const TIEVirtualImageInfo& r) { return IERowLength(r.width, 8, 32); }
// Where the palette and the alpha part start in the data block.
int64_t PaletteOffset(const TIEVirtualImageInfo& r) { return PixelRowLen(r) * r.height; }
// With pixel rows of 16 bytes, height 10 and ie8p, the palette starts at 160 and the alpha part at
// 160 + 768 = 928. The alpha part opens with one flag byte, followed by its rows.
int64_t AlphaOffset(const TIEVirtualImageInfo& r) {
    return PaletteOffset(r) + (r.pixelFormat == TIEPixelFormat::ie8p ? kPaletteBytes : 0);
}

// The record in the stream: every field little-endian at its place, the run-time mapping as 0.
std::array<uint8_t, kRecordSize> EncodeRecord(const TIEVirtualImageInfo& r) {
    // Zero-filled first, so the gaps between fields (21 to 23, 34 and 35, 49 to 55) have a defined
    // value in the stream.
    std::array<uint8_t, kRecordSize> b{};
    // Shifting makes the byte order independent of the machine: 0x1234 in 4 bytes is written as 34
    // 12 00 00.
    auto put = [&b](size_t at, uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    // Informative only: loading ignores the stored position and lays the blocks out afresh.
    put(0, static_cast<uint64_t>(r.position), 8);
    put(8, static_cast<uint64_t>(r.size), 8);
    put(16, 0, 4);
    b[20] = r.checkedOut ? 1 : 0;
    put(24, static_cast<uint32_t>(r.originalWidth), 4);
    put(28, static_cast<uint32_t>(r.originalHeight), 4);
    b[32] = r.hasAlpha ? 1 : 0;
    b[33] = r.access.ToBits();
    put(36, static_cast<uint32_t>(r.width), 4);
    put(40, static_cast<uint32_t>(r.height), 4);
    put(44, static_cast<uint32_t>(r.bitsPerPixel), 4);
    b[48] = static_cast<uint8_t>(r.pixelFormat);
    return b;
}

// A loaded record is neither mapped nor checked out; false for values no image can have.
bool DecodeRecord(const uint8_t* b, TIEVirtualImageInfo& r) {
    auto get = [b](size_t at, int bytes) {
        uint64_t v = 0;
        for (int i = 0; i < bytes; ++i) v |= uint64_t{b[at + i]} << (8 * i);
        return v;
    };
    // A placeholder; LoadFromStream sets the real position once it knows the sizes of the records
    // before this one.
    r.position = 0;
    r.size = static_cast<int64_t>(get(8, 8));
    r.originalWidth = static_cast<int32_t>(get(24, 4));
    r.originalHeight = static_cast<int32_t>(get(28, 4));
    r.hasAlpha = b[32] != 0;
    r.access = TIEDataAccess::FromBits(static_cast<uint8_t>(b[33] & 3));
    r.width = static_cast<int32_t>(get(36, 4));
    r.height = static_cast<int32_t>(get(40, 4));
    r.bitsPerPixel = static_cast<int32_t>(get(44, 4));
    // Checked before the cast, so no value outside the enumeration gets into a record.
    if (b[48] >= IEPixelFormatCount) return false;
    r.pixelFormat = static_cast<TIEPixelFormat>(b[48]);
    return r.size == IEVirtualImageDataSize(r.width, r.height, r.bitsPerPixel, r.pixelFormat, r.hasAlpha);
}

} // namespace

int64_t IEVirtualImageDataSize(int32_t Width, int32_t Height, int32_t BitsPerPixel, TIEPixelFormat PixelFormat,
                               bool HasAlpha) {
    // The result -1 marks impossible dimensions; AddBlankImage and CopyFromIEBitmap turn it into
    // an exception before they change anything.
    if (Width < 0 || Height < 0 || BitsPerPixel < 0 || BitsPerPixel > 64) return -1;
    // Each term fits: at most 2^31 x 64 / 8 bytes a row, times 2^31 rows.
    int64_t size = IERowLength(Width, BitsPerPixel, 32) * Height;
    if (PixelFormat == TIEPixelFormat::ie8p) size += kPaletteBytes;
    // The extra byte is the flag that says whether the alpha channel is full.
    if (HasAlpha) size += 1 + IERowLength(Width, 8, 32) * Height;
    return size;
}

// ---- Life ----------------------------------------------------------------------------------------

TIEVirtualImageList::TIEVirtualImageList(const std::string& Descriptor, bool UseDisk)
    : fUseDisk(UseDisk), fDescriptor(Descriptor) {
    Init();
}

TIEVirtualImageList::~TIEVirtualImageList() {
    Lock lock(fLock);
    ReleaseAll();
}

void TIEVirtualImageList::Init() {
    // Init runs again when a list is loaded; the file buffer object is then reused and just its
    // store is made anew.
    if (!fmemmap) fmemmap = std::make_unique<TIEFileBuffer>();
    fSize = fAllocationBlock;
    fInsPos = 0;
    fLastVImageSize = 0;
    ResizeStore();
}

void TIEVirtualImageList::ResizeStore() {
    fFreeBlocks.clear();  // holes are forgotten when the store changes size
    // Images are unmapped before the store changes size, so no record keeps a buffer into the old
    // mapping. Records and their positions stay, which relies on the store keeping its contents.
    // Any caller that can get here must call Map again before it uses image->buffer.
    if (fmemmap->IsAllocated()) {
        while (!fToDiscardList.empty()) UnMap(fToDiscardList.front());
        fmemmap->ReAllocateFile(fSize);
    } else {
        // With no store there can be no valid block, so leftover records and checkouts go before a
        // new one is made.
        ReleaseAll();
        fmemmap->AllocateFile(fSize, fDescriptor, fUseDisk);
    }
}

void TIEVirtualImageList::ReleaseAll() {
    // Bitmaps still held by other threads stay alive with them (shared ownership).
    fBmpToRelease.clear();
    fToDiscardList.clear();
    fImagesInMemory = 0;
    // This frees the records, so each PIEVirtualImageInfo handed out earlier is dangling from here
    // on.
    fImageInfo.clear();
    fFreeBlocks.clear();
    fmemmap->DeAllocate();  // the mappings go with the store
    fInsPos = 0;
}

// ---- Store ----------------------------------------------------------------------------------------

void TIEVirtualImageList::PrepareSpaceFor(int32_t Width, int32_t Height, int32_t Bitcount, int32_t ImageCount) {
    Lock lock(fLock);
    // Negative counts become 0 and end the call below. Just the pixel rows are counted, not
    // palettes or alpha parts.
    const int64_t bytes = IERowLength(Width, Bitcount, 32) * std::max(Height, 0) * std::max(ImageCount, 0);
    if (bytes <= 0) return;
    // Added on top of the present size, whatever room is still unused. fInsPos does not move, so
    // later images fill the new space.
    fSize += bytes;
    ResizeStore();
}

void TIEVirtualImageList::Map(PIEVirtualImageInfo image, TIEDataAccess access) {
    // A mapping serves one access mode. Asking for another, even reading after writing, drops the
    // mapping and makes a new one, which also sends written data to the store first.
    if (image->buffer != nullptr && image->access != access) UnMap(image);
    // Looked up after the possible UnMap, which erases from this list and would invalidate an
    // earlier iterator.
    const auto it = std::find(fToDiscardList.begin(), fToDiscardList.end(), image);
    // Old mappings are dropped from the front, the least recently used end, until the count is no
    // longer above the limit; then the new one is added. With a limit of 10 and 11 images mapped,
    // one goes and one comes.
    if (image->buffer == nullptr) {
        while (fImagesInMemory > fMaxImagesInMemory && !fToDiscardList.empty()) UnMap(fToDiscardList.front());
        image->buffer = static_cast<uint8_t*>(fmemmap->Map(image->position, image->size, access));
        image->access = access;
        // An image is listed here as long as it is mapped. Loops that empty the list through UnMap
        // rely on this, since UnMap leaves the list alone when buffer is null.
        fToDiscardList.push_back(image);
        ++fImagesInMemory;
    } else if (it != fToDiscardList.end()) {
        // Moved to the back as the most recently used, so it is the last to be discarded.
        fToDiscardList.erase(it);
        fToDiscardList.push_back(image);
    }
}

void TIEVirtualImageList::UnMap(PIEVirtualImageInfo image) {
    if (image->buffer == nullptr) return;
    void* buffer = image->buffer;
    // The record, the list and the count are updated before the store is called, so they agree
    // with each other even if writing back throws.
    image->buffer = nullptr;
    std::erase(fToDiscardList, image);
    --fImagesInMemory;
    fmemmap->UnMap(buffer);  // writes it back when it was mapped for writing
}

// Finds room in three steps: join holes, take the first hole that is large enough, else append at
// fInsPos. Appending can resize the store, which unmaps the images and forgets the holes, so
// callers map after this call and not before.
int64_t TIEVirtualImageList::AllocateBlock(int64_t size) {
    // Neighbouring holes become one.
    for (size_t i = 0; i + 1 < fFreeBlocks.size();) {
        // Holes are listed in the order they were freed, and only list neighbours are compared.
        // {100, 50} followed by {150, 30} becomes {100, 80}; in the opposite order they stay
        // separate.
        if (fFreeBlocks[i].position + fFreeBlocks[i].size == fFreeBlocks[i + 1].position) {
            fFreeBlocks[i].size += fFreeBlocks[i + 1].size;
            fFreeBlocks.erase(fFreeBlocks.begin() + static_cast<std::ptrdiff_t>(i + 1));
        } else {
            // The index advances only when nothing was joined, so a grown hole can also take in
            // the next one.
            ++i;
        }
    }
    for (size_t i = 0; i < fFreeBlocks.size(); ++i) {
        TFreeBlock& hole = fFreeBlocks[i];
        if (hole.size < size) continue;
        const int64_t position = hole.position;
        // A larger hole is used from its start: taking 30 from {100, 80} returns 100 and leaves
        // {130, 50}.
        if (hole.size == size) {
            fFreeBlocks.erase(fFreeBlocks.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            hole.position += size;
            hole.size -= size;
        }
        return position;
    }
    // The store grows by a whole block for ordinary images. A larger image adds its own size plus
    // that of the image appended before it, which leaves spare room. Either step is at least size,
    // so growing once is enough.
    int64_t step = fAllocationBlock;
    if (size > fAllocationBlock) step = size + fLastVImageSize;
    fLastVImageSize = size;
    if (fInsPos + size > fSize) {
        fSize += step;
        ResizeStore();
    }
    // Read after the resize, because ResizeStore sets fInsPos back to 0 when it has to make a new
    // store. With a block of 100, fSize 100 and fInsPos 90, a request for 20 grows the store to
    // 200 and returns 90.
    const int64_t position = fInsPos;
    fInsPos += size;
    return position;
}

void TIEVirtualImageList::FreeBlock(int64_t position, int64_t size) {
    // An empty block leaves no hole, as it would only lengthen the search.
    if (size > 0) fFreeBlocks.push_back({position, size});
}

// ---- Adding ---------------------------------------------------------------------------------------

PIEVirtualImageInfo TIEVirtualImageList::AddBlankImage(int32_t Width, int32_t Height, int32_t Bitcount,
                                                       TIEPixelFormat PixelFormat, bool HasAlpha) {
    Lock lock(fLock);
    const int64_t size = IEVirtualImageDataSize(Width, Height, Bitcount, PixelFormat, HasAlpha);
    // Raised before a block is taken or a record is listed, so a refused size leaves the list
    // unchanged.
    if (size < 0) throw EIEException("Invalid image size");
    auto record = std::make_unique<TIEVirtualImageInfo>();
    record->position = AllocateBlock(size);
    record->size = size;
    record->originalWidth = record->width = Width;
    record->originalHeight = record->height = Height;
    record->hasAlpha = HasAlpha;
    record->bitsPerPixel = Bitcount;
    record->pixelFormat = PixelFormat;
    // The list owns the record; the raw pointer serves as the caller's handle and lasts until
    // Delete or until the whole list is released.
    PIEVirtualImageInfo image = record.get();
    fImageInfo.push_back(std::move(record));
    // Mapped last, since AllocateBlock may have unmapped everything. Nothing here fills the block,
    // so its pixels are undefined until the caller writes them.
    Map(image, kWrite);
    return image;
}

PIEVirtualImageInfo TIEVirtualImageList::AddIEBitmap(TIEBaseBitmap* bitmap) {
    Lock lock(fLock);
    // Only a TIEBitmap can carry an alpha channel; other bitmaps are stored without one.
    auto* ie = dynamic_cast<TIEBitmap*>(bitmap);
    const bool alpha = ie != nullptr && ie->HasAlphaChannel();
    PIEVirtualImageInfo image = AddBlankImage(bitmap->GetWidth(), bitmap->GetHeight(), bitmap->GetBitCount(),
                                              bitmap->GetPixelFormat(), alpha);
    // Relies on AddBlankImage having left the block mapped for writing.
    WriteImage(image, bitmap);
    return image;
}

PIEVirtualImageInfo TIEVirtualImageList::AddBitmap(platform::TBitmap* bitmap) {
    // The wrapper lives just for this call; the store receives a copy of the pixels.
    TIEBitmap wrapper;
    wrapper.EncapsulateTBitmap(bitmap, false);
    return AddIEBitmap(&wrapper);
}

PIEVirtualImageInfo TIEVirtualImageList::AddBitmapRect(platform::TBitmap* bitmap, int32_t xsrc, int32_t ysrc,
                                                       int32_t dxsrc, int32_t dysrc) {
    Lock lock(fLock);
    int32_t bits = 24;
    TIEPixelFormat format = TIEPixelFormat::ie24RGB;
    switch (bitmap->PixelFormat()) {
        case platform::TPixelFormat::pf1bit: bits = 1, format = TIEPixelFormat::ie1g; break;
        case platform::TPixelFormat::pf8bit: bits = 8, format = TIEPixelFormat::ie8p; break;
        case platform::TPixelFormat::pf24bit: break;
        default: bits = bitmap->BitsPerPixel(); break;  // not copied: the data stay undefined
    }
    PIEVirtualImageInfo image = AddBlankImage(dxsrc, dysrc, bits, format, false);
    const int32_t srcBits = bitmap->BitsPerPixel();
    if (srcBits != 1 && srcBits != 8 && srcBits != 24) return image;
    const int64_t rowLen = PixelRowLen(*image);
    uint8_t* dst = image->buffer;
    // Bottom row first; parts of the rectangle outside the bitmap stay as they are.
    for (int32_t i = 0; i < dysrc; ++i, dst += rowLen) {
        // With ysrc 10 and dysrc 5 the rows are read in the order 14, 13, 12, 11, 10. A null row
        // is skipped, but dst still moves on by one row.
        const uint8_t* src = bitmap->ScanLine(ysrc + dysrc - 1 - i);
        if (src == nullptr) continue;
        for (int32_t x = 0; x < dxsrc; ++x) {
            // Widened first, because xsrc + x could overflow 32 bits.
            const int64_t sx = int64_t{xsrc} + x;
            if (sx < 0 || sx >= bitmap->Width()) continue;
            if (srcBits == 1) {
                // The leftmost pixel is the highest bit: sx 10 is byte 1, mask 0x20. Source and
                // target bits can differ, as x counts from the edge of the rectangle.
                const bool on = (src[sx >> 3] & (0x80 >> (sx & 7))) != 0;
                const auto bit = static_cast<uint8_t>(0x80 >> (x & 7));
                // Sets or clears a single bit, so the neighbours in the byte keep their values.
                dst[x >> 3] = on ? static_cast<uint8_t>(dst[x >> 3] | bit) : static_cast<uint8_t>(dst[x >> 3] & ~bit);
            } else {
                const int32_t bytes = srcBits / 8;
                std::memcpy(dst + int64_t{x} * bytes, src + sx * bytes, static_cast<size_t>(bytes));
            }
        }
    }
    return image;
}

// Writes the rows, the palette and the alpha part into the image's mapped block.
void TIEVirtualImageList::WriteImage(PIEVirtualImageInfo image, TIEBaseBitmap* bitmap) {
    // The image must be mapped for writing, and its record must already describe the bitmap, since
    // all offsets below come from the record.
    uint8_t* block = image->buffer;
    const int64_t rowLen = PixelRowLen(*image);
    auto* ie = dynamic_cast<TIEBitmap*>(bitmap);
    // A source row may be shorter than ours (another alignment): never read past it.
    const int64_t copy = std::min(rowLen, ie != nullptr ? ie->RowLen64() : int64_t{bitmap->GetRowLen()});
    const int32_t height = image->height;
    for (int32_t i = 0; i < height; ++i)
        std::memcpy(block + rowLen * i, bitmap->GetScanLine(height - 1 - i), static_cast<size_t>(copy));
    if (image->pixelFormat == TIEPixelFormat::ie8p) {
        uint8_t* palette = block + PaletteOffset(*image);
        // Entries beyond the bitmap's own palette become black instead of keeping old bytes from
        // the block.
        std::memset(palette, 0, kPaletteBytes);
        const int32_t entries = std::min(bitmap->GetPaletteLength(), 256);
        if (TRGB* source = bitmap->GetPaletteBuffer(); source != nullptr && entries > 0)
            std::memcpy(palette, source, static_cast<size_t>(entries) * 3);
    }
    if (!image->hasAlpha) return;
    TIEBitmap* alpha = ie != nullptr ? ie->AlphaChannelOpt() : nullptr;
    uint8_t* part = block + AlphaOffset(*image);
    const int64_t alphaLen = AlphaRowLen(*image);
    // Flag 1 means the channel is full, and readers then ignore the alpha rows; 0 means the rows
    // count.
    part[0] = alpha != nullptr && alpha->GetFull() ? 1 : 0;
    if (alpha == nullptr) return;
    const int64_t alphaCopy = std::min(alphaLen, alpha->RowLen64());
    for (int32_t i = 0; i < std::min(height, alpha->GetHeight()); ++i)
        std::memcpy(part + 1 + alphaLen * i, alpha->GetScanLine(height - 1 - i), static_cast<size_t>(alphaCopy));
}

// ---- Reading back -----------------------------------------------------------------------------------

void TIEVirtualImageList::ReadImage(PIEVirtualImageInfo image, TIEBitmap* bitmap, bool alwaysAllocate) {
    // If the block is still mapped for writing, this remaps it, so what is read includes the
    // latest writes.
    Map(image, kRead);
    // A bitmap that already has the right size and format keeps its memory unless the caller
    // insists on a new allocation.
    if (alwaysAllocate || bitmap->GetWidth() != image->width || bitmap->GetHeight() != image->height ||
        bitmap->GetPixelFormat() != image->pixelFormat)
        bitmap->Allocate(image->width, image->height, image->pixelFormat);
    const uint8_t* block = image->buffer;
    const int64_t rowLen = PixelRowLen(*image);
    // The bitmap may use another row alignment, so the shorter length limits the copy on both
    // sides.
    const int64_t copy = std::min(rowLen, bitmap->RowLen64());
    const int32_t height = std::min(image->height, bitmap->GetHeight());
    for (int32_t i = 0; i < height; ++i)
        std::memcpy(bitmap->GetScanLine(image->height - 1 - i), block + rowLen * i, static_cast<size_t>(copy));
    if (image->pixelFormat == TIEPixelFormat::ie8p && bitmap->GetPaletteLength() > 0) {
        // Three bytes per entry in the order of the fields of TRGB, just as WriteImage copied
        // them.
        const uint8_t* palette = block + PaletteOffset(*image);
        for (int32_t i = 0; i < std::min(bitmap->GetPaletteLength(), 256); ++i)
            bitmap->SetPalette(i, TRGB{palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]});
    }
    const uint8_t* part = block + AlphaOffset(*image);
    if (image->hasAlpha && part[0] == 0 && height > 0) {
        TIEBitmap* alpha = bitmap->GetAlphaChannel();
        const int64_t alphaLen = AlphaRowLen(*image);
        const int64_t alphaCopy = std::min(alphaLen, alpha->RowLen64());
        for (int32_t i = 0; i < std::min(height, alpha->GetHeight()); ++i)
            std::memcpy(alpha->GetScanLine(image->height - 1 - i), part + 1 + alphaLen * i, static_cast<size_t>(alphaCopy));
        // Set after the rows are filled in, marking the channel as one whose values matter.
        alpha->SetFull(false);
    } else {
        bitmap->RemoveAlphaChannel(false);  // an alpha channel known to be all 255 is not restored
    }
}

void TIEVirtualImageList::CopyToIEBitmap(PIEVirtualImageInfo image, TIEBitmap* bitmap) {
    Lock lock(fLock);
    // The holder may have changed the lent bitmap without releasing it yet, so it is preferred to
    // the store, which could be older.
    if (TCheckout* checkout = FindCheckout(image); checkout != nullptr && image->checkedOut) {
        Map(image, kRead);
        bitmap->Assign(checkout->bitmap.get());
        return;
    }
    ReadImage(image, bitmap, true);
}

void TIEVirtualImageList::CopyFromIEBitmap(PIEVirtualImageInfo image, TIEBitmap* bitmap) {
    Lock lock(fLock);
    const bool alpha = bitmap->HasAlphaChannel();
    const int32_t width = bitmap->GetWidth(), height = bitmap->GetHeight(), bits = bitmap->GetBitCount();
    const TIEPixelFormat format = bitmap->GetPixelFormat();
    const int64_t size = IEVirtualImageDataSize(width, height, bits, format, alpha);
    if (size < 0) throw EIEException("Invalid image size");
    Map(image, kReadWrite);
    // With an unchanged size the image is overwritten in place and keeps its position.
    if (size != image->size) {
        // A new block of the new size; the old one is free for later images.
        UnMap(image);
        // Freed before the allocation, so the new block may reuse this very space: shrinking from
        // 100 to 60 bytes can leave the image where it was, with a hole of 40 behind it.
        FreeBlock(image->position, image->size);
        image->position = AllocateBlock(size);
        image->size = size;
        // Needed again: the position has changed, and AllocateBlock may have resized the store.
        Map(image, kReadWrite);
    }
    // The record must be updated before WriteImage, which takes row length, palette and alpha
    // offsets from it. The original width and height are left as they were.
    image->width = width;
    image->height = height;
    image->bitsPerPixel = bits;
    image->pixelFormat = format;
    image->hasAlpha = alpha;
    WriteImage(image, bitmap);
}

// ---- Checking out -----------------------------------------------------------------------------------

TIEVirtualImageList::TCheckout* TIEVirtualImageList::FindCheckout(PIEVirtualImageInfo image) {
    // The result points into the vector fBmpToRelease, so it holds only until a checkout is added
    // or dropped.
    for (TCheckout& c : fBmpToRelease)
        if (c.image == image) return &c;
    return nullptr;
}

TIEVirtualImageList::TCheckout* TIEVirtualImageList::FindCheckout(const TIEBitmap* bitmap) {
    for (TCheckout& c : fBmpToRelease)
        if (c.bitmap.get() == bitmap) return &c;
    return nullptr;
}

void TIEVirtualImageList::DropCheckout(TCheckout* checkout) {
    checkout->image->checkedOut = false;
    // The pointer's distance from the start of the vector is its index; checkout must therefore
    // come from FindCheckout. The shared bitmap itself survives while someone else holds it.
    fBmpToRelease.erase(fBmpToRelease.begin() + (checkout - fBmpToRelease.data()));
}

std::shared_ptr<TIEBitmap> TIEVirtualImageList::GetBitmap(PIEVirtualImageInfo image) {
    Lock lock(fLock);
    if (image == nullptr) return nullptr;
    // All holders of an image share one bitmap and see each other's changes. Two calls give
    // useCount 2, and two releases are needed before the checkout ends.
    if (TCheckout* checkout = FindCheckout(image)) {
        ++checkout->useCount;
        image->checkedOut = true;
        return checkout->bitmap;
    }
    auto bitmap = std::make_shared<TIEBitmap>();
    try {
        ReadImage(image, bitmap.get(), false);
    } catch (const std::exception&) {
        return nullptr;  // the store could not be read
    }
    // Recorded only after a successful read, so a failure leaves neither a checkout nor the
    // checkedOut mark.
    fBmpToRelease.push_back({image, bitmap, 1});
    image->checkedOut = true;
    return bitmap;
}

void TIEVirtualImageList::ReleaseBitmap(TIEBitmap* bitmap, bool changed) {
    Lock lock(fLock);
    if (bitmap == nullptr) return;
    if (bitmap->GetLocation() == TIELocation::ieTBitmap) bitmap->UpdateFromTBitmap();
    TCheckout* checkout = FindCheckout(bitmap);
    // A bitmap that was not lent out by this list, or whose checkout has already ended, is not
    // written to the store.
    if (checkout == nullptr) return;
    --checkout->useCount;
    // Written back at each release that reports a change, even while other holders remain; this
    // comes before the checkout, which names the target image, is dropped.
    if (changed) CopyFromIEBitmap(checkout->image, bitmap);
    if (checkout->useCount <= 0) DropCheckout(checkout);
}

void TIEVirtualImageList::ReleaseBitmapByImage(PIEVirtualImageInfo image, bool changed) {
    Lock lock(fLock);
    // Gives back one use, not all of them; the nested call takes the same lock again, which a
    // recursive mutex permits.
    if (TCheckout* checkout = FindCheckout(image)) ReleaseBitmap(checkout->bitmap.get(), changed);
}

// ---- Deleting -------------------------------------------------------------------------------------

void TIEVirtualImageList::Delete(PIEVirtualImageInfo image) {
    Lock lock(fLock);
    // Searched by address alone, so a null or unknown handle is turned away before anything is
    // read through it.
    const auto it = std::find_if(fImageInfo.begin(), fImageInfo.end(), [image](const auto& r) { return r.get() == image; });
    if (it == fImageInfo.end()) return;
    FreeBlock(image->position, image->size);
    // The checkout and the mapping both refer to the record, so they are ended before the record
    // is freed below.
    if (TCheckout* checkout = FindCheckout(image)) DropCheckout(checkout);  // a holder elsewhere keeps its bitmap
    UnMap(image);
    fImageInfo.erase(it);
    if (fImageInfo.empty()) {
        // With the last image gone the store shrinks back to one block and filling restarts at 0;
        // ResizeStore also forgets the hole just recorded.
        fSize = fAllocationBlock;
        fInsPos = 0;
        ResizeStore();
    }
}

// ---- Getters --------------------------------------------------------------------------------------

template <typename T>
T TIEVirtualImageList::CheckedOutOr(PIEVirtualImageInfo image, T (TIEBitmap::*getter)(), T TIEVirtualImageInfo::*field) {
    Lock lock(fLock);
    // The holder of a lent bitmap may have resized or converted it, so its own answer wins over
    // the record until the checkout ends. The two member pointers let one function serve width,
    // height, bit count and pixel format.
    const TCheckout* c = FindCheckout(image);
    return c != nullptr ? (c->bitmap.get()->*getter)() : image->*field;
}

int32_t TIEVirtualImageList::GetImageWidth(PIEVirtualImageInfo image) {
    return CheckedOutOr(image, &TIEBitmap::GetWidth, &TIEVirtualImageInfo::width);
}

int32_t TIEVirtualImageList::GetImageHeight(PIEVirtualImageInfo image) {
    return CheckedOutOr(image, &TIEBitmap::GetHeight, &TIEVirtualImageInfo::height);
}

int32_t TIEVirtualImageList::GetImageBitCount(PIEVirtualImageInfo image) {
    return CheckedOutOr(image, &TIEBitmap::GetBitCount, &TIEVirtualImageInfo::bitsPerPixel);
}

TIEPixelFormat TIEVirtualImageList::GetImagePixelFormat(PIEVirtualImageInfo image) {
    return CheckedOutOr(image, &TIEBitmap::GetPixelFormat, &TIEVirtualImageInfo::pixelFormat);
}

// These take the lock too: a worker may be changing the same record.
int32_t TIEVirtualImageList::GetImageOriginalWidth(PIEVirtualImageInfo image) {
    Lock lock(fLock);
    // Set when the image is added and changed only by its setter; replacing the pixels with a
    // bitmap of another size does not alter it.
    return image->originalWidth;
}

int32_t TIEVirtualImageList::GetImageOriginalHeight(PIEVirtualImageInfo image) {
    Lock lock(fLock);
    return image->originalHeight;
}

void TIEVirtualImageList::SetImageOriginalWidth(PIEVirtualImageInfo image, int32_t Value) {
    Lock lock(fLock);
    image->originalWidth = Value;
}

void TIEVirtualImageList::SetImageOriginalHeight(PIEVirtualImageInfo image, int32_t Value) {
    Lock lock(fLock);
    image->originalHeight = Value;
}

int64_t TIEVirtualImageList::GetImageFilePos(PIEVirtualImageInfo image) {
    Lock lock(fLock);
    // Not a lasting address: the position changes when the image is replaced by one of another
    // size.
    return image->position;
}

uint8_t* TIEVirtualImageList::GetImageBits(PIEVirtualImageInfo image) {
    Lock lock(fLock);
    // The last scan line is the bottom row, which also comes first in a stored block, so both
    // branches start at the same row.
    if (TCheckout* c = FindCheckout(image)) return c->bitmap->GetScanLine(c->bitmap->GetHeight() - 1);
    Map(image, kRead);
    // Usable only while the image stays mapped. Mapping further images, resizing the store or
    // saving the list can end that, and the lock is released on return.
    return image->buffer;
}

TRGB* TIEVirtualImageList::GetImagePalette(PIEVirtualImageInfo image) {
    Lock lock(fLock);
    if (TCheckout* c = FindCheckout(image)) return c->bitmap->GetPaletteBuffer();
    Map(image, kRead);
    // Only ie8p images have a palette at this offset; for other formats the alpha part or the end
    // of the block lies there.
    return reinterpret_cast<TRGB*>(image->buffer + PaletteOffset(*image));
}

uint8_t* TIEVirtualImageList::GetAlphaBits(PIEVirtualImageInfo image) {
    Lock lock(fLock);
    if (!image->hasAlpha) return nullptr;
    if (TCheckout* c = FindCheckout(image)) {
        TIEBitmap* alpha = c->bitmap->AlphaChannelOpt();
        return alpha != nullptr ? alpha->GetScanLine(alpha->GetHeight() - 1) : nullptr;
    }
    Map(image, kRead);
    uint8_t* part = image->buffer + AlphaOffset(*image);
    // Null for a full channel too, so a caller can treat null as fully opaque; part + 1 steps over
    // the flag byte.
    return part[0] == 0 ? part + 1 : nullptr;
}

PIEVirtualImageInfo TIEVirtualImageList::GetImageFromIndex(int32_t index) {
    Lock lock(fLock);
    if (index < 0 || index >= static_cast<int32_t>(fImageInfo.size())) return nullptr;
    return fImageInfo[static_cast<size_t>(index)].get();
}

int32_t TIEVirtualImageList::FindImageIndex(PIEVirtualImageInfo image) {
    Lock lock(fLock);
    for (size_t i = 0; i < fImageInfo.size(); ++i)
        if (fImageInfo[i].get() == image) return static_cast<int32_t>(i);
    // Indexes are positions in the list, so deleting an image lowers those of the images after it.
    return -1;
}

int32_t TIEVirtualImageList::ImageCount() {
    Lock lock(fLock);
    return static_cast<int32_t>(fImageInfo.size());
}

int32_t TIEVirtualImageList::GetMaxImagesInMemory() {
    Lock lock(fLock);
    return fMaxImagesInMemory;
}

void TIEVirtualImageList::SetMaxImagesInMemory(int32_t Value) {
    Lock lock(fLock);
    // Takes effect at the next Map that needs a new mapping; nothing is unmapped here.
    fMaxImagesInMemory = Value;
}

int32_t TIEVirtualImageList::ImagesInMemory() {
    Lock lock(fLock);
    return fImagesInMemory;
}

// ---- Stream form ------------------------------------------------------------------------------------

void TIEVirtualImageList::SaveToStream(platform::TStream& Stream) {
    Lock lock(fLock);
    while (!fToDiscardList.empty()) UnMap(fToDiscardList.front());  // pending changes go to the store
    // The stream holds the tag, the version, the count, then all records and after them all data
    // blocks in the same order. Loading works out the block positions from that order. Changes in
    // a lent bitmap that have not been released are not included.
    IESaveStringToStream(Stream, kTag);
    Stream.WriteBuffer(&kVersion, 1);
    const auto count = static_cast<int32_t>(fImageInfo.size());
    const uint8_t n[4] = {static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count >> 16),
                          static_cast<uint8_t>(count >> 24)};
    Stream.WriteBuffer(n, 4);
    for (const auto& record : fImageInfo) {
        const auto bytes = EncodeRecord(*record);
        Stream.WriteBuffer(bytes.data(), kRecordSize);
    }
    // An empty block must add nothing: a copy of 0 bytes would mean the whole store.
    for (const auto& record : fImageInfo)
        if (record->size > 0) fmemmap->CopyTo(Stream, record->position, record->size);
}

bool TIEVirtualImageList::LoadFromStream(platform::TStream& Stream) {
    Lock lock(fLock);
    std::string tag;
    uint8_t version = 0;
    uint8_t n[4];
    try {
        IELoadStringFromStream(Stream, tag);
        // Up to the release of the old contents further down, everything is read into locals, so a
        // false result leaves the list as it was, though the stream has moved on.
        if (tag != kTag) return false;
        Stream.ReadBuffer(&version, 1);  // every version is read the same way
        Stream.ReadBuffer(n, 4);
    } catch (const platform::EReadError&) {
        return false;
    }
    const auto count = static_cast<int32_t>(uint32_t{n[0]} | uint32_t{n[1]} << 8 | uint32_t{n[2]} << 16 | uint32_t{n[3]} << 24);
    if (count <= 0) return true;
    // Everything the records promise must be in the stream before the list is touched.
    const int64_t position = Stream.GetPosition();
    const int64_t left = Stream.GetSize() - position;
    // Checked before the buffer is allocated, so a wrong count cannot ask for a huge one. A count
    // of 1000 needs 56000 bytes; the 64-bit product cannot overflow.
    if (position < 0 || left < int64_t{count} * kRecordSize) return false;
    std::vector<uint8_t> raw(static_cast<size_t>(int64_t{count} * kRecordSize));
    Stream.ReadBuffer(raw.data(), static_cast<int64_t>(raw.size()));
    std::vector<std::unique_ptr<TIEVirtualImageInfo>> records;
    int64_t total = 0;
    for (int32_t i = 0; i < count; ++i) {
        auto record = std::make_unique<TIEVirtualImageInfo>();
        if (!DecodeRecord(raw.data() + int64_t{i} * kRecordSize, *record)) return false;
        // Blocks are packed without gaps: sizes 100, 50 and 30 get positions 0, 100 and 150, with
        // a total of 180.
        record->position = total;
        if (__builtin_add_overflow(total, record->size, &total)) return false;
        records.push_back(std::move(record));
    }
    if (total > left - int64_t{count} * kRecordSize) return false;

    ReleaseAll();
    Init();
    // Must follow Init, which empties fImageInfo when it makes the new store.
    fImageInfo = std::move(records);
    // One byte more than needed, so the store has a size above 0 even when all blocks are empty.
    fSize = total + 1;
    ResizeStore();
    // The data blocks, copied into the store a slice at a time.
    constexpr int64_t kChunk = 1 << 20;
    for (int64_t done = 0; done < total;) {
        // The last slice is the remainder: 2.5 MiB is read as 1, 1 and 0.5 MiB.
        const int64_t step = std::min(kChunk, total - done);
        void* slice = fmemmap->Map(done, step, kWrite);
        const int64_t got = Stream.Read(slice, step);
        // Unmapped before the length check, so a short read does not leave the slice mapped when
        // the exception is raised.
        fmemmap->UnMap(slice);
        if (got != step) throw platform::EReadError("Stream read error");
        done += step;
    }
    // Images added later go right after the loaded blocks.
    fInsPos = total;
    return true;
}

} // namespace imaging
