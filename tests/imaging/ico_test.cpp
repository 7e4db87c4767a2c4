// The icon and cursor codecs: every icon and cursor of the shared corpus, each of its images, held
// against ImageMagick; icons written with several sizes and depths read back entry by entry and
// checked by ImageMagick; PNG entries; damaged directories.
#include "imaging/codecs/ico/ieico.h"
#include "imaging/codecs/png/iepng.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iebits.h"
#include "imaging/container/iemask.h"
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

// The largest difference from a picture over the pixels the bitmap shows as opaque (transparent
// pixels of palette entries take the background colour here, the file's colour in ImageMagick).
int OpaqueDifference(TIEBitmap& b, const TRgbImage& ref) {
    if (ref.w != b.GetWidth() || ref.h != b.GetHeight() || ref.Empty()) return 256;
    int worst = 0;
    for (int32_t y = 0; y < ref.h; ++y)
        for (int32_t x = 0; x < ref.w; ++x) {
            if (b.HasAlphaChannel() && b.GetAlpha(x, y) == 0) continue;
            const TRGB c = b.GetPixels(x, y);
            const uint8_t* want = ref.rgb.data() + (size_t(y) * ref.w + x) * 3;
            worst = std::max({worst, std::abs(c.r - want[0]), std::abs(c.g - want[1]), std::abs(c.b - want[2])});
        }
    return worst;
}

bool LoadEntry(TRovodErIO& io, const std::string& path, int index, bool cursor) {
    io.Params().SetICO_ImageIndex(index);
    return cursor ? io.LoadFromFileCUR(path) : io.LoadFromFileICO(path);
}

TEST(IcoCorpus, EveryImageOfEveryIconLoadsOrIsRefusedAndMatchesImageMagick) {
    RasterCodecRows rows;
    const std::vector<std::string> files = CorpusFiles({".ico", ".cur"});
    if (files.empty()) GTEST_SKIP() << "no corpus";
    const bool oracle = HaveTool("convert");
    int compared = 0;
    for (const std::string& path : files) {
        const bool cursor = path.size() > 4 && path.substr(path.size() - 4) == ".cur";
        TRovodErIO first;
        if (!LoadEntry(first, path, 0, cursor)) continue;
        const int count = first.Params().ImageCount();
        for (int i = 0; i < count; ++i) {
            SCOPED_TRACE(path + " [" + std::to_string(i) + "]");
            TRovodErIO io;
            if (!LoadEntry(io, path, i, cursor) || !oracle) continue;
            const TRgbImage ref = Magick(path, i);
            if (ref.Empty()) continue;
            EXPECT_EQ(OpaqueDifference(*io.GetIEBitmap(), ref), 0);
            ++compared;
        }
    }
    if (oracle) {
        EXPECT_GT(compared, 8);
    }
}

class IcoWriter : public TempFolderTest {
protected:
    RasterCodecRows fRows;
};

