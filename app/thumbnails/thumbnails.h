#pragma once
// The thumbnail collection behind every thumbnail list: one TxThumbnail per listed file, their
// pictures in the SQLite cache with at most 500 decoded in memory (the pool), and loading runs
// (thumbnailtask.h) whose background tasks make missing pictures and captions and hand them back
// on the main thread through OnUpdate / OnUpdateInfo; OnEndUpdateInfo follows the information
// task's last batch.
//
// The collection, its thumbnails and the pool belong to the main thread. Workers never touch them:
// a loader carries its result (state, row id and the picture it made) to the main thread, where
// delivery copies it into the thumbnail and the pool. So a picture is never freed under a painting
// thread. A run holds shared ownership of what its workers use (options, its own cache statements,
// its queue); a collection that goes away only detaches its run, whose results are then dropped.
//
// Paths are compared exactly: "IMG.jpg" and "img.jpg" are two files.
#include "app/thumbnails/thumbnailstate.h"
#include "platform/rtl/datetime.h"
#include "platform/tasks/locks.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace common {
class TFileFilter;
class TFileList;
}

namespace imaging {
class TIEBitmap;
}

namespace platform {
class IOmniTaskControl;
}

namespace app {

class IImageTable;
class TxThumbnails;
class TxThumbnailTask;
class TxThumbnailDBConnect;
class TxThumbnailLoader;
class TxThumbnailInfoLoader;

// The caption information of a thumbnail.
class TxThumbnailInfo {
public:
    virtual ~TxThumbnailInfo() = default;
    // One or more lines.
    virtual QString ToString() const = 0;
};

class TxThumbnail {
public:
    TxThumbnail(TxThumbnails* AOwner, const QString& FileName);
    virtual ~TxThumbnail();
    TxThumbnail(const TxThumbnail&) = delete;
    TxThumbnail& operator=(const TxThumbnail&) = delete;

    TxThumbnails* Owner() const { return FOwner; }
    TThumbnailState State() const { return FState; }
    const QString& FileName() const { return FFileName; }
    const TxThumbnailInfo* Info() const { return FInfo.get(); }
    int64_t ID() const { return FID; }
    // The file's size key (the cache's key besides the name) when the entry's first result (its
    // caption or picture) was read; none before. Later runs leave it: a reload makes the entry anew
    // when the file's key has changed since.
    std::optional<int32_t> SizeKey() const { return FSizeKey; }
    // The file's last write time (FileWriteTime) at the same moment; none before.
    std::optional<int64_t> WriteTime() const { return FWriteTime; }
    // The entry was made anew because its file changed: the cache row of its name and size holds
    // the old file's picture, which is made again instead of read.
    bool Changed() const { return FChanged; }
    imaging::TIEBitmap* Image() { return GetImage(); }
    platform::TDateTime Date() const { return GetDate(); }

    // The file's last-write time (0 when missing).
    virtual platform::TDateTime GetDate() const;
    // Main thread: nullptr without a cache row; otherwise the picture in memory, or nullptr while
    // the pool reads it back from the cache in the background (OnUpdate tells when it is there).
    virtual imaging::TIEBitmap* GetImage();
    // A new picture loader for this entry's file (the class that makes its picture).
    virtual std::unique_ptr<TxThumbnailLoader> NewLoader(TxThumbnailTask* Owner) const = 0;
    // A new information loader, or nullptr when the entry has no caption information.
    virtual std::unique_ptr<TxThumbnailInfoLoader> NewInfoLoader(TxThumbnailTask* Owner) const;

    // Read lock of the thumbnail.
    void Lock() { FLock.lock_shared(); }
    void Unlock() { FLock.unlock_shared(); }

    // The list item that shows this thumbnail; set and read by the owner of the collection.
    void* Data = nullptr;

protected:
    friend class TxThumbnails;
    friend class TxThumbnailPool;
    friend class TxThumbnailLoader;
    friend class TxThumbnailInfoLoader;

    QString FFileName;
    TxThumbnails* FOwner;
    std::unique_ptr<imaging::TIEBitmap> FImage;
    int64_t FID = 0;
    platform::TOmniMREW FLock;
    std::unique_ptr<TxThumbnailInfo> FInfo;
    TThumbnailState FState = TThumbnailState::tsWaiting;
    std::optional<int32_t> FSizeKey;
    std::optional<int64_t> FWriteTime;
    bool FChanged = false;
};

// The file's last write time in nanoseconds since 1970 (-1 when it cannot be read): with the size
// key, what tells that a file was replaced since its picture was made, in memory and in the cache.
// Whole nanoseconds, as the file system keeps them: two writes within one second differ.
int64_t FileWriteTime(const QString& FileName);

// Makes a thumbnail of a class for a file.
using TxThumbnailClass = std::function<std::unique_ptr<TxThumbnail>(TxThumbnails* Owner, const QString& FileName)>;

// The class of folder entries (names ending in "/"); set at start-up when folder thumbnails exist.
// Unset, folders get the collection's own class.
extern TxThumbnailClass FolderThumbnailClass;

struct TxThumbnailOptions {
    int Width = 128;
    int Height = 128;
};

// The thumbnails of one delivery.
class IThumbnailList {
public:
    virtual ~IThumbnailList() = default;
    virtual int Count() const = 0;
    virtual TxThumbnail* GetItem(int Index) const = 0;
};

using TxThumbnailUpdateEvent = std::function<void(TxThumbnails* Sender, const IThumbnailList& List)>;
using TxThumbnailNotifyEvent = std::function<void(TxThumbnails* Sender)>;

// The decoded pictures in memory, oldest first; at most MaxCount. Main thread only. A picture
// that is not in memory is read back from the cache on a background task (the main thread never
// decodes) and reported through the collection's OnUpdate.
class TxThumbnailPool {
public:
    static constexpr int MaxCount = 500;
    explicit TxThumbnailPool(TxThumbnails& Owner);
    // Waits for the picture the fetch is reading back, if any.
    ~TxThumbnailPool();
    TxThumbnailPool(const TxThumbnailPool&) = delete;
    TxThumbnailPool& operator=(const TxThumbnailPool&) = delete;

