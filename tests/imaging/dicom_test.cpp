// The DICOM reader on small data sets built here: element walking (explicit, implicit, big-endian,
// sequences), frame location, the native layouts, RLE, rescale and window, MONOCHROME1, and files
// that must be refused without harm.
#include "imaging/codecs/dicom/dicom.h"
#include "imaging/codecs/dicom/losslessjpeg.h"
#include "imaging/codecs/jpeg2000/iej2000.h"

#include "common/decimalcommalocale.h"
#include "corpusfiles.h"
#include "dicomfixture.h"
#include "dicomlosslessjpegfixture.h"
#include "j2kfixture.h"
#include "rowreports.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iedecodestop.h"
#include "imaging/container/ielibrary.h"
#include "imaging/io/metadata/iedicomtags.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/streams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace imaging;
using PF = TIEPixelFormat;
using dicom_test::Item;
using dicom_test::RleFrame;
using dicom_test::TDataSet;
using dicom_test::Words;

namespace {

struct TResult {
    bool Aborted = false;
    TIOParamsVals Params;
    TIEBitmap Bitmap;
};

void Load(const std::vector<uint8_t>& bytes, TResult& r, int32_t Frame = 0) {
    platform::TMemoryStream s(bytes);
    TProgressRec p;
    p.Aborting = &r.Aborted;
    r.Params.SetImageIndex(Frame);
    ReadDICOMStream(s, r.Params, &r.Bitmap, false, p);
}

uint16_t At16(TIEBitmap& b, int x, int y) { return reinterpret_cast<const uint16_t*>(b.GetScanLine(y))[x]; }

class Dicom : public ::testing::Test {
protected:
    static void SetUpTestSuite() { IELibraryStartup(); }
    static void TearDownTestSuite() { IELibraryShutdown(); }
};

TEST_F(Dicom, SignatureNeedsThePreamble) {
    TDataSet d;
    d.Preamble("1.2.840.10008.1.2.1");
    platform::TMemoryStream s(d.Bytes);
    EXPECT_TRUE(IsDICOM(s));
    EXPECT_EQ(s.GetPosition(), 0);
    platform::TMemoryStream bare(std::vector<uint8_t>(d.Bytes.begin() + 132, d.Bytes.end()));
    EXPECT_FALSE(IsDICOM(bare));
}

// The same 16-bit picture in the three native transfer syntaxes gives the same pixels; values of a
// big-endian file stay in its byte order in the tag list.
TEST_F(Dicom, NativeSixteenBitInEveryByteOrder) {
    const std::vector<int> samples{0, 100, 200, 400, 800, 1600};
    std::vector<std::vector<uint16_t>> seen;
    for (const char* ts : {"1.2.840.10008.1.2.1", "1.2.840.10008.1.2.2", "1.2.840.10008.1.2"}) {
        SCOPED_TRACE(ts);
        TDataSet d;
        d.Preamble(ts).Grey(3, 2, 16, 16);
        std::vector<uint8_t> bytes = d.Bytes;
        if (std::string(ts) == "1.2.840.10008.1.2") {
            // implicit: the data set after the meta group carries no representations
            TDataSet meta;
            meta.Preamble(ts);
            bytes = meta.Bytes;
            auto el = [&](uint16_t g, uint16_t e, std::vector<uint8_t> v) {
                meta.U16(g, false), meta.U16(e, false), meta.U32(static_cast<uint32_t>(v.size()), false);
                meta.Bytes.insert(meta.Bytes.end(), v.begin(), v.end());
            };
            el(0x0028, 0x0002, Words({1})), el(0x0028, 0x0010, Words({2})), el(0x0028, 0x0011, Words({3}));
            el(0x0028, 0x0100, Words({16})), el(0x0028, 0x0101, Words({16}));
            el(0x7FE0, 0x0010, Words(samples));
            bytes = meta.Bytes;
        } else {
            d.Element(0x7FE0, 0x0010, "OW", Words(samples, d.BigEndian));
            bytes = d.Bytes;
        }
        TResult r;
        Load(bytes, r);
        ASSERT_FALSE(r.Aborted);
        ASSERT_EQ(r.Bitmap.GetPixelFormat(), PF::ie16g);
        EXPECT_EQ(r.Params.Width, 3);
        EXPECT_EQ(r.Params.BitsPerSample, 16);
        std::vector<uint16_t> px;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) px.push_back(At16(r.Bitmap, x, y));
        seen.push_back(px);
        if (d.BigEndian) {
            const TIEDICOMTag* rows = r.Params.DICOM_Tags.GetTag(0x0028, 0x0010);
            ASSERT_NE(rows, nullptr);
            EXPECT_EQ(rows->Data[1], 2);  // kept as stored
        }
    }
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[0], seen[2]);
    EXPECT_EQ(seen[0].front(), 0);
    EXPECT_EQ(seen[0].back(), 65535);
}

// The stretch uses the final offset for every sample: a negative value after a positive one must not
// wrap (the first pass once took the offset as it stood at each sample).
TEST_F(Dicom, StretchWithTheLowestValueLate) {
    TDataSet d;
    d.Preamble("1.2.840.10008.1.2.1").Grey(3, 1, 16, 16, 1);
    d.Element(0x7FE0, 0x0010, "OW", Words({100, -1000, -450}));
    TResult r;
    Load(d.Bytes, r);
    ASSERT_FALSE(r.Aborted);
    EXPECT_EQ(At16(r.Bitmap, 0, 0), 65535);
    EXPECT_EQ(At16(r.Bitmap, 1, 0), 0);
    EXPECT_EQ(At16(r.Bitmap, 2, 0), static_cast<uint16_t>(550.0 / 1100 * 65535));
}

// Window centre 40, width 400 ("40\400" keeps the first value) with intercept -1024.
TEST_F(Dicom, WindowClipsBeforeTheStretch) {
    TDataSet d;
    d.Preamble("1.2.840.10008.1.2.1").Grey(4, 1, 16, 16, 1);
    d.Text(0x0028, 0x1050, "DS", "40\\400").Text(0x0028, 0x1051, "DS", "400").Text(0x0028, 0x1052, "DS", "-1024");
    d.Element(0x7FE0, 0x0010, "OW", Words({1024 - 160, 1024 - 161, 1024 + 239, 1024 + 40}));
    TResult r;
    Load(d.Bytes, r);
    ASSERT_FALSE(r.Aborted);
    EXPECT_EQ(At16(r.Bitmap, 0, 0), 0);
    EXPECT_EQ(At16(r.Bitmap, 1, 0), 0);
    EXPECT_EQ(At16(r.Bitmap, 2, 0), 65535);
    const double mid = ((40 - 39.5) / 399 + 0.5) * 65535;
    EXPECT_NEAR(At16(r.Bitmap, 3, 0), mid, 1);
}

