/*
 * Converts Exif date text to and from date values, passes tagged exposure values on with their tag
 * numbers, and turns GPS positions between decimal degrees, separate fields and display text. The
 * GPS fields of the record are the only store for a position: the decimal getters and the text are
 * worked out from them at each call, and the decimal setters hand the same fields to the
 * conversion to be rewritten. AdjustGPSCoordinates runs that conversion both ways over the four
 * positions, own and destination.
 */
#include "imaging/io/params/ioexif.h"

#include "imaging/container/ieconvert.h"
#include "imaging/container/iestrutils.h"
#include "platform/rtl/arith.h"
#include "platform/rtl/numformat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

namespace imaging {

// ---- Dates ---------------------------------------------------------------------------------------

platform::TDateTime IEEXIFDateTimeToDateTime(const std::string& Text) {
    const std::string s = IETrimA(Text);
    if (s.empty() || s == "0000:00:00 00:00:00") return 0;
    // Characters 1-4, 6-7, 9-10, 12-13, 15-16 and 18-19 (counting from 1); the separators are not checked.
    const auto part = [&s](size_t from, size_t count) -> std::optional<int32_t> {
        // substr throws when its start lies beyond the end, so short text has to be caught here. A
        // count running past the end is merely cut.
        if (from >= s.size()) return std::nullopt;
        return platform::ParseInt32(std::string_view(s).substr(from, count));
    };
    // Offsets count from 0: in "2024:03:15 10:20:30" the year is at 0, the month at 5, the day at
    // 8, the hour at 11, the minute at 14 and the second at 17. A date without a time therefore
    // fails as a whole and gives 0.
    const auto year = part(0, 4), month = part(5, 2), day = part(8, 2);
    const auto hour = part(11, 2), minute = part(14, 2), second = part(17, 2);
    if (!year || !month || !day || !hour || !minute || !second) return 0;
    const auto date = platform::TryEncodeDate(*year, *month, *day);
    const auto time = platform::TryEncodeTime(*hour, *minute, *second);
    if (!date || !time) return 0;
    // The day number and the fraction of a day add up to one value.
    return *date + *time;
}

std::string IEDateTimeToEXIFDateTime(platform::TDateTime Value) {
    // 0 means "no date" in both directions, matching what the parser returns for empty or
    // unreadable text.
    if (Value == 0) return {};
    const platform::DateParts d = platform::DecodeDate(Value);
    const platform::TimeParts t = platform::DecodeTime(Value);
    char text[64];
    std::snprintf(text, sizeof text, "%04d:%02d:%02d %02d:%02d:%02d", d.year, d.month, d.day, t.hour, t.minute,
                  t.second);
    return text;
}

// ---- Tagged exposure fields ----------------------------------------------------------------------

void TIOExifParams::KeepTag(int32_t TagId, bool Present) {
    // Keeps a tag number in the list at most once, so setting a field repeatedly adds no
    // duplicates. New numbers go to the end, which leaves the list in the order of first setting.
    const auto it = std::find(fTags.begin(), fTags.end(), TagId);
    if (Present && it == fTags.end()) fTags.push_back(TagId);
    // The two conditions exclude each other, so the iterator is not used again after push_back,
    // which could have invalidated it.
    if (!Present && it != fTags.end()) fTags.erase(it);
}

// clang-format off
void TIOExifParams::SetEXIF_ExposureTime(double Value) { SetTagged(fExposureTime, Value, -1.0, 0x829A); }
// The tag number must be the Exif number of the same field, since the list knows a field by
// nothing else. The argument before it is that field's own marker value, and it differs between
// the setters.
void TIOExifParams::SetEXIF_FNumber(double Value) { SetTagged(fFNumber, Value, -1.0, 0x829D); }
void TIOExifParams::SetEXIF_ExposureProgram(int32_t Value) { SetTagged(fExposureProgram, Value, -1, 0x8822); }
void TIOExifParams::SetEXIF_CompressedBitsPerPixel(double Value) { SetTagged(fCompressedBitsPerPixel, Value, 0.0, 0x9102); }
void TIOExifParams::SetEXIF_ShutterSpeedValue(double Value) { SetTagged(fShutterSpeedValue, Value, -1.0, 0x9201); }
void TIOExifParams::SetEXIF_ApertureValue(double Value) { SetTagged(fApertureValue, Value, -1.0, 0x9202); }
// Brightness and exposure bias can be negative in Exif, where -1 is an ordinary reading, so the
// marker here is -1000.
void TIOExifParams::SetEXIF_BrightnessValue(double Value) { SetTagged(fBrightnessValue, Value, -1000.0, 0x9203); }
void TIOExifParams::SetEXIF_ExposureBiasValue(double Value) { SetTagged(fExposureBiasValue, Value, -1000.0, 0x9204); }
void TIOExifParams::SetEXIF_MaxApertureValue(double Value) { SetTagged(fMaxApertureValue, Value, -1000.0, 0x9205); }
void TIOExifParams::SetEXIF_SubjectDistance(double Value) { SetTagged(fSubjectDistance, Value, -1.0, 0x9206); }
void TIOExifParams::SetEXIF_MeteringMode(int32_t Value) { SetTagged(fMeteringMode, Value, -1, 0x9207); }
void TIOExifParams::SetEXIF_LightSource(int32_t Value) { SetTagged(fLightSource, Value, -1, 0x9208); }
void TIOExifParams::SetEXIF_Flash(int32_t Value) { SetTagged(fFlash, Value, -1, 0x9209); }
void TIOExifParams::SetEXIF_FocalLength(double Value) { SetTagged(fFocalLength, Value, -1.0, 0x920A); }
void TIOExifParams::SetEXIF_ColorSpace(int32_t Value) { SetTagged(fColorSpace, Value, -1, 0xA001); }
// Image dimensions use 0 as the marker, unlike the -1 of the other integer fields.
void TIOExifParams::SetEXIF_ExifImageWidth(int32_t Value) { SetTagged(fExifImageWidth, Value, 0, 0xA002); }
void TIOExifParams::SetEXIF_ExifImageHeight(int32_t Value) { SetTagged(fExifImageHeight, Value, 0, 0xA003); }
void TIOExifParams::SetEXIF_FocalPlaneXResolution(double Value) { SetTagged(fFocalPlaneXResolution, Value, -1.0, 0xA20E); }
void TIOExifParams::SetEXIF_FocalPlaneYResolution(double Value) { SetTagged(fFocalPlaneYResolution, Value, -1.0, 0xA20F); }
void TIOExifParams::SetEXIF_FocalPlaneResolutionUnit(int32_t Value) { SetTagged(fFocalPlaneResolutionUnit, Value, -1, 0xA210); }
void TIOExifParams::SetEXIF_ExposureIndex(double Value) { SetTagged(fExposureIndex, Value, -1.0, 0xA215); }
void TIOExifParams::SetEXIF_SensingMethod(int32_t Value) { SetTagged(fSensingMethod, Value, -1, 0xA217); }
void TIOExifParams::SetEXIF_FileSource(int32_t Value) { SetTagged(fFileSource, Value, -1, 0xA300); }
void TIOExifParams::SetEXIF_SceneType(int32_t Value) { SetTagged(fSceneType, Value, -1, 0xA301); }
// clang-format on

// ---- GPS positions -------------------------------------------------------------------------------

namespace {

// One position of the record: reference letter and degrees, minutes, seconds.
struct TGPSPosition {
    // These are references into the record, so SetValue changes the record itself, and a position
    // must not outlive it.
    std::string& Ref;
    double& Degrees;
    double& Minutes;
    double& Seconds;
    const char* RefPair;  // negative letter first

