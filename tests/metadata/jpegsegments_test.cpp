#include "metadata/exceptions.h"
#include "metadata/exif_data.h"
#include "metadata/jpegsegments.h"

#include "metadata/bytebuilder.h"
#include "metadata/countingstream.h"
#include "metadata/exif_fixture.h"
#include "platform/rtl/exception.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

using namespace metadata;
using metadata::testing::ByteBuilder;
using metadata::testing::AllBytes;
using metadata::testing::BytesOf;
using platform::TMemoryStream;

namespace {

const std::vector<uint8_t> kTiff = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0};

std::vector<uint8_t> ExifPayload(std::vector<uint8_t> tiff = kTiff) {
    return ByteBuilder().Append(BytesOf(kExifHeader)).Append(tiff);
}

std::vector<uint8_t> XMPPayload() {
    return ByteBuilder().Append(BytesOf(kXMPHeader)).Text("<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>");
}

// Start of image, APP1 Exif, APP0 (after it), APP1 XMP, a quantisation table, a scan with stuffed and
// fill bytes, end of image, trailing bytes.
std::vector<uint8_t> SampleJPEG() {
    return ByteBuilder()
        .Bytes({0xFF, 0xD8})
        .Segment(0xE1, ExifPayload())
        .Segment(0xE0, BytesOf(std::string_view("JFIF\0\1\1", 7)))
        .Segment(0xE1, XMPPayload())
        .Segment(0xDB, std::vector<uint8_t>(5, 1))
        .Segment(0xDA, {1, 2, 3})
        .Bytes({0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD0, 0x56, 0xFF, 0xFF, 0xD9})
        .Text("trailing");
}

struct Seen {
    uint8_t marker;
    int64_t offset, totalSize;
    bool operator==(const Seen&) const = default;
};

std::vector<Seen> Walk(TStream& stream, const TJPEGMarkers& markers) {
    std::vector<Seen> seen;
    stream.SetPosition(0);
    auto parser = JPEGHeader(stream, markers);
    while (parser->MoveNext()) seen.push_back({parser->Current()->MarkerNum(), parser->Current()->Offset(), parser->Current()->TotalSize()});
    EXPECT_FALSE(parser->MoveNext()) << "a finished parser stays finished";
    return seen;
}

// A block that is not a segment: its bytes come from SaveToStream.
class TBytesBlock : public IStreamPersistEx {
public:
    explicit TBytesBlock(std::vector<uint8_t> bytes) : fBytes(std::move(bytes)) {}
    void LoadFromStream(TStream&) override {}
    void SaveToStream(TStream& stream) override { stream.WriteBuffer(fBytes.data(), static_cast<int64_t>(fBytes.size())); }
    bool Empty() override { return fBytes.empty(); }

private:
    std::vector<uint8_t> fBytes;
};

std::vector<std::pair<uint8_t, std::vector<uint8_t>>> SegmentsOf(const std::vector<uint8_t>& jpeg) {
    TMemoryStream s(jpeg);
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> result;
    auto parser = JPEGHeader(s, kAnyJPEGMarker);
    while (parser->MoveNext()) result.emplace_back(parser->Current()->MarkerNum(), AllBytes(parser->Current()->Data()));
    return result;
}

} // namespace

TEST(JPEGSegments, TheParserReportsTheAskedMarkersWithTheirPlace) {
    TMemoryStream s(SampleJPEG());
    const int64_t exifSize = 4 + static_cast<int64_t>(ExifPayload().size());
    const int64_t app0At = 2 + exifSize, xmpAt = app0At + 4 + 7;
    const int64_t dqtAt = xmpAt + 4 + static_cast<int64_t>(XMPPayload().size()), sosAt = dqtAt + 9;
    const int64_t eoiAt = sosAt + 7 + 8;
    EXPECT_EQ(Walk(s, JPEGMarkers({0xE0, 0xE1})),
              (std::vector<Seen>{{0xE1, 2, exifSize}, {0xE0, app0At, 11}, {0xE1, xmpAt, dqtAt - xmpAt}}));
    // every marker: the walk goes through the scan to the end-of-image marker behind the fill byte
    EXPECT_EQ(Walk(s, kAnyJPEGMarker),
              (std::vector<Seen>{{0xE1, 2, exifSize}, {0xE0, app0At, 11}, {0xE1, xmpAt, dqtAt - xmpAt},
                                 {0xDB, dqtAt, 9}, {0xDA, sosAt, 7}, {0xD9, eoiAt, 2}}));
    // without the end-of-image marker in the set, the walk ends at the scan
    EXPECT_EQ(Walk(s, JPEGMarkers({0xDB})), (std::vector<Seen>{{0xDB, dqtAt, 9}}));
    s.SetPosition(0);
    EXPECT_EQ(GetJPEGDataSize(s), eoiAt + 2);
    EXPECT_EQ(s.GetPosition(), 0);
}

