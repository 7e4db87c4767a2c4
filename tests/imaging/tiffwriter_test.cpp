// The TIFF writer: every layout and compression read back through our reader, strip layout, page
// insertion, refused targets and short writes; with libtiff's tools present, their verdict and
// decoding of the written files.
#include "imaging/codecs/tiff/tiffwriter.h"

#include "imaging/codecs/tiff/ccitt.h"
#include "imaging/codecs/tiff/tifflzw.h"
#include "imaging/codecs/tiff/tiffreader.h"
#include "imaging/codecs/tiff/tiffsampleformat.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iemask.h"
#include "imaging/io/metadata/ietiffifd.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/streams.h"

#include <gtest/gtest.h>

#include "tiffpage.h"

#include "tempfolder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace imaging;
using PF = TIEPixelFormat;
using Comp = TIOTIFFCompression;

namespace {

// A W x H image whose bytes follow a pattern with runs and noise, so every coder has work.
void Fill(TIEBitmap& b, int32_t w, int32_t h, PF pf) {
    // ASSERT_TRUE leaves the function it stands in, which is why the fillers return void. A failed
    // allocation ends Fill alone, and the calling test goes on with a bitmap that has no rows.
    ASSERT_TRUE(b.Allocate(w, h, pf));
    const int64_t len = b.RowLen64();
    // The seed is fixed, so the same size and format give the same bytes on each call. The digests
    // in kBytes and the pages rebuilt for comparison by PageOfWidth rest on that: a change to the
    // seed or to the pattern changes every digest.
    uint32_t seed = 12345;
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = b.GetScanLine(y);
        for (int64_t i = 0; i < len; ++i) {
            seed = seed * 1103515245u + 12345u;
            // The row is cut into groups of 7 bytes, and one group in three is noise. In row 0,
            // bytes 0 to 6 are noise, 7 to 20 climb by 3 a byte and 21 to 27 are noise again.
            // Adding y shifts the groups from row to row, so neighbouring rows differ, which
            // matters to the two-dimensional fax coders.
            row[i] = (i / 7 + y) % 3 == 0 ? static_cast<uint8_t>(seed >> 16) : static_cast<uint8_t>(i * 3 + y);
        }
    }
    // The first component alone tells the 256 entries apart, so a pixel that comes back with a
    // wrong index shows up as a wrong colour.
    if (pf == PF::ie8p)
        for (int32_t i = 0; i < 256; ++i)
            b.SetPalette(i, TRGB{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 7)});
}

// The parameters go in and out: the writer stores in p the compression, photometric and sample
// layout it really used, and tests read them there after the call. A caller that passes aborted
// learns whether the writer gave up.
std::vector<uint8_t> Write(TIEBitmap& b, TIOParamsVals& p, bool* aborted = nullptr) {
    platform::TMemoryStream s;
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    // The library's LZW coder is installed on each call and replaces whatever hook p held. A test
    // that wants its own hook has to call WriteTIFFStream directly, as
    // ACallersLzwHookCodesTheStripsInTurn does.
    p.TIFF_LZWCompFunc = TIFFLZWCompress;
    EXPECT_EQ(WriteTIFFStream(s, false, &b, p, progress), aborting ? 0 : 1);
    // For looking at a file by hand: the variable names the file to write. Each call overwrites
    // it, so after a run it holds the last file written; run a single test to get the one wanted.
    if (const char* dump = std::getenv("TIFFWRITER_DUMP")) {
        std::ofstream(dump, std::ios::binary).write(reinterpret_cast<const char*>(s.Data().data()), s.GetSize());
    }
    if (aborted != nullptr) *aborted = aborting;
    return s.Data();
}

// The result of one ReadBack. The reader raises aborted through a pointer, and ReadBack does not
// clear it first, so each page read takes a fresh Decoded. A page stored without alpha is not
// expected to fill alpha, so test it for null before use.
struct Decoded {
    bool aborted = false;
    int32_t pages = 0;
    TIEBitmap bitmap;
    std::unique_ptr<TIEMask> alpha;
};

// With native set, the page is asked for in its stored format, such as 16-bit grey or bilevel.
// Without it the reader converts, and the tests compare with 24-bit sources. The parameters are
// local, so metadata read from the page is lost on return; tests that need it call ReadTIFFStream
// themselves.
void ReadBack(const std::vector<uint8_t>& file, Decoded& d, int32_t page = 0, bool native = true) {
    platform::TMemoryStream s(file);
    TIOParamsVals p;
    p.IsNativePixelFormat = native;
    p.SetImageIndex(page);
    p.TIFF_LZWDecompFunc = TIFFLZWDecompress;
    TProgressRec progress;
    progress.Aborting = &d.aborted;
    ReadTIFFStream(&d.bitmap, s, d.pages, p, progress, d.alpha);
}

// Significant bytes of a row (ie1g rows end in padding bits).
bool SameRows(TIEBitmap& a, TIEBitmap& b) {
    // A different pixel format counts as a difference even when the pictures look alike, so
    // callers first bring both sides to one format.
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight() || a.GetPixelFormat() != b.GetPixelFormat())
        return false;
    const bool bits = a.GetPixelFormat() == PF::ie1g;
    // For bilevel rows, whole bytes are compared by memcmp and the remaining bits by mask. A width
    // of 37 gives 4 bytes and 5 bits; 0xFF00 >> 5 is 0x7F8, whose low byte 0xF8 keeps the top five
    // bits and ignores the three of padding.
    const int64_t bytes = bits ? a.GetWidth() / 8 : static_cast<int64_t>(a.GetWidth()) * a.GetBitCount() / 8;
    const int32_t rest = bits ? a.GetWidth() % 8 : 0;
    for (int32_t y = 0; y < a.GetHeight(); ++y) {
        const uint8_t *ra = a.GetScanLine(y), *rb = b.GetScanLine(y);
        if (std::memcmp(ra, rb, static_cast<size_t>(bytes)) != 0) return false;
        if (rest != 0 && ((ra[bytes] ^ rb[bytes]) & (0xFF00 >> rest) & 0xFF) != 0) return false;
    }
    return true;
}

// Tag values of page 0.
struct Tags {
    // The reader keeps a pointer to the stream that lies beside it in the same object. A copied
    // Tags would still read through the stream of the object it was copied from, so build one in
    // place and do not copy it.
    TIETIFFIFDReader r;
    platform::TMemoryStream s;
    explicit Tags(const std::vector<uint8_t>& file) : s(file) {
        r.Stream = &s;
        int32_t count = 0;
        // Bytes 4 to 7 of a TIFF header hold the offset of the first directory. They are put
        // together low byte first, so this helper suits little-endian files, the kind the writer
        // makes. Bytes 8, 0, 0, 0 give offset 8.
        EXPECT_TRUE(r.ReadIFD(0, static_cast<int64_t>(file[4] | file[5] << 8 | file[6] << 16 | file[7] << 24), count));
    }
    // Tests use the default of -1 to say that a tag is absent, so an expected -1 means "not in the
    // file" and not a stored value.
    int64_t Get(uint16_t tag, int64_t def = -1) { return r.ReadInteger(tag, 0, def); }
};

// Signal-to-noise ratio in decibels over three bytes a pixel. Both bitmaps must be 24-bit and b at
// least as large as a, for neither is checked here. A mean squared error of 6.5 gives 10 *
// log10(65025 / 6.5), about 40; an error of 65 gives about 30.
double Psnr(TIEBitmap& a, TIEBitmap& b) {
    double se = 0;
    int64_t n = 0;
    for (int32_t y = 0; y < a.GetHeight(); ++y) {
        const uint8_t *ra = a.GetScanLine(y), *rb = b.GetScanLine(y);
        for (int64_t i = 0; i < static_cast<int64_t>(a.GetWidth()) * 3; ++i, ++n) se += (ra[i] - rb[i]) * (ra[i] - rb[i]);
    }
    // Equal pictures have no error to divide by, so they get 99, above each threshold used in
    // these tests.
    return se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * static_cast<double>(n) / se);
}

struct LosslessCase {
    PF pf;
    Comp comp;
    int32_t fillOrder;
};

