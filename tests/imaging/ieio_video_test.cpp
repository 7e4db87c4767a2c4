// Frames of AVI, MPEG and Windows Media files through the component: frame counts, frames by index in
// any order, the dispatch by extension, and damaged or hostile files failing cleanly.
#include "bytesread.h"
#include "tempfolder.h"
#include "videofixture.h"

#include "imaging/container/iebitmap.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ieio.h"
#include "platform/video/videofile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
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

namespace {

// Every frame of a clip, read one after the other from the start.
std::vector<std::vector<uint8_t>> SequentialFrames(const std::string& File, platform::TVideoContainer Kind) {
    platform::TVideoFile video;
    EXPECT_TRUE(video.Open(File, Kind));
    std::vector<std::vector<uint8_t>> frames;
    for (int32_t i = 0; i < video.FrameCount(); ++i) {
        platform::TVideoFrame frame;
        if (!video.ReadFrame(i, frame)) break;
        frames.push_back(std::move(frame.Bgr));
    }
    return frames;
}

platform::TVideoContainer ContainerOf(TClipKind Kind) {
    return Kind == TClipKind::Avi ? platform::TVideoContainer::Avi : platform::TVideoContainer::Media;
}

} // namespace

// A frame far from the last one read is reached by a seek to the key frame before it, and has the
// pixels a decode from the start gives, in every container and in any order. The progress calls
// (one per decoded frame, and some while reading) show how many frames each read decoded: the
// decode from the start took one per frame before it.
TEST_F(VideoTest, SeekingGivesTheFramesOfASequentialDecode) {
    constexpr int32_t kFrames = 120, kGop = 10;
    for (const TKindCase& c : kKinds) {
        SCOPED_TRACE(c.Name);
        const std::string file = fFolder + c.Name;
        videotest::WriteClip(file, c.Kind, kFrames, 64, 48, kGop);
        const std::vector<std::vector<uint8_t>> sequential = SequentialFrames(file, ContainerOf(c.Kind));
        ASSERT_EQ(sequential.size(), size_t(kFrames));
        platform::TVideoFile video;
        ASSERT_TRUE(video.Open(file, ContainerOf(c.Kind)));
        for (const int32_t index : {119, 60, 61, 30, 9, 10, 11, 118, 0, 95, 119, 1}) {
            SCOPED_TRACE(index);
            int32_t calls = 0;
            platform::TVideoFrame frame;
            ASSERT_TRUE(video.ReadFrame(index, frame, [&](int32_t per) {
                EXPECT_GE(per, 0);
                EXPECT_LE(per, 100);
                ++calls;
                return true;
            }));
            EXPECT_TRUE(frame.Bgr == sequential[size_t(index)]);
            EXPECT_LE(calls, kFrames / 2);
        }
        // A fresh reader's first frame far in.
        platform::TVideoFile fresh;
        ASSERT_TRUE(fresh.Open(file, ContainerOf(c.Kind)));
        int32_t calls = 0;
        platform::TVideoFrame frame;
        ASSERT_TRUE(fresh.ReadFrame(kFrames - 1, frame, [&](int32_t) { return ++calls, true; }));
        EXPECT_TRUE(frame.Bgr == sequential.back());
        EXPECT_LE(calls, kFrames / 2);
    }
}

// A read the caller cancels returns false and leaves the reader usable; through the component, a
// progress handler setting Aborting stops the load.
TEST_F(VideoTest, AFrameReadCanBeCancelled) {
    const std::string file = fFolder + "clip.avi";
    videotest::WriteClip(file, TClipKind::Avi, 40, 64, 48, 40);
    platform::TVideoFile video;
    ASSERT_TRUE(video.Open(file, platform::TVideoContainer::Avi));
    int32_t calls = 0;
    platform::TVideoFrame frame;
    EXPECT_FALSE(video.ReadFrame(39, frame, [&](int32_t) { return ++calls < 5; }));
    EXPECT_EQ(calls, 5);
    ASSERT_TRUE(video.ReadFrame(39, frame));
    EXPECT_TRUE(frame.Bgr == SequentialFrames(file, platform::TVideoContainer::Avi).back());

    TRovodErIO io;
    ASSERT_EQ(io.OpenAVIFile(file), 40);
    int32_t reports = 0;
    io.OnProgress = [&](void*, int32_t) {
        if (++reports == 3) io.SetAborting(true);
    };
    EXPECT_FALSE(io.LoadFromAVI(39));
    EXPECT_TRUE(io.GetAborting());
    EXPECT_LT(reports, 10);
    io.OnProgress = nullptr;
    EXPECT_TRUE(io.LoadFromAVI(39));
    ExpectFrame(io, 39);
}

// The frame count an AVI header states is bounded by the frames its index holds: a 20-frame clip
// claiming 2,147,483,647 has 20.
TEST_F(VideoTest, StatedFrameCountIsBoundedByTheIndex) {
    videotest::WriteClip(fFolder + "clip.avi", TClipKind::Avi, 20);
    std::vector<uint8_t> data = Bytes("clip.avi");
    // The main header's total frames (16 bytes into "avih") and the stream header's length (32
    // bytes into "strh").
    for (const auto& [tag, at] : {std::pair{"avih", 16}, std::pair{"strh", 32}}) {
        const auto found = std::search(data.begin(), data.end(), tag, tag + 4);
        ASSERT_NE(found, data.end());
        const size_t field = size_t(found - data.begin()) + 8 + at;
        data[field] = data[field + 1] = data[field + 2] = 0xFF, data[field + 3] = 0x7F;
    }
    const std::string claiming = Put("claiming.avi", data);
    TRovodErIO io;
    EXPECT_EQ(io.OpenAVIFile(claiming), 20);
    EXPECT_TRUE(io.LoadFromAVI(19));
    ExpectFrame(io, 19);
    EXPECT_EQ(io.Params().ImageCount(), 20);
    EXPECT_FALSE(io.LoadFromAVI(20));
}

// A media file that states no frame count is not read whole at open: a clip followed by a 1 GiB
// hole (a sparse file) opens after reading a bounded part of it, with a count estimated from what
// it read, and its frames read as before.
TEST_F(VideoTest, ALargeFileWithoutAStatedCountIsNotReadWholeAtOpen) {
    const std::string file = fFolder + "long.mpg";
    videotest::WriteClip(file, TClipKind::Mpeg, 120, 64, 48, 10);
    const std::vector<std::vector<uint8_t>> sequential = SequentialFrames(file, platform::TVideoContainer::Media);
    ASSERT_EQ(sequential.size(), 120u);
    std::filesystem::resize_file(file, uintmax_t(1) << 30);
    const int64_t before = BytesReadByThisProcess();
    ASSERT_GE(before, 0);
    platform::TVideoFile video;
    ASSERT_TRUE(video.Open(file, platform::TVideoContainer::Media));
    EXPECT_LT(BytesReadByThisProcess() - before, int64_t(512) << 20);  // the whole file was read twice
    EXPECT_GE(video.FrameCount(), 120);
    for (const int32_t index : {100, 7, 55}) {
        platform::TVideoFrame frame;
        ASSERT_TRUE(video.ReadFrame(index, frame));
        EXPECT_TRUE(frame.Bgr == sequential[size_t(index)]) << index;
    }
}
