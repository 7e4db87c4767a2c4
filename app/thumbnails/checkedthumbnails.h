#pragma once
// The pictures that a thumbnail list shows for its checked items: the item's thumbnail with the
// check mark drawn over its bottom-right corner, made by a background task for the list's
// thumbnail size. The list asks Get while painting (nullptr: paint the plain thumbnail), tells
// Add when an item is checked and Update when it changed; OnBitmapReady names the items whose
// pictures have just become ready.
//
// Everything here belongs to the main thread, the held pictures included: the task receives copies
// of the thumbnails and sends the finished pictures back, which the main thread files under their
// items unless the item was dropped or changed meanwhile.
#include "platform/tasks/task.h"

#include <QHash>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace imaging {
class TIEBitmap;
}

namespace app {

// A list item, as the list knows it; never dereferenced here.
using TCheckedItem = const void*;

using TBitmapReadyEvent = std::function<void(class TCheckedThumbnails* Sender, const std::vector<TCheckedItem>& Items)>;

class TCheckedThumbnails {
public:
    TCheckedThumbnails();
    ~TCheckedThumbnails();
    TCheckedThumbnails(const TCheckedThumbnails&) = delete;
    TCheckedThumbnails& operator=(const TCheckedThumbnails&) = delete;

    // The item's ready picture, nullptr when there is none.
    imaging::TIEBitmap* Get(TCheckedItem Item) const;
    // With a bitmap: it becomes the item's picture (kept across a reload of the list). Without one:
    // the item's picture is made in the background from Thumbnail(Item).
    void Add(TCheckedItem Item, std::unique_ptr<imaging::TIEBitmap> Bmp = nullptr);
    // Drops the item's picture; when IsChecked(Item), a new one is made.
    void Update(TCheckedItem Item);
    // The item leaves the list: it is no longer waited for and its picture goes.
    void Delete(TCheckedItem Item);
    // Ends the task (waiting for the picture being made).
    void Stop();
    // Stop, forget what waits and drop every picture.
    void Clear();

    int ThumbnailSize() const { return FThumbnailSize; }
    // Clears everything, then stores the value.
    void SetThumbnailSize(int Value);
    imaging::TIEBitmap& CheckMark() const { return *FCheckMark; }
    int Count() const { return static_cast<int>(FChecked.size()); }

    TBitmapReadyEvent OnBitmapReady;
    // A copy of the item's current thumbnail picture (nullptr when it has none yet); main thread.
    std::function<std::unique_ptr<imaging::TIEBitmap>(TCheckedItem Item)> Thumbnail;
    // Whether the item is checked now.
    std::function<bool(TCheckedItem Item)> IsChecked;

    struct TJob;
    struct TQueue;

private:
    void StartTask();
    void HandleReady(platform::TOmniMessage& Message);

    QHash<TCheckedItem, std::shared_ptr<imaging::TIEBitmap>> FChecked;
    // Queued and not yet filed, with the ticket of the latest request: a picture made for an
    // earlier request of the item (before it changed) is dropped.
    QHash<TCheckedItem, uint64_t> FWaiting;
    uint64_t FTicket = 0;
    std::unique_ptr<imaging::TIEBitmap> FCheckMark;
    std::shared_ptr<TQueue> FQueue;
    platform::IOmniTaskControlPtr FTask;
    int FThumbnailSize = 128;
};

// The checked picture of a thumbnail: the picture fitted into Size x Size (never enlarged) with
// the check mark over its bottom-right corner.
std::unique_ptr<imaging::TIEBitmap> MakeCheckedPicture(imaging::TIEBitmap& Picture, imaging::TIEBitmap& CheckMark, int Size);

} // namespace app
