#pragma once
// TToken walks a text with a cursor and cuts it into tokens separated by a caller-chosen set of
// blank characters. Each Skip operation moves the cursor and returns what it passed over; each
// Copy operation does the same and also appends that text to Dest, so a caller can rebuild a
// modified copy of the text while scanning it.
//
// Positions are 1-based UTF-16 code units: N is on a character while 1 <= N <= L, past the end when
// N > L, and 0 (before the text) after PriorToken found no blank. Reading at 0 gives the character
// with code 0, and the forward operations start from position 1 then.
#include "Common/wordutils.h"

#include <QString>

namespace common {

class TToken {
public:
    TToken(const QString& ASource, const TCharSet& ABlanks);

    const QString& Source() const { return FSource; }
    void SetSource(const QString& Value);

    // EOF is a macro of the C library, hence the prefix.
    bool IsEOF() const { return N > L; }
    bool IsBOF() const { return N >= 1 && N <= L; }
    QChar CurrentChar() const { return At(N); }
    bool IsBlank(QChar c) const { return Blanks.Contains(c); }
    void First() { N = 1; }
    void Last() { N = L; }
    void Prior() { N = LastN; }

    // Passes blanks, stopping before the first non-blank or right after passing BreakSymbol
    // (code 0: no break).
    QString SkipBlanks(QChar BreakSymbol = QChar(0));
    QString SkipToken();
    // SkipBlanks, then SkipToken; returns the token only.
    QString SkipWord();
    // Passes tab, line feed, carriage return and space, whatever Blanks holds.
    QString SkipSpace();
    // Passes "-", "." and the digits.
    QString SkipDigit();
    // The current character; the cursor moves on by one, also past the end.
    QChar SkipChar();
    // The next Length characters (fewer at the end); the cursor moves by Length. At the end:
    // empty, nothing changes.
    QString SkipSymbol(int Length);
    // The text before Token (up to and including it with IncludeToken); the cursor stops on the
    // token (after it). Not found: the whole rest, the cursor past the end.
    QString SkipToToken(const QString& Token, bool& FindToken, bool IncludeToken);
    QString SkipToToken(const QString& Token, bool IncludeToken);
    // The same, ignoring letter case; the returned text keeps its case.
    QString SkipToTokenInsensitive(const QString& Token, bool& FindToken, bool IncludeToken);
    QString SkipToEOF();
    // The text up to the end of the line, without the line end, which is passed.
    QString SkipToEOL();
    // Passes blanks and whole "<...>" tags.
    void SkipHTMLTags();

    QString CopyBlanks() { return CopyDest(SkipBlanks()); }
    QString CopyToken() { return CopyDest(SkipToken()); }
    QString CopySpace() { return CopyDest(SkipSpace()); }
    QString CopySymbol() { return CopyDest(SkipSymbol(1)); }
    QString CopyToToken(const QString& Token, bool& FindToken, bool IncludeToken) {
        return CopyDest(SkipToToken(Token, FindToken, IncludeToken));
    }
    QString CopyToToken(const QString& Token, bool IncludeToken) { return CopyDest(SkipToToken(Token, IncludeToken)); }
    QString CopyToEOF() { return CopyDest(SkipToEOF()); }
    QString CopyToEOL() { return CopyDest(SkipToEOL()); }
    // What the last operation passed over (LastN to N - 1), also appended to Dest.
    QString CopyLast();
    QString CopyLast(const QString& SPrior);
    // Appends ADest to Dest and returns it.
    QString CopyDest(const QString& ADest);

    // Searches backwards for Token ending before N. Found at m: N := m with IncludeToken, else just
    // after the token. LastN := the old N either way.
    bool PriorToToken(const QString& Token, bool IncludeToken);
    // The characters after the nearest blank at or before N, up to N; the cursor moves onto that
    // blank (to 0 when no blank precedes).
    QString PriorToken();

    int N = 1;      // the cursor
    int L = 0;      // the length of the text
    int LastN = 1;  // where the last cursor-moving operation started
    QString Dest;   // the output buffer of the Copy operations
    QString tkEOL = QStringLiteral("\r\n");
    TCharSet Blanks;  // a code unit above 255 is never a blank

private:
    QChar At(int pos) const { return pos >= 1 && pos <= L ? FSource.at(pos - 1) : QChar(0); }
    // Sets LastN and makes the cursor a position on or after the text's start.
    void Start();
    // The characters from position `from` up to, not including, `to` (clamped to the text).
    QString Slice(int from, int to) const;
    QString SkipWhile(bool (*keep)(const TToken&, QChar));
    QString SkipToFound(qsizetype found, qsizetype tokenLength, bool& FindToken, bool IncludeToken);
    static int Advance(int from, int by);

    QString FSource;
};

} // namespace common
