#pragma once
// The Exif metadata of one image file: six sections (main directory, Exif sub-directory, interop,
// GPS, thumbnail directory, maker note), the embedded JPEG thumbnail, and the IPTC and XMP blocks that
// travel with them. Filled from a JPEG, PSD or TIFF file (camera raw files that are TIFF structures
// included), read through typed properties. The IPTC and XMP blocks stay unparsed until first used.
//
// One object belongs to one thread at a time; the maker-note registry is shared and only read.
#include "metadata/exif_makernote.h"
#include "metadata/exif_tag.h"
#include "metadata/exif_values.h"
#include "metadata/graphicupdate.h"
#include "metadata/iptcdata.h"
#include "metadata/jpegdraw.h"
#include "metadata/xmppacket.h"
#include "platform/rtl/streams.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace metadata {

enum class TJPEGMetaDataKind : uint8_t { mkExif = 1, mkIPTC = 2, mkXMP = 4 };

// The kinds of metadata found in the loaded source.
class TJPEGMetadataKinds {
public:
    bool Contains(TJPEGMetaDataKind k) const { return (fBits & static_cast<uint8_t>(k)) != 0; }
    void Include(TJPEGMetaDataKind k) { fBits |= static_cast<uint8_t>(k); }
    bool Empty() const { return fBits == 0; }
    void Clear() { fBits = 0; }

private:
    uint8_t fBits = 0;
};

enum class TTiffOrientation : uint16_t {
    toUndefined, toTopLeft, toTopRight, toBottomRight, toBottomLeft, toLeftTop, toRightTop, toRightBottom,
    toLeftBottom
};
enum class TWindowsStarRating : uint16_t { urUndefined, urOneStar, urTwoStars, urThreeStars, urFourStars, urFiveStars };
enum class TExifFileSource : uint8_t { fsUnknown, fsFilmScanner, fsReflectionPrintScanner, fsDigitalCamera };
enum class TExifSceneType : uint8_t { esUnknown, esDirectlyPhotographed };
enum class TGPSAltitudeRef : uint8_t { alTagMissing, alAboveSeaLevel, alBelowSeaLevel };
enum class TGPSStatus : uint8_t { stMissingOrInvalid, stMeasurementActive, stMeasurementVoid };
enum class TGPSMeasureMode : uint8_t { mmUnknown, mm2D, mm3D };
enum class TGPSSpeedRef : uint8_t { srMissingOrInvalid, srKilometresPerHour, srMilesPerHour, srKnots };
enum class TGPSDirectionRef : uint8_t { drMissingOrInvalid, drTrueNorth, drMagneticNorth };
enum class TGPSDistanceRef : uint8_t { dsMissingOrInvalid, dsKilometres, dsMiles, dsKnots };

struct TSmallPoint {
    int16_t x = 0;
    int16_t y = 0;
    friend bool operator==(const TSmallPoint&, const TSmallPoint&) = default;
};

// The Exif thumbnail as the JPEG bytes it was stored as.
class TExifThumbnail : public IStreamPersist {
public:
    void LoadFromStream(platform::TStream& stream) override;
    void SaveToStream(platform::TStream& stream) override;
    const std::vector<uint8_t>& Bytes() const { return fBytes; }
    bool Empty() const { return fBytes.empty(); }

private:
    std::vector<uint8_t> fBytes;
};

class TCustomExifData {
public:
    using TNotifyEvent = std::function<void(TCustomExifData& sender)>;

    TCustomExifData() : TCustomExifData(false) {}
    virtual ~TCustomExifData();
    TCustomExifData(const TCustomExifData&) = delete;
    TCustomExifData& operator=(const TCustomExifData&) = delete;

    void Clear(bool xmpPacketToo = true);
    // No tags in any section and no thumbnail (IPTC and XMP are not considered).
    bool Empty() const;

    // Change tracking: changes inside an update are reported once, when the outermost update ends.
    void BeginUpdate();
    void EndUpdate();
    bool Updating() const { return fUpdateCount > 0; }
    bool Modified() const { return fModified; }
    void SetModified(bool value);
    void SetOnChange(TNotifyEvent handler) { fOnChange = std::move(handler); }
    virtual void Changed(TExifSection* section);

