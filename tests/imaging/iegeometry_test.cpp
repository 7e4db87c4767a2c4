// Rotate and crop, tiles, transparent margins, reflection and perspective drawing.
#include "imaging/processing/ieproc.h"

#include "bitmappattern.h"
#include "imaging/container/iebitmap.h"
#include "imaging/processing/iequaddraw.h"
#include "imaging/processing/ierotatecrop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace imaging;
using F = TIEPixelFormat;

namespace {

// The per-format tests loop over this list, so a format added here is put through the zero angle,
// tiling and margin checks at once.
const F kFormats[] = {F::ie1g, F::ie8g, F::ie8p, F::ie16g, F::ie24RGB, F::ie32RGB, F::ie48RGB, F::ieCMYK};

// Colour and alpha get different pattern seeds, 3 and 90, so a routine that mixes up the two
// channels shows in the comparison. Without withAlpha the alpha channel is not touched at all. The
// caller owns the bitmap and hands out a bare pointer, so it is declared before the processor that
// works on it and is destroyed after it.
std::unique_ptr<TIEBitmap> Patterned(int32_t w, int32_t h, F format, bool withAlpha) {
    auto b = std::make_unique<TIEBitmap>(w, h, format);
    FillPattern(*b, 3);
    if (withAlpha) FillPattern(*b->GetAlphaChannel(), 90);
    return b;
}

TRGB Grey(uint8_t v) { return TRGB{v, v, v}; }

// One flat colour means that after a turn a pixel of any other colour must come from the
// background or from blending.
std::unique_ptr<TIEBitmap> Solid(int32_t w, int32_t h, TRGB c) {
    auto b = std::make_unique<TIEBitmap>(w, h, F::ie24RGB);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) b->SetPixels_ie24RGB(x, y, c);
    return b;
}

} // namespace

// ---- Rotate and crop ----------------------------------------------------------------------------

TEST(RotateAndCrop, CutsTheSizeWhoseTurnedBoxMatchesThePictureBefore) {
    // The size cx by cy is one whose turned bounding box comes within a pixel of w by h. For 93 x
    // 44 at 10 degrees the box is 93 * 0.985 + 44 * 0.174 = 99.2 wide and 44 * 0.985 + 93 * 0.174
    // = 59.5 high, cut to 99 x 59, which is accepted for 100 x 60.
    struct Case {
        int32_t w, h;
        double angle;
        int32_t cx, cy;
    };
    // At 90 degrees the sides swap: 49 x 79 turns into a 79 x 49 box, one short of 80 x 50 each
    // way. At 180 the cosine is -1, the computed box is negative and no size fits, which is
    // reported as 0, 0.
    const Case cases[] = {{100, 60, 10, 93, 44}, {100, 60, -15, 93, 37}, {80, 50, 90, 49, 79}, {80, 50, 180, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.angle));
        EXPECT_EQ(IERotateCropSize(c.w, c.h, c.angle), (TSize{c.cx, c.cy}));
        auto image = Solid(c.w, c.h, TRGB{10, 200, 30});
        auto proc = TRovodErProc::CreateFromBitmap(image.get());
        // White differs from the fill colour in every component, and ierNone below avoids blended
        // edge colours, so the pixel loop can ask for exact equality.
        proc->SetBackground(0xFFFFFF);
        proc->RotateAndCrop(c.angle, TIEAntialiasMode::ierNone);
        if (c.cx == 0) {
            // no size matches: the turned picture stays whole
            EXPECT_EQ(image->GetWidth(), c.w);
            EXPECT_EQ(image->GetHeight(), c.h);
            continue;
        }
        // Fatal checks, because the loop below takes its bounds from c.cx and c.cy and would read
        // outside a smaller picture.
        ASSERT_EQ(image->GetWidth(), c.cx);
        ASSERT_EQ(image->GetHeight(), c.cy);
        // the cut lies inside the turned picture: no background inside its one-pixel rim
        for (int32_t y = 1; y + 1 < c.cy; ++y)
            for (int32_t x = 1; x + 1 < c.cx; ++x) ASSERT_EQ(image->GetPixels(x, y), (TRGB{10, 200, 30})) << x << "," << y;
    }
}

