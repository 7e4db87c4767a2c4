#pragma once
// Splitting texts into words at a set of delimiter characters (key paths of the settings store,
// name lists, command keys), trimming and padding, and simple comparisons.
//
// A word is a maximal run of characters that are not delimiters; runs of delimiters separate words,
// so there are no empty words. Positions are 1-based, 0 meaning "none".
#include <QString>
#include <QStringList>

#include <bitset>
#include <string_view>

namespace common {

// A set of 8-bit character codes; a character above 255 is never a delimiter.
class TCharSet {
public:
    TCharSet() = default;
    // Implicit on purpose: ExtractWord(s, 1, ",;") reads well.
    TCharSet(std::string_view chars) {
        for (unsigned char c : chars) fBits.set(c);
    }
    TCharSet(const char* chars) : TCharSet(std::string_view(chars)) {}
    bool Contains(QChar c) const { return c.unicode() < 256 && fBits.test(c.unicode()); }

private:
    std::bitset<256> fBits;
};

// Position of the first character of the N-th word; 0 when S has fewer than N words.
// N of 1 or less gives the first word.
qsizetype WordPosition(const QString& S, int N, const TCharSet& Delims);
// The number of words (0 for an empty text or one of delimiters only).
int WordCount(const QString& S, const TCharSet& Delims);
// The N-th word (1-based); empty when there is none or N < 1.
QString ExtractWord(const QString& S, int N, const TCharSet& Delims);
// All words in order.
QStringList SplitWords(const QString& S, const TCharSet& Delims);

// Removes delimiter characters from both ends, in place / as a copy.
void TrimChars(QString& S, const TCharSet& Delims);
QString TrimCharsCopy(const QString& S, const TCharSet& Delims);

// Pads S in place with Ch up to Len characters. Mode 0: on the right; 1: on the left; 2: first
// half of the missing characters (rounded down) on the right, the rest on the left; other modes
// and texts of Len characters or more: no change.
void PadStr(QString& S, QChar Ch, qsizetype Len, int Mode);

// S with every occurrence of Sub replaced by New, left to right, never rescanning inserted text;
// case-sensitive. An empty Sub leaves S as it is.
QString ReplaceAll(const QString& S, const QString& Sub, const QString& New);

// Equality after lower-casing ASCII letters only (an accented capital differs from its small letter).
bool TextEquals(const QString& A, const QString& B);
bool TextInArray(const QString& S, const QStringList& Values);

QString RepeatChar(QChar Ch, qsizetype Count);

// The lines of a text as a string list reads them: CR LF, CR or LF end a line, and a line end at
// the very end adds no empty line.
QStringList SplitLines(const QString& Text);

// Removes leading and trailing blanks and control characters (everything up to code 32).
QString TrimBlanks(const QString& S);

} // namespace common
