#pragma once
// Named background tasks that report to the main thread.
//
// A task is made with a name and a worker function, given named parameters and handlers, and
// started with Run:
//
//     FTask = CreateTask([this](IOmniTask& task) { Work(task); }, "ThumbnailInfoTask")
//                 ->SetParameter("Level", 0)
//                 ->OnMessage([this](const IOmniTaskControlPtr& t, TOmniMessage& m) { ... })
//                 ->OnTerminated([this](const IOmniTaskControlPtr& t) { ... })
//                 ->Run();
//
// The worker runs on a thread of its own. It reads its stop request through Terminated(), sends
// results to its owner with Send (a message number and an object) and may wait for messages from
// its owner with Receive. Messages and the termination reach the handlers on the main thread (the
// thread of the QCoreApplication), in the order the worker sent them, the termination last.
//
// Handlers run only while the owner still holds the task control: once the last IOmniTaskControlPtr
// is released, messages still on their way are dropped (their objects freed) and the task is asked
// to stop. So an owner that goes away never receives a late message. A worker that is still running
// at that time keeps its own state (name, parameters, inbox) alive until it returns.
//
// An exception that leaves the worker ends the task; it is kept as FatalException() and the
// termination is delivered as for a normal end.
#include <QString>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/tasks/taskmessage.h"

namespace platform {

class IOmniTaskControl;
class TOmniEventMonitor;
using IOmniTaskControlPtr = std::shared_ptr<IOmniTaskControl>;

// A wait without time limit.
constexpr unsigned INFINITE = 0xFFFFFFFFu;

// The worker's side of a task.
class IOmniTask {
public:
    virtual ~IOmniTask() = default;

    virtual QString Name() const = 0;
    virtual int64_t UniqueID() const = 0;
    // The named parameter, an invalid QVariant when it was not set.
    virtual QVariant Param(const QString& name) const = 0;
    // True once the owner asked the task to stop (Stop, Terminate, or releasing the control).
    virtual bool Terminated() const = 0;

    // Sends a message to the owner; returns at once.
    virtual void Send(TOmniMessage message) = 0;
    void Send(int msgID) { Send(TOmniMessage(msgID)); }
    template <typename T>
    void Send(int msgID, std::unique_ptr<T> object) { Send(TOmniMessage(msgID, std::move(object))); }

    // Waits for the next message from the owner, at most maxWait_ms. False when a stop was asked
    // (also while messages are waiting) or the time ran out.
    virtual bool Receive(TOmniMessage& message, unsigned maxWait_ms = INFINITE) = 0;
};

using TOmniTaskProc = std::function<void(IOmniTask& task)>;
using TOmniTaskMessageEvent = std::function<void(const IOmniTaskControlPtr& task, TOmniMessage& message)>;
using TOmniTaskTerminatedEvent = std::function<void(const IOmniTaskControlPtr& task)>;

// The owner's side of a task. Every call belongs to the main thread.
class IOmniTaskControl {
public:
    virtual ~IOmniTaskControl() = default;

    virtual QString Name() const = 0;
    // Distinct for every task of the process.
    virtual int64_t UniqueID() const = 0;
    virtual QVariant Param(const QString& name) const = 0;

    // Configuration, before Run.
    virtual IOmniTaskControlPtr SetParameter(const QString& name, const QVariant& value) = 0;
    virtual IOmniTaskControlPtr OnMessage(TOmniTaskMessageEvent handler) = 0;
    virtual IOmniTaskControlPtr OnTerminated(TOmniTaskTerminatedEvent handler) = 0;
    // Also delivers the task's messages and termination to the monitor's handlers (after the
    // task's own), for as long as the monitor exists.
    virtual IOmniTaskControlPtr MonitorWith(TOmniEventMonitor& monitor) = 0;

    // Starts the worker; a second call does nothing.
    virtual IOmniTaskControlPtr Run() = 0;

    // Sends a message to the worker (see IOmniTask::Receive).
    virtual void Send(TOmniMessage message) = 0;
    void Send(int msgID) { Send(TOmniMessage(msgID)); }
    template <typename T>
    void Send(int msgID, std::unique_ptr<T> object) { Send(TOmniMessage(msgID, std::move(object))); }

    // Asks the worker to stop and returns at once.
    virtual void Stop() = 0;
    // Waits until the worker has returned, at most maxWait_ms; True when it has (or never ran).
    virtual bool WaitFor(unsigned maxWait_ms) = 0;
    // Stop, then WaitFor(maxWait_ms). When the worker is still running after that, its thread is
    // let go: it finishes on its own, holding only its own state. True when the worker had ended.
    virtual bool Terminate(unsigned maxWait_ms = INFINITE) = 0;

    // True once the worker has returned.
    virtual bool Finished() const = 0;
    // The message of the exception that ended the worker; empty when none did.
    virtual QString FatalException() const = 0;
};

// A new task, not yet running.
IOmniTaskControlPtr CreateTask(TOmniTaskProc worker, const QString& name);

} // namespace platform
