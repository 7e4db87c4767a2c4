/*
 * Changes the tones and colours of 24-bit images in place. Most operations first turn their
 * parameters into tables or factors, then hand a small per-pixel function to one shared row loop,
 * which also reports progress. The equalisations need a complete read of the image before that
 * loop, because their tables come from histograms of the unchanged pixels. Colour temperature runs
 * its own loop, since it works on a rectangle and reports differently. Results that can leave the
 * byte range are clamped before they are stored.
 */
#include "imaging/processing/ietone.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "imaging/container/iebitmap.h"
#include "imaging/processing/ieblackbody.h"
#include "imaging/processing/iepixmath.h"
#include "platform/rtl/arith.h"

namespace imaging {

namespace {

using platform::RoundHalfEven;
using platform::Trunc;

uint8_t Clamp8(int64_t v) { return platform::ClampByte(v); }

// Accepts a null pointer, and the size test keeps the row loops from dividing by a zero height
// when they work out progress.
bool Is24(TIEBitmap* Bitmap) {
    return Bitmap != nullptr && Bitmap->GetPixelFormat() == TIEPixelFormat::ie24RGB && Bitmap->GetWidth() > 0 &&
           Bitmap->GetHeight() > 0;
}

// Calls fn(TRGB&) for every pixel of a 24-bit image, reporting
// Offset + Trunc(100 x y / height x Scale) after each row y.
template <typename Fn>
void ForEachPixel(TIEBitmap* Bitmap, const TIEProgressEvent& OnProgress, void* Sender, Fn fn, double Scale = 1.0,
                  int32_t Offset = 0) {
    if (!Is24(Bitmap)) return;
    const int32_t w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
    for (int32_t y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<TRGB*>(Bitmap->GetScanLine(y));
        // A missing row ends the whole pass: the rows above it are already changed, and no further
        // progress is reported.
        if (row == nullptr) return;
        for (int32_t x = 0; x < w; ++x) fn(row[x]);
        if (OnProgress)
            OnProgress(Sender, Offset + static_cast<int32_t>(Trunc(100.0L * y / h * Scale)));
    }
}

// w[v] = hist[v] ^ exponent and their running sums, in single precision (an exponent of 0 gives
// every bin 1). An empty bin under a negative exponent stays 0: 0 ^ -x is infinite and would turn
// every result into NaN.
struct TEqualiser {
    std::array<float, 256> cdf{};
    float total = 0;
    void Build(const std::array<int64_t, 256>& hist, double exponent) {
        const float e = static_cast<float>(exponent);
        float sum = 0;
        for (int v = 0; v < 256; ++v) {
            float w = 1;
            if (e != 0) w = hist[v] > 0 ? std::pow(static_cast<float>(hist[v]), e) : 0.0f;
            sum += w;
            cdf[v] = sum;
        }
        total = sum;
    }
    // Gives level v the share of the total weight at or below it, scaled to 255. Under exponent 0
    // the sums are v + 1 out of 256, so level 100 gives Trunc(100.6) = 100 and every level keeps
    // its value. A total that is zero or NaN also leaves levels as they are.
    uint16_t Map(int v) const {
        if (!(total > 0)) return static_cast<uint16_t>(v);
        return static_cast<uint16_t>(std::clamp<int64_t>(Trunc(255.0f / total * cdf[v]), 0, 255));
    }
};

} // namespace

void IERGBToHSVByte(uint8_t R, uint8_t G, uint8_t B, uint16_t& H, uint16_t& S, uint16_t& V) {
    const int32_t mx = std::max({R, G, B}), mn = std::min({R, G, B});
    const int32_t delta = mx - mn;
    V = static_cast<uint16_t>(mx);
    S = static_cast<uint16_t>(mx == 0 ? 0 : delta * 255 / mx);
    // With mx at most 255, S is 0 only when delta is 0, so this exit for greys also protects the
    // divisions by delta below. For (200, 100, 50), delta is 150 and the result is H 20, S 191, V
    // 200.
    if (S == 0) {
        H = 0;
        return;
    }
    int32_t h;
    if (R == mx)
        h = (G - B) * 60 / delta;
    else if (G == mx)
        h = (B - R) * 60 / delta + 120;
    else
        h = (R - G) * 60 / delta + 240;
    // Only the red case can go negative, when blue exceeds green; adding 360 brings the hue back
    // into 0..359.
    if (h < 0) h += 360;
    H = static_cast<uint16_t>(h);
}

void IEHSVByteToRGB(uint16_t H, uint16_t S, uint16_t V, uint8_t& R, uint8_t& G, uint8_t& B) {
    if (S == 0) {
        R = G = B = static_cast<uint8_t>(V);
        return;
    }
    if (H == 360) H = 0;
    const int64_t f = H % 60, sector = H / 60, v = V, s = S;
    const auto p = static_cast<uint8_t>(v - v * s / 255);
    // 15300 is 255 x 60, the scales of S and f combined into one division. Truncation makes the
    // round trip inexact: H 20, S 191, V 200 comes back as (200, 101, 51) from an original (200,
    // 100, 50).
    const auto q = static_cast<uint8_t>(v - v * s * f / 15300);
    const auto t = static_cast<uint8_t>(v - v * s * (60 - f) / 15300);
    const auto vb = static_cast<uint8_t>(v);
    switch (sector) {
    case 0: R = vb, G = t, B = p; break;
    case 1: R = q, G = vb, B = p; break;
    case 2: R = p, G = vb, B = t; break;
    case 3: R = p, G = q, B = vb; break;
    case 4: R = t, G = p, B = vb; break;
    case 5: R = vb, G = p, B = q; break;
    default: break;
    }
}

TIEBrightnessContrastSaturation::TIEBrightnessContrastSaturation(int32_t Brightness, int32_t Contrast,
                                                                 int32_t Saturation) {
    const int64_t b = Trunc((Brightness / 100.0L + 1) * 256);
    const int64_t s = Trunc((Saturation / 100.0L + 1) * 256);
    // 100 would make the cosine 0. The two multipliers differ in their last digits on purpose:
    // the curves of stored effect settings were made with them.
    const int32_t c = Contrast == 100 ? 99 : Contrast;
    const long double factor = c > 0 ? 1.0L / std::cos(c * 0.015707963267948967L) : std::cos(c * 0.015708L);
    std::array<uint8_t, 256> curve{};
    // Level 170 is the fixed point of the curve. Contrast 50 gives a factor of about 1.414, so 200
    // becomes 212 and 100 becomes 71; contrast 0 gives a factor of 1 and an identity curve.
    for (int i = 0; i < 256; ++i) curve[i] = Clamp8(RoundHalfEven((i - 170) * factor + 170));
    for (int i = 0; i < 256; ++i) {
        // Brightness 0 makes b 256 and t equal to i. Brightness 50 makes b 384, so level 100
        // becomes 38272 / 256 = 149. The clamp must come before the lookup because t can fall
        // outside the curve.
        const int64_t t = (b * i + 256 - b) / 256;  // C++ division truncates toward zero
        Tone[i] = curve[std::clamp<int64_t>(t, 0, 255)];
    }
    // The weights wrap to 16 bits as they always have, so absurd saturations stay defined.
    for (int k = 0; k < 256; ++k) Weight[k] = static_cast<int16_t>(static_cast<uint16_t>(((k + 1) * s) >> 8));
    // The grey part is the channel mean less that mean's own weight, so adding a channel's weight
    // scales its distance from the mean. At saturation 0 the weight is k + 1 and the grey part -1,
    // which cancel exactly.
    for (int n = 0; n < 768; ++n) GreyPart[n] = n / 3 - Weight[n / 3];
}

TRGB TIEBrightnessContrastSaturation::Apply(TRGB p) const {
    // The sum is at most 765, within the 768 entries. At saturation 100 the pixel (200, 100, 60)
    // has mean 120 and grey part 120 - 242 = -122, so its channels become 280, 80 and 0 before
    // clamping and the tone lookup.
    const int32_t grey = GreyPart[p.b + p.g + p.r];
    return TRGB{Tone[Clamp8(grey + Weight[p.b])], Tone[Clamp8(grey + Weight[p.g])], Tone[Clamp8(grey + Weight[p.r])]};
}

void IEAdjustBrightnessContrastSaturation(TIEBitmap* Bitmap, int32_t Brightness, int32_t Contrast, int32_t Saturation,
                                          const TIEProgressEvent& OnProgress, void* Sender) {
    const TIEBrightnessContrastSaturation op(Brightness, Contrast, Saturation);
    ForEachPixel(Bitmap, OnProgress, Sender, [&](TRGB& p) { p = op.Apply(p); });
}

namespace {

// Equalises V, and S too when Saturation is given.
void EqualiseHSV(TIEBitmap* Bitmap, const double* Saturation, double Luminance, const TIEProgressEvent& OnProgress,
                 void* Sender) {
    if (!Is24(Bitmap)) return;
    const bool doS = Saturation != nullptr;
    std::array<int64_t, 256> histS{}, histV{};
    const int32_t w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
    for (int32_t y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const TRGB*>(Bitmap->GetScanLine(y));
        // Nothing has been written at this stage, so a missing row leaves the image unchanged.
        if (row == nullptr) return;
        for (int32_t x = 0; x < w; ++x) {
            uint16_t H, S, V;
            IERGBToHSVByte(row[x].r, row[x].g, row[x].b, H, S, V);
            ++histS[S];
            ++histV[V];
        }
    }
    TEqualiser eqS, eqV;
    if (doS) eqS.Build(histS, *Saturation);
    eqV.Build(histV, Luminance);
    // The second pass converts each pixel to HSV again and replaces V, and S if asked, through the
    // finished tables; the hue is passed on as it was. Only this pass reports progress.
    ForEachPixel(Bitmap, OnProgress, Sender, [&](TRGB& p) {
        uint16_t H, S, V;
        IERGBToHSVByte(p.r, p.g, p.b, H, S, V);
        IEHSVByteToRGB(H, doS ? eqS.Map(S) : S, eqV.Map(V), p.r, p.g, p.b);
    });
}

} // namespace

void IEContrast2(TIEBitmap* Bitmap, double Amount, const TIEProgressEvent& OnProgress, void* Sender) {
    EqualiseHSV(Bitmap, nullptr, Amount, OnProgress, Sender);
}

void IEAdjustLumSatHistogram(TIEBitmap* Bitmap, double Saturation, double Luminance,
                             const TIEProgressEvent& OnProgress, void* Sender) {
    EqualiseHSV(Bitmap, &Saturation, Luminance, OnProgress, Sender);
}

void IEContrast3(TIEBitmap* Bitmap, int32_t Change, int32_t Midpoint, bool DoRed, bool DoGreen, bool DoBlue,
                 const TIEProgressEvent& OnProgress, void* Sender) {
    if (Change == 0) return;
    const int32_t c = std::clamp(Change, -255, 255) + 100;
    const int32_t pivot = std::clamp(Midpoint, -100, 100) + 100;
    // Both branches meet at factor 1 when c is 100. Below that the divisor stays above 1, so it
    // never reaches zero. Change 50 gives factor 2, and with Midpoint 0 level 120 becomes (120 -
    // 100) x 2 + 100 = 140.
    long double factor = 1;
    if (c < 100)
        factor = 1 / (5 - c / 25.0L);
    else if (c > 100)
        factor = (c - 100) / 50.0L + 1;
    std::array<uint8_t, 256> L{};
    for (int i = 0; i < 256; ++i) L[i] = Clamp8(Trunc((i - pivot) * factor + pivot));
    ForEachPixel(Bitmap, OnProgress, Sender, [&](TRGB& p) {
        if (DoRed) p.r = L[p.r];
        if (DoGreen) p.g = L[p.g];
        if (DoBlue) p.b = L[p.b];
    });
}

void IEIntensity(TIEBitmap* Bitmap, int32_t LoLimit, int32_t HiLimit, int32_t Change, bool UseAverageRGB, bool DoRed,
                 bool DoGreen, bool DoBlue, const TIEProgressEvent& OnProgress, void* Sender) {
    // A span of at least 2 keeps mid above LoLimit, so the division that gives step is never by
    // zero.
    if (LoLimit == 255 || HiLimit == 0 || HiLimit <= LoLimit || Change == 0 ||
        int64_t{HiLimit} - LoLimit < 2)
        return;
    const int64_t mid = Trunc(LoLimit + (int64_t{HiLimit} - LoLimit) / 2.0L);
    const long double step = static_cast<double>(Change / static_cast<double>(mid - LoLimit));
    long double acc = 0;
    std::array<int64_t, 256> L{}, D{};
    for (int i = 0; i < 256; ++i) L[i] = i;
    // The walk covers LoLimit..HiLimit; only the levels that exist are stored.
    for (int64_t i = LoLimit; i <= HiLimit; ++i) {
        // The boost must accumulate through levels outside the table too, or the ramp would start
        // at the wrong height. For limits 0 and 200 and Change 50, step is 0.5: acc is 20.5 at
        // level 40, peaks at 50.5 at level 100 and returns to 0.5 at level 200.
        acc += i <= mid ? step : -step;
        if (i < 0 || i > 255) continue;
        L[i] = Trunc(L[i] + acc);
        D[i] = Trunc(acc);
    }
    // The falling side has no more steps than the rising one, so apart from rounding acc keeps the
    // sign of Change and only one end of the range needs a limit.
    for (auto& v : L) v = Change < 0 ? std::max<int64_t>(v, 0) : std::min<int64_t>(v, 255);
    ForEachPixel(Bitmap, OnProgress, Sender, [&](TRGB& p) {
        if (UseAverageRGB) {
            // One shift for all chosen channels keeps their differences until clamping. With
            // limits 0 and 200 and Change 50, (150, 100, 50) has mean 100 and becomes (200, 150,
            // 100); the per-channel table would give (175, 150, 75).
            const int64_t d = D[(p.r + p.g + p.b) / 3];
            if (DoRed) p.r = Clamp8(p.r + d);
            if (DoGreen) p.g = Clamp8(p.g + d);
            if (DoBlue) p.b = Clamp8(p.b + d);
        } else {
            if (DoRed) p.r = static_cast<uint8_t>(L[p.r]);
            if (DoGreen) p.g = static_cast<uint8_t>(L[p.g]);
            if (DoBlue) p.b = static_cast<uint8_t>(L[p.b]);
        }
    });
}

void IEAdjustSaturationPass(TIEBitmap* Bitmap, int32_t Amount, double Scale, int32_t Offset,
                            const TIEProgressEvent& OnProgress, void* Sender) {
    const double f = (Amount + 100) / 100.0;
    ForEachPixel(
        Bitmap, OnProgress, Sender,
        [&](TRGB& p) {
            const double R = p.r, G = p.g, B = p.b;
            // Y is the weighted grey and the brackets below are R - Y, G - Y and B - Y written
            // out, so f scales the distance from grey. Amount -50 turns (200, 100, 50), whose Y is
            // 124.5, into (162, 112, 87).
            const double Y = 0.3 * R + 0.59 * G + 0.11 * B;
            p.r = Clamp8(RoundHalfEven(Y + f * (0.7 * R - 0.59 * G - 0.11 * B)));
            p.g = Clamp8(RoundHalfEven(Y + f * (-0.3 * R + 0.41 * G - 0.11 * B)));
            p.b = Clamp8(RoundHalfEven(Y + f * (-0.3 * R - 0.59 * G + 0.89 * B)));
        },
        Scale, Offset);
}

void IEAdjustTint(TIEBitmap* Bitmap, int32_t Amount, const TIETintExclusion& Exclude,
                  const TIEProgressEvent& OnProgress, void* Sender) {
    const float a = static_cast<float>(Amount * 3.14159L / 180);
    const long double cs = static_cast<float>(std::cos(static_cast<long double>(a)) * 256);
    const long double sn = static_cast<float>(std::sin(static_cast<long double>(a)) * 256);
    auto within = [](uint8_t v, uint8_t lo, uint8_t hi) { return v >= lo && v <= hi; };
    ForEachPixel(Bitmap, OnProgress, Sender, [&](TRGB& p) {
        using K = TIETintExclusion::Kind;
        // Exclusion is decided on the pixel's colour before the rotation. A range whose Start
        // exceeds its End in some channel matches nothing.
        if (Exclude.What == K::Exact && IEEqualRGB(p, Exclude.Start)) return;
        if (Exclude.What == K::Range && within(p.r, Exclude.Start.r, Exclude.End.r) &&
            within(p.g, Exclude.Start.g, Exclude.End.g) && within(p.b, Exclude.Start.b, Exclude.End.b))
            return;
        const int32_t R = p.r, G = p.g, B = p.b;
        // V and U are the red and blue differences from the luma Y; after their rotation, D
        // rebuilds the green difference from both. At Amount 0, (200, 100, 50) gives V 76, U -74,
        // Y 124 and D -25, so it comes out as (200, 99, 50).
        const int64_t V = RoundHalfEven((70 * R - 59 * G - 11 * B) / 100.0L);
        const int64_t U = RoundHalfEven((-30 * R - 59 * G + 89 * B) / 100.0L);
        const int64_t Y = RoundHalfEven((30 * R + 59 * G + 11 * B) / 100.0L);
        const int64_t U2 = RoundHalfEven((U * cs - V * sn) / 256);
        const int64_t V2 = RoundHalfEven((U * sn + V * cs) / 256);
        const int64_t D = RoundHalfEven((-51 * V2 - 19 * U2) / 100.0L);
        p.r = Clamp8(Y + V2);
        p.g = Clamp8(Y + D);
        p.b = Clamp8(Y + U2);
    });
}

void IEAdjustTemperature(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t Temperature,
                         const TIEProgressEvent& OnProgress, void* Sender) {
    if (!Is24(Bitmap)) return;
    const int32_t t = std::clamp(Temperature, 1000, 40000);
    // The table is read in steps of 100 K without interpolation: 1000 K is entry 0, 6549 K is
    // entry 55 like 6500 K, and 40000 K is entry 390.
    const auto& colour = kIEBlackBody[static_cast<size_t>(std::min<int64_t>(Trunc(t / 100.0L - 10), 390))];
    std::array<uint8_t, 256> LR{}, LG{}, LB{};
    for (int32_t v = 0; v < 256; ++v) {
        LR[v] = static_cast<uint8_t>(colour[0] * v / 255);
        LG[v] = static_cast<uint8_t>(colour[1] * v / 255);
        LB[v] = static_cast<uint8_t>(colour[2] * v / 255);
    }
    // Only the part of the rectangle inside the image is visited; if nothing remains, no pixel
    // changes and no progress is sent.
    const int32_t xa = std::max(x1, 0), ya = std::max(y1, 0);
    const int32_t xb = std::min(x2, Bitmap->GetWidth()), yb = std::min(y2, Bitmap->GetHeight());
    const int64_t span = int64_t{yb} - 1 - y1;
    // No percentage here can be -1, so the first row is always reported.
    int64_t last = -1;
    for (int32_t y = ya; y < yb; ++y) {
        auto* row = reinterpret_cast<TRGB*>(Bitmap->GetScanLine(y));
        if (row == nullptr) return;
        for (int32_t x = xa; x < xb; ++x) {
            row[x].r = LR[row[x].r];
            row[x].g = LG[row[x].g];
            row[x].b = LB[row[x].b];
        }
        if (OnProgress) {
            const int64_t per = span > 0 ? 100 * int64_t{y} / span : 100;
            if (per != last) OnProgress(Sender, static_cast<int32_t>(per));
            last = per;
        }
    }
}

} // namespace imaging
