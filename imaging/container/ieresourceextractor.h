#pragma once
// TIEResourceExtractor: the resources of a Windows program or library file (portable executable
// layout), read as data: their types and names, the bytes of each, and the icon and cursor groups
// whose entries name the single-image resources (frames) of different sizes and depths.
//
// The file is untrusted input: it is read into memory once and every offset, size and count in it
// is checked against what the file holds before use; a file that is not such a program gives an
// extractor that is not valid and lists nothing.
//
// Type and name texts: a resource identified by a number n is "INTRESOURCE:n"; a named one by its
// name (UTF-8). Only the first language of each resource is used.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace imaging {

// A resource, or (FrameIndex 0 or more) one frame of a group, by indexes into its extractor.
class TIEResourceBookmark {
public:
    TIEResourceBookmark(int32_t TypeIndex, int32_t NameIndex, int32_t FrameIndex)
        : m_TypeIndex(TypeIndex), m_NameIndex(NameIndex), m_FrameIndex(FrameIndex) {}
    int32_t TypeIndex() const { return m_TypeIndex; }
    int32_t NameIndex() const { return m_NameIndex; }
    int32_t FrameIndex() const { return m_FrameIndex; }

private:
    int32_t m_TypeIndex, m_NameIndex, m_FrameIndex;
};

class TIEResourceExtractor {
public:
    // Reads the file (a missing or unreadable file gives an extractor that is not valid).
    explicit TIEResourceExtractor(const std::string& Filename);
    // Over bytes already in memory.
    explicit TIEResourceExtractor(std::vector<uint8_t> FileBytes);
    TIEResourceExtractor(const TIEResourceExtractor&) = delete;
    TIEResourceExtractor& operator=(const TIEResourceExtractor&) = delete;
    ~TIEResourceExtractor();

    bool GetIsValid() const { return fValid; }
    int32_t GetTypesCount() const { return static_cast<int32_t>(fTypes.size()); }
    // Empty outside the list.
    std::string GetTypes(int32_t TypeIndex) const;
    // The standard type's name ("Icon", "GroupIcon", "RCData" ...) for a numbered standard type,
    // else the type text.
    std::string GetFriendlyTypes(int32_t TypeIndex) const;
    int32_t GetNamesCount(int32_t TypeIndex) const;
    std::string GetNames(int32_t TypeIndex, int32_t NameIndex) const;
    // The first type whose text equals TypeName (letter case ignored), else the first whose friendly
    // name equals it exactly, else -1.
    int32_t IndexOfType(const std::string& TypeName) const;

    // The resource's bytes, valid while the extractor lives; empty when it cannot be found or its
    // data lie outside the file.
    std::span<const uint8_t> GetBuffer(int32_t TypeIndex, int32_t NameIndex) const;
    // The type as IndexOfType finds it, the name by its text (letter case ignored).
    std::span<const uint8_t> GetBuffer(const std::string& TypeStr, const std::string& NameStr) const;
    std::span<const uint8_t> GetBuffer(const TIEResourceBookmark& ResourceBookmark) const;

    // "GroupIcon" or "GroupCursor".
    bool GetIsGroup(int32_t TypeIndex) const;
    // "Icon" or "Cursor".
    bool GetIsGrouped(int32_t TypeIndex) const;
    // The entries of an icon or cursor group that the resource holds; 0 for other types.
    int32_t GetGroupCountFrames(int32_t TypeIndex, int32_t NameIndex) const;
    // From the frame's group entry (icon: width and height bytes, 0 meaning 256; cursor: width and
    // half the stored height); 0 for other types and for a frame index outside the entries.
    int32_t GetGroupFrameWidth(int32_t TypeIndex, int32_t NameIndex, int32_t FrameIndex) const;
    int32_t GetGroupFrameHeight(int32_t TypeIndex, int32_t NameIndex, int32_t FrameIndex) const;
    int32_t GetGroupFrameDepth(int32_t TypeIndex, int32_t NameIndex, int32_t FrameIndex) const;
    // "INTRESOURCE:" and the frame's resource number; empty as above.
    std::string GetGroupFrameName(int32_t TypeIndex, int32_t NameIndex, int32_t FrameIndex) const;
    // The frame's own resource: of type "Icon" for an icon group, "Cursor" for a cursor group.
    std::span<const uint8_t> GetFrameBuffer(int32_t TypeIndex, int32_t NameIndex, int32_t FrameIndex) const;
    // For an "Icon" (or "Cursor") resource: the "GroupIcon" ("GroupCursor") type and the first group
    // and frame naming it, in order. GroupIndex ends at the group count when none does (and
    // GroupFrameIndex at the last group's frame count; GroupTypeIndex -1 without such a type). Other
    // types set nothing. The groups are read once, at the first call, into an index by resource
    // number; an entry already read through an earlier group (groups may share their bytes) is not
    // read again, so the work is bounded by the file's size.
    void GetGroupAndFrame(int32_t TypeIndex, int32_t NameIndex, int32_t& GroupTypeIndex, int32_t& GroupIndex,
                          int32_t& GroupFrameIndex) const;

