/*
 * Exercises helpers that read integers, search, copy, pad and write text on streams, mostly over
 * in-memory streams. Failures reach the caller in two ways, and both are checked: the checked
 * write and the padding set an abort flag that stays set, while copying and writing lines throw a
 * write error. A stream that accepts no bytes, and the full device where the system has one,
 * provoke these failures. Many checks depend on the position left by the call before.
 */
#include "imaging/container/iestreamroutines.h"

#include <gtest/gtest.h>

#include <numeric>
#include <unistd.h>

#include "imaging/container/iehashstream.h"
#include "platform/rtl/exception.h"

using namespace imaging;

namespace {
// The bytes are copied into the stream. A literal passed here ends at its first zero byte, so test
// data must not contain one.
platform::TMemoryStream MemoryOf(std::string_view text) { return platform::TMemoryStream(std::vector<uint8_t>(text.begin(), text.end())); }

// A stream that takes nothing, like a full disk.
class RefusingStream : public platform::TMemoryStream {
public:
    // Returns 0 instead of throwing, so the helpers under test have to notice the short count
    // themselves.
    int64_t Write(const void*, int64_t) override { return 0; }
};
} // namespace

TEST(StreamRoutines, ValuesInEitherByteOrder) {
    auto s = MemoryOf("\x01\x02\x03\x04\x05\x06\x07\x08");
    EXPECT_EQ(IEReadWord(s, false), 0x0201);
    // Reads on from position 2, so it sees the bytes 3 and 4 and also proves that the first read
    // consumed exactly two.
    EXPECT_EQ(IEReadWord(s, true), 0x0304);
    s.SetPosition(0);
    EXPECT_EQ(IEReadDWord(s, false), 0x04030201u);
    EXPECT_EQ(IEReadDWord(s, true), 0x05060708u);
    s.SetPosition(0);
    EXPECT_EQ(IEReadInt64(s, true), 0x0102030405060708ull);
    s.SetPosition(0);
    EXPECT_EQ(IEReadInt64(s, false), 0x0807060504030201ull);

    // A short read gives 0, never leftovers.
    for (bool bigEndian : {false, true}) {
        // One byte too few, all of them 0xFF, so that any part of an incomplete read leaking into
        // the result would make it nonzero.
        auto shortStream = MemoryOf("\xFF\xFF\xFF");
        EXPECT_EQ(IEReadDWord(shortStream, bigEndian), 0u);
        auto one = MemoryOf("\xFF");
        EXPECT_EQ(IEReadWord(one, bigEndian), 0);
        auto seven = MemoryOf("\xFF\xFF\xFF\xFF\xFF\xFF\xFF");
        EXPECT_EQ(IEReadInt64(seven, bigEndian), 0u);
    }
}

TEST(StreamRoutines, SearchFindsEveryMatch) {
    struct Case {
        std::string_view data, pattern;
        int64_t start, limit, found;
    };
    const Case cases[] = {
        {"aaab", "aab", 0, 100, 1},  // overlaps a failed partial match
        {"abababc", "ababc", 0, 100, 2},
        {"xx%%EOF", "%%EOF", 0, 100, 2},
        {"abc", "abc", 0, 100, 0},
        {"abc", "abd", 0, 100, -1},
        {"abcabc", "abc", 1, 100, 3},  // from the stream's position
        {"xxabc", "abc", 0, 2, -1},    // starts at Limit: not looked for
        {"xxabc", "abc", 0, 3, 2},     // starts before Limit and runs past it
        {"ab", "abc", 0, 100, -1},     // the stream ends inside a partial match
        {"abc", "", 0, 100, -1},
    };
    for (const auto& c : cases) {
        auto s = MemoryOf(c.data);
        s.SetPosition(c.start);
        // The result is an absolute position, even when the search starts later: from position 1
        // in "abcabc" the match is reported at 3, not 2.
        EXPECT_EQ(IEStreamSearch(s, c.pattern, c.limit), c.found) << c.data << " / " << c.pattern;
        if (c.found >= 0) {
            // After a match the stream stands just behind the pattern: found at 2 with five
            // characters, it is at 7.
            EXPECT_EQ(s.GetPosition(), c.found + static_cast<int64_t>(c.pattern.size()));
        }
    }
}

