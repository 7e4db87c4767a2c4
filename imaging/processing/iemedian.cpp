// The luminance-histogram median filter. Rows are independent (each builds its window histogram at
// its start), so bands of rows run on the library's worker threads.
#include "imaging/processing/iemedian.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "imaging/container/iebitmap.h"
#include "imaging/processing/ierowbands.h"
#include "platform/rtl/arith.h"

namespace imaging {

namespace {

// The lowest level whose cumulative count is greater than Pos, kept up to date while the window
// slides: Below counts the window's samples under Level.
struct TQuantile {
    // Pos is a rank from 0: the median of 9 samples is rank 4.
    int32_t Pos = 0;
    int32_t Level = 0;
    int32_t Below = 0;
    void Reset() { Level = 0, Below = 0; }
    void Add(int32_t v) { Below += v < Level; }
    void Remove(int32_t v) { Below -= v < Level; }
    // Needs hist up to date and Below matching it for the present Level, then walks only as far as
    // the level moved. With Pos 4, five samples at 10 and four at 20 settle on 10; when two 10s
    // leave and two 20s enter, 0 + 3 is not above 4, so Level climbs to 20 with Below 3.
    void Settle(const std::array<int32_t, 256>& hist) {
        while (Level > 0 && Below > Pos) Below -= hist[static_cast<size_t>(--Level)];
        while (Level < 255 && Below + hist[static_cast<size_t>(Level)] <= Pos) Below += hist[static_cast<size_t>(Level++)];
    }
};

struct TMedianSetup {
    int32_t rx = 0, ry = 0, n = 0;
    double bo = 0, f = 0, g = 0;
    int32_t t = 0;
    bool limitGain = false;  // sharpening with F = N
    bool quantiles = true;   // whether the result needs the window's luminance levels
    TIEMedFilType op = TIEMedFilType::mfMedianFilter;
    int32_t q1 = 0, qmed = 0, q3 = 0;
};

// Turns the parameters into the constants that the rows share. The window product must be at least
// 2 and fit in 32 bits; IEMedianFilter checks both before calling.
TMedianSetup Setup(int32_t WindowX, int32_t WindowY, int32_t Brightness, int32_t Contrast, int32_t Multiplier,
                   int32_t Threshold, TIEMedFilType op) {
    TMedianSetup s;
    s.op = op;
    s.rx = WindowX / 2, s.ry = WindowY / 2, s.n = WindowX * WindowY;
    const int32_t n = s.n;
    // Brightness 0, 50 and 100 give -255, 0 and 255.
    s.bo = (Brightness - 50) * 5.1;
    s.t = platform::Trunc32(Threshold * 2.56);
    s.qmed = n / 2, s.q1 = n / 4, s.q3 = (n / 4) * 3;
    // Sharpening and an unconditional median use only the replacement colour.
    s.quantiles = op == TIEMedFilType::mfEdgeExtract || (op == TIEMedFilType::mfMedianFilter && s.t != 0);
    switch (op) {
        case TIEMedFilType::mfMedianFilter: {
            const double j = (Threshold - 50) * 0.02;
            s.q1 = n / 4 - platform::Trunc32(j * (n / 4));
            // Uses q1 as just changed, so the order matters: n = 25 and Threshold 75 give j = 0.5,
            // q1 = 6 - 3 = 3, then q3 = 1 + 18 = 19.
            s.q3 = platform::Trunc32(j * s.q1) + (n / 4) * 3;
            break;
        }
        case TIEMedFilType::mfSharpen: {
            s.f = (6.36 - (Multiplier * 0.04 + 1)) * (n - 1) + 1;
            // F - N is 0 for Multiplier 109 (up to the rounding of the decimal constants).
            s.limitGain = std::fabs(s.f - n) < 1e-9;
            // A flat area, where pixel and replacement are equal, comes out as c x (f - n) x g =
            // c, plus bo.
            s.g = s.limitGain ? 0 : 1 / (s.f - n);
            break;
        }
        case TIEMedFilType::mfEdgeExtract:
            s.f = n;
            // With f = n the result is n x (green - median) x g + bo; n = 9 and Contrast 16 give g
            // = 1.
            s.g = Contrast * 0.5 / (n - 1);
            break;
    }
    return s;
}

uint8_t ClampTrunc(double v) { return platform::ClampByte(platform::Trunc(v)); }

// Filters single rows from src into dst. One object serves one band, because colSums is scratch
// space that two threads must not share; the objects it refers to must outlive it.
class TMedianRows {
public:
    TMedianRows(const TMedianSetup& s, const TIERowTable& src, const std::vector<uint8_t>& lum, TIETargetRows& dst)
        : s(s), src(src), lum(lum), dst(dst), w(src.Width()), h(src.Height()) {}

