/*
 * Drives the TIFF parser with small files laid out byte by byte in memory, so that expected
 * offsets and values can be worked out from the layout. The path is mostly the same: bytes go into
 * a TMemoryStream, ParseTiff gives a parser, its enumerator steps through the directory chain, and
 * FindTag or ParseSubDirectory leads on to a tag's data stream. Damaged, looping or overclaiming
 * input has to end in recorded load errors or a refused call, with whatever is readable kept. One
 * test goes on through TExifData and RewriteTiff to see which files a save accepts, and the last
 * covers the fraction types without a stream. The tests share the helpers but no state.
 */
#include "metadata/exceptions.h"
#include "metadata/exif_data.h"
#include "metadata/tiffparser.h"
#include "metadata/tiffrewriter.h"

#include "metadata/bytebuilder.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/rangeerror.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace metadata;
using metadata::testing::AllBytes;
using metadata::testing::ByteBuilder;
using metadata::testing::BytesOf;
using platform::TMemoryStream;

namespace {

// Field types as the number stored in an entry. Elements take 2 bytes for type 3, 4 for types 4
// and 13, 8 for type 5 and 1 for type 2; a value of more than 4 bytes lies outside the entry,
// which then holds its offset.
constexpr uint16_t kWord = 3, kLong = 4, kRational = 5, kAscii = 2, kSubDir = 13;

// A small Exif-like TIFF behind "Exif" 0 0: IFD0 (width, make, x resolution, Exif pointer), the Exif
// sub-directory (exposure time) and IFD1 with a 4-byte JPEG thumbnail followed by two stray bytes.
std::vector<uint8_t> SampleExif(TEndianness order) {
    ByteBuilder b(order);
    b.Text(std::string_view("Exif\0\0", 6));
    // Offsets count from here, byte 6 of the vector, and not from the "Exif" prefix. A change in
    // the size of any piece below moves all that follow, so the literal offsets have to be worked
    // out again.
    b.Text(order == TEndianness::BigEndian ? "MM" : "II").Word(42).Long(8);
    // IFD0 runs from 8 to 8 + 2 + 4 * 12 + 4 = 62, where the make text starts. The width is a
    // 2-byte value at the left of its 4-byte field, so in big-endian order it has to be shifted up
    // by 16 bits to land in the first two bytes.
    b.Word(4)
        .Entry(256, kWord, 1, order == TEndianness::BigEndian ? 640u << 16 : 640u)
        .Entry(271, kAscii, 6, 62)
        .Entry(282, kRational, 1, 68)
        .Entry(34665, kLong, 1, 76)
        .Long(102);
    b.Text(std::string_view("Canon\0", 6));
    // The resolution 72/1 at 68, behind the 6 bytes of the make.
    b.Long(72).Long(1);
    // The Exif directory at 76 takes 2 + 12 + 4 = 18 bytes, which puts its rational 1/250 at 94.
    b.Word(1).Entry(33434, kRational, 1, 94).Long(0);
    b.Long(1).Long(250);
    // IFD1 at 102 takes 2 + 24 + 4 = 30 bytes, so the JPEG is at 132. The declared length 6 takes
    // in the two stray bytes, so a loader that trusted it alone would hand them over.
    b.Word(2).Entry(513, kLong, 1, 132).Entry(514, kLong, 1, 6).Long(0);
    b.Bytes({0xFF, 0xD8, 0xFF, 0xD9, 'x', 'x'});
    return b;
}

// Collects what a thumbnail load hands over.
class TCollector : public IStreamPersist {
public:
    // Takes what lies between the stream's position and its end, replacing bytes from an earlier
    // load. Whoever calls it must have put the position on the first byte wanted.
    void LoadFromStream(TStream& s) override {
        bytes.resize(static_cast<size_t>(s.GetSize() - s.GetPosition()));
        s.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    }
    void SaveToStream(TStream&) override {}
    std::vector<uint8_t> bytes;
};

// MoveNext comes before the first Current and its false result ends the walk. A chain that looped
// without being noticed would keep this from returning.
std::vector<IFoundTiffDirectoryPtr> Chain(ITiffParser& parser) {
    std::vector<IFoundTiffDirectoryPtr> dirs;
    auto e = parser.GetEnumerator();
    while (e.MoveNext()) dirs.push_back(e.Current());
    return dirs;
}

// A bare TIFF whose first IFD holds the given entries (count as stored), then `tail`.
std::vector<uint8_t> TiffWithEntries(uint16_t count, const std::vector<uint8_t>& entries, std::vector<uint8_t> tail = {}) {
    // No next-directory link is added: a test that wants one passes four zero bytes as the tail.
    // Without a tail the data ends right behind the last entry.
    return ByteBuilder(TEndianness::SmallEndian).Text("II").Word(42).Long(8).Word(count).Append(entries).Append(tail);
}

// The parser is a local, so the directory returned has to keep it alive by itself; callers keep
// the stream in scope. EXPECT_TRUE is used because gtest's ASSERT macros only work in functions
// that return void.
IFoundTiffDirectoryPtr FirstDirectory(TMemoryStream& s) {
    auto parser = ParseTiff(s);
    auto e = parser->GetEnumerator();
    EXPECT_TRUE(e.MoveNext());
    return e.Current();
}

} // namespace

