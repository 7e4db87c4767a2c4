/*
 * Pins the string helpers to literal results, from number and colour text through substring
 * routines to raw character buffers. Each test stands alone and calls the helpers directly, so
 * their order doesn't matter. The locale test is the exception in setup: it holds a decimal-comma
 * locale object for its whole body. Table-driven loops print the input text on failure, which
 * identifies the failing row.
 */
#include "imaging/container/iestrutils.h"

#include "common/decimalcommalocale.h"

#include <gtest/gtest.h>

#include <locale>

using namespace imaging;

TEST(StrUtils, NumbersUseDotWhateverTheLocale) {
    const testing_locale::TDecimalCommaLocale comma;
    // Stops here when the locale can't be activated, since dots in the output would then prove
    // nothing.
    ASSERT_TRUE(comma.Active()) << comma.Missing();
    EXPECT_EQ(IEDecimalSeparator(), ',');
    ASSERT_EQ(std::use_facet<std::numpunct<char>>(std::locale()).decimal_point(), ',');
    EXPECT_EQ(IEFloatToStr(0.5), "0.5");
    EXPECT_EQ(IEFloatToStrA(1234.5), "1234.5");
    EXPECT_EQ(IEFloatToStrPrec(2, true, 1.5), "1.5");
    EXPECT_EQ(IEFloatToStrPrec(2, true, 2.0), "2");
    EXPECT_EQ(IEFloatToStrPrec(2, false, 2.0), "2.00");
    EXPECT_EQ(IEFloatToStrPrec(0, false, 2.0), "2");
    // Stripping trailing zeros must end at the decimal point: "10.000" becomes "10", not "1".
    EXPECT_EQ(IEFloatToStrPrec(3, true, 10.0), "10");
    EXPECT_DOUBLE_EQ(static_cast<double>(IEStrToFloatDefA("2,25", 0)), 2.25);
    EXPECT_DOUBLE_EQ(static_cast<double>(IEStrToFloatDefA("2.25", 0)), 2.25);
}

TEST(StrUtils, TolerantNumberParsing) {
    struct Case {
        const char* text;
        double value;
    };
    // The fallback 7 marks rejected input. Either separator is accepted as the decimal point, but
    // "1,234.5" has both and is rejected whole instead of being read as 1234.5.
    for (const Case c : {Case{"abc", 7}, Case{"2,25", 2.25}, Case{"1.5", 1.5}, Case{" -3 ", -3}, Case{"", 7},
                         Case{"1e3", 1000}, Case{"1,234.5", 7}}) {
        EXPECT_DOUBLE_EQ(static_cast<double>(IEStrToFloatDefA(c.text, 7)), c.value) << c.text;
    }
    long double v = 0;
    EXPECT_TRUE(IETextToFloatA("0,125", v));
    EXPECT_DOUBLE_EQ(static_cast<double>(v), 0.125);
    EXPECT_FALSE(IETextToFloatA("x", v));

    EXPECT_EQ(IEStrToIntDefA("42", 0), 42);
    EXPECT_EQ(IEStrToIntDefA("4x", -1), -1);
    EXPECT_EQ(IEIntToStrA(-17), "-17");
    EXPECT_EQ(IEIntToHexA(255, 4), "00FF");
    // The digit count is a minimum: 255 is padded to four digits, while -1 keeps all eight of its
    // 32-bit pattern.
    EXPECT_EQ(IEIntToHexA(-1, 2), "FFFFFFFF");
    EXPECT_EQ(IEIntToHexA(0, 0), "0");
}

TEST(StrUtils, ColoursAndBooleansAsText) {
    struct Case {
        const char* text;
        int r, g, b;
    };
    // Components wrap to a byte: 300 - 256 = 44, -1 gives 255 and 256 gives 0. Missing or
    // non-numeric parts become 0, a fourth is ignored, and $ introduces hexadecimal.
    for (const Case c : {Case{" 10 , 20 ,300 ", 10, 20, 44}, Case{"1,2", 1, 2, 0}, Case{"", 0, 0, 0}, Case{"7", 7, 0, 0},
                         Case{"a,b,c", 0, 0, 0}, Case{"1,2,3,4", 1, 2, 3}, Case{"-1,256,$10", 255, 0, 16}}) {
        const TRGB rgb = IEStrToRGB(c.text);
        EXPECT_EQ(rgb.r, c.r) << c.text;
        EXPECT_EQ(rgb.g, c.g) << c.text;
        EXPECT_EQ(rgb.b, c.b) << c.text;
    }
    TRGB c;
    c.r = 1;
    c.g = 22;
    c.b = 255;
    EXPECT_EQ(IERGBToStr(c), "1,22,255");
    EXPECT_EQ(IEStrToRGB(IERGBToStr(c)), c);

    for (const char* yes : {"1", "TRUE", "true", "t", "T", "True"}) EXPECT_TRUE(IEStrToBool(yes)) << yes;
    // Unlike the number parser, this one doesn't trim, so " 1" is false.
    for (const char* no : {"0", "", "yes", "2", " 1", "tru"}) EXPECT_FALSE(IEStrToBool(no)) << no;
    EXPECT_EQ(IEBoolToStr(true), "1");
    EXPECT_EQ(IEBoolToStr(false), "0");
}