TEST_F(IcoWriter, SeveralDepthsAndSizesReadBackEntryByEntry) {
    // 16 x 16 in 12 colours, the top-left quarter transparent.
    TIEBitmap image(16, 16, TIEPixelFormat::ie24RGB);
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x) {
            image.SetPixels_ie24RGB(x, y, RGB(x % 4 * 80, y % 3 * 100, 50));
            image.GetAlphaChannel()->SetPixels_ie8(x, y, x < 8 && y < 8 ? 0 : 255);
        }
    auto io = TRovodErIO::CreateFromBitmap(&image);
    TIOParamsVals& p = io->Params();
    const int32_t depths[] = {4, 8, 24, 32, 1};
    for (int i = 0; i < 5; ++i) p.ICO_Sizes[size_t(i)] = TSize{16, 16}, p.ICO_BitCount[size_t(i)] = depths[i];
    p.ICO_Sizes[5] = TSize{32, 32}, p.ICO_BitCount[5] = 32;
    const std::string path = fFolder + "out.ico";
    io->SaveToStream(*std::make_unique<platform::TMemoryStream>(), ieftICO);  // the stream road writes too
    ASSERT_FALSE(io->GetAborting());
    {
        platform::TFileStream f(path, platform::TFileMode::fmCreate);
        io->SaveToStream(f, ieftICO);
    }
    ASSERT_FALSE(io->GetAborting());
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        TRovodErIO back;
        ASSERT_TRUE(LoadEntry(back, path, i, false));
        EXPECT_EQ(back.Params().ImageCount(), 6);
        TIEBitmap& b = *back.GetIEBitmap();
        if (i == 5) {
            EXPECT_EQ(b.GetWidth(), 32);
            continue;
        }
        ASSERT_TRUE(b.HasAlphaChannel());
        EXPECT_EQ(b.GetAlpha(0, 0), 0);
        EXPECT_EQ(b.GetAlpha(15, 15), 255);
        if (depths[i] != 1) {
            for (int32_t y = 8; y < 16; ++y)
                for (int32_t x = 0; x < 16; ++x) {
                    ASSERT_EQ(b.GetPixels(x, y), image.GetPixels(x, y)) << x << "," << y;
                }
        }
        if (HaveTool("identify") && depths[i] != 1) {
            EXPECT_EQ(OpaqueDifference(image, Magick(path, i)), 0);
        }
    }
    if (HaveTool("identify")) {
        EXPECT_TRUE(MagickReadsCleanly(path));
    }
}