TEST(TiffParser, HeaderTestTakesTheByteOrderFromTheMagicNumber) {
    struct Case {
        std::vector<uint8_t> bytes;
        bool valid;
        TEndianness order;
    };
    // The order in which 42 is stored decides, even against the letters: II with 0, 42 is
    // big-endian. The letters still have to be a matching pair, and three bytes are too short for
    // a header.
    const Case cases[] = {
        {{'I', 'I', 42, 0}, true, TEndianness::SmallEndian},
        {{'M', 'M', 0, 42}, true, TEndianness::BigEndian},
        {{'I', 'I', 0, 42}, true, TEndianness::BigEndian},
        {{'M', 'M', 42, 0}, true, TEndianness::SmallEndian},
        {{'M', 'I', 42, 0}, false, {}},
        {{'I', 'I', 43, 0}, false, {}},
        {{'I', 'I', 42}, false, {}},
    };
    for (const Case& c : cases) {
        for (bool move : {false, true}) {
            TMemoryStream s(c.bytes);
            TEndianness order{};
            EXPECT_EQ(TryReadTiffHeader(s, order, move), c.valid);
            // The position moves past the four bytes only when the header is valid and the caller
            // asked for it; after a failed test it is back where it was, so another format can be
            // tried on the same stream.
            EXPECT_EQ(s.GetPosition(), c.valid && move ? 4 : 0);
            if (c.valid) {
                EXPECT_EQ(order, c.order);
            }
        }
    }
    // The first input passes the header test but ends before the offset of the first directory;
    // the second is no TIFF at all. Both have to give the same exception and message.
    for (const auto& bytes : {std::vector<uint8_t>{'I', 'I', 42, 0}, BytesOf("GIF89a...")}) {
        TMemoryStream s(bytes);
        try {
            ParseTiff(s);
            FAIL() << "parsed";
        } catch (const EInvalidTiffData& e) {
            EXPECT_STREQ(e.what(), "Invalid TIFF data");
        }
    }
}

// Camera-raw files that are TIFFs under a magic number of their own are read as TIFFs (their letters
// give the byte order), but only a plain TIFF header is a TIFF to whatever rewrites a file.
TEST(TiffParser, RawHeadersWithAMagicNumberOfTheirOwnAreReadAsTiff) {
    struct Case {
        std::vector<uint8_t> bytes;
        bool tiffLike, tiff;
        TEndianness order;
    };
    // Here the letters and the number must agree, unlike with 42. "RO" after II and "OR" after MM
    // are the same 16-bit number, 0x4F52, each in its own order; "OR" after II reads as 0x524F and
    // is refused.
    const Case cases[] = {
        {{'I', 'I', 'U', 0}, true, false, TEndianness::SmallEndian},   // Panasonic
        {{'M', 'M', 0, 'U'}, true, false, TEndianness::BigEndian},
        {{'I', 'I', 'R', 'O'}, true, false, TEndianness::SmallEndian}, // Olympus
        {{'I', 'I', 'R', 'S'}, true, false, TEndianness::SmallEndian},
        {{'M', 'M', 'O', 'R'}, true, false, TEndianness::BigEndian},
        {{'I', 'I', 42, 0}, true, true, TEndianness::SmallEndian},
        {{'I', 'I', 0, 42}, true, true, TEndianness::BigEndian},
        {{'I', 'I', 'O', 'R'}, false, false, {}},
        {{'M', 'M', 'U', 0}, false, false, {}},
        {{'I', 'M', 'U', 0}, false, false, {}},
        {{'I', 'I', 0x1A, 0}, false, false, {}},  // a heap of another kind
        {{'I', 'I', 'U'}, false, false, {}},
    };
    for (const Case& c : cases) {
        for (bool move : {false, true}) {
            TMemoryStream s(c.bytes);
            TEndianness order{};
            EXPECT_EQ(TryReadTiffLikeHeader(s, order, move), c.tiffLike);
            EXPECT_EQ(s.GetPosition(), c.tiffLike && move ? 4 : 0);
            if (c.tiffLike) {
                EXPECT_EQ(order, c.order);
            }
            // The call above may have moved the position by 4, so the plain test needs the start
            // again.
            s.SetPosition(0);
            EXPECT_EQ(TryReadTiffHeader(s, order, false), c.tiff);
        }
    }
    // The parser reads the directories behind such a header.
    TMemoryStream s(ByteBuilder(TEndianness::BigEndian).Text("MMOR").Long(8).Word(1).Word(271).Word(2).Long(4).Text(std::string_view("Oly\0", 4)).Long(0).Data());
    const IFoundTiffDirectoryPtr first = FirstDirectory(s);
    ITiffTagPtr make;
    ASSERT_TRUE(first->FindTag(271, make));
    EXPECT_EQ(make->ElementCount(), 4);
}

