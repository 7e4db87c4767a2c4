#include "platform/rtl/codepage.h"
#include "platform/rtl/latin1.h"

#include <gtest/gtest.h>

namespace {

TEST(Latin1, FromUtf8) {
    struct Case {
        const char* utf8;
        const char* latin1;
    } cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\xE9"},            // U+00E9
        {"\xC2\x80\xC3\xBF", "\x80\xFF"},       // the ends of the upper half, C1 controls kept
        {"\xE2\x82\xAC", "?"},                  // the euro sign is not Latin-1
        {"a\xE9z", "a\xE9z"},                   // invalid UTF-8: bytes kept
    };
    for (const auto& c : cases) EXPECT_EQ(platform::Utf8ToLatin1(c.utf8), c.latin1) << c.utf8;
}

TEST(Latin1, RoundTripsEveryByte) {
    std::string all;
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_EQ(platform::Utf8ToLatin1(platform::Latin1ToUtf8(all)), all);
}

// Runs of plain ASCII are copied in blocks: an upper-half byte at any place of a block, and a text
// that ends inside one, still come out as two bytes each.
TEST(Latin1, ToUtf8AtEveryPlaceOfABlock) {
    for (size_t length = 0; length <= 20; ++length) {
        for (size_t at = 0; at <= length; ++at) {
            std::string text(length, 'a');
            std::string want(length, 'a');
            if (at < length) {
                text[at] = '\xE9';
                want.replace(at, 1, "\xC3\xA9");
            }
            EXPECT_EQ(platform::Latin1ToUtf8(text), want) << length << " " << at;
        }
    }
    EXPECT_EQ(platform::Latin1ToUtf8(std::string(4096, '\xFF')).size(), 8192u);
}

} // namespace
