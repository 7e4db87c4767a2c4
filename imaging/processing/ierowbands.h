#pragma once
// Row access and banded row work for the geometric engines (turns and rotations). An engine reads
// every row of its source while it writes the rows of a new image, and splits the target rows into
// bands that run on the library's worker threads.
//
// Only images that keep every row mapped at once (a memory block, row fragments, a system bitmap)
// can hand out row pointers to several threads. A file-held image keeps only its last row mapped:
// it is read through a copy, and written by one thread, row by row.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "imaging/container/iebitmap.h"

namespace imaging {

// Every row of Bitmap, readable together until the table is destroyed; Bitmap must not change
// meanwhile.
class TIERowTable {
public:
    explicit TIERowTable(TIEBitmap& Bitmap);
    const uint8_t* Row(int32_t y) const { return fRows[static_cast<size_t>(y)]; }
    int32_t Width() const { return fWidth; }
    int32_t Height() const { return fHeight; }

private:
    int32_t fWidth = 0, fHeight = 0;
    std::vector<const uint8_t*> fRows;
    std::unique_ptr<uint8_t[]> fCopy;
};

// Writable rows of a target image. With Shared() every row pointer may be used from any worker;
// otherwise one thread writes, fetching each row just before writing it.
class TIETargetRows {
public:
    explicit TIETargetRows(TIEBitmap& Bitmap);
    bool Shared() const { return !fRows.empty(); }
    uint8_t* Row(int32_t y) { return Shared() ? fRows[static_cast<size_t>(y)] : fBitmap.GetScanLine(y); }

private:
    TIEBitmap& fBitmap;
    std::vector<uint8_t*> fRows;
};

// A new image of Width x Height in Like's pixel format (with Like's palette for ie8p), held in
// memory when it fits there. std::bad_alloc when it cannot be had.
std::unique_ptr<TIEBitmap> IENewImageLike(TIEBitmap& Like, int32_t Width, int32_t Height);

// The number of workers for Count rows: the library's core count, 1 when the rows cannot be shared.
int32_t IERowWorkers(int32_t Count, bool Shared);

// Runs Work(First, Last) for bands of the rows [0, Count) on Workers threads and waits for them.
// The calling thread takes the first band and passes each of its rows to RowDone (when set) as soon
// as the block of rows holding it is done; the rows of the other bands are passed to RowDone, in order, once every band has finished. A worker's
// exception is raised again here after all have stopped.
void IERunRowBands(int32_t Count, int32_t Workers, const std::function<void(int32_t First, int32_t Last)>& Work,
                   const std::function<void(int32_t Row)>& RowDone);

// Runs Work(First, Last) on the blocks [k x BlockRows, (k + 1) x BlockRows) of [0, Count), handed out
// in order to Workers threads, the calling thread among them, each taking the next block as it ends
// one. Before the first block starts, and before every further block it takes, the calling thread
// asks StopAsked (when set): once it answers true no block starts any more on any thread, and the
// call returns false when the running ones have ended (a block's time at most). True when every
// block ran. Stops are asked on the calling thread alone, so a question bound to that thread (a
// decode's stop scope) is heard. A worker's exception stops the others as well and is raised again
// here.
bool IERunRowBlocks(int32_t Count, int32_t BlockRows, int32_t Workers,
                    const std::function<void(int32_t First, int32_t Last)>& Work,
                    const std::function<bool()>& StopAsked);

} // namespace imaging