// The walk reads up to the stream's last byte: behind one comment that fills its first window, the
// end-of-image marker is found wherever it falls against the window's end (SOI + a 65,531-byte COM +
// EOI puts the marker's second byte just past 64 KiB).
TEST(JPEGSegments, TheEndOfImageAtTheStreamsLastBytesIsFound) {
    for (int64_t comment = 65527; comment <= 65533; ++comment) {
        SCOPED_TRACE(comment);
        TMemoryStream s(ByteBuilder().Bytes({0xFF, 0xD8}).Segment(0xFE, std::vector<uint8_t>(static_cast<size_t>(comment), 'c'))
                            .Bytes({0xFF, 0xD9}));
        EXPECT_EQ(Walk(s, kAnyJPEGMarker), (std::vector<Seen>{{0xFE, 2, comment + 4}, {0xD9, comment + 6, 2}}));
    }
}

TEST(JPEGSegments, FillBytesBeforeAMarkerAreNotPartOfTheSegment) {
    TMemoryStream s(ByteBuilder().Bytes({0xFF, 0xD8, 0xFF, 0xFF}).Segment(0xE1, {1, 2}).Bytes({0xFF, 0xD9}));
    const auto seen = Walk(s, JPEGMarkers({0xE1}));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].offset, 4);  // the last fill byte: 4 bytes before the end of the length field
}

TEST(JPEGSegments, TheEndOfImageSearchFindsTheFirstRealMarker) {
    struct Case {
        const char* name;
        std::vector<uint8_t> scan;
        int64_t sizeAfterScanHeader;  // -1: not found
    };
    const Case cases[] = {
        {"plain", {0x10, 0xFF, 0xD9}, 3},
        {"fill byte before it", {0x10, 0xFF, 0xFF, 0xD9}, 4},
        {"stuffed FF D9 is data", {0x10, 0xFF, 0x00, 0xD9, 0xFF, 0xD9}, 6},
        {"restart marker", {0x10, 0xFF, 0xD3, 0x20, 0xFF, 0xD9, 0xFF, 0xD9}, 6},
        {"marker right after the first data byte", {0x10, 0xFF, 0xD9}, 3},
        {"none", {0x10, 0xFF, 0x00, 0xD9}, -1},
        {"a lone FF at the end", {0x10, 0xD9, 0xFF}, -1},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> jpeg = ByteBuilder().Bytes({0xFF, 0xD8}).Segment(0xDA, {1}).Append(c.scan);
        TMemoryStream s(jpeg);
        const int64_t expected = c.sizeAfterScanHeader < 0 ? static_cast<int64_t>(jpeg.size()) : 7 + c.sizeAfterScanHeader;
        EXPECT_EQ(GetJPEGDataSize(s), expected) << c.name;
        EXPECT_EQ(GetJPEGDataSize(s, true), c.sizeAfterScanHeader < 0 ? 0 : expected) << c.name;
    }
}

TEST(JPEGSegments, BrokenStreamsRaiseTheDocumentedErrors) {
    TMemoryStream endFirst({0xFF, 0xD9, 0xFF, 0xD8});
    EXPECT_FALSE(HasJPEGHeader(endFirst));
    EXPECT_THROW(JPEGHeader(endFirst), EInvalidJPEGHeader);
    TMemoryStream oneByte({0xFF});
    EXPECT_THROW(JPEGHeader(oneByte), platform::EReadError);

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const Case truncated[] = {
        {"ends after the marker", {0xFF, 0xD8, 0xFF, 0xE1}},
        {"ends in the length", {0xFF, 0xD8, 0xFF, 0xE1, 0x00}},
        {"data shorter than announced", {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x10, 1, 2}},
        {"ends where a marker is expected", {0xFF, 0xD8}},
    };
    for (const Case& c : truncated) {
        TMemoryStream s(c.bytes);
        auto parser = JPEGHeader(s, JPEGMarkers({0xE1}));
        EXPECT_THROW(parser->MoveNext(), platform::EReadError) << c.name;
    }
}

