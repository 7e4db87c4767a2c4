// The filters, colour corrections and automatic enhancements of the processing component, each
// through its operation frame: a selection changes only the selected pixels, and those exactly as
// the operation changes the selection's box on its own; undo gives the image back byte for byte;
// every storage of the rows gives the same result.
#include "bitmapstorage.h"
#include "fakeviews.h"

#include "imaging/container/iebitmap.h"
#include "imaging/container/iemask.h"
#include "imaging/processing/ieproc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace imaging;
using F = TIEPixelFormat;

namespace {

// One row of the table that both tests walk. Each test calls run several times on separate
// processors and compares the results, so a row has to be repeatable: fixed arguments, and nothing
// carried from one call to the next.
struct Op {
    std::string name;
    // Each format listed gets its own pass in both tests. Only formats that Picture has a case for
    // belong here, as its default case sets no pixels.
    std::vector<F> formats;
    std::function<void(TRovodErProc&)> run;
};

// The picture the drawing operations draw: a gradient with an alpha ramp.
TIEBitmap* DrawnSource() {
    // Built on the first call and kept until the program ends, so every drawing row gets the same
    // bitmap. The pointer returned owns nothing, and an operation that wrote into this source
    // would change what later rows draw.
    static const std::unique_ptr<TIEBitmap> source = [] {
        auto b = std::make_unique<TIEBitmap>(9, 7, F::ie24RGB);
        for (int32_t y = 0; y < 7; ++y)
            for (int32_t x = 0; x < 9; ++x) {
                // The factors keep each channel inside a byte over 9 x 7 pixels: at x = 8, y = 6
                // the three values are 160, 180 and 120, so no cast wraps and the gradient has no
                // jump.
                b->SetPixels_ie24RGB(x, y, TRGB{uint8_t(20 * x), uint8_t(30 * y), uint8_t(200 - 10 * x)});
                // Runs from 255 at the left column to 95 at x = 8, so no source pixel is fully
                // transparent and each one can leave a trace in the target.
                b->SetAlpha(x, y, uint8_t(255 - 20 * x));
            }
        return b;
    }();
    return source.get();
}

// A row added here is covered by both tests without further code. Its arguments must visibly
// change both the 26 x 21 picture and the small selection box, since each test fails on an
// operation that does nothing. Coordinates among the arguments count from the corner of the box
// when there is a selection: WhiteBalance_WhiteAt(1, 1) has to mean image pixel (5, 4) for a box
// that starts at (4, 3).
const std::vector<Op>& Ops() {
    static const std::vector<Op> ops{
        {"MedianFilter", {F::ie24RGB}, [](TRovodErProc& p) { p.MedianFilter(3, 3, 50, 50, 9, 0, TIEMedFilType::mfMedianFilter); }},
        {"MedianFilter sharpen", {F::ie24RGB}, [](TRovodErProc& p) { p.MedianFilter(5, 3, 55, 50, 20, 50, TIEMedFilType::mfSharpen); }},
        {"MedianFilter edges", {F::ie24RGB}, [](TRovodErProc& p) { p.MedianFilter(3, 3, 50, 80, 9, 60, TIEMedFilType::mfEdgeExtract); }},
        {"WallisFilter", {F::ie24RGB}, [](TRovodErProc& p) { p.WallisFilter(10, 10, 50, 50, 5, 30, 80, false); }},
        {"WallisFilter thresholding", {F::ie24RGB}, [](TRovodErProc& p) { p.WallisFilter(10, 10, 50, 50, 5, 30, 80, true); }},
        {"Sharpen", {F::ie24RGB}, [](TRovodErProc& p) { p.Sharpen(8, 5); }},
        {"UnsharpMask", {F::ie24RGB}, [](TRovodErProc& p) { p.UnsharpMask(1.5, 0.8, 0.05); }},
        {"SetTransparentColors", {F::ie24RGB, F::ie1g},
         [](TRovodErProc& p) { p.SetTransparentColors(TRGB{0, 0, 0}, TRGB{128, 200, 255}, 17); }},
        {"RemoveRedEyes", {F::ie24RGB}, [](TRovodErProc& p) { p.RemoveRedEyes(); }},
        {"WhiteBalance_coef", {F::ie24RGB}, [](TRovodErProc& p) { p.WhiteBalance_coef(1.2, 0.9, 0.5); }},
        {"WhiteBalance_GrayWorld", {F::ie24RGB}, [](TRovodErProc& p) { p.WhiteBalance_GrayWorld(); }},
        {"WhiteBalance_WhiteAt", {F::ie24RGB}, [](TRovodErProc& p) { p.WhiteBalance_WhiteAt(1, 1); }},
        {"WhiteBalance_AutoWhite", {F::ie24RGB}, [](TRovodErProc& p) { p.WhiteBalance_AutoWhite(); }},
        {"AdjustGainOffset", {F::ie24RGB, F::ie48RGB}, [](TRovodErProc& p) { p.AdjustGainOffset(); }},
        {"AutoRovodErhance1", {F::ie24RGB}, [](TRovodErProc& p) { p.AutoRovodErhance1(8, 10, 20, 1); }},
        {"AutoRovodErhance2", {F::ie24RGB}, [](TRovodErProc& p) { p.AutoRovodErhance2(3, 2, 1.5, 20, false); }},
        {"AutoRovodErhance2 luminance", {F::ie24RGB}, [](TRovodErProc& p) { p.AutoRovodErhance2(3, 0, 2, 12, true); }},
        {"AutoRovodErhance3", {F::ie24RGB}, [](TRovodErProc& p) { p.AutoRovodErhance3(1.8, 120); }},
        {"AutoSharp", {F::ie24RGB}, [](TRovodErProc& p) { p.AutoSharp(40, 0.9); }},
        // motion blur and noise (the noise without spread, so that the result is known)
        {"MotionBlur", {F::ie24RGB}, [](TRovodErProc& p) { p.MotionBlur(30, 3, 2); }},
        {"Random", {F::ie24RGB}, [](TRovodErProc& p) { p.Random(0.5, 0); }},
        {"Maximum", {F::ie24RGB, F::ie1g}, [](TRovodErProc& p) { p.Maximum(1); }},
        {"Opening", {F::ie24RGB, F::ie1g}, [](TRovodErProc& p) { p.Opening(2); }},
        {"Closing", {F::ie24RGB, F::ie1g}, [](TRovodErProc& p) { p.Closing(1); }},
        {"RemoveIsolatedPixels", {F::ie1g}, [](TRovodErProc& p) { p.RemoveIsolatedPixels(1, 3); }},
        {"RemoveNoise", {F::ie1g}, [](TRovodErProc& p) { p.RemoveNoise(4, false); }},
        {"GammaCorrect", {F::ie24RGB, F::ie48RGB},
         [](TRovodErProc& p) { p.GammaCorrect(2.2, {TIEChannel::iecRed, TIEChannel::iecBlue}); }},
        {"PaintMark", {F::ie24RGB}, [](TRovodErProc& p) { p.PaintMark(3, TRGB{1, 2, 3}); }},
        {"Lens", {F::ie24RGB}, [](TRovodErProc& p) { p.Lens(8, 7, 12, 10, 1.8); }},
        {"Wave", {F::ie24RGB}, [](TRovodErProc& p) { p.Wave(3, 4, 30, false); }},
        {"Wave reflective", {F::ie24RGB}, [](TRovodErProc& p) { p.Wave(2, 5, 0, true); }},
        {"FTClearZone", {F::ie24RGB}, [](TRovodErProc& p) { p.FTClearZone(60, 58, 70, 64, false); }},
        {"FTClearZone grey", {F::ie24RGB}, [](TRovodErProc& p) { p.FTClearZone(0, 0, 30, 127, true); }},
        // Geometry: reflection, drawing in perspective (a source of its own, drawn across the
        // selection's box), rounded corners and radial stretch.
        {"PerspectiveDraw", {F::ie24RGB}, [](TRovodErProc& p) { p.PerspectiveDraw(DrawnSource(), 2, 1, 20, 3, 22, 18, 1, 15, -1, -1, false); }},
        {"PerspectiveDraw fading", {F::ie24RGB}, [](TRovodErProc& p) { p.PerspectiveDraw(DrawnSource(), 22, 2, 3, 1, 5, 19, 24, 16, 10, 230, true); }},
        {"Reflection", {F::ie24RGB}, [](TRovodErProc& p) { p.Reflection(10, 240, 80); }},
        {"ProjectDraw", {F::ie24RGB}, [](TRovodErProc& p) { p.ProjectDraw(DrawnSource(), 12, 6, 1.5, 80, 2, 1, 20, -35, 0, 200, false); }},
        {"RoundImage", {F::ie24RGB, F::ie1g, F::ie48RGB}, [](TRovodErProc& p) { p.RoundImage(5, 4); }},
        {"RadialStretch", {F::ie24RGB}, [](TRovodErProc& p) { p.RadialStretch(0.1, -0.2, 0, 1.05, 0, 0, 0.1, 0.9, -0.1, 0.2, 0, 1); }},
    };
    return ops;
}

// A picture with smooth areas, edges and noise, bright unsaturated spots included (for the
// automatic white) and strong reds, in the given format. The values are chosen so that no channel spans the full
// range (so the level stretch changes something).
std::unique_ptr<TIEBitmap> Picture(F format, int32_t w = 26, int32_t h = 21) {
    auto b = std::make_unique<TIEBitmap>(w, h, format);
    // The seed is fixed, so two calls with the same format and size give identical pictures. The
    // storage check needs this: it compares results that started from separate calls.
    uint32_t seed = 12345;
    // The unsigned product wraps modulo 2^32, which is well defined. The shift drops the low bits,
    // which repeat after short cycles in a generator of this kind; bit 0 would simply alternate,
    // and the bilevel picture below takes its pixels from a single bit.
    const auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            // The left half gets 60 to 89 and the right half 170 to 199, which makes one strong
            // vertical edge with mild noise on both sides.
            const int32_t base = (x < w / 2 ? 60 : 170) + int32_t(next() % 30);
            const auto r = uint8_t(std::min(base + 20, 250)), g = uint8_t(base), bl = uint8_t(std::max(base - 30, 5));
            // The members of TRGB are in the order blue, green, red, so the literals below read
            // the same way: {40, 30, 210} is a red of 210.
            TRGB p{bl, g, r};
            // Where both patterns meet, the red of the next line wins, as at (0, 0), so the order
            // of the two lines is part of the picture.
            if ((x * 7 + y * 3) % 17 == 0) p = TRGB{235, 240, 238};
            if ((x + 2 * y) % 11 == 0) p = TRGB{40, 30, 210};  // a red eye
            switch (format) {
                case F::ie24RGB: b->SetPixels_ie24RGB(x, y, p); break;
                // The bilevel picture ignores the colour computed above and takes a fresh random
                // bit, which gives the isolated dots and small gaps that the noise and morphology
                // rows act on.
                case F::ie1g: b->SetPixels_ie1g(x, y, (next() & 1) != 0); break;
                // The factors stay within 16 bits (the largest red, 238, gives 61169) and leave
                // low bytes that are not plain copies of the high ones. A result that had passed
                // through 8 bits would therefore show up in the 48-bit comparison.
                case F::ie48RGB: b->SetPixels_ie48RGB(x, y, TRGB48{uint16_t(p.r * 257 + 3), uint16_t(p.g * 250), uint16_t(p.b * 200)}); break;
                default: break;
            }
        }
    return b;
}

