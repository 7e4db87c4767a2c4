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

} // namespace
