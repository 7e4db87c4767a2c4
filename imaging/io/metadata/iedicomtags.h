#pragma once
// The data elements of one DICOM data set as a list sorted by group, then element (several elements
// with the same pair may be present). The parameter record owns one: the DICOM reader fills it, the
// writer writes it out, and the record keeps its compression in the Transfer Syntax UID element.
// Values come from untrusted files: every read of a value checks its length.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class TStream;
}

namespace imaging {

class TIEDICOMTags;

struct TIEDICOMTag {
    uint16_t Group = 0;
    uint16_t Element = 0;
    char DataType[2] = {'x', 's'};  // value representation ("US", "DS"...), "xs" when unknown
    std::vector<uint8_t> Data;      // the value as stored; empty when there is none
    std::unique_ptr<TIEDICOMTags> Childs;  // a sequence: the elements of its first item
};
using PIEDICOMTag = TIEDICOMTag*;

class TIEDICOMTags {
public:
    TIEDICOMTags() = default;
    TIEDICOMTags(const TIEDICOMTags&) = delete;
    TIEDICOMTags& operator=(const TIEDICOMTags&) = delete;

    int32_t Count() const { return static_cast<int32_t>(fTags.size()); }
    void Clear() { fTags.clear(); }
    // A deep copy of Source (values and child lists).
    void Assign(const TIEDICOMTags& Source);

    // Inserts after any elements with the same pair and returns the new index. DataType is taken only
    // when it has exactly two characters; the list takes over Childs.
    int32_t AddTag(uint16_t Group, uint16_t Element, std::string_view DataType, std::vector<uint8_t> Data,
                   std::unique_ptr<TIEDICOMTags> Childs = nullptr);
    // Adds Tags, given in the order a file holds them, exactly as AddTag one after the other would
    // place them, but in n log n: a data set of many elements is not a quadratic cost.
    void AddTags(std::vector<std::unique_ptr<TIEDICOMTag>> Tags);
    // Index of the first element with the pair, -1 when absent.
    int32_t IndexOf(uint16_t Group, uint16_t Element) const;
    // nullptr out of range or when absent.
    const TIEDICOMTag* GetTag(int32_t Index) const;
    const TIEDICOMTag* GetTag(uint16_t Group, uint16_t Element) const;

    // The first value as text: binary numbers ("FL", "SL", "SS", "UL", "US", and "AT"/"xs" as 32-bit)
    // in decimal, every other representation as the stored text up to its first zero byte. Empty for
    // an absent element or one without a value.
    std::string GetTagString(int32_t Index) const;
    std::string GetTagString(uint16_t Group, uint16_t Element) const;
    // Stores Value as the only element with the pair, padded to even length (a zero byte for "UI",
    // a blank otherwise). Raises platform::Exception "Tag gggg,eeee cannot be a string" when the
    // pair's representation does not hold text; the list is then unchanged.
    void SetTagString(uint16_t Group, uint16_t Element, std::string_view Value);

    // The child list of a sequence; nil when the tag has none or is absent.
    const TIEDICOMTags* GetTagChilds(int32_t Index) const;
    const TIEDICOMTags* GetTagChilds(uint16_t Group, uint16_t Element) const;

    // The first value of a binary number ("FL", "FD", "SL", "UL", "SS", "US"); Default for any other
    // representation, an absent tag, or a value shorter than its type.
    double GetTagNumeric(int32_t Index, double Default) const;
    double GetTagNumeric(uint16_t Group, uint16_t Element, double Default) const;
    // Stores Value as the only element with the pair in the dictionary's representation ("FD" for an
    // unknown tag; "US" or "SS" for one of several). Raises platform::Exception "Tag gggg,eeee cannot be
    // a number" for a representation that holds no binary number.
    void SetTagNumeric(uint16_t Group, uint16_t Element, double Value);
    // Stores bytes (padded to even length) as the only element with the pair; only "OB" elements (and
    // unknown tags) take them, else platform::Exception "Tag gggg,eeee cannot be a byte string".
    void SetTagByteBuffer(uint16_t Group, uint16_t Element, const uint8_t* Buffer, int32_t Length);

    // The list (this one, or a child list at any depth, depth first) holding the first element with the
    // pair, and its position there; nil and -1 when absent.
    const TIEDICOMTags* FindNestedTag(uint16_t Group, uint16_t Element, int32_t& Index) const;

    // The list's own stream form: a version byte (2), the tag count, then per tag a 20-byte record,
    // its value and (version 2) a byte telling whether a child list follows in the same form.
    void SaveToStream(platform::TStream& Stream) const;
    // Appends the tags of a stream written by SaveToStream (versions 1 and 2) without sorting. Counts,
    // lengths and nesting are checked against the stream: false (with what was read kept) when the
    // data is broken or truncated.
    bool LoadFromStream(platform::TStream& Stream);

    // The dictionary's name of the tag at Index; empty when unknown or out of range.
    std::string GetTagDescription(int32_t Index) const;

    // Out-of-range indexes are ignored.
    void DeleteTag(int32_t Index);
    void DeleteGroup(uint16_t Group);
    void DeleteTag(uint16_t Group, uint16_t Element, bool DeleteAllInstances);

private:
    bool LoadLevel(platform::TStream& Stream, int Depth);

    // With Replace, the new element takes the place of the first with its pair and the others with
    // that pair go; without, it follows the first with its pair.
    int32_t Insert(std::unique_ptr<TIEDICOMTag> Tag, bool Replace);

    std::vector<std::unique_ptr<TIEDICOMTag>> fTags;
};

// The value representation the data dictionary gives a tag; empty when the tag is not known.
std::string_view IEDICOMDictionaryVR(uint16_t Group, uint16_t Element);
// Whether an explicit-VR element of this representation has a 32-bit length (after two reserved
// bytes): OB, OW, OF, SQ, UN, UT and the later OD, OL, OV, SV, UV, UC, UR.
bool IEDICOMLongLengthVR(std::string_view VR);
// The dictionary's name of a tag ("Rows", "Item"); empty when the tag is not known.
std::string IEDICOMTagDescription(uint16_t Group, uint16_t Element);

} // namespace imaging