// The pixel bytes of every row (row padding left out), and the alpha channel's when there is one.
std::vector<uint8_t> Bytes(TIEBitmap& b) {
    std::vector<uint8_t> out;
    const int32_t w = b.GetWidth();
    // A bilevel row is rounded up to whole bytes, so 26 pixels take 4; the other formats take
    // whole bytes per pixel, 78 for a 24-bit row of 26.
    const size_t rowBytes = b.GetPixelFormat() == F::ie1g ? size_t(w + 7) / 8 : size_t(w) * size_t(b.GetBitCount() / 8);
    for (int32_t y = 0; y < b.GetHeight(); ++y) {
        const uint8_t* row = b.GetScanLine(y);
        out.insert(out.end(), row, row + rowBytes);
        // Clears the unused bits of the last byte, whose content means nothing and may differ
        // between storages. With w = 26 two pixels remain in that byte, and the mask 0xFF << 6
        // keeps only its top two bits.
        if (b.GetPixelFormat() == F::ie1g && w % 8 != 0) out.back() &= uint8_t(0xFF << (8 - w % 8));
    }
    // The alpha channel is a bitmap itself, so the function calls itself for it. An operation that
    // adds an alpha channel makes the result longer, and the undo check then passes only if Undo
    // takes the channel away again.
    if (TIEBitmap* a = b.AlphaChannelOpt()) {
        const auto alpha = Bytes(*a);
        out.push_back(0xA1);
        out.insert(out.end(), alpha.begin(), alpha.end());
    }
    return out;
}

