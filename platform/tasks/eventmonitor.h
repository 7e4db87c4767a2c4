#pragma once
// Delivers the messages and terminations of the tasks it monitors to one pair of handlers on the
// main thread. Owned by the object that handles them: once the monitor is destroyed nothing more
// reaches its handlers, whatever the tasks still send.
#include <memory>

#include "platform/tasks/task.h"

namespace platform {

class TOmniEventMonitor {
public:
    TOmniEventMonitor();
    ~TOmniEventMonitor();
    TOmniEventMonitor(const TOmniEventMonitor&) = delete;
    TOmniEventMonitor& operator=(const TOmniEventMonitor&) = delete;

    TOmniTaskMessageEvent OnTaskMessage;
    TOmniTaskTerminatedEvent OnTaskTerminated;

    // Starts monitoring the task; returns it.
    IOmniTaskControlPtr Monitor(const IOmniTaskControlPtr& task);

    struct Link;

private:
    std::shared_ptr<Link> link_;
};

} // namespace platform
