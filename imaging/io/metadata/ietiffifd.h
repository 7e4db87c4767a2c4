#pragma once
// The directory layer under every TIFF-structured read and write: TIETIFFIFDReader loads one image
// file directory (IFD) of a classic TIFF or BigTIFF stream and answers typed values of its tags;
// TIETIFFIFDWriter collects the 12-byte entries of a classic IFD while a writer emits the values that
// do not fit in an entry.
//
// The streams read here are untrusted: every count and offset is checked in 64 bits against the
// stream size before anything is allocated or read, and the IFD chain is walked with a set of the
// offsets already visited and a cap on the number of pages, so A -> B -> A ends.
#include "imaging/container/iebase.h"
#include "platform/rtl/streams.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace imaging {

// TIFF field types.
enum : uint16_t {
    kTIFFByte = 1, kTIFFAscii = 2, kTIFFShort = 3, kTIFFLong = 4, kTIFFRational = 5, kTIFFSByte = 6,
    kTIFFUndefined = 7, kTIFFSShort = 8, kTIFFSLong = 9, kTIFFSRational = 10, kTIFFFloat = 11,
    kTIFFDouble = 12, kTIFFIFD = 13, kTIFFLong8 = 16, kTIFFSLong8 = 17, kTIFFIFD8 = 18,
};

#pragma pack(push, 1)
// One classic IFD entry, 12 bytes as in the file. DataPos holds the value itself when it fits in
// 4 bytes (its bytes as stored), else the value's offset.
struct TTIFFTAG {
    uint16_t IdTag;
    uint16_t DataType;
    int32_t DataNum;   // value count
    uint32_t DataPos;  // value or offset
};
// One BigTIFF entry, 20 bytes; the value is inline when it fits in 8 bytes.
struct TBigTIFFTAG {
    uint16_t IdTag;
    uint16_t DataType;
    int64_t DataNum;
    int64_t DataPos;
};
#pragma pack(pop)
static_assert(sizeof(TTIFFTAG) == 12 && sizeof(TBigTIFFTAG) == 20);

using PTIFFTAG = TTIFFTAG*;
using TIFD = std::vector<TTIFFTAG>;
using TBigIFD = std::vector<TBigTIFFTAG>;

// ReadIFD follows at most this many directories of one chain; further pages are not counted.
inline constexpr int32_t kIEMaxTIFFPages = 65536;

class TIETIFFIFDReader {
public:
    // ---- Settings (set by the caller before ReadIFD) ----------------------------------------------
    bool LittleEndian = true;            // byte order of the stream
    platform::TStream* Stream = nullptr; // read from, not owned
    int64_t StreamBase = 0;              // position of the TIFF header in Stream: added to every offset
    bool IsBigTIFF = false;              // 8-byte counts and offsets
    int32_t DataPosSize = 4;             // bytes of an entry's value field: 4 classic, 8 BigTIFF (ReadIFD sets it)

    // ---- The loaded directory (at most one of the two is filled) --------------------------------
    // Tag, type, count and (for values that do not fit in the entry) offset are in machine order;
    // inline value bytes stay as stored.
    TIFD IFD;
    TBigIFD BigIFD;
    int32_t NumTags = 0;
    // Where the loaded directory starts and what its next-IFD field says (0 at the end of the chain),
    // both relative to StreamBase; -1 when nothing is loaded. Callers that follow sub-IFD pointers
    // (Exif, GPS, interoperability, SubIFDs) keep their own set of visited offsets with these.
    int64_t IFDOffset = -1;
    int64_t NextIFDOffset = -1;

    TIETIFFIFDReader() = default;
    TIETIFFIFDReader(const TIETIFFIFDReader&) = delete;
    TIETIFFIFDReader& operator=(const TIETIFFIFDReader&) = delete;

    // Frees the loaded entries (the settings stay).
    void Clear();
    // Copies the settings, the stream reference and the loaded entries.
    void Assign(const TIETIFFIFDReader& Source);

