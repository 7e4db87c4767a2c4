// Page count and deletion, the TIFF / camera-raw / HD Photo content tests, and the Exif replacement.
#include "imaging/codecs/tiff/tiffpages.h"

#include "imaging/container/iebitmap.h"
#include "imaging/io/metadata/ietiffifd.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/rtlerrors.h"
#include "platform/rtl/streams.h"

#include <gtest/gtest.h>

#include "countingstream.h"
#include "tempfolder.h"
#include "tifffixture.h"

#include <algorithm>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

using namespace imaging;
using namespace tifftest;

namespace {

Page Grey(bool le, uint32_t w, uint32_t h, uint8_t value, uint16_t offsetType = 4) {
    Page p{Basic(le, w, h, 8, 1, 1), {Bytes(static_cast<size_t>(w) * h, value)}};
    p.offsetType = offsetType;
    return p;
}

// The first byte of every page of the stream, read back through the reader; -1 for a page that fails.
std::vector<int> PageValues(const Bytes& file) {
    std::vector<int> values;
    platform::TMemoryStream s(file);
    const int32_t n = GetTIFFImageCount(s);
    for (int32_t i = 0; i < n; ++i) {
        ReadResult r;
        TIOParamsVals p;
        p.IsNativePixelFormat = true;
        p.SetTIFF_ImageIndex(i);
        Read(file, r, p);
        values.push_back(r.aborted ? -1 : r.bitmap.GetScanLine(r.bitmap.GetHeight() - 1)[0]);
    }
    return values;
}

Bytes Delete(const Bytes& file, const std::vector<int32_t>& indexes, int32_t& kept) {
    platform::TMemoryStream s(file);
    kept = DeleteTIFFImages(s, indexes);
    return s.Data();
}

} // namespace

TEST(TiffPages, CountsPages) {
    for (bool le : {true, false}) {
        platform::TMemoryStream s(BuildTiff(le, {Grey(le, 2, 2, 1), Grey(le, 2, 2, 2), Grey(le, 2, 2, 3)}));
        EXPECT_EQ(GetTIFFImageCount(s), 3);
    }
    platform::TMemoryStream notTiff(Bytes(100, 'x'));
    EXPECT_EQ(GetTIFFImageCount(notTiff), 0);
}

TEST(TiffPages, DeletingPagesRelinksAndCopiesTheRest) {
    for (bool le : {true, false}) {
        SCOPED_TRACE(le ? "II" : "MM");
        const Bytes file = BuildTiff(le, {Grey(le, 3, 2, 10), Grey(le, 4, 1, 20), Grey(le, 1, 5, 30)});
        struct Case {
            std::vector<int32_t> indexes;
            std::vector<int> left;
        } cases[] = {
            {{1}, {10, 30}},
            {{2, 0}, {10, 20}},  // not ascending: only page 2 goes
            {{0, 2}, {20}},
            {{}, {10, 20, 30}},
            {{7}, {10, 20, 30}},
        };
        for (const Case& c : cases) {
            int32_t kept = 0;
            const Bytes out = Delete(file, c.indexes, kept);
            EXPECT_EQ(kept, static_cast<int32_t>(c.left.size()));
            EXPECT_EQ(PageValues(out), c.left);
        }
        // Deleting one page through the single-index form.
        platform::TMemoryStream s(file);
        EXPECT_EQ(DeleteTIFFImage(s, 0), 2);
        EXPECT_EQ(PageValues(s.Data()), (std::vector<int>{20, 30}));
    }
}

TEST(TiffPages, DeletingLeavesOtherStreamsAlone) {
    Bytes junk(64, 'x');
    platform::TMemoryStream s(junk);
    EXPECT_EQ(DeleteTIFFImages(s, {0}), 0);
    EXPECT_EQ(s.Data(), junk);
    // BigTIFF is not rewritten either (its directories have another layout).
    Bytes big = Header(true, true, 16);
    big.resize(64, 0);
    platform::TMemoryStream b(big);
    EXPECT_EQ(DeleteTIFFImages(b, {0}), 0);
    EXPECT_EQ(b.Data(), big);
}

TEST(TiffPages, DeletingCopesWithImpossibleCounts) {
    // Strip offsets of an unknown type and a count of four billion, byte counts pointing past the
    // end, and an Exif pointer at the directory itself: the copy ends and keeps the page.
    const bool le = true;
    std::vector<Entry> e = Basic(le, 2, 1, 8, 1, 1);
    e.push_back(Entry{273, 99, 0xFFFFFFF0u, {0, 0, 0, 0}});
    e.push_back(Longs(le, 279, {0xFFFFFF00u}));
    e.push_back(Longs(le, 34665, {8}));
    int32_t kept = 0;
    Delete(BuildTiff(le, {Page{e, {}}, Grey(le, 1, 1, 4)}), {1}, kept);
    EXPECT_EQ(kept, 1);
}

