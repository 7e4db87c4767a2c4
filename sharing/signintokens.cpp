/*
 * Checks the text that a sign-in receives, makes its random state and compares secrets.
 */
#include "sharing/signintokens.h"

#include "platform/rtl/exception.h"

#include <openssl/rand.h>

#include <QByteArray>

namespace sharing {

bool IsTokenText(const QString& Text) {
    if (Text.isEmpty() || Text.size() > 4096)
        return false;
    for (QChar c : Text) {
        const char16_t u = c.unicode();
        const bool alnum = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
        if (!alnum && u != '-' && u != '.' && u != '_' && u != '~' && u != '+' && u != '/' && u != '=')
            return false;
    }
    return true;
}

QString RandomState() {
    unsigned char bytes[16];
    // RAND_bytes returns 1 on success; on anything else the buffer may hold no random data, so no
    // state is made from it.
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        throw platform::Exception("No random bytes for the sign-in state");
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes).toHex());
}

bool SameSecret(const QString& A, const QString& B) {
    const QByteArray a = A.toUtf8(), b = B.toUtf8();
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    // OR gathers the differences of all bytes; leaving at the first one would let the time show
    // how much matched.
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace sharing
