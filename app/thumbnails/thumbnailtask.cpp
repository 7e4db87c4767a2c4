#include "app/thumbnails/thumbnailtask.h"

#include "app/thumbnails/imagehelpers.h"
#include "app/thumbnails/thumbdbconnect.h"
#include "app/thumbnails/thumbnailloader.h"
#include "imaging/codecs/jpeg/jpegcodec.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/ielibrary.h"
#include "imaging/container/iethreadpool.h"
#include "imaging/io/ieformats.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>

#include <algorithm>
#include <exception>

namespace app {

namespace {

std::atomic<int64_t> lastRunID{0};

// The registry's built-in camera-raw row.
constexpr int32_t kBuiltInCameraRaw = 20;

} // namespace

std::shared_ptr<TxThumbnailTask> TxThumbnailTask::Create(TxThumbnails& Thumbnails,
                                                         std::shared_ptr<TxThumbnailDBConnect> Connect) {
    std::shared_ptr<TxThumbnailTask> run(new TxThumbnailTask(Thumbnails, std::move(Connect)));
    for (int i = 0; i < Thumbnails.Count(); ++i)
        if (auto loader = Thumbnails.GetImage(i)->NewInfoLoader(run.get())) run->FInfoList.push_back(std::move(loader));
    ThumbnailTaskManager().Add(run);
    return run;
}

TxThumbnailTask::TxThumbnailTask(TxThumbnails& Thumbnails, std::shared_ptr<TxThumbnailDBConnect> Connect)
    : FOptions(Thumbnails.Options()), FThumbnails(&Thumbnails), FConnect(std::move(Connect)),
      FTaskCount(Thumbnails.TaskCount()), FRunID(++lastRunID) {}

TxThumbnailTask::~TxThumbnailTask() = default;

void TxThumbnailTask::Run() {
    if (FStarted || !FThumbnails) return;
    FStarted = true;
    // The handlers live in the task controls, which this run owns: they never outlive it. The
    // workers hold the run itself, so nothing they use can be freed under them.
    auto onTerminated = [this](const platform::IOmniTaskControlPtr& t) { TaskEnded(t); };
    FInfoTask = platform::CreateTask([self = shared_from_this()](platform::IOmniTask& t) { self->InfoWorker(t); },
                                     QStringLiteral("ThumbnailInfoTask"))
                    ->OnMessage([this](const platform::IOmniTaskControlPtr&, platform::TOmniMessage& m) {
                        Deliver(m, true);
                    })
                    ->OnTerminated(onTerminated)
                    ->Run();
    {
        std::lock_guard guard(FLock);
        for (int i = 0; i < FThumbnails->Count(); ++i) {
            const TxThumbnail& thumb = *FThumbnails->GetImage(i);
            FQueue.push_back(thumb.NewLoader(this));
            FQueue.back()->FRemake = thumb.Changed();
        }
    }
    const int n = std::min(FTaskCount, FThumbnails->Count());
    FTask.resize(static_cast<size_t>(std::max(0, n)));
    for (int i = 0; i < n; ++i) {
        FTask[static_cast<size_t>(i)] =
            platform::CreateTask([self = shared_from_this()](platform::IOmniTask& t) { self->PictureWorker(t); },
                                 QStringLiteral("ThumbnailTask_%1_%2").arg(FRunID).arg(i))
                ->OnMessage([this](const platform::IOmniTaskControlPtr&, platform::TOmniMessage& m) {
                    Deliver(m, false);
                })
                ->OnTerminated(onTerminated)
                ->Run();
    }
}

void TxThumbnailTask::Stop() {
    FStopped = true;
    if (FInfoTask) FInfoTask->Stop();
    for (const auto& task : FTask)
        if (task) task->Stop();
}

bool TxThumbnailTask::WaitFor(unsigned maxWait_ms) {
    QDeadlineTimer deadline(maxWait_ms == platform::INFINITE ? QDeadlineTimer::Forever
                                                             : QDeadlineTimer(static_cast<qint64>(maxWait_ms)));
    auto wait = [&](const platform::IOmniTaskControlPtr& task) {
        if (!task) return true;
        if (deadline.isForever()) return task->WaitFor(platform::INFINITE);
        return task->WaitFor(static_cast<unsigned>(std::max<qint64>(0, deadline.remainingTime())));
    };
    bool all = wait(FInfoTask);
    for (const auto& task : FTask) all = wait(task) && all;
    return all;
}

int TxThumbnailTask::LiveTasks() const {
    int n = FInfoTask ? 1 : 0;
    for (const auto& task : FTask) n += task ? 1 : 0;
    return n;
}

std::unique_ptr<TxThumbnailLoader> TxThumbnailTask::Pop() {
    std::lock_guard guard(FLock);
    if (FQueue.empty()) return nullptr;
    std::unique_ptr<TxThumbnailLoader> loader = std::move(FQueue.front());
    FQueue.pop_front();
    return loader;
}

void TxThumbnailTask::Push(std::unique_ptr<TxThumbnailLoader> Loader) {
    std::lock_guard guard(FLock);
    FQueue.push_back(std::move(Loader));
}

void TxThumbnailTask::MoveIndex(const QString& FileName, int Idx) {
    std::lock_guard guard(FLock);
    const auto it = std::find_if(FQueue.begin(), FQueue.end(), [&](const auto& l) { return l->FileName() == FileName; });
    if (it == FQueue.end()) return;
    std::unique_ptr<TxThumbnailLoader> loader = std::move(*it);
    FQueue.erase(it);
    const size_t pos = std::min(static_cast<size_t>(std::max(0, Idx)), FQueue.size());
    FQueue.insert(FQueue.begin() + static_cast<std::ptrdiff_t>(pos), std::move(loader));
}

QStringList TxThumbnailTask::QueuedFiles() const {
    std::lock_guard guard(FLock);
    QStringList names;
    for (const auto& loader : FQueue) names << loader->FileName();
    return names;
}

void TxThumbnailTask::RunLoader(TxThumbnailLoader& Loader) {
    try {
        // Before the cache is asked: a file replaced meanwhile shows as changed at the next reload.
        Loader.FWriteTime = FileWriteTime(Loader.FileName());
        FConnect->Get(Loader);
        // The row of the name and size is the replaced file's: its picture is made again into it.
        if (Loader.FRemake && Loader.FState == TThumbnailState::tsLoaded) Loader.FState = TThumbnailState::tsWaiting;
        if (Loader.FState == TThumbnailState::tsLoaded) {
            Loader.FetchCachedImage();
            if (Loader.FImage) return;
            // The cached picture does not read back (a damaged row): make it again into that row.
            Loader.FState = TThumbnailState::tsWaiting;
        }
        Loader.Execute();
    } catch (const std::exception& e) {
        // One file's failure (a broken cache row, a codec that raised) must not abandon the rest
        // of the queue: the file shows as an error and the worker goes on.
        qWarning("Thumbnail of \"%s\" failed: %s", qPrintable(Loader.FileName()), e.what());
        Loader.FImage.reset();
        Loader.FState = TThumbnailState::tsError;
    }
}

void TxThumbnailTask::PictureWorker(platform::IOmniTask& Task) {
    // The run's workers share the cores: an image operation of one of them starts no more threads
    // than its share, not one per core on top of the other workers.
    const imaging::TIEThreadLimitScope threads(imaging::IEGetCoresCount() / std::max(1, FTaskCount));
    QElapsedTimer start;
    start.start();
    auto batch = std::make_unique<TxThumbnailLoaderList>(true);
    // Final passes wait here until the quick results they follow have been sent: another worker
    // could otherwise deliver a final picture before this one delivers the quick one, which would
    // then stand as the thumbnail's last state.
    std::vector<std::unique_ptr<TxThumbnailLoader>> requeue;
    auto stopAsked = [&] { return FStopped.load() || Task.Terminated(); };
    // A file being read when the run stops (the folder or the program closes) is given up at its
    // next marker instead of being read to the end.
    const imaging::TJpegReadStopScope stop(stopAsked);
    auto flush = [&] {
        if (batch->Count() > 0) {
            Task.Send(0, std::move(batch));
            batch = std::make_unique<TxThumbnailLoaderList>(true);
        }
        for (auto& copy : requeue) Push(std::move(copy));
        requeue.clear();
        start.restart();
    };
    while (!stopAsked()) {
        std::unique_ptr<TxThumbnailLoader> loader = Pop();
        if (!loader) {
            if (requeue.empty()) break;
            flush();
            continue;
        }
        // A final pass decodes the whole image: what this worker has made meanwhile is shown first.
        if (loader->FState == TThumbnailState::tsLowQuality && batch->Count() > 0) flush();
        RunLoader(*loader);
        if (stopAsked()) break;  // the loader is freed here
        if (loader->FState == TThumbnailState::tsLoading) {
            loader->FState = TThumbnailState::tsLowQuality;
            requeue.push_back(loader->MakeCopy());
        } else if (loader->FState != TThumbnailState::tsError) {
            loader->FState = TThumbnailState::tsLoaded;
        }
        batch->Add(loader.release());
        if (start.elapsed() > PictureBatchMs && !stopAsked()) flush();
    }
    if (batch->Count() > 0 && !stopAsked()) Task.Send(0, std::move(batch));
}

void TxThumbnailTask::InfoWorker(platform::IOmniTask& Task) {
    QElapsedTimer start;
    start.start();
    auto batch = std::make_unique<TxThumbnailLoaderList>(false);
    auto stopAsked = [&] { return FStopped.load() || Task.Terminated(); };
    const imaging::TJpegReadStopScope stop(stopAsked);
    for (const auto& loader : FInfoList) {
        if (stopAsked()) break;
        try {
            // Before the file is read, as for its picture: a file replaced meanwhile shows as
            // changed at the next reload.
            loader->FSizeKey = ThumbnailFileSizeKey(loader->FileName());
            loader->FWriteTime = FileWriteTime(loader->FileName());
            loader->Execute();
        } catch (const std::exception& e) {
            qWarning("Information of \"%s\" failed: %s", qPrintable(loader->FileName()), e.what());
            loader->FInfo.reset();
        }
        batch->Add(loader.get());
        if (start.elapsed() > InfoBatchMs && !stopAsked()) {
            Task.Send(1, std::move(batch));
            batch = std::make_unique<TxThumbnailLoaderList>(false);
            start.restart();
        }
    }
    if (batch->Count() > 0 && !stopAsked()) Task.Send(1, std::move(batch));
}

void TxThumbnailTask::Deliver(platform::TOmniMessage& Message, bool Information) {
    std::shared_ptr<TxThumbnailLoaderList> batch = Message.Object<TxThumbnailLoaderList>();
    if (!batch || !FThumbnails || FStopped) return;
    FThumbnails->DeliverResults(this, *batch, Information);
}

void TxThumbnailTask::TaskEnded(const platform::IOmniTaskControlPtr& Control) {
    // Keeps the run alive to the end of this handler, whoever drops it below.
    std::shared_ptr<TxThumbnailTask> self = shared_from_this();
    if (Control == FInfoTask) {
        FInfoTask.reset();
        // Its last batch has been delivered before this (messages come before the termination).
        if (!FStopped && Control->FatalException().isEmpty() && FThumbnails) FThumbnails->EndUpdateInfo(this);
    } else {
        for (auto& task : FTask)
            if (task == Control) task.reset();
    }
    if (LiveTasks() > 0) return;
    if (FThumbnails) FThumbnails->RunEnded(this);
    ThumbnailTaskManager().Remove(this);
}

// ---- TThumbnailTaskManager ----------------------------------------------------------------------

void TThumbnailTaskManager::Add(std::shared_ptr<TxThumbnailTask> Task) {
    std::lock_guard guard(FLock);
    FTasks.push_back(std::move(Task));
}

void TThumbnailTaskManager::Remove(const TxThumbnailTask* Task) {
    std::shared_ptr<TxThumbnailTask> gone;  // freed after the lock is left
    std::lock_guard guard(FLock);
    const auto it = std::find_if(FTasks.begin(), FTasks.end(), [&](const auto& t) { return t.get() == Task; });
    if (it == FTasks.end()) return;
    gone = std::move(*it);
    FTasks.erase(it);
}

int TThumbnailTaskManager::Count() const {
    std::lock_guard guard(FLock);
    return static_cast<int>(FTasks.size());
}

bool TThumbnailTaskManager::TerminateAll(bool WaitForDecodes) {
    std::vector<std::shared_ptr<TxThumbnailTask>> runs;
    {
        std::lock_guard guard(FLock);
        runs.swap(FTasks);
    }
    bool ended = true;
    for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
        (*it)->Detach();
        (*it)->Stop();
        const unsigned wait = WaitForDecodes ? platform::INFINITE : 100 * static_cast<unsigned>((*it)->LiveTasks());
        ended = (*it)->WaitFor(wait) && ended;
    }
    return ended;
}

TThumbnailTaskManager& ThumbnailTaskManager() {
    static TThumbnailTaskManager manager;
    return manager;
}

void InitThumbnails() {
    imaging::IELibraryStartup();
    imaging::IEFormatRegistryRemove(kBuiltInCameraRaw);
    RegisterThmExtension();
    ThumbnailTaskManager();
}

bool FinalizeThumbnails(bool WaitForDecodes) {
    // A worker still inside a slow decode keeps the image library: the process is ending anyway.
    const bool ended = ThumbnailTaskManager().TerminateAll(WaitForDecodes);
    if (ended) imaging::IELibraryShutdown();
    return ended;
}

} // namespace app
