/*
 * Splits text by moving one position forward, and pads numbers. Delimiters are skipped at
 * construction and after every piece, so Eof is true as soon as the last piece is taken. Iterators
 * advance the parser itself, so a second loop does not start over.
 */
#include "Common/strparse.h"

namespace common {

TStringParserIterator::TStringParserIterator(TStringParser* owner) : owner_(owner) { ++*this; }

TStringParserIterator& TStringParserIterator::operator++() {
    // Eof is asked before Next; asked afterwards, it would drop the last piece.
    done_ = owner_->Eof();
    current_ = owner_->Next();
    return *this;
}

TStringParser::TStringParser(const QString& s, const TDelimiters& delimiters)
    : text_(s), delimiters_(delimiters) {
    SkipDelimiters();
}

QString TStringParser::Next() {
    const qsizetype start = pos_;
    while (pos_ < text_.size() && !delimiters_.Contains(text_[pos_])) ++pos_;
    QString piece = text_.mid(start, pos_ - start);
    SkipDelimiters();
    return piece;
}

void TStringParser::SkipDelimiters() {
    while (pos_ < text_.size() && delimiters_.Contains(text_[pos_])) ++pos_;
}

TStringParser StringParser(const QString& s, const TDelimiters& delimiters) { return {s, delimiters}; }

TStringParser StringParser(const QString& s, char16_t delimiter) {
    return StringParser(s, TDelimiters{delimiter});
}

QString IntToStrPadded(int64_t value, int len) {
    QString text = QString::number(value);
    // 7 to width 3 gives "007"; longer numbers stay whole.
    if (text.size() < len) text.prepend(QString(len - text.size(), u'0'));
    return text;
}

} // namespace common
