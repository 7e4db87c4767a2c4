// The EMF record player by its pixels: bitmap records (orientation, source rectangles, mirroring,
// raster operations, masks, damaged bitmaps), clipping, region records and arcs.
#include "metafilefixture.h"

#include "imaging/codecs/metafile/emfplayer.h"

#include <QImage>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using imaging::IEDrawEMF;
using imaging_test::ColorRef;
using imaging_test::FloatWord;
using imaging_test::MakeDib;
using imaging_test::TDibWords;
using imaging_test::TEMFBuilder;

namespace {

// Metafiles are assembled record by record with TEMFBuilder, played on a white canvas, and judged
// by the colours of chosen pixels. Most tests fill a table of TDrawCase that PlayCases runs, and
// the helpers below produce the bitmaps and the parameter words that the bitmap records need.
// Record types and their words are written as raw EMF numbers, so the position of a word within a
// list matters. Expected colours are 0xRRGGBB without alpha.
constexpr QRgb kWhite = 0xFFFFFF, kBlack = 0, kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF,
               kYellow = 0xFFFF00;
constexpr uint32_t kSrcCopy = 0x00CC0020;

struct TProbe {
    int X, Y;
    QRgb Colour;
};

// Expects the player to report success even for metafiles with a damaged record, so a bad bitmap
// may be left out but must not fail the picture. A failed expectation still returns the canvas,
// and the probes then show how far drawing got.
QImage Play(const std::vector<uint8_t>& Emf, int Size = 40) {
    QImage canvas(Size, Size, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    EXPECT_TRUE(IEDrawEMF(Emf, canvas));
    return canvas;
}

// QImage::pixel returns an opaque alpha with the colour, 0xFFFF0000 for red, so the top byte is
// masked off before comparing.
void ExpectPixels(const QImage& Image, const std::vector<TProbe>& Probes, const std::string& Name) {
    for (const TProbe& p : Probes)
        EXPECT_EQ(Image.pixel(p.X, p.Y) & 0xFFFFFF, p.Colour) << Name << " at " << p.X << "," << p.Y;
}

// Records played on a white 40 x 40 picture, and what some of its pixels must then be.
struct TDrawCase {
    std::string Name;
    // The callbacks often capture bitmaps of the test by reference, so they must run while that
    // test's locals are alive; PlayCases calls them at once.
    std::function<void(TEMFBuilder&)> Records;
    std::vector<TProbe> Probes;
};

// A new builder for each case keeps the clip, mapping and selected brush of one case from reaching
// the next.
void PlayCases(const std::vector<TDrawCase>& Cases) {
    for (const TDrawCase& c : Cases) {
        TEMFBuilder b(40, 40);
        c.Records(b);
        ExpectPixels(Play(b.Build()), c.Probes, c.Name);
    }
}

// 2 x 2: red, green over blue, yellow; stored bottom row first unless TopDown.
TDibWords Quad(bool TopDown = false) {
    // Bytes go blue, green, red: 0, 0, 255 is the red pixel and 0, 255, 255 the yellow one.
    const std::vector<uint8_t> top{0, 0, 255, 0, 255, 0}, bottom{255, 0, 0, 0, 255, 255};
    // A negative height marks the rows as stored from the top, so the order in which they are
    // passed changes along with the sign and both bitmaps show the same picture.
    return TopDown ? MakeDib(2, -2, 24, {}, {top, bottom}) : MakeDib(2, 2, 24, {}, {bottom, top});
}
const uint32_t kIdentity[6] = {FloatWord(1), 0, 0, FloatWord(1), 0, 0};

// StretchDIBits: destination x, y, cx, cy from source x, y, cx, cy.
TEMFBuilder& StretchDib(TEMFBuilder& B, const TDibWords& Dib, std::array<int32_t, 4> To, std::array<int32_t, 4> From,
                        uint32_t Rop = kSrcCopy) {
    // The 10 is the index of the first of four words left for the bitmap: offset and size of its
    // header, then offset and size of its bits. The destination size comes last, after the raster
    // operation. A negative extent passes through as two's complement, so -40 becomes 0xFFFFFFD8.
    return B.WithBitmaps(81, {0, 0, 0, 0, uint32_t(To[0]), uint32_t(To[1]), uint32_t(From[0]), uint32_t(From[1]),
                              uint32_t(From[2]), uint32_t(From[3]), 0, 0, 0, 0, 0, Rop, uint32_t(To[2]), uint32_t(To[3])},
                         {10}, {&Dib});
}

// The parameters of a bit block transfer up to its bitmap (bounds, destination, operation,
// source origin, identity source transform, background, usage), with room for the bitmap's words.
std::vector<uint32_t> BlitParams(std::array<int32_t, 4> To, uint32_t Rop, int32_t SrcX = 0, int32_t SrcY = 0) {
    // These 11 words, the 6 of the transform and the 6 zeros below make 23. The zeros are
    // background, usage and the bitmap's four words, so the bitmap starts at word 19, the index
    // the callers pass to WithBitmaps. What a stretched or masked transfer needs in addition is
    // appended from word 23.
    std::vector<uint32_t> p{0, 0, 0, 0, uint32_t(To[0]), uint32_t(To[1]), uint32_t(To[2]), uint32_t(To[3]), Rop,
                            uint32_t(SrcX), uint32_t(SrcY)};
    p.insert(p.end(), std::begin(kIdentity), std::end(kIdentity));
    p.insert(p.end(), {0, 0, 0, 0, 0, 0});
    return p;
}

TEST(EMFPlayer, BitmapRecordsDrawTheirPixelsWhereTheySay) {
    const TDibWords quad = Quad(), topDown = Quad(true);
    // 8-bit: blue, red; 1-bit with two colours: green, yellow; run-length 4-bit: blue, red.
    const TDibWords indexed = MakeDib(2, 1, 8, {0x00FF0000, 0x000000FF}, {{1, 0}});
    // The leftmost pixel is the highest bit: 0x40 is 0 then 1, so the first pixel takes the first
    // colour, green, and the second takes yellow.
    const TDibWords mono = MakeDib(2, 1, 1, {0x0000FF00, 0x00FFFF00}, {{0x40}});
    // The pair 2, 0x10 is a run of two pixels alternating between index 1 and index 0; 0, 0 ends
    // the line and 0, 1 the bitmap. Index 1 is blue and index 0 red.
    const TDibWords rle = MakeDib(2, 1, 4, {0x00FF0000, 0x000000FF}, {{2, 0x10, 0, 0, 0, 1}}, 2);
    // Only the top row, as the bits of scan line 1 of 2.
    TDibWords topRow = MakeDib(2, 2, 24, {}, {{0, 0, 255, 0, 255, 0}});
    // A mask letting through the top-left and bottom-right pixels.
    const TDibWords mask = MakeDib(2, 2, 1, {0, 0x00FFFFFF}, {{0x40}, {0x80}});
    // Stretched over 40 x 40, a pixel of the 2 x 2 bitmap fills a 20 x 20 quadrant, so probes at
    // 10 and 30 sit in the middle of one. StretchDIBits counts source y from the first stored row:
    // source (1, 0) is the yellow pixel of the bottom-up bitmap but the green one of the top-down
    // bitmap.
    const std::vector<TDrawCase> cases{
        {"stretched over the picture", [&](TEMFBuilder& b) { StretchDib(b, quad, {0, 0, 40, 40}, {0, 0, 2, 2}); },
         {{10, 10, kRed}, {30, 10, kGreen}, {10, 30, kBlue}, {30, 30, kYellow}}},
        {"mirrored by a negative width", [&](TEMFBuilder& b) { StretchDib(b, quad, {40, 0, -40, 40}, {0, 0, 2, 2}); },
         {{10, 10, kGreen}, {30, 10, kRed}, {10, 30, kYellow}}},
        {"source from the bottom left of a bottom-up bitmap",
         [&](TEMFBuilder& b) { StretchDib(b, quad, {0, 0, 40, 40}, {1, 0, 1, 1}); }, {{5, 5, kYellow}, {35, 35, kYellow}}},
        {"source from the top left of a top-down bitmap",
         [&](TEMFBuilder& b) { StretchDib(b, topDown, {0, 0, 40, 40}, {1, 0, 1, 1}); }, {{5, 5, kGreen}, {35, 35, kGreen}}},
        {"palette", [&](TEMFBuilder& b) { StretchDib(b, indexed, {0, 0, 40, 40}, {0, 0, 2, 1}); },
         {{10, 20, kBlue}, {30, 20, kRed}}},
        {"one bit of two colours", [&](TEMFBuilder& b) { StretchDib(b, mono, {0, 0, 40, 40}, {0, 0, 2, 1}); },
         {{10, 20, kGreen}, {30, 20, kYellow}}},
        {"run-length code", [&](TEMFBuilder& b) { StretchDib(b, rle, {0, 0, 40, 40}, {0, 0, 2, 1}); },
         {{10, 20, kBlue}, {30, 20, kRed}}},
        {"block transfer one to one",
         [&](TEMFBuilder& b) { b.WithBitmaps(76, BlitParams({10, 10, 2, 2}, kSrcCopy), {19}, {&quad}); },
         {{10, 10, kRed}, {11, 10, kGreen}, {10, 11, kBlue}, {11, 11, kYellow}, {12, 12, kWhite}, {9, 9, kWhite}}},
        {"stretched block transfer",
         [&](TEMFBuilder& b) {
             auto p = BlitParams({0, 0, 20, 20}, kSrcCopy);
             // Words 23 and 24 are the source size. Two pixels over 20 make blocks of 10, so (5,
             // 5) is red and (15, 15) yellow.
             p.insert(p.end(), {2, 2});
             b.WithBitmaps(77, p, {19}, {&quad});
         },
         {{5, 5, kRed}, {15, 15, kYellow}, {25, 25, kWhite}}},
        {"bits set to the device",
         [&](TEMFBuilder& b) { b.WithBitmaps(80, {0, 0, 0, 0, 4, 6, 0, 0, 2, 2, 0, 0, 0, 0, 0, 0, 2}, {10}, {&quad}); },
         {{4, 6, kRed}, {5, 7, kYellow}, {6, 6, kWhite}, {4, 8, kWhite}}},
        {"some scan lines set to the device",
         [&](TEMFBuilder& b) { b.WithBitmaps(80, {0, 0, 0, 0, 4, 6, 0, 0, 2, 2, 0, 0, 0, 0, 0, 1, 1}, {10}, {&topRow}); },
         {{4, 6, kRed}, {5, 6, kGreen}, {4, 7, kWhite}, {5, 7, kWhite}}},
        {"masked",
         [&](TEMFBuilder& b) {
             // The operation holds two codes: 0xCC copies the source where the mask is 1, and 0xAA
             // keeps the destination where it is 0. With the mask's diagonal set, red and yellow
             // arrive and the other two pixels stay white.
             auto p = BlitParams({10, 10, 2, 2}, 0xAACC0020);
             // Mask origin and usage take words 23 to 25, so the mask's own four words begin at
             // 26.
             p.insert(p.end(), {0, 0, 0, 0, 0, 0, 0});
             b.WithBitmaps(78, p, {19, 26}, {&quad, &mask});
         },
         {{10, 10, kRed}, {11, 10, kWhite}, {10, 11, kWhite}, {11, 11, kYellow}}},
        {"onto a parallelogram",
         [&](TEMFBuilder& b) {
             // Three points place the source's upper left, upper right and lower left corners at
             // (40, 0), (40, 40) and (0, 0), a quarter turn clockwise. Red, the upper left pixel,
             // therefore lands around (30, 10), and green below it around (30, 30).
             std::vector<uint32_t> p{0, 0, 0, 0, 40, 0, 40, 40, 0, 0, 0, 0, 2, 2};
             p.insert(p.end(), std::begin(kIdentity), std::end(kIdentity));
             p.insert(p.end(), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
             b.WithBitmaps(79, p, {22}, {&quad});
         },
         {{30, 10, kRed}, {30, 30, kGreen}, {10, 10, kBlue}, {10, 30, kYellow}}},
    };
    PlayCases(cases);
}

TEST(EMFPlayer, RasterOperationsCombineSourceOrBrushWithThePicture) {
    const TDibWords magenta = MakeDib(1, 1, 24, {}, {{255, 0, 255}});
    struct Case {
        std::string Name;
        uint32_t Rop;
        bool WithBitmap;
        QRgb Left;  // where the operation ran; the right half stays green
    };
    // The source is magenta 0xFF00FF, the picture green 0x00FF00 and the brush red 0xFF0000.
    // Source xor picture is 0xFFFFFF, their and is 0, the inverted picture is 0xFF00FF, and brush
    // xor picture is 0xFFFF00. The last case names a brush operation in a record that also carries
    // a bitmap, and the brush must win.
    for (const Case& c : {Case{"copy", kSrcCopy, true, 0xFF00FF}, Case{"xor", 0x00660046, true, kWhite},
                          Case{"and", 0x008800C6, true, kBlack}, Case{"or", 0x00EE0086, true, kWhite},
                          Case{"not source", 0x00330008, true, kGreen}, Case{"invert", 0x00550009, false, 0xFF00FF},
                          Case{"black", 0x00000042, false, kBlack}, Case{"white", 0x00FF0062, false, kWhite},
                          Case{"brush", 0x00F00021, false, kRed}, Case{"brush xor", 0x005A0049, false, kYellow},
                          Case{"destination", 0x00AA0029, true, kGreen}, Case{"brush over a bitmap", 0x00F00021, true, kRed}}) {
        TEMFBuilder b(40, 40);
        // The green rectangle has to be laid down before the red brush is selected, since the
        // operations under test combine with whichever brush is current.
        b.FilledRect(0, 0, 40, 40, ColorRef(0, 255, 0)).Brush(ColorRef(255, 0, 0));
        // Operations without a source go out as a block transfer whose four bitmap words stay
        // zero. The others stretch the single magenta pixel over the left half.
        if (c.WithBitmap)
            StretchDib(b, magenta, {0, 0, 20, 40}, {0, 0, 1, 1}, c.Rop);
        else
            b.Record(76, BlitParams({0, 0, 20, 40}, c.Rop));
        ExpectPixels(Play(b.Build()), {{10, 20, c.Left}, {30, 20, kGreen}}, c.Name);
    }
}

TEST(EMFPlayer, DamagedBitmapsAreLeftOut) {
    // The stretched bitmap record starts after the 108-byte header; its parameters 8 bytes later,
    // its bitmap header at record offset 80.
    constexpr size_t kParams = 108 + 8, kInfo = 108 + 80;
    // Undamaged, this bitmap covers the whole picture with coloured pixels, so a white result at
    // both probes means that the record was dropped.
    const auto good = [] {
        TEMFBuilder b(40, 40);
        return StretchDib(b, Quad(), {0, 0, 40, 40}, {0, 0, 2, 2}).Build();
    };
    struct Case {
        std::string Name;
        size_t At;
        uint32_t Value;
    };
    // Each case overwrites one 32-bit word of the good record. A size of 8 for the bits holds one
    // row of the two, as two 24-bit pixels take 6 bytes padded to 8. The height 0x80000000 is the
    // most negative integer, which has no positive counterpart in 32 bits. The write at header
    // offset 14 covers two fields, giving a depth of 7 and a low half of 1 in the compression
    // field.
    for (const Case& c : {Case{"header outside the record", kParams + 40, 0x10000}, Case{"header offset inside the type", kParams + 40, 4},
                          Case{"bits outside the record", kParams + 48, 0x7FFFFFF0},
                          Case{"bits shorter than the rows", kParams + 52, 8},
                          Case{"huge width", kInfo + 4, 0x40000000}, Case{"huge height", kInfo + 8, 0x80000000},
                          Case{"odd bit count", kInfo + 14, 7 | 1u << 16}, Case{"header longer than its block", kInfo, 4000},
                          Case{"palette colours", kParams + 56, 1}, Case{"unknown compression", kInfo + 16, 9}}) {
        std::vector<uint8_t> emf = good();
        ASSERT_LE(c.At + 4, emf.size());
        // Stored low byte first, the order of the file, whatever the machine's own order is.
        for (int i = 0; i < 4; ++i) emf[c.At + i] = uint8_t(c.Value >> (8 * i));
        const QImage drawn = Play(emf);
        ExpectPixels(drawn, {{10, 10, kWhite}, {30, 30, kWhite}}, c.Name);
    }
    // A few bytes of run-length code for a bitmap of 64 million pixels.
    TEMFBuilder sparse(40, 40);
    // The 1024 zero bytes are 512 end-of-line codes that set no pixel out of 8192 * 8192. The one
    // palette colour is blue, so a bitmap drawn with unset pixels as index 0 would show at the
    // probe.
    const TDibWords rle = MakeDib(8192, 8192, 8, {0x000000FF}, {std::vector<uint8_t>(1024, 0)}, 1);
    ExpectPixels(Play(StretchDib(sparse, rle, {0, 0, 40, 40}, {0, 0, 8192, 8192}).Build()), {{10, 10, kWhite}},
                 "sparse run-length code");
    // A source transform that throws the source (and its mask) far beyond any pixel number.
    const TDibWords quad = Quad(), mask = MakeDib(2, 2, 1, {0, 0x00FFFFFF}, {{0xC0}, {0xC0}});
    // Words 11 to 16 are the source transform, here with scales of 1e30 and shifts of -1e30.
    // Converting such a product to an integer directly would overflow. The mask lets all four
    // pixels through, so the white result comes from the source lying out of reach and not from
    // the mask.
    auto far = BlitParams({10, 10, 2, 2}, 0xAACC0020);
    far[11] = far[14] = FloatWord(1e30f);
    far[15] = far[16] = FloatWord(-1e30f);
    far.insert(far.end(), {0, 0, 0, 0, 0, 0, 0});
    TEMFBuilder b(40, 40);
    ExpectPixels(Play(b.WithBitmaps(78, far, {19, 26}, {&quad, &mask}).Build()), {{10, 10, kWhite}}, "far source");
}

TEST(EMFPlayer, ClippingLimitsWhatIsDrawn) {
    // The record starts with the byte size of the region data, four per word, and the combining
    // mode: 1 intersects, 3 is exclusive or, 5 replaces. A size of 0 with mode 5, as in the whole
    // picture case, removes the clip.
    const auto region = [](std::initializer_list<std::array<int32_t, 4>> Rects, uint32_t Mode) {
        std::vector<uint32_t> d = TEMFBuilder::RegionData(Rects);
        std::vector<uint32_t> p{uint32_t(4 * d.size()), Mode};
        p.insert(p.end(), d.begin(), d.end());
        return p;
    };
    // Right and bottom edges are excluded: the rectangle 10, 10, 20, 20 still paints (19, 19) but
    // not (20, 20), and moved by 5 it covers 15 to 24. With 10 logical units over 40 pixels, the
    // rectangle 1, 1, 3, 3 covers pixels 4 to 11, while a region of 0 to 8 under the same mapping
    // still ends at pixel 7.
    std::vector<TDrawCase> cases{
        {"intersected rectangle", [](TEMFBuilder& b) { b.Record(30, {10, 10, 20, 20}); },
         {{10, 10, kRed}, {19, 19, kRed}, {20, 20, kWhite}, {9, 9, kWhite}}},
        {"excluded rectangle", [](TEMFBuilder& b) { b.Record(29, {10, 10, 20, 20}); },
         {{15, 15, kWhite}, {5, 5, kRed}, {20, 20, kRed}}},
        {"offset clip", [](TEMFBuilder& b) { b.Record(30, {10, 10, 20, 20}).Record(26, {5, 5}); },
         {{14, 14, kWhite}, {15, 15, kRed}, {24, 24, kRed}, {25, 25, kWhite}}},
        {"restored with the state", [](TEMFBuilder& b) { b.Record(33, {}).Record(30, {10, 10, 20, 20}).Record(34, {uint32_t(-1)}); },
         {{5, 5, kRed}, {35, 35, kRed}}},
        {"region copied", [&](TEMFBuilder& b) { b.Record(75, region({{0, 0, 10, 10}, {30, 30, 40, 40}}, 5)); },
         {{5, 5, kRed}, {35, 35, kRed}, {20, 20, kWhite}, {10, 10, kWhite}}},
        {"region intersected", [&](TEMFBuilder& b) { b.Record(30, {0, 0, 20, 20}).Record(75, region({{10, 10, 40, 40}}, 1)); },
         {{15, 15, kRed}, {5, 5, kWhite}, {25, 25, kWhite}}},
        {"region xor", [&](TEMFBuilder& b) { b.Record(30, {0, 0, 20, 20}).Record(75, region({{10, 10, 40, 40}}, 3)); },
         {{15, 15, kWhite}, {5, 5, kRed}, {25, 25, kRed}}},
        {"region outside the picture", [&](TEMFBuilder& b) { b.Record(75, region({{100, 100, 110, 110}}, 5)); },
         {{20, 20, kWhite}, {0, 0, kWhite}}},
        {"whole picture again", [&](TEMFBuilder& b) { b.Record(30, {0, 0, 5, 5}).Record(75, {0, 5}); },
         {{20, 20, kRed}}},
        {"path", [](TEMFBuilder& b) { b.Record(59, {}).Record(42, {0, 0, 40, 40}).Record(60, {}).Record(67, {5}); },
         {{20, 20, kRed}, {1, 1, kWhite}, {38, 2, kWhite}, {20, 2, kRed}}},
        // Four logical units a pixel: rectangles scale, regions stay in device pixels.
        {"rectangle in logical units",
         [](TEMFBuilder& b) { b.Record(17, {8}).Record(9, {10, 10}).Record(11, {40, 40}).Record(30, {1, 1, 3, 3}); },
         {{4, 4, kRed}, {11, 11, kRed}, {12, 12, kWhite}, {3, 3, kWhite}}},
        {"region in device pixels",
         [&](TEMFBuilder& b) { b.Record(17, {8}).Record(9, {10, 10}).Record(11, {40, 40}).Record(75, region({{0, 0, 8, 8}}, 5)); },
         {{7, 7, kRed}, {8, 8, kWhite}}},
    };
    // Each case's clip, then the whole picture filled red.
    for (TDrawCase& c : cases)
        c.Records = [clip = c.Records](TEMFBuilder& b) {
            // The lambda holds its own copy of the case's callback, taken before Records is
            // replaced; calling through the case instead would make it call itself.
            clip(b);
            b.FilledRect(0, 0, 40, 40, ColorRef(255, 0, 0));
        };
    PlayCases(cases);
}

TEST(EMFPlayer, RegionRecordsFillFrameAndInvert) {
    // Head begins with the four words of the bounds. The region's byte size goes in right behind
    // them, ahead of a brush handle or frame widths, and the region data follows at the end, so
    // Head needs at least four words.
    const auto withRegion = [](std::vector<uint32_t> Head, std::initializer_list<std::array<int32_t, 4>> Rects) {
        const std::vector<uint32_t> d = TEMFBuilder::RegionData(Rects);
        Head.insert(Head.begin() + 4, uint32_t(4 * d.size()));
        Head.insert(Head.end(), d.begin(), d.end());
        return Head;
    };
    // Inverting turns the red half into 0x00FFFF and the untouched white half into black, so one
    // region checks both.
    const std::vector<TDrawCase> cases{
        {"fill with a brush",
         [&](TEMFBuilder& b) {
             // The red brush's handle is kept while blue is selected after it. A red result
             // therefore shows that the record's own handle is used, not the current brush.
             uint32_t red = 0;
             b.Brush(ColorRef(255, 0, 0), &red).Brush(ColorRef(0, 0, 255));
             b.Record(71, withRegion({0, 0, 0, 0, red}, {{0, 0, 10, 10}, {30, 0, 40, 10}}));
         },
         {{5, 5, kRed}, {35, 5, kRed}, {20, 5, kWhite}, {10, 10, kWhite}}},
        {"fill with a stock brush", [&](TEMFBuilder& b) { b.Record(71, withRegion({0, 0, 0, 0, 0x80000004u}, {{0, 0, 10, 10}})); },
         {{5, 5, kBlack}, {15, 15, kWhite}}},
        {"paint with the brush",
         [&](TEMFBuilder& b) { b.Brush(ColorRef(0, 0, 255)).Record(74, withRegion({0, 0, 0, 0}, {{0, 0, 10, 10}})); },
         {{5, 5, kBlue}, {15, 15, kWhite}}},
        {"invert",
         [&](TEMFBuilder& b) { b.FilledRect(0, 0, 40, 20, ColorRef(255, 0, 0)).Record(73, withRegion({0, 0, 0, 0}, {{0, 0, 40, 40}})); },
         {{5, 5, 0x00FFFF}, {5, 30, kBlack}}},
        {"frame",
         [&](TEMFBuilder& b) {
             // The frame lies inside the rectangle 10 to 30 and is 2 pixels thick: columns 10, 11,
             // 28 and 29 are red, 12 and 27 already white.
             uint32_t red = 0;
             b.Brush(ColorRef(255, 0, 0), &red);
             b.Record(72, withRegion({0, 0, 0, 0, red, 2, 2}, {{10, 10, 30, 30}}));
         },
         {{10, 10, kRed}, {11, 20, kRed}, {12, 20, kWhite}, {20, 20, kWhite}, {29, 20, kRed}, {27, 20, kWhite}, {9, 20, kWhite}}},
    };
    PlayCases(cases);
}

// The current position shows in the joining lines. Arc-to draws from (0, 0) to the arc's start
// (40, 20), passing (20, 10), and leaves the position at its end (20, 0), from where the next line
// runs down through (20, 30). The angle arc has radius 10 around (20, 20): it is joined from (0,
// 20) to its start (30, 20), passing (5, 20), and ends at (20, 10), so the line to (20, 0) passes
// (20, 5).
TEST(EMFPlayer, ArcsFollowTheirDirectionAndMoveTheCurrentPosition) {
    // Pie and chord of the circle in (0, 0)-(40, 40) from three o'clock to twelve o'clock.
    const std::initializer_list<uint32_t> quarter{0, 0, 40, 40, 40, 20, 20, 0};
    // Counter-clockwise from (40, 20) to (20, 0) is the upper right quarter; clockwise it is the
    // other three. The chord closes along x - y = 20, so (34, 6) with 28 is on the filled side and
    // (28, 12) with 16 is not. The null pen keeps outlines out of the probes.
    const std::vector<TDrawCase> cases{
        {"pie counter-clockwise", [&](TEMFBuilder& b) { b.Brush(ColorRef(255, 0, 0)).NullPen().Record(47, quarter); },
         {{30, 10, kRed}, {10, 10, kWhite}, {30, 30, kWhite}}},
        {"pie clockwise", [&](TEMFBuilder& b) { b.Brush(ColorRef(255, 0, 0)).NullPen().Record(57, {2}).Record(47, quarter); },
         {{30, 10, kWhite}, {10, 10, kRed}, {30, 30, kRed}}},
        // y upwards: twelve o'clock of the logical plane is six o'clock of the picture, and the arc
        // still turns counter-clockwise as seen.
        {"pie on a flipped plane",
         [&](TEMFBuilder& b) {
             // The viewport's negative height and origin 40 map y to 40 - y. The end point (20, 0)
             // thus lands at the bottom of the picture, and counter-clockwise from three o'clock
             // to there leaves just the lower right quarter empty.
             b.Record(17, {8}).Record(9, {40, 40}).Record(11, {40, uint32_t(-40)}).Record(12, {0, 40});
             b.Brush(ColorRef(255, 0, 0)).NullPen().Record(47, quarter);
         },
         {{30, 30, kWhite}, {30, 10, kRed}, {10, 30, kRed}}},
        {"chord", [&](TEMFBuilder& b) { b.Brush(ColorRef(255, 0, 0)).NullPen().Record(46, quarter); },
         {{34, 6, kRed}, {28, 12, kWhite}, {10, 10, kWhite}}},
        {"arc-to joins the current position and moves it to the end",
         [&](TEMFBuilder& b) { b.Record(27, {0, 0}).Record(55, quarter).Record(54, {20, 39}); },
         {{20, 10, kBlack}, {20, 30, kBlack}, {15, 30, kWhite}}},
        {"angle arc",
         [&](TEMFBuilder& b) { b.Record(27, {0, 20}).Record(41, {20, 20, 10, 0, FloatWord(90)}).Record(54, {20, 0}); },
         {{5, 20, kBlack}, {20, 5, kBlack}, {20, 30, kWhite}}},
    };
    PlayCases(cases);
    // A plain arc is stroked, not filled, and only on its own side.
    TEMFBuilder b(40, 40);
    const QImage arc = Play(b.Record(45, quarter).Build());
    int upperRight = 0, lowerLeft = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            // Pixels of pure black count as stroke. The upper right quarter includes column 20 and
            // row 20, because the arc's two ends lie on those axes.
            if ((arc.pixel(x, y) & 0xFFFFFF) != kBlack) continue;
            (x >= 20 && y <= 20 ? upperRight : lowerLeft)++;
        }
    // A quarter of a circle of radius 20 is about 31 pixels long, so 20 leaves room for how the
    // line is rasterised.
    EXPECT_GT(upperRight, 20);
    EXPECT_EQ(lowerLeft, 0);
    // The point (30, 10) is inside the quarter and on the straight line between the arc's ends, so
    // it would be coloured if the arc were filled or closed by a chord.
    EXPECT_EQ(arc.pixel(30, 10) & 0xFFFFFF, kWhite);
}

} // namespace
