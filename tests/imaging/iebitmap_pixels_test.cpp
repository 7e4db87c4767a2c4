// Pixel access, palette, filling, and moving images between storages and row orders.
#include "imaging/container/iebitmap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/io/iecmyk.h"
#include "imaging/processing/iepixmath.h"
#include "platform/graphics/bitmap.h"
#include "bitmapstorage.h"
#include "cmykformula.h"

using namespace imaging;

namespace {

using F = TIEPixelFormat;
using L = TIELocation;
using O = TIEBitmapOrigin;

using Storage = BitmapStorage;

// Adds one factory to the shared storage fixture. The tests below get most of their images from
// Make and differ in storage, row order, size and format.
class BitmapPixelsTest : public BitmapStorageTest {
protected:
    // An image of the given format held where asked, with rows numbered by origin.
    static std::unique_ptr<TIEBitmap> Make(Storage s, O origin, int32_t w, int32_t h, F f) {
        auto b = std::make_unique<TIEBitmap>();
        // The origin is set while the bitmap is still empty, so the allocation itself uses that
        // row order. Set afterwards, it would reorder stored rows, which OriginChangeKeepsEveryRow
        // tests separately.
        b->SetOrigin(origin);
        Prepare(*b, s);
        Allocated(*b, s, w, h, f);
        return b;
    }
};

// A distinct value of each format for pixel number k (1, 2, ...), written and checked with the
// typed accessors.
struct TypedCase {
    F format;
    // set and holds must build their value from k by the same formula. k is y * w + x + 1, so it
    // starts at 1 and differs for each pixel of an image.
    std::function<void(TIEBitmap&, int32_t x, int32_t y, int32_t k)> set;
    std::function<bool(TIEBitmap&, int32_t x, int32_t y, int32_t k)> holds;
};

// Both helpers keep the low bits: B(300) is 44 and W(70000) is 4464. Wrapping does no harm to the
// patterns below, because the factors 7 and 11 are odd, so B(k * 7) and B(k * 11) repeat only
// after 256 pixels, and the test image has 55.
uint8_t B(int32_t v) { return static_cast<uint8_t>(v); }
uint16_t W(int32_t v) { return static_cast<uint16_t>(v); }

const std::vector<TypedCase>& TypedCases() {
    // Built on the first call and kept for the whole run, so the returned reference stays valid.
    // The float case can compare with ==, since k / 64 is exact in binary for these small k.
    static const std::vector<TypedCase> cases = {
        {F::ie1g, [](TIEBitmap& b, int x, int y, int k) { b.SetPixels_ie1g(x, y, k % 3 != 0); },
         [](TIEBitmap& b, int x, int y, int k) { return b.GetPixels_ie1g(x, y) == (k % 3 != 0); }},
        {F::ie8p, [](TIEBitmap& b, int x, int y, int k) { b.SetPixels_ie8(x, y, B(k * 7)); },
         [](TIEBitmap& b, int x, int y, int k) { return b.GetPixels_ie8(x, y) == B(k * 7); }},
        {F::ie8g, [](TIEBitmap& b, int x, int y, int k) { b.SetPixels_ie8(x, y, B(k * 11)); },
         [](TIEBitmap& b, int x, int y, int k) { return b.GetPixels_ie8(x, y) == B(k * 11); }},
        {F::ie16g, [](TIEBitmap& b, int x, int y, int k) { b.SetPixels_ie16g(x, y, W(k * 1001)); },
         [](TIEBitmap& b, int x, int y, int k) { return b.GetPixels_ie16g(x, y) == W(k * 1001); }},
        {F::ie24RGB, [](TIEBitmap& b, int x, int y, int k) { b.SetPixels_ie24RGB(x, y, TRGB{B(k), B(k + 1), B(k + 2)}); },
         [](TIEBitmap& b, int x, int y, int k) {
             // The pointer accessor must lead to the same pixel as the value getter. The pointer
             // is read at once, before another row is asked for, and so needs no row to stay
             // mapped in file storage.
             return b.GetPixels_ie24RGB(x, y) == TRGB{B(k), B(k + 1), B(k + 2)} &&
                    *b.GetPPixels_ie24RGB(x, y) == TRGB{B(k), B(k + 1), B(k + 2)};
         }},
        {F::ie32f, [](TIEBitmap& b, int x, int y, int k) { b.SetPixels_ie32f(x, y, k / 64.0f); },
         [](TIEBitmap& b, int x, int y, int k) { return b.GetPixels_ie32f(x, y) == k / 64.0f; }},
        {F::ieCMYK, [](TIEBitmap& b, int x, int y, int k) { b.SetPixels_ieCMYK(x, y, TCMYK{B(k), B(k + 1), B(k + 2), B(k + 3)}); },
         [](TIEBitmap& b, int x, int y, int k) { return b.GetPixels_ieCMYK(x, y) == TCMYK{B(k), B(k + 1), B(k + 2), B(k + 3)}; }},
        {F::ie48RGB, [](TIEBitmap& b, int x, int y, int k) { b.SetPixels_ie48RGB(x, y, TRGB48{W(k * 300), W(k * 301), W(k * 302)}); },
         [](TIEBitmap& b, int x, int y, int k) {
             const TRGB48 v{W(k * 300), W(k * 301), W(k * 302)};
             TRGB48 viaPointer;
             // Copying the bytes needs nothing from the address, while reading a 48-bit pixel
             // through a typed pointer would rely on its 16-bit channels being aligned.
             std::memcpy(&viaPointer, b.GetPPixels_ie48RGB(x, y), sizeof viaPointer);
             return b.GetPixels_ie48RGB(x, y) == v && viaPointer == v;
         }},
        {F::ieCIELab, [](TIEBitmap& b, int x, int y, int k) { b.SetPixels_ieCIELab(x, y, TCIELab{B(k), static_cast<int8_t>(-k), static_cast<int8_t>(k)}); },
         [](TIEBitmap& b, int x, int y, int k) {
             // The second and third channels get opposite signs, so swapping them or losing the
             // sign shows. With k up to 55 both fit in an int8_t.
             return b.GetPixels_ieCIELab(x, y) == TCIELab{B(k), static_cast<int8_t>(-k), static_cast<int8_t>(k)};
         }},
        {F::ie32RGB, [](TIEBitmap& b, int x, int y, int k) { b.SetPixels_ie32RGB(x, y, TRGBA{B(k), B(k + 1), B(k + 2), B(k + 3)}); },
         [](TIEBitmap& b, int x, int y, int k) {
             // The typed accessors keep the fourth byte as given (k + 3 here), unlike SetPixels,
             // which writes 255 there.
             const TRGBA v{B(k), B(k + 1), B(k + 2), B(k + 3)};
             TRGBA viaPointer;
             std::memcpy(&viaPointer, b.GetPPixels_ie32RGB(x, y), sizeof viaPointer);
             return b.GetPixels_ie32RGB(x, y) == v && viaPointer == v;
         }},
    };
    return cases;
}

} // namespace