TEST(TiffPages, KeptPagesKeepTheirExifAndJpegData) {
    // Page 1 points at an Exif directory (exposure time 1/50 and a long text value) and at JPEG
    // interchange data; after page 0 is deleted, both still read the same from the new page 0.
    const bool le = false;
    std::vector<Entry> e = Basic(le, 2, 1, 8, 1, 1);
    e.push_back(Longs(le, 34665, {0}));
    e.push_back(Longs(le, 513, {0}));
    e.push_back(Longs(le, 514, {6}));
    const Page first = Grey(le, 40, 40, 1);  // moves everything of page 1 once deleted
    Bytes file = BuildTiff(le, {first, Page{e, {{7, 8}}}});
    const size_t exifAt = (file.size() + 1) / 2 * 2;
    const Bytes exif = Directory(le, false, {Rationals(le, 33434, {1, 50}), Text(37510, std::string("ASCII\0\0\0hello there", 19), 7)},
                                 static_cast<int64_t>(exifAt), 0, 0);
    const size_t jpegAt = exifAt + exif.size() + (exif.size() % 2);
    const Bytes jpeg{0xFF, 0xD8, 0xAA, 0xBB, 0xFF, 0xD9};
    e[e.size() - 3] = Longs(le, 34665, {static_cast<uint32_t>(exifAt)});
    e[e.size() - 2] = Longs(le, 513, {static_cast<uint32_t>(jpegAt)});
    file = BuildTiff(le, {first, Page{e, {{7, 8}}}});
    file.resize(exifAt, 0);
    file.insert(file.end(), exif.begin(), exif.end());
    file.resize(jpegAt, 0);
    file.insert(file.end(), jpeg.begin(), jpeg.end());

    int32_t kept = 0;
    const Bytes out = Delete(file, {0}, kept);
    ASSERT_EQ(kept, 1);
    ReadResult r;
    TIOParamsVals p;
    TTIFFReadOptions o;
    o.Preview = true;
    Read(out, r, p, o);
    ASSERT_FALSE(r.aborted);
    EXPECT_TRUE(p.EXIF_HasEXIFData);
    EXPECT_NEAR(p.EXIF_ExposureTime(), 0.02, 1e-12);
    EXPECT_EQ(p.EXIF_UserComment, "hello there");
    EXPECT_LT(out.size(), file.size());

    // The JPEG interchange data moved with the page.
    platform::TMemoryStream s(out);
    TIETIFFIFDReader ifd;
    ifd.LittleEndian = le;
    ifd.Stream = &s;
    int32_t count = 0;
    ASSERT_TRUE(ifd.ReadIFD(0, ((out[4] << 24) | (out[5] << 16) | (out[6] << 8) | out[7]), count));
    const int64_t moved = ifd.ReadInteger(513, 0, 0);
    ASSERT_GT(moved, 0);
    ASSERT_LE(moved + 6, static_cast<int64_t>(out.size()));
    EXPECT_EQ(Bytes(out.begin() + moved, out.begin() + moved + 6), jpeg);
}

TEST(TiffPages, ShortStripOffsetsThatOutgrowSixteenBitsBecomeLong) {
    // Page 1's strip lies early in the file (a SHORT offset); in the rebuilt file it follows page 0's
    // 70000-byte strip.
    const bool le = true;
    const Bytes file = BuildTiff(le, {Grey(le, 350, 200, 5), Grey(le, 2, 2, 9, 3)}, nullptr, true);
    int32_t kept = 0;
    const Bytes out = Delete(file, {}, kept);
    ASSERT_EQ(kept, 2);
    EXPECT_EQ(PageValues(out), (std::vector<int>{5, 9}));
}

class TiffPagesFile : public TempFolderTest {};

