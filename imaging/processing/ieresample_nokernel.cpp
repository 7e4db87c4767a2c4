// Resampling without kernels. Nearest pixel copies whole pixels through a precomputed column map;
// fast linear works in 17-bit fixed point, one multiply and shift per channel; the area-coverage
// resampler reads each source row once (four rows held at a time, so file-held images stream) and
// walks a list of horizontal segments computed once per call.
#include "imaging/container/iebits.h"
#include "imaging/processing/ieresample_nokernel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/container/ieaccessscope.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/ieworkbitmap.h"
#include "platform/rtl/arith.h"

namespace imaging {

namespace {

using F = TIEPixelFormat;
using platform::Trunc32;

constexpr TIEDataAccess kReadOnly{TIEDataAccessItem::iedRead};
constexpr TIEDataAccess kWriteOnly{TIEDataAccessItem::iedWrite};

bool GetBit(const uint8_t* row, int32_t x) { return (row[x >> 3] & (0x80 >> (x & 7))) != 0; }

void PutBit(uint8_t* row, int32_t x, bool value) {
    const auto mask = static_cast<uint8_t>(0x80 >> (x & 7));
    if (value) {
        row[x >> 3] |= mask;
    } else {
        row[x >> 3] &= static_cast<uint8_t>(~mask);
    }
}

// Products and quotients of a ratio are taken in extended precision before truncation, as the
// ratio itself is kept as a Double: 6 / 10 * 5 truncates to 2, not to 3.
int32_t TruncMul(double ratio, int32_t i) { return Trunc32(static_cast<long double>(ratio) * i); }

// The nearest-pixel column map: Trunc(x * SrcW / DstW), the ratio rounded to a Double first.
std::vector<int32_t> ColumnMap(int32_t SrcW, int32_t DstW) {
    const double rx = static_cast<double>(SrcW) / DstW;
    std::vector<int32_t> map(static_cast<size_t>(DstW));
    for (int32_t x = 0; x < DstW; ++x) map[static_cast<size_t>(x)] = std::min(TruncMul(rx, x), SrcW - 1);
    return map;
}

// Reports v when it differs from the last value reported.
class TChangedProgress {
public:
    TChangedProgress(const TIEProgressEvent& OnProgress, void* Sender) : fOnProgress(OnProgress), fSender(Sender) {}
    void Report(int32_t v) {
        if (!fOnProgress || v == fLast) return;
        fLast = v;
        fOnProgress(fSender, v);
    }

private:
    const TIEProgressEvent& fOnProgress;
    void* fSender;
    int32_t fLast = -1;
};

void ReportAlways(const TIEProgressEvent& OnProgress, void* Sender, int32_t v) {
    if (OnProgress) OnProgress(Sender, v);
}

template <size_t Bytes>
void CopyPixels(uint8_t* dst, const uint8_t* src, const std::vector<int32_t>& mx) {
    for (size_t x = 0; x < mx.size(); ++x) std::memcpy(dst + x * Bytes, src + static_cast<size_t>(mx[x]) * Bytes, Bytes);
}

void CopyMappedRow(uint8_t* dst, const uint8_t* src, const std::vector<int32_t>& mx, int32_t bits) {
    switch (bits) {
        case 1:
            for (size_t x = 0; x < mx.size(); ++x) PutBit(dst, static_cast<int32_t>(x), GetBit(src, mx[x]));
            break;
        case 8: CopyPixels<1>(dst, src, mx); break;
        case 16: CopyPixels<2>(dst, src, mx); break;
        case 24: CopyPixels<3>(dst, src, mx); break;
        case 32: CopyPixels<4>(dst, src, mx); break;
        case 48: CopyPixels<6>(dst, src, mx); break;
        default: break;
    }
}

// ---- Fast linear ------------------------------------------------------------------------------------

constexpr int32_t kFracBits = 17;
constexpr int32_t kFracOne = 1 << kFracBits;  // 131072

// a + floor((b - a) * f / 2^17): the shift of a negative product rounds toward minus infinity.
int32_t Lerp17(int32_t a, int32_t b, int32_t f) {
    return a + static_cast<int32_t>(platform::Sar(static_cast<int64_t>(b - a) * f, kFracBits));
}

// The column tables of the fast linear path.
struct TLinearColumns {
    std::vector<int32_t> x0, fx, x1;
};

TLinearColumns LinearColumns(int32_t SrcW, int32_t DstW, double ax) {
    TLinearColumns t;
    t.x0.resize(static_cast<size_t>(DstW));
    t.fx.resize(static_cast<size_t>(DstW));
    t.x1.resize(static_cast<size_t>(DstW));
    for (int32_t x = 0; x < DstW; ++x) {
        const auto i = static_cast<size_t>(x);
        const double c = static_cast<double>(x / static_cast<long double>(ax));
        t.x0[i] = std::clamp(Trunc32(c), 0, SrcW - 1);
        t.fx[i] = Trunc32((static_cast<long double>(c) - Trunc32(c)) * kFracOne);
        const int32_t next = std::min(x + 1, DstW - 1);
        t.x1[i] = std::clamp(Trunc32(next / static_cast<long double>(ax) + 1e-10L), t.x0[i], SrcW - 1);
    }
    return t;
}

// Samples of type T (uint8_t or uint16_t) as int32_t, read through the unaligned-safe helper.
template <typename T>
int32_t LoadSample(const uint8_t* row, size_t index) {
    return IELoadAt<T>(row, static_cast<int64_t>(index));
}

template <typename T>
void StoreSample(uint8_t* row, size_t index, int32_t v) {
    IEStoreAt(row, static_cast<int64_t>(index), static_cast<T>(v));
}

// One source row (Channels samples of type T per pixel) resampled to the width of the work row.
template <typename T, int Channels>
void LinearRow(const uint8_t* src, uint8_t* dst, const TLinearColumns& t, double ax, int32_t SrcW) {
    const size_t DstW = t.x0.size();
    if (ax > 1) {
        for (size_t x = 0; x < DstW; ++x) {
            const auto a = static_cast<size_t>(t.x0[x]) * Channels;
            const auto b = static_cast<size_t>(std::min(t.x0[x] + 1, SrcW - 1)) * Channels;
            for (int c = 0; c < Channels; ++c)
                StoreSample<T>(dst, x * Channels + c, Lerp17(LoadSample<T>(src, a + c), LoadSample<T>(src, b + c), t.fx[x]));
        }
        return;
    }
    // One sample more than the pixel's share: x0 .. x1 inclusive.
    for (size_t x = 0; x < DstW; ++x) {
        const int32_t count = t.x1[x] - t.x0[x] + 1;
        std::array<int64_t, Channels> sum{};
        for (size_t i = static_cast<size_t>(t.x0[x]) * Channels, end = static_cast<size_t>(t.x1[x] + 1) * Channels; i < end;)
            for (int c = 0; c < Channels; ++c) sum[static_cast<size_t>(c)] += LoadSample<T>(src, i++);
        for (int c = 0; c < Channels; ++c) StoreSample<T>(dst, x * Channels + c, static_cast<int32_t>(sum[static_cast<size_t>(c)] / count));
    }
}

// The vertical pass from the work bitmap (DstW x SrcH) into the target rows. Bilevel sources use it
// with the interpolating branch forced (Interpolate true).
template <typename T, int Channels, int OutChannels = Channels>
void LinearColumnsPass(TIEWorkBitmap& work, TIEBitmap* Target, double ay, bool Interpolate, double q, int32_t SrcH,
                       void* Sender, const TIEProgressEvent& OnProgress) {
    const int32_t DstW = work.GetWidth(), DstH = Target->GetHeight();
    const size_t n = static_cast<size_t>(DstW) * Channels;
    std::vector<int64_t> sum(n);
    for (int32_t k = 0; k < DstH; ++k) {
        uint8_t* dst = Target->GetScanLine(k);
        if (dst == nullptr) return;
        auto store = [&](size_t i, int32_t v) {
            if constexpr (OutChannels == Channels) {
                StoreSample<T>(dst, i, v);
            } else {  // grey into blue, green and red
                std::memset(dst + i * OutChannels, v, OutChannels);
            }
        };
        if (Interpolate || ay > 1) {
            const double c = static_cast<double>(k / static_cast<long double>(ay));
            const int32_t row = std::clamp(Trunc32(c), 0, SrcH - 1);
            const int32_t f = Trunc32((static_cast<long double>(c) - Trunc32(c)) * kFracOne);
            const uint8_t* a = work.GetScanline(row);
            const uint8_t* b = work.GetScanline(row + 1 >= SrcH ? row : row + 1);
            for (size_t i = 0; i < n; ++i) store(i, Lerp17(LoadSample<T>(a, i), LoadSample<T>(b, i), f));
        } else {
            const int32_t d = std::clamp(Trunc32(k / static_cast<long double>(ay)), 0, SrcH - 1);
            const int32_t e = std::clamp(Trunc32(std::min(k + 1, DstH - 1) / static_cast<long double>(ay)), d, SrcH - 1);
            std::fill(sum.begin(), sum.end(), 0);
            for (int32_t r = d; r <= e; ++r) {
                const uint8_t* w = work.GetScanline(r);
                for (size_t i = 0; i < n; ++i) sum[i] += LoadSample<T>(w, i);
            }
            for (size_t i = 0; i < n; ++i) store(i, static_cast<int32_t>(sum[i] / (e - d + 1)));
        }
        ReportAlways(OnProgress, Sender, Trunc32((SrcH + k) * static_cast<long double>(q)));
    }
}

// The sizes and scales of a fast linear call.
struct TLinearSizes {
    int32_t SrcW = 0, SrcH = 0, DstW = 0, DstH = 0;
    double ax = 0, ay = 0;
};

// False when nothing is left to do: a side of 0, or equal sizes (Target is then assigned from Source).
bool LinearSizes(TIEBitmap* Source, TIEBitmap* Target, TLinearSizes& z) {
    z.SrcW = Source->GetWidth(), z.SrcH = Source->GetHeight();
    z.DstW = Target->GetWidth(), z.DstH = Target->GetHeight();
    if (z.SrcW == 0 || z.SrcH == 0 || z.DstW == 0 || z.DstH == 0) return false;
    z.ax = static_cast<double>(z.DstW) / z.SrcW, z.ay = static_cast<double>(z.DstH) / z.SrcH;
    if (z.ax == 1 && z.ay == 1) {
        Target->Assign(Source);
        return false;
    }
    return true;
}

// One row of a 1-bit source, bits read as 0 or 255, always interpolated.
void LinearBitsRow(const uint8_t* src, uint8_t* dst, const TLinearColumns& t, int32_t SrcW) {
    for (size_t x = 0; x < t.x0.size(); ++x) {
        const int32_t a = GetBit(src, t.x0[x]) ? 255 : 0;
        const int32_t b = GetBit(src, std::min(t.x0[x] + 1, SrcW - 1)) ? 255 : 0;
        dst[x] = static_cast<uint8_t>(Lerp17(a, b, t.fx[x]));
    }
}

// The horizontal pass into a work bitmap of DstW x SrcH, then the vertical pass into Target.
// Bilevel: a 1-bit source interpolated on both axes, whatever their scale, into a 24-bit grey target.
template <typename T, int Channels, bool Bilevel = false>
void LinearPasses(TIEBitmap* Source, TIEBitmap* Target, const TLinearSizes& z, void* Sender,
                  const TIEProgressEvent& OnProgress) {
    const TLinearColumns t = LinearColumns(z.SrcW, z.DstW, z.ax);
    TIEWorkBitmap work(z.DstW, z.SrcH, static_cast<int32_t>(sizeof(T) * 8 * Channels));
    const double q = 100.0 / (z.SrcH + z.DstH + 0.5);
    for (int32_t r = 0; r < z.SrcH; ++r) {
        const uint8_t* src = Source->GetScanLine(r);
        if (src == nullptr) return;
        if constexpr (Bilevel) {
            LinearBitsRow(src, work.GetScanline(r), t, z.SrcW);
        } else {
            LinearRow<T, Channels>(src, work.GetScanline(r), t, z.ax, z.SrcW);
        }
        ReportAlways(OnProgress, Sender, Trunc32(r * static_cast<long double>(q)));
    }
    LinearColumnsPass<T, Channels, Bilevel ? 3 : Channels>(work, Target, z.ay, Bilevel, q, z.SrcH, Sender, OnProgress);
}

template <typename T, int Channels>
void FastLinear(TIEBitmap* Source, TIEBitmap* Target, F format, void* Sender, const TIEProgressEvent& OnProgress) {
    if (Source == nullptr || Target == nullptr) return;
    if (Source->GetPixelFormat() != format || Target->GetPixelFormat() != format) return;
    TLinearSizes z;
    if (LinearSizes(Source, Target, z)) LinearPasses<T, Channels>(Source, Target, z, Sender, OnProgress);
}

// ---- Area coverage ------------------------------------------------------------------------------------

// One step of the horizontal walk: a segment of source column D, of the given length, sampled at
// fraction fx; Complete when the current target column ends with it.
struct TAreaStep {
    int32_t D;
    double length;
    double fx;
    bool complete;
};

// The breakpoints of target columns (every xr source units) and source columns (every unit),
// merged; a target boundary within 0.0001 of a source boundary wins, giving a segment of length 0.
std::vector<TAreaStep> AreaSteps(int32_t SrcW, int32_t DstW, double xr) {
    std::vector<TAreaStep> steps;
    steps.reserve(static_cast<size_t>(DstW) + static_cast<size_t>(SrcW));
    double E = 0, F = 0;
    int32_t D = 0, done = 0;
    // The walk ends with the last target column; the bound on the steps only guards against a
    // rounding drift that would otherwise run past the table.
    for (size_t g = 0; done < DstW && g < static_cast<size_t>(DstW) + SrcW; ++g) {
        TAreaStep s{std::min(D, SrcW - 1), 0, 1.0, false};
        if (D + 1 + 0.0001 >= E + xr) {
            E = E + xr;
            s.length = E - F;
            s.fx = E - D;
            s.complete = true;
            ++done;
        } else {
            D = D + 1;
            s.length = D - F;
        }
        F = F + s.length;
        steps.push_back(s);
    }
    return steps;
}

// The source rows around the current row J, with edge rows repeated: rows J - 1 .. J + 2 clamped
// to the image. Each row is read from the source once, as a copy (a file-held row pointer lasts
// only until the next row is mapped).
template <typename T, int Channels>
class TRowWindow {
public:
    TRowWindow(TIEBitmap* Source, TIEBitmap* Alpha)
        : fSource(Source), fAlpha(Alpha), fWidth(Source->GetWidth()), fHeight(Source->GetHeight()) {
        for (auto& slot : fSlots) {
            slot.values.resize(static_cast<size_t>(fWidth) * Channels);
            slot.alpha.assign(static_cast<size_t>(fWidth), 1.0);
        }
    }

