/*
 * Checks the runtime layer's arithmetic, number text, dates, code pages, streams and file
 * replacement against fixed expected values. Most tests walk a small table or a list of calls
 * whose inputs sit on a boundary: halves, overflow, the date epoch, malformed text, the end of a
 * stream. The file tests share a fixture that gives each of them its own folder and removes it
 * afterwards. The two locale tests first put a decimal-comma locale in force and stop if it is not
 * available, since their results would prove nothing without it.
 */
#include "platform/rtl/arith.h"
#include "platform/rtl/atomicfile.h"
#include "platform/rtl/classiclocale.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/numformat.h"
#include "platform/rtl/streams.h"

#include "common/decimalcommalocale.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sys/stat.h>
#include <sys/types.h>

using namespace platform;

TEST(Arith, RoundsHalvesToEvenAndTruncatesTowardZero) {
    struct Case { long double in; int64_t round, trunc; };
    // Halves go to the even neighbour, so 1.5 and 2.5 both round to 2 and -0.5 to 0; truncation
    // just drops the fraction, so -2.7 gives -2 where rounding gives -3.
    for (const Case c : {Case{0.5, 0, 0}, Case{1.5, 2, 1}, Case{2.5, 2, 2}, Case{-0.5, 0, 0}, Case{-1.5, -2, -1},
                         Case{-2.7, -3, -2}, Case{2.49999, 2, 2}}) {
        EXPECT_EQ(RoundHalfEven(c.in), c.round) << static_cast<double>(c.in);
        EXPECT_EQ(Trunc(c.in), c.trunc) << static_cast<double>(c.in);
    }
    // Inputs without an integer value still have a defined result: NaN becomes 0, and the 32-bit
    // forms clamp to the nearest end of their range.
    EXPECT_EQ(RoundHalfEven(NAN), 0);
    EXPECT_EQ(RoundHalfEven32(1e30L), INT32_MAX);
    EXPECT_EQ(Trunc32(-INFINITY), INT32_MIN);
    EXPECT_EQ(Sar(-1, 4), -1);
    // An arithmetic shift rounds down, not toward zero: -17 / 16 is -1.06, which gives -2 where
    // integer division would give -1.
    EXPECT_EQ(Sar(-17, 4), -2);
}

TEST(NumFormat, FormatsWithDotAndShortestForm) {
    EXPECT_EQ(FormatFixed(1.5), "1.50");
    // A value that rounds to zero loses its minus sign.
    EXPECT_EQ(FormatFixed(-0.001), "0.00");
    EXPECT_EQ(FormatFixed(2.675, 1), "2.7");
    struct Case { double in; const char* out; };
    // At most 15 significant digits are kept, so 2/3 ends in a rounded 7. A 15-digit integer and
    // 0.00001 are still written plainly, while 1e20 and 1.5e-7 take an exponent with no plus sign
    // or padding.
    for (const Case c : {Case{0, "0"}, Case{0.1, "0.1"}, Case{100, "100"}, Case{-2.5, "-2.5"}, Case{1e20, "1E20"},
                         Case{1.5e-7, "1.5E-7"}, Case{0.00001, "0.00001"}, Case{123456789012345.0, "123456789012345"},
                         Case{1.0 / 3.0, "0.333333333333333"}, Case{2.0 / 3.0, "0.666666666666667"}}) {
        EXPECT_EQ(FloatToStr(c.in), c.out) << c.in;
    }
}

TEST(NumFormat, ReadsIntegersLikeTheRuntime) {
    EXPECT_EQ(ParseInt32("42"), 42);
    EXPECT_EQ(ParseInt32("  -7"), -7);
    EXPECT_EQ(ParseInt32("$FF"), 255);
    EXPECT_EQ(ParseInt32("0x10"), 16);
    // Hex digits fill the 32-bit pattern, so eight F's are -1 and not an overflow; the decimal
    // 99999999999 below is refused.
    EXPECT_EQ(ParseInt32("$FFFFFFFF"), -1);
    // Blanks are accepted before an integer but not after it, unlike ParseFloat below, which takes
    // them on both sides.
    for (const char* bad : {"", " ", "12a", "7 ", "$", "0x", "99999999999", "1.5"}) EXPECT_FALSE(ParseInt32(bad)) << bad;
    EXPECT_EQ(ParseFloat("1,25"), 1.25);
    EXPECT_EQ(ParseFloat(" 3.5e2 "), 350.0);
    EXPECT_FALSE(ParseFloat("abc"));
}

