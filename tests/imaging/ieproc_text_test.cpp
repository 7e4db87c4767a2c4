// Text drawn into the image: position codes, every pixel format, the selection, antialiasing,
// turning, undo.
#include "imaging/processing/ieproc.h"

#include "bitmappattern.h"
#include "fakeviews.h"
#include "guiapp.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iemask.h"
#include "imaging/processing/iepixmath.h"
#include "imaging/processing/ietext.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

using namespace imaging;

namespace {

using F = TIEPixelFormat;

// Drawing text needs an application object, which the base fixture provides. The last test of this
// file uses plain TEST because it is about having none.
class ProcTextTest : public GuiAppTest {};

// The colour keeps red in its lowest byte, so the default 0x0000FF is red and not blue.
TFont Font(int32_t Size = 20, platform::TColor Color = 0x0000FF) {
    TFont f;
    f.Name = "DejaVu Sans";
    f.Size = Size;
    f.Color = Color;
    return f;
}

std::unique_ptr<TIEBitmap> White(int32_t w, int32_t h, F format = F::ie24RGB) {
    auto b = std::make_unique<TIEBitmap>(w, h, format);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) b->SetPixels(x, y, IEMakeRGB(255, 255, 255));
    return b;
}

// The box of the pixels that differ between a and b: x1, y1, x2, y2 inclusive; x1 > x2 when none.
TRect Changed(TIEBitmap& a, TIEBitmap& b) {
    // Starts as an inverted box, with the left edge at the width and the right edge at -1. The
    // first differing pixel then sets all four sides, and no difference leaves Left > Right.
    TRect r{a.GetWidth(), a.GetHeight(), -1, -1};
    for (int32_t y = 0; y < a.GetHeight(); ++y)
        for (int32_t x = 0; x < a.GetWidth(); ++x)
            if (!(a.GetPixels(x, y) == b.GetPixels(x, y))) {
                r.Left = std::min(r.Left, x), r.Top = std::min(r.Top, y);
                r.Right = std::max(r.Right, x), r.Bottom = std::max(r.Bottom, y);
            }
    return r;
}

} // namespace

TEST_F(ProcTextTest, PositionCodesResolveAgainstTheImageAndTheTextsExtent) {
    const TFont font = Font();
    const TSize extent = IETextExtent(font, "Glimmer", false);
    // Guards the cases below: with a tiny extent the centred, far and margin positions would
    // nearly coincide, and a mix-up between them could pass.
    ASSERT_GT(extent.cx, 40);
    ASSERT_GT(extent.cy, 15);
    const int32_t w = 300, h = 200;
    struct Case {
        int32_t code, x, y;
    };
    // Each code is paired with the plain position it should stand for. The margin is a twentieth
    // of the side, so 300 x 200 gives (15, 10). 37 is not a code and is taken as it is.
    for (const Case& c : {Case{0, 0, 0}, Case{kTextMargin, w / 20, h / 20},
                          Case{kTextCentered, (w - extent.cx) / 2, (h - extent.cy) / 2},
                          Case{kTextFarMargin, w - extent.cx - w / 20, h - extent.cy - h / 20},
                          Case{kTextFar, w - extent.cx, h - extent.cy}, Case{37, 37, 37}}) {
        SCOPED_TRACE(c.code);
        // One image gets the code, the other the computed position. Equal row bytes mean that both
        // calls drew at the same place.
        auto coded = White(w, h), placed = White(w, h);
        TRovodErProc::CreateFromBitmap(coded.get())->TextOut(c.code, c.code, "Glimmer", &font, 0, false);
        TRovodErProc::CreateFromBitmap(placed.get())->TextOut(c.x, c.y, "Glimmer", &font, 0, false);
        EXPECT_EQ(RowBytes(*coded), RowBytes(*placed));
        // The ink lies inside the text's line.
        auto blank = White(w, h);
        const TRect ink = Changed(*coded, *blank);
        // An inverted box would mean that nothing was drawn, and two blank images would also have
        // compared equal above.
        ASSERT_LE(ink.Left, ink.Right);
        EXPECT_GE(ink.Left, c.x - 2);
        EXPECT_LE(ink.Right, c.x + extent.cx + 1);
        EXPECT_GE(ink.Top, c.y);
        EXPECT_LE(ink.Bottom, c.y + extent.cy);
    }
}

