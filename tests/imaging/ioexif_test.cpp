/*
 * Checks how EXIF values are held and converted: numeric fields with a per-field "absent" value,
 * dates kept as text, and GPS positions kept as a reference letter with degrees, minutes and
 * seconds. Setters for tagged fields also maintain a list of present tags, which a table of
 * setters exercises field by field. Plain fields are assigned directly and leave that list alone,
 * while a reset returns both kinds to their absent values. The date and GPS accessors compute from
 * the plain fields at each call, so tests write a field and read the converted form, or the
 * reverse.
 */
#include "imaging/io/params/ioexif.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/datetime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace imaging;

namespace {

// Compares the count with 1 instead of looking for the tag, so a tag listed twice fails just like
// a missing one.
bool HasTag(const TIOExifParams& p, int32_t tag) {
    return std::count(p.EXIF_Tags().begin(), p.EXIF_Tags().end(), tag) == 1;
}

struct TaggedField {
    const char* name;
    int32_t tag;
    // Takes a double for every field so that one table serves all setters; the integer ones cast
    // it back, which loses nothing for the whole numbers used with them.
    std::function<void(TIOExifParams&, double)> set;
    // Not the same for all fields: -1 for most, 0 for the compressed bits and the two image sizes,
    // -1000 for brightness, exposure bias and maximum aperture.
    double absent;
    // Often picked to collide with another field's absent value: -1 counts as present where absent
    // is 0 or -1000, and 0 counts as present where absent is -1. A setter comparing with the wrong
    // absent value fails on these.
    double present;
};

const std::vector<TaggedField>& TaggedFields() {
    static const std::vector<TaggedField> fields = {
        {"ExposureTime", 0x829A, [](TIOExifParams& p, double v) { p.SetEXIF_ExposureTime(v); }, -1, 0.004},
        {"FNumber", 0x829D, [](TIOExifParams& p, double v) { p.SetEXIF_FNumber(v); }, -1, 2.8},
        {"ExposureProgram", 0x8822, [](TIOExifParams& p, double v) { p.SetEXIF_ExposureProgram(int32_t(v)); }, -1, 2},
        {"CompressedBitsPerPixel", 0x9102, [](TIOExifParams& p, double v) { p.SetEXIF_CompressedBitsPerPixel(v); }, 0,
         -1},
        {"ShutterSpeedValue", 0x9201, [](TIOExifParams& p, double v) { p.SetEXIF_ShutterSpeedValue(v); }, -1, 0},
        {"ApertureValue", 0x9202, [](TIOExifParams& p, double v) { p.SetEXIF_ApertureValue(v); }, -1, 3},
        {"BrightnessValue", 0x9203, [](TIOExifParams& p, double v) { p.SetEXIF_BrightnessValue(v); }, -1000, -1},
        {"ExposureBiasValue", 0x9204, [](TIOExifParams& p, double v) { p.SetEXIF_ExposureBiasValue(v); }, -1000, 0},
        {"MaxApertureValue", 0x9205, [](TIOExifParams& p, double v) { p.SetEXIF_MaxApertureValue(v); }, -1000, 1.5},
        {"SubjectDistance", 0x9206, [](TIOExifParams& p, double v) { p.SetEXIF_SubjectDistance(v); }, -1, 10},
        {"MeteringMode", 0x9207, [](TIOExifParams& p, double v) { p.SetEXIF_MeteringMode(int32_t(v)); }, -1, 5},
        {"LightSource", 0x9208, [](TIOExifParams& p, double v) { p.SetEXIF_LightSource(int32_t(v)); }, -1, 0},
        {"Flash", 0x9209, [](TIOExifParams& p, double v) { p.SetEXIF_Flash(int32_t(v)); }, -1, 16},
        {"FocalLength", 0x920A, [](TIOExifParams& p, double v) { p.SetEXIF_FocalLength(v); }, -1, 35},
        {"ColorSpace", 0xA001, [](TIOExifParams& p, double v) { p.SetEXIF_ColorSpace(int32_t(v)); }, -1, 1},
        {"ExifImageWidth", 0xA002, [](TIOExifParams& p, double v) { p.SetEXIF_ExifImageWidth(int32_t(v)); }, 0, 640},
        {"ExifImageHeight", 0xA003, [](TIOExifParams& p, double v) { p.SetEXIF_ExifImageHeight(int32_t(v)); }, 0, -1},
        {"FocalPlaneXResolution", 0xA20E, [](TIOExifParams& p, double v) { p.SetEXIF_FocalPlaneXResolution(v); }, -1,
         100},
        {"FocalPlaneYResolution", 0xA20F, [](TIOExifParams& p, double v) { p.SetEXIF_FocalPlaneYResolution(v); }, -1,
         100},
        {"FocalPlaneResolutionUnit", 0xA210,
         [](TIOExifParams& p, double v) { p.SetEXIF_FocalPlaneResolutionUnit(int32_t(v)); }, -1, 2},
        {"ExposureIndex", 0xA215, [](TIOExifParams& p, double v) { p.SetEXIF_ExposureIndex(v); }, -1, 100},
        {"SensingMethod", 0xA217, [](TIOExifParams& p, double v) { p.SetEXIF_SensingMethod(int32_t(v)); }, -1, 2},
        {"FileSource", 0xA300, [](TIOExifParams& p, double v) { p.SetEXIF_FileSource(int32_t(v)); }, -1, 3},
        {"SceneType", 0xA301, [](TIOExifParams& p, double v) { p.SetEXIF_SceneType(int32_t(v)); }, -1, 1},
    };
    return fields;
}

} // namespace

