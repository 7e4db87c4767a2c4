// The GIF reader, writer and frame composition on small files built in the test.
#include "imaging/codecs/gif/gif.h"

#include "giffixture.h"
#include "magickoracle.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iedecodestop.h"
#include "imaging/container/ielibrary.h"
#include "imaging/container/iemask.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ieio.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/streams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <unistd.h>

using namespace imaging;
using namespace gif_test;
using PF = TIEPixelFormat;

namespace {

class Gif : public ::testing::Test {
protected:
    static void SetUpTestSuite() { IELibraryStartup(); }
    static void TearDownTestSuite() { IELibraryShutdown(); }
};

struct TRead {
    bool Aborted = false;
    int32_t Frames = 0;
    std::unique_ptr<TIEMask> Mask;
};

TRead Read(const std::string& Bytes, TIEBitmap& Bitmap, TIOParamsVals& Params, int32_t Index = 0,
           bool Preview = false) {
    TRead r;
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    Params.SetGIF_ImageIndex(Index);
    platform::TMemoryStream stream = Stream(Bytes);
    ReadGIFStream(stream, &Bitmap, r.Frames, Params, progress, Preview, r.Mask, false);
    r.Aborted = aborting;
    return r;
}

std::string Write(TIEBitmap& Bitmap, TIOParamsVals& Params, bool* Aborted = nullptr) {
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    platform::TMemoryStream out;
    WriteGIFStream(out, &Bitmap, Params, progress);
    if (Aborted != nullptr) *Aborted = aborting;
    return std::string(out.Data().begin(), out.Data().end());
}

const TRGB kRed{0, 0, 255}, kGreen{0, 255, 0}, kBlue{255, 0, 0}, kBlack{0, 0, 0}, kWhite{255, 255, 255};

// Five frames of 2 x 1 pixels at different places, each with its own delay and disposal.
TFileLayout FiveFrames() {
    TFileLayout f;
    f.Width = 10;
    f.Height = 10;
    f.GlobalTable = {kRed, kGreen, kBlue, kWhite};
    f.Comments = {"first", "second"};
    for (int i = 0; i < 5; ++i) {
        TFrameLayout fr;
        fr.Left = i;
        fr.Top = 2 * i;
        fr.Width = 2;
        fr.Height = 1;
        fr.Indexes = {static_cast<uint8_t>(i % 4), 3};
        fr.Delay = 10 * (i + 1);
        fr.Disposal = i % 4;
        fr.Bits = 2;
        f.Frames.push_back(fr);
    }
    return f;
}

TEST_F(Gif, ReadsTheRequestedFrameAndCountsAll) {
    const std::string bytes = Build(FiveFrames());
    TIEBitmap bmp;
    TIOParamsVals params;
    const TRead r = Read(bytes, bmp, params, 2);
    ASSERT_FALSE(r.Aborted);
    EXPECT_EQ(r.Frames, 5);
    EXPECT_EQ(params.ImageCount(), 5);
    EXPECT_EQ(params.GIF_XPos, 2);
    EXPECT_EQ(params.GIF_YPos, 4);
    EXPECT_EQ(params.GIF_DelayTime, 30);
    EXPECT_EQ(params.GIF_Action, TIEGIFAction::ioGIF_DrawBackground);
    EXPECT_EQ(params.GIF_WinWidth, 10);
    EXPECT_EQ(params.GIF_Version, "GIF89a");
    EXPECT_EQ(params.GIF_Comments, (std::vector<std::string>{"first", "second"}));
    ASSERT_EQ(bmp.GetWidth(), 2);
    ASSERT_EQ(bmp.GetPixelFormat(), PF::ie24RGB);
    EXPECT_EQ(bmp.GetPixels_ie24RGB(0, 0), kBlue);
    EXPECT_EQ(bmp.GetPixels_ie24RGB(1, 0), kWhite);
    EXPECT_EQ(r.Mask, nullptr);

    // A frame past the last leaves the bitmap alone and still counts.
    TIEBitmap untouched(3, 3, PF::ie8g);
    const TRead past = Read(bytes, untouched, params, 9);
    EXPECT_EQ(past.Frames, 5);
    EXPECT_EQ(params.ImageCount(), 5);
    EXPECT_EQ(untouched.GetWidth(), 3);
    EXPECT_EQ(untouched.GetPixelFormat(), PF::ie8g);
}

// A pass over every frame through one frame reader gives each frame as a raw load of it does: its
// pixels, its transparency as alpha, its place, timing and disposal, and the file's comments.
TEST_F(Gif, TheFrameReaderGivesEachFrameAsARawLoad) {
    TFileLayout file = FiveFrames();
    file.Frames[3].Transparent = 3;
    const std::string bytes = Build(file);
    platform::TMemoryStream stream = Stream(bytes);
    TGIFFrameReader frames(stream);
    ASSERT_EQ(frames.Count(), 5);
    for (int32_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        TRovodErIO raw;
        raw.Params().GIF_RAWLoad = true;
        raw.Params().SetGIF_ImageIndex(i);
        platform::TMemoryStream file = Stream(bytes);
        ASSERT_TRUE(raw.LoadFromStreamFormat(file, ieftGIF));
        const TIOParamsVals& want = raw.Params();
        TIEBitmap bitmap;
        TIOParamsVals params;
        bool aborting = false;
        TProgressRec progress;
        progress.Aborting = &aborting;
        frames.Read(i, bitmap, params, progress);
        ASSERT_FALSE(aborting);
        EXPECT_EQ(std::tuple(params.FileType, params.GIF_ImageIndex(), params.GIF_XPos, params.GIF_YPos,
                             params.GIF_DelayTime, params.GIF_Action, params.GIF_Comments, params.BitsPerSample),
                  std::tuple(want.FileType, i, want.GIF_XPos, want.GIF_YPos, want.GIF_DelayTime, want.GIF_Action,
                             want.GIF_Comments, want.BitsPerSample));
        TIEBitmap& wanted = *raw.GetIEBitmap();
        ASSERT_EQ(bitmap.GetWidth(), wanted.GetWidth());
        ASSERT_EQ(bitmap.HasAlphaChannel(), i == 3);
        for (int32_t x = 0; x < bitmap.GetWidth(); ++x) {
            EXPECT_EQ(bitmap.GetPixels(x, 0), wanted.GetPixels(x, 0)) << x;
            EXPECT_EQ(bitmap.GetAlpha(x, 0), wanted.GetAlpha(x, 0)) << x;
        }
    }
    TIEBitmap none;
    TIOParamsVals params;
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    frames.Read(5, none, params, progress);
    EXPECT_TRUE(aborting);
}

// Frames composed in order through one frame reader are each what a composed load of that frame
// shows (disposal of every kind, transparency, places), and each frame is decoded once for the whole
// pass; asking for an earlier frame plays again from the first.
TEST_F(Gif, TheFrameReaderComposesEachFrameOnceInOrder) {
    TFileLayout file = FiveFrames();
    file.Frames[3].Transparent = 3;
    const std::string bytes = Build(file);
    platform::TMemoryStream stream = Stream(bytes);
    TGIFFrameReader frames(stream);
    static int decodes;
    decodes = 0;
    const auto counted = [](platform::TStream& S, int32_t H, int32_t W, bool I, uint8_t* Out) {
        ++decodes;
        GIFLZWDecompress(S, H, W, I, Out);
    };
    const auto compose = [&](int32_t i, TIEBitmap& bitmap, TIOParamsVals& params) {
        params.GIF_LZWDecompFunc = counted;
        bool aborting = false;
        TProgressRec progress;
        progress.Aborting = &aborting;
        frames.Compose(i, bitmap, params, progress, i == 0);
        return !aborting;
    };
    for (int32_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        TRovodErIO composed;
        composed.Params().SetGIF_ImageIndex(i);
        platform::TMemoryStream file = Stream(bytes);
        ASSERT_TRUE(composed.LoadFromStreamFormat(file, ieftGIF));
        TIEBitmap& wanted = *composed.GetIEBitmap();
        TIEBitmap bitmap;
        TIOParamsVals params;
        ASSERT_TRUE(compose(i, bitmap, params));
        EXPECT_EQ(decodes, i + 1);
        EXPECT_EQ(std::tuple(params.FileType, params.GIF_ImageIndex(), params.GIF_DelayTime, params.GIF_Comments.size()),
                  std::tuple(ieftGIF, i, 10 * (i + 1), i == 0 ? size_t{2} : size_t{0}));
        ASSERT_EQ(std::tuple(bitmap.GetWidth(), bitmap.GetHeight()), std::tuple(10, 10));
        for (int32_t y = 0; y < 10; ++y)
            for (int32_t x = 0; x < 10; ++x) {
                EXPECT_EQ(bitmap.GetAlpha(x, y), wanted.GetAlpha(x, y)) << x << "," << y;
                if (bitmap.GetAlpha(x, y) != 0) EXPECT_EQ(bitmap.GetPixels(x, y), wanted.GetPixels(x, y)) << x << "," << y;
            }
    }
    TIEBitmap again;
    TIOParamsVals params;
    decodes = 0;
    ASSERT_TRUE(compose(1, again, params));
    EXPECT_EQ(decodes, 2);
    EXPECT_FALSE(compose(5, again, params));
}

// A pass over every frame that needs the file's comments once asks for them with one frame: the
// others come without them, so that the pass does not copy every comment for every frame.
TEST_F(Gif, TheFrameReaderGivesTheCommentsWhenAsked) {
    const std::string bytes = Build(FiveFrames());
    platform::TMemoryStream stream = Stream(bytes);
    TGIFFrameReader frames(stream);
    for (const bool comments : {true, false}) {
        SCOPED_TRACE(comments);
        TIEBitmap bitmap;
        TIOParamsVals params;
        bool aborting = false;
        TProgressRec progress;
        progress.Aborting = &aborting;
        frames.Read(2, bitmap, params, progress, comments);
        ASSERT_FALSE(aborting);
        const std::vector<std::string> expected = comments ? std::vector<std::string>{"first", "second"} : std::vector<std::string>{};
        EXPECT_EQ(params.GIF_Comments, expected);
        EXPECT_EQ(std::tuple(params.ImageCount(), params.GIF_XPos, bitmap.GetWidth()), std::tuple(5, 2, 2));
    }
}

// A stop asked of the thread's reads ends the play of an animation at its next frame and a frame's
// rows at the next band of 256: the load fails as a damaged file does. Unasked, each asks as it goes.
TEST_F(Gif, AStopAskedEndsTheFramesAndTheRows) {
    TFileLayout tall;
    tall.Width = 1;
    tall.Height = 600;
    tall.GlobalTable = {kRed, kGreen};
    TFrameLayout column;
    column.Height = 600;
    column.Indexes.assign(600, 1);
    column.Bits = 1;
    tall.Frames = {column};
    const struct {
        const char* Name;
        std::string Bytes;
        bool Compose;
        int Asks;  // unasked
    } cases[] = {
        {"frames", Build(FiveFrames()), true, 5},  // one each
        {"rows", Build(tall), false, 3},           // the frame's codes, then rows 255 and 511
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto load = [&] {
            TIEBitmap bitmap;
            TIOParamsVals params;
            params.SetGIF_ImageIndex(c.Compose ? 4 : 0);
            bool aborting = false;
            TProgressRec progress;
            progress.Aborting = &aborting;
            std::unique_ptr<TIEMask> mask;
            platform::TMemoryStream stream = Stream(c.Bytes);
            int32_t frames = 0;
            if (c.Compose)
                IEComposeGIFFrame(stream, &bitmap, params, progress, mask);
            else
                ReadGIFStream(stream, &bitmap, frames, params, progress, false, mask, false);
            return aborting;
        };
        int asks = 0;
        {
            TIEDecodeStopScope stop([&asks] { return ++asks == 2; });
            EXPECT_TRUE(load());
            EXPECT_EQ(asks, 2);
        }
        asks = 0;
        TIEDecodeStopScope goOn([&asks] { return ++asks < 0; });
        EXPECT_FALSE(load());
        EXPECT_EQ(asks, c.Asks);
    }
}

TEST_F(Gif, PixelFormatsFollowTheTable) {
    struct TCase {
        const char* Name;
        std::vector<TRGB> Table;
        bool Native;
        PF Want;
    };
    const TCase cases[] = {{"black then white", {kBlack, kWhite}, false, PF::ie1g},
                           {"white then black", {kWhite, kBlack}, false, PF::ie24RGB},
                           {"colours, native", {kRed, kBlue}, true, PF::ie8p}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFileLayout f;
        f.Width = 9;
        f.GlobalTable = c.Table;
        TFrameLayout fr;
        fr.Width = 9;
        fr.Indexes = {0, 1, 0, 0, 1, 1, 0, 0, 1};  // the ninth pixel lies in a second byte of a 1-bit row
        fr.Bits = 1;
        f.Frames = {fr};
        TIEBitmap bmp;
        TIOParamsVals params;
        params.IsNativePixelFormat = c.Native;
        ASSERT_FALSE(Read(Build(f), bmp, params).Aborted);
        ASSERT_EQ(bmp.GetPixelFormat(), c.Want);
        EXPECT_EQ(params.BitsPerSample, 1);
        EXPECT_EQ(params.ColorMapCount(), 2);
        for (int32_t x = 0; x < 9; ++x) EXPECT_EQ(bmp.GetPixels(x, 0), c.Table[fr.Indexes[static_cast<size_t>(x)]]) << x;
    }
}

TEST_F(Gif, TransparencyAndInterlacing) {
    TFileLayout f;
    f.Width = 4;
    f.Height = 9;
    f.GlobalTable = Greys(16);
    TFrameLayout fr;
    fr.Width = 4;
    fr.Height = 9;
    for (int i = 0; i < 36; ++i) fr.Indexes.push_back(static_cast<uint8_t>(i % 16));
    fr.Bits = 4;
    fr.Transparent = 5;
    f.Frames = {fr};
    TIEBitmap plain;
    TIOParamsVals params;
    const TRead r = Read(Build(f), plain, params);
    ASSERT_FALSE(r.Aborted);
    ASSERT_NE(r.Mask, nullptr);
    EXPECT_TRUE(params.GIF_FlagTranspColor);
    EXPECT_EQ(params.GIF_TranspColor, f.GlobalTable[5]);
    for (int i = 0; i < 36; ++i) EXPECT_EQ(r.Mask->GetPixel(i % 4, i / 4), i % 16 == 5 ? 0 : 255) << i;

    // The same frame stored interlaced decodes to the same pixels.
    f.Frames[0].Interlaced = true;
    TIEBitmap interlaced;
    ASSERT_FALSE(Read(Build(f), interlaced, params).Aborted);
    EXPECT_TRUE(params.GIF_Interlaced);
    for (int32_t y = 0; y < 9; ++y)
        for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(interlaced.GetPixels(x, y), plain.GetPixels(x, y));

    // A transparent index that no pixel uses gives no mask.
    f.Frames[0].Transparent = 200;
    TIEBitmap unused;
    EXPECT_EQ(Read(Build(f), unused, params).Mask, nullptr);
}

TEST_F(Gif, BrokenFilesAreRefused) {
    const std::string good = Build(FiveFrames());
    // A frame declared 65535 x 65535: far more pixels than its few bytes of data could give.
    TFileLayout one = FiveFrames();
    one.Frames.resize(1);
    std::string huge = Build(one);
    huge.replace(huge.find('\x2C') + 5, 4, "\xFF\xFF\xFF\xFF");
    const std::pair<const char*, std::string> cases[] = {
        {"not a GIF", "PNG89a" + good.substr(6)},
        {"header only", good.substr(0, 13 + 12)},
        {"cut inside the header", good.substr(0, 8)},
        {"data the decoder cannot start", good.substr(0, good.find('\x2C') + 10) + std::string("\x0F\x01\x00\x00", 4)},
        {"declared size beyond the data", huge},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        TIEBitmap bmp;
        TIOParamsVals params;
        EXPECT_TRUE(Read(bytes, bmp, params).Aborted);
    }
    // Any prefix of a good file neither crashes nor reads out of bounds.
    for (size_t n = 0; n < good.size(); ++n) {
        TIEBitmap bmp;
        TIOParamsVals params;
        Read(good.substr(0, n), bmp, params, static_cast<int32_t>(n % 5));
    }
}

// ---- Writing ------------------------------------------------------------------------------------

TEST_F(Gif, PalettePicturesRoundTripExactly) {
    TIEBitmap src(37, 23, PF::ie24RGB);
    for (int32_t y = 0; y < 23; ++y)
        for (int32_t x = 0; x < 37; ++x) {
            const int k = (x * 3 + y * 5) % 200;  // 200 colours: a palette picture
            src.SetPixels_ie24RGB(x, y, TRGB{static_cast<uint8_t>(k), static_cast<uint8_t>(255 - k),
                                             static_cast<uint8_t>(k * 7)});
        }
    for (const bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced ? "interlaced" : "plain");
        TIOParamsVals params;
        params.BitsPerSample = 8;
        params.GIF_DelayTime = 123;
        params.GIF_Interlaced = interlaced;
        params.GIF_Comments = {"short", std::string(300, 'x') + "end", std::string(255, 'y')};
        bool aborted = true;
        const std::string bytes = Write(src, params, &aborted);
        ASSERT_FALSE(aborted);
        TIEBitmap back;
        TIOParamsVals read;
        ASSERT_FALSE(Read(bytes, back, read).Aborted);
        EXPECT_EQ(read.GIF_DelayTime, 123);
        EXPECT_EQ(read.GIF_Interlaced, interlaced);
        EXPECT_EQ(read.GIF_Comments, params.GIF_Comments);
        ASSERT_EQ(back.GetWidth(), 37);
        for (int32_t y = 0; y < 23; ++y)
            for (int32_t x = 0; x < 37; ++x) ASSERT_EQ(back.GetPixels(x, y), src.GetPixels(x, y)) << x << "," << y;
    }
}

