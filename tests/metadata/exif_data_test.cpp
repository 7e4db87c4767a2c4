// The Exif data object: which block of a JPEG, PSD or TIFF file it loads, change tracking during a
// load, the properties with rules of their own, the value views, the maker-note classes, and how it
// answers damaged files.
#include "exif_fixture.h"
#include "metadata/exif_data.h"
#include "metadata/jpegsegments.h"
#include "platform/rtl/streams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace metadata {
namespace {

using namespace metadata::testing;

// The result of TryEncodeDateTime is dereferenced without a check, so the arguments must form a
// real date and time.
TDateTime At(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
    return *platform::TryEncodeDateTime({y, mo, d}, {h, mi, s, ms});
}

// The stream lives only for this call, so whatever a test reads from exif afterwards must already
// be held by the object itself.
bool Load(TExifData& exif, const std::vector<uint8_t>& bytes) {
    platform::TMemoryStream stream(bytes);
    return exif.LoadFromGraphic(stream);
}

// Wraps the block in a JPEG whose only metadata segment is an APP1 (0xE1), the marker that Exif
// and XMP share; the payload's own prefix tells them apart.
std::vector<uint8_t> Jpeg(const ExifBuilder& b) { return MakeJpeg({{0xE1, b.App1Payload()}}); }

std::vector<uint8_t> XmpPayload(std::string_view body) {
    ByteBuilder b;
    b.Text(kXMPHeader).Text("<?xpacket begin=''?>").Text(body);
    return b;
}

// A null block gives an empty string, so a search in the result simply fails instead of crashing.
// The position is set to 0 because an earlier reader may have left it elsewhere, and this read
// leaves it at the end.
std::string BlockText(const IMetadataBlockPtr& block) {
    if (!block) return {};
    TStream& data = block->Data();
    std::string text(static_cast<size_t>(data.GetSize()), '\0');
    data.SetPosition(0);
    data.ReadBuffer(text.data(), data.GetSize());
    return text;
}

// ---- what is loaded ---------------------------------------------------------------------------

TEST(ExifLoad, FirstExifSegmentWins) {
    ExifBuilder first, second;
    first.main = {first.Ascii(271, "First")};
    second.main = {second.Ascii(271, "Second")};
    TExifData exif;
    ASSERT_TRUE(Load(exif, MakeJpeg({{0xE0, BytesOf("JFIF")}, {0xE1, first.App1Payload()}, {0xE1, second.App1Payload()}})));
    EXPECT_EQ(exif.CameraMake(), "First");
    EXPECT_TRUE(exif.MetadataInSource().Contains(TJPEGMetaDataKind::mkExif));
    // the offset base is the file position of the Exif TIFF header: SOI, APP0 (8), APP1 marker+length+"Exif\0\0"
    EXPECT_EQ(exif.OffsetBase(), 2 + 8 + 4 + 6);
}

TEST(ExifLoad, XmpSegmentBeforeExifKeepsTheSegment) {
    ExifBuilder b;
    const std::string tagPacket = "<?xpacket begin=''?><x:xmpmeta>tag</x:xmpmeta>";
    // The same block carries its own XMP packet in tag 700, so the word "segment" or "tag" in the
    // loaded text shows which source was used.
    b.main = {b.Ascii(271, "Make"), ExifBuilder::Raw(700, 1, BytesOf(tagPacket))};
    const auto segment = XmpPayload("<x:xmpmeta>segment</x:xmpmeta>");

    TExifData before;
    ASSERT_TRUE(Load(before, MakeJpeg({{0xE1, segment}, {0xE1, b.App1Payload()}})));
    // The Exif block is read after the segment here, and its tag 700 must not overwrite the packet
    // that is already set.
    EXPECT_NE(BlockText(before.XMPPacket().DataToLazyLoad()).find("segment"), std::string::npos);
    EXPECT_TRUE(before.MetadataInSource().Contains(TJPEGMetaDataKind::mkXMP));
    // The position is that of the segment's marker, which directly follows the two-byte SOI.
    EXPECT_EQ(before.XMPSegmentPosition(), 2);

    // a segment after the Exif block replaces the tag's packet
    TExifData after;
    ASSERT_TRUE(Load(after, MakeJpeg({{0xE1, b.App1Payload()}, {0xE1, segment}})));
    EXPECT_NE(BlockText(after.XMPPacket().DataToLazyLoad()).find("segment"), std::string::npos);

    // without a segment the tag's packet is used
    TExifData tagOnly;
    ASSERT_TRUE(Load(tagOnly, Jpeg(b)));
    EXPECT_EQ(BlockText(tagOnly.XMPPacket().DataToLazyLoad()), tagPacket);
    // MetadataInSource records the JPEG segments found, so a packet that came from tag 700 is
    // usable without counting as mkXMP.
    EXPECT_FALSE(tagOnly.MetadataInSource().Contains(TJPEGMetaDataKind::mkXMP));
}

// The result of LoadFromGraphic says whether the format was recognised, not whether it held
// metadata: a JPEG or TIFF without Exif still gives true.
TEST(ExifLoad, WhatCountsAsAGraphic) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool result;
    } cases[] = {
        {"JPEG without metadata", MakeJpeg({{0xE0, BytesOf("JFIF")}}), true},
        {"PNG", ByteBuilder().Bytes({0x89, 'P', 'N', 'G', 13, 10, 26, 10}).Zeros(16), false},
        {"text", BytesOf("just some text, nothing else"), false},
        {"empty", {}, false},
        {"TIFF without Exif", ExifBuilder(TEndianness::SmallEndian).Build(), true},
    };
    for (const auto& c : cases) {
        TExifData exif;
        // Seeding a tag makes the Empty check meaningful, since a load that returned early without
        // clearing would leave "old" behind.
        exif[TExifSectionKind::esGeneral].SetStringValue(271, "old");
        EXPECT_EQ(Load(exif, c.bytes), c.result) << c.name;
        EXPECT_TRUE(exif.Empty()) << c.name;  // cleared in every case
        EXPECT_TRUE(exif.MetadataInSource().Empty()) << c.name;
    }
}

