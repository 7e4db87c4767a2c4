#pragma once
// THash<K,V>: a hash map that can also be walked by index in insertion order.
//
// Keys: integers, enumerations and pointers compare by identity; QString keys compare after
// Unicode simple case folding, so "JPG" and "jpg" are one key while the stored key keeps the
// spelling it was added with. Adding a key that is present changes nothing (the first value stays).
// Values: anything default-constructible; TNull makes the map a set. With ownObjects, pointer
// values are deleted when their entry is removed, cleared or the map is destroyed.
#include <QString>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace common {

// The value type of a map used as a set of keys.
struct TNull {};

namespace detail {

// How a key is looked up: strings by their folded form, everything else as it is.
template <typename K>
struct HashKeyTraits {
    static_assert(std::is_integral_v<K> || std::is_enum_v<K> || std::is_pointer_v<K>,
                  "THash keys are integers, enumerations, pointers or QString");
    using Lookup = K;
    static Lookup ToLookup(const K& key) { return key; }
};

template <>
struct HashKeyTraits<QString> {
    using Lookup = QString;
    static Lookup ToLookup(const QString& key) { return key.toCaseFolded(); }
};

// Strings are looked up as views too, so a short ASCII key (an extension) needs no allocation.
// FNV-1a over the code units: the keys are short names, where it beats a seeded general hash.
struct QStringHasher {
    using is_transparent = void;
    size_t operator()(QStringView s) const {
        uint64_t h = 14695981039346656037ull;
        for (QChar c : s) h = (h ^ c.unicode()) * 1099511628211ull;
        return static_cast<size_t>(h);
    }
};

template <typename K>
using LookupHasher = std::conditional_t<std::is_same_v<K, QString>, QStringHasher,
                                        std::hash<typename HashKeyTraits<K>::Lookup>>;
template <typename K>
using LookupEqual = std::conditional_t<std::is_same_v<K, QString>, std::equal_to<>,
                                       std::equal_to<typename HashKeyTraits<K>::Lookup>>;

// Calls F with the folded form of Key: in a stack buffer for short ASCII text (the common case of
// names and extensions), through toCaseFolded otherwise.
template <typename F>
decltype(auto) WithFolded(QStringView key, F&& f) {
    char16_t buffer[64];
    if (key.size() <= 64) {
        bool ascii = true;
        for (qsizetype i = 0; i < key.size() && ascii; ++i) {
            const char16_t c = key[i].unicode();
            ascii = c < 0x80;
            buffer[i] = (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
        }
        if (ascii) return f(QStringView(buffer, key.size()));
    }
    const QString folded = key.toString().toCaseFolded();
    return f(QStringView(folded));
}

} // namespace detail

template <typename K, typename V>
class THash {
public:
    explicit THash(bool ownObjects = false) : ownObjects_(ownObjects) {}
    ~THash() { Clear(); }
    THash(const THash&) = delete;
    THash& operator=(const THash&) = delete;

    // Inserts the entry when Key is absent; a present key keeps its value and Value is ignored
    // (neither stored nor freed).
    void Add(const K& key, V value = V{}) {
        auto [it, inserted] = index_.try_emplace(Traits::ToLookup(key), slots_.size());
        if (!inserted) return;
        slots_.push_back(Slot{key, std::move(value), true});
    }

    // The value, or the empty value of V when the key is absent.
    V Get(const K& key) const {
        const Slot* slot = Find(key);
        return slot ? slot->value : V{};
    }

    bool Get(const K& key, V& value) const {
        const Slot* slot = Find(key);
        value = slot ? slot->value : V{};
        return slot != nullptr;
    }

    bool Exists(const K& key) const { return Find(key) != nullptr; }

    // For string keys: a lookup by view, without making a key.
    bool Exists(QStringView key) const
        requires std::is_same_v<K, QString>
    {
        return detail::WithFolded(key, [this](QStringView folded) { return index_.find(folded) != index_.end(); });
    }

    // The stored value of Key for changing it in place, or null when the key is absent.
    V* ValueSlot(const K& key) {
        const Slot* slot = Find(key);
        return slot ? &const_cast<Slot*>(slot)->value : nullptr;
    }

    void Remove(const K& key) {
        auto it = index_.find(Traits::ToLookup(key));
        if (it == index_.end()) return;
        Slot& slot = slots_[it->second];
        index_.erase(it);
        slot.live = false;
        ++dead_;
        V old = std::exchange(slot.value, V{});
        FreeValue(old);
    }

    void Clear() {
        std::vector<Slot> taken = std::move(slots_);
        slots_.clear();
        index_.clear();
        dead_ = 0;
        for (Slot& slot : taken)
            if (slot.live) FreeValue(slot.value);
    }

    int Count() const { return static_cast<int>(slots_.size() - dead_); }

    // Entry Index (0 to Count - 1) in insertion order; removed entries have closed up.
    const K& GetKey(int index) const { return LiveSlot(index).key; }
    const V& GetValue(int index) const { return LiveSlot(index).value; }

private:
    using Traits = detail::HashKeyTraits<K>;
    struct Slot {
        K key;
        V value;
        bool live;
    };

    const Slot* Find(const K& key) const {
        auto it = index_.find(Traits::ToLookup(key));
        return it == index_.end() ? nullptr : &slots_[it->second];
    }

    // Removal only marks a slot; walking by index closes the gaps first, so a remove costs one
    // lookup and a walk after many removals costs one pass.
    const Slot& LiveSlot(int index) const {
        if (dead_ > 0) const_cast<THash*>(this)->Compact();
        return slots_.at(static_cast<size_t>(index));
    }

    void Compact() {
        size_t to = 0;
        for (size_t from = 0; from < slots_.size(); ++from) {
            if (!slots_[from].live) continue;
            if (to != from) slots_[to] = std::move(slots_[from]);
            index_[Traits::ToLookup(slots_[to].key)] = to;
            ++to;
        }
        slots_.resize(to);
        dead_ = 0;
    }

    void FreeValue(V& value) {
        if constexpr (std::is_pointer_v<V> && !std::is_void_v<std::remove_pointer_t<V>> &&
                      !std::is_function_v<std::remove_pointer_t<V>>) {
            if (ownObjects_) delete value;
        } else {
            (void)value;
        }
    }

    bool ownObjects_;
    std::vector<Slot> slots_;
    std::unordered_map<typename Traits::Lookup, size_t, detail::LookupHasher<K>, detail::LookupEqual<K>> index_;
    size_t dead_ = 0;
};

} // namespace common
