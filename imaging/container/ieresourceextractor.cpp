// The resource extractor. Layout read: the DOS header's offset of the PE header, the COFF header,
// the optional header's resource directory entry (PE32 and PE32+), the section table to turn
// relative addresses into file offsets, then the three-level resource tree (type, name, language).
// Every read goes through Span(), which refuses anything outside the file; each directory of the
// tree is read at most once, and the number of resources listed is bounded. The icon and cursor
// groups are read once into an index by resource number (see GetGroupAndFrame).
#include "imaging/container/ieresourceextractor.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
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

// Texts are compared with letter case ignored (ASCII letters only) through this form.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Eight bytes of text with the ASCII capitals made small (other bytes, UTF-8 ones too, unchanged).
uint64_t FoldWord(uint64_t w) {
    constexpr uint64_t kOnes = 0x0101010101010101u, kHigh = 0x8080808080808080u;
    const uint64_t low7 = w & ~kHigh;
    const uint64_t atLeastA = low7 + kOnes * (0x80 - 'A'), aboveZ = low7 + kOnes * (0x7F - 'Z');
    const uint64_t capital = (atLeastA ^ aboveZ) & ~w & kHigh;
    return w | capital >> 2;
}

// The text in words of eight bytes, folded; the last word padded with zero bytes.
template <typename Visit> void ForFoldedWords(std::string_view Text, Visit V) {
    size_t at = 0;
    for (; at + 8 <= Text.size(); at += 8) {
        uint64_t w = 0;
        std::memcpy(&w, Text.data() + at, 8);
        V(FoldWord(w));
    }
    if (at < Text.size()) {
        uint64_t w = 0;
        std::memcpy(&w, Text.data() + at, Text.size() - at);
        V(FoldWord(w));
    }
}

// Little-endian reads of a file in memory; every one checked against the file's size.
class TFileView {
public:
    explicit TFileView(const std::vector<uint8_t>& bytes) : fBytes(bytes) {}
    bool Has(int64_t offset, int64_t count) const {
        return offset >= 0 && count >= 0 && offset <= static_cast<int64_t>(fBytes.size()) &&
               count <= static_cast<int64_t>(fBytes.size()) - offset;
    }
    // The bytes [offset, offset + count), which Has must have found in the file.
    const uint8_t* At(int64_t offset) const { return fBytes.data() + offset; }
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
        // Sorted by address for a binary search; of sections starting at one address the first
        // listed stays.
        const auto byAddress = [](const TSection& a, const TSection& b) { return a.va < b.va; };
        std::stable_sort(fSections.begin(), fSections.end(), byAddress);
        const auto sameAddress = [](const TSection& a, const TSection& b) { return a.va == b.va; };
        fSections.erase(std::unique(fSections.begin(), fSections.end(), sameAddress), fSections.end());
        fRoot = Offset(rva, 16);
        return fRoot >= 0;
    }

    // The file offset of count bytes at a relative address, or -1 when they are not all in the
    // file's data of the section holding the address: the last one starting at or below it (the
    // sections of a program do not overlap; where a damaged file's do, that one answers).
    int64_t Offset(uint32_t rva, int64_t count) const {
        const auto after = std::upper_bound(fSections.begin(), fSections.end(), rva,
                                            [](uint32_t a, const TSection& s) { return a < s.va; });
        if (after == fSections.begin()) return -1;
        const TSection& s = *std::prev(after);
        const int64_t into = int64_t{rva} - s.va;
        if (into > int64_t{s.rawSize} || count > int64_t{s.rawSize} - into) return -1;
        const int64_t offset = int64_t{s.rawOffset} + into;
        return f.Has(offset, count) ? offset : -1;
    }

    const TFileView f;
    int64_t fRoot = -1;

private:
    std::vector<TSection> fSections;
};

std::string NumberText(uint32_t id) { return kIntResource + std::to_string(id); }

// The number n of a text that NumberText(n) writes; false for any other text.
bool NumberOfText(const std::string& text, uint32_t& number) {
    const size_t prefix = sizeof kIntResource - 1;
    if (text.size() <= prefix || text.size() > prefix + 5 || text.compare(0, prefix, kIntResource) != 0) return false;
    const std::string digits = text.substr(prefix);
    uint32_t n = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + static_cast<uint32_t>(c - '0');
    }
    if (n > 0xFFFF || std::to_string(n) != digits) return false;  // no leading zeros
    number = n;
    return true;
}

