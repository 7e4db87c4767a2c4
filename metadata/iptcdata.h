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
    // In the owner's text encoding; text outside the single-byte set turns the owner to UTF-8.
    void WriteString(const std::string& value);
    void WriteBytes(const std::vector<uint8_t>& raw);
    void UpdateData(int32_t newDataSize, const void* buffer);
    // DataSize bytes from the buffer over the data (the size unchanged).
    void UpdateData(const void* buffer) { UpdateData(DataSize(), buffer); }
    // newDataSize bytes read from the source's position; platform::EReadError, the data unchanged,
    // when the source holds fewer.
    void UpdateData(int32_t newDataSize, platform::TStream& source);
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
    // Text is UTF-8 (a save marks it with 1:90 ESC % G), or single-byte Windows-1252. Writing text
    // that single bytes cannot hold turns a single-byte block to UTF-8, and such a block stays UTF-8
    // when asked to turn back: no character is ever replaced.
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
    // A graphic object through its saved form.
    bool LoadFromGraphic(IStreamPersist& graphic);
    // As LoadFromGraphic, but EInvalidJPEGHeader for data that does not start with FF D8.
    void LoadFromJPEG(platform::TStream& stream);
    void LoadFromJPEG(const std::string& fileName);
    void LoadFromJPEG(IStreamPersist& jpegImage);
    // A file is replaced atomically. A JPEG segment that would exceed 65,533 bytes is refused.
    using TGraphicMetadataWriter::SaveToGraphic;
    // The same as SaveToGraphic (the flag is not used).
    void SaveToJPEG(const std::string& jpegFileName, bool dummy = false) {
        (void)dummy;
        SaveToGraphic(jpegFileName);
    }
    void SaveToJPEG(IStreamPersist& jpegImage) { SaveToGraphic(jpegImage); }

    // --- Typed properties ------------------------------------------------------------------------
    // Text reads and writes the first data set of its number (empty text removes every one of them);
    // repeatable values are all data sets of the number, in order; a missing word, priority or date
    // removes its data sets.

    // Envelope record (1).
    TWordTagValue ModelVersion() { return EnvelopeSection().GetWordValue(0); }
    void SetModelVersion(TWordTagValue v) { EnvelopeSection().SetWordValue(0, v); }
    std::string Destination() { return EnvelopeSection().GetStringValue(5); }
    void SetDestination(const std::string& v) { EnvelopeSection().SetStringValue(5, v); }
    TWordTagValue FileFormat() { return EnvelopeSection().GetWordValue(20); }
    void SetFileFormat(TWordTagValue v) { EnvelopeSection().SetWordValue(20, v); }
    TWordTagValue FileFormatVersion() { return EnvelopeSection().GetWordValue(22); }
    void SetFileFormatVersion(TWordTagValue v) { EnvelopeSection().SetWordValue(22, v); }
    std::string ServiceIdentifier() { return EnvelopeSection().GetStringValue(30); }
    void SetServiceIdentifier(const std::string& v) { EnvelopeSection().SetStringValue(30, v); }
    std::string EnvelopeNumberString() { return EnvelopeSection().GetStringValue(40); }
    void SetEnvelopeNumberString(const std::string& v) { EnvelopeSection().SetStringValue(40, v); }
    std::string ProductID() { return EnvelopeSection().GetStringValue(50); }
    void SetProductID(const std::string& v) { EnvelopeSection().SetStringValue(50, v); }
    TIPTCPriority EnvelopePriority() { return EnvelopeSection().GetPriorityValue(60); }
    void SetEnvelopePriority(TIPTCPriority v) { EnvelopeSection().SetPriorityValue(60, v); }
    TDateTimeTagValue DateSent() { return EnvelopeSection().GetDateValue(70); }
    void SetDateSent(TDateTimeTagValue v) { EnvelopeSection().SetDateValue(70, v); }
    std::string TimeSent() { return EnvelopeSection().GetStringValue(80); }
    void SetTimeSent(const std::string& v) { EnvelopeSection().SetStringValue(80, v); }
    // Read as written, the offset ignored; written with the local zone's offset at the value's date,
    // or with the offset given (hours and minutes, ahead of UTC or behind it).
    TDateTimeTagValue DateTimeSent() { return EnvelopeSection().GetDateTimeValue(70, 80, false); }
    void SetDateTimeSent(TDateTimeTagValue v) { EnvelopeSection().SetDateTimeValue(70, 80, v); }
    void SetDateTimeSent(TDateTimeTagValue v, bool aheadOfUtc, int utcOffsetHrs, int utcOffsetMins) {
        EnvelopeSection().SetDateTimeValue(70, 80, v, aheadOfUtc, utcOffsetHrs, utcOffsetMins);
    }
    std::string UNOCode() { return EnvelopeSection().GetStringValue(100); }
    void SetUNOCode(const std::string& v) { EnvelopeSection().SetStringValue(100, v); }
    TWordTagValue ARMIdentifier() { return EnvelopeSection().GetWordValue(120); }
    void SetARMIdentifier(TWordTagValue v) { EnvelopeSection().SetWordValue(120, v); }
    TWordTagValue ARMVersion() { return EnvelopeSection().GetWordValue(122); }
    void SetARMVersion(TWordTagValue v) { EnvelopeSection().SetWordValue(122, v); }

    // Application record (2).
    TWordTagValue RecordVersion() { return ApplicationSection().GetWordValue(0); }
    void SetRecordVersion(TWordTagValue v) { ApplicationSection().SetWordValue(0, v); }
    std::string ObjectTypeRef() { return ApplicationSection().GetStringValue(3); }
    void SetObjectTypeRef(const std::string& v) { ApplicationSection().SetStringValue(3, v); }
    std::string ObjectAttributeRef() { return ApplicationSection().GetStringValue(4); }
    void SetObjectAttributeRef(const std::string& v) { ApplicationSection().SetStringValue(4, v); }
    std::string ObjectName() { return ApplicationSection().GetStringValue(5); }
    void SetObjectName(const std::string& v) { ApplicationSection().SetStringValue(5, v); }
    std::string EditStatus() { return ApplicationSection().GetStringValue(7); }
    void SetEditStatus(const std::string& v) { ApplicationSection().SetStringValue(7, v); }
    TIPTCPriority Urgency() { return ApplicationSection().GetPriorityValue(10); }
    void SetUrgency(TIPTCPriority v) { ApplicationSection().SetPriorityValue(10, v); }
    std::vector<std::string> SubjectRefs() { return ApplicationSection().GetRepeatableValue(12); }
    void SetSubjectRefs(const std::vector<std::string>& v) { ApplicationSection().SetRepeatableValue(12, v); }
    std::string CategoryCode() { return ApplicationSection().GetStringValue(15); }
    void SetCategoryCode(const std::string& v) { ApplicationSection().SetStringValue(15, v); }
    std::vector<std::string> SupplementaryCategories() { return ApplicationSection().GetRepeatableValue(20); }
    void SetSupplementaryCategories(const std::vector<std::string>& v) {
        ApplicationSection().SetRepeatableValue(20, v);
    }
    std::string FixtureIdentifier() { return ApplicationSection().GetStringValue(22); }
    void SetFixtureIdentifier(const std::string& v) { ApplicationSection().SetStringValue(22, v); }
    std::vector<std::string> Keywords() { return ApplicationSection().GetRepeatableValue(25); }
    void SetKeywords(const std::vector<std::string>& v) { ApplicationSection().SetRepeatableValue(25, v); }
    std::vector<std::string> ContentLocationCodes() { return ApplicationSection().GetRepeatableValue(26); }
    void SetContentLocationCodes(const std::vector<std::string>& v) { ApplicationSection().SetRepeatableValue(26, v); }
    std::vector<std::string> ContentLocationNames() { return ApplicationSection().GetRepeatableValue(27); }
    void SetContentLocationNames(const std::vector<std::string>& v) { ApplicationSection().SetRepeatableValue(27, v); }
    TDateTimeTagValue ReleaseDate() { return ApplicationSection().GetDateValue(30); }
    void SetReleaseDate(TDateTimeTagValue v) { ApplicationSection().SetDateValue(30, v); }
    TDateTimeTagValue ExpirationDate() { return ApplicationSection().GetDateValue(37); }
    void SetExpirationDate(TDateTimeTagValue v) { ApplicationSection().SetDateValue(37, v); }
    std::string SpecialInstructions() { return ApplicationSection().GetStringValue(40); }
    void SetSpecialInstructions(const std::string& v) { ApplicationSection().SetStringValue(40, v); }
    // Two digits; 1 to 4 read as their action, anything else as missing (which removes the data set).
    TIPTCActionAdvised ActionAdvised();
    void SetActionAdvised(TIPTCActionAdvised value);
    TDateTimeTagValue DateCreated() { return ApplicationSection().GetDateValue(55); }
    void SetDateCreated(TDateTimeTagValue v) { ApplicationSection().SetDateValue(55, v); }
    // As DateTimeSent.
    TDateTimeTagValue DateTimeCreated() { return ApplicationSection().GetDateTimeValue(55, 60, false); }
    void SetDateTimeCreated(TDateTimeTagValue v) { ApplicationSection().SetDateTimeValue(55, 60, v); }
    void SetDateTimeCreated(TDateTimeTagValue v, bool aheadOfUtc, int utcOffsetHrs, int utcOffsetMins) {
        ApplicationSection().SetDateTimeValue(55, 60, v, aheadOfUtc, utcOffsetHrs, utcOffsetMins);
    }
    TDateTimeTagValue DigitalCreationDate() { return ApplicationSection().GetDateValue(62); }
    void SetDigitalCreationDate(TDateTimeTagValue v) { ApplicationSection().SetDateValue(62, v); }
    std::string OriginatingProgram() { return ApplicationSection().GetStringValue(65); }
    void SetOriginatingProgram(const std::string& v) { ApplicationSection().SetStringValue(65, v); }
    std::string ProgramVersion() { return ApplicationSection().GetStringValue(70); }
    void SetProgramVersion(const std::string& v) { ApplicationSection().SetStringValue(70, v); }
    std::string ObjectCycleCode() { return ApplicationSection().GetStringValue(75); }
    void SetObjectCycleCode(const std::string& v) { ApplicationSection().SetStringValue(75, v); }
    std::vector<std::string> Bylines() { return ApplicationSection().GetRepeatableValue(80); }
    void SetBylines(const std::vector<std::string>& v) { ApplicationSection().SetRepeatableValue(80, v); }
    std::vector<std::string> BylineTitles() { return ApplicationSection().GetRepeatableValue(85); }
    void SetBylineTitles(const std::vector<std::string>& v) { ApplicationSection().SetRepeatableValue(85, v); }
    std::string City() { return ApplicationSection().GetStringValue(90); }
    void SetCity(const std::string& v) { ApplicationSection().SetStringValue(90, v); }
    std::string SubLocation() { return ApplicationSection().GetStringValue(92); }
    void SetSubLocation(const std::string& v) { ApplicationSection().SetStringValue(92, v); }
    std::string ProvinceOrState() { return ApplicationSection().GetStringValue(95); }
    void SetProvinceOrState(const std::string& v) { ApplicationSection().SetStringValue(95, v); }
    std::string CountryCode() { return ApplicationSection().GetStringValue(100); }
    void SetCountryCode(const std::string& v) { ApplicationSection().SetStringValue(100, v); }
    std::string CountryName() { return ApplicationSection().GetStringValue(101); }
    void SetCountryName(const std::string& v) { ApplicationSection().SetStringValue(101, v); }
    std::string OriginalTransmissionRef() { return ApplicationSection().GetStringValue(103); }
    void SetOriginalTransmissionRef(const std::string& v) { ApplicationSection().SetStringValue(103, v); }
    std::string Headline() { return ApplicationSection().GetStringValue(105); }
    void SetHeadline(const std::string& v) { ApplicationSection().SetStringValue(105, v); }
    std::string Credit() { return ApplicationSection().GetStringValue(110); }
    void SetCredit(const std::string& v) { ApplicationSection().SetStringValue(110, v); }
    std::string Source() { return ApplicationSection().GetStringValue(115); }
    void SetSource(const std::string& v) { ApplicationSection().SetStringValue(115, v); }
    std::string CopyrightNotice() { return ApplicationSection().GetStringValue(116); }
    void SetCopyrightNotice(const std::string& v) { ApplicationSection().SetStringValue(116, v); }
    std::vector<std::string> Contacts() { return ApplicationSection().GetRepeatableValue(118); }
    void SetContacts(const std::vector<std::string>& v) { ApplicationSection().SetRepeatableValue(118, v); }
    std::string CaptionOrAbstract() { return ApplicationSection().GetStringValue(120); }
    void SetCaptionOrAbstract(const std::string& v) { ApplicationSection().SetStringValue(120, v); }
    std::vector<std::string> WritersOrEditors() { return ApplicationSection().GetRepeatableValue(122); }
    void SetWritersOrEditors(const std::vector<std::string>& v) { ApplicationSection().SetRepeatableValue(122, v); }
    std::string ImageTypeCode() { return ApplicationSection().GetStringValue(130); }
    void SetImageTypeCode(const std::string& v) { ApplicationSection().SetStringValue(130, v); }
    std::string LanguageIdentifier() { return ApplicationSection().GetStringValue(135); }
    void SetLanguageIdentifier(const std::string& v) { ApplicationSection().SetStringValue(135, v); }
    std::string AudioTypeCode() { return ApplicationSection().GetStringValue(150); }
    void SetAudioTypeCode(const std::string& v) { ApplicationSection().SetStringValue(150, v); }

    // Photoshop's names, each for the first data set of its number.
    std::string PSDocumentTitle() { return ApplicationSection().GetStringValue(5); }
    void SetPSDocumentTitle(const std::string& v) { ApplicationSection().SetStringValue(5, v); }
    std::string PSCreator() { return ApplicationSection().GetStringValue(80); }
    void SetPSCreator(const std::string& v) { ApplicationSection().SetStringValue(80, v); }
    std::string PSCreatorJobTitle() { return ApplicationSection().GetStringValue(85); }
    void SetPSCreatorJobTitle(const std::string& v) { ApplicationSection().SetStringValue(85, v); }
    std::string PSCopyrightNotice() { return ApplicationSection().GetStringValue(116); }
    void SetPSCopyrightNotice(const std::string& v) { ApplicationSection().SetStringValue(116, v); }
    std::string PSDescription() { return ApplicationSection().GetStringValue(120); }
    void SetPSDescription(const std::string& v) { ApplicationSection().SetStringValue(120, v); }

    // Pairs as "key=value" lines (TIPTCSection::GetRepeatablePairs): bylines with their titles
    // (2:80, 2:85, also under Photoshop's creator names) and content location codes with their names
    // (2:26, 2:27).
    std::vector<std::string> GetBylineValues() { return ApplicationSection().GetRepeatablePairs(80, 85); }
    void SetBylineValues(const std::vector<std::string>& pairs) {
        ApplicationSection().SetRepeatablePairs(80, 85, pairs);
    }
    std::vector<std::string> GetPSCreatorValues() { return GetBylineValues(); }
    void SetPSCreatorValues(const std::vector<std::string>& pairs) { SetBylineValues(pairs); }
    std::vector<std::string> GetContentLocationValues() { return ApplicationSection().GetRepeatablePairs(26, 27); }
    void SetContentLocationValues(const std::vector<std::string>& pairs) {
        ApplicationSection().SetRepeatablePairs(26, 27, pairs);
    }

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
