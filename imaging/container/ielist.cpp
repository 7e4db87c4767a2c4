/*
 * Keeps records as raw bytes in one vector, addressed by index times record size. SetCount grows
 * the block with room to spare, which makes repeated Add calls cheap, while Insert and Delete
 * build a new block of exact size and swap it in through ReplaceBlock. Operations that alter
 * records add ielItems to fChanged; it stays set until Clear, Assign or SetChanged replaces it.
 */
#include "imaging/container/ielist.h"

#include <algorithm>
#include <cstring>

namespace imaging {

namespace {
// memcpy must not see the null data pointer of an empty block, even for 0 bytes.
void CopyBytes(void* dest, const void* src, size_t n) {
    if (n != 0) std::memcpy(dest, src, n);
}
} // namespace

TIEList::TIEList(int32_t ItemSize, TIEListCurrentValueEvent OnGetCurrentValue,
                 TIEListCurrentValueEvent OnSetCurrentValue)
    : fOnGetCurrentValue(std::move(OnGetCurrentValue)),
      fOnSetCurrentValue(std::move(OnSetCurrentValue)),
      fItemSize(std::max(ItemSize, 0)) {
    TIEList::Clear();
}

void TIEList::ReplaceBlock(std::vector<uint8_t> block, int32_t count) {
    fData = std::move(block);
    fCount = count;
    fCapacity = count;
    fChanged.Include(TIEListChange::ielItems);
}

void TIEList::SetCount(int32_t Value) {
    if (Value < 0) throw platform::EListError::IndexOutOfBounds(Value);
    if (Value > fCapacity) {
        // Computed in 64 bits and capped, since doubling could overflow. From capacity 10, a count
        // of 11 gives 20 and a count of 50 gives 50.
        fCapacity = static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(2 * int64_t{fCapacity}, Value), INT32_MAX));
        fData.resize(Offset(fCapacity));
    }
    // A smaller count only moves the end: the block and its bytes stay, and growing again within
    // the capacity brings the old bytes back.
    fCount = Value;
    fChanged.Include(TIEListChange::ielItems);
}

int32_t TIEList::Add(const void* v) {
    // This may move the block, so v must not point into the list itself, and pointers from GetItem
    // have to be fetched again.
    SetCount(fCount + 1);
    CopyBytes(GetItem(fCount - 1), v, static_cast<size_t>(fItemSize));
    fChanged.Include(TIEListChange::ielItems);
    return fCount - 1;
}

void TIEList::Insert(int32_t idx, const void* v) {
    if (idx >= fCount) {
        Add(v);
        return;
    }
    idx = std::max(idx, 0);
    // The old block lives until the new one is complete, so here v may point to a record of this
    // list. A negative idx has become 0 and inserts at the front.
    std::vector<uint8_t> block(Offset(int64_t{fCount} + 1));
    CopyBytes(block.data(), fData.data(), Offset(idx));
    CopyBytes(block.data() + Offset(idx), v, static_cast<size_t>(fItemSize));
    // The records from idx on move up by one place: with 5 records and idx 2, three are copied to
    // places 3 to 5.
    CopyBytes(block.data() + Offset(int64_t{idx} + 1), fData.data() + Offset(idx), Offset(fCount - idx));
    ReplaceBlock(std::move(block), fCount + 1);
}

void TIEList::Delete(int32_t idx) {
    if (idx < 0 || idx >= fCount) return;
    std::vector<uint8_t> block(Offset(fCount - 1));
    CopyBytes(block.data(), fData.data(), Offset(idx));
    // Closes the gap; when the last record is deleted this copies 0 bytes.
    CopyBytes(block.data() + Offset(idx), fData.data() + Offset(int64_t{idx} + 1), Offset(fCount - idx - 1));
    ReplaceBlock(std::move(block), fCount - 1);
}

int32_t TIEList::IndexOf(const void* v) const {
    for (int32_t i = 0; i < fCount; ++i)
        if (std::memcmp(GetItem(i), v, static_cast<size_t>(fItemSize)) == 0) return i;
    return -1;
}

void* TIEList::GetItem(int32_t idx) { return fData.data() + Offset(idx); }
const void* TIEList::GetItem(int32_t idx) const { return fData.data() + Offset(idx); }

void TIEList::SetItem(int32_t idx, const void* v) {
    if (idx < 0 || idx >= fCount) return;
    CopyBytes(GetItem(idx), v, static_cast<size_t>(fItemSize));
    fChanged.Include(TIEListChange::ielItems);
}

void TIEList::Clear() {
    fData = {};
    fCapacity = 0;
    fCount = 0;
    fChanged = {};
}

void TIEList::Assign(const TIEList* Source) {
    // Copying from itself must be excluded, because vector::assign may not take a range of its own
    // elements.
    if (Source == nullptr || Source == this) return;
    fItemSize = Source->fItemSize;
    // Copies the records in use, not the source's spare capacity. The two events stay those of
    // this list.
    fData.assign(Source->fData.begin(), Source->fData.begin() + static_cast<std::ptrdiff_t>(Source->Offset(Source->fCount)));
    fCount = Source->fCount;
    fCapacity = fCount;
    fChanged = Source->fChanged;
}

void TIEList::GetCurrentValue(void* Value) {
    // Without a handler Value is left as it is; calling an empty std::function would throw.
    if (fOnGetCurrentValue) fOnGetCurrentValue(this, Value);
}

void TIEList::SetCurrentValue(void* Value) {
    if (fOnSetCurrentValue) fOnSetCurrentValue(this, Value);
}

} // namespace imaging
