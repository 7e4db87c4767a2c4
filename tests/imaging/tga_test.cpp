// The Targa codec: every Targa of the shared corpus against ImageMagick, packets running across
// rows, the identification field kept stable over load and save, short streams, and the writer's
// forms read back and checked by ImageMagick.
#include "imaging/codecs/tga/ietga.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iedecodestop.h"
#include "imaging/container/iemask.h"
#include "imaging/io/ieio.h"
#include "corpusfiles.h"
#include "damagedfiles.h"
#include "magickoracle.h"
#include "rastercodecs.h"
#include "rgbfixtures.h"
#include "tempfolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "platform/rtl/datetime.h"

using namespace imaging;
using namespace imaging_test;

namespace {

// An 18-byte header followed by Body.
std::vector<uint8_t> Targa(uint8_t type, uint8_t depth, uint16_t w, uint16_t h, uint8_t descriptor,
                           const std::vector<uint8_t>& Body) {
    std::vector<uint8_t> b = {0, 0, type, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Put16(b, w);
    Put16(b, h);
    b.push_back(depth);
    b.push_back(descriptor);
    b.insert(b.end(), Body.begin(), Body.end());
    return b;
}

struct TgaRead {
    TIOParamsVals params;
    TIEBitmap bitmap;
    std::unique_ptr<TIEMask> alpha;
    bool aborted = false;
    explicit TgaRead(const std::vector<uint8_t>& bytes) {
        platform::TMemoryStream s = StreamOf(bytes);
        TestProgress p;
        ReadTGAStream(s, &bitmap, params, p.rec, false, alpha, false);
        aborted = p.aborting;
    }
};

TEST(TgaReader, PacketsRunOnIntoTheNextRow) {
    // 4 x 2 grey, top-down: raw 1, then a run of 5 (3 pixels of row 0, 2 of row 1), then raw 2.
    TgaRead r(Targa(11, 8, 4, 2, 0x20, {0x00, 10, 0x84, 20, 0x01, 30, 40}));
    ASSERT_FALSE(r.aborted);
    const std::vector<int> want = {10, 20, 20, 20, 20, 20, 30, 40};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(r.bitmap.GetPixels(i % 4, i / 4).r, want[size_t(i)]) << i;
    EXPECT_TRUE(r.params.TGA_GrayLevel);
    EXPECT_TRUE(r.params.TGA_Compressed);
}

TEST(TgaReader, GreyWithAlphaAndThirtyTwoBitAlpha) {
    // 16-bit grey: grey in the low byte, alpha in the high byte; bottom-up.
    TgaRead la(Targa(3, 16, 2, 1, 0x08, {50, 255, 60, 0}));
    ASSERT_FALSE(la.aborted);
    EXPECT_EQ(la.bitmap.GetPixels(0, 0), RGB(50, 50, 50));
    ASSERT_TRUE(la.alpha);
    EXPECT_EQ(la.alpha->GetPixel(1, 0), 0);
    EXPECT_EQ(la.alpha->GetPixel(0, 0), 255);
    // 32 bits whose alpha bytes are all 0 carry no transparency.
    EXPECT_FALSE(TgaRead(Targa(2, 32, 2, 1, 0, {1, 2, 3, 0, 4, 5, 6, 0})).alpha);
    // Right-to-left rows are mirrored, alpha with them.
    TgaRead rl(Targa(2, 32, 2, 1, 0x18, {1, 2, 3, 9, 4, 5, 6, 200}));
    EXPECT_EQ(rl.bitmap.GetPixels(0, 0), RGB(6, 5, 4));
    ASSERT_TRUE(rl.alpha);
    EXPECT_EQ(rl.alpha->GetPixel(0, 0), 200);
}

// A colour map whose first stored entry is 16: indexes 16 and 17 take the file's colours, the others
// keep the 3-3-2 palette.
TEST(TgaReader, ColourMapStartingPastZeroFillsItsOwnEntries) {
    std::vector<uint8_t> b = {0, 1, 1, 16, 0, 2, 0, 24, 0, 0, 0, 0};  // map: first 16, 2 entries of 24 bits
    Put16(b, 4);
    Put16(b, 1);
    b.insert(b.end(), {8, 0x20});
    b.insert(b.end(), {10, 20, 30, 40, 50, 60});  // blue, green, red
    b.insert(b.end(), {16, 17, 0, 18});
    TgaRead r(b);
    ASSERT_FALSE(r.aborted);
    EXPECT_EQ(r.bitmap.GetPixels(0, 0), RGB(30, 20, 10));
    EXPECT_EQ(r.bitmap.GetPixels(1, 0), RGB(60, 50, 40));
    EXPECT_EQ(r.bitmap.GetPixels(2, 0), RGB(28, 28, 60));
    EXPECT_EQ(r.bitmap.GetPixels(3, 0), RGB(28, 156, 188));
}

// A stop asked of the thread's reads ends the rows at the next one, plain or packed: the picture fails
// as a damaged one does. Unasked, every row is read and asks once.
TEST(TgaReader, AStopAskedEndsTheRows) {
    const std::vector<uint8_t> plain(6 * 3, 7), packed = {0x80 | 5, 7, 0x80 | 5, 7, 0x80 | 5, 7};
    for (const auto& [type, body] : {std::pair{uint8_t(3), plain}, std::pair{uint8_t(11), packed}}) {
        SCOPED_TRACE(type);
        int asks = 0;
        {
            TIEDecodeStopScope stop([&asks] { return ++asks == 2; });
            EXPECT_TRUE(TgaRead(Targa(type, 8, 6, 3, 0, body)).aborted);
            EXPECT_EQ(asks, 2);
        }
        asks = 0;
        TIEDecodeStopScope goOn([&asks] { return ++asks < 0; });
        TgaRead whole(Targa(type, 8, 6, 3, 0, body));
        EXPECT_FALSE(whole.aborted);
        EXPECT_EQ(whole.bitmap.GetPixels(5, 2).r, 7);
        EXPECT_EQ(asks, 3);
    }
}

// The pixel data is read as the rows go, plain or packed: a stop at the second row has read at most
// a block of 64 KiB of a large picture's 768 KiB, and nothing was read (nor cleared) for it before.
TEST(TgaReader, RowsAreReadAsTheyGo) {
    std::vector<uint8_t> packed;
    for (int i = 0; i < 512 * 512 / 128; ++i) packed.insert(packed.end(), {0x7F}), packed.insert(packed.end(), 3 * 128, 9);
    for (const auto& [type, body] : {std::pair{uint8_t(2), std::vector<uint8_t>(512 * 512 * 3, 9)}, std::pair{uint8_t(10), packed}}) {
        SCOPED_TRACE(type);
        const std::vector<uint8_t> bytes = Targa(type, 24, 512, 512, 0, body);
        platform::TMemoryStream s = StreamOf(bytes);
        TIOParamsVals params;
        TIEBitmap bitmap;
        std::unique_ptr<TIEMask> alpha;
        TestProgress p;
        int asks = 0;
        TIEDecodeStopScope stop([&asks] { return ++asks == 2; });
        ReadTGAStream(s, &bitmap, params, p.rec, false, alpha, false);
        EXPECT_TRUE(p.aborting);
        EXPECT_EQ(bitmap.GetPixels(511, 511), RGB(9, 9, 9));  // bottom-up: the first row read
        EXPECT_LE(s.GetPosition(), 18 + 64 * 1024);
    }
}

// The pixels of W x H of Bytes bytes each (grey; blue, green, red; and alpha), top row first, in runs
// of two to eight pixels.
std::vector<uint8_t> PixelBytes(int32_t w, int32_t h, size_t Bytes) {
    static constexpr int kChannel[4] = {2, 1, 0, 3};
    std::vector<uint8_t> pixels;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            for (size_t c = 0; c < Bytes; ++c)
                pixels.push_back(uint8_t(damaged_test::Sample(x * (1 + y % 4) / 2, y, kChannel[c]) | 1));
    return pixels;
}

// Pixels of Bytes bytes as run-length packets laid so that the header of a packet is the byte Shift
// before the end of the reader's first block of 64 KiB (0: its last byte; 1: its pixel crosses the
// edge, or is the block's last byte): a raw packet first, then runs of equal pixels and raw packets
// of one pixel, which are all of one size.
std::vector<uint8_t> PacketsAtTheBlockEdge(const std::vector<uint8_t>& Pixels, size_t Bytes, size_t Shift) {
    const size_t last = 64 * 1024 - 1 - Shift, count = Pixels.size() / Bytes;
    size_t lead = 1;
    while ((last - 1 - lead * Bytes) % (1 + Bytes) != 0) ++lead;
    std::vector<uint8_t> coded = {uint8_t(lead - 1)};
    coded.reserve(Pixels.size());
    coded.insert(coded.end(), Pixels.begin(), Pixels.begin() + std::ptrdiff_t(lead * Bytes));
    auto pixel = [&](size_t i) { return Pixels.begin() + std::ptrdiff_t(i * Bytes); };
    for (size_t i = lead; i < count;) {
        size_t n = 1;
        while (n < 128 && i + n < count && std::equal(pixel(i), pixel(i + 1), pixel(i + n))) ++n;
        coded.push_back(n == 1 ? 0 : uint8_t(0x80 | (n - 1)));
        coded.insert(coded.end(), pixel(i), pixel(i + 1));
        i += n;
    }
    return coded;
}

// Grey, 24 and 32-bit pictures of odd widths over several blocks of the reader, in packets whose
// header or pixel is split by a block's edge, read as the same pixels stored plain.
TEST(TgaReader, PacketsSplitByABlocksEdgeReadAsThePlainPixels) {
    const struct {
        const char* Name;
        uint8_t Plain, Depth, Descriptor;
        int32_t H;
    } layouts[] = {{"grey", 3, 8, 0x20, 800}, {"24 bits", 2, 24, 0x20, 280}, {"32 bits", 2, 32, 0x28, 220}};
    const int32_t w = 1001;
    for (const auto& l : layouts) {
        const size_t bytes = l.Depth / 8u;
        const std::vector<uint8_t> pixels = PixelBytes(w, l.H, bytes);
        TgaRead plain(Targa(l.Plain, l.Depth, w, uint16_t(l.H), l.Descriptor, pixels));
        ASSERT_FALSE(plain.aborted);
        ASSERT_EQ(bool(plain.alpha), l.Depth == 32);
        for (const size_t shift : {0, 1}) {
            SCOPED_TRACE(std::string(l.Name) + ", the edge " + std::to_string(shift) + " bytes after a header");
            const std::vector<uint8_t> coded = PacketsAtTheBlockEdge(pixels, bytes, shift);
            ASSERT_GT(coded.size(), 4u * 64 * 1024);
            TgaRead packed(Targa(uint8_t(l.Plain + 8), l.Depth, w, uint16_t(l.H), l.Descriptor, coded));
            EXPECT_FALSE(packed.aborted);
            EXPECT_TRUE(SamePixels(plain.bitmap, packed.bitmap));
            if (!plain.alpha) continue;
            ASSERT_TRUE(packed.alpha);
            int differ = 0;
            for (int32_t y = 0; y < l.H; ++y)
                differ += std::memcmp(plain.alpha->GetScanLine(y), packed.alpha->GetScanLine(y), size_t(w)) != 0;
            EXPECT_EQ(differ, 0);
        }
    }
}

TEST(TgaReader, DamagedAndShortStreamsAreRefused) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> ppm = {'P', '6', ' ', '2', ' ', '1', ' ', '2', '5', '5', '\n', 1, 2, 3, 4, 5, 6, 7, 8};
    for (const Case& c : {Case{"empty", {}}, Case{"shorter than a header", {0, 0, 2, 0, 0}},
                          Case{"header only", Targa(2, 24, 2, 2, 0, {})},
                          Case{"truncated rows", Targa(2, 24, 2, 2, 0, {1, 2, 3, 4, 5, 6, 7})},
                          Case{"packets end early", Targa(10, 24, 2, 2, 0, {0x81, 1, 2, 3})},
                          Case{"image type 5", Targa(5, 24, 1, 1, 0, {1, 2, 3})},
                          Case{"depth 12", Targa(2, 12, 1, 1, 0, {1, 2})},
                          Case{"netpbm file", ppm}}) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(TgaRead(c.bytes).aborted);
        platform::TMemoryStream s = StreamOf(c.bytes);
        if (std::string(c.name) == "netpbm file") {
            EXPECT_FALSE(IsTGA(s));
        }
    }
}

