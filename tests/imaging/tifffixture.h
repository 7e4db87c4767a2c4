#pragma once
// Small TIFF files built inside the tests: pages of given tags and strips, and the reader run over
// them.
#include "imaging/codecs/tiff/tiffreader.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iemask.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/streams.h"

#include "tiffifdbytes.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace tifftest {

struct Page {
    std::vector<Entry> entries;  // without the block offsets and byte counts, which are added
    std::vector<Bytes> blocks;   // strip (or tile) data
    bool tiles = false;
    uint16_t offsetType = 4;     // SHORT (3) or LONG (4) block offsets
};

// Where each page's directory and its next-directory field ended up.
struct Layout {
    std::vector<size_t> ifd, next;
};

// Header, then the blocks of every page (last page's first when BlocksInReverse), then the
// directories in page order, chained.
inline Bytes BuildTiff(bool le, const std::vector<Page>& pages, Layout* layout = nullptr, bool BlocksInReverse = false) {
    Bytes out = Header(le, false, 0);
    std::vector<std::vector<uint32_t>> offsets(pages.size());
    for (size_t k = 0; k < pages.size(); ++k) {
        const size_t p = BlocksInReverse ? pages.size() - 1 - k : k;
        for (const Bytes& b : pages[p].blocks) {
            if (out.size() % 2) out.push_back(0);
            offsets[p].push_back(static_cast<uint32_t>(out.size()));
            out.insert(out.end(), b.begin(), b.end());
        }
    }
    Layout l;
    for (size_t p = 0; p < pages.size(); ++p) {
        std::vector<Entry> entries = pages[p].entries;
        Entry offs{static_cast<uint16_t>(pages[p].tiles ? 324 : 273), pages[p].offsetType, offsets[p].size(), {}};
        Entry counts{static_cast<uint16_t>(pages[p].tiles ? 325 : 279), 4, offsets[p].size(), {}};
        for (size_t i = 0; i < offsets[p].size(); ++i) {
            PutN(offs.value, offsets[p][i], pages[p].offsetType == 3 ? 2 : 4, le);
            PutN(counts.value, pages[p].blocks[i].size(), 4, le);
        }
        if (!offsets[p].empty()) {
            entries.push_back(offs);
            entries.push_back(counts);
        }
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
        if (out.size() % 2) out.push_back(0);
        const size_t at = out.size();
        const Bytes dir = Directory(le, false, entries, static_cast<int64_t>(at), 0, 0);
        out.insert(out.end(), dir.begin(), dir.end());
        l.ifd.push_back(at);
        l.next.push_back(at + 2 + 12 * entries.size());
    }
    if (!pages.empty()) PokeN(out, 4, l.ifd[0], 4, le);
    for (size_t p = 0; p + 1 < pages.size(); ++p) PokeN(out, l.next[p], l.ifd[p + 1], 4, le);
    if (layout != nullptr) *layout = l;
    return out;
}

// The usual tags of an uncompressed page in one strip.
inline std::vector<Entry> Basic(bool le, uint32_t w, uint32_t h, uint16_t bits, uint16_t samples,
                                uint16_t photometric) {
    std::vector<Entry> e{Longs(le, 256, {w}), Longs(le, 257, {h}), Shorts(le, 262, {photometric}),
                         Shorts(le, 277, {samples}), Longs(le, 278, {h})};
    Entry b{258, 3, samples, {}};
    for (int i = 0; i < samples; ++i) PutN(b.value, bits, 2, le);
    e.push_back(b);
    return e;
}

struct ReadResult {
    bool aborted = false;
    int32_t count = 0;
    imaging::TIEBitmap bitmap;
    std::unique_ptr<imaging::TIEMask> alpha;
};

inline void Read(const Bytes& file, ReadResult& r, imaging::TIOParamsVals& params,
                 const imaging::TTIFFReadOptions& options = {}) {
    platform::TMemoryStream s(file);
    imaging::TProgressRec progress;
    progress.Aborting = &r.aborted;
    imaging::ReadTIFFStream(&r.bitmap, s, r.count, params, progress, r.alpha, options);
}

} // namespace tifftest