TEST_F(Gif, AlphaTakesTheLastPaletteEntry) {
    TIEBitmap src(16, 16, PF::ie24RGB);
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x) src.SetPixels_ie24RGB(x, y, TRGB{static_cast<uint8_t>(x * 16), 0, 0});
    TIEBitmap* alpha = src.GetAlphaChannel();
    for (int32_t x = 0; x < 16; ++x) alpha->SetPixels_ie8(x, 3, static_cast<uint8_t>(x * 10));  // row 3: below 255
    alpha->SetFull(false);
    TIOParamsVals params;
    params.BitsPerSample = 8;
    const std::string bytes = Write(src, params);
    // Global table of 256 entries; the graphic control extension names index 255 transparent.
    const size_t gce = 13 + 768;
    ASSERT_EQ(bytes.substr(gce, 3), std::string("\x21\xF9\x04", 3));
    EXPECT_EQ(bytes[gce + 3] & 1, 1);
    EXPECT_EQ(static_cast<uint8_t>(bytes[gce + 6]), 255);
    TIEBitmap back;
    TIOParamsVals read;
    const TRead r = Read(bytes, back, read);
    ASSERT_NE(r.Mask, nullptr);
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x) {
            // Row 3's alpha is decided at half way: 130 and more shows.
            const bool shows = y != 3 || x * 10 >= 128;
            EXPECT_EQ(r.Mask->GetPixel(x, y), shows ? 255 : 0);
            if (shows) {
                EXPECT_EQ(back.GetPixels(x, y), src.GetPixels(x, y));
            }
        }
}

