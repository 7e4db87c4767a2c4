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

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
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

// The file our writer makes of B losslessly; empty when it refuses.
std::vector<uint8_t> Lossless(TIEBitmap& B) {
    platform::TMemoryStream s;
    TIOParamsVals params;
    params.HDP_Lossless = true;
    TestProgress w;
    WriteHDPStream(s, B, params, w.rec);
    return w.aborting ? std::vector<uint8_t>{} : s.Data();
}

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

// An uncompressed TIFF of Width x Height pixels with Samples samples of Bits bits each, the last one
// alpha when Alpha: unsigned integers (format 1), signed fixed point with 13 or 24 fraction bits (2) or
// floats (3, half floats at 16 bits). The samples run over ramps in both directions.
void WriteTiff(const std::string& path, uint16_t Width, uint16_t Height, uint16_t Samples, uint16_t Bits, uint16_t Format,
               uint16_t Photometric, bool Alpha) {
    std::vector<uint8_t> data;
    const auto put = [&](uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) data.push_back(uint8_t(v >> (8 * i)));
    };
    for (uint32_t y = 0; y < Height; ++y)
        for (uint32_t x = 0; x < Width; ++x)
            for (uint32_t c = 0; c < Samples; ++c) {
                const double t = c == 0   ? double(x) / (Width - 1)
                                 : c == 1 ? double(y) / (Height - 1)
                                          : double((x * 7 + y * 3 + c * 11) % 64) / 63;
                if (Format == 3 && Bits == 32) {
                    const float f = float(t);
                    uint32_t u;
                    std::memcpy(&u, &f, 4);
                    put(u, 4);
                } else if (Format == 3) {
                    // Half float: t in [0, 1], the few values below its normal range taken as 0.
                    int e = t == 0 ? 0 : int(std::floor(std::log2(t)));
                    long m = std::lround((t / std::ldexp(1.0, e) - 1) * 1024);
                    if (m == 1024) m = 0, ++e;
                    put(t < 1.0 / 16384 ? 0 : uint32_t((e + 15) << 10) | uint32_t(m), 2);
                } else if (Format == 2) {
                    put(uint64_t(std::lround(t * (Bits == 16 ? 8192 : 16777216))), Bits / 8);
                } else {
                    put(uint64_t(std::lround(t * ((1u << Bits) - 1))), Bits / 8);
                }
            }
    std::vector<std::array<uint32_t, 3>> entries = {{256, 3, Width}, {257, 3, Height}, {258, 3, Bits}, {259, 3, 1},
                                                    {262, 3, Photometric}, {273, 4, 0}, {277, 3, Samples},
                                                    {278, 3, Height}, {279, 4, uint32_t(data.size())}, {284, 3, 1}};
    if (Alpha) entries.push_back({338, 3, 2});
    entries.push_back({339, 3, Format});
    // Every sample's bits and format: one value each, more than four bytes from three samples on.
    std::vector<uint8_t> file = {'I', 'I', 42, 0, 8, 0, 0, 0};
    const uint32_t ifdEnd = 8 + 2 + 12 * uint32_t(entries.size()) + 4;
    const uint32_t perSample = Samples > 2 ? 2u * Samples : 0, dataAt = ifdEnd + 2 * perSample;
    Put16(file, uint32_t(entries.size()));
    for (const auto& [tag, type, value] : entries) {
        Put16(file, tag), Put16(file, type);
        const bool list = (tag == 258 || tag == 339) && perSample > 0;
        Put32(file, tag == 258 || tag == 339 ? Samples : 1);
        if (list) Put32(file, ifdEnd + (tag == 258 ? 0 : perSample));
        else if (tag == 273) Put32(file, dataAt);
        else if (type == 3 && (tag == 258 || tag == 339) && Samples == 2) Put16(file, value), Put16(file, value);
        else if (type == 3) Put16(file, value), Put16(file, 0);
        else Put32(file, value);
    }
    Put32(file, 0);
    for (uint16_t v : {Bits, Format})
        for (uint32_t i = 0; perSample > 0 && i < Samples; ++i) Put16(file, v);
    file.insert(file.end(), data.begin(), data.end());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
}

