// Metadata written into existing JPEG and TIFF files: the image data stay byte for byte, other
// Photoshop resources survive an IPTC change, refused targets answer false, and a failed walk or a
// failed write leaves the user's file as it was. TIFF pages inserted and replaced in files.
#include "imaging/codecs/jpeg/jpegcodec.h"
#include "imaging/codecs/tiff/ccitt.h"
#include "imaging/codecs/tiff/tifflzw.h"
#include "imaging/codecs/tiff/tiffpages.h"
#include "imaging/codecs/tiff/tiffreader.h"
#include "imaging/codecs/tiff/tiffwriter.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iemask.h"
#include "imaging/io/ieio.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/streams.h"

#include <gtest/gtest.h>

#include "corpusfiles.h"
#include "tempfolder.h"

#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace imaging;
using PF = TIEPixelFormat;

namespace {

using Bytes = std::vector<uint8_t>;

// The cast to uint8_t wraps values above 255, so any size and seed work. The seed moves just the
// first channel: at x = 10, seed 50 gives 100 where seed 0 gives 50, which makes pages tell apart
// by content as well as by width.
void Picture(TIEBitmap& b, int32_t w, int32_t h, int32_t seed) {
    b.Allocate(w, h, PF::ie24RGB);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            reinterpret_cast<TRGB*>(b.GetScanLine(y))[x] =
                TRGB{static_cast<uint8_t>(x * 5 + seed), static_cast<uint8_t>(y * 3), static_cast<uint8_t>(x ^ y)};
}

Bytes Jpeg() {
    TIEBitmap b;
    Picture(b, 40, 30, 0);
    platform::TMemoryStream s;
    TIOParamsVals p;
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    WriteJpegStream(s, b, p, progress);
    EXPECT_FALSE(aborting);
    return s.Data();
}

// A segment FF code, length, payload.
Bytes Segment(uint8_t code, const std::string& payload) {
    // The length is big-endian and counts its own two bytes but not the marker: a payload of 10
    // bytes gives 00 0C. It has 16 bits, so a payload may hold at most 65533 bytes.
    Bytes s = {0xFF, code, static_cast<uint8_t>((payload.size() + 2) >> 8), static_cast<uint8_t>(payload.size() + 2)};
    s.insert(s.end(), payload.begin(), payload.end());
    return s;
}

// A Photoshop resource: 8BIM, id, empty name, size, data (padded to even).
std::string Resource(uint16_t id, const std::string& data) {
    std::string r = "8BIM";
    r += static_cast<char>(id >> 8);
    r += static_cast<char>(id);
    // An empty name still takes two bytes, a zero length and one pad byte that keeps the size
    // field on an even offset.
    r += std::string(2, '\0');
    // The size is the unpadded one: "a clipping path" is stored as 15 and followed by a zero byte,
    // so the next resource starts 16 bytes after the data began.
    for (int i = 3; i >= 0; --i) r += static_cast<char>(data.size() >> (8 * i));
    r += data;
    if (data.size() % 2 != 0) r += '\0';
    return r;
}

// The explicit length of 14 keeps the closing zero byte, which is part of the signature; without
// it the string would end after 13 characters.
const std::string kPhotoshop("Photoshop 3.0\0", 14);

// Puts segments right after SOI.
Bytes WithSegments(const Bytes& jpeg, const std::vector<Bytes>& segments) {
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    for (const Bytes& s : segments) out.insert(out.end(), s.begin(), s.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

// The bytes from the start-of-scan marker to the end.
Bytes ScanData(const Bytes& jpeg) {
    // The walk starts behind the two SOI bytes and goes from marker to marker, so an FF DA inside
    // a segment's payload is not taken for the scan.
    for (size_t i = 2; i + 1 < jpeg.size();) {
        if (jpeg[i] != 0xFF) return {};
        if (jpeg[i + 1] == 0xDA) return Bytes(jpeg.begin() + static_cast<std::ptrdiff_t>(i), jpeg.end());
        // Two marker bytes plus the length, which includes itself: FF E0 00 10 moves on by 18.
        i += 2 + (jpeg[i + 2] << 8 | jpeg[i + 3]);
    }
    // Empty means that no scan was found. Two empty results compare equal, so a caller has to
    // check one of them for content first.
    return {};
}

// Without the tool the command prints nothing, and the checks that depend on it are left out
// instead of failing.
bool HaveExiftool() { return !imaging_test::CommandOutput("exiftool -ver 2>/dev/null").empty(); }

// The three -s options leave just the tag's value. The line end stays in the result, so expected
// values carry "\n"; a missing tag gives an empty string.
std::string Exiftool(const std::string& args, const std::string& path) {
    return imaging_test::CommandOutput("exiftool -s -s -s " + args + " '" + path + "' 2>/dev/null");
}

// Writes beyond Limit bytes fail (EFBIG) while the object lives.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t Limit) {
        getrlimit(RLIMIT_FSIZE, &fOld);
        // Going over the limit raises SIGXFSZ, which by default ends the process. It is ignored
        // before the limit drops, so the write call returns an error instead.
        fOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit r = fOld;
        // Only the soft limit is lowered. The hard limit stays, so the destructor can raise the
        // soft one again without privileges. The limit covers every file the process writes, hence
        // the short scopes.
        r.rlim_cur = Limit;
        setrlimit(RLIMIT_FSIZE, &r);
    }
    ~FileSizeLimit() {
        // The limit goes back first and the handler second, so the low limit is not in force while
        // the default signal action is.
        setrlimit(RLIMIT_FSIZE, &fOld);
        std::signal(SIGXFSZ, fOldHandler);
    }

private:
    rlimit fOld{};
    void (*fOldHandler)(int) = nullptr;
};

} // namespace