// The 14-byte group entries already read, as spans of file offsets [start, end) per remainder of
// the offset by 14: entries of two groups coincide exactly when their offsets do.
class TReadEntries {
public:
    // Calls Read(offset) for each entry of [First, End) (offsets First + 14 k) not read before, in
    // order, and marks them read.
    template <typename ReadEntry> void ReadOnce(int64_t First, int64_t End, ReadEntry Read) {
        std::map<int64_t, int64_t>& spans = fSpans[static_cast<size_t>(First % kGroupEntry)];
        int64_t at = First;
        auto next = spans.upper_bound(at);
        if (next != spans.begin() && std::prev(next)->second > at) at = std::prev(next)->second;
        while (at < End) {
            next = spans.upper_bound(at);
            const int64_t gapEnd = next == spans.end() ? End : std::min(End, next->first);
            for (; at < gapEnd; at += kGroupEntry) Read(at);
            if (next == spans.end()) break;
            at = std::max(at, next->second);
        }
        // Merge [First, End) with the spans it overlaps or touches.
        int64_t start = First, end = End;
        auto it = spans.upper_bound(start);
        if (it != spans.begin() && std::prev(it)->second >= start) it = std::prev(it);
        while (it != spans.end() && it->first <= end) {
            start = std::min(start, it->first);
            end = std::max(end, it->second);
            it = spans.erase(it);
        }
        spans.emplace(start, end);
    }

private:
    std::map<int64_t, int64_t> fSpans[kGroupEntry];
};

} // namespace

size_t TIEResourceExtractor::TFoldedHash::operator()(std::string_view Text) const {
    // Four lanes of 8 bytes each, mixed apart and joined at the end: a name of 200 KB hashes at
    // about the speed it is copied.
    constexpr uint64_t kMul = 0xFF51AFD7ED558CCDu;
    uint64_t h[4] = {0x9E3779B97F4A7C15u ^ Text.size(), 0xC2B2AE3D27D4EB4Fu, 0x165667B19E3779F9u, 0x27D4EB2F165667C5u};
    size_t at = 0;
    for (; at + 32 <= Text.size(); at += 32) {
        uint64_t w[4];
        std::memcpy(w, Text.data() + at, 32);
        for (int i = 0; i < 4; ++i) h[i] = (h[i] ^ FoldWord(w[i])) * kMul;
    }
    uint64_t r = h[0];
    for (int i = 1; i < 4; ++i) r = (r ^ (h[i] ^ h[i] >> 29)) * kMul;
    ForFoldedWords(Text.substr(at), [&](uint64_t w) { r = (r ^ w) * kMul; });
    return static_cast<size_t>(r ^ r >> 32);
}