// Several pictures in one icon file, each at its own size and at the depth its parameters give;
// palettes are the picture's own (ie8p) or exact quantizations of few colours, so every entry reads
// back as it was, here and in ImageMagick.
TEST_F(IcoWriter, SeveralPicturesGoIntoOneFileAtTheirOwnDepths) {
    auto colour = [](int32_t x, int32_t y) { return RGB(x % 5 * 60, y % 4 * 80, (x + y) % 3 * 120); };
    struct TPicture {
        int32_t W, H;
        TIEPixelFormat Format;
        int32_t Samples, BitsPerSample;  // the parameters given
        bool Transparent;                // the top-left quarter transparent
        int32_t ExpectedBits;
    };
    const TPicture pictures[] = {
        {16, 16, TIEPixelFormat::ie24RGB, 3, 8, true, 24},
        {32, 32, TIEPixelFormat::ie24RGB, 1, 8, true, 8},
        {20, 12, TIEPixelFormat::ie8p, 1, 4, false, 4},
        {24, 24, TIEPixelFormat::ie8p, 1, 8, false, 8},
        {24, 8, TIEPixelFormat::ie1g, 3, 8, false, 1},  // neither 24-bit nor palette: 1 bit whatever is asked
        {48, 48, TIEPixelFormat::ie24RGB, 4, 8, true, 32},
        {256, 256, TIEPixelFormat::ie24RGB, 3, 8, false, 24},
    };
    std::vector<std::unique_ptr<TIEBitmap>> bitmaps;
    std::vector<std::unique_ptr<TIOParamsVals>> params;
    std::vector<TIEICOImage> images;
    for (const TPicture& p : pictures) {
        auto b = std::make_unique<TIEBitmap>(p.W, p.H, p.Format);
        if (p.Format == TIEPixelFormat::ie8p)
            for (int32_t i = 0; i < 16; ++i) b->SetPalette(i, TRGB{uint8_t(i * 16), uint8_t(255 - i * 9), uint8_t(i * 5)});
        for (int32_t y = 0; y < p.H; ++y)
            for (int32_t x = 0; x < p.W; ++x) {
                if (p.Format == TIEPixelFormat::ie8p)
                    b->GetScanLine(y)[x] = uint8_t((x + 2 * y) % 16);
                else if (p.Format == TIEPixelFormat::ie1g)
                    b->SetPixels_ie1g(x, y, (x / 3 + y) % 2 == 0);
                else
                    b->SetPixels_ie24RGB(x, y, colour(x, y));
                if (p.Transparent) b->GetAlphaChannel()->SetPixels_ie8(x, y, x < p.W / 2 && y < p.H / 2 ? 0 : 255);
            }
        auto q = std::make_unique<TIOParamsVals>();
        q->SamplesPerPixel = p.Samples, q->BitsPerSample = p.BitsPerSample;
        images.push_back({b.get(), q.get()});
        bitmaps.push_back(std::move(b));
        params.push_back(std::move(q));
    }
    const std::string path = fFolder + "several.ico";
    {
        platform::TFileStream f(path, platform::TFileMode::fmCreate);
        TestProgress pr;
        WriteMultiICOStream(f, images, pr.rec);
        ASSERT_FALSE(pr.aborting);
    }
    const bool oracle = HaveTool("identify");
    for (size_t i = 0; i < std::size(pictures); ++i) {
        const TPicture& p = pictures[i];
        SCOPED_TRACE(i);
        TRovodErIO back;
        ASSERT_TRUE(LoadEntry(back, path, int(i), false));
        EXPECT_EQ(back.Params().ImageCount(), int(std::size(pictures)));
        EXPECT_EQ(back.Params().ICO_Sizes[i].cx, p.W);
        EXPECT_EQ(back.Params().ICO_Sizes[i].cy, p.H);
        EXPECT_EQ(back.Params().ICO_BitCount[i], p.ExpectedBits);
        TIEBitmap& b = *back.GetIEBitmap();
        ASSERT_EQ(b.GetWidth(), p.W);
        EXPECT_EQ(b.HasAlphaChannel(), p.Transparent);
        if (p.Transparent) {
            EXPECT_EQ(b.GetAlpha(0, 0), 0);
        }
        if (oracle) {
            EXPECT_EQ(OpaqueDifference(b, Magick(path, int(i))), 0);
        }
        TIEBitmap& source = *bitmaps[i];
        int differing = 0;
        for (int32_t y = 0; y < p.H; ++y)
            for (int32_t x = 0; x < p.W; ++x)
                if (!(p.Transparent && x < p.W / 2 && y < p.H / 2) && !(b.GetPixels(x, y) == source.GetPixels(x, y)))
                    ++differing;
        EXPECT_EQ(differing, 0);
    }
    if (oracle) {
        EXPECT_TRUE(MagickReadsCleanly(path));
    }

    // A picture larger than an icon entry holds, or none at all: nothing is written.
    TIEBitmap big(257, 4, TIEPixelFormat::ie24RGB);
    TIOParamsVals q;
    for (const std::vector<TIEICOImage>& refused : {std::vector<TIEICOImage>{{&big, &q}}, std::vector<TIEICOImage>{}}) {
        platform::TMemoryStream s;
        TestProgress pr;
        WriteMultiICOStream(s, refused, pr.rec);
        EXPECT_TRUE(pr.aborting);
        EXPECT_EQ(s.GetSize(), 0);
    }
}

