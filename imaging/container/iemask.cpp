/*
 * Holds a selection as a bottom-up bitmap, one bit or one byte per pixel, plus two cached facts:
 * the inclusive box fX1, fY1 .. fX2, fY2 and the flag fFull. AllocateBits only sets the geometry;
 * zeroed storage appears with the first GetBits call. Rectangles, ellipses and polygons are broken
 * into horizontal runs that FillSpan clips and writes, while the shape methods maintain the box
 * themselves. SyncRect and SyncFull rebuild the cached facts from the pixels, for operations that
 * cannot keep them up to date on the way.
 */
#include "imaging/container/iemask.h"

#include "imaging/container/iebits.h"
#include "platform/rtl/arith.h"

#include <algorithm>
#include <cstring>

namespace imaging {

namespace {

// The leftmost pixel of a byte is its highest bit: x = 10 lies in byte 1 with mask 0x80 >> 2 =
// 0x20.
constexpr uint8_t BitOf(int32_t x) { return static_cast<uint8_t>(0x80 >> (x & 7)); }

// Sets or clears bits x1 .. x2 of a 1-bit row.
void SetBitRange(uint8_t* row, int32_t x1, int32_t x2, bool on) {
    for (int32_t x = x1; x <= x2;) {
        // Writes a whole byte when all its eight pixels are in the range. For 6 .. 17, bits 6 and
        // 7 go singly, 8 .. 15 as one byte, then 16 and 17 singly. A range with x2 < x1 writes
        // nothing.
        if ((x & 7) == 0 && x + 7 <= x2) {
            row[x >> 3] = on ? 0xFF : 0x00;
            x += 8;
            continue;
        }
        if (on) row[x >> 3] |= BitOf(x);
        else row[x >> 3] &= static_cast<uint8_t>(~BitOf(x));
        ++x;
    }
}

} // namespace

TIEMask::TIEMask() = default;
TIEMask::~TIEMask() = default;

void TIEMask::AllocateBits(int32_t width, int32_t height, int32_t bitsperpixel) {
    // Has to come first, since it also zeroes the sizes set below.
    FreeBits();
    fWidth = std::max(width, 0);
    fHeight = std::max(height, 0);
    fBitsperpixel = bitsperpixel;
    fRowlen = IERowLength(fWidth, bitsperpixel, 32);
    EmptyBox();
    fFull = false;
}

void TIEMask::FreeBits() {
    fBits.reset();
    fTmpBmp.clear();
    fTmpBmpWidth = fTmpBmpHeight = 0;
    fWidth = fHeight = fBitsperpixel = 0;
    fRowlen = 0;
}

uint8_t* TIEMask::GetBits() {
    // No storage is made for a mask without area, so the result, and that of GetScanLine, can be
    // null.
    const int64_t size = fRowlen * fHeight;
    if (!fBits && size > 0) fBits = std::make_unique<uint8_t[]>(static_cast<size_t>(size));  // cleared: nothing selected
    return fBits.get();
}

uint8_t* TIEMask::GetScanLine(int32_t Row) {
    uint8_t* bits = GetBits();
    // Rows are stored bottom row first: in a mask of height 5, row 0 starts 4 row lengths in and
    // row 4 at the beginning. Row is not checked here.
    return bits == nullptr ? nullptr : bits + (int64_t{fHeight} - 1 - Row) * fRowlen;
}

int32_t TIEMask::GetPixel(int32_t x, int32_t y) const {
    if (!fBits || x < 0 || y < 0 || x >= fWidth || y >= fHeight) return 0;
    const uint8_t* row = ConstRow(y);
    // Gives the bit in its place, not 1: a selected x = 10 returns 0x20. Compare the result with
    // 0. Missing storage reads as unselected and is not allocated.
    if (fBitsperpixel == 1) return row[x >> 3] & BitOf(x);
    return row[x];
}

bool TIEMask::IsPointInside(int32_t x, int32_t y) const { return fBits && GetPixel(x, y) != 0; }

void TIEMask::SetPixel(int32_t x, int32_t y, int32_t Alpha) {
    if (x < 0 || y < 0 || x >= fWidth || y >= fHeight) return;
    // Clearing a pixel does not shrink the box, so the box may be larger than the selection until
    // SyncRect runs.
    if (Alpha != 0) ExtendBox(x, y);
    UpdateFull(Alpha);
    uint8_t* row = GetScanLine(y);
    if (fBitsperpixel == 1) SetBitRange(row, x, x, Alpha != 0);
    else row[x] = static_cast<uint8_t>(Alpha);
}

void TIEMask::Fill(int32_t Alpha) {
    // Writes Alpha as a byte pattern over whole rows, padding included; on a 1-bit mask only 0 and
    // 255 therefore give uniform pixels. The box is not changed here.
    if (uint8_t* bits = GetBits()) std::memset(bits, static_cast<uint8_t>(Alpha), static_cast<size_t>(fRowlen * fHeight));
    fFull = Alpha == 255;
}

void TIEMask::Empty() {
    if (fBits) Fill(0);
    EmptyBox();
}

// The left and top get a marker and the right and bottom 0, ready for the min and max merges that
// extend the box.
void TIEMask::EmptyBox() {
    fX1 = fY1 = kEmptyX1;
    fX2 = fY2 = 0;
}

void TIEMask::ExtendBox(int32_t x, int32_t y) {
    fX1 = std::min(fX1, x);
    fY1 = std::min(fY1, y);
    fX2 = std::max(fX2, x);
    fY2 = std::max(fY2, y);
    ClampBox();
}

void TIEMask::ClampBox() {
    // An empty box keeps its marker values; clamping would turn them into ordinary coordinates.
    if (IsEmpty()) return;
    // The limit of at least 0 keeps the bounds valid for std::clamp when the mask has no width or
    // height.
    const int32_t mx = std::max(fWidth - 1, 0), my = std::max(fHeight - 1, 0);
    fX1 = std::clamp(fX1, 0, mx);
    fY1 = std::clamp(fY1, 0, my);
    fX2 = std::clamp(fX2, 0, mx);
    fY2 = std::clamp(fY2, 0, my);
}

// Painting can only take the full flag away. Whether a mask has become full takes a scan by
// SyncFull, or a Fill with 255.
void TIEMask::UpdateFull(int32_t Alpha) {
    const bool selectsFully = fBitsperpixel == 1 ? Alpha != 0 : Alpha == 255;
    if (!selectsFully) fFull = false;
}

// Both ends are inclusive, and the result is the number of pixels written after clipping: -5 .. 9
// on a wide enough row writes 0 .. 9 and returns 10. The box is the caller's task.
int64_t TIEMask::FillSpan(int32_t y, int32_t x1, int32_t x2, int32_t Alpha) {
    // Rows outside the mask are skipped: a shape reaching past an edge selects only its own pixels.
    if (y < 0 || y >= fHeight) return 0;
    x1 = std::max(x1, 0);
    x2 = std::min(x2, fWidth - 1);
    if (x2 < x1) return 0;
    UpdateFull(Alpha);
    uint8_t* row = GetScanLine(y);
    if (fBitsperpixel == 1) SetBitRange(row, x1, x2, Alpha != 0);
    else std::memset(row + x1, static_cast<uint8_t>(Alpha), static_cast<size_t>(x2 - x1 + 1));
    return int64_t{x2} - x1 + 1;
}

void TIEMask::SetRectangle(const TRect& Rect, int32_t Alpha) {
    SetRectangle(Rect.Left, Rect.Top, Rect.Right, Rect.Bottom, Alpha);
}

// The right and bottom edges belong to the rectangle, unlike those of a polygon. The rows are
// limited before the loop, so a huge rectangle costs no more than the mask's height.
void TIEMask::SetRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t Alpha) {
    for (int32_t y = std::max(y1, 0), last = std::min(y2, fHeight - 1); y <= last; ++y) FillSpan(y, x1, x2, Alpha);
    if (x1 < fX1) fX1 = std::max(0, x1);
    if (x2 > fX2) fX2 = std::min(fWidth - 1, x2);
    if (y1 < fY1) fY1 = std::max(0, y1);
    if (y2 > fY2) fY2 = std::min(fHeight - 1, y2);
}

