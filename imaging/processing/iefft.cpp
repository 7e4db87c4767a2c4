// The Fourier transform of pictures. Rows are transformed in place; columns are gathered in
// blocks of adjacent columns (one cache line of each row at a time), transformed and scattered
// back, which keeps the column pass from missing the cache on every sample of a large square.
#include "imaging/processing/iefft.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "imaging/container/iebitmap.h"
#include "imaging/container/iemask.h"
#include "imaging/processing/iepixmath.h"
#include "imaging/processing/ierowbands.h"

namespace imaging {

namespace {

constexpr int32_t kColumnBlock = 16;  // 16 floats: one cache line of real and one of imaginary parts

bool IsPowerOfTwo(int32_t n) { return n > 0 && (n & (n - 1)) == 0; }

} // namespace

// The longer side becomes a third of itself but at least 128, and the other follows in proportion:
// 1200 x 600 gives 400 x 200. Because of the minimum a small picture can grow, as 90 x 60 gives
// 128 x 85.
void TIEFtImage::CalcSuitableSourceSize(int32_t OrigWidth, int32_t OrigHeight, int32_t& NewWidth, int32_t& NewHeight) {
    if (OrigWidth > OrigHeight) {
        NewWidth = std::max(OrigWidth / 3, 128);
        NewHeight = static_cast<int32_t>(int64_t{NewWidth} * OrigHeight / OrigWidth);
    } else {
        NewHeight = std::max(OrigHeight / 3, 128);
        // An empty picture of 0 x 0 lands in this branch, and the test keeps it from dividing by
        // zero.
        NewWidth = OrigHeight == 0 ? 0 : static_cast<int32_t>(int64_t{NewHeight} * OrigWidth / OrigHeight);
    }
}

// The smallest power of two that holds the longer side: 800 x 600 gives 1024, and a side of
// exactly 1024 stays 1024. The limit of 2^30 keeps the doubling inside 32 bits.
void TIEFtImage::CalcFFTImageSize(int32_t ImageWidth, int32_t ImageHeight, int32_t& FFTImageWidthHeight) {
    const int32_t side = std::max(ImageWidth, ImageHeight);
    int32_t n = 1;
    while (n < side && n < (1 << 30)) n *= 2;
    FFTImageWidthHeight = n;
}

// FFTN and the three tables belong together: Transform1DRow indexes the tables by FFTN, and
// BuildFT skips this call when FFTN already has the wanted value. Changing FFTN to another
// positive size without rebuilding the tables would break both.
void TIEFtImage::InitTables(int32_t n) {
    FFTN = n;
    fCos.assign(static_cast<size_t>(n / 2), 0.0f);
    fSin.assign(static_cast<size_t>(n / 2), 0.0f);
    for (int32_t k = 0; k < n / 2; ++k) {
        // Half a turn is enough, because the butterflies get the other half by subtracting. Angles
        // are taken in double and only the results are rounded to float.
        const double a = 2.0 * std::numbers::pi * k / n;
        fCos[static_cast<size_t>(k)] = static_cast<float>(std::cos(a));
        fSin[static_cast<size_t>(k)] = static_cast<float>(std::sin(a));
    }
    int32_t bits = 0;
    while ((1 << bits) < n) ++bits;
    fBitRev.assign(static_cast<size_t>(n), 0);
    for (int32_t i = 0; i < n; ++i) {
        // The low bits of i in reverse order: with n = 8, index 1 (001) goes to 4 (100) and 3
        // (011) to 6 (110).
        int32_t r = 0;
        for (int32_t b = 0; b < bits; ++b)
            if (i & (1 << b)) r |= 1 << (bits - 1 - b);
        fBitRev[static_cast<size_t>(i)] = r;
    }
}

// An in-place radix-2 transform of FFTN values: bit-reversed reordering, then butterflies of
// doubling length, then scaling. It only reads the tables, so several workers can call it at once
// on different rows. A direction of -1 is the forward transform and +1 the inverse, through the
// sign of the sine.
void TIEFtImage::Transform1DRow(float* re, float* im, int direction) const {
    const int32_t n = FFTN;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t j = fBitRev[static_cast<size_t>(i)];
        // Reversal pairs the indices, so each pair is swapped once, from its lower index; without
        // the test the second swap would undo the first.
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }
    const float d = static_cast<float>(direction);
    for (int32_t len = 2; len <= n; len *= 2) {
        // One table serves all lengths: entry k * step is the angle 2 pi k / len. With n = 8 and
        // len = 4 the step is 2, so k = 1 reads entry 2, a quarter turn.
        const int32_t half = len / 2, step = n / len;
        for (int32_t start = 0; start < n; start += len) {
            float* ur = re + start;
            float* ui = im + start;
            float* vr = ur + half;
            float* vi = ui + half;
            for (int32_t k = 0; k < half; ++k) {
                const float c = fCos[static_cast<size_t>(k * step)];
                const float s = d * fSin[static_cast<size_t>(k * step)];
                const float wr = vr[k] * c - vi[k] * s;
                const float wi = vr[k] * s + vi[k] * c;
                // The lower half is written first because both results need the old upper value,
                // which the next two lines overwrite.
                vr[k] = ur[k] - wr;
                vi[k] = ui[k] - wi;
                ur[k] += wr;
                ui[k] += wi;
            }
        }
    }
    // Both directions divide by the square root of n, so a forward and an inverse transform
    // together return the original values with no further factor.
    const float scale = static_cast<float>(1.0 / std::sqrt(static_cast<double>(n)));
    for (int32_t i = 0; i < n; ++i) {
        re[i] *= scale;
        im[i] *= scale;
    }
}

