// The TIFF directory rewriter: layout, image data moving, replaced and dropped tags.
#include "metadata/exif_data.h"
#include "metadata/iptcdata.h"
#include "metadata/tiffrewriter.h"
#include "metadata/bytebuilder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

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

// A directory whose entries come in falling order, with a number repeated, and tags a callback adds
// in an order of its own: the directory is written in rising order, each number once (the callback's
// tag, else the first read), and its strips still move with it.
TEST(TiffRewriter, TagsInAnyOrderAreWrittenRisingEachOnce) {
    ByteBuilder b(TEndianness::SmallEndian);
    b.Text("II").Word(42).Long(8);
    b.Word(9);
    b.Entry(50000, 3, 1, 7);
    b.Entry(305, 2, 4, 0x00656E6F);  // "one"
    b.Entry(305, 2, 4, 0x006F7774);  // "two"
    b.Entry(279, 3, 2, 4 | (6u << 16));
    b.Entry(278, 4, 1, 1);
    b.Entry(273, 3, 2, 200 | (300u << 16));
    b.Entry(270, 2, 4, 0x00646C6F);  // "old"
    b.Entry(257, 3, 1, 2);
    b.Entry(256, 3, 1, 2);
    b.Long(0);
    b.Zeros(200 - b.Size()).Text("ABCD");
    b.Zeros(300 - b.Size()).Text("EFGHIJ");
    struct TAdds : ITiffRewriteCallback {
        void AddTagsToWrite(TTiffDirectoryRewriter& rewriter) override {
            struct Saved : IStreamPersist {
                explicit Saved(std::string t) : text(std::move(t)) {}
                void LoadFromStream(platform::TStream&) override {}
                void SaveToStream(platform::TStream& s) override { s.WriteBuffer(text.data(), int64_t(text.size())); }
                std::string text;
            };
            Saved added(std::string("added", 6)), newer(std::string("new", 4));
            rewriter.AddTag(40000, added, TTiffDataType::tdAscii);
            rewriter.AddTag(270, newer, TTiffDataType::tdAscii);
            EXPECT_THROW(rewriter.AddTag(40000, added, TTiffDataType::tdAscii), ETagAlreadyExists);
        }
        void RewritingOldTag(ITiffDirectory&, TTiffTagID, TTiffDataType, bool&) override {}
    } callback;
    platform::TMemoryStream in(b), out;
    RewriteTiff(in, out, &callback);

    out.SetPosition(0);
    ITiffParserPtr parser = ParseTiff(out);
    TTiffParserEnumerator e = parser->GetEnumerator();
    ASSERT_TRUE(e.MoveNext());
    std::vector<TTiffTagID> ids;
    for (const TTiffTagInfo& info : e.Current()->TagInfo()) ids.push_back(info.ID);
    EXPECT_EQ(ids, (std::vector<TTiffTagID>{256, 257, 270, 273, 278, 279, 305, 40000, 50000}));
    const auto text = [&](TTiffTagID id) {
        ITiffTagPtr tag;
        if (!e.Current()->FindTag(id, tag)) return std::string("(none)");
        std::string value(size_t(tag->Data().GetSize()), '\0');
        tag->Data().SetPosition(0);
        tag->Data().ReadBuffer(value.data(), int64_t(value.size()));
        return value.substr(0, value.find('\0'));
    };
    EXPECT_EQ(text(305), "one");
    EXPECT_EQ(text(270), "new");
    EXPECT_EQ(text(40000), "added");
    TTiffDataType type;
    const auto strips = StripsOf(out, type);
    ASSERT_EQ(strips.size(), 2u);
    EXPECT_EQ(BytesAt(out, strips[0].offset, strips[0].count), "ABCD");
    EXPECT_EQ(BytesAt(out, strips[1].offset, strips[1].count), "EFGHIJ");
    EXPECT_EQ(type, TTiffDataType::tdLongWord);  // moved, so written as LONGs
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


// ---- Directories reached by several pointers, or by pointers that lead nowhere ------------------

// A little-endian TIFF: IFD0 (a one-byte strip, then the entries given) and further directories, each
// a list of entries; a value of kAt + n in an entry's value field is the offset of directory n
// (1 = the first of `more`), so tests write pointers by number.
constexpr uint32_t kAt = 0xA0000000;
struct TEntry {
    uint16_t id, type;
    uint32_t count, value;
};
std::vector<uint8_t> TiffOf(const std::vector<TEntry>& first, const std::vector<std::vector<TEntry>>& more,
                            const std::vector<uint32_t>& extra = {}) {
    std::vector<std::vector<TEntry>> directories{first};
    directories.front().insert(directories.front().begin(), {{273, 4, 1, 0}, {279, 4, 1, 1}});
    directories.insert(directories.end(), more.begin(), more.end());
    std::vector<uint32_t> at;
    uint32_t end = 8;
    for (const auto& d : directories) at.push_back(end), end += 2 + 12 * uint32_t(d.size()) + 4;
    const uint32_t extraAt = end, strip = extraAt + 4 * uint32_t(extra.size());
    auto resolve = [&](uint32_t v) { return v >= kAt ? (v == kAt + 0xFFFF ? extraAt : at[v - kAt]) : v; };
    ByteBuilder b(TEndianness::SmallEndian);
    b.Text("II").Word(42).Long(8);
    for (const auto& d : directories) {
        b.Word(uint16_t(d.size()));
        for (const TEntry& e : d) b.Entry(e.id, e.type, e.count, e.id == 273 ? strip : resolve(e.value));
        b.Long(0);
    }
    for (uint32_t v : extra) b.Long(resolve(v));
    b.Bytes({0x80});
    return b;
}

// A chain of `levels` directories below IFD0, each reached by two type-13 pointers from the one above:
// read as a tree it holds 2^levels directories.
std::vector<uint8_t> DiamondTiff(int levels) {
    std::vector<std::vector<TEntry>> more;
    for (int i = 1; i < levels; ++i) more.push_back({{50000, 13, 1, kAt + i + 1}, {50001, 13, 1, kAt + i + 1}});
    more.push_back({{1, 3, 1, 7}});
    return TiffOf({{50000, 13, 1, kAt + 1}, {50001, 13, 1, kAt + 1}}, more);
}

// The directories of a TIFF as text: "D0: 273 279 50000>D1 | D1: 1", each directory once, numbered in
// the order the chain and then the pointers (type 13, 330 and 34665) reach them; "D0>D2" in the list of
// the chain for a next link. A pointer that leads to no directory shows as ">?".
std::string Structure(platform::TMemoryStream& tiff) {
    tiff.SetPosition(0);
    ITiffParserPtr parser = ParseTiff(tiff);
    std::map<int64_t, int> numbers;
    std::vector<IFoundTiffDirectoryPtr> directories;
    auto number = [&](IFoundTiffDirectoryPtr directory) {
        const auto [at, added] = numbers.try_emplace(directory->Offset(), int(numbers.size()));
        if (added) directories.push_back(std::move(directory));
        return "D" + std::to_string(at->second);
    };
    std::string chain;
    TTiffParserEnumerator e = parser->GetEnumerator();
    while (e.MoveNext()) chain += (chain.empty() ? "" : ">") + number(e.Current());
    std::string text = "chain " + chain;
    for (size_t i = 0; i < directories.size(); ++i) {
        const IFoundTiffDirectoryPtr directory = directories[i];
        text += " | D" + std::to_string(i) + ":";
        for (const TTiffTagInfo& info : directory->TagInfo()) {
            text += " " + std::to_string(info.ID);
            if (info.DataType != TTiffDataType::tdSubDirectory && info.ID != 330 && info.ID != 34665) continue;
            for (uint32_t offset : GetTagLongWords(*parser, info)) {
                const int64_t size = tiff.GetSize();
                IFoundTiffDirectoryPtr sub = offset >= 8 && offset < size ? ParseTiffDirectory(tiff, parser->Endianness(), 0, offset, 0) : nullptr;
                text += ">" + (sub && sub->LoadErrors().Empty() ? number(sub) : std::string("?"));
            }
        }
    }
    return text;
}

// Each directory is written once, and every pointer to it holds its new place: the crafted diamond
// costs what its directories hold, not 2^levels copies. A pointer that leads to no directory the save
// carries is dropped (its old offset would lead into unrelated data of the new file); nothing it led
// to is lost, for there was nothing, or the directory is written anyway (a loop).
TEST(TiffRewriter, EachDirectoryIsWrittenOnceAndPointersLeadToWhatTheyLedTo) {
    const uint32_t beyond = 100000;
    const struct {
        const char* name;
        std::vector<uint8_t> tiff;
        std::string structure;
    } cases[] = {
        {"diamond", DiamondTiff(3),
         "chain D0 | D0: 273 279 50000>D1 50001>D1 | D1: 50000>D2 50001>D2 | D2: 50000>D3 50001>D3 | D3: 1"},
        {"beyond the data", TiffOf({{50000, 13, 1, beyond}, {50001, 13, 1, kAt + 1}}, {{{1, 3, 1, 7}}}),
         "chain D0 | D0: 273 279 50001>D1 | D1: 1"},
        {"into the header", TiffOf({{50000, 13, 1, 2}}, {}), "chain D0 | D0: 273 279"},
        {"loop to itself and to its parent",
         TiffOf({{34665, 4, 1, kAt + 1}}, {{{1, 3, 1, 7}, {50000, 13, 1, kAt + 1}, {50001, 13, 1, kAt + 0}}}),
         "chain D0 | D0: 273 279 34665>D1 | D1: 1"},
        {"several elements, one beyond the data",
         TiffOf({{330, 4, 3, kAt + 0xFFFF}}, {{{1, 3, 1, 7}}, {{2, 3, 1, 8}}}, {kAt + 1, beyond, kAt + 2}),
         "chain D0 | D0: 273 279 330>D1>D2 | D1: 1 | D2: 2"},
        {"to the next directory of the chain",
         [] {
             std::vector<uint8_t> tiff = TiffOf({{50000, 13, 1, kAt + 1}}, {{{1, 3, 1, 7}}});
             tiff[4 + 2 + 3 * 12 + 2 + 4] = 0;  // the next link of IFD0, after its three entries: D1
             const uint32_t d1 = 8 + 2 + 3 * 12 + 4;
             tiff[8 + 2 + 3 * 12] = uint8_t(d1);
             return tiff;
         }(),
         "chain D0>D1 | D0: 273 279 50000>D1 | D1: 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::TMemoryStream in(c.tiff), out;
        RewriteTiff(in, out, nullptr);
        EXPECT_EQ(Structure(out), c.structure);
        EXPECT_LE(out.GetSize(), static_cast<int64_t>(c.tiff.size()) + 8);  // the same directories, no more
        TTiffDataType type;
        const auto strips = StripsOf(out, type);
        ASSERT_EQ(strips.size(), 1u);
        EXPECT_EQ(BytesAt(out, strips[0].offset, 1), "\x80");
    }
    // A diamond of 16 levels (the tree it spells holds 65,536 directories) stays as small as it is.
    platform::TMemoryStream in(DiamondTiff(16)), out;
    RewriteTiff(in, out, nullptr);
    EXPECT_LE(out.GetSize(), in.GetSize() + 8);
}

// Tags held in memory (here the Exif section of another file) carry a pointer's old value, which would
// lead into unrelated data of the new file: such a pointer is not written.
TEST(TiffRewriter, PointersHeldInMemoryAreNotWritten) {
    platform::TMemoryStream source(
        TiffOf({{34665, 4, 1, kAt + 1}}, {{{36864, 7, 4, 0x30333230}, {50000, 13, 1, kAt + 2}}, {{1, 3, 1, 7}}}));
    TExifData exif;
    exif.LoadFromGraphic(source);
    ASSERT_NE(exif.Sections(TExifSectionKind::esDetails).Find(50000), nullptr);
    platform::TMemoryStream target(TwoStripTiff());
    exif.SaveToGraphic(target);
    EXPECT_EQ(Structure(target), "chain D0 | D0: 256 273 278 279 34665>D1 | D1: 36864");
}

// A little-endian TIFF whose first directory's SubIFDs (330) lead to `count` directories without
// entries, `step` bytes apart in a run of zeros (1: each is the next one's bytes but one).
std::vector<uint8_t> EmptySubIFDs(uint32_t count, uint32_t step) {
    constexpr uint32_t kPointers = 8 + 2 + 12 + 4;
    ByteBuilder b(TEndianness::SmallEndian);
    b.Text("II").Word(42).Long(8).Word(1).Entry(330, 13, count, kPointers).Long(0);
    const uint32_t directories = kPointers + 4 * count;
    for (uint32_t k = 0; k < count; ++k) b.Long(directories + step * k);
    return b.Zeros(step * count + 6);
}

// Directories read into each other's bytes, or strips that all claim the same data, would each be
// written in full: more entries or image data than the data could hold are refused, a directory
// without entries counting as one.
TEST(TiffRewriter, DirectoriesOrStripsReadManyTimesOverAreRefused) {
    // Big-endian, IFD0 holds 1,000 type-13 pointers; pointer k leads two bytes before entry k + 1,
    // where the low half of its own value reads as a count that runs to the end: 1,000 directories of
    // 500 entries on average from 12 KB.
    constexpr uint32_t kCount = 1000;
    ByteBuilder overlapping(TEndianness::BigEndian);
    overlapping.Text("MM").Word(42).Long(8).Word(uint16_t(kCount));
    for (uint32_t k = 0; k < kCount; ++k) overlapping.Entry(uint16_t(1000 + k), 13, 1, 20 + 12 * k);
    overlapping.Long(0);
    // 2,000 strips, each the whole 16 KB file.
    constexpr uint32_t kStrips = 2000, kValues = 8 + 2 + 2 * 12 + 4, kSize = kValues + 8 * kStrips;
    ByteBuilder strips(TEndianness::SmallEndian);
    strips.Text("II").Word(42).Long(8).Word(2);
    strips.Entry(273, 4, kStrips, kValues).Entry(279, 4, kStrips, kValues + 4 * kStrips).Long(0);
    for (uint32_t i = 0; i < kStrips; ++i) strips.Long(8);
    for (uint32_t i = 0; i < kStrips; ++i) strips.Long(kSize - 8);
    for (const std::vector<uint8_t>& tiff : {overlapping.Data(), strips.Data(), EmptySubIFDs(40000, 1)}) {
        platform::TMemoryStream in(tiff), out;
        EXPECT_THROW(RewriteTiff(in, out, nullptr), EInvalidTiffData);
    }
    // Empty directories that each have room of their own are written, every one of them.
    platform::TMemoryStream in(EmptySubIFDs(40000, 6)), out;
    RewriteTiff(in, out, nullptr);
    out.SetPosition(0);
    TTiffParserEnumerator pages = ParseTiff(out)->GetEnumerator();
    ASSERT_TRUE(pages.MoveNext());
    ITiffTagPtr subIFDs;
    ASSERT_TRUE(pages.Current()->FindTag(330, subIFDs));
    EXPECT_EQ(subIFDs->ElementCount(), 40000);
}

// Reads numbers of a written file on its own, without the parser whose reading is under test.
struct TRawTiff {
    const std::vector<uint8_t>& Bytes;
    TEndianness Order;
    uint32_t Number(size_t at, int size) const {
        uint32_t v = 0;
        for (int i = 0; i < size; ++i) {
            const uint32_t byte = Bytes.at(at + (Order == TEndianness::BigEndian ? i : size - 1 - i));
            v = v << 8 | byte;
        }
        return v;
    }
    uint32_t Word(size_t at) const { return Number(at, 2); }
    uint32_t Long(size_t at) const { return Number(at, 4); }
};

// The directory walk reads counts, entries, values and pointer lists through a window of a few KiB:
// a file whose SubIFDs pointer list and directories run over several windows, with directories and
// values lying across their edges (directories of one to three entries, each followed by its
// out-of-line value, one after the other), is rewritten with every directory as it was, in either byte
// order; a pointer given twice leads to one directory.
TEST(TiffRewriter, SubIFDsReadThroughTheWindowAreRewrittenWhole) {
    constexpr uint32_t kCount = 1500;  // about 60 KB of directories
    for (const TEndianness order : {TEndianness::SmallEndian, TEndianness::BigEndian}) {
        SCOPED_TRACE(order == TEndianness::BigEndian ? "MM" : "II");
        constexpr uint32_t kFirst = 8, kStrip = kFirst + 2 + 5 * 12 + 4, kPointers = kStrip + 2;
        constexpr uint32_t kDirectories = kPointers + 4 * kCount;
        auto entriesOf = [](uint32_t k) { return 1 + k % 3; };
        auto sizeOf = [&](uint32_t k) { return 2 + 12 * entriesOf(k) + 4 + 10; };  // and a 10-byte value
        std::vector<uint32_t> places;
        for (uint32_t k = 0, at = kDirectories; k < kCount; at += sizeOf(k), ++k) places.push_back(at);
        places.back() = places.front();  // the last pointer leads to the first directory again
        ByteBuilder b(order);
        b.Text(order == TEndianness::BigEndian ? "MM" : "II").Word(42).Long(kFirst);
        b.Word(5);
        b.Entry(256, 4, 1, 1).Entry(257, 4, 1, 1).Entry(273, 4, 1, kStrip).Entry(279, 4, 1, 1);
        b.Entry(330, 13, kCount, kPointers).Long(0);
        b.Bytes({0x80, 0});
        for (uint32_t place : places) b.Long(place);
        for (uint32_t k = 0; k < kCount; ++k) {
            const uint32_t at = static_cast<uint32_t>(b.Size());
            const uint32_t n = entriesOf(k);
            b.Word(static_cast<uint16_t>(n));
            b.Entry(270, 2, 10, at + 2 + 12 * n + 4);  // "dir 00000" and its zero, out of line
            if (n > 1) b.Word(305).Word(3).Long(1).Word(static_cast<uint16_t>(k)).Word(0);
            if (n > 2) b.Entry(32781, 4, 1, 100000 + k);
            b.Long(0);
            char text[11];
            std::snprintf(text, sizeof text, "dir %05u", static_cast<unsigned>(k));
            b.Text(std::string_view(text, 10));
        }
        platform::TMemoryStream in(b), out;
        RewriteTiff(in, out, nullptr);

        const TRawTiff raw{out.Data(), order};
        ASSERT_EQ(raw.Word(2), 42u);
        const uint32_t first = raw.Long(4);
        const uint32_t entries = raw.Word(first);
        uint32_t list = 0;
        for (uint32_t e = 0; e < entries; ++e) {
            const size_t entry = first + 2 + 12 * e;
            if (raw.Word(entry) != 330) continue;
            ASSERT_EQ(raw.Word(entry + 2), 13u);
            ASSERT_EQ(raw.Long(entry + 4), kCount);
            list = raw.Long(entry + 8);
        }
        ASSERT_NE(list, 0u);
        EXPECT_EQ(raw.Long(list + 4 * (kCount - 1)), raw.Long(list));
        for (uint32_t k = 0; k + 1 < kCount; ++k) {
            SCOPED_TRACE(k);
            const uint32_t at = raw.Long(list + 4 * k);
            const uint32_t n = entriesOf(k);
            ASSERT_EQ(raw.Word(at), n);
            ASSERT_EQ(raw.Word(at + 2), 270u);
            ASSERT_EQ(raw.Word(at + 4), 2u);
            ASSERT_EQ(raw.Long(at + 6), 10u);
            char text[11];
            std::snprintf(text, sizeof text, "dir %05u", static_cast<unsigned>(k));
            ASSERT_EQ(BytesAt(out, raw.Long(at + 10), 10), std::string(text, 10));
            if (n > 1) {
                ASSERT_EQ(raw.Word(at + 14), 305u);
                ASSERT_EQ(raw.Word(at + 14 + 8), k);
            }
            if (n > 2) {
                ASSERT_EQ(raw.Word(at + 26), 32781u);
                ASSERT_EQ(raw.Long(at + 26 + 8), 100000 + k);
            }
            ASSERT_EQ(raw.Long(at + 2 + 12 * n), 0u);  // no link
        }
    }
}

} // namespace
} // namespace metadata
