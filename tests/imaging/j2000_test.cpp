// The JPEG 2000 codec: signatures, round trips through our reader and through opj_decompress, the
// encoder's failures, and every JPEG 2000 file of the corpus against opj_decompress.
#include "imaging/codecs/jpeg2000/iej2000.h"
#include "imaging/codecs/jpeg2000/j2kheader.h"
#include "imaging/codecs/jpeg2000/j2kcost.h"
#include "imaging/codecs/childprocess.h"

#include "corpusfiles.h"
#include "j2000oracle.h"
#include "j2kfixture.h"
#include "imaging/container/iebits.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iedecodestop.h"
#include "imaging/container/ielibrary.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ieio.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/streams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

using namespace imaging;
using PF = TIEPixelFormat;

namespace {

struct TRead {
    bool Aborted = false;
    TIOParamsVals Params;
    TIEBitmap Bitmap;
};

void Read(platform::TStream& s, TRead& r, bool Preview = false) {
    TProgressRec p;
    p.Aborting = &r.Aborted;
    ReadJ2000Stream(s, &r.Bitmap, r.Params, p, Preview);
}

// Reads Bytes whole; returns the most decodes aside under way at any report.
int ReadNotingAside(const std::vector<uint8_t>& Bytes, TRead& r) {
    platform::TMemoryStream s(Bytes);
    int aside = 0;
    TProgressRec p;
    p.Aborting = &r.Aborted;
    p.fOnProgress = [&](void*, int32_t) { aside = std::max(aside, J2000DecodesAside()); };
    ReadJ2000Stream(s, &r.Bitmap, r.Params, p, false);
    return aside;
}

// Reads s from its start, stopped at the first report made while the library decodes, Times times
// over: each read ends stopped, with no picture and no decode left under way.
void ExpectStopsEndTheDecode(platform::TStream& s, int Times) {
    for (int i = 0; i < Times; ++i) {
        SCOPED_TRACE(i);
        s.SetPosition(0);
        TRead r;
        TProgressRec p;
        p.Aborting = &r.Aborted;
        p.fOnProgress = [&](void*, int32_t) {
            if (J2000DecodesAside() > 0) r.Aborted = true;
        };
        ReadJ2000Stream(s, &r.Bitmap, r.Params, p, false);
        EXPECT_TRUE(r.Aborted);
        EXPECT_TRUE(r.Bitmap.IsEmpty());
        EXPECT_FALSE(r.Params.RefusedForCost) << "stopped, not refused";
        EXPECT_EQ(J2000DecodesAside(), 0) << "the decode ended with the read";
    }
}

bool Write(platform::TStream& s, TIEBitmap& b, TIOParamsVals& params, TIEJ2000Format f) {
    bool aborted = false;
    TProgressRec p;
    p.Aborting = &aborted;
    WriteJ2000Stream(s, &b, params, p, f);
    return !aborted;
}

// A picture where every row and column differs: gradients with a little structure.
void Paint(TIEBitmap& b, int32_t w, int32_t h, PF f) {
    ASSERT_TRUE(b.Allocate(w, h, f));
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = b.GetScanLine(y);
        if (f == PF::ie1g) std::memset(row, 0, (static_cast<size_t>(w) + 7) / 8);
        for (int32_t x = 0; x < w; ++x) {
            switch (f) {
                case PF::ie1g:
                    if ((x * 7 + y * 3) % 5 < 2) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
                    break;
                case PF::ie8g: row[x] = static_cast<uint8_t>(x * 5 + y * 3); break;
                case PF::ie16g: reinterpret_cast<uint16_t*>(row)[x] = static_cast<uint16_t>(x * 977 + y * 131); break;
                default:
                    row[3 * x] = static_cast<uint8_t>(x * 4);
                    row[3 * x + 1] = static_cast<uint8_t>(y * 6);
                    row[3 * x + 2] = static_cast<uint8_t>((x ^ y) * 3);
            }
        }
    }
}

// The bytes of a row that hold pixels (no alignment padding).
size_t RowBytes(TIEBitmap& b) { return (static_cast<size_t>(b.GetWidth()) * b.GetBitCount() + 7) / 8; }

bool SamePixels(TIEBitmap& a, TIEBitmap& b) {
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight() || a.GetPixelFormat() != b.GetPixelFormat())
        return false;
    for (int32_t y = 0; y < a.GetHeight(); ++y)
        if (std::memcmp(a.GetScanLine(y), b.GetScanLine(y), RowBytes(a)) != 0) return false;
    return true;
}

std::string TempFile(const std::string& name) {
    return (std::filesystem::temp_directory_path() / ("glimmer-j2k-" + std::to_string(::getpid()) + name)).string();
}

// What opj_decompress makes of the bytes we wrote.
std::vector<imaging_test::TPlaneSamples> Oracle(const platform::TMemoryStream& s, const std::string& name) {
    const std::string file = TempFile(name);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(s.Memory()),
                                                 static_cast<std::streamsize>(s.Data().size()));
    auto planes = imaging_test::OpjDecompress(file);
    std::filesystem::remove(file);
    return planes;
}

// The value the reference decoder gives sample (x, y) of our picture, in the picture's own terms.
uint32_t Expected(TIEBitmap& b, int32_t x, int32_t y, int c) {
    const uint8_t* row = b.GetScanLine(y);
    switch (b.GetPixelFormat()) {
        case PF::ie1g: return (row[x >> 3] >> (7 - (x & 7))) & 1;
        case PF::ie8g: return row[x];
        case PF::ie16g: return reinterpret_cast<const uint16_t*>(row)[x];
        default: return row[3 * x + 2 - c];
    }
}

// The parameters read alone (from our own reading of the header) are those of the full read.
void ExpectParametersOfTheLoad(platform::TStream& s, const TRead& Full) {
    s.SetPosition(0);
    TRead alone;
    Read(s, alone, true);
    ASSERT_FALSE(alone.Aborted);
    EXPECT_EQ(alone.Params.BitsPerSample, Full.Params.BitsPerSample);
    EXPECT_EQ(alone.Params.SamplesPerPixel, Full.Params.SamplesPerPixel);
    EXPECT_EQ(alone.Params.Width, Full.Params.Width);
    EXPECT_EQ(alone.Params.Height, Full.Params.Height);
}

class J2000 : public ::testing::Test {
protected:
    static void SetUpTestSuite() { IELibraryStartup(); }
    static void TearDownTestSuite() { IELibraryShutdown(); }
};

TEST_F(J2000, SignaturesAreTestedWithoutMovingTheStream) {
    const std::vector<std::pair<std::vector<uint8_t>, std::pair<bool, bool>>> cases = {
        {{0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A}, {true, false}},
        {{0xFF, 0x4F, 0xFF, 0x51, 0}, {false, true}},
        {{0xFF, 0x4F, 0xFF, 0x52}, {false, false}},
        {{0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87}, {false, false}},
        {{}, {false, false}},
    };
    for (const auto& [bytes, expected] : cases) {
        platform::TMemoryStream s(bytes);
        EXPECT_EQ(IsJP2(s), expected.first);
        EXPECT_EQ(IsJ2K(s), expected.second);
        EXPECT_EQ(s.GetPosition(), 0);
    }
}

TEST_F(J2000, NonJpeg2000DataAbortsAndLeavesTheBitmap) {
    platform::TMemoryStream s(std::vector<uint8_t>(64, 0xFF));
    TRead r;
    Paint(r.Bitmap, 3, 2, PF::ie8g);
    Read(s, r);
    EXPECT_TRUE(r.Aborted);
    EXPECT_EQ(r.Bitmap.GetWidth(), 3);
    // a valid signature with a broken code stream fails in the library, with the same result
    platform::TMemoryStream broken(std::vector<uint8_t>{0xFF, 0x4F, 0xFF, 0x51, 0, 0x29, 1, 2, 3});
    TRead r2;
    Read(broken, r2);
    EXPECT_TRUE(r2.Aborted);
}

