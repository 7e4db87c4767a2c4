#pragma once
// The Exif, GPS and Windows "XP" fields of a parameter record. A tag that a file does not carry is
// not flagged: its field holds the tag's absent value (empty text, or the number named below), which
// ResetEXIFFields stores and readers overwrite.
//
// Text is UTF-8 where the file said which characters it holds (user comment, the XP texts); other text
// keeps the file's bytes. Most fields are plain; the exposure fields that carry a tag id keep the list
// of present tags (EXIF_Tags) in step through their setters, since the Exif writer consults it.
//
// The thumbnail, the orientation and the resolution are linked with other fields of the record and
// live in TIOParamsVals (ioparams.h).
#include "platform/rtl/datetime.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace imaging {

// An Exif date text "YYYY:MM:DD hh:mm:ss" as TDateTime; 0 for empty text, "0000:00:00 00:00:00" and
// anything that is not a valid date.
platform::TDateTime IEEXIFDateTimeToDateTime(const std::string& Text);
// The Exif date text of Value; empty text for 0.
std::string IEDateTimeToEXIFDateTime(platform::TDateTime Value);

class TIOExifParams {
public:
    // ---- General and image fields (absent: empty text) ------------------------------------------
    bool EXIF_HasEXIFData = false;  // a reader found an Exif block
    std::string EXIF_ImageDescription, EXIF_Make, EXIF_Model, EXIF_Software, EXIF_Artist, EXIF_Copyright;
    // "YYYY:MM:DD hh:mm:ss"; also as TDateTime through the ...2 accessors below.
    std::string EXIF_DateTime, EXIF_DateTimeOriginal, EXIF_DateTimeDigitized;
    int32_t EXIF_ResolutionUnit = 0;
    std::array<double, 2> EXIF_WhitePoint{-1, -1};
    std::array<double, 6> EXIF_PrimaryChromaticities{-1, -1, -1, -1, -1, -1};
    std::array<double, 3> EXIF_YCbCrCoefficients{-1, -1, -1};
    int32_t EXIF_YCbCrPositioning = -1;
    std::array<double, 6> EXIF_ReferenceBlackWhite{-1, -1, -1, -1, -1, -1};
    std::string EXIF_ExifVersion, EXIF_FlashPixVersion;
    std::string EXIF_SubsecTime, EXIF_SubsecTimeOriginal, EXIF_SubsecTimeDigitized;
    std::string EXIF_RelatedSoundFile, EXIF_ImageUniqueID;
    std::string EXIF_UserComment;      // UTF-8
    std::string EXIF_UserCommentCode;  // the character-code prefix of the user comment
    std::string EXIF_InteropIndex, EXIF_InteropVersion;

    // ---- Exposure fields without a tag id (plain) --------------------------------------------------
    std::array<int32_t, 2> EXIF_ISOSpeedRatings{0, 0};
    int32_t EXIF_ExposureMode = -1, EXIF_WhiteBalance = -1;
    double EXIF_DigitalZoomRatio = -1;
    int32_t EXIF_FocalLengthIn35mmFilm = -1, EXIF_SceneCaptureType = -1, EXIF_GainControl = -1, EXIF_Contrast = -1,
            EXIF_Saturation = -1, EXIF_Sharpness = -1, EXIF_SubjectDistanceRange = -1;

    // ---- Windows fields (UTF-8) ----------------------------------------------------------------------
    int32_t EXIF_XPRating = -1;
    std::string EXIF_XPTitle, EXIF_XPComment, EXIF_XPAuthor, EXIF_XPKeywords, EXIF_XPSubject;

