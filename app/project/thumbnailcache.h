#pragma once
// The thumbnail cache database "xThumbnails.sqb": its opening, its tables, and what happens when
// the file proves damaged.
//
// The file is only a cache, so a damaged one must never stop the program. Opening reads only the
// file's header and schema, so start-up does not grow with the cache; damage deeper in the file
// shows when a statement reaches it (SQLite reports SQLITE_CORRUPT or SQLITE_NOTADB), at start or
// at any time later. Either way the file is renamed aside ("xThumbnails.sqb.damaged", "-2", ...)
// and an empty one takes its place, with the tables made so far in this run: the failed statement
// runs once more on the new file (WithRenewal). Statements prepared before a renewal belong to the
// file moved aside; their owners prepare them again when Generation() has moved on.
//
// The file holds pictures of the user's files: it is private to the user (mode 0600), like the
// settings file. Errors that are not damage (locked by another process, no permission, disk
// errors) raise common::ESQLite3 as they are.
#include "Common/sqlitedb.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>

namespace app {

class TThumbnailCache;

// What the cache's users keep instead of a plain pointer: a run may end after the project (and
// its cache) has gone, and then finds Cache empty. Read under TThumbnailCache::Lock().
struct TThumbnailCacheLink {
    TThumbnailCache* Cache = nullptr;
};

class TThumbnailCache : public common::TxSQLiteDatabase {
public:
    // The connection on FileName; not open yet (OpenThumbnailCache opens it).
    explicit TThumbnailCache(const QString& FileName);
    ~TThumbnailCache() override;
    std::shared_ptr<const TThumbnailCacheLink> Link() const { return FLink; }

    // Creates the table "images" + Height and its unique index when missing, and adds the column
    // "mtime" to a table an earlier version made without it.
    void CreateImageTable(int Height);

    // Runs Work under Lock(); when it raises damage, renews the file and runs Work once more.
    // Work prepares its statements again when they are older than Generation().
    template <class Work>
    decltype(auto) WithRenewal(Work&& work);

    // Moves up by one at each renewal.
    uint64_t Generation() const { return FGeneration; }
    // Notes a row id given out by the cache: ids in a renewed file start above every one of them,
    // so an id kept from the old file never names another file's row.
    void NoteRowId(int64_t Id);

    // The one lock every statement on the cache is used under (one connection for all threads).
    static std::recursive_mutex& Lock();

private:
    friend std::unique_ptr<TThumbnailCache> OpenThumbnailCache(const QString& FileName);
    // Opens the file (made when missing, private to the user) and sets the connection up.
    void Connect();
    // Unless another thread has renewed the file since SeenGeneration: moves the damaged file
    // aside and makes a new one with the tables made so far.
    void Renew(uint64_t SeenGeneration, const std::exception& Cause);
    void ExecuteTableStatements(int Height);

    std::shared_ptr<TThumbnailCacheLink> FLink;
    uint64_t FGeneration = 0;
    int64_t FMaxRowId = 0;
    std::set<int> FHeights;
};

// True for the errors of a damaged file: SQLITE_CORRUPT and SQLITE_NOTADB (extended codes too).
bool IsCacheDamage(const common::ESQLite3& Error);

// Opens or creates the file, then runs "PRAGMA locking_mode=EXCLUSIVE", "PRAGMA cache_size=-16384"
// (16 MiB) and "PRAGMA synchronous=OFF", in this order, and reads the schema. A file that is no
// database, or whose header or schema is damaged, is moved aside and made anew.
std::unique_ptr<TThumbnailCache> OpenThumbnailCache(const QString& FileName);

// Renames FileName to the first free "FileName.damaged", "FileName.damaged-2"... and returns the
// new name (empty when FileName does not exist). Raises platform::Exception when it cannot.
QString MoveAsideDamaged(const QString& FileName);

template <class Work>
decltype(auto) TThumbnailCache::WithRenewal(Work&& work) {
    std::lock_guard guard(Lock());
    const uint64_t seen = FGeneration;
    try {
        return work();
    } catch (const common::ESQLite3& e) {
        if (!IsCacheDamage(e)) throw;
        Renew(seen, e);
    }
    return work();
}

} // namespace app
