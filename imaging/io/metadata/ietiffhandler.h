#pragma once
// TIETIFFHandler: a whole TIFF file in memory as pages of tags, so that tags and pages can be read,
// changed, copied, inserted, deleted and reordered and the file written again without decoding or
// re-encoding any image data. Strip, tile and old-style JPEG data travel as opaque blocks; the Exif,
// GPS and interoperability directories as nested tag lists.
//
// Files read here are untrusted: every count, offset and strip is checked against the stream before
// anything is allocated, sub-directories nest at most kMaxSubIFDDepth deep, and the page chain ends
// on a directory already read.
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace platform {
class TStream;
}

namespace imaging {

class TRovodErIO;

// The TIFF field types 0 to 13, in that order.
enum class TIETagType : uint16_t {
    ttUnknown, ttByte, ttAscii, ttShort, ttLong, ttRational, ttSByte, ttUndefined, ttSShort, ttSLong, ttSRational,
    ttFloat, ttDouble, ttLongOffset,
};

// A value of GetValue: nothing, an integer, a floating-point number or a text.
using TIETagValue = std::variant<std::monostate, int64_t, double, std::string>;

class TIETIFFHandler {
public:
    static constexpr int32_t kMaxSubIFDDepth = 4;

    TIETIFFHandler();
    explicit TIETIFFHandler(const std::string& FileName);
    explicit TIETIFFHandler(platform::TStream& Stream);
    ~TIETIFFHandler();
    TIETIFFHandler(const TIETIFFHandler&) = delete;
    TIETIFFHandler& operator=(const TIETIFFHandler&) = delete;

    bool LittleEndian() const { return !fBigEndian; }
    uint16_t Version() const { return fVersion; }
    void SetVersion(uint16_t Value) { fVersion = Value; }

    // ---- Reading ----------------------------------------------------------------------------------
    // False when the file does not exist or cannot be read; otherwise ReadStream.
    bool ReadFile(const std::string& FileName);
    // Discards the content and reads every page of the TIFF at the stream's position (offsets count
    // from there). False for a header that is not "II" or "MM". Reading stops quietly at the first
    // thing that does not fit in the stream, keeping the pages read before it.
    bool ReadStream(platform::TStream& Stream);
    // Reads the pages of another TIFF and inserts them from pageIndex on (appended when outside the
    // pages). Pages of the other byte order are refused (false).
    bool InsertTIFFStream(platform::TStream& Stream, int32_t pageIndex);
    bool InsertTIFFFile(const std::string& FileName, int32_t pageIndex);
    // Loads a picture of any readable format, saves it as TIFF (JPEG compressed when it was a JPEG)
    // and inserts that page. False when the picture cannot be loaded or saved.
    bool InsertPageAsStream(platform::TStream& Stream, int32_t pageIndex);
    bool InsertPageAsFile(const std::string& FileName, int32_t pageIndex);
    // Saves the component's image as TIFF and inserts it.
    bool InsertPageAsImage(TRovodErIO& IO, int32_t pageIndex);

    // ---- Writing ----------------------------------------------------------------------------------
    // The whole file when page is outside 0 .. Count - 1, else that page alone. The file form
    // replaces the file atomically; write errors raise the stream errors.
    void WriteFile(const std::string& FileName, int32_t page = -1);
    void WriteStream(platform::TStream& Stream, int32_t page = -1);

    // ---- Pages ------------------------------------------------------------------------------------
    void FreeData();
    int32_t GetPagesCount() const { return static_cast<int32_t>(fPages.size()); }
    // An empty page at pageIndex, or appended when outside the pages; its index.
    int32_t InsertPage(int32_t pageIndex);
    // The same, holding copies of every tag of the source page (none when the byte orders differ).
    int32_t InsertPage(int32_t pageIndex, const TIETIFFHandler& Source, int32_t sourcePage);
    // Page indexes outside the pages raise platform::EListError.
    void DeletePage(int32_t pageIndex);
    void ExchangePage(int32_t Index1, int32_t Index2);
    void MovePage(int32_t CurIndex, int32_t NewIndex);