// A picture of more colours than the palette holds: the reduced palette still has the white of the
// page and the black of the text the picture is mostly made of, at every depth, with and without a
// transparent entry.
TEST_F(Gif, ReducedPalettesKeepThePagesWhiteAndTheTextsBlack) {
    TIEBitmap src(96, 64, PF::ie24RGB);
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 96; ++x) {
            TRGB c = kWhite;
            if (y >= 48 && x % 4 != 0) c = kBlack;
            else if (x >= 16 && x < 80 && y >= 8 && y < 40)  // a photo of some 2,000 colours
                c = TRGB{static_cast<uint8_t>(x * 3), static_cast<uint8_t>(y * 6), static_cast<uint8_t>(x * y % 230)};
            src.SetPixels_ie24RGB(x, y, c);
        }
    for (const int32_t depth : {3, 4, 6, 8})
        for (const bool alpha : {false, true}) {
            SCOPED_TRACE(std::to_string(depth) + (alpha ? " bits with alpha" : " bits"));
            TIEBitmap picture(&src);
            if (alpha) {
                picture.GetAlphaChannel()->SetPixels_ie8(0, 63, 0);
                picture.GetAlphaChannel()->SetFull(false);
            }
            TIOParamsVals params;
            params.BitsPerSample = depth;
            TIEBitmap back;
            TIOParamsVals read;
            ASSERT_FALSE(Read(Write(picture, params), back, read).Aborted);
            EXPECT_EQ(back.GetPixels(0, 0), kWhite);
            EXPECT_EQ(back.GetPixels(95, 20), kWhite);
            EXPECT_EQ(back.GetPixels(1, 50), kBlack);
        }
}

TEST_F(Gif, OneBitOutputWithAlphaKeepsBlackWhiteAndTransparent) {
    TIEBitmap src(8, 2, PF::ie1g);
    for (int32_t x = 0; x < 8; ++x) src.SetPixels_ie1g(x, 0, x % 2 == 1);
    for (int32_t x = 0; x < 8; ++x) src.SetPixels_ie1g(x, 1, x < 4);
    TIEBitmap* alpha = src.GetAlphaChannel();
    alpha->SetPixels_ie8(2, 0, 0);
    alpha->SetPixels_ie8(5, 1, 0);
    alpha->SetFull(false);
    TIOParamsVals params;
    params.BitsPerSample = 1;
    TIEBitmap back;
    TIOParamsVals read;
    const TRead r = Read(Write(src, params), back, read);
    ASSERT_FALSE(r.Aborted);
    ASSERT_NE(r.Mask, nullptr);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 8; ++x) {
            const bool hidden = (x == 2 && y == 0) || (x == 5 && y == 1);
            EXPECT_EQ(r.Mask->GetPixel(x, y), hidden ? 0 : 255);
            if (!hidden) {
                EXPECT_EQ(back.GetPixels(x, y), src.GetPixels(x, y)) << x << "," << y;
            }
        }
}