// Lossless writes in both forms and every source layout come back identical through our reader and
// sample for sample through opj_decompress.
TEST_F(J2000, LosslessRoundTripsInBothReaders) {
    const bool oracle = imaging_test::HaveOpjDecompress();
    for (PF f : {PF::ie24RGB, PF::ie8g, PF::ie16g, PF::ie1g}) {
        for (TIEJ2000Format form : {TIEJ2000Format::JP2, TIEJ2000Format::CodeStream}) {
            SCOPED_TRACE(static_cast<int>(f) * 10 + static_cast<int>(form));
            TIEBitmap b;
            Paint(b, 37, 23, f);
            TIOParamsVals params;
            params.J2000_Rate = 1;
            platform::TMemoryStream s;
            ASSERT_TRUE(Write(s, b, params, form));
            s.SetPosition(0);
            EXPECT_EQ(form == TIEJ2000Format::JP2, IsJP2(s));
            TRead r;
            Read(s, r);
            ASSERT_FALSE(r.Aborted);
            EXPECT_TRUE(SamePixels(b, r.Bitmap));
            EXPECT_EQ(r.Params.SamplesPerPixel, f == PF::ie24RGB ? 3 : 1);
            ExpectParametersOfTheLoad(s, r);
            if (!oracle) continue;
            const auto planes = Oracle(s, form == TIEJ2000Format::JP2 ? ".jp2" : ".j2k");
            ASSERT_EQ(planes.size(), f == PF::ie24RGB ? 3u : 1u);
            for (size_t c = 0; c < planes.size(); ++c)
                for (int32_t y = 0; y < 23; ++y)
                    for (int32_t x = 0; x < 37; ++x)
                        ASSERT_EQ(planes[c].Samples[static_cast<size_t>(y) * 37 + x], Expected(b, x, y, static_cast<int>(c)));
        }
    }
}

// A colour picture whose alpha channel is not full gets an opacity component; the reader shows the
// colour components.
TEST_F(J2000, TransparencyBecomesAFourthComponent) {
    TIEBitmap b;
    Paint(b, 16, 9, PF::ie24RGB);
    TIEBitmap* alpha = b.GetAlphaChannel();
    alpha->GetScanLine(3)[5] = 0;
    alpha->SetFull(false);
    TIOParamsVals params;
    params.J2000_Rate = 1;
    platform::TMemoryStream s;
    ASSERT_TRUE(Write(s, b, params, TIEJ2000Format::JP2));
    TRead r;
    s.SetPosition(0);
    Read(s, r);
    ASSERT_FALSE(r.Aborted);
    ExpectParametersOfTheLoad(s, r);
    b.RemoveAlphaChannel(false);
    EXPECT_TRUE(SamePixels(b, r.Bitmap));
    if (!imaging_test::HaveOpjDecompress()) return;
    const auto planes = Oracle(s, "a.jp2");
    ASSERT_EQ(planes.size(), 4u);
    EXPECT_EQ(planes[3].Samples[3 * 16 + 5], 0u);
    EXPECT_EQ(planes[3].Samples[0], 255u);
}

// Grey written from a colour picture at 12 bits: our reader shows the top 8 bits, the reference
// decoder the 12-bit values.
TEST_F(J2000, TwelveBitGrey) {
    TIEBitmap b;
    Paint(b, 20, 10, PF::ie24RGB);
    TIOParamsVals params;
    params.J2000_Rate = 1;
    params.J2000_ColorSpace = TIOJ2000ColorSpace::ioJ2000_GRAYLEV;
    params.BitsPerSample = 12;
    platform::TMemoryStream s;
    ASSERT_TRUE(Write(s, b, params, TIEJ2000Format::CodeStream));
    TRead r;
    s.SetPosition(0);
    Read(s, r);
    ASSERT_FALSE(r.Aborted);
    EXPECT_EQ(r.Params.BitsPerSample, 12);
    ExpectParametersOfTheLoad(s, r);
    ASSERT_EQ(r.Bitmap.GetPixelFormat(), PF::ie24RGB);
    const uint8_t* p = b.GetScanLine(4) + 3 * 7;
    const int grey = (p[2] * 21 + p[1] * 71 + p[0] * 8) / 100;
    const auto v12 = static_cast<uint32_t>(grey / 255.0 * 4095);
    EXPECT_EQ(r.Bitmap.GetScanLine(4)[3 * 7], v12 >> 4);
    if (!imaging_test::HaveOpjDecompress()) return;
    const auto planes = Oracle(s, "g.j2k");
    ASSERT_EQ(planes.size(), 1u);
    EXPECT_EQ(planes[0].Precision, 12);
    EXPECT_EQ(planes[0].Samples[4 * 20 + 7], v12);
}

double Psnr(TIEBitmap& a, TIEBitmap& b) {
    double sum = 0;
    const size_t n = RowBytes(a);
    for (int32_t y = 0; y < a.GetHeight(); ++y)
        for (size_t i = 0; i < n; ++i) {
            const double d = a.GetScanLine(y)[i] - b.GetScanLine(y)[i];
            sum += d * d;
        }
    const double mse = sum / (n * a.GetHeight());
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The default rate (7 % of the raw size) gives a small file that still looks like the picture.
TEST_F(J2000, LossyRateShrinksTheFileWithinAStatedQuality) {
    TIEBitmap b;
    ASSERT_TRUE(b.Allocate(128, 96, PF::ie24RGB));
    for (int32_t y = 0; y < 96; ++y)
        for (int32_t x = 0; x < 128; ++x) {
            uint8_t* p = b.GetScanLine(y) + 3 * x;
            p[0] = static_cast<uint8_t>(128 + 100 * std::sin(x / 9.0));
            p[1] = static_cast<uint8_t>(128 + 100 * std::cos(y / 7.0));
            p[2] = static_cast<uint8_t>((x + y) & 0xFF);
        }
    TIOParamsVals params;  // J2000_Rate 0.07
    platform::TMemoryStream s;
    ASSERT_TRUE(Write(s, b, params, TIEJ2000Format::JP2));
    EXPECT_LT(s.GetSize(), 128 * 96 * 3 * 0.08);
    TRead r;
    s.SetPosition(0);
    Read(s, r);
    ASSERT_FALSE(r.Aborted);
    EXPECT_GT(Psnr(b, r.Bitmap), 30.0);
}

// Samples no coder can shrink much: a tile's code runs past the library's 64 KiB stream buffer, so
// its bytes reach the stream before the next tile is coded.
void PaintNoise(TIEBitmap& b, int32_t w, int32_t h) {
    ASSERT_TRUE(b.Allocate(w, h, PF::ie8g));
    uint32_t state = 12345;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            state = state * 1664525u + 1013904223u;
            b.GetScanLine(y)[x] = static_cast<uint8_t>(state >> 24);
        }
}

// A picture larger than a tile (1024 pixels a side) is written in tiles, the last ones cut at the
// picture's edge; lossless, every layout comes back as it was, through our reader and sample for
// sample through opj_decompress. A picture of one tile's size stays one tile.
TEST_F(J2000, LargePicturesAreWrittenInTilesAndComeBackWhole) {
    const bool oracle = imaging_test::HaveOpjDecompress();
    const struct {
        PF Format;
        bool Alpha;
        int32_t Width, Height;
        TIEJ2000Format Form;
        uint32_t Columns, Rows;
    } cases[] = {
        {PF::ie24RGB, false, 2100, 1030, TIEJ2000Format::JP2, 3, 2},
        {PF::ie24RGB, true, 1025, 700, TIEJ2000Format::CodeStream, 2, 1},
        {PF::ie8g, false, 1100, 2049, TIEJ2000Format::CodeStream, 2, 3},
        {PF::ie16g, false, 1030, 1100, TIEJ2000Format::JP2, 2, 2},
        {PF::ie1g, false, 3000, 1500, TIEJ2000Format::CodeStream, 3, 2},
        {PF::ie8g, false, 1024, 1024, TIEJ2000Format::CodeStream, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.Format) << (c.Alpha ? " with alpha " : " ") << c.Width
                                        << " x " << c.Height);
        TIEBitmap b;
        Paint(b, c.Width, c.Height, c.Format);
        if (c.Alpha) {
            TIEBitmap* alpha = b.GetAlphaChannel();
            for (int32_t y = 0; y < c.Height; ++y)
                for (int32_t x = 0; x < c.Width; ++x) alpha->GetScanLine(y)[x] = static_cast<uint8_t>(x + 2 * y);
            alpha->SetFull(false);
        }
        TIOParamsVals params;
        params.J2000_Rate = 1;
        platform::TMemoryStream s;
        ASSERT_TRUE(Write(s, b, params, c.Form));
        s.SetPosition(0);
        j2000::TJ2KHeader header;
        ASSERT_TRUE(j2000::ReadJ2KHeader(s, header));
        EXPECT_EQ(header.Columns, c.Columns);
        EXPECT_EQ(header.Rows, c.Rows);
        EXPECT_EQ(header.TileWidth, 1024u);
        TRead r;
        Read(s, r);
        ASSERT_FALSE(r.Aborted);
        std::unique_ptr<TIEBitmap> alpha;
        if (c.Alpha) alpha = std::make_unique<TIEBitmap>(b.GetAlphaChannel());
        b.RemoveAlphaChannel(false);
        EXPECT_TRUE(SamePixels(b, r.Bitmap));
        if (!oracle) continue;
        const auto planes = Oracle(s, c.Form == TIEJ2000Format::JP2 ? "t.jp2" : "t.j2k");
        const size_t colour = c.Format == PF::ie24RGB ? 3 : 1;
        ASSERT_EQ(planes.size(), colour + (c.Alpha ? 1 : 0));
        for (size_t p = 0; p < planes.size(); ++p)
            for (int32_t y = 0; y < c.Height; ++y)
                for (int32_t x = 0; x < c.Width; ++x)
                    ASSERT_EQ(planes[p].Samples[static_cast<size_t>(y) * c.Width + x],
                              p < colour ? Expected(b, x, y, static_cast<int>(p)) : alpha->GetScanLine(y)[x])
                        << "plane " << p << " at " << x << "," << y;
    }
}

