// The TIFF file editor: unchanged round trips keep every tag and strip, page edits come out in the
// written file, values are set and read in the file's byte order, and broken or hostile files
// (chains that loop, sub-directories that point at themselves, values and strips beyond the end) end
// the read without harm. Corpus files edited page by page stay readable by libtiff.
#include "imaging/io/metadata/ietiffhandler.h"

#include "imaging/codecs/tiff/ccitt.h"
#include "imaging/codecs/tiff/tifflzw.h"
#include "imaging/codecs/tiff/tiffreader.h"
#include "imaging/codecs/tiff/tiffwriter.h"
#include "imaging/codecs/jpeg/jpegcodec.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/ielibrary.h"
#include "imaging/io/ieio.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/streams.h"

#include <gtest/gtest.h>

#include "common/decimalcommalocale.h"
#include "corpusfiles.h"
#include "tempfolder.h"
#include "tifffixture.h"

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using namespace imaging;
using namespace tifftest;

namespace {

// Builds a little-endian test file in memory, one writer call per page. Page i is 30 + i pixels
// wide, so in the tests below a page's width tells which original page it is, wherever it has been
// moved.
Bytes OurTiff(int32_t pages, TIOTIFFCompression comp = TIOTIFFCompression::ioTIFF_LZW, bool exif = true) {
    platform::TMemoryStream s;
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    for (int32_t i = 0; i < pages; ++i) {
        // A fresh bitmap per page: three pages come out 30, 31 and 32 pixels wide, all 12 high.
        TIEBitmap b;
        b.Allocate(30 + i, 12, TIEPixelFormat::ie24RGB);
        for (int32_t y = 0; y < 12; ++y)
            for (int32_t x = 0; x < 30 + i; ++x)
                reinterpret_cast<TRGB*>(b.GetScanLine(y))[x] =
                    TRGB{static_cast<uint8_t>(x * 8), static_cast<uint8_t>(y * 20 + i), static_cast<uint8_t>(x ^ y)};
        TIOParamsVals p;
        p.TIFF_Compression = comp;
        p.TIFF_LZWCompFunc = TIFFLZWCompress;
        // More than one strip is requested, so that a rewrite has a list of strips to carry over
        // and not a single block.
        p.TIFF_StripCount = 3;
        p.SetTIFF_ImageIndex(i);
        p.EXIF_HasEXIFData = exif;
        // The artist text numbers the page as well, which lets an outside tool confirm that each
        // page kept its own Exif data.
        p.EXIF_Artist = "page " + std::to_string(i);
        // Each call starts from the beginning of the same stream. The second argument of the
        // writer is false for the first page and true for the later ones, which join the pages
        // already there.
        s.SetPosition(0);
        WriteTIFFStream(s, i > 0, &b, p, progress);
    }
    EXPECT_FALSE(aborting);
    return s.Data();
}

// The stream lives only inside this function, so whatever a test does with the handler afterwards
// must work without it. Loading into a handler that already holds a file replaces its pages, which
// the tests that reuse one handler depend on. A failed read is recorded but does not stop the
// test.
TIETIFFHandler& Load(TIETIFFHandler& h, const Bytes& file) {
    platform::TMemoryStream s(file);
    EXPECT_TRUE(h.ReadStream(s));
    return h;
}

// With the default page of -1 the whole file is written. Any page index from 0 writes that page
// alone, and it becomes page 0 of the result.
Bytes Written(TIETIFFHandler& h, int32_t page = -1) {
    platform::TMemoryStream s;
    h.WriteStream(s, page);
    return s.Data();
}

// Every tag of every page: code, type, count and value bytes, strips and sub-directories included.
void ExpectSameTags(TIETIFFHandler& a, TIETIFFHandler& b) {
    // The counts must agree before the loops may index both handlers with the same numbers. Tags
    // are compared position by position, so a changed order fails too. A failed assertion leaves
    // this helper, not the calling test.
    ASSERT_EQ(a.GetPagesCount(), b.GetPagesCount());
    for (int32_t p = 0; p < a.GetPagesCount(); ++p) {
        ASSERT_EQ(a.GetTagsCount(p), b.GetTagsCount(p));
        for (int32_t t = 0; t < a.GetTagsCount(p); ++t) {
            SCOPED_TRACE(a.GetTagCode(p, t));
            EXPECT_EQ(a.GetTagCode(p, t), b.GetTagCode(p, t));
            EXPECT_EQ(a.GetTagType(p, t), b.GetTagType(p, t));
            EXPECT_EQ(a.GetTagLength(p, t), b.GetTagLength(p, t));
            EXPECT_EQ(a.GetString(p, t), b.GetString(p, t));
        }
    }
}

// Returns the bytes the handler saves for a tag, looked up by its code. The file is read in binary
// mode so that no byte is altered before the comparison.
std::string SaveTag(TIETIFFHandler& h, int32_t page, int32_t code, const std::string& path) {
    h.SaveTagToFile(page, h.FindTag(page, code), path);
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Decodes a page with the component's own TIFF reader rather than the handler, and gives its
// width, or -1 if the reader aborted. A correct width therefore shows both that the page is in the
// right place and that it can still be decoded.
int32_t Width(const Bytes& file, int32_t page) {
    platform::TMemoryStream s(file);
    TIEBitmap b;
    TIOParamsVals p;
    p.SetTIFF_ImageIndex(page);
    // The reader takes its LZW decoder from the parameters; the pages of OurTiff are LZW
    // compressed unless a test asks otherwise.
    p.TIFF_LZWDecompFunc = TIFFLZWDecompress;
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    std::unique_ptr<TIEMask> alpha;
    int32_t count = 0;
    ReadTIFFStream(&b, s, count, p, progress, alpha);
    return aborting ? -1 : b.GetWidth();
}

} // namespace

class TiffHandler : public TempFolderTest {};

TEST_F(TiffHandler, AnUnchangedRoundTripKeepsTagsAndStrips) {
    const Bytes original = OurTiff(2);
    TIETIFFHandler h;
    Load(h, original);
    ASSERT_EQ(h.GetPagesCount(), 2);
    EXPECT_TRUE(h.LittleEndian());
    const Bytes again = Written(h);
    TIETIFFHandler back;
    Load(back, again);
    ExpectSameTags(h, back);
    for (int32_t page = 0; page < 2; ++page) {
        // Tags 273 (strip offsets) and 34665 (Exif directory) refer to data elsewhere in the file,
        // and those places may shift in a rewrite. Comparing what is saved for them checks the
        // data itself.
        EXPECT_EQ(SaveTag(h, page, 273, fFolder + "a"), SaveTag(back, page, 273, fFolder + "b"));
        EXPECT_EQ(SaveTag(h, page, 34665, fFolder + "a"), SaveTag(back, page, 34665, fFolder + "b"));
        EXPECT_EQ(Width(again, page), 30 + page);
    }
    if (!imaging_test::CommandOutput("command -v tiffinfo").empty()) {
        const std::string path = fFolder + "again.tif";
        h.WriteFile(path);
        // The order of the redirections matters: stderr goes to the captured output first, then
        // stdout is discarded. An empty result means that tiffinfo, which with -D reads the image
        // data too, had no warning or error to report.
        EXPECT_EQ(imaging_test::CommandOutput("tiffinfo -D '" + path + "' 2>&1 >/dev/null"), "");
        // Three -s options print bare values, and -a keeps duplicates, so the artist of the second
        // page is listed as well as that of the first.
        EXPECT_EQ(imaging_test::CommandOutput("exiftool -s -s -s -a -Artist '" + path + "' 2>/dev/null"),
                  "page 0\npage 1\n");
    }
}

TEST_F(TiffHandler, PagesAreMovedExchangedInsertedAndDeleted) {
    TIETIFFHandler h;
    Load(h, OurTiff(3));
    // In widths, the pages go from 30, 31, 32 to 31, 30, 32.
    h.MovePage(0, 1);
    Bytes file = Written(h);
    EXPECT_EQ(Width(file, 0), 31);
    EXPECT_EQ(Width(file, 1), 30);
    // The exchange gives 32, 30, 31, and deleting the middle page leaves 32, 31.
    h.ExchangePage(0, 2);
    h.DeletePage(1);
    file = Written(h);
    EXPECT_EQ(Width(file, 0), 32);
    EXPECT_EQ(Width(file, 1), 31);
    TIETIFFHandler other;
    Load(other, OurTiff(1));
    // Arguments are the target position, the source handler and the source page. The result is the
    // position used; the widths are now 30, 32, 31.
    EXPECT_EQ(h.InsertPage(0, other, 0), 0);
    // A position past the end is brought back to the end: with three pages, 99 becomes 3. That new
    // page is removed again before the file is written.
    EXPECT_EQ(h.InsertPage(99), 3);
    h.DeletePage(3);
    file = Written(h);
    EXPECT_EQ(Width(file, 0), 30);
    EXPECT_EQ(Width(file, 2), 31);
    EXPECT_EQ(Width(Written(h, 1), 0), 32);  // one page alone
    EXPECT_THROW(h.DeletePage(5), platform::EListError);
    EXPECT_THROW(h.GetTagCode(-1, 0), platform::EListError);
    EXPECT_THROW(h.GetTagCode(0, 999), platform::EListError);
    // A page index past the end gets a quiet answer, -1 or 0, whereas a negative page or a bad tag
    // index on an existing page raises.
    EXPECT_EQ(h.GetTagCode(7, 0), -1);
    EXPECT_EQ(h.GetTagsCount(7), 0);
}

TEST_F(TiffHandler, ValuesAreSetAndReadInTheFilesByteOrder) {
    for (bool le : {true, false}) {
        SCOPED_TRACE(le);
        TIETIFFHandler h;
        Load(h, BuildTiff(le, {Page{Basic(le, 2, 1, 8, 1, 1), {{1, 2}}}}));
        EXPECT_EQ(h.LittleEndian(), le);
        // The codes are set out of order here, 282 before 270, so the sorted order checked below
        // has to come from the handler.
        h.SetValue(0, 282, TIETagType::ttRational, 2.5);
        h.SetValue(0, 270, TIETagType::ttAscii, std::string("abc"));
        h.SetValue(0, 285, TIETagType::ttAscii, std::string("abcdef"));
        h.SetValue(0, 40000, TIETagType::ttDouble, -1.25);
        h.SetValue(0, 40001, TIETagType::ttSShort, int64_t{-3});
        const Bytes file = Written(h);
        EXPECT_EQ(file[0], le ? 'I' : 'M');
        TIETIFFHandler back;
        Load(back, file);
        const int32_t res = back.FindTag(0, 282);
        EXPECT_EQ(back.GetFloat(0, res, 0), 2.5);
        const uint8_t* raw = back.GetValueRAW(0, res, 0);
        // 2.5 is stored as 25000 over 10000. The numerator is a 32-bit number, 0x61A8: its low
        // bytes come first as A8 61 in a little-endian file, and last as 61 A8 in a big-endian
        // one.
        EXPECT_EQ(le ? raw[0] | raw[1] << 8 : raw[2] << 8 | raw[3], 25000);
        // Lengths include the closing zero. "abc" takes 4 bytes and just fits the entry's value
        // field, while "abcdef" takes 7 and has to be stored outside it, so both placements are
        // covered.
        EXPECT_EQ(back.GetTagLength(0, back.FindTag(0, 270)), 4);
        EXPECT_EQ(back.GetTagLength(0, back.FindTag(0, 285)), 7);
        EXPECT_EQ(std::get<std::string>(back.GetValue(0, back.FindTag(0, 285), 0)), "abcdef");
        EXPECT_EQ(back.GetFloat(0, back.FindTag(0, 40000), 0), -1.25);
        EXPECT_EQ(back.GetInteger(0, back.FindTag(0, 256), 0), 2);
        // Entries come out sorted by code.
        for (int32_t t = 1; t < back.GetTagsCount(0); ++t) EXPECT_LT(back.GetTagCode(0, t - 1), back.GetTagCode(0, t));
        const int32_t strips = back.FindTag(0, 273);
        // The strip offsets tag cannot be renamed: the request is ignored and the code stays 273.
        // An ordinary tag such as 270 can be.
        back.ChangeTagCode(0, strips, 999);
        EXPECT_EQ(back.GetTagCode(0, strips), 273);
        back.ChangeTagCode(0, back.FindTag(0, 270), 271);
        EXPECT_GE(back.FindTag(0, 271), 0);
    }
    EXPECT_EQ(TIETIFFHandler::GetTagDescriptionOf(12345), "Unknown");
    EXPECT_EQ(TIETIFFHandler::GetTagDescriptionOf(34665), "Sub EXIF");
}

// A number given as text is read with "." whatever the locale (under a decimal comma "2.5" once
// became 2).
TEST_F(TiffHandler, NumbersGivenAsTextReadTheSameInEveryLocale) {
    // The locale holds as long as this object lives, so it covers setting, writing and reading
    // back.
    const testing_locale::TDecimalCommaLocale comma;
    ASSERT_TRUE(comma.Active()) << comma.Missing();
    TIETIFFHandler h;
    Load(h, BuildTiff(true, {Page{Basic(true, 2, 1, 8, 1, 1), {{1, 2}}}}));
    h.SetValue(0, 282, TIETagType::ttRational, std::string("2.5"));
    // Text after the number is ignored: "-1.25 mm" gives -1.25.
    h.SetValue(0, 40000, TIETagType::ttDouble, std::string("-1.25 mm"));
    TIETIFFHandler back;
    Load(back, Written(h));
    EXPECT_EQ(back.GetFloat(0, back.FindTag(0, 282), 0), 2.5);
    EXPECT_EQ(back.GetFloat(0, back.FindTag(0, 40000), 0), -1.25);
}

TEST_F(TiffHandler, ExifIsCopiedBetweenFilesOnlyOfTheSameByteOrder) {
    TIETIFFHandler target, source;
    Load(target, OurTiff(2, TIOTIFFCompression::ioTIFF_DEFLATE, false));
    Load(source, OurTiff(1));
    ASSERT_EQ(target.FindTag(1, 34665), -1);
    // Arguments are the source page, the tag's index there, the source handler and the target
    // page.
    target.CopyTag(0, source.FindTag(0, 34665), source, 1);
    const int32_t exif = target.FindTag(1, 34665);
    ASSERT_GE(exif, 0);
    TIOParamsVals p;
    platform::TMemoryStream s(Written(target));
    p.SetTIFF_ImageIndex(1);
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    std::unique_ptr<TIEMask> alpha;
    int32_t count = 0;
    TTIFFReadOptions o;
    o.Preview = true;
    // With no bitmap and Preview set, the reader is asked for the page's parameters alone. Finding
    // Exif data there proves that the sub-directory itself was copied, not just a pointer to it.
    ReadTIFFStream(nullptr, s, count, p, progress, alpha, o);
    EXPECT_TRUE(p.EXIF_HasEXIFData);
    EXPECT_FALSE(aborting);

    TIETIFFHandler bigEndian;
    Load(bigEndian, BuildTiff(false, {Page{Basic(false, 2, 1, 8, 1, 1), {{1, 2}}}}));
    const int32_t before = bigEndian.GetTagsCount(0);
    bigEndian.CopyTag(0, exif, target, 0);
    EXPECT_EQ(bigEndian.GetTagsCount(0), before);
}

TEST_F(TiffHandler, OldStyleJpegPagesPointTheirStripAtTheScan) {
    CCITTBuildTrees();
    TIETIFFHandler h;
    Load(h, OurTiff(1, TIOTIFFCompression::ioTIFF_OLDJPEG, false));
    const Bytes file = Written(h);
    TIETIFFHandler back;
    Load(back, file);
    // These are the separate JPEG table tags (quantization, DC and AC), which must not survive in
    // the rewritten file.
    for (int32_t code : {519, 520, 521}) EXPECT_EQ(back.FindTag(0, code), -1);
    // Read back as the file has it: 273 is a LONG at the start of scan inside the 513 stream.
    platform::TMemoryStream s(file);
    TIETIFFIFDReader r;
    r.Stream = &s;
    int32_t count = 0;
    // Bytes 4 to 7 of a classic TIFF header hold the offset of the first directory, here in
    // little-endian order.
    ASSERT_TRUE(r.ReadIFD(0, file[4] | file[5] << 8 | file[6] << 16 | file[7] << 24, count));
    EXPECT_EQ(r.GetDataType(r.FindTAG(273)), kTIFFLong);
    const int64_t sos = r.ReadInteger(273, 0, 0);
    EXPECT_GT(sos, r.ReadInteger(513, 0, 0));
    // FF DA is the JPEG start-of-scan marker.
    EXPECT_EQ(file[sos], 0xFF);
    EXPECT_EQ(file[sos + 1], 0xDA);
    EXPECT_EQ(Width(file, 0), 30);
}

TEST_F(TiffHandler, HostileStructuresEndTheReadQuietly) {
    const bool le = true;
    // Page 1's chain leads back to page 0: two pages.
    Layout l;
    Bytes loop = BuildTiff(le, {Page{Basic(le, 1, 1, 8, 1, 1), {{7}}}, Page{Basic(le, 2, 1, 8, 1, 1), {{7, 8}}}}, &l);
    // Overwrites the last page's next-directory offset, normally 0, with the offset of the first
    // directory.
    PokeN(loop, l.next[1], l.ifd[0], 4, le);
    TIETIFFHandler h;
    Load(h, loop);
    EXPECT_EQ(h.GetPagesCount(), 2);

    // An Exif pointer to its own directory: nested no deeper than the cap.
    std::vector<Entry> entries = Basic(le, 1, 1, 8, 1, 1);
    entries.push_back(Longs(le, 34665, {0}));
    Bytes self = BuildTiff(le, {Page{entries, {{7}}}}, &l);
    // The Exif entry is the last one: point it at the page's own directory.
    const size_t exifSlot = l.ifd[0] + 2 + 12 * (l.next[0] - l.ifd[0] - 2) / 12 - 12 + 8;
    PokeN(self, exifSlot, l.ifd[0], 4, le);
    Load(h, self);
    ASSERT_EQ(h.GetPagesCount(), 1);
    EXPECT_GE(h.FindTag(0, 34665), 0);
    const Bytes written = Written(h);
    // Each level followed adds another copy of the directory to the output, so a small file shows
    // that the nesting was cut off.
    EXPECT_LT(written.size(), 4096u);

    // A value whose offset plus size passes the end ends the entries there; a strip beyond the end
    // drops its page.
    std::vector<Entry> far = Basic(le, 1, 1, 8, 1, 1);
    far.push_back(Text(270, std::string(40, 'x')));
    for (uint16_t moved : {270, 273}) {
        SCOPED_TRACE(moved);
        // Built afresh for each case, so the damage of one does not carry over into the next.
        Bytes cut = BuildTiff(le, {Page{far, {{7}}}}, &l);
        for (size_t i = 0; i < (l.next[0] - l.ifd[0] - 2) / 12; ++i) {
            // Entries start after the 2-byte count and take 12 bytes each: the code is in bytes 0
            // and 1, the value or offset in bytes 8 to 11. The text's 40 bytes placed 20 before
            // the end overrun the file by 20.
            const size_t slot = l.ifd[0] + 2 + 12 * i;
            if ((cut[slot] | cut[slot + 1] << 8) == moved)
                PokeN(cut, slot + 8, moved == 270 ? cut.size() - 20 : 0xFFFFFF00u, 4, le);
        }
        Load(h, cut);
        if (moved == 270) {
            ASSERT_EQ(h.GetPagesCount(), 1);
            EXPECT_EQ(h.FindTag(0, 270), -1);
            EXPECT_EQ(h.FindTag(0, 273), -1);
            // Entries ahead of the damaged one are kept: 262 comes before 270 and survives, 273
            // comes after it and is lost.
            EXPECT_GE(h.FindTag(0, 262), 0);
        } else {
            // The read itself still succeeds, as Load expects, so callers have to check the page
            // count as well as the result.
            EXPECT_EQ(h.GetPagesCount(), 0);
        }
    }
    // Without a TIFF header the read fails outright, unlike a TIFF whose pages were all dropped.
    platform::TMemoryStream notTiff(Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0});
    EXPECT_FALSE(h.ReadStream(notTiff));
    EXPECT_FALSE(h.ReadFile(fFolder + "missing.tif"));
}

