// The start-up's registration of the camera-raw plug-in beside the executable.
#include "app/imageplugins.h"
#include "imaging/container/ielibrary.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ieio.h"
#include "imaging/io/ieplugins.h"
#include "imaging/io/params/ioparams.h"
#include "imaging/container/iebitmap.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class ImagePluginsTest : public ::testing::Test {
protected:
    void TearDown() override {
        imaging::IEUnloadIOPlugins();
        imaging::IELibraryShutdown();
    }
};

TEST_F(ImagePluginsTest, ThePluginBesideTheExecutableOwnsTheRawExtensions) {
    const QString exe = QFileInfo(QString::fromUtf8(GLIMMER_CAMRAW_PLUGIN)).absolutePath() + "/glimmerlook";
    ASSERT_TRUE(app::RegisterImagePlugins(exe));
    for (const char* ext : {"cr2", "NEF", "dng", "raw", "crw"}) {
        const imaging::TIEFileFormatInfo* row = imaging::IEFormatRegistryFindByExt(ext);
        ASSERT_NE(row, nullptr) << ext;
        EXPECT_EQ(row->FileType, imaging::IEPluginCameraRawType) << ext;
    }
    EXPECT_EQ(imaging::IEFormatRegistryFind(imaging::ieftRAW), nullptr);
}

// With the plug-in reading camera raw, a picture named as camera raw that holds another format (a
// TIFF named ".nef") loads as what it holds; a file that holds nothing known still fails.
TEST_F(ImagePluginsTest, APictureNamedAsCameraRawLoadsAsWhatItHolds) {
    const QString exe = QFileInfo(QString::fromUtf8(GLIMMER_CAMRAW_PLUGIN)).absolutePath() + "/glimmerlook";
    ASSERT_TRUE(app::RegisterImagePlugins(exe));
    QTemporaryDir dir;
    const std::string tiff = (dir.path() + "/plain.tif").toStdString();
    {
        imaging::TRovodErIO io;
        ASSERT_TRUE(io.GetIEBitmap()->Allocate(40, 30, imaging::TIEPixelFormat::ie24RGB));
        io.SaveToFileTIFF(tiff);
        ASSERT_FALSE(io.GetAborting());
    }
    const QString nef = dir.path() + "/plain.nef";
    ASSERT_TRUE(QFile::copy(QString::fromStdString(tiff), nef));
    imaging::TRovodErIO io;
    EXPECT_TRUE(io.LoadFromFile(nef.toStdString()));
    EXPECT_EQ(io.Params().FileType, imaging::ieftTIFF);
    EXPECT_EQ(io.GetIEBitmap()->GetWidth(), 40);

    QFile junk(dir.path() + "/junk.nef");
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(5000, 'x'));
    junk.close();
    EXPECT_FALSE(io.LoadFromFile(junk.fileName().toStdString()));
    EXPECT_TRUE(io.GetAborting());
}

TEST_F(ImagePluginsTest, AMissingPluginLeavesRawPhotosOffWithoutHarm) {
    EXPECT_FALSE(app::RegisterImagePlugins("/nonexistent-folder/glimmerlook"));
    EXPECT_EQ(imaging::IEFormatRegistryFindByExt("cr2"), nullptr);
    EXPECT_NE(imaging::IEFormatRegistryFindByExt("jpg"), nullptr);  // the rest of the library works
}

} // namespace
