// The tables an animation's frames take as they are appended: whichever table a frame takes, it
// keeps the tone of the picture it was given, as a viewer sees it (the dither blurred away), also
// when the tables before it hold other hues.
#include "imaging/codecs/gif/gif.h"
#include "imaging/codecs/gif/gifblocks.h"

#include "giffixture.h"
#include "toneblocks.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/ielibrary.h"
#include "imaging/processing/ieresample.h"
#include "platform/rtl/streams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <vector>

using namespace imaging;
using PF = TIEPixelFormat;

namespace {

class GifAnimationTables : public ::testing::Test {
protected:
    void SetUp() override { IELibraryStartup(); }
    void TearDown() override { IELibraryShutdown(); }
};

constexpr int32_t kWidth = 256, kHeight = 48;

// A picture whose pixel (x, y) is Pixel(x, y), given as red, green, blue.
using TPixelOf = std::function<TRGB(int32_t x, int32_t y)>;
TRGB Rgb(int32_t R, int32_t G, int32_t B) { return TRGB{uint8_t(B), uint8_t(G), uint8_t(R)}; }

std::unique_ptr<TIEBitmap> Picture(const TPixelOf& Pixel, int32_t Width = kWidth, int32_t Height = kHeight) {
    auto bmp = std::make_unique<TIEBitmap>(Width, Height, PF::ie24RGB);
    for (int32_t y = 0; y < Height; ++y)
        for (int32_t x = 0; x < Width; ++x) bmp->SetPixels_ie24RGB(x, y, Pixel(x, y));
    return bmp;
}

// 256 greys, one a column: the file's global table is full of them.
TRGB Greys(int32_t x, int32_t) { return Rgb(x, x, x); }
// Pastel ramps of several hundred colours, each within a quarter of the range of some grey.
TRGB Pink(int32_t x, int32_t y) { return Rgb(255 - y / 3, 165 + x / 8, 180 + x / 10); }
TRGB PaleGreen(int32_t x, int32_t y) { return Rgb(185 + x / 10, 235 - y / 3, 180 + x / 8); }
// A few flat pastel patches (beige, pink, light blue, pale green) over four grey bands: few colours.
TRGB Patches(int32_t x, int32_t y) {
    static const TRGB hues[] = {Rgb(235, 215, 170), Rgb(250, 190, 200), Rgb(170, 200, 240), Rgb(190, 235, 190)};
    if (y >= 8 && y < 40 && x % 64 >= 8 && x % 64 < 56) return hues[x / 64];
    const int32_t grey = 64 + (x / 64) * 48;
    return Rgb(grey, grey, grey);
}

// The picture's pixels blurred as a viewer's eye blurs a dither: a 3 x 3 box, the frame's edge
// repeated.
std::vector<double> Blurred(TIEBitmap& Bitmap) {
    const int32_t w = Bitmap.GetWidth(), h = Bitmap.GetHeight();
    std::vector<double> out(size_t(w) * h * 3);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            for (int32_t dy = -1; dy <= 1; ++dy)
                for (int32_t dx = -1; dx <= 1; ++dx) {
                    const TRGB c = Bitmap.GetPixels(std::clamp(x + dx, 0, w - 1), std::clamp(y + dy, 0, h - 1));
                    double* o = &out[(size_t(y) * w + x) * 3];
                    o[0] += c.r / 9.0, o[1] += c.g / 9.0, o[2] += c.b / 9.0;
                }
    return out;
}

// How far (root mean square, in levels) a shown frame's blurred tone lies from its picture's.
double ToneError(TIEBitmap& Shown, TIEBitmap& Wanted) {
    const std::vector<double> a = Blurred(Shown), b = Blurred(Wanted);
    double squares = 0;
    for (size_t i = 0; i < a.size(); ++i) squares += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(squares / double(a.size()));
}

// The same measured over each block of 8 x 8 pixels: the largest, where the eye finds a place
// drawn in the wrong colours however small a share of the frame it is.
double WorstBlockError(TIEBitmap& Shown, TIEBitmap& Wanted) {
    std::vector<double> difference = Blurred(Shown);
    const std::vector<double> wanted = Blurred(Wanted);
    for (size_t i = 0; i < difference.size(); ++i) difference[i] -= wanted[i];
    return tone_test::WorstBlock(difference, Wanted.GetWidth(), Wanted.GetHeight());
}

// The frames of Pictures appended one after the other, composed as a viewer shows them.
void ComposedFrames(const std::vector<TIEBitmap*>& Pictures, std::vector<TIEBitmap>& Shown) {
    platform::TMemoryStream stream;
    ASSERT_TRUE(gif_test::WriteAppendedAnimation(stream, Pictures));
    stream.SetPosition(0);
    TGIFFrameReader reader(stream);
    Shown = std::vector<TIEBitmap>(Pictures.size());
    for (size_t i = 0; i < Pictures.size(); ++i) {
        ASSERT_TRUE(gif_test::Composed(reader, int32_t(i), Shown[i]));
        ASSERT_EQ(Shown[i].GetWidth(), Pictures[i]->GetWidth());
    }
}

// A sky at sunset from deep blue over red and orange to pale yellow along X (of Wide), darker
// towards the top.
TRGB Sunset(int32_t x, int32_t y, int32_t Wide) {
    static const double stops[][3] = {{40, 30, 110}, {200, 50, 70}, {250, 140, 40}, {255, 235, 150}};
    const double t = 3.0 * x / Wide;
    const int32_t k = std::min(2, int32_t(t));
    const double f = t - k, shade = 0.75 + 0.25 * y / 240.0;
    const auto mix = [&](int32_t c) { return int32_t(shade * (stops[k][c] + f * (stops[k + 1][c] - stops[k][c]))); };
    return Rgb(mix(0), mix(1), mix(2));
}

// A heat map of Columns x Rows flat cells of Cell pixels a side (a ramp from dark blue over cyan and
// yellow to dark red, a colour a cell, the cells in a shuffled order) with a white grid a pixel wide
// between them, as scaled by Scale: each pixel the mean of what it covers, the grid's lines blended
// into the cells beside them. 17 x 15 cells hold 255 colours and the grid's white.
std::unique_ptr<TIEBitmap> HeatMap(double Scale, int32_t Columns = 17, int32_t Rows = 15, int32_t Cell = 20) {
    static const double stops[][3] = {{0, 0, 128}, {0, 0, 255}, {0, 255, 255}, {255, 255, 0}, {255, 0, 0}, {128, 0, 0}};
    std::vector<int32_t> order(Columns * Rows);
    for (size_t i = 0; i < order.size(); ++i) order[i] = int32_t(i);
    std::mt19937 random(7);
    for (size_t i = order.size() - 1; i > 0; --i) std::swap(order[i], order[random() % (i + 1)]);
    const auto cell = [&](int32_t Column, int32_t Row, size_t c) {
        const double t = order[size_t(Row * Columns + Column)] / double(Columns * Rows - 1) * 5;
        const int32_t k = std::min(4, int32_t(t));
        return stops[k][c] + (t - k) * (stops[k + 1][c] - stops[k][c]);
    };
    // The parts of [P, P + 1) (in scaled pixels) that lie in each cell along one axis, the rest on
    // a line.
    const double pitch = (Cell + 1) * Scale;
    const auto parts = [&](int32_t P, int32_t Cells, std::vector<std::pair<int32_t, double>>& Out) {
        Out.clear();
        for (int32_t k = std::max(0, int32_t(P / pitch) - 1); k <= std::min(Cells - 1, int32_t((P + 1) / pitch)); ++k) {
            const double inside = std::min<double>(P + 1, (k + 1) * pitch) - std::max<double>(P, k * pitch + Scale);
            if (inside > 0) Out.emplace_back(k, inside);
        }
    };
    const int32_t w = int32_t(std::lround((Columns * (Cell + 1) + 1) * Scale)),
                  h = int32_t(std::lround((Rows * (Cell + 1) + 1) * Scale));
    std::vector<std::pair<int32_t, double>> across, down;
    return Picture(
        [&](int32_t x, int32_t y) {
            parts(x, Columns, across);
            parts(y, Rows, down);
            double v[3] = {0, 0, 0}, cells = 0;
            for (const auto& [column, a] : across)
                for (const auto& [row, b] : down) {
                    for (size_t c = 0; c < 3; ++c) v[c] += a * b * cell(column, row, c);
                    cells += a * b;
                }
            for (double& c : v) c += (1 - cells) * 255;
            return Rgb(int32_t(std::lround(v[0])), int32_t(std::lround(v[1])), int32_t(std::lround(v[2])));
        },
        w, h);
}

} // namespace