// The row holds n real parts followed by n imaginary parts. The tables come from a temporary
// object, so the size of the current spectrum plays no part. A length that is not a power of two
// leaves the row unchanged.
void TIEFtImage::Transform1D(float* row, int32_t n, int direction) {
    if (!IsPowerOfTwo(n)) return;
    TIEFtImage tables;
    tables.InitTables(n);
    tables.Transform1DRow(row, row + n, direction);
}

// Each row of a plane is n real parts followed by n imaginary parts, hence the stride of 2n
// floats. The parameters c and count, the index of this plane and the number of planes, serve only
// the progress figure.
void TIEFtImage::Transform2D(TPlane& plane, int direction, int32_t c, int32_t count, void* Sender) {
    const int32_t n = FFTN;
    const size_t stride = 2 * static_cast<size_t>(n);
    // Every row and every column is transformed on its own, so bands of them run on the workers
    // and the result does not depend on their number.
    IERunRowBands(n, IERowWorkers(n, true), [&](int32_t first, int32_t last) {
        for (int32_t r = first; r < last; ++r) {
            float* row = plane.data() + stride * static_cast<size_t>(r);
            Transform1DRow(row, row + n, direction);
        }
    }, nullptr);
    // Both numbers are powers of two, so the blocks cover the columns exactly: n = 8 gives one
    // block of 8, n = 1024 gives 64 blocks of 16.
    const int32_t block = std::min(kColumnBlock, n);
    const int32_t blocks = n / block;
    const double total = static_cast<double>(n) * count;
    const auto columnBlocks = [&](int32_t first, int32_t last) {
        // Each call has its own buffer, and different blocks touch different columns of the plane,
        // so the workers never write to the same floats.
        std::vector<float> columns(stride * static_cast<size_t>(block));
        for (int32_t x0 = first * block; x0 < last * block; x0 += block) {
            for (int32_t r = 0; r < n; ++r) {
                const float* src = plane.data() + stride * static_cast<size_t>(r);
                for (int32_t b = 0; b < block; ++b) {
                    float* col = columns.data() + stride * static_cast<size_t>(b);
                    // A gathered column gets the layout of a row, real parts first and imaginary
                    // parts n floats later, so Transform1DRow serves both passes.
                    col[r] = src[x0 + b];
                    col[n + r] = src[n + x0 + b];
                }
            }
            for (int32_t b = 0; b < block; ++b) {
                float* col = columns.data() + stride * static_cast<size_t>(b);
                Transform1DRow(col, col + n, direction);
            }
            for (int32_t r = 0; r < n; ++r) {
                float* dst = plane.data() + stride * static_cast<size_t>(r);
                for (int32_t b = 0; b < block; ++b) {
                    const float* col = columns.data() + stride * static_cast<size_t>(b);
                    dst[x0 + b] = col[r];
                    dst[n + x0 + b] = col[n + r];
                }
            }
        }
    };
    const auto blockDone = [&](int32_t index) {
        if (OnProgress)
            for (int32_t j = index * block; j < (index + 1) * block; ++j)
                OnProgress(Sender, static_cast<int32_t>(j * 100.0 / total + c * n * 100.0 / total));
    };
    IERunRowBands(blocks, std::min(IERowWorkers(n, true), blocks), columnBlocks, blockDone);
}

