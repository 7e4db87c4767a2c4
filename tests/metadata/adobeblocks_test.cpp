/*
 * Tests Adobe resource blocks from their stored bytes up to the containers that carry them, PSD
 * files and APP13 JPEG segments. Inputs are built byte by byte or by saving real blocks, then
 * parsed or enumerated, and the outcome is compared as whole lists of type, data and load state.
 * Damaged input is covered as well: a bad block ends an enumeration, while a bad PSD header raises
 * an exception. The last test counts stream reads to hold the cost of walking many small resources
 * down.
 */
#include "metadata/adobeblocks.h"
#include "metadata/exceptions.h"

#include "metadata/bytebuilder.h"
#include "metadata/countingstream.h"
#include "platform/rtl/exception.h"

#include <gtest/gtest.h>

using namespace metadata;
using metadata::testing::AllBytes;
using metadata::testing::ByteBuilder;
using metadata::testing::BytesOf;
using platform::TMemoryStream;

namespace {

// A data source that gives out fixed bytes when saved; loading is a no-op because block creation
// here needs only the saving side.
class TBytesSource : public IStreamPersist {
public:
    explicit TBytesSource(std::vector<uint8_t> bytes) : fBytes(std::move(bytes)) {}
    void LoadFromStream(TStream&) override {}
    void SaveToStream(TStream& s) override { s.WriteBuffer(fBytes.data(), static_cast<int64_t>(fBytes.size())); }

private:
    std::vector<uint8_t> fBytes;
};

// The block exactly as it is written to a file, header and padding included.
std::vector<uint8_t> Stored(IAdobeResBlock& block) {
    TMemoryStream s;
    block.SaveToStream(s);
    return s.Data();
}

// One enumerated block reduced to comparable values; the defaulted equality lets whole runs be
// checked with a single EXPECT_EQ.
struct Found {
    uint16_t type;
    std::vector<uint8_t> data;
    bool clean;
    bool operator==(const Found&) const = default;
};

// Copies each block's values while it is current. The enumerator is used up afterwards, so a
// second call on it would not start again.
std::vector<Found> Enumerate(IAdobeResBlockEnumerator& blocks) {
    std::vector<Found> found;
    while (blocks.MoveNext())
        found.push_back({blocks.Current()->TypeID(), AllBytes(blocks.Current()->Data()), blocks.Current()->LoadedCleanly()});
    return found;
}

// Seven bytes, an odd count, so that a block holding them needs a padding byte.
const std::vector<uint8_t> kIPTC = {0x1C, 2, 0, 0, 2, 0, 4};

// A small PSD: 26 bytes of fixed header, a palette of 3 bytes after its length (up to offset 33),
// the resource length, blocks of 20 and 22 bytes, and a 10-byte layers section. A non-negative
// resourcesLength replaces the true length of 42 without changing the blocks, which makes a lying
// header.
std::vector<uint8_t> SamplePSD(int32_t resourcesLength = -1) {
    TAdobeBlock iptc("8BIM", kAdobeIPTCType, "", nullptr), xmp("8BIM", kAdobeXMPType, "x", nullptr);
    iptc.Data().WriteBuffer(kIPTC.data(), 7);
    xmp.Data().WriteBuffer("<?xpacket ", 10);
    const std::vector<uint8_t> blocks = ByteBuilder().Append(Stored(iptc)).Append(Stored(xmp));
    return ByteBuilder()
        .Text("8BPS").Word(1).Zeros(6)
        .Word(3).Long(20).Long(30).Word(8).Word(3)
        .Long(3).Bytes({7, 8, 9})
        .Long(resourcesLength < 0 ? static_cast<uint32_t>(blocks.size()) : static_cast<uint32_t>(resourcesLength))
        .Append(blocks)
        .Long(6).Zeros(6);
}

} // namespace

