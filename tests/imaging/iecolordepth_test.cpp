// Colour-depth conversions and bit copies: 1-bit expansion, black and white, two-colour detection,
// colour reduction, packed DIBs, system-bitmap copies and bit runs.
#include "imaging/processing/iecolordepth.h"

#include "imaging/container/iebitmap.h"
#include "imaging/container/iedib.h"
#include "imaging/container/iequantizer.h"
#include "imaging/processing/ieproc.h"
#include "imaging/processing/ierowdepth.h"
#include "platform/graphics/bitmap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <vector>

using namespace imaging;
using F = TIEPixelFormat;

namespace {

// Reads four bytes, lowest first, as DIB headers store them. The top byte is made unsigned before
// its shift, because a value of 128 or more would reach the sign bit of an int. There is no bounds
// check: at + 3 must lie inside the vector.
uint32_t LE32(const std::vector<uint8_t>& v, size_t at) {
    return v[at] | v[at + 1] << 8 | v[at + 2] << 16 | uint32_t(v[at + 3]) << 24;
}

// Packs each pixel into one number with red on top; the set drops duplicates, so its size is the
// count of distinct colours. The pixels are read as 24-bit, so the image must have that format.
std::set<uint32_t> ColoursOf(TIEBitmap& b) {
    std::set<uint32_t> colours;
    for (int32_t y = 0; y < b.GetHeight(); ++y)
        for (int32_t x = 0; x < b.GetWidth(); ++x) {
            const TRGB c = b.GetPixels_ie24RGB(x, y);
            colours.insert(c.r << 16 | c.g << 8 | c.b);
        }
    return colours;
}

// Because 7 and 11 are odd, x * 7 and y * 11 do not repeat modulo 256 while x and y stay below
// 256. No two pixels then share a colour: a 40 x 30 image holds 1,200 of them.
void FillManyColours(TIEBitmap& b) {
    for (int32_t y = 0; y < b.GetHeight(); ++y)
        for (int32_t x = 0; x < b.GetWidth(); ++x)
            b.SetPixels_ie24RGB(x, y, TRGB{uint8_t(x * 7), uint8_t(y * 11), uint8_t((x * y * 5) & 0xFF)});
}

} // namespace

TEST(ColorDepth, ExpandOneBitRowWritesExactlyThreeBytesAPixel) {
    const uint8_t src[] = {0xFF, 0x80};
    // The filler 0x11 is neither black nor white, so a byte written past the tenth pixel shows up.
    std::vector<uint8_t> dst(32, 0x11);
    IEExpand1To24Row(src, dst.data(), 10);
    // 0xFF and the top bit of 0x80 make nine white pixels, 27 bytes; the tenth pixel is black and
    // fills bytes 27 to 29.
    for (int i = 0; i < 27; ++i) EXPECT_EQ(dst[i], 255) << i;
    for (int i = 27; i < 30; ++i) EXPECT_EQ(dst[i], 0) << i;
    EXPECT_EQ(dst[30], 0x11);

    TIEBitmap bw(10, 2, F::ie1g), rgb;
    bw.Fill(0);
    // Pixel 9 lies in the second byte of the second row, so both the step to the next row and the
    // step to the next byte are exercised.
    bw.SetPixels_ie1g(9, 1, true);
    TProgressRec progress;
    IEExpandBitmap1To24(&bw, &rgb, progress);
    ASSERT_EQ(rgb.GetPixelFormat(), F::ie24RGB);
    EXPECT_EQ(rgb.GetPixels_ie24RGB(9, 1), (TRGB{255, 255, 255}));
    EXPECT_EQ(rgb.GetPixels_ie24RGB(8, 1), (TRGB{0, 0, 0}));

    platform::TBitmap sys1, sys24;
    sys1.SetPixelFormat(platform::TPixelFormat::pf1bit);
    sys1.SetSize(9, 1);
    sys1.ScanLine(0)[1] = 0x80;  // pixel 8 white
    IETBitmap1To24(&sys1, &sys24, progress);
    ASSERT_EQ(sys24.PixelFormat(), platform::TPixelFormat::pf24bit);
    // Pixel 8 starts at byte 8 x 3 = 24, and its black neighbour, pixel 7, at byte 21.
    EXPECT_EQ(sys24.ScanLine(0)[24], 255);
    EXPECT_EQ(sys24.ScanLine(0)[21], 0);
}