// A picture of several tiles reports as its code goes into the stream, a tile at a time, not all
// before the library codes it; a stop asked at one of these reports (the abort flag, as a copy's
// Cancel sets it) ends the save there, failed, without coding the tiles left.
TEST_F(J2000, ALargeWriteReportsAsItsTilesAreCodedAndAStopEndsIt) {
    TIEBitmap b;
    PaintNoise(b, 3072, 2048);
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stop asked" : "no stop");
        auto io = TRovodErIO::CreateFromBitmap(&b);
        io->Params().J2000_Rate = 1;
        platform::TMemoryStream s;
        std::vector<int64_t> written;  // the stream's size at each report
        bool* aborting = io->ParamsAborting();
        io->OnProgress = [&](void*, int32_t) {
            written.push_back(s.GetSize());
            if (stop && s.GetSize() > 0) *aborting = true;
        };
        io->SaveToStream(s, ieftJ2K);
        EXPECT_EQ(io->GetAborting(), stop);
        if (stop) {
            // the stop came at the first report after code went out; no tile was coded after it
            const auto first = std::find_if(written.begin(), written.end(), [](int64_t n) { return n > 0; });
            ASSERT_NE(first, written.end());
            EXPECT_TRUE(std::all_of(first, written.end(), [&](int64_t n) { return n == *first; }));
            EXPECT_EQ(s.GetSize(), *first);
            EXPECT_LT(s.GetSize(), 3072 * 2048 / 2);
            continue;
        }
        const int64_t whole = s.GetSize();
        EXPECT_GT(whole, 3072 * 2048 * 9 / 10);
        const auto during = std::count_if(written.begin(), written.end(), [&](int64_t n) { return n > 0 && n < whole; });
        EXPECT_GE(during, 4) << "reports while the code was written";
    }
}

// The library decodes an image, or a tile of it, in one call that says nothing and that nothing ends:
// a large image is decoded in a helper process while the read reports, and a stop asked during the
// decode ends the decode and the read there, failed and without a picture. Stops asked again and
// again (a key held down in the viewer) leave nothing decoding.
TEST_F(J2000, ALargeDecodeReportsWhileTheLibraryWorksAndAStopEndsTheReadAtOnce) {
    TIEBitmap b;
    PaintNoise(b, 3072, 2048);
    TIOParamsVals params;
    params.J2000_Rate = 1;
    platform::TMemoryStream s;
    ASSERT_TRUE(Write(s, b, params, TIEJ2000Format::JP2));

    // Unstopped: reports all along, some while the library decodes, and the picture whole.
    {
        s.SetPosition(0);
        TRead r;
        std::vector<int32_t> reports, during;
        TProgressRec p;
        p.Aborting = &r.Aborted;
        p.fOnProgress = [&](void*, int32_t Percent) {
            reports.push_back(Percent);
            if (J2000DecodesAside() > 0 && Percent < 90) during.push_back(Percent);
        };
        ReadJ2000Stream(s, &r.Bitmap, r.Params, p, false);
        ASSERT_FALSE(r.Aborted);
        EXPECT_TRUE(SamePixels(b, r.Bitmap));
        EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
        EXPECT_FALSE(during.empty()) << "reports while the library decodes, below the rows' share";
        EXPECT_GE(reports.back(), 99);
    }

    // Stopped at the first report made while the library decodes, again and again.
    ExpectStopsEndTheDecode(s, 6);
}

// A large picture's samples come back from its decode aside through a file, two bytes each for
// 16-bit grey and one for 8-bit colour (the noise picture above): every sample as written.
TEST_F(J2000, SixteenBitGreyDecodedAsideKeepsEverySample) {
    TIEBitmap b;
    Paint(b, 2101, 2003, PF::ie16g);
    TIOParamsVals params;
    params.J2000_Rate = 1;
    platform::TMemoryStream s;
    ASSERT_TRUE(Write(s, b, params, TIEJ2000Format::CodeStream));
    s.SetPosition(0);
    TRead r;
    int aside = 0;
    TProgressRec p;
    p.Aborting = &r.Aborted;
    p.fOnProgress = [&](void*, int32_t) { aside = std::max(aside, J2000DecodesAside()); };
    ReadJ2000Stream(s, &r.Bitmap, r.Params, p, false, /*KeepGreyValues=*/true);
    ASSERT_FALSE(r.Aborted);
    EXPECT_EQ(aside, 1);
    EXPECT_TRUE(SamePixels(b, r.Bitmap));
}

// A hundred bytes can declare one 16384 x 16384 tile that the library takes seconds of processor and
// a gigabyte to decode, whether its packets are empty or hold a few real bytes: such a tile in a
// JP2 file, or one whose empty packets are not zero bytes, is decoded. A stop asked while the library
// decodes it ends the decode with the read, however long the decode has run.
TEST_F(J2000, AStopEndsTheDecodeOfAHugeNearlyEmptyTile) {
    using imaging_test::Box, imaging_test::EmptyTilesStream, imaging_test::InJP2, imaging_test::TEmptyTiles;
    const TEmptyTiles tile{.Width = 16384, .Height = 16384, .TileWidth = 16384, .TileHeight = 16384, .DataBytes = 6};
    TEmptyTiles ones = tile;
    ones.Byte = 1;
    // ihdr: height, width, one component of 8 bits, wavelet coded; colr: enumerated grey
    const std::vector<uint8_t> ihdr = {0, 0, 0x40, 0, 0, 0, 0x40, 0, 0, 1, 7, 7, 0, 0};
    const std::vector<uint8_t> colr = {1, 0, 0, 0, 0, 0, 17};
    const struct {
        const char* Name;
        std::vector<uint8_t> Bytes;
    } cases[] = {
        {"empty packets of ones", EmptyTilesStream(ones)},
        {"in a JP2 file", InJP2(EmptyTilesStream(tile), {Box("ihdr", ihdr), Box("colr", colr)})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_LT(c.Bytes.size(), 200u);
        for (const int stopAt : {1, 4}) {
            SCOPED_TRACE(stopAt);
            platform::TMemoryStream s(c.Bytes);
            TRead r;
            TProgressRec p;
            p.Aborting = &r.Aborted;
            int during = 0;
            p.fOnProgress = [&](void*, int32_t) {
                if (J2000DecodesAside() > 0 && ++during >= stopAt) r.Aborted = true;
            };
            ReadJ2000Stream(s, &r.Bitmap, r.Params, p, false);
            EXPECT_EQ(during, stopAt) << "reports every tenth of a second while the library decodes";
            EXPECT_TRUE(r.Aborted);
            EXPECT_TRUE(r.Bitmap.IsEmpty());
            EXPECT_EQ(J2000DecodesAside(), 0) << "the decode ended with the read";
        }
    }
}

// A few hundred bytes can declare a decode that holds gigabytes beside the picture it gives: a palette
// the library spreads into 255 whole-image components, precincts of 2 x 2 samples whose records
// outweigh the samples many times, components past the three a picture takes. Such a file is refused
// before the library runs, in the program or in a helper; the same layouts at a cost in step with their
// picture, or without coded data, still load.
TEST_F(J2000, DecodesHoldingFarMoreThanTheirPictureAreRefused) {
    using imaging_test::EmptyTilesStream, imaging_test::InJP2, imaging_test::PaletteBoxes, imaging_test::TEmptyTiles;
    const TEmptyTiles grey{.Width = 2047, .Height = 2047, .TileWidth = 2047, .TileHeight = 2047, .DataBytes = 6};
    TEmptyTiles precincts = grey;
    precincts.Precincts = 0x11;
    precincts.DataBytes = 4;
    precincts.Byte = 1;
    TEmptyTiles flatPrecincts = precincts;
    flatPrecincts.Byte = 0;
    const TEmptyTiles bands{.Width = 8192, .Height = 8192, .TileWidth = 8192, .TileHeight = 8192, .Components = 16,
                            .DataBytes = 288, .Byte = 1};
    const struct {
        const char* Name;
        std::vector<uint8_t> Bytes;
        size_t Size;
        bool Refused;
        uint8_t Blue, Green, Red;  // of every pixel when loaded
    } cases[] = {
        {"a palette of 255 columns", InJP2(EmptyTilesStream(grey), PaletteBoxes(2047, 2047, 255, 1)), 1736, true},
        {"2 x 2 precincts at every resolution", EmptyTilesStream(precincts), 106, true},
        {"16 components of 8192 x 8192", EmptyTilesStream(bands), 429, true},
        // the palette's only entry: 0, 11, 22
        {"a palette of 3 columns", InJP2(EmptyTilesStream(grey), PaletteBoxes(2047, 2047, 3, 1)), 0, false, 22, 11, 0},
        {"2 x 2 precincts without coded data", EmptyTilesStream(flatPrecincts), 106, false, 128, 128, 128},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.Size != 0) EXPECT_EQ(c.Bytes.size(), c.Size);
        TRead r;
        const int aside = ReadNotingAside(c.Bytes, r);
        EXPECT_EQ(r.Aborted, c.Refused);
        if (c.Refused) {
            EXPECT_TRUE(r.Bitmap.IsEmpty());
            EXPECT_EQ(aside, 0) << "refused before a helper was started";
            continue;
        }
        ASSERT_EQ(r.Bitmap.GetWidth(), 2047);
        for (const int32_t y : {0, 2046}) {
            const uint8_t* row = r.Bitmap.GetScanLine(y);
            const size_t last = r.Bitmap.GetPixelFormat() == PF::ie24RGB ? 3 * 2046 : 2046;
            EXPECT_EQ(row[last], c.Blue) << y;
            if (r.Bitmap.GetPixelFormat() != PF::ie24RGB) continue;
            EXPECT_EQ(row[last + 1], c.Green) << y;
            EXPECT_EQ(row[last + 2], c.Red) << y;
        }
    }
}