    // Makes rows J - 1 .. J + 2 available; false when the source has no storage for a row.
    bool MoveTo(int32_t J) {
        for (int32_t i = 0; i < 4; ++i) {
            const int32_t row = std::clamp(J - 1 + i, 0, fHeight - 1);
            if (FindSlot(row) == nullptr && !Load(row, J)) return false;
        }
        for (int32_t i = 0; i < 4; ++i) fRows[i] = FindSlot(std::clamp(J - 1 + i, 0, fHeight - 1));
        return true;
    }
    // Sample of row J + dr (dr = -1 .. 2), column c clamped to the image, channel ch.
    double S(int32_t dr, int32_t c, int ch) const {
        return fRows[dr + 1]->values[static_cast<size_t>(std::clamp(c, 0, fWidth - 1)) * Channels + ch];
    }
    // Row J + dr itself; columns are those of the source.
    const T* Row(int32_t dr) const { return fRows[dr + 1]->values.data(); }
    double A(int32_t dr, int32_t c) const { return fRows[dr + 1]->alpha[static_cast<size_t>(std::clamp(c, 0, fWidth - 1))]; }

private:
    struct TSlot {
        int32_t row = -1;
        std::vector<T> values;  // the row's samples as they are; a memcpy of the source row
        std::vector<double> alpha;
    };

