// Frame insertion and removal and the header rewrite, on built files and on a copy of a real
// animated file, checked by our reader and by ImageMagick and gifsicle as second readers.
#include "imaging/codecs/gif/gif.h"
#include "imaging/codecs/gif/gifblocks.h"

#include "corpusfiles.h"
#include "giffixture.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/ielibrary.h"
#include "imaging/container/iemask.h"
#include "imaging/io/ieio.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/streams.h"
#include "tempfolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

using namespace imaging;
using namespace gif_test;
using PF = TIEPixelFormat;

namespace {

// The library runs for each test: the folder fixture drops the library settings afterwards.
class GifEdit : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        IELibraryStartup();
    }
    void TearDown() override {
        IELibraryShutdown();
        TempFolderTest::TearDown();
    }

    std::string Save(const std::string& Name, const std::string& Bytes) {
        const std::string path = fFolder + Name;
        std::ofstream(path, std::ios::binary) << Bytes;
        return path;
    }
};

std::string FileText(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

const TRGB kRed{0, 0, 255}, kGreen{0, 255, 0}, kBlue{255, 0, 0}, kWhite{255, 255, 255};

// Three 2 x 2 frames of one colour each (index 0, 1, 2), with or without graphic control extensions.
TFileLayout ThreeFrames(bool Control = true) {
    TFileLayout f;
    f.Width = 2;
    f.Height = 2;
    f.GlobalTable = {kRed, kGreen, kBlue, kWhite};
    for (uint8_t i = 0; i < 3; ++i) {
        TFrameLayout fr;
        fr.Width = 2;
        fr.Height = 2;
        fr.Indexes.assign(4, i);
        fr.Bits = 2;
        fr.Control = Control;
        fr.Delay = 5 + i;
        fr.Disposal = 1;
        f.Frames.push_back(fr);
    }
    return f;
}

// Frame Index read alone (its parameters only with Preview) into Bitmap; the frame count.
int32_t ReadFrame(platform::TStream& Stream, int32_t Index, TIEBitmap& Bitmap, TIOParamsVals& Params, bool Preview,
                  bool& Aborted) {
    Params.SetGIF_ImageIndex(Index);
    Aborted = false;
    TProgressRec progress;
    progress.Aborting = &Aborted;
    int32_t frames = 0;
    std::unique_ptr<TIEMask> mask;
    Stream.SetPosition(0);
    ReadGIFStream(Stream, &Bitmap, frames, Params, progress, Preview, mask, Preview);
    return frames;
}

// The colour of pixel (0, 0) of frame Index read alone.
TRGB FrameColour(platform::TStream& Stream, int32_t Index, int32_t* Count = nullptr) {
    TIEBitmap bmp;
    TIOParamsVals params;
    bool aborted = false;
    const int32_t frames = ReadFrame(Stream, Index, bmp, params, false, aborted);
    if (Count != nullptr) *Count = frames;
    return aborted || bmp.GetWidth() == 0 ? TRGB{1, 2, 3} : bmp.GetPixels(0, 0);
}

int32_t Insert(platform::TStream& Stream, TRGB Colour, int32_t Index, bool* Aborted = nullptr) {
    TIEBitmap bmp(2, 2, PF::ie24RGB);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 2; ++x) bmp.SetPixels_ie24RGB(x, y, Colour);
    TIOParamsVals params;
    params.BitsPerSample = 2;
    params.SetGIF_ImageIndex(Index);
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    Stream.SetPosition(0);
    const int32_t count = InsertGIFImage(Stream, &bmp, params, progress);
    if (Aborted != nullptr) *Aborted = aborting;
    return count;
}