void TIEMask::SetEllipse(int32_t CenterX, int32_t CenterY, int32_t Width, int32_t Height, int32_t Alpha) {
    // Halves are whole numbers and the centre column is added, so widths 6 and 7 both give rx = 3
    // and 7 columns. The 64-bit type also protects the sums with the centre from overflow.
    const int64_t rx = Width / 2, ry = Height / 2;
    fX1 = static_cast<int32_t>(std::max<int64_t>(0, std::min<int64_t>(CenterX - rx, fX1)));
    fY1 = static_cast<int32_t>(std::max<int64_t>(0, std::min<int64_t>(CenterY - ry, fY1)));
    fX2 = static_cast<int32_t>(std::min<int64_t>(fWidth - 1, std::max<int64_t>(CenterX + rx, fX2)));
    fY2 = static_cast<int32_t>(std::min<int64_t>(fHeight - 1, std::max<int64_t>(CenterY + ry, fY2)));
    // One computed point serves four quadrants: a run from -x to +x on the row y below the centre
    // and the same run y above it. Clamping keeps far-off values within int32_t before FillSpan
    // clips them to the mask.
    auto spans = [&](int64_t x, int64_t y) {
        const auto left = static_cast<int32_t>(std::clamp<int64_t>(CenterX - x, INT32_MIN, INT32_MAX));
        const auto right = static_cast<int32_t>(std::clamp<int64_t>(CenterX + x, INT32_MIN, INT32_MAX));
        FillSpan(static_cast<int32_t>(std::clamp<int64_t>(CenterY + y, INT32_MIN, INT32_MAX)), left, right, Alpha);
        FillSpan(static_cast<int32_t>(std::clamp<int64_t>(CenterY - y, INT32_MIN, INT32_MAX)), left, right, Alpha);
    };
    if (rx == 0 && ry == 0) {  // the midpoint steps would never advance: a point
        spans(0, 0);
        return;
    }
    const int64_t twoRx2 = 2 * rx * rx, twoRy2 = 2 * ry * ry;
    // Region 1: the flat part, one row after the other.
    int64_t x = rx, y = 0;
    // The error is ry² x² + rx² y² - rx² ry², 0 on the curve. xChange is what moving x inward adds
    // to it, yChange what the next y adds, so no squares are computed in the loops.
    int64_t xChange = ry * ry * (1 - 2 * rx), yChange = rx * rx, error = 0;
    // These follow 2 ry² x and 2 rx² y; where they cross, the outline's slope passes the point at
    // which the other coordinate should become the stepping one.
    int64_t stopX = twoRy2 * rx, stopY = 0;
    while (stopX >= stopY) {
        spans(x, y);
        ++y;
        stopY += twoRx2;
        error += yChange;
        yChange += twoRx2;
        // True when moving x inward brings the error closer to 0. With rx = 3 and ry = 2, the
        // error after row 0 is 9 and xChange is -20, so 18 - 20 < 0 and x stays 3 for row 1.
        if (2 * error + xChange > 0) {
            --x;
            stopX -= twoRy2;
            error += xChange;
            xChange += twoRy2;
        }
    }
    // Region 2: the steep part, one column after the other.
    x = 0;
    // Starts again from the top of the ellipse and walks towards the place where the first loop
    // stopped.
    y = ry;
    xChange = ry * ry;
    yChange = rx * rx * (1 - 2 * ry);
    error = 0;
    stopX = 0;
    stopY = twoRx2 * ry;
    while (stopY >= stopX) {
        // The same row is written again, wider, while y stays. For rx = 3 and ry = 2 the rows end
        // up 3, 7, 7, 7 and 3 pixels wide.
        spans(x, y);
        ++x;
        stopX += twoRy2;
        error += xChange;
        xChange += twoRy2;
        if (2 * error + yChange > 0) {
            --y;
            stopY -= twoRx2;
            error += yChange;
            yChange += twoRx2;
        }
    }
}

