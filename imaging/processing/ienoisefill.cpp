// The noise fill filter. The work picture holds one byte per pixel: 0 and 255 for the picture's
// own values, and markers for pixels filled by earlier passes. The OFF marker g grows after each ON
// pass and the ON marker h shrinks after each OFF pass, so a pixel filled in the current pass still
// reads as its old kind to the tests of that pass, and as its new kind to later passes.
#include "imaging/processing/ienoisefill.h"

#include <algorithm>
#include <bit>
#include <vector>

#include "imaging/container/iebitmap.h"

namespace imaging {

namespace {

constexpr int32_t kMinWindow = 3, kMaxWindow = 5;

// Flips whole bytes, including the unused bits at a row's end; a second call restores them.
void InvertBits(TIEBitmap* b) {
    const int32_t bytes = (b->GetWidth() + 7) / 8;
    for (int32_t y = 0; y < b->GetHeight(); ++y) {
        uint8_t* row = b->GetScanLine(y);
        for (int32_t i = 0; i < bytes; ++i) row[i] = static_cast<uint8_t>(~row[i]);
    }
}

struct TRun {
    int32_t start, end;
};

// Holds the marker picture and the decision tables. The caller sets the pixels through At, then
// calls Run and Resolve in that order before reading them back.
class TNoiseFill {
public:
    TNoiseFill(int32_t w, int32_t h, bool conn, bool strict, int32_t maxWindow)
        : fWork(static_cast<size_t>(w) * static_cast<size_t>(h)), W(w), H(h), fMaxWindow(maxWindow),
          fRuns(static_cast<size_t>(h)) {
        for (int32_t m = kMinWindow; m <= fMaxWindow; ++m) {
            // A ring of side m has 4(m - 1) pixels, so the tables hold 256, 4096 and 65536 entries
            // for sides 3, 4 and 5. Tabulating every mask reduces the test of a window to one
            // lookup.
            const uint32_t entries = 1u << (4 * (m - 1));
            for (int kind = 0; kind < 2; ++kind) {
                auto& t = fTables[m - kMinWindow][kind];
                t.resize(entries);
                for (uint32_t mask = 0; mask < entries; ++mask)
                    t[mask] = IENoiseFillDecision(mask, m, kind == 1, conn, strict) ? 1 : 0;
            }
        }
    }

    uint8_t& At(int32_t x, int32_t y) { return fWork[static_cast<size_t>(y) * W + x]; }

    // One pass; returns the number of windows filled.
    int32_t Pass(bool onFill, bool first) {
        int32_t fills = 0;
        for (int32_t y = 1; y <= H - 2; ++y) {
            // The first pass visits the whole interior and records where ON pixels lie; later
            // passes look only near those runs, and rows without any are skipped.
            if (first) {
                std::vector<TRun>& runs = fRuns[static_cast<size_t>(y)];
                for (int32_t x = 1; x <= W - 2; ++x) {
                    // Recorded before the visit, so a pixel that its own window clears still
                    // counts. Gaps of up to 4 columns are merged: ON pixels at 3 and 7 share a
                    // run, and one at 12 starts another.
                    if (At(x, y) > g) {
                        if (!runs.empty() && x - runs.back().end <= 4) runs.back().end = x;
                        else runs.push_back({x, x});
                    }
                    fills += Visit(x, y, onFill);
                }
                if (!runs.empty()) runs.back().end = W - 2;
                continue;
            }
            int32_t next = 1;  // columns below this one have been visited in this row
            for (const TRun& run : fRuns[static_cast<size_t>(y)]) {
                // Each run is widened by the reach of the largest window, and next stops
                // overlapping ranges from visiting a column twice. With fMaxWindow 5, runs 3..7
                // and one starting at 12 give 1..10 and then a start at 11 instead of 9.
                const int32_t from = std::max({run.start - (fMaxWindow - 2), 1, next});
                const int32_t to = std::min(run.end + fMaxWindow - 2, W - 2);
                for (int32_t x = from; x <= to; ++x) fills += Visit(x, y, onFill);
                next = std::max(next, to + 1);
            }
        }
        return fills;
    }

