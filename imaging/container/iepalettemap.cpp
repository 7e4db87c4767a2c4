#include "imaging/container/iepalettemap.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <memory>
#include <vector>

#include "imaging/container/iebitmap.h"
#include "imaging/container/ienearestcolour.h"
#include "imaging/container/iethreadpool.h"

namespace imaging {

namespace {

constexpr uint32_t Packed(TRGB c) { return uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b; }

// The palette's entries by colour: the first index of each (the one the nearest search gives a
// colour at no distance). Open addressing in a table four times the palette's size, so that a pixel
// costs one probe or two: every pixel of the picture asks.
class TEntrySet {
public:
    explicit TEntrySet(std::span<const TRGB> Palette) {
        fSlots.fill(0);
        for (size_t i = Palette.size(); i-- > 0;) {
            const uint64_t key = Packed(Palette[i]) + 1;
            uint32_t s = SlotOf(key);
            while (fSlots[s] != 0 && fSlots[s] >> 8 != key) s = (s + 1) & (kSlots - 1);
            fSlots[s] = key << 8 | i;  // a later entry of the same colour gives way to this one
        }
    }
    // The entry holding c, or -1.
    int32_t Find(TRGB c) const {
        const uint64_t key = Packed(c) + 1;
        for (uint32_t s = SlotOf(key);; s = (s + 1) & (kSlots - 1)) {
            const uint64_t v = fSlots[s];
            if (v == 0) return -1;
            if (v >> 8 == key) return static_cast<int32_t>(v & 0xFF);
        }
    }

private:
    static constexpr uint32_t kBits = 10, kSlots = 1u << kBits;
    static uint32_t SlotOf(uint64_t Key) { return static_cast<uint32_t>(Key * 0x9E3779B1u) >> (32 - kBits); }
    std::array<uint64_t, kSlots> fSlots;  // colour + 1, then the index (8 bits); 0: empty
};

struct TMapJob {
    TIEBitmap& Picture;
    TIEBitmap* Shown;
    std::span<const TRGB> Palette;
    const TEntrySet& Entries;
    uint8_t Hidden;
    uint8_t* Indexes;
};

// Rows [First, Last) diffused on their own, starting without error.
void MapBand(const TMapJob& Job, TIENearestColour& Nearest, int32_t First, int32_t Last) {
    const int32_t w = Job.Picture.GetWidth();
    // The error still to come, in sixteenths, for this row and the next; one spare pixel each side.
    std::vector<int32_t> here(3 * static_cast<size_t>(w + 2)), next(here.size());
    for (int32_t y = First; y < Last; ++y) {
        const auto* row = reinterpret_cast<const TRGB*>(Job.Picture.GetScanLine(y));
        const uint8_t* shows = Job.Shown != nullptr ? Job.Shown->GetScanLine(y) : nullptr;
        uint8_t* out = Job.Indexes + static_cast<size_t>(y) * static_cast<size_t>(w);
        const bool forward = (y - First) % 2 == 0;
        const int32_t step = forward ? 1 : -1;
        for (int32_t i = 0; i < w; ++i) {
            const int32_t x = forward ? i : w - 1 - i;
            const TRGB c = row[x];
            if (shows != nullptr && shows[x] != 255) {
                out[x] = Job.Hidden;
                continue;
            }
            if (const int32_t held = Job.Entries.Find(c); held >= 0) {
                out[x] = static_cast<uint8_t>(held);
                continue;
            }
            int32_t* e = &here[3 * static_cast<size_t>(x + 1)];
            const int32_t v[3] = {std::clamp(c.r + ((e[0] + 8) >> 4), 0, 255), std::clamp(c.g + ((e[1] + 8) >> 4), 0, 255),
                                  std::clamp(c.b + ((e[2] + 8) >> 4), 0, 255)};
            const int32_t index = Nearest.Index(v[0], v[1], v[2]);
            out[x] = static_cast<uint8_t>(index);
            const TRGB& p = Nearest.Entry(index);
            const int32_t err[3] = {v[0] - p.r, v[1] - p.g, v[2] - p.b};
            int32_t* ahead = e + 3 * step;
            int32_t* below = &next[3 * static_cast<size_t>(x + 1)];
            for (int a = 0; a < 3; ++a) {
                ahead[a] += 7 * err[a];
                below[a - 3 * step] += 3 * err[a];
                below[a] += 5 * err[a];
                below[a + 3 * step] += err[a];
            }
        }
        std::swap(here, next);
        std::fill(next.begin(), next.end(), 0);
    }
}

// Hands the bands out one at a time to the workers and the calling thread, and lets the calling
// thread hear of every band mapped, whichever thread mapped it, so that its reports and stops never
// depend on how the threads were scheduled.
class TBandTaker {
public:
    TBandTaker(int32_t Bands, int32_t Workers) : fBands(Bands), fWorkers(Workers) {}
    // The next band to map; -1 when none is left or the run stopped.
    int32_t Take() {
        const std::lock_guard lock(fLock);
        return fStopped || fNext >= fBands ? -1 : fNext++;
    }
    void Mapped() { Tell([&] { ++fMapped; }); }
    void WorkerEnded() { Tell([&] { ++fEnded; }); }
    // No band starts any more.
    void Stop() {
        const std::lock_guard lock(fLock);
        fStopped = true;
    }
    // The bands mapped so far; with Wait, once more than Told are or every worker has ended.
    int32_t MappedBeyond(int32_t Told, bool Wait) {
        std::unique_lock lock(fLock);
        if (Wait) fChanged.wait(lock, [&] { return fMapped > Told || fEnded == fWorkers; });
        return fMapped;
    }

private:
    template <typename Change>
    void Tell(Change change) {
        {
            const std::lock_guard lock(fLock);
            change();
        }
        fChanged.notify_all();
    }

