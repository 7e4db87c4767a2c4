// Rounded corners, radial stretch and morphing frames.
#include "imaging/processing/iemorph.h"

#include "bitmappattern.h"
#include "imaging/container/iebitmap.h"
#include "imaging/processing/ieproc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace imaging;
using F = TIEPixelFormat;

namespace {

// The caller owns the bitmap. The tests hand its raw pointer to a processor and keep reading the
// bitmap afterwards, so it has to sit in a variable declared before that processor.
std::unique_ptr<TIEBitmap> Patterned(int32_t w, int32_t h, F format) {
    auto b = std::make_unique<TIEBitmap>(w, h, format);
    FillPattern(*b, 11);
    return b;
}

// Pixel (x, y) holds x + 20 y in blue, 3x in green, 5y in red.
std::unique_ptr<TIEBitmap> Numbered(int32_t w, int32_t h) {
    auto b = std::make_unique<TIEBitmap>(w, h, F::ie24RGB);
    // Blue wraps modulo 256: at (19, 19) the sum is 399 and 143 is stored. At the sizes used here
    // green stays at or below 87 and red at or below 95, so green identifies the column and red
    // the row without ambiguity.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) b->SetPixels_ie24RGB(x, y, TRGB{uint8_t(x + 20 * y), uint8_t(3 * x), uint8_t(5 * y)});
    return b;
}

} // namespace

// ---- Rounded corners --------------------------------------------------------------------------------

TEST(RoundImage, CornersBecomeTransparentAlongTheCurveInEveryFormat) {
    // 12 x 9 with corners of 4 x 3: "." alpha 0, "#" alpha 255.
    const std::vector<std::string> expected{
        ".....##.....", "...######...", ".##########.", "############", "############",
        "############", ".##########.", "...######...", ".....##.....",
    };
    // The mask has to be the same whatever the pixel format. It is symmetric both ways: 5, 3 and 1
    // clear pixels at each end of the first three rows, then three full rows, then the mirror
    // image. The outermost row clears one pixel more than the corner width of 4.
    for (const F format : {F::ie1g, F::ie8g, F::ie8p, F::ie16g, F::ie24RGB, F::ie32RGB, F::ie48RGB, F::ieCMYK}) {
        SCOPED_TRACE(int(format));
        auto image = Patterned(12, 9, format);
        // Taken before the call, so that the later comparison proves only alpha changes and the
        // colour under the clear corners survives.
        const auto pixels = RowBytes(*image);
        auto proc = TRovodErProc::CreateFromBitmap(image.get());
        proc->SetAutoUndo(true);
        proc->RoundImage(4, 3);
        ASSERT_TRUE(image->HasAlphaChannel());
        for (int32_t y = 0; y < 9; ++y) {
            std::string row;
            for (int32_t x = 0; x < 12; ++x) {
                const int a = image->GetAlpha(x, y);
                // The curve is a hard edge; a smoothed one with values in between would fail here
                // before the row text is compared.
                ASSERT_TRUE(a == 0 || a == 255);
                row += a == 0 ? '.' : '#';
            }
            EXPECT_EQ(row, expected[size_t(y)]) << "row " << y;
        }
        EXPECT_FALSE(image->AlphaChannelOpt()->GetFull());
        EXPECT_EQ(RowBytes(*image), pixels);
        EXPECT_EQ(proc->GetUndoCaptions(0), "RoundImage 4, 3");
        // Undo has to take away the alpha channel itself, because the image had none before;
        // refilling it with 255 would not be enough.
        proc->Undo();
        EXPECT_FALSE(image->HasAlphaChannel());
    }
}

TEST(RoundImage, NoRoundSizeChangesNothing) {
    // One size of zero or less is enough to make the call do nothing, even if the other is valid.
    // Not even an opaque alpha channel may be created.
    for (const auto& [w, h] : {std::pair{0, 3}, std::pair{4, 0}, std::pair{-2, 5}, std::pair{0, 0}}) {
        auto image = Patterned(12, 9, F::ie24RGB);
        const auto before = RowBytes(*image);
        TRovodErProc::CreateFromBitmap(image.get())->RoundImage(w, h);
        EXPECT_FALSE(image->HasAlphaChannel());
        EXPECT_EQ(RowBytes(*image), before);
    }
    // Corners larger than the image clear it all.
    auto small = Patterned(5, 4, F::ie24RGB);
    TRovodErProc::CreateFromBitmap(small.get())->RoundImage(40, 40);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(small->GetAlpha(x, y), 0) << x << "," << y;
}

// ---- Radial stretch ---------------------------------------------------------------------------------

