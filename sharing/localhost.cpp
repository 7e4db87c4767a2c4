/*
 * Trims the host, strips one pair of brackets, then accepts the word localhost or a literal
 * loopback address; other names are not looked up.
 */
#include "sharing/localhost.h"

#include <QHostAddress>

namespace sharing {

bool IsLocalHost(const QString& Host) {
    QString host = Host.trimmed();
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace sharing
