// The CIFF heap of CRW files: the header check (byte order and signature), the records read into
// the parameters, the embedded JPEG images, and the walk's limits on crafted heaps.
#include "imaging/codecs/camraw/crwheap.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/ielibrary.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ieio.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/streams.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <sstream>
#include <string>
#include <vector>

using namespace imaging;

namespace {

// One directory entry for TCIFFBuilder::Heap. With bit 14 of Tag set, Data goes into the directory
// entry itself; otherwise it goes into the heap's data area and the entry holds its length and
// offset.
struct TEntry {
    uint16_t Tag;
    std::string Data;  // 8 bytes for an entry holding its data (tag bit 14)
};

// Builds CIFF bytes from the inside out: a finished Heap string can be the Data of an entry in an
// outer heap, and File puts the header before the outermost one. One builder writes every number
// in the byte order it was constructed with.
class TCIFFBuilder {
public:
    explicit TCIFFBuilder(bool BigEndian) : fBig(BigEndian) {}
    // Low byte first, reversed for big-endian; bits above 16 are dropped.
    std::string U16(uint32_t v) const {
        std::string s{char(v & 0xFF), char((v >> 8) & 0xFF)};
        return fBig ? std::string(s.rbegin(), s.rend()) : s;
    }
    // The order of the halves matters as well as that of their bytes: 26 becomes 1A 00 00 00 in
    // little-endian and 00 00 00 1A in big-endian.
    std::string U32(uint32_t v) const { return fBig ? U16(v >> 16) + U16(v & 0xFFFF) : U16(v & 0xFFFF) + U16(v >> 16); }
    // A heap: the data of its entries, then its directory, then the directory's offset.
    std::string Heap(const std::vector<TEntry>& Entries) const {
        std::string data, dir = U16(static_cast<uint32_t>(Entries.size()));
        for (const TEntry& e : Entries) {
            // Such an entry is the tag plus 8 bytes of data, 10 bytes like the others. Shorter
            // Data would shift every entry after it, as nothing pads it here.
            if (e.Tag & 0x4000) {
                dir += U16(e.Tag) + e.Data.substr(0, 8);
            } else {
                // The offset is taken before the data is appended, so it counts from the start of
                // this heap, not of the file. That is why a heap can be nested without rewriting
                // its offsets.
                dir += U16(e.Tag) + U32(static_cast<uint32_t>(e.Data.size())) + U32(static_cast<uint32_t>(data.size()));
                data += e.Data;
            }
        }
        return data + dir + U32(static_cast<uint32_t>(data.size()));
    }
    // Order replaces only the two marker letters; the header's number keeps the builder's own byte
    // order. The header is 2 + 4 + 8 = 14 bytes, zero-filled to the 26 it declares, and the root
    // heap runs to the end of the file.
    std::string File(const std::string& Root, const char* Order = nullptr, const char* Signature = "HEAPCCDR") const {
        std::string order = Order != nullptr ? Order : (fBig ? "MM" : "II");
        std::string header = order + U32(26) + Signature;
        header.resize(26, '\0');
        return header + Root;
    }

private:
    bool fBig;
};

// Only the dimensions matter to the tests, which tell the embedded images apart by width; no pixel
// is set.
std::string JpegOf(int Width, int Height) {
    TRovodErIO io;
    io.GetIEBitmap()->Allocate(Width, Height, TIEPixelFormat::ie24RGB);
    platform::TMemoryStream out;
    io.SaveToStream(out, ieftJPEG);
    std::string s(static_cast<size_t>(out.GetSize()), '\0');
    // Saving leaves the position after the last byte written, so the stream is rewound before it
    // is read back.
    out.SetPosition(0);
    out.Read(s.data(), out.GetSize());
    return s;
}

platform::TMemoryStream StreamOf(const std::string& s) { return platform::TMemoryStream(std::vector<uint8_t>(s.begin(), s.end())); }

class CRWHeapTest : public ::testing::Test {
protected:
    void SetUp() override { IELibraryStartup(); }
    void TearDown() override { IELibraryShutdown(); }
};

TEST_F(CRWHeapTest, RecordsReachTheParametersInBothByteOrders) {
    for (bool big : {false, true}) {
        TCIFFBuilder b(big);
        const std::string sizes = b.U32(3072) + b.U32(2048);
        // The explicit lengths keep the NULs inside the strings: "Canon", NUL, "Canon EOS", NUL is
        // 5 + 1 + 9 + 1 = 16 bytes, make and model in one record.
        const std::string sub = b.Heap({{0x080A, std::string("Canon\0Canon EOS\0", 16)},
                                        {0x080B, std::string("Firmware 1.1\0", 13)},
                                        {0x102D, b.U16(7) + b.U16(8) + b.U16(9)},
                                        {0x2007, JpegOf(16, 16)},
                                        {0x2008, JpegOf(8, 8)}});
        // The description must stop at its NUL and leave "junk" out. The two 32-bit sizes fill
        // exactly the 8 bytes that an entry can hold itself.
        const std::string root = b.Heap({{0x0805, std::string("A picture\0junk", 14)},
                                         {0x300A, sub},
                                         {0x1810 | 0x4000, sizes}});
        auto stream = StreamOf(b.File(root));
        // Fresh parameters for each byte order, so values from the first pass can't satisfy the
        // second.
        TIOParamsVals p;
        ReadCRWEXIF(stream, p);
        EXPECT_EQ(p.EXIF_ImageDescription, "A picture") << big;
        EXPECT_EQ(p.EXIF_Make, "Canon");
        EXPECT_EQ(p.EXIF_Model, "Canon EOS");
        EXPECT_EQ(p.EXIF_Software, "Firmware 1.1");
        EXPECT_EQ(p.EXIF_ExifImageWidth(), 3072);
        EXPECT_EQ(p.EXIF_ExifImageHeight(), 2048);
        ASSERT_TRUE(p.EXIF_Bitmap);
        EXPECT_EQ(p.EXIF_Bitmap->GetWidth(), 8);  // the smaller JPEG
        // Index 2 is the last of the three 16-bit values 7, 8, 9.
        EXPECT_EQ(p.EXIF_MakerNote.GetIntegerIndexed(1, 2), 9);

        TIEBitmap largest;
        // Reads the same stream again, without a rewind here, and must choose the 16-pixel image
        // where the parameters took the 8-pixel one.
        ASSERT_TRUE(ReadCRWEmbeddedJpeg(largest, stream));
        EXPECT_EQ(largest.GetWidth(), 16);
    }
}

// The component's loader of the largest embedded JPEG: the picture and type 20, and a failure (not an
// empty picture reported as loaded) for a file without one; an empty name does nothing at all.
TEST_F(CRWHeapTest, TheComponentLoadsTheLargestJpegOrFails) {
    TCIFFBuilder b(false);
    // The process id keeps test runs going on at the same time out of each other's directory.
    const std::string dir = std::filesystem::temp_directory_path() / ("glimmer_crw_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string with = dir + "/with.crw", without = dir + "/without.crw";
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is loaded.
    std::ofstream(with, std::ios::binary) << b.File(b.Heap({{0x2007, JpegOf(24, 12)}, {0x2008, JpegOf(8, 4)}}));
    std::ofstream(without, std::ios::binary) << b.File(b.Heap({{0x080B, std::string("fw\0", 3)}}));
    TRovodErIO io;
    int finished = 0;
    io.OnFinishWork = [&](void*) { ++finished; };
    ASSERT_TRUE(io.LoadJpegFromFileCRW(with));
    EXPECT_EQ(io.GetIEBitmap()->GetWidth(), 24);
    EXPECT_EQ(io.Params().FileType, ieftRAW);
    EXPECT_EQ(io.Params().FileName, with);
    EXPECT_FALSE(io.LoadJpegFromFileCRW(without));
    EXPECT_TRUE(io.GetAborting());
    // The finish event fires once for the load that succeeded and once for the one that failed.
    EXPECT_EQ(finished, 2);
    // Cleared so that the check after the empty name shows that call leaves the flag alone; the
    // count staying at 2 shows it fires no event either.
    io.SetAborting(false);
    EXPECT_FALSE(io.LoadJpegFromFileCRW(""));
    EXPECT_FALSE(io.GetAborting());
    EXPECT_EQ(finished, 2);
    EXPECT_THROW(io.LoadJpegFromFileCRW(dir + "/missing.crw"), platform::EFOpenError);
    std::filesystem::remove_all(dir);
}

// Both the byte order and the signature must be right.
TEST_F(CRWHeapTest, OnlyFilesWithByteOrderAndSignatureAreWalked) {
    TCIFFBuilder b(false);
    const std::string root = b.Heap({{0x080B, std::string("fw\0", 3)}});
    for (const auto& [order, signature, walked] :
         {std::tuple{"II", "HEAPCCDR", true}, std::tuple{"II", "HEAPJUNK", false}, std::tuple{"XX", "HEAPCCDR", false}}) {
        auto stream = StreamOf(b.File(root, order, signature));
        TIOParamsVals p;
        ReadCRWEXIF(stream, p);
        // The software text arrives exactly when the heap was walked, so a rejected header must
        // leave it unset.
        EXPECT_EQ(p.EXIF_Software == "fw", walked) << order << signature;
        EXPECT_EQ(IEIsCIFF(stream), walked);
    }
}

// A heap that names itself as its sub-heap, and sub-heaps nested far deeper than any camera does.
TEST_F(CRWHeapTest, CyclesAndDeepNestingEndTheWalk) {
    TCIFFBuilder b(false);
    // The root's sub-heap entry is pointed at offset 0 with the root's own length: the root again.
    std::string self = b.Heap({{0x0805, "x"}, {0x300A, std::string(40, '\0')}});
    // Finds the directory from the end: 4 bytes of offset, and before them a 2-byte count and two
    // 10-byte entries. Here the heap is 41 + 22 + 4 = 67 bytes, so the directory starts at 41.
    const size_t dir = self.size() - 4 - (2 + 2 * 10);
    const std::string entry = b.U16(0x300A) + b.U32(static_cast<uint32_t>(self.size())) + b.U32(0);
    // Skips the count and the first entry to overwrite the second, at 41 + 2 + 10 = 53. The
    // replacement has the same length, so the heap's size, which the entry itself names, stays
    // true.
    self.replace(dir + 2 + 10, 10, entry);
    int visits = 0;
    auto cyclic = StreamOf(b.File(self));
    EXPECT_TRUE(IEWalkCIFF(cyclic, 0, [&](const TIECIFFRecord&) { ++visits; }));
    // Only the 0x0805 record is reported, and once: the root isn't walked again as its own
    // sub-heap, and the sub-heap entry isn't passed to the callback.
    EXPECT_EQ(visits, 1);

    std::string heap = b.Heap({{0x1810 | 0x4000, std::string(8, '\0')}});
    // Each round wraps the heap in another, giving 41 levels with one plain record apiece, so the
    // visits count the levels reached.
    for (int i = 0; i < 40; ++i) heap = b.Heap({{0x1810 | 0x4000, std::string(8, '\0')}, {0x300A, heap}});
    visits = 0;
    auto deep = StreamOf(b.File(heap));
    IEWalkCIFF(deep, 0, [&](const TIECIFFRecord&) { ++visits; });
    // The root is depth 0, so depths 0 to IECIFFMaxDepth give one record each.
    EXPECT_EQ(visits, IECIFFMaxDepth + 1);
}

TEST_F(CRWHeapTest, ARecordBeyondTheEndEndsItsDirectory) {
    TCIFFBuilder b(false);
    std::string root = b.Heap({{0x0805, "a"}, {0x080B, "b"}, {0x080A, "c"}});
    // The second entry's offset points far beyond the file.
    const size_t dir = root.size() - 4 - (2 + 3 * 10);
    // Past the count and the first entry, then 6 bytes into the second, over its tag and length,
    // lies its offset: 3 + 2 + 10 + 6 = 21.
    root.replace(dir + 2 + 10 + 6, 4, b.U32(0x7FFFFFF0));
    std::vector<uint16_t> seen;
    auto stream = StreamOf(b.File(root));
    IEWalkCIFF(stream, 0, [&](const TIECIFFRecord& r) { seen.push_back(r.Tag); });
    // The third entry is intact but still not reported: the bad one ends the directory instead of
    // being skipped.
    EXPECT_EQ(seen, std::vector<uint16_t>{0x0805});
}

TEST_F(CRWHeapTest, CorpusCRWFile) {
    const std::filesystem::path file = std::filesystem::path(GLIMMER_CORPUS_DIR) / "metadata-samples" / "CanonRaw.crw";
    // An empty corpus path is tested as well, since the joined path would then be relative to the
    // working directory.
    if (std::string(GLIMMER_CORPUS_DIR).empty() || !std::filesystem::exists(file)) GTEST_SKIP() << "no corpus";
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    auto stream = StreamOf(bytes.str());
    TIOParamsVals p;
    ReadCRWEXIF(stream, p);
    EXPECT_EQ(p.EXIF_Make, "Canon");
    EXPECT_EQ(p.EXIF_Model, "Canon EOS DIGITAL REBEL");
    EXPECT_EQ(p.EXIF_ExifImageWidth(), 3072);
}

} // namespace