// Every pixel written with the typed setter reads back with the typed getter, in every format,
// storage and row order (a wrong stride, row or bit position shows as a mismatch elsewhere).
TEST_F(BitmapPixelsTest, TypedAccessInEveryFormatAndStorage) {
    // An 11-pixel row does not fill whole bytes at 1 bit per pixel, and 11 is no multiple of 3, so
    // the 1-bit pattern (on, on, off) starts at a different phase in the next row: k is 1 at the
    // start of row 0 and 12 at the start of row 1. A row taken for its neighbour is therefore
    // noticed.
    const int32_t w = 11, h = 5;
    for (Storage s : kEveryBitmapStorage) {
        for (O origin : {O::ieboBOTTOMLEFT, O::ieboTOPLEFT}) {
            for (const TypedCase& c : TypedCases()) {
                // A system bitmap cannot hold some formats; RefusedMoveToSystemBitmapKeepsTheImage
                // checks how those are turned down.
                if (s == Storage::SystemBitmap && !SystemBitmapHolds(c.format)) continue;
                SCOPED_TRACE(std::string(BitmapStorageName(s)) + (origin == O::ieboTOPLEFT ? " top-left " : " bottom-left ") +
                             std::to_string(static_cast<int>(c.format)));
                auto b = Make(s, origin, w, h, c.format);
                // The whole image is written before anything is read. Checking each pixel right
                // after its write would miss a later write that lands on it.
                for (int32_t y = 0; y < h; ++y)
                    for (int32_t x = 0; x < w; ++x) c.set(*b, x, y, y * w + x + 1);
                for (int32_t y = 0; y < h; ++y)
                    for (int32_t x = 0; x < w; ++x) EXPECT_TRUE(c.holds(*b, x, y, y * w + x + 1)) << x << "," << y;
            }
        }
    }
}

// The colour GetPixels gives after SetPixels of a colour, per format.
TEST_F(BitmapPixelsTest, ColourAccessConvertsPerFormat) {
    // The scope object has a name so that it lives to the end of the test: both the CMYK row of
    // the table and the IERGBToCMYKPixel comparison further down depend on it.
    const TCMYKFormulaScope formula;  // CMYK by the formulas, which give the colour back
    const TRGB in = IEMakeRGB(200, 100, 50);  // grey level (200*21 + 100*71 + 50*8) div 100 = 117
    const TRGB grey = IEMakeRGB(117, 117, 117);
    const TRGB white = IEMakeRGB(255, 255, 255);
    struct Case {
        F format;
        TRGB set;
        TRGB get;
        // Largest allowed difference per channel. Float grey needs 1 because a level held as a
        // fraction and truncated on the way back can come out one lower, 116 for 117. CMYK and Lab
        // go through a colour conversion and back.
        int tolerance;
    };
    const Case cases[] = {
        {F::ie1g, IEMakeRGB(1, 0, 0), white, 0},  // any colour but black is white
        {F::ie1g, TRGB{}, TRGB{}, 0},
        {F::ie8g, in, grey, 0},
        {F::ie16g, in, grey, 0},
        {F::ie24RGB, in, in, 0},
        {F::ie32f, in, grey, 1},
        {F::ieCMYK, in, in, 1},
        {F::ie48RGB, in, in, 0},
        {F::ieCIELab, in, in, 3},
        {F::ie32RGB, in, in, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.format));
        auto b = Make(Storage::Memory, O::ieboBOTTOMLEFT, 3, 2, c.format);
        b->SetPixels(1, 1, c.set);
        const TRGB got = b->GetPixels(1, 1);
        EXPECT_NEAR(got.r, c.get.r, c.tolerance);
        EXPECT_NEAR(got.g, c.get.g, c.tolerance);
        EXPECT_NEAR(got.b, c.get.b, c.tolerance);
    }

    // What the stored values mean: 16-bit and 48-bit keep the high byte, float is scaled by 255
    // and truncated, the 32-bit fourth byte is ignored and written as 255.
    auto g16 = Make(Storage::Memory, O::ieboBOTTOMLEFT, 1, 1, F::ie16g);
    // The low byte is dropped, not rounded: 0x12FF gives 0x12, although 0x1300 is only one step
    // away. In the other direction 255 becomes 65535 and not 0xFF00, so white stays the maximum of
    // the format.
    g16->SetPixels_ie16g(0, 0, 0x12FF);
    EXPECT_EQ(g16->GetPixels(0, 0), IEMakeRGB(0x12, 0x12, 0x12));
    g16->SetPixels(0, 0, white);
    EXPECT_EQ(g16->GetPixels_ie16g(0, 0), 65535);
    auto rgb48 = Make(Storage::Memory, O::ieboBOTTOMLEFT, 1, 1, F::ie48RGB);
    rgb48->SetPixels_ie48RGB(0, 0, TRGB48{0x12FF, 0x3400, 0xFFFF});
    EXPECT_EQ(rgb48->GetPixels(0, 0), IEMakeRGB(0x12, 0x34, 0xFF));
    auto f32 = Make(Storage::Memory, O::ieboBOTTOMLEFT, 1, 1, F::ie32f);
    // 0.5 * 255 is 127.5 and is cut to 127; values outside 0 to 1 are clamped. NaN needs its own
    // rule, giving 0, because converting it to an integer is undefined in C++.
    for (auto [value, level] : {std::pair{0.5f, 127}, {1.0f, 255}, {7.0f, 255}, {-1.0f, 0}, {NAN, 0}}) {
        f32->SetPixels_ie32f(0, 0, value);
        EXPECT_EQ(f32->GetPixels(0, 0), IEMakeRGB(level, level, level)) << value;
    }
    auto rgba = Make(Storage::Memory, O::ieboBOTTOMLEFT, 1, 1, F::ie32RGB);
    // Braced TRGB and TRGBA values list blue first, while IEMakeRGB takes red first. That is why
    // the expectation two checks below is spelled in.b, in.g, in.r.
    rgba->SetPixels_ie32RGB(0, 0, TRGBA{1, 2, 3, 4});
    EXPECT_EQ(rgba->GetPixels(0, 0), (TRGB{1, 2, 3}));
    rgba->SetPixels(0, 0, in);
    EXPECT_EQ(rgba->GetPixels_ie32RGB(0, 0), (TRGBA{in.b, in.g, in.r, 255}));
    auto cmyk = Make(Storage::Memory, O::ieboBOTTOMLEFT, 1, 1, F::ieCMYK);
    cmyk->SetPixels(0, 0, in);
    EXPECT_EQ(cmyk->GetPixels_ieCMYK(0, 0), IERGBToCMYKPixel(in));

    // The grey weights are read at each call.
    auto g8 = Make(Storage::Memory, O::ieboBOTTOMLEFT, 1, 1, F::ie8g);
    // The image already exists when the weights change, so a weight remembered at allocation would
    // give 117 instead of 200 * 100 / 100 = 200. This comes last because the grey expectations
    // above need the weights 21, 71 and 8.
    GlobalSettingsInstance()->RedToGrayCoef = 100;
    GlobalSettingsInstance()->GreenToGrayCoef = 0;
    GlobalSettingsInstance()->BlueToGrayCoef = 0;
    g8->SetPixels(0, 0, in);
    EXPECT_EQ(g8->GetPixels_ie8(0, 0), 200);
}

