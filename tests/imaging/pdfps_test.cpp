// The PDF and PostScript writers: documents that qpdf accepts and that poppler and ghostscript render
// back to the source picture (exactly for the lossless codings), page counts of our own and of other
// programs' PDFs, and short writes reported as failures.
#include "imaging/codecs/pdf/pdfwriter.h"
#include "imaging/codecs/pdf/docimagedata.h"
#include "imaging/codecs/jpeg/jpegcodec.h"
#include "imaging/codecs/ps/pswriter.h"

#include "imaging/codecs/tiff/ccitt.h"
#include "imaging/codecs/tiff/tifflzw.h"
#include "imaging/container/iebitmap.h"
#include "imaging/io/ieio.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/streams.h"

#include <gtest/gtest.h>

#include "common/decimalcommalocale.h"
#include "corpusfiles.h"
#include "tempfolder.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using namespace imaging;
using PF = TIEPixelFormat;
using imaging_test::CommandOutput;

namespace {

// Draws a picture whose three channels differ, so swapped channels, shifted rows or mirrored
// columns show up in a comparison. Red and blue wrap at 256 (x = 36, y = 5 gives 257, stored as
// 1); green alternates between 10 and 250 in blocks 4 wide and 3 high, so x = 4, y = 0 is 250.
void Picture(TIEBitmap& b, int32_t w, int32_t h, PF pf) {
    b.Allocate(w, h, TIEPixelFormat::ie24RGB);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            reinterpret_cast<TRGB*>(b.GetScanLine(y))[x] = TRGB{static_cast<uint8_t>(x * 7 + y),
                                                                static_cast<uint8_t>((x / 4 + y / 3) % 2 ? 250 : 10),
                                                                static_cast<uint8_t>(y * 9)};
    // The picture is drawn in colour first and then reduced to one bit; with any other format
    // passed in it stays 24-bit RGB.
    if (pf == PF::ie1g) b.SetPixelFormat(PF::ie1g);
}

// The pixels of a binary PPM (P6) or PGM (P5) as red, green, blue triples.
bool ReadPnm(const std::string& path, int32_t& w, int32_t& h, std::vector<uint8_t>& rgb) {
    std::ifstream f(path, std::ios::binary);
    std::string magic;
    int max = 0;
    f >> magic;
    while (f >> std::ws && f.peek() == '#') f.ignore(1 << 20, '\n');
    f >> w >> h >> max;
    // Exactly one byte separates the header from the pixels. Skipping white space here instead
    // would also swallow leading pixels with values such as 10 or 32.
    f.get();
    // Checked before the buffer is sized, so a header that did not parse never supplies the width
    // and height.
    if (!f || (magic != "P6" && magic != "P5")) return false;
    const int channels = magic == "P6" ? 3 : 1;
    std::vector<uint8_t> raw(static_cast<size_t>(w) * h * channels);
    f.read(reinterpret_cast<char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
    rgb.clear();
    // A grey sample is repeated three times, so callers can count on three bytes per pixel for
    // both kinds of file.
    for (size_t i = 0; i < raw.size(); i += channels)
        for (int c = 0; c < 3; ++c) rgb.push_back(raw[i + (channels == 3 ? c : 0)]);
    // A file that ends early leaves the stream in a failed state and yields false, although rgb
    // has been filled by then.
    return static_cast<bool>(f);
}

// Peak signal-to-noise ratio in decibels between a bitmap and a rendering. rgb must hold three
// bytes for each pixel of b, in rows without padding, because it is indexed with the size of b.
double Psnr(TIEBitmap& b, const std::vector<uint8_t>& rgb) {
    double se = 0;
    size_t n = 0;
    // Works on a copy, so a one-bit picture can be compared as RGB while the caller's bitmap keeps
    // its format.
    TIEBitmap colour(&b);
    colour.SetPixelFormat(PF::ie24RGB);
    for (int32_t y = 0; y < b.GetHeight(); ++y) {
        const auto* px = reinterpret_cast<const TRGB*>(colour.GetScanLine(y));
        for (int32_t x = 0; x < b.GetWidth(); ++x) {
            const uint8_t* o = &rgb[(static_cast<size_t>(y) * b.GetWidth() + x) * 3];
            for (const auto& [mine, theirs] : {std::pair{px[x].r, o[0]}, std::pair{px[x].g, o[1]}, std::pair{px[x].b, o[2]}}) {
                // The bytes are widened to int before the subtraction, so a negative difference
                // does not wrap.
                se += (mine - theirs) * (mine - theirs);
                ++n;
            }
        }
    }
    // Equal pictures would divide by zero, so 99 stands for "identical". A single sample off by
    // one in a 61 x 37 picture (6771 samples) already gives only about 86.4.
    return se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * static_cast<double>(n) / se);
}

// What a JPEG decoder makes of the picture's JPEG datastream: the reference for lossy pages.
std::vector<uint8_t> JpegDecoded(TIEBitmap& b, TIOParamsVals& p) {
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    // Encodes with the parameters the page was written with, so the reference has the same losses
    // as the page.
    const std::vector<uint8_t> jpeg = IEDocJpeg(b, p, progress);
    platform::TMemoryStream s(jpeg);
    TIEBitmap decoded;
    // The reader gets a parameter record of its own, which keeps whatever it stores there out of
    // p.
    TIOParamsVals q;
    ReadJpegStream(s, nullptr, &decoded, q, progress, TJpegReadOptions{});
    decoded.SetPixelFormat(PF::ie24RGB);
    std::vector<uint8_t> rgb;
    for (int32_t y = 0; y < decoded.GetHeight(); ++y) {
        const auto* px = reinterpret_cast<const TRGB*>(decoded.GetScanLine(y));
        for (int32_t x = 0; x < decoded.GetWidth(); ++x) rgb.insert(rgb.end(), {px[x].r, px[x].g, px[x].b});
    }
    return rgb;
}

// The PSNR of two RGB pixel arrays.
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    // Arrays of different sizes, or empty ones, score 0 and so fail the caller's threshold instead
    // of being indexed out of range.
    if (a.size() != b.size() || a.empty()) return 0;
    double se = 0;
    for (size_t i = 0; i < a.size(); ++i) se += (a[i] - b[i]) * (a[i] - b[i]);
    return se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * static_cast<double>(a.size()) / se);
}

