// The Wallis filter over the image extended by a 15-pixel margin.
#include "imaging/processing/iewallis.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/container/iebitmap.h"
#include "imaging/processing/iecoloradjust.h"
#include "imaging/processing/ierowbands.h"
#include "platform/rtl/arith.h"

namespace imaging {

namespace {

// A half size of up to 15, that is a window of up to 30 pixels, can still be centred on the first
// image row or column.
constexpr int32_t kMargin = 15;

} // namespace

void IEWallisFilter(TIEBitmap* Bitmap, int32_t WinWidth, int32_t WinHeight, int32_t Mean, int32_t StDev,
                    int32_t InGain, int32_t Edge, int32_t Limit, bool Thresholding, const TIEProgressEvent& OnProgress,
                    void* Sender) {
    if (Bitmap == nullptr || Bitmap->GetPixelFormat() != TIEPixelFormat::ie24RGB) return;
    const int32_t w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
    if (w <= 0 || h <= 0) return;
    const int32_t ew = w + 2 * kMargin, eh = h + 2 * kMargin;
    // Both window percentages are taken of the shorter extended side less one. For a 100 x 200
    // image the extended size is 130 x 230 and side is 129, so a WinWidth of 20 gives Trunc(25.8)
    // = 25 columns.
    const int32_t side = std::min(ew, eh) - 1;
    // A window beyond the extended image has no full position: one size past it stands for any
    // larger one and keeps the half sizes from overflowing.
    const int32_t ww = std::clamp(platform::Trunc32(WinWidth / 100.0 * side), 21, ew + 1);
    const int32_t wh = std::clamp(platform::Trunc32(WinHeight / 100.0 * side), 21, eh + 1);
    // Half sizes round up, so an odd window reaches further left and up than right and down: with
    // ww = 21 and aw = 11 it covers columns ex-11 .. ex+9.
    const int32_t aw = (ww + 1) / 2, ah = (wh + 1) / 2;
    const long double n = static_cast<long double>(ww) * wh;
    const double md = Mean / 100.0, sd = StDev * 3.0 / 100, a = InGain, be = Edge / 100.0, lim = Limit * 6.0 / 100;

    TIERowTable src(*Bitmap);
    // lightness of every image pixel
    std::vector<double> light(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int32_t y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const TRGB*>(src.Row(y));
        for (int32_t x = 0; x < w; ++x) {
            double hh, ss;
            IERGBToHSL(hh, ss, light[size_t(y) * size_t(w) + size_t(x)], row[x]);
        }
    }
    const auto imageX = [&](int32_t ex) { return std::clamp(ex - kMargin, 0, w - 1); };
    const auto imageY = [&](int32_t ey) { return std::clamp(ey - kMargin, 0, h - 1); };
    const auto extL = [&](int32_t ex, int32_t ey) { return light[size_t(imageY(ey)) * size_t(w) + size_t(imageX(ex))]; };

    auto result = IENewImageLike(*Bitmap, w, h);
    for (int32_t y = 0; y < h; ++y) std::memcpy(result->GetScanLine(y), src.Row(y), size_t(w) * 3);

    // Extended rows ah .. eh-1-ah and columns aw .. ew-1-aw have a full window.
    const int32_t firstRow = ah, lastRow = eh - 1 - ah;
    const int32_t firstCol = aw, lastCol = ew - 1 - aw;
    std::vector<long double> colSum(static_cast<size_t>(ew)), colSq(static_cast<size_t>(ew));
    const auto addRow = [&](int32_t ey, int sign) {
        for (int32_t ex = 0; ex < ew; ++ex) {
            const long double v = extL(ex, ey);
            colSum[size_t(ex)] += sign * v;
            colSq[size_t(ex)] += sign * v * v;
        }
    };
    std::vector<TRGB> extRow(static_cast<size_t>(ew));
    const TRGB white{255, 255, 255}, black{0, 0, 0};
    for (int32_t ey = 0; ey < eh; ++ey) {
        if (ey >= firstRow && ey <= lastRow) {
            // The first full window is summed whole; each later row drops the row that leaves and
            // adds the one that enters. With wh = 21 and ah = 11, row 12 drops row 0 and adds row
            // 21. This must also run for rows whose output is skipped below, or the sums would
            // lose step.
            if (ey == firstRow) {
                for (int32_t k = 0; k < wh; ++k) addRow(ey - ah + k, 1);
            } else {
                addRow(ey - ah - 1, -1);
                addRow(ey - ah + wh - 1, 1);
            }
            // Only the last extended row written for an image row counts.
            const int32_t iy = imageY(ey);
            if (ey == lastRow || imageY(ey + 1) != iy) {
                const auto* srcRow = reinterpret_cast<const TRGB*>(src.Row(iy));
                for (int32_t ex = 0; ex < ew; ++ex) extRow[size_t(ex)] = Thresholding ? white : srcRow[imageX(ex)];
                // Without a full column position ww can be ew + 1, and summing ww columns would
                // run past the end of colSum.
                if (firstCol <= lastCol) {
                    long double sum = 0, sq = 0;
                    for (int32_t k = 0; k < ww; ++k) sum += colSum[size_t(k)], sq += colSq[size_t(k)];
                    for (int32_t ex = firstCol; ex <= lastCol; ++ex) {
                        if (ex > firstCol) {
                            sum += colSum[size_t(ex - aw + ww - 1)] - colSum[size_t(ex - aw - 1)];
                            sq += colSq[size_t(ex - aw + ww - 1)] - colSq[size_t(ex - aw - 1)];
                        }
                        const double m = static_cast<double>(sum / n);
                        // The added 1 keeps the root's argument positive when rounding pushes the
                        // variance of a flat window slightly below zero. It also holds s at about
                        // 1 or more, so with a Limit of 16 (lim = 0.96) or less, lim replaces s
                        // for every pixel.
                        double s = std::sqrt(static_cast<double>(sq / n) - m * m + 1);
                        if (s > lim) s = lim;
                        // The small constant avoids 0 / 0 when InGain and StDev are both 0; the
                        // gain is then 0 and the pixel takes the target lightness.
                        const double gain = (a * sd) / (a * s + sd + 0.00001);
                        // Edge blends the local mean with the wanted one: m = 0.8, Mean 50 and
                        // Edge 30 give 0.7 * 0.8 + 0.3 * 0.5 = 0.71.
                        const double target = (1 - be) * m + be * md;
                        const TRGB p = srcRow[imageX(ex)];
                        double hh, ss, l;
                        IERGBToHSL(hh, ss, l, p);
                        const double nl = std::clamp((l - m) * gain + target, 0.0, 1.0);
                        extRow[size_t(ex)] = Thresholding ? (nl > 0.5 ? white : black) : IEHSLToRGB(hh, ss, nl);
                    }
                }
                // each image column takes the last extended column that maps to it
                auto* out = reinterpret_cast<TRGB*>(result->GetScanLine(iy));
                for (int32_t ex = 0; ex < ew; ++ex) out[imageX(ex)] = extRow[size_t(ex)];
            }
        }
        if (OnProgress) OnProgress(Sender, platform::Trunc32(double(ey) / eh * 100) + 1);
    }
    Bitmap->AssignImage(result.get());
}

} // namespace imaging