TEST_F(BitmapPixelsTest, PaletteImagesTakeTheNearestEntry) {
    auto b = Make(Storage::Memory, O::ieboBOTTOMLEFT, 2, 1, F::ie8p);
    ASSERT_EQ(b->GetPaletteLength(), 256);
    // Blackening the whole palette first leaves three candidate colours and makes the nearest one
    // certain. For (0, 0, 200), entry 20 is 55 away in blue and black is 200 away.
    for (int32_t i = 0; i < 256; ++i) b->SetPalette(i, IEMakeRGB(0, 0, 0));
    b->SetPalette(10, IEMakeRGB(255, 0, 0));
    b->SetPalette(20, IEMakeRGB(0, 0, 255));
    b->SetPixels(0, 0, IEMakeRGB(250, 10, 5));
    b->SetPixels(1, 0, IEMakeRGB(0, 0, 200));
    EXPECT_EQ(b->GetPixels_ie8(0, 0), 10);
    EXPECT_EQ(b->GetPixels_ie8(1, 0), 20);
    // Reading gives the palette's colour, not the one written: (250, 10, 5) has become (255, 0,
    // 0).
    EXPECT_EQ(b->GetPixels(0, 0), IEMakeRGB(255, 0, 0));
}

// Full promises that every value is the format's maximum: the setters clear it for anything less.
TEST_F(BitmapPixelsTest, SettersClearFullBelowTheMaximum) {
    struct Case {
        const char* what;
        F format;
        std::function<void(TIEBitmap&)> write;
        // The flag expected after the write, which starts out as true in each case.
        bool fullAfter;
    };
    // NaN must count as less than the maximum, although every ordered comparison with it is false;
    // a plain "value < 1" test would leave the flag set. The CMYK and Lab rows expect true because
    // those two setters leave the flag alone, even when they write zeros.
    const Case cases[] = {
        {"8-bit 255", F::ie8g, [](TIEBitmap& b) { b.SetPixels_ie8(0, 0, 255); }, true},
        {"8-bit 254", F::ie8g, [](TIEBitmap& b) { b.SetPixels_ie8(0, 0, 254); }, false},
        {"1-bit set", F::ie1g, [](TIEBitmap& b) { b.SetPixels_ie1g(0, 0, true); }, true},
        {"1-bit clear", F::ie1g, [](TIEBitmap& b) { b.SetPixels_ie1g(0, 0, false); }, false},
        {"16-bit max", F::ie16g, [](TIEBitmap& b) { b.SetPixels_ie16g(0, 0, 65535); }, true},
        {"16-bit less", F::ie16g, [](TIEBitmap& b) { b.SetPixels_ie16g(0, 0, 65534); }, false},
        {"float 1", F::ie32f, [](TIEBitmap& b) { b.SetPixels_ie32f(0, 0, 1.0f); }, true},
        {"float less", F::ie32f, [](TIEBitmap& b) { b.SetPixels_ie32f(0, 0, 0.999f); }, false},
        {"float NaN", F::ie32f, [](TIEBitmap& b) { b.SetPixels_ie32f(0, 0, NAN); }, false},
        {"24-bit white", F::ie24RGB, [](TIEBitmap& b) { b.SetPixels_ie24RGB(0, 0, TRGB{255, 255, 255}); }, true},
        {"24-bit one channel less", F::ie24RGB, [](TIEBitmap& b) { b.SetPixels_ie24RGB(0, 0, TRGB{255, 254, 255}); }, false},
        {"32-bit white, any fourth byte", F::ie32RGB, [](TIEBitmap& b) { b.SetPixels_ie32RGB(0, 0, TRGBA{255, 255, 255, 0}); }, true},
        {"32-bit red less", F::ie32RGB, [](TIEBitmap& b) { b.SetPixels_ie32RGB(0, 0, TRGBA{255, 255, 0, 255}); }, false},
        {"48-bit max", F::ie48RGB, [](TIEBitmap& b) { b.SetPixels_ie48RGB(0, 0, TRGB48{65535, 65535, 65535}); }, true},
        {"48-bit less", F::ie48RGB, [](TIEBitmap& b) { b.SetPixels_ie48RGB(0, 0, TRGB48{65535, 0, 65535}); }, false},
        {"CMYK never", F::ieCMYK, [](TIEBitmap& b) { b.SetPixels_ieCMYK(0, 0, TCMYK{}); }, true},
        {"Lab never", F::ieCIELab, [](TIEBitmap& b) { b.SetPixels_ieCIELab(0, 0, TCIELab{}); }, true},
    };
    for (const Case& c : cases) {
        auto b = Make(Storage::Memory, O::ieboBOTTOMLEFT, 2, 2, c.format);
        // The flag is raised by hand, whatever the pixels hold, so the result depends on whether
        // the setter lowers it.
        b->SetFull(true);
        c.write(*b);
        EXPECT_EQ(b->GetFull(), c.fullAfter) << c.what;
    }
}