// Renders the first page with ghostscript at one pixel per point (PostScript has no page size of
// its own: Geometry gives it, as "-gWxH").
bool Ghostscript(const std::string& path, const std::string& out, std::vector<uint8_t>& rgb,
                 const std::string& Geometry = "") {
    // "ok" is printed only if gs succeeds, and its error output is merged in, so a mere warning
    // makes the text differ from "ok\n" and counts as failure too.
    if (CommandOutput("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=ppmraw -r72 " + Geometry + " -sOutputFile='" + out + "' '" + path +
                      "' 2>&1 && echo ok") != "ok\n")
        return false;
    int32_t w = 0, h = 0;
    return ReadPnm(out, w, h, rgb);
}

// The source picture compared with a rendering: exact for lossless pages, close to the JPEG decoding
// of the same picture for JPEG pages.
void ExpectRendered(TIEBitmap& b, TIOParamsVals& p, bool jpeg, const std::vector<uint8_t>& rgb) {
    if (jpeg) {
        // 35 dB is a mean squared error of about 20.6 per sample, which leaves room for decoders
        // that round or upsample differently.
        EXPECT_GT(Psnr(JpegDecoded(b, p), rgb), 35.0);
    } else {
        // Only the value 99 for identical pictures passes at these sizes; one sample off by one
        // falls below 98.
        EXPECT_GT(Psnr(b, rgb), 98.0);
    }
}

// "command -v" prints where a tool was found and nothing if it is absent, so empty output means
// not installed.
bool Have(const char* tool) { return !CommandOutput(std::string("command -v ") + tool).empty(); }

// Writes a one-page document into memory and returns a copy of its bytes. The parameters are not
// const: the LZW coder is plugged into them here, and the writer may change the compression it was
// asked for. A failed write is reported through aborting, which callers check before they use the
// bytes.
std::vector<uint8_t> WriteDoc(bool pdf, TIEBitmap& b, TIOParamsVals& p, bool& aborting) {
    platform::TMemoryStream s;
    TProgressRec progress;
    progress.Aborting = &aborting;
    p.TIFF_LZWCompFunc = TIFFLZWCompress;
    if (pdf)
        WritePDFStream(s, &b, p, progress);
    else
        WritePSStream(s, &b, p, progress);
    return s.Data();
}

} // namespace

class DocWriters : public TempFolderTest {
protected:
    // The name is appended directly, so fFolder has to end in a separator.
    std::string Save(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = fFolder + name;
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before another program opens it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return path;
    }
};