// Slopes, intercepts and windows far past any modality's (a decimal string of 16 characters holds
// 1e308) keep every step defined: values are held at +-1e18 before anything is cast to an integer,
// and the display range too. Texts that are no finite number ("inf", "nan") read as absent.
TEST_F(Dicom, RescaleAndWindowFarPastAnyModalityStayDefined) {
    struct TValues {
        const char *Slope = nullptr, *Intercept = nullptr, *Centre = nullptr, *Width = nullptr;
    };
    auto file = [](int Bits, const TValues& v) {
        TDataSet d;
        d.Preamble(Bits == 16 ? "1.2.840.10008.1.2.1" : "1.2.840.10008.1.2.5").Grey(4, 1, Bits, Bits, 1);
        if (v.Centre) d.Text(0x0028, 0x1050, "DS", v.Centre);
        if (v.Width) d.Text(0x0028, 0x1051, "DS", v.Width);
        if (v.Intercept) d.Text(0x0028, 0x1052, "DS", v.Intercept);
        if (v.Slope) d.Text(0x0028, 0x1053, "DS", v.Slope);
        if (Bits == 16) d.Element(0x7FE0, 0x0010, "OW", Words({-2000, 0, 3000, 32767}));
        else dicom_test::EncapsulatedFrames(d, {RleFrame({3, 0x80, 0, 30, 0x7F})}, false);
        return d.Bytes;
    };
    struct TRead {
        bool Aborted = true;
        std::vector<int> Samples;
        double Black = 0, White = 0, Offset = 0;
        bool operator==(const TRead&) const = default;
    };
    auto read = [](const std::vector<uint8_t>& Bytes, TIEDICOMRange Range) {
        TResult r;
        r.Params.DICOM_Range = Range;
        Load(Bytes, r);
        TRead out{r.Aborted, {}, r.Bitmap.GetBlackValue(), r.Bitmap.GetWhiteValue(), r.Params.DICOM_WindowCenterOffset};
        for (int x = 0; x < r.Bitmap.GetWidth(); ++x)
            out.Samples.push_back(r.Bitmap.GetPixelFormat() == PF::ie16g ? At16(r.Bitmap, x, 0) : r.Bitmap.GetScanLine(0)[x]);
        // shown: the display range maps the samples into 8 bits
        r.Bitmap.ConvertToPixelFormat(PF::ie24RGB);
        return out;
    };
    const struct {
        const char* Name;
        TValues Values;
        TValues SameAs = {};  // what it reads as (when Checked)
        bool Checked = false;
    } cases[] = {
        {"intercept 1e308", {nullptr, "1e308"}},
        {"intercept -1e308", {nullptr, "-1e308"}},
        {"slope 1e308", {"1e308"}},
        {"slope -1e308, intercept 1e308", {"-1e308", "1e308"}},
        {"slope 1e-308, intercept -1e308", {"1e-308", "-1e308"}},
        {"window 0 / 1e308", {nullptr, nullptr, "0", "1e308"}},
        {"window 1e308 / 1e308", {nullptr, nullptr, "1e308", "1e308"}},
        {"window -1.7e308 / 1.7e308, intercept 1e308", {nullptr, "1e308", "-1.7e308", "1.7e308"}},
        {"window 1 / 1.0000000001", {nullptr, nullptr, "1", "1.0000000001"}},
        {"slope inf", {"inf", "-1024"}, {nullptr, "-1024"}, true},
        {"intercept nan", {"2", "nan"}, {"2"}, true},
        {"window -inf / nan", {nullptr, nullptr, "-inf", "nan"}, {}, true},
        {"window centre infinity", {nullptr, nullptr, "infinity", "400"}, {nullptr, nullptr, nullptr, "400"}, true},
    };
    for (const int bits : {16, 8})
        for (const TIEDICOMRange range : {TIEDICOMRange::iedrAdjust, TIEDICOMRange::iedrSetBlackWhite})
            for (const auto& c : cases) {
                SCOPED_TRACE(::testing::Message() << c.Name << ", " << bits << " bits, range " << int(range));
                const TRead got = read(file(bits, c.Values), range);
                EXPECT_FALSE(got.Aborted);
                EXPECT_EQ(got.Samples.size(), 4u);
                for (const double v : {got.Black, got.White, got.Offset}) EXPECT_LE(std::abs(v), 2e18);
                if (c.Checked) EXPECT_EQ(got, read(file(bits, c.SameAs), range));
            }
}

// Decimal strings read the same whatever the locale: under a decimal comma "1.5" once read as no
// number at all, so slope, intercept and window fell back to their defaults.
TEST_F(Dicom, DecimalValuesReadTheSameInEveryLocale) {
    TDataSet d;
    d.Preamble("1.2.840.10008.1.2.1").Grey(4, 1, 16, 16, 1);
    d.Text(0x0028, 0x1050, "DS", "40.5\\400").Text(0x0028, 0x1051, "DS", " 300.5 ");
    d.Text(0x0028, 0x1052, "DS", "-1024.5").Text(0x0028, 0x1053, "DS", "1.5");
    d.Element(0x7FE0, 0x0010, "OW", Words({600, 700, 800, 830}));
    auto pixels = [&d] {
        TResult r;
        Load(d.Bytes, r);
        EXPECT_FALSE(r.Aborted);
        std::vector<uint16_t> px;
        for (int x = 0; x < 4; ++x) px.push_back(At16(r.Bitmap, x, 0));
        return px;
    };
    const std::vector<uint16_t> classic = pixels();
    // Rescaled: -124.5, 25.5, 175.5, 220.5; the window 40.5 / 300.5 spans -109.75 to 189.25.
    EXPECT_EQ(classic[0], 0);
    EXPECT_NEAR(classic[1], (25.5 - 40.5 + 0.5) / 299.5 * 65535 + 32767.5, 2);
    EXPECT_NEAR(classic[2], (175.5 - 40.5 + 0.5) / 299.5 * 65535 + 32767.5, 2);
    EXPECT_EQ(classic[3], 65535);
    const testing_locale::TDecimalCommaLocale comma;
    ASSERT_TRUE(comma.Active()) << comma.Missing();
    EXPECT_EQ(pixels(), classic);
}

TEST_F(Dicom, MonochromeOneIsInverted) {
    TDataSet d;
    d.Preamble("1.2.840.10008.1.2.1").Grey(2, 1, 8, 8, 0, "MONOCHROME1");
    d.Element(0x7FE0, 0x0010, "OW", {10, 200});
    TResult r;
    Load(d.Bytes, r);
    ASSERT_FALSE(r.Aborted);
    ASSERT_EQ(r.Bitmap.GetPixelFormat(), PF::ie8g);
    EXPECT_EQ(r.Bitmap.GetScanLine(0)[0], 245);
    EXPECT_EQ(r.Bitmap.GetScanLine(0)[1], 55);
}