// Width x Height pixels of 32-bit RGBE in a flat (unencoded) Radiance file, over the same ramps as
// WriteTiff's colour samples, in linear light.
void WriteRgbe(const std::string& path, uint16_t Width, uint16_t Height) {
    const std::string header = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(Height) + " +X " + std::to_string(Width) + "\n";
    std::vector<uint8_t> file(header.begin(), header.end());
    for (uint32_t y = 0; y < Height; ++y)
        for (uint32_t x = 0; x < Width; ++x) {
            const double c[3] = {double(x) / (Width - 1), double(y) / (Height - 1), double((x * 7 + y * 3 + 22) % 64) / 63};
            const double v = std::max({c[0], c[1], c[2]});
            int e = 0;
            const double f = v < 1e-32 ? 0 : std::frexp(v, &e) * 256 / v;
            file.insert(file.end(), {uint8_t(c[0] * f), uint8_t(c[1] * f), uint8_t(c[2] * f), uint8_t(v < 1e-32 ? 0 : e + 128)});
        }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
}

// The CMYK samples of a W x H picture (ImageMagick's reading, alpha left out) as the bitmaps turn
// them into RGB.
TRgbImage CmykAsRgb(const std::string& Path, int32_t W, int32_t H) {
    const std::string cmyk = CommandOutput("convert '" + Path + "' -alpha off -depth 8 cmyk:- 2>/dev/null");
    if (cmyk.size() != size_t(W) * H * 4) return {};
    TIEBitmap b(W, H, TIEPixelFormat::ieCMYK);
    for (int32_t y = 0; y < H; ++y) {
        uint8_t* row = b.GetScanLine(y);
        for (size_t i = 0; i < size_t(W) * 4; ++i) row[i] = uint8_t(~uint8_t(cmyk[size_t(y) * W * 4 + i]));  // 255: no ink
    }
    b.ConvertToPixelFormat(TIEPixelFormat::ie24RGB);
    TRgbImage img;
    img.w = W, img.h = H;
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            const TRGB c = b.GetPixels(x, y);
            img.rgb.insert(img.rgb.end(), {c.r, c.g, c.b});
        }
    return img;
}