TEST(TIOExifParams, TaggedSettersKeepThePresentTagList) {
    for (const TaggedField& f : TaggedFields()) {
        SCOPED_TRACE(f.name);
        // A new object per field, so the size checks below also show that a setter adds no tag but
        // its own.
        TIOExifParams p;
        f.set(p, f.present);
        f.set(p, f.present);
        EXPECT_TRUE(HasTag(p, f.tag)) << "added once however often it is set";
        EXPECT_EQ(p.EXIF_Tags().size(), 1u);
        f.set(p, f.absent);
        EXPECT_TRUE(p.EXIF_Tags().empty()) << "the absent value removes it";
        // Setting the absent value again, with no tag left to remove, must do no harm.
        f.set(p, f.absent);
        EXPECT_TRUE(p.EXIF_Tags().empty());
    }
}

TEST(TIOExifParams, AbsentValuesAfterReset) {
    // Filled through both routes, two setters and several plain fields, so the reset is shown to
    // clear more than the fields in the tag list.
    TIOParamsVals p;
    p.SetEXIF_FNumber(2.8);
    p.SetEXIF_ExifImageWidth(640);
    p.EXIF_ISOSpeedRatings = {100, 200};
    p.EXIF_WhitePoint = {0.3, 0.3};
    p.EXIF_XPRating = 4;
    p.EXIF_UserComment = "ünïcode";
    p.EXIF_GPSDestLongitudeRef = "W";
    p.EXIF_HasEXIFData = true;
    EXPECT_EQ(p.EXIF_Tags().size(), 2u) << "plain fields do not touch the list";
    p.ResetEXIF();
    EXPECT_FALSE(p.EXIF_HasEXIFData);
    EXPECT_TRUE(p.EXIF_Tags().empty());
    // The three different absent values, -1, -1000 and 0, are each checked once, so a reset that
    // wrote one number everywhere would fail.
    EXPECT_DOUBLE_EQ(p.EXIF_FNumber(), -1);
    EXPECT_DOUBLE_EQ(p.EXIF_BrightnessValue(), -1000);
    EXPECT_DOUBLE_EQ(p.EXIF_CompressedBitsPerPixel(), 0);
    EXPECT_EQ(p.EXIF_ExifImageWidth(), 0);
    EXPECT_EQ(p.EXIF_ISOSpeedRatings, (std::array<int32_t, 2>{0, 0}));
    EXPECT_EQ(p.EXIF_WhitePoint, (std::array<double, 2>{-1, -1}));
    EXPECT_EQ(p.EXIF_ReferenceBlackWhite[5], -1);
    EXPECT_EQ(p.EXIF_YCbCrPositioning, -1);
    EXPECT_EQ(p.EXIF_XPRating, -1);
    EXPECT_EQ(p.EXIF_UserComment, "");
    EXPECT_EQ(p.EXIF_GPSDestLongitudeRef, "");
}

