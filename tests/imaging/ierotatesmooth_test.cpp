// Smoothed rotation: the three-shear engine and the bilinear and bicubic inverse mapping, for
// 24-bit colour and one byte per pixel, and their use by TIEBitmap::RotateEx.
#include "imaging/processing/ierotatesmooth.h"

#include "bitmappattern.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iesettings.h"
#include "imaging/processing/ierotate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <numbers>
#include <set>
#include <vector>

using namespace imaging;

namespace {

using F = TIEPixelFormat;
using M = TIEAntialiasMode;

// A gentle ramp: every engine reproduces a linear picture up to rounding, so a rotated ramp can be
// checked against the ramp evaluated where each result pixel comes from.
double Ramp(double x, double y, int channel) { return 40 + 2.0 * x + 1.3 * y + 20 * channel; }

std::unique_ptr<TIEBitmap> RampPicture(F f, int32_t w, int32_t h) {
    auto b = std::make_unique<TIEBitmap>(w, h, f);
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = b->GetScanLine(y);
        for (int32_t x = 0; x < w; ++x) {
            if (f == F::ie24RGB) {
                for (int c = 0; c < 3; ++c) row[x * 3 + c] = static_cast<uint8_t>(std::lround(Ramp(x, y, c)));
            } else {
                row[x] = static_cast<uint8_t>(std::lround(Ramp(x, y, 0)));
            }
        }
    }
    return b;
}

int Channels(TIEBitmap& b) { return b.GetPixelFormat() == F::ie24RGB ? 3 : 1; }

// Rotates b (24-bit or 8-bit) by the engine of mode: the shear for ierFast, else the interpolation.
void Turn(TIEBitmap& b, M mode, double angle, uint8_t bg) {
    const bool rgb = b.GetPixelFormat() == F::ie24RGB;
    if (mode == M::ierFast) {
        if (rgb) {
            IERotateShear(&b, true, nullptr, angle, TRGB{bg, bg, bg}, nullptr);
        } else {
            IERotateShearGray(&b, true, bg, nullptr, nullptr, angle);
        }
    } else if (rgb) {
        IERotateInterpolated(&b, platform::TColor{bg} * 0x010101u, mode, nullptr, nullptr, angle);
    } else {
        IERotateInterpolatedGray(&b, bg, mode, angle);
    }
}

std::vector<uint8_t> Bytes(TIEBitmap& b) {
    std::vector<uint8_t> out;
    for (int32_t y = 0; y < b.GetHeight(); ++y) {
        const uint8_t* row = b.GetScanLine(y);
        out.insert(out.end(), row, row + int64_t{b.GetWidth()} * Channels(b));
    }
    return out;
}

struct Engine {
    M mode;
    F format;
    // Levels, for a ramp rising 2.0 and 1.3 levels per pixel and stored rounded: each shear pass
    // rounds its offset and its result, the bilinear value is truncated, the bicubic one rounded.
    double tolerance;
};

const Engine kEngines[] = {
    {M::ierFast, F::ie24RGB, 3},       {M::ierFast, F::ie8g, 3},         {M::ierBilinear, F::ie24RGB, 1.5},
    {M::ierBilinear, F::ie8g, 1.5},    {M::ierBicubic, F::ie24RGB, 1.25}, {M::ierBicubic, F::ie8g, 1.25},
};

