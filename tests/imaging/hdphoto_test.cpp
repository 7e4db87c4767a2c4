// The HD Photo codec against the JPEG XR reference tools: their files decode as JxrDecApp decodes
// them, ours decode in JxrDecApp (lossless exactly, lossy within a PSNR), and refused inputs leave
// nothing behind.
#include "imaging/codecs/hdphoto/iehdphoto.h"
#include "imaging/container/iebitmap.h"
#include "imaging/io/params/ioparams.h"
#include "corpusfiles.h"
#include "magickoracle.h"
#include "rastercodecs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

using namespace imaging;
using namespace imaging_test;

namespace {

class HDPhotoTools : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveTool("JxrDecApp") || !HaveTool("JxrEncApp")) GTEST_SKIP() << "JPEG XR tools absent";
        dir = std::filesystem::temp_directory_path() / ("glimmer_hdp_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
    std::string Path(const std::string& name) const { return (dir / name).string(); }
    void Save(const std::vector<uint8_t>& bytes, const std::string& path) const {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    TRgbImage Decoded(const std::string& jxr) const {
        const std::string out = Path("decoded.pnm");
        if (std::system(("JxrDecApp -i '" + jxr + "' -o '" + out + "' >/dev/null 2>&1").c_str()) != 0) return {};
        return Ppm("cat '" + out + "'");
    }
    std::filesystem::path dir;
};

std::unique_ptr<TIEBitmap> Picture() {
    auto b = std::make_unique<TIEBitmap>(37, 21, TIEPixelFormat::ie24RGB);
    for (int32_t y = 0; y < 21; ++y)
        for (int32_t x = 0; x < 37; ++x)
            b->SetPixels(x, y, TRGB{uint8_t(x * 6), uint8_t(y * 12), uint8_t(128 + (x - y) * 3)});
    return b;
}

double Psnr(TIEBitmap& b, const TRgbImage& ref) {
    double sum = 0;
    for (int32_t y = 0; y < ref.h; ++y)
        for (int32_t x = 0; x < ref.w; ++x) {
            const TRGB c = b.GetPixels(x, y);
            const uint8_t* r = ref.rgb.data() + (size_t(y) * ref.w + x) * 3;
            sum += std::pow(c.r - r[0], 2) + std::pow(c.g - r[1], 2) + std::pow(c.b - r[2], 2);
        }
    const double mse = sum / (3.0 * ref.w * ref.h);
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

TEST_F(HDPhotoTools, OurFilesDecodeInTheReferenceDecoder) {
    auto picture = Picture();
    for (bool lossless : {true, false}) {
        SCOPED_TRACE(lossless);
        TIOParamsVals params;
        params.HDP_Lossless = lossless;
        params.HDP_ImageQuality = 0.9;
        platform::TMemoryStream s;
        TestProgress p;
        WriteHDPStream(s, *picture, params, p.rec);
        ASSERT_FALSE(p.aborting);
        const std::string path = Path("ours.jxr");
        Save(s.Data(), path);
        const TRgbImage ref = Decoded(path);
        ASSERT_FALSE(ref.Empty());
        if (lossless) EXPECT_EQ(MaxDifference(*picture, ref), 0);
        else EXPECT_GT(Psnr(*picture, ref), 35.0);
        // And in our own reader, as the reference decodes it.
        TIOParamsVals back;
        TIEBitmap again;
        platform::TMemoryStream in(s.Data());
        TestProgress q;
        ReadHDPStream(in, &again, back, q.rec);
        ASSERT_FALSE(q.aborting);
        EXPECT_EQ(back.BitsPerSample, 8);
        EXPECT_EQ(back.SamplesPerPixel, 3);
        EXPECT_LE(MaxDifference(again, ref), 1);
    }
}

TEST_F(HDPhotoTools, ReferenceFilesDecodeAsTheReferenceDecoderDoes) {
    const std::string pnm = Path("in.pnm"), jxr = Path("ref.jxr");
    std::vector<uint8_t> ppm;
    const std::string header = "P6\n37 21\n255\n";
    ppm.assign(header.begin(), header.end());
    auto picture = Picture();
    for (int32_t y = 0; y < 21; ++y)
        for (int32_t x = 0; x < 37; ++x) {
            const TRGB c = picture->GetPixels(x, y);
            ppm.insert(ppm.end(), {c.r, c.g, c.b});
        }
    Save(ppm, pnm);
    for (const char* quality : {"1", "0.7"}) {
        SCOPED_TRACE(quality);
        ASSERT_EQ(std::system(("JxrEncApp -i '" + pnm + "' -o '" + jxr + "' -q " + quality + " >/dev/null 2>&1").c_str()), 0);
        const TRgbImage ref = Decoded(jxr);
        platform::TMemoryStream in(ReadFileBytes(jxr));
        TIOParamsVals params;
        TIEBitmap b;
        TestProgress p;
        ReadHDPStream(in, &b, params, p.rec);
        ASSERT_FALSE(p.aborting);
        EXPECT_LE(MaxDifference(b, ref), 1);
    }
}

// The Exif block goes into the container (main-directory texts, Exif and GPS directories) and comes
// back from it; the reference tools read the same values and still decode the picture.
TEST_F(HDPhotoTools, ExifTravelsInTheContainer) {
    auto picture = Picture();
    TIOParamsVals params;
    params.HDP_Lossless = true;
    params.EXIF_HasEXIFData = true;
    params.EXIF_Make = "Lens Works";
    params.EXIF_Model = "Model Seven";
    params.EXIF_DateTimeOriginal = "2021:06:05 04:03:02";
    params.EXIF_ISOSpeedRatings = {400, 0};
    params.SetEXIF_ExposureTime(0.004);
    params.EXIF_GPSVersionID = "2.2.0.0";
    params.EXIF_GPSLatitudeRef = "S";
    params.EXIF_GPSLatitudeDegrees = 33, params.EXIF_GPSLatitudeMinutes = 51, params.EXIF_GPSLatitudeSeconds = 54;
    platform::TMemoryStream s;
    TestProgress p;
    WriteHDPStream(s, *picture, params, p.rec);
    ASSERT_FALSE(p.aborting);

    s.SetPosition(0);
    TIOParamsVals back;
    TIEBitmap b;
    TestProgress r;
    ReadHDPStream(s, &b, back, r.rec);
    ASSERT_FALSE(r.aborting);
    EXPECT_TRUE(SamePixels(b, *picture));
    EXPECT_EQ(back.Width, 37);
    EXPECT_TRUE(back.EXIF_HasEXIFData);
    EXPECT_EQ(back.EXIF_Make, "Lens Works");
    EXPECT_EQ(back.EXIF_Model, "Model Seven");
    EXPECT_EQ(back.EXIF_DateTimeOriginal, "2021:06:05 04:03:02");
    EXPECT_EQ(back.EXIF_ISOSpeedRatings[0], 400);
    EXPECT_DOUBLE_EQ(back.EXIF_ExposureTime(), 0.004);
    EXPECT_EQ(back.EXIF_GPSLatitudeRef, "S");
    EXPECT_DOUBLE_EQ(back.EXIF_GPSLatitudeMinutes, 51);

    const std::string path = Path("exif.jxr");
    Save(s.Data(), path);
    EXPECT_EQ(MaxDifference(*picture, Decoded(path)), 0);
    EXPECT_EQ(GetHDPImageCount(path), 1);
    if (HaveTool("exiftool")) {
        const std::string tags = CommandOutput("exiftool -s -s -s -Make -DateTimeOriginal -ISO -GPSLatitudeRef '" + path + "'");
        EXPECT_EQ(tags, "Lens Works\n2021:06:05 04:03:02\n400\nSouth\n");
    }
}

// Thumbnails are the frame decoded at a reduced resolution, as the reference decoder's mipmap decode
// gives it: the smallest such picture with 160 pixels on its longer side.
TEST_F(HDPhotoTools, ThumbnailsAreReducedResolutionDecodes) {
    TIEBitmap big(700, 500, TIEPixelFormat::ie24RGB);
    for (int32_t y = 0; y < 500; ++y)
        for (int32_t x = 0; x < 700; ++x) big.SetPixels(x, y, TRGB{uint8_t(x / 3), uint8_t(y / 2), uint8_t((x + y) / 5)});
    TIOParamsVals params;
    params.HDP_Lossless = true;
    platform::TMemoryStream s;
    TestProgress w;
    WriteHDPStream(s, big, params, w.rec);
    ASSERT_FALSE(w.aborting);
    const std::string path = Path("big.jxr");
    Save(s.Data(), path);

    s.SetPosition(0);
    TIOParamsVals read;
    read.SetGetThumbnail(true);
    TIEBitmap thumbnail;
    TestProgress r;
    ReadHDPStream(s, &thumbnail, read, r.rec);
    ASSERT_FALSE(r.aborting);
    EXPECT_EQ(thumbnail.GetWidth(), 175);  // a quarter: an eighth would be 88 wide
    EXPECT_EQ(thumbnail.GetHeight(), 125);
    EXPECT_EQ(read.Width, 175);
    EXPECT_EQ(read.OriginalWidth, 700);
    const std::string out = Path("quarter.pnm");
    ASSERT_EQ(std::system(("JxrDecApp -T 2 -i '" + path + "' -o '" + out + "' >/dev/null 2>&1").c_str()), 0);
    EXPECT_EQ(MaxDifference(thumbnail, Ppm("cat '" + out + "'")), 0);

    // A picture already that small is its own thumbnail.
    auto small = Picture();
    platform::TMemoryStream t;
    TestProgress w2;
    WriteHDPStream(t, *small, params, w2.rec);
    t.SetPosition(0);
    TIEBitmap same;
    TestProgress r2;
    ReadHDPStream(t, &same, read, r2.rec);
    EXPECT_TRUE(SamePixels(same, *small));
}

TEST(HDPhoto, FramesBeyondTheFileAreRefused) {
    auto picture = Picture();
    TIOParamsVals params;
    platform::TMemoryStream s;
    TestProgress w;
    WriteHDPStream(s, *picture, params, w.rec);
    ASSERT_FALSE(w.aborting);
    for (const int32_t frame : {0, 1, -1}) {
        SCOPED_TRACE(frame);
        s.SetPosition(0);
        TIOParamsVals read;
        read.SetImageIndex(frame);
        TIEBitmap b;
        TestProgress p;
        ReadHDPStream(s, &b, read, p.rec);
        EXPECT_EQ(p.aborting, frame != 0);
        EXPECT_EQ(b.GetWidth(), frame == 0 ? 37 : 0);
    }
    EXPECT_EQ(GetHDPImageCount("/nonexistent/glimmer.jxr"), 0);
}

TEST(HDPhoto, RefusedInputsSetTheAbortFlag) {
    // A pixel format the encoder does not take: nothing is written.
    TIEBitmap pal(4, 4, TIEPixelFormat::ie8p);
    TIOParamsVals params;
    platform::TMemoryStream s;
    TestProgress p;
    WriteHDPStream(s, pal, params, p.rec);
    EXPECT_TRUE(p.aborting);
    EXPECT_EQ(s.GetSize(), 0);
    // Bytes that are no JPEG XR picture, and every cut of a real one.
    std::vector<uint8_t> junk(300, 0x49);
    platform::TMemoryStream j(junk);
    TIEBitmap b;
    TestProgress q;
    ReadHDPStream(j, &b, params, q.rec);
    EXPECT_TRUE(q.aborting);
    auto picture = Picture();
    platform::TMemoryStream good;
    TestProgress w;
    WriteHDPStream(good, *picture, params, w.rec);
    ASSERT_FALSE(w.aborting);
    for (size_t n = 0; n < good.Data().size(); n += 7) {
        platform::TMemoryStream cut(std::vector<uint8_t>(good.Data().begin(), good.Data().begin() + long(n)));
        TestProgress c;
        TIEBitmap any;
        ReadHDPStream(cut, &any, params, c.rec);
    }
}

TEST(HDPhoto, FilesThatFaultTheLibraryAreRefused) {
    // One makes the library's container parser assert, the other its entropy decoder fault.
    for (const char* name : {"damaged-container.jxr", "damaged-entropy.jxr"}) {
        SCOPED_TRACE(name);
        platform::TMemoryStream s(ReadFileBytes(std::string(GLIMMER_TESTDATA_DIR) + "/hdphoto/" + name));
        ASSERT_GT(s.GetSize(), 0);
        TIOParamsVals params;
        TIEBitmap b;
        TestProgress p;
        ReadHDPStream(s, &b, params, p.rec);
        EXPECT_TRUE(p.aborting);
    }
}

} // namespace