// An empty plane means the channel is not held. The order is the one in which BuildBitmap
// transforms the planes, with this count as its progress total.
std::vector<TIEFtImage::TPlane*> TIEFtImage::Planes() {
    std::vector<TPlane*> planes;
    for (TPlane* p : {&fftr, &fftg, &fftb, &fftgray})
        if (!p->empty()) planes.push_back(p);
    return planes;
}

// visit(plane, x, y, re&, im&) over every value of every plane the transform holds.
template <typename Visit> void TIEFtImage::ForEachValue(Visit visit) {
    const int32_t n = FFTN;
    for (TPlane* p : Planes())
        for (int32_t y = 0; y < n; ++y) {
            float* row = p->data() + 2 * static_cast<size_t>(n) * static_cast<size_t>(y);
            // The visitor gets references into the plane, so the filters below change the spectrum
            // directly by assigning to re and im.
            for (int32_t x = 0; x < n; ++x) visit(x, y, row[x], row[n + x]);
        }
}

void TIEFtImage::Assign(const TIEFtImage& Source) {
    NORMALIZE = Source.NORMALIZE;
    // The tables depend on the size alone, so they are rebuilt rather than copied. For an empty
    // source FFTN = 0 is enough, since the next successful BuildFT then sees a different size and
    // builds them.
    if (Source.FFTN > 0) InitTables(Source.FFTN);
    else FFTN = 0;
    fOX = Source.fOX;
    fOY = Source.fOY;
    fOrigBitmapWidth = Source.fOrigBitmapWidth;
    fOrigBitmapHeight = Source.fOrigBitmapHeight;
    OnProgress = Source.OnProgress;
    fImageType = Source.fImageType;
    fftr = Source.fftr;
    fftg = Source.fftg;
    fftb = Source.fftb;
    fftgray = Source.fftgray;
}

// Puts one channel (0 to 2 for r, g and b, 3 for gray) as real parts into a square of zeros at
// fOX, fOY and transforms it. FFTN, the tables and both offsets must be set beforehand, as BuildFT
// does.
void TIEFtImage::ForwardTransform(TPlane& plane, TIEBitmap* source, int channel, int32_t c, int32_t count) {
    const int32_t n = FFTN;
    const size_t stride = 2 * static_cast<size_t>(n);
    plane.assign(stride * static_cast<size_t>(n), 0.0f);
    const int32_t w = source->GetWidth(), h = source->GetHeight();
    // Starting at 1 keeps the division below valid for a black channel.
    int32_t largest = 1;
    for (int32_t y = 0; y < h; ++y) {
        const TRGB* px = reinterpret_cast<const TRGB*>(source->GetScanLine(y));
        float* row = plane.data() + stride * static_cast<size_t>(fOY + y) + fOX;
        for (int32_t x = 0; x < w; ++x) {
            const int32_t v = channel == 0 ? px[x].r : channel == 1 ? px[x].g : channel == 2 ? px[x].b
                                                                                 : IERGBToGray(px[x]);
            largest = std::max(largest, v);
            row[x] = static_cast<float>(v);
        }
    }
    // The brightest sample of this channel becomes 1: with a largest value of 200, a sample of 50
    // becomes 0.25. Each channel has its own factor.
    const float scale = NORMALIZE ? 1.0f / static_cast<float>(largest) : 1.0f;
    for (int32_t y = 0; y < n; ++y) {
        float* row = plane.data() + stride * static_cast<size_t>(y);
        for (int32_t x = 0; x < n; ++x) {
            row[x] *= scale;
            if ((x + y) & 1) row[x] = -row[x];  // moves the zero frequency to N div 2
        }
    }
    Transform2D(plane, -1, c, count, this);
}

