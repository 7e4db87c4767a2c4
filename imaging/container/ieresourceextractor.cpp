// The resource extractor. Layout read: the DOS header's offset of the PE header, the COFF header,
// the optional header's resource directory entry (PE32 and PE32+), the section table to turn
// relative addresses into file offsets, then the three-level resource tree (type, name, language).
// Every read goes through Span(), which refuses anything outside the file; each directory of the
// tree is read at most once, and the number of resources listed is bounded.
#include "imaging/container/ieresourceextractor.h"

#include <algorithm>
#include <set>

#include "platform/rtl/streams.h"
#include "platform/rtl/utf16.h"

namespace imaging {

namespace {

constexpr char kIntResource[] = "INTRESOURCE:";
constexpr int64_t kGroupHeader = 6, kGroupEntry = 14;

struct TFriendlyType {
    int32_t id;
    const char* name;
};
constexpr TFriendlyType kFriendlyTypes[] = {
    {1, "Cursor"},        {2, "Bitmap"},      {3, "Icon"},        {4, "Menu"},        {5, "Dialog"},
    {6, "String"},        {7, "FontDir"},     {8, "Font"},        {9, "Accelerator"}, {10, "RCData"},
    {11, "MessageTable"}, {12, "GroupCursor"}, {14, "GroupIcon"}, {16, "Version"},    {17, "DlgInclude"},
    {19, "PlugPlay"},     {20, "VXD"},        {21, "AniCursor"},  {22, "AniIcon"},    {23, "HTML"},
    {24, "Manifest"},
};

bool SameText(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// Little-endian reads of a file in memory; every one checked against the file's size.
class TFileView {
public:
    explicit TFileView(const std::vector<uint8_t>& bytes) : fBytes(bytes) {}
    bool Has(int64_t offset, int64_t count) const {
        return offset >= 0 && count >= 0 && offset <= static_cast<int64_t>(fBytes.size()) &&
               count <= static_cast<int64_t>(fBytes.size()) - offset;
    }
    bool U16(int64_t offset, uint32_t& v) const {
        if (!Has(offset, 2)) return false;
        v = fBytes[static_cast<size_t>(offset)] | uint32_t{fBytes[static_cast<size_t>(offset) + 1]} << 8;
        return true;
    }
    bool U32(int64_t offset, uint32_t& v) const {
        uint32_t lo = 0, hi = 0;
        if (!U16(offset, lo) || !U16(offset + 2, hi)) return false;
        v = lo | hi << 16;
        return true;
    }

private:
    const std::vector<uint8_t>& fBytes;
};

struct TSection {
    uint32_t va, virtualSize, rawSize, rawOffset;
};

class TPEReader {
public:
    explicit TPEReader(const std::vector<uint8_t>& bytes) : f(bytes) {}

    // The resource section's tree root as a file offset, and its size; false when there is none.
    bool Open() {
        uint32_t mz = 0, peOffset = 0, signature = 0;
        if (!f.U16(0, mz) || mz != 0x5A4D || !f.U32(0x3C, peOffset) || !f.U32(peOffset, signature) ||
            signature != 0x00004550)
            return false;
        const int64_t coff = int64_t{peOffset} + 4;
        uint32_t sections = 0, optionalSize = 0, magic = 0;
        if (!f.U16(coff + 2, sections) || !f.U16(coff + 16, optionalSize)) return false;
        const int64_t optional = coff + 20;
        if (!f.U16(optional, magic)) return false;
        int64_t countAt = 0;
        if (magic == 0x10B) countAt = 92;
        else if (magic == 0x20B) countAt = 108;
        else return false;
        uint32_t directories = 0, rva = 0, size = 0;
        if (!f.U32(optional + countAt, directories) || directories < 3) return false;
        const int64_t resourceEntry = optional + countAt + 4 + 2 * 8;
        if (resourceEntry + 8 > optional + optionalSize) return false;
        if (!f.U32(resourceEntry, rva) || !f.U32(resourceEntry + 4, size) || rva == 0) return false;
        const int64_t table = optional + optionalSize;
        for (uint32_t i = 0; i < sections; ++i) {
            const int64_t s = table + int64_t{i} * 40;
            TSection sec{};
            if (!f.U32(s + 8, sec.virtualSize) || !f.U32(s + 12, sec.va) || !f.U32(s + 16, sec.rawSize) ||
                !f.U32(s + 20, sec.rawOffset))
                return false;
            fSections.push_back(sec);
        }
        fRoot = Offset(rva, 16);
        return fRoot >= 0;
    }

    // The file offset of count bytes at a relative address, or -1 when they are not all in the
    // file's data of one section.
    int64_t Offset(uint32_t rva, int64_t count) const {
        for (const TSection& s : fSections) {
            if (rva < s.va) continue;
            const int64_t into = int64_t{rva} - s.va;
            if (into > int64_t{s.rawSize} || count > int64_t{s.rawSize} - into) continue;
            const int64_t offset = int64_t{s.rawOffset} + into;
            if (f.Has(offset, count)) return offset;
        }
        return -1;
    }

    const TFileView f;
    int64_t fRoot = -1;

private:
    std::vector<TSection> fSections;
};

std::string NumberText(uint32_t id) { return kIntResource + std::to_string(id); }

} // namespace

TIEResourceExtractor::TIEResourceExtractor(const std::string& Filename) {
    try {
        platform::TFileStream stream(Filename, platform::TFileMode::fmOpenRead);
        const int64_t size = stream.GetSize();
        if (size <= 0 || size > kMaxFileSize) return;
        fFile.resize(static_cast<size_t>(size));
        stream.ReadBuffer(fFile.data(), size);
    } catch (const std::exception&) {
        fFile.clear();
        return;
    }
    Parse();
}

TIEResourceExtractor::TIEResourceExtractor(std::vector<uint8_t> FileBytes) : fFile(std::move(FileBytes)) {
    if (static_cast<int64_t>(fFile.size()) > kMaxFileSize) {
        fFile.clear();
        return;
    }
    Parse();
}

TIEResourceExtractor::~TIEResourceExtractor() = default;

void TIEResourceExtractor::Parse() {
    TPEReader pe(fFile);
    if (!pe.Open()) return;
    const TFileView& f = pe.f;
    const int64_t root = pe.fRoot;
    std::set<uint32_t> visited;  // directories read, as offsets from the root
    int32_t listed = 0;

    // The entries of the directory at dirOffset: (name or id word, offset word) pairs.
    const auto entries = [&](uint32_t dirOffset, std::vector<std::pair<uint32_t, uint32_t>>& out) {
        out.clear();
        if (!visited.insert(dirOffset).second) return;
        const int64_t dir = root + dirOffset;
        uint32_t named = 0, ids = 0;
        if (!f.U16(dir + 12, named) || !f.U16(dir + 14, ids)) return;
        for (uint32_t i = 0; i < named + ids; ++i) {
            uint32_t name = 0, target = 0;
            if (!f.U32(dir + 16 + int64_t{i} * 8, name) || !f.U32(dir + 20 + int64_t{i} * 8, target)) return;
            out.emplace_back(name, target);
        }
    };
    // A name word: a number, or (high bit) the offset of a counted UTF-16 string from the root.
    const auto text = [&](uint32_t word, bool& ok) -> std::string {
        ok = true;
        if (!(word & 0x80000000u)) return NumberText(word & 0xFFFFu);
        const int64_t at = root + (word & 0x7FFFFFFFu);
        uint32_t length = 0;
        if (!f.U16(at, length) || !f.Has(at + 2, int64_t{length} * 2)) {
            ok = false;
            return {};
        }
        std::u16string chars(length, u'\0');
        for (uint32_t i = 0; i < length; ++i) {
            uint32_t c = 0;
            f.U16(at + 2 + int64_t{i} * 2, c);
            chars[i] = static_cast<char16_t>(c);
        }
        return platform::Utf16ToUtf8(chars);
    };

    std::vector<std::pair<uint32_t, uint32_t>> typeEntries, nameEntries, languageEntries;
    entries(0, typeEntries);
    for (const auto& [typeWord, typeTarget] : typeEntries) {
        if (!(typeTarget & 0x80000000u)) continue;  // a type must lead to a directory
        bool ok = false;
        TType type;
        type.text = text(typeWord, ok);
        if (!ok) continue;
        type.id = (typeWord & 0x80000000u) ? -1 : static_cast<int32_t>(typeWord & 0xFFFFu);
        entries(typeTarget & 0x7FFFFFFFu, nameEntries);
        for (const auto& [nameWord, nameTarget] : nameEntries) {
            if (listed >= kMaxResources) break;
            TResource resource;
            resource.name = text(nameWord, ok);
            if (!ok) continue;
            // The first language's data entry (or a data entry right at the name level).
            uint32_t dataEntry = nameTarget;
            if (nameTarget & 0x80000000u) {
                entries(nameTarget & 0x7FFFFFFFu, languageEntries);
                if (languageEntries.empty() || (languageEntries[0].second & 0x80000000u)) continue;
                dataEntry = languageEntries[0].second;
            }
            uint32_t rva = 0, size = 0;
            if (!f.U32(root + dataEntry, rva) || !f.U32(root + dataEntry + 4, size)) continue;
            resource.offset = pe.Offset(rva, size);
            resource.size = resource.offset < 0 ? 0 : size;
            type.names.push_back(std::move(resource));
            ++listed;
        }
        fTypes.push_back(std::move(type));
    }
    fValid = true;
}

std::string TIEResourceExtractor::GetTypes(int32_t TypeIndex) const {
    if (TypeIndex < 0 || TypeIndex >= GetTypesCount()) return {};
    return fTypes[static_cast<size_t>(TypeIndex)].text;
}

std::string TIEResourceExtractor::GetFriendlyTypes(int32_t TypeIndex) const {
    if (TypeIndex < 0 || TypeIndex >= GetTypesCount()) return {};
    const TType& t = fTypes[static_cast<size_t>(TypeIndex)];
    for (const TFriendlyType& f : kFriendlyTypes)
        if (f.id == t.id) return f.name;
    return t.text;
}

int32_t TIEResourceExtractor::GetNamesCount(int32_t TypeIndex) const {
    if (TypeIndex < 0 || TypeIndex >= GetTypesCount()) return 0;
    return static_cast<int32_t>(fTypes[static_cast<size_t>(TypeIndex)].names.size());
}

std::string TIEResourceExtractor::GetNames(int32_t TypeIndex, int32_t NameIndex) const {
    const TResource* r = Find(TypeIndex, NameIndex);
    return r != nullptr ? r->name : std::string();
}

int32_t TIEResourceExtractor::IndexOfType(const std::string& TypeName) const {
    for (int32_t i = 0; i < GetTypesCount(); ++i)
        if (SameText(fTypes[static_cast<size_t>(i)].text, TypeName)) return i;
    for (int32_t i = 0; i < GetTypesCount(); ++i)
        if (GetFriendlyTypes(i) == TypeName) return i;
    return -1;
}

const TIEResourceExtractor::TResource* TIEResourceExtractor::Find(int32_t TypeIndex, int32_t NameIndex) const {
    if (NameIndex < 0 || NameIndex >= GetNamesCount(TypeIndex)) return nullptr;
    return &fTypes[static_cast<size_t>(TypeIndex)].names[static_cast<size_t>(NameIndex)];
}

std::span<const uint8_t> TIEResourceExtractor::GetBuffer(int32_t TypeIndex, int32_t NameIndex) const {
    const TResource* r = Find(TypeIndex, NameIndex);
    if (r == nullptr || r->offset < 0 || r->size == 0) return {};
    return {fFile.data() + r->offset, static_cast<size_t>(r->size)};
}

std::span<const uint8_t> TIEResourceExtractor::GetBuffer(const std::string& TypeStr, const std::string& NameStr) const {
    const int32_t type = IndexOfType(TypeStr);
    for (int32_t i = 0; i < GetNamesCount(type); ++i)
        if (SameText(fTypes[static_cast<size_t>(type)].names[static_cast<size_t>(i)].name, NameStr))
            return GetBuffer(type, i);
    return {};
}

std::span<const uint8_t> TIEResourceExtractor::GetBuffer(const TIEResourceBookmark& ResourceBookmark) const {
    if (ResourceBookmark.FrameIndex() >= 0)
        return GetFrameBuffer(ResourceBookmark.TypeIndex(), ResourceBookmark.NameIndex(), ResourceBookmark.FrameIndex());
    return GetBuffer(ResourceBookmark.TypeIndex(), ResourceBookmark.NameIndex());
}

bool TIEResourceExtractor::GetIsGroup(int32_t TypeIndex) const {
    const std::string t = GetFriendlyTypes(TypeIndex);
    return t == "GroupIcon" || t == "GroupCursor";
}

bool TIEResourceExtractor::GetIsGrouped(int32_t TypeIndex) const {
    const std::string t = GetFriendlyTypes(TypeIndex);
    return t == "Icon" || t == "Cursor";
}

int32_t TIEResourceExtractor::GetGroupCountFrames(int32_t TypeIndex, int32_t NameIndex) const {
    if (!GetIsGroup(TypeIndex)) return 0;
    const std::span<const uint8_t> group = GetBuffer(TypeIndex, NameIndex);
    if (static_cast<int64_t>(group.size()) < kGroupHeader) return 0;
    const int64_t stated = group[4] | group[5] << 8;
    // Entries the group's bytes do not hold are not counted.
    return static_cast<int32_t>(std::min(stated, (static_cast<int64_t>(group.size()) - kGroupHeader) / kGroupEntry));
}

std::span<const uint8_t> TIEResourceExtractor::GroupEntry(int32_t TypeIndex, int32_t NameIndex, int32_t FrameIndex,
                                                          bool& Cursor) const {
    if (FrameIndex < 0 || FrameIndex >= GetGroupCountFrames(TypeIndex, NameIndex)) return {};
    Cursor = GetFriendlyTypes(TypeIndex) == "GroupCursor";
    return GetBuffer(TypeIndex, NameIndex).subspan(static_cast<size_t>(kGroupHeader + FrameIndex * kGroupEntry),
                                                   static_cast<size_t>(kGroupEntry));
}

int32_t TIEResourceExtractor::GetGroupFrameWidth(int32_t TypeIndex, int32_t NameIndex, int32_t FrameIndex) const {
    bool cursor = false;
    const std::span<const uint8_t> e = GroupEntry(TypeIndex, NameIndex, FrameIndex, cursor);
    if (e.empty()) return 0;
    if (cursor) return e[0] | e[1] << 8;
    return e[0] == 0 ? 256 : e[0];
}

int32_t TIEResourceExtractor::GetGroupFrameHeight(int32_t TypeIndex, int32_t NameIndex, int32_t FrameIndex) const {
    bool cursor = false;
    const std::span<const uint8_t> e = GroupEntry(TypeIndex, NameIndex, FrameIndex, cursor);
    if (e.empty()) return 0;
    if (cursor) return (e[2] | e[3] << 8) / 2;  // the stored height covers the AND mask too
    return e[1] == 0 ? 256 : e[1];
}

int32_t TIEResourceExtractor::GetGroupFrameDepth(int32_t TypeIndex, int32_t NameIndex, int32_t FrameIndex) const {
    bool cursor = false;
    const std::span<const uint8_t> e = GroupEntry(TypeIndex, NameIndex, FrameIndex, cursor);
    return e.empty() ? 0 : e[6] | e[7] << 8;
}

std::string TIEResourceExtractor::GetGroupFrameName(int32_t TypeIndex, int32_t NameIndex, int32_t FrameIndex) const {
    bool cursor = false;
    const std::span<const uint8_t> e = GroupEntry(TypeIndex, NameIndex, FrameIndex, cursor);
    return e.empty() ? std::string() : NumberText(e[12] | e[13] << 8);
}

std::span<const uint8_t> TIEResourceExtractor::GetFrameBuffer(int32_t TypeIndex, int32_t NameIndex,
                                                              int32_t FrameIndex) const {
    const std::string name = GetGroupFrameName(TypeIndex, NameIndex, FrameIndex);
    if (name.empty()) return {};
    return GetBuffer(GetFriendlyTypes(TypeIndex) == "GroupIcon" ? "Icon" : "Cursor", name);
}

void TIEResourceExtractor::GetGroupAndFrame(int32_t TypeIndex, int32_t NameIndex, int32_t& GroupTypeIndex,
                                            int32_t& GroupIndex, int32_t& GroupFrameIndex) const {
    const std::string type = GetFriendlyTypes(TypeIndex);
    if (type != "Icon" && type != "Cursor") return;
    const std::string name = GetNames(TypeIndex, NameIndex);
    GroupTypeIndex = IndexOfType(type == "Icon" ? "GroupIcon" : "GroupCursor");
    const int32_t groups = GetNamesCount(GroupTypeIndex);
    for (GroupIndex = 0; GroupIndex < groups; ++GroupIndex)
        for (GroupFrameIndex = 0; GroupFrameIndex < GetGroupCountFrames(GroupTypeIndex, GroupIndex); ++GroupFrameIndex)
            if (GetGroupFrameName(GroupTypeIndex, GroupIndex, GroupFrameIndex) == name) return;
}

TIEResourceBookmark* TIEResourceExtractor::GetResourceBookmark(int32_t TypeIndex, int32_t NameIndex,
                                                               int32_t FrameIndex) {
    fBookmarks.push_back(std::make_unique<TIEResourceBookmark>(TypeIndex, NameIndex, FrameIndex));
    return fBookmarks.back().get();
}

} // namespace imaging
