/*
 * Converts token text to and from its stored form. ScrambleToken passes UTF-8 bytes through
 * ScrambleStr and then EncodeText; UnscrambleToken undoes both in the opposite order. The keys are
 * read from the settings on each call, so stored text needs the keys and the start value it was
 * written with.
 */
#include "sharing/tokenstring.h"

#include "Common/scramble.h"
#include "sharing/sharingsettings.h"

namespace sharing {

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

uint32_t AlphabetIndex(QChar ch) {
    for (uint32_t i = 0; i < 64; ++i)
        if (ch == QLatin1Char(kAlphabet[i]))
            return i;
    return 0;
}

} // namespace

QString EncodeText(const QByteArray& Bytes) {
    QString out;
    for (qsizetype i = 0; i < Bytes.size(); i += 3) {
        const qsizetype n = std::min<qsizetype>(3, Bytes.size() - i);
        uint32_t v = 0;
        for (qsizetype k = 0; k < n; ++k)
            v |= uint32_t(uint8_t(Bytes[i + k])) << (8 * k);
        // n bytes take n + 1 characters. The single byte 65 splits into 1 (low six bits) and 1
        // (the rest), giving "BB".
        for (qsizetype k = 0; k <= n; ++k)
            out += QLatin1Char(kAlphabet[(v >> (6 * k)) & 63]);
    }
    return out;
}

QByteArray DecodeText(const QString& Text) {
    QByteArray out;
    for (qsizetype i = 0; i < Text.size(); i += 4) {
        const qsizetype n = std::min<qsizetype>(4, Text.size() - i);
        if (n < 2)
            break;
        uint32_t v = 0;
        for (qsizetype k = 0; k < n; ++k)
            v |= AlphabetIndex(Text[i + k]) << (6 * k);
        // "BB" gives 1 + 64 = 65, and its two characters yield one byte.
        for (qsizetype k = 0; k < n - 1; ++k)
            out += char((v >> (8 * k)) & 0xFF);
    }
    return out;
}

QString ScrambleToken(const QString& Text, int32_t StartValue) {
    const TScramblerKeys keys = ScramblerKeys();
    return EncodeText(common::ScrambleStr(Text.toUtf8(), StartValue, keys.Multiplier, keys.Addend));
}

QString UnscrambleToken(const QString& Stored, int32_t StartValue) {
    const TScramblerKeys keys = ScramblerKeys();
    return QString::fromUtf8(common::UnscrambleStr(DecodeText(Stored), StartValue, keys.Multiplier, keys.Addend));
}

} // namespace sharing
