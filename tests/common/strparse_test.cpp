/*
 * Checks two helpers from strparse.h: a parser that cuts a text at single-character delimiters,
 * and a number formatter that pads with zeros. The parser is driven both by a range-based for
 * loop, through Pieces, and by hand with Next and Eof.
 */
#include "Common/strparse.h"

#include <gtest/gtest.h>

#include <vector>

namespace common {
namespace {

std::vector<QString> Pieces(const QString& s, const TDelimiters& delimiters) {
    std::vector<QString> pieces;
    for (const QString& piece : StringParser(s, delimiters)) pieces.push_back(piece);
    return pieces;
}

TEST(StringParserTest, SplitsBetweenDelimiterRuns) {
    struct Case {
        QString text;
        TDelimiters delimiters;
        std::vector<QString> pieces;
    };
    // A run of delimiters counts as one cut, and delimiters at either end add no empty piece, so
    // ";a;;b;" gives just "a" and "b".
    const std::vector<Case> cases = {
        {";a;;b;", {u';'}, {"a", "b"}},
        {"", {u';'}, {}},
        {";;;", {u';'}, {}},
        {"a b,c", {u' ', u','}, {"a", "b", "c"}},
        {"abc", {u';'}, {"abc"}},
        // Only 8-bit codes delimit: U+013B shares its low byte with ";" and is no delimiter.
        {QString::fromUtf8("x\u013By;z"), {u';'}, {QString::fromUtf8("x\u013By"), "z"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Pieces(c.text, c.delimiters), c.pieces) << c.text.toStdString();
}

TEST(StringParserTest, NextAndEof) {
    auto parser = StringParser(";a;;b;", u';');
    EXPECT_FALSE(parser.Eof());
    EXPECT_EQ(parser.Next(), "a");
    EXPECT_EQ(parser.Next(), "b");
    EXPECT_TRUE(parser.Eof());
    // Reading past the end gives an empty string, so callers need Eof to tell the end of the text.
    EXPECT_EQ(parser.Next(), "");

    // The parser keeps its own copy of the text.
    QString text = "one;two";
    auto p2 = StringParser(text, u';');
    text = "changed";
    EXPECT_EQ(p2.Next(), "one");
    EXPECT_EQ(p2.Next(), "two");
}

TEST(IntToStrPaddedTest, Widths) {
    struct Case {
        int64_t value;
        int len;
        const char* text;
    };
    // The length is a minimum that counts the sign, and zeros go in front of everything: -5 at
    // length 4 becomes "00-5". Longer numbers are not cut.
    for (const Case& c : std::vector<Case>{{7, 3, "007"},
                                           {1234, 3, "1234"},
                                           {-5, 4, "00-5"},
                                           {0, 0, "0"},
                                           {42, -1, "42"},
                                           {9876543210LL, 12, "009876543210"},
                                           {INT64_MIN, 1, "-9223372036854775808"}})
        EXPECT_EQ(IntToStrPadded(c.value, c.len), c.text) << c.value;
}

} // namespace
} // namespace common
