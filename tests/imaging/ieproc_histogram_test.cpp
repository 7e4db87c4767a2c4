// Histograms, the two equalisations, colour counts and channel images of the processing component.
#include "imaging/processing/ieproc.h"

#include "bitmappattern.h"
#include "fakeviews.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iemask.h"
#include "imaging/container/iesettings.h"
#include "imaging/processing/iehistogram.h"
#include "imaging/processing/iepixmath.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace imaging;

namespace {

using F = TIEPixelFormat;

// The caller owns the bitmap, and the components below are given only its raw pointer, so the
// returned unique_ptr has to stay alive while they are used.
std::unique_ptr<TIEBitmap> Solid(int32_t w, int32_t h, TRGB c) {
    auto b = std::make_unique<TIEBitmap>(w, h, F::ie24RGB);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) b->SetPixels_ie24RGB(x, y, c);
    return b;
}

constexpr TRGB Grey(uint8_t v) { return TRGB{v, v, v}; }

} // namespace

// Checks which counters a pixel raises in each format, then that a selection limits the count.
TEST(ProcHistogram, CountsPerFormatAndSelection) {
    auto red = Solid(2, 2, IEMakeRGB(255, 0, 0));
    auto proc = TRovodErProc::CreateFromBitmap(red.get());
    THistogramItem flat[256];
    // This overload fills a caller's array of 256 items, enough for 8-bit channels; the other
    // returns a histogram sized by the pixel format.
    proc->GetHistogram(flat);
    // All four pixels share one colour, so each counter has a single bin holding 4: red at 255,
    // green and blue at 0.
    EXPECT_EQ(flat[255].R, 4u);
    EXPECT_EQ(flat[0].G, 4u);
    EXPECT_EQ(flat[0].B, 4u);
    EXPECT_EQ(flat[53].Gray, 4u);  // 21 x 255 div 100

    TIEBitmap grey16(3, 1, F::ie16g);
    grey16.Fill(0);
    grey16.SetPixels_ie16g(0, 0, 40000);
    auto proc16 = TRovodErProc::CreateFromBitmap(&grey16);
    const TIEHistogram h16 = proc16->GetHistogram();
    // 16-bit grey has a bin for every level. The size is asserted first because the next line
    // reads item 40000.
    ASSERT_EQ(h16.size(), 65536u);
    EXPECT_EQ(h16[40000].Gray, 1u);
    // Two of the three pixels are still 0, and a grey pixel counts in R, G and B as well as in
    // Gray.
    EXPECT_EQ(h16[0].R, 2u);

    TIEBitmap grey8(2, 1, F::ie8g);
    grey8.Fill(0);
    grey8.SetPixels_ie8(1, 0, 9);
    EXPECT_EQ(TRovodErProc::CreateFromBitmap(&grey8)->GetHistogram()[9].B, 1u);

    // Only the selected pixels count.
    FakeLayeredView view;
    view.image = Solid(4, 4, Grey(10));
    view.image->SetPixels_ie24RGB(1, 1, Grey(99));
    // The mask selects (1,1), which is 99, and (3,3), which is 10. Without it the bin for 10 would
    // hold 15 pixels instead of 1.
    view.mask.AllocateBits(4, 4, 1);
    view.mask.SetPixel(1, 1, 255);
    view.mask.SetPixel(3, 3, 255);
    view.selected = true;
    TRovodErProc selected;
    selected.SetAttachedRovodEr(&view);
    const TIEHistogram hs = selected.GetHistogram();
    EXPECT_EQ(hs[99].R, 1u);
    EXPECT_EQ(hs[10].R, 1u);
}

// A grey level above 255 would index past the 256 bins, so both white pixels must land in the last
// one.
TEST(ProcHistogram, GreyLevelIsClampedWhenTheCoefficientsAddUpToMoreThan100) {
    auto* s = GlobalSettingsInstance();
    const int32_t saved = s->RedToGrayCoef;
    s->RedToGrayCoef = 90;  // 90 + 71 + 8: white would be grey level 431
    auto white = Solid(2, 1, Grey(255));
    TIEHistogram hist;
    IECalcHistogram(white.get(), 0, 0, 2, 1, nullptr, hist);
    // The coefficient is global, so it is put back before the assertions: a failed ASSERT returns
    // at once and would leave 90 to later tests.
    s->RedToGrayCoef = saved;
    ASSERT_EQ(hist.size(), 256u);
    EXPECT_EQ(hist[255].Gray, 2u);
}

