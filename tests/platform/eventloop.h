#pragma once
// Runs the main thread's event loop until a condition holds. The bound only keeps a broken test
// from hanging; no test depends on how long anything takes.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

template <typename Pred>
bool ProcessEventsUntil(Pred done, int bound_ms = 30000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > bound_ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// Runs the events already waiting, several rounds (events posted while handling others included).
inline void DrainEvents() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}
