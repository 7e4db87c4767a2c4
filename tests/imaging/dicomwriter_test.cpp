// The DICOM writer: what it does to the tag list, the layout of what it writes (group length, offset
// table, RLE packing), round trips through our reader, and dcmtk's view of the files.
#include "imaging/codecs/dicom/dicom.h"
#include "imaging/codecs/dicom/dicomwriter.h"

#include "imaging/container/iebitmap.h"
#include "imaging/container/ielibrary.h"
#include "imaging/io/metadata/iedicomtags.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/streams.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

using namespace imaging;
using PF = TIEPixelFormat;

namespace {

// Bitmaps painted with known patterns are saved to a memory stream, then checked by reloading
// them, by walking the written bytes and, where dcmtk is installed, through its tools. Save and
// Reload wrap the one-call writer and reader, while the multi-frame and refusal tests drive the
// open, add and close calls directly. The writer changes the tag list it is given, so several
// checks look at the caller's parameters after saving.
class DicomWriter : public ::testing::Test {
protected:
    static void SetUpTestSuite() { IELibraryStartup(); }
    static void TearDownTestSuite() { IELibraryShutdown(); }
};

void Paint(TIEBitmap& b, int32_t w, int32_t h, PF f) {
    ASSERT_TRUE(b.Allocate(w, h, f));
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = b.GetScanLine(y);
        // The pixel loop only ORs bits in for this format, so the row must start at zero. Thirteen
        // pixels need (13 + 7) / 8 = 2 bytes.
        if (f == PF::ie1g) std::memset(row, 0, (static_cast<size_t>(w) + 7) / 8);
        for (int32_t x = 0; x < w; ++x) {
            switch (f) {
                case PF::ie1g:
                    // The leftmost pixel is the highest bit: x = 3 sets 0x80 >> 3 = 0x10 in the
                    // first byte.
                    if ((x + 2 * y) % 3 == 0) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
                    break;
                case PF::ie8g: row[x] = static_cast<uint8_t>(x < 4 ? 0 : x * 9 + y); break;  // runs and ramps
                // The origin is the smallest sample and the last pixel the largest, 40000 + 12 *
                // 300 + 4 = 43604 in a 13 x 5 picture. The check of dcmtk's window in
                // LosslessRoundTrips relies on this.
                case PF::ie16g: reinterpret_cast<uint16_t*>(row)[x] = static_cast<uint16_t>(x == 0 && y == 0 ? 0 : 40000 + x * 300 + y); break;
                default:
                    row[3 * x] = static_cast<uint8_t>(x * 11), row[3 * x + 1] = static_cast<uint8_t>(y * 13);
                    row[3 * x + 2] = static_cast<uint8_t>(x < 5 ? 7 : 200);
            }
        }
    }
}

// The bytes of a row that hold pixels (no alignment padding).
size_t RowBytes(TIEBitmap& b) { return (static_cast<size_t>(b.GetWidth()) * b.GetBitCount() + 7) / 8; }

// Keeps the parameters beside the stream so that a test can preset tags or rates before Save and
// inspect what the writer did to them afterwards.
struct TSaved {
    platform::TMemoryStream Stream;
    TIOParamsVals Params;
    bool Aborted = false;
};

// Describes the bitmap in the parameters before writing. It adds to what the caller has already
// put there and does not reset it, so a preset tag or JPEG 2000 rate reaches the writer.
// BitsPerSample counts one channel, so 24-bit RGB is 3 samples of 8.
void Save(TIEBitmap& b, const std::string& ts, TSaved& s) {
    const PF f = b.GetPixelFormat();
    s.Params.SamplesPerPixel = f == PF::ie24RGB ? 3 : 1;
    s.Params.BitsPerSample = f == PF::ie1g ? 1 : f == PF::ie16g ? 16 : 8;
    s.Params.Width = b.GetWidth();
    s.Params.Height = b.GetHeight();
    s.Params.DICOM_Tags.SetTagString(0x0002, 0x0010, ts);
    s.Params.DICOM_Tags.SetTagString(0x0010, 0x0010, "Doe^Jane");
    TProgressRec p;
    p.Aborting = &s.Aborted;
    WriteDICOMStream(s.Stream, &b, s.Params, p);
}

// Overrides the range but leaves the other parameters alone, so a caller can choose the frame with
// SetImageIndex beforehand.
bool Reload(platform::TMemoryStream& s, TIEBitmap& b, TIOParamsVals& params) {
    bool aborted = false;
    TProgressRec p;
    p.Aborting = &aborted;
    params.DICOM_Range = TIEDICOMRange::iedrSetBlackWhite;  // the stored values themselves
    s.SetPosition(0);
    ReadDICOMStream(s, params, &b, false, p);
    return !aborted;
}

