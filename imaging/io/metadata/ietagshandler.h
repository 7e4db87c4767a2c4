#pragma once
// TIETagsHandler keeps a camera maker note (Exif tag 37500) as an editable TIFF-like tag block.
//
// Cameras store a TIFF directory in the maker note, with or without a header of their own, with value
// offsets counted from different origins and sometimes in a byte order of their own. Reading
// normalises the note into Data: the entry count (16-bit), the entries (12 bytes each) and then the
// out-of-line values, whose offsets become positions inside Data. Count, entries and offsets are in
// machine order; the value bytes (inline ones too) stay in the note's byte order, which IFD()
// .LittleEndian records, so the typed readers answer the right numbers. A value that is a directory
// itself (with its values inside it) keeps it in the note's order, its offsets counted from the
// value's first byte. Writing puts the note back in the byte order that a reader of the written note
// will assume, converting every value by its type when that order differs from the one it was read in.
#include "imaging/io/metadata/ietiffifd.h"
#include "platform/rtl/streams.h"

#include <cstdint>
#include <string>
#include <vector>

namespace imaging {

// What a maker note's value offsets count from.
enum class TIEEXIFMakerNoteBase : uint8_t {
    iemnAbsolute,     // the origin of the Exif block's offsets (its TIFF header)
    iemnTIFFHeader,   // the maker note's own TIFF header, or its start when it has none
    iemnEXIFSegment,  // the same origin as iemnAbsolute (another camera family's name for it)
};

// What follows the signature.
enum class TIEEXIFMakerNoteHeaderType : uint8_t {
    iemnNONE,       // the directory itself
    iemnTIFF,       // an 8-byte TIFF header, then the directory
    iemnIFDOFFSET,  // a 4-byte little-endian offset of the directory from the note's start
};

enum class TIEByteOrderSource : uint8_t { ieboFromEXIF, ieboFromTIFFHeader, ieboLittleEndian, ieboBigEndian };

#pragma pack(push, 1)
struct TTIFFHeader {
    uint16_t Id;      // "II" or "MM" as stored
    uint16_t Ver;     // 42 (as stored)
    uint32_t PosIFD;  // as stored
};
#pragma pack(pop)
static_assert(sizeof(TTIFFHeader) == 8);

struct TIEEXIFMakerNoteDeviceInfo {
    std::string signature;  // the bytes that start the maker note
    TIEEXIFMakerNoteBase base = TIEEXIFMakerNoteBase::iemnAbsolute;
    TIEEXIFMakerNoteHeaderType headerType = TIEEXIFMakerNoteHeaderType::iemnNONE;
    TTIFFHeader TIFFHeader{};
    TIEByteOrderSource byteOrder = TIEByteOrderSource::ieboFromEXIF;
};

class TIETagsHandler {
public:
    TIETagsHandler();
    TIETagsHandler(const TIETagsHandler&) = delete;
    TIETagsHandler& operator=(const TIETagsHandler&) = delete;

    // Frees the unparsed copy, resets the maker info to the default layout, empties Data and the
    // loaded entries; little-endian.
    void Clear();
    // A copy of Source's data, byte order, unparsed bytes and maker info.
    void Assign(const TIETagsHandler& Source);

    // Reads Size bytes at the stream's position (the note's data). littleEndian: the Exif block's
    // byte order. exifSegmentPos: where the note's first byte lies counted from the origin of the
    // Exif block's offsets (the TIFF header), i.e. the offset field of tag 37500; iemnAbsolute and
    // iemnEXIFSegment offsets are taken relative to it. Leaves the handler empty for a layout it
    // cannot follow; a value outside the note is kept as an entry with count 0.
    void ReadFromStream(platform::TStream& Stream, int32_t Size, bool littleEndian, int64_t exifSegmentPos);

