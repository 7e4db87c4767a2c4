/*
 * Makes thumbnails with a check mark in the corner on a background task and keeps them by item.
 * Add fetches the item's thumbnail and queues it with a fresh ticket; the task paints the mark and
 * sends finished pictures back in batches; HandleReady stores those whose ticket is still the one
 * in FWaiting and reports them through OnBitmapReady. Only the job queue is locked: FWaiting and
 * FChecked are not, so the methods and HandleReady must run on one thread.
 */
#include "app/thumbnails/checkedthumbnails.h"

#include "app/thumbnails/folderthumbnail.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iefit.h"
#include "imaging/processing/ieproc.h"

#include <condition_variable>
#include <deque>

namespace app {

struct TCheckedThumbnails::TJob {
    TCheckedItem Item = nullptr;
    uint64_t Ticket = 0;
    std::unique_ptr<imaging::TIEBitmap> Picture;
};

// Items waiting for the task, with what it needs to make their pictures.
struct TCheckedThumbnails::TQueue {
    // Guards Jobs. CheckMark and Size are set before the task runs and not changed after, so the
    // task reads them without it.
    std::mutex Lock;
    std::condition_variable Changed;
    std::deque<TJob> Jobs;
    std::unique_ptr<imaging::TIEBitmap> CheckMark;
    int Size = 128;
};

namespace {

// One batch for HandleReady: the three vectors run in parallel, and index i is the same picture in
// each.
struct TReady {
    std::vector<TCheckedItem> Items;
    std::vector<uint64_t> Tickets;
    std::vector<std::shared_ptr<imaging::TIEBitmap>> Pictures;
};

// The longest wait on an empty queue, and so about the longest an idle task takes to notice Stop,
// which does not signal Changed.
constexpr int ReadyBatchMs = 100;

} // namespace

// Works on a copy and leaves Picture as it is. Larger pictures are shrunk to fit Size; smaller
// ones keep their size.
std::unique_ptr<imaging::TIEBitmap> MakeCheckedPicture(imaging::TIEBitmap& Picture, imaging::TIEBitmap& CheckMark, int Size) {
    auto result = std::make_unique<imaging::TIEBitmap>();
    result->Assign(&Picture);
    result->SetPixelFormat(imaging::TIEPixelFormat::ie24RGB);
    if (result->GetWidth() > Size || result->GetHeight() > Size) {
        const platform::TSize fit = imaging::IEFitSize(result->GetWidth(), result->GetHeight(), Size, Size, false, false);
        auto proc = imaging::TRovodErProc::CreateFromBitmap(result.get());
        proc->Resample(fit.cx, fit.cy, imaging::TResampleFilter::rfBicubic, false);
    }
    // Bottom right with a 2 pixel margin: a 48 x 48 mark on a 128 x 96 picture goes to 78, 46. A
    // picture smaller than the mark gets it at 0.
    const int x = std::max(0, result->GetWidth() - CheckMark.GetWidth() - 2);
    const int y = std::max(0, result->GetHeight() - CheckMark.GetHeight() - 2);
    // The merge gets its own copy, so the mark shared by all jobs stays unchanged for the next
    // one.
    imaging::TIEBitmap mark;
    mark.Assign(&CheckMark);
    // The picture's own transparency (a folder's frame) is kept; the mark is opaque where drawn.
    const bool hadAlpha = result->HasAlphaChannel();
    result->MergeWithAlpha(&mark, x, y);
    if (!hadAlpha) result->RemoveAlphaChannel(false);
    return result;
}

TCheckedThumbnails::TCheckedThumbnails() : FCheckMark(LoadPngResource(QStringLiteral("IMAGECHECK"))) {}

// The message handler holds this object's address, so the task has to end before the members go.
TCheckedThumbnails::~TCheckedThumbnails() { Clear(); }

// The pointer is borrowed: it holds until the item's entry is replaced or removed. Null also while
// the picture is still being made.
imaging::TIEBitmap* TCheckedThumbnails::Get(TCheckedItem Item) const {
    const auto it = FChecked.constFind(Item);
    return it == FChecked.constEnd() ? nullptr : it->get();
}

void TCheckedThumbnails::Add(TCheckedItem Item, std::unique_ptr<imaging::TIEBitmap> Bmp) {
    if (Bmp) {
        // Without a ticket, a result the task is still making for this item is dropped in
        // HandleReady and cannot replace the given picture.
        FWaiting.remove(Item);
        FChecked.insert(Item, std::shared_ptr<imaging::TIEBitmap>(std::move(Bmp)));
        return;
    }
    std::unique_ptr<imaging::TIEBitmap> picture = Thumbnail ? Thumbnail(Item) : nullptr;
    if (!picture || picture->IsEmpty()) return;  // no thumbnail yet: the list asks again with Update
    if (!FTask) StartTask();
    // A repeated Add overwrites the older ticket, so only the newest job's result counts.
    FWaiting.insert(Item, ++FTicket);
    {
        std::lock_guard guard(FQueue->Lock);
        FQueue->Jobs.push_back({Item, FTicket, std::move(picture)});
    }
    FQueue->Changed.notify_all();
}

// The old picture, ticket and queued job go first, so that Add starts from the item's present
// thumbnail.
void TCheckedThumbnails::Update(TCheckedItem Item) {
    FChecked.remove(Item);
    Delete(Item);
    if (IsChecked && IsChecked(Item)) Add(Item, nullptr);
}

void TCheckedThumbnails::Delete(TCheckedItem Item) {
    FWaiting.remove(Item);
    if (!FQueue) return;
    std::lock_guard guard(FQueue->Lock);
    // Reaches only jobs still queued; one the task has already taken is stopped by its missing
    // ticket.
    std::erase_if(FQueue->Jobs, [Item](const TJob& Job) { return Job.Item == Item; });
}

void TCheckedThumbnails::StartTask() {
    FQueue = std::make_shared<TQueue>();
    FQueue->CheckMark = std::make_unique<imaging::TIEBitmap>();
    FQueue->CheckMark->Assign(FCheckMark.get());
    FQueue->Size = FThumbnailSize;
    // The task's body captures the queue and not this object, so the queue lives as long as the
    // task uses it.
    std::shared_ptr<TQueue> queue = FQueue;
    FTask = platform::CreateTask(
                [queue](platform::IOmniTask& Task) {
                    auto ready = std::make_unique<TReady>();
                    while (!Task.Terminated()) {
                        TJob job;
                        {
                            std::unique_lock guard(queue->Lock);
                            // Wakes now and then to see a stop request and to send what is ready.
                            queue->Changed.wait_for(guard, std::chrono::milliseconds(ReadyBatchMs),
                                                    [&] { return !queue->Jobs.empty(); });
                            if (!queue->Jobs.empty()) {
                                job = std::move(queue->Jobs.front());
                                queue->Jobs.pop_front();
                            }
                        }
                        // Empty when the wait ended without a job.
                        if (job.Picture) {
                            ready->Items.push_back(job.Item);
                            ready->Tickets.push_back(job.Ticket);
                            // Painted outside the lock, so that Add and Delete do not wait for it.
                            ready->Pictures.push_back(
                                MakeCheckedPicture(*job.Picture, *queue->CheckMark, queue->Size));
                        }
                        bool idle;
                        {
                            std::lock_guard guard(queue->Lock);
                            idle = queue->Jobs.empty();
                        }
                        // Sent only once the queue is empty: three items queued together arrive as
                        // one message, with one call of OnBitmapReady.
                        if (idle && !ready->Items.empty()) {
                            Task.Send(0, std::move(ready));
                            // The move left ready null, and the next job writes into it.
                            ready = std::make_unique<TReady>();
                        }
                    }
                },
                QStringLiteral("CheckedThumbnails"))
                ->OnMessage([this](const platform::IOmniTaskControlPtr&, platform::TOmniMessage& Message) {
                    HandleReady(Message);
                })
                ->Run();
}

void TCheckedThumbnails::HandleReady(platform::TOmniMessage& Message) {
    const std::shared_ptr<TReady> ready = Message.Object<TReady>();
    if (!ready) return;
    std::vector<TCheckedItem> items;
    for (size_t i = 0; i < ready->Items.size(); ++i) {
        const TCheckedItem item = ready->Items[i];
        // Dropped or changed since it was queued: its picture is of no use.
        const auto waiting = FWaiting.constFind(item);
        // Say an item was queued with ticket 5 and updated to 6 while the task worked: the result
        // with 5 is skipped, the one with 6 is stored.
        if (waiting == FWaiting.constEnd() || *waiting != ready->Tickets[i]) continue;
        FWaiting.erase(waiting);
        FChecked.insert(item, ready->Pictures[i]);
        items.push_back(item);
    }
    // Called after the loop, when Get already finds all listed pictures and the callback may
    // change the maps freely.
    if (!items.empty() && OnBitmapReady) OnBitmapReady(this, items);
}

void TCheckedThumbnails::Stop() {
    if (!FTask) return;
    // Waits for the task to end; jobs still queued are given up, while finished pictures stay in
    // FChecked.
    FTask->Terminate(platform::INFINITE);
    FTask.reset();
    // The next Add then builds a new queue and task. FTicket is not reset, so tickets from before
    // the stop cannot match new ones.
    FQueue.reset();
    FWaiting.clear();
}

void TCheckedThumbnails::Clear() {
    Stop();
    FWaiting.clear();
    FChecked.clear();
}

void TCheckedThumbnails::SetThumbnailSize(int Value) {
    // Finished pictures have the old size, and a running task took its size when it started.
    // Nothing is queued again here; items return through Add or Update.
    Clear();
    FThumbnailSize = Value;
}

} // namespace app