// The copy serves as the untouched picture after the source has been processed, so it must not
// share pixels with it.
std::unique_ptr<TIEBitmap> Copy(TIEBitmap& b) { return std::make_unique<TIEBitmap>(&b); }

class ProcCorrectionsFrame : public BitmapStorageTest {};

} // namespace

// Runs each operation twice, once on the whole picture through a view with a selection and once on
// a bitmap cut out of the same original, then checks every pixel of the view against one of the
// two references: the processed box where selected, the original elsewhere.
TEST_F(ProcCorrectionsFrame, ASelectionChangesItsPixelsAsTheBoxAloneWouldBe) {
    for (const Op& op : Ops())
        for (const F format : op.formats) {
            SCOPED_TRACE(op.name + " format " + std::to_string(int(format)));
            FakeLayeredView view;
            view.image = Picture(format);
            // Must be taken before the operation runs: it is the reference for the unselected
            // pixels and also the source of the box.
            const auto original = Copy(*view.image);
            // an L-shaped selection inside the box (4, 3)-(17, 15)
            view.mask.AllocateBits(26, 21, 1);
            view.mask.SetRectangle(4, 3, 17, 9, 255);
            // The second rectangle is narrower than the first, which leaves the lower right of the
            // box unselected. A pixel such as (12, 12) lies in the box yet must keep its original
            // value, so an operation that writes back the whole box fails.
            view.mask.SetRectangle(4, 10, 9, 15, 255);
            view.selected = true;
            TRovodErProc proc;
            // The processor works on the view through this pointer. It is declared after the view
            // and so destroyed before it.
            proc.SetAttachedRovodEr(&view);
            op.run(proc);

            // the box on its own
            auto box = std::make_unique<TIEBitmap>(original.get(), TRect{4, 3, 17, 15});
            auto boxProc = TRovodErProc::CreateFromBitmap(box.get());
            // The box has no surroundings, so a filter meets its border as the edge of an image.
            // Equality with the selected run therefore demands that the operation there does not
            // read pixels from outside the box either.
            op.run(*boxProc);

            bool changed = false;
            for (int32_t y = 0; y < 21; ++y)
                for (int32_t x = 0; x < 26; ++x) {
                    const bool selected = view.mask.GetPixel(x, y) != 0;
                    // Moves image coordinates to box coordinates by the box's corner: image pixel
                    // (5, 4) is box pixel (1, 1).
                    const TRGB expected = selected ? box->GetPixels(x - 4, y - 3) : original->GetPixels(x, y);
                    // The first wrong pixel ends the whole test, remaining operations included,
                    // instead of reporting up to 546 pixels for each row.
                    ASSERT_EQ(view.image->GetPixels(x, y), expected) << x << "," << y << (selected ? " selected" : "");
                    // GetPixels returns 8 bits per channel, so a difference in the low bits of a
                    // 48-bit picture shows only in this second comparison.
                    if (format == F::ie48RGB) {
                        const TRGB48 e = selected ? box->GetPixels_ie48RGB(x - 4, y - 3) : original->GetPixels_ie48RGB(x, y);
                        ASSERT_EQ(view.image->GetPixels_ie48RGB(x, y), e) << x << "," << y;
                    }
                    if (box->HasAlphaChannel() && selected) {
                        ASSERT_EQ(view.image->GetAlpha(x, y), box->GetAlpha(x - 4, y - 3)) << x << "," << y;
                    }
                    // Alpha and the full 16-bit samples count as well, so an operation that
                    // touches only transparency or low bits is not taken for one that did nothing.
                    changed = changed || !(view.image->GetPixels(x, y) == original->GetPixels(x, y)) ||
                              view.image->GetAlpha(x, y) != original->GetAlpha(x, y) ||
                              (format == F::ie48RGB && !(view.image->GetPixels_ie48RGB(x, y) == original->GetPixels_ie48RGB(x, y)));
                }
            EXPECT_TRUE(changed) << "the operation changed nothing: the test shows nothing";
        }
}