// Packed 12-bit samples: 21 43 65 gives 321h and 654h; the second frame starts 1.5 bytes a sample on.
TEST_F(Dicom, PackedTwelveBitFrames) {
    TDataSet d;
    d.Preamble("1.2.840.10008.1.2.1").Text(0x0028, 0x0008, "IS", "2 ").Grey(2, 1, 12, 12);
    d.Element(0x7FE0, 0x0010, "OW", {0x21, 0x43, 0x65, 0x00, 0x10, 0x00});
    platform::TMemoryStream s(d.Bytes);
    EXPECT_EQ(GetDICOMImageCount(s), 2);
    TResult first, second;
    first.Params.DICOM_Range = TIEDICOMRange::iedrSetBlackWhite;  // keeps the values themselves
    second.Params.DICOM_Range = TIEDICOMRange::iedrSetBlackWhite;
    Load(d.Bytes, first, 0);
    Load(d.Bytes, second, 1);
    ASSERT_FALSE(first.Aborted);
    ASSERT_FALSE(second.Aborted);
    EXPECT_EQ(At16(first.Bitmap, 0, 0), 0x321);
    EXPECT_EQ(At16(first.Bitmap, 1, 0), 0x654);
    EXPECT_EQ(At16(second.Bitmap, 0, 0), 0x000);
    EXPECT_EQ(At16(second.Bitmap, 1, 0), 0x001);
}

// Encapsulated pixel data of one frame: an empty offset table, the frame's item, the delimiter.
void OneEncapsulatedFrame(TDataSet& d, std::vector<uint8_t> frame) {
    std::vector<uint8_t> value = Item({});
    if (frame.size() % 2 != 0) frame.push_back(0);
    const auto it = Item(frame);
    value.insert(value.end(), it.begin(), it.end());
    value.insert(value.end(), {0xFE, 0xFF, 0xDD, 0xE0, 0, 0, 0, 0});
    d.Element(0x7FE0, 0x0010, "OB", value, 0xFFFFFFFFu);
}

// Two RLE frames with an empty offset table, and with a table too short for frame 1: both count the
// fragments to reach the second.
TEST_F(Dicom, EncapsulatedFramesWithoutAUsableOffsetTable) {
    for (const std::vector<uint8_t>& table : {std::vector<uint8_t>{}, std::vector<uint8_t>{0, 0, 0, 0}}) {
        TDataSet d;
        d.Preamble("1.2.840.10008.1.2.5").Text(0x0028, 0x0008, "IS", "2").Grey(4, 1, 8, 8);
        std::vector<uint8_t> value = Item(table);
        for (const auto& f : {RleFrame({0xFD, 9}), RleFrame({3, 1, 2, 3, 4})}) {
            const auto it = Item(f);
            value.insert(value.end(), it.begin(), it.end());
        }
        value.insert(value.end(), {0xFE, 0xFF, 0xDD, 0xE0, 0, 0, 0, 0});
        d.Element(0x7FE0, 0x0010, "OB", value, 0xFFFFFFFFu);
        TResult r;
        Load(d.Bytes, r, 1);
        ASSERT_FALSE(r.Aborted);
        ASSERT_EQ(r.Bitmap.GetPixelFormat(), PF::ie8g);
        EXPECT_EQ(r.Bitmap.GetScanLine(0)[0], 0);  // stretched 1..4
        EXPECT_EQ(r.Bitmap.GetScanLine(0)[3], 255);
        TResult uniform;
        Load(d.Bytes, uniform, 0);
        ASSERT_FALSE(uniform.Aborted);
        EXPECT_EQ(uniform.Bitmap.GetScanLine(0)[2], 9);  // a uniform picture keeps its values
    }
}

// Broken data sets are refused or read as far as they go, never read outside the data.
TEST_F(Dicom, DamagedDataSetsAreHandledSafely) {
    TDataSet header;
    header.Preamble("1.2.840.10008.1.2.1").Grey(64, 64, 16, 16);
    std::vector<std::vector<uint8_t>> cases;
    {   // pixel data shorter than the picture
        TDataSet d = header;
        d.Element(0x7FE0, 0x0010, "OW", Words({1, 2, 3}));
        cases.push_back(d.Bytes);
    }
    {   // an element length far beyond the data
        TDataSet d = header;
        d.Element(0x0010, 0x0010, "OB", {1, 2}, 0x7FFFFFF0u);
        cases.push_back(d.Bytes);
    }
    {   // sequences nested far deeper than any real file
        TDataSet d = header;
        for (int i = 0; i < 2000; ++i) {
            d.Element(0x0008, 0x1115, "SQ", {}, 0xFFFFFFFFu);
            d.U16(0xFFFE, false), d.U16(0xE000, false), d.U32(0xFFFFFFFFu, false);
        }
        cases.push_back(d.Bytes);
    }
    {   // an encapsulated frame whose item runs past the end
        TDataSet d;
        d.Preamble("1.2.840.10008.1.2.5").Grey(4, 1, 8, 8);
        auto v = Item({});
        v.insert(v.end(), {0xFE, 0xFF, 0x00, 0xE0, 0xFF, 0xFF, 0, 0});
        d.Element(0x7FE0, 0x0010, "OB", v, 0xFFFFFFFFu);
        cases.push_back(d.Bytes);
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        TResult r;
        Load(cases[i], r);
        if (i != 1 && i != 2) {
            EXPECT_TRUE(r.Aborted);
        }
        for (size_t cut = 0; cut < cases[i].size(); cut += cases[i].size() / 23 + 1) {
            TResult t;
            Load(std::vector<uint8_t>(cases[i].begin(), cases[i].begin() + static_cast<std::ptrdiff_t>(cut)), t);
        }
    }
}