TEST_F(DocWriters, PdfPagesRenderAsTheSourcePicture) {
    if (!Have("qpdf") || !Have("pdftoppm")) GTEST_SKIP() << "qpdf or poppler-utils not installed";
    using C = TIOPDFCompression;
    struct Case {
        PF pf;
        C comp;
    };
    // For each format and compression the file is checked by qpdf, rendered by poppler and, where
    // it is installed, by ghostscript, and each rendering is compared with the source.
    for (const Case& c : {Case{PF::ie24RGB, C::ioPDF_UNCOMPRESSED}, Case{PF::ie24RGB, C::ioPDF_LZW},
                          Case{PF::ie24RGB, C::ioPDF_RLE}, Case{PF::ie24RGB, C::ioPDF_JPEG},
                          Case{PF::ie1g, C::ioPDF_UNCOMPRESSED}, Case{PF::ie1g, C::ioPDF_RLE},
                          Case{PF::ie1g, C::ioPDF_G4FAX}, Case{PF::ie1g, C::ioPDF_G3FAX2D},
                          Case{PF::ie1g, C::ioPDF_LZW}, Case{PF::ie1g, C::ioPDF_JPEG}}) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.pf) << " " << static_cast<int>(c.comp));
        TIEBitmap b;
        Picture(b, 61, 37, c.pf);
        TIOParamsVals p;
        p.PDF_Compression = c.comp;
        p.PDF_PaperWidth = 61;  // one pixel per point at 72 dpi
        p.PDF_PaperHeight = 37;
        // The parentheses have to be escaped in the information dictionary, so qpdf checks that in
        // a real file as well.
        p.PDF_Title = "A (test) page";
        bool aborting = false;
        const std::string path = Save("page.pdf", WriteDoc(true, b, p, aborting));
        ASSERT_FALSE(aborting);
        // JPEG is not used for one-bit pictures: the writer falls back to two-dimensional G3 fax
        // and stores that choice in the caller's parameters.
        if (c.pf == PF::ie1g && c.comp == C::ioPDF_JPEG) {
            EXPECT_EQ(p.PDF_Compression, C::ioPDF_G3FAX2D);
        }
        EXPECT_NE(CommandOutput("qpdf --check '" + path + "' 2>&1").find("No syntax or stream encoding errors"),
                  std::string::npos);
        EXPECT_EQ(CommandOutput("qpdf --show-npages '" + path + "'"), "1\n");
        // poppler smooths images drawn at their own size: render ten times larger, sample the centres.
        ASSERT_EQ(CommandOutput("pdftoppm -r 720 -singlefile '" + path + "' '" + fFolder + "out' && echo ok"), "ok\n");
        int32_t w = 0, h = 0;
        std::vector<uint8_t> big, rgb;
        ASSERT_TRUE(ReadPnm(fFolder + "out.ppm", w, h, big));
        ASSERT_EQ(w, 610);
        ASSERT_EQ(h, 370);
        // Picks the pixel at (10x + 5, 10y + 5) for each source pixel. The last one, x = 60 and y
        // = 36, is read at column 605 and row 365, inside the 610 x 370 rendering.
        for (int32_t y = 0; y < 37; ++y)
            for (int32_t x = 0; x < 61; ++x)
                for (int k = 0; k < 3; ++k) rgb.push_back(big[((10 * y + 5) * static_cast<size_t>(w) + 10 * x + 5) * 3 + k]);
        // A one-bit page asked for as JPEG was written as fax, so it has to match exactly like the
        // other lossless ones.
        const bool jpeg = c.comp == C::ioPDF_JPEG && c.pf != PF::ie1g;
        ExpectRendered(b, p, jpeg, rgb);
        if (Have("gs")) {
            // No geometry is passed, because a PDF page brings its own size. ReadPnm clears rgb,
            // so the poppler pixels do not linger.
            ASSERT_TRUE(Ghostscript(path, fFolder + "gs.ppm", rgb));
            ExpectRendered(b, p, jpeg, rgb);
        }
    }
}

