/*
 * Turns the elements of a data set into typed values and back, and saves and reloads them with
 * their child lists. Setters ask the dictionary which representation a pair has, build a complete
 * element and pass it to Insert, which finds its place by binary search and drops older copies;
 * getters go by the representation stored in the element itself. The forms that take a pair
 * resolve it through IndexOf and hand over to the forms that take an index, so -1 travels on as
 * "absent". Insert needs a sorted list, and LoadLevel appends in stream order, so a loaded list is
 * as sorted as the one that was saved.
 */
#include "imaging/io/metadata/iedicomtags.h"
#include "imaging/io/metadata/iedicomdictionary.h"

#include "platform/rtl/exception.h"
#include "platform/rtl/numformat.h"
#include "platform/rtl/streams.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace imaging {

namespace {


// The one ordering used here: the dictionary search, Insert and AddTags must agree on it, or the
// binary searches miss entries that are present. Group decides first, so (0008,0060) comes before
// (0010,0010).
bool Less(uint16_t g1, uint16_t e1, uint16_t g2, uint16_t e2) { return g1 != g2 ? g1 < g2 : e1 < e2; }

// The first value in memory order (little-endian when set through this list); false when the value
// is shorter than its type.
template <typename T>
bool ReadLE(const std::vector<uint8_t>& Data, T& Value) {
    // Bytes beyond the first value are ignored, so an element with several values yields its
    // first. memcpy is used since the byte vector promises no alignment for T.
    if (Data.size() < sizeof(T)) return false;
    std::memcpy(&Value, Data.data(), sizeof(T));
    return true;
}

// The first value with only the bytes the value has (missing high bytes are zero): text shows what is
// there.
template <typename T>
T ReadZeroExtended(const std::vector<uint8_t>& Data) {
    // Starting from zeros fixes what a short value means: the single byte 05 read as 16 bits gives
    // 5, and a single FF gives 255 even for a signed type, as the sign bit sits in the missing
    // byte.
    uint8_t bytes[sizeof(T)] = {};
    std::memcpy(bytes, Data.data(), std::min(Data.size(), sizeof(T)));
    T v;
    std::memcpy(&v, bytes, sizeof(T));
    return v;
}

std::string Hex4(uint16_t v) {
    // Four digits and the closing zero; a 16-bit value cannot need more. 0x28 becomes "0028".
    char buf[5];
    std::snprintf(buf, sizeof buf, "%04X", unsigned(v));
    return buf;
}

// Calls Assign for the child list, which calls back here for each child, so the copy shares
// nothing with Source at any depth. A child list that is present but empty stays present.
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

// DataType has no closing zero, so the length must be given. The view points into the tag and is
// valid only as long as the tag is.
std::string_view VRof(const TIEDICOMTag& Tag) { return std::string_view(Tag.DataType, 2); }

} // namespace

const TDICOMDictionaryEntry* FindDICOMDictionaryEntry(uint16_t Group, uint16_t Element) {
    const TDICOMDictionaryEntry* end = kDICOMDictionary + kDICOMDictionaryCount;
    const TDICOMDictionaryEntry* it = std::lower_bound(
        kDICOMDictionary, end, std::pair{Group, Element}, [](const TDICOMDictionaryEntry& e, std::pair<uint16_t, uint16_t> k) {
            return Less(e.Group, e.Element, k.first, k.second);
        });
    // lower_bound gives the first entry that is not smaller, which for an unknown tag is its
    // greater neighbour or the end; hence the test for an exact match.
    return it == end || it->Group != Group || it->Element != Element ? nullptr : it;
}

std::string_view IEDICOMDictionaryVR(uint16_t Group, uint16_t Element) {
    const TDICOMDictionaryEntry* e = FindDICOMDictionaryEntry(Group, Element);
    return e != nullptr ? std::string_view(e->VR) : std::string_view();
}