// A metadata save rewrites a plain TIFF only: a Canon raw file's header goes on past the TIFF header
// (its signature and the place of its raw data directory), which a rewrite would lose, and a raw
// file with a magic number of its own would get the TIFF one. The file stays as it was.
TEST(TiffParser, ASaveIntoARawFileWithAHeaderOfItsOwnIsRefused) {
    // Puts the first directory's offset between the magic number and the rest of the header. For
    // Canon that is 4 + 4 + 8 = 16 bytes, just where its directory is to start; the 4-byte headers
    // give 8 in the same way.
    const auto file = [](std::string_view Header, uint32_t FirstIFD) {
        ByteBuilder b(TEndianness::SmallEndian);
        b.Text(Header.substr(0, 4)).Long(FirstIFD).Text(Header.substr(4));
        while (b.Data().size() < FirstIFD) b.Append({0});
        return std::vector<uint8_t>(b.Word(1).Word(271).Word(2).Long(4).Text(std::string_view("Cam\0", 4)).Long(0));
    };
    struct Case {
        const char* Name;
        std::vector<uint8_t> Bytes;
        bool Saved;
    } cases[] = {
        {"Canon", file(std::string_view("II*\0CR\2\0\0\0\0\0", 12), 16), false},
        {"Panasonic", file(std::string_view("IIU\0", 4), 8), false},
        {"Olympus", file("IIRO", 8), false},
        {"plain TIFF", file(std::string_view("II*\0", 4), 8), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TMemoryStream s(c.Bytes);
        TExifData exif;
        ASSERT_TRUE(exif.LoadFromGraphic(s));
        EXPECT_EQ(exif.CameraMake(), "Cam");
        // Gives the save a change to write, so that unchanged bytes afterwards show a refusal and
        // not merely a save with nothing to do.
        exif.SetCameraModel("Changed");
        s.SetPosition(0);
        if (c.Saved) {
            exif.SaveToGraphic(s);
            EXPECT_NE(AllBytes(s), c.Bytes);
        } else {
            EXPECT_THROW(exif.SaveToGraphic(s), EUnsupportedGraphicFormat);
            // The refusal has to come before the first write into the stream, since the file is
            // changed in place.
            EXPECT_EQ(AllBytes(s), c.Bytes);
        }
        if (!c.Saved) {
            // the rewrite itself refuses too, whoever calls it
            TMemoryStream out;
            s.SetPosition(0);
            EXPECT_THROW(RewriteTiff(s, out, nullptr), EInvalidTiffData);
        }
    }
}

TEST(TiffParser, WalksDirectoriesAndReadsValuesInHostOrder) {
    for (TEndianness order : {TEndianness::SmallEndian, TEndianness::BigEndian}) {
        SCOPED_TRACE(order == TEndianness::BigEndian ? "MM" : "II");
        TMemoryStream s(SampleExif(order));
        // Skips the "Exif" prefix. The parser takes the position at the call as its base, and the
        // offsets it reports count from there.
        s.SetPosition(6);
        auto parser = ParseTiff(s);
        EXPECT_EQ(parser->BasePosition(), 6);
        EXPECT_EQ(parser->Endianness(), order);
        const auto dirs = Chain(*parser);
        ASSERT_EQ(dirs.size(), 2u);
        EXPECT_EQ(dirs[0]->Index(), 0);
        EXPECT_FALSE(dirs[0]->IsLastDirectory());
        EXPECT_TRUE(dirs[1]->IsLastDirectory());
        EXPECT_TRUE(dirs[0]->LoadErrors().Empty());
        ASSERT_EQ(dirs[0]->TagCount(), 4);

        // The second entry's header is at 8 + 2 + 12 = 22.
        const TTiffTagInfo& make = dirs[0]->TagInfo()[1];
        EXPECT_EQ(make.HeaderOffset, 22u);
        EXPECT_EQ(make.DataOffset, 62u);
        // The first entry starts at 10, and its value field follows 8 bytes of ID, type and count.
        EXPECT_EQ(dirs[0]->TagInfo()[0].DataOffset, 10u + 8u);  // a short value sits in the entry

        ITiffTagPtr tag;
        ASSERT_TRUE(dirs[0]->FindTag(271, tag));
        EXPECT_EQ(AllBytes(tag->Data()), BytesOf(std::string_view("Canon\0", 6)));
        EXPECT_EQ(tag->Parent(), dirs[0].get());
        ASSERT_TRUE(dirs[0]->FindTag(256, tag));
        // The same number in either byte order: the value is swapped to host order and read from
        // the left two bytes of the field.
        EXPECT_EQ(GetTagLongWords(*tag), std::vector<uint32_t>{640});
        ASSERT_TRUE(dirs[0]->FindTag(282, tag));
        uint32_t rational[2];
        tag->Data().ReadBuffer(rational, 8);
        EXPECT_EQ(rational[0], 72u);
        EXPECT_EQ(rational[1], 1u);
        EXPECT_THROW(tag->Data().WriteBuffer("x", 1), platform::EWriteError);  // mirrors the file
        // The variable still holds tag 282 here, so a failed search has to clear it and not leave
        // the earlier tag in place.
        EXPECT_FALSE(dirs[0]->FindTag(300, tag));
        EXPECT_FALSE(tag);

        ASSERT_TRUE(dirs[0]->FindTag(34665, tag));
        IFoundTiffDirectoryPtr exif;
        ASSERT_TRUE(parser->ParseSubDirectory(*tag, exif));
        // A sub-directory takes the ID of the tag that pointed to it as its index, while
        // directories of the chain count from 0.
        EXPECT_EQ(exif->Index(), 34665);
        EXPECT_EQ(exif->Parent(), dirs[0].get());
        ASSERT_TRUE(exif->FindTag(33434, tag));
        tag->Data().ReadBuffer(rational, 8);
        EXPECT_EQ(rational[1], 250u);
        IFoundTiffDirectoryPtr viaInfo;
        // An entry record does not know its directory, so this overload is given the parent; the
        // other one gets it from the tag.
        EXPECT_TRUE(parser->ParseSubDirectory(dirs[0].get(), dirs[0]->TagInfo()[3], viaInfo));
        // not an offset tag
        EXPECT_FALSE(parser->ParseSubDirectory(dirs[0].get(), dirs[0]->TagInfo()[0], viaInfo));

        EXPECT_FALSE(dirs[0]->IsExifThumbnailDirectory());
        EXPECT_TRUE(dirs[1]->IsExifThumbnailDirectory());
        TCollector thumbnail;
        EXPECT_TRUE(dirs[1]->TryLoadExifThumbnail(thumbnail));
        // Four bytes, although the entry declares six: the load stops behind the end-of-image
        // marker FF D9.
        EXPECT_EQ(thumbnail.bytes, (std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0xD9}));
    }
}

