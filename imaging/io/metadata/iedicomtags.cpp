#include "imaging/io/metadata/iedicomtags.h"

#include "platform/rtl/exception.h"
#include "platform/rtl/numformat.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace imaging {

namespace {

struct TDictionaryEntry {
    uint16_t Group, Element;
    const char* VR;
};

// The entries the parameter record, the DICOM reader and the writer need, in ascending order: the
// file meta group, the sequences that data sets of implicit representation commonly hold, the image
// pixel description, and the item marks ("!!") of sequences.
constexpr TDictionaryEntry kDictionary[] = {
    {0x0002, 0x0000, "UL"}, {0x0002, 0x0001, "OB"}, {0x0002, 0x0002, "UI"}, {0x0002, 0x0003, "UI"},
    {0x0002, 0x0010, "UI"}, {0x0002, 0x0012, "UI"}, {0x0002, 0x0013, "SH"}, {0x0008, 0x0016, "UI"},
    {0x0008, 0x0018, "UI"}, {0x0008, 0x0060, "CS"}, {0x0008, 0x1032, "SQ"}, {0x0008, 0x1110, "SQ"},
    {0x0008, 0x1111, "SQ"}, {0x0008, 0x1115, "SQ"}, {0x0008, 0x1120, "SQ"}, {0x0008, 0x1140, "SQ"},
    {0x0008, 0x1250, "SQ"}, {0x0008, 0x2112, "SQ"}, {0x0008, 0x2144, "IS"}, {0x0008, 0x9215, "SQ"},
    {0x0018, 0x0040, "IS"}, {0x0018, 0x1063, "DS"}, {0x0020, 0x000D, "UI"}, {0x0020, 0x000E, "UI"},
    {0x0028, 0x0002, "US"}, {0x0028, 0x0004, "CS"}, {0x0028, 0x0006, "US"}, {0x0028, 0x0008, "IS"},
    {0x0028, 0x0010, "US"}, {0x0028, 0x0011, "US"}, {0x0028, 0x0030, "DS"}, {0x0028, 0x0100, "US"},
    {0x0028, 0x0101, "US"}, {0x0028, 0x0102, "US"}, {0x0028, 0x0103, "US"}, {0x0028, 0x1050, "DS"},
    {0x0028, 0x1051, "DS"}, {0x0028, 0x1052, "DS"}, {0x0028, 0x1053, "DS"}, {0x0028, 0x1101, "xs"},
    {0x0028, 0x1102, "xs"}, {0x0028, 0x1103, "xs"}, {0x0028, 0x1201, "OW"}, {0x0028, 0x1202, "OW"},
    {0x0028, 0x1203, "OW"}, {0x0028, 0x2110, "CS"}, {0x0028, 0x3000, "SQ"}, {0x0028, 0x3010, "SQ"}, {0x0040, 0x0260, "SQ"},
    {0x0040, 0x0275, "SQ"}, {0x0054, 0x0016, "SQ"}, {0x0088, 0x0200, "SQ"}, {0x5200, 0x9229, "SQ"},
    {0x5200, 0x9230, "SQ"}, {0xFFFE, 0xE000, "!!"}, {0xFFFE, 0xE00D, "!!"},
    {0xFFFE, 0xE0DD, "!!"},
};

bool Less(uint16_t g1, uint16_t e1, uint16_t g2, uint16_t e2) { return g1 != g2 ? g1 < g2 : e1 < e2; }

template <typename T>
T ReadLE(const std::vector<uint8_t>& Data) {
    // little-endian, the order in which this list keeps values; short values are zero-extended
    uint8_t bytes[sizeof(T)] = {};
    std::memcpy(bytes, Data.data(), std::min(Data.size(), sizeof(T)));
    T v;
    std::memcpy(&v, bytes, sizeof(T));
    return v;
}

std::string Hex4(uint16_t v) {
    char buf[5];
    std::snprintf(buf, sizeof buf, "%04X", unsigned(v));
    return buf;
}

std::unique_ptr<TIEDICOMTag> CopyTag(const TIEDICOMTag& Source) {
    auto tag = std::make_unique<TIEDICOMTag>();
    tag->Group = Source.Group;
    tag->Element = Source.Element;
    std::memcpy(tag->DataType, Source.DataType, 2);
    tag->Data = Source.Data;
    if (Source.Childs) {
        tag->Childs = std::make_unique<TIEDICOMTags>();
        tag->Childs->Assign(*Source.Childs);
    }
    return tag;
}

std::string_view VRof(const TIEDICOMTag& Tag) { return std::string_view(Tag.DataType, 2); }

} // namespace

std::string_view IEDICOMDictionaryVR(uint16_t Group, uint16_t Element) {
    auto it = std::lower_bound(std::begin(kDictionary), std::end(kDictionary), std::pair{Group, Element},
                               [](const TDictionaryEntry& e, std::pair<uint16_t, uint16_t> k) {
                                   return Less(e.Group, e.Element, k.first, k.second);
                               });
    if (it == std::end(kDictionary) || it->Group != Group || it->Element != Element) return {};
    return it->VR;
}

void TIEDICOMTags::Assign(const TIEDICOMTags& Source) {
    if (&Source == this) return;
    Clear();
    fTags.reserve(Source.fTags.size());
    for (const auto& tag : Source.fTags) fTags.push_back(CopyTag(*tag));
}

