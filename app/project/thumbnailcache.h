#pragma once
// Opening the thumbnail cache database. The file is only a cache, so a damaged one must never
// stop the program: when it does not open as a database or fails SQLite's quick check, it is
// renamed aside ("xThumbnails.sqb.damaged", "-2", ...) and an empty one is made in its place.
// The file holds pictures of the user's files: it is made private to the user (mode 0600), like
// the settings file. Errors that are not damage (locked by another process, no permission, disk
// errors) raise common::ESQLite3 as they are.
#include <QString>

#include <memory>

namespace common {
class TxSQLiteDatabase;
}

namespace app {

// Opens or creates the file, then runs "PRAGMA locking_mode=EXCLUSIVE", "PRAGMA cache_size=400000"
// and "PRAGMA synchronous=OFF", in this order.
std::unique_ptr<common::TxSQLiteDatabase> OpenThumbnailCache(const QString& FileName);

// Renames FileName to the first free "FileName.damaged", "FileName.damaged-2"... and returns the
// new name (empty when FileName does not exist). Raises platform::Exception when it cannot.
QString MoveAsideDamaged(const QString& FileName);

} // namespace app