TEST(ProcHistogram, EqualisationsWorkedValuesAndUndo) {
    auto uniform = Solid(5, 5, Grey(77));
    auto proc = TRovodErProc::CreateFromBitmap(uniform.get());
    proc->SetAutoUndo(true);
    proc->HistAutoEqualize();
    EXPECT_EQ(proc->GetUndoCaptions(0), "HistAutoEqualize");
    // With a single level there is nothing to spread, so the picture must keep its colour.
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(uniform->GetPixels_ie24RGB(x, y), Grey(77));

    TIEBitmap image(6, 4, F::ie24RGB);
    FillPattern(image, 1);
    // A known value in one corner makes the stretch below checkable by hand.
    image.SetPixels_ie24RGB(0, 0, Grey(64));
    const std::vector<uint8_t> before = RowBytes(image);
    proc = TRovodErProc::CreateFromBitmap(&image);
    proc->SetAutoUndo(true);
    // Thresholds 0 and 255 already span the full range, so every value maps to itself.
    proc->HistEqualize(Grey(0), Grey(255));
    EXPECT_EQ(RowBytes(image), before);
    proc->HistEqualize(Grey(0), Grey(128));
    EXPECT_EQ(proc->GetUndoCaptions(0), "HistEqualize");
    // 64 lies halfway between the thresholds 0 and 128, and half of 255 is 127.5, expected here as
    // 128.
    EXPECT_EQ(image.GetPixels_ie24RGB(0, 0), Grey(128));
    // One step is enough to get back to the first bytes, because the earlier full-range call left
    // the pixels as they were.
    proc->Undo();
    EXPECT_EQ(RowBytes(image), before);
    proc->HistAutoEqualize();
    EXPECT_NE(RowBytes(image), before);
    proc->Undo();
    EXPECT_EQ(RowBytes(image), before);
    // A shift: values at or below the low threshold go to 0.
    proc->HistEqualize(Grey(100), Grey(255));
    image.SetPixels_ie24RGB(1, 0, Grey(0));
    // The corner was 64 again after the undo, which is below the threshold of 100.
    EXPECT_EQ(image.GetPixels_ie24RGB(0, 0), Grey(0));
}

TEST(ProcHistogram, ColourCountsPaletteAndNearestEntry) {
    TIEBitmap bw(9, 3, F::ie1g);
    // No pixel has been set, so the 2 stands for what the format can hold, not for the colours
    // present.
    EXPECT_EQ(TRovodErProc::CreateFromBitmap(&bw)->CalcImageNumColors(), 2);
    TIEBitmap paletted(4, 4, F::ie8p);
    // A paletted picture gives 0, so callers can't take the result as a count of at least one.
    EXPECT_EQ(TRovodErProc::CreateFromBitmap(&paletted)->CalcImageNumColors(), 0);
    auto three = Solid(4, 4, Grey(1));
    // The two odd pixels use the same three numbers in opposite order, so only a count of whole
    // colours finds three with the fill.
    three->SetPixels_ie24RGB(0, 0, IEMakeRGB(1, 2, 3));
    three->SetPixels_ie24RGB(3, 3, IEMakeRGB(3, 2, 1));
    auto proc = TRovodErProc::CreateFromBitmap(three.get());
    EXPECT_EQ(proc->CalcImageNumColors(), 3);
    std::vector<TRGB> palette(8);
    proc->CalcImagePalette(palette, 8);
    // The order of the palette is not assumed: each colour is looked up, and the entry found must
    // equal it exactly.
    for (const TRGB c : {Grey(1), IEMakeRGB(1, 2, 3), IEMakeRGB(3, 2, 1)}) {
        const int32_t i = IENearestPaletteIndex(palette, c);
        EXPECT_EQ(palette[size_t(i)], c);
    }

    // From (5,5,0) the squared distances are 50, 50 and 59, so the first two tie. From black they
    // are 100, 100 and 9, so the third wins.
    const TRGB two[] = {IEMakeRGB(10, 0, 0), IEMakeRGB(0, 10, 0), IEMakeRGB(0, 0, 3)};
    EXPECT_EQ(IENearestPaletteIndex(two, IEMakeRGB(5, 5, 0)), 0);  // a tie goes to the lower index
    EXPECT_EQ(IENearestPaletteIndex(two, IEMakeRGB(0, 0, 0)), 2);
    // An empty palette also gives 0, which is no valid index there; check for emptiness before
    // using the result.
    EXPECT_EQ(IENearestPaletteIndex({}, IEMakeRGB(0, 0, 0)), 0);
}

