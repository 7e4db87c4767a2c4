// The BMP codec: hand-made files for each header, depth and compression, the writer's forms read
// back and checked by ImageMagick, and every bitmap of the shared corpus held against ImageMagick.
#include "imaging/codecs/bmp/bmprle.h"
#include "imaging/codecs/bmp/iebmp.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iebits.h"
#include "imaging/container/iedecodestop.h"
#include "imaging/container/iemask.h"
#include "imaging/io/ieio.h"
#include "corpusfiles.h"
#include "magickoracle.h"
#include "rastercodecs.h"
#include "rgbfixtures.h"
#include "rowreports.h"
#include "tempfolder.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <random>

using namespace imaging;
using namespace imaging_test;

namespace {

// A bitmap file: the 14-byte file header, an information header of HeaderSize bytes (40 and up;
// masks at 40 when it has room for them, else after it), the palette, then Data.
struct BmpFile {
    BmpFile() = default;
    BmpFile(int32_t width, int32_t height, uint16_t bitCount, uint32_t comp = 0, uint32_t header = 40)
        : w(width), h(height), bits(bitCount), compression(comp), headerSize(header) {}
    int32_t w = 1, h = 1;
    uint16_t bits = 24;
    uint32_t compression = 0;
    uint32_t headerSize = 40;
    std::vector<TRGB> palette;
    std::vector<uint32_t> masks;
    std::vector<uint8_t> data;

    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> info;
        Put32(info, headerSize);
        Put32(info, uint32_t(w));
        Put32(info, uint32_t(h));
        Put16(info, 1);
        Put16(info, bits);
        Put32(info, compression);
        Put32(info, uint32_t(data.size()));
        Put32(info, 2835);
        Put32(info, 2835);
        Put32(info, uint32_t(palette.size()));
        Put32(info, 0);
        std::vector<uint8_t> extra;
        for (uint32_t m : masks) Put32(headerSize >= 52 ? info : extra, m);
        info.resize(headerSize);
        std::vector<uint8_t> pal;
        for (const TRGB& c : palette) pal.insert(pal.end(), {c.b, c.g, c.r, 0});
        std::vector<uint8_t> out = {'B', 'M'};
        const uint32_t offset = uint32_t(14 + info.size() + extra.size() + pal.size());
        Put32(out, offset + uint32_t(data.size()));
        Put32(out, 0);
        Put32(out, offset);
        for (const std::vector<uint8_t>* part : std::initializer_list<const std::vector<uint8_t>*>{&info, &extra, &pal, &data})
            out.insert(out.end(), part->begin(), part->end());
        return out;
    }
};

struct Read {
    TIOParamsVals params;
    TIEBitmap bitmap;
    std::unique_ptr<TIEMask> alpha;
    bool aborted = false;
    explicit Read(const std::vector<uint8_t>& bytes, bool native = false, bool ignoreAlpha = false) {
        params.IsNativePixelFormat = native;
        platform::TMemoryStream s = StreamOf(bytes);
        TestProgress p;
        ReadBMPStream(s, &bitmap, int64_t(bytes.size()), params, p.rec, false, false, alpha, ignoreAlpha);
        aborted = p.aborting;
    }
};

std::vector<uint8_t> Row32(std::initializer_list<uint32_t> v) {
    std::vector<uint8_t> b;
    for (uint32_t x : v) Put32(b, x);
    return b;
}

} // namespace

TEST(BmpReader, TopDownAndBottomUpRowsGiveTheSameImageAndAlpha) {
    // Two rows of one 32-bit pixel each: top blue with alpha 10, bottom red with alpha 200.
    BmpFile up{1, 2, 32};
    up.data = Row32({0xC8FF0000, 0x0A0000FF});  // file order bottom-up: red first
    BmpFile down = up;
    down.h = -2;
    down.data = Row32({0x0A0000FF, 0xC8FF0000});
    for (const BmpFile& f : {up, down}) {
        Read r(f.Bytes());
        ASSERT_FALSE(r.aborted);
        EXPECT_EQ(r.bitmap.GetPixels(0, 0), RGB(0, 0, 255));
        EXPECT_EQ(r.bitmap.GetPixels(0, 1), RGB(255, 0, 0));
        ASSERT_TRUE(r.alpha);
        EXPECT_EQ(r.alpha->GetPixel(0, 0), 10);
        EXPECT_EQ(r.alpha->GetPixel(0, 1), 200);
        EXPECT_EQ(r.params.Height, 2);
    }
}

