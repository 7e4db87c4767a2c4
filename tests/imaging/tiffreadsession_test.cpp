// The pages of one TIFF read in one session: the page chain is walked once, not once per page, and
// each page reads exactly what it reads alone; the pages' blocks are charged against one budget for
// the file, so that pages whose blocks all point at the same bytes, or read on to the end of the
// file, are refused once the file cannot back them, while pages with blocks of their own all load.
#include "imaging/codecs/tiff/tiffreadsession.h"

#include "imaging/codecs/tiff/tiffreader.h"
#include "imaging/container/iebits.h"
#include "imaging/container/iebitmap.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/streams.h"

#include "countingstream.h"
#include "tifffixture.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

using namespace imaging;
using namespace tifftest;

namespace {

constexpr bool kLE = true;

using imaging_test::TCountingStream;

struct TPageRead {
    bool Aborted = false;
    int32_t Count = 0;
    int32_t Width = 0;
    int32_t Grey = -1;  // of the first pixel
    friend bool operator==(const TPageRead&, const TPageRead&) = default;
    friend void PrintTo(const TPageRead& r, std::ostream* os) {
        *os << (r.Aborted ? "aborted" : "read") << ", " << r.Count << " pages, width " << r.Width << ", grey " << r.Grey;
    }
};

// Page Index of File, read alone or in Session.
TPageRead ReadPage(TCountingStream& File, int32_t Index, const std::shared_ptr<TTIFFReadSession>& Session) {
    File.SetPosition(0);
    ReadResult r;
    TIOParamsVals params;
    params.SetImageIndex(Index);
    params.TIFF_ReadSession = Session;
    TProgressRec progress;
    progress.Aborting = &r.aborted;
    ReadTIFFStream(&r.bitmap, File, r.count, params, progress, r.alpha, {});
    if (r.aborted) return {true, r.count};
    return {false, r.count, r.bitmap.GetWidth(), r.bitmap.GetScanLine(0)[0]};
}

// Pages of one grey row each, told apart by their widths (1 to 8) and grey (page i: i % 251).
uint32_t WidthOf(size_t Page) { return static_cast<uint32_t>(1 + Page % 8); }
uint8_t GreyOf(size_t Page) { return static_cast<uint8_t>(Page % 251); }
Bytes RowPages(size_t Count, Layout* Where = nullptr) {
    std::vector<Page> pages;
    for (size_t i = 0; i < Count; ++i)
        pages.push_back({Basic(kLE, WidthOf(i), 1, 8, 1, 1), {Bytes(WidthOf(i), GreyOf(i))}});
    return BuildTiff(kLE, pages, Where);
}

TEST(TiffReadSession, EveryPageReadInOneSessionWalksTheChainOnce) {
    const size_t pages = 2000;
    TCountingStream file(RowPages(pages));
    const auto session = std::make_shared<TTIFFReadSession>();
    for (int32_t i = 0; i < static_cast<int32_t>(pages); ++i) {
        const TPageRead read = ReadPage(file, i, session);
        ASSERT_FALSE(read.Aborted) << i;
        ASSERT_EQ(read.Count, static_cast<int32_t>(pages));
        ASSERT_EQ(read.Width, static_cast<int32_t>(WidthOf(size_t(i))));
        ASSERT_EQ(read.Grey, GreyOf(size_t(i)));
    }
    EXPECT_TRUE(ReadPage(file, static_cast<int32_t>(pages), session).Aborted);
    // Each page alone walks the whole chain: 2,000 links and counts, about 100 times the file here.
    EXPECT_LT(file.Bytes, 4 * static_cast<int64_t>(file.GetSize()));
}

// Chains that end early read the same pages, and count the same, in a session as alone, whichever
// page the session reads first.
TEST(TiffReadSession, DamagedChainsReadAsTheyDoAlone) {
    Layout at;
    const Bytes plain = RowPages(5, &at);
    Bytes loop = plain;  // the last page links back to the second
    PokeN(loop, at.next[4], at.ifd[1], 4, kLE);
    Bytes empty = plain;  // the third directory holds no entries
    PokeN(empty, at.ifd[2], 0, 2, kLE);
    Bytes cut(plain.begin(), plain.begin() + static_cast<long>(at.next[4]));  // the last link cut off
    Bytes outside = plain;  // the fourth page links beyond the file
    PokeN(outside, at.next[3], static_cast<uint32_t>(plain.size() + 100), 4, kLE);
    const struct {
        const char* Name;
        Bytes File;
    } cases[] = {{"plain", plain}, {"loop", loop}, {"empty directory", empty}, {"cut", cut}, {"outside", outside}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TCountingStream file(c.File);
        std::vector<TPageRead> alone;
        for (int32_t i = -1; i <= 6; ++i) alone.push_back(ReadPage(file, i, nullptr));
        for (int32_t first : {0, 3, 6}) {
            SCOPED_TRACE("first " + std::to_string(first));
            const auto session = std::make_shared<TTIFFReadSession>();
            ReadPage(file, first, session);
            for (int32_t i = -1; i <= 6; ++i) EXPECT_EQ(ReadPage(file, i, session), alone[size_t(i + 1)]) << i;
        }
    }
}

// The value field of tag Tag in page Page's directory.
size_t ValueField(const Bytes& File, const Layout& Where, size_t Page, uint16_t Tag) {
    for (size_t entry = Where.ifd[Page] + 2; entry < Where.next[Page]; entry += 12)
        if ((File[entry] | File[entry + 1] << 8) == Tag) return entry + 8;
    ADD_FAILURE() << "no tag " << Tag;
    return 0;
}

// Where the strips of the pages lie: each strip its own copy of the data; every strip of every page
// at the first copy; or the strips of the later pages at the first page's strips, strip for strip.
enum class TStrips { Own, OneBlob, FirstPages };

// Pages of Side x Side grey pixels in deflate strips of Rows rows of zeros, laid out as Strips says.
Bytes DeflatePages(uint32_t Side, uint32_t Rows, size_t Pages, TStrips Strips) {
    Bytes zeros(size_t{Side} * Rows, 0);
    uLongf size = compressBound(static_cast<uLong>(zeros.size()));
    Bytes blob(size);
    compress2(blob.data(), &size, zeros.data(), static_cast<uLong>(zeros.size()), 9);
    blob.resize(size);
    std::vector<Page> pages;
    for (size_t p = 0; p < Pages; ++p) {
        std::vector<Entry> tags = Basic(kLE, Side, Side, 8, 1, 1);
        std::erase_if(tags, [](const Entry& e) { return e.tag == 278; });
        tags.push_back(Longs(kLE, 278, {Rows}));
        tags.push_back(Shorts(kLE, 259, {8}));
        pages.push_back({tags, std::vector<Bytes>(Side / Rows, blob)});
    }
    Layout where;
    Bytes file = BuildTiff(kLE, pages, &where);
    const size_t firstList = IEGetDWord(&file[ValueField(file, where, 0, 273)], true);
    for (size_t p = 0; p < Pages && Strips != TStrips::Own; ++p) {
        const size_t list = IEGetDWord(&file[ValueField(file, where, p, 273)], true);
        for (size_t i = 0; i < Side / Rows; ++i) {
            const uint32_t at = Strips == TStrips::OneBlob ? 8 : IEGetDWord(&file[firstList + 4 * i], true);
            PokeN(file, list + 4 * i, at, 4, kLE);
        }
    }
    return file;
}

// 4096 x 4096 pages (16 MB each) in 256 strips of 64 KB of zeros, each 84 bytes of deflate data: a
// page alone always loads (within the margin of a small page); in a session, pages whose strips
// read the bytes an earlier page read are refused once those bytes cannot back them, pages with
// strips of their own are not. The first page's strips back its 16 MB and little more: the pages
// after it that point at them are not all backed again.
TEST(TiffReadSession, PagesSharingTheirBlocksAreBackedOnce) {
    const size_t pages = 3;
    const struct {
        const char* Name;
        TStrips Strips;
    } cases[] = {{"own blocks", TStrips::Own}, {"one blob", TStrips::OneBlob}, {"first page's blocks", TStrips::FirstPages}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TCountingStream file(DeflatePages(4096, 16, pages, c.Strips));
        EXPECT_FALSE(ReadPage(file, static_cast<int32_t>(pages) - 1, nullptr).Aborted);
        const auto session = std::make_shared<TTIFFReadSession>();
        int32_t loaded = 0;
        while (loaded < static_cast<int32_t>(pages) && !ReadPage(file, loaded, session).Aborted) ++loaded;
        switch (c.Strips) {
        case TStrips::Own: EXPECT_EQ(loaded, static_cast<int32_t>(pages)); break;
        case TStrips::OneBlob: EXPECT_EQ(loaded, 1); break;
        case TStrips::FirstPages:
            EXPECT_GE(loaded, 1);
            EXPECT_LT(loaded, static_cast<int32_t>(pages));
            break;
        }
    }
}

// Pages of one pixel whose deflate strip has no byte count, so that it reads on to the end of a
// file of 4 MB: each page alone reads the file within its budget; in a session the reads count
// across the pages, and the pages that would read the file over and over are refused.
TEST(TiffReadSession, BlocksReadingTheFileAgainCountAcrossThePages) {
    const Bytes pixel = {0x78, 0x9C, 0x63, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01};  // zlib: one zero byte
    const size_t pages = 12;
    std::vector<Page> list;
    for (size_t p = 0; p < pages; ++p) {
        std::vector<Entry> tags = Basic(kLE, 1, 1, 8, 1, 1);
        tags.push_back(Shorts(kLE, 259, {8}));
        list.push_back({tags, {p == 0 ? pixel : Bytes{}}});
    }
    Layout where;
    Bytes file = BuildTiff(kLE, list, &where);
    // Every page's one strip: the pixel, byte count 0.
    for (size_t p = 0; p < pages; ++p) {
        PokeN(file, ValueField(file, where, p, 273), 8, 4, kLE);
        PokeN(file, ValueField(file, where, p, 279), 0, 4, kLE);
    }
    file.resize(file.size() + (size_t{4} << 20), 0x55);  // the rest of the file
    TCountingStream stream(file);
    for (int32_t i = 0; i < static_cast<int32_t>(pages); ++i) EXPECT_FALSE(ReadPage(stream, i, nullptr).Aborted) << i;
    const auto session = std::make_shared<TTIFFReadSession>();
    stream.Bytes = 0;
    int32_t loaded = 0;
    while (loaded < static_cast<int32_t>(pages) && !ReadPage(stream, loaded, session).Aborted) ++loaded;
    EXPECT_GE(loaded, 1);
    EXPECT_LT(loaded, static_cast<int32_t>(pages));
    // Within twice the file and the margin of a small page, with one page's read to spare.
    EXPECT_LT(stream.Bytes, 3 * static_cast<int64_t>(file.size()) + (int64_t{16} << 20));
}

// Pages of one pixel whose strip offset and byte count lists are one shared pair of 131,072
// entries each (1 MB), all at the first page's pixel: each page alone loads; in a session every page
// reads and sorts the lists again, and the pages that would do so more often than the file can
// account for are refused.
TEST(TiffReadSession, PagesSharingOneLongBlockListArePaidForEachTime) {
    const size_t pages = 12, entries = size_t{1} << 17;
    std::vector<Page> list;
    for (size_t p = 0; p < pages; ++p) list.push_back({Basic(kLE, 1, 1, 8, 1, 1), {Bytes{GreyOf(p)}}});
    Layout where;
    Bytes file = BuildTiff(kLE, list, &where);
    const uint32_t pixel = IEGetDWord(&file[ValueField(file, where, 0, 273)], true);
    if (file.size() % 2) file.push_back(0);
    const size_t offsets = file.size(), counts = offsets + 4 * entries;
    file.resize(counts + 4 * entries);
    for (size_t i = 0; i < entries; ++i) {
        PokeN(file, offsets + 4 * i, pixel, 4, kLE);
        PokeN(file, counts + 4 * i, 1, 4, kLE);
    }
    for (size_t p = 0; p < pages; ++p)
        for (const auto& [tag, at] : {std::pair<uint16_t, size_t>{273, offsets}, {279, counts}}) {
            const size_t field = ValueField(file, where, p, tag);
            PokeN(file, field - 4, static_cast<uint32_t>(entries), 4, kLE);
            PokeN(file, field, static_cast<uint32_t>(at), 4, kLE);
        }
    TCountingStream stream(file);
    EXPECT_FALSE(ReadPage(stream, static_cast<int32_t>(pages) - 1, nullptr).Aborted);
    const auto session = std::make_shared<TTIFFReadSession>();
    int32_t loaded = 0;
    while (loaded < static_cast<int32_t>(pages) && !ReadPage(stream, loaded, session).Aborted) ++loaded;
    EXPECT_GE(loaded, 1);
    EXPECT_LT(loaded, static_cast<int32_t>(pages));
}

} // namespace
