// Rotation by inverse mapping with bilinear or bicubic sampling. Each result pixel is mapped back
// to the point of the source it comes from, and the source is sampled around that point. The
// column terms of the mapping are tabled once, so a row costs two additions per pixel; samples
// whose whole neighbourhood lies inside the source read the rows directly, only those near the
// border go through the clamping fetch. Result rows are split over the worker threads.
#include "imaging/processing/ierotatesmooth.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "imaging/container/iebitmap.h"
#include "imaging/processing/iepixmath.h"
#include "imaging/processing/ierowbands.h"
#include "imaging/processing/ieturn.h"
#include "platform/rtl/arith.h"

namespace imaging {

namespace {

// The source as the sampler sees it: C bytes per pixel. With RepeatEdge, points within one pixel
// outside the image take the nearest edge pixel; every other point outside takes the background.
template <int C>
class TSampler {
public:
    TSampler(const TIERowTable& rows, const uint8_t* bg, bool repeatEdge)
        : fRows(rows), fBg(bg), fW(rows.Width()), fH(rows.Height()), fMargin(repeatEdge ? 1 : 0) {}

    const uint8_t* At(int32_t i, int32_t j) const {
        if (i < -fMargin || j < -fMargin || i >= fW + fMargin || j >= fH + fMargin) return fBg;
        i = platform::Clamp(i, 0, fW - 1);
        j = platform::Clamp(j, 0, fH - 1);
        return fRows.Row(j) + int64_t{i} * C;
    }
    // Whether columns i .. i+n-1 and rows j .. j+n-1 all lie inside the image.
    bool Inside(int32_t i, int32_t j, int32_t n) const { return i >= 0 && j >= 0 && i + n <= fW && j + n <= fH; }
    const uint8_t* Direct(int32_t i, int32_t j) const { return fRows.Row(j) + int64_t{i} * C; }

private:
    const TIERowTable& fRows;
    const uint8_t* fBg;
    int32_t fW, fH, fMargin;
};

// Channel value from a bilinear sample: Trunc of the interpolated value, which lies within 0..255.
template <int C>
void Bilinear(const TSampler<C>& src, double sx, double sy, uint8_t* out) {
    const auto i0 = static_cast<int32_t>(std::floor(sx)), j0 = static_cast<int32_t>(std::floor(sy));
    const double fx = sx - i0, fy = sy - j0;
    const uint8_t *p00, *p10, *p01, *p11;
    if (src.Inside(i0, j0, 2)) {
        p00 = src.Direct(i0, j0);
        p10 = p00 + C;
        p01 = src.Direct(i0, j0 + 1);
        p11 = p01 + C;
    } else {
        p00 = src.At(i0, j0);
        p10 = src.At(i0 + 1, j0);
        p01 = src.At(i0, j0 + 1);
        p11 = src.At(i0 + 1, j0 + 1);
    }
    for (int c = 0; c < C; ++c) {
        const double top = p00[c] + (p10[c] - p00[c]) * fx;
        const double bottom = p01[c] + (p11[c] - p01[c]) * fx;
        // A finite value within 0..255 up to rounding error: the cast is the truncation.
        out[c] = platform::ClampByte(static_cast<int32_t>(top + (bottom - top) * fy));
    }
}

// Weights of the cubic convolution kernel (a = -1) for the four taps -1, 0, 1, 2 at fraction u.
inline void CubicWeights(double u, double* w) {
    const double u2 = u * u, u3 = u2 * u;
    w[0] = -u * (1 - u) * (1 - u);
    w[1] = 1 - 2 * u2 + u3;
    w[2] = u + u2 - u3;
    w[3] = u2 * (u - 1);
}

template <int C>
void Bicubic(const TSampler<C>& src, double sx, double sy, uint8_t* out) {
    const auto i0 = static_cast<int32_t>(std::floor(sx)), j0 = static_cast<int32_t>(std::floor(sy));
    double wx[4], wy[4];
    CubicWeights(sx - i0, wx);
    CubicWeights(sy - j0, wy);
    double acc[C] = {};
    const bool inside = src.Inside(i0 - 1, j0 - 1, 4);
    for (int r = 0; r < 4; ++r) {
        double row[C] = {};
        if (inside) {
            const uint8_t* p = src.Direct(i0 - 1, j0 - 1 + r);
            for (int k = 0; k < 4; ++k)
                for (int c = 0; c < C; ++c) row[c] += wx[k] * p[k * C + c];
        } else {
            for (int k = 0; k < 4; ++k) {
                const uint8_t* p = src.At(i0 - 1 + k, j0 - 1 + r);
                for (int c = 0; c < C; ++c) row[c] += wx[k] * p[c];
            }
        }
        for (int c = 0; c < C; ++c) acc[c] += wy[r] * row[c];
    }
    // Rounded halves to even; clamped first, so the value is finite and small.
    for (int c = 0; c < C; ++c) out[c] = static_cast<uint8_t>(std::nearbyint(platform::Clamp(acc[c], 0.0, 255.0)));
}

template <int C>
void InterpolatedRotate(TIEBitmap& Bitmap, const uint8_t* bg, bool repeatEdge, bool bicubic, double Angle,
                        void* Sender, const TIEProgressEvent& OnProgress) {
    std::unique_ptr<TIEBitmap> result;
    {
        const TIERowTable rows(Bitmap);
        const int32_t W = rows.Width(), H = rows.Height();
        const double theta = Angle * std::numbers::pi / 180.0;
        const double cs = std::cos(theta), sn = std::sin(theta);
        const int32_t RW = platform::RoundHalfEven32(std::fabs(cs) * (W - 1) + std::fabs(sn) * (H - 1));
        const int32_t RH = platform::RoundHalfEven32(std::fabs(sn) * (W - 1) + std::fabs(cs) * (H - 1));
        if (RW < 1 || RH < 1) return;  // a single pixel has no extent to turn
        const double cx = (W - 1) / 2.0, cy = (H - 1) / 2.0, dx = (RW - 1) / 2.0, dy = (RH - 1) / 2.0;
        std::vector<double> colX(static_cast<size_t>(RW)), colY(static_cast<size_t>(RW));
        for (int32_t x = 0; x < RW; ++x) {
            colX[static_cast<size_t>(x)] = (x - dx) * cs + cx;
            colY[static_cast<size_t>(x)] = (x - dx) * sn + cy;
        }
        result = IENewImageLike(Bitmap, RW, RH);
        TIETargetRows target(*result);
        const TSampler<C> src(rows, bg, repeatEdge);
        std::function<void(int32_t)> rowDone;
        if (OnProgress)
            rowDone = [&](int32_t y) { OnProgress(Sender, static_cast<int32_t>(platform::Trunc(y * 100.0L / RH))); };
        IERunRowBands(RH, IERowWorkers(RH, target.Shared()), [&](int32_t y0, int32_t y1) {
            for (int32_t y = y0; y < y1; ++y) {
                const double rx = (y - dy) * sn, ry = (y - dy) * cs;
                uint8_t* out = target.Row(y);
                if (bicubic) {
                    for (int32_t x = 0; x < RW; ++x)
                        Bicubic<C>(src, colX[static_cast<size_t>(x)] - rx, colY[static_cast<size_t>(x)] + ry, out + int64_t{x} * C);
                } else {
                    for (int32_t x = 0; x < RW; ++x)
                        Bilinear<C>(src, colX[static_cast<size_t>(x)] - rx, colY[static_cast<size_t>(x)] + ry, out + int64_t{x} * C);
                }
            }
        }, rowDone);
    }
    Bitmap.AssignImage(result.get());
}

void CheckMode(TIEAntialiasMode Mode, const char* Routine) {
    if (Mode != TIEAntialiasMode::ierBilinear && Mode != TIEAntialiasMode::ierBicubic)
        throw EIEException(std::string(Routine) + ": only the bilinear and bicubic modes interpolate");
}

// Whole multiples of 90 degrees are exact turns: sampling at the pixel centres would only blur and
// shrink the picture by the half pixel that the extent of the centres leaves out.
bool ExactTurn(TIEBitmap& Bitmap, double Angle) {
    if (Angle != std::trunc(Angle) || std::fmod(Angle, 90.0) != 0) return false;
    IEQuarterTurn(&Bitmap, static_cast<int32_t>(std::fmod(Angle, 360.0) / 90));
    return true;
}

} // namespace

void IERotateInterpolated(TIEBitmap* Bitmap, platform::TColor Background, TIEAntialiasMode AntialiasMode,
                          void* Sender, const TIEProgressEvent& OnProgress, double Angle) {
    if (Bitmap == nullptr || Bitmap->IsEmpty()) return;
    CheckMode(AntialiasMode, "IERotateInterpolated");
    if (Bitmap->GetPixelFormat() != TIEPixelFormat::ie24RGB)
        throw EIEException("IERotateInterpolated: only 24-bit colour images can be rotated this way");
    if (ExactTurn(*Bitmap, Angle)) return;
    const TRGB c = IETColorToRGB(Background);
    const uint8_t bg[3] = {c.b, c.g, c.r};
    InterpolatedRotate<3>(*Bitmap, bg, true, AntialiasMode == TIEAntialiasMode::ierBicubic, Angle, Sender, OnProgress);
}

void IERotateInterpolatedGray(TIEBitmap* Bitmap, int32_t Background, TIEAntialiasMode AntialiasMode, double Angle) {
    if (Bitmap == nullptr || Bitmap->IsEmpty()) return;
    CheckMode(AntialiasMode, "IERotateInterpolatedGray");
    const TIEPixelFormat f = Bitmap->GetPixelFormat();
    if (f != TIEPixelFormat::ie8g && f != TIEPixelFormat::ie8p)
        throw EIEException("IERotateInterpolatedGray: only images of one byte per pixel can be rotated this way");
    if (ExactTurn(*Bitmap, Angle)) return;
    const uint8_t bg[1] = {static_cast<uint8_t>(Background)};
    InterpolatedRotate<1>(*Bitmap, bg, false, AntialiasMode == TIEAntialiasMode::ierBicubic, Angle, nullptr, nullptr);
}

} // namespace imaging
