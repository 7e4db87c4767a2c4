/*
 * Keeps one-shot timers in a plain list and serves them all from a clock that holds a single
 * wake-up request. Adding or deleting a timer ends in Rearm, which asks the clock for the earliest
 * due time; the clock then calls FireDue, which runs the due callbacks in time order. The two
 * sides share firing_: while it is non-zero Rearm does nothing, and a callback that deletes or
 * resets its own timer sets it to 0, which tells FireDue to leave that record alone. Nothing
 * locks, so all calls belong on the clock's thread.
 */
#include "Common/timers.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace common {

namespace {

class TQtTimerClock : public TTimerClock {
public:
    TQtTimerClock() {
        elapsed_.start();
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            // The member is emptied before the call because wake() may call WakeAt, which would
            // otherwise replace the function while it runs.
            if (auto wake = std::exchange(wake_, {})) wake();
        });
    }
    int64_t Now() const override { return elapsed_.elapsed(); }
    void WakeAt(int64_t due, std::function<void()> wake) override {
        timer_.stop();
        wake_ = std::move(wake);
        if (due < 0 || !wake_) return;
        // A due time already past gives delay 0: due 500 at time 620 fires on the next turn of the
        // event loop.
        const int64_t delay = std::clamp<int64_t>(due - Now(), 0, std::numeric_limits<int>::max());
        timer_.start(static_cast<int>(delay));
    }

private:
    QElapsedTimer elapsed_;
    QTimer timer_;
    std::function<void()> wake_;
};

bool SameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

} // namespace

std::unique_ptr<TTimerClock> CreateQtTimerClock() { return std::make_unique<TQtTimerClock>(); }

void TManualTimerClock::WakeAt(int64_t due, std::function<void()> wake) {
    due_ = wake ? due : -1;
    wake_ = std::move(wake);
}

void TManualTimerClock::Advance(int64_t ms) {
    const int64_t target = now_ + ms;
    // A wake-up may request another one, and the loop serves it too if it falls within the target.
    // Advance(100) from 0 with a timer due at 30 that re-arms itself for 50 ms fires at 30 and 80,
    // then the time ends at 100.
    while (due_ >= 0 && due_ <= target && wake_) {
        now_ = std::max(now_, due_);
        due_ = -1;
        auto wake = std::exchange(wake_, {});
        wake();
    }
    now_ = target;
}

TTimers::TTimers(std::shared_ptr<TTimerClock> clock)
    : clock_(clock ? std::move(clock) : std::shared_ptr<TTimerClock>(CreateQtTimerClock())) {}

// The clock is shared and may live longer, and its pending request holds a pointer to this object.
TTimers::~TTimers() { clock_->WakeAt(-1, {}); }

TTimerHandle TTimers::AddTimer(int32_t interval, const TNotifyEvent& event, const QString& name,
                               TTimerOptions options) {
    auto it = name.isEmpty() ? timers_.end() : FindByName(name);
    if (it != timers_.end()) {
        if (!(options & toReset)) return it->handle;
        // Re-arming the timer whose callback is running keeps it alive after the callback.
        if (firing_ == it->handle) firing_ = 0;
    } else {
        timers_.push_back(TTimer{nextHandle_++, name, 0, 0, {}});
        it = timers_.end() - 1;
    }
    it->due = clock_->Now() + std::max<int32_t>(interval, 0);
    // The new stamp is above that of a pass in progress, so an interval of 0 set from a callback
    // waits for the next wake-up.
    it->armed = ++armCount_;
    it->event = event;
    const TTimerHandle handle = it->handle;
    Rearm();
    return handle;
}

void TTimers::DelTimer(TTimerHandle handle) {
    auto it = std::find_if(timers_.begin(), timers_.end(), [handle](const TTimer& t) { return t.handle == handle; });
    if (it != timers_.end()) Erase(it);
}

void TTimers::DelTimer(const QString& name) {
    auto it = FindByName(name);
    if (it != timers_.end()) Erase(it);
}

void TTimers::DelTimers(const void* obj) {
    // Going backwards keeps the iterator valid after each erase.
    for (auto it = timers_.end(); it != timers_.begin();) {
        --it;
        if (it->event.Object == obj) {
            if (firing_ == it->handle) firing_ = 0;
            it = timers_.erase(it);
        }
    }
    Rearm();
}

std::vector<TTimers::TTimer>::iterator TTimers::FindByName(const QString& name) {
    return std::find_if(timers_.begin(), timers_.end(), [&name](const TTimer& t) { return SameName(t.name, name); });
}

void TTimers::Erase(std::vector<TTimer>::iterator it) {
    if (firing_ == it->handle) firing_ = 0;
    timers_.erase(it);
    Rearm();
}

void TTimers::FireDue() {
    const int64_t now = clock_->Now();
    const uint64_t pass = armCount_;
    for (;;) {
        // The search starts anew on each turn because the last callback may have changed the list.
        // Equal due times go to the timer created first.
        auto next = timers_.end();
        for (auto it = timers_.begin(); it != timers_.end(); ++it)
            if (it->armed <= pass && it->due <= now && (next == timers_.end() || it->due < next->due)) next = it;
        if (next == timers_.end()) break;

        const TTimerHandle handle = next->handle;
        const TNotifyEvent event = next->event;  // the callback may delete its own record
        firing_ = handle;
        // As a destructor this also runs when the callback throws, so the record and firing_ are
        // still cleaned up.
        struct OneShot {
            TTimers& timers;
            TTimerHandle handle;
            ~OneShot() {
                // Still set: the callback neither re-armed nor deleted its timer, so it goes.
                if (timers.firing_ == handle)
                    std::erase_if(timers.timers_, [this](const TTimer& t) { return t.handle == handle; });
                timers.firing_ = 0;
                timers.Rearm();
            }
        } oneShot{*this, handle};
        if (event) event.Proc(this);
    }
    Rearm();
}

void TTimers::Rearm() {
    if (firing_ != 0) return;  // FireDue re-arms when the running callback is over
    auto next = std::min_element(timers_.begin(), timers_.end(),
                                 [](const TTimer& a, const TTimer& b) { return a.due < b.due; });
    if (next == timers_.end())
        clock_->WakeAt(-1, {});
    else
        clock_->WakeAt(next->due, [this] { FireDue(); });
}

} // namespace common

