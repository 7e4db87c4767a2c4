/*
 * Finds the neighbour by listing the parent folder afresh on each call, sorting the names and
 * stepping one place from the folder's own.
 */
#include "app/viewer/siblingfolder.h"

#include "app/browse/naturalcompare.h"

#include <QDir>

#include <algorithm>

namespace app {

QString SiblingFolder(const QString& Folder, bool Next) {
    QString path = QDir::cleanPath(Folder);
    QDir parent(path);
    // Taken before cdUp(), which turns this same object into the parent.
    const QString name = parent.dirName();
    if (name.isEmpty() || !parent.cdUp() || QDir::cleanPath(parent.path()) == path) return {};
    QStringList folders = parent.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    std::sort(folders.begin(), folders.end(),
              [](const QString& a, const QString& b) { return NaturalCompare(a, b) < 0; });
    const qsizetype at = folders.indexOf(name);
    // A hidden folder is missing from its parent's listing, so it has no neighbours itself.
    if (at < 0) return {};
    const qsizetype target = Next ? at + 1 : at - 1;
    // No wrapping: from the last of three, index 2, Next gives 3 and an empty result.
    if (target < 0 || target >= folders.size()) return {};
    return parent.absoluteFilePath(folders.at(target)) + u'/';
}

} // namespace app