TEST(BmpReader, AlphaMaskOnlyWhenTheFourthBytesSaySomething) {
    struct Case {
        uint32_t a, b;
        bool mask;
    };
    for (const Case& c : {Case{0x00102030, 0x00405060, false}, Case{0xFF102030, 0xFF405060, false},
                          Case{0x00102030, 0xFF405060, true}}) {
        BmpFile f{2, 1, 32};
        f.data = Row32({c.a, c.b});
        EXPECT_EQ(bool(Read(f.Bytes()).alpha), c.mask);
        EXPECT_FALSE(Read(f.Bytes(), false, true).alpha);  // ignored when asked
    }
    // A header with masks says where alpha is: an alpha mask of 0 makes the fourth bytes padding.
    for (const uint32_t alphaMask : {0xFF000000u, 0u}) {
        BmpFile f{2, 1, 32, 3, 124};
        f.masks = {0xFF0000, 0xFF00, 0xFF, alphaMask};
        f.data = Row32({0x00102030, 0x80405060});
        const Read r(f.Bytes());
        ASSERT_EQ(bool(r.alpha), alphaMask != 0) << std::hex << alphaMask;
        if (r.alpha) EXPECT_EQ(r.alpha->GetPixel(1, 0), 0x80);
    }
}

TEST(BmpReader, OneBitPalettes) {
    const TRGB black{}, white{255, 255, 255}, blue = RGB(0, 0, 255), green = RGB(0, 255, 0);
    struct Case {
        std::vector<TRGB> palette;
        bool native;
        TIEPixelFormat format;
        TRGB first, second;  // pixels with bits 1 and 0
    };
    for (const Case& c : {Case{{black, white}, false, TIEPixelFormat::ie1g, white, black},
                          Case{{white, black}, false, TIEPixelFormat::ie1g, black, white},
                          Case{{blue, green}, false, TIEPixelFormat::ie24RGB, green, blue},
                          Case{{blue, green}, true, TIEPixelFormat::ie1g, white, black}}) {
        BmpFile f{2, 1, 1};
        f.palette = c.palette;
        f.data = {0x80, 0, 0, 0};
        Read r(f.Bytes(), c.native);
        ASSERT_FALSE(r.aborted);
        EXPECT_EQ(r.bitmap.GetPixelFormat(), c.format);
        EXPECT_EQ(r.bitmap.GetPixels(0, 0), c.first);
        EXPECT_EQ(r.bitmap.GetPixels(1, 0), c.second);
        EXPECT_EQ(r.params.ColorMapCount(), 2);
    }
}