    TSlot* FindSlot(int32_t row) {
        for (auto& slot : fSlots)
            if (slot.row == row) return &slot;
        return nullptr;
    }
    // Replaces a slot holding a row above J - 1, which is never needed again.
    bool Load(int32_t row, int32_t J) {
        TSlot* slot = nullptr;
        for (auto& s : fSlots)
            if (s.row < std::clamp(J - 1, 0, fHeight - 1)) slot = &s;
        if (slot == nullptr) return false;
        const uint8_t* src = fSource->GetScanLine(row);
        if (src == nullptr) return false;
        std::memcpy(slot->values.data(), src, slot->values.size() * sizeof(T));
        if (fAlpha != nullptr) {
            const uint8_t* a = fAlpha->GetScanLine(row);
            if (a == nullptr) return false;
            for (int32_t x = 0; x < fWidth; ++x) slot->alpha[static_cast<size_t>(x)] = a[x] / 255.0;
        }
        slot->row = row;
        return true;
    }

    TIEBitmap* fSource;
    TIEBitmap* fAlpha;
    int32_t fWidth, fHeight;
    std::array<TSlot, 4> fSlots;
    std::array<const TSlot*, 4> fRows{};
};

// Among the four corners (J, D), (J, D + 1), (J + 1, D), (J + 1, D + 1) with unequal alphas, the last
// one whose alpha is greater than that of some other corner.
int32_t DominantCorner(const std::array<double, 4>& a) {
    int32_t c = 0;
    for (int32_t i = 0; i < 4; ++i)
        for (int32_t j = 0; j < 4; ++j)
            if (a[static_cast<size_t>(i)] > a[static_cast<size_t>(j)]) c = i;
    return c;
}

template <typename T, int Channels>
void AreaResample(TIEBitmap* Source, TIEBitmap* Target, TIEBitmap* SourceAlpha, bool Bicubic,
                  const TIEProgressEvent& OnProgress, void* Sender) {
    constexpr double kMax = sizeof(T) == 1 ? 255.0 : 65535.0;
    const int32_t SrcW = Source->GetWidth(), SrcH = Source->GetHeight();
    const int32_t DstW = Target->GetWidth(), DstH = Target->GetHeight();
    if (SrcW == 0 || SrcH == 0 || DstW == 0 || DstH == 0) return;
    // An alpha channel of another size cannot be read along the source rows.
    if (SourceAlpha != nullptr && (SourceAlpha->GetWidth() != SrcW || SourceAlpha->GetHeight() != SrcH ||
                                   SourceAlpha->GetPixelFormat() != F::ie8g))
        SourceAlpha = nullptr;

    const double xr = static_cast<double>(SrcW) / DstW, yr = static_cast<double>(SrcH) / DstH;
    const bool hInterp = xr < 1, vInterp = yr < 1;
    // Alpha matters only to bilinear 24-bit interpolation on both axes.
    if (!hInterp || !vInterp || Bicubic) SourceAlpha = nullptr;
    const std::vector<TAreaStep> steps = AreaSteps(SrcW, DstW, xr);
    const double scale = 1 / (xr * yr);
    auto cubic = [&](double a, double b, double c, double d, double t) { return IECubicInterpolate(a, b, c, d, t, 0, kMax); };

    TRowWindow<T, Channels> rows(Source, SourceAlpha);
    std::vector<double> acc(static_cast<size_t>(DstW) * Channels, 0.0);
    int32_t J = 0, written = 0;
    double Y = 0, K = 0;
    if (!rows.MoveTo(J)) return;
    while (written < DstH) {
        double fy, h;
        bool rowComplete = false;
        if (J + 1 + 0.0001 >= Y + yr) {
            Y = Y + yr;
            fy = Y - J;
            h = Y - K;
            rowComplete = true;
        } else {
            h = J + 1 - K;
            fy = 1.0;
        }
        K = K + h;

        if (!hInterp && !vInterp) {
            // Both axes average, the thumbnail case: one multiply-add per channel and segment.
            const T* row = rows.Row(0);
            double* out = acc.data();
            for (const TAreaStep& s : steps) {
                const double area = s.length * h;
                const T* p = row + static_cast<size_t>(s.D) * Channels;
                for (int ch = 0; ch < Channels; ++ch) out[ch] += p[ch] * area;
                if (s.complete) out += Channels;
            }
        } else {
            double* out = acc.data();
            for (const TAreaStep& s : steps) {
                const double area = s.length * h;
                const int32_t D = s.D;
                const double fx = s.fx;
                if (!hInterp) {  // vertical interpolation
                    for (int ch = 0; ch < Channels; ++ch) {
                        const double v = Bicubic ? cubic(rows.S(-1, D, ch), rows.S(0, D, ch), rows.S(1, D, ch), rows.S(2, D, ch), fy)
                                                 : (1 - fy) * rows.S(0, D, ch) + fy * rows.S(1, D, ch);
                        out[ch] += v * area;
                    }
                } else if (!vInterp) {  // horizontal interpolation
                    for (int ch = 0; ch < Channels; ++ch) {
                        const double v = Bicubic ? cubic(rows.S(0, D - 1, ch), rows.S(0, D, ch), rows.S(0, D + 1, ch), rows.S(0, D + 2, ch), fx)
                                                 : (1 - fx) * rows.S(0, D, ch) + fx * rows.S(0, D + 1, ch);
                        out[ch] += v * area;
                    }
                } else if (Bicubic) {
                    for (int ch = 0; ch < Channels; ++ch) {
                        std::array<double, 4> across{};
                        for (int32_t dr = -1; dr <= 2; ++dr)
                            across[static_cast<size_t>(dr + 1)] = static_cast<double>(platform::RoundHalfEven(
                                cubic(rows.S(dr, D - 1, ch), rows.S(dr, D, ch), rows.S(dr, D + 1, ch), rows.S(dr, D + 2, ch), fx)));
                        out[ch] += cubic(across[0], across[1], across[2], across[3], fy) * area;
                    }
                } else {
                    // Colour is not blended across an alpha edge: all four corners take the colour of
                    // the most opaque one. Corners in order (J, D), (J, D + 1), (J + 1, D), (J + 1, D + 1).
                    std::array<int32_t, 4> dr{0, 0, 1, 1}, cc{D, D + 1, D, D + 1};
                    if (SourceAlpha != nullptr) {
                        const std::array<double, 4> a{rows.A(0, D), rows.A(0, D + 1), rows.A(1, D), rows.A(1, D + 1)};
                        if (!(a[0] == a[1] && a[1] == a[2] && a[2] == a[3])) {
                            const auto c = static_cast<size_t>(DominantCorner(a));
                            dr.fill(dr[c]);
                            cc.fill(cc[c]);
                        }
                    }
                    for (int ch = 0; ch < Channels; ++ch) {
                        const double v = (1 - fy) * ((1 - fx) * rows.S(dr[0], cc[0], ch) + fx * rows.S(dr[1], cc[1], ch)) +
                                         fy * ((1 - fx) * rows.S(dr[2], cc[2], ch) + fx * rows.S(dr[3], cc[3], ch));
                        out[ch] += v * area;
                    }
                }
                if (s.complete) out += Channels;
            }
        }

        if (rowComplete) {
            uint8_t* dst = Target->GetScanLine(written);
            if (dst == nullptr) return;
            for (size_t i = 0; i < acc.size(); ++i) {
                const int64_t v = platform::RoundHalfEven(acc[i] * scale);
                StoreSample<T>(dst, i, static_cast<int32_t>(std::clamp<int64_t>(v, 0, static_cast<int64_t>(kMax))));
            }
            std::fill(acc.begin(), acc.end(), 0.0);
            ++written;
            ReportAlways(OnProgress, Sender, Trunc32(static_cast<long double>(written) / DstH * 100));
        } else {
            ++J;
            if (!rows.MoveTo(J)) return;
        }
    }
}

void ResampleProject(TIEBitmap* Source, TIEBitmap* Target, bool WhiteOverBlack, F format, void* Sender,
                     const TIEProgressEvent& OnProgress) {
    if (Source == nullptr || Target == nullptr || Source->GetPixelFormat() != format) return;
    const int32_t SrcW = Source->GetWidth(), SrcH = Source->GetHeight();
    const int32_t DstW = Target->GetWidth(), DstH = Target->GetHeight();
    if (SrcW == 0 || SrcH == 0 || DstW == 0 || DstH == 0) return;
    if (Target->GetPixelFormat() != F::ie1g && !Target->Allocate(DstW, DstH, F::ie1g)) return;
    TIEAccessScope sourceAccess(*Source, kReadOnly);
    TIEAccessScope targetAccess(*Target, kWriteOnly);

    const std::vector<int32_t> m = ColumnMap(SrcW, DstW);
    const double ry = static_cast<double>(SrcH) / DstH;
    const bool from24 = format == F::ie24RGB;
    // Whether a source pixel wins over the row's initial value: black pixels when black is dominant,
    // white ones otherwise. A 24-bit pixel is white when every channel is above 128 and black when
    // every channel is below it.
    auto dominant = [&](const uint8_t* row, int32_t x) {
        if (!from24) return GetBit(row, x) == WhiteOverBlack;
        const uint8_t* p = row + static_cast<size_t>(x) * 3;
        return WhiteOverBlack ? (p[0] > 128 && p[1] > 128 && p[2] > 128) : (p[0] < 128 && p[1] < 128 && p[2] < 128);
    };
    const int64_t rowLen = Target->RowLen64();
    std::vector<uint8_t> hit(static_cast<size_t>(DstW));
    for (int32_t y = 0; y < DstH; ++y) {
        const int32_t top = y == 0 ? 0 : std::clamp(TruncMul(ry, y - 1), 0, SrcH - 1);
        const int32_t bottom = std::clamp(TruncMul(ry, y), top, SrcH - 1);
        std::fill(hit.begin(), hit.end(), 0);
        for (int32_t sy = top; sy <= bottom; ++sy) {
            const uint8_t* src = Source->GetScanLine(sy);
            if (src == nullptr) return;
            for (int32_t x = 0; x < DstW; ++x) {
                const auto i = static_cast<size_t>(x);
                if (hit[i] != 0) continue;
                const int32_t left = x == 0 ? 0 : m[i - 1];
                for (int32_t sx = left; sx <= m[i]; ++sx)
                    if (dominant(src, sx)) {
                        hit[i] = 1;
                        break;
                    }
            }
        }
        uint8_t* dst = Target->GetScanLine(y);
        if (dst == nullptr) return;
        std::memset(dst, WhiteOverBlack ? 0x00 : 0xFF, static_cast<size_t>(rowLen));
        for (int32_t x = 0; x < DstW; ++x)
            if (hit[static_cast<size_t>(x)] != 0) PutBit(dst, x, WhiteOverBlack);
        ReportAlways(OnProgress, Sender, Trunc32(y * 100 / (DstH + 0.5L)));
    }
}

} // namespace

// ---- Nearest pixel ------------------------------------------------------------------------------------

void IEResampleNoFilter(TIEBaseBitmap* Source, TIEBaseBitmap* Target, void* Sender, const TIEProgressEvent& OnProgress) {
    if (Source == nullptr || Target == nullptr) return;
    const int32_t DstW = Target->GetWidth(), DstH = Target->GetHeight();
    if (DstW == 0 || DstH == 0) return;
    // An empty source has no pixel to copy, not even (0, 0).
    const int32_t SrcW = Source->GetWidth(), SrcH = Source->GetHeight();
    if (SrcW <= 0 || SrcH <= 0) return;
    // Whole source pixels are copied: a target of another depth would have its rows overrun.
    const int32_t bits = Source->GetBitCount();
    if (bits != Target->GetBitCount()) return;

    TIEAccessScope sourceAccess(*Source, kReadOnly);
    TIEAccessScope targetAccess(*Target, kWriteOnly);
    const std::vector<int32_t> mx = ColumnMap(SrcW, DstW);
    const double ry = static_cast<double>(SrcH) / DstH;
    TChangedProgress progress(OnProgress, Sender);
    for (int32_t y = 0; y < DstH; ++y) {
        const int32_t sy = std::min(TruncMul(ry, y), SrcH - 1);
        const uint8_t* src = Source->GetScanLine(sy);
        if (src == nullptr) break;
        // A file-held source row lives in its own mapping, apart from the target's.
        uint8_t* dst = Target->GetScanLine(y);
        if (dst == nullptr) break;
        CopyMappedRow(dst, src, mx, bits);
        progress.Report(Trunc32(y * 100 / (DstH + 0.5L)));
    }
    if (Source->GetPixelFormat() == F::ie8p) Source->CopyPaletteTo(Target);
}

// ---- Fast linear ---------------------------------------------------------------------------------------

void IEResampleFastLinear24(TIEBitmap* Source, TIEBitmap* Target, void* Sender, const TIEProgressEvent& OnProgress) {
    FastLinear<uint8_t, 3>(Source, Target, F::ie24RGB, Sender, OnProgress);
}

void IEResampleFastLinearGray8(TIEBitmap* Source, TIEBitmap* Target, void* Sender, const TIEProgressEvent& OnProgress) {
    FastLinear<uint8_t, 1>(Source, Target, F::ie8g, Sender, OnProgress);
}

void IEResampleFastLinearGray16(TIEBitmap* Source, TIEBitmap* Target, void* Sender, const TIEProgressEvent& OnProgress) {
    FastLinear<uint16_t, 1>(Source, Target, F::ie16g, Sender, OnProgress);
}

void IEResampleFastLinearBW(TIEBitmap* Source, TIEBitmap* Target, void* Sender, const TIEProgressEvent& OnProgress) {
    if (Source == nullptr || Target == nullptr || Source->GetPixelFormat() != F::ie1g) return;
    TLinearSizes z;
    if (!LinearSizes(Source, Target, z) || Target->GetPixelFormat() != F::ie24RGB) return;
    if (z.ax < 1 && z.ay < 1) {
        IEShrinkBWRect(Source, 0, 0, z.SrcW - 1, z.SrcH - 1, Target);
        return;
    }
    LinearPasses<uint8_t, 1, true>(Source, Target, z, Sender, OnProgress);
}

void IEShrinkBWRect(TIEBaseBitmap* Source, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TIEBitmap* Target) {
    if (Source == nullptr || Target == nullptr || Target->GetPixelFormat() != F::ie24RGB) return;
    const int32_t SrcW = Source->GetWidth(), SrcH = Source->GetHeight();
    const int32_t DstW = Target->GetWidth(), DstH = Target->GetHeight();
    const int32_t rectW = x2 - x1 + 1, rectH = y2 - y1 + 1;
    if (SrcW <= 0 || SrcH <= 0 || DstW <= 0 || DstH <= 0 || rectW <= 0 || rectH <= 0) return;

    const double ey = static_cast<double>(rectH) / DstH;
    const int32_t fy = Trunc32(ey);
    const double ex = static_cast<double>(rectW) / DstW;
    std::vector<int32_t> left(static_cast<size_t>(DstW)), right(static_cast<size_t>(DstW));
    for (int32_t j = 0; j < DstW; ++j) {
        const long double ej = static_cast<long double>(ex) * j;
        left[static_cast<size_t>(j)] = std::clamp(x1 + Trunc32(ej - ex / 2.0L), 0, SrcW - 1);
        right[static_cast<size_t>(j)] = std::clamp(x1 + Trunc32(ex / 2.0L + ej), 0, SrcW - 1);
    }
    std::vector<int32_t> total(static_cast<size_t>(DstW));
    for (int32_t i = 0; i < DstH; ++i) {
        const long double ei = static_cast<long double>(ey) * i;
        // The bottom offset adds half of the whole part of ey, not half of ey.
        const int32_t top = std::clamp(Trunc32(ei - ey / 2.0L), 0, SrcH - 1);
        const int32_t bottom = std::clamp(Trunc32(fy / 2.0L + ei), 0, SrcH - 1);
        // Rows outside the source (a rectangle reaching past it) are not read.
        const int32_t r1 = std::min(y1 + top, SrcH - 1), r2 = std::min(y1 + bottom, SrcH - 1);
        std::fill(total.begin(), total.end(), 0);
        for (int32_t r = std::max(r1, 0); r <= r2; ++r) {
            const uint8_t* src = Source->GetScanLine(r);
            if (src == nullptr) return;
            for (int32_t j = 0; j < DstW; ++j) {
                const auto k = static_cast<size_t>(j);
                for (int32_t x = left[k]; x <= right[k]; ++x)
                    if (GetBit(src, x)) total[k] += 255;
            }
        }
        const int32_t rowsCount = r2 - std::max(r1, 0) + 1;
        uint8_t* dst = Target->GetScanLine(i);
        if (dst == nullptr) return;
        for (int32_t j = 0; j < DstW; ++j) {
            const auto k = static_cast<size_t>(j);
            const int32_t count = rowsCount * (right[k] - left[k] + 1);
            std::memset(dst + k * 3, count > 0 ? total[k] / count : 0, 3);
        }
    }
}

// ---- Projection -----------------------------------------------------------------------------------------

void IEResampleProject1(TIEBitmap* Source, TIEBitmap* Target, bool WhiteOverBlack, void* Sender,
                        const TIEProgressEvent& OnProgress) {
    ResampleProject(Source, Target, WhiteOverBlack, F::ie1g, Sender, OnProgress);
}

void IEResampleProject24(TIEBitmap* Source, TIEBitmap* Target, bool WhiteOverBlack, void* Sender,
                         const TIEProgressEvent& OnProgress) {
    ResampleProject(Source, Target, WhiteOverBlack, F::ie24RGB, Sender, OnProgress);
}

// ---- Area coverage --------------------------------------------------------------------------------------

double IECubicInterpolate(double pm1, double p0, double p1, double p2, double t, double Min, double Max) {
    auto w = [](double d) {
        const double a = std::fabs(d);
        if (a < 1) return a * a * a - 2 * d * d + 1;
        if (a < 2) return -a * a * a + 5 * d * d - 8 * a + 4;
        return 0.0;
    };
    double r = pm1 * w(t + 1) + p0 * w(t) + p1 * w(t - 1) + p2 * w(t - 2);
    if (r < Min) r = Min;
    if (r > Max) r = Max;
    return r;
}

void IEResampleBilinearBicubic(TIEBitmap* Source, TIEBitmap* Target, TIEBitmap* SourceAlpha, bool Bicubic,
                               const TIEProgressEvent& OnProgress, void* Sender) {
    if (Source == nullptr || Target == nullptr) return;
    const F format = Source->GetPixelFormat();
    if (Target->GetPixelFormat() != format) return;
    if (format == F::ie24RGB) AreaResample<uint8_t, 3>(Source, Target, SourceAlpha, Bicubic, OnProgress, Sender);
    if (format == F::ie8g) AreaResample<uint8_t, 1>(Source, Target, nullptr, Bicubic, OnProgress, Sender);
}

void IEResampleBilinearBicubic16(TIEBitmap* Source, TIEBitmap* Target, bool Bicubic, const TIEProgressEvent& OnProgress,
                                 void* Sender) {
    if (Source == nullptr || Target == nullptr) return;
    const F format = Source->GetPixelFormat();
    if (Target->GetPixelFormat() != format) return;
    if (format == F::ie48RGB) AreaResample<uint16_t, 3>(Source, Target, nullptr, Bicubic, OnProgress, Sender);
    if (format == F::ie16g) AreaResample<uint16_t, 1>(Source, Target, nullptr, Bicubic, OnProgress, Sender);
}

} // namespace imaging
