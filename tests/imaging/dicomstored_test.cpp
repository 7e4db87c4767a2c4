// DICOM pictures read and written with their stored values (TIEDICOMRange::iedrStored): signed ones
// ordered as numbers, bits above those stored ignored, no MONOCHROME1 inversion; saved back they are
// the same stored values with the same description, in every transfer syntax the writer keeps them in.
#include "imaging/codecs/dicom/dicom.h"
#include "imaging/codecs/dicom/dicomwriter.h"
#include "imaging/dicomfixture.h"

#include "imaging/container/iebitmap.h"
#include "imaging/container/ielibrary.h"
#include "imaging/io/metadata/iedicomtags.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/streams.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace imaging;

namespace {

// Each case builds a small grey DICOM by hand, reads it in stored mode, writes the loaded bitmap
// out again and reads that copy, comparing samples and tags along the way. The parameters filled
// by the first read go to the writer with just the transfer syntax replaced, so the description of
// the pixels travels from file to file in their tag list. The library is started before the first
// test of the suite and shut down after the last.
class DicomStored : public ::testing::Test {
protected:
    static void SetUpTestSuite() { IELibraryStartup(); }
    static void TearDownTestSuite() { IELibraryShutdown(); }
};

constexpr int kW = 6, kH = 4;

// The range must be set before the call, because the reader takes it from p. Rewinding first lets
// a stream that was just written be passed in as it stands. An abort comes back through the local
// flag that the progress record points to.
bool Read(platform::TMemoryStream& s, TIEBitmap& b, TIOParamsVals& p) {
    bool aborted = false;
    TProgressRec progress;
    progress.Aborting = &aborted;
    p.DICOM_Range = TIEDICOMRange::iedrStored;
    s.SetPosition(0);
    ReadDICOMStream(s, p, &b, false, progress);
    return !aborted;
}

// Joins the first two bytes low byte first, so 0x0C, 0x00 gives 12. A missing or short tag gives
// -1, which no 16-bit value can equal, so the comparison with the expected number fails.
int Word(const TIEDICOMTags& Tags, uint16_t e) {
    const TIEDICOMTag* t = Tags.GetTag(0x0028, e);
    return t && t->Data.size() >= 2 ? t->Data[0] | t->Data[1] << 8 : -1;
}

// DICOM pads text to an even length with a space or a null, so the 11 characters of MONOCHROME1
// may come back as 12. Dropping the padding lets the text compare equal.
std::string Text(const TIEDICOMTags& Tags, uint16_t g, uint16_t e) {
    std::string s = Tags.GetTagString(g, e);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

TEST_F(DicomStored, StoredValuesTravelThroughTheReaderAndTheWriter) {
    const char* kNative = "1.2.840.10008.1.2.1";
    const struct {
        const char* Name;
        int Allocated, Stored;
        bool Signed;
        const char* Photometric;
        const char* WrittenAs;  // the transfer syntax asked of the writer
        const char* Written;    // the one it writes
    } cases[] = {
        {"signed 16 bits", 16, 16, true, "MONOCHROME2", kNative, kNative},
        {"signed 12 bits as RLE", 16, 12, true, "MONOCHROME2", "1.2.840.10008.1.2.5", "1.2.840.10008.1.2.5"},
        {"unsigned 12 bits, MONOCHROME1", 16, 12, false, "MONOCHROME1", kNative, kNative},
        {"signed 14 bits asked as JPEG 2000", 16, 14, true, "MONOCHROME2", "1.2.840.10008.1.2.4.91", kNative},
        {"signed 8 bits", 8, 8, true, "MONOCHROME2", kNative, kNative},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Signed 12 bits give -2048 to 2047, unsigned 12 bits 0 to 4095.
        const int low = c.Signed ? -(1 << (c.Stored - 1)) : 0, high = (c.Signed ? 1 << (c.Stored - 1) : 1 << c.Stored) - 1;
        std::vector<int> values;  // the stored values, the smallest and largest among them
        // After the two extremes the values climb in even steps from low: for signed 12 bits, i =
        // 12 gives -2048 + 4095 * 12 / 24 = -1.
        for (int i = 0; i < kW * kH; ++i) values.push_back(i == 0 ? low : i == 1 ? high : low + (high - low) * i / (kW * kH));
        dicom_test::TDataSet d;
        d.Preamble(kNative);
        d.Grey(kW, kH, c.Allocated, c.Stored, c.Signed ? 1 : 0, c.Photometric);
        d.Text(0x0028, 0x1050, "DS", "40").Text(0x0028, 0x1052, "DS", "-1024");
        std::vector<uint8_t> pixels;
        for (int v : values) {
            // bits above those stored hold something else (an overlay, or the sign spread through the word)
            const int junk = c.Allocated == 16 && c.Stored < 16 ? 0xA000 & ~((1 << c.Stored) - 1) : 0;
            // Masking keeps the two's complement bits of a negative value: -1 in 12 bits is
            // 0x0FFF, and with the junk the word is 0xAFFF.
            const auto w = static_cast<uint16_t>((v & ((1 << c.Stored) - 1)) | junk);
            pixels.push_back(uint8_t(w));
            if (c.Allocated == 16) pixels.push_back(uint8_t(w >> 8));
        }
        d.Element(0x7FE0, 0x0010, c.Allocated == 16 ? "OW" : "OB", pixels);

        platform::TMemoryStream source(d.Bytes);
        TIEBitmap loaded;
        TIOParamsVals params;
        ASSERT_TRUE(Read(source, loaded, params));
        ASSERT_EQ(loaded.GetPixelFormat(), c.Allocated == 16 ? TIEPixelFormat::ie16g : TIEPixelFormat::ie8g);
        auto sample = [](TIEBitmap& b, int i) {
            const uint8_t* row = b.GetScanLine(i / kW);
            return b.GetPixelFormat() == TIEPixelFormat::ie16g ? reinterpret_cast<const uint16_t*>(row)[i % kW] : row[i % kW];
        };
        // Samples are unsigned, so a signed range is shifted up by its minimum: in 12 bits -2048
        // loads as 0, -1 as 2047 and 2047 as 4095. For the unsigned MONOCHROME1 case low is 0 and
        // the stored value itself is expected. The -1024 intercept is not applied to the samples.
        for (int i = 0; i < kW * kH; ++i) ASSERT_EQ(sample(loaded, i), values[size_t(i)] - low) << i;

        params.DICOM_Tags.SetTagString(0x0002, 0x0010, c.WrittenAs);
        platform::TMemoryStream copy;
        bool aborted = false;
        TProgressRec progress;
        progress.Aborting = &aborted;
        WriteDICOMStream(copy, &loaded, params, progress);
        ASSERT_FALSE(aborted);

        TIEBitmap again;
        TIOParamsVals read;
        ASSERT_TRUE(Read(copy, again, read));
        EXPECT_EQ(Text(read.DICOM_Tags, 0x0002, 0x0010), c.Written);
        EXPECT_EQ(Word(read.DICOM_Tags, 0x0100), c.Allocated);
        EXPECT_EQ(Word(read.DICOM_Tags, 0x0101), c.Stored);
        EXPECT_EQ(Word(read.DICOM_Tags, 0x0102), c.Stored - 1);
        EXPECT_EQ(Word(read.DICOM_Tags, 0x0103), c.Signed ? 1 : 0);
        EXPECT_EQ(Text(read.DICOM_Tags, 0x0028, 0x0004), c.Photometric);
        EXPECT_EQ(Text(read.DICOM_Tags, 0x0028, 0x1050), "40");
        EXPECT_EQ(Text(read.DICOM_Tags, 0x0028, 0x1052), "-1024");
        for (int i = 0; i < kW * kH; ++i) ASSERT_EQ(sample(again, i), values[size_t(i)] - low) << i;
    }
}

} // namespace