// The reference is a plain double loop, so IERotateCropSize may search in a smarter way but must
// settle on the same pair, including which of several matching pairs comes first: the smallest i,
// then the smallest d.
TEST(RotateAndCrop, TheSizeSearchFindsWhatTryingEveryPairFinds) {
    // Every pair (i, d) tried in order, the first match taken.
    const auto everyPair = [](int32_t w, int32_t h, double angle) {
        // The sign of the angle is dropped, since turning left or right gives a box of the same
        // size.
        const double a = std::fabs(angle) * 3.14159265358979323846 / 180, c = std::cos(a), s = std::sin(a);
        // The diagonal bounds both sides of the candidates, for example 116 for 100 x 60.
        const auto n = int64_t(std::sqrt(double(w) * w + double(h) * h));
        for (int64_t i = 1; i <= n; ++i)
            for (int64_t d = 1; d <= n; ++d) {
                // With r = i / d, the term i / r is d and d * r is i, apart from rounding. Thus x
                // and y are the width and height of an i by d rectangle's turned box. Shortening
                // the terms could push a value across a whole number before it is truncated and
                // select another pair.
                const double r = double(i) / double(d);
                const auto x = int64_t(c * double(i) + s * (double(i) / r)), y = int64_t(c * double(d) + s * (double(d) * r));
                if (std::llabs(x - w) <= 1 && std::llabs(y - h) <= 1) return TSize{int32_t(i), int32_t(d)};
            }
        // No pair matched; the caller has to treat the zero size as "do not cut".
        return TSize{};
    };
    // Wide, tall, square, very thin and single-pixel pictures meet angles close to and exactly at
    // 0, 45 and 90, where sine or cosine vanish or are equal, and angles past 90, where the cosine
    // turns negative.
    for (const auto& [w, h] : {std::pair{100, 60}, std::pair{61, 97}, std::pair{40, 40}, std::pair{3, 200}, std::pair{1, 1}})
        for (const double angle : {0.0, 1e-9, 0.3, 1.0, 7.5, 10.0, -15.0, 30.0, 44.9, 45.0, 60.0, 89.99, 90.0, 120.0, 180.0,
                                   200.0, 270.0, -300.0, 359.0}) {
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " at " + std::to_string(angle));
            EXPECT_EQ(IERotateCropSize(w, h, angle), everyPair(w, h, angle));
        }
}

// The size formula would accept 8 x 6 for this 9 x 7 picture at angle 0, because each side may be
// one off. The picture must nevertheless come back whole, with the same bytes and no undo entry.
TEST(RotateAndCrop, AngleZeroKeepsTheWholePictureAndSavesNothing) {
    for (const F format : kFormats) {
        SCOPED_TRACE(int(format));
        auto image = Patterned(9, 7, format, true);
        const auto before = RowBytes(*image);
        auto proc = TRovodErProc::CreateFromBitmap(image.get());
        proc->SetAutoUndo(true);
        proc->RotateAndCrop(0, true, TIEAntialiasMode::ierBicubic);
        EXPECT_EQ(image->GetWidth(), 9);
        EXPECT_EQ(image->GetHeight(), 7);
        EXPECT_EQ(RowBytes(*image), before);
        EXPECT_EQ(proc->GetUndoCount(), 0);
    }
}