// The fax compressions appear with bilevel images alone, and fill order 2, where the low bit of a
// byte comes first, with three of them. The table also feeds LibtiffReadsEveryLayoutCleanly, so a
// row added here is checked by the libtiff tools as well.
const LosslessCase kLossless[] = {
    {PF::ie24RGB, Comp::ioTIFF_UNCOMPRESSED, 1}, {PF::ie24RGB, Comp::ioTIFF_LZW, 1},
    {PF::ie24RGB, Comp::ioTIFF_PACKBITS, 1},     {PF::ie24RGB, Comp::ioTIFF_DEFLATE, 1},
    {PF::ie1g, Comp::ioTIFF_UNCOMPRESSED, 1},    {PF::ie1g, Comp::ioTIFF_LZW, 1},
    {PF::ie1g, Comp::ioTIFF_PACKBITS, 1},        {PF::ie1g, Comp::ioTIFF_ZIP, 1},
    {PF::ie1g, Comp::ioTIFF_CCITT1D, 1},         {PF::ie1g, Comp::ioTIFF_G3FAX1D, 1},
    {PF::ie1g, Comp::ioTIFF_G3FAX2D, 1},         {PF::ie1g, Comp::ioTIFF_G4FAX, 1},
    {PF::ie1g, Comp::ioTIFF_G3FAX1D, 2},         {PF::ie1g, Comp::ioTIFF_G3FAX2D, 2},
    {PF::ie1g, Comp::ioTIFF_G4FAX, 2},           {PF::ie8g, Comp::ioTIFF_LZW, 1},
    {PF::ie8g, Comp::ioTIFF_DEFLATE, 1},         {PF::ie16g, Comp::ioTIFF_PACKBITS, 1},
    {PF::ie16g, Comp::ioTIFF_LZW, 1},            {PF::ie48RGB, Comp::ioTIFF_LZW, 1},
    {PF::ie48RGB, Comp::ioTIFF_DEFLATE, 1},      {PF::ieCMYK, Comp::ioTIFF_LZW, 1},
    {PF::ieCMYK, Comp::ioTIFF_UNCOMPRESSED, 1},  {PF::ie8p, Comp::ioTIFF_LZW, 1},
    {PF::ie8p, Comp::ioTIFF_PACKBITS, 1},
};

void ParamsFor(const LosslessCase& c, TIOParamsVals& p) {
    p.TIFF_Compression = c.comp;
    p.TIFF_FillOrder = c.fillOrder;
    // One sample has to be asked for explicitly: the sample count and depth in the parameters, and
    // not just the bitmap's format, decide the layout of the page.
    if (c.pf == PF::ie1g) p.SamplesPerPixel = 1, p.BitsPerSample = 1;
    if (c.pf == PF::ie8p) p.SamplesPerPixel = 1, p.TIFF_PhotometInterpret = TIOTIFFPhotometInterpret::ioTIFF_RGBPALETTE;
    // 23 rows over 3 strips give 23 / 3 = 7 rows a strip, so the file holds four strips, of 7, 7,
    // 7 and 2 rows.
    p.TIFF_StripCount = 3;  // several strips, the last one short
}

std::string Describe(const LosslessCase& c) {
    return "format " + std::to_string(static_cast<int>(c.pf)) + " compression " +
           std::to_string(static_cast<int>(c.comp)) + " fill order " + std::to_string(c.fillOrder);
}

// The 37 x 23 test image of the case in B, written with the case's parameters into P.
std::vector<uint8_t> WriteCase(const LosslessCase& c, TIEBitmap& B, TIOParamsVals& P, bool* aborted = nullptr) {
    // A width of 37 is no multiple of 8, so bilevel rows end inside a byte and the handling of the
    // last bits is tested too.
    Fill(B, 37, 23, c.pf);
    ParamsFor(c, P);
    return Write(B, P, aborted);
}

} // namespace

TEST(TiffWriter, EveryLosslessLayoutReadsBackExactly) {
    CCITTBuildTrees();  // what the library start-up does for the fax pages
    for (const LosslessCase& c : kLossless) {
        SCOPED_TRACE(Describe(c));
        TIEBitmap b;
        TIOParamsVals p;
        // Starts as true, so the assertion below holds only if Write really stored its result.
        bool aborted = true;
        const std::vector<uint8_t> file = WriteCase(c, b, p, &aborted);
        ASSERT_FALSE(aborted);
        // ZIP and DEFLATE count as the same here, so both sides are mapped to DEFLATE before
        // comparing. For the other rows this proves that the writer kept the compression asked for
        // and did not quietly fall back to another.
        EXPECT_EQ(p.TIFF_Compression == Comp::ioTIFF_ZIP ? Comp::ioTIFF_DEFLATE : p.TIFF_Compression,
                  c.comp == Comp::ioTIFF_ZIP ? Comp::ioTIFF_DEFLATE : c.comp);
        Decoded d;
        ReadBack(file, d);
        ASSERT_FALSE(d.aborted);
        EXPECT_EQ(d.pages, 1);
        if (c.pf == PF::ie8p) {
            // The palette image comes back as colours: compare those.
            TIEBitmap rgb(&b);
            rgb.SetPixelFormat(PF::ie24RGB);
            d.bitmap.SetPixelFormat(PF::ie24RGB);
            EXPECT_TRUE(SameRows(rgb, d.bitmap));
        } else {
            EXPECT_TRUE(SameRows(b, d.bitmap));
        }
    }
}

// The fax tags a page needs and no more: T4Options says how Group 3 rows are coded; T6Options
// (uncompressed mode, never used) and CleanFaxData (no row regenerated) would only repeat what
// their absence means.
TEST(TiffWriter, FaxPagesCarryTheTagsFaxReadersNeed) {
    CCITTBuildTrees();
    // T4Options is a set of bits: 4 says that fill bits bring each end-of-line code to a byte
    // boundary, 1 that rows are coded in two dimensions. The value -1 stands for an absent tag, as
    // Tags::Get returns it.
    const struct {
        Comp comp;
        int64_t compression, t4Options;
    } cases[] = {
        {Comp::ioTIFF_CCITT1D, 2, -1},
        {Comp::ioTIFF_G3FAX1D, 3, 4},
        {Comp::ioTIFF_G3FAX2D, 3, 1},
        {Comp::ioTIFF_G4FAX, 4, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.compression);
        TIEBitmap b;
        Fill(b, 40, 10, PF::ie1g);
        TIOParamsVals p;
        p.SamplesPerPixel = p.BitsPerSample = 1;
        p.TIFF_Compression = c.comp;
        Tags t(Write(b, p));
        // The tags in turn: 259 compression, 262 photometric (0 is white at 0), 266 fill order,
        // 284 planar configuration, 292 T4Options, 293 T6Options and 327 CleanFaxData.
        EXPECT_EQ(t.Get(259), c.compression);
        EXPECT_EQ(t.Get(262), 0);
        EXPECT_EQ(t.Get(266), 1);
        EXPECT_EQ(t.Get(284), 1);
        EXPECT_EQ(t.Get(292), c.t4Options);
        EXPECT_EQ(t.Get(293), -1);
        EXPECT_EQ(t.Get(327), -1);
    }
    // A colour image cannot be fax coded: written uncompressed, and the record says so.
    TIEBitmap rgb;
    Fill(rgb, 8, 8, PF::ie24RGB);
    TIOParamsVals q;
    q.TIFF_Compression = Comp::ioTIFF_G4FAX;
    // Write also expects a page count of 1 here, so the fallback must be a written page and not a
    // refusal.
    Tags u(Write(rgb, q));
    EXPECT_EQ(u.Get(259), 1);
    EXPECT_EQ(q.TIFF_Compression, Comp::ioTIFF_UNCOMPRESSED);
}

TEST(TiffWriter, AlphaIsWrittenUnassociatedWithTheCompressionsThatTakeIt) {
    TIEBitmap b;
    Fill(b, 20, 9, PF::ie24RGB);
    // The alpha values reach at most 19 * 12 + 8 = 236, so none wraps round, and they differ along
    // both axes. A swapped or shifted plane would not pass.
    TIEBitmap* alpha = b.GetAlphaChannel();
    for (int32_t y = 0; y < 9; ++y)
        for (int32_t x = 0; x < 20; ++x) alpha->GetScanLine(y)[x] = static_cast<uint8_t>(x * 12 + y);
    for (Comp comp : {Comp::ioTIFF_LZW, Comp::ioTIFF_UNCOMPRESSED, Comp::ioTIFF_PACKBITS, Comp::ioTIFF_DEFLATE}) {
        SCOPED_TRACE(static_cast<int>(comp));
        TIOParamsVals p;
        p.TIFF_Compression = comp;
        const std::vector<uint8_t> file = Write(b, p);
        Tags t(file);
        // With DEFLATE the writer drops the alpha channel and stores three samples; the other
        // three compressions keep it as a fourth.
        const bool withAlpha = comp != Comp::ioTIFF_DEFLATE;
        EXPECT_EQ(t.Get(277), withAlpha ? 4 : 3);
        EXPECT_EQ(t.Get(338), withAlpha ? 2 : -1);
        // Tag 317 is the predictor, where 2 means differences between neighbouring pixels. LZW
        // carries alpha in this test and then goes without a predictor, so the expected value
        // comes to -1 for all four compressions.
        EXPECT_EQ(t.Get(317), comp == Comp::ioTIFF_LZW && !withAlpha ? 2 : -1);
        Decoded d;
        ReadBack(file, d);
        ASSERT_FALSE(d.aborted);
        TIEBitmap plain;
        plain.Allocate(20, 9, PF::ie24RGB);
        // 60 is 20 pixels of 3 bytes: the colours are copied without the alpha channel, to be
        // compared with the colours read back.
        for (int32_t y = 0; y < 9; ++y) std::memcpy(plain.GetScanLine(y), b.GetScanLine(y), 60);
        EXPECT_TRUE(SameRows(plain, d.bitmap));
        if (withAlpha) {
            // Must be an assertion that leaves the test, since the loop below dereferences the
            // mask.
            ASSERT_TRUE(d.alpha != nullptr);
            for (int32_t y = 0; y < 9; ++y)
                for (int32_t x = 0; x < 20; ++x) EXPECT_EQ(d.alpha->GetPixel(x, y), alpha->GetScanLine(y)[x]);
        }
    }
}

