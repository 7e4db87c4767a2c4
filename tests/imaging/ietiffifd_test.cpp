#include "imaging/io/metadata/ietiffifd.h"
#include "imaging/container/iememstream.h"
#include "imaging/container/iestreamroutines.h"
#include "platform/rtl/streams.h"

#include "imaging/tiffifdbytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace imaging;
using namespace tifftest;

namespace {

struct Layout {
    bool le, big;
};

std::string Name(const Layout& l) { return std::string(l.big ? "BigTIFF " : "classic ") + (l.le ? "II" : "MM"); }

const Layout kLayouts[] = {{true, false}, {false, false}, {true, true}, {false, true}};

// One page: header and its directory right after it.
Bytes OnePage(const Layout& l, const std::vector<Entry>& entries) {
    const int64_t first = l.big ? 16 : 8;
    Bytes file = Header(l.le, l.big, first);
    const Bytes dir = Directory(l.le, l.big, entries, first, 0, 0);
    file.insert(file.end(), dir.begin(), dir.end());
    return file;
}

void Attach(TIETIFFIFDReader& reader, platform::TMemoryStream& stream, const Layout& l) {
    reader.Stream = &stream;
    reader.LittleEndian = l.le;
    reader.IsBigTIFF = l.big;
    reader.DataPosSize = l.big ? 8 : 4;
}

double AsDouble(int64_t bits) {
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

} // namespace

TEST(TIETIFFIFDReader, TypedValuesInEveryByteOrderAndEntrySize) {
    for (const Layout& l : kLayouts) {
        SCOPED_TRACE(Name(l));
        Bytes block(40);
        for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 7);
        std::vector<Entry> entries = {
            Shorts(l.le, 256, {0xFFFE}),
            Longs(l.le, 257, {0xFFFFFFFE}),
            Rationals(l.le, 258, {1, 0, 3, 2}),
            Shorts(l.le, 259, {10, 20, 30}),  // out of line in a classic entry, inline in a BigTIFF one
            Text(270, std::string("abc\0", 4)),
            Text(271, std::string("hello world\0", 12)),
            Double(l.le, 272, 2.5),
            Rationals(l.le, 273, {0xFFFFFFFD, 4}, 10),
            Shorts(l.le, 274, {0xFFFF}, 8),
            Text(275, "raw!", 7),
            Entry{276, 1, block.size(), block},
            Text(40092, std::string("H\0i\0\0\0", 6), 1),
        };
        if (l.big) {
            Entry e{277, 16, 1, {}};
            PutN(e.value, 0x0000010000000002ull, 8, l.le);
            entries.push_back(e);
        }
        platform::TMemoryStream stream(OnePage(l, entries));
        TIETIFFIFDReader r;
        Attach(r, stream, l);
        int32_t pages = -1;
        ASSERT_TRUE(r.ReadIFD(0, l.big ? 16 : 8, pages));
        EXPECT_EQ(pages, 1);
        EXPECT_EQ(r.NumTags, static_cast<int32_t>(entries.size()));

        EXPECT_EQ(r.ReadInteger(256, 0, -1), 65534);
        // A LONG is sign-extended from a big-endian stream only.
        EXPECT_EQ(r.ReadInteger(257, 0, -1), l.le ? 4294967294LL : -2LL);
        EXPECT_EQ(r.ReadRational(258, 0, -1), 1.0);  // 1/0 counts as 1/1
        EXPECT_EQ(r.ReadRational(258, 1, -1), 1.5);
        EXPECT_EQ(r.ReadRational(273, 0, -1), -0.75);
        EXPECT_EQ(r.ReadInteger(274, 0, -1), 65535);
        std::vector<int64_t> shorts;
        EXPECT_EQ(r.ReadArrayIntegers(shorts, 259), 3);
        EXPECT_EQ(shorts, (std::vector<int64_t>{10, 20, 30}));
        EXPECT_EQ(r.ReadInteger(259, 3, -1), 0);  // beyond the count
        EXPECT_EQ(r.ReadString(270, true), "abc");
        EXPECT_EQ(r.ReadString(270, false), std::string("abc\0", 4));
        EXPECT_EQ(r.ReadString(271, true), "hello world");
        EXPECT_EQ(AsDouble(r.ReadInteger(272, 0, 0)), 2.5);
        EXPECT_EQ(r.ReadRawData(275), (Bytes{'r', 'a', 'w', '!'}));  // inline bytes, not an offset
        EXPECT_EQ(r.ReadRawDataAsArrayOfByte(276), block);
        EXPECT_EQ(r.GetDataLengthInBytes(r.FindTAG(258)), 16);
        EXPECT_EQ(r.ReadWideString(40092), u"Hi");
        if (l.big) {
            EXPECT_EQ(r.ReadInteger(277, 0, 0), 0x0000010000000002LL);
        }

        // Missing tags answer the defaults and leave the caller's array alone.
        EXPECT_EQ(r.FindTAG(999), -1);
        EXPECT_EQ(r.ReadInteger(999, 0, 77), 77);
        EXPECT_EQ(r.ReadRational(999, 0, 0.5), 0.5);
        std::vector<int64_t> untouched{42};
        EXPECT_EQ(r.ReadArrayIntegers(untouched, 999), 0);
        EXPECT_EQ(untouched, std::vector<int64_t>{42});
        EXPECT_TRUE(r.ReadRawData(999).empty());
        EXPECT_EQ(r.GetDataNum(-1), 0);
        EXPECT_EQ(r.GetDataType(r.NumTags), 0);

        TIETIFFIFDReader copy;
        copy.Assign(r);
        EXPECT_EQ(copy.ReadString(271, true), "hello world");
        EXPECT_EQ(copy.ReadInteger(257, 0, -1), r.ReadInteger(257, 0, -1));
    }
}