    // The section of a kind; asking for the maker note parses it first.
    TExifSection& Sections(TExifSectionKind kind);
    TExifSection& operator[](TExifSectionKind kind) { return Sections(kind); }
    // The section as it is, without parsing the maker note.
    TExifSection& SectionNoMakerNote(TExifSectionKind kind) const { return *fSections[Slot(kind)]; }
    // The sections esGeneral to esMakerNote in order (range-for); reaching the maker note parses it.
    class TSectionIterator {
    public:
        TSectionIterator(TCustomExifData& owner, int kind) : fOwner(&owner), fKind(kind) {}
        TExifSection& operator*() const { return fOwner->Sections(static_cast<TExifSectionKind>(fKind)); }
        TSectionIterator& operator++() {
            ++fKind;
            return *this;
        }
        bool operator!=(const TSectionIterator& other) const { return fKind != other.fKind; }

    private:
        TCustomExifData* fOwner;
        int fKind;
    };
    TSectionIterator begin() { return {*this, static_cast<int>(TExifSectionKind::esGeneral)}; }
    TSectionIterator end() { return {*this, static_cast<int>(TExifSectionKind::esMakerNote) + 1}; }
    // The maker-note object, created (and its directory parsed) on first use.
    TExifMakerNote& MakerNote();
    TExifMakerNoteClass MakerNoteType() const { return fMakerNoteType; }
    bool HasMakerNote() const;
    void ResetMakerNote();

    static void RegisterMakerNoteType(TExifMakerNoteClass type, TMakerNoteTypePriority priority =
                                                                     TMakerNoteTypePriority::mtTestForLast);
    static void RegisterMakerNoteTypes(const std::vector<TExifMakerNoteClass>& types,
                                       TMakerNoteTypePriority priority = TMakerNoteTypePriority::mtTestForLast);
    static void UnregisterMakerNoteType(TExifMakerNoteClass type);

    TIPTCData& EmbeddedIPTC() { return fEmbeddedIPTC; }
    TXMPPacket& XMPPacket() { return fXMPPacket; }
    TXMPWritePolicy XMPWritePolicy() const { return fXMPPacket.UpdatePolicy(); }
    void SetXMPWritePolicy(TXMPWritePolicy value) { fXMPPacket.SetUpdatePolicy(value); }
    TEndianness Endianness() const { return fEndianness; }
    void SetEndianness(TEndianness value);
    int64_t OffsetBase() const { return fOffsetBase; }
    TJPEGMetadataKinds MetadataInSource() const { return fMetadataInSource; }
    int64_t XMPSegmentPosition() const { return fXMPSegmentPosition; }
    int64_t XMPPacketSizeInSource() const { return fXMPPacketSizeInSource; }

    bool AlwaysWritePreciseTimes() const { return fAlwaysWritePreciseTimes; }
    void SetAlwaysWritePreciseTimes(bool value) { fAlwaysWritePreciseTimes = value; }
    bool EnforceASCII() const { return fEnforceASCII; }
    void SetEnforceASCII(bool value) { fEnforceASCII = value; }
    bool EnsureEnumsInRange() const { return fEnsureEnumsInRange; }
    void SetEnsureEnumsInRange(bool value) { fEnsureEnumsInRange = value; }

    bool HasThumbnail() const { return fThumbnail && !fThumbnail->Empty(); }
    // The stored JPEG bytes of the thumbnail; empty when there is none.
    const std::vector<uint8_t>& ThumbnailData() const;
    // A new thumbnail from JPEG bytes (EInvalidJPEGHeader for other data); empty bytes remove it.
    // Where the thumbnail directory holds tags 256 and 257, they take the new pixel size.
    void SetThumbnail(const std::vector<uint8_t>& jpegBytes);

