// Shen-Castan edge detection on a periodically padded grey copy of the picture. All images of one
// call are plain arrays of the padded size; values are stored as floats and computed in extended
// precision.
#include "imaging/processing/ieshencastan.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "imaging/container/iebitmap.h"
#include "imaging/processing/iepixmath.h"
#include "platform/rtl/arith.h"

namespace imaging {

namespace {

constexpr int32_t kOffset = 27;  // where the picture starts in the padded images
constexpr int32_t kBorder = 25;  // inner region: rows and columns > 24 and < size - 25

template <typename T>
class TPadded {
public:
    TPadded(int32_t w, int32_t h) : fW(w), fValues(size_t(w) * size_t(h)) {}
    T& operator()(int32_t row, int32_t col) { return fValues[size_t(row) * size_t(fW) + size_t(col)]; }
    void Clear() { std::fill(fValues.begin(), fValues.end(), T{}); }

private:
    int32_t fW;
    std::vector<T> fValues;
};

// One recursive ISEF pass over n values at Get(i)/Set(i, v): causal and anti-causal sums.
template <typename Get, typename Set>
void IsefLine(int32_t n, long double b, long double b1, long double b2, std::vector<long double>& A,
              std::vector<long double>& B, Get get, Set set) {
    A[0] = b1 * get(0);
    for (int32_t r = 1; r < n; ++r) A[r] = b1 * get(r) + b * A[r - 1];
    B[n - 1] = b2 * get(n - 1);
    for (int32_t r = n - 2; r >= 0; --r) B[r] = b2 * get(r) + b * B[r + 1];
    set(n - 1, A[n - 1]);
    for (int32_t r = 0; r < n - 1; ++r) set(r, A[r] + B[r + 1]);
}

} // namespace

void IEShenCastan(TIEBitmap* Source, TIEBitmap* Target, int32_t WindowSize, double Ratio, double Smooth,
                  int32_t ThinFactor, bool DoHysteresis, const TProgressRec& Progress) {
    if (Source == nullptr || Target == nullptr || Source->GetPixelFormat() != TIEPixelFormat::ie24RGB) return;
    const int32_t W = Source->GetWidth(), H = Source->GetHeight();
    if (W <= 0 || H <= 0) return;
    const int32_t PW = W + 2 * kOffset, PH = H + 2 * kOffset;
    auto step = [&](int32_t k) { Progress.Report(platform::Trunc32(k * 100.0L / 6)); };
    auto inner = [&](int32_t row, int32_t col) {
        return row >= kBorder && row < PH - kBorder && col >= kBorder && col < PW - kBorder;
    };

    // Grey picture, repeated periodically into the padding; its float copy x.
    std::vector<uint8_t> grey(size_t(W) * size_t(H));
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) grey[size_t(y) * size_t(W) + size_t(x)] = uint8_t(std::min(IERGBToGray(Source->GetPixels_ie24RGB(x, y)), 255));
    TPadded<float> x(PW, PH);
    for (int32_t row = 0; row < PH; ++row) {
        const int32_t gy = ((row - kOffset) % H + H) % H;
        for (int32_t col = 0; col < PW; ++col) {
            const int32_t gx = ((col - kOffset) % W + W) % W;
            x(row, col) = grey[size_t(gy) * size_t(W) + size_t(gx)];
        }
    }
    step(1);

    // Smoothing: down the columns, then along the rows in place.
    const long double b = Smooth, b1 = (1 - b) / (1 + b), b2 = b * b1;
    TPadded<float> s(PW, PH);
    std::vector<long double> A(size_t(std::max(PW, PH))), B(A.size());
    for (int32_t col = 0; col < PW; ++col)
        IsefLine(PH, b, b1, b2, A, B, [&](int32_t r) -> long double { return x(r, col); },
                 [&](int32_t r, long double v) { s(r, col) = float(v); });
    for (int32_t row = 0; row < PH; ++row)
        IsefLine(PW, b, b1, b2, A, B, [&](int32_t c) -> long double { return s(row, c); },
                 [&](int32_t c, long double v) { s(row, c) = float(v); });
    step(2);

    // Binary Laplacian.
    TPadded<uint8_t> bli(PW, PH);
    for (int32_t row = 0; row < PH; ++row)
        for (int32_t col = 0; col < PW; ++col)
            bli(row, col) = inner(row, col) && (long double)s(row, col) - x(row, col) > 0 ? 1 : 0;
    step(3);

