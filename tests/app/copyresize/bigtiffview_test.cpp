// The classic view of a BigTIFF file's directories, which a copy's metadata steps read: every value
// as the source holds it whatever its byte order and wherever the entry keeps it, and a cost bounded
// by the file whatever its directories claim.
#include "app/copyresize/bigtiffview.h"
#include "imaging/io/metadata/ietiffifd.h"
#include "imaging/tiffifdbytes.h"
#include "platform/rtl/exception.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace tifftest;

constexpr uint16_t kUndefined = 7, kLong8 = 16, kIFD8 = 18;

Entry Long8(bool Little, uint16_t Tag, uint64_t Value, uint16_t Type = kLong8) {
    Entry e{Tag, Type, 1, {}};
    PutN(e.value, Value, 8, Little);
    return e;
}

// A BigTIFF file built directory by directory.
struct TBigTiff {
    explicit TBigTiff(bool LittleEndian) : Little(LittleEndian), File(Header(LittleEndian, true, 0)) {}

    // A directory that is no page (an Exif directory); its offset.
    uint64_t Add(const std::vector<Entry>& Entries) {
        if (File.size() % 2) File.push_back(0);
        const uint64_t at = File.size();
        const Bytes directory = Directory(Little, true, Entries, int64_t(at), 0, 0);
        File.insert(File.end(), directory.begin(), directory.end());
        return at;
    }
    // The next page of the chain.
    void AddPage(const std::vector<Entry>& Entries) {
        const uint64_t at = Add(Entries);
        PokeN(File, fLink, at, 8, Little);
        fLink = at + 8 + 20 * Entries.size();
    }
    const bool Little;
    Bytes File;

private:
    size_t fLink = 8;  // where the next page's offset goes
};

// The bytes the view read from its source.
class TCountingStream : public platform::TMemoryStream {
public:
    using platform::TMemoryStream::TMemoryStream;
    int64_t Read(void* Buffer, int64_t Count) override {
        const int64_t read = platform::TMemoryStream::Read(Buffer, Count);
        BytesRead += read;
        return read;
    }
    int64_t BytesRead = 0;
};

// A classic reader over the view.
struct TView {
    explicit TView(platform::TMemoryStream& View, bool Little) {
        Reader.Stream = &View;
        Reader.LittleEndian = Little;
        Bytes header(8);
        View.SetPosition(0);
        View.Read(header.data(), 8);
        First = int64_t(Little ? header[4] | header[5] << 8 | header[6] << 16 | uint32_t(header[7]) << 24
                               : header[7] | header[6] << 8 | header[5] << 16 | uint32_t(header[4]) << 24);
    }
    // Loads page Index; the number of pages.
    int32_t Page(int32_t Index) {
        int32_t pages = 0;
        EXPECT_TRUE(Reader.ReadIFD(Index, First, pages)) << "page " << Index;
        return pages;
    }
    // Loads the sub-directory the loaded directory's Tag points at.
    void Follow(uint16_t Tag) {
        const int64_t at = Reader.ReadInteger(Tag, 0, -1);
        ASSERT_GT(at, 0) << Tag;
        ASSERT_TRUE(Reader.ReadIFDAt(at, 0)) << Tag;
    }
    imaging::TIETIFFIFDReader Reader;
    int64_t First = 0;
};

// Both byte orders: values kept in the entry (up to 8 bytes: an 8-byte Artist, a rational) and
// values behind their 8-byte offset (descriptions), 64-bit numbers narrowed where they fit, the Exif
// directory and the second page; what points into the old file stays behind.
TEST(BigTiffView, KeepsEveryValueInEitherByteOrder) {
    for (const bool little : {true, false}) {
        SCOPED_TRACE(little ? "II" : "MM");
        TBigTiff file(little);
        const uint64_t exif = file.Add({Rationals(little, 33434, {1, 250}), Text(36867, std::string("2024:05:01 10:00:00", 20))});
        file.AddPage({Long8(little, 256, 64), Text(270, std::string("The harbour at dawn", 20)), Long8(little, 273, 8),
                      Rationals(little, 282, {300, 1}), Text(315, std::string("Studio7", 8)), Long8(little, 34665, exif, kIFD8),
                      Long8(little, 50000, 0x12345678), Long8(little, 50001, uint64_t{1} << 33)});
        file.AddPage({Text(270, std::string("The pier", 9)), Text(305, std::string("Tool 1", 7))});
        platform::TMemoryStream source(file.File);
        std::optional<platform::TMemoryStream> view = app::ClassicViewOfBigTIFF(source);
        ASSERT_TRUE(view);
        EXPECT_EQ(source.GetPosition(), 0);

        TView classic(*view, little);
        EXPECT_EQ(classic.Page(0), 2);
        imaging::TIETIFFIFDReader& r = classic.Reader;
        EXPECT_EQ(r.ReadInteger(256, 0, -1), 64);
        EXPECT_EQ(r.ReadString(270, true), "The harbour at dawn");
        EXPECT_EQ(r.ReadString(315, true), "Studio7");
        EXPECT_EQ(r.ReadRational(282, 0, -1), 300.0);
        EXPECT_EQ(r.GetDataType(r.FindTAG(50000)), imaging::kTIFFLong);
        EXPECT_EQ(r.ReadInteger(50000, 0, -1), 0x12345678);
        EXPECT_EQ(r.FindTAG(50001), -1);  // no 32-bit form
        EXPECT_EQ(r.FindTAG(273), -1);    // the old file's strips
        classic.Follow(34665);
        EXPECT_EQ(r.ReadString(36867, true), "2024:05:01 10:00:00");
        EXPECT_EQ(r.ReadRational(33434, 0, -1), 1 / 250.0);

        EXPECT_EQ(classic.Page(1), 2);
        EXPECT_EQ(r.ReadString(270, true), "The pier");
        EXPECT_EQ(r.ReadString(305, true), "Tool 1");
    }
}

