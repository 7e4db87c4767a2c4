// Strips coded by workers into buffers of their own; the calling thread places them into the page
// in order and hands the buffers back, so the workers never run more than a few strips ahead and
// the memory they write into stays the same few buffers.
#include "imaging/codecs/tiff/tiffstripjobs.h"

#include "imaging/container/iestreamroutines.h"
#include "imaging/container/iethreadpool.h"
#include "platform/rtl/streams.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace imaging {

namespace {

using TBuffer = std::unique_ptr<platform::TMemoryStream>;

// The strips handed out, the ones coded and the ones placed, shared by the workers and the caller.
class TStripQueue {
public:
    TStripQueue(int64_t Strips, int64_t Ahead) : fStrips(Strips), fAhead(Ahead), fCoded(static_cast<size_t>(Strips)) {}

    // Worker: the next strip and a buffer for it; false when none is left or the page stopped.
    bool Take(int64_t& Strip, TBuffer& Buffer) {
        std::unique_lock lock(fLock);
        fChanged.wait(lock, [&] { return fStop || fNext >= fStrips || fNext < fPlaced + fAhead; });
        if (fStop || fNext >= fStrips) return false;
        Strip = fNext++;
        if (fFree.empty()) {
            Buffer = std::make_unique<platform::TMemoryStream>();
        } else {
            Buffer = std::move(fFree.back());
            fFree.pop_back();
        }
        return true;
    }
    void Coded(int64_t Strip, TBuffer Buffer) {
        {
            std::lock_guard lock(fLock);
            fCoded[static_cast<size_t>(Strip)] = std::move(Buffer);
        }
        fChanged.notify_all();
    }
    // A coder failed: the page stops.
    void Fail() {
        {
            std::lock_guard lock(fLock);
            fFailed = fStop = true;
        }
        fChanged.notify_all();
    }

    // Caller: the coded bytes of Strip, nil when the page stopped first.
    TBuffer Wait(int64_t Strip) {
        std::unique_lock lock(fLock);
        TBuffer& slot = fCoded[static_cast<size_t>(Strip)];
        fChanged.wait(lock, [&] { return fStop || slot != nullptr; });
        return std::move(slot);
    }
    // Caller: the strip is in the page; its buffer serves again.
    void Placed(TBuffer Buffer) {
        Buffer->Clear();
        {
            std::lock_guard lock(fLock);
            fFree.push_back(std::move(Buffer));
            ++fPlaced;
        }
        fChanged.notify_all();
    }
    void Stop() {
        {
            std::lock_guard lock(fLock);
            fStop = true;
        }
        fChanged.notify_all();
    }
    bool Failed() {
        std::lock_guard lock(fLock);
        return fFailed;
    }

private:
    std::mutex fLock;
    std::condition_variable fChanged;
    const int64_t fStrips, fAhead;
    int64_t fNext = 0, fPlaced = 0;
    bool fStop = false, fFailed = false;
    std::vector<TBuffer> fCoded;  // by strip, until placed
    std::vector<TBuffer> fFree;
};

class TStripWorker : public TIEWorkerThread {
public:
    TStripWorker(TStripQueue& Queue, const TTIFFStripJob& Job) : fQueue(Queue), fJob(Job) {}
    void Execute() override {
        try {
            Run();
        } catch (...) {
            fQueue.Fail();
            throw;
        }
    }

private:
    void Run() {
        bool aborting = false;
        platform::TMemoryStream none;  // every strip goes to a buffer of the queue
        const std::unique_ptr<TTIFFStripCoder> coder = IECreateTIFFStripCoder(fJob.Coder, none, aborting);
        if (coder == nullptr) return fQueue.Fail();
        int64_t strip = 0;
        TBuffer buffer;
        while (fQueue.Take(strip, buffer)) {
            coder->SetStream(*buffer);
            const bool go = fJob.Code(strip, *coder, false);
            coder->Finish();
            if (!go || aborting) return fQueue.Fail();
            fQueue.Coded(strip, std::move(buffer));
        }
    }

    TStripQueue& fQueue;
    const TTIFFStripJob& fJob;
};

// Stops the queue before the pool is left, however it is left: workers waiting for room must see it.
struct TStopOnExit {
    TStripQueue& Queue;
    ~TStopOnExit() { Queue.Stop(); }
};

void Record(int64_t At, int64_t End, std::vector<uint32_t>& Offsets, std::vector<uint32_t>& Counts) {
    Offsets.push_back(static_cast<uint32_t>(At));
    Counts.push_back(static_cast<uint32_t>(End - At));
}

bool WriteOnCaller(platform::TMemoryStream& Page, const TTIFFStripJob& Job, std::vector<uint32_t>& Offsets,
                   std::vector<uint32_t>& Counts) {
    bool aborting = false;
    const std::unique_ptr<TTIFFStripCoder> coder = IECreateTIFFStripCoder(Job.Coder, Page, aborting);
    if (coder == nullptr) return false;
    for (int64_t strip = 0; strip < Job.Strips; ++strip) {
        const int64_t at = IEStreamPadToWord(Page, aborting);
        if (!Job.Code(strip, *coder, true)) return false;
        coder->Finish();
        Record(at, Page.GetPosition(), Offsets, Counts);
        if (aborting || !Job.Placed(strip)) return false;
    }
    return true;
}

} // namespace

bool IEWriteTIFFStrips(platform::TMemoryStream& Page, const TTIFFStripJob& Job, std::vector<uint32_t>& Offsets,
                       std::vector<uint32_t>& Counts) {
    const int64_t workers = std::min<int64_t>(Job.Workers, Job.Strips);
    if (workers <= 1 || !IETIFFStripsCodeInParallel(Job.Coder)) return WriteOnCaller(Page, Job, Offsets, Counts);

    constexpr int64_t kAheadPerWorker = 4;
    TStripQueue queue(Job.Strips, workers * kAheadPerWorker);
    TIEThreadPool pool;
    bool placed = true;
    {
        TStopOnExit stop{queue};
        for (int64_t w = 0; w < workers; ++w) pool.Add(std::make_unique<TStripWorker>(queue, Job));
        bool aborting = false;
        for (int64_t strip = 0; strip < Job.Strips && placed; ++strip) {
            TBuffer coded = queue.Wait(strip);
            if (coded == nullptr) {
                placed = false;
                break;
            }
            const int64_t at = IEStreamPadToWord(Page, aborting);
            IEWriteChecked(Page, aborting, coded->Memory(), coded->GetSize());
            Record(at, Page.GetPosition(), Offsets, Counts);
            queue.Placed(std::move(coded));
            placed = !aborting && Job.Placed(strip);
        }
    }
    pool.Join();
    return placed && !queue.Failed();
}

} // namespace imaging
