/*
 * Measures the colours of an image and changes pixels or their alpha according to them: the most
 * frequent colour, alpha for a colour range, red-eye correction, and matching of one image's
 * histograms to another's. The operations are independent and share no state. The two that take a
 * rectangle clip it with a common helper, walk it row by row and report progress after each row.
 * The other two read whole images and report nothing; histogram matching gathers its statistics in
 * full before it writes a pixel.
 */
#include "imaging/processing/iecoloranalysis.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "imaging/container/iebitmap.h"
#include "platform/rtl/arith.h"

namespace imaging {

namespace {

void ReportRow(const TIEProgressEvent& OnProgress, void* Sender, int32_t rows, int32_t done) {
    // done counts finished rows from 1. Four rows report 28, 57, 85 and 114; the 0.5 keeps the
    // divisor above zero for a single row.
    if (OnProgress) OnProgress(Sender, platform::Trunc32(100 / (rows - 0.5) * done));
}

// Narrows the caller's variables in place to a half-open rectangle inside the image and returns
// false when nothing is left. b is dereferenced, so it is tested for null beforehand.
bool ClipRect(TIEBitmap* b, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2) {
    x1 = std::max(x1, 0), y1 = std::max(y1, 0);
    x2 = std::min(x2, b->GetWidth()), y2 = std::min(y2, b->GetHeight());
    return x1 < x2 && y1 < y2;
}

} // namespace

double IEDominantColor(TIEBitmap* Bitmap, TRGB& Color) {
    if (Bitmap == nullptr) return -1;
    const int32_t w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
    const int64_t n = int64_t{w} * h;
    const TIEPixelFormat f = Bitmap->GetPixelFormat();
    // -1 means no answer, and Color is left as it was. An empty image stops here, before n is used
    // as a divisor.
    if (n <= 0 || (f != TIEPixelFormat::ie1g && f != TIEPixelFormat::ie24RGB)) return -1;
    if (f == TIEPixelFormat::ie1g) {
        int64_t white = 0;
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* row = Bitmap->GetScanLine(y);
            for (int32_t x = 0; x < w; ++x) white += (row[x >> 3] >> (7 - (x & 7))) & 1;
        }
        const int64_t black = n - white;
        // A tie goes to white.
        const bool whiteWins = white >= black;
        Color = whiteWins ? TRGB{255, 255, 255} : TRGB{0, 0, 0};
        return static_cast<double>(whiteWins ? white : black) / static_cast<double>(n) * 100;
    }
    // Holds an entry just for colours that occur, keyed with blue in the low byte, then green,
    // then red; the unpacking below relies on the same order.
    std::unordered_map<uint32_t, int64_t> counts;
    for (int32_t y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const TRGB*>(Bitmap->GetScanLine(y));
        for (int32_t x = 0; x < w; ++x) ++counts[uint32_t(row[x].b) | uint32_t(row[x].g) << 8 | uint32_t(row[x].r) << 16];
    }
    uint32_t best = 0;
    int64_t bestCount = 0;
    // Between equally frequent colours the first one visited wins, and the iteration order of an
    // unordered_map is unspecified, so callers should not rely on which it is.
    for (const auto& [key, count] : counts)
        if (count > bestCount) best = key, bestCount = count;
    Color = TRGB{uint8_t(best), uint8_t(best >> 8), uint8_t(best >> 16)};
    return static_cast<double>(bestCount) / static_cast<double>(n) * 100;
}