// Animations whose later frames bring hues the tables before them lack (a global table of greys,
// or of pink, then the local table a frame had to take): each frame, composed as a viewer shows
// it, keeps its picture's tone within a couple of levels; pastel colours lie within a quarter of
// the range of a grey, and once took the greys with their error passed on, which shows them grey.
TEST_F(GifAnimationTables, EveryFrameKeepsItsToneWhateverTheTablesBeforeIt) {
    const struct {
        const char* Name;
        std::vector<TPixelOf> Frames;
    } cases[] = {
        {"greys, then pink and pastel patches", {Greys, Pink, Patches}},
        {"greys, then pastel patches", {Greys, Patches}},
        {"pink, then pale green", {Pink, PaleGreen}},
        {"greys, pink, then pale green", {Greys, Pink, PaleGreen}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::unique_ptr<TIEBitmap>> pictures;
        std::vector<TIEBitmap*> frames;
        for (const TPixelOf& f : c.Frames) frames.push_back(pictures.emplace_back(Picture(f)).get());
        platform::TMemoryStream stream;
        ASSERT_TRUE(gif_test::WriteAppendedAnimation(stream, frames));
        stream.SetPosition(0);
        TGIFFrameReader reader(stream);
        for (size_t i = 0; i < pictures.size(); ++i) {
            SCOPED_TRACE(i);
            TIEBitmap shown;
            ASSERT_TRUE(gif_test::Composed(reader, int32_t(i), shown));
            ASSERT_EQ(shown.GetWidth(), kWidth);
            EXPECT_LE(ToneError(shown, *pictures[i]), 2.0);
        }
    }
}

// A pan along a sunset, each frame a few pixels on: the colours it brings in at its edge lie far off
// on the table of the frame before, while the frame as a whole keeps its tone on that table. Each
// place of every frame keeps its tone about as well as on a table of the frame's own.
TEST_F(GifAnimationTables, EveryPlaceKeepsItsTone) {
    constexpr int32_t w = 320, h = 240;
    std::vector<std::unique_ptr<TIEBitmap>> pictures;
    std::vector<TIEBitmap*> frames;
    for (int32_t pan = 0; pan <= 12; pan += 6)
        frames.push_back(pictures.emplace_back(Picture([&](int32_t x, int32_t y) { return Sunset(x + pan, y, 400); }, w, h)).get());
    std::vector<TIEBitmap> shown;
    ComposedFrames(frames, shown);
    for (size_t i = 0; i < shown.size(); ++i) {
        // The picture alone, on a table made for it.
        std::vector<TIEBitmap> alone;
        ComposedFrames({pictures[i].get()}, alone);
        EXPECT_LE(WorstBlockError(shown[i], *pictures[i]), 1.5 * WorstBlockError(alone[0], *pictures[i]) + 1) << "frame " << i;
    }
}

// Frames of a few flat colours beside a full global table: of a grid of reds and greens, 17 levels
// apart, or of a cube of colours 42 to 51 levels apart as screen recorders make it. Colours between
// its entries (a dark red, a brown, an olive): a dither of the entries around each keeps its tone
// but speckles the flat areas; a table of their own shows them as they are. Colours a level or two
// off an entry (a window of a screen recording): the entry, the area drawn flat; passed on, their
// error gathered into specks of entries 17 levels off. Colours 4 to 7 levels off a cube's entries:
// taken as near enough, their error gathered into specks of the entries beside, 42 levels off.
TEST_F(GifAnimationTables, FlatAreasKeepTheirColours) {
    // 256 colours of a grid of reds and greens fill the global table.
    const TPixelOf grid = [](int32_t x, int32_t y) { return Rgb((x / 16) * 17, ((y / 3) % 16) * 17, 0); };
    // 6 x 7 x 6 levels of red, green and blue and four greys, a block of 4 x 4 pixels each.
    const TPixelOf cube = [](int32_t x, int32_t y) {
        const int32_t k = ((y / 4) * (kWidth / 4) + x / 4) % 256;
        if (k >= 252) return Rgb((k - 252) * 85, (k - 252) * 85, (k - 252) * 85);
        return Rgb((k / 42) * 51, (k / 6 % 7) * 42, (k % 6) * 51);
    };
    const struct {
        const char* Name;
        TPixelOf Table;  // of the first frame
        std::vector<TRGB> Colours;  // of four areas side by side
    } cases[] = {
        {"between the entries", grid, {Rgb(120, 8, 0), Rgb(145, 93, 0), Rgb(110, 127, 0), Rgb(60, 25, 0)}},
        {"a level or two off an entry", grid, {Rgb(138, 85, 0), Rgb(50, 103, 1), Rgb(221, 151, 2), Rgb(16, 240, 0)}},
        {"4 to 7 levels off a cube's entries", cube, {Rgb(55, 84, 102), Rgb(107, 131, 153), Rgb(204, 42, 58), Rgb(147, 168, 199)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto first = Picture(c.Table), second = Picture([&](int32_t x, int32_t) { return c.Colours[size_t(x / 64)]; });
        std::vector<TIEBitmap> shown;
        ComposedFrames({first.get(), second.get()}, shown);
        int32_t speckled = 0;
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x) {
                const TRGB a = shown[1].GetPixels(x, y), b = second->GetPixels(x, y);
                speckled += std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)}) > 6;
            }
        EXPECT_EQ(speckled, 0);
        // ImageMagick's step holds four colours exactly: each place within a level and a half.
        EXPECT_LE(tone_test::Tone(shown[1], *second).WorstBlock, 1.75);
    }
}