// Where result pixel (x, y) of a W x H picture turned by angle degrees comes from. The
// interpolation turns about the centres of both pictures; the shears move row y by y tan(a/2) (or
// (H - y) tan(a/2) for negative angles), column x by (J - x) sin(a) - G (or x sin(a) - G), and
// result row y by y tan(a/2) - N (or (K - y) tan(a/2) - N), which places the picture a little
// off the centre of its box.
std::pair<double, double> SourcePoint(M mode, int32_t W, int32_t H, int32_t RW, int32_t RH, double angle, int32_t x,
                                      int32_t y) {
    const double th = angle * std::numbers::pi / 180, cs = std::cos(th), sn = std::sin(th);
    if (mode != M::ierFast) {
        const double u = x - (RW - 1) / 2.0, v = y - (RH - 1) / 2.0;
        return {u * cs - v * sn + (W - 1) / 2.0, u * sn + v * cs + (H - 1) / 2.0};
    }
    const bool positive = angle > 0;
    const double t = std::fabs(std::tan(th / 2)), s = std::fabs(sn);
    const auto round = [](double v) { return std::nearbyint(v); };
    const double J = round(H * t + W + 1), G = round((J - W) * s), Mh = round(s * J + H + 1);
    const double N = round(t * (Mh - H - G)), K = Mh - 2 * G;
    const double X = x - ((positive ? y * t : (K - y) * t) - N);
    const double Y = y - ((positive ? (J - X) * s : X * s) - G);
    return {X - (positive ? Y * t : (H - Y) * t), Y};
}

} // namespace

TEST(IERotateSmooth, ThirtyDegreesMatchesTheRampWhereEachPixelComesFromAndFillsTheCorners) {
    constexpr int32_t W = 40, H = 30;
    for (const Engine& e : kEngines) {
        for (double angle : {30.0, -30.0}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(e.mode)) + " " + std::to_string(static_cast<int>(e.format)) +
                         " " + std::to_string(angle));
            auto b = RampPicture(e.format, W, H);
            Turn(*b, e.mode, angle, 7);
            const int32_t RW = b->GetWidth(), RH = b->GetHeight();
            const int ch = Channels(*b);
            int checked = 0;
            for (int32_t y = 0; y < RH; ++y) {
                const uint8_t* row = b->GetScanLine(y);
                for (int32_t x = 0; x < RW; ++x) {
                    const auto [sx, sy] = SourcePoint(e.mode, W, H, RW, RH, angle, x, y);
                    if (sx < 2 || sy < 2 || sx > W - 3 || sy > H - 3) continue;  // away from the edges
                    for (int c = 0; c < ch; ++c)
                        ASSERT_NEAR(row[x * ch + c], Ramp(sx, sy, c), e.tolerance) << x << "," << y << " ch " << c;
                    ++checked;
                }
            }
            EXPECT_GT(checked, W * H / 2);
            // The four corners of the result lie outside the turned picture.
            for (auto [x, y] : {std::pair{0, 0}, {RW - 1, 0}, {0, RH - 1}, {RW - 1, RH - 1}})
                for (int c = 0; c < ch; ++c) EXPECT_EQ(b->GetScanLine(y)[x * ch + c], 7) << x << "," << y;
        }
    }
}

TEST(IERotateSmooth, ResultSizesFollowEachEngine) {
    // Shear: the box of the three shears; interpolation: the extent of the pixel centres.
    struct Case {
        M mode;
        double angle;
        int32_t w, h;
    };
    const Case cases[] = {{M::ierFast, 30, 112, 94}, {M::ierBicubic, 30, 110, 92}, {M::ierBilinear, -30, 110, 92},
                          {M::ierFast, 120, 95, 112}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        TIEBitmap b(100, 50, F::ie24RGB);
        b.Fill(0);
        Turn(b, c.mode, c.angle, 0);
        EXPECT_EQ(b.GetWidth(), c.w);
        EXPECT_EQ(b.GetHeight(), c.h);
    }
}

TEST(IERotateSmooth, WholeQuarterTurnsAndAnglesReducingToZeroAreExact) {
    for (const Engine& e : kEngines) {
        for (double angle : {0.0, 90.0, -90.0, 180.0, 270.0, 360.0004, -0.0004}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(e.mode)) + " " + std::to_string(angle));
            if (e.mode != M::ierFast && angle != std::trunc(angle)) continue;  // only the shear drops fractions
            auto b = RampPicture(e.format, 13, 6);
            FillPattern(*b, 3);
            TIEBitmap expected(b.get());
            IERotateNoAntialias(&expected, 0, nullptr, nullptr, std::trunc(angle));
            Turn(*b, e.mode, angle, 0);
            ASSERT_EQ(b->GetWidth(), expected.GetWidth());
            ASSERT_EQ(b->GetHeight(), expected.GetHeight());
            EXPECT_EQ(Bytes(*b), Bytes(expected));
        }
    }
}