TEST(ExifLoad, BareBlockWithOrWithoutPrefix) {
    ExifBuilder b(TEndianness::SmallEndian);
    b.main = {b.Ascii(271, "Maker"), b.Shorts(274, {6})};
    b.exif = {b.Rationals(33437, {{28, 10}})};
    // The first form starts directly with the TIFF header, the second with "Exif\0\0" before it.
    // Value offsets count from the TIFF header, so the loader has to allow for the six extra
    // bytes.
    for (const auto& bytes : {b.Build(), b.App1Payload()}) {
        TExifData exif;
        platform::TMemoryStream stream(bytes);
        exif.LoadFromStream(stream);
        EXPECT_EQ(exif.CameraMake(), "Maker");
        EXPECT_EQ(exif.Orientation(), TTiffOrientation::toRightTop);
        EXPECT_EQ(exif.FNumber(), TTiffLongWordFraction(28, 10));
        EXPECT_EQ(exif.Endianness(), TEndianness::SmallEndian);
    }
}

TEST(ExifLoad, TiffSecondPageIsNoThumbnail) {
    ExifBuilder page(TEndianness::BigEndian);
    page.main = {page.Ascii(271, "Scanner"), page.Longs(256, {10}), page.Longs(273, {8})};
    // In a JPEG's Exif block the second directory describes the thumbnail, but in a TIFF file it
    // is simply the next page, so none of these tags may reach esThumbnail.
    page.second = {page.Longs(256, {10}), page.Longs(273, {8}), page.Longs(279, {1})};
    TExifData exif;
    ASSERT_TRUE(Load(exif, page.Build()));
    EXPECT_EQ(exif.CameraMake(), "Scanner");
    // in a TIFF file only the main-directory tags the Exif object manages are taken
    EXPECT_EQ(exif[TExifSectionKind::esGeneral].Find(256), nullptr);
    EXPECT_EQ(exif[TExifSectionKind::esThumbnail].Count(), 0);
}

TEST(ExifLoad, ExifThumbnailIsKept) {
    ExifBuilder b;
    const std::vector<uint8_t> jpeg{0xFF, 0xD8, 0xFF, 0xD9};
    b.main = {b.Ascii(271, "Maker")};
    // the thumbnail bytes follow the directories; their offset is known once the rest is laid out
    b.second = {b.Shorts(259, {6}), b.Longs(513, {0}), b.Longs(514, {4})};
    b.trailer = jpeg;
    // This first Build only measures the layout. The four JPEG bytes come last, so they start at
    // the total size less 4, counted from the TIFF header as Exif offsets are.
    const size_t thumbnailAt = b.Build().size() - jpeg.size();
    // A single long fits in the entry's four-byte value field, so replacing the 0 with the real
    // offset moves nothing and the measured position stays right.
    b.second[1] = b.Longs(513, {static_cast<uint32_t>(thumbnailAt)});
    TExifData exif;
    ASSERT_TRUE(Load(exif, Jpeg(b)));
    EXPECT_TRUE(exif.HasThumbnail());
    EXPECT_EQ(exif.ThumbnailData(), jpeg);
    // The three tags are 259, 513 and 514: the offset and length tags stay in the section beside
    // the extracted bytes.
    EXPECT_EQ(exif[TExifSectionKind::esThumbnail].Count(), 3);
}

TEST(ExifLoad, NewThumbnailUpdatesItsSizeTags) {
    TExifData exif;
    auto& thumbnail = exif[TExifSectionKind::esThumbnail];
    // a start-of-frame segment of 120 rows and 160 columns
    const auto jpeg = MakeJpeg({{0xC0, {8, 0, 120, 0, 160, 3}}});
    // With no size tag in the section yet, the image is stored and the section gains no 256.
    exif.SetThumbnail(jpeg);
    EXPECT_EQ(exif.ThumbnailData(), jpeg);
    EXPECT_EQ(thumbnail.Find(256), nullptr);  // size tags are refreshed, not added
    // The value 1 is deliberately wrong for this image, so the 160 expected below can only come
    // from the frame header.
    thumbnail.SetWordValue(256, 0, 1);
    exif.SetThumbnail(jpeg);
    EXPECT_EQ(thumbnail.GetWordValue(256, 0), TWordTagValue(160));
    // Tag 257 was not set by the test, yet it is written too once 256 is present: width and height
    // are refreshed as a pair.
    EXPECT_EQ(thumbnail.GetWordValue(257, 0), TWordTagValue(120));
    EXPECT_THROW(exif.SetThumbnail(BytesOf("not a JPEG")), EInvalidJPEGHeader);
    // Empty data is accepted and removes the thumbnail, whereas non-empty data that is not a JPEG
    // throws.
    exif.SetThumbnail({});
    EXPECT_FALSE(exif.HasThumbnail());
}

TEST(ExifLoad, PsdResourceBlocks) {
    ExifBuilder b;
    b.main = {b.Ascii(272, "Model")};
    const auto exifBlock = b.Build();
    // Builds one image resource: signature, type, an empty name padded to two bytes, the data
    // length and the data.
    auto resource = [](uint16_t type, const std::vector<uint8_t>& data) {
        ByteBuilder r;
        r.Text("8BIM").Word(type).Bytes({0, 0}).Long(static_cast<uint32_t>(data.size())).Append(data);
        // Resource data is padded to an even length, but the length field holds the unpadded size.
        // A reader that skips only the stated size would miss the next "8BIM" by one byte.
        if (data.size() & 1) r.Zeros(1);
        return std::vector<uint8_t>(r);
    };
    ByteBuilder resources;
    // The first resource has 5 data bytes and so gets a pad byte, which the loader must step over
    // to find the Exif resource. That one holds the bare TIFF block, without the "Exif\0\0"
    // prefix.
    resources.Append(resource(1028, {0x1C, 2, 0, 0, 0})).Append(resource(1058, exifBlock));
    ByteBuilder psd;
    // This is the 26-byte PSD header followed by a zero length for the colour-mode data, so the
    // resource section's length comes next.
    psd.Text("8BPS").Word(1).Zeros(6).Word(3).Long(1).Long(1).Word(8).Word(3).Long(0);
    psd.Long(static_cast<uint32_t>(resources.Size())).Append(resources).Long(0);
    TExifData exif;
    ASSERT_TRUE(Load(exif, psd));
    EXPECT_EQ(exif.CameraModel(), "Model");
    EXPECT_TRUE(exif.MetadataInSource().Contains(TJPEGMetaDataKind::mkExif));
}

TEST(ExifLoad, LoadRaisesNoChangeAndEndsUnmodified) {
    ExifBuilder b;
    b.main = {b.Ascii(271, "Maker")};
    TExifData exif;
    int changes = 0;
    // The handler is installed before the load, so an event raised while tags are being added
    // would be counted.
    exif.SetOnChange([&](TCustomExifData&) { ++changes; });
    ASSERT_TRUE(Load(exif, Jpeg(b)));
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(exif.Modified());

    // edits inside one update make one event
    exif.BeginUpdate();
    exif[TExifSectionKind::esGeneral].SetStringValue(271, "A");
    exif[TExifSectionKind::esGeneral].SetStringValue(272, "B");
    // The events are held back until EndUpdate, which then raises a single one for both edits.
    EXPECT_EQ(changes, 0);
    exif.EndUpdate();
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(exif.Modified());
}