// Index 0 is the newest entry and the highest index the oldest. The limit of 5 leaves room for all
// three entries, so going back to index 2 returns to the state before the whole operation, not
// just before its last step.
TEST(RotateAndCrop, EachStepSavesItsOwnUndoEntry) {
    auto image = Solid(100, 60, Grey(77));
    auto proc = TRovodErProc::CreateFromBitmap(image.get());
    proc->SetAutoUndo(true);
    proc->SetUndoLimit(5);
    proc->RotateAndCrop(10, false, TIEAntialiasMode::ierBicubic);
    ASSERT_EQ(proc->GetUndoCount(), 3);
    EXPECT_EQ(proc->GetUndoCaptions(0), "ImageResize 93,44");
    EXPECT_EQ(proc->GetUndoCaptions(1), "Rotate 10.00");
    EXPECT_EQ(proc->GetUndoCaptions(2), "RotateAndCrop");
    proc->UndoAt(2);
    EXPECT_EQ(image->GetWidth(), 100);
    EXPECT_EQ(image->GetHeight(), 60);
}

// ---- Tiles ----------------------------------------------------------------------------------------

TEST(MakeTile, RepeatsPixelsAndAlphaInEveryFormat) {
    // The single tile leaves the picture as it is but still has to save an undo entry, as the
    // caption check after the loop shows.
    struct Case {
        int32_t columns, rows;
    };
    for (const F format : kFormats)
        for (const Case c : {Case{1, 1}, Case{2, 3}, Case{4, 1}}) {
            SCOPED_TRACE(std::to_string(int(format)) + " " + std::to_string(c.columns) + "x" + std::to_string(c.rows));
            auto image = Patterned(5, 3, format, true);
            // A copy taken beforehand, because MakeTile changes the image in place and both the
            // pixel loop and the undo check need the old content.
            const auto original = std::make_unique<TIEBitmap>(image.get());
            auto proc = TRovodErProc::CreateFromBitmap(image.get());
            proc->SetAutoUndo(true);
            proc->MakeTile(c.columns, c.rows);
            ASSERT_EQ(image->GetWidth(), 5 * c.columns);
            ASSERT_EQ(image->GetHeight(), 3 * c.rows);
            for (int32_t y = 0; y < image->GetHeight(); ++y)
                for (int32_t x = 0; x < image->GetWidth(); ++x) {
                    // The remainder finds the source pixel: in the 2 x 3 tiling, pixel (7, 4)
                    // repeats (2, 1).
                    ASSERT_EQ(image->GetPixels(x, y), original->GetPixels(x % 5, y % 3)) << x << "," << y;
                    // Also compared through the format's own getter, so a difference that a TRGB
                    // cannot show still fails.
                    if (format == F::ie48RGB)
                        ASSERT_EQ(image->GetPixels_ie48RGB(x, y), original->GetPixels_ie48RGB(x % 5, y % 3));
                    ASSERT_EQ(image->GetAlpha(x, y), original->GetAlpha(x % 5, y % 3)) << x << "," << y;
                }
            EXPECT_EQ(proc->GetUndoCaptions(0), "MakeTile " + std::to_string(c.columns) + ", " + std::to_string(c.rows));
            proc->Undo();
            EXPECT_EQ(RowBytes(*image), RowBytes(*original));
        }
}

TEST(MakeTile, FewerThanOneColumnOrRowChangesNothing) {
    // Each pair has one usable count and one that is zero or negative, so checking just the
    // columns or just the rows would not pass.
    for (const auto& [columns, rows] : {std::pair{0, 2}, std::pair{2, 0}, std::pair{-1, 3}, std::pair{3, -5}}) {
        auto image = Patterned(5, 3, F::ie24RGB, false);
        const auto before = RowBytes(*image);
        auto proc = TRovodErProc::CreateFromBitmap(image.get());
        proc->SetAutoUndo(true);
        proc->MakeTile(columns, rows);
        EXPECT_EQ(image->GetWidth(), 5);
        EXPECT_EQ(RowBytes(*image), before);
        EXPECT_EQ(proc->GetUndoCount(), 0);
    }
}

// ---- Transparent margins ----------------------------------------------------------------------------

