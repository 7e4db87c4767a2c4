#pragma once
// The event-loop helpers of the whole-program benchmarks: waiting for the program's work without
// spinning, timing until a widget has painted a wanted state, and the median of the runs.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <vector>

// Runs the event loop until Done or MaxMs passed; answers Done. The loop sleeps while there is
// nothing to do, as the program's does: a spinning loop would take a core from the workers.
inline bool Pump(const std::function<bool()>& Done, int MaxMs) {
    QElapsedTimer t;
    t.start();
    QTimer tick;  // wakes the loop now and then to look at the time
    tick.start(20);
    while (!Done()) {
        if (t.elapsed() > MaxMs) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Notes when Target has first been painted while Ready answers true: that paint is delivered from
// here, and the time on Clock is taken once it is done. Arm again for the next state.
class TPaintWatch : public QObject {
public:
    TPaintWatch(QObject& Target, const QElapsedTimer& Clock, std::function<bool()> Ready)
        : FTarget(Target), FClock(Clock), FReady(std::move(Ready)) {
        FTarget.installEventFilter(this);
    }
    ~TPaintWatch() override { FTarget.removeEventFilter(this); }
    void Arm() { Done = false; }
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Event->type() != QEvent::Paint || Done || !FReady()) return false;
        Watched->removeEventFilter(this);
        QCoreApplication::sendEvent(Watched, Event);
        Watched->installEventFilter(this);
        Ms = double(FClock.nsecsElapsed()) / 1e6;
        Done = true;
        return true;
    }
    bool Done = false;
    double Ms = 0;

private:
    QObject& FTarget;
    const QElapsedTimer& FClock;
    std::function<bool()> FReady;
};

inline double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}