void IESetTransparentColors(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TRGB MinColor,
                            TRGB MaxColor, int32_t Alpha, const TIEProgressEvent& OnProgress, void* Sender) {
    if (Bitmap == nullptr) return;
    const TIEPixelFormat f = Bitmap->GetPixelFormat();
    if (f != TIEPixelFormat::ie1g && f != TIEPixelFormat::ie24RGB) return;
    // Fetched before clipping because SyncFull at the end runs even when the rectangle is empty.
    TIEBitmap* alpha = Bitmap->GetAlphaChannel();
    if (ClipRect(Bitmap, x1, y1, x2, y2)) {
        const auto a = static_cast<uint8_t>(Alpha & 0xFF);
        // For 1-bit images the red channel of MinColor alone decides: 0 selects the black pixels,
        // anything else the white ones. MaxColor plays no part there.
        const bool blackPixels = MinColor.r == 0;
        const auto within = [](int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; };
        for (int32_t y = y1; y < y2; ++y) {
            const uint8_t* row = Bitmap->GetScanLine(y);
            // Matches are collected for the whole row first, so the pointer into the colour row is
            // no longer used once the alpha row is requested.
            std::vector<uint8_t> hit(size_t(x2 - x1));
            for (int32_t x = x1; x < x2; ++x) {
                if (f == TIEPixelFormat::ie24RGB) {
                    const TRGB p = reinterpret_cast<const TRGB*>(row)[x];
                    hit[size_t(x - x1)] = within(p.r, MinColor.r, MaxColor.r) && within(p.g, MinColor.g, MaxColor.g) &&
                                          within(p.b, MinColor.b, MaxColor.b);
                } else {
                    const bool white = (row[x >> 3] >> (7 - (x & 7))) & 1;
                    hit[size_t(x - x1)] = white != blackPixels;
                }
            }
            uint8_t* arow = alpha->GetScanLine(y);
            for (int32_t x = x1; x < x2; ++x)
                if (hit[size_t(x - x1)]) arow[x] = a;
            ReportRow(OnProgress, Sender, y2 - y1, y - y1 + 1);
        }
    }
    alpha->SyncFull();
}

TRGB IERemoveRedEyePixel(TRGB p) {
    const double r = p.r, g = p.g, b = p.b;
    // The lower bound of 1 avoids a division by zero for pure red or black.
    const double s = std::max(g + b, 1.0);
    const double h = p.g >= 2 ? b / g : b;
    // Weights the redness by the balance of blue to green, held within 0.5..1.5 so that neither
    // channel can dominate the ratio.
    const double k = std::min(std::max(std::sqrt(h), 0.5), 1.5);
    const double l = k * r / s;
    // Pixels up to a redness of 0.7 stay as they are. At 0.7 the formula below gives o = 1 and t =
    // 1, which changes nothing, so corrected and untouched pixels meet without a jump.
    if (!(l > 0.7)) return p;
    // Stronger red gives a smaller t, reaching 0 at a redness of about 2.03. The pixel r = 200, g
    // = 50, b = 50 has l = 2 and o = 0.025, and becomes r = 0, g = 38, b = 25: red is removed,
    // blue is roughly halved and green loses a quarter.
    const double o = std::max(1.775 - (0.75 * l + 0.25), 0.0);
    const double t = o * o;
    const auto round = [](double v) { return platform::ClampByte(platform::RoundHalfEven(v)); };
    return TRGB{round(b * (1 - (1 - t) / 2)), round(g * (1 - (1 - t) / 4)), round(r * t)};
}

void IERemoveRedEyes(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                     const TIEProgressEvent& OnProgress, void* Sender) {
    if (Bitmap == nullptr || Bitmap->GetPixelFormat() != TIEPixelFormat::ie24RGB) return;
    if (!ClipRect(Bitmap, x1, y1, x2, y2)) return;
    for (int32_t y = y1; y < y2; ++y) {
        auto* row = reinterpret_cast<TRGB*>(Bitmap->GetScanLine(y));
        for (int32_t x = x1; x < x2; ++x) row[x] = IERemoveRedEyePixel(row[x]);
        ReportRow(OnProgress, Sender, y2 - y1, y - y1 + 1);
    }
}