// Where a file hides what its decode costs from a walk that does not read it as the library does, the
// library would decode it in the program, holding gigabytes in a call that no stop ends: a coding
// style after a marker that has no length, or inside the would-be length of a marker the library does
// not know (it reads on to the next one it knows), a tile-part's coding style past the end of a JP2
// code stream box (the library reads on), a palette in a padded box or after thousands of empty
// boxes, the set-up of tens of thousands of one-sample tiles, tens of thousands of layers (the
// library goes through every packet). Each is refused before the library runs. A grid of many tiles that costs what its picture costs is read.
std::vector<uint8_t> WithBefore(std::vector<uint8_t> Bytes, uint16_t Marker, const std::vector<uint8_t>& Inserted) {
    const uint8_t m[] = {uint8_t(Marker >> 8), uint8_t(Marker)};
    const auto at = std::search(Bytes.begin(), Bytes.end(), std::begin(m), std::end(m));
    Bytes.insert(at, Inserted.begin(), Inserted.end());
    return Bytes;
}

// The marker segment at Marker, its marker and length included.
std::vector<uint8_t> SegmentOf(const std::vector<uint8_t>& Bytes, uint16_t Marker) {
    const uint8_t m[] = {uint8_t(Marker >> 8), uint8_t(Marker)};
    const auto at = std::search(Bytes.begin(), Bytes.end(), std::begin(m), std::end(m));
    const size_t length = size_t(at[2]) << 8 | at[3];
    return std::vector<uint8_t>(at, at + 2 + static_cast<std::ptrdiff_t>(length));
}

// The stream with Segment at the start of the first tile-part's header (its length grown to match).
std::vector<uint8_t> WithTilePartSegment(std::vector<uint8_t> Bytes, const std::vector<uint8_t>& Segment) {
    const uint8_t sot[] = {0xFF, 0x90};
    const auto at = std::search(Bytes.begin(), Bytes.end(), std::begin(sot), std::end(sot)) - Bytes.begin();
    const uint32_t length = IEGetDWord(&Bytes[size_t(at) + 6], false) + static_cast<uint32_t>(Segment.size());
    for (int i = 0; i < 4; ++i) Bytes[size_t(at) + 6 + size_t(i)] = uint8_t(length >> (24 - 8 * i));
    Bytes.insert(Bytes.begin() + at + 12, Segment.begin(), Segment.end());
    return Bytes;
}

TEST_F(J2000, DecodesWhoseHeadersHideTheirCostAreRefused) {
    using imaging_test::Box, imaging_test::EmptyTilesStream, imaging_test::InJP2, imaging_test::PaletteBoxes,
        imaging_test::TEmptyTiles, imaging_test::TileGridStream;
    // 2 x 2 precincts at every resolution of a 1024 x 1024 picture: gigabytes of records for a hundred bytes
    const TEmptyTiles plain{.Width = 1024, .Height = 1024, .TileWidth = 1024, .TileHeight = 1024, .DataBytes = 4, .Byte = 1};
    TEmptyTiles small = plain;
    small.Precincts = 0x11;
    const std::vector<uint8_t> precincts = EmptyTilesStream(small);
    const std::vector<uint8_t> style = SegmentOf(precincts, 0xFF52);
    const std::vector<uint8_t> visible = EmptyTilesStream(plain);
    const std::vector<uint8_t> styleWithout = SegmentOf(visible, 0xFF52);
    std::vector<uint8_t> unknown = {0xFF, 0x6F, 0, uint8_t(2 + style.size())};
    // a main header without a coding style of its own, and one with the plain style; the precincts follow
    std::vector<uint8_t> bare = visible;
    bare.erase(std::search(bare.begin(), bare.end(), styleWithout.begin(), styleWithout.end()),
               std::search(bare.begin(), bare.end(), styleWithout.begin(), styleWithout.end()) + std::ptrdiff_t(styleWithout.size()));
    std::vector<uint8_t> afterMarker = WithBefore(bare, 0xFF5C, {0xFF, 0x30});
    afterMarker = WithBefore(afterMarker, 0xFF5C, style);
    std::vector<uint8_t> inUnknown = WithBefore(bare, 0xFF5C, unknown);
    inUnknown = WithBefore(inUnknown, 0xFF5C, style);
    const std::vector<uint8_t> inTilePart = WithTilePartSegment(visible, style);
    const uint8_t sot[] = {0xFF, 0x90};
    const size_t mainHeader = size_t(std::search(inTilePart.begin(), inTilePart.end(), std::begin(sot), std::end(sot)) - inTilePart.begin());
    // ihdr: 1024 x 1024, one component of 8 bits; colr: enumerated grey
    const std::vector<uint8_t> ihdr = {0, 0, 4, 0, 0, 0, 4, 0, 0, 1, 7, 7, 0, 0};
    const std::vector<uint8_t> colr = {1, 0, 0, 0, 0, 0, 17};
    TEmptyTiles grey = plain;
    grey.Byte = 0;
    // a picture of 128 x 128 whose every layer and precinct the library goes through
    std::vector<uint8_t> layers = EmptyTilesStream({.Width = 128, .Height = 128, .TileWidth = 128, .TileHeight = 128,
                                                    .Levels = 0, .Precincts = 0x11, .DataBytes = 4, .Byte = 1});
    const uint8_t codMarker[] = {0xFF, 0x52};
    const auto cod = std::search(layers.begin(), layers.end(), std::begin(codMarker), std::end(codMarker));
    cod[6] = cod[7] = 0xFF;  // after the length, Scod and the progression order: the layers
    // empty packets that are not zero bytes, so the stream is not flat
    const TEmptyTiles oneSampleTiles{.Width = 65535, .Height = 1, .TileWidth = 1, .TileHeight = 4096, .Levels = 0,
                                     .DataBytes = 1, .Byte = 1};
    std::vector<std::vector<uint8_t>> afterEmpty = PaletteBoxes(1024, 1024, 255, 1);
    afterEmpty.insert(afterEmpty.begin() + 2, 4096, Box("free", {}));
    const struct {
        const char* Name;
        std::vector<uint8_t> Bytes;
        bool Refused;
    } cases[] = {
        {"a coding style after a marker without a length", afterMarker, true},
        {"a coding style inside an unknown marker's length", inUnknown, true},
        {"a tile-part's coding style past the code stream box", InJP2(inTilePart, {Box("ihdr", ihdr), Box("colr", colr)}, mainHeader), true},
        {"a palette in a box padded past 1 MiB", InJP2(EmptyTilesStream(grey), PaletteBoxes(1024, 1024, 255, 1, 1 << 20)), true},
        {"a palette after 4,096 empty boxes", InJP2(EmptyTilesStream(grey), afterEmpty), true},
        {"65,535 tiles of one sample each", EmptyTilesStream(oneSampleTiles), true},
        {"65,535 layers of 2 x 2 precincts", layers, true},
        {"10000 x 10000 colour in 64 x 64 tiles", TileGridStream(10000, 10000, 64, 64, 3, true), false},
    };
    // The decision first, from the headers alone: a decode the walk misses would run in the program.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        platform::TMemoryStream s(c.Bytes);
        j2000::TJ2KHeader header;
        ASSERT_TRUE(j2000::ReadJ2KHeader(s, header));
        const bool refused = !j2000::PlausibleTileGrid(header) || j2000::DecodeBytes(s, header) > j2000::HelperCeiling(header);
        EXPECT_EQ(refused, c.Refused);
    }
    if (HasFailure()) return;
    for (const auto& c : cases) {
        if (!c.Refused) continue;
        SCOPED_TRACE(c.Name);
        TRead r;
        const int aside = ReadNotingAside(c.Bytes, r);
        EXPECT_TRUE(r.Aborted);
        EXPECT_TRUE(r.Bitmap.IsEmpty());
        EXPECT_EQ(aside, 0) << "refused before a helper was started";
    }
}