// A heat map whose flat cells fill the table, with a white grid between them, scaled (the grid's
// lines blended into the cells): the grid keeps its tone, saved alone and as a frame of an
// animation (on a table of its own after a sunset), about as ImageMagick's step to 256 colours keeps
// it (its worst blocks 3.2 to 4.6 levels). Every entry once went to the cells: the lines took the one
// left, a mean of them all, blocks 22 to 32 levels off and a sixth of the pixels over 40. Scaled as
// a copy is (Lanczos), a line rings into a few pixels of many more colours: with a fifth of the
// entries for them, over 1 % of the pixels were dithered 40 levels off, where the cells' close
// colours could share entries.
TEST_F(GifAnimationTables, ThinLinesBesideFlatAreasKeepTheirTone) {
    const struct {
        const char* Name;
        double Scale;
        bool Lanczos;  // drawn whole, then scaled as a copy is
        bool AfterSunset;
        double MostBlock;  // 1.5 x ImageMagick's + 1
    } cases[] = {
        {"alone at 70 %", 0.70, false, false, 7.9},
        {"alone at 85 %", 0.85, false, false, 6.55},
        {"alone at 99 %", 0.99, false, false, 6.95},
        {"a frame at 85 % after a sunset", 0.85, false, true, 6.55},
        {"16 x 16 cells scaled to 80 %", 0.80, true, false, 7.0},
        {"16 x 16 cells scaled to 85 %", 0.85, true, false, 5.8},
        {"16 x 16 cells scaled to 90 %", 0.90, true, false, 7.9},
        {"16 x 16 cells scaled to 95 %", 0.95, true, false, 6.4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::unique_ptr<TIEBitmap> heat = c.Lanczos ? HeatMap(1.0, 16, 16, 25) : HeatMap(c.Scale);
        if (c.Lanczos) {
            auto scaled = std::make_unique<TIEBitmap>(int32_t(std::lround(heat->GetWidth() * c.Scale)),
                                                      int32_t(std::lround(heat->GetHeight() * c.Scale)), PF::ie24RGB);
            IEResampleTo(heat.get(), scaled.get(), TResampleFilter::rfLanczos3, nullptr, nullptr);
            heat = std::move(scaled);
        }
        const std::unique_ptr<TIEBitmap> sky =
            Picture([&](int32_t x, int32_t y) { return Sunset(x, y, heat->GetWidth()); }, heat->GetWidth(), heat->GetHeight());
        std::vector<TIEBitmap> shown;
        if (c.AfterSunset)
            ComposedFrames({sky.get(), heat.get()}, shown);
        else
            ComposedFrames({heat.get()}, shown);
        const tone_test::TTone tone = tone_test::Tone(shown.back(), *heat);
        EXPECT_LE(tone.WorstBlock, c.MostBlock);
        EXPECT_LE(tone.FarShare, 0.01);
    }
}

// A frame that blends a few colours (a ball over stripes, its edges blurred into a couple of
// hundred shades) after a frame that fills the global table with greys takes a table of a few dozen entries, not 256 (a 256-entry
// table on every such frame made copies 2 to 7 times those of other tools), and keeps its tone
// within a level in every place, as ImageMagick's step, which holds its colours exactly, keeps it.
TEST_F(GifAnimationTables, AFrameThatBlendsAFewColoursTakesASmallTable) {
    constexpr int32_t w = 256, h = 64;
    const auto sharp = [](int32_t x, int32_t y) {
        const int32_t dx = x - 128, dy = y - 30;
        if (dx * dx + dy * dy <= 400) return dx * dy >= 0 ? Rgb(220, 30, 30) : Rgb(0, 0, 0);
        return (x / 12) % 2 == 0 ? Rgb(40, 60, 200) : Rgb(255, 255, 255);
    };
    const auto blended = Picture(
        [&](int32_t x, int32_t y) {
            int32_t sum[3] = {0, 0, 0};
            for (int32_t dy = -1; dy <= 1; ++dy)
                for (int32_t dx = -1; dx <= 1; ++dx) {
                    const TRGB c = sharp(x + dx, y + dy);
                    sum[0] += c.r, sum[1] += c.g, sum[2] += c.b;
                }
            return Rgb(sum[0] / 9, sum[1] / 9, sum[2] / 9);
        },
        w, h);
    const auto sky = Picture(Greys, w, h);  // the global table full of greys
    platform::TMemoryStream stream;
    ASSERT_TRUE(gif_test::WriteAppendedAnimation(stream, {sky.get(), blended.get()}));
    const std::vector<uint8_t>& bytes = stream.Data();
    TGIFMap map;
    ASSERT_TRUE(MapGIF(bytes.data(), int64_t(bytes.size()), map));
    ASSERT_EQ(map.Frames.size(), size_t(2));
    ASSERT_GE(map.Frames[1].LocalTable, 0);
    EXPECT_LE(GIFTableEntries(map.Frames[1].Packed), 64);
    std::vector<TIEBitmap> shown;
    ComposedFrames({sky.get(), blended.get()}, shown);
    EXPECT_LE(tone_test::Tone(shown[1], *blended).WorstBlock, 1.0);
}
