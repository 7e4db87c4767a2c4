// Camera raw photos through the camera-raw plug-in (LibRaw behind the plug-in interface): the
// embedded preview as thumbnail without decoding the sensor data, and full decodes compared with
// the decoder's own command-line tool. The comparison runs the tool with the options the plug-in
// derives from the default parameters (gamma 0.6 as a pure power, bilinear interpolation, white
// point at the 99th percentile): sizes and orientation must be equal and every channel of every
// pixel within 1 (the tool's gamma is given as 1/0.6).
#include "common/decimalcommalocale.h"
#include "dngfixture.h"
#include "imaging/container/ielibrary.h"
#include "imaging/io/ieplugins.h"
#include "imaging/io/params/ioparams.h"
#include "iofixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace imaging;

namespace {

bool HaveTool(const char* Name) {
    return std::system((std::string("command -v ") + Name + " >/dev/null 2>&1").c_str()) == 0;
}

class CameraRawTest : public IOTestFixture {
protected:
    // The whole library (codecs included: the host reads the Exif data with the TIFF reader).
    void SetUp() override {
        TempFolderTest::SetUp();
        IELibraryStartup();
        IEFormatRegistryRemove(ieftRAW);
        std::string error;
        ASSERT_EQ(IERegisterIOPlugin(GLIMMER_CAMRAW_PLUGIN, &error), IEPluginCameraRawType) << error;
    }
    void TearDown() override {
        IEUnloadIOPlugins();
        IELibraryShutdown();
        TempFolderTest::TearDown();
    }