TEST_F(BitmapPixelsTest, AlphaValues) {
    auto b = Make(Storage::Memory, O::ieboBOTTOMLEFT, 3, 2, F::ie24RGB);
    // This has to come before GetAlpha: HasAlphaChannel only asks, while GetAlpha creates the
    // channel when there is none.
    EXPECT_FALSE(b->HasAlphaChannel());
    EXPECT_EQ(b->GetAlpha(2, 1), 255);  // created on first use, opaque
    ASSERT_TRUE(b->HasAlphaChannel());
    b->AlphaChannelOpt()->SetFull(true);
    // Writing 255 must leave the flag alone; 254 is the nearest value that has to clear it.
    b->SetAlpha(2, 1, 255);
    EXPECT_TRUE(b->AlphaChannelOpt()->GetFull());
    b->SetAlpha(2, 1, 254);
    EXPECT_EQ(b->GetAlpha(2, 1), 254);
    EXPECT_EQ(b->AlphaChannelOpt()->GetPixels_ie8(2, 1), 254);
    EXPECT_FALSE(b->AlphaChannelOpt()->GetFull());

    // An alpha channel reads and writes its own pixels and never grows a channel of its own.
    TIEBitmap* alpha = b->AlphaChannelOpt();
    // On an image that is itself an alpha channel, SetAlpha and GetAlpha work on its own 8-bit
    // pixels. Creating a channel on demand here, as for a colour image, would nest one alpha
    // channel inside another.
    alpha->SetAlpha(0, 0, 9);
    EXPECT_EQ(alpha->GetPixels_ie8(0, 0), 9);
    EXPECT_EQ(alpha->GetAlpha(0, 0), 9);
    EXPECT_FALSE(alpha->HasAlphaChannel());
}

// ---- Filling ------------------------------------------------------------------------------------