TEST_F(GifEdit, InsertPutsTheFrameWhereAsked) {
    struct TCase {
        const char* Name;
        bool Control;
        int32_t Index;
        std::vector<TRGB> Want;
    };
    const TCase cases[] = {
        {"in front", true, 0, {kWhite, kRed, kGreen, kBlue}},
        {"in front of a first frame without a graphic control extension", false, 0, {kWhite, kRed, kGreen, kBlue}},
        {"in the middle", true, 2, {kRed, kGreen, kWhite, kBlue}},
        {"at the end", true, 3, {kRed, kGreen, kBlue, kWhite}},
        {"beyond the end", false, 7, {kRed, kGreen, kBlue, kWhite}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        platform::TMemoryStream stream = Stream(Build(ThreeFrames(c.Control)));
        bool aborted = true;
        EXPECT_EQ(Insert(stream, kWhite, c.Index, &aborted), 4);
        EXPECT_FALSE(aborted);
        int32_t count = 0;
        for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(FrameColour(stream, i, &count), c.Want[static_cast<size_t>(i)]) << i;
        EXPECT_EQ(count, 4);
        // The old frames keep their delays.
        TIOParamsVals params;
        TIEBitmap bmp;
        bool previewAborted = false;
        ReadFrame(stream, c.Want[0] == kRed ? 0 : 1, bmp, params, true, previewAborted);
        EXPECT_EQ(params.GIF_DelayTime, c.Control ? 5 : 0);
    }
    // A stream without a GIF is left as it is and the insertion fails.
    platform::TMemoryStream other = Stream("not a GIF file at all");
    bool aborted = false;
    EXPECT_EQ(Insert(other, kWhite, 0, &aborted), 0);
    EXPECT_TRUE(aborted);
    EXPECT_EQ(other.GetSize(), 21);
}

// A memory stream that counts the bytes read from it and written to it.
class TCountingStream : public platform::TMemoryStream {
public:
    using platform::TMemoryStream::TMemoryStream;
    int64_t Moved = 0;
    int64_t Read(void* Buffer, int64_t Count) override {
        const int64_t n = platform::TMemoryStream::Read(Buffer, Count);
        Moved += n;
        return n;
    }
    int64_t Write(const void* Buffer, int64_t Count) override {
        const int64_t n = platform::TMemoryStream::Write(Buffer, Count);
        Moved += n;
        return n;
    }
};

// Appending writes the frame an insertion at the end writes, and touches only the trailer and the
// bytes it adds, however long the file is. A stream that does not end with a trailer is refused.
TEST_F(GifEdit, AppendWritesTheFrameAnInsertAtTheEndWrites) {
    const std::string original = Build(ThreeFrames());
    platform::TMemoryStream inserted = Stream(original);
    ASSERT_EQ(Insert(inserted, kWhite, 3), 4);

    TIEBitmap bmp(2, 2, PF::ie24RGB);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 2; ++x) bmp.SetPixels_ie24RGB(x, y, kWhite);
    const auto append = [&](platform::TStream& Stream) {
        TIOParamsVals params;
        params.BitsPerSample = 2;
        bool aborting = false;
        TProgressRec progress;
        progress.Aborting = &aborting;
        const bool appended = AppendGIFImage(Stream, bmp, params, progress);
        EXPECT_EQ(appended, !aborting);
        return appended;
    };
    TCountingStream appended(std::vector<uint8_t>(original.begin(), original.end()));
    ASSERT_TRUE(append(appended));
    EXPECT_EQ(appended.Data(), inserted.Data());
    EXPECT_EQ(appended.Moved, 1 + int64_t(appended.GetSize() - original.size()) + 1);  // the old trailer, read and written over

    std::string cut = original;
    cut.pop_back();
    platform::TMemoryStream untrailed = Stream(cut);
    EXPECT_FALSE(append(untrailed));
    EXPECT_EQ(std::string(untrailed.Data().begin(), untrailed.Data().end()), cut);
}

