// The HD Photo reader and writer objects: every encoder option shows in the written file as the JPEG
// XR code stream defines it (a header field, or the size) and the file reads back; CMYK keeps its
// values; thumbnails, metadata queries and the file types the objects do not serve.
#include "imaging/codecs/hdphoto/iewic.h"
#include "imaging/container/iebitmap.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/params/ioparams.h"
#include "rastercodecs.h"
#include "tempfolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <sys/stat.h>

using namespace imaging;
using namespace imaging_test;

namespace {

// A colour picture with detail in every channel, wide and tall enough for several tiles.
std::unique_ptr<TIEBitmap> Picture(int32_t W = 96, int32_t H = 80) {
    // The products wrap at 256: with y = 0, red climbs to 255 at x = 51 and falls to 4 at x = 52.
    // These hard edges give the lossy settings something to lose.
    auto b = std::make_unique<TIEBitmap>(W, H, TIEPixelFormat::ie24RGB);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x)
            b->SetPixels(x, y, TRGB{uint8_t(x * 5 + (y & 3) * 9), uint8_t(y * 3 + (x * y) % 13), uint8_t((x ^ y) * 2)});
    return b;
}

// Options runs before Open, and PutFrame gets null parameters, so what a test sets on the writer
// is all that sets its file apart from a default one. The checks are EXPECT because the ASSERT
// macros return without a value and do not compile in a function that returns one.
std::vector<uint8_t> Write(TIEBitmap& Picture, const std::function<void(TIEWICWriter&)>& Options) {
    platform::TMemoryStream s;
    TIEWICWriter writer;
    Options(writer);
    EXPECT_TRUE(writer.Open(s, ieftHDP));
    EXPECT_TRUE(writer.PutFrame(Picture, nullptr));
    EXPECT_TRUE(writer.Close());
    return s.Data();
}

// Frame 0 read back in its own pixel format.
std::unique_ptr<TIEBitmap> ReadBack(const std::vector<uint8_t>& File, TIOParamsVals* Params = nullptr) {
    // With Params null nothing asks for a conversion, which is what the CMYK test relies on to get
    // ieCMYK back. A caller that passes Params can both steer the read and look at what the reader
    // filled in.
    platform::TMemoryStream s(File);
    TIEWICReader reader;
    auto b = std::make_unique<TIEBitmap>();
    EXPECT_TRUE(reader.Open(s, ieftHDP));
    bool aborting = false;
    reader.GetFrame(0, b.get(), Params, &aborting);
    EXPECT_FALSE(aborting);
    return b;
}

