/*
 * Turns bytes into a keyed scrambled form and back, and carries them as Base64 text. Both
 * directions share one loop and differ only in which byte drives the key state. To store, scramble
 * and then encode; to read, decode and then unscramble with the same three keys.
 */
#include "Common/scramble.h"

namespace common {

namespace {

enum class Direction { Scramble, Unscramble };

QByteArray RunningKeyXor(const QByteArray& data, int32_t startKey, int32_t multKey, int32_t addKey,
                         Direction direction) {
    // Unsigned arithmetic wraps where the signed form would overflow; the low 16 bits are the same.
    uint32_t state = static_cast<uint32_t>(startKey) & 0xFFFF;
    QByteArray out(data.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < data.size(); ++i) {
        const uint8_t in = static_cast<uint8_t>(data[i]);
        const uint8_t res = in ^ static_cast<uint8_t>(state >> 8);
        out[i] = static_cast<char>(res);
        // Both directions must feed the scrambled byte, or the states drift apart after the first
        // byte. With state 0x1234, byte 0x41 becomes 0x53, and 0x53 is fed either way.
        const uint8_t feed = direction == Direction::Scramble ? res : in;
        state = ((state + feed) * static_cast<uint32_t>(multKey) + static_cast<uint32_t>(addKey)) & 0xFFFF;
    }
    return out;
}

} // namespace

QByteArray ScrambleStr(const QByteArray& data, int32_t startKey, int32_t multKey, int32_t addKey) {
    return RunningKeyXor(data, startKey, multKey, addKey, Direction::Scramble);
}

QByteArray UnscrambleStr(const QByteArray& data, int32_t startKey, int32_t multKey, int32_t addKey) {
    return RunningKeyXor(data, startKey, multKey, addKey, Direction::Unscramble);
}

QString StrToBase64Text(const QByteArray& data) { return QString::fromLatin1(data.toBase64()); }

QByteArray Base64TextToStr(const QString& text) {
    // Qt's decoder accepts missing padding, so the length is checked here. Empty text passes and
    // gives empty bytes.
    if (text.size() % 4 != 0) throw EBase64Error();
    for (QChar c : text)
        if (c.unicode() > 127) throw EBase64Error();
    auto result = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result) throw EBase64Error();
    return *result;
}

} // namespace common
