/*
 * Keeps entries in a vector, oldest first, turning positions counted from the newest into indexes
 * from the back.
 */
#include "imaging/processing/ieundo.h"

#include "imaging/container/iebitmap.h"
#include "platform/rtl/streams.h"

namespace imaging {

// Defined here because deleting the unique_ptr members needs their complete types, which the
// header only forward-declares.
TIEUndoEntry::TIEUndoEntry() = default;
TIEUndoEntry::~TIEUndoEntry() = default;
TIEUndoEntry::TIEUndoEntry(TIEUndoEntry&&) noexcept = default;
TIEUndoEntry& TIEUndoEntry::operator=(TIEUndoEntry&&) noexcept = default;

// A Limit of 0 or less still leaves the new entry on the stack.
void TIEUndoStack::Push(TIEUndoEntry Entry, int32_t Limit) {
    while (!fEntries.empty() && Count() >= Limit) fEntries.erase(fEntries.begin());
    fEntries.push_back(std::move(Entry));
    ++fPushes;
}

TIEUndoEntry* TIEUndoStack::At(int32_t Position) {
    if (Position < 0 || Position >= Count()) return nullptr;
    // With 3 entries, position 0 is index 2.
    return &fEntries[static_cast<size_t>(Count() - 1 - Position)];
}

TIEUndoSource TIEUndoStack::PeekAt(int32_t FromOldest) const {
    if (FromOldest < 0 || FromOldest >= Count()) return TIEUndoSource::ieuUnknown;
    return fEntries[static_cast<size_t>(FromOldest)].Source;
}

void TIEUndoStack::RemoveAt(int32_t Position) {
    if (Position < 0 || Position >= Count()) return;
    fEntries.erase(fEntries.begin() + (Count() - 1 - Position));
}

} // namespace imaging