TEST(TiffWriter, FewColoursBecomeAPaletteOfTheRequestedDepth) {
    TIEBitmap b;
    // Five values of the first component and five of the third make 25 colours. They fit in 256
    // palette entries, so the palette is exact and the comparison at the end can ask for equal
    // rows.
    b.Allocate(30, 5, PF::ie24RGB);
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 30; ++x)
            reinterpret_cast<TRGB*>(b.GetScanLine(y))[x] = TRGB{static_cast<uint8_t>(x % 5 * 40), 10, static_cast<uint8_t>(y * 50)};
    TIOParamsVals p;
    p.SamplesPerPixel = 1;
    p.BitsPerSample = 8;
    p.TIFF_Compression = Comp::ioTIFF_JPEG;  // a palette cannot be JPEG coded
    const std::vector<uint8_t> file = Write(b, p);
    // The photometric was not requested: the writer chose a palette from the one sample and the
    // colours it found, and reported that in p.
    EXPECT_EQ(p.TIFF_PhotometInterpret, TIOTIFFPhotometInterpret::ioTIFF_RGBPALETTE);
    EXPECT_EQ(p.TIFF_Compression, Comp::ioTIFF_UNCOMPRESSED);
    Tags t(file);
    EXPECT_EQ(t.Get(262), 3);
    EXPECT_EQ(t.Get(258), 8);
    Decoded d;
    // Read with conversion, so that the indexes come back as 24-bit colours, the format of the
    // source, which SameRows requires.
    ReadBack(file, d, 0, false);
    ASSERT_FALSE(d.aborted);
    EXPECT_TRUE(SameRows(b, d.bitmap));
}

TEST(TiffWriter, JpegPagesStayCloseToTheSource) {
    TIEBitmap b;
    // The components reach 252, 235 and 110, so none wraps and the picture has no sharp edges.
    // JPEG loses little on such a ramp, and a low ratio then points to wrong coding, not to
    // ordinary loss.
    b.Allocate(64, 48, PF::ie24RGB);
    for (int32_t y = 0; y < 48; ++y)
        for (int32_t x = 0; x < 64; ++x)
            reinterpret_cast<TRGB*>(b.GetScanLine(y))[x] =
                TRGB{static_cast<uint8_t>(x * 4), static_cast<uint8_t>(y * 5), static_cast<uint8_t>(x + y)};
    for (Comp comp : {Comp::ioTIFF_JPEG, Comp::ioTIFF_OLDJPEG}) {
        SCOPED_TRACE(static_cast<int>(comp));
        TIOParamsVals p;
        p.TIFF_Compression = comp;
        p.TIFF_JPEGQuality = 90;
        const std::vector<uint8_t> file = Write(b, p);
        Decoded d;
        ReadBack(file, d, 0, false);
        ASSERT_FALSE(d.aborted);
        ASSERT_EQ(d.bitmap.GetWidth(), 64);
        // 30 decibels is a root mean square error of about 8 levels, far closer than swapped
        // components or a wrong colour space would come.
        EXPECT_GT(Psnr(b, d.bitmap), 30.0);
    }
}

namespace {

// A W x H grey picture held as colour (as pages are read for copies): a smooth ramp with some grain,
// like a scanned photograph.
void FillGrey(TIEBitmap& b, int32_t w, int32_t h) {
    ASSERT_TRUE(b.Allocate(w, h, PF::ie24RGB));
    uint32_t seed = 777;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            seed = seed * 1103515245u + 12345u;
            // The top three bits of the seed give 0 to 7, so the grain runs from -4 to +3 around
            // the ramp. The clamp is needed at both ends: a ramp value of 0 could fall to -4 and
            // one of 255 could rise to 258, and both would wrap in a byte.
            const auto v = static_cast<uint8_t>(std::clamp<int32_t>((x + 2 * y) % 256 + static_cast<int32_t>(seed >> 29) - 4, 0, 255));
            reinterpret_cast<TRGB*>(b.GetScanLine(y))[x] = TRGB{v, v, v};
        }
}

} // namespace

// A grey picture asked for one sample of 8 bits with JPEG is written as a grey JPEG page, far smaller
// than its rows; other depths keep every level, losslessly; a picture of colours becomes a palette
// (FewColoursBecomeAPaletteOfTheRequestedDepth).
TEST(TiffWriter, GreyPicturesAskedForJpegKeepACompression) {
    // Each row gives the request and then what must come out: compression tag 259 (7 is JPEG, 6
    // old-style JPEG, 32946 deflate), depth tag 258, and the compression recorded in the
    // parameters. JPEG serves the 8-bit rows; 4 and 16 bits fall back to deflate.
    const struct {
        const char* Name;
        PF Format;
        int32_t Bits;  // asked for
        Comp Asked;
        int32_t Tag259, Tag258;
        Comp Recorded;
    } cases[] = {
        {"8-bit grey", PF::ie24RGB, 8, Comp::ioTIFF_JPEG, 7, 8, Comp::ioTIFF_JPEG},
        {"8-bit grey, old-style", PF::ie24RGB, 8, Comp::ioTIFF_OLDJPEG, 6, 8, Comp::ioTIFF_OLDJPEG},
        {"16 bits of grey levels", PF::ie24RGB, 16, Comp::ioTIFF_JPEG, 32946, 16, Comp::ioTIFF_DEFLATE},
        {"4 bits of grey levels", PF::ie24RGB, 4, Comp::ioTIFF_JPEG, 32946, 4, Comp::ioTIFF_DEFLATE},
        {"16-bit grey values", PF::ie16g, 16, Comp::ioTIFF_JPEG, 32946, 16, Comp::ioTIFF_DEFLATE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TIEBitmap b;
        const int32_t w = 320, h = 240;
        if (c.Format == PF::ie16g) {
            Fill(b, w, h, PF::ie16g);
        } else {
            FillGrey(b, w, h);
        }
        TIOParamsVals p;
        p.SamplesPerPixel = 1;
        p.BitsPerSample = c.Bits;
        p.TIFF_Compression = c.Asked;
        // A colour space left over from a colour page must not lead the writer to store a grey
        // page with three samples; the checks of tags 262 and 277 below would catch it.
        p.TIFF_JPEGColorSpace = TIOJPEGColorspace::ioJPEG_YCbCr;  // what a colour page had
        const std::vector<uint8_t> file = Write(b, p);
        Tags t(file);
        EXPECT_EQ(t.Get(259), c.Tag259);
        EXPECT_EQ(t.Get(262), 1);
        EXPECT_EQ(t.Get(277), 1);
        EXPECT_EQ(t.Get(258), c.Tag258);
        EXPECT_EQ(p.TIFF_Compression, c.Recorded);
        EXPECT_EQ(p.TIFF_PhotometInterpret, TIOTIFFPhotometInterpret::ioTIFF_BLACKISZERO);
        EXPECT_EQ(p.SamplesPerPixel, 1);
        EXPECT_EQ(p.BitsPerSample, c.Tag258);
        Decoded d;
        // The 16-bit source is compared in its own format; the others started as 24-bit colour and
        // are converted back to it.
        ReadBack(file, d, 0, c.Format == PF::ie16g);
        ASSERT_FALSE(d.aborted);
        ASSERT_EQ(d.bitmap.GetWidth(), w);
        // How strict the comparison is depends on the layout. Both 16-bit pages must match
        // exactly. With 4 bits there are 16 levels, 255 / 15 = 17 apart, so 17 is the tolerance.
        // JPEG is judged by size and signal-to-noise ratio.
        if (c.Format == PF::ie16g) {
            EXPECT_TRUE(SameRows(b, d.bitmap));
        } else if (c.Tag258 == 4) {
            // Sixteen levels of the quantizer's grey ramp: each pixel within one step of its level.
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x) ASSERT_NEAR(d.bitmap.GetPixels(x, y).r, b.GetPixels(x, y).r, 17);
        } else if (c.Tag258 == 16) {
            // Levels of 8 bits widened to 16 for the file and reduced again on reading must land
            // on the level they started from.
            EXPECT_TRUE(SameRows(b, d.bitmap));
        } else {
            // The grey rows alone take 320 * 240 = 76800 bytes, so the file has to stay below
            // 38400. A page stored without compression would fail here.
            EXPECT_LT(file.size(), static_cast<size_t>(w * h) / 2);
            EXPECT_GT(Psnr(b, d.bitmap), 35.0);
        }
    }
}