TEST(CropTransparentBorder, KeepsTheBoxOfNonZeroAlpha) {
    for (const F format : kFormats) {
        SCOPED_TRACE(int(format));
        auto image = Patterned(10, 8, format, true);
        // Clearing the channel first leaves just two visible pixels, at opposite corners of the
        // expected box: columns 3 to 6 and rows 2 to 5, hence 4 x 4. Alpha 1 on one of them shows
        // that the faintest non-zero value is enough to be kept.
        image->GetAlphaChannel()->Fill(0);
        image->SetAlpha(3, 5, 1);   // bottom-left of what is kept
        image->SetAlpha(6, 2, 200); // top-right
        const auto original = std::make_unique<TIEBitmap>(image.get());
        auto proc = TRovodErProc::CreateFromBitmap(image.get());
        proc->SetAutoUndo(true);
        proc->CropTransparentBorder();
        ASSERT_EQ(image->GetWidth(), 4);
        ASSERT_EQ(image->GetHeight(), 4);
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 4; ++x) {
                ASSERT_EQ(image->GetPixels(x, y), original->GetPixels(x + 3, y + 2));
                ASSERT_EQ(image->GetAlpha(x, y), original->GetAlpha(x + 3, y + 2));
            }
        // Cropping adds no undo entry even with automatic undo on, and the caller's setting still
        // reads true afterwards.
        EXPECT_EQ(proc->GetUndoCount(), 0);
        EXPECT_TRUE(proc->GetAutoUndo());
    }
}

TEST(CropTransparentBorder, NoAlphaAllTransparentOrNothingToCutChangeNothing) {
    auto noAlpha = Patterned(6, 4, F::ie24RGB, false);
    auto allZero = Patterned(6, 4, F::ie24RGB, true);
    allZero->GetAlphaChannel()->Fill(0);
    auto opaqueEdges = Patterned(6, 4, F::ie8g, true);
    opaqueEdges->GetAlphaChannel()->Fill(0);
    // Two opposite corner pixels are enough to stretch the box over the full 6 x 4, though
    // everything between them is transparent.
    opaqueEdges->SetAlpha(0, 0, 9);
    opaqueEdges->SetAlpha(5, 3, 9);
    for (TIEBitmap* image : {noAlpha.get(), allZero.get(), opaqueEdges.get()}) {
        const auto before = RowBytes(*image);
        int finished = 0;
        auto proc = TRovodErProc::CreateFromBitmap(image);
        proc->SetAutoUndo(true);
        // The counter is captured by reference, so it is declared before the processor and
        // outlives the callback. It has to stay at zero: a call that cuts nothing does not report
        // finished work.
        proc->OnFinishWork = [&](void*) { ++finished; };
        proc->CropTransparentBorder();
        EXPECT_EQ(image->GetWidth(), 6);
        EXPECT_EQ(image->GetHeight(), 4);
        EXPECT_EQ(RowBytes(*image), before);
        EXPECT_EQ(proc->GetUndoCount(), 0);
        EXPECT_EQ(finished, 0);
    }
}

// ---- Reflection -------------------------------------------------------------------------------------

