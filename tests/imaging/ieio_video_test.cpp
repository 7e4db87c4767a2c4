// Frames of AVI, MPEG and Windows Media files through the component: frame counts, frames by index in
// any order, the dispatch by extension, and damaged or hostile files failing cleanly.
#include "tempfolder.h"
#include "videofixture.h"

#include "imaging/container/iebitmap.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ieio.h"
#include "platform/video/videofile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <vector>

using namespace imaging;
using videotest::TClipKind;

namespace {

class VideoTest : public StartedLibraryTest {
protected:
    std::vector<uint8_t> Bytes(const std::string& Name) {
        std::ifstream in(fFolder + Name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    std::string Put(const std::string& Name, const std::vector<uint8_t>& Data) {
        std::ofstream(fFolder + Name, std::ios::binary).write(reinterpret_cast<const char*>(Data.data()), Data.size());
        return fFolder + Name;
    }
};

// Frame Index of the test clips: its colour above, black below.
void ExpectFrame(TRovodErIO& io, int32_t Index) {
    TIEBitmap& b = *io.GetIEBitmap();
    ASSERT_EQ(b.GetWidth(), 64);
    ASSERT_EQ(b.GetHeight(), 48);
    EXPECT_EQ(b.GetPixelFormat(), TIEPixelFormat::ie24RGB);
    const TRGB top = b.GetPixels_ie24RGB(32, 8), bottom = b.GetPixels_ie24RGB(32, 40);
    EXPECT_TRUE(videotest::NearColour(top, videotest::VideoFrameColour(Index)))
        << "frame " << Index << ": " << int(top.r) << "," << int(top.g) << "," << int(top.b);
    EXPECT_TRUE(videotest::NearColour(bottom, TRGB{})) << "frame " << Index;
    EXPECT_EQ(io.Params().ImageIndex(), Index);
}

struct TKindCase {
    TClipKind Kind;
    const char* Name;
    int32_t FileType;
};
constexpr TKindCase kKinds[] = {
    {TClipKind::Avi, "clip.avi", ieftAVI},
    {TClipKind::Mpeg, "clip.mpg", ieftMPEG},
    {TClipKind::Wmv, "clip.wmv", ieftWMV},
};

bool IsAvi(const TKindCase& c) { return c.Kind == TClipKind::Avi; }

} // namespace

TEST_F(VideoTest, FramesInAnyOrderAndTheirCount) {
    for (const TKindCase& c : kKinds) {
        SCOPED_TRACE(c.Name);
        const std::string file = fFolder + c.Name;
        videotest::WriteClip(file, c.Kind, 7);
        TRovodErIO io;
        const int32_t count = IsAvi(c) ? io.OpenAVIFile(file) : io.OpenMediaFile(file);
        EXPECT_FALSE(io.GetAborting());
        EXPECT_EQ(count, 7);
        // Forward, skipping, then back to the start and the middle.
        for (int32_t index : {0, 1, 4, 6, 2, 0, 5}) {
            EXPECT_TRUE(IsAvi(c) ? io.LoadFromAVI(index) : io.LoadFromMediaFile(index));
            EXPECT_FALSE(io.GetAborting());
            ExpectFrame(io, index);
            EXPECT_EQ(io.Params().ImageCount(), 7);
            EXPECT_EQ(io.Params().FileType, c.FileType);
            EXPECT_EQ(io.Params().ImageDelayTime(), 40);
        }
        // Past the last frame, and before the first.
        for (int32_t index : {7, 100, -1}) {
            EXPECT_FALSE(IsAvi(c) ? io.LoadFromAVI(index) : io.LoadFromMediaFile(index));
            EXPECT_TRUE(io.GetAborting());
        }
        EXPECT_TRUE(IsAvi(c) ? io.LoadFromAVI(3) : io.LoadFromMediaFile(3));
        ExpectFrame(io, 3);
        IsAvi(c) ? io.CloseAVIFile() : io.CloseMediaFile();
        EXPECT_FALSE(IsAvi(c) ? io.LoadFromAVI(3) : io.LoadFromMediaFile(3));
        EXPECT_TRUE(io.GetAborting());
    }
}

TEST_F(VideoTest, LoadFromFileTakesTheFrameOfImageIndexByExtension) {
    for (const TKindCase& c : kKinds) {
        SCOPED_TRACE(c.Name);
        const std::string file = fFolder + c.Name;
        videotest::WriteClip(file, c.Kind, 5);
        for (const std::string& name : {file, file.substr(0, file.size() - 3) + "MPEG"}) {
            if (name != file) {
                if (c.Kind != TClipKind::Mpeg) continue;
                std::filesystem::copy_file(file, name);
            }
            TRovodErIO io;
            io.Params().SetImageIndex(3);
            EXPECT_TRUE(io.LoadFromFile(name));
            EXPECT_FALSE(io.GetAborting());
            ExpectFrame(io, 3);
            EXPECT_EQ(io.Params().FileName, name);
            EXPECT_EQ(io.Params().FileType, c.FileType);
            // The video is closed again.
            EXPECT_FALSE(IsAvi(c) ? io.LoadFromAVI(0) : io.LoadFromMediaFile(0));
        }
    }
}

TEST_F(VideoTest, AsyncFrameLoadOnTheCallersBitmap) {
    videotest::WriteClip(fFolder + "clip.avi", TClipKind::Avi, 5);
    TIEBitmap target;
    auto io = TRovodErIO::CreateFromBitmap(&target);
    io->SetAsyncMode(true);
    EXPECT_EQ(io->OpenAVIFile(fFolder + "clip.avi"), 5);
    EXPECT_TRUE(io->LoadFromAVI(2));
    io->WaitThreads(false);
    EXPECT_FALSE(io->GetAborting());
    ExpectFrame(*io, 2);
}

// Files that are not videos of the named kind, cut short or damaged fail with Aborting set; none
// may crash or hang (the suite runs under the address and undefined-behaviour sanitizers).
TEST_F(VideoTest, DamagedAndForeignFilesFailCleanly) {
    videotest::WriteClip(fFolder + "good.avi", TClipKind::Avi, 6);
    videotest::WriteClip(fFolder + "good.mpg", TClipKind::Mpeg, 6);
    const std::vector<uint8_t> avi = Bytes("good.avi"), mpg = Bytes("good.mpg");
    std::vector<std::string> failing = {
        Put("empty.avi", {}),
        Put("text.avi", std::vector<uint8_t>(4000, 'x')),
        Put("head.avi", std::vector<uint8_t>(avi.begin(), avi.begin() + 40)),
        Put("avi-inside.wmv", avi),  // an AVI is no media file
        Put("mpeg-inside.avi", mpg),
        fFolder + "missing.avi",
    };
    ASSERT_EQ(mkfifo((fFolder + "fifo.mpg").c_str(), 0600), 0);  // would block a reader
    failing.push_back(fFolder + "fifo.mpg");
    for (const std::string& name : failing) {
        SCOPED_TRACE(name);
        TRovodErIO io;
        EXPECT_FALSE(io.LoadFromFile(name));
        EXPECT_TRUE(io.GetAborting());
    }
    // Cut at every eighth of the file, or with bytes overwritten through the stream data: each either
    // gives a frame (of whatever size the damaged data says, within the bound) or fails with Aborting set.
    for (const std::vector<uint8_t>* clip : {&avi, &mpg}) {
        const bool isAvi = clip == &avi;
        for (int32_t part = 1; part < 16; ++part) {
            std::vector<uint8_t> data = *clip;
            if (part < 8)
                data.resize(data.size() * part / 8);
            else
                for (size_t i = data.size() * (part - 8) / 8; i < data.size(); i += 97) data[i] ^= 0x5A;
            const std::string name = Put(isAvi ? "damaged.avi" : "damaged.mpg", data);
            TRovodErIO io;
            io.Params().SetImageIndex(5);
            if (io.LoadFromFile(name)) {
                TIEBitmap& b = *io.GetIEBitmap();
                EXPECT_LE(int64_t(b.GetWidth()) * b.GetHeight(), platform::kMaxVideoPixels);
                EXPECT_EQ(io.Params().Width, b.GetWidth());
                EXPECT_EQ(io.Params().Height, b.GetHeight());
            } else {
                EXPECT_TRUE(io.GetAborting());
            }
        }
    }
}

// A frame size beyond the reader's bound is refused before anything is allocated for it.
TEST_F(VideoTest, OversizedFrameIsRefused) {
    videotest::WriteClip(fFolder + "raw.avi", TClipKind::RawAvi, 2);
    std::vector<uint8_t> data = Bytes("raw.avi");
    TRovodErIO io;
    EXPECT_EQ(io.OpenAVIFile(fFolder + "raw.avi"), 2);
    // The stream format chunk: "strf", its size, then the bitmap header (size, width, height).
    const uint8_t tag[] = {'s', 't', 'r', 'f'};
    const auto at = std::search(data.begin(), data.end(), std::begin(tag), std::end(tag));
    ASSERT_NE(at, data.end());
    const size_t header = size_t(at - data.begin()) + 8;
    // 12000 x 12000: FFmpeg's own check lets it pass (it refuses only sizes near 2^31 bytes).
    for (size_t i : {header + 4, header + 8}) data[i] = 0xE0, data[i + 1] = 0x2E, data[i + 2] = 0, data[i + 3] = 0;
    EXPECT_EQ(io.OpenAVIFile(Put("huge.avi", data)), 0);
    EXPECT_TRUE(io.GetAborting());
}