// The prefix a file's text starts with, as strtod reads it under the "C" locale, whatever the
// process's locale is.
TEST(NumFormat, ReadsTheLeadingNumberInEveryLocale) {
    const testing_locale::TDecimalCommaLocale comma;
    ASSERT_TRUE(comma.Active()) << comma.Missing();
    struct Case { const char* in; std::optional<double> out; };
    // Either a dot or a comma is the decimal sign, and reading stops at the first character that
    // cannot belong to the number. No number at all, or one too large for a double such as 1e999,
    // gives nullopt rather than 0 or infinity.
    for (const Case c : {Case{"600.5", 600.5}, Case{"0,6", 0.6}, Case{"  -2.5e1 mm", -25.0}, Case{"+1.5\\2", 1.5},
                         Case{"\t7.", 7.0}, Case{".25", 0.25}, Case{"", std::nullopt}, Case{"mm 2", std::nullopt},
                         Case{"+-1", std::nullopt}, Case{"1e999", std::nullopt}}) {
        EXPECT_EQ(ParseLeadingFloat(c.in), c.out) << c.in;
    }
}

// Third-party code run inside the scope reads file numbers with the C library as under "C"; the
// thread's own locale is back afterwards.
TEST(NumFormat, ClassicLocaleScopeCoversTheCLibraryOnThisThread) {
    const testing_locale::TDecimalCommaLocale comma;
    ASSERT_TRUE(comma.Active()) << comma.Missing();
    // With a decimal comma strtod stops at the dot and returns 0, which shows that the locale
    // really is in force before the scope overrides it.
    EXPECT_EQ(std::strtod("0.6", nullptr), 0.0);
    {
        const TClassicLocaleScope classic;
        EXPECT_EQ(std::strtod("0.6", nullptr), 0.6);
        float f = 0;
        EXPECT_EQ(std::sscanf("2.25", "%f", &f), 1);
        EXPECT_EQ(f, 2.25f);
    }
    EXPECT_EQ(std::strtod("0,6", nullptr), 0.6);
}

TEST(DateTime, EncodesAndDecodesAroundTheEpoch) {
    // Day 0 is 1899-12-30, and each whole number is one day.
    EXPECT_EQ(TryEncodeDate(1899, 12, 30), 0.0);
    EXPECT_EQ(TryEncodeDate(2000, 1, 1), 36526.0);
    EXPECT_FALSE(TryEncodeDate(2023, 2, 29));
    EXPECT_FALSE(TryEncodeTime(24, 0, 0));
    auto v = TryEncodeDateTime({2024, 2, 29}, {13, 45, 30, 250});
    ASSERT_TRUE(v);
    auto d = DecodeDate(*v);
    auto t = DecodeTime(*v);
    EXPECT_EQ(d.year, 2024); EXPECT_EQ(d.month, 2); EXPECT_EQ(d.day, 29);
    // 13:45:30.250 is a day fraction with no exact binary form, so decoding has to round to the
    // millisecond; cutting off could yield 249.
    EXPECT_EQ(t.hour, 13); EXPECT_EQ(t.minute, 45); EXPECT_EQ(t.second, 30); EXPECT_EQ(t.millisecond, 250);
    // Before the epoch the fraction still counts forward: -1.25 is 1899-12-29 06:00.
    EXPECT_EQ(DecodeDate(-1.25).day, 29);
    EXPECT_EQ(DecodeTime(-1.25).hour, 6);
    // 1970-01-01 lies 25569 days after day 0.
    EXPECT_EQ(UnixToDateTime(0), 25569.0);
    EXPECT_EQ(DateTimeToUnix(UnixToDateTime(1700000000)), 1700000000);
}