void TIEFtImage::BuildFT(TIEBitmap* fOrigBitmap, TIEFtImageType ImageType) {
    // The old spectrum is dropped before any check, so after an early return BuildBitmap finds
    // ieitUnknown and leaves its picture at the fill value.
    fImageType = TIEFtImageType::ieitUnknown;
    fftr.clear();
    fftg.clear();
    fftb.clear();
    fftgray.clear();
    // The size is recorded first: a source that cannot be transformed must not leave the previous
    // one's size for BuildBitmap.
    fOrigBitmapWidth = fOrigBitmap != nullptr ? fOrigBitmap->GetWidth() : 0;
    fOrigBitmapHeight = fOrigBitmap != nullptr ? fOrigBitmap->GetHeight() : 0;
    if (fOrigBitmap == nullptr || fOrigBitmap->GetPixelFormat() != TIEPixelFormat::ie24RGB) return;
    int32_t n = 0;
    CalcFFTImageSize(fOrigBitmapWidth, fOrigBitmapHeight, n);
    // Transforms of 1 or 2 samples per side are not worth a spectrum: nothing is built.
    if (n < 4) return;
    fImageType = ImageType;
    // Centres the picture in the square: 100 x 60 gives n = 128 with offsets 14 and 34.
    // BuildBitmap cuts the picture out again at the same offsets, so they must stay as they are
    // while the spectrum is in use.
    fOX = (n - fOrigBitmapWidth) / 2;
    fOY = (n - fOrigBitmapHeight) / 2;
    // Pictures needing the same side reuse the tables.
    if (n != FFTN) InitTables(n);
    NORMALIZE = true;
    if (ImageType == TIEFtImageType::ieitRGB) {
        ForwardTransform(fftr, fOrigBitmap, 0, 0, 3);
        ForwardTransform(fftg, fOrigBitmap, 1, 1, 3);
        ForwardTransform(fftb, fOrigBitmap, 2, 2, 3);
    } else if (ImageType == TIEFtImageType::ieitGrayscale) {
        ForwardTransform(fftgray, fOrigBitmap, 3, 0, 1);
    }
    NORMALIZE = false;
}

namespace {

// Writes the stretched bytes of one plane into byte `offset` of each pixel (-1: all three).
void WriteChannel(TIEBitmap* Bitmap, const std::vector<float>& values, int32_t n, int32_t ox, int32_t oy,
                  int offset) {
    const int32_t w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = Bitmap->GetScanLine(y);
        // The offsets skip the margin around the picture, so oy plus the bitmap height, and ox
        // plus its width, must not exceed n.
        const float* src = values.data() + static_cast<size_t>(n) * static_cast<size_t>(oy + y) + ox;
        for (int32_t x = 0; x < w; ++x) {
            const auto v = static_cast<uint8_t>(IEClampToByte(static_cast<int32_t>(src[x])));
            if (offset < 0) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = v;
            else row[3 * x + offset] = v;
        }
    }
}

// values stretched linearly so that the smallest becomes 0 and the largest 255 (all 0 when equal).
// The difference is taken in doubles, as its divisor is: a float difference rounded below the
// divisor would give the largest value 254.99..., truncated to 254. The largest is set to 255 for
// the same reason (a product and a quotient of doubles may still land just below).
void Stretch(std::vector<float>& values, float mn, float mx) {
    // Equal values leave no range to divide by.
    if (mx == mn) {
        std::fill(values.begin(), values.end(), 0.0f);
        return;
    }
    const double range = static_cast<double>(mx) - mn;
    // With a minimum of 2 and a maximum of 10, the value 5 becomes 3 x 255 / 8 = 95.625, which
    // WriteChannel truncates to 95.
    for (float& v : values) v = v == mx ? 255.0f : static_cast<float>((static_cast<double>(v) - mn) * 255 / range);
}