// One bit a pixel keeps a picture's two colours as its table, whichever they are: red and blue, two
// greys, a colour beside transparent pixels (whatever colour those hide). They were written as black
// and white, a red logo on a transparent ground as a white one.
TEST_F(Gif, OneBitOutputKeepsTheTwoColoursThatShow) {
    const TRGB darkGrey{0x50, 0x50, 0x50}, lightGrey{0x9E, 0x9E, 0x9E};
    const struct {
        const char* name;
        TRGB first, second;
        bool secondClear;  // the second colour's pixels are transparent
        int32_t tableEntries;
    } cases[] = {
        {"red and blue", kRed, kBlue, false, 2},
        {"two greys", lightGrey, darkGrey, false, 2},
        {"red on transparent black", kRed, kBlack, true, 2},
        {"red and blue on transparent green", kRed, kBlue, true, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool threeColours = c.tableEntries == 4;
        TIEBitmap src(12, 6, PF::ie24RGB);
        for (int32_t y = 0; y < 6; ++y)
            for (int32_t x = 0; x < 12; ++x) src.SetPixels_ie24RGB(x, y, (x + y) % 3 == 0 ? c.first : c.second);
        if (c.secondClear) {
            TIEBitmap* alpha = src.GetAlphaChannel();
            for (int32_t y = 0; y < 6; ++y)
                for (int32_t x = 0; x < 12; ++x) {
                    if (src.GetPixels(x, y) == c.first) continue;
                    if (threeColours && x < 6) continue;  // blue shows on the left
                    alpha->SetPixels_ie8(x, y, 0);
                    if (threeColours) src.SetPixels_ie24RGB(x, y, kGreen);
                }
            alpha->SetFull(false);
        }
        TIOParamsVals params;
        params.BitsPerSample = 1;
        const std::string bytes = Write(src, params);
        ASSERT_GE(bytes.size(), 13u);
        EXPECT_EQ(2 << (bytes[10] & 7), c.tableEntries);
        TIEBitmap back;
        TIOParamsVals read;
        const TRead r = Read(bytes, back, read);
        ASSERT_FALSE(r.Aborted);
        EXPECT_EQ(r.Mask != nullptr, c.secondClear);
        for (int32_t y = 0; y < 6; ++y)
            for (int32_t x = 0; x < 12; ++x) {
                const bool shows = src.GetAlpha(x, y) == 255;
                if (r.Mask) EXPECT_EQ(r.Mask->GetPixel(x, y), shows ? 255 : 0) << x << "," << y;
                if (shows) EXPECT_EQ(back.GetPixels(x, y), src.GetPixels(x, y)) << x << "," << y;
            }
    }
}

// The squared distance between two colours.
int32_t Distance2(TRGB a, TRGB b) {
    const int32_t r = a.r - b.r, g = a.g - b.g, bl = a.b - b.b;
    return r * r + g * g + bl * bl;
}

// A screen as people copy them: 160 flat boxes (more than half the table, so that few entries are
// left for the rest), a red disc with soft edges on white, a yellow box, a band of shades and lines
// one pixel wide of grey 142 along the right and bottom edges and between the boxes. Every pixel
// whose colour the table does not hold takes the entry nearest to it with the error its neighbours
// passed on: at most 48 levels farther than the nearest entry to its own colour (the shades' dither,
// where some 90 entries share them, stays within 36).
// Entries far off came through (a grey line near black, orange specks from the yellow box and bluish
// ones on the disc's edge) where the reducer's answer for a colour was not the nearest entry.
TEST_F(Gif, PixelsOutsideTheTableTakeAnEntryNearThem) {
    constexpr int32_t w = 320, h = 240;
    const TRGB grey{142, 142, 142}, yellow{0x20, 0xD8, 0xF8};
    TIEBitmap src(w, h, PF::ie24RGB);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            TRGB c = kWhite;
            if (x == w - 1 || y == h - 1 || (y < 120 && (x % 20 == 19 || y % 12 == 11))) {
                c = grey;
            } else if (y < 120 && x < 320) {  // box i of 16 x 10
                const int32_t i = x / 20 + 16 * (y / 12);
                c = TRGB{static_cast<uint8_t>(60 + i / 40 * 45), static_cast<uint8_t>(40 + i / 8 % 5 * 40),
                         static_cast<uint8_t>(40 + i % 8 * 25)};
            } else if (y >= 200) {  // shades from blue to green
                c = TRGB{static_cast<uint8_t>(255 - x * 255 / w), static_cast<uint8_t>(x * 255 / w),
                         static_cast<uint8_t>((y - 200) * 4)};
            } else if (x >= 20 && x < 60 && y >= 140 && y < 180) {
                c = yellow;
            } else {
                // The disc's cover of the pixel, in sixteenths, blends red into white.
                int32_t cover = 0;
                for (int32_t sy = 0; sy < 4; ++sy)
                    for (int32_t sx = 0; sx < 4; ++sx) {
                        const double dx = x + (sx + 0.5) / 4 - 200, dy = y + (sy + 0.5) / 4 - 160;
                        cover += dx * dx + dy * dy < 30.0 * 30.0 ? 1 : 0;
                    }
                const auto mix = static_cast<uint8_t>(255 - 255 * cover / 16);
                c = TRGB{mix, mix, 255};
            }
            src.SetPixels_ie24RGB(x, y, c);
        }
    TIOParamsVals params;
    params.BitsPerSample = 8;
    const std::string bytes = Write(src, params);
    ASSERT_GT(bytes.size(), 13u + 768u);
    std::vector<TRGB> table;
    for (size_t i = 0; i < 256; ++i) {
        const auto* t = reinterpret_cast<const uint8_t*>(bytes.data()) + 13 + 3 * i;
        table.push_back(TRGB{t[2], t[1], t[0]});
    }
    TIEBitmap back;
    TIOParamsVals read;
    ASSERT_FALSE(Read(bytes, back, read).Aborted);
    ASSERT_EQ(back.GetWidth(), w);
    int32_t far = 0;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const TRGB p = src.GetPixels_ie24RGB(x, y), got = back.GetPixels_ie24RGB(x, y);
            int32_t nearest = INT32_MAX;
            for (const TRGB& e : table) nearest = std::min(nearest, Distance2(p, e));
            const double allowed = std::sqrt(double(nearest)) + 48;
            if (std::sqrt(double(Distance2(p, got))) > allowed && ++far <= 5)
                ADD_FAILURE() << x << "," << y << ": " << int(p.r) << "," << int(p.g) << "," << int(p.b) << " written as "
                              << int(got.r) << "," << int(got.g) << "," << int(got.b) << ", nearest entry "
                              << std::sqrt(double(nearest)) << " away";
        }
    EXPECT_EQ(far, 0);
}

// Four clusters of close colours side by side (each colour on a pixel or two, so that none covers an
// area) and a short line of a green that none of them holds, 20 pixels of the right edge: the
// table's entries are made for the clusters, and the line's few pixels fall into a box among them.
// Each pixel of the line takes an entry near the nearest one to it (the diffusion of its neighbours'
// small errors may move it a little), never that box's colour far off (an entry 116 levels away,
// where one 37 away was in the table).
TEST_F(Gif, AColourOfFewPixelsTakesTheEntryNearestToIt) {
    constexpr int32_t w = 256, h = 128, line = 20;
    const TRGB green{102, 179, 92};
    const TRGB centres[] = {{14, 106, 71}, {188, 20, 102}, {121, 210, 214}, {74, 202, 87}};
    for (const int32_t depth : {2, 3}) {
        SCOPED_TRACE(depth);
        std::mt19937 random(42);
        TIEBitmap src(w, h, PF::ie24RGB);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                TRGB c = green;
                if (x != w - 1 || y >= line) {
                    const TRGB& centre = centres[x * 4 / w];
                    const auto near = [&](uint8_t v) {
                        return static_cast<uint8_t>(std::clamp<int32_t>(v + int32_t(random() % 13) - 6, 0, 255));
                    };
                    c = TRGB{near(centre.b), near(centre.g), near(centre.r)};
                }
                src.SetPixels_ie24RGB(x, y, c);
            }
        TIOParamsVals params;
        params.BitsPerSample = depth;
        const std::string bytes = Write(src, params);
        const size_t entries = size_t{1} << depth;
        ASSERT_GT(bytes.size(), 13 + 3 * entries);
        int32_t nearest = INT32_MAX;
        for (size_t i = 0; i < entries; ++i) {
            const auto* t = reinterpret_cast<const uint8_t*>(bytes.data()) + 13 + 3 * i;
            nearest = std::min(nearest, Distance2(green, TRGB{t[2], t[1], t[0]}));
        }
        TIEBitmap back;
        TIOParamsVals read;
        ASSERT_FALSE(Read(bytes, back, read).Aborted);
        ASSERT_EQ(back.GetWidth(), w);
        for (int32_t y = 0; y < line; ++y) {
            const TRGB got = back.GetPixels_ie24RGB(w - 1, y);
            EXPECT_LE(std::sqrt(double(Distance2(green, got))), std::sqrt(double(nearest)) + 16)
                << y << ": written as " << int(got.r) << "," << int(got.g) << "," << int(got.b);
        }
    }
}

