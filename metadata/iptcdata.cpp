/*
 * Parses a stream of IPTC data sets into nine sections of tags, gives typed access to the tag
 * bytes, and writes the block back alone or into a JPEG, PSD or TIFF graphic. Parsing can be put
 * off: a pending block is held until a call needs the tags, and saving copies it through unparsed.
 * Tags keep raw bytes and decode text on reading, under one encoding flag shared by the whole
 * block. A tag reports its changes to its section, whose sorted flag lets a search stop early, so
 * code that reorders tags must keep that flag true to the facts.
 */
#include "metadata/iptcdata.h"

#include "metadata/adobeblocks.h"
#include "metadata/exceptions.h"
#include "metadata/jpegsegments.h"
#include "metadata/streamhelper.h"
#include "metadata/tiffparser.h"
#include "metadata/tiffrewriter.h"
#include "metadata/timezone.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/numformat.h"
#include "platform/rtl/rtlerrors.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace metadata {

namespace {

constexpr uint8_t kUTF8Marker[3] = {0x1B, 0x25, 0x47};  // ESC % G
// The position in this string plus one is the enum value: '8' gives 1, '5' gives 4, '0' gives 10.
// The order of the characters must therefore follow the enum.
constexpr char kPriorityChars[] = "87654321" "90";      // ipLowest .. ipHighest, ipUserDefined, ipReserved

// Strict fixed-width number: a sign, a blank or a text that ends too early gives nothing rather
// than a partial value. In "20240315", position 4 and count 2 give 3.
std::optional<int> Digits(std::string_view text, size_t pos, size_t count) {
    if (pos + count > text.size()) return std::nullopt;
    int v = 0;
    for (size_t i = pos; i < pos + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        v = v * 10 + (text[i] - '0');
    }
    return v;
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// TIPTCTag

bool TIPTCTag::IsNumeric() const {
    // A tag outside a section counts as record 0, so it is treated as text.
    const int record = fSection ? fSection->ID() : 0;
    if (record == 1) return fID == 0 || fID == 20 || fID == 22 || fID == 120 || fID == 122;
    return record == 2 && fID == 0;
}

// A tag without a section or owner is taken as UTF-8. Asking the owner parses a block that is
// still pending.
bool TIPTCTag::UTF8() const { return !fSection || !fSection->Owner() || fSection->Owner()->UTF8Encoded(); }

void TIPTCTag::SetID(TIPTCTagID value) {
    if (value == fID) return;
    fID = value;
    Changed(TChangeType::ctID);
}

// Keeps the bytes that fit and fills growth with zeros; a negative size empties the tag.
void TIPTCTag::SetDataSize(int32_t value) {
    fData.resize(static_cast<size_t>(std::max(value, 0)), 0);
    Changed();
}

int TIPTCTag::Index() const { return fSection ? fSection->IndexOf(this) : -1; }

void TIPTCTag::SetIndex(int value) {
    if (fSection) fSection->Move(Index(), value);
}

// Numeric tags are read big-endian at one, two or four bytes, so 01 02 gives "258". Another size
// falls through to the text reading.
std::string TIPTCTag::AsString() const {
    if (IsNumeric()) {
        switch (fData.size()) {
        case 1: return std::to_string(fData[0]);
        case 2: return std::to_string(fData[0] << 8 | fData[1]);
        case 4:
            // The top byte is made unsigned before the shift, since a byte of 0x80 or more would
            // otherwise reach the sign bit of an int.
            return std::to_string(static_cast<uint32_t>(fData[0]) << 24 | fData[1] << 16 | fData[2] << 8 | fData[3]);
        default: break;
        }
    }
    return ReadString();
}

void TIPTCTag::SetAsString(const std::string& value) {
    if (IsNumeric()) {
        const int32_t v = platform::StrToInt(value);
        // Numbers are stored as two big-endian bytes, whatever size the tag had before.
        const uint8_t bytes[2] = {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
        UpdateData(2, bytes);
        return;
    }
    WriteString(value);
}

std::string TIPTCTag::ReadString() const {
    const std::string_view raw(reinterpret_cast<const char*>(fData.data()), fData.size());
    return UTF8() ? std::string(raw) : platform::ForeignTextToUtf8(raw);
}

void TIPTCTag::WriteString(const std::string& value) {
    // Text the block's single-byte set cannot hold turns the whole block to UTF-8 (marked by 1:90 on
    // save): no character is ever replaced.
    if (!UTF8() && !platform::Utf8FitsCp1252(value)) fSection->Owner()->SetUTF8Encoded(true);
    // The encoding is asked for again because the switch above may just have changed it. That
    // switch also rewrites this tag with its old text, so the new bytes have to be stored after
    // it.
    const std::string bytes = UTF8() ? value : platform::Utf8ToCp1252(value);
    UpdateData(static_cast<int32_t>(bytes.size()), bytes.data());
}

void TIPTCTag::WriteBytes(const std::vector<uint8_t>& raw) {
    UpdateData(static_cast<int32_t>(raw.size()), raw.data());
}

// A null buffer leaves the new size filled with zeros. The buffer must not point into this tag's
// own data, which is overwritten before the copy.
void TIPTCTag::UpdateData(int32_t newDataSize, const void* buffer) {
    fData.assign(static_cast<size_t>(std::max(newDataSize, 0)), 0);
    if (buffer && newDataSize > 0) std::memcpy(fData.data(), buffer, fData.size());
    Changed();
}

void TIPTCTag::UpdateData(int32_t newDataSize, platform::TStream& source) {
    const int64_t size = std::max(newDataSize, 0);
    // A size the source cannot hold is refused before anything is allocated.
    if (size > std::max<int64_t>(source.GetSize() - source.GetPosition(), 0))
        throw platform::EReadError("Stream read error");
    // Reading into a separate vector keeps the tag's old bytes if the read throws.
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    source.ReadBuffer(bytes.data(), size);
    fData = std::move(bytes);
    Changed();
}

// A null source empties the data but leaves the ID as it is.
void TIPTCTag::Assign(const TIPTCTag* source) {
    if (!source) {
        UpdateData(0, nullptr);
        return;
    }
    SetID(source->fID);
    fData = source->fData;
    Changed();
}

// The section owns the tag, so this destroys the object: neither it nor a pointer to it may be
// used afterwards.
void TIPTCTag::Delete() {
    if (fSection) fSection->Delete(Index());
}

// New data cannot disturb the order of the tags, but a new ID can, so just that case withdraws the
// sorted flag.
void TIPTCTag::Changed(TChangeType type) {
    if (!fSection) return;
    fSection->Changed();
    if (type == TChangeType::ctID) fSection->fDefinitelySorted = false;
}

// ---------------------------------------------------------------------------------------------------
// TIPTCSection

int TIPTCSection::IndexOf(const TIPTCTag* tag) const {
    for (int i = 0; i < Count(); ++i)
        if (fTags[i].get() == tag) return i;
    return -1;
}

// An index out of range is moved to the nearest end. The flag is withdrawn only if the new ID is
// out of order with a neighbour: with IDs 5 and 25, putting 80 at index 1 does so, putting 10
// there does not. It is never raised here, as the other tags are not looked at.
TIPTCTag* TIPTCSection::InsertTag(int index, TIPTCTagID id) {
    index = std::clamp(index, 0, Count());
    if ((index < Count() && id > fTags[index]->ID()) || (index > 0 && id < fTags[index - 1]->ID()))
        fDefinitelySorted = false;
    fTags.insert(fTags.begin() + index, std::make_unique<TIPTCTag>(this, id));
    Changed();
    return fTags[index].get();
}

// Looks from the back for a tag with a smaller ID and returns the place after it, or 0 if there is
// none. With IDs 5, 25 and 80, ID 30 gives 2.
int TIPTCSection::InsertPosition(TIPTCTagID id) const {
    for (int i = Count() - 1; i >= 0; --i)
        if (fTags[i]->ID() < id) return i + 1;
    return 0;
}

TIPTCTag* TIPTCSection::Add(TIPTCTagID id) { return InsertTag(InsertPosition(id), id); }
TIPTCTag* TIPTCSection::Append(TIPTCTagID id) { return InsertTag(Count(), id); }
TIPTCTag* TIPTCSection::Insert(int index, TIPTCTagID id) { return InsertTag(index, id); }

// Gives the first tag with the ID, or sets the pointer to null. Repeated tags need a loop over the
// section instead.
bool TIPTCSection::Find(TIPTCTagID id, TIPTCTag*& tag) const {
    for (const auto& t : fTags) {
        if (t->ID() == id) {
            tag = t.get();
            return true;
        }
        // In sorted tags a larger ID means the wanted one cannot follow. With a wrongly raised
        // flag this would miss tags that are there.
        if (fDefinitelySorted && t->ID() > id) break;
    }
    tag = nullptr;
    return false;
}

bool TIPTCSection::TagExists(TIPTCTagID id, int minSize) const {
    TIPTCTag* tag;
    return Find(id, tag) && tag->DataSize() >= minSize;
}

void TIPTCSection::Delete(int index) {
    if (index < 0 || index >= Count()) throw platform::EListError::IndexOutOfBounds(index);
    fTags.erase(fTags.begin() + index);
    Changed();
    // One tag or none is sorted by definition, so the flag can be raised again without a
    // comparison.
    if (Count() <= 1) fDefinitelySorted = true;
}

void TIPTCSection::Clear() {
    if (fTags.empty()) return;
    fTags.clear();
    Changed();
    fDefinitelySorted = true;
}

// The new index is the tag's final place, counted after it has been taken out: moving 0 to 2 in A
// B C gives B C A.
void TIPTCSection::Move(int curIndex, int newIndex) {
    if (curIndex == newIndex) return;
    if (curIndex < 0 || curIndex >= Count()) throw platform::EListError::IndexOutOfBounds(curIndex);
    if (newIndex < 0 || newIndex >= Count()) throw platform::EListError::IndexOutOfBounds(newIndex);
    auto tag = std::move(fTags[curIndex]);
    fTags.erase(fTags.begin() + curIndex);
    fTags.insert(fTags.begin() + newIndex, std::move(tag));
    // The neighbours are not compared here, so the order counts as unknown until Sort or a load
    // settles it.
    fDefinitelySorted = false;
    Changed();
}

int TIPTCSection::Remove(TIPTCTagID id) { return Remove(std::vector<TIPTCTagID>{id}); }

// Removes every tag with one of the IDs and returns the lowest index removed, or -1 if there was
// none. Callers use that index to put replacements where the old tags stood.
int TIPTCSection::Remove(const std::vector<TIPTCTagID>& ids) {
    int first = -1;
    // Going backwards keeps the indexes still to be visited valid while tags are deleted.
    for (int i = Count() - 1; i >= 0; --i)
        if (std::find(ids.begin(), ids.end(), fTags[i]->ID()) != ids.end()) {
            Delete(i);
            first = i;
        }
    return first;
}

void TIPTCSection::Sort() {
    if (fDefinitelySorted) return;
    // The sort must be stable: repeated tags, such as lists of values, carry meaning in their
    // order.
    std::stable_sort(fTags.begin(), fTags.end(), [](const auto& a, const auto& b) { return a->ID() < b->ID(); });
    fDefinitelySorted = true;
    Changed();
}

// Updates the first tag with the ID and leaves further ones alone; a tag is added only if there is
// none.
TIPTCTag* TIPTCSection::AddOrUpdate(TIPTCTagID id, int32_t newDataSize, const void* buffer) {
    TIPTCTag* tag;
    if (!Find(id, tag)) tag = Add(id);
    tag->UpdateData(newDataSize, buffer);
    return tag;
}

std::string TIPTCSection::GetStringValue(TIPTCTagID id) const {
    TIPTCTag* tag;
    return Find(id, tag) ? tag->ReadString() : std::string();
}

// An empty value removes all tags with the ID, while any other value is written to the first of
// them only.
void TIPTCSection::SetStringValue(TIPTCTagID id, const std::string& value) {
    if (value.empty()) {
        Remove(id);
        return;
    }
    TIPTCTag* tag;
    if (!Find(id, tag)) tag = Add(id);
    tag->WriteString(value);
}

TWordTagValue TIPTCSection::GetWordValue(TIPTCTagID id) const {
    TIPTCTag* tag;
    // A tag of any size but two bytes reads as missing, not as a shortened or widened number.
    if (!Find(id, tag) || tag->DataSize() != 2) return {};
    return TWordTagValue(static_cast<uint16_t>(tag->Data()[0] << 8 | tag->Data()[1]));
}

void TIPTCSection::SetWordValue(TIPTCTagID id, TWordTagValue value) {
    if (value.MissingOrInvalid()) {
        Remove(id);
        return;
    }
    const uint8_t bytes[2] = {static_cast<uint8_t>(value.Value() >> 8), static_cast<uint8_t>(value.Value())};
    AddOrUpdate(id, 2, bytes);
}

TIPTCPriority TIPTCSection::GetPriorityValue(TIPTCTagID id) const {
    TIPTCTag* tag;
    if (!Find(id, tag) || tag->DataSize() != 1) return TIPTCPriority::ipTagMissing;
    const char* p = std::strchr(kPriorityChars, static_cast<char>(tag->Data()[0]));
    // strchr also finds the string's closing zero, so a data byte of 0 gives a pointer to it; the
    // second test turns that away.
    if (!p || !*p) return TIPTCPriority::ipTagMissing;
    return static_cast<TIPTCPriority>(p - kPriorityChars + 1);
}

void TIPTCSection::SetPriorityValue(TIPTCTagID id, TIPTCPriority value) {
    if (value == TIPTCPriority::ipTagMissing) {
        Remove(id);
        return;
    }
    // Undoes the plus one of GetPriorityValue. The missing value has returned above, so it cannot
    // give index -1.
    const char c = kPriorityChars[static_cast<int>(value) - 1];
    AddOrUpdate(id, 1, &c);
}

// Expects year, month and day as eight digits, such as "20240305". Characters after them are
// ignored; a short text, a non-digit or an impossible date reads as missing.
TDateTimeTagValue TIPTCSection::GetDateValue(TIPTCTagID id) const {
    const std::string text = GetStringValue(id);
    const auto y = Digits(text, 0, 4), m = Digits(text, 4, 2), d = Digits(text, 6, 2);
    if (!y || !m || !d) return {};
    const auto date = platform::TryEncodeDate(*y, *m, *d);
    return date ? TDateTimeTagValue(*date) : TDateTimeTagValue();
}

void TIPTCSection::SetDateValue(TIPTCTagID id, TDateTimeTagValue value) {
    if (value.MissingOrInvalid()) {
        Remove(id);
        return;
    }
    const platform::DateParts d = platform::DecodeDate(value);
    char text[16];
    // The zero padding is what makes the fixed positions in GetDateValue work: 5 March 2024 must
    // become "20240305".
    std::snprintf(text, sizeof text, "%.4d%.2d%.2d", d.year, d.month, d.day);
    SetStringValue(id, text);
}

TDateTimeTagValue TIPTCSection::GetDateTimeValue(TIPTCTagID dateID, TIPTCTagID timeID, bool asUtc) const {
    std::optional<platform::TDateTime> time;
    const std::string text = GetStringValue(timeID);
    // The time has the form HHMMSS, a sign and HHMM, 11 characters in all; the date is used alone
    // when the form differs.
    if (text.size() == 11 && (text[6] == '+' || text[6] == '-')) {
        auto h = Digits(text, 0, 2), n = Digits(text, 2, 2), s = Digits(text, 4, 2);
        const auto oh = Digits(text, 7, 2), on = Digits(text, 9, 2);
        if (h && n && s && oh && on) {
            int hour = *h, minute = *n;
            if (asUtc) {
                // A zone ahead of UTC has its offset taken away: "143000+0200" gives 12:30 in UTC.
                // Without asUtc the offset is checked but not applied.
                const int sign = text[6] == '+' ? -1 : 1;
                hour += sign * *oh;
                minute += sign * *on;
            }
            if (hour >= 0 && minute >= 0) time = platform::TryEncodeTime(hour, minute, *s);
        }
    }
    const TDateTimeTagValue date = GetDateValue(dateID);
    // Each half can stand alone: without a time the date is returned, without a date the time.
    // Only when both are there are they added.
    if (!time) return date;
    if (date.MissingOrInvalid()) return TDateTimeTagValue(*time);
    return TDateTimeTagValue(date.Value() + *time);
}

void TIPTCSection::SetDateTimeValue(TIPTCTagID dateID, TIPTCTagID timeID, TDateTimeTagValue value,
                                    bool aheadOfUtc, int utcOffsetHrs, int utcOffsetMins) {
    // Both tags go together, so that no time stays behind without its date.
    if (value.MissingOrInvalid()) {
        Remove(std::vector<TIPTCTagID>{dateID, timeID});
        return;
    }
    SetDateValue(dateID, value);
    const platform::TimeParts t = platform::DecodeTime(value);
    char text[32];
    // The value is written as given, not shifted to UTC. The offset comes as a size with a
    // separate direction: false, 3 and 30 give "-0330".
    std::snprintf(text, sizeof text, "%.2d%.2d%.2d%s%.2d%.2d", t.hour, t.minute, t.second, aheadOfUtc ? "+" : "-",
                  utcOffsetHrs, utcOffsetMins);
    SetStringValue(timeID, text);
}

// The offset of the zone at the value's own date: a summer photo tagged in winter keeps summer time.
void TIPTCSection::SetDateTimeValue(TIPTCTagID dateID, TIPTCTagID timeID, TDateTimeTagValue value) {
    // A missing value has no date to look an offset up for; the call below then just removes both
    // tags.
    const int offset = value.MissingOrInvalid() ? 0 : LocalUtcOffsetMinutes(value);
    // The sign is taken off before the division, so both parts are positive: -210 minutes become 3
    // and 30 with the direction false.
    const int absolute = offset < 0 ? -offset : offset;
    SetDateTimeValue(dateID, timeID, value, offset >= 0, absolute / 60, absolute % 60);
}

std::vector<std::string> TIPTCSection::GetRepeatableValue(TIPTCTagID id) const {
    std::vector<std::string> result;
    for (const auto& tag : fTags)
        if (tag->ID() == id) result.push_back(tag->AsString());
    return result;
}

void TIPTCSection::SetRepeatableValue(TIPTCTagID id, const std::vector<std::string>& values) {
    // The new values take the place of the old ones. Only if there were none is a place chosen by
    // ID.
    int at = Remove(id);
    if (at < 0) at = InsertPosition(id);
    for (const std::string& value : values) InsertTag(at++, id)->SetAsString(value);
}

// Keys and values are paired by their position among their own kind. The shorter list is filled up
// with empty texts, so a second key without a value reads as "key=".
std::vector<std::string> TIPTCSection::GetRepeatablePairs(TIPTCTagID keyID, TIPTCTagID valueID) const {
    std::vector<std::string> keys = GetRepeatableValue(keyID), values = GetRepeatableValue(valueID);
    const size_t n = std::max(keys.size(), values.size());
    keys.resize(n);
    values.resize(n);
    std::vector<std::string> result;
    for (size_t i = 0; i < n; ++i) result.push_back(keys[i] + "=" + values[i]);
    return result;
}

void TIPTCSection::SetRepeatablePairs(TIPTCTagID keyID, TIPTCTagID valueID, const std::vector<std::string>& pairs) {
    int at = Remove(std::vector<TIPTCTagID>{keyID, valueID});
    // With several pairs the tags alternate between the two IDs, which InsertTag notices as out of
    // order, so later searches run over the whole section.
    if (at < 0) at = InsertPosition(keyID);
    for (const std::string& line : pairs) {
        // Splits at the first equals sign: "a=b=c" gives key "a" and value "b=c". A line without
        // one is all key. An empty half adds no tag.
        const size_t eq = line.find('=');
        const std::string key = line.substr(0, eq), value = eq == std::string::npos ? "" : line.substr(eq + 1);
        if (!key.empty()) InsertTag(at++, keyID)->WriteString(key);
        if (!value.empty()) InsertTag(at++, valueID)->WriteString(value);
    }
}

// ---------------------------------------------------------------------------------------------------
// TIPTCData

TIPTCData::TIPTCData() {
    // Section IDs run from 1 to 9 and the array from 0 to 8, hence the shift by one wherever it is
    // indexed by ID.
    for (int i = 0; i < 9; ++i) fSections[i] = std::make_unique<TIPTCSection>(this, static_cast<TIPTCSectionID>(i + 1));
}

TIPTCData::~TIPTCData() = default;

void TIPTCData::Clear() {
    fLoadErrors.Clear();
    fDataToLazyLoad.reset();
    for (auto& section : fSections) section->Clear();
}

bool TIPTCData::Empty() {
    // A pending block counts as content without being parsed, even if it should turn out to hold
    // no tags.
    if (fDataToLazyLoad) return false;
    for (auto& section : fSections)
        if (section->Count() != 0) return false;
    return true;
}

bool TIPTCData::Modified() const {
    // Nothing can have been changed while the tags are still unparsed.
    if (fDataToLazyLoad) return false;
    for (const auto& section : fSections)
        if (section->Modified()) return true;
    return false;
}

void TIPTCData::SetModified(bool value) {
    // Parsing comes first because it resets the flags: done later, it would undo the value set
    // here.
    LoadLazyData();
    for (auto& section : fSections) section->SetModified(value);
}

// Drops the present tags at once but leaves the parsing to the first call that needs the new ones.
void TIPTCData::SetDataToLazyLoad(IMetadataBlockPtr block) {
    Clear();
    fDataToLazyLoad = std::move(block);
}

void TIPTCData::LoadLazyData() {
    if (!fDataToLazyLoad) return;
    // The block is taken out of the field before parsing. LoadFromStream clears the field and
    // comes back to this method, so a block left there would be released while it is being read;
    // the local pointer keeps it alive.
    IMetadataBlockPtr block = std::move(fDataToLazyLoad);
    fDataToLazyLoad.reset();
    TStream& data = block->Data();
    data.SetPosition(0);
    LoadFromStream(data);
}

bool TIPTCData::UTF8Encoded() {
    LoadLazyData();
    return fUTF8Encoded;
}

void TIPTCData::SetUTF8Encoded(bool value) {
    LoadLazyData();
    if (value == fUTF8Encoded) return;
    // All texts are decoded under the old encoding before the flag changes. The tag pointers stay
    // valid because no tag is added or removed until they are used.
    std::vector<std::pair<TIPTCTag*, std::string>> texts;
    for (auto& section : fSections)
        for (int i = 0; i < section->Count(); ++i)
            if (!(*section)[i]->IsNumeric()) texts.emplace_back((*section)[i], (*section)[i]->ReadString());
    // A block holding text that single bytes cannot hold stays UTF-8 (turning some of it first and
    // the block back on meeting that text would read the turned bytes as UTF-8 where they look so).
    if (!value && !std::ranges::all_of(texts, [](const auto& text) { return platform::Utf8FitsCp1252(text.second); }))
        return;
    // The flag has to change before the texts are written, since WriteString encodes by it.
    fUTF8Encoded = value;
    for (auto& [tag, text] : texts) tag->WriteString(text);
}

TIPTCSection& TIPTCData::Sections(TIPTCSectionID id) {
    LoadLazyData();
    if (id < 1 || id > 9) throw platform::EListError::IndexOutOfBounds(id);
    return *fSections[id - 1];
}

void TIPTCData::SortTags() {
    LoadLazyData();
    for (auto& section : fSections) section->Sort();
}

void TIPTCData::Assign(TIPTCData* source) {
    if (!source) {
        Clear();
        return;
    }
    // Without this test the sections would be cleared before they are copied from.
    if (source == this) return;
    // An unparsed source stays unparsed: both objects then hold the same block, and each goes back
    // to its start before reading.
    if (source->fDataToLazyLoad) {
        SetDataToLazyLoad(source->fDataToLazyLoad);
        return;
    }
    for (int i = 0; i < 9; ++i) {
        TIPTCSection& mine = Sections(static_cast<TIPTCSectionID>(i + 1));
        mine.Clear();
        const TIPTCSection& theirs = *source->fSections[i];
        for (int j = 0; j < theirs.Count(); ++j) {
            TIPTCTag* tag = mine.Add(theirs[j]->ID());
            tag->UpdateData(theirs[j]->DataSize(), theirs[j]->Data().data());
        }
    }
}

void TIPTCData::LoadFromStream(platform::TStream& stream) {
    Clear();
    // The encoding of the previous block must not carry over; the marker in the new data can still
    // turn it to UTF-8.
    fUTF8Encoded = fAlwaysAssumeUTF8Encoding;
    AddFromStream(stream);
    // Appending marked the sections as modified and judged the order step by step. Freshly loaded
    // data counts as unmodified, and the order is checked once over the finished list.
    for (auto& section : fSections) {
        section->fModified = false;
        section->fDefinitelySorted = std::is_sorted(section->fTags.begin(), section->fTags.end(),
                                                    [](const auto& a, const auto& b) { return a->ID() < b->ID(); });
    }
}

// Adds to the tags already there, in the order of the stream and without sorting.
void TIPTCData::AddFromStream(platform::TStream& stream) {
    LoadLazyData();
    TIPTCTagInfo info;
    while (TryReadIPTCHeader(stream, info)) {
        TIPTCTag* tag = fSections[info.SectionID - 1]->Append(info.TagID);
        // A data set cut short keeps the bytes that are there: a size field alone never makes the
        // reader allocate what the stream does not hold.
        const int64_t available = std::max<int64_t>(stream.GetSize() - stream.GetPosition(), 0);
        // A data set that claims 500 bytes with 120 left in the stream becomes a tag of 120 bytes.
        const int64_t size = std::min<int64_t>(info.DataSize, available);
        std::vector<uint8_t> bytes(static_cast<size_t>(size));
        if (size > 0) stream.ReadBuffer(bytes.data(), size);
        tag->UpdateData(static_cast<int32_t>(bytes.size()), bytes.data());
        // Setting the flag is enough: tags hold raw bytes, so those read before the marker are
        // decoded as UTF-8 too.
        if (info.SectionID == 1 && info.TagID == 90 && bytes.size() == 3 && std::memcmp(bytes.data(), kUTF8Marker, 3) == 0)
            fUTF8Encoded = true;
    }
}

void TIPTCData::SaveToStream(platform::TStream& stream) {
    // An unparsed block is copied byte for byte, so its order and marker stay exactly as they
    // were.
    if (fDataToLazyLoad) {
        TStream& data = fDataToLazyLoad->Data();
        data.SetPosition(0);
        if (data.GetSize() > 0) stream.CopyFrom(data, data.GetSize());
        return;
    }
    TIPTCSection& envelope = *fSections[0];
    TIPTCTag* marker;
    // The marker must agree with the bytes that follow. One left in a single-byte block would make
    // the next load take its text for UTF-8; a 1:90 tag with other content is kept.
    if (fUTF8Encoded) {
        envelope.AddOrUpdate(90, 3, kUTF8Marker);
    } else if (envelope.Find(90, marker) && marker->DataSize() == 3 &&
               std::memcmp(marker->Data().data(), kUTF8Marker, 3) == 0) {
        marker->Delete();
    }
    for (auto& section : fSections)
        for (int i = 0; i < section->Count(); ++i) {
            const TIPTCTag& tag = *(*section)[i];
            // Each data set opens with the byte 0x1C, the section and the tag ID, followed by its
            // size.
            const uint8_t head[3] = {0x1C, section->ID(), tag.ID()};
            stream.WriteBuffer(head, 3);
            const auto size = static_cast<uint32_t>(tag.DataSize());
            // A size below 32768 fits in 15 bits and is written directly. Otherwise the top bit is
            // set and the low bits give the number of size bytes, here 4: 40000 is written as 80
            // 04 00 00 9C 40.
            if (size < 32768) {
                WriteWord(stream, static_cast<uint16_t>(size), TEndianness::BigEndian);
            } else {
                WriteWord(stream, 0x8004, TEndianness::BigEndian);
                WriteLongWord(stream, size, TEndianness::BigEndian);
            }
            if (size > 0) stream.WriteBuffer(tag.Data().data(), size);
        }
}

TIPTCActionAdvised TIPTCData::ActionAdvised() {
    const std::string text = ApplicationSection().GetStringValue(42);
    const auto v = platform::ParseInt32(text);
    // Text that is not a number from 1 to 4 reads as missing, so the cast cannot give a value
    // outside the enum.
    if (!v || *v < 1 || *v > 4) return TIPTCActionAdvised::iaTagMissing;
    return static_cast<TIPTCActionAdvised>(*v);
}

void TIPTCData::SetActionAdvised(TIPTCActionAdvised value) {
    if (value == TIPTCActionAdvised::iaTagMissing) {
        ApplicationSection().Remove(42);
        return;
    }
    char text[8];
    // Written with two digits, so 1 becomes "01"; the reading parses it as a number again.
    std::snprintf(text, sizeof text, "%.2d", static_cast<int>(value));
    ApplicationSection().SetStringValue(42, text);
}

// ---------------------------------------------------------------------------------------------------
// Graphics

bool TIPTCData::LoadFromGraphic(platform::TStream& stream) {
    return LoadMetadataFromGraphic(*this, stream, TMetadataBlockKind::mbIPTC);
}

bool TIPTCData::LoadFromGraphic(const std::string& fileName) {
    // The file may close on return because the tags are parsed at once and hold their own bytes.
    platform::TFileStream file(fileName, platform::TFileMode::fmOpenRead);
    return LoadFromGraphic(file);
}

bool TIPTCData::LoadFromGraphic(IStreamPersist& graphic) {
    platform::TMemoryStream stream;
    graphic.SaveToStream(stream);
    // Saving leaves the position at the end, while the format is recognised from the header at the
    // current position.
    stream.SetPosition(0);
    return LoadFromGraphic(stream);
}

void TIPTCData::LoadFromJPEG(platform::TStream& stream) {
    // The check comes before loading, so a stream that is not a JPEG leaves the present tags
    // untouched.
    if (!HasJPEGHeader(stream)) throw EInvalidJPEGHeader();
    LoadFromGraphic(stream);
}

void TIPTCData::LoadFromJPEG(const std::string& fileName) {
    platform::TFileStream file(fileName, platform::TFileMode::fmOpenRead);
    LoadFromJPEG(file);
}

void TIPTCData::LoadFromJPEG(IStreamPersist& jpegImage) {
    platform::TMemoryStream stream;
    jpegImage.SaveToStream(stream);
    stream.SetPosition(0);
    LoadFromJPEG(stream);
}

namespace {

void CopyBytes(TStream& out, TStream& in, int64_t count) {
    if (count > 0) out.CopyFrom(in, count);
}

// A new APP13 segment must fit the segment's 16-bit length: refused before anything is written.
void WriteApp13(TStream& out, TUserJPEGSegment& segment) {
    if (segment.Data().GetSize() > kMaxJPEGSegmentData)
        throw EVeskExifException("The IPTC data is too large for a JPEG file");
    WriteJPEGSegment(out, segment);
}

} // namespace

// Copies the input through and exchanges only the Adobe APP13 segments. The new IPTC block goes
// into the first of them, and old IPTC blocks are dropped from all, so no stale copy remains. The
// rest of the input, image data included, is copied unchanged.
void TIPTCData::DoSaveToJPEG(platform::TStream& inStream, platform::TStream& outStream) {
    const int64_t start = inStream.GetPosition();
    // With no tags the block counts as written already: old IPTC data is removed and none is
    // added.
    bool written = Empty();
    // The first input byte not yet dealt with. For a segment at 20 with a total size of 100, bytes
    // from here to 20 are copied and this moves on to 120.
    int64_t copyFrom = start;
    std::vector<IFoundJPEGSegmentPtr> segments;
    {
        // The segments are gathered before any copying, because copying moves the position of the
        // same stream.
        IJPEGHeaderParserPtr parser = JPEGHeader(inStream, JPEGMarkers({jmApp13}));
        while (parser->MoveNext()) segments.push_back(parser->Current());
    }
    for (const auto& segment : segments) {
        if (!segment->IsAdobeApp13()) continue;
        inStream.SetPosition(copyFrom);
        CopyBytes(outStream, inStream, segment->Offset() - copyFrom);
        std::vector<IAdobeResBlockPtr> blocks;
        if (!written) {
            blocks.push_back(CreateAdobeBlock(kAdobeIPTCType, this));
            written = true;
        }
        auto old = segment->GetEnumerator();
        // The other Photoshop resources of the segment are carried over, after the new IPTC block
        // if there is one.
        while (old && old->MoveNext())
            if (!old->Current()->IsIPTCBlock(true)) blocks.push_back(old->Current());
        auto replacement = CreateAdobeApp13Segment(blocks);
        WriteApp13(outStream, *replacement);
        copyFrom = segment->Offset() + segment->TotalSize();
    }
    // No Adobe segment was found to take the block, so copyFrom is still at the start. The new
    // segment goes before the first one that is neither APP0 nor APP1, which keeps the leading
    // JFIF and Exif segments in front.
    if (!written) {
        inStream.SetPosition(start);
        TJPEGMarkers others = kAnyJPEGMarker;
        others.reset(jmApp0);
        others.reset(jmApp1);
        IJPEGHeaderParserPtr parser = JPEGHeader(inStream, others);
        int64_t insertAt = -1;
        if (parser->MoveNext()) insertAt = parser->Current()->Offset();
        if (insertAt < 0) insertAt = inStream.GetSize();  // nothing after the APP0/APP1 segments
        inStream.SetPosition(copyFrom);
        CopyBytes(outStream, inStream, insertAt - copyFrom);
        auto segment = CreateAdobeApp13Segment({CreateAdobeBlock(kAdobeIPTCType, this)});
        WriteApp13(outStream, *segment);
        copyFrom = insertAt;
    }
    // Copies what follows the last exchanged or inserted segment, up to the end of the stream.
    inStream.SetPosition(copyFrom);
    CopyBytes(outStream, inStream, inStream.GetSize() - copyFrom);
}

void TIPTCData::DoSaveToPSD(platform::TStream& inStream, platform::TStream& outStream) {
    ReplacePSDResource(inStream, outStream, kAdobeIPTCType, *this);
}

void TIPTCData::DoSaveToTIFF(platform::TStream& inStream, platform::TStream& outStream) {
    // The IPTC data goes into the directory entry with tag 33723. The callback refers to this
    // object and lives only for the duration of the call.
    TSimpleTiffRewriteCallbackImpl callback(*this, 33723);
    RewriteTiff(inStream, outStream, &callback);
}

} // namespace metadata
