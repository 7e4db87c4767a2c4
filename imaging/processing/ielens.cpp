// Lens refraction: for each pixel of the lens area the surface height of the ellipsoid gives the
// angle of incidence, the refraction index the angle of refraction, and their difference how far
// from the pixel the ray meets the picture.
#include "imaging/processing/ielens.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "imaging/container/iebitmap.h"
#include "imaging/processing/iepixmath.h"
#include "imaging/processing/ierowbands.h"
#include "platform/rtl/arith.h"

namespace imaging {

// Both axes are bent separately with the same height z. With half axes of 10, the point (6, 0) and
// Refraction 1.5, z is 8, a is 36.9 degrees and b 23.6, so px is 6 - 8 x tan(13.3) = 4.11 and the
// picture looks larger; -1.5 gives 7.89.
void IELensRefract(double& px, double& py, double Refraction, double halfWidth, double halfHeight, double dx,
                   double dy) {
    const long double n = std::fabs(Refraction), m = IEMinDouble(halfHeight, halfWidth);
    const long double d = 1 - (long double)dx * dx / ((long double)halfWidth * halfWidth) -
                          (long double)dy * dy / ((long double)halfHeight * halfHeight);
    // The smaller half axis m is the height at the centre; the max puts points outside the outline
    // at height 0.
    long double z = std::sqrt(std::max<long double>(d, 0) * m * m);
    if (!(Refraction > 0)) z = -z;
    auto bend = [&](long double u) -> long double {
        const long double r = std::sqrt(u * u + z * z);
        // On the rim z is 0: a point at offset 0 there has no angle (0 / 0); it is not bent.
        if (r == 0) return u;
        const long double a = std::numbers::pi_v<long double> / 2 - std::acos(std::clamp<long double>(u / r, -1, 1));
        const long double b = std::asin(std::clamp<long double>(std::sin(a) / n, -1, 1));
        const long double result = u - z * std::tan(a - b);
        // A result that is not finite, such as the NaN from a zero half axis at offset 0, leaves
        // the offset unbent.
        return std::isfinite(result) ? result : u;
    };
    px = double(bend(dx));
    py = double(bend(dy));
}

void IELens(TIEBitmap* Bitmap, int32_t x, int32_t y, int32_t Width, int32_t Height, double Refraction,
            TProgressRec& Progress) {
    // The negated comparison also turns away a NaN Refraction.
    if (Bitmap == nullptr || Bitmap->GetPixelFormat() != TIEPixelFormat::ie24RGB || !(std::fabs(Refraction) >= 1))
        return;
    const int32_t BW = Bitmap->GetWidth(), BH = Bitmap->GetHeight();
    if (BW <= 0 || BH <= 0) return;
    const int32_t left = std::clamp(x - Width / 2, 0, BW - 1), top = std::clamp(y - Height / 2, 0, BH - 1);
    const int32_t right = std::clamp(x + Width / 2, 0, BW - 1), bottom = std::clamp(y + Height / 2, 0, BH - 1);
    const int32_t w = right - left, h = bottom - top;
    if (w <= 0 || h <= 0) return;
    // The half axes come from the clipped rectangle, so a lens over the edge is refitted to the
    // part inside: x = 95 and Width = 20 in a picture 100 wide give columns 85 to 98 and hw = 7.
    const double hw = w / 2.0, hh = h / 2.0;
    // Pixels go to work first, because later ones still read the unchanged picture; the row table
    // is gone before CopyRectTo writes to Bitmap.
    TIEBitmap work(w, h, TIEPixelFormat::ie24RGB);
    {
        const TIERowTable rows(*Bitmap);
        auto source = [&](int32_t col, int32_t row) { return reinterpret_cast<const TRGB*>(rows.Row(row))[col]; };
        for (int32_t i = 0; i < w; ++i) {
            for (int32_t j = 0; j < h; ++j) {
                // Measured from pixel centres, with y upwards as IELensRefract expects.
                const double dx = i - hw + 0.5, dy = hh - j - 0.5;
                TRGB p;
                if (hh * hh - hh * hh * dx * dx / (hw * hw) > dy * dy) {
                    double px = 0, py = 0;
                    IELensRefract(px, py, Refraction, hw, hh, dx, dy);
                    const int32_t sc = std::clamp(platform::Trunc32(px + hw), 0, BW - 1);
                    const int32_t sr = std::clamp(platform::Trunc32(hh - py), 0, BH - 1);
                    p = source(std::min(sc + left, BW - 1), std::min(sr + top, BH - 1));
                } else {
                    p = source(left + i, top + j);
                }
                work.SetPixels_ie24RGB(i, j, p);
            }
            Progress.Report(platform::Trunc32((i + 1) * 100.0L / w));
        }
    }
    work.CopyRectTo(Bitmap, 0, 0, left, top, w, h);
}

} // namespace imaging