// A photo cut where its scan begins has a whole header: the walk ends with the start of scan, which
// holds the bytes of its header there are, wherever the stream ends from its marker on.
TEST(JPEGSegments, AStreamCutInOrJustAfterTheScansHeaderEndsTheWalkThere) {
    const std::vector<uint8_t> whole = SampleJPEG();
    const int64_t xmpAt = 2 + 4 + static_cast<int64_t>(ExifPayload().size()) + 4 + 7;
    const int64_t sosAt = xmpAt + 4 + static_cast<int64_t>(XMPPayload().size()) + 9;
    ASSERT_EQ(whole[static_cast<size_t>(sosAt + 1)], 0xDA);
    for (int64_t end = sosAt + 2; end <= sosAt + 9; ++end) {
        SCOPED_TRACE(end - sosAt);
        const std::vector<uint8_t> cut(whole.begin(), whole.begin() + end);
        const std::vector<uint8_t> header(whole.begin() + std::min(sosAt + 4, end), whole.begin() + std::min(sosAt + 7, end));
        TMemoryStream s(cut);
        EXPECT_EQ(Walk(s, JPEGMarkers({0xE1})).size(), 2u);
        std::vector<std::pair<uint8_t, std::vector<uint8_t>>> segments;
        ASSERT_NO_THROW(segments = SegmentsOf(cut));
        ASSERT_EQ(segments.size(), 5u);
        EXPECT_EQ(segments.back(), std::make_pair(uint8_t(0xDA), header));
        EXPECT_EQ(Walk(s, kAnyJPEGMarker).back().offset, sosAt);
        s.SetPosition(0);
        EXPECT_EQ(GetJPEGDataSize(s), end);
        EXPECT_EQ(GetJPEGDataSize(s, true), 0);
        TExifData exif;
        s.SetPosition(0);
        exif.LoadFromGraphic(s);
        EXPECT_EQ(exif.XMPSegmentPosition(), xmpAt);
    }
}

TEST(JPEGSegments, ALengthBelowTwoEndsTheWalk) {
    for (uint8_t length : {0, 1}) {
        TMemoryStream s(ByteBuilder().Bytes({0xFF, 0xD8, 0xFF, 0xE2, 0x00, length}).Segment(0xE1, {1}));
        EXPECT_TRUE(Walk(s, kAnyJPEGMarker).empty());
        s.SetPosition(2);
        TUserJPEGSegment segment;
        EXPECT_THROW(segment.LoadFromStream(s), platform::EReadError);
    }
}

// Bytes that are no marker where a segment should begin (a segment whose length falls short of its
// data) are passed over to the next marker of the segments before the scan, as the JPEG decoder
// does; fill, stuffed and restart pairs among them begin nothing.
TEST(JPEGSegments, BytesThatAreNoMarkerArePassedOverToTheNextSegment) {
    struct Case {
        const char* name;
        std::vector<uint8_t> between;
    };
    const Case cases[] = {
        {"the tail of a segment's data", {0x04, 0x06, 0, 0, 0, 0, 0, 7, 0, 4, 0, 0, 0, 1, 1, 0}},
        {"pairs that begin no segment", {0x12, 0xFF, 0x00, 0xFF, 0xD0, 0xFF, 0xD8, 0xFF, 0x01, 0x34, 0xFF}},
        {"one byte", {0x00}},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> app13 = BytesOf(std::string_view("Photoshop 3.0\0" "8BIM", 18));
        TMemoryStream s(ByteBuilder()
                            .Bytes({0xFF, 0xD8})
                            .Segment(0xED, app13)
                            .Append(c.between)
                            .Segment(0xE1, XMPPayload())
                            .Segment(0xDA, {1})
                            .Bytes({0x10, 0xFF, 0xD9}));
        const int64_t xmpAt = 2 + 4 + 18 + static_cast<int64_t>(c.between.size());
        const int64_t sosAt = xmpAt + 4 + static_cast<int64_t>(XMPPayload().size());
        EXPECT_EQ(Walk(s, kAnyJPEGMarker), (std::vector<Seen>{{0xED, 2, 22}, {0xE1, xmpAt, sosAt - xmpAt},
                                                               {0xDA, sosAt, 5}, {0xD9, sosAt + 6, 2}}))
            << c.name;
        TExifData exif;
        s.SetPosition(0);
        exif.LoadFromGraphic(s);
        EXPECT_EQ(exif.XMPSegmentPosition(), xmpAt) << c.name;  // the packet the Exif data reads
    }
    // bytes up to the end: the walk ends with the segments before them
    TMemoryStream cut(ByteBuilder().Bytes({0xFF, 0xD8}).Segment(0xFE, {'c'}).Bytes({1, 2, 0xFF, 0x00, 0xFF}));
    EXPECT_EQ(Walk(cut, kAnyJPEGMarker), (std::vector<Seen>{{0xFE, 2, 5}}));
}

