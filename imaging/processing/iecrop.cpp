/*
 * Finds the rectangle to crop an image to and carries the crop out. Two searches read the pixels
 * through GetPixels and return an inclusive box: one looks for pixels that differ from a colour,
 * the other for the place where summed brightness settles near its mean. Such a box can go to the
 * copy routine, which builds a separate bitmap, and the last routine puts that bitmap's content
 * back into the original. An inverted box from the brightness search makes the copy return
 * nullptr.
 */
#include "imaging/processing/iecrop.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "imaging/container/iebitmap.h"

namespace imaging {

namespace {

// A difference equal to tol still counts as background: with tol 10, 110 against 100 matches and
// 111 differs.
bool Differs(TRGB p, TRGB bg, int32_t tol) {
    return std::abs(int32_t{p.r} - bg.r) > tol || std::abs(int32_t{p.g} - bg.g) > tol ||
           std::abs(int32_t{p.b} - bg.b) > tol;
}

// Left and right ends: the first from 0 (or Count - 1 when none), the last down to 1 (or 0),
// where an entry and its neighbour towards the middle both lie in the band.
void BandEnds(const std::vector<int64_t>& profile, double rate, int32_t& first, int32_t& last) {
    const int32_t n = static_cast<int32_t>(profile.size());
    int64_t sum = 0;
    for (int64_t v : profile) sum += v;
    const double mean = static_cast<double>(sum) / n;
    // For {0, 100, 100, 100, 100, 0} and rate 1.5 the mean is 66.7 and the band reaches 44.4 to
    // either side: 100 is in, 0 is out, and the ends become 1 and 4. The comparison is strict, so
    // an all-zero profile has an empty band.
    auto inBand = [&](int32_t i) { return std::fabs(static_cast<double>(profile[i]) - mean) < mean / rate; };
    first = n - 1;
    for (int32_t i = 0; i <= n - 2; ++i) {
        if (inBand(i) && inBand(i + 1)) {
            first = i;
            break;
        }
    }
    last = 0;
    for (int32_t i = n - 1; i >= 1; --i) {
        if (inBand(i) && inBand(i - 1)) {
            last = i;
            break;
        }
    }
}

} // namespace

TRect IEAutoCropBox(TIEBitmap* Bitmap, int32_t Tolerance, TRGB Background, bool& AnyDiffers) {
    const int32_t w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
    TRect box{0, 0, 0, h - 1};
    AnyDiffers = false;
    auto firstFromLeft = [&](int32_t y, int32_t endX) {  // the first differing column, or -1
        for (int32_t x = 0; x < endX; ++x)
            if (Differs(Bitmap->GetPixels(x, y), Background, Tolerance)) return x;
        return -1;
    };
    int32_t top = 0;
    for (; top < h; ++top) {
        const int32_t x = firstFromLeft(top, w);
        if (x >= 0) {
            box.Top = top;
            box.Left = x;
            AnyDiffers = true;
            break;
        }
    }
    if (!AnyDiffers) return box;
    for (int32_t y = box.Top; y < h; ++y) {
        // Only columns left of the current Left can lower it.
        const int32_t x = firstFromLeft(y, box.Left);
        if (x >= 0) box.Left = x;
    }
    // Column Left is known to hold a differing pixel, so Right starts there and each row tests
    // just the columns beyond the current Right.
    box.Right = box.Left;
    for (int32_t y = box.Top; y < h; ++y) {
        for (int32_t x = w - 1; x > box.Right; --x) {
            if (Differs(Bitmap->GetPixels(x, y), Background, Tolerance)) {
                box.Right = x;
                break;
            }
        }
    }
    // Ends at box.Top at the latest, since that row holds a differing pixel.
    for (int32_t y = h - 1; y >= box.Top; --y) {
        if (firstFromLeft(y, w) >= 0) {
            box.Bottom = y;
            break;
        }
    }
    return box;
}

TRect IEAutoCrop2Box(TIEBitmap* Bitmap, double BorderRate) {
    const int32_t w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
    std::vector<int64_t> rows(static_cast<size_t>(h), 0), cols(static_cast<size_t>(w), 0);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const TRGB p = Bitmap->GetPixels(x, y);
            // The division truncates per pixel, before summing: (10 + 10 + 12) / 3 adds 10.
            const int64_t v = (int32_t{p.r} + p.g + p.b) / 3;
            rows[static_cast<size_t>(y)] += v;
            cols[static_cast<size_t>(x)] += v;
        }
    }
    TRect box;
    BandEnds(cols, BorderRate, box.Left, box.Right);
    BandEnds(rows, BorderRate, box.Top, box.Bottom);
    return box;
}

std::unique_ptr<TIEBitmap> IECreateCropCopy(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if (x2 < x1 || y2 < y1) return nullptr;
    // Taken in 64 bits, because x2 - x1 + 1 can pass the int32 range when x1 is negative.
    const int64_t w64 = int64_t{x2} - x1 + 1, h64 = int64_t{y2} - y1 + 1;
    if (w64 > std::numeric_limits<int32_t>::max() || h64 > std::numeric_limits<int32_t>::max()) return nullptr;
    const int32_t w = static_cast<int32_t>(w64), h = static_cast<int32_t>(h64);
    auto copy = std::make_unique<TIEBitmap>();
    if (!copy->Allocate(w, h, Bitmap->GetPixelFormat())) return nullptr;
    // The part of the rectangle inside the image, copied to its own place: the rectangle copy of
    // the container would move a source corner outside the image onto the nearest edge instead.
    const int32_t sx1 = std::max(x1, 0), sy1 = std::max(y1, 0);
    const int64_t sx2 = std::min<int64_t>(x2, Bitmap->GetWidth() - 1), sy2 = std::min<int64_t>(y2, Bitmap->GetHeight() - 1);
    // For x1 = -5, x2 = 4 and an image 100 wide, sx1 is 0 and sx2 is 4: five columns go to column
    // 5 of a copy ten columns wide.
    const bool outside = sx1 != x1 || sy1 != y1 || sx2 != x2 || sy2 != y2;
    const bool any = sx1 <= sx2 && sy1 <= sy2;
    auto copyPart = [&](TIEBitmap* from, TIEBitmap* to) {
        // Cleared first, since the rectangle copy writes just the overlap and the rest has to be
        // 0.
        if (outside) to->Fill(0);
        if (any)
            from->CopyRectTo(to, sx1, sy1, static_cast<int32_t>(int64_t{sx1} - x1), static_cast<int32_t>(int64_t{sy1} - y1),
                             static_cast<int32_t>(sx2 - sx1 + 1), static_cast<int32_t>(sy2 - sy1 + 1));
    };
    if (Bitmap->GetPixelFormat() == TIEPixelFormat::ie8p) Bitmap->CopyPaletteTo(copy.get());
    copyPart(Bitmap, copy.get());
    if (TIEBitmap* alpha = Bitmap->AlphaChannelOpt()) {
        TIEBitmap* own = copy->GetAlphaChannel();
        // The alpha part uses the same coordinates as the image, so its channel must have the
        // copy's size.
        if (own->GetWidth() != w || own->GetHeight() != h) return nullptr;
        copyPart(alpha, own);
    }
    return copy;
}

void IEAssignCrop(TIEBitmap* Bitmap, TIEBitmap* Cropped) {
    Bitmap->AssignImage(Cropped);
    if (TIEBitmap* alpha = Cropped->AlphaChannelOpt()) Bitmap->GetAlphaChannel()->AssignImage(alpha);
}

} // namespace imaging
