// Gamma correction through lookup tables.
#include "imaging/processing/iegamma.h"

#include <algorithm>
#include <cmath>

#include "imaging/container/iebitmap.h"
#include "platform/rtl/arith.h"

namespace imaging {

namespace {

// One table entry. With top = 255 and Gamma = 2, i = 64 gives sqrt(64 / 255) x 255 = 127.75,
// stored as 128; 0 and top map to themselves for any finite Gamma above 0.
template <typename T> T GammaEntry(int32_t i, int32_t top, double Gamma) {
    const int64_t v = platform::RoundHalfEven(std::pow(static_cast<double>(i) / top, 1 / Gamma) * top);
    return static_cast<T>(std::clamp<int64_t>(v, 0, top));
}

// The table needs an entry for every value a Pixel channel can hold, since the lookups are not
// range-checked. Channels not chosen are left as they are.
template <typename Pixel, typename Table>
void CorrectRows(TIEBitmap* Bitmap, const Table& t, TIEChannels Channel, const TProgressRec& Progress) {
    const bool r = Channel.Contains(TIEChannel::iecRed), g = Channel.Contains(TIEChannel::iecGreen),
               b = Channel.Contains(TIEChannel::iecBlue);
    const int32_t w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
    for (int32_t y = 0; y < h; ++y) {
        Pixel* px = reinterpret_cast<Pixel*>(Bitmap->GetScanLine(y));
        for (int32_t x = 0; x < w; ++x) {
            if (r) px[x].r = t[px[x].r];
            if (g) px[x].g = t[px[x].g];
            if (b) px[x].b = t[px[x].b];
        }
        // The product is taken in 64 bits so that a tall picture cannot overflow it. The last of
        // 200 rows reports 99, not 100.
        Progress.Report(static_cast<int32_t>(int64_t{y} * 100 / h));
    }
}

} // namespace

std::array<uint8_t, 256> IEGammaTable8(double Gamma) {
    std::array<uint8_t, 256> t{};
    for (int32_t i = 0; i < 256; ++i) t[static_cast<size_t>(i)] = GammaEntry<uint8_t>(i, 255, Gamma);
    return t;
}

// All 65536 powers are computed on each call, however small the picture is.
std::vector<uint16_t> IEGammaTable16(double Gamma) {
    std::vector<uint16_t> t(65536);
    for (int32_t i = 0; i < 65536; ++i) t[static_cast<size_t>(i)] = GammaEntry<uint16_t>(i, 65535, Gamma);
    return t;
}

void IEGammaCorrect24(TIEBitmap* Bitmap, double Gamma, TIEChannels Channel, const TProgressRec& Progress) {
    // Written as a negation so that a NaN Gamma is rejected too; Gamma <= 0 would let it through.
    if (!(Gamma > 0) || Bitmap->GetPixelFormat() != TIEPixelFormat::ie24RGB) return;
    CorrectRows<TRGB>(Bitmap, IEGammaTable8(Gamma), Channel, Progress);
}

void IEGammaCorrect48(TIEBitmap* Bitmap, double Gamma, TIEChannels Channel, const TProgressRec& Progress) {
    if (!(Gamma > 0) || Bitmap->GetPixelFormat() != TIEPixelFormat::ie48RGB) return;
    CorrectRows<TRGB48>(Bitmap, IEGammaTable16(Gamma), Channel, Progress);
}

} // namespace imaging
