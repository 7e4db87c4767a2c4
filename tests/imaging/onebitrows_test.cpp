// 1-bit pictures of a width that is no multiple of 8: the bits after a row's last pixel (and the
// bytes after them) hold whatever the memory held, so every writer of packed rows writes them as 0,
// and a new 1-bit bitmap starts with them at 0.
#include "imaging/codecs/psd/iepsd.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/ielibrary.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ieio.h"
#include "imaging/io/params/ioparams.h"
#include "imaging/processing/ietwocolor.h"
#include "iofixture.h"
#include "platform/rtl/streams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

using namespace imaging;

namespace {

constexpr int32_t kWidth = 13, kHeight = 5;

// A pattern of black and white at kWidth x kHeight; with Dirty every bit and byte of each row past
// its last pixel is set, as old memory would leave them.
std::unique_ptr<TIEBitmap> Pattern(bool Dirty) {
    auto b = std::make_unique<TIEBitmap>(kWidth, kHeight, TIEPixelFormat::ie1g);
    for (int32_t y = 0; y < kHeight; ++y) {
        uint8_t* row = b->GetScanLine(y);
        std::memset(row, Dirty ? 0xFF : 0, static_cast<size_t>(b->RowLen64()));
        for (int32_t x = 0; x < kWidth; ++x) b->SetPixels_ie1g(x, y, (x * 7 + y * 3) % 5 < 2);
    }
    return b;
}

struct TWriter {
    const char* name;
    int32_t type;
    std::function<void(TIOParamsVals&)> setup;
};

// The document's creation time (PostScript and PDF) zeroed: two saves a second apart differ there.
std::vector<uint8_t> WithoutDates(std::vector<uint8_t> Bytes) {
    for (const std::string key : {"%%CreationDate: ", "/CreationDate ("}) {
        const auto at = std::search(Bytes.begin(), Bytes.end(), key.begin(), key.end());
        if (at == Bytes.end()) continue;
        const auto close = key.back() == '(' ? ')' : '\r';
        for (auto c = at + static_cast<std::ptrdiff_t>(key.size()); c != Bytes.end() && *c != close && *c != '\n'; ++c) *c = '0';
    }
    return Bytes;
}

std::vector<uint8_t> Saved(TIEBitmap& Bitmap, const TWriter& W) {
    auto io = TRovodErIO::CreateFromBitmap(&Bitmap);
    TIOParamsVals& p = io->Params();
    p.BitsPerSample = 1;
    p.SamplesPerPixel = 1;
    if (W.setup) W.setup(p);
    platform::TMemoryStream out;
    io->SaveToStream(out, W.type);
    EXPECT_FALSE(io->GetAborting());
    return WithoutDates(out.Data());
}

class OneBitRows : public IOTestFixture {
protected:
    void SetUp() override {
        IOTestFixture::SetUp();
        IELibraryStartup();
    }
    void TearDown() override {
        IELibraryShutdown();
        IOTestFixture::TearDown();
    }
};

TEST_F(OneBitRows, EveryWriterOfPackedRowsWritesTheSameFileWhateverLiesPastTheWidth) {
    using Comp = TIOTIFFCompression;
    const TWriter writers[] = {
        {"PNG", ieftPNG, nullptr},
        {"PNG interlaced", ieftPNG, [](TIOParamsVals& p) { p.PNG_Interlaced = true; }},
        {"BMP", ieftBMP, nullptr},
        {"TIFF", ieftTIFF, [](TIOParamsVals& p) { p.TIFF_Compression = Comp::ioTIFF_UNCOMPRESSED; }},
        {"TIFF white is zero", ieftTIFF,
         [](TIOParamsVals& p) {
             p.TIFF_Compression = Comp::ioTIFF_UNCOMPRESSED;
             p.TIFF_PhotometInterpret = TIOTIFFPhotometInterpret::ioTIFF_WHITEISZERO;
         }},
        {"TIFF PackBits", ieftTIFF, [](TIOParamsVals& p) { p.TIFF_Compression = Comp::ioTIFF_PACKBITS; }},
        {"TIFF LZW", ieftTIFF, [](TIOParamsVals& p) { p.TIFF_Compression = Comp::ioTIFF_LZW; }},
        {"TIFF G4", ieftTIFF, [](TIOParamsVals& p) { p.TIFF_Compression = Comp::ioTIFF_G4FAX; }},
        {"TIFF G3", ieftTIFF, [](TIOParamsVals& p) { p.TIFF_Compression = Comp::ioTIFF_G3FAX2D; }},
        {"PCX", ieftPCX, nullptr},
        {"PCX unpacked", ieftPCX, [](TIOParamsVals& p) { p.PCX_Compression = TIOPCXCompression::ioPCX_UNCOMPRESSED; }},
        {"DCX", ieftDCX, nullptr},
        {"PBM", ieftPXM, nullptr},
        {"WBMP", ieftWBMP, nullptr},
        {"ICO", ieftICO,
         [](TIOParamsVals& p) {
             p.ICO_Sizes[0] = TSize{kWidth, kHeight};
             p.ICO_BitCount[0] = 1;
         }},
        {"TGA", ieftTGA, nullptr},
        {"PSD", ieftPSD, nullptr},
        {"DICOM", ieftDICOM, nullptr},
        {"PS", ieftPS, [](TIOParamsVals& p) { p.PS_Compression = TIOPSCompression::ioPS_RLE; }},
        {"PS G4", ieftPS, nullptr},
        {"PDF", ieftPDF, [](TIOParamsVals& p) { p.PDF_Compression = TIOPDFCompression::ioPDF_UNCOMPRESSED; }},
        {"PDF G4", ieftPDF, nullptr},
    };
    for (const TWriter& w : writers) {
        SCOPED_TRACE(w.name);
        auto clean = Pattern(false), dirty = Pattern(true);  // a save may convert the bitmap it is given
        const std::vector<uint8_t> a = Saved(*clean, w), b = Saved(*dirty, w);
        ASSERT_FALSE(a.empty());
        EXPECT_EQ(a, b);
    }
}

// A heap block handed out again holds what its last owner left: a 1-bit bitmap made in it starts
// with its rows' tails at 0 all the same.
TEST(OneBitBitmap, ANewBitmapHasNoOldBitsPastItsRows) {
    for (int round = 0; round < 8; ++round) {
        TIEBitmap probe(kWidth * 8 + 3, 64, TIEPixelFormat::ie1g);
        const size_t bytes = static_cast<size_t>(probe.RowLen64() * probe.GetHeight());
        probe.FreeImage(true);
        // What the heap hands out for the bitmap's block next, filled with old bits.
        void* old = std::malloc(bytes + 128 + 64);
        ASSERT_NE(old, nullptr);
        std::memset(old, 0xFF, bytes + 128 + 64);
        std::free(old);
        TIEBitmap b(kWidth * 8 + 3, 64, TIEPixelFormat::ie1g);
        for (int32_t y = 0; y < b.GetHeight(); ++y) {
            const uint8_t* row = b.GetScanLine(y);
            EXPECT_EQ(row[kWidth] & 0x1F, 0) << y;
            for (int64_t i = kWidth + 1; i < b.RowLen64(); ++i) ASSERT_EQ(row[i], 0) << y;
        }
    }
}

// The two-colour cut puts the darker colour at bit 0, inverting whole rows when it met it second:
// the bits past the width stay 0.
TEST(OneBitBitmap, TheTwoColourCutLeavesTheRowTailsClear) {
    TIEBitmap src(kWidth, 2, TIEPixelFormat::ie24RGB);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < kWidth; ++x)
            src.SetPixels_ie24RGB(x, y, x % 3 == 0 ? TRGB{200, 10, 10} : TRGB{250, 250, 250});
    TRGB c0, c1;
    const auto out = IEConvertTwoColorTo1Bit(src, c0, c1);
    ASSERT_NE(out, nullptr);
    for (int32_t y = 0; y < 2; ++y) EXPECT_EQ(out->GetScanLine(y)[1] & 0x07, 0) << y;
}

} // namespace