class TgaWriter : public TempFolderTest {
protected:
    RasterCodecRows fRows;
};

TEST_F(TgaWriter, EveryDepthReadsBackExactlyAndOpensCleanlyInImageMagick) {
    auto photo = std::make_unique<TIEBitmap>(300, 3, TIEPixelFormat::ie24RGB);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 300; ++x)
            photo->SetPixels_ie24RGB(x, y, x < 150 ? RGB(10, 200, 30) : RGB(x % 7 * 30, y * 60, 99));
    auto grey = Image({{RGB(0, 0, 0), RGB(77, 77, 77), RGB(255, 255, 255)}});
    TIEBitmap bilevel(11, 2, TIEPixelFormat::ie1g);
    bilevel.Fill(0);
    bilevel.SetPixels_ie1g(10, 1, true);
    struct Case {
        const char* name;
        TIEBitmap* source;
        int bps, spp;
        bool compressed, greyLevel, alpha;
    };
    const std::vector<Case> cases = {
        {"24 bits", photo.get(), 8, 3, false, false, false},
        {"24 bits packed", photo.get(), 8, 3, true, false, false},
        {"32 bits with alpha", photo.get(), 8, 3, true, false, true},
        {"8-bit palette", photo.get(), 8, 1, false, false, false},
        {"8-bit palette packed", photo.get(), 8, 1, true, false, false},
        {"8-bit grey packed", grey.get(), 8, 1, true, true, false},
        {"1 bit", &bilevel, 1, 1, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TIEBitmap source(c.source);
        if (c.alpha)
            for (int32_t x = 0; x < source.GetWidth(); ++x) source.GetAlphaChannel()->SetPixels_ie8(x, 1, uint8_t(x));
        auto io = TRovodErIO::CreateFromBitmap(&source);
        io->Params().BitsPerSample = c.bps;
        io->Params().SamplesPerPixel = c.spp;
        io->Params().TGA_Compressed = c.compressed;
        io->Params().TGA_GrayLevel = c.greyLevel;
        const std::string path = fFolder + "out.tga";
        io->SaveToFileTGA(path);
        ASSERT_FALSE(io->GetAborting());
        TRovodErIO back;
        ASSERT_TRUE(back.LoadFromFileTGA(path));
        EXPECT_TRUE(SamePixels(source, *back.GetIEBitmap()));
        EXPECT_EQ(back.GetIEBitmap()->HasAlphaChannel(), c.alpha);
        if (c.alpha) {
            EXPECT_EQ(back.GetIEBitmap()->GetAlpha(7, 1), 7);
        }
        // Neither ImageMagick nor netpbm reads 1-bit Targa files.
        if (HaveTool("identify") && c.bps != 1) {
            EXPECT_TRUE(MagickReadsCleanly(path));
            EXPECT_EQ(MaxDifference(source, Magick(path)), 0);
        }
    }
}

