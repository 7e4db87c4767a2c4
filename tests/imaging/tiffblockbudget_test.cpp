// What a TIFF page's strips and tiles may read and parse together: blocks that share bytes (one
// blob under every tile, byte counts of 0, large JPEG tables parsed by every tile) fail the page once
// they pass a budget tied to the file and the picture, without reading or parsing the shared bytes
// once per block; blocks of 0 bytes laid out one after the other read each byte once.
#include "imaging/codecs/tiff/tiffreader.h"

#include "imaging/container/iebitmap.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/streams.h"

#include "bytesread.h"
#include "exifthumbnailfixture.h"
#include "tempfolder.h"
#include "tifffixture.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

using namespace imaging;
using namespace tifftest;

namespace {

constexpr bool kLE = true;

// A one-page TIFF whose block i lies at Blobs[Use[i]] with byte count Counts[i] (the blob's size
// when Counts is empty): the blobs are laid out once each, then the directory with Entries and the
// block tags (tiles or strips).
Bytes SharedBlocksTiff(std::vector<Entry> Entries, const std::vector<Bytes>& Blobs, const std::vector<size_t>& Use,
                       const std::vector<uint32_t>& Counts, bool Tiles) {
    Bytes out = Header(kLE, false, 0);
    std::vector<uint32_t> at;
    for (const Bytes& b : Blobs) {
        if (out.size() % 2) out.push_back(0);
        at.push_back(static_cast<uint32_t>(out.size()));
        out.insert(out.end(), b.begin(), b.end());
    }
    Entry offsets{static_cast<uint16_t>(Tiles ? 324 : 273), 4, Use.size(), {}};
    Entry counts{static_cast<uint16_t>(Tiles ? 325 : 279), 4, Use.size(), {}};
    for (size_t i = 0; i < Use.size(); ++i) {
        PutN(offsets.value, at[Use[i]], 4, kLE);
        PutN(counts.value, Counts.empty() ? Blobs[Use[i]].size() : Counts[i], 4, kLE);
    }
    Entries.push_back(offsets);
    Entries.push_back(counts);
    std::sort(Entries.begin(), Entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    if (out.size() % 2) out.push_back(0);
    const size_t dirAt = out.size();
    const Bytes dir = Directory(kLE, false, Entries, static_cast<int64_t>(dirAt), 0, 0);
    out.insert(out.end(), dir.begin(), dir.end());
    PokeN(out, 4, dirAt, 4, kLE);
    return out;
}

// The tags of a Width x Height page of 8-bit samples in 16 x 16 tiles (Tiles) or in strips of
// RowsPerStrip rows.
std::vector<Entry> PageTags(uint32_t Width, uint32_t Height, uint16_t Samples, uint16_t Photometric,
                            uint16_t Compression, bool Tiles, uint32_t RowsPerStrip = 0) {
    std::vector<Entry> e = Basic(kLE, Width, Height, 8, Samples, Photometric);
    std::erase_if(e, [](const Entry& x) { return x.tag == 278; });
    e.push_back(Shorts(kLE, 259, {Compression}));
    if (Tiles) {
        e.push_back(Longs(kLE, 322, {16}));
        e.push_back(Longs(kLE, 323, {16}));
    } else {
        e.push_back(Longs(kLE, 278, {RowsPerStrip}));
    }
    return e;
}

// Data kept as they are in a zlib stream (stored blocks).
Bytes Stored(const Bytes& Data) {
    uLongf size = compressBound(static_cast<uLong>(Data.size()));
    Bytes out(size);
    compress2(out.data(), &size, Data.data(), static_cast<uLong>(Data.size()), 0);
    out.resize(size);
    return out;
}

Bytes RandomBytes(size_t N, uint32_t Seed) {
    std::mt19937 random(Seed);
    Bytes out(N);
    for (auto& b : out) b = static_cast<uint8_t>(random());
    return out;
}

class TiffBlockBudget : public TempFolderTest {
protected:
    // Reads the file's page through a file stream; the bytes the process read meanwhile.
    int64_t ReadFromFile(const Bytes& File, ReadResult& Result) {
        const std::string path = fFolder + "page.tif";
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(File.data()), std::streamsize(File.size()));
        platform::TFileStream stream(path, platform::TFileMode::fmOpenRead);
        TIOParamsVals params;
        TProgressRec progress;
        progress.Aborting = &Result.aborted;
        const int64_t before = BytesReadByThisProcess();
        ReadTIFFStream(&Result.bitmap, stream, Result.count, params, progress, Result.alpha, {});
        return BytesReadByThisProcess() - before;
    }
};

// 1024 tiles of a 512 x 512 page all read one 256 KB blob "to the end": 256 MB if each tile read it.
TEST_F(TiffBlockBudget, TilesSharingOneBlobToTheEndFailWithinTheBudget) {
    const Bytes blob = Stored(RandomBytes(256 << 10, 1));
    const Bytes file = SharedBlocksTiff(PageTags(512, 512, 1, 1, 8, true), {blob}, std::vector<size_t>(1024, 0),
                                        std::vector<uint32_t>(1024, 0), true);
    ReadResult r;
    const int64_t read = ReadFromFile(file, r);
    EXPECT_TRUE(r.aborted);
    EXPECT_LT(read, int64_t{32} << 20);
}

// Strips without byte counts, one after the other, end where the next begins: each byte is read
// once, and the page loads, however many strips there are.
TEST_F(TiffBlockBudget, StripsOfZeroBytesEndWhereTheNextBegins) {
    const uint32_t width = 2048, rowsPerStrip = 32, strips = 64;
    std::vector<Bytes> blobs;
    for (uint32_t i = 0; i < strips; ++i) {
        Bytes rows = RandomBytes(size_t{width} * rowsPerStrip, i);
        rows.back() = static_cast<uint8_t>(i);
        blobs.push_back(Stored(rows));
    }
    std::vector<size_t> use(strips);
    for (size_t i = 0; i < strips; ++i) use[i] = i;
    const Bytes file = SharedBlocksTiff(PageTags(width, rowsPerStrip * strips, 1, 1, 8, false, rowsPerStrip), blobs,
                                        use, std::vector<uint32_t>(strips, 0), false);
    ReadResult r;
    const int64_t read = ReadFromFile(file, r);
    ASSERT_FALSE(r.aborted);
    EXPECT_LT(read, 2 * static_cast<int64_t>(file.size()));
    ASSERT_EQ(r.bitmap.GetHeight(), static_cast<int32_t>(rowsPerStrip * strips));
    // grey as ie24RGB
    EXPECT_EQ(r.bitmap.GetScanLine(static_cast<int32_t>(rowsPerStrip * strips) - 1)[3 * (width - 1)], strips - 1);
}

// The marker segments of a JPEG before its scan, as (marker, segment) pairs, and the rest from the
// start of the scan on.
std::pair<std::vector<std::pair<uint8_t, Bytes>>, Bytes> JpegParts(const Bytes& Jpeg) {
    std::vector<std::pair<uint8_t, Bytes>> segments;
    size_t at = 2;
    while (at + 4 <= Jpeg.size() && Jpeg[at + 1] != 0xDA) {
        const size_t length = size_t{Jpeg[at + 2]} << 8 | Jpeg[at + 3];
        segments.emplace_back(Jpeg[at + 1], Bytes(Jpeg.begin() + long(at), Jpeg.begin() + long(at + 2 + length)));
        at += 2 + length;
    }
    return {segments, Bytes(Jpeg.begin() + long(at), Jpeg.end())};
}

// About Size bytes of quantization tables: segments full of table 0, all ones.
Bytes FillerTables(size_t Size) {
    Bytes out;
    while (out.size() < Size) {
        const size_t tables = 1000;
        out.insert(out.end(), {0xFF, 0xDB, static_cast<uint8_t>((2 + 65 * tables) >> 8), static_cast<uint8_t>(2 + 65 * tables)});
        for (size_t t = 0; t < tables; ++t) {
            out.push_back(0);
            out.insert(out.end(), 64, 1);
        }
    }
    return out;
}

// JPEG tiles (a 512 x 512 YCbCr page of 1024 tiles sharing one 16 x 16 grey datastream) whose
// decoders parse large tables again and again, from JPEGTables or from the tile's own stream,
// fail once the page's budget is spent; the same tiles with their plain tables load.
TEST_F(TiffBlockBudget, JpegTilesParsingLargeTablesOverAndOverFail) {
    const auto [segments, scan] = JpegParts(imaging_test::GreyJpeg(16, 16, 140));
    Bytes tables, frame = {0xFF, 0xD8};
    for (const auto& [marker, segment] : segments) {
        Bytes& to = marker == 0xDB || marker == 0xC4 ? tables : frame;
        if (marker != 0xE0) to.insert(to.end(), segment.begin(), segment.end());
    }
    frame.insert(frame.end(), scan.begin(), scan.end());
    const Bytes filler = FillerTables(256 << 10);
    auto withTables = [](const Bytes& Tables) {
        Bytes t = {0xFF, 0xD8};
        t.insert(t.end(), Tables.begin(), Tables.end());
        t.insert(t.end(), {0xFF, 0xD9});
        return Entry{347, 7, t.size(), t};
    };
    Bytes fillerThenTables = filler;
    fillerThenTables.insert(fillerThenTables.end(), tables.begin(), tables.end());
    Bytes selfContained = {0xFF, 0xD8};
    selfContained.insert(selfContained.end(), fillerThenTables.begin(), fillerThenTables.end());
    selfContained.insert(selfContained.end(), frame.begin() + 2, frame.end());

    struct Case {
        const char* name;
        Bytes tile;
        std::vector<Entry> extra;
        bool loads;
    };
    const Case cases[] = {
        {"plain tables", frame, {withTables(tables)}, true},
        {"256 KB of tables in JPEGTables", frame, {withTables(fillerThenTables)}, false},
        {"256 KB of tables in every tile's stream", selfContained, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Entry> tags = PageTags(512, 512, 3, 6, 7, true);
        tags.insert(tags.end(), c.extra.begin(), c.extra.end());
        ReadResult r;
        ReadFromFile(SharedBlocksTiff(tags, {c.tile}, std::vector<size_t>(1024, 0), {}, true), r);
        EXPECT_EQ(!r.aborted, c.loads);
        if (!c.loads || r.aborted) continue;
        ASSERT_EQ(r.bitmap.GetWidth(), 512);
        EXPECT_NEAR(r.bitmap.GetScanLine(511)[3 * 511], 140, 3);
    }
}

} // namespace