TEST_F(TiffHandler, CorpusFilesEditedPageByPageStayReadable) {
    const auto files = imaging_test::CorpusFiles({".tif", ".tiff"});
    if (files.empty()) GTEST_SKIP() << "corpus not present";
    const bool libtiff = !imaging_test::CommandOutput("command -v tiffinfo").empty();
    int32_t edited = 0;
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        TIETIFFHandler h;
        if (!h.ReadFile(file) || h.GetPagesCount() == 0) continue;
        // libtiff must accept the original, else its verdict on our copy says nothing.
        const bool theyRead = libtiff && imaging_test::CommandOutput("tiffinfo '" + file + "' >/dev/null 2>&1 && echo ok") == "ok\n";
        const int32_t pages = h.GetPagesCount();
        TIETIFFHandler extra;
        extra.ReadFile(file);
        // For three pages A B C this gives A B C A, the move makes it A A B C, and deleting the
        // last leaves A A B, so the count is unchanged. A single page just gains a copy and loses
        // it again.
        h.InsertPage(pages, extra, 0);       // append a copy of the first page
        if (pages > 1) h.MovePage(pages, 0); // and bring it to the front
        h.DeletePage(h.GetPagesCount() - 1);
        const std::string copy = fFolder + "edited.tif";
        h.WriteFile(copy);
        TIETIFFHandler back;
        ASSERT_TRUE(back.ReadFile(copy));
        EXPECT_EQ(back.GetPagesCount(), pages);
        if (theyRead) {
            // Counts the heading that tiffinfo prints for each directory; grep ends its number
            // with a line break, hence the one in the expected text.
            const std::string count =
                imaging_test::CommandOutput("tiffinfo '" + copy + "' 2>/dev/null | grep -c '^=== TIFF directory'");
            EXPECT_EQ(count, std::to_string(pages) + "\n");
        }
        ++edited;
    }
    // Files the handler cannot read are skipped above, so this keeps the test from passing with
    // hardly any file edited.
    EXPECT_GT(edited, 10);
}

