#pragma once
// TIEVirtualImageList: many images kept compactly in one store (a temporary file without a name, or
// memory) with only a few of them in memory at a time. Each image is a handle; callers add images,
// check one out as a TIEBitmap while they need it, release it (writing changes back) and delete
// images. A viewer's prefetch task adds pictures while the main thread reads them, so every
// operation is serialised by one re-entrant lock.
//
// Lifetimes across threads:
//   - A handle stays valid until Delete of its image (or a LoadFromStream that replaces the images).
//   - GetBitmap hands out shared ownership. Delete (or LoadFromStream) while another thread still holds the
//     checked-out bitmap only drops the list's share: the bitmap lives on until that thread lets go
//     of it, and its ReleaseBitmap then finds no checkout and writes nothing back.
//   - One checked-out bitmap is shared by every caller of GetBitmap for the same image and is not
//     itself locked: callers must not change it concurrently, and release it once per GetBitmap.
//   - GetImageBits, GetImagePalette and GetAlphaBits point into a mapping that the next operation
//     on the list may release; they are for a thread that has the list to itself.
//
// The stream form ("VIRTUALIMAGELIST", little-endian): a length-prefixed tag, a version byte, the
// image count N, N records of 56 bytes, then the N data blocks in the same order.
#include "imaging/container/iebase.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {
class TBitmap;
class TStream;
} // namespace platform

namespace imaging {

class TIEBitmap;
class TIEFileBuffer;

// One image of the list: where its data block lies in the store and what it holds. The data block
// is the pixel rows bottom row first, each padded to 32 bits; for ie8p the 256-entry palette; with
// alpha, the alpha channel's Full byte and its rows bottom row first.
struct TIEVirtualImageInfo {
    int64_t position = 0;
    int64_t size = 0;
    uint8_t* buffer = nullptr;  // the current mapping, nullptr when not mapped
    bool checkedOut = false;
    int32_t originalWidth = 0, originalHeight = 0;
    bool hasAlpha = false;
    TIEDataAccess access;  // of the current or last mapping
    int32_t width = 0, height = 0;
    int32_t bitsPerPixel = 0;
    TIEPixelFormat pixelFormat = TIEPixelFormat::ienull;
};
using PIEVirtualImageInfo = TIEVirtualImageInfo*;

class TIEVirtualImageList {
public:
    // Descriptor names the store's temporary file; UseDisk chooses a file (true) or memory.
    TIEVirtualImageList(const std::string& Descriptor, bool UseDisk);
    ~TIEVirtualImageList();
    TIEVirtualImageList(const TIEVirtualImageList&) = delete;
    TIEVirtualImageList& operator=(const TIEVirtualImageList&) = delete;

    // Grows the store in one step for ImageCount images of that size.
    void PrepareSpaceFor(int32_t Width, int32_t Height, int32_t Bitcount, int32_t ImageCount);

    // A new image mapped for writing, its data undefined.
    PIEVirtualImageInfo AddBlankImage(int32_t Width, int32_t Height, int32_t Bitcount, TIEPixelFormat PixelFormat,
                                      bool HasAlpha);
    // A copy of the bitmap, with its alpha channel when it is a TIEBitmap that has one.
    PIEVirtualImageInfo AddIEBitmap(TIEBaseBitmap* bitmap);
    PIEVirtualImageInfo AddBitmap(platform::TBitmap* bitmap);
    // The rectangle of a 1-bit, 8-bit or 24-bit system bitmap (other depths give undefined data).
    PIEVirtualImageInfo AddBitmapRect(platform::TBitmap* bitmap, int32_t xsrc, int32_t ysrc, int32_t dxsrc,
                                      int32_t dysrc);

    // Loads the image into bitmap (a checked-out image: its bitmap, changes included).
    void CopyToIEBitmap(PIEVirtualImageInfo image, TIEBitmap* bitmap);
    // Stores bitmap as the new content of image.
    void CopyFromIEBitmap(PIEVirtualImageInfo image, TIEBitmap* bitmap);

    // The image as a bitmap shared by every caller until the matching releases; nullptr when the
    // image cannot be read.
    std::shared_ptr<TIEBitmap> GetBitmap(PIEVirtualImageInfo image);
    // With changed the bitmap is written back. A bitmap the list does not know (its image was
    // deleted meanwhile) is left alone.
    void ReleaseBitmap(TIEBitmap* bitmap, bool changed);
    void ReleaseBitmapByImage(PIEVirtualImageInfo image, bool changed);