TEST_F(DocWriters, PdfDocumentsOfSeveralPagesAreCounted) {
    TIOParamsVals p;
    p.TIFF_LZWCompFunc = TIFFLZWCompress;
    TIEPDFDocumentPtr doc = CreatePDFDocument(p);
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    for (int i = 0; i < 3; ++i) {
        TIEBitmap b;
        // Colour and one-bit pages of different widths alternate, so one document holds several
        // kinds of image.
        Picture(b, 20 + i, 10, i % 2 ? PF::ie1g : PF::ie24RGB);
        AddPDFPage(*doc, b, p, progress);
    }
    platform::TMemoryStream s;
    // Closing takes the document over; doc is empty after the move and must not be used again.
    ASSERT_TRUE(ClosePDFDocument(std::move(doc), s, p));
    const std::string text(s.Data().begin(), s.Data().end());
    EXPECT_NE(text.find("/lm3 Do"), std::string::npos);
    // Size also counts entry 0 of the cross-reference table, so 13 objects give 14.
    EXPECT_NE(text.find("/Size 14"), std::string::npos);  // 3 x 3 + catalog, resources, tree, info
    EXPECT_EQ(IEPDFGetPageCount(s), 3);

    // An empty document: no kids, count 0; the dictionary writer's line feed ends the count.
    platform::TMemoryStream empty;
    ASSERT_TRUE(ClosePDFDocument(CreatePDFDocument(p), empty, p));
    EXPECT_EQ(IEPDFGetPageCount(empty), 0);
    // Hand-written fragments for the page counter. The count may stand before or after the type,
    // with or without blanks; a node with a /Parent is passed over, so the third gives 4 and not
    // 9. A /Page with a count, or a count that is not a number, gives 0.
    for (const auto& [body, count] : std::vector<std::pair<std::string, int>>{
             {"<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2>>", 2},
             {"<</Type/Pages/Count 5/Kids[]>>", 5},
             {"<< /Type /Pages /Parent 1 0 R /Count 9 >> << /Count 4\n/Type /Pages >>", 4},
             {"<< /Type /Page /Count 7 >>", 0},
             {"<< /Type /Pages /Count x >>", 0}}) {
        SCOPED_TRACE(body);
        platform::TMemoryStream m(std::vector<uint8_t>(body.begin(), body.end()));
        EXPECT_EQ(IEPDFGetPageCount(m), count);
    }
    // A plain return, not a skip: the checks above have already run and still count.
    if (!Have("gs") || !Have("qpdf")) return;
    // A document of another program (ghostscript's PDF of our PostScript).
    TIOParamsVals q;
    TIEPSDocument* raw = nullptr;
    platform::TMemoryStream ps;
    auto psDoc = CreatePSStream(ps, q);
    // AddPSPage needs the document by reference while psDoc owns it, so this pointer is good only
    // until psDoc is moved into ClosePSStream.
    raw = psDoc.get();
    for (int i = 0; i < 2; ++i) {
        TIEBitmap b;
        Picture(b, 30, 20, PF::ie24RGB);
        AddPSPage(*raw, ps, b, progress, q);
    }
    ASSERT_TRUE(ClosePSStream(std::move(psDoc), ps));
    const std::string psPath = Save("two.ps", ps.Data());
    const std::string pdfPath = fFolder + "two.pdf";
    ASSERT_EQ(CommandOutput("gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -dCompressPages=false -sOutputFile='" + pdfPath +
                            "' '" + psPath + "' && echo ok"),
              "ok\n");
    // qpdf confirms the two pages first, so a wrong result on the next line points to our counter
    // and not to the conversion.
    EXPECT_EQ(CommandOutput("qpdf --show-npages '" + pdfPath + "'"), "2\n");
    EXPECT_EQ(IEPDFGetPageCountFile(pdfPath), 2);
}

// The open files of this process that lie in Folder (nameless temporary files show there too).
static int OpenFilesIn(const std::string& Folder) {
    int count = 0;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        // The form with an error code does not throw: a descriptor that is gone by the time it is
        // read is simply left out of the count.
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
        // A match at position 0 means the path starts with Folder. An unlinked file still shows
        // its old folder there, with a note after the name, and so is counted.
        if (!error && target.rfind(Folder, 0) == 0) ++count;
    }
    return count;
}

// Each page's image waits in a temporary file of the library's temporary folder until the document
// is written; without a usable folder it waits in memory, and the document comes out the same.
TEST_F(DocWriters, PdfPageImagesWaitInTemporaryFiles) {
    TIOParamsVals p;
    p.TIFF_LZWCompFunc = TIFFLZWCompress;
    // Writes the same two-page document for either folder setting and returns its text for
    // comparison. Aborting must stay clear both times, since a missing folder is not an error.
    const auto write = [&](bool expectCached) {
        TIEPDFDocumentPtr doc = CreatePDFDocument(p);
        bool aborting = false;
        TProgressRec progress;
        progress.Aborting = &aborting;
        for (int i = 0; i < 2; ++i) {
            TIEBitmap b;
            Picture(b, 30 + i, 12, i % 2 ? PF::ie1g : PF::ie24RGB);
            AddPDFPage(*doc, b, p, progress);
        }
        EXPECT_FALSE(aborting);
        // One open file per page, counted while the document is still waiting to be written.
        EXPECT_EQ(OpenFilesIn(fFolder), expectCached ? 2 : 0);
        platform::TMemoryStream s;
        EXPECT_TRUE(ClosePDFDocument(std::move(doc), s, p));
        // Closing the document must also close its temporary files.
        EXPECT_EQ(OpenFilesIn(fFolder), 0);
        const std::string text(s.Data().begin(), s.Data().end());
        // The creation date is blanked, because the two documents may be written in different
        // seconds.
        return std::regex_replace(text, std::regex("\\(D:[^)]*\\)"), "()");
    };
    GlobalSettingsInstance()->DefTempPath = fFolder;
    const std::string cached = write(true);
    // Nothing creates this subfolder, so no temporary file can be opened in it.
    GlobalSettingsInstance()->DefTempPath = fFolder + "missing/";
    const std::string inMemory = write(false);
    EXPECT_EQ(cached, inMemory);
    // Two equal but incomplete texts would pass the comparison above; the second page's image must
    // really be drawn.
    EXPECT_NE(cached.find("/lm2 Do"), std::string::npos);
}