    double Value() const { return IEDMSToDegrees(Ref, Degrees, Minutes, Seconds); }
    void SetValue(double x) { IEDegreesToDMS(RefPair, x, Degrees, Minutes, Seconds, Ref); }
};

// The reference as it is shown: blanks around and a final NUL dropped.
std::string CleanRef(const std::string& Ref) {
    std::string s = IETrimA(Ref);
    if (!s.empty() && s.back() == '\0') s.pop_back();
    // The second trim removes blanks that stood before the NUL: "N", a blank and a NUL come out as
    // "N".
    return IETrimA(s);
}

// Seconds with at most two decimals and no trailing zeros: 30.00 -> "30", 12.50 -> "12.5".
std::string FormatSeconds(double Seconds) {
    std::string s = platform::FormatFixed(Seconds, 2);
    // Without a decimal point the zeros belong to the number, and stripping them would turn "30"
    // into "3".
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0') s.pop_back();
        // The point stops the zero loop, so "100.00" becomes "100." and then "100".
        if (!s.empty() && s.back() == '.') s.pop_back();
    }
    return s;
}

std::string PositionText(const std::string& Ref, double Degrees, double Minutes, double Seconds) {
    const std::string ref = CleanRef(Ref);
    // Zero degrees with a reference is a real position near the equator or the prime meridian and
    // is still shown; only without a reference does it give empty text.
    if (Degrees == 0 && ref.empty()) return {};
    // Some positions carry the seconds as a fraction of the minutes. With 12, 30.5, 0 and "n", the
    // fraction 0.5 gives 30 seconds, and the text reads 12° 30' 30" N. Seconds that are already
    // set take precedence.
    const double s = Seconds == 0 ? (Minutes - std::trunc(Minutes)) * 60 : Seconds;
    // The two escaped bytes are the degree sign in UTF-8, so the result is UTF-8 text. Minutes are
    // cut to whole ones because their fraction has moved into the seconds.
    return std::to_string(platform::Trunc(Degrees)) + "\xC2\xB0 " + std::to_string(platform::Trunc(Minutes)) + "' " +
           FormatSeconds(s) + "\" " + IEUpperCaseA(ref);
}

} // namespace

