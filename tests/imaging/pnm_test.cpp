// The netpbm and wireless-bitmap codecs: every PBM, PGM and PPM of the shared corpus against
// ImageMagick, headers with comments, maximum values, the writer's forms read back and checked by
// ImageMagick, and the size limit of wireless bitmaps.
#include "imaging/codecs/pnm/iepnm.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iedecodestop.h"
#include "imaging/io/ieio.h"
#include "corpusfiles.h"
#include "magickoracle.h"
#include "rastercodecs.h"
#include "rgbfixtures.h"
#include "tempfolder.h"

#include <gtest/gtest.h>

#include <string>

using namespace imaging;
using namespace imaging_test;

namespace {

struct PxmRead {
    TIOParamsVals params;
    TIEBitmap bitmap;
    bool aborted = false;
    explicit PxmRead(const std::string& text, bool native = false) {
        params.IsNativePixelFormat = native;
        platform::TMemoryStream s = StreamOf(std::vector<uint8_t>(text.begin(), text.end()));
        TestProgress p;
        ReadPXMStream(s, &bitmap, params, p.rec, false);
        aborted = p.aborting;
    }
};

TEST(PxmReader, HeadersCommentsAndMaximumValues) {
    PxmRead grey("P2 # first  \n#\tsecond\t\n3 1 1000\n0 500 1000\n");
    ASSERT_FALSE(grey.aborted);
    EXPECT_EQ(grey.params.PXM_Comments, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(grey.bitmap.GetPixels(1, 0), RGB(127, 127, 127));
    EXPECT_EQ(grey.bitmap.GetPixels(2, 0), RGB(255, 255, 255));

    PxmRead colour("P3 2 1 1000 1000 0 0 0 0 500\n");
    EXPECT_EQ(colour.bitmap.GetPixels(0, 0), RGB(255, 0, 0));
    EXPECT_EQ(colour.bitmap.GetPixels(1, 0), RGB(0, 0, 127));

    // 4095 as maximum: P5 scaled to the full 16-bit range, P6 kept as it is in a 48-bit bitmap.
    std::string p5 = "P5 1 1 4095\n";
    p5 += std::string("\x0F\xFF", 2);
    PxmRead wideGrey(p5, true);
    ASSERT_EQ(wideGrey.bitmap.GetPixelFormat(), TIEPixelFormat::ie16g);
    EXPECT_EQ(wideGrey.bitmap.GetPixels_ie16g(0, 0), 65535);
    std::string p6 = "P6 1 1 4095\n";
    p6 += std::string("\x0F\xFF\x08\x00\x00\x01", 6);
    PxmRead wideColour(p6, true);
    ASSERT_EQ(wideColour.bitmap.GetPixelFormat(), TIEPixelFormat::ie48RGB);
    EXPECT_EQ(wideColour.bitmap.GetPixels_ie48RGB(0, 0), (TRGB48{4095, 2048, 1}));
    // Read as RGB, a sample is scaled by the maximum in every form.
    EXPECT_EQ(PxmRead(p6).bitmap.GetPixels(0, 0), RGB(255, 127, 0));
    EXPECT_EQ(PxmRead(std::string("P6 1 1 127\n\x7F\x40\x00", 14)).bitmap.GetPixels(0, 0), RGB(255, 128, 0));

    PxmRead bits("P1\n# c\n3 2\n0 1 0\n110");
    ASSERT_EQ(bits.bitmap.GetPixelFormat(), TIEPixelFormat::ie1g);
    EXPECT_EQ(bits.bitmap.GetPixels_ie1g(0, 0), true);  // 0 is white
    EXPECT_EQ(bits.bitmap.GetPixels_ie1g(1, 1), false);
}

TEST(PxmReader, DamagedFilesAreRefused) {
    for (const char* text : {"", "P7 1 1 255\nx", "P5 0 1 255\n", "P5 1 x 255\n", "P2 1 1 0\n0\n",
                             "P5 1 1 70000\n\x01\x02", "P6 2 2 255\nabc", "P2 2 1 255\n7\n", "P1 4 1\n01"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(PxmRead(text).aborted);
    }
}

// A stop asked of the thread's reads ends the raster at the next row, in every form, and the load
// fails as a damaged file does; a text raster also asks every MiB it reads, so blanks between two
// values do not hold a stop. Unasked, each row asks once (and each MiB of text) and the picture
// arrives.
TEST(PxmReader, AStopAskedEndsTheRaster) {
    const std::string blanks(3 * 1024 * 1024, ' ');
    const struct {
        const char* Name;
        std::string Text;
        int Asks;  // unasked
    } cases[] = {
        {"P1", "P1 2 3\n01 01 01", 3},
        {"P2", "P2 2 3 255\n7 7 7 7 7 7", 3},
        {"P3", "P3 2 3 255\n7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7", 3},
        {"P4", std::string("P4 2 3\n\x40\x40\x40", 10), 3},
        {"P5", "P5 2 3 255\n\x07\x07\x07\x07\x07\x07", 3},
        {"P6", "P6 2 3 255\n" + std::string(18, '\x07'), 3},
        {"P2 with MiBs of blanks", "P2 2 1 255\n7" + blanks + "7", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        int asks = 0;
        {
            TIEDecodeStopScope stop([&asks] { return ++asks == 2; });
            PxmRead stopped(c.Text);
            EXPECT_TRUE(stopped.aborted);
            EXPECT_EQ(asks, 2);
        }
        asks = 0;
        TIEDecodeStopScope goOn([&asks] { return ++asks < 0; });
        PxmRead whole(c.Text);
        EXPECT_FALSE(whole.aborted);
        EXPECT_EQ(asks, c.Asks);
        EXPECT_EQ(whole.bitmap.GetPixels(1, whole.bitmap.GetHeight() - 1).g, c.Name[1] == '1' || c.Name[1] == '4' ? 0 : 7);
    }
}

class PxmWriter : public TempFolderTest {
protected:
    RasterCodecRows fRows;
};

TEST_F(PxmWriter, EveryFormReadsBackAndOpensCleanlyInImageMagick) {
    auto colour = Image({{RGB(1, 2, 3), RGB(250, 128, 0)}, {RGB(9, 99, 199), RGB(255, 255, 255)}});
    auto grey = Image({{RGB(0, 0, 0), RGB(77, 77, 77)}, {RGB(200, 200, 200), RGB(255, 255, 255)}});
    TIEBitmap bilevel(10, 2, TIEPixelFormat::ie1g);
    bilevel.Fill(0);
    bilevel.SetPixels_ie1g(9, 1, true);
    TIEBitmap deep(2, 1, TIEPixelFormat::ie48RGB);
    deep.SetPixels_ie48RGB(0, 0, TRGB48{0x1234, 0xFFFF, 0});
    deep.SetPixels_ie48RGB(1, 0, TRGB48{1, 2, 0x8000});
    TIEBitmap deepGrey(2, 1, TIEPixelFormat::ie16g);
    deepGrey.SetPixels_ie16g(0, 0, 0x1234);
    deepGrey.SetPixels_ie16g(1, 0, 1);
    struct Case {
        const char* name;
        TIEBitmap* source;
        int bps, spp;
        const char* magic;
    };
    for (const Case& c : {Case{"P6", colour.get(), 8, 3, "P6"}, Case{"P6 16 bits from 8", colour.get(), 16, 3, "P6"},
                          Case{"P5", grey.get(), 8, 1, "P5"}, Case{"P4", &bilevel, 1, 1, "P4"},
                          Case{"P6 from 48 bits", &deep, 16, 3, "P6"}, Case{"P5 16 bits from 8", grey.get(), 16, 1, "P5"},
                          Case{"P5 from 16 bits", &deepGrey, 16, 1, "P5"}, Case{"P5 from 16 bits, 8 asked", &deepGrey, 8, 1, "P5"}}) {
        SCOPED_TRACE(c.name);
        auto io = TRovodErIO::CreateFromBitmap(c.source);
        io->Params().BitsPerSample = c.bps;
        io->Params().SamplesPerPixel = c.spp;
        io->Params().PXM_Comments = {"one", "two words"};
        const std::string path = fFolder + "out.pnm";
        io->SaveToFilePXM(path);
        ASSERT_FALSE(io->GetAborting());
        const std::vector<uint8_t> bytes = ReadFileBytes(path);
        const std::string head = std::string(c.magic) + " \n# one\n\n# two words\n";
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + long(head.size())), head);
        TRovodErIO back;
        back.Params().IsNativePixelFormat = true;
        ASSERT_TRUE(back.LoadFromFilePXM(path));
        EXPECT_EQ(back.Params().PXM_Comments, (std::vector<std::string>{"one", "two words"}));
        if (c.source == &deep) {
            ASSERT_EQ(back.GetIEBitmap()->GetPixelFormat(), TIEPixelFormat::ie48RGB);
            EXPECT_EQ(back.GetIEBitmap()->GetPixels_ie48RGB(0, 0), (TRGB48{0x1234, 0xFFFF, 0}));
            EXPECT_EQ(back.GetIEBitmap()->GetPixels_ie48RGB(1, 0), (TRGB48{1, 2, 0x8000}));
        } else if (c.source == &deepGrey) {
            // A 16-bit grey picture keeps its depth whatever was asked: its levels are not cut.
            ASSERT_EQ(back.GetIEBitmap()->GetPixelFormat(), TIEPixelFormat::ie16g);
            EXPECT_EQ(back.GetIEBitmap()->GetPixels_ie16g(0, 0), 0x1234);
            EXPECT_EQ(back.GetIEBitmap()->GetPixels_ie16g(1, 0), 1);
        } else {
            // Grey of 8 bits written at 16 reads back grey, each level x 257.
            if (c.bps == 16 && c.spp == 1) EXPECT_EQ(back.GetIEBitmap()->GetPixels_ie16g(1, 0), 77 * 257);
            EXPECT_TRUE(SamePixels(*c.source, *back.GetIEBitmap()));
        }
        if (HaveTool("identify")) {
            EXPECT_TRUE(MagickReadsCleanly(path));
            // 16-bit samples: ImageMagick rounds them to 8 bits where the comparison truncates.
            const bool deepSource = c.source == &deep || c.source == &deepGrey;
            EXPECT_LE(MaxDifference(*c.source, Magick(path)), deepSource ? 1 : 0);
        }
    }
    // A format the writer cannot give is a failed save, not an empty success.
    TIEBitmap cmyk(2, 2, TIEPixelFormat::ieCMYK);
    TIOParamsVals p;
    p.BitsPerSample = 4;
    p.SamplesPerPixel = 4;
    platform::TMemoryStream s;
    TestProgress pr;
    WritePXMStream(s, &cmyk, p, pr.rec);
    EXPECT_TRUE(pr.aborting);
    EXPECT_EQ(s.GetSize(), 0);
}

TEST(Wbmp, SizesHeadersAndRoundTrip) {
    RasterCodecRows rows;
    struct Case {
        int32_t w, h, outW, outH;
        size_t headerBytes;
    };
    for (const Case& c : {Case{200, 100, 200, 100, 5}, Case{1000, 400, 255, 102, 5}, Case{300, 300, 255, 255, 6},
                          Case{7, 3, 7, 3, 4}}) {
        SCOPED_TRACE(c.w);
        TIEBitmap image(c.w, c.h, TIEPixelFormat::ie24RGB);
        for (int32_t y = 0; y < c.h; ++y)  // black left of the middle of what is kept, white right of it
            for (int32_t x = 0; x < c.w; ++x) image.SetPixels_ie24RGB(x, y, x < c.outW / 2 ? RGB(0, 0, 0) : RGB(255, 255, 255));
        auto io = TRovodErIO::CreateFromBitmap(&image);
        platform::TMemoryStream s;
        io->SaveToStream(s, ieftWBMP);
        ASSERT_FALSE(io->GetAborting());
        EXPECT_EQ(size_t(s.GetSize()), c.headerBytes + size_t((c.outW + 7) / 8 * c.outH));
        EXPECT_EQ(image.GetWidth(), c.w);  // the caller's image is not changed
        s.SetPosition(0);
        TIOParamsVals p;
        TIEBitmap back;
        TestProgress pr;
        ReadWBMPStream(s, &back, p, pr.rec, false);
        ASSERT_FALSE(pr.aborting);
        EXPECT_EQ(p.Width, c.outW);
        EXPECT_EQ(p.Height, c.outH);
        EXPECT_TRUE(back.GetPixels_ie1g(c.outW - 1, c.outH - 1));
        EXPECT_FALSE(back.GetPixels_ie1g(0, 0));
    }
    for (const std::vector<uint8_t>& bad : {std::vector<uint8_t>{1, 0, 1, 1, 0}, std::vector<uint8_t>{0, 0, 0, 1},
                                            std::vector<uint8_t>{0, 0, 9, 2, 0}, std::vector<uint8_t>{0}}) {
        TIOParamsVals p;
        TIEBitmap b;
        TestProgress pr;
        platform::TMemoryStream s = StreamOf(bad);
        ReadWBMPStream(s, &b, p, pr.rec, false);
        EXPECT_TRUE(pr.aborting);
    }
}

TEST(PxmCorpus, EveryNetpbmFileLoadsOrIsRefusedAndMatchesImageMagick) {
    RasterCodecRows rows;
    const std::vector<std::string> files = CorpusFiles({".pbm", ".pgm", ".ppm", ".pnm", ".pxm"});
    if (files.empty()) GTEST_SKIP() << "no corpus";
    const bool oracle = HaveTool("convert");
    int compared = 0;
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        TRovodErIO io;
        io.ParamsFromFileFormat(path, ieftPXM);
        if (!io.LoadFromFilePXM(path) || !oracle) continue;
        const TRgbImage ref = Magick(path);
        if (ref.Empty()) continue;
        EXPECT_EQ(MaxDifference(*io.GetIEBitmap(), ref), 0);
        ++compared;
    }
    if (oracle) {
        EXPECT_GT(compared, 5);
    }
}

} // namespace