TEST_F(GifEdit, DeleteRemovesOneFrameOrCounts) {
    const std::string path = Save("three.gif", Build(ThreeFrames()));
    const std::string before = FileText(path);
    EXPECT_EQ(DeleteGIFImage(path, -1, false), 3);
    EXPECT_EQ(DeleteGIFImage(path, 1, false), 3);  // without Save nothing is removed
    EXPECT_EQ(FileText(path), before);
    EXPECT_EQ(IEGetGIFImageCountFromFile(path), 3);

    EXPECT_EQ(IEDeleteGIFImageFromFile(path, 0), 2);
    platform::TFileStream file(path, platform::TFileMode::fmOpenRead);
    int32_t count = 0;
    EXPECT_EQ(FrameColour(file, 0, &count), kGreen);
    EXPECT_EQ(FrameColour(file, 1), kBlue);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(IEGetGIFImageCountFromFile(fFolder + "missing.gif"), 0);
    EXPECT_EQ(IEGetGIFImageCountFromFile(Save("text.gif", "hello")), 0);
}

TEST_F(GifEdit, HeaderRewriteKeepsOneLoopingBlock) {
    TFileLayout f = ThreeFrames();
    f.Loop = 9;
    const std::string path = Save("loop.gif", Build(f));
    UpdateGIFHeader(path, 3, 5, 1);
    UpdateGIFHeader(path, 4, 1, 7);
    const std::string bytes = FileText(path);
    EXPECT_EQ(bytes.substr(0, 6), "GIF89a");
    EXPECT_EQ(bytes.substr(6, 4), std::string("\x05\x00\x07\x00", 4));
    const std::string block = std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x04\x00\x00", 19);
    EXPECT_EQ(bytes.substr(13 + 12, 19), block);
    EXPECT_EQ(bytes.find("NETSCAPE", 13 + 12 + 19), std::string::npos);
    platform::TFileStream file(path, platform::TFileMode::fmOpenRead);
    EXPECT_EQ(IEGetGIFLoopCount(file), 4);
    EXPECT_EQ(IEGetGIFImageCountFromFile(path), 3);
}

// The screen rewrite alone: a file without a looping block gets none (it plays once), one with a
// block keeps it as it was; the screen only grows.
TEST_F(GifEdit, ScreenRewriteLeavesTheLoopingAsItWas) {
    for (const bool loops : {false, true}) {
        SCOPED_TRACE(loops);
        TFileLayout f = ThreeFrames();
        if (loops) f.Loop = 7;
        const std::string before = Build(f);
        platform::TMemoryStream gif(std::vector<uint8_t>(before.begin(), before.end()));
        UpdateGIFScreen(gif, 5, 1);
        const std::string bytes(gif.Data().begin(), gif.Data().end());
        EXPECT_EQ(bytes.substr(0, 6), "GIF89a");
        EXPECT_EQ(bytes.substr(6, 4), std::string("\x05\x00\x02\x00", 4));
        EXPECT_EQ(bytes.substr(10), before.substr(10));
        gif.SetPosition(0);
        EXPECT_EQ(IEGetGIFLoopCount(gif), loops ? 7 : -1);
    }
}

TEST_F(GifEdit, ComponentInsertWidensTheScreenAndKeepsTheLoopCount) {
    TFileLayout f = ThreeFrames();
    f.Width = f.Height = 100;
    f.Loop = 2;
    const std::string path = Save("screen.gif", Build(f));
    TRovodErIO io;
    io.GetIEBitmap()->Allocate(300, 200, PF::ie24RGB);
    io.GetIEBitmap()->Fill(0);
    io.Params().GIF_XPos = 10;
    io.Params().SetGIF_ImageIndex(3);
    EXPECT_EQ(io.InsertToFileGIF(path), 4);
    EXPECT_FALSE(io.GetAborting());
    const std::string bytes = FileText(path);
    EXPECT_EQ(bytes.substr(6, 4), std::string("\x36\x01\xC8\x00", 4));  // 310 x 200
    platform::TFileStream file(path, platform::TFileMode::fmOpenRead);
    EXPECT_EQ(IEGetGIFLoopCount(file), 2);
    EXPECT_EQ(IEGetGIFImageCountFromFile(path), 4);
}

