// Shadows from the alpha channel: the channel (or a copy of it) is blurred and moved by the offset,
// and the blurred coverage decides how much of the shadow colour each pixel receives.
#include "imaging/processing/ieshadow.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "imaging/container/iebitmap.h"
#include "imaging/processing/ieblur.h"
#include "platform/rtl/arith.h"

namespace imaging {

namespace {

using platform::Trunc32;

// Moves the whole image by (dx, dy); what leaves the canvas is lost, what is vacated becomes 0.
void Shift(TIEBitmap& b, int32_t dx, int32_t dy) {
    if (dx == 0 && dy == 0) return;
    // A rectangle copy puts a destination beyond the right or bottom edge on the last column or
    // row; a shadow moved that far has left the canvas altogether.
    if (dx >= b.GetWidth() || dy >= b.GetHeight()) {
        b.Fill(0);
        return;
    }
    b.MoveRegion(0, 0, b.GetWidth() - 1, b.GetHeight() - 1, dx, dy, 0, true);
}

// A picture without pixels has no shape to cast a shadow (and would only grow an empty canvas).
bool NoPicture(TIEBitmap* Bitmap) {
    return Bitmap == nullptr || Bitmap->GetPixelFormat() == TIEPixelFormat::ienull || Bitmap->GetWidth() <= 0 ||
           Bitmap->GetHeight() <= 0;
}

// The blur spreads the shape by at most this many pixels, whatever the radius.
constexpr int32_t kBlurReach = TIEGaussianKernel::kMaxHalfWidth;
// The radius the canvas grows for is at most this, the largest the shadow dialog offers: 125 pixels
// on each side, more than the blur's reach (a larger radius would only widen an empty margin).
constexpr double kMaxGrowthRadius = 50;

struct TShadowArgs {
    int32_t OffsetX, OffsetY, Growth;
};

// The offsets and the growth brought down, once at entry, to what the picture can show. A shadow
// moved by its picture's size plus the blur's reach no longer meets the picture's pixels (nor the
// shape), so any larger offset gives the same result; the blur never reaches past kBlurReach, so
// a larger radius only widens an empty margin.
TShadowArgs Bounded(TIEBitmap& b, int32_t OffsetX, int32_t OffsetY, double Radius) {
    const int32_t reachX = b.GetWidth() + kBlurReach, reachY = b.GetHeight() + kBlurReach;
    TShadowArgs a;
    a.OffsetX = platform::Clamp(OffsetX, -reachX, reachX);
    a.OffsetY = platform::Clamp(OffsetY, -reachY, reachY);
    a.Growth = IEShadowGrowth(a.OffsetX, a.OffsetY, Radius > kMaxGrowthRadius ? kMaxGrowthRadius : Radius);
    return a;
}

} // namespace

int32_t IEShadowGrowth(int32_t OffsetX, int32_t OffsetY, double Radius) {
    const int64_t offset = std::max(std::llabs(int64_t{OffsetX}), std::llabs(int64_t{OffsetY}));
    const int64_t growth = 2 * offset + platform::Trunc(static_cast<long double>(Radius) * 5);
    return static_cast<int32_t>(platform::Clamp<int64_t>(growth, 1, INT32_MAX / 2));
}

void IEAddSoftShadow(TIEBitmap* Bitmap, int32_t OffsetX, int32_t OffsetY, double Radius, int32_t Intensity,
                     bool AdaptSize, TRGB ShadowColor, const TIEProgressEvent& OnProgress, void* Sender) {
    if (NoPicture(Bitmap)) return;
    const TShadowArgs args = Bounded(*Bitmap, OffsetX, OffsetY, Radius);
    TIEBitmap* alpha = Bitmap->GetAlphaChannel();
    alpha->SetFull(false);
    if (AdaptSize) {
        Bitmap->Resize(Bitmap->GetWidth() + args.Growth, Bitmap->GetHeight() + args.Growth, 0, 0,
                       TIEHAlign::iehCenter, TIEVAlign::ievCenter);
        alpha = Bitmap->GetAlphaChannel();
    }
    const auto shape = std::make_unique<TIEBitmap>(alpha);  // the shape before blurring
    IEGaussianBlur(alpha, Sender, Radius, OnProgress);
    Shift(*alpha, args.OffsetX, args.OffsetY);

    const double divisor = 3 - (platform::Clamp(Intensity, 0, 100) / 100.0) * 2;
    const auto shaded = [divisor](int32_t s) { return divisor != 1 ? Trunc32(s / divisor) : s; };
    const TIEPixelFormat format = Bitmap->GetPixelFormat();
    if (format != TIEPixelFormat::ie24RGB && format != TIEPixelFormat::ie1g) return;
    const int32_t width = Bitmap->GetWidth(), height = Bitmap->GetHeight();
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* o = shape->GetScanLine(y);
        uint8_t* s = alpha->GetScanLine(y);
        uint8_t* row = Bitmap->GetScanLine(y);
        if (o == nullptr || s == nullptr || row == nullptr) continue;
        for (int32_t x = 0; x < width; ++x) {
            if (format == TIEPixelFormat::ie1g) {
                if (o[x] == 0 && s[x] != 0) {
                    row[x >> 3] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
                    s[x] = static_cast<uint8_t>(shaded(s[x]));
                } else {
                    s[x] = o[x];
                }
                continue;
            }
            TRGB& c = reinterpret_cast<TRGB*>(row)[x];
            if (o[x] == 0 && s[x] != 0) {
                c = ShadowColor;
                s[x] = static_cast<uint8_t>(shaded(s[x]));
            } else if (o[x] > 0 && o[x] < 255) {
                // a partly transparent pixel of the shape: the shadow under it, then the pixel over that
                const double A = o[x] / 255.0, B = s[x] / 255.0;
                const auto mix = [A, B](uint8_t shadow, uint8_t old) {
                    const int32_t under = Trunc32(shadow * B + (1 - B) * old);
                    return static_cast<uint8_t>(Trunc32(old * A + (1 - A) * under));
                };
                c.r = mix(ShadowColor.r, c.r);
                c.g = mix(ShadowColor.g, c.g);
                c.b = mix(ShadowColor.b, c.b);
                s[x] = static_cast<uint8_t>(Trunc32((A + (1 - A) * B) * 255));
            } else {
                s[x] = o[x];
            }
        }
    }
}