    // --- Properties (reading) -------------------------------------------------------------------
    // Strings of the main directory.
    std::string ImageDescription() const { return General().GetStringValue(270); }
    std::string CameraMake() const { return General().GetStringValue(271); }
    std::string CameraModel() const { return General().GetStringValue(272); }
    std::string Software() const { return General().GetStringValue(305); }
    std::string Copyright() const { return General().GetStringValue(33432); }
    // Windows (UTF-16) strings of the main directory.
    std::string Title() const { return General().GetWindowsStringValue(40091); }
    std::string Keywords() const { return General().GetWindowsStringValue(40094); }
    std::string Subject() const { return General().GetWindowsStringValue(40095); }
    // The pieces of Keywords split at each ";" (an empty value gives one empty entry).
    std::vector<std::string> GetKeywords() const;
    // Joins the words with ";" into tag 40094 (an empty result removes it).
    void SetKeywords(const std::vector<std::string>& words);
    // Unsigned fractions of the Exif sub-directory (denominator 0 when missing).
    TTiffLongWordFraction ExposureTime() const { return DetailsFraction(33434); }
    TTiffLongWordFraction FNumber() const { return DetailsFraction(33437); }
    TTiffLongWordFraction CompressedBitsPerPixel() const { return DetailsFraction(37122); }
    TTiffLongWordFraction ApertureValue() const { return DetailsFraction(37378); }
    TTiffLongWordFraction MaxApertureValue() const { return DetailsFraction(37381); }
    TTiffLongWordFraction SubjectDistance() const { return DetailsFraction(37382); }
    TTiffLongWordFraction FocalLength() const { return DetailsFraction(37386); }
    TTiffLongWordFraction ExposureIndex() const { return DetailsFraction(41493); }
    TTiffLongWordFraction DigitalZoomRatio() const { return DetailsFraction(41988); }
    // Signed fractions.
    TTiffLongIntFraction ShutterSpeedValue() const { return DetailsSignedFraction(37377); }
    TTiffLongIntFraction BrightnessValue() const { return DetailsSignedFraction(37379); }
    TTiffLongIntFraction ExposureBiasValue() const { return DetailsSignedFraction(37380); }
    // Date-times with the milliseconds of their sub-second tags.
    TDateTimeTagValue DateTime() const { return General().GetDateTimeValue(306, 37520); }
    TDateTimeTagValue DateTimeOriginal() const { return Details().GetDateTimeValue(36867, 37521); }
    TDateTimeTagValue DateTimeDigitized() const { return Details().GetDateTimeValue(36868, 37522); }
    // Strings of the Exif sub-directory.
    std::string SpectralSensitivity() const { return Details().GetStringValue(34852); }
    std::string SubsecTime() const { return Details().GetStringValue(37520); }
    std::string SubsecTimeOriginal() const { return Details().GetStringValue(37521); }
    std::string SubsecTimeDigitized() const { return Details().GetStringValue(37522); }
    std::string RelatedSoundFile() const { return Details().GetStringValue(40964); }
    std::string ImageUniqueID() const { return Details().GetStringValue(42016); }
    std::string CameraOwnerName() const { return Details().GetStringValue(42032); }
    std::string BodySerialNumber() const { return Details().GetStringValue(42033); }
    std::string LensMake() const { return Details().GetStringValue(42035); }
    std::string LensModel() const { return Details().GetStringValue(42036); }
    std::string LensSerialNumber() const { return Details().GetStringValue(42037); }
    std::string InteropTypeName() const { return SectionNoMakerNote(TExifSectionKind::esInterop).GetStringValue(1); }
    // Pixel size, 16 or 32 bits.
    TLongWordTagValue ExifImageWidth() const { return Details().GetLongWordValue(40962, 0); }
    TLongWordTagValue ExifImageHeight() const { return Details().GetLongWordValue(40963, 0); }
    // 16-bit enumerations: the stored value, or -1 when the tag is missing (or, with
    // EnsureEnumsInRange, out of range); ColorSpace gives 0 in those cases.
    int32_t ExposureProgram() const { return DetailsEnum(34850, 0, 8); }
    int32_t MeteringMode() const { return DetailsEnum(37383, 0, 6); }
    int32_t LightSource() const { return DetailsEnum(37384, 0, 255); }
    int32_t SensingMethod() const { return DetailsEnum(41495, 0, 8); }
    int32_t CustomRendered() const { return DetailsEnum(41985, 0, 1); }
    int32_t ExposureMode() const { return DetailsEnum(41986, 0, 2); }
    int32_t SceneCaptureType() const { return DetailsEnum(41990, 0, 3); }
    int32_t GainControl() const { return DetailsEnum(41991, 0, 4); }
    int32_t Contrast() const { return DetailsEnum(41992, 0, 2); }
    int32_t Saturation() const { return DetailsEnum(41993, 0, 2); }
    int32_t Sharpness() const { return DetailsEnum(41994, 0, 2); }
    int32_t SubjectDistanceRange() const { return DetailsEnum(41996, 0, 3); }
    int32_t GPSDifferential() const;
    int32_t ColorSpace() const;
    // Byte enumerations.
    TExifFileSource FileSource() const;
    TExifSceneType SceneType() const;
    TGPSAltitudeRef GPSAltitudeRef() const;
    // Views.
    TExifVersion& ExifVersion() { return fExifVersion; }
    TFlashPixVersion& FlashPixVersion() { return fFlashPixVersion; }
    TExifFlashInfo& Flash() { return fFlash; }
    TFocalPlaneResolution& FocalPlaneResolution() { return fFocalPlaneResolution; }
    TImageResolution& Resolution() { return fResolution; }
    TThumbnailResolution& ThumbnailResolution() { return fThumbnailResolution; }
    TISOSpeedRatings& ISOSpeedRatings() { return fISOSpeedRatings; }
    const TISOSpeedRatings& ISOSpeedRatings() const { return fISOSpeedRatings; }
    TInteropVersion& InteropVersion() { return fInteropVersion; }
    TGPSVersion& GPSVersion() { return fGPSVersion; }
    TGPSLatitude& GPSLatitude() { return fGPSLatitude; }
    TGPSLongitude& GPSLongitude() { return fGPSLongitude; }
    TGPSLatitude& GPSDestLatitude() { return fGPSDestLatitude; }
    TGPSLongitude& GPSDestLongitude() { return fGPSDestLongitude; }
    // GPS values.
    TTiffLongWordFraction GPSAltitude() const { return GPS().GetFractionValue(6, 0); }
    TTiffLongWordFraction GPSTimeStampHour() const { return GPS().GetFractionValue(7, 0); }
    TTiffLongWordFraction GPSTimeStampMinute() const { return GPS().GetFractionValue(7, 1); }
    TTiffLongWordFraction GPSTimeStampSecond() const { return GPS().GetFractionValue(7, 2); }
    std::string GPSSatellites() const { return GPS().GetStringValue(8); }
    TGPSStatus GPSStatus() const;
    TGPSMeasureMode GPSMeasureMode() const;
    TTiffLongWordFraction GPSDOP() const { return GPS().GetFractionValue(11, 0); }
    TGPSSpeedRef GPSSpeedRef() const;
    TTiffLongWordFraction GPSSpeed() const { return GPS().GetFractionValue(13, 0); }
    TGPSDirectionRef GPSTrackRef() const { return DirectionRef(14); }
    TTiffLongWordFraction GPSTrack() const { return GPS().GetFractionValue(15, 0); }
    TGPSDirectionRef GPSImgDirectionRef() const { return DirectionRef(16); }
    TTiffLongWordFraction GPSImgDirection() const { return GPS().GetFractionValue(17, 0); }
    std::string GPSMapDatum() const { return GPS().GetStringValue(18); }
    TGPSDirectionRef GPSDestBearingRef() const { return DirectionRef(23); }
    TTiffLongWordFraction GPSDestBearing() const { return GPS().GetFractionValue(24, 0); }
    TGPSDistanceRef GPSDestDistanceRef() const;
    TTiffLongWordFraction GPSDestDistance() const { return GPS().GetFractionValue(26, 0); }
    std::string GPSDateStamp() const { return GPS().GetStringValue(29); }
    TDateTimeTagValue GPSDateTimeUTC() const;
    // Rules of their own.
    TTiffOrientation Orientation() const { return ReadOrientation(General()); }
    TTiffOrientation ThumbnailOrientation() const {
        return ReadOrientation(SectionNoMakerNote(TExifSectionKind::esThumbnail));
    }
    // Tag 18246, else the XMP property xmp:Rating (read without adding it to the packet).
    TWindowsStarRating UserRating() const;
    std::string Author() const;
    std::string Comments() const;
    TWordTagValue FocalLengthIn35mmFilm() const;
    TSmallPoint SubjectLocation() const;
    TLongIntTagValue OffsetSchema() const { return Details().GetLongIntValue(59933, 0); }
    // 1000 / 2^ShutterSpeedValue; 0 when missing.
    double ShutterSpeedInMSecs() const;

