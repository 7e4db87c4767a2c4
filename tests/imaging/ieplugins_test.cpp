// External format plug-ins, driven through a plug-in of a made-up format (tests/plugins): the rows
// registration makes, reading, content tests, writing, parameters in both directions, progress,
// failures reported through the abort flag, and the refusals of registration.
#include "imaging/io/ieplugins.h"
#include "imaging/io/params/ioparams.h"
#include "iofixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace imaging;

namespace {

constexpr int32_t kZZG = IEPluginFirstType, kZZW = IEPluginFirstType + 1;

std::string Header(uint32_t Width, uint32_t Height, uint8_t Format) {
    std::string s = "ZZG1";
    for (uint32_t v : {Width, Height})
        for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i));
    return s + static_cast<char>(Format);
}

// A stream that takes no bytes.
class TFullStream : public platform::TMemoryStream {
public:
    int64_t Write(const void*, int64_t) override { return 0; }
};

class PluginTest : public IOTestFixture {
protected:
    void SetUp() override {
        IOTestFixture::SetUp();
        std::string error;
        ASSERT_EQ(IERegisterIOPlugin(GLIMMER_TEST_PLUGIN, &error), kZZW) << error;
    }
    void TearDown() override {
        IEUnloadIOPlugins();
        IOTestFixture::TearDown();
    }
};

TEST_F(PluginTest, EveryFormatBecomesARowWithWhatItCanDo) {
    const TIEFileFormatInfo* zzg = IEFormatRegistryFind(kZZG);
    ASSERT_NE(zzg, nullptr);
    EXPECT_EQ(zzg->FullName, "Test Picture");
    EXPECT_EQ(zzg->Extensions, "zzg;zzp");
    EXPECT_EQ(zzg->SuitableExtension, "zzg");
    EXPECT_FALSE(zzg->InternalFormat);
    EXPECT_TRUE(zzg->ReadFunction && zzg->TryFunction && zzg->WriteFunction);
    const TIEFileFormatInfo* zzw = IEFormatRegistryFind(kZZW);
    ASSERT_NE(zzw, nullptr);
    EXPECT_TRUE(zzw->WriteFunction);
    EXPECT_FALSE(zzw->ReadFunction || zzw->TryFunction);
    EXPECT_EQ(IEFormatRegistryFindByExt("ZZP"), zzg);
}

TEST_F(PluginTest, RegistrationRefusals) {
    std::string error;
    // The same file name again, from any folder.
    EXPECT_EQ(IERegisterIOPlugin(GLIMMER_TEST_PLUGIN, &error), 0);
    EXPECT_NE(error.find("registered already"), std::string::npos) << error;
    // A bare name would be searched on the library path.
    EXPECT_EQ(IERegisterIOPlugin("libzzgother.so", &error), 0);
    EXPECT_NE(error.find("absolute"), std::string::npos) << error;
    EXPECT_EQ(IERegisterIOPlugin(fFolder + "missing.so", &error), 0);
    EXPECT_NE(error.find("cannot be loaded"), std::string::npos) << error;
    EXPECT_EQ(IERegisterIOPlugin(GLIMMER_TEST_PLUGIN_BROKEN, &error), 0);
    EXPECT_NE(error.find("ZEZ_SetInfo"), std::string::npos) << error;
    EXPECT_EQ(IEIOPluginCount(), 2);
}

TEST_F(PluginTest, ReadsPixelsParametersAndProgress) {
    // Red, then blue, in the interface's red-green-blue order.
    const std::string file = Put("a.zzg", Header(2, 1, 5) + std::string("\xFF\x00\x00\x00\x00\xFF", 6));
    TRovodErIO io;
    std::vector<int32_t> progress;
    io.OnProgress = [&](void*, int32_t per) { progress.push_back(per); };
    io.Params().PDF_Title = std::string(5000, 'x');
    io.Params().JPEG_Quality = 77;
    ASSERT_TRUE(io.LoadFromFile(file));
    TIEBitmap& b = *io.GetIEBitmap();
    ASSERT_EQ(b.GetWidth(), 2);
    EXPECT_EQ(b.GetPixelFormat(), TIEPixelFormat::ie24RGB);
    EXPECT_EQ(b.GetPixels_ie24RGB(0, 0), (TRGB{0, 0, 255}));
    EXPECT_EQ(b.GetPixels_ie24RGB(1, 0), (TRGB{255, 0, 0}));
    EXPECT_EQ(io.Params().FileType, kZZG);
    EXPECT_EQ(io.Params().BitsPerSample, 8);
    EXPECT_EQ(io.Params().SamplesPerPixel, 3);
    // Asked by name and answered by name; a long value is cut to the documented buffer.
    EXPECT_EQ(io.Params().TIFF_ImageDescription, "quality=77 guard=intact length=1023");
    EXPECT_EQ(io.Params().EXIF_Make, "Test Maker");
    EXPECT_NE(std::find(progress.begin(), progress.end(), 50), progress.end());
}

