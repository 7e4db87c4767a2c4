#pragma once
// The statements through which thumbnails are read from and written to one cache table of
// "xThumbnails.sqb" (one table "images<height>" per thumbnail height; schema in
// app/project/thumbnailcache.cpp).
//
// A row is (id, path, fsize, thumb, state, mtime): the file's path exactly as listed (letter case
// counts; a name that is no UTF-8 is kept as a blob of its bytes), the low 32 bits of its size as a
// signed integer (-1 when missing), the picture as a PNG file, 1 for a quick picture, 2 for the
// final one, and the file's write time (FileWriteTime, nanoseconds) when it was read. A picture is
// taken only for the same path, size and write time: a file changed in place keeping its size (its
// orientation flag turned, another photo of the same size put in its place) is made again into
// its row. Rows of an earlier version have no write time and are made again the same way.
//
// Each loading run prepares its own statements on the table of its height (UpdateStmt makes a new
// set), so a run that was stopped can never write into the table of a newer run. Every use of any
// statement on the shared connection holds one process-wide lock, and a new row learns its id
// from the insert itself (RETURNING), never from the connection's last inserted row, which another
// thread may have changed. Two loaders of the same file and size both inserting end in one row
// (upsert) instead of a broken unique index. A row is updated through its id only while it is
// still the row of the loader's file: an id kept from a table made anew may name another file.
//
// A statement that finds the cache file damaged has it made anew (app/project/thumbnailcache.h)
// and runs once more on the new file; the statements of every run follow to the new file.
#include "app/thumbnails/thumbnailstate.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace common {
class TxSQLiteStatement;
}

namespace imaging {
class TIEBitmap;
}

namespace app {

class IImageTable;
class TThumbnailCache;
struct TThumbnailCacheLink;
class TxThumbnailLoader;

// The "state" column of a picture's state: 1 for tsLoading and tsLowQuality, 2 for tsLoaded;
// platform::Exception "Invalid thumbnail state" for any other.
int ThumbnailRowState(TThumbnailState State);
// The thumbnail state of a "state" column: 1 tsLowQuality, 2 tsLoaded, anything else tsLoading.
TThumbnailState ThumbnailStateOfRow(int64_t RowState);
// The thumbnail height of a cache table's name ("images256": 256); 0 for any other name.
int64_t ThumbnailTableHeight(const QString& Table);
// The "fsize" key of a file: the low 32 bits of its size as a signed number (-1 when missing).
int32_t ThumbnailFileSizeKey(const QString& FileName);

class TxThumbnailDBConnect {
public:
    // Statements on Database (nullptr: the project's ThumbnailDatabase()) for the table that
    // ImageTable names when UpdateStmt runs.
    explicit TxThumbnailDBConnect(const IImageTable* ImageTable, TThumbnailCache* Database = nullptr);
    ~TxThumbnailDBConnect();
    TxThumbnailDBConnect(const TxThumbnailDBConnect&) = delete;
    TxThumbnailDBConnect& operator=(const TxThumbnailDBConnect&) = delete;

    // Prepares the four statements on the table the image table names now.
    void UpdateStmt();
    // A new connect with its own statements on the current table: what each loading run uses.
    std::shared_ptr<TxThumbnailDBConnect> NewRunConnect() const;
    const QString& TableName() const { return FTable; }

    // Looks the loader's file up by path, size and write time (the loader's FWriteTime, read now
    // when it has none): with a row, FID := its id and FState := its state; without one, FID := 0
    // and FState stays. Sets the loader's FSizeKey.
    void Get(TxThumbnailLoader& Loader);
    // The picture of row ID decoded from its PNG, and its state. nullptr (State untouched) without
    // such a row; nullptr with the row's state when the blob is empty, is no readable PNG or
    // states a picture beyond the table's box (taller than its height, or wider than four times
    // that), which is never decoded.
    std::unique_ptr<imaging::TIEBitmap> GetImage(int64_t ID, TThumbnailState& State);
    // Writes Image (as PNG, alpha channel included) with State and the loader's write time:
    // updates the loader's row when FID is set and still names the row of its file and size, else
    // inserts or replaces the (path, fsize) row and sets FID. The size and write time are those the
    // loader found (FSizeKey, FWriteTime), read now when it has none.
    // ShouldWrite, asked under the lock just before writing, may veto it (a stopped run).
    void Post(TxThumbnailLoader& Loader, imaging::TIEBitmap& Image, TThumbnailState State,
              const std::function<bool()>& ShouldWrite = nullptr);

    // The lock every statement of the thumbnail cache is used under (one connection for all).
    static std::recursive_mutex& ConnectionLock();

private:
    struct TStatements;
    // Runs Work(statements) under ConnectionLock(), through the cache's renewal while the cache is
    // open. The statements are prepared again on this connect's table when the cache file was
    // made anew since; once the cache has gone they run where they were prepared.
    template <class Work>
    decltype(auto) Run(Work&& work);
    TStatements& Statements(TThumbnailCache* Cache);
    void Prepare(TThumbnailCache& Cache);

    const IImageTable* FImageTable;
    std::shared_ptr<const TThumbnailCacheLink> FLink;
    QString FTable;
    std::unique_ptr<TStatements> FStmt;
};

} // namespace app