    // The largest difference of any channel between two 24-bit images of the same size.
    static int MaxDifference(TIEBitmap& A, TIEBitmap& B) {
        int worst = 0;
        for (int y = 0; y < A.GetHeight(); ++y)
            for (int x = 0; x < A.GetWidth(); ++x) {
                const TRGB a = A.GetPixels_ie24RGB(x, y), b = B.GetPixels_ie24RGB(x, y);
                worst = std::max({worst, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
            }
        return worst;
    }

    // Decodes File with the plug-in and with the tool (Options added), and compares.
    void CompareWithTool(const std::string& File, bool HalfSize, const char* Options) {
        TRovodErIO io;
        io.Params().RAW_HalfSize = HalfSize;
        ASSERT_TRUE(io.LoadFromFile(File));
        const std::string command = std::string("cd ") + fFolder + " && dcraw_emu -T -g 1.6666667 0 -q 0 " + Options +
                                    " " + File + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
        TRovodErIO tool;
        ASSERT_TRUE(tool.LoadFromFile(File + ".tiff"));
        TIEBitmap& ours = *io.GetIEBitmap();
        TIEBitmap& theirs = *tool.GetIEBitmap();
        ASSERT_EQ(ours.GetWidth(), theirs.GetWidth());
        ASSERT_EQ(ours.GetHeight(), theirs.GetHeight());
        EXPECT_LE(MaxDifference(ours, theirs), 1);
    }
};

TEST_F(CameraRawTest, FullDecodeMatchesTheDecodersToolInSizeOrientationAndPixels) {
    if (!HaveTool("dcraw_emu")) GTEST_SKIP() << "dcraw_emu (libraw-bin) is not installed";
    const std::string file = Put("turned.dng", dngfixture::MakeDNG(64, 48, 6));
    CompareWithTool(file, false, "");
    TRovodErIO io;
    ASSERT_TRUE(io.LoadFromFile(file));
    EXPECT_EQ(io.GetIEBitmap()->GetWidth(), 48);  // turned upright by the camera's orientation
    EXPECT_EQ(io.GetIEBitmap()->GetHeight(), 64);
    EXPECT_EQ(io.Params().FileType, IEPluginCameraRawType);
    EXPECT_EQ(io.Params().RAW_Camera.rfind("Glimmer Test Camera", 0), 0u) << io.Params().RAW_Camera;
    EXPECT_EQ(io.Params().EXIF_Make, "Glimmer");  // read by the host from the file's Exif
}

TEST_F(CameraRawTest, HalfSizeDecodeMatchesTheTool) {
    if (!HaveTool("dcraw_emu")) GTEST_SKIP() << "dcraw_emu (libraw-bin) is not installed";
    const std::string file = Put("half.dng", dngfixture::MakeDNG(64, 48, 1));
    CompareWithTool(file, true, "-h");
    TRovodErIO io;
    io.Params().RAW_HalfSize = true;
    ASSERT_TRUE(io.LoadFromFile(file));
    EXPECT_EQ(io.GetIEBitmap()->GetWidth(), 32);
    EXPECT_EQ(io.GetIEBitmap()->GetHeight(), 24);
}

TEST_F(CameraRawTest, SixteenBitOutputIsTheSamePictureWithMoreBits) {
    const std::string file = Put("wide.dng", dngfixture::MakeDNG(32, 32, 1));
    TRovodErIO narrow, wide;
    wide.Params().IsNativePixelFormat = true;
    ASSERT_TRUE(narrow.LoadFromFile(file));
    ASSERT_TRUE(wide.LoadFromFile(file));
    ASSERT_EQ(wide.GetIEBitmap()->GetPixelFormat(), TIEPixelFormat::ie48RGB);
    EXPECT_EQ(wide.Params().BitsPerSample, 16);
    int worst = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const TRGB48 w = wide.GetIEBitmap()->GetPixels_ie48RGB(x, y);
            const TRGB n = narrow.GetIEBitmap()->GetPixels_ie24RGB(x, y);
            worst = std::max({worst, std::abs((w.r >> 8) - n.r), std::abs((w.g >> 8) - n.g), std::abs((w.b >> 8) - n.b)});
        }
    EXPECT_LE(worst, 2);  // byte order right: a swapped sample would be far off
}

// Twice the red multiplier: more red against green than the default decode.
TEST_F(CameraRawTest, RedScaleWeighsRed) {
    const std::string file = Put("scale.dng", dngfixture::MakeDNG(32, 32, 1));
    auto redShare = [&](double Scale) {
        TRovodErIO io;
        io.Params().RAW_RedScale = Scale;
        EXPECT_TRUE(io.LoadFromFile(file));
        double red = 0, green = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const TRGB p = io.GetIEBitmap()->GetPixels_ie24RGB(x, y);
                red += p.r;
                green += p.g;
            }
        return red / std::max(green, 1.0);
    };
    EXPECT_GT(redShare(2.0), redShare(1.0) * 1.2);
}

// Decimal options (gamma, red scale) reach the plug-in as text and LibRaw reads numbers of the file
// with the C library: the same pixels under a decimal comma as under "C".
TEST_F(CameraRawTest, DecodesTheSameInEveryLocale) {
    const std::string file = Put("locale.dng", dngfixture::MakeDNG(32, 32, 1));
    auto decode = [&] {
        TRovodErIO io;
        io.Params().RAW_Gamma = 0.45;
        io.Params().RAW_RedScale = 1.5;
        EXPECT_TRUE(io.LoadFromFile(file));
        std::vector<TRGB> pixels;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) pixels.push_back(io.GetIEBitmap()->GetPixels_ie24RGB(x, y));
        return pixels;
    };
    const std::vector<TRGB> classic = decode();
    const testing_locale::TDecimalCommaLocale comma;
    ASSERT_TRUE(comma.Active()) << comma.Missing();
    const std::vector<TRGB> pixels = decode();
    ASSERT_EQ(pixels.size(), classic.size());
    for (size_t i = 0; i < pixels.size(); ++i) {
        ASSERT_EQ(pixels[i].r, classic[i].r) << i;
        ASSERT_EQ(pixels[i].g, classic[i].g) << i;
        ASSERT_EQ(pixels[i].b, classic[i].b) << i;
    }
}