class InjectTest : public TempFolderTest {
protected:
    std::string Save(const std::string& name, const Bytes& bytes) {
        const std::string path = fFolder + name;
        // The temporary stream is closed at the end of this statement, so the bytes are in the
        // file before the path is handed out.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return path;
    }
    static Bytes Load(const std::string& path) {
        // Stream buffer iterators take the bytes raw, without skipping white space. A file that
        // cannot be opened yields an empty vector.
        std::ifstream f(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    }
};

TEST_F(InjectTest, ExifIntoJpegKeepsTheScanDataAndReadsBack) {
    const Bytes original = Jpeg();
    const std::string path = Save("photo.jpg", original);
    TRovodErIO io;
    io.Params().EXIF_HasEXIFData = true;
    io.Params().EXIF_Artist = "Ada Example";
    io.Params().EXIF_Make = "Glimmer Test";
    ASSERT_TRUE(io.InjectJpegEXIF(path));
    EXPECT_FALSE(io.GetAborting());
    const Bytes after = Load(path);
    // Guards the next comparison, which would also pass if neither file had a scan.
    ASSERT_FALSE(ScanData(original).empty());
    EXPECT_EQ(ScanData(after), ScanData(original));
    EXPECT_GT(after.size(), original.size());
    if (HaveExiftool()) {
        EXPECT_EQ(Exiftool("-Artist", path), "Ada Example\n");
    }

    // The stream form writes the same file.
    TRovodErIO again;
    again.Params().EXIF_HasEXIFData = true;
    again.Params().EXIF_Artist = "Ada Example";
    again.Params().EXIF_Make = "Glimmer Test";
    platform::TMemoryStream in(original), out;
    ASSERT_TRUE(again.InjectJpegEXIFStream(in, out));
    EXPECT_EQ(out.Data(), after);
}

TEST_F(InjectTest, IptcIntoJpegCarriesTheOtherPhotoshopResourcesOver) {
    // Two APP13 segments: a caption resource and IPTC in the first, a path in the second.
    const std::string oldIptc("\x1C\x02\x78\x00\x03old", 8);
    const Bytes original = WithSegments(
        Jpeg(), {Segment(0xED, kPhotoshop + Resource(1005, "resolution") + Resource(1028, oldIptc)),
                 Segment(0xED, kPhotoshop + Resource(2000, "a clipping path"))});
    const std::string path = Save("iptc.jpg", original);
    TRovodErIO io;
    // The file's own datasets are not loaded first, so the list holds this caption alone and
    // replaces the old record rather than joining it.
    io.Params().IPTC_Info.AddStringItem(2, 120, "a new caption");
    ASSERT_TRUE(io.InjectJpegIPTC(path));
    const Bytes after = Load(path);
    EXPECT_EQ(ScanData(after), ScanData(original));
    const std::string text(after.begin(), after.end());
    // The search text is the whole resource with id, size and padding, so a changed header would
    // be noticed too.
    EXPECT_NE(text.find(Resource(1005, "resolution")), std::string::npos);
    EXPECT_NE(text.find(Resource(2000, "a clipping path")), std::string::npos);
    EXPECT_EQ(text.find("old"), std::string::npos);
    EXPECT_NE(text.find("a new caption"), std::string::npos);
    // One APP13 segment is left.
    size_t segments = 0;
    for (size_t at = text.find("Photoshop 3.0"); at != std::string::npos; at = text.find("Photoshop 3.0", at + 1))
        ++segments;
    EXPECT_EQ(segments, 1u);
    if (HaveExiftool()) {
        EXPECT_EQ(Exiftool("-Caption-Abstract", path), "a new caption\n");
    }

    // With no IPTC left, the other resources still stay.
    TRovodErIO clear;
    // An empty list is a valid request: it removes the IPTC resource and still answers true.
    ASSERT_TRUE(clear.InjectJpegIPTC(path));
    const std::string cleared = [&] {
        const Bytes b = Load(path);
        return std::string(b.begin(), b.end());
    }();
    EXPECT_NE(cleared.find(Resource(2000, "a clipping path")), std::string::npos);
    EXPECT_EQ(cleared.find("a new caption"), std::string::npos);
}

TEST_F(InjectTest, AFailedInjectionLeavesTheFileAsItWas) {
    // No APP0 and no APP1: there is no place for the Exif block.
    Bytes bare = Jpeg();
    // Byte 3 is the code of the first segment after SOI. It has to be APP0, or the erase below
    // would cut out something else.
    ASSERT_EQ(bare[3], 0xE0);
    // The length field sits at offset 4 and counts itself, so the segment ends at 4 + length: with
    // a length of 16, bytes 2 to 19 go.
    bare.erase(bare.begin() + 2, bare.begin() + 4 + (bare[4] << 8 | bare[5]));
    const std::string path = Save("bare.jpg", bare);
    TRovodErIO io;
    io.Params().EXIF_HasEXIFData = true;
    io.Params().EXIF_Artist = "nobody";
    EXPECT_FALSE(io.InjectJpegEXIF(path));
    EXPECT_TRUE(io.GetAborting());
    EXPECT_EQ(Load(path), bare);

    // A write that fails half way (the file size limit) keeps the old photo whole.
    const Bytes original = Jpeg();
    const std::string photo = Save("full.jpg", original);
    TRovodErIO big;
    big.Params().EXIF_HasEXIFData = true;
    // The long value makes the new file about 3000 bytes larger, well past the 100 bytes of room
    // given below, so the write is bound to break off.
    big.Params().EXIF_Artist = std::string(3000, 'a');
    {
        // The limit lies above the original size, so the failure comes after much of the output
        // has been written and not at its start. The block ends it before anything else writes.
        FileSizeLimit limit(original.size() + 100);
        EXPECT_FALSE(big.InjectJpegEXIF(photo));
    }
    EXPECT_EQ(Load(photo), original);
    // A file that cannot be opened throws, unlike a refused one, which answers false.
    EXPECT_THROW(big.InjectJpegEXIF(fFolder + "missing.jpg"), platform::Exception);
}

namespace {

// A TIFF of Pages pages of different widths, written by our writer.
Bytes TwoPageTiff() {
    platform::TMemoryStream s;
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    for (int32_t i = 0; i < 2; ++i) {
        TIEBitmap b;
        Picture(b, 20 + i, 10, i * 50);
        TIOParamsVals p;
        p.SetTIFF_ImageIndex(i);
        p.TIFF_Compression = TIOTIFFCompression::ioTIFF_DEFLATE;
        // Both passes share one stream. It is rewound so that the second call, with its flag true,
        // finds the file holding page 0 and adds page 1 to it.
        s.SetPosition(0);
        WriteTIFFStream(s, i > 0, &b, p, progress);
    }
    EXPECT_FALSE(aborting);
    return s.Data();
}

// Each call reads from its own copy of the bytes, starting at position 0. The flag is passed on
// without being reset, so the caller sets it to false beforehand.
void ReadPage(const Bytes& file, int32_t page, TIEBitmap& b, TIOParamsVals& p, bool& aborted) {
    platform::TMemoryStream s(file);
    p.SetTIFF_ImageIndex(page);
    TProgressRec progress;
    progress.Aborting = &aborted;
    std::unique_ptr<TIEMask> alpha;
    int32_t count = 0;
    ReadTIFFStream(&b, s, count, p, progress, alpha);
}

} // namespace

TEST_F(InjectTest, ExifIntoTiffChangesOnlyThatPage) {
    const Bytes original = TwoPageTiff();
    const std::string path = Save("pages.tif", original);
    TRovodErIO io;
    io.Params().EXIF_HasEXIFData = true;
    io.Params().EXIF_Artist = "Page Two";
    // Page indexes count from zero, so this is the second page, which exiftool calls IFD1.
    ASSERT_TRUE(io.InjectTIFFEXIF(path, 1));
    const Bytes after = Load(path);
    for (int32_t page = 0; page < 2; ++page) {
        TIEBitmap before, now;
        TIOParamsVals pb, pn;
        bool a1 = false, a2 = false;
        ReadPage(original, page, before, pb, a1);
        ReadPage(after, page, now, pn, a2);
        ASSERT_FALSE(a1 || a2);
        // Rows are compared over width * 3 bytes, the pixels of a 24-bit row, leaving out any
        // padding behind them.
        for (int32_t y = 0; y < before.GetHeight(); ++y)
            EXPECT_EQ(std::memcmp(before.GetScanLine(y), now.GetScanLine(y), before.GetWidth() * 3), 0);
        // Page 0 has to come back without an artist; this shows that the tag did not land in the
        // wrong directory.
        EXPECT_EQ(pn.EXIF_Artist, page == 1 ? "Page Two" : "");
    }
    if (HaveExiftool()) {
        EXPECT_EQ(Exiftool("-IFD0:Artist", path), "");
        EXPECT_EQ(Exiftool("-IFD1:Artist", path), "Page Two\n");
    }

    // A page that is not there, a big-endian file: false, nothing written.
    EXPECT_FALSE(io.InjectTIFFEXIF(path, 2));
    EXPECT_EQ(Load(path), after);
    // A well-formed header with one directory at offset 8 and a single entry, ImageWidth = 1, so
    // the byte order is what sets it apart from an accepted file.
    Bytes bigEndian = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 1, 0, 0, 3, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0};
    const std::string mm = Save("mm.tif", bigEndian);
    EXPECT_FALSE(io.InjectTIFFEXIF(mm, 0));
    EXPECT_EQ(Load(mm), bigEndian);
}

