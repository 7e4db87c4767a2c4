#pragma once
// What the folder tree reads from the file system: the names of a folder's sub-folders, read from
// the directory entries alone. No file is ever opened and only entries whose kind the directory does
// not tell (links, some file systems) are looked at once more, so reading a folder full of other
// programs' files costs one listing.
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace app {

// The visible sub-folders of Folder (hidden ones, starting with ".", left out; links to folders
// included), in no particular order. Nothing when the folder cannot be listed.
std::optional<QStringList> ReadSubFolders(const QString& Folder);

// Whether the folder's entries can be listed (it exists, and the user may read and enter it).
bool FolderCanBeRead(const QString& Folder);

// The last write of a folder; invalid when it cannot be looked at.
QDateTime FolderWriteTime(const QString& Folder);

// Whether Path names a folder (a link to one included), by the bytes of its name.
bool IsFolderPath(const QString& Path);

// The folder's path with every link and "." or ".." resolved, as the system names it; empty when
// Path names no folder.
QString CanonicalFolderPath(const QString& Path);

} // namespace app
