// A part of a resampled picture made again alone holds the values of the whole resample, and the
// target pixels a change of the source reaches are all within the part it names.
#include "imaging/processing/ieresamplepart.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "imaging/container/iebitmap.h"
#include "imaging/container/ierectops.h"
#include "imaging/processing/ieresample.h"

using namespace imaging;

namespace {

// A picture of noise over smooth shades, with alpha of every level, zero and 255 in patches.
void Picture(TIEBitmap& Bitmap, int32_t Width, int32_t Height, uint32_t Seed) {
    Bitmap.Allocate(Width, Height, TIEPixelFormat::ie24RGB);
    TIEBitmap* alpha = Bitmap.GetAlphaChannel();
    for (int32_t y = 0; y < Height; ++y)
        for (int32_t x = 0; x < Width; ++x) {
            Seed = Seed * 1664525u + 1013904223u;
            uint8_t* p = Bitmap.GetScanLine(y) + 3 * x;
            p[0] = uint8_t(x * 7 + (Seed >> 24) % 32);
            p[1] = uint8_t(y * 5 + (Seed >> 16) % 64);
            p[2] = uint8_t(Seed >> 8);
            const uint8_t a = uint8_t(Seed >> 20);
            alpha->GetScanLine(y)[x] = (x / 5 + y / 3) % 3 == 0 ? 0 : (x / 5 + y / 3) % 3 == 1 ? 255 : a;
        }
    alpha->SetFull(false);
}

// Rect of Bitmap (colour and alpha) as a new bitmap.
void Cut(TIEBitmap& Bitmap, const TRect& Rect, TIEBitmap& Part) {
    const int32_t w = Rect.Right - Rect.Left, h = Rect.Bottom - Rect.Top;
    Part.Allocate(w, h, TIEPixelFormat::ie24RGB);
    for (int32_t y = 0; y < h; ++y) {
        std::memcpy(Part.GetScanLine(y), Bitmap.GetScanLine(Rect.Top + y) + 3 * Rect.Left, 3 * size_t(w));
        std::memcpy(Part.GetAlphaChannel()->GetScanLine(y), Bitmap.GetAlphaChannel()->GetScanLine(Rect.Top + y) + Rect.Left,
                    size_t(w));
    }
}

// The pixels of Rect of Whole that differ from Part (Rect's size), as "x,y" of Whole, the first few.
std::string Differences(TIEBitmap& Whole, const TRect& Rect, TIEBitmap& Part) {
    std::string found;
    int count = 0;
    for (int32_t y = Rect.Top; y < Rect.Bottom; ++y)
        for (int32_t x = Rect.Left; x < Rect.Right; ++x) {
            const bool same = std::memcmp(Whole.GetScanLine(y) + 3 * x, Part.GetScanLine(y - Rect.Top) + 3 * (x - Rect.Left), 3) == 0 &&
                              Whole.GetAlphaChannel()->GetScanLine(y)[x] ==
                                  Part.GetAlphaChannel()->GetScanLine(y - Rect.Top)[x - Rect.Left];
            if (!same && ++count <= 4) found += " " + std::to_string(x) + "," + std::to_string(y);
        }
    return found;
}

struct TCase {
    TSize Source, Target;
    TResampleFilter Filter;
};

const TCase kCases[] = {
    {{97, 61}, {40, 25}, TResampleFilter::rfLanczos3},   // shrunk
    {{300, 40}, {23, 3}, TResampleFilter::rfLanczos3},   // shrunk a lot, a target of few rows
    {{31, 17}, {80, 50}, TResampleFilter::rfLanczos3},   // enlarged
    {{50, 50}, {50, 21}, TResampleFilter::rfLanczos3},   // one side kept
    {{64, 48}, {33, 30}, TResampleFilter::rfMitchell},
    {{64, 48}, {17, 70}, TResampleFilter::rfBell},
    {{40, 30}, {40, 30}, TResampleFilter::rfBell},      // kept whole: not resampled
    {{9, 1}, {4, 1}, TResampleFilter::rfLanczos3},
};

// Parts inside, across the edges and corners, one pixel, the whole target.
TRect PartOf(TSize Target, int K) {
    switch (K) {
        case 0: return {0, 0, Target.cx, Target.cy};
        case 1: return {0, 0, (Target.cx + 2) / 3, (Target.cy + 1) / 2};
        case 2: return {Target.cx / 2, Target.cy / 3, Target.cx, Target.cy};
        case 3: return {Target.cx / 3, Target.cy / 2, Target.cx / 3 + 1, Target.cy / 2 + 1};
        default: return {Target.cx - 1, 0, Target.cx, Target.cy};
    }
}

} // namespace

