/*
 * Tests the buffered reader, the buffered writer and the file stream with mode flags. The reader
 * is compared with known data across seeks, reads past the end and different buffer sizes, and
 * must leave its source just behind the last byte consumed. The writer holds bytes back until its
 * buffer fills, it is flushed, it seeks or it is destroyed, so write errors can surface later than
 * the write that caused them. The file stream tests depend on each block closing the file before
 * the next one opens it.
 */
#include "imaging/container/iestreams.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <numeric>
#include <random>
#include <unistd.h>

#include "platform/rtl/exception.h"
#include "tempfolder.h"

using namespace imaging;
using platform::TSeekOrigin;

namespace {
// Each byte equals its own offset modulo 256, so a value read back tells where it came from.
std::vector<uint8_t> Bytes(size_t n) {
    std::vector<uint8_t> v(n);
    std::iota(v.begin(), v.end(), uint8_t{0});
    return v;
}

} // namespace

TEST(BufferedReadStream, ReadingPastTheEnd) {
    platform::TMemoryStream source(Bytes(10));
    // The buffer of 4 is smaller than the request of 16, so one read has to refill it several
    // times.
    TIEBufferedReadStream reader(source, 4);
    uint8_t buffer[16] = {};
    EXPECT_EQ(reader.Read(buffer, 16), 10);
    // Asking for more than is left raises this flag; it stays up on further failing reads and the
    // seek below takes it down.
    EXPECT_TRUE(reader.OverPosition());
    EXPECT_EQ(buffer[9], 9);
    EXPECT_EQ(reader.Read(buffer, 1), 0);
    EXPECT_TRUE(reader.OverPosition());

    EXPECT_EQ(reader.Seek(2, TSeekOrigin::soBeginning), 2);
    EXPECT_FALSE(reader.OverPosition());
    EXPECT_EQ(reader.Read(buffer, 1), 1);
    EXPECT_EQ(buffer[0], 2);
    EXPECT_FALSE(reader.OverPosition());
    // The reader refuses writes with an exception instead of returning 0.
    EXPECT_THROW(reader.Write(buffer, 1), platform::Exception);
}

TEST(BufferedReadStream, SeekingFromTheEndAndRelativeStart) {
    platform::TMemoryStream source(Bytes(200));
    source.SetPosition(100);
    {
        // The third argument makes the source's current position, 100, the reader's position 0.
        TIEBufferedReadStream reader(source, 16, true);
        EXPECT_EQ(reader.GetPosition(), 0);
        uint8_t b = 0;
        EXPECT_EQ(reader.Read(&b, 1), 1);
        EXPECT_EQ(b, 100);
        EXPECT_EQ(reader.Seek(0, TSeekOrigin::soBeginning), 0);

        EXPECT_EQ(reader.Seek(0, TSeekOrigin::soEnd), 100);  // the size minus the relative start
        EXPECT_TRUE(reader.OverPosition());
        // Counted from the end of the source: 200 - 26 = 174 there, which is 74 after taking off
        // the relative start of 100.
        EXPECT_EQ(reader.Seek(-26, TSeekOrigin::soEnd), 74);
        EXPECT_FALSE(reader.OverPosition());
        EXPECT_EQ(reader.Read(&b, 1), 1);
        EXPECT_EQ(b, 174);
        // Positions may be negative with a relative start: -100 is byte 0 of the source, as the
        // next read confirms.
        EXPECT_EQ(reader.Seek(-1000, TSeekOrigin::soCurrent), -100);  // clamped to the source's start
        EXPECT_EQ(reader.Read(&b, 1), 1);
        EXPECT_EQ(b, 0);
        EXPECT_EQ(reader.Seek(50, TSeekOrigin::soBeginning), 50);
        uint8_t three[3];
        // Position 50 is byte 150 of the source, and three bytes on is 153. The source is checked
        // after the closing brace, because the reader has to be destroyed first to hand the
        // position back.
        EXPECT_EQ(reader.Read(three, 3), 3);
    }
    // The source continues after the last byte consumed, not after the last byte buffered.
    EXPECT_EQ(source.GetPosition(), 153);
}