TEST_F(DocWriters, PostScriptPagesRenderInGhostscript) {
    if (!Have("gs")) GTEST_SKIP() << "ghostscript not installed";
    using C = TIOPSCompression;
    struct Case {
        PF pf;
        C comp;
    };
    // Colour with G4 fax is included on purpose: the comparison below demands exact colours, so
    // such a page must not be reduced to black and white.
    for (const Case& c : {Case{PF::ie24RGB, C::ioPS_RLE}, Case{PF::ie24RGB, C::ioPS_G4FAX},
                          Case{PF::ie24RGB, C::ioPS_JPEG}, Case{PF::ie1g, C::ioPS_RLE}, Case{PF::ie1g, C::ioPS_G4FAX},
                          Case{PF::ie1g, C::ioPS_G3FAX2D}, Case{PF::ie1g, C::ioPS_JPEG}}) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.pf) << " " << static_cast<int>(c.comp));
        TIEBitmap b;
        Picture(b, 61, 37, c.pf);
        TIOParamsVals p;
        p.PS_Compression = c.comp;
        // Paper and picture have the same size, one point per pixel, so the rendering needs no
        // resampling before the comparison.
        p.PS_PaperWidth = 61;
        p.PS_PaperHeight = 37;
        bool aborting = false;
        const std::vector<uint8_t> doc = WriteDoc(false, b, p, aborting);
        ASSERT_FALSE(aborting);
        const std::string text(doc.begin(), doc.end());
        // The count is followed by five blanks, which belong to the expected line; three pages
        // give the same line with a 3.
        EXPECT_NE(text.find("%%Pages: 1     \r\n"), std::string::npos);
        // K below zero selects Group 4 coding; Columns and Rows must be the picture's size, or the
        // decoder loses its place in the rows.
        if (c.pf == PF::ie1g && c.comp == C::ioPS_G4FAX) {
            EXPECT_NE(text.find("/K -1 /BlackIs1 true /Columns 61 /Rows 37"), std::string::npos);
        }
        const std::string path = Save("page.ps", doc);
        std::vector<uint8_t> rgb;
        // The geometry makes the rendering exactly 61 x 37, the size by which Psnr indexes the
        // pixels.
        ASSERT_TRUE(Ghostscript(path, fFolder + "out.ppm", rgb, "-g61x37"));
        ExpectRendered(b, p, c.comp == C::ioPS_JPEG && c.pf != PF::ie1g, rgb);
    }
}

// The creation date names its day and month in English whatever the locale ("So Dez" under German).
TEST_F(DocWriters, PostScriptCreationDateIsTheSameInEveryLocale) {
    // Has to be alive while the document is written, since the date is formatted then.
    const testing_locale::TDecimalCommaLocale german;
    ASSERT_TRUE(german.Active()) << german.Missing();
    TIEBitmap b;
    Picture(b, 4, 4, PF::ie24RGB);
    TIOParamsVals p;
    bool aborting = false;
    const std::vector<uint8_t> file = WriteDoc(false, b, p, aborting);
    ASSERT_FALSE(aborting);
    const std::string text(file.begin(), file.end());
    // Besides the English names the pattern fixes the layout: day, hours, minutes and seconds in
    // two digits each, then a four-digit year at the end of the line.
    const std::regex date(R"(%%CreationDate: (Sun|Mon|Tue|Wed|Thu|Fri|Sat) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d\d \d\d:\d\d:\d\d \d{4}\r?\n)");
    EXPECT_TRUE(std::regex_search(text, date)) << text.substr(0, 200);
}

TEST_F(DocWriters, ThreePagesAndShortWrites) {
    TIOParamsVals p;
    platform::TMemoryStream s;
    auto doc = CreatePSStream(s, p);
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    // A reference for the page calls; it is not used after doc has been moved into ClosePSStream.
    TIEPSDocument& d = *doc;
    for (int i = 0; i < 3; ++i) {
        TIEBitmap b;
        Picture(b, 8, 8, PF::ie1g);
        AddPSPage(d, s, b, progress, p);
    }
    ASSERT_TRUE(ClosePSStream(std::move(doc), s));
    const std::string text(s.Data().begin(), s.Data().end());
    EXPECT_NE(text.find("%%Pages: 3     \r\n"), std::string::npos);
    EXPECT_NE(text.find("%%Page: 3 3\r\n"), std::string::npos);
    // 18 bytes are the whole ending: 11 for the trailer line and 7 for the end-of-file line, so
    // nothing may follow them.
    EXPECT_EQ(text.substr(text.size() - 18), "%%Trailer\r\n%%EOF\r\n");

    // Takes at most 8 bytes per call and says so in its result: a write of 20 returns 8. It never
    // throws, so a writer notices the loss only by comparing the result with the size it asked
    // for.
    class TFullStream : public platform::TStream {
    public:
        int64_t Read(void*, int64_t) override { return 0; }
        int64_t Write(const void*, int64_t n) override { return n > 8 ? 8 : n; }
        int64_t Seek(int64_t, platform::TSeekOrigin) override { return 0; }
    };
    for (bool pdf : {true, false}) {
        TFullStream full;
        TIEBitmap b;
        Picture(b, 8, 8, PF::ie24RGB);
        bool failed = false;
        TProgressRec pr;
        pr.Aborting = &failed;
        if (pdf)
            WritePDFStream(full, &b, p, pr);
        else
            WritePSStream(full, &b, p, pr);
        // A short write is reported through the Aborting flag that the caller supplied.
        EXPECT_TRUE(failed) << pdf;
    }
}