// Lossless JPEG: a 16-bit and an 8-bit colour picture compressed by dcmtk decode to the original
// samples.
TEST_F(Dicom, LosslessJpegMatchesTheUncompressedFile) {
    const std::string source = std::string(GLIMMER_CORPUS_DIR) + "/dicom/src_pydicom_data_test_files_MR_small.dcm";
    const std::string colour = std::string(GLIMMER_CORPUS_DIR) + "/dicom/src_pydicom_data_test_files_examples_rgb_color.dcm";
    if (!std::filesystem::exists(source) || std::system("dcmcjpeg --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no corpus or dcmtk";
    for (const std::string& f : {source, colour}) {
        for (const char* mode : {"+e1", "+el +sv 1", "+el +sv 4", "+el +sv 5", "+el +sv 7", "+el +sv 6"}) {
            SCOPED_TRACE(f + " " + mode);
            const std::string out = std::filesystem::temp_directory_path() / ("glimmer-ljpeg-" + std::to_string(::getpid()) + ".dcm");
            ASSERT_EQ(std::system(("dcmcjpeg " + std::string(mode) + " '" + f + "' '" + out + "' >/dev/null 2>&1").c_str()), 0);
            platform::TMemoryStream a, b;
            a.LoadFromFile(f);
            b.LoadFromFile(out);
            std::filesystem::remove(out);
            TResult plain, packed;
            Load(a.Data(), plain);
            Load(b.Data(), packed);
            ASSERT_FALSE(packed.Aborted);
            ASSERT_EQ(plain.Bitmap.GetPixelFormat(), packed.Bitmap.GetPixelFormat());
            ASSERT_EQ(plain.Bitmap.GetHeight(), packed.Bitmap.GetHeight());
            const size_t row = plain.Bitmap.GetPixelFormat() == PF::ie16g ? 2 * plain.Bitmap.GetWidth() : 3 * plain.Bitmap.GetWidth();
            for (int y = 0; y < plain.Bitmap.GetHeight(); ++y)
                ASSERT_EQ(std::memcmp(plain.Bitmap.GetScanLine(y), packed.Bitmap.GetScanLine(y), row), 0) << "row " << y;
        }
    }
}

TEST_F(Dicom, LosslessJpegRefusesOtherStreams) {
    TLosslessJpegImage img;
    std::vector<uint8_t> baseline(64, 0);
    baseline[0] = 0xFF, baseline[1] = 0xD8, baseline[2] = 0xFF, baseline[3] = 0xC0, baseline[5] = 11;
    baseline[6] = 8, baseline[8] = 1, baseline[10] = 1, baseline[11] = 1;
    baseline[15] = 0xFF, baseline[16] = 0xDA, baseline[18] = 8;
    EXPECT_FALSE(DecodeLosslessJpeg(baseline.data(), baseline.size(), img));
    EXPECT_FALSE(DecodeLosslessJpeg(baseline.data(), 31, img));
    std::vector<uint8_t> junk(100, 0x55);
    EXPECT_FALSE(DecodeLosslessJpeg(junk.data(), junk.size(), img));
}

// A 2 x 1 lossless frame whose one Huffman code (a single 0 bit) means "no difference": both samples
// are the initial prediction, 128 >> the point transform, shifted back. A point transform that leaves
// no sample bits is refused.
TEST_F(Dicom, LosslessJpegPointTransform) {
    for (int pt : {0, 3, 7}) {
        std::vector<uint8_t> f = {0xFF, 0xD8, 0xFF, 0xC3, 0, 11, 8, 0, 1, 0, 2, 1, 1, 0x11, 0};
        f.insert(f.end(), {0xFF, 0xC4, 0, 20, 0x00, 1});
        f.insert(f.end(), 15, 0);
        f.push_back(0);  // the symbol: category 0
        f.insert(f.end(), {0xFF, 0xDA, 0, 8, 1, 1, 0, 1, 0, static_cast<uint8_t>(pt)});
        f.insert(f.end(), {0x00, 0x00, 0xFF, 0xD9});
        TLosslessJpegImage img;
        const bool ok = DecodeLosslessJpeg(f.data(), f.size(), img);
        EXPECT_EQ(ok, pt < 7) << pt;
        if (ok) {
            ASSERT_EQ(img.Samples.size(), 2u);
            EXPECT_EQ(img.Samples[0], (1 << (7 - pt)) << pt);
            EXPECT_EQ(img.Samples[1], img.Samples[0]);
        }
    }
}

// A stop asked of the thread's reads ends a lossless frame at its next row: the load fails as a
// damaged file does. Unasked, every row asks once and the picture arrives. The frame's one Huffman
// code, a single 0 bit, means "no difference", so its coded data are zero bytes.
TEST_F(Dicom, AStopAskedEndsALosslessFrameAtItsNextRow) {
    const uint16_t w = 16, h = 5;
    std::vector<uint8_t> f = {0xFF, 0xD8, 0xFF, 0xC3, 0, 11, 16, 0, h, 0, w, 1, 1, 0x11, 0};
    f.insert(f.end(), {0xFF, 0xC4, 0, 20, 0x00, 1});
    f.insert(f.end(), 15, 0);
    f.push_back(0);  // the symbol: category 0
    f.insert(f.end(), {0xFF, 0xDA, 0, 8, 1, 1, 0, 1, 0, 0});
    f.insert(f.end(), (w * h + 7) / 8, 0);
    f.insert(f.end(), {0xFF, 0xD9});
    TDataSet d;
    d.Preamble("1.2.840.10008.1.2.4.70").Grey(w, h, 16, 16);
    OneEncapsulatedFrame(d, f);
    int asks = 0;
    {
        TIEDecodeStopScope stop([&asks] { return ++asks == 2; });
        TResult r;
        Load(d.Bytes, r);
        EXPECT_TRUE(r.Aborted);
        EXPECT_EQ(asks, 2);
    }
    asks = 0;
    TIEDecodeStopScope goOn([&asks] { return ++asks < 0; });
    TResult r;
    Load(d.Bytes, r);
    ASSERT_FALSE(r.Aborted);
    EXPECT_EQ(asks, h);
    EXPECT_EQ(At16(r.Bitmap, w - 1, h - 1), 0x8000);  // the initial prediction
}

// Samples that exercise every difference category: a slope, a ramp of noise, the extremes, and a
// first sample of 0, whose difference from the initial prediction of a 16-bit frame is 32768.
std::vector<uint16_t> LosslessSamples(const dicom_test::TLosslessJpegLayout& S) {
    const int64_t n = int64_t(S.Width) * S.Components * S.Height;
    const uint32_t top = (1u << S.Precision) - 1;
    std::vector<uint16_t> v(static_cast<size_t>(n));
    uint32_t noise = 12345;
    for (int64_t i = 0; i < n; ++i) {
        noise = noise * 1103515245u + 12345u;
        const uint32_t x = i % 17 == 5 ? top : i % 23 == 7 ? 0 : uint32_t(i * 37 % (top + 1)) ^ (noise >> 16 & top >> 2);
        v[size_t(i)] = uint16_t((x & top) >> S.PointTransform << S.PointTransform);
    }
    v[0] = 0;
    return v;
}

constexpr const char* kNativeSyntax = "1.2.840.10008.1.2.1";

// A frame wrapped in a DICOM file of its layout and transfer syntax (lossless JPEG unless told;
// native: the frame is the samples' bytes).
std::vector<uint8_t> LosslessDicom(const dicom_test::TLosslessJpegLayout& S, const std::vector<uint8_t>& Frame,
                                   const char* Syntax = "1.2.840.10008.1.2.4.70") {
    TDataSet d;
    d.Preamble(Syntax);
    d.Text(0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.7").Text(0x0008, 0x0018, "UI", "1.2.3.4");
    d.US(0x0002, uint16_t(S.Components)).Text(0x0028, 0x0004, "CS", S.Components == 3 ? "RGB" : "MONOCHROME2");
    if (S.Components == 3) d.US(0x0006, 0);
    d.US(0x0010, uint16_t(S.Height)).US(0x0011, uint16_t(S.Width)).US(0x0100, S.Precision > 8 ? 16 : 8);
    d.US(0x0101, uint16_t(S.Precision)).US(0x0102, uint16_t(S.Precision - 1)).US(0x0103, 0);
    if (std::string(Syntax) == kNativeSyntax) d.Element(0x7FE0, 0x0010, S.Precision > 8 ? "OW" : "OB", Frame);
    else OneEncapsulatedFrame(d, Frame);
    return d.Bytes;
}

// Bytes of a frame of several RLE segments, each after the one before.
std::vector<uint8_t> RleSegments(const std::vector<std::vector<uint8_t>>& Packed) {
    std::vector<uint8_t> f(64, 0);
    f[0] = static_cast<uint8_t>(Packed.size());
    for (size_t k = 0; k < Packed.size(); ++k) {
        const auto at = static_cast<uint32_t>(f.size());
        for (int i = 0; i < 4; ++i) f[4 + 4 * k + i] = static_cast<uint8_t>(at >> (8 * i));
        f.insert(f.end(), Packed[k].begin(), Packed[k].end());
    }
    return f;
}

// PackBits codes of Bytes: runs of three or more alike as repeats, the rest as literals, each of at
// most 128 bytes. The runs go on over row ends, as a decoder must take them.
std::vector<uint8_t> PackBits(const std::vector<uint8_t>& Bytes) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < Bytes.size();) {
        size_t run = 1;
        while (i + run < Bytes.size() && run < 128 && Bytes[i + run] == Bytes[i]) ++run;
        if (run >= 3) {
            out.push_back(static_cast<uint8_t>(257 - run));
            out.push_back(Bytes[i]);
            i += run;
            continue;
        }
        size_t n = 0;  // a literal up to the next run of three
        while (i + n < Bytes.size() && n < 128 &&
               !(i + n + 2 < Bytes.size() && Bytes[i + n] == Bytes[i + n + 1] && Bytes[i + n] == Bytes[i + n + 2]))
            ++n;
        out.push_back(static_cast<uint8_t>(n - 1));
        out.insert(out.end(), Bytes.begin() + std::ptrdiff_t(i), Bytes.begin() + std::ptrdiff_t(i + n));
        i += n;
    }
    return out;
}

// The RLE frame of samples in the lossless layout S: a segment for each component, and for each
// byte of a sample above 8 bits, the high bytes first.
std::vector<uint8_t> RleOfSamples(const std::vector<uint16_t>& Samples, const dicom_test::TLosslessJpegLayout& S) {
    std::vector<std::vector<uint8_t>> segments;
    for (int c = 0; c < S.Components; ++c)
        for (const int shift : S.Precision > 8 ? std::vector<int>{8, 0} : std::vector<int>{0}) {
            std::vector<uint8_t> bytes;
            for (size_t i = size_t(c); i < Samples.size(); i += size_t(S.Components)) bytes.push_back(uint8_t(Samples[i] >> shift));
            segments.push_back(PackBits(bytes));
        }
    return RleSegments(segments);
}

// The bytes of samples as a native frame holds them (little-endian above 8 bits).
std::vector<uint8_t> NativeOfSamples(const std::vector<uint16_t>& Samples, const dicom_test::TLosslessJpegLayout& S) {
    std::vector<uint8_t> bytes;
    for (const uint16_t v : Samples) {
        bytes.push_back(uint8_t(v));
        if (S.Precision > 8) bytes.push_back(uint8_t(v >> 8));
    }
    return bytes;
}

// The samples of a picture loaded with its stored values, in the decoder's order.
std::vector<uint16_t> StoredSamples(TIEBitmap& B, int Components) {
    std::vector<uint16_t> v;
    for (int y = 0; y < B.GetHeight(); ++y)
        for (int x = 0; x < B.GetWidth(); ++x) {
            if (B.GetPixelFormat() == PF::ie16g) v.push_back(At16(B, x, y));
            else if (Components == 1) v.push_back(B.GetScanLine(y)[x]);
            else
                for (int k = 0; k < 3; ++k) v.push_back(B.GetScanLine(y)[3 * x + 2 - k]);  // kept as BGR
        }
    return v;
}

// A large frame reports its rows as it decodes them, and a stop asked halfway ends it there: the
// rows decoded are the frame's, the others blank. Lossless JPEG in 16-bit grey and 8-bit colour,
// with restarts; RLE in those and 8-bit grey, its segments' runs going on over row ends; native
// frames too, read from the file row by row (8-bit grey) or from the frame's bytes.
TEST_F(Dicom, AFrameReportsItsRowsAndAStopHalfwayLeavesTheRestBlank) {
    using dicom_test::TLosslessJpegLayout;
    const char* const rle = "1.2.840.10008.1.2.5";
    const struct {
        TLosslessJpegLayout Layout;
        const char* Syntax;  // nil: lossless JPEG
    } cases[] = {
        {{24, 200, 1, 16, 1, 0, 0}, nullptr},
        {{16, 200, 3, 8, 4, 0, 16 * 10}, nullptr},
        {{24, 200, 1, 16}, rle},
        {{16, 200, 3, 8}, rle},
        {{40, 200, 1, 8}, rle},
        {{24, 200, 1, 16}, kNativeSyntax},
        {{16, 200, 3, 8}, kNativeSyntax},
        {{40, 200, 1, 8}, kNativeSyntax},
    };
    for (const auto& c : cases) {
        const TLosslessJpegLayout& layout = c.Layout;
        SCOPED_TRACE(std::string(c.Syntax ? c.Syntax : "lossless JPEG") + ", " + std::to_string(layout.Components) +
                     " components of " + std::to_string(layout.Precision) + " bits");
        const std::vector<uint16_t> samples = LosslessSamples(layout);
        const std::vector<uint8_t> file =
            !c.Syntax                  ? LosslessDicom(layout, dicom_test::TLosslessJpegEncoder::Encode(samples, layout))
            : c.Syntax == kNativeSyntax ? LosslessDicom(layout, NativeOfSamples(samples, layout), c.Syntax)
                                        : LosslessDicom(layout, RleOfSamples(samples, layout), c.Syntax);
        for (const bool stop : {false, true}) {
            SCOPED_TRACE(stop ? "stopped halfway" : "whole");
            TResult r;
            r.Params.DICOM_Range = TIEDICOMRange::iedrStored;
            platform::TMemoryStream s(file);
            TProgressRec p;
            p.Aborting = &r.Aborted;
            imaging_test::TRowReports reports(p, stop ? 50 : 101);
            ReadDICOMStream(s, r.Params, &r.Bitmap, false, p);
            ASSERT_EQ(r.Bitmap.GetHeight(), layout.Height);
            const std::vector<uint16_t> got = StoredSamples(r.Bitmap, layout.Components);
            const size_t perRow = size_t(layout.Width) * layout.Components;
            ASSERT_EQ(got.size(), samples.size());
            if (!stop) {
                EXPECT_FALSE(r.Aborted);
                reports.ExpectSteady(/*MaxAsks=*/4, /*Reached=*/99);
                EXPECT_EQ(got, samples);
                continue;
            }
            EXPECT_TRUE(r.Aborted);
            int read = 0, blank = 0;
            for (int y = 0; y < layout.Height; ++y) {
                const auto row = got.begin() + std::ptrdiff_t(y * perRow);
                if (std::equal(row, row + std::ptrdiff_t(perRow), samples.begin() + std::ptrdiff_t(y * perRow))) {
                    EXPECT_EQ(blank, 0) << "row " << y << " decoded after a blank one";
                    ++read;
                } else {
                    EXPECT_TRUE(std::all_of(row, row + std::ptrdiff_t(perRow), [](uint16_t v) { return v == 0; })) << "row " << y;
                    ++blank;
                }
            }
            EXPECT_GE(read, 90);
            EXPECT_GE(blank, 90);
        }
    }
}

// Restart intervals of whole rows (the only kind the lossless process knows) with every predictor,
// 8 and 16 bits, three components and point transforms: the decoder gives back the samples the
// encoder was given. The first row of each interval predicts from its left neighbour, as the
// picture's first row does, and the rows after it from the row above. dcmtk's decoder, where
// installed, reads the same frames to the same samples, which checks the test's encoder.
TEST_F(Dicom, LosslessJpegRestartsAtRowStarts) {
    using dicom_test::TLosslessJpegLayout;
    std::vector<TLosslessJpegLayout> cases;
    for (int predictor = 1; predictor <= 7; ++predictor) {
        cases.push_back({13, 7, 1, 8, predictor, 0, 2 * 13});
        cases.push_back({11, 6, 1, 16, predictor, 0, 11});
        cases.push_back({9, 5, 3, 8, predictor, 0, 3 * 9});
    }
    cases.push_back({10, 9, 1, 12, 6, 0, 4 * 10});
    cases.push_back({10, 9, 1, 16, 7, 3, 2 * 10});
    cases.push_back({10, 9, 3, 8, 4, 2, 10});
    // longer than the frame: it never restarts (dcmtk refuses any interval of part of a row)
    cases.push_back({10, 4, 1, 16, 5, 0, 10 * 4 + 3});
    const bool reference = std::system("dcmdjpeg --version >/dev/null 2>&1") == 0;
    for (const TLosslessJpegLayout& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.Width << " x " << c.Height << " x " << c.Components << ", " << c.Precision
                                          << " bits, predictor " << c.Predictor << ", point transform " << c.PointTransform
                                          << ", restart " << c.RestartInterval);
        const std::vector<uint16_t> samples = LosslessSamples(c);
        const std::vector<uint8_t> frame = dicom_test::TLosslessJpegEncoder::Encode(samples, c);
        TLosslessJpegImage img;
        ASSERT_TRUE(DecodeLosslessJpeg(frame.data(), frame.size(), img));
        EXPECT_EQ(std::vector<uint16_t>(img.Samples.begin(), img.Samples.end()), samples);
        if (!reference || c.RestartInterval % c.Width != 0) continue;
        const std::string base = std::filesystem::temp_directory_path() / ("glimmer-restarts-" + std::to_string(::getpid()));
        platform::TMemoryStream(LosslessDicom(c, frame)).SaveToFile(base + ".dcm");
        ASSERT_EQ(std::system(("dcmdjpeg '" + base + ".dcm' '" + base + "-plain.dcm' >/dev/null 2>&1").c_str()), 0);
        platform::TMemoryStream plain;
        plain.LoadFromFile(base + "-plain.dcm");
        std::filesystem::remove(base + ".dcm");
        std::filesystem::remove(base + "-plain.dcm");
        TResult r;
        r.Params.DICOM_Range = TIEDICOMRange::iedrStored;
        Load(plain.Data(), r);
        ASSERT_FALSE(r.Aborted);
        EXPECT_EQ(StoredSamples(r.Bitmap, c.Components), samples);
    }
}