// The pixel formats the reference encoder writes beyond 8 bits a sample, with alpha, in high dynamic
// range or in CMYK load as 24-bit RGB (grey ones as 8-bit grey), thumbnails as well. Held against:
// the reference decoder's picture in the file's own format (16-bit grey, 48-bit RGB, 8 and 16-bit RGBA, 10-bit RGB, CMYK and alpha),
// narrowed by ImageMagick; for linear light, ImageMagick's sRGB of the colour samples given to the
// encoder (the reference decoder garbles its rows when it converts these).
TEST_F(HDPhotoTools, EveryFormatTheEncoderWritesLoadsAsColour) {
    // Own: the reference decoder's picture in the file's format (48-bit RGB for 10-bit RGB, which
    // ImageMagick does not read), narrowed by ImageMagick; Cmyk: its CMYK samples, converted by the
    // bitmaps (the program's own CMYK colours).
    enum TReference { Own, Cmyk, Linear, Rgbe };
    struct TCase {
        int Code;  // the reference tools' pixel format number
        uint16_t Samples, Bits, Format, Photometric;
        int Alpha;  // the reference tools' alpha mode: 0 none, 2 planar, 3 interleaved
        TReference Reference;
    };
    const TCase cases[] = {
        {3, 1, 16, 1, 1, 0, Own},        // 16-bit grey
        {10, 3, 16, 1, 2, 0, Own},       // 48-bit RGB
        {22, 4, 8, 1, 2, 2, Own},        // 32-bit BGRA
        {23, 4, 16, 1, 2, 2, Own},       // 64-bit RGBA
        {31, 3, 16, 1, 2, 0, Own},       // 32-bit BGR, 10 bits a sample
        {32, 5, 8, 1, 5, 2, Cmyk},       // 40-bit CMYK and alpha, planar
        {32, 5, 8, 1, 5, 3, Cmyk},       // 40-bit CMYK and alpha, interleaved
        {5, 1, 16, 3, 1, 0, Linear},     // 16-bit grey, half float
        {8, 1, 32, 3, 1, 0, Linear},     // 32-bit grey, float
        {11, 3, 16, 2, 2, 0, Linear},    // 48-bit RGB, fixed point
        {12, 3, 16, 3, 2, 0, Linear},    // 48-bit RGB, half float
        {14, 3, 32, 2, 2, 0, Linear},    // 96-bit RGB, fixed point
        {24, 4, 16, 2, 2, 2, Linear},    // 64-bit RGBA, fixed point
        {25, 4, 16, 3, 2, 2, Linear},    // 64-bit RGBA, half float
        {27, 4, 32, 2, 2, 2, Linear},    // 128-bit RGBA, fixed point
        {28, 4, 32, 3, 2, 2, Linear},    // 128-bit RGBA, float
        {16, 3, 0, 0, 2, 0, Rgbe},       // 32-bit RGBE
    };
    const auto jxr = [&](size_t i) { return Path("f" + std::to_string(i) + ".jxr"); };
    const auto load = [&](size_t i, bool thumbnail, TIEBitmap& b) {
        platform::TMemoryStream in(ReadFileBytes(jxr(i)));
        TIOParamsVals params;
        params.SetGetThumbnail(thumbnail);
        TestProgress p;
        ReadHDPStream(in, &b, params, p.rec);
        const bool grey = cases[i].Photometric == 1;
        EXPECT_EQ(params.BitsPerSample, 8);
        EXPECT_EQ(params.SamplesPerPixel, grey ? 1 : 3);
        return !p.aborting && b.GetPixelFormat() == (grey ? TIEPixelFormat::ie8g : TIEPixelFormat::ie24RGB);
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const TCase& c = cases[i];
        SCOPED_TRACE("format " + std::to_string(c.Code) + " alpha " + std::to_string(c.Alpha));
        const std::string in = Path("in" + std::to_string(i) + (c.Reference == Rgbe ? ".hdr" : ".tif"));
        if (c.Reference == Rgbe) WriteRgbe(in, 330, 70);
        else WriteTiff(in, 330, 70, c.Samples, c.Bits, c.Format, c.Photometric, c.Alpha != 0);
        const std::string alpha = c.Alpha != 0 ? " -a " + std::to_string(c.Alpha) : "";
        ASSERT_EQ(std::system(("JxrEncApp -i '" + in + "' -o '" + jxr(i) + "' -c " + std::to_string(c.Code) + alpha +
                               " >/dev/null 2>&1").c_str()),
                  0);
        // The same colour samples as floats, linear light.
        if (c.Reference == Linear)
            WriteTiff(Path("linear" + std::to_string(i) + ".tif"), 330, 70, uint16_t(c.Samples - (c.Alpha != 0)), 32, 3,
                      c.Photometric, false);
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        const TCase& c = cases[i];
        SCOPED_TRACE("format " + std::to_string(c.Code) + " alpha " + std::to_string(c.Alpha));
        TIEBitmap b;
        ASSERT_TRUE(load(i, false, b));
        if (c.Reference == Linear) {
            const char* space = c.Photometric == 1 ? "-set colorspace LinearGray -colorspace Gray" : "-set colorspace RGB -colorspace sRGB";
            EXPECT_LE(MaxDifference(b, Ppm("convert '" + Path("linear" + std::to_string(i) + ".tif") + "' " + space + " -alpha off -depth 8 ppm:- 2>/dev/null")), 1);
        } else if (c.Reference == Rgbe) {
            EXPECT_LE(MaxDifference(b, Ppm("convert '" + Path("in" + std::to_string(i) + ".hdr") + "' -colorspace sRGB -depth 8 ppm:- 2>/dev/null")), 1);
        } else {
            const std::string out = Path("ref.tif");
            const int as = c.Code == 31 ? 10 : c.Code;
            ASSERT_EQ(std::system(("JxrDecApp -i '" + jxr(i) + "' -o '" + out + "' -c " + std::to_string(as) + " >/dev/null 2>&1").c_str()), 0);
            EXPECT_LE(MaxDifference(b, c.Reference == Cmyk ? CmykAsRgb(out, 330, 70) : Magick(out)), 1);
        }
        // A thumbnail (half of each side here) comes the same way.
        TIEBitmap thumbnail;
        ASSERT_TRUE(load(i, true, thumbnail));
        EXPECT_EQ(thumbnail.GetWidth(), 165);
    }
}