TEST(TiffWriter, StripsCoverEveryRow) {
    // The rows per strip are h / stripCount rounded down, but at least 1, and the strip count
    // follows by rounding up. So 23 / 3 gives 7 rows and four strips, and 5 / 99 gives 1 row and
    // five strips. A stripCount of 0 leaves the choice to the writer, which puts ten short rows
    // into one strip.
    struct Case {
        int32_t h, stripCount, rowsPerStrip, strips;
    };
    // 150 strips asked for 200 rows: one row each, 200 strips (the remainder exceeds the rows per strip).
    for (const Case& c : {Case{200, 150, 1, 200}, Case{23, 3, 7, 4}, Case{10, 0, 10, 1}, Case{5, 99, 1, 5}}) {
        SCOPED_TRACE(c.h);
        TIEBitmap b;
        Fill(b, 9, c.h, PF::ie24RGB);
        TIOParamsVals p;
        p.TIFF_StripCount = c.stripCount;
        p.TIFF_Compression = Comp::ioTIFF_LZW;
        const std::vector<uint8_t> file = Write(b, p);
        Tags t(file);
        EXPECT_EQ(t.Get(278), c.rowsPerStrip);
        std::vector<int64_t> offsets;
        // Tag 273 lists the strip offsets, one for each strip, so the number of entries read is
        // the number of strips in the file.
        EXPECT_EQ(t.r.ReadArrayIntegers(offsets, 273), c.strips);
        Decoded d;
        ReadBack(file, d);
        EXPECT_TRUE(SameRows(b, d.bitmap));
    }
}

TEST(TiffWriter, ChoosesAboutHalfAMegabyteOfRowsPerStrip) {
    TIEBitmap b;
    // The pixels do not matter here, just the row size of 12000 bytes. Half a megabyte, 524288
    // bytes, holds 43.7 such rows, which goes up to 44, and 3000 rows at 44 a strip need 69
    // strips.
    b.Allocate(4000, 3000, PF::ie24RGB);
    TIOParamsVals p;
    p.TIFF_Compression = Comp::ioTIFF_PACKBITS;
    Tags t(Write(b, p));
    EXPECT_EQ(t.Get(278), 44);
    std::vector<int64_t> counts;
    EXPECT_EQ(t.r.ReadArrayIntegers(counts, 279), 69);
}

// A page told apart from others by its width.
std::unique_ptr<TIEBitmap> PageOfWidth(int32_t Width) {
    auto b = std::make_unique<TIEBitmap>();
    // Fill is repeatable, so a second call with the same width gives the same picture. Tests
    // rebuild a page this way for comparison and need not keep it.
    Fill(*b, Width, 4, PF::ie24RGB);
    return b;
}

TEST(TiffWriter, InsertsPagesBeforeTheIndexOrAppends) {
    platform::TMemoryStream s;
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    TIOParamsVals p;
    // The second argument tells a new file (false) from a page put into an existing one (true),
    // and the result is the number of pages the file then has. The temporary page lives until the
    // end of the full expression, long enough for the writer to use it.
    EXPECT_EQ(WriteTIFFStream(s, false, PageOfWidth(10).get(), p, progress), 1);
    struct Step {
        int32_t index, width, count;
    };
    // The widths go from 10 to 11, 10 by inserting at index 0, to 11, 10, 12 because index 99 lies
    // past the end and so appends, and to 11, 13, 10, 12 by inserting at index 1.
    for (const Step& st : {Step{0, 11, 2}, Step{99, 12, 3}, Step{1, 13, 4}}) {
        // Each insertion starts with the stream at the first byte of the file, wherever the write
        // before it left the position.
        s.Seek(0, platform::TSeekOrigin::soBeginning);
        // Fresh parameters for each step keep the index and the values recorded by an earlier
        // write out of the next one.
        TIOParamsVals q;
        q.SetTIFF_ImageIndex(st.index);
        q.TIFF_Compression = Comp::ioTIFF_LZW;
        q.TIFF_LZWCompFunc = TIFFLZWCompress;
        EXPECT_EQ(WriteTIFFStream(s, true, PageOfWidth(st.width).get(), q, progress), st.count);
    }
    ASSERT_FALSE(aborting);
    const int32_t widths[] = {11, 13, 10, 12};
    for (int32_t i = 0; i < 4; ++i) {
        Decoded d;
        ReadBack(s.Data(), d, i);
        ASSERT_FALSE(d.aborted);
        EXPECT_EQ(d.pages, 4);
        EXPECT_EQ(d.bitmap.GetWidth(), widths[i]);
        EXPECT_TRUE(SameRows(*PageOfWidth(widths[i]), d.bitmap));
    }
}

// Pages appended after a kept link follow one another in order; the pages before keep their bytes,
// and a page that cannot be written (or a file that is not a little-endian TIFF) leaves the file as
// it was.
TEST(TiffWriter, AppendsPagesAfterTheLastLinkWithoutTouchingTheOthers) {
    platform::TMemoryStream s;
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    TIOParamsVals p;
    ASSERT_EQ(WriteTIFFStream(s, false, PageOfWidth(10).get(), p, progress), 1);
    // A value of -1 means that the place of the last page's link is not known yet. The same
    // variable goes into each append, so that later pages can follow from the link kept there.
    int64_t link = -1;
    for (int32_t width : {11, 12, 13}) {
        const std::vector<uint8_t> before = s.Data();
        ASSERT_TRUE(AppendTIFFPage(s, link, PageOfWidth(width).get(), p, progress));
        const std::vector<uint8_t> after = s.Data();
        ASSERT_GT(after.size(), before.size());
        // Only the last page's link changed in what was there.
        size_t changed = 0;
        for (size_t i = 0; i < before.size(); ++i) changed += before[i] != after[i];
        // The link to the next directory is a 4-byte offset. Fewer than four bytes may differ, as
        // the high bytes of a small offset stay 0.
        EXPECT_LE(changed, 4u);
    }
    ASSERT_FALSE(aborting);
    for (int32_t i = 0; i < 4; ++i) {
        Decoded d;
        ReadBack(s.Data(), d, i);
        ASSERT_FALSE(d.aborted);
        EXPECT_EQ(d.pages, 4);
        EXPECT_EQ(d.bitmap.GetWidth(), 10 + i);
        EXPECT_TRUE(SameRows(*PageOfWidth(10 + i), d.bitmap));
    }

    const std::vector<uint8_t> written = s.Data();
    TIEBitmap empty;
    EXPECT_FALSE(AppendTIFFPage(s, link, &empty, p, progress));
    // The flag is not cleared after this failure. The next append gets a good page and fails
    // because the flag is already up, which is how it stands for a cancelled write.
    EXPECT_TRUE(aborting);
    EXPECT_EQ(s.Data(), written);
    // Cancelled while it is written.
    EXPECT_FALSE(AppendTIFFPage(s, link, PageOfWidth(14).get(), p, progress));
    EXPECT_EQ(s.Data(), written);
    // The letters MM mark big-endian byte order. The file has to be refused and every byte of it
    // left alone.
    const std::vector<uint8_t> bigEndian = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    platform::TMemoryStream other(bigEndian);
    int64_t unknown = -1;
    // Cleared so that the flag seen below comes from this append and not from the two failures
    // before it.
    aborting = false;
    EXPECT_FALSE(AppendTIFFPage(other, unknown, PageOfWidth(10).get(), p, progress));
    EXPECT_TRUE(aborting);
    EXPECT_EQ(other.Data(), bigEndian);
}

TEST(TiffWriter, RefusesBigEndianTargetsAndReportsShortWrites) {
    TIEBitmap b;
    Fill(b, 4, 4, PF::ie24RGB);
    // A big-endian header pointing at offset 8, where a directory of no entries and a zero link
    // follow: a file without pages, which must still be refused for its byte order.
    const std::vector<uint8_t> bigEndian = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0};
    platform::TMemoryStream s(bigEndian);
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    TIOParamsVals p;
    EXPECT_EQ(WriteTIFFStream(s, true, &b, p, progress), 0);
    EXPECT_TRUE(aborting);
    EXPECT_EQ(s.Data(), bigEndian);

    // Stands in for a full disk: a write of more than 16 bytes reports that 16 were taken. The
    // writer has to notice the short count, as the stream gives no other sign of trouble.
    class TFullStream : public platform::TStream {
    public:
        int64_t Read(void*, int64_t) override { return 0; }
        int64_t Write(const void*, int64_t n) override { return n > 16 ? 16 : n; }
        int64_t Seek(int64_t, platform::TSeekOrigin) override { return 0; }
    } full;
    aborting = false;
    // Written as a new file, so the stream's empty reads are not what makes the call fail.
    EXPECT_EQ(WriteTIFFStream(full, false, &b, p, progress), 0);
    EXPECT_TRUE(aborting);
}

