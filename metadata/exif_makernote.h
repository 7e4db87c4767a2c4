#pragma once
// Maker notes: tag 37500 of the Exif sub-directory holds camera-specific data, often a TIFF directory
// with or without a header of its own, with value offsets counted from different origins and
// sometimes in the other byte order. A maker-note class describes one such layout; the Exif data
// object picks the class at load time and parses the directory into its MakerNote section on first use.
#include "metadata/exif_tag.h"

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace metadata {

class TExifMakerNote;

class EInvalidMakerNoteFormat : public EVeskExifException {
public:
    EInvalidMakerNoteFormat() : EVeskExifException("Invalid MakerNote format") {}
};

// Origin of the value offsets inside a maker note.
enum class TExifDataOffsetsType : uint8_t { doFromExifStart, doFromMakerNoteStart, doFromIFDStart, doCustomFormat };

// What a maker-note class answers before any object exists: its layout test, the byte order and
// offset origin of its directory, and how to make an object of it.
struct TExifMakerNoteClassInfo {
    const char* Name;
    // The layout test; headerSize is the number of bytes before the directory.
    bool (*CheckFormat)(TExifTag& sourceTag, int& headerSize);
    // Adjusts the byte order and the offset origin (both start as the Exif block's and doFromExifStart).
    void (*GetDirectoryInfo)(TExifTag& sourceTag, TEndianness& endianness, TExifDataOffsetsType& offsetsType);
    std::unique_ptr<TExifMakerNote> (*Create)(TExifSection& section);
    // Tags of the directory whose one LONG value points at a sub-directory of the maker's own.
    std::initializer_list<TTiffTagID> SubDirectoryTags = {};
    // Tags of the directory whose one LONG value, in a JPEG file, is a position counted from the
    // file's start (Canon's original decision data, which lies inside the note).
    std::initializer_list<TTiffTagID> FilePositionTags = {};

    // Undefined data of more than one element that passes CheckFormat.
    bool FormatIsOK(TExifTag& sourceTag) const;
};
using TExifMakerNoteClass = const TExifMakerNoteClassInfo*;

class TExifMakerNote {
public:
    virtual ~TExifMakerNote() = default;
    TExifMakerNote(const TExifMakerNote&) = delete;
    TExifMakerNote& operator=(const TExifMakerNote&) = delete;

    TExifDataOffsetsType DataOffsetsType() const { return fDataOffsetsType; }
    TEndianness Endianness() const { return fEndianness; }
    TExifSection& Tags() const { return fTags; }

protected:
    explicit TExifMakerNote(TExifSection& section) : fTags(section) {}
    // Finds tag 37500 in the owner's Details section and parses its directory into the section;
    // EInvalidMakerNoteFormat when the tag is gone or no longer passes the class's test.
    void Parse(const TExifMakerNoteClassInfo& type);

private:
    TExifDataOffsetsType fDataOffsetsType = TExifDataOffsetsType::doFromExifStart;
    TEndianness fEndianness = TEndianness::SmallEndian;
    TExifSection& fTags;
};

// A bare TIFF directory at the start of the data: the fallback for any maker note of undefined data.
class THeaderlessMakerNote : public TExifMakerNote {
public:
    static const TExifMakerNoteClassInfo Class;

protected:
    using TExifMakerNote::TExifMakerNote;
};

// Parses nothing.
class TUnrecognizedMakerNote : public TExifMakerNote {
public:
    static const TExifMakerNoteClassInfo Class;
    explicit TUnrecognizedMakerNote(TExifSection& section) : TExifMakerNote(section) {}
};

class TNikonType1MakerNote : public TExifMakerNote {
public:
    static const TExifMakerNoteClassInfo Class;
    using TExifMakerNote::TExifMakerNote;
};

class TNikonType2MakerNote : public THeaderlessMakerNote {
public:
    static const TExifMakerNoteClassInfo Class;
    using THeaderlessMakerNote::THeaderlessMakerNote;
};

class TNikonType3MakerNote : public TExifMakerNote {
public:
    static const TExifMakerNoteClassInfo Class;
    using TExifMakerNote::TExifMakerNote;

    // Texts of the tag (empty when absent).
    std::string ColorMode() const { return Text(3); }
    std::string Quality() const { return Text(4); }
    std::string WhiteBalance() const { return Text(5); }
    std::string Sharpening() const { return Text(6); }
    std::string FocusMode() const { return Text(7); }
    std::string FlashSetting() const { return Text(8); }
    std::string AutoFlashMode() const { return Text(9); }
    std::string ISOSelection() const { return Text(15); }
    std::string SerialNumber() const { return Text(29); }
    std::string ImageAdjustment() const { return Text(128); }
    std::string ToneComp() const { return Text(129); }
    std::string AuxiliaryLens() const { return Text(130); }
    std::string SceneMode() const { return Text(143); }
    std::string LightSource() const { return Text(144); }
    std::string Saturation() const { return Text(148); }
    std::string NoiseReduction() const { return Text(149); }
    std::string SceneAssist() const { return Text(156); }
    std::string CameraSerialNumber() const { return Text(160); }
    std::string DigitalVarProgram() const { return Text(171); }
    std::string ImageStabilization() const { return Text(172); }
    std::string AFResponse() const { return Text(173); }
    std::string CaptureVersion() const { return Text(3593); }
    // The first rational (missing when absent).
    TTiffLongWordFraction MiscRatio() const { return Tags().GetFractionValue(10, 0); }
    TTiffLongWordFraction AutoExposureBracketComp() const { return Tags().GetFractionValue(25, 0); }
    TTiffLongWordFraction DigitalZoom() const { return Tags().GetFractionValue(134, 0); }

private:
    std::string Text(TTiffTagID id) const;
};

class TCanonMakerNote : public THeaderlessMakerNote {
public:
    static const TExifMakerNoteClassInfo Class;
    using THeaderlessMakerNote::THeaderlessMakerNote;
};

class TPanasonicMakerNote : public TExifMakerNote {
public:
    static const TExifMakerNoteClassInfo Class;
    using TExifMakerNote::TExifMakerNote;
};

class TPentaxMakerNote : public TExifMakerNote {
public:
    static const TExifMakerNoteClassInfo Class;
    using TExifMakerNote::TExifMakerNote;
};

class TSonyMakerNote : public TExifMakerNote {
public:
    static const TExifMakerNoteClassInfo Class;
    using TExifMakerNote::TExifMakerNote;
};

enum class TMakerNoteTypePriority : uint8_t { mtTestForLast, mtTestForFirst };

// The process-wide registry, tested from its last entry to its first. It is filled once at first use
// (Nikon type 2, Canon, Pentax, Sony, Nikon type 1, Nikon type 3, Panasonic) and changed only while
// no load runs.
std::vector<TExifMakerNoteClass>& MakerNoteRegistry();
// The class for a maker-note tag: the first registered class whose test passes, else headerless.
TExifMakerNoteClass FindMakerNoteType(TExifTag& makerNoteTag);

// How far, counted from the maker note's first byte (at notePosition in the Exif block), the values
// of its directory and the sub-directories its class knows reach when read from the block rather
// than from the tag's own bytes; 0 when the directory does not read cleanly there. Some cameras count
// their maker note short of what its pointers use; some writers moved a note without its offsets.
// `fromBlock`: whether the note's offsets count from the block's start.
int64_t MakerNoteReach(TExifMakerNoteClass type, TExifTag& makerNoteTag, TStream& block, int64_t notePosition,
                       bool& fromBlock);

// Where the values of the class's FilePositionTags lie in the note's bytes, counted from its first
// byte, each one LONG in `endianness`; none when the class has no such tags or its directory does not
// read from the tag's bytes.
std::vector<int64_t> MakerNoteFilePositionPlaces(TExifMakerNoteClass type, TExifTag& makerNoteTag,
                                                 TEndianness& endianness);

} // namespace metadata