TEST(ColorDepth, OrderedBlackAndWhiteTreatsNearWhiteAsWhite) {
    TIEBitmap b(8, 8, F::ie24RGB);
    b.Fill(0xFAFAFA);  // 250: grey level div 4 = 62
    TProgressRec progress;
    IEConvertToBWOrdered(&b, progress);
    ASSERT_EQ(b.GetPixelFormat(), F::ie1g);
    // A pixel turns white only when its level is above the matrix value: 62 is not above 63, and
    // at the next check not above 62 either.
    EXPECT_FALSE(b.GetPixels_ie1g(7, 0));  // matrix 63
    EXPECT_FALSE(b.GetPixels_ie1g(3, 4));  // matrix 62
    EXPECT_TRUE(b.GetPixels_ie1g(0, 0));

    TIEBitmap w(8, 8, F::ie24RGB);
    // 251 div 4 is 62 as well, so by the matrix alone (7, 0) and (3, 4) would stay black as above.
    // All 64 pixels being white shows that the near-white rule starts at 251.
    w.Fill(0xFBFBFB);
    IEConvertToBWOrdered(&w, progress);
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x) EXPECT_TRUE(w.GetPixels_ie1g(x, y));

    TIEBitmap t(2, 1, F::ie24RGB);
    t.SetPixels_ie24RGB(0, 0, TRGB{10, 10, 10});
    t.SetPixels_ie24RGB(1, 0, TRGB{200, 200, 200});
    IEConvertToBWThreshold(&t, 100, progress);
    ASSERT_EQ(t.GetPixelFormat(), F::ie1g);
    EXPECT_FALSE(t.GetPixels_ie1g(0, 0));
    EXPECT_TRUE(t.GetPixels_ie1g(1, 0));
}

TEST(ColorDepth, TwoColourImagesBecomeOneBitWithTheDarkerColourAsZero) {
    TIEBitmap b(5, 4, F::ie24RGB);
    b.Fill(0xFFFFFF);
    b.SetPixels_ie24RGB(3, 2, TRGB{0, 0, 0});
    TRGB c0, c1;
    auto bw = IEConvertTwoColorTo1Bit(&b, c0, c1);
    ASSERT_NE(bw, nullptr);
    // White is the first colour in scan order, yet black comes back as colour 0: the order follows
    // darkness and not position.
    EXPECT_EQ(c0, (TRGB{0, 0, 0}));
    EXPECT_EQ(c1, (TRGB{255, 255, 255}));
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(bw->GetPixels_ie1g(x, y), !(x == 3 && y == 2)) << x << "," << y;

    TIEBitmap one(3, 3, F::ie8g);
    one.Fill(9);
    // An image with a single colour gives null, so callers must test the pointer before using it.
    EXPECT_EQ(IEConvertTwoColorTo1Bit(&one, c0, c1), nullptr);
    // A third colour in one pixel is enough to refuse the image that was accepted above.
    b.SetPixels_ie24RGB(0, 3, TRGB{1, 2, 3});
    EXPECT_EQ(IEConvertTwoColorTo1Bit(&b, c0, c1), nullptr);
}

