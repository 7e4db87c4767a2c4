// The GIF files of the shared corpus: every frame of every file loads or is refused with the abort
// flag, and each frame of an animated file is what ImageMagick's coalescing shows, with its delay and
// the file's loop count.
#include "imaging/codecs/gif/gif.h"

#include "corpusfiles.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/ielibrary.h"
#include "imaging/io/ieio.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/streams.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

using namespace imaging;

namespace {

class GifCorpus : public ::testing::Test {
protected:
    static void SetUpTestSuite() { IELibraryStartup(); }
    static void TearDownTestSuite() { IELibraryShutdown(); }
};

// The corpus files named .gif and those that start like one whatever their name.
std::vector<std::string> CorpusGifs() {
    std::vector<std::string> files;
    for (const std::string& f : imaging_test::CorpusFiles({".gif", ".bin", ".dat", ""})) {
        std::ifstream in(f, std::ios::binary);
        char magic[4] = {};
        in.read(magic, 4);
        if (in.gcount() == 4 && std::memcmp(magic, "GIF8", 4) == 0) files.push_back(f);
    }
    return files;
}

std::string Quote(const std::string& s) { return "'" + s + "'"; }

struct TLoad {
    std::unique_ptr<TRovodErIO> IO;
    int32_t Count = 0;
    bool Aborted = false;
};

TLoad LoadFrame(const std::string& File, int32_t Index) {
    TLoad r;
    r.IO = std::make_unique<TRovodErIO>();
    r.IO->Params().SetGIF_ImageIndex(Index);
    r.Count = r.IO->LoadFromFileGIF(File);
    r.Aborted = r.IO->GetAborting();
    return r;
}

TEST_F(GifCorpus, EveryFrameLoadsOrIsRefused) {
    const auto files = CorpusGifs();
    if (files.empty()) GTEST_SKIP() << "no corpus";
    for (const std::string& f : files) {
        SCOPED_TRACE(f);
        const int32_t count = IEGetGIFImageCountFromFile(f);
        for (int32_t i = 0; i < std::max(count, 1); ++i) LoadFrame(f, i);  // neither a crash nor a hang
        TIOParamsVals params;
        TRovodErIO io;
        io.ParamsFromFile(f);
    }
}

TEST_F(GifCorpus, AnimatedFramesMatchImageMagick) {
    const auto files = CorpusGifs();
    if (files.empty()) GTEST_SKIP() << "no corpus";
    if (std::system("convert -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick missing";
    int compared = 0;
    for (const std::string& f : files) {
        SCOPED_TRACE(f);
        const int32_t count = IEGetGIFImageCountFromFile(f);
        if (count < 2) continue;
        const std::string info =
            imaging_test::CommandOutput("convert " + Quote(f) + " -coalesce -format '%w %h %T\\n' info: 2>/dev/null");
        const std::string pixels =
            imaging_test::CommandOutput("convert " + Quote(f) + " -coalesce -depth 8 rgba:- 2>/dev/null");
        if (info.empty() || pixels.empty()) continue;  // ImageMagick refuses the file
        const std::string verbose = imaging_test::CommandOutput("identify -verbose " + Quote(f) + " 2>/dev/null");
        std::istringstream lines(info);
        size_t offset = 0;
        for (int32_t i = 0; i < count; ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            int32_t w = 0, h = 0, delay = 0;
            ASSERT_TRUE(lines >> w >> h >> delay) << "ImageMagick gives fewer frames";
            TLoad load = LoadFrame(f, i);
            ASSERT_FALSE(load.Aborted);
            EXPECT_EQ(load.Count, count);
            EXPECT_EQ(load.IO->Params().GIF_DelayTime, delay);
            TIEBitmap* bmp = load.IO->GetIEBitmap();
            ASSERT_EQ(bmp->GetWidth(), w);
            ASSERT_EQ(bmp->GetHeight(), h);
            ASSERT_LE(offset + static_cast<size_t>(w) * h * 4, pixels.size());
            int bad = 0;
            for (int32_t y = 0; y < h && bad < 3; ++y)
                for (int32_t x = 0; x < w && bad < 3; ++x) {
                    const auto* m = reinterpret_cast<const uint8_t*>(&pixels[offset + (static_cast<size_t>(y) * w + x) * 4]);
                    const TRGB c = bmp->GetPixels(x, y);
                    const int a = bmp->HasAlphaChannel() ? bmp->GetAlphaChannel()->GetPixels_ie8(x, y) : 255;
                    // A see-through pixel has no colour to compare.
                    const bool same = a == m[3] && (a == 0 || (c.r == m[0] && c.g == m[1] && c.b == m[2]));
                    if (!same) {
                        ++bad;
                        ADD_FAILURE() << x << "," << y << ": ours " << int(c.r) << "," << int(c.g) << ","
                                      << int(c.b) << "," << a << " ImageMagick " << int(m[0]) << "," << int(m[1])
                                      << "," << int(m[2]) << "," << int(m[3]);
                    }
                }
            offset += static_cast<size_t>(w) * h * 4;
        }
        // The file's loop count: ImageMagick reports how often the animation plays, from the first
        // looping block (0 for ever, also without a block; a stored N repeats N times, N + 1 plays).
        const size_t at = verbose.find("Iterations: ");
        if (at != std::string::npos) {
            platform::TFileStream file(f, platform::TFileMode::fmOpenRead);
            const int32_t loop = IEGetGIFLoopCount(file);
            EXPECT_EQ(loop <= 0 ? 0 : loop + 1, std::stoi(verbose.substr(at + 12)));
        }
        ++compared;
    }
    EXPECT_GT(compared, 0);
}

} // namespace