TEST(ExifLoad, DestroyingRaisesNoEvent) {
    // The counter is declared outside the inner block because the handler refers to it while exif
    // is being destroyed at that block's end.
    int changes = 0;
    {
        ExifBuilder b;
        b.main = {b.Ascii(271, "Maker")};
        // The explicit length of 6 is needed: built from the literal alone, the view would stop at
        // the first zero and be empty.
        b.exif = {b.Raw(37500, 7, BytesOf(std::string_view("\0\0\0\0\0\0", 6)))};
        TExifData exif;
        ASSERT_TRUE(Load(exif, Jpeg(b)));
        // Set only after the load, so that destruction is the one thing left that could raise an
        // event.
        exif.SetOnChange([&](TCustomExifData&) { ++changes; });
    }
    EXPECT_EQ(changes, 0);
}

TEST(ExifLoad, LoadFromJPEGRefusesOtherData) {
    TExifData exif;
    // The data is a valid bare TIFF block, so the refusal is about the container and not about
    // damage.
    platform::TMemoryStream stream(ExifBuilder().Build());
    EXPECT_THROW(exif.LoadFromJPEG(stream), EInvalidJPEGHeader);
    // Failing to open a path raises an exception; the false result is kept for files that open but
    // are not a known format.
    EXPECT_THROW(exif.LoadFromGraphic("/nonexistent/folder/photo.jpg"), platform::EFOpenError);
}

// Damaged files raise the library's exceptions or load what they can; they never crash or hang.
// Every directory (main, Exif, GPS, second) holds `count` unknown tags that all declare the same
// `valueSize` bytes at the end of the block; the main directory starts with the camera's make.
ExifBuilder SharedValueExif(uint16_t count, uint32_t valueSize) {
    ExifBuilder b(TEndianness::SmallEndian);
    // Each call empties the four directories before refilling them, so the second call replaces
    // the placeholder entries instead of adding to them.
    auto fill = [&](uint32_t valueAt) {
        for (auto* dir : {&b.main, &b.exif, &b.gps, &b.second}) {
            *dir = {};
            if (dir == &b.main) dir->push_back(b.Ascii(271, "Maker"));
            // Each entry declares valueSize bytes of type 7. As that is more than four, its value
            // field holds an offset, written in the block's byte order.
            for (uint16_t i = 0; i < count; ++i)
                dir->push_back({uint16_t(50000 + i), 7, valueSize, ByteBuilder(b.Order()).Long(valueAt)});
        }
    };
    fill(0);
    fill(static_cast<uint32_t>(b.Build().size()));  // the offsets take no more room than the placeholder
    // The trailer must be filled after the offsets are measured: the size of the block without it
    // is exactly where it starts. Assigned earlier, it would be counted too and every offset would
    // point past the value.
    b.trailer.assign(valueSize, 0x55);
    return b;
}

// A block whose tags all declare one large value is read with about the memory the block takes,
// not the value once for every tag, from a TIFF file and from a JPEG's Exif segment.
TEST(ExifLoad, TagsSharingOneValueAreNotEachReadInFull) {
    // The four directories name the 50,000-byte value 400 times in all, which is 20,000,000 bytes
    // if each tag keeps a copy, while the block itself takes about 55,000. It has to stay below 64
    // KB, because a JPEG segment's length is a 16-bit number.
    const ExifBuilder b = SharedValueExif(100, 50000);
    for (bool jpeg : {false, true}) {
        SCOPED_TRACE(jpeg ? "JPEG" : "TIFF");
        const std::vector<uint8_t> file = jpeg ? Jpeg(b) : b.Build();
        TExifData exif;
        ASSERT_TRUE(Load(exif, file));
        // Adds up what the tags of all six sections hold, so a copy kept in any one of them
        // counts.
        int64_t held = 0;
        for (auto kind : {TExifSectionKind::esGeneral, TExifSectionKind::esDetails, TExifSectionKind::esInterop,
                          TExifSectionKind::esGPS, TExifSectionKind::esThumbnail, TExifSectionKind::esMakerNote}) {
            const TExifSection& section = exif.Sections(kind);
            for (int i = 0; i < section.Count(); ++i) held += section[i]->DataSize();
        }
        // Shows that the limit below is not met by loading nothing at all.
        EXPECT_EQ(exif.CameraMake(), "Maker");
        // With a file of about 55,000 bytes the limit is near 220,000, enough for roughly four
        // full values but far from 400.
        EXPECT_LE(held, 4 * static_cast<int64_t>(file.size()));
    }
}

// A directory holding a tag twice gives the one of the tag's type (text for Software), else the
// first; the save writes that one, in a TIFF file as in a JPEG file.
TEST(ExifLoad, OfATagStoredTwiceTheOneOfItsTypeIsRead) {
    ExifBuilder b;
    // These fields are put into other builders below. That works because all of them use the
    // default byte order, in which the number is encoded here.
    const TiffField number = b.Shorts(305, {3}), text = b.Ascii(305, "Scanner 3.03"), other = b.Ascii(305, "Other");
    struct Case {
        const char* name;
        std::vector<TiffField> fields;
        const char* software;
    } cases[] = {
        {"number first", {number, text}, "Scanner 3.03"},
        {"text first", {text, number}, "Scanner 3.03"},
        {"two texts", {text, other}, "Scanner 3.03"},
        {"text after two numbers", {number, number, text, other}, "Scanner 3.03"},
        {"text between numbers", {number, text, number, other}, "Scanner 3.03"},
    };
    for (const Case& c : cases) {
        for (bool jpeg : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (jpeg ? ", JPEG" : ", TIFF"));
            ExifBuilder source;
            source.main = c.fields;
            // The make is appended after the 305 entries although its number is lower, so the
            // directory is not in ascending order and the loader must cope with that too.
            source.main.push_back(source.Ascii(271, "Maker"));
            TExifData exif;
            ASSERT_TRUE(Load(exif, jpeg ? Jpeg(source) : source.Build()));
            EXPECT_EQ(exif.Sections(TExifSectionKind::esGeneral).GetStringValue(305), c.software);
            // The edit touches another tag, so the 305 that gets saved is the one chosen by the
            // load and not one assigned here.
            exif.Sections(TExifSectionKind::esGeneral).SetStringValue(271, "Other maker");
            platform::TMemoryStream saved;
            exif.SaveToStream(saved);
            // Writing leaves the position at the end, so the stream must be rewound before it can
            // be loaded.
            saved.SetPosition(0);
            TExifData again;
            again.LoadFromStream(saved);
            // The reloaded object sees only what was saved, so this fails if the save wrote the
            // number or the second text instead.
            EXPECT_EQ(again.Sections(TExifSectionKind::esGeneral).GetStringValue(305), c.software);
        }
    }
}