TEST(ColorDepth, PackedDIBLayout) {
    TIEBitmap b(3, 2, F::ie24RGB);
    b.SetPixels_ie24RGB(0, 0, TRGB{1, 2, 3});
    b.SetPixels_ie24RGB(0, 1, TRGB{4, 5, 6});
    // Four zeros as the rectangle select the whole image: the header checked below holds the full
    // 3 x 2 size.
    const auto dib = IECopyBitmapToDIBEx(&b, 0, 0, 0, 0, 96, 96);
    // Three pixels take 9 bytes, padded to 12 for each row. The 40-byte header and two rows make
    // 64, and the block ends with 4 more bytes.
    ASSERT_EQ(dib.size(), 68u);
    EXPECT_EQ(LE32(dib, 0), 40u);
    EXPECT_EQ(LE32(dib, 4), 3u);
    EXPECT_EQ(LE32(dib, 8), 2u);
    EXPECT_EQ(dib[14], 24);
    // 96 dots per inch are 96 / 0.0254 = 3779.5 pixels per metre, cut to 3779.
    EXPECT_EQ(LE32(dib, 24), 3779u);
    EXPECT_EQ(dib[40], 4);  // the bottom row first
    EXPECT_EQ(dib[52], 1);

    TIEBitmap g(2, 1, F::ie16g);
    g.Fill(0xFF00);
    const auto wide = IECopyBitmapToDIBEx(&g, 0, 0, 0, 0, 72, 72);
    ASSERT_GE(wide.size(), 40u);
    // A DIB of 16-bit greys is not produced: the image goes out with 24 bits a pixel, and each
    // sample keeps its high byte, 0xFF.
    EXPECT_EQ(wide[14], 24);
    EXPECT_EQ(wide[40], 255);

    // A 1-bit rectangle starting inside a byte: its bits start at bit 0 of the row.
    TIEBitmap bw(20, 1, F::ie1g);
    bw.Fill(0);
    bw.SetPixels_ie1g(5, 0, true);
    bw.SetPixels_ie1g(12, 0, true);
    // The right edge is exclusive, so columns 5 to 12 are copied, eight pixels. A bottom of 0
    // again means the full height.
    const auto bits = IECopyBitmapToDIBEx(&bw, 5, 0, 13, 0, 96, 96);
    // A 40-byte header, two colour-table entries of 4 bytes, one row padded to 4 bytes, and 4
    // bytes at the end.
    ASSERT_EQ(bits.size(), 44u + 8 + 4);
    EXPECT_EQ(bits[44], 0xFF);  // second colour-table entry white
    // Source pixel 5 becomes the first bit, 0x80, and pixel 12 the eighth, 0x01.
    EXPECT_EQ(bits[48], 0x81);

    // Left and right are equal, so the rectangle has no width and the result is an empty vector.
    EXPECT_TRUE(IECopyBitmapToDIBEx(&b, 2, 0, 2, 0, 96, 96).empty());
}

TEST(ColorDepth, CopyBitsKeepsTheBitsAroundTheRun) {
    uint8_t dst[2] = {0, 0};
    const uint8_t src[2] = {0xFF, 0xFF};
    // Writes two bits from bit 3 on, counted from the high end of the byte: 0001 1000, which is
    // 0x18.
    IECopyBits(dst, src, 3, 0, 2, 2);
    EXPECT_EQ(dst[0], 0x18);
    EXPECT_EQ(dst[1], 0);

    // Against the one-bit-at-a-time copy, at every offset pair and length that fits.
    std::mt19937 random(7);
    std::vector<uint8_t> s(6);
    for (auto& v : s) v = static_cast<uint8_t>(random());
    for (int sp = 0; sp < 12; ++sp)
        for (int dp = 0; dp < 12; ++dp)
            for (int n = 1; n + sp <= 48 && n + dp <= 48; n += 3) {
                // Both buffers start with the same mixed pattern, so the comparison also covers
                // the bits before and after the run, which must survive.
                std::vector<uint8_t> a(6, 0xA5), b(6, 0xA5);
                IECopyBits(a.data(), s.data(), dp, sp, n, 6);
                IECopyBitsSimple(b.data(), s.data(), dp, sp, n);
                ASSERT_EQ(a, b) << "src " << sp << " dest " << dp << " count " << n;
            }
    std::vector<uint8_t> untouched(2, 0x5A);
    // A negative destination position and, below, a count of zero are ignored without writing a
    // byte.
    IECopyBits(untouched.data(), src, -1, 0, 4, 2);
    IECopyBits(untouched.data(), src, 0, 0, 0, 2);
    EXPECT_EQ(untouched, (std::vector<uint8_t>{0x5A, 0x5A}));
}