TEST(RadialStretch, EachChannelFollowsItsPolynomial) {
    auto image = Numbered(20, 20);
    const auto original = std::make_unique<TIEBitmap>(image.get());
    // A uniform 200 with a single 7 at (5, 5) works as a marker: wherever the 7 turns up
    // afterwards shows which source pixel alpha was read from.
    image->GetAlphaChannel()->Fill(200);
    image->SetAlpha(5, 5, 7);
    std::vector<int32_t> progress;
    auto proc = TRovodErProc::CreateFromBitmap(image.get());
    proc->OnProgress = [&](void*, int32_t per) { progress.push_back(per); };
    // red unchanged, green shrunk to the central half, blue's central half enlarged
    proc->RadialStretch(0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0.5);
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 20; ++x) {
            const TRGB p = image->GetPixels_ie24RGB(x, y);
            EXPECT_EQ(p.r, original->GetPixels_ie24RGB(x, y).r);
            // The four numbers per channel come in the order red, green, blue, and the last of
            // each four is a constant scale on the distance from the centre (10, 10). Each target
            // pixel looks up its source, so a factor of 2 shrinks: x = 5 reads column 0, x = 14
            // reads 18, and x = 15 would read 20, which is outside and gives 0.
            const int32_t gx = 2 * x - 10, gy = 2 * y - 10;
            const bool inside = gx >= 0 && gx < 20 && gy >= 0 && gy < 20;
            EXPECT_EQ(p.g, inside ? original->GetPixels_ie24RGB(gx, gy).g : 0) << x << "," << y;
            // Round(dx / 2), halves to even (-4.5 -> -4, 2.5 -> 2)
            const auto round2 = [](int32_t d) { return int32_t(std::nearbyint(d / 2.0)); };
            // Columns and rows 0 to 19 map to 5 to 14, so blue never leaves the picture and needs
            // no test for being inside.
            const int32_t bx = round2(x - 10) + 10, by = round2(y - 10) + 10;
            EXPECT_EQ(p.b, original->GetPixels_ie24RGB(bx, by).b) << x << "," << y;
            // Alpha follows blue's mapping here, not red's or green's. Only Round(-10 / 2) = -5
            // reaches column or row 5, so the 7 appears at (0, 0) and nowhere else.
            EXPECT_EQ(image->GetAlpha(x, y), bx == 5 && by == 5 ? 7 : 200) << x << "," << y;
        }
    EXPECT_EQ(image->GetPixels_ie24RGB(1, 1).b, original->GetPixels_ie24RGB(6, 6).b);  // Round(-4.5) = -4
    EXPECT_EQ(progress.front(), 0);
    EXPECT_EQ(progress.back(), 100);
}

TEST(RadialStretch, IdentityLeavesTheImageAndShrinkingBlackensTheRim) {
    auto image = Numbered(16, 12);
    const auto before = RowBytes(*image);
    TRovodErProc::CreateFromBitmap(image.get())->RadialStretch(0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1);
    EXPECT_EQ(RowBytes(*image), before);
    // The centre is (8, 6), so (0, 0) looks up (-8, -6) and (15, 11) looks up (22, 16), both
    // outside. The pixel (4, 3) looks up (0, 0), which Numbered itself fills with zeros.
    TRovodErProc::CreateFromBitmap(image.get())->RadialStretch(0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 2);
    EXPECT_EQ(image->GetPixels_ie24RGB(0, 0), (TRGB{0, 0, 0}));
    EXPECT_EQ(image->GetPixels_ie24RGB(15, 11), (TRGB{0, 0, 0}));
    EXPECT_EQ(image->GetPixels_ie24RGB(4, 3), (TRGB{0, 0, 0}));  // (0, 0) of the picture, shrunk
    EXPECT_FALSE(image->HasAlphaChannel());
}

// ---- Morphing -------------------------------------------------------------------------------------

namespace {

std::vector<std::unique_ptr<TIEBitmap>> Morph(TIEBitmap* image, const std::vector<TIEMorphLine>& from,
                                              const std::vector<TIEMorphLine>& to, int32_t steps) {
    std::vector<std::unique_ptr<TIEBitmap>> frames;
    // The line count is taken from the first list, so callers give both lists the same length to
    // have every pair used.
    IEMorphSequence(image, from, to, int32_t(from.size()), steps, frames);
    return frames;
}

} // namespace