// A restart within a row (a 300 x 4 frame restarting every 5 samples) leaves the rest of that row
// without the row above its predictors read. The lossless process restarts only between rows; such a
// frame is refused whole, at every predictor, depth and number of components, as a file and as a
// bare frame.
TEST_F(Dicom, LosslessJpegRestartWithinARowIsRefused) {
    using dicom_test::TLosslessJpegLayout;
    for (int predictor = 1; predictor <= 7; ++predictor)
        for (const TLosslessJpegLayout& c : {TLosslessJpegLayout{300, 4, 1, 8, predictor, 0, 5}, TLosslessJpegLayout{300, 4, 1, 16, predictor, 0, 5},
                                           TLosslessJpegLayout{30, 4, 3, 8, predictor, 0, 45}, TLosslessJpegLayout{20, 4, 1, 16, predictor, 2, 30}}) {
            SCOPED_TRACE(::testing::Message() << c.Width << " x " << c.Components << ", " << c.Precision << " bits, predictor "
                                              << predictor << ", restart " << c.RestartInterval);
            const std::vector<uint8_t> frame = dicom_test::TLosslessJpegEncoder::Encode(LosslessSamples(c), c);
            TLosslessJpegImage img;
            EXPECT_FALSE(DecodeLosslessJpeg(frame.data(), frame.size(), img));
            TResult r;
            Load(LosslessDicom(c, frame), r);
            EXPECT_TRUE(r.Aborted);
        }
}

} // namespace