double TIOExifParams::EXIF_GPSLatitude() const {
    return IEDMSToDegrees(EXIF_GPSLatitudeRef, EXIF_GPSLatitudeDegrees, EXIF_GPSLatitudeMinutes,
                          EXIF_GPSLatitudeSeconds);
}

void TIOExifParams::SetEXIF_GPSLatitude(double Value) {
    // The letter for negative values comes first in the pair, so "SN" makes south negative;
    // swapping the letters would mirror the position.
    IEDegreesToDMS("SN", Value, EXIF_GPSLatitudeDegrees, EXIF_GPSLatitudeMinutes, EXIF_GPSLatitudeSeconds,
                   EXIF_GPSLatitudeRef);
}

double TIOExifParams::EXIF_GPSLongitude() const {
    return IEDMSToDegrees(EXIF_GPSLongitudeRef, EXIF_GPSLongitudeDegrees, EXIF_GPSLongitudeMinutes,
                          EXIF_GPSLongitudeSeconds);
}

void TIOExifParams::SetEXIF_GPSLongitude(double Value) {
    // West is the negative side here, hence "WE".
    IEDegreesToDMS("WE", Value, EXIF_GPSLongitudeDegrees, EXIF_GPSLongitudeMinutes, EXIF_GPSLongitudeSeconds,
                   EXIF_GPSLongitudeRef);
}

std::string TIOExifParams::EXIF_GPSLatitude_Str() const {
    return PositionText(EXIF_GPSLatitudeRef, EXIF_GPSLatitudeDegrees, EXIF_GPSLatitudeMinutes,
                        EXIF_GPSLatitudeSeconds);
}

std::string TIOExifParams::EXIF_GPSLongitude_Str() const {
    return PositionText(EXIF_GPSLongitudeRef, EXIF_GPSLongitudeDegrees, EXIF_GPSLongitudeMinutes,
                        EXIF_GPSLongitudeSeconds);
}

void TIOExifParams::AdjustGPSCoordinates() {
    // The initializers follow the member order of TGPSPosition: reference, degrees, minutes,
    // seconds, letter pair. Three neighbours are doubles, so a swapped pair would still compile.
    TGPSPosition positions[] = {
        {EXIF_GPSLatitudeRef, EXIF_GPSLatitudeDegrees, EXIF_GPSLatitudeMinutes, EXIF_GPSLatitudeSeconds, "SN"},
        {EXIF_GPSLongitudeRef, EXIF_GPSLongitudeDegrees, EXIF_GPSLongitudeMinutes, EXIF_GPSLongitudeSeconds, "WE"},
        {EXIF_GPSDestLatitudeRef, EXIF_GPSDestLatitudeDegrees, EXIF_GPSDestLatitudeMinutes,
         EXIF_GPSDestLatitudeSeconds, "SN"},
        {EXIF_GPSDestLongitudeRef, EXIF_GPSDestLongitudeDegrees, EXIF_GPSDestLongitudeMinutes,
         EXIF_GPSDestLongitudeSeconds, "WE"},
    };
    for (TGPSPosition& p : positions) {
        // A GPS block without a fix (common for phones) has no reference and zeros: giving it "N"/"E"
        // would make the Exif writer store a position at 0° N 0° E that the camera never recorded.
        const bool present = !CleanRef(p.Ref).empty() || p.Degrees != 0 || p.Minutes != 0 || p.Seconds != 0;
        // Value() is computed from the old fields before SetValue overwrites them. A position of
        // zeros with a reference, such as 0, 0, 0 and "N", counts as present and is rewritten too.
        if (present) p.SetValue(p.Value());
    }
}

} // namespace imaging
