// TIEBitmap::Read and Write: every format the library writes, saved by the bitmap and read back by
// it through a file, a stream and a memory block; unknown and refused formats, missing files.
#include "imaging/container/iebitmap.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/streams.h"
#include "rgbfixtures.h"
#include "tempfolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

using namespace imaging;

namespace {

class BitmapFiles : public StartedLibraryTest {};

// Two colours in blocks a JPEG stores flat (16 x 16), no two channels alike.
std::unique_ptr<TIEBitmap> ColourPicture() {
    auto b = std::make_unique<TIEBitmap>(32, 16, TIEPixelFormat::ie24RGB);
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 32; ++x) b->SetPixels_ie24RGB(x, y, x < 16 ? RGB(200, 30, 10) : RGB(40, 70, 230));
    return b;
}

// The largest difference of one channel between the two pictures seen as 24-bit colour; 256 for
// another size.
int MaxDifference(TIEBitmap& a, TIEBitmap& b) {
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) return 256;
    TIEBitmap x(&a), y(&b);
    x.SetPixelFormat(TIEPixelFormat::ie24RGB);
    y.SetPixelFormat(TIEPixelFormat::ie24RGB);
    int worst = 0;
    for (int32_t row = 0; row < x.GetHeight(); ++row)
        for (int32_t col = 0; col < x.GetWidth(); ++col) {
            const TRGB p = x.GetPixels_ie24RGB(col, row), q = y.GetPixels_ie24RGB(col, row);
            worst = std::max({worst, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
        }
    return worst;
}

struct Family {
    const char* name;  // the file name, whose extension chooses the writer
    int32_t type;
    int tolerance;     // JPEG is lossy even at its best quality
    bool byContent;    // the stream and the memory block are recognised without the file type
};

// Every writer with a reader (PostScript and PDF are written only). The wireless bitmap holds
// black and white only and has no signature.
const Family kFamilies[] = {
    {"a.jpg", ieftJPEG, 3, true},   {"a.tif", ieftTIFF, 0, true},  {"a.gif", ieftGIF, 0, true},
    {"a.pcx", ieftPCX, 0, true},    {"a.bmp", ieftBMP, 0, true},   {"a.ico", ieftICO, 0, true},
    {"a.png", ieftPNG, 0, true},    {"a.tga", ieftTGA, 0, true},   {"a.ppm", ieftPXM, 0, true},
    {"a.jp2", ieftJP2, 0, true},    {"a.j2k", ieftJ2K, 0, true},   {"a.dcx", ieftDCX, 0, true},
    {"a.psd", ieftPSD, 0, true},    {"a.dcm", ieftDICOM, 0, true}, {"a.wdp", ieftHDP, 0, true},
    {"a.wbmp", ieftWBMP, 0, false},
};

// The lossy coders at their lossless or best setting, and an icon's sizes (its own parameters).
bool BestParams(int32_t type, TIOParamsVals& params) {
    params.ICO_Sizes[0] = TSize{32, 16};
    params.ICO_BitCount[0] = 24;
    params.JPEG_Quality = 100;
    params.JPEG_CromaSubsampling = TIOJPEGCromaSubsampling::ioJPEG_NONE;
    params.J2000_Rate = 1;
    params.HDP_Lossless = true;
    return type == ieftICO || type == ieftJPEG || type == ieftJP2 || type == ieftJ2K || type == ieftHDP;
}

TEST_F(BitmapFiles, EachWrittenFormatReadsBackThroughFileStreamAndBuffer) {
    for (const Family& f : kFamilies) {
        SCOPED_TRACE(f.name);
        std::unique_ptr<TIEBitmap> picture = ColourPicture();
        if (f.type == ieftWBMP) picture->SetPixelFormat(TIEPixelFormat::ie1g);
        TIOParamsVals params;
        TIOParamsVals* given = BestParams(f.type, params) ? &params : nullptr;
        TIEBitmap original(picture.get());

        const std::string path = fFolder + f.name;
        ASSERT_TRUE(picture->Write(path, given));
        TIEBitmap fromFile;
        TIOParamsVals read;
        ASSERT_TRUE(fromFile.Read(path, &read));
        EXPECT_EQ(read.FileType, f.type) << "the parameters come back to the caller";
        EXPECT_LE(MaxDifference(original, fromFile), f.tolerance);

        platform::TMemoryStream stream;
        ASSERT_TRUE(picture->Write(stream, f.type, given));
        ASSERT_GT(stream.GetSize(), 0);
        if (f.byContent) {
            stream.Seek(0, platform::TSeekOrigin::soBeginning);
            TIEBitmap fromStream;
            ASSERT_TRUE(fromStream.Read(stream));
            EXPECT_LE(MaxDifference(original, fromStream), f.tolerance);
        }
        for (int32_t format : {f.byContent ? 0 : f.type, f.type}) {
            TIEBitmap fromBuffer;
            ASSERT_TRUE(fromBuffer.Read(stream.Data().data(), int32_t(stream.GetSize()), format)) << format;
            EXPECT_LE(MaxDifference(original, fromBuffer), f.tolerance);
        }
    }
}

TEST_F(BitmapFiles, LoadingConstructorsRead) {
    std::unique_ptr<TIEBitmap> picture = ColourPicture();
    ASSERT_TRUE(picture->Write(fFolder + "a.png"));
    TIEBitmap fromFile(fFolder + "a.png", nullptr);
    EXPECT_EQ(MaxDifference(*picture, fromFile), 0);

    platform::TMemoryStream png;
    ASSERT_TRUE(picture->Write(png, ieftPNG));
    TIEBitmap fromBuffer(png.Data().data(), int32_t(png.GetSize()), ieftPNG);
    EXPECT_EQ(MaxDifference(*picture, fromBuffer), 0);
}

// The format comes from the content first: a PNG named .bmp is read as PNG.
TEST_F(BitmapFiles, ReadingFindsTheFormatByContent) {
    std::unique_ptr<TIEBitmap> picture = ColourPicture();
    platform::TMemoryStream png;
    ASSERT_TRUE(picture->Write(png, ieftPNG));
    std::ofstream(fFolder + "misnamed.bmp", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.Data().data()), std::streamsize(png.GetSize()));
    TIEBitmap back;
    TIOParamsVals params;
    ASSERT_TRUE(back.Read(fFolder + "misnamed.bmp", &params));
    EXPECT_EQ(params.FileType, ieftPNG);
    EXPECT_EQ(MaxDifference(*picture, back), 0);
}