TEST_F(BitmapPixelsTest, FillEveryFormat) {
    const TRGB btnFace = IEMakeRGB(240, 240, 240);  // the system colour 0xFF00000F
    struct Case {
        const char* what;
        F format;
        // Fill takes a double, which holds any 32-bit colour number exactly and also lets a float
        // image receive a fraction.
        double value;
        std::function<bool(TIEBitmap&, int32_t x, int32_t y)> holds;
        // The flag expected after the fill. Unlike the single-pixel setters, a fill also sets it
        // for white CMYK and Lab images.
        bool full;
    };
    // Integer formats drop the fraction and keep the low bits: 300.7 becomes 300 and then 300 -
    // 256 = 44, and 70000 - 65536 = 4464. Colour numbers hold red in the lowest byte, so
    // 0x00332211 is red 0x11, green 0x22, blue 0x33. For 48-bit pixels each byte is repeated, 0x11
    // becoming 0x1111, so that 255 reaches 65535.
    const Case cases[] = {
        {"1-bit on", F::ie1g, 1, [](TIEBitmap& b, int x, int y) { return b.GetPixels_ie1g(x, y); }, true},
        {"1-bit off", F::ie1g, 0, [](TIEBitmap& b, int x, int y) { return !b.GetPixels_ie1g(x, y); }, false},
        {"8-bit 255", F::ie8g, 255, [](TIEBitmap& b, int x, int y) { return b.GetPixels_ie8(x, y) == 255; }, true},
        {"8-bit low byte", F::ie8p, 300.7, [](TIEBitmap& b, int x, int y) { return b.GetPixels_ie8(x, y) == 44; }, false},
        {"16-bit max", F::ie16g, 65535, [](TIEBitmap& b, int x, int y) { return b.GetPixels_ie16g(x, y) == 65535; }, true},
        {"16-bit low word", F::ie16g, 70000, [](TIEBitmap& b, int x, int y) { return b.GetPixels_ie16g(x, y) == 4464; }, false},
        {"24-bit colour number", F::ie24RGB, 0x00332211,
         [](TIEBitmap& b, int x, int y) { return b.GetPixels_ie24RGB(x, y) == IEMakeRGB(0x11, 0x22, 0x33); }, false},
        {"24-bit white", F::ie24RGB, 0x00FFFFFF,
         [](TIEBitmap& b, int x, int y) { return b.GetPixels_ie24RGB(x, y) == IEMakeRGB(255, 255, 255); }, true},
        {"24-bit system colour", F::ie24RGB, 0xFF00000F,
         [&](TIEBitmap& b, int x, int y) { return b.GetPixels_ie24RGB(x, y) == btnFace; }, false},
        {"float keeps the fraction", F::ie32f, 0.5, [](TIEBitmap& b, int x, int y) { return b.GetPixels_ie32f(x, y) == 0.5f; }, false},
        {"float 1", F::ie32f, 1, [](TIEBitmap& b, int x, int y) { return b.GetPixels_ie32f(x, y) == 1.0f; }, true},
        {"CMYK white", F::ieCMYK, 0x00FFFFFF,
         [](TIEBitmap& b, int x, int y) { return b.GetPixels_ieCMYK(x, y) == TCMYK{255, 255, 255, 255}; }, true},
        {"48-bit", F::ie48RGB, 0x00332211,
         [](TIEBitmap& b, int x, int y) { return b.GetPixels_ie48RGB(x, y) == TRGB48{0x1111, 0x2222, 0x3333}; }, false},
        {"Lab", F::ieCIELab, 0x00FFFFFF,
         [](TIEBitmap& b, int x, int y) { return b.GetPixels_ieCIELab(x, y) == IERGBToCIELab(IEMakeRGB(255, 255, 255)); }, true},
        {"32-bit keeps the fourth byte", F::ie32RGB, 0x00FFFFFF,
         [](TIEBitmap& b, int x, int y) { return b.GetPixels_ie32RGB(x, y) == TRGBA{255, 255, 255, static_cast<uint8_t>(x + y)}; },
         true},
    };
    for (Storage s : {Storage::Memory, Storage::File}) {
        for (const Case& c : cases) {
            // Height 1 covers the case where there is no second row to fill.
            for (int32_t h : {1, 3}) {
                SCOPED_TRACE(std::string(BitmapStorageName(s)) + " " + c.what + " height " + std::to_string(h));
                auto b = Make(s, O::ieboBOTTOMLEFT, 9, h, c.format);
                // The fourth bytes get a value that depends on the position, so the 32-bit case
                // can tell that the fill changed the colour and left these bytes alone.
                if (c.format == F::ie32RGB)
                    for (int32_t y = 0; y < h; ++y)
                        for (int32_t x = 0; x < 9; ++x) b->SetPixels_ie32RGB(x, y, TRGBA{0, 0, 0, static_cast<uint8_t>(x + y)});
                // Starting from the opposite of the expected flag proves that Fill sets it in both
                // directions.
                b->SetFull(!c.full);
                b->Fill(c.value);
                EXPECT_EQ(b->GetFull(), c.full);
                for (int32_t y = 0; y < h; ++y)
                    for (int32_t x = 0; x < 9; ++x) EXPECT_TRUE(c.holds(*b, x, y)) << x << "," << y;
                // Whatever access the fill uses while it works, the image must end up readable and
                // writable again, in a file as in memory.
                EXPECT_EQ(b->GetAccess(), (TIEDataAccess{TIEDataAccessItem::iedRead, TIEDataAccessItem::iedWrite}));
            }
        }
    }
}

TEST_F(BitmapPixelsTest, FillCoversRowPadding) {
    // A 9-pixel 1-bit row is 4 bytes: all of them become 255, unused bits included.
    auto b = Make(Storage::Memory, O::ieboBOTTOMLEFT, 9, 2, F::ie1g);
    // The 9 pixels take one byte and one bit. The other 7 bits of the second byte and the two
    // padding bytes belong to no pixel, so the raw row is inspected instead of the getters.
    b->Fill(1);
    for (int32_t y = 0; y < 2; ++y) {
        const uint8_t* row = b->GetScanLine(y);
        for (int32_t i = 0; i < b->GetRowLen(); ++i) EXPECT_EQ(row[i], 255) << y << "," << i;
    }
}

TEST_F(BitmapPixelsTest, FillRect) {
    // Clipped at the top-left: the 3 x 3 pixels of the first rows and columns.
    auto g = Make(Storage::Memory, O::ieboBOTTOMLEFT, 5, 5, F::ie8g);
    g->Fill(9);
    // Both corners belong to the rectangle: -5 to 2 is cut to 0 to 2, which makes three columns
    // and three rows.
    g->FillRect(-5, -5, 2, 2, 0);
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(g->GetPixels_ie8(x, y), x <= 2 && y <= 2 ? 0 : 9) << x << "," << y;
    // Clipped at the bottom-right; an empty or crossed rectangle writes nothing.
    g->FillRect(3, 3, 99, 99, 7);
    EXPECT_EQ(g->GetPixels_ie8(4, 4), 7);
    EXPECT_EQ(g->GetPixels_ie8(2, 4), 9);
    // Left 4 is beyond right 3, then top 4 is beyond bottom 3, then the rectangle starts at 5,
    // just past the last pixel. The value 1 is used nowhere else in this image, so the loop below
    // finds any stray write.
    g->FillRect(4, 0, 3, 4, 1);
    g->FillRect(0, 4, 4, 3, 1);
    g->FillRect(5, 5, 9, 9, 1);
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 5; ++x) EXPECT_NE(g->GetPixels_ie8(x, y), 1);

    // 1-bit: only the bits of the rectangle change, set or cleared.
    for (Storage s : {Storage::Memory, Storage::File}) {
        auto m = Make(s, O::ieboTOPLEFT, 12, 2, F::ie1g);
        m->Fill(0);
        // Columns 2 to 9 cross a byte border: six bits at the end of the first byte and two at the
        // start of the second. Columns 0, 1, 10 and 11 share those bytes and must stay clear.
        m->FillRect(2, 1, 9, 1, 1);
        for (int32_t x = 0; x < 12; ++x) {
            EXPECT_EQ(m->GetPixels_ie1g(x, 1), x >= 2 && x <= 9) << BitmapStorageName(s) << " " << x;
            EXPECT_FALSE(m->GetPixels_ie1g(x, 0)) << x;
        }
        // One pixel inside a set run: clearing it must not touch the bits beside it in the same
        // byte.
        m->FillRect(4, 1, 4, 1, 0);
        EXPECT_FALSE(m->GetPixels_ie1g(4, 1));
        EXPECT_TRUE(m->GetPixels_ie1g(3, 1));
        EXPECT_TRUE(m->GetPixels_ie1g(5, 1));
    }

    // Float pixels take the value itself; the fourth byte of 32-bit pixels stays.
    auto f = Make(Storage::Memory, O::ieboBOTTOMLEFT, 2, 2, F::ie32f);
    // An integer conversion on the way would turn 0.5 into 0.
    f->FillRect(0, 0, 1, 1, 0.5);
    EXPECT_EQ(f->GetPixels_ie32f(1, 1), 0.5f);
    auto rgba = Make(Storage::File, O::ieboBOTTOMLEFT, 3, 2, F::ie32RGB);
    rgba->SetPixels_ie32RGB(1, 1, TRGBA{1, 2, 3, 77});
    rgba->FillRect(0, 1, 2, 1, 0x00FFFFFF);
    EXPECT_EQ(rgba->GetPixels_ie32RGB(1, 1), (TRGBA{255, 255, 255, 77}));
}