TEST(Reflection, MirrorsRowsWithFadingAlpha) {
    // H = 4, every source alpha 200: the mirrored row of y gets max(min, min(max, min(a, v))) with
    // v = Trunc((y / 4 - (100 - percentage) / 100) * 200); new rows 4..7 mirror y = 3..0.
    struct Case {
        int32_t minAlpha, maxAlpha, percentage;
        int expected[4];  // alpha of rows 4, 5, 6, 7
    };
    // Worked for y = 3, the row mirrored first: at 100 per cent (0.75 - 0) * 200 = 150, which a
    // maximum of 120 cuts down, and at 50 per cent (0.75 - 0.5) * 200 = 50. Further down, y = 2 at
    // 50 per cent gives 0, which a minimum of 30 lifts. At 200 per cent v is 200 or more in each
    // row, so the source alpha becomes the limit.
    const Case cases[] = {
        {0, 255, 100, {150, 100, 50, 0}},
        {0, 255, 50, {50, 0, 0, 0}},
        {30, 255, 50, {50, 30, 30, 30}},
        {0, 120, 100, {120, 100, 50, 0}},
        {0, 255, 200, {200, 200, 200, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.minAlpha) + "," + std::to_string(c.maxAlpha) + "," + std::to_string(c.percentage));
        auto image = std::make_unique<TIEBitmap>(3, 4, F::ie24RGB);
        // Each pixel gets its own grey, 10 * y + x, so a row taken from the wrong place or a
        // swapped column is noticed.
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 3; ++x) image->SetPixels_ie24RGB(x, y, Grey(uint8_t(10 * y + x)));
        image->GetAlphaChannel()->Fill(200);
        std::vector<int32_t> progress;
        auto proc = TRovodErProc::CreateFromBitmap(image.get());
        proc->OnProgress = [&](void*, int32_t per) { progress.push_back(per); };
        proc->Reflection(c.minAlpha, c.maxAlpha, c.percentage);
        ASSERT_EQ(image->GetHeight(), 8);
        for (int32_t y = 0; y < 8; ++y)
            for (int32_t x = 0; x < 3; ++x) {
                // Row 4 repeats row 3 and row 7 repeats row 0, so the two halves meet at the
                // picture's lower edge.
                const int32_t source = y < 4 ? y : 7 - y;
                EXPECT_EQ(image->GetPixels(x, y), Grey(uint8_t(10 * source + x))) << x << "," << y;
                EXPECT_EQ(image->GetAlpha(x, y), y < 4 ? 200 : c.expected[y - 4]) << x << "," << y;
            }
        // The flag is false in each case, even at 200 per cent, where all alphas are the same 200.
        EXPECT_FALSE(image->AlphaChannelOpt()->GetFull());
        // Four source rows give steps of 25. The list is compared as a whole, so a missing,
        // repeated or late report fails too.
        EXPECT_EQ(progress, (std::vector<int32_t>{0, 25, 50, 75, 100}));
    }
}

TEST(Reflection, WithoutAlphaTheSourceCountsAsOpaque) {
    auto image = Solid(2, 2, Grey(40));
    auto proc = TRovodErProc::CreateFromBitmap(image.get());
    proc->SetAutoUndo(true);
    proc->Reflection(0, 255, 100);
    ASSERT_EQ(image->GetHeight(), 4);
    EXPECT_EQ(image->GetAlpha(0, 1), 255);
    EXPECT_EQ(image->GetAlpha(0, 2), 127);  // Trunc(1 / 2 * 255)
    EXPECT_EQ(image->GetAlpha(1, 3), 0);
    EXPECT_EQ(proc->GetUndoCaptions(0), "Reflection 0, 255, 100");
    // Reflection itself brought the alpha channel into being, so undoing it has to remove the
    // channel as well as the added rows.
    proc->Undo();
    EXPECT_EQ(image->GetHeight(), 2);
    EXPECT_FALSE(image->HasAlphaChannel());
}

// ---- Perspective drawing ----------------------------------------------------------------------------

namespace {

// Four quadrants of distinct colours.
const TRGB kQuadrant[4] = {TRGB{0, 0, 250}, TRGB{0, 250, 0}, TRGB{250, 0, 0}, TRGB{250, 250, 0}};

// The index adds 2 for the lower half and 1 for the right half, so the colours run top-left,
// top-right, bottom-left, bottom-right.
std::unique_ptr<TIEBitmap> Quadrants(int32_t w, int32_t h) {
    auto b = std::make_unique<TIEBitmap>(w, h, F::ie24RGB);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) b->SetPixels_ie24RGB(x, y, kQuadrant[(y >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0)]);
    return b;
}

} // namespace

