// The read window and the gathering write stream in front of a stream.
#include "metadata/streamwindow.h"

#include "platform/rtl/exception.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace metadata {
namespace {

std::vector<uint8_t> Numbered(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    return bytes;
}

std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, size_t at, size_t count) {
    return {bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + count)};
}

// Reads across the window's edge, larger than the window, back before it and up to the end give the
// stream's bytes; a read the stream ends inside fails, also right after a window that held more.
TEST(StreamReadWindow, GivesTheStreamsBytesWhereverTheWindowStands) {
    const std::vector<uint8_t> data = Numbered(1000);
    platform::TMemoryStream stream(data);
    TStreamReadWindow window(stream, 64);
    const struct {
        int64_t at, count;
    } reads[] = {{8, 2}, {10, 12}, {60, 12}, {70, 6}, {72, 4}, {0, 64}, {63, 2}, {100, 200},
                 {5, 1}, {64, 1}, {990, 10}, {980, 12}, {999, 1}, {936, 64}};
    for (const auto& r : reads) {
        SCOPED_TRACE(r.at);
        std::vector<uint8_t> got(static_cast<size_t>(r.count));
        ASSERT_TRUE(window.TryRead(r.at, got.data(), r.count));
        EXPECT_EQ(got, Slice(data, static_cast<size_t>(r.at), static_cast<size_t>(r.count)));
    }
    uint8_t four[4];
    EXPECT_FALSE(window.TryRead(998, four, 4));  // the stream ends at 1000
    EXPECT_FALSE(window.TryRead(1000, four, 1));
    EXPECT_FALSE(window.TryRead(-1, four, 1));
    EXPECT_THROW(window.Read(997, four, 4), platform::EReadError);
    ASSERT_TRUE(window.TryRead(996, four, 4));
    EXPECT_EQ(std::vector<uint8_t>(four, four + 4), Slice(data, 996, 4));
    std::vector<uint8_t> big(200);
    EXPECT_FALSE(window.TryRead(900, big.data(), 200));
}

// Writes here and there, over each other, across runs and larger than a run end up as if written to
// the target directly, once flushed.
TEST(GatheringWriteStream, EndsUpAsWritingDirectly) {
    platform::TMemoryStream direct, target;
    {
        TGatheringWriteStream gathered(target, 16);
        uint32_t seed = 1;
        auto next = [&](uint32_t below) {
            seed = seed * 1103515245 + 12345;
            return (seed >> 8) % below;
        };
        for (int step = 0; step < 2000; ++step) {
            // mostly writes that continue the last one, now and then a jump back or ahead
            const int64_t at = next(5) == 0 ? next(600) : direct.GetPosition();
            const std::vector<uint8_t> bytes = Numbered(next(5) == 0 ? 10 + next(40) : 1 + next(8));
            direct.SetPosition(at);
            direct.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
            gathered.SetPosition(at);
            gathered.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
            ASSERT_EQ(gathered.GetPosition(), direct.GetPosition());
            ASSERT_EQ(gathered.GetSize(), direct.GetSize());
        }
        gathered.Flush();
        EXPECT_EQ(target.GetPosition(), direct.GetPosition());
    }
    EXPECT_EQ(target.Data(), direct.Data());
}

// What a stream freed without Flush held never reaches the target (a writer that failed halfway).
TEST(GatheringWriteStream, DropsWhatItHoldsWithoutFlush) {
    platform::TMemoryStream target;
    {
        TGatheringWriteStream gathered(target, 16);
        gathered.WriteBuffer("abc", 3);
    }
    EXPECT_EQ(target.GetSize(), 0);
}

} // namespace
} // namespace metadata
