/*
 * Runs a worker function on a thread of its own and brings its messages and its end back to the
 * main thread. CreateTask builds a state block shared by the control and the worker; Run hands the
 * thread that block, not the control. Messages to the worker pass through the inbox under the
 * state's lock; those coming back are posted to the main thread and reach the control through a
 * weak pointer. The stop and finished flags change under the same lock, and one condition variable
 * announces them and new inbox messages.
 */
#include "platform/tasks/task.h"

#include <QHash>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/tasks/eventmonitor.h"
#include "platform/tasks/maindispatch.h"

namespace platform {

// Stands between a monitor and the tasks it watches. Controls keep weak references to it, and the
// monitor's destructor clears owner, so a delivery that already holds the link sees null instead
// of a dangling monitor.
struct TOmniEventMonitor::Link {
    TOmniEventMonitor* owner;
};

namespace {

class TaskControl;

// What the worker shares with its control. The worker holds it until it returns, so a control
// released (or terminated) early never pulls it from under a running worker.
struct TaskState {
    QString name;
    int64_t id = 0;
    QHash<QString, QVariant> params; // written only before Run
    TOmniTaskProc worker;
    std::weak_ptr<TaskControl> control; // the receiver of messages; expires with the owner's last reference

    mutable std::mutex lock;
    std::condition_variable changed;
    bool stop = false;
    bool finished = false;
    std::deque<TOmniMessage> inbox;
    QString fatal;

    void RequestStop() {
        {
            // Set under the lock so that a waiter which has just tested its condition, but does
            // not sleep yet, cannot miss the notification.
            std::lock_guard guard(lock);
            stop = true;
        }
        changed.notify_all();
    }

    // Waits until pred holds (called with the lock held), at most maxWait_ms.
    template <typename Pred>
    bool WaitUntil(std::unique_lock<std::mutex>& guard, unsigned maxWait_ms, Pred pred) {
        // Taken as a plain number, INFINITE would be a limit of 4,294,967,295 ms, about 49.7 days,
        // so it gets the wait without a timeout.
        if (maxWait_ms == INFINITE) {
            changed.wait(guard, pred);
            return true;
        }
        return changed.wait_for(guard, std::chrono::milliseconds(maxWait_ms), pred);
    }
};

class WorkerSide final : public IOmniTask {
public:
    explicit WorkerSide(std::shared_ptr<TaskState> state) : s(std::move(state)) {}

    QString Name() const override { return s->name; }
    int64_t UniqueID() const override { return s->id; }
    QVariant Param(const QString& name) const override { return s->params.value(name); }

    bool Terminated() const override {
        std::lock_guard guard(s->lock);
        return s->stop;
    }

    void Send(TOmniMessage message) override;

    bool Receive(TOmniMessage& message, unsigned maxWait_ms) override {
        std::unique_lock guard(s->lock);
        s->WaitUntil(guard, maxWait_ms, [&] { return s->stop || !s->inbox.empty(); });
        if (s->stop || s->inbox.empty()) return false;
        message = std::move(s->inbox.front());
        s->inbox.pop_front();
        return true;
    }

private:
    std::shared_ptr<TaskState> s;
};

class TaskControl final : public IOmniTaskControl, public std::enable_shared_from_this<TaskControl> {
public:
    explicit TaskControl(std::shared_ptr<TaskState> state) : s(std::move(state)) {}

    ~TaskControl() override {
        // The owner let go: the worker is asked to stop and nothing more is delivered.
        s->RequestStop();
        if (thread_.joinable()) {
            // A joinable std::thread must not be destroyed, as that ends the program. Joining is
            // brief once the worker has returned; otherwise detaching keeps the owner from
            // blocking on it.
            if (Finished())
                thread_.join();
            else
                thread_.detach();
        }
    }

    QString Name() const override { return s->name; }
    int64_t UniqueID() const override { return s->id; }
    QVariant Param(const QString& name) const override { return s->params.value(name); }

    IOmniTaskControlPtr SetParameter(const QString& name, const QVariant& value) override {
        // After Run a new value is silently ignored.
        if (!started_) s->params.insert(name, value); // the worker reads them without a lock
        return shared_from_this();
    }
    IOmniTaskControlPtr OnMessage(TOmniTaskMessageEvent handler) override {
        onMessage_ = std::move(handler);
        return shared_from_this();
    }
    IOmniTaskControlPtr OnTerminated(TOmniTaskTerminatedEvent handler) override {
        onTerminated_ = std::move(handler);
        return shared_from_this();
    }
    IOmniTaskControlPtr MonitorWith(TOmniEventMonitor& monitor) override {
        monitor.Monitor(shared_from_this());
        return shared_from_this();
    }
    void AddMonitor(std::weak_ptr<TOmniEventMonitor::Link> link) { monitors_.push_back(std::move(link)); }

    IOmniTaskControlPtr Run() override {
        if (started_) return shared_from_this();
        started_ = true;
        detail::PrepareMainThreadDispatch();
        thread_ = std::thread(&TaskControl::Execute, s);
        return shared_from_this();
    }

    void Send(TOmniMessage message) override {
        {
            std::lock_guard guard(s->lock);
            s->inbox.push_back(std::move(message));
        }
        s->changed.notify_all();
    }

    void Stop() override { s->RequestStop(); }

