#include "imaging/container/iebase64.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/rtl/streams.h"

using namespace imaging;

namespace {
std::string Encode(const std::string& bytes, int32_t lineLength) {
    platform::TMemoryStream source(std::vector<uint8_t>(bytes.begin(), bytes.end())), dest;
    IEEncodeBase64Stream(source, dest, lineLength);
    return std::string(dest.Data().begin(), dest.Data().end());
}
std::string Decode(const std::string& text) {
    platform::TMemoryStream source(std::vector<uint8_t>(text.begin(), text.end())), dest;
    IEDecodeBase64Stream(source, dest);
    return std::string(dest.Data().begin(), dest.Data().end());
}
} // namespace

TEST(Base64, EncodesWithLineBreaks) {
    struct Case {
        std::string bytes;
        int32_t lineLength;
        std::string text;
    };
    const Case cases[] = {
        {"abc", 76, "YWJj\r\n"},
        {"a", 76, "YQ==\r\n"},
        {"ab", 76, "YWI=\r\n"},
        {"", 76, ""},
        {"abcdefg", 0, "YWJj\r\nZGVm\r\nZw==\r\n"},  // one group per line
        {"abcdefghijkl", 8, "YWJjZGVm\r\nZ2hpamts\r\n"},  // the last group ends a line: one break
        {"abcdefghi", 5, "YWJjZGVm\r\nZ2hp\r\n"},  // five characters round up to two groups
    };
    for (const auto& c : cases) EXPECT_EQ(Encode(c.bytes, c.lineLength), c.text) << c.bytes << " " << c.lineLength;
}

TEST(Base64, DecodesTolerantly) {
    struct Case {
        std::string text, bytes;
    };
    const Case cases[] = {
        {"YWJj\r\n", "abc"},
        {"YQ==\r\n", "a"},
        {"YWI=", "ab"},
        {"Y W\nJ\rj  \r\n", "abc"},  // blanks anywhere
        {"YWJj    ", "abc"},         // blanks after the last group give nothing
        {"", ""},
        {"YWJ", "abI"},              // a short last group takes its last character again: "YWJJ"
        {std::string("YW\0j", 4), "a`#"},  // outside the alphabet counts as 0
    };
    for (const auto& c : cases) EXPECT_EQ(Decode(c.text), c.bytes) << c.text;
}

TEST(Base64, RoundTrip) {
    std::mt19937 random(11);
    for (size_t size : {1u, 2u, 3u, 4u, 5u, 56u, 57u, 58u, 200000u}) {
        std::string bytes(size, '\0');
        for (auto& b : bytes) b = static_cast<char>(random());
        for (int32_t line : {0, 76, 3}) EXPECT_EQ(Decode(Encode(bytes, line)), bytes) << size << " " << line;
    }
    // From the stream's position on.
    platform::TMemoryStream source(std::vector<uint8_t>{'x', 'a', 'b', 'c'}), dest;
    source.SetPosition(1);
    IEEncodeBase64Stream(source, dest, 76);
    EXPECT_EQ(std::string(dest.Data().begin(), dest.Data().end()), "YWJj\r\n");
}
