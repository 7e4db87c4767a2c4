// HD Photo files are read only as far as their container's header declares: a sparse file that claims
// a gigabyte but declares a small picture costs kilobytes, in this process and in the decoder helper,
// and a header declaring more than the file holds, or more than a picture that size can take, is
// refused before anything is decoded.
#include "imaging/codecs/childprocess.h"
#include "imaging/codecs/decoderhelper/hdpcontainer.h"
#include "imaging/codecs/hdphoto/iehdphoto.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iestreams.h"
#include "imaging/io/params/ioparams.h"
#include "bytesread.h"
#include "rastercodecs.h"
#include "tempfolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace imaging;
using namespace imaging_test;

namespace {

constexpr int64_t kClaimed = int64_t(1) << 30;  // the size the sparse files claim

std::vector<uint8_t> LosslessHDPhoto(TIEBitmap& Picture) {
    TIOParamsVals params;
    params.HDP_Lossless = true;
    platform::TMemoryStream s;
    TestProgress w;
    WriteHDPStream(s, Picture, params, w.rec);
    EXPECT_FALSE(w.aborting);
    return s.Data();
}

std::vector<uint8_t> SmallHDPhoto() {
    TIEBitmap picture(37, 21, TIEPixelFormat::ie24RGB);
    for (int32_t y = 0; y < 21; ++y)
        for (int32_t x = 0; x < 37; ++x) picture.SetPixels(x, y, TRGB{uint8_t(x * 6), uint8_t(y * 12), uint8_t(x ^ y)});
    return LosslessHDPhoto(picture);
}

// A picture no coding makes much smaller than its pixels.
std::vector<uint8_t> NoiseHDPhoto(int32_t Width, int32_t Height) {
    TIEBitmap noise(Width, Height, TIEPixelFormat::ie24RGB);
    uint32_t state = 12345;
    for (int32_t y = 0; y < Height; ++y) {
        uint8_t* row = noise.GetScanLine(y);
        for (int32_t i = 0; i < Width * 3; ++i) row[i] = uint8_t((state = state * 1103515245u + 12345u) >> 24);
    }
    return LosslessHDPhoto(noise);
}

// The value field of the first directory's entry Tag.
uint8_t* EntryValue(std::vector<uint8_t>& File, uint16_t Tag) {
    uint32_t ifd;
    std::memcpy(&ifd, File.data() + 4, 4);
    uint16_t n;
    std::memcpy(&n, File.data() + ifd, 2);
    for (uint16_t i = 0; i < n; ++i) {
        uint8_t* e = File.data() + ifd + 2 + 12 * i;
        if ((e[0] | e[1] << 8) == Tag) return e + 8;
    }
    ADD_FAILURE() << "no tag " << Tag;
    return File.data();
}

// The pixel size the image plane's code stream states (the encoder writes a short header, 16-bit
// sizes less one, for pictures of these sizes).
void SetCodedSize(std::vector<uint8_t>& File, uint32_t Width, uint32_t Height) {
    uint32_t plane;
    std::memcpy(&plane, EntryValue(File, 0xBCC0), 4);
    uint8_t* h = File.data() + plane;
    ASSERT_EQ(std::memcmp(h, "WMPHOTO", 8), 0);
    ASSERT_TRUE(h[10] & 0x80);
    h[12] = uint8_t((Width - 1) >> 8), h[13] = uint8_t(Width - 1);
    h[14] = uint8_t((Height - 1) >> 8), h[15] = uint8_t(Height - 1);
}

void SetEntry(std::vector<uint8_t>& File, uint16_t Tag, uint32_t Value) { std::memcpy(EntryValue(File, Tag), &Value, 4); }

// Bytes File claims on disk: Bytes, then a hole up to Claimed.
void WriteSparse(const std::string& Path, const std::vector<uint8_t>& Bytes, int64_t Claimed) {
    std::ofstream(Path, std::ios::binary).write(reinterpret_cast<const char*>(Bytes.data()), std::streamsize(Bytes.size()));
    if (Claimed > 0) {
        ASSERT_EQ(::truncate(Path.c_str(), Claimed), 0);
    }
}

// The header task run by the helper over the first Size bytes of the file: its outcome and the
// bytes the helper read (its reads count as this process's once it has been waited for).
std::pair<TIEChildOutcome, int64_t> HeaderOverFile(const std::string& Path, int64_t Size) {
    const int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    const TIEHelperInput whole(fd, 0, Size);
    ::close(fd);
    decoderhelper::TRequest request;
    request.Task = decoderhelper::TTask::HDPhotoHeader;
    decoderhelper::THDPhotoHeader header{};
    const int64_t before = BytesReadByThisProcess();
    const TIEChildOutcome outcome = IERunDecoderHelper(request, whole, &header, sizeof header, nullptr, 10000);
    return {outcome, BytesReadByThisProcess() - before};
}

struct TRead {
    bool Refused;
    int32_t Width;
    int64_t BytesRead;
};

TRead ReadFile(const std::string& Path) {
    TIEWideFileStream file(Path, IEfmOpenRead | IEfmShareDenyWrite);
    TIOParamsVals params;
    TIEBitmap b;
    TestProgress p;
    const int64_t before = BytesReadByThisProcess();
    ReadHDPStream(file, &b, params, p.rec);
    return {p.aborting, b.GetWidth(), BytesReadByThisProcess() - before};
}

// Bytes written to Path (claiming Claimed bytes when not 0) are refused with next to nothing read,
// by the reader and by the helper itself (given the whole file, it reads no more than the header).
void ExpectRefusedCheaply(const std::string& Path, const std::vector<uint8_t>& Bytes, int64_t Claimed) {
    WriteSparse(Path, Bytes, Claimed);
    const TRead read = ReadFile(Path);
    EXPECT_TRUE(read.Refused);
    EXPECT_LT(read.BytesRead, 256 << 10);
    const auto [outcome, helperRead] = HeaderOverFile(Path, Claimed > 0 ? Claimed : int64_t(Bytes.size()));
    EXPECT_EQ(outcome, TIEChildOutcome::Failed);
    EXPECT_LT(helperRead, 256 << 10);
}

// A stream of no file, counting what is read from it.
class TCountingStream : public platform::TStream {
public:
    explicit TCountingStream(platform::TStream& Source) : FSource(Source) {}
    int64_t Read(void* Buffer, int64_t Count) override {
        const int64_t n = FSource.Read(Buffer, Count);
        Total += n > 0 ? n : 0;
        return n;
    }
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Seek(int64_t Offset, platform::TSeekOrigin Origin) override { return FSource.Seek(Offset, Origin); }
    int64_t GetSize() override { return FSource.GetSize(); }
    int64_t Total = 0;

private:
    platform::TStream& FSource;
};

class HDPhotoBounds : public TempFolderTest {};

TEST_F(HDPhotoBounds, ASparseFileIsReadAsFarAsItsHeaderDeclares) {
    const std::string path = fFolder + "sparse.wdp";
    const std::vector<uint8_t> small = SmallHDPhoto();
    WriteSparse(path, small, kClaimed);

    const TRead read = ReadFile(path);
    EXPECT_FALSE(read.Refused);
    EXPECT_EQ(read.Width, 37);
    EXPECT_LT(read.BytesRead, 256 << 10);
    EXPECT_EQ(GetHDPImageCount(path), 1);

    // A stream that is no file: only the declared bytes are taken from it.
    TIEWideFileStream file(path, IEfmOpenRead | IEfmShareDenyWrite);
    TCountingStream counting(file);
    TIOParamsVals params;
    TIEBitmap b;
    TestProgress p;
    ReadHDPStream(counting, &b, params, p.rec);
    EXPECT_FALSE(p.aborting);
    EXPECT_EQ(b.GetWidth(), 37);
    EXPECT_LT(counting.Total, 2 * int64_t(small.size()) + (64 << 10));
    EXPECT_EQ(counting.GetPosition(), int64_t(small.size()));  // after the container, as far as declared

    // The helper bounds its own reading: given the whole gigabyte, it still reads what is declared.
    const auto [outcome, helperRead] = HeaderOverFile(path, kClaimed);
    EXPECT_EQ(outcome, TIEChildOutcome::Succeeded);
    EXPECT_LT(helperRead, 256 << 10);
}

// The parameter road reads a file through a buffered view: the helper still reads the file itself,
// so its bytes are read once (by the helper), not copied over to it first.
TEST_F(HDPhotoBounds, AFileBehindABufferedViewIsReadByTheHelperOnly) {
    const std::vector<uint8_t> picture = NoiseHDPhoto(600, 400);
    const int64_t size = int64_t(picture.size());
    ASSERT_GT(size, 500000);
    // The picture stands after other bytes: the view's positions count from the file's start, or
    // from where the view was made.
    constexpr int64_t kPrefix = 1000;
    std::vector<uint8_t> bytes(kPrefix, 0x55);
    bytes.insert(bytes.end(), picture.begin(), picture.end());
    const std::string path = fFolder + "noise.wdp";
    WriteSparse(path, bytes, 0);

    for (const bool relative : {false, true}) {
        SCOPED_TRACE(relative);
        TIEWideFileStream file(path, IEfmOpenRead | IEfmShareDenyWrite);
        file.SetPosition(kPrefix);
        TIEBufferedReadStream view(file, 8192, relative);
        TIOParamsVals params;
        TestProgress p;
        const int64_t before = BytesReadByThisProcess();
        ReadHDPStream(view, nullptr, params, p.rec);
        EXPECT_FALSE(p.aborting);
        EXPECT_EQ(params.Width, 600);
        EXPECT_LT(BytesReadByThisProcess() - before, size + size / 2);
    }
}

// Headers that declare what the file cannot hold are refused with next to nothing read.
TEST_F(HDPhotoBounds, DeclaredSizesBeyondReasonAreRefused) {
    struct TCase {
        const char* Name;
        uint16_t Tag;
        uint32_t Value;
        int64_t Claimed;  // 0: the file keeps its size
    };
    const TCase cases[] = {
        // An image plane of 768 MiB for 37 x 21 pixels, in a file that holds it (sparsely).
        {"plane beyond any coding", 0xBCC1, 768u << 20, kClaimed},
        // An image plane that ends beyond the file.
        {"plane beyond the file", 0xBCC1, 1u << 20, 0},
        {"plane offset beyond the file", 0xBCC0, 1u << 20, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<uint8_t> bytes = SmallHDPhoto();
        const uint32_t v = c.Value;
        std::memcpy(EntryValue(bytes, c.Tag), &v, 4);
        ExpectRefusedCheaply(fFolder + "declared.wdp", bytes, c.Claimed);
    }
}

} // namespace

namespace {

// The number of bytes the header check gives for Bytes, or -1 when it refuses them.
int64_t DeclaredEnd(const std::vector<uint8_t>& Bytes, uint64_t Available) {
    uint64_t end = 0;
    const auto readAt = [&](uint64_t At, void* Buffer, size_t Count) {
        if (At > Bytes.size() || Count > Bytes.size() - At) return false;
        std::memcpy(Buffer, Bytes.data() + At, Count);
        return true;
    };
    return decoderhelper::HDPDeclaredEnd(readAt, Available, end) ? int64_t(end) : -1;
}

// A directory entry whose value lies beyond the file, anywhere in the directories the check walks,
// is refused: the decoder would read it from bytes the file does not hold.
TEST(HDPhotoHeaderCheck, ValuesBeyondTheFileAreRefused) {
    std::vector<uint8_t> plain = SmallHDPhoto();
    // A text value and an Exif directory with a text of its own, after the picture.
    const uint32_t size = uint32_t(plain.size());
    const uint32_t exif = size, exifText = size + 18, text = size + 26;
    uint32_t ifd;
    std::memcpy(&ifd, plain.data() + 4, 4);
    // Two more entries in the first directory (which the encoder leaves room for only when asked):
    // rebuild it at the end with the description (0x010E) and the Exif pointer (0x8769) first.
    uint16_t n;
    std::memcpy(&n, plain.data() + ifd, 2);
    std::vector<uint8_t> entries(plain.begin() + ifd + 2, plain.begin() + ifd + 2 + 12 * n);
    const auto entry = [](uint16_t Tag, uint16_t Type, uint32_t Count, uint32_t Value) {
        std::vector<uint8_t> e(12);
        std::memcpy(e.data(), &Tag, 2), std::memcpy(e.data() + 2, &Type, 2);
        std::memcpy(e.data() + 4, &Count, 4), std::memcpy(e.data() + 8, &Value, 4);
        return e;
    };
    std::vector<uint8_t> file = plain;
    const auto append = [&](const std::vector<uint8_t>& b) { file.insert(file.end(), b.begin(), b.end()); };
    // The Exif directory: one text entry (16 bytes at exifText), no next directory.
    append({1, 0});
    append(entry(0x9003, 2, 8, exifText));
    append({0, 0, 0, 0});
    ASSERT_EQ(file.size(), exifText);
    append(std::vector<uint8_t>(8, 'x'));
    ASSERT_EQ(file.size(), text);
    append(std::vector<uint8_t>(16, 'y'));
    const uint32_t newIfd = uint32_t(file.size());
    const uint16_t count = uint16_t(n + 2);
    file.push_back(uint8_t(count)), file.push_back(uint8_t(count >> 8));
    append(entry(0x010E, 2, 16, text));
    append(entry(0x8769, 4, 1, exif));
    append(entries);
    append({0, 0, 0, 0});
    std::memcpy(file.data() + 4, &newIfd, 4);
    ASSERT_EQ(DeclaredEnd(file, file.size()), int64_t(file.size()));

    struct TCase {
        const char* Name;
        uint32_t At;  // where the word is written
        uint32_t Value;
        bool InLargerFile;  // a value a larger file holds (then it is taken, and counted)
    };
    const uint32_t entry0 = newIfd + 2, entry1 = newIfd + 14, exifEntry = exif + 2;
    const TCase cases[] = {
        {"text offset beyond the file", entry0 + 8, uint32_t(file.size()), true},
        {"text running beyond the file", entry0 + 4, uint32_t(file.size()) - text + 1, true},
        {"Exif text beyond the file", exifEntry + 8, uint32_t(file.size()) - 4, true},
        {"Exif directory beyond the file", entry1 + 8, uint32_t(file.size()) + 100, false},
        {"directory running beyond the file", 4, uint32_t(file.size()) - 10, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<uint8_t> damaged = file;
        std::memcpy(damaged.data() + c.At, &c.Value, 4);
        EXPECT_EQ(DeclaredEnd(damaged, damaged.size()), -1);
        damaged.resize(damaged.size() + 4096);
        if (c.InLargerFile) {
            EXPECT_GT(DeclaredEnd(damaged, damaged.size()), int64_t(file.size()));
        }
    }
}

// The decoder reads the first directory's texts into memory as it opens a file: a text larger than
// kHDPMaxDirectoryValue is refused (a 1 GiB description in a sparse file cost the helper 1 GB per
// step), a metadata block (XMP here) of that size is taken.
TEST(HDPhotoHeaderCheck, LargeTextsAreRefusedLargeMetadataBlocksTaken) {
    const std::vector<uint8_t> plain = SmallHDPhoto();
    uint32_t ifd;
    std::memcpy(&ifd, plain.data() + 4, 4);
    uint16_t n;
    std::memcpy(&n, plain.data() + ifd, 2);
    for (const uint16_t tag : {uint16_t(0x010E), uint16_t(0x02BC)}) {
        SCOPED_TRACE(tag);
        for (const uint32_t count : {uint32_t(decoderhelper::kHDPMaxDirectoryValue), uint32_t(decoderhelper::kHDPMaxDirectoryValue + 1)}) {
            // The directory again at the end, with the value first.
            std::vector<uint8_t> file = plain;
            const uint32_t newIfd = uint32_t(file.size()), value = newIfd + 2 + 12 * (n + 1) + 4;
            const uint16_t entries = uint16_t(n + 1), type = tag == 0x010E ? 2 : 1;
            file.insert(file.end(), {uint8_t(entries), uint8_t(entries >> 8)});
            uint8_t e[12];
            std::memcpy(e, &tag, 2), std::memcpy(e + 2, &type, 2), std::memcpy(e + 4, &count, 4), std::memcpy(e + 8, &value, 4);
            file.insert(file.end(), e, e + 12);
            file.insert(file.end(), plain.begin() + ifd + 2, plain.begin() + ifd + 2 + 12 * n);
            file.insert(file.end(), 4, 0);
            std::memcpy(file.data() + 4, &newIfd, 4);
            const uint64_t available = uint64_t(value) + count;
            const bool taken = tag == 0x02BC || count <= decoderhelper::kHDPMaxDirectoryValue;
            EXPECT_EQ(DeclaredEnd(file, available), taken ? int64_t(available) : -1) << count;
        }
    }
}

// The code stream states the picture's size in its own header. A directory claiming another size
// is refused before anything is decoded: a small picture claiming thousands of pixels a side could
// otherwise declare planes of hundreds of megabytes.
TEST_F(HDPhotoBounds, ADeclaredSizeOtherThanTheCodedOneIsRefused) {
    struct TCase {
        const char* Name;
        uint32_t Width, Height, Plane;
        int64_t Claimed;  // 0: the file keeps its size
    };
    const TCase cases[] = {
        {"3000 x 3300 with a 300 MiB plane", 3000, 3300, 300u << 20, 134 + (int64_t(300) << 20)},
        {"65535 x 65535 in 2 GiB", 65535, 65535, uint32_t((int64_t(1) << 31) - 134), int64_t(1) << 31},
        {"one pixel wider", 38, 21, 0, 0},
        {"one pixel lower", 37, 20, 0, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<uint8_t> bytes = SmallHDPhoto();
        uint32_t plane;
        std::memcpy(&plane, EntryValue(bytes, 0xBCC0), 4);
        ASSERT_EQ(plane, 134u);
        SetEntry(bytes, 0xBC80, c.Width);
        SetEntry(bytes, 0xBC81, c.Height);
        if (c.Plane != 0) SetEntry(bytes, 0xBCC1, c.Plane);
        EXPECT_EQ(DeclaredEnd(bytes, c.Claimed > 0 ? uint64_t(c.Claimed) : bytes.size()), -1);
        ExpectRefusedCheaply(fFolder + "claims.wdp", bytes, c.Claimed);
    }
}

// A code stream that states the large size too is read only as far as the decoder gets: the header
// from a few kilobytes, a picture too large for the library refused before any pixel is decoded,
// and the pixels of one it takes decoded from what their code holds (whatever they show), not from
// the whole plane.
TEST_F(HDPhotoBounds, APictureClaimingLargePlanesCostsWhatItCodes) {
    struct TCase {
        const char* Name;
        uint32_t Width, Height, Plane;
        int64_t Claimed;
        bool Refused;
    };
    const TCase cases[] = {
        {"65535 x 65535 in 2 GiB", 65535, 65535, uint32_t((int64_t(1) << 31) - 134), int64_t(1) << 31, true},
        {"3000 x 3300 with a 300 MiB plane", 3000, 3300, 300u << 20, 134 + (int64_t(300) << 20), false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<uint8_t> bytes = SmallHDPhoto();
        SetEntry(bytes, 0xBC80, c.Width);
        SetEntry(bytes, 0xBC81, c.Height);
        SetEntry(bytes, 0xBCC1, c.Plane);
        SetCodedSize(bytes, c.Width, c.Height);
        ASSERT_EQ(DeclaredEnd(bytes, uint64_t(c.Claimed)), c.Claimed);
        const std::string path = fFolder + "large.wdp";
        WriteSparse(path, bytes, c.Claimed);
        const auto [outcome, helperRead] = HeaderOverFile(path, c.Claimed);
        EXPECT_EQ(outcome, TIEChildOutcome::Succeeded);
        EXPECT_LT(helperRead, 256 << 10);
        const TRead read = ReadFile(path);
        EXPECT_EQ(read.Refused, c.Refused);
        EXPECT_EQ(read.Width, c.Refused ? 0 : int32_t(c.Width));
        EXPECT_LT(read.BytesRead, 16 << 20);
    }
}

// The helper reads the planes as the decoder asks for them: a picture whose plane is declared far
// larger than its code decodes as it does alone, and each step reads about what it decodes.
TEST_F(HDPhotoBounds, TheHelperReadsWhatTheDecoderAsksFor) {
    const std::vector<uint8_t> picture = NoiseHDPhoto(600, 400);
    const std::string plainPath = fFolder + "plain.wdp";
    WriteSparse(plainPath, picture, 0);
    std::vector<uint8_t> padded = picture;
    uint32_t plane;
    std::memcpy(&plane, EntryValue(padded, 0xBCC0), 4);
    const uint32_t declared = 8u << 20;  // within what a picture of this size may take
    SetEntry(padded, 0xBCC1, declared);
    const std::string paddedPath = fFolder + "padded.wdp";
    WriteSparse(paddedPath, padded, int64_t(plane) + declared);

    const auto pixels = [](const std::string& Path) {
        TIEWideFileStream file(Path, IEfmOpenRead | IEfmShareDenyWrite);
        TIOParamsVals params;
        TIEBitmap b;
        TestProgress p;
        ReadHDPStream(file, &b, params, p.rec);
        std::vector<uint8_t> all;
        for (int32_t y = 0; !p.aborting && y < b.GetHeight(); ++y)
            all.insert(all.end(), b.GetScanLine(y), b.GetScanLine(y) + b.GetWidth() * 3);
        return all;
    };
    const std::vector<uint8_t> plain = pixels(plainPath);
    ASSERT_EQ(plain.size(), size_t(600 * 400 * 3));
    EXPECT_EQ(pixels(paddedPath), plain);

    const TRead read = ReadFile(paddedPath);
    EXPECT_FALSE(read.Refused);
    EXPECT_LT(read.BytesRead, int64_t(picture.size()) * 3 / 2 + (256 << 10));
    const auto [outcome, helperRead] = HeaderOverFile(paddedPath, int64_t(plane) + declared);
    EXPECT_EQ(outcome, TIEChildOutcome::Succeeded);
    EXPECT_LT(helperRead, 64 << 10);
}

} // namespace