// What the library spends on packets no walk of headers prices: it goes through every layer of every
// precinct, empty or not, and again for each progression a POC names. A few hundred bytes of 16 tiles
// of 65,535 layers of 1 x 1 precincts held the program for seconds, with a POC of 31 progressions
// several times as long. Every code stream is decoded in a helper that may spend processor time in step
// with its picture's samples: such a stream is refused once it has spent it, a stop ends it at once,
// and the helper refuses it for spending too much (not for failing).
TEST_F(J2000, PacketsThatCostFarMoreThanTheirPictureAreRefusedAtTheirBudget) {
    using imaging_test::Box, imaging_test::EmptyTilesStream, imaging_test::InJP2, imaging_test::TEmptyTiles;
    TEmptyTiles layers{.Width = 32, .Height = 32, .TileWidth = 8, .TileHeight = 8, .Levels = 0, .DataBytes = 4,
                       .Byte = 1, .Layers = 65535, .OnePixelPrecincts = true};
    TEmptyTiles poc = layers;
    poc.Progressions = 31;
    // ihdr: 32 x 32, one component of 8 bits; colr: enumerated grey
    const std::vector<uint8_t> ihdr = {0, 0, 0, 32, 0, 0, 0, 32, 0, 1, 7, 7, 0, 0};
    const std::vector<uint8_t> colr = {1, 0, 0, 0, 0, 0, 17};
    const struct {
        const char* Name;
        std::vector<uint8_t> Bytes;
        size_t Size;
    } cases[] = {
        {"a POC of 31 progressions", EmptyTilesStream(poc), 577},
        {"without the POC", EmptyTilesStream(layers), 356},
        {"a POC of 31 progressions in a JP2 file", InJP2(EmptyTilesStream(poc), {Box("ihdr", ihdr), Box("colr", colr)}), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.Size != 0) EXPECT_EQ(c.Bytes.size(), c.Size);
        {
            platform::TMemoryStream s(c.Bytes);
            j2000::TJ2KHeader header;
            ASSERT_TRUE(j2000::ReadJ2KHeader(s, header));
            ASSERT_LE(j2000::DecodeBytes(s, header), j2000::HelperCeiling(header)) << "not refused by its headers";
        }
        TRead r;
        const int aside = ReadNotingAside(c.Bytes, r);
        EXPECT_TRUE(r.Aborted);
        EXPECT_TRUE(r.Bitmap.IsEmpty());
        EXPECT_EQ(aside, 1) << "decoded in a helper";
        EXPECT_EQ(J2000DecodesAside(), 0);
    }
    // The helper's end: for its processor time, not a failure.
    decoderhelper::TRequest request;
    request.Task = decoderhelper::TTask::J2KDecode;
    TIEHelperOutput output(32 * 32, /*Mapped=*/false);
    decoderhelper::TJ2KImage reply{};
    const TIEHelperInput data(cases[0].Bytes.data(), cases[0].Bytes.size());
    EXPECT_EQ(IERunDecoderHelper(request, data, &reply, sizeof reply, &output, 60000, {}, 300),
              TIEChildOutcome::OverBudget);
    // Stopped while the library decodes, again and again: the read ends, and the helper with it.
    platform::TMemoryStream stopped(cases[0].Bytes);
    ExpectStopsEndTheDecode(stopped, 3);
}

// A picture refused for what decoding it costs says so in the read's parameters, so that the user is
// told why it was not opened rather than that it is damaged: one whose decode spent its picture's
// processor time, as a code stream or in a JP2 file, and one that would hold far more than its picture.
// A stream the library fails on, and a picture that loads, say nothing of it. One reader reads them in
// turn: nothing stays from the file before.
TEST_F(J2000, APictureRefusedForItsCostSaysSoAndTheNextReadForgetsIt) {
    using imaging_test::Box, imaging_test::CostlyPacketsStream, imaging_test::EmptyTilesStream, imaging_test::InJP2,
        imaging_test::TEmptyTiles;
    const std::vector<uint8_t> ihdr = {0, 0, 0, 32, 0, 0, 0, 32, 0, 1, 7, 7, 0, 0};
    const std::vector<uint8_t> colr = {1, 0, 0, 0, 0, 0, 17};
    const TEmptyTiles precincts{.Width = 2047, .Height = 2047, .TileWidth = 2047, .TileHeight = 2047, .Precincts = 0x11,
                                .DataBytes = 4, .Byte = 1};
    TIEBitmap picture;
    Paint(picture, 96, 64, PF::ie24RGB);
    TIOParamsVals written;
    platform::TMemoryStream whole;
    ASSERT_TRUE(Write(whole, picture, written, TIEJ2000Format::CodeStream));
    // the first tile-part's data overwritten: the header reads, the library fails on the packets
    std::vector<uint8_t> damaged = whole.Data();
    const uint8_t sod[] = {0xFF, 0x93};
    const auto data = std::search(damaged.begin(), damaged.end(), std::begin(sod), std::end(sod));
    ASSERT_NE(data, damaged.end());
    std::fill(data + 2, damaged.end() - 2, uint8_t{0xFF});
    const struct {
        const char* Name;
        std::vector<uint8_t> Bytes;
        bool Loads, RefusedForCost;
    } cases[] = {
        {"past its processor time", CostlyPacketsStream(), false, true},
        {"a picture that loads", whole.Data(), true, false},
        {"past its processor time in a JP2 file", InJP2(CostlyPacketsStream(), {Box("ihdr", ihdr), Box("colr", colr)}), false, true},
        {"damaged packets", damaged, false, false},
        {"holding far more than its picture", EmptyTilesStream(precincts), false, true},
        {"a picture that loads after it", whole.Data(), true, false},
    };
    TIEBitmap bitmap;
    auto io = TRovodErIO::CreateFromBitmap(&bitmap);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        platform::TMemoryStream s(c.Bytes);
        EXPECT_EQ(io->LoadFromStream(s) && !io->GetAborting(), c.Loads);
        EXPECT_EQ(io->Params().RefusedForCost, c.RefusedForCost);
    }
}

