#include "imaging/container/ieareacolours.h"

#include "imaging/container/iebitmap.h"
#include "imaging/container/iehash1.h"
#include "imaging/container/ienearestcolour.h"
#include "imaging/container/iepalettemap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>

namespace imaging {

namespace {

constexpr uint32_t Packed(TRGB c) { return uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b; }
constexpr TRGB Unpacked(uint32_t v) { return TRGB{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)}; }

// A row of the picture copied out: a picture held in a file keeps only its last row mapped.
void CopyRow(TIEBitmap& Picture, int32_t Y, std::vector<TRGB>& Row) {
    std::memcpy(Row.data(), Picture.GetScanLine(Y), Row.size() * sizeof(TRGB));
}

// How far (in levels of any channel) a pixel's colour may lie from the nearest colour of the areas
// for a mix of those colours to show it (the edges between close flat colours): pixels further off
// (a white grid's lines between dark cells) need entries of their own.
constexpr int32_t kAreaReach = 24;
// The most entries of a palette whose areas' colours never give way to pixels far off: a picture
// written at 4 bits or fewer is posterised, and shows its areas' colours (a yellow patch among a
// few edges keeps its entry).
constexpr int32_t kMostPosterised = 16;
// How many times their share of the picture's pixels the pixels far off may take of the entries:
// they spread over many colours (a white line blended into each cell beside it), where a colour of
// areas is one.
constexpr int64_t kFarShare = 3;

// Colours counted as (pixels covered, packed colour): most covering first; equal ones by colour, so
// that the palette does not depend on the order of a hash table.
bool MostCoveringFirst(const std::pair<int64_t, uint32_t>& a, const std::pair<int64_t, uint32_t>& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
}

// How many pixels that show (by Shown, as IEAreaColours takes it) lie further than kAreaReach from
// every colour of Counted (sorted MostCoveringFirst); -1 when GoOn ends the pass.
int64_t PixelsFarFrom(TIEBitmap& Picture, TIEBitmap* Shown, const std::vector<std::pair<int64_t, uint32_t>>& Counted,
                      const std::function<bool(double)>& GoOn) {
    std::vector<TRGB> colours;
    for (const auto& entry : Counted) colours.push_back(Unpacked(entry.second));
    TIENearestColour nearest(colours);
    const int32_t w = Picture.GetWidth(), h = Picture.GetHeight();
    std::vector<TRGB> row(static_cast<size_t>(w));
    int64_t far = 0;
    for (int32_t y = 0; y < h; ++y) {
        CopyRow(Picture, y, row);
        const uint8_t* shows = Shown != nullptr ? Shown->GetScanLine(y) : nullptr;
        // One look-up a run of one colour.
        uint32_t last = 0xFFFFFFFFu;
        bool lastFar = false;
        for (int32_t x = 0; x < w; ++x) {
            if (shows != nullptr && shows[x] != 255) continue;
            const TRGB c = row[static_cast<size_t>(x)];
            if (Packed(c) != last) {
                last = Packed(c);
                const TRGB& e = nearest.Entry(nearest.Index(c));
                lastFar = std::max({std::abs(c.r - e.r), std::abs(c.g - e.g), std::abs(c.b - e.b)}) > kAreaReach;
            }
            far += lastFar ? 1 : 0;
        }
        // The pass that counted the covered pixels has reported the whole: this one only asks.
        if (GoOn && !GoOn(1.0)) return -1;
    }
    return far;
}

// Lets pairs of Counted's colours (sorted MostCoveringFirst) that lie within twice
// kFlatAreaLevels of each other share one entry, their mean weighed by the pixels they cover, where
// that lies within kFlatAreaLevels of both; closest pairs first, until Fewer entries are freed or no
// pair is left. A colour shares with one other at most. The pairs' own colours go to StoodFor.
// Returns the entries freed.
size_t ShareCloseColours(std::vector<std::pair<int64_t, uint32_t>>& Counted, size_t Fewer, std::vector<TRGB>* StoodFor) {
    struct TPair {
        int32_t Apart;
        uint32_t First, Second;  // places in Counted
    };
    std::vector<TPair> pairs;
    for (uint32_t i = 0; i < Counted.size(); ++i)
        for (uint32_t j = i + 1; j < Counted.size(); ++j) {
            const TRGB a = Unpacked(Counted[i].second), b = Unpacked(Counted[j].second);
            const int32_t apart = std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
            if (apart <= 2 * kFlatAreaLevels) pairs.push_back({apart, i, j});
        }
    // Closest first; the places break ties, so that the palette does not depend on the sort.
    std::sort(pairs.begin(), pairs.end(), [](const TPair& a, const TPair& b) {
        return a.Apart != b.Apart ? a.Apart < b.Apart : a.First != b.First ? a.First < b.First : a.Second < b.Second;
    });
    std::vector<bool> shares(Counted.size(), false);
    size_t freed = 0;
    for (const TPair& pair : pairs) {
        if (freed == Fewer) break;
        if (shares[pair.First] || shares[pair.Second]) continue;
        auto& first = Counted[pair.First];
        auto& second = Counted[pair.Second];
        const TRGB a = Unpacked(first.second), b = Unpacked(second.second);
        // Weighed by the areas, so that a wide area keeps its colour beside a few pixels of a close one.
        const int64_t both = first.first + second.first;
        const auto mean = [&](uint8_t x, uint8_t y) {
            return static_cast<uint8_t>((x * first.first + y * second.first + both / 2) / both);
        };
        const TRGB m{mean(a.b, b.b), mean(a.g, b.g), mean(a.r, b.r)};
        const auto off = [&](TRGB c) { return std::max({std::abs(c.r - m.r), std::abs(c.g - m.g), std::abs(c.b - m.b)}); };
        if (off(a) > kFlatAreaLevels || off(b) > kFlatAreaLevels) continue;
        shares[pair.First] = shares[pair.Second] = true;
        if (StoodFor != nullptr) StoodFor->push_back(a), StoodFor->push_back(b);
        first = {both, Packed(m)};
        second.first = -1;  // gone
        ++freed;
    }
    std::erase_if(Counted, [](const auto& Entry) { return Entry.first < 0; });
    std::sort(Counted.begin(), Counted.end(), MostCoveringFirst);
    return freed;
}

} // namespace