TEST_F(GifEdit, FailedReplaceLeavesTheFileAsItWas) {
    const std::string path = Save("keep.gif", Build(ThreeFrames()));
    const std::string before = FileText(path);
    TRovodErIO io;
    io.GetIEBitmap()->Allocate(2, 2, PF::ie24RGB);
    io.Params().SetGIF_ImageIndex(1);
    io.Params().GIF_LZWCompFunc = nullptr;  // the new frame cannot be encoded
    EXPECT_EQ(io.ReplaceFileGIF(path), 0);
    EXPECT_TRUE(io.GetAborting());
    EXPECT_EQ(FileText(path), before);
    EXPECT_THROW(io.ReplaceFileGIF(fFolder + "missing.gif"), platform::Exception);
}

// ---- Real files and second readers ----------------------------------------------------------------

bool HasTool(const char* Command) { return std::system((std::string(Command) + " >/dev/null 2>&1").c_str()) == 0; }

// What ImageMagick and gifsicle say about a file we wrote: both must read it without a word of warning.
void ExpectCleanForOtherReaders(const std::string& Path, int32_t Frames) {
    SCOPED_TRACE(Path);
    if (HasTool("gifsicle --version")) {
        const std::string info = imaging_test::CommandOutput("gifsicle --info '" + Path + "' 2>&1");
        EXPECT_NE(info.find(std::to_string(Frames) + (Frames == 1 ? " image" : " images")), std::string::npos) << info;
        EXPECT_EQ(info.find("warning"), std::string::npos) << info;
        EXPECT_EQ(info.find("error"), std::string::npos) << info;
    }
    if (HasTool("identify -version")) {
        const std::string out = imaging_test::CommandOutput("identify '" + Path + "' 2>&1");
        EXPECT_EQ(static_cast<int32_t>(std::count(out.begin(), out.end(), '\n')), Frames) << out;
        EXPECT_EQ(out.find("identify"), std::string::npos) << out;  // its warnings name the program
    }
}

TEST_F(GifEdit, WrittenFilesOpenCleanlyElsewhere) {
    TRovodErIO io;
    TIEBitmap* bmp = io.GetIEBitmap();
    bmp->Allocate(40, 30, PF::ie24RGB);
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 40; ++x)
            bmp->SetPixels_ie24RGB(x, y, TRGB{static_cast<uint8_t>(x * 6), static_cast<uint8_t>(y * 8), 77});
    TIEBitmap* alpha = bmp->GetAlphaChannel();
    alpha->SetPixels_ie8(3, 3, 0);
    alpha->SetFull(false);
    io.Params().BitsPerSample = 8;
    io.Params().GIF_Interlaced = true;
    io.Params().GIF_DelayTime = 40;
    io.Params().GIF_Comments = {std::string(600, 'c'), "two"};
    const std::string still = fFolder + "still.gif";
    io.SaveToFileGIF(still);
    ASSERT_FALSE(io.GetAborting());
    ExpectCleanForOtherReaders(still, 1);

    // Round trip through the component: comments, delay and transparency survive.
    TRovodErIO back;
    EXPECT_EQ(back.LoadFromFileGIF(still), 1);
    EXPECT_EQ(back.Params().GIF_Comments, io.Params().GIF_Comments);
    EXPECT_EQ(back.Params().GIF_DelayTime, 40);
    ASSERT_TRUE(back.GetIEBitmap()->HasAlphaChannel());
    EXPECT_EQ(back.GetIEBitmap()->GetAlphaChannel()->GetPixels_ie8(3, 3), 0);
    EXPECT_EQ(back.GetIEBitmap()->GetAlphaChannel()->GetPixels_ie8(4, 3), 255);

    // Two more frames make an animation with a looping block.
    io.Params().SetGIF_ImageIndex(1);
    io.Params().GIF_DelayTime = 25;
    EXPECT_EQ(io.InsertToFileGIF(still), 2);
    io.Params().SetGIF_ImageIndex(0);
    EXPECT_EQ(io.InsertToFileGIF(still), 3);
    ExpectCleanForOtherReaders(still, 3);
    if (HasTool("identify -version")) {
        EXPECT_EQ(imaging_test::CommandOutput("identify -format '%T ' '" + still + "'"), "25 40 25 ");
    }
}