TEST(TiffWriter, WritesTheRecordsMetadata) {
    TIEBitmap b;
    Fill(b, 6, 6, PF::ie24RGB);
    TIOParamsVals p;
    p.IPTC_Info.AddStringItem(2, 120, "caption of five");
    p.SetXMP_Info("<x:xmpmeta/>");
    p.TIFF_PageName = "front";
    p.SetDpi(300);
    const std::vector<uint8_t> file = Write(b, p);
    Tags t(file);
    // The IPTC block, tag 33723, has to be stored with the type LONG and not as plain bytes.
    EXPECT_EQ(t.r.GetDataType(t.r.FindTAG(33723)), kTIFFLong);
    EXPECT_EQ(t.r.ReadString(285, true), "front");
    TIOParamsVals back;
    platform::TMemoryStream s(file);
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    int32_t pages = 0;
    std::unique_ptr<TIEMask> alpha;
    TTIFFReadOptions o;
    // With Preview set and no bitmap passed, the call is there for the parameters alone. They
    // start empty in back, so each value checked below was read from the file.
    o.Preview = true;
    ReadTIFFStream(nullptr, s, pages, back, progress, alpha, o);
    EXPECT_EQ(back.IPTC_Info.Strings(back.IPTC_Info.IndexOf(2, 120)), "caption of five");
    EXPECT_EQ(back.XMP_Info(), "<x:xmpmeta/>");
    EXPECT_EQ(back.DpiX(), 300);
}

namespace {

// Output and exit status of a shell command.
int RunCommand(const std::string& command, std::string& output) {
    // Callers use one string for several commands, so the text of the command before must not
    // remain in it.
    output.clear();
    FILE* f = popen((command + " 2>&1").c_str(), "r");
    if (f == nullptr) return -1;
    char buffer[4096];
    // The pipe is read to its end before pclose. A command that prints more than the pipe holds
    // would otherwise block or be cut off by a closed pipe.
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) output.append(buffer, n);
    // This is the wait status and not the bare exit code, so compare it with 0 alone: 0 means that
    // the command ended normally with code 0. A popen that fails gives -1 above, which also counts
    // as failure.
    return pclose(f);
}

// The shell's own command -v ends with status 0 when it finds the name. The name goes into the
// command unquoted, so pass plain tool names.
bool HaveTool(const char* name) {
    std::string out;
    return RunCommand(std::string("command -v ") + name, out) == 0;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    // A file that cannot be opened gives an empty vector and no error, so check that the tool
    // succeeded before relying on its output.
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

} // namespace

// Tests that pass files to command-line tools. File paths are made by appending a name directly to
// fFolder.
class TiffWriterTools : public TempFolderTest {};

// libtiff reads what we write without a warning, and its RGBA decoding is our source picture.
TEST_F(TiffWriterTools, LibtiffReadsEveryLayoutCleanly) {
    // Without the tools the test is skipped and not failed, so a machine that lacks them still
    // gets a passing run.
    if (!HaveTool("tiffinfo") || !HaveTool("tiff2rgba")) GTEST_SKIP() << "libtiff tools not installed";
    CCITTBuildTrees();
    std::vector<LosslessCase> cases(std::begin(kLossless), std::end(kLossless));
    // JPEG is added to a copy of the table, because the other user of kLossless demands exact
    // pixels.
    cases.push_back({PF::ie24RGB, Comp::ioTIFF_JPEG, 1});
    for (const LosslessCase& c : cases) {
        SCOPED_TRACE(Describe(c));
        TIEBitmap b;
        TIOParamsVals p;
        const std::vector<uint8_t> file = WriteCase(c, b, p);
        const std::string path = fFolder + "page.tif", rgba = fFolder + "rgba.tif";
        // The stream is a temporary and closes at the end of this statement, so the data is in the
        // file before a tool opens it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
        std::string out;
        EXPECT_EQ(RunCommand("tiffinfo -D '" + path + "' >/dev/null", out), 0);
        EXPECT_EQ(out, "");
        // The options drop the alpha sample and leave the output uncompressed, so reading it back
        // needs little more than copying plain RGB rows, and a difference points to the page under
        // test.
        ASSERT_EQ(RunCommand("tiff2rgba -n -c none '" + path + "' '" + rgba + "'", out), 0) << out;
        Decoded theirs;
        ReadBack(ReadFile(rgba), theirs, 0, false);
        ASSERT_FALSE(theirs.aborted);
        TIEBitmap ours(&b);
        // The conversion works on a copy; the CMYK branch below still needs the original ink
        // values in b.
        if (c.pf != PF::ie24RGB) ours.SetPixelFormat(PF::ie24RGB);
        if (c.comp == Comp::ioTIFF_JPEG) {
            // Lossy: both decoders agree on the same data.
            Decoded mine;
            ReadBack(file, mine, 0, false);
            EXPECT_GT(Psnr(mine.bitmap, theirs.bitmap), 40.0);
        } else if (c.pf == PF::ieCMYK) {
            // libtiff's plain formula: red = (255 - k)(255 - c) / 255 of the ink amounts.
            for (int32_t y = 0; y < b.GetHeight(); ++y)
                for (int32_t x = 0; x < b.GetWidth(); ++x) {
                    // The bitmap holds the inks inverted, 255 for no ink, so the products need no
                    // subtraction. With k = 255 and c = 100 the expected red is 255 * 100 / 255 =
                    // 100; by the formula in ink amounts, 0 and 155, it is 255 * 100 / 255 as
                    // well. The tolerance of 1 covers rounding.
                    const TCMYK ink = reinterpret_cast<const TCMYK*>(b.GetScanLine(y))[x];
                    const TRGB got = reinterpret_cast<const TRGB*>(theirs.bitmap.GetScanLine(y))[x];
                    EXPECT_NEAR(got.r, ink.k * ink.c / 255, 1);
                    EXPECT_NEAR(got.b, ink.k * ink.y / 255, 1);
                }
        } else if (c.pf == PF::ie48RGB || c.pf == PF::ie16g)
            EXPECT_GT(Psnr(ours, theirs.bitmap), 40.0);  // their own reduction to 8 bits
        else
            EXPECT_TRUE(SameRows(ours, theirs.bitmap));
    }
}

// A grey JPEG page reads as the same picture in libtiff (which reports nothing wrong with it) and in
// ImageMagick as in our reader.
TEST_F(TiffWriterTools, AGreyJpegPageReadsAlikeEverywhere) {
    if (!HaveTool("tiffinfo") || !HaveTool("tiff2rgba") || !HaveTool("convert"))
        GTEST_SKIP() << "libtiff tools or ImageMagick not installed";
    TIEBitmap b;
    FillGrey(b, 200, 150);
    TIOParamsVals p;
    p.SamplesPerPixel = 1;
    p.TIFF_Compression = Comp::ioTIFF_JPEG;
    const std::vector<uint8_t> file = Write(b, p);
    // If the writer fell back to another compression, the comparisons below would pass without
    // testing JPEG at all, so that is ruled out first.
    ASSERT_EQ(Tags(file).Get(259), 7);
    const std::string path = fFolder + "grey.tif", rgba = fFolder + "rgba.tif", magick = fFolder + "magick.tif";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
    std::string out;
    EXPECT_EQ(RunCommand("tiffinfo -D '" + path + "' >/dev/null", out), 0);
    EXPECT_EQ(out, "");
    ASSERT_EQ(RunCommand("tiff2rgba -n -c none '" + path + "' '" + rgba + "'", out), 0) << out;
    // ImageMagick is told to write three 8-bit samples without compression, so that its grey
    // result comes back in the layout that Psnr reads.
    ASSERT_EQ(RunCommand("convert '" + path + "' -type TrueColor -depth 8 -compress none '" + magick + "'", out), 0) << out;
    Decoded mine, libtiff, imageMagick;
    ReadBack(file, mine, 0, false);
    ReadBack(ReadFile(rgba), libtiff, 0, false);
    ReadBack(ReadFile(magick), imageMagick, 0, false);
    ASSERT_FALSE(mine.aborted);
    ASSERT_FALSE(libtiff.aborted);
    ASSERT_FALSE(imageMagick.aborted);
    // Psnr takes its size from the first bitmap and does not check the second, so the width is
    // checked before the comparison.
    ASSERT_EQ(imageMagick.bitmap.GetWidth(), 200);
    EXPECT_GT(Psnr(b, mine.bitmap), 35.0);
    // The decoders work from the same JPEG data and should differ by rounding alone, hence 45
    // decibels, a mean squared error of about 2. The comparison with the source above also bears
    // the JPEG loss and gets 35.
    EXPECT_GT(Psnr(mine.bitmap, libtiff.bitmap), 45.0);
    EXPECT_GT(Psnr(mine.bitmap, imageMagick.bitmap), 45.0);
}

