// The JPEG reader and writer: round trips of every option, the reader's header rules, corrupt input,
// and the decoded pixels against the library's own command-line decoder.
#include "imaging/codecs/jpeg/jpegcodec.h"
#include "imaging/codecs/jpeg/jpegmarkers.h"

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
#include "iofixture.h"
#include "platform/rtl/streams.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

// Markers are kept within a budget per code (kMaxJpegMarkersPerCode segments, kMaxJpegMarkerBytesPerCode
// bytes): a code that met it keeps its first segments and nothing after, and a flood of one code
// cannot push out another's (the APP1 after the flood is kept). The header still reads whole.
TEST(JpegCodec, MarkersAreKeptWithinABudgetPerCode) {
    auto src = Gradient(8, 8);
    TIOParamsVals w;
    const std::vector<uint8_t> base = Write(*src, w);
    const int64_t fullSegments = kMaxJpegMarkerBytesPerCode / TIEMarkerList::MaxPayload;  // 256 of 65,533
    const auto rest = static_cast<int32_t>(kMaxJpegMarkerBytesPerCode - fullSegments * TIEMarkerList::MaxPayload);
    struct Case {
        const char* name;
        uint8_t code;
        int64_t count;
        int32_t size;
        int32_t lastSize;  // one more segment of this size; 0: none
        int32_t kept;      // segments of the code kept, the small one after them never among
    } cases[] = {
        {"comments at the count", 0xFE, kMaxJpegMarkersPerCode, 1, 0, kMaxJpegMarkersPerCode},
        {"one comment over", 0xFE, kMaxJpegMarkersPerCode + 1, 1, 0, kMaxJpegMarkersPerCode},
        {"APP3 bytes at the budget", 0xE3, fullSegments, TIEMarkerList::MaxPayload, rest, static_cast<int32_t>(fullSegments) + 1},
        {"APP3 one byte over", 0xE3, fullSegments, TIEMarkerList::MaxPayload, rest + 1, static_cast<int32_t>(fullSegments)},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<uint8_t, std::string>> segments;
        for (int64_t i = 0; i < c.count; ++i) segments.emplace_back(c.code, std::string(static_cast<size_t>(c.size), 'a'));
        if (c.lastSize > 0) segments.emplace_back(c.code, std::string(static_cast<size_t>(c.lastSize), 'b'));
        segments.emplace_back(c.code, "after");  // the budget is met: skipped too
        segments.emplace_back(0xE1, "late APP1");
        TJpegReadOptions o;
        o.Preview = true;
        TRead r = Read(WithSegments(base, segments), o);
        ASSERT_FALSE(r.Aborted) << c.name;
        EXPECT_EQ(r.Params->OriginalWidth, 8) << c.name;
        const TIEMarkerList& list = r.Params->JPEG_MarkerList;
        int32_t kept = 0;
        for (int32_t i = 0; i < list.Count(); ++i) {
            if (list.GetMarkerType(i) != c.code) continue;
            ++kept;
            EXPECT_NE(list.GetMarkerData(i), "after") << c.name;
        }
        EXPECT_EQ(kept, c.kept) << c.name;
        ASSERT_GE(list.IndexOf(0xE1), 0) << c.name;
        EXPECT_EQ(list.GetMarkerData(list.IndexOf(0xE1)), "late APP1") << c.name;
    }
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
