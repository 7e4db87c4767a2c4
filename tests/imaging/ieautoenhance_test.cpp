// Automatic enhancement: the recursive Gaussians, colour equalisation, retinex, luminance
// adaptation and the edge-weighted sharpening.
#include "rgbfixtures.h"

#include "imaging/container/iebitmap.h"
#include "imaging/processing/ieautoenhance.h"
#include "imaging/processing/iegaussrecursive.h"
#include "imaging/processing/ieproc.h"
#include "imaging/processing/iesharpen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

using namespace imaging;

namespace {

std::unique_ptr<TIEBitmap> Uniform(int32_t w, int32_t h, TRGB c) {
    return Image(std::vector<std::vector<TRGB>>(size_t(h), std::vector<TRGB>(size_t(w), c)));
}

std::unique_ptr<TIEBitmap> Pattern(int32_t w, int32_t h) {
    auto b = std::make_unique<TIEBitmap>(w, h, TIEPixelFormat::ie24RGB);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) b->SetPixels_ie24RGB(x, y, RGB((x * 37 + y * 11) % 256, (x * y * 5) % 256, (y * 23) % 256));
    return b;
}

// The impulse response's sum (1) and variance (sigma squared) on a line long enough for its tails.
template <typename Gauss>
void ExpectGaussian(const Gauss& g, double sigma) {
    std::vector<double> line(401, 0.0);
    line[200] = 1;
    g.Line(line.data(), 401);
    double sum = 0, var = 0;
    for (int32_t i = 0; i < 401; ++i) sum += line[size_t(i)], var += line[size_t(i)] * (i - 200) * (i - 200);
    EXPECT_NEAR(sum, 1, 1e-6) << sigma;
    EXPECT_NEAR(std::sqrt(var), sigma, 0.12 * sigma) << sigma;
}

} // namespace

TEST(RecursiveGauss, ConstantLinesStayConstantAndImpulsesSpreadBySigma) {
    for (const double sigma : {0.3, 1.5, 3.0, 12.0, 240.0}) {
        // lines far shorter than the filter's reach included
        for (const int32_t n : {1, 2, 3, 5, 64}) {
            std::vector<double> a(size_t(n), 77.25), b(size_t(n), 77.25);
            TIEYoungVanVlietGauss(sigma).Line(a.data(), n);
            TIETriggsGauss(sigma).Line(b.data(), n);
            for (int32_t i = 0; i < n; ++i) {
                EXPECT_NEAR(a[size_t(i)], 77.25, 1e-9) << "Young-van Vliet sigma " << sigma << " n " << n;
                EXPECT_NEAR(b[size_t(i)], 77.25, 1e-9) << "Triggs sigma " << sigma << " n " << n;
            }
        }
    }
    for (const double sigma : {3.0, 8.0}) {
        ExpectGaussian(TIEYoungVanVlietGauss(sigma), sigma);
        ExpectGaussian(TIETriggsGauss(sigma), sigma);
    }
    // a plane: rows and columns
    std::vector<float> plane(7 * 5, 3.5f);
    TIETriggsGauss(3).Plane(plane.data(), 7, 5);
    TIEYoungVanVlietGauss(30).Plane(plane.data(), 7, 5);
    for (const float v : plane) EXPECT_NEAR(v, 3.5f, 1e-5);
}

TEST(AutoEnhance, ColourEqualisationSpreadsTwoLevelsApart) {
    // SubsampledSize at least the width: k = 1, the full image is the reduced one. The darker half's
    // equalised values are negative, the brighter half's positive: they stretch to 0 and 255.
    auto image = Image({{RGB(50, 50, 50), RGB(50, 50, 50), RGB(150, 150, 150), RGB(150, 150, 150)},
                        {RGB(50, 50, 50), RGB(50, 50, 50), RGB(150, 150, 150), RGB(150, 150, 150)}});
    auto proc = TRovodErProc::CreateFromBitmap(image.get());
    proc->SetAutoUndo(true);
    std::vector<int32_t> reports;
    proc->OnProgress = [&](void*, int32_t p) { reports.push_back(p); };
    proc->AutoRovodErhance1(4, 10, 50, 1);
    EXPECT_EQ(proc->GetUndoCaptions(0), "AutoRovodErhance1 4, 10, 50, 1");
    // Each pixel's largest difference is taken as met so far, so the darker pixels, which meet the
    // brighter ones late, weigh them more: the brighter half reaches 255, the darker half stays low.
    const TRGB dark = image->GetPixels_ie24RGB(0, 0);
    EXPECT_LT(dark.r, 128);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(image->GetPixels_ie24RGB(x, y), x < 2 ? dark : RGB(255, 255, 255));
    EXPECT_EQ(reports, (std::vector<int32_t>{0, 25, 50, 75, 100}));

    // a reduced copy of a larger image, carried back through the neighbours
    auto big = Pattern(40, 30);
    IEAutoEnhanceACE(big.get(), 10, 20, 30, 2, nullptr, nullptr);
    int32_t lo = 255, hi = 0;
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 40; ++x) lo = std::min<int32_t>(lo, big->GetPixels_ie24RGB(x, y).r), hi = std::max<int32_t>(hi, big->GetPixels_ie24RGB(x, y).r);
    EXPECT_LT(lo, 20);
    EXPECT_GT(hi, 235);
}