TEST(IcoReader, PngEntriesBitmapFilesAndDamagedDirectories) {
    RasterCodecRows rows;
    // An icon of two entries: a bitmap entry written by the writer, then a PNG entry.
    auto small = Image({{RGB(1, 2, 3), RGB(4, 5, 6)}});
    TIOParamsVals p;
    TestProgress pr;
    platform::TMemoryStream ico;
    const TSize size{2, 1};
    const int32_t bits = 24;
    WriteICOStream(ico, small.get(), p, pr.rec, std::span(&size, 1), std::span(&bits, 1));
    auto big = Image({{RGB(9, 8, 7), RGB(6, 5, 4), RGB(3, 2, 1)}});
    platform::TMemoryStream png;
    WritePNGStream(png, big.get(), p, pr.rec, nullptr);
    ASSERT_FALSE(pr.aborting);
    std::vector<uint8_t> bytes = ico.Data();
    const std::vector<uint8_t> dib(bytes.begin() + 22, bytes.end());
    std::vector<uint8_t> two = {0, 0, 1, 0, 2, 0};
    two.insert(two.end(), bytes.begin() + 6, bytes.begin() + 22);  // entry 0, offset fixed below
    const std::vector<uint8_t> pngEntry = {3, 1, 0, 0, 1, 0, 32, 0};
    two.insert(two.end(), pngEntry.begin(), pngEntry.end());
    Put32(two, uint32_t(png.GetSize()));
    Put32(two, uint32_t(38 + dib.size()));
    two[6 + 12] = 38;
    two.insert(two.end(), dib.begin(), dib.end());
    two.insert(two.end(), png.Data().begin(), png.Data().end());
    for (int i = 0; i < 2; ++i) {
        TIOParamsVals q;
        q.SetICO_ImageIndex(i);
        TIEBitmap b;
        std::unique_ptr<TIEMask> mask;
        platform::TMemoryStream s = StreamOf(two);
        ReadICOStream(s, &b, q, false, pr.rec, mask, false);
        ASSERT_FALSE(pr.aborting);
        EXPECT_EQ(q.ImageCount(), 2);
        EXPECT_TRUE(SamePixels(b, i == 0 ? *small : *big));
        EXPECT_EQ(q.ICO_Sizes[1], (TSize{3, 1}));
    }
    platform::TMemoryStream test = StreamOf(two);
    EXPECT_TRUE(IsICO(test));
    EXPECT_FALSE(IsCUR(test));
    EXPECT_EQ(GetICOImageCount(test), 2);

    // Damaged: index past the directory, entry offset past the end, directory cut short.
    std::vector<uint8_t> farOffset = two;
    farOffset[6 + 12] = 0xF0, farOffset[6 + 13] = 0xFF;
    struct Case {
        std::vector<uint8_t> bytes;
        int index;
    };
    for (const Case& c : {Case{two, 2}, Case{two, -1}, Case{farOffset, 0},
                          Case{std::vector<uint8_t>(two.begin(), two.begin() + 20), 0}}) {
        TIOParamsVals q;
        q.SetICO_ImageIndex(c.index);
        TIEBitmap b;
        std::unique_ptr<TIEMask> mask;
        TestProgress bad;
        platform::TMemoryStream s = StreamOf(c.bytes);
        ReadICOStream(s, &b, q, false, bad.rec, mask, false);
        EXPECT_TRUE(bad.aborting);
    }
}

// An icon of one 1-bit entry of Picture at its own size, as the writer makes it.
std::vector<uint8_t> OneBitIcon(TIEBitmap& Picture) {
    TIOParamsVals p;
    TestProgress pr;
    platform::TMemoryStream s;
    const TSize size{Picture.GetWidth(), Picture.GetHeight()};
    const int32_t one = 1;
    WriteICOStream(s, &Picture, p, pr.rec, std::span(&size, 1), std::span(&one, 1));
    EXPECT_FALSE(pr.aborting);
    return s.Data();
}

TEST(IcoReader, OneBitEntryWithAColourPalette) {
    RasterCodecRows rows;
    TIEBitmap bits(2, 1, TIEPixelFormat::ie1g);
    bits.Fill(0);
    bits.SetPixels_ie1g(1, 0, true);
    TestProgress pr;
    std::vector<uint8_t> bytes = OneBitIcon(bits);
    const size_t palette = 22 + 40;  // blue for 0, green for 1
    const std::vector<uint8_t> colours = {255, 0, 0, 0, 0, 255, 0, 0};
    std::copy(colours.begin(), colours.end(), bytes.begin() + long(palette));
    for (bool native : {false, true}) {
        TIOParamsVals q;
        q.IsNativePixelFormat = native;
        TIEBitmap b;
        std::unique_ptr<TIEMask> mask;
        platform::TMemoryStream in = StreamOf(bytes);
        ReadICOStream(in, &b, q, false, pr.rec, mask, false);
        ASSERT_FALSE(pr.aborting);
        // In colours, or in the file's own 1-bit form with the bits as they are.
        EXPECT_EQ(b.GetPixelFormat(), native ? TIEPixelFormat::ie1g : TIEPixelFormat::ie24RGB);
        EXPECT_EQ(b.GetPixels(0, 0), native ? RGB(0, 0, 0) : RGB(0, 0, 255));
        EXPECT_EQ(b.GetPixels(1, 0), native ? RGB(255, 255, 255) : RGB(0, 255, 0));
    }
}

} // namespace

