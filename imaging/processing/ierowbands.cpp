// Row tables and banded row work of the geometric engines.
#include "imaging/processing/ierowbands.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

#include "imaging/container/iethreadpool.h"

namespace imaging {

namespace {

bool RowsStayMapped(TIEBitmap& b) { return b.GetLocation() != TIELocation::ieFile && !b.IsVirtual(); }

class TBandThread : public TIEWorkerThread {
public:
    TBandThread(const std::function<void(int32_t, int32_t)>& work, int32_t first, int32_t last)
        : fWork(work), fFirst(first), fLast(last) {}
    void Execute() override { fWork(fFirst, fLast); }

private:
    const std::function<void(int32_t, int32_t)>& fWork;
    int32_t fFirst, fLast;
};

// Hands out the blocks of IERunRowBlocks one after the other until none is left or the run ends. A
// stop is asked under the same lock as a block is taken: once it answered, no block starts.
class TBlockTaker {
public:
    TBlockTaker(int32_t Count, int32_t BlockRows, const std::function<void(int32_t, int32_t)>& Work)
        : fCount(Count), fBlockRows(BlockRows), fBlocks((int64_t{Count} + BlockRows - 1) / BlockRows), fWork(Work) {}

    bool HasNext() {
        const std::lock_guard lock(fLock);
        return !fEnded && fNext < fBlocks;
    }
    // Runs the next block; false when none is left or the run was ended.
    bool RunNext() {
        int64_t k = 0;
        {
            const std::lock_guard lock(fLock);
            if (fEnded || fNext >= fBlocks) return false;
            k = fNext++;
        }
        const auto first = static_cast<int32_t>(k * fBlockRows);
        const auto last = static_cast<int32_t>(std::min<int64_t>(int64_t{first} + fBlockRows, fCount));
        try {
            fWork(first, last);
        } catch (...) {
            End();
            throw;
        }
        return true;
    }
    // Whether StopAsked answers true, which ends the run.
    bool Stopped(const std::function<bool()>& StopAsked) {
        if (!StopAsked) return false;
        const std::lock_guard lock(fLock);
        if (StopAsked()) fEnded = true;
        return fEnded;
    }
    void End() {
        const std::lock_guard lock(fLock);
        fEnded = true;
    }

private:
    const int32_t fCount, fBlockRows;
    const int64_t fBlocks;
    const std::function<void(int32_t, int32_t)>& fWork;
    std::mutex fLock;
    int64_t fNext = 0;
    bool fEnded = false;
};

class TBlockThread : public TIEWorkerThread {
public:
    explicit TBlockThread(TBlockTaker& Taker) : fTaker(Taker) {}
    void Execute() override {
        while (fTaker.RunNext()) {
        }
    }

private:
    TBlockTaker& fTaker;
};

} // namespace

TIERowTable::TIERowTable(TIEBitmap& Bitmap) : fWidth(Bitmap.GetWidth()), fHeight(Bitmap.GetHeight()) {
    fRows.resize(static_cast<size_t>(std::max(fHeight, 0)));
    if (RowsStayMapped(Bitmap)) {
        for (int32_t y = 0; y < fHeight; ++y) fRows[static_cast<size_t>(y)] = Bitmap.GetScanLine(y);
        return;
    }
    const int64_t rowLen = Bitmap.RowLen64();
    fCopy.reset(new uint8_t[static_cast<size_t>(rowLen * fHeight)]);
    for (int32_t y = 0; y < fHeight; ++y) {
        uint8_t* dst = fCopy.get() + rowLen * y;
        const uint8_t* row = Bitmap.GetScanLine(y);
        if (row != nullptr) {
            std::memcpy(dst, row, static_cast<size_t>(rowLen));
        } else {
            std::memset(dst, 0, static_cast<size_t>(rowLen));
        }
        fRows[static_cast<size_t>(y)] = dst;
    }
}

TIETargetRows::TIETargetRows(TIEBitmap& Bitmap) : fBitmap(Bitmap) {
    if (!RowsStayMapped(Bitmap)) return;
    fRows.resize(static_cast<size_t>(std::max(Bitmap.GetHeight(), 0)));
    for (int32_t y = 0; y < Bitmap.GetHeight(); ++y) fRows[static_cast<size_t>(y)] = Bitmap.GetScanLine(y);
}

std::unique_ptr<TIEBitmap> IENewImageLike(TIEBitmap& Like, int32_t Width, int32_t Height) {
    auto r = std::make_unique<TIEBitmap>();
    r->SetLocation(TIELocation::ieMemory);
    if (!r->Allocate(Width, Height, Like.GetPixelFormat())) throw std::bad_alloc();
    if (Like.GetPixelFormat() == TIEPixelFormat::ie8p) Like.CopyPaletteTo(r.get());
    return r;
}

int32_t IERowWorkers(int32_t Count, bool Shared) {
    if (!Shared || Count < 2) return 1;
    // Bands below a few rows cost more to start than they save.
    return std::clamp(std::min(IEGetCoresCount(), Count / 16), 1, Count);
}

void IERunRowBands(int32_t Count, int32_t Workers, const std::function<void(int32_t, int32_t)>& Work,
                   const std::function<void(int32_t)>& RowDone) {
    if (Count < 1) return;
    Workers = std::clamp(Workers, 1, Count);
    const int32_t band = Count / Workers;
    // The first band on the calling thread, a few rows at a time, so that its progress goes out as
    // it runs while the work keeps blocks of rows together.
    const std::function<void(int32_t, int32_t)> first = [&](int32_t a, int32_t b) {
        constexpr int32_t kRowsPerReport = 16;
        for (int32_t y = a; y < b; y += kRowsPerReport) {
            const int32_t end = std::min(y + kRowsPerReport, b);
            Work(y, end);
            for (int32_t r = y; r < end; ++r) RowDone(r);
        }
    };
    if (Workers == 1) {
        if (RowDone) {
            first(0, Count);
        } else {
            Work(0, Count);
        }
        return;
    }
    TIEThreadPool pool;
    for (int32_t k = 1; k < Workers; ++k) {
        const int32_t last = k == Workers - 1 ? Count : (k + 1) * band;
        pool.Add(std::make_unique<TBandThread>(Work, k * band, last));
    }
    // When this band raises, the pool's destructor still waits for the others.
    if (RowDone) {
        first(0, band);
    } else {
        Work(0, band);
    }
    pool.Join();
    if (RowDone)
        for (int32_t y = band; y < Count; ++y) RowDone(y);
}

bool IERunRowBlocks(int32_t Count, int32_t BlockRows, int32_t Workers,
                    const std::function<void(int32_t, int32_t)>& Work, const std::function<bool()>& StopAsked) {
    if (Count < 1) return true;
    BlockRows = std::clamp(BlockRows, 1, Count);
    TBlockTaker taker(Count, BlockRows, Work);
    const int32_t blocks = (Count - 1) / BlockRows + 1;
    Workers = std::clamp(Workers, 1, blocks);
    // Asked once before any block starts, then before each further block this thread takes.
    if (taker.Stopped(StopAsked)) return false;
    TIEThreadPool pool;
    for (int32_t k = 1; k < Workers; ++k) pool.Add(std::make_unique<TBlockThread>(taker));
    bool stopped = false;
    try {
        while (taker.RunNext() && taker.HasNext()) {
            if (taker.Stopped(StopAsked)) {
                stopped = true;
                break;
            }
        }
    } catch (...) {
        // The pool's destructor waits for the others, which end at their next block.
        taker.End();
        throw;
    }
    taker.End();
    pool.Join();
    return !stopped;
}

} // namespace imaging