int32_t TIEDICOMTags::Insert(std::unique_ptr<TIEDICOMTag> Tag, bool Replace) {
    const uint16_t g = Tag->Group, e = Tag->Element;
    // binary search: a file's data set can hold many thousands of elements
    auto pos = std::lower_bound(fTags.begin(), fTags.end(), std::pair{g, e},
                                [](const auto& t, std::pair<uint16_t, uint16_t> k) {
                                    return Less(t->Group, t->Element, k.first, k.second);
                                });
    if (pos == fTags.end() || (*pos)->Group != g || (*pos)->Element != e || !Replace) {
        // before a greater element, or right after the first equal one
        if (pos != fTags.end() && (*pos)->Group == g && (*pos)->Element == e) ++pos;
        const auto inserted = fTags.insert(pos, std::move(Tag));  // may move the storage: index after it
        return static_cast<int32_t>(inserted - fTags.begin());
    }
    *pos = std::move(Tag);
    const auto index = pos - fTags.begin();
    // the other copies follow the first one, as the list is sorted
    auto rest = pos + 1;
    auto end = std::find_if(rest, fTags.end(), [&](const auto& t) { return t->Group != g || t->Element != e; });
    fTags.erase(rest, end);
    return static_cast<int32_t>(index);
}

int32_t TIEDICOMTags::AddTag(uint16_t Group, uint16_t Element, std::string_view DataType, std::vector<uint8_t> Data,
                             std::unique_ptr<TIEDICOMTags> Childs) {
    auto tag = std::make_unique<TIEDICOMTag>();
    tag->Group = Group;
    tag->Element = Element;
    if (DataType.size() == 2) std::memcpy(tag->DataType, DataType.data(), 2);
    tag->Data = std::move(Data);
    tag->Childs = std::move(Childs);
    return Insert(std::move(tag), false);
}

int32_t TIEDICOMTags::IndexOf(uint16_t Group, uint16_t Element) const {
    for (size_t i = 0; i < fTags.size(); ++i) {
        if (fTags[i]->Group == Group && fTags[i]->Element == Element) return static_cast<int32_t>(i);
    }
    return -1;
}

const TIEDICOMTag* TIEDICOMTags::GetTag(int32_t Index) const {
    if (Index < 0 || Index >= Count()) return nullptr;
    return fTags[static_cast<size_t>(Index)].get();
}

const TIEDICOMTag* TIEDICOMTags::GetTag(uint16_t Group, uint16_t Element) const {
    return GetTag(IndexOf(Group, Element));
}

std::string TIEDICOMTags::GetTagString(int32_t Index) const {
    const TIEDICOMTag* tag = GetTag(Index);
    if (!tag || tag->Data.empty()) return {};
    const std::string_view vr = VRof(*tag);
    if (vr == "FL") return platform::FormatFixed(ReadLE<float>(tag->Data), 6);
    if (vr == "SL" || vr == "AT" || vr == "xs") return std::to_string(ReadLE<int32_t>(tag->Data));
    if (vr == "SS") return std::to_string(ReadLE<int16_t>(tag->Data));
    if (vr == "UL") return std::to_string(ReadLE<uint32_t>(tag->Data));
    if (vr == "US") return std::to_string(ReadLE<uint16_t>(tag->Data));
    const auto* bytes = reinterpret_cast<const char*>(tag->Data.data());
    return std::string(bytes, std::find(bytes, bytes + tag->Data.size(), '\0'));
}

std::string TIEDICOMTags::GetTagString(uint16_t Group, uint16_t Element) const {
    return GetTagString(IndexOf(Group, Element));
}

void TIEDICOMTags::SetTagString(uint16_t Group, uint16_t Element, std::string_view Value) {
    std::string_view vr = IEDICOMDictionaryVR(Group, Element);
    if (vr.empty()) vr = "CS";
    static constexpr std::array<std::string_view, 15> kText{"CS", "AS", "AE", "DA", "DS", "DT", "IS", "LO",
                                                             "LT", "PN", "SH", "ST", "TM", "UI", "UT"};
    if (std::find(kText.begin(), kText.end(), vr) == kText.end()) {
        throw platform::Exception("Tag " + Hex4(Group) + "," + Hex4(Element) + " cannot be a string");
    }
    std::vector<uint8_t> data(Value.begin(), Value.end());
    if (data.size() % 2 != 0) data.push_back(vr == "UI" ? 0 : ' ');
    auto tag = std::make_unique<TIEDICOMTag>();
    tag->Group = Group;
    tag->Element = Element;
    std::memcpy(tag->DataType, vr.data(), 2);
    tag->Data = std::move(data);
    Insert(std::move(tag), true);
}

void TIEDICOMTags::DeleteTag(int32_t Index) {
    if (Index < 0 || Index >= Count()) return;
    fTags.erase(fTags.begin() + Index);
}

void TIEDICOMTags::DeleteTag(uint16_t Group, uint16_t Element, bool DeleteAllInstances) {
    do {
        const int32_t i = IndexOf(Group, Element);
        if (i < 0) return;
        DeleteTag(i);
    } while (DeleteAllInstances);
}

} // namespace imaging
