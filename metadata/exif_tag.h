#pragma once
// The Exif data in memory: a tag (TExifTag, one TIFF field with its text form and conversions) and a
// section (TExifSection, the tags of one directory, sorted by ID, with typed getters and setters).
// TExtendableExifSection is a section to which tags may be added and in which values may grow; a
// plain section allows only edits that keep the file structure. Values are held in host byte order.
#include "metadata/exceptions.h"
#include "metadata/exif_helpers.h"
#include "metadata/tagvalues.h"
#include "metadata/tiffparser.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace metadata {

class TCustomExifData;
class TExifSection;

class ENotOnlyASCIIError : public EInvalidTiffData {
public:
    ENotOnlyASCIIError() : EInvalidTiffData("Tag may contain only ASCII string data") {}
};

class EExifDataPatcherError : public EVeskExifException {
public:
    using EVeskExifException::EVeskExifException;
};

class EIllegalEditOfExifData : public EExifDataPatcherError {
public:
    EIllegalEditOfExifData()
        : EExifDataPatcherError("Illegal attempt to edit the Exif data in such a way that it would change "
                                "the file structure") {}
};

class ETagAlreadyExists : public EInvalidTiffData {
public:
    explicit ETagAlreadyExists(TTiffTagID id)
        : EInvalidTiffData("Tag with ID of \"" + std::to_string(id) + "\" already exists in section") {}
};

enum class TExifSectionKindEx : uint8_t {
    esUserDefined = 0,
    esGeneral,
    esDetails,
    esInterop,
    esGPS,
    esThumbnail,
    esMakerNote,
};
using TExifSectionKind = TExifSectionKindEx;
inline constexpr int kExifSectionCount = 6;  // esGeneral .. esMakerNote

// Tag 59932 of undefined data whose first two bytes read 59932: room left for later edits.
inline constexpr TTiffTagID kPaddingTagID = 59932;
// The size of a padding tag: 2 bytes (its own number) up to the largest signed 32-bit count.
using TExifPaddingTagSize = int32_t;
inline constexpr TExifPaddingTagSize kMinExifPaddingTagSize = 2;

class TExifTag : public ITiffTag {
public:
    TExifTag(TExifSection* section, TTiffTagID id, TTiffDataType dataType, int32_t elementCount);
    // From entry `index` of a parsed directory; a malformed entry gives undefined data of no elements.
    TExifTag(TExifSection* section, IFoundTiffDirectory& directory, int index);
    ~TExifTag() override;
    TExifTag(const TExifTag&) = delete;
    TExifTag& operator=(const TExifTag&) = delete;

    // ITiffTag
    TStream& Data() override;
    TTiffDataType DataType() const override { return fDataType; }
    ITiffDirectory* Parent() const override;
    int32_t ElementCount() const override { return fElementCount; }
    TTiffTagID ID() const override { return fID; }
    uint32_t OriginalDataOffset() const override { return static_cast<uint32_t>(fOriginalDataOffset); }
    bool IsExifBlock(bool) override { return false; }
    bool IsXMPBlock(bool) override { return false; }
    bool IsIPTCBlock(bool checkID = true) override;

    const std::vector<uint8_t>& Bytes() const { return fData; }
    int64_t DataSize() const { return static_cast<int64_t>(fData.size()); }
    int64_t OriginalDataOffset64() const { return fOriginalDataOffset; }
    int64_t OriginalDataSize() const { return fOriginalDataSize; }
    TExifSection* Section() const { return fSection; }
    bool WellFormed() const { return fWellFormed; }

    // The text form: characters for ASCII, hex digits for undefined data, the Windows string of the
    // UTF-16 tags, otherwise the elements' texts as comma text. Setting it parses the same forms.
    std::string AsString();
    void SetAsString(std::string_view text);
    std::string ToString() { return AsString(); }
    // Raises platform::EListError for an index outside 0..ElementCount-1.
    std::string GetElementAsString(int index) const;

    void SetElementCount(int32_t value) { UpdateData(fDataType, value, nullptr); }
    void SetDataType(TTiffDataType value) { UpdateData(value, fElementCount, nullptr); }
    void SetID(TTiffTagID value);
    void Assign(const TExifTag* source);
    // New type and count, and the new bytes (element size x count of them) or none: see the .cpp.
    void UpdateData(TTiffDataType newDataType, int32_t newElementCount, const void* newData);
    // Copies DataSize bytes over the value.
    void UpdateData(const void* newData);

    bool HasWindowsStringData() const;
    bool IsPadding() const;
    // platform::ERangeError below kMinExifPaddingTagSize (the tag unchanged).
    void SetAsPadding(TExifPaddingTagSize size);