// Byte offsets of r, g and b in a TRGB.
constexpr int kRed = 2, kGreen = 1, kBlue = 0;

} // namespace

// Draws the magnitudes of the spectrum on a logarithmic scale, as a picture of n x n pixels with
// the zero frequency at n / 2. Each plane is stretched over its own range, so levels cannot be
// compared between channels. The planes themselves are only read.
void TIEFtImage::GetFTImage(TIEBitmap* Bitmap) {
    const int32_t n = FFTN;
    Bitmap->Allocate(n, n, TIEPixelFormat::ie24RGB);
    Bitmap->Fill(0);
    if (n == 0) return;
    const std::pair<TPlane*, int> planes[] = {{&fftr, kRed}, {&fftg, kGreen}, {&fftb, kBlue}, {&fftgray, -1}};
    std::vector<float> v(static_cast<size_t>(n) * static_cast<size_t>(n));
    for (const auto& [plane, offset] : planes) {
        if (plane->empty()) continue;
        float mn = 0, mx = 0;
        bool first = true;
        for (int32_t y = 0; y < n; ++y) {
            const float* row = plane->data() + 2 * static_cast<size_t>(n) * static_cast<size_t>(y);
            for (int32_t x = 0; x < n; ++x) {
                const double m = std::sqrt(double{row[x]} * row[x] + double{row[n + x]} * row[n + x]);
                // The logarithm keeps the few huge values near the centre from turning the rest
                // black: magnitudes 1, 100 and 10000 give 0, 2.30 and 4.61. Zero is mapped to 0,
                // like a magnitude of 1, because log 0 is minus infinity and would ruin the
                // stretch.
                const auto lv = static_cast<float>(m == 0 ? 0.0 : std::log(std::sqrt(m)));
                v[static_cast<size_t>(n) * static_cast<size_t>(y) + x] = lv;
                // The flag makes the first value set both limits; starting from 0 would be wrong
                // when all logarithms lie on one side of it.
                if (first || lv < mn) mn = lv;
                if (first || lv > mx) mx = lv;
                first = false;
            }
        }
        if (std::fabs(mn) < 0.00001f) mn = 0;
        Stretch(v, mn, mx);
        WriteChannel(Bitmap, v, n, 0, 0, offset);
    }
}

// Turns the spectrum, with whatever the filters did to it, back into a picture of the recorded
// source size. Each channel is stretched to 0 .. 255, so the scaling done under NORMALIZE drops
// out, but the source's original levels do not come back exactly.
void TIEFtImage::BuildBitmap(TIEBitmap* Bitmap) {
    Bitmap->Allocate(fOrigBitmapWidth, fOrigBitmapHeight, TIEPixelFormat::ie24RGB);
    Bitmap->Fill(0);
    const int32_t n = FFTN;
    if (fImageType == TIEFtImageType::ieitUnknown || n == 0) return;
    const std::pair<TPlane*, int> planes[] = {{&fftr, kRed}, {&fftg, kGreen}, {&fftb, kBlue}, {&fftgray, -1}};
    const std::vector<TPlane*> held = Planes();
    int32_t c = 0;
    for (const auto& [plane, offset] : planes) {
        if (plane->empty()) continue;
        // The inverse runs on a copy, so the spectrum remains available for more filtering and
        // another BuildBitmap.
        TPlane copy = *plane;
        Transform2D(copy, +1, c++, static_cast<int32_t>(held.size()), this);
        // The centring sign pattern stays: the magnitude is taken next.
        std::vector<float> v(static_cast<size_t>(n) * static_cast<size_t>(n));
        float mn = 0, mx = 0;
        for (int32_t y = 0; y < n; ++y) {
            const float* row = copy.data() + 2 * static_cast<size_t>(n) * static_cast<size_t>(y);
            for (int32_t x = 0; x < n; ++x) {
                // Taking the magnitude removes the alternating signs that ForwardTransform put in;
                // values that a filter has pushed below zero come out positive as well.
                const auto m = static_cast<float>(std::sqrt(double{row[x]} * row[x] + double{row[n + x]} * row[n + x]));
                v[static_cast<size_t>(n) * static_cast<size_t>(y) + x] = m;
                if ((x == 0 && y == 0) || m < mn) mn = m;
                if ((x == 0 && y == 0) || m > mx) mx = m;
            }
        }
        // The limits come from the whole square, margin included, so what a filter spreads into
        // the margin also affects the contrast of the visible part.
        Stretch(v, mn, mx);
        WriteChannel(Bitmap, v, n, fOX, fOY, offset);
    }
}