    // Zero crossings with their adaptive gradient; x becomes the gradient image.
    x.Clear();
    const int32_t h = std::clamp(WindowSize / 2, 0, kBorder);
    auto candidate = [&](int32_t row, int32_t col) {
        if (bli(row, col) != 1) return false;
        const long double dv = (long double)s(row + 1, col) - s(row - 1, col);
        const long double dh = (long double)s(row, col + 1) - s(row, col - 1);
        if (bli(row + 1, col) == 0) return dv > 0;
        if (bli(row, col + 1) == 0) return dh > 0;
        if (bli(row - 1, col) == 0) return dv < 0;
        if (bli(row, col - 1) == 0) return dh < 0;
        return false;
    };
    for (int32_t row = kBorder; row < PH - kBorder; ++row)
        for (int32_t col = kBorder; col < PW - kBorder; ++col) {
            if (!candidate(row, col)) continue;
            long double sumOn = 0, sumOff = 0;
            int64_t nOn = 0, nOff = 0;
            for (int32_t r = row - h; r <= row + h; ++r)
                for (int32_t c = col - h; c <= col + h; ++c) {
                    if (bli(r, c) == 1) sumOn += s(r, c), ++nOn;
                    else sumOff += s(r, c), ++nOff;
                }
            const long double meanOn = sumOn == 0 ? 0 : sumOn / nOn, meanOff = sumOff == 0 ? 0 : sumOff / nOff;
            x(row, col) = float(meanOff - meanOn);
        }
    step(4);

    // Thresholds from the histogram of the gradients.
    long double vmin = std::fabs(x(20, 20)), vmax = vmin;
    for (int32_t row = kBorder; row < PH - kBorder; ++row)
        for (int32_t col = kBorder; col < PW - kBorder; ++col) {
            vmin = std::min<long double>(vmin, x(row, col));
            vmax = std::max<long double>(vmax, x(row, col));
        }
    const long double scale = 256 / (vmax - vmin + 1);
    int64_t hist[256] = {};
    for (int32_t row = kBorder; row < PH - kBorder; ++row)
        for (int32_t col = kBorder; col < PW - kBorder; ++col)
            ++hist[std::clamp<int64_t>(platform::Trunc((x(row, col) - vmin) * scale), 0, 255)];
    const int64_t wanted = platform::Trunc((long double)PH * Ratio * PW);
    int32_t k = 255;
    int64_t count = hist[255];
    while (count < wanted) {
        if (--k < 0) break;
        count += hist[k];
    }
    const long double high = k / scale + vmin, low = DoHysteresis ? high / 2 : high;

    // Linking. Each marked pixel continues with its first markable neighbour only, so the walk of
    // one seed is a chain: followed in a loop, it visits the pixels in the depth-first order with
    // the same depths, whatever the chain's length.
    TPadded<uint8_t> e(PW, PH);
    static constexpr int32_t kNext[8][2] = {{0, 1}, {0, -1}, {1, 1}, {1, 0}, {1, -1}, {-1, -1}, {-1, 0}, {-1, 1}};
    auto markable = [&](int32_t row, int32_t col) {
        return row >= 0 && row < PH && col >= 0 && col < PW && e(row, col) == 0 && x(row, col) != 0;
    };
    for (int32_t row = kBorder; row < PH - kBorder; ++row)
        for (int32_t col = kBorder; col < PW - kBorder; ++col) {
            if (!(x(row, col) > high) || !markable(row, col)) continue;
            int32_t r = row, c = col;
            for (int64_t depth = 0;; ++depth) {
                e(r, c) = x(r, c) > low ? 1 : 255;
                int32_t n = 0;
                while (n < 8 && !markable(r + kNext[n][0], c + kNext[n][1])) ++n;
                if (n == 8) break;
                if (depth > 0 && ThinFactor > 0 && depth % ThinFactor != 0) e(r, c) = 255;
                r += kNext[n][0], c += kNext[n][1];
            }
        }
    for (int32_t row = 0; row < PH; ++row)
        for (int32_t col = 0; col < PW; ++col)
            if (e(row, col) == 255) e(row, col) = 0;
    step(5);

    for (int32_t row = 0; row < PH; ++row)
        for (int32_t col = 0; col < PW; ++col) e(row, col) = e(row, col) != 0 ? 0 : 255;
    step(6);

    Target->Allocate(W, H, TIEPixelFormat::ie1g);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t c = 0; c < W; ++c)
            Target->SetPixels_ie1g(c, y, y == H - 1 || c == 0 || e(y + kOffset, c + kOffset) != 0);
}

} // namespace imaging