    // ---- GPS fields (absent: empty text, 0) --------------------------------------------------------
    std::string EXIF_GPSVersionID;
    std::string EXIF_GPSLatitudeRef;  // "N" or "S"
    double EXIF_GPSLatitudeDegrees = 0, EXIF_GPSLatitudeMinutes = 0, EXIF_GPSLatitudeSeconds = 0;
    std::string EXIF_GPSLongitudeRef;  // "E" or "W"
    double EXIF_GPSLongitudeDegrees = 0, EXIF_GPSLongitudeMinutes = 0, EXIF_GPSLongitudeSeconds = 0;
    std::string EXIF_GPSAltitudeRef;
    double EXIF_GPSAltitude = 0;
    double EXIF_GPSTimeStampHour = 0, EXIF_GPSTimeStampMinute = 0, EXIF_GPSTimeStampSecond = 0;
    std::string EXIF_GPSSatellites, EXIF_GPSStatus, EXIF_GPSMeasureMode;
    double EXIF_GPSDOP = 0;
    std::string EXIF_GPSSpeedRef;
    double EXIF_GPSSpeed = 0;
    std::string EXIF_GPSTrackRef;
    double EXIF_GPSTrack = 0;
    std::string EXIF_GPSImgDirectionRef;
    double EXIF_GPSImgDirection = 0;
    std::string EXIF_GPSMapDatum;
    std::string EXIF_GPSDestLatitudeRef;
    double EXIF_GPSDestLatitudeDegrees = 0, EXIF_GPSDestLatitudeMinutes = 0, EXIF_GPSDestLatitudeSeconds = 0;
    std::string EXIF_GPSDestLongitudeRef;
    double EXIF_GPSDestLongitudeDegrees = 0, EXIF_GPSDestLongitudeMinutes = 0, EXIF_GPSDestLongitudeSeconds = 0;
    std::string EXIF_GPSDestBearingRef;
    double EXIF_GPSDestBearing = 0;
    std::string EXIF_GPSDestDistanceRef;
    double EXIF_GPSDestDistance = 0;
    std::string EXIF_GPSDateStamp;

    // ---- Exposure fields with a tag id -------------------------------------------------------------
    // Each setter adds its tag id to EXIF_Tags when the value differs from the absent value (shown
    // after the name) and removes it when equal; values are compared exactly.
    double EXIF_ExposureTime() const { return fExposureTime; }  // -1, 0x829A
    void SetEXIF_ExposureTime(double Value);
    double EXIF_FNumber() const { return fFNumber; }  // -1, 0x829D
    void SetEXIF_FNumber(double Value);
    int32_t EXIF_ExposureProgram() const { return fExposureProgram; }  // -1, 0x8822
    void SetEXIF_ExposureProgram(int32_t Value);
    double EXIF_CompressedBitsPerPixel() const { return fCompressedBitsPerPixel; }  // 0, 0x9102
    void SetEXIF_CompressedBitsPerPixel(double Value);
    double EXIF_ShutterSpeedValue() const { return fShutterSpeedValue; }  // -1, 0x9201
    void SetEXIF_ShutterSpeedValue(double Value);
    double EXIF_ApertureValue() const { return fApertureValue; }  // -1, 0x9202
    void SetEXIF_ApertureValue(double Value);
    double EXIF_BrightnessValue() const { return fBrightnessValue; }  // -1000, 0x9203
    void SetEXIF_BrightnessValue(double Value);
    double EXIF_ExposureBiasValue() const { return fExposureBiasValue; }  // -1000, 0x9204
    void SetEXIF_ExposureBiasValue(double Value);
    double EXIF_MaxApertureValue() const { return fMaxApertureValue; }  // -1000, 0x9205
    void SetEXIF_MaxApertureValue(double Value);
    double EXIF_SubjectDistance() const { return fSubjectDistance; }  // -1, 0x9206
    void SetEXIF_SubjectDistance(double Value);
    int32_t EXIF_MeteringMode() const { return fMeteringMode; }  // -1, 0x9207
    void SetEXIF_MeteringMode(int32_t Value);
    int32_t EXIF_LightSource() const { return fLightSource; }  // -1, 0x9208
    void SetEXIF_LightSource(int32_t Value);
    int32_t EXIF_Flash() const { return fFlash; }  // -1, 0x9209
    void SetEXIF_Flash(int32_t Value);
    double EXIF_FocalLength() const { return fFocalLength; }  // -1, 0x920A
    void SetEXIF_FocalLength(double Value);
    int32_t EXIF_ColorSpace() const { return fColorSpace; }  // -1, 0xA001
    void SetEXIF_ColorSpace(int32_t Value);
    int32_t EXIF_ExifImageWidth() const { return fExifImageWidth; }  // 0, 0xA002
    void SetEXIF_ExifImageWidth(int32_t Value);
    int32_t EXIF_ExifImageHeight() const { return fExifImageHeight; }  // 0, 0xA003
    void SetEXIF_ExifImageHeight(int32_t Value);
    double EXIF_FocalPlaneXResolution() const { return fFocalPlaneXResolution; }  // -1, 0xA20E
    void SetEXIF_FocalPlaneXResolution(double Value);
    double EXIF_FocalPlaneYResolution() const { return fFocalPlaneYResolution; }  // -1, 0xA20F
    void SetEXIF_FocalPlaneYResolution(double Value);
    int32_t EXIF_FocalPlaneResolutionUnit() const { return fFocalPlaneResolutionUnit; }  // -1, 0xA210
    void SetEXIF_FocalPlaneResolutionUnit(int32_t Value);
    double EXIF_ExposureIndex() const { return fExposureIndex; }  // -1, 0xA215
    void SetEXIF_ExposureIndex(double Value);
    int32_t EXIF_SensingMethod() const { return fSensingMethod; }  // -1, 0xA217
    void SetEXIF_SensingMethod(int32_t Value);
    int32_t EXIF_FileSource() const { return fFileSource; }  // -1, 0xA300
    void SetEXIF_FileSource(int32_t Value);
    int32_t EXIF_SceneType() const { return fSceneType; }  // -1, 0xA301
    void SetEXIF_SceneType(int32_t Value);

