#pragma once
// The nearest entry of a palette for any colour (the smallest sum of the squared differences of red,
// green and blue; the lowest index of those as near), found without comparing every entry: the colour
// cube is cut into cells of 8 x 8 x 8 levels, and each cell, when first asked about, lists the entries
// that can be nearest to some colour inside it. A palette of 256 entries leaves a handful a cell.
// The first questions compare every entry instead, and the cell table is made only once more come:
// a frame of a few pixels (or of none that change) costs its pixels, not a table of the whole cube.
// Threads may ask one finder at once: each cell is listed once for all of them (the bands of a
// picture mapped side by side do not list the cube again each), and TIENearestColours keeps the
// finders of the last palettes, so that frames mapped onto one table list its cells once.
#include <atomic>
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
    ~TIENearestColour();
    TIENearestColour(const TIENearestColour&) = delete;
    TIENearestColour& operator=(const TIENearestColour&) = delete;

    // The index of the nearest entry. Any number of threads may ask at once.
    int32_t Index(TRGB Colour);
    // The same for a colour of channels 0..255 each, given apart.
    int32_t Index(int32_t R, int32_t G, int32_t B);
    // The nearest entry but Except (-1: none), as a palette whose entry Except repeats entry 0
    // answers: a table's transparent entry is never taken, and its finder serves every frame that
    // leaves another entry transparent.
    int32_t IndexExcept(int32_t R, int32_t G, int32_t B, int32_t Except);

    const TRGB& Entry(int32_t Index) const { return fPalette[static_cast<size_t>(Index)]; }
    int32_t Count() const { return static_cast<int32_t>(fPalette.size()); }
    std::span<const TRGB> Palette() const { return fPalette; }

private:
    static constexpr int32_t kCellBits = 5;
    static constexpr int32_t kCells = 1 << (3 * kCellBits);
    // About as many comparisons as making the cell table costs.
    static constexpr int32_t kDirectQuestions = 64;

    // Cells of 32 x 32 x 32 levels, each listing the entries that can be nearest to a colour inside
    // it: a cell within one is listed from those alone, not from every entry.
    static constexpr int32_t kBlockBits = 3;
    static constexpr int32_t kBlocks = 1 << (3 * kBlockBits);

    // Per cell and block: its list (a count of two bytes, low first, then the entries), nil until
    // listed.
    struct TCells {
        std::atomic<const uint8_t*> Lists[kCells] = {};
        std::atomic<const uint8_t*> Blocks[kBlocks] = {};
    };

    // The list of the cube of Side levels from (R, G, B) of the entries Candidates (count first, as
    // a list), put into Slot unless another thread put one first; the one kept.
    const uint8_t* List(std::atomic<const uint8_t*>& Slot, int32_t R, int32_t G, int32_t B, int32_t Side,
                        const uint8_t* Candidates) const;
    const uint8_t* ListCell(TCells& Cells, int32_t Cell) const;
    int32_t DirectIndex(int32_t R, int32_t G, int32_t B, int32_t Except = -1) const;

    std::vector<TRGB> fPalette;
    std::atomic<TCells*> fCells{nullptr};  // made once kDirectQuestions are asked
    std::atomic<int32_t> fAsked{0};
};

// The finders of the last few palettes mapped onto, one for each: a finder handed out stays valid as
// long as it is held. One thread asks.
class TIENearestColours {
public:
    std::shared_ptr<TIENearestColour> For(std::span<const TRGB> Palette);

private:
    static constexpr size_t kKept = 4;
    std::vector<std::shared_ptr<TIENearestColour>> fRecent;  // the one asked last, last
};

} // namespace imaging
