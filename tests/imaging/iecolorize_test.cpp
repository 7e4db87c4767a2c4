// Colorize, the grey-to-colour map and the channel moves, through the free routines and the
// processing component, against values worked out by hand.
#include "imaging/processing/iecolorize.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "rgbfixtures.h"
#include "imaging/container/iebitmap.h"
#include "imaging/processing/ieproc.h"

using namespace imaging;
using F = TIEPixelFormat;

namespace {

struct ColorCase {
    TRGB in, out;
};

// The tint of folder collages: hue 40, saturation 50, luminosity 1.1.
const ColorCase kCollage[] = {
    {RGB(255, 255, 255), RGB(255, 214, 126)},  // L 99, v 108 limited to 99
    {RGB(128, 128, 128), RGB(142, 118, 72)},
    {RGB(0, 0, 0), RGB(0, 0, 0)},
};

// Pixel i uses palette entry i, so each colour can be checked through its index. An index is one
// byte, so the palette can hold at most 256 colours.
std::unique_ptr<TIEBitmap> PaletteImage(const std::vector<TRGB>& palette) {
    auto b = std::make_unique<TIEBitmap>(int32_t(palette.size()), 1, F::ie8p);
    for (int32_t i = 0; i < int32_t(palette.size()); ++i) {
        b->SetPalette(i, palette[size_t(i)]);
        b->SetPixels_ie8(i, 0, uint8_t(i));
    }
    return b;
}

} // namespace

TEST(Colorize, CollageColoursInEveryAcceptedFormat) {
    std::vector<TRGB> ins;
    for (const auto& c : kCollage) ins.push_back(c.in);
    for (const F format : {F::ie24RGB, F::ie8p}) {
        SCOPED_TRACE(format == F::ie8p ? "ie8p" : "ie24RGB");
        auto img = format == F::ie8p ? PaletteImage(ins) : Image({ins});
        TRovodErProc proc;
        proc.SetAttachedIEBitmap(img.get());
        // For grey 128, L = 128 x 100 shr 8 = 50 and v = Trunc(50 x 1.1) = 55. The strongest
        // channel is then Round(55 / 99 x 255) = 142, the red of the expected colour.
        proc.Colorize(40, 50, 1.1);
        ASSERT_EQ(img->GetPixelFormat(), format);
        for (int32_t i = 0; i < int32_t(ins.size()); ++i) {
            if (format == F::ie8p) {
                // In a palette image the tint is applied to the table only. Changing the indices
                // too would make pixels point at other colours.
                EXPECT_EQ(img->GetPixels_ie8(i, 0), i) << "the index data stays";
                EXPECT_EQ(img->GetPalette(i), kCollage[i].out) << i;
            } else {
                EXPECT_EQ(img->GetPixels_ie24RGB(i, 0), kCollage[i].out) << i;
            }
        }
    }
}

TEST(Colorize, SaturationZeroGivesGreysAndLuminosityZeroBlack) {
    struct Case {
        TRGB in;
        int32_t saturation;
        double luminosity;
        TRGB out;
    };
    // L is the weighted sum shifted right by 8, so it is 0 for RGB(1, 1, 1) and no luminosity can
    // lift it. For RGB(3, 3, 3) it is 300 shr 8 = 1, and the huge product is limited to 99.
    // Saturation 80 with luminosity 0 shows that black wins over any tint.
    const Case cases[] = {
        // L = 99: Round(99 / 99 x 255).
        {RGB(255, 255, 255), 0, 1.0, RGB(255, 255, 255)},
        // L = 50, v = Trunc(50 x 1.5) = 75: Round(75 / 99 x 255) = 193.
        {RGB(128, 128, 128), 0, 1.5, RGB(193, 193, 193)},
        // Pure red: L = 255 x 21 shr 8 = 20; Round(20 / 99 x 255) = Round(51.52) = 52.
        {RGB(255, 0, 0), 0, 1.0, RGB(52, 52, 52)},
        {RGB(255, 255, 255), 80, 0.0, RGB(0, 0, 0)},
        // A negative luminosity is limited to black, a huge one to full value.
        {RGB(128, 128, 128), 0, -3.0, RGB(0, 0, 0)},
        {RGB(1, 1, 1), 0, 1e30, RGB(0, 0, 0)},  // L = 100 shr 8 = 0
        {RGB(3, 3, 3), 0, 1e30, RGB(255, 255, 255)},
    };
    for (const auto& c : cases) {
        // Hue 200 is used in all cases; with saturation 0 it must leave no trace in the greys.
        EXPECT_EQ(IEColorizeRGB(c.in, 200, c.saturation, c.luminosity), c.out)
            << int(c.in.r) << " sat " << c.saturation << " lum " << c.luminosity;
    }
}