// Another file or none at all: no view.
TEST(BigTiffView, NoneForOtherFiles) {
    for (const Bytes& bytes : {Header(true, false, 8), Bytes{'I', 'I', 43, 0, 8, 0}, Bytes{}}) {
        platform::TMemoryStream source(bytes);
        EXPECT_FALSE(app::ClassicViewOfBigTIFF(source));
    }
}

// Directories that claim more than the file: what the view reads and holds stays within a few times
// the file, and what it cannot hold is refused.
constexpr int64_t kMiB = int64_t{1} << 20;

// Tags whose values are each the whole file: refused before they are all read.
TEST(BigTiffView, ValuesOfTheWholeFileAreRefusedUnread) {
    TBigTiff file(true);
    const uint64_t size = 128 << 10;
    std::vector<Entry> entries;
    for (uint16_t i = 0; i < 500; ++i) {
        Entry e{uint16_t(50000 + i), kUndefined, size, {}};
        PutN(e.value, 0, 8, true);
        entries.push_back(e);
    }
    file.AddPage(entries);
    file.File.resize(size);
    TCountingStream source(file.File);
    EXPECT_THROW(app::ClassicViewOfBigTIFF(source), platform::Exception);
    EXPECT_LE(source.BytesRead, 3 * int64_t(size) + kMiB);
    EXPECT_EQ(source.GetPosition(), 0);
}

// One directory behind every pointer of a page: read and held once, every pointer leading to it.
TEST(BigTiffView, ADirectoryBehindManyPointersIsHeldOnce) {
    TBigTiff file(false);
    const uint64_t exif = file.Add({Text(37510, std::string("UNICODE\0", 8) + std::string(200, 'x'), kUndefined)});
    const std::vector<Entry> entries(3000, Long8(false, 34665, exif, kIFD8));
    file.AddPage(entries);
    TCountingStream source(file.File);
    std::optional<platform::TMemoryStream> view = app::ClassicViewOfBigTIFF(source);
    ASSERT_TRUE(view);
    EXPECT_LE(source.BytesRead, 2 * int64_t(file.File.size()));
    EXPECT_LE(view->GetSize(), int64_t(file.File.size()));
    TView classic(*view, false);
    classic.Page(0);
    ASSERT_EQ(classic.Reader.IFD.size(), entries.size());
    const uint32_t first = classic.Reader.IFD[0].DataPos;
    EXPECT_EQ(std::count_if(classic.Reader.IFD.begin(), classic.Reader.IFD.end(),
                            [first](const imaging::TTIFFTAG& e) { return e.DataPos != first; }),
              0);
    classic.Follow(34665);
    EXPECT_EQ(classic.Reader.ReadRawData(37510).size(), 208u);
}

// A chain of more pages than a TIFF may have: refused on its links, its pages unread.
TEST(BigTiffView, AChainPastThePageLimitIsRefusedOnItsLinks) {
    TBigTiff file(true);
    std::vector<Entry> entries;
    for (uint16_t i = 0; i < 4; ++i) entries.push_back(Long8(true, uint16_t(50000 + i), i));
    for (int32_t i = 0; i <= imaging::kIEMaxTIFFPages; ++i) file.AddPage(entries);
    TCountingStream source(file.File);
    EXPECT_THROW(app::ClassicViewOfBigTIFF(source), platform::Exception);
    EXPECT_LE(source.BytesRead, int64_t(file.File.size()) / 4);
    std::vector<uint64_t> pages;
    EXPECT_FALSE(app::ReadBigTIFFPageChain(source, pages));
    // One page fewer is a TIFF still (the view walks the same chain).
    file.File.resize(file.File.size() - (16 + 20 * entries.size()));
    PokeN(file.File, file.File.size() - 8, 0, 8, true);
    platform::TMemoryStream fewer(file.File);
    EXPECT_TRUE(app::ReadBigTIFFPageChain(fewer, pages));
    EXPECT_EQ(pages.size(), size_t(imaging::kIEMaxTIFFPages));
}

} // namespace
