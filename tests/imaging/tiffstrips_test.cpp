// The TIFF strip and tile walks and the row decoder: PackBits, the horizontal predictor, every
// compression on small files written by ImageMagick (its own decoding is the oracle), tiles at the page
// edges and a single tile, old-style JPEG, and damaged blocks, which must end with the abort flag and
// never read or write out of bounds.
#include "imaging/codecs/tiff/tiffcontext.h"
#include "imaging/codecs/tiff/tiffrows.h"
#include "imaging/codecs/tiff/tiffstrips.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iebits.h"
#include "imaging/container/ielibrary.h"
#include "imaging/container/iemask.h"
#include "imaging/io/metadata/ietiffifd.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/streams.h"

#include "corpusfiles.h"
#include "tiffpage.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

using namespace imaging;
using imaging_test::TTIFFTestPage;
using PF = TIEPixelFormat;

namespace {

std::string Fixture(const std::string& Name) { return std::string(GLIMMER_TESTDATA_DIR) + "/tiff/" + Name; }

// Any output of the version command counts as an installed ImageMagick. Tests that need the oracle
// call this first and skip themselves when it is missing.
bool HaveConvert() { return !imaging_test::CommandOutput("convert -version 2>/dev/null").empty(); }

// What ImageMagick decodes: 8-bit samples of the given raw format ("rgb", "gray", "cmyk").
std::vector<uint8_t> Oracle(const std::string& Path, const std::string& Format, const std::string& Extra = "") {
    // Extra stands after the input file because ImageMagick applies an operator to images it has
    // already read. The path is wrapped in single quotes and so must not contain one. Error text
    // is discarded, which keeps it out of the sample bytes.
    const std::string out =
        imaging_test::CommandOutput("convert '" + Path + "' " + Extra + " -depth 8 " + Format + ":- 2>/dev/null");
    return std::vector<uint8_t>(out.begin(), out.end());
}

// The pixels of a bitmap as red, green, blue bytes (ie1g as 0 or 255 in each).
std::vector<uint8_t> RGBOf(TIEBitmap& Bitmap) {
    std::vector<uint8_t> out;
    for (int32_t y = 0; y < Bitmap.GetHeight(); ++y)
        for (int32_t x = 0; x < Bitmap.GetWidth(); ++x) {
            // Bilevel bitmaps are read through their own accessor, and the bit is widened to 0 or
            // 255 so that it compares with the oracle's 8-bit samples.
            if (Bitmap.GetPixelFormat() == PF::ie1g) {
                const uint8_t v = Bitmap.GetPixels_ie1g(x, y) ? 255 : 0;
                out.insert(out.end(), {v, v, v});
            } else {
                // The colour's fields are taken by name and put out red first, since the oracle's
                // raw "rgb" data have that order while the bitmap stores blue first.
                const TRGB c = Bitmap.GetPixels_ie24RGB(x, y);
                out.insert(out.end(), {c.r, c.g, c.b});
            }
        }
    return out;
}

// Largest difference between two bytes at the same place. Unequal lengths give 1000, more than two
// bytes can ever differ by, so they fail whatever tolerance the caller allows. Two empty lists
// count as equal and give 0.
int MaxDifference(const std::vector<uint8_t>& A, const std::vector<uint8_t>& B) {
    if (A.size() != B.size()) return 1000;
    int worst = 0;
    for (size_t i = 0; i < A.size(); ++i) worst = std::max(worst, std::abs(int{A[i]} - int{B[i]}));
    return worst;
}

// Stands in for the reader: Decode loads a page, fills in the context fields that a reader would
// supply, allocates the bitmap and picks the strip, tile or old JPEG walk. The page, the
// parameters and the mask are members because the context keeps pointers to them and the tests
// look at the mask afterwards.
class TIFFStripsTest : public ::testing::Test {
protected:
    void SetUp() override { IELibraryStartup(); }
    void TearDown() override { IELibraryShutdown(); }

