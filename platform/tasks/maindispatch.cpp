#include "platform/tasks/maindispatch.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>
#include <mutex>

namespace platform::detail {
namespace {

class FunctionEvent : public QEvent {
public:
    explicit FunctionEvent(std::function<void()> function)
        : QEvent(QEvent::User), function_(std::move(function)) {}
    std::function<void()> function_;
};

class Dispatcher : public QObject {
public:
    bool event(QEvent* e) override {
        if (e->type() != QEvent::User) return QObject::event(e);
        // Move the function out so that what it captured is freed here, on the main thread.
        auto function = std::move(static_cast<FunctionEvent*>(e)->function_);
        function();
        return true;
    }
};

// The dispatcher is created on the main thread and deleted when the QCoreApplication goes; the
// lock keeps a worker from posting to it while it is being deleted.
std::mutex dispatcherLock;
Dispatcher* dispatcher = nullptr;

void DropDispatcher() {
    Dispatcher* gone = nullptr;
    {
        std::lock_guard guard(dispatcherLock);
        gone = dispatcher;
        dispatcher = nullptr;
    }
    delete gone; // its waiting events are deleted with it, freeing what they carry
}

} // namespace

void PrepareMainThreadDispatch() {
    std::lock_guard guard(dispatcherLock);
    if (dispatcher || !QCoreApplication::instance()) return;
    dispatcher = new Dispatcher;
    dispatcher->moveToThread(QCoreApplication::instance()->thread());
    qAddPostRoutine(DropDispatcher);
}

void PostToMainThread(std::function<void()> function) {
    std::unique_lock guard(dispatcherLock);
    if (!dispatcher) {
        guard.unlock();
        return; // function (and what it holds) is freed here
    }
    QCoreApplication::postEvent(dispatcher, new FunctionEvent(std::move(function)));
}

} // namespace platform::detail