TEST_F(GifEdit, InsertAndDeleteOnACopyOfARealAnimation) {
    std::string source;
    for (const std::string& f : imaging_test::CorpusFiles({".gif"}))
        if (f.find("dispose_bgnd.gif") != std::string::npos) source = f;
    if (source.empty()) GTEST_SKIP() << "no corpus";
    const std::string path = fFolder + "copy.gif";
    std::filesystem::copy_file(source, path);
    const int32_t frames = IEGetGIFImageCountFromFile(path);
    ASSERT_EQ(frames, 5);

    TRovodErIO io;
    io.GetIEBitmap()->Allocate(8, 8, PF::ie24RGB);
    io.GetIEBitmap()->Fill(255);
    io.Params().SetGIF_ImageIndex(2);
    io.Params().GIF_XPos = 3;
    io.Params().GIF_YPos = 4;
    io.Params().GIF_DelayTime = 77;
    EXPECT_EQ(io.InsertToFileGIF(path), 6);
    ExpectCleanForOtherReaders(path, 6);
    TRovodErIO raw;
    raw.Params().SetGIF_ImageIndex(2);
    raw.Params().GIF_RAWLoad = true;
    EXPECT_EQ(raw.LoadFromFileGIF(path), 6);
    EXPECT_EQ(raw.Params().GIF_DelayTime, 77);
    EXPECT_EQ(raw.Params().GIF_XPos, 3);
    EXPECT_EQ(raw.GetIEBitmap()->GetPixels(0, 0), io.GetIEBitmap()->GetPixels(0, 0));

    EXPECT_EQ(IEDeleteGIFImageFromFile(path, 2), 5);
    EXPECT_EQ(IEDeleteGIFImageFromFile(path, 0), 4);
    ExpectCleanForOtherReaders(path, 4);
    if (HasTool("identify -version")) {
        // The frames left are the original's frames 1 to 4, as ImageMagick sees them too.
        const std::string want = imaging_test::CommandOutput("identify -format '%w %h %X %Y %T,' '" + source + "'");
        const std::string got = imaging_test::CommandOutput("identify -format '%w %h %X %Y %T,' '" + path + "'");
        EXPECT_EQ(got, want.substr(want.find(',') + 1));
    }
}

} // namespace