TEST(PerspectiveDraw, TheDestinationsOwnRectangleTakesTheSourceScaled) {
    auto source = Quadrants(10, 6);
    auto dest = Solid(40, 30, Grey(0));
    auto proc = TRovodErProc::CreateFromBitmap(dest.get());
    // Corners are given clockwise from the top left and name the last pixel, 39 and 29, not the
    // size. The two -1 values leave out the alpha ramp.
    proc->PerspectiveDraw(source.get(), 0, 0, 39, 0, 39, 29, 0, 29, -1, -1, false);
    // Source column Trunc(10 x / 39 + 0.5) and row Trunc(6 y / 29 + 0.5); the last column and row map
    // past the source and stay as they were.
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 40; ++x) {
            // For x = 37, 370 / 39 + 0.5 truncates to 9, the last source column. From x = 38 the
            // result is 10 and from y = 27 it is 6, both past the source, so black is expected
            // there.
            const int32_t sx = int32_t(10.0 * x / 39 + 0.5), sy = int32_t(6.0 * y / 29 + 0.5);
            const TRGB expected = sx < 10 && sy < 6 ? source->GetPixels(sx, sy) : Grey(0);
            ASSERT_EQ(dest->GetPixels(x, y), expected) << x << "," << y;
        }
    EXPECT_EQ(dest->GetAlpha(5, 5), 255);
    EXPECT_EQ(dest->GetAlpha(39, 5), 255);
}

TEST(PerspectiveDraw, CornersOfAnyQuadLandWhereAsked) {
    // A trapezoid and a quad turned on its side: near each corner the source's matching quadrant
    // shows; far outside the quad nothing changes.
    struct Case {
        TIEQuadCoords q;
    };
    const Case cases[] = {
        {{10, 5, 50, 15, 55, 40, 5, 45}},
        {{50, 5, 55, 45, 5, 40, 10, 10}},  // the source turned a quarter clockwise
    };
    for (const Case& c : cases) {
        auto source = Quadrants(20, 20);
        auto dest = Solid(60, 50, Grey(1));
        auto proc = TRovodErProc::CreateFromBitmap(dest.get());
        const TIEQuadCoords& q = c.q;
        proc->PerspectiveDraw(source.get(), q.x0, q.y0, q.x1, q.y1, q.x2, q.y2, q.x3, q.y3, -1, -1, false);
        // The mean of the four corners serves as the centre. In the first case it is (30, 26), so
        // corner 0 at (10, 5) is sampled at (14, 9), far enough inside that rounding along the
        // edges does not matter.
        const int32_t cx = (q.x0 + q.x1 + q.x2 + q.x3) / 4, cy = (q.y0 + q.y1 + q.y2 + q.y3) / 4;
        const int32_t xs[4] = {q.x0, q.x1, q.x2, q.x3}, ys[4] = {q.y0, q.y1, q.y2, q.y3};
        // Corners go round the quad while kQuadrant goes row by row, so the last two indices
        // change places.
        const int quadrantOfCorner[4] = {0, 1, 3, 2};
        for (int i = 0; i < 4; ++i) {
            // a fifth of the way from the corner to the centre
            const int32_t x = xs[i] + (cx - xs[i]) / 5, y = ys[i] + (cy - ys[i]) / 5;
            EXPECT_EQ(dest->GetPixels(x, y), kQuadrant[quadrantOfCorner[i]]) << "corner " << i;
        }
        EXPECT_EQ(dest->GetPixels(0, 0), Grey(1));
        EXPECT_EQ(dest->GetPixels(59, 49), Grey(1));
    }
}