TEST(BufferedReadStream, AgreesWithItsSourceUnderRandomAccess) {
    const std::vector<uint8_t> data = [] {
        std::vector<uint8_t> d(5000);
        std::mt19937 r(1);
        for (auto& b : d) b = static_cast<uint8_t>(r());
        return d;
    }();
    // The sizes run from a single byte to more than the 5000 bytes of data, so both constant
    // refilling and one load for everything are covered.
    for (int32_t bufferSize : {1, 7, 64, 4096, 10000}) {
        platform::TMemoryStream source(data);
        TIEBufferedReadStream reader(source, bufferSize);
        std::mt19937 r(bufferSize);
        int64_t expected = 0;
        for (int step = 0; step < 300; ++step) {
            if (r() % 3 == 0) {
                // Targets reach 5199, beyond the data, so some seeks overshoot; the reader is
                // expected to stop at 5000, as the line after the seek models.
                expected = static_cast<int64_t>(r() % 5200);
                reader.Seek(expected, TSeekOrigin::soBeginning);
                expected = std::min<int64_t>(expected, 5000);
            }
            const auto count = static_cast<int64_t>(r() % 300);
            // The extra element keeps data() pointing at real storage when count is 0.
            std::vector<uint8_t> got(static_cast<size_t>(count) + 1);
            const int64_t n = reader.Read(got.data(), count);
            const int64_t want = std::min<int64_t>(count, 5000 - expected);
            // A mismatch stops the test, since the position tracked in expected would be wrong for
            // the steps that follow.
            ASSERT_EQ(n, want) << "buffer " << bufferSize << " step " << step;
            ASSERT_TRUE(std::equal(got.begin(), got.begin() + n, data.begin() + expected)) << "buffer " << bufferSize;
            // Reading exactly up to the end does not count as going past it; only a request for
            // more than remains does.
            EXPECT_EQ(reader.OverPosition(), count > 5000 - expected);
            expected += n;
        }
    }
}

TEST(BufferedReadStream, SourceShorterThanItsSize) {
    // A source whose size promises more than it delivers must not hand out stale buffer bytes.
    class Liar : public platform::TStream {
    public:
        int64_t Read(void* buffer, int64_t count) override { return fData.Read(buffer, count); }
        int64_t Write(const void*, int64_t) override { return 0; }
        int64_t Seek(int64_t offset, TSeekOrigin origin) override { return fData.Seek(offset, origin); }
        // Claims 100 bytes while fData holds 10, so the reader meets an end that the size did not
        // announce.
        int64_t GetSize() override { return 100; }

    private:
        platform::TMemoryStream fData{Bytes(10)};
    };
    Liar source;
    TIEBufferedReadStream reader(source, 64);
    std::vector<uint8_t> buffer(100, 0xEE);
    EXPECT_EQ(reader.Read(buffer.data(), 100), 10);
    EXPECT_TRUE(reader.OverPosition());
    // Index 10 is the first byte beyond the real data; it must still hold the filler, untouched by
    // the read.
    EXPECT_EQ(buffer[10], 0xEE);
}

TEST(BufferedWriteStream, WritesThroughInOrder) {
    platform::TMemoryStream target;
    {
        // With a buffer of 5, the 23 bytes written below make four full buffers, or 20 bytes, and
        // leave 3 waiting.
        TIEBufferedWriteStream writer(target, 5);
        const auto data = Bytes(23);
        EXPECT_EQ(writer.Write(data.data(), 3), 3);
        EXPECT_EQ(writer.Write(data.data() + 3, 20), 20);
        EXPECT_EQ(target.GetSize(), 20);  // four full buffers went out, three bytes wait
        EXPECT_EQ(writer.GetPosition(), 23);  // seeking flushes first
        EXPECT_EQ(writer.Seek(1, TSeekOrigin::soBeginning), 1);
        const uint8_t x = 0xAA;
        // This byte is still buffered when the scope ends, so it reaches the target only if
        // destroying the writer flushes it.
        writer.Write(&x, 1);
        uint8_t b;
        EXPECT_THROW(writer.Read(&b, 1), platform::Exception);
    }
    auto expected = Bytes(23);
    expected[1] = 0xAA;
    EXPECT_EQ(target.Data(), expected);
}