TEST(TiffParser, TagsAndDirectoriesKeepTheirStreamAlive) {
    ITiffTagPtr tag;
    {
        // Ownership of the stream passes to the parser, so nothing outside the block below can
        // keep it alive except the tag.
        auto owned = std::make_unique<TMemoryStream>(SampleExif(TEndianness::SmallEndian));
        owned->SetPosition(6);
        auto parser = ParseTiff(std::move(owned));
        auto e = parser->GetEnumerator();
        ASSERT_TRUE(e.MoveNext());
        ASSERT_TRUE(e.Current()->FindTag(34665, tag));
    }
    // the parser and directory are gone from this scope; the tag still reaches both
    IFoundTiffDirectoryPtr exif;
    // Parent() gives the general directory type; the parser can only be reached through the type
    // for directories found in a file.
    auto* parent = dynamic_cast<IFoundTiffDirectory*>(tag->Parent());
    ASSERT_NE(parent, nullptr);
    EXPECT_TRUE(parent->Parser()->ParseSubDirectory(*tag, exif));
    EXPECT_EQ(exif->TagCount(), 1);
}

// Damage is recorded in LoadErrors and does not raise. A directory keeps the entries before the
// damage, and a single bad entry does not hide the good ones behind it.
TEST(TiffParser, DamagedDirectoriesKeepWhatCanBeRead) {
    ByteBuilder good(TEndianness::SmallEndian);
    good.Entry(256, kWord, 1, 1).Entry(257, kWord, 1, 1).Entry(258, kWord, 1, 8);
    auto entries = [](auto build) {
        ByteBuilder b(TEndianness::SmallEndian);
        build(b);
        return b.Data();
    };
    using Errors = TMetadataLoadErrors;
    using E = TMetadataLoadError;
    auto both = [](E a, E b) { Errors e(a); e.Include(b); return e; };
    // An entry whose value cannot be reached keeps its place in the list with an element count of
    // -1, so `counts` shows both what was kept and what was found bad.
    struct Case {
        const char* name;
        std::vector<uint8_t> tiff;
        std::vector<int32_t> counts;  // element counts of the entries kept
        TMetadataLoadErrors errors;
    };
    // One bad entry is passed over: 9 bytes at offset 4 would lie in the header, so 270 becomes -1
    // and 271 is still read. A second bad one straight after it ends the reading, which is why 272
    // is missing from the next case. When the count was bad already, a bad first entry leaves
    // nothing worth keeping.
    const Case cases[] = {
        {"count larger than the room", TiffWithEntries(100, good.Data()), {1, 1, 1}, E::leBadTagCount},
        {"value inside the header",
         TiffWithEntries(3, entries([](ByteBuilder& b) { b.Entry(256, kWord, 1, 1).Entry(270, kAscii, 9, 4).Entry(271, kWord, 1, 1); }), {0, 0, 0, 0}),
         {1, -1, 1}, E::leBadTagHeader},
        {"two bad entries in a row",
         TiffWithEntries(4, entries([](ByteBuilder& b) { b.Entry(256, kWord, 1, 1).Entry(270, kAscii, 9, 4).Entry(271, 0, 1, 0).Entry(272, kWord, 1, 1); }), {0, 0, 0, 0}),
         {1, -1}, both(E::leBadTagHeader, E::leBadTagCount)},
        {"value past the end",
         TiffWithEntries(2, entries([](ByteBuilder& b) { b.Entry(256, kWord, 1, 1).Entry(270, kAscii, 9, 60); }), {0, 0, 0, 0}),
         {1, -1}, E::leBadTagHeader},
        {"unknown type", TiffWithEntries(2, entries([](ByteBuilder& b) { b.Entry(256, 14, 1, 1).Entry(257, kWord, 1, 1); }), {0, 0, 0, 0}),
         {1, 1}, E::leBadTagHeader},
        {"first entry bad after a bad count",
         TiffWithEntries(50, entries([](ByteBuilder& b) { b.Entry(256, 0, 1, 1).Entry(257, kWord, 1, 1); }), {0, 0, 0, 0}),
         {}, both(E::leBadTagCount, E::leBadTagHeader)},
        // 0x20000000 rationals are 4 GiB: a 32-bit product wraps to 0 and must not pass as a small value
        {"size that wraps in 32 bits",
         TiffWithEntries(2, entries([](ByteBuilder& b) { b.Entry(256, kRational, 0x20000000, 0).Entry(257, kWord, 1, 1); }), {0, 0, 0, 0}),
         {0x20000000, 1}, E::leBadTagHeader},
        {"directory past the end", ByteBuilder(TEndianness::SmallEndian).Text("II").Word(42).Long(4000).Data(), {}, E::leBadOffset},
    };
    for (const Case& c : cases) {
        TMemoryStream s(c.tiff);
        auto dir = FirstDirectory(s);
        std::vector<int32_t> counts;
        for (const auto& info : dir->TagInfo()) counts.push_back(info.ElementCount);
        EXPECT_EQ(counts, c.counts) << c.name;
        EXPECT_EQ(dir->LoadErrors().Bits(), c.errors.Bits()) << c.name;
        // An entry that is not well formed must claim no data, or code that reserves memory by
        // DataSize would go by a broken count.
        for (const auto& info : dir->TagInfo()) {
            if (!info.IsWellFormed()) {
                EXPECT_EQ(info.DataSize(), 0) << c.name;
            }
        }
    }
}

