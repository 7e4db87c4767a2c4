// Transition bitmaps of the processing component, drawn by the slide show's transition engine.
#include "imaging/processing/ieproc.h"

#include "imaging/container/iebitmap.h"
#include "platform/graphics/bitmap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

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
    proc.PrepareTransitionBitmapsEx(&start, &end, 5, {}, {}, true, 30, 30, true, 0, TResampleFilter::rfFastLinear);
    EXPECT_EQ(Pixel(start, 0, 0)[2], 250);
    EXPECT_EQ(Pixel(start, 29, 29)[2], 250);
}

namespace {

// A picture whose pixel (x, y) tells where it came from: red 5x, green 5y, blue 100.
void Coordinates(platform::TBitmap& b, int32_t w, int32_t h) {
    b.SetPixelFormat(TPixelFormat::pf24bit);
    b.SetSize(w, h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = b.ScanLine(y) + x * 3;
            p[0] = 100, p[1] = uint8_t(5 * y), p[2] = uint8_t(5 * x);
        }
}

// Where frame pixel (x, y) was taken from, read back from its colour.
std::pair<int, int> Source(platform::TBitmap& frame, int32_t x, int32_t y) {
    const uint8_t* p = Pixel(frame, x, y);
    EXPECT_EQ(p[0], 100);
    return {p[2] / 5, p[1] / 5};
}

} // namespace

// The frames move over the full-size picture from one rectangle to the other, scaled to the frame.
TEST(ProcTransition, PanAndZoomMovesFromTheStartRectangleToTheEndRectangle) {
    TRovodErProc proc;
    platform::TBitmap start, unused, frame;
    Coordinates(start, 40, 40);
    proc.PrepareTransitionBitmapsEx(&start, &unused, platform::iettPanZoom, {0, 0, 10, 10}, {20, 20, 40, 40}, false,
                                    10, 10, false, 0, TResampleFilter::rfNone);
    EXPECT_EQ(start.Width(), 10) << "only the start bitmap is brought to the frame size";
    EXPECT_EQ(unused.Width(), 0) << "the end bitmap is not used";
    struct Case {
        float progress;
        std::pair<int, int> at00, at99, at50;
    };
    // The rectangle at the middle is (10, 10)-(25, 25): 1.5 pixels of the picture per frame pixel.
    for (const Case& c : {Case{0.0f, {0, 0}, {9, 9}, {5, 0}}, Case{0.5f, {10, 10}, {23, 23}, {17, 10}},
                          Case{1.0f, {20, 20}, {38, 38}, {30, 20}}}) {
        SCOPED_TRACE(c.progress);
        proc.CreateTransitionBitmap(c.progress, &frame);
        ASSERT_EQ(frame.Width(), 10);
        ASSERT_EQ(frame.Height(), 10);
        EXPECT_EQ(Source(frame, 0, 0), c.at00);
        EXPECT_EQ(Source(frame, 9, 9), c.at99);
        EXPECT_EQ(Source(frame, 5, 0), c.at50);
    }
}

// With the aspect kept, a rectangle becomes the one of the frame's aspect that covers it; empty
// rectangles stand for the whole picture.
TEST(ProcTransition, PanAndZoomRectanglesTakeTheFramesAspect) {
    platform::TBitmap start, unused, frame;
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        TRovodErProc proc;
        Coordinates(start, 40, 40);
        proc.PrepareTransitionBitmapsEx(&start, &unused, platform::iettPanZoom, {}, {10, 10, 20, 20}, keep, 20, 10,
                                        false, 0, TResampleFilter::rfNone);
        if (!keep) {
            proc.CreateTransitionBitmap(0.0f, &frame);
            EXPECT_EQ(Source(frame, 19, 9), std::make_pair(38, 36)) << "the whole picture";
        }
        proc.CreateTransitionBitmap(1.0f, &frame);
        // Kept: (5, 10)-(25, 20), one picture pixel per frame pixel; not kept: half a pixel across.
        EXPECT_EQ(Source(frame, 0, 0), std::make_pair(keep ? 5 : 10, 10));
        EXPECT_EQ(Source(frame, 19, 9), std::make_pair(keep ? 24 : 19, 19));
    }
}

// The middle frame of each timing curve: the start rectangle's left edge moves 30 pixels.
TEST(ProcTransition, TimingShapesTheProgress) {
    struct Case {
        platform::TIETransitionTiming timing;
        int left;  // 30 x the curve's value at 0.5, truncated
    };
    // Exponential: (e^2 - 1) / (e^4 - 1) = 0.1192; logarithmic: ln(1 + (e^4 - 1) / 2) / 4 = 0.8313.
    for (const Case& c : {Case{platform::TIETransitionTiming::iettLinear, 15},
                          Case{platform::TIETransitionTiming::iettExponential, 3},
                          Case{platform::TIETransitionTiming::iettLogarithmic, 24}}) {
        SCOPED_TRACE(int(c.timing));
        TRovodErProc proc;
        platform::TBitmap start, unused, frame;
        Coordinates(start, 40, 40);
        proc.PrepareTransitionBitmapsEx(&start, &unused, platform::iettPanZoom, {0, 0, 10, 10}, {30, 30, 40, 40},
                                        false, 10, 10, false, 0, TResampleFilter::rfNone, c.timing);
        proc.CreateTransitionBitmap(0.5f, &frame);
        EXPECT_EQ(Source(frame, 0, 0), std::make_pair(c.left, c.left));
        proc.CreateTransitionBitmap(1.0f, &frame);
        EXPECT_EQ(Source(frame, 0, 0), std::make_pair(30, 30)) << "every curve ends at the end";
    }
    EXPECT_NEAR(platform::TransitionTimingProgress(platform::TIETransitionTiming::iettExponential, 0.5), 0.11920, 1e-5);
    EXPECT_NEAR(platform::TransitionTimingProgress(platform::TIETransitionTiming::iettLogarithmic, 0.5), 0.83125, 1e-5);
}

// Effects through the background pass through the colour given, or the component's own for -1.
TEST(ProcTransition, FadeThroughTheBackgroundUsesTheBackgroundColour) {
    TRovodErProc proc;
    proc.SetBackground(0x00C000);  // green
    const struct {
        platform::TColor given;
        uint8_t blue, green, red;
    } cases[] = {{0xFF0000, 255, 0, 0}, {TRovodErProc::kTransitionBackground, 0, 192, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        platform::TBitmap start, end, dest;
        Solid24(start, 20, 10, 200, 200, 200);
        Solid24(end, 20, 10, 100, 100, 100);
        proc.PrepareTransitionBitmaps(&start, &end, 2, 20, 10, c.given, TResampleFilter::rfNone);  // 2: fade through
        proc.CreateTransitionBitmap(0.5f, &dest);  // the middle: all background
        const uint8_t* p = Pixel(dest, 10, 5);
        EXPECT_EQ(p[0], c.blue);
        EXPECT_EQ(p[1], c.green);
        EXPECT_EQ(p[2], c.red);
    }
}