// Peak signal-to-noise ratio in decibels over the three colour channels; higher means closer. The
// loops follow the size of A, so B must be at least as large. An error of 10 in every sample gives
// a mean square of 100 and about 28 dB.
double Psnr(TIEBitmap& A, TIEBitmap& B) {
    double sum = 0;
    for (int32_t y = 0; y < A.GetHeight(); ++y)
        for (int32_t x = 0; x < A.GetWidth(); ++x) {
            const TRGB a = A.GetPixels(x, y), b = B.GetPixels(x, y);
            sum += std::pow(a.r - b.r, 2) + std::pow(a.g - b.g, 2) + std::pow(a.b - b.b, 2);
        }
    const double mse = sum / (3.0 * A.GetWidth() * A.GetHeight());
    // Equal pictures would divide by zero, so they get 99, far above the thresholds used here.
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The fields of the code stream's image header (and of its image plane header that follows).
struct TCodeStream {
    // The -1 values match no real field, so a field that was not read cannot pass for a valid one.
    // One column and one row are the true counts when the stream has no tiling, since the header
    // then leaves them out.
    bool Tiling = false, FrequencyOrder = false;
    int Overlap = -1, TileColumns = 1, TileRows = 1, InternalColour = -1;
};

// Finds the code stream through the container's directory, then walks its header bit by bit. The
// fields have no byte alignment, so each one must be consumed in order, wanted or not: a wrong
// width shifts everything after it.
TCodeStream Fields(const std::vector<uint8_t>& File) {
    // The container is little-endian: bytes 0xC0 0xBC read as 0xBCC0. The code stream inside it is
    // read the other way, high bit first.
    auto u16 = [&](size_t at) { return uint32_t(File[at] | File[at + 1] << 8); };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    // As in TIFF, the four bytes at offset 4 hold the position of the first directory.
    const uint32_t ifd = u32(4);
    uint32_t plane = 0;
    // The directory is a 2-byte count followed by 12-byte entries, each with its tag at 0 and its
    // value at 8. Entry 2 thus starts at ifd + 26 and its value at ifd + 34. Tag 0xBCC0 holds the
    // offset of the image's code stream.
    for (uint32_t i = 0; i < u16(ifd); ++i)
        if (u16(ifd + 2 + 12 * i) == 0xBCC0) plane = u32(ifd + 2 + 12 * i + 8);
    // Eight bytes are compared, so the zero that ends the literal is part of the signature.
    EXPECT_EQ(std::memcmp(File.data() + plane, "WMPHOTO", 8), 0);
    // Counted in bits from the start of the file: a code stream at byte 100 has its first field at
    // bit 864, the top bit of byte 108.
    size_t bit = (plane + 8) * 8;
    auto bits = [&](int n) {
        uint32_t v = 0;
        // Skips wider than 32 bits are fine: the early bits fall off the top of v, but the
        // position still moves on by n.
        for (int i = 0; i < n; ++i, ++bit) v = v << 1 | ((File[bit / 8] >> (7 - bit % 8)) & 1);
        return v;
    };
    TCodeStream c;
    bits(8);  // version, hard tiling
    c.Tiling = bits(1) != 0;
    c.FrequencyOrder = bits(1) != 0;
    bits(4);  // spatial transform subordinate, index table
    c.Overlap = int(bits(2));
    const bool shortHeader = bits(1) != 0;
    bits(7 + 8);  // long words, windowing, trimmed bits, reserved, red-blue, alpha flags; output format
    // Width and height take 16 bits each in the short header and 32 each in the long one.
    bits(shortHeader ? 32 : 64);  // size
    if (c.Tiling) {
        // Counts are stored less one, so a stored 2 means three tiles.
        c.TileColumns = int(bits(12)) + 1;
        c.TileRows = int(bits(12)) + 1;
        // Sizes are listed for all but the last column and the last row, as the last follows from
        // the picture size. One column and three rows in a short header make (0 + 2) * 8 = 16 bits
        // to skip.
        bits((c.TileColumns - 1 + c.TileRows - 1) * (shortHeader ? 8 : 16));
    }
    c.InternalColour = int(bits(3));  // 0 grey only, 1 4:2:0, 2 4:2:2, 3 4:4:4, 4 CMYK
    return c;
}

// Checks the defaults first, then writes the same picture once per case, looking at the header
// field and at the decoded picture. A header that claims an option while the data is broken
// therefore fails too.
TEST(HDPhotoObjects, EachEncoderOptionShowsInTheCodeStream) {
    std::unique_ptr<TIEBitmap> pictureOwned = Picture();
    TIEBitmap& picture = *pictureOwned;
    const auto defaults = [](TIEWICWriter&) {};
    const std::vector<uint8_t> plain = Write(picture, defaults);
    const TCodeStream base = Fields(plain);
    // These defaults are the baseline: except for the case that expects its option to be ignored,
    // each case below must move a field away from them.
    EXPECT_TRUE(base.FrequencyOrder);
    EXPECT_EQ(base.Overlap, 1);
    EXPECT_FALSE(base.Tiling);
    EXPECT_EQ(base.InternalColour, 3);

    struct TCase {
        const char* Name;
        std::function<void(TIEWICWriter&)> Options;
        std::function<bool(const TCodeStream&)> Shows;
    };
    // Overlap and Subsampling are set together with UseCodecOptions; without it Overlap = 2 leaves
    // the default of 1. Frequency order and tile slices work without that switch. A slice count is
    // the number of cuts, so two horizontal slices give three rows.
    const TCase cases[] = {
        {"overlap none", [](TIEWICWriter& w) { w.UseCodecOptions = true, w.Overlap = 0; },
         [](const TCodeStream& c) { return c.Overlap == 0; }},
        {"overlap two levels", [](TIEWICWriter& w) { w.UseCodecOptions = true, w.Overlap = 2; },
         [](const TCodeStream& c) { return c.Overlap == 2; }},
        {"overlap without codec options", [](TIEWICWriter& w) { w.Overlap = 2; },
         [](const TCodeStream& c) { return c.Overlap == 1; }},
        {"subsampling 4:2:0", [](TIEWICWriter& w) { w.UseCodecOptions = true, w.Subsampling = 1; },
         [](const TCodeStream& c) { return c.InternalColour == 1; }},
        {"subsampling 4:2:2", [](TIEWICWriter& w) { w.UseCodecOptions = true, w.Subsampling = 2; },
         [](const TCodeStream& c) { return c.InternalColour == 2; }},
        {"grey only", [](TIEWICWriter& w) { w.UseCodecOptions = true, w.Subsampling = 0; },
         [](const TCodeStream& c) { return c.InternalColour == 0; }},
        {"spatial order", [](TIEWICWriter& w) { w.FrequencyOrder = false; },
         [](const TCodeStream& c) { return !c.FrequencyOrder; }},
        {"tile rows", [](TIEWICWriter& w) { w.HorizontalTileSlices = 2; },
         [](const TCodeStream& c) { return c.Tiling && c.TileRows == 3 && c.TileColumns == 1; }},
        {"tile columns", [](TIEWICWriter& w) { w.VerticalTileSlices = 1; },
         [](const TCodeStream& c) { return c.Tiling && c.TileRows == 1 && c.TileColumns == 2; }},
        // 96 x 80 pixels are 6 x 5 macroblocks: one tile each at most.
        {"more tiles than blocks", [](TIEWICWriter& w) { w.HorizontalTileSlices = 100, w.VerticalTileSlices = 4000; },
         [](const TCodeStream& c) { return c.TileRows == 5 && c.TileColumns == 6; }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::vector<uint8_t> file = Write(picture, c.Options);
        EXPECT_TRUE(c.Shows(Fields(file)));
        auto backOwned = ReadBack(file);
        TIEBitmap& back = *backOwned;
        // Checked before Psnr, which reads the source picture at the coordinates of the decoded
        // one.
        ASSERT_EQ(back.GetWidth(), 96);
        // Grey only drops the colour, so it can come no closer than a low bound. The std::string
        // makes the comparison one of text and not of pointers.
        EXPECT_GT(Psnr(back, picture), c.Name == std::string("grey only") ? 10 : 20);
    }
}

// The quantiser: lossless keeps every value, a lower quality gives a smaller file; the TIFF
// container's options leave an HD Photo file as it was.
TEST(HDPhotoObjects, QualityOptionsSetTheQuantiser) {
    std::unique_ptr<TIEBitmap> pictureOwned = Picture();
    TIEBitmap& picture = *pictureOwned;
    const auto size = [&](const std::function<void(TIEWICWriter&)>& o) { return Write(picture, o).size(); };
    // Four ways to lossless: the flag, ImageQuality at 1, Quality at 1 with the codec options, and
    // the flag together with a coarse Quality of 200, where the flag must win.
    for (const auto& lossless : std::vector<std::function<void(TIEWICWriter&)>>{
             [](TIEWICWriter& w) { w.Lossless = true; },
             [](TIEWICWriter& w) { w.ImageQuality = 1; },
             [](TIEWICWriter& w) { w.UseCodecOptions = true, w.Quality = 1; },
             [](TIEWICWriter& w) { w.UseCodecOptions = true, w.Quality = 200, w.Lossless = true; },
         }) {
        auto back = ReadBack(Write(picture, lossless));
        EXPECT_TRUE(SamePixels(*back, picture));
    }
    // The two scales run in opposite directions: a higher ImageQuality gives a larger file, a
    // higher Quality a smaller one. The default matches an ImageQuality of 0.9.
    EXPECT_GT(size([](TIEWICWriter& w) { w.ImageQuality = 0.9; }), size([](TIEWICWriter& w) { w.ImageQuality = 0.3; }));
    EXPECT_EQ(size([](TIEWICWriter&) {}), size([](TIEWICWriter& w) { w.ImageQuality = 0.9; }));
    EXPECT_GT(size([](TIEWICWriter& w) { w.UseCodecOptions = true, w.Quality = 10; }),
              size([](TIEWICWriter& w) { w.UseCodecOptions = true, w.Quality = 120; }));
    // Quality counts only with the codec options.
    EXPECT_EQ(size([](TIEWICWriter& w) { w.Quality = 120; }), size([](TIEWICWriter&) {}));
    // Whole files are compared here, not sizes, since the TIFF options must not change a single
    // byte.
    EXPECT_EQ(Write(picture, [](TIEWICWriter& w) {
                  w.CompressionQuality = 0.2;
                  w.TIFFCompressionMethod = TIEWICTIFFCompressionMethod::ieWICTiffCompressionZIP;
              }),
              Write(picture, [](TIEWICWriter&) {}));
}

TEST(HDPhotoObjects, CMYKKeepsItsValues) {
    // Neither 21 nor 13 is a multiple of 16, so the picture also covers macroblocks that are only
    // partly filled.
    TIEBitmap cmyk(21, 13, TIEPixelFormat::ieCMYK);
    for (int32_t y = 0; y < 13; ++y) {
        uint8_t* row = cmyk.GetScanLine(y);
        for (int32_t x = 0; x < 21; ++x) {
            // Four interleaved bytes per pixel, each channel with its own slope, so swapped or
            // inverted channels show. No value wraps: the largest are 240, 228, 255 and 160.
            row[4 * x] = uint8_t(x * 12), row[4 * x + 1] = uint8_t(y * 19), row[4 * x + 2] = uint8_t(255 - x * 7);
            row[4 * x + 3] = uint8_t((x + y) * 5);
        }
    }
    const std::vector<uint8_t> file = Write(cmyk, [](TIEWICWriter& w) { w.Lossless = true; });
    EXPECT_EQ(Fields(file).InternalColour, 4);
    auto backOwned = ReadBack(file);
        TIEBitmap& back = *backOwned;
    ASSERT_EQ(back.GetPixelFormat(), TIEPixelFormat::ieCMYK);
    // Only the 84 bytes of pixels in a row are compared, leaving any padding after them out.
    for (int32_t y = 0; y < 13; ++y)
        EXPECT_EQ(std::memcmp(back.GetScanLine(y), cmyk.GetScanLine(y), 21 * 4), 0) << "row " << y;
    // Asked for RGB, the same file gives 24-bit pixels of 8 bits in 3 samples.
    TIOParamsVals params;
    params.IsNativePixelFormat = false;
    auto rgb = ReadBack(file, &params);
    EXPECT_EQ(rgb->GetPixelFormat(), TIEPixelFormat::ie24RGB);
    EXPECT_EQ(params.BitsPerSample, 8);
    EXPECT_EQ(params.SamplesPerPixel, 3);
    // The expected colours come from the bitmap's own conversion of a copy, so the reader must
    // convert CMYK just as ConvertToPixelFormat does.
    TIEBitmap expected(21, 13, TIEPixelFormat::ieCMYK);
    for (int32_t y = 0; y < 13; ++y) std::memcpy(expected.GetScanLine(y), cmyk.GetScanLine(y), 21 * 4);
    expected.ConvertToPixelFormat(TIEPixelFormat::ie24RGB);
    EXPECT_TRUE(SamePixels(*rgb, expected));
}

// Here the options and metadata travel in the parameters given to PutFrame, not in the writer's
// fields. The two resolutions differ so that swapped axes are noticed.
TEST(HDPhotoObjects, ReaderGivesThumbnailsSizesAndMetadata) {
    std::unique_ptr<TIEBitmap> bigOwned = Picture(700, 500);
    TIEBitmap& big = *bigOwned;
    TIOParamsVals written;
    written.HDP_Lossless = true;
    written.SetDpiX(150), written.SetDpiY(200);
    written.EXIF_HasEXIFData = true;
    written.EXIF_Make = "Lens Works";
    written.EXIF_ISOSpeedRatings = {400, 0};
    platform::TMemoryStream s;
    {
        TIEWICWriter writer;
        ASSERT_TRUE(writer.Open(s, ieftHDP));
        ASSERT_TRUE(writer.PutFrame(big, &written));
        // The refused second picture must not spoil the first: Close still succeeds and the reader
        // finds one frame.
        EXPECT_FALSE(writer.PutFrame(big, &written));  // one picture per container
        ASSERT_TRUE(writer.Close());
    }

    // Writer and reader share this stream, so it goes back to its start before reading.
    s.SetPosition(0);
    TIEWICReader reader;
    ASSERT_TRUE(reader.Open(s, ieftHDP));
    EXPECT_EQ(reader.FrameCount(), 1);
    // The frame size is still 0 after Open; it is known once GetFrame has run.
    EXPECT_EQ(reader.FrameWidth(), 0);
    TIOParamsVals params;
    params.SetGetThumbnail(true);
    TIEBitmap thumbnail;
    bool aborting = false;
    reader.GetFrame(0, &thumbnail, &params, &aborting);
    ASSERT_FALSE(aborting);
    EXPECT_EQ(thumbnail.GetWidth(), 175);  // a quarter of each side
    EXPECT_EQ(thumbnail.GetHeight(), 125);
    // The reader reports the full frame even when a thumbnail was asked for; in the parameters
    // OriginalWidth is the full width and Width that of the bitmap delivered.
    EXPECT_EQ(reader.FrameWidth(), 700);
    EXPECT_EQ(reader.FrameHeight(), 500);
    EXPECT_EQ(params.OriginalWidth, 700);
    EXPECT_EQ(params.Width, 175);
    EXPECT_DOUBLE_EQ(reader.DPIX(), 150);
    EXPECT_DOUBLE_EQ(reader.DPIY(), 200);
    EXPECT_EQ(params.DpiY(), 200);
    EXPECT_EQ(params.EXIF_Make, "Lens Works");
    // Frame 1 is past the only frame: the reader reports this through the flag, and the metadata
    // of the open file can still be queried afterwards.
    reader.GetFrame(1, &thumbnail, &params, &aborting);
    EXPECT_TRUE(aborting);

    TIEPropVariant v;
    // Paths name a directory and a tag number: 271 is the camera maker, 48256 the image width of
    // the HD Photo container, and 34855, in the EXIF directory, the ISO speed, where the first of
    // the two values written comes back.
    EXPECT_TRUE(reader.QueryMetadata("/ifd/{ushort=271}", v));
    EXPECT_EQ(v.Text(), "Lens Works");
    EXPECT_TRUE(reader.QueryMetadata("/ifd/{ushort=48256}", v));
    EXPECT_EQ(v.Number(), 700);
    EXPECT_TRUE(reader.QueryMetadata("/ifd/exif/{ushort=34855}", v));
    EXPECT_EQ(v.Number(), 400);
    // v still holds 400 when this loop starts, so the check for empty shows that a failed query
    // clears the old value. 99999 does not even fit the 16 bits of a tag.
    for (const char* absent : {"/ifd/{ushort=315}", "/ifd/gps/{ushort=1}", "/xmp/dc:title", "/ifd/{ushort=99999}"}) {
        EXPECT_FALSE(reader.QueryMetadata(absent, v)) << absent;
        EXPECT_TRUE(v.Empty());
    }
}

// Only the HD Photo container is served; a file opened by name is replaced when the writer closes
// with a picture, and left alone otherwise.
TEST_F(TempFolderTest, HDPhotoObjectsServeTheirContainerOnly) {
    const std::string path = fFolder + "picture.wdp";
    std::unique_ptr<TIEBitmap> pictureOwned = Picture();
    TIEBitmap& picture = *pictureOwned;
    TIEWICWriter writer;
    TIEWICReader reader;
    platform::TMemoryStream s;
    // The refused opens by name use the same path as the real one below, so the check that no file
    // exists also covers them.
    for (const int32_t type : {ieftTIFF, ieftGIF, ieftJPEG, ieftBMP, ieftICO, ieftPNG}) {
        EXPECT_FALSE(writer.Open(s, type)) << type;
        EXPECT_FALSE(writer.Open(path, type)) << type;
        EXPECT_FALSE(reader.Open(s, type)) << type;
    }
    EXPECT_TRUE(IsWICAvailable());
    EXPECT_TRUE(reader.IsAvailable());

    ASSERT_TRUE(writer.Open(path, ieftHDP));
    struct stat st {};
    // stat returns 0 only for a path it can find, so a nonzero result means Open alone has created
    // nothing.
    EXPECT_NE(::stat(path.c_str(), &st), 0);  // nothing there before Close
    ASSERT_TRUE(writer.PutFrame(picture, nullptr));
    ASSERT_TRUE(writer.Close());
    ASSERT_TRUE(reader.Open(path, ieftHDP));
    TIEBitmap back;
    bool aborting = false;
    reader.GetFrame(0, &back, nullptr, &aborting);
    EXPECT_FALSE(aborting);
    EXPECT_EQ(back.GetWidth(), 96);
    reader.Close();

    // A pixel format without counterpart raises, and the file stays as it was.
    TIEBitmap palette(8, 8, TIEPixelFormat::ie8p);
    ASSERT_TRUE(writer.Open(path, ieftHDP));
    // After the exception the writer holds no picture, so Close returns false and the earlier file
    // must still open with its one frame.
    EXPECT_THROW(writer.PutFrame(palette, nullptr), EIEException);
    EXPECT_FALSE(writer.Close());
    ASSERT_TRUE(reader.Open(path, ieftHDP));
    EXPECT_EQ(reader.FrameCount(), 1);
}

} // namespace
