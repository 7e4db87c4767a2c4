// The PCX and DCX codecs: every PCX and DCX page of the shared corpus against ImageMagick, the
// writer's depths read back and checked by ImageMagick, and pages put into DCX containers.
#include "imaging/codecs/pcx/iepcx.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iebits.h"
#include "imaging/container/iedecodestop.h"
#include "imaging/io/ieio.h"
#include "corpusfiles.h"
#include "magickoracle.h"
#include "rastercodecs.h"
#include "rgbfixtures.h"
#include "tempfolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

using namespace imaging;
using namespace imaging_test;

namespace {

// ImageMagick shows 1-bit PCX images with black and white swapped; netpbm's pcxtoppm is the second
// opinion for PCX files.
int PcxDifference(TIEBitmap& b, const std::string& path, int index) {
    const int diff = MaxDifference(b, Magick(path, index));
    const bool pcx = path.substr(path.size() - 4) == ".pcx";
    if (diff == 0 || !pcx || !HaveTool("pcxtoppm")) return diff;
    return MaxDifference(b, Ppm("pcxtoppm '" + path + "' 2>/dev/null"));
}

TEST(PcxCorpus, EveryPcxAndDcxPageLoadsOrIsRefusedAndMatchesImageMagick) {
    RasterCodecRows rows;
    const std::vector<std::string> files = CorpusFiles({".pcx", ".dcx"});
    if (files.empty()) GTEST_SKIP() << "no corpus";
    const bool oracle = HaveTool("convert");
    int compared = 0;
    for (const std::string& path : files) {
        const bool dcx = path.substr(path.size() - 4) == ".dcx";
        int pages = 1;
        for (int i = 0; i < pages; ++i) {
            SCOPED_TRACE(path + " [" + std::to_string(i) + "]");
            TRovodErIO io;
            io.Params().SetDCX_ImageIndex(i);
            const bool ok = dcx ? io.LoadFromFileDCX(path) : io.LoadFromFilePCX(path);
            if (dcx && ok) pages = io.Params().ImageCount();
            if (!ok || !oracle) continue;
            if (Magick(path, i).Empty()) continue;
            EXPECT_EQ(PcxDifference(*io.GetIEBitmap(), path, i), 0);
            ++compared;
        }
    }
    if (oracle) {
        EXPECT_GT(compared, 3);
    }
}

// A PCX file of W x H pixels: the header (with 16 colours of its own), the lines as given, and the
// 256-colour palette (entry i grey i) for 8 bits of one plane. Lines are W bytes a plane unless told.
std::vector<uint8_t> Pcx(int w, int h, int planes, bool rle, const std::vector<uint8_t>& lines, int bits = 8,
                         int bytesPerLine = 0) {
    if (bytesPerLine == 0) bytesPerLine = w;
    std::vector<uint8_t> b(128, 0);
    b[0] = 10, b[1] = 5, b[2] = rle ? 1 : 0, b[3] = uint8_t(bits);
    b[8] = uint8_t(w - 1), b[9] = uint8_t((w - 1) >> 8), b[10] = uint8_t(h - 1), b[11] = uint8_t((h - 1) >> 8);
    for (int i = 0; i < 16; ++i)
        b[size_t(16 + 3 * i)] = uint8_t(16 * i), b[size_t(17 + 3 * i)] = uint8_t(255 - 16 * i), b[size_t(18 + 3 * i)] = uint8_t(7 * i);
    b[65] = uint8_t(planes), b[66] = uint8_t(bytesPerLine), b[67] = uint8_t(bytesPerLine >> 8), b[68] = 1;
    b.insert(b.end(), lines.begin(), lines.end());
    if (planes == 1 && bits == 8) {
        b.push_back(0x0C);
        for (int i = 0; i < 256; ++i) b.insert(b.end(), {uint8_t(i), uint8_t(i), uint8_t(i)});
    }
    return b;
}

// A stop asked of the thread's reads ends the rows at the next one, and the load fails as a damaged
// file does; the lines are read as the rows go, so a stop at the second row has read at most a block
// of 64 KiB of a large picture's data. Unasked, every row asks once and the picture arrives.
TEST(PcxReader, AStopAskedEndsTheRowsAndTheReading) {
    std::vector<uint8_t> runs;  // 6 x 3, 8 bits: a run of 6 of grey 7 a line
    for (int y = 0; y < 3; ++y) runs.insert(runs.end(), {0xC6, 7});
    std::vector<uint8_t> planar;  // 6 x 3, 24 bits plain: red 7, green 8, blue 9
    for (int y = 0; y < 3; ++y)
        for (uint8_t c : {7, 8, 9}) planar.insert(planar.end(), 6, c);
    const struct {
        const char* Name;
        std::vector<uint8_t> Bytes;
        int Rows;
        TRGB Last;
    } cases[] = {
        {"run-length, 8 bits", Pcx(6, 3, 1, true, runs), 3, RGB(7, 7, 7)},
        {"plain, 24 bits", Pcx(6, 3, 3, false, planar), 3, RGB(7, 8, 9)},
        {"512 x 512 plain, 8 bits", Pcx(512, 512, 1, false, std::vector<uint8_t>(512 * 512, 7)), 512, RGB(7, 7, 7)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        int asks = 0;
        {
            TIEDecodeStopScope stop([&asks] { return ++asks == 2; });
            platform::TMemoryStream s = StreamOf(c.Bytes);
            TIEBitmap bitmap;
            TIOParamsVals params;
            TestProgress p;
            ReadPCXStream(s, &bitmap, params, int64_t(c.Bytes.size()), p.rec, false);
            EXPECT_TRUE(p.aborting);
            EXPECT_EQ(asks, 2);
            EXPECT_LE(s.GetPosition(), 128 + 64 * 1024);
        }
        asks = 0;
        TIEDecodeStopScope goOn([&asks] { return ++asks < 0; });
        platform::TMemoryStream s = StreamOf(c.Bytes);
        TIEBitmap bitmap;
        TIOParamsVals params;
        TestProgress p;
        ReadPCXStream(s, &bitmap, params, int64_t(c.Bytes.size()), p.rec, false);
        EXPECT_FALSE(p.aborting);
        EXPECT_EQ(asks, c.Rows);
        ASSERT_EQ(bitmap.GetHeight(), c.Rows);
        EXPECT_EQ(bitmap.GetPixels(bitmap.GetWidth() - 1, c.Rows - 1), c.Last);
    }
}

// Plain line bytes in runs of one to four, the first below 0xC0.
std::vector<uint8_t> RunsOfBytes(size_t Count) {
    std::vector<uint8_t> bytes;
    for (uint32_t k = 0; bytes.size() < Count; ++k) {
        const uint32_t hash = k * 2654435761u;
        const auto value = uint8_t(k == 0 ? 0x40 : hash >> 16);
        bytes.insert(bytes.end(), std::min<size_t>(1 + (hash >> 30), Count - bytes.size()), value);
    }
    return bytes;
}

// Plain line bytes in run-length codes laid so that each 64 KiB block of the data ends with a run's
// count and the next begins with its value: the first byte alone, then only counted runs, which carry
// on from one line into the next.
std::vector<uint8_t> RunsAcrossBlockEdges(const std::vector<uint8_t>& Plain) {
    std::vector<uint8_t> coded = {Plain[0]};
    for (size_t i = 1; i < Plain.size();) {
        size_t n = 1;
        while (n < 63 && i + n < Plain.size() && Plain[i + n] == Plain[i]) ++n;
        coded.insert(coded.end(), {uint8_t(0xC0 | n), Plain[i]});
        i += n;
    }
    return coded;
}

struct TPcxRead {
    TIEBitmap bitmap;
    TIOParamsVals params;
    bool aborted = false;
    explicit TPcxRead(const std::vector<uint8_t>& Bytes) {
        platform::TMemoryStream s = StreamOf(Bytes);
        TestProgress p;
        ReadPCXStream(s, &bitmap, params, int64_t(Bytes.size()), p.rec, false);
        aborted = p.aborting;
    }
};

// Every layout's lines over several blocks of the reader, run-length coded with runs split by each
// block's edge, read as the same lines stored plain.
TEST(PcxReader, RunsSplitByABlocksEdgeReadAsThePlainLines) {
    const struct {
        const char* Name;
        int W, H, Bits, Planes, BytesPerLine;
    } layouts[] = {
        {"8 bits", 1001, 400, 8, 1, 1002},
        {"24 bits planar", 1001, 134, 8, 3, 1002},
        {"4 bits", 2001, 400, 4, 1, 1002},
        {"1 bit", 4001, 800, 1, 1, 502},
        {"1 bit in 4 planes", 2001, 400, 1, 4, 252},
    };
    for (const auto& l : layouts) {
        SCOPED_TRACE(l.Name);
        const std::vector<uint8_t> plain = RunsOfBytes(size_t(l.BytesPerLine) * size_t(l.Planes * l.H));
        const std::vector<uint8_t> coded = RunsAcrossBlockEdges(plain);
        ASSERT_GT(coded.size(), 4u * 64 * 1024);
        TPcxRead fromPlain(Pcx(l.W, l.H, l.Planes, false, plain, l.Bits, l.BytesPerLine));
        TPcxRead fromRuns(Pcx(l.W, l.H, l.Planes, true, coded, l.Bits, l.BytesPerLine));
        ASSERT_FALSE(fromPlain.aborted);
        EXPECT_FALSE(fromRuns.aborted);
        EXPECT_TRUE(SamePixels(fromPlain.bitmap, fromRuns.bitmap));
    }
}

class PcxWriter : public TempFolderTest {
protected:
    RasterCodecRows fRows;
};

TEST_F(PcxWriter, EveryDepthReadsBackExactlyAndOpensCleanlyInImageMagick) {
    auto colour = std::make_unique<TIEBitmap>(13, 4, TIEPixelFormat::ie24RGB);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 13; ++x)  // 13 colours: fits a 4-bit palette
            colour->SetPixels_ie24RGB(x, y, x < 5 ? RGB(250, 250, 250) : RGB(x % 3 * 100, y * 50, 200));
    auto two = Image({{RGB(255, 0, 0), RGB(0, 0, 255), RGB(255, 0, 0)}});
    TIEBitmap bilevel(17, 2, TIEPixelFormat::ie1g);
    bilevel.Fill(0);
    bilevel.SetPixels_ie1g(16, 1, true);
    struct Case {
        const char* name;
        TIEBitmap* source;
        int bps, spp;
        bool rle;
    };
    for (const Case& c : {Case{"24 bits", colour.get(), 8, 3, true}, Case{"24 bits plain", colour.get(), 8, 3, false},
                          Case{"8 bits", colour.get(), 8, 1, true}, Case{"4 bits", colour.get(), 4, 1, true},
                          Case{"1 bit, two colours", two.get(), 1, 1, true}, Case{"1 bit", &bilevel, 1, 1, true}}) {
        SCOPED_TRACE(c.name);
        auto io = TRovodErIO::CreateFromBitmap(c.source);
        io->Params().BitsPerSample = c.bps;
        io->Params().SamplesPerPixel = c.spp;
        io->Params().PCX_Compression = c.rle ? TIOPCXCompression::ioPCX_RLE : TIOPCXCompression::ioPCX_UNCOMPRESSED;
        const std::string path = fFolder + "out.pcx";
        io->SaveToFilePCX(path);
        ASSERT_FALSE(io->GetAborting());
        TRovodErIO back;
        ASSERT_TRUE(back.LoadFromFilePCX(path));
        if (c.source == two.get()) {
            // Written with its two colours, darker first, as the header palette.
            ASSERT_EQ(back.Params().ColorMapCount(), 2);
            EXPECT_EQ(back.Params().ColorMap()[0], RGB(0, 0, 255));
            EXPECT_EQ(back.Params().ColorMap()[1], RGB(255, 0, 0));
        } else {
            EXPECT_TRUE(SamePixels(*c.source, *back.GetIEBitmap()));
        }
        if (HaveTool("identify") && c.source != two.get()) {
            EXPECT_TRUE(MagickReadsCleanly(path));
            EXPECT_EQ(PcxDifference(*c.source, path, 0), 0);
        }
    }
}

// A value that stays the same over runs of one to five pixels along a row (so that written runs and
// single bytes mix), no two rows alike.
uint32_t Patch(int32_t x, int32_t y) { return (uint32_t(x / (1 + y % 5)) * 2654435761u + uint32_t(y) * 40503u) >> 8; }

// Pictures of odd widths over several blocks of the reader, at every depth the writer writes, run-length
// coded or plain, read back as written.
TEST_F(PcxWriter, PicturesOfSeveralBlocksReadBackAsWritten) {
    TIEBitmap colour(1001, 301, TIEPixelFormat::ie24RGB), sixteen(1001, 601, TIEPixelFormat::ie24RGB),
        bilevel(3001, 1001, TIEPixelFormat::ie1g);
    for (int32_t y = 0; y < colour.GetHeight(); ++y)
        for (int32_t x = 0; x < colour.GetWidth(); ++x) {
            const uint32_t v = Patch(x, y);
            colour.SetPixels_ie24RGB(x, y, RGB(v & 255, (v >> 8) & 255, (v >> 16) & 255));
        }
    for (int32_t y = 0; y < sixteen.GetHeight(); ++y)
        for (int32_t x = 0; x < sixteen.GetWidth(); ++x) {
            const int i = int(Patch(x, y) % 16);
            sixteen.SetPixels_ie24RGB(x, y, RGB(i * 16, 255 - i * 8, i % 4 * 60));
        }
    for (int32_t y = 0; y < bilevel.GetHeight(); ++y)
        for (int32_t x = 0; x < bilevel.GetWidth(); ++x) bilevel.SetPixels_ie1g(x, y, (Patch(x, y) >> 5) & 1);
    const struct {
        const char* Name;
        TIEBitmap* Source;
        int Bps, Spp;
    } cases[] = {{"24 bits", &colour, 8, 3}, {"8 bits", &sixteen, 8, 1}, {"4 bits", &sixteen, 4, 1}, {"1 bit", &bilevel, 1, 1}};
    for (const auto& c : cases)
        for (const bool rle : {true, false}) {
            SCOPED_TRACE(std::string(c.Name) + (rle ? ", run-length" : ", plain"));
            TIOParamsVals p;
            p.BitsPerSample = c.Bps;
            p.SamplesPerPixel = c.Spp;
            p.PCX_Compression = rle ? TIOPCXCompression::ioPCX_RLE : TIOPCXCompression::ioPCX_UNCOMPRESSED;
            TestProgress written;
            platform::TMemoryStream s;
            WritePCXStream(s, c.Source, p, written.rec);
            ASSERT_FALSE(written.aborting);
            EXPECT_GT(s.GetSize(), 4 * 64 * 1024);
            TPcxRead back(s.Data());
            EXPECT_FALSE(back.aborted);
            EXPECT_TRUE(SamePixels(*c.Source, back.bitmap));
        }
}

// ImageMagick's run-length files of 8 and 24 bits over several blocks read as ImageMagick reads them.
TEST_F(PcxWriter, ImageMagicksLargeFilesReadAsItReadsThem) {
    if (!HaveTool("convert")) GTEST_SKIP() << "no ImageMagick";
    for (const char* made : {"-size 1001x701 plasma: -colors 256", "-size 1001x701 plasma: -type TrueColor",
                             "-size 640x480 plasma: -type TrueColor"}) {
        SCOPED_TRACE(made);
        const std::string path = fFolder + "made.pcx";
        ASSERT_EQ(std::system(("convert -seed 7 " + std::string(made) + " '" + path + "'").c_str()), 0);
        ASSERT_GT(ReadFileBytes(path).size(), 4u * 64 * 1024);
        TRovodErIO io;
        ASSERT_TRUE(io.LoadFromFilePCX(path));
        EXPECT_EQ(MaxDifference(*io.GetIEBitmap(), Magick(path)), 0);
    }
}

TEST(PcxWriterBytes, OddLinesArePaddedAndRunsCrossLines) {
    RasterCodecRows rows;
    // 5 x 1 at 24 bits: 6 bytes a plane line, each coded line ends with a zero byte.
    auto five = Image({{RGB(1, 2, 3), RGB(1, 2, 3), RGB(1, 2, 3), RGB(1, 2, 3), RGB(1, 2, 3)}});
    TIOParamsVals p;
    TestProgress pr;
    platform::TMemoryStream s;
    WritePCXStream(s, five.get(), p, pr.rec);
    const std::vector<uint8_t>& d = s.Data();
    EXPECT_EQ(IEGetWord(d.data() + 66, true), 6);
    EXPECT_EQ(std::vector<uint8_t>(d.begin() + 128, d.end()), (std::vector<uint8_t>{0xC5, 1, 0, 0xC5, 2, 0, 0xC5, 3, 0}));
    // A run that crosses the end of a line continues in the next: 2 x 2 grey-ramp 8-bit rows in one run.
    std::vector<uint8_t> file(d.begin(), d.begin() + 128);
    file[65] = 1, file[3] = 8;
    file[8] = 1, file[10] = 1;  // 2 x 2
    file[66] = 2;
    file.insert(file.end(), {0xC4, 7, 12});
    for (int i = 0; i < 256; ++i) file.insert(file.end(), {uint8_t(i), uint8_t(i), uint8_t(i)});
    TIOParamsVals q;
    TIEBitmap b;
    platform::TMemoryStream in = StreamOf(file);
    ReadPCXStream(in, &b, q, int64_t(file.size()), pr.rec, false);
    ASSERT_FALSE(pr.aborting);
    EXPECT_EQ(b.GetPixels(1, 1), RGB(7, 7, 7));
    EXPECT_EQ(q.ColorMapCount(), 256);
    // Cut short, the same file is refused.
    file.resize(128 + 1);
    platform::TMemoryStream cut = StreamOf(file);
    TestProgress bad;
    ReadPCXStream(cut, &b, q, int64_t(file.size()), bad.rec, false);
    EXPECT_TRUE(bad.aborting);
}

TEST(Dcx, PagesAreInsertedAndReadBack) {
    RasterCodecRows rows;
    std::vector<std::unique_ptr<TIEBitmap>> images;
    for (int i = 0; i < 4; ++i) images.push_back(Image({{RGB(i * 60, 0, 0), RGB(0, i * 60, 9)}}));
    platform::TMemoryStream s;
    TestProgress pr;
    // Appended (an index at or past the count), then one put in front.
    for (int i : {0, 1, 2}) {
        TIOParamsVals p;
        p.SetDCX_ImageIndex(i == 2 ? 7 : i);
        WriteDCXStream(s, images[size_t(i)].get(), p, pr.rec);
        ASSERT_FALSE(pr.aborting);
    }
    TIOParamsVals p;
    p.SetDCX_ImageIndex(0);
    WriteDCXStream(s, images[3].get(), p, pr.rec);
    s.SetPosition(0);
    EXPECT_EQ(GetDCXImageCount(s), 4);
    EXPECT_TRUE(IsDCX(s));
    const int order[] = {3, 0, 1, 2};
    for (int i = 0; i < 4; ++i) {
        TIOParamsVals q;
        q.SetDCX_ImageIndex(i);
        TIEBitmap b;
        ReadDCXStream(s, &b, q, pr.rec, false);
        ASSERT_FALSE(pr.aborting);
        EXPECT_EQ(q.ImageCount(), 4);
        EXPECT_TRUE(SamePixels(b, *images[size_t(order[i])])) << i;
    }
    // An index past the last page reads the last page and says so.
    TIOParamsVals q;
    q.SetDCX_ImageIndex(9);
    TIEBitmap b;
    ReadDCXStream(s, &b, q, pr.rec, false);
    EXPECT_EQ(q.DCX_ImageIndex(), 3);
    // A page that cannot be written, or a stream that is no container, leaves the stream as it was.
    const std::vector<uint8_t> before = s.Data();
    TIOParamsVals odd;
    odd.BitsPerSample = 2;
    odd.SamplesPerPixel = 1;
    TestProgress fail;
    WriteDCXStream(s, images[0].get(), odd, fail.rec);
    EXPECT_TRUE(fail.aborting);
    EXPECT_EQ(s.Data(), before);
    platform::TMemoryStream other = StreamOf({1, 2, 3, 4, 5});
    TestProgress refused;
    WriteDCXStream(other, images[0].get(), p, refused.rec);
    EXPECT_TRUE(refused.aborting);
    EXPECT_EQ(other.GetSize(), 5);
}

// Pages appended one by one after the last, as a copy writes them, make the container that inserting
// each after the last makes, whether or not the count of pages to come was right; the pages before are
// not written again for each page (a copy of a thousand pages wrote the square of them).
TEST(Dcx, AppendedPagesMakeTheContainerInsertionMakes) {
    RasterCodecRows rows;
    std::vector<std::unique_ptr<TIEBitmap>> images;
    for (int i = 0; i < 6; ++i) images.push_back(Image({{RGB(i * 40, 0, 0), RGB(0, i * 40, 9)}, {RGB(1, 2, 3), RGB(i, i, i)}}));
    struct TCountingStream : platform::TMemoryStream {
        int64_t Write(const void* Buffer, int64_t Count) override {
            Written += Count;
            return platform::TMemoryStream::Write(Buffer, Count);
        }
        int64_t Written = 0;
    };
    platform::TMemoryStream inserted;
    TestProgress pr;
    for (size_t i = 0; i < images.size(); ++i) {
        TIOParamsVals p;
        p.SetDCX_ImageIndex(int32_t(i));
        WriteDCXStream(inserted, images[i].get(), p, pr.rec);
        ASSERT_FALSE(pr.aborting);
    }
    for (const int32_t told : {0, 3, 6, 2000}) {
        SCOPED_TRACE("pages told: " + std::to_string(told));
        TCountingStream appended;
        for (size_t i = 0; i < images.size(); ++i) {
            TIOParamsVals p;
            const int64_t before = appended.Written;
            AppendDCXPage(appended, told, images[i].get(), p, pr.rec);
            ASSERT_FALSE(pr.aborting);
            // Once the table has room, a page costs its own bytes and its offset.
            platform::TMemoryStream alone;
            WritePCXStream(alone, images[i].get(), p, pr.rec);
            if (i > 0 && told >= 6) EXPECT_EQ(appended.Written - before, alone.GetSize() + 4) << i;
        }
        // A table told too few pages grew on the way, to hold them all; one told more keeps room.
        if (told <= 6) EXPECT_EQ(appended.Data(), inserted.Data());
        for (size_t i = 0; i < images.size(); ++i) {
            TIOParamsVals q;
            q.SetDCX_ImageIndex(int32_t(i));
            TIEBitmap b;
            ReadDCXStream(appended, &b, q, pr.rec, false);
            ASSERT_FALSE(pr.aborting);
            EXPECT_EQ(q.ImageCount(), int32_t(images.size()));
            EXPECT_TRUE(SamePixels(b, *images[i])) << i;
        }
    }
    // A page that cannot be written, or a stream that is no container, leaves the stream as it was.
    platform::TMemoryStream s;
    TIOParamsVals p;
    AppendDCXPage(s, 4, images[0].get(), p, pr.rec);
    const std::vector<uint8_t> before = s.Data();
    TIOParamsVals odd;
    odd.BitsPerSample = 2;
    odd.SamplesPerPixel = 1;
    TestProgress fail;
    AppendDCXPage(s, 4, images[1].get(), odd, fail.rec);
    EXPECT_TRUE(fail.aborting);
    EXPECT_EQ(s.Data(), before);
    platform::TMemoryStream other = StreamOf({1, 2, 3, 4, 5});
    TestProgress refused;
    AppendDCXPage(other, 4, images[0].get(), p, refused.rec);
    EXPECT_TRUE(refused.aborting);
    EXPECT_EQ(other.GetSize(), 5);
}

} // namespace