namespace {

// Pages of one SHORT tag (256 = page number) at 16, 64, 112...; next[i] is page i's next offset.
Bytes Chain(const Layout& l, const std::vector<uint64_t>& next) {
    Bytes file = Header(l.le, l.big, 16);
    for (size_t i = 0; i < next.size(); ++i) {
        const int64_t at = 16 + 48 * static_cast<int64_t>(i);
        file.resize(static_cast<size_t>(at), 0);
        const Bytes dir = Directory(l.le, l.big, {Shorts(l.le, 256, {static_cast<uint16_t>(i)})}, at, 0, next[i]);
        file.insert(file.end(), dir.begin(), dir.end());
    }
    file.resize(file.size() + 8, 0);
    return file;
}

} // namespace

TEST(TIETIFFIFDReader, PageChainsEndOnLoopsAndBadOffsets) {
    struct Case {
        const char* what;
        std::vector<uint64_t> next;
        int32_t index;
        bool loaded;
        int32_t pages;
    };
    const Case cases[] = {
        {"three pages", {64, 112, 0}, 2, true, 3},
        {"second page points at itself", {64, 64}, 1, true, 2},
        {"A -> B -> A", {64, 16}, 0, true, 2},
        {"A -> B -> C -> B", {64, 112, 64}, 2, true, 3},
        {"next beyond the stream", {0xFFFFFF}, 0, true, 1},
        {"next inside the header", {4}, 0, true, 1},
        {"index beyond the last page", {64, 0}, 5, false, 2},
    };
    for (const Layout& l : {kLayouts[0], kLayouts[1], kLayouts[3]}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(Name(l) + ": " + c.what);
            platform::TMemoryStream stream(Chain(l, c.next));
            TIETIFFIFDReader r;
            Attach(r, stream, l);
            int32_t pages = -1;
            EXPECT_EQ(r.ReadIFD(c.index, 16, pages), c.loaded);
            EXPECT_EQ(pages, c.pages);
            if (c.loaded) {
                EXPECT_EQ(r.ReadInteger(256, 0, -1), c.index);
                EXPECT_EQ(r.IFDOffset, 16 + 48 * c.index);
            }
        }
    }
}