    // Name texts compared in full by the lookups by text so far: a lookup finds its text through a
    // hash of it, so each compares about one, however many names a type holds.
    int64_t TextComparisons() const { return fTextComparisons.load(std::memory_order_relaxed); }

    // A new bookmark, owned by the extractor and freed with it.
    TIEResourceBookmark* GetResourceBookmark(int32_t TypeIndex, int32_t NameIndex, int32_t FrameIndex);

    // Bounds on what a file may make the extractor list.
    static constexpr int64_t kMaxFileSize = int64_t{1} << 30;
    static constexpr int32_t kMaxResources = 1 << 16;
    // Directory entries read in all.
    static constexpr int64_t kMaxEntriesRead = 4 * int64_t{kMaxResources};
    // UTF-16 units of name texts decoded in all (each text is decoded once, however many entries
    // name it); a name beyond it is not listed.
    static constexpr int64_t kMaxNameUnits = int64_t{1} << 20;

private:
    // A type or name text, shared by every entry that names it.
    struct TName {
        std::string text, lower;
        int32_t keyedInType = -1;  // the last type whose name lookup holds it
        bool keyedAsType = false;  // the type lookups hold it
    };
    struct TResource {
        const TName* name = nullptr;
        int64_t offset = 0;  // of the data in the file
        int64_t size = 0;
    };
    // Lookups by text with ASCII letter case ignored, over the caller's text as it is (no lower-case
    // copy of a name that may be 200 KB long); the keys are the names in lower case.
    struct TFoldedHash {
        size_t operator()(std::string_view Text) const;
    };
    struct TFoldedEqual {
        TFoldedEqual() : Comparisons(nullptr) {}
        explicit TFoldedEqual(std::atomic<int64_t>* Counter) : Comparisons(Counter) {}
        std::atomic<int64_t>* Comparisons;
        bool operator()(std::string_view A, std::string_view B) const;
    };
    using TTextLookup = std::unordered_map<std::string_view, int32_t, TFoldedHash, TFoldedEqual>;

    struct TType {
        TName* text = nullptr;
        int32_t id = -1;  // -1 for a named type
        std::vector<TResource> names;
        TTextLookup byName;  // name in lower case -> first index
    };

    // Where each resource number of one grouped kind ("Icon" or "Cursor") is first named: the group
    // type, and the first group and frame naming each number.
    struct TGroupIndex {
        int32_t groupType = -1;
        std::unordered_map<uint32_t, std::pair<int32_t, int32_t>> firstFrame;
    };

    void Parse();
    std::string_view FriendlyType(int32_t TypeIndex) const;
    const TResource* Find(int32_t TypeIndex, int32_t NameIndex) const;
    // Built at the first use for Cursor false (icons) or true.
    const TGroupIndex& Groups(bool Cursor) const;
    TGroupIndex BuildGroupIndex(bool Cursor) const;
    // The group entry of a frame: its bytes (14) and whether the group is a cursor group.
    std::span<const uint8_t> GroupEntry(int32_t TypeIndex, int32_t NameIndex, int32_t FrameIndex, bool& Cursor) const;

    std::vector<uint8_t> fFile;
    bool fValid = false;
    std::deque<TName> fNames;  // the texts of resource names (the lookups hold views of them)
    std::vector<TType> fTypes;
    mutable std::atomic<int64_t> fTextComparisons{0};
    // Lookups by text, so that finding a resource by its names costs the same in any file: type
    // text in lower case, and friendly type name, each to the first index.
    TTextLookup fTypeByText{0, TFoldedHash{}, TFoldedEqual{&fTextComparisons}};
    std::unordered_map<std::string_view, int32_t> fTypeByFriendly;
    std::vector<std::unique_ptr<TIEResourceBookmark>> fBookmarks;
    mutable std::once_flag fGroupsBuilt[2];
    mutable TGroupIndex fGroups[2];
};

} // namespace imaging