TEST(TIOExifParams, DatesAsDateTime) {
    // Date and time are encoded apart and added, as a date-time is a day number whose fraction is
    // the time of day.
    const platform::TDateTime moment =
        *platform::TryEncodeDate(2014, 8, 26) + *platform::TryEncodeTime(13, 45, 10);
    struct Case {
        const char* text;
        platform::TDateTime expected;
    };
    const Case cases[] = {
        {"2014:08:26 13:45:10", moment},
        {"  2014:08:26 13:45:10 ", moment},
        {"", 0},
        {"0000:00:00 00:00:00", 0},
        {"not a date", 0},
        {"2014:13:26 13:45:10", 0},  // month 13
        {"2014:02:30 13:45:10", 0},  // 30 February
        {"2014:08:26 24:00:00", 0},
        {"2014:08:26", 0},           // no time
    };
    for (const Case& c : cases) {
        TIOExifParams p;
        // The text is stored as given; parsing happens in the getter, which answers 0 for anything
        // it cannot read and ignores blanks around a valid text.
        p.EXIF_DateTimeOriginal = c.text;
        EXPECT_DOUBLE_EQ(p.EXIF_DateTimeOriginal2(), c.expected) << '"' << c.text << '"';
    }

    TIOExifParams p;
    p.SetEXIF_DateTime2(moment);
    EXPECT_EQ(p.EXIF_DateTime, "2014:08:26 13:45:10");
    // The year is padded to four digits, and a date without a time part is written as midnight.
    p.SetEXIF_DateTimeDigitized2(*platform::TryEncodeDate(987, 1, 2));
    EXPECT_EQ(p.EXIF_DateTimeDigitized, "0987:01:02 00:00:00");
    // 0 stands for "no date" in this direction too, so it clears the text instead of writing the
    // calendar day numbered 0.
    p.SetEXIF_DateTime2(0);
    EXPECT_EQ(p.EXIF_DateTime, "");
}

TEST(TIOExifParams, GpsDecimalDegrees) {
    TIOExifParams p;
    // The sign goes into the letter and the numbers stay positive: -33.5 becomes S, 33 degrees and
    // 0.5 x 60 = 30 minutes. The getter joins them again.
    p.SetEXIF_GPSLatitude(-33.5);
    EXPECT_EQ(p.EXIF_GPSLatitudeRef, "S");
    EXPECT_DOUBLE_EQ(p.EXIF_GPSLatitudeDegrees, 33);
    EXPECT_DOUBLE_EQ(p.EXIF_GPSLatitudeMinutes, 30);
    EXPECT_DOUBLE_EQ(p.EXIF_GPSLatitudeSeconds, 0);
    EXPECT_DOUBLE_EQ(p.EXIF_GPSLatitude(), -33.5);

    p.SetEXIF_GPSLongitude(2.2945);
    EXPECT_EQ(p.EXIF_GPSLongitudeRef, "E");
    // Compared with a tolerance because the value passes through degrees, minutes and seconds:
    // 2.2945 splits into 2, 17 and about 40.2.
    EXPECT_NEAR(p.EXIF_GPSLongitude(), 2.2945, 1e-12);
    p.SetEXIF_GPSLongitude(-0.1278);
    EXPECT_EQ(p.EXIF_GPSLongitudeRef, "W");
    EXPECT_NEAR(p.EXIF_GPSLongitude(), -0.1278, 1e-12);

    p.EXIF_GPSLatitudeRef = "s";
    EXPECT_GT(p.EXIF_GPSLatitude(), 0) << "only the exact letters S and W are negative";
}

