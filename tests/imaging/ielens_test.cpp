// The lens refraction engine.
#include "imaging/processing/ielens.h"

#include "bitmappattern.h"
#include "imaging/container/iebitmap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace imaging;

TEST(Lens, IndexBelowOneOrEqualToOneLeavesThePicture) {
    TIEBitmap image(40, 30, TIEPixelFormat::ie24RGB);
    FillPattern(image, 2);
    const std::vector<uint8_t> before = RowBytes(image);
    TProgressRec progress;
    for (const double n : {0.5, -0.5, 1.0, -1.0}) {
        IELens(&image, 20, 15, 30, 20, n, progress);
        EXPECT_EQ(RowBytes(image), before) << n;
    }
}

TEST(Lens, CentreShowsItsPixelRimDrawsFromFartherOutAndOutsideStays) {
    TIEBitmap image(61, 41, TIEPixelFormat::ie24RGB);
    for (int32_t y = 0; y < 41; ++y)
        for (int32_t x = 0; x < 61; ++x) image.SetPixels_ie24RGB(x, y, TRGB{uint8_t(x), uint8_t(y), 0});
    TIEBitmap original(&image);
    std::vector<int32_t> reports;
    TProgressRec progress;
    progress.fOnProgress = [&](void*, int32_t per) { reports.push_back(per); };
    IELens(&image, 30, 20, 40, 30, 1.5, progress);
    // Area: columns 10..49, rows 5..34.
    EXPECT_EQ(image.GetPixels_ie24RGB(30, 20).b, 30);
    EXPECT_EQ(image.GetPixels_ie24RGB(30, 20).g, 20);
    // Near the left rim on the centre row the ray is bent most: the pixel comes from a column well
    // away from its own, towards the centre (the centre is magnified).
    const TRGB rim = image.GetPixels_ie24RGB(13, 20);
    EXPECT_GT(rim.b, 15);
    EXPECT_LT(rim.b, 30);
    EXPECT_EQ(rim.g, 20);
    // Corners of the bounding rectangle lie outside the ellipse; outside the area nothing moves.
    for (const auto& [x, y] : {std::pair{10, 5}, std::pair{49, 34}, std::pair{0, 0}, std::pair{60, 40}, std::pair{50, 20}})
        EXPECT_EQ(image.GetPixels_ie24RGB(x, y), original.GetPixels_ie24RGB(x, y)) << x << "," << y;
    ASSERT_EQ(reports.size(), 40u);
    EXPECT_EQ(reports.front(), 2);
    EXPECT_EQ(reports.back(), 100);

    // A concave lens bends the other way: the rim pixel comes from farther out than itself.
    TIEBitmap concave(&original);
    IELens(&concave, 30, 20, 40, 30, -1.5, progress);
    EXPECT_EQ(concave.GetPixels_ie24RGB(30, 20), original.GetPixels_ie24RGB(30, 20));
    EXPECT_LT(concave.GetPixels_ie24RGB(13, 20).b, 13);
    EXPECT_EQ(concave.GetPixels_ie24RGB(13, 20).g, 20);

    // A lens over the corner is clipped; a concave lens pulls inwards.
    IELens(&image, 0, 0, 30, 30, -2.0, progress);
    IELens(&image, 60, 40, 200, 200, 3.0, progress);
}

TEST(Lens, RefractionIsFiniteOnTheRim) {
    for (const double n : {1.0, 1.5, -1.5, 4.0}) {
        double px = 1, py = 1;
        IELensRefract(px, py, n, 10, 5, 0, 5);  // on the rim: z = 0 and dx = 0
        EXPECT_TRUE(std::isfinite(px) && std::isfinite(py)) << n;
        EXPECT_EQ(px, 0);
        IELensRefract(px, py, n, 10, 5, 10, 0);
        EXPECT_TRUE(std::isfinite(px) && std::isfinite(py)) << n;
    }
}
