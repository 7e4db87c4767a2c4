// Rotation, flip and canvas size through the processing component.
#include "imaging/processing/ieproc.h"

#include "bitmappattern.h"
#include "imaging/container/iebitmap.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace imaging;

namespace {

using H = TIEHAlign;
using V = TIEVAlign;

// A component with undo on, on a 4 x 3 picture whose pixel (x, y) holds 10 + 10 y + x in every
// channel, on a background of 200.
class ProcRotateTest : public ::testing::Test {
protected:
    // Tests also call this themselves to start each case from a fresh picture, so everything a
    // case may change in the picture has to be rebuilt here.
    void SetUp() override {
        image = std::make_unique<TIEBitmap>(4, 3, TIEPixelFormat::ie24RGB);
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 4; ++x) {
                // The values run from 10 to 33 without repeats and never reach 200, so a misplaced
                // pixel can't pass for another or for background.
                const auto v = static_cast<uint8_t>(10 + 10 * y + x);
                image->SetPixels_ie24RGB(x, y, TRGB{v, v, v});
            }
        proc.SetAttachedIEBitmap(image.get());
        proc.SetAutoUndo(true);
        // 0xC8 is 200 in all three bytes, so the byte order of the colour doesn't matter.
        proc.SetBackground(0xC8C8C8);
    }
    // Reading green alone is enough while all channels are equal.
    int Value(int32_t x, int32_t y) { return image->GetPixels_ie24RGB(x, y).g; }

    // Declared before the component so that it is destroyed after it: the component holds only a
    // raw pointer to the picture.
    std::unique_ptr<TIEBitmap> image;
    TRovodErProc proc;
};

} // namespace

TEST_F(ProcRotateTest, CanvasResizePlacesThePictureByEachAlignment) {
    // Growing to 8 x 7 puts the old picture at these offsets; shrinking to 2 x 1 keeps the part
    // that starts at these columns and rows of the old picture.
    struct Case {
        H h;
        V v;
        int32_t growX, growY, keepX, keepY;
    };
    // Growing adds 4 columns and 4 rows, so centring shifts by 2 and right or bottom by 4.
    // Shrinking drops 2 of each, so centring skips 1 and right or bottom skips 2.
    const Case cases[] = {
        {H::iehLeft, V::ievTop, 0, 0, 0, 0},      {H::iehCenter, V::ievTop, 2, 0, 1, 0},
        {H::iehRight, V::ievTop, 4, 0, 2, 0},     {H::iehLeft, V::ievCenter, 0, 2, 0, 1},
        {H::iehCenter, V::ievCenter, 2, 2, 1, 1}, {H::iehRight, V::ievCenter, 4, 2, 2, 1},
        {H::iehLeft, V::ievBottom, 0, 4, 0, 2},   {H::iehCenter, V::ievBottom, 2, 4, 1, 2},
        {H::iehRight, V::ievBottom, 4, 4, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.h)) + "/" + std::to_string(static_cast<int>(c.v)));
        // ImageResize changes the attached picture itself, so each half of a case needs a new 4 x
        // 3 one.
        SetUp();
        proc.ImageResize(8, 7, c.h, c.v, 100);
        ASSERT_EQ(image->GetWidth(), 8);
        ASSERT_EQ(image->GetHeight(), 7);
        TIEBitmap* alpha = image->AlphaChannelOpt();
        // The last argument, 100, is the alpha of the added area. The picture had no alpha
        // channel, so the resize must create one, with the old pixels at 255.
        ASSERT_NE(alpha, nullptr);
        for (int32_t y = 0; y < 7; ++y)
            for (int32_t x = 0; x < 8; ++x) {
                // Maps a new pixel back to the old picture. For right and centre the offsets are 4
                // and 2, so (5,3) comes from (1,1) and holds 21.
                const int32_t ox = x - c.growX, oy = y - c.growY;
                const bool old = ox >= 0 && ox < 4 && oy >= 0 && oy < 3;
                EXPECT_EQ(Value(x, y), old ? 10 + 10 * oy + ox : 200) << x << "," << y;
                EXPECT_EQ(alpha->GetPixels_ie8(x, y), old ? 255 : 100) << x << "," << y;
            }
        EXPECT_EQ(proc.GetUndoCaptions(0), "ImageResize 8,7");

        SetUp();
        proc.ImageResize(2, 1, c.h, c.v, 255);
        ASSERT_EQ(image->GetWidth(), 2);
        ASSERT_EQ(image->GetHeight(), 1);
        // With alpha 255 no alpha channel is made.
        EXPECT_EQ(image->AlphaChannelOpt(), nullptr);
        // For centre and centre the kept part starts at (1,1), so the two pixels are 21 and 22.
        EXPECT_EQ(Value(0, 0), 10 + 10 * c.keepY + c.keepX);
        EXPECT_EQ(Value(1, 0), 10 + 10 * c.keepY + c.keepX + 1);
    }
}