// Grey, 24 and 32-bit pictures of odd widths over several blocks of the reader, packed or plain, read
// back as written.
TEST_F(TgaWriter, PicturesOfSeveralBlocksReadBackAsWritten) {
    const auto grey = damaged_test::Picture(1001, 801, TIEPixelFormat::ie8g, false);
    const auto colour = damaged_test::Picture(1001, 281, TIEPixelFormat::ie24RGB, false);
    const auto withAlpha = damaged_test::Picture(1001, 221, TIEPixelFormat::ie24RGB, true);
    const struct {
        const char* Name;
        TIEBitmap* Source;
        int Spp;
        bool Grey;
    } cases[] = {{"grey", grey.get(), 1, true}, {"24 bits", colour.get(), 3, false}, {"32 bits", withAlpha.get(), 3, false}};
    for (const auto& c : cases)
        for (const bool packed : {true, false}) {
            SCOPED_TRACE(std::string(c.Name) + (packed ? ", packed" : ", plain"));
            const std::vector<uint8_t> file = damaged_test::Written(*c.Source, ieftTGA, [&](TIOParamsVals& p) {
                p.BitsPerSample = 8;
                p.SamplesPerPixel = c.Spp;
                p.TGA_GrayLevel = c.Grey;
                p.TGA_Compressed = packed;
            });
            EXPECT_GT(file.size(), 4u * 64 * 1024);
            TgaRead back(file);
            EXPECT_FALSE(back.aborted);
            EXPECT_TRUE(SamePixels(*c.Source, back.bitmap));
            if (!c.Source->HasAlphaChannel()) continue;
            ASSERT_TRUE(back.alpha);
            int differ = 0;
            for (int32_t y = 0; y < c.Source->GetHeight(); ++y)
                for (int32_t x = 0; x < c.Source->GetWidth(); ++x) differ += back.alpha->GetPixel(x, y) != c.Source->GetAlpha(x, y);
            EXPECT_EQ(differ, 0);
        }
}