    // The ids of the tags above whose fields hold a value, in the order they were set.
    const std::vector<int32_t>& EXIF_Tags() const { return fTags; }

    // ---- Dates as TDateTime ------------------------------------------------------------------------
    // Empty text, "0000:00:00 00:00:00" and text that is no valid date read as 0; writing 0 stores
    // empty text, anything else "YYYY:MM:DD hh:mm:ss".
    platform::TDateTime EXIF_DateTime2() const { return IEEXIFDateTimeToDateTime(EXIF_DateTime); }
    void SetEXIF_DateTime2(platform::TDateTime Value) { EXIF_DateTime = IEDateTimeToEXIFDateTime(Value); }
    platform::TDateTime EXIF_DateTimeOriginal2() const { return IEEXIFDateTimeToDateTime(EXIF_DateTimeOriginal); }
    void SetEXIF_DateTimeOriginal2(platform::TDateTime Value) { EXIF_DateTimeOriginal = IEDateTimeToEXIFDateTime(Value); }
    platform::TDateTime EXIF_DateTimeDigitized2() const { return IEEXIFDateTimeToDateTime(EXIF_DateTimeDigitized); }
    void SetEXIF_DateTimeDigitized2(platform::TDateTime Value) {
        EXIF_DateTimeDigitized = IEDateTimeToEXIFDateTime(Value);
    }

    // ---- GPS positions -----------------------------------------------------------------------------
    // Signed decimal degrees: negative when the reference is exactly "S" (latitude) or "W" (longitude).
    double EXIF_GPSLatitude() const;
    void SetEXIF_GPSLatitude(double Value);  // reference "S" below 0, else "N"; degrees, minutes, seconds
    double EXIF_GPSLongitude() const;
    void SetEXIF_GPSLongitude(double Value);  // reference "W" below 0, else "E"
    // Display text such as 48° 51' 30" N; empty when degrees are 0 and there is no reference.
    std::string EXIF_GPSLatitude_Str() const;
    std::string EXIF_GPSLongitude_Str() const;
    // Brings the four positions (latitude, longitude and the destination ones) into the normal form:
    // minutes and seconds below 60, one of the two reference letters. A position with no reference and
    // all numbers 0 is not in the file and stays absent (it does not become 0° N / 0° E).
    void AdjustGPSCoordinates();

protected:
    // Every field above to its absent value and EXIF_Tags emptied (step 2 of ResetEXIF).
    void ResetEXIFFields() { *this = TIOExifParams(); }

private:
    void KeepTag(int32_t TagId, bool Present);
    template <typename T>
    void SetTagged(T& Field, T Value, T Absent, int32_t TagId) {
        Field = Value;
        KeepTag(TagId, Value != Absent);
    }

    double fExposureTime = -1, fFNumber = -1;
    int32_t fExposureProgram = -1;
    double fCompressedBitsPerPixel = 0, fShutterSpeedValue = -1, fApertureValue = -1;
    double fBrightnessValue = -1000, fExposureBiasValue = -1000, fMaxApertureValue = -1000;
    double fSubjectDistance = -1;
    int32_t fMeteringMode = -1, fLightSource = -1, fFlash = -1;
    double fFocalLength = -1;
    int32_t fColorSpace = -1, fExifImageWidth = 0, fExifImageHeight = 0;
    double fFocalPlaneXResolution = -1, fFocalPlaneYResolution = -1;
    int32_t fFocalPlaneResolutionUnit = -1;
    double fExposureIndex = -1;
    int32_t fSensingMethod = -1, fFileSource = -1, fSceneType = -1;
    std::vector<int32_t> fTags;
};

} // namespace imaging