    std::mutex fLock;
    std::condition_variable fChanged;
    const int32_t fBands, fWorkers;
    int32_t fNext = 0, fMapped = 0, fEnded = 0;
    bool fStopped = false;
};

class TMapWorker : public TIEWorkerThread {
public:
    TMapWorker(const TMapJob& Job, TBandTaker& Taker) : fJob(Job), fTaker(Taker) {}
    void Execute() override {
        struct TEnd {
            TBandTaker& Taker;
            ~TEnd() { Taker.WorkerEnded(); }
        } end{fTaker};
        TIENearestColour nearest(fJob.Palette);  // its own cell lists: no thread waits for another's
        const int32_t h = fJob.Picture.GetHeight();
        for (int32_t band = fTaker.Take(); band >= 0; band = fTaker.Take()) {
            MapBand(fJob, nearest, band * kDiffusionBandRows, std::min(h, (band + 1) * kDiffusionBandRows));
            fTaker.Mapped();
        }
    }

private:
    const TMapJob& fJob;
    TBandTaker& fTaker;
};

// The calling thread's share of a reported run: it maps bands too, and after each band it maps, or
// while it waits for the others, asks GoOn once for each band mapped since it last asked.
void MapReported(const TMapJob& Job, TBandTaker& Taker, TIENearestColour& Nearest, int32_t Bands,
                 const std::function<bool(double)>& GoOn) {
    const int32_t h = Job.Picture.GetHeight();
    for (int32_t told = 0;;) {
        const int32_t band = Taker.Take();
        if (band >= 0) {
            MapBand(Job, Nearest, band * kDiffusionBandRows, std::min(h, (band + 1) * kDiffusionBandRows));
            Taker.Mapped();
        }
        const int32_t mapped = Taker.MappedBeyond(told, band < 0);
        if (band < 0 && mapped == told) return;  // every band mapped, or stopped and the workers ended
        while (told < mapped)
            if (!GoOn(static_cast<double>(++told) / Bands)) {
                Taker.Stop();
                return;
            }
    }
}

bool RowsStayMapped(TIEBitmap* b) { return b == nullptr || (b->GetLocation() != TIELocation::ieFile && !b->IsVirtual()); }

} // namespace

void IEMapToPalette(TIEBitmap& Picture, TIEBitmap* Shown, std::span<const TRGB> Palette, uint8_t Hidden,
                    uint8_t* Indexes, const std::function<bool(double Done)>& GoOn) {
    const int32_t w = Picture.GetWidth(), h = Picture.GetHeight();
    if (w <= 0 || h <= 0 || Palette.empty()) return;
    if (Shown != nullptr && (Shown->GetWidth() != w || Shown->GetHeight() != h)) Shown = nullptr;
    if (Palette.size() > 256) Palette = Palette.first(256);
    const TEntrySet entries(Palette);
    const TMapJob job{Picture, Shown, Palette, entries, Hidden, Indexes};
    const int32_t bands = (h + kDiffusionBandRows - 1) / kDiffusionBandRows;
    // A band costs about as much as starting a thread once it holds some 64 Ki pixels.
    const int64_t bandPixels = int64_t{w} * kDiffusionBandRows;
    int32_t workers = RowsStayMapped(&Picture) && RowsStayMapped(Shown) ? IEGetCoresCount() : 1;
    workers = static_cast<int32_t>(std::clamp<int64_t>(std::min<int64_t>(workers, bands * bandPixels / 65536), 1, bands));
    // The bands are diffused on their own: which thread maps one changes none of its indexes.
    if (!GoOn) {
        TBandTaker taker(bands, workers);
        if (workers == 1) {
            TMapWorker(job, taker).Execute();
            return;
        }
        TIEThreadPool pool;
        for (int32_t i = 0; i < workers; ++i) pool.Add(std::make_unique<TMapWorker>(job, taker));
        pool.Join();
        return;
    }
    TBandTaker taker(bands, workers - 1);
    TIEThreadPool pool;
    for (int32_t i = 1; i < workers; ++i) pool.Add(std::make_unique<TMapWorker>(job, taker));
    TIENearestColour nearest(Palette);
    try {
        MapReported(job, taker, nearest, bands, GoOn);
    } catch (...) {
        taker.Stop();  // the pool waits for the workers' bands under way
        throw;
    }
    pool.Join();
}

} // namespace imaging
