// The start-up's registration of the camera-raw plug-in beside the executable.
#include "app/imageplugins.h"
#include "imaging/container/ielibrary.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ieplugins.h"

#include <QFileInfo>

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

TEST_F(ImagePluginsTest, AMissingPluginLeavesRawPhotosOffWithoutHarm) {
    EXPECT_FALSE(app::RegisterImagePlugins("/nonexistent-folder/glimmerlook"));
    EXPECT_EQ(imaging::IEFormatRegistryFindByExt("cr2"), nullptr);
    EXPECT_NE(imaging::IEFormatRegistryFindByExt("jpg"), nullptr);  // the rest of the library works
}

} // namespace