bool IEDICOMLongLengthVR(std::string_view VR) {
    static constexpr std::array<std::string_view, 13> kLong{"OB", "OW", "OF", "SQ", "UN", "UT", "OD",
                                                             "OL", "OV", "SV", "UV", "UC", "UR"};
    return std::find(kLong.begin(), kLong.end(), VR) != kLong.end();
}

std::string IEDICOMTagDescription(uint16_t Group, uint16_t Element) {
    const TDICOMDictionaryEntry* e = FindDICOMDictionaryEntry(Group, Element);
    return e != nullptr ? e->Name : std::string();
}

std::string TIEDICOMTags::GetTagDescription(int32_t Index) const {
    const TIEDICOMTag* tag = GetTag(Index);
    return tag != nullptr ? IEDICOMTagDescription(tag->Group, tag->Element) : std::string();
}

void TIEDICOMTags::Assign(const TIEDICOMTags& Source) {
    // Without this, Clear would destroy the elements that are about to be copied.
    if (&Source == this) return;
    Clear();
    fTags.reserve(Source.fTags.size());
    for (const auto& tag : Source.fTags) fTags.push_back(CopyTag(*tag));
}

// The list must be sorted on entry and is sorted on return. Without Replace, adding C to the
// copies A, B of a pair gives A, C, B and returns the index of C; with Replace only C is left, at
// the index A had.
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
    // Only elements behind this position are erased below, so the index stays right.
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
    // With any other length the tag keeps its default "xs", which GetTagString reads as a 32-bit
    // number and GetTagNumeric answers with Default.
    if (DataType.size() == 2) std::memcpy(tag->DataType, DataType.data(), 2);
    tag->Data = std::move(Data);
    tag->Childs = std::move(Childs);
    return Insert(std::move(tag), false);
}

void TIEDICOMTags::AddTags(std::vector<std::unique_ptr<TIEDICOMTag>> Tags) {
    if (!fTags.empty()) {
        for (auto& t : Tags) Insert(std::move(t), false);
        return;
    }
    // The sort has to be stable: the reversal below relies on the copies of a pair still being in
    // file order.
    std::stable_sort(Tags.begin(), Tags.end(), [](const auto& a, const auto& b) {
        return Less(a->Group, a->Element, b->Group, b->Element);
    });
    // AddTag puts each new copy right after the first: copies 1..k of a pair end up as 1, k, ..., 2
    for (auto run = Tags.begin(); run != Tags.end();) {
        auto end = std::find_if(run, Tags.end(), [&](const auto& t) {
            return t->Group != (*run)->Group || t->Element != (*run)->Element;
        });
        // Copies 1, 2, 3, 4 become 1, 4, 3, 2, just as repeated insertion behind the first would
        // leave them. A run of two is already in that order.
        if (end - run > 2) std::reverse(run + 1, end);
        run = end;
    }
    fTags = std::move(Tags);
}

// Scans from the front, so the result does not depend on the list being sorted, but the cost grows
// with the number of elements.
int32_t TIEDICOMTags::IndexOf(uint16_t Group, uint16_t Element) const {
    for (size_t i = 0; i < fTags.size(); ++i) {
        if (fTags[i]->Group == Group && fTags[i]->Element == Element) return static_cast<int32_t>(i);
    }
    return -1;
}

const TIEDICOMTag* TIEDICOMTags::GetTag(int32_t Index) const {
    // Also catches the -1 of IndexOf, which is how the overloads taking a pair report an absent
    // element.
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
    const std::vector<uint8_t>& d = tag->Data;
    if (vr == "FL") return platform::FormatFixed(ReadZeroExtended<float>(d), 6);
    // "AT" holds two 16-bit halves but is shown as one number: the bytes 28 00 10 00 give
    // 0x00100028, printed as 1048616.
    if (vr == "SL" || vr == "AT" || vr == "xs") return std::to_string(ReadZeroExtended<int32_t>(d));
    if (vr == "SS") return std::to_string(ReadZeroExtended<int16_t>(d));
    if (vr == "UL") return std::to_string(ReadZeroExtended<uint32_t>(d));
    if (vr == "US") return std::to_string(ReadZeroExtended<uint16_t>(d));
    const auto* bytes = reinterpret_cast<const char*>(d.data());
    // The search stops at the end of the data, so a value with no zero byte is taken whole.
    // Padding blanks are kept in the result.
    return std::string(bytes, std::find(bytes, bytes + d.size(), '\0'));
}