    // Decodes the first page of Bytes into Bitmap (allocated as the reader would, zero-filled).
    // Returns whether the abort flag was set.
    bool Decode(std::vector<uint8_t> Bytes, TIEBitmap& Bitmap, PF Format = PF::ienull, int32_t GetTile = -1) {
        EXPECT_TRUE(imaging_test::LoadTIFFTestPage(std::move(Bytes), fPage));
        TTIFFReaderContext& c = *fPage.Context;
        // The context holds a pointer, not a copy, so the tile number set two lines below still
        // reaches the decoder.
        c.RefParams = &fParams;
        // The LZW decoder is called through this function pointer, which comes from the library
        // settings; the startup in SetUp has run by then.
        c.LZWDecompFunc = GlobalSettingsInstance()->DefTIFF_LZWDECOMPFUNC;
        fParams.TIFF_GetTile = GetTile;
        // For a single tile the page is treated as being as large as one tile. This has to come
        // before the mask and the bitmap are allocated, since both take their size from these
        // fields. With -1 the whole page is decoded.
        if (GetTile >= 0) c.ImageWidth = c.TileWidth, c.ImageHeight = c.TileLength;
        // Four samples with photometric 2 are RGB with alpha. The mask starts fully opaque, so
        // whatever is below 255 afterwards was written by the decoder.
        if (c.SamplesPerPixel == 4 && c.PhotometricInterpretation == 2) {
            fMask.AllocateBits(c.ImageWidth, c.ImageHeight, 8);
            fMask.Fill(255);
            c.AlphaChannel = &fMask;
        }
        // Without a requested format, one-bit single-sample pages go to ie1g and the rest to
        // ie24RGB, which are the two formats RGBOf tells apart.
        if (Format == PF::ienull)
            Format = c.BitsPerSample == 1 && c.SamplesPerPixel == 1 ? PF::ie1g : PF::ie24RGB;
        EXPECT_TRUE(Bitmap.Allocate(c.ImageWidth, c.ImageHeight, Format));
        Bitmap.Fill(0);
        bool aborting = false;
        TProgressRec progress;
        progress.Aborting = &aborting;
        progress.fOnProgress = [this](void*, int32_t per) { fLastPercent = per; };
        // Either dimension alone marks the page as tiled, so a damaged file with one of them
        // missing still takes the tile walk.
        const bool tiled = c.TileWidth > 0 || c.TileLength > 0;
        // Code 6 is the old-style JPEG compression. It is tested before the tile check because its
        // reader takes the whole page, whether that is laid out in strips or tiles.
        const bool oldJpeg = c.Compression == 6;
        if (oldJpeg) {
            TIETIFFIFDReader ifd;
            TIFFReadOldJpeg(ifd, c, Bitmap, progress);
        } else if (tiled) {
            TIFFReadTiles(c, Bitmap, progress);
        } else {
            TIFFReadStrips(c, Bitmap, progress);
        }
        return aborting;
    }