// The walk has to end by itself for any link value. Without a record of the offsets visited, the
// links back to 8 and 26 would go round for ever.
TEST(TiffParser, ChainsEndAtImpossibleOrRevisitedOffsets) {
    auto tiffWithNext = [](uint32_t secondNext) {
        // IFD0 at 8 -> IFD1 at 26 -> secondNext
        return ByteBuilder(TEndianness::SmallEndian)
            .Text("II").Word(42).Long(8)
            .Word(1).Entry(256, kWord, 1, 1).Long(26)
            .Word(1).Entry(256, kWord, 1, 2).Long(secondNext)
            .Zeros(8).Data();
    };
    struct Case {
        const char* name;
        uint32_t next;
        size_t directories;
    };
    // Each directory takes 2 + 12 + 4 = 18 bytes, so the second ends at 44. A link to 44 finds
    // zeros there: a directory of no entries with a link of 0, which counts as the third and ends
    // the chain.
    const Case cases[] = {
        {"end of chain", 0, 2},
        {"offset above every possible one", 4294967280u, 2},
        {"back to the first", 8, 2},
        {"to itself", 26, 2},
        {"into the zeros", 44, 3},
    };
    for (const Case& c : cases) {
        TMemoryStream s(tiffWithNext(c.next));
        auto parser = ParseTiff(s);
        const auto dirs = Chain(*parser);
        EXPECT_EQ(dirs.size(), c.directories) << c.name;
        // The last directory reached has to say so even when its stored link is not 0, because
        // that link was turned down.
        EXPECT_TRUE(dirs.back()->IsLastDirectory()) << c.name;
    }
}

TEST(TiffParser, SubDirectoriesThatLoopOrAreDamagedAreRefused) {
    // IFD0 at 8 holds an Exif pointer to itself and a GPS pointer to a damaged directory
    const std::vector<uint8_t> tiff = ByteBuilder(TEndianness::SmallEndian)
                                          .Text("II").Word(42).Long(8)
                                          .Word(3).Entry(256, kWord, 1, 1).Entry(34665, kLong, 1, 8).Entry(34853, kSubDir, 1, 42).Long(0)
                                          .Word(30).Entry(1, kWord, 1, 1).Entry(2, 0, 1, 0).Data();
    TMemoryStream s(tiff);
    auto parser = ParseTiff(s);
    auto dir = Chain(*parser).at(0);
    IFoundTiffDirectoryPtr sub;
    // The pointer leads to 8, the directory it stands in; following it would nest without end.
    EXPECT_FALSE(parser->ParseSubDirectory(dir.get(), dir->TagInfo()[1], sub));
    EXPECT_FALSE(parser->ParseSubDirectory(dir.get(), dir->TagInfo()[2], sub));
    // Refused calls leave the result empty, so a caller cannot go on with a directory by mistake.
    EXPECT_FALSE(sub);
}

