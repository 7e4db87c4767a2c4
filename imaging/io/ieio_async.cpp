// Background operations of TRovodErIO: the list of the component's running threads, their order,
// cancellation, and the hand-over of progress and finish reports to the caller's event loop.
#include "imaging/io/ieio.h"

#include <QMetaObject>
#include <QObject>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace imaging {

struct TIEAsyncThreads {
    mutable std::mutex CS;
    std::condition_variable Changed;  // a thread ended or its turn came
    int32_t Count = 0;                // threads started and not yet ended
    std::set<std::thread::id> Ids;    // the ids of the started threads
    uint64_t NextTicket = 0;          // operations run one after the other, in the order they started
    uint64_t Serving = 0;
    bool Cancel = false;              // set by WaitThreads(true) until the list is empty again
    bool Suspended = false;           // SuspendThreads until ResumeThreads
    bool Paused = false;              // the operation whose turn it is waits for ResumeThreads
    bool FinishPending = false;       // the running operation reported its end (sent once it ended)
    // Lives on the thread that started the first operation: what runs on that thread's loop goes
    // through it, and is dropped with it when the component goes.
    std::unique_ptr<QObject> Context;
};

bool TRovodErIO::GetAsyncMode() const { return fAsyncMode; }

void TRovodErIO::SetAsyncMode(bool Value) { fAsyncMode = Value; }

int32_t TRovodErIO::AsyncRunning() const {
    if (!fAsync) return 0;
    std::lock_guard lock(fAsync->CS);
    return fAsync->Count;
}

int32_t TRovodErIO::ThreadsCount() const { return AsyncRunning(); }

bool TRovodErIO::IsInsideAsyncThreads() const {
    if (!fAsync) return false;
    std::lock_guard lock(fAsync->CS);
    return fAsync->Ids.count(std::this_thread::get_id()) != 0;
}

void TRovodErIO::WaitThreads(bool Aborts) {
    if (!fAsync) {
        if (Aborts) fAborting = true;
        return;
    }
    std::unique_lock lock(fAsync->CS);
    // A running operation sees the request at its next progress report; those still waiting for
    // their turn do not start.
    if (Aborts) {
        fAsync->Cancel = true;
        fAsync->Changed.notify_all();  // a paused operation goes on to its end
    }
    fAsync->Changed.wait(lock, [this] { return fAsync->Count == 0; });
    if (Aborts) fAborting = true;
}

void TRovodErIO::CancelThreads() {
    if (!fAsync) return;
    std::lock_guard lock(fAsync->CS);
    if (fAsync->Count != 0) fAsync->Cancel = true;
    fAsync->Changed.notify_all();  // a paused operation goes on to its end
}

// A thread cannot be stopped where it stands without risking the locks and data it holds, so the
// operation stops itself: at its next progress report, or before it starts.
void TRovodErIO::SuspendThreads() {
    if (!fAsync || IsInsideAsyncThreads()) return;  // an operation does not wait for itself
    std::unique_lock lock(fAsync->CS);
    if (fAsync->Count == 0) return;  // nothing listed, nothing to suspend
    fAsync->Suspended = true;
    fAsync->Changed.wait(lock, [this] { return fAsync->Count == 0 || fAsync->Paused || fAsync->Cancel; });
}

void TRovodErIO::ResumeThreads() {
    if (!fAsync) return;
    std::lock_guard lock(fAsync->CS);
    fAsync->Suspended = false;
    fAsync->Changed.notify_all();
}

namespace {

// On the operation's own thread, with the lock held: waits while the component is suspended.
void PauseWhileSuspended(TIEAsyncThreads& Async, std::unique_lock<std::mutex>& Lock) {
    if (!Async.Suspended || Async.Cancel) return;
    Async.Paused = true;
    Async.Changed.notify_all();
    Async.Changed.wait(Lock, [&] { return !Async.Suspended || Async.Cancel; });
    Async.Paused = false;
}

} // namespace

bool TRovodErIO::StartAsync(std::function<void()> Call) {
    if (fIEBitmapCreated || !fAsyncMode || IsInsideAsyncThreads()) return false;
    if (!fAsync) fAsync = std::make_shared<TIEAsyncThreads>();
    uint64_t ticket = 0;
    {
        std::lock_guard lock(fAsync->CS);
        if (!fAsync->Context) fAsync->Context = std::make_unique<QObject>();
        ticket = fAsync->NextTicket++;
        ++fAsync->Count;
    }
    // The thread holds the list itself: its last unlock may come after the component is gone.
    std::thread([this, ticket, shared = fAsync, call = std::move(Call)]() mutable {
        TIEAsyncThreads& async = *shared;
        bool cancelled = false;
        {
            std::unique_lock lock(async.CS);
            async.Ids.insert(std::this_thread::get_id());
            async.Changed.wait(lock, [&] { return async.Serving == ticket; });
            PauseWhileSuspended(async, lock);
            cancelled = async.Cancel;
            async.FinishPending = false;
        }
        if (cancelled) {
            fAborting = true;
        } else {
            try {
                call();
            } catch (...) {
                // Never reaches the caller, who left long ago: the outcome is the abort flag.
                fAborting = true;
            }
        }
        call = nullptr;  // the arguments go while the component surely exists
        std::lock_guard lock(async.CS);
        if (async.Cancel) fAborting = true;
        if (async.FinishPending) {
            QMetaObject::invokeMethod(
                async.Context.get(), [this] { if (OnFinishWork) OnFinishWork(this); }, Qt::QueuedConnection);
        }
        async.Ids.erase(std::this_thread::get_id());
        ++async.Serving;
        if (--async.Count == 0) async.Cancel = async.Suspended = false;
        // The component may be destroyed as soon as the lock is released: nothing follows.
        async.Changed.notify_all();
    }).detach();
    return true;
}

bool TRovodErIO::AsyncProgress(void* Sender, int32_t per) {
    if (!IsInsideAsyncThreads()) return false;
    {
        std::unique_lock lock(fAsync->CS);
        PauseWhileSuspended(*fAsync, lock);
        if (fAsync->Cancel) fAborting = true;  // written by the operation's own thread
    }
    if (!OnProgress) return true;  // nothing to hand over for every row
    QMetaObject::invokeMethod(
        fAsync->Context.get(), [this, Sender, per] { if (OnProgress) OnProgress(Sender, per); },
        Qt::QueuedConnection);
    return true;
}

void TRovodErIO::WithView(std::function<void(TIEView&)> Call) {
    if (fRovodErView == nullptr) return;
    if (!IsInsideAsyncThreads()) {
        Call(*fRovodErView);
        return;
    }
    // A view is a window of the starting thread; it may be detached or gone by the time this runs.
    QMetaObject::invokeMethod(
        fAsync->Context.get(), [this, call = std::move(Call)] { if (fRovodErView != nullptr) call(*fRovodErView); },
        Qt::QueuedConnection);
}

bool TRovodErIO::AsyncFinishWork() {
    if (!IsInsideAsyncThreads()) return false;
    std::lock_guard lock(fAsync->CS);
    fAsync->FinishPending = true;
    return true;
}

} // namespace imaging
