// Clearing a zone of the Fourier spectrum through the processing component: the zone is chosen on
// the spectrum as shown (of a copy about a third of the picture's size, at least 128 wide) and
// scaled to the transform of the picture itself.
#include "imaging/processing/iefft.h"
#include "imaging/processing/iefftdisplay.h"

#include "imaging/container/iebitmap.h"
#include "imaging/processing/ieproc.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <vector>

using namespace imaging;

namespace {

std::unique_ptr<TIEBitmap> Picture(int32_t w, int32_t h) {
    auto b = std::make_unique<TIEBitmap>(w, h, TIEPixelFormat::ie24RGB);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            b->SetPixels_ie24RGB(x, y, TRGB{uint8_t((x * 37 + y * 11) % 256), uint8_t((x * x + 3 * y) % 256),
                                            uint8_t(((x / 4 + y / 4) % 2) * 200 + 20)});
    return b;
}

std::vector<uint8_t> Pixels(TIEBitmap& b) {
    std::vector<uint8_t> out;
    for (int32_t y = 0; y < b.GetHeight(); ++y)
        for (int32_t x = 0; x < b.GetWidth(); ++x) {
            const TRGB p = b.GetPixels_ie24RGB(x, y);
            out.insert(out.end(), {p.r, p.g, p.b});
        }
    return out;
}

// The picture transformed, the zone (x1, y1)-(x2, y2) of its own transform cleared, transformed back.
std::vector<uint8_t> ClearedByHand(TIEBitmap& source, int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool grey) {
    TIEFtImage ft;
    ft.BuildFT(&source, grey ? TIEFtImageType::ieitGrayscale : TIEFtImageType::ieitRGB);
    ft.ClearZone(x1, y1, x2, y2, 0, 0);
    TIEBitmap back;
    ft.BuildBitmap(&back);
    return Pixels(back);
}

} // namespace

TEST(FTClearZone, ShownSpectrumScale) {
    struct Case {
        int32_t w, h, fftn, side;
        double scale;
    };
    // 300 x 200 is shown from 128 x 85 (side 128) and transformed at 512: a factor of 4.
    for (const Case c : {Case{300, 200, 512, 128, 4.0}, Case{900, 600, 1024, 512, 2.0}, Case{40, 30, 64, 128, 0.5},
                         Case{600, 900, 1024, 512, 2.0}, Case{5, 5, 8, 128, 0.0625}}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        EXPECT_EQ(IEFTDisplaySide(c.w, c.h), c.side);
        EXPECT_DOUBLE_EQ(IEFTDisplayScale(c.w, c.h, c.fftn), c.scale);
    }
}

TEST(FTClearZone, TheShownZoneIsScaledToThePicturesTransform) {
    struct Case {
        const char* name;
        int32_t w, h;
        int32_t tx1, ty1, tx2, ty2;  // on the shown spectrum
        int32_t x1, y1, x2, y2;      // on the picture's own transform
        bool grey;
    };
    const Case cases[] = {
        // 40 x 30: transform 64, shown 128, factor 0.5; Trunc toward zero.
        {"centre, colour", 40, 30, 60, 60, 67, 67, 30, 30, 33, 33, false},
        {"centre, grey", 40, 30, 60, 60, 67, 67, 30, 30, 33, 33, true},
        {"odd bounds truncate", 40, 30, 63, 1, 65, 127, 31, 0, 32, 63, false},
        // a negative bound truncates toward zero: -1 x 0.5 is the column 0
        {"negative start", 40, 30, -1, -3, 10, 10, 0, -1, 5, 5, false},
        {"beyond the spectrum", 40, 30, 200, 200, 300, 300, 100, 100, 150, 150, false},
        // 9 x 300: transform 512, shown from 3 x 128 at 128, factor 4
        {"tall picture", 9, 300, 30, 31, 33, 40, 120, 124, 132, 160, true},
        // bounds whose scaled value leaves the 32-bit range are held to it: the whole spectrum
        {"far bounds", 9, 300, -2000000000, -2000000000, 2000000000, 2000000000, INT32_MIN, INT32_MIN, INT32_MAX,
         INT32_MAX, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = Picture(c.w, c.h);
        const auto original = std::make_unique<TIEBitmap>(image.get());
        auto proc = TRovodErProc::CreateFromBitmap(image.get());
        proc->FTClearZone(c.tx1, c.ty1, c.tx2, c.ty2, c.grey);
        EXPECT_EQ(Pixels(*image), ClearedByHand(*original, c.x1, c.y1, c.x2, c.y2, c.grey));
        if (c.grey) {
            const TRGB p = image->GetPixels_ie24RGB(c.w / 2, c.h / 2);
            EXPECT_TRUE(p.r == p.g && p.g == p.b);
        }
    }
}

TEST(FTClearZone, TheWholeSpectrumClearedLeavesBlack) {
    auto image = Picture(40, 30);
    auto proc = TRovodErProc::CreateFromBitmap(image.get());
    proc->FTClearZone(0, 0, 127, 127, false);
    EXPECT_EQ(Pixels(*image), std::vector<uint8_t>(size_t(40 * 30 * 3), 0));
}

TEST(FTClearZone, UndoAndPicturesTooSmallToTransform) {
    auto image = Picture(20, 12);
    const auto before = Pixels(*image);
    auto proc = TRovodErProc::CreateFromBitmap(image.get());
    proc->SetAutoUndo(true);
    proc->FTClearZone(50, 50, 70, 70, false);
    EXPECT_NE(Pixels(*image), before);
    ASSERT_EQ(proc->GetUndoCount(), 1);
    EXPECT_EQ(proc->GetUndoCaptions(0), "FTClearZone");
    proc->Undo();
    EXPECT_EQ(Pixels(*image), before);

    // A picture of at most 2 x 2 pixels has no transform (its side would be 1 or 2): it keeps its
    // pixels rather than coming back black.
    for (const auto& [w, h] : {std::pair{2, 2}, std::pair{1, 2}, std::pair{1, 1}}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        auto tiny = Picture(w, h);
        tiny->SetPixels_ie24RGB(0, 0, TRGB{20, 30, 40});
        const auto tinyBefore = Pixels(*tiny);
        auto tinyProc = TRovodErProc::CreateFromBitmap(tiny.get());
        tinyProc->FTClearZone(60, 60, 67, 67, false);
        EXPECT_EQ(Pixels(*tiny), tinyBefore);
    }
}
