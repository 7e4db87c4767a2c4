// Metafile import, merge and loading: sizes, transparency, the libwmf child process and damaged files.
#include "corpusfiles.h"
#include "metafilefixture.h"
#include "tempfolder.h"

#include "imaging/codecs/metafile/iemetafile.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iesettings.h"
#include "imaging/io/iedetect.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ieio.h"
#include "imaging/io/ioinit.h"
#include "platform/rtl/streams.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace imaging;
using imaging_test::ColorRef;
using imaging_test::TEMFBuilder;
using imaging_test::TWMFBuilder;

namespace {

// Base of the metafile tests: files built in memory are written to the test's folder, read through
// a TRovodErIO bound to fBitmap, and judged by single pixels. The library is initialised after the
// folder's set-up and finalised before its tear-down, in reverse order.
class MetafileTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        IEIOInitialize();
    }
    void TearDown() override {
        IEIOFinalize();
        TempFolderTest::TearDown();
    }
    // Name is appended to fFolder as it is, so the folder must end in a separator. The stream is a
    // temporary that closes at the end of its statement, so the file is complete when the path is
    // returned.
    std::string Write(const std::string& Name, const std::vector<uint8_t>& Data) {
        const std::string path = fFolder + Name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(Data.data()), std::streamsize(Data.size()));
        return path;
    }
    // (blue, green, red) of a 24-bit pixel and its alpha (255 without alpha channel).
    static std::array<int, 4> Pixel(TIEBitmap& B, int x, int y) {
        // Three bytes a pixel are assumed, so B must be 24-bit; the alpha bitmap is read at one
        // byte a pixel.
        const uint8_t* p = B.GetScanLine(y) + x * 3;
        TIEBitmap* a = B.AlphaChannelOpt();
        return {p[0], p[1], p[2], a ? a->GetScanLine(y)[x] : 255};
    }
    // googletest makes a new fixture object for each test, so no picture carries over between
    // tests. Within a test, successive imports share this bitmap.
    TIEBitmap fBitmap;
};

// A 400 x 300 picture: a red square, and beside it a square of exactly the transparency key.
std::vector<uint8_t> TwoSquares() {
    // The second colour is red 3, green 2, blue 1, which Pixel returns as 1, 2, 3.
    return TEMFBuilder(400, 300).FilledRect(100, 100, 200, 200, ColorRef(255, 0, 0))
        .FilledRect(250, 100, 300, 150, ColorRef(3, 2, 1)).Build();
}

TEST_F(MetafileTest, ImportSizesFollowTheRequest) {
    const std::string emf = Write("a.emf", TwoSquares());
    struct Case {
        int32_t W, H, WantW, WantH;
    };
    // A side of -1 follows from the other by the 400 x 300 proportions: 200 wide gives 200 * 300 /
    // 400 = 150 high. Two given sides are taken as they are, even where that distorts the picture,
    // as 50 x 60 does.
    for (const Case& c : {Case{200, -1, 200, 150}, Case{-1, 150, 200, 150}, Case{-1, -1, 400, 300},
                          Case{50, 60, 50, 60}}) {
        auto io = TRovodErIO::CreateFromBitmap(&fBitmap);
        EXPECT_TRUE(io->ImportMetafile(emf, c.W, c.H, false)) << c.W << "," << c.H;
        EXPECT_EQ(fBitmap.GetWidth(), c.WantW);
        EXPECT_EQ(fBitmap.GetHeight(), c.WantH);
        EXPECT_EQ(fBitmap.GetPixelFormat(), TIEPixelFormat::ie24RGB);
        EXPECT_EQ(io->Params().FileType, ieftEMF);
        EXPECT_EQ(io->Params().FileName, emf);
        EXPECT_EQ(io->Params().Width, c.WantW);
    }
    // A zero side does nothing and is not a failure of the file.
    auto io = TRovodErIO::CreateFromBitmap(&fBitmap);
    // The last case above left a picture 50 wide; finding that width again shows that the refused
    // call didn't touch the bitmap.
    EXPECT_FALSE(io->ImportMetafile(emf, 0, 10, false));
    EXPECT_FALSE(io->GetAborting());
    EXPECT_EQ(fBitmap.GetWidth(), 50);
}