TEST_F(BitmapPixelsTest, FillRectOnAnAlphaChannelUpdatesFull) {
    auto b = Make(Storage::Memory, O::ieboBOTTOMLEFT, 4, 4, F::ie24RGB);
    TIEBitmap* alpha = b->GetAlphaChannel();
    ASSERT_TRUE(alpha->IsAlpha());
    alpha->SetFull(true);
    // A partial fill with the maximum cannot make a full channel less than full, so the flag
    // stays; any lower value has to clear it.
    alpha->FillRect(0, 0, 1, 1, 255);
    EXPECT_TRUE(alpha->GetFull());
    alpha->FillRect(0, 0, 1, 1, 0);
    EXPECT_FALSE(alpha->GetFull());  // a transparent corner: not every value is 255 any more
    // Filling the whole channel with 255 replaces the transparent corner too, so the flag can be
    // set again.
    alpha->Fill(255);
    EXPECT_TRUE(alpha->GetFull());
}

// ---- Palette ----------------------------------------------------------------------------------

TEST_F(BitmapPixelsTest, PaletteSlots) {
    auto b = Make(Storage::Memory, O::ieboBOTTOMLEFT, 2, 2, F::ie8p);
    b->SetPalette(3, IEMakeRGB(1, 2, 3));
    EXPECT_EQ(b->GetPalette(3), IEMakeRGB(1, 2, 3));
    EXPECT_EQ(b->GetPaletteBuffer()[3], IEMakeRGB(1, 2, 3));
    // Indexes outside the palette are ignored.
    b->SetPalette(-1, IEMakeRGB(9, 9, 9));
    // Valid indexes run from 0 to 255, so 256 is the first one past the end. Writes outside the
    // range are dropped silently and reads give black, without an exception.
    b->SetPalette(256, IEMakeRGB(9, 9, 9));
    EXPECT_EQ(b->GetPalette(256), TRGB{});
    EXPECT_EQ(b->GetPalette(-1), TRGB{});
    auto rgb = Make(Storage::Memory, O::ieboBOTTOMLEFT, 2, 2, F::ie24RGB);
    EXPECT_EQ(rgb->GetPaletteLength(), 0);
    EXPECT_EQ(rgb->GetPaletteBuffer(), nullptr);
    // Setting an entry does not create a palette on an image without one, whereas
    // CopyPaletteFromTBitmap does.
    rgb->SetPalette(0, IEMakeRGB(9, 9, 9));
    EXPECT_EQ(rgb->GetPalette(0), TRGB{});
}

TEST_F(BitmapPixelsTest, CopyPaletteTo) {
    auto src = Make(Storage::Memory, O::ieboBOTTOMLEFT, 2, 2, F::ie8p);
    // The last entry lies beyond the 16 marked as used. It must arrive all the same: the used
    // count is copied as a value and does not limit the copy.
    src->SetPalette(255, IEMakeRGB(4, 5, 6));
    src->SetPaletteUsed(16);
    auto dst = Make(Storage::SystemBitmap, O::ieboBOTTOMLEFT, 2, 2, F::ie8p);
    src->CopyPaletteTo(dst.get());
    EXPECT_EQ(dst->GetPaletteLength(), 256);
    EXPECT_EQ(dst->GetPaletteUsed(), 16);
    EXPECT_EQ(dst->GetPalette(255), IEMakeRGB(4, 5, 6));
    // the system bitmap's colour table follows
    platform::TPaletteEntry e;
    // A system entry lists red first and TRGB stores blue first, so copying the bytes straight
    // across would give {6, 5, 4, 0}.
    ASSERT_EQ(dst->GetVclBitmap()->GetPaletteEntries(255, 1, &e), 1);
    EXPECT_EQ(e, (platform::TPaletteEntry{4, 5, 6, 0}));

    // From an image without palette: the destination's goes.
    auto rgb = Make(Storage::Memory, O::ieboBOTTOMLEFT, 2, 2, F::ie24RGB);
    rgb->CopyPaletteTo(dst.get());
    EXPECT_EQ(dst->GetPaletteLength(), 0);
    // With the palette gone, the used count goes back to 256 instead of keeping the 16 copied
    // before.
    EXPECT_EQ(dst->GetPaletteUsed(), 256);
    // Onto itself nothing is lost.
    src->CopyPaletteTo(src.get());
    // Dropping the destination's palette before reading the source would destroy both here, as
    // they are the same object.
    EXPECT_EQ(src->GetPalette(255), IEMakeRGB(4, 5, 6));
}