    // Follows the IFD chain that starts at Offset (relative to StreamBase), loads the directory of
    // page ImageIndex and counts the pages into ImageCount. The chain ends at a next offset of 0, one
    // outside the stream or below 8 (counted from StreamBase, like every offset), one already
    // visited, an entry count of 0 or one whose entries do not fit in the stream, and after
    // kIEMaxTIFFPages pages. False when page ImageIndex was not loaded. Never raises for a bad chain.
    // Chain, when given, receives every directory the walk could load: its offset and the link taken
    // from it (0 at the end); entry i is page i, and one more, not counted, may end the list (its
    // link cut off by the end of the stream).
    using TChainList = std::vector<std::pair<int64_t, int64_t>>;
    bool ReadIFD(int32_t ImageIndex, int64_t Offset, int32_t& ImageCount, TChainList* Chain = nullptr);
    // Loads the one directory at Offset as ReadIFD would load it, with Next as its link, without
    // following the chain: for a caller that has listed it.
    bool ReadIFDAt(int64_t Offset, int64_t Next);

    // Index of the first entry with that tag in load order, or -1.
    int32_t FindTAG(uint16_t tagID) const;
    // The entry's count, type and value-or-offset field; 0 for an index outside the loaded entries.
    int64_t GetDataNum(int32_t tagIndex) const;
    uint16_t GetDataType(int32_t tagIndex) const;
    int64_t GetDataPos(int32_t tagIndex) const;
    // Count x type size, 0 when that overflows.
    int64_t GetDataLengthInBytes(int32_t tagIndex) const;

    // Value dataIndex of an entry: its bytes fill the low end of a zeroed 64-bit value; on a
    // big-endian stream SHORT/SSHORT are zero-extended, LONG/SLONG/FLOAT/IFD sign-extended, each
    // rational half swapped, 64-bit types swapped. Rationals carry the numerator in the low and the
    // denominator in the high 32 bits. 0 for an index not below the count; bytes beyond the end of
    // the stream read as 0.
    int64_t GetItem(int32_t tagIndex, int64_t dataIndex);
    // def when the tag is missing, else GetItem.
    int64_t ReadInteger(uint16_t tagID, int64_t idx, int64_t def);
    // Numerator / denominator (signed 32-bit halves; a denominator of 0 counts as 1).
    double ReadRational(uint16_t tagID, int32_t idx, double defaultValue);
    // All values of the tag (as GetItem); the count. 0, and ar untouched, when the tag is missing;
    // 0 and ar emptied when the values lie outside the stream.
    int32_t ReadArrayIntegers(std::vector<int64_t>& ar, uint16_t tagID);

    // The tag's count x type size bytes as stored (1 byte per value for unknown types): from the
    // entry itself when they fit in it, else from the offset. Empty when the tag is missing, its count
    // is not smaller than the stream size or the bytes lie (partly) outside the stream.
    TIEArrayOfByte ReadRawData(uint16_t tagID);
    TIEArrayOfByte ReadRawDataAsArrayOfByte(uint16_t tagID) { return ReadRawData(tagID); }
    // One character per value (its low byte); with truncToEZ cut before the first zero. Empty under
    // the conditions of ReadRawData.
    std::string ReadString(uint16_t tagID, bool truncToEZ);
    // (count - 2) / 2 characters from value pairs, low byte first (the "XP" tags).
    std::u16string ReadWideString(uint16_t tagID);

private:
    // Checks the directory at Offset (its count and entries within the stream) and, with Load, loads
    // its entries as stored; AfterEntries: where its link lies. False when it cannot be loaded.
    bool ReadEntries(int64_t Offset, bool Load, int64_t& AfterEntries);
    // The loaded entries of a big-endian stream into machine order.
    void TurnLoadedEntries();
    bool ValidIndex(int32_t tagIndex) const { return tagIndex >= 0 && tagIndex < NumTags; }
    // The bytes of an entry's value field as stored.
    const uint8_t* ValueField(int32_t tagIndex) const;
    // The count x elementSize value bytes of an entry, from its field or from the stream; false when
    // the count is not smaller than the stream size or the bytes lie outside the stream.
    bool ValueBytes(int32_t tagIndex, int64_t elementSize, TIEArrayOfByte& bytes);
    // One value of the entry's type from its bytes as stored, in machine order (see GetItem).
    int64_t DecodeValue(const uint8_t* bytes, uint16_t type) const;
    // All values of a tag, read at once.
    struct TTypedValues {
        const TIETIFFIFDReader* reader = nullptr;
        TIEArrayOfByte bytes;
        uint16_t type = 0;
        int64_t size = 0, count = 0;
        int64_t At(int64_t k) const { return reader->DecodeValue(bytes.data() + k * size, type); }
    };
    // False when the tag is missing, its type unknown or its values not wholly in the stream.
    bool TypedValues(uint16_t tagID, TTypedValues& values);
};

