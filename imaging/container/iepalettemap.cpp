#include "imaging/container/iepalettemap.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdlib>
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
    TEntrySet(std::span<const TRGB> Palette, int32_t Except) {
        fSlots.fill(0);
        for (size_t i = Palette.size(); i-- > 0;) {
            if (static_cast<int32_t>(i) == Except) continue;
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
    TIENearestColour& Nearest;  // one for every band: a cell is listed once, whichever band asks
    int32_t Except;             // the entry no pixel takes, or -1
    const TEntrySet& Entries;
    uint8_t Hidden;
    uint8_t* Indexes;
};

// A row of the picture (or of Shown) copied out: a picture held in a file keeps only its last row
// mapped, and a pixel's neighbours above and below are looked at beside it.
template <typename T>
void CopyRow(TIEBitmap& Picture, int32_t Y, std::vector<T>& Row) {
    std::memcpy(Row.data(), Picture.GetScanLine(Y), Row.size() * sizeof(T));
}

// Whether no channel of A lies more than Levels from B's.
bool Within(TRGB A, TRGB B, int32_t Levels) {
    return std::max({std::abs(A.r - B.r), std::abs(A.g - B.g), std::abs(A.b - B.b)}) <= Levels;
}

// Rows [First, Last) diffused on their own, starting without error.
void MapBand(const TMapJob& Job, TIENearestColour& Nearest, int32_t First, int32_t Last) {
    const int32_t w = Job.Picture.GetWidth(), h = Job.Picture.GetHeight();
    // The error still to come, in sixteenths, for this row and the next; one spare pixel each side.
    std::vector<int32_t> here(3 * static_cast<size_t>(w + 2)), next(here.size());
    // The rows around the one mapped, to tell the pixels of flat areas; rows outside the picture
    // part no area. A pixel that does not show takes the colour of any neighbour it is compared with.
    std::vector<TRGB> above(static_cast<size_t>(w)), row(above.size()), below(above.size());
    std::vector<uint8_t> showsAbove, shows, showsBelow;
    if (Job.Shown != nullptr) {
        showsAbove.resize(above.size());
        shows.resize(above.size());
        showsBelow.resize(above.size());
    }
    const auto load = [&](int32_t Y, std::vector<TRGB>& Row, std::vector<uint8_t>& Shows) {
        if (Y < 0 || Y >= h) return;
        CopyRow(Job.Picture, Y, Row);
        if (Job.Shown != nullptr) CopyRow(*Job.Shown, Y, Shows);
    };
    const auto hidden = [](const std::vector<uint8_t>& Shows, int32_t X) {
        return !Shows.empty() && Shows[static_cast<size_t>(X)] != 255;
    };
    load(First - 1, above, showsAbove);
    load(First, row, shows);
    // The nearest entry of the last flat colour asked, when it lies within kFlatAreaLevels.
    TRGB flatColour{};
    int32_t flatIndex = -2;  // -2: none asked yet; -1: no entry near enough
    for (int32_t y = First; y < Last; ++y) {
        load(y + 1, below, showsBelow);
        uint8_t* out = Job.Indexes + static_cast<size_t>(y) * static_cast<size_t>(w);
        const bool forward = (y - First) % 2 == 0;
        const int32_t step = forward ? 1 : -1;
        const auto same = [&](const std::vector<TRGB>& Row, const std::vector<uint8_t>& Shows, int32_t X, TRGB c) {
            return Row[static_cast<size_t>(X)] == c || hidden(Shows, X);
        };
        for (int32_t i = 0; i < w; ++i) {
            const int32_t x = forward ? i : w - 1 - i;
            const TRGB c = row[static_cast<size_t>(x)];
            if (hidden(shows, x)) {
                out[x] = Job.Hidden;
                continue;
            }
            if (const int32_t held = Job.Entries.Find(c); held >= 0) {
                out[x] = static_cast<uint8_t>(held);
                continue;
            }
            // A flat area whose colour an entry holds within a few levels is drawn in that entry,
            // and stops the error as a held colour does: passed on, its small error gathers until
            // a far entry takes a pixel, and the area shows specks of it.
            if ((x == 0 || same(row, shows, x - 1, c)) && (x + 1 == w || same(row, shows, x + 1, c)) &&
                (y == 0 || same(above, showsAbove, x, c)) && (y + 1 == h || same(below, showsBelow, x, c))) {
                if (flatIndex == -2 || !(c == flatColour)) {
                    const int32_t k = Nearest.IndexExcept(c.r, c.g, c.b, Job.Except);
                    const TRGB& p = Nearest.Entry(k);
                    flatColour = c;
                    flatIndex = Within(p, c, kFlatAreaLevels) ? k : -1;
                }
                if (flatIndex >= 0) {
                    out[x] = static_cast<uint8_t>(flatIndex);
                    continue;
                }
            }
            int32_t* e = &here[3 * static_cast<size_t>(x + 1)];
            int32_t v[3] = {std::clamp(c.r + ((e[0] + 8) >> 4), 0, 255), std::clamp(c.g + ((e[1] + 8) >> 4), 0, 255),
                            std::clamp(c.b + ((e[2] + 8) >> 4), 0, 255)};
            int32_t index = Nearest.IndexExcept(v[0], v[1], v[2], Job.Except);
            if (!Within(Nearest.Entry(index), c, kDiffusedReach)) {
                // A colour an entry holds closely is drawn in that entry, whatever error reaches it:
                // passed on, the small difference gathers until an entry far off takes a pixel, a
                // speck in an area of one tone. What it passes on is held within the reach too.
                if (const int32_t k = Nearest.IndexExcept(c.r, c.g, c.b, Job.Except); Within(Nearest.Entry(k), c, kDiffusedCloseLevels)) {
                    index = k;
                    v[0] = std::clamp(v[0], c.r - kDiffusedReach, c.r + kDiffusedReach);
                    v[1] = std::clamp(v[1], c.g - kDiffusedReach, c.g + kDiffusedReach);
                    v[2] = std::clamp(v[2], c.b - kDiffusedReach, c.b + kDiffusedReach);
                }
            }
            out[x] = static_cast<uint8_t>(index);
            const TRGB& p = Nearest.Entry(index);
            const int32_t err[3] = {v[0] - p.r, v[1] - p.g, v[2] - p.b};
            int32_t* ahead = e + 3 * step;
            int32_t* under = &next[3 * static_cast<size_t>(x + 1)];
            for (int a = 0; a < 3; ++a) {
                ahead[a] += 7 * err[a];
                under[a - 3 * step] += 3 * err[a];
                under[a] += 5 * err[a];
                under[a + 3 * step] += err[a];
            }
        }
        std::swap(here, next);
        std::fill(next.begin(), next.end(), 0);
        std::swap(above, row);
        std::swap(row, below);
        std::swap(showsAbove, shows);
        std::swap(shows, showsBelow);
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
        const int32_t h = fJob.Picture.GetHeight();
        for (int32_t band = fTaker.Take(); band >= 0; band = fTaker.Take()) {
            MapBand(fJob, fJob.Nearest, band * kDiffusionBandRows, std::min(h, (band + 1) * kDiffusionBandRows));
            fTaker.Mapped();
        }
    }

private:
    const TMapJob& fJob;
    TBandTaker& fTaker;
};

// The calling thread's share of a reported run: it maps bands too, and after each band it maps, or
// while it waits for the others, asks GoOn once for each band mapped since it last asked.
void MapReported(const TMapJob& Job, TBandTaker& Taker, int32_t Bands, const std::function<bool(double)>& GoOn) {
    const int32_t h = Job.Picture.GetHeight();
    for (int32_t told = 0;;) {
        const int32_t band = Taker.Take();
        if (band >= 0) {
            MapBand(Job, Job.Nearest, band * kDiffusionBandRows, std::min(h, (band + 1) * kDiffusionBandRows));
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
    if (Palette.empty()) return;
    TIENearestColour nearest(Palette);
    IEMapToPalette(Picture, Shown, nearest, -1, Hidden, Indexes, GoOn);
}

void IEMapToPalette(TIEBitmap& Picture, TIEBitmap* Shown, TIENearestColour& Nearest, int32_t Except, uint8_t Hidden,
                    uint8_t* Indexes, const std::function<bool(double Done)>& GoOn) {
    const int32_t w = Picture.GetWidth(), h = Picture.GetHeight();
    const std::span<const TRGB> Palette = Nearest.Palette();
    if (w <= 0 || h <= 0 || Palette.empty()) return;
    if (Shown != nullptr && (Shown->GetWidth() != w || Shown->GetHeight() != h)) Shown = nullptr;
    if (Except >= static_cast<int32_t>(Palette.size()) || Palette.size() < 2) Except = -1;
    const TEntrySet entries(Palette, Except);
    const TMapJob job{Picture, Shown, Palette, Nearest, Except, entries, Hidden, Indexes};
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
    try {
        MapReported(job, taker, bands, GoOn);
    } catch (...) {
        taker.Stop();  // the pool waits for the workers' bands under way
        throw;
    }
    pool.Join();
}

} // namespace imaging
