#pragma once
// A list of the clients' data objects (albums, photos, sets) that owns its items; indexes are
// positions, and an item's address stays the same while it is in the list.
#include <QString>

#include <algorithm>
#include <memory>
#include <vector>

namespace sharing {

template <typename T>
class TOwnedList {
public:
    int Count() const { return int(FItems.size()); }
    T* Items(int Index) const { return FItems.at(Index).get(); }
    template <typename... A>
    T* Add(A&&... Args) {
        return FItems.emplace_back(std::make_unique<T>(std::forward<A>(Args)...)).get();
    }
    // A new item at Index (clamped to 0..Count), the items from there on moving one place up.
    template <typename... A>
    T* Insert(int Index, A&&... Args) {
        const auto at = FItems.begin() + std::clamp(Index, 0, Count());
        return FItems.insert(at, std::make_unique<T>(std::forward<A>(Args)...))->get();
    }
    void Clear() { FItems.clear(); }
    void Remove(const T* Item) {
        std::erase_if(FItems, [Item](const std::unique_ptr<T>& p) { return p.get() == Item; });
    }
    // Copies of Source's items, each made with Args and filled by the item's Assign (an item's own
    // lists are copied, never shared).
    template <typename... A>
    void Assign(const TOwnedList& Source, A&&... Args) {
        if (&Source == this)
            return;
        Clear();
        for (const auto& item : Source)
            Add(Args...)->Assign(*item);
    }
    // The item's display text, or "Item " and its index when it has none.
    QString DisplayName(int Index) const {
        const QString text = Items(Index)->DisplayText();
        return text.isEmpty() ? QStringLiteral("Item %1").arg(Index) : text;
    }
    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

private:
    std::vector<std::unique_ptr<T>> FItems;
};

} // namespace sharing