TEST(TIETIFFIFDReader, OffsetsCountFromTheStreamBase) {
    const Layout l{false, false};
    const int64_t base = 100;
    // The header sits after 100 other bytes; the page's values and its successor are placed by
    // offsets relative to the header. A next offset of 4 lies inside the header and ends the chain
    // although base + 4 is far beyond position 8.
    for (const uint64_t next : {uint64_t{4}, uint64_t{64}}) {
        SCOPED_TRACE(next);
        Bytes file(static_cast<size_t>(base), 0xEE);
        const Bytes header = Header(l.le, l.big, 8);
        file.insert(file.end(), header.begin(), header.end());
        const Bytes first = Directory(l.le, l.big, {Text(271, std::string("relative offsets\0", 17)), Shorts(l.le, 256, {0})}, 8, 0, next);
        file.insert(file.end(), first.begin(), first.end());
        file.resize(static_cast<size_t>(base + 64), 0);
        const Bytes second = Directory(l.le, l.big, {Shorts(l.le, 256, {1})}, 64, 0, 0);
        file.insert(file.end(), second.begin(), second.end());
        platform::TMemoryStream stream(file);
        TIETIFFIFDReader r;
        Attach(r, stream, l);
        r.StreamBase = base;
        int32_t pages = 0;
        ASSERT_TRUE(r.ReadIFD(0, 8, pages));
        EXPECT_EQ(pages, next == 4 ? 1 : 2);
        EXPECT_EQ(r.ReadString(271, true), "relative offsets");
    }
}

TEST(TIETIFFIFDReader, HostileCountsAndOffsetsAreRefusedWithoutAllocating) {
    // Entry counts far beyond what the stream holds: the directory is refused before anything is
    // allocated (an allocation of count x 20 bytes would abort the sanitizer build).
    for (const Layout& l : kLayouts) {
        SCOPED_TRACE(Name(l));
        Bytes file = Header(l.le, l.big, l.big ? 16 : 8);
        PutN(file, l.big ? 0x4000000000000000ull : 0xFFFF, l.big ? 8 : 2, l.le);
        file.resize(200, 0);
        platform::TMemoryStream stream(file);
        TIETIFFIFDReader r;
        Attach(r, stream, l);
        int32_t pages = -1;
        EXPECT_FALSE(r.ReadIFD(0, l.big ? 16 : 8, pages));
        EXPECT_EQ(pages, 0);
        EXPECT_EQ(r.NumTags, 0);
        // A start offset that overflows with the base, and one outside the stream.
        r.StreamBase = 10;
        EXPECT_FALSE(r.ReadIFD(0, INT64_MAX - 5, pages));
        EXPECT_FALSE(r.ReadIFD(0, -8, pages));
    }

    // Entries whose counts and offsets point outside the stream or overflow.
    for (const Layout& l : kLayouts) {
        SCOPED_TRACE(Name(l));
        const int n = l.big ? 8 : 4;
        auto raw = [&](uint16_t tag, uint16_t type, uint64_t count, uint64_t pos) {
            Entry e{tag, type, count, {}};
            PutN(e.value, pos, n, l.le);  // the directory builder stores it as it stands: an "inline" field
            return e;
        };
        // Counts that the builder would place inline are marked out of line by the reader, so the
        // fields above are read as offsets.
        std::vector<Entry> entries = {
            raw(300, 4, 0x7FFFFFFF, 0xFFFFFFF0),  // 8 GiB of LONGs far beyond the end
            raw(301, 1, 100, 40),                 // bytes running past the end
            raw(302, 12, l.big ? 0x4000000000000000ull : 0x7FFFFFFF, 8),  // count x 8 overflows 64 bits
            raw(303, 2, 0xFFFFFFFF, 8),           // negative as a classic count
        };
        Bytes file = OnePage(l, entries);
        file.resize(120, 0);
        platform::TMemoryStream stream(file);
        TIETIFFIFDReader r;
        Attach(r, stream, l);
        int32_t pages = 0;
        ASSERT_TRUE(r.ReadIFD(0, l.big ? 16 : 8, pages));
        for (uint16_t tag : {300, 301, 302, 303}) {
            SCOPED_TRACE(tag);
            std::vector<int64_t> values{1};
            EXPECT_EQ(r.ReadArrayIntegers(values, tag), 0);
            EXPECT_TRUE(r.ReadRawData(tag).empty());
            EXPECT_TRUE(r.ReadString(tag, false).empty());
            EXPECT_TRUE(r.ReadWideString(tag).empty());
            // The last value lies beyond the stream (or its position overflows).
            EXPECT_EQ(r.ReadInteger(tag, r.GetDataNum(r.FindTAG(tag)) - 1, -1), 0);
            EXPECT_EQ(r.ReadInteger(tag, INT64_MAX, -1), 0);
        }
        EXPECT_EQ(r.GetDataLengthInBytes(r.FindTAG(302)), l.big ? 0 : 0x7FFFFFFFLL * 8);
    }
}