    TTiffLongWordFraction ReadFraction(int index, TTiffLongWordFraction defaultValue) const;
    uint32_t ReadLongWord(int index, uint32_t defaultValue) const;
    uint16_t ReadWord(int index, uint16_t defaultValue) const;

    // The 12-byte directory entry; the value itself when it fits in 4 bytes, else dataOffset.
    void WriteHeader(TStream& stream, TEndianness endianness, uint32_t dataOffset) const;
    // The value of more than 4 bytes in the given byte order.
    void WriteOffsettedData(TStream& stream, TEndianness endianness) const;

    void Changed(bool sizeChanged = false);
    // Where the value lay in the block it came from, which a maker note keeps when written again (its
    // pointers count from the block's start): for a value taken from elsewhere, such as the private
    // data of a raw file that recorded where the camera had put its maker note.
    void SetOriginalDataPlace(int64_t offset, int64_t size) {
        fOriginalDataOffset = offset;
        fOriginalDataSize = size;
    }
    // While loading: bytes of the source that follow a value of single-byte elements and belong to it
    // (a maker note whose pointers reach past its count) join it, as read from the source.
    void TakeFollowingBytes(const std::vector<uint8_t>& bytes);
    // While loading: bytes of the source that follow the value and that its own offsets reach, without
    // joining it (a maker note whose offsets count from the block's start: readers find its footer by
    // its count). A save that writes the value unchanged in size where it was puts them behind it.
    void KeepBytesBehind(std::vector<uint8_t> bytes) { fBytesBehind = std::move(bytes); }
    const std::vector<uint8_t>& BytesBehind() const { return fBytesBehind; }
    // Frees the tag, which leaves its section (a tag outside a section belongs to whoever made it).
    void Delete();

private:
    friend class TExifSection;
    void WriteValue(TStream& stream, TEndianness endianness) const;

    std::string fAsStringCache;
    bool fAsStringCached = false;
    std::vector<uint8_t> fData;
    std::vector<uint8_t> fBytesBehind;
    std::unique_ptr<TUserMemoryStream> fDataStream;
    TTiffDataType fDataType = TTiffDataType::tdUndefined;
    int32_t fElementCount = 0;
    TTiffTagID fID = 0;
    int64_t fOriginalDataOffset = 0;
    int64_t fOriginalDataSize = 0;
    bool fWellFormed = true;
    TExifSection* fSection = nullptr;
};

class TExifSection : public ITiffDirectory {
public:
    TExifSection(TCustomExifData* owner, TExifSectionKindEx kind);
    ~TExifSection() override;
    TExifSection(const TExifSection&) = delete;
    TExifSection& operator=(const TExifSection&) = delete;

    // ITiffDirectory
    int32_t Index() const override;
    ITiffDirectory* Parent() const override;
    int32_t TagCount() const override { return Count(); }
    bool FindTag(TTiffTagID id, ITiffTagPtr& tag) override;
    bool TagExists(TTiffTagID id, TTiffDataTypes validDataTypes, int32_t minElementCount = 1,
                   int32_t maxElementCount = std::numeric_limits<int32_t>::max()) override;
    // The tags in list order; deleting the current tag during the walk does not skip the next one.
    std::unique_ptr<ITiffDirectoryEnumerator> GetEnumerator() override;

    int Count() const { return static_cast<int>(fTagList.size()); }
    TExifTag* operator[](int index) const { return fTagList[index].get(); }
    TExifSectionKindEx Kind() const { return fKind; }
    TMetadataLoadErrors LoadErrors() const { return fLoadErrors; }
    void SetLoadErrors(TMetadataLoadErrors value) { fLoadErrors = value; }
    bool Modified() const { return fModified; }
    void SetModified(bool value) { fModified = value; }
    TCustomExifData* Owner() const { return fOwner; }
    int64_t FirstTagHeaderOffset() const { return fFirstTagHeaderOffset; }

    bool Find(TTiffTagID id, TExifTag*& tag) const;
    TExifTag* Find(TTiffTagID id) const;

