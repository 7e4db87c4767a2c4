// The Fourier transform of pictures and its use through the processing component.
#include "imaging/processing/iefft.h"

#include "imaging/container/iebitmap.h"
#include "imaging/container/iemask.h"
#include "imaging/processing/iepixmath.h"
#include "imaging/processing/ieproc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

using namespace imaging;

namespace {

// A picture with a black and a white pixel, so that the final stretch of the way back is exact.
void FillTestPicture(TIEBitmap& b) {
    // Each channel is a polynomial taken modulo 256, so the content has many frequencies and the
    // three planes differ. Pixel (2, 1) gets red 2 * 37 + 11 = 85, green 4 + 3 = 7 and blue 10 + 7
    // = 17.
    for (int32_t y = 0; y < b.GetHeight(); ++y)
        for (int32_t x = 0; x < b.GetWidth(); ++x)
            b.SetPixels_ie24RGB(x, y, TRGB{uint8_t((x * 37 + y * 11) % 256), uint8_t((x * x + 3 * y) % 256),
                                           uint8_t((x * 5 + y * y * 7) % 256)});
    // These two pixels come after the loops, which would otherwise overwrite them. The picture
    // must be at least two pixels wide.
    b.SetPixels_ie24RGB(0, 0, TRGB{0, 0, 0});
    b.SetPixels_ie24RGB(1, 0, TRGB{255, 255, 255});
}

// Gives the largest difference in any one channel, not a sum or a mean. The size of a drives the
// loops, so b must be at least as large. The bytes are promoted to int before the subtraction, so
// 3 - 5 gives -2 and does not wrap.
int MaxDifference(TIEBitmap& a, TIEBitmap& b) {
    int worst = 0;
    for (int32_t y = 0; y < a.GetHeight(); ++y)
        for (int32_t x = 0; x < a.GetWidth(); ++x) {
            const TRGB p = a.GetPixels_ie24RGB(x, y), q = b.GetPixels_ie24RGB(x, y);
            worst = std::max({worst, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
        }
    return worst;
}

} // namespace

TEST(FourierTransform, Sizes) {
    struct Case {
        int32_t w, h, n;
    };
    // The side is the smallest power of two that holds the longer edge: 256 stays 256, while 257
    // needs 512 even at a height of 1.
    for (const Case c : {Case{300, 200, 512}, Case{256, 100, 256}, Case{257, 1, 512}, Case{1, 1, 1}, Case{3, 2, 4}}) {
        int32_t n = 0;
        TIEFtImage::CalcFFTImageSize(c.w, c.h, n);
        EXPECT_EQ(n, c.n) << c.w << "x" << c.h;
    }
    struct Suit {
        int32_t w, h, nw, nh;
    };
    // The aspect ratio is kept and the result is whole pixels: 300 x 200 at a width of 128 gives
    // 128 * 200 / 300 = 85.33, expected as 85. The third case swaps the edges to show that the
    // longer one leads.
    for (const Suit c : {Suit{300, 200, 128, 85}, Suit{900, 600, 300, 200}, Suit{200, 300, 85, 128}}) {
        int32_t nw = 0, nh = 0;
        TIEFtImage::CalcSuitableSourceSize(c.w, c.h, nw, nh);
        EXPECT_EQ(nw, c.nw) << c.w << "x" << c.h;
        EXPECT_EQ(nh, c.nh) << c.w << "x" << c.h;
    }
}

TEST(FourierTransform, OneDimensionalMatchesTheDefinition) {
    for (const int32_t n : {4, 8, 64}) {
        for (const int d : {-1, +1}) {
            // One row holds n real parts followed by n imaginary parts, so the imaginary part of
            // element i is at n + i.
            std::vector<float> row(2 * static_cast<size_t>(n));
            for (int32_t i = 0; i < n; ++i) {
                row[i] = static_cast<float>(std::sin(i * 0.7) + i % 3);
                row[n + i] = static_cast<float>(std::cos(i * 1.3));
            }
            // The reference is summed in double straight from the definition, with d as the sign
            // of the exponent. It must be complete before Transform1D runs, because that
            // overwrites row in place.
            std::vector<std::complex<double>> expected(n);
            for (int32_t k = 0; k < n; ++k) {
                for (int32_t j = 0; j < n; ++j)
                    expected[k] += std::complex<double>(row[j], row[n + j]) *
                                   std::polar(1.0, d * 2 * std::numbers::pi * k * j / n);
                // Both directions are divided by sqrt(n), so a forward and a backward pass
                // together restore the input without a further factor.
                expected[k] /= std::sqrt(double(n));
            }
            TIEFtImage::Transform1D(row.data(), n, d);
            for (int32_t k = 0; k < n; ++k) {
                EXPECT_NEAR(row[k], expected[k].real(), 1e-4) << n << " " << d << " " << k;
                EXPECT_NEAR(row[n + k], expected[k].imag(), 1e-4) << n << " " << d << " " << k;
            }
        }
    }
}

TEST(FourierTransform, ForwardAndBackReproduceThePictureWithinOneLevel) {
    for (const auto type : {TIEFtImageType::ieitRGB, TIEFtImageType::ieitGrayscale}) {
        TIEBitmap picture(45, 23, TIEPixelFormat::ie24RGB);
        FillTestPicture(picture);
        TIEFtImage ft;
        ft.BuildFT(&picture, type);
        ASSERT_EQ(ft.Imagetype(), type);
        // The longer edge, 45, is padded to 64. The way back must cut the square down to 45 x 23
        // again, which the size checks below confirm.
        ASSERT_EQ(ft.ComplexWidth(), 64);
        TIEBitmap back;
        ft.BuildBitmap(&back);
        ASSERT_EQ(back.GetWidth(), 45);
        ASSERT_EQ(back.GetHeight(), 23);
        if (type == TIEFtImageType::ieitRGB) {
            EXPECT_LE(MaxDifference(picture, back), 1);
        } else {
            // A grayscale transform cannot return the colours, so the reference is the grey value
            // of each source pixel written to all three channels.
            TIEBitmap grey(&picture);
            for (int32_t y = 0; y < 23; ++y)
                for (int32_t x = 0; x < 45; ++x) {
                    const auto g = static_cast<uint8_t>(IERGBToGray(picture.GetPixels_ie24RGB(x, y)));
                    grey.SetPixels_ie24RGB(x, y, TRGB{g, g, g});
                }
            EXPECT_LE(MaxDifference(grey, back), 1);
        }
        // A copy goes back the same way.
        TIEFtImage copy;
        copy.Assign(ft);
        TIEBitmap back2;
        copy.BuildBitmap(&back2);
        // Both results come from equal coefficients through the same steps, so no rounding
        // allowance is given here.
        EXPECT_EQ(MaxDifference(back, back2), 0);
    }
}

// A constant picture has only the zero frequency, and the spectrum shows that at (n / 2, n / 2),
// here (4, 4). Every other position must be black.
TEST(FourierTransform, SpectrumOfAFlatPictureIsItsCentre) {
    TIEBitmap picture(8, 8, TIEPixelFormat::ie24RGB);
    picture.Fill(200);
    TIEFtImage ft;
    ft.BuildFT(&picture, TIEFtImageType::ieitGrayscale);
    TIEBitmap spectrum;
    ft.GetFTImage(&spectrum);
    ASSERT_EQ(spectrum.GetWidth(), 8);
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x)
            EXPECT_EQ(spectrum.GetPixels_ie24RGB(x, y).g, (x == 4 && y == 4) ? 255 : 0) << x << "," << y;
    const TIEComplexColor centre = ft.GetComplexImage(4, 4);
    // Only the planes of the chosen type have storage. In a grayscale transform the colour
    // pointers are null, so callers must check the type or the pointer before reading through
    // them.
    EXPECT_EQ(centre.real_Red, nullptr);
    EXPECT_EQ(centre.imag_Green, nullptr);
    EXPECT_EQ(centre.real_Blue, nullptr);
    ASSERT_NE(centre.real_gray, nullptr);
    EXPECT_NEAR(*centre.real_gray, 8.0, 1e-4);  // sum of 64 ones over sqrt(64)
}

TEST(FourierTransform, ZoneEditing) {
    TIEBitmap picture(16, 16, TIEPixelFormat::ie24RGB);
    FillTestPicture(picture);
    // Counts positions by the red plane alone and reads through its pointers unchecked, so it
    // needs an RGB transform with a side of at least 16.
    const auto nonZero = [](TIEFtImage& ft) {
        int count = 0;
        for (int32_t y = 0; y < 16; ++y)
            for (int32_t x = 0; x < 16; ++x) {
                const TIEComplexColor c = ft.GetComplexImage(x, y);
                if (*c.real_Red != 0 || *c.imag_Red != 0) ++count;
            }
        return count;
    };
    TIEFtImage ft;
    ft.BuildFT(&picture, TIEFtImageType::ieitRGB);
    const int all = nonZero(ft);
    // The centre is (8, 8) and the farthest position, (0, 0), is sqrt(128) = 11.3 away, so a
    // radius of 16 removes nothing.
    ft.LoPass(16);
    EXPECT_EQ(nonZero(ft), all);
    // Radius 0 takes out just the centre, the zero frequency, which is why the count drops by
    // exactly one.
    ft.HiPass(0);
    EXPECT_EQ(*ft.GetComplexImage(8, 8).real_Blue, 0);
    EXPECT_EQ(nonZero(ft), all - 1);
    ft.LoPass(1);  // keeps the centre's eight neighbours (Trunc(sqrt 2) = 1); the centre is already gone
    EXPECT_EQ(nonZero(ft), 8);
    // The right and bottom edges belong to the zone: from (0, 0) to (1, 0) it covers two
    // positions. The two values become the real and imaginary parts in the colour planes.
    ft.ClearZone(0, 0, 1, 0, 2.0f, -1.0f);
    EXPECT_EQ(*ft.GetComplexImage(1, 0).real_Green, 2.0f);
    EXPECT_EQ(*ft.GetComplexImage(1, 0).imag_Blue, -1.0f);
    TIEMask mask;
    mask.AllocateBits(16, 16, 1);
    // A single set pixel selects a single position for the mask version of ClearZone.
    mask.SetPixel(5, 6, 255);
    ft.ClearZone(&mask, 3.0f, 0.0f);
    EXPECT_EQ(*ft.GetComplexImage(5, 6).real_Red, 3.0f);
    // This neighbour is outside the mask and keeps the zero that LoPass(1) left there, its
    // distance from the centre being sqrt(18) = 4.2.
    EXPECT_EQ(*ft.GetComplexImage(5, 5).real_Red, 0.0f);
}

TEST(FourierTransform, PicturesBelowFourPixelsBuildNothing) {
    // The squares for these pictures would have sides of 1, 2 and 2. The type stays unknown and
    // the coefficient pointers are null.
    for (const auto& [w, h] : {std::pair{1, 1}, std::pair{2, 1}, std::pair{2, 2}}) {
        TIEBitmap picture(w, h, TIEPixelFormat::ie24RGB);
        picture.Fill(100);
        TIEFtImage ft;
        ft.BuildFT(&picture, TIEFtImageType::ieitRGB);
        EXPECT_EQ(ft.Imagetype(), TIEFtImageType::ieitUnknown);
        EXPECT_EQ(ft.GetComplexImage(0, 0).real_Red, nullptr);
        TIEBitmap back;
        ft.BuildBitmap(&back);
        // The source size is remembered although there are no coefficients, so the way back is a
        // black picture of that size and not an empty one.
        EXPECT_EQ(back.GetWidth(), w);
        EXPECT_TRUE(back.IsAllBlack());
        // With nothing built, these calls have to return without touching any coefficients. There
        // is no result to compare.
        ft.HiPass(3);
        ft.GetFTImage(&back);
    }
}

// The brightest value of each plane becomes 255, on the way back and in the spectrum, for any
// picture: a stretch factor applied to a rounded float difference left it at 254 in about one
// picture of thirty. Random 16 x 16 pictures fill their whole square, so the brightest value of
// the way back lies inside the picture.
TEST(FourierTransform, StretchesReachTheirBrightestValue) {
    // The fixed seed gives the same pictures on every run, so a failing picture number can be
    // repeated. The unsigned product wraps modulo 2^32, and the top eight bits are used as the
    // channel value.
    uint32_t seed = 99;
    const auto next = [&] { return uint8_t((seed = seed * 1103515245u + 12345u) >> 24); };
    for (int32_t picture = 0; picture < 120; ++picture) {
        SCOPED_TRACE(picture);
        TIEBitmap image(16, 16, TIEPixelFormat::ie24RGB);
        for (int32_t y = 0; y < 16; ++y)
            for (int32_t x = 0; x < 16; ++x) image.SetPixels_ie24RGB(x, y, TRGB{next(), next(), next()});
        for (const auto type : {TIEFtImageType::ieitRGB, TIEFtImageType::ieitGrayscale}) {
            TIEFtImage ft;
            ft.BuildFT(&image, type);
            TIEBitmap back, spectrum;
            ft.BuildBitmap(&back);
            ft.GetFTImage(&spectrum);
            // The maximum is taken per channel, since each plane is stretched on its own. A
            // grayscale result must reach 255 in all three channels as well.
            for (TIEBitmap* b : {&back, &spectrum}) {
                uint8_t brightest[3] = {0, 0, 0};
                for (int32_t y = 0; y < b->GetHeight(); ++y)
                    for (int32_t x = 0; x < b->GetWidth(); ++x) {
                        const TRGB p = b->GetPixels_ie24RGB(x, y);
                        brightest[0] = std::max(brightest[0], p.r);
                        brightest[1] = std::max(brightest[1], p.g);
                        brightest[2] = std::max(brightest[2], p.b);
                    }
                ASSERT_EQ(brightest[0], 255) << (b == &back ? "back" : "spectrum") << " type " << int(type);
                ASSERT_EQ(brightest[1], 255) << (b == &back ? "back" : "spectrum") << " type " << int(type);
                ASSERT_EQ(brightest[2], 255) << (b == &back ? "back" : "spectrum") << " type " << int(type);
            }
        }
    }
}

// A source that cannot be transformed leaves no size of an earlier one: the way back is empty.
TEST(FourierTransform, AnUntransformableSourceKeepsNoEarlierSize) {
    TIEBitmap picture(45, 23, TIEPixelFormat::ie24RGB);
    FillTestPicture(picture);
    TIEFtImage ft;
    ft.BuildFT(&picture, TIEFtImageType::ieitRGB);
    // The earlier 45 x 23 transform has to be dropped completely. The 8-bit source is refused, but
    // its own 12 x 7 size replaces the old one.
    TIEBitmap grey(12, 7, TIEPixelFormat::ie8g);
    ft.BuildFT(&grey, TIEFtImageType::ieitRGB);
    EXPECT_EQ(ft.Imagetype(), TIEFtImageType::ieitUnknown);
    TIEBitmap back;
    ft.BuildBitmap(&back);
    EXPECT_EQ(back.GetWidth(), 12);
    EXPECT_EQ(back.GetHeight(), 7);
    EXPECT_TRUE(back.IsAllBlack());
    // A null source resets the size to zero, and BuildBitmap must then shrink a bitmap that still
    // has its 12 x 7 pixels.
    ft.BuildFT(nullptr, TIEFtImageType::ieitRGB);
    ft.BuildBitmap(&back);
    EXPECT_EQ(back.GetWidth(), 0);
}

TEST(FourierTransform, ThroughTheComponent) {
    TIEBitmap picture(30, 20, TIEPixelFormat::ie24RGB);
    FillTestPicture(picture);
    // The component works on picture itself, so the reference copy has to be taken before the
    // display and convert steps change it.
    TIEBitmap original(&picture);
    auto proc = TRovodErProc::CreateFromBitmap(&picture);
    int finished = 0;
    proc->OnFinishWork = [&](void*) { ++finished; };
    std::vector<int32_t> reports;
    proc->OnProgress = [&](void*, int32_t per) { reports.push_back(per); };
    // With -1 for both sizes the picture is transformed at its own size, as the width of 30 after
    // FTConvertFrom shows.
    std::unique_ptr<TIEFtImage> ft = proc->FTCreateImage(TIEFtImageType::ieitRGB, -1, -1);
    ASSERT_NE(ft, nullptr);
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(reports.empty());
    // The last report is not compared, so a closing value may be lower: 0, 50, 100, 0 passes,
    // because only the first two steps are checked.
    for (size_t i = 1; i < reports.size() - 1; ++i) EXPECT_LE(reports[i - 1], reports[i]);
    proc->FTDisplayFrom(ft.get());
    // Displaying replaces the picture with the whole spectrum square, whose side for 30 x 20 is
    // 32. FTConvertFrom then has to bring back the source size.
    EXPECT_EQ(picture.GetWidth(), 32);
    proc->FTConvertFrom(ft.get());
    ASSERT_EQ(picture.GetWidth(), 30);
    EXPECT_LE(MaxDifference(picture, original), 1);
    EXPECT_FALSE(proc->GetCanUndo());

    // A requested width: the height follows the aspect ratio.
    std::unique_ptr<TIEFtImage> small = proc->FTCreateImage(TIEFtImageType::ieitGrayscale, 15, -1);
    ASSERT_NE(small, nullptr);
    // The picture is 30 x 20 again at this point, so a width of 15 gives a height of 20 * 15 / 30
    // = 10, and the longer edge 15 is padded to 16.
    EXPECT_EQ(small->ComplexWidth(), 16);
    TIEBitmap back;
    small->BuildBitmap(&back);
    EXPECT_EQ(back.GetWidth(), 15);
    EXPECT_EQ(back.GetHeight(), 10);
}