TEST(ColorDepth, SystemBitmapCopyKeepsPixelsAndColourTable) {
    platform::TBitmap src;
    src.SetPixelFormat(platform::TPixelFormat::pf8bit);
    src.SetSize(5, 3);
    const platform::TPaletteEntry red{255, 0, 0, 0};
    src.SetPaletteEntries(7, 1, &red);
    // The last pixel of the last row uses the changed palette entry, so a copy that stops early or
    // leaves out the colour table is noticed.
    src.ScanLine(2)[4] = 7;
    auto clone = IECloneTBitmap(&src);
    ASSERT_EQ(clone->Width(), 5);
    ASSERT_EQ(clone->PixelFormat(), platform::TPixelFormat::pf8bit);
    EXPECT_EQ(clone->ScanLine(2)[4], 7);
    platform::TPaletteEntry e;
    clone->GetPaletteEntries(7, 1, &e);
    EXPECT_EQ(e, red);

    platform::TBitmap rgb, grey;
    rgb.SetPixelFormat(platform::TPixelFormat::pf24bit);
    rgb.SetSize(2, 2);
    uint8_t* px = rgb.ScanLine(1) + 3;  // blue, green, red
    px[0] = 50;
    px[1] = 100;
    px[2] = 200;
    IETBitmap24ToGray8(&rgb, &grey);
    ASSERT_EQ(grey.PixelFormat(), platform::TPixelFormat::pf8bit);
    // The weighted sum is 4200 + 7100 + 400 = 11700, which gives 117.
    EXPECT_EQ(grey.ScanLine(1)[1], (200 * 21 + 100 * 71 + 50 * 8) / 100);
    // Entry i of the grey palette must be grey i; otherwise the index 117 would not be shown as
    // grey 117.
    grey.GetPaletteEntries(200, 1, &e);
    EXPECT_EQ(e, (platform::TPaletteEntry{200, 200, 200, 0}));
}

// Colour counts: below 3 black and white, up to 1,024 a reduction to at most 256 colours, above
// 1,024 nothing; the palette given receives what was used.
TEST(ColorDepth, ComponentColourCounts) {
    struct Case {
        int32_t colours;
        size_t most;  // the largest colour count of the result
        bool unchanged;
    };
    for (const Case& c : {Case{2, 2, false}, Case{16, 16, false}, Case{256, 256, false}, Case{1000, 256, false},
                          Case{2000, 0, true}}) {
        // Names the colour count in the message of a failing check, since all cases share the same
        // lines.
        SCOPED_TRACE(c.colours);
        TIEBitmap b(40, 30, F::ie24RGB);
        FillManyColours(b);
        const size_t before = ColoursOf(b).size();
        ASSERT_GT(before, 256u);
        auto proc = TRovodErProc::CreateFromBitmap(&b);
        // Longer than the largest count asked for, 2000, and filled with a marker colour that
        // shows which entries were written.
        std::vector<TRGB> palette(2048, TRGB{1, 2, 3});
        proc->ConvertToPalette(c.colours, palette.data(), TIEDitherMethod::ieThreshold);
        if (c.colours < 3) {
            ASSERT_EQ(b.GetPixelFormat(), F::ie1g);
            EXPECT_EQ(palette[0], (TRGB{0, 0, 0}));
            EXPECT_EQ(palette[1], (TRGB{255, 255, 255}));
            // The checks further down read 24-bit pixels, but this result has 1 bit a pixel.
            continue;
        }
        ASSERT_EQ(b.GetPixelFormat(), F::ie24RGB);
        const auto after = ColoursOf(b);
        if (c.unchanged) {
            // The 1,200 colours must all survive, because a count above 1,024 is no request for a
            // reduction.
            EXPECT_EQ(after.size(), before);
            continue;
        }
        EXPECT_LE(after.size(), c.most);
        // A result of one flat colour would also pass the upper limit, so it is ruled out here.
        EXPECT_GT(after.size(), 1u);
        // Every colour of the result is one of the palette's; entries past 256 are not written.
        std::set<uint32_t> inPalette;
        for (size_t i = 0; i < c.most; ++i) inPalette.insert(palette[i].r << 16 | palette[i].g << 8 | palette[i].b);
        for (uint32_t colour : after) EXPECT_TRUE(inPalette.count(colour)) << std::hex << colour;
        if (c.colours > 256) {
            // 1,000 colours were asked for but at most 256 are used, so the entry after them still
            // holds the marker.
            EXPECT_EQ(palette[256], (TRGB{1, 2, 3}));
        }
    }
}