TEST(AdobeBlocks, StoredFormPadsNameAndDataToEvenSizes) {
    struct Case {
        std::string name;
        size_t dataSize;
        std::vector<uint8_t> stored;
    };
    // The name's length byte counts towards its padding: "a" takes 2 bytes and needs none, while
    // "ab" takes 3 and gets a zero. The data length field holds the unpadded size, 3 for the first
    // case, though 4 bytes follow.
    const Case cases[] = {
        {"", 3, ByteBuilder().Text("8BIM").Word(1058).Bytes({0, 0}).Long(3).Bytes({1, 1, 1, 0})},
        {"a", 0, ByteBuilder().Text("8BIM").Word(1058).Bytes({1, 'a'}).Long(0)},
        {"ab", 2, ByteBuilder().Text("8BIM").Word(1058).Bytes({2, 'a', 'b', 0}).Long(2).Bytes({1, 1})},
    };
    for (const Case& c : cases) {
        TAdobeBlock block("8BIM", kAdobeExifType, c.name, nullptr);
        block.Data().WriteBuffer(std::vector<uint8_t>(c.dataSize, 1).data(), static_cast<int64_t>(c.dataSize));
        EXPECT_EQ(Stored(block), c.stored) << c.name;
        EXPECT_EQ(block.TotalSize(), static_cast<int64_t>(c.stored.size())) << c.name;

        TMemoryStream s(c.stored);
        TAdobeBlock loaded(s);
        EXPECT_TRUE(loaded.LoadedCleanly()) << c.name;
        EXPECT_EQ(loaded.Name(), c.name);
        // Loading has to consume the padding too, or the next block in a run would be read from
        // the wrong offset.
        EXPECT_EQ(s.GetPosition(), static_cast<int64_t>(c.stored.size())) << c.name;
        EXPECT_EQ(loaded.TypeID(), kAdobeExifType) << c.name;
    }
    TAdobeBlock unnamed;
    // The smallest block: signature 4, type 2, empty padded name 2, data length 4.
    EXPECT_EQ(unnamed.TotalSize(), 12);
}

TEST(AdobeBlocks, SignaturesAreFourCharacters) {
    TAdobeBlock block;
    // A short signature is followed by a zero byte and then filled with spaces; a long one is cut
    // to four. The explicit length of 4 is needed because these strings contain a zero byte.
    for (const auto& [given, stored] : std::vector<std::pair<std::string, std::string>>{
             {"", std::string("\0   ", 4)}, {"8B", std::string("8B\0 ", 4)}, {"8BIMX", "8BIM"}, {"MeSa", "MeSa"}}) {
        block.SetSignature(given);
        EXPECT_EQ(block.Signature(), stored) << given;
    }
}

TEST(AdobeBlocks, EnumerationStopsAtTheFirstDamagedBlock) {
    // Exactly the minimum block size, so a run may end with it, whereas 11 leftover bytes cannot
    // hold a block and are ignored.
    const std::vector<uint8_t> empty12 = ByteBuilder().Text("8BIM").Word(1).Bytes({0, 0}).Long(0);
    const std::vector<uint8_t> three = ByteBuilder().Text("8BIM").Word(2).Bytes({0, 0}).Long(3).Bytes({1, 2, 3, 0});
    struct Case {
        const char* name;
        std::vector<uint8_t> run;
        std::vector<Found> expected;
    };
    // A block with an impossible data size is still reported, empty and not clean, and ends the
    // run: in the negative size case the sound block behind it never appears. When only the
    // padding byte is missing, the data is kept but the block still counts as not cleanly loaded.
    const Case cases[] = {
        {"11 bytes after the last block", ByteBuilder().Append(three).Zeros(11), {{2, {1, 2, 3}, true}}},
        {"ends with a 12-byte block", ByteBuilder().Append(three).Append(empty12), {{2, {1, 2, 3}, true}, {1, {}, true}}},
        {"negative data size", ByteBuilder().Text("8BIM").Word(3).Bytes({0, 0}).Long(0xFFFFFFF0).Append(three),
         {{3, {}, false}}},
        {"data size past the end", ByteBuilder().Text("8BIM").Word(4).Bytes({0, 0}).Long(0x7FFFFFFF).Zeros(4),
         {{4, {}, false}}},
        {"missing data padding", ByteBuilder().Text("8BIM").Word(5).Bytes({0, 0}).Long(1).Bytes({9}), {{5, {9}, false}}},
    };
    for (const Case& c : cases) {
        auto stream = std::make_shared<TMemoryStream>(c.run);
        TAdobeResBlockEnumerator blocks(stream, 0, stream->GetSize());
        EXPECT_EQ(Enumerate(blocks), c.expected) << c.name;
    }
}