TEST(IERotateSmooth, AUniformPictureKeepsItsValueInside) {
    // Mixing a pixel with an equal neighbour must give it back: odd values must not creep upwards.
    for (const Engine& e : kEngines) {
        for (uint8_t value : {uint8_t{1}, uint8_t{127}, uint8_t{255}}) {
            SCOPED_TRACE(static_cast<int>(e.mode) * 1000 + value);
            TIEBitmap b(30, 20, e.format);
            b.Fill(e.format == F::ie24RGB ? value * 0x010101 : value);
            Turn(b, e.mode, 17, 0);
            const int ch = Channels(b);
            const uint8_t* row = b.GetScanLine(b.GetHeight() / 2);
            for (int32_t x = b.GetWidth() / 2 - 5; x < b.GetWidth() / 2 + 5; ++x)
                for (int c = 0; c < ch; ++c) EXPECT_EQ(row[x * ch + c], value) << x;
        }
    }
}

TEST(IERotateSmooth, ShearWithoutAntialiasingMovesSourcePixelsOnly) {
    TIEBitmap b(23, 17, F::ie24RGB);
    FillPattern(b, 5);
    std::set<std::vector<uint8_t>> source{{9, 8, 7}};  // the background
    for (int32_t y = 0; y < 17; ++y)
        for (int32_t x = 0; x < 23; ++x) {
            const uint8_t* p = b.GetScanLine(y) + x * 3;
            source.insert({p[0], p[1], p[2]});
        }
    IERotateShear(&b, false, nullptr, 33, TRGB{9, 8, 7}, nullptr);
    ASSERT_GT(b.GetWidth(), 23);
    for (int32_t y = 0; y < b.GetHeight(); ++y)
        for (int32_t x = 0; x < b.GetWidth(); ++x) {
            const uint8_t* p = b.GetScanLine(y) + x * 3;
            ASSERT_TRUE(source.count({p[0], p[1], p[2]})) << x << "," << y;
        }
}

TEST(IERotateSmooth, ResultsDoNotDependOnWorkersOrWhereTheSourceLives) {
    // Bands of rows on several workers, a source held in a temporary file (read through a copy):
    // the same pixels as one worker on a memory image, and progress that only rises.
    TIERovodErGlobalSettings& settings = *GlobalSettingsInstance();
    const int32_t saved = settings.DefaultCoresCount.load();
    for (const Engine& e : kEngines) {
        SCOPED_TRACE(static_cast<int>(e.mode) * 100 + static_cast<int>(e.format));
        std::vector<std::vector<uint8_t>> results;
        for (int variant = 0; variant < 3; ++variant) {
            settings.DefaultCoresCount = variant == 0 ? 1 : 5;
            auto b = RampPicture(e.format, 301, 203);
            FillPattern(*b, 1);
            if (variant == 2) {
                b->SetMinFileSize(0);
                b->SetLocation(TIELocation::ieFile);
                ASSERT_EQ(b->GetLocation(), TIELocation::ieFile);
            }
            std::vector<int32_t> reports;
            const TIEProgressEvent progress = [&](void*, int32_t per) { reports.push_back(per); };
            if (e.format == F::ie24RGB && e.mode == M::ierFast) {
                IERotateShear(b.get(), true, nullptr, 21, TRGB{1, 2, 3}, progress);
            } else if (e.format == F::ie24RGB) {
                IERotateInterpolated(b.get(), 0x030201, e.mode, nullptr, progress, 21);
            } else {
                Turn(*b, e.mode, 21, 4);
            }
            if (!reports.empty()) {
                EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
                EXPECT_GE(reports.front(), 0);
                EXPECT_LE(reports.back(), 100);
            }
            results.push_back(Bytes(*b));
        }
        EXPECT_EQ(results[1], results[0]);
        EXPECT_EQ(results[2], results[0]);
    }
    settings.DefaultCoresCount = saved;
}

