// The container's drawing helpers: two-colour frames, grey colour tables and the dialog font.
#include "imaging/container/iebitmap.h"
#include "imaging/container/iecolortable.h"
#include "imaging/container/iefont.h"
#include "imaging/container/iehelpers.h"
#include "imaging/container/iesettings.h"
#include "imaging/container/iesystem.h"
#include "canvasrows.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace imaging;

namespace {

// Lines end before their end points, so (x2, y1) stays as it was.
TEST(Draw3DRect, TopLeftThenBottomRightWithoutTheEndPoints) {
    // In these rows 1 marks the top and left lines and 2 the bottom and right ones. For the
    // corners (1,1) and (4,3) the top line covers x 1 to 3, while the bottom line covers x 1 to 4
    // and so owns the lower left corner.
    const std::vector<std::string> frame{"......", ".111..", ".1..2.", ".2222.", "......"};
    platform::TBitmap b;
    Grey(b, 6, 5);
    // A width other than 1 beforehand shows that the helper sets the pen itself.
    b.Canvas().Pen().Width = 3;
    IEDraw3DRect(b.Canvas(), 1, 1, 4, 3, 0x0000FF, 0xFF0000);
    EXPECT_EQ(Shown(b), frame);
    EXPECT_EQ(b.Canvas().Pen().Width, 1);

    // Without a fresh background the frame from the first call would already satisfy the second
    // check.
    Grey(b, 6, 5);
    platform::TIECanvas smooth(&b.Canvas(), false, true);
    IEDraw3DRectIE(smooth, 1, 1, 4, 3, 0x0000FF, 0xFF0000);
    EXPECT_EQ(Shown(b), frame);
    smooth.Pen().Width = 2;
    IEDraw3DRectIE(smooth, 1, 1, 4, 3, 0x0000FF, 0xFF0000);
    EXPECT_EQ(smooth.Pen().Width, 2) << "the anti-aliased form keeps its width";
}

TEST(ColourTable, GreyRampTestAndPaletteCopy) {
    platform::TBitmap eight;
    eight.SetPixelFormat(platform::TPixelFormat::pf8bit);
    eight.SetSize(2, 2);
    EXPECT_TRUE(IEIsGrayColorTable(eight));
    const platform::TPaletteEntry red{200, 10, 20, 0};
    // A single entry off the ramp, where entry i holds i three times, is enough to fail the test.
    eight.SetPaletteEntries(5, 1, &red);
    EXPECT_FALSE(IEIsGrayColorTable(eight));

    TIEBitmap indexed(2, 2, TIEPixelFormat::ie8p);
    IECopyTBitmapPalette(eight, indexed);
    // The palette entry lists red first and TRGB blue first, so 200, 10, 20 arrives as 20, 10,
    // 200.
    EXPECT_EQ(indexed.GetPalette(5), (TRGB{20, 10, 200}));
    EXPECT_EQ(indexed.GetPalette(6), (TRGB{6, 6, 6}));
    TIEBitmap colour(2, 2, TIEPixelFormat::ie24RGB);
    IECopyTBitmapPalette(eight, colour);  // nothing to copy into
    EXPECT_EQ(colour.GetPixelFormat(), TIEPixelFormat::ie24RGB);

    IESetGrayColorTable(eight);
    EXPECT_TRUE(IEIsGrayColorTable(eight));
    platform::TBitmap one;
    one.SetPixelFormat(platform::TPixelFormat::pf1bit);
    EXPECT_FALSE(IEIsGrayColorTable(one)) << "entry 1 is white, not 1";
    platform::TBitmap rgb;
    rgb.SetPixelFormat(platform::TPixelFormat::pf24bit);
    EXPECT_TRUE(IEIsGrayColorTable(rgb)) << "no table";
}

// Without a desktop to ask for "Segoe UI", the dialog font is Tahoma of 8 points, made once.
TEST(DialogFont, MadeOnceIntoTheSettings) {
    // Starts from fresh settings; a font made earlier in the same process would break the null
    // check.
    DestroySingletonInstance();
    EXPECT_EQ(GlobalSettingsInstance()->DefaultDialogFont, nullptr);
    const TFont& font = IEGetDefaultDialogFont();
    EXPECT_EQ(font.Name, "Tahoma");
    EXPECT_EQ(font.Size, 8);
    EXPECT_EQ(font.Color, 0xFF000008u) << "the window-text colour";
    EXPECT_TRUE(font.Style.Empty());
    // Comparing addresses, not contents, proves that the second call made no new font.
    EXPECT_EQ(&IEGetDefaultDialogFont(), &font);
    EXPECT_EQ(GlobalSettingsInstance()->DefaultDialogFont.get(), &font);
    // The settings own the font, so the reference above must not be used after this.
    DestroySingletonInstance();
}

} // namespace