TEST(TIOExifParams, GpsDisplayText) {
    struct Case {
        const char* ref;
        double d, m, s;
        const char* expected;
    };
    // Fractions move down, so 51.5 minutes print as 51' 30", and seconds keep at most two
    // decimals. The reference is trimmed and put in upper case. With an empty reference, zero
    // degrees give no text even if minutes are set, while 10 degrees still print, ending in a
    // blank. With a reference, zeros are a real position.
    const Case cases[] = {
        {"n", 48, 51.5, 0, "48\xC2\xB0 51' 30\" N"},
        {" W\0", 2, 17, 40.2, "2\xC2\xB0 17' 40.2\" W"},
        {"S", 33, 52, 12.346, "33\xC2\xB0 52' 12.35\" S"},
        {"", 10, 0, 0, "10\xC2\xB0 0' 0\" "},
        {"", 0, 5, 0, ""},
        {"N", 0, 0, 0, "0\xC2\xB0 0' 0\" N"},
    };
    for (const Case& c : cases) {
        TIOExifParams p;
        p.EXIF_GPSLatitudeRef = c.ref;
        p.EXIF_GPSLatitudeDegrees = c.d;
        p.EXIF_GPSLatitudeMinutes = c.m;
        p.EXIF_GPSLatitudeSeconds = c.s;
        EXPECT_EQ(p.EXIF_GPSLatitude_Str(), c.expected) << c.ref << ' ' << c.d << ' ' << c.m << ' ' << c.s;
        // The same letter is used for both axes: the text repeats the reference without checking
        // that it suits latitude or longitude.
        p.EXIF_GPSLongitudeRef = c.ref;
        p.EXIF_GPSLongitudeDegrees = c.d;
        p.EXIF_GPSLongitudeMinutes = c.m;
        p.EXIF_GPSLongitudeSeconds = c.s;
        EXPECT_EQ(p.EXIF_GPSLongitude_Str(), c.expected);
    }
    TIOExifParams p;
    // The explicit length keeps the NUL in the string; built from the bare literal it would stop
    // after the N.
    p.EXIF_GPSLatitudeRef = std::string("N\0", 2);
    p.EXIF_GPSLatitudeDegrees = 1;
    EXPECT_EQ(p.EXIF_GPSLatitude_Str(), "1\xC2\xB0 0' 0\" N") << "a final NUL of the reference is dropped";
}

TEST(TIOExifParams, AdjustGpsCoordinatesNormalisesRecordedPositionsOnly) {
    TIOExifParams p;
    p.EXIF_GPSLatitudeRef = "N";
    p.EXIF_GPSLatitudeDegrees = 10;
    // 75 minutes carry over: 10 degrees 75 minutes become 11 degrees 15 minutes. Below, 7.5
    // degrees split into 7 and 30 minutes, and 7200 seconds become 2 degrees.
    p.EXIF_GPSLatitudeMinutes = 75;
    p.EXIF_GPSLongitudeRef = "x";
    p.EXIF_GPSLongitudeDegrees = 7.5;
    p.EXIF_GPSDestLongitudeRef = "W";
    p.EXIF_GPSDestLongitudeSeconds = 7200;
    p.AdjustGPSCoordinates();
    EXPECT_EQ(p.EXIF_GPSLatitudeRef, "N");
    EXPECT_NEAR(p.EXIF_GPSLatitudeDegrees, 11, 1e-9);
    EXPECT_NEAR(p.EXIF_GPSLatitudeMinutes, 15, 1e-9);
    // Looser than the checks above, since an error in the degrees is multiplied by 3600 when it
    // reaches the seconds.
    EXPECT_NEAR(p.EXIF_GPSLatitudeSeconds, 0, 1e-6);
    EXPECT_EQ(p.EXIF_GPSLongitudeRef, "E") << "an unknown reference becomes one of the two letters";
    EXPECT_DOUBLE_EQ(p.EXIF_GPSLongitudeDegrees, 7);
    EXPECT_DOUBLE_EQ(p.EXIF_GPSLongitudeMinutes, 30);
    EXPECT_EQ(p.EXIF_GPSDestLongitudeRef, "W") << "each destination reference is its own field";
    EXPECT_NEAR(p.EXIF_GPSDestLongitudeDegrees, 2, 1e-9);
    EXPECT_EQ(p.EXIF_GPSDestLatitudeRef, "") << "an unrecorded destination stays absent";

    // A GPS block without a fix: no reference, no numbers. It must not turn into 0° N 0° E.
    TIOExifParams noFix;
    // A version number alone does not count as a recorded position.
    noFix.EXIF_GPSVersionID = "2.2.0.0";
    noFix.AdjustGPSCoordinates();
    EXPECT_EQ(noFix.EXIF_GPSLatitudeRef, "");
    EXPECT_EQ(noFix.EXIF_GPSLongitudeRef, "");
    EXPECT_EQ(noFix.EXIF_GPSDestLatitudeRef, "");
    EXPECT_EQ(noFix.EXIF_GPSDestLongitudeRef, "");
    EXPECT_EQ(noFix.EXIF_GPSLatitude_Str(), "");
    EXPECT_EQ(noFix.EXIF_GPSLongitude_Str(), "");
}
