#pragma once
// What a picture holds where a read that ended early (a damaged or cut file, a stop) never wrote:
// the bytes a new picture starts with, every one 0 (black, or palette entry 0), row padding included.
// Left as it was, such memory would be whatever the heap or a reused picture held before: a damaged
// file would give another picture on every load, and copies of it would carry pixels of other
// pictures. Readers blank only what they did not reach, once the read has ended: a whole read costs
// nothing more. An alpha channel is not touched: a new one is opaque, and readers write alpha only
// where they write pixels.
#include <cstdint>

namespace imaging {

class TIEBitmap;

// Rows From..To-1 (counted from the top) blank.
void IEBlankRows(TIEBitmap& Bitmap, int32_t From, int32_t To);

// The bytes of row Y from FromByte to the row's end blank.
void IEBlankRowTail(TIEBitmap& Bitmap, int32_t Y, int64_t FromByte);

// The rows of a reader that writes them in file order, from the top or from the bottom: when it ends
// (or goes out of scope on any early way out) the rows it did not count as written are blanked.
class TIEUnreadRows {
public:
    explicit TIEUnreadRows(TIEBitmap& Bitmap, bool BottomUp = false) : fBitmap(Bitmap), fBottomUp(BottomUp) {}
    ~TIEUnreadRows();
    TIEUnreadRows(const TIEUnreadRows&) = delete;
    TIEUnreadRows& operator=(const TIEUnreadRows&) = delete;

    // The first Rows rows in file order are written.
    void Written(int32_t Rows) { fWritten = Rows; }
    // Blanks the rows not written now, for a reader that goes on with the picture after its rows.
    void Finish();

private:
    TIEBitmap& fBitmap;
    bool fBottomUp;
    int32_t fWritten = 0;
    bool fFinished = false;
};

} // namespace imaging
