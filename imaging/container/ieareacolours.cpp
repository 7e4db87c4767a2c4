#include "imaging/container/ieareacolours.h"

#include "imaging/container/iebitmap.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_map>
#include <unordered_set>

namespace imaging {

namespace {

constexpr uint32_t Packed(TRGB c) { return uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b; }
constexpr TRGB Unpacked(uint32_t v) { return TRGB{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)}; }

// A row of the picture copied out: a picture held in a file keeps only its last row mapped.
void CopyRow(TIEBitmap& Picture, int32_t Y, std::vector<TRGB>& Row) {
    std::memcpy(Row.data(), Picture.GetScanLine(Y), Row.size() * sizeof(TRGB));
}

} // namespace

std::vector<TRGB> IEAreaColours(TIEBitmap& Picture, int32_t NCol) {
    if (Picture.GetPixelFormat() != TIEPixelFormat::ie24RGB || NCol < 1) return {};
    const int32_t w = Picture.GetWidth(), h = Picture.GetHeight();
    if (w <= 0 || h <= 0) return {};
    static_assert(sizeof(TRGB) == 3);
    std::vector<TRGB> above(static_cast<size_t>(w)), row(static_cast<size_t>(w)), below(static_cast<size_t>(w));
    std::unordered_map<uint32_t, int64_t> covered;
    CopyRow(Picture, 0, row);
    for (int32_t y = 0; y < h; ++y) {
        if (y + 1 < h) CopyRow(Picture, y + 1, below);
        // Runs of one colour are counted together: a flat picture costs one look-up a run.
        uint32_t runColour = 0;
        int64_t run = 0;
        for (int32_t x = 0; x < w; ++x) {
            const TRGB c = row[static_cast<size_t>(x)];
            const bool inside = (x == 0 || row[static_cast<size_t>(x) - 1] == c) &&
                                (x + 1 == w || row[static_cast<size_t>(x) + 1] == c) &&
                                (y == 0 || above[static_cast<size_t>(x)] == c) &&
                                (y + 1 == h || below[static_cast<size_t>(x)] == c);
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
    }
    const int64_t least = std::max<int64_t>(4, int64_t{w} * h / (int64_t{64} * NCol));
    std::vector<std::pair<int64_t, uint32_t>> counted;
    for (const auto& [colour, pixels] : covered)
        if (pixels >= least) counted.emplace_back(pixels, colour);
    // Most covering first; equal ones by colour, so that the palette does not depend on the table's order.
    std::sort(counted.begin(), counted.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    if (static_cast<int32_t>(counted.size()) > NCol) counted.resize(static_cast<size_t>(NCol / 2));
    std::vector<TRGB> kept;
    kept.reserve(counted.size());
    for (const auto& entry : counted) kept.push_back(Unpacked(entry.second));
    return kept;
}

std::unique_ptr<TIEBitmap> IEPixelsBesides(TIEBitmap& Picture, const std::vector<TRGB>& Kept) {
    if (Picture.GetPixelFormat() != TIEPixelFormat::ie24RGB) return nullptr;
    const int32_t w = Picture.GetWidth(), h = Picture.GetHeight();
    std::unordered_set<uint32_t> kept;
    for (const TRGB& c : Kept) kept.insert(Packed(c));
    // One look-up a run of one colour.
    uint32_t last = 0xFFFFFFFFu;
    bool lastKept = false;
    const auto isKept = [&](TRGB c) {
        if (Packed(c) != last) last = Packed(c), lastKept = kept.contains(last);
        return lastKept;
    };
    // Counted first, then copied: the picture is not held twice over.
    int64_t count = 0;
    for (int32_t y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const TRGB*>(Picture.GetScanLine(y));
        for (int32_t x = 0; x < w; ++x) count += isKept(row[x]) ? 0 : 1;
    }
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
    for (int32_t y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const TRGB*>(Picture.GetScanLine(y));
        for (int32_t x = 0; x < w; ++x) {
            if (isKept(row[x])) continue;
            if (first.size() < static_cast<size_t>(w)) first.push_back(row[x]);
            put(row[x]);
        }
    }
    size_t again = 0;
    while (outX != 0) put(first[again++ % first.size()]);
    return out;
}

} // namespace imaging
