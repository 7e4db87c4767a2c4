// HD Photo files are read only as far as their container's header declares: a sparse file that claims
// a gigabyte but declares a small picture costs kilobytes, in this process and in the decoder helper,
// and a header declaring more than the file holds, or more than a picture that size can take, is
// refused before anything is decoded.
#include "imaging/codecs/childprocess.h"
#include "imaging/codecs/hdphoto/iehdphoto.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iestreams.h"
#include "imaging/io/params/ioparams.h"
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

// Bytes File claims on disk: Bytes, then a hole up to Claimed.
void WriteSparse(const std::string& Path, const std::vector<uint8_t>& Bytes, int64_t Claimed) {
    std::ofstream(Path, std::ios::binary).write(reinterpret_cast<const char*>(Bytes.data()), std::streamsize(Bytes.size()));
    if (Claimed > 0) {
        ASSERT_EQ(::truncate(Path.c_str(), Claimed), 0);
    }
}

// Bytes read through system calls so far by this process and by the helpers it has waited for
// (the system adds a reaped child's reads to its parent's).
int64_t BytesReadByThisProcess() {
    std::ifstream io("/proc/self/io");
    std::string key;
    int64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return -1;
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
    TIEBitmap noise(600, 400, TIEPixelFormat::ie24RGB);
    uint32_t state = 12345;
    for (int32_t y = 0; y < 400; ++y) {
        uint8_t* row = noise.GetScanLine(y);
        for (int32_t i = 0; i < 600 * 3; ++i) row[i] = uint8_t((state = state * 1103515245u + 12345u) >> 24);
    }
    const std::vector<uint8_t> picture = LosslessHDPhoto(noise);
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
        const std::string path = fFolder + "declared.wdp";
        WriteSparse(path, bytes, c.Claimed);
        const TRead read = ReadFile(path);
        EXPECT_TRUE(read.Refused);
        EXPECT_LT(read.BytesRead, 256 << 10);
        // The helper refuses such a header itself, without reading what it declares.
        const auto [outcome, helperRead] = HeaderOverFile(path, c.Claimed > 0 ? c.Claimed : int64_t(bytes.size()));
        EXPECT_EQ(outcome, TIEChildOutcome::Failed);
        EXPECT_LT(helperRead, 256 << 10);
    }
}

} // namespace