// The largest difference of one sample between Thumbnail and Whole reduced by squares of 2^Shift
// pixels each way (cut at the edges), their mean; 256 when the sizes do not fit.
int BoxDifference(TIEBitmap& Whole, TIEBitmap& Thumbnail, int Shift) {
    const int32_t f = 1 << Shift, w = Whole.GetWidth(), h = Whole.GetHeight();
    if (Thumbnail.GetWidth() != (w + f - 1) / f || Thumbnail.GetHeight() != (h + f - 1) / f) return 256;
    int worst = 0;
    for (int32_t y = 0; y < Thumbnail.GetHeight(); ++y)
        for (int32_t x = 0; x < Thumbnail.GetWidth(); ++x) {
            int sum[3] = {}, n = 0;
            for (int32_t v = y * f; v < std::min(h, y * f + f); ++v)
                for (int32_t u = x * f; u < std::min(w, x * f + f); ++u, ++n) {
                    const TRGB c = Whole.GetPixels(u, v);
                    sum[0] += c.r, sum[1] += c.g, sum[2] += c.b;
                }
            const TRGB t = Thumbnail.GetPixels(x, y);
            worst = std::max({worst, std::abs(t.r - (sum[0] + n / 2) / n), std::abs(t.g - (sum[1] + n / 2) / n),
                              std::abs(t.b - (sum[2] + n / 2) / n)});
        }
    return worst;
}

// The largest difference between the mean of a channel of A and of B.
double ToneDifference(TIEBitmap& A, TIEBitmap& B) {
    double mean[2][3] = {};
    TIEBitmap* both[2] = {&A, &B};
    for (int k = 0; k < 2; ++k) {
        for (int32_t y = 0; y < both[k]->GetHeight(); ++y)
            for (int32_t x = 0; x < both[k]->GetWidth(); ++x) {
                const TRGB c = both[k]->GetPixels(x, y);
                mean[k][0] += c.r, mean[k][1] += c.g, mean[k][2] += c.b;
            }
        for (double& m : mean[k]) m /= double(both[k]->GetWidth()) * both[k]->GetHeight();
    }
    return std::max({std::abs(mean[0][0] - mean[1][0]), std::abs(mean[0][1] - mean[1][1]), std::abs(mean[0][2] - mean[1][2])});
}

// Loads a file whole or as a thumbnail; false when refused.
bool LoadHDPhoto(const std::vector<uint8_t>& File, bool Thumbnail, TIEBitmap& B, bool Native = false) {
    platform::TMemoryStream in(File);
    TIOParamsVals params;
    params.SetGetThumbnail(Thumbnail);
    params.IsNativePixelFormat = Native;
    TestProgress p;
    ReadHDPStream(in, &B, params, p.rec);
    return !p.aborting;
}