TEST(TgaWriterBytes, PacketsDescriptorAndExtensionArea) {
    RasterCodecRows rows;
    auto flat = std::make_unique<TIEBitmap>(300, 1, TIEPixelFormat::ie24RGB);
    flat->Fill(0);
    TIOParamsVals p;
    p.TGA_Descriptor = "abc";
    p.TGA_Author = "An Author";
    p.TGA_ImageName = "Job";
    p.TGA_Date = *platform::TryEncodeDateTime({2020, 2, 29}, {13, 14, 15});
    p.TGA_Background = RGB(1, 2, 3);
    p.TGA_AspectRatio = 1.5;
    p.TGA_Gamma = 1.8;
    TestProgress pr;
    platform::TMemoryStream s;
    WriteTGAStream(s, flat.get(), p, pr.rec, nullptr);
    ASSERT_FALSE(pr.aborting);
    const std::vector<uint8_t>& d = s.Data();
    EXPECT_EQ(d[0], 4);  // "abc" and its zero
    // 300 equal pixels: runs of 128, 128 and 44.
    const size_t px = 18 + 4;
    EXPECT_EQ(d[px], 0xFF);
    EXPECT_EQ(d[px + 4], 0xFF);
    EXPECT_EQ(d[px + 8], 0x80 | 43);

    // Loaded and saved again, the file keeps its size: the descriptor does not grow.
    for (int cycle = 0; cycle < 3; ++cycle) {
        TIOParamsVals q;
        TIEBitmap b;
        std::unique_ptr<TIEMask> mask;
        platform::TMemoryStream in = StreamOf(s.Data());
        ReadTGAStream(in, &b, q, pr.rec, false, mask, false);
        ASSERT_FALSE(pr.aborting);
        EXPECT_EQ(q.TGA_Descriptor, "abc");
        EXPECT_EQ(q.TGA_Author, "An Author");
        EXPECT_EQ(q.TGA_ImageName, "Job");
        EXPECT_EQ(q.TGA_Date, p.TGA_Date);
        EXPECT_EQ(q.TGA_Background, RGB(1, 2, 3));
        EXPECT_DOUBLE_EQ(q.TGA_AspectRatio, 1.5);
        EXPECT_DOUBLE_EQ(q.TGA_Gamma, 1.8);
        platform::TMemoryStream again;
        WriteTGAStream(again, &b, q, pr.rec, nullptr);
        EXPECT_EQ(again.Data(), s.Data());
    }
}