TEST_F(MetafileTest, LargeMetafilesAreScaledToTheLibraryLimit) {
    // Must be set before the import. The 4000 x 2000 picture is then divided by 4 on both sides,
    // so its proportions survive as 1000 x 500.
    GlobalSettingsInstance()->MaxImageEMFSize = 1000;
    const std::string emf = Write("big.emf", TEMFBuilder(4000, 2000).FilledRect(0, 0, 4000, 2000, 0xFF).Build());
    auto io = TRovodErIO::CreateFromBitmap(&fBitmap);
    ASSERT_TRUE(io->ImportMetafile(emf, -1, -1, false));
    EXPECT_EQ(fBitmap.GetWidth(), 1000);
    EXPECT_EQ(fBitmap.GetHeight(), 500);
}

TEST_F(MetafileTest, AlphaMarksWhatTheDrawingLeavesAndTheKeyColour) {
    const std::string emf = Write("a.emf", TwoSquares());
    auto io = TRovodErIO::CreateFromBitmap(&fBitmap);
    io->SetBackground(0x00FF00);  // blue in the system's colour numbers
    ASSERT_TRUE(io->ImportMetafile(emf, -1, -1, true));
    EXPECT_EQ(Pixel(fBitmap, 150, 150), (std::array<int, 4>{0, 0, 255, 255}));   // the red square
    EXPECT_EQ(Pixel(fBitmap, 10, 10), (std::array<int, 4>{0, 255, 0, 0}));       // background, transparent
    EXPECT_EQ(Pixel(fBitmap, 275, 125), (std::array<int, 4>{1, 2, 3, 0}));       // the key colour drawn
    EXPECT_FALSE(fBitmap.GetAlphaChannel()->GetFull());
    // Without alpha the background stays, opaque.
    ASSERT_TRUE(io->ImportMetafile(emf, -1, -1, false));
    // The same bitmap had an alpha channel from the import before, so this also shows that an
    // import without alpha removes an old one.
    EXPECT_EQ(fBitmap.AlphaChannelOpt(), nullptr);
    EXPECT_EQ(Pixel(fBitmap, 10, 10), (std::array<int, 4>{0, 255, 0, 255}));
}

TEST_F(MetafileTest, MergeDrawsOneLessThanTheMetafileOnEachSide) {
    const std::string emf = Write("m.emf", TEMFBuilder(100, 80).FilledRect(0, 0, 100, 80, ColorRef(0, 0, 255)).Build());
    fBitmap.Allocate(300, 200, TIEPixelFormat::ie24RGB);
    // On black, a blue byte other than 0 can only come from the merged picture, whose single
    // rectangle is pure blue.
    fBitmap.Fill(0);
    auto io = TRovodErIO::CreateFromBitmap(&fBitmap);
    io->MergeMetafile(emf, 20, 30, -1, -1);
    EXPECT_FALSE(io->GetAborting());
    int changed = 0, minX = 1000, minY = 1000, maxX = -1, maxY = -1;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x)
            if (Pixel(fBitmap, x, y)[0] != 0) {
                ++changed;
                minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
            }
    // Count and bounds together prove a solid rectangle: x from 20 to 118 and y from 30 to 108 is
    // a box of 99 x 79 pixels, and just as many changed, so there is no gap in it.
    EXPECT_EQ(changed, 99 * 79);
    EXPECT_EQ(minX, 20);
    EXPECT_EQ(minY, 30);
    EXPECT_EQ(maxX, 20 + 98);
    EXPECT_EQ(maxY, 30 + 78);
    // Over the target's edge only what lies inside is drawn.
    io->MergeMetafile(emf, 250, 150, -1, -1);
    // Placed at 250, 150 the picture would reach x 348 and y 228. The corner pixel 299, 199 is the
    // last one inside the target and must still be drawn.
    EXPECT_EQ(Pixel(fBitmap, 299, 199)[0], 255);
}