TEST(TIETIFFIFDReader, TruncatedDirectoryAndPageCapEndTheChain) {
    const Layout l{true, false};
    // Three entries announced, two present.
    Bytes file = Header(true, false, 8);
    PutN(file, 3, 2, true);
    file.resize(file.size() + 24, 0);
    platform::TMemoryStream truncated(file);
    TIETIFFIFDReader r;
    Attach(r, truncated, l);
    int32_t pages = -1;
    EXPECT_FALSE(r.ReadIFD(0, 8, pages));
    EXPECT_EQ(pages, 0);

    // A chain longer than the page cap (each directory pointing at the next) stops at the cap.
    const int32_t count = kIEMaxTIFFPages + 10;
    Bytes longChain = Header(true, false, 8);
    for (int32_t i = 0; i < count; ++i) {
        const int64_t at = 8 + 18 * static_cast<int64_t>(i);
        const Bytes dir = Directory(true, false, {Shorts(true, 256, {1})}, at, 0, i + 1 < count ? at + 18 : 0);
        longChain.insert(longChain.end(), dir.begin(), dir.end());
    }
    longChain.resize(longChain.size() + 4, 0);
    platform::TMemoryStream chain(longChain);
    Attach(r, chain, l);
    EXPECT_TRUE(r.ReadIFD(0, 8, pages));
    EXPECT_EQ(pages, kIEMaxTIFFPages);
}

// ---- Writer ---------------------------------------------------------------------------------------

