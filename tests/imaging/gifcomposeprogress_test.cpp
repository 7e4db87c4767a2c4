// A frame played onto a large screen shows how far it has come, through its decode, the disposal
// of the frame before, the drawing and the picture made of the screen, and a stop asked at any of
// its reports ends the composition at once. A part of the screen read as a picture does the same.
#include "imaging/giffixture.h"

#include "imaging/codecs/gif/gif.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iedecodestop.h"
#include "imaging/container/ielibrary.h"
#include "imaging/io/params/ioparams.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace imaging;

class GifComposeProgress : public ::testing::Test {
protected:
    static void SetUpTestSuite() { IELibraryStartup(); }
    static void TearDownTestSuite() { IELibraryShutdown(); }
};

// A screen of 1.25 Mi pixels: a few reports' worth.
constexpr int32_t kWidth = 1024, kHeight = 1280;

gif_test::TFrameLayout Frame(int32_t Left, int32_t Top, int32_t Width, int32_t Height, uint8_t Index, int32_t Disposal) {
    gif_test::TFrameLayout f;
    f.Left = Left, f.Top = Top, f.Width = Width, f.Height = Height;
    f.Indexes.assign(static_cast<size_t>(Width) * static_cast<size_t>(Height), Index);
    f.Disposal = Disposal;
    f.Bits = 2;
    return f;
}

struct TCase {
    const char* Name;
    std::vector<gif_test::TFrameLayout> Frames;
};

std::vector<TCase> Cases() {
    return {
        {"one frame over the screen", {Frame(0, 0, kWidth, kHeight, 1, 0)}},
        {"a frame over one cleared to the background",
         {Frame(0, 0, kWidth, kHeight, 1, 2), Frame(8, 8, kWidth - 16, kHeight - 16, 2, 0)}},
        {"a frame over one whose screen is restored",
         {Frame(0, 0, kWidth, kHeight, 1, 3), Frame(8, 8, kWidth - 16, kHeight - 16, 2, 0)}},
    };
}

// A file of one frame over the whole screen.
std::string OneFrame() {
    gif_test::TFileLayout file;
    file.Width = kWidth, file.Height = kHeight;
    file.GlobalTable = {{0, 0, 0}, {200, 60, 30}};
    file.Frames = {Frame(0, 0, kWidth, kHeight, 1, 0)};
    return gif_test::Build(file);
}

// The reports of composing the last frame; StopAt > 0 sets the abort flag at that report.
struct TComposed {
    std::vector<int32_t> Reports;
    bool Aborted = false;
    int32_t Width = 0;  // of the picture made, 0 for none
};

TComposed Compose(const std::string& Bytes, size_t Frames, size_t StopAt = 0) {
    platform::TMemoryStream stream = gif_test::Stream(Bytes);
    TGIFFrameReader reader(stream);
    TComposed out;
    TProgressRec progress;
    progress.Aborting = &out.Aborted;
    progress.fOnProgress = [&](void*, int32_t Percent) {
        out.Reports.push_back(Percent);
        if (out.Reports.size() == StopAt) out.Aborted = true;
    };
    TIOParamsVals params;
    TIEBitmap bitmap;
    reader.Compose(static_cast<int32_t>(Frames) - 1, bitmap, params, progress);
    out.Width = bitmap.IsEmpty() ? 0 : bitmap.GetWidth();
    return out;
}

TEST_F(GifComposeProgress, AFrameOnALargeScreenReportsItsWayAndStopsAtAnyReport) {
    for (const TCase& c : Cases()) {
        SCOPED_TRACE(c.Name);
        gif_test::TFileLayout file;
        file.Width = kWidth, file.Height = kHeight;
        file.GlobalTable = {{0, 0, 0}, {200, 60, 30}, {30, 60, 200}, {255, 255, 255}};
        file.Frames = c.Frames;
        const std::string bytes = gif_test::Build(file);

        const TComposed whole = Compose(bytes, c.Frames.size());
        ASSERT_FALSE(whole.Aborted);
        ASSERT_EQ(whole.Width, kWidth);
        ASSERT_GT(whole.Reports.size(), 1u);
        for (size_t i = 0; i < whole.Reports.size(); ++i) {
            EXPECT_GE(whole.Reports[i], 0) << i;
            EXPECT_LE(whole.Reports[i], 100) << i;
            if (i > 0) EXPECT_GE(whole.Reports[i], whole.Reports[i - 1]) << i;
        }

        // A stop at the first, a middle and the last report: nothing more is reported or made.
        const size_t n = whole.Reports.size();
        for (const size_t at : {size_t{1}, (n + 1) / 2, n}) {
            SCOPED_TRACE(at);
            const TComposed stopped = Compose(bytes, c.Frames.size(), at);
            EXPECT_TRUE(stopped.Aborted);
            EXPECT_EQ(stopped.Reports.size(), at);
            EXPECT_EQ(stopped.Width, 0);
        }
    }
}

// The thread's stop (the copy window's Cancel) ends a composition the same way, at its next report.
TEST_F(GifComposeProgress, TheThreadsStopEndsTheComposition) {
    platform::TMemoryStream stream = gif_test::Stream(OneFrame());
    TGIFFrameReader reader(stream);
    int32_t reports = 0;
    const TIEDecodeStopScope stop([&reports] { return reports > 0; });
    bool aborted = false;
    TProgressRec progress;
    progress.Aborting = &aborted;
    progress.fOnProgress = [&](void*, int32_t) { ++reports; };
    TIEBitmap bitmap;
    TIOParamsVals params;
    reader.Compose(0, bitmap, params, progress);
    EXPECT_TRUE(aborted);
    EXPECT_EQ(reports, 1);
    EXPECT_TRUE(bitmap.IsEmpty());
}

// The whole screen read as a part after a play reports as it is made, and its abort flag set at a
// report leaves no picture; without a progress the part is made all the same.
TEST_F(GifComposeProgress, APartOfTheScreenReportsAndStops) {
    platform::TMemoryStream stream = gif_test::Stream(OneFrame());
    TGIFFrameReader reader(stream);
    TIOParamsVals params;
    bool played = false;
    TProgressRec playing;
    playing.Aborting = &played;
    reader.Play(0, params, playing);
    ASSERT_FALSE(played);
    const TRect whole{0, 0, kWidth, kHeight};

    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop);
        std::vector<int32_t> reports;
        bool aborted = false;
        TProgressRec progress;
        progress.Aborting = &aborted;
        progress.fOnProgress = [&](void*, int32_t Percent) {
            reports.push_back(Percent);
            aborted = stop;
        };
        TIEBitmap part;
        EXPECT_EQ(reader.Part(whole, part, &progress), !stop);
        ASSERT_FALSE(reports.empty());
        if (stop) {
            EXPECT_EQ(reports.size(), 1u);
            EXPECT_TRUE(part.IsEmpty());
            continue;
        }
        for (const int32_t percent : reports) {
            EXPECT_GT(percent, 0);
            EXPECT_LT(percent, 100);
        }
        TIEBitmap unreported;
        ASSERT_TRUE(reader.Part(whole, unreported));
        ASSERT_EQ(part.GetWidth(), kWidth);
        ASSERT_EQ(part.GetHeight(), kHeight);
        for (int32_t y = 0; y < kHeight; y += kHeight / 4)
            EXPECT_EQ(std::memcmp(part.GetScanLine(y), unreported.GetScanLine(y), 3 * size_t{kWidth}), 0) << y;
    }
}

} // namespace
