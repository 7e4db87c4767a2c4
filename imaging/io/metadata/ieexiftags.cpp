// The Exif tag table: reading the EXIF_ fields from the directories and writing them back.
//
// Every tag of the table has its row in one of the functions below, reading and writing side by side
// in the same order, so that a field added to one side is easy to find on the other.
#include "imaging/io/metadata/ieexiftags.h"

#include "imaging/container/iebits.h"
#include "imaging/container/ieconvert.h"
#include "imaging/io/metadata/ietagshandler.h"
#include "imaging/io/metadata/ietiffifd.h"
#include "imaging/io/params/ioparams.h"
#include "imaging/container/iestreamroutines.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/numformat.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/utf16.h"

#include <algorithm>
#include <array>
#include <climits>
#include <optional>
#include <string>
#include <vector>

namespace imaging {

namespace {

// ---- Tag numbers ---------------------------------------------------------------------------------

enum : uint16_t {
    kExifIFDPointer = 34665,
    kGPSIFDPointer = 34853,
    kInteropIFDPointer = 40965,
    kMakerNote = 37500,
    kUserComment = 37510,
    kPixelXDimension = 40962,
    kPixelYDimension = 40963,
};

// The text fields of IFD0 and of the Exif IFD: read as ASCII cut at the first zero, written when not
// empty.
struct TTextTag {
    uint16_t Tag;
    std::string TIOExifParams::*Field;
};

constexpr TTextTag kMainTexts[] = {
    {270, &TIOExifParams::EXIF_ImageDescription}, {271, &TIOExifParams::EXIF_Make},
    {272, &TIOExifParams::EXIF_Model},            {305, &TIOExifParams::EXIF_Software},
    {306, &TIOExifParams::EXIF_DateTime},         {315, &TIOExifParams::EXIF_Artist},
    {33432, &TIOExifParams::EXIF_Copyright},
};

constexpr TTextTag kExifTexts[] = {
    {36867, &TIOExifParams::EXIF_DateTimeOriginal},   {36868, &TIOExifParams::EXIF_DateTimeDigitized},
    {37520, &TIOExifParams::EXIF_SubsecTime},         {37521, &TIOExifParams::EXIF_SubsecTimeOriginal},
    {37522, &TIOExifParams::EXIF_SubsecTimeDigitized}, {40964, &TIOExifParams::EXIF_RelatedSoundFile},
    {42016, &TIOExifParams::EXIF_ImageUniqueID},
};

// The Windows "XP" texts: UTF-16 in BYTE values, kept as UTF-8.
constexpr TTextTag kXPTexts[] = {
    {40091, &TIOExifParams::EXIF_XPTitle},    {40092, &TIOExifParams::EXIF_XPComment},
    {40093, &TIOExifParams::EXIF_XPAuthor},   {40094, &TIOExifParams::EXIF_XPKeywords},
    {40095, &TIOExifParams::EXIF_XPSubject},
};

// Plain SHORT fields of the Exif IFD whose absent value is -1: written when not -1.
struct TPlainShortTag {
    uint16_t Tag;
    int32_t TIOExifParams::*Field;
};

constexpr TPlainShortTag kExifPlainShorts[] = {
    {41986, &TIOExifParams::EXIF_ExposureMode},     {41987, &TIOExifParams::EXIF_WhiteBalance},
    {41989, &TIOExifParams::EXIF_FocalLengthIn35mmFilm}, {41990, &TIOExifParams::EXIF_SceneCaptureType},
    {41991, &TIOExifParams::EXIF_GainControl},      {41992, &TIOExifParams::EXIF_Contrast},
    {41993, &TIOExifParams::EXIF_Saturation},       {41994, &TIOExifParams::EXIF_Sharpness},
    {41996, &TIOExifParams::EXIF_SubjectDistanceRange},
};

// The exposure fields whose setters keep EXIF_Tags: written only when their tag id is in that list.
struct TTaggedRational {
    uint16_t Tag;
    uint16_t Type;  // RATIONAL, or SRATIONAL for the values that may be negative
    double Absent;
    double (TIOExifParams::*Get)() const;
    void (TIOExifParams::*Set)(double);
};

constexpr TTaggedRational kExifTaggedRationals[] = {
    {33434, kTIFFRational, -1, &TIOExifParams::EXIF_ExposureTime, &TIOExifParams::SetEXIF_ExposureTime},
    {33437, kTIFFRational, -1, &TIOExifParams::EXIF_FNumber, &TIOExifParams::SetEXIF_FNumber},
    {37122, kTIFFRational, 0, &TIOExifParams::EXIF_CompressedBitsPerPixel, &TIOExifParams::SetEXIF_CompressedBitsPerPixel},
    {37377, kTIFFSRational, -1, &TIOExifParams::EXIF_ShutterSpeedValue, &TIOExifParams::SetEXIF_ShutterSpeedValue},
    {37378, kTIFFRational, -1, &TIOExifParams::EXIF_ApertureValue, &TIOExifParams::SetEXIF_ApertureValue},
    {37379, kTIFFSRational, -1000, &TIOExifParams::EXIF_BrightnessValue, &TIOExifParams::SetEXIF_BrightnessValue},
    {37380, kTIFFSRational, -1000, &TIOExifParams::EXIF_ExposureBiasValue, &TIOExifParams::SetEXIF_ExposureBiasValue},
    {37381, kTIFFRational, -1000, &TIOExifParams::EXIF_MaxApertureValue, &TIOExifParams::SetEXIF_MaxApertureValue},
    {37382, kTIFFRational, -1, &TIOExifParams::EXIF_SubjectDistance, &TIOExifParams::SetEXIF_SubjectDistance},
    {37386, kTIFFRational, -1, &TIOExifParams::EXIF_FocalLength, &TIOExifParams::SetEXIF_FocalLength},
    {41486, kTIFFRational, -1, &TIOExifParams::EXIF_FocalPlaneXResolution, &TIOExifParams::SetEXIF_FocalPlaneXResolution},
    {41487, kTIFFRational, -1, &TIOExifParams::EXIF_FocalPlaneYResolution, &TIOExifParams::SetEXIF_FocalPlaneYResolution},
    {41493, kTIFFRational, -1, &TIOExifParams::EXIF_ExposureIndex, &TIOExifParams::SetEXIF_ExposureIndex},
};

// Kind of a tagged integer field: a SHORT, or an UNDEFINED byte held in the entry.
enum class TIntKind { Short, Undefined };

struct TTaggedInteger {
    uint16_t Tag;
    TIntKind Kind;
    int32_t (TIOExifParams::*Get)() const;
    void (TIOExifParams::*Set)(int32_t);
};

constexpr TTaggedInteger kExifTaggedIntegers[] = {
    {34850, TIntKind::Short, &TIOExifParams::EXIF_ExposureProgram, &TIOExifParams::SetEXIF_ExposureProgram},
    {37383, TIntKind::Short, &TIOExifParams::EXIF_MeteringMode, &TIOExifParams::SetEXIF_MeteringMode},
    {37384, TIntKind::Short, &TIOExifParams::EXIF_LightSource, &TIOExifParams::SetEXIF_LightSource},
    {37385, TIntKind::Short, &TIOExifParams::EXIF_Flash, &TIOExifParams::SetEXIF_Flash},
    {40961, TIntKind::Short, &TIOExifParams::EXIF_ColorSpace, &TIOExifParams::SetEXIF_ColorSpace},
    {41488, TIntKind::Short, &TIOExifParams::EXIF_FocalPlaneResolutionUnit,
     &TIOExifParams::SetEXIF_FocalPlaneResolutionUnit},
    {41495, TIntKind::Short, &TIOExifParams::EXIF_SensingMethod, &TIOExifParams::SetEXIF_SensingMethod},
    {41728, TIntKind::Undefined, &TIOExifParams::EXIF_FileSource, &TIOExifParams::SetEXIF_FileSource},
    {41729, TIntKind::Undefined, &TIOExifParams::EXIF_SceneType, &TIOExifParams::SetEXIF_SceneType},
};

// A GPS position: reference (ASCII) and degrees, minutes, seconds (3 RATIONAL).
struct TGPSPositionTags {
    uint16_t RefTag, ValueTag;
    std::string TIOExifParams::*Ref;
    double TIOExifParams::*Degrees;
    double TIOExifParams::*Minutes;
    double TIOExifParams::*Seconds;
};

constexpr TGPSPositionTags kGPSPositions[] = {
    {1, 2, &TIOExifParams::EXIF_GPSLatitudeRef, &TIOExifParams::EXIF_GPSLatitudeDegrees,
     &TIOExifParams::EXIF_GPSLatitudeMinutes, &TIOExifParams::EXIF_GPSLatitudeSeconds},
    {3, 4, &TIOExifParams::EXIF_GPSLongitudeRef, &TIOExifParams::EXIF_GPSLongitudeDegrees,
     &TIOExifParams::EXIF_GPSLongitudeMinutes, &TIOExifParams::EXIF_GPSLongitudeSeconds},
    {19, 20, &TIOExifParams::EXIF_GPSDestLatitudeRef, &TIOExifParams::EXIF_GPSDestLatitudeDegrees,
     &TIOExifParams::EXIF_GPSDestLatitudeMinutes, &TIOExifParams::EXIF_GPSDestLatitudeSeconds},
    {21, 22, &TIOExifParams::EXIF_GPSDestLongitudeRef, &TIOExifParams::EXIF_GPSDestLongitudeDegrees,
     &TIOExifParams::EXIF_GPSDestLongitudeMinutes, &TIOExifParams::EXIF_GPSDestLongitudeSeconds},
};

// A GPS value with its reference: ASCII and one RATIONAL, the pair written when the reference is set.
struct TGPSRefValueTags {
    uint16_t RefTag, ValueTag;
    std::string TIOExifParams::*Ref;
    double TIOExifParams::*Value;
};

constexpr TGPSRefValueTags kGPSRefValues[] = {
    {12, 13, &TIOExifParams::EXIF_GPSSpeedRef, &TIOExifParams::EXIF_GPSSpeed},
    {14, 15, &TIOExifParams::EXIF_GPSTrackRef, &TIOExifParams::EXIF_GPSTrack},
    {16, 17, &TIOExifParams::EXIF_GPSImgDirectionRef, &TIOExifParams::EXIF_GPSImgDirection},
    {23, 24, &TIOExifParams::EXIF_GPSDestBearingRef, &TIOExifParams::EXIF_GPSDestBearing},
    {25, 26, &TIOExifParams::EXIF_GPSDestDistanceRef, &TIOExifParams::EXIF_GPSDestDistance},
};

constexpr TTextTag kGPSTexts[] = {
    {8, &TIOExifParams::EXIF_GPSSatellites},
    {18, &TIOExifParams::EXIF_GPSMapDatum},
    {29, &TIOExifParams::EXIF_GPSDateStamp},
};

constexpr char kUnicodeCode[] = {'U', 'N', 'I', 'C', 'O', 'D', 'E', '\0'};
constexpr char kAsciiCode[] = {'A', 'S', 'C', 'I', 'I', '\0', '\0', '\0'};

std::string Utf16LEBytesToUtf8(const uint8_t* Bytes, size_t Length) {
    // An odd last byte becomes the low byte of a last character.
    std::u16string text((Length + 1) / 2, u'\0');
    for (size_t i = 0; i < Length; ++i)
        text[i / 2] = static_cast<char16_t>(text[i / 2] | (Bytes[i] << (i % 2 == 0 ? 0 : 8)));
    text.resize(std::min(text.size(), text.find(u'\0')));
    return platform::Utf16ToUtf8(text);
}

// ---- Reading -------------------------------------------------------------------------------------

// Whether the tag's value is short enough to be read as text.
bool TextWithinBound(const TIETIFFIFDReader& IFD, uint16_t Tag) {
    const int32_t idx = IFD.FindTAG(Tag);
    return idx >= 0 && IFD.GetDataNum(idx) <= kMaxTIFFTextBytes;
}

std::string ReadText(TIETIFFIFDReader& IFD, uint16_t Tag) { return IEReadTIFFText(IFD, Tag); }

int32_t ReadInt(TIETIFFIFDReader& IFD, uint16_t Tag, int32_t Default) {
    return static_cast<int32_t>(IFD.ReadInteger(Tag, 0, Default));
}

template <size_t N>
void ReadRationals(TIETIFFIFDReader& IFD, uint16_t Tag, std::array<double, N>& Values) {
    for (size_t i = 0; i < N; ++i) Values[i] = IFD.ReadRational(Tag, static_cast<int32_t>(i), -1);
}

void ReadUserComment(TIETIFFIFDReader& Exif, TIOParamsVals& P) {
    P.EXIF_UserCommentCode.assign(kUnicodeCode, sizeof kUnicodeCode);
    P.EXIF_UserComment.clear();
    const TIEArrayOfByte bytes = Exif.ReadRawData(kUserComment);
    if (bytes.size() < 9) return;
    P.EXIF_UserCommentCode.assign(reinterpret_cast<const char*>(bytes.data()), 8);
    const uint8_t* text = bytes.data() + 8;
    const size_t length = bytes.size() - 8;
    if (P.EXIF_UserCommentCode == std::string_view(kUnicodeCode, sizeof kUnicodeCode)) {
        P.EXIF_UserComment = Utf16LEBytesToUtf8(text, length);
    } else {
        std::string_view s(reinterpret_cast<const char*>(text), length);
        P.EXIF_UserComment = platform::ForeignTextToUtf8(s.substr(0, s.find('\0')));
    }
}

// Only a note whose bytes lie wholly inside the stream is read.
void ReadMakerNote(TIETIFFIFDReader& Exif, TIOParamsVals& P) {
    P.EXIF_MakerNote.Clear();
    const int32_t idx = Exif.FindTAG(kMakerNote);
    if (idx < 0 || Exif.Stream == nullptr) return;
    const int64_t length = Exif.GetDataLengthInBytes(idx);
    if (length <= 4 || length > INT32_MAX) return;
    const int64_t offset = Exif.GetDataPos(idx);
    const int64_t at = Exif.StreamBase + offset;
    if (offset < 0 || at < 0 || at > Exif.Stream->GetSize() - length) return;
    Exif.Stream->Seek(at, platform::TSeekOrigin::soBeginning);
    P.EXIF_MakerNote.ReadFromStream(*Exif.Stream, static_cast<int32_t>(length), Exif.LittleEndian, offset);
}

void ReadMainFields(TIETIFFIFDReader& Main, TIOParamsVals& P) {
    for (const TTextTag& t : kMainTexts) P.*t.Field = ReadText(Main, t.Tag);
    P.EXIF_ResolutionUnit = ReadInt(Main, 296, 2);
    ReadRationals(Main, 318, P.EXIF_WhitePoint);
    ReadRationals(Main, 319, P.EXIF_PrimaryChromaticities);
    ReadRationals(Main, 529, P.EXIF_YCbCrCoefficients);
    P.EXIF_YCbCrPositioning = ReadInt(Main, 531, -1);
    ReadRationals(Main, 532, P.EXIF_ReferenceBlackWhite);
    P.EXIF_XPRating = ReadInt(Main, 18246, -1);
    for (const TTextTag& t : kXPTexts)
        P.*t.Field = TextWithinBound(Main, t.Tag) ? platform::Utf16ToUtf8(Main.ReadWideString(t.Tag)) : std::string();
    if (Main.FindTAG(kExifIFDPointer) >= 0) P.EXIF_HasEXIFData = true;
}

void ReadExifFields(TIETIFFIFDReader& Exif, TIOParamsVals& P) {
    for (const TTaggedRational& t : kExifTaggedRationals) (P.*t.Set)(Exif.ReadRational(t.Tag, 0, t.Absent));
    for (const TTaggedInteger& t : kExifTaggedIntegers) (P.*t.Set)(ReadInt(Exif, t.Tag, -1));
    P.SetEXIF_ExifImageWidth(ReadInt(Exif, kPixelXDimension, 0));
    P.SetEXIF_ExifImageHeight(ReadInt(Exif, kPixelYDimension, 0));
    P.EXIF_ISOSpeedRatings[0] = static_cast<int32_t>(Exif.ReadInteger(34855, 0, 0));
    P.EXIF_ISOSpeedRatings[1] = static_cast<int32_t>(Exif.ReadInteger(34855, 1, 0));
    P.EXIF_ExifVersion = ReadText(Exif, 36864);
    P.EXIF_FlashPixVersion = ReadText(Exif, 40960);
    for (const TTextTag& t : kExifTexts) P.*t.Field = ReadText(Exif, t.Tag);
    for (const TPlainShortTag& t : kExifPlainShorts) P.*t.Field = ReadInt(Exif, t.Tag, -1);
    P.EXIF_DigitalZoomRatio = Exif.ReadRational(41988, 0, -1);
    ReadUserComment(Exif, P);
    ReadMakerNote(Exif, P);
}

void ReadGPSFields(TIETIFFIFDReader& Gps, TIOParamsVals& P) {
    if (Gps.FindTAG(0) >= 0) {
        std::string version;
        for (int64_t i = 0; i < 4; ++i)
            version += (i > 0 ? "." : "") + std::to_string(static_cast<uint8_t>(Gps.ReadInteger(0, i, 0)));
        P.EXIF_GPSVersionID = version;
    } else {
        P.EXIF_GPSVersionID = "2.2.0.0";
    }
    for (const TGPSPositionTags& t : kGPSPositions) {
        P.*t.Ref = ReadText(Gps, t.RefTag);
        P.*t.Degrees = Gps.ReadRational(t.ValueTag, 0, 0);
        P.*t.Minutes = Gps.ReadRational(t.ValueTag, 1, 0);
        P.*t.Seconds = Gps.ReadRational(t.ValueTag, 2, 0);
    }
    // Without altitude tags the reference stays empty: "0" would make the writer store an altitude of
    // 0 m above sea level that the device never recorded.
    P.EXIF_GPSAltitudeRef =
        Gps.FindTAG(5) >= 0 || Gps.FindTAG(6) >= 0 ? std::to_string(Gps.ReadInteger(5, 0, 0) & 0xFF) : std::string();
    P.EXIF_GPSAltitude = Gps.ReadRational(6, 0, 0);
    P.EXIF_GPSTimeStampHour = Gps.ReadRational(7, 0, 0);
    P.EXIF_GPSTimeStampMinute = Gps.ReadRational(7, 1, 0);
    P.EXIF_GPSTimeStampSecond = Gps.ReadRational(7, 2, 0);
    P.EXIF_GPSStatus = ReadText(Gps, 9);
    P.EXIF_GPSMeasureMode = ReadText(Gps, 10);
    P.EXIF_GPSDOP = Gps.ReadRational(11, 0, 0);
    for (const TGPSRefValueTags& t : kGPSRefValues) {
        P.*t.Ref = ReadText(Gps, t.RefTag);
        P.*t.Value = Gps.ReadRational(t.ValueTag, 0, 0);
    }
    for (const TTextTag& t : kGPSTexts) P.*t.Field = ReadText(Gps, t.Tag);
    P.AdjustGPSCoordinates();
}

// ---- Writing -------------------------------------------------------------------------------------

bool IsOutOfLine(const TTIFFTAG& Entry) {
    return static_cast<int64_t>(Entry.DataNum) * IETIFFTypeSize(Entry.DataType) > 4;
}

// A sub-IFD being built: its entries, the values they point to (offsets relative to Data's start),
// and the places inside Data holding offsets that move with Data (the entries and values of an IFD
// nested in it).
struct TSubIFD {
    TIETIFFIFDWriter Entries;
    platform::TMemoryStream Data;
    std::vector<int64_t> DataFixups;  // positions in Data of 32-bit offsets relative to Data's start
    std::vector<uint16_t> PointerTags;  // entries whose value is an offset into Data (nested IFDs)
    TIETagsHandler* MakerNote = nullptr;  // written at MakerNotePos of Data
    int64_t MakerNotePos = -1;
};

// Places Sub at Stream's position made even: its directory, then its data. Offsets into the data are
// moved by where the data land. The positions (in Stream) of the offsets just written go to Fixups,
// for a caller that will move Stream's bytes in turn. Returns the offset of the IFD.
int64_t PlaceSubIFD(platform::TStream& Stream, TSubIFD& Sub, std::vector<int64_t>* Fixups, bool& Aborting) {
    const int64_t at = IEStreamPadToWord(Stream, Aborting);
    Sub.Entries.ReorderTags();
    const int32_t count = Sub.Entries.Count();
    const int64_t delta = at + 12 * static_cast<int64_t>(count) + 6;
    for (int32_t i = 0; i < count; ++i) {
        TTIFFTAG& e = *Sub.Entries.GetTag(i);
        const bool pointer =
            std::find(Sub.PointerTags.begin(), Sub.PointerTags.end(), e.IdTag) != Sub.PointerTags.end();
        if (!IsOutOfLine(e) && !pointer) continue;
        e.DataPos = static_cast<uint32_t>(e.DataPos + delta);
        if (Fixups != nullptr) Fixups->push_back(at + 2 + 12 * static_cast<int64_t>(i) + 8);
    }
    if (Sub.MakerNote != nullptr) Sub.MakerNote->RebaseOffsets(Sub.Data, Sub.MakerNotePos, delta);
    std::vector<uint8_t> data = Sub.Data.Data();
    for (const int64_t f : Sub.DataFixups) {
        if (f < 0 || f + 4 > static_cast<int64_t>(data.size())) continue;
        uint8_t* field = &data[static_cast<size_t>(f)];
        IEPutDWord(field, static_cast<uint32_t>(IEGetDWord(field, true) + delta), true);
        if (Fixups != nullptr) Fixups->push_back(delta + f);
    }
    IEWriteIFDDirectory(Stream, Sub.Entries, 0, Aborting);
    if (!data.empty()) IEWriteChecked(Stream, Aborting, data.data(), static_cast<int64_t>(data.size()));
    return at;
}

void WriteText(platform::TStream& S, TIETIFFIFDWriter& W, uint16_t Tag, const std::string& Text, bool& Aborting) {
    if (!Text.empty()) W.WriteString(S, Tag, Text, Aborting);
}

// Inline ASCII of up to four bytes.
void WriteMiniText(TIETIFFIFDWriter& W, uint16_t Tag, const std::string& Text) {
    W.WriteMiniString(Tag, std::string_view(Text).substr(0, 4));
}

// The version tags ("0230") are UNDEFINED in the standard; other readers drop them as text.
void WriteVersion(TIETIFFIFDWriter& W, uint16_t Tag, const std::string& Text) {
    if (Text.empty()) return;
    const std::string_view v = std::string_view(Text).substr(0, 4);
    uint32_t packed = 0;
    for (size_t i = 0; i < v.size(); ++i) packed |= static_cast<uint32_t>(static_cast<uint8_t>(v[i])) << (8 * i);
    W.AddTag(Tag, kTIFFUndefined, static_cast<int32_t>(v.size()), packed);
}

template <size_t N>
void WriteRationals(platform::TStream& S, TIETIFFIFDWriter& W, uint16_t Tag, const std::array<double, N>& Values,
                    bool& Aborting) {
    if (std::any_of(Values.begin(), Values.end(), [](double v) { return v != -1; }))
        W.WriteMultiRational(S, Tag, Values, Aborting);
}

void WriteUserComment(platform::TStream& S, TIETIFFIFDWriter& W, const TIOParamsVals& P, bool& Aborting) {
    std::string code = P.EXIF_UserCommentCode.empty() ? std::string(kUnicodeCode, sizeof kUnicodeCode)
                                                       : P.EXIF_UserCommentCode;
    if (P.EXIF_UserComment.empty() || code.size() != 8) return;
    TIEArrayOfByte bytes(code.begin(), code.end());
    const auto appendUtf16 = [&bytes](const std::string& Text) {
        for (const char16_t c : platform::Utf8ToUtf16(Text)) {
            bytes.push_back(static_cast<uint8_t>(c));
            bytes.push_back(static_cast<uint8_t>(c >> 8));
        }
    };
    if (code == std::string_view(kUnicodeCode, sizeof kUnicodeCode)) {
        appendUtf16(P.EXIF_UserComment);
        bytes.insert(bytes.end(), 2, 0);
    } else if (code == std::string_view(kAsciiCode, sizeof kAsciiCode)) {
        const std::string text = platform::Utf8ToCp1252(P.EXIF_UserComment);
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.push_back(0);
    } else {
        appendUtf16(P.EXIF_UserComment);
    }
    W.WriteArrayOfByte(S, kUserComment, kTIFFUndefined, bytes, Aborting);
}

// Written when the note holds more than its entry count and an entry's worth of bytes.
void WriteMakerNote(TSubIFD& Sub, TIOParamsVals& P, bool& Aborting) {
    if (P.EXIF_MakerNote.Data().GetSize() <= 12) return;
    const int64_t at = IEStreamPadToWord(Sub.Data, Aborting);
    const int32_t length = P.EXIF_MakerNote.WriteToStream(Sub.Data, at);
    if (length <= 0) return;
    Sub.Entries.AddTag(kMakerNote, kTIFFUndefined, length, static_cast<uint32_t>(at));
    Sub.MakerNote = &P.EXIF_MakerNote;
    Sub.MakerNotePos = at;
}

// Pixel dimensions: SHORT while the value fits in 16 bits, LONG beyond (a SHORT would keep only the
// low 16 bits of a 70000-pixel panorama).
void WritePixelDimension(TIETIFFIFDWriter& W, uint16_t Tag, int32_t Value, const std::vector<int32_t>& Tags) {
    if (std::find(Tags.begin(), Tags.end(), static_cast<int32_t>(Tag)) == Tags.end()) return;
    if (Value >= 0 && Value <= 0xFFFF)
        W.WriteSingleShort(Tag, static_cast<uint16_t>(Value));
    else
        W.WriteSingleLong(Tag, static_cast<uint32_t>(Value));
}

void BuildInteropIFD(TSubIFD& Sub, const TIOParamsVals& P, bool& Aborting) {
    WriteText(Sub.Data, Sub.Entries, 1, P.EXIF_InteropIndex, Aborting);
    WriteVersion(Sub.Entries, 2, P.EXIF_InteropVersion);
}

void BuildExifIFD(TSubIFD& Sub, TIOParamsVals& P, bool& Aborting) {
    platform::TStream& s = Sub.Data;
    TIETIFFIFDWriter& w = Sub.Entries;
    const std::vector<int32_t>& tags = P.EXIF_Tags();
    for (const TTaggedRational& t : kExifTaggedRationals) {
        const int32_t before = w.Count();
        w.WriteSingleRational(s, t.Tag, (P.*t.Get)(), Aborting, &tags);
        // Shutter speed, brightness and exposure bias are signed: as RATIONAL a reader would see
        // -1 EV as 4294967295.
        if (w.Count() > before) w.GetTag(before)->DataType = t.Type;
    }
    for (const TTaggedInteger& t : kExifTaggedIntegers) {
        const int32_t v = (P.*t.Get)();
        if (t.Kind == TIntKind::Short)
            w.WriteSingleShort(t.Tag, static_cast<uint16_t>(v), &tags);
        else
            w.WriteSingleUndefined(t.Tag, static_cast<uint32_t>(v) & 0xFF, &tags);
    }
    WritePixelDimension(w, kPixelXDimension, P.EXIF_ExifImageWidth(), tags);
    WritePixelDimension(w, kPixelYDimension, P.EXIF_ExifImageHeight(), tags);
    if (P.EXIF_ISOSpeedRatings[1] != 0) {
        const std::array<uint16_t, 2> iso{static_cast<uint16_t>(P.EXIF_ISOSpeedRatings[0]),
                                          static_cast<uint16_t>(P.EXIF_ISOSpeedRatings[1])};
        w.WriteMultiShort(s, 34855, iso, Aborting);
    } else if (P.EXIF_ISOSpeedRatings[0] != 0) {
        w.WriteSingleShort(34855, static_cast<uint16_t>(P.EXIF_ISOSpeedRatings[0]));
    }
    WriteVersion(w, 36864, P.EXIF_ExifVersion);
    WriteVersion(w, 40960, P.EXIF_FlashPixVersion);
    for (const TTextTag& t : kExifTexts) WriteText(s, w, t.Tag, P.*t.Field, Aborting);
    for (const TPlainShortTag& t : kExifPlainShorts)
        if (P.*t.Field != -1) w.WriteSingleShort(t.Tag, static_cast<uint16_t>(P.*t.Field));
    if (P.EXIF_DigitalZoomRatio != -1) w.WriteSingleRational(s, 41988, P.EXIF_DigitalZoomRatio, Aborting);
    WriteUserComment(s, w, P, Aborting);
    WriteMakerNote(Sub, P, Aborting);
    if (!P.EXIF_InteropIndex.empty()) {
        // The interoperability IFD lies inside the Exif IFD's data; its offsets move with them.
        TSubIFD interop;
        BuildInteropIFD(interop, P, Aborting);
        Sub.Data.Seek(0, platform::TSeekOrigin::soEnd);
        const int64_t at = PlaceSubIFD(Sub.Data, interop, &Sub.DataFixups, Aborting);
        w.WriteSingleLong(kInteropIFDPointer, static_cast<uint32_t>(at));
        Sub.PointerTags.push_back(kInteropIFDPointer);
    }
}

void BuildGPSIFD(TSubIFD& Sub, const TIOParamsVals& P, bool& Aborting) {
    platform::TStream& s = Sub.Data;
    TIETIFFIFDWriter& w = Sub.Entries;
    // "2.2.0.0" -> the bytes 2, 2, 0, 0: the parts at "." as numbers (0 when not one), four of them.
    std::string version;
    std::string_view rest = P.EXIF_GPSVersionID;
    for (int i = 0; i < 4; ++i) {
        const size_t dot = rest.find('.');
        const std::optional<int32_t> n = platform::ParseInt32(rest.substr(0, dot));
        version += static_cast<char>(n ? *n : 0);
        rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
    }
    w.WriteMiniByteString(0, version);
    // A position is written only when the file had one (its reference letter): a GPS block without
    // a fix must not come back as 0° N 0° E.
    for (const TGPSPositionTags& t : kGPSPositions) {
        if ((P.*t.Ref).empty()) continue;
        WriteMiniText(w, t.RefTag, P.*t.Ref);
        const std::array<double, 3> dms{P.*t.Degrees, P.*t.Minutes, P.*t.Seconds};
        w.WriteMultiRational(s, t.ValueTag, dms, Aborting);
    }
    if (!P.EXIF_GPSAltitudeRef.empty()) {
        const std::optional<int32_t> ref = platform::ParseInt32(P.EXIF_GPSAltitudeRef);
        w.WriteSingleByte(5, static_cast<uint8_t>(ref ? *ref : 0));
        w.WriteSingleRational(s, 6, P.EXIF_GPSAltitude, Aborting);
    }
    const std::array<double, 3> time{P.EXIF_GPSTimeStampHour, P.EXIF_GPSTimeStampMinute, P.EXIF_GPSTimeStampSecond};
    w.WriteMultiRational(s, 7, time, Aborting);
    WriteMiniText(w, 9, P.EXIF_GPSStatus);
    WriteMiniText(w, 10, P.EXIF_GPSMeasureMode);
    w.WriteSingleRational(s, 11, P.EXIF_GPSDOP, Aborting);
    for (const TGPSRefValueTags& t : kGPSRefValues) {
        if ((P.*t.Ref).empty()) continue;
        WriteText(s, w, t.RefTag, P.*t.Ref, Aborting);
        w.WriteSingleRational(s, t.ValueTag, P.*t.Value, Aborting);
    }
    for (const TTextTag& t : kGPSTexts) WriteText(s, w, t.Tag, P.*t.Field, Aborting);
}

} // namespace

int64_t IEWriteIFDDirectory(platform::TStream& Stream, TIETIFFIFDWriter& Entries, uint32_t NextIFD, bool& Aborting) {
    const int64_t at = IEStreamPadToWord(Stream, Aborting);
    Entries.ReorderTags();
    const size_t count = static_cast<size_t>(Entries.Count());
    std::vector<uint8_t> ifd(12 * count + 6);
    IEPutWord(&ifd[0], static_cast<uint16_t>(count), true);
    for (size_t i = 0; i < count; ++i) {
        const TTIFFTAG& e = Entries.Tags()[i];
        const size_t slot = 2 + 12 * i;
        IEPutWord(&ifd[slot], e.IdTag, true);
        IEPutWord(&ifd[slot + 2], e.DataType, true);
        IEPutDWord(&ifd[slot + 4], static_cast<uint32_t>(e.DataNum), true);
        // Inline values keep the bytes the entry writer stored (little-endian on this machine).
        IEPutDWord(&ifd[slot + 8], e.DataPos, true);
    }
    IEPutDWord(&ifd[12 * count + 2], NextIFD, true);
    IEWriteChecked(Stream, Aborting, ifd.data(), static_cast<int64_t>(ifd.size()));
    return at;
}

std::string IEReadTIFFText(TIETIFFIFDReader& IFD, uint16_t Tag) {
    if (!TextWithinBound(IFD, Tag)) return {};
    // One byte per value: the bytes as stored are the characters ReadString would make one by one.
    const uint16_t type = IFD.GetDataType(IFD.FindTAG(Tag));
    if (type == kTIFFAscii || type == kTIFFByte || type == kTIFFSByte || type == kTIFFUndefined) {
        const TIEArrayOfByte bytes = IFD.ReadRawData(Tag);
        const auto* text = reinterpret_cast<const char*>(bytes.data());
        return std::string(text, std::find(text, text + bytes.size(), '\0'));
    }
    return IFD.ReadString(Tag, true);
}

void IEReadEXIFFields(TIETIFFIFDReader& Main, TIETIFFIFDReader& Exif, TIETIFFIFDReader& Gps,
                      TIETIFFIFDReader& Interop, TIOParamsVals& Params) {
    ReadMainFields(Main, Params);
    ReadExifFields(Exif, Params);
    if (Gps.NumTags > 0) ReadGPSFields(Gps, Params);
    Params.EXIF_InteropIndex = ReadText(Interop, 1);
    Params.EXIF_InteropVersion = ReadText(Interop, 2);
}

void IEWriteEXIFMainTags(platform::TStream& Stream, TIETIFFIFDWriter& IFD0Tags, const TIOParamsVals& Params,
                         bool& Aborting) {
    const TIOParamsVals& P = Params;
    for (const TTextTag& t : kMainTexts) WriteText(Stream, IFD0Tags, t.Tag, P.*t.Field, Aborting);
    IFD0Tags.WriteSingleShort(274, static_cast<uint16_t>(P.TIFF_Orientation()));
    // A picture that states no resolution gets its pixels' aspect ratio without a unit.
    const bool stated = P.DpiStated();
    const auto [aspectX, aspectY] = P.PixelAspect();
    if (P.EXIF_XResolution() != 0) IFD0Tags.WriteSingleRational(Stream, 282, stated ? P.EXIF_XResolution() : aspectX, Aborting);
    if (P.EXIF_YResolution() != 0) IFD0Tags.WriteSingleRational(Stream, 283, stated ? P.EXIF_YResolution() : aspectY, Aborting);
    IFD0Tags.WriteSingleShort(296, stated ? 2 : 1);
    WriteRationals(Stream, IFD0Tags, 318, P.EXIF_WhitePoint, Aborting);
    WriteRationals(Stream, IFD0Tags, 319, P.EXIF_PrimaryChromaticities, Aborting);
    WriteRationals(Stream, IFD0Tags, 529, P.EXIF_YCbCrCoefficients, Aborting);
    if (P.EXIF_YCbCrPositioning != -1)
        IFD0Tags.WriteSingleShort(531, static_cast<uint16_t>(P.EXIF_YCbCrPositioning));
    WriteRationals(Stream, IFD0Tags, 532, P.EXIF_ReferenceBlackWhite, Aborting);
    if (P.EXIF_XPRating >= 0) IFD0Tags.WriteSingleShort(18246, static_cast<uint16_t>(P.EXIF_XPRating));
    for (const TTextTag& t : kXPTexts)
        if (!(P.*t.Field).empty()) IFD0Tags.WriteWideString(Stream, t.Tag, platform::Utf8ToUtf16(P.*t.Field), Aborting);
}

int64_t IEWriteEXIFSubIFD(platform::TStream& Stream, bool Gps, TIOParamsVals& Params, bool& Aborting) {
    TSubIFD sub;
    if (!Gps)
        BuildExifIFD(sub, Params, Aborting);
    else if (!Params.EXIF_GPSVersionID.empty())
        BuildGPSIFD(sub, Params, Aborting);
    else
        return -1;
    return PlaceSubIFD(Stream, sub, nullptr, Aborting);
}

void IEWriteEXIFSubIFDs(platform::TStream& Stream, TIETIFFIFDWriter& IFD0Tags, TIOParamsVals& Params,
                        bool& Aborting) {
    IFD0Tags.WriteSingleLong(kExifIFDPointer, static_cast<uint32_t>(IEWriteEXIFSubIFD(Stream, false, Params, Aborting)));
    const int64_t gps = IEWriteEXIFSubIFD(Stream, true, Params, Aborting);
    if (gps >= 0) IFD0Tags.WriteSingleLong(kGPSIFDPointer, static_cast<uint32_t>(gps));
}

} // namespace imaging