// A 16-bit grey page holds its values as the reader gives them (black at 0, signed values moved up by
// 32768): it is written white at 0 or signed when its record says so, each stored value the one read.
TEST(TiffWriter, SixteenBitGreyIsWrittenWithTheMeaningOfItsValues) {
    const struct {
        const char* Name;
        TIOTIFFPhotometInterpret Photometric;
        int32_t SampleFormat;
        uint16_t Tag262, Tag339;
        // For the middle value 12768, white at 0 stores 65535 - 12768 = 52767, signed stores 12768
        // - 32768 = -20000, and both together store 52767 - 32768 = 19999.
        int32_t Stored[3];  // of the pixel values 0, 12768 and 65535
    } cases[] = {
        {"black at 0", TIOTIFFPhotometInterpret::ioTIFF_BLACKISZERO, 1, 1, 1, {0, 12768, 65535}},
        {"white at 0", TIOTIFFPhotometInterpret::ioTIFF_WHITEISZERO, 1, 0, 1, {65535, 52767, 0}},
        {"signed", TIOTIFFPhotometInterpret::ioTIFF_BLACKISZERO, 2, 1, 2, {-32768, -20000, 32767}},
        {"signed, white at 0", TIOTIFFPhotometInterpret::ioTIFF_WHITEISZERO, 2, 0, 2, {32767, 20000 - 1, -32768}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TIEBitmap b;
        ASSERT_TRUE(b.Allocate(3, 1, PF::ie16g));
        const uint16_t values[] = {0, 12768, 65535};
        for (int32_t x = 0; x < 3; ++x) IEStoreAt<uint16_t>(b.GetScanLine(0), x, values[x]);
        TIOParamsVals p;
        p.TIFF_PhotometInterpret = c.Photometric;
        SetTIFFSampleFormat(p, c.SampleFormat);
        const std::vector<uint8_t> file = Write(b, p);
        // The writer must leave the requested meaning in the record; otherwise a page written
        // again from the same parameters would change its values.
        EXPECT_EQ(p.TIFF_PhotometInterpret, c.Photometric);
        EXPECT_EQ(TIFFSampleFormat(p), c.SampleFormat);
        imaging_test::TTIFFTestPage page;
        ASSERT_TRUE(imaging_test::LoadTIFFTestPage(file, page));
        const TTIFFReaderContext& tags = *page.Context;
        EXPECT_EQ(tags.PhotometricInterpretation, c.Tag262);
        EXPECT_EQ(tags.SampleFormat, c.Tag339);
        // The samples are read straight from the file bytes below, which works only for an
        // uncompressed page in a single strip.
        ASSERT_EQ(tags.Compression, 1);
        ASSERT_EQ(tags.StripOffsets.size(), 1u);
        for (int32_t x = 0; x < 3; ++x) {
            const uint16_t raw = IELoadAt<uint16_t>(file.data() + tags.StripOffsets[0], x);
            // Signed samples go through int16_t to regain their sign: the raw value 45536 becomes
            // -20000.
            EXPECT_EQ(c.SampleFormat == 2 ? int32_t(int16_t(raw)) : int32_t(raw), c.Stored[x]) << x;
        }
        // Read back, the values are the page's again.
        Decoded back;
        // Read in the native format, because a conversion to 8 bits would hide errors in the low
        // byte.
        ReadBack(file, back);
        ASSERT_FALSE(back.aborted);
        ASSERT_EQ(back.bitmap.GetPixelFormat(), PF::ie16g);
        for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(IELoadAt<uint16_t>(back.bitmap.GetScanLine(0), x), values[x]) << x;
    }
}

TEST(TiffWriter, CieLabPagesKeepTheirSamples) {
    // Lab pixels are written as they are and read back as the container converts them.
    TIEBitmap lab;
    Fill(lab, 16, 9, PF::ieCIELab);
    TIOParamsVals p;
    p.TIFF_PhotometInterpret = TIOTIFFPhotometInterpret::ioTIFF_CIELAB;
    p.TIFF_Compression = Comp::ioTIFF_LZW;
    std::vector<uint8_t> file = Write(lab, p);
    {
        Tags t(file);
        // Photometric 8 is CIELab, stored with three samples.
        EXPECT_EQ(t.Get(262), 8);
        EXPECT_EQ(t.Get(277), 3);
    }
    Decoded d;
    ReadBack(file, d, 0, false);
    ASSERT_FALSE(d.aborted);
    // The expected colours come from the container's own conversion of the source, so the check is
    // on the stored samples and on the reader converting them the same way.
    TIEBitmap expected(&lab);
    expected.SetPixelFormat(PF::ie24RGB);
    EXPECT_GT(Psnr(expected, d.bitmap), 45.0);

    // Colour pixels asked for as Lab go through the colour converter and come back close.
    TIEBitmap rgb;
    rgb.Allocate(16, 9, PF::ie24RGB);
    for (int32_t y = 0; y < 9; ++y)
        for (int32_t x = 0; x < 16; ++x)
            reinterpret_cast<TRGB*>(rgb.GetScanLine(y))[x] = TRGB{static_cast<uint8_t>(x * 15), 90, static_cast<uint8_t>(y * 25)};
    TIOParamsVals q;
    q.TIFF_PhotometInterpret = TIOTIFFPhotometInterpret::ioTIFF_CIELAB;
    file = Write(rgb, q);
    Decoded e;
    ReadBack(file, e, 0, false);
    ASSERT_FALSE(e.aborted);
    // The limit is lower than for stored Lab pixels, as the colours pass through two conversions
    // and are rounded in between.
    EXPECT_GT(Psnr(rgb, e.bitmap), 30.0);
}

TEST(TiffWriter, OneSamplePagesOfEveryDepth) {
    // Colour pictures of at most 2^B colours: an exact palette of B bits; grey ones: grey levels.
    for (int32_t bits : {2, 4, 8, 16}) {
        for (bool grey : {false, true}) {
            SCOPED_TRACE(testing::Message() << bits << (grey ? " grey" : " colour"));
            TIEBitmap b;
            b.Allocate(13, 5, PF::ie24RGB);
            // With 2 bits there are 4 levels, 85 apart, and with 4 bits 16 levels, 17 apart, which
            // those depths hold exactly. For 8 and 16 bits four levels are enough. The sum x + y
            // reaches 16, so each level occurs.
            const int32_t colours = bits >= 8 ? 4 : 1 << bits;
            for (int32_t y = 0; y < 5; ++y)
                for (int32_t x = 0; x < 13; ++x) {
                    // Levels a B-bit grey sample can hold.
                    const auto v = static_cast<uint8_t>((x + y) % colours * 255 / (colours - 1));
                    // The colour variant has a constant middle component and a third that mirrors
                    // the first, so it has as many colours as there are levels and fits the
                    // palette without loss.
                    reinterpret_cast<TRGB*>(b.GetScanLine(y))[x] = grey ? TRGB{v, v, v} : TRGB{v, 40, static_cast<uint8_t>(255 - v)};
                }
            TIOParamsVals p;
            p.SamplesPerPixel = 1;
            p.BitsPerSample = bits;
            p.TIFF_Compression = Comp::ioTIFF_PACKBITS;
            const std::vector<uint8_t> file = Write(b, p);
            Tags t(file);
            EXPECT_EQ(t.Get(262), grey ? 1 : 3);
            // A palette index has at most 8 bits here, so 16 bits asked for a colour picture
            // become 8, while a grey picture keeps its 16.
            EXPECT_EQ(t.Get(258), grey || bits < 16 ? bits : 8);
            Decoded d;
            ReadBack(file, d, 0, false);
            ASSERT_FALSE(d.aborted);
            EXPECT_TRUE(SameRows(b, d.bitmap));
        }
    }
}

// Rows of fewer than 8 bits a sample start on a byte: each strip holds its rows' whole bytes and
// not one byte more, whatever the width.
TEST(TiffWriter, StripsOfLowDepthRowsHoldWholeRowBytesOnly) {
    const struct {
        PF pf;
        int32_t bits;
        bool palette;
    } depths[] = {{PF::ie1g, 1, false}, {PF::ie24RGB, 1, true}, {PF::ie24RGB, 2, false}, {PF::ie24RGB, 4, false}};
    for (const auto& d : depths) {
        // None of these widths is a multiple of 8, so the 1-bit rows all end inside a byte. At
        // width 1 a whole row is a single bit in a byte of its own.
        for (int32_t width : {1, 5, 7, 11, 23}) {
            for (Comp comp : {Comp::ioTIFF_UNCOMPRESSED, Comp::ioTIFF_PACKBITS}) {
                SCOPED_TRACE(testing::Message() << d.bits << " bits, width " << width << ", compression "
                                                << static_cast<int>(comp));
                TIEBitmap b;
                b.Allocate(width, 8, d.pf);
                for (int32_t y = 0; y < 8; ++y)
                    for (int32_t x = 0; x < width; ++x) {
                        const bool on = (x + y) % 3 == 0;
                        if (d.pf == PF::ie1g)
                            b.SetPixels_ie1g(x, y, on);
                        else
                            reinterpret_cast<TRGB*>(b.GetScanLine(y))[x] = on ? TRGB{0, 128, 0} : TRGB{0, 0, 0};
                    }
                TIOParamsVals p;
                p.SamplesPerPixel = 1;
                p.BitsPerSample = d.bits;
                p.TIFF_Compression = comp;
                p.TIFF_StripCount = 3;  // 2, 2 and 4 rows: the last strip longer
                // The green and black picture at one bit has to be asked for as a palette; the
                // deeper layouts are requested by depth alone.
                if (d.palette) p.TIFF_PhotometInterpret = TIOTIFFPhotometInterpret::ioTIFF_RGBPALETTE;
                const std::vector<uint8_t> file = Write(b, p);
                Tags t(file);
                ASSERT_EQ(t.Get(258), d.bits);
                // The row's bits are rounded up to whole bytes: 5 pixels of 2 bits are 10 bits and
                // take (10 + 7) / 8 = 2 bytes, and 23 pixels of 4 bits are 92 bits and take 12.
                const int64_t rowBytes = (width * d.bits + 7) / 8;
                // The rows per strip are read from the file, and the strip count and sizes
                // expected below follow from them.
                const int64_t rows = t.Get(278);
                std::vector<int64_t> counts;
                ASSERT_EQ(t.r.ReadArrayIntegers(counts, 279), (8 + rows - 1) / rows);
                // PackBits sizes depend on the pixels, so exact byte counts are checked for
                // uncompressed strips alone; the packed ones are proved by reading them back.
                if (comp == Comp::ioTIFF_UNCOMPRESSED)
                    for (size_t i = 0; i < counts.size(); ++i)
                        EXPECT_EQ(counts[i], std::min<int64_t>(rows, 8 - static_cast<int64_t>(i) * rows) * rowBytes)
                            << "strip " << i;
                Decoded back;
                ReadBack(file, back, 0, false);
                ASSERT_FALSE(back.aborted);
                // Black and white pages come back bilevel: compared as colours.
                TIEBitmap expected(&b);
                expected.SetPixelFormat(PF::ie24RGB);
                back.bitmap.SetPixelFormat(PF::ie24RGB);
                EXPECT_TRUE(SameRows(expected, back.bitmap));
            }
        }
    }
}

// A palette page of one bit keeps its two colours, unless they are black and white.
TEST(TiffWriter, OneBitPalettePagesKeepTheirColours) {
    const struct {
        const char* name;
        TRGB on, off;
        int64_t photometric;
    } cases[] = {
        {"green and black", TRGB{0, 128, 0}, TRGB{0, 0, 0}, 3},
        {"red and blue", TRGB{0, 0, 255}, TRGB{255, 0, 0}, 3},
        {"white and black", TRGB{255, 255, 255}, TRGB{0, 0, 0}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TIEBitmap b;
        b.Allocate(9, 4, PF::ie24RGB);
        // The border runs diagonally, so every row holds both colours and starts with the second
        // one.
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 9; ++x) reinterpret_cast<TRGB*>(b.GetScanLine(y))[x] = x > y ? c.on : c.off;
        TIOParamsVals p;
        p.SamplesPerPixel = p.BitsPerSample = 1;
        p.TIFF_PhotometInterpret = TIOTIFFPhotometInterpret::ioTIFF_RGBPALETTE;
        const std::vector<uint8_t> file = Write(b, p);
        Tags t(file);
        EXPECT_EQ(t.Get(258), 1);
        EXPECT_EQ(t.Get(262), c.photometric);
        // Tag 320 is the colour map, with three values for each entry: two colours make 6. A black
        // and white page is plain bilevel and must have no map at all.
        EXPECT_EQ(t.r.FindTAG(320) >= 0 ? t.r.GetDataNum(t.r.FindTAG(320)) : 0, c.photometric == 3 ? 6 : 0);
        Decoded d;
        ReadBack(file, d, 0, false);
        ASSERT_FALSE(d.aborted);
        d.bitmap.SetPixelFormat(PF::ie24RGB);  // black and white come back bilevel
        EXPECT_TRUE(SameRows(b, d.bitmap));
    }
}

// The page number goes as the record has it, and a page that has none reads back without one.
TEST(TiffWriter, PageNumbersGoAsTheRecordHasThem) {
    // The number -1 stands for a page without one. The pair 0 of 0 is a real value and has to be
    // written, so the presence of the tag hangs on the number being at least 0 and not on the
    // count.
    const struct {
        int32_t number, count;
    } cases[] = {{-1, -1}, {0, 1}, {2, 5}, {0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.number << " of " << c.count);
        TIEBitmap b;
        Fill(b, 6, 6, PF::ie24RGB);
        TIOParamsVals p;
        p.TIFF_PageNumber = c.number;
        p.TIFF_PageCount = c.count;
        const std::vector<uint8_t> file = Write(b, p);
        Tags t(file);
        EXPECT_EQ(t.r.FindTAG(297) >= 0, c.number >= 0);
        Decoded d;
        platform::TMemoryStream s(file);
        // ReadBack would throw its parameters away, and the page number comes back in them, so the
        // reader is called directly here.
        TIOParamsVals back;
        TProgressRec progress;
        progress.Aborting = &d.aborted;
        ReadTIFFStream(&d.bitmap, s, d.pages, back, progress, d.alpha);
        ASSERT_FALSE(d.aborted);
        EXPECT_EQ(back.TIFF_PageNumber, c.number);
        EXPECT_EQ(back.TIFF_PageCount, c.count);
    }
}

namespace {

// Sets the library's worker count while it lives.
class TCoresScope {
public:
    // The setting is global, so it is saved here and put back by the destructor, also when a
    // failed assertion leaves the test early. Without that, later tests would run with this count.
    explicit TCoresScope(int32_t Count) : fSaved(GlobalSettingsInstance()->DefaultCoresCount.load()) {
        GlobalSettingsInstance()->DefaultCoresCount = Count;
    }
    ~TCoresScope() { GlobalSettingsInstance()->DefaultCoresCount = fSaved; }

private:
    int32_t fSaved;
};

// The 64-bit FNV-1a hash: each byte is mixed in by exclusive or, then multiplied by the prime,
// with overflow wrapping as unsigned arithmetic defines. It serves to notice changed files, and a
// change to either constant would invalidate all the stored digests.
uint64_t Fnv1a(const std::vector<uint8_t>& Bytes) {
    uint64_t h = 14695981039346656037ull;
    for (uint8_t b : Bytes) h = (h ^ b) * 1099511628211ull;
    return h;
}

struct BytesCase {
    const char* name;
    PF pf;
    Comp comp;
    int32_t width, height, strips;  // strips 0: the writer's own choice
    uint64_t digest;                // of the file as the writer has always written it
    // These trailing members have defaults, so most rows can stop at the digest. A 0 leaves the
    // sample count or depth as the parameters have it.
    int32_t samples = 0, bits = 0;  // a request for another layout
    bool alpha = false;
    int32_t zipLevel = 1;  // TIFF_ZIPCompression
};

// Pictures large enough for many strips and for the LZW string table to fill (and be cleared)
// inside a strip. The digests were taken from the files of the writer before it encoded strips on
// several threads (the fax ones since the pages dropped T6Options and CleanFaxData, the other
// bilevel ones since the bits after a row's last pixel are written 0); the deflate ones hold for the
// zlib the library is built with.
const BytesCase kBytes[] = {
    {"rgb8 lzw predictor", PF::ie24RGB, Comp::ioTIFF_LZW, 301, 203, 9, 0x59adb6b0a784d487},
    {"rgb8 lzw own strips", PF::ie24RGB, Comp::ioTIFF_LZW, 1500, 700, 0, 0x51c6a9f02d1af3ec},
    {"rgb8 deflate", PF::ie24RGB, Comp::ioTIFF_DEFLATE, 301, 203, 9, 0x29159df669fa4fc8},
    {"rgb8 deflate own strips", PF::ie24RGB, Comp::ioTIFF_DEFLATE, 1500, 700, 0, 0x8b24bd21d125080b},
    {"rgb8 deflate fast", PF::ie24RGB, Comp::ioTIFF_DEFLATE, 301, 203, 9, 0x75b4f37dec5e8b0a, 0, 0, false, 0},
    {"rgb8 deflate best", PF::ie24RGB, Comp::ioTIFF_DEFLATE, 301, 203, 9, 0x3a537f6c2c2d8be8, 0, 0, false, 2},
    {"rgb8 packbits", PF::ie24RGB, Comp::ioTIFF_PACKBITS, 301, 203, 9, 0x281b153c782ca197},
    {"rgb8 uncompressed", PF::ie24RGB, Comp::ioTIFF_UNCOMPRESSED, 301, 203, 9, 0xafdd19173b848dd8},
    {"rgba8 lzw", PF::ie24RGB, Comp::ioTIFF_LZW, 301, 203, 9, 0x2d7febc31f90f3d6, 0, 0, true},
    {"rgba8 deflate", PF::ie24RGB, Comp::ioTIFF_DEFLATE, 301, 203, 9, 0x29159df669fa4fc8, 0, 0, true},
    {"rgba8 packbits", PF::ie24RGB, Comp::ioTIFF_PACKBITS, 301, 203, 9, 0x83dbeb6e27d69bb1, 0, 0, true},
    {"rgb16 lzw", PF::ie48RGB, Comp::ioTIFF_LZW, 301, 203, 9, 0x449d8fc8f06f0410},
    {"rgb16 deflate", PF::ie48RGB, Comp::ioTIFF_DEFLATE, 301, 203, 9, 0x13e2fc54a1d61d36},
    {"grey8 lzw", PF::ie8g, Comp::ioTIFF_LZW, 301, 203, 9, 0xb4d4bacb100d2c34},
    {"grey8 deflate", PF::ie8g, Comp::ioTIFF_DEFLATE, 301, 203, 9, 0x350680e5ae555eaf},
    {"grey16 lzw", PF::ie16g, Comp::ioTIFF_LZW, 301, 203, 9, 0xc14b323cd4e6dd9b},
    {"grey16 deflate", PF::ie16g, Comp::ioTIFF_DEFLATE, 301, 203, 9, 0x932da8b7ac9a009c},
    {"palette lzw", PF::ie8p, Comp::ioTIFF_LZW, 301, 203, 9, 0xf0e057d3a59f06b7, 1},
    {"palette deflate", PF::ie8p, Comp::ioTIFF_DEFLATE, 301, 203, 9, 0xb8707bb3c85bf663, 1},
    {"cmyk lzw", PF::ieCMYK, Comp::ioTIFF_LZW, 301, 203, 9, 0xc7916f92658339bb},
    {"cmyk deflate", PF::ieCMYK, Comp::ioTIFF_DEFLATE, 301, 203, 9, 0x577ac88929e20ea4},
    {"lab lzw", PF::ieCIELab, Comp::ioTIFF_LZW, 301, 203, 9, 0xc872a0b41515f94b, 3},
    {"bilevel lzw", PF::ie1g, Comp::ioTIFF_LZW, 301, 203, 9, 0xa5bbca3c3990f24b, 1, 1},
    {"bilevel deflate", PF::ie1g, Comp::ioTIFF_DEFLATE, 301, 203, 9, 0x4095ec32921c0467, 1, 1},
    {"bilevel g4", PF::ie1g, Comp::ioTIFF_G4FAX, 301, 203, 9, 0xbf430cfba2b8dfed, 1, 1},
    {"bilevel g3 2d", PF::ie1g, Comp::ioTIFF_G3FAX2D, 301, 203, 9, 0x50075e451e672ccf, 1, 1},
    {"indexes 4-bit lzw", PF::ie24RGB, Comp::ioTIFF_LZW, 301, 203, 9, 0xdeda2e618a6ba765, 1, 4},
};

std::vector<uint8_t> WriteBytesCase(const BytesCase& c) {
    TIEBitmap b;
    Fill(b, c.width, c.height, c.pf);
    // DEFLATE does not store alpha, which is why the rows "rgba8 deflate" and "rgb8 deflate" carry
    // the same digest.
    if (c.alpha) {
        TIEBitmap* alpha = b.GetAlphaChannel();
        for (int32_t y = 0; y < c.height; ++y)
            for (int32_t x = 0; x < c.width; ++x) alpha->GetScanLine(y)[x] = static_cast<uint8_t>(x * 5 + y / 3);
    }
    TIOParamsVals p;
    p.TIFF_Compression = c.comp;
    p.TIFF_StripCount = c.strips;
    p.TIFF_ZIPCompression = c.zipLevel;
    if (c.samples != 0) p.SamplesPerPixel = c.samples;
    if (c.bits != 0) p.BitsPerSample = c.bits;
    // The palette and Lab formats need their photometric asked for; the other formats go with the
    // default of the parameters.
    if (c.pf == PF::ie8p) p.TIFF_PhotometInterpret = TIOTIFFPhotometInterpret::ioTIFF_RGBPALETTE;
    if (c.pf == PF::ieCIELab) p.TIFF_PhotometInterpret = TIOTIFFPhotometInterpret::ioTIFF_CIELAB;
    return Write(b, p);
}

} // namespace

// However many threads encode the strips, the file is the one the writer has always written.
TEST(TiffWriter, FilesAreTheSameForAnyThreadCount) {
    CCITTBuildTrees();
    for (const BytesCase& c : kBytes) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> one;
        {
            // The single-threaded file is the reference. It is checked against the stored digest
            // first, so a failure there means that the format changed, while a failure in the loop
            // below means that the threads matter.
            TCoresScope cores(1);
            one = WriteBytesCase(c);
        }
        // On a mismatch the digest found is printed in the form the table uses.
        EXPECT_EQ(Fnv1a(one), c.digest) << std::hex << "0x" << Fnv1a(one);
        for (int32_t threads : {2, 3, 8}) {
            TCoresScope cores(threads);
            EXPECT_TRUE(WriteBytesCase(c) == one) << threads << " threads";
        }
    }
}