// Every ASCII value ends in a zero byte that its count includes: inline while text and zero fit in the
// entry's four bytes, out of line beyond. The short forms (GPS references) too.
TEST(TIETIFFIFDWriter, AsciiValuesEndInZero) {
    struct Case {
        std::string text;
        int32_t count;
        bool inlineValue;
    };
    const Case cases[] = {
        {"N", 2, true}, {"me", 3, true}, {"abc", 4, true}, {"abcd", 5, false}, {"0230 text", 10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        platform::TMemoryStream values;
        bool aborting = false;
        TIETIFFIFDWriter w;
        w.WriteString(values, 315, c.text, aborting);
        ASSERT_EQ(w.Count(), 1);
        const TTIFFTAG& t = *w.GetTag(0);
        EXPECT_EQ(t.DataType, kTIFFAscii);
        EXPECT_EQ(t.DataNum, c.count);
        std::string stored(static_cast<size_t>(c.count), '?');
        if (c.inlineValue) {
            std::memcpy(stored.data(), &t.DataPos, stored.size());
            EXPECT_EQ(values.GetSize(), 0);
        } else {
            ASSERT_EQ(values.GetSize(), c.count);
            std::memcpy(stored.data(), values.Memory(), stored.size());
        }
        EXPECT_EQ(stored, c.text + std::string(1, '\0'));
        if (c.text.size() <= 3) {
            TIETIFFIFDWriter mini;
            mini.WriteMiniString(1, c.text);
            EXPECT_EQ(mini.GetTag(0)->DataNum, c.count);
            EXPECT_EQ(mini.GetTag(0)->DataPos, t.DataPos);
        }
    }
}

TEST(TIETIFFIFDWriter, InlineAndOutOfLineEntries) {
    platform::TMemoryStream values;
    values.Write("x", 1);  // an odd position: out-of-line values start at the next even one
    bool aborting = false;
    TIETIFFIFDWriter w;
    w.WriteString(values, 270, "abc", aborting);
    w.WriteString(values, 271, "abcde", aborting);
    w.WriteString(values, 272, "", aborting);
    const uint16_t two[] = {7, 9}, three[] = {1, 2, 3};
    w.WriteMultiShort(values, 273, two, aborting);
    w.WriteMultiShort(values, 274, three, aborting);
    w.WriteWideString(values, 275, u"A", aborting);
    ASSERT_FALSE(aborting);
    ASSERT_EQ(w.Count(), 5);

    struct Expect {
        uint16_t tag, type;
        int32_t count;
        uint32_t pos;
    };
    const Expect expected[] = {
        {270, 2, 4, 'a' | 'b' << 8 | 'c' << 16},  // with its closing zero
        {271, 2, 6, 2},  // after the odd byte: padded to 2
        {273, 3, 2, 7 | 9 << 16},
        {274, 3, 3, 8},  // "abcde\0" ends at 8
        {275, 1, 4, 'A'},
    };
    for (int32_t i = 0; i < w.Count(); ++i) {
        SCOPED_TRACE(i);
        const TTIFFTAG* t = w.GetTag(i);
        EXPECT_EQ(t->IdTag, expected[i].tag);
        EXPECT_EQ(t->DataType, expected[i].type);
        EXPECT_EQ(t->DataNum, expected[i].count);
        EXPECT_EQ(t->DataPos, expected[i].pos);
    }
    EXPECT_EQ(w.GetTag(5), nullptr);

    // Listed writers add their entry only for tags in the list; ReorderTags sorts by tag.
    const TIETIFFIFDWriter::TTagList list{0x9209};
    w.WriteSingleShort(0x9207, 1, &list);
    w.WriteSingleShort(0x9209, 1, &list);
    w.WriteSingleRational(values, 0x829A, 0.01, aborting, &list);
    w.WriteSingleLong(100, 5);
    EXPECT_EQ(w.Count(), 7);
    w.ReorderTags();
    EXPECT_EQ(w.GetTag(0)->IdTag, 100);
    EXPECT_EQ(w.GetTag(6)->IdTag, 0x9209);

    // A stream that takes nothing: the short write is reported, not raised.
    const uint8_t none[1] = {};
    TIEMemStream readOnly(none, 0);
    w.WriteString(readOnly, 300, "longer text", aborting);
    EXPECT_TRUE(aborting);
}

TEST(TIETIFFIFDWriter, WrittenEntriesReadBack) {
    // The values go to the file stream itself (after an 8-byte header), the directory after them.
    platform::TMemoryStream file;
    const Bytes header = Header(true, false, 0);
    file.Write(header.data(), 8);
    bool aborting = false;
    TIETIFFIFDWriter w;
    const double rationals[] = {0.5, 1.0 / 3.0, 72.0};
    const uint32_t longs[] = {1, 0xFFFFFFFF, 3};
    const uint16_t shorts[] = {4, 5, 6, 7};
    w.WriteMultiRational(file, 282, rationals, aborting);
    w.WriteMultiLongEx(file, 273, longs, aborting);
    w.WriteMultiShort(file, 258, shorts, aborting);
    w.WriteString(file, 305, "Glimmer writer", aborting);
    w.WriteWideString(file, 40091, u"Title \u00e9", aborting);
    w.WriteArrayOfByte(file, 700, 1, Bytes{'<', 'x', '/', '>', '\n'}, aborting);
    w.WriteMiniByteString(0, std::string("\x02\x02\0\0", 4));
    w.WriteSingleByte(40100, 9);
    w.WriteSingleUndefined(41728, 3);
    ASSERT_FALSE(aborting);
    w.ReorderTags();

    Bytes ifd;
    PutN(ifd, static_cast<uint64_t>(w.Count()), 2, true);
    for (const TTIFFTAG& t : w.Tags()) {
        const auto* p = reinterpret_cast<const uint8_t*>(&t);
        ifd.insert(ifd.end(), p, p + 12);
    }
    PutN(ifd, 0, 4, true);
    const int64_t at = IEStreamPadToWord(file, aborting);
    file.Write(ifd.data(), static_cast<int64_t>(ifd.size()));

    TIETIFFIFDReader r;
    r.Stream = &file;
    int32_t pages = 0;
    ASSERT_TRUE(r.ReadIFD(0, at, pages));
    EXPECT_EQ(r.ReadRational(282, 0, 0), 0.5);
    EXPECT_NEAR(r.ReadRational(282, 1, 0), 1.0 / 3.0, 5e-9);
    EXPECT_EQ(r.ReadRational(282, 2, 0), 72.0);
    std::vector<int64_t> v;
    EXPECT_EQ(r.ReadArrayIntegers(v, 273), 3);
    EXPECT_EQ(v, (std::vector<int64_t>{1, 0xFFFFFFFF, 3}));
    EXPECT_EQ(r.ReadArrayIntegers(v, 258), 4);
    EXPECT_EQ(v, (std::vector<int64_t>{4, 5, 6, 7}));
    EXPECT_EQ(r.ReadString(305, true), "Glimmer writer");
    EXPECT_EQ(r.ReadWideString(40091), u"Title \u00e9");
    EXPECT_EQ(r.ReadRawData(700), (Bytes{'<', 'x', '/', '>', '\n'}));
    EXPECT_EQ(r.ReadRawData(0), (Bytes{2, 2, 0, 0}));
    EXPECT_EQ(r.ReadInteger(40100, 0, 0), 9);
    EXPECT_EQ(r.ReadInteger(41728, 0, 0), 3);
}

TEST(TIETIFFIFDReader, DamagedStreamsNeverFailTheReaders) {
    // Valid pages with bytes overwritten at random: every reader answers something, nothing raises
    // and (under the sanitizers) nothing reads or allocates out of bounds.
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (const Layout& l : kLayouts) {
        SCOPED_TRACE(Name(l));
        const Bytes valid = OnePage(l, {Shorts(l.le, 256, {1, 2, 3}), Rationals(l.le, 282, {300, 1}),
                                        Text(305, std::string("software name\0", 14)), Longs(l.le, 273, {8, 9, 10})});
        for (int round = 0; round < 500; ++round) {
            Bytes file = valid;
            for (int k = 0; k < 4; ++k) file[next() % file.size()] = static_cast<uint8_t>(next() >> 24);
            platform::TMemoryStream stream(file);
            TIETIFFIFDReader r;
            Attach(r, stream, l);
            int32_t pages = 0;
            ASSERT_NO_THROW(r.ReadIFD(static_cast<int32_t>(round % 2), l.big ? 16 : 8, pages));
            for (int32_t i = 0; i < r.NumTags; ++i) {
                const uint16_t tag = l.big ? r.BigIFD[static_cast<size_t>(i)].IdTag : r.IFD[static_cast<size_t>(i)].IdTag;
                std::vector<int64_t> values;
                ASSERT_NO_THROW({
                    r.ReadArrayIntegers(values, tag);
                    r.ReadRawData(tag);
                    r.ReadString(tag, true);
                    r.ReadWideString(tag);
                    r.ReadRational(tag, 0, 0);
                    r.GetItem(i, r.GetDataNum(i) - 1);
                });
            }
        }
    }
}