namespace {

// A 12-bit grey JPEG 2000 frame keeps its sample values for rescale and window.
TEST_F(Dicom, TwelveBitJpeg2000FrameKeepsItsValues) {
    TIEBitmap grey;
    ASSERT_TRUE(grey.Allocate(4, 2, PF::ie24RGB));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) std::memset(grey.GetScanLine(y) + 3 * x, 60 * x + y, 3);
    TIOParamsVals out;
    out.J2000_Rate = 1;
    out.J2000_ColorSpace = TIOJ2000ColorSpace::ioJ2000_GRAYLEV;
    out.BitsPerSample = 12;
    platform::TMemoryStream code;
    bool aborted = false;
    TProgressRec p;
    p.Aborting = &aborted;
    WriteJ2000Stream(code, &grey, out, p, TIEJ2000Format::CodeStream);
    ASSERT_FALSE(aborted);
    TDataSet d;
    d.Preamble("1.2.840.10008.1.2.4.90").Grey(4, 2, 16, 12);
    OneEncapsulatedFrame(d, code.Data());
    TResult r;
    r.Params.DICOM_Range = TIEDICOMRange::iedrSetBlackWhite;
    Load(d.Bytes, r);
    ASSERT_FALSE(r.Aborted);
    ASSERT_EQ(r.Bitmap.GetPixelFormat(), PF::ie16g);
    const int g = (180 * 21 + 180 * 71 + 180 * 8) / 100;
    EXPECT_EQ(At16(r.Bitmap, 3, 0), static_cast<uint16_t>(g / 255.0 * 4095));
}

