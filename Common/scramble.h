#pragma once
// How a stored password is kept: its bytes are scrambled with a keyed running-key XOR and written
// as Base64 text. The keys are the caller's (a setting), never built into the library.
#include "platform/rtl/exception.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace common {

// Raised by Base64TextToStr for text that is not Base64: "Base64: Incorrect string format".
class EBase64Error : public platform::Exception {
public:
    EBase64Error() : platform::Exception("Base64: Incorrect string format") {}
};

// Each output byte is the input byte XOR the high byte of a 16-bit state that starts as the low
// 16 bits of StartKey and then becomes (state + output byte) * MultKey + AddKey.
QByteArray ScrambleStr(const QByteArray& data, int32_t startKey, int32_t multKey, int32_t addKey);
// The inverse: the same XOR, with the state advanced by the scrambled (input) byte.
QByteArray UnscrambleStr(const QByteArray& data, int32_t startKey, int32_t multKey, int32_t addKey);

// Standard Base64 (RFC 4648 alphabet, "=" padding).
QString StrToBase64Text(const QByteArray& data);
// Raises EBase64Error when the length is not a multiple of 4 or the text holds other characters.
QByteArray Base64TextToStr(const QString& text);

} // namespace common