TEST_F(DocWriters, SavingWithoutAPictureCreatesNoFile) {
    IERegisterPdfCodec();
    IERegisterPsCodec();
    TRovodErIO io;
    const std::string path = fFolder + "nothing.pdf";
    // The component's bitmap is still empty, so the save must set Aborting before any file appears
    // under the name.
    io.SaveToFilePDF(path);
    EXPECT_TRUE(io.GetAborting());
    EXPECT_FALSE(std::ifstream(path).good());
    Picture(*io.GetIEBitmap(), 10, 10, PF::ie24RGB);
    // Aborting is still set from the failed save; a save that succeeds has to clear it.
    io.SaveToFilePS(fFolder + "one.ps");
    EXPECT_FALSE(io.GetAborting());
    io.SaveToFilePDF(path);
    EXPECT_FALSE(io.GetAborting());
    EXPECT_EQ(IEPDFGetPageCountFile(path), 1);
}

// The image object's dictionary for every pixel format and compression: /Type and /Subtype before
// /Length, the filter and its parameters, colours, then the size.
TEST_F(DocWriters, PdfImageDictionaries) {
    using C = TIOPDFCompression;
    // Both endings include the closing ">>", so an extra entry after /Height would fail the
    // comparison.
    const std::string rgb = "/ColorSpace /DeviceRGB\n/BitsPerComponent 8\n/Width 61\n/Height 37\n>>";
    const std::string gray = "/ColorSpace /DeviceGray\n/BitsPerComponent 1\n/Width 61\n/Height 37\n>>";
    // The fax parameters differ between cases only in K; %K is a placeholder that withK fills in.
    const std::string fax = "/Filter /CCITTFaxDecode\n/DecodeParms << /K %K\n/BlackIs1 true\n/Columns 61\n/Rows 37\n"
                            "/EndOfLine false\n/Uncompressed true\n/EncodedByteAlign false\n/EndOfBlock false\n>>\n";
    const auto withK = [&](const char* k) { return std::regex_replace(fax, std::regex("%K"), k); };
    struct Case {
        PF pf;
        C comp;
        std::string entries;  // after /Length
    };
    // Colour pictures with RLE or either fax coding are expected without any filter, exactly like
    // uncompressed ones. One-bit JPEG has the same entries as two-dimensional G3 fax, K 1.
    for (const Case& c : {Case{PF::ie24RGB, C::ioPDF_UNCOMPRESSED, rgb}, Case{PF::ie24RGB, C::ioPDF_RLE, rgb},
                          Case{PF::ie24RGB, C::ioPDF_G4FAX, rgb}, Case{PF::ie24RGB, C::ioPDF_G3FAX2D, rgb},
                          Case{PF::ie24RGB, C::ioPDF_LZW, "/Filter /LZWDecode\n" + rgb},
                          Case{PF::ie24RGB, C::ioPDF_JPEG, "/Filter /DCTDecode\n" + rgb},
                          Case{PF::ie1g, C::ioPDF_UNCOMPRESSED, gray},
                          Case{PF::ie1g, C::ioPDF_RLE, "/Filter [/RunLengthDecode ]\n" + gray},
                          Case{PF::ie1g, C::ioPDF_G4FAX, withK("-1") + gray},
                          Case{PF::ie1g, C::ioPDF_G3FAX2D, withK("1") + gray},
                          Case{PF::ie1g, C::ioPDF_JPEG, withK("1") + gray},
                          Case{PF::ie1g, C::ioPDF_LZW, "/Filter /LZWDecode\n" + gray}}) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.pf) << " " << static_cast<int>(c.comp));
        TIEBitmap b;
        Picture(b, 61, 37, c.pf);
        TIOParamsVals p;
        p.PDF_Compression = c.comp;
        bool aborting = false;
        const std::vector<uint8_t> file = WriteDoc(true, b, p, aborting);
        ASSERT_FALSE(aborting);
        const std::string text(file.begin(), file.end());
        std::smatch m;
        // The first page's image is object 3, after the catalog and the resources. The leading
        // line feed keeps a number such as 13 from matching, and the group captures the length.
        ASSERT_TRUE(std::regex_search(text, m, std::regex("\n3 0 obj\n<< /Type /XObject\n/Subtype /Image\n/Length (\\d+)\n")));
        EXPECT_EQ(text.substr(static_cast<size_t>(m.position(0) + m.length(0)), c.entries.size()), c.entries);
        // The length is the bytes between "stream" and "endstream".
        const size_t data = text.find("stream\n", static_cast<size_t>(m.position(0))) + 7;
        // Jumps ahead by the stated length instead of searching for "endstream", which tests the
        // number itself and does not depend on what the coded bytes contain.
        EXPECT_EQ(text.substr(data + std::stoul(m[1].str()), 10), "\nendstream");
    }
    // A grey JPEG is DeviceGray.
    TIEBitmap b;
    Picture(b, 61, 37, PF::ie24RGB);
    TIOParamsVals p;
    p.PDF_Compression = C::ioPDF_JPEG;
    // The bitmap is still 24-bit RGB; the colour space in the dictionary has to follow the JPEG
    // parameter and not the bitmap.
    p.JPEG_ColorSpace = TIOJPEGColorspace::ioJPEG_GRAYLEV;
    bool aborting = false;
    const std::vector<uint8_t> file = WriteDoc(true, b, p, aborting);
    const std::string text(file.begin(), file.end());
    EXPECT_NE(text.find("/Filter /DCTDecode\n/ColorSpace /DeviceGray\n/BitsPerComponent 8\n"), std::string::npos);
}

