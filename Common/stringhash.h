#pragma once
// Small typed tables over THash, all walkable by index in insertion order:
// TWideStringHash     a set of strings that ignores letter case (extension sets, name sets);
// TStringObjectHash   names to objects, optionally owning them;
// TIntegerPointerHash addresses (or other integers) to pointers, never owning.
// String keys compare after Unicode simple case folding.
#include "Common/hash.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <unordered_set>
#include <utility>

namespace common {

class TWideStringHash {
public:
    // A key already present in any letter case leaves the set unchanged.
    void Add(const QString& key) { hash_.Add(key); }
    void Remove(const QString& key) { hash_.Remove(key); }
    void Clear() { hash_.Clear(); }
    int Count() const { return hash_.Count(); }
    bool Exists(const QString& key) const { return hash_.Exists(key); }
    bool Exists(QStringView key) const { return hash_.Exists(key); }
    const QString& GetString(int index) const { return hash_.GetKey(index); }

    void LoadArray(const QStringList& strings) {
        for (const QString& s : strings) Add(s);
    }
    void LoadStrings(const QStringList& lines) { LoadArray(lines); }

    // Splits Mask at every ";" (no trimming), skips empty items and adds each with a leading "."
    // (items that have one are added as they stand). The set is not cleared first.
    void LoadFileMask(const QString& fileMask) {
        for (const QString& item : fileMask.split(u';', Qt::SkipEmptyParts))
            Add(item.startsWith(u'.') ? item : u'.' + item);
    }

private:
    THash<QString, TNull> hash_;
};

template <typename T>
class TStringObjectHash {
public:
    explicit TStringObjectHash(bool ownObjects = false) : ownObjects_(ownObjects) {}
    ~TStringObjectHash() { Clear(); }
    TStringObjectHash(const TStringObjectHash&) = delete;
    TStringObjectHash& operator=(const TStringObjectHash&) = delete;

    // Adds the entry when Key is absent; a present key keeps its object and Value is not taken.
    void Add(const QString& key, T* value) { hash_.Add(key, value); }
    T* Get(const QString& key) const { return hash_.Get(key); }
    bool Exists(const QString& key) const { return hash_.Exists(key); }

    // Replaces the object of a present key (freeing the old one when owning) or adds the entry.
    void Update(const QString& key, T* value) {
        T** slot = hash_.ValueSlot(key);
        if (!slot) {
            hash_.Add(key, value);
            return;
        }
        T* old = std::exchange(*slot, value);
        if (ownObjects_ && old != value) delete old;
    }

    // Removes every entry; owned objects are freed.
    void Clear() {
        if (ownObjects_)
            DestroyObjects();
        else
            hash_.Clear();
    }

    // Frees every object (each once, even when stored under several keys) and empties the table,
    // whether it owns its objects or not.
    void DestroyObjects() {
        std::unordered_set<T*> objects;
        for (int i = 0; i < hash_.Count(); ++i) objects.insert(hash_.GetValue(i));
        hash_.Clear();
        for (T* object : objects) delete object;
    }

    int Count() const { return hash_.Count(); }
    const QString& GetKey(int index) const { return hash_.GetKey(index); }
    T* GetObject(int index) const { return hash_.GetValue(index); }

private:
    bool ownObjects_;
    THash<QString, T*> hash_;  // never owning: this table decides when an object is freed
};

class TIntegerPointerHash {
public:
    void Add(intptr_t key, void* value) { hash_.Add(key, value); }
    void* Get(intptr_t key) const { return hash_.Get(key); }
    bool Exists(intptr_t key) const { return hash_.Exists(key); }
    void Delete(intptr_t key) { hash_.Remove(key); }
    void Clear() { hash_.Clear(); }
    int Count() const { return hash_.Count(); }
    intptr_t GetKey(int index) const { return hash_.GetKey(index); }
    void* GetValue(int index) const { return hash_.GetValue(index); }

private:
    THash<intptr_t, void*> hash_;
};

} // namespace common
