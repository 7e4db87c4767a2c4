#pragma once
// Named one-shot timers on the main thread. The windows use them to defer and debounce work: a
// named timer is unique, so a repeated request either keeps the pending timer or (with toReset)
// restarts it. A timer fires once and disappears unless its callback re-arms it with toReset.
// A window drops its timers with DelTimers(this) when it is destroyed.
//
// TTimers runs on a clock: TQtTimerClock (a QTimer of the main thread's event loop) in the
// program, TManualTimerClock in tests, where Advance() fires what has become due.
#include "Common/notifyevent.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace common {

enum class TTimerOptionType : uint8_t { toReset = 0 };
// A set of TTimerOptionType, one bit per value.
using TTimerOptions = uint8_t;
constexpr TTimerOptions toReset = 1u << static_cast<unsigned>(TTimerOptionType::toReset);

using TTimerHandle = uintptr_t;

class ITimers {
public:
    virtual ~ITimers() = default;
    // Interval in milliseconds. Names compare ignoring letter case; an empty name always makes a
    // new timer. Returns the timer's handle (unique for the service's life, never 0). The callback
    // gets the service as its sender.
    virtual TTimerHandle AddTimer(int32_t interval, const TNotifyEvent& event, const QString& name = {},
                                  TTimerOptions options = 0) = 0;
    virtual void DelTimer(TTimerHandle handle) = 0;
    virtual void DelTimer(const QString& name) = 0;
    // Deletes every timer whose callback is bound to Obj.
    virtual void DelTimers(const void* obj) = 0;
};

// Time in milliseconds and one wake-up request at a time (a clock serves one TTimers).
class TTimerClock {
public:
    virtual ~TTimerClock() = default;
    virtual int64_t Now() const = 0;
    // Replaces any earlier request: calls Wake once at or after Due; a negative Due cancels.
    virtual void WakeAt(int64_t due, std::function<void()> wake) = 0;
};

// The clock of the program: a single-shot QTimer on the thread that created it (the main thread).
std::unique_ptr<TTimerClock> CreateQtTimerClock();

class TManualTimerClock : public TTimerClock {
public:
    int64_t Now() const override { return now_; }
    void WakeAt(int64_t due, std::function<void()> wake) override;
    // Moves the time forward by Ms, firing every wake-up that falls due on the way, in time order.
    void Advance(int64_t ms);

private:
    int64_t now_ = 0;
    int64_t due_ = -1;
    std::function<void()> wake_;
};

class TTimers : public ITimers {
public:
    // Without a clock, the timers run on a QTimer of the calling thread.
    explicit TTimers(std::shared_ptr<TTimerClock> clock = nullptr);
    // Pending timers are dropped; their callbacks never run.
    ~TTimers() override;
    TTimers(const TTimers&) = delete;
    TTimers& operator=(const TTimers&) = delete;

    TTimerHandle AddTimer(int32_t interval, const TNotifyEvent& event, const QString& name = {},
                          TTimerOptions options = 0) override;
    void DelTimer(TTimerHandle handle) override;
    void DelTimer(const QString& name) override;
    void DelTimers(const void* obj) override;

private:
    struct TTimer {
        TTimerHandle handle;
        QString name;
        int64_t due;
        uint64_t armed;
        TNotifyEvent event;
    };

    std::vector<TTimer>::iterator FindByName(const QString& name);
    void Erase(std::vector<TTimer>::iterator it);
    void FireDue();
    void Rearm();

    std::shared_ptr<TTimerClock> clock_;
    std::vector<TTimer> timers_;     // in creation order
    TTimerHandle nextHandle_ = 1;
    TTimerHandle firing_ = 0;        // the timer whose callback runs; 0 when re-armed or deleted by it
    uint64_t armCount_ = 0;          // stamps each arming, so a pass never fires a timer it re-armed
};

} // namespace common
