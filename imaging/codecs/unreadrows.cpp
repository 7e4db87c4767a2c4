#include "imaging/codecs/unreadrows.h"

#include "imaging/container/ieaccessscope.h"
#include "imaging/container/iebitmap.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

namespace imaging {

namespace {

// Bytes [Start, Start + Length) of a picture's own memory blank. The whole pages among them are given
// back to the system, which hands out zeroed pages when they are next touched: a read stopped or cut
// early in a picture of hundreds of megabytes leaves most of its rows untouched, and writing zeros
// over them would map in every page (seconds on a virtual machine, for a picture about to be thrown
// away). Only the picture's own block or fragments come here: memory of the heap or of anonymous
// private mappings, which reads as zeros after MADV_DONTNEED. Where the system refuses, the bytes
// are written.
void BlankOwnBytes(uint8_t* Start, size_t Length) {
    static const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<uintptr_t>(Start), end = begin + Length;
    const uintptr_t first = (begin + page - 1) & ~(page - 1), last = end & ~(page - 1);
    if (page == 0 || last <= first ||
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED) != 0) {
        std::memset(Start, 0, Length);
        return;
    }
    std::memset(Start, 0, first - begin);
    std::memset(reinterpret_cast<void*>(last), 0, end - last);
}

// Whether the rows of Bitmap are its own memory (BlankOwnBytes), not a file's, a system bitmap's or a
// caller's block.
bool OwnMemory(TIEBitmap& Bitmap) {
    return Bitmap.GetLocation() == TIELocation::ieMemory && !Bitmap.EncapsulatedFromMemory() && !Bitmap.IsVirtual();
}

} // namespace

void IEBlankRows(TIEBitmap& Bitmap, int32_t From, int32_t To) {
    From = std::max(From, 0);
    To = std::min(To, Bitmap.GetHeight());
    if (From >= To || Bitmap.GetPixelFormat() == TIEPixelFormat::ienull) return;
    // Rows are only written: a file-held picture need not read them in.
    TIEAccessScope access(Bitmap, TIEDataAccess{TIEDataAccessItem::iedWrite});
    const auto length = static_cast<size_t>(Bitmap.RowLen64());
    if (!OwnMemory(Bitmap)) {
        for (int32_t y = From; y < To; ++y)
            if (uint8_t* row = Bitmap.GetScanLine(y)) std::memset(row, 0, length);
        return;
    }
    // Rows next to each other in memory (upwards or downwards) are blanked as one stretch.
    uint8_t* low = nullptr;  // the stretch in hand: [low, high)
    uint8_t* high = nullptr;
    for (int32_t y = From; y < To; ++y) {
        uint8_t* row = Bitmap.GetScanLine(y);
        if (row == nullptr) continue;
        if (row == high) {
            high += length;
        } else if (low != nullptr && row + length == low) {
            low = row;
        } else {
            if (low != nullptr) BlankOwnBytes(low, size_t(high - low));
            low = row, high = row + length;
        }
    }
    if (low != nullptr) BlankOwnBytes(low, size_t(high - low));
}

void IEBlankRowTail(TIEBitmap& Bitmap, int32_t Y, int64_t FromByte) {
    const int64_t length = Bitmap.RowLen64();
    if (Y < 0 || Y >= Bitmap.GetHeight() || FromByte >= length) return;
    FromByte = std::max<int64_t>(FromByte, 0);
    TIEAccessScope access(Bitmap, TIEDataAccess{TIEDataAccessItem::iedRead, TIEDataAccessItem::iedWrite});
    if (uint8_t* row = Bitmap.GetScanLine(Y)) std::memset(row + FromByte, 0, static_cast<size_t>(length - FromByte));
}

TIEUnreadRows::~TIEUnreadRows() {
    try {
        Finish();
    } catch (...) {
        // A file-held picture whose rows cannot be mapped any more: nothing else to do here.
    }
}

void TIEUnreadRows::Finish() {
    if (fFinished) return;
    fFinished = true;
    const int32_t height = fBitmap.GetHeight();
    const int32_t written = std::clamp(fWritten, 0, height);
    if (written == height) return;
    if (fBottomUp)
        IEBlankRows(fBitmap, 0, height - written);
    else
        IEBlankRows(fBitmap, written, height);
}

} // namespace imaging