// The thumbnail comes from the embedded preview; the sensor data are never decoded (no progress
// of the decode is reported).
TEST_F(CameraRawTest, ThumbnailIsTheEmbeddedPreviewWithoutDecoding) {
    const std::string file = Put("preview.dng", dngfixture::MakeDNG(64, 48, 1, 16, 12));
    TRovodErIO io;
    std::vector<int32_t> progress;
    io.OnProgress = [&](void*, int32_t per) { progress.push_back(per); };
    io.Params().SetGetThumbnail(true);
    ASSERT_TRUE(io.LoadFromFile(file));
    EXPECT_EQ(io.GetIEBitmap()->GetWidth(), 16);
    EXPECT_EQ(io.GetIEBitmap()->GetHeight(), 12);
    EXPECT_EQ(io.GetIEBitmap()->GetPixels_ie24RGB(3, 5), (TRGB{5, 43, 200}));
    EXPECT_EQ(std::find(progress.begin(), progress.end(), 70), progress.end());
}

TEST_F(CameraRawTest, ParametersOnlyReportSizeAndCamera) {
    const std::string file = Put("params.dng", dngfixture::MakeDNG(64, 48, 8));
    TRovodErIO io;
    io.ParamsFromFile(file);
    EXPECT_EQ(io.Params().FileType, IEPluginCameraRawType);
    EXPECT_EQ(io.Params().Width, 48);
    EXPECT_EQ(io.Params().Height, 64);
}

// The plug-in declares itself free of a lock: decodes on several threads (thumbnail workers) give
// what one decode gives.
TEST_F(CameraRawTest, ConcurrentDecodesAgree) {
    const std::string file = Put("shared.dng", dngfixture::MakeDNG(48, 32, 3));
    TRovodErIO single;
    ASSERT_TRUE(single.LoadFromFile(file));
    std::vector<std::unique_ptr<TRovodErIO>> ios;
    for (int i = 0; i < 4; ++i) ios.push_back(std::make_unique<TRovodErIO>());
    std::vector<std::thread> threads;
    std::vector<char> ok(ios.size(), 0);
    for (size_t i = 0; i < ios.size(); ++i)
        threads.emplace_back([&, i] { ok[i] = ios[i]->LoadFromFile(file); });
    for (std::thread& t : threads) t.join();
    for (size_t i = 0; i < ios.size(); ++i) {
        ASSERT_TRUE(ok[i]) << i;
        ASSERT_EQ(ios[i]->GetIEBitmap()->GetWidth(), single.GetIEBitmap()->GetWidth());
        EXPECT_EQ(MaxDifference(*ios[i]->GetIEBitmap(), *single.GetIEBitmap()), 0) << i;
    }
}

// Files that are no raw photos, or broken ones, fail cleanly.
TEST_F(CameraRawTest, BrokenFilesFail) {
    std::string truncated = dngfixture::MakeDNG(64, 48, 1);
    truncated.resize(truncated.size() / 3);
    for (const std::string& bytes : {std::string("not a raw photo at all"), truncated, std::string()}) {
        TRovodErIO io;
        EXPECT_FALSE(io.LoadFromFile(Put("broken.cr2", bytes)));
        EXPECT_TRUE(io.GetAborting());
    }
}

// The corpus' raw files are metadata samples: loading them must fail or succeed without harm, and
// their thumbnails come from what they embed.
TEST_F(CameraRawTest, CorpusRawFilesNeverCrash) {
    const std::filesystem::path dir = std::filesystem::path(GLIMMER_CORPUS_DIR) / "metadata-samples";
    if (std::string(GLIMMER_CORPUS_DIR).empty() || !std::filesystem::is_directory(dir)) GTEST_SKIP() << "no corpus";
    for (const char* name : {"CanonRaw.crw", "CanonRaw.cr2", "Nikon.nef", "FujiFilm.raf", "Panasonic.rw2", "SigmaDP2.x3f"}) {
        const std::string file = (dir / name).string();
        if (!std::filesystem::exists(file)) continue;
        for (bool thumbnail : {false, true}) {
            TRovodErIO io;
            io.Params().SetGetThumbnail(thumbnail);
            io.LoadFromFile(file);
        }
        TRovodErIO params;
        params.ParamsFromFile(file);
        EXPECT_EQ(params.Params().FileType, IEPluginCameraRawType) << name;
    }
}

} // namespace