// A frame scaled on a screen much larger than itself, written at 2 bits: the transparent ground
// takes the last entry, and the frame's three colours (a yellow area of 8% among red and blue, and
// the edges blended between them) keep the other three. Taken with the ground, the frame was a
// tenth of the picture: yellow covered too little of it to count as an area, and went into a mean
// with the edges.
TEST_F(Gif, AFrameOnAWideTransparentGroundKeepsTheColoursOfItsAreas) {
    const TRGB yellow{0, 0xE0, 0xFF}, orange{0, 0x70, 0xFF}, purple{0x80, 0, 0x80};
    TIEBitmap src(100, 60, PF::ie24RGB);
    src.Fill(0);
    TIEBitmap* alpha = src.GetAlphaChannel();
    alpha->Fill(0);
    for (int32_t y = 20; y < 40; ++y)
        for (int32_t x = 35; x < 65; ++x) {
            TRGB c = x < 50 ? kRed : x == 50 ? purple : kBlue;
            if (x >= 37 && x < 45 && y >= 22 && y < 32)
                c = x == 37 || x == 44 || y == 22 || y == 31 ? orange : yellow;
            src.SetPixels_ie24RGB(x, y, c);
            alpha->SetPixels_ie8(x, y, 255);
        }
    alpha->SetFull(false);
    TIOParamsVals params;
    params.BitsPerSample = 2;
    const std::string bytes = Write(src, params);
    TIEBitmap back;
    TIOParamsVals read;
    const TRead r = Read(bytes, back, read);
    ASSERT_FALSE(r.Aborted);
    ASSERT_NE(r.Mask, nullptr);
    EXPECT_EQ(r.Mask->GetPixel(10, 10), 0);
    EXPECT_EQ(back.GetPixels(40, 27), yellow);
    EXPECT_EQ(back.GetPixels(47, 36), kRed);
    EXPECT_EQ(back.GetPixels(58, 30), kBlue);
}

TEST_F(Gif, EveryFileHasAGraphicControlAndACommentExtension) {
    TIEBitmap src(3, 3, PF::ie24RGB);
    src.Fill(0);
    TIOParamsVals params;
    params.BitsPerSample = 2;
    const std::string bytes = Write(src, params);
    EXPECT_NE(bytes.find(std::string("\x21\xF9\x04", 3)), std::string::npos);
    EXPECT_NE(bytes.find(std::string("\x21\xFE\x00\x3B", 4)), std::string::npos);

    // Without an encoder nothing can be written.
    params.GIF_LZWCompFunc = nullptr;
    bool aborted = false;
    Write(src, params, &aborted);
    EXPECT_TRUE(aborted);
}

// Background and transparent colours missing from the palette take the entry with the smallest sum
// of channel differences, which is not always the one at the smallest straight-line distance: black
// is 100 from (0,0,100) and 120 from (0,60,60); (255,255,130) is 125 from white and 180 from
// (200,200,200).
TEST_F(Gif, ColoursOutsideThePaletteTakeTheNearestEntry) {
    const TRGB near{0, 0, 100}, far{0, 60, 60}, light{200, 200, 200};
    TIEBitmap src(4, 1, PF::ie24RGB);
    src.SetPixels_ie24RGB(0, 0, far);
    src.SetPixels_ie24RGB(1, 0, near);
    src.SetPixels_ie24RGB(2, 0, kWhite);
    src.SetPixels_ie24RGB(3, 0, light);
    TIOParamsVals params;
    params.BitsPerSample = 2;
    params.GIF_Background = kBlack;
    params.GIF_TranspColor = TRGB{130, 255, 255};
    std::string bytes = Write(src, params);
    ASSERT_GT(bytes.size(), 13u + 12u);
    const auto entry = [&](size_t i) {
        const auto* t = reinterpret_cast<const uint8_t*>(bytes.data()) + 13 + 3 * i;
        return TRGB{t[2], t[1], t[0]};
    };
    const size_t background = static_cast<uint8_t>(bytes[11]);
    ASSERT_LT(background, 4u);
    EXPECT_EQ(entry(background), near);
    const size_t gce = bytes.find(std::string("\x21\xF9\x04", 3));
    ASSERT_NE(gce, std::string::npos);
    const size_t transparent = static_cast<uint8_t>(bytes[gce + 6]);
    ASSERT_LT(transparent, 4u);
    EXPECT_EQ(entry(transparent), kWhite);

    // With a see-through pixel the last entry is the transparent one (black in the table): the
    // background is still looked for among the three colours only.
    src.SetPixels_ie24RGB(3, 0, kWhite);
    src.GetAlphaChannel()->SetPixels_ie8(3, 0, 0);
    src.GetAlphaChannel()->SetFull(false);
    bytes = Write(src, params);
    ASSERT_GT(bytes.size(), 13u + 12u);
    const size_t opaqueBackground = static_cast<uint8_t>(bytes[11]);
    ASSERT_LT(opaqueBackground, 3u);
    EXPECT_EQ(entry(opaqueBackground), near);
}

// A GIF loaded and saved again through one component: the transparent colour its load leaves in the
// parameters turns no colour of the picture transparent. Encoders declare a transparent index that
// no pixel takes (an entry beside the picture's colours, here a grey near black); the reader then
// gives no alpha mask, and the save wrote the entry nearest to that colour transparent, so that
// every black pixel vanished. Pixels of the index stay transparent, in true colour and as palette
// indexes alike.
TEST_F(Gif, ALoadedGifSavedAgainKeepsWhatShows) {
    const struct {
        bool used;    // some pixel takes the transparent index
        bool native;  // loaded as palette indexes
    } cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "used " << c.used << ", native " << c.native);
        TFileLayout f;
        f.Width = 6;
        f.Height = 2;
        f.GlobalTable = {kBlack, kRed, kWhite, TRGB{8, 8, 8}};
        TFrameLayout fr;
        fr.Width = 6;
        fr.Height = 2;
        fr.Indexes = {0, 1, 2, 0, 1, 2, 2, 0, c.used ? uint8_t{3} : uint8_t{0}, 1, 0, 2};
        fr.Bits = 2;
        fr.Transparent = 3;
        f.Frames = {fr};
        TIEBitmap picture;
        auto io = TRovodErIO::CreateFromBitmap(&picture);
        io->Params().IsNativePixelFormat = c.native;
        platform::TMemoryStream source = Stream(Build(f));
        io->LoadFromStreamGIF(source);
        ASSERT_FALSE(io->GetAborting());
        platform::TMemoryStream saved;
        io->SaveToStream(saved, ieftGIF);
        ASSERT_FALSE(io->GetAborting());
        TIEBitmap back;
        TIOParamsVals read;
        const TRead r = Read(std::string(saved.Data().begin(), saved.Data().end()), back, read);
        ASSERT_FALSE(r.Aborted);
        ASSERT_EQ(r.Mask != nullptr, c.used);
        for (int32_t i = 0; i < 12; ++i) {
            const int32_t x = i % 6, y = i / 6;
            const bool clear = fr.Indexes[static_cast<size_t>(i)] == 3;
            if (r.Mask != nullptr) EXPECT_EQ(r.Mask->GetPixel(x, y), clear ? 0 : 255) << x << "," << y;
            if (!clear) EXPECT_EQ(back.GetPixels(x, y), f.GlobalTable[fr.Indexes[static_cast<size_t>(i)]]) << x << "," << y;
        }
    }
}