// A thumbnail is its picture scaled, each pixel the mean of the square it stands for: also that of a
// strip no wider than a macroblock (the library's reduced decode kept a 1-pixel strip's top rows
// unscaled and gave narrow ones values far from their squares), and of RGBE and CMYK with alpha
// (whose reduced decode the library gets tens of levels too bright or too dark).
TEST_F(HDPhotoTools, ThumbnailsAreTheirPicturesScaled) {
    struct TCase {
        const char* Name;
        int32_t Width, Height, ThumbnailWidth, ThumbnailHeight;
        int Shift;
    };
    const TCase cases[] = {
        {"1 x 700", 1, 700, 1, 175, 2},
        {"8 x 2000", 8, 2000, 1, 250, 3},
        {"2000 x 8", 2000, 8, 250, 1, 3},
        {"RGBE", 330, 70, 165, 35, 1},
        {"CMYK and alpha", 330, 70, 165, 35, 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<uint8_t> file;
        if (c.Name[0] == 'R') {
            WriteRgbe(Path("in.hdr"), uint16_t(c.Width), uint16_t(c.Height));
            ASSERT_EQ(std::system(("JxrEncApp -i '" + Path("in.hdr") + "' -o '" + Path("t.jxr") + "' -c 16 >/dev/null 2>&1").c_str()), 0);
            file = ReadFileBytes(Path("t.jxr"));
        } else if (c.Name[0] == 'C') {
            WriteTiff(Path("in.tif"), uint16_t(c.Width), uint16_t(c.Height), 5, 8, 1, 5, true);
            ASSERT_EQ(std::system(("JxrEncApp -i '" + Path("in.tif") + "' -o '" + Path("t.jxr") + "' -c 32 -a 2 >/dev/null 2>&1").c_str()), 0);
            file = ReadFileBytes(Path("t.jxr"));
        } else {
            // Steep ramps across both sides: a value of the wrong rows or the wrong weights shows.
            TIEBitmap strip(c.Width, c.Height, TIEPixelFormat::ie24RGB);
            for (int32_t y = 0; y < c.Height; ++y)
                for (int32_t x = 0; x < c.Width; ++x)
                    strip.SetPixels(x, y, TRGB{uint8_t(x * 255 / std::max(c.Width - 1, 1)), uint8_t(y * 255 / (c.Height - 1)), 90});
            file = Lossless(strip);
        }
        TIEBitmap whole, thumbnail;
        ASSERT_TRUE(LoadHDPhoto(file, false, whole));
        ASSERT_TRUE(LoadHDPhoto(file, true, thumbnail));
        EXPECT_EQ(thumbnail.GetWidth(), c.ThumbnailWidth);
        EXPECT_EQ(thumbnail.GetHeight(), c.ThumbnailHeight);
        EXPECT_LE(ToneDifference(whole, thumbnail), 1.5);
        // CMYK is averaged as ink, before it becomes RGB: its squares' RGB means differ.
        if (c.Name[0] != 'C') {
            EXPECT_LE(BoxDifference(whole, thumbnail, c.Shift), 1);
        }
    }
}

// A container whose pixel format is not the one its code stream decodes to is refused, whole and as
// a thumbnail: the decoder lays its rows by the container's format and wrote before them. Here a
// 64-bit RGBA picture of half floats with an alpha plane, its container saying otherwise.
TEST_F(HDPhotoTools, AContainerMisstatingItsPixelsIsRefused) {
    WriteTiff(Path("rgba.tif"), 330, 70, 4, 16, 3, 2, true);
    ASSERT_EQ(std::system(("JxrEncApp -i '" + Path("rgba.tif") + "' -o '" + Path("rgba.jxr") + "' -c 25 -a 2 >/dev/null 2>&1").c_str()), 0);
    const std::vector<uint8_t> coded = ReadFileBytes(Path("rgba.jxr"));
    // The last byte of the pixel format's identifier (entry 0xBC01, 16 bytes).
    size_t last = 0;
    uint32_t ifd = 0;
    std::memcpy(&ifd, coded.data() + 4, 4);
    for (uint16_t i = 0; i < uint16_t(coded[ifd] | coded[ifd + 1] << 8); ++i) {
        const uint8_t* e = coded.data() + ifd + 2 + 12 * i;
        if ((e[0] | e[1] << 8) == 0xBC01) last = size_t(e[8] | e[9] << 8 | e[10] << 16 | uint32_t(e[11]) << 24) + 15;
    }
    ASSERT_NE(last, 0u);
    ASSERT_EQ(coded[last], 0x3A);
    struct TCase {
        const char* Name;
        uint8_t Format;
    };
    const TCase cases[] = {{"as coded", 0x3A}, {"40-bit CMYK and alpha", 0x2C}, {"8-bit grey", 0x08}, {"24-bit BGR", 0x0C}, {"24-bit RGB", 0x0D}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<uint8_t> file = coded;
        file[last] = c.Format;
        for (const bool thumbnail : {false, true}) {
            TIEBitmap b;
            EXPECT_EQ(LoadHDPhoto(file, thumbnail, b), c.Format == 0x3A) << thumbnail;
        }
    }
}

// 16-bit colour of 5 bits a sample, or 5, 6 and 5, reads as colour as the reference decoder's file
// shows it (the library's own conversion shifts: its white was 248, and at an odd width its rows
// ran past the band).
TEST_F(HDPhotoTools, FiveAndSixBitColourReadsAsColour) {
    const std::string ppm = Path("in.ppm");
    std::vector<uint8_t> bytes;
    const std::string header = "P6\n37 21\n255\n";
    bytes.assign(header.begin(), header.end());
    for (int32_t y = 0; y < 21; ++y)
        for (int32_t x = 0; x < 37; ++x) bytes.insert(bytes.end(), {uint8_t(x * 255 / 36), uint8_t(y * 255 / 20), uint8_t(255 - x * 5)});
    Save(bytes, ppm);
    for (const char* code : {"29", "30"})
        for (const char* quality : {"1", "0.8"}) {
            SCOPED_TRACE(std::string(code) + " quality " + quality);
            const std::string jxr = Path("c.jxr"), bmp = Path("c.bmp");
            ASSERT_EQ(std::system(("JxrEncApp -i '" + ppm + "' -o '" + jxr + "' -c " + code + " -q " + quality + " >/dev/null 2>&1").c_str()), 0);
            ASSERT_EQ(std::system(("JxrDecApp -i '" + jxr + "' -o '" + bmp + "' >/dev/null 2>&1").c_str()), 0);
            TIEBitmap b;
            ASSERT_TRUE(LoadHDPhoto(ReadFileBytes(jxr), false, b));
            EXPECT_EQ(b.GetPixelFormat(), TIEPixelFormat::ie24RGB);
            EXPECT_LE(MaxDifference(b, Magick(bmp)), 1);
            if (quality[0] == '1') {
                const TRGB white = b.GetPixels(36, 20);
                EXPECT_EQ(white.r, 255);
                EXPECT_EQ(white.g, 255);
            }
        }
}

// 8-bit grey is held as grey, one byte a pixel, whichever pixel format is asked for.
TEST_F(HDPhotoTools, GreyIsHeldAsGrey) {
    const std::string pgm = Path("in.pgm"), jxr = Path("g.jxr"), out = Path("g.pgm");
    std::vector<uint8_t> bytes;
    const std::string header = "P5\n70 33\n255\n";
    bytes.assign(header.begin(), header.end());
    for (int32_t y = 0; y < 33; ++y)
        for (int32_t x = 0; x < 70; ++x) bytes.push_back(uint8_t((x * 3 + y * 5) & 255));
    Save(bytes, pgm);
    ASSERT_EQ(std::system(("JxrEncApp -i '" + pgm + "' -o '" + jxr + "' -c 2 >/dev/null 2>&1").c_str()), 0);
    ASSERT_EQ(std::system(("JxrDecApp -i '" + jxr + "' -o '" + out + "' >/dev/null 2>&1").c_str()), 0);
    for (const bool native : {false, true}) {
        SCOPED_TRACE(native);
        TIEBitmap b;
        ASSERT_TRUE(LoadHDPhoto(ReadFileBytes(jxr), false, b, native));
        EXPECT_EQ(b.GetPixelFormat(), TIEPixelFormat::ie8g);
        EXPECT_EQ(MaxDifference(b, Magick(out)), 0);
    }
}

// A black-and-white picture shows as the reference decoder shows it, whichever value of its bits the
// file calls white (the reference encoder's default: 0 is black); ours decode there as we wrote them.
TEST_F(HDPhotoTools, BlackAndWhiteFollowsTheFilesSetting) {
    // A 1-bit TIFF, 0 black: a white disc on black, a black bar across it.
    const std::string tif = Path("bw.tif");
    ASSERT_EQ(std::system(("convert -size 61x33 xc:black -fill white -draw 'circle 30,16 30,2' -fill black "
                           "-draw 'rectangle 5,14 55,18' -alpha off -depth 1 -define tiff:photometric=min-is-black '" + tif + "' 2>/dev/null").c_str()),
              0);
    for (const char* zero : {"0", "1"}) {
        SCOPED_TRACE(std::string("0 = ") + (zero[0] == '0' ? "black" : "white"));
        const std::string file = Path(std::string("bw") + zero + ".jxr"), out = Path("bwref.tif");
        ASSERT_EQ(std::system(("JxrEncApp -i '" + tif + "' -o '" + file + "' -c 1 -b " + zero + " >/dev/null 2>&1").c_str()), 0);
        ASSERT_EQ(std::system(("JxrDecApp -i '" + file + "' -o '" + out + "' >/dev/null 2>&1").c_str()), 0);
        for (const bool native : {true, false}) {
            platform::TMemoryStream in(ReadFileBytes(file));
            TIOParamsVals params;
            params.IsNativePixelFormat = native;
            TIEBitmap b;
            TestProgress p;
            ReadHDPStream(in, &b, params, p.rec);
            ASSERT_FALSE(p.aborting);
            EXPECT_EQ(b.GetPixelFormat(), TIEPixelFormat::ie1g);
            EXPECT_EQ(MaxDifference(b, Magick(out)), 0);
        }
    }
    // Our own: the bitmap's bits as they are.
    TIEBitmap bits(61, 33, TIEPixelFormat::ie1g);
    for (int32_t y = 0; y < 33; ++y)
        for (int32_t x = 0; x < 61; ++x) bits.SetPixels(x, y, (x * x + 3 * y) % 7 < 3 ? TRGB{255, 255, 255} : TRGB{0, 0, 0});
    platform::TMemoryStream s(Lossless(bits));
    ASSERT_GT(s.GetSize(), 0);
    const std::string ours = Path("ours.jxr"), out = Path("oursref.tif");
    Save(s.Data(), ours);
    ASSERT_EQ(std::system(("JxrDecApp -i '" + ours + "' -o '" + out + "' >/dev/null 2>&1").c_str()), 0);
    EXPECT_EQ(MaxDifference(bits, Magick(out)), 0);
    s.SetPosition(0);
    TIEBitmap back;
    TIOParamsVals params;
    TestProgress r;
    ReadHDPStream(s, &back, params, r.rec);
    EXPECT_TRUE(SamePixels(back, bits));
}

// Thin strips (fewer rows than a reduced resolution's factor) give a thumbnail as their whole loads
// give their picture.
TEST_F(HDPhotoTools, ThinStripsHaveThumbnails) {
    struct TCase {
        int32_t Width, Height, ThumbnailWidth;
    };
    const TCase cases[] = {{2000, 3, 1000}, {700, 1, 700}, {700, 2, 350}, {2000, 5, 500}, {3, 2000, 1}, {1, 700, 1}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.Width) + " x " + std::to_string(c.Height));
        TIEBitmap strip(c.Width, c.Height, TIEPixelFormat::ie24RGB);
        for (int32_t y = 0; y < c.Height; ++y)
            for (int32_t x = 0; x < c.Width; ++x) strip.SetPixels(x, y, TRGB{uint8_t(x), uint8_t(y * 40), uint8_t(x / 8)});
        platform::TMemoryStream s(Lossless(strip));
        ASSERT_GT(s.GetSize(), 0);
        for (const bool thumbnail : {false, true}) {
            s.SetPosition(0);
            TIOParamsVals read;
            read.SetGetThumbnail(thumbnail);
            TIEBitmap b;
            TestProgress r;
            ReadHDPStream(s, &b, read, r.rec);
            ASSERT_FALSE(r.aborting) << (thumbnail ? "thumbnail" : "whole");
            EXPECT_EQ(b.GetWidth(), thumbnail ? c.ThumbnailWidth : c.Width);
        }
    }
}

// A load reports progress on the way (bands of rows), however fast they come.
TEST(HDPhoto, ProgressIsReportedOnTheWay) {
    TIEBitmap picture(40, 600, TIEPixelFormat::ie24RGB);
    for (int32_t y = 0; y < 600; ++y)
        for (int32_t x = 0; x < 40; ++x) picture.SetPixels(x, y, TRGB{uint8_t(y), uint8_t(x), 90});
    platform::TMemoryStream s(Lossless(picture));
    ASSERT_GT(s.GetSize(), 0);
    TIOParamsVals params;
    std::vector<int32_t> reports;
    TestProgress r;
    r.rec.fOnProgress = [&](void*, int32_t Percent) { reports.push_back(Percent); };
    TIEBitmap b;
    ReadHDPStream(s, &b, params, r.rec);
    ASSERT_FALSE(r.aborting);
    ASSERT_FALSE(reports.empty());
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    EXPECT_EQ(reports.back(), 100);
    EXPECT_TRUE(std::any_of(reports.begin(), reports.end(), [](int32_t p) { return p > 0 && p < 100; }));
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