// Gives pointers into the planes, not copies: writing through them edits the spectrum. They must
// not be used after BuildFT or Assign, which refill the planes. A position outside the square
// returns the result as constructed.
TIEComplexColor TIEFtImage::GetComplexImage(int32_t x, int32_t y) {
    TIEComplexColor result;
    if (x < 0 || y < 0 || x >= FFTN || y >= FFTN) return result;
    // With n = 256, position (3, 2) has its real part at 2 x 256 x 2 + 3 = 1027 and its imaginary
    // part at 1283.
    const size_t at = 2 * static_cast<size_t>(FFTN) * static_cast<size_t>(y) + static_cast<size_t>(x);
    const auto point = [&](TPlane& p, float*& re, float*& im) {
        // For a channel that is not held the pointers stay as constructed, so callers must know
        // which image type was built.
        if (p.empty()) return;
        re = p.data() + at;
        im = p.data() + at + static_cast<size_t>(FFTN);
    };
    point(fftr, result.real_Red, result.imag_Red);
    point(fftg, result.real_Green, result.imag_Green);
    point(fftb, result.real_Blue, result.imag_Blue);
    point(fftgray, result.real_gray, result.imag_gray);
    return result;
}

namespace {

// The distance is cut to a whole number: an offset of (3, 5) is 5.83 away and counts as 5, so it
// still belongs to radius 5.
int32_t CentreDistance(int32_t x, int32_t y, int32_t c) {
    const double dx = x - c, dy = y - c;
    return static_cast<int32_t>(std::sqrt(dx * dx + dy * dy));
}

} // namespace

// Clears the low frequencies around the centre, where the sign pattern of ForwardTransform puts
// the zero frequency. Radius 0 clears just that one value, and a negative radius clears nothing.
void TIEFtImage::HiPass(int32_t radius) {
    const int32_t c = FFTN / 2;
    ForEachValue([&](int32_t x, int32_t y, float& re, float& im) {
        if (CentreDistance(x, y, c) <= radius) re = im = 0;
    });
}

// The exact complement of HiPass: for the same radius each value is cleared by one of the two and
// kept by the other. A negative radius clears the whole spectrum.
void TIEFtImage::LoPass(int32_t radius) {
    const int32_t c = FFTN / 2;
    ForEachValue([&](int32_t x, int32_t y, float& re, float& im) {
        if (CentreDistance(x, y, c) > radius) re = im = 0;
    });
}

// Both corners are included. The loop visits existing values only, so a rectangle reaching outside
// the square is cut to it, and one with x1 > x2 or y1 > y2 changes nothing.
void TIEFtImage::ClearZone(int32_t x1, int32_t y1, int32_t x2, int32_t y2, float vreal, float vimag) {
    ForEachValue([&](int32_t x, int32_t y, float& re, float& im) {
        if (x >= x1 && x <= x2 && y >= y1 && y <= y2) {
            re = vreal;
            im = vimag;
        }
    });
}

void TIEFtImage::ClearZone(TIEMask* mask, float vreal, float vimag) {
    if (mask == nullptr || mask->IsEmpty()) return;
    ForEachValue([&](int32_t x, int32_t y, float& re, float& im) {
        // The bounds are tested first, so GetPixel is asked only about positions inside the mask's
        // rectangle. Mask coordinates are spectrum coordinates, with the zero frequency at FFTN /
        // 2.
        if (x >= mask->X1() && x <= mask->X2() && y >= mask->Y1() && y <= mask->Y2() && mask->GetPixel(x, y) > 0) {
            re = vreal;
            im = vimag;
        }
    });
}

} // namespace imaging