// Entries that declare the same value: a few (as real files share a resolution) are all read; many
// declaring a large block claim at most about what the structure holds, not the block each, and the
// directory read again finds the same entries.
TEST(TiffParser, EntriesSharingOneValueClaimNoMoreThanTheStructureHolds) {
    // IFD0 at 8: an Exif pointer to a directory of `count` unknown tags, all at the value behind it
    auto shared = [](uint16_t count, uint32_t valueSize) {
        // With 3 entries the directory starts at 26 and the shared value at 26 + 2 + 36 + 4 = 68.
        const uint32_t exifAt = 8 + 2 + 12 + 4, valueAt = exifAt + 2 + 12 * count + 4;
        ByteBuilder b(TEndianness::SmallEndian);
        b.Text("II").Word(42).Long(8).Word(1).Entry(34665, kLong, 1, exifAt).Long(0).Word(count);
        for (uint16_t i = 0; i < count; ++i) b.Entry(uint16_t(50000 + i), 7, valueSize, valueAt);
        return b.Long(0).Zeros(valueSize).Data();
    };
    // Values of up to 4 bytes sit in the entry itself and claim nothing of the shared block, so
    // they are left out of the sum.
    auto claimed = [](const IFoundTiffDirectory& dir) {
        int64_t bytes = 0;
        for (const TTiffTagInfo& info : dir.TagInfo())
            if (info.DataSize() > 4) bytes += info.DataSize();
        return bytes;
    };

    // Three entries of 100 bytes claim 300 from a file of 168 bytes. Claiming more than the file
    // holds is therefore no error in itself.
    const auto few = shared(3, 100);
    TMemoryStream fewStream(few);
    auto fewParser = ParseTiff(fewStream);
    auto fewRoot = Chain(*fewParser).at(0);
    IFoundTiffDirectoryPtr fewExif;
    ASSERT_TRUE(fewParser->ParseSubDirectory(fewRoot.get(), fewRoot->TagInfo()[0], fewExif));
    EXPECT_TRUE(fewExif->LoadErrors().Empty());
    EXPECT_EQ(claimed(*fewExif), 300);

    // 300 entries of 60,000 bytes would claim 18,000,000 from a file of 63,632. The bound below is
    // four times the file, 254,528, which leaves room for at most four of them.
    const auto many = shared(300, 60000);
    TMemoryStream manyStream(many);
    auto parser = ParseTiff(manyStream);
    auto root = Chain(*parser).at(0);
    IFoundTiffDirectoryPtr exif;
    ASSERT_TRUE(parser->ParseSubDirectory(root.get(), root->TagInfo()[0], exif));
    EXPECT_GE(claimed(*exif), 60000);  // the first are read
    EXPECT_LE(claimed(*exif), 4 * static_cast<int64_t>(many.size()));
    EXPECT_TRUE(exif->LoadErrors().Contains(TMetadataLoadError::leBadTagCount));
    // A limit used up across calls would leave the second reading with fewer entries than the
    // first, so each reading has to start afresh.
    IFoundTiffDirectoryPtr again;
    ASSERT_TRUE(parser->ParseSubDirectory(root.get(), root->TagInfo()[0], again));
    EXPECT_EQ(again->TagCount(), exif->TagCount());
    EXPECT_EQ(claimed(*again), claimed(*exif));
    ITiffTagPtr first;
    ASSERT_TRUE(again->FindTag(50000, first));
    EXPECT_EQ(first->Data().GetSize(), 60000);
}

