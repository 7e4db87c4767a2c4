// The built-in camera-raw codec (file type 20), as a library user without the program's plug-in
// meets it: detection by content, full and half-size decodes, 48-bit output, the white point of the
// output curve, the embedded preview, progress and refusal of other data.
#include "imaging/codecs/camraw/rawreader.h"

#include "common/decimalcommalocale.h"
#include "corpusfiles.h"
#include "dngfixture.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/ielibrary.h"
#include "imaging/io/iedetect.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ieio.h"
#include "imaging/io/ieplugins.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/streams.h"
#include "tempfolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using namespace imaging;

namespace {

class BuiltInRawTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        IELibraryStartup();
    }
    void TearDown() override {
        IELibraryShutdown();
        TempFolderTest::TearDown();
    }
    std::string Put(const std::string& Name, const std::string& Bytes) {
        std::ofstream(fFolder + Name, std::ios::binary) << Bytes;
        return fFolder + Name;
    }
    static platform::TMemoryStream StreamOf(const std::string& Bytes) {
        return platform::TMemoryStream(std::vector<uint8_t>(Bytes.begin(), Bytes.end()));
    }
};

TEST_F(BuiltInRawTest, DetectsRawContentAtAnyPositionAndKeepsThePosition) {
    const std::string dng = dngfixture::MakeDNG(64, 48, 1);
    platform::TMemoryStream inside = StreamOf("12345" + dng);
    inside.SetPosition(5);
    EXPECT_TRUE(IsRAW(inside));
    EXPECT_EQ(inside.GetPosition(), 5);
    platform::TMemoryStream plain = StreamOf(dng);
    EXPECT_EQ(IEDetectStreamFormat(plain), ieftRAW);
    platform::TMemoryStream other = StreamOf(std::string(4000, 'x'));
    EXPECT_FALSE(IsRAW(other));
    EXPECT_EQ(other.GetPosition(), 0);
    EXPECT_EQ(IEDetectFileFormat(Put("photo.nef", dng), true), ieftRAW);
}

TEST_F(BuiltInRawTest, ReadsTheSensorPictureLessItsBorder) {
    const std::string file = Put("photo.nef", dngfixture::MakeDNG(64, 48, 1));
    TRovodErIO io;
    std::vector<int32_t> progress;
    io.OnProgress = [&](void*, int32_t per) { progress.push_back(per); };
    ASSERT_TRUE(io.LoadFromFile(file));
    TIEBitmap& b = *io.GetIEBitmap();
    EXPECT_EQ(b.GetWidth(), 62);
    EXPECT_EQ(b.GetHeight(), 46);
    EXPECT_EQ(b.GetPixelFormat(), TIEPixelFormat::ie24RGB);
    EXPECT_EQ(io.Params().FileType, ieftRAW);
    EXPECT_EQ(io.Params().BitsPerSample, 8);
    EXPECT_EQ(io.Params().SamplesPerPixel, 3);
    EXPECT_EQ(io.Params().ImageCount(), 1);
    ASSERT_GE(progress.size(), 4u);
    EXPECT_EQ(std::vector<int32_t>(progress.begin(), progress.begin() + 4), (std::vector<int32_t>{70, 85, 90, 100}));
    // The sensor pattern brightens to the right and downwards.
    auto level = [&](int x, int y) {
        const TRGB p = b.GetPixels_ie24RGB(x, y);
        return p.r + p.g + p.b;
    };
    EXPECT_LT(level(2, 2), level(58, 2));
    EXPECT_LT(level(2, 2), level(2, 42));

    // The same picture from a stream, found by content.
    std::ifstream in(file, std::ios::binary);
    platform::TMemoryStream stream = StreamOf(std::string((std::istreambuf_iterator<char>(in)), {}));
    TIEBitmap fromStream;
    auto streamIO = TRovodErIO::CreateFromBitmap(&fromStream);
    ASSERT_TRUE(streamIO->LoadFromStream(stream));
    EXPECT_EQ(fromStream.GetWidth(), 62);
    EXPECT_EQ(fromStream.GetPixels_ie24RGB(30, 20), b.GetPixels_ie24RGB(30, 20));
}