TEST(ExifLoad, DamagedInput) {
    ExifBuilder good;
    good.main = {good.Ascii(271, "Maker")};
    good.exif = {good.Rationals(33437, {{4, 1}})};
    const auto block = good.App1Payload();

    // The first 20 bytes are SOI (2), marker and length (4), "Exif\0\0" (6) and the TIFF header
    // (8), so the segment ends just before its main directory while its length still promises
    // more.
    std::vector<uint8_t> truncatedSegment = MakeJpeg({{0xE1, block}});
    truncatedSegment.resize(20);

    // main directory whose next-IFD offset points back at itself, and an Exif pointer to the main directory
    ExifBuilder loop(TEndianness::SmallEndian);
    // The main directory sits at offset 8, right after the TIFF header, so this Exif pointer leads
    // back to the directory that contains it.
    loop.main = {loop.Ascii(271, "Loop"), loop.Longs(34665, {8})};
    auto loopBytes = loop.Build();
    // The next-directory field follows the two-byte count and two 12-byte entries, at byte 34. The
    // block is little-endian, so setting its first byte gives the offset 8; adding an entry to the
    // main directory would shift this index.
    loopBytes[8 + 2 + 2 * 12] = 8;  // next directory: back to 8

    auto manyBytes = good.Build();
    // Byte 9 is the low byte of the big-endian entry count. The real entries come first, so the
    // make is still found before the data runs out.
    manyBytes[9] = 100;  // 100 entries where there is room for a few

    ExifBuilder hugeCount;
    hugeCount.main = {hugeCount.Ascii(271, "Count")};
    auto hugeBytes = hugeCount.Build();
    hugeBytes[8] = 0xFF;  // 65280+ entries in a tiny stream
    // Together the two bytes make a count of 0xFFF0, or 65,520 entries.
    hugeBytes[9] = 0xF0;

    ExifBuilder farValue;
    // Three longs take 12 bytes and cannot sit in the entry, so its value field is an offset that
    // can be damaged. The model after it must still load.
    farValue.main = {farValue.Longs(271, {1, 2, 3}), farValue.Ascii(272, "Model")};
    auto farBytes = farValue.Build();
    // Byte 18 is the top byte of the first entry's value field: 8 for the header, 2 for the count
    // and 8 for the entry's tag, type and element count.
    farBytes[8 + 2 + 8] = 0x7F;  // value offset far beyond the end

    ByteBuilder badHeader;
    // The directory offset lies only 16 below the 32-bit limit, so a bounds check that adds to it
    // in 32 bits could wrap round to a small number and accept it.
    badHeader.Text(std::string_view("Exif\0\0", 6)).Text("MM").Word(42).Long(0xFFFFFFF0);

    // For rows with raises set, the make and model are not compared, since the exception leaves
    // open how much had been read.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool raises;
        std::string make, model;
    } cases[] = {
        {"segment cut short", truncatedSegment, true, "", ""},
        {"directory chain loops back", loopBytes, false, "Loop", ""},
        {"entry count beyond the data", MakeJpeg({{0xE1, ByteBuilder().Text(std::string_view("Exif\0\0", 6)).Append(manyBytes)}}),
         false, "Maker", ""},
        {"huge entry count", MakeJpeg({{0xE1, ByteBuilder().Text(std::string_view("Exif\0\0", 6)).Append(hugeBytes)}}),
         false, "Count", ""},
        {"value outside the block", MakeJpeg({{0xE1, ByteBuilder().Text(std::string_view("Exif\0\0", 6)).Append(farBytes)}}),
         false, "", "Model"},
        {"first directory far away", MakeJpeg({{0xE1, badHeader}}), false, "", ""},
    };
    for (const auto& c : cases) {
        TExifData exif;
        // Either of the two exception types is an accepted answer to damage. Any other type is not
        // caught here and fails the test, as does an accepted one in a row that should load.
        try {
            Load(exif, c.bytes);
            EXPECT_FALSE(c.raises) << c.name;
        } catch (const EVeskExifException&) {
            EXPECT_TRUE(c.raises) << c.name;
        } catch (const platform::EReadError&) {
            EXPECT_TRUE(c.raises) << c.name;
        }
        // This holds for the rows that throw as well: an interrupted load must not leave the
        // object marked as changed.
        EXPECT_FALSE(exif.Modified()) << c.name;
        if (!c.raises) {
            EXPECT_EQ(exif.CameraMake(), c.make) << c.name;
            EXPECT_EQ(exif.CameraModel(), c.model) << c.name;
        }
    }
}

// ---- properties -------------------------------------------------------------------------------