    // --- Properties (writing) -------------------------------------------------------------------
    // A missing value removes the tag(s). Each setter mirrors its value into the XMP packet under the
    // write policy (an Exif object only updates properties that exist).
    void SetDateTime(TDateTimeTagValue value);
    void SetDateTimeOriginal(TDateTimeTagValue value);
    void SetDateTimeDigitized(TDateTimeTagValue value);
    void SetImageDescription(const std::string& value);
    void SetCameraMake(const std::string& value) { SetGeneralString(271, "Make", value); }
    void SetCameraModel(const std::string& value) { SetGeneralString(272, "Model", value); }
    void SetSoftware(const std::string& value);
    void SetCopyright(const std::string& value);
    void SetTitle(const std::string& value);
    void SetSubject(const std::string& value);
    // Unsigned and signed fractions of the Exif sub-directory (a missing value removes the tag).
    void SetExposureTime(TTiffLongWordFraction v) { SetDetailsFraction(33434, "ExposureTime", v); }
    void SetFNumber(TTiffLongWordFraction v) { SetDetailsFraction(33437, "FNumber", v); }
    void SetCompressedBitsPerPixel(TTiffLongWordFraction v) { SetDetailsFraction(37122, "CompressedBitsPerPixel", v); }
    void SetApertureValue(TTiffLongWordFraction v) { SetDetailsFraction(37378, "ApertureValue", v); }
    void SetMaxApertureValue(TTiffLongWordFraction v) { SetDetailsFraction(37381, "MaxApertureValue", v); }
    void SetSubjectDistance(TTiffLongWordFraction v) { SetDetailsFraction(37382, "SubjectDistance", v); }
    void SetFocalLength(TTiffLongWordFraction v) { SetDetailsFraction(37386, nullptr, v); }
    void SetExposureIndex(TTiffLongWordFraction v) { SetDetailsFraction(41493, nullptr, v); }
    void SetDigitalZoomRatio(TTiffLongWordFraction v) { SetDetailsFraction(41988, "DigitalZoomRatio", v); }
    void SetShutterSpeedValue(TTiffLongIntFraction v) { SetDetailsSignedFraction(37377, "ShutterSpeedValue", v); }
    void SetBrightnessValue(TTiffLongIntFraction v) { SetDetailsSignedFraction(37379, "BrightnessValue", v); }
    void SetExposureBiasValue(TTiffLongIntFraction v) { SetDetailsSignedFraction(37380, "ExposureBiasValue", v); }
    // Strings of the Exif sub-directory.
    void SetSpectralSensitivity(const std::string& v) { SetDetailsString(34852, "SpectralSensitivity", v); }
    void SetRelatedSoundFile(const std::string& v) { SetDetailsString(40964, "RelatedSoundFile", v); }
    void SetImageUniqueID(const std::string& v) { SetDetailsString(42016, "ImageUniqueID", v); }
    void SetCameraOwnerName(const std::string& v) { SetDetailsString(42032, nullptr, v); }
    void SetBodySerialNumber(const std::string& v) { SetDetailsString(42033, nullptr, v); }
    void SetLensMake(const std::string& v) { SetDetailsString(42035, nullptr, v); }
    void SetLensModel(const std::string& v) { SetDetailsString(42036, nullptr, v); }
    void SetLensSerialNumber(const std::string& v) { SetDetailsString(42037, nullptr, v); }
    // 16-bit enumerations: -1 removes the tag (and the XMP property).
    void SetExposureProgram(int32_t v) { SetDetailsEnum(34850, "ExposureProgram", v); }
    void SetMeteringMode(int32_t v) { SetDetailsEnum(37383, "MeteringMode", v); }
    void SetLightSource(int32_t v) { SetDetailsEnum(37384, "LightSource", v); }
    void SetSensingMethod(int32_t v) { SetDetailsEnum(41495, "SensingMethod", v); }
    void SetCustomRendered(int32_t v) { SetDetailsEnum(41985, "CustomRendered", v); }
    void SetExposureMode(int32_t v) { SetDetailsEnum(41986, "ExposureMode", v); }
    void SetSceneCaptureType(int32_t v) { SetDetailsEnum(41990, "SceneCaptureType", v); }
    void SetGainControl(int32_t v) { SetDetailsEnum(41991, "GainControl", v); }
    void SetContrast(int32_t v) { SetDetailsEnum(41992, "Contrast", v); }
    void SetSaturation(int32_t v) { SetDetailsEnum(41993, "Saturation", v); }
    void SetSharpness(int32_t v) { SetDetailsEnum(41994, "Sharpness", v); }
    void SetSubjectDistanceRange(int32_t v) { SetDetailsEnum(41996, "SubjectDistanceRange", v); }
    // 0 removes the tag.
    void SetColorSpace(int32_t v) { SetDetailsEnum(40961, "ColorSpace", v == 0 ? -1 : v); }
    void SetGPSDifferential(int32_t value);
    void SetFileSource(TExifFileSource value);
    void SetSceneType(TExifSceneType value);
    void SetGPSAltitudeRef(TGPSAltitudeRef value);
    void SetAllDateTimeValues(TDateTimeTagValue value);
    void SetThumbnailOrientation(TTiffOrientation value);
    void SetInteropTypeName(const std::string& value) {
        SectionNoMakerNote(TExifSectionKind::esInterop).SetStringValue(1, value);
    }
    // dc:creator and tiff:Artist, then tag 315 (plain text) or 40093 (UTF-16) as the text needs.
    void SetAuthor(const std::string& value);
    void SetFocalLengthIn35mmFilm(TWordTagValue value);
    // (-1, -1) removes the tag.
    void SetSubjectLocation(TSmallPoint value);
    void SetOffsetSchema(TLongIntTagValue value);
    // GPS values (the reference letters' first value removes the tag).
    void SetGPSAltitude(TTiffLongWordFraction v) { SetGPSFraction(6, "GPSAltitude", v); }
    void SetGPSSatellites(const std::string& v) { SetGPSString(8, "GPSSatellites", v); }
    void SetGPSStatus(TGPSStatus v) { SetGPSLetter(9, "GPSStatus", " AV", static_cast<int>(v)); }
    void SetGPSMeasureMode(TGPSMeasureMode v) { SetGPSLetter(10, "GPSMeasureMode", " 23", static_cast<int>(v)); }
    void SetGPSDOP(TTiffLongWordFraction v) { SetGPSFraction(11, "GPSDOP", v); }
    void SetGPSSpeedRef(TGPSSpeedRef v) { SetGPSLetter(12, "GPSSpeedRef", " KMN", static_cast<int>(v)); }
    void SetGPSSpeed(TTiffLongWordFraction v) { SetGPSFraction(13, "GPSSpeed", v); }
    void SetGPSTrackRef(TGPSDirectionRef v) { SetGPSLetter(14, "GPSTrackRef", " TM", static_cast<int>(v)); }
    void SetGPSTrack(TTiffLongWordFraction v) { SetGPSFraction(15, "GPSTrack", v); }
    void SetGPSImgDirectionRef(TGPSDirectionRef v) {
        SetGPSLetter(16, "GPSImgDirectionRef", " TM", static_cast<int>(v));
    }
    void SetGPSImgDirection(TTiffLongWordFraction v) { SetGPSFraction(17, "GPSImgDirection", v); }
    void SetGPSMapDatum(const std::string& v) { SetGPSString(18, "GPSMapDatum", v); }
    void SetGPSDestBearingRef(TGPSDirectionRef v) {
        SetGPSLetter(23, "GPSDestBearingRef", " TM", static_cast<int>(v));
    }
    void SetGPSDestBearing(TTiffLongWordFraction v) { SetGPSFraction(24, "GPSDestBearing", v); }
    void SetGPSDestDistanceRef(TGPSDistanceRef v) {
        SetGPSLetter(25, "GPSDestDistanceRef", " KMN", static_cast<int>(v));
    }
    void SetGPSDestDistance(TTiffLongWordFraction v) { SetGPSFraction(26, "GPSDestDistance", v); }
    void SetGPSDateStamp(const std::string& v) { SetGPSString(29, nullptr, v); }
    // Outside an update the XMP time stamp no longer matches and is removed.
    void SetGPSTimeStampHour(TTiffLongWordFraction v) { SetGPSTimeStampPart(0, v); }
    void SetGPSTimeStampMinute(TTiffLongWordFraction v) { SetGPSTimeStampPart(1, v); }
    void SetGPSTimeStampSecond(TTiffLongWordFraction v) { SetGPSTimeStampPart(2, v); }
    void SetGPSDateTimeUTC(TDateTimeTagValue value);
    // Inside one update, reads every property and writes it straight back: each tag takes the form
    // its setter writes, and the XMP packet is refreshed under the write policy.
    void Rewrite();
    // A value that fits 16 bits overwrites a one-element short tag in place; otherwise a long tag.
    void SetExifImageWidth(TLongWordTagValue value) { SetPixelSize(40962, "PixelXDimension", value); }
    void SetExifImageHeight(TLongWordTagValue value) { SetPixelSize(40963, "PixelYDimension", value); }
    void SetOrientation(TTiffOrientation value);
    void SetUserRating(TWindowsStarRating value);
    // Tag 40092, and an existing UserComment (37510) rewritten as "UNICODE" text; empty removes both.
    void SetComments(const std::string& value);

protected:
    // Extendable sections may take new tags and grow (TExifData); plain ones keep the file structure.
    explicit TCustomExifData(bool extendableSections);

