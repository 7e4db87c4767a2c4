#pragma once
// Outlines of a selection as polygons. The set area of a mask is drawn on a grid enlarged SCALE
// times, its edge cells are walked as Freeman chain codes, each code is reduced back to one step per
// pixel and its corners become the polygon's points.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "imaging/container/iebase.h"

namespace imaging {

class TIEMask;

// A chain code: one character per step, "0" right, "2" up, "4" left, "6" down and the odd
// characters the diagonals between them ("1" up-right, "3" up-left, "5" down-left, "7" down-right).
class TIEChainCode {
public:
    // Empty, with room for 512 characters.
    explicit TIEChainCode(int32_t aSCALE);

    // Appends one character; the room doubles when only one free place is left.
    void add(char c);
    // The code reduced from steps of the grid scale to steps of one pixel, same SCALE: a run of
    // SCALE equal characters gives one, a run of SCALE - 1 equal characters gives none, anything
    // else is kept. A SCALE below 2 keeps the code as it is.
    TIEChainCode postProcess() const;

    int32_t SCALE = 1;
    const std::string& code() const { return fCode; }
    int32_t alength() const { return int32_t(fCode.size()); }
    // The room for characters, the terminating place included.
    int32_t length() const { return fLength; }

private:
    std::string fCode;
    int32_t fLength = 512;
};

// The step of a chain code character; {0, 0} for any other character.
TIEPoint IEChainCodeStep(char c);

// Separates the polygons in the lists of IEMaskToPolygons: one precedes every polygon, one ends the
// list.
inline constexpr TIEPoint kPolygonSeparator{std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max()};

// The outlines of the set pixels of Mask inside x1..x2, y1..y2 (inclusive): for each outline a
// separator and its corner points in mask coordinates; one more separator at the end. A lone pixel
// gives an outline without points. SCALE below 1, or an empty rectangle, gives an empty list.
std::vector<TIEPoint> IEMaskToPolygons(const TIEMask& Mask, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                       int32_t SCALE);

} // namespace imaging