TEST_F(ProcTextTest, EveryPixelFormatTakesTheColourWhereTheGlyphsAreAndUndoRestoresIt) {
    const TFont font = Font(16, 0x000000);  // black: every format holds it exactly
    for (const F format : {F::ie24RGB, F::ie1g, F::ie8g, F::ie8p, F::ie16g, F::ie48RGB, F::ieCMYK, F::ie32RGB}) {
        SCOPED_TRACE(int(format));
        auto image = std::make_unique<TIEBitmap>(120, 40, format);
        FillPattern(*image, 5);
        if (format == F::ie8p) {
            // Makes index i the grey i, so black is present exactly and the glyph colour needs no
            // approximation.
            for (int32_t i = 0; i < 256; ++i) image->SetPalette(i, IEMakeRGB(uint8_t(i), uint8_t(i), uint8_t(i)));
        }
        // Drawn without antialiasing on white, this picture holds only black and white. Its black
        // pixels therefore tell where the glyphs must appear in the other format.
        auto reference = White(120, 40);
        TRovodErProc::CreateFromBitmap(reference.get())->TextOut(4, 4, "Text 9", &font, 0, false);
        // A copy taken before drawing, since pixels outside the glyphs have to keep the pattern.
        // GetPixels is not const, hence the cast further down.
        const TIEBitmap original(image.get());
        const std::vector<uint8_t> before = RowBytes(*image);
        auto proc = TRovodErProc::CreateFromBitmap(image.get());
        proc->SetAutoUndo(true);
        proc->TextOut(4, 4, "Text 9", &font, 0, false);
        EXPECT_EQ(proc->GetUndoCaptions(0), "TextOut");
        EXPECT_EQ(image->GetPixelFormat(), format);
        int32_t inked = 0;
        // One black pixel stored in the same format shows what black reads back as there, so the
        // comparison allows for any conversion the format makes.
        TIEBitmap black(1, 1, format);
        black.SetPixels(0, 0, IEMakeRGB(0, 0, 0));
        for (int32_t y = 0; y < 40; ++y)
            for (int32_t x = 0; x < 120; ++x) {
                const bool ink = reference->GetPixels(x, y) == IEMakeRGB(0, 0, 0);
                inked += ink;
                const TRGB expected = ink ? black.GetPixels(0, 0) : const_cast<TIEBitmap&>(original).GetPixels(x, y);
                ASSERT_EQ(image->GetPixels(x, y), expected) << x << "," << y;
            }
        // Without a minimum of inked pixels, a text that drew nothing would satisfy the loop
        // above.
        EXPECT_GT(inked, 40);
        proc->Undo();
        // Compares the stored row bytes rather than the colours, so undo has to bring back the
        // exact data and not just something that reads alike.
        EXPECT_EQ(RowBytes(*image), before);
    }
}