TEST(ExifProperties, EnumerationsInAndOutOfRange) {
    TExifData exif;
    auto& details = exif[TExifSectionKind::esDetails];
    auto& general = exif[TExifSectionKind::esGeneral];
    // The value 65535 lies far from the other accepted values but is valid for this tag, so the
    // range check cannot be a plain upper bound.
    details.SetWordValue(40961, 0, 65535);
    EXPECT_EQ(exif.ColorSpace(), 65535);
    details.SetWordValue(40961, 0, 3);
    // An out-of-range colour space reads as 0, whereas an out-of-range contrast and an absent
    // exposure program read as -1.
    EXPECT_EQ(exif.ColorSpace(), 0);
    details.SetWordValue(41992, 0, 256);
    EXPECT_EQ(exif.Contrast(), -1);
    EXPECT_EQ(exif.ExposureProgram(), -1);  // absent
    // TIFF orientations run from 1 to 8, so 9 is the first value above the range.
    general.SetWordValue(274, 0, 9);
    EXPECT_EQ(exif.Orientation(), TTiffOrientation::toUndefined);
    general.SetWordValue(18246, 0, 4);
    EXPECT_EQ(exif.UserRating(), TWindowsStarRating::urFourStars);

    // Turning the check off makes the same stored tags read back as they are, which shows that the
    // earlier reads replaced only the result and did not rewrite the tags.
    exif.SetEnsureEnumsInRange(false);
    EXPECT_EQ(exif.ColorSpace(), 3);
    EXPECT_EQ(exif.Contrast(), 256);
    EXPECT_EQ(static_cast<int>(exif.Orientation()), 9);

    auto& gps = exif[TExifSectionKind::esGPS];
    // A missing tag needs a value of its own here, because the stored number 0 already means above
    // sea level.
    EXPECT_EQ(exif.GPSAltitudeRef(), TGPSAltitudeRef::alTagMissing);
    gps.SetByteValue(5, 0, 0);
    EXPECT_EQ(exif.GPSAltitudeRef(), TGPSAltitudeRef::alAboveSeaLevel);
    gps.SetByteValue(5, 0, 1);
    EXPECT_EQ(exif.GPSAltitudeRef(), TGPSAltitudeRef::alBelowSeaLevel);
    // The reference letters are matched without regard to case.
    gps.SetStringValue(12, "n");
    EXPECT_EQ(exif.GPSSpeedRef(), TGPSSpeedRef::srKnots);
    gps.SetStringValue(9, "X");
    // The range check is still switched off at this point, yet an unknown letter reads as missing:
    // letters have no raw number to pass through.
    EXPECT_EQ(exif.GPSStatus(), TGPSStatus::stMissingOrInvalid);
    gps.SetStringValue(25, "m");
    EXPECT_EQ(exif.GPSDestDistanceRef(), TGPSDistanceRef::dsMiles);
}

TEST(ExifProperties, SubjectLocationAndShutterSpeed) {
    TExifData exif;
    auto& details = exif[TExifSectionKind::esDetails];
    EXPECT_EQ(exif.SubjectLocation(), (TSmallPoint{-1, -1}));
    details.SetWordValue(41492, 0, 100);
    EXPECT_EQ(exif.SubjectLocation(), (TSmallPoint{-1, -1}));  // one value is no point
    details.SetWordValue(41492, 1, 200);
    EXPECT_EQ(exif.SubjectLocation(), (TSmallPoint{100, 200}));

    // An absent tag gives 0, which no stored exposure value yields.
    EXPECT_EQ(exif.ShutterSpeedInMSecs(), 0);
    details.SetSignedFractionValue(37377, 0, {6, 1});
    // The tag holds a base-2 logarithm, so the time is 1000 / 2^value milliseconds: 1000 / 64 =
    // 15.625 for 6.
    EXPECT_DOUBLE_EQ(exif.ShutterSpeedInMSecs(), 15.625);
    // Exposures longer than a second have negative values, hence the signed fraction: 1000 / 2^-1
    // = 2000.
    details.SetSignedFractionValue(37377, 0, {-1, 1});
    EXPECT_DOUBLE_EQ(exif.ShutterSpeedInMSecs(), 2000);
    EXPECT_EQ(exif.ShutterSpeedValue(), TTiffLongIntFraction(-1, 1));
}

TEST(ExifProperties, PixelSizeShortOrLong) {
    TExifData exif;
    auto& details = exif[TExifSectionKind::esDetails];
    EXPECT_TRUE(exif.ExifImageWidth().MissingOrInvalid());
    EXPECT_EQ(exif.ExifImageWidth().ToString(), "");
    details.SetWordValue(40962, 0, 640);
    // 70000 is above 65535 and so needs the 32-bit type, while the width is stored in 16 bits;
    // both are read through the same kind of value.
    details.SetLongWordValue(40963, 0, 70000);
    EXPECT_EQ(exif.ExifImageWidth(), TLongWordTagValue(640));
    EXPECT_EQ(exif.ExifImageHeight().ToString(), "70000");
    details.SetFractionValue(40962, 0, {1, 1});  // the wrong type reads as missing
    EXPECT_TRUE(exif.ExifImageWidth().MissingOrInvalid());
}

TEST(ExifProperties, CommentsFromTheirTags) {
    for (TEndianness order : {TEndianness::BigEndian, TEndianness::SmallEndian}) {
        ExifBuilder b(order);
        ByteBuilder unicode(order);
        // The tag starts with an eight-byte character code. The explicit length keeps its closing
        // zero, without which the text would start one byte early.
        unicode.Text(std::string_view("UNICODE\0", 8));
        // Each UTF-16 unit is written in the builder's byte order, so a reader that assumed one
        // fixed order would get one of the two rounds wrong.
        for (char16_t c : std::u16string(u"Grüße  ")) unicode.Word(c);
        unicode.Zeros(2);
        b.exif = {ExifBuilder::Raw(37510, 7, unicode)};
        TExifData exif;
        ASSERT_TRUE(Load(exif, Jpeg(b)));
        // the UTF-16 text is in the byte order of its block; trailing blanks and zeros are dropped
        EXPECT_EQ(exif.Comments(), "Grüße") << (order == TEndianness::BigEndian ? "MM" : "II");
    }
    TExifData exif;
    auto& details = exif[TExifSectionKind::esDetails];
    const auto ascii = BytesOf(std::string_view("ASCII\0\0\0hello \0", 15));
    // The 15 bytes are the eight-byte code, "hello", a blank and a zero, and the last two are
    // trimmed from the result.
    details.AddOrUpdate(37510, TTiffDataType::tdUndefined, 15, ascii.data());
    EXPECT_EQ(exif.Comments(), "hello");
    const auto other = BytesOf(std::string_view("JIS\0\0\0\0\0hello", 13));
    details.AddOrUpdate(37510, TTiffDataType::tdUndefined, 13, other.data());
    // The bytes after the code are plain letters, but a code other than the handled ones gives no
    // text rather than a guess.
    EXPECT_EQ(exif.Comments(), "");
    exif[TExifSectionKind::esGeneral].SetWindowsStringValue(40092, "windows");
    // The comment tag with the JIS code is still present; the text now comes from 40092.
    EXPECT_EQ(exif.Comments(), "windows");
}