TEST(BmpReader, SixteenAndThirtyTwoBitMasks) {
    struct Case {
        const char* name;
        uint16_t bits;
        uint32_t compression;
        std::vector<uint32_t> masks;
        uint32_t pixel;
        bool native;
        TIEPixelFormat format;
        TRGB colour;
    };
    const std::vector<Case> cases = {
        {"5-5-5 without masks", 16, 0, {}, 0x7C1F, false, TIEPixelFormat::ie24RGB, RGB(255, 0, 255)},
        {"5-6-5", 16, 3, {0xF800, 0x07E0, 0x001F}, 0x07E0 | 0x10, false, TIEPixelFormat::ie24RGB, RGB(0, 255, 132)},
        // A native read of ordinary masks still decodes colours, into a 24-bit bitmap.
        {"native 5-5-5", 16, 0, {}, 0x0421, true, TIEPixelFormat::ie24RGB, RGB(8, 8, 8)},
        {"grey", 16, 3, {0xFFFFFFFF, 0, 0}, 0xAB12, false, TIEPixelFormat::ie24RGB, RGB(0xAB, 0xAB, 0xAB)},
        {"native grey", 16, 3, {0xFFFFFFFF, 0, 0}, 0xAB12, true, TIEPixelFormat::ie16g, RGB(0xAB, 0xAB, 0xAB)},
        {"2-3-1", 16, 3, {0x30, 0x0E, 0x01}, 0x3F, false, TIEPixelFormat::ie24RGB, RGB(255, 255, 255)},
        {"2-3-1 mixed", 16, 3, {0x30, 0x0E, 0x01}, 0x14, false, TIEPixelFormat::ie24RGB, RGB(85, 73, 0)},
        {"11-11-10", 32, 3, {0xFFE00000, 0x001FFC00, 0x3FF}, 0xFFE00000, false, TIEPixelFormat::ie24RGB,
         RGB(255, 0, 0)},
        {"x-b-g-r", 32, 3, {0xFF, 0xFF00, 0xFF0000}, 0x00332211, false, TIEPixelFormat::ie24RGB, RGB(0x11, 0x22, 0x33)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BmpFile f{1, 1, c.bits, c.compression};
        f.masks = c.masks;
        if (c.bits == 16) {
            Put16(f.data, c.pixel);
            Put16(f.data, 0);
        } else {
            Put32(f.data, c.pixel);
        }
        Read r(f.Bytes(), c.native);
        ASSERT_FALSE(r.aborted);
        EXPECT_EQ(r.bitmap.GetPixelFormat(), c.format);
        EXPECT_EQ(r.bitmap.GetPixels(0, 0), c.colour);
        if (c.format == TIEPixelFormat::ie16g) {
            EXPECT_EQ(r.bitmap.GetPixels_ie16g(0, 0), c.pixel);
        }
    }
}

TEST(BmpReader, LongHeadersAndRunLengthCodes) {
    const std::vector<TRGB> palette = {RGB(1, 1, 1), RGB(2, 2, 2), RGB(3, 3, 3), RGB(4, 4, 4)};
    for (uint32_t headerSize : {40u, 108u, 124u}) {
        BmpFile f{3, 1, 8, 0, headerSize};
        f.palette = palette;
        f.data = {3, 2, 1, 0};
        Read r(f.Bytes());
        ASSERT_FALSE(r.aborted);
        EXPECT_EQ(r.bitmap.GetPixels(0, 0), RGB(4, 4, 4));
        EXPECT_EQ(r.bitmap.GetPixels(2, 0), RGB(2, 2, 2));
    }
    // RLE8: two pixels of 1, a delta of 2 columns, one literal pixel of 3, end of line; a row of 2.
    BmpFile rle{6, 2, 8, 1};
    rle.palette = palette;
    rle.data = {2, 1, 0, 2, 2, 0, 1, 3, 0, 0, 6, 2, 0, 1};
    Read r(rle.Bytes(), true);
    ASSERT_FALSE(r.aborted);
    ASSERT_EQ(r.bitmap.GetPixelFormat(), TIEPixelFormat::ie8p);
    const std::vector<uint8_t> bottom = {1, 1, 0, 0, 3, 0}, top = {2, 2, 2, 2, 2, 2};
    for (int32_t x = 0; x < 6; ++x) {
        EXPECT_EQ(r.bitmap.GetPixels_ie8(x, 1), bottom[size_t(x)]);
        EXPECT_EQ(r.bitmap.GetPixels_ie8(x, 0), top[size_t(x)]);
    }
}

// A stop asked of the thread's reads ends the rows at the next one: the uncompressed rows, and the
// run-length rows, those the code holds and those after its end. The load fails as a damaged file
// does. Unasked, every row asks once and the picture arrives.
TEST(BmpReader, AStopAskedEndsTheRows) {
    const std::vector<TRGB> palette = {RGB(1, 1, 1), RGB(2, 2, 2)};
    BmpFile plain{2, 3, 8};
    plain.palette = palette;
    plain.data = {1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0};
    BmpFile rle{2, 3, 8, 1};
    rle.palette = palette;
    rle.data = {2, 1, 0, 0, 2, 1, 0, 0, 2, 1, 0, 1};
    BmpFile rleEndingEarly{2, 3, 8, 1};  // the code ends in its first row: the rows above it are index 0
    rleEndingEarly.palette = palette;
    rleEndingEarly.data = {2, 1, 0, 1};
    const struct {
        const char* Name;
        std::vector<uint8_t> Bytes;
        int StopAt;  // the ask answered yes
        int Asks;    // unasked
    } cases[] = {
        {"uncompressed rows", plain.Bytes(), 2, 3},
        {"the run-length rows", rle.Bytes(), 2, 3},
        {"the rows after the run-length code", rleEndingEarly.Bytes(), 3, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        int asks = 0;
        {
            TIEDecodeStopScope stop([&] { return ++asks == c.StopAt; });
            EXPECT_TRUE(Read(c.Bytes).aborted);
            EXPECT_EQ(asks, c.StopAt);
        }
        asks = 0;
        TIEDecodeStopScope goOn([&asks] { return ++asks < 0; });
        Read whole(c.Bytes);
        EXPECT_FALSE(whole.aborted);
        EXPECT_EQ(whole.bitmap.GetPixels(1, 2), RGB(2, 2, 2));
        EXPECT_EQ(asks, c.Asks);
    }
}

namespace {

// A run-length picture of 200 rows of indices 1 and 2 (index 0 stands for a colour neither blank nor
// theirs) whose code ends after Rows of them; row k shows index 1 + k % 2 in its left half.
BmpFile RunLengthRows(int32_t Rows) {
    BmpFile f{40, 200, 8, 1};
    f.palette = {RGB(10, 200, 30), RGB(200, 60, 30), RGB(30, 60, 200)};
    for (int32_t k = 0; k < Rows; ++k)
        f.data.insert(f.data.end(), {20, uint8_t(1 + k % 2), 20, uint8_t(2 - k % 2), 0, 0});
    f.data.insert(f.data.end(), {0, 1});
    return f;
}

// The colour of file row K (the picture is stored bottom up) at X.
TRGB FileRowPixel(TIEBitmap& B, int32_t X, int32_t K) { return B.GetPixels(X, B.GetHeight() - 1 - K); }

} // namespace

// A run-length picture reports its rows as it writes them into the picture, from the first on,
// those the code holds and those after its end (index 0) alike: no pass over the picture goes
// without reports.
TEST(BmpReader, RunLengthRowsAreReportedAsTheyAreWritten) {
    for (const int32_t coded : {200, 20}) {
        SCOPED_TRACE(coded);
        const std::vector<uint8_t> bytes = RunLengthRows(coded).Bytes();
        platform::TMemoryStream s = StreamOf(bytes);
        TestProgress p;
        TIOParamsVals params;
        TIEBitmap bitmap;
        std::unique_ptr<TIEMask> alpha;
        TRowReports reports(p.rec);
        ReadBMPStream(s, &bitmap, int64_t(bytes.size()), params, p.rec, false, false, alpha, false);
        ASSERT_FALSE(p.aborting);
        reports.ExpectSteady(/*MaxAsks=*/4, /*Reached=*/99);
        for (int32_t k = 0; k < 200; ++k) {
            SCOPED_TRACE(k);
            ASSERT_EQ(FileRowPixel(bitmap, 0, k), k < coded ? (k % 2 == 0 ? RGB(200, 60, 30) : RGB(30, 60, 200)) : RGB(10, 200, 30));
        }
    }
}

// A stop asked halfway through a run-length picture ends its read there: the rows written are the
// file's, the others blank, not the colour of index 0.
TEST(BmpReader, AStopHalfwayThroughRunLengthRowsLeavesTheRestBlank) {
    const std::vector<uint8_t> bytes = RunLengthRows(200).Bytes();
    platform::TMemoryStream s = StreamOf(bytes);
    TestProgress p;
    TIOParamsVals params;
    TIEBitmap bitmap;
    std::unique_ptr<TIEMask> alpha;
    TRowReports reports(p.rec, /*StopAt=*/50);
    ReadBMPStream(s, &bitmap, int64_t(bytes.size()), params, p.rec, false, false, alpha, false);
    EXPECT_TRUE(p.aborting);
    ASSERT_EQ(bitmap.GetHeight(), 200);
    int32_t read = 0, blank = 0;
    for (int32_t k = 0; k < 200; ++k) {
        const TRGB left = FileRowPixel(bitmap, 0, k), right = FileRowPixel(bitmap, 39, k);
        if (left == (k % 2 == 0 ? RGB(200, 60, 30) : RGB(30, 60, 200)) && right == (k % 2 == 0 ? RGB(30, 60, 200) : RGB(200, 60, 30))) {
            EXPECT_EQ(blank, 0) << "file row " << k << " read after a blank one";
            ++read;
        } else {
            EXPECT_EQ(left, RGB(0, 0, 0)) << "file row " << k;
            EXPECT_EQ(right, RGB(0, 0, 0)) << "file row " << k;
            ++blank;
        }
    }
    EXPECT_GE(read, 90);
    EXPECT_GE(blank, 90);
}

TEST(BmpReader, RunLengthCoderRoundTrip) {
    std::mt19937 random(7);
    for (int bits : {4, 8}) {
        for (int trial = 0; trial < 50; ++trial) {
            const int32_t n = int32_t(random() % 700) + 1;
            std::vector<uint8_t> row(static_cast<size_t>(n));
            for (int32_t i = 0; i < n;) {  // runs and noise of random lengths
                const int32_t len = std::min<int32_t>(n - i, int32_t(random() % 300) + 1);
                const bool run = random() % 2 == 0;
                const uint8_t v = uint8_t(random() % (1u << bits));
                for (int32_t k = 0; k < len; ++k) row[size_t(i + k)] = run ? v : uint8_t(random() % (1u << bits));
                i += len;
            }
            std::vector<uint8_t> code;
            IEEncodeBmpRleRow(row.data(), n, bits, code);
            ASSERT_EQ(code.size() % 2, 0u);
            std::vector<uint8_t> back;
            IEDecodeBmpRle(code, bits, n, 1, [&](int32_t, const uint8_t* idx) {
                back.assign(idx, idx + n);
                return true;
            });
            ASSERT_EQ(back, row) << bits << " bits, " << n << " pixels";
        }
    }
}

TEST(BmpReader, EmptyImagesGiveParametersButNoPictureAndDamagedFilesAreRefused) {
    // A picture of no columns (or no rows) reads its parameters; loading it fails instead of
    // reporting an empty picture as loaded.
    for (const auto& [w, h] : {std::pair{0, 5}, std::pair{5, 0}}) {
        BmpFile empty{w, h, 24};
        Read e(empty.Bytes());
        EXPECT_TRUE(e.aborted);
        EXPECT_EQ(e.params.Width, w);
        EXPECT_EQ(e.params.Height, h);
        EXPECT_EQ(e.bitmap.GetWidth(), 0);
    }

    BmpFile good{2, 2, 24};
    good.data.assign(16, 0);
    const std::vector<uint8_t> ok = good.Bytes();
    auto with = [&](size_t at, uint32_t v) {
        std::vector<uint8_t> b = ok;
        for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
        return b;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> shortFile(ok.begin(), ok.end() - 9);
    std::vector<uint8_t> notBM = ok;
    notBM[0] = 'X';
    BmpFile pal2{2, 2, 2};
    pal2.data.assign(8, 0);
    BmpFile rle24{2, 2, 24, 1};
    rle24.data = {0, 1};
    BmpFile wideRow{200'000'000, 1, 24};  // one row of 600 MB claimed, 16 bytes there
    wideRow.data.assign(16, 0);
    for (const Case& c : {Case{"INT_MIN height", with(22, 0x80000000u)}, Case{"negative width", with(18, 0xFFFFFFFEu)},
                          Case{"header size 5", with(14, 5)}, Case{"header longer than the file", with(14, 5000)},
                          Case{"data offset past the end", with(10, 9999)}, Case{"truncated rows", shortFile},
                          Case{"not BM", notBM}, Case{"two bits", pal2.Bytes()},
                          Case{"run-length coded 24 bits", rle24.Bytes()},
                          Case{"one row longer than the file", wideRow.Bytes()}}) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(Read(c.bytes).aborted);
    }
    // Refused before the picture is allocated.
    EXPECT_EQ(Read(wideRow.Bytes()).bitmap.GetWidth(), 0);
    EXPECT_FALSE(Read(ok).aborted);
}

// ---- Writing ------------------------------------------------------------------------------------------

class BmpWriter : public TempFolderTest {
protected:
    RasterCodecRows fRows;
};

TEST_F(BmpWriter, EveryFormReadsBackExactlyAndOpensCleanlyInImageMagick) {
    // 13 x 5 with 12 colours plus a run: fits a 16-colour palette, rows of odd length.
    auto image = std::make_unique<TIEBitmap>(13, 5, TIEPixelFormat::ie24RGB);
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 13; ++x)
            image->SetPixels_ie24RGB(x, y, x < 6 ? RGB(20 * y, 40, 200) : RGB(7 * (x % 4), 90, 30 * (x % 3)));
    auto twoColour = Image({{RGB(200, 0, 0), RGB(0, 0, 90), RGB(200, 0, 0)}, {RGB(0, 0, 90), RGB(0, 0, 90), RGB(200, 0, 0)}});
    struct Case {
        const char* name;
        TIEBitmap* source;
        int bps, spp;
        TIOBMPCompression compression;
        TIOBMPVersion version;
    };
    using C = TIOBMPCompression;
    using V = TIOBMPVersion;
    const std::vector<Case> cases = {
        {"24 bits", image.get(), 8, 3, C::ioBMP_UNCOMPRESSED, V::ioBMP_BM3},
        {"24 bits, core header", image.get(), 8, 3, C::ioBMP_UNCOMPRESSED, V::ioBMP_BMOS2V1},
        {"24 bits, OS/2 2.x header", image.get(), 8, 3, C::ioBMP_UNCOMPRESSED, V::ioBMP_BMOS2V2},
        {"8 bits", image.get(), 8, 1, C::ioBMP_UNCOMPRESSED, V::ioBMP_BM3},
        {"8 bits RLE", image.get(), 8, 1, C::ioBMP_RLE, V::ioBMP_BM3},
        {"8 bits RLE asked with the core header", image.get(), 8, 1, C::ioBMP_RLE, V::ioBMP_BMOS2V1},
        {"4 bits", image.get(), 4, 1, C::ioBMP_UNCOMPRESSED, V::ioBMP_BM3},
        {"4 bits RLE", image.get(), 4, 1, C::ioBMP_RLE, V::ioBMP_BM3},
        {"1 bit, two colours", twoColour.get(), 1, 1, C::ioBMP_UNCOMPRESSED, V::ioBMP_BM3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto io = TRovodErIO::CreateFromBitmap(c.source);
        io->Params().BitsPerSample = c.bps;
        io->Params().SamplesPerPixel = c.spp;
        io->Params().BMP_Compression = c.compression;
        io->Params().BMP_Version = c.version;
        const std::string path = fFolder + "out.bmp";
        io->SaveToFileBMP(path);
        ASSERT_FALSE(io->GetAborting());
        TRovodErIO back;
        ASSERT_TRUE(back.LoadFromFileBMP(path));
        EXPECT_TRUE(SamePixels(*c.source, *back.GetIEBitmap()));
        if (HaveTool("identify")) {
            EXPECT_TRUE(MagickReadsCleanly(path));
            EXPECT_EQ(MaxDifference(*c.source, Magick(path)), 0);
        }
    }
}

TEST_F(BmpWriter, AlphaGrayAndBilevelSources) {
    // A 24-bit image with an alpha channel is written as 32 bits and keeps its alpha.
    auto image = Image({{RGB(1, 2, 3), RGB(4, 5, 6)}, {RGB(7, 8, 9), RGB(10, 11, 12)}});
    image->GetAlphaChannel()->SetPixels_ie8(1, 0, 77);
    auto io = TRovodErIO::CreateFromBitmap(image.get());
    io->Params().BMP_HandleTransparency = true;
    io->SaveToFileBMP(fFolder + "a.bmp");
    TRovodErIO back;
    back.Params().BMP_HandleTransparency = true;
    ASSERT_TRUE(back.LoadFromFileBMP(fFolder + "a.bmp"));
    EXPECT_EQ(back.Params().SamplesPerPixel, 4);
    EXPECT_TRUE(SamePixels(*image, *back.GetIEBitmap()));
    ASSERT_TRUE(back.GetIEBitmap()->HasAlphaChannel());
    EXPECT_EQ(back.GetIEBitmap()->GetAlpha(1, 0), 77);
    EXPECT_EQ(back.GetIEBitmap()->GetAlpha(0, 0), 255);
    // The header says the fourth byte is alpha (a version 5 header's alpha mask), as other readers
    // need it to: the fourth byte under an older header is padding to them.
    const std::vector<uint8_t> written = ReadFileBytes(fFolder + "a.bmp");
    ASSERT_GE(written.size(), 14u + 124);
    EXPECT_EQ(IEGetDWord(written.data() + 14, true), 124u);
    EXPECT_EQ(IEGetDWord(written.data() + 30, true), 3u);  // bit fields
    EXPECT_EQ(IEGetDWord(written.data() + 66, true), 0xFF000000u);

    // A 16-bit grey and a 1-bit image, each in its own depth.
    TIEBitmap grey(3, 2, TIEPixelFormat::ie16g);
    for (int32_t x = 0; x < 3; ++x) grey.SetPixels_ie16g(x, 0, uint16_t(x * 0x4000)), grey.SetPixels_ie16g(x, 1, 0xFFFF);
    TIEBitmap bilevel(9, 2, TIEPixelFormat::ie1g);
    bilevel.Fill(0);
    bilevel.SetPixels_ie1g(8, 1, true);
    for (TIEBitmap* b : {&grey, &bilevel}) {
        auto w = TRovodErIO::CreateFromBitmap(b);
        w->Params().BitsPerSample = b == &grey ? 8 : 1;
        w->Params().SamplesPerPixel = 1;
        platform::TMemoryStream s;
        w->SaveToStreamBMP(s);
        ASSERT_FALSE(w->GetAborting());
        s.SetPosition(0);
        TRovodErIO r;
        ASSERT_TRUE(r.LoadFromStreamBMP(s));
        EXPECT_EQ(r.Params().BitsPerSample, b == &grey ? 8 : 1);
        EXPECT_TRUE(SamePixels(*b, *r.GetIEBitmap()));
    }
}

TEST(BmpWriterBytes, LayoutOfSmallFiles) {
    RasterCodecRows rows;
    // 3 x 1 at 24 bits: rows of 12 bytes, 14 + 40 + 12 bytes in all.
    auto small = Image({{RGB(1, 2, 3), RGB(4, 5, 6), RGB(7, 8, 9)}});
    TIOParamsVals p;
    platform::TMemoryStream s;
    TestProgress pr;
    WriteBMPStream(s, small.get(), p, pr.rec, false);
    EXPECT_EQ(s.GetSize(), 66);
    // RLE8: each row ends with 00 00, the data with 00 01.
    auto runs = Image({{RGB(9, 9, 9), RGB(9, 9, 9), RGB(9, 9, 9)}, {RGB(1, 1, 1), RGB(2, 2, 2), RGB(3, 3, 3)}});
    p.SamplesPerPixel = 1;
    p.BMP_Compression = TIOBMPCompression::ioBMP_RLE;
    platform::TMemoryStream r;
    WriteBMPStream(r, runs.get(), p, pr.rec, false);
    const std::vector<uint8_t>& d = r.Data();
    const size_t data = IEGetDWord(d.data() + 10, true);
    const std::vector<uint8_t> code(d.begin() + long(data), d.end());
    // Bottom row first: a literal of three padded to even, then the run of three (a grey image's
    // palette is the grey ramp, so the indices are the grey levels).
    EXPECT_EQ(code, (std::vector<uint8_t>{0, 3, 1, 2, 3, 0, 0, 0, 3, 9, 0, 0, 0, 1}));
    EXPECT_EQ(d[30], 1);  // compression RLE8
    // A photograph saved at 1 bit is thresholded with a black and white palette.
    auto photo = Image({{RGB(10, 10, 10), RGB(200, 200, 200), RGB(0, 90, 0)}});
    p.BitsPerSample = 1;
    platform::TMemoryStream b;
    WriteBMPStream(b, photo.get(), p, pr.rec, false);
    ASSERT_EQ(p.ColorMapCount(), 2);
    EXPECT_EQ(p.ColorMap()[0], TRGB{});
    EXPECT_EQ(p.ColorMap()[1], RGB(255, 255, 255));
    EXPECT_FALSE(pr.aborting);
}

// ---- The shared corpus ----------------------------------------------------------------------------

// Files where ImageMagick scales bit-field channels wrongly: 4-bit channels end at 240 (netpbm's
// bmptopnm agrees with the library there), a 1-bit channel at 128 and a full 11-bit channel at 254
// (no tool gets those two right; the same layouts are checked above with exact values).
bool MagickScalesWrongly(const std::string& path, std::string& secondOracle) {
    const std::string name = std::filesystem::path(path).filename();
    if (name == "bmp_q_rgba16-4444.bmp") secondOracle = "bmptopnm '" + path + "' 2>/dev/null | pnmtopnm -plain 2>/dev/null | convert ppm:- -depth 8 ppm:-";
    return name == "bmp_q_rgba16-4444.bmp" || name == "bmp_q_rgb16-231.bmp" || name == "bmp_q_rgb32-111110.bmp";
}

TEST(BmpCorpus, EveryBitmapLoadsOrIsRefusedAndMatchesImageMagick) {
    RasterCodecRows rows;
    std::vector<std::string> files;
    for (const std::string& path : CorpusFiles({".bmp", ".dib", ".rle", ""})) {
        const std::vector<uint8_t> b = ReadFileBytes(path);
        if (b.size() > 2 && b[0] == 'B' && b[1] == 'M') files.push_back(path);
    }
    if (files.empty()) GTEST_SKIP() << "no corpus";
    const bool oracle = HaveTool("convert");
    int compared = 0;
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        TRovodErIO io;
        io.ParamsFromFileFormat(path, ieftBMP);
        if (!io.LoadFromFileBMP(path) || !oracle) continue;
        std::string second;
        if (MagickScalesWrongly(path, second)) {
            if (!second.empty() && HaveTool("bmptopnm")) {
                EXPECT_EQ(MaxDifference(*io.GetIEBitmap(), Ppm(second)), 0);
            }
            continue;
        }
        const TRgbImage ref = Magick(path);
        if (ref.Empty()) continue;  // ImageMagick refuses what the library reads
        EXPECT_EQ(MaxDifference(*io.GetIEBitmap(), ref), 0);
        ++compared;
    }
    if (oracle) {
        EXPECT_GT(compared, 30);
    }
}