TEST_F(MetafileTest, WindowsMetafileDrawsThroughTheLibrary) {
    const std::string wmf = Write("w.wmf", TWMFBuilder(120, 90).FilledRect(0, 0, 120, 90, ColorRef(0, 128, 0)).Build());
    auto io = TRovodErIO::CreateFromBitmap(&fBitmap);
    ASSERT_TRUE(io->ImportMetafile(wmf, -1, -1, false));
    EXPECT_EQ(fBitmap.GetWidth(), 120);
    EXPECT_EQ(fBitmap.GetHeight(), 90);
    EXPECT_EQ(io->Params().FileType, ieftWMF);
    EXPECT_EQ(Pixel(fBitmap, 60, 45), (std::array<int, 4>{0, 128, 0, 255}));
    ASSERT_TRUE(io->ImportMetafile(wmf, 60, -1, true));
    // Only the width was given: 60 of 120 halves the picture, so 90 rows become 45.
    EXPECT_EQ(fBitmap.GetHeight(), 45);
    EXPECT_EQ(Pixel(fBitmap, 30, 20), (std::array<int, 4>{0, 128, 0, 255}));
    // A drawing inside its frame keeps its place in it, undistorted.
    const std::string inner =
        Write("i.wmf", TWMFBuilder(120, 90).FilledRect(30, 30, 60, 60, ColorRef(0, 0, 255)).Build());
    // The rectangle covers 30 to 60 on both axes of a 120 x 90 frame. The pixel at 45, 45 lies in
    // it; the three checked for alpha 0 lie outside and would be covered if the drawing were
    // stretched to fill the frame.
    ASSERT_TRUE(io->ImportMetafile(inner, -1, -1, true));
    EXPECT_EQ(fBitmap.GetWidth(), 120);
    EXPECT_EQ(Pixel(fBitmap, 45, 45), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(Pixel(fBitmap, 10, 10)[3], 0);
    EXPECT_EQ(Pixel(fBitmap, 100, 80)[3], 0);
    EXPECT_EQ(Pixel(fBitmap, 70, 45)[3], 0);
}

TEST_F(MetafileTest, LoadFromFileDetectsAndImportsWithAlpha) {
    for (const auto& [name, data, type] :
         {std::tuple{"p.emf", TwoSquares(), ieftEMF},
          std::tuple{"p.wmf", TWMFBuilder(64, 48).FilledRect(0, 0, 64, 48, ColorRef(255, 0, 0)).Build(), ieftWMF}}) {
        const std::string path = Write(name, data);
        // The stream gets its own copy of the bytes, and the format is detected from them alone,
        // with no file name to help.
        platform::TMemoryStream s{std::vector<uint8_t>(data)};
        EXPECT_EQ(IEDetectStreamFormat(s), type) << name;
        auto io = TRovodErIO::CreateFromBitmap(&fBitmap);
        ASSERT_TRUE(io->LoadFromFile(path)) << name;
        EXPECT_EQ(io->Params().FileType, type);
        // LoadFromFile has no argument for alpha, unlike ImportMetafile, yet the channel must be
        // there.
        EXPECT_NE(fBitmap.AlphaChannelOpt(), nullptr) << name;
        // Reading the parameters alone must agree with the full load just done: same type, same
        // width.
        io->ParamsFromFile(path);
        EXPECT_EQ(io->Params().FileType, type);
        EXPECT_EQ(io->Params().Width, fBitmap.GetWidth());
    }
}

TEST_F(MetafileTest, DataOfNeitherKindRaisesOnImportAndAbortsALoad) {
    const std::string junk = Write("junk.wmf", std::vector<uint8_t>(200, 0x41));
    auto io = TRovodErIO::CreateFromBitmap(&fBitmap);
    // The same bad file is reported in two ways: ImportMetafile throws, while LoadFromFile returns
    // false and sets the abort flag. Callers of the two need different error handling.
    EXPECT_THROW(io->ImportMetafile(junk, -1, -1, false), EIEException);
    EXPECT_FALSE(io->LoadFromFile(junk));
    EXPECT_TRUE(io->GetAborting());
}

// Every truncation and a spread of byte changes of each metafile load or fail with the abort flag;
// none takes the process down (libwmf runs in a child).
TEST_F(MetafileTest, DamagedMetafilesAreRefusedCleanly) {
    // A bitmap under a clip, a region and a pie: damage lands in the records' inner offsets and sizes.
    const imaging_test::TDibWords quad = imaging_test::MakeDib(2, 2, 8, {0xFF, 0xFF00}, {{0, 1}, {1, 0}});
    TEMFBuilder rich(64, 48);
    // The bitmap's four offset and size words start at parameter 10, and WithBitmaps overwrites
    // the zeros there. With 18 parameters the header begins at byte 8 + 4 * 18 = 80 of the record;
    // it takes 12 words with its two colours, so the bits begin at 128.
    rich.Record(30, {4, 4, 60, 44})
        .WithBitmaps(81, {0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 0, 0, 0, 0, 0, 0x00CC0020, 64, 48}, {10}, {&quad})
        .Record(74, {0, 0, 0, 0, 48, 32, 1, 1, 16, 0, 0, 0, 0, 2, 2, 30, 30})
        .Record(47, {0, 0, 64, 48, 64, 24, 32, 0});
    std::vector<std::vector<uint8_t>> samples{TwoSquares(), rich.Build(),
                                              TWMFBuilder(64, 48).FilledRect(0, 0, 64, 48, 0xFF).Build()};
    // Real files join the built samples when there are some; without them the loop adds nothing
    // and the test still runs.
    for (const std::string& f : imaging_test::CorpusFiles({".wmf", ".emf"})) {
        std::ifstream in(f, std::ios::binary);
        samples.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    for (const auto& sample : samples) {
        std::vector<std::vector<uint8_t>> damaged;
        // About 24 cuts a sample, from the empty file upwards: 2400 bytes are cut every 100. The
        // step is at least 1, or a sample under 24 bytes would loop forever.
        for (size_t n = 0; n < sample.size(); n += std::max<size_t>(1, sample.size() / 24))
            damaged.emplace_back(sample.begin(), sample.begin() + ptrdiff_t(n));
        // A step of 7 shares no factor with the 4-byte words, so the changes fall on each byte
        // position of a word in turn: 0, 3, 2, 1.
        for (size_t at = 0; at < sample.size(); at += 7) {
            // A fresh copy each time keeps the damage to one byte; the exclusive or with a nonzero
            // value is sure to change it.
            auto d = sample;
            d[at] ^= 0xA5;
            damaged.push_back(std::move(d));
        }
        for (const auto& d : damaged) {
            platform::TMemoryStream s{std::vector<uint8_t>(d)};
            // A new object for each input, so an abort flag left by one failure can't be taken for
            // the next one's result.
            auto io = TRovodErIO::CreateFromBitmap(&fBitmap);
            const bool loaded = io->LoadFromStream(s);
            // Damage may still leave a loadable file, so either outcome passes; what must hold is
            // that the result and the abort flag agree.
            EXPECT_EQ(loaded, !io->GetAborting());
            if (loaded) {
                EXPECT_GT(fBitmap.GetWidth(), 0);
            }
        }
    }
}

TEST_F(MetafileTest, CorpusMetafilesLoad) {
    const auto files = imaging_test::CorpusFiles({".wmf", ".emf"});
    if (files.empty()) GTEST_SKIP() << "no corpus";
    for (const std::string& f : files) {
        auto io = TRovodErIO::CreateFromBitmap(&fBitmap);
        ASSERT_TRUE(io->LoadFromFile(f)) << f;
        EXPECT_GT(fBitmap.GetWidth(), 50) << f;
        ASSERT_NE(fBitmap.AlphaChannelOpt(), nullptr) << f;
        // Something is drawn and something is left.
        int opaque = 0;
        // Only alpha 255 counts as drawn. The total must lie strictly between none and all pixels,
        // which catches both an empty drawing and a background left opaque.
        for (int y = 0; y < fBitmap.GetHeight(); ++y)
            for (int x = 0; x < fBitmap.GetWidth(); ++x) opaque += fBitmap.GetAlphaChannel()->GetScanLine(y)[x] == 255;
        EXPECT_GT(opaque, 0) << f;
        EXPECT_LT(opaque, fBitmap.GetWidth() * fBitmap.GetHeight()) << f;
    }
}

} // namespace