TEST(ExifProperties, AuthorKeywordsAndFocalLength) {
    TExifData exif;
    auto& general = exif[TExifSectionKind::esGeneral];
    general.SetStringValue(315, "Artist");
    EXPECT_EQ(exif.Author(), "Artist");
    general.SetWindowsStringValue(40093, "Wide");
    // Tag 315 still holds "Artist", so 40093 takes precedence when both are present.
    EXPECT_EQ(exif.Author(), "Wide");

    // Without the tag the list has one empty string, so callers cannot use an empty list as the
    // sign of no keywords.
    EXPECT_EQ(exif.GetKeywords(), (std::vector<std::string>{""}));
    general.SetWindowsStringValue(40094, "a;b c;");
    // Only the semicolon separates: the blank inside "b c" stays, and the closing semicolon yields
    // an empty last item.
    EXPECT_EQ(exif.GetKeywords(), (std::vector<std::string>{"a", "b c", ""}));
    exif.SetKeywords({"one", "two"});
    EXPECT_EQ(exif.Keywords(), "one;two");

    auto& details = exif[TExifSectionKind::esDetails];
    details.SetFractionValue(37386, 0, {50, 1});
    details.SetWordValue(40962, 0, 4000);
    details.SetWordValue(40963, 0, 3000);
    details.SetWordValue(41488, 0, 2);
    details.SetFractionValue(41486, 0, {3200, 1});
    EXPECT_TRUE(exif.FocalLengthIn35mmFilm().MissingOrInvalid());  // Y resolution missing
    details.SetFractionValue(41487, 0, {3200, 1});
    // 4000 and 3000 pixels at 3200 per inch make a sensor of 1.25 by 0.9375 inches, 39.69 mm
    // across the diagonal. A 35 mm frame measures 43.27 mm, and 50 × 43.27 / 39.69 is 54.5, which
    // matches 54 with the fraction dropped.
    EXPECT_EQ(exif.FocalLengthIn35mmFilm(), TWordTagValue(54));
    // A stored value wins over the calculated one, although everything for the calculation is
    // still there.
    details.SetWordValue(41989, 0, 75);
    EXPECT_EQ(exif.FocalLengthIn35mmFilm(), TWordTagValue(75));
}

TEST(ExifProperties, GPSDateTimeTakesTheDayFromDateTime) {
    TExifData exif;
    auto& gps = exif[TExifSectionKind::esGPS];
    gps.SetFractionValue(7, 0, {13, 1});
    gps.SetFractionValue(7, 1, {30, 1});
    // 455/10 is 45.5 seconds; the result expected below has 45 and no milliseconds, so the
    // fraction is dropped.
    gps.SetFractionValue(7, 2, {455, 10});
    // A time of day without a date from any tag is not enough for a value.
    EXPECT_TRUE(exif.GPSDateTimeUTC().MissingOrInvalid());
    // Only the day of this tag is used. Its time, 23:59:59, must not show up in the result.
    exif[TExifSectionKind::esGeneral].SetStringValue(306, "2010:04:05 23:59:59");
    EXPECT_EQ(exif.GPSDateTimeUTC(), TDateTimeTagValue(At(2010, 4, 5, 13, 30, 45)));
    // The GPS date has dashes instead of colons and takes precedence over the day from tag 306.
    gps.SetStringValue(29, "2011-06-07");
    EXPECT_EQ(exif.GPSDateTimeUTC(), TDateTimeTagValue(At(2011, 6, 7, 13, 30, 45)));
    gps.SetFractionValue(7, 0, {25, 1});  // no valid time: the date alone
    EXPECT_EQ(exif.GPSDateTimeUTC(), TDateTimeTagValue(At(2011, 6, 7, 0, 0, 0)));
}

// ---- value views ------------------------------------------------------------------------------

TEST(ExifViews, FlashVersionsResolutionAndISO) {
    TExifData exif;
    auto& details = exif[TExifSectionKind::esDetails];
    // 0x19 is binary 11001: bit 0 is set for fired, bits 1 and 2 are 0 for no strobe detection,
    // bits 3 and 4 are both set for auto mode, and bit 5 is clear, which means a flash is present.
    details.SetWordValue(37385, 0, 0x0019);
    EXPECT_TRUE(exif.Flash().Fired());
    EXPECT_EQ(exif.Flash().Mode(), TExifFlashMode::efAuto);
    EXPECT_EQ(exif.Flash().StrobeLight(), TExifStrobeLight::esNoDetectionFunction);
    EXPECT_TRUE(exif.Flash().Present());
    // Setting all bits to zero removes the tag instead of storing a 0.
    exif.Flash().SetBitSet(0);
    EXPECT_EQ(details.Find(37385), nullptr);

    // The version is four digits as text: "02" is the major number, then one digit each for minor
    // and release.
    const auto version = BytesOf("0221");
    details.AddOrUpdate(36864, TTiffDataType::tdUndefined, 4, version.data());
    EXPECT_EQ(exif.ExifVersion().Major(), 2);
    EXPECT_EQ(exif.ExifVersion().Minor(), 2);
    EXPECT_EQ(exif.ExifVersion().Release(), 1);
    EXPECT_EQ(exif.ExifVersion().AsString(), "2.21");
    exif.ExifVersion().SetAsString("2.3");
    // A release that the text leaves out becomes 0, so "2.3" is stored as "0230".
    EXPECT_EQ(exif.ExifVersion().Release(), 0);
    EXPECT_EQ(details.Find(36864)->Bytes(), BytesOf("0230"));

    // Unlike the Exif version, this one holds plain byte values and not digit characters.
    const uint8_t gpsVersion[] = {2, 2, 0, 0};
    exif[TExifSectionKind::esGPS].AddOrUpdate(0, TTiffDataType::tdByte, 4, gpsVersion);
    EXPECT_EQ(exif.GPSVersion().Major(), 2);
    EXPECT_EQ(exif.GPSVersion().Minor(), 2);

    auto& general = exif[TExifSectionKind::esGeneral];
    EXPECT_EQ(exif.Resolution().ToString(), "");
    general.SetFractionValue(282, 0, {72, 1});
    general.SetFractionValue(283, 0, {72, 1});
    general.SetWordValue(296, 0, 2);
    EXPECT_EQ(exif.Resolution().ToString(), "72\" x 72\"");

    details.SetByteValue(34855, 0, 100);  // not 16-bit: missing
    EXPECT_EQ(exif.ISOSpeedRatings().Count(), 0);
    // Reading past the end of the list gives 0, while writing past it throws, as the last line of
    // this test shows.
    EXPECT_EQ(exif.ISOSpeedRatings().Items(0), 0);
    EXPECT_EQ(exif.ISOSpeedRatings().AsString(), "");
    // Takes the byte-typed tag away, so the assignment below starts from no list at all.
    details.Remove(34855);
    exif.ISOSpeedRatings().SetAsString("100,200");
    EXPECT_EQ(exif.ISOSpeedRatings().Count(), 2);
    EXPECT_EQ(exif.ISOSpeedRatings().Items(1), 200);
    // The list has two items, so index 2 is already one past the end.
    EXPECT_THROW(exif.ISOSpeedRatings().SetItems(2, 1), platform::EListError);
}

