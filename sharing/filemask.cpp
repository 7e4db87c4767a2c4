/*
 * Splits a mask into folder and name pattern, lists the folder, and keeps the paths whose last
 * part matches.
 */
#include "sharing/filemask.h"

#include "Common/fileenum.h"

#include <QRegularExpression>

#include <algorithm>

namespace sharing {

QStringList FilesMatching(const QString& Mask) {
    const qsizetype cut = Mask.lastIndexOf(QLatin1Char('/'));
    const QString folder = cut >= 0 ? Mask.left(cut + 1) : QStringLiteral("./");
    const QString pattern = Mask.mid(cut + 1);
    // These skip the match because as a wildcard "*.*" would demand a dot in the name.
    const bool all = pattern.isEmpty() || pattern == QLatin1String("*") || pattern == QLatin1String("*.*");
    const QRegularExpression match = QRegularExpression::fromWildcard(pattern, Qt::CaseInsensitive);
    QStringList files;
    for (const QString& path : common::ListFolderFiles(folder, nullptr, 0))
        if (all || match.match(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1)).hasMatch())
            files << path;
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace sharing
