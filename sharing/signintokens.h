#pragma once
// What a sign-in takes from a service's redirect is checked before it is used: tokens, verifiers,
// codes and states are short runs of the characters services write them with, so none of them can
// end a header line, add a parameter to an address or a form, or break the stored token string.
// States are random and compared in constant time.
#include <QString>

namespace sharing {

// True for 1 to 4096 characters of letters, digits and "-._~+/=" (the token characters of
// RFC 6750; OAuth 1.0a tokens and verifiers use a subset).
bool IsTokenText(const QString& Text);

// 128 random bits as 32 hexadecimal digits: the state of one sign-in.
QString RandomState();

// Equality whose time does not tell how much of B matched.
bool SameSecret(const QString& A, const QString& B);

} // namespace sharing
