#pragma once
// What the reads of several pages of one TIFF file share, so that reading every page costs what
// the file holds, not that times its pages.
//
// Each page read alone walks the page chain from the header (to find the page and to count the
// pages) and bounds its blocks by a budget of its own: a file of 16,000 pages would walk 256
// million directories, and 200 pages whose strips all read one blob of 84 bytes would each decode
// 16 MB of pixels that the file cannot hold. A caller that reads the pages of one file one after
// another gives every read the same session (TIOParamsVals::TIFF_ReadSession): the first read
// records the chain and later reads go straight to their directory; and the pages' blocks are
// charged against one budget for the whole file: the bytes the pages claim must be backed by
// bytes of the file that no earlier page read (shared blocks back one page only), and what the
// blocks read and parse, and the block lists the pages read, count across the pages.
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace imaging {

class TTIFFReadSession {
public:
    // ---- The page chain ----------------------------------------------------------------------------
    // One directory of the chain: its offset and the next-page link as the walk took it (0 at the
    // end), both relative to the TIFF's base.
    struct TPage {
        int64_t Offset = 0;
        int64_t Next = 0;
    };
    // The chain of the file whose header says FirstIFD, as the walk from the header found it. Pages
    // holds the directories the walk could load (Count of them counted as pages, and at most one more
    // whose link was cut off by the end of the stream).
    struct TChain {
        int64_t StreamSize = -1, Base = 0, FirstIFD = 0;
        bool LittleEndian = true, BigTIFF = false;
        int32_t Count = 0;
        std::vector<TPage> Pages;
    };

    // The chain recorded for a file of this size, base and header, or nil (then the reader walks it).
    const TChain* ChainOf(int64_t StreamSize, int64_t Base, int64_t FirstIFD, bool LittleEndian, bool BigTIFF) const;
    void SetChain(TChain Chain) { fChain = std::move(Chain); }

    // ---- The budget of the file's blocks --------------------------------------------------------
    // Takes a page that claims PageBytes of stored pixels and whose blocks may read Ranges of the
    // stream ([start, end) positions): their bytes not read by an earlier page back Expansion times
    // as many pixel bytes. False, leaving the session as it was, when the pages taken so far would
    // claim more than their bytes back plus Margin (once for the whole file).
    bool TakePage(int64_t PageBytes, std::vector<std::pair<int64_t, int64_t>> Ranges, int64_t Expansion,
                  int64_t Margin);
    // The stored bytes of the pages taken so far.
    int64_t ClaimedBytes() const { return fClaimed; }
    // What the blocks of the pages read so far have read and parsed (see TTIFFBlockReader), and
    // their block lists (TIFFDataCanFillPage).
    int64_t& BlockBytesSpent() { return fBlockBytesSpent; }

private:
    TChain fChain;
    std::map<int64_t, int64_t> fRead;  // disjoint [start, end) ranges of the stream read by pages
    int64_t fClaimed = 0;
    int64_t fBacked = 0;
    int64_t fBlockBytesSpent = 0;
};

} // namespace imaging
