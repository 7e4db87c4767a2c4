/*
 * Checks the stream helpers on small in-memory streams: the readers that return a bool, the
 * readers that throw, the writers for both byte orders, and the byte swaps. Each read starts where
 * the one before it left the stream, so the order of calls within a test matters and the position
 * is itself checked as a result. A failed Try read has to leave the position as it was, which lets
 * a caller try something else at the same place.
 */
#include "metadata/streamhelper.h"

#include "platform/rtl/exception.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace metadata;
using platform::TMemoryStream;

namespace {

TMemoryStream StreamOf(std::vector<uint8_t> bytes, int64_t position = 0) {
    TMemoryStream s(std::move(bytes));
    s.SetPosition(position);
    return s;
}

} // namespace

TEST(StreamHelper, TryReadersFailWithoutMovingOnAShortRead) {
    struct Case {
        const char* name;
        size_t needed;
        std::function<bool(TMemoryStream&)> read;
    };
    // The stream holds only 'a' bytes, so with one byte left the "abc" row has a matching prefix
    // and must still fail for want of the rest.
    const Case cases[] = {
        {"word", 2, [](TMemoryStream& s) { uint16_t v; return TryReadWord(s, TEndianness::BigEndian, v); }},
        {"longword", 4, [](TMemoryStream& s) { uint32_t v; return TryReadLongWord(s, TEndianness::SmallEndian, v); }},
        {"longint", 4, [](TMemoryStream& s) { int32_t v; return TryReadLongInt(s, TEndianness::BigEndian, v); }},
        {"buffer", 6, [](TMemoryStream& s) { uint8_t b[6]; return TryReadBuffer(s, b, 6); }},
        {"header", 3, [](TMemoryStream& s) { return TryReadHeader(s, "abc"); }},
    };
    for (const Case& c : cases) {
        for (size_t left = 0; left < c.needed; ++left) {
            // The five bytes in front make the start position 5, so a reader that rewound to 0
            // rather than to where it began would be caught. For longword with 3 left, the stream
            // has 8 bytes and the read needs 9.
            auto s = StreamOf(std::vector<uint8_t>(5 + left, 'a'), 5);
            EXPECT_FALSE(c.read(s)) << c.name << " with " << left << " bytes left";
            EXPECT_EQ(s.GetPosition(), 5) << c.name << " with " << left << " bytes left";
        }
    }
}

TEST(StreamHelper, ReadersConvertFromTheGivenOrder) {
    // The same four bytes stand twice, one copy for each order; the last four are -2 in big-endian
    // two's complement.
    auto s = StreamOf({0x12, 0x34, 0x56, 0x78, 0x12, 0x34, 0x56, 0x78, 0xFF, 0xFF, 0xFF, 0xFE});
    uint32_t big = 0, small = 0;
    int32_t negative = 0;
    ASSERT_TRUE(TryReadLongWord(s, TEndianness::BigEndian, big));
    ASSERT_TRUE(TryReadLongWord(s, TEndianness::SmallEndian, small));
    ASSERT_TRUE(TryReadLongInt(s, TEndianness::BigEndian, negative));
    EXPECT_EQ(big, 0x12345678u);
    EXPECT_EQ(small, 0x78563412u);
    EXPECT_EQ(negative, -2);

    // 1.0 is 0x3FF0000000000000 as an IEEE 754 double; the second eight bytes are its mirror
    // image.
    auto d = StreamOf({0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F});
    EXPECT_EQ(ReadDouble(d, TEndianness::BigEndian), 1.0);
    EXPECT_EQ(ReadDouble(d, TEndianness::SmallEndian), 1.0);
}

TEST(StreamHelper, PlainReadersRaiseTheStreamReadError) {
    auto s = StreamOf({1, 2, 3});
    s.SetPosition(3);
    // A try block rather than EXPECT_THROW, because the message text is checked too.
    try {
        ReadByte(s);
        FAIL() << "no exception";
    } catch (const platform::EReadError& e) {
        EXPECT_STREQ(e.what(), "Stream read error");
    }
    s.SetPosition(0);
    // Three bytes remain where a double needs eight.
    EXPECT_THROW(ReadDouble(s, TEndianness::BigEndian), platform::EReadError);
}

