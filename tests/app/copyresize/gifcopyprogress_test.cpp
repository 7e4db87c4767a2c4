// The copy of a GIF whose one frame is vast (12000 x 12000 in 55 KB) spends its time playing the frame
// onto the screen and making the picture of it: that part of the copy reports how far it has come,
// as a read does, and a stop (the copy window's Cancel) ends it there.
#include "app/copyresize/copyprogress.h"
#include "app/copyresize/scaledcopy.h"
#include "copyfixture.h"
#include "imaging/giffixture.h"

#include "imaging/container/iedecodestop.h"
#include "platform/rtl/exception.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <string>

namespace {

class GifCopyProgressTest : public copytest::CopyFolderTest {
protected:
    // A one-frame GIF of 2 Mi pixels of one colour: a few reports' worth.
    void SetUp() override {
        CopyFolderTest::SetUp();
        gif_test::TFileLayout file;
        file.Width = 1024, file.Height = 2048;
        file.GlobalTable = {{200, 60, 30}, {255, 255, 255}};
        gif_test::TFrameLayout frame;
        frame.Width = file.Width, frame.Height = file.Height;
        frame.Indexes.assign(size_t{1024} * 2048, 0);
        frame.Bits = 1;
        file.Frames = {frame};
        const std::string bytes = gif_test::Build(file);
        QFile f(Path("vast.gif"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes.data(), qint64(bytes.size())), qint64(bytes.size()));
    }
};

// The read is the first third of the picture's way (copyprogress.h).
bool WithinTheRead(double Done) { return Done > 0 && Done < 1.0 / 3; }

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

} // namespace