    // Writes the note at the stream position and returns its length, leaving the stream at its end;
    // a note longer than 65000 bytes is not written (nothing is written, the result is 0).
    // A note whose offsets count from the note itself (iemnTIFFHeader) whose entries were not changed
    // since reading is written as read. Otherwise the note is rebuilt from Data. Byte order: that of
    // the note's TIFF header (iemnTIFF), the fixed order of a note that has one, else little-endian
    // (the order of the Exif blocks this library writes); values are converted by type when the note
    // was read in the other order. Sub-directories stored as values are moved with their values.
    // Offsets: iemnAbsolute and iemnEXIFSegment offsets are exifSegmentPos + the value's distance
    // from the note's start, exifSegmentPos being where the note will lie counted from the origin
    // of the Exif block's offsets (as for reading); iemnTIFFHeader offsets are relative to the note.
    //
    // When that position is not known yet (the Exif writer collects the values of the Exif IFD in a
    // temporary stream and appends it after the directory once the entry count is known), pass the
    // note's position in the temporary stream and afterwards call RebaseOffsets on the written
    // bytes with the amount by which the directory's own out-of-line offsets are increased.
    int32_t WriteToStream(platform::TStream& Stream, int64_t exifSegmentPos);
    // Adds Delta to every offset counted from the Exif block's origin (those of an iemnAbsolute or
    // iemnEXIFSegment note, its sub-directories' included) that the last WriteToStream wrote at Start
    // of Stream; iemnTIFFHeader notes are left alone. The stream's position is restored.
    void RebaseOffsets(platform::TStream& Stream, int64_t Start, int64_t Delta);

    // Re-reads the entries from Data (count, then the entries that Data holds); nothing when Data is
    // empty. Call it after rewriting Data.
    void Update();

    // ---- Readers over the loaded entries --------------------------------------------------------
    std::string GetString(uint16_t Tag);      // cut at the first zero
    std::string GetMiniString(uint16_t Tag);  // the same
    TIEArrayOfByte GetRawData(uint16_t Tag);
    int32_t GetIntegerArray(uint16_t Tag, std::vector<int64_t>& ar);
    int64_t GetInteger(uint16_t Tag);  // default 0
    int64_t GetIntegerIndexed(uint16_t Tag, int64_t index);  // default 0
    double GetRational(uint16_t Tag, double defaultValue);
    double GetRationalIndexed(uint16_t Tag, int32_t index, double defVal);
    int64_t TagLength(uint16_t Tag);  // bytes, 0 when missing
    bool TagExists(uint16_t Tag) const { return fIFD.FindTAG(Tag) >= 0; }

    // ---- State -------------------------------------------------------------------------------------
    const uint8_t* UnparsedData() const { return fUnparsedData.empty() ? nullptr : fUnparsedData.data(); }
    int32_t UnparsedDataLength() const { return static_cast<int32_t>(fUnparsedData.size()); }
    void SetUnparsedData(TIEArrayOfByte Value) { fUnparsedData = std::move(Value); }
    const TIEEXIFMakerNoteDeviceInfo& MakerInfo() const { return fEXIFMakerInfo; }
    platform::TMemoryStream& Data() { return fData; }
    const platform::TMemoryStream& Data() const { return fData; }
    TIETIFFIFDReader& IFD() { return fIFD; }
    const TIETIFFIFDReader& IFD() const { return fIFD; }

private:
    // How WriteToStream lays the note out: signature, where iemnTIFFHeader offsets count from
    // (after the signature), and the byte order.
    struct TWriteLayout {
        int64_t signatureLength = 0, offsetOrigin = 0;
        bool littleEndian = true;
    };
    TWriteLayout WriteLayout() const;

    TIEArrayOfByte fUnparsedData;
    TIEEXIFMakerNoteDeviceInfo fEXIFMakerInfo;
    platform::TMemoryStream fData;
    TIETIFFIFDReader fIFD;
    // Data as ReadFromStream left it: while Data still equals it, a note whose offsets count from
    // the note itself is written back byte for byte (it may hold data that no entry's value covers,
    // such as a preview directory reached through an inline pointer).
    std::vector<uint8_t> fDataAsRead;
    // Positions in Data of values that are directories themselves, their offsets made relative to
    // the value's first byte.
    std::vector<int64_t> fNestedDirectories;
    // Positions, from the note's first byte, of the offsets counted from the Exif block's origin that
    // the last WriteToStream wrote (for RebaseOffsets).
    std::vector<int64_t> fWrittenOffsets;
};

} // namespace imaging