TEST(StreamHelper, TryReadHeaderRewindsOnMismatchOrWhenAsked) {
    auto s = StreamOf({'I', 'I', '*', 0, 'x'});
    EXPECT_FALSE(TryReadHeader(s, "MM"));
    EXPECT_EQ(s.GetPosition(), 0);
    // The explicit length 4 keeps the closing zero byte in the header; a plain literal would end
    // before it. The last argument asks for the rewind even on a match.
    EXPECT_TRUE(TryReadHeader(s, std::string_view("II*\0", 4), true));
    EXPECT_EQ(s.GetPosition(), 0);
    EXPECT_TRUE(TryReadHeader(s, std::string_view("II*\0", 4)));
    EXPECT_EQ(s.GetPosition(), 4);
    EXPECT_FALSE(TryReadHeader(s, "xy"));  // one byte read, then moved back by exactly that one
    EXPECT_EQ(s.GetPosition(), 4);
}

TEST(StreamHelper, WritersPutBytesInTheGivenOrder) {
    struct Case {
        const char* name;
        std::function<void(TMemoryStream&, TEndianness)> write;
        std::vector<uint8_t> big, small;
    };
    // WriteDouble takes the order before the value, unlike the other writers. Wide characters are
    // written as two bytes per UTF-16 unit with no length or terminator, so an empty string writes
    // nothing.
    const Case cases[] = {
        {"word", [](TMemoryStream& s, TEndianness e) { WriteWord(s, 0x1234, e); }, {0x12, 0x34}, {0x34, 0x12}},
        {"smallint", [](TMemoryStream& s, TEndianness e) { WriteSmallInt(s, -2, e); }, {0xFF, 0xFE}, {0xFE, 0xFF}},
        {"longword", [](TMemoryStream& s, TEndianness e) { WriteLongWord(s, 0x01020304, e); }, {1, 2, 3, 4}, {4, 3, 2, 1}},
        {"longint", [](TMemoryStream& s, TEndianness e) { WriteLongInt(s, -1, e); }, {0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"double", [](TMemoryStream& s, TEndianness e) { WriteDouble(s, e, 1.0); },
         {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
        {"widechars", [](TMemoryStream& s, TEndianness e) { WriteWideChars(s, u"A\u00E9", e); },
         {0, 'A', 0, 0xE9}, {'A', 0, 0xE9, 0}},
        {"empty widechars", [](TMemoryStream& s, TEndianness e) { WriteWideChars(s, u"", e); }, {}, {}},
    };
    for (const Case& c : cases) {
        TMemoryStream big, small;
        c.write(big, TEndianness::BigEndian);
        c.write(small, TEndianness::SmallEndian);
        EXPECT_EQ(big.Data(), c.big) << c.name;
        EXPECT_EQ(small.Data(), c.small) << c.name;
    }
    TMemoryStream text;
    WriteBytes(text, {});
    WriteUTF8Chars(text, "1/4 \xC2\xBD");
    EXPECT_EQ(text.Data(), (std::vector<uint8_t>{'1', '/', '4', ' ', 0xC2, 0xBD}));
}

TEST(StreamHelper, SwapsAreByteReversalsThatKeepEveryBit) {
    EXPECT_EQ(SwapLongWord(0x11223344u), 0x44332211u);
    // The swapped value has its sign bit set, so the expected constant is cast to compare as a
    // signed number.
    EXPECT_EQ(SwapLongInt(0x000000FF), static_cast<int32_t>(0xFF000000u));
    // a signalling NaN must come back bit for bit: the double is never loaded as a number
    const uint64_t bits = 0x7FF0000000000001ull;
    double nan;
    std::memcpy(&nan, &bits, 8);
    const double twice = SwapDouble(SwapDouble(nan));
    uint64_t back;
    // Compared as integers, since a NaN is unequal even to itself.
    std::memcpy(&back, &twice, 8);
    EXPECT_EQ(back, bits);
}
