/*
 * Keeps the state shared by successive page reads: one recorded page chain, and a running account
 * of claimed against backed bytes. TakePage merges a page's ranges, measures what they add to
 * fRead, tests the totals and only then commits them. Pages are thus charged in call order, the
 * first reader of a byte getting its credit.
 */
#include "imaging/codecs/tiff/tiffreadsession.h"

#include <algorithm>
#include <limits>

namespace imaging {

namespace {

// Overflow in either direction yields the maximum, so this suits non-negative amounts only.
int64_t SatAdd(int64_t a, int64_t b) {
    int64_t r = 0;
    return __builtin_add_overflow(a, b, &r) ? std::numeric_limits<int64_t>::max() : r;
}

int64_t SatMul(int64_t a, int64_t b) {
    int64_t r = 0;
    return __builtin_mul_overflow(a, b, &r) ? std::numeric_limits<int64_t>::max() : r;
}

} // namespace

const TTIFFReadSession::TChain* TTIFFReadSession::ChainOf(int64_t StreamSize, int64_t Base, int64_t FirstIFD,
                                                         bool LittleEndian, bool BigTIFF) const {
    const TChain& c = fChain;
    // The initial StreamSize of -1 keeps an unset chain from matching a real size. The returned
    // pointer refers to fChain, which SetChain overwrites.
    const bool same = c.StreamSize == StreamSize && c.Base == Base && c.FirstIFD == FirstIFD &&
                      c.LittleEndian == LittleEndian && c.BigTIFF == BigTIFF;
    return same ? &c : nullptr;
}

bool TTIFFReadSession::TakePage(int64_t PageBytes, std::vector<std::pair<int64_t, int64_t>> Ranges,
                                int64_t Expansion, int64_t Margin) {
    // The page's ranges merged, so that bytes two of its blocks share count once.
    std::sort(Ranges.begin(), Ranges.end());
    std::vector<std::pair<int64_t, int64_t>> merged;
    for (const auto& [start, end] : Ranges) {
        if (end <= start) continue;
        if (!merged.empty() && start <= merged.back().second)
            merged.back().second = std::max(merged.back().second, end);
        else
            merged.emplace_back(start, end);
    }
    // Of those, the bytes no earlier page read.
    int64_t fresh = 0;
    for (const auto& [start, end] : merged) {
        int64_t covered = 0;
        // Steps back one range, since an earlier start may reach past this one: with [0, 100)
        // read, [50, 150) has 50 covered and 50 fresh bytes.
        auto it = fRead.upper_bound(start);
        if (it != fRead.begin()) --it;
        for (; it != fRead.end() && it->first < end; ++it)
            covered += std::max<int64_t>(0, std::min(end, it->second) - std::max(start, it->first));
        fresh += end - start - covered;
    }
    const int64_t claimed = SatAdd(fClaimed, std::max<int64_t>(PageBytes, 0));
    const int64_t backed = SatAdd(fBacked, SatMul(fresh, std::max<int64_t>(Expansion, 1)));
    // Tested before any member changes, so a refused page leaves no trace.
    if (claimed > SatAdd(backed, Margin)) return false;
    fClaimed = claimed;
    fBacked = backed;
    for (auto [start, end] : merged) {
        // Joined with the ranges it touches.
        auto it = fRead.upper_bound(start);
        // Touching ranges join too, keeping fRead disjoint, which the covered sum relies on to
        // count no byte twice.
        if (it != fRead.begin() && std::prev(it)->second >= start) --it;
        while (it != fRead.end() && it->first <= end) {
            start = std::min(start, it->first);
            end = std::max(end, it->second);
            it = fRead.erase(it);
        }
        fRead.emplace(start, end);
    }
    return true;
}

} // namespace imaging
