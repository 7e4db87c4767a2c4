#include "imaging/codecs/unreadrows.h"

#include "imaging/container/ieaccessscope.h"
#include "imaging/container/iebitmap.h"

#include <algorithm>
#include <cstring>

namespace imaging {

void IEBlankRows(TIEBitmap& Bitmap, int32_t From, int32_t To) {
    From = std::max(From, 0);
    To = std::min(To, Bitmap.GetHeight());
    if (From >= To || Bitmap.GetPixelFormat() == TIEPixelFormat::ienull) return;
    // Rows are only written: a file-held picture need not read them in.
    TIEAccessScope access(Bitmap, TIEDataAccess{TIEDataAccessItem::iedWrite});
    const auto length = static_cast<size_t>(Bitmap.RowLen64());
    for (int32_t y = From; y < To; ++y)
        if (uint8_t* row = Bitmap.GetScanLine(y)) std::memset(row, 0, length);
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