TEST(StreamRoutines, CopyHonoursCountAndWhatTheSourceHolds) {
    auto source = MemoryOf("0123456789");
    // Moved off the start so that a count of 0 must rewind the source to copy all ten bytes.
    source.SetPosition(7);
    platform::TMemoryStream dest;
    EXPECT_EQ(IEStreamCopy(dest, source, 0), 10);  // everything, from the beginning
    EXPECT_EQ(dest.GetSize(), 10);

    source.SetPosition(7);
    platform::TMemoryStream part;
    EXPECT_EQ(IEStreamCopy(part, source, 100), 3);  // limited to what follows the position
    EXPECT_EQ(part.Data(), (std::vector<uint8_t>{'7', '8', '9'}));

    std::vector<uint8_t> big(500000);
    // The uint8_t counter wraps after 255, so the data repeats every 256 bytes.
    std::iota(big.begin(), big.end(), uint8_t{0});
    platform::TMemoryStream bigSource(big), bigDest;
    EXPECT_EQ(IEStreamCopy(bigDest, bigSource, 0), 500000);  // several chunks
    EXPECT_EQ(bigDest.Data(), big);

    // Into a digest, which cannot tell its size.
    TIEHashStream hash(CALG_MD5, false);
    auto abc = MemoryOf("abc");
    EXPECT_EQ(IEStreamCopy(hash, abc, 0), 3);
    // This is the well-known MD5 value of "abc", so the bytes must have arrived complete and in
    // order.
    EXPECT_EQ(hash.GetHash(), "900150983cd24fb0d6963f7d28e17f72");

    RefusingStream full;
    source.SetPosition(0);
    EXPECT_THROW(IEStreamCopy(full, source, 5), platform::EWriteError);
}

TEST(StreamRoutines, FailedWritesAreReported) {
    RefusingStream refusing;
    bool aborting = false;
    IEWriteChecked(refusing, aborting, "abc", 3);
    EXPECT_TRUE(aborting);

    platform::TMemoryStream ok;
    IEWriteChecked(ok, aborting, "abc", 3);
    EXPECT_TRUE(aborting);  // never cleared
    aborting = false;
    IEWriteChecked(ok, aborting, "d", 1);
    EXPECT_FALSE(aborting);

    // Padding: an odd position gets one zero byte.
    EXPECT_EQ(IEStreamPadToWord(ok, aborting), 4);
    EXPECT_EQ(ok.GetSize(), 4);
    EXPECT_EQ(IEStreamPadToWord(ok, aborting), 4);
    ok.WriteBuffer("e", 1);
    // "e" moved the position from 4 to 5, so one zero byte is added and 6 is returned.
    EXPECT_EQ(IEStreamPadToWord(ok, aborting), 6);
    EXPECT_EQ(ok.Data(), (std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e', 0}));
    EXPECT_FALSE(aborting);
    refusing.SetPosition(1);
    // The returned position is 2 even though the padding byte was refused; only the flag tells
    // that the write failed.
    EXPECT_EQ(IEStreamPadToWord(refusing, aborting), 2);
    EXPECT_TRUE(aborting);

    platform::TMemoryStream lines;
    IEWriteTextLine(lines, "%!PS");
    IEStreamWriteLine(lines, "");
    EXPECT_EQ(lines.Data(), (std::vector<uint8_t>{'%', '!', 'P', 'S', '\r', '\n', '\r', '\n'}));
    EXPECT_THROW(IEWriteTextLine(refusing, "lost"), platform::EWriteError);
    // This Linux device can be opened, but each write to it fails as on a full disk; systems
    // without it skip the block.
    if (access("/dev/full", W_OK) == 0) {
        platform::TFileStream full("/dev/full", platform::TFileMode::fmOpenWrite);
        EXPECT_THROW(IEWriteTextLine(full, "lost"), platform::EWriteError);
        bool abort = false;
        IEWriteChecked(full, abort, "x", 1);
        EXPECT_TRUE(abort);
    }
}