TEST_F(ProcRotateTest, EachOperationIsUndoneToThePictureBefore) {
    struct Case {
        std::string caption;
        std::function<void(TRovodErProc&)> run;
    };
    // The caption doubles as the expected undo text: angles carry two decimals, sizes are the new
    // width and height. The third case goes through the overload of Rotate that takes an extra
    // bool.
    const Case cases[] = {
        {"Rotate 30.00", [](TRovodErProc& p) { p.Rotate(30, TIEAntialiasMode::ierBicubic, TRovodErProc::kUseBackground); }},
        {"Rotate -12.50", [](TRovodErProc& p) { p.Rotate(-12.5, TIEAntialiasMode::ierFast, 0); }},
        {"Rotate 90.00", [](TRovodErProc& p) { p.Rotate(90, false, TIEAntialiasMode::ierBicubic, 0); }},
        {"Flip H", [](TRovodErProc& p) { p.Flip(TFlipDir::fdHorizontal); }},
        {"Flip V", [](TRovodErProc& p) { p.Flip(TFlipDir::fdVertical); }},
        {"ImageResize 12,3", [](TRovodErProc& p) { p.ImageResize(12, 3, H::iehCenter, V::ievTop, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        SetUp();
        const std::vector<uint8_t> before = RowBytes(*image);
        int finished = 0;
        proc.OnFinishWork = [&](void*) { ++finished; };
        c.run(proc);
        // Checked before Undo, so only the operation's own notification is counted.
        EXPECT_EQ(finished, 1);
        EXPECT_NE(RowBytes(*image), before);
        ASSERT_EQ(proc.GetUndoCount(), 1);
        EXPECT_EQ(proc.GetUndoCaptions(0), c.caption);
        proc.Undo();
        // Rotation and resizing can change the dimensions, so these must be back before the bytes
        // are compared.
        ASSERT_EQ(image->GetWidth(), 4);
        ASSERT_EQ(image->GetHeight(), 3);
        EXPECT_EQ(RowBytes(*image), before);
        // An alpha channel added by the operation has to go with the undo too.
        EXPECT_EQ(image->AlphaChannelOpt(), nullptr);
    }
}

// An angle of 0, the present size and a width of 0 must each return early, before an undo step is
// saved or OnFinishWork is called.
TEST_F(ProcRotateTest, NothingToDoLeavesNoUndoAndNoNotification) {
    int finished = 0;
    proc.OnFinishWork = [&](void*) { ++finished; };
    proc.Rotate(0, TIEAntialiasMode::ierBicubic, 0);
    proc.ImageResize(4, 3, H::iehCenter, V::ievCenter, 0);
    proc.ImageResize(0, 9, H::iehCenter, V::ievCenter, 0);
    EXPECT_EQ(finished, 0);
    EXPECT_EQ(proc.GetUndoCount(), 0);
    EXPECT_EQ(image->GetWidth(), 4);
    EXPECT_EQ(image->AlphaChannelOpt(), nullptr);
}

TEST_F(ProcRotateTest, RotationCornersTakeTheComponentsBackgroundByDefault) {
    // The picture stays in the top left corner of the larger canvas, so (0,0) is still 10 and must
    // turn into background when rotated.
    proc.ImageResize(40, 30, H::iehLeft, V::ievTop, 255);
    proc.Rotate(30, TIEAntialiasMode::ierBilinear, TRovodErProc::kUseBackground);
    EXPECT_EQ(Value(0, 0), 200);
    // An explicit colour takes the place of the component's background. Green is the middle byte,
    // so it reads the same in either byte order.
    proc.Rotate(20, TIEAntialiasMode::ierFast, 0x00FF00);
    // The whole pixel is compared, since Value would not show a wrong red or blue.
    EXPECT_EQ(image->GetPixels_ie24RGB(0, 0), (TRGB{0, 255, 0}));
}
