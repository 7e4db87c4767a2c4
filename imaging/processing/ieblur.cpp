// The Gaussian blur: separable passes in 16.16 fixed point with one multiply per tap and channel.
// Columns are filtered in strips: each row is read once per strip to gather the strip's columns
// into contiguous runs, which keeps the column pass cheap for every kind of row storage (a row of a
// file-held image is mapped once per strip rather than once per pixel).
#include "imaging/processing/ieblur.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/container/iebitmap.h"
#include "imaging/processing/iepixmath.h"
#include "platform/rtl/arith.h"

namespace imaging {

namespace {

constexpr int32_t kStripColumns = 32;

// One pass over Count samples of Channels bytes each; the edges repeat the first and last sample.
template <int32_t Channels>
void BlurRunOf(const TIEGaussianKernel& Kernel, const uint8_t* Src, uint8_t* Dst, int32_t Count) {
    const int32_t h = Kernel.HalfWidth;
    const int32_t* w = Kernel.Weights.data() + TIEGaussianKernel::kMaxHalfWidth;  // w[j], j = -h..h
    for (int32_t k = 0; k < Count; ++k) {
        int64_t acc[Channels];
        for (int32_t ch = 0; ch < Channels; ++ch) acc[ch] = 0x8000;
        if (k - h >= 0 && k + h < Count) {
            // inside the run: no tap needs the edge repeated
            const uint8_t* p = Src + int64_t{k - h} * Channels;
            for (int32_t j = -h; j <= h; ++j, p += Channels)
                for (int32_t ch = 0; ch < Channels; ++ch) acc[ch] += int64_t{w[j]} * p[ch];
        } else {
            for (int32_t j = -h; j <= h; ++j) {
                const uint8_t* p = Src + int64_t{std::clamp(k + j, 0, Count - 1)} * Channels;
                for (int32_t ch = 0; ch < Channels; ++ch) acc[ch] += int64_t{w[j]} * p[ch];
            }
        }
        for (int32_t ch = 0; ch < Channels; ++ch) Dst[int64_t{k} * Channels + ch] = platform::ClampByte(acc[ch] >> 16);
    }
}

void BlurRun(const TIEGaussianKernel& Kernel, const uint8_t* Src, uint8_t* Dst, int32_t Count, int32_t Channels) {
    if (Channels == 3)
        BlurRunOf<3>(Kernel, Src, Dst, Count);
    else
        BlurRunOf<1>(Kernel, Src, Dst, Count);
}

// Blurs columns x1..x2 and rows y1..y2 (inclusive) of an image of 1 or 3 bytes a pixel: rows first,
// then columns. Step is called after each row and each column with its running number.
template <typename OnStep>
void BlurRect(TIEBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t channels,
              const TIEGaussianKernel& kernel, OnStep step) {
    const int32_t w = x2 - x1 + 1, h = y2 - y1 + 1;
    if (w <= 0 || h <= 0) return;
    std::vector<uint8_t> out(static_cast<size_t>(std::max(w, h)) * channels);
    const size_t rowBytes = static_cast<size_t>(w) * channels;
    int32_t steps = 0;
    for (int32_t y = y1; y <= y2; ++y) {
        if (uint8_t* row = bitmap.GetScanLine(y)) {
            uint8_t* first = row + static_cast<int64_t>(x1) * channels;
            BlurRun(kernel, first, out.data(), w, channels);
            std::memcpy(first, out.data(), rowBytes);
        }
        step(steps++);
    }
    // columns, a strip at a time
    const size_t runBytes = static_cast<size_t>(h) * channels;
    std::vector<uint8_t> strip(runBytes * kStripColumns);
    for (int32_t sx = x1; sx <= x2; sx += kStripColumns) {
        const int32_t n = std::min(kStripColumns, x2 - sx + 1);
        for (int32_t y = y1; y <= y2; ++y) {
            const uint8_t* row = bitmap.GetScanLine(y);
            if (row == nullptr) continue;
            for (int32_t c = 0; c < n; ++c)
                std::memcpy(&strip[c * runBytes + static_cast<size_t>(y - y1) * channels],
                            row + static_cast<int64_t>(sx + c) * channels, static_cast<size_t>(channels));
        }
        for (int32_t c = 0; c < n; ++c) {
            BlurRun(kernel, &strip[c * runBytes], out.data(), h, channels);
            std::memcpy(&strip[c * runBytes], out.data(), runBytes);
        }
        for (int32_t y = y1; y <= y2; ++y) {
            uint8_t* row = bitmap.GetScanLine(y);
            if (row == nullptr) continue;
            for (int32_t c = 0; c < n; ++c)
                std::memcpy(row + static_cast<int64_t>(sx + c) * channels,
                            &strip[c * runBytes + static_cast<size_t>(y - y1) * channels], static_cast<size_t>(channels));
        }
        for (int32_t c = 0; c < n; ++c) step(steps++);
    }
}

int32_t ChannelsOf(TIEPixelFormat format) {
    return format == TIEPixelFormat::ie24RGB ? 3 : (format == TIEPixelFormat::ie8g ? 1 : 0);
}

} // namespace

void IEBuildGaussianKernel(TIEGaussianKernel& Kernel, double Radius) {
    constexpr int32_t m = TIEGaussianKernel::kMaxHalfWidth;
    double sum = 0;
    for (int32_t i = -m; i <= m; ++i) {
        const double q = i / Radius;
        const double v = std::exp(-(q * q) / 2);
        Kernel.Values[static_cast<size_t>(i + m)] = v;
        sum += v;
    }
    for (int32_t i = -m; i <= m; ++i)
        Kernel.Weights[static_cast<size_t>(i + m)] =
            platform::RoundHalfEven32(static_cast<long double>(Kernel.Value(i)) * 65536 / sum);
    int32_t half = m;
    while (half > 1 && Kernel.Weight(half) == 0 && Kernel.Weight(-half) == 0) --half;
    Kernel.HalfWidth = static_cast<int8_t>(half);
}

void IEGaussianBlurRow8(const TIEGaussianKernel& Kernel, const uint8_t* Src, uint8_t* Dst, int32_t Count) {
    BlurRun(Kernel, Src, Dst, Count, 1);
}

void IEGaussianBlurRow24(const TIEGaussianKernel& Kernel, const TRGB* Src, TRGB* Dst, int32_t Count) {
    BlurRun(Kernel, reinterpret_cast<const uint8_t*>(Src), reinterpret_cast<uint8_t*>(Dst), Count, 3);
}

void IEGaussianBlur(TIEBitmap* Bitmap, void* Sender, double Radius, const TIEProgressEvent& OnProgress) {
    if (Bitmap == nullptr || !(Radius > 0)) return;
    TIEGaussianKernel kernel;
    IEBuildGaussianKernel(kernel, Radius);
    const int32_t channels = ChannelsOf(Bitmap->GetPixelFormat());
    const int32_t width = Bitmap->GetWidth(), height = Bitmap->GetHeight();
    if (channels == 0 || width <= 0 || height <= 0) return;
    const double f = 100.0 / (static_cast<double>(width) + height);
    BlurRect(*Bitmap, 0, 0, width - 1, height - 1, channels, kernel, [&](int32_t step) {
        if (OnProgress) OnProgress(Sender, platform::Trunc32(step * f));
    });
}

void IEGaussianBlurGray(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, double Radius) {
    if (Bitmap == nullptr || Bitmap->GetPixelFormat() != TIEPixelFormat::ie8g || !(Radius > 0)) return;
    const int32_t width = Bitmap->GetWidth(), height = Bitmap->GetHeight();
    if (width <= 0 || height <= 0) return;
    x1 = IEClampInt(x1, 0, width - 1);
    x2 = IEClampInt(x2, 0, width - 1);
    y1 = IEClampInt(y1, 0, height - 1);
    y2 = IEClampInt(y2, 0, height - 1);
    TIEGaussianKernel kernel;
    IEBuildGaussianKernel(kernel, Radius);
    BlurRect(*Bitmap, x1, y1, x2, y2, 1, kernel, [](int32_t) {});
}

} // namespace imaging