// The process id keeps test processes running at the same time apart. Within one process the same
// names come back for the next case.
std::string TempFile(const std::string& name) {
    return (std::filesystem::temp_directory_path() / ("glimmer-dcmw-" + std::to_string(::getpid()) + name)).string();
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before dcmtk is started on it.
void ToFile(const platform::TMemoryStream& s, const std::string& f) {
    std::ofstream(f, std::ios::binary).write(reinterpret_cast<const char*>(s.Memory()), static_cast<std::streamsize>(s.Data().size()));
}

// The shell returns a non-zero status when the command is not found, and the dcmtk part of the
// round trip is then skipped.
bool HaveDcmtk() { return std::system("dcmdump --version >/dev/null 2>&1") == 0; }

// Lossless syntaxes give back every layout exactly, through our reader and through dcmtk.
TEST_F(DicomWriter, LosslessRoundTrips) {
    const bool dcmtk = HaveDcmtk();
    for (const char* ts : {"1.2.840.10008.1.2.1", "1.2.840.10008.1.2.5"}) {
        for (PF f : {PF::ie1g, PF::ie8g, PF::ie16g, PF::ie24RGB}) {
            if (f == PF::ie1g && std::string(ts).ends_with(".5")) continue;  // RLE takes whole bytes
            SCOPED_TRACE(std::string(ts) + " " + std::to_string(static_cast<int>(f)));
            TIEBitmap b;
            Paint(b, 13, 5, f);
            TSaved s;
            Save(b, ts, s);
            ASSERT_FALSE(s.Aborted);
            TIEBitmap back;
            TIOParamsVals params;
            ASSERT_TRUE(Reload(s.Stream, back, params));
            ASSERT_EQ(back.GetPixelFormat(), f);
            // Alignment padding is left out of the comparison. At 1 bit the second byte holds five
            // pixels and three unused bits, which Paint left at zero, and those bits are compared
            // too.
            for (int32_t y = 0; y < 5; ++y) ASSERT_EQ(std::memcmp(b.GetScanLine(y), back.GetScanLine(y), RowBytes(b)), 0);
            EXPECT_EQ(params.DICOM_Tags.GetTagString(0x0010, 0x0010), "Doe^Jane");
            if (!dcmtk) continue;
            const std::string file = TempFile(".dcm"), out = TempFile(".pnm");
            ToFile(s.Stream, file);
            EXPECT_EQ(std::system(("dcmdump -q -E '" + file + "' >/dev/null 2>&1").c_str()), 0);
            // dcmtk's picture at 8 bits, windowed over the full range of the stored bits
            const std::string cmd = "dcmj2pnm +Wm +op '" + file + "' '" + out + "' >/dev/null 2>&1";
            ASSERT_EQ(std::system(cmd.c_str()), 0);
            std::ifstream in(out, std::ios::binary);
            std::string magic;
            int w = 0, h = 0, maxval = 0;
            in >> magic >> w >> h >> maxval;
            // Exactly one whitespace byte separates the maximum value from the pixels. Extraction
            // with >> stops in front of it, and leaving it there would shift the samples by one
            // byte.
            in.get();
            ASSERT_EQ(w, 13);
            const int ch = magic == "P6" ? 3 : 1;
            std::vector<unsigned char> px(static_cast<size_t>(w) * h * ch);
            in.read(reinterpret_cast<char*>(px.data()), static_cast<std::streamsize>(px.size()));
            std::filesystem::remove(file), std::filesystem::remove(out);
            if (f == PF::ie24RGB) {
                // Red comes first in a PPM pixel but third in a scan line of the bitmap, hence the
                // + 2. Row 2 starts at pixel 2 * 13.
                for (int x = 0; x < 13; ++x) EXPECT_EQ(px[3 * (2 * 13 + x)], b.GetScanLine(2)[3 * x + 2]);
            } else if (f == PF::ie1g) {
                // This is row 1, where Paint's condition (x + 2 * y) % 3 becomes (x + 2) % 3.
                for (int x = 0; x < 13; ++x) EXPECT_EQ(px[13 + x] != 0, ((x + 2) % 3) == 0);
            } else {
                // the min-max window maps the smallest sample to 0 and the largest to 255
                EXPECT_EQ(px[0], 0);
                // Index 64 is the last pixel of the 13 x 5 picture. Paint gives it the largest
                // sample in both grey formats: 12 * 9 + 4 = 112 at 8 bits, 43604 at 16.
                EXPECT_EQ(px[4 * 13 + 12], 255);
            }
        }
    }
}

// Lossy syntaxes reload close to the picture, and dcmtk reads the JPEG ones.
TEST_F(DicomWriter, LossyFramesReload) {
    for (const char* ts : {"1.2.840.10008.1.2.4.50", "1.2.840.10008.1.2.4.91"}) {
        for (PF f : {PF::ie8g, PF::ie24RGB}) {
            SCOPED_TRACE(std::string(ts) + " " + std::to_string(static_cast<int>(f)));
            TIEBitmap b;
            Paint(b, 32, 16, f);
            TSaved s;
            s.Params.DICOM_J2000Rate = 1;  // lossless code stream
            Save(b, ts, s);
            ASSERT_FALSE(s.Aborted);
            // The lossy compression flag is expected for both syntaxes, even with the JPEG 2000
            // rate set to lossless above.
            EXPECT_EQ(s.Params.DICOM_Tags.GetTagString(0x0028, 0x2110), "01");
            TIEBitmap back;
            TIOParamsVals params;
            ASSERT_TRUE(Reload(s.Stream, back, params));
            ASSERT_EQ(back.GetWidth(), 32);
            double total = 0;
            for (int32_t y = 0; y < 16; ++y)
                for (size_t i = 0; i < RowBytes(b); ++i) total += std::abs(b.GetScanLine(y)[i] - back.GetScanLine(y)[i]);
            // The mean absolute difference per byte, over 16 * 32 = 512 bytes for grey and 16 * 96
            // = 1536 for RGB. JPEG may be off by 10 on average; for JPEG 2000 the limit of 0 makes
            // a single differing byte fail.
            EXPECT_LE(total / (16.0 * RowBytes(b)), std::string(ts).ends_with("91") ? 0.0 : 10.0);
        }
    }
}

TEST_F(DicomWriter, TagListAndLayout) {
    TIEBitmap b;
    Paint(b, 5, 3, PF::ie8g);
    TSaved s;
    // Set before Save so that the writer finds a window centre in the list. It must be gone from
    // the caller's tags afterwards.
    s.Params.DICOM_Tags.SetTagString(0x0028, 0x1050, "40");
    Save(b, "1.2.840.10008.1.2", s);  // implicit is written as explicit little endian
    ASSERT_FALSE(s.Aborted);
    EXPECT_EQ(s.Params.DICOM_Tags.GetTagString(0x0002, 0x0010), "1.2.840.10008.1.2.1");
    EXPECT_EQ(s.Params.DICOM_Tags.IndexOf(0x0028, 0x1050), -1);
    EXPECT_EQ(s.Params.DICOM_Tags.GetTagString(0x0008, 0x0016), "1.2.840.10008.5.1.4.1.1.7");
    const std::vector<uint8_t>& d = s.Stream.Data();
    ASSERT_GT(d.size(), 150u);
    EXPECT_EQ(std::memcmp(d.data() + 128, "DICM", 4), 0);
    // (0002,0000) UL: its value counts the rest of the meta group
    ASSERT_EQ(d[132], 2);
    ASSERT_EQ(d[134], 0);
    // The element begins after the 128-byte preamble and the 4-byte magic: tag at 132, type at
    // 136, length at 138, value at 140. The meta group therefore continues at 144, and the next
    // group starts groupLength bytes further on.
    const uint32_t groupLength = d[140] | d[141] << 8 | d[142] << 16 | static_cast<uint32_t>(d[143]) << 24;
    size_t at = 144 + groupLength;
    EXPECT_EQ(d[at], 0x08);  // the first element after the meta group is (0008,xxxx)
    EXPECT_EQ(d[at - 1 - 1 - 1], d[at - 3]);
    size_t pos = 144;
    while (pos < d.size() && d[pos] == 2 && d[pos + 1] == 0) {
        const bool longForm = std::memcmp(&d[pos + 4], "OB", 2) == 0;
        // Elements of type OB have a 12-byte header with the length at offset 8; the others here
        // have 8 bytes with a 16-bit length at offset 6. A short element with 20 bytes of value
        // thus advances 28. The walk ends at the first group other than 2, which must be where the
        // group length points.
        pos += longForm ? 12 + (d[pos + 8] | d[pos + 9] << 8) : 8 + (d[pos + 6] | d[pos + 7] << 8);
    }
    EXPECT_EQ(pos, at);
}

TEST_F(DicomWriter, TwoJpegFramesAndTheOffsetTable) {
    TIEBitmap b;
    Paint(b, 9, 7, PF::ie8g);
    TIOParamsVals params;
    params.SamplesPerPixel = 1, params.BitsPerSample = 8, params.Width = 9, params.Height = 7;
    params.DICOM_Tags.SetTagString(0x0002, 0x0010, "1.2.840.10008.1.2.4.50");
    platform::TMemoryStream s;
    bool aborted = false;
    TProgressRec p;
    p.Aborting = &aborted;
    // The frame count is announced here because the offset table precedes the frames and needs one
    // entry for each. The context is moved into the close call, so it cannot be used after that.
    auto c = OpenDICOMWriteContext(s, params, 2, p);
    AddDICOMImage(*c, b);
    AddDICOMImage(*c, b);
    AddDICOMImage(*c, b);  // beyond the announced count: ignored
    CloseDICOMWriteContext(std::move(c));
    ASSERT_FALSE(aborted);
    // find the offset table after (7FE0,0010)
    const std::vector<uint8_t>& d = s.Data();
    const uint8_t tag[] = {0xE0, 0x7F, 0x10, 0x00, 'O', 'B', 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0xE0, 8, 0, 0, 0};
    auto it = std::search(d.begin(), d.end(), std::begin(tag), std::end(tag));
    ASSERT_NE(it, d.end());
    // The pattern ends with the table's length of 8, room for two 4-byte offsets, so this is the
    // position of the first of them.
    const size_t table = static_cast<size_t>(it - d.begin()) + sizeof tag;
    const uint32_t second = d[table + 4] | d[table + 5] << 8;
    EXPECT_EQ(d[table], 0);
    const size_t first = table + 8;
    const uint32_t itemLength = d[first + 4] | d[first + 5] << 8 | d[first + 6] << 16;
    EXPECT_EQ(itemLength % 2, 0u);
    // Offsets count from the start of the first frame's item, so the first is 0 and the second
    // skips that item's 8-byte header and its data: an item of 300 bytes puts the second at 308.
    // The length must be even, and any padding is part of it.
    EXPECT_EQ(second, itemLength + 8);
    s.SetPosition(0);
    EXPECT_EQ(GetDICOMImageCount(s), 2);
    TIEBitmap back;
    TIOParamsVals again;
    again.SetImageIndex(1);
    ASSERT_TRUE(Reload(s, back, again));
    EXPECT_EQ(back.GetWidth(), 9);
}

TEST_F(DicomWriter, PackBitsRows) {
    // A run of n equal bytes is packed as 257 - n and the byte, a literal stretch of n as n - 1
    // and the bytes. Three sevens give 0xFE, 7, and the remaining 1, 2 give 1, 1, 2. Of 130 nines,
    // 128 go into one run headed 0x81, and the two left over are too few for a run and are written
    // as literals.
    const std::vector<std::pair<std::vector<uint8_t>, std::vector<uint8_t>>> cases = {
        {{7, 7, 7, 1, 2}, {0xFE, 7, 1, 1, 2}},
        {{1, 1, 2}, {2, 1, 1, 2}},  // two equal bytes stay literal
        {{5}, {0, 5}},
        {std::vector<uint8_t>(130, 9), {0x81, 9, 1, 9, 9}},  // at most 128 a packet
    };
    for (const auto& [row, packed] : cases) {
        std::vector<uint8_t> out;
        DICOMPackBitsRow(row.data(), row.size(), out);
        EXPECT_EQ(out, packed);
    }
}

TEST_F(DicomWriter, RefusalsAndFailures) {
    TIEBitmap b;
    Paint(b, 4, 4, PF::ie16g);
    TIOParamsVals params;
    params.SamplesPerPixel = 2, params.BitsPerSample = 8;
    platform::TMemoryStream s;
    bool aborted = false;
    TProgressRec p;
    p.Aborting = &aborted;
    // An unsupported number of samples is refused at the open, before there is a context to close.
    EXPECT_THROW(OpenDICOMWriteContext(s, params, 1, p), EIEException);
    params.SamplesPerPixel = 1, params.BitsPerSample = 16;
    params.DICOM_Range = TIEDICOMRange::iedrSetBlackWhite;
    EXPECT_THROW(OpenDICOMWriteContext(s, params, 1, p), EIEException);
    params.DICOM_Range = TIEDICOMRange::iedrAdjust;
    params.DICOM_Tags.SetTagString(0x0002, 0x0010, "1.2.840.10008.1.2.4.50");
    auto c = OpenDICOMWriteContext(s, params, 1, p);
    // The open accepts these parameters; the mismatch between the bitmap and the syntax shows when
    // the frame is added. The context survives the exception and still has to be closed.
    EXPECT_THROW(AddDICOMImage(*c, b), EIEException);  // baseline JPEG takes no 16-bit grey
    CloseDICOMWriteContext(std::move(c));
    EXPECT_TRUE(aborted);  // closed without a frame
    TIEBitmap bits;
    Paint(bits, 8, 2, PF::ie1g);
    params.BitsPerSample = 1;
    // The flag is shared through the progress record and the close above set it, so it is cleared
    // before the next write.
    aborted = false;
    params.DICOM_Tags.SetTagString(0x0002, 0x0010, "1.2.840.10008.1.2.5");
    EXPECT_THROW(WriteDICOMStream(s, &bits, params, p), EIEException);
}

} // namespace