TEST(JPEGSegments, SegmentsLoadSaveAndRecogniseAdobeHeaders) {
    TMemoryStream source(ByteBuilder().Bytes({0xFF, 0xFF}).Segment(0xED, BytesOf("Adobe_Photoshop2.5:xx")));
    TUserJPEGSegment segment;
    segment.LoadFromStream(source);
    EXPECT_EQ(segment.MarkerNum(), 0xED);
    EXPECT_EQ(segment.Data().Data(), BytesOf("Adobe_Photoshop2.5:xx"));
    EXPECT_TRUE(segment.IsAdobeApp13());
    TMemoryStream saved;
    segment.SaveToStream(saved);
    EXPECT_EQ(saved.Data(), ByteBuilder().Segment(0xED, BytesOf("Adobe_Photoshop2.5:xx")).Data());

    struct Case {
        uint8_t marker;
        std::vector<uint8_t> data;
        bool adobe;
    };
    const Case cases[] = {
        {0xED, ByteBuilder().Append(BytesOf(std::string_view("Photoshop 3.0\0", 14))).Zeros(6), true},
        {0xED, ByteBuilder().Append(BytesOf(std::string_view("Photoshop 3.0\0", 14))).Zeros(5), false},  // 19 bytes
        {0xED, ByteBuilder().Text("Photoshop 3.0 ").Zeros(6), false},
        {0xE1, ByteBuilder().Append(BytesOf(std::string_view("Photoshop 3.0\0", 14))).Zeros(6), false},
    };
    for (const Case& c : cases) {
        TMemoryStream s(ByteBuilder().Segment(c.marker, c.data));
        TUserJPEGSegment other;
        other.LoadFromStream(s);
        EXPECT_EQ(other.IsAdobeApp13(), c.adobe) << c.data.size();
    }

    TMemoryStream parameterless({0xFF, 0xD0, 0xAA});
    segment.LoadFromStream(parameterless);
    EXPECT_EQ(segment.MarkerNum(), 0xD0);
    EXPECT_TRUE(segment.Empty());
}

TEST(JPEGSegments, WritesSegmentsWithinTheLengthLimit) {
    TMemoryStream out;
    TMemoryStream empty;
    WriteJPEGSegment(out, 0xE1, empty);
    EXPECT_EQ(out.Data(), (std::vector<uint8_t>{0xFF, 0xE1, 0x00, 0x02}));

    TMemoryStream data(BytesOf("abcdef"));
    data.SetPosition(2);
    TMemoryStream part;
    WriteJPEGSegment(part, 0xE2, data, 3);
    EXPECT_EQ(part.Data(), (std::vector<uint8_t>{0xFF, 0xE2, 0x00, 0x05, 'c', 'd', 'e'}));

    TMemoryStream largest(std::vector<uint8_t>(kMaxJPEGSegmentData, 7));
    TMemoryStream ok;
    WriteJPEGSegment(ok, 0xE1, largest);
    EXPECT_EQ(ok.GetSize(), kMaxJPEGSegmentData + 4);
    TMemoryStream tooLarge(std::vector<uint8_t>(kMaxJPEGSegmentData + 1, 7));
    TMemoryStream refused;
    EXPECT_THROW(WriteJPEGSegment(refused, 0xE1, tooLarge), EVeskExifException);
    EXPECT_EQ(refused.GetSize(), 0);

    TMemoryStream sof({8, 0x01, 0x2C, 0x02, 0x58, 3});
    EXPECT_EQ(JPEGSOFHeight(sof), 300);
    EXPECT_EQ(JPEGSOFWidth(sof), 600);
}