// An animation appended frame by frame is written over what each frame changes of the screen the
// frames before leave: a frame that repeats the screen but for one pixel is written as that pixel,
// with codes as short as its table's entries in use allow, and what every frame shows is exact. A
// frame whose disposal clears its rectangle keeps the rectangle.
TEST_F(GifEdit, AnAnimationFrameIsWrittenOverThePixelsItChanges) {
    const TRGB colours[] = {{10, 20, 30}, {200, 10, 10}, {10, 200, 10}, {10, 10, 200}, {250, 250, 250}, {0, 0, 0}};
    const auto picture = [&](int32_t Shift, int32_t X, int32_t Y) {
        auto bmp = std::make_unique<TIEBitmap>(16, 4, PF::ie24RGB);
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 16; ++x) bmp->SetPixels_ie24RGB(x, y, colours[(x + y + (x == X && y == Y ? Shift : 0)) % 6]);
        return bmp;
    };
    // The first picture, then one pixel changed, then another with the rectangle cleared afterwards.
    std::unique_ptr<TIEBitmap> pictures[] = {picture(0, -1, -1), picture(1, 9, 2), picture(1, 9, 2)};
    pictures[2]->SetPixels_ie24RGB(3, 1, colours[0]);
    platform::TMemoryStream stream;
    ASSERT_TRUE(WriteAppendedAnimation(stream, {pictures[0].get(), pictures[1].get(), pictures[2].get()}, [](size_t i) {
        return i == 2 ? TIEGIFAction::ioGIF_DrawBackground : TIEGIFAction::ioGIF_DontRemove;
    }));
    TGIFMap map;
    ASSERT_TRUE(MapGIF(stream.Data().data(), int64_t(stream.Data().size()), map));
    ASSERT_EQ(map.Frames.size(), 3u);
    const TGIFFrame& one = map.Frames[1];
    EXPECT_EQ((std::vector<int32_t>{one.Left, one.Top, one.Width, one.Height}), (std::vector<int32_t>{9, 2, 1, 1}));
    EXPECT_EQ(map.Frames[2].Width, 16);
    EXPECT_EQ(map.Frames[2].Height, 4);
    stream.SetPosition(0);
    TGIFFrameReader frames(stream);
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Six colours and a transparent entry: three bits at most, in a global table of 256 entries.
        EXPECT_LE(stream.Data()[size_t(map.Frames[size_t(i)].DataStart)], 3);
        TIEBitmap shown;
        ASSERT_TRUE(Composed(frames, i, shown));
        int32_t wrong = 0;
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 16; ++x)
                wrong += shown.GetAlpha(x, y) != 255 || !(shown.GetPixels(x, y) == pictures[i]->GetPixels(x, y));
        EXPECT_EQ(wrong, 0);
    }
}

namespace {

// An animation frame's append at 8 bits, with its progress and abort flag.
struct TAppendRun {
    TGIFTablesInUse Tables;
    TIOParamsVals Params;
    bool Aborting = false;
    TProgressRec Progress;
    TAppendRun() {
        Params.BitsPerSample = 8;
        Progress.Aborting = &Aborting;
    }
    TAppendRun(const TAppendRun&) = delete;
    TAppendRun& operator=(const TAppendRun&) = delete;
};

} // namespace

// An animation's frames are measured against what the frames before them show: the first frame
// appended after reads the file's first frame back and draws it. For a vast first frame that takes
// a while; it reports as the start of the append, and a stop asked there ends the append with
// nothing written.
TEST_F(GifEdit, AppendingAfterAVastFirstFrameReportsAndStops) {
    TFileLayout layout;
    layout.Width = 2048, layout.Height = 4096;
    layout.GlobalTable = {{200, 60, 30}, {255, 255, 255}};
    TFrameLayout first;
    first.Width = 2048, first.Height = 4096;
    first.Indexes.assign(size_t{2048} * 4096, 0);
    first.Bits = 1;
    layout.Frames = {first};
    const std::string bytes = Build(layout);
    TIEBitmap small(8, 8, PF::ie24RGB);
    small.Fill(0);
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stop asked" : "no stop");
        platform::TMemoryStream stream(std::vector<uint8_t>(bytes.begin(), bytes.end()));
        TAppendRun run;
        int32_t beforeShown = 0;  // reports before the first frame is known to show
        run.Progress.fOnProgress = [&](void*, int32_t) {
            if (run.Tables.Shown.Known) return;
            ++beforeShown;
            if (stop) run.Aborting = true;
        };
        EXPECT_EQ(AppendGIFImage(stream, small, run.Params, run.Progress, run.Tables), !stop);
        if (stop) {
            EXPECT_GE(beforeShown, 1);
            EXPECT_FALSE(run.Tables.Shown.Known);
            EXPECT_EQ(stream.Data(), std::vector<uint8_t>(bytes.begin(), bytes.end()));
            continue;
        }
        EXPECT_GT(beforeShown, 4);
        TGIFMap map;
        ASSERT_TRUE(MapGIF(stream.Data().data(), int64_t(stream.Data().size()), map));
        EXPECT_EQ(map.Frames.size(), 2u);
    }
}