// ImageMagick reads the grey-and-alpha (16-bit grey) files of the corpus as 5-5-5 colours, and
// netpbm's tgatoppm refuses them: these are checked by the hand-made grey-and-alpha file below.
bool GreyAlpha(const std::string& path) {
    const std::string name = std::filesystem::path(path).filename();
    return name == "la.tga" || name.find("_la_") != std::string::npos;
}

TEST(TgaCorpus, EveryTargaLoadsOrIsRefusedAndMatchesImageMagick) {
    RasterCodecRows rows;
    const std::vector<std::string> files = CorpusFiles({".tga", ".targa", ".vda", ".icb", ".vst"});
    if (files.empty()) GTEST_SKIP() << "no corpus";
    const bool oracle = HaveTool("convert");
    int compared = 0;
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        TRovodErIO io;
        io.ParamsFromFileFormat(path, ieftTGA);
        const bool ok = io.LoadFromFileTGA(path);
        if (!ok || !oracle || GreyAlpha(path)) continue;
        const TRgbImage ref = Magick(path);
        if (ref.Empty()) continue;
        EXPECT_EQ(MaxDifference(*io.GetIEBitmap(), ref), 0);
        ++compared;
    }
    if (oracle) {
        EXPECT_GT(compared, 20);
    }
}

} // namespace
