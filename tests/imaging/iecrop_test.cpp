/*
 * Exercises cropping to a given rectangle and two automatic crops that search for the content's
 * box themselves. The fixture owns an image, attaches it to the processing component and watches
 * three things: the pixels, the undo list and the finish notifications. Gradient pictures encode
 * each pixel's origin in its colour, so a shifted result shows up. Rectangles are inclusive on all
 * sides, and requests that would leave nothing to crop must have no side effect at all.
 */
#include "imaging/processing/iecrop.h"

#include "imaging/container/iebitmap.h"
#include "imaging/processing/iepixmath.h"
#include "imaging/processing/ieproc.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace imaging;

namespace {

constexpr TRGB kBlack = IEMakeRGB(0, 0, 0);
// Right and bottom lie before left and top, so this inclusive box is empty: the answer when
// nothing was computed.
constexpr TRect kNoBox{0, 0, -1, -1};

// Pixel (x, y) of the gradient images: every pixel tells where it came from.
TRGB Gradient(int32_t x, int32_t y) { return IEMakeRGB(static_cast<uint8_t>(10 * x), static_cast<uint8_t>(10 * y), 7); }

// A component with undo on, attached to its own image, counting finish notifications.
class CropTest : public ::testing::Test {
protected:
    // Starts a case from scratch and can be called repeatedly within one test, which the table
    // loops depend on.
    void Attach(int32_t w, int32_t h, TIEPixelFormat f = TIEPixelFormat::ie24RGB) {
        image = std::make_unique<TIEBitmap>(w, h, f);
        image->Fill(0);
        proc.SetAttachedIEBitmap(image.get());
        proc.SetAutoUndo(true);
        proc.OnFinishWork = [this](void*) { ++finished; };
        // Undo list and counter are reset last, so whatever attaching and switching on undo caused
        // is not counted against the test.
        proc.ClearAllUndo();
        finished = 0;
    }
    void AttachGradient(int32_t w, int32_t h) {
        Attach(w, h);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) image->SetPixels(x, y, Gradient(x, y));
    }
    // The image as rows of "r,g,b" texts, to compare a whole result at once.
    std::vector<std::string> Rows() {
        std::vector<std::string> rows;
        for (int32_t y = 0; y < image->GetHeight(); ++y) {
            std::string row;
            for (int32_t x = 0; x < image->GetWidth(); ++x) {
                const TRGB p = image->GetPixels(x, y);
                row += std::to_string(p.r) + "," + std::to_string(p.g) + "," + std::to_string(p.b) + " ";
            }
            rows.push_back(row);
        }
        return rows;
    }
    // Compares contents and side effects. It holds only if nothing else has run on the component
    // since Attach, which is where both counts were set to zero.
    void ExpectUnchanged(const std::vector<std::string>& before) {
        EXPECT_EQ(Rows(), before);
        EXPECT_EQ(proc.GetUndoCount(), 0);
        EXPECT_EQ(finished, 0);
    }

    // Declared before the component, so it is destroyed after it and the attached pointer stays
    // valid during the component's destruction.
    std::unique_ptr<TIEBitmap> image;
    TRovodErProc proc;
    int finished = 0;
};

} // namespace