TEST(ColorDepth, ConvertTo24BitAndUndo) {
    TIEBitmap b(9, 2, F::ie1g);
    b.Fill(0);
    b.SetPixels_ie1g(8, 1, true);
    auto proc = TRovodErProc::CreateFromBitmap(&b);
    proc->SetAutoUndo(true);
    proc->ConvertTo24Bit();
    ASSERT_EQ(b.GetPixelFormat(), F::ie24RGB);
    EXPECT_EQ(b.GetPixels_ie24RGB(8, 1), (TRGB{255, 255, 255}));
    EXPECT_EQ(proc->GetUndoCaptions(0), "ConvertTo24Bit");
    // Only a 1-bit image is expanded.
    proc->ConvertTo24Bit();
    // The image is already 24-bit at the second call, so that call saves no undo entry either.
    EXPECT_EQ(proc->GetUndoCount(), 1);
}

TEST(ColorDepth, PaletteRowsThroughTheQuantizer) {
    TIEBitmap b(3, 1, F::ie24RGB);
    b.SetPixels_ie24RGB(0, 0, TRGB{0, 0, 255});
    b.SetPixels_ie24RGB(1, 0, TRGB{0, 255, 0});
    b.SetPixels_ie24RGB(2, 0, TRGB{0, 0, 255});
    std::vector<TRGB> map(256);
    // The quantizer needs the finished image, since it takes its colours from it; the pixels must
    // be set before this line.
    TIEQuantizer q(&b, map, 16);
    uint8_t row8[3] = {9, 9, 9};
    uint8_t row4[2] = {0, 0};
    // The return value is the number of bytes in the written row: 3 for three 8-bit indices, and 2
    // for three 4-bit ones below.
    EXPECT_EQ(IEConvertRowBitDepth(b.GetScanLine(0), row8, 24, 8, 3, {}, &q), 3);
    EXPECT_EQ(row8[0], 0);
    EXPECT_EQ(row8[1], 1);
    EXPECT_EQ(row8[2], 0);
    EXPECT_EQ(IEConvertRowBitDepth(b.GetScanLine(0), row4, 24, 4, 3, {}, &q), 2);
    // The left pixel takes the high half of the byte: indices 0 and 1 give 0x01. The third pixel
    // is alone in the second byte.
    EXPECT_EQ(row4[0], 0x01);
    EXPECT_EQ(row4[1], 0x00);
}

namespace {

// A DIB header of 40 bytes for the given size, depth, compression and colour count.
std::vector<uint8_t> DIBHeader(int32_t w, int32_t h, int bits, uint32_t compression, uint32_t colours) {
    // Numbers are stored lowest byte first at the fixed offsets of the 40-byte header. The size of
    // the pixel data stays 0. A positive height means that the bottom row comes first, and a
    // colour count of 0 stands for the full table of the depth.
    std::vector<uint8_t> d(40, 0);
    const auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) d[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put(0, 40);
    put(4, static_cast<uint32_t>(w));
    put(8, static_cast<uint32_t>(h));
    d[12] = 1;
    d[14] = static_cast<uint8_t>(bits);
    put(16, compression);
    put(32, colours);
    return d;
}

void Append(std::vector<uint8_t>& d, std::initializer_list<uint8_t> bytes) { d.insert(d.end(), bytes); }

// Only for 24-bit results: it steps 3 bytes a pixel. The stored order blue, green, red is also the
// order of TRGB's members, so the bytes are passed on as they are.
TRGB DibPixel(TIEDibbitmap& b, int32_t x, int32_t y) {
    const uint8_t* p = b.GetScanLine(y) + 3 * x;
    return TRGB{p[0], p[1], p[2]};
}

} // namespace

