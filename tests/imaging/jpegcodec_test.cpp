// The JPEG reader and writer: round trips of every option, the reader's header rules, corrupt input,
// and the decoded pixels against the library's own command-line decoder.
#include "imaging/codecs/jpeg/jpegcodec.h"
#include "imaging/codecs/jpeg/jpegglue.h"
#include "imaging/codecs/jpeg/jpegmarkers.h"
#include "imaging/codecs/jpeg/jpegreadwhole.h"

#include "imaging/container/iebitmap.h"
#include "imaging/container/ielibrary.h"
#include "imaging/io/iecmyk.h"
#include "imaging/io/iecodecs.h"
#include "imaging/io/iedetect.h"
#include "imaging/io/ieicc.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ieio.h"
#include "imaging/io/metadata/iemarkerlist.h"
#include "imaging/io/params/ioparams.h"
#include "bytesread.h"
#include "commentflood.h"
#include "exifthumbnailfixture.h"
#include "iofixture.h"
#include "platform/rtl/streams.h"
#include "tifffixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

using namespace imaging;

namespace {

platform::TMemoryStream StreamOf(const std::vector<uint8_t>& bytes) { return platform::TMemoryStream(bytes); }

// A w x h colour gradient.
std::unique_ptr<TIEBitmap> Gradient(int32_t w, int32_t h) {
    auto b = std::make_unique<TIEBitmap>();
    b->Allocate(w, h, TIEPixelFormat::ie24RGB);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            b->SetPixels_ie24RGB(x, y, TRGB{static_cast<uint8_t>(x * 255 / std::max(w - 1, 1)),
                                            static_cast<uint8_t>(y * 255 / std::max(h - 1, 1)), 128});
    return b;
}

struct TRead {
    std::unique_ptr<TIEBitmap> Bitmap = std::make_unique<TIEBitmap>();
    std::unique_ptr<TIOParamsVals> Params = std::make_unique<TIOParamsVals>();
    bool Aborted = false;
    int32_t Rows = 0;
};

TRead Read(platform::TStream& s, TJpegReadOptions o = {}, const TIOParamsVals* Start = nullptr) {
    TRead r;
    if (Start != nullptr) r.Params->Assign(*Start);
    TProgressRec p;
    p.Aborting = &r.Aborted;
    r.Rows = ReadJpegStream(s, nullptr, o.Preview ? nullptr : r.Bitmap.get(), *r.Params, p, o);
    return r;
}

TRead Read(const std::vector<uint8_t>& bytes, TJpegReadOptions o = {}, const TIOParamsVals* Start = nullptr) {
    platform::TMemoryStream s = StreamOf(bytes);
    return Read(s, o, Start);
}

std::vector<uint8_t> Write(TIEBitmap& b, TIOParamsVals& p, bool* Aborted = nullptr) {
    platform::TMemoryStream s;
    bool aborted = false;
    TProgressRec pr;
    pr.Aborting = &aborted;
    WriteJpegStream(s, b, p, pr);
    if (Aborted != nullptr) *Aborted = aborted;
    return s.Data();
}

int MaxDiff(TIEBitmap& a, TIEBitmap& b) {
    int worst = 0;
    for (int32_t y = 0; y < a.GetHeight(); ++y) {
        const uint8_t* ra = a.GetScanLine(y);
        const uint8_t* rb = b.GetScanLine(y);
        for (int32_t i = 0; i < a.GetWidth() * 3; ++i) worst = std::max(worst, std::abs(ra[i] - rb[i]));
    }
    return worst;
}

} // namespace