TEST_F(BitmapPixelsTest, SystemBitmapPaletteFollowsAndIsReadBack) {
    auto b = Make(Storage::SystemBitmap, O::ieboBOTTOMLEFT, 2, 2, F::ie8p);
    b->SetPalette(7, IEMakeRGB(10, 20, 30));
    platform::TBitmap* sys = b->GetVclBitmap();
    platform::TPaletteEntry e;
    ASSERT_EQ(sys->GetPaletteEntries(7, 1, &e), 1);
    EXPECT_EQ(e, (platform::TPaletteEntry{10, 20, 30, 0}));

    platform::TBitmap other;
    other.SetSize(1, 1);
    other.SetPixelFormat(platform::TPixelFormat::pf8bit);
    const platform::TPaletteEntry entries[2] = {{1, 2, 3, 0}, {4, 5, 6, 0}};
    other.SetPaletteEntries(0, 2, entries);
    auto rgb = Make(Storage::Memory, O::ieboBOTTOMLEFT, 2, 2, F::ie24RGB);
    rgb->CopyPaletteFromTBitmap(&other, 2);
    ASSERT_EQ(rgb->GetPaletteLength(), 256);  // created for the purpose
    EXPECT_EQ(rgb->GetPalette(0), IEMakeRGB(1, 2, 3));
    EXPECT_EQ(rgb->GetPalette(1), IEMakeRGB(4, 5, 6));
    // More entries than a palette holds are not written past its end.
    rgb->CopyPaletteFromTBitmap(&other, 100000);
    // The count is limited to the 256 slots of the palette, however many entries the caller asks
    // for.
    EXPECT_EQ(rgb->GetPaletteLength(), 256);
}

// ---- Location and origin ----------------------------------------------------------------------

namespace {

// Writes a pattern with SetPixels and tells whether GetPixels still shows it.
void Paint(TIEBitmap& b) {
    // The colour depends on column and row, so swapped or shifted rows show. In the images used
    // here, at most 5 by 5, the factors reach 160 and 240 and do not wrap.
    for (int32_t y = 0; y < b.GetHeight(); ++y)
        for (int32_t x = 0; x < b.GetWidth(); ++x) b.SetPixels(x, y, IEMakeRGB(B(x * 40), B(y * 60), B(x + y)));
}
// The comparison is exact, so it suits formats that keep 8-bit channels, such as ie24RGB. Tests in
// formats that only approximate a colour compare with a value read back earlier.
bool ShowsPaint(TIEBitmap& b) {
    for (int32_t y = 0; y < b.GetHeight(); ++y)
        for (int32_t x = 0; x < b.GetWidth(); ++x)
            if (b.GetPixels(x, y) != IEMakeRGB(B(x * 40), B(y * 60), B(x + y))) return false;
    return true;
}

} // namespace

TEST_F(BitmapPixelsTest, LocationMovesKeepThePixels) {
    struct Step {
        L to;
        // Where the image really ends up, which may differ from the place asked for.
        L expected;
    };
    auto b = Make(Storage::Memory, O::ieboTOPLEFT, 5, 4, F::ie24RGB);
    Paint(*b);
    b->GetAlphaChannel()->SetPixels_ie8(1, 2, 33);
    b->SetMinFileSize(0);  // everything above 0 bytes goes to a file
    // The steps run on the same image, so damage from one move carries into the next. The last one
    // asks for memory but stays in the file, because with a minimum file size of 0 an image of any
    // size counts as too large for memory.
    for (const Step step : {Step{L::ieFile, L::ieFile}, Step{L::ieTBitmap, L::ieTBitmap}, Step{L::ieFile, L::ieFile},
                            Step{L::ieMemory, L::ieFile}}) {
        b->SetLocation(step.to);
        EXPECT_EQ(b->GetLocation(), step.expected);
        EXPECT_EQ(b->GetWidth(), 5);
        EXPECT_EQ(b->GetHeight(), 4);
        EXPECT_TRUE(ShowsPaint(*b)) << static_cast<int>(step.to);
        ASSERT_TRUE(b->HasAlphaChannel());
        EXPECT_EQ(b->GetAlpha(1, 2), 33);
    }
    // A small image asked into a file may stay in memory.
    auto small = Make(Storage::Memory, O::ieboBOTTOMLEFT, 5, 4, F::ie24RGB);
    // The image has 60 bytes of pixels, far below the limit of 1048576, so the request for a file
    // leaves it in memory.
    small->SetMinFileSize(1 << 20);
    Paint(*small);
    small->SetLocation(L::ieFile);
    EXPECT_EQ(small->GetLocation(), L::ieMemory);
    EXPECT_TRUE(ShowsPaint(*small));
}

