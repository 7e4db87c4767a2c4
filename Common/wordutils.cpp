/*
 * Scans texts character by character against a delimiter set to find, count and cut words, with
 * helpers for trimming, padding, lines and ASCII comparison. WordPosition does the counting for
 * ExtractWord, which cuts from the start of one word to the start of the next and leaves the
 * delimiters in between to TrimChars. The functions keep no state; TrimChars and PadStr change
 * their argument, the others return a result.
 */
#include "Common/wordutils.h"

namespace common {

// In "a,,b" with "," the second word is at 4: the two commas are passed as one run and raise the
// counter once. In "a," the second word gives 0.
qsizetype WordPosition(const QString& S, int N, const TCharSet& Delims) {
    const qsizetype len = S.size();
    qsizetype i = 0;
    while (i < len && Delims.Contains(S[i])) ++i;
    // Every run of delimiters after the first word moves the counter on, trailing ones included,
    // so a word beyond the last one lands past the end and gives 0.
    for (int count = 1; i < len && count < N;) {
        if (Delims.Contains(S[i])) {
            while (i < len && Delims.Contains(S[i])) ++i;
            ++count;
        } else {
            ++i;
        }
    }
    return i < len ? i + 1 : 0;
}

int WordCount(const QString& S, const TCharSet& Delims) {
    int count = 0;
    bool inWord = false;
    for (QChar c : S) {
        const bool delim = Delims.Contains(c);
        if (!delim && !inWord) ++count;
        inWord = !delim;
    }
    return count;
}

QString ExtractWord(const QString& S, int N, const TCharSet& Delims) {
    // WordPosition would give the first word for such an N, so it is turned away here.
    if (N < 1) return {};
    const qsizetype start = WordPosition(S, N, Delims);
    if (start == 0) return {};
    const qsizetype next = WordPosition(S, N + 1, Delims);
    QString word = next == 0 ? S.mid(start - 1) : S.mid(start - 1, next - start);
    TrimChars(word, Delims);
    return word;
}

QStringList SplitWords(const QString& S, const TCharSet& Delims) {
    QStringList words;
    qsizetype i = 0;
    const qsizetype len = S.size();
    while (i < len) {
        while (i < len && Delims.Contains(S[i])) ++i;
        const qsizetype start = i;
        while (i < len && !Delims.Contains(S[i])) ++i;
        // The word is empty only when the text ends in delimiters.
        if (i > start) words.append(S.mid(start, i - start));
    }
    return words;
}

void TrimChars(QString& S, const TCharSet& Delims) {
    qsizetype first = 0;
    while (first < S.size() && Delims.Contains(S[first])) ++first;
    qsizetype last = S.size();
    while (last > first && Delims.Contains(S[last - 1])) --last;
    if (first > 0 || last < S.size()) S = S.mid(first, last - first);
}

QString TrimCharsCopy(const QString& S, const TCharSet& Delims) {
    QString copy = S;
    TrimChars(copy, Delims);
    return copy;
}

void PadStr(QString& S, QChar Ch, qsizetype Len, int Mode) {
    if (S.size() >= Len) return;
    switch (Mode) {
        case 0: S.append(QString(Len - S.size(), Ch)); break;
        case 1: S.prepend(QString(Len - S.size(), Ch)); break;
        case 2:
            S.append(QString((Len - S.size()) / 2, Ch));
            // The size already includes what was appended, so this fills the rest. "ab" padded to
            // 7 lacks 5 characters: 2 go to the right, then 3 to the left.
            S.prepend(QString(Len - S.size(), Ch));
            break;
        default: break;
    }
}

QString ReplaceAll(const QString& S, const QString& Sub, const QString& New) {
    if (Sub.isEmpty()) return S;
    QString result = S;
    result.replace(Sub, New, Qt::CaseSensitive);
    return result;
}

namespace {
char16_t AsciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }
} // namespace

bool TextEquals(const QString& A, const QString& B) {
    // Lower-casing ASCII never changes the length, so different lengths settle it.
    if (A.size() != B.size()) return false;
    for (qsizetype i = 0; i < A.size(); ++i) {
        if (AsciiLower(A[i].unicode()) != AsciiLower(B[i].unicode())) return false;
    }
    return true;
}

bool TextInArray(const QString& S, const QStringList& Values) {
    for (const QString& v : Values) {
        if (TextEquals(S, v)) return true;
    }
    return false;
}

QString RepeatChar(QChar Ch, qsizetype Count) { return Count > 0 ? QString(Count, Ch) : QString(); }

QStringList SplitLines(const QString& Text) {
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < Text.size(); ++i) {
        if (Text[i] == u'\r' || Text[i] == u'\n') {
            lines.append(Text.mid(start, i - start));
            // CR LF is passed as one line end; "a", CR LF, LF, "b" gives the lines "a", "" and
            // "b".
            if (Text[i] == u'\r' && i + 1 < Text.size() && Text[i + 1] == u'\n') ++i;
            start = i + 1;
        }
    }
    if (start < Text.size()) lines.append(Text.mid(start));
    return lines;
}

QString TrimBlanks(const QString& S) {
    // The limit of 32 covers tab, line ends and code 0, but a no-break space (160) stays.
    qsizetype first = 0;
    while (first < S.size() && S[first].unicode() <= 32) ++first;
    qsizetype last = S.size();
    while (last > first && S[last - 1].unicode() <= 32) --last;
    return S.mid(first, last - first);
}

} // namespace common