namespace {

// An icon of one PNG entry: the directory states EntryW x EntryH (0 for 256), the PNG is PngW x PngH.
std::vector<uint8_t> IconOfOnePng(uint8_t EntryW, uint8_t EntryH, int32_t PngW, int32_t PngH) {
    TIEBitmap picture(PngW, PngH, TIEPixelFormat::ie24RGB);
    picture.Fill(128);
    TIOParamsVals p;
    TestProgress pr;
    platform::TMemoryStream png;
    WritePNGStream(png, &picture, p, pr.rec, nullptr);
    EXPECT_FALSE(pr.aborting);
    std::vector<uint8_t> ico = {0, 0, 1, 0, 1, 0, EntryW, EntryH, 0, 0, 1, 0, 32, 0};
    Put32(ico, uint32_t(png.GetSize()));
    Put32(ico, 22);
    ico.insert(ico.end(), png.Data().begin(), png.Data().end());
    return ico;
}

// A 1-bit entry of a picture of two colours keeps them as its palette (a red and blue picture was
// written black and white), with its transparency; other pictures are made black and white.
TEST(IcoReader, AOneBitEntryOfTwoColoursWrittenKeepsThem) {
    RasterCodecRows rows;
    const TRGB red = RGB(200, 30, 40), blue = RGB(20, 40, 220);
    for (const bool twoColours : {true, false}) {
        TIEBitmap b(5, 3, TIEPixelFormat::ie24RGB);
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 5; ++x) b.SetPixels(x, y, x < 2 ? red : !twoColours && x == 2 ? RGB(20, 200, 40) : blue);
        if (twoColours) b.GetAlphaChannel()->Fill(255), b.SetAlpha(4, 2, 0);
        const std::vector<uint8_t> icon = OneBitIcon(b);
        TestProgress pr;
        TIOParamsVals q;
        TIEBitmap r;
        std::unique_ptr<TIEMask> mask;
        platform::TMemoryStream in = StreamOf(icon);
        ReadICOStream(in, &r, q, false, pr.rec, mask, false);
        ASSERT_FALSE(pr.aborting);
        ASSERT_EQ(r.GetWidth(), 5);
        EXPECT_EQ(q.BitsPerSample, 1);
        for (int32_t x = 0; x < 4; ++x) {
            const TRGB got = r.GetPixels(x, 0);
            if (twoColours) EXPECT_EQ(got, x < 2 ? red : blue) << x;
            else EXPECT_TRUE(got == RGB(0, 0, 0) || got == RGB(255, 255, 255)) << x;
        }
        if (twoColours) {
            ASSERT_TRUE(mask);
            EXPECT_EQ(mask->GetPixel(4, 2), 0);
            EXPECT_EQ(mask->GetPixel(3, 2), 255);
        }
    }
}