// The objects around the images: resources, content stream, page, tree, catalog, information.
TEST_F(DocWriters, PdfDocumentObjects) {
    TIOParamsVals p;
    p.PDF_PaperWidth = 100;
    p.PDF_PaperHeight = 200;
    TIEPDFDocumentPtr doc = CreatePDFDocument(p);
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    // Objects are numbered as they are added: catalog 1, resources 2, then image, content and page
    // for each picture (3 to 5 and 6 to 8), and at closing the tree 9 and the information 10.
    for (const int32_t w : {50, 400}) {
        TIEBitmap b;
        Picture(b, w, 100, PF::ie24RGB);
        AddPDFPage(*doc, b, p, progress);
    }
    platform::TMemoryStream s;
    ASSERT_TRUE(ClosePDFDocument(std::move(doc), s, p));
    const std::string text(s.Data().begin(), s.Data().end());
    // The scale is the smaller of the two ratios. 50 x 100 on 100 x 200 gives 2 both ways and
    // fills the page; 400 x 100 gives 0.25, so it is 25 high and starts at 200 - 25 = 175. The
    // lengths 30 and 31 leave out the line feed before "endstream".
    for (const std::string& object :
         {"1 0 obj\n<< /Type /Catalog\n/Pages 9 0 R\n>>\nendobj\n",
          "2 0 obj\n<< /ProcSet [/PDF /ImageB ]\n/XObject << /lm1 3 0 R\n/lm2 6 0 R\n>>\n>>\nendobj\n",
          // 50 x 100 fills the height; 400 x 100 the width, at the top
          "4 0 obj\n<< /Length 30\n>>\nstream\nq\n100 0 0 200 0 0 cm\n/lm1 Do\nQ\nendstream\nendobj\n",
          "7 0 obj\n<< /Length 31\n>>\nstream\nq\n100 0 0 25 0 175 cm\n/lm2 Do\nQ\nendstream\nendobj\n",
          "5 0 obj\n<< /Type /Page\n/Resources 2 0 R\n/MediaBox [0 0 100 200 ]\n/Contents 4 0 R\n/Parent 9 0 R\n>>",
          "8 0 obj\n<< /Type /Page\n/Resources 2 0 R\n/MediaBox [0 0 100 200 ]\n/Contents 7 0 R\n/Parent 9 0 R\n>>",
          "9 0 obj\n<< /Type /Pages\n/Kids [5 0 R 8 0 R ]\n/Count 2\n>>\nendobj\n"})
        EXPECT_NE(text.find(object), std::string::npos) << object;
    // With every text parameter empty the information holds only the creation date.
    EXPECT_TRUE(std::regex_search(text, std::regex("10 0 obj\n<< /CreationDate \\(D:\\d{14}\\)\n>>\nendobj\n"
                                                   "xref\n0 11\n")));
    EXPECT_NE(text.find("trailer\n<< /Size 11\n/Root 1 0 R\n/Info 10 0 R\n>>\n"), std::string::npos);
}