// The helper decodes within the memory it is given: one that needs more fails, and the load with it,
// instead of growing without bound; the ceiling a picture gets is enough for a real one of its size.
TEST_F(J2000, AHelperDecodesWithinItsMemoryCeiling) {
    TIEBitmap b;
    PaintNoise(b, 3072, 2048);
    TIOParamsVals params;
    params.J2000_Rate = 1;
    platform::TMemoryStream s;
    ASSERT_TRUE(Write(s, b, params, TIEJ2000Format::CodeStream));
    s.SetPosition(0);
    j2000::TJ2KHeader header;
    ASSERT_TRUE(j2000::ReadJ2KHeader(s, header));
    const struct {
        const char* Name;
        uint64_t Limit;
        bool Decodes;
    } cases[] = {
        {"none", 0, true},
        {"a third of what the library's samples take", uint64_t{8} << 20, false},
        {"the picture's ceiling", j2000::HelperCeiling(header), true},
        {"the limit its estimate gives", j2000::HelperLimit(j2000::DecodeBytes(s, header), header), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        decoderhelper::TRequest request;
        request.Task = decoderhelper::TTask::J2KDecode;
        request.MemoryLimit = c.Limit;
        TIEHelperOutput output(j2000::HelperOutputBytes(header), /*Mapped=*/false);
        decoderhelper::TJ2KImage reply{};
        const TIEChildOutcome outcome = IERunDecoderHelper(request, s.Data(), &reply, sizeof reply, &output, 60000);
        EXPECT_EQ(outcome == TIEChildOutcome::Succeeded, c.Decodes);
        if (c.Decodes) EXPECT_EQ(reply.Colour, header.Precisions.size());
    }
}

// A stream that takes no bytes: the encoder's failure is the abort flag, not a silent empty file.
class TFullStream : public platform::TMemoryStream {
public:
    int64_t Write(const void*, int64_t) override { return 0; }
};

TEST_F(J2000, FailedWritesAndUnwritableInputsAbort) {
    TIEBitmap b;
    Paint(b, 8, 8, PF::ie24RGB);
    TIOParamsVals params;
    TFullStream full;
    EXPECT_FALSE(Write(full, b, params, TIEJ2000Format::JP2));
    TIEBitmap empty;
    platform::TMemoryStream s;
    EXPECT_FALSE(Write(s, empty, params, TIEJ2000Format::JP2));
    params.BitsPerSample = 0;
    EXPECT_FALSE(Write(s, b, params, TIEJ2000Format::CodeStream));
}

// The library spends seconds and hundreds of megabytes setting up tens of thousands of tiles before
// it looks at any data: grids no real image has (more tiles than a stream numbers, or than its data
// has room for) are refused before it is called, parameters and pixels alike, in a code stream and in
// a JP2 file; the others are judged by what they cost, and those whose set-up outweighs their picture
// are refused when their pixels are read.
TEST_F(J2000, TileGridsNoRealImageHasAreRefused) {
    using namespace j2000;
    using imaging_test::InJP2, imaging_test::TileGridStream;
    struct Case {
        const char* Name;
        std::vector<uint8_t> Bytes;
        bool Plausible;
        bool Refused;  // when the pixels are read
    };
    const std::vector<uint8_t> tiny = TileGridStream(65544, 8, 4, 4);  // 32,772 tiles of 4 x 4
    const std::vector<Case> cases = {
        {"tens of thousands of 4 x 4 tiles", tiny, false, true},
        {"the same in a JP2 file", InJP2(tiny), false, true},
        {"the same with every tile there, all empty (flat)", TileGridStream(65544, 8, 4, 4, 1, true), true, false},
        {"more tiles than a stream can number", TileGridStream(1 << 20, 1 << 20, 64, 64), false, true},
        {"few components of many tiles", TileGridStream(64, 64, 64, 64, 4096), true, false},
        {"many components of many tiles", TileGridStream(320, 256, 64, 64, 4096), true, true},
        {"64 x 64 tiles, data for none", TileGridStream(8192, 8192, 64, 64), false, true},
        {"1,024 tiny tiles", TileGridStream(256, 256, 8, 8), true, false},
        {"one tile", TileGridStream(65544, 8, 65544, 8), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        platform::TMemoryStream s(c.Bytes);
        TJ2KHeader header;
        ASSERT_TRUE(ReadJ2KHeader(s, header));
        EXPECT_EQ(s.GetPosition(), 0);
        EXPECT_EQ(PlausibleTileGrid(header), c.Plausible);
        TRead parameters;
        Read(s, parameters, true);
        EXPECT_EQ(parameters.Aborted, !c.Plausible);
        if (!c.Refused) continue;
        s.SetPosition(0);
        TRead pixels;
        Read(s, pixels);
        EXPECT_TRUE(pixels.Aborted);
    }
    platform::TMemoryStream s(tiny);
    TJ2KHeader grid;
    ASSERT_TRUE(ReadJ2KHeader(s, grid));
    EXPECT_EQ(grid.Tiles(), 32772u);
    EXPECT_EQ(grid.Width, 65544u);
    // a grid that misses the image is no code stream
    std::vector<uint8_t> bad = tiny;
    bad[31] = 0;  // tile height 0
    platform::TMemoryStream b(bad);
    EXPECT_FALSE(ReadJ2KHeader(b, grid));
}

// A stop asked of the thread's reads ends the load, which fails as a damaged file does: asked before
// the load, the helper's decode ends at once; asked later, in a tiled image or a tile of much data,
// the read ends at the next question, while the helper decodes or at the rows after it. Unasked, the
// picture arrives whole.
TEST_F(J2000, AStopAskedEndsTheDecodeAtTheNextRead) {
    using imaging_test::TileGridStream;
    // 1,024 tiles after a comment that fills most of the library's first read of 64 KiB: the tiles'
    // data arrive by a later read
    std::vector<uint8_t> tiled = TileGridStream(256, 256, 8, 8, 1, true);
    const uint8_t sotMarker[] = {0xFF, 0x90};
    const auto sot = std::search(tiled.begin(), tiled.end(), std::begin(sotMarker), std::end(sotMarker));
    std::vector<uint8_t> comment = {0xFF, 0x64, 0xEA, 0x60, 0, 1};  // 60,000 bytes of Latin text
    comment.resize(2 + 60000, 'x');
    tiled.insert(sot, comment.begin(), comment.end());
    // one tile whose tile-part runs on 70,000 bytes after its packet: the library reads them in two
    std::vector<uint8_t> long_tile = TileGridStream(64, 64, 64, 64, 1, true);
    const auto psot = std::search(long_tile.begin(), long_tile.end(), std::begin(sotMarker), std::end(sotMarker)) + 6;
    const uint32_t length = 15 + 70000;
    std::copy_n(std::begin({uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length)}), 4, psot);
    long_tile.insert(long_tile.end() - 2, 70000, 0);
    const struct {
        const char* Name;
        std::vector<uint8_t> Bytes;
        int32_t Side;
        int StopFrom;  // the first ask answered yes
    } cases[] = {
        {"before the load", TileGridStream(64, 64, 64, 64, 1, true), 64, 1},
        {"tiles", tiled, 256, 2},
        {"a tile's data", long_tile, 64, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        for (const bool ask : {true, false}) {
            SCOPED_TRACE(ask ? "stop asked" : "no stop");
            int asks = 0;
            TIEDecodeStopScope stop([&] { return ++asks >= c.StopFrom && ask; });
            platform::TMemoryStream s(c.Bytes);
            TRead r;
            Read(s, r);
            EXPECT_EQ(r.Aborted, ask);
            EXPECT_GE(asks, c.StopFrom);
            if (ask) continue;
            ASSERT_EQ(r.Bitmap.GetWidth(), c.Side);
            ASSERT_EQ(r.Bitmap.GetHeight(), c.Side);
            EXPECT_EQ(r.Bitmap.GetPixels_ie8(c.Side - 1, c.Side - 1), 128);  // no coefficients: the middle grey
        }
    }
}

// A large image whose tiles hold no coded data (a hundred bytes can declare one tile of 16384 x
// 16384) is flat: it is made without the library, which set up and ran its wavelet over every sample
// in one call that nothing ends (seconds of processor and a gigabyte, going on after a stop). It is
// the picture the library makes of the same image when its empty packets are not zero bytes (which
// the library reads alike), in every layout; a stop asked while its rows are made ends the load.
TEST_F(J2000, ALargeImageWithoutCodedDataIsFlatWithoutTheLibrary) {
    using imaging_test::EmptyTilesStream, imaging_test::TEmptyTiles;
    const auto load = [](const std::vector<uint8_t>& Bytes, TRead& r, int& Aside) {
        platform::TMemoryStream s(Bytes);
        TProgressRec p;
        p.Aborting = &r.Aborted;
        p.fOnProgress = [&Aside](void*, int32_t) { Aside = std::max(Aside, J2000DecodesAside()); };
        ReadJ2000Stream(s, &r.Bitmap, r.Params, p, false, /*KeepGreyValues=*/true);
    };
    // A tile without a byte of data the library refuses at once.
    for (const uint8_t byte : {0, 1}) {
        TRead r;
        int aside = 0;
        load(EmptyTilesStream({.Byte = byte}), r, aside);
        EXPECT_TRUE(r.Aborted);
    }
    const struct {
        const char* Name;
        TEmptyTiles Tiles;
        uint32_t Grey;  // of every pixel
    } cases[] = {
        {"one empty packet for all", {.DataBytes = 1}, 128},
        {"empty packets", {.DataBytes = 6}, 128},
        {"no wavelet", {.Levels = 0, .DataBytes = 1}, 128},
        {"colour, irreversible, transformed", {.Components = 3, .Irreversible = true, .Transform = true, .DataBytes = 18}, 128},
        {"12 bits", {.Precision = 12, .DataBytes = 6}, 0x800},
        {"signed", {.Signed = true, .DataBytes = 6}, 0},
        {"16 bits", {.Precision = 16, .DataBytes = 6}, 0x8000},
        {"four tiles", {.TileWidth = 1024, .TileHeight = 1024, .DataBytes = 6}, 128},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TRead flat, decoded;
        int flatAside = 0, decodedAside = 0;
        load(EmptyTilesStream(c.Tiles), flat, flatAside);
        ASSERT_FALSE(flat.Aborted);
        EXPECT_EQ(flatAside, 0) << "the library decoded it";
        TEmptyTiles ones = c.Tiles;
        ones.Byte = 1;
        ones.DataBytes = std::max<uint32_t>(ones.DataBytes, 1);
        load(EmptyTilesStream(ones), decoded, decodedAside);
        ASSERT_FALSE(decoded.Aborted);
        EXPECT_GE(decodedAside, 1);
        EXPECT_TRUE(SamePixels(flat.Bitmap, decoded.Bitmap));
        EXPECT_EQ(flat.Params.BitsPerSample, decoded.Params.BitsPerSample);
        EXPECT_EQ(flat.Params.SamplesPerPixel, decoded.Params.SamplesPerPixel);
        const int32_t last = static_cast<int32_t>(c.Tiles.Width) - 1;
        for (const int32_t y : {0, 1000, last}) {
            for (const int32_t x : {0, 1500, last}) {
                const uint8_t* row = flat.Bitmap.GetScanLine(y);
                const uint32_t v = flat.Bitmap.GetPixelFormat() == PF::ie16g ? reinterpret_cast<const uint16_t*>(row)[x]
                                   : flat.Bitmap.GetPixelFormat() == PF::ie24RGB ? row[3 * x]
                                                                                 : row[x];
                EXPECT_EQ(v, c.Grey) << x << "," << y;
            }
        }
    }

    // One tile of 16384 x 16384 in under a hundred bytes: a picture of middle grey, or a stop heard
    // at the next row.
    const std::vector<uint8_t> huge =
        EmptyTilesStream({.Width = 16384, .Height = 16384, .TileWidth = 16384, .TileHeight = 16384, .DataBytes = 6});
    EXPECT_LT(huge.size(), 110u);
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped" : "whole");
        int asks = 0, aside = 0;
        TIEDecodeStopScope scope([&] { return ++asks >= 100 && stop; });
        TRead r;
        load(huge, r, aside);
        EXPECT_EQ(aside, 0);
        EXPECT_EQ(r.Aborted, stop);
        ASSERT_EQ(r.Bitmap.GetWidth(), 16384);
        ASSERT_EQ(r.Bitmap.GetPixelFormat(), PF::ie8g);
        if (stop) {
            EXPECT_EQ(asks, 100);
            EXPECT_EQ(r.Bitmap.GetScanLine(98)[16383], 128);
            EXPECT_EQ(r.Bitmap.GetScanLine(99)[0], 0);  // the rows after the stop blank
            continue;
        }
        for (const int32_t y : {0, 8191, 16383}) {
            const uint8_t* row = r.Bitmap.GetScanLine(y);
            EXPECT_TRUE(std::all_of(row, row + 16384, [](uint8_t v) { return v == 128; })) << "row " << y;
        }
    }
}

// A code stream is made flat from its header only when the library would read the same header: a
// marker it does not know has no length for it, so what such a length seems to skip (here a coding
// style asking for packet markers, which the library reads) keeps the stream from being taken as flat,
// and the library decodes it (aside, for its size).
TEST_F(J2000, AHeaderTheLibraryReadsOtherwiseIsNotTakenAsFlat) {
    using imaging_test::EmptyTilesStream;
    const std::vector<uint8_t> flat = EmptyTilesStream({.Width = 2048, .Height = 2048, .TileWidth = 2048, .TileHeight = 2048, .DataBytes = 6});
    std::vector<uint8_t> sopStyle = SegmentOf(flat, 0xFF52);
    sopStyle[4] |= 0x02;  // Scod: SOP markers before every packet
    std::vector<uint8_t> hidden = {0xFF, 0x6F, 0, uint8_t(2 + sopStyle.size())};
    hidden.insert(hidden.end(), sopStyle.begin(), sopStyle.end());
    const struct {
        const char* Name;
        std::vector<uint8_t> Bytes;
        bool Flat;
    } cases[] = {
        {"as written", flat, true},
        {"a coding style inside an unknown marker's length", WithBefore(flat, 0xFF5C, hidden), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TRead r;
        const int aside = ReadNotingAside(c.Bytes, r);
        EXPECT_EQ(aside == 0, c.Flat) << "decoded by the library";
        if (!r.Aborted) EXPECT_EQ(r.Bitmap.GetWidth(), 2048);
    }
}

// The colour space of a JP2 file: the enumerated space of its first colour box (method 1), after
// the method, precedence and approximation bytes; none for a profile or without a colour box.
TEST_F(J2000, ColourSpaceOfTheFirstColourBox) {
    using namespace j2000;
    using imaging_test::Box, imaging_test::InJP2, imaging_test::TileGridStream;
    const auto colour = [](uint8_t method, uint8_t precedence, uint8_t approximation, uint32_t space) {
        return Box("colr", {method, precedence, approximation, uint8_t(space >> 24), uint8_t(space >> 16),
                            uint8_t(space >> 8), uint8_t(space)});
    };
    const std::vector<uint8_t> ihdr = Box("ihdr", {0, 0, 0, 8, 0, 0, 0, 8, 0, 1, 7, 7, 0, 0});
    struct Case {
        const char* Name;
        std::vector<std::vector<uint8_t>> Boxes;
        int32_t EnumCS;
    };
    const std::vector<Case> cases = {
        {"sRGB", {ihdr, colour(1, 0, 0, 16)}, 16},
        {"grey, approximated, before an sRGB box", {ihdr, colour(1, 2, 1, 17), colour(1, 0, 0, 16)}, 17},
        {"YCC", {colour(1, 0, 0, 18)}, 18},
        {"a profile", {ihdr, colour(2, 0, 0, 16)}, -1},
        {"no colour box", {ihdr}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        platform::TMemoryStream s(InJP2(TileGridStream(8, 8, 8, 8), c.Boxes));
        TJ2KHeader header;
        ASSERT_TRUE(ReadJ2KHeader(s, header));
        EXPECT_TRUE(header.JP2);
        EXPECT_EQ(header.EnumCS, c.EnumCS);
    }
}

// The library reads a code stream box's data from after its header to the end of the file, whatever
// length the box declares (shorter than the code stream or than its header, 0, or past the end of the
// file, in 32 or 64 bits), and so does the reader; a file that ends within the box's header is refused.
TEST_F(J2000, ACodeStreamBoxOfAnyLengthIsReadToTheEndOfTheFile) {
    const bool oracle = imaging_test::HaveOpjDecompress();
    TIEBitmap b;
    Paint(b, 37, 23, PF::ie24RGB);
    TIOParamsVals params;
    params.J2000_Rate = 1;
    platform::TMemoryStream written;
    ASSERT_TRUE(Write(written, b, params, TIEJ2000Format::JP2));
    const std::vector<uint8_t>& file = written.Data();
    const auto dword = [&](size_t at) {
        return uint32_t{file[at]} << 24 | uint32_t{file[at + 1]} << 16 | uint32_t{file[at + 2]} << 8 | file[at + 3];
    };
    size_t at = 0;  // the code stream box, after the boxes before it
    while (at + 8 < file.size() && std::memcmp(&file[at + 4], "jp2c", 4) != 0) at += dword(at);
    ASSERT_LT(at + 8, file.size());
    const auto header = [](uint64_t Length, bool Long) {
        std::vector<uint8_t> h;
        for (int k = 3; k >= 0; --k) h.push_back(uint8_t((Long ? 1 : Length) >> (8 * k)));
        h.insert(h.end(), {'j', 'p', '2', 'c'});
        for (int k = 7; Long && k >= 0; --k) h.push_back(uint8_t(Length >> (8 * k)));
        return h;
    };
    const uint64_t whole = file.size() - at;
    const struct {
        const char* Name;
        std::vector<uint8_t> Header;
        bool Loads = true;
        bool WithCodeStream = true;
    } cases[] = {
        {"its own length", header(whole, false)},
        {"0: to the end", header(0, false)},
        {"ending before the code stream does", header(whole / 2, false)},
        {"shorter than its header", header(5, false)},
        {"past the end of the file", header(whole + 1000, false)},
        {"the greatest length", header(0xFFFFFFFF, false)},
        {"a 64-bit length past the end of the file", header(whole + 8 + (uint64_t{1} << 20), true)},
        {"a 64-bit length beyond 32 bits", header(uint64_t{1} << 33, true)},
        {"the file ends within its 64-bit length", {0, 0, 0, 1, 'j', 'p', '2', 'c', 0, 0, 0}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<uint8_t> bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(at));
        bytes.insert(bytes.end(), c.Header.begin(), c.Header.end());
        if (c.WithCodeStream) bytes.insert(bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(at + 8), file.end());
        platform::TMemoryStream s(bytes);
        TRead r;
        Read(s, r);
        EXPECT_EQ(!r.Aborted, c.Loads);
        if (c.Loads) {
            EXPECT_TRUE(SamePixels(b, r.Bitmap));
            ExpectParametersOfTheLoad(s, r);
        }
        if (oracle) EXPECT_EQ(Oracle(s, "box.jp2").size(), c.Loads ? 3u : 0u) << "the reference decoder reads it alike";
    }
}

// Chroma at half the horizontal and full vertical resolution (4:2:2): each chroma sample covers two
// pixels of its own row.
TEST_F(J2000, HorizontallySubsampledComponentsCoverTheirPixels) {
    if (std::system("command -v opj_compress >/dev/null 2>&1") != 0) GTEST_SKIP() << "opj_compress missing";
    const int32_t w = 8, h = 4;
    std::vector<uint8_t> raw;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) raw.push_back(static_cast<uint8_t>(10 * y + x));
    for (int c = 1; c <= 2; ++c)
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w / 2; ++x) raw.push_back(static_cast<uint8_t>(100 * c + 10 * y + x));
    const std::string in = TempFile("422.raw"), out = TempFile("422.j2k");
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(raw.data()), std::streamsize(raw.size()));
    const std::string cmd = "opj_compress -i '" + in + "' -o '" + out + "' -n 1 -F 8,4,3,8,u@1x1:2x1:2x1 >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    TRovodErIO io;
    ASSERT_TRUE(io.LoadFromFile(out));
    std::filesystem::remove(in);
    std::filesystem::remove(out);
    TIEBitmap* b = io.GetIEBitmap();
    ASSERT_EQ(b->GetWidth(), w);
    ASSERT_EQ(b->GetHeight(), h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t* p = b->GetScanLine(y) + 3 * x;  // blue, green, red
            ASSERT_EQ(p[2], 10 * y + x) << x << "," << y;
            ASSERT_EQ(p[1], 100 + 10 * y + x / 2) << x << "," << y;
            ASSERT_EQ(p[0], 200 + 10 * y + x / 2) << x << "," << y;
        }
}