    // Owns the context that Decode works on. Tests that decode several files swap in a fresh page
    // for each, so no field of the previous file's context carries over.
    TTIFFTestPage fPage;
    TIOParamsVals fParams;
    TIEMask fMask;
    // The last percentage reported; -1 stands for no report yet.
    int32_t fLastPercent = -1;
};

// ---- PackBits and the predictor -------------------------------------------------------------------

TEST(TIFFPackBits, RunsLiteralsNoOpsAndOverhangingRuns) {
    // row holds the bytes expected to be written, and its length is also the expected return
    // value. endPos is where the next row would start reading, which matters as much as the pixels
    // because rows follow each other in one stream.
    struct TCase {
        const char* name;
        std::vector<uint8_t> data;
        int64_t rowLength;
        std::vector<uint8_t> row;
        int64_t endPos;
    };
    // A header of 0 to 127 announces one more literal than its value, and a negative one a run:
    // 0xFE is -2 and repeats the next byte 3 times. When a row is full the rest of the packet is
    // dropped but still consumed. With {3, 1, 2, 3, 4, 0, 9} and a row of 2, bytes 1 and 2 are
    // kept and the position moves to 5, past all four literals.
    const std::vector<TCase> cases = {
        {"literal then run", {2, 1, 2, 3, 0xFE, 9}, 6, {1, 2, 3, 9, 9, 9}, 6},
        {"-128 between literals is skipped", {0, 7, 0x80, 1, 5, 6}, 3, {7, 5, 6}, 6},
        {"a run overhanging the row is cut", {0xFD, 4, 0, 8}, 2, {4, 4}, 2},
        {"a literal overhanging the row is cut", {3, 1, 2, 3, 4, 0, 9}, 2, {1, 2}, 5},
        {"data ending inside a literal", {5, 1, 2}, 6, {1, 2}, 3},
        {"data ending after a run header", {0xFE}, 3, {}, 1},
    };
    for (const auto& t : cases) {
        std::vector<uint8_t> row(static_cast<size_t>(t.rowLength), 0xAA);
        int64_t pos = 0;
        // pos is read and advanced by the call, and the return value is the number of bytes
        // written. If the data end early that number is below the row length, and the comparison
        // takes only that part of the row.
        const int64_t n = TIFFUnpackBitsRow(t.data.data(), static_cast<int64_t>(t.data.size()), pos, false, row.data(),
                                            t.rowLength);
        EXPECT_EQ(std::vector<uint8_t>(row.begin(), row.begin() + n), t.row) << t.name;
        EXPECT_EQ(pos, t.endPos) << t.name;
    }
    // Fill order 2: every byte, header and data, is bit-reversed before use.
    std::vector<uint8_t> reversed = {0x80, 0x80, 0xC0, 0x7F, 0x20};  // 1: 1, 3 | -2: 4
    std::vector<uint8_t> row(5);
    int64_t pos = 0;
    // The bytes reversed are 1, 1, 3, 0xFE, 4: two literals and a run of three. ASSERT guards the
    // full row comparison that follows.
    ASSERT_EQ(TIFFUnpackBitsRow(reversed.data(), 5, pos, true, row.data(), 5), 5);
    EXPECT_EQ(row, (std::vector<uint8_t>{1, 3, 4, 4, 4}));
}

TEST(TIFFPredictor, UndoesDifferencesPerSampleAndDepth) {
    // oneSample marks a plane that holds a single sample per pixel. The distance to the previous
    // value is then 1 whatever samples says, as in the planar case, where {5, 1, 1} becomes {5, 6,
    // 7} despite three samples.
    struct TCase {
        const char* name;
        int32_t width, samples, bits;
        bool oneSample, bigEndian;
        std::vector<uint8_t> in, out;
    };
    // Sums wrap at the sample's own width: in the first case 11 + 255 is 266, stored as 10. At 16
    // bits the carry must cross the bytes in the file's order, so little-endian 0x00FF plus 1
    // gives 0x0100, stored as {0x00, 0x01}. With several samples each one adds to the same sample
    // of the pixel before it.
    const std::vector<TCase> cases = {
        {"8-bit grey", 4, 1, 8, false, false, {10, 1, 255, 2}, {10, 11, 10, 12}},
        {"8-bit RGB", 2, 3, 8, false, false, {1, 2, 3, 1, 1, 1}, {1, 2, 3, 2, 3, 4}},
        {"8-bit plane of a planar page", 3, 3, 8, true, false, {5, 1, 1}, {5, 6, 7}},
        {"8-bit five samples", 2, 5, 8, false, false, {1, 2, 3, 4, 5, 1, 1, 1, 1, 1}, {1, 2, 3, 4, 5, 2, 3, 4, 5, 6}},
        {"16-bit little-endian", 2, 1, 16, false, false, {0xFF, 0x00, 0x01, 0x00}, {0xFF, 0x00, 0x00, 0x01}},
        {"16-bit big-endian", 2, 1, 16, false, true, {0x00, 0xFF, 0x00, 0x01}, {0x00, 0xFF, 0x01, 0x00}},
        {"16-bit RGBA", 2, 4, 16, false, false, {1, 0, 2, 0, 3, 0, 4, 0, 1, 0, 1, 0, 1, 0, 1, 0},
         {1, 0, 2, 0, 3, 0, 4, 0, 2, 0, 3, 0, 4, 0, 5, 0}},
        {"4-bit rows are left as they are", 4, 1, 4, false, false, {0x12, 0x34}, {0x12, 0x34}},
    };
    // Copied on purpose, because the predictor works in place and the table is const.
    for (auto t : cases) {
        TIFFUndoPredictor(t.in.data(), t.width, t.samples, t.bits, t.oneSample, t.bigEndian);
        EXPECT_EQ(t.in, t.out) << t.name;
    }
}

// ---- Every compression against ImageMagick ----------------------------------------------------------

TEST_F(TIFFStripsTest, CompressionsDecodeAsImageMagickDoes) {
    if (!HaveConvert()) GTEST_SKIP() << "ImageMagick is not installed";
    struct TCase {
        const char* file;
        int tolerance;
    };
    // Lossless codings must match exactly. JPEG is allowed 2, since two decoders may round the
    // inverse transform and the colour conversion differently.
    const std::vector<TCase> cases = {
        {"rgb_none_strips.tif", 0},     {"rgb_lzw_predictor.tif", 0}, {"rgb_deflate_predictor.tif", 0},
        {"rgb_packbits.tif", 0},        {"rgb_jpeg.tif", 2},          {"planar_rgb_lzw.tif", 0},
        {"palette8_packbits.tif", 1},   {"grey4_none.tif", 0},        {"bilevel_g4.tif", 0},
        {"bilevel_g4_lsb.tif", 0},      {"bilevel_g3.tif", 0},        {"tiled_rgb_deflate.tif", 0},
    };
    for (const auto& t : cases) {
        TIEBitmap bmp;
        // Swapping hands the previous page to a local that is destroyed at the end of the round,
        // and leaves the fixture with an empty one to load into.
        TTIFFTestPage fresh;
        std::swap(fPage, fresh);
        EXPECT_FALSE(Decode(imaging_test::ReadFileBytes(Fixture(t.file)), bmp)) << t.file;
        EXPECT_LE(MaxDifference(RGBOf(bmp), Oracle(Fixture(t.file), "rgb")), t.tolerance) << t.file;
        EXPECT_EQ(fLastPercent, 100) << t.file;
    }
}

TEST_F(TIFFStripsTest, NativeFormatsKeepTheFileSamples) {
    if (!HaveConvert()) GTEST_SKIP() << "ImageMagick is not installed";
    // 16-bit grey with the predictor over deflate, into ie16g, in both byte orders ("II" and "MM"): the
    // differences are sums of 16-bit values in the file's order.
    for (const char* file : {"grey16_ii_deflate_predictor.tif", "grey16_mm_deflate_predictor.tif"}) {
        TTIFFTestPage fresh;
        std::swap(fPage, fresh);
        TIEBitmap bmp;
        ASSERT_FALSE(Decode(imaging_test::ReadFileBytes(Fixture(file)), bmp, PF::ie16g)) << file;
        // The oracle is told to write low byte first for both files, so the big-endian file also
        // proves that its samples were swapped.
        const auto out =
            imaging_test::CommandOutput("convert '" + Fixture(file) + "' -depth 16 -endian LSB gray:- 2>/dev/null");
        // The fixtures are 23 x 15 pixels, here of two bytes. The size is asserted first because
        // the loops index the output without further checks.
        ASSERT_EQ(out.size(), size_t{23 * 15 * 2});
        for (int32_t y = 0; y < 15; ++y)
            for (int32_t x = 0; x < 23; ++x)
                ASSERT_EQ(bmp.GetPixels_ie16g(x, y), IELoadAt<uint16_t>(reinterpret_cast<const uint8_t*>(out.data()),
                                                                        y * 23 + x))
                    << file << " " << x << "," << y;
    }
    // CMYK with the predictor over LZW, in strips and in tiles, into ieCMYK (ink amounts stored inverted).
    const std::vector<uint8_t> ink = Oracle(Fixture("cmyk_lzw.tif"), "cmyk");
    // One set of ink values serves both files below, which hold the same picture in strips and in
    // tiles; 23 is no whole number of tiles unless they are that wide, so edge handling is
    // compared as well.
    ASSERT_EQ(ink.size(), size_t{23 * 15 * 4});
    for (const char* file : {"cmyk_lzw.tif", "tiled_cmyk_lzw.tif"}) {
        TTIFFTestPage fresh;
        std::swap(fPage, fresh);
        TIEBitmap bmp;
        ASSERT_FALSE(Decode(imaging_test::ReadFileBytes(Fixture(file)), bmp, PF::ieCMYK)) << file;
        for (int32_t y = 0; y < 15; ++y)
            for (int32_t x = 0; x < 23; ++x) {
                const TCMYK c = bmp.GetPixels_ieCMYK(x, y);
                const uint8_t* i = &ink[(static_cast<size_t>(y) * 23 + x) * 4];
                // TIFF stores the amount of ink and the bitmap its complement, so no ink reads as
                // 255.
                ASSERT_EQ(c, (TCMYK{static_cast<uint8_t>(255 - i[0]), static_cast<uint8_t>(255 - i[1]),
                                    static_cast<uint8_t>(255 - i[2]), static_cast<uint8_t>(255 - i[3])}))
                    << file << " " << x << "," << y;
            }
    }
    // 16-bit RGB into ie48RGB: in strips, in big-endian tiles, and planar in big-endian order with the
    // predictor over LZW.
    const auto out = imaging_test::CommandOutput("convert '" + Fixture("rgb16_none.tif") +
                                                 "' -depth 16 -endian LSB rgb:- 2>/dev/null");
    ASSERT_EQ(out.size(), size_t{23 * 15 * 6});
    const auto* o = reinterpret_cast<const uint8_t*>(out.data());
    // Both files are compared with the oracle of the strip version, as they carry the same
    // picture.
    for (const char* file : {"rgb16_none.tif", "tiled_rgb16_mm.tif"}) {
        TTIFFTestPage fresh;
        std::swap(fPage, fresh);
        TIEBitmap bmp;
        ASSERT_FALSE(Decode(imaging_test::ReadFileBytes(Fixture(file)), bmp, PF::ie48RGB)) << file;
        for (int32_t y = 0; y < 15; ++y) {
            const uint8_t* row = bmp.GetScanLine(y);
            // The raw row can be compared byte for byte because ie48RGB is stored red first with
            // the low byte leading, as the oracle writes it. 23 * 6 = 138 bytes leave out any
            // padding of the row.
            ASSERT_EQ(std::memcmp(row, o + static_cast<size_t>(y) * 23 * 6, 23 * 6), 0) << file << " row " << y;
        }
    }
    {
        const std::string file = Fixture("rgb16_planar_mm_lzw_predictor.tif");
        TTIFFTestPage fresh;
        std::swap(fPage, fresh);
        TIEBitmap bmp;
        ASSERT_FALSE(Decode(imaging_test::ReadFileBytes(file), bmp, PF::ie48RGB));
        const auto planar = imaging_test::CommandOutput("convert '" + file + "' -depth 16 -endian LSB rgb:- 2>/dev/null");
        ASSERT_EQ(planar.size(), size_t{23 * 15 * 6});
        for (int32_t y = 0; y < 15; ++y)
            ASSERT_EQ(std::memcmp(bmp.GetScanLine(y), planar.data() + static_cast<size_t>(y) * 23 * 6, 23 * 6), 0)
                << "row " << y;
    }
}

TEST_F(TIFFStripsTest, AlphaGoesToTheMask) {
    if (!HaveConvert()) GTEST_SKIP() << "ImageMagick is not installed";
    TIEBitmap bmp;
    ASSERT_FALSE(Decode(imaging_test::ReadFileBytes(Fixture("rgba_deflate.tif")), bmp));
    // Alpha is switched off in the oracle so that it returns the stored colours alone; the alpha
    // itself is fetched separately as a grey picture and compared with the mask.
    EXPECT_EQ(MaxDifference(RGBOf(bmp), Oracle(Fixture("rgba_deflate.tif"), "rgb", "-alpha off")), 0);
    const std::vector<uint8_t> alpha = Oracle(Fixture("rgba_deflate.tif"), "gray", "-alpha extract");
    ASSERT_EQ(alpha.size(), size_t{23 * 15});
    for (int32_t y = 0; y < 15; ++y)
        for (int32_t x = 0; x < 23; ++x) ASSERT_EQ(fMask.GetPixel(x, y), alpha[static_cast<size_t>(y) * 23 + x]);
    // Decode filled the mask with 255 beforehand. Once the file's alpha has been written, the mask
    // must no longer pass for a fully opaque one.
    EXPECT_FALSE(fMask.GetFull());
}

TEST_F(TIFFStripsTest, OneTileAloneIntoATileSizedBitmap) {
    if (!HaveConvert()) GTEST_SKIP() << "ImageMagick is not installed";
    // 40 x 20 in 16 x 16 tiles: three across, two down; tile 3 is the first of the second row, of
    // which only 4 rows lie on the page.
    TIEBitmap bmp;
    // Tile numbers count from 0 along each row of tiles, so with three across number 3 is column 0
    // of the second row.
    ASSERT_FALSE(Decode(imaging_test::ReadFileBytes(Fixture("tiled_rgb_deflate.tif")), bmp, PF::ienull, 3));
    ASSERT_EQ(bmp.GetWidth(), 16);
    ASSERT_EQ(bmp.GetHeight(), 16);
    // The page has 20 rows and the first row of tiles takes 16, so 4 remain. The bitmap keeps the
    // full tile height until it is cut here to match the oracle's crop of 16 x 4 at row 16.
    bmp.SetHeight(4);
    EXPECT_EQ(MaxDifference(RGBOf(bmp), Oracle(Fixture("tiled_rgb_deflate.tif"), "rgb", "-crop 16x4+0+16")), 0);
}

TEST_F(TIFFStripsTest, OldStyleJpegPageDecodes) {
    const std::string path = std::string(GLIMMER_CORPUS_DIR) + "/formats/tif/old-style-jpeg-compression.tif";
    // The corpus is optional: an empty directory setting or a missing file skips the test.
    if (std::string(GLIMMER_CORPUS_DIR).empty() || !std::filesystem::exists(path)) GTEST_SKIP() << "no corpus";
    TIEBitmap bmp;
    EXPECT_FALSE(Decode(imaging_test::ReadFileBytes(path), bmp));
    ASSERT_EQ(bmp.GetWidth(), 4160);
    ASSERT_EQ(bmp.GetHeight(), 870);
    // A grey-scale chart: the first step at the bottom left is near white, step 13 near black, and the
    // grey between is neutral.
    const TRGB light = bmp.GetPixels_ie24RGB(100, 800), dark = bmp.GetPixels_ie24RGB(2800, 800);
    EXPECT_GT(light.g, 200);
    EXPECT_LT(dark.g, 60);
    EXPECT_NEAR(light.r, light.b, 12);
}

// ---- Blocks built in the test ----------------------------------------------------------------------

// A classic little-endian TIFF of one page with the given structure entries; the pixel data follow the
// directory, and Offsets/Counts entries of -1 are replaced by the data's offset and length.
struct TEntry {
    uint16_t tag;
    std::vector<uint32_t> values;
};

// Lays out header, directory and data in that order. Each entry is written as one LONG, so just
// the first of its values reaches the file, and the caller must pass the entries in ascending tag
// order. Entries comes by value because the placeholders are replaced in it.
std::vector<uint8_t> MakeTIFF(std::vector<TEntry> Entries, const std::vector<uint8_t>& Data) {
    std::vector<uint8_t> f = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto put16 = [&](uint32_t v) { f.push_back(v & 0xFF), f.push_back((v >> 8) & 0xFF); };
    auto put32 = [&](uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
    // Header 8, entry count 2, 12 for each entry and 4 for the link to the next directory. With
    // the eight entries of Grey8 the data begin at 8 + 2 + 96 + 4 = 110.
    const uint32_t dataAt = 8 + 2 + 12 * static_cast<uint32_t>(Entries.size()) + 4;
    put16(static_cast<uint32_t>(Entries.size()));
    for (auto& e : Entries) {
        for (auto& v : e.values) {
            // Tags 279 and 325 are the byte counts of strips and tiles and receive the data
            // length; a placeholder in another tag is taken as an offset.
            if (v == 0xFFFFFFFFu) v = (e.tag == 279 || e.tag == 325) ? static_cast<uint32_t>(Data.size()) : dataAt;
        }
        put16(e.tag);
        put16(4);
        put32(1);
        put32(e.values[0]);
    }
    // A zero link ends the chain of directories, so the file has one page.
    put32(0);
    f.insert(f.end(), Data.begin(), Data.end());
    return f;
}

// Entries of an 8-bit BlackIsZero page, already in tag order. There is no RowsPerStrip entry, and
// TIFF then takes the whole page as one strip. Count can be given a false value to test how the
// decoder copes with it.
std::vector<TEntry> Grey8(uint32_t Width, uint32_t Height, uint32_t Compression, uint32_t Count = 0xFFFFFFFFu) {
    return {{256, {Width}}, {257, {Height}}, {258, {8}},      {259, {Compression}},
            {262, {1}},     {273, {0xFFFFFFFFu}}, {277, {1}}, {279, {Count}}};
}

// The buffer is first made as large as zlib could need; compress then sets n to the length really
// used, and the result is cut to that.
std::vector<uint8_t> Deflate(const std::vector<uint8_t>& In) {
    uLongf n = compressBound(In.size());
    std::vector<uint8_t> out(n);
    compress(out.data(), &n, In.data(), In.size());
    out.resize(n);
    return out;
}

TEST_F(TIFFStripsTest, UncompressedByteCountsZeroAndShortReadTheNominalRows) {
    const std::vector<uint8_t> pixels = {1, 2, 3, 4, 5, 6};  // 3 x 2 grey
    // Both counts are less than the 6 bytes the rows need. The size is then taken from the page, 3
    // x 2 x 1, so the last pixel is still read, and the decode does not count as failed.
    for (uint32_t count : {0u, 2u}) {
        TTIFFTestPage fresh;
        std::swap(fPage, fresh);
        TIEBitmap bmp;
        EXPECT_FALSE(Decode(MakeTIFF(Grey8(3, 2, 1, count), pixels), bmp, PF::ie8g)) << count;
        EXPECT_EQ(bmp.GetPixels_ie8(2, 1), 6) << count;
        EXPECT_EQ(bmp.GetPixels_ie8(0, 1), 4) << count;
    }
}

TEST_F(TIFFStripsTest, DamagedBlocksEndWithTheAbortFlag) {
    std::vector<uint8_t> rows(8 * 4);
    // Multiples of 7 up to 217 never wrap within 32 bytes, so each pixel has its own value and a
    // shifted or repeated row shows up.
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>(i * 7);
    std::vector<uint8_t> deflated = Deflate(rows);
    struct TCase {
        const char* name;
        std::vector<uint8_t> file;
        // Also decides the expected flag: fewer than 4 good rows means that the decode must abort,
        // while 4 means that it must succeed.
        int32_t goodRows;  // rows that still hold the file's pixels
    };
    std::vector<uint8_t> garbage(40, 0x5A);
    // Header 7 announces 8 literals, exactly the first row. The closing 0xF9 is -7, a run of 8
    // whose byte is absent, so row 1 cannot be filled.
    std::vector<uint8_t> packbits = {7};  // row 0 as a literal, then a run header without its byte
    packbits.insert(packbits.end(), rows.begin(), rows.begin() + 8);
    packbits.push_back(0xF9);
    // Twenty uncompressed bytes are two full rows of 8 and a piece of a third, hence 2 good rows.
    // The LZW bytes read in 9-bit codes as 256, the clear code, and then 511, for which the fresh
    // table has no entry. The last case has whole data under an inflated byte count, so it must
    // decode fully instead of failing.
    std::vector<TCase> cases = {
        {"uncompressed data cut inside row 3", MakeTIFF(Grey8(8, 4, 1), std::vector<uint8_t>(rows.begin(), rows.begin() + 20)), 2},
        {"deflate data cut short", MakeTIFF(Grey8(8, 4, 8), std::vector<uint8_t>(deflated.begin(), deflated.begin() + deflated.size() / 2)), 0},
        {"deflate garbage", MakeTIFF(Grey8(8, 4, 8), garbage), 0},
        {"PackBits data cut short", MakeTIFF(Grey8(8, 4, 32773), packbits), 1},
        // a clear code followed by a code the table cannot hold yet
        {"LZW garbage", MakeTIFF(Grey8(8, 4, 5), std::vector<uint8_t>{0x80, 0x7F, 0xC0, 0, 0, 0}), 0},
        {"strip offset beyond the stream", MakeTIFF({{256, {8}}, {257, {4}}, {258, {8}}, {259, {1}}, {262, {1}},
                                                     {273, {1u << 30}}, {277, {1}}, {279, {32}}}, rows), 0},
        {"byte count far beyond the stream", MakeTIFF(Grey8(8, 4, 8, 0x7FFFFFFFu), deflated), 4},
    };
    for (auto& t : cases) {
        TTIFFTestPage fresh;
        std::swap(fPage, fresh);
        TIEBitmap bmp;
        const bool aborted = Decode(t.file, bmp, PF::ie8g);
        EXPECT_EQ(aborted, t.goodRows < 4) << t.name;
        for (int32_t y = 0; y < t.goodRows; ++y)
            for (int32_t x = 0; x < 8; ++x)
                EXPECT_EQ(bmp.GetPixels_ie8(x, y), rows[static_cast<size_t>(y) * 8 + x]) << t.name << " " << x << "," << y;
    }
}

TEST_F(TIFFStripsTest, LayoutsThatCannotBeDecodedSetTheAbortFlag) {
    // 768 bytes, exactly one chunky block of 16 x 16 RGB. Since the block itself is complete, each
    // case fails for the reason in its name and not for want of data.
    std::vector<uint8_t> tile(16 * 16 * 3, 9);
    // A page of 16 x Height with one block of 16 x 16 pixels.
    auto page = [&](uint32_t planar, uint32_t compression, bool tiled, uint32_t Height = 16) {
        std::vector<TEntry> e = {{256, {16}}, {257, {Height}}, {258, {8}}, {259, {compression}}, {262, {2}},
                                 {277, {3}},  {284, {planar}}};
        if (tiled) e.insert(e.end(), {{322, {16}}, {323, {16}}, {324, {0xFFFFFFFFu}}, {325, {0xFFFFFFFFu}}});
        else e.insert(e.end(), {{273, {0xFFFFFFFFu}}, {278, {16}}, {279, {0xFFFFFFFFu}}});
        // A directory must list its tags in ascending order, and the strip tags 273, 278 and 279
        // were appended after 284.
        std::sort(e.begin(), e.end(), [](const TEntry& a, const TEntry& b) { return a.tag < b.tag; });
        return MakeTIFF(e, tile);
    };
    struct TCase {
        const char* name;
        std::vector<uint8_t> file;
        PF format;
        int32_t getTile = -1;
    };
    // A height of 20 leaves 4 rows that the single 16-row block does not cover. Tile 1 is asked of
    // a page whose one tile is number 0. A planar page needs a block for each of its three
    // samples, yet has one.
    const std::vector<TCase> cases = {
        {"strips that end above the page's last row", page(1, 1, false, 20), PF::ie24RGB},
        {"tiles that end above the page's last row", page(1, 1, true, 20), PF::ie24RGB},
        {"a tile asked for that the page does not have", page(1, 1, true), PF::ie24RGB, 1},
        // one block for three planes
        {"planar tiles without a tile for every plane", page(2, 1, true), PF::ie24RGB},
        {"planar strips without a strip for every plane", page(2, 1, false), PF::ie24RGB},
        {"planar JPEG tiles", page(2, 7, true), PF::ie24RGB},
        {"tiles into a bitmap format no tile conversion writes", page(1, 1, true), PF::ie32RGB},
        {"a compression without a decoder", page(1, 34676, false), PF::ie24RGB},
        {"a compression without a decoder, tiled", page(1, 34676, true), PF::ie24RGB},
    };
    for (const auto& t : cases) {
        TTIFFTestPage fresh;
        std::swap(fPage, fresh);
        TIEBitmap bmp;
        EXPECT_TRUE(Decode(t.file, bmp, t.format, t.getTile)) << t.name;
    }
}

// Damaged copies of every fixture (bytes changed, files cut) decode or abort, under the sanitizers
// without a read or write out of bounds, whatever pixel format the bitmap has.
TEST_F(TIFFStripsTest, DamagedFixturesNeverGoOutOfBounds) {
    // A fixed seed gives the same sequence of numbers in every run. Which file meets which numbers
    // also depends on the order of the directory listing, which the standard leaves open.
    std::mt19937 random(7);
    for (const auto& entry : std::filesystem::directory_iterator(std::string(GLIMMER_TESTDATA_DIR) + "/tiff")) {
        const std::vector<uint8_t> original = imaging_test::ReadFileBytes(entry.path());
        for (int round = 0; round < 40; ++round) {
            std::vector<uint8_t> bytes = original;
            // One to eight bytes are overwritten, the count being drawn once at the start of the
            // loop. Positions are taken modulo the size, so a fixture must not be empty.
            for (uint32_t k = 0, n = 1 + random() % 8; k < n; ++k)
                bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
            // Every third round also cuts the file, to a length between 1 and its full size.
            if (round % 3 == 0) bytes.resize(random() % bytes.size() + 1);
            TTIFFTestPage page;
            // Damage to the header or directory can make the page unreadable; that is an accepted
            // outcome, and there is nothing left to decode.
            if (!imaging_test::LoadTIFFTestPage(bytes, page)) continue;
            TTIFFReaderContext& c = *page.Context;
            // the reader refuses pages it cannot allocate; these stay small
            if (c.ImageWidth <= 0 || c.ImageHeight <= 0 || int64_t{c.ImageWidth} * c.ImageHeight > 1000000) continue;
            c.RefParams = &fParams;
            c.LZWDecompFunc = GlobalSettingsInstance()->DefTIFF_LZWDECOMPFUNC;
            // Each page gets a mask whether or not it has alpha, so that writing to the mask is
            // exercised with damaged sample counts too.
            TIEMask mask;
            mask.AllocateBits(c.ImageWidth, c.ImageHeight, 8);
            c.AlphaChannel = &mask;
            // The same context is decoded into six formats, many of which do not suit the page. A
            // mismatch has to be refused, not written with the wrong row length.
            for (PF format : {PF::ie1g, PF::ie8g, PF::ie16g, PF::ie24RGB, PF::ieCMYK, PF::ie48RGB}) {
                TIEBitmap bmp;
                ASSERT_TRUE(bmp.Allocate(c.ImageWidth, c.ImageHeight, format));
                // The flag is not checked afterwards: both a decode and an abort are fine here,
                // and what counts is that the call returns without touching memory outside its
                // buffers.
                bool aborting = false;
                TProgressRec progress;
                progress.Aborting = &aborting;
                if (c.Compression == 6) {
                    TIETIFFIFDReader ifd;
                    TIFFReadOldJpeg(ifd, c, bmp, progress);
                } else if (c.TileWidth > 0 || c.TileLength > 0) {
                    TIFFReadTiles(c, bmp, progress);
                } else {
                    TIFFReadStrips(c, bmp, progress);
                }
            }
        }
    }
}

} // namespace