bool TIEResourceExtractor::TFoldedEqual::operator()(std::string_view A, std::string_view B) const {
    if (A.size() != B.size()) return false;
    if (Comparisons != nullptr) Comparisons->fetch_add(1, std::memory_order_relaxed);
    if (std::memcmp(A.data(), B.data(), A.size()) == 0) return true;  // a name asked for as it is written
    size_t at = 0;
    for (; at + 8 <= A.size(); at += 8) {
        uint64_t a = 0, b = 0;
        std::memcpy(&a, A.data() + at, 8);
        std::memcpy(&b, B.data() + at, 8);
        if (a != b && FoldWord(a) != FoldWord(b)) return false;
    }
    uint64_t a = 0, b = 0;
    std::memcpy(&a, A.data() + at, A.size() - at);
    std::memcpy(&b, B.data() + at, B.size() - at);
    return FoldWord(a) == FoldWord(b);
}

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

    // The entries of the directory at dirOffset: (name or id word, offset word) pairs, at most Most
    // of them and no more than the whole tree's budget allows (directories at many offsets of a
    // small file may each claim thousands of entries).
    int64_t budget = kMaxEntriesRead;
    const auto entries = [&](uint32_t dirOffset, std::vector<std::pair<uint32_t, uint32_t>>& out,
                             uint32_t Most = UINT32_MAX) {
        out.clear();
        if (!visited.insert(dirOffset).second) return;
        const int64_t dir = root + dirOffset;
        uint32_t named = 0, ids = 0;
        if (!f.U16(dir + 12, named) || !f.U16(dir + 14, ids)) return;
        const uint32_t count = std::min<uint32_t>(named + ids, Most);
        for (uint32_t i = 0; i < count && budget > 0; ++i, --budget) {
            uint32_t name = 0, target = 0;
            if (!f.U32(dir + 16 + int64_t{i} * 8, name) || !f.U32(dir + 20 + int64_t{i} * 8, target)) return;
            out.emplace_back(name, target);
        }
    };
    // A name word: a number, or (high bit) the offset of a counted UTF-16 string from the root.
    // Each word's text is made once and shared (many entries may name one long string), within a
    // budget for the whole tree (names at many offsets of a small file may overlap); nullptr when
    // the string lies outside the file or beyond the budget.
    std::unordered_map<uint32_t, TName*> texts;
    int64_t unitsLeft = kMaxNameUnits;
    const auto text = [&](uint32_t word) -> TName* {
        if (const auto known = texts.find(word); known != texts.end()) return known->second;
        std::string utf8;
        if (!(word & 0x80000000u)) {
            utf8 = NumberText(word & 0xFFFFu);
        } else {
            const int64_t at = root + (word & 0x7FFFFFFFu);
            uint32_t length = 0;
            const bool readable = f.U16(at, length) && f.Has(at + 2, int64_t{length} * 2) && length <= unitsLeft;
            if (!readable) return texts.emplace(word, nullptr).first->second;
            unitsLeft -= length;
            std::u16string chars(length, u'\0');
            const uint8_t* units = f.At(at + 2);
            for (uint32_t i = 0; i < length; ++i) chars[i] = static_cast<char16_t>(units[2 * i] | units[2 * i + 1] << 8);
            utf8 = platform::Utf16ToUtf8(chars);
        }
        TName& name = fNames.emplace_back();
        name.lower = Lower(utf8);
        name.text = std::move(utf8);
        return texts.emplace(word, &name).first->second;
    };

    std::vector<std::pair<uint32_t, uint32_t>> typeEntries, nameEntries, languageEntries;
    entries(0, typeEntries);
    for (const auto& [typeWord, typeTarget] : typeEntries) {
        if (!(typeTarget & 0x80000000u)) continue;  // a type must lead to a directory
        TName* typeName = text(typeWord);
        if (typeName == nullptr) continue;
        TType type;
        type.byName = TTextLookup(0, TFoldedHash{}, TFoldedEqual{&fTextComparisons});
        type.text = typeName;
        type.id = (typeWord & 0x80000000u) ? -1 : static_cast<int32_t>(typeWord & 0xFFFFu);
        const int32_t typeIndex = GetTypesCount();
        entries(typeTarget & 0x7FFFFFFFu, nameEntries);
        for (const auto& [nameWord, nameTarget] : nameEntries) {
            if (listed >= kMaxResources) break;
            TName* name = text(nameWord);
            if (name == nullptr) continue;
            TResource resource;
            resource.name = name;
            // The first language's data entry (or a data entry right at the name level).
            uint32_t dataEntry = nameTarget;
            if (nameTarget & 0x80000000u) {
                entries(nameTarget & 0x7FFFFFFFu, languageEntries, 1);
                if (languageEntries.empty() || (languageEntries[0].second & 0x80000000u)) continue;
                dataEntry = languageEntries[0].second;
            }
            uint32_t rva = 0, size = 0;
            if (!f.U32(root + dataEntry, rva) || !f.U32(root + dataEntry + 4, size)) continue;
            resource.offset = pe.Offset(rva, size);
            resource.size = resource.offset < 0 ? 0 : size;
            // A text already keyed in this type keeps its first index.
            if (name->keyedInType != typeIndex) {
                name->keyedInType = typeIndex;
                type.byName.emplace(name->lower, static_cast<int32_t>(type.names.size()));
            }
            type.names.push_back(std::move(resource));
            ++listed;
        }
        fTypes.push_back(std::move(type));
    }
    // A text keyed once keeps its first type (and its friendly name, which follows from it).
    for (int32_t i = 0; i < GetTypesCount(); ++i) {
        TName& typeText = *fTypes[static_cast<size_t>(i)].text;
        if (typeText.keyedAsType) continue;
        typeText.keyedAsType = true;
        fTypeByText.emplace(typeText.lower, i);
        fTypeByFriendly.emplace(FriendlyType(i), i);
    }
    fValid = true;
}

std::string TIEResourceExtractor::GetTypes(int32_t TypeIndex) const {
    if (TypeIndex < 0 || TypeIndex >= GetTypesCount()) return {};
    return fTypes[static_cast<size_t>(TypeIndex)].text->text;
}

std::string TIEResourceExtractor::GetFriendlyTypes(int32_t TypeIndex) const {
    return std::string(FriendlyType(TypeIndex));
}

std::string_view TIEResourceExtractor::FriendlyType(int32_t TypeIndex) const {
    if (TypeIndex < 0 || TypeIndex >= GetTypesCount()) return {};
    const TType& t = fTypes[static_cast<size_t>(TypeIndex)];
    for (const TFriendlyType& f : kFriendlyTypes)
        if (f.id == t.id) return f.name;
    return t.text->text;
}

int32_t TIEResourceExtractor::GetNamesCount(int32_t TypeIndex) const {
    if (TypeIndex < 0 || TypeIndex >= GetTypesCount()) return 0;
    return static_cast<int32_t>(fTypes[static_cast<size_t>(TypeIndex)].names.size());
}