TEST_F(TiffPagesFile, DeletingFromAFileReplacesIt) {
    const std::string name = fFolder + "three.tif";
    const bool le = true;
    const Bytes file = BuildTiff(le, {Grey(le, 2, 2, 1), Grey(le, 2, 2, 2), Grey(le, 2, 2, 3)});
    {
        std::ofstream out(name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    }
    EXPECT_EQ(DeleteTIFFImages(name, {1}), 2);
    platform::TMemoryStream s;
    s.LoadFromFile(name);
    EXPECT_EQ(PageValues(s.Data()), (std::vector<int>{1, 3}));
    EXPECT_THROW(DeleteTIFFImages(fFolder + "missing.tif", {0}), platform::EFOpenError);
}

TEST(TiffPages, ContentTests) {
    const bool le = true;
    const Bytes plain = BuildTiff(le, {Grey(le, 4, 4, 1)});
    std::vector<Entry> dng = Basic(le, 4, 4, 8, 1, 1);
    dng.push_back(Entry{50706, 1, 4, {1, 4, 0, 0}});
    std::vector<Entry> cfa = Basic(le, 4, 4, 8, 1, 32803);
    std::vector<Entry> preview = Basic(le, 160, 120, 8, 1, 1);
    preview.push_back(Longs(le, 330, {8}));
    preview.push_back(Entry{37398, 1, 4, {1, 0, 0, 0}});
    std::vector<Entry> hdp{Longs(le, 48129, {1}), Longs(le, 48256, {4}), Longs(le, 48257, {4}), Longs(le, 48320, {8}),
                           Longs(le, 48321, {4})};
    std::vector<Entry> hdpMM{Longs(false, 48129, {1}), Longs(false, 48256, {4}), Longs(false, 48257, {4}),
                             Longs(false, 48320, {8}), Longs(false, 48321, {4})};
    Bytes tiny = plain;
    tiny.resize(20);
    std::vector<Entry> noSize{Shorts(le, 262, {1})};
    struct Case {
        const char* name;
        Bytes file;
        bool tiff, raw, hdp;
    } cases[] = {
        {"plain", plain, true, false, false},
        {"DNG", BuildTiff(le, {Page{dng, {Bytes(16, 0)}}}), true, true, false},
        {"colour filter array", BuildTiff(le, {Page{cfa, {Bytes(16, 0)}}}), true, true, false},
        {"small preview with raw sub-image", BuildTiff(le, {Page{preview, {Bytes(160 * 120, 0)}}}), true, true, false},
        {"HD Photo", BuildTiff(le, {Page{hdp, {}}}), false, false, true},
        {"big-endian with HD Photo tags", BuildTiff(false, {Page{hdpMM, {}}}), false, false, false},
        {"20 bytes", tiny, false, false, false},
        {"no image size", BuildTiff(le, {Page{noSize, {}}}), false, false, false},
        {"text", Bytes(64, 'a'), false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The tests run from a position inside a larger stream and leave it there.
        Bytes shifted(3, 0);
        shifted.insert(shifted.end(), c.file.begin(), c.file.end());
        platform::TMemoryStream s(shifted);
        s.SetPosition(3);
        EXPECT_EQ(IsTIFF(s), c.tiff);
        EXPECT_EQ(s.GetPosition(), 3);
        EXPECT_EQ(IsTIFFRAW(s), c.raw);
        EXPECT_EQ(s.GetPosition(), 3);
        EXPECT_EQ(IsHDP(s), c.hdp);
        EXPECT_EQ(s.GetPosition(), 3);
    }
}

// A content test looks at the first page alone: the pages after it cost it nothing. A copy of a
// TIFF of thousands of pages asks what each page is, and a walk down the whole chain each time made
// the copy cost the square of its pages.
TEST(TiffPages, ContentTestsReadTheFirstPageAloneHoweverManyFollow) {
    const bool le = true;
    using imaging_test::TCountingStream;
    // Directories of 1 x 1 grey pages without blocks, one after another from the header on.
    const auto pages = [&](size_t Count) { return BuildTiff(le, std::vector<Page>(Count, Page{Basic(le, 1, 1, 8, 1, 1), {}})); };
    const auto read = [&](const Bytes& File, bool (*Test)(platform::TStream&)) {
        TCountingStream s(File);
        Test(s);
        return s.Bytes;
    };
    const Bytes few = pages(20), many = pages(4000);
    for (const auto& [name, test] : {std::pair{"TIFF", &IsTIFF}, std::pair{"camera raw", &IsTIFFRAW}, std::pair{"HD Photo", &IsHDP}}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(read(many, test), read(few, test));
        EXPECT_LT(read(many, test), 8192);  // a few buffers' worth, of a file of 300 KB
    }
    platform::TMemoryStream s(many);
    EXPECT_TRUE(IsTIFF(s));
}

namespace {

// A TIFF whose page `withGps` points at a GPS directory holding version 2.3 and latitude 10N.
Bytes WithGps(bool le, const std::vector<Page>& pages, size_t withGps) {
    std::vector<Page> p = pages;
    p[withGps].entries.push_back(Longs(le, 34853, {0}));
    const size_t gpsAt = (BuildTiff(le, p).size() + 1) / 2 * 2;
    p[withGps].entries.back() = Longs(le, 34853, {static_cast<uint32_t>(gpsAt)});
    Bytes file = BuildTiff(le, p);
    file.resize(gpsAt, 0);
    const Bytes gps = Directory(le, false,
                                {Entry{0, 1, 4, {2, 3, 0, 0}}, Text(1, std::string("N\0", 2)),
                                 Rationals(le, 2, {10, 1, 0, 1, 0, 1})},
                                static_cast<int64_t>(gpsAt), 0, 0);
    file.insert(file.end(), gps.begin(), gps.end());
    return file;
}

TIOParamsVals& Tags(TIOParamsVals& p, int32_t Page) {
    p.SetTIFF_ImageIndex(Page);
    return p;
}

} // namespace

TEST(TiffPages, ExifReplacementTakesTheBlocksTagsAndKeepsThePixels) {
    const bool le = true;
    std::vector<Entry> second = Basic(le, 2, 1, 8, 1, 1);
    second.push_back(Text(271, std::string("Old maker\0", 10)));
    second.push_back(Text(305, std::string("Old software\0", 13)));
    const Bytes file = WithGps(le, {Grey(le, 3, 3, 11), Page{second, {{22, 23}}}}, 1);

    TIOParamsVals exif;
    exif.EXIF_Make = "New maker";
    exif.SetEXIF_ExposureTime(0.02);
    exif.EXIF_HasEXIFData = true;
    platform::TMemoryStream s(file);
    ASSERT_TRUE(InjectTIFFEXIFBlock(&s, &s, "", exif, 1, ""));
    const Bytes out = s.Data();
    EXPECT_EQ(PageValues(out), (std::vector<int>{11, 22}));

    ReadResult r;
    TIOParamsVals p;
    TTIFFReadOptions o;
    o.Preview = true;
    Read(out, r, Tags(p, 1), o);
    ASSERT_FALSE(r.aborted);
    EXPECT_EQ(p.EXIF_Make, "New maker");
    EXPECT_NEAR(p.EXIF_ExposureTime(), 0.02, 1e-12);
    EXPECT_EQ(p.EXIF_Software, "Old software");  // not in the block: the page keeps its own
    EXPECT_EQ(p.EXIF_GPSVersionID, "2.3.0.0");     // the block has no GPS: the page keeps its own
    EXPECT_NEAR(p.EXIF_GPSLatitude(), 10.0, 1e-9);
    // Page 0 is untouched.
    ReadResult r0;
    TIOParamsVals p0;
    Read(out, r0, Tags(p0, 0), o);
    EXPECT_TRUE(p0.EXIF_Make.empty());
}

TEST(TiffPages, ExifReplacementLeavesBigEndianTagsAndRefusesOtherFiles) {
    const bool le = false;
    std::vector<Entry> page = Basic(le, 2, 1, 8, 1, 1);
    page.push_back(Text(271, std::string("Old maker\0", 10)));
    const Bytes file = BuildTiff(le, {Page{page, {{5, 6}}}});
    TIOParamsVals exif;
    exif.EXIF_Make = "New maker";
    platform::TMemoryStream in(file), out;
    ASSERT_TRUE(InjectTIFFEXIFBlock(&in, &out, "", exif, 0, ""));
    ReadResult r;
    TIOParamsVals p;
    Read(out.Data(), r, p);
    ASSERT_FALSE(r.aborted);
    EXPECT_EQ(p.EXIF_Make, "Old maker");
    EXPECT_EQ(r.bitmap.GetPixels_ie24RGB(1, 0), (TRGB{6, 6, 6}));

    platform::TMemoryStream text(Bytes(64, 'x')), none;
    EXPECT_FALSE(InjectTIFFEXIFBlock(&text, &none, "", exif, 0, ""));
    EXPECT_EQ(none.GetSize(), 0);
}

TEST_F(TiffPagesFile, ExifReplacementWritesTheOutputFile) {
    const bool le = true;
    const Bytes file = BuildTiff(le, {Grey(le, 2, 2, 7)});
    const std::string name = fFolder + "in.tif";
    {
        std::ofstream o(name, std::ios::binary);
        o.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    }
    TIOParamsVals exif;
    exif.EXIF_Model = "Model X";
    ASSERT_TRUE(InjectTIFFEXIFBlock(nullptr, nullptr, name, exif, 0, name));
    platform::TMemoryStream s;
    s.LoadFromFile(name);
    ReadResult r;
    TIOParamsVals p;
    Read(s.Data(), r, p);
    ASSERT_FALSE(r.aborted);
    EXPECT_EQ(p.EXIF_Model, "Model X");
    EXPECT_EQ(PageValues(s.Data()), (std::vector<int>{7}));
}
