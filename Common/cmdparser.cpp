#include "Common/cmdparser.h"

#include "Common/tokenizer.h"
#include "Common/wordutils.h"

namespace common {

namespace {
const QChar kQuote(u'"');
const QChar kDash(u'-');
} // namespace

TCmdParser::TCmdParser(const QString& Cmd, const QStringList& Keys) : FCmd(Cmd), FKeys(Keys) {}

int TCmdParser::KeyIndex(QStringView Word) const {
    for (qsizetype i = 0; i < FKeys.size(); ++i)
        if (Word.compare(FKeys[i], Qt::CaseInsensitive) == 0) return static_cast<int>(i);
    return -1;
}

void TCmdParser::Execute() {
    FSwitch.assign(FKeys.size(), false);
    for (qsizetype i = 0; i < FKeys.size(); ++i) {
        if (FKeys[i].startsWith(kDash)) {
            FKeys[i].remove(0, 1);
            FSwitch[i] = true;
        }
    }
    FParams.clear();
    int count = 0;  // positional arguments met
    bool keySeen = false;
    UnknowParams = -1;

    TToken t(FCmd, TCharSet(" \"-"));
    const auto addPositional = [&](const QString& value) {
        if (count > 0 && !value.isEmpty()) FParams << QLatin1Char('%') + QString::number(count) + QLatin1Char('=') + value;
        ++count;
        if (!keySeen) ++UnknowParams;
    };

    while (!t.IsEOF()) {
        // Stopping right after a quote keeps an empty quoted argument ("") from swallowing the next.
        const QString skipped = t.SkipBlanks(kQuote);
        const bool dashed = skipped.contains(kDash);
        if (skipped.contains(kQuote)) {
            const QString value = t.SkipToToken(QString(kQuote), false);
            t.SkipChar();  // the closing quote
            addPositional(value);
            continue;
        }
        const QString word = t.SkipToken();
        if (t.IsEOF() && word.isEmpty()) break;

        const int key = KeyIndex(word);
        if (key < 0) {
            if (!dashed) {
                addPositional(word);
                continue;
            }
            // A key glued to its value: the longest known key that the word begins with.
            bool found = false;
            for (qsizetype length = word.size() - 1; length > 0 && !found; --length) {
                if (KeyIndex(QStringView(word).left(length)) >= 0) {
                    FParams << word.left(length) + QLatin1Char('=') + word.mid(length);
                    found = true;
                }
            }
            if (found) continue;
            if (FParams.isEmpty()) throw EInvalidParam("Unknown param " + word.toStdString());
            FParams.last() += kDash + word;  // the dash belonged to the previous value
            continue;
        }

        keySeen = true;
        if (FSwitch[static_cast<size_t>(key)]) {
            // Only the spaces after a switch are passed: the dash or quote that follows begins the
            // next argument.
            while (t.CurrentChar() == u' ') t.SkipChar();
            FParams << kDash + word + QLatin1Char('=');
        } else {
            const QString gap = TrimBlanks(t.SkipBlanks(kQuote));
            QString value;
            if (gap.startsWith(kQuote)) {
                value = t.SkipToToken(QString(kQuote), false);
                t.SkipChar();
            } else if (gap == QString(kDash)) {
                value = kDash + t.SkipToken();  // a negative number
            } else {
                value = t.SkipToken();
            }
            FParams << word + QLatin1Char('=') + value;
        }
        if (word.compare(QLatin1String("list"), Qt::CaseInsensitive) == 0 ||
            word.compare(QLatin1String("l"), Qt::CaseInsensitive) == 0) {
            keySeen = false;
            ++UnknowParams;
            ++count;
        }
    }
}

} // namespace common