TEST(JPEGSegments, UpdateMovesAPP0FirstAndReplacesExifAndXMP) {
    const auto original = SampleJPEG();
    const std::vector<uint8_t> scanToEnd(original.end() - 34, original.end());
    auto app0 = BytesOf(std::string_view("JFIF\0\1\1", 7));

    struct Case {
        const char* name;
        std::unique_ptr<TBytesBlock> exif, xmp;
        std::vector<std::pair<uint8_t, std::vector<uint8_t>>> expected;
    };
    std::vector<Case> cases;
    cases.push_back({"no blocks: APP0 moves ahead", nullptr, nullptr,
                     {{0xE0, app0}, {0xE1, ExifPayload()}, {0xE1, XMPPayload()}}});
    cases.push_back({"empty Exif block removes the segment", std::make_unique<TBytesBlock>(std::vector<uint8_t>{}),
                     nullptr, {{0xE0, app0}, {0xE1, XMPPayload()}}});
    cases.push_back({"new Exif, XMP removed", std::make_unique<TBytesBlock>(std::vector<uint8_t>{'I', 'I', 42, 0}),
                     std::make_unique<TBytesBlock>(std::vector<uint8_t>{}),
                     {{0xE0, app0}, {0xE1, ExifPayload({'I', 'I', 42, 0})}}});
    for (Case& c : cases) {
        TMemoryStream in(original), out(std::vector<uint8_t>(100000, 0xAB));  // longer output is cut to size
        UpdateJPEGMetadata(in, out, c.exif.get(), c.xmp.get());
        auto segments = SegmentsOf(out.Data());
        ASSERT_GE(segments.size(), c.expected.size() + 3) << c.name;
        for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(segments[i], c.expected[i]) << c.name << " #" << i;
        EXPECT_EQ(segments[c.expected.size()].first, 0xDB) << c.name;
        const std::vector<uint8_t> tail(out.Data().end() - 34, out.Data().end());
        EXPECT_EQ(tail, scanToEnd) << c.name;
    }

    TMemoryStream notJPEG(BytesOf("GIF89a")), out;
    EXPECT_THROW(UpdateJPEGMetadata(notJPEG, out, nullptr, nullptr), EInvalidJPEGHeader);
}

TEST(JPEGSegments, UpdateLeavesASecondExifSegmentWhereItWas) {
    const std::vector<uint8_t> second = ExifPayload({'I', 'I', 42, 0, 8, 0, 0, 0});
    const std::vector<uint8_t> jpeg = ByteBuilder()
                                          .Bytes({0xFF, 0xD8})
                                          .Segment(0xE1, ExifPayload())
                                          .Segment(0xE2, {9})
                                          .Segment(0xE1, second)
                                          .Segment(0xDA, {1})
                                          .Bytes({0, 0xFF, 0xD9});
    TMemoryStream in(jpeg), out;
    TBytesBlock replacement({'M', 'M', 0, 42});
    UpdateJPEGMetadata(in, out, &replacement, nullptr);
    const auto segments = SegmentsOf(out.Data());
    ASSERT_EQ(segments.size(), 5u);
    EXPECT_EQ(segments[0].second, ExifPayload({'M', 'M', 0, 42}));
    EXPECT_EQ(segments[1].first, 0xE2);
    EXPECT_EQ(segments[2].second, second);
}

TEST(JPEGSegments, TextHelpers) {
    const uint8_t bytes[] = {0x00, 0x0F, 0xA0, 0xFF};
    EXPECT_EQ(BinToHexStr(bytes, 4), "000FA0FF");
    EXPECT_EQ(BinToHexStr(bytes, 0), "");
    EXPECT_EQ(UTF8BufferToString("caf\xC3\xA9", 5), "caf\xC3\xA9");
}