TEST(JpegCodec, RoundTripKeepsEveryOption) {
    struct Case {
        const char* name;
        TIOJPEGColorspace space;
        bool progressive;
        int quality;
        int dpi;
        bool jfif;  // the library writes the resolution header only for these colour spaces
        int tolerance;
    } cases[] = {
        {"YCbCr baseline", TIOJPEGColorspace::ioJPEG_YCbCr, false, 95, 240, true, 12},
        {"YCbCr progressive", TIOJPEGColorspace::ioJPEG_YCbCr, true, 90, 72, true, 14},
        {"RGB", TIOJPEGColorspace::ioJPEG_RGB, false, 95, 300, false, 8},
        {"CMYK", TIOJPEGColorspace::ioJPEG_CMYK, true, 95, 150, true, 12},
        {"YCCK", TIOJPEGColorspace::ioJPEG_YCbCrK, false, 95, 96, false, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto src = Gradient(64, 48);
        TIOParamsVals p;
        p.JPEG_ColorSpace = c.space;
        p.JPEG_Progressive = c.progressive;
        p.JPEG_Quality = c.quality;
        p.JPEG_OptimalHuffman = true;
        p.SetDpiX(c.dpi);
        p.SetDpiY(c.dpi * 2);
        p.JPEG_MarkerList.AddMarker(0xFE, "a comment", 9);
        p.JPEG_MarkerList.AddMarker(0xED, "Photoshop 3.0\0x", 15);
        bool aborted = true;
        const std::vector<uint8_t> file = Write(*src, p, &aborted);
        ASSERT_FALSE(aborted);

        TRead r = Read(file);
        ASSERT_FALSE(r.Aborted);
        EXPECT_EQ(r.Rows, 48);
        EXPECT_EQ(r.Params->JPEG_ColorSpace, c.space);
        EXPECT_EQ(r.Params->JPEG_Progressive, c.progressive);
        EXPECT_EQ(r.Params->DpiX(), c.jfif ? c.dpi : 1);
        EXPECT_EQ(r.Params->DpiY(), c.jfif ? c.dpi * 2 : 1);
        EXPECT_EQ(r.Params->Width, 64);
        EXPECT_EQ(r.Params->Height, 48);
        ASSERT_EQ(r.Bitmap->GetPixelFormat(), TIEPixelFormat::ie24RGB);
        // The markers come back, sorted by code; the library's own Adobe marker of CMYK files is kept too.
        std::vector<std::pair<int, std::string>> got;
        for (int32_t i = 0; i < r.Params->JPEG_MarkerList.Count(); ++i)
            if (r.Params->JPEG_MarkerList.GetMarkerType(i) != 0xEE)
                got.emplace_back(r.Params->JPEG_MarkerList.GetMarkerType(i), r.Params->JPEG_MarkerList.GetMarkerData(i));
        const std::vector<std::pair<int, std::string>> want = {{0xED, std::string("Photoshop 3.0\0x", 15)},
                                                               {0xFE, "a comment"}};
        EXPECT_EQ(got, want);
        // CMYK data goes through the RGB-to-CMYK conversion and back: compare with that.
        if (c.space == TIOJPEGColorspace::ioJPEG_CMYK || c.space == TIOJPEGColorspace::ioJPEG_YCbCrK)
            for (int32_t y = 0; y < 48; ++y)
                for (int32_t x = 0; x < 64; ++x) {
                    TRGB back;
                    IECMYKToRGBPixel(IERGBToCMYKPixel(src->GetPixels_ie24RGB(x, y)), back);
                    src->SetPixels_ie24RGB(x, y, back);
                }
        EXPECT_LE(MaxDiff(*src, *r.Bitmap), c.tolerance);
    }
}

TEST(JpegCodec, GreyAndBilevelImagesAreWritten) {
    for (const TIEPixelFormat pf : {TIEPixelFormat::ie8g, TIEPixelFormat::ie1g}) {
        TIEBitmap b;
        b.Allocate(16, 8, pf);
        b.Fill(0);
        uint8_t* row = b.GetScanLine(3);
        row[0] = 0xFF;  // ie8g: one white pixel; ie1g: eight
        TIOParamsVals p;
        p.JPEG_Quality = 100;
        bool aborted = true;
        TRead r = Read(Write(b, p, &aborted));
        ASSERT_FALSE(aborted);
        EXPECT_GE(r.Bitmap->GetPixels_ie24RGB(0, 3).g, 240);
        EXPECT_LE(r.Bitmap->GetPixels_ie24RGB(0, 6).g, 15);
        EXPECT_EQ(r.Bitmap->GetPixels_ie24RGB(7, 3).g >= 128, pf == TIEPixelFormat::ie1g);
    }
}

TEST(JpegCodec, QualityAndGreyShapeTheFile) {
    auto src = Gradient(64, 64);
    TIOParamsVals p;
    p.JPEG_Quality = 10;
    const size_t small = Write(*src, p).size();
    p.JPEG_Quality = 100;
    const size_t large = Write(*src, p).size();
    EXPECT_LT(small, large);

    p.JPEG_ColorSpace = TIOJPEGColorspace::ioJPEG_GRAYLEV;
    TJpegReadOptions native;
    native.NativePixelFormat = true;
    TRead r = Read(Write(*src, p), native);
    ASSERT_FALSE(r.Aborted);
    EXPECT_EQ(r.Params->SamplesPerPixel, 1);
    EXPECT_EQ(r.Bitmap->GetPixelFormat(), TIEPixelFormat::ie8g);
}

TEST(JpegCodec, WriterRefusesAnEmptyImageAndUsesTheDefaultResolution) {
    TIEBitmap empty;
    TIOParamsVals p;
    bool aborted = false;
    EXPECT_TRUE(Write(empty, p, &aborted).empty());
    EXPECT_TRUE(aborted);

    auto src = Gradient(8, 8);
    TIOParamsVals zero;  // DpiX 0: the settings' default goes into the header
    TRead r = Read(Write(*src, zero));
    EXPECT_EQ(r.Params->DpiX(), GlobalSettingsInstance()->DefaultDPIX);
}

TEST(JpegCodec, ScaledDecoding) {
    auto src = Gradient(400, 300);
    TIOParamsVals w;
    const std::vector<uint8_t> file = Write(*src, w);
    struct Case {
        TIOJPEGScale scale;
        int32_t wantW, wantH;
        int32_t outW, outH, used;
    } cases[] = {
        {TIOJPEGScale::ioJPEG_AUTOCALC, 16, 12, 50, 38, 8},
        {TIOJPEGScale::ioJPEG_AUTOCALC, 150, 50, 200, 150, 2},
        {TIOJPEGScale::ioJPEG_AUTOCALC, 0, 0, 400, 300, 1},
        {TIOJPEGScale::ioJPEG_QUARTER, 0, 0, 100, 75, 4},
        {TIOJPEGScale::ioJPEG_EIGHTH, 0, 0, 50, 38, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outW);
        TIOParamsVals start;
        start.JPEG_Scale = c.scale;
        start.JPEG_DCTMethod = TIOJPEGDctMethod::ioJPEG_IFAST;
        start.Width = c.wantW;
        start.Height = c.wantH;
        TRead r = Read(file, {}, &start);
        ASSERT_FALSE(r.Aborted);
        EXPECT_EQ(r.Bitmap->GetWidth(), c.outW);
        EXPECT_EQ(r.Bitmap->GetHeight(), c.outH);
        EXPECT_EQ(r.Params->JPEG_Scale_Used, c.used);
        EXPECT_EQ(r.Params->OriginalWidth, 400);
    }
}

// The JFIF density rules, by patching the header the writer made (APP0 right after SOI).
TEST(JpegCodec, ResolutionFromTheJfifHeader) {
    auto src = Gradient(8, 8);
    TIOParamsVals w;
    const std::vector<uint8_t> base = Write(*src, w);
    ASSERT_EQ(std::string(base.begin() + 6, base.begin() + 10), "JFIF");
    struct Case {
        uint8_t unit;
        uint16_t x, y;
        int32_t dpiX, dpiY;
    } cases[] = {{2, 118, 118, 299, 299}, {0, 1, 1, 1, 1}, {1, 72, 96, 72, 96}, {7, 50, 50, 0, 0}};
    for (const Case& c : cases) {
        std::vector<uint8_t> f = base;
        f[13] = c.unit;
        f[14] = c.x >> 8, f[15] = c.x & 0xFF, f[16] = c.y >> 8, f[17] = c.y & 0xFF;
        TRead r = Read(f);
        EXPECT_EQ(r.Params->DpiX(), c.dpiX) << int(c.unit);
        EXPECT_EQ(r.Params->DpiY(), c.dpiY) << int(c.unit);
    }
}

TEST(JpegCodec, OnlyTheFirstApp0IsLeftOut) {
    auto src = Gradient(8, 8);
    TIOParamsVals w;
    w.JPEG_MarkerList.AddMarker(0xE0, "second", 6);
    TRead r = Read(Write(*src, w));
    ASSERT_EQ(r.Params->JPEG_MarkerList.Count(), 1);
    EXPECT_EQ(r.Params->JPEG_MarkerList.GetMarkerType(0), 0xE0);
    EXPECT_EQ(r.Params->JPEG_MarkerList.GetMarkerData(0), "second");
}

// Base (a datastream whose APP0 follows its SOI) with Segments inserted after that APP0.
std::vector<uint8_t> WithSegments(const std::vector<uint8_t>& Base, const std::vector<std::pair<uint8_t, std::string>>& Segments) {
    const size_t afterApp0 = 4 + ((size_t{Base[4]} << 8) | Base[5]);
    std::vector<uint8_t> out(Base.begin(), Base.begin() + static_cast<std::ptrdiff_t>(afterApp0));
    for (const auto& [code, payload] : Segments) {
        const size_t length = payload.size() + 2;
        out.insert(out.end(), {0xFF, code, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
        out.insert(out.end(), payload.begin(), payload.end());
    }
    out.insert(out.end(), Base.begin() + static_cast<std::ptrdiff_t>(afterApp0), Base.end());
    return out;
}

namespace {

// The scans of a datastream: from each start-of-scan segment to the marker after its entropy-coded
// data.
std::vector<std::pair<size_t, size_t>> Scans(const std::vector<uint8_t>& Jpeg) {
    std::vector<std::pair<size_t, size_t>> scans;
    for (size_t at = 2; at + 4 <= Jpeg.size() && Jpeg[at] == 0xFF && Jpeg[at + 1] != 0xD9;) {
        size_t end = at + 2 + ((size_t{Jpeg[at + 2]} << 8) | Jpeg[at + 3]);
        if (Jpeg[at + 1] == 0xDA) {
            while (end + 1 < Jpeg.size() &&
                   !(Jpeg[end] == 0xFF && Jpeg[end + 1] != 0 && (Jpeg[end + 1] < 0xD0 || Jpeg[end + 1] > 0xD7)))
                ++end;
            scans.emplace_back(at, end);
        }
        at = end;
    }
    return scans;
}

// A progressive Jpeg whose first AC scan of a first pass is repeated until the datastream holds
// Total scans: each repetition decodes the same coefficients again (with a warning), as the crafted
// files that take minutes do at a larger frame.
std::vector<uint8_t> WithScans(const std::vector<uint8_t>& Jpeg, int32_t Total) {
    const auto scans = Scans(Jpeg);
    for (const auto& [at, end] : scans) {
        const size_t components = Jpeg[at + 4];
        const size_t ss = at + 5 + 2 * components;  // Ss, Se, then Ah and Al
        if (Jpeg[ss] == 0 || (Jpeg[ss + 2] >> 4) != 0) continue;
        std::vector<uint8_t> out(Jpeg.begin(), Jpeg.begin() + static_cast<std::ptrdiff_t>(end));
        for (size_t n = scans.size(); n < static_cast<size_t>(Total); ++n)
            out.insert(out.end(), Jpeg.begin() + static_cast<std::ptrdiff_t>(at), Jpeg.begin() + static_cast<std::ptrdiff_t>(end));
        out.insert(out.end(), Jpeg.begin() + static_cast<std::ptrdiff_t>(end), Jpeg.end());
        return out;
    }
    return {};
}

// A uniform grey progressive JPEG (one component, the library's usual script of six scans), Huffman
// or arithmetic coded.
std::vector<uint8_t> GreyProgressiveJpeg(int32_t Width, int32_t Height, uint8_t Grey, bool Arithmetic) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* data = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &data, &size);
    c.image_width = static_cast<JDIMENSION>(Width);
    c.image_height = static_cast<JDIMENSION>(Height);
    c.input_components = 1;
    c.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&c);
    c.arith_code = Arithmetic ? TRUE : FALSE;
    jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<JSAMPLE> row(static_cast<size_t>(Width), Grey);
    for (JSAMPROW r = row.data(); c.next_scanline < c.image_height;) jpeg_write_scanlines(&c, &r, 1);
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<uint8_t> out(data, data + size);
    std::free(data);
    return out;
}

// A 16 x 16 RGB TIFF page whose one strip (or tile) is Jpeg (compression 7).
std::vector<uint8_t> TiffWithJpegBlock(const std::vector<uint8_t>& Jpeg, bool Tile) {
    using namespace tifftest;
    std::vector<Entry> e = Basic(true, 16, 16, 8, 3, 2);
    e.push_back(Shorts(true, 259, {7}));
    if (Tile) {
        e.erase(std::remove_if(e.begin(), e.end(), [](const Entry& x) { return x.tag == 278; }), e.end());
        e.push_back(Longs(true, 322, {16}));
        e.push_back(Longs(true, 323, {16}));
    }
    Page page{e, {Jpeg}};
    page.tiles = Tile;
    return BuildTiff(true, {page});
}

} // namespace