void TIEMask::DrawPolygon(int32_t Alpha, const TIEPoint* SelPoly, int32_t SelPolyCount) {
    int32_t start = 0;
    for (int32_t i = 0; i <= SelPolyCount; ++i) {
        // The end of the array acts as a last break and is tested first, so no point past it is
        // read. With 9 entries and a break at index 4, the polygons are 0 .. 3 and 5 .. 8;
        // neighbouring breaks give no polygon.
        if (i == SelPolyCount || SelPoly[i].X == kPolygonBreak) {
            if (i > start) FillPolygon(Alpha, SelPoly + start, i - start);
            start = i + 1;
        }
    }
    // Done once at the end, because several polygons may fill the mask together even if none does
    // alone.
    SyncFull();
}

namespace {

struct TPolyEdge {
    int64_t x;       // column on the current row
    int64_t dx, dy;  // dy > 0
    int64_t error;
    int32_t endRow;  // the edge is dropped on this row
};

// Moves an edge k rows down by the integer digital differential analyser: each row x += dx div dy
// and error += 2 (dx mod dy), with one more step of x (and 2 dy off the error) whenever the error
// leaves -dy .. dy. The count of those extra steps after k rows has a closed form, so a jump of
// many rows costs no more than one.
void Advance(TPolyEdge& e, int64_t k) {
    if (k <= 0) return;
    // The remainder takes the sign of dx, hence the two cases below. 128 bits are needed because k
    // and the remainder can both approach 2 ^ 32, and twice their product exceeds 64 bits.
    const __int128 r = e.dx % e.dy, dy = e.dy;
    const __int128 total = e.error + 2 * k * r;  // the error without corrections
    __int128 steps = 0;
    // The division is rounded up. For dx = 7, dy = 3 the remainder is 1; three rows at once give
    // total 6, one extra step, x + 3 * 2 + 1 = x + 7 and error 0, the same as three single rows.
    if (r >= 0 && total > dy) steps = (total - dy + 2 * dy - 1) / (2 * dy);            // error kept in (-dy, dy]
    else if (r < 0 && total < -dy) steps = -((-total - dy + 2 * dy - 1) / (2 * dy));  // error kept in [-dy, dy)
    e.x += static_cast<int64_t>(k * (e.dx / e.dy) + steps);
    e.error = static_cast<int64_t>(total - 2 * dy * steps);
}

// Orders the active edges by column, then by slope.
bool EdgeBefore(const TPolyEdge& a, const TPolyEdge& b) {
    if (a.x != b.x) return a.x < b.x;
    // Compares dx / dy without dividing, which is valid because dy > 0. Two edges leaving the same
    // corner share a column, and the one running further left has to come first.
    return a.dx * b.dy < b.dx * a.dy;
}

} // namespace