    TExifSection& General() const { return SectionNoMakerNote(TExifSectionKind::esGeneral); }
    TExifSection& Details() const { return SectionNoMakerNote(TExifSectionKind::esDetails); }
    TExifSection& GPS() const { return SectionNoMakerNote(TExifSectionKind::esGPS); }

    // The Exif block at the stream's position: a TIFF structure, with or without "Exif" 0 0 before it.
    void LoadFromTiffBlock(platform::TStream& stream, bool tiffFile);
    // The bytes past the maker note's count that its pointers reach join it (notePosition: its first
    // byte in the block).
    void TakeMakerNoteReach(TExifTag& makerNote, platform::TStream& block, int64_t notePosition);
    // Runs `body` inside an update that, also on an exception, ends without a change event and
    // leaves the object unmodified.
    template <typename Body>
    void SilentUpdate(Body&& body);

    bool fAlwaysWritePreciseTimes = false;
    bool fChangedWhileUpdating = false;
    TIPTCData fEmbeddedIPTC;
    TEndianness fEndianness = TEndianness::SmallEndian;
    bool fEnforceASCII = true;
    bool fEnsureEnumsInRange = true;
    TExifMakerNoteClass fMakerNoteType = &TUnrecognizedMakerNote::Class;
    std::unique_ptr<TExifMakerNote> fMakerNoteValue;
    int64_t fOffsetBase = 0;
    bool fModified = false;
    std::array<std::unique_ptr<TExifSection>, kExifSectionCount> fSections;
    std::unique_ptr<TExifThumbnail> fThumbnail;
    int fUpdateCount = 0;
    TXMPPacket fXMPPacket;
    TNotifyEvent fOnChange;
    TJPEGMetadataKinds fMetadataInSource;
    int64_t fXMPSegmentPosition = 0;
    int64_t fXMPPacketSizeInSource = 0;

private:
    static int Slot(TExifSectionKind kind) { return static_cast<int>(kind) - 1; }
    TTiffLongWordFraction DetailsFraction(TTiffTagID id) const { return Details().GetFractionValue(id, 0); }
    TTiffLongIntFraction DetailsSignedFraction(TTiffTagID id) const;
    int32_t DetailsEnum(TTiffTagID id, uint16_t minValue, uint16_t maxValue) const;
    TTiffOrientation ReadOrientation(const TExifSection& section) const;
    TGPSDirectionRef DirectionRef(TTiffTagID id) const;
    void SetPixelSize(TTiffTagID id, const char* xmpName, TLongWordTagValue value);
    void SetGeneralString(TTiffTagID id, const char* tiffName, const std::string& value);
    void SetDetailsString(TTiffTagID id, const char* exifName, const std::string& value);
    void SetDetailsFraction(TTiffTagID id, const char* exifName, TTiffLongWordFraction value);
    void SetDetailsSignedFraction(TTiffTagID id, const char* exifName, TTiffLongIntFraction value);
    void SetDetailsEnum(TTiffTagID id, const char* exifName, int32_t value);
    void SetGPSFraction(TTiffTagID id, const char* exifName, TTiffLongWordFraction value);
    void SetGPSString(TTiffTagID id, const char* exifName, const std::string& value);
    // `letters` holds a blank for the first (missing) value, then the letter of each further value.
    void SetGPSLetter(TTiffTagID id, const char* exifName, const char* letters, int ordinal);
    void SetGPSTimeStampPart(int index, TTiffLongWordFraction value);
    void SetDetailsByte(TTiffTagID id, const char* exifName, int value);
    void SetDateTimeTags(TExifSection& section, TTiffTagID mainID, TTiffTagID subSecsID, TXMPNamespace schema,
                         const char* xmpName, TDateTimeTagValue value);
    char GPSLetter(TTiffTagID id) const;

