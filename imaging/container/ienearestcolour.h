#pragma once
// The nearest entry of a palette for any colour (the smallest sum of the squared differences of red,
// green and blue; the lowest index of those as near), found without comparing every entry: the colour
// cube is cut into cells of 8 x 8 x 8 levels, and each cell, when first asked about, lists the entries
// that can be nearest to some colour inside it. A palette of 256 entries leaves a handful a cell.
// The first questions compare every entry instead, and the cell table is made only once more come:
// a frame of a few pixels (or of none that change) costs its pixels, not a table of the whole cube.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "imaging/container/iebase.h"

namespace imaging {

class TIENearestColour {
public:
    // Palette: 1 to 256 entries (more are not looked at; none makes every answer 0).
    explicit TIENearestColour(std::span<const TRGB> Palette);

    // The index of the nearest entry. Lists a cell on its first use: one thread asks.
    int32_t Index(TRGB Colour);
    // The same for a colour of channels 0..255 each, given apart.
    int32_t Index(int32_t R, int32_t G, int32_t B);

    const TRGB& Entry(int32_t Index) const { return fPalette[static_cast<size_t>(Index)]; }
    int32_t Count() const { return static_cast<int32_t>(fPalette.size()); }

private:
    static constexpr int32_t kCellBits = 5;
    static constexpr int32_t kCells = 1 << (3 * kCellBits);
    // About as many comparisons as making the cell table costs.
    static constexpr int32_t kDirectQuestions = 64;

    void ListCell(int32_t Cell);
    int32_t DirectIndex(int32_t R, int32_t G, int32_t B) const;

    std::vector<TRGB> fPalette;
    // Per cell: where its list starts in fLists, and how long it is; -1 for a cell not listed yet.
    // Both made on the first question.
    std::unique_ptr<int32_t[]> fStart;
    std::unique_ptr<uint16_t[]> fLength;
    std::vector<uint8_t> fLists;
    int32_t fAsked = 0;
};

} // namespace imaging