TEST(Colorize, HueIsBroughtIntoOneTurnAndWeightsFollowSettings) {
    // 400 - 360 and, in the next check, -320 + 360 both give hue 40.
    EXPECT_EQ(IEColorizeRGB(RGB(255, 255, 255), 400, 50, 1.1), IEColorizeRGB(RGB(255, 255, 255), 40, 50, 1.1));
    EXPECT_EQ(IEColorizeRGB(RGB(255, 255, 255), -320, 50, 1.1), IEColorizeRGB(RGB(255, 255, 255), 40, 50, 1.1));
    // The calls below do not receive the weights, which are a shared setting; they apply from this
    // line on, so the hue checks have to come before it.
    GreyWeightsScope weights(0, 0, 100);
    // Only blue counts: L = 255 x 100 shr 8 = 99 for blue, 0 for red.
    EXPECT_EQ(IEColorizeRGB(RGB(0, 0, 255), 0, 0, 1.0), RGB(255, 255, 255));
    // Red has weight 0 here, so L is 0 and the result is black, although the default weights give
    // pure red an L of 20.
    EXPECT_EQ(IEColorizeRGB(RGB(255, 0, 0), 0, 0, 1.0), RGB(0, 0, 0));
}

TEST(Colorize, CaptionRefusedFormatAndProgress) {
    int owner = 0;
    TRovodErProc proc(&owner);
    auto img = Image({{RGB(255, 255, 255), RGB(0, 0, 0)}, {RGB(128, 128, 128), RGB(1, 1, 1)}});
    proc.SetAttachedIEBitmap(img.get());
    std::vector<int32_t> progress;
    proc.OnProgress = [&](void*, int32_t p) { progress.push_back(p); };
    proc.Colorize(40, 50, 1.1);
    // Nothing here calls SetAutoUndo, yet an entry is expected: this component was built with an
    // owner.
    ASSERT_EQ(proc.GetUndoCount(), 1);
    // The caption repeats the arguments, with the luminosity written to two decimals.
    EXPECT_EQ(proc.GetUndoCaptions(0), "Colorize 40, 50, 1.10");
    EXPECT_EQ(progress, (std::vector<int32_t>{0, 50, 100}));

    TIEBitmap grey(2, 2, F::ie8g);
    grey.SetPixels_ie8(0, 0, 77);
    TRovodErProc refusing;
    refusing.SetAttachedIEBitmap(&grey);
    // Without this the grey image could be converted and tinted; with it the call must leave
    // format and pixels alone.
    refusing.SetAutoConvertFormat(false);
    refusing.Colorize(40, 50, 1.1);
    EXPECT_EQ(grey.GetPixelFormat(), F::ie8g);
    EXPECT_EQ(grey.GetPixels_ie8(0, 0), 77);
}