    // Views (declared after the sections they read).
    TExifVersion fExifVersion{*this};
    TFlashPixVersion fFlashPixVersion{*this};
    TInteropVersion fInteropVersion{*this};
    TGPSVersion fGPSVersion{*this};
    TExifFlashInfo fFlash{*this};
    TImageResolution fResolution{*this};
    TFocalPlaneResolution fFocalPlaneResolution{*this};
    TThumbnailResolution fThumbnailResolution{*this};
    TISOSpeedRatings fISOSpeedRatings{*this};
    TGPSLatitude fGPSLatitude{*this, 2};
    TGPSLongitude fGPSLongitude{*this, 4};
    TGPSLatitude fGPSDestLatitude{*this, 20};
    TGPSLongitude fGPSDestLongitude{*this, 22};
};

class TExifData : public TCustomExifData, public TGraphicMetadataWriter {
public:
    TExifData();

    TExtendableExifSection& Sections(TExifSectionKind kind) {
        return static_cast<TExtendableExifSection&>(TCustomExifData::Sections(kind));
    }
    TExtendableExifSection& operator[](TExifSectionKind kind) { return Sections(kind); }

    // True for a JPEG, PSD or TIFF file, whether or not it holds metadata; false (and cleared) for
    // anything else. Damaged structures raise the library's exceptions; the object keeps what was read.
    bool LoadFromGraphic(platform::TStream& stream);
    bool LoadFromGraphic(const std::string& fileName);
    bool LoadFromGraphic(IStreamPersist& graphic);
    // As LoadFromGraphic, but EInvalidJPEGHeader for data that does not start with FF D8.
    void LoadFromJPEG(platform::TStream& stream);
    void LoadFromJPEG(const std::string& fileName);
    // A bare Exif block (a TIFF structure, with or without "Exif" 0 0) at the stream's position.
    void LoadFromStream(platform::TStream& stream);

