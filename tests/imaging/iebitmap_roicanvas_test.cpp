// Drawing into a bitmap through a region canvas, and drawing alpha values on an alpha channel.
#include "imaging/container/iebitmap.h"

#include "bitmapstorage.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "rgbfixtures.h"

#include <gtest/gtest.h>

using namespace imaging;

namespace {

class RegionCanvas : public BitmapStorageTest {};

// The region canvas draws in the bitmap's own coordinates, and the bitmap sees the drawing only when
// the canvas is freed; the bitmap's format and the pixels around the region stay.
TEST_F(RegionCanvas, DrawsInBitmapCoordinatesAndWritesBackWhenFreed) {
    for (BitmapStorage s : kEveryBitmapStorage) {
        SCOPED_TRACE(BitmapStorageName(s));
        TIEBitmap b;
        Prepare(b, s);
        Allocated(b, s, 12, 10, TIEPixelFormat::ie24RGB);
        const TRGB ground = RGB(10, 20, 30);
        for (int32_t y = 0; y < 10; ++y)
            for (int32_t x = 0; x < 12; ++x) b.SetPixels_ie24RGB(x, y, ground);
        {
            // Corners in any order: columns 3 .. 8, rows 2 .. 6.
            std::unique_ptr<platform::TIECanvas> canvas = b.CreateROICanvas({8, 6, 3, 2}, false, true);
            ASSERT_NE(canvas, nullptr);
            canvas->Brush().Color = 0x0000FF;  // red
            canvas->FillRect({5, 4, 20, 20});  // in the bitmap's coordinates, beyond the region too
            EXPECT_EQ(b.GetPixels_ie24RGB(6, 5), ground) << "not yet written back";
        }
        EXPECT_EQ(b.GetPixelFormat(), TIEPixelFormat::ie24RGB);
        EXPECT_EQ(b.GetLocation(), s == BitmapStorage::SystemBitmap ? TIELocation::ieTBitmap
                                   : s == BitmapStorage::File      ? TIELocation::ieFile
                                                                   : TIELocation::ieMemory);
        for (int32_t y = 0; y < 10; ++y)
            for (int32_t x = 0; x < 12; ++x) {
                const bool drawn = x >= 5 && x <= 8 && y >= 4 && y <= 6;
                ASSERT_EQ(b.GetPixels_ie24RGB(x, y), drawn ? RGB(255, 0, 0) : ground) << x << "," << y;
            }
    }
}

// On first use the alpha value setter makes the image 8-bit grey in a system bitmap; then the pen
// and the brush draw the value given.
TEST(CanvasAlpha, PenAndBrushDrawTheAlphaValue) {
    TIEBitmap b(8, 6, TIEPixelFormat::ie24RGB);
    b.Fill(0);
    EXPECT_EQ(b.GetCanvasCurrentAlpha(), -1);
    b.SetCanvasCurrentAlpha(128);
    EXPECT_EQ(b.GetCanvasCurrentAlpha(), 128);
    EXPECT_EQ(b.GetPixelFormat(), TIEPixelFormat::ie8g);
    EXPECT_EQ(b.GetLocation(), TIELocation::ieTBitmap);
    platform::TCanvas* canvas = b.Canvas();
    ASSERT_NE(canvas, nullptr);
    canvas->FillRect({1, 1, 4, 3});
    b.SetCanvasCurrentAlpha(77);
    canvas->MoveTo(0, 5);
    canvas->LineTo(8, 5);
    for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 8; ++x) {
            const int expected = y == 5 ? 77 : (x >= 1 && x < 4 && y >= 1 && y < 3) ? 128 : 0;
            ASSERT_EQ(b.GetPixels_ie8(x, y), expected) << x << "," << y;
        }
}

} // namespace
