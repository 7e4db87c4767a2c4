#pragma once
// IPTC-IIM metadata: numbered data sets grouped into nine records, read from and written to JPEG
// files (Photoshop APP13 segments), PSD files (resource 1028) and TIFF files (tag 33723). As part of
// the Exif data it holds the block found in a TIFF structure and parses it on first use.
#include "metadata/graphicupdate.h"
#include "metadata/metadatablock.h"
#include "metadata/tagvalues.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace metadata {

class TIPTCData;
class TIPTCSection;
using TIPTCTagID = uint8_t;
using TIPTCSectionID = uint8_t;

enum class TIPTCPriority : uint8_t {
    ipTagMissing, ipLowest, ipVeryLow, ipLow, ipNormal, ipNormalHigh, ipHigh, ipVeryHigh, ipHighest,
    ipUserDefined, ipReserved
};
enum class TIPTCActionAdvised : uint8_t { iaTagMissing, iaObjectKill, iaObjectReplace, iaObjectAppend, iaObjectReference };

// One data set.
class TIPTCTag {
public:
    enum class TChangeType { ctID, ctData };
    TIPTCTag(TIPTCSection* section, TIPTCTagID id) : fID(id), fSection(section) {}

    TIPTCTagID ID() const { return fID; }
    void SetID(TIPTCTagID value);
    const std::vector<uint8_t>& Data() const { return fData; }
    int32_t DataSize() const { return static_cast<int32_t>(fData.size()); }
    void SetDataSize(int32_t value);
    TIPTCSection* Section() const { return fSection; }
    int Index() const;
    void SetIndex(int value);

    // Numeric data sets of 1, 2 or 4 bytes as decimal text, everything else as text. Setting a
    // numeric data set stores 2 bytes (platform::EConvertError for text that is no integer).
    std::string AsString() const;
    void SetAsString(const std::string& value);
    std::string ReadString() const;
    std::string ReadUTF8String() const { return {fData.begin(), fData.end()}; }
    void WriteString(const std::string& value);
    void WriteBytes(const std::vector<uint8_t>& raw);
    void UpdateData(int32_t newDataSize, const void* buffer);
    void Assign(const TIPTCTag* source);
    void Delete();
    void Changed(TChangeType type = TChangeType::ctData);

    // 1:00, 1:20, 1:22, 1:120, 1:122 and 2:00 hold numbers; every other data set holds text.
    bool IsNumeric() const;

private:
    friend class TIPTCSection;
    bool UTF8() const;
    std::vector<uint8_t> fData;
    TIPTCTagID fID;
    TIPTCSection* fSection;
};

// One record; several data sets with the same number may follow each other (repeatable values).
class TIPTCSection {
public:
    TIPTCSection(TIPTCData* owner, TIPTCSectionID id) : fID(id), fOwner(owner) {}

    int Count() const { return static_cast<int>(fTags.size()); }
    TIPTCTag* operator[](int index) const { return fTags[index].get(); }
    TIPTCSectionID ID() const { return fID; }
    bool Modified() const { return fModified; }
    void SetModified(bool value) { fModified = value; }
    TIPTCData* Owner() const { return fOwner; }
    bool DefinitelySorted() const { return fDefinitelySorted; }

    TIPTCTag* Add(TIPTCTagID id);
    TIPTCTag* Append(TIPTCTagID id);
    TIPTCTag* Insert(int index, TIPTCTagID id);
    bool Find(TIPTCTagID id, TIPTCTag*& tag) const;
    bool TagExists(TIPTCTagID id, int minSize = 1) const;
    void Delete(int index);
    void Clear();
    void Move(int curIndex, int newIndex);
    int Remove(TIPTCTagID id);
    int Remove(const std::vector<TIPTCTagID>& ids);
    void Sort();
    TIPTCTag* AddOrUpdate(TIPTCTagID id, int32_t newDataSize, const void* buffer);
    int IndexOf(const TIPTCTag* tag) const;