void IEAddInnerShadow(TIEBitmap* Bitmap, int32_t OffsetX, int32_t OffsetY, double Radius, TRGB ShadowColor,
                      const TIEProgressEvent& OnProgress, void* Sender) {
    if (NoPicture(Bitmap)) return;
    const TShadowArgs args = Bounded(*Bitmap, OffsetX, OffsetY, Radius);
    TIEBitmap* alpha = Bitmap->GetAlphaChannel();
    alpha->SetFull(false);
    TIEBitmap edge(alpha);
    edge.Resize(edge.GetWidth() + args.Growth, edge.GetHeight() + args.Growth, 0, 0, TIEHAlign::iehCenter,
                TIEVAlign::ievCenter);
    IEGaussianBlur(&edge, Sender, Radius, OnProgress);
    Shift(edge, args.OffsetX, args.OffsetY);
    if (Bitmap->GetPixelFormat() != TIEPixelFormat::ie24RGB) return;
    const int32_t width = Bitmap->GetWidth(), height = Bitmap->GetHeight(), margin = args.Growth / 2;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* a = edge.GetScanLine(y + margin);
        auto* row = reinterpret_cast<TRGB*>(Bitmap->GetScanLine(y));
        if (a == nullptr || row == nullptr) continue;
        for (int32_t x = 0; x < width; ++x) {
            const int64_t k = int64_t{255 - a[x + margin]} * 1024;
            const auto pull = [k](uint8_t c, uint8_t shadow) {
                return static_cast<uint8_t>(c + platform::Sar((int64_t{shadow} - c) * k, 18));
            };
            TRGB& c = row[x];
            c.r = pull(c.r, ShadowColor.r);
            c.g = pull(c.g, ShadowColor.g);
            c.b = pull(c.b, ShadowColor.b);
        }
    }
}

} // namespace imaging
