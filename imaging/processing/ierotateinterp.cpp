// Rotation by inverse mapping with bilinear or bicubic sampling. Each result pixel is mapped back
// to the point of the source it comes from, and the source is sampled around that point. The
// column terms of the mapping are tabled once, so a row costs two additions per pixel; samples
// whose whole neighbourhood lies inside the source read the rows directly, only those near the
// border go through the clamping fetch. Result rows are split over the worker threads.
#include "imaging/processing/ierotatesmooth.h"

#include <algorithm>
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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace imaging {

namespace {

constexpr int32_t kTileRows = 16, kTileColumns = 64;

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
    // Whether columns i .. i+n-1 and rows j .. j+n-1 all lie where only the background is fetched.
    bool Outside(int32_t i, int32_t j, int32_t n) const {
        return i + n <= -fMargin || j + n <= -fMargin || i >= fW + fMargin || j >= fH + fMargin;
    }
    // Whether columns i .. i+n-1 and rows j .. j+n-1 all lie inside the image.
    bool Inside(int32_t i, int32_t j, int32_t n) const { return i >= 0 && j >= 0 && i + n <= fW && j + n <= fH; }
    const uint8_t* Direct(int32_t i, int32_t j) const { return fRows.Row(j) + int64_t{i} * C; }

private:
    const TIERowTable& fRows;
    const uint8_t* fBg;
    int32_t fW, fH, fMargin;
};

// Floor of a coordinate that lies within a few image sizes of the image (the cast truncates).
inline int32_t FloorCoord(double v) {
    const auto i = static_cast<int32_t>(v);
    return i > v ? i - 1 : i;
}

// Channel value from a bilinear sample: Trunc of the interpolated value, which lies within 0..255.
template <int C>
void Bilinear(const TSampler<C>& src, double sx, double sy, uint8_t* out) {
    const int32_t i0 = FloorCoord(sx), j0 = FloorCoord(sy);
    if (src.Outside(i0, j0, 2)) {
        std::memcpy(out, src.At(i0, j0), C);
        return;
    }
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
struct TCubicWeights {
    double w0, w1, w2, w3;
    explicit TCubicWeights(double u) {
        const double u2 = u * u, u3 = u2 * u;
        w0 = -u * (1 - u) * (1 - u);
        w1 = 1 - 2 * u2 + u3;
        w2 = u + u2 - u3;
        w3 = u2 * (u - 1);
    }
    // Four taps C bytes apart.
    template <int C>
    double Apply(const uint8_t* p) const {
        return w0 * p[0] + w1 * p[C] + w2 * p[2 * C] + w3 * p[3 * C];
    }
    double Apply(double a, double b, double c, double d) const { return w0 * a + w1 * b + w2 * c + w3 * d; }
};

// Rounded halves to even; clamped first, so the value is finite and small.
inline uint8_t CubicByte(double v) { return static_cast<uint8_t>(std::nearbyint(platform::Clamp(v, 0.0, 255.0))); }

#if defined(__SSE2__)
// Four bytes from p as four floats.
inline __m128 LoadBytes4(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    const __m128i zero = _mm_setzero_si128();
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(v), zero), zero));
}

// The 4 x 4 neighbourhood from rows r[0..3], columns 0..3 (C bytes apart), each lane one channel
// (for C = 1 the lanes are the four columns, summed at the end). Single precision is ample for
// sums of 16 bytes; the conversion rounds halves to even as Round does.
template <int C>
void BicubicInside(const uint8_t* const* r, const TCubicWeights& wx, const TCubicWeights& wy, uint8_t* out) {
    const __m128 y0 = _mm_set1_ps(static_cast<float>(wy.w0)), y1 = _mm_set1_ps(static_cast<float>(wy.w1));
    const __m128 y2 = _mm_set1_ps(static_cast<float>(wy.w2)), y3 = _mm_set1_ps(static_cast<float>(wy.w3));
    const auto column = [&](int k) {  // the four rows of column k combined with the row weights
        const __m128 a = _mm_add_ps(_mm_mul_ps(LoadBytes4(r[0] + k * C), y0), _mm_mul_ps(LoadBytes4(r[1] + k * C), y1));
        const __m128 b = _mm_add_ps(_mm_mul_ps(LoadBytes4(r[2] + k * C), y2), _mm_mul_ps(LoadBytes4(r[3] + k * C), y3));
        return _mm_add_ps(a, b);
    };
    __m128 v;
    if constexpr (C == 1) {
        const __m128 w = _mm_setr_ps(static_cast<float>(wx.w0), static_cast<float>(wx.w1), static_cast<float>(wx.w2),
                                     static_cast<float>(wx.w3));
        v = _mm_mul_ps(column(0), w);
        v = _mm_add_ps(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 0, 3, 2)));
        v = _mm_add_ss(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1)));
    } else {
        v = _mm_add_ps(_mm_add_ps(_mm_mul_ps(column(0), _mm_set1_ps(static_cast<float>(wx.w0))),
                                  _mm_mul_ps(column(1), _mm_set1_ps(static_cast<float>(wx.w1)))),
                       _mm_add_ps(_mm_mul_ps(column(2), _mm_set1_ps(static_cast<float>(wx.w2))),
                                  _mm_mul_ps(column(3), _mm_set1_ps(static_cast<float>(wx.w3)))));
    }
    v = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(255.0f));
    const __m128i i = _mm_cvtps_epi32(v);
    alignas(16) int32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), i);
    for (int c = 0; c < C; ++c) out[c] = static_cast<uint8_t>(lanes[c]);
}
#endif