// Drawing programs write 8-bit and 4-bit icons whose colour table holds only the colours the header
// says are used: the pixels follow those entries, not a full table of 2^bits.
TEST(IcoReader, ColourTableOfTheEntriesUsed) {
    RasterCodecRows rows;
    for (const int bits : {4, 8}) {
        const std::vector<TRGB> table = {RGB(200, 30, 40), RGB(10, 160, 70), RGB(20, 40, 220)};
        const int32_t w = 3, h = 2;
        const size_t rowLen = size_t(((w * bits + 31) / 32) * 4), andLen = 4;
        std::vector<uint8_t> file = {0, 0, 1, 0, 1, 0, uint8_t(w), uint8_t(h), 0, 0, 1, 0, uint8_t(bits), 0};
        const size_t dibSize = 40 + table.size() * 4 + rowLen * h + andLen * h;
        for (int i = 0; i < 4; ++i) file.push_back(uint8_t(dibSize >> (8 * i)));
        for (int i = 0; i < 4; ++i) file.push_back(uint8_t(22 >> (8 * i)));
        std::vector<uint8_t> dib(40, 0);
        dib[0] = 40, dib[4] = uint8_t(w), dib[8] = uint8_t(2 * h), dib[12] = 1, dib[14] = uint8_t(bits);
        dib[32] = uint8_t(table.size());
        for (const TRGB& c : table) dib.insert(dib.end(), {c.b, c.g, c.r, 0});
        // Bottom row first: indices 2 1 0 below, 0 1 2 on top.
        for (const std::vector<int>& row : {std::vector<int>{2, 1, 0}, std::vector<int>{0, 1, 2}}) {
            std::vector<uint8_t> packed(rowLen, 0);
            for (int x = 0; x < w; ++x) {
                if (bits == 8) packed[size_t(x)] = uint8_t(row[size_t(x)]);
                else packed[size_t(x / 2)] |= uint8_t(row[size_t(x)] << (x % 2 ? 0 : 4));
            }
            dib.insert(dib.end(), packed.begin(), packed.end());
        }
        dib.insert(dib.end(), andLen * h, 0);
        file.insert(file.end(), dib.begin(), dib.end());
        for (bool native : {false, true}) {
            TIOParamsVals q;
            q.IsNativePixelFormat = native;
            TIEBitmap b;
            std::unique_ptr<TIEMask> mask;
            TestProgress pr;
            platform::TMemoryStream in = StreamOf(file);
            ReadICOStream(in, &b, q, false, pr.rec, mask, false);
            ASSERT_FALSE(pr.aborting) << bits << " bits";
            ASSERT_EQ(b.GetWidth(), w);
            EXPECT_EQ(q.ColorMapCount(), 3);
            for (int x = 0; x < w; ++x) {
                EXPECT_EQ(b.GetPixels(x, 0), table[size_t(x)]) << bits << " bits, native " << native << ", x " << x;
                EXPECT_EQ(b.GetPixels(x, 1), table[size_t(2 - x)]) << bits << " bits, native " << native << ", x " << x;
            }
        }
    }
}

} // namespace

// The PNG of an entry must be the picture its directory entry states (0 meaning 256, the format's
// largest): any other size is refused before the PNG is decoded, since a 16 x 16 entry may hold a
// small file that decodes to gigabytes.
TEST(IcoReader, PngEntryOfAnotherSizeThanItsDirectoryStatesIsRefused) {
    struct Case {
        uint8_t entryW, entryH;
        int32_t pngW, pngH;
        bool loads;
    } cases[] = {
        {16, 16, 16, 16, true},     {0, 0, 256, 256, true},  {48, 32, 48, 32, true},
        {16, 16, 64, 64, false},    {16, 16, 16, 17, false}, {16, 16, 17, 16, false},
        {0, 0, 512, 512, false},    {0, 0, 16, 16, false},   {0, 16, 257, 16, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.entryW) + "x" + std::to_string(c.entryH) + " holding " +
                     std::to_string(c.pngW) + "x" + std::to_string(c.pngH));
        const std::vector<uint8_t> ico = IconOfOnePng(c.entryW, c.entryH, c.pngW, c.pngH);
        for (const bool preview : {false, true}) {
            TIOParamsVals q;
            TIEBitmap b;
            std::unique_ptr<TIEMask> mask;
            TestProgress pr;
            platform::TMemoryStream s = StreamOf(ico);
            ReadICOStream(s, &b, q, preview, pr.rec, mask, false);
            EXPECT_EQ(pr.aborting, !c.loads) << (preview ? "preview" : "load");
            if (c.loads && !preview) {
                EXPECT_EQ(b.GetWidth(), c.pngW);
                EXPECT_EQ(b.GetHeight(), c.pngH);
            }
        }
    }
}