TEST(StrUtils, TextRoutines) {
    // The literal is split because "\x7Fc" would be read as one longer hex escape.
    EXPECT_EQ(IERemoveControlChars("a\tb\x7F" "c\r\n"), "abc");
    EXPECT_EQ(IETrimA(" \t ab c\r\n"), "ab c");
    EXPECT_EQ(IETrimA("   "), "");
    EXPECT_EQ(IEUpperCaseA("abc\xC3\xA4z"), "ABC\xC3\xA4Z");  // multi-byte characters untouched
    EXPECT_EQ(IELowerCaseA("ABC"), "abc");
    EXPECT_EQ(IECopyA("abcdef", 2, 3), "bcd");
    // Positions count from 1; a start of 0 acts like 1, and an excessive count is clipped to the
    // text's end.
    EXPECT_EQ(IECopyA("abcdef", 0, 2), "ab");
    EXPECT_EQ(IECopyA("abcdef", 5, 100), "ef");
    EXPECT_EQ(IECopyA("abcdef", 7, 1), "");
    EXPECT_EQ(IECopyA("abcdef", 2, -1), "");
    EXPECT_EQ(IEPosA("cd", "abcdef"), 3);
    EXPECT_EQ(IEPosA("x", "abcdef"), 0);
    // 0 means not found, and an empty search text also gives 0.
    EXPECT_EQ(IEPosA("", "abcdef"), 0);
    EXPECT_EQ(IEChooseInt(true, 1, 2), 1);
    EXPECT_EQ(IEChooseDouble(false, 1, 2), 2);
}

TEST(StrUtils, ZeroTerminatedStrings) {
    char buffer[16];
    EXPECT_EQ(IEStrPCopy(buffer, "hello"), buffer);
    EXPECT_EQ(IEStrLen(buffer), 5u);
    EXPECT_STREQ(IEStrScan(buffer, 'l'), "llo");
    EXPECT_STREQ(IEStrRScan(buffer, 'l'), "lo");
    EXPECT_EQ(IEStrScan(buffer, 'z'), nullptr);
    EXPECT_EQ(IEStrScan(buffer, '\0'), buffer + 5);
    // A plain forward copy would smear the first 'h' over the rest. The move also overwrites the
    // old terminator at index 5, hence the new one at index 6.
    IEStrMove(buffer + 1, buffer, 5);  // overlapping
    buffer[6] = 0;
    EXPECT_STREQ(buffer, "hhello");
    char copy[16];
    EXPECT_STREQ(IEStrCopy(copy, buffer), "hhello");

    // 0xA9 is the second byte of a two-byte character here, not a character of its own.
    const char text[] = "\xC3\xA9\xA9";
    EXPECT_EQ(IEStrScan(text, '\xA9'), text + 1);
    EXPECT_EQ(IEAnsiStrScan(text, '\xA9'), nullptr);
    const char plain[] = "a=b";
    EXPECT_EQ(IEAnsiStrScan(plain, '='), plain + 1);
    EXPECT_EQ(IEAnsiStrScan(plain, '\0'), plain + 3);

    char16_t wide[8];
    EXPECT_EQ(IEStrPCopyW(wide, u"h\u00E9"), wide);
    EXPECT_EQ(IEStrLenW(wide), 2u);
    char16_t wideCopy[8];
    IEStrCopyW(wideCopy, wide);
    EXPECT_EQ(std::u16string(wideCopy), u"h\u00E9");

    EXPECT_EQ(IEStrDup(nullptr), nullptr);
    const auto dup = IEStrDup("abc");
    EXPECT_STREQ(dup.get(), "abc");

    TIEArrayOfByte dest = {9, 9, 9, 9};
    IECopyArrayOfByte({1, 2}, dest);
    // The destination takes the source's length, so none of the four old elements remain.
    EXPECT_EQ(dest, (TIEArrayOfByte{1, 2}));
}
