/*
 * Splits the one-string form of a path list into lines and joins it again; "a\r\n\r\nb" and "a\nb"
 * both give a and b.
 */
#include "app/framework/filenotify.h"

namespace app {

QStringList CheckedFileLines(const QString& Text) {
    QStringList lines;
    for (QString line : Text.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        if (!line.isEmpty()) lines << line;
    }
    return lines;
}

QString CheckedFilesText(const QStringList& Paths) {
    QString text;
    for (const QString& path : Paths) text += path + QStringLiteral("\r\n");
    return text;
}

} // namespace app