    std::string GetStringValue(TIPTCTagID id) const;
    void SetStringValue(TIPTCTagID id, const std::string& value);
    TWordTagValue GetWordValue(TIPTCTagID id) const;
    void SetWordValue(TIPTCTagID id, TWordTagValue value);
    TIPTCPriority GetPriorityValue(TIPTCTagID id) const;
    void SetPriorityValue(TIPTCTagID id, TIPTCPriority value);
    TDateTimeTagValue GetDateValue(TIPTCTagID id) const;
    void SetDateValue(TIPTCTagID id, TDateTimeTagValue value);
    TDateTimeTagValue GetDateTimeValue(TIPTCTagID dateID, TIPTCTagID timeID, bool asUtc = false) const;
    void SetDateTimeValue(TIPTCTagID dateID, TIPTCTagID timeID, TDateTimeTagValue value, bool aheadOfUtc,
                          int utcOffsetHrs, int utcOffsetMins);
    // With the local time zone's offset at the value's own date and time.
    void SetDateTimeValue(TIPTCTagID dateID, TIPTCTagID timeID, TDateTimeTagValue value);
    std::vector<std::string> GetRepeatableValue(TIPTCTagID id) const;
    void SetRepeatableValue(TIPTCTagID id, const std::vector<std::string>& values);
    // "key=value" lines; the shorter list is padded with empty strings.
    std::vector<std::string> GetRepeatablePairs(TIPTCTagID keyID, TIPTCTagID valueID) const;
    void SetRepeatablePairs(TIPTCTagID keyID, TIPTCTagID valueID, const std::vector<std::string>& pairs);

private:
    friend class TIPTCTag;
    friend class TIPTCData;
    TIPTCTag* InsertTag(int index, TIPTCTagID id);
    int InsertPosition(TIPTCTagID id) const;
    void Changed() { fModified = true; }
    bool fDefinitelySorted = true;
    TIPTCSectionID fID;
    bool fModified = false;
    TIPTCData* fOwner;
    std::vector<std::unique_ptr<TIPTCTag>> fTags;
};

class TIPTCData : public IStreamPersistEx, public TGraphicMetadataWriter {
public:
    TIPTCData();
    ~TIPTCData() override;
    TIPTCData(const TIPTCData&) = delete;
    TIPTCData& operator=(const TIPTCData&) = delete;

    void Clear();
    bool Empty() override;
    bool Modified() const;
    void SetModified(bool value);
    // Changed since it was loaded: a save must write it (a pending block is written as it is).
    bool NeedsWriting() const { return !fDataToLazyLoad && Modified(); }

    // The block the data is parsed from on first use; none clears it.
    void SetDataToLazyLoad(IMetadataBlockPtr block);
    const IMetadataBlockPtr& DataToLazyLoad() const { return fDataToLazyLoad; }
    bool HasLazyData() const { return fDataToLazyLoad != nullptr; }

    bool AlwaysAssumeUTF8Encoding() const { return fAlwaysAssumeUTF8Encoding; }
    void SetAlwaysAssumeUTF8Encoding(bool value) { fAlwaysAssumeUTF8Encoding = value; }
    bool UTF8Encoded();
    void SetUTF8Encoded(bool value);
    TMetadataLoadErrors LoadErrors() const { return fLoadErrors; }

    TIPTCSection& Sections(TIPTCSectionID id);  // 1..9
    TIPTCSection& EnvelopeSection() { return Sections(1); }
    TIPTCSection& ApplicationSection() { return Sections(2); }
    TIPTCSection& FirstDescriptorSection() { return Sections(7); }
    TIPTCSection& ObjectDataSection() { return Sections(8); }
    TIPTCSection& SecondDescriptorSection() { return Sections(9); }
    void SortTags();
    void Assign(TIPTCData* source);

    // Reading stops at the first header that is not an IPTC header; what was read stays.
    void LoadFromStream(platform::TStream& stream) override;
    void AddFromStream(platform::TStream& stream);
    void SaveToStream(platform::TStream& stream) override;

