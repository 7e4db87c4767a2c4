#pragma once
// The objects that run inside a loading run's background tasks: a picture loader per file (queued,
// run by a worker, then sent to the main thread with its result) and an information loader per file
// (run by the information task). The main thread hands their results to the thumbnails with
// CopyToThumbnail; workers never touch a thumbnail or the collection.
#include "app/thumbnails/thumbnailstate.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace imaging {
class TIEBitmap;
}

namespace app {

class TxThumbnail;
class TxThumbnailInfo;
class TxThumbnailTask;

class TxThumbnailCustomLoader {
public:
    TxThumbnailCustomLoader(TxThumbnailTask* AOwner, const QString& FileName) : FOwner(AOwner), FFileName(FileName) {}
    virtual ~TxThumbnailCustomLoader();
    TxThumbnailCustomLoader(const TxThumbnailCustomLoader&) = delete;
    TxThumbnailCustomLoader& operator=(const TxThumbnailCustomLoader&) = delete;

    const QString& FileName() const { return FFileName; }
    TxThumbnailTask* Owner() const { return FOwner; }
    // Main thread: hand the result to the thumbnail of the same file.
    virtual void CopyToThumbnail(TxThumbnail& Thumb) = 0;

    // The file as the worker found it before reading it: its size key (the cache's key besides the
    // name) and its write time (FileWriteTime). None when the worker did not look.
    std::optional<int32_t> FSizeKey;
    std::optional<int64_t> FWriteTime;

protected:
    TxThumbnailTask* FOwner;
    QString FFileName;
};

// Makes and stores one file's picture.
class TxThumbnailLoader : public TxThumbnailCustomLoader {
public:
    using TxThumbnailCustomLoader::TxThumbnailCustomLoader;
    ~TxThumbnailLoader() override;

    // Copies the state and the row id, and hands over the picture made (if any) to the pool.
    void CopyToThumbnail(TxThumbnail& Thumb) override;
    // Worker: produce and store the picture (through StoreImage). True when one was stored.
    virtual bool Execute() = 0;
    // A new loader of the same class, owner and file with the same row id and state.
    virtual std::unique_ptr<TxThumbnailLoader> MakeCopy() const = 0;

    // Worker: writes Bitmap with State into the run's cache table (unless the run was stopped) and
    // keeps the bitmap to be delivered with the loader; sets FState to State in every case.
    void StoreImage(std::unique_ptr<imaging::TIEBitmap> Bitmap, TThumbnailState State);
    // Worker, for a file already final in the cache: reads its picture to be delivered.
    void FetchCachedImage();

    int64_t FID = 0;                             // the cache row; 0 = none known
    TThumbnailState FState = TThumbnailState::tsWaiting;
    bool FRemake = false;                        // the cache row's picture is of the file replaced
    std::unique_ptr<imaging::TIEBitmap> FImage;  // the picture to hand to the main thread

protected:
    // Whether the running task was asked to stop (false outside a run).
    bool StopRequested() const;
};

// Builds one file's caption information.
class TxThumbnailInfoLoader : public TxThumbnailCustomLoader {
public:
    using TxThumbnailCustomLoader::TxThumbnailCustomLoader;
    ~TxThumbnailInfoLoader() override;

    // Hands FInfo to the thumbnail, which owns it from then on.
    void CopyToThumbnail(TxThumbnail& Thumb) override;
    // Worker: build FInfo.
    virtual void Execute() = 0;

    std::unique_ptr<TxThumbnailInfo> FInfo;
};

// A batch of loaders sent to the main thread: a picture batch owns its loaders, an information
// batch does not (the run keeps them).
class TxThumbnailLoaderList {
public:
    explicit TxThumbnailLoaderList(bool OwnsLoaders) : FOwns(OwnsLoaders) {}
    ~TxThumbnailLoaderList();
    TxThumbnailLoaderList(const TxThumbnailLoaderList&) = delete;
    TxThumbnailLoaderList& operator=(const TxThumbnailLoaderList&) = delete;

    void Add(TxThumbnailCustomLoader* Loader) { FItems.push_back(Loader); }
    int Count() const { return static_cast<int>(FItems.size()); }
    TxThumbnailCustomLoader* Item(int Index) const { return FItems[Index]; }
    bool OwnsLoaders() const { return FOwns; }

private:
    bool FOwns;
    std::vector<TxThumbnailCustomLoader*> FItems;
};

} // namespace app
