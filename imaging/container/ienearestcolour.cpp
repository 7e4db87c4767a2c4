#include "imaging/container/ienearestcolour.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>

namespace imaging {

namespace {

constexpr int32_t Square(int32_t v) { return v * v; }

// The squared distance from Value to the nearest and to the farthest level of [Low, High]
// (without branches: every entry of a palette is asked for every cube listed).
void Extent(int32_t Value, int32_t Low, int32_t High, int32_t& Near, int32_t& Far) {
    Near = Square(std::max({Low - Value, Value - High, 0}));
    Far = Square(std::max(Value - Low, High - Value));
}

} // namespace

TIENearestColour::TIENearestColour(std::span<const TRGB> Palette)
    : fPalette(Palette.begin(), Palette.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(Palette.size(), 256))) {}

TIENearestColour::~TIENearestColour() {
    TCells* cells = fCells.load(std::memory_order_acquire);
    if (cells == nullptr) return;
    for (auto& list : cells->Lists) delete[] list.load(std::memory_order_relaxed);
    for (auto& list : cells->Blocks) delete[] list.load(std::memory_order_relaxed);
    delete cells;
}

int32_t TIENearestColour::Index(TRGB Colour) { return Index(Colour.r, Colour.g, Colour.b); }

int32_t TIENearestColour::Index(int32_t R, int32_t G, int32_t B) {
    if (fPalette.empty()) return 0;
    TCells* cells = fCells.load(std::memory_order_acquire);
    if (cells == nullptr) {
        if (fAsked.fetch_add(1, std::memory_order_relaxed) < kDirectQuestions) return DirectIndex(R, G, B);
        auto made = std::make_unique<TCells>();
        if (fCells.compare_exchange_strong(cells, made.get(), std::memory_order_acq_rel))
            cells = made.release();  // else another thread's table is taken, and ours dropped
    }
    constexpr int32_t shift = 8 - kCellBits;
    const int32_t cell = (R >> shift) << (2 * kCellBits) | (G >> shift) << kCellBits | (B >> shift);
    const uint8_t* list = cells->Lists[cell].load(std::memory_order_acquire);
    if (list == nullptr) list = ListCell(*cells, cell);
    const int32_t n = list[0] | list[1] << 8;
    list += 2;
    int32_t best = list[0], bestDistance = INT32_MAX;
    for (int32_t i = 0; i < n; ++i) {
        const TRGB& p = fPalette[list[i]];
        const int32_t d = Square(R - p.r) + Square(G - p.g) + Square(B - p.b);
        if (d < bestDistance) best = list[i], bestDistance = d;
    }
    return best;
}

// Entry 0 is as near as any entry standing for it: the first of those as near, it wins.
int32_t TIENearestColour::IndexExcept(int32_t R, int32_t G, int32_t B, int32_t Except) {
    const int32_t index = Index(R, G, B);
    return index != Except || Except <= 0 ? index : DirectIndex(R, G, B, Except);
}

// Every entry compared: the same answer as the cell's list gives, which holds every entry that can
// be nearest (ties too) in the palette's order.
int32_t TIENearestColour::DirectIndex(int32_t R, int32_t G, int32_t B, int32_t Except) const {
    int32_t best = 0, bestDistance = INT32_MAX;
    for (size_t i = 0; i < fPalette.size(); ++i) {
        if (static_cast<int32_t>(i) == Except) continue;
        const TRGB& p = fPalette[i];
        const int32_t d = Square(R - p.r) + Square(G - p.g) + Square(B - p.b);
        if (d < bestDistance) best = static_cast<int32_t>(i), bestDistance = d;
    }
    return best;
}

// An entry can be nearest to a colour of the cube only when its distance to the cube's nearest
// corner is within the least of the entries' distances to their farthest corner: that entry is at
// least as near to every colour of the cube. The list keeps the palette's order, so that the first
// of entries as near wins. Listed from the candidates of a larger cube around it (every entry that
// can be nearest inside it), the list may hold a few more entries, never fewer. Two threads may list
// one cube at once: the list put first is kept, and both are alike.
const uint8_t* TIENearestColour::List(std::atomic<const uint8_t*>& Slot, int32_t R, int32_t G, int32_t B, int32_t Side,
                                      const uint8_t* Candidates) const {
    const int32_t count = Candidates != nullptr ? Candidates[0] | Candidates[1] << 8 : static_cast<int32_t>(fPalette.size());
    const auto entry = [&](int32_t i) { return Candidates != nullptr ? Candidates[2 + i] : static_cast<uint8_t>(i); };
    std::array<int32_t, 256> nearest;
    int32_t bound = INT32_MAX;
    for (int32_t i = 0; i < count; ++i) {
        const TRGB& p = fPalette[entry(i)];
        int32_t nr, fr, ng, fg, nb, fb;
        Extent(p.r, R, R + Side - 1, nr, fr);
        Extent(p.g, G, G + Side - 1, ng, fg);
        Extent(p.b, B, B + Side - 1, nb, fb);
        nearest[static_cast<size_t>(i)] = nr + ng + nb;
        bound = std::min(bound, fr + fg + fb);
    }
    std::array<uint8_t, 256 + 2> found;
    int32_t length = 0;
    for (int32_t i = 0; i < count; ++i)
        if (nearest[static_cast<size_t>(i)] <= bound) found[static_cast<size_t>(2 + length++)] = entry(i);
    found[0] = static_cast<uint8_t>(length), found[1] = static_cast<uint8_t>(length >> 8);
    auto list = std::make_unique<uint8_t[]>(static_cast<size_t>(2 + length));
    std::memcpy(list.get(), found.data(), static_cast<size_t>(2 + length));
    const uint8_t* before = nullptr;
    if (!Slot.compare_exchange_strong(before, list.get(), std::memory_order_acq_rel)) return before;
    return list.release();
}

const uint8_t* TIENearestColour::ListCell(TCells& Cells, int32_t Cell) const {
    constexpr int32_t mask = (1 << kCellBits) - 1, inBlock = kCellBits - kBlockBits;
    const int32_t cr = Cell >> (2 * kCellBits) & mask, cg = Cell >> kCellBits & mask, cb = Cell & mask;
    const int32_t block = (cr >> inBlock) << (2 * kBlockBits) | (cg >> inBlock) << kBlockBits | (cb >> inBlock);
    const uint8_t* candidates = Cells.Blocks[block].load(std::memory_order_acquire);
    if (candidates == nullptr) {
        constexpr int32_t side = 1 << (8 - kBlockBits);
        candidates = List(Cells.Blocks[block], (cr >> inBlock) * side, (cg >> inBlock) * side, (cb >> inBlock) * side, side,
                          nullptr);
    }
    constexpr int32_t side = 1 << (8 - kCellBits);
    return List(Cells.Lists[Cell], cr * side, cg * side, cb * side, side, candidates);
}

std::shared_ptr<TIENearestColour> TIENearestColours::For(std::span<const TRGB> Palette) {
    if (Palette.size() > 256) Palette = Palette.first(256);
    for (auto it = fRecent.begin(); it != fRecent.end(); ++it) {
        const std::span<const TRGB> held = (*it)->Palette();
        if (held.size() == Palette.size() && std::equal(held.begin(), held.end(), Palette.begin())) {
            std::shared_ptr<TIENearestColour> found = *it;
            fRecent.erase(it);
            fRecent.push_back(found);
            return found;
        }
    }
    if (fRecent.size() >= kKept) fRecent.erase(fRecent.begin());
    return fRecent.emplace_back(std::make_shared<TIENearestColour>(Palette));
}

} // namespace imaging
