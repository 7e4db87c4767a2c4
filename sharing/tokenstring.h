#pragma once
// How a client's tokens are kept in the settings: scrambled bytes written in a Base64 alphabet
// whose six-bit groups run from the lowest bits up, without padding. This is the stored format of
// "desktop.xml"; it hides the tokens from a glance, it does not protect them.
#include <QByteArray>
#include <QString>

#include <cstdint>

namespace sharing {

// Groups of three bytes as four characters, lowest six bits first; one byte gives two characters,
// two bytes three.
QString EncodeText(const QByteArray& Bytes);
// The inverse; characters outside the alphabet count as 0, a single trailing character gives nothing.
QByteArray DecodeText(const QString& Text);

// Scrambles the UTF-8 text with the scrambler keys of the settings and the given start value,
// then encodes it; and back.
QString ScrambleToken(const QString& Text, int32_t StartValue);
QString UnscrambleToken(const QString& Stored, int32_t StartValue);

} // namespace sharing