// A signed 16-bit JPEG 2000 frame (the usual lossless CT layout) keeps its values for the data set's
// own reading of their sign: stored values ordered as numbers, the least one 0.
TEST_F(Dicom, SignedJpeg2000FrameKeepsItsValues) {
    if (std::system("command -v opj_compress >/dev/null 2>&1") != 0) GTEST_SKIP() << "opj_compress missing";
    const int16_t values[] = {-32768, -1000, -1, 0, 1, 1000, 32767, 12345};
    std::vector<char> raw;
    for (int y = 0; y < 4; ++y)
        for (const int16_t v : values) raw.insert(raw.end(), {static_cast<char>(v >> 8), static_cast<char>(v)});
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    const std::string in = (dir / ("glimmer-dicom-" + std::to_string(::getpid()) + ".raw")).string();
    const std::string out = (dir / ("glimmer-dicom-" + std::to_string(::getpid()) + ".j2k")).string();
    std::ofstream(in, std::ios::binary).write(raw.data(), static_cast<std::streamsize>(raw.size()));
    const std::string cmd = "opj_compress -i '" + in + "' -o '" + out + "' -n 1 -F 8,4,1,16,s >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    platform::TMemoryStream code;
    code.LoadFromFile(out);
    std::filesystem::remove(in);
    std::filesystem::remove(out);
    TDataSet d;
    d.Preamble("1.2.840.10008.1.2.4.90").Grey(8, 4, 16, 16, /*pixrep=*/1);
    OneEncapsulatedFrame(d, code.Data());
    TResult r;
    r.Params.DICOM_Range = TIEDICOMRange::iedrStored;
    Load(d.Bytes, r);
    ASSERT_FALSE(r.Aborted);
    ASSERT_EQ(r.Bitmap.GetPixelFormat(), PF::ie16g);
    for (int x = 0; x < 8; ++x) EXPECT_EQ(At16(r.Bitmap, x, 3), values[x] + 32768) << x;
}

// A sequence of defined length whose first item gives no children (empty, or not an item at all)
// is kept as its bytes, and the elements after it are read from where they start.
TEST_F(Dicom, SequenceWithoutAUsableFirstItemIsSkippedWhole) {
    TDataSet uid;
    uid.Text(0x0008, 0x1150, "UI", "1.2");
    std::vector<uint8_t> emptyFirst = Item({});
    const std::vector<uint8_t> second = Item(uid.Bytes);
    emptyFirst.insert(emptyFirst.end(), second.begin(), second.end());
    TDataSet name;
    name.Text(0x0010, 0x0010, "PN", "AB");
    for (const std::vector<uint8_t>& value : {Item({}), emptyFirst, name.Bytes}) {
        SCOPED_TRACE(value.size());
        TDataSet d;
        d.Preamble("1.2.840.10008.1.2.1").Element(0x0008, 0x1115, "SQ", value).Grey(4, 1, 8, 8);
        d.Element(0x7FE0, 0x0010, "OB", {10, 20, 30, 40});
        TResult r;
        Load(d.Bytes, r);
        ASSERT_FALSE(r.Aborted);
        EXPECT_EQ(r.Params.Width, 4);
        EXPECT_EQ(r.Params.Height, 1);
        const TIEDICOMTag* sq = r.Params.DICOM_Tags.GetTag(0x0008, 0x1115);
        ASSERT_NE(sq, nullptr);
        EXPECT_EQ(sq->Data, value);
        EXPECT_EQ(r.Bitmap.GetScanLine(0)[3], 40);
    }
}

