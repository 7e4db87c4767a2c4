/*
 * Traces the selected pixels of a mask into polygon outlines. IEMaskToPolygons enlarges each
 * selected pixel to a block of SCALE x SCALE grid cells, has TGrid mark the cells along the
 * borders, and walks from edge cell to edge cell while TIEChainCode records one character per
 * step. postProcess then shrinks the code back to pixel steps, and the points where the direction
 * changes become the polygon's corners.
 */
#include "imaging/processing/iechaincode.h"

#include <algorithm>

#include "imaging/container/iemask.h"

namespace imaging {

namespace {

// Directions in the order the walk tries them, with their characters.
constexpr TIEPoint kStep[8] = {{1, 0}, {0, -1}, {-1, 0}, {0, 1}, {1, -1}, {-1, -1}, {-1, 1}, {1, 1}};
// Must stay parallel to kStep. The digits count turns of 45 degrees anticlockwise on screen: '0'
// is right, '1' up and right, '2' up.
constexpr char kChar[8] = {'0', '2', '4', '6', '1', '3', '5', '7'};

// Grid cells.
constexpr uint8_t kObject = 0, kBackground = 1, kEdge = 2, kVisited = 3;

bool AllEqual(const std::string& s, size_t from, size_t count) {
    return std::all_of(s.begin() + std::ptrdiff_t(from), s.begin() + std::ptrdiff_t(from + count),
                       [&](char c) { return c == s[from]; });
}

class TGrid {
public:
    TGrid(int32_t w, int32_t h) : w(w), h(h), cells(size_t(w) * size_t(h), kBackground) {}
    // Not range checked, unlike Get; callers keep x and y inside the grid.
    uint8_t& At(int32_t x, int32_t y) { return cells[size_t(y) * size_t(w) + size_t(x)]; }
    // Outside the grid counts as background, so a walk never leaves it.
    uint8_t Get(int32_t x, int32_t y) const {
        return x < 0 || y < 0 || x >= w || y >= h ? kBackground : cells[size_t(y) * size_t(w) + size_t(x)];
    }

    // Marks the object cells that touch the background, in four sweeps. The flag starts set and
    // carries over from line to line and from one sweep to the next.
    void MarkEdges() {
        // With object cells 2..4 in a row, the first sweep marks cell 4 and the second cell 2. The
        // background margin leaves the flag clear at the end of each line, so no mark spills into
        // the next one. The very first visit meets background with the flag set and marks cell (0,
        // 0), which the search for starts passes over by beginning at column 1.
        bool flag = true;
        const auto visit = [&](int32_t x, int32_t y, int32_t passedX, int32_t passedY) {
            if (At(x, y) != kBackground) flag = true;
            else if (flag) {
                At(passedX, passedY) = kEdge;
                flag = false;
            }
        };
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 1; x < w; ++x) visit(x, y, x - 1, y);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = w - 2; x >= 1; --x) visit(x, y, x + 1, y);
        flag = true;
        for (int32_t x = 0; x < w; ++x)
            for (int32_t y = 1; y < h; ++y) visit(x, y, x, y - 1);
        for (int32_t x = 0; x < w; ++x)
            for (int32_t y = h - 2; y >= 1; --y) visit(x, y, x, y + 1);
    }

    const int32_t w, h;

private:
    std::vector<uint8_t> cells;
};

} // namespace

TIEChainCode::TIEChainCode(int32_t aSCALE) : SCALE(aSCALE) { fCode.reserve(size_t(fLength)); }

void TIEChainCode::add(char c) {
    fCode.push_back(c);
    // Doubles the reserved capacity just before the length reaches it.
    if (alength() >= fLength - 1) {
        fLength *= 2;
        fCode.reserve(size_t(fLength));
    }
}

// A straight side of n pixels takes SCALE x n - 1 steps between its end cells, so whole groups of
// SCALE equal characters become one and a remaining group of SCALE - 1 is dropped. With SCALE 3, a
// side of 2 pixels gives "00000", which becomes "0". The whole group must be tested first, or the
// shorter test would swallow it.
TIEChainCode TIEChainCode::postProcess() const {
    TIEChainCode out(SCALE);
    const size_t n = fCode.size();
    // A scale of 0 or below would advance by nothing (or backwards): such a code is kept as it is.
    const size_t s = size_t(std::max(SCALE, 1));
    for (size_t pos = 0; pos < n;) {
        if (pos + s - 1 < n && AllEqual(fCode, pos, s)) {
            out.add(fCode[pos]);
            pos += s;
        } else if (s >= 2 && pos + s - 2 < n && AllEqual(fCode, pos, s - 1)) {
            pos += s - 1;
        } else {
            out.add(fCode[pos]);
            pos += 1;
        }
    }
    return out;
}

