/*
 * Keeps the main thread's event loop turning while blocking work runs on a second thread. Posted
 * handlers and the final quit go through the same context object, so they run in posting order and
 * the loop ends after the last handler. Errors from either side are kept as exception_ptr and
 * raised once the worker has been joined.
 */
#include "sharing/requestrunner.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <exception>
#include <thread>

namespace sharing {

namespace {

class TInlineCall final : public TBackgroundCall {
public:
    void Post(std::function<void()> Fn) override { Fn(); }
    bool Aborted() const override { return false; }
};

class TQueuedCall final : public TBackgroundCall {
public:
    explicit TQueuedCall(QObject* Context) : FContext(Context) {}

    void Post(std::function<void()> Fn) override {
        // Once one handler has raised, those still queued are skipped, so FHandlerError keeps the
        // first error.
        QMetaObject::invokeMethod(FContext, [this, Fn = std::move(Fn)] {
            if (FAborted.load())
                return;
            try {
                Fn();
            } catch (...) {
                FHandlerError = std::current_exception();
                FAborted = true;
            }
        }, Qt::QueuedConnection);
    }
    bool Aborted() const override { return FAborted.load(); }

    std::exception_ptr FHandlerError;

private:
    QObject* FContext;
    // Atomic because the waiting thread sets it while the worker reads it.
    std::atomic<bool> FAborted{false};
};

} // namespace

void RunInBackground(const std::function<void(TBackgroundCall& Call)>& Work) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        TInlineCall call;
        Work(call);
        return;
    }
    QEventLoop loop;
    QObject context;  // receives the posted handlers and the end, in the order they were posted
    TQueuedCall call(&context);
    std::exception_ptr workError;
    std::thread worker([&] {
        try {
            Work(call);
        } catch (...) {
            workError = std::current_exception();
        }
        // Queued rather than called directly: a quit from a very fast worker could come before
        // exec and be lost, leaving the loop running for good.
        QMetaObject::invokeMethod(&context, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    loop.exec(QEventLoop::AllEvents);
    // The join comes before any rethrow, since destroying a joinable std::thread ends the program,
    // and it makes workError readable here.
    worker.join();
    // The handler's error goes first: the worker may have raised merely because it saw Aborted.
    if (call.FHandlerError)
        std::rethrow_exception(call.FHandlerError);
    if (workError)
        std::rethrow_exception(workError);
}

} // namespace sharing
