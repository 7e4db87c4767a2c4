#pragma once
// A growable array of fixed-size records, copied in and out by value (the flood fill keeps its stack
// of row segments in one).
#include <cstdint>
#include <functional>
#include <vector>

#include "imaging/container/iebase.h"

namespace imaging {

enum class TIEListChange : uint8_t { ielItems, ielRange, ielCurr };
using TIEListChanges = TIEEnumSet<TIEListChange, uint8_t>;

class TIEList;
using TIEListCurrentValueEvent = std::function<void(TIEList* Sender, void* Value)>;

class TIEList {
public:
    TIEList(int32_t ItemSize, TIEListCurrentValueEvent OnGetCurrentValue = {},
            TIEListCurrentValueEvent OnSetCurrentValue = {});
    virtual ~TIEList() = default;
    TIEList(const TIEList&) = delete;
    TIEList& operator=(const TIEList&) = delete;

    // Growing beyond the capacity raises it to max(2 * capacity, Value); the added records are not
    // initialised. A negative count raises EListError.
    virtual void SetCount(int32_t Value);
    // An index outside 0 .. Count - 1 does nothing; otherwise the block shrinks to exactly Count - 1.
    virtual void Delete(int32_t idx);
    // Frees the records; capacity and count 0, Changed empty.
    virtual void Clear();
    // Copies count, record size, Changed and the records (capacity = count); null does nothing.
    virtual void Assign(const TIEList* Source);

    int32_t Add(const void* v);                // copies the record to the end; returns its index
    void Insert(int32_t idx, const void* v);   // idx >= Count appends; the block becomes exactly Count + 1
    int32_t IndexOf(const void* v) const;      // compares raw bytes; -1 when absent
    void* GetItem(int32_t idx);                // valid until the next change of size; no range check
    const void* GetItem(int32_t idx) const;
    void SetItem(int32_t idx, const void* v);  // idx >= Count does nothing

    void GetCurrentValue(void* Value);
    void SetCurrentValue(void* Value);

    int32_t GetCount() const { return fCount; }
    int32_t GetCapacity() const { return fCapacity; }
    int32_t GetItemSize() const { return fItemSize; }
    TIEListChanges GetChanged() const { return fChanged; }
    void SetChanged(TIEListChanges Value) { fChanged = Value; }

private:
    size_t Offset(int64_t idx) const { return static_cast<size_t>(idx) * static_cast<size_t>(fItemSize); }
    void ReplaceBlock(std::vector<uint8_t> block, int32_t count);

    int32_t fCapacity = 0;
    int32_t fCount = 0;
    TIEListCurrentValueEvent fOnGetCurrentValue;
    TIEListCurrentValueEvent fOnSetCurrentValue;
    int32_t fItemSize;
    std::vector<uint8_t> fData;  // fCapacity records
    TIEListChanges fChanged;
};

// A record list: records of a size fixed at construction.
class TIERecordList : public TIEList {
public:
    explicit TIERecordList(int32_t RecordSize) : TIEList(RecordSize) {}
};

} // namespace imaging