TEST(IERotateSmooth, InterpolationRefusesWhatItCannotWrite) {
    TIEBitmap wide(8, 8, F::ie48RGB);
    EXPECT_THROW(IERotateInterpolated(&wide, 0, M::ierBilinear, nullptr, nullptr, 30), EIEException);
    TIEBitmap rgb(8, 8, F::ie24RGB);
    EXPECT_THROW(IERotateInterpolated(&rgb, 0, M::ierFast, nullptr, nullptr, 30), EIEException);
    EXPECT_THROW(IERotateInterpolatedGray(&rgb, 0, M::ierBicubic, 30), EIEException);
    TIEBitmap gray(8, 8, F::ie8g);
    EXPECT_THROW(IERotateInterpolatedGray(&gray, 0, M::ierNone, 30), EIEException);
    EXPECT_EQ(rgb.GetWidth(), 8);
}

TEST(IERotateSmooth, RotateExTurnsTheAlphaChannelWithThePicture) {
    for (M mode : {M::ierFast, M::ierBilinear, M::ierBicubic}) {
        SCOPED_TRACE(static_cast<int>(mode));
        TIEBitmap b(40, 24, F::ie24RGB);
        b.Fill(0xFFFFFF);
        b.GetAlphaChannel()->Fill(255);
        b.RotateEx(25, mode, 0x0000FF, nullptr, nullptr);
        TIEBitmap* alpha = b.GetAlphaChannel();
        ASSERT_EQ(alpha->GetWidth(), b.GetWidth());
        ASSERT_EQ(alpha->GetHeight(), b.GetHeight());
        EXPECT_EQ(alpha->GetPixels_ie8(0, 0), 0);
        EXPECT_EQ(b.GetPixels_ie24RGB(0, 0), (TRGB{0, 0, 255}));
        const int32_t cx = b.GetWidth() / 2, cy = b.GetHeight() / 2;
        EXPECT_EQ(alpha->GetPixels_ie8(cx, cy), 255);
        EXPECT_EQ(b.GetPixels_ie24RGB(cx, cy), (TRGB{255, 255, 255}));
    }
}

TEST(IERotateSmooth, ColourRepeatsItsEdgePixelsOneBeyondTheBorderWhileTheByteTwinTakesTheBackground) {
    // A uniform picture on a black background. Bilinear samples just left of column 0, and bicubic
    // ones just right of it (whose leftmost tap is column -1), read the repeated edge in 24-bit
    // colour, so the value stays 200; the byte twin reads the background there.
    constexpr int32_t W = 20, H = 20;
    for (M mode : {M::ierBilinear, M::ierBicubic}) {
        SCOPED_TRACE(static_cast<int>(mode));
        const double from = mode == M::ierBilinear ? -0.9 : 0.1;
        TIEBitmap rgb(W, H, F::ie24RGB), gray(W, H, F::ie8g);
        rgb.Fill(200 * 0x010101);
        gray.Fill(200);
        Turn(rgb, mode, 20, 0);
        Turn(gray, mode, 20, 0);
        int found = 0;
        for (int32_t y = 0; y < rgb.GetHeight(); ++y)
            for (int32_t x = 0; x < rgb.GetWidth(); ++x) {
                const auto [sx, sy] = SourcePoint(mode, W, H, rgb.GetWidth(), rgb.GetHeight(), 20, x, y);
                if (sx <= from || sx >= from + 0.8 || sy < 3 || sy > H - 4) continue;
                EXPECT_EQ(rgb.GetPixels_ie24RGB(x, y), (TRGB{200, 200, 200})) << x << "," << y;
                EXPECT_NE(gray.GetPixels_ie8(x, y), 200) << x << "," << y;
                ++found;
            }
        EXPECT_GT(found, 3);
    }
}