TEST(PerspectiveDraw, MergingBlendsByAlphaAndTheRampFadesAlongTheSourceHeight) {
    // Source 200 with alpha 128 over 100: 100 + 128 * 100 >> 8 = 150.
    auto source = Solid(4, 4, Grey(200));
    source->GetAlphaChannel()->Fill(128);
    auto dest = Solid(4, 4, Grey(100));
    auto proc = TRovodErProc::CreateFromBitmap(dest.get());
    proc->PerspectiveDraw(source.get(), 0, 0, 3, 0, 3, 3, 0, 3, -1, -1, true);
    EXPECT_EQ(dest->GetPixels(1, 1), Grey(150));
    EXPECT_FALSE(dest->HasAlphaChannel());  // merging leaves the alpha channel alone

    // Without merging, a ramp from the top (y0 < y3): the alpha of source row sy is
    // Trunc((1 - sy / 8) * 255), limited to 20..200.
    auto tall = Solid(1, 8, Grey(9));
    auto target = Solid(1, 8, Grey(0));
    auto proc2 = TRovodErProc::CreateFromBitmap(target.get());
    proc2->PerspectiveDraw(tall.get(), 0, 0, 1, 0, 1, 8, 0, 8, 20, 200, false);
    // rows y map to sy = Trunc(8 y / 9 + 0.5)
    const int expected[8] = {200, 200, 191, 159, 127, 95, 63, 31};
    // The lower edge lies at 8 and the source has 8 rows, so row y shows source row y. Row 2 gets
    // 0.75 * 255 = 191; rows 0 and 1 would get 255 and 223 and are held at 200. Row 7 gets 31,
    // still above the lower limit of 20.
    for (int32_t y = 0; y < 8; ++y) {
        EXPECT_EQ(target->GetPixels(0, y), Grey(9)) << y;
        EXPECT_EQ(target->GetAlpha(0, y), expected[y]) << y;
    }
    EXPECT_FALSE(target->AlphaChannelOpt()->GetFull());
}

TEST(PerspectiveDraw, QuadsWithoutAreaDrawNothing) {
    const TIEQuadCoords quads[] = {
        {5, 5, 5, 2, 9, 9, 0, 9},          // x0 = x1
        {1, 5, 9, 2, 9, 5, 0, 9},          // y0 = y2
        {-1, -3, -2, -4, -5, -1, -7, -2},  // all x at -1 or less
        {0, 0, 8, 2, 4, 4, 0, 6},          // three corners on a line
    };
    // Some of these quads do enclose an area: in the last one (8, 2), (4, 4) and (0, 6) are in
    // line but (0, 0) is off it, which leaves a triangle. They must be skipped all the same,
    // without changing a byte.
    for (const TIEQuadCoords& q : quads) {
        auto source = Quadrants(6, 6);
        auto dest = Patterned(12, 12, F::ie24RGB, false);
        const auto before = RowBytes(*dest);
        auto proc = TRovodErProc::CreateFromBitmap(dest.get());
        proc->PerspectiveDraw(source.get(), q.x0, q.y0, q.x1, q.y1, q.x2, q.y2, q.x3, q.y3, -1, -1, true);
        EXPECT_EQ(RowBytes(*dest), before);
    }
}

