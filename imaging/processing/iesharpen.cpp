// Box sharpening keeps per-column channel sums over the rows of the box (slid down one row at a
// time), so a pixel costs a constant number of additions whatever the box size. The unsharp mask
// blurs a copy with the library's Gaussian blur and compares channel by channel through a table of
// the rounded results.
#include "imaging/processing/iesharpen.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/container/iebitmap.h"
#include "imaging/processing/ieblur.h"
#include "imaging/processing/ierowbands.h"
#include "platform/rtl/arith.h"

namespace imaging {

void IESharpen(TIEBitmap* Bitmap, int32_t Intensity, int32_t Neighbourhood, const TIEProgressEvent& OnProgress,
               void* Sender) {
    if (Bitmap == nullptr || Bitmap->GetPixelFormat() != TIEPixelFormat::ie24RGB) return;
    const int32_t w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
    if (w <= 0 || h <= 0) return;
    const int32_t r = std::max(Neighbourhood / 2, 0);
    const double k = Intensity / 10.0;
    TIERowTable src(*Bitmap);
    auto result = IENewImageLike(*Bitmap, w, h);
    // channel sums of each column over the box's rows
    std::vector<int64_t> col(static_cast<size_t>(w) * 3, 0);
    int32_t top = 0, bottom = -1;  // rows in col
    const auto addRow = [&](int32_t y, int64_t sign) {
        const auto* row = reinterpret_cast<const TRGB*>(src.Row(y));
        for (int32_t x = 0; x < w; ++x) {
            col[size_t(x) * 3] += sign * row[x].b;
            col[size_t(x) * 3 + 1] += sign * row[x].g;
            col[size_t(x) * 3 + 2] += sign * row[x].r;
        }
    };
    std::vector<int64_t> rowPrefix(static_cast<size_t>(w + 1) * 3), colPrefix(static_cast<size_t>(w + 1) * 3);
    for (int32_t y = 0; y < h; ++y) {
        const int32_t y0 = std::max(0, y - r), y1 = std::min(h - 1, y + r);
        while (bottom < y1) addRow(++bottom, 1);
        while (top < y0) addRow(top++, -1);
        const auto* row = reinterpret_cast<const TRGB*>(src.Row(y));
        for (int32_t x = 0; x < w; ++x) {
            const int64_t v[3] = {row[x].b, row[x].g, row[x].r};
            for (int32_t c = 0; c < 3; ++c) {
                rowPrefix[size_t(x + 1) * 3 + c] = rowPrefix[size_t(x) * 3 + c] + v[c];
                colPrefix[size_t(x + 1) * 3 + c] = colPrefix[size_t(x) * 3 + c] + col[size_t(x) * 3 + c];
            }
        }
        auto* out = reinterpret_cast<TRGB*>(result->GetScanLine(y));
        const int64_t rows = y1 - y0 + 1;
        for (int32_t x = 0; x < w; ++x) {
            const int32_t x0 = std::max(0, x - r), x1 = std::min(w - 1, x + r);
            const int64_t count = (rows - 1) * (x1 - x0);
            const TRGB p = row[x];
            const int32_t v[3] = {p.b, p.g, p.r};
            uint8_t o[3];
            for (int32_t c = 0; c < 3; ++c) {
                int64_t mean = 0;
                if (count != 0) {
                    const int64_t box = colPrefix[size_t(x1 + 1) * 3 + c] - colPrefix[size_t(x0) * 3 + c];
                    const int64_t inRow = rowPrefix[size_t(x1 + 1) * 3 + c] - rowPrefix[size_t(x0) * 3 + c];
                    mean = (box - inRow - col[size_t(x) * 3 + c] + v[c]) / count;
                }
                o[c] = platform::ClampByte(platform::Trunc((v[c] - mean) * k + v[c]));
            }
            out[x] = TRGB{o[0], o[1], o[2]};
        }
        if (OnProgress) OnProgress(Sender, platform::Trunc32((y + 1) * 100 / (h - 0.5)));
    }
    Bitmap->AssignImage(result.get());
}

namespace {

// Blurs a memory-held ie24RGB image exactly as IEGaussianBlur does (the same kernel, rows first,
// then columns gathered a strip at a time, the same edges), with bands of rows and of column strips
// on the worker threads.
void BlurInBands(TIEBitmap& b, double Radius) {
    if (!(Radius > 0)) return;
    TIEGaussianKernel kernel;
    IEBuildGaussianKernel(kernel, Radius);
    const int32_t w = b.GetWidth(), h = b.GetHeight();
    TIETargetRows rows(b);
    const auto pixels = [&](int32_t y) { return reinterpret_cast<TRGB*>(rows.Row(y)); };
    IERunRowBands(
        h, IERowWorkers(h, rows.Shared()),
        [&](int32_t first, int32_t last) {
            std::vector<TRGB> out(static_cast<size_t>(w));
            for (int32_t y = first; y < last; ++y) {
                IEGaussianBlurRow24(kernel, pixels(y), out.data(), w);
                std::memcpy(pixels(y), out.data(), size_t(w) * 3);
            }
        },
        nullptr);
    constexpr int32_t kStrip = 32;
    const int32_t strips = (w + kStrip - 1) / kStrip;
    IERunRowBands(
        strips, IERowWorkers(strips, rows.Shared()),
        [&](int32_t first, int32_t last) {
            std::vector<TRGB> strip(size_t(h) * kStrip), out(static_cast<size_t>(h));
            for (int32_t s = first; s < last; ++s) {
                const int32_t sx = s * kStrip, n = std::min(kStrip, w - sx);
                for (int32_t y = 0; y < h; ++y) {
                    const TRGB* row = pixels(y) + sx;
                    for (int32_t c = 0; c < n; ++c) strip[size_t(c) * size_t(h) + size_t(y)] = row[c];
                }
                for (int32_t c = 0; c < n; ++c) {
                    TRGB* run = &strip[size_t(c) * size_t(h)];
                    IEGaussianBlurRow24(kernel, run, out.data(), h);
                    std::memcpy(run, out.data(), size_t(h) * 3);
                }
                for (int32_t y = 0; y < h; ++y) {
                    TRGB* row = pixels(y) + sx;
                    for (int32_t c = 0; c < n; ++c) row[c] = strip[size_t(c) * size_t(h) + size_t(y)];
                }
            }
        },
        nullptr);
}

} // namespace

void IEUnsharpMask(TIEBitmap* Bitmap, double Radius, double Amount, double Threshold) {
    if (Bitmap == nullptr || Bitmap->GetPixelFormat() != TIEPixelFormat::ie24RGB) return;
    const int32_t w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
    if (w <= 0 || h <= 0) return;
    auto blurred = IENewImageLike(*Bitmap, w, h);
    TIERowTable src(*Bitmap);
    for (int32_t y = 0; y < h; ++y) std::memcpy(blurred->GetScanLine(y), src.Row(y), size_t(w) * 3);
    BlurInBands(*blurred, Radius);
    // the result of every difference -255..255, or -1 where the threshold keeps the source
    std::vector<int16_t> table(511 * 256);
    for (int32_t d = -255; d <= 255; ++d)
        for (int32_t s = 0; s < 256; ++s) {
            const bool change = 2.0 * std::abs(d) >= Threshold * 255;
            table[size_t(d + 255) * 256 + size_t(s)] =
                change ? platform::ClampByte(platform::RoundHalfEven(d * Amount + s)) : int16_t{-1};
        }
    TIETargetRows dst(*Bitmap);
    TIERowTable blur(*blurred);
    const auto rows = [&](int32_t first, int32_t last) {
        for (int32_t y = first; y < last; ++y) {
            uint8_t* out = dst.Row(y);
            const uint8_t* in = src.Row(y);
            const uint8_t* b = blur.Row(y);
            for (int64_t i = 0; i < int64_t{w} * 3; ++i) {
                const int32_t s = in[i];
                const int16_t v = table[size_t(s - b[i] + 255) * 256 + size_t(s)];
                if (v >= 0) out[i] = static_cast<uint8_t>(v);
            }
        }
    };
    // The source rows are a copy when the image does not keep them mapped; write one row at a time then.
    IERunRowBands(h, IERowWorkers(h, dst.Shared()), rows, nullptr);
}

} // namespace imaging