TEST(ColorDepth, DrawDIBOfEachDepth) {
    {   // 8 bits, two colours in the table, rows bottom-up.
        auto d = DIBHeader(2, 2, 8, 0, 2);
        // Table entries are blue, green, red and an unused byte. The two rows that follow hold two
        // indices each, padded to 4 bytes.
        Append(d, {10, 20, 30, 0, 40, 50, 60, 0});
        Append(d, {1, 0, 0, 0});  // bottom row
        Append(d, {0, 1, 0, 0});  // top row
        TIEDibbitmap out;
        // The return value is the depth of the source, 8, while the result has 24 bits.
        EXPECT_EQ(IEDrawDIBToDibBitmap(d, &out), 8);
        ASSERT_EQ(out.GetPixelFormat(), F::ie24RGB);
        EXPECT_EQ(DibPixel(out, 0, 0), (TRGB{10, 20, 30}));
        EXPECT_EQ(DibPixel(out, 1, 0), (TRGB{40, 50, 60}));
        EXPECT_EQ(DibPixel(out, 0, 1), (TRGB{40, 50, 60}));
    }
    {   // 1 bit whose table has white first: the picture, not the bits, is kept.
        auto d = DIBHeader(3, 1, 1, 0, 0);
        Append(d, {255, 255, 255, 0, 0, 0, 0, 0});
        Append(d, {0x40, 0, 0, 0});
        TIEDibbitmap out;
        EXPECT_EQ(IEDrawDIBToDibBitmap(d, &out), 1);
        ASSERT_EQ(out.GetPixelFormat(), F::ie1g);
        // 0x40 holds the indices 0, 1, 0, here white, black, white. The result uses 1 for white,
        // so the bits become 101, or 0xA0. The mask drops the five bits past the third pixel.
        EXPECT_EQ(out.GetScanLine(0)[0] & 0xE0, 0xA0);
    }
    {   // 16 bits, 5-5-5 without masks: pure red.
        auto d = DIBHeader(1, 1, 16, 0, 0);
        // The bytes form the word 0x7C00: the five bits of red are all set, and 31 widens to 255.
        Append(d, {0x00, 0x7C, 0, 0});
        TIEDibbitmap out;
        EXPECT_EQ(IEDrawDIBToDibBitmap(d, &out), 16);
        EXPECT_EQ(DibPixel(out, 0, 0), (TRGB{0, 0, 255}));
    }
    {   // 32 bits with bit fields: red in the low byte.
        auto d = DIBHeader(1, 1, 32, 3, 0);
        // Three masks follow the header: 0x0000FF for red, 0x00FF00 for green and 0xFF0000 for
        // blue. The pixel bytes 7, 8, 9 are therefore red, green, blue and come out in reverse as
        // TRGB.
        Append(d, {0xFF, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0xFF, 0});
        Append(d, {7, 8, 9, 0});
        TIEDibbitmap out;
        EXPECT_EQ(IEDrawDIBToDibBitmap(d, &out), 32);
        EXPECT_EQ(DibPixel(out, 0, 0), (TRGB{9, 8, 7}));
    }
    {   // Pixels missing, a table past the end, or no header: nothing is read past the bytes given.
        auto d = DIBHeader(100, 100, 24, 0, 0);
        Append(d, {1, 2, 3});
        TIEDibbitmap out;
        // The header promises 30,000 bytes of pixels and 3 are there; the depth is still returned,
        // so the return value does not tell whether the picture was complete.
        EXPECT_EQ(IEDrawDIBToDibBitmap(d, &out), 24);
        auto t = DIBHeader(1, 1, 8, 0, 1000000);
        EXPECT_EQ(IEDrawDIBToDibBitmap(t, &out), 8);
        // 20 bytes cannot hold the 40-byte header, and this is the case that returns 0.
        EXPECT_EQ(IEDrawDIBToDibBitmap(std::span<const uint8_t>(d.data(), 20), &out), 0);
    }
}
