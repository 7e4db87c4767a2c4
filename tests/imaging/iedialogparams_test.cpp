// The processing dialogs' stored values: defaults, the stream form in each of its versions (a
// record inside a larger stream included), damaged and hostile streams, files, and named access.
#include "imaging/processing/iedialogparams.h"

#include "tempfolder.h"
#include "../common/decimalcommalocale.h"
#include "imaging/processing/ieproc.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/streams.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace imaging;
using platform::TMemoryStream;

namespace {

// A record whose every field differs from its default.
TIPDialogParams Changed() {
    // p starts from the defaults, so a stored field left out here would slip through the round
    // trips unnoticed.
    TIPDialogParams p;
    p.DialogWidth = 640;
    p.DialogHeight = 480;
    p.CONTRAST_Contrast = -12;
    p.CONTRAST_Brightness = 7;
    p.HSV_H = 1, p.HSV_S = 2, p.HSV_V = 3, p.HSL_H = 4, p.HSL_S = 5, p.HSL_L = 6, p.RGB_R = 7, p.RGB_G = 8, p.RGB_B = 9;
    // Each cell gets its own value, so a swapped row and column shows up: row 1, column 2 holds 10
    // + 2 - 4 = 8 and row 2, column 1 holds 20 + 1 - 4 = 17.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) p.USERFILTER_Values.Values[i][j] = 10 * i + j - 4;
    p.USERFILTER_Values.Divisor = 9;
    p.EQUALIZATION_ThresholdDown = TRGB{1, 2, 3};
    p.EQUALIZATION_ThresholdUp = TRGB{4, 5, 6};
    p.EQUALIZATION_EqDown = TRGB{7, 8, 9};
    p.EQUALIZATION_EqUp = TRGB{10, 11, 12};
    p.EQUALIZATION_EqualizeButton = true;
    p.BUMPMAP_Left = 5, p.BUMPMAP_Top = 6, p.BUMPMAP_Width = 70, p.BUMPMAP_Height = 80;
    p.BUMPMAP_Col = TRGB{13, 14, 15};
    p.BUMPMAP_Src = 2;
    p.BUMPMAP_Auto = false;
    p.LENS_Left = 9, p.LENS_Top = 10, p.LENS_Width = 11, p.LENS_Height = 12;
    p.LENS_Ref = 2.25;
    p.LENS_Auto = false;
    p.WAVE_Amplitude = 20, p.WAVE_WaveLength = 30, p.WAVE_Phase = 40;
    p.WAVE_Reflect = true;
    p.MORPH_Filter = 3, p.MORPH_WinSize = 5;
    p.ROTATE_Angle = -33.5;
    p.GAMMACORRECTION_Value = 2.2;
    p.SHARPEN_Sharpen = 6, p.SHARPEN_Size = 8;
    // The bounds are set before FFT_Selection is filled. Setting a bound by name is expected to
    // empty the selection, so the other order could lose these six bytes.
    p.SetFFT_Left(1), p.SetFFT_Top(2), p.SetFFT_Right(30), p.SetFFT_Bottom(40);
    p.FFT_GrayScale = false;
    p.FFT_Selection = {1, 2, 3, 250, 0, 9};
    p.Resize_Percent = 75;
    p.Shadow_Radius = 6, p.Shadow_Offset = 9;
    return p;
}

std::vector<uint8_t> Saved(const TIPDialogParams& p) {
    TMemoryStream s;
    p.SaveToStream(s);
    return s.Data();
}

// Low byte first, as the record's integers are expected: 10002 is 0x2712 and gives 12 27 00 00 in
// hex, and -5 gives FB FF FF FF.
std::vector<uint8_t> Int32(int32_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Takes the half-open range from..to, with SIZE_MAX standing for the end of v. Nothing is
// range-checked, so from must not exceed to, nor either of them the size.
std::vector<uint8_t> Slice(const std::vector<uint8_t>& v, size_t from, size_t to = SIZE_MAX) {
    return {v.begin() + ptrdiff_t(from), to == SIZE_MAX ? v.end() : v.begin() + ptrdiff_t(to)};
}

// Offsets in the current form: version 0, sizes 4, shadow 16, contrast 24, the equalise flag 120,
// FFT_GrayScale 231, the selection's size 232.
constexpr size_t kSizes = 4, kShadow = 16, kContrast = 24, kEqualizeButton = 120, kSelection = 232;

// Loads into a fresh record, so a field the stream does not carry shows its default, which the
// test of older forms depends on. at is where the record starts.
TIPDialogParams Loaded(const std::vector<uint8_t>& bytes, size_t at = 0) {
    TIPDialogParams p;
    TMemoryStream s(bytes);
    s.SetPosition(int64_t(at));
    p.LoadFromStream(s);
    return p;
}

class DialogParamsFiles : public TempFolderTest {};

} // namespace

TEST(DialogParams, DefaultsAndEveryComponentStartsWithThem) {
    const TIPDialogParams p;
    EXPECT_EQ(p.DialogWidth, -1);
    EXPECT_EQ(p.FFT_Left(), -1);
    EXPECT_EQ(p.FFT_Bottom(), -1);
    EXPECT_EQ(p.USERFILTER_Values.Values[1][1], 1);
    EXPECT_EQ(p.USERFILTER_Values.Values[0][0], 0);
    EXPECT_EQ(p.EQUALIZATION_ThresholdUp, (TRGB{255, 255, 255}));
    EXPECT_EQ(p.BUMPMAP_Width, 150);
    EXPECT_TRUE(p.BUMPMAP_Auto);
    EXPECT_EQ(p.LENS_Ref, 1.7);
    EXPECT_EQ(p.MORPH_WinSize, 1);
    EXPECT_EQ(p.GAMMACORRECTION_Value, 1.0);
    EXPECT_EQ(p.SHARPEN_Size, 4);
    EXPECT_TRUE(p.FFT_GrayScale);
    EXPECT_EQ(p.Resize_Percent, 50);
    EXPECT_EQ(p.Shadow_Offset, 3);

    TIPDialogParams changed = Changed();
    changed.SetDefaultParams();
    EXPECT_EQ(changed, p);
    EXPECT_EQ(TRovodErProc().IPDialogParams(), p);
}

TEST(DialogParams, EveryFieldAndTheSelectionRoundTripAtTheStreamsPosition) {
    const TIPDialogParams p = Changed();
    const auto bytes = Saved(p);
    EXPECT_EQ(Slice(bytes, 0, 4), Int32(10002));
    EXPECT_EQ(Slice(bytes, kSelection, kSelection + 4), Int32(6));
    // 232 bytes of fixed fields, a 4-byte count and the six selection bytes make 242, so a field
    // added or widened moves this total and the offsets above.
    EXPECT_EQ(bytes.size(), kSelection + 4 + 6);
    EXPECT_EQ(Loaded(bytes), p);

    // inside a larger stream, with something after it
    const auto inside = Join({{9, 9, 9}, bytes, {7, 7}});
    TMemoryStream s(inside);
    s.SetPosition(3);
    TIPDialogParams q;
    q.LoadFromStream(s);
    EXPECT_EQ(q, p);
    // The load must stop right after the record, at 3 + 242 = 245, leaving the two trailing bytes
    // for whoever reads the stream next.
    EXPECT_EQ(s.GetPosition(), int64_t(3 + bytes.size()));
}

TEST(DialogParams, OlderFormsReadTheFieldsTheyHave) {
    const TIPDialogParams p = Changed();
    const auto bytes = Saved(p);
    TIPDialogParams withoutShadow = p, withoutSizes = p, oldest = p;
    withoutShadow.Shadow_Radius = withoutShadow.Shadow_Offset = 3;
    withoutSizes.Shadow_Radius = withoutSizes.Shadow_Offset = 3;
    withoutSizes.DialogWidth = withoutSizes.DialogHeight = -1;
    // Resize_Percent belongs with the dialog sizes: the three 4-byte values fill offsets 4 to 15,
    // and the two shadow values fill 16 to 23.
    withoutSizes.Resize_Percent = 50;
    oldest = withoutSizes;
    // The oldest form has no byte for the equalise flag. Its bytes are cut at offset 120 and
    // resumed at 121, so every later field sits one byte earlier.
    oldest.EQUALIZATION_EqualizeButton = false;

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const TIPDialogParams& expected;
    };
    const Case cases[] = {
        {"10001", Join({Int32(10001), Slice(bytes, kSizes, kShadow), Slice(bytes, kContrast)}), withoutShadow},
        {"10000", Join({Int32(10000), Slice(bytes, kContrast)}), withoutSizes},
        // no version word: the first field is the contrast
        {"oldest", Join({Slice(bytes, kContrast, kEqualizeButton), Slice(bytes, kEqualizeButton + 1)}), oldest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Loaded(c.bytes), c.expected);
        // a record stored after other data is read from where it starts, not from the stream's start
        EXPECT_EQ(Loaded(Join({{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, c.bytes}), 11), c.expected);
    }
}

TEST(DialogParams, TheSelectionTakesNoMoreThanTheStreamHolds) {
    const auto bytes = Saved(Changed());
    const auto head = Slice(bytes, 0, kSelection);
    struct Case {
        const char* name;
        std::vector<uint8_t> tail;
        std::vector<uint8_t> selection;
    };
    const Case cases[] = {
        {"ends after FFT_GrayScale", {}, {}},
        {"fewer than 4 bytes left", {5, 0, 0}, {}},
        {"size 0", Int32(0), {}},
        {"negative size", Join({Int32(-5), {1, 2, 3}}), {}},
        {"a huge size and 3 bytes", Join({Int32(0x7FFFFFFF), {4, 5, 6}}), {4, 5, 6}},
        {"more bytes than the size", Join({Int32(2), {4, 5, 6}}), {4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The target already holds a six-byte selection, so the cases that expect an empty one
        // show that loading drops the old bytes and does not append.
        TIPDialogParams p = Changed();
        TMemoryStream s(Join({head, c.tail}));
        p.LoadFromStream(s);
        EXPECT_EQ(p.FFT_Selection, c.selection);
        EXPECT_FALSE(p.FFT_GrayScale);
        EXPECT_EQ(p.FFT_Right(), 30);
    }
}

TEST(DialogParams, AStreamThatEndsEarlyRaisesTheReadErrorAndKeepsWhatWasRead) {
    const auto bytes = Saved(Changed());
    // The lengths cut the record before the version word, inside it, after the contrast at 24 + 4
    // = 28 bytes, and at 231, one byte short of the fixed fields. From 232 bytes on, a missing
    // selection is no error.
    for (const size_t length : {size_t(0), size_t(2), size_t(kContrast + 4), size_t(kSelection - 1)}) {
        SCOPED_TRACE(length);
        TIPDialogParams p;
        TMemoryStream s(Slice(bytes, 0, length));
        EXPECT_THROW(p.LoadFromStream(s), platform::EReadError);
        // With 28 bytes or more the contrast was complete before the error, so the failed load
        // leaves a partly filled record, not the defaults.
        if (length > kContrast) EXPECT_EQ(p.CONTRAST_Contrast, -12);
    }
}

TEST_F(DialogParamsFiles, SaveToFileAndLoadFromFile) {
    const TIPDialogParams p = Changed();
    p.SaveToFile(fFolder + "dialog.dat");
    TIPDialogParams q;
    q.LoadFromFile(fFolder + "dialog.dat");
    EXPECT_EQ(q, p);
    EXPECT_THROW(q.LoadFromFile(fFolder + "missing.dat"), platform::Exception);
    EXPECT_THROW(p.SaveToFile(fFolder + "no/such/folder.dat"), platform::Exception);
}

// Names are matched without regard to case, and the digits after USERFILTER_VALUES are row then
// column: 21 reads row 2, column 1, which Changed set to 17. A row of 3 is out of range, since
// both run from 0 to 2.
TEST(DialogParamsByName, ReadsEachKindAsText) {
    TIPDialogParams p = Changed();
    struct Case {
        const char* name;
        const char* text;
    };
    const Case cases[] = {
        {"DialogWidth", "640"},
        {"contrast_contrast", "-12"},
        {"USERFILTER_VALUES21", "17"},
        {"UserFilter_Values", "-4"},  // no digits: row 0, column 0
        {"USERFILTER_VALUES2", "16"},  // a missing column is 0
        {"USERFILTER_VALUES1x", "6"},
        {"USERFILTER_VALUES31", "INVALID PROPERTY"},
        {"USERFILTER_DIVISOR", "9"},
        {"EQUALIZATION_EQUP", "12,11,10"},  // red, green, blue
        {"equalization_equalizebutton", "1"},
        {"BUMPMAP_AUTO", "0"},
        {"LENS_REF", "2.25"},
        {"ROTATE_ANGLE", "-33.5"},
        {"FFT_RIGHT", "30"},
        {"SHADOW_OFFSET", "9"},
        {"L\x01" "ENS_\x7F" "WIDTH", "11"},  // control characters are dropped from the name
        {"NO_SUCH_FIELD", "INVALID PROPERTY"},
        {"", "INVALID PROPERTY"},
    };
    for (const Case& c : cases) EXPECT_EQ(p.GetProperty(c.name), c.text) << c.name;

    TIPDialogParams defaults;
    EXPECT_EQ(defaults.GetProperty("uSeRfIlTeR_vAlUeS11"), "1");
    EXPECT_EQ(defaults.GetProperty("USERFILTER_VALUES"), "0");
}

// Text that does not parse is not an error: it stores the field's own fallback, which need not be
// its default. RESIZE_PERCENT falls back to 100 although a new record has 50, and
// GAMMACORRECTION_VALUE to 0 although a new record has 1.
TEST(DialogParamsByName, WritesEachKindWithItsFallback) {
    TIPDialogParams p;
    p.SetProperty("hsv_h", " 25");
    EXPECT_EQ(p.HSV_H, 25);
    p.SetProperty("RESIZE_PERCENT", "lots");
    EXPECT_EQ(p.Resize_Percent, 100);
    p.SetProperty("DIALOGWIDTH", "");
    EXPECT_EQ(p.DialogWidth, -1);
    p.SetProperty("SHADOW_RADIUS", "x");
    EXPECT_EQ(p.Shadow_Radius, 3);
    p.SetProperty("USERFILTER_VALUES12", "-3");
    EXPECT_EQ(p.USERFILTER_Values.Values[1][2], -3);
    p.SetProperty("USERFILTER_VALUES12", "?");
    EXPECT_EQ(p.USERFILTER_Values.Values[1][2], 0);
    // The text is red, green, blue while TRGB lists blue first, so 10,20,30 is stored as {30, 20,
    // 10}. Spaces around the numbers are ignored.
    p.SetProperty("BUMPMAP_COL", " 10 , 20,30 ");
    EXPECT_EQ(p.BUMPMAP_Col, (TRGB{30, 20, 10}));
    p.SetProperty("BUMPMAP_COL", "red");
    EXPECT_EQ(p.BUMPMAP_Col, (TRGB{0, 0, 0}));
    for (const char* yes : {"1", "true", "T", "tRuE"}) {
        p.SetProperty("WAVE_REFLECT", yes);
        EXPECT_TRUE(p.WAVE_Reflect) << yes;
        // This puts the flag back to false, so the next word in the list has to switch it on by
        // itself.
        p.SetProperty("WAVE_REFLECT", "yes");
        EXPECT_FALSE(p.WAVE_Reflect);
    }
    p.SetProperty("GAMMACORRECTION_VALUE", "bright");
    EXPECT_EQ(p.GAMMACORRECTION_Value, 0.0);
    p.SetProperty("LENS_REF", "?");
    EXPECT_EQ(p.LENS_Ref, 1.7);
    // The literal is split because a hex escape takes in every hex digit that follows: written as
    // one, \x022 would be a single escape and the 2 would be lost.
    p.SetProperty("SHARPEN_SIZE", "1\x02" "2");  // control characters are dropped from the value
    EXPECT_EQ(p.SHARPEN_Size, 12);

    // an unknown name or filter index changes nothing
    const TIPDialogParams before = p;
    p.SetProperty("NO_SUCH_FIELD", "5");
    p.SetProperty("USERFILTER_VALUES39", "5");
    EXPECT_EQ(p, before);
}

TEST(DialogParamsByName, SettingAnFftBoundEmptiesTheSelection) {
    TIPDialogParams p = Changed();
    p.SetProperty("FFT_LEFT", "10");
    EXPECT_EQ(p.FFT_Left(), 10);
    EXPECT_TRUE(p.FFT_Selection.empty());
    p.FFT_Selection = {1};
    p.SetProperty("fft_bottom", "none");
    // A bound that does not parse becomes 0, not the default -1.
    EXPECT_EQ(p.FFT_Bottom(), 0);
    EXPECT_TRUE(p.FFT_Selection.empty());
}

TEST(DialogParamsByName, DoublesUseAPointWhateverTheLocale) {
    testing_locale::TDecimalCommaLocale locale;
    ASSERT_TRUE(locale.Active()) << locale.Missing();
    TIPDialogParams p;
    EXPECT_EQ(p.GetProperty("LENS_REF"), "1.7");
    // A comma is accepted as the decimal sign on input, while output keeps the point. 2.5 and
    // -0.25 are exact in binary, so they can be compared for equality.
    p.SetProperty("LENS_REF", "2,5");
    EXPECT_EQ(p.LENS_Ref, 2.5);
    p.SetProperty("ROTATE_ANGLE", "-0.25");
    EXPECT_EQ(p.ROTATE_Angle, -0.25);
    EXPECT_EQ(p.GetProperty("ROTATE_ANGLE"), "-0.25");
}