    // JPEG (Photoshop APP13), PSD (resource 1028) or TIFF (tag 33723); false (and cleared) for others.
    bool LoadFromGraphic(platform::TStream& stream);
    bool LoadFromGraphic(const std::string& fileName);
    void LoadFromJPEG(const std::string& fileName);
    // A file is replaced atomically. A JPEG segment that would exceed 65,533 bytes is refused.
    using TGraphicMetadataWriter::SaveToGraphic;

    // Typed properties (record 2 unless named otherwise).
    std::string ObjectName() { return ApplicationSection().GetStringValue(5); }
    void SetObjectName(const std::string& v) { ApplicationSection().SetStringValue(5, v); }
    std::vector<std::string> Keywords() { return ApplicationSection().GetRepeatableValue(25); }
    void SetKeywords(const std::vector<std::string>& v) { ApplicationSection().SetRepeatableValue(25, v); }
    std::vector<std::string> Bylines() { return ApplicationSection().GetRepeatableValue(80); }
    void SetBylines(const std::vector<std::string>& v) { ApplicationSection().SetRepeatableValue(80, v); }
    std::vector<std::string> SupplementaryCategories() { return ApplicationSection().GetRepeatableValue(20); }
    void SetSupplementaryCategories(const std::vector<std::string>& v) { ApplicationSection().SetRepeatableValue(20, v); }
    std::vector<std::string> Contacts() { return ApplicationSection().GetRepeatableValue(118); }
    std::string City() { return ApplicationSection().GetStringValue(90); }
    void SetCity(const std::string& v) { ApplicationSection().SetStringValue(90, v); }
    std::string ProvinceOrState() { return ApplicationSection().GetStringValue(95); }
    std::string CountryName() { return ApplicationSection().GetStringValue(101); }
    void SetCountryName(const std::string& v) { ApplicationSection().SetStringValue(101, v); }
    std::string Headline() { return ApplicationSection().GetStringValue(105); }
    void SetHeadline(const std::string& v) { ApplicationSection().SetStringValue(105, v); }
    std::string Credit() { return ApplicationSection().GetStringValue(110); }
    std::string Source() { return ApplicationSection().GetStringValue(115); }
    std::string CopyrightNotice() { return ApplicationSection().GetStringValue(116); }
    void SetCopyrightNotice(const std::string& v) { ApplicationSection().SetStringValue(116, v); }
    std::string CaptionOrAbstract() { return ApplicationSection().GetStringValue(120); }
    void SetCaptionOrAbstract(const std::string& v) { ApplicationSection().SetStringValue(120, v); }
    TIPTCPriority Urgency() { return ApplicationSection().GetPriorityValue(10); }
    void SetUrgency(TIPTCPriority v) { ApplicationSection().SetPriorityValue(10, v); }
    TDateTimeTagValue DateCreated() { return ApplicationSection().GetDateValue(55); }
    void SetDateCreated(TDateTimeTagValue v) { ApplicationSection().SetDateValue(55, v); }
    TDateTimeTagValue DateTimeCreated() { return ApplicationSection().GetDateTimeValue(55, 60, false); }
    void SetDateTimeCreated(TDateTimeTagValue v) { ApplicationSection().SetDateTimeValue(55, 60, v); }
    TDateTimeTagValue DateTimeSent() { return EnvelopeSection().GetDateTimeValue(70, 80, false); }
    TWordTagValue RecordVersion() { return ApplicationSection().GetWordValue(0); }
    TIPTCActionAdvised ActionAdvised();
    void SetActionAdvised(TIPTCActionAdvised value);

private:
    void LoadLazyData();
    void DoSaveToJPEG(platform::TStream& inStream, platform::TStream& outStream) override;
    void DoSaveToPSD(platform::TStream& inStream, platform::TStream& outStream) override;
    void DoSaveToTIFF(platform::TStream& inStream, platform::TStream& outStream) override;

    bool fAlwaysAssumeUTF8Encoding = false;
    IMetadataBlockPtr fDataToLazyLoad;
    TMetadataLoadErrors fLoadErrors;
    std::array<std::unique_ptr<TIPTCSection>, 9> fSections;
    bool fUTF8Encoded = true;
};

} // namespace metadata