namespace {

// Pictures of 3 Mi pixels that take each of the encoder's ways: many colours (the quantizer and the
// mapping with the error passed on; flat areas sprinkled with other colours, which a debug build
// maps in a few seconds), few colours kept exactly, and many with transparent pixels.
std::unique_ptr<TIEBitmap> VastPicture(int32_t Kind) {
    constexpr int32_t w = 2048, h = 1536;
    auto picture = std::make_unique<TIEBitmap>(w, h, PF::ie24RGB);
    for (int32_t y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<TRGB*>(picture->GetScanLine(y));
        for (int32_t x = 0; x < w; ++x)
            row[x] = Kind == 1 ? TRGB{uint8_t(x / 512 * 60), 90, uint8_t(y / 512 * 70)}
                               : (x * 7 + y * 13) % 61 == 0 ? TRGB{uint8_t(x), uint8_t(y), 7}
                               : TRGB{uint8_t(x / 256 * 30), uint8_t(y / 256 * 40), 200};
    }
    if (Kind == 2)
        for (int32_t y = 0; y < h; ++y) {
            uint8_t* a = picture->GetAlphaChannel()->GetScanLine(y);
            for (int32_t x = 0; x < w; ++x) a[x] = (x / 64 + y / 64) % 2 == 0 ? 255 : 0;
        }
    return picture;
}

} // namespace

// A vast frame's encoding and its LZW codes take seconds: a writer and an append report while they
// go, the encoding before the codes (the writer: between 0 and 30 %, the append: between 20 and
// 70 %; the codes between 70 and 100 %), and a stop asked at such a report fails the write with
// nothing written.
TEST_F(GifEdit, EncodingAVastFrameReportsAndStops) {
    TIEBitmap small(8, 8, PF::ie24RGB);
    small.Fill(0);
    platform::TMemoryStream start;
    {
        TAppendRun run;
        WriteGIFStream(start, &small, run.Params, run.Progress);
        ASSERT_FALSE(run.Aborting);
    }
    for (const int32_t kind : {0, 1, 2}) {
        const std::unique_ptr<TIEBitmap> picture = VastPicture(kind);
        for (const bool append : {false, true}) {
            const int32_t encodingFrom = append ? 20 : 0, encodingTo = append ? 70 : 30;
            // Stops at the second report inside the encoding, inside the codes (whose way is the same
            // for each picture: once), or none.
            for (const int32_t stopIn : {0, 1, 2}) {
                if (stopIn == 2 && kind != 1) continue;
                SCOPED_TRACE(std::to_string(kind) + (append ? " append" : " write") + " stop " + std::to_string(stopIn));
                platform::TMemoryStream stream;
                if (append) stream.WriteBuffer(start.Data().data(), int64_t(start.Data().size()));
                const std::vector<uint8_t> before = stream.Data();
                TAppendRun run;
                int32_t encoding = 0, coding = 0;
                run.Progress.fOnProgress = [&](void*, int32_t Percent) {
                    if (!append || run.Tables.Shown.Known) {
                        encoding += Percent > encodingFrom && Percent < encodingTo;
                        coding += Percent > 70 && Percent < 100;
                    }
                    if ((stopIn == 1 && encoding == 2) || (stopIn == 2 && coding == 2)) run.Aborting = true;
                };
                bool written = false;
                if (append) {
                    written = AppendGIFImage(stream, *picture, run.Params, run.Progress, run.Tables);
                } else {
                    WriteGIFStream(stream, picture.get(), run.Params, run.Progress);
                    written = !run.Aborting;
                }
                EXPECT_EQ(written, stopIn == 0);
                if (stopIn != 0) {
                    EXPECT_TRUE(run.Aborting);
                    EXPECT_EQ(stream.Data(), before);
                    continue;
                }
                EXPECT_GE(encoding, 3);
                EXPECT_GE(coding, 2);
                TGIFMap map;
                ASSERT_TRUE(MapGIF(stream.Data().data(), int64_t(stream.Data().size()), map));
                EXPECT_EQ(map.Frames.size(), append ? 2u : 1u);
            }
        }
    }
}
