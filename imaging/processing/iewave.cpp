// The wave distortion, sampling a copy of the picture into a new one.
#include "imaging/processing/iewave.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "imaging/container/iebitmap.h"
#include "platform/rtl/arith.h"

namespace imaging {

namespace {

double Fraction(double v) {
    const double f = v - std::trunc(v);
    return f < 0 ? f + 1 : f;
}

} // namespace

uint8_t IEBilinearSample(uint8_t p00, uint8_t p10, uint8_t p01, uint8_t p11, double X, double Y) {
    const double fx = Fraction(X), fy = Fraction(Y);
    const double top = (1 - fx) * p00 + fx * p10;
    const double bottom = (1 - fx) * p01 + fx * p11;
    return static_cast<uint8_t>(platform::Trunc32((1 - fy) * top + fy * bottom));
}

void IEWaveEngine(TIEBitmap* Bitmap, int32_t amplitude, int32_t wavelength, const TProgressRec& Progress,
                  bool reflective, int32_t phase) {
    // Bitmap must not be null. A wavelength of 0 would divide by zero in r / L, and with amplitude
    // 0 the reflective case would sample the centre for every pixel instead of leaving the picture
    // alone.
    if (amplitude == 0 || wavelength == 0 || Bitmap->GetPixelFormat() != TIEPixelFormat::ie24RGB) return;
    const int32_t W = Bitmap->GetWidth(), H = Bitmap->GetHeight();
    if (W <= 0 || H <= 0) return;
    TIEBitmap target(W, H, TIEPixelFormat::ie24RGB);
    TIEBitmap source(W, H, TIEPixelFormat::ie24RGB);
    Bitmap->CopyRectTo(&source, 0, 0, 0, 0, W, H);
    const double per1 = 100.0 / H;
    const double phi = phase * std::numbers::pi / 180;
    const double cx = (W - 1) / 2.0, cy = (H - 1) / 2.0;
    const double hw = W / 2.0, hh = H / 2.0;
    // The shorter axis is stretched to match the longer one before distances are measured: 200 x
    // 100 gives sx = 1 and sy = 2, so the rings are twice as wide as high. The sample point is
    // divided by sx and sy again to return to pixels.
    const double sx = hw < hh ? hh / hw : 1.0, sy = hw > hh ? hw / hh : 1.0;
    // A full sine period spans two wavelengths; the absolute value used in the reflective case
    // repeats after each one.
    const double L = 2.0 * wavelength;
    // The top-left sample's column and row stay within 0 .. side - 2, and never below 0 for a
    // picture one pixel wide or high.
    const int32_t maxX = W >= 2 ? W - 2 : 0, maxY = H >= 2 ? H - 2 : 0;
    const auto byteAt = [&](int32_t x, int32_t y, int c) -> uint8_t {
        if (x >= W || y >= H) return 0;
        return source.GetScanLine(y)[3 * x + c];
    };
    for (int32_t y = 0; y < H; ++y) {
        uint8_t* out = target.GetScanLine(y);
        for (int32_t x = 0; x < W; ++x) {
            const double dx = (x - cx) * sx, dy = (y - cy) * sy;
            const double r = std::sqrt(dx * dx + dy * dy);
            const double s = std::sin(r / L * 2 * std::numbers::pi + phi);
            double X, Y;
            if (reflective) {
                const double a = std::fabs(s) * amplitude;
                X = a * dx / sx + cx;
                Y = a * dy / sy + cy;
            } else {
                // The same displacement is added to both axes, whereas the reflective case
                // multiplies the offset from the centre and so keeps its direction.
                const double a = s * amplitude;
                X = (a + dx) / sx + cx;
                Y = (a + dy) / sy + cy;
            }
            const int32_t ix = std::clamp(platform::Trunc32(X), 0, maxX);
            const int32_t iy = std::clamp(platform::Trunc32(Y), 0, maxY);
            for (int c = 0; c < 3; ++c)
                out[3 * x + c] = IEBilinearSample(byteAt(ix, iy, c), byteAt(ix + 1, iy, c), byteAt(ix, iy + 1, c),
                                                  byteAt(ix + 1, iy + 1, c), X, Y);
        }
        Progress.Report(platform::Trunc32(y * per1));
    }
    Bitmap->AssignImage(&target);
}

} // namespace imaging
