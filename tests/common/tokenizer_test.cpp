/*
 * Covers TToken, a cursor over a text with a set of blank characters. Its position N counts from
 * 1, L is the length of the text, and LastN marks where the last piece passed began. The Skip
 * methods move on and return what they passed, the Copy methods also append it to Dest, and the
 * Prior methods search backward. The tests compare N directly, because later calls build on where
 * a method leaves it, even beyond either end of the text.
 */
#include "Common/tokenizer.h"

#include "common/qtprinters.h"

#include <gtest/gtest.h>

using namespace common;

namespace {
const TCharSet kSpaceTab(" \t");
}

TEST(Tokenizer, SkipsBlanksAndTokensAndCopiesWhatItPassed) {
    TToken t(QStringLiteral("  alpha beta"), kSpaceTab);
    EXPECT_EQ(t.SkipBlanks(), QStringLiteral("  "));
    EXPECT_EQ(t.SkipToken(), QStringLiteral("alpha"));
    // CopyLast appends the piece that was just skipped and does not move the cursor.
    EXPECT_EQ(t.CopyLast(), QStringLiteral("alpha"));
    EXPECT_EQ(t.Dest, QStringLiteral("alpha"));
    EXPECT_EQ(t.CopyBlanks(), QStringLiteral(" "));
    // The argument goes in front of the piece. CopyBlanks already added one blank, so Dest grows
    // from "alpha " to "alpha < ".
    EXPECT_EQ(t.CopyLast(QStringLiteral("<")), QStringLiteral(" "));
    EXPECT_EQ(t.Dest, QStringLiteral("alpha < "));
    EXPECT_EQ(t.SkipWord(), QStringLiteral("beta"));
    EXPECT_TRUE(t.IsEOF());
    EXPECT_FALSE(t.IsBOF());
    EXPECT_EQ(t.CurrentChar(), QChar(0));
    // Prior returns to the start of the last piece passed, here the "b" of "beta", and does not
    // step back by just one character.
    t.Prior();
    EXPECT_EQ(t.CurrentChar(), QLatin1Char('b'));

    // A break symbol stops the blanks right after it; characters above 255 are never blanks,
    // not even one whose low byte is a blank's code.
    TToken q(QString::fromUtf16(u"  \" \u0120x y"), TCharSet(" \""));
    EXPECT_EQ(q.SkipBlanks(QLatin1Char('"')), QStringLiteral("  \""));
    EXPECT_EQ(q.SkipBlanks(), QStringLiteral(" "));
    EXPECT_EQ(q.SkipToken(), QString::fromUtf16(u"\u0120x"));

    t.SetSource(QStringLiteral("-12.5kg \t\r\nend"));
    EXPECT_TRUE(t.Dest.isEmpty());
    // A sign and a decimal point count as part of the number.
    EXPECT_EQ(t.SkipDigit(), QStringLiteral("-12.5"));
    EXPECT_EQ(t.SkipChar(), QLatin1Char('k'));
    EXPECT_EQ(t.CopySymbol(), QStringLiteral("g"));
    EXPECT_EQ(t.SkipSpace(), QStringLiteral(" \t\r\n"));
    EXPECT_EQ(t.CopyToEOF(), QStringLiteral("end"));
    // The "k" is missing because SkipChar passes a character without copying it.
    EXPECT_EQ(t.Dest, QStringLiteral("gend"));
}

TEST(Tokenizer, SearchesForwardForTokens) {
    struct Case { const char* text; const char* token; bool include, insensitive; const char* result; bool found; int n; };
    // The last number is the expected N. On a hit it is the token's first character, or the one
    // after the token if include is set: "=" at 4 gives 4 or 5. On a miss the whole rest is
    // returned and N is L + 1, which is 10 for the nine characters of "key=value".
    const Case cases[] = {
        {"key=value", "=", false, false, "key", true, 4},
        {"key=value", "=", true, false, "key=", true, 5},
        {"key=value", "==", false, false, "key=value", false, 10},
        {"a END b", "end", false, false, "a END b", false, 8},
        {"a END b", "end", true, true, "a END", true, 6},
        {"", "x", false, false, "", false, 1},
    };
    for (const Case& c : cases) {
        TToken t(QString::fromUtf8(c.text), kSpaceTab);
        // Starts as the wrong answer, so the check fails if the call leaves found untouched.
        bool found = !c.found;
        const QString token = QString::fromUtf8(c.token);
        const QString result = c.insensitive ? t.SkipToTokenInsensitive(token, found, c.include)
                                             : t.SkipToToken(token, found, c.include);
        EXPECT_EQ(result, QString::fromUtf8(c.result)) << c.text << " / " << c.token;
        EXPECT_EQ(found, c.found) << c.text << " / " << c.token;
        EXPECT_EQ(t.N, c.n) << c.text << " / " << c.token;
        EXPECT_EQ(t.IsEOF(), !c.found) << c.text;
    }

    TToken lines(QStringLiteral("one\r\ntwo"), kSpaceTab);
    // The line break is passed along with the line but is not part of the result; "\r\n" counts as
    // one break.
    EXPECT_EQ(lines.SkipToEOL(), QStringLiteral("one"));
    EXPECT_EQ(lines.CurrentChar(), QLatin1Char('t'));
    EXPECT_EQ(lines.CopyToEOL(), QStringLiteral("two"));
    EXPECT_TRUE(lines.IsEOF());

    TToken html(QStringLiteral("  <b> <i>text</i>"), kSpaceTab);
    // Skips blanks and tags in turn until other text starts; the closing tag after "text"
    // therefore stays. A tag that is never closed takes the cursor to the end.
    html.SkipHTMLTags();
    EXPECT_EQ(html.SkipToken(), QStringLiteral("text</i>"));
    TToken open(QStringLiteral("<b unclosed"), kSpaceTab);
    open.SkipHTMLTags();
    EXPECT_TRUE(open.IsEOF());
}