    // Getters: absent tags, wrong types and indexes give the default or a missing value.
    bool TryGetByteValue(TTiffTagID id, int index, uint8_t& value) const;
    bool TryGetWordValue(TTiffTagID id, int index, uint16_t& value) const;
    bool TryGetLongWordValue(TTiffTagID id, int index, uint32_t& value) const;
    bool TryGetStringValue(TTiffTagID id, std::string& value) const;
    bool TryGetWindowsStringValue(TTiffTagID id, std::string& value) const;
    uint8_t GetByteValue(TTiffTagID id, int index, uint8_t defaultValue, uint8_t minValue = 0,
                         uint8_t maxValue = 255) const;
    uint16_t GetWordValue(TTiffTagID id, int index, uint16_t defaultValue, uint16_t minValue = 0,
                          uint16_t maxValue = 65535) const;
    int16_t GetSmallIntValue(TTiffTagID id, int index, int16_t defaultValue, int16_t minValue = INT16_MIN,
                             int16_t maxValue = INT16_MAX) const;
    TWordTagValue GetWordValue(TTiffTagID id, int index) const;
    TLongIntTagValue GetLongIntValue(TTiffTagID id, int index) const;
    int32_t GetLongIntValue(TTiffTagID id, int index, int32_t defaultValue) const;
    TLongWordTagValue GetLongWordValue(TTiffTagID id, int index) const;
    uint32_t GetLongWordValue(TTiffTagID id, int index, uint32_t defaultValue) const;
    TTiffLongWordFraction GetFractionValue(TTiffTagID id, int index) const;
    TTiffLongWordFraction GetFractionValue(TTiffTagID id, int index, TTiffLongWordFraction defaultValue) const;
    std::string GetStringValue(TTiffTagID id, const std::string& defaultValue = {}) const;
    std::string GetWindowsStringValue(TTiffTagID id, const std::string& defaultValue = {}) const;
    // The Exif text of mainID plus the milliseconds of the owner's sub-second tag subSecsID.
    TDateTimeTagValue GetDateTimeValue(TTiffTagID mainID, TTiffTagID subSecsID) const;

    // Setters store element `index` (the tag is added or grown as needed) and return the tag.
    TExifTag* SetByteValue(TTiffTagID id, int index, uint8_t value);
    TExifTag* SetWordValue(TTiffTagID id, int index, uint16_t value);
    TExifTag* SetLongWordValue(TTiffTagID id, int index, uint32_t value);
    TExifTag* SetFractionValue(TTiffTagID id, int index, TTiffLongWordFraction value);
    TExifTag* SetSignedFractionValue(TTiffTagID id, int index, TTiffLongIntFraction value);
    void SetStringValue(TTiffTagID id, std::string_view value);
    void SetWindowsStringValue(TTiffTagID id, std::string_view value);
    void SetDateTimeValue(TTiffTagID mainID, TTiffTagID subSecsID, TDateTimeTagValue value);

    bool Remove(TTiffTagID id);
    void Remove(const std::vector<TTiffTagID>& ids);
    bool RemovePaddingTag();
    void Clear();

    bool IsExtendable() const { return fExtendable; }
    bool EnforceASCII() const;

    // Replaces the tags with those of a parsed directory (of a TIFF image: only the managed main tags).
    void Load(IFoundTiffDirectory& directory, bool tiffImageSource);

protected:
    TExifSection(TCustomExifData* owner, TExifSectionKindEx kind, bool extendable);
    TExifTag* Add(TTiffTagID id, TTiffDataType dataType, int32_t elementCount);
    void BeginOwnerUpdate();
    void EndOwnerUpdate();

private:
    friend class TExifTag;
    int FindIndex(TTiffTagID id, bool& found) const;
    void CheckTagChange(TExifTag& tag, TTiffTagID newID, TTiffDataType newDataType, int32_t newElementCount);
    void TagChanging(TExifTag& tag, TTiffTagID newID, TTiffDataType newDataType, int32_t newElementCount);
    void TagChanged(TExifTag& tag, bool idChanged);
    void TagDeleted(TTiffTagID id);
    template <typename T>
    TExifTag* SetElement(TTiffTagID id, int index, TTiffDataType dataType, const T& value);
    TExifTag* SetFractionElement(TTiffTagID id, int index, TTiffDataType dataType, uint32_t numerator,
                                 uint32_t denominator);

    int64_t fFirstTagHeaderOffset = 0;
    TExifSectionKindEx fKind;
    TMetadataLoadErrors fLoadErrors;
    bool fModified = false;
    TCustomExifData* fOwner;
    std::vector<std::unique_ptr<TExifTag>> fTagList;
    bool fExtendable = false;
};

class TExtendableExifSection : public TExifSection {
public:
    TExtendableExifSection(TCustomExifData* owner, TExifSectionKindEx kind)
        : TExifSection(owner, kind, true) {}

    using TExifSection::Add;
    TExifTag* AddOrUpdate(TTiffTagID id, TTiffDataType dataType, int32_t elementCount);
    TExifTag* AddOrUpdate(TTiffTagID id, TTiffDataType dataType, int32_t elementCount, const void* data);
    // The source saved to memory; the last element is zero-filled.
    TExifTag* AddOrUpdate(TTiffTagID id, TTiffDataType dataType, IStreamPersist& source);
    void Assign(const TExifSection& source);
    void CopyTags(const TExifSection& source);
};

} // namespace metadata