TEST(MapGrayToColor, IndexIsTheWeightedGreyAndShortMapsStopAtTheirEnd) {
    std::vector<TRGB> map(256);
    // Red holds the index and green its complement, so the result shows which entry was looked up.
    for (int i = 0; i < 256; ++i) map[size_t(i)] = RGB(i, 255 - i, 7);
    auto img = Image({{RGB(255, 255, 255), RGB(100, 0, 0), RGB(0, 0, 0)}});
    TRovodErProc proc;
    proc.SetAttachedIEBitmap(img.get());
    proc.MapGrayToColor(map);
    // (21 x 100) div 100 = 21.
    EXPECT_EQ(img->GetPixels_ie24RGB(0, 0), RGB(255, 0, 7));
    EXPECT_EQ(img->GetPixels_ie24RGB(1, 0), RGB(21, 234, 7));
    EXPECT_EQ(img->GetPixels_ie24RGB(2, 0), RGB(0, 255, 7));

    // Weights summing past 100 and a short map: the index stops at the last entry.
    GreyWeightsScope weights(100, 100, 100);
    auto img2 = Image({{RGB(255, 255, 255), RGB(1, 0, 0)}});
    const TRGB shortMap[] = {RGB(1, 1, 1), RGB(2, 2, 2)};
    IEMapGrayToColorRect(img2.get(), 0, 0, 2, 1, shortMap);
    EXPECT_EQ(img2->GetPixels_ie24RGB(0, 0), RGB(2, 2, 2));
    // Red 1 at weight 100 gives index 1, which is the last entry of this map without any limiting.
    EXPECT_EQ(img2->GetPixels_ie24RGB(1, 0), RGB(2, 2, 2));
    IEMapGrayToColorRect(img2.get(), 0, 0, 2, 1, {});
    EXPECT_EQ(img2->GetPixels_ie24RGB(0, 0), RGB(2, 2, 2)) << "an empty map changes nothing";
}

TEST(ShiftChannel, RedMovesRightWithFillOrRepeatedEdge) {
    // Stored 24-bit samples are blue, green, red: channel 2 is red.
    struct Case {
        // A fill of -1 repeats the pixel at the edge; the other values used here are written as
        // they are where the source lies outside the image.
        int32_t offsetX, offsetY, fill;
        std::vector<int> reds;  // red of the three pixels after the shift
    };
    // A pixel takes its red from x - offsetX, so with offset 1 the second pixel gets 10. With the
    // huge offset every source lies far to the left, and clamping gives the first pixel's 10 each
    // time.
    const Case cases[] = {
        {1, 0, 0, {0, 10, 20}},
        {1, 0, -1, {10, 10, 20}},
        {-1, 0, 99, {20, 30, 99}},
        {0, 1, 5, {5, 5, 5}},    // the one row moves out; the source row above is outside
        {0, 1, -1, {10, 20, 30}},  // clamped to the only row
        {2000000000, 0, -1, {10, 10, 10}},
    };
    for (const auto& c : cases) {
        auto img = Image({{RGB(10, 1, 2), RGB(20, 3, 4), RGB(30, 5, 6)}});
        ASSERT_TRUE(IEShiftChannel(img.get(), c.offsetX, c.offsetY, 2, c.fill, {}, nullptr));
        for (int32_t x = 0; x < 3; ++x) {
            const TRGB p = img->GetPixels_ie24RGB(x, 0);
            EXPECT_EQ(p.r, c.reds[size_t(x)]) << c.offsetX << "," << c.offsetY << " fill " << c.fill << " x " << x;
            // Green 1, 3, 5 and blue 2, 4, 6 must stay in place, because only the chosen channel
            // moves.
            EXPECT_EQ(p.g, 1 + 2 * x);
            EXPECT_EQ(p.b, 2 + 2 * x);
        }
    }
}

TEST(ShiftChannel, WordsOf48BitAndRefusedChannels) {
    TIEBitmap img(2, 1, F::ie48RGB);
    img.SetPixels_ie48RGB(0, 0, {1000, 2000, 3000});
    img.SetPixels_ie48RGB(1, 0, {4000, 5000, 6000});
    TRovodErProc proc;
    proc.SetAttachedIEBitmap(&img);
    // Channel 0 of a 48-bit pixel is red; the fill is a Word.
    proc.ShiftChannel(1, 0, 0, 60000);
    EXPECT_EQ(img.GetPixels_ie48RGB(0, 0), (TRGB48{60000, 2000, 3000}));
    EXPECT_EQ(img.GetPixels_ie48RGB(1, 0), (TRGB48{1000, 5000, 6000}));

    for (const int32_t channel : {-1, 3, 1000}) {
        auto rgb = Image({{RGB(1, 2, 3)}});
        // A refusal is reported as false, and the pixels stay as they were.
        EXPECT_FALSE(IEShiftChannel(rgb.get(), 1, 0, channel, 0, {}, nullptr)) << channel;
        EXPECT_EQ(rgb->GetPixels_ie24RGB(0, 0), RGB(1, 2, 3));
    }
}

