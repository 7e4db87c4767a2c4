/*
 * Maps integer keys to integer values through slots that go from empty to a single key to a linked
 * chain, and never back. Insert2 looks up and inserts in one pass and hands back a position, which
 * SetValue and GetValue use without searching again. The iterator keeps its place in the same
 * form.
 */
#include "imaging/container/iehash1.h"

#include <string>

#include "imaging/container/iebase.h"

namespace imaging {

THash1::THash1(int32_t Hbits) {
    if (Hbits < 0 || Hbits > 30) throw EIEException("Invalid hash size: " + std::to_string(Hbits) + " bits");
    fHbits = Hbits;
    // A power of two lets SlotOf mask instead of divide: with Hbits 4 there are 16 slots, and keys
    // 3 and 19 both land in slot 3. A shift by more than 30 would not fit a positive int32_t.
    fHdim = int32_t{1} << Hbits;
    const auto dim = static_cast<size_t>(fHdim);
    fMainKeysUse.assign(dim, kEmpty);
    fMainKeys.assign(dim, 0);
    fMainKeysValue.assign(dim, 0);
    fMainChains.assign(dim, nullptr);
}

THash1Item* THash1::NewItem(int32_t key, int32_t value) {
    THash1Item& item = fItems.emplace_back();
    item.key = key;
    item.value = value;
    return &item;
}

bool THash1::Insert2(int32_t kk, int32_t& ptr1, THash1Item*& ptr2) {
    ptr2 = nullptr;
    ptr1 = SlotOf(kk);
    const auto s = static_cast<size_t>(ptr1);
    switch (fMainKeysUse[s]) {
        case kEmpty:
            fMainKeysUse[s] = kSingle;
            fMainKeys[s] = kk;
            fMainKeysValue[s] = 0;
            break;
        case kSingle: {
            if (fMainKeys[s] == kk) return false;
            // The key already in the slot moves to the front of the new chain with its value, so a
            // position handed out for it earlier, with a null ptr2, no longer leads to the value
            // in use.
            THash1Item* a = NewItem(fMainKeys[s], fMainKeysValue[s]);
            THash1Item* b = NewItem(kk, 0);
            a->nextitem = b;
            fMainChains[s] = a;
            fMainKeysUse[s] = kChain;
            ptr2 = b;
            break;
        }
        default: {
            THash1Item* last = nullptr;
            for (THash1Item* it = fMainChains[s]; it != nullptr; it = it->nextitem) {
                if (it->key == kk) {
                    ptr2 = it;
                    return false;
                }
                last = it;
            }
            ptr2 = NewItem(kk, 0);
            // A chain has at least two items, so last is set when the loop ends.
            last->nextitem = ptr2;
            break;
        }
    }
    ++nkeys;
    return true;
}

bool THash1::Insert(int32_t kk) {
    int32_t p1;
    THash1Item* p2;
    return Insert2(kk, p1, p2);
}

bool THash1::KeyPresent(int32_t kk) const {
    const auto s = static_cast<size_t>(SlotOf(kk));
    switch (fMainKeysUse[s]) {
        case kEmpty: return false;
        case kSingle: return fMainKeys[s] == kk;
        default:
            for (const THash1Item* it = fMainChains[s]; it != nullptr; it = it->nextitem)
                if (it->key == kk) return true;
            return false;
    }
}

void THash1::SetValue(int32_t ptr1, THash1Item* ptr2, int32_t Value) {
    if (ptr2 != nullptr)
        ptr2->value = Value;
    else
        fMainKeysValue.at(static_cast<size_t>(ptr1)) = Value;
}

int32_t THash1::GetValue(int32_t ptr1, const THash1Item* ptr2) const {
    return ptr2 != nullptr ? ptr2->value : fMainKeysValue.at(static_cast<size_t>(ptr1));
}

// Already stands on the first key when it returns true, so read a value before calling
// IterateNext; false means an empty table.
bool THash1::IterateBegin() {
    fIteratePtr1 = -1;
    fIteratePtr2 = nullptr;
    return IterateNext();
}

bool THash1::IterateNext() {
    // Finishes the current chain first. At its end the pointer is null again, as a single slot
    // needs it.
    if (fIteratePtr2 != nullptr) {
        fIteratePtr2 = fIteratePtr2->nextitem;
        if (fIteratePtr2 != nullptr) return true;
    }
    while (++fIteratePtr1 < fHdim) {
        const auto s = static_cast<size_t>(fIteratePtr1);
        if (fMainKeysUse[s] == kSingle) return true;
        if (fMainKeysUse[s] == kChain) {
            fIteratePtr2 = fMainChains[s];
            return true;
        }
    }
    fIteratePtr1 = fHdim;  // stays past the end on further calls
    return false;
}

} // namespace imaging
