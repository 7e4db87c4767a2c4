#pragma once
// What a service's dialog keeps in "desktop.xml" under "Services\<service>": the signed-in user
// (the client's token string, TokensAsString, as the key's own text) and the program's
// credentials at the service (values of the key, defaults built in).
#include <QString>

namespace sharing {

// The stored token string; empty when the key is missing (it is not created).
QString ReadStoredTokens(const QString& Service);
// Stores Tokens, creating the key when missing, and flushes the settings file.
void WriteStoredTokens(const QString& Service, const QString& Tokens);
// The value Name of "Services\<service>", Default when absent or empty.
QString ServiceCredential(const QString& Service, const QString& Name, const QString& Default);

} // namespace sharing