std::vector<TRGB> IEAreaColours(TIEBitmap& Picture, int32_t NCol, TIEBitmap* Shown,
                                const std::function<bool(double)>& GoOn, std::vector<TRGB>* StoodFor) {
    if (Picture.GetPixelFormat() != TIEPixelFormat::ie24RGB || NCol < 1) return {};
    const int32_t w = Picture.GetWidth(), h = Picture.GetHeight();
    if (w <= 0 || h <= 0) return {};
    if (Shown != nullptr && (Shown->GetWidth() != w || Shown->GetHeight() != h)) Shown = nullptr;
    static_assert(sizeof(TRGB) == 3);
    std::vector<TRGB> above(static_cast<size_t>(w)), row(static_cast<size_t>(w)), below(static_cast<size_t>(w));
    // With Shown, a pixel that does not show takes the colour of any neighbour it is compared with.
    std::vector<uint8_t> showsAbove, shows, showsBelow;
    if (Shown != nullptr) {
        showsAbove.resize(static_cast<size_t>(w));
        shows.resize(static_cast<size_t>(w));
        showsBelow.resize(static_cast<size_t>(w));
        std::memcpy(shows.data(), Shown->GetScanLine(0), shows.size());
    }
    const auto hidden = [](const std::vector<uint8_t>& Row, int32_t X) {
        return !Row.empty() && Row[static_cast<size_t>(X)] != 255;
    };
    std::unordered_map<uint32_t, int64_t> covered;
    int64_t pixels = 0;  // that show
    CopyRow(Picture, 0, row);
    for (int32_t y = 0; y < h; ++y) {
        if (y + 1 < h) {
            CopyRow(Picture, y + 1, below);
            if (Shown != nullptr) std::memcpy(showsBelow.data(), Shown->GetScanLine(y + 1), showsBelow.size());
        }
        // Runs of one colour are counted together: a flat picture costs one look-up a run.
        uint32_t runColour = 0;
        int64_t run = 0;
        for (int32_t x = 0; x < w; ++x) {
            if (hidden(shows, x)) continue;
            ++pixels;
            const TRGB c = row[static_cast<size_t>(x)];
            const bool inside =
                (x == 0 || row[static_cast<size_t>(x) - 1] == c || hidden(shows, x - 1)) &&
                (x + 1 == w || row[static_cast<size_t>(x) + 1] == c || hidden(shows, x + 1)) &&
                (y == 0 || above[static_cast<size_t>(x)] == c || hidden(showsAbove, x)) &&
                (y + 1 == h || below[static_cast<size_t>(x)] == c || hidden(showsBelow, x));
            if (!inside) continue;
            if (run > 0 && Packed(c) != runColour) {
                covered[runColour] += run;
                run = 0;
            }
            runColour = Packed(c);
            ++run;
        }
        if (run > 0) covered[runColour] += run;
        std::swap(above, row);
        std::swap(row, below);
        std::swap(showsAbove, shows);
        std::swap(shows, showsBelow);
        if (GoOn && !GoOn(double(y + 1) / h)) return {};
    }
    const int64_t least = std::max<int64_t>(4, pixels / (int64_t{64} * NCol));
    std::vector<std::pair<int64_t, uint32_t>> counted;
    for (const auto& [colour, count] : covered)
        if (count >= least) counted.emplace_back(count, colour);
    std::sort(counted.begin(), counted.end(), MostCoveringFirst);
    if (static_cast<int32_t>(counted.size()) > NCol) {
        counted.resize(static_cast<size_t>(NCol / 2));
    } else if (NCol > kMostPosterised) {
        // The pixels far from every kept colour (a grid's lines between as many flat cells as the
        // palette holds) keep entries in step with their share of the picture: else they took the
        // one entry left, the mean of every line. Those pixels are at most the ones no colour
        // covers; only when they could lack room are they counted (a second pass), and the least
        // covering colours give way to them.
        int64_t coveredAll = 0;
        for (const auto& entry : counted) coveredAll += entry.first;
        const auto room = [&](int64_t Far) {
            return pixels > 0 ? static_cast<size_t>(std::min<int64_t>((kFarShare * Far * NCol + pixels - 1) / pixels, NCol)) : size_t{0};
        };
        if (!counted.empty() && counted.size() + room(pixels - coveredAll) > static_cast<size_t>(NCol)) {
            const int64_t far = PixelsFarFrom(Picture, Shown, counted, GoOn);
            if (far < 0) return {};
            // Close colours share first: a flat area within kFlatAreaLevels of its entry is drawn
            // in it alone, as exactly as the eye sees.
            size_t given = 0;
            if (counted.size() + room(far) > static_cast<size_t>(NCol))
                given = ShareCloseColours(counted, counted.size() + room(far) - static_cast<size_t>(NCol), StoodFor);
            // An entry goes to them only where it serves more pixels than the colour that gives
            // way covers.
            while (!counted.empty() && given < room(far) && far / static_cast<int64_t>(given + 1) > counted.back().first) {
                counted.pop_back();
                ++given;
            }
        }
    }
    std::vector<TRGB> kept;
    kept.reserve(counted.size());
    for (const auto& entry : counted) kept.push_back(Unpacked(entry.second));
    return kept;
}