TEST(BufferedWriteStream, FullDiskIsReported) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    platform::TFileStream full("/dev/full", platform::TFileMode::fmOpenWrite);
    const auto data = Bytes(100);
    {
        TIEBufferedWriteStream writer(full, 64);
        // 100 bytes do not fit into a buffer of 64, so the device is written to, and fails, within
        // this call.
        EXPECT_THROW(writer.Write(data.data(), 100), platform::EWriteError);  // the first buffer fills
    }
    {
        TIEBufferedWriteStream writer(full, 4096);
        EXPECT_EQ(writer.Write(data.data(), 10), 10);  // still in the buffer
        EXPECT_THROW(writer.Flush(), platform::EWriteError);
    }
    TIEBufferedWriteStream writer(full, 4096);
    writer.Write(data.data(), 10);
    // Even a seek that moves nowhere flushes first, so it can throw because of an earlier write.
    EXPECT_THROW(writer.Seek(0, TSeekOrigin::soCurrent), platform::EWriteError);
}

class WideFileStream : public TempFolderTest {};

TEST_F(WideFileStream, CreatesOpensAndReportsFailures) {
    // The name contains a two-byte UTF-8 character, to cover names beyond ASCII.
    const std::string name = fFolder + "p\xC3\xA4ge.bin";
    {
        TIEWideFileStream out(name, IEfmCreate);
        EXPECT_EQ(out.GetFileName(), name);
        out.WriteBuffer("abc", 3);
    }
    {
        TIEWideFileStream in(name, IEfmOpenRead | IEfmShareDenyWrite);
        char buffer[4] = {};
        in.ReadBuffer(buffer, 3);
        EXPECT_STREQ(buffer, "abc");
        // A write on a read-only file reports 0 bytes and does not throw.
        EXPECT_EQ(in.Write("x", 1), 0);  // opened for reading only
    }
    {
        TIEWideFileStream both(name, IEfmOpenReadWrite);
        both.Seek(0, TSeekOrigin::soEnd);
        both.WriteBuffer("d", 1);
        EXPECT_EQ(both.GetSize(), 4);
    }
    {
        TIEWideFileStream again(name, IEfmCreate);  // replaces the old contents
        EXPECT_EQ(again.GetSize(), 0);
    }

    const std::string missing = fFolder + "missing.bin";
    try {
        TIEWideFileStream in(missing, IEfmOpenRead);
        FAIL() << "opened a missing file";
    } catch (const platform::EFOpenError& e) {
        // rfind with start 0 tests only for a prefix; what follows it in the message is left open.
        EXPECT_EQ(e.Message().rfind("Cannot open file \"" + missing + "\". ", 0), 0u) << e.Message();
    }
    EXPECT_THROW(TIEWideFileStream(fFolder + "nodir/x.bin", IEfmCreate), platform::EFCreateError);
    // The file exists at this point, so the error can come only from the mode value.
    for (uint16_t badMode : {uint16_t{3}, uint16_t{0x50}, uint16_t{0x0F}})
        EXPECT_THROW(TIEWideFileStream(name, badMode), platform::EFOpenError) << badMode;

    // A relative name is reported fully expanded.
    const auto cwd = std::filesystem::current_path();
    // The working directory belongs to the whole process, so it must be put back before the test
    // ends. For that reason the block below uses ADD_FAILURE: FAIL would return at once and skip
    // the restoring line.
    std::filesystem::current_path(fFolder);
    try {
        TIEWideFileStream in("missing.bin", IEfmOpenRead);
        ADD_FAILURE() << "opened a missing file";
    } catch (const platform::EFOpenError& e) {
        EXPECT_NE(e.Message().find(std::filesystem::path(missing).lexically_normal().string()), std::string::npos) << e.Message();
    }
    std::filesystem::current_path(cwd);
}