TEST_F(BuiltInRawTest, ParametersOnlyGiveTheSizeAndCamera) {
    const std::string file = Put("params.nef", dngfixture::MakeDNG(64, 48, 8));
    TRovodErIO io;
    io.ParamsFromFile(file);
    EXPECT_EQ(io.Params().FileType, ieftRAW);
    EXPECT_EQ(io.Params().Width, 62);
    EXPECT_EQ(io.Params().Height, 46);
    EXPECT_EQ(io.Params().RAW_Camera, "Glimmer Test Camera ");  // make, model, second model
    EXPECT_EQ(io.Params().EXIF_Make, "Glimmer");
}

TEST_F(BuiltInRawTest, HalfSizeAndWideOutput) {
    const std::string file = Put("half.nef", dngfixture::MakeDNG(64, 48, 1));
    TRovodErIO half;
    half.Params().RAW_HalfSize = true;
    ASSERT_TRUE(half.LoadFromFile(file));
    EXPECT_EQ(half.GetIEBitmap()->GetWidth(), 32);  // no border taken from a picture not demosaiced
    EXPECT_EQ(half.GetIEBitmap()->GetHeight(), 24);

    TRovodErIO narrow, wide;
    wide.Params().IsNativePixelFormat = true;
    ASSERT_TRUE(narrow.LoadFromFile(file));
    ASSERT_TRUE(wide.LoadFromFile(file));
    ASSERT_EQ(wide.GetIEBitmap()->GetPixelFormat(), TIEPixelFormat::ie48RGB);
    ASSERT_EQ(wide.GetIEBitmap()->GetWidth(), 62);
    EXPECT_EQ(wide.Params().BitsPerSample, 16);
    int worst = 0;
    for (int y = 0; y < 46; ++y)
        for (int x = 0; x < 62; ++x) {
            const TRGB48 w = wide.GetIEBitmap()->GetPixels_ie48RGB(x, y);
            const TRGB n = narrow.GetIEBitmap()->GetPixels_ie24RGB(x, y);
            worst = std::max({worst, std::abs(w.r * 255 / 65535 - n.r), std::abs(w.g * 255 / 65535 - n.g),
                              std::abs(w.b * 255 / 65535 - n.b)});
        }
    EXPECT_LE(worst, 1);
}

// White is the brightness that only 1 % of the pixels exceed: such a pixel comes out at 221 (the
// curve's 442 / 2) in the root mean square of its channels, brighter ones above, few of them.
TEST_F(BuiltInRawTest, WhitePointIsThe99thPercentileOfBrightness) {
    const std::string file = Put("white.nef", dngfixture::MakeDNG(64, 48, 1));
    TRovodErIO io;
    ASSERT_TRUE(io.LoadFromFile(file));
    TIEBitmap& b = *io.GetIEBitmap();
    int above = 0, near = 0;
    for (int y = 0; y < b.GetHeight(); ++y)
        for (int x = 0; x < b.GetWidth(); ++x) {
            const TRGB p = b.GetPixels_ie24RGB(x, y);
            const double rms = std::sqrt((p.r * p.r + p.g * p.g + p.b * p.b) / 3.0);
            if (rms > 223) ++above;
            if (rms > 210) ++near;
        }
    const int n = b.GetWidth() * b.GetHeight();
    EXPECT_LE(above, n / 100 + 1);
    EXPECT_GT(near, n / 100);

    TRovodErIO brighter;
    brighter.Params().RAW_Bright = 2.0;
    ASSERT_TRUE(brighter.LoadFromFile(file));
    const TRGB a = b.GetPixels_ie24RGB(10, 10), c = brighter.GetIEBitmap()->GetPixels_ie24RGB(10, 10);
    EXPECT_NEAR(c.g, std::min(255, 2 * a.g), 2);
}

TEST_F(BuiltInRawTest, ExifThumbnailIsTheEmbeddedPreviewWithoutDecoding) {
    const std::string file = Put("preview.nef", dngfixture::MakeDNG(64, 48, 1, 16, 12));
    TRovodErIO io;
    std::vector<int32_t> progress;
    io.OnProgress = [&](void*, int32_t per) { progress.push_back(per); };
    io.Params().RAW_GetExifThumbnail = true;
    ASSERT_TRUE(io.LoadFromFile(file));
    EXPECT_EQ(io.GetIEBitmap()->GetWidth(), 16);
    EXPECT_EQ(io.GetIEBitmap()->GetHeight(), 12);
    EXPECT_EQ(io.GetIEBitmap()->GetPixels_ie24RGB(3, 5), (TRGB{5, 43, 200}));
    EXPECT_EQ(std::find(progress.begin(), progress.end(), 70), progress.end());
}