TEST(TiffParser, ThumbnailDirectoryNeedsAJPEGOffsetAndNoStrips) {
    // IFD0 ends at 26, where IFD1 starts. The JPEG follows IFD1's link, so its place depends on
    // the number of entries.
    auto ifd1 = [](const std::vector<uint8_t>& entries, uint16_t count) {
        return ByteBuilder(TEndianness::SmallEndian)
            .Text("II").Word(42).Long(8)
            .Word(1).Entry(256, kWord, 1, 1).Long(26)
            .Word(count).Append(entries).Long(0)
            .Bytes({0xFF, 0xD8, 0, 0xFF, 0xD9}).Data();
    };
    // Where the JPEG would lie behind an IFD1 without entries; each entry adds 12, so two put it
    // at 32 + 24 = 56.
    const uint32_t jpegAt = 26 + 2 + 4;
    struct Case {
        const char* name;
        std::vector<uint8_t> tiff;
        bool thumbnailDirectory;
    };
    // Tag 513 alone marks a thumbnail directory. Tag 273 beside it means image data in strips, and
    // two elements cannot be one JPEG offset.
    const Case cases[] = {
        {"JPEG thumbnail", ifd1(ByteBuilder(TEndianness::SmallEndian).Entry(513, kLong, 1, jpegAt + 24), 2), true},
        {"with strip offsets (a second page)",
         ifd1(ByteBuilder(TEndianness::SmallEndian).Entry(273, kLong, 1, 8).Entry(513, kLong, 1, jpegAt + 24), 2), false},
        {"offset of two elements", ifd1(ByteBuilder(TEndianness::SmallEndian).Entry(513, kWord, 2, 0), 1), false},
    };
    for (const Case& c : cases) {
        TMemoryStream s(c.tiff);
        auto parser = ParseTiff(s);
        const auto dirs = Chain(*parser);
        ASSERT_EQ(dirs.size(), 2u) << c.name;
        EXPECT_EQ(dirs[1]->IsExifThumbnailDirectory(), c.thumbnailDirectory) << c.name;
    }
    // the offset must point at FF D8; a stream without an end-of-image marker gives the rest of it
    const std::vector<uint8_t> good = ifd1(ByteBuilder(TEndianness::SmallEndian).Entry(513, kLong, 1, jpegAt + 24).Entry(514, kLong, 1, 99), 2);
    TMemoryStream s(good);
    // The parser is a temporary that is gone after this line, so the load below works only because
    // the directories hold on to it.
    auto dirs = Chain(*ParseTiff(s));
    TCollector collected;
    EXPECT_TRUE(dirs[1]->TryLoadExifThumbnail(collected));
    // The declared length of 99 runs past the end of the file, yet the load succeeds with the five
    // bytes there are.
    EXPECT_EQ(collected.bytes, (std::vector<uint8_t>{0xFF, 0xD8, 0, 0xFF, 0xD9}));
    // With one entry the JPEG is at 44, so 32 + 13 = 45 points one byte into it and finds D8 00.
    const std::vector<uint8_t> bad = ifd1(ByteBuilder(TEndianness::SmallEndian).Entry(513, kLong, 1, jpegAt + 13), 1);
    TMemoryStream b(bad);
    auto badDirs = Chain(*ParseTiff(b));
    EXPECT_FALSE(badDirs[1]->TryLoadExifThumbnail(collected));
}

TEST(TiffParser, HeaderlessDirectoriesUseBaseAndInternalOffset) {
    // "Maker\0" + 2 spare bytes, then a directory whose value offsets count from 2 bytes before the data
    const std::vector<uint8_t> note = ByteBuilder(TEndianness::BigEndian)
                                          .Text(std::string_view("Maker\0\0\0", 8))
                                          .Word(1).Entry(1, kAscii, 5, 22).Long(0)
                                          .Text("hello").Data();
    TMemoryStream s(note);
    // Base 0, directory at 8, and 4 added to the stored value offsets: 22 + 4 = 26, which is 8 + 2
    // + 12 + 4, right behind the link. The order is passed in because there is no header to read
    // it from, and no chain or parent gives an index of -1.
    auto dir = ParseTiffDirectory(s, TEndianness::BigEndian, 0, 8, 4);
    EXPECT_EQ(dir->Index(), -1);
    EXPECT_EQ(dir->Parent(), nullptr);
    ASSERT_EQ(dir->TagCount(), 1);
    EXPECT_EQ(dir->TagInfo()[0].DataOffset, 26u);
    ITiffTagPtr tag;
    ASSERT_TRUE(dir->FindTag(1, tag));
    EXPECT_EQ(AllBytes(tag->Data()), BytesOf("hello"));

    // a base before the stream's start, as a maker note whose offsets count from the Exif header has
    auto shifted = ParseTiffDirectory(s, TEndianness::BigEndian, -100, 108, 104);
    // The same places reached from a negative base: the directory at -100 + 108 = 8 and the value
    // at -100 + 104 + 22 = 26. Only the sums have to lie inside the stream.
    ASSERT_EQ(shifted->TagCount(), 1);
    EXPECT_TRUE(shifted->FindTag(1, tag));
    EXPECT_EQ(AllBytes(tag->Data()), BytesOf("hello"));

    // An entry made by hand, past the checks of the directory reading. The stream is 31 bytes
    // long, so one of the ten is there; the load has to raise and not hand over a buffer filled in
    // part.
    TTiffTagInfo beyond;
    beyond.DataType = TTiffDataType::tdAscii;
    beyond.ElementCount = 10;
    beyond.DataOffset = 30;
    char buffer[10];
    EXPECT_THROW(dir->Parser()->LoadTagData(beyond, buffer), platform::EReadError);
}

TEST(TiffParser, FreeStandingTagsCountTheirElements) {
    class TSource : public IStreamPersist {
    public:
        void LoadFromStream(TStream&) override {}
        void SaveToStream(TStream& s) override { s.WriteBuffer("abcdef", 6); }
    } source;
    // The element count comes from what the source saves: 6 bytes of 2-byte words make 3.
    TFoundTiffTag words(700, TTiffDataType::tdWord, &source);
    EXPECT_EQ(words.ElementCount(), 3);
    EXPECT_EQ(words.ID(), 700);
    // Without a source there is no data, but the count is still 1.
    TFoundTiffTag none(1, TTiffDataType::tdByte, nullptr);
    EXPECT_EQ(none.ElementCount(), 1);
    EXPECT_EQ(none.Data().GetSize(), 0);
    // The size of an element of type 14 is unknown, so no count could be worked out.
    EXPECT_THROW(TFoundTiffTag(1, static_cast<TTiffDataType>(14), nullptr), EInvalidTiffData);
}

