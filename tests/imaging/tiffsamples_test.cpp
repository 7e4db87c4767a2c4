// The TIFF sample conversion: one small stored row per layout (photometric interpretation, samples,
// depth, byte order, planar arrangement, alpha) turned into the bitmap's pixels and the mask's values.
#include "imaging/codecs/tiff/tiffrows.h"
#include "imaging/codecs/tiff/tiffsamples.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/ielibrary.h"
#include "imaging/container/iemask.h"
#include "imaging/container/iesettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace imaging;
using PF = TIEPixelFormat;

namespace {

// What one conversion left behind, copied out so that it outlives the bitmap and the mask. alpha
// stays empty when no mask was given, so it compares equal to the empty list of a case without
// one.
struct TResult {
    std::vector<uint8_t> pixels;  // the used bytes of each bitmap row, rows one after the other
    std::vector<int> alpha;       // the mask, when one was given
    bool aborted = false;
};

// A pattern other than 0 and 255 lets an untouched byte be told from one that was written as black
// or white; the tests of failing layouts compare against it directly.
constexpr uint8_t kUnset = 0xA5;  // what the bitmap holds before the conversion

// Runs one block through TIFFConvertBlock and collects the outcome. The block covers the whole
// page, so nothing is clipped at an edge. L and Data are taken by value because the size and the
// mask pointer are set in the copy; L.Alpha points at a local mask and is valid only inside this
// call.
TResult Convert(TTIFFPageLayout L, PF Format, std::vector<uint8_t> Data, int32_t Width, bool WithMask = false,
            int32_t Rows = 1) {
    L.Width = Width;
    L.Height = Rows;
    TIEBitmap bmp;
    EXPECT_TRUE(bmp.Allocate(Width, Rows, Format));
    // The fill covers the full stored row, any padding at its end included, so every row has a
    // known content whatever the conversion then skips.
    for (int32_t y = 0; y < Rows; ++y) std::memset(bmp.GetScanLine(y), kUnset, static_cast<size_t>(bmp.RowLen64()));
    TIEMask mask;
    if (WithMask) {
        mask.AllocateBits(Width, Rows, 8);
        // The mask starts at 255, so a conversion that leaves alpha alone gives 255 back. The case
        // with alpha ignored relies on this: its stored alpha is 128 and it expects 255.
        mask.Fill(255);
        L.Alpha = &mask;
    }
    bool aborting = false;
    TProgressRec progress;
    // The conversion reports failure through this pointer rather than by a return value, so the
    // flag has to exist before the call and is read after it.
    progress.Aborting = &aborting;
    TTIFFBlock block;
    block.Data = Data.data();
    block.Length = static_cast<int64_t>(Data.size());
    block.Rows = block.VisibleRows = Rows;
    block.Width = block.VisibleWidth = Width;
    TIFFConvertBlock(L, bmp, progress, block);
    TResult r;
    r.aborted = aborting;
    // Bits are rounded up to whole bytes: 3 pixels of ie24RGB are 72 bits and give 9, 8 pixels of
    // ie1g give 1. Anything beyond that in the row still holds the fill pattern and would upset
    // the comparison.
    const size_t used = static_cast<size_t>((int64_t{Width} * IEBitsPerPixelOf(Format) + 7) / 8);
    for (int32_t y = 0; y < Rows; ++y) {
        const uint8_t* row = bmp.GetScanLine(y);
        r.pixels.insert(r.pixels.end(), row, row + used);
    }
    if (WithMask)
        for (int32_t y = 0; y < Rows; ++y)
            for (int32_t x = 0; x < Width; ++x) r.alpha.push_back(mask.GetPixel(x, y));
    return r;
}

// P, S and B are the TIFF photometric code, the samples per pixel and the bits per sample. The
// other fields keep their defaults, which several cases count on; IgnoreAlpha is cleared so that a
// fourth sample can reach the mask.
TTIFFPageLayout Layout(int32_t P, int32_t S, int32_t B) {
    TTIFFPageLayout L;
    L.Photometric = P;
    L.Samples = S;
    L.Bits = B;
    L.IgnoreAlpha = false;
    return L;
}

// TRGB is initialised in the order blue, green, red, so the 200 in third place is the red one. The
// expected ie24RGB bytes below follow the same order.
const TRGB kRed{0, 0, 200}, kGreen{0, 150, 0}, kBlue{90, 0, 0};

// A stored row with the result it must give. alpha has a second role: a list that isn't empty is
// what makes the test supply a mask, so a case that expects an untouched mask must list 255
// instead of leaving it empty.
struct TCase {
    const char* name;
    TTIFFPageLayout layout;
    PF format;
    std::vector<uint8_t> data;
    int32_t width;
    std::vector<uint8_t> pixels;
    std::vector<int> alpha;  // empty: no mask
};

// Applies Change to a copy and returns it, so a table entry can adjust a layout in place. Change
// must take its parameter by reference; with a value parameter its edits would be lost.
TTIFFPageLayout With(TTIFFPageLayout L, auto Change) {
    Change(L);
    return L;
}

class TIFFSamplesTest : public ::testing::Test {
protected:
    void SetUp() override { IELibraryStartup(); }
    void TearDown() override { IELibraryShutdown(); }
};

// Associated alpha shows the arithmetic best: colours 64, 128, 255 with alpha 128 become 64 * 255
// / 128 = 127, then 255, then 508 clamped to 255, stored as blue, green, red. For WhiteIsZero grey
// the inversion comes first: 155 turns into 100, and 100 * 255 / 128 gives 199. At 16 bits the
// division is done before the low byte is dropped, so 0x2000 over 0x8000 gives 0x3FFF and the byte
// 0x3F.
TEST_F(TIFFSamplesTest, EachLayoutGivesItsPixels) {
    // The map has three entries on purpose: index 7 lies beyond it and must give black in ie24RGB.
    // An ie8p bitmap takes the indices themselves, so 15 comes through unchanged although the map
    // has no such entry. The lambda returns a changed copy, while bigEndian edits in place for
    // With.
    auto palette = [](TTIFFPageLayout L) {
        L.ColorMap = {kRed, kGreen, kBlue};
        return L;
    };
    auto bigEndian = [](TTIFFPageLayout& L) { L.LittleEndian = false; };
    // Depth changes to follow by hand: the 12-bit bytes AB CD EF hold 0xABC and 0xDEF, which move
    // up four bits to 0xABC0 and 0xDEF0, low byte first. WhiteIsZero inverts within 12 bits before
    // the shift, so 0xABC gives 0x543 and then 0x5430, not 0x543F. Signed 16-bit grey is offset by
    // 0x8000, so 0 becomes 0x8000. Seven-bit grey is shifted, not stretched: 127 gives 254. A
    // 15-bit word keeps five bits per colour, 31 becoming 248.
    const std::vector<TCase> cases = {
        {"RGB", Layout(2, 3, 8), PF::ie24RGB, {10, 20, 30, 40, 50, 60}, 2, {30, 20, 10, 60, 50, 40}, {}},
        {"RGBA, alpha to the mask", Layout(2, 4, 8), PF::ie24RGB, {1, 2, 3, 128}, 1, {3, 2, 1}, {128}},
        {"RGBA with alpha ignored", With(Layout(2, 4, 8), [](auto& L) { L.IgnoreAlpha = true; }), PF::ie24RGB,
         {1, 2, 3, 128}, 1, {3, 2, 1}, {255}},
        {"RGBA, associated alpha divides the colours (an overflow clamps)",
         With(Layout(2, 4, 8), [](auto& L) { L.ExtraSamplesCount = 1, L.ExtraSamplesVal = {1}; }), PF::ie24RGB,
         {64, 128, 255, 128}, 1, {255, 255, 127}, {128}},
        {"RGB, associated alpha after another extra sample",
         With(Layout(2, 5, 8), [](auto& L) { L.ExtraSamplesCount = 2, L.ExtraSamplesVal = {0, 1}; }), PF::ie24RGB,
         {64, 128, 255, 77, 128}, 1, {255, 255, 127}, {128}},
        {"RGB, associated alpha divides the colours (an overflow clamps)",
         With(Layout(2, 5, 8), [](auto& L) { L.ExtraSamplesCount = 2, L.ExtraSamplesVal = {1, 0}; }), PF::ie24RGB,
         {64, 128, 255, 128, 77}, 1, {255, 255, 127}, {128}},
        {"RGB, unassociated alpha after another extra sample",
         With(Layout(2, 5, 8), [](auto& L) { L.ExtraSamplesCount = 2, L.ExtraSamplesVal = {0, 2}; }), PF::ie24RGB,
         {1, 2, 3, 99, 50}, 1, {3, 2, 1}, {50}},
        {"RGB 16-bit little-endian into ie48RGB", Layout(2, 3, 16), PF::ie48RGB, {0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A},
         1, {0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A}, {}},
        {"RGB 16-bit big-endian into ie48RGB", With(Layout(2, 3, 16), bigEndian), PF::ie48RGB,
         {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}, 1, {0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A}, {}},
        {"RGBA 16-bit into ie24RGB keeps the high bytes", Layout(2, 4, 16), PF::ie24RGB,
         {0, 0x11, 0, 0x22, 0, 0x33, 0, 0x44}, 1, {0x33, 0x22, 0x11}, {}},
        {"RGBA 16-bit, alpha's high byte to the mask",
         With(Layout(2, 4, 16), [](auto& L) { L.ExtraSamplesCount = 1, L.ExtraSamplesVal = {2}; }), PF::ie24RGB,
         {0, 0x11, 0, 0x22, 0, 0x33, 0xFF, 0x80}, 1, {0x33, 0x22, 0x11}, {0x80}},
        {"RGBA 16-bit big-endian, associated alpha divides the colours at full depth",
         With(Layout(2, 4, 16), [](auto& L) { L.LittleEndian = false, L.ExtraSamplesCount = 1, L.ExtraSamplesVal = {1}; }),
         PF::ie24RGB, {0x40, 0x00, 0x20, 0x00, 0x80, 0x00, 0x80, 0x00}, 1, {0xFF, 0x3F, 0x7F}, {0x80}},
        {"15-bit colour words", Layout(2, 1, 16), PF::ie24RGB, {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00}, 3,
         {0, 0, 248, 0, 248, 0, 248, 0, 0}, {}},
        {"palette 1-bit", palette(Layout(3, 1, 1)), PF::ie24RGB, {0xA0}, 3, {0, 150, 0, 0, 0, 200, 0, 150, 0}, {}},
        {"palette 1-bit into ie8p", palette(Layout(3, 1, 1)), PF::ie8p, {0xA0}, 3, {1, 0, 1}, {}},
        {"palette 4-bit into ie8p", palette(Layout(3, 1, 4)), PF::ie8p, {0x1F}, 2, {1, 15}, {}},
        {"palette index beyond the map is black", palette(Layout(3, 1, 8)), PF::ie24RGB, {2, 7}, 2,
         {90, 0, 0, 0, 0, 0}, {}},
        {"palette with an undeclared second sample: transparency amount", palette(Layout(3, 2, 8)), PF::ie24RGB,
         {1, 0, 2, 255}, 2, {0, 150, 0, 90, 0, 0}, {255, 0}},
        {"palette with declared alpha", With(palette(Layout(3, 2, 8)), [](auto& L) { L.ExtraSamples = 2; }),
         PF::ie24RGB, {1, 0, 2, 255}, 2, {0, 150, 0, 90, 0, 0}, {0, 255}},
        {"grey WhiteIsZero into ie8g", Layout(0, 1, 8), PF::ie8g, {0, 200}, 2, {255, 55}, {}},
        {"grey 4-bit", Layout(1, 1, 4), PF::ie8g, {0x0F, 0xF0}, 4, {0, 255, 255, 0}, {}},
        {"grey 2-bit", Layout(1, 1, 2), PF::ie8g, {0x1B}, 4, {0, 85, 170, 255}, {}},
        {"grey 7-bit", Layout(1, 1, 7), PF::ie8g, {0xFE}, 1, {254}, {}},
        {"grey into ie24RGB", Layout(1, 1, 8), PF::ie24RGB, {77}, 1, {77, 77, 77}, {}},
        {"grey and alpha, WhiteIsZero", Layout(0, 2, 8), PF::ie24RGB, {10, 99}, 1, {245, 245, 245}, {99}},
        {"grey and alpha, BlackIsZero", Layout(1, 3, 8), PF::ie24RGB, {10, 99, 7}, 1, {10, 10, 10}, {99}},
        {"grey and associated alpha, WhiteIsZero: the grey is divided back",
         With(Layout(0, 2, 8), [](auto& L) { L.ExtraSamplesCount = 1, L.ExtraSamplesVal = {1}; }), PF::ie24RGB,
         {155, 128}, 1, {199, 199, 199}, {128}},
        {"grey 16-bit big-endian and associated alpha",
         With(Layout(1, 2, 16), [](auto& L) { L.LittleEndian = false, L.ExtraSamplesCount = 1, L.ExtraSamplesVal = {1}; }),
         PF::ie24RGB, {0x40, 0x00, 0x80, 0x00}, 1, {0x7F, 0x7F, 0x7F}, {0x80}},
        {"grey 16-bit big-endian into ie16g", With(Layout(1, 1, 16), bigEndian), PF::ie16g, {0x12, 0x34}, 1,
         {0x34, 0x12}, {}},
        {"grey 16-bit WhiteIsZero into ie16g", Layout(0, 1, 16), PF::ie16g, {0x34, 0x12}, 1, {0xCB, 0xED}, {}},
        {"signed grey 16-bit", With(Layout(1, 1, 16), [](auto& L) { L.SampleFormat = 2; }), PF::ie16g, {0, 0}, 1,
         {0x00, 0x80}, {}},
        // -32768, the least value, is white; 32767 black.
        {"signed grey 16-bit WhiteIsZero", With(Layout(0, 1, 16), [](auto& L) { L.SampleFormat = 2; }), PF::ie16g,
         {0x00, 0x80, 0xFF, 0x7F, 0xE0, 0xB1}, 3, {0xFF, 0xFF, 0x00, 0x00, 0x1F, 0xCE}, {}},
        {"grey 16-bit into ie24RGB keeps the high byte", Layout(1, 1, 16), PF::ie24RGB, {0xBC, 0x0A}, 1,
         {0x0A, 0x0A, 0x0A}, {}},
        {"grey 16-bit of 12-bit data keeps bits 4 to 11",
         With(Layout(1, 1, 16), [](auto& L) { L.Software = "Example Scan 12 v2"; }), PF::ie24RGB, {0xBC, 0x0A}, 1,
         {0xAB, 0xAB, 0xAB}, {}},
        {"grey 12-bit into ie16g", Layout(1, 1, 12), PF::ie16g, {0xAB, 0xCD, 0xEF}, 2, {0xC0, 0xAB, 0xF0, 0xDE}, {}},
        {"grey 12-bit into ie24RGB", Layout(1, 1, 12), PF::ie24RGB, {0xAB, 0xCD, 0xEF}, 2,
         {0xAB, 0xAB, 0xAB, 0xDE, 0xDE, 0xDE}, {}},
        {"grey 12-bit WhiteIsZero into ie16g", Layout(0, 1, 12), PF::ie16g, {0xAB, 0xCD, 0xEF}, 2,
         {0x30, 0x54, 0x00, 0x21}, {}},
        {"CMYK without ink into ieCMYK", Layout(5, 4, 8), PF::ieCMYK, {0, 0, 0, 10}, 1, {255, 255, 255, 245}, {}},
        {"CMYK with a fifth sample of alpha", With(Layout(5, 5, 8), [](auto& L) { L.ExtraSamples = 2; }), PF::ieCMYK,
         {0, 0, 0, 0, 33}, 1, {255, 255, 255, 255}, {33}},
        {"CMYK 16-bit big-endian", With(Layout(5, 4, 16), bigEndian), PF::ieCMYK,
         {0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00}, 1, {0, 255, 255, 127}, {}},
        {"CMYK 16-bit with a fifth sample of alpha", With(Layout(5, 5, 16), [](auto& L) { L.ExtraSamples = 2; }),
         PF::ieCMYK, {0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x21}, 1, {255, 255, 255, 255}, {0x21}},
    };
    // The 12-bit case names its capture program through the library setting.
    std::string& twelveBit = GlobalSettingsInstance()->TIFFTwelveBitSoftware;
    // The name above is a reference into the global settings, so the assignment below changes the
    // library for everyone. The old value is kept to be put back after the loop.
    const std::string saved = twelveBit;
    // The case's Software text is longer ("Example Scan 12 v2"), so the setting has to match as a
    // part of it and not as the whole. With the match 0x0ABC gives 0xAB; the case before it,
    // without a Software text, gives the high byte 0x0A.
    twelveBit = "Example Scan 12";
    for (const auto& t : cases) {
        // The mask is requested by the expected alpha list, so cases without alpha run with no
        // mask attached to the layout.
        const TResult r = Convert(t.layout, t.format, t.data, t.width, !t.alpha.empty());
        // EXPECT rather than ASSERT keeps the loop going after a mismatch. It also matters for the
        // setting: an ASSERT would leave the function before the restoring line.
        EXPECT_FALSE(r.aborted) << t.name;
        EXPECT_EQ(r.pixels, t.pixels) << t.name;
        EXPECT_EQ(r.alpha, t.alpha) << t.name;
    }
    twelveBit = saved;
}

// Layouts nothing converts fail the block, and leave the bitmap as it was.
TEST_F(TIFFSamplesTest, LayoutsWithoutAConversionSetTheAbortFlag) {
    // Grey of 8 bits into ie8g converts in the test above, so the compression code is the one
    // thing that can make this case fail.
    TTIFFPageLayout unknownCompression = Layout(1, 1, 8);
    unknownCompression.Compression = 34676;
    // The expected pixels are the fill pattern over the used width, which shows that a refused
    // layout writes nothing before it gives up. The four bytes of the floating-point case are a
    // valid 1.0 in little-endian order, so it is the sample format that is refused and not the
    // number. The YCbCr case leaves the subsampling at the layout's default.
    const std::vector<TCase> cases = {
        {"a transparency mask", Layout(4, 1, 8), PF::ie24RGB, {1}, 1, {kUnset, kUnset, kUnset}, {}},
        {"floating-point samples", With(Layout(1, 1, 32), [](auto& L) { L.SampleFormat = 3; }), PF::ie24RGB,
         {0, 0, 0x80, 0x3F}, 1, {kUnset, kUnset, kUnset}, {}},
        {"16-bit floating-point samples", With(Layout(1, 1, 16), [](auto& L) { L.SampleFormat = 3; }), PF::ie16g,
         {1, 2}, 1, {kUnset, kUnset}, {}},
        {"32-bit grey", Layout(1, 1, 32), PF::ie24RGB, {1, 2, 3, 4}, 1, {kUnset, kUnset, kUnset}, {}},
        {"YCbCr subsampled 2 x 2", Layout(6, 3, 8), PF::ie24RGB, {1, 2, 3, 4, 5, 6}, 2,
         {kUnset, kUnset, kUnset, kUnset, kUnset, kUnset}, {}},
        {"a 16-bit palette", Layout(3, 1, 16), PF::ie24RGB, {1, 0}, 1, {kUnset, kUnset, kUnset}, {}},
        {"a compression without a decoder", unknownCompression, PF::ie8g, {1}, 1, {kUnset}, {}},
        {"a bitmap format the layout's conversion does not write", Layout(2, 3, 8), PF::ie8g, {1, 2, 3}, 1,
         {kUnset}, {}},
    };
    for (const auto& t : cases) {
        const TResult r = Convert(t.layout, t.format, t.data, t.width);
        EXPECT_TRUE(r.aborted) << t.name;
        EXPECT_EQ(r.pixels, t.pixels) << t.name;
    }
}

TEST_F(TIFFSamplesTest, ColourSpacesThroughTheRowConverter) {
    // Expected values carry a tolerance here because the colour arithmetic rounds, unlike the byte
    // moves of the exact table above.
    struct TNear {
        const char* name;
        TTIFFPageLayout layout;
        std::vector<uint8_t> data;
        int32_t width;
        std::vector<uint8_t> rgb;  // blue, green, red, each within 2
    };
    // The subsampling pair is horizontal, then vertical. With {2, 1} two neighbouring pixels share
    // one Cb and one Cr, so a unit takes four bytes; with {1, 1} each pixel has its own three.
    TTIFFPageLayout ycbcr = Layout(6, 3, 8), ycbcr11 = Layout(6, 3, 8);
    ycbcr.YCbCrSubSampling = {2, 1};
    ycbcr11.YCbCrSubSampling = {1, 1};
    // The red pixel 76, 85, 255 works out as red 76 + 1.402 * 127 = 254, with green and blue
    // coming to about 0. A chroma of 128 is neutral, so the grey cases return their Y value in all
    // three colours.
    const std::vector<TNear> cases = {
        {"CMYK without ink is white", Layout(5, 4, 8), {0, 0, 0, 0}, 1, {255, 255, 255}},
        {"CIELab white", Layout(8, 3, 8), {255, 0, 0}, 1, {255, 255, 255}},
        // Y0 Y1 Cb Cr units; the odd width drops the second pixel of the last unit
        {"YCbCr 2 x 1 grey", ycbcr, {50, 100, 128, 128, 200, 0, 128, 128}, 3,
         {50, 50, 50, 100, 100, 100, 200, 200, 200}},
        {"YCbCr not subsampled, grey and red", ycbcr11, {50, 128, 128, 76, 85, 255}, 2, {50, 50, 50, 0, 0, 254}},
    };
    for (const auto& t : cases) {
        const TResult r = Convert(t.layout, PF::ie24RGB, t.data, t.width);
        // The sizes must agree before the loop indexes both lists, hence an ASSERT.
        ASSERT_EQ(r.pixels.size(), t.rgb.size()) << t.name;
        for (size_t i = 0; i < t.rgb.size(); ++i) EXPECT_NEAR(r.pixels[i], t.rgb[i], 2) << t.name << " byte " << i;
    }
}

TEST_F(TIFFSamplesTest, BilevelRowsFollowPhotometricAndCompression) {
    // 8 white pixels: stored as 0x00 (WhiteIsZero) or 0xFF (BlackIsZero) uncompressed; as codes the fax
    // decoders turn into white (1) bits. Fax pages with BlackIsZero come out inverted for the T.4 and
    // T.6 codes, but not for modified Huffman.
    struct TBilevel {
        int32_t photometric, compression, t4options;
        std::vector<uint8_t> data;
        uint8_t expected;
    };
    // Stored bytes by compression: uncompressed 0x0F is inverted to 0xF0 for WhiteIsZero and kept
    // for BlackIsZero. In PackBits the leading 0x00 announces one literal byte. For codes 2 and 3,
    // 0x98 starts with 10011, the white run of 8; for code 4 the first bit of 0x80 is the vertical
    // mode code that makes the row equal to the white line assumed above it.
    const std::vector<TBilevel> cases = {
        {0, 1, 0, {0x0F}, 0xF0},        {1, 1, 0, {0x0F}, 0x0F},        {0, 32773, 0, {0x00, 0x0F}, 0xF0},
        {1, 32773, 0, {0x00, 0x0F}, 0x0F}, {0, 2, 0, {0x98}, 0xFF},    {1, 2, 0, {0x98}, 0xFF},
        {0, 3, 0, {0x98}, 0xFF},        {1, 3, 0, {0x98}, 0x00},        {0, 4, 0, {0x80}, 0xFF},
        {1, 4, 0, {0x80}, 0x00},
    };
    for (const auto& t : cases) {
        TTIFFPageLayout L = Layout(t.photometric, 1, 1);
        L.Compression = t.compression;
        L.T4Options = t.t4options;
        const TResult r = Convert(L, PF::ie1g, t.data, 8);
        EXPECT_EQ(r.pixels, std::vector<uint8_t>{t.expected})
            << "photometric " << t.photometric << " compression " << t.compression;
    }
}

// Three rows are announced but one byte is supplied. Row 0 is converted, the two rows without data
// keep their fill, and running out here does not count as a failure.
TEST_F(TIFFSamplesTest, BilevelBlockWhoseBytesRunOutKeepsItsOtherRows) {
    TTIFFPageLayout L = Layout(1, 1, 1);
    const TResult r = Convert(L, PF::ie1g, {0x0F}, 8, false, 3);
    EXPECT_FALSE(r.aborted);
    EXPECT_EQ(r.pixels, (std::vector<uint8_t>{0x0F, kUnset, kUnset}));
}

TEST_F(TIFFSamplesTest, PlanarRowsAreConvertedAsTheChunkyLayout) {
    // One sample per plane instead of interleaved samples. The test repeats the set-up of Convert
    // because the planar call takes a pointer and a length for each plane, and aborts is listed so
    // that good and failing layouts can share the table.
    struct TPlanar {
        const char* name;
        TTIFFPageLayout layout;
        PF format;
        std::vector<std::vector<uint8_t>> planes;
        int32_t width;
        std::vector<uint8_t> pixels;
        std::vector<int> alpha;  // empty: no mask
        bool aborts;
    };
    // Builds a change for With that declares the extra samples. Values is captured by copy because
    // the parameter is gone when the inner lambda runs. The copy goes into the existing storage of
    // ExtraSamplesVal, so Values must not be longer than that.
    auto extras = [](std::vector<int32_t> Values) {
        return [Values](TTIFFPageLayout& L) {
            L.ExtraSamplesCount = static_cast<int32_t>(Values.size());
            std::copy(Values.begin(), Values.end(), L.ExtraSamplesVal.begin());
        };
    };
    // In the associated alpha case pixel 0 takes the first byte of each plane, 64, 128, 255 over
    // 128, and gives 127, 255, 255; pixel 1 has alpha 255, which leaves 10, 20, 30 as they are.
    // Note the orders: ie24RGB is stored blue first, whereas ie48RGB stays red first with the low
    // byte leading, so big-endian {1, 2} becomes {2, 1}.
    const std::vector<TPlanar> cases = {
        {"RGB, merged into blue, green, red", Layout(2, 3, 8), PF::ie24RGB, {{1, 2}, {3, 4}, {5, 6}}, 2,
         {5, 3, 1, 6, 4, 2}, {}, false},
        {"CMYK, ink inverted", Layout(5, 4, 8), PF::ieCMYK, {{0}, {10}, {20}, {30}}, 1, {255, 245, 235, 225}, {},
         false},
        {"RGB 16-bit keeps the high bytes", Layout(2, 3, 16), PF::ie24RGB, {{1, 2}, {3, 4}, {5, 6}}, 1, {6, 4, 2}, {},
         false},
        {"RGB 16-bit big-endian into ie48RGB", With(Layout(2, 3, 16), [](auto& L) { L.LittleEndian = false; }),
         PF::ie48RGB, {{1, 2}, {3, 4}, {5, 6}}, 1, {2, 1, 4, 3, 6, 5}, {}, false},
        {"RGBA, associated alpha to the mask", With(Layout(2, 4, 8), extras({1})), PF::ie24RGB,
         {{64, 10}, {128, 20}, {255, 30}, {128, 255}}, 2, {255, 255, 127, 30, 20, 10}, {128, 255}, false},
        {"RGBA 16-bit, unassociated alpha to the mask", With(Layout(2, 4, 16), extras({2})), PF::ie24RGB,
         {{0, 0x11}, {0, 0x22}, {0, 0x33}, {0, 0x40}}, 1, {0x33, 0x22, 0x11}, {0x40}, false},
        {"grey and alpha", Layout(1, 2, 8), PF::ie24RGB, {{7}, {99}}, 1, {7, 7, 7}, {99}, false},
        {"32-bit samples", Layout(2, 3, 32), PF::ie24RGB, {{1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4}}, 1,
         {kUnset, kUnset, kUnset}, {}, true},
        {"fewer planes than samples", Layout(2, 3, 8), PF::ie24RGB, {{1}, {2}}, 1, {kUnset, kUnset, kUnset}, {}, true},
    };
    for (const auto& t : cases) {
        TTIFFPageLayout L = t.layout;
        L.Width = t.width;
        L.Height = 1;
        // Value 2 means separate planes in TIFF. It is set for the whole table, so the layouts
        // above can be written as for chunky data.
        L.Planar = 2;
        TIEBitmap bmp;
        ASSERT_TRUE(bmp.Allocate(t.width, 1, t.format));
        std::memset(bmp.GetScanLine(0), kUnset, static_cast<size_t>(bmp.RowLen64()));
        TIEMask mask;
        if (!t.alpha.empty()) {
            mask.AllocateBits(t.width, 1, 8);
            mask.Fill(255);
            L.Alpha = &mask;
        }
        // Two parallel arrays, entry i of both describing plane i. They point into the table's own
        // vectors, which outlive the call.
        std::vector<const uint8_t*> pointers;
        std::vector<int64_t> lengths;
        for (auto& p : t.planes) pointers.push_back(p.data()), lengths.push_back(static_cast<int64_t>(p.size()));
        bool aborting = false;
        TProgressRec progress;
        progress.Aborting = &aborting;
        // Data and Length stay at their defaults, since the bytes arrive through the plane arrays.
        TTIFFBlock block;
        block.Rows = block.VisibleRows = 1;
        block.Width = block.VisibleWidth = t.width;
        // The count passed is that of the planes supplied, not the layout's samples. With two
        // planes for three samples the call has to abort instead of reaching for a third pointer.
        TIFFConvertPlanarBlock(L, bmp, progress, block, pointers.data(), lengths.data(),
                               static_cast<int32_t>(t.planes.size()));
        const uint8_t* row = bmp.GetScanLine(0);
        EXPECT_EQ(aborting, t.aborts) << t.name;
        EXPECT_EQ(std::vector<uint8_t>(row, row + t.width * IEBitsPerPixelOf(t.format) / 8), t.pixels) << t.name;
        std::vector<int> alpha;
        // The emptiness test sits in the loop condition so that a mask which was never allocated
        // is not read.
        for (int32_t x = 0; x < t.width && !t.alpha.empty(); ++x) alpha.push_back(mask.GetPixel(x, 0));
        EXPECT_EQ(alpha, t.alpha) << t.name;
    }
}

TEST_F(TIFFSamplesTest, ProgressCountsRowsAndReportsChanges) {
    TTIFFPageLayout L = Layout(1, 1, 8);
    L.Width = 1;
    L.Height = 4;
    TIEBitmap bmp;
    ASSERT_TRUE(bmp.Allocate(1, 4, PF::ie8g));
    std::vector<int32_t> reports;
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    // per1 is the percentage one row is worth, 100 / 4 = 25, and val is the running row count.
    // Four rows therefore report 25, 50, 75 and 100 and leave val at 4.
    progress.per1 = 100.0 / 4;
    progress.fOnProgress = [&](void*, int32_t per) { reports.push_back(per); };
    std::vector<uint8_t> data = {1, 2, 3, 4};
    TTIFFBlock block;
    block.Data = data.data();
    block.Length = 4;
    block.Rows = block.VisibleRows = 4;
    block.Width = block.VisibleWidth = 1;
    TIFFConvertBlock(L, bmp, progress, block);
    EXPECT_EQ(reports, (std::vector<int32_t>{25, 50, 75, 100}));
    EXPECT_EQ(progress.val, 4);
}

} // namespace
