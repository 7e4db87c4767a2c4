// Point operations on a rectangle of an image and the HSL and HSV conversions. Operations whose
// output channel depends on the input channel alone go through three 256-entry tables built once
// per call.
#include "imaging/container/iebits.h"
#include "imaging/processing/iecoloradjust.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "imaging/container/iebitmap.h"
#include "imaging/io/iecmyk.h"
#include "imaging/processing/iepixmath.h"
#include "imaging/processing/ieresample_nokernel.h"
#include "platform/rtl/arith.h"

namespace imaging {

namespace {

using F = TIEPixelFormat;
using platform::ClampByte;
using platform::RoundHalfEven;
using platform::Trunc;

// The rectangle clipped to the image, and the row progress of the operations.
class TRectRows {
public:
    // Turns the caller's rectangle into half-open bounds inside the image: columns x1..x2 - 1,
    // rows y1..y2 - 1. With x1 = -5 and x2 = 20 on an image 10 wide, columns 0..9 remain. Bitmap
    // is dereferenced here, so callers test it for null first. The event is held by reference and
    // has to outlive this object.
    TRectRows(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const TIEProgressEvent& OnProgress,
              void* Sender)
        : x1(std::max(x1, 0)), y1(std::max(y1, 0)), x2(std::min(x2, Bitmap->GetWidth())),
          y2(std::min(y2, Bitmap->GetHeight())), fOnProgress(OnProgress), fSender(Sender) {}

    // A rectangle wholly outside the image ends up with x2 <= x1 or y2 <= y1 after clipping, so
    // crossed bounds count as empty too.
    bool Empty() const { return x2 <= x1 || y2 <= y1; }
    // Trunc((y - y1 + 1) x 100 / (n - 1 + 0.5)) after row y.
    void RowDone(int32_t y) const {
        if (!fOnProgress) return;
        const int32_t n = y2 - y1;
        // The 0.5L keeps the divisor above zero for a single row and makes the division a
        // floating-point one. Three rows report 40, 80 and 120. Callers leave on Empty() first, so
        // n is at least 1 here.
        fOnProgress(fSender, platform::Trunc32((y - y1 + 1) * 100 / (n - 1 + 0.5L)));
    }

