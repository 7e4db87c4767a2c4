/*
 * Tests small text helpers: splitting into words, trimming, padding, replacing, comparing and
 * splitting into lines. Each test is a set of calls with fixed input, and most of the cases sit at
 * an edge such as an empty text, a number out of range or a character outside the 8-bit
 * delimiters. The word functions are run against the same table so that their ideas of a word
 * agree.
 */
#include <gtest/gtest.h>

#include "Common/wordutils.h"

using namespace common;

namespace {

struct WordCase {
    const char16_t* text;
    const char* delims;
    int count;
    std::vector<const char16_t*> words;
};

TEST(WordUtils, SplitsIntoWordsAtDelimiterRuns) {
    const WordCase cases[] = {
        {u"\\Desktop\\\\Main\\", "\\", 2, {u"Desktop", u"Main"}},
        {u"", "\\", 0, {}},
        {u"\\\\\\", "\\", 0, {}},
        {u"a", ",", 1, {u"a"}},
        {u"a, b;c", ",;", 3, {u"a", u" b", u"c"}},
        {u"x\u0141y", "\x41", 1, {u"x\u0141y"}},  // a character above 255 is never a delimiter
    };
    for (const WordCase& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(WordCount(text, c.delims), c.count);
        for (size_t i = 0; i < c.words.size(); ++i)
            EXPECT_EQ(ExtractWord(text, int(i) + 1, c.delims), QString::fromUtf16(c.words[i]));
        // One number past the last word gives an empty text, and a position of 0, since positions
        // start at 1.
        EXPECT_EQ(ExtractWord(text, c.count + 1, c.delims), QString());
        EXPECT_EQ(WordPosition(text, c.count + 1, c.delims), 0);
        EXPECT_EQ(SplitWords(text, c.delims).size(), c.count);
    }
}

TEST(WordUtils, WordPositionIsOneBased) {
    EXPECT_EQ(WordPosition(u"ab cd"_qs, 2, " "), 4);
    EXPECT_EQ(WordPosition(u"  ab"_qs, 0, " "), 3);   // N below 1 is the first word
    EXPECT_EQ(WordPosition(u"ab cd  "_qs, 3, " "), 0);  // trailing delimiters hold no word
    // Here a number below 1 gives nothing, although WordPosition takes it as the first word.
    EXPECT_EQ(ExtractWord(u"ab cd"_qs, 0, " "), QString());
}

TEST(WordUtils, TrimAndPad) {
    // Only the two ends are trimmed; the "[" between a and b stays.
    EXPECT_EQ(TrimCharsCopy(u"[[a[b]]"_qs, "[]"), u"a[b"_qs);
    EXPECT_EQ(TrimCharsCopy(u"]]]"_qs, "[]"), QString());
    QString s = u"--x--"_qs;
    TrimChars(s, "-");
    EXPECT_EQ(s, u"x"_qs);

    struct PadCase {
        // Mode 0 adds the padding after the text, 1 before it, and 2 on both sides. With 5
        // characters to add, mode 2 puts the odd one in front: 3 before, 2 after. An unknown mode
        // leaves the text alone.
        int mode;
        const char16_t* expected;
    } const pads[] = {{0, u"ab*****"}, {1, u"*****ab"}, {2, u"***ab**"}, {7, u"ab"}};
    for (const PadCase& p : pads) {
        QString text = u"ab"_qs;
        PadStr(text, u'*', 7, p.mode);
        EXPECT_EQ(text, QString::fromUtf16(p.expected)) << "mode " << p.mode;
    }
    QString longer = u"abcdefgh"_qs;
    // The length is a minimum: a longer text is not cut.
    PadStr(longer, u'*', 7, 0);
    EXPECT_EQ(longer, u"abcdefgh"_qs);
    // Control characters such as U+0001 count as blanks too.
    EXPECT_EQ(TrimBlanks(u"\t\x01 a b \r\n"_qs), u"a b"_qs);
}

TEST(WordUtils, ReplaceAllDoesNotRescanInsertedText) {
    // Each of the three letters is replaced once, giving six; scanning the inserted text again
    // would never end.
    EXPECT_EQ(ReplaceAll(u"aaa"_qs, u"a"_qs, u"aa"_qs), u"aaaaaa"_qs);
    EXPECT_EQ(ReplaceAll(u"aAa"_qs, u"a"_qs, u"b"_qs), u"bAb"_qs);
    // An empty search text matches nothing and returns the input.
    EXPECT_EQ(ReplaceAll(u"abc"_qs, QString(), u"x"_qs), u"abc"_qs);
}

TEST(WordUtils, TextEqualsFoldsAsciiOnly) {
    EXPECT_TRUE(TextEquals(u"Desktop"_qs, u"dESKTOP"_qs));
    EXPECT_FALSE(TextEquals(u"\u00C9"_qs, u"\u00E9"_qs));
    EXPECT_FALSE(TextEquals(u"ab"_qs, u"abc"_qs));
    EXPECT_TRUE(TextInArray(u"JPG"_qs, {u"png"_qs, u"jpg"_qs}));
    EXPECT_FALSE(TextInArray(u"jpg"_qs, {}));
    EXPECT_EQ(RepeatChar(u'-', 3), u"---"_qs);
    EXPECT_EQ(RepeatChar(u'-', -1), QString());
}

TEST(WordUtils, SplitLinesLikeAStringList) {
    EXPECT_EQ(SplitLines(u"a\r\nb\rc\nd"_qs), (QStringList{u"a"_qs, u"b"_qs, u"c"_qs, u"d"_qs}));
    // A final line break ends the last line and does not start an empty one, but an empty line
    // between two breaks is kept.
    EXPECT_EQ(SplitLines(u"a\r\n"_qs), QStringList{u"a"_qs});
    EXPECT_EQ(SplitLines(u"a\r\n\r\nb"_qs), (QStringList{u"a"_qs, QString(), u"b"_qs}));
    EXPECT_TRUE(SplitLines(QString()).isEmpty());
}

} // namespace