    // The first pass is an OFF fill and runs even when Iterations is below 1. The second is an ON
    // fill, and from then on the counts of the last two passes choose the kind.
    void Run(int32_t Iterations) {
        std::vector<int32_t> fills;
        bool onFill = false;
        fills.push_back(Pass(onFill, true));
        h = static_cast<uint8_t>(h - 1);
        while (static_cast<int32_t>(fills.size()) < Iterations) {
            const size_t n = fills.size();
            if (n == 1) {
                onFill = true;
            } else {
                // Two empty passes in a row end the work. Otherwise the kind switches if the pass
                // before last filled something, and stays if it did not: counts 12, 0 lead back to
                // OFF, and a further 3 keeps it at OFF.
                if (fills[n - 1] == 0 && fills[n - 2] == 0) break;
                if (fills[n - 2] > 0) onFill = !onFill;
            }
            fills.push_back(Pass(onFill, false));
            if (onFill) g = static_cast<uint8_t>(g + 1);
            else h = static_cast<uint8_t>(h - 1);
            if (g + 1 >= h) break;  // the markers would meet: no pass can tell the kinds apart any more
        }
    }

    // Folds the markers back to 0 and 255. It must run before the result is read as zero or
    // non-zero, because an OFF marker such as 1 would otherwise count as ON.
    void Resolve() {
        for (int32_t y = 1; y <= H - 2; ++y)
            for (int32_t x = 1; x <= W - 2; ++x) {
                uint8_t& v = At(x, y);
                if (v <= g) v = 0;
                else if (v >= h) v = 255;
            }
    }

    std::vector<uint8_t> fWork;
    const int32_t W, H;

private:
    // Tries to fill one window at (x, y), returning 1 if it did. A pixel already of the fill kind
    // is skipped at once.
    int32_t Visit(int32_t x, int32_t y, bool onFill) {
        const uint8_t v = At(x, y);
        if (onFill ? v >= h : v <= g) return 0;
        int32_t s = kMinWindow;
        // Grows the window while its core stays clear. Side 3 needs no check, as its core is the
        // visited pixel itself.
        for (int32_t size = kMinWindow + 1; size <= fMaxWindow; ++size) {
            if (!CoreClear(x, y, size, onFill)) break;
            s = size;
        }
        // The largest clear side is tried first, then the next smaller one: s = 5 tests 5 and 4,
        // while s = 3 tests just 3.
        for (int32_t size = s; size >= std::max(s - 1, kMinWindow); --size) {
            if (fTables[size - kMinWindow][onFill ? 1 : 0][RingMask(x, y, size, onFill)]) {
                Fill(x, y, size, onFill);
                return 1;
            }
        }
        return 0;
    }

    // Reach of the core to either side of the visited pixel, the core being s - 2 wide. Side 3
    // gives 0 and 0, side 4 gives 0 and 1 (the core extends right and down), side 5 gives 1 and 1.
    static int32_t Lo(int32_t s) { return (s - 3) / 2; }
    static int32_t Hi(int32_t s) { return (s - 2) / 2; }

    // The core of a window of side s inside the interior and free of pixels of the fill kind.
    bool CoreClear(int32_t x, int32_t y, int32_t s, bool onFill) {
        const int32_t x0 = x - Lo(s), x1 = x + Hi(s), y0 = y - Lo(s), y1 = y + Hi(s);
        // A core within the interior leaves room for its ring, which may lie on the picture's
        // border but not beyond it.
        if (x0 < 1 || y0 < 1 || x1 > W - 2 || y1 > H - 2) return false;
        for (int32_t yy = y0; yy <= y1; ++yy)
            for (int32_t xx = x0; xx <= x1; ++xx)
                if (onFill ? At(xx, yy) > h : At(xx, yy) < g) return false;
        return true;
    }

    // Packs the ring into bits, clockwise from the top left corner, a set bit meaning ON for both
    // fill kinds. Each side starts at its corner and leaves the next one to the following side, so
    // corners fall on multiples of s - 1, as IENoiseFillDecision expects.
    uint32_t RingMask(int32_t x, int32_t y, int32_t s, bool onFill) {
        const int32_t left = x - Lo(s) - 1, top = y - Lo(s) - 1, side = s - 1;
        uint32_t mask = 0;
        int32_t pos = 0;
        const auto mark = [&](int32_t xx, int32_t yy) {
            const uint8_t v = At(xx, yy);
            // The two comparisons differ so that pixels painted during this pass, which equal h or
            // g, keep their old kind here.
            if (onFill ? v > h : v >= g) mask |= 1u << pos;
            ++pos;
        };
        for (int32_t i = 0; i < side; ++i) mark(left + i, top);                // top, left to right
        for (int32_t i = 0; i < side; ++i) mark(left + side, top + i);         // right, downwards
        for (int32_t i = 0; i < side; ++i) mark(left + side - i, top + side);  // bottom, leftwards
        for (int32_t i = 0; i < side; ++i) mark(left, top + side - i);         // left, upwards
        return mask;
    }

