/*
 * Checks a reversible byte scrambler driven by three integer keys, and a Base64 converter between
 * bytes and text. The scrambler is compared with a second implementation in the test and then run
 * there and back. The converter is compared with fixed pairs in both directions and given
 * malformed text.
 */
#include "Common/scramble.h"

#include <gtest/gtest.h>

#include <vector>

namespace common {
namespace {

// The running-key XOR written out independently for the first bytes, from its definition.
TEST(ScrambleTest, FollowsTheRunningKey) {
    const int32_t start = 0x1234, mult = 52845, add = 22719;
    // The length is passed because the data holds a zero byte, which would end a C string.
    const QByteArray plain("ab\0\xff", 4);
    QByteArray expected;
    uint16_t state = start & 0xFFFF;
    for (char c : plain) {
        // For the first byte 0x61 ^ 0x12 = 0x73. The state becomes (0x1234 + 0x73) * 52845 +
        // 22719, cut to 16 bits: 0xABDA, so the next byte 0x62 gives 0xC9.
        const uint8_t out = static_cast<uint8_t>(c) ^ (state >> 8);
        expected.append(static_cast<char>(out));
        // The scrambled byte feeds the state, so unscrambling can rebuild the same states from its
        // input. The product can exceed a signed 32-bit int, hence the unsigned multiplication,
        // which wraps.
        state = static_cast<uint16_t>((state + out) * static_cast<uint32_t>(mult) + add);
    }
    EXPECT_EQ(ScrambleStr(plain, start, mult, add), expected);
    EXPECT_EQ(UnscrambleStr(expected, start, mult, add), plain);
}

TEST(ScrambleTest, RoundTripsWithAnyKeys) {
    struct Keys {
        int32_t start, mult, add;
    };
    const QByteArray password = QString::fromUtf8("p\u00E4ssw\u00F6rd \u20AC 123").toUtf8();
    for (const Keys& k : std::vector<Keys>{{0, 0, 0}, {-1, -1, -1}, {0x7fffffff, 0x10001, -77}, {981, 12674, 35891}}) {
        const QByteArray scrambled = ScrambleStr(password, k.start, k.mult, k.add);
        EXPECT_EQ(UnscrambleStr(scrambled, k.start, k.mult, k.add), password) << k.start;
    }
    // Only the low 16 bits of the start key count.
    EXPECT_EQ(ScrambleStr(password, 0x10005, 3, 4), ScrambleStr(password, 5, 3, 4));
    EXPECT_NE(ScrambleStr(password, 6, 3, 4), ScrambleStr(password, 5, 3, 4));
    EXPECT_TRUE(ScrambleStr({}, 1, 2, 3).isEmpty());
}

TEST(Base64Test, StandardAlphabetWithPadding) {
    struct Case {
        QByteArray data;
        const char* text;
    };
    for (const Case& c : std::vector<Case>{{"", ""},
                                           {"f", "Zg=="},
                                           {"fo", "Zm8="},
                                           {"foo", "Zm9v"},
                                           {"foobar", "Zm9vYmFy"},
                                           {QByteArray("\xfb\xff\xbf", 3), "+/+/"}}) {
        EXPECT_EQ(StrToBase64Text(c.data), c.text);
        EXPECT_EQ(Base64TextToStr(c.text), c.data) << c.text;
    }
}

TEST(Base64Test, MalformedTextRaises) {
    // Covers wrong lengths, a character outside the alphabet, and a non-ASCII letter in a text of
    // the right length.
    for (const char* text : {"Zg=", "Zm9vY", "A", "Zm9!", "Z\xc3\xa4=="}) {
        try {
            Base64TextToStr(QString::fromUtf8(text));
            ADD_FAILURE() << "no error for " << text;
        } catch (const EBase64Error& e) {
            EXPECT_STREQ(e.what(), "Base64: Incorrect string format");
        }
    }
}

} // namespace
} // namespace common
