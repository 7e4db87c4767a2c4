// The copy of a GIF whose one frame is vast (12000 x 12000 in 55 KB) spends its time playing the frame
// onto the screen and making the picture of it: that part of the copy reports how far it has come,
// as a read does, and a stop (the copy window's Cancel) ends it there. An animation copied as GIF
// makes the picture of its whole screen for the scaling of its first frame: that too reports, as
// the scaling's beginning, and stops.
#include "app/copyresize/copyprogress.h"
#include "app/copyresize/scaledcopy.h"
#include "app/copyresize/scaledscreen.h"
#include "copyfixture.h"
#include "imaging/giffixture.h"

#include "imaging/container/iedecodestop.h"
#include "platform/rtl/exception.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <algorithm>
#include <string>
#include <vector>

namespace {

class GifCopyProgressTest : public copytest::CopyFolderTest {
protected:
    // A one-frame GIF of 2 Mi pixels of one colour: a few reports' worth.
    void SetUp() override {
        CopyFolderTest::SetUp();
        Write("vast.gif", {VastFrame()});
    }

    static gif_test::TFrameLayout VastFrame() {
        gif_test::TFrameLayout frame;
        frame.Width = kWidth, frame.Height = kHeight;
        frame.Indexes.assign(size_t{kWidth} * kHeight, 0);
        frame.Bits = 1;
        return frame;
    }

    void Write(const QString& Name, const std::vector<gif_test::TFrameLayout>& Frames) {
        gif_test::TFileLayout file;
        file.Width = kWidth, file.Height = kHeight;
        file.GlobalTable = {{200, 60, 30}, {255, 255, 255}};
        file.Frames = Frames;
        const std::string bytes = gif_test::Build(file);
        QFile f(Path(Name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes.data(), qint64(bytes.size())), qint64(bytes.size()));
    }

