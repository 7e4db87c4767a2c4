#pragma once
// TStringParser splits a text into the pieces between delimiter characters. Runs of delimiters
// count as one separator and leading or trailing ones yield nothing, so no piece is ever empty.
// IntToStrPadded writes a number with leading zeros up to a minimum width.
#include <QString>

#include <bitset>
#include <cstdint>
#include <initializer_list>

namespace common {

// A set of 8-bit character codes; UTF-16 code units above 255 are never delimiters.
class TDelimiters {
public:
    TDelimiters(std::initializer_list<char16_t> chars) {
        for (char16_t c : chars)
            if (c < 256) set_.set(c);
    }
    bool Contains(QChar c) const { return c.unicode() < 256 && set_.test(c.unicode()); }

private:
    std::bitset<256> set_;
};

class TStringParser;

// Walks a parser with a range-for loop: for (const QString& piece : StringParser(s, u';')).
class TStringParserIterator {
public:
    TStringParserIterator() = default;
    explicit TStringParserIterator(TStringParser* owner);
    const QString& operator*() const { return current_; }
    TStringParserIterator& operator++();
    bool operator==(const TStringParserIterator& other) const { return done_ == other.done_; }

private:
    TStringParser* owner_ = nullptr;
    QString current_;
    bool done_ = true;
};

// A value (the text is implicitly shared, so the caller's string may change meanwhile); a
// parser made in the head of a range-for lives as long as the loop.
class TStringParser {
public:
    TStringParser(const QString& s, const TDelimiters& delimiters);
    // The next piece; empty at the end.
    QString Next();
    bool Eof() const { return pos_ >= text_.size(); }

    TStringParserIterator begin() { return TStringParserIterator(this); }
    TStringParserIterator end() { return {}; }

private:
    void SkipDelimiters();

    QString text_;
    TDelimiters delimiters_;
    qsizetype pos_ = 0;
};

TStringParser StringParser(const QString& s, const TDelimiters& delimiters);
TStringParser StringParser(const QString& s, char16_t delimiter);

// The zeros go in front of the whole text, sign included: -5 to width 4 gives "00-5".
QString IntToStrPadded(int64_t value, int len);

} // namespace common