TEST_F(BuiltInRawTest, OtherDataIsRefusedAndTheBitmapKept) {
    platform::TMemoryStream stream = StreamOf(std::string(3000, '\x11'));
    TIEBitmap bitmap(5, 4, TIEPixelFormat::ie24RGB);
    TIOParamsVals params;
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    ReadRAWStream(stream, &bitmap, params, progress, false);
    EXPECT_TRUE(aborting);
    EXPECT_EQ(bitmap.GetWidth(), 5);
    EXPECT_EQ(bitmap.GetHeight(), 4);
}

// LibRaw reads numbers of the file with the C library: the same pixels under a decimal comma.
TEST_F(BuiltInRawTest, DecodesTheSameInEveryLocale) {
    const std::string file = Put("locale.nef", dngfixture::MakeDNG(32, 32, 1));
    auto decode = [&] {
        TRovodErIO io;
        io.Params().RAW_Gamma = 0.45;
        io.Params().RAW_RedScale = 1.5;
        EXPECT_TRUE(io.LoadFromFile(file));
        std::vector<TRGB> pixels;
        for (int y = 0; y < io.GetIEBitmap()->GetHeight(); ++y)
            for (int x = 0; x < io.GetIEBitmap()->GetWidth(); ++x) pixels.push_back(io.GetIEBitmap()->GetPixels_ie24RGB(x, y));
        return pixels;
    };
    const std::vector<TRGB> classic = decode();
    const testing_locale::TDecimalCommaLocale comma;
    ASSERT_TRUE(comma.Active()) << comma.Missing();
    EXPECT_EQ(decode(), classic);
}

// The sum of red against the sum of blue in a 48-bit decode.
double RedToBlue(TIEBitmap& Bitmap) {
    double r = 0, b = 0;
    for (int y = 0; y < Bitmap.GetHeight(); ++y)
        for (int x = 0; x < Bitmap.GetWidth(); ++x) {
            const TRGB48 p = Bitmap.GetPixels_ie48RGB(x, y);
            r += p.r;
            b += p.b;
        }
    return r / std::max(b, 1.0);
}

// Each white-balance scale weighs its own channel: red against blue rises far with the red scale
// (about three times), falls far with the blue scale, and moves much less with both (the output
// colour space mixes the camera's channels).
TEST_F(BuiltInRawTest, RedAndBlueScalesEachWeighTheirOwnChannel) {
    const std::string file = Put("balance.nef", dngfixture::MakeDNG(32, 32, 1, 0, 0, true));
    auto decode = [&](double Red, double Blue) {
        TRovodErIO io;
        io.Params().RAW_RedScale = Red;
        io.Params().RAW_BlueScale = Blue;
        io.Params().IsNativePixelFormat = true;
        EXPECT_TRUE(io.LoadFromFile(file));
        return RedToBlue(*io.GetIEBitmap());
    };
    const double plain = decode(1.0, 1.0);
    ASSERT_GT(plain, 0.2);
    ASSERT_LT(plain, 5.0);
    const struct {
        const char* name;
        double red, blue;
        double low, high;  // bounds of red to blue against the plain decode
    } cases[] = {
        {"red scale 2", 2.0, 1.0, 2.0, 1e9},
        {"blue scale 2", 1.0, 2.0, 0.0, 0.5},
        {"both 2", 2.0, 2.0, 0.7, 2.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const double ratio = decode(c.red, c.blue) / plain;
        EXPECT_GT(ratio, c.low);
        EXPECT_LT(ratio, c.high);
    }
}

// A TIFF with a small first image, sub-images and the TIFF/EP tag: a camera's layout, but no raw
// file the decoder takes. The sub-image is a larger RGB picture.
std::string TiffEPWithSubImages() {
    std::string file = "II";
    dngfixture::TTiffBuilder::put16(file, 42);
    dngfixture::TTiffBuilder::put32(file, 0);
    const uint32_t firstAt = static_cast<uint32_t>(file.size());
    for (int i = 0; i < 100 * 100; ++i) file += {char(200), char(i % 100), char(i / 100)};
    const uint32_t subAt = static_cast<uint32_t>(file.size());
    file += std::string(size_t{240} * 160 * 3, '\x40');
    auto rgb = [](dngfixture::TTiffBuilder& Ifd, uint32_t W, uint32_t H) {
        Ifd.Long(256, {W});
        Ifd.Long(257, {H});
        Ifd.Short(258, {8, 8, 8});
        Ifd.Short(259, {1});
        Ifd.Short(262, {2});
        Ifd.Short(277, {3});
        Ifd.Long(278, {H});
        Ifd.Long(279, {W * H * 3});
    };
    dngfixture::TTiffBuilder sub;
    sub.Long(254, {0});
    rgb(sub, 240, 160);
    const uint32_t subIfd = sub.Write(file, subAt);
    dngfixture::TTiffBuilder first;
    first.Long(254, {1});
    rgb(first, 100, 100);
    first.Long(330, {subIfd});
    first.Bytes(37398, {1, 0, 0, 0});
    const uint32_t firstIfd = first.Write(file, firstAt);
    file.replace(4, 4, std::string{char(firstIfd), char(firstIfd >> 8), char(firstIfd >> 16), char(firstIfd >> 24)});
    return file;
}

// A plain 8-bit RGB TIFF of 20 x 10 pixels, (x * 10, y * 20, 99) each.
std::string PlainTiff() {
    std::string file = "II";
    dngfixture::TTiffBuilder::put16(file, 42);
    dngfixture::TTiffBuilder::put32(file, 0);
    const uint32_t stripAt = static_cast<uint32_t>(file.size());
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) file += {char(x * 10), char(y * 20), char(99)};
    dngfixture::TTiffBuilder ifd;
    ifd.Long(256, {20});
    ifd.Long(257, {10});
    ifd.Short(258, {8, 8, 8});
    ifd.Short(259, {1});
    ifd.Short(262, {2});
    ifd.Short(277, {3});
    ifd.Long(278, {10});
    ifd.Long(279, {600});
    const uint32_t at = ifd.Write(file, stripAt);
    file.replace(4, 4, std::string{char(at), char(at >> 8), char(at >> 16), char(at >> 24)});
    return file;
}