TEST(DisposeChannels, NamesGiveBlueGreenRedSources) {
    struct Case {
        const char* dispo;
        bool accepted;
        TRGB out;  // of RGB(10, 20, 30)
    };
    // The position in the text is the target, in the order blue, green, red, and the letter is the
    // source. "RGB" gives blue the old red, 10, and red the old blue, 30. Exchanges like this work
    // only if all three samples are read before one is written. A 0 clears its target, case does
    // not matter, and text after the third letter is ignored.
    const Case cases[] = {
        {"BGR", true, RGB(10, 20, 30)},
        {"bgr", true, RGB(10, 20, 30)},
        {"RGB", true, RGB(30, 20, 10)},
        {"BG0", true, RGB(0, 20, 30)},
        {"RRR", true, RGB(10, 10, 10)},
        {"000x", true, RGB(0, 0, 0)},
        {"BG", false, RGB(10, 20, 30)},
        {"BGX", false, RGB(10, 20, 30)},
        {"", false, RGB(10, 20, 30)},
    };
    for (const auto& c : cases) {
        auto img = Image({{RGB(10, 20, 30)}});
        EXPECT_EQ(IEDisposeChannels(img.get(), c.dispo, {}, nullptr), c.accepted) << c.dispo;
        EXPECT_EQ(img->GetPixels_ie24RGB(0, 0), c.out) << c.dispo;

        // 48-bit pixels store red first, yet the same text must give the same colours, so the
        // positions name colours and not places in memory.
        TIEBitmap wide(1, 1, F::ie48RGB);
        wide.SetPixels_ie48RGB(0, 0, {10, 20, 30});
        IEDisposeChannels(&wide, c.dispo, {}, nullptr);
        EXPECT_EQ(wide.GetPixels_ie48RGB(0, 0), (TRGB48{c.out.r, c.out.g, c.out.b})) << c.dispo << " 48-bit";
    }
}

TEST(ChannelOperations, Captions) {
    int owner = 0;
    TRovodErProc proc(&owner);
    auto img = Image({{RGB(1, 2, 3), RGB(4, 5, 6)}, {RGB(7, 8, 9), RGB(1, 1, 1)}});
    proc.SetAttachedIEBitmap(img.get());
    // Room for more than the three entries made below, so that none is dropped before the captions
    // are read.
    proc.SetUndoLimit(20);
    std::vector<TRGB> map(256, RGB(9, 9, 9));
    proc.MapGrayToColor(map);
    proc.ShiftChannel(1, -2, 2, -1);
    proc.DisposeChannels("rgb");
    std::vector<std::string> captions;
    // Index 0 is the newest entry, so counting down lists the captions in the order of the calls.
    for (int32_t i = proc.GetUndoCount() - 1; i >= 0; --i) captions.push_back(proc.GetUndoCaptions(i));
    EXPECT_EQ(captions, (std::vector<std::string>{"MapGrayToColor", "ShiftChannel 1, -2, 2, -1", "DisposeChannels rgb"}));
}

// ---- Casts ----------------------------------------------------------------------------------------