    static constexpr int32_t kWidth = 1024, kHeight = 2048;
};

// The read is the first third of the picture's way (copyprogress.h).
bool WithinTheRead(double Done) { return Done > 0 && Done < 1.0 / 3; }

// A report of the first picture's scaling made before any of it is scaled (the scaled pixels' count
// as it was before the copy, ScaledBefore): one made as the picture to scale is made.
bool WhileMaking(double Done, int64_t ScaledBefore) {
    return Done > 1.0 / 3 && Done < 2.0 / 3 && app::TScaledScreen::SourcePixelsScaled() == ScaledBefore;
}

TEST_F(GifCopyProgressTest, TheFramesCompositionReportsAndStops) {
    int32_t read = 0;
    {
        const app::TCopyProgressScope scope([&](double Done, int32_t) { read += WithinTheRead(Done) ? 1 : 0; });
        QString copy = Path("copy.gif");
        ASSERT_EQ(app::WriteScaledCopy(Path("vast.gif"), {100, 100}, copy), app::TScaledCopyResult::Written);
        ASSERT_TRUE(QFile::remove(copy));
    }
    EXPECT_GT(read, 1);

    // Stopped at its first report within the read, the copy goes no further: nothing is scaled or
    // written, and nothing lies beside the source.
    bool stop = false;
    double furthest = 0;
    const app::TCopyProgressScope scope([&](double Done, int32_t) {
        stop = stop || WithinTheRead(Done);
        furthest = std::max(furthest, Done);
    });
    const imaging::TIEDecodeStopScope stopScope([&stop] { return stop; });
    QString copy = Path("copy.gif");
    EXPECT_THROW(app::WriteScaledCopy(Path("vast.gif"), {100, 100}, copy), platform::Exception);
    EXPECT_TRUE(stop);
    EXPECT_LT(furthest, 1.0 / 3);
    EXPECT_EQ(QDir(Folder()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"vast.gif"});
}

// The vast frame, then a small one: the copy of the first frame makes the picture of the whole
// screen, and shows how far it has come, before any of it is scaled.
TEST_F(GifCopyProgressTest, AnAnimationsWholeScreenReportsAsItIsMadeAndStops) {
    gif_test::TFrameLayout small;
    small.Width = small.Height = 8;
    small.Indexes.assign(64, 1);
    small.Bits = 1;
    Write("animation.gif", {VastFrame(), small});
    const int64_t scaledBefore = app::TScaledScreen::SourcePixelsScaled();
    int32_t made = 0;
    double furthest = 0;
    {
        const app::TCopyProgressScope scope([&](double Done, int32_t Total) {
            EXPECT_EQ(Total, 2);
            // Each report moves the bar on (the reads' reports were all below the scaling's).
            if (WhileMaking(Done, scaledBefore) && Done > furthest) ++made;
            furthest = std::max(furthest, Done);
        });
        QString copy = Path("copy.gif");
        ASSERT_EQ(app::WriteScaledCopy(Path("animation.gif"), {100, 100}, copy), app::TScaledCopyResult::Written);
        ASSERT_TRUE(QFile::remove(copy));
    }
    EXPECT_GT(made, 0);
    EXPECT_GT(app::TScaledScreen::SourcePixelsScaled(), scaledBefore);

    // Stopped at its first report there, the copy scales nothing and writes nothing.
    const int64_t scaledThen = app::TScaledScreen::SourcePixelsScaled();
    bool stop = false;
    const app::TCopyProgressScope scope([&](double Done, int32_t) {
        stop = stop || WhileMaking(Done, scaledThen);
    });
    const imaging::TIEDecodeStopScope stopScope([&stop] { return stop; });
    QString copy = Path("copy.gif");
    EXPECT_THROW(app::WriteScaledCopy(Path("animation.gif"), {100, 100}, copy), platform::Exception);
    EXPECT_TRUE(stop);
    EXPECT_EQ(app::TScaledScreen::SourcePixelsScaled(), scaledThen);
    EXPECT_EQ(QDir(Folder()).entryList(QDir::Files | QDir::Hidden | QDir::System),
              (QStringList{"animation.gif", "vast.gif"}));
}

// The frames of a copy of a large screen become the regions each changes (TAnimationRegions): for
// the first frame, two screens' worth of pixels gone through before anything is written. That work
// shows how far it has come as the start of the frame's writing, and a stop there ends the copy.
TEST_F(GifCopyProgressTest, TheFirstFramesRegionsReportAndStop) {
    gif_test::TFrameLayout small;
    small.Width = small.Height = 8;
    small.Indexes.assign(64, 1);
    small.Bits = 1;
    Write("animation.gif", {VastFrame(), small});
    // The first frame's writing third, before the frame is written (with the second frame's turn).
    const auto inRegions = [](double Done) { return Done > 2.0 / 3 && Done < 1; };
    const platform::TSize box{1000, 2000};
    int32_t regions = 0;
    {
        const app::TCopyProgressScope scope([&](double Done, int32_t) { regions += inRegions(Done) ? 1 : 0; });
        QString copy = Path("copy.gif");
        ASSERT_EQ(app::WriteScaledCopy(Path("animation.gif"), box, copy), app::TScaledCopyResult::Written);
        ASSERT_TRUE(QFile::remove(copy));
    }
    EXPECT_GT(regions, 1);

    bool stop = false;
    double furthest = 0;
    const app::TCopyProgressScope scope([&](double Done, int32_t) {
        stop = stop || inRegions(Done);
        furthest = std::max(furthest, Done);
    });
    const imaging::TIEDecodeStopScope stopScope([&stop] { return stop; });
    QString copy = Path("copy.gif");
    EXPECT_THROW(app::WriteScaledCopy(Path("animation.gif"), box, copy), platform::Exception);
    EXPECT_TRUE(stop);
    EXPECT_LT(furthest, 1);
    EXPECT_EQ(QDir(Folder()).entryList(QDir::Files | QDir::Hidden | QDir::System),
              (QStringList{"animation.gif", "vast.gif"}));
}

// A frame's region is written in the next frame's turn; the last frame's comes after every turn.
// Its writing finds the region, reads the copy's first frame back and draws it (GIFDrawShown), then
// encodes the region: the second half of the last picture's writing is that work's, and moves the
// bar as it goes rather than repeating what the bar has passed.
TEST_F(GifCopyProgressTest, TheLastFramesRegionMovesTheBarAsItIsWritten) {
    gif_test::TFrameLayout other = VastFrame();
    std::fill(other.Indexes.begin(), other.Indexes.end(), 1);
    Write("animation.gif", {VastFrame(), other});
    // The last picture's writing third; of it, a file of two pictures gives its rows 4 / (4 + 2)
    // before its bytes are placed (copyprogress.h). The second half of those rows.
    const double rows = 1 + 2.0 / 3, placing = rows + 4.0 / 6 / 3, half = (rows + placing) / 2;
    // The bar moves there more than twice, and a stop asked at the third move ends the copy before
    // its bytes are placed, with nothing beside the source.
    double furthest = 0;
    int32_t moves = 0;
    const app::TCopyProgressScope scope([&](double Done, int32_t) {
        if (Done > furthest && Done > half && Done < placing) ++moves;
        furthest = std::max(furthest, Done);
    });
    const imaging::TIEDecodeStopScope stopScope([&moves] { return moves >= 3; });
    QString copy = Path("copy.gif");
    EXPECT_THROW(app::WriteScaledCopy(Path("animation.gif"), {1000, 2000}, copy), platform::Exception);
    EXPECT_GE(moves, 3);
    EXPECT_LT(furthest, placing);
    EXPECT_EQ(QDir(Folder()).entryList(QDir::Files | QDir::Hidden | QDir::System),
              (QStringList{"animation.gif", "vast.gif"}));
}

} // namespace