// Crafted files against the reader's bounds, each at the bound and one past it. Markers: at most
// kMaxJpegMarkersPerCode segments a code (a flood of one code does not push out the APP1 after it)
// and kMaxJpegMarkerBytes payload bytes over every code together; once a segment would pass the
// byte budget, it and everything after it are left out. What is left out is noted in the list, and
// the picture still decodes. Scans: at most kMaxJpegScans, and at most kMaxJpegScanPasses passes
// over the frame (Huffman or arithmetic coded), in a JPEG file as in a TIFF's JPEG strip or tile;
// one more fails the read.
TEST(JpegCodec, CraftedFilesAreReadWithinTheReadersBounds) {
    auto src = Gradient(8, 8);
    TIOParamsVals w;
    const std::vector<uint8_t> base = Write(*src, w);
    const std::string full(static_cast<size_t>(TIEMarkerList::MaxPayload), 'a');
    const int64_t halfSegments = kMaxJpegMarkerBytes / TIEMarkerList::MaxPayload / 2;  // of APP3, then of APP4
    const size_t jfif = ((size_t{base[4]} << 8) | base[5]) - 2;  // the JFIF header counts too
    const auto rest = static_cast<size_t>(kMaxJpegMarkerBytes - 2 * halfSegments * TIEMarkerList::MaxPayload) - jfif;
    const auto budgetFile = [&](size_t Last) {
        std::vector<std::pair<uint8_t, std::string>> segments;
        for (int64_t i = 0; i < 2 * halfSegments; ++i) segments.emplace_back(i < halfSegments ? 0xE3 : 0xE4, full);
        segments.emplace_back(0xFE, std::string(Last, 'b'));
        segments.emplace_back(0xE1, "late APP1");
        segments.emplace_back(0xE5, "");  // costs nothing, but comes after
        return WithSegments(base, segments);
    };
    const auto commentFlood = [&](int32_t Count) {
        std::vector<std::pair<uint8_t, std::string>> segments(static_cast<size_t>(Count), {0xFE, "c"});
        segments.emplace_back(0xE1, "late APP1");
        return WithSegments(base, segments);
    };
    const std::vector<uint8_t> progressive = imaging_test::GreyJpeg(16, 16, 200, true);
    const std::vector<uint8_t> overLimit = WithScans(progressive, kMaxJpegScans + 1);
    // A grey frame: every scan is one pass over it.
    const std::vector<uint8_t> grey = GreyProgressiveJpeg(64, 48, 200, false);
    const std::vector<uint8_t> atBudget = WithScans(grey, kMaxJpegScanPasses);
    const std::vector<uint8_t> overBudget = WithScans(grey, kMaxJpegScanPasses + 1);
    const std::vector<uint8_t> arithmetic = GreyProgressiveJpeg(64, 48, 200, true);
    ASSERT_EQ(Scans(atBudget).size(), static_cast<size_t>(kMaxJpegScanPasses));
    // Whatever its components' share of the frame, a scan of each is at least a third of a pass.
    const int32_t colourOverBudget = 3 * static_cast<int32_t>(kMaxJpegScanPasses) + 1;
    ASSERT_LT(colourOverBudget, kMaxJpegScans);
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        bool tiff;
        bool loads;
        int32_t kept;              // markers kept; -1: not counted
        std::vector<uint8_t> out;  // codes noted as left out
    };
    const Case cases[] = {
        {"comments at the count", commentFlood(kMaxJpegMarkersPerCode), false, true, kMaxJpegMarkersPerCode + 1, {}},
        {"one comment over", commentFlood(kMaxJpegMarkersPerCode + 1), false, true, kMaxJpegMarkersPerCode + 1, {0xFE}},
        {"bytes of three codes at the budget", budgetFile(rest - 9), false, true,
         static_cast<int32_t>(2 * halfSegments) + 3, {}},
        // The APP1 that passes the budget is left out, and so is the empty APP5 after it.
        {"one byte over", budgetFile(rest - 8), false, true, static_cast<int32_t>(2 * halfSegments) + 1, {0xE1, 0xE5}},
        {"one scan over", overLimit, false, false, -1, {}},
        {"scan work at the budget", atBudget, false, true, -1, {}},
        {"one pass over", overBudget, false, false, -1, {}},
        {"arithmetic coded, at the budget", WithScans(arithmetic, kMaxJpegScanPasses), false, true, -1, {}},
        {"arithmetic coded, one pass over", WithScans(arithmetic, kMaxJpegScanPasses + 1), false, false, -1, {}},
        {"TIFF strip, progressive", TiffWithJpegBlock(progressive, false), true, true, -1, {}},
        {"TIFF strip with one scan over", TiffWithJpegBlock(overLimit, false), true, false, -1, {}},
        {"TIFF tile with one scan over", TiffWithJpegBlock(overLimit, true), true, false, -1, {}},
        {"TIFF tile with scans over the budget", TiffWithJpegBlock(WithScans(progressive, colourOverBudget), true), true,
         false, -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.file.empty());
        TRead r;
        if (c.tiff) {
            tifftest::ReadResult t;
            tifftest::Read(c.file, t, *r.Params);
            r.Aborted = t.aborted;
            r.Bitmap->Assign(&t.bitmap);
        } else {
            r = Read(c.file);
        }
        EXPECT_EQ(r.Aborted, !c.loads);
        if (c.loads) {
            ASSERT_GT(r.Bitmap->GetHeight(), 0);
            if (c.kept < 0) EXPECT_NEAR(r.Bitmap->GetScanLine(r.Bitmap->GetHeight() - 1)[0], 200, 3);
        }
        if (c.kept < 0) continue;
        const TIEMarkerList& list = r.Params->JPEG_MarkerList;
        EXPECT_EQ(list.Count(), c.kept);
        for (const uint8_t code : {0xE1, 0xE3, 0xE4, 0xE5, 0xFE})
            EXPECT_EQ(list.LeftOut(code), std::find(c.out.begin(), c.out.end(), code) != c.out.end()) << int(code);
        const bool lateKept = list.IndexOf(0xE1) >= 0;
        EXPECT_EQ(lateKept, !list.LeftOut(0xE1));
        if (lateKept) EXPECT_EQ(list.GetMarkerData(list.IndexOf(0xE1)), "late APP1");
    }
}