// A soft alpha channel (a drop shadow, a scaled edge) is decided at half way, on every path that
// writes GIF pixels: a pixel shows in its colour from alpha 128 on and is transparent below. Every
// pixel below full alpha was transparent, and the shadow vanished.
TEST_F(Gif, SoftAlphaShowsFromHalfWay) {
    const uint8_t levels[] = {0, 1, 64, 127, 128, 129, 200, 254, 255};
    constexpr int32_t W = 9, H = 4;
    const auto colour = [](int32_t x, int32_t) { return TRGB{static_cast<uint8_t>(20 * x + 30), static_cast<uint8_t>(250 - 20 * x), 200}; };
    const auto picture = [&](TIEBitmap& Bitmap) {
        Bitmap.Allocate(W, H, PF::ie24RGB);
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x) {
                Bitmap.SetPixels_ie24RGB(x, y, colour(x, y));
                Bitmap.GetAlphaChannel()->SetPixels_ie8(x, y, levels[x]);
            }
        Bitmap.GetAlphaChannel()->SetFull(false);
    };
    const struct {
        const char* name;
        int32_t bits;    // 2: fewer entries than colours, which are then not kept exactly
        bool animation;  // the second frame of an animation over an opaque black first frame
    } cases[] = {{"still, 8 bits", 8, false}, {"still, 2 bits", 2, false}, {"animation frame", 8, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TIEBitmap soft;
        picture(soft);
        TIEBitmap back;
        std::unique_ptr<TIEMask> mask;
        if (!c.animation) {
            TIOParamsVals params;
            params.BitsPerSample = c.bits;
            TIOParamsVals read;
            TRead r = Read(Write(soft, params), back, read);
            ASSERT_FALSE(r.Aborted);
            mask = std::move(r.Mask);
            ASSERT_NE(mask, nullptr);
        } else {
            TIEBitmap black(W, H, PF::ie24RGB);
            black.Fill(0);
            platform::TMemoryStream out;
            ASSERT_TRUE(WriteAppendedAnimation(out, {&black, &soft}));
            out.SetPosition(0);
            TGIFFrameReader frames(out);
            ASSERT_TRUE(Composed(frames, 1, back));
        }
        // The source itself is as it was.
        EXPECT_EQ(soft.GetAlpha(3, 0), 127);
        EXPECT_EQ(soft.GetAlpha(4, 0), 128);
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x) {
                const bool shows = levels[x] >= 128;
                if (mask != nullptr) EXPECT_EQ(mask->GetPixel(x, y), shows ? 255 : 0) << x << "," << y;
                if ((shows && c.bits == 8) || c.animation)
                    EXPECT_EQ(back.GetPixels(x, y), shows ? colour(x, y) : kBlack) << x << "," << y;
            }
    }
}

// ---- Composition -------------------------------------------------------------------------------

// Loads frame Index through the component (composed unless Raw).
std::unique_ptr<TRovodErIO> Load(const std::string& Bytes, int32_t Index, bool Raw = false) {
    auto io = std::make_unique<TRovodErIO>();
    io->Params().SetGIF_ImageIndex(Index);
    io->Params().GIF_RAWLoad = Raw;
    platform::TMemoryStream stream = Stream(Bytes);
    io->LoadFromStreamGIF(stream);
    return io;
}

// A 4 x 3 screen whose first frame fills it red and stays.
TFileLayout RedScreen() {
    TFileLayout f;
    f.Width = 4;
    f.Height = 3;
    f.GlobalTable = {kRed, kGreen, kBlue, kWhite};
    TFrameLayout full;
    full.Width = 4;
    full.Height = 3;
    full.Indexes.assign(12, 0);
    full.Disposal = 1;
    f.Frames = {full};
    return f;
}

// The red screen, then 2 x 2 green at (1, 1) with the given disposal, then one blue pixel at (3, 0).
TFileLayout RedScreenThenGreenAndBlue(int32_t GreenDisposal) {
    TFileLayout f = RedScreen();
    TFrameLayout green;
    green.Left = 1;
    green.Top = 1;
    green.Width = 2;
    green.Height = 2;
    green.Indexes.assign(4, 1);
    green.Disposal = GreenDisposal;
    TFrameLayout blue;
    blue.Left = 3;
    blue.Indexes = {2};
    f.Frames.insert(f.Frames.end(), {green, blue});
    for (auto& fr : f.Frames) fr.Bits = 2;
    return f;
}

TEST_F(Gif, FramesArePlayedOntoTheLogicalScreen) {
    // Frame 0 fills 4 x 3 red; frame 1 (restore previous) paints 2 x 2 green; frame 2 paints one
    // blue pixel: after restoring, frame 1's area is red again.
    const std::string bytes = Build(RedScreenThenGreenAndBlue(3));

    auto second = Load(bytes, 1);
    ASSERT_FALSE(second->GetAborting());
    EXPECT_EQ(second->GetIEBitmap()->GetPixels(1, 1), kGreen);
    EXPECT_EQ(second->GetIEBitmap()->GetPixels(0, 0), kRed);

    auto third = Load(bytes, 2);
    TIEBitmap* bmp = third->GetIEBitmap();
    ASSERT_EQ(bmp->GetWidth(), 4);
    ASSERT_EQ(bmp->GetHeight(), 3);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(bmp->GetPixels(x, y), x == 3 && y == 0 ? kBlue : kRed) << x << y;

    // The frame alone, at its own size.
    auto raw = Load(bytes, 2, true);
    EXPECT_EQ(raw->GetIEBitmap()->GetWidth(), 1);
    EXPECT_EQ(raw->Params().GIF_XPos, 3);
}

// "Restore to background": the frame's area becomes the background colour, transparent, before the
// next frame is drawn; the rest of the screen stays.
TEST_F(Gif, RestoringToTheBackgroundClearsTheFramesArea) {
    TFileLayout f = RedScreenThenGreenAndBlue(2);
    f.Background = 3;  // white
    auto io = Load(Build(f), 2);
    ASSERT_FALSE(io->GetAborting());
    TIEBitmap* bmp = io->GetIEBitmap();
    ASSERT_EQ(bmp->GetWidth(), 4);
    ASSERT_EQ(bmp->GetHeight(), 3);
    ASSERT_TRUE(bmp->HasAlphaChannel());
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 4; ++x) {
            const bool cleared = x >= 1 && x <= 2 && y >= 1 && y <= 2;
            const TRGB want = x == 3 && y == 0 ? kBlue : cleared ? kWhite : kRed;
            EXPECT_EQ(bmp->GetPixels(x, y), want) << x << y;
            EXPECT_EQ(bmp->GetAlphaChannel()->GetPixels_ie8(x, y), cleared ? 0 : 255) << x << y;
        }
}