    void Row(int32_t y) {
        uint8_t* out = dst.Row(y);
        const auto* in = reinterpret_cast<const TRGB*>(src.Row(y));
        if (y < s.ry || y >= h - s.ry || w < 2 * s.rx + 2) {
            Border(out, in, 0, w);
            return;
        }
        // The left border is one column wider, because Filter starts with the window centred on rx
        // and slides it before the first output. With w = 10 and rx = 1, columns 0, 1 and 9 are
        // border and 2 to 8 are filtered.
        Border(out, in, 0, s.rx + 1);
        Border(out, in, w - s.rx, w);
        Filter(y, reinterpret_cast<TRGB*>(out));
    }

private:
    void Border(uint8_t* out, const TRGB* in, int32_t a, int32_t b) {
        if (b <= a) return;
        if (s.op == TIEMedFilType::mfEdgeExtract)
            std::memset(out + int64_t{a} * 3, 255, static_cast<size_t>(b - a) * 3);
        else
            std::memcpy(out + int64_t{a} * 3, in + a, static_cast<size_t>(b - a) * 3);
    }

    const uint8_t* LumRow(int32_t y) const { return lum.data() + int64_t{y} * w; }

    void Filter(int32_t y, TRGB* out) {
        const int32_t rx = s.rx, ry = s.ry;
        std::array<int32_t, 256> hist{};
        TQuantile q1{s.q1}, qm{s.qmed}, q3{s.q3};
        const TRGB* rows[64];
        std::vector<const TRGB*> manyRows;
        const TRGB** r = rows;
        if (2 * ry + 1 > 64) {
            manyRows.resize(static_cast<size_t>(2 * ry + 1));
            r = manyRows.data();
        }
        for (int32_t k = -ry; k <= ry; ++k) r[k + ry] = reinterpret_cast<const TRGB*>(src.Row(y + k));
        // column sums of the window rows, per channel, for the replacement colour
        colSums.assign(static_cast<size_t>(w) * 3, 0);
        for (int32_t k = 0; k <= 2 * ry; ++k) {
            const TRGB* row = r[k];
            for (int32_t x = 0; x < w; ++x) {
                colSums[size_t(x) * 3] += row[x].b;
                colSums[size_t(x) * 3 + 1] += row[x].g;
                colSums[size_t(x) * 3 + 2] += row[x].r;
            }
        }
        int64_t sum[3] = {0, 0, 0};
        // Without quantiles lum is empty, so the end value is set below the start and no row of it
        // is touched.
        for (int32_t k = -ry; k <= (s.quantiles ? ry : -ry - 1); ++k) {
            const uint8_t* l = LumRow(y + k);
            for (int32_t x = 0; x <= 2 * rx; ++x) ++hist[l[x]];
        }
        for (int32_t x = 0; x <= 2 * rx; ++x)
            for (int32_t c = 0; c < 3; ++c) sum[c] += colSums[size_t(x) * 3 + c];
        q1.Settle(hist), qm.Settle(hist), q3.Settle(hist);
        const double inv = 1.0 / (s.n - 1);
        for (int32_t x = rx + 1; x < w - rx; ++x) {
            // The window moves from x - 1 to x: with rx = 1 and x = 2, column 0 leaves, column 3
            // enters and 1 to 3 remain.
            const int32_t leave = x - rx - 1, enter = x + rx;
            if (s.quantiles) {
                for (int32_t k = -ry; k <= ry; ++k) {
                    const uint8_t* l = LumRow(y + k);
                    const int32_t a = l[leave], b = l[enter];
                    --hist[static_cast<size_t>(a)], ++hist[static_cast<size_t>(b)];
                    q1.Remove(a), qm.Remove(a), q3.Remove(a);
                    q1.Add(b), qm.Add(b), q3.Add(b);
                }
                q1.Settle(hist), qm.Settle(hist), q3.Settle(hist);
            }
            // Column sums keep this step at one addition and one subtraction per channel, whatever
            // the window height.
            for (int32_t c = 0; c < 3; ++c) sum[c] += colSums[size_t(enter) * 3 + c] - colSums[size_t(leave) * 3 + c];
            const TRGB p = r[ry][x];
            // Picks the neighbour closest to the mean of the window without its centre, so the
            // result is a colour present in the window, not a blend; ties go to the first in row
            // order. It reads sum, so the window must have moved to x first.
            const auto replacement = [&] {
                const int64_t centre[3] = {p.b, p.g, p.r};
                int32_t mean[3];
                // the sums are not negative and far below 2^53: the cast truncates exactly
                for (int32_t c = 0; c < 3; ++c)
                    mean[c] = platform::ClampByte(static_cast<int64_t>(static_cast<double>(sum[c] - centre[c]) * inv));
                int32_t best = INT32_MAX;
                TRGB m = p;
                for (int32_t k = 0; k <= 2 * ry; ++k)
                    for (int32_t i = x - rx; i <= x + rx; ++i) {
                        if (k == ry && i == x) continue;
                        const TRGB q = r[k][i];
                        const int32_t d = std::abs(q.b - mean[0]) + std::abs(q.g - mean[1]) + std::abs(q.r - mean[2]);
                        if (d < best) best = d, m = q;
                    }
                return m;
            };
            switch (s.op) {
                case TIEMedFilType::mfMedianFilter: {
                    const int32_t spread = q3.Level - q1.Level, med = qm.Level;
                    // With q1 = 90, q3 = 130 and median 100, a pixel of 120, 110 and 95 stays,
                    // while a channel of 140 is 40 away, not below the spread, and the pixel is
                    // replaced. A flat window has spread 0 and keeps nothing.
                    const bool keep = s.t != 0 && std::abs(p.r - med) < spread && std::abs(p.g - med) < spread &&
                                      std::abs(p.b - med) < spread;
                    out[x] = keep ? p : replacement();
                    break;
                }
                case TIEMedFilType::mfSharpen: {
                    const TRGB m = replacement();
                    const auto channel = [&](int32_t c, int32_t mc) -> uint8_t {
                        // f - n is 0 here, so the gain has no limit and a difference goes straight
                        // to 255 or 0.
                        if (s.limitGain) return c > mc ? 255 : (c < mc ? 0 : ClampTrunc(c + s.bo));
                        return ClampTrunc((c * s.f - mc * double(s.n)) * s.g + s.bo);
                    };
                    out[x] = TRGB{channel(p.b, m.b), channel(p.g, m.g), channel(p.r, m.r)};
                    break;
                }
                case TIEMedFilType::mfEdgeExtract: {
                    const int32_t v = ClampTrunc((p.g * s.f - qm.Level * double(s.n)) * s.g + s.bo);
                    // Black marks an edge: with t = 128, v = 200 leaves 55 and gives 0, while v =
                    // 100 leaves 155 and gives 255. With t = 0 all is white.
                    const uint8_t o = 255 - v < s.t ? 0 : 255;
                    out[x] = TRGB{o, o, o};
                    break;
                }
            }
        }
    }