void IEMatchHistogram(TIEBaseBitmap* Reference, TIEBitmap* Target) {
    if (Reference == nullptr || Target == nullptr || Reference->GetPixelFormat() != TIEPixelFormat::ie24RGB) return;
    const int32_t rw = Reference->GetWidth(), rh = Reference->GetHeight();
    const int32_t tw = Target->GetWidth(), th = Target->GetHeight();
    const TIEPixelFormat tf = Target->GetPixelFormat();
    // Both pixel counts are divisors later, so empty images leave here.
    if (rw <= 0 || rh <= 0 || tw <= 0 || th <= 0) return;
    if (tf != TIEPixelFormat::ie24RGB && tf != TIEPixelFormat::ie48RGB) return;
    using THist = std::array<std::array<double, 256>, 3>;  // blue, green, red
    THist ref{}, tgt{};
    for (int32_t y = 0; y < rh; ++y) {
        const auto* row = reinterpret_cast<const TRGB*>(Reference->GetScanLine(y));
        for (int32_t x = 0; x < rw; ++x) ++ref[0][row[x].b], ++ref[1][row[x].g], ++ref[2][row[x].r];
    }
    const bool wide = tf == TIEPixelFormat::ie48RGB;
    // channel c of pixel x in a row: 24-bit blue, green, red bytes; 48-bit red, green, blue words
    const auto sampleIndex = [&](int32_t c) { return wide ? 2 - c : c; };
    for (int32_t y = 0; y < th; ++y) {
        const uint8_t* row = Target->GetScanLine(y);
        for (int32_t x = 0; x < tw; ++x)
            for (int32_t c = 0; c < 3; ++c) {
                const int64_t i = int64_t{x} * 3 + sampleIndex(c);
                // 48-bit samples are counted by their high byte, so both formats share the same
                // 256 bins.
                ++tgt[size_t(c)][wide ? reinterpret_cast<const uint16_t*>(row)[i] >> 8 : row[i]];
            }
    }
    const double refCount = double(rw) * rh, tgtCount = double(tw) * th;
    std::array<std::array<uint8_t, 256>, 3> lut{};
    for (size_t c = 0; c < 3; ++c) {
        std::array<double, 256> rmap{};
        double cum = 0;
        // rmap is the cumulative share of reference pixels up to level i, scaled to 0..255.
        for (size_t i = 0; i < 256; ++i) cum += ref[c][i], rmap[i] = cum * 255 / refCount;
        std::array<uint8_t, 256> toRef{};
        // Inverts rmap: for each share j, the reference level whose share is nearest. The strict
        // comparison keeps the lowest level on a tie, so levels without pixels, which repeat the
        // share before them, are not chosen over it.
        for (int32_t j = 0; j < 256; ++j) {
            size_t best = 0;
            for (size_t i = 1; i < 256; ++i)
                if (std::fabs(rmap[i] - j) < std::fabs(rmap[best] - j)) best = i;
            toRef[size_t(j)] = uint8_t(best);
        }
        cum = 0;
        for (size_t v = 0; v < 256; ++v) {
            cum += tgt[c][v];
            // Levels are matched by equal cumulative share. cum grows to tgtCount at most, so the
            // index stays within 0..255.
            lut[c][v] = toRef[size_t(platform::Trunc(cum * 255 / tgtCount))];
        }
    }
    for (int32_t y = 0; y < th; ++y) {
        uint8_t* row = Target->GetScanLine(y);
        for (int32_t x = 0; x < tw; ++x)
            for (int32_t c = 0; c < 3; ++c) {
                const int64_t i = int64_t{x} * 3 + sampleIndex(c);
                // Multiplying by 257 spreads a byte over the 16-bit range, 255 becoming 65535. The
                // low byte of the old sample is dropped, so a 48-bit channel ends up with at most
                // 256 distinct values.
                if (wide) {
                    auto* s = reinterpret_cast<uint16_t*>(row) + i;
                    *s = static_cast<uint16_t>(lut[size_t(c)][*s >> 8] * 257);
                } else {
                    row[i] = lut[size_t(c)][row[i]];
                }
            }
    }
}

} // namespace imaging