template <int C>
void Bicubic(const TSampler<C>& src, double sx, double sy, uint8_t* out) {
    const int32_t i0 = FloorCoord(sx), j0 = FloorCoord(sy);
    if (src.Outside(i0 - 1, j0 - 1, 4)) {
        // Every tap is the background, and the weights sum to 1.
        const uint8_t* bg = src.At(i0, j0);
        for (int c = 0; c < C; ++c) out[c] = CubicByte(bg[c]);
        return;
    }
    const TCubicWeights wx(sx - i0), wy(sy - j0);
#if defined(__SSE2__)
    // Four bytes are read per tap: for 3-byte pixels the last tap's fourth byte belongs to the next
    // pixel, which must then lie inside the row as well.
    if (src.Inside(i0 - 1, j0 - 1, 4) && (C == 1 || src.Inside(i0 + 3, j0, 1))) {
        const uint8_t* rows[4] = {src.Direct(i0 - 1, j0 - 1), src.Direct(i0 - 1, j0), src.Direct(i0 - 1, j0 + 1),
                                  src.Direct(i0 - 1, j0 + 2)};
        BicubicInside<C>(rows, wx, wy, out);
        return;
    }
#else
    if (src.Inside(i0 - 1, j0 - 1, 4)) {
        // Each of the four rows combined with the column weights, then the rows with the row
        // weights, channel by channel.
        const uint8_t* r0 = src.Direct(i0 - 1, j0 - 1);
        const uint8_t* r1 = src.Direct(i0 - 1, j0);
        const uint8_t* r2 = src.Direct(i0 - 1, j0 + 1);
        const uint8_t* r3 = src.Direct(i0 - 1, j0 + 2);
        for (int c = 0; c < C; ++c)
            out[c] = CubicByte(wy.Apply(wx.Apply<C>(r0 + c), wx.Apply<C>(r1 + c), wx.Apply<C>(r2 + c),
                                        wx.Apply<C>(r3 + c)));
        return;
    }
#endif
    for (int c = 0; c < C; ++c) {
        double rows[4];
        for (int r = 0; r < 4; ++r) {
            const int32_t j = j0 - 1 + r;
            rows[r] = wx.Apply(src.At(i0 - 1, j)[c], src.At(i0, j)[c], src.At(i0 + 1, j)[c], src.At(i0 + 2, j)[c]);
        }
        out[c] = CubicByte(wy.Apply(rows[0], rows[1], rows[2], rows[3]));
    }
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
            // Tiles of result pixels: a tile's source pixels stay in the first-level cache while
            // its rows are made, where whole rows would walk diagonally through the source.
            for (int32_t ty = y0; ty < y1; ty += kTileRows) {
                const int32_t tyEnd = std::min(ty + kTileRows, y1);
                for (int32_t tx = 0; tx < RW; tx += kTileColumns) {
                    const int32_t txEnd = std::min(tx + kTileColumns, RW);
                    for (int32_t y = ty; y < tyEnd; ++y) {
                        const double rx = (y - dy) * sn, ry = (y - dy) * cs;
                        uint8_t* out = target.Row(y);
                        for (int32_t x = tx; x < txEnd; ++x) {
                            const double sx = colX[static_cast<size_t>(x)] - rx, sy = colY[static_cast<size_t>(x)] + ry;
                            if (bicubic) {
                                Bicubic<C>(src, sx, sy, out + int64_t{x} * C);
                            } else {
                                Bilinear<C>(src, sx, sy, out + int64_t{x} * C);
                            }
                        }
                    }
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
