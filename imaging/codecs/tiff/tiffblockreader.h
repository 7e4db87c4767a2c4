#pragma once
// The bytes of one TIFF page's strips and tiles, read from the file within one budget for the page
// (or for all pages of the file that one read session reads).
//
// Each block alone is bounded by the file, but blocks may share bytes: thousands of tiles may point
// at one blob, a byte count of 0 reads on to the end of the stream, and every JPEG block parses the
// page's JPEGTables (or the shared header of an old-style JPEG page) again. Read and parsed once per
// block, a 1.5 MB file would cost tens of gigabytes of copying and parsing. So everything the
// page's blocks read, and the tables and headers their decoders parse again, is charged against
// one budget: a small multiple of what the file holds plus what the picture stores, which the
// blocks of a real file, each read once, stay far below. Past it the page fails with the abort
// flag, as a damaged page does, never as a page left partly black.
#include "imaging/container/iebase.h"

#include <cstdint>
#include <vector>

namespace platform {
class TStream;
}

namespace imaging {

class TTIFFReaderContext;

class TTIFFBlockReader {
public:
    // Blocks of the context's page, read from its stream at its base. Offsets are the page's block
    // offsets (relative to the base) that a block whose byte count is 0 runs up to: such a block
    // ends where the next of them begins, or at the end of the stream (empty: always the end).
    TTIFFBlockReader(const TTIFFReaderContext& Context, const std::vector<int64_t>& Offsets, TProgressRec& Progress);

    // Reads the block of Count bytes at Offset (0 or less: see above) into Out, cut to what the
    // stream holds, and charges them. False when the offset lies outside the stream, and (the
    // abort flag set) once the budget is spent.
    bool Read(int64_t Offset, int64_t Count, std::vector<uint8_t>& Out);

    // Charges Bytes that a block's decoder parses besides its own (the JPEG tables). False, with
    // the abort flag set, once the budget is spent; every later read and charge fails too.
    bool Charge(int64_t Bytes);

    // The most the page's blocks may read and parse, and what they have so far.
    int64_t Limit() const { return fLimit; }
    int64_t Spent() const { return fSpent; }

private:
    platform::TStream* fStream;
    int64_t fBase;
    int64_t fSize;
    std::vector<int64_t> fStarts;  // the block offsets, sorted, each once
    TProgressRec& fProgress;
    int64_t fLimit;
    int64_t fPageSpent = 0;
    int64_t& fSpent;  // the page's, or its session's for all pages of the file
    bool fSpentAll = false;
};

// The budget of a page: twice the bytes of the file from the page's base, twice the bytes the
// picture stores uncompressed, and a margin that small pages never reach. The pages of a read
// session share one: what their blocks read counts across them, against the file once and the
// pictures of all pages taken so far.
int64_t TIFFBlockBudget(const TTIFFReaderContext& Context);

} // namespace imaging