TEST_F(ProcCorrectionsFrame, UndoRestoresTheImageExactlyAndEveryStorageGivesTheSameResult) {
    for (const Op& op : Ops())
        for (const F format : op.formats) {
            SCOPED_TRACE(op.name + " format " + std::to_string(int(format)));
            auto image = Picture(format);
            const auto before = Bytes(*image);
            auto proc = TRovodErProc::CreateFromBitmap(image.get());
            // Has to be switched on before the operation, which is the moment the undo step is
            // saved.
            proc->SetAutoUndo(true);
            op.run(*proc);
            // Taken before Undo, because it is also the reference for every storage in the loop
            // below.
            const auto after = Bytes(*image);
            EXPECT_NE(after, before);
            // An operation made of several passes must still leave a single step, otherwise the
            // one Undo below would stop at an intermediate picture.
            EXPECT_EQ(proc->GetUndoCount(), 1);
            proc->Undo();
            EXPECT_EQ(Bytes(*image), before);

            for (const BitmapStorage storage : kEveryBitmapStorage) {
                // The system bitmap cannot hold every pixel format, so that pairing is left out;
                // the other storages run with all of them.
                if (storage == BitmapStorage::SystemBitmap && !SystemBitmapHolds(format)) continue;
                SCOPED_TRACE(BitmapStorageName(storage));
                const auto source = Picture(format);
                TIEBitmap stored;
                // The storage is prepared while the bitmap is still empty, and only then are the
                // size and format allocated in it.
                Prepare(stored, storage);
                Allocated(stored, storage, source->GetWidth(), source->GetHeight(), format);
                for (int32_t y = 0; y < source->GetHeight(); ++y)
                    std::memcpy(stored.GetScanLine(y), source->GetScanLine(y), size_t(source->RowLen64()));
                auto storedProc = TRovodErProc::CreateFromBitmap(&stored);
                op.run(*storedProc);
                // Compared through Bytes, so row padding and unused bits, which may depend on the
                // storage, do not count.
                EXPECT_EQ(Bytes(stored), after);
            }
        }
}