    // Asks for the thumbnail's picture (and state) from the cache by its row id; once.
    void GetImage(TxThumbnail& Thumbnail);
    // Gives the thumbnail a picture just made (replacing one it had).
    void Add(TxThumbnail& Thumbnail, std::unique_ptr<imaging::TIEBitmap> Picture);
    // Drops the thumbnail's picture.
    void Remove(TxThumbnail& Thumbnail);
    // Forgets the list and the requests; the pictures stay with their thumbnails.
    void Clear();
    int Count() const { return static_cast<int>(FList.size()); }

    struct TFetched;

private:
    void Append(TxThumbnail& Thumbnail);
    void StartFetch();
    void Fetched(std::vector<TFetched>& Results);

    TxThumbnails& FOwner;
    std::deque<TxThumbnail*> FList;
    std::vector<std::pair<QString, int64_t>> FRequests;  // not yet handed to a fetch task
    QSet<QString> FAsked;                                // asked and not yet answered
    std::shared_ptr<platform::IOmniTaskControl> FFetch;
};

class TxThumbnails {
public:
    TxThumbnails(TxThumbnailClass ThumbnailClass, IImageTable* ImageTable);
    ~TxThumbnails();
    TxThumbnails(const TxThumbnails&) = delete;
    TxThumbnails& operator=(const TxThumbnails&) = delete;

    // Clear, then one thumbnail per file of Folder that passes Filter (no folders).
    void Load(const QString& Folder, const common::TFileFilter* Filter);
    // Reload in place: surviving thumbnails keep their order, pictures, rows, information and
    // states; new names follow in the order given; the rest are freed. A file whose size or write
    // time changed since its picture was asked for gets a new entry. Names ending in "/" are folders.
    void Load(const common::TFileList& Files);
    void Load(const QStringList& Files);

    // Index of the file (exact comparison), -1 when absent. Without the hash, searches indexes
    // 0..MaxIndex (0: the whole list).
    int Find(const QString& FileName, int MaxIndex = 0) const;
    int Count() const { return static_cast<int>(FList.size()); }
    TxThumbnail* GetImage(int Index) const { return FList[Index].get(); }
    // Every file name, one per line.
    QString Files() const;
    void Clear();

    // Starts a loading run at Options().Height (stop the previous one first).
    void ReadImages();
    // Asks the current run to stop and forgets it, waiting at most maxWait_ms for its workers
    // (0: no wait; platform::INFINITE: until every worker has left its loader). The main thread
    // uses 0: results of a stopped run are dropped and its workers end on their own.
    void Stop(unsigned maxWait_ms = 0);
    // The current run, nullptr when none.
    TxThumbnailTask* Task() const { return FTask.get(); }

    // Move the thumbnail's waiting loader to the front of the current run's queue, or to Idx.
    void MoveFirst(const TxThumbnail& Thumbnail);
    void MoveIndex(const TxThumbnail& Thumbnail, int Idx);

    void Lock() { FLock.lock(); }
    void Unlock() { FLock.unlock(); }

    TxThumbnailOptions& Options() { return FOptions; }
    IImageTable* ImageTable() const { return FImageTable; }
    int TaskCount() const { return FTaskCount; }
    // Stops the current run, then stores the value.
    void SetTaskCount(int Value);
    TxThumbnailPool& Pool() { return FPool; }

    TxThumbnailUpdateEvent OnUpdate;
    TxThumbnailUpdateEvent OnUpdateInfo;
    TxThumbnailNotifyEvent OnEndUpdateInfo;

    // ---- Called by the run's handlers on the main thread -----------------------------------------
    // Hands a batch of loaders' results to their thumbnails and raises the event, when Sender is
    // the current run.
    void DeliverResults(TxThumbnailTask* Sender, class TxThumbnailLoaderList& Batch, bool Information);
    // The information task of Sender delivered its last batch.
    void EndUpdateInfo(TxThumbnailTask* Sender);
    // Sender has no task left.
    void RunEnded(TxThumbnailTask* Sender);
    // The statements of the current table (for reading pictures back); nullptr before any run.
    TxThumbnailDBConnect* Connect() const { return FConnect.get(); }
    const std::shared_ptr<TxThumbnailDBConnect>& ConnectPtr() const { return FConnect; }
    // The pool read these pictures back from the cache: raises OnUpdate with them.
    void PicturesFetched(const std::vector<TxThumbnail*>& Thumbnails);

private:
    void Append(const QString& FileName);
    void RebuildHash();
    void DropThumbnail(int Index);

    TxThumbnailClass FThumbnailClass;
    std::vector<std::unique_ptr<TxThumbnail>> FList;
    IImageTable* FImageTable;
    TxThumbnailOptions FOptions;
    std::shared_ptr<TxThumbnailDBConnect> FConnect;
    TxThumbnailPool FPool;
    platform::TOmniCS FLock;
    std::shared_ptr<TxThumbnailTask> FTask;
    int FTaskCount = 2;
    std::unique_ptr<QHash<QString, int>> FHash;
};

} // namespace app
