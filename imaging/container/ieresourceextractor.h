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
#include <cstdint>
#include <memory>
#include <span>
#include <string>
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
    // The type whose text equals TypeName (letter case ignored), else the first whose friendly name
    // equals it exactly, else -1.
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
    // and frame naming it, searched in order. GroupIndex ends at the group count when none does
    // (GroupTypeIndex -1 without such a type). Other types set nothing.
    void GetGroupAndFrame(int32_t TypeIndex, int32_t NameIndex, int32_t& GroupTypeIndex, int32_t& GroupIndex,
                          int32_t& GroupFrameIndex) const;

    // A new bookmark, owned by the extractor and freed with it.
    TIEResourceBookmark* GetResourceBookmark(int32_t TypeIndex, int32_t NameIndex, int32_t FrameIndex);

    // Bounds on what a file may make the extractor list.
    static constexpr int64_t kMaxFileSize = int64_t{1} << 30;
    static constexpr int32_t kMaxResources = 1 << 16;

private:
    struct TResource {
        std::string name;
        int64_t offset = 0;  // of the data in the file
        int64_t size = 0;
    };
    struct TType {
        std::string text;
        int32_t id = -1;  // -1 for a named type
        std::vector<TResource> names;
    };

    void Parse();
    const TResource* Find(int32_t TypeIndex, int32_t NameIndex) const;
    // The group entry of a frame: its bytes (14) and whether the group is a cursor group.
    std::span<const uint8_t> GroupEntry(int32_t TypeIndex, int32_t NameIndex, int32_t FrameIndex, bool& Cursor) const;

    std::vector<uint8_t> fFile;
    bool fValid = false;
    std::vector<TType> fTypes;
    std::vector<std::unique_ptr<TIEResourceBookmark>> fBookmarks;
};

} // namespace imaging