// A user's abort halfway stops every worker, and nothing is written.
TEST(TiffWriter, AnAbortHalfwayStopsTheStripsOnEveryThreadCount) {
    TIEBitmap b;
    Fill(b, 120, 400, PF::ie24RGB);
    for (int32_t threads : {1, 4}) {
        for (Comp comp : {Comp::ioTIFF_LZW, Comp::ioTIFF_DEFLATE}) {
            SCOPED_TRACE(testing::Message() << threads << " threads, compression " << static_cast<int>(comp));
            TCoresScope cores(threads);
            TIOParamsVals p;
            p.TIFF_Compression = comp;
            // 400 rows in 100 strips are 4 rows each, which leaves plenty of strips to be coded
            // when the abort arrives.
            p.TIFF_StripCount = 100;
            p.TIFF_LZWCompFunc = TIFFLZWCompress;
            platform::TMemoryStream s;
            bool aborting = false;
            int32_t highest = 0;
            TProgressRec progress;
            progress.Aborting = &aborting;
            // The abort comes from within the progress callback once it reports 30 percent.
            // Reports already under way on other threads may go beyond that, so the test asks only
            // that the highest stays below 100.
            progress.fOnProgress = [&](void*, int32_t per) {
                highest = std::max(highest, per);
                if (per >= 30) aborting = true;
            };
            EXPECT_EQ(WriteTIFFStream(s, false, &b, p, progress), 0);
            EXPECT_TRUE(aborting);
            // Strips that were finished before the abort must not have reached the stream either,
            // not even the header.
            EXPECT_EQ(s.GetSize(), 0);
            EXPECT_LT(highest, 100);
        }
    }
}

