#pragma once
// A loading run: makes the missing pictures and the caption information of one thumbnail
// collection in the background. Up to TaskCount worker tasks share one queue of picture loaders
// (front first; a quick first-pass result is queued again at the back for its final pass); one
// information task walks the information loaders in list order. Results reach the main thread in
// batches: pictures at most every 100 ms (message 0), information every 400 ms (message 1).
//
// The run is shared by its workers, the collection and the process-wide task manager, and frees
// itself when its last task has ended. What the workers use (options copied at creation, the run's
// own cache statements, the queue) belongs to the run, never to the collection: a collection that
// is cleared or freed only stops and detaches its run. A worker that meets an exception on a file
// gives that file tsError and goes on with the queue.
#include "app/thumbnails/thumbnails.h"
#include "platform/tasks/task.h"

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace app {

class TxThumbnailTask : public std::enable_shared_from_this<TxThumbnailTask> {
public:
    static constexpr int PictureBatchMs = 100;
    static constexpr int InfoBatchMs = 400;

    // A run for the collection's current list, on Connect's statements (its own, see
    // TxThumbnailDBConnect::NewRunConnect); registered with the task manager.
    static std::shared_ptr<TxThumbnailTask> Create(TxThumbnails& Thumbnails,
                                                   std::shared_ptr<TxThumbnailDBConnect> Connect);
    ~TxThumbnailTask();
    TxThumbnailTask(const TxThumbnailTask&) = delete;
    TxThumbnailTask& operator=(const TxThumbnailTask&) = delete;

    // Starts the information task and min(TaskCount, thumbnails) workers. Once.
    void Run();
    // Asks every task to stop; returns at once.
    void Stop();
    // Waits until every task of the run has ended, at most maxWait_ms in all; true when they have.
    bool WaitFor(unsigned maxWait_ms);
    // The collection is going away: nothing more is delivered to it.
    void Detach() { FThumbnails = nullptr; }
    bool Stopped() const { return FStopped.load(); }

    // Move the waiting loader of the thumbnail's file (exact name) to the front, or to Idx from the
    // front (the back when Idx is past it). A loader already taken is not moved.
    void MoveFirst(const TxThumbnail& Thumbnail) { MoveIndex(Thumbnail.FileName(), 0); }
    void MoveIndex(const TxThumbnail& Thumbnail, int Idx) { MoveIndex(Thumbnail.FileName(), Idx); }
    void MoveIndex(const QString& FileName, int Idx);

    const TxThumbnailOptions& Options() const { return FOptions; }
    TxThumbnails* Thumbnails() const { return FThumbnails; }
    TxThumbnailDBConnect& Connect() const { return *FConnect; }
    // Distinct among the runs of the process.
    int64_t RunID() const { return FRunID; }
    // The file names still queued, front first (tests and diagnostics).
    QStringList QueuedFiles() const;
    // Tasks of the run not yet ended (as seen by the main thread).
    int LiveTasks() const;

private:
    TxThumbnailTask(TxThumbnails& Thumbnails, std::shared_ptr<TxThumbnailDBConnect> Connect);
    void PictureWorker(platform::IOmniTask& Task);
    void InfoWorker(platform::IOmniTask& Task);
    void RunLoader(TxThumbnailLoader& Loader);
    std::unique_ptr<TxThumbnailLoader> Pop();
    void Push(std::unique_ptr<TxThumbnailLoader> Loader);
    void TaskEnded(const platform::IOmniTaskControlPtr& Control);
    void Deliver(platform::TOmniMessage& Message, bool Information);

    mutable std::mutex FLock;  // the queue
    TxThumbnailOptions FOptions;
    std::deque<std::unique_ptr<TxThumbnailLoader>> FQueue;
    std::vector<std::unique_ptr<TxThumbnailInfoLoader>> FInfoList;
    TxThumbnails* FThumbnails;
    std::shared_ptr<TxThumbnailDBConnect> FConnect;
    std::vector<platform::IOmniTaskControlPtr> FTask;
    platform::IOmniTaskControlPtr FInfoTask;
    int FTaskCount;
    int64_t FRunID;
    std::atomic<bool> FStopped{false};
    bool FStarted = false;
};

// Every live run of the process, so that all background work can be ended at exit.
class TThumbnailTaskManager {
public:
    void Add(std::shared_ptr<TxThumbnailTask> Task);
    void Remove(const TxThumbnailTask* Task);
    int Count() const;
    // Stops every run, last registered first, waiting for each of its tasks until it ends (or at
    // most 100 ms with WaitForDecodes false); true when every task has ended.
    bool TerminateAll(bool WaitForDecodes = true);

private:
    mutable platform::TOmniCS FLock;
    std::vector<std::shared_ptr<TxThumbnailTask>> FTasks;
};

TThumbnailTaskManager& ThumbnailTaskManager();

// Start-up of the thumbnail engine (before the main window): starts the image library, drops its
// built-in camera-raw row (the camera-raw plug-in is registered by the program when it exists),
// teaches it that ".thm" files are JPEG, and makes the task manager. Shut-down ends every run and
// then the image library (kept when a worker is still decoding). Call shut-down before the project
// data module (and its cache connection) goes.
void InitThumbnails();
// WaitForDecodes false gives a worker still inside a decode a tenth of a second and returns false
// when one is still running; true waits until every worker has ended (tests, benchmarks: nothing
// may outlive them into the next test or the process's exit).
bool FinalizeThumbnails(bool WaitForDecodes = true);

} // namespace app