    // Paints the core and leaves the ring untouched.
    void Fill(int32_t x, int32_t y, int32_t s, bool onFill) {
        for (int32_t yy = y - Lo(s); yy <= y + Hi(s); ++yy)
            for (int32_t xx = x - Lo(s); xx <= x + Hi(s); ++xx) {
                uint8_t& v = At(xx, yy);
                if (onFill && v < h) v = h;
                else if (!onFill && v > g) v = g;
            }
    }

    int32_t fMaxWindow;
    uint8_t g = 1, h = 254;
    std::vector<std::vector<TRun>> fRuns;  // per row, recorded by the first pass
    std::vector<uint8_t> fTables[kMaxWindow - kMinWindow + 1][2];  // [side - 3][OFF, ON]
};

} // namespace

bool IENoiseFillDecision(uint32_t mask, int32_t m, bool OnFill, bool ConnectivityCheck, bool StrictOffFill) {
    const int32_t N = 4 * (m - 1);
    // Wraps the index round the ring, so that the corner at 0 finds its left neighbour at N - 1.
    const auto bit = [&](int32_t i) { return ((mask >> (((i % N) + N) % N)) & 1u) != 0; };
    const auto corner = [&](int32_t i) { return i % (m - 1) == 0; };
    int32_t groups = 0;
    int32_t previousSide = N - 1;  // the first side position is compared with the last
    // Counts groups of ON pixels as clear-to-set steps between side positions. Corners are passed
    // over because the side pixels next to a corner touch diagonally even when it is clear. A ring
    // with all sides set has no such step and counts 0.
    for (int32_t i = 1; i < N; ++i) {
        if (corner(i)) continue;
        if (bit(i) && !bit(previousSide)) ++groups;
        previousSide = i;
    }
    int32_t corners = 0;
    for (int32_t i = 0; i < N; i += m - 1) {
        if (!bit(i)) continue;
        ++corners;
        // A corner with both neighbours clear touches no other ring pixel, so it forms a group of
        // its own.
        if (!bit(i - 1) && !bit(i + 1)) ++groups;
    }
    // Keeps the N ring bits; the test on N avoids shifting a 32-bit value by 32.
    const int32_t set = std::popcount(mask & ((N >= 32 ? 0u : (1u << N)) - 1u));
    const int32_t n = OnFill ? set : N - set;
    // T is N - m, one full side short of the ring: 5 of 8, 8 of 12, 11 of 16. Exactly T passes
    // with two ON corners, as for a bump on a straight edge: with m = 3, three ON pixels along one
    // side leave n = 5 for an OFF fill.
    const int32_t T = 3 * m - 4;
    if (ConnectivityCheck && groups > 1) return false;
    // The strict form removes ON cores whose ring is entirely OFF, or which meet the two-corner
    // case.
    if (!OnFill && StrictOffFill) return n == N || (n == T && corners == 2);
    return n > T || (n == T && corners == 2);
}

void IENoiseFillFilter(TIEBitmap* Bitmap, bool ConnectivityCheck, bool StrictOffFill, int32_t Iterations,
                       int32_t MaxWindow, bool InvertImage) {
    if (Bitmap->GetPixelFormat() != TIEPixelFormat::ie1g) return;
    const int32_t W = Bitmap->GetWidth(), H = Bitmap->GetHeight();
    if (W < 3 || H < 3) return;  // no interior
    if (InvertImage) InvertBits(Bitmap);
    TNoiseFill f(W, H, ConnectivityCheck, StrictOffFill, std::clamp(MaxWindow, kMinWindow, kMaxWindow));
    for (int32_t y = 0; y < H; ++y) {
        const uint8_t* row = Bitmap->GetScanLine(y);
        for (int32_t x = 0; x < W; ++x) {
            const bool border = x == 0 || y == 0 || x == W - 1 || y == H - 1;
            // Border pixels enter as OFF whatever their value, and the loop that writes back
            // leaves them out, so the filter does not change them.
            f.At(x, y) = !border && ((row[x >> 3] >> (7 - (x & 7))) & 1) ? 255 : 0;
        }
    }
    f.Run(Iterations);
    f.Resolve();
    for (int32_t y = 1; y <= H - 2; ++y) {
        uint8_t* row = Bitmap->GetScanLine(y);
        for (int32_t x = 1; x <= W - 2; ++x) {
            const auto bit = static_cast<uint8_t>(0x80 >> (x & 7));
            row[x >> 3] = static_cast<uint8_t>(f.At(x, y) != 0 ? (row[x >> 3] | bit) : (row[x >> 3] & ~bit));
        }
    }
    // Undoes the first inversion, which also returns the border and the unused bits to their
    // former values.
    if (InvertImage) InvertBits(Bitmap);
}

} // namespace imaging
