#pragma once
// A list of the clients' data objects (albums, photos, sets) that owns its items; indexes are
// positions, and an item's address stays the same while it is in the list.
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
    void Clear() { FItems.clear(); }
    void Remove(const T* Item) {
        std::erase_if(FItems, [Item](const std::unique_ptr<T>& p) { return p.get() == Item; });
    }
    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

private:
    std::vector<std::unique_ptr<T>> FItems;
};

} // namespace sharing