// An animation as optimising writers leave it: no global table, every frame with a local table of
// 256 entries and transparent index 255, frames smaller than the screen, a pixel aspect byte set,
// and LZW data that goes on with a full code table instead of clearing it.
TEST_F(Gif, OptimisedAnimationWithLocalTablesAndAFullCodeTable) {
    TFileLayout f;
    f.Width = 245;
    f.Height = 245;
    f.Aspect = 0x31;
    f.Loop = 0;
    std::vector<TRGB> table(256);
    for (int i = 0; i < 256; ++i) table[size_t(i)] = TRGB{uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)};
    std::mt19937 random(38);
    for (int i = 0; i < 42; ++i) {
        TFrameLayout fr;
        fr.Left = i == 0 ? 0 : 3 * i;
        fr.Top = i == 0 ? 0 : 2 * i;
        fr.Width = i == 0 ? 245 : 100;
        fr.Height = i == 0 ? 245 : 80;
        fr.LocalTable = table;
        // noise: the code table fills after about 3,800 codes, thousands more follow
        fr.Indexes.resize(size_t(fr.Width) * size_t(fr.Height));
        for (uint8_t& px : fr.Indexes) px = static_cast<uint8_t>(random() % 256);
        fr.Indexes[0] = static_cast<uint8_t>(i);
        fr.Transparent = 255;
        fr.DeferClear = true;
        fr.Disposal = 1;
        fr.Delay = 4;
        f.Frames.push_back(fr);
    }
    const std::string bytes = Build(f);
    TIEBitmap frame;
    TIOParamsVals params;
    const TRead raw = Read(bytes, frame, params, 17);
    ASSERT_FALSE(raw.Aborted);
    EXPECT_EQ(raw.Frames, 42);
    EXPECT_EQ(params.GIF_Ratio, 0x31);
    ASSERT_EQ(frame.GetWidth(), 100);
    const std::vector<uint8_t>& indexes = f.Frames[17].Indexes;
    for (int32_t y = 0; y < 80; ++y)
        for (int32_t x = 0; x < 100; ++x) ASSERT_EQ(frame.GetPixels(x, y), table[indexes[size_t(y) * 100 + size_t(x)]]);
    if (imaging_test::HaveTool("convert")) {  // and the same in another reader
        const std::string path = (std::filesystem::temp_directory_path() /
                                  ("glimmer-gif-deferred-" + std::to_string(::getpid()) + ".gif")).string();
        Stream(bytes).SaveToFile(path);
        EXPECT_TRUE(imaging_test::MagickReadsCleanly(path));
        EXPECT_EQ(imaging_test::MaxDifference(frame, imaging_test::Magick(path, 17)), 0);
        std::filesystem::remove(path);
    }
    for (int32_t index : {0, 1, 41}) {
        SCOPED_TRACE(index);
        auto io = Load(bytes, index);
        ASSERT_FALSE(io->GetAborting());
        TIEBitmap* bmp = io->GetIEBitmap();
        ASSERT_EQ(bmp->GetWidth(), 245);
        ASSERT_EQ(bmp->GetHeight(), 245);
        // the last frame's first pixel is drawn over what the frames before it left
        EXPECT_EQ(bmp->GetPixels(3 * index, 2 * index), table[size_t(index)]);
    }
}

// Two restoring frames in a row each give back the screen as it was before them.
TEST_F(Gif, ConsecutiveRestoringFramesRestoreTheScreen) {
    TFileLayout f = RedScreen();
    TFrameLayout green;
    green.Indexes = {1};
    green.Disposal = 3;
    TFrameLayout blue = green;
    blue.Left = 1;
    blue.Indexes = {2};
    TFrameLayout white;
    white.Left = 3;
    white.Top = 2;
    white.Indexes = {3};
    f.Frames.insert(f.Frames.end(), {green, blue, white});
    for (auto& fr : f.Frames) fr.Bits = 2;
    auto io = Load(Build(f), 3);
    TIEBitmap* bmp = io->GetIEBitmap();
    ASSERT_EQ(bmp->GetWidth(), 4);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(bmp->GetPixels(x, y), x == 3 && y == 2 ? kWhite : kRed) << x << y;
}

// Frames that lie right of the screen draw nothing and, disposed of, clear nothing: on the red screen
// as on a screen without width (whose canvas has no pixels at all).
TEST_F(Gif, FramesBeyondTheScreenDrawAndClearNothing) {
    TFrameLayout beyond;
    beyond.Left = 100;
    beyond.Width = 2;
    beyond.Indexes = {1, 1};
    beyond.Disposal = 2;
    beyond.Bits = 2;
    TFileLayout red = RedScreen();
    red.Frames.insert(red.Frames.end(), {beyond, beyond});
    TFrameLayout empty = beyond;
    empty.Width = 0;
    empty.Indexes.clear();
    empty.DeferClear = true;  // a clear code and the end
    TFileLayout narrow;
    narrow.Width = 0;
    narrow.Height = 2;
    narrow.GlobalTable = {kRed, kGreen, kBlue, kWhite};
    narrow.Frames = {empty, empty};
    {
        SCOPED_TRACE("red screen");
        auto io = Load(Build(red), 2);
        ASSERT_FALSE(io->GetAborting());
        TIEBitmap* bmp = io->GetIEBitmap();
        ASSERT_EQ(bmp->GetWidth(), 4);
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(bmp->GetPixels(x, y), kRed) << x << y;
    }
    {
        SCOPED_TRACE("no width");
        auto io = Load(Build(narrow), 1);  // nothing to show: whether it fails or not, it reads within the canvas
        EXPECT_EQ(io->Params().ImageCount(), 2);
    }
}

// A screen of Width x Height with a table of black and white.
TFileLayout BlackWhiteScreen(int32_t Width, int32_t Height) {
    TFileLayout f;
    f.Width = Width;
    f.Height = Height;
    f.GlobalTable = {kBlack, kWhite};
    return f;
}

// A white frame of 2 x 2 at (At, At).
TFrameLayout WhiteDot(int32_t At) {
    TFrameLayout dot;
    dot.Width = dot.Height = 2;
    dot.Indexes.assign(4, 1);
    dot.Bits = 2;
    dot.Left = dot.Top = At;
    return dot;
}

// A screen far larger than its frames: each frame shows in its place, the rest of the screen is the
// background, transparent; a frame cleared to the background is transparent again.
TEST_F(Gif, SmallFramesOnAVastScreenShowInTheirPlaces) {
    TFileLayout f = BlackWhiteScreen(3000, 2000);
    TFrameLayout dot = WhiteDot(1000);
    dot.Disposal = 2;
    TFrameLayout corner = dot;
    corner.Left = 2998, corner.Top = 1998;
    corner.Disposal = 1;
    f.Frames = {dot, corner};
    for (const int32_t index : {0, 1}) {
        SCOPED_TRACE(index);
        auto io = Load(Build(f), index);
        ASSERT_FALSE(io->GetAborting());
        TIEBitmap* bmp = io->GetIEBitmap();
        ASSERT_EQ(std::pair(bmp->GetWidth(), bmp->GetHeight()), std::pair(3000, 2000));
        ASSERT_TRUE(bmp->HasAlphaChannel());
        const auto alpha = [&](int32_t x, int32_t y) { return bmp->GetAlphaChannel()->GetPixels_ie8(x, y); };
        for (const auto& [x, y] : {std::pair(0, 0), std::pair(999, 1000), std::pair(2999, 0), std::pair(0, 1999)}) {
            EXPECT_EQ(alpha(x, y), 0) << x << "," << y;
            EXPECT_EQ(bmp->GetPixels(x, y), kBlack) << x << "," << y;
        }
        EXPECT_EQ(alpha(1001, 1001), index == 0 ? 255 : 0);  // cleared once the next frame comes
        EXPECT_EQ(bmp->GetPixels(1001, 1001), index == 0 ? kWhite : kBlack);
        EXPECT_EQ(alpha(2999, 1999), index == 1 ? 255 : 0);
        EXPECT_EQ(bmp->GetPixels(2998, 1998), index == 1 ? kWhite : kBlack);
    }
}

// Each step of a play tells the places it changed apart: a dot cleared (disposal 2) or taken away (3)
// at one corner while the next is drawn at the other changes two dots, not the screen between them
// (what a copy then composes and scales again). Every pixel that differs from the frame before lies
// in them.
TEST_F(Gif, AStepTellsEachPlaceItChangedApart) {
    for (const int32_t disposal : {1, 2, 3}) {
        SCOPED_TRACE(disposal);
        TFileLayout f = BlackWhiteScreen(300, 200);
        for (int32_t i = 0; i < 5; ++i) {
            f.Frames.push_back(WhiteDot(0));
            if (i % 2) f.Frames.back().Left = 298, f.Frames.back().Top = 198;
            f.Frames.back().Disposal = disposal;
        }
        const std::string bytes = Build(f);
        platform::TMemoryStream played = Stream(bytes), composed = Stream(bytes);
        TGIFFrameReader frames(played), whole(composed);
        TIEBitmap before, after;
        for (int32_t i = 0; i < 5; ++i) {
            SCOPED_TRACE(i);
            TIOParamsVals params, wholeParams;
            bool aborting = false;
            TProgressRec progress;
            progress.Aborting = &aborting;
            frames.Play(i, params, progress);
            whole.Compose(i, after, wholeParams, progress);
            ASSERT_FALSE(aborting);
            after.SetPixelFormat(PF::ie24RGB);
            const TIERectSet& changed = frames.Changed();
            if (i == 0) {
                EXPECT_EQ(changed.Pixels(), 300 * 200);
            } else {
                EXPECT_LE(changed.Pixels(), disposal == 1 ? 4 : 8);
                for (int32_t y = 0; y < 200; ++y)
                    for (int32_t x = 0; x < 300; ++x)
                        if (after.GetPixels(x, y) != before.GetPixels(x, y) || after.GetAlpha(x, y) != before.GetAlpha(x, y))
                            EXPECT_TRUE(std::any_of(changed.begin(), changed.end(), [&](const TRect& r) {
                                return x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom;
                            })) << x << "," << y;
            }
            before.Assign(&after);
        }
    }
}