std::string TIEResourceExtractor::GetNames(int32_t TypeIndex, int32_t NameIndex) const {
    const TResource* r = Find(TypeIndex, NameIndex);
    return r != nullptr ? r->name->text : std::string();
}

int32_t TIEResourceExtractor::IndexOfType(const std::string& TypeName) const {
    if (const auto byText = fTypeByText.find(TypeName); byText != fTypeByText.end()) return byText->second;
    const auto byFriendly = fTypeByFriendly.find(TypeName);
    return byFriendly != fTypeByFriendly.end() ? byFriendly->second : -1;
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
    if (type < 0) return {};
    const TType& t = fTypes[static_cast<size_t>(type)];
    const auto found = t.byName.find(NameStr);
    return found != t.byName.end() ? GetBuffer(type, found->second) : std::span<const uint8_t>();
}

std::span<const uint8_t> TIEResourceExtractor::GetBuffer(const TIEResourceBookmark& ResourceBookmark) const {
    if (ResourceBookmark.FrameIndex() >= 0)
        return GetFrameBuffer(ResourceBookmark.TypeIndex(), ResourceBookmark.NameIndex(), ResourceBookmark.FrameIndex());
    return GetBuffer(ResourceBookmark.TypeIndex(), ResourceBookmark.NameIndex());
}

bool TIEResourceExtractor::GetIsGroup(int32_t TypeIndex) const {
    const std::string_view t = FriendlyType(TypeIndex);
    return t == "GroupIcon" || t == "GroupCursor";
}

bool TIEResourceExtractor::GetIsGrouped(int32_t TypeIndex) const {
    const std::string_view t = FriendlyType(TypeIndex);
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
    Cursor = FriendlyType(TypeIndex) == "GroupCursor";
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
    return GetBuffer(FriendlyType(TypeIndex) == "GroupIcon" ? "Icon" : "Cursor", name);
}

void TIEResourceExtractor::GetGroupAndFrame(int32_t TypeIndex, int32_t NameIndex, int32_t& GroupTypeIndex,
                                            int32_t& GroupIndex, int32_t& GroupFrameIndex) const {
    const std::string_view type = FriendlyType(TypeIndex);
    if (type != "Icon" && type != "Cursor") return;
    const TGroupIndex& index = Groups(type == "Cursor");
    GroupTypeIndex = index.groupType;
    // Frame names are always numbers: a named resource is in no group.
    uint32_t number = 0;
    const TResource* resource = Find(TypeIndex, NameIndex);
    if (resource != nullptr && NumberOfText(resource->name->text, number)) {
        const auto found = index.firstFrame.find(number);
        if (found != index.firstFrame.end()) {
            GroupIndex = found->second.first;
            GroupFrameIndex = found->second.second;
            return;
        }
    }
    // Where a search through every frame of every group ends.
    GroupIndex = GetNamesCount(GroupTypeIndex);
    if (GroupIndex > 0) GroupFrameIndex = GetGroupCountFrames(GroupTypeIndex, GroupIndex - 1);
}

const TIEResourceExtractor::TGroupIndex& TIEResourceExtractor::Groups(bool Cursor) const {
    const size_t kind = Cursor ? 1 : 0;
    std::call_once(fGroupsBuilt[kind], [&] { fGroups[kind] = BuildGroupIndex(Cursor); });
    return fGroups[kind];
}

TIEResourceExtractor::TGroupIndex TIEResourceExtractor::BuildGroupIndex(bool Cursor) const {
    TGroupIndex index;
    index.groupType = IndexOfType(Cursor ? "GroupCursor" : "GroupIcon");
    // Groups in order, each entry's first reading kept; an entry read before through an earlier
    // group cannot name a number first.
    TReadEntries read;
    for (int32_t g = 0; g < GetNamesCount(index.groupType); ++g) {
        const int64_t count = GetGroupCountFrames(index.groupType, g);
        if (count == 0) continue;
        const int64_t first = (GetBuffer(index.groupType, g).data() - fFile.data()) + kGroupHeader;
        read.ReadOnce(first, first + count * kGroupEntry, [&](int64_t at) {
            const uint32_t number = fFile[static_cast<size_t>(at) + 12] | uint32_t{fFile[static_cast<size_t>(at) + 13]} << 8;
            index.firstFrame.emplace(number, std::pair{g, static_cast<int32_t>((at - first) / kGroupEntry)});
        });
    }
    return index;
}

TIEResourceBookmark* TIEResourceExtractor::GetResourceBookmark(int32_t TypeIndex, int32_t NameIndex,
                                                               int32_t FrameIndex) {
    fBookmarks.push_back(std::make_unique<TIEResourceBookmark>(TypeIndex, NameIndex, FrameIndex));
    return fBookmarks.back().get();
}

} // namespace imaging