namespace {

const TRGB W = RGB(255, 255, 255), K = RGB(0, 0, 0), N = RGB(250, 252, 255);  // N: near white

// A white area split by a black wall, with a near-white pixel and a white pixel touching the
// seed's area only diagonally.
std::unique_ptr<TIEBitmap> Walled() {
    return Image({
        {W, W, K, W},
        {N, W, K, W},
        {K, K, W, W},
    });
}

// A pixel counts as marked only if it equals the colour exactly, so the fill colour must not occur
// in the picture beforehand.
std::vector<std::string> Marks(TIEBitmap& b, TRGB marked) {
    std::vector<std::string> rows;
    for (int32_t y = 0; y < b.GetHeight(); ++y) {
        std::string row;
        for (int32_t x = 0; x < b.GetWidth(); ++x) row += b.GetPixels_ie24RGB(x, y) == marked ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

} // namespace

TEST(CastColor, FillsTheFourConnectedRegionWithinTheTolerance) {
    const TRGB red = RGB(255, 0, 0);
    struct Case {
        int32_t x, y, tolerance;
        std::vector<std::string> marks;
    };
    // At tolerance 0 the near-white pixel stops the fill, and (2, 2) is reached only across a
    // corner from (1, 1), which does not count. At 255 no difference between channels is too
    // large, so the walls no longer hold. A seed outside the image fills nothing at any tolerance.
    const Case cases[] = {
        {0, 0, 0, {"##..", ".#..", "...."}},   // the near-white pixel differs; (2, 2) touches only diagonally
        {0, 0, 5, {"##..", "##..", "...."}},   // blue and green within 5, red 5 off
        {0, 0, 4, {"##..", ".#..", "...."}},
        {3, 0, 0, {"...#", "...#", "..##"}},
        {2, 0, 0, {"..#.", "..#.", "...."}},   // the black wall
        {0, 0, 255, {"####", "####", "####"}},
        {-1, 0, 255, {"....", "....", "...."}},  // outside: nothing
        {4, 0, 255, {"....", "....", "...."}},
    };
    for (const auto& c : cases) {
        // Every case needs a fresh picture, because the fill before it has recoloured its region.
        auto img = Walled();
        int owner = 0;
        TRovodErProc proc(&owner);
        proc.SetAttachedIEBitmap(img.get());
        proc.CastColor(c.x, c.y, red, c.tolerance);
        EXPECT_EQ(Marks(*img, red), c.marks) << c.x << "," << c.y << " tolerance " << c.tolerance;
        ASSERT_EQ(proc.GetUndoCount(), 1) << "the undo entry is saved also when nothing changes";
        EXPECT_EQ(proc.GetUndoCaptions(0), "CastColor");
    }
}

TEST(CastColor, ReachesEveryPocketOfAWindingRegion) {
    // A comb: the seed's region runs down every tooth and back up through the spine.
    auto img = Image({
        {W, K, W, K, W},
        {W, K, W, K, W},
        {W, W, W, W, W},
        {K, W, K, W, K},
    });
    TRovodErProc proc;
    proc.SetAttachedIEBitmap(img.get());
    // From the top left the fill has to go down to row 2, along it, then up columns 2 and 4 and
    // down columns 1 and 3. A single pass in one direction would miss some of these pockets.
    proc.CastColor(0, 0, RGB(1, 2, 3), 0);
    EXPECT_EQ(Marks(*img, RGB(1, 2, 3)), (std::vector<std::string>{"#.#.#", "#.#.#", "#####", ".#.#."}));
}

TEST(CastAlpha, WritesTheLowByteIntoANewOpaqueAlphaChannel) {
    auto img = Walled();
    int owner = 0;
    TRovodErProc proc(&owner);
    proc.SetAttachedIEBitmap(img.get());
    std::vector<int32_t> progress;
    proc.OnProgress = [&](void*, int32_t p) { progress.push_back(p); };
    // 296 is 0x128, and its low byte is 40. The image has no alpha channel before this call, so
    // one is created.
    proc.CastAlpha(3, 0, 256 + 40, 0);
    ASSERT_TRUE(img->HasAlphaChannel());
    TIEBitmap* alpha = img->GetAlphaChannel();
    // The four white pixels on the right, joined through (3, 2), get 40; the rest keep the 255 of
    // the new channel.
    const std::vector<std::vector<int>> expected = {{255, 255, 255, 40}, {255, 255, 255, 40}, {255, 255, 40, 40}};
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(alpha->GetPixels_ie8(x, y), expected[size_t(y)][size_t(x)]) << x << "," << y;
    // The channel now holds values below 255, so its mark for full opacity has to be cleared.
    EXPECT_FALSE(alpha->GetFull());
    // The caption shows 296 as it was passed, not the 40 that is stored.
    EXPECT_EQ(proc.GetUndoCaptions(0), "CastAlpha 3, 0, 296, 0");
    // Rows 0..2 of the region's box: Trunc(row x 100 / 3), then the finish.
    EXPECT_EQ(progress, (std::vector<int32_t>{0, 33, 66, 100}));
}