    // Copies the six sections of `source` inside one update (not the thumbnail, IPTC or XMP);
    // none clears everything.
    void Assign(TCustomExifData* source);

    // --- Thumbnail -------------------------------------------------------------------------------
    // The thumbnail becomes Source drawn into the largest size of its aspect ratio within
    // thumbnailWidth x thumbnailHeight (small pictures enlarged), as JPEG; none or an empty source
    // removes the thumbnail.
    void CreateThumbnail(imaging::TIEBitmap* source, int32_t thumbnailWidth = kStandardExifThumbnailWidth,
                         int32_t thumbnailHeight = kStandardExifThumbnailHeight);
    // A thumbnail wider than 160 or higher than 120 pixels is drawn again, fitted into 160 x 120. One
    // whose JPEG does not decode stays as it is.
    void StandardizeThumbnail();

    // --- Saving ----------------------------------------------------------------------------------
    // The Exif block (a TIFF structure without the "Exif" prefix) at the stream's position. A
    // thumbnail above 61,440 bytes is first standardised and encoded again at quality 90 at most.
    void SaveToStream(platform::TStream& stream);
    // Puts the Exif block (and a changed XMP packet; for PSD the IPTC data) into a JPEG, PSD or TIFF
    // graphic. A file is replaced atomically: a failed save leaves it as it was. Other graphics raise
    // EUnsupportedGraphicFormat. A JPEG whose Exif block would not fit one APP1 segment is refused.
    using TGraphicMetadataWriter::SaveToGraphic;
    void SaveToJPEG(const std::string& fileName) { SaveToGraphic(fileName); }