TEST_F(ProcTextTest, AntialiasingMixesTheEdgesAndTurningStandsTheTextUp) {
    const TFont font = Font(24, 0x0000FF);
    auto sharp = White(200, 200), smooth = White(200, 200), turned = White(200, 200);
    TRovodErProc::CreateFromBitmap(sharp.get())->TextOut(20, 100, "Wide text", &font, 0, false);
    TRovodErProc::CreateFromBitmap(smooth.get())->TextOut(20, 100, "Wide text", &font, 0, true);
    TRovodErProc::CreateFromBitmap(turned.get())->TextOut(100, 180, "Wide text", &font, 90, true);
    std::set<uint32_t> sharpColours, smoothColours;
    for (int32_t y = 0; y < 200; ++y)
        for (int32_t x = 0; x < 200; ++x) {
            const TRGB s = sharp->GetPixels(x, y), m = smooth->GetPixels(x, y);
            sharpColours.insert(uint32_t(s.r) << 16 | uint32_t(s.g) << 8 | s.b);
            smoothColours.insert(uint32_t(m.r) << 16 | uint32_t(m.g) << 8 | m.b);
        }
    // Without antialiasing a pixel is either the font's red or the untouched white. The smooth
    // version adds mixtures of the two, hence more than five colours.
    EXPECT_EQ(sharpColours, (std::set<uint32_t>{0xFF0000, 0xFFFFFF}));
    EXPECT_GT(smoothColours.size(), 5u);
    // Turned a quarter counter-clockwise around (100, 180): the line runs upwards from there.
    auto blank = White(200, 200);
    const TRect flat = Changed(*smooth, *blank), up = Changed(*turned, *blank);
    // The flat line is more than twice as wide as it is high, and the turned one the other way
    // round. The ratios avoid tying the test to exact glyph sizes.
    EXPECT_GT(flat.Right - flat.Left, 2 * (flat.Bottom - flat.Top));
    EXPECT_GT(up.Bottom - up.Top, 2 * (up.Right - up.Left));
    EXPECT_LE(up.Bottom, 180);
    EXPECT_GE(up.Left, 100);
}

TEST_F(ProcTextTest, ASelectionLimitsTheTextAndPositionsCountInItsBox) {
    FakeLayeredView view;
    view.image = White(200, 100);
    view.mask.AllocateBits(200, 100, 1);
    // Both ends are included, so the box is 100 x 60 pixels with its corner at (50, 20).
    view.mask.SetRectangle(50, 20, 149, 79, 255);
    view.mask.SetRectangle(100, 50, 149, 79, 0);  // an L: the lower right quarter is not selected
    // Brings the mask's box up to date after the clearing. The remaining L still touches all four
    // sides, so the box stays (50, 20) to (149, 79) and centring counts in it.
    view.mask.SyncRect();
    view.selected = true;
    TRovodErProc proc;
    proc.SetAttachedRovodEr(&view);
    const TFont font = Font(28);
    // The text is long and large so that it reaches across the box, into the part that is not
    // selected, where it must leave no trace.
    proc.TextOut(kTextCentered, kTextCentered, "MMMMMMMMMMMM", &font, 0, false);
    // The same text centred in a picture of the box's size.
    auto box = White(100, 60);
    TRovodErProc::CreateFromBitmap(box.get())->TextOut(kTextCentered, kTextCentered, "MMMMMMMMMMMM", &font, 0, false);
    bool some = false;
    for (int32_t y = 0; y < 100; ++y)
        for (int32_t x = 0; x < 200; ++x) {
            const bool selected = view.mask.GetPixel(x, y) != 0;
            // Selected pixels are looked up in the small picture by subtracting the box's corner:
            // (50, 20) in the view is (0, 0) there. The rest must still be white.
            const TRGB expected = selected ? box->GetPixels(x - 50, y - 20) : IEMakeRGB(255, 255, 255);
            ASSERT_EQ(view.image->GetPixels(x, y), expected) << x << "," << y;
            // Notes whether any selected pixel took ink, as otherwise an image left wholly white
            // could pass.
            some = some || (selected && !(expected == IEMakeRGB(255, 255, 255)));
        }
    EXPECT_TRUE(some);
}

TEST(ProcTextWithoutApplication, RaisesAndLeavesNoUndoEntry) {
    // Other tests in the same program may have created an application object already; the
    // exception cannot be expected then, so the test is skipped.
    if (QCoreApplication::instance() != nullptr) GTEST_SKIP() << "an application object exists";
    auto image = White(20, 10);
    auto proc = TRovodErProc::CreateFromBitmap(image.get());
    proc->SetAutoUndo(true);
    EXPECT_THROW(proc->TextOut(0, 0, "x", nullptr, 0, true), EIEException);
    // Automatic undo is on, so a call that fails must not leave an entry behind for a change that
    // never happened.
    EXPECT_EQ(proc->GetUndoCount(), 0);
}
