/*
 * Converts well-formed text of one to four bytes per character to UTF-16 and back, then feeds both
 * converters damaged input, which must turn into U+FFFD instead of failing. In the damaged UTF-8
 * cases each bad byte yields its own U+FFFD.
 */
#include "platform/rtl/utf16.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf16, RoundTripsEveryPlane) {
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";  // a, e-acute, euro, an emoji, z
    const std::u16string wide = platform::Utf8ToUtf16(text);
    // The emoji lies above U+FFFF and takes two units: 0x1F600 - 0x10000 = 0xF600, split into
    // 0xD800 + 0x3D and 0xDC00 + 0x200.
    EXPECT_EQ(wide, (std::u16string{u'a', 0x00E9, 0x20AC, 0xD83D, 0xDE00, u'z'}));
    EXPECT_EQ(platform::Utf16ToUtf8(wide), text);
}

TEST(Utf16, DamagedInputBecomesReplacementCharacters) {
    struct Case {
        std::string utf8;
        std::u16string expected;
    };
    const Case cases[] = {
        {"\xFF" "a", u"\uFFFDa"},          // a byte that starts nothing
        {"\xE2\x82", u"\uFFFD\uFFFD"},     // cut-off sequence
        {"\xC0\xAF", u"\uFFFD\uFFFD"},     // over-long form of "/"
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate
    };
    for (const auto& c : cases) EXPECT_EQ(platform::Utf8ToUtf16(c.utf8), c.expected) << c.utf8;

    EXPECT_EQ(platform::Utf16ToUtf8(std::u16string{u'x', 0xD800, u'y'}), "x\xEF\xBF\xBDy");
    EXPECT_EQ(platform::Utf16ToUtf8(std::u16string{0xDC00}), "\xEF\xBF\xBD");
}

} // namespace