std::string TIEDICOMTags::GetTagString(uint16_t Group, uint16_t Element) const {
    return GetTagString(IndexOf(Group, Element));
}

// The representation is checked before anything is built, so a throw leaves the list as it was. An
// empty Value stores an element without data; it does not delete the element.
void TIEDICOMTags::SetTagString(uint16_t Group, uint16_t Element, std::string_view Value) {
    std::string_view vr = IEDICOMDictionaryVR(Group, Element);
    if (vr.empty()) vr = "CS";
    static constexpr std::array<std::string_view, 15> kText{"CS", "AS", "AE", "DA", "DS", "DT", "IS", "LO",
                                                             "LT", "PN", "SH", "ST", "TM", "UI", "UT"};
    if (std::find(kText.begin(), kText.end(), vr) == kText.end()) {
        throw platform::Exception("Tag " + Hex4(Group) + "," + Hex4(Element) + " cannot be a string");
    }
    std::vector<uint8_t> data(Value.begin(), Value.end());
    // "ABC" is stored as "ABC" and a blank, which GetTagString returns too. A "UI" value such as
    // "1.2" gets a zero byte, at which GetTagString stops, so it reads back unchanged.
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
        // Searched anew on each pass, as the erase moves the later elements down. The loop ends
        // when no copy is left, or after one removal when only the first is wanted.
        const int32_t i = IndexOf(Group, Element);
        if (i < 0) return;
        DeleteTag(i);
    } while (DeleteAllInstances);
}

} // namespace imaging