int64_t TIEMask::FillPolygon(int32_t Alpha, const TIEPoint* Points, int32_t Count) {
    if (Alpha != 0 && Count > 0) {
        for (int32_t i = 0; i < Count; ++i) {
            const TIEPoint& p = Points[i];
            fX1 = std::min(fX1, p.X);
            fY1 = std::min(fY1, p.Y);
            // The rectangle with corners (2, 3) and (6, 7) therefore gets the box 2 .. 5 by 3 ..
            // 6, matching the 16 pixels that the rows below write.
            if (p.X > fX2) fX2 = p.X - 1;  // right and bottom edges are not filled
            if (p.Y > fY2) fY2 = p.Y - 1;
        }
        ClampBox();
    }
    int32_t minY = INT32_MAX, maxY = INT32_MIN;
    for (int32_t i = 0; i < Count; ++i) {
        minY = std::min(minY, Points[i].Y);
        maxY = std::max(maxY, Points[i].Y);
    }
    // Edges ordered by their upper row.
    std::vector<std::pair<int32_t, TPolyEdge>> edges;
    for (int32_t i = 0; i < Count; ++i) {
        // The index wraps round, so the last point is joined to the first and the caller need not
        // repeat it.
        TIEPoint a = Points[i], b = Points[(i + 1) % Count];
        // A horizontal edge bounds no run on a row, and leaving it out guarantees dy > 0, which
        // Advance divides by.
        if (a.Y == b.Y) continue;
        if (a.Y > b.Y) std::swap(a, b);
        edges.push_back({a.Y, TPolyEdge{a.X, int64_t{b.X} - a.X, int64_t{b.Y} - a.Y, 0, b.Y}});
    }
    std::stable_sort(edges.begin(), edges.end(), [](const auto& l, const auto& r) { return l.first < r.first; });
    int64_t written = 0;
    std::vector<TPolyEdge> active;
    size_t next = 0;
    // Rows above the mask are not walked: the edges crossing its first row jump there at once
    // (to one step before it; the loop takes the last step).
    const int64_t firstRow = std::max<int64_t>(minY, 0);
    for (; next < edges.size() && edges[next].first < firstRow; ++next) {
        TPolyEdge e = edges[next].second;
        // An edge ending on the first row is already finished there, since its end row is
        // excluded.
        if (e.endRow <= firstRow) continue;
        Advance(e, firstRow - edges[next].first - 1);
        active.push_back(e);
    }
    // Nothing below the last row of the mask can be written.
    const int64_t lastRow = std::min<int64_t>(maxY, int64_t{fHeight} - 1);
    for (int64_t row = firstRow; Count > 0 && row <= lastRow; ++row) {
        // The order matters: ended edges go first, the remaining ones step down, and new ones join
        // last, already on their starting column. At a corner where one edge ends and the next
        // begins, just one of them counts, which keeps the number of crossings even.
        std::erase_if(active, [row](const TPolyEdge& e) { return e.endRow == row; });
        for (TPolyEdge& e : active) Advance(e, 1);
        for (; next < edges.size() && edges[next].first == row; ++next) active.push_back(edges[next].second);
        std::stable_sort(active.begin(), active.end(), EdgeBefore);
        // The area between the first and second crossing is inside, between the second and third
        // outside, and so on: columns 2, 5, 8 and 12 fill 2 .. 4 and 8 .. 11. Overlapping parts of
        // one polygon can thus leave holes.
        for (size_t k = 0; k + 1 < active.size(); k += 2) {
            const int64_t x1 = std::max<int64_t>(active[k].x, INT32_MIN);
            const int64_t x2 = std::min<int64_t>(active[k + 1].x - 1, INT32_MAX);
            if (x2 >= x1) written += FillSpan(static_cast<int32_t>(row), static_cast<int32_t>(x1), static_cast<int32_t>(x2), Alpha);
        }
    }
    if (written == 0) EmptyBox();
    return written;
}