// A thumbnail's first pass (GetThumbnail, with the size it wants) decodes only the resolutions that
// size needs: the most finest ones left out that still give it, within the file's wavelet levels, as
// opj_decompress -r gives them (a 16384 x 16384 picture's thumbnail costs its 512 x 512 resolution).
// The original size stays the picture's. Other reads decode the whole picture.
TEST_F(J2000, AThumbnailsFirstPassDecodesTheResolutionItNeeds) {
    if (std::system("command -v opj_compress >/dev/null 2>&1 && command -v opj_decompress >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "opj_compress or opj_decompress missing";
    const struct {
        const char* Name;
        int32_t Width, Height;
        int Components;
        const char* Options;  // opj_compress's
        bool FirstPass;
        int32_t Wanted;  // a side of the square asked for
        int Reduce;      // the resolutions left out
        int32_t ReducedWidth, ReducedHeight;
    } cases[] = {
        {"colour", 300, 200, 3, "", true, 48, 2, 75, 50},
        {"grey on a grid that starts at 3, 5", 301, 203, 1, "-d 3,5", true, 64, 1, 150, 101},
        {"one wavelet level", 256, 256, 1, "-n 2", true, 32, 1, 128, 128},
        {"a thumbnail larger than the picture", 300, 200, 3, "", true, 400, 0, 300, 200},
        {"not a thumbnail", 300, 200, 3, "", false, 48, 0, 300, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<uint8_t> raw;
        for (int k = 0; k < c.Components; ++k)
            for (int32_t y = 0; y < c.Height; ++y)
                for (int32_t x = 0; x < c.Width; ++x) raw.push_back(static_cast<uint8_t>(x * 7 + y * 3 + k * 50 + (x * y) % 13));
        const std::string in = TempFile("thumb.raw"), out = TempFile("thumb.j2k");
        std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(raw.data()), std::streamsize(raw.size()));
        const std::string cmd = "opj_compress -i '" + in + "' -o '" + out + "' " + c.Options + " -F " +
                                std::to_string(c.Width) + "," + std::to_string(c.Height) + "," +
                                std::to_string(c.Components) + ",8,u >/dev/null 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        std::filesystem::remove(in);
        const auto planes = imaging_test::OpjDecompress(out, "-r " + std::to_string(c.Reduce));
        platform::TMemoryStream s;
        s.LoadFromFile(out);
        std::filesystem::remove(out);
        ASSERT_EQ(planes.size(), static_cast<size_t>(c.Components));
        TRead r;
        r.Params.SetGetThumbnail(c.FirstPass);
        r.Params.Width = r.Params.Height = c.Wanted;
        Read(s, r);
        ASSERT_FALSE(r.Aborted);
        EXPECT_EQ(r.Params.OriginalWidth, c.Width);
        EXPECT_EQ(r.Params.OriginalHeight, c.Height);
        EXPECT_EQ(r.Params.Width, c.ReducedWidth);
        EXPECT_EQ(r.Params.Height, c.ReducedHeight);
        ASSERT_EQ(r.Bitmap.GetWidth(), c.ReducedWidth);
        ASSERT_EQ(r.Bitmap.GetHeight(), c.ReducedHeight);
        ASSERT_EQ(planes[0].Width, c.ReducedWidth);
        ASSERT_EQ(planes[0].Height, c.ReducedHeight);
        int wrong = 0;
        for (int32_t y = 0; y < c.ReducedHeight; ++y)
            for (int32_t x = 0; x < c.ReducedWidth; ++x)
                for (int k = 0; k < c.Components; ++k) {
                    const uint8_t* row = r.Bitmap.GetScanLine(y);
                    const int got = c.Components == 1 ? row[x] : row[3 * x + 2 - k];
                    if (got != planes[size_t(k)].Top8(x, y)) ++wrong;
                }
        EXPECT_EQ(wrong, 0);
    }
}

// Files named like JPEG 2000 and files that start like it whatever their name.
std::vector<std::string> CorpusJ2000() {
    std::vector<std::string> files;
    for (const std::string& f : imaging_test::CorpusFiles({".jp2", ".j2k", ".j2c", ".jpc", ".jpf", ".bin", ".dat", ""})) {
        platform::TMemoryStream s;
        std::ifstream in(f, std::ios::binary);
        std::vector<uint8_t> head(12);
        in.read(reinterpret_cast<char*>(head.data()), 12);
        head.resize(static_cast<size_t>(in.gcount()));
        platform::TMemoryStream h(head);
        if (IsJP2(h) || IsJ2K(h) || f.ends_with(".jp2") || f.ends_with(".j2k")) files.push_back(f);
    }
    return files;
}

// Every file loads or is refused, and what loads is what opj_decompress gives; a file it decodes is
// not refused (components of more than 16 bits too: the oracle takes its PGX output, not PNM, which
// it cannot write for them).
TEST_F(J2000, CorpusMatchesTheReferenceDecoder) {
    const auto files = CorpusJ2000();
    if (files.empty()) GTEST_SKIP() << "no corpus";
    const bool oracle = imaging_test::HaveOpjDecompress();
    int compared = 0;
    for (const std::string& f : files) {
        SCOPED_TRACE(f);
        TRovodErIO io;
        const bool loaded = io.LoadFromFile(f) && !io.GetAborting();
        {  // what the codec decodes, it describes alike from the header alone
            platform::TMemoryStream s;
            s.LoadFromFile(f);
            TRead full;
            Read(s, full);
            if (!full.Aborted) ExpectParametersOfTheLoad(s, full);
        }
        if (!oracle) continue;
        const auto planes = imaging_test::OpjDecompress(f);
        if (!loaded) {
            EXPECT_TRUE(planes.empty()) << "refused a file the reference decodes";
            continue;
        }
        ASSERT_FALSE(planes.empty()) << "decoded a file the reference refuses";
        TIEBitmap* b = io.GetIEBitmap();
        const int colour = io.Params().SamplesPerPixel;
        ASSERT_GE(planes.size(), static_cast<size_t>(colour));
        ASSERT_EQ(b->GetWidth(), planes[0].Width);
        ASSERT_EQ(b->GetHeight(), planes[0].Height);
        int worst = 0;
        for (int32_t y = 0; y < b->GetHeight(); ++y)
            for (int32_t x = 0; x < b->GetWidth(); ++x)
                for (int c = 0; c < colour; ++c) {
                    const int want = planes[c].Top8(x, y);
                    int got;
                    switch (b->GetPixelFormat()) {
                        case PF::ie1g: got = (b->GetScanLine(y)[x >> 3] >> (7 - (x & 7)) & 1) != 0 ? want : 0; break;
                        case PF::ie8g: got = b->GetScanLine(y)[x]; break;
                        case PF::ie16g: got = reinterpret_cast<const uint16_t*>(b->GetScanLine(y))[x] >> 8; break;
                        default: got = b->GetScanLine(y)[3 * x + 2 - c];
                    }
                    worst = std::max(worst, std::abs(got - want));
                }
        EXPECT_EQ(worst, 0);
        ++compared;
    }
    if (oracle) {
        EXPECT_GT(compared, 5);
    }
}

} // namespace