TEST(AutoEnhance, RetinexOfAUniformImageHasNoDetailAndReportsItsStages) {
    // Every blur of a uniform plane is the plane itself: no detail anywhere, all pixels alike.
    for (const bool luminance : {false, true}) {
        auto image = Uniform(9, 6, RGB(120, 90, 60));
        auto proc = TRovodErProc::CreateFromBitmap(image.get());
        std::vector<int32_t> reports;
        proc->OnProgress = [&](void*, int32_t p) { reports.push_back(p); };
        proc->AutoRovodErhance2(2, 0, 1.5, 80, luminance);
        const TRGB first = image->GetPixels_ie24RGB(0, 0);
        for (int32_t y = 0; y < 6; ++y)
            for (int32_t x = 0; x < 9; ++x) ASSERT_EQ(image->GetPixels_ie24RGB(x, y), first) << luminance;
        EXPECT_EQ(reports, (std::vector<int32_t>{0, 10, 20, 45, 80, 90, 100, 100}));
    }
    // One scale (ScaleHigh / 2) and several scales on every curve run and spread the values.
    for (const int32_t curve : {0, 1, 2}) {
        auto image = Pattern(24, 16);
        IEAutoEnhanceRetinex(image.get(), curve == 0 ? 1 : 4, curve, 1.2, 30, false, nullptr, nullptr);
        int32_t lo = 255, hi = 0;
        for (int32_t y = 0; y < 16; ++y)
            for (int32_t x = 0; x < 24; ++x) lo = std::min<int32_t>(lo, image->GetPixels_ie24RGB(x, y).g), hi = std::max<int32_t>(hi, image->GetPixels_ie24RGB(x, y).g);
        EXPECT_EQ(lo, 0) << curve;
        EXPECT_EQ(hi, 255) << curve;
    }
}

TEST(AutoEnhance, LuminanceAdaptationKeepsGreysGreyAndReportsStagesOfNine) {
    auto image = Pattern(20, 12);
    for (int32_t x = 0; x < 20; ++x) image->SetPixels_ie24RGB(x, 5, RGB(x * 12, x * 12, x * 12));
    auto proc = TRovodErProc::CreateFromBitmap(image.get());
    proc->SetAutoUndo(true);
    std::vector<int32_t> reports;
    proc->OnProgress = [&](void*, int32_t p) { reports.push_back(p); };
    proc->AutoRovodErhance3(2.2, 100);
    EXPECT_EQ(proc->GetUndoCaptions(0), "AutoRovodErhance3 2.20, 100");
    EXPECT_EQ(image->GetWidth(), 20);
    EXPECT_EQ(image->GetHeight(), 12);
    bool changed = false;
    for (int32_t x = 0; x < 20; ++x) {
        const TRGB p = image->GetPixels_ie24RGB(x, 5);
        EXPECT_TRUE(p.r == p.g && p.g == p.b) << x;
        changed = changed || p.r != x * 12;
    }
    EXPECT_TRUE(changed);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front(), 0);
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end() - 1));
    // the saturation pass's last row of the enlarged 20 rows: 45 + Trunc(100 x 19 / 20 x 0.09)
    EXPECT_EQ(reports[reports.size() - 2], 53);
}

TEST(AutoSharp, EdgeMapWeighsTheBoxSharpening) {
    // No edges anywhere (map 0): intensity 10 is the box sharpening of a 5 x 5 neighbourhood at k 1.
    auto image = Pattern(11, 9);
    auto expected = Pattern(11, 9);
    IESharpen(expected.get(), 10, 5, nullptr, nullptr);
    TIEBitmap map(11, 9, TIEPixelFormat::ie8g);
    map.Fill(0);
    IEAutoSharpByEdges(image.get(), &map, 10, nullptr, nullptr);
    for (int32_t y = 0; y < 9; ++y)
        for (int32_t x = 0; x < 11; ++x) ASSERT_EQ(image->GetPixels_ie24RGB(x, y), expected->GetPixels_ie24RGB(x, y));
    // Edges everywhere (255) or intensity 0 leave the image as it is.
    for (const auto& [edge, intensity] : std::vector<std::pair<int, int>>{{255, 10}, {0, 0}}) {
        image = Pattern(11, 9);
        map.Fill(edge);
        IEAutoSharpByEdges(image.get(), &map, intensity, nullptr, nullptr);
        for (int32_t y = 0; y < 9; ++y)
            for (int32_t x = 0; x < 11; ++x) ASSERT_EQ(image->GetPixels_ie24RGB(x, y), Pattern(11, 9)->GetPixels_ie24RGB(x, y));
    }
    // The member builds its own edge map: intensity 0 keeps the picture, 10 sharpens it.
    for (const int intensity : {0, 10}) {
        image = Pattern(11, 9);
        auto proc = TRovodErProc::CreateFromBitmap(image.get());
        proc->AutoSharp(intensity, 0.9);
        bool changed = false;
        for (int32_t y = 0; y < 9; ++y)
            for (int32_t x = 0; x < 11; ++x)
                changed = changed || !(image->GetPixels_ie24RGB(x, y) == Pattern(11, 9)->GetPixels_ie24RGB(x, y));
        EXPECT_EQ(changed, intensity != 0) << intensity;
    }
}