TEST_F(CropTest, CropKeepsTheInclusiveRectangleAndZeroesWhatLiesOutsideTheImage) {
    struct Case {
        TRect rect;
        int32_t width, height;
        // Pixel of the result -> source pixel, or (-1, -1) for a pixel outside the source.
        int32_t x, y, srcX, srcY;
    };
    // The 6 x 6 source covers 0 to 5. For {4, 3, 7, 6} the size is 7 - 4 + 1 = 4 each way; result
    // pixel (1, 2) is source (5, 5), while (2, 0) would be column 6 and is therefore outside. With
    // negative corners {-2, -1, 1, 1}, result (3, 2) is source (1, 1).
    const Case cases[] = {
        {{1, 2, 3, 4}, 3, 3, 0, 0, 1, 2},        {{1, 2, 3, 4}, 3, 3, 2, 2, 3, 4},
        {{5, 0, 5, 5}, 1, 6, 0, 5, 5, 5},        {{4, 3, 4, 3}, 1, 1, 0, 0, 4, 3},
        {{0, 0, 7, 5}, 8, 6, 5, 5, 5, 5},        {{0, 0, 7, 5}, 8, 6, 6, 0, -1, -1},        {{4, 3, 7, 6}, 4, 4, 1, 2, 5, 5},  // reaches beyond the image
        {{4, 3, 7, 6}, 4, 4, 2, 0, -1, -1},      {{6, 6, 7, 7}, 2, 2, 0, 0, -1, -1},      {{-2, -1, 1, 1}, 4, 3, 0, 0, -1, -1},
        {{-2, -1, 1, 1}, 4, 3, 3, 2, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rect.Left) + "," + std::to_string(c.rect.Top) + "," +
                     std::to_string(c.rect.Right) + "," + std::to_string(c.rect.Bottom));
        // The previous crop changed the image's size, so each case needs a new one.
        AttachGradient(6, 6);
        proc.Crop(c.rect);
        ASSERT_EQ(image->GetWidth(), c.width);
        ASSERT_EQ(image->GetHeight(), c.height);
        // The gradient's blue is 7 throughout, so even its pixel (0, 0) differs from the zeroes
        // filled in beyond the edge.
        EXPECT_EQ(image->GetPixels(c.x, c.y), c.srcX < 0 ? kBlack : Gradient(c.srcX, c.srcY));
        EXPECT_EQ(finished, 1);
    }
}

TEST_F(CropTest, CropOfTheWholeImageOrOfAnInvertedRectangleDoesNothing) {
    // On a 6 x 5 image: the whole picture, right just before left, bottom just before top, and
    // both inverted.
    const TRect rects[] = {{0, 0, 5, 4}, {3, 1, 2, 4}, {1, 3, 4, 2}, {5, 4, 0, 0}};
    for (const TRect& r : rects) {
        AttachGradient(6, 5);
        const auto before = Rows();
        proc.Crop(r.Left, r.Top, r.Right, r.Bottom);
        ExpectUnchanged(before);
    }
}

TEST_F(CropTest, CropSavesACaptionedUndoEntryThatRestoresTheImage) {
    AttachGradient(6, 5);
    const auto before = Rows();
    proc.Crop(1, 2, 3, 4);
    // An assertion that stops the test, since the caption of entry 0 and the undo both need an
    // entry to exist.
    ASSERT_EQ(proc.GetUndoCount(), 1);
    EXPECT_EQ(proc.GetUndoCaptions(0), "Crop 1, 2, 3, 4");
    proc.Undo();
    EXPECT_EQ(Rows(), before);
}

TEST_F(CropTest, CropKeepsThePaletteAndCropsTheAlphaChannelAlongside) {
    Attach(5, 4, TIEPixelFormat::ie8p);
    image->SetPalette(3, IEMakeRGB(200, 100, 50));
    image->SetPixels_ie8(2, 1, 3);
    // The values encode the position: after the crop, (0, 0) holds 10 * 1 + 1 = 11 from (1, 1),
    // and (2, 1) holds 10 * 3 + 2 = 32 from (3, 2).
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 5; ++x) image->SetAlpha(x, y, static_cast<uint8_t>(10 * x + y));
    proc.Crop(1, 1, 3, 2);
    ASSERT_EQ(image->GetWidth(), 3);
    ASSERT_EQ(image->GetHeight(), 2);
    EXPECT_EQ(image->GetPixelFormat(), TIEPixelFormat::ie8p);
    EXPECT_EQ(image->GetPixels(1, 0), IEMakeRGB(200, 100, 50));
    ASSERT_TRUE(image->HasAlphaChannel());
    EXPECT_EQ(image->GetAlphaChannel()->GetWidth(), 3);
    EXPECT_EQ(image->GetAlphaChannel()->GetHeight(), 2);
    EXPECT_EQ(image->GetAlpha(0, 0), 11);
    EXPECT_EQ(image->GetAlpha(2, 1), 32);
    // Beyond the left edge the alpha channel stays aligned with the pixels and is transparent.
    proc.Crop(-1, 0, 2, 1);
    // The rectangle starts one column left of the image, so everything moves right by one: the
    // alpha 11 goes from column 0 to 1 and the palette pixel from column 1 to 2.
    ASSERT_EQ(image->GetAlphaChannel()->GetWidth(), 4);
    EXPECT_EQ(image->GetAlpha(0, 0), 0);
    EXPECT_EQ(image->GetAlpha(1, 0), 11);
    EXPECT_EQ(image->GetPixels(2, 0), IEMakeRGB(200, 100, 50));
}