TEST(ProcHistogram, ChannelImages) {
    auto image = Solid(3, 2, IEMakeRGB(200, 100, 50));
    image->SetPixels_ie24RGB(2, 1, IEMakeRGB(0, 0, 255));
    auto proc = TRovodErProc::CreateFromBitmap(image.get());
    struct Case {
        int32_t ch;
        uint8_t v;
    };
    // Channels are numbered blue 0, green 1, red 2, and a number above 2 is taken as red.
    for (const Case c : {Case{0, 50}, Case{1, 100}, Case{2, 200}, Case{7, 200}}) {
        auto channel = proc->GetRGBChannel(c.ch);
        ASSERT_NE(channel, nullptr);
        EXPECT_EQ(channel->GetPixelFormat(), F::ie24RGB);
        EXPECT_EQ(channel->GetPixels_ie24RGB(0, 0), Grey(c.v)) << c.ch;
    }
    // A negative channel gives no image, so the result needs a null check.
    EXPECT_EQ(proc->GetRGBChannel(-1), nullptr);

    TIEBitmap r, g, b, h, s, v;
    // The targets start as empty bitmaps; the call gives them their size and pixels.
    proc->GetRGBChannelAll(&r, &g, &b);
    EXPECT_EQ(r.GetPixels_ie24RGB(0, 0), Grey(200));
    EXPECT_EQ(g.GetPixels_ie24RGB(0, 0), Grey(100));
    EXPECT_EQ(b.GetPixels_ie24RGB(2, 1), Grey(255));
    proc->GetHSVChannelAll(&h, &s, &v);
    // Pure blue: hue 240 of 359, saturation and value 99 of 99.
    EXPECT_EQ(h.GetPixels_ie24RGB(2, 1), Grey(170));
    EXPECT_EQ(s.GetPixels_ie24RGB(2, 1), Grey(255));
    EXPECT_EQ(v.GetPixels_ie24RGB(2, 1), Grey(255));
    auto hue = proc->GetHSVChannel(9);  // taken as 0
    EXPECT_EQ(hue->GetPixels_ie24RGB(2, 1), Grey(170));

    std::vector<int32_t> reports;
    // Set only now, so the list holds the reports of the one call that follows.
    proc->OnProgress = [&](void*, int32_t per) { reports.push_back(per); };
    proc->GetRGBChannel(0);
    EXPECT_EQ(reports, (std::vector<int32_t>{0, 50, 100}));
}

// Counted in row bands on several workers, each with its own tables: the same counts as one pass
// over the pixels, for every counted format, a rectangle and a mask.
TEST(ProcHistogram, BandsCountWhatOnePassCounts) {
    // A reference to the global setting, so assigning to it changes the worker count that
    // IECalcHistogram runs with.
    auto& cores = GlobalSettingsInstance()->DefaultCoresCount;
    const int32_t saved = cores;
    for (const F format : {F::ie24RGB, F::ie8g, F::ie16g})
        for (const bool withMask : {false, true})
            for (const int32_t threads : {1, 3, 7}) {
                SCOPED_TRACE(std::to_string(int(format)) + (withMask ? " masked" : "") + " threads " + std::to_string(threads));
                // The counted rectangle has 25 rows, which neither 3 nor 7 divides, so the bands
                // can't all be equal.
                TIEBitmap image(53, 29, format);
                FillPattern(image, 41);
                TIEMask mask;
                mask.AllocateBits(53, 29, 1);
                mask.SetEllipse(26, 14, 40, 20, 255);
                cores = threads;
                TIEHistogram hist;
                // The right and bottom bounds are exclusive: columns 3 to 49 and rows 2 to 26, as
                // in the loops below.
                IECalcHistogram(&image, 3, 2, 50, 27, withMask ? &mask : nullptr, hist);
                // Restored straight after the call, before any ASSERT can leave the test.
                cores = saved;
                TIEHistogram expected(format == F::ie16g ? 65536 : 256);
                for (int32_t y = 2; y < 27; ++y)
                    for (int32_t x = 3; x < 50; ++x) {
                        if (withMask && mask.GetPixel(x, y) == 0) continue;
                        if (format == F::ie24RGB) {
                            const TRGB p = image.GetPixels_ie24RGB(x, y);
                            // A colour pixel raises up to four different bins, one for each
                            // channel and one for its grey level.
                            ++expected[p.r].R, ++expected[p.g].G, ++expected[p.b].B, ++expected[size_t(IERGBToGray(p))].Gray;
                        } else {
                            THistogramItem& h = expected[format == F::ie8g ? image.GetPixels_ie8(x, y) : image.GetPixels_ie16g(x, y)];
                            ++h.R, ++h.G, ++h.B, ++h.Gray;
                        }
                    }
                // Equal sizes must be certain first, since the loop indexes both tables by the
                // size of one.
                ASSERT_EQ(hist.size(), expected.size());
                for (size_t i = 0; i < hist.size(); ++i) {
                    ASSERT_EQ(hist[i].R, expected[i].R) << i;
                    ASSERT_EQ(hist[i].G, expected[i].G) << i;
                    ASSERT_EQ(hist[i].B, expected[i].B) << i;
                    ASSERT_EQ(hist[i].Gray, expected[i].Gray) << i;
                }
            }
}