TEST(MorphSequence, FramesWithoutMovementEqualTheSource) {
    auto image = Numbered(30, 20);
    const auto source = RowBytes(*image);
    const auto sourcePixels = RowPixelBytes(*image);
    struct Case {
        std::string name;
        std::vector<TIEMorphLine> from, to;
    };
    const std::vector<Case> cases{
        {"the same lines", {{3, 4, 20, 6}, {25, 2, 25, 18}}, {{3, 4, 20, 6}, {25, 2, 25, 18}}},
        {"no lines", {}, {}},
        {"a line without length", {{7, 7, 7, 7}}, {{7, 7, 7, 7}}},
        {"a line that shrinks to a point halfway", {{0, 0, 10, 0}}, {{10, 0, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // two steps: the one frame lies halfway
        for (const int32_t steps : {2, 4}) {
            // With two steps the only frame has both ends at (5, 0), a line of no length. With
            // four steps the quarter frames have a real line running from 2.5 to 7.5, so the
            // picture would move and the comparison would not apply.
            if (c.name == "a line that shrinks to a point halfway" && steps != 2) continue;
            const auto frames = Morph(image.get(), c.from, c.to, steps);
            // Only the frames in between are delivered: 2 steps give one, 4 steps give three. By
            // the same count 1 step gives none, and zero or negative steps must give none as well.
            ASSERT_EQ(frames.size(), size_t(steps - 1));
            for (const auto& f : frames) {
                EXPECT_EQ(f->GetPixelFormat(), F::ie24RGB);
                EXPECT_EQ(RowPixelBytes(*f), sourcePixels);
            }
        }
    }
    for (const int32_t steps : {1, 0, -3}) EXPECT_TRUE(Morph(image.get(), {{1, 1, 5, 5}}, {{2, 2, 9, 9}}, steps).empty());
    EXPECT_EQ(RowBytes(*image), source);
}

TEST(MorphSequence, AMovedLineMovesThePicture) {
    // One vertical line moved 4 pixels right: halfway, every pixel comes from 2 pixels to its left
    // (the left edge repeats its first column). A line without length beside it changes nothing.
    auto image = Numbered(30, 20);
    for (const auto& lines : {std::pair{std::vector<TIEMorphLine>{{10, 0, 10, 19}}, std::vector<TIEMorphLine>{{14, 0, 14, 19}}},
                              std::pair{std::vector<TIEMorphLine>{{10, 0, 10, 19}, {3, 3, 3, 3}},
                                        std::vector<TIEMorphLine>{{14, 0, 14, 19}, {5, 5, 5, 5}}}}) {
        // The halfway line stands at x = 12, so a pixel on it reads column 10, where the source
        // line is.
        const auto frames = Morph(image.get(), lines.first, lines.second, 2);
        ASSERT_EQ(frames.size(), 1u);
        for (int32_t y = 0; y < 20; ++y)
            for (int32_t x = 0; x < 30; ++x)
                ASSERT_EQ(frames[0]->GetPixels_ie24RGB(x, y), image->GetPixels_ie24RGB(std::max(x - 2, 0), y)) << x << "," << y;
    }
    // LineCount limits the pairs used; more than the lines given is limited to them.
    std::vector<std::unique_ptr<TIEBitmap>> frames;
    const std::vector<TIEMorphLine> from{{10, 0, 10, 19}}, to{{14, 0, 14, 19}};
    // A count of 0 ignores the given pair and yields a copy of the source. The next call asks for
    // 9 pairs and gets the one that exists. Both append to the same vector, which is why it ends
    // with two frames.
    IEMorphSequence(image.get(), from, to, 0, 2, frames);
    IEMorphSequence(image.get(), from, to, 9, 2, frames);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(RowPixelBytes(*frames[0]), RowPixelBytes(*image));
    EXPECT_EQ(frames[1]->GetPixels_ie24RGB(12, 5), image->GetPixels_ie24RGB(10, 5));
}

TEST(MorphSequence, TheComponentMakesFramesOfItsImage) {
    auto image = Numbered(30, 20);
    const auto before = RowBytes(*image);
    auto proc = TRovodErProc::CreateFromBitmap(image.get());
    proc->SetAutoUndo(true);
    std::vector<std::unique_ptr<TIEBitmap>> frames;
    const std::vector<TIEMorphLine> from{{10, 0, 10, 19}}, to{{14, 0, 14, 19}};
    proc->MorphSequence(from, to, 5, frames);
    EXPECT_EQ(frames.size(), 4u);
    EXPECT_EQ(RowBytes(*image), before);
    // Auto undo is on, yet nothing is recorded, since the frames are new bitmaps and the attached
    // image is not modified.
    EXPECT_EQ(proc->GetUndoCount(), 0);
    TRovodErProc none;
    // Without a bitmap the call returns quietly and leaves the vector alone: the four earlier
    // frames are neither cleared nor added to.
    none.SetAttachedIEBitmap(nullptr);
    none.MorphSequence(from, to, 5, frames);
    EXPECT_EQ(frames.size(), 4u);
}
