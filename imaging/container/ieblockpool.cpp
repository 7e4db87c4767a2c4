/*
 * Stores freed blocks in one process-wide list, ordered from oldest to newest. Give appends at the
 * back, Evict removes from the front, and Take removes the best fit wherever it stands. One mutex
 * guards the list, its byte total, the reuse count and the limits. Slow work, that is clearing and
 * freeing memory, is done on blocks already removed from the list, after the lock is released.
 */
#include "imaging/container/ieblockpool.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define IE_POOL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Tested in a nested #if because a preprocessor without __has_feature could not parse the call
// within the #elif line.
#define IE_POOL_ASAN 1
#endif
#endif
#ifdef IE_POOL_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace imaging {

namespace {

// The pool owns the block while its entry is in the list. capacity is the full usable size, not
// the size last asked for.
struct TKept {
    void* block;
    size_t capacity;
};

// Kept blocks are unreadable for the address sanitizer until they are handed out again.
void SetReadable(void* block, size_t capacity, bool readable) {
#ifdef IE_POOL_ASAN
    if (readable) {
        ASAN_UNPOISON_MEMORY_REGION(block, capacity);
    } else {
        ASAN_POISON_MEMORY_REGION(block, capacity);
    }
#else
    (void)block, (void)capacity, (void)readable;
#endif
}

// Call it without the lock, on blocks that have left the list. The sanitizer mark is lifted first,
// so the allocator gets the memory back as it handed it out.
void Release(const std::vector<TKept>& blocks) {
    for (const TKept& k : blocks) {
        SetReadable(k.block, k.capacity, true);
        std::free(k.block);
    }
}

class TPool {
public:
    void* Take(size_t size, size_t& capacity) {
        TKept found{nullptr, 0};
        {
            std::lock_guard<std::mutex> lock(fMutex);
            // Looks for the smallest block that fits; on equal capacities the older one wins. A
            // request for 40 MB accepts 40 to 50 MB. Testing capacity >= size first keeps the
            // unsigned subtraction from wrapping.
            auto best = fKept.end();
            for (auto it = fKept.begin(); it != fKept.end(); ++it)
                if (it->capacity >= size && it->capacity - size <= size / 4 &&
                    (best == fKept.end() || it->capacity < best->capacity))
                    best = it;
            if (best == fKept.end()) return nullptr;
            // Copied out before erase, which invalidates the iterator.
            found = *best;
            fKept.erase(best);
            fBytes -= static_cast<int64_t>(found.capacity);
            ++fReused;
        }
        // Cleared outside the lock: other threads need not wait for it.
        SetReadable(found.block, found.capacity, true);
        // Only the requested bytes are cleared; the rest, up to capacity, still holds old data.
        std::memset(found.block, 0, size);
        capacity = found.capacity;
        return found.block;
    }

    bool Give(void* block, size_t capacity) {
        // On false the block still belongs to the caller; on true the pool owns it and may free it
        // at any time.
        if (block == nullptr || capacity < kIEBlockPoolMinimum) return false;
        std::vector<TKept> evicted;
        {
            std::lock_guard<std::mutex> lock(fMutex);
            // The limit is checked for being positive before the cast, where a negative value
            // would turn into a huge one. Refusing an oversized block here also avoids emptying
            // the pool for nothing.
            if (fLimits.MaxBlocks < 1 || fLimits.MaxBytes < 1 ||
                static_cast<uint64_t>(capacity) > static_cast<uint64_t>(fLimits.MaxBytes))
                return false;
            // With 100 and 100 MB kept under a limit of 256 MB, an 80 MB block pushes out the
            // oldest and leaves 180 MB. An empty pool has room for the block, since larger ones
            // were refused above.
            while (!fKept.empty() && (static_cast<int32_t>(fKept.size()) >= fLimits.MaxBlocks ||
                                      fBytes + static_cast<int64_t>(capacity) > fLimits.MaxBytes))
                Evict(evicted);
            // Marked while the lock is held, so no other thread can take the block before it is
            // marked.
            SetReadable(block, capacity, false);
            fKept.push_back({block, capacity});
            fBytes += static_cast<int64_t>(capacity);
        }
        Release(evicted);
        return true;
    }

    void SetLimits(const TIEBlockPoolLimits& limits) {
        std::vector<TKept> evicted;
        {
            std::lock_guard<std::mutex> lock(fMutex);
            fLimits = limits;
            // Uses > where Give uses >=, as no further block has to fit. A negative MaxBlocks
            // counts as 0.
            while (!fKept.empty() &&
                   (static_cast<int32_t>(fKept.size()) > std::max(limits.MaxBlocks, 0) || fBytes > limits.MaxBytes))
                Evict(evicted);
        }
        Release(evicted);
    }

    TIEBlockPoolLimits Limits() {
        std::lock_guard<std::mutex> lock(fMutex);
        return fLimits;
    }

    // The limits and the reuse count stay as they are, so the pool goes on keeping blocks
    // afterwards.
    void Trim() {
        std::vector<TKept> evicted;
        {
            std::lock_guard<std::mutex> lock(fMutex);
            evicted.assign(fKept.begin(), fKept.end());
            fKept.clear();
            fBytes = 0;
        }
        Release(evicted);
    }

    TIEBlockPoolStats Stats() {
        std::lock_guard<std::mutex> lock(fMutex);
        return {static_cast<int32_t>(fKept.size()), fBytes, fReused};
    }

private:
    // The oldest block leaves first; the caller frees it once the lock is released.
    void Evict(std::vector<TKept>& evicted) {
        // Needs the lock held and a list that is not empty.
        evicted.push_back(fKept.front());
        fBytes -= static_cast<int64_t>(fKept.front().capacity);
        fKept.pop_front();
    }

    std::mutex fMutex;
    std::deque<TKept> fKept;
    // Equals the sum of the capacities in fKept; each change to the list must adjust it under the
    // same lock.
    int64_t fBytes = 0;
    int64_t fReused = 0;
    TIEBlockPoolLimits fLimits;
};

// Never destroyed: bitmaps held in static objects may free their blocks after every other static
// object is gone.
TPool& Pool() {
    static TPool* pool = new TPool();
    return *pool;
}

} // namespace

void* IEBlockPoolTake(size_t Size, size_t& Capacity) { return Pool().Take(Size, Capacity); }
bool IEBlockPoolGive(void* Block, size_t Capacity) { return Pool().Give(Block, Capacity); }
TIEBlockPoolLimits IEBlockPoolGetLimits() { return Pool().Limits(); }
void IEBlockPoolSetLimits(const TIEBlockPoolLimits& Limits) { Pool().SetLimits(Limits); }
void IEBlockPoolTrim() { Pool().Trim(); }
TIEBlockPoolStats IEBlockPoolGetStats() { return Pool().Stats(); }

} // namespace imaging