// A save writes the marker list it is given as the file's markers, so a list its read could not
// keep whole would lose the segments left out: whatever the code, a file with one segment of it over
// kMaxJpegMarkersPerCode is refused on re-save, nothing written. At the count, the re-save carries
// every segment in its order. (The JFIF header is the first APP0 the count sees.)
TEST(JpegCodec, AReSaveNeverDropsSegmentsItsReadLeftOut) {
    auto src = Gradient(8, 8);
    TIOParamsVals w;
    const std::vector<uint8_t> base = Write(*src, w);
    const struct {
        uint8_t code;
        int32_t room;  // segments of the code the file may hold besides its JFIF header
    } codes[] = {{0xFE, kMaxJpegMarkersPerCode}, {0xE0, kMaxJpegMarkersPerCode - 1},
                 {0xE1, kMaxJpegMarkersPerCode}, {0xEF, kMaxJpegMarkersPerCode}};
    const auto payloadsOf = [](const TIEMarkerList& List, uint8_t Code) {
        std::vector<std::string> out;
        for (int32_t i = 0; i < List.Count(); ++i)
            if (List.GetMarkerType(i) == Code) out.push_back(List.GetMarkerData(i));
        return out;
    };
    for (const auto& c : codes) {
        for (const bool over : {false, true}) {
            SCOPED_TRACE(testing::Message() << "code " << std::hex << int(c.code) << (over ? ", one over" : ", at the count"));
            std::vector<std::pair<uint8_t, std::string>> segments;
            for (int32_t i = 0; i < c.room + (over ? 1 : 0); ++i) segments.emplace_back(c.code, "segment " + std::to_string(i));
            TRead r = Read(WithSegments(base, segments));
            ASSERT_FALSE(r.Aborted);
            ASSERT_EQ(r.Params->JPEG_MarkerList.LeftOut(c.code), over);
            bool aborted = false;
            const std::vector<uint8_t> saved = Write(*r.Bitmap, *r.Params, &aborted);
            EXPECT_EQ(aborted, over);
            if (over) {
                EXPECT_TRUE(saved.empty());
                continue;
            }
            TRead back = Read(saved);
            ASSERT_FALSE(back.Aborted);
            std::vector<std::string> expected;
            for (const auto& s : segments) expected.push_back(s.second);
            EXPECT_EQ(payloadsOf(back.Params->JPEG_MarkerList, c.code), expected);
        }
    }
}

