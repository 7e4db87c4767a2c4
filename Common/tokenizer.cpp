/*
 * Moves a cursor over a text and returns the slices it passes. A forward operation first calls
 * Start, which sets LastN to the cursor, then moves N and returns Slice(LastN, N); CopyLast relies
 * on this to append the same span to Dest later. N may lie outside the text, and At and Slice
 * clamp it. The backward searches leave LastN at the old cursor, so CopyLast after them adds
 * nothing.
 */
#include "Common/tokenizer.h"

#include <algorithm>

namespace common {

TToken::TToken(const QString& ASource, const TCharSet& ABlanks) : Blanks(ABlanks) { SetSource(ASource); }

void TToken::SetSource(const QString& Value) {
    FSource = Value;
    // The cap leaves room for L + 1, the position just past the end, in an int.
    L = static_cast<int>(std::min<qsizetype>(Value.size(), INT32_MAX - 1));
    N = 1;
    LastN = 1;
    Dest.clear();
}

void TToken::Start() {
    if (N < 1) N = 1;
    LastN = N;
}

QString TToken::Slice(int from, int to) const {
    from = std::max(from, 1);
    to = std::min(to, L + 1);
    return to > from ? FSource.mid(from - 1, to - from) : QString();
}

QString TToken::SkipWhile(bool (*keep)(const TToken&, QChar)) {
    Start();
    while (N <= L && keep(*this, At(N))) ++N;
    return Slice(LastN, N);
}

QString TToken::SkipBlanks(QChar BreakSymbol) {
    Start();
    while (N <= L && IsBlank(At(N))) {
        const QChar c = At(N++);
        // Only a character that is also in Blanks can break here, since the loop has already
        // stopped at any other.
        if (BreakSymbol.unicode() != 0 && c == BreakSymbol) break;
    }
    return Slice(LastN, N);
}

QString TToken::SkipToken() {
    return SkipWhile([](const TToken& t, QChar c) { return !t.IsBlank(c); });
}

QString TToken::SkipWord() {
    SkipBlanks();
    return SkipToken();
}

QString TToken::SkipSpace() {
    return SkipWhile([](const TToken&, QChar c) {
        return c == u'\t' || c == u'\n' || c == u'\r' || c == u' ';
    });
}

QString TToken::SkipDigit() {
    return SkipWhile([](const TToken&, QChar c) { return c == u'-' || c == u'.' || (c >= u'0' && c <= u'9'); });
}

QChar TToken::SkipChar() {
    Start();
    const QChar c = At(N);
    N = Advance(N, 1);
    return c;
}

QString TToken::SkipSymbol(int Length) {
    if (N > L) return {};
    Start();
    const int length = std::max(Length, 0);
    // The sum is made in 64 bits because N plus a large Length can overflow an int.
    const QString result = Slice(N, static_cast<int>(std::min<int64_t>(int64_t(N) + length, int64_t(L) + 1)));
    N = Advance(N, length);
    return result;
}

QString TToken::SkipToFound(qsizetype found, qsizetype tokenLength, bool& FindToken, bool IncludeToken) {
    // The index found is 0-based and N is 1-based. In "ab=c" from position 1, "=" is found at 2: N
    // becomes 3 and "ab" is returned, or 4 and "ab=" with IncludeToken.
    FindToken = found >= 0;
    if (!FindToken) {
        N = L + 1;
        return Slice(LastN, N);
    }
    N = static_cast<int>(found + 1 + (IncludeToken ? tokenLength : 0));
    return Slice(LastN, N);
}

QString TToken::SkipToToken(const QString& Token, bool& FindToken, bool IncludeToken) {
    Start();
    return SkipToFound(FSource.indexOf(Token, N - 1, Qt::CaseSensitive), Token.size(), FindToken, IncludeToken);
}

QString TToken::SkipToToken(const QString& Token, bool IncludeToken) {
    bool found = false;
    return SkipToToken(Token, found, IncludeToken);
}

QString TToken::SkipToTokenInsensitive(const QString& Token, bool& FindToken, bool IncludeToken) {
    // Case folding per code unit keeps the offsets of the text, which lower-cased copies might not.
    Start();
    return SkipToFound(FSource.indexOf(Token, N - 1, Qt::CaseInsensitive), Token.size(), FindToken, IncludeToken);
}

QString TToken::SkipToEOF() {
    Start();
    N = L + 1;
    return Slice(LastN, N);
}

QString TToken::SkipToEOL() {
    bool found = false;
    QString line = SkipToToken(tkEOL, found, true);
    // The last line may have no line end, and then nothing is cut. Only the exact tkEOL text ends
    // a line.
    if (found) line.chop(tkEOL.size());
    return line;
}

void TToken::SkipHTMLTags() {
    SkipBlanks();
    bool closed = true;
    while (closed && N <= L && At(N) == u'<') {
        // A "<" without ">" takes the cursor to the end and clears the flag, which ends the loop.
        SkipToToken(QStringLiteral(">"), closed, true);
        SkipBlanks();
    }
}

QString TToken::CopyLast() { return CopyDest(Slice(LastN, N)); }

QString TToken::CopyLast(const QString& SPrior) {
    CopyDest(SPrior);
    return CopyLast();
}

QString TToken::CopyDest(const QString& ADest) {
    Dest += ADest;
    return ADest;
}

bool TToken::PriorToToken(const QString& Token, bool IncludeToken) {
    const int oldN = N;
    LastN = oldN;
    // The last candidate starts at N - length(Token), and no later than the text allows.
    const int64_t lastStart = std::min<int64_t>(int64_t(N) - Token.size(), int64_t(L) + 1 - Token.size());
    // This must return early, as lastIndexOf would count a negative position from the end of the
    // text.
    if (lastStart < 1) return false;
    // With "a,b,c", N = 4 and Token ",", the search starts at index 2 and finds index 1: N becomes
    // 2 with IncludeToken, else 3.
    const qsizetype m = FSource.lastIndexOf(Token, lastStart - 1, Qt::CaseSensitive);
    if (m < 0) return false;
    N = static_cast<int>(m + 1 + (IncludeToken ? 0 : Token.size()));
    return true;
}

QString TToken::PriorToken() {
    LastN = N;
    // A cursor past the end starts at the last character: "ab cd" gives "cd" and leaves N at 3.
    int pos = std::min(N, L);
    const int end = pos;
    while (pos >= 1 && !IsBlank(At(pos))) --pos;
    N = pos;  // on the blank, or 0 when none precedes
    return Slice(pos + 1, end + 1);
}

int TToken::Advance(int from, int by) {
    return static_cast<int>(std::min<int64_t>(int64_t(from) + by, INT32_MAX));
}

} // namespace common