TEST_F(TiffHandler, PicturesOfOtherFormatsBecomePages) {
    IELibraryStartup();
    TIETIFFHandler h;
    Load(h, OurTiff(1));
    // A JPEG keeps its coding: the page is JPEG compressed.
    TIEBitmap b;
    b.Allocate(24, 16, TIEPixelFormat::ie24RGB);
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 24; ++x)
            reinterpret_cast<TRGB*>(b.GetScanLine(y))[x] = TRGB{static_cast<uint8_t>(x * 10), 80, static_cast<uint8_t>(y * 15)};
    platform::TMemoryStream jpeg;
    TIOParamsVals p;
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    WriteJpegStream(jpeg, b, p, progress);
    // Writing leaves the position at the end; the insertion has to start at the first JPEG byte.
    jpeg.SetPosition(0);
    ASSERT_TRUE(h.InsertPageAsStream(jpeg, 0));
    ASSERT_EQ(h.GetPagesCount(), 2);
    // Compression 7 is JPEG in the TIFF standard. The former first page has moved to index 1.
    EXPECT_EQ(h.GetInteger(0, h.FindTag(0, 259), 0), 7);
    EXPECT_EQ(h.GetInteger(0, h.FindTag(0, 256), 0), 24);
    // A picture of the component, appended.
    TRovodErIO io;
    io.GetIEBitmap()->Assign(&b);
    // As with InsertPage, a position past the end appends: the picture becomes page 2.
    ASSERT_TRUE(h.InsertPageAsImage(io, 99));
    EXPECT_EQ(h.GetPagesCount(), 3);
    EXPECT_EQ(Width(Written(h), 2), 24);
    platform::TMemoryStream junk(Bytes{1, 2, 3});
    // Data in no known picture format and a missing file are both answered with false, not with an
    // exception.
    EXPECT_FALSE(h.InsertPageAsStream(junk, 0));
    EXPECT_FALSE(h.InsertPageAsFile(fFolder + "missing.jpg", 0));
    IELibraryShutdown();
}
