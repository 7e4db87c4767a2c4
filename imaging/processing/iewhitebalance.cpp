/*
 * Measures the channels of an image and either derives one multiplier per channel, which a
 * separate pass applies, or stretches the levels directly. The three factor functions only read
 * the bitmap and return their result, which a caller hands to IEApplyChannelFactors. For a null
 * bitmap or another pixel format they return factors of 1, and a factor of 1 maps each value to
 * itself. The stretch needs no factors from outside: it measures in one pass and writes in a
 * second. No state is kept between calls.
 */
#include "imaging/processing/iewhitebalance.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "imaging/container/iebitmap.h"
#include "imaging/processing/iecoloradjust.h"
#include "platform/rtl/arith.h"

namespace imaging {

namespace {

bool Is24(TIEBitmap* b) { return b != nullptr && b->GetPixelFormat() == TIEPixelFormat::ie24RGB; }

// Visits the pixels row by row for reading. The rows are cast to 3-byte pixels without a test, so
// callers check Is24 first.
template <typename PerPixel>
void EachPixel(TIEBitmap* b, PerPixel perPixel) {
    const int32_t w = b->GetWidth(), h = b->GetHeight();
    for (int32_t y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const TRGB*>(b->GetScanLine(y));
        for (int32_t x = 0; x < w; ++x) perPixel(row[x]);
    }
}

void Report(const TIEProgressEvent& OnProgress, void* Sender, int32_t y, int32_t h) {
    if (OnProgress) OnProgress(Sender, platform::Trunc32(y * (100.0 / h)));
}

// The table turns a multiplication per sample into a lookup: with factor 1.5, 100 becomes 150 and
// 200 becomes 300, cut to 255.
std::array<uint8_t, 256> FactorTable(double factor) {
    std::array<uint8_t, 256> t{};
    for (int32_t i = 0; i < 256; ++i)
        t[size_t(i)] = std::isfinite(factor) ? platform::ClampByte(platform::Trunc(i * factor)) : uint8_t(i);
    return t;
}

} // namespace

void IEApplyChannelFactors(TIEBitmap* Bitmap, const TIEChannelFactors& Factors, const TIEProgressEvent& OnProgress,
                           void* Sender) {
    if (!Is24(Bitmap)) return;
    const auto tb = FactorTable(Factors.Blue), tg = FactorTable(Factors.Green), tr = FactorTable(Factors.Red);
    const int32_t w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
    for (int32_t y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<TRGB*>(Bitmap->GetScanLine(y));
        for (int32_t x = 0; x < w; ++x) row[x] = TRGB{tb[row[x].b], tg[row[x].g], tr[row[x].r]};
        Report(OnProgress, Sender, y, h);
    }
}

// Means of 100, 120 and 150 give factors 1.5, 1.25 and 1: the channel with the largest mean stays
// and the others are raised towards it.
TIEChannelFactors IEGrayWorldFactors(TIEBitmap* Bitmap) {
    if (!Is24(Bitmap)) return {};
    std::array<double, 3> sum{};
    std::array<int64_t, 3> count{};
    EachPixel(Bitmap, [&](TRGB p) {
        const uint8_t v[3] = {p.b, p.g, p.r};
        for (size_t c = 0; c < 3; ++c)
            if (v[c] != 0) sum[c] += v[c], ++count[c];
    });
    std::array<double, 3> mean{};
    double m = 0;
    for (size_t c = 0; c < 3; ++c)
        if (count[c] != 0) mean[c] = sum[c] / double(count[c]), m = std::max(m, mean[c]);
    const auto factor = [&](size_t c) { return count[c] != 0 ? m / mean[c] : 1.0; };
    return {factor(0), factor(1), factor(2)};
}

TIEChannelFactors IEWhiteAtFactors(TIEBitmap* Bitmap, int32_t WhiteX, int32_t WhiteY) {
    if (!Is24(Bitmap) || WhiteX < 0 || WhiteY < 0 || WhiteX >= Bitmap->GetWidth() || WhiteY >= Bitmap->GetHeight())
        return {};
    TRGB top{0, 0, 0};
    EachPixel(Bitmap, [&](TRGB p) { top = TRGB{std::max(top.b, p.b), std::max(top.g, p.g), std::max(top.r, p.r)}; });
    const TRGB ref = Bitmap->GetPixels_ie24RGB(WhiteX, WhiteY);
    // A maximum of 250 over a reference of 200 gives 1.25; a reference of 0 is taken as 1 to avoid
    // dividing by zero.
    const auto factor = [](uint8_t maximum, uint8_t v) { return double(maximum) / std::max<int32_t>(v, 1); };
    return {factor(top.b, ref.b), factor(top.g, ref.g), factor(top.r, ref.r)};
}

TIEChannelFactors IEAutoWhiteFactors(TIEBitmap* Bitmap) {
    if (!Is24(Bitmap)) return {};
    std::array<double, 3> sum{};
    int64_t count = 0;
    EachPixel(Bitmap, [&](TRGB p) {
        double hue, sat, light;
        IERGBToHSL(hue, sat, light, p);
        const auto in = [&](double lo, double hi) { return hue >= lo && hue <= hi; };
        if (sat < 0.3 && light > 0.7 && !in(0.01, 0.04) && !in(0.35, 0.5) && !in(0.57, 0.59))
            sum[0] += p.b, sum[1] += p.g, sum[2] += p.r, ++count;
    });
    // Without candidates the means below would divide by a zero count.
    if (count == 0) return {};
    const auto factor = [&](size_t c) { return 255 / (sum[c] / double(count)); };
    return {factor(0), factor(1), factor(2)};
}

// The first pass must see the whole image before a sample is rewritten, since the scale depends on
// the final extremes. Progress comes from the second pass only.
void IEAdjustGainOffset(TIEBitmap* Bitmap, const TIEProgressEvent& OnProgress, void* Sender) {
    if (Bitmap == nullptr) return;
    const TIEPixelFormat f = Bitmap->GetPixelFormat();
    if (f != TIEPixelFormat::ie24RGB && f != TIEPixelFormat::ie48RGB) return;
    const bool wide = f == TIEPixelFormat::ie48RGB;
    const int32_t w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
    const int64_t samples = int64_t{w} * 3;
    // per sample position in a pixel (24-bit blue, green, red; 48-bit red, green, blue)
    std::array<int32_t, 3> lo{65535, 65535, 65535}, hi{0, 0, 0};
    const auto sample = [&](uint8_t* row, int64_t i) -> int32_t {
        return wide ? reinterpret_cast<uint16_t*>(row)[i] : row[i];
    };
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = Bitmap->GetScanLine(y);
        for (int64_t i = 0; i < samples; ++i) {
            const int32_t v = sample(row, i);
            lo[size_t(i % 3)] = std::min(lo[size_t(i % 3)], v), hi[size_t(i % 3)] = std::max(hi[size_t(i % 3)], v);
        }
    }
    const double full = wide ? 65535 : 255;
    std::array<double, 3> scale{};
    std::array<bool, 3> stretch{};
    for (size_t c = 0; c < 3; ++c) {
        stretch[c] = hi[c] > lo[c];
        // In a 24-bit image a channel spanning 50 .. 152 has scale 255 / 102 = 2.5, so a sample of
        // 93 becomes Trunc(43 * 2.5) = 107. A flat channel would divide by zero here; its scale of
        // 1 is never used, as the second pass skips it.
        scale[c] = stretch[c] ? full / (hi[c] - lo[c]) : 1;
    }
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = Bitmap->GetScanLine(y);
        for (int64_t i = 0; i < samples; ++i) {
            const size_t c = size_t(i % 3);
            if (!stretch[c]) continue;
            const int64_t v = platform::Trunc((sample(row, i) - lo[c]) * scale[c]);
            if (wide)
                reinterpret_cast<uint16_t*>(row)[i] = platform::ClampWord(v);
            else
                row[i] = platform::ClampByte(v);
        }
        Report(OnProgress, Sender, y, h);
    }
}

} // namespace imaging