TEST(Tokenizer, SymbolsAndCharactersMovePastTheEnd) {
    TToken t(QStringLiteral("abcde"), kSpaceTab);
    t.N = 4;
    // The cursor moves by the full count even if fewer characters remain: from 4 by 3 to 7, while
    // the result is only "de".
    EXPECT_EQ(t.SkipSymbol(3), QStringLiteral("de"));
    EXPECT_EQ(t.N, t.L + 2);
    EXPECT_TRUE(t.IsEOF());
    EXPECT_EQ(t.LastN, 4);
    EXPECT_EQ(t.SkipSymbol(1), QString());  // at the end nothing changes, LastN included
    EXPECT_EQ(t.LastN, 4);
    EXPECT_EQ(t.N, 7);
    // Unlike SkipSymbol, SkipChar moves on even at the end.
    EXPECT_EQ(t.SkipChar(), QChar(0));
    EXPECT_EQ(t.N, 8);
    t.First();
    EXPECT_EQ(t.SkipSymbol(-2), QString());
    EXPECT_EQ(t.N, 1);
    t.Last();
    EXPECT_EQ(t.CurrentChar(), QLatin1Char('e'));
}

TEST(Tokenizer, SearchesBackward) {
    TToken t(QStringLiteral("a=b=c"), kSpaceTab);
    t.N = 5;  // on the c
    // Without include the cursor stops just after the token, so repeating this call would find the
    // same "=" again. With include it stops on the token, and the next search begins before it,
    // which is how the calls below walk from 4 to 2.
    EXPECT_TRUE(t.PriorToToken(QStringLiteral("="), false));
    EXPECT_EQ(t.N, 5);  // just after the "=" at 4
    EXPECT_TRUE(t.PriorToToken(QStringLiteral("="), true));
    EXPECT_EQ(t.N, 4);
    EXPECT_EQ(t.LastN, 5);
    EXPECT_TRUE(t.PriorToToken(QStringLiteral("="), true));
    EXPECT_EQ(t.N, 2);
    // A failed search leaves the cursor where it was.
    EXPECT_FALSE(t.PriorToToken(QStringLiteral("="), true));
    EXPECT_EQ(t.N, 2);
    // A position beyond the text is accepted, and the search then starts from its end.
    t.N = 99;
    EXPECT_TRUE(t.PriorToToken(QStringLiteral("b=c"), true));
    EXPECT_EQ(t.N, 3);

    TToken words(QStringLiteral("one two  three"), kSpaceTab);
    words.Last();
    // Reads back from the cursor's character to the blank before the word and stops on that blank:
    // "three" begins at 10, so N becomes 9.
    EXPECT_EQ(words.PriorToken(), QStringLiteral("three"));
    EXPECT_EQ(words.N, 9);
    EXPECT_EQ(words.PriorToken(), QString());  // the cursor is on a blank
    words.N = 7;
    EXPECT_EQ(words.PriorToken(), QStringLiteral("two"));
    // From inside a word only the part up to the cursor is returned. No blank precedes "one", so
    // the cursor ends at 0.
    words.N = 2;
    EXPECT_EQ(words.PriorToken(), QStringLiteral("on"));
    EXPECT_EQ(words.N, 0);
    // Before the text: nothing to read, and forward reading starts at the first character.
    EXPECT_EQ(words.CurrentChar(), QChar(0));
    EXPECT_FALSE(words.IsBOF());
    EXPECT_EQ(words.SkipToken(), QStringLiteral("one"));
}
