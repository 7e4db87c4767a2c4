#pragma once
// Which hosts may be reached without encryption: this machine only. Tokens, the application's
// secret, passwords and photos travel to any other host over TLS.
#include <QString>

namespace sharing {

// True for names and addresses of this machine ("localhost", 127.0.0.0/8, ::1; IPv6 addresses
// also in brackets).
bool IsLocalHost(const QString& Host);

} // namespace sharing