void TIEMask::SyncRect() {
    // Starting from an empty box lets it shrink; ExtendBox alone can only enlarge it.
    EmptyBox();
    if (!fBits) return;
    for (int32_t y = 0; y < fHeight; ++y) {
        const uint8_t* row = ConstRow(y);
        for (int32_t x = 0; x < fWidth; ++x) {
            const bool on = fBitsperpixel == 1 ? (row[x >> 3] & BitOf(x)) != 0 : row[x] != 0;
            if (on) ExtendBox(x, y);
        }
    }
}

void TIEMask::SyncFull() {
    fFull = false;
    if (!fBits || fWidth < 1 || fHeight < 1) return;
    for (int32_t y = 0; y < fHeight; ++y) {
        const uint8_t* row = ConstRow(y);
        if (fBitsperpixel == 1) {
            // Full bytes are compared at once and the remaining pixels one by one, so padding bits
            // do not matter: a width of 21 checks 2 bytes and then x = 16 .. 20.
            const int32_t whole = fWidth / 8;
            for (int32_t i = 0; i < whole; ++i)
                if (row[i] != 0xFF) return;
            for (int32_t x = whole * 8; x < fWidth; ++x)
                if ((row[x >> 3] & BitOf(x)) == 0) return;
        } else {
            for (int32_t x = 0; x < fWidth; ++x)
                if (row[x] != 255) return;
        }
    }
    fFull = true;
}

void TIEMask::Negative(int32_t MaxVal) {
    if (IsEmpty()) return;
    fFull = false;
    // Rebuilt during the pass from the pixels that end up selected.
    EmptyBox();
    for (int32_t y = 0; y < fHeight; ++y) {
        uint8_t* row = GetScanLine(y);
        for (int32_t x = 0; x < fWidth; ++x) {
            if (fBitsperpixel == 1) {
                const bool on = (row[x >> 3] & BitOf(x)) != 0;
                const bool set = !on && MaxVal != 0;
                SetBitRange(row, x, x, set);
                if (set) ExtendBox(x, y);
            } else {
                // Partial selection is not mirrored: with MaxVal 255 the values 0, 100 and 255
                // become 255, 0 and 0.
                row[x] = row[x] != 0 ? 0 : static_cast<uint8_t>(MaxVal);
                if (row[x] != 0) ExtendBox(x, y);
            }
        }
    }
}

void TIEMask::Intersect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if (!IsEmpty()) {
        // Pixels outside the box count as unselected, so clearing within it is enough. The given
        // corners are inclusive.
        for (int32_t y = fY1; y <= fY2; ++y) {
            uint8_t* row = GetScanLine(y);
            for (int32_t x = fX1; x <= fX2; ++x) {
                if (x >= x1 && x <= x2 && y >= y1 && y <= y2) continue;
                if (fBitsperpixel == 1) SetBitRange(row, x, x, false);
                else row[x] = 0;
            }
        }
    }
    SyncRect();
    SyncFull();
}