namespace {

// What the scan limits of a decode counted, read through the library with our monitor installed.
struct TScanCount {
    int Scans = 0;        // the scan being read when the monitor was last asked
    int64_t Work = 0;     // blocks decoded
    int64_t Budget = 0;
    int64_t Frame = 0;    // blocks of one pass over the frame
    bool Stopped = false;
};

TScanCount CountScans(const std::vector<uint8_t>& Jpeg) {
    struct TDecode {
        jpeg_decompress_struct c{};
        TJpegErrorMgr err{};
        TJpegScanLimit limit{};
        bool aborting = false;
    } d;
    d.c.err = JpegInitErrorMgr(d.err, &d.aborting);
    jpeg_create_decompress(&d.c);
    JpegLimitScans(&d.c, d.limit);
    jpeg_mem_src(&d.c, Jpeg.data(), static_cast<unsigned long>(Jpeg.size()));
    const bool ok = JpegGuard(d.err, [](void* p) {
        auto* c = static_cast<j_decompress_ptr>(p);
        jpeg_read_header(c, TRUE);
        jpeg_start_decompress(c);  // reads every scan of a progressive frame
    }, &d.c);
    TScanCount count{d.limit.Scan, d.limit.Work, d.limit.Budget, 0, !ok};
    for (int i = 0; i < d.c.num_components; ++i)
        count.Frame += int64_t{d.c.comp_info[i].width_in_blocks} * d.c.comp_info[i].height_in_blocks;
    jpeg_destroy_decompress(&d.c);
    return count;
}

} // namespace

// The monitor charges each scan the blocks of its components: the usual script of a grey frame is
// six passes and one of a colour frame a little over five (its two DC scans cover every component). A flood of repeated scans, Huffman or
// arithmetic coded, is stopped within the scan that passes the budget, whatever follows it.
TEST(JpegCodec, ScanWorkIsCountedAndStopsAFloodAtTheBudget) {
    const std::vector<uint8_t> grey = GreyProgressiveJpeg(256, 200, 90, false);
    const TScanCount usual = CountScans(grey);
    EXPECT_FALSE(usual.Stopped);
    EXPECT_EQ(usual.Frame, 32 * 25);
    EXPECT_EQ(usual.Work, 6 * usual.Frame);
    EXPECT_EQ(usual.Budget, kMaxJpegScanPasses * usual.Frame);
    const TScanCount colour = CountScans(imaging_test::GreyJpeg(256, 200, 90, true));
    EXPECT_FALSE(colour.Stopped);
    EXPECT_GT(colour.Work, 5 * colour.Frame);
    EXPECT_LT(colour.Work, 6 * colour.Frame);
    for (const bool arithmetic : {false, true}) {
        SCOPED_TRACE(arithmetic ? "arithmetic" : "Huffman");
        const TScanCount flood = CountScans(WithScans(GreyProgressiveJpeg(256, 200, 90, arithmetic), 400));
        EXPECT_TRUE(flood.Stopped);
        EXPECT_EQ(flood.Scans, kMaxJpegScanPasses + 1);
        EXPECT_GT(flood.Work, flood.Budget);
        EXPECT_LE(flood.Work, flood.Budget + 32);  // one row of the scan over it
    }
}