std::unique_ptr<TIEBitmap> IEPixelsBesides(TIEBitmap& Picture, const std::vector<TRGB>& Kept, TIEBitmap* Shown,
                                           int64_t MostPixels, const std::function<bool(double)>& GoOn) {
    if (Picture.GetPixelFormat() != TIEPixelFormat::ie24RGB) return nullptr;
    const int32_t w = Picture.GetWidth(), h = Picture.GetHeight();
    if (w <= 0 || h <= 0) return nullptr;
    if (Shown != nullptr && (Shown->GetWidth() != w || Shown->GetHeight() != h)) Shown = nullptr;
    THash1 kept(10);
    for (const TRGB& c : Kept) kept.Insert(static_cast<int32_t>(Packed(c)));
    // One look-up a run of one colour.
    uint32_t last = 0xFFFFFFFFu;
    bool lastKept = false;
    const auto isKept = [&](TRGB c) {
        if (Packed(c) != last) last = Packed(c), lastKept = !Kept.empty() && kept.KeyPresent(static_cast<int32_t>(last));
        return lastKept;
    };
    // A large picture is sampled every step-th pixel: the passes read only those.
    const int64_t pixels = int64_t{w} * h;
    const int64_t step = MostPixels > 0 && pixels > MostPixels ? (pixels + MostPixels - 1) / MostPixels : 1;
    // Walk Walk of the two (0 or 1): false when GoOn ended it.
    const auto walk = [&](int Walk, const auto& Take) {
        int64_t at = 0;  // the first pixel of the row to look at
        for (int32_t y = 0; y < h; ++y) {
            const int64_t rowEnd = int64_t{y + 1} * w;
            if (at >= rowEnd) continue;
            const auto* row = reinterpret_cast<const TRGB*>(Picture.GetScanLine(y));
            const uint8_t* shows = Shown != nullptr ? Shown->GetScanLine(y) : nullptr;
            for (; at < rowEnd; at += step) {
                const auto x = static_cast<int32_t>(at - int64_t{y} * w);
                if ((shows == nullptr || shows[x] == 255) && !isKept(row[x])) Take(row[x]);
            }
            if (GoOn && !GoOn((Walk + double(y + 1) / h) / 2)) return false;
        }
        return true;
    };
    // Counted first, then copied: the picture is not held twice over.
    int64_t count = 0;
    if (!walk(0, [&](TRGB) { ++count; })) return nullptr;
    if (count == 0) return nullptr;
    const auto rows = static_cast<int32_t>((count + w - 1) / w);
    auto out = std::make_unique<TIEBitmap>();
    if (!out->Allocate(w, rows, TIEPixelFormat::ie24RGB)) throw std::bad_alloc();
    std::vector<TRGB> line(static_cast<size_t>(w));
    int32_t outY = 0, outX = 0;
    const auto put = [&](TRGB c) {
        line[static_cast<size_t>(outX)] = c;
        if (++outX < w) return;
        std::memcpy(out->GetScanLine(outY++), line.data(), line.size() * sizeof(TRGB));
        outX = 0;
    };
    std::vector<TRGB> first;  // what fills up the last row
    if (!walk(1, [&](TRGB c) {
            if (first.size() < static_cast<size_t>(w)) first.push_back(c);
            put(c);
        }))
        return nullptr;
    size_t again = 0;
    while (outX != 0) put(first[again++ % first.size()]);
    return out;
}

} // namespace imaging