// A read from a stream or a memory block hands what the file says back in the caller's record.
TEST_F(BitmapFiles, ReadingFromAStreamOrBufferFillsTheCallersParameters) {
    std::unique_ptr<TIEBitmap> picture = ColourPicture();
    TIOParamsVals written;
    written.SetDpiX(123);
    written.SetDpiY(45);
    written.TIFF_ImageDescription = "from the file";
    platform::TMemoryStream tiff;
    ASSERT_TRUE(picture->Write(tiff, ieftTIFF, &written));
    for (const bool buffer : {false, true}) {
        SCOPED_TRACE(buffer ? "buffer" : "stream");
        TIOParamsVals params;
        params.FileName = "stale.png";
        params.SetDpiX(7);
        TIEBitmap back;
        tiff.SetPosition(0);
        ASSERT_TRUE(buffer ? back.Read(tiff.Data().data(), int32_t(tiff.GetSize()), 0, &params)
                           : back.Read(tiff, &params));
        EXPECT_EQ(params.FileType, ieftTIFF);
        EXPECT_EQ(params.FileName, "");
        EXPECT_EQ(params.Width, 32);
        EXPECT_EQ(params.DpiX(), 123);
        EXPECT_EQ(params.DpiY(), 45);
        EXPECT_EQ(params.TIFF_ImageDescription, "from the file");
    }
}

// Without parameters the samples follow the pixel format; given parameters are used as they are.
TEST_F(BitmapFiles, WriteTakesTheSampleLayoutFromThePixelFormatOrTheParameters) {
    std::unique_ptr<TIEBitmap> picture = ColourPicture();
    TIEBitmap grey(picture.get());
    grey.SetPixelFormat(TIEPixelFormat::ie8g);
    for (const auto& [name, tolerance] : {std::pair{"g.tif", 0}, std::pair{"g.jpg", 2}}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(grey.Write(fFolder + name));
        TIEBitmap back;
        TIOParamsVals params;
        ASSERT_TRUE(back.Read(fFolder + name, &params));
        EXPECT_EQ(params.SamplesPerPixel, 1);
        EXPECT_EQ(params.BitsPerSample, 8) << "grey, not black and white";
        EXPECT_LE(MaxDifference(grey, back), tolerance);
    }

    TIOParamsVals oneBit;
    oneBit.BitsPerSample = 1;
    oneBit.SamplesPerPixel = 1;
    TIEBitmap colour(picture.get());
    ASSERT_TRUE(colour.Write(fFolder + "bw.tif", &oneBit));
    TIEBitmap back;
    TIOParamsVals params;
    ASSERT_TRUE(back.Read(fFolder + "bw.tif", &params));
    EXPECT_EQ(params.BitsPerSample, 1);
    EXPECT_EQ(back.GetPixelFormat(), TIEPixelFormat::ie1g);
}

TEST_F(BitmapFiles, MissingFilesAndRefusedFormatsLeaveTheBitmapAsItWas) {
    std::unique_ptr<TIEBitmap> picture = ColourPicture();
    TIEBitmap original(picture.get());
    auto unchanged = [&] {
        EXPECT_EQ(picture->GetPixelFormat(), TIEPixelFormat::ie24RGB);
        EXPECT_EQ(MaxDifference(original, *picture), 0);
    };

    EXPECT_THROW(picture->Read(fFolder + "missing.png"), platform::EFOpenError);
    unchanged();

    const std::string junk = "this is no picture of any kind, only text that goes on for a while";
    std::ofstream(fFolder + "junk.xyz", std::ios::binary) << junk;
    EXPECT_FALSE(picture->Read(fFolder + "junk.xyz"));
    unchanged();
    platform::TMemoryStream text(std::vector<uint8_t>(junk.begin(), junk.end()));
    EXPECT_FALSE(picture->Read(text));
    unchanged();
    EXPECT_FALSE(picture->Read(junk.data(), int32_t(junk.size()), 0));
    unchanged();
    // A type that the stream road does not read (PDF is only written) is a failure, not a success.
    platform::TMemoryStream png;
    ASSERT_TRUE(picture->Write(png, ieftPNG));
    EXPECT_FALSE(picture->Read(png.Data().data(), int32_t(png.GetSize()), ieftPDF));
    unchanged();
    EXPECT_FALSE(picture->Read(nullptr, 0, 0));
    unchanged();

    // Writers that do not exist create nothing.
    EXPECT_FALSE(picture->Write(fFolder + "out.xyz"));
    EXPECT_FALSE(std::filesystem::exists(fFolder + "out.xyz"));
    EXPECT_FALSE(picture->Write(""));
    platform::TMemoryStream none;
    EXPECT_FALSE(picture->Write(none, 9999));
    EXPECT_EQ(none.GetSize(), 0);
    unchanged();
}

} // namespace
