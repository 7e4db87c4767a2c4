// The built-in camera-raw codec (file type 20), as a library user without the program's plug-in
// meets it: detection by content, full and half-size decodes, 48-bit output, the white point of the
// output curve, the embedded preview, progress and refusal of other data.
#include "imaging/codecs/camraw/rawreader.h"

#include "common/decimalcommalocale.h"
#include "dngfixture.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/ielibrary.h"
#include "imaging/io/iedetect.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ieio.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/streams.h"
#include "tempfolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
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

} // namespace