TEST(ProjectDraw, TurnedRectanglesProjectToTheseCorners) {
    struct Case {
        // With no rotation a translation of 5, -3 leaves the corners where they were. For rotateY
        // = 60 the half width 20 becomes 10 across and 17.3 in depth: the left edge lands at 50 -
        // 10 * 100 / 117.3 = 41 and the right at 50 + 10 * 100 / 82.7 = 62, so the nearer right
        // side is also the taller one.
        int32_t translateX, translateY;
        double rotateX, rotateY;
        TIEQuadCoords expected;
    };
    // A 40 x 20 source at scale 1 around (50, 50), depth 100.
    const Case cases[] = {
        {0, 0, 0, 0, {30, 40, 70, 40, 70, 60, 30, 60}},
        {5, -3, 0, 0, {30, 40, 70, 40, 70, 60, 30, 60}},
        {0, 0, 0, 60, {41, 41, 62, 37, 62, 62, 41, 58}},
        {0, 0, 30, 0, {28, 40, 71, 40, 69, 58, 30, 58}},
    };
    for (const Case& c : cases) {
        auto source = Quadrants(40, 20);
        auto dest = Solid(100, 100, Grey(0));
        auto proc = TRovodErProc::CreateFromBitmap(dest.get());
        const TIEQuadCoords q =
            proc->ProjectDraw(source.get(), 50, 50, 1.0, 100, c.translateX, c.translateY, c.rotateX, c.rotateY, -1, -1, false);
        EXPECT_EQ(q, c.expected);
        // Sampled a few pixels inside two opposite corners, which shows that the source was drawn
        // into the returned quad and neither mirrored nor turned over.
        EXPECT_EQ(dest->GetPixels(q.x0 + 2, q.y0 + 3), kQuadrant[0]);
        EXPECT_EQ(dest->GetPixels(q.x2 - 2, q.y2 - 3), kQuadrant[3]);
    }
    // Fitted into a box: 40 x 20 into 20 x 20 is 20 x 10.
    auto source = Quadrants(40, 20);
    auto dest = Solid(100, 100, Grey(0));
    auto proc = TRovodErProc::CreateFromBitmap(dest.get());
    EXPECT_EQ(proc->ProjectDraw(source.get(), 50, 50, 20, 20, 100, 0, 0, 0, 0, -1, -1, true),
              (TIEQuadCoords{40, 45, 60, 45, 60, 55, 40, 55}));
    // Seen edge-on nothing is drawn, and a corner on the eye's plane does not overflow.
    auto edgeOn = Solid(100, 100, Grey(0));
    auto proc2 = TRovodErProc::CreateFromBitmap(edgeOn.get());
    // At 90 degrees the cosine takes away the whole width, so left and right corners share one x
    // and the quad is skipped.
    proc2->ProjectDraw(source.get(), 50, 50, 1.0, 100, 0, 0, 0, 90, -1, -1, true);
    EXPECT_EQ(edgeOn->GetPixels(50, 50), Grey(0));
    // The half width of 20 equals the depth of 20, so the right edge is turned right up to the eye
    // and its divisor becomes 20 - 20 = 0. Converting such a result to an integer is undefined in
    // C++, hence the limit at INT32_MAX.
    const TIEQuadCoords onEye = proc2->ProjectDraw(source.get(), 50, 50, 1.0, 20, 0, 0, 0, 90, -1, -1, true);
    EXPECT_EQ(onEye.x1, INT32_MAX);
}

TEST(ProjectDraw, TheReflectionFadesBelowThePicture) {
    auto source = Solid(20, 10, Grey(220));
    auto dest = Solid(60, 60, Grey(20));
    auto proc = TRovodErProc::CreateFromBitmap(dest.get());
    proc->SetAutoUndo(true);
    // Passing 0 and 255 in place of -1, -1 asks for the reflection; the returned quad still
    // describes the picture alone.
    const TIEQuadCoords q = proc->ProjectDraw(source.get(), 30, 20, 1.0, 100, 0, 0, 0, 0, 0, 255, true);
    ASSERT_EQ(q, (TIEQuadCoords{20, 15, 40, 15, 40, 25, 20, 25}));
    EXPECT_EQ(proc->GetUndoCaptions(0), "ProjectDraw");
    // the picture itself, then the reflection below its lower edge (rows 25 .. 35), strongest at the top
    EXPECT_EQ(dest->GetPixels(30, 20), Grey(219));  // 20 + 255 * 200 >> 8
    // Both samples lie one row inside the ends of the reflection. They are compared by order, not
    // exact value: fainter than the picture, fading downwards, yet still visible near the bottom.
    const int top = dest->GetPixels(30, 26).g, bottom = dest->GetPixels(30, 34).g;
    EXPECT_GT(top, bottom);
    EXPECT_GT(bottom, 20);
    EXPECT_LT(top, 220);
    EXPECT_EQ(dest->GetPixels(30, 40), Grey(20));
}