namespace {

// A few comments after the JFIF header.
std::vector<uint8_t> WithComments(const std::vector<uint8_t>& Base, int32_t Count) {
    return WithSegments(Base, std::vector<std::pair<uint8_t, std::string>>(static_cast<size_t>(Count), {0xFE, "c"}));
}

} // namespace

// A read on a thread whose stop is asked before it starts ends at the first marker: nothing kept,
// the abort flag set. Without a scope, or with one answering no, the same file reads whole.
TEST(JpegCodec, AStopAskedBeforeTheReadEndsItAtTheFirstMarker) {
    auto src = Gradient(8, 8);
    TIOParamsVals w;
    const std::vector<uint8_t> file = WithComments(Write(*src, w), 3);
    {
        TJpegReadStopScope stop([] { return true; });
        TRead r = Read(file);
        EXPECT_TRUE(r.Aborted);
        EXPECT_EQ(r.Params->JPEG_MarkerList.Count(), 0);
    }
    TJpegReadStopScope goOn([] { return false; });
    TRead r = Read(file);
    EXPECT_FALSE(r.Aborted);
    EXPECT_EQ(r.Params->JPEG_MarkerList.Count(), 3);
}

// A stop asked while the scans are read ends the decode at the next row of a scan: the question is
// not asked again, and no row is delivered. Unasked, the same read asks at every row and delivers
// the picture.
TEST(JpegCodec, AStopAskedDuringTheScansEndsTheDecodeThere) {
    const std::vector<uint8_t> file = GreyProgressiveJpeg(256, 200, 90, false);
    int asks = 0;
    {
        TJpegReadStopScope stop([&asks] { return ++asks == 20; });
        TRead r = Read(file);
        EXPECT_TRUE(r.Aborted);
        EXPECT_EQ(r.Rows, 0);
        EXPECT_EQ(asks, 20);
    }
    asks = 0;
    TJpegReadStopScope goOn([&asks] { return ++asks < 0; });
    TRead r = Read(file);
    EXPECT_FALSE(r.Aborted);
    EXPECT_EQ(r.Rows, 200);
    EXPECT_GT(asks, 6 * 25);  // every row of every scan
}

TEST(JpegCodec, DataIsFoundWithin150BytesOfThePosition) {
    auto src = Gradient(8, 8);
    TIOParamsVals w;
    const std::vector<uint8_t> jpeg = Write(*src, w);
    for (const size_t lead : {0, 100, 149, 150, 200}) {
        std::vector<uint8_t> bytes(lead + 7, 0x20);  // 7 bytes before the call position
        bytes.insert(bytes.end(), jpeg.begin(), jpeg.end());
        platform::TMemoryStream s = StreamOf(bytes);
        s.Seek(7, platform::TSeekOrigin::soBeginning);
        TRead r = Read(s);
        EXPECT_EQ(r.Aborted, lead >= 150) << lead;
        EXPECT_EQ(r.Bitmap->GetWidth(), lead >= 150 ? 0 : 8) << lead;
    }
}

TEST(JpegCodec, PreviewFillsTheParametersOnly) {
    auto src = Gradient(40, 30);
    TIOParamsVals w;
    w.JPEG_Progressive = true;
    TIOParamsVals start;
    start.JPEG_Scale = TIOJPEGScale::ioJPEG_HALF;
    TJpegReadOptions o;
    o.Preview = true;
    TRead r = Read(Write(*src, w), o, &start);  // a nil bitmap
    EXPECT_FALSE(r.Aborted);
    EXPECT_EQ(r.Rows, 0);
    EXPECT_EQ(r.Params->Width, 40);  // the stored size, not the scaled one
    EXPECT_EQ(r.Params->Height, 30);
    EXPECT_TRUE(r.Params->JPEG_Progressive);
}

TEST(JpegCodec, CmykKeepsTheStoredBytesWhenNative) {
    auto src = Gradient(32, 16);
    TIOParamsVals w;
    w.JPEG_ColorSpace = TIOJPEGColorspace::ioJPEG_CMYK;
    const std::vector<uint8_t> file = Write(*src, w);
    TJpegReadOptions native;
    native.NativePixelFormat = true;
    TRead n = Read(file, native);
    TRead rgb = Read(file);
    ASSERT_EQ(n.Bitmap->GetPixelFormat(), TIEPixelFormat::ieCMYK);
    ASSERT_EQ(rgb.Bitmap->GetPixelFormat(), TIEPixelFormat::ie24RGB);
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 32; ++x) {
            const uint8_t* k = n.Bitmap->GetScanLine(y) + 4 * x;
            TRGB want;
            IECMYKToRGBPixel(TCMYK{k[0], k[1], k[2], k[3]}, want);
            ASSERT_EQ(rgb.Bitmap->GetPixels_ie24RGB(x, y), want) << x << "," << y;
        }
    // Lines limits the rows delivered, and the decode still ends cleanly.
    TJpegReadOptions some;
    some.Lines = 5;
    TRead part = Read(file, some);
    EXPECT_FALSE(part.Aborted);
    EXPECT_EQ(part.Rows, 5);
}

TEST(JpegCodec, BadDataIsRefusedOrCutShort) {
    // Noise, so that most of the file is entropy-coded data.
    auto src = Gradient(64, 64);
    uint32_t seed = 12345;
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t i = 0; i < 64 * 3; ++i) src->GetScanLine(y)[i] = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 24);
    TIOParamsVals w;
    const std::vector<uint8_t> jpeg = Write(*src, w);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool aborted;
    } cases[] = {
        {"empty", {}, true},
        {"start only", {0xFF, 0xD8, 0xFF}, true},
        {"no image", std::vector<uint8_t>(300, 0x41), true},
        {"header only", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + 200), true},
        {"truncated rows", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + jpeg.size() / 2), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TRead r = Read(c.bytes);
        EXPECT_EQ(r.Aborted, c.aborted);
        if (!c.aborted) {
            EXPECT_EQ(r.Rows, 64);  // the missing data decodes as grey
            EXPECT_GT(r.Params->JPEG_WarningTot, 0);
        }
    }
    // Garbage inside the entropy-coded data never fails hard.
    std::vector<uint8_t> noisy = jpeg;
    for (size_t i = noisy.size() / 2; i < noisy.size() - 2; i += 7) noisy[i] ^= 0x5A;
    Read(noisy);
}