// IPTC, XMP and Photoshop resource blocks are the file's bytes, also when a big-endian file declares
// them as LONGs; a LONG of any other tag is a number, read in host order.
TEST(TiffParser, MetadataBlocksAreTheFilesBytesWhateverTheirType) {
    // 12 bytes, so that they can be declared as three LONGs. Swapping them as numbers would turn
    // "8BIM" into "MIB8" and spoil the block.
    const std::vector<uint8_t> value = BytesOf(std::string_view("8BIM\x03\xED\0\0\0\0\0\0", 12));
    const struct {
        uint16_t ID;
        bool Block;
    } cases[] = {{33723, true}, {700, true}, {34377, true}, {50000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ID);
        TMemoryStream s(ByteBuilder(TEndianness::BigEndian)
                            .Text("MM").Word(42).Long(8).Word(1).Entry(c.ID, kLong, 3, 26).Long(0)
                            .Append(value));
        ITiffTagPtr tag;
        ASSERT_TRUE(FirstDirectory(s)->FindTag(c.ID, tag));
        std::vector<uint8_t> expected = value;
        // For an ordinary tag each group of four is expected reversed, which is the host order of
        // a little-endian machine.
        if (!c.Block)
            for (size_t i = 0; i < expected.size(); i += 4) std::reverse(expected.begin() + i, expected.begin() + i + 4);
        EXPECT_EQ(AllBytes(tag->Data()), expected);
    }
}

TEST(TiffFractions, ParseFormatAndConvert) {
    struct Case {
        const char* text;
        uint32_t wordNum, wordDen;
        int32_t intNum, intDen;
    };
    // Text that does not fit gives 0/0 and does not raise. That depends on the type: "-3/4" fails
    // only as unsigned, and 4294967295 only as signed, where the limit is 2147483647. "7/0" is
    // kept as written and is told apart by MissingOrInvalid.
    const Case cases[] = {
        {"7", 7, 1, 7, 1},
        {"7/0", 7, 0, 7, 0},
        {"a/2", 0, 0, 0, 0},
        {"-3/4", 0, 0, -3, 4},
        {"4294967295/2", 4294967295u, 2, 0, 0},
        {"1/", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const auto w = TTiffLongWordFraction::CreateFromString(c.text);
        const auto i = TTiffLongIntFraction::CreateFromString(c.text);
        EXPECT_EQ(w, TTiffLongWordFraction(c.wordNum, c.wordDen)) << c.text;
        EXPECT_EQ(i, TTiffLongIntFraction(c.intNum, c.intDen)) << c.text;
    }
    EXPECT_TRUE(TTiffLongWordFraction::CreateFromString("7/0").MissingOrInvalid());
    // 3000000000 is above the signed 32-bit range, so formatting it as signed would show a
    // negative number. A denominator of 1 is left out, and one of 0 gives an empty text.
    EXPECT_EQ(TTiffLongWordFraction(3000000000u, 1).AsString(), "3000000000");
    EXPECT_EQ(TTiffLongWordFraction(3000000000u, 7).AsString(), "3000000000/7");
    EXPECT_EQ(TTiffLongIntFraction(-1, 3).AsString(), "-1/3");
    EXPECT_EQ(TTiffLongIntFraction(5, 0).AsString(), "");
    // The quotient is turned into the small fraction behind it, with the sign in the numerator:
    // -2.5 becomes -5/2.
    EXPECT_EQ(TTiffLongWordFraction::FromQuotient(0.25), TTiffLongWordFraction(1, 4));
    EXPECT_EQ(TTiffLongIntFraction::FromQuotient(-2.5), TTiffLongIntFraction(-5, 2));
    EXPECT_EQ(TTiffLongWordFraction::FromQuotient(0.0), TTiffLongWordFraction(0, 1));
    // A value the type cannot hold raises and is not clipped: a negative one for unsigned, 3e9 for
    // signed, and NaN, which ordinary range comparisons would let through since they are all false
    // for it.
    EXPECT_THROW(TTiffLongWordFraction::FromQuotient(-0.5), platform::ERangeError);
    EXPECT_THROW(TTiffLongIntFraction::FromQuotient(3e9), platform::ERangeError);
    EXPECT_THROW(TTiffLongIntFraction::FromQuotient(NAN), platform::ERangeError);
    EXPECT_DOUBLE_EQ(static_cast<double>(TTiffLongWordFraction(1, 4).Quotient()), 0.25);
    // A zero denominator gives 0 and not infinity, so callers that need to know must ask
    // MissingOrInvalid.
    EXPECT_EQ(TTiffLongWordFraction(1, 0).Quotient(), 0.0L);
    // The numerator is in the low 32 bits and the denominator in the high ones, which on a
    // little-endian machine is the order they have in memory as two 32-bit numbers.
    EXPECT_EQ(TTiffLongWordFraction(1, 2).PackedValue(), 0x0000000200000001ull);
}