// A caller's own LZW hook is called strip after strip on the calling thread, with a fresh state
// for each strip, and makes the file the library's coder makes.
TEST(TiffWriter, ACallersLzwHookCodesTheStripsInTurn) {
    // The hook captures nothing and reaches these variables through their static storage. Statics
    // keep their values when the test is repeated in one process, so they are set again below.
    static std::thread::id caller;
    static int32_t strips = 0;
    static bool elsewhere = false;
    caller = std::this_thread::get_id();
    strips = 0;
    elsewhere = false;
    const TTIFFLZWCompFunc hook = [](const uint8_t* data, int32_t length, platform::TStream& out, void*& id) {
        if (std::this_thread::get_id() != caller) elsewhere = true;
        // A null id with data marks the first call for a strip. A call without data brings no
        // rows, so it is not counted as the start of one.
        if (id == nullptr && data != nullptr) ++strips;
        TIFFLZWCompress(data, length, out, id);
    };
    TIEBitmap b;
    Fill(b, 301, 203, PF::ie24RGB);
    // Four workers are allowed on purpose: the foreign hook must still run on the calling thread.
    TCoresScope cores(4);
    TIOParamsVals p;
    p.TIFF_Compression = Comp::ioTIFF_LZW;
    p.TIFF_StripCount = 9;
    // The reference is made first, because Write puts the library's coder into p; the test's hook
    // replaces it afterwards.
    const std::vector<uint8_t> library = Write(b, p);
    platform::TMemoryStream s;
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    p.TIFF_LZWCompFunc = hook;
    ASSERT_EQ(WriteTIFFStream(s, false, &b, p, progress), 1);
    EXPECT_TRUE(s.Data() == library);
    // 203 rows over 9 strips give 22 rows each. Nine strips cover 198 rows, and the remaining 5
    // make the tenth.
    EXPECT_EQ(strips, 10);
    EXPECT_FALSE(elsewhere);
}