TEST_F(BitmapPixelsTest, MoveToSystemBitmap) {
    // The palette of a palette image goes with it, into the system bitmap too.
    auto p = Make(Storage::Memory, O::ieboBOTTOMLEFT, 3, 2, F::ie8p);
    p->SetPalette(5, IEMakeRGB(7, 8, 9));
    p->SetPixels_ie8(2, 1, 5);
    p->SetLocation(L::ieTBitmap);
    ASSERT_EQ(p->GetLocation(), L::ieTBitmap);
    EXPECT_EQ(p->GetPixels(2, 1), IEMakeRGB(7, 8, 9));
    platform::TPaletteEntry e;
    ASSERT_EQ(p->GetVclBitmap()->GetPaletteEntries(5, 1, &e), 1);
    EXPECT_EQ(e, (platform::TPaletteEntry{7, 8, 9, 0}));

    // 16-bit grey becomes 8-bit grey with the high byte of each value.
    auto g = Make(Storage::Memory, O::ieboBOTTOMLEFT, 3, 2, F::ie16g);
    // The three values show truncation: 0xABCD gives 0xAB, 0x0180 gives 0x01, and 0x00FF gives
    // 0x00 although it is just below 0x0100.
    g->SetPixels_ie16g(0, 0, 0xABCD);
    g->SetPixels_ie16g(2, 1, 0x0180);
    g->SetPixels_ie16g(1, 0, 0x00FF);
    g->SetLocation(L::ieTBitmap);
    // The move changes the pixel format itself, so from here on the pixels must be read with the
    // 8-bit accessor.
    ASSERT_EQ(g->GetPixelFormat(), F::ie8g);
    EXPECT_EQ(g->GetPixels_ie8(0, 0), 0xAB);
    EXPECT_EQ(g->GetPixels_ie8(2, 1), 0x01);
    EXPECT_EQ(g->GetPixels_ie8(1, 0), 0x00);
}

// A system bitmap cannot hold these formats: the move is refused and the image stays as it was.
TEST_F(BitmapPixelsTest, RefusedMoveToSystemBitmapKeepsTheImage) {
    for (F f : {F::ie32f, F::ieCMYK, F::ie48RGB, F::ieCIELab}) {
        SCOPED_TRACE(static_cast<int>(f));
        auto b = Make(Storage::Memory, O::ieboBOTTOMLEFT, 4, 3, f);
        Paint(*b);
        // Read back from the image instead of computed, because these formats need not return the
        // painted colour exactly.
        const TRGB before = b->GetPixels(3, 2);
        b->GetAlphaChannel()->SetPixels_ie8(0, 0, 5);
        // The refusal has to come before anything is released: location, size, format, pixels and
        // alpha are all checked afterwards.
        EXPECT_THROW(b->SetLocation(L::ieTBitmap), EIEException);
        EXPECT_EQ(b->GetLocation(), L::ieMemory);
        EXPECT_EQ(b->GetWidth(), 4);
        EXPECT_EQ(b->GetHeight(), 3);
        EXPECT_EQ(b->GetPixelFormat(), f);
        EXPECT_EQ(b->GetPixels(3, 2), before);
        EXPECT_EQ(b->GetAlpha(0, 0), 5);
    }
    // Without pixels there is nothing to lose: the location is recorded for the next allocation.
    TIEBitmap empty;
    empty.SetLocation(L::ieTBitmap);
    EXPECT_EQ(empty.GetLocation(), L::ieTBitmap);
    // The refusal is only postponed, and this time it is reported by a false result, not by an
    // exception.
    EXPECT_FALSE(empty.Allocate(2, 2, F::ie48RGB));
}

TEST_F(BitmapPixelsTest, OriginChangeKeepsEveryRow) {
    for (Storage s : kEveryBitmapStorage) {
        // One row has nothing to exchange, four rows swap in pairs, and five also have a middle
        // row that stays in place: 0 with 4, 1 with 3, and 2 alone.
        for (int32_t h : {1, 4, 5}) {
            SCOPED_TRACE(std::string(BitmapStorageName(s)) + " height " + std::to_string(h));
            auto b = Make(s, O::ieboBOTTOMLEFT, 3, h, F::ie24RGB);
            Paint(*b);
            b->GetAlphaChannel()->SetPixels_ie8(0, 0, 1);
            b->SetOrigin(O::ieboTOPLEFT);
            EXPECT_EQ(b->GetOrigin(), O::ieboTOPLEFT);
            EXPECT_TRUE(ShowsPaint(*b));
            EXPECT_EQ(b->GetAlpha(0, 0), 1);  // the alpha channel keeps its own rows
            // With a single row the first and last alpha rows are the same, so the marked value 1
            // is expected; otherwise the last row must still be opaque.
            EXPECT_EQ(b->GetAlpha(0, h - 1), h == 1 ? 1 : 255);
            b->SetOrigin(O::ieboBOTTOMLEFT);
            EXPECT_TRUE(ShowsPaint(*b));
        }
    }
    // The stored order is what changes: a memory block holds row 0 last, or first.
    auto m = Make(Storage::Memory, O::ieboBOTTOMLEFT, 3, 4, F::ie24RGB);
    // Bottom-left order stores row 0 last, so in a 4-row image it starts 4 - 1 = 3 row lengths
    // into the block. Changing the origin moves the bytes while each row keeps its number, which
    // is why the pixel checks above still pass.
    EXPECT_EQ(m->GetScanLine(0), m->Memory() + 3 * m->GetRowLen());
    m->SetOrigin(O::ieboTOPLEFT);
    EXPECT_EQ(m->GetScanLine(0), m->Memory());
}

// The getters read single pixels, so an image whose pixels come from a callback answers them too.
TEST_F(BitmapPixelsTest, GettersWorkOnVirtualImages) {
    TIEBitmap b;
    // The callback is set before Allocate, which then makes the image virtual. It derives the
    // colour from the coordinates, so a wrong position passed by a getter shows in the result.
    b.SetOnRenderVirtualPixel([](void*, int32_t x, int32_t y, TRGB& out) { out = IEMakeRGB(B(x), B(y), 7); });
    ASSERT_TRUE(b.Allocate(50, 40, F::ie24RGB));
    ASSERT_TRUE(b.IsVirtual());
    EXPECT_EQ(b.GetPixels(31, 17), IEMakeRGB(31, 17, 7));
    // The last column and row, read through the typed getter, which has to go through the callback
    // as GetPixels does.
    EXPECT_EQ(b.GetPixels_ie24RGB(49, 39), IEMakeRGB(49, 39, 7));
}
