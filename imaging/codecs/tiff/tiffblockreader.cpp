/*
 * Turns a block's offset and byte count into a range clipped to the stream, and reads it only
 * while the budget has room. TIFFBlockBudget sets the limit once, when a reader is constructed;
 * Read and outside callers then draw on it through Charge. The spent counter lives in the session
 * if there is one, so its readers continue from each other's spending, though each keeps its own
 * limit and its own refused state.
 */
#include "imaging/codecs/tiff/tiffblockreader.h"

#include "imaging/codecs/tiff/tiffcontext.h"
#include "imaging/codecs/tiff/tiffreadsession.h"
#include "imaging/codecs/tiff/tiffrows.h"
#include "imaging/codecs/tiff/tiffstrips.h"
#include "platform/rtl/streams.h"

#include <algorithm>
#include <limits>

namespace imaging {

namespace {

// Pages below this are never refused for what their blocks read: a damaged small file still shows
// what it holds.
constexpr int64_t kBudgetMargin = int64_t{16} << 20;

// Overflow gives the largest value, so huge dimensions raise the limit instead of wrapping it to a
// negative one.
int64_t Saturated(int64_t a, int64_t b, bool Multiply) {
    int64_t r = 0;
    const bool over = Multiply ? __builtin_mul_overflow(a, b, &r) : __builtin_add_overflow(a, b, &r);
    return over ? std::numeric_limits<int64_t>::max() : r;
}

} // namespace

int64_t TIFFBlockBudget(const TTIFFReaderContext& C) {
    const int64_t size = C.Stream != nullptr ? C.Stream->GetSize() : 0;
    const int64_t fileBytes = std::max<int64_t>(size - std::max<int64_t>(C.StreamBase, 0), 0);
    const TTIFFPageLayout L = TIFFLayoutOf(C);
    int64_t pictureBytes =
        Saturated(std::max<int64_t>(TIFFBytesPerRow(L, std::max(L.Width, 0), false), 0), std::max(L.Height, 0), true);
    // Pages read in one session share the budget: the file once, the pictures of all its pages.
    if (C.Session != nullptr) pictureBytes = std::max(pictureBytes, C.Session->ClaimedBytes());
    // A 1 MiB file with a 3 MiB picture gets 2 + 6 + 16 = 24 MiB.
    return Saturated(Saturated(Saturated(fileBytes, 2, true), Saturated(pictureBytes, 2, true), false), kBudgetMargin,
                     false);
}

TTIFFBlockReader::TTIFFBlockReader(const TTIFFReaderContext& C, const std::vector<int64_t>& Offsets,
                                   TProgressRec& Progress)
    : fStream(C.Stream), fBase(C.StreamBase), fSize(C.Stream != nullptr ? C.Stream->GetSize() : 0),
      fStarts(Offsets), fProgress(Progress), fLimit(TIFFBlockBudget(C)),
      fSpent(C.Session != nullptr ? C.Session->BlockBytesSpent() : fPageSpent) {
    std::sort(fStarts.begin(), fStarts.end());
    fStarts.erase(std::unique(fStarts.begin(), fStarts.end()), fStarts.end());
}

bool TTIFFBlockReader::Charge(int64_t Bytes) {
    // Compared by subtraction, so a huge Bytes cannot overflow the sum; an exact fit still passes.
    if (!fSpentAll && Bytes <= fLimit - fSpent) {
        fSpent += std::max<int64_t>(Bytes, 0);
        return true;
    }
    fSpentAll = true;
    fProgress.SetAborting();
    return false;
}

bool TTIFFBlockReader::Read(int64_t Offset, int64_t Count, std::vector<uint8_t>& Out) {
    Out.clear();
    // An offset exactly at the end passes and yields an empty block. These refusals leave the
    // abort flag alone.
    if (fStream == nullptr || fBase < 0 || Offset < 0 || fBase > fSize || Offset > fSize - fBase) return false;
    const int64_t pos = fBase + Offset;
    int64_t end = fSize;
    if (Count > 0) {
        end = pos + std::min(Count, fSize - pos);
    } else if (const auto next = std::upper_bound(fStarts.begin(), fStarts.end(), Offset); next != fStarts.end()) {
        // The search is for a strictly greater offset: with starts 100 and 400, every block at 100
        // ends at 400.
        end = std::min(fSize, Saturated(fBase, *next, false));
    }
    const int64_t n = end - pos;
    // Charged before the buffer is allocated, and not given back if the seek fails.
    if (!Charge(n)) return false;
    if (fStream->Seek(pos, platform::TSeekOrigin::soBeginning) != pos) return false;
    Out.resize(static_cast<size_t>(n));
    // A short read still returns true, so the size of Out tells how much arrived.
    Out.resize(static_cast<size_t>(std::max<int64_t>(fStream->Read(Out.data(), n), 0)));
    return true;
}

} // namespace imaging