void TIEMask::TranslateBitmap(int32_t& ox, int32_t& oy, bool CutSel) {
    // The box can be empty although pixels are set, for instance after Fill, so it is looked up in
    // the bitmap before giving up.
    if (IsEmpty()) SyncRect();
    if (IsEmpty()) return;
    if (CutSel) {
        // Cutting trims the box to the pixels that will still be visible: with width 100, box 80
        // .. 95 and ox = 10, fX2 becomes 89 and columns 80 .. 89 move to 90 .. 99.
        if (int64_t{ox} + fX1 < 0) fX1 = -ox;
        if (int64_t{ox} + fX2 >= fWidth) fX2 = fWidth - 1 - ox;
        if (int64_t{oy} + fY1 < 0) fY1 = -oy;
        if (int64_t{oy} + fY2 >= fHeight) fY2 = fHeight - 1 - oy;
    } else {
        // Without cutting, the distance is shortened and handed back to the caller: the same box
        // and ox = 10 give ox = 99 - 95 = 4.
        if (int64_t{ox} + fX1 < 0) ox = -fX1;
        if (int64_t{ox} + fX2 >= fWidth) ox = fWidth - 1 - fX2;
        if (int64_t{oy} + fY1 < 0) oy = -fY1;
        if (int64_t{oy} + fY2 >= fHeight) oy = fHeight - 1 - fY2;
    }
    if (ox == 0 && oy == 0) return;
    if (fBitsperpixel == 1) {
        if (fX2 < fX1 || fY2 < fY1) {
            Empty();
            return;
        }
        const int32_t w = fX2 - fX1 + 1, h = fY2 - fY1 + 1;
        // The selection is saved, one byte per pixel, before the bitmap is cleared, because source
        // and target may overlap.
        std::vector<uint8_t> box(static_cast<size_t>(int64_t{w} * h));
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) box[static_cast<size_t>(int64_t{y} * w + x)] = GetPixel(fX1 + x, fY1 + y) != 0;
        Fill(0);
        for (int32_t y = 0; y < h; ++y) {
            const int64_t ty = int64_t{fY1} + oy + y;
            if (ty < 0 || ty >= fHeight) continue;
            uint8_t* row = GetScanLine(static_cast<int32_t>(ty));
            for (int32_t x = 0; x < w; ++x) {
                const int64_t tx = int64_t{fX1} + ox + x;
                if (tx >= 0 && tx < fWidth && box[static_cast<size_t>(int64_t{y} * w + x)] != 0)
                    SetBitRange(row, static_cast<int32_t>(tx), static_cast<int32_t>(tx), true);
            }
        }
    } else {
        // Copied whole for the same overlap; only the pixels in the box are written back, and Fill
        // also takes the full flag away.
        const std::vector<uint8_t> copy(GetBits(), GetBits() + fRowlen * fHeight);
        Fill(0);
        for (int32_t y = std::max(fY1, 0); y <= std::min(fY2, fHeight - 1); ++y) {
            const int64_t ty = int64_t{y} + oy;
            if (ty < 0 || ty >= fHeight) continue;
            const uint8_t* src = copy.data() + (int64_t{fHeight} - 1 - y) * fRowlen;
            uint8_t* dst = GetScanLine(static_cast<int32_t>(ty));
            for (int32_t x = std::max(fX1, 0); x <= std::min(fX2, fWidth - 1); ++x) {
                const int64_t tx = int64_t{x} + ox;
                if (tx >= 0 && tx < fWidth) dst[tx] = src[x];
            }
        }
    }
    // Runs after the pixels were placed, since the loops above still need the box at its old
    // position.
    auto moved = [](int32_t v, int32_t d, int32_t limit) {
        return static_cast<int32_t>(std::clamp<int64_t>(int64_t{v} + d, 0, std::max(limit - 1, 0)));
    };
    fX1 = moved(fX1, ox, fWidth);
    fX2 = moved(fX2, ox, fWidth);
    fY1 = moved(fY1, oy, fHeight);
    fY2 = moved(fY2, oy, fHeight);
}