// Random bytes as long as a headerless sensor dump the decoder names by the file's length alone.
std::string SensorDumpSized() {
    std::mt19937 random(62);
    std::string bytes(4771840, '\0');
    for (char& c : bytes) c = static_cast<char>(random() >> 24);
    return bytes;
}

std::string ReadAll(const std::string& File) {
    std::ifstream in(File, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// What the content says, what the file's name adds, and how the file loads by its name and by the
// detected type: a camera's TIFF layout that the raw decoder does not take stays a TIFF, bytes are
// not camera raw for their length, a TIFF named as camera raw loads as the TIFF it is, and raw
// files named with any camera-raw extension load as camera raw.
TEST_F(BuiltInRawTest, DetectionAndLoadsAroundCameraRaw) {
    struct Case {
        std::string name, bytes;
        int32_t byContent, byName;  // IEDetectStreamFormat, IEDetectFileFormat (without verifying)
        int32_t loaded;             // Params.FileType after LoadFromFile (0: the load fails; -1: not asked)
    };
    std::vector<Case> cases = {
        {"tiffep.tif", TiffEPWithSubImages(), ieftTIFF, ieftTIFF, ieftTIFF},
        {"tiffep.nef", TiffEPWithSubImages(), ieftTIFF, ieftRAW, ieftTIFF},
        {"plain.nef", PlainTiff(), ieftTIFF, ieftRAW, ieftTIFF},
        {"dump.bin", SensorDumpSized(), 0, 0, 0},
        {"fixture.dng", dngfixture::MakeDNG(64, 48, 1), ieftRAW, ieftRAW, ieftRAW},
    };
    // Samples of real cameras, 6 and 12 KB of metadata without their sensor data: detected as camera
    // raw, and their loads fail (a picture of one colour would be none of theirs).
    const std::filesystem::path samples = std::filesystem::path(GLIMMER_CORPUS_DIR) / "metadata-samples";
    for (const char* name : {"Nikon.nef", "Panasonic.rw2"}) {
        if (!std::filesystem::exists(samples / name)) continue;
        cases.push_back({name, ReadAll((samples / name).string()), ieftRAW, ieftRAW, -1});
        TRovodErIO io;
        EXPECT_FALSE(io.LoadFromFile((samples / name).string())) << name;
        EXPECT_TRUE(io.GetAborting()) << name;
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = Put(c.name, c.bytes);
        platform::TMemoryStream stream = StreamOf(c.bytes);
        EXPECT_EQ(IEDetectStreamFormat(stream), c.byContent);
        EXPECT_EQ(IEDetectFileFormat(file, false), c.byName);
        if (c.loaded < 0) continue;
        TRovodErIO io;
        EXPECT_EQ(io.LoadFromFile(file), c.loaded != 0);
        EXPECT_EQ(io.Params().FileType, c.loaded);
        TRovodErIO automatic;
        EXPECT_EQ(automatic.LoadFromFileAuto(file), c.loaded != 0);
        EXPECT_EQ(automatic.Params().FileType, c.loaded);
        if (c.loaded == ieftTIFF) {
            TIEBitmap& b = *io.GetIEBitmap();
            EXPECT_EQ(b.GetWidth(), c.name.starts_with("plain") ? 20 : 100);
        }
    }
    // The plain TIFF named as camera raw is the TIFF's own picture, from a file and from a stream.
    TRovodErIO io;
    ASSERT_TRUE(io.LoadFromFile(Put("picture.cr2", PlainTiff())));
    EXPECT_EQ(io.GetIEBitmap()->GetPixels_ie24RGB(7, 3), (TRGB{99, 60, 70}));
    platform::TMemoryStream stream = StreamOf(PlainTiff());
    ASSERT_TRUE(io.LoadFromStreamRAW(stream));
    EXPECT_EQ(io.Params().FileType, ieftTIFF);
    EXPECT_EQ(io.GetIEBitmap()->GetPixels_ie24RGB(7, 3), (TRGB{99, 60, 70}));

    // A file named as camera raw is still handed to the decoder, which names the dump by its length.
    platform::TMemoryStream dump = StreamOf(SensorDumpSized());
    EXPECT_FALSE(IsRAW(dump));
    EXPECT_TRUE(RAWDecoderTakes(dump));
}

// Every raw file of the corpus (and a DNG of the fixture) that the program's plug-in loads, the
// built-in reader loads too, over the same decoder: the same picture less the built-in reader's
// border of one pixel (or the same size when neither demosaics), not turned. The corpus's raw files
// are metadata samples without sensor data, which neither loads.
TEST_F(BuiltInRawTest, LoadsEveryCorpusRawFileThePlugInLoads) {
    std::vector<std::string> files = imaging_test::CorpusFiles(
        {".crw", ".cr2", ".nef", ".raf", ".rw2", ".x3f", ".iiq", ".dng", ".orf", ".arw", ".pef"});
    if (files.empty()) GTEST_SKIP() << "no corpus";
    files.push_back(Put("fixture.dng", dngfixture::MakeDNG(64, 48, 1)));
    struct TResult {
        bool loaded = false;
        int width = 0, height = 0;
    };
    std::vector<TResult> builtIn;
    for (const std::string& file : files) {
        TRovodErIO io;
        builtIn.push_back({io.LoadFromFile(file), io.GetIEBitmap()->GetWidth(), io.GetIEBitmap()->GetHeight()});
        if (builtIn.back().loaded) EXPECT_EQ(io.Params().FileType, ieftRAW) << file;
    }
    IEFormatRegistryRemove(ieftRAW);
    std::string error;
    ASSERT_EQ(IERegisterIOPlugin(GLIMMER_CAMRAW_PLUGIN, &error), IEPluginCameraRawType) << error;
    int loadedByPlugIn = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i]);
        TRovodErIO io;
        if (!io.LoadFromFile(files[i])) continue;
        ++loadedByPlugIn;
        EXPECT_TRUE(builtIn[i].loaded);
        // The plug-in turns the picture upright; the built-in reader leaves it as stored.
        const int w = io.GetIEBitmap()->GetWidth(), h = io.GetIEBitmap()->GetHeight();
        const bool same = builtIn[i].width == w && builtIn[i].height == h;
        const bool border = builtIn[i].width + 2 == w && builtIn[i].height + 2 == h;
        const bool turned = builtIn[i].width + 2 == h && builtIn[i].height + 2 == w;
        EXPECT_TRUE(same || border || turned) << builtIn[i].width << " x " << builtIn[i].height << " against " << w
                                              << " x " << h;
    }
    IEUnloadIOPlugins();
    EXPECT_GT(loadedByPlugIn, 0);
}

} // namespace