TEST(AdobeBlocks, ReadsThePSDHeaderAndItsResources) {
    TMemoryStream psd(SamplePSD());
    EXPECT_TRUE(HasPSDHeader(psd));
    // The check must put the position back, since the parse that follows starts from the same
    // stream.
    EXPECT_EQ(psd.GetPosition(), 0);
    TPSDInfo info;
    auto blocks = ParsePSDHeader(psd, info);
    EXPECT_EQ(info.Header.Channels, 3);
    EXPECT_EQ(info.Header.Height, 20);
    EXPECT_EQ(info.Header.Width, 30);
    EXPECT_EQ(info.Header.Depth, 8);
    EXPECT_EQ(info.Header.ColorMode, TAdobeColorMode::cmRGB);
    EXPECT_EQ(info.Header.PaletteData, (std::vector<uint8_t>{7, 8, 9}));
    // 26 bytes of fixed fields, 4 of palette length and 3 of palette.
    EXPECT_EQ(info.ResourceSectionOffset(), 33);
    // The size includes the section's own 4-byte length field in addition to the 6 bytes it
    // announces.
    EXPECT_EQ(info.LayersSectionSize, 10);
    EXPECT_EQ(info.LayersSectionOffset(), static_cast<int64_t>(psd.GetSize()) - 10);
    ASSERT_TRUE(blocks->MoveNext());
    EXPECT_TRUE(blocks->Current()->HasIPTCData());
    ASSERT_TRUE(blocks->MoveNext());
    EXPECT_EQ(blocks->Current()->Name(), "x");
    EXPECT_FALSE(blocks->Current()->IsXMPBlock(true));  // ten bytes are too short for a packet
    EXPECT_FALSE(blocks->MoveNext());

    // written back, the header reads the same
    TMemoryStream written;
    WritePSDHeader(written, info.Header);
    const auto sample = SamplePSD();
    // Only the part before the resource length is compared, as WritePSDHeader ends there.
    EXPECT_EQ(written.Data(), std::vector<uint8_t>(sample.begin(), sample.begin() + 33));
}

TEST(AdobeBlocks, BrokenPSDHeadersRaiseTheDocumentedErrors) {
    // The offsets used below: 4 and 5 hold the version, 6 to 11 are reserved, and 26 to 29 hold
    // the big-endian palette length.
    auto withByte = [](size_t at, uint8_t value) {
        auto bytes = SamplePSD();
        bytes[at] = value;
        return bytes;
    };
    const auto sample = SamplePSD();
    auto firstBytes = [&sample](size_t count) { return std::vector<uint8_t>(sample.begin(), sample.begin() + count); };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool readError;  // otherwise EInvalidPSDHeader
    };
    // Values that contradict the format raise EInvalidPSDHeader, and running out of bytes raises
    // EReadError. Setting byte 26 to 0x80 makes the palette length negative, while 0x70 in byte 27
    // gives 0x00700003, a valid positive number that the file is far too short for.
    const Case cases[] = {
        {"version 2", withByte(5, 2), false},
        {"reserved byte set", withByte(8, 1), false},
        {"negative colour-mode length", withByte(26, 0x80), false},
        {"resource section past the end", SamplePSD(100000), false},
        {"truncated fixed fields", firstBytes(20), true},
        {"truncated palette", firstBytes(31), true},
        {"colour-mode length beyond the file", withByte(27, 0x70), true},
    };
    for (const Case& c : cases) {
        TMemoryStream s(c.bytes);
        TPSDInfo info;
        if (c.readError)
            EXPECT_THROW(ParsePSDHeader(s, info), platform::EReadError) << c.name;
        else
            EXPECT_THROW(ParsePSDHeader(s, info), EInvalidPSDHeader) << c.name;
    }
}