// Every part of the target, made from the source pixels it reads alone, is pixel for pixel (colour
// and alpha) what the whole resample gives, shrinking and enlarging, at the edges and within.
TEST(ResamplePart, APartHoldsTheValuesOfTheWholeResample) {
    for (const TCase& c : kCases)
        for (int k = 0; k < 5; ++k) {
            SCOPED_TRACE(std::to_string(c.Source.cx) + "x" + std::to_string(c.Source.cy) + " to " +
                         std::to_string(c.Target.cx) + "x" + std::to_string(c.Target.cy) + ", part " + std::to_string(k));
            TIEBitmap source, whole;
            Picture(source, c.Source.cx, c.Source.cy, 17u + k);
            whole.Allocate(c.Target.cx, c.Target.cy, TIEPixelFormat::ie24RGB);
            IEResampleTo(&source, &whole, c.Filter, nullptr, nullptr);
            const TIEResamplePart scale(c.Filter, c.Source, c.Target);
            const TRect part = PartOf(c.Target, k);
            const TRect read = scale.Reads(part);
            ASSERT_FALSE(IERectEmpty(read));
            TIEBitmap reads, made;
            Cut(source, read, reads);
            scale.Resample(reads, part, made);
            ASSERT_EQ(made.GetWidth(), part.Right - part.Left);
            ASSERT_EQ(made.GetHeight(), part.Bottom - part.Top);
            ASSERT_TRUE(made.HasAlphaChannel());
            EXPECT_EQ(Differences(whole, part, made), "");
        }
}

// A change of a few source pixels changes target pixels within the part Reached names, and no other.
TEST(ResamplePart, WhatAChangeReachesLiesWithinReached) {
    for (const TCase& c : kCases) {
        SCOPED_TRACE(std::to_string(c.Source.cx) + "x" + std::to_string(c.Source.cy) + " to " +
                     std::to_string(c.Target.cx) + "x" + std::to_string(c.Target.cy));
        const TIEResamplePart scale(c.Filter, c.Source, c.Target);
        const TRect changes[] = {{0, 0, 1, 1},
                                 {c.Source.cx - 1, c.Source.cy - 1, c.Source.cx, c.Source.cy},
                                 {c.Source.cx / 2, c.Source.cy / 2, c.Source.cx / 2 + 2, c.Source.cy / 2 + 1}};
        for (const TRect& change : changes) {
            TIEBitmap before, after, scaledBefore, scaledAfter;
            Picture(before, c.Source.cx, c.Source.cy, 5);
            Picture(after, c.Source.cx, c.Source.cy, 5);
            for (int32_t y = change.Top; y < change.Bottom; ++y)
                for (int32_t x = change.Left; x < change.Right; ++x) {
                    uint8_t* p = after.GetScanLine(y) + 3 * x;
                    p[0] ^= 0x80, p[1] ^= 0x40, p[2] ^= 0xC0;
                    after.GetAlphaChannel()->GetScanLine(y)[x] ^= 0x81;
                }
            scaledBefore.Allocate(c.Target.cx, c.Target.cy, TIEPixelFormat::ie24RGB);
            scaledAfter.Allocate(c.Target.cx, c.Target.cy, TIEPixelFormat::ie24RGB);
            IEResampleTo(&before, &scaledBefore, c.Filter, nullptr, nullptr);
            IEResampleTo(&after, &scaledAfter, c.Filter, nullptr, nullptr);
            const TRect reached = scale.Reached(change);
            EXPECT_FALSE(IERectEmpty(reached));
            int outside = 0;
            for (int32_t y = 0; y < c.Target.cy; ++y)
                for (int32_t x = 0; x < c.Target.cx; ++x) {
                    const bool differs =
                        std::memcmp(scaledBefore.GetScanLine(y) + 3 * x, scaledAfter.GetScanLine(y) + 3 * x, 3) != 0 ||
                        scaledBefore.GetAlphaChannel()->GetScanLine(y)[x] != scaledAfter.GetAlphaChannel()->GetScanLine(y)[x];
                    const bool within = x >= reached.Left && x < reached.Right && y >= reached.Top && y < reached.Bottom;
                    if (differs && !within && ++outside <= 3) ADD_FAILURE() << "changed outside: " << x << "," << y;
                }
            // Reached is no larger than the filter's reach: a pixel in the middle of a shrunk
            // picture reaches a few target pixels, not the whole row.
            if (c.Target.cx >= 20 && c.Target.cx * 2 < c.Source.cx && change.Left > 0 && change.Right < c.Source.cx)
                EXPECT_LT(reached.Right - reached.Left, c.Target.cx / 2);
        }
    }
}