// A JPEG 2000 frame of tens of thousands of 4 x 4 tiles (of empty packets that are not zero bytes, so
// that it is no flat frame) is refused before the library sets them up (it would decode it, taking
// seconds and hundreds of megabytes); one of 16 tiles of 65,535 layers of 1 x 1 precincts under a POC
// of 31 progressions, which no header prices, once its decode has spent what its picture is given
// (the library went through its packets for seconds). Both are refused for what they cost, as the
// reader says of a JPEG 2000 file (the user is told so, not that the file is damaged).
TEST_F(Dicom, Jpeg2000FrameWithTinyTilesIsRefused) {
    const struct {
        const char* Name;
        int32_t Side;
        imaging_test::TEmptyTiles Frame;
    } cases[] = {
        {"65,536 tiles", 8, {.Width = 65544, .Height = 8, .TileWidth = 4, .TileHeight = 4, .Levels = 0, .DataBytes = 1, .Byte = 1}},
        {"packets under a POC", 32,
         {.Width = 32, .Height = 32, .TileWidth = 8, .TileHeight = 8, .Levels = 0, .DataBytes = 4, .Byte = 1,
          .Layers = 65535, .Progressions = 31, .OnePixelPrecincts = true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TDataSet d;
        d.Preamble("1.2.840.10008.1.2.4.90").Grey(c.Side, c.Side, 8, 8);
        OneEncapsulatedFrame(d, imaging_test::EmptyTilesStream(c.Frame));
        TResult r;
        Load(d.Bytes, r);
        EXPECT_TRUE(r.Aborted);
        EXPECT_TRUE(r.Params.RefusedForCost);
    }
}

} // namespace

namespace {

// The segments of an RLE frame fill the samples they stand for: runs go on from one row into the
// next, the high bytes of 16-bit samples come first, colour comes as red, green and blue.
TEST_F(Dicom, RleSegmentsFillTheirSamples) {
    const struct {
        const char* Name;
        int Samples, Bits;
        std::vector<std::vector<uint8_t>> Segments;
        PF Format;
        std::vector<std::vector<uint8_t>> Rows;  // the bitmap's bytes
    } cases[] = {
        {"a repeat and a literal across rows", 1, 8, {{0xFD, 7, 1, 8, 9}}, PF::ie8g, {{7, 7, 7}, {7, 8, 9}}},
        {"16-bit", 1, 16, {{5, 1, 2, 3, 4, 5, 6}, {0xFB, 0x80}}, PF::ie16g,
         {{0x80, 1, 0x80, 2, 0x80, 3}, {0x80, 4, 0x80, 5, 0x80, 6}}},
        {"red, green and blue", 3, 8, {{5, 10, 20, 30, 40, 50, 60}, {0xFB, 7}, {5, 1, 2, 3, 4, 5, 6}}, PF::ie24RGB,
         {{1, 7, 10, 2, 7, 20, 3, 7, 30}, {4, 7, 40, 5, 7, 50, 6, 7, 60}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TDataSet d;
        d.Preamble("1.2.840.10008.1.2.5");
        if (c.Samples == 1) {
            d.Grey(3, 2, c.Bits, c.Bits);
        } else {
            d.US(0x0002, 3).Text(0x0028, 0x0004, "CS", "RGB").US(0x0006, 0).US(0x0010, 2).US(0x0011, 3);
            d.US(0x0100, 8).US(0x0101, 8).US(0x0103, 0);
        }
        OneEncapsulatedFrame(d, RleSegments(c.Segments));
        TResult r;
        r.Params.DICOM_Range = TIEDICOMRange::iedrStored;
        Load(d.Bytes, r);
        ASSERT_FALSE(r.Aborted);
        ASSERT_EQ(r.Bitmap.GetPixelFormat(), c.Format);
        for (int y = 0; y < 2; ++y) {
            const uint8_t* row = r.Bitmap.GetScanLine(y);
            EXPECT_EQ(std::vector<uint8_t>(row, row + c.Rows[y].size()), c.Rows[y]) << "row " << y;
        }
    }
}

// A stop asked of the thread's reads ends an RLE frame at its next row: the load fails as a damaged
// file does. Unasked, every row asks once (its segments are unpacked together) and the picture
// arrives.
TEST_F(Dicom, AStopAskedEndsAnRleFrameAtItsNextRow) {
    const uint16_t w = 4, h = 6;
    TDataSet d;
    d.Preamble("1.2.840.10008.1.2.5").Grey(w, h, 16, 16);
    OneEncapsulatedFrame(d, RleSegments({{0xE9, 0x12}, {0xE9, 0x34}}));  // 24 samples of 0x1234
    int asks = 0;
    {
        TIEDecodeStopScope stop([&asks] { return ++asks == 2; });
        TResult r;
        r.Params.DICOM_Range = TIEDICOMRange::iedrStored;
        Load(d.Bytes, r);
        EXPECT_TRUE(r.Aborted);
        EXPECT_EQ(asks, 2);
    }
    asks = 0;
    TIEDecodeStopScope goOn([&asks] { return ++asks < 0; });
    TResult r;
    r.Params.DICOM_Range = TIEDICOMRange::iedrStored;
    Load(d.Bytes, r);
    ASSERT_FALSE(r.Aborted);
    EXPECT_EQ(asks, h);
    EXPECT_EQ(At16(r.Bitmap, w - 1, h - 1), 0x1234);
}

// A sequence of undefined length holds one item for each of many frames (an enhanced picture's
// functional groups): its first item becomes the sequence's children, the others are walked over,
// never read as elements of the data set (which would overwrite its own and, past the cap on
// elements, refuse the file). Items of undefined and of defined length alike.
TEST_F(Dicom, TheLaterItemsOfAnOpenSequenceAreWalkedOver) {
    for (const bool openItems : {true, false}) {
        SCOPED_TRACE(openItems ? "items of undefined length" : "items of defined length");
        TDataSet d;
        d.Preamble("1.2.840.10008.1.2.1");
        d.Element(0x5200, 0x9230, "SQ", {}, 0xFFFFFFFFu);
        for (int i = 0; i < 60000; ++i) {
            // each item: a window of its own frame in a sequence of undefined length of its own
            TDataSet window;
            window.Element(0x0028, 0x9132, "SQ", {}, 0xFFFFFFFFu);
            window.U16(0xFFFE, false), window.U16(0xE000, false), window.U32(0xFFFFFFFFu, false);
            window.Text(0x0028, 0x1050, "DS", i == 0 ? "40" : "999");
            for (const uint16_t end : {0xE00D, 0xE0DD}) window.U16(0xFFFE, false), window.U16(end, false), window.U32(0, false);
            d.U16(0xFFFE, false), d.U16(0xE000, false);
            if (openItems) {
                d.U32(0xFFFFFFFFu, false);
                d.Bytes.insert(d.Bytes.end(), window.Bytes.begin(), window.Bytes.end());
                d.U16(0xFFFE, false), d.U16(0xE00D, false), d.U32(0, false);
            } else {
                d.U32(static_cast<uint32_t>(window.Bytes.size()), false);
                d.Bytes.insert(d.Bytes.end(), window.Bytes.begin(), window.Bytes.end());
            }
        }
        d.U16(0xFFFE, false), d.U16(0xE0DD, false), d.U32(0, false);
        d.Text(0x0028, 0x1050, "DS", "120").Text(0x0028, 0x1051, "DS", "80");
        d.Grey(2, 1, 16, 16);
        d.Element(0x7FE0, 0x0010, "OW", Words({100, 140}));
        TResult r;
        Load(d.Bytes, r);
        ASSERT_FALSE(r.Aborted);
        const TIEDICOMTags& tags = r.Params.DICOM_Tags;
        EXPECT_EQ(tags.IndexOf(0xFFFE, 0xE000), -1);
        EXPECT_EQ(tags.IndexOf(0x0028, 0x9132), -1);
        EXPECT_EQ(tags.GetTagString(0x0028, 0x1050).substr(0, 3), "120");
        const TIEDICOMTag* groups = tags.GetTag(0x5200, 0x9230);
        ASSERT_NE(groups, nullptr);
        ASSERT_TRUE(groups->Childs);
        const TIEDICOMTag* first = groups->Childs->GetTag(0x0028, 0x9132);
        ASSERT_NE(first, nullptr);
        ASSERT_TRUE(first->Childs);
        EXPECT_EQ(first->Childs->GetTagString(0x0028, 0x1050), "40");
        // the data set's own window (120 +- 40) over the two values: black and white
        EXPECT_EQ(At16(r.Bitmap, 0, 0), 0);
        EXPECT_EQ(At16(r.Bitmap, 1, 0), 65535);
    }
}

} // namespace