TEST_F(CropTest, AutoCropFindsTheBoxOfWhatDiffersChannelByChannel) {
    struct Case {
        const char* name;
        std::vector<std::pair<TIEPoint, TRGB>> pixels;  // on a black 8 x 6 image
        int32_t tolerance;
        TRect box;
    };
    // A pixel counts as content once a single channel differs by more than the tolerance: 20 is
    // background, 21 is not, and 15 in all three channels still is, although the sum is 45. With
    // -1 even a difference of 0 is enough. In the lower-rows case the top comes from (4, 1), the
    // left from (1, 3) and the right from (6, 4), so a search that stops at the first row with
    // content fails.
    const Case cases[] = {
        {"one pixel", {{{5, 3}, IEMakeRGB(255, 255, 255)}}, 20, {5, 3, 5, 3}},
        {"exactly the tolerance in one channel is background",
         {{{2, 2}, IEMakeRGB(20, 20, 0)}, {{6, 4}, IEMakeRGB(0, 0, 21)}},
         20,
         {6, 4, 6, 4}},
        {"channels are not summed", {{{1, 1}, IEMakeRGB(15, 15, 15)}, {{3, 2}, IEMakeRGB(0, 21, 0)}}, 20, {3, 2, 3, 2}},
        {"left and right from lower rows",
         {{{4, 1}, IEMakeRGB(99, 0, 0)}, {{1, 3}, IEMakeRGB(99, 0, 0)}, {{6, 4}, IEMakeRGB(99, 0, 0)}},
         20,
         {1, 1, 6, 4}},
        {"negative tolerance: everything differs", {}, -1, {0, 0, 7, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Attach(8, 6);
        for (const auto& [pt, colour] : c.pixels) image->SetPixels(pt.X, pt.Y, colour);
        // First only the box is asked for, and the width must stay 8; the second call crops. The
        // order matters, as the search after a crop would see a smaller image.
        EXPECT_EQ(proc.AutoCrop(c.tolerance, kBlack, false), c.box);
        EXPECT_EQ(image->GetWidth(), 8);
        EXPECT_EQ(proc.AutoCrop(c.tolerance, kBlack, true), c.box);
        EXPECT_EQ(image->GetWidth(), c.box.Right - c.box.Left + 1);
        EXPECT_EQ(image->GetHeight(), c.box.Bottom - c.box.Top + 1);
    }
}

TEST_F(CropTest, AutoCropOfAnImageThatIsAllBackgroundKeepsTheImage) {
    // A night photo: every channel at most 20 from black.
    Attach(8, 6);
    for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 8; ++x)
            image->SetPixels(x, y, IEMakeRGB(static_cast<uint8_t>(x * 2), static_cast<uint8_t>(20 - y), 3));
    const auto before = Rows();
    // The largest red is 14 and the largest green 20, so no pixel exceeds the tolerance. The
    // returned box is still a column one pixel wide, and applying it would cut the photo down to
    // its first column.
    EXPECT_EQ(proc.AutoCrop(20, platform::TColor{0}, true), (TRect{0, 0, 0, 5}));
    ExpectUnchanged(before);
}

TEST_F(CropTest, AutoCropReadsEveryPixelFormatAsRgb) {
    struct Case {
        TIEPixelFormat format;
        TRGB background;
    };
    // The picture uses black and white alone, which one bit per pixel can also hold.
    const Case cases[] = {
        {TIEPixelFormat::ie1g, kBlack},
        {TIEPixelFormat::ie8g, kBlack},
        {TIEPixelFormat::ie48RGB, kBlack},
        {TIEPixelFormat::ie32RGB, kBlack},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.format));
        Attach(7, 5, c.format);
        image->SetPixels(2, 1, IEMakeRGB(255, 255, 255));
        image->SetPixels(4, 3, IEMakeRGB(255, 255, 255));
        EXPECT_EQ(proc.AutoCrop(20, c.background, true), (TRect{2, 1, 4, 3}));
        EXPECT_EQ(image->GetPixelFormat(), c.format);
        // The box starts at (2, 1): the first white pixel lands on (0, 0), and (1, 1) comes from
        // the black (3, 2).
        EXPECT_EQ(image->GetPixels(0, 0), IEMakeRGB(255, 255, 255));
        EXPECT_EQ(image->GetPixels(1, 1), kBlack);
    }
}