class TIETIFFIFDWriter {
public:
    TIETIFFIFDWriter() = default;

    int32_t Count() const { return static_cast<int32_t>(Items.size()); }
    // nullptr for an index out of range.
    TTIFFTAG* GetTag(int32_t Index);
    const std::vector<TTIFFTAG>& Tags() const { return Items; }

    void AddTag(uint16_t IdTag, uint16_t DataType, int32_t DataNum, uint32_t DataPos);
    // Sorts the entries by ascending tag (stable).
    void ReorderTags();

    // writeIfInList: when given, the entry is added only if the tag id is in the list (the parameter
    // record's EXIF_Tags).
    using TTagList = std::vector<int32_t>;

    // ---- Inline entries (no stream) -------------------------------------------------------------
    void WriteSingleLong(uint16_t tag, uint32_t val);
    void WriteSingleShort(uint16_t tag, uint16_t val, const TTagList* writeIfInList = nullptr);
    void WriteSingleByte(uint16_t tag, uint8_t val);
    void WriteSingleUndefined(uint16_t tag, uint32_t val, const TTagList* writeIfInList = nullptr);
    // ASCII: up to 3 characters of ss and their closing zero in the value field (count = length + 1).
    void WriteMiniString(uint16_t tag, std::string_view ss);
    void WriteMiniByteString(uint16_t tag, std::string_view ss);  // BYTE: up to 4 bytes, count = length

    // ---- Entries whose value may go to Stream -----------------------------------------------------
    // Values are written little-endian at the stream position made even first, which becomes the
    // entry's offset (offsets are positions in Stream: a caller placing Stream's bytes elsewhere adds
    // the difference). A short write sets Aborting (never cleared); a position beyond 4 GiB or a count
    // beyond 2^31 - 1, which a classic entry cannot hold, sets it too and adds no entry.
    void WriteSingleRational(platform::TStream& Stream, uint16_t tag, double value, bool& Aborting,
                             const TTagList* writeIfInList = nullptr);
    void WriteMultiRational(platform::TStream& Stream, uint16_t tag, std::span<const double> values,
                            bool& Aborting);
    // Nothing for empty text; else the text and its closing zero, inline up to 3 characters, else out of line.
    void WriteString(platform::TStream& Stream, uint16_t tag, std::string_view ss, bool& Aborting);
    // BYTE, count 2 x length + 2: UTF-16 (little-endian) and a zero character; one character inline.
    void WriteWideString(platform::TStream& Stream, uint16_t tag, std::u16string_view ss, bool& Aborting);
    // Always out of line, count = length, with the given type; nothing when empty.
    void WriteArrayOfByte(platform::TStream& Stream, uint16_t Tag, uint16_t DataType, const TIEArrayOfByte& Buffer,
                          bool& Aborting);
    // LONG, always out of line; nothing when empty.
    void WriteMultiLongEx(platform::TStream& Stream, uint16_t tag, std::span<const uint32_t> arr, bool& Aborting);
    // SHORT: one or two values inline (the first in the low 16 bits), more out of line.
    void WriteMultiShort(platform::TStream& Stream, uint16_t tag, std::span<const uint16_t> vals, bool& Aborting);

private:
    // Writes Bytes at the even position of Stream and adds the entry pointing there.
    void AddOutOfLine(platform::TStream& Stream, uint16_t tag, uint16_t type, int64_t count, const void* Bytes,
                      int64_t Length, bool& Aborting);

    std::vector<TTIFFTAG> Items;
};

} // namespace imaging