    bool WaitFor(unsigned maxWait_ms) override {
        // Only Execute sets finished, so without this test an unlimited wait on a task never run
        // would not end.
        if (!started_) return true;
        bool ended;
        {
            std::unique_lock guard(s->lock);
            ended = s->WaitUntil(guard, maxWait_ms, [&] { return s->finished; });
        }
        if (ended && thread_.joinable()) thread_.join(); // it has only its last steps left
        return ended;
    }

    bool Terminate(unsigned maxWait_ms) override {
        Stop();
        if (WaitFor(maxWait_ms)) return true;
        thread_.detach(); // it keeps its own state and ends on its own
        return false;
    }

    bool Finished() const override {
        std::lock_guard guard(s->lock);
        return s->finished;
    }
    QString FatalException() const override {
        std::lock_guard guard(s->lock);
        return s->fatal;
    }

    // Main thread: hand a message to the handlers.
    void DeliverMessage(TOmniMessage& message) {
        IOmniTaskControlPtr self = shared_from_this(); // handlers may release the owner's reference
        if (onMessage_) {
            auto handler = onMessage_; // a handler may replace itself
            handler(self, message);
        }
        for (const auto& monitor : LiveMonitors())
            if (monitor->owner && monitor->owner->OnTaskMessage) {
                auto handler = monitor->owner->OnTaskMessage;
                handler(self, message);
            }
    }

    void DeliverTermination() {
        IOmniTaskControlPtr self = shared_from_this();
        // Not joinable here when WaitFor has already joined the thread or Terminate has detached
        // it.
        if (thread_.joinable()) thread_.join(); // the worker has returned; only its thread's end is left
        if (onTerminated_) {
            auto handler = onTerminated_;
            handler(self);
        }
        for (const auto& monitor : LiveMonitors())
            if (monitor->owner && monitor->owner->OnTaskTerminated) {
                auto handler = monitor->owner->OnTaskTerminated;
                handler(self);
            }
    }

private:
    // Takes strong references to the links before any handler runs. A handler may then add a
    // monitor, which can reallocate monitors_, or destroy one, without upsetting the caller's
    // loop; the owner test at each turn skips a monitor that has gone.
    std::vector<std::shared_ptr<TOmniEventMonitor::Link>> LiveMonitors() {
        std::vector<std::shared_ptr<TOmniEventMonitor::Link>> live;
        for (const auto& weak : monitors_)
            if (auto link = weak.lock()) live.push_back(std::move(link));
        return live;
    }

    static void Execute(std::shared_ptr<TaskState> s) {
        {
            WorkerSide task(s);
            try {
                s->worker(task);
            } catch (const std::exception& e) {
                std::lock_guard guard(s->lock);
                s->fatal = QString::fromUtf8(e.what());
            } catch (...) {
                std::lock_guard guard(s->lock);
                s->fatal = QStringLiteral("Unknown exception");
            }
            s->worker = nullptr; // free what the worker captured on this thread, before the owner hears of the end
        }
        {
            // Set only after the worker function and its captures are destroyed, so a WaitFor that
            // returns true also means that what they held has been released by the task.
            std::lock_guard guard(s->lock);
            s->finished = true;
        }
        s->changed.notify_all();
        // Posted after the worker has returned, so it queues behind the messages sent from this
        // thread. The weak pointer is locked on the main thread: if the control has gone by then,
        // nothing is delivered.
        detail::PostToMainThread([control = s->control] {
            if (auto c = control.lock()) c->DeliverTermination();
        });
    }

    std::shared_ptr<TaskState> s;
    std::thread thread_;
    bool started_ = false;
    TOmniTaskMessageEvent onMessage_;
    TOmniTaskTerminatedEvent onTerminated_;
    std::vector<std::weak_ptr<TOmniEventMonitor::Link>> monitors_;
};

void WorkerSide::Send(TOmniMessage message) {
    // The lambda must be copyable to fit a std::function, which works because copies of a message
    // share its object. It is mutable since handlers receive the message by non-const reference.
    detail::PostToMainThread([control = s->control, message = std::move(message)]() mutable {
        if (auto c = control.lock()) c->DeliverMessage(message);
    });
}

std::atomic<int64_t> lastTaskID{0};

} // namespace

IOmniTaskControlPtr CreateTask(TOmniTaskProc worker, const QString& name) {
    auto state = std::make_shared<TaskState>();
    state->name = name;
    // The atomic increment gives distinct numbers even when several threads create tasks; the
    // first is 1.
    state->id = ++lastTaskID;
    state->worker = std::move(worker);
    auto control = std::make_shared<TaskControl>(state);
    // Weak because the control already owns the state: a strong pointer back would form a cycle,
    // and the destructor that asks the worker to stop would never run.
    state->control = control;
    return control;
}

TOmniEventMonitor::TOmniEventMonitor() : link_(std::make_shared<Link>(Link{this})) {}

// Deliveries read owner on the main thread without a lock, so a monitor must be destroyed on that
// thread.
TOmniEventMonitor::~TOmniEventMonitor() { link_->owner = nullptr; }

IOmniTaskControlPtr TOmniEventMonitor::Monitor(const IOmniTaskControlPtr& task) {
    // A null task, or a control of another class, fails the cast and is returned unmonitored. Each
    // call adds an entry, so a task monitored twice reports everything twice.
    if (auto control = std::dynamic_pointer_cast<TaskControl>(task)) control->AddMonitor(link_);
    return task;
}

} // namespace platform
