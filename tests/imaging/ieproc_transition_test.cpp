// Transition bitmaps of the processing component, drawn by the slide show's transition engine.
#include "imaging/processing/ieproc.h"

#include "imaging/container/iebitmap.h"
#include "platform/graphics/bitmap.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace imaging;

namespace {

using platform::TPixelFormat;

void Solid24(platform::TBitmap& b, int32_t w, int32_t h, uint8_t blue, uint8_t green, uint8_t red) {
    b.SetPixelFormat(TPixelFormat::pf24bit);
    b.SetSize(w, h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = b.ScanLine(y) + x * 3;
            p[0] = blue, p[1] = green, p[2] = red;
        }
}

const uint8_t* Pixel(platform::TBitmap& b, int32_t x, int32_t y) { return b.ScanLine(y) + x * 3; }

} // namespace

TEST(ProcTransition, OneBitStartIsCentredOnTheBackgroundAndFramesGoFromStartToEnd) {
    TRovodErProc proc;
    platform::TBitmap dest;
    EXPECT_THROW(proc.CreateTransitionBitmap(0.5f, &dest), EIEException);

    // A white 1-bit picture 10 x 10 into a 40 x 20 frame on a blue background (colour number).
    platform::TBitmap start, end;
    start.SetPixelFormat(TPixelFormat::pf1bit);
    start.SetSize(10, 10);
    for (int32_t y = 0; y < 10; ++y) std::memset(start.ScanLine(y), 0xFF, size_t(start.RowLength()));
    Solid24(end, 40, 20, 0, 200, 0);
    proc.PrepareTransitionBitmaps(&start, &end, 1, 40, 20, 0xFF0000, TResampleFilter::rfNone);
    ASSERT_EQ(start.PixelFormat(), TPixelFormat::pf24bit);
    ASSERT_EQ(start.Width(), 40);
    ASSERT_EQ(start.Height(), 20);
    // Not enlarged: the 10 x 10 picture sits at (15, 5).
    EXPECT_EQ(Pixel(start, 20, 10)[1], 255);
    EXPECT_EQ(Pixel(start, 14, 10)[0], 255);  // background blue
    EXPECT_EQ(Pixel(start, 14, 10)[1], 0);
    EXPECT_EQ(Pixel(start, 15, 5)[1], 255);

    proc.CreateTransitionBitmap(0.0f, &dest);
    ASSERT_EQ(dest.Width(), 40);
    EXPECT_EQ(std::memcmp(Pixel(dest, 20, 10), Pixel(start, 20, 10), 3), 0);
    proc.CreateTransitionBitmap(1.0f, &dest);
    EXPECT_EQ(Pixel(dest, 20, 10)[1], 200);
    EXPECT_EQ(Pixel(dest, 3, 3)[1], 200);
    // Halfway through a cross-fade (any number out of range), each channel is between the two.
    proc.PrepareTransitionBitmaps(&start, &end, 0, -1, -1, 0, TResampleFilter::rfNone);
    proc.CreateTransitionBitmap(0.5f, &dest);
    EXPECT_GT(Pixel(dest, 20, 10)[1], 200);
    EXPECT_LT(Pixel(dest, 20, 10)[1], 255);
    EXPECT_GT(Pixel(dest, 20, 10)[0], 100);  // white's blue fading to 0
}

TEST(ProcTransition, StretchSmallEnlargesThePicture) {
    TRovodErProc proc;
    platform::TBitmap start, end;
    Solid24(start, 10, 10, 0, 0, 250);
    Solid24(end, 30, 30, 0, 0, 0);
    proc.PrepareTransitionBitmapsEx(&start, &end, 5, 30, 30, true, 0, TResampleFilter::rfFastLinear);
    EXPECT_EQ(Pixel(start, 0, 0)[2], 250);
    EXPECT_EQ(Pixel(start, 29, 29)[2], 250);
}