namespace imaging {

namespace {

// Counterpart of ReadLE: the value's bytes in memory order, sizeof(T) of them.
template <typename T>
std::vector<uint8_t> LE(T Value) {
    std::vector<uint8_t> out(sizeof(T));
    std::memcpy(out.data(), &Value, sizeof(T));
    return out;
}

void Put(platform::TStream& Stream, const void* Data, size_t Count) {
    Stream.WriteBuffer(Data, static_cast<int64_t>(Count));
}

// Nesting beyond this is not a data set but an attack on the reader's stack.
constexpr int kMaxDepth = 64;

} // namespace

// The returned list belongs to the tag, so the pointer dies when the tag is deleted or replaced.
const TIEDICOMTags* TIEDICOMTags::GetTagChilds(int32_t Index) const {
    const TIEDICOMTag* tag = GetTag(Index);
    return tag != nullptr ? tag->Childs.get() : nullptr;
}

const TIEDICOMTags* TIEDICOMTags::GetTagChilds(uint16_t Group, uint16_t Element) const {
    return GetTagChilds(IndexOf(Group, Element));
}

// Stricter than GetTagString: a "US" value of the single byte 05 reads as "5" there but gives
// Default here. A double holds each of these types exactly, so nothing is rounded.
double TIEDICOMTags::GetTagNumeric(int32_t Index, double Default) const {
    const TIEDICOMTag* tag = GetTag(Index);
    if (!tag || tag->Data.empty()) return Default;
    const std::string_view vr = VRof(*tag);
    const std::vector<uint8_t>& d = tag->Data;
    float f;
    double fd;
    int32_t i32;
    uint32_t u32;
    int16_t i16;
    uint16_t u16;
    if (vr == "FL") return ReadLE(d, f) ? f : Default;
    if (vr == "FD") return ReadLE(d, fd) ? fd : Default;
    if (vr == "SL") return ReadLE(d, i32) ? i32 : Default;
    if (vr == "UL") return ReadLE(d, u32) ? u32 : Default;
    if (vr == "SS") return ReadLE(d, i16) ? i16 : Default;
    if (vr == "US") return ReadLE(d, u16) ? u16 : Default;
    return Default;
}

double TIEDICOMTags::GetTagNumeric(uint16_t Group, uint16_t Element, double Default) const {
    return GetTagNumeric(IndexOf(Group, Element), Default);
}

void TIEDICOMTags::SetTagNumeric(uint16_t Group, uint16_t Element, double Value) {
    std::string vr(IEDICOMDictionaryVR(Group, Element));
    if (vr.empty()) vr = "FD";
    // "xs" in the dictionary leaves the choice between unsigned and signed to the value: 5 is
    // stored as "US", -5 as "SS".
    if (vr == "xs") vr = Value >= 0 ? "US" : "SS";
    // Drops the fraction towards zero: 2.9 becomes 2 and -2.9 becomes -2. Going through a signed
    // 64-bit integer matters for negative values, since converting a negative double straight to
    // an unsigned type is undefined; -5 then ends up as FFFB in 16 bits, which reads back as -5
    // from "SS".
    const auto whole = static_cast<int64_t>(std::trunc(Value));
    std::vector<uint8_t> data;
    if (vr == "FL") data = LE(static_cast<float>(Value));
    else if (vr == "FD") data = LE(Value);
    else if (vr == "SL" || vr == "UL") data = LE(static_cast<uint32_t>(whole));
    else if (vr == "SS" || vr == "US") data = LE(static_cast<uint16_t>(whole));
    else throw platform::Exception("Tag " + Hex4(Group) + "," + Hex4(Element) + " cannot be a number");
    auto tag = std::make_unique<TIEDICOMTag>();
    tag->Group = Group;
    tag->Element = Element;
    std::memcpy(tag->DataType, vr.data(), 2);
    tag->Data = std::move(data);
    Insert(std::move(tag), true);
}

void TIEDICOMTags::SetTagByteBuffer(uint16_t Group, uint16_t Element, const uint8_t* Buffer, int32_t Length) {
    std::string_view vr = IEDICOMDictionaryVR(Group, Element);
    if (vr.empty()) vr = "OB";
    if (vr != "OB") throw platform::Exception("Tag " + Hex4(Group) + "," + Hex4(Element) + " cannot be a byte string");
    std::vector<uint8_t> data;
    // A null Buffer or a Length of zero or less stores an element with an empty value, replacing
    // what was there.
    if (Buffer != nullptr && Length > 0) data.assign(Buffer, Buffer + Length);
    if (data.size() % 2 != 0) data.push_back(0);
    auto tag = std::make_unique<TIEDICOMTag>();
    tag->Group = Group;
    tag->Element = Element;
    std::memcpy(tag->DataType, "OB", 2);
    tag->Data = std::move(data);
    Insert(std::move(tag), true);
}

// Index refers to the returned list, not to the one the search began in. An element is compared
// before its children, and its children before the next element, so a match nested in the first
// element wins over one at the top level further on. A miss in a child list sets Index to -1,
// which a later match overwrites.
const TIEDICOMTags* TIEDICOMTags::FindNestedTag(uint16_t Group, uint16_t Element, int32_t& Index) const {
    for (int32_t i = 0; i < Count(); ++i) {
        const TIEDICOMTag& t = *fTags[static_cast<size_t>(i)];
        if (t.Group == Group && t.Element == Element) {
            Index = i;
            return this;
        }
        if (t.Childs) {
            const TIEDICOMTags* found = t.Childs->FindNestedTag(Group, Element, Index);
            if (found != nullptr) return found;
        }
    }
    Index = -1;
    return nullptr;
}

void TIEDICOMTags::DeleteGroup(uint16_t Group) {
    // Looks at this level only: child lists of the remaining elements keep their members of the
    // group. The order of the rest is unchanged.
    fTags.erase(std::remove_if(fTags.begin(), fTags.end(), [&](const auto& t) { return t->Group == Group; }),
                fTags.end());
}

void TIEDICOMTags::SaveToStream(platform::TStream& Stream) const {
    const uint8_t version = 2;
    Put(Stream, &version, 1);
    const auto count = static_cast<int32_t>(fTags.size());
    Put(Stream, &count, 4);
    for (const auto& t : fTags) {
        // Group is at byte 0, element at 2, representation at 4 and value length at 12; the other
        // bytes stay zero. LoadLevel reads the same offsets, so both must change together.
        uint8_t record[20] = {};
        std::memcpy(record, &t->Group, 2);
        std::memcpy(record + 2, &t->Element, 2);
        std::memcpy(record + 4, t->DataType, 2);
        const auto length = static_cast<int32_t>(t->Data.size());
        std::memcpy(record + 12, &length, 4);
        Put(Stream, record, sizeof record);
        Put(Stream, t->Data.data(), t->Data.size());
        const uint8_t hasChilds = t->Childs ? 1 : 0;
        Put(Stream, &hasChilds, 1);
        // The child list writes its own version byte and count, so each level can be read by the
        // same routine.
        if (t->Childs) t->Childs->SaveToStream(Stream);
    }
}

bool TIEDICOMTags::LoadFromStream(platform::TStream& Stream) { return LoadLevel(Stream, 0); }

bool TIEDICOMTags::LoadLevel(platform::TStream& Stream, int Depth) {
    uint8_t version = 0;
    if (Stream.Read(&version, 1) != 1) return false;
    // A version of 0 stands for an empty list: no count follows, and only this byte is consumed.
    if (version == 0) return true;
    int32_t count = 0;
    // The top level has depth 0. The depth is tested before the count is read, which bounds the
    // recursion whatever the stream claims.
    if (Depth > kMaxDepth || Stream.Read(&count, 4) != 4 || count < 0) return false;
    const int64_t left = Stream.GetSize() - Stream.GetPosition();
    // Widened to 64 bits because a large count times 20 does not fit in 32. A count of 1000 with
    // 500 bytes left fails here, before any element is read.
    if (static_cast<int64_t>(count) * 20 > left) return false;  // every tag takes at least its record
    for (int32_t i = 0; i < count; ++i) {
        uint8_t record[20];
        if (Stream.Read(record, sizeof record) != sizeof record) return false;
        auto tag = std::make_unique<TIEDICOMTag>();
        std::memcpy(&tag->Group, record, 2);
        std::memcpy(&tag->Element, record + 2, 2);
        std::memcpy(tag->DataType, record + 4, 2);
        int32_t length = 0;
        std::memcpy(&length, record + 12, 4);
        if (length > 0) {
            // Compared with what is left before resize, so a false length cannot cause a huge
            // allocation.
            if (length > Stream.GetSize() - Stream.GetPosition()) return false;
            tag->Data.resize(static_cast<size_t>(length));
            if (Stream.Read(tag->Data.data(), length) != length) return false;
        }
        // In version 1 the next record follows the value directly; reading a flag there would
        // shift everything after it.
        if (version >= 2) {
            uint8_t hasChilds = 0;
            if (Stream.Read(&hasChilds, 1) != 1) return false;
            if (hasChilds == 1) {
                tag->Childs = std::make_unique<TIEDICOMTags>();
                if (!tag->Childs->LoadLevel(Stream, Depth + 1)) {
                    // Keeps the element with the children read so far. The other failures in this
                    // loop drop the element they were reading.
                    fTags.push_back(std::move(tag));
                    return false;
                }
            }
        }
        fTags.push_back(std::move(tag));  // appended as stored: the stream keeps the list's order
    }
    return true;
}

} // namespace imaging