TEST(ExifViews, GPSCoordinates) {
    TExifData exif;
    exif.GPSLatitude().Assign({51, 1}, {30, 1}, {15, 1}, TGPSLatitudeRef::ltNorth);
    EXPECT_EQ(exif.GPSLatitude().AsString(), "51,30,15N");
    EXPECT_EQ(exif.GPSLatitude().DirectionRef(), TGPSLatitudeRef::ltNorth);
    // 61/2 is 30.5 minutes, and the empty fraction stands for no seconds. They are then left out
    // of the text and of the tag, which has two elements instead of three.
    exif.GPSLatitude().Assign({51, 1}, {61, 2}, {}, TGPSLatitudeRef::ltNorth);
    EXPECT_EQ(exif.GPSLatitude().AsString(), "51,30.5N");
    EXPECT_EQ(exif[TExifSectionKind::esGPS].Find(2)->ElementCount(), 2);
    // Only the reference is stored, so the direction can be read while the coordinate itself still
    // counts as missing.
    exif[TExifSectionKind::esGPS].SetStringValue(3, "w");
    EXPECT_EQ(exif.GPSLongitude().DirectionRef(), TGPSLongitudeRef::lnWest);
    EXPECT_TRUE(exif.GPSLongitude().MissingOrInvalid());
}

// ---- maker notes ------------------------------------------------------------------------------

// A little maker-note directory of `tags` short values at `headerSize` bytes into the data.
std::vector<uint8_t> NoteDirectory(TEndianness order, std::string_view header, int tags) {
    ByteBuilder b(order);
    // The header is written as raw text, zeros included, and the entry count follows at once, so
    // the directory starts at the header's length.
    b.Text(header).Word(static_cast<uint16_t>(tags));
    for (int i = 0; i < tags; ++i) b.Entry(static_cast<uint16_t>(i + 1), 3, 1, 0);
    // the short values sit in the first two bytes of the value field
    return b.Long(0);
}

// An empty model means that no model tag is written. The type is compared by address, as each
// class has one info object.
struct NoteCase {
    const char* name;
    const char* make;
    const char* model;
    TEndianness blockOrder;
    std::vector<uint8_t> note;
    const TExifMakerNoteClassInfo* type;
    TEndianness noteOrder;
    int tags;
};

TEST(ExifMakerNote, ClassByMakeAndHeader) {
    const auto big = TEndianness::BigEndian, little = TEndianness::SmallEndian;
    // The 18 bytes are "Nikon\0", four version bytes and a TIFF header of the note's own at byte
    // 10. That header's directory offset of 8 counts from itself, so the directory starts at 18,
    // right after the text.
    std::vector<uint8_t> nikon3 = NoteDirectory(little, std::string_view("Nikon\0\2\0\0\0II*\0\x08\0\0\0", 18), 3);
    // Where noteOrder differs from blockOrder, the row shows that the note's byte order was not
    // simply taken over from the surrounding block.
    NoteCase cases[] = {
        {"Canon is little-endian in a big-endian block", "Canon", "", big, NoteDirectory(little, "", 3),
         &TCanonMakerNote::Class, little, 3},
        {"Canon with more words is headerless", "Canon Inc", "", little, NoteDirectory(little, "", 3),
         &THeaderlessMakerNote::Class, little, 3},
        {"NIKON and more words, headerless", "NIKON CORPORATION", "", big, NoteDirectory(big, "", 4),
         &TNikonType2MakerNote::Class, big, 4},
        {"Nikon type 3 whatever the make, II", "Other", "", big, nikon3, &TNikonType3MakerNote::Class, little, 3},
        {"Sony DSLR-A100 is big-endian", "SONY", "DSLR-A100", little,
         NoteDirectory(big, std::string_view("SONY DSC \0\0\0", 12), 3), &TSonyMakerNote::Class, big, 3},
        {"other Sony notes are little-endian", "SONY", "DSC-X", big,
         NoteDirectory(little, std::string_view("SONY DSC \0\0\0", 12), 3), &TSonyMakerNote::Class, little, 3},
        {"Panasonic", "Panasonic", "", big, NoteDirectory(little, std::string_view("Panasonic\0\0\0", 12), 3),
         &TPanasonicMakerNote::Class, little, 3},
        // Classes registered later are tested first: a header of its own beats the make.
        {"Nikon type 3 header under a NIKON make", "NIKON CORPORATION", "", big, nikon3,
         &TNikonType3MakerNote::Class, little, 3},
        {"Nikon type 1 header under a NIKON make", "NIKON", "", big,
         NoteDirectory(big, std::string_view("Nikon\0\1\0", 8), 3), &TNikonType1MakerNote::Class, big, 3},
        {"Pentax header under a Canon make", "Canon", "", big, NoteDirectory(big, std::string_view("AOC\0", 4), 3),
         &TPentaxMakerNote::Class, big, 3},
        {"block order fails, the other order parses", "Unknown", "", big, NoteDirectory(little, "", 2),
         &THeaderlessMakerNote::Class, little, 2},
        {"nothing parses: unrecognized", "Unknown", "", big, BytesOf("not a directory at all"),
         &TUnrecognizedMakerNote::Class, big, 0},
    };
    for (const auto& c : cases) {
        ExifBuilder b(c.blockOrder);
        b.main = {b.Ascii(271, c.make)};
        if (*c.model) b.main.push_back(b.Ascii(272, c.model));
        b.exif = {ExifBuilder::Raw(37500, 7, c.note)};
        TExifData exif;
        ASSERT_TRUE(Load(exif, Jpeg(b))) << c.name;
        // This also holds for the unrecognized note: it asks for the tag, not for a successful
        // parse.
        EXPECT_TRUE(exif.HasMakerNote()) << c.name;
        TExifSection& note = exif[TExifSectionKind::esMakerNote];
        EXPECT_EQ(exif.MakerNoteType(), c.type) << c.name << ": " << exif.MakerNoteType()->Name;
        EXPECT_EQ(note.Count(), c.tags) << c.name;
        // A note that was not parsed has no byte order worth checking.
        if (c.tags) {
            EXPECT_EQ(exif.MakerNote().Endianness(), c.noteOrder) << c.name;
        }
    }
}