TEST_F(InjectTest, TiffPagesAreInsertedAndReplacedInFiles) {
    CCITTBuildTrees();
    const std::string path = Save("book.tif", TwoPageTiff());
    TRovodErIO io;
    // The width of 33 differs from the 20 and 21 of the existing pages, so the width alone tells
    // which page is read back.
    Picture(*io.GetIEBitmap(), 33, 7, 9);
    io.Params().SetTIFF_ImageIndex(1);
    io.Params().EXIF_HasEXIFData = true;
    io.Params().EXIF_Artist = "inserted";
    io.Params().TIFF_Compression = TIOTIFFCompression::ioTIFF_PACKBITS;
    // The result is the page count after the insertion: two pages plus one.
    EXPECT_EQ(io.InsertToFileTIFF(path), 3);
    Bytes file = Load(path);
    TIEBitmap b;
    TIOParamsVals p;
    bool aborted = false;
    ReadPage(file, 1, b, p, aborted);
    ASSERT_FALSE(aborted);
    EXPECT_EQ(b.GetWidth(), 33);
    EXPECT_EQ(p.EXIF_Artist, "inserted");
    if (!imaging_test::CommandOutput("command -v tiffinfo").empty()) {
        // A second reader counts the directories, so the chain of pages is not judged by the
        // library's own reader alone.
        EXPECT_EQ(imaging_test::CommandOutput("tiffinfo '" + path + "' 2>&1 | grep -c '^=== TIFF directory'"), "3\n");
    }
    if (HaveExiftool()) {
        EXPECT_EQ(Exiftool("-IFD1:Artist", path), "inserted\n");
    }

    // Replacing page 0 keeps the count.
    io.Params().SetTIFF_ImageIndex(0);
    Picture(*io.GetIEBitmap(), 44, 4, 1);
    // The Exif values and the compression set for the insertion still apply here; just the index
    // and the picture have changed.
    EXPECT_EQ(io.ReplaceFileTIFF(path), 3);
    file = Load(path);
    TIEBitmap first;
    TIOParamsVals q;
    ReadPage(file, 0, first, q, aborted);
    EXPECT_EQ(first.GetWidth(), 44);
    // The function is given an lvalue, which dereferencing the temporary pointer supplies; the
    // stream lives until the end of the full expression.
    EXPECT_EQ(GetTIFFImageCount(*std::make_unique<platform::TMemoryStream>(file)), 3);

    // Not a TIFF: nothing changes.
    const Bytes notTiff = {'G', 'I', 'F', '8', '9', 'a', 0, 0};
    const std::string other = Save("other.tif", notTiff);
    EXPECT_EQ(io.InsertToFileTIFF(other), 0);
    EXPECT_TRUE(io.GetAborting());
    EXPECT_EQ(Load(other), notTiff);
}