// A 12000 x 12000 screen, as large as pictures a frame alone shows, is played (and so copied); the
// screen stops at the frame that widens it past 16384 x 16384.
TEST_F(Gif, ScreensUpToSixteenThousandSquareArePlayed) {
    TFileLayout f = BlackWhiteScreen(12000, 12000);
    const TFrameLayout dot = WhiteDot(11000);
    TFrameLayout wide;  // 16385 x 12000
    wide.Width = 16385;
    wide.Indexes.assign(16385, 1);
    wide.Bits = 2;
    TFrameLayout high = wide;  // 16385 x 16385: past the bound
    std::swap(high.Width, high.Height);
    f.Frames = {dot, wide, high};
    platform::TMemoryStream stream = Stream(Build(f));
    TGIFFrameReader frames(stream);
    EXPECT_EQ(frames.Screens(), (std::vector<TSize>{{12000, 12000}, {16385, 12000}}));
    const auto play = [&](int32_t Index) {
        bool aborting = false;
        TProgressRec progress;
        progress.Aborting = &aborting;
        TIOParamsVals params;
        frames.Play(Index, params, progress);
        return !aborting;
    };
    ASSERT_TRUE(play(0));
    EXPECT_EQ(frames.Screen(), (TSize{12000, 12000}));
    TIEBitmap part;
    ASSERT_TRUE(frames.Part({10999, 10999, 11003, 11003}, part));
    for (const auto& [x, y, a] : {std::tuple(0, 0, 0), std::tuple(1, 1, 255), std::tuple(2, 2, 255), std::tuple(3, 3, 0)})
        EXPECT_EQ(part.GetAlpha(x, y), a) << x << "," << y;
    EXPECT_EQ(part.GetPixels(1, 1), kWhite);
    ASSERT_TRUE(play(1));
    EXPECT_EQ(frames.Screen(), (TSize{16385, 12000}));
    EXPECT_FALSE(play(2));
}

// A frame wider than the screen widens it (opaque background where it does not draw), and the screen
// stays that wide after the frame is taken away again: every later frame is shown on it whole.
TEST_F(Gif, AScreenAFrameWidenedStaysWide) {
    TFileLayout f = RedScreen();
    TFrameLayout wide;
    wide.Width = 6;
    wide.Indexes.assign(6, 1);
    wide.Disposal = 3;
    TFrameLayout blue;
    blue.Left = 5;
    blue.Top = 2;
    blue.Indexes = {2};
    f.Frames.insert(f.Frames.end(), {wide, blue});
    for (auto& fr : f.Frames) fr.Bits = 2;
    auto io = Load(Build(f), 2);
    ASSERT_FALSE(io->GetAborting());
    TIEBitmap* bmp = io->GetIEBitmap();
    ASSERT_EQ(std::pair(bmp->GetWidth(), bmp->GetHeight()), std::pair(6, 3));
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 6; ++x) {
            EXPECT_EQ(bmp->GetPixels(x, y), x == 5 && y == 2 ? kBlue : kRed) << x << y;  // red: also the background
            EXPECT_EQ(bmp->GetAlphaChannel()->GetPixels_ie8(x, y), 255) << x << y;
        }
}

TEST_F(Gif, FirstFrameSmallerThanTheScreenShowsNothingAroundIt) {
    TFileLayout f = FiveFrames();
    auto io = Load(Build(f), 0);
    ASSERT_FALSE(io->GetAborting());
    TIEBitmap* bmp = io->GetIEBitmap();
    ASSERT_EQ(bmp->GetWidth(), 10);
    ASSERT_EQ(bmp->GetHeight(), 10);
    ASSERT_TRUE(bmp->HasAlphaChannel());
    EXPECT_EQ(bmp->GetAlphaChannel()->GetPixels_ie8(0, 0), 255);
    EXPECT_EQ(bmp->GetAlphaChannel()->GetPixels_ie8(5, 5), 0);
    EXPECT_EQ(bmp->GetPixels(5, 5), kRed);  // the background colour (index 0)
    EXPECT_EQ(io->Params().FileType, ieftGIF);
}

} // namespace

namespace {

// What the thumbnails and the viewer use: the generic loads by extension and by content give the
// first frame as it shows on screen, and the parameter read counts the frames.
TEST_F(Gif, GenericLoadsGiveTheFirstFrame) {
    char folder[] = "/tmp/gif-test-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string named = std::string(folder) + "/five.gif", unnamed = std::string(folder) + "/five.data";
    for (const std::string& path : {named, unnamed}) {
        platform::TMemoryStream bytes = Stream(Build(FiveFrames()));
        bytes.SaveToFile(path);
    }
    TRovodErIO byName;
    EXPECT_TRUE(byName.LoadFromFile(named));
    TRovodErIO byContent;
    EXPECT_TRUE(byContent.LoadFromFileAuto(unnamed));
    for (TRovodErIO* io : {&byName, &byContent}) {
        EXPECT_EQ(io->Params().FileType, ieftGIF);
        EXPECT_EQ(io->Params().ImageCount(), 5);
        ASSERT_EQ(io->GetIEBitmap()->GetWidth(), 10);
        EXPECT_EQ(io->GetIEBitmap()->GetPixels(0, 0), kRed);
        EXPECT_EQ(io->GetIEBitmap()->GetPixels(1, 0), kWhite);
    }
    TRovodErIO params;
    params.ParamsFromFile(named);
    EXPECT_EQ(params.Params().FileType, ieftGIF);
    EXPECT_EQ(params.Params().ImageCount(), 5);
    EXPECT_EQ(params.Params().GIF_WinWidth, 10);
    std::filesystem::remove_all(folder);
}

} // namespace

// A screen 0 pixels wide whose first frames have no pixels (2 x 0, then 0 x 159) shows nothing
// until a frame with pixels widens it: loading those frames fails cleanly, composed or alone, and
// the frame that widens it gives its own size, composed or alone.
TEST_F(Gif, AScreenWithoutPixelsShowsNothingUntilAFrameWidensIt) {
    TFileLayout f;
    f.Width = 0;
    f.Height = 1;
    f.GlobalTable = {kRed, kWhite};
    TFrameLayout flat, thin, picture;
    flat.Left = flat.Top = 255;
    flat.Width = 2, flat.Height = 0;
    thin.Width = 0, thin.Height = 159;
    picture.Width = picture.Height = 159;
    picture.Indexes.assign(159 * 159, 1);
    f.Frames = {flat, thin, picture};
    const std::string bytes = Build(f);
    for (const bool raw : {false, true})
        for (const int32_t index : {0, 1, 2}) {
            SCOPED_TRACE(std::to_string(index) + (raw ? " alone" : " composed"));
            auto io = Load(bytes, index, raw);
            TIEBitmap* bmp = io->GetIEBitmap();
            EXPECT_EQ(io->GetAborting(), index < 2);
            EXPECT_EQ(std::pair(bmp->GetWidth(), bmp->GetHeight()), index < 2 ? std::pair(0, 0) : std::pair(159, 159));
            if (index == 2) EXPECT_EQ(bmp->GetPixels(80, 80), kWhite);
        }
}