TEST_F(CropTest, AutoCrop2FindsTheBoxInsideTheBorderFromTheBrightnessProfiles) {
    struct Case {
        const char* name;
        uint8_t border, inside;
        double rate;
        TRect box;
        // False means that the image must stay as it was although cropping is requested, both for
        // a box covering everything and for an inverted one.
        bool cropped;
    };
    // A 6 x 6 image: a one-pixel frame of `border` round a 4 x 4 square of `inside`.
    const Case cases[] = {
        {"dark frame", 0, 90, 1.0, {1, 1, 4, 4}, true},
        {"uniform image is kept whole", 90, 90, 2.0, {0, 0, 5, 5}, false},
        {"profile never near its mean: inverted box", 0, 90, 2.0, {5, 5, 0, 0}, false},
        {"all black: inverted box", 0, 0, 1.0, {5, 5, 0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Attach(6, 6);
        image->Fill(c.border);
        for (int32_t y = 1; y <= 4; ++y)
            for (int32_t x = 1; x <= 4; ++x) image->SetPixels(x, y, IEMakeRGB(c.inside, c.inside, c.inside));
        const auto before = Rows();
        EXPECT_EQ(proc.AutoCrop2(c.rate, true), c.box);
        if (c.cropped) {
            EXPECT_EQ(image->GetWidth(), 4);
            EXPECT_EQ(image->GetPixels(0, 0), IEMakeRGB(c.inside, c.inside, c.inside));
        } else {
            ExpectUnchanged(before);
        }
    }
}

TEST_F(CropTest, NothingIsComputedWithoutImageOrWithABorderRateNotAboveZero) {
    AttachGradient(6, 5);
    const auto before = Rows();
    // The image is still attached here, so the refusal comes from the rate alone; 0 is refused as
    // well as negative values.
    EXPECT_EQ(proc.AutoCrop2(0, true), kNoBox);
    EXPECT_EQ(proc.AutoCrop2(-1.5, true), kNoBox);
    ExpectUnchanged(before);
    // Detaching leaves the image with the fixture, so its width can still be read after the calls
    // below.
    proc.SetAttachedIEBitmap(nullptr);
    EXPECT_EQ(proc.AutoCrop(20, kBlack, true), kNoBox);
    EXPECT_EQ(proc.AutoCrop2(2.0, true), kNoBox);
    proc.Crop(1, 1, 2, 2);
    EXPECT_EQ(image->GetWidth(), 6);
}
