// The TIFF directory rewriter: layout, image data moving, replaced and dropped tags.
#include "metadata/exif_data.h"
#include "metadata/iptcdata.h"
#include "metadata/tiffrewriter.h"
#include "metadata/bytebuilder.h"

#include <gtest/gtest.h>

namespace metadata {
namespace {

using testing::ByteBuilder;

// A little-endian TIFF: one directory with two strips whose offsets and counts are 16-bit values.
// Strip 1 "ABCD" at 200, strip 2 "EFGHIJ" at 300; ImageDescription "hello world" out of line.
std::vector<uint8_t> TwoStripTiff() {
    ByteBuilder b(TEndianness::SmallEndian);
    b.Text("II").Word(42).Long(8);
    b.Word(5);
    b.Entry(256, 3, 1, 2);
    b.Entry(270, 2, 12, 100);
    b.Entry(273, 3, 2, 200 | (300u << 16));
    b.Entry(278, 4, 1, 1);  // a single 4-byte number that is not a directory pointer
    b.Entry(279, 3, 2, 4 | (6u << 16));
    b.Long(0);
    b.Zeros(100 - b.Size()).Text(std::string_view("hello world\0", 12));
    b.Zeros(200 - b.Size()).Text("ABCD");
    b.Zeros(300 - b.Size()).Text("EFGHIJ");
    return b;
}

struct TStrip {
    uint32_t offset, count;
};

std::vector<TStrip> StripsOf(platform::TMemoryStream& tiff, TTiffDataType& offsetsType) {
    tiff.SetPosition(0);
    ITiffParserPtr parser = ParseTiff(tiff);
    TTiffParserEnumerator e = parser->GetEnumerator();
    EXPECT_TRUE(e.MoveNext());
    ITiffTagPtr offsets, counts;
    EXPECT_TRUE(e.Current()->FindTag(273, offsets));
    EXPECT_TRUE(e.Current()->FindTag(279, counts));
    offsetsType = offsets->DataType();
    const auto o = GetTagLongWords(*offsets), c = GetTagLongWords(*counts);
    std::vector<TStrip> strips;
    for (size_t i = 0; i < o.size(); ++i) strips.push_back({o[i], c[i]});
    return strips;
}

std::string BytesAt(platform::TMemoryStream& s, uint32_t offset, uint32_t count) {
    return std::string(reinterpret_cast<const char*>(s.Memory()) + offset, count);
}

TEST(TiffRewriter, MovesStripsAndWritesShortOffsetsAsLongs) {
    platform::TMemoryStream in(TwoStripTiff()), out;
    RewriteTiff(in, out, nullptr);
    TTiffDataType type;
    const auto strips = StripsOf(out, type);
    EXPECT_EQ(type, TTiffDataType::tdLongWord);  // 4-byte values under a type-3 entry would overrun
    ASSERT_EQ(strips.size(), 2u);
    EXPECT_EQ(BytesAt(out, strips[0].offset, strips[0].count), "ABCD");
    EXPECT_EQ(BytesAt(out, strips[1].offset, strips[1].count), "EFGHIJ");
    EXPECT_EQ(strips[0].offset % 2, 0u);

    out.SetPosition(0);
    ITiffParserPtr parser = ParseTiff(out);
    TTiffParserEnumerator e = parser->GetEnumerator();
    ASSERT_TRUE(e.MoveNext());
    ITiffTagPtr tag;
    ASSERT_TRUE(e.Current()->FindTag(270, tag));
    EXPECT_EQ(BytesAt(out, tag->OriginalDataOffset(), 11), "hello world");
    ASSERT_TRUE(e.Current()->FindTag(278, tag));  // copied as a number, not followed
    EXPECT_EQ(GetTagLongWords(*tag), std::vector<uint32_t>{1});
    EXPECT_FALSE(e.MoveNext());
}

TEST(TiffRewriter, BadStripOffsetCopiesValuesAsTheyWere) {
    std::vector<uint8_t> data = TwoStripTiff();
    // first strip offset 4 (inside the header): the image data is not moved
    data[8 + 2 + 2 * 12 + 8] = 4;
    data[8 + 2 + 2 * 12 + 9] = 0;
    platform::TMemoryStream in(data), out;
    RewriteTiff(in, out, nullptr);
    TTiffDataType type;
    const auto strips = StripsOf(out, type);
    EXPECT_EQ(type, TTiffDataType::tdWord);
    EXPECT_EQ(strips[0].offset, 4u);
    EXPECT_EQ(strips[1].offset, 300u);
}

class TAddAndDrop : public ITiffRewriteCallback {
public:
    void AddTagsToWrite(TTiffDirectoryRewriter& rewriter) override {
        if (!IsFirstTiffDirectory(rewriter.Source())) return;
        platform::TMemoryStream text;
        text.WriteBuffer("new text", 9);
        TMetadataBlock block;
        struct Saved : IStreamPersist {
            void LoadFromStream(platform::TStream&) override {}
            void SaveToStream(platform::TStream& s) override { s.WriteBuffer("new text", 9); }
        } saved;
        rewriter.AddTag(270, saved, TTiffDataType::tdAscii);
        EXPECT_THROW(rewriter.AddTag(270, saved, TTiffDataType::tdAscii), ETagAlreadyExists);
        fRewriter = &rewriter;
    }
    void RewritingOldTag(ITiffDirectory&, TTiffTagID id, TTiffDataType, bool& rewrite) override {
        if (id == 256) rewrite = false;
    }
    TTiffDirectoryRewriter* fRewriter = nullptr;
};

TEST(TiffRewriter, CallbackReplacesAndDropsTags) {
    platform::TMemoryStream in(TwoStripTiff()), out;
    TAddAndDrop callback;
    RewriteTiff(in, out, &callback);
    out.SetPosition(0);
    ITiffParserPtr parser = ParseTiff(out);
    TTiffParserEnumerator e = parser->GetEnumerator();
    ASSERT_TRUE(e.MoveNext());
    ITiffTagPtr tag;
    EXPECT_FALSE(e.Current()->FindTag(256, tag));
    ASSERT_TRUE(e.Current()->FindTag(270, tag));
    EXPECT_EQ(tag->ElementCount(), 9);
    EXPECT_EQ(BytesAt(out, tag->OriginalDataOffset(), 8), "new text");
}

TEST(TiffRewriter, AddingOutsideAddTagsToWriteIsRefused) {
    TTiffDirectoryRewriter rewriter(static_cast<ITiffDirectory*>(nullptr), nullptr);
    struct Saved : IStreamPersist {
        void LoadFromStream(platform::TStream&) override {}
        void SaveToStream(platform::TStream&) override {}
    } saved;
    EXPECT_THROW(rewriter.AddTag(1, saved, TTiffDataType::tdByte), EInvalidOperation);
}

TEST(TiffRewriter, NoDirectoryKeptWritesTheHeaderOnly) {
    struct Ignore : ITiffRewriteCallback {
        void AddTagsToWrite(TTiffDirectoryRewriter& r) override { r.IgnoreDirectory(); }
        void RewritingOldTag(ITiffDirectory&, TTiffTagID, TTiffDataType, bool&) override {}
    } ignore;
    platform::TMemoryStream in(TwoStripTiff()), out;
    RewriteTiff(in, out, &ignore);
    EXPECT_EQ(testing::AllBytes(out), (std::vector<uint8_t>{'I', 'I', 42, 0, 0, 0, 0, 0}));
}

TEST(TiffRewriter, NotTiffRaises) {
    platform::TMemoryStream in(std::vector<uint8_t>{'G', 'I', 'F', '8', '9', 'a', 0, 0}), out;
    EXPECT_THROW(RewriteTiff(in, out, nullptr), EInvalidTiffData);
}

TEST(TiffRewriter, StripPastTheEndRaisesReadError) {
    std::vector<uint8_t> data = TwoStripTiff();
    data.resize(302);  // the second strip is cut short
    platform::TMemoryStream in(data), out;
    EXPECT_THROW(RewriteTiff(in, out, nullptr), platform::EReadError);
}

// TwoStripTiff with a second directory (one entry) at 306, damaged as named: a directory beyond the
// end of the data, or one claiming 60,000 entries.
enum class TChainDamage { FirstBeyondEnd, FirstClaimsTooMany, SecondBeyondEnd, SecondClaimsTooMany };

std::vector<uint8_t> DamagedTwoDirectoryTiff(TChainDamage damage) {
    std::vector<uint8_t> data = TwoStripTiff();
    ByteBuilder second(TEndianness::SmallEndian);
    second.Word(1).Entry(256, 3, 1, 4).Long(0);
    const std::vector<uint8_t> directory = second;
    data.insert(data.end(), directory.begin(), directory.end());
    auto put16 = [&](size_t at, uint16_t v) { data[at] = uint8_t(v), data[at + 1] = uint8_t(v >> 8); };
    auto put32 = [&](size_t at, uint32_t v) { put16(at, uint16_t(v)), put16(at + 2, uint16_t(v >> 16)); };
    put32(70, 306);  // the first directory's link
    const uint32_t beyond = uint32_t(data.size() + 64);
    switch (damage) {
        case TChainDamage::FirstBeyondEnd: put32(4, beyond); break;
        case TChainDamage::FirstClaimsTooMany: put16(8, 60000); break;
        case TChainDamage::SecondBeyondEnd: put32(70, beyond); break;
        case TChainDamage::SecondClaimsTooMany: put16(306, 60000); break;
    }
    return data;
}

// A rewrite of a chain read in part would write a file without the rest (a header alone when the first
// directory is damaged): it is refused, and a metadata save leaves the file as it was.
TEST(TiffRewriter, AChainThatCannotBeReadWholeIsRefused) {
    for (const TChainDamage damage : {TChainDamage::FirstBeyondEnd, TChainDamage::FirstClaimsTooMany,
                                      TChainDamage::SecondBeyondEnd, TChainDamage::SecondClaimsTooMany}) {
        SCOPED_TRACE(static_cast<int>(damage));
        const std::vector<uint8_t> original = DamagedTwoDirectoryTiff(damage);
        platform::TMemoryStream in(original), out;
        EXPECT_THROW(RewriteTiff(in, out, nullptr), EInvalidTiffData);
        platform::TMemoryStream graphic(original);
        TIPTCData iptc;
        iptc.SetCity("Lyon");
        EXPECT_THROW(iptc.SaveToGraphic(graphic), EInvalidTiffData);
        EXPECT_EQ(testing::AllBytes(graphic), original);
    }
}

} // namespace
} // namespace metadata
