/*
 * Pins the exact pixel results of the tone adjustments: brightness, contrast, saturation, byte HSV
 * conversion, intensity, tint and colour temperature. Most tests build a one-row 24-bit image with
 * GreyRamp or Pixels, run an operation on it in place and compare pixels with values worked out by
 * hand. Operations are reached either as free functions, which take the image and a progress
 * callback, or through a TRovodErProc created from the image, which adds undo captions and events.
 * Because the operations overwrite their input, a test rebuilds the image before a run that needs
 * the original colours.
 */
#include "imaging/processing/ietone.h"

#include "imaging/container/iebitmap.h"
#include "imaging/processing/iepixmath.h"
#include "imaging/processing/ieproc.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace imaging;

namespace {

// One row holding every grey level 0..255: a grey stays grey under saturation, so the row shows
// the brightness and contrast curve itself.
std::unique_ptr<TIEBitmap> GreyRamp() {
    auto b = std::make_unique<TIEBitmap>(256, 1, TIEPixelFormat::ie24RGB);
    for (int32_t i = 0; i < 256; ++i) {
        const auto v = static_cast<uint8_t>(i);
        b->SetPixels_ie24RGB(i, 0, IEMakeRGB(v, v, v));
    }
    return b;
}

// The list index becomes the x position in a one-row image, so ExpectRow can compare the result
// with the same list.
std::unique_ptr<TIEBitmap> Pixels(const std::vector<TRGB>& colours) {
    auto b = std::make_unique<TIEBitmap>(static_cast<int32_t>(colours.size()), 1, TIEPixelFormat::ie24RGB);
    for (size_t i = 0; i < colours.size(); ++i) b->SetPixels_ie24RGB(static_cast<int32_t>(i), 0, colours[i]);
    return b;
}

// Mixes ordinary colours with the extremes: a pure primary at 255, white, and near-black values
// where a rounding slip of one level shows.
const std::vector<TRGB> kColours{IEMakeRGB(200, 100, 50), IEMakeRGB(0, 0, 5),   IEMakeRGB(255, 0, 0),
                                 IEMakeRGB(12, 250, 99),  IEMakeRGB(1, 2, 3),   IEMakeRGB(255, 255, 255)};

// std::to_string promotes the channel bytes to int, so a failure prints numbers and not raw
// characters.
std::string Text(TRGB c) {
    return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

// Checks row 0 only, and only as many pixels as the list holds; the image must be at least that
// wide.
void ExpectRow(TIEBitmap* image, const std::vector<TRGB>& colours, const std::string& what) {
    for (size_t i = 0; i < colours.size(); ++i)
        EXPECT_EQ(image->GetPixels_ie24RGB(static_cast<int32_t>(i), 0), colours[i]) << what << " pixel " << i;
}

} // namespace

TEST(ToneBrightnessContrastSaturation, GreyCurvesOfTheEffectsPanel) {
    // The curve of contrast 99 about 170: 168..171 become 43, 106, 170, 234.
    const auto contrast99 = [](int32_t i) {
        // The two guards leave 168..171 for the lookup below, which keeps its index within 0..3.
        if (i <= 167) return 0;
        if (i >= 172) return 255;
        return std::vector<int32_t>{43, 106, 170, 234}[i - 168];
    };
    struct Case {
        int32_t brightness, contrast, saturation;
        std::function<int32_t(int32_t)> expected;
    };
    // The brightness rows share the formula noted below with b = 256 x (100 + brightness) / 100.
    // At -50, b is 128 and level 255 gives (32640 + 128) / 256 = 128. At 100, b is 512, so level 0
    // gives -1, clamped to 0, and level 10 gives 19. Contrast turns about 170, which is why -100
    // flattens the whole ramp to that level.
    const std::vector<Case> cases{
        {0, 0, 0, [](int32_t i) { return i; }},
        {0, 0, -100, [](int32_t i) { return i; }},  // a grey has nothing to desaturate
        {-100, 0, 0, [](int32_t) { return 1; }},    // (b x i + 256 - b) div 256 with b = 0
        {100, 0, 0, [](int32_t i) { return i == 0 ? 0 : std::min(2 * i - 1, 255); }},
        {-50, 0, 0, [](int32_t i) { return (128 * i + 128) / 256; }},
        {0, -100, 0, [](int32_t) { return 170; }},
        {0, 100, 0, contrast99},  // 100 itself would divide by a zero cosine
        {0, 99, 0, contrast99},
        {-100, 100, 0, [](int32_t) { return 0; }},  // brightness first: every level 1, then contrast
    };
    for (const auto& c : cases) {
        // A fresh ramp for each case, since the previous run has overwritten its own.
        auto image = GreyRamp();
        auto proc = TRovodErProc::CreateFromBitmap(image.get());
        proc->AdjustBrightnessContrastSaturation(c.brightness, c.contrast, c.saturation);
        for (int32_t i = 0; i < 256; ++i) {
            const auto v = static_cast<uint8_t>(c.expected(i));
            // ASSERT stops at the first wrong level, so one broken curve does not print up to 256
            // failures.
            ASSERT_EQ(image->GetPixels_ie24RGB(i, 0), IEMakeRGB(v, v, v))
                << c.brightness << "," << c.contrast << "," << c.saturation << " level " << i << " gave "
                << Text(image->GetPixels_ie24RGB(i, 0));
        }
    }
}

// Level 170 is the fixed point and both sides shrink towards it by the same ratio: 170 levels
// below become 120 (170 - 120 = 50) and 85 above become 60 (170 + 60 = 230), a factor of about
// 0.71.
TEST(ToneBrightnessContrastSaturation, ContrastMinusFiftyEndpoints) {
    auto image = GreyRamp();
    IEAdjustBrightnessContrastSaturation(image.get(), 0, -50, 0, nullptr, nullptr);
    EXPECT_EQ(image->GetPixels_ie24RGB(0, 0), IEMakeRGB(50, 50, 50));
    EXPECT_EQ(image->GetPixels_ie24RGB(255, 0), IEMakeRGB(230, 230, 230));
    EXPECT_EQ(image->GetPixels_ie24RGB(170, 0), IEMakeRGB(170, 170, 170));
}

TEST(ToneBrightnessContrastSaturation, SaturationActsOnTheInputColourPerChannel) {
    auto image = Pixels(kColours);
    // All three settings at zero must be an exact identity, for coloured pixels as well as greys.
    IEAdjustBrightnessContrastSaturation(image.get(), 0, 0, 0, nullptr, nullptr);
    ExpectRow(image.get(), kColours, "0, 0, 0");

    image = Pixels(kColours);
    IEAdjustBrightnessContrastSaturation(image.get(), 0, 0, -100, nullptr, nullptr);
    for (size_t i = 0; i < kColours.size(); ++i) {
        // The grey is the plain mean cut to a whole number, not a weighted luminance: (200, 100,
        // 50) gives 350 / 3 = 116. The sum is formed in int, so three bytes of 255 do not wrap.
        const auto g = static_cast<uint8_t>((kColours[i].r + kColours[i].g + kColours[i].b) / 3);
        EXPECT_EQ(image->GetPixels_ie24RGB(int32_t(i), 0), IEMakeRGB(g, g, g)) << Text(kColours[i]);
    }

    // +100: weights W[k] = (k + 1) x 2.
    image = Pixels({IEMakeRGB(200, 100, 50)});
    IEAdjustBrightnessContrastSaturation(image.get(), 0, 0, 100, nullptr, nullptr);
    // grey part 116 - 234 = -118; red -118 + 402 -> 255, green -118 + 202 = 84, blue -118 + 102 -> 0.
    EXPECT_EQ(image->GetPixels_ie24RGB(0, 0), IEMakeRGB(255, 84, 0));

    // Far below -100 the weights turn negative: the colour is mirrored around its grey, no wrap.
    image = Pixels({IEMakeRGB(200, 100, 50)});
    // Each channel lands as far on the other side of 116 as it started: 200 is 84 above and ends
    // 84 below, at 32.
    IEAdjustBrightnessContrastSaturation(image.get(), 0, 0, -200, nullptr, nullptr);
    // s = -256: W[k] = -(k + 1); grey part 116 + 117 = 233; red 233 - 201 = 32, green 132, blue 182.
    EXPECT_EQ(image->GetPixels_ie24RGB(0, 0), IEMakeRGB(32, 132, 182));
}

TEST(ToneBrightnessContrastSaturation, ComponentFrameCaptionProgressAndRefusedFormat) {
    // Four rows give the progress steps of 25 expected below, with a closing 100.
    auto image = std::make_unique<TIEBitmap>(3, 4, TIEPixelFormat::ie24RGB);
    auto proc = TRovodErProc::CreateFromBitmap(image.get());
    // The caption checks need this, because they read the undo entries that the operations leave.
    proc->SetAutoUndo(true);
    std::vector<int32_t> reports;
    proc->OnProgress = [&](void*, int32_t per) { reports.push_back(per); };
    // Brightness -100 sends every level to 1, so the result does not depend on what the new bitmap
    // held.
    proc->AdjustBrightnessContrastSaturation(-100, 0, -7);
    // Compared before the further operations run, because the handler stays attached and keeps
    // appending to the same vector.
    EXPECT_EQ(reports, (std::vector<int32_t>{0, 25, 50, 75, 100}));
    EXPECT_EQ(proc->GetUndoCaptions(0), "AdjustBrightnessContrastSaturation -100, 0, -7");
    // The last pixel of the last row shows that the work reached the end of the image.
    EXPECT_EQ(image->GetPixels_ie24RGB(2, 3), IEMakeRGB(1, 1, 1));

    // Each operation leaves an undo entry under its own caption.
    const std::vector<std::pair<std::function<void()>, std::string>> captions{
        {[&] { proc->Contrast2(0.5); }, "Contrast2 0.50"},
        {[&] { proc->Contrast3(10, 0, true, true, true); }, "Contrast3"},
        {[&] { proc->Intensity(0, 100, 5, false, true, true, true); }, "Intensity"},
        {[&] { proc->AdjustSaturation(-30); }, "AdjustSaturation -30"},
        {[&] { proc->AdjustTint(45); }, "AdjustTint 45"},
        {[&] { proc->AdjustTint(-5, IEMakeRGB(0, 0, 0), IEMakeRGB(9, 9, 9)); }, "AdjustTint -5"},
        {[&] { proc->AdjustTint(7, TIEPoint{1, 1}); }, "AdjustTint 7"},
        {[&] { proc->AdjustLumSatHistogram(1, 0.25); }, "AdjustLumSatHistogram 1.00, 0.25"},
    };
    // Index 0 has to be the newest entry each time, or the second caption would already fail.
    // Fractional arguments appear with two decimals (0.5 as 0.50), whole ones plainly, and the
    // three AdjustTint forms show only the amount, not the colours or point to be kept.
    for (const auto& [run, caption] : captions) {
        run();
        EXPECT_EQ(proc->GetUndoCaptions(0), caption);
    }

    // A grey image that may not be converted is left alone and nothing is reported.
    auto grey = std::make_unique<TIEBitmap>(2, 2, TIEPixelFormat::ie8g);
    // A marker value that would visibly change if the operation ran: at brightness 100 level 40
    // becomes 2 x 40 - 1 = 79.
    grey->SetPixels_ie8(0, 0, 40);
    auto refusing = TRovodErProc::CreateFromBitmap(grey.get());
    refusing->SetAutoConvertFormat(false);
    bool finished = false;
    // The flag can only turn true through the event, so it still being false shows that the
    // refused call did not report an end of work.
    refusing->OnFinishWork = [&](void*) { finished = true; };
    refusing->AdjustBrightnessContrastSaturation(100, 0, 0);
    EXPECT_FALSE(finished);
    EXPECT_EQ(grey->GetPixelFormat(), TIEPixelFormat::ie8g);
    EXPECT_EQ(grey->GetPixels_ie8(0, 0), 40);
}

TEST(ToneHSVByte, ConversionsOfPrimariesGreysAndSectors) {
    struct Case {
        TRGB rgb;
        uint16_t h, s, v;
    };
    // Hue is in degrees, saturation and value in 0..255. For (200, 100, 50) the spread is 150: hue
    // 60 x (100 - 50) / 150 = 20, saturation 150 x 255 / 200 = 191.25, cut to 191, and value 200.
    // Greys have no spread and must come out with hue and saturation 0.
    const std::vector<Case> cases{
        {IEMakeRGB(255, 0, 0), 0, 255, 255},   {IEMakeRGB(0, 255, 0), 120, 255, 255},
        {IEMakeRGB(0, 0, 255), 240, 255, 255}, {IEMakeRGB(255, 0, 255), 300, 255, 255},
        {IEMakeRGB(90, 90, 90), 0, 0, 90},     {IEMakeRGB(0, 0, 0), 0, 0, 0},
        {IEMakeRGB(200, 100, 50), 20, 191, 200},
    };
    for (const auto& c : cases) {
        // Left unset on purpose of the check: the conversion has to write all three, even for
        // black and greys.
        uint16_t h, s, v;
        IERGBToHSVByte(c.rgb.r, c.rgb.g, c.rgb.b, h, s, v);
        EXPECT_EQ((std::vector<int>{h, s, v}), (std::vector<int>{c.h, c.s, c.v})) << Text(c.rgb);
    }
    // Hue 360 must equal hue 0, and saturation 0 must ignore the hue. At 330 blue lies halfway
    // down, 127.5, and is expected as 128.
    const std::vector<std::pair<std::vector<int>, TRGB>> back{
        {{0, 255, 255}, IEMakeRGB(255, 0, 0)},   {{360, 255, 255}, IEMakeRGB(255, 0, 0)},
        {{240, 255, 255}, IEMakeRGB(0, 0, 255)}, {{60, 255, 255}, IEMakeRGB(255, 255, 0)},
        {{30, 0, 77}, IEMakeRGB(77, 77, 77)},    {{330, 255, 255}, IEMakeRGB(255, 0, 128)},
    };
    for (const auto& [hsv, rgb] : back) {
        // None of the expected colours contains a 9, so a channel that was not written shows up.
        uint8_t r = 9, g = 9, b = 9;
        IEHSVByteToRGB(uint16_t(hsv[0]), uint16_t(hsv[1]), uint16_t(hsv[2]), r, g, b);
        EXPECT_EQ(IEMakeRGB(r, g, b), rgb) << hsv[0];
    }
    // Three different values, so that swapped as well as overwritten channels would be noticed.
    uint8_t r = 9, g = 8, b = 7;
    IEHSVByteToRGB(420, 255, 255, r, g, b);  // no sector: untouched
    EXPECT_EQ(IEMakeRGB(r, g, b), IEMakeRGB(9, 8, 7));
}

TEST(ToneContrast2, ExponentZeroSpreadsEvenlyAndEmptyBinsStayFiniteUnderNegativeExponents) {
    auto image = GreyRamp();
    IEContrast2(image.get(), 0, nullptr, nullptr);
    for (int32_t i = 0; i < 256; ++i) {
        // With exponent 0 every bin weighs 1, so level i maps to its share of the running total:
        // level 127 gives 255 x 128 / 256 = 127.5, cut to 127.
        const auto v = static_cast<uint8_t>(255 * (i + 1) / 256);
        ASSERT_EQ(image->GetPixels_ie24RGB(i, 0), IEMakeRGB(v, v, v)) << i;
    }
    // One black and one white pixel; 254 empty bins under exponent -1.
    image = Pixels({IEMakeRGB(0, 0, 0), IEMakeRGB(255, 255, 255)});
    // Both occupied bins weigh the same, so black reaches half the total, 127.5 cut to 127, and
    // white all of it. That holds only if the empty bins add nothing, although zero to the power
    // -1 is infinite.
    IEContrast2(image.get(), -1, nullptr, nullptr);
    EXPECT_EQ(image->GetPixels_ie24RGB(0, 0), IEMakeRGB(127, 127, 127));
    EXPECT_EQ(image->GetPixels_ie24RGB(1, 0), IEMakeRGB(255, 255, 255));
}

TEST(ToneContrast3, PivotFactorAndChosenChannels) {
    struct Case {
        int32_t change, midpoint;
        bool r, g, b;
        TRGB in, out;
    };
    // A level moves to pivot + (level - pivot) x factor, with pivot = midpoint + 100. In the
    // fourth row the pivot is 100 and the factor 1/5, so 0 becomes 100 - 20 = 80 and 255 becomes
    // 100 + 31 = 131. In the last, out-of-range arguments are limited first and 199 becomes 200 -
    // 6.1 = 193.9, cut to 193.
    const std::vector<Case> cases{
        {0, 0, true, true, true, IEMakeRGB(10, 150, 240), IEMakeRGB(10, 150, 240)},
        {50, -100, true, true, true, IEMakeRGB(10, 150, 240), IEMakeRGB(20, 255, 255)},  // pivot 0, factor 2
        {-100, -100, true, true, true, IEMakeRGB(0, 100, 255), IEMakeRGB(0, 20, 51)},  // factor 1/5
        {-100, 0, true, false, true, IEMakeRGB(0, 100, 255), IEMakeRGB(80, 100, 131)},
        {999, 999, false, true, false, IEMakeRGB(0, 199, 201), IEMakeRGB(0, 193, 201)},  // 255 and 100: factor 6.1, pivot 200
    };
    for (const auto& c : cases) {
        auto image = Pixels({c.in});
        IEContrast3(image.get(), c.change, c.midpoint, c.r, c.g, c.b, nullptr, nullptr);
        EXPECT_EQ(image->GetPixels_ie24RGB(0, 0), c.out) << c.change << "," << c.midpoint;
    }
}

TEST(ToneIntensity, TriangularBoostAndTheCasesThatDoNothing) {
    // Lo 0, Hi 4, Change 10: mid 2, step 5; acc 5, 10, 15, 10, 5.
    auto image = Pixels({IEMakeRGB(0, 1, 2), IEMakeRGB(3, 4, 5)});
    // The boost is looked up by level and added: 2 + 15 = 17 and 3 + 10 = 13. Level 5 lies above
    // Hi and stays 5.
    IEIntensity(image.get(), 0, 4, 10, false, true, true, true, nullptr, nullptr);
    EXPECT_EQ(image->GetPixels_ie24RGB(0, 0), IEMakeRGB(5, 11, 17));
    EXPECT_EQ(image->GetPixels_ie24RGB(1, 0), IEMakeRGB(13, 9, 5));

    // Average mode: mean of (0, 3, 6) is 3, boost D[3] = 10 on the chosen channels.
    image = Pixels({IEMakeRGB(0, 3, 6)});
    // The mean alone selects the boost here, so blue at 6 is raised although it lies above Hi;
    // green is switched off and keeps its 3.
    IEIntensity(image.get(), 0, 4, 10, true, true, false, true, nullptr, nullptr);
    EXPECT_EQ(image->GetPixels_ie24RGB(0, 0), IEMakeRGB(10, 3, 16));

    struct Case {
        int32_t lo, hi, change;
    };
    // In order: a range one level wide, whose half width is 0 in whole numbers, a range starting
    // at the last level, one ending at the first, a reversed one, and a change of 0.
    for (const Case& c : std::vector<Case>{{10, 11, 50}, {255, 300, 50}, {-5, 0, 50}, {20, 10, 50}, {0, 100, 0}}) {
        image = Pixels(kColours);
        IEIntensity(image.get(), c.lo, c.hi, c.change, false, true, true, true, nullptr, nullptr);
        ExpectRow(image.get(), kColours, std::to_string(c.lo) + ".." + std::to_string(c.hi));
    }

    // Limits beyond the levels only walk outside the table; the levels inside still change.
    image = GreyRamp();
    IEIntensity(image.get(), -1000, 1000, 100, false, true, true, true, nullptr, nullptr);
    // White plus any boost must clamp at 255 and not wrap round to a dark level.
    EXPECT_EQ(image->GetPixels_ie24RGB(255, 0), IEMakeRGB(255, 255, 255));
    EXPECT_NE(image->GetPixels_ie24RGB(0, 0), IEMakeRGB(0, 0, 0));
}

TEST(ToneSaturationAndTint, RoundedValuesAndExclusions) {
    auto image = Pixels(kColours);
    IEAdjustSaturationPass(image.get(), 0, 1, 0, nullptr, nullptr);
    ExpectRow(image.get(), kColours, "saturation 0");

    image = Pixels({IEMakeRGB(200, 100, 50)});
    IEAdjustSaturationPass(image.get(), -100, 1, 0, nullptr, nullptr);
    EXPECT_EQ(image->GetPixels_ie24RGB(0, 0), IEMakeRGB(124, 124, 124));  // 124.5 to the even neighbour

    // Tint 0 is no identity: Y, U and V are rounded separately.
    image = Pixels({IEMakeRGB(0, 0, 5), IEMakeRGB(255, 0, 0)});
    IEAdjustTint(image.get(), 0, {}, nullptr, nullptr);
    EXPECT_EQ(image->GetPixels_ie24RGB(0, 0), IEMakeRGB(0, 1, 5));
    // Kept as the reference for the exclusion checks below, where the pixel that is not excluded
    // must get the same value as in a run without exclusions.
    const TRGB redAfterTint0 = image->GetPixels_ie24RGB(1, 0);

    // Range and exact-colour exclusions keep the matching pixels.
    image = Pixels({IEMakeRGB(0, 0, 5), IEMakeRGB(255, 0, 0)});
    // All channels of (0, 0, 5) lie within 0..10, so it is kept, while red at 255 falls outside
    // the range and is still tinted.
    IEAdjustTint(image.get(), 0, {TIETintExclusion::Kind::Range, IEMakeRGB(0, 0, 0), IEMakeRGB(10, 10, 10)}, nullptr,
                 nullptr);
    EXPECT_EQ(image->GetPixels_ie24RGB(0, 0), IEMakeRGB(0, 0, 5));
    EXPECT_EQ(image->GetPixels_ie24RGB(1, 0), redAfterTint0);

    image = Pixels({IEMakeRGB(0, 0, 5), IEMakeRGB(255, 0, 0)});
    auto proc = TRovodErProc::CreateFromBitmap(image.get());
    proc->SetAutoUndo(true);
    // The point names a pixel whose colour is to be kept, here (0, 0, 5).
    proc->AdjustTint(0, TIEPoint{0, 0});
    EXPECT_EQ(image->GetPixels_ie24RGB(0, 0), IEMakeRGB(0, 0, 5));
    EXPECT_EQ(image->GetPixels_ie24RGB(1, 0), redAfterTint0);
    // This runs on the image already tinted once. Pixel 0 was kept then and is still (0, 0, 5), so
    // it now changes exactly as in the run without exclusions.
    proc->AdjustTint(0, TIEPoint{-1, 7});  // outside: no colour kept
    EXPECT_EQ(image->GetPixels_ie24RGB(0, 0), IEMakeRGB(0, 1, 5));
}

TEST(ToneTemperature, BlackBodyRowsScaleTheChannels) {
    struct Case {
        int32_t kelvin;
        TRGB white;
    };
    // Temperatures below 1000 and above 40000 take the nearest end of the range, and those between
    // steps use the lower one: 1099 gives the same as 1000.
    const std::vector<Case> cases{
        {6500, IEMakeRGB(255, 249, 253)}, {6600, IEMakeRGB(254, 249, 255)}, {40000, IEMakeRGB(155, 188, 255)},
        {99999, IEMakeRGB(155, 188, 255)}, {1000, IEMakeRGB(255, 56, 0)},   {-5, IEMakeRGB(255, 56, 0)},
        {1099, IEMakeRGB(255, 56, 0)},     {2000, IEMakeRGB(255, 137, 18)}, {3000, IEMakeRGB(255, 180, 107)},
        {5000, IEMakeRGB(255, 228, 206)},  {10000, IEMakeRGB(204, 219, 255)},
    };
    for (const auto& c : cases) {
        // White returns the scale factors themselves; the grey shows that they are applied in
        // proportion. At 3000 blue is 107 x 100 / 255 = 41.96, cut to 41.
        auto image = Pixels({IEMakeRGB(255, 255, 255), IEMakeRGB(100, 100, 100)});
        IEAdjustTemperature(image.get(), 0, 0, 2, 1, c.kelvin, nullptr, nullptr);
        EXPECT_EQ(image->GetPixels_ie24RGB(0, 0), c.white) << c.kelvin;
        const TRGB grey = image->GetPixels_ie24RGB(1, 0);
        EXPECT_EQ(grey.r, c.white.r * 100 / 255) << c.kelvin;
        EXPECT_EQ(grey.b, c.white.b * 100 / 255) << c.kelvin;
    }
}

TEST(ToneTemperature, OnlyTheAreaChangesAndProgressReportsChanges) {
    auto image = std::make_unique<TIEBitmap>(4, 5, TIEPixelFormat::ie24RGB);
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 4; ++x) image->SetPixels_ie24RGB(x, y, IEMakeRGB(255, 255, 255));
    std::vector<int32_t> reports;
    const TIEProgressEvent progress = [&](void*, int32_t per) { reports.push_back(per); };
    IEAdjustTemperature(image.get(), 1, 1, 99, 3, 40000, progress, nullptr);  // rows 1..2, columns 1..3
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 4; ++x) {
            // The right and lower limits are exclusive: 3 ends the area at row 2, and 99 is cut to
            // the image width.
            const bool inside = x >= 1 && y >= 1 && y <= 2;
            EXPECT_EQ(image->GetPixels_ie24RGB(x, y), inside ? IEMakeRGB(155, 188, 255) : IEMakeRGB(255, 255, 255))
                << x << "," << y;
        }
    EXPECT_EQ(reports, (std::vector<int32_t>{100, 200}));  // Trunc(100 y / (last row - y1)), y = 1, 2

    // The callback writes to this same vector, so the earlier reports have to go first.
    reports.clear();
    auto one = Pixels({IEMakeRGB(255, 255, 255)});  // a single row: the divisor would be 0
    IEAdjustTemperature(one.get(), 0, 0, 1, 1, 6500, progress, nullptr);
    EXPECT_EQ(reports, (std::vector<int32_t>{100}));
}