    void RemoveMakerNote() { Sections(TExifSectionKind::esDetails).Remove(37500); }
    void RemovePaddingTags();
    bool RemovePaddingTagsOnSave() const { return fRemovePaddingTagsOnSave; }
    void SetRemovePaddingTagsOnSave(bool value) { fRemovePaddingTagsOnSave = value; }

private:
    // Draws the thumbnail again into the largest size of its aspect ratio within maxWidth x maxHeight;
    // false when its JPEG does not decode.
    bool RedrawThumbnail(int32_t maxWidth, int32_t maxHeight);
    // The thumbnail's pixel size from its frame header; false when it has none.
    bool ThumbnailSize(uint16_t& width, uint16_t& height) const;
    bool LoadFromGraphicStream(platform::TStream& stream);
    // A Panasonic raw file keeps the camera's whole Exif data (maker note, thumbnail and the picture's
    // facts) in the JPEG of its first directory's tag 46; its own Exif directory repeats a few of
    // those entries. That data replaces what was read from the raw file's directories; without it,
    // the tags of the first directory that the maker numbers after its own table leave.
    static constexpr TTiffTagID kPanasonicJpgFromRawTag = 46;
    void LoadPanasonicCameraExif(platform::TStream& stream, int64_t start);
    void DoSaveToJPEG(platform::TStream& inStream, platform::TStream& outStream) override;
    void DoSaveToPSD(platform::TStream& inStream, platform::TStream& outStream) override;
    void DoSaveToTIFF(platform::TStream& inStream, platform::TStream& outStream) override;
    // The maker note's positions in the JPEG file (see TExifMakerNoteClassInfo::FilePositionTags) for
    // the file just written: `block` as saved, its own bytes at `blockAt` in `output`.
    void MoveMakerNoteFilePositions(platform::TMemoryStream& block, platform::TStream& output, int64_t blockAt);
    bool fRemovePaddingTagsOnSave = true;
    // Where the block's own bytes began in the JPEG file it was loaded from; -1 when it came from
    // elsewhere.
    int64_t fBlockPositionInJPEG = -1;
};

} // namespace metadata