namespace {

using metadata::testing::TCountingStream;

// A photo as the metadata walk meets it: `comments` bytes of empty comment segments (one longer
// segment first, so that the Exif segment starts at 2 + `comments`), an Exif segment whose camera
// maker lies 40 KB into it, an XMP segment, the scan, and what follows the scan. `comments` is 0 or
// at least 4.
struct TWalkedPhoto {
    std::vector<uint8_t> bytes;
    int64_t exifAt = 0;
};
TWalkedPhoto WalkedPhoto(int64_t comments, size_t scanBytes = 16, const std::vector<uint8_t>& afterScan = {}) {
    metadata::testing::ExifBuilder exif;
    exif.main = {exif.Ascii(270, std::string(40000, 'd')), exif.Ascii(271, "Maker")};
    ByteBuilder b;
    b.Bytes({0xFF, 0xD8});
    const int64_t first = 4 + comments % 4 + (comments >= 8 ? 4 : 0);
    if (comments > 0) b.Segment(0xFE, std::vector<uint8_t>(static_cast<size_t>(first - 4), 'c'));
    for (int64_t i = first; i < comments; i += 4) b.Bytes({0xFF, 0xFE, 0x00, 0x02});
    TWalkedPhoto photo;
    photo.exifAt = static_cast<int64_t>(b.Size());
    b.Segment(0xE1, exif.App1Payload()).Segment(0xE1, XMPPayload());
    b.Segment(0xDA, {1, 2, 3}).Append(std::vector<uint8_t>(scanBytes, 0x5A)).Bytes({0xFF, 0xD9}).Append(afterScan);
    photo.bytes = b;
    return photo;
}

} // namespace

// The metadata walk that every listed file goes through reads its stream in blocks, not a byte at a
// time (a megabyte of empty comments is a few reads), finds its segments at their places wherever they
// fall against the blocks it reads, stops at the scan, and fails cleanly when the file is cut short.
TEST(JPEGSegments, TheMetadataWalkReadsInBlocksUpToTheScan) {
    struct Case {
        std::string name;
        std::vector<uint8_t> bytes;
        int64_t exifAt;  // -1: no Exif is found
        bool raises;
    };
    std::vector<Case> cases;
    const TWalkedPhoto flood = WalkedPhoto(1 << 20);
    cases.push_back({"a megabyte of empty comments", flood.bytes, flood.exifAt, false});
    for (int64_t shift = -6; shift <= 6; ++shift) {  // the segment's header on each side of a 64 KiB edge
        const TWalkedPhoto edge = WalkedPhoto(65536 - 2 + shift);
        cases.push_back({"Exif at 64 KiB " + std::to_string(shift), edge.bytes, edge.exifAt, false});
    }
    for (int64_t cut : {int64_t{40000}, flood.exifAt + 3, flood.exifAt + 30000}) {
        std::vector<uint8_t> bytes = flood.bytes;
        bytes.resize(static_cast<size_t>(cut));
        cases.push_back({"cut at " + std::to_string(cut), bytes, -1, true});
    }
    cases.push_back({"Exif only behind a long scan",
                     ByteBuilder().Bytes({0xFF, 0xD8}).Segment(0xDA, {1}).Append(std::vector<uint8_t>(4 << 20, 0x5A))
                         .Append(WalkedPhoto(0).bytes),
                     -1, false});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TCountingStream stream(c.bytes);
        TExifData exif;
        if (c.raises) {
            EXPECT_THROW(exif.LoadFromGraphic(stream), platform::EReadError);
            EXPECT_EQ(exif.CameraMake(), "");
            EXPECT_FALSE(exif.Modified());
            continue;
        }
        ASSERT_TRUE(exif.LoadFromGraphic(stream));
        EXPECT_EQ(exif.CameraMake(), c.exifAt < 0 ? "" : "Maker");
        EXPECT_EQ(exif.MetadataInSource().Contains(TJPEGMetaDataKind::mkXMP), c.exifAt >= 0);
        if (c.exifAt >= 0) EXPECT_EQ(exif.OffsetBase(), c.exifAt + 4 + 6);
        // far fewer reads than segments, and no more of the scan than a block
        EXPECT_LT(stream.reads, static_cast<int64_t>(c.bytes.size()) / 1024 + 16);
        EXPECT_LT(stream.bytesRead, 2 << 20);

        // the same walk over memory reports each segment at its place
        TMemoryStream memory(c.bytes);
        const auto seen = Walk(memory, JPEGMarkers({0xE1}));
        ASSERT_EQ(seen.size(), c.exifAt < 0 ? 0u : 2u);
        if (c.exifAt >= 0) EXPECT_EQ(seen[0].offset, c.exifAt);
    }
}
