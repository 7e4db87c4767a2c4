// Skew detection. The accumulator keeps only the voted angle rows; each row has 2D + 1 distance
// columns, D the half diagonal. The two rounded terms of a corner pixel's distance can together
// reach one column beyond either end (-1 or 2D + 1): such votes are dropped rather than written
// outside the row.
#include "imaging/processing/ieskew.h"

#include <cmath>
#include <memory>
#include <vector>

#include "imaging/container/iebitmap.h"
#include "imaging/container/iesettings.h"
#include "imaging/processing/iecolordepth.h"
#include "imaging/processing/ieresample.h"
#include "imaging/processing/ieresample_nokernel.h"
#include "imaging/processing/ieshencastan.h"
#include "platform/rtl/arith.h"

namespace imaging {

namespace {

constexpr double kDegree = 0.017453292519444445;  // the step's radians per degree, as the votes were defined
constexpr int64_t kOne = 131072;                  // 17 fractional bits

// A fixed-point term divided back, halves away from zero (as the vote is defined).
int64_t RoundTerm(int64_t fixed, int32_t v) { return static_cast<int64_t>(std::round(double(fixed * v) / kOne)); }

void EdgeMap(TIEBitmap* Source, TIEBitmap* Target) { IEShenCastan(Source, Target, 7, 0.99, 0.9, 0, true, TProgressRec{}); }

} // namespace

double IEHoughSkew(TIEBitmap* Bitmap, const TProgressRec& Progress, int32_t AngleRange, double Precision) {
    if (Bitmap->GetPixelFormat() != TIEPixelFormat::ie1g) return 0;
    const double p = static_cast<double>(platform::Trunc(Precision * 10)) / 10;
    if (!(p >= 0.1 && p <= 1) || AngleRange < 0 || AngleRange > 180) return 0;
    const auto e = static_cast<int32_t>(platform::RoundHalfEven(1 / p));
    const double delta = (1.0 / e) * kDegree;
    const int32_t W = Bitmap->GetWidth(), H = Bitmap->GetHeight();
    const auto D = static_cast<int32_t>(platform::Trunc(std::sqrt(double(W) * W + double(H) * H) / 2));
    const int32_t columns = 2 * D + 1;

    std::vector<int64_t> S(1800), C(1800);
    double angle = 0;
    for (size_t i = 0; i < S.size(); ++i) {
        S[i] = platform::Trunc(std::sin(angle) * kOne);
        C[i] = platform::Trunc(std::cos(angle) * kOne);
        angle += delta;
    }
    const int32_t n = AngleRange * e / 2;
    const int32_t first = 90 * e - n, count = 2 * n;  // voted rows first .. first + count - 1
    // One block per angle, so that nothing can spill from one angle's row into the next.
    std::vector<std::vector<int32_t>> acc(static_cast<size_t>(count), std::vector<int32_t>(static_cast<size_t>(columns)));

    const double per1 = H > 0 ? 100.0 / H : 0;
    std::vector<int64_t> rowTerm(static_cast<size_t>(count));  // D + the row's rounded term, per angle
    for (int32_t y = 0; y < H; ++y) {
        const uint8_t* row = Bitmap->GetScanLine(y);
        const int32_t yy = y - H / 2;
        for (int32_t k = 0; k < count; ++k) rowTerm[static_cast<size_t>(k)] = D + RoundTerm(S[static_cast<size_t>(first + k)], yy);
        for (int32_t x = 0; x < W; ++x) {
            if ((x & 7) == 0 && row[x >> 3] == 255) {
                x += 7;  // eight white pixels
                continue;
            }
            if ((row[x >> 3] >> (7 - (x & 7))) & 1) continue;  // white: no vote
            const int32_t xx = x - W / 2;
            for (int32_t k = 0; k < count; ++k) {
                const int64_t col = rowTerm[static_cast<size_t>(k)] + RoundTerm(C[static_cast<size_t>(first + k)], xx);
                if (col >= 0 && col < columns) ++acc[static_cast<size_t>(k)][static_cast<size_t>(col)];
            }
        }
        Progress.Report(static_cast<int32_t>(y * per1));
    }

    int32_t best = 0, winner = 0;
    for (int32_t k = 0; k < count; ++k)
        for (int32_t c = 0; c < columns; ++c)
            if (acc[static_cast<size_t>(k)][static_cast<size_t>(c)] > best) {
                best = acc[static_cast<size_t>(k)][static_cast<size_t>(c)];
                winner = first + k;
            }
    return static_cast<double>(winner) / e - 90;
}

double IESkewDetect(TIEBitmap* Bitmap, int32_t ResampleWidth, int32_t AngleRange, void* Sender,
                    const TIEProgressEvent& OnProgress, bool EdgeDetect, double Precision) {
    const TIEPixelFormat format = Bitmap->GetPixelFormat();
    if (format != TIEPixelFormat::ie1g && format != TIEPixelFormat::ie24RGB) return 0;
    const bool oneBit = format == TIEPixelFormat::ie1g;
    const int32_t W = Bitmap->GetWidth(), H = Bitmap->GetHeight();
    const TResampleFilter filter = GlobalSettingsInstance()->DefaultResampleFilter;
    std::unique_ptr<TIEBitmap> prepared;
    // An empty image is not resampled (its height follows from its width).
    if (ResampleWidth < 1 || ResampleWidth == W || W < 1) {
        if (!oneBit) {
            prepared = std::make_unique<TIEBitmap>();
            EdgeMap(Bitmap, prepared.get());
        } else if (EdgeDetect) {
            prepared = std::make_unique<TIEBitmap>(W, H, TIEPixelFormat::ie24RGB);
            TProgressRec none;
            IEExpandBitmap1To24(Bitmap, prepared.get(), none);
            EdgeMap(prepared.get(), prepared.get());
        }
    } else {
        const auto newHeight = static_cast<int32_t>(int64_t{H} * ResampleWidth / W);
        prepared = std::make_unique<TIEBitmap>(ResampleWidth, newHeight, format);
        if (!oneBit) {
            IEResampleFiltered(Bitmap, prepared.get(), nullptr, filter, nullptr, nullptr);
            EdgeMap(prepared.get(), prepared.get());
        } else if (EdgeDetect) {
            prepared->Allocate(ResampleWidth, newHeight, TIEPixelFormat::ie24RGB);
            IEResampleBW(Bitmap, prepared.get(), filter);
            EdgeMap(prepared.get(), prepared.get());
        } else {
            IEResampleNoFilter(Bitmap, prepared.get(), nullptr, nullptr);
        }
    }
    TProgressRec progress{OnProgress, Sender};
    return IEHoughSkew(prepared ? prepared.get() : Bitmap, progress, AngleRange, Precision);
}

} // namespace imaging