TEST_F(PluginTest, ContentTestFindsTheFormatAndBrokenFilesFail) {
    const std::string good = Header(1, 1, 5) + std::string("\x01\x02\x03", 3);
    platform::TMemoryStream stream(std::vector<uint8_t>(good.begin(), good.end()));
    TRovodErIO io;
    ASSERT_TRUE(io.LoadFromStream(stream));
    EXPECT_EQ(io.Params().FileType, kZZG);

    for (const std::string& broken : {Header(100, 100, 5) + "abc", Header(1, 1, 9) + "abc", std::string("ZZG1")}) {
        TRovodErIO bad;
        EXPECT_FALSE(bad.LoadFromFile(Put("b.zzg", broken)));
        EXPECT_TRUE(bad.GetAborting());
    }
}

// 16-bit samples are big-endian on both roads: into a 48-bit bitmap and through the 24-bit one.
TEST_F(PluginTest, FortyEightBitRowsGiveTheSameColoursOnBothRoads) {
    const std::string file = Put("c.zzg", Header(1, 1, 8) + std::string("\x12\x34\x56\x78\x9A\xBC", 6));
    TRovodErIO native;
    native.Params().IsNativePixelFormat = true;
    ASSERT_TRUE(native.LoadFromFile(file));
    ASSERT_EQ(native.GetIEBitmap()->GetPixelFormat(), TIEPixelFormat::ie48RGB);
    EXPECT_EQ(native.GetIEBitmap()->GetPixels_ie48RGB(0, 0), (TRGB48{0x1234, 0x5678, 0x9ABC}));
    EXPECT_EQ(native.Params().BitsPerSample, 16);

    TRovodErIO converted;
    ASSERT_TRUE(converted.LoadFromFile(file));
    ASSERT_EQ(converted.GetIEBitmap()->GetPixelFormat(), TIEPixelFormat::ie24RGB);
    EXPECT_EQ(converted.GetIEBitmap()->GetPixels_ie24RGB(0, 0), (TRGB{0x9A, 0x56, 0x12}));
}

TEST_F(PluginTest, WritesAndReportsFailedWrites) {
    TRovodErIO io;
    io.GetIEBitmap()->Allocate(2, 1, TIEPixelFormat::ie24RGB);
    io.GetIEBitmap()->SetPixels_ie24RGB(0, 0, TRGB{1, 2, 3});
    io.GetIEBitmap()->SetPixels_ie24RGB(1, 0, TRGB{4, 5, 6});
    io.SaveToFile(fFolder + "w.zzg");
    ASSERT_FALSE(io.GetAborting());
    TRovodErIO back;
    ASSERT_TRUE(back.LoadFromFile(fFolder + "w.zzg"));
    EXPECT_EQ(back.GetIEBitmap()->GetPixels_ie24RGB(1, 0), (TRGB{4, 5, 6}));
    io.SaveToFile(fFolder + "w.zzw");  // the write-only format
    EXPECT_FALSE(io.GetAborting());

    // A stream that refuses the bytes: the save fails although the plug-in reports nothing.
    TFullStream full;
    io.SaveToStream(full, kZZG);
    EXPECT_TRUE(io.GetAborting());

    // A format the plug-in cannot write: it says so through "ABORTING".
    TRovodErIO mono;
    mono.GetIEBitmap()->Allocate(8, 1, TIEPixelFormat::ie1g);
    platform::TMemoryStream out;
    mono.SaveToStream(out, kZZG);
    EXPECT_TRUE(mono.GetAborting());
}

TEST_F(PluginTest, UnloadingRemovesTheRows) {
    IEUnloadIOPlugins();
    EXPECT_EQ(IEFormatRegistryFind(kZZG), nullptr);
    EXPECT_EQ(IEIOPluginCount(), 0);
    std::string error;
    EXPECT_EQ(IERegisterIOPlugin(GLIMMER_TEST_PLUGIN, &error), kZZW) << error;
}

} // namespace