TEST(CodePage, ConvertsBetweenUtf8AndWindows1252) {
    const std::string cp = "\x80 caf\xE9 \x93q\x94";
    const std::string utf8 = Cp1252ToUtf8(cp);
    EXPECT_EQ(utf8, "\xE2\x82\xAC caf\xC3\xA9 \xE2\x80\x9Cq\xE2\x80\x9D");
    EXPECT_EQ(Utf8ToCp1252(utf8), cp);
    EXPECT_EQ(Utf8ToCp1252("\xE4\xB8\xAD"), "?");  // not in the code page
    EXPECT_TRUE(Utf8FitsCp1252(utf8));
    EXPECT_TRUE(Utf8FitsCp1252("caf\xE9"));  // a stray byte is kept as it is
    EXPECT_FALSE(Utf8FitsCp1252("caf\xC3\xA9 \xC5\x81"));
    // Text that is already valid UTF-8 passes unchanged; otherwise the bytes are read as
    // Windows-1252.
    EXPECT_EQ(ForeignTextToUtf8(utf8), utf8);
    EXPECT_EQ(ForeignTextToUtf8(cp), utf8);
    EXPECT_FALSE(IsValidUtf8("\xC0\x80"));     // overlong
    EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));  // surrogate
    EXPECT_EQ(Latin1ToUtf8("\xE9"), "\xC3\xA9");
}

class TempDir : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/rtl-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string dir;
};

TEST_F(TempDir, FileAndMemoryStreamsMoveBytes) {
    const std::string name = dir + "/a.bin";
    {
        TFileStream f(name, TFileMode::fmCreate);
        f.WriteBuffer("hello world", 11);
        EXPECT_EQ(f.GetSize(), 11);
        // Offset 6 is the "w", leaving exactly five bytes; the one-byte read after them must throw
        // instead of returning short.
        f.SetPosition(6);
        char buf[5];
        f.ReadBuffer(buf, 5);
        EXPECT_EQ(std::string(buf, 5), "world");
        EXPECT_THROW(f.ReadBuffer(buf, 1), EReadError);
    }
    TMemoryStream m;
    m.LoadFromFile(name);
    EXPECT_EQ(m.GetSize(), 11);
    m.Seek(0, TSeekOrigin::soEnd);
    m.WriteBuffer("!", 1);
    EXPECT_EQ(std::string(m.Data().begin(), m.Data().end()), "hello world!");

    try {
        TFileStream missing(dir + "/none", TFileMode::fmOpenRead);
        FAIL();
    } catch (const EFOpenError& e) {
        // The system's reason, in the user's language.
        EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + dir + "/none\". " + SystemErrorMessage(ENOENT));
    }
    EXPECT_THROW(TFileStream(dir + "/no/such/dir", TFileMode::fmCreate), EFCreateError);

    // A FIFO named like a picture is refused at once instead of blocking the reader.
    const std::string fifo = dir + "/photo.jpg";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_THROW(TFileStream(fifo, TFileMode::fmOpenRead), EFOpenError);
    // The system lets a folder be opened for reading, so the stream has to refuse it itself.
    EXPECT_THROW(TFileStream(dir, TFileMode::fmOpenRead), EFOpenError);
}

// Writes over the data, across its end and after a seek past it (the gap reads as zeros).
TEST(MemoryStream, WritesOverwriteAppendAndFillAGapWithZeros) {
    const struct {
        const char* What;
        int64_t At;
        std::string Data;
        std::string Want;
    } cases[] = {
        {"inside", 1, "XY", "aXYd"},
        {"across the end", 3, "XYZ", "abcXYZ"},
        {"at the end", 4, "XY", "abcdXY"},
        {"past the end", 6, "XY", std::string("abcd\0\0XY", 8)},
    };
    for (const auto& c : cases) {
        TMemoryStream m;
        m.WriteBuffer("abcd", 4);
        m.Seek(c.At, TSeekOrigin::soBeginning);
        m.WriteBuffer(c.Data.data(), static_cast<int64_t>(c.Data.size()));
        EXPECT_EQ(std::string(m.Data().begin(), m.Data().end()), c.Want) << c.What;
        EXPECT_EQ(m.GetPosition(), c.At + static_cast<int64_t>(c.Data.size())) << c.What;
    }
}

TEST_F(TempDir, AtomicReplaceKeepsOldFileOnFailureAndSetsMode) {
    const std::string name = dir + "/settings.xml";
    ReplaceFileAtomically(name, "first", 0600);
    ReplaceFileAtomically(name, "second", 0600);
    std::ifstream in(name);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "second");
    struct stat st{};
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A target that cannot be replaced (a folder of that name) fails and leaves no stray file.
    std::filesystem::create_directory(dir + "/taken");
    std::filesystem::create_directory(dir + "/taken/sub");
    EXPECT_THROW(ReplaceFileAtomically(dir + "/taken", "x"), EWriteError);
    // The two entries are settings.xml and taken; the iterator does not descend into sub, so a
    // leftover temporary file would make three.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 2);
}