TEST_F(DocWriters, DocumentsOfSeveralPagesThroughTheComponent) {
    TRovodErIO io;
    const std::string ps = fFolder + "book.ps", pdf = fFolder + "book.pdf";
    // Both documents are open at once, and each save adds the current bitmap to its own document
    // only.
    io.CreatePSFile(ps);
    io.CreatePDFFile(pdf);
    for (int i = 0; i < 3; ++i) {
        Picture(*io.GetIEBitmap(), 20 + i, 10, i == 1 ? PF::ie1g : PF::ie24RGB);
        io.SaveToPS();
        io.SaveToPDF();
        EXPECT_FALSE(io.GetAborting());
    }
    // Nothing takes the names before the documents are complete.
    EXPECT_FALSE(std::ifstream(ps).good());
    EXPECT_FALSE(std::ifstream(pdf).good());
    io.ClosePSFile();
    io.ClosePDFFile();
    // Closing again with nothing open must do nothing; the counts below show that the finished
    // files are untouched.
    io.ClosePSFile();
    io.ClosePDFFile();
    std::ifstream f(ps, std::ios::binary);
    // The braces matter: with parentheses this line could be read as the declaration of a
    // function.
    const std::string text{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    EXPECT_NE(text.find("%%Pages: 3     \r\n"), std::string::npos);
    EXPECT_EQ(IEPDFGetPageCountFile(pdf), 3);
    if (Have("qpdf")) {
        EXPECT_EQ(CommandOutput("qpdf --show-npages '" + pdf + "'"), "3\n");
    }

    // An empty PDF document, and one still open when the component goes away: it is finished with
    // the document information of the component's parameters (strings long enough to live in
    // blocks of their own, which a parameter record freed first would take with it).
    io.CreatePDFFile(pdf);
    // Reuses the name of the three-page file, so a count of 0 also shows that the old file was
    // replaced.
    io.ClosePDFFile();
    EXPECT_EQ(IEPDFGetPageCountFile(pdf), 0);
    const std::string title = "Left open: the harbour at dusk, seen from the old lighthouse";
    const std::string author = "The tests of the document writers, who never close them";
    {
        TRovodErIO other;
        other.CreatePSFile(fFolder + "left.ps");
        // Set on the component before the file is created; they have to be still readable when the
        // destructor finishes the document.
        other.Params().PDF_Title = title;
        other.Params().PDF_Author = author;
        other.CreatePDFFile(fFolder + "left.pdf");
        Picture(*other.GetIEBitmap(), 5, 5, PF::ie24RGB);
        other.SaveToPS();
        other.SaveToPDF();
    }
    std::ifstream left(fFolder + "left.ps", std::ios::binary);
    const std::string leftText{std::istreambuf_iterator<char>(left), std::istreambuf_iterator<char>()};
    // The end-of-file line is written only when a document is closed, so the destructor must have
    // closed this one.
    EXPECT_NE(leftText.find("%%EOF"), std::string::npos);
    EXPECT_EQ(IEPDFGetPageCountFile(fFolder + "left.pdf"), 1);
    std::ifstream leftPdf(fFolder + "left.pdf", std::ios::binary);
    const std::string pdfText{std::istreambuf_iterator<char>(leftPdf), std::istreambuf_iterator<char>()};
    // Neither text contains parentheses or a backslash, so both stand in the file unescaped and
    // can be searched for as they are.
    EXPECT_NE(pdfText.find("/Title (" + title + ")"), std::string::npos);
    EXPECT_NE(pdfText.find("/Author (" + author + ")"), std::string::npos);
    if (Have("pdfinfo")) {
        const std::string info = CommandOutput("pdfinfo '" + fFolder + "left.pdf'");
        EXPECT_NE(info.find(title), std::string::npos) << info;
        EXPECT_NE(info.find(author), std::string::npos) << info;
    }
}

// A document file that cannot be made raises, leaves Aborting clear and the open document as it was.
TEST_F(DocWriters, ADocumentFileThatCannotBeMadeLeavesAbortingClear) {
    TRovodErIO io;
    const std::string ps = fFolder + "open.ps";
    io.CreatePSFile(ps);
    Picture(*io.GetIEBitmap(), 8, 8, PF::ie24RGB);
    io.SaveToPS();
    for (const bool pdf : {false, true}) {
        SCOPED_TRACE(pdf ? "PDF" : "PostScript");
        // The flag is set beforehand, so finding it clear afterwards proves that the failed call
        // reset it.
        io.SetAborting(true);
        // The folder "missing" does not exist, so neither kind of file can be created there.
        const std::string name = fFolder + "missing/book" + (pdf ? ".pdf" : ".ps");
        EXPECT_ANY_THROW(pdf ? io.CreatePDFFile(name) : io.CreatePSFile(name));
        EXPECT_FALSE(io.GetAborting());
    }
    // The PostScript document opened first must have survived both failures, one of them a second
    // CreatePSFile; it closes with its single page.
    io.ClosePSFile();
    std::ifstream f(ps, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    EXPECT_NE(text.find("%%Pages: 1     \r\n"), std::string::npos);
}