TEST(AdobeBlocks, BuildsResourceSectionsAndAPP13Segments) {
    TMemoryStream none;
    WritePSDResourceSection(none, {});
    // With no blocks the section is still written, as a zero length.
    EXPECT_EQ(none.Data(), (std::vector<uint8_t>{0, 0, 0, 0}));

    TBytesSource iptc(kIPTC);
    // The null entry in the middle must be skipped by both writers, and a null source must give a
    // block with empty data.
    const std::vector<IAdobeResBlockPtr> blocks = {CreateAdobeBlock(kAdobeIPTCType, &iptc), nullptr,
                                                   CreateAdobeBlock(kAdobeExifType, nullptr)};
    TMemoryStream section;
    WritePSDResourceSection(section, blocks);
    EXPECT_EQ(section.GetSize(), 4 + blocks[0]->TotalSize() + blocks[2]->TotalSize());
    // The length is big-endian, so its last byte holds the whole value as long as that stays below
    // 256; here it is 20 + 12 = 32.
    EXPECT_EQ(section.Data()[3], blocks[0]->TotalSize() + blocks[2]->TotalSize());

    auto segment = CreateAdobeApp13Segment(blocks);
    EXPECT_EQ(segment->MarkerNum(), 0xED);
    EXPECT_TRUE(segment->IsAdobeApp13());
    EXPECT_TRUE(segment->IsIPTCBlock(true));
    auto found = segment->GetEnumerator();
    EXPECT_EQ(Enumerate(*found), (std::vector<Found>{{kAdobeIPTCType, kIPTC, true}, {kAdobeExifType, {}, true}}));

    // the older header is 19 bytes long
    TUserJPEGSegment older(0xED);
    older.Data().WriteBuffer("Adobe_Photoshop2.5:", 19);
    TAdobeBlock block("8BIM", 7, "", nullptr);
    block.SaveToStream(older.Data());
    auto olderBlocks = older.GetEnumerator();
    EXPECT_EQ(Enumerate(*olderBlocks), (std::vector<Found>{{7, {}, true}}));

    TUserJPEGSegment app1(0xE1);
    // The same payload under marker 0xE1 must yield no blocks: the marker counts, not just the
    // Adobe header in the data.
    app1.Data().WriteBuffer(segment->Data().Memory(), segment->Data().GetSize());
    EXPECT_FALSE(app1.GetEnumerator()->MoveNext());
    EXPECT_FALSE(app1.IsIPTCBlock(false));
}

// The resources of a PSD file are walked through a window on the stream: a section of many small
// resources costs a few reads of the file, not several per resource, and each arrives whole.
TEST(AdobeBlocks, ManySmallResourcesAreReadInBlocks) {
    constexpr uint32_t kCount = 20000;
    ByteBuilder resources;
    // Each resource takes 14 bytes: signature 4, type 2, empty name 2, length 4 and data 2. The
    // data is the resource's own index, which fits 16 bits, so a skipped, repeated or shifted
    // block shows up below.
    for (uint32_t i = 0; i < kCount; ++i) resources.Text("8BIM").Word(uint16_t(2000 + i % 900)).Word(0).Long(2).Word(uint16_t(i));
    const std::vector<uint8_t> section = resources;
    metadata::testing::TCountingStream psd(ByteBuilder()
                                               .Text("8BPS").Word(1).Zeros(6)
                                               .Word(1).Long(4).Long(4).Word(8).Word(1)
                                               .Long(0)
                                               .Long(static_cast<uint32_t>(section.size()))
                                               .Append(section)
                                               .Long(0).Word(0).Zeros(16));
    TPSDInfo info;
    auto blocks = ParsePSDHeader(psd, info);
    // Taken after the header is parsed, so that only the reads made by the enumeration count.
    const int64_t readsBefore = psd.reads;
    uint32_t found = 0;
    while (blocks->MoveNext()) {
        ASSERT_TRUE(blocks->Current()->LoadedCleanly());
        EXPECT_EQ(AllBytes(blocks->Current()->Data()), (std::vector<uint8_t>{uint8_t(found >> 8), uint8_t(found)}));
        ++found;
    }
    EXPECT_EQ(found, kCount);
    // Even one read per resource would come to 20,000, so the bound leaves room for a different
    // window size but not for unbuffered reading.
    EXPECT_LT(psd.reads - readsBefore, 20);  // 240,000 bytes: four windows of 64 KiB
}