// Where each marker of a JPEG file starts (code, offset), its scans' data passed over; up to the
// end-of-image marker.
std::vector<std::pair<uint8_t, size_t>> MarkerOffsets(const std::vector<uint8_t>& b) {
    std::vector<std::pair<uint8_t, size_t>> out;
    size_t i = 2;
    while (i + 1 < b.size() && b[i] == 0xFF) {
        const uint8_t code = b[i + 1];
        out.emplace_back(code, i);
        if (code == 0xD9 || i + 3 >= b.size()) break;
        size_t next = i + 2 + (size_t(b[i + 2]) << 8 | b[i + 3]);
        if (code == 0xDA)
            while (next + 1 < b.size() && !(b[next] == 0xFF && b[next + 1] != 0 && (b[next + 1] & 0xF8) != 0xD0)) ++next;
        i = next;
    }
    return out;
}

// A file cut between two scans decodes without a word from the library (our source hands it an end
// of image), its pixels as coarse as the scans it kept; so does an arithmetic-coded scan cut short.
// Such a read is not whole, nor is one cut inside a scan. Whole: the file, the file with bytes after
// its end, and one that ends right before its end marker where the scans it holds are known whole
// (one Huffman scan; progressive scans that refined every coefficient to its last bit). The files of
// several scans come from cjpeg and jpegtran (tests/data/jpeg/make-scans.py).
TEST(JpegCodec, AFileCutBetweenOrInsideItsScansIsNotReadWhole) {
    struct Case {
        const char* name;
        bool wholeWithoutEnd;  // read whole when only the end-of-image marker is missing
    } cases[] = {
        {"baseline.jpg", true}, {"progressive.jpg", true}, {"grey.jpg", true},
        {"arithmetic.jpg", false}, {"sequential.jpg", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ifstream in(std::string(GLIMMER_TESTDATA_DIR) + "/jpeg/scans/" + c.name, std::ios::binary);
        const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        const auto markers = MarkerOffsets(file);
        ASSERT_FALSE(markers.empty());
        ASSERT_EQ(markers.back(), std::make_pair(uint8_t(0xD9), file.size() - 2));
        // Every marker after the first scan's data, and the middle of each scan's data.
        std::vector<std::pair<size_t, bool>> cuts;  // (length, read whole)
        bool afterScan = false;
        for (size_t m = 0; m < markers.size(); ++m) {
            if (afterScan) cuts.emplace_back(markers[m].second, markers[m].first == 0xD9 && c.wholeWithoutEnd);
            if (markers[m].first == 0xDA) {
                afterScan = true;
                const size_t data = markers[m].second + 2 + (size_t(file[markers[m].second + 2]) << 8 | file[markers[m].second + 3]);
                cuts.emplace_back((data + markers[m + 1].second) / 2, false);
            }
        }
        std::vector<uint8_t> trailing = file;  // bytes after the end marker are never read
        for (const char ch : std::string("garbage after the end\n")) trailing.push_back(uint8_t(ch));
        const std::vector<uint8_t>* const wholeFiles[] = {&file, &trailing};
        for (const auto& [length, whole] : cuts) {
            SCOPED_TRACE(length);
            TRead r = Read(std::vector<uint8_t>(file.begin(), file.begin() + std::ptrdiff_t(length)));
            EXPECT_FALSE(r.Aborted);
            EXPECT_EQ(r.Rows, 48);
            EXPECT_EQ(JpegReadWhole(*r.Params), whole);
        }
        for (const std::vector<uint8_t>* bytes : wholeFiles) {
            TRead r = Read(*bytes);
            EXPECT_FALSE(r.Aborted);
            EXPECT_EQ(r.Rows, 48);
            EXPECT_TRUE(JpegReadWhole(*r.Params));
        }
    }
}

TEST(JpegCodec, CodecRowReadsAndWritesThroughTheComponent) {
    IERegisterJpegCodec();  // what the library start-up does
    ASSERT_NE(IEFindCodec(ieftJPEG), nullptr);
    TRovodErIO io;
    io.GetIEBitmap()->Assign(Gradient(20, 10).get());
    io.Params().JPEG_Quality = 90;
    platform::TMemoryStream s;
    io.SaveToStream(s, ieftJPEG);
    ASSERT_FALSE(io.GetAborting());
    s.Seek(0, platform::TSeekOrigin::soBeginning);
    EXPECT_TRUE(IEFindCodec(ieftJPEG)->Test(s));
    TRovodErIO back;
    ASSERT_TRUE(back.LoadFromStreamJpeg(s));
    EXPECT_EQ(back.GetIEBitmap()->GetWidth(), 20);
    EXPECT_EQ(back.GetIEBitmap()->GetHeight(), 10);
}

// A profile in several APP2 chunks and an IPTC block come back from a save; the profile's chunks are
// written once even when the list already held the ones of the file read before.
TEST(JpegCodec, ProfileAndIptcSurviveASave) {
    auto src = Gradient(32, 32);
    TIOParamsVals p;
    p.InputICCProfile()->Assign_CMYKProfile();  // large: several chunks
    const std::vector<uint8_t> profile(p.InputICCProfile()->Raw(),
                                       p.InputICCProfile()->Raw() + p.InputICCProfile()->RawLength());
    ASSERT_GT(profile.size(), 65535u);
    TIEIPTCInfoList iptc;
    iptc.AddStringItem(2, 120, "a caption");
    const std::vector<uint8_t> block = iptc.SaveToStandardBuffer(true);
    p.JPEG_MarkerList.AddMarker(0xED, block.data(), static_cast<int64_t>(block.size()));

    TRead first = Read(Write(*src, p));
    ASSERT_FALSE(first.Aborted);
    TRead second = Read(Write(*first.Bitmap, *first.Params));  // a second save from what was read
    for (TRead* r : {&first, &second}) {
        ASSERT_TRUE(r->Params->HasInputICCProfile());
        const TIEICC& got = *r->Params->InputICCProfile();
        EXPECT_EQ(std::vector<uint8_t>(got.Raw(), got.Raw() + got.RawLength()), profile);
        EXPECT_EQ(r->Bitmap->ColorProfile().RawLength(), got.RawLength());
        EXPECT_EQ(r->Params->IPTC_Info.Strings(r->Params->IPTC_Info.IndexOf(2, 120)), "a caption");
    }
}

// A profile too long for the 255 APP2 chunks a count byte can number fails the save, with nothing
// written and the list's other APP2 markers kept, rather than a picture saved without its profile.
TEST(JpegCodec, ProfileBeyond255ChunksFailsTheSave) {
    TIOParamsVals p;
    p.InputICCProfile()->Assign_CMYKProfile();
    std::vector<uint8_t> profile(p.InputICCProfile()->Raw(), p.InputICCProfile()->Raw() + p.InputICCProfile()->RawLength());
    profile.resize(size_t{255} * JpegIccChunkSize + 1);  // padding after the tags; the header's size follows
    const auto size = static_cast<uint32_t>(profile.size());
    for (int i = 0; i < 4; ++i) profile[i] = static_cast<uint8_t>(size >> (24 - 8 * i));
    p.InputICCProfile()->LoadFromBuffer(profile.data(), static_cast<int32_t>(profile.size()));
    ASSERT_TRUE(p.InputICCProfile()->IsValid());
    p.JPEG_MarkerList.AddMarker(0xE2, "FPXR", 4);

    auto src = Gradient(16, 16);
    bool aborted = false;
    EXPECT_TRUE(Write(*src, p, &aborted).empty());
    EXPECT_TRUE(aborted);
    ASSERT_EQ(p.JPEG_MarkerList.Count(), 1);
    EXPECT_EQ(p.JPEG_MarkerList.GetMarkerData(0), "FPXR");
}

// Asking for the Exif thumbnail of a file without one decodes the image itself, from the position
// the call started at (here 200 bytes into the stream, with the data 100 bytes further on).
TEST(JpegCodec, ThumbnailRequestWithoutThumbnailDecodesFromTheCallPosition) {
    auto src = Gradient(24, 16);
    TIOParamsVals w;
    const std::vector<uint8_t> jpeg = Write(*src, w);
    std::vector<uint8_t> bytes(300, 0x20);
    bytes.insert(bytes.end(), jpeg.begin(), jpeg.end());
    platform::TMemoryStream s = StreamOf(bytes);
    s.Seek(200, platform::TSeekOrigin::soBeginning);
    TIOParamsVals start;
    start.SetJPEG_GetExifThumbnail(true);
    TRead r = Read(s, {}, &start);
    EXPECT_FALSE(r.Aborted);
    EXPECT_EQ(r.Bitmap->GetWidth(), 24);
    EXPECT_EQ(r.Params->Width, 24);
    EXPECT_TRUE(r.Params->JPEG_GetExifThumbnail());
}

// The Exif pixel size travels with a saved picture: written by the component's save, read back by
// its load (and by exiftool when it is installed).
class JpegLibrary : public ::testing::Test {
protected:
    static void SetUpTestSuite() { IELibraryStartup(); }
    static void TearDownTestSuite() { IELibraryShutdown(); }
};

TEST_F(JpegLibrary, ExifPixelSizeOfASavedPictureReadsBack) {
    auto src = Gradient(40, 30);
    TRovodErIO io;
    io.GetIEBitmap()->Assign(src.get());
    io.Params().EXIF_HasEXIFData = true;
    io.Params().EXIF_Make = "Brindle";
    io.Params().SetEXIF_ExifImageWidth(40);
    io.Params().SetEXIF_ExifImageHeight(30);
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("glimmer-exif-size-" + std::to_string(::getpid()) + ".jpg")).string();
    io.SaveToFileJpeg(path);
    ASSERT_FALSE(io.GetAborting());
    TRovodErIO back;
    ASSERT_TRUE(back.LoadFromFile(path));
    EXPECT_TRUE(back.Params().EXIF_HasEXIFData);
    EXPECT_EQ(back.Params().EXIF_ExifImageWidth(), 40);
    EXPECT_EQ(back.Params().EXIF_ExifImageHeight(), 30);
    if (std::system("exiftool -ver >/dev/null 2>&1") == 0) {
        const std::string cmd = "exiftool -s3 -ExifImageWidth -ExifImageHeight '" + path + "'";
        FILE* pipe = ::popen(cmd.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char line[64] = {};
        std::string out;
        while (std::fgets(line, sizeof line, pipe) != nullptr) out += line;
        ::pclose(pipe);
        EXPECT_EQ(out, "40\n30\n");
    }
    std::filesystem::remove(path);
}

// Every format's content test looks at a header: detecting a file that is a start-of-image marker
// followed directly by 64 MB of comments (no JFIF header to recognise it by) reads its start only,
// and still finds a JPEG.
TEST_F(JpegLibrary, DetectingACommentFloodReadsOnlyItsStart) {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("glimmer-comment-flood-" + std::to_string(::getpid()) + ".jpg")).string();
    ASSERT_TRUE(WriteCommentFloodJpeg(path, int64_t{64} << 20, std::string("\xFF\xD8", 2)));
    const int64_t before = BytesReadByThisProcess();
    EXPECT_EQ(IEDetectFileFormat(path, false), ieftJPEG);
    EXPECT_LT(BytesReadByThisProcess() - before, int64_t{1} << 20);
    std::filesystem::remove(path);
}