    const int32_t x1, y1, x2, y2;

private:
    const TIEProgressEvent& fOnProgress;
    void* fSender;
};

// Calls fn(TRGB&, x, y) for every pixel of the rectangle of a 24-bit image.
template <typename Fn>
void ForEachRGB(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const TIEProgressEvent& OnProgress,
                void* Sender, Fn fn) {
    // The null and format tests come before TRectRows, which reads the image's size, and before
    // the cast of the row to 3-byte pixels. fn receives the pixel by reference and changes it in
    // place.
    if (Bitmap == nullptr || Bitmap->GetPixelFormat() != F::ie24RGB) return;
    const TRectRows rect(Bitmap, x1, y1, x2, y2, OnProgress, Sender);
    if (rect.Empty()) return;
    for (int32_t y = rect.y1; y < rect.y2; ++y) {
        auto* row = reinterpret_cast<TRGB*>(Bitmap->GetScanLine(y));
        // A row that cannot be had ends the whole run: rows above it stay changed, and no further
        // progress is reported.
        if (row == nullptr) return;
        for (int32_t x = rect.x1; x < rect.x2; ++x) fn(row[x], x, y);
        rect.RowDone(y);
    }
}

// The braces follow the member order of TRGB, which is blue, green, red.
TRGB InvertRGB(TRGB c) { return TRGB{static_cast<uint8_t>(255 - c.b), static_cast<uint8_t>(255 - c.g), static_cast<uint8_t>(255 - c.r)}; }

// One channel of HSL to RGB: h wrapped once into 0..1.
double HueToChannel(double m1, double m2, double h) {
    // Callers pass a hue of 0..1 shifted by up to a third of a turn, so one wrap is enough. The
    // channel rises from m1 to m2 over the first sixth, holds m2 up to one half, falls back until
    // two thirds and then stays at m1. For pure red (m1 = 0, m2 = 1, hue 0), red is looked up at
    // 1/3 and gets 1, green at 0 and gets 0.
    if (h < 0) h += 1;
    if (h > 1) h -= 1;
    if (6 * h < 1) return m1 + (m2 - m1) * 6 * h;
    if (2 * h < 1) return m2;
    if (3 * h < 2) return m1 + (m2 - m1) * (2.0 / 3.0 - h) * 6;
    return m1;
}

// Ties go to the even neighbour: 0.5 gives 127.5 and so 128. The clamp catches results that
// rounding errors push slightly outside 0..1.
uint8_t UnitToByte(double v) { return ClampByte(RoundHalfEven(v * 255)); }

} // namespace

// ---- Colour spaces ----------------------------------------------------------------------------------

void IERGBToHSL(double& H, double& S, double& L, TRGB rgb) {
    const double r = rgb.r / 255.0, g = rgb.g / 255.0, b = rgb.b / 255.0;
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    L = (mx + mn) / 2;
    // Leaving here for greys keeps the divisions below defined: d would be 0, and so would mx + mn
    // for black and 2 - mx - mn for white. The comparison is exact because equal bytes give equal
    // quotients.
    if (mx == mn) {
        S = 0;
        H = 0;
        return;
    }
    const double d = mx - mn;
    S = L < 0.5 ? d / (mx + mn) : d / (2 - mx - mn);
    // The largest channel picks the third of the colour circle, counted in sixths from 0, 2 or 4;
    // the other two place the hue within one sixth either side. Magenta (255, 0, 255) gives (0 -
    // 1) / 1 = -1, then -1/6, and the final wrap makes it 5/6, or 300 degrees.
    if (mx == r) {
        H = (g - b) / d;
    } else if (mx == g) {
        H = (b - r) / d + 2;
    } else {
        H = (r - g) / d + 4;
    }
    H = H / 6;
    if (H < 0) H += 1;
}

TRGB IEHSLToRGB(double H, double S, double L) {
    // One wrap covers a hue of 0..1 moved by up to a full turn either way.
    if (H < 0) H += 1;
    if (H > 1) H -= 1;
    S = std::clamp(S, 0.0, 1.0);
    L = std::clamp(L, 0.0, 1.0);
    if (S == 0) {
        const uint8_t v = UnitToByte(L);
        return TRGB{v, v, v};
    }
    // m2 is the highest channel level and m1 the lowest, with L as their mean. L = 0.75 and S =
    // 0.5 give m2 = 0.875 and m1 = 0.625; the three hue lookups a third of a turn apart then place
    // the channels between them.
    const double m2 = L <= 0.5 ? L * (1 + S) : L + S - L * S;
    const double m1 = 2 * L - m2;
    return IEMakeRGB(UnitToByte(HueToChannel(m1, m2, H + 1.0 / 3.0)), UnitToByte(HueToChannel(m1, m2, H)),
                     UnitToByte(HueToChannel(m1, m2, H - 1.0 / 3.0)));
}

void IERGBToHSV(int32_t& H, int32_t& S, int32_t& V, TRGB rgb) {
    // Channels are brought to 0..99 before anything else, so neighbouring bytes can share a level
    // and the way back is not exact: 128 becomes 50, which IEHSVToRGB expands to 129.
    auto scale = [](uint8_t c) { return static_cast<int32_t>(RoundHalfEven(c / 255.0L * 99)); };
    const int32_t r = scale(rgb.r), g = scale(rgb.g), b = scale(rgb.b);
    V = std::max({r, g, b});
    const int32_t d = V - std::min({r, g, b});
    // The division truncates, yet S is 0 just when d is 0, because d >= 1 and V <= 99 give at
    // least 1. The test on S below therefore also guards the divisions by d.
    S = V == 0 ? 0 : d * 99 / V;
    if (S == 0) {
        H = 0;
        return;
    }
    if (V == r) {
        // Integer division truncates toward zero, and this sector may give a negative hue. Levels
        // r = 99, g = 0, b = 50 give -3000 / 99 = -30, which the last line turns into 330.
        H = (g - b) * 60 / d;
    } else if (V == g) {
        H = (b - r) * 60 / d + 120;
    } else {
        H = (r - g) * 60 / d + 240;
    }
    if (H < 0) H += 360;
}

void IEHSVToRGB(TRGB& rgb, int32_t H, int32_t S, int32_t V) {
    if (H < 0) H += 360;
    if (H > 359) H -= 360;
    // A hue still outside one turn would fall outside the six sectors below.
    if (H < 0 || H > 359) H = ((H % 360) + 360) % 360;
    S = std::clamp(S, 0, 99);
    V = std::clamp(V, 0, 99);
    int32_t r = V, g = V, b = V;
    if (S != 0) {
        // k is the position inside a 60-degree sector, and 5940 is 99 x 60, the scale of S times
        // that of k. p is the lowest level, q falls and t rises across the sector. H = 30, S = 99,
        // V = 99 give p = 0, q = 50 and t = 50, so sector 0 yields levels 99, 50, 0 and the bytes
        // 255, 129, 0.
        const int32_t k = H % 60;
        const int32_t p = V - V * S / 99;
        const int32_t q = V - V * S * k / 5940;
        const int32_t t = V - V * S * (60 - k) / 5940;
        switch (H / 60) {
            case 0: r = V, g = t, b = p; break;
            case 1: r = q, g = V, b = p; break;
            case 2: r = p, g = V, b = t; break;
            case 3: r = p, g = q, b = V; break;
            case 4: r = t, g = p, b = V; break;
            // H is within 0..359 by now, so the default branch is sector 5, hues 300..359.
            default: r = V, g = p, b = q; break;
        }
    }
    auto expand = [](int32_t c) { return ClampByte(RoundHalfEven(c / 99.0L * 255)); };
    rgb = IEMakeRGB(expand(r), expand(g), expand(b));
}

void IEInvertBytes(uint8_t* Buf, int32_t Len) {
    // Flipping the bits of a byte equals 255 minus its value, which is why IENegativeRect can use
    // this for 8-bit channels.
    for (int32_t i = 0; i < Len; ++i) Buf[i] = static_cast<uint8_t>(~Buf[i]);
}

void IEInvertBitmapBits(TIEBitmap* Bitmap) {
    if (Bitmap == nullptr) return;
    const int64_t pairs = Bitmap->RowLen64() / 2;
    for (int32_t y = 0, h = Bitmap->GetHeight(); y < h; ++y) {
        uint8_t* row = Bitmap->GetScanLine(y);
        if (row == nullptr) return;
        for (int64_t i = 0; i < pairs * 2; ++i) row[i] = static_cast<uint8_t>(~row[i]);
    }
}

// ---- Channel maps -------------------------------------------------------------------------------------

TIEChannelTables IEContrastTables(double vv, int32_t MeanR, int32_t MeanG, int32_t MeanB) {
    // A vv of 10 doubles the distance from the mean: with mean 128, level 100 becomes 72. A vv of
    // -25 halves it, and -100 gives factor 0, so every level lands on the mean. Below -100 the
    // factor turns negative and levels swap sides of the mean.
    const long double f = vv >= 0 ? vv / 10.0L + 1 : 1 - std::sqrt(static_cast<long double>(-vv)) / 10;
    TIEChannelTables t;
    for (int32_t i = 0; i < 256; ++i) {
        auto map = [&](int32_t m) { return ClampByte(RoundHalfEven((i - m) * f + m)); };
        t.r[static_cast<size_t>(i)] = map(MeanR);
        t.g[static_cast<size_t>(i)] = map(MeanG);
        t.b[static_cast<size_t>(i)] = map(MeanB);
    }
    return t;
}

TIEChannelTables IEThresholdTables(TRGB DownLimit, TRGB UpLimit, TRGB DownVal, TRGB UpVal) {
    TIEChannelTables t;
    // Limits spanning the whole range mean "no threshold": even black stays black.
    const bool identity = DownLimit == TRGB{0, 0, 0} && UpLimit == TRGB{255, 255, 255};
    for (int32_t i = 0; i < 256; ++i) {
        auto map = [&](uint8_t down, uint8_t up, uint8_t downVal, uint8_t upVal) {
            int32_t c = i;
            if (identity) return static_cast<uint8_t>(c);
            if (c <= down) c = downVal;
            // This test sees the result of the one before it, so a DownVal above UpLimit is
            // replaced once more. With down = 50, up = 200, downVal = 255 and upVal = 0, level 30
            // first becomes 255 and then 0.
            if (c > up) c = upVal;
            return static_cast<uint8_t>(c);
        };
        t.r[static_cast<size_t>(i)] = map(DownLimit.r, UpLimit.r, DownVal.r, UpVal.r);
        t.g[static_cast<size_t>(i)] = map(DownLimit.g, UpLimit.g, DownVal.g, UpVal.g);
        t.b[static_cast<size_t>(i)] = map(DownLimit.b, UpLimit.b, DownVal.b, UpVal.b);
    }
    return t;
}

TIEChannelTables IEThreshold2Tables(int32_t LoThreshold, int32_t HiThreshold, bool Red, bool Green, bool Blue) {
    // A threshold of 0 gets a divisor of 255 instead of a division by zero.
    const long double f1 = LoThreshold == 0 ? 255.0L : 255.0L / LoThreshold;
    const long double f2 = HiThreshold == 0 ? 255.0L : 255.0L / HiThreshold;
    TIEChannelTables t;
    for (int32_t i = 0; i < 256; ++i) {
        // Raises dark levels so that the range starts at LoThreshold while 255 stays put: with
        // LoThreshold 51, f1 is 5, level 0 becomes 51 and level 100 becomes 155 / 5 + 100 = 131.
        // Values above LoThreshold are then scaled by HiThreshold / 255, so a HiThreshold of 255
        // leaves them alone.
        int64_t v = ClampByte(Trunc((255 - i) / f1 + i));
        // A high threshold above 255 would carry the value past a byte.
        if (v > LoThreshold) v = ClampByte(Trunc(v / f2));
        const auto mapped = static_cast<uint8_t>(v), same = static_cast<uint8_t>(i);
        t.r[static_cast<size_t>(i)] = Red ? mapped : same;
        t.g[static_cast<size_t>(i)] = Green ? mapped : same;
        t.b[static_cast<size_t>(i)] = Blue ? mapped : same;
    }
    return t;
}

TIEChannelTables IEIntensityTables(int32_t r, int32_t g, int32_t b) {
    TIEChannelTables t;
    for (int32_t i = 0; i < 256; ++i) {
        // The sum is made in 64 bits, so an extreme offset cannot overflow before the clamp; 250 +
        // 10 gives 255.
        t.r[static_cast<size_t>(i)] = ClampByte(int64_t{i} + r);
        t.g[static_cast<size_t>(i)] = ClampByte(int64_t{i} + g);
        t.b[static_cast<size_t>(i)] = ClampByte(int64_t{i} + b);
    }
    return t;
}

// ---- Rectangle operations -------------------------------------------------------------------------------

void IEApplyChannelTables(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                          const TIEChannelTables& Tables, const TIEProgressEvent& OnProgress, void* Sender) {
    // The index is a byte, so it fits the 256 entries without a range test. Each channel reads its
    // own table, so the order of the three assignments does not matter.
    ForEachRGB(Bitmap, x1, y1, x2, y2, OnProgress, Sender, [&](TRGB& p, int32_t, int32_t) {
        p.r = Tables.r[p.r];
        p.g = Tables.g[p.g];
        p.b = Tables.b[p.b];
    });
}

void IEHSLvarRect(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t oHue, int32_t oSat,
                  int32_t oLum, const TIEProgressEvent& OnProgress, void* Sender) {
    const double dh = oHue / 360.0, ds = oSat / 100.0, dl = oLum / 100.0;
    ForEachRGB(Bitmap, x1, y1, x2, y2, OnProgress, Sender, [&](TRGB& p, int32_t, int32_t) {
        double h, s, l;
        // Greys come back with hue and saturation 0, so a positive oSat tints them at the hue of
        // the offset, which is red when oHue is 0.
        IERGBToHSL(h, s, l, p);
        p = IEHSLToRGB(h + dh, s + ds, l + dl);
    });
}

void IEHSVvarRect(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t oHue, int32_t oSat,
                  int32_t oVal, const TIEProgressEvent& OnProgress, void* Sender) {
    // Sums in 64 bits: the hue only matters modulo a turn, saturation and value are clamped anyway.
    auto clamped = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    ForEachRGB(Bitmap, x1, y1, x2, y2, OnProgress, Sender, [&](TRGB& p, int32_t, int32_t) {
        int32_t h, s, v;
        IERGBToHSV(h, s, v, p);
        // The remainder keeps the sign of the sum, so it lies in -359..359 and IEHSVToRGB needs to
        // add at most one turn: hue 10 with offset -30 passes -20 and is read as 340.
        IEHSVToRGB(p, static_cast<int32_t>((int64_t{h} + oHue) % 360), clamped(int64_t{s} + oSat), clamped(int64_t{v} + oVal));
    });
}

void IENegativeRect(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                    const TIEProgressEvent& OnProgress, void* Sender) {
    if (Bitmap == nullptr) return;
    const F format = Bitmap->GetPixelFormat();
    // Pixels keep their indices and the palette entries change, which affects the whole image. The
    // branch comes before clipping, so even an empty rectangle inverts the palette, and no
    // progress is reported.
    if (format == F::ie8p) {
        for (int32_t i = 0, n = Bitmap->GetPaletteLength(); i < n; ++i) Bitmap->SetPalette(i, InvertRGB(Bitmap->GetPalette(i)));
        return;
    }
    const TRectRows rect(Bitmap, x1, y1, x2, y2, OnProgress, Sender);
    if (rect.Empty() || format == F::ienull) return;
    for (int32_t y = rect.y1; y < rect.y2; ++y) {
        uint8_t* row = Bitmap->GetScanLine(y);
        if (row == nullptr) return;
        // x is 64 bits wide so that the byte offsets x * 3 and x * 4 are computed in 64 bits as
        // well.
        for (int64_t x = rect.x1; x < rect.x2; ++x) {
            switch (format) {
                // The leftmost pixel is the highest bit of its byte: x = 10 flips 0x20 in byte 1.
                // The exclusive or leaves the other pixels of that byte alone, which matters where
                // the rectangle starts or ends inside a byte.
                case F::ie1g: row[x >> 3] ^= static_cast<uint8_t>(0x80 >> (x & 7)); break;
                case F::ie8g: row[x] = static_cast<uint8_t>(255 - row[x]); break;
                case F::ie24RGB: IEInvertBytes(row + x * 3, 3); break;
                case F::ie16g: IEStoreAt<uint16_t>(row, x, static_cast<uint16_t>(65535 - IELoadAt<uint16_t>(row, x))); break;
                case F::ie32f: IEStoreAt<float>(row, x, 1.0f - IELoadAt<float>(row, x)); break;
                case F::ie48RGB:
                    for (int64_t c = x * 3; c < x * 3 + 3; ++c)
                        IEStoreAt<uint16_t>(row, c, static_cast<uint16_t>(65535 - IELoadAt<uint16_t>(row, c)));
                    break;
                case F::ieCMYK: {
                    TRGB rgb;
                    // The colour is inverted as RGB and converted back, so the result carries the
                    // rounding of both conversions and a second negative need not restore the
                    // exact original.
                    IECMYKToRGBPixel(IELoadAt<TCMYK>(row, x), rgb);
                    IEStoreAt<TCMYK>(row, x, IERGBToCMYKPixel(InvertRGB(rgb)));
                    break;
                }
                case F::ieCIELab:
                    IEStoreAt<TCIELab>(row, x, IERGBToCIELab(InvertRGB(IECIELabToRGB(IELoadAt<TCIELab>(row, x)))));
                    break;
                case F::ie32RGB: IEInvertBytes(row + x * 4, 3); break;
                default: break;
            }
        }
        rect.RowDone(y);
    }
}

void IEConvertToGrayRect(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                         const TIEProgressEvent& OnProgress, void* Sender) {
    ForEachRGB(Bitmap, x1, y1, x2, y2, OnProgress, Sender, [](TRGB& p, int32_t, int32_t) {
        const uint8_t grey = IERGBToGrayByte(p);
        p = TRGB{grey, grey, grey};
    });
}

void IEMergeRect(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TIEBitmap* Other, int32_t pcf,
                 const TIEProgressEvent& OnProgress, void* Sender) {
    if (Bitmap == nullptr || Other == nullptr || Bitmap->GetPixelFormat() != F::ie24RGB) return;
    const TRectRows rect(Bitmap, x1, y1, x2, y2, OnProgress, Sender);
    // An empty picture has no pixel to scale: the image would be merged with undefined memory.
    if (rect.Empty() || Other->GetWidth() <= 0 || Other->GetHeight() <= 0) return;
    // Nearest-pixel scaling copies whole pixels: another picture is brought to 24 bits first.
    TIEBitmap converted;
    // Other is redirected to the local copy, which is declared outside this block because the
    // pointer is still used by the scaling below.
    if (Other->GetPixelFormat() != F::ie24RGB) {
        converted.Assign(Other);
        converted.SetPixelFormat(F::ie24RGB);
        Other = &converted;
    }
    TIEBitmap scaled;
    // The size is that of the clipped rectangle, so Other is squeezed into the visible part, not
    // cropped: a rectangle 100 wide with 40 columns outside the image receives the whole of Other
    // at width 60.
    if (!scaled.Allocate(rect.x2 - rect.x1, rect.y2 - rect.y1, F::ie24RGB)) return;
    IEResampleNoFilter(Other, &scaled, nullptr, nullptr);
    // Each weighted channel is divided on its own before the sum is rounded: ties depend on it.
    auto mix = [pcf](uint8_t a, uint8_t b) {
        // pcf is the share of the image itself: with pcf = 25, own 200 and other 100 give 50 + 75
        // = 125. Outside 0..100 one weight turns negative and the clamp bounds the result.
        return ClampByte(RoundHalfEven(static_cast<long double>(a) * pcf / 100 + static_cast<long double>(b) * (100.0L - pcf) / 100));
    };
    for (int32_t y = rect.y1; y < rect.y2; ++y) {
        // Two bitmaps, two mappings: both rows stay valid together.
        const auto* line = reinterpret_cast<const TRGB*>(scaled.GetScanLine(y - rect.y1));
        if (line == nullptr) return;
        auto* row = reinterpret_cast<TRGB*>(Bitmap->GetScanLine(y));
        if (row == nullptr) return;
        for (int32_t x = rect.x1; x < rect.x2; ++x) {
            TRGB& p = row[x];
            // The scaled picture starts at column 0, hence the shift by rect.x1, as with its rows
            // above.
            const TRGB& o = line[x - rect.x1];
            p = TRGB{mix(p.b, o.b), mix(p.g, o.g), mix(p.r, o.r)};
        }
        rect.RowDone(y);
    }
}

void IECastColorRangeRect(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TRGB BeginColor,
                          TRGB EndColor, TRGB CastColor, const TIEProgressEvent& OnProgress, void* Sender) {
    ForEachRGB(Bitmap, x1, y1, x2, y2, OnProgress, Sender, [&](TRGB& p, int32_t, int32_t) {
        // Both ends belong to the range. A channel whose BeginColor exceeds its EndColor matches
        // nothing, and then no pixel is recoloured.
        if (p.r >= BeginColor.r && p.r <= EndColor.r && p.g >= BeginColor.g && p.g <= EndColor.g &&
            p.b >= BeginColor.b && p.b <= EndColor.b)
            p = CastColor;
    });
}

int32_t IEMatchHSVRangeRect(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t HueBegin,
                            int32_t HueEnd, int32_t SatBegin, int32_t SatEnd, int32_t ValBegin, int32_t ValEnd,
                            bool ColorizeMatched, TRGB MatchColor, bool ColorizeNonMatched, TRGB NonMatchColor,
                            const TIEProgressEvent& OnProgress, void* Sender) {
    // Stays 0 when ForEachRGB declines the image or the clipped rectangle is empty.
    int32_t count = 0;
    ForEachRGB(Bitmap, x1, y1, x2, y2, OnProgress, Sender, [&](TRGB& p, int32_t, int32_t) {
        int32_t h, s, v;
        IERGBToHSV(h, s, v, p);
        // The hue range does not wrap around: 350 to 10 matches nothing, so reds on both sides of
        // 0 take two ranges. The HSV values were read before p is overwritten, and pixels are
        // counted whether or not they are recoloured.
        if (h >= HueBegin && h <= HueEnd && s >= SatBegin && s <= SatEnd && v >= ValBegin && v <= ValEnd) {
            ++count;
            if (ColorizeMatched) p = MatchColor;
        } else if (ColorizeNonMatched) {
            p = NonMatchColor;
        }
    });
    return count;
}

std::array<uint8_t, 65536> IEBumpLightTable() {
    std::array<uint8_t, 65536> light{};
    for (int32_t u = 0; u < 256; ++u) {
        for (int32_t v = 0; v < 256; ++v) {
            const double dx = (u - 128) / 128.0, dy = (v - 128) / 128.0;
            double w = 1 - std::sqrt(dx * dx + dy * dy);
            if (w < 0) w = 0;
            // Brightness falls linearly with distance: u = 192, v = 128 is half a radius away and
            // gives 128. At the centre w is 1, and the low byte of 256 is 0.
            light[static_cast<size_t>(u * 256 + v)] = static_cast<uint8_t>(Trunc(w * 256) & 0xFF);
        }
    }
    // Replaces the 0 that the mask left at the centre. Both diagonal neighbours hold 253, so the
    // centre becomes 253 as well.
    light[128 * 256 + 128] = static_cast<uint8_t>((light[129 * 256 + 129] + light[127 * 256 + 127]) / 2);
    return light;
}

void IEBumpMapRect(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t LightX, int32_t LightY,
                   int32_t LampX, int32_t LampY, int32_t pcf, TRGB Color, const TIEProgressEvent& OnProgress,
                   void* Sender) {
    // LampX and LampY are divisors below, so 0 has to be refused here.
    if (Bitmap == nullptr || Bitmap->GetPixelFormat() != F::ie24RGB || LampX == 0 || LampY == 0) return;
    const TRectRows rect(Bitmap, x1, y1, x2, y2, OnProgress, Sender);
    if (rect.Empty()) return;
    const auto light = IEBumpLightTable();

    // The grey levels of the rectangle, in a map of the whole image (rows above the rectangle are
    // read as 0: the vertical neighbour above is taken down to row 0, not down to y1).
    const int64_t W = Bitmap->GetWidth();
    // The map has the image's size so that G can take image coordinates directly. It is filled
    // completely before the lighting pass starts, because that pass overwrites pixels whose old
    // grey levels the next row still needs.
    std::vector<uint8_t> grey(static_cast<size_t>(W * Bitmap->GetHeight()), 0);
    auto G = [&](int32_t x, int32_t y) { return static_cast<int32_t>(grey[static_cast<size_t>(y * W + x)]); };
    for (int32_t y = rect.y1; y < rect.y2; ++y) {
        const auto* row = reinterpret_cast<const TRGB*>(Bitmap->GetScanLine(y));
        if (row == nullptr) return;
        for (int32_t x = rect.x1; x < rect.x2; ++x) grey[static_cast<size_t>(y * W + x)] = IERGBToGrayByte(row[x]);
    }

    const double cr = Color.r / 255.0, cg = Color.g / 255.0, cb = Color.b / 255.0;
    const double a = pcf / 100.0, b = (100.0 - pcf) / 100.0;
    const int32_t X2 = rect.x2 - 1, Y2 = rect.y2 - 1;
    for (int32_t y = rect.y1; y < rect.y2; ++y) {
        auto* row = reinterpret_cast<TRGB*>(Bitmap->GetScanLine(y));
        if (row == nullptr) return;
        // Vertical distance from the light in units where the lamp radius is 128: LightY = 100,
        // LampY = 50 and y = 125 give 64. It depends on the row alone, so it is computed outside
        // the column loop.
        const int64_t ny0 = Trunc((static_cast<long double>(y) - LightY) / LampY * 128);
        for (int32_t x = rect.x1; x < rect.x2; ++x) {
            // The slope is the right neighbour minus the left one. At the rectangle's left and
            // right edges the pixel itself stands in for the neighbour outside.
            const int32_t nx = G(std::min(x + 1, X2), y) - G(std::max(x - 1, rect.x1), y);
            const int32_t ny = G(x, std::min(y + 1, Y2)) - G(x, std::max(y - 1, 0));
            // The slope shifts the lookup within the light spot. Flat ground under the light gives
            // (128, 128), the centre; flat ground one radius to the right gives u = 0, which is
            // dark. The clamps keep the table index inside 0..65535.
            const int32_t u = ClampByte(nx - Trunc((static_cast<long double>(x) - LightX) / LampX * 128) + 128);
            const int32_t v = ClampByte(ny - ny0 + 128);
            // b is the weight of the light, not a blue channel. With pcf = 60, a light of 200 and
            // a full red Color, s is 80 and a red of 100 becomes 60 + 80 = 140.
            const double s = light[static_cast<size_t>(u * 256 + v)] * b;
            TRGB& p = row[x];
            p = IEMakeRGB(ClampByte(RoundHalfEven(p.r * a + s * cr)), ClampByte(RoundHalfEven(p.g * a + s * cg)),
                          ClampByte(RoundHalfEven(p.b * a + s * cb)));
        }
        rect.RowDone(y);
    }
}

} // namespace imaging