    void Delete(PIEVirtualImageInfo image);

    int32_t GetImageWidth(PIEVirtualImageInfo image);
    int32_t GetImageHeight(PIEVirtualImageInfo image);
    int32_t GetImageBitCount(PIEVirtualImageInfo image);
    TIEPixelFormat GetImagePixelFormat(PIEVirtualImageInfo image);
    int32_t GetImageOriginalWidth(PIEVirtualImageInfo image);
    int32_t GetImageOriginalHeight(PIEVirtualImageInfo image);
    void SetImageOriginalWidth(PIEVirtualImageInfo image, int32_t Value);
    void SetImageOriginalHeight(PIEVirtualImageInfo image, int32_t Value);
    int64_t GetImageFilePos(PIEVirtualImageInfo image);
    // The first stored row, the palette, the alpha rows (nullptr without alpha or with an alpha
    // channel that is all 255); see the lifetime rules above.
    uint8_t* GetImageBits(PIEVirtualImageInfo image);
    TRGB* GetImagePalette(PIEVirtualImageInfo image);
    uint8_t* GetAlphaBits(PIEVirtualImageInfo image);

    PIEVirtualImageInfo GetImageFromIndex(int32_t index);
    int32_t FindImageIndex(PIEVirtualImageInfo image);
    int32_t ImageCount();
    int32_t GetMaxImagesInMemory();
    void SetMaxImagesInMemory(int32_t Value);
    // The mapped images (at most MaxImagesInMemory + 1).
    int32_t ImagesInMemory();

    void SaveToStream(platform::TStream& Stream);
    // False, with the list unchanged, for a stream that is not such a list or holds less than its
    // records promise. A stream with no images leaves the list as it is.
    bool LoadFromStream(platform::TStream& Stream);

private:
    struct TFreeBlock {
        int64_t position;
        int64_t size;
    };
    struct TCheckout {
        PIEVirtualImageInfo image;
        std::shared_ptr<TIEBitmap> bitmap;
        int32_t useCount;
    };

    void Init();
    void ResizeStore();
    void ReleaseAll();
    void Map(PIEVirtualImageInfo image, TIEDataAccess access);
    void UnMap(PIEVirtualImageInfo image);
    // Finds room for size bytes: a free block or the end of the store.
    int64_t AllocateBlock(int64_t size);
    void FreeBlock(int64_t position, int64_t size);
    void WriteImage(PIEVirtualImageInfo image, TIEBaseBitmap* bitmap);
    void ReadImage(PIEVirtualImageInfo image, TIEBitmap* bitmap, bool alwaysAllocate);
    // The checked-out bitmap's value while the image is checked out, else the record's.
    template <typename T>
    T CheckedOutOr(PIEVirtualImageInfo image, T (TIEBitmap::*getter)(), T TIEVirtualImageInfo::*field);
    TCheckout* FindCheckout(PIEVirtualImageInfo image);
    TCheckout* FindCheckout(const TIEBitmap* bitmap);
    void DropCheckout(TCheckout* checkout);

    std::unique_ptr<TIEFileBuffer> fmemmap;
    bool fUseDisk;
    int64_t fSize = 0;
    std::vector<std::unique_ptr<TIEVirtualImageInfo>> fImageInfo;
    std::vector<PIEVirtualImageInfo> fToDiscardList;  // least recently used first
    std::vector<TFreeBlock> fFreeBlocks;
    int64_t fInsPos = 0;
    int64_t fAllocationBlock = 262144;
    int32_t fMaxImagesInMemory = 10;
    int32_t fImagesInMemory = 0;
    std::vector<TCheckout> fBmpToRelease;
    int64_t fLastVImageSize = 0;
    std::string fDescriptor;
    std::recursive_mutex fLock;
};

// Bytes of an image's data block (64-bit); -1 for values that cannot describe an image.
int64_t IEVirtualImageDataSize(int32_t Width, int32_t Height, int32_t BitsPerPixel, TIEPixelFormat PixelFormat,
                               bool HasAlpha);

} // namespace imaging
