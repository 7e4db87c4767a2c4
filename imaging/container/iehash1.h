#pragma once
// A small hash table from 32-bit integer keys to 32-bit values, used to count the distinct colours
// of an image. The slot of a key is its low Hbits bits, without mixing: a slot holding one key needs
// no allocation, only collisions chain items. Keys are never removed.
#include <cstdint>
#include <deque>
#include <vector>

namespace imaging {

struct THash1Item {
    int32_t key = 0;
    THash1Item* nextitem = nullptr;
    int32_t value = 0;
};

class THash1 {
public:
    // An empty table of 2 ^ Hbits slots (Hbits 0..30; raises EIEException otherwise).
    explicit THash1(int32_t Hbits);
    THash1(const THash1&) = delete;
    THash1& operator=(const THash1&) = delete;

    // Inserts kk; true when it was new. Either way ptr1/ptr2 give the position of kk's value
    // (ptr2 null: the key is held directly in slot ptr1).
    bool Insert2(int32_t kk, int32_t& ptr1, THash1Item*& ptr2);
    bool Insert(int32_t kk);
    bool KeyPresent(int32_t kk) const;

    void SetValue(int32_t ptr1, THash1Item* ptr2, int32_t Value);
    int32_t GetValue(int32_t ptr1, const THash1Item* ptr2) const;

    // Visit every key once: in slot order, and in chain order within a slot.
    bool IterateBegin();
    bool IterateNext();
    int32_t IterateGetValue() const { return GetValue(fIteratePtr1, fIteratePtr2); }

    int32_t nkeys = 0;  // keys inserted
    int32_t Hbits() const { return fHbits; }
    int32_t Hdim() const { return fHdim; }

private:
    enum : uint8_t { kEmpty = 0, kSingle = 1, kChain = 2 };

    int32_t SlotOf(int32_t kk) const { return static_cast<int32_t>(static_cast<uint32_t>(kk) & static_cast<uint32_t>(fHdim - 1)); }
    THash1Item* NewItem(int32_t key, int32_t value);

    std::vector<uint8_t> fMainKeysUse;
    std::vector<int32_t> fMainKeys;        // the key itself in a single slot
    std::vector<int32_t> fMainKeysValue;   // its value
    std::vector<THash1Item*> fMainChains;  // the first item of a chained slot
    std::deque<THash1Item> fItems;         // owns every chain item (stable addresses)
    int32_t fHbits = 0;
    int32_t fHdim = 1;
    int32_t fIteratePtr1 = -1;
    THash1Item* fIteratePtr2 = nullptr;
};

} // namespace imaging