// The class a Canon or an unknown camera's note is given while the registry holds what the test
// registered; the registry is put back afterwards.
TEST(ExifMakerNote, RegistrationOrderDecides) {
    // The registry is shared by the whole process. The copy is taken when the object is created
    // and put back by its destructor, so later tests see the usual classes even if this one stops
    // early.
    struct TRestore {
        std::vector<TExifMakerNoteClass> saved = MakerNoteRegistry();
        ~TRestore() { MakerNoteRegistry() = saved; }
    } restore;
    // Accepts every note as having no header and leaves the byte order and offset type as they
    // were passed in. The registry stores its address, hence the static storage.
    static const TExifMakerNoteClassInfo anyNote{
        "AnyNote", [](TExifTag&, int& headerSize) {
            headerSize = 0;
            return true;
        },
        [](TExifTag&, TEndianness&, TExifDataOffsetsType&) {},
        [](TExifSection& section) -> std::unique_ptr<TExifMakerNote> {
            return std::make_unique<TUnrecognizedMakerNote>(section);
        }};
    const auto classOf = [](const char* make, const std::vector<uint8_t>& note) {
        ExifBuilder b;
        b.main = {b.Ascii(271, make)};
        b.exif = {ExifBuilder::Raw(37500, 7, note)};
        TExifData exif;
        // ASSERT_TRUE cannot be used here, because it returns without a value and the lambda
        // returns one.
        EXPECT_TRUE(Load(exif, Jpeg(b)));
        // The pointer refers to a class info object and not to part of exif, so it stays valid
        // after exif is gone.
        return exif.MakerNoteType();
    };
    const std::vector<uint8_t> plain = NoteDirectory(TEndianness::BigEndian, "", 3);
    // The same 18-byte header as in the test above, but with a big-endian TIFF header inside.
    const std::vector<uint8_t> nikon3 = NoteDirectory(TEndianness::BigEndian, std::string_view("Nikon\0\2\0\0\0MM\0*\0\0\0\x08", 18), 3);

    TExifData::RegisterMakerNoteType(&anyNote, TMakerNoteTypePriority::mtTestForLast);
    EXPECT_EQ(classOf("Canon", plain), &TCanonMakerNote::Class) << "tested after every other class";
    EXPECT_EQ(classOf("Unknown", plain), &anyNote) << "still before the headerless fallback";
    TExifData::RegisterMakerNoteType(&anyNote, TMakerNoteTypePriority::mtTestForFirst);
    EXPECT_EQ(classOf("Canon", plain), &anyNote);
    // One call is enough after two registrations, because the second moved the entry instead of
    // adding another.
    TExifData::UnregisterMakerNoteType(&anyNote);
    EXPECT_EQ(classOf("Canon", plain), &TCanonMakerNote::Class);
    EXPECT_EQ(classOf("Unknown", plain), &THeaderlessMakerNote::Class);

    // Registering a class again moves it.
    EXPECT_EQ(classOf("NIKON", nikon3), &TNikonType3MakerNote::Class);
    // The type 2 class accepts the note on its make alone, so once it is tested first it takes a
    // note whose header would otherwise lead to type 3.
    TExifData::RegisterMakerNoteType(&TNikonType2MakerNote::Class, TMakerNoteTypePriority::mtTestForFirst);
    EXPECT_EQ(classOf("NIKON", nikon3), &TNikonType2MakerNote::Class);
    EXPECT_EQ(std::count(MakerNoteRegistry().begin(), MakerNoteRegistry().end(), &TNikonType2MakerNote::Class), 1);
}

TEST(ExifMakerNote, TextNoteIsParsedAsHeaderless) {
    ExifBuilder b;
    b.main = {b.Ascii(271, "Canon")};
    // The note is stored with type 2, text, instead of the usual 7. The Canon make then plays no
    // part, and the entries are parsed in the block's order.
    b.exif = {ExifBuilder::Raw(37500, 2, NoteDirectory(TEndianness::BigEndian, "", 3))};
    TExifData exif;
    ASSERT_TRUE(Load(exif, Jpeg(b)));
    EXPECT_EQ(exif.MakerNoteType(), &THeaderlessMakerNote::Class);
    // A false result does not mean an empty section: the three entries are there all the same.
    EXPECT_FALSE(exif.HasMakerNote());
    EXPECT_EQ(exif[TExifSectionKind::esMakerNote].Count(), 3);
}

TEST(ExifMakerNote, ChangedMakeNoLongerMatches) {
    ExifBuilder b;
    b.main = {b.Ascii(271, "Canon")};
    b.exif = {ExifBuilder::Raw(37500, 7, NoteDirectory(TEndianness::SmallEndian, "", 3))};
    TExifData exif;
    ASSERT_TRUE(Load(exif, Jpeg(b)));
    exif[TExifSectionKind::esGeneral].SetStringValue(271, "Nikon");
    // The make is compared again when the note is asked for, so an edit after the load can turn a
    // note that was recognised into an error.
    EXPECT_THROW(exif.MakerNote(), EInvalidMakerNoteFormat);

    // removing the tag resets the maker note: nothing is left to parse
    exif.RemoveMakerNote();
    EXPECT_EQ(exif.MakerNoteType(), &TUnrecognizedMakerNote::Class);
    EXPECT_EQ(exif[TExifSectionKind::esMakerNote].Count(), 0);
}

TEST(ExifMakerNote, AssignCopiesTheParsedSections) {
    ExifBuilder b(TEndianness::BigEndian);
    b.main = {b.Ascii(271, "Canon")};
    b.exif = {ExifBuilder::Raw(37500, 7, NoteDirectory(TEndianness::SmallEndian, "", 3)), b.Rationals(33437, {{8, 1}})};
    TExifData source;
    ASSERT_TRUE(Load(source, Jpeg(b)));
    TExifData copy;
    int changes = 0;
    copy.SetOnChange([&](TCustomExifData&) { ++changes; });
    // The copying counts as one update, so the handler runs once however many tags are copied.
    copy.Assign(&source);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(copy.CameraMake(), "Canon");
    EXPECT_EQ(copy.FNumber(), TTiffLongWordFraction(8, 1));
    // The parsed entries are copied along with the ordinary tags.
    EXPECT_EQ(copy[TExifSectionKind::esMakerNote].Count(), 3);
    std::vector<TExifSectionKind> kinds;
    // Iterating visits the six sections in a fixed order, from the general one to the maker note,
    // including those that hold no tags.
    for (TExifSection& section : copy) kinds.push_back(section.Kind());
    EXPECT_EQ(kinds.size(), 6u);
    EXPECT_EQ(kinds.front(), TExifSectionKind::esGeneral);
    EXPECT_EQ(kinds.back(), TExifSectionKind::esMakerNote);
    // Assigning null is allowed and clears the object.
    copy.Assign(nullptr);
    EXPECT_TRUE(copy.Empty());
}

} // namespace
} // namespace metadata