TIEPoint IEChainCodeStep(char c) {
    for (int i = 0; i < 8; ++i)
        if (kChar[i] == c) return kStep[i];
    return TIEPoint{};
}

std::vector<TIEPoint> IEMaskToPolygons(const TIEMask& Mask, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                       int32_t SCALE) {
    std::vector<TIEPoint> polygons;
    if (SCALE < 1 || x2 < x1 || y2 < y1) return polygons;
    // Computed in 64 bits so that oversized grids are detected before narrowing. The extra 4
    // leaves a margin of two background cells on each side.
    const int64_t gw = int64_t{SCALE} * (int64_t{x2} - x1 + 1) + 4, gh = int64_t{SCALE} * (int64_t{y2} - y1 + 1) + 4;
    if (gw > INT32_MAX || gh > INT32_MAX) return polygons;
    TGrid grid(static_cast<int32_t>(gw), static_cast<int32_t>(gh));
    for (int32_t y = y1; y <= y2; ++y)
        for (int32_t x = x1; x <= x2; ++x) {
            if (Mask.GetPixel(x, y) == 0) continue;
            // With SCALE 3 the pixel at x1 covers the columns 2..4.
            const int32_t cx = SCALE * (x - x1) + 2, cy = SCALE * (y - y1) + 2;
            for (int32_t j = 0; j < SCALE; ++j)
                for (int32_t i = 0; i < SCALE; ++i) grid.At(cx + i, cy + j) = kObject;
        }
    grid.MarkEdges();

    int32_t startRow = 0;
    for (;;) {
        int32_t sx = -1, sy = -1;
        for (int32_t y = startRow; y < grid.h && sx < 0; ++y)
            for (int32_t x = 1; x < grid.w; ++x)
                if (grid.At(x, y) == kEdge) {
                    sx = x, sy = y;
                    break;
                }
        if (sx < 0) break;
        // Walks only turn edge cells into visited ones, so the rows above stay free of starts.
        startRow = sy;
        grid.At(sx, sy) = kVisited;
        const TIEPoint start{(sx - 2) / SCALE + x1, (sy - 2) / SCALE + y1};
        TIEChainCode code(SCALE);
        // The 4 is an index into kStep, not a character. It points up and right, into a row
        // without edge cells left, so the first step comes from the search over all directions.
        int32_t cx = sx, cy = sy, last = 4;
        const auto stepTo = [&](int d) {
            cx += kStep[d].X, cy += kStep[d].Y;
            grid.At(cx, cy) = kVisited;
            code.add(kChar[d]);
        };
        for (;;) {
            // Going straight on is preferred to the fixed order of directions. Cells are marked as
            // visited on entry, so the walk cannot repeat one and must end.
            if (grid.Get(cx + kStep[last].X, cy + kStep[last].Y) == kEdge) stepTo(last);
            int found = -1;
            for (int d = 0; d < 8 && found < 0; ++d)
                if (grid.Get(cx + kStep[d].X, cy + kStep[d].Y) == kEdge) found = d;
            if (found < 0) break;
            stepTo(found);
            last = found;
        }
        // Close the outline when it ends next to where it began.
        for (int d = 0; d < 8; ++d)
            if (sx - cx == kStep[d].X && sy - cy == kStep[d].Y) code.add(kChar[d]);

        const TIEChainCode reduced = code.postProcess();
        const std::string& c = reduced.code();
        polygons.push_back(kPolygonSeparator);
        TIEPoint p = start;
        for (size_t i = 0; i < c.size(); ++i) {
            // Keeps the first point, the last and each turn: "0022" from (0, 0) gives (0, 0), (2,
            // 0) and (2, -1). A code reduced to nothing leaves only its separator.
            if (i == 0 || i + 1 == c.size() || c[i] != c[i - 1]) polygons.push_back(p);
            const TIEPoint step = IEChainCodeStep(c[i]);
            p.X += step.X, p.Y += step.Y;
        }
    }
    // Closes the last polygon; a mask with nothing selected returns just this separator, while
    // rejected arguments return an empty list.
    polygons.push_back(kPolygonSeparator);
    return polygons;
}

} // namespace imaging