    const TMedianSetup& s;
    const TIERowTable& src;
    const std::vector<uint8_t>& lum;
    TIETargetRows& dst;
    int32_t w, h;
    std::vector<int64_t> colSums;
};

} // namespace

void IEMedianFilter(TIEBitmap* Bitmap, int32_t WindowX, int32_t WindowY, int32_t Brightness, int32_t Contrast,
                    int32_t Multiplier, int32_t Threshold, TIEMedFilType MedianOp, const TIEProgressEvent& OnProgress,
                    void* Sender) {
    if (Bitmap == nullptr || Bitmap->GetPixelFormat() != TIEPixelFormat::ie24RGB) return;
    const int32_t w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
    // At least two pixels are needed, as the code divides by n - 1. The limits below keep that
    // true, since w + 1 and h + 1 are at least 2.
    if (w <= 0 || h <= 0 || WindowX < 1 || WindowY < 1 || int64_t{WindowX} * WindowY < 2) return;
    // A window wider or higher than the image filters no pixel: every row is border. Larger windows
    // are brought down to that size (image + 1), which changes nothing and keeps the sizes below
    // from overflowing.
    WindowX = static_cast<int32_t>(std::min<int64_t>(WindowX, int64_t{w} + 1));
    WindowY = static_cast<int32_t>(std::min<int64_t>(WindowY, int64_t{h} + 1));
    if (int64_t{WindowX} * WindowY > INT32_MAX) return;
    const TMedianSetup s = Setup(WindowX, WindowY, Brightness, Contrast, Multiplier, Threshold, MedianOp);
    TIERowTable src(*Bitmap);
    std::vector<uint8_t> lum(s.quantiles ? static_cast<size_t>(w) * static_cast<size_t>(h) : 0);
    for (int32_t y = 0; y < (s.quantiles ? h : 0); ++y) {
        const auto* row = reinterpret_cast<const TRGB*>(src.Row(y));
        uint8_t* l = lum.data() + int64_t{y} * w;
        for (int32_t x = 0; x < w; ++x) l[x] = static_cast<uint8_t>(IEMedianLuminance(row[x]));
    }
    // A separate image, because windows still read original rows while others are written; Bitmap
    // takes it over only after the bands have run.
    auto result = IENewImageLike(*Bitmap, w, h);
    TIETargetRows dst(*result);
    IERunRowBands(
        h, IERowWorkers(h, dst.Shared()),
        [&](int32_t first, int32_t last) {
            TMedianRows rows(s, src, lum, dst);
            for (int32_t y = first; y < last; ++y) rows.Row(y);
        },
        [&](int32_t y) {
            if (!OnProgress) return;
            const bool border = y < s.ry || y >= h - s.ry;
            // Border rows report each time, filtered rows every tenth; y = 50 of 200 gives 26.
            if (border || (y - s.ry) % 10 == 0) OnProgress(Sender, platform::Trunc32(double(y) / h * 100) + 1);
        });
    Bitmap->AssignImage(result.get());
}

} // namespace imaging
