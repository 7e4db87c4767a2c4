#include "imaging/container/ienearestcolour.h"

#include <algorithm>
#include <climits>

namespace imaging {

namespace {

constexpr int32_t Square(int32_t v) { return v * v; }

// The squared distance from Value to the nearest and to the farthest level of [Low, High].
void Extent(int32_t Value, int32_t Low, int32_t High, int32_t& Near, int32_t& Far) {
    Near = Value < Low ? Square(Low - Value) : Value > High ? Square(Value - High) : 0;
    Far = std::max(Square(Value - Low), Square(High - Value));
}

} // namespace

TIENearestColour::TIENearestColour(std::span<const TRGB> Palette)
    : fPalette(Palette.begin(), Palette.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(Palette.size(), 256))) {}

int32_t TIENearestColour::Index(TRGB Colour) { return Index(Colour.r, Colour.g, Colour.b); }

int32_t TIENearestColour::Index(int32_t R, int32_t G, int32_t B) {
    if (fPalette.empty()) return 0;
    constexpr int32_t shift = 8 - kCellBits;
    const int32_t cell = (R >> shift) << (2 * kCellBits) | (G >> shift) << kCellBits | (B >> shift);
    if (!fStart) {
        if (fAsked < kDirectQuestions) {
            ++fAsked;
            return DirectIndex(R, G, B);
        }
        fStart = std::make_unique_for_overwrite<int32_t[]>(kCells);
        fLength = std::make_unique_for_overwrite<uint16_t[]>(kCells);
        std::fill(fStart.get(), fStart.get() + kCells, -1);
    }
    if (fStart[static_cast<size_t>(cell)] < 0) ListCell(cell);
    const uint8_t* list = fLists.data() + fStart[static_cast<size_t>(cell)];
    const int32_t n = fLength[static_cast<size_t>(cell)];
    int32_t best = list[0], bestDistance = INT32_MAX;
    for (int32_t i = 0; i < n; ++i) {
        const TRGB& p = fPalette[list[i]];
        const int32_t d = Square(R - p.r) + Square(G - p.g) + Square(B - p.b);
        if (d < bestDistance) best = list[i], bestDistance = d;
    }
    return best;
}

// Every entry compared: the same answer as the cell's list gives, which holds every entry that can
// be nearest (ties too) in the palette's order.
int32_t TIENearestColour::DirectIndex(int32_t R, int32_t G, int32_t B) const {
    int32_t best = 0, bestDistance = INT32_MAX;
    for (size_t i = 0; i < fPalette.size(); ++i) {
        const TRGB& p = fPalette[i];
        const int32_t d = Square(R - p.r) + Square(G - p.g) + Square(B - p.b);
        if (d < bestDistance) best = static_cast<int32_t>(i), bestDistance = d;
    }
    return best;
}

// An entry can be nearest to a colour of the cell only when its distance to the cell's nearest
// corner is within the least of the entries' distances to their farthest corner: that entry is at
// least as near to every colour of the cell. The list keeps the palette's order, so that the first
// of entries as near wins.
void TIENearestColour::ListCell(int32_t Cell) {
    constexpr int32_t side = 1 << (8 - kCellBits), mask = (1 << kCellBits) - 1;
    const int32_t lr = (Cell >> (2 * kCellBits) & mask) * side, lg = (Cell >> kCellBits & mask) * side,
                  lb = (Cell & mask) * side;
    std::vector<int32_t> nearest(fPalette.size());
    int32_t bound = INT32_MAX;
    for (size_t i = 0; i < fPalette.size(); ++i) {
        const TRGB& p = fPalette[i];
        int32_t nr, fr, ng, fg, nb, fb;
        Extent(p.r, lr, lr + side - 1, nr, fr);
        Extent(p.g, lg, lg + side - 1, ng, fg);
        Extent(p.b, lb, lb + side - 1, nb, fb);
        nearest[i] = nr + ng + nb;
        bound = std::min(bound, fr + fg + fb);
    }
    fStart[static_cast<size_t>(Cell)] = static_cast<int32_t>(fLists.size());
    uint16_t length = 0;
    for (size_t i = 0; i < fPalette.size(); ++i)
        if (nearest[i] <= bound) fLists.push_back(static_cast<uint8_t>(i)), ++length;
    fLength[static_cast<size_t>(Cell)] = length;
}

} // namespace imaging