    // ---- Tags of a page ---------------------------------------------------------------------------
    // A page index not below the page count answers 0, -1 or an empty value; a negative page index or
    // a tag index outside the page raises platform::EListError.
    int32_t GetTagsCount(int32_t pageIndex) const;
    int32_t FindTag(int32_t pageIndex, int32_t tagCode) const;
    int32_t GetTagCode(int32_t pageIndex, int32_t tagIndex) const;
    TIETagType GetTagType(int32_t pageIndex, int32_t tagIndex) const;
    int32_t GetTagLength(int32_t pageIndex, int32_t tagIndex) const;  // the value count
    int32_t GetTagLengthInBytes(int32_t pageIndex, int32_t tagIndex) const;
    static std::string GetTagDescriptionOf(int32_t tagCode);
    std::string GetTagDescription(int32_t pageIndex, int32_t tagIndex) const;
    void DeleteTag(int32_t pageIndex, int32_t tagIndex);
    // Sub-IFD pointers and strip-like offset tags keep their codes.
    void ChangeTagCode(int32_t pageIndex, int32_t tagIndex, int32_t newCode);

    // ---- Values -----------------------------------------------------------------------------------
    int64_t GetInteger(int32_t pageIndex, int32_t tagIndex, int32_t arrayIndex) const;
    double GetFloat(int32_t pageIndex, int32_t tagIndex, int32_t arrayIndex) const;
    std::string GetString(int32_t pageIndex, int32_t tagIndex) const;
    TIETagValue GetValue(int32_t pageIndex, int32_t tagIndex, int32_t arrayIndex) const;
    // The bytes of one value in the file's byte order; nil outside the values.
    const uint8_t* GetValueRAW(int32_t pageIndex, int32_t tagIndex, int32_t arrayIndex) const;
    // Replace the tag of that code by one value (a text: its characters and a zero).
    void SetValue(int32_t pageIndex, int32_t tagCode, TIETagType tagType, const TIETagValue& value);
    // Replace the tag of that code by dataNum values copied from buffer (zeros when nil).
    void SetValueRAW(int32_t pageIndex, int32_t tagCode, TIETagType tagType, int32_t dataNum, const void* buffer);
    // Copies the tag (sub-directories and strips included) to dstPageIndex, replacing the tag of the
    // same code; nothing when an index is outside its pages or the byte orders differ.
    void CopyTag(int32_t srcPageIndex, int32_t srcTagIndex, const TIETIFFHandler& source, int32_t dstPageIndex);
    // The tag's data into a new file: strips in order, a sub-directory as written plus four zero
    // bytes, or the value bytes.
    void SaveTagToFile(int32_t pageIndex, int32_t tagIndex, const std::string& fileName) const;

    struct TEntry;
    using TPage = std::vector<TEntry>;

private:
    const TPage* PageOrNull(int32_t pageIndex) const;
    TPage* PageOrNull(int32_t pageIndex);
    const TEntry& Entry(int32_t pageIndex, int32_t tagIndex) const;
    void RemoveTag(TPage& page, uint16_t code);
    bool ReadPages(platform::TStream& Stream, std::vector<TPage>& Pages, bool& BigEndian, uint16_t& Version) const;
    std::vector<uint8_t> Build(int32_t page) const;

    bool fBigEndian = false;
    uint16_t fVersion = 42;
    std::vector<TPage> fPages;
};

// One tag. Value holds count x type size bytes in the file's byte order (also when they fit in an
// entry); a strip-like offset tag holds its strips' bytes in Strips instead, a sub-IFD pointer its
// directory in Sub.
struct TIETIFFHandler::TEntry {
    uint16_t Code = 0;
    uint16_t Type = 0;
    uint32_t Count = 0;
    std::vector<uint8_t> Value;
    std::vector<std::vector<uint8_t>> Strips;
    std::shared_ptr<TPage> Sub;

    TEntry Clone() const;
};

} // namespace imaging