void TIEMask::Resize(int32_t NewWidth, int32_t NewHeight) {
    NewWidth = std::max(NewWidth, 0);
    NewHeight = std::max(NewHeight, 0);
    const int64_t newRowlen = IERowLength(NewWidth, fBitsperpixel, 32);
    if (fBits) {
        auto bits = std::make_unique<uint8_t[]>(static_cast<size_t>(newRowlen * NewHeight));
        const int32_t rows = std::min(fHeight, NewHeight);
        const int64_t bytes = std::min(fRowlen, newRowlen);
        // Row y keeps its number but not its offset, because offsets count from the bottom row.
        // The picture stays anchored at the top left, and added rows are zero from the allocation.
        for (int32_t y = 0; y < rows; ++y)
            std::memcpy(bits.get() + (int64_t{NewHeight} - 1 - y) * newRowlen, ConstRow(y), static_cast<size_t>(bytes));
        // The padding of the old rows (which Fill writes too) is not part of the picture.
        if (NewWidth > fWidth) {
            const int32_t oldWidth = fWidth;
            for (int32_t y = 0; y < rows; ++y) {
                uint8_t* row = bits.get() + (int64_t{NewHeight} - 1 - y) * newRowlen;
                if (fBitsperpixel == 1) SetBitRange(row, oldWidth, NewWidth - 1, false);
                else std::memset(row + oldWidth, 0, static_cast<size_t>(NewWidth - oldWidth));
            }
        }
        fBits = std::move(bits);
    }
    // Added pixels are unselected, so a mask that grows is no longer full.
    if (NewWidth > fWidth || NewHeight > fHeight) fFull = false;
    fRowlen = newRowlen;
    fWidth = NewWidth;
    fHeight = NewHeight;
    if (fX1 < fX2) {
        fX2 = std::min(fX2, fWidth - 1);
        fY2 = std::min(fY2, fHeight - 1);
        if (fX1 > fX2 || fY1 > fY2 || fX2 < 0 || fY2 < 0) EmptyBox();
    }
}

std::unique_ptr<TIEMask> TIEMask::CreateResampledMask(int32_t NewWidth, int32_t NewHeight) const {
    auto result = std::make_unique<TIEMask>();
    result->AllocateBits(NewWidth, NewHeight, fBitsperpixel);
    // Returned without pixels, which also avoids dividing by a size of 0 below.
    if (NewWidth < 1 || NewHeight < 1) return result;
    if (fBits) {
        for (int32_t y = 0; y < NewHeight; ++y) {
            // Picks the nearest source row at or before the exact place, in 64 bits: from 100 to
            // 250 rows, row 249 reads 24900 / 250 = 99, still inside the source.
            const auto sy = static_cast<int32_t>(int64_t{y} * fHeight / NewHeight);
            uint8_t* row = result->GetScanLine(y);
            for (int32_t x = 0; x < NewWidth; ++x) {
                const int32_t v = GetPixel(static_cast<int32_t>(int64_t{x} * fWidth / NewWidth), sy);
                if (fBitsperpixel == 1) SetBitRange(row, x, x, v != 0);
                else row[x] = static_cast<uint8_t>(v);
            }
        }
    }
    if (!IsEmpty() && fWidth > 0 && fHeight > 0) {
        const double rx = static_cast<double>(fWidth) / NewWidth, ry = static_cast<double>(fHeight) / NewHeight;
        result->fX1 = platform::Trunc32(fX1 / rx);
        result->fY1 = platform::Trunc32(fY1 / ry);
        result->fX2 = platform::Trunc32(fX2 / rx);
        result->fY2 = platform::Trunc32(fY2 / ry);
    }
    // Can be carried over because the new pixels are plain copies of old ones, without blending.
    result->fFull = fFull;
    return result;
}

void TIEMask::Assign(const TIEMask* Source) {
    if (Source == nullptr || Source == this) return;
    // Gives both masks the same row length, so the pixels can be copied as one block. It also
    // resets the box and the flag, which is why those are copied afterwards. A source without
    // storage leaves this mask without it too.
    AllocateBits(Source->fWidth, Source->fHeight, Source->fBitsperpixel);
    if (Source->fBits) std::memcpy(GetBits(), Source->fBits.get(), static_cast<size_t>(fRowlen * fHeight));
    fX1 = Source->fX1;
    fY1 = Source->fY1;
    fX2 = Source->fX2;
    fY2 = Source->fY2;
    fFull = Source->fFull;
}

} // namespace imaging
